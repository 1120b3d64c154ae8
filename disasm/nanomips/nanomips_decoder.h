#pragma once

// The nanoMIPS decoder: constant pool tables of 16-, 32- and 48-bit encodings, one recursive
// lookup over them, and the entry point that hands a matched instruction to its formatter.

#include <cstdint>
#include <string>

#include "foundation/numbers/target_address.h"

namespace disasm {

struct NanoMipsDecodeContext;

// Formatters and conditions are operations of the context with the instruction value as their
// one argument; neither keeps state.
using NanoMipsFormatter = std::string (*)(const NanoMipsDecodeContext& context,
                                          std::uint64_t value);
using NanoMipsCondition = bool (*)(const NanoMipsDecodeContext& context, std::uint64_t value);
using NanoMipsCp0Namer = std::string (*)(std::int32_t flag, std::uint32_t reg,
                                         std::uint32_t select);

// The per-call context of the decoder, read by every condition and formatter.
struct NanoMipsDecodeContext {
    TargetAddress address;
    std::uint32_t attribute_mask = 0xFFFFFFFFu;
    std::uint32_t isa_mode = 0;
    bool mark_addresses = false;
    bool size_variant = false;
    NanoMipsCp0Namer cp0_register_name = nullptr;
};

enum NanoMipsEntryKind : std::int32_t {
    Trap = 0,
    Instruction = 1,
    ExceptionReturn = 2,
    Call = 3,
    Return = 4,
    Branch = 5,
    Reserved = 6,
    Pool = 7,
};

// Instruction attribute bits; an entry passes the caller's mask when it shares one bit with it.
enum NanoMipsAttribute : std::uint64_t {
    LlScPair = 0x1,
    Eva = 0x2,
    Cache = 0x4,
    Mips64 = 0x8,
    FprWordTransfer = 0x10,
    NotInSubset = 0x20,
    TlbInvalidate = 0x40,
    Eretnc = 0x80,
    Ginvi = 0x100,
    FpuDouble = 0x200,
    FpuLong = 0x400,
    Dsp = 0x800,
    VirtualProcessor = 0x1000,
    Tlb = 0x2000,
    FpuSingle = 0x4000,
    FpuWord = 0x8000,
    Cp0High = 0x10000,
    Ginvt = 0x20000,
    Virtualization = 0x40000,
    Cp2 = 0x80000,
    Crc = 0x100000,
    FprDoublewordTransfer = 0x200000,
    Mt = 0x400000,
    Ejtag = 0x800000,
    Privileged = 0x1000000,
    Fpu = 0x2000000,
    Mcu = 0x4000000,
    Udi = 0x8000000,
};

struct NanoMipsPoolEntry {
    std::int32_t kind;
    const NanoMipsPoolEntry* sub_pool;
    std::int32_t sub_pool_count;
    std::int32_t size_bits;
    std::uint64_t mask;
    std::uint64_t value;
    NanoMipsFormatter formatter;
    NanoMipsCondition condition;
    std::uint64_t attributes;
    std::int32_t id;
};

// The result codes of a failed decode, and their texts.
constexpr std::int32_t NanoMipsNoMatch = -1;
constexpr std::int32_t NanoMipsReserved = -2;
constexpr std::int32_t NanoMipsFormatterError = -3;
constexpr std::int32_t NanoMipsOtherError = -4;
constexpr std::int32_t NanoMipsAttributeMismatch = -5;
constexpr std::int32_t NanoMipsBadEntry = -6;
extern const char* const NanoMipsNoMatchText;
extern const char* const NanoMipsReservedText;
extern const char* const NanoMipsAttributeMismatchText;
extern const char* const NanoMipsBadEntryText;

// The instruction value one entry tests: h0 for 16 bits, h0:h1 for 32, h0:h1:h2 for 48 (any
// other size counts as 16).
std::uint64_t NanoMipsInstructionWord(const std::uint16_t halfwords[3], std::int32_t size_bits);

// The lookup over one pool; the first entry that matches decides, and a sub-pool's result is
// final. Returns the size in bits or a negative code, with the text, kind and id outputs.
std::int32_t NanoMipsPoolLookup(const NanoMipsDecodeContext& context,
                                const std::uint16_t halfwords[3], std::string& text,
                                std::int32_t& kind, std::int32_t& id,
                                const NanoMipsPoolEntry* entries, std::int32_t count);

// Decodes the instruction that starts with h0 (three halfwords in instruction order, host
// order). On success: 16, 32 or 48, the assembly text, the entry kind (0 to 5) and the id.
std::int32_t NanoMipsDisassemble(const NanoMipsDecodeContext& context,
                                 const std::uint16_t halfwords[3], std::string& text,
                                 std::int32_t& kind, std::int32_t& id);

// The top pool of the tables (two entries: 32/48-bit and 16-bit encodings).
extern const NanoMipsPoolEntry NanoMipsTopPool[2];
constexpr std::int32_t NanoMipsTopPoolCount = 2;

// The eleven entry conditions.
bool NanoMipsAddiu32Condition(const NanoMipsDecodeContext&, std::uint64_t value);
bool NanoMipsBalrscCondition(const NanoMipsDecodeContext&, std::uint64_t value);
bool NanoMipsSltuCondition(const NanoMipsDecodeContext&, std::uint64_t value);
bool NanoMipsPrefU12Condition(const NanoMipsDecodeContext&, std::uint64_t value);
bool NanoMipsPrefS9Condition(const NanoMipsDecodeContext&, std::uint64_t value);
bool NanoMipsPrefeCondition(const NanoMipsDecodeContext&, std::uint64_t value);
bool NanoMipsMove16Condition(const NanoMipsDecodeContext&, std::uint64_t value);
bool NanoMipsAddiuRs5Condition(const NanoMipsDecodeContext&, std::uint64_t value);
bool NanoMipsCompareBranch16PoolCondition(const NanoMipsDecodeContext&, std::uint64_t value);
bool NanoMipsBeqc16Condition(const NanoMipsDecodeContext&, std::uint64_t value);
bool NanoMipsBnec16Condition(const NanoMipsDecodeContext&, std::uint64_t value);

} // namespace disasm
