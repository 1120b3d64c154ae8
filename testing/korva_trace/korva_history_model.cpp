/*
 * Replays an encoder's records once, in stream order, and builds packets, contexts and a
 * software-thread table for each of four hardware threads. The constructor does all the work: a
 * mark goes through ProcessOSEvent, which updates contexts and ranges and then passes the mark on
 * to ProcessRecord, where other data records go directly. UpdateLevel accepts or refuses the
 * packet there, and a new context's first accepted packet triggers CompleteContext. The threads
 * share the packet counter, the first time and the taken set, so record order affects the results.
 */
#include "testing/korva_trace/korva_history_model.h"

#include <algorithm>

namespace korva_trace_stand_in {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Both ends count as inside. When an exec closes one range at packet 5 and opens the next at 5,
// packet 5 lies in both.
bool Contains(const ModelRange& range, std::uint32_t packet) {
    return range.firstPacket <= packet && packet <= range.endPacket;
}

// Reverses Encoder::EventWord: a switch with two words is 0x20082000, whose bits 27 to 19 give
// code 1.
unsigned CodeOf(std::uint32_t word) {
    return (word >> 19) & 0x1FF;
}

bool IsEventWord(std::uint32_t word) {
    return (word >> 28) == 2;
}

// The tag flags a packet carries: its tag, or a trace-all's control code.
std::uint8_t TagFlagsOf(const ModelPacket& packet) {
    if (packet.header & 1) {
        return packet.tag;
    }
    return packet.header >> 12 == kAllKind ? static_cast<std::uint8_t>((packet.header >> 4) & 0xFF)
                                           : 0;
}

// Starts at word 1 because word 0 is the handle. Without a zero byte the name runs to the end of
// the last word.
std::string NameOf(const std::vector<std::uint32_t>& words) {
    std::string name;
    for (std::size_t w = 1; w < words.size(); ++w) {
        for (unsigned b = 0; b < 4; ++b) {
            const char c = static_cast<char>((words[w] >> (8 * b)) & 0xFF);
            if (c == '\0') {
                return name;
            }
            name.push_back(c);
        }
    }
    return name;
}

// A context event keeps five words; a fifth that would read back as a word count is dropped.
void PushContextWord(ModelContext& context, std::uint32_t value) {
    if (context.words.size() == 5) {
        return;
    }
    // Only the fifth place is tested: 0xFFFFFFF4 to 0xFFFFFFFE is dropped, 0xFFFFFFFF is kept.
    // After a drop the size is still 4, so a sixth word is tried for the same place.
    const auto asSigned = static_cast<std::int64_t>(static_cast<std::int32_t>(value));
    if (context.words.size() == 4 && asSigned >= -12 && asSigned <= -2) {
        return;
    }
    context.words.push_back(value);
}

} // namespace

std::uint8_t ModelPacket::Flags() const {
    // The level gets five signed bits: level -1 alone gives 0xF8, and level 1 with only data low
    // valid gives 0x0A.
    const int clamped = std::min(15, std::max(-16, level));
    return static_cast<std::uint8_t>((nestedStart ? 1 : 0) | (dataLowValid ? 2 : 0) |
                                     (dataHighValid ? 4 : 0) |
                                     ((static_cast<unsigned>(clamped) & 0x1F) << 3));
}

HistoryModel::HistoryModel(const Encoder& encoder) : encoder_(encoder) {
    const std::vector<Record>& records = encoder_.Records();
    for (std::size_t i = 0; i < records.size(); ++i) {
        // ProcessOSEvent claims records ahead of i; they are met here later and must not become
        // packets.
        if (taken_.count(i) != 0) {
            continue;
        }
        if (!records[i].tagRecord && records[i].word >> 12 == kMarkKind) {
            ProcessOSEvent(i);
        } else {
            ProcessRecord(i, records[i].dataHigh);
        }
    }
    // A delete leaves endPacket open. A range that no switch or exec has closed since then ends at
    // its delete; one never deleted stays kOpen.
    for (ModelThread& thread : threads_) {
        for (ModelRange& range : thread.ranges) {
            if (range.endPacket == kOpen) {
                range.endPacket = range.deletedAt;
            }
        }
    }
}

void HistoryModel::ProcessRecord(std::size_t i, std::uint32_t dataHigh) {
    const Record& record = encoder_.Records()[i];
    if (record.tagRecord) {
        return;
    }
    ModelPacket packet;
    packet.record = i;
    packet.header = record.word;
    packet.pc = record.pc;
    packet.tag = static_cast<std::uint8_t>(record.tagWord & 0xFF);
    packet.dataLowValid = record.dataWords >= 1;
    packet.dataLow = record.dataLow;
    packet.dataHigh = dataHigh;
    packet.dataHighValid = record.dataWords >= 2;
    ModelThread& thread = threads_[record.thread];
    thread.seen = true;
    if (thread.contexts.empty()) {
        // Packets before any context event still need a context to be counted in. Its event word
        // of 0 makes CompleteContext leave its time and entry at 0.
        thread.contexts.push_back(ModelContext{});
    }
    // A refused packet extends no context and does not become the previous packet that the next
    // level is worked out from.
    if (!UpdateLevel(thread, record.thread, packet)) {
        return;
    }
    thread.contexts.back().endPacket += 1;
    thread.packets.push_back(packet);
    if (thread.contexts.size() > thread.completed) {
        thread.completed = thread.contexts.size();
        CompleteContext(thread);
    }
}

bool HistoryModel::UpdateLevel(ModelThread& thread, unsigned channel, ModelPacket& packet) {
    int level = thread.packets.empty() ? 0 : thread.packets.back().level;
    const std::uint8_t flags = TagFlagsOf(packet);
    const bool lastInInterrupt =
        !thread.packets.empty() && (TagFlagsOf(thread.packets.back()) & 8) != 0;
    bool mark = false;
    switch (flags >> 4) {
    case 5:
        // An end is refused only if a previous packet exists, that packet lacked the interrupt
        // bit, and bit 9 or 10 of the thread's TTCTRL is set. As a thread's first packet an end is
        // accepted and gives level -1.
        if (!thread.packets.empty() && !lastInInterrupt &&
            (encoder_.registers[8 + 2 * channel] & 0x600) != 0) {
            return false;
        }
        --level;
        break;
    case 4:
        // Tag 0x48 after a plain packet at level 0 gives level 1. An end tagged 0x58 also carries
        // bit 3, so a start right behind it is marked and leaves the level alone.
        if (lastInInterrupt) {
            mark = true;
        } else {
            ++level;
        }
        break;
    default:
        break;
    }
    // Drawn only after the refusal above, so the indexes run without gaps.
    packet.index = packetCount_++;
    packet.nestedStart = mark;
    // The next packet starts from this stored value, so the level saturates: from 0, a sixteenth
    // end in a row reaches -16 and a seventeenth stays there.
    packet.level = std::min(15, std::max(-16, level));
    return true;
}

void HistoryModel::CompleteContext(ModelThread& thread) {
    ModelContext& context = thread.contexts.back();
    // The first context with words, on whichever thread, sets the zero point for all threads. This
    // precedes the code test, so an operating-system start counts too.
    if (!firstTimeSet_ && !context.words.empty()) {
        firstTime_ = context.words[0];
        firstTimeSet_ = true;
    }
    const std::uint32_t word = context.eventWord;
    if (!IsEventWord(word) || (CodeOf(word) != 1 && CodeOf(word) != 6)) {
        return;
    }
    const std::uint32_t t = context.words.empty() ? 0 : context.words[0];
    // A thread's first switch or exec is taken as an absolute time, later ones as differences to
    // add. The sum has 64 bits; the context keeps the low 32.
    if (thread.timeStarted) {
        thread.time += t;
    } else {
        thread.time = std::uint64_t{t} - firstTime_;
        thread.timeStarted = true;
    }
    context.time = static_cast<std::uint32_t>(thread.time);
    const std::uint32_t handle = context.words.size() > 1 ? context.words[1] : 0;
    bool created = false;
    std::size_t range;
    // Handle 0 under kind 1 is looked up at packet 0, so its range covers the thread from the
    // beginning however late the switch comes.
    if (handle != 0 || thread.osKind != 1) {
        range = FindOrCreateThread(thread, handle, context.firstPacket, "", created);
        if (thread.ranges[range].deletedAt != kOpen) {
            thread.ranges[range].endPacket = static_cast<std::uint32_t>(thread.packets.size());
        }
    } else {
        range = FindOrCreateThread(thread, 0, 0, "", created);
    }
    context.threadEntry = thread.ranges[range].entry;
}

void HistoryModel::ProcessOSEvent(std::size_t i) {
    const std::vector<Record>& records = encoder_.Records();
    const Record& mark = records[i];
    const std::uint32_t w = mark.dataLow;
    const unsigned n = (w >> 12) & 15;
    ModelThread& thread = threads_[mark.thread];
    thread.seen = true;

    // The thread's next "TREC" records (or control records of code 0xC3) carry the words; its
    // next mark ends the search.
    std::vector<std::uint32_t> words;
    // A count of 0 skips the loop and leaves found true. Records are claimed as they are met, so
    // they stay out of the packets even if the next mark cuts the search short.
    for (std::size_t j = i + 1; j < records.size() && words.size() < n; ++j) {
        const Record& r = records[j];
        if (r.tagRecord || r.thread != mark.thread) {
            continue;
        }
        const unsigned kind = r.word >> 12;
        if (kind == kMarkKind) {
            break;
        }
        if (kind == kRecordKind || (kind == kControlKind && ((r.word >> 4) & 0xFF) == 0xC3)) {
            words.push_back(r.dataLow);
            taken_.insert(j);
        }
    }
    const bool found = words.size() == n;
    const auto word = [&](std::size_t k) { return k < words.size() ? words[k] : 0u; };
    // The mark's own packet is stored at the end of this method, so contexts and ranges opened at
    // this count begin with the mark.
    const auto packets = static_cast<std::uint32_t>(thread.packets.size());
    std::vector<std::uint32_t> attach;
    std::uint32_t dataHigh = mark.dataHigh;
    const unsigned code = CodeOf(w);
    const bool event = IsEventWord(w);
    bool created = false;
    if (event && (code == 1 || code == 0)) {
        ModelContext context;
        context.firstPacket = context.endPacket = packets;
        context.eventWord = w;
        // With words missing, the context still opens but stays empty; a switch then counts as
        // time 0 and handle 0.
        if (n != 0 && found) {
            for (std::uint32_t v : words) {
                PushContextWord(context, v);
            }
        }
        thread.contexts.push_back(context);
        if (code == 0) {
            SetOSKind(thread, w & 0x3FF);
        }
    } else if (event && found && code == 2) {
        const std::size_t range =
            FindOrCreateThread(thread, word(0), packets, NameOf(words), created);
        attach = {thread.ranges[range].entry};
    } else if (event && found && code == 5) {
        SetOSKind(thread, 2);
        const std::size_t child = FindOrCreateThread(thread, word(1), packets, "", created);
        const std::size_t parent = FindThreadRange(thread, word(0), packets);
        // Only a new child entry inherits, and only from a named parent. Kind 2 lets a later exec
        // rename the entry in place instead of splitting the range.
        if (created && parent != kNone) {
            const ModelThreadEntry from = thread.entries[thread.ranges[parent].entry];
            if (from.kind == 2 || from.kind == 3) {
                ModelThreadEntry& entry = thread.entries[thread.ranges[child].entry];
                entry.name = from.name;
                entry.kind = 2;
            }
        }
        attach = {word(0), word(1)};
    } else if (event && found && code == 6) {
        SetOSKind(thread, 2);
        const std::uint32_t handle = word(0);
        const std::string name = NameOf(words);
        const std::size_t range = FindThreadRange(thread, handle, packets);
        std::uint32_t index = kOpen;
        if (range != kNone) {
            const std::uint32_t entryIndex = thread.ranges[range].entry;
            ModelThreadEntry& entry = thread.entries[entryIndex];
            // A thread already named by a create or exec is split at the mark, so its earlier
            // packets keep the old name.
            if (!entry.name.empty() && entry.kind == 3) {
                ModelContext context;
                context.firstPacket = context.endPacket = packets;
                context.eventWord = w;
                // CompleteContext reads word 0 as the time and word 1 as the handle, hence this
                // layout. With 11 words or fewer, word 11 does not exist and zeros are used.
                const std::vector<std::uint32_t> five =
                    words.size() <= 11
                        ? std::vector<std::uint32_t>{0, handle, 0, handle, 0}
                        : std::vector<std::uint32_t>{word(9), handle, word(10), handle, word(11)};
                for (std::uint32_t v : five) {
                    PushContextWord(context, v);
                }
                thread.contexts.push_back(context);
                thread.ranges[range].endPacket = packets;
                // This call can grow thread.entries and invalidate the entry reference, so the
                // code below goes through indexes.
                const std::size_t next = FindOrCreateThread(thread, handle, packets, name, created);
                if (created) {
                    thread.entries[thread.ranges[next].entry].name = name;
                    thread.entries[thread.ranges[next].entry].kind = 3;
                }
                index = thread.ranges[next].entry;
            } else {
                entry.name = name;
                entry.kind = 3;
                index = entryIndex;
            }
        }
        attach = {index};
    } else if (event && found && code == 4) {
        const std::uint32_t handle = word(0);
        const std::size_t range = handle != 0 ? FindThreadRange(thread, handle, packets) : kNone;
        if (range != kNone) {
            // endPacket stays open, so lookups still find the deleted thread until a switch or
            // exec closes the range.
            thread.ranges[range].deletedAt = packets;
            attach = {thread.ranges[range].entry};
        } else {
            attach = {kOpen};
        }
    } else if (event && found && (code == 3 || (code >= 7 && code <= 10))) {
        if (code == 8 || code == 9) {
            SetOSKind(thread, 2);
        }
        attach = words;
    }
    if (!attach.empty()) {
        // Data high becomes the offset of the first attached word in extraWords. With nothing
        // attached it keeps the mark's all ones.
        dataHigh = static_cast<std::uint32_t>(thread.extraWords.size());
        thread.extraWords.insert(thread.extraWords.end(), attach.begin(), attach.end());
    }
    ProcessRecord(i, dataHigh);
}

// An empty name accepts any range of the handle that holds the packet; a given name must match as
// well. Otherwise an open range is added, reusing the entry if the handle had that name before;
// created is true only for a new entry.
std::size_t HistoryModel::FindOrCreateThread(ModelThread& thread, std::uint32_t handle,
                                             std::uint32_t packet, const std::string& name,
                                             bool& created) {
    std::size_t named = kNone;
    for (std::size_t r = 0; r < thread.ranges.size(); ++r) {
        const ModelRange& range = thread.ranges[r];
        if (range.handle != handle) {
            continue;
        }
        const ModelThreadEntry& entry = thread.entries[range.entry];
        if (entry.name == name) {
            named = range.entry;
        }
        if (Contains(range, packet) && (entry.name == name || name.empty())) {
            created = false;
            return r;
        }
    }
    ModelRange range;
    range.handle = handle;
    range.firstPacket = packet;
    if (named == kNone) {
        created = true;
        thread.entries.push_back({handle, name, name.empty() ? 0u : 3u});
        range.entry = static_cast<std::uint32_t>(thread.entries.size() - 1);
    } else {
        created = false;
        range.entry = static_cast<std::uint32_t>(named);
    }
    thread.ranges.push_back(range);
    return thread.ranges.size() - 1;
}

// Ranges of one handle can overlap; the one added first wins.
std::size_t HistoryModel::FindThreadRange(const ModelThread& thread, std::uint32_t handle,
                                          std::uint32_t packet) {
    for (std::size_t r = 0; r < thread.ranges.size(); ++r) {
        if (thread.ranges[r].handle == handle && Contains(thread.ranges[r], packet)) {
            return r;
        }
    }
    return kNone;
}

void HistoryModel::SetOSKind(ModelThread& thread, std::uint32_t kind) {
    thread.osKind = kind;
    // Fork and exec call this before their own lookups, so on a fresh thread a fork gives handle 0
    // entry 0 and a nonzero child entry 1.
    if (kind == 2 && FindThreadRange(thread, 0, 0) == kNone) {
        bool created = false;
        FindOrCreateThread(thread, 0, 0, "", created);
    }
}

} // namespace korva_trace_stand_in
