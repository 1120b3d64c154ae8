#pragma once

// One sample of a decoded MIPS real-time trace, as it is held in memory and stored in the
// all-samples file (host byte order, no padding), and the fixed table of sample kinds.

#include <cstdint>
#include <type_traits>

struct MipsTraceSample {
    // Flag bits 7 to 0 of the attributes word.
    enum Flag : std::uint32_t {
        kExecuted = 0x01,
        kDataCacheMiss = 0x02,
        kInstructionCacheMiss = 0x04,
        kCall = 0x10,
        kReturn = 0x20,
        kBranch = 0x40,
    };
    static constexpr std::uint32_t kEmptyIndex = 0xFFFFFFFFu;

    // The sample's position in the trace.
    std::uint64_t frame = 0;
    std::uint64_t address = 0;
    std::uint64_t data = 0;
    std::uint32_t kind = 0;
    // Bits 31-24 core, 23-16 TC, 15-8 the ASID a version 0/1 record carries, 7-0 the flags.
    std::uint32_t attributes = 0;
    std::uint32_t asid = 0;
    // The sample's position in the all-samples file.
    std::uint32_t index = kEmptyIndex;
    std::int32_t caller = -1;
    std::uint32_t counterSet = 0;

    // Every field but the ASID.
    friend bool operator==(const MipsTraceSample& a, const MipsTraceSample& b) {
        return a.frame == b.frame && a.address == b.address && a.data == b.data &&
               a.kind == b.kind && a.attributes == b.attributes && a.index == b.index &&
               a.caller == b.caller && a.counterSet == b.counterSet;
    }
    friend bool operator!=(const MipsTraceSample& a, const MipsTraceSample& b) { return !(a == b); }

    bool IsEmpty() const { return *this == MipsTraceSample(); }
    // An executed instruction: flag 0 set, not a counter or user trace sample, no mode sample.
    bool IsExecuted() const;
    // A pc, instruction or idle slot sample.
    bool IsAddressSample() const;
};

static_assert(sizeof(MipsTraceSample) == 48 && std::is_trivially_copyable<MipsTraceSample>::value,
              "a sample is stored as its 48 bytes");

namespace MipsTraceSampleKind {

constexpr std::uint32_t kKinds = 40;

// What a kind's attribute bits say about a sample's fields.
enum Attribute : std::uint32_t {
    kInstructionAddress = 0x1,
    kTimeInPicoseconds = 0x2,
    kOpCode = 0x4,
    kLoadAddress = 0x8,
    kStoreAddress = 0x10,
    kTriggerNumber = 0x20,
    kTriggerStartStop = 0x40,
    kMessageOpCode = 0x80,
    kBreakpointMatch = 0x100,
    kCycleCount = 0x200,
    kModeInformation = 0x400,
    kUserTraceAddress = 0x800,
    kUserTraceData = 0x1000,
    kCounterValue = 0x2000,
    kProgramCounter = 0x4000,
    kProgramCounterJump = 0x8000,
    kValue8 = 0x10000,
    kValue16 = 0x20000,
    kValue32 = 0x40000,
    kValue64 = 0x80000,
};

constexpr std::uint32_t kPC = 1;
constexpr std::uint32_t kInstruction = 2;
constexpr std::uint32_t kUserTraceInfo = 23;
constexpr std::uint32_t kPerformanceCounter = 26;
constexpr std::uint32_t kIdleSlot = 32;

// Empty past the table.
const char* Name(std::uint32_t kind);
// 0 past the table.
std::uint32_t Attributes(std::uint32_t kind);
inline bool HasAddress(std::uint32_t kind) {
    return (Attributes(kind) & kInstructionAddress) != 0;
}
inline bool CarriesMode(std::uint32_t kind) {
    return (Attributes(kind) & kModeInformation) != 0;
}

} // namespace MipsTraceSampleKind
