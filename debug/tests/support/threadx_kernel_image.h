#pragma once

// A ThreadX kernel laid out in a target's memory, as the kernel awareness's expressions see it:
// an evaluator that answers the expressions of the ThreadX plug-in from the memory the thread
// reads (the control block's members at the offsets of the test program's TX_THREAD on a 32-bit
// target, in the thread's byte order). Installed while it lives.

#include "debug/osaware/rtos_expressions.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xq_test {

class threadx_kernel_image : public RtosExpressions {
public:
    // TX_THREAD of the test program (testing/threadx_fixture/threadx.c), 32-bit.
    static constexpr std::uint64_t kStackPtr = 8;
    static constexpr std::uint64_t kName = 40;
    static constexpr std::uint64_t kCreatedNext = 72;
    static constexpr std::uint64_t kBlockSize = 80;

    // Where the kernel's globals are; a missing one is an unknown symbol.
    std::optional<std::uint64_t> createdList;
    std::optional<std::uint64_t> currentThread;
    // 0: _tx_thread_current_ptr is a pointer; else an array of that many.
    std::uint32_t cores = 0;
    std::optional<std::uint64_t> buildOptions;
    // The image's byte order; the thread's own when not given.
    std::optional<bool> bigEndian;
    // Further structure types: member name -> (offset, size), and each type's size, answered
    // to the sizeof and member-address expressions of the context services.
    std::map<std::string, std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>> layouts;
    std::map<std::string, std::uint64_t> typeSizes;
    // Every expression asked, in order.
    std::vector<std::string> asked;

    RtosValue Evaluate(CGenericThread& thread, const std::string& text,
                       std::int32_t radix) override;
};

// Installs the image as the evaluator while the guard lives; the one before comes back after.
class installed_kernel_image {
public:
    explicit installed_kernel_image(std::shared_ptr<threadx_kernel_image> image);
    ~installed_kernel_image();
    installed_kernel_image(const installed_kernel_image&) = delete;
    installed_kernel_image& operator=(const installed_kernel_image&) = delete;

private:
    std::shared_ptr<RtosExpressions> previous_;
};

} // namespace xq_test
