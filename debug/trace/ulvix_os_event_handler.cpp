/*
 * Assembles each thread's Ulvix events from trace samples and turns finished ones into text. A
 * start sample goes through KindOf and WordsNeeded and opens an event in the thread's list; word
 * samples then fill the latest event until Complete holds, and the last of them reports it through
 * the Completed argument. Describe looks an event up by the index of its start sample, so it has
 * text only once Decode has taken in all the words.
 */
#include "debug/trace/ulvix_os_event_handler.h"

#include "foundation/text/strings.h"

#include <algorithm>

namespace {

const char* const ulvix_enter_isr_format = "enter isr = 0x%08x 0x%08x";
const char* const ulvix_exit_isr_format = "exit isr = 0x%08x 0x%08x";
const char* const ulvix_hot_wire_format = "hot wire = 0x%08x 0x%08x";
const char* const ulvix_context_switch_text = "context switch = ";
const char* const ulvix_context_word_format = "0x%08x ";
const char* const ulvix_back_trace_format = "back trace = 0x%08x";
const char* const ulvix_raise_isr_format = "raise isr = 0x%08x";
const char* const ulvix_lower_isr_format = "lower isr = 0x%08x 0x%08x";

constexpr std::uint64_t bit31 = std::uint64_t{1} << 31;
constexpr std::uint64_t bit63 = std::uint64_t{1} << 63;

// The formats print with %08x, which takes a 32-bit unsigned value, so the upper half of a word is
// dropped: 0x1234567880001000 prints as 0x80001000.
unsigned Low(std::uint64_t word) {
    return static_cast<unsigned>(word & 0xFFFFFFFFu);
}

} // namespace

Ulvix_OSEventHandler::Ulvix_OSEventHandler(const VersionRecord& version, std::uint32_t fileVersion)
    : version_(version), fileVersion_(fileVersion) {}

void Ulvix_OSEventHandler::Reset() {
    events_.clear();
}

std::uint32_t Ulvix_OSEventHandler::KindOf(std::uint64_t id) const {
    const bool high31 = (id & bit31) != 0;
    const bool high63 = (id & bit63) != 0;
    // A nonzero id must have exactly one of bits 31 and 63 set; id 0 is let through and stays kind
    // 0 in either encoding.
    if (high31 == high63 && id != 0) {
        return kInvalidKind;
    }
    std::uint64_t kind = id & ~(bit31 | bit63);
    // Flagged ids count one lower in the new encoding: 0x80000006 is kind 7 there, where the old
    // one needs 0x80000007.
    if (UsesNewEncoding() && high31 != high63) {
        ++kind;
    }
    // The range is tested on all 64 bits before narrowing, or a remainder of 0x100000003 would
    // pass as kind 3.
    return kind <= 15 ? static_cast<std::uint32_t>(kind) : kInvalidKind;
}

// Version 2.0.1 and later are new, 2.0.0 and every 1.x are old; 0.0.0 leaves the choice to the
// file version, new from 2 on.
bool Ulvix_OSEventHandler::UsesNewEncoding() const {
    if (version_.major > 2) {
        return true;
    }
    if (version_.major == 2) {
        return version_.minor > 0 || (version_.minor == 0 && version_.revision > 0);
    }
    if (version_.major == 0) {
        return version_.minor == 0 && version_.revision == 0 && fileVersion_ > 1;
    }
    return false;
}

int Ulvix_OSEventHandler::WordsNeeded(std::uint32_t kind) const {
    switch (kind) {
    case 0:
    case 1:
    case 3:
    case 10:
        return 2;
    case 2:
    case 8:
    case 9:
        return 1;
    case 7:
        return UsesNewEncoding() ? 3 : 5;
    default:
        return -1;
    }
}

bool Ulvix_OSEventHandler::Complete(const UlvixEvent& event) const {
    return static_cast<int>(event.words.size()) >= WordsNeeded(event.kind);
}

bool Ulvix_OSEventHandler::Decode(std::uint32_t thread, const MipsTraceSample& sample,
                                  Completed& completed) {
    completed = Completed();
    if (sample.address == kStartAddress) {
        const std::uint32_t kind = KindOf(sample.data);
        if (WordsNeeded(kind) >= 0) {
            // Index and frame are those of the start sample: Describe searches by the one, and
            // completion reports the other.
            events_[thread].push_back(UlvixEvent{sample.index, sample.frame, kind, {}});
        }
        return true;
    }
    if (sample.address != kWordAddress) {
        return false;
    }
    const auto found = events_.find(thread);
    // A word with no event to go to, or one that comes after the latest event is full, is dropped,
    // so a finished event never grows.
    if (found == events_.end() || found->second.empty() || Complete(found->second.back())) {
        return true;
    }
    UlvixEvent& event = found->second.back();
    event.words.push_back(sample.data);
    if (Complete(event)) {
        completed.frame = event.frame;
        switch (event.kind) {
        case 0:
            completed.code = kInterruptEntered;
            break;
        case 1:
            completed.code = kInterruptLeft;
            break;
        case 3:
            completed.code = kTaskSwitch;
            completed.value = event.words[0];
            break;
        // The remaining kinds report only their frame; code and value stay as Completed() set
        // them.
        default:
            break;
        }
    }
    return false;
}

std::string Ulvix_OSEventHandler::Describe(std::uint32_t thread,
                                           const MipsTraceSample& sample) const {
    const auto found = events_.find(thread);
    if (found == events_.end()) {
        return std::string();
    }
    // The list is in start order, and so in sample index order.
    const std::vector<UlvixEvent>& events = found->second;
    const auto event = std::lower_bound(
        events.begin(), events.end(), sample.index,
        [](const UlvixEvent& e, std::uint32_t index) { return e.sampleIndex < index; });
    // lower_bound gives the first event at or after the index, so a sample that started no kept
    // event must be turned away here.
    if (event == events.end() || event->sampleIndex != sample.index || !Complete(*event)) {
        return std::string();
    }
    const std::vector<std::uint64_t>& w = event->words;
    switch (event->kind) {
    case 0:
        return zel::format_text(ulvix_enter_isr_format, Low(w[0]), Low(w[1]));
    case 1:
        return zel::format_text(ulvix_exit_isr_format, Low(w[0]), Low(w[1]));
    case 3:
        return zel::format_text(ulvix_hot_wire_format, Low(w[0]), Low(w[1]));
    case 7: {
        std::string text = ulvix_context_switch_text;
        for (const std::uint64_t word : w) {
            text += zel::format_text(ulvix_context_word_format, Low(word));
        }
        return text;
    }
    case 8:
        return zel::format_text(ulvix_back_trace_format, Low(w[0]));
    case 9:
        return zel::format_text(ulvix_raise_isr_format, Low(w[0]));
    case 10:
        return zel::format_text(ulvix_lower_isr_format, Low(w[0]), Low(w[1]));
    default:
        return std::string();
    }
}
