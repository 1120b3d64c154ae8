#pragma once

// The disassembler engines' view of a target: code bytes, registers, byte order, address size
// and the processor description. Engines never reach a probe or a buffer themselves.

#include "foundation/numbers/target_address.h"
#include "foundation/numbers/variant.h"

#include <cstdint>
#include <string>

namespace targets {
class cpu_info;
}

namespace disasm {

class model {
public:
    model() = default;
    model(const model&) = delete;
    model& operator=(const model&) = delete;

    // The value of one register of the target.
    virtual variant ReadRegister(std::uint32_t id) = 0;
    // The address text of a listing: TargetAddress::ToString.
    virtual std::string FormatAddress(const TargetAddress& address);
    // 1 for big-endian memory, anything else little-endian.
    virtual int GetByteOrder() = 0;
    // Copies up to count bytes of target memory in address order into destination, read in
    // elements of elementSize bytes; returns the number of bytes delivered, fewer when the
    // readable memory ends first.
    virtual std::uint64_t ReadMemory(const TargetAddress& address, std::uint64_t count,
                                     std::uint32_t elementSize, std::uint8_t* destination,
                                     std::int32_t memoryType) = 0;
    // What a read that delivered fewer bytes than an instruction needs is reported as.
    virtual std::string GetReadErrorText();
    // The register numbering scheme (ABI code).
    virtual int GetAbi() = 0;
    // The instruction-set mode word.
    virtual std::uint32_t GetIsaMode() = 0;
    // TargetAddress::kind_32 or kind_64.
    virtual int GetAddressSizeKind() = 0;
    virtual std::string FormatSymbol(const std::string& text) = 0;
    virtual const targets::cpu_info& GetCpuInfo() = 0;
    virtual ~model();
};

// The base text of a short read.
extern const char* const memory_not_configured_text;

} // namespace disasm
