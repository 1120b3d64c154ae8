#pragma once

// A memory model that keeps the code bytes it has read, so that an engine decoding a run of
// instructions reads the target once per stretch of code instead of once per instruction. Every
// other operation goes to the wrapped model.

#include "disasm/model.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

namespace disasm {

class cached_model : public model {
public:
    // Reads fill the cache in aligned pages of this many bytes (a power of two).
    static constexpr std::uint32_t page_size = 64;

    explicit cached_model(boost::shared_ptr<model> inner);

    // Reads count bytes from address into the cache ahead of decoding. Failures of the wrapped
    // model pass out.
    void Preload(const TargetAddress& address, std::uint64_t count, std::int32_t memoryType = 0);

    variant ReadRegister(std::uint32_t id) override;
    std::string FormatAddress(const TargetAddress& address) override;
    int GetByteOrder() override;
    // Served from the cache where it holds the bytes; otherwise the pages around the request are
    // read first. When such a page cannot be read whole, the request alone goes to the wrapped
    // model, so that its failure names what was asked for. A read never runs past the top of the
    // address space.
    std::uint64_t ReadMemory(const TargetAddress& address, std::uint64_t count,
                             std::uint32_t elementSize, std::uint8_t* destination,
                             std::int32_t memoryType) override;
    std::string GetReadErrorText() override;
    int GetAbi() override;
    std::uint32_t GetIsaMode() override;
    int GetAddressSizeKind() override;
    std::string FormatSymbol(const std::string& text) override;
    const targets::cpu_info& GetCpuInfo() override;

    // Reads that reached the wrapped model.
    std::uint32_t InnerReads() const { return innerReads; }

private:
    // Bytes read from start; `ended` when the wrapped model delivered fewer than asked, so that
    // nothing lies beyond them.
    struct block {
        TargetAddress start;
        std::int32_t memoryType = 0;
        std::vector<std::uint8_t> bytes;
        bool ended = false;
    };

    // The block holding the byte at address, or null.
    const block* Find(const TargetAddress& address, std::int32_t memoryType) const;
    const block& Fill(const TargetAddress& address, std::uint64_t count, std::int32_t memoryType);

    boost::shared_ptr<model> inner;
    std::vector<block> blocks;
    std::uint32_t innerReads = 0;
};

} // namespace disasm
