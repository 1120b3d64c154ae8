#pragma once

// The two records of a Korva real-time trace's event history: the event packet that one data
// record of a hardware thread becomes, and the context event that an operating-system event
// announced through a mark record becomes. Both are stored as their bytes in the event files,
// so their layouts are fixed (little-endian, no padding). Beside them the event types a packet
// is classified into and the fields of an operating-system event word.

#include "debug/trace/korva_trace_entry.h"

#include <cstdint>
#include <type_traits>

class EventHistory;

enum RealTimeEventType : unsigned {
    kFunctionCallEvent = 1,
    kFunctionReturnEvent = 2,
    kOSStartEvent = 3,
    kContextSwitchEvent = 4,
    kCreateThreadEvent = 5,
    kDeleteThreadEvent = 6,
    kForkEvent = 7,
    kExecEvent = 8,
    kIRQEvent = 9,
    kSyscallEvent = 10,
    kSignalEvent = 11,
    kMemoryFaultEvent = 12,
    kSemaphoreInitEvent = 13,
    kSemaphoreSetStartEvent = 14,
    kSemaphoreSetEndEvent = 15,
    kSemaphoreTestStartEvent = 16,
    kSemaphoreTestEndEvent = 17,
    kTraceAllEvent = 18,
    kTTCTRLEvent = 19,
    kTTMARKEvent = 20,
    kTTMOVEvent = 21,
    kTTRECEvent = 22,
    kTTRECLEvent = 23,
    kOtherEvent = 24,
};

// "UNKNOWN" for a value outside the table.
const char* EventTypeName(unsigned type);

enum PacketField : unsigned {
    kDataLowField = 0,
    kDataHighField = 1,
    kPCField = 2,
    kTagField = 3,
};

// Empty for a value outside the table.
const char* PacketFieldName(unsigned field);

// The tag types of a packet's tag flags (bits 7 to 4); 10 to 15 have no name.
enum TagType : unsigned {
    kNoTag = 0,
    kBranchPredictTag = 1,
    kHWL1Tag = 2,
    kHWL2Tag = 3,
    kIRQStartTag = 4,
    kIRQEndTag = 5,
    kBranchRestartTag = 6,
    kRestartTag = 7,
    kDCMRestartTag = 8,
    kFRETTag = 9,
};

// The operating-system event codes of bits 27 to 19 of an event word.
enum OSEventCode : unsigned {
    kOSStartCode = 0,
    kContextSwitchCode = 1,
    kCreateThreadCode = 2,
    kSemaphoreCode = 3,
    kDeleteThreadCode = 4,
    kForkCode = 5,
    kExecCode = 6,
    kIRQCode = 7,
    kSyscallCode = 8,
    kSignalCode = 9,
    kMemoryFaultCode = 10,
};

// The sub-codes of an OS start: the operating system.
enum OSStartKind : unsigned {
    kUlvixStart = 1,
    kLinuxStart = 2,
};

// Bits 31 to 28 equal 2.
constexpr bool IsOSEventWord(std::uint32_t word) {
    return (word >> 28) == 2;
}
constexpr unsigned OSEventCodeOf(std::uint32_t word) {
    return (word >> 19) & 0x1FFu;
}
// The data words that follow in the thread's next data records (0 to 15).
constexpr unsigned OSEventWordCountOf(std::uint32_t word) {
    return (word >> 12) & 0xFu;
}
constexpr unsigned OSEventSubCodeOf(std::uint32_t word) {
    return word & 0x3FFu;
}
constexpr bool IsOSEventWithCode(std::uint32_t word, unsigned code) {
    return IsOSEventWord(word) && OSEventCodeOf(word) == code;
}
constexpr bool IsOSStartWord(std::uint32_t word) {
    return IsOSEventWithCode(word, kOSStartCode);
}
constexpr bool IsContextSwitchWord(std::uint32_t word) {
    return IsOSEventWithCode(word, kContextSwitchCode);
}
constexpr bool IsCreateThreadWord(std::uint32_t word) {
    return IsOSEventWithCode(word, kCreateThreadCode);
}
constexpr bool IsSemaphoreWord(std::uint32_t word) {
    return IsOSEventWithCode(word, kSemaphoreCode);
}
constexpr bool IsDeleteThreadWord(std::uint32_t word) {
    return IsOSEventWithCode(word, kDeleteThreadCode);
}
constexpr bool IsForkWord(std::uint32_t word) {
    return IsOSEventWithCode(word, kForkCode);
}
constexpr bool IsExecWord(std::uint32_t word) {
    return IsOSEventWithCode(word, kExecCode);
}
constexpr bool IsIRQWord(std::uint32_t word) {
    return IsOSEventWithCode(word, kIRQCode);
}
constexpr bool IsSyscallWord(std::uint32_t word) {
    return IsOSEventWithCode(word, kSyscallCode);
}
constexpr bool IsSignalWord(std::uint32_t word) {
    return IsOSEventWithCode(word, kSignalCode);
}
constexpr bool IsMemoryFaultWord(std::uint32_t word) {
    return IsOSEventWithCode(word, kMemoryFaultCode);
}

// The two low bits of a PC word are flags: the conditional instruction did not complete (bit
// 1), the instruction's execution was delayed (bit 0).
constexpr std::uint32_t PCAddressOf(std::uint32_t pc) {
    return pc & ~3u;
}
constexpr bool PCNotCompleted(std::uint32_t pc) {
    return (pc & 2u) != 0;
}
constexpr bool PCDelayed(std::uint32_t pc) {
    return (pc & 1u) != 0;
}

namespace RealTimeTraceEventHelpers {

struct EventPacket {
    enum FlagBit : std::uint8_t {
        kNestedStart = 0x01,
        kDataLowValid = 0x02,
        kDataHighValid = 0x04,
    };

    std::uint16_t header = 0;
    std::uint8_t tag = 0;
    // Bits 2 to 0 the flag bits above; bits 7 to 3 the interrupt level, signed.
    std::uint8_t flags = 0;
    std::uint32_t pc = 0;
    std::uint32_t dataLow = 0;
    // 0xFFFFFFFF for a mark record, or the index of its first extra data word.
    std::uint32_t dataHigh = 0;
    // The performance-counter sample current when the packet was made.
    std::uint32_t sample = 0;
    // The packet's position among the packets of every thread.
    std::uint32_t index = 0;

    KorvaTraceHeader Header() const { return KorvaTraceHeader(header); }
    unsigned Thread() const { return Header().Thread(); }

    bool HasField(unsigned field) const;
    // With check set, an absent field reads 0.
    std::uint32_t GetField(unsigned field, bool check) const;
    void SetField(unsigned field, std::uint32_t value);

    int Level() const {
        const int level = flags >> 3;
        return level >= 16 ? level - 32 : level;
    }
    // Clamped to -16..15.
    void SetLevel(int level) {
        const int clamped = level < -16 ? -16 : (level > 15 ? 15 : level);
        flags = static_cast<std::uint8_t>((flags & 7u) |
                                          ((static_cast<unsigned>(clamped) & 0x1Fu) << 3));
    }

    std::uint8_t TagFlags() const;
    bool InInterruptMode() const { return (TagFlags() & 0x08u) != 0; }
    static constexpr unsigned TagTypeOf(std::uint8_t tagFlags) { return tagFlags >> 4; }

    RealTimeEventType OSEventType() const;
    // The part of OSEventType a header that is neither a call nor a return word leaves: the
    // OS event a marker's data low names.
    RealTimeEventType MarkerEventType() const;
    RealTimeEventType RecordEventType() const;
    RealTimeEventType EventType() const;

    // Extra word i of the OS event the packet's data high points at, among the words its
    // thread's events attached; false for a packet without such words, when i is not below
    // the event's word count or the words are not there.
    bool ExtraWord(EventHistory& history, unsigned i, std::uint32_t& word) const;
    bool ExtraWord0(EventHistory& history, std::uint32_t& word) const {
        return ExtraWord(history, 0, word);
    }
    bool ExtraWords01(EventHistory& history, std::uint32_t& word0, std::uint32_t& word1) const {
        return ExtraWord(history, 0, word0) && ExtraWord(history, 1, word1);
    }
};

struct UlvixContextEvent {
    static constexpr unsigned kWordSlots = 5;

    // The thread's packet count when the event was made.
    std::uint32_t firstPacket = 0;
    // One past the last packet of the context.
    std::uint32_t endPacket = 0;
    std::uint32_t time = 0;
    std::uint32_t threadEntry = 0;
    // 0 for the implicit first context of a thread.
    std::uint32_t eventWord = 0;
    std::uint32_t sample = 0;
    // Slot 4 holds 2n - 11 while fewer than five words n are held.
    std::uint32_t words[kWordSlots] = {0, 0, 0, 0, EncodedCount(0)};

    static constexpr std::uint32_t EncodedCount(unsigned n) {
        return static_cast<std::uint32_t>(2 * static_cast<int>(n) - 11);
    }

    void Reset();
    // A new context of a thread with the packet count given.
    void Start(std::uint32_t packetCount, std::uint32_t word);
    unsigned WordCount() const;
    bool HasWord(unsigned i) const { return i < WordCount(); }
    std::uint32_t Word(unsigned i) const { return HasWord(i) ? words[i] : 0; }
    void PushWord(std::uint32_t value);
};

static_assert(sizeof(EventPacket) == 24 && std::is_trivially_copyable<EventPacket>::value,
              "an event packet is stored as its 24 bytes");
static_assert(sizeof(UlvixContextEvent) == 44 &&
                  std::is_trivially_copyable<UlvixContextEvent>::value,
              "a context event is stored as its 44 bytes");

} // namespace RealTimeTraceEventHelpers
