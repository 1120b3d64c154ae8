#pragma once

// The one-line text of a Korva real-time trace event packet, as searches and listings show
// it: the kind of event, its PC with the symbol it falls in, tag and condition flags, the data
// words, the operating-system event a mark announces and, when asked, the packet's performance
// counters. Nothing is stored: the text is built from the packet, its thread's data and the
// symbols each time.

#include "debug/trace/event_cache_files.h"
#include "debug/trace/korva_performance_counter_store.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class CGenericThread;
class CRealTimeTraceEvents;

namespace KorvaEventText {

// What the builders read beside the packet.
struct Source {
    EventHistory* history = nullptr;
    // The packet's thread's data; an empty thread data when the thread has none.
    RealTimeTraceEventHelpers::ThreadTraceData* thread = nullptr;
    // Every thread's symbols by start address (the history's map).
    const EventHistory::SymbolMap* symbols = nullptr;
    // The symbol text of an address when the map holds no symbol at all; none: empty.
    std::function<std::string(std::uint32_t address)> symbolText;
    // The full counters of a performance-counter sample; none: every counter 0.
    std::function<KorvaPerformanceCounters::Counters(std::uint32_t sample)> counters;
};

struct Options {
    bool useSymbols = true;
    bool showCounters = false;
    bool showConditions = false;
    bool countersInHex = false;
};

// "0x" and the value in at least width lower-case hexadecimal digits.
std::string HexText(std::uint64_t value, unsigned width);
// " (...)" with the PC word's condition texts; empty when neither flag is set.
std::string ConditionText(std::uint32_t pc);
std::string TagFlagsText(std::uint8_t flags, int level);
std::string TagText(std::uint8_t flags, int level, bool showConditions);
// The kind of a memory fault by its sub-code; "<unknown>" for one without a name.
const char* MemoryFaultKind(unsigned subCode);

// The prefix, the value's hexadecimal text and the symbol the value falls in.
std::string AddressText(const Source& source, unsigned traceThread, const std::string& prefix,
                        std::uint32_t value, bool useSymbols);

// The line of the packet; packetNumber is its position among its thread's packets.
std::string Build(const Source& source, const RealTimeTraceEventHelpers::EventPacket& packet,
                  std::uint32_t packetNumber, const Options& options);

// The symbol text of an address for a thread of the target: "address:  symbol" when the
// program files name the address under the option bits, else (with useCallStack) the text
// of the call-stack frame built for the address; empty otherwise.
std::string SymbolText(CGenericThread& thread, std::uint32_t address, std::uint32_t optionBits,
                       bool useCallStack);

// The text of the packet of a history of a target, its counters those of the history's
// performance-counter samples: empty when the events have no target or the target no thread for
// the packet's thread number.
std::string EventText(CRealTimeTraceEvents& events,
                      const RealTimeTraceEventHelpers::EventPacket& packet,
                      std::uint32_t packetNumber, const Options& options);

} // namespace KorvaEventText
