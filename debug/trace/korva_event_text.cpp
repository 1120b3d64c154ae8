#include "debug/trace/korva_event_text.h"

#include "debug/callstack/call_stack.h"
#include "debug/facade/real_time_trace_events.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "debug/trace/korva_trace_words.h"
#include "debug/trace/performance_counter_samples.h"
#include "foundation/numbers/target_address.h"
#include "foundation/text/strings.h"

#include <strings.h>

#include <exception>
#include <iterator>
#include <memory>
#include <vector>

namespace KorvaEventText {

namespace {

using RealTimeTraceEventHelpers::EventPacket;
using RealTimeTraceEventHelpers::ThreadEntry;
using RealTimeTraceEventHelpers::ThreadRange;
using RealTimeTraceEventHelpers::ThreadTraceData;

// The control code of a control record that carries a record's data.
constexpr unsigned kRecordControlCode = 0xC3;
// The symbol options of an address's symbol text: aliases, qualified names and bit 0x4, and
// the no-debug-information label.
constexpr std::uint32_t kAddressSymbolOptions = 71;
// A symbol further below the value than this does not name it.
constexpr std::uint32_t kSymbolReach = 0xFFFF;
constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

const char* const tag_type_names[] = {
    nullptr,   "BRA_PREDICT", "HWL1",    "HWL2",        "IRQ_START",
    "IRQ_END", "BRA_RESTART", "RESTART", "DCM_RESTART", "FRET",
};

// The text without the commas and blanks at either end.
std::string TrimCommas(std::string text) {
    zel::trim_left(text, ", ");
    zel::trim_right(text, ", ");
    return text;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// What the per-kind builders share for one packet.
struct Packet {
    const Source& source;
    const EventPacket& packet;
    std::uint32_t number;
    const Options& options;
    int level;

    KorvaTraceHeader Header() const { return packet.Header(); }

    std::string PCTag() const {
        std::string text;
        const KorvaTraceHeader header = Header();
        if (header.HasPC()) {
            text = AddressText(source, packet.Thread(), ", PC = ", PCAddressOf(packet.pc),
                               options.useSymbols);
            if (options.showConditions) {
                text += ConditionText(packet.pc);
            }
        }
        if (header.HasTag()) {
            text += TagText(packet.tag, level, options.showConditions);
        }
        return text;
    }

    std::string DataLow() const { return ", Data Low = " + HexText(packet.dataLow, 8); }

    // The packet's extra word i, when it carries at least i + 1.
    bool Word(unsigned i, std::uint32_t& word) const {
        return packet.ExtraWord(*source.history, i, word);
    }

    // The thread-table entry of an index; an index that names none reads as handle 0 and an
    // empty name.
    ThreadEntry Entry(std::uint32_t index) const {
        const std::vector<ThreadEntry>& entries = source.thread->Entries();
        return index < entries.size() ? entries[index] : ThreadEntry{};
    }

    std::string EntryText(const char* base) const {
        std::uint32_t w0 = 0;
        if (!Word(0, w0)) {
            return base;
        }
        const ThreadEntry entry = Entry(w0);
        return base + zel::format_text(" 0x%08x '%s'", entry.handle, entry.name.c_str());
    }

    // "base (0x%08x)" with word 0, or the base alone.
    std::string WithWord0(const char* base) const {
        std::uint32_t w0 = 0;
        return Word(0, w0) ? zel::format_text("%s (0x%08x)", base, w0) : std::string(base);
    }

    std::string Semaphore(unsigned sub) const {
        std::uint32_t w0 = 0;
        std::uint32_t w1 = 0;
        switch (sub) {
        case 1:
            return Word(0, w0) && Word(1, w1)
                       ? zel::format_text("OS Semaphore (Init 0x%08x 0x%x)", w0, w1)
                       : "OS Semaphore (Init)";
        case 2:
            return Word(0, w0) ? zel::format_text("OS Semaphore (set start 0x%08x)", w0)
                               : "OS Semaphore (set start)";
        case 3:
            return "OS Semaphore (set end)";
        case 4:
            return Word(0, w0) && Word(1, w1)
                       ? zel::format_text("OS Semaphore (test start 0x%08x 0x%x)", w0, w1)
                       : "OS Semaphore (test start)";
        case 5:
            return Word(0, w0) ? zel::format_text("OS Semaphore (test end 0x%x)", w0)
                               : "OS Semaphore (test end)";
        default:
            return "OS Semaphore";
        }
    }

    std::string Fork() const {
        std::uint32_t w0 = 0;
        std::uint32_t w1 = 0;
        if (!Word(0, w0) || !Word(1, w1)) {
            return "OS Fork";
        }
        const ThreadRange* range = source.thread->FindThreadRange(w0, number);
        const std::string parent = range != nullptr ? Entry(range->entryIndex).name : "<unknown>";
        return zel::format_text("OS Fork (Parent '%s' 0x%08x, Child 0x%08x)", parent.c_str(), w0,
                                w1);
    }

    std::string Syscall(unsigned sub) const {
        std::uint32_t w = 0;
        if (sub == 0) {
            if (!Word(0, w)) {
                return "OS syscall entry";
            }
            std::string text = "OS syscall entry (";
            for (unsigned i = 0; i < 6 && Word(i, w); ++i) {
                text += zel::format_text(i == 0 ? "0x%08x" : " 0x%08x", w);
            }
            return text + ")";
        }
        return sub == 1 ? WithWord0("OS syscall exit") : "OS syscall";
    }

    std::string Signal(unsigned sub) const {
        std::uint32_t w0 = 0;
        std::uint32_t w1 = 0;
        std::uint32_t w2 = 0;
        switch (sub) {
        case 0:
            return Word(0, w0) && Word(1, w1) && Word(2, w2)
                       ? zel::format_text("OS signal post (0x%08x 0x%08x -> 0x%08x)", w0, w1, w2)
                       : "OS signal post";
        case 1:
            return WithWord0("OS signal deliver");
        case 2:
            return WithWord0("OS signal finished");
        default:
            return "OS signal";
        }
    }

    std::string MarkDescription() const {
        const std::uint32_t word = packet.dataLow;
        if (!IsOSEventWord(word)) {
            return "TTMARK Event";
        }
        const unsigned sub = OSEventSubCodeOf(word);
        std::uint32_t w0 = 0;
        std::uint32_t w1 = 0;
        switch (OSEventCodeOf(word)) {
        case kOSStartCode:
            return std::string("Start OS ") + (sub == kUlvixStart   ? "(ULVIX)"
                                               : sub == kLinuxStart ? "(Linux)"
                                                                    : "<<Unknown OS>>");
        case kContextSwitchCode:
            return "OS Context Switch";
        case kCreateThreadCode:
            return EntryText("OS Create Thread");
        case kSemaphoreCode:
            return Semaphore(sub);
        case kDeleteThreadCode:
            if (Word(0, w0) && w0 != kNoEntry) {
                const ThreadEntry entry = Entry(w0);
                return zel::format_text("OS Destroy Thread 0x%08x '%s'", entry.handle,
                                        entry.name.c_str());
            }
            return "OS Destroy Thread";
        case kForkCode:
            return Fork();
        case kExecCode:
            return EntryText("OS Exec");
        case kIRQCode:
            return sub == 0   ? WithWord0("OS IRQ entry")
                   : sub == 1 ? WithWord0("OS IRQ exit")
                              : "OS IRQ";
        case kSyscallCode:
            return Syscall(sub);
        case kSignalCode:
            return Signal(sub);
        case kMemoryFaultCode:
            if (Word(0, w0) && Word(1, w1)) {
                return zel::format_text("Memory fault %s pc=%08x addr=%08x", MemoryFaultKind(sub),
                                        w0, w1);
            }
            return "Memory fault";
        default:
            return "TTMARK Event";
        }
    }

    std::string Record() const { return "TTREC Event" + PCTag() + DataLow(); }

    std::string Move() const {
        const char* base = "TTMOV Event";
        const char* label = "Data Low = ";
        bool symbols = false;
        bool framePointer = false;
        bool release = false;
        if (IsCallWord(packet.header, framePointer)) {
            base = "Function Call";
            label = framePointer ? "Frame Pointer = " : "Return Pointer = ";
            symbols = !framePointer;
        } else if (IsReturnWord(packet.header, release)) {
            base = "Function Return";
            label = "Frame Pointer = ";
        }
        return base + PCTag() +
               AddressText(source, packet.Thread(), std::string(", ") + label, packet.dataLow,
                           symbols && options.useSymbols);
    }

    std::string LongRecord() const {
        const char* base = "TTREC_L Event";
        const char* first = ", Data Low = ";
        const char* second = ", Data High = ";
        bool symbols = false;
        bool release = false;
        if (IsReturnWord(packet.header, release) && release) {
            base = "Function Return";
            first = ", Frame Pointer = ";
            second = ", Return Pointer = ";
            symbols = true;
        }
        return base + PCTag() + first + HexText(packet.dataLow, 8) +
               AddressText(source, packet.Thread(), second, packet.dataHigh,
                           symbols && options.useSymbols);
    }

    std::string All() const {
        std::string text = "ZELTRACE ALL Event" + PCTag();
        if (!Header().HasTag()) {
            text += TagText(static_cast<std::uint8_t>(Header().ControlCode()), level,
                            options.showConditions);
        }
        return text;
    }
};

} // namespace

std::string HexText(std::uint64_t value, unsigned width) {
    return zel::format_text("0x%0*llx", static_cast<int>(width),
                            static_cast<unsigned long long>(value));
}

std::string ConditionText(std::uint32_t pc) {
    std::string text;
    if (PCNotCompleted(pc)) {
        text += "Conditional instruction did not complete";
    }
    if (PCDelayed(pc)) {
        text += ", instruction execution delayed";
    }
    text = TrimCommas(text);
    return text.empty() ? std::string() : " (" + text + ")";
}

std::string TagFlagsText(std::uint8_t flags, int level) {
    std::string text;
    if ((flags & 0x01u) != 0) {
        text += "U2U condition = false";
    }
    if ((flags & 0x02u) != 0) {
        text += ", branch condition = false";
    }
    if ((flags & 0x04u) != 0) {
        text += ", predicted fetch";
    }
    text += (flags & 0x08u) != 0 ? ", interrupt mode" : ", background mode";
    text += zel::format_text(", int level: %d", level);
    const unsigned type = EventPacket::TagTypeOf(flags);
    if (type < sizeof(tag_type_names) / sizeof(tag_type_names[0]) &&
        tag_type_names[type] != nullptr) {
        text += std::string(", ") + tag_type_names[type];
    }
    return TrimCommas(text);
}

std::string TagText(std::uint8_t flags, int level, bool showConditions) {
    std::string text = ", Tag = " + HexText(flags, 2);
    if (showConditions) {
        const std::string described = TagFlagsText(flags, level);
        if (!described.empty()) {
            text += " (" + described + ")";
        }
    }
    return text;
}

const char* MemoryFaultKind(unsigned subCode) {
    switch (subCode) {
    case 1:
        return "illegal instruction";
    case 2:
        return "privilege violation";
    case 3:
        return "misaligned access or watchpoint";
    case 5:
        return "1st level instruction fetch fault";
    case 7:
        return "1st level data access fault";
    case 9:
        return "2nd level instruction fetch fault";
    case 11:
        return "2nd level data access fault";
    case 13:
        return "breakpoint";
    case 15:
        return "read only data fault";
    default:
        return "<unknown>";
    }
}

std::string AddressText(const Source& source, unsigned traceThread, const std::string& prefix,
                        std::uint32_t value, bool useSymbols) {
    std::string symbol;
    if (useSymbols) {
        bool anySymbol = false;
        if (source.symbols != nullptr) {
            for (const auto& thread : *source.symbols) {
                anySymbol = anySymbol || !thread.second.empty();
            }
        }
        if (anySymbol) {
            const auto thread = source.symbols->find(traceThread);
            if (thread != source.symbols->end()) {
                auto above = thread->second.upper_bound(value);
                if (above != thread->second.begin()) {
                    const auto& found = *std::prev(above);
                    const std::uint32_t offset = value - found.first;
                    if (offset <= kSymbolReach) {
                        symbol = found.second;
                        if (offset != 0) {
                            symbol += zel::format_text(" + 0x%x", offset);
                        }
                    }
                }
            }
        } else if (source.symbolText) {
            symbol = source.symbolText(value);
        }
    }
    std::string text = prefix;
    const std::string hex = HexText(value, 8);
    std::string separator;
    if (!EqualIgnoringCase(hex, symbol)) {
        text += hex;
        separator = " : ";
    }
    if (!symbol.empty()) {
        text += separator + symbol;
    }
    return text;
}

std::string Build(const Source& source, const EventPacket& stored, std::uint32_t packetNumber,
                  const Options& options) {
    // A copy: the stored packet may sit in a list's page that the reads below replace.
    const EventPacket packet = stored;
    ThreadTraceData& thread = *source.thread;
    const int lowest = thread.LowestLevel();
    const int level = packet.Level() - lowest + (lowest == thread.LowestInterruptLevel() ? 1 : 0);
    const Packet built{source, packet, packetNumber, options, level};
    const KorvaTraceHeader header = packet.Header();
    std::string text;
    switch (header.Kind()) {
    case KorvaTraceHeader::kTag:
        return "Trace Tag Event";
    case KorvaTraceHeader::kControl:
        text = header.ControlCode() == kRecordControlCode
                   ? built.Record()
                   : "TTCTRL Event" + built.PCTag() + built.DataLow();
        break;
    case KorvaTraceHeader::kMarker:
        text = built.MarkDescription() + built.PCTag() + built.DataLow();
        break;
    case KorvaTraceHeader::kMove:
        text = built.Move();
        break;
    case KorvaTraceHeader::kRecord:
        text = built.Record();
        break;
    case KorvaTraceHeader::kRelease:
        text = built.LongRecord();
        break;
    case KorvaTraceHeader::kAll:
        text = built.All();
        break;
    default:
        return "Unknown Event Type";
    }
    if (options.showCounters) {
        const KorvaPerformanceCounters::Counters counters =
            source.counters ? source.counters(packet.sample) : KorvaPerformanceCounters::Counters{};
        for (std::uint32_t i = 0; i < KorvaPerformanceCounters::kCounters; ++i) {
            if (counters[i] == 0) {
                continue;
            }
            // The whole 64-bit count, in either base.
            const auto value = static_cast<unsigned long long>(counters[i]);
            text += zel::format_text(options.countersInHex ? ", %s=0x%08llx" : ", %s=%llu",
                                     PerformanceCounterName(i).c_str(), value);
        }
    }
    return text;
}

std::string SymbolText(CGenericThread& thread, std::uint32_t address, std::uint32_t optionBits,
                       bool useCallStack) {
    const TargetAddress where(address, TargetAddress::kind_32);
    if (ProgramFileContext* context = thread.GetProgramFileContext()) {
        TargetAddress lookedUp;
        const std::string text = context->AddressToSymbol(where, lookedUp, optionBits, 0);
        if (!text.empty()) {
            return where.ToString() + ":  " + text;
        }
    }
    CCallStack* stack = useCallStack ? thread.callStack() : nullptr;
    if (stack == nullptr) {
        return std::string();
    }
    // A frame whose code cannot be read or analysed names nothing: the line then shows the
    // address alone, as for an address no symbol names.
    try {
        const std::shared_ptr<CStackFrame> frame = stack->CreateStandaloneFrame(where);
        FrameTextOptions frameOptions;
        frameOptions.symbolFlags = optionBits;
        frameOptions.valueRadix = 16;
        frameOptions.offsetRadix = 16;
        frameOptions.displayOption = 1;
        frameOptions.withAddress = true;
        return stack->FormatFrame(*frame, frameOptions);
    } catch (const std::exception&) {
        return std::string();
    }
}

std::string EventText(CRealTimeTraceEvents& events, const EventPacket& packet,
                      std::uint32_t packetNumber, const Options& options) {
    EventHistory& history = events.History();
    ThreadTraceData& thread = history.ThreadDataIfExists(packet.Thread());
    CGenericTarget* target = events.Target();
    if (target == nullptr) {
        return std::string();
    }
    CGenericThread* object = target->GetThread(packet.Thread());
    if (object == nullptr) {
        return std::string();
    }
    Source source;
    source.history = &history;
    source.thread = &thread;
    source.symbols = &history.Symbols();
    source.symbolText = [object](std::uint32_t address) {
        return SymbolText(*object, address, kAddressSymbolOptions, true);
    };
    source.counters = [&history](std::uint32_t sample) {
        return history.Counters().Sample(sample);
    };
    return Build(source, packet, packetNumber, options);
}

} // namespace KorvaEventText
