#pragma once

// What the kernel-walk fuzz programs share: the kernel-shaped program loaded into a fuzz thread
// (its symbols and its segments' bytes) with the numbers its debug information gives, words of
// the thread's memory in the program's byte order, an evaluator that counts the evaluations and
// assignments a plug-in asks of the one it wraps, and the stream of input bytes the programs read
// their kernel layouts from (zero once the input ends).

#include "debug/osaware/rtos_comms_impl.h"
#include "debug/osaware/rtos_expressions.h"
#include "debug/osaware/rtos_register_blocks.h"
#include "expr/context/rtos_expressions.h"
#include "fuzz/expression_fuzz_thread.h"
#include "fuzz/fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rtos_walk_fuzz {

// The program's segments into the thread's memory, with the evaluator installed (its library
// installs itself only where something of it is linked in); a program that does not load ends
// the run.
inline void load_program(expression_fuzz::fuzz_thread& on, const std::string& path) {
    static const bool installed = InstallRtosExpressions();
    (void)installed;
    if (!on.loaded) {
        fuzz::fail("the kernel-shaped program does not load: " + path);
    }
    on.Load(expression_fuzz::loadable_segments(expression_fuzz::file_bytes(path)));
}

// The number the program's debug information gives the expression; one it cannot evaluate ends
// the run.
inline std::uint64_t program_number(expression_fuzz::fuzz_thread& on, const std::string& text) {
    const RtosValue value = EvaluateRtosExpression(on.thread, "(unsigned int)(" + text + ")", 10);
    if (!value.valid()) {
        fuzz::fail("the program's debug information has no " + text + ": " + value.error);
    }
    return value.number;
}

inline void put_word(expression_fuzz::fuzz_thread& on, std::uint64_t at, std::uint32_t value) {
    std::uint8_t bytes[4];
    rtos_blocks::SetFrameWord(bytes, 0, value, on.bigEndian);
    on.thread.WriteMemoryChecked(TargetAddress(at, TargetAddress::kind_32), 4, bytes,
                                 MemoryAccessOptions());
}

inline std::vector<std::uint8_t> read_bytes(expression_fuzz::fuzz_thread& on, std::uint64_t at,
                                            std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0);
    on.thread.ReadMemoryChecked(TargetAddress(at, TargetAddress::kind_32), size, bytes.data(),
                                MemoryAccessOptions());
    return bytes;
}

inline std::uint32_t read_word(expression_fuzz::fuzz_thread& on, std::uint64_t at) {
    return rtos_blocks::FrameWord(read_bytes(on, at, 4).data(), 0, on.bigEndian);
}

// Every kind's block read and written through the plug-in at sizes about its own: no read writes
// past the size it is given, a refused read leaves the block as it was, and a write to a context
// of the program's pool (poolContext) leaves what laidOut(context) hashes (the laid-out bytes
// but that context's) as it was.
inline void check_registers(CGenericThread& thread, RTOSCommsImpl& plugin, const STPID& id,
                            const TargetAddress& context, bool poolContext,
                            const std::function<std::uint64_t(std::uint64_t)>& laidOut) {
    for (std::uint32_t kind = 0; kind <= 12; ++kind) {
        const std::size_t need = rtos_blocks::BlockBytes(kind);
        for (std::size_t given :
             {std::size_t{0}, need > 4 ? need - 4 : 0, need, std::size_t{392}}) {
            std::vector<std::uint8_t> block(400, 0xEE);
            const bool read = plugin.ReadThreadRegisters(
                thread, id, context, kind, static_cast<std::uint16_t>(given), block.data());
            for (std::size_t i = given; i < block.size(); ++i) {
                fuzz::check(block[i] == 0xEE, "a read wrote past the buffer's size");
            }
            if (!read) {
                fuzz::check(block == std::vector<std::uint8_t>(400, 0xEE),
                            "a refused read changed the block");
            }
            const std::uint64_t before = laidOut(context.value);
            plugin.WriteThreadRegisters(thread, id, context, kind,
                                        static_cast<std::uint16_t>(given), block.data());
            fuzz::check(!poolContext || laidOut(context.value) == before,
                        "a write reached past the task's context");
        }
    }
}

class counting_expressions : public RtosExpressions {
public:
    explicit counting_expressions(std::shared_ptr<RtosExpressions> inner)
        : inner_(std::move(inner)) {}
    RtosValue Evaluate(CGenericThread& thread, const std::string& text,
                       std::int32_t radix) override {
        ++count;
        return inner_->Evaluate(thread, text, radix);
    }
    std::string Assign(CGenericThread& thread, const std::string& destination, std::uint64_t value,
                       std::size_t bytes, std::int32_t radix) override {
        ++count;
        return inner_->Assign(thread, destination, value, bytes, radix);
    }
    std::size_t count = 0;

private:
    std::shared_ptr<RtosExpressions> inner_;
};

class input_stream {
public:
    input_stream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Four bytes, the first the lowest.
    std::uint32_t word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= static_cast<std::uint32_t>(byte()) << (8 * i);
        }
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace rtos_walk_fuzz
