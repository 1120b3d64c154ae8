#pragma once

// The software break instructions a MIPS thread plants: SDBBP in the encoding of the ISA at the
// address (MIPS32 release 2 and release 6, microMIPS 16- and 32-bit, MIPS16, nanoMIPS 16- and
// 32-bit), or BREAK behind the Linux debug stub, each with a code from the core's pool; how the
// thread recognises them; and where SDBBP may be planted at all.

#include "debug/threads/mips/isa/mips_break_codes.h"
#include "debug/threads/mips/isa/mips_isa_modes.h"

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <vector>

namespace mips_isa {

// The BREAK the Linux debug stub takes as its breakpoint.
constexpr std::uint32_t kLinuxStubBreak = 0x0005000D;

// What decides the break instruction at an address.
struct BreakSite {
    // The ISA at the address.
    std::uint32_t isa = disasm::IsaMips32;
    // The target's byte order.
    bool bigEndian = true;
    // The thread reaches its program through the Linux debug stub.
    bool linuxStub = false;
    // The length the instruction at the address decodes to; 0 when it does not decode.
    std::uint8_t decodedLength = 0;
};

struct BreakInstruction {
    // In target byte order, 2, 4 or 6 bytes.
    std::vector<std::uint8_t> bytes;
    std::uint32_t code = 0;
    // Empty when no code was reserved (BREAK of the stub, or a pool with no code left).
    ref_counted_unique_index::Reservation reservation;
};

// The break instruction for the site, with a code reserved from the core's pools.
BreakInstruction SoftwareBreakInstruction(const BreakSite& site, BreakCodePools& pools);

// The instruction with a given code, reserving nothing.
std::vector<std::uint8_t> EncodeSoftwareBreak(const BreakSite& site, std::uint32_t code);

// The length of the break instruction for the site.
std::uint8_t SoftwareBreakSize(const BreakSite& site);

// Whether the bytes are one of the break instructions this thread plants at the site, with any
// code: the length must be the site's break length.
bool IsSoftwareBreakInstruction(const BreakSite& site, const std::vector<std::uint8_t>& bytes);

// Whether SDBBP may be planted at the address. Where Config5.SBRI makes it a reserved
// instruction outside kernel mode (release-6 and nanoMIPS cores), it is refused at every address
// when segmentation control is on (any segment may be user-mapped), and otherwise at the user
// and supervisor segments: a 64-bit address with bit 63 clear, a 32-bit address below
// 0x80000000 or from 0xC0000000 to 0xDFFFFFFF.
bool SoftwareBreakpointAllowedAt(const CoreIsa& core, const TargetAddress& address);

// The breakpoint kind a gdb-style client is told: the break length (the OS's when it gives one),
// plus 1 for microMIPS code, so 2, 3, 4 or 5.
std::int32_t BreakpointKind(std::uint32_t isaAtAddress, std::uint8_t breakLength);

} // namespace mips_isa
