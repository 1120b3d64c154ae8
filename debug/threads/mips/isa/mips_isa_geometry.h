#pragma once

// How long MIPS instructions are and where the one before an address starts. Decoding is the
// caller's: it hands in a decoder that answers for one address, so the rules here work over a
// real disassembler, a table in a test, or nothing at all (a decoder that always fails).

#include "debug/threads/mips/isa/mips_isa_modes.h"

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mips_isa {

struct InstructionSizes {
    std::uint8_t minimum = 4;
    std::uint8_t maximum = 4;
};

// The sizes of an ISA's instructions: 4 and 4 for the standard words, 2 and 4 for microMIPS and
// MIPS16, 2 and 6 for nanoMIPS; none for any other word.
std::optional<InstructionSizes> SizesOfIsa(std::uint32_t mode);
// The sizes of the ISA, or the fallback for a word the table does not know.
InstructionSizes SizesOfIsaOr(std::uint32_t mode, InstructionSizes fallback);

// The largest instruction of the thread's default ISA (4 for an unknown word).
std::uint8_t MaxInstructionSize(std::uint32_t defaultIsa);
// The smallest instruction the thread may meet: that of its default ISA, lowered to 2 when the
// default ISA has only 4-byte instructions but the program's ASE word says it holds compressed
// code the core can run (bit 1 microMIPS, bit 2 MIPS16, bit 0 nanoMIPS), or a mode the script
// set has shorter ones.
std::uint8_t MinInstructionSize(const CoreIsa& core, std::uint32_t defaultIsa,
                                std::uint32_t programAse, const ScriptIsaModes& script);
// The distinct sizes from the smallest to the largest: [4], [2, 4] or [2, 4, 6].
std::vector<std::uint8_t> InstructionSizeList(InstructionSizes sizes);

// Attribute bits of a decoded instruction.
namespace instruction_attributes {
constexpr std::uint32_t kControlTransfer = 0x20000;
constexpr std::uint32_t kDelaySlot = 0x10000;
constexpr std::uint32_t kLoadStore = 0x10;
// The two transfer kinds that count as a transfer for the walk back (compact branches and
// jumps).
constexpr std::uint32_t kTransferKindCompact = 0x02;
constexpr std::uint32_t kTransferKindCompactJump = 0x80;
constexpr std::uint32_t kFailed = 0x80000000u;
} // namespace instruction_attributes

struct DecodedInstruction {
    std::uint8_t size = 0;
    std::uint32_t attributes = 0;
    std::uint8_t delaySlotSize = 0;
};

// Decodes the instruction at an address. No value, a size of 0 or the failed bit all mean the
// decode failed.
using InstructionDecoder =
    std::function<std::optional<DecodedInstruction>(const TargetAddress& address)>;

// The decode at the address when it succeeded; an empty decoder fails every decode.
std::optional<DecodedInstruction> DecodeAt(const InstructionDecoder& decoder,
                                           const TargetAddress& address);
// The decoded length at the address, 0 when the decode failed.
std::uint8_t DecodedLengthAt(const InstructionDecoder& decoder, const TargetAddress& address);

// The smallest and largest instruction at an address.
using SizesAtAddress = std::function<InstructionSizes(const TargetAddress& address)>;

struct PreviousInstruction {
    TargetAddress address;
    // The instruction there transfers control without a delay slot, so the address given does
    // not follow it in execution.
    bool transfer = false;
};

// The start of the instruction before address. No value when the walk would pass below address
// 0 (the caller throws PreviousAddressWouldWrap). On ISAs of one size the instruction one size
// back; on ISAs of several sizes the candidates 2, 4, 6 and 8 bytes back are decoded, and a
// candidate that would lie below 0 counts as a failed decode, as does a decode of 0 bytes.
// Sizes below 2 from sizesAt count as 2, so the walk always moves back.
std::optional<PreviousInstruction> PreviousInstructionAddress(const TargetAddress& address,
                                                              const SizesAtAddress& sizesAt,
                                                              const InstructionDecoder& decoder);

// The address after an instruction of size bytes; when bit 0 of flag is set the instruction has
// a second part of secondSize bytes, which is passed over too.
TargetAddress AddressAfterInstruction(const TargetAddress& address, std::uint8_t size,
                                      std::uint8_t flag, std::uint8_t secondSize);

// Whether the instruction at the address decodes to a load or store.
bool IsLoadStoreAt(const InstructionDecoder& decoder, const TargetAddress& address);

// A breakpoint address value as the probe takes it: bit 0 set for microMIPS code (the ISA bit
// of a jump target), unchanged for every other ISA, MIPS16 included.
std::uint64_t AdjustBreakpointAddressBits(std::uint32_t isaAtAddress, std::uint64_t value);

// The bytes to read for one instruction: two of the longest, so a decode never runs short.
std::uint32_t InstructionReadLength(std::uint8_t maxInstructionSize);

// The configuration's display name when the configuration is valid, else the default.
std::string CoreDisplayName(const targets::mips::config* config, const std::string& defaultName);

} // namespace mips_isa
