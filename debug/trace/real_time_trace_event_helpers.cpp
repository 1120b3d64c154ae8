#include "debug/trace/real_time_trace_event_helpers.h"

#include "debug/trace/korva_trace_words.h"

#include <algorithm>

namespace {

const char* const realtime_event_type_names[] = {
    "Function Call",
    "Function Return",
    "OS Start",
    "Context Switch",
    "Create Thread",
    "Delete Thread",
    "fork",
    "exec",
    "IRQ",
    "syscall",
    "signal",
    "Memory Fault",
    "Semaphore Init",
    "Semaphore Set Start",
    "Semaphore Set End",
    "Semaphore Test Start",
    "Semaphore Test End",
    "Trace All",
    "TTCTRL",
    "TTMARK",
    "TTMOV",
    "TTREC",
    "TTRECL",
    "Other Event Type",
};

const char* const realtime_packet_field_names[] = {"DLOW", "DHIGH", "PC", "TAG"};

// The event type of each OS event code 0 to 10; the semaphore code is typed by its sub-code.
const RealTimeEventType realtime_os_event_types[] = {
    kOSStartEvent,      kContextSwitchEvent, kCreateThreadEvent, kOtherEvent,
    kDeleteThreadEvent, kForkEvent,          kExecEvent,         kIRQEvent,
    kSyscallEvent,      kSignalEvent,        kMemoryFaultEvent,
};

// (value + 11) / 2 truncated toward zero, read as unsigned; in 64 bits so that no value of the
// slot overflows.
std::uint64_t ContextWordCountOf(std::uint32_t slot) {
    const std::int64_t half = (static_cast<std::int64_t>(static_cast<std::int32_t>(slot)) + 11) / 2;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(half));
}

} // namespace

const char* EventTypeName(unsigned type) {
    if (type < kFunctionCallEvent || type > kOtherEvent) {
        return "UNKNOWN";
    }
    return realtime_event_type_names[type - kFunctionCallEvent];
}

const char* PacketFieldName(unsigned field) {
    return field <= kTagField ? realtime_packet_field_names[field] : "";
}

namespace RealTimeTraceEventHelpers {

bool EventPacket::HasField(unsigned field) const {
    switch (field) {
    case kDataLowField:
        return (flags & kDataLowValid) != 0;
    case kDataHighField:
        return (flags & kDataHighValid) != 0;
    case kPCField:
        return Header().HasPC();
    case kTagField:
        return Header().HasTag();
    default:
        return false;
    }
}

std::uint32_t EventPacket::GetField(unsigned field, bool check) const {
    if (check && !HasField(field)) {
        return 0;
    }
    switch (field) {
    case kDataLowField:
        return dataLow;
    case kDataHighField:
        return dataHigh;
    case kPCField:
        return pc;
    case kTagField:
        return tag;
    default:
        return 0;
    }
}

void EventPacket::SetField(unsigned field, std::uint32_t value) {
    switch (field) {
    case kDataLowField:
        dataLow = value;
        flags |= kDataLowValid;
        break;
    case kDataHighField:
        dataHigh = value;
        flags |= kDataHighValid;
        break;
    case kPCField:
        pc = value;
        break;
    case kTagField:
        tag = static_cast<std::uint8_t>(value);
        break;
    default:
        break;
    }
}

std::uint8_t EventPacket::TagFlags() const {
    if (Header().HasTag()) {
        return tag;
    }
    if (EventType() == kTraceAllEvent) {
        return static_cast<std::uint8_t>(Header().ControlCode());
    }
    return 0;
}

RealTimeEventType EventPacket::OSEventType() const {
    bool flag = false;
    if (IsCallWord(header, flag)) {
        return kFunctionCallEvent;
    }
    if (IsReturnWord(header, flag)) {
        return kFunctionReturnEvent;
    }
    return MarkerEventType();
}

RealTimeEventType EventPacket::MarkerEventType() const {
    if (!IsMarkerWord(header) || (flags & kDataLowValid) == 0 || dataLow == 0) {
        return kOtherEvent;
    }
    const unsigned code = OSEventCodeOf(dataLow);
    if (code == kSemaphoreCode) {
        const unsigned sub = OSEventSubCodeOf(dataLow);
        return sub >= 1 && sub <= 5 ? static_cast<RealTimeEventType>(kSemaphoreInitEvent + sub - 1)
                                    : kOtherEvent;
    }
    return code <= kMemoryFaultCode ? realtime_os_event_types[code] : kOtherEvent;
}

RealTimeEventType EventPacket::RecordEventType() const {
    if (IsMoveWord(header)) {
        return kTTMOVEvent;
    }
    if (IsAllWord(header)) {
        return kTraceAllEvent;
    }
    if (IsMarkerWord(header)) {
        return kTTMARKEvent;
    }
    if (IsControlWord(header)) {
        return kTTCTRLEvent;
    }
    if (IsRecordWord(header)) {
        return kTTRECEvent;
    }
    if (IsReleaseWord(header)) {
        return kTTRECLEvent;
    }
    return kOtherEvent;
}

RealTimeEventType EventPacket::EventType() const {
    const RealTimeEventType type = OSEventType();
    return type == kOtherEvent ? RecordEventType() : type;
}

void UlvixContextEvent::Reset() {
    *this = UlvixContextEvent();
}

void UlvixContextEvent::Start(std::uint32_t packetCount, std::uint32_t word) {
    Reset();
    firstPacket = endPacket = packetCount;
    eventWord = word;
}

unsigned UlvixContextEvent::WordCount() const {
    return static_cast<unsigned>(std::min<std::uint64_t>(ContextWordCountOf(words[4]), kWordSlots));
}

void UlvixContextEvent::PushWord(std::uint32_t value) {
    const unsigned n = WordCount();
    if (n == kWordSlots) {
        return;
    }
    // Stored in slot 4 the value would read back as a count.
    if (n == kWordSlots - 1 && ContextWordCountOf(value) <= kWordSlots - 1) {
        return;
    }
    words[n] = value;
    if (n + 1 < kWordSlots) {
        words[4] = EncodedCount(n + 1);
    }
}

} // namespace RealTimeTraceEventHelpers
