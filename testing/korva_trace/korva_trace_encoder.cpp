/*
 * Builds trace records one call at a time, keeping each both as separate fields and as the
 * little-endian bytes a reader gets. Tags and Data lay out the bytes; the other builders choose
 * field values, end up in Data and sometimes adjust the stored record through the returned index.
 * Event writes a mark followed by one record per word and notes which records belong together.
 * Interleave merges encoders and renumbers their events, while Stream, HeaderText and Write
 * produce the output.
 */
#include "testing/korva_trace/korva_trace_encoder.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace korva_trace_stand_in {

namespace {

// The event types as the trace's event model numbers them.
enum EventTypeNumber : unsigned {
    kCallType = 1,
    kReturnType = 2,
    kTraceAllType = 18,
    kControlType = 19,
    kMarkType = 20,
    kMoveType = 21,
    kRecordType = 22,
    kReleaseType = 23,
};

// The event type of each event code 0 to 10 (3, the semaphore, goes by its sub-code).
const unsigned os_event_types[] = {3, 4, 5, 0, 6, 7, 8, 9, 10, 11, 12};

const char* const header_labels[16] = {
    "VERSION_NO = 0x",     "GTEXEC     = 0x", "PERF_CNT_0 = 0x",   "PERF_ICORE_0 = 0x",
    "PERF_CHANNEL_0 = 0x", "PERF_CNT_1 = 0x", "PERF_ICORE_1 = 0x", "PERF_CHANNEL_1 = 0x",
    "TTCTRL_T0  = 0x",     "TTEXEC_T0  = 0x", "TTCTRL_T1\t= 0x",   "TTEXEC_T1\t= 0x",
    "TTCTRL_T2\t= 0x",     "TTEXEC_T2\t= 0x", "TTCTRL_T3\t= 0x",   "TTEXEC_T3\t= 0x",
};
// The register word each line writes; the first line writes the version.
const unsigned header_words[16] = {0, 1, 2, 6, 4, 3, 7, 5, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr std::uint32_t header_version = 0x00010000;

// Low byte first on any host: 0x0ABC is stored as BC 0A.
void PutU16(std::string& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

void PutU32(std::string& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// Data writes and keeps only this many words, so values passed for words the kind lacks are
// dropped.
unsigned DataWordsOf(Kind kind) {
    switch (kind) {
    case kAllKind:
        return 0;
    case kReleaseKind:
        return 2;
    default:
        return 1;
    }
}

} // namespace

Encoder::Encoder() {
    // Every thread traced: TTCTRL bits 9 and 10.
    for (unsigned thread = 0; thread < 4; ++thread) {
        // The history model refuses an interrupt end after a background packet only while one of
        // these bits is set.
        registers[8 + 2 * thread] = 0x600;
    }
}

std::size_t Encoder::Add(Record record) {
    records_.push_back(std::move(record));
    return records_.size() - 1;
}

std::size_t Encoder::Tags(std::uint8_t mask, const std::array<std::uint16_t, 8>& values,
                          unsigned timerLow) {
    Record record;
    // Bits 15 and 14 stay clear, so the top four bits are at most 3 even with a full timerLow,
    // below the data kinds, which begin at 8.
    record.word = static_cast<std::uint16_t>(mask | (timerLow & 0x3Fu) << 8);
    record.tagRecord = true;
    PutU16(record.bytes, record.word);
    for (unsigned i = 0; i < 8; ++i) {
        // Mask 0x12 picks values 1 and 4: with 0xABC and 0x1234 the record is 12 00 BC 0A 34 12.
        if ((mask >> i) & 1u) {
            record.tagValues[i] = values[i];
            PutU16(record.bytes, values[i]);
        }
    }
    return Add(record);
}

std::size_t Encoder::Data(Kind kind, unsigned thread, unsigned bits11to4, bool hasPC,
                          std::uint32_t pc, bool hasTag, std::uint32_t tag, std::uint32_t low,
                          std::uint32_t high) {
    Record record;
    // A call on thread 3 with a PC: kind 11 gives 0xB000, unit 2 register 4 gives 0x440, the
    // thread 0xC and the PC bit 2, together 0xB44E.
    record.word =
        static_cast<std::uint16_t>(kind << 12 | (bits11to4 & 0xFF) << 4 | (thread & 3) << 2 |
                                   (hasPC ? 2 : 0) | (hasTag ? 1 : 0));
    record.thread = thread & 3;
    record.hasPC = hasPC;
    record.hasTag = hasTag;
    record.pc = hasPC ? pc : 0;
    record.tagWord = hasTag ? tag : 0;
    record.dataWords = DataWordsOf(kind);
    record.dataLow = record.dataWords >= 1 ? low : 0;
    record.dataHigh = record.dataWords >= 2 ? high : 0;
    PutU16(record.bytes, record.word);
    if (hasPC) {
        PutU32(record.bytes, pc);
    }
    if (hasTag) {
        PutU32(record.bytes, tag);
    }
    if (record.dataWords >= 1) {
        PutU32(record.bytes, low);
    }
    if (record.dataWords >= 2) {
        PutU32(record.bytes, high);
    }
    switch (kind) {
    case kAllKind:
        record.eventType = kTraceAllType;
        break;
    case kControlKind:
        // The model accepts code 0xC3 as a carrier of event words just like kRecordKind, so both
        // get the same type.
        record.eventType = (bits11to4 & 0xFF) == 0xC3 ? kRecordType : kControlType;
        break;
    case kMarkKind:
        // dataWords stays 1, so the all ones set below live in the record only and never reach its
        // bytes.
        record.eventType = kMarkType;
        // A mark's data high reads as all ones.
        record.dataHigh = 0xFFFFFFFF;
        break;
    case kRecordKind:
        record.eventType = kRecordType;
        break;
    case kReleaseKind:
        record.eventType = kReleaseType;
        break;
    default:
        record.eventType = kMoveType;
        break;
    }
    return Add(record);
}

std::size_t Encoder::Move(unsigned thread, unsigned unit, unsigned reg, std::uint32_t value,
                          std::uint32_t pc) {
    // A pc of 0 means none: the PC bit stays clear and no PC word is written.
    return Data(kMoveKind, thread, (unit & 7) << 5 | (reg & 31), pc != 0, pc, false, 0, value);
}

std::size_t Encoder::Call(unsigned thread, std::uint32_t pc, bool framePointer) {
    const std::size_t i =
        framePointer ? Move(thread, 3, 1, pc + 0x100, pc) : Move(thread, 2, 4, pc + 4, pc);
    // Only the type separates a call from a plain move to the same register; the bytes are the
    // same.
    records_[i].eventType = kCallType;
    return i;
}

std::size_t Encoder::Return(unsigned thread, std::uint32_t pc, bool release) {
    // The release carries a second word holding the low half of the pc: 0x1000 gives 0x5A5A1000.
    const std::size_t i = release ? Data(kReleaseKind, thread, 1 << 5 | 4, true, pc, false, 0,
                                         pc + 8, 0x5A5A0000 | (pc & 0xFFFF))
                                  : Move(thread, 1, 4, pc + 8, pc);
    records_[i].eventType = kReturnType;
    return i;
}

std::size_t Encoder::Control(unsigned thread, unsigned code, std::uint32_t value) {
    return Data(kControlKind, thread, code, false, 0, false, 0, value);
}

std::size_t Encoder::RecordMove(unsigned thread, unsigned unit, unsigned reg, std::uint32_t value) {
    return Data(kRecordKind, thread, (unit & 7) << 5 | (reg & 31), false, 0, false, 0, value);
}

std::size_t Encoder::All(unsigned thread, std::uint32_t pc, bool tagged, std::uint8_t tagFlags) {
    return Data(kAllKind, thread, 0, true, pc, tagged, tagged ? tagFlags : 0u);
}

std::size_t Encoder::IrqStart(unsigned thread, std::uint32_t pc) {
    // Tag type 4 (IRQ_START) in bits 7 to 4, interrupt mode in bit 3.
    return All(thread, pc, true, 0x48);
}

std::size_t Encoder::IrqEnd(unsigned thread, std::uint32_t pc) {
    // Tag type 5, again with bit 3 set. Whether the model accepts the end depends on the packet
    // before it, not on this bit.
    return All(thread, pc, true, 0x58);
}

std::size_t Encoder::Mark(unsigned thread, std::uint32_t value, std::uint32_t pc) {
    return Data(kMarkKind, thread, 0, pc != 0, pc, false, 0, value);
}

std::uint32_t Encoder::EventWord(unsigned code, unsigned subCode, unsigned words) {
    // The count has four bits, so keep events to 15 words. After the handle that leaves 14 for a
    // name: 55 characters and the zero byte.
    return 2u << 28 | (code & 0x1FF) << 19 | (words & 15) << 12 | (subCode & 0x3FF);
}

std::vector<std::uint32_t> Encoder::NameWords(const std::string& name) {
    std::vector<std::uint32_t> words;
    std::string bytes = name;
    // Added before the padding, so "abcd" takes two words, 0x64636261 and 0, and an empty name
    // takes one zero word.
    bytes.push_back('\0');
    while (bytes.size() % 4 != 0) {
        bytes.push_back('\0');
    }
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 4; ++b) {
            // Without the unsigned char step, a byte of 0x80 or more would be sign-extended over
            // the higher bytes where char is signed.
            word |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + b])) << (8 * b);
        }
        words.push_back(word);
    }
    return words;
}

std::size_t Encoder::Event(unsigned thread, unsigned code, unsigned subCode,
                           const std::vector<std::uint32_t>& words) {
    OSEvent event;
    event.thread = thread & 3;
    event.word = EventWord(code, subCode, static_cast<unsigned>(words.size()));
    event.words = words;
    // The mark must come first, since the model searches for the words only behind it.
    event.markRecord = Mark(thread, event.word, 0);
    if (code == 3) {
        // Sub-codes 1 to 5 give types 13 to 17, between the table's last value, 12, and
        // kTraceAllType.
        event.eventType = subCode >= 1 && subCode <= 5 ? 12 + subCode : kMarkType;
    } else {
        event.eventType = code <= 10 ? os_event_types[code] : kMarkType;
    }
    records_[event.markRecord].eventType = event.eventType;
    for (std::uint32_t word : words) {
        const std::size_t i = RecordMove(thread, 0, 0, word);
        // Set nowhere else, so EventWords leaves out record moves and 0xC3 controls that were
        // added directly.
        records_[i].taken = true;
        event.wordRecords.push_back(i);
    }
    events_.push_back(event);
    return event.markRecord;
}

std::size_t Encoder::OSStart(unsigned thread, unsigned system,
                             const std::vector<std::uint32_t>& words) {
    return Event(thread, 0, system, words);
}

std::size_t Encoder::ContextSwitch(unsigned thread, std::uint32_t time, std::uint32_t handle) {
    return Event(thread, 1, 0, {time, handle});
}

std::size_t Encoder::CreateThread(unsigned thread, std::uint32_t handle, const std::string& name) {
    std::vector<std::uint32_t> words = {handle};
    const std::vector<std::uint32_t> nameWords = NameWords(name);
    words.insert(words.end(), nameWords.begin(), nameWords.end());
    const std::size_t i = Event(thread, 2, 0, words);
    // Event has just appended this event, so back() is the right one to name.
    events_.back().name = name;
    return i;
}

std::size_t Encoder::DeleteThread(unsigned thread, std::uint32_t handle) {
    return Event(thread, 4, 0, {handle});
}

std::size_t Encoder::Fork(unsigned thread, std::uint32_t parent, std::uint32_t child) {
    return Event(thread, 5, 0, {parent, child});
}

std::size_t Encoder::Exec(unsigned thread, std::uint32_t handle, const std::string& name) {
    std::vector<std::uint32_t> words = {handle};
    const std::vector<std::uint32_t> nameWords = NameWords(name);
    words.insert(words.end(), nameWords.begin(), nameWords.end());
    const std::size_t i = Event(thread, 6, 0, words);
    events_.back().name = name;
    return i;
}

// Give each part hardware threads of its own: on a shared thread, another part's mark could land
// between an event's mark and its words and end the model's search early.
Encoder Encoder::Interleave(const std::vector<Encoder>& parts) {
    Encoder merged;
    // moved[p][i] is the new index of record i of part p. Parts of three and one records merge as
    // A0, B0, A1, A2, so A's list is 0, 2, 3.
    std::vector<std::vector<std::size_t>> moved(parts.size());
    std::vector<std::size_t> next(parts.size(), 0);
    for (bool any = true; any;) {
        any = false;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            if (next[p] < parts[p].records_.size()) {
                moved[p].push_back(merged.records_.size());
                merged.records_.push_back(parts[p].records_[next[p]++]);
                any = true;
            }
        }
    }
    // The events in the order of their marks in the merged stream.
    for (std::size_t p = 0; p < parts.size(); ++p) {
        for (OSEvent event : parts[p].events_) {
            event.markRecord = moved[p][event.markRecord];
            for (std::size_t& i : event.wordRecords) {
                i = moved[p][i];
            }
            merged.events_.push_back(event);
        }
    }
    std::sort(merged.events_.begin(), merged.events_.end(),
              [](const OSEvent& a, const OSEvent& b) { return a.markRecord < b.markRecord; });
    // Registers set in the other parts are not carried over. Without parts, the constructor's
    // values remain.
    if (!parts.empty()) {
        merged.registers = parts.front().registers;
    }
    return merged;
}

std::string Encoder::Stream() const {
    std::string stream;
    for (const Record& record : records_) {
        stream += record.bytes;
    }
    return stream;
}

std::vector<std::uint32_t> Encoder::EventWords(unsigned thread) const {
    std::vector<std::uint32_t> words;
    for (const Record& record : records_) {
        if (record.taken && record.thread == thread) {
            words.push_back(record.dataLow);
        }
    }
    return words;
}

std::string Encoder::HeaderText() const {
    std::string text;
    for (unsigned line = 0; line < 16; ++line) {
        char value[16];
        const std::uint32_t word = line == 0 ? header_version : registers[header_words[line]];
        std::snprintf(value, sizeof value, "%08x\n", static_cast<unsigned>(word));
        text += header_labels[line];
        text += value;
    }
    return text;
}

bool Encoder::Write(const std::string& path) const {
    // Binary mode keeps a 0x0A byte from being expanded on platforms that translate line ends.
    std::ofstream raw(path, std::ios::binary | std::ios::trunc);
    const std::string stream = Stream();
    raw.write(stream.data(), static_cast<std::streamsize>(stream.size()));
    std::ofstream header(path + ".hdr", std::ios::trunc);
    header << HeaderText();
    // Closing flushes, so a write that fails only at that point still shows in good(). A failed
    // open shows there too.
    raw.close();
    header.close();
    return raw.good() && header.good();
}

// Thread 0's start is the first record, so its 0x11 (17) becomes the model's first time: the
// switch at 40 gets time 23 and thread 3's at 100 gets 83.
Encoder InterleavedThreads() {
    std::vector<Encoder> parts(4);
    parts[0].OSStart(0, 1, {0x11});
    // The 25 characters and zero byte fill seven words, eight with the handle.
    parts[0].CreateThread(0, 3, "a thread with a long name");
    parts[0].ContextSwitch(0, 40, 3);
    parts[1].OSStart(1, 2, {});
    parts[1].Fork(1, 1, 2);
    // Parent 1 has no range, so child 2 is still unnamed and this exec names its entry in place,
    // opening no context.
    parts[1].Exec(1, 2, "/bin/true");
    parts[2].Control(2, 0xC5, 1);
    // The model takes the six word records, leaving four packets on this thread: control, mark,
    // start at level 1 and end at level 0.
    parts[2].Event(2, 8, 0, {1, 2, 3, 4, 5, 6});
    parts[2].IrqStart(2, 0x180);
    parts[2].IrqEnd(2, 0x190);
    parts[3].Event(3, 7, 0, {9, 8, 7});
    parts[3].ContextSwitch(3, 100, 4);
    parts[3].Counters({1, 2, 3, 4, 5, 6, 7, 8});
    parts[3].Call(3, 0x1000, false);
    return Encoder::Interleave(parts);
}

Encoder RecordKindRounds(unsigned rounds) {
    Encoder e;
    for (unsigned i = 0; i < rounds; ++i) {
        e.Counters({static_cast<std::uint16_t>(i), 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0xFFF});
        e.Call(i & 3, 0x80001000 + i, (i & 1) != 0);
        e.Control(i & 3, 0xC3, 0xDEADBEEF - i);
        e.RecordMove(2, 5, 17, i);
        e.Tags(0x12, {0, 0xABC, 0, 0, 0x1234, 0, 0, 0});
        e.All(3, 0x4444, (i & 2) != 0, 3);
        // Below round 4096 the value's count bits are clear, so the model claims no records for
        // this mark.
        e.Mark(1, i, 0x5000);
        // This is unit 1 register 5, one off the register Return uses, and its type stays a
        // release.
        e.Data(kReleaseKind, 0, 0x25, true, 0x10, true, 0x20, 0x30, 0x40);
    }
    return e;
}

} // namespace korva_trace_stand_in
