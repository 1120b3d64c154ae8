/*
 * Walks a raw trace once, in file order, and turns its records into packets, context events,
 * thread ranges and extra words for each trace thread, plus counter samples shared by all threads.
 * Process either takes over cache files that match the raw file's time stamp or runs Build and
 * writes them anew. Build sends each record not already taken to ProcessRecord, or to
 * ProcessOSEvent for a marker; the latter reads ahead for the event's words, updates the thread
 * ranges and then hands the marker on as a packet. The read-ahead queue, the positions already
 * taken, the running counters and the per-thread states last for one walk, so Build clears them
 * first. After that, CountersAt and TotalMetric answer queries on the finished samples for the
 * chosen metric.
 */
#include "debug/trace/korva_event_history.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <string>

namespace {

using RealTimeTraceEventHelpers::EventPacket;
using RealTimeTraceEventHelpers::ThreadRange;
using RealTimeTraceEventHelpers::UlvixContextEvent;

// Stands for a thread range that has not been ended or deleted, and in the extra words for a
// thread entry that was not found.
constexpr std::uint32_t kNoHistoryValue = RealTimeTraceEventHelpers::kOpenRange;
// The control code of a control record that carries an OS event's word.
constexpr unsigned kEventWordControlCode = 0xC3;
// TTCTRL bits 9 and 10: an interrupt's end after a background packet is not traced.
constexpr std::uint32_t kIrqEndRefused = 0x600;

// Words 1 on as characters, four a word, the first in the lowest byte, up to a zero byte.
std::string EventWordsName(const std::vector<std::uint32_t>& words) {
    // Word 0 is skipped because the events that carry a name hold the thread's handle there. A
    // second word of 0x00006873 gives 's' (0x73), then 'h' (0x68), and the zero byte ends the name
    // as "sh". Fewer than two words give an empty name.
    std::string name;
    for (std::size_t w = 1; w < words.size(); ++w) {
        for (unsigned b = 0; b < 4; ++b) {
            const char c = static_cast<char>((words[w] >> (8 * b)) & 0xFFu);
            if (c == '\0') {
                return name;
            }
            name.push_back(c);
        }
    }
    return name;
}

void MakeCacheDirectories(const std::string& path) {
    // Creates each parent before its child: "a/b/c" makes "a", "a/b" and "a/b/c". The search
    // starts at 1 so that the leading slash of an absolute path does not yield an empty name. A
    // part that exists already is no error, which lets a second run use the same directory.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (::mkdir(part.c_str(), 0770) != 0 && errno != EEXIST) {
            throw std::runtime_error("cannot create the cache directory '" + path + "'");
        }
        if (at == std::string::npos) {
            return;
        }
    }
}

// The tag flag of a packet made in interrupt mode.
constexpr std::uint8_t kInterruptMode = 0x08;

// Only a tagged or a trace-all packet has tag flags: the others need no event type.
std::uint8_t TagFlagsOf(const EventPacket& packet) {
    const KorvaTraceHeader header = packet.Header();
    return header.HasTag() || header.Kind() == KorvaTraceHeader::kAll ? packet.TagFlags() : 0;
}

// Turns a refused append into an exception that names the list, so a full or unwritable file stops
// the build instead of leaving a gap in the history.
template <typename List, typename T>
void AppendToList(List& list, const T& element, const char* what) {
    if (!list.Push(element)) {
        throw std::runtime_error(std::string("cannot append to the ") + what + " file");
    }
}

} // namespace

std::string KorvaEventHistory::CacheDirectoryFor(const std::string& rawPath) {
    // "/t/run.raw" gives "/t/run", while "/t/run" gives "/t/run.dir", since without the suffix the
    // directory would have the raw file's own name. The dot is looked for in the last path part
    // alone, so dots in directory names do not count, and "a.b.raw" loses just ".raw".
    const std::size_t slash = rawPath.find_last_of("/\\");
    const std::string directory =
        slash == std::string::npos ? std::string() : rawPath.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? rawPath : rawPath.substr(slash + 1);
    const std::size_t dot = leaf.rfind('.');
    const std::string base = dot == std::string::npos ? leaf + ".dir" : leaf.substr(0, dot);
    return directory.empty() ? base : directory + "/" + base;
}

std::int64_t KorvaEventHistory::RawTimeStamp(const std::string& rawPath) {
    // The change time counts beside the modification time, so a file put in place with an old
    // modification time still gets a new stamp. If the file cannot be queried, the current time is
    // the answer.
    struct stat st {};
    if (::stat(rawPath.c_str(), &st) != 0) {
        return static_cast<std::int64_t>(std::time(nullptr));
    }
    return static_cast<std::int64_t>(std::max(st.st_mtime, st.st_ctime));
}

bool KorvaEventHistory::Process(CRealTraceDataCache& raw, const std::string& rawPath,
                                int firstPercent, int lastPercent, const ProgressStep& step) {
    // The stamp is read before the build, so a raw file that changes during the walk ends up with
    // a later stamp than the one saved. Returns true when the earlier history was taken over and
    // false after a build; failures to build or write throw.
    const std::int64_t timeStamp = RawTimeStamp(rawPath);
    const std::string directory = CacheDirectoryFor(rawPath);
    MakeCacheDirectories(directory);
    SetCache(directory, timeStamp);
    RealTimeTraceEventHelpers::ProcessingSettings settings;
    settings.first = firstSetting;
    settings.second = secondSetting;
    if (Reuse(timeStamp, firstSetting)) {
        // The OS kinds come from the threads, so they can be gathered only once Reuse has filled
        // the history. A failed save of the settings does not undo the reuse, unlike after a
        // build, where it throws.
        for (const auto& thread : Threads()) {
            settings.osKinds.emplace_back(thread.first, thread.second->OSKind());
        }
        SaveProcessingSettings(settings);
        return true;
    }
    // The earlier build's files go first: the new ones are created exclusively. One that
    // cannot go shows as the failing append of its list.
    RemoveCacheFiles();
    SetCache(directory, timeStamp);
    Build(raw, firstPercent, lastPercent, step);
    // The index carries the stamp and is written last: the short-circuit skips it when the lists
    // or the counters could not be flushed, so a failed flush leaves no new index behind. With a
    // stamp of zero none of these files is written here.
    if (timeStamp != 0) {
        if (!Flush() || !Counters().Flush() || !SaveIndex(timeStamp)) {
            throw std::runtime_error("cannot write the event history's cache files");
        }
        for (const auto& thread : Threads()) {
            settings.osKinds.emplace_back(thread.first, thread.second->OSKind());
        }
        if (!SaveProcessingSettings(settings)) {
            throw std::runtime_error("cannot write the processing settings");
        }
    }
    return false;
}

void KorvaEventHistory::Build(CRealTraceDataCache& raw, int firstPercent, int lastPercent,
                              const ProgressStep& step) {
    consumed_.clear();
    for (ThreadState& state : states_) {
        state = ThreadState();
    }
    // These pointers are WalkThread's shortcut to the thread data and must not outlive the build
    // that filled them.
    for (ThreadData*& thread : walkThreads_) {
        thread = nullptr;
    }
    firstTimeSet_ = false;
    firstTime_ = 0;
    // Every packet refers to a sample at or after the zero sample.
    metricIndex_.clear();
    accumulators_.fill(0);
    // The zero sample must exist before the first packet: WalkSampleIndex answers the sample count
    // less one, which would wrap round on an empty store.
    Counters().AddSample(accumulators_);
    countersMoved_ = false;
    // Equal percentages switch progress off, which also keeps the division below from a zero
    // divisor. For 1000 bytes and percentages 10 to 60 the stride is 20: step(10) comes at the
    // first position above 0, step(11) at the first above 20. One record causes at most one step,
    // so a long record is caught up on by those after it.
    const bool stepping = firstPercent != lastPercent && step;
    const std::int64_t size = raw.FileSize();
    const std::int64_t stride = stepping ? size / (lastPercent - firstPercent) : 0;
    std::int64_t threshold = 0;
    int percent = firstPercent;

    const TraceEntryCursor begin = raw.Begin();
    if (begin == raw.End()) {
        throw std::runtime_error("No samples where found to be processed");
    }
    ahead_.clear();
    aheadFirst_ = 0;
    KorvaRecordWords record;
    for (std::int64_t next = begin.Position(); next != CRealTraceDataCache::kNoPosition;) {
        const std::int64_t position = next;
        ReadNext(raw, next, record);
        // The walk meets the positions in order: a taken record is the set's first.
        if (!consumed_.empty() && *consumed_.begin() == position) {
            // This record's word already went to an earlier marker in CollectDataRecords, so it
            // must not become a packet as well. Erasing it keeps the front of the set at the next
            // position to skip.
            consumed_.erase(consumed_.begin());
        } else if (!record.IsTagRecord() && record.Kind() == KorvaTraceHeader::kMarker) {
            ProcessOSEvent(raw, next, record);
        } else {
            ProcessRecord(record, record.dataHigh, false);
        }
        if (stepping && position > threshold) {
            step(percent);
            ++percent;
            threshold += stride;
        }
    }
    // Deletion sets deletedAt and leaves the end open, so the end is settled here, once no later
    // context can extend the range. Where deletedAt is itself the open mark, the range stays open.
    for (const auto& thread : Threads()) {
        for (const ThreadRange& range : thread.second->Ranges()) {
            if (range.endPacket == kNoHistoryValue) {
                range.endPacket = range.deletedAt;
            }
        }
    }
    consumed_.clear();
    ahead_.clear();
    aheadFirst_ = 0;
}

void KorvaEventHistory::ReadNext(CRealTraceDataCache& raw, std::int64_t& position,
                                 KorvaRecordWords& words) {
    // Records that CollectDataRecords has read ahead are served from its queue, so they are not
    // read from the raw file twice. The position moves on to the following record in both cases. A
    // front entry for another position means the queue no longer fits the walk, and it is dropped.
    if (aheadFirst_ < ahead_.size() && ahead_[aheadFirst_].position == position) {
        const AheadRecord& ahead = ahead_[aheadFirst_];
        words = ahead.words;
        position = ahead.next;
        if (++aheadFirst_ == ahead_.size()) {
            ahead_.clear();
            aheadFirst_ = 0;
        }
        return;
    }
    ahead_.clear();
    aheadFirst_ = 0;
    raw.ReadWords(position, words);
}

KorvaEventHistory::ThreadData& KorvaEventHistory::WalkThread(unsigned traceThread) {
    // Looks the thread up on its first record and keeps the pointer for the rest of the walk, so
    // the thread data must stay where it is until the build ends.
    ThreadData*& thread = walkThreads_[traceThread];
    if (thread == nullptr) {
        thread = ThreadDataFor(traceThread);
    }
    return *thread;
}

void KorvaEventHistory::ProcessRecord(const KorvaRecordWords& record, std::uint32_t dataHigh,
                                      bool markRecord) {
    if (record.IsTagRecord()) {
        // A tag record moves the counters and makes no packet. AccumulateTag has to stand on the
        // left of the ||: behind an already set countersMoved_ it would be skipped and its counts
        // lost.
        countersMoved_ = AccumulateTag(record, accumulators_) || countersMoved_;
        return;
    }
    EventPacket packet;
    packet.header = record.word;
    packet.sample = WalkSampleIndex();
    if (record.HasPCWord()) {
        packet.pc = record.pc;
    }
    if (record.HasTagWord()) {
        packet.tag = static_cast<std::uint8_t>(record.tag & 0xFFu);
    }
    if (record.HasDataLow()) {
        packet.flags |= EventPacket::kDataLowValid;
        packet.dataLow = record.dataLow;
    }
    // For an OS event the caller's value replaces the record's own: it may be the place of the
    // event's words in the extra data list. Whether the value is marked valid still depends on the
    // record.
    packet.dataHigh = markRecord ? dataHigh : record.dataHigh;
    if (record.HasDataHigh()) {
        packet.flags |= EventPacket::kDataHighValid;
    }
    ThreadData& thread = WalkThread(record.Header().Thread());
    // The first context takes the packets that come before any OS event, so the pending element
    // used below exists.
    if (thread.ContextEvents().Size() == 0) {
        UlvixContextEvent first;
        first.Start(0, 0);
        AppendToList(thread.ContextEvents(), first, "context event");
    }
    std::uint8_t tagFlags = 0;
    // Must run before the append, since it compares this packet with the thread's last one. A
    // refused packet leaves here without a number and without being counted in the context.
    if (!UpdateLevel(packet, thread, tagFlags)) {
        return;
    }
    // ProcessOSEvent appends a new context before it passes its marker here, so the marker counts
    // in the context it opens.
    thread.ContextEvents().PendingElement()->endPacket += 1;
    if (!thread.AppendPacket(packet, tagFlags)) {
        throw std::runtime_error("cannot append to the event packet file");
    }
    ThreadState& state = states_[thread.TraceThread()];
    const auto contexts = static_cast<std::uint64_t>(thread.ContextEvents().Size());
    // The number of contexts handled so far is remembered per thread, so a context is completed
    // with the first packet kept after it was added, and not again for later packets.
    if (contexts > state.completed) {
        state.completed = contexts;
        CompleteContext(thread);
    }
}

bool KorvaEventHistory::UpdateLevel(EventPacket& packet, ThreadData& thread,
                                    std::uint8_t& tagFlags) {
    // The last packet's contents matter only when hasPackets is true; a thread's first packet
    // starts from level 0.
    const bool hasPackets = thread.Packets().Size() != 0;
    const EventPacket& last = thread.Packets().Last();
    int level = hasPackets ? last.Level() : 0;
    const std::uint8_t flags = TagFlagsOf(packet);
    tagFlags = flags;
    bool mark = false;
    switch (EventPacket::TagTypeOf(flags)) {
    case kIRQEndTag:
        if (hasPackets && (TagFlagsOf(last) & kInterruptMode) == 0 &&
            (registers.ThreadControl(thread.TraceThread()) & kIrqEndRefused) != 0) {
            return false;
        }
        // An end whose start lies before the trace takes the level from 0 to -1. The lowest level
        // is recorded so that such negative levels are known for the thread.
        --level;
        thread.SetLowestLevel(std::min(thread.LowestLevel(), level));
        break;
    case kIRQStartTag:
        if (hasPackets && (TagFlagsOf(last) & kInterruptMode) != 0) {
            // A start that follows a packet already in interrupt mode keeps the level and is
            // flagged instead; raising it too would count the same interrupt depth twice.
            mark = true;
        } else {
            ++level;
        }
        break;
    default:
        // The lowest level in interrupt mode is the thread data's to work out from the packets.
        break;
    }
    // The next count would be the open-range mark: a history that long cannot be kept.
    if (PacketCount() >= packetLimit_ - 1) {
        throw std::runtime_error("the trace holds too many packets for one event history");
    }
    // Numbers run across all threads, so within one thread they ascend but may have gaps.
    // PacketSampleAt's binary search depends on that order. Refused packets have returned by now
    // and use up no number.
    packet.index = PacketCount();
    SetPacketCount(PacketCount() + 1);
    if (mark) {
        packet.flags |= EventPacket::kNestedStart;
    }
    packet.SetLevel(level);
    return true;
}

void KorvaEventHistory::CompleteContext(ThreadData& thread) {
    UlvixContextEvent& context = *thread.ContextEvents().PendingElement();
    // The first context with words, on whichever thread, sets the time origin for all threads, so
    // their times can be compared.
    if (!firstTimeSet_ && context.WordCount() != 0) {
        firstTime_ = context.Word(0);
        firstTimeSet_ = true;
    }
    const std::uint32_t word = context.eventWord;
    if (!IsContextSwitchWord(word) && !IsExecWord(word)) {
        return;
    }
    ThreadState& state = states_[thread.TraceThread()];
    // A thread's first time word counts from the origin, and later ones are added as differences.
    // With an origin of 100, a first word of 130 gives time 30, and a next word of 20 gives 50.
    const std::uint32_t t = context.Word(0);
    if (state.timeStarted) {
        state.time += t;
    } else {
        state.time = std::uint64_t{t} - firstTime_;
        state.timeStarted = true;
    }
    // The context keeps the low 32 bits of the time, while the running sum and the maximum stay 64
    // bits wide.
    context.time = static_cast<std::uint32_t>(state.time);
    SetMaximumTime(std::max(MaximumTime(), state.time));
    const std::uint32_t handle = context.Word(1);
    bool created = false;
    if (handle != 0 || thread.OSKind() != kUlvixStart) {
        const ThreadRange& range =
            thread.FindOrCreateThread(handle, context.firstPacket, std::string(), created);
        // A thread can still be switched to after its delete event. Its end then moves to the
        // current packet count, and Build's last loop no longer replaces it with the point of
        // deletion.
        if (range.deletedAt != kNoHistoryValue) {
            range.endPacket = thread.PacketCount();
        }
        context.threadEntry = range.entryIndex;
    } else {
        // Looked up at packet 0 instead of the context's first packet, so all contexts of this
        // kind ask for the same range.
        context.threadEntry = thread.FindOrCreateThread(0, 0, std::string(), created).entryIndex;
    }
}

void KorvaEventHistory::SetOSKind(ThreadData& thread, unsigned kind) {
    thread.SetOSKind(kind);
    // Linux events may refer to handle 0 without a creation event, so an unnamed entry is made for
    // it from packet 0. The check keeps repeated Linux events from asking for it again.
    if (kind == kLinuxStart && thread.FindThreadRange(0, 0) == nullptr) {
        bool created = false;
        thread.FindOrCreateThread(0, 0, std::string(), created);
    }
}

const std::vector<std::uint32_t>& KorvaEventHistory::CollectDataRecords(CRealTraceDataCache& raw,
                                                                        std::int64_t position,
                                                                        unsigned thread,
                                                                        unsigned n) {
    // The result refers to a member that the next call overwrites. It holds fewer than n words
    // when the trace ends or the thread's next marker comes first, so callers compare the size
    // with n. With n of 0 nothing is read.
    std::vector<std::uint32_t>& words = eventWords_;
    words.clear();
    // The records read ahead already follow the mark: the walk stands at it.
    std::size_t ahead = aheadFirst_;
    KorvaRecordWords record;
    for (std::int64_t next = position;
         next != CRealTraceDataCache::kNoPosition && words.size() < n;) {
        const std::int64_t at = next;
        // Goes through the queued records first and reads the raw file once they run out. New
        // records are queued together with the position after them, so ReadNext can later go on
        // without reading them again.
        if (ahead < ahead_.size() && ahead_[ahead].position == at) {
            record = ahead_[ahead].words;
            next = ahead_[ahead].next;
        } else {
            ahead_.resize(ahead);
            raw.ReadWords(next, record);
            ahead_.push_back(AheadRecord{at, next, record});
        }
        ++ahead;
        // Tag records and other threads' records can lie between a marker and its words. They are
        // passed over but stay in the queue, and the main walk handles them in their turn.
        if (record.IsTagRecord() || record.Header().Thread() != thread) {
            continue;
        }
        const unsigned kind = record.Kind();
        if (kind == KorvaTraceHeader::kMarker) {
            // Words after this thread's next marker belong to that event, not to this one.
            break;
        }
        if (kind == KorvaTraceHeader::kRecord ||
            (record.HasControlCode() && record.Header().ControlCode() == kEventWordControlCode)) {
            words.push_back(record.dataLow);
            // The set is kept sorted because Build tests its front alone. Markers of two threads
            // can have interleaved words: after one took positions 40 and 60, the other's word at
            // 50 must go between them. Words of an event that stays incomplete are taken as well.
            const auto place = std::lower_bound(consumed_.begin(), consumed_.end(), at);
            if (place == consumed_.end() || *place != at) {
                consumed_.insert(place, at);
            }
        }
    }
    return words;
}

void KorvaEventHistory::ProcessOSEvent(CRealTraceDataCache& raw, std::int64_t after,
                                       const KorvaRecordWords& mark) {
    const std::uint32_t w = mark.dataLow;
    const unsigned n = OSEventWordCountOf(w);
    ThreadData& thread = WalkThread(mark.Header().Thread());
    const std::vector<std::uint32_t>& words =
        CollectDataRecords(raw, after, thread.TraceThread(), n);
    const bool found = words.size() == n;
    const auto word = [&words](std::size_t k) { return k < words.size() ? words[k] : 0u; };
    // Counted before the marker becomes a packet, so it is the marker's own place on its thread:
    // ranges and contexts begun here include the marker.
    const std::uint32_t packets = thread.PacketCount();
    std::vector<std::uint32_t> attach;
    bool created = false;
    const std::vector<std::uint32_t> noWords;
    const auto startContext = [&](const std::vector<std::uint32_t>& held) {
        UlvixContextEvent context;
        context.Start(packets, w);
        context.sample = WalkSampleIndex();
        for (std::uint32_t v : held) {
            context.PushWord(v);
        }
        AppendToList(thread.ContextEvents(), context, "context event");
    };
    if (IsContextSwitchWord(w) || (IsOSStartWord(w))) {
        // A switch or a start opens a context even if its words are incomplete; the context then
        // holds no words.
        startContext(n != 0 && found ? words : noWords);
        if (IsOSStartWord(w)) {
            SetOSKind(thread, OSEventSubCodeOf(w));
        }
    } else if (IsCreateThreadWord(w) && found) {
        attach = {
            thread.FindOrCreateThread(word(0), packets, EventWordsName(words), created).entryIndex};
    } else if (IsForkWord(w) && found) {
        // The child is created before the parent is looked up, so the parent's pointer is not held
        // across a call that may add a range.
        SetOSKind(thread, kLinuxStart);
        const std::uint32_t child =
            thread.FindOrCreateThread(word(1), packets, std::string(), created).entryIndex;
        const ThreadRange* parent = thread.FindThreadRange(word(0), packets);
        if (created && parent != nullptr) {
            const RealTimeTraceEventHelpers::ThreadEntry from =
                thread.Entries()[parent->entryIndex];
            // Kind 3 is the name given by an exec, kind 2 one passed on by a fork. A new child
            // takes over either as kind 2, so its own first exec renames it instead of opening
            // another range.
            if (from.kind == 2 || from.kind == 3) {
                thread.SetThreadName(child, from.name, 2);
            }
        }
        attach = {word(0), word(1)};
    } else if (IsExecWord(w) && found) {
        SetOSKind(thread, kLinuxStart);
        const std::uint32_t handle = word(0);
        const std::string name = EventWordsName(words);
        const ThreadRange* range = thread.FindThreadRange(handle, packets);
        std::uint32_t index = kNoHistoryValue;
        if (range != nullptr) {
            const RealTimeTraceEventHelpers::ThreadEntry& entry =
                thread.Entries()[range->entryIndex];
            // A handle that already had an exec gets a new range; any other is just renamed. A
            // child forked as "sh" becomes "ls" at its first exec, and a second exec splits its
            // range. The new context's words are laid out for CompleteContext, which reads the
            // time from word 0 and the handle from word 1. Word 11 needs at least twelve words, so
            // shorter events use zeros for the time.
            if (!entry.name.empty() && entry.kind == 3) {
                // A new process image: a context of its own and a new range of the handle.
                startContext(
                    words.size() <= 11
                        ? std::vector<std::uint32_t>{0, handle, 0, handle, 0}
                        : std::vector<std::uint32_t>{word(9), handle, word(10), handle, word(11)});
                // The old range is ended before the handle is looked up at the same packet, so
                // that the lookup can start a new range there.
                range->endPacket = packets;
                index = thread.FindOrCreateThread(handle, packets, name, created).entryIndex;
                if (created) {
                    thread.SetThreadName(index, name, 3);
                }
            } else {
                index = range->entryIndex;
                thread.SetThreadName(index, name, 3);
            }
        }
        // Without a known range for the handle, the open mark is stored in place of an entry
        // index.
        attach = {index};
    } else if (IsDeleteThreadWord(w) && found) {
        const std::uint32_t handle = word(0);
        const ThreadRange* range = handle != 0 ? thread.FindThreadRange(handle, packets) : nullptr;
        if (range != nullptr) {
            // The end is left open on purpose of later switches to this thread: CompleteContext
            // may extend it, and otherwise Build sets it to deletedAt.
            range->deletedAt = packets;
            range->sampleAtDeletion = WalkSampleIndex();
            attach = {range->entryIndex};
        } else {
            attach = {kNoHistoryValue};
        }
    } else if (IsOSEventWord(w) && found &&
               (OSEventCodeOf(w) == kSemaphoreCode ||
                (OSEventCodeOf(w) >= kIRQCode && OSEventCodeOf(w) <= kMemoryFaultCode))) {
        if (IsSyscallWord(w) || IsSignalWord(w)) {
            SetOSKind(thread, kLinuxStart);
        }
        attach = words;
    }
    std::uint32_t dataHigh = mark.dataHigh;
    if (!attach.empty()) {
        // The marker's packet refers to its words by the place of the first one. With 7 words
        // stored, a fork adds its two handles at 7 and 8, and the packet carries 7. An event with
        // nothing to attach keeps the marker's own value.
        dataHigh = static_cast<std::uint32_t>(thread.ExtraWords().Size());
        for (std::uint32_t v : attach) {
            AppendToList(thread.ExtraWords(), v, "extra data");
        }
    }
    // Comes last, since the packet needs the place of the extra words and must fall in the context
    // opened above.
    ProcessRecord(mark, dataHigh, true);
}

void KorvaEventHistory::Reset() {
    EventHistory::Reset();
    // The index is built from the samples, so it would point into a store that has been reset.
    metricIndex_.clear();
}

void KorvaEventHistory::SetMetric(std::uint32_t metric) {
    // The index holds values of one metric and cannot serve another; setting the same metric again
    // keeps it.
    if (metric != metric_) {
        metricIndex_.clear();
    }
    metric_ = metric;
}

std::uint32_t KorvaEventHistory::WalkSampleIndex() {
    // The newest sample holds the accumulators until a tag record moves one of them.
    if (countersMoved_) {
        Counters().AddSample(accumulators_);
        countersMoved_ = false;
    }
    return Counters().SampleCount() - 1;
}

bool KorvaEventHistory::AccumulateTag(const KorvaRecordWords& record,
                                      KorvaPerformanceCounters::Counters& accumulators) const {
    // GTEXEC bits 25-24 equal to 2: the timer's six low bits ride in the control word.
    const bool wideTimer = ((registers.words[KorvaTraceRegisterSnapshot::GTEXEC] >> 24) & 3u) == 2;
    bool moved = false;
    for (unsigned i = 0; i < KorvaPerformanceCounters::kCounters; ++i) {
        std::uint64_t e = record.tagValues[i];
        if (i == 0 && wideTimer) {
            // The tag value is the upper part: a value of 3 with low bits of 5 gives 3 * 64 + 5 =
            // 197.
            e = e * 64 + ((record.word >> 8) & 0x3Fu);
        }
        accumulators[i] += e;
        // A record whose values are all zero does not count as a move, which spares a sample equal
        // to the last one.
        moved = moved || e != 0;
    }
    return moved;
}

std::uint32_t
KorvaEventHistory::CurrentSampleIndex(const KorvaPerformanceCounters::Counters& accumulators) {
    CKorvaPerformanceCounterCache& counters = Counters();
    // Compares the contents instead of relying on countersMoved_, so it works for any accumulators
    // passed in and also on an empty store, where it adds the first sample.
    if (counters.SampleCount() == 0 || counters.LastSample() != accumulators) {
        counters.AddSample(accumulators);
    }
    return counters.SampleCount() - 1;
}

std::uint64_t KorvaEventHistory::TotalMetric() {
    if (metric_ == kPacketIndexMetric) {
        return PacketCount();
    }
    CKorvaPerformanceCounterCache& counters = Counters();
    if (counters.SampleCount() == 0 || metric_ >= KorvaPerformanceCounters::kCounters) {
        return 0;
    }
    // Samples hold running totals, so the last one is the total for the whole trace.
    return counters.LastSample()[metric_];
}

KorvaPerformanceCounters::Counters KorvaEventHistory::CountersAt(std::uint64_t value) {
    CKorvaPerformanceCounterCache& counters = Counters();
    const std::uint32_t n = counters.SampleCount();
    // A store without samples answers the zero sample: there is no last sample to index.
    if (n == 0) {
        return KorvaPerformanceCounters::Counters{};
    }
    if (metric_ == kPacketIndexMetric) {
        return counters.Sample(PacketSampleAt(value));
    }
    // The search below needs values that do not fall from one sample to the next, which holds
    // because the counters are sums. With values 0, 10, 20, 30, asking for 20 gives sample 2, 25
    // also gives sample 2, and 99 gives the last sample.
    const auto metricOf = [&](std::uint32_t k) { return counters.Counter(k, metric_); };
    if (metricIndex_.empty()) {
        metricIndex_.emplace_back(0, 0);
        unsigned shift = 0;
        // A larger shift means a smaller step and more entries. 1000 samples give a shift of 2 and
        // a step of 250, so the entries are samples 0, 250, 500, 750 and 999. Up to 256 samples
        // just the two ends are kept, and the cap of 10 holds the index to roughly a thousand
        // entries.
        while (shift < 10 && (n >> shift) > 256) {
            shift += 2;
        }
        const std::uint32_t step = n >> shift;
        // The counter is 64 bits wide so that adding the step cannot wrap round when the sample
        // count is near the 32-bit limit.
        for (std::uint64_t m = step; step != 0 && m < n; m += step) {
            metricIndex_.emplace_back(metricOf(static_cast<std::uint32_t>(m)),
                                      static_cast<std::uint32_t>(m));
        }
        metricIndex_.emplace_back(TotalMetric(), n - 1);
    }
    const auto above = std::find_if(metricIndex_.begin(), metricIndex_.end(),
                                    [value](const auto& entry) { return entry.first >= value; });
    std::uint32_t k = n - 1;
    if (above != metricIndex_.end()) {
        // The sample sought lies between the entry before and the first entry that reaches the
        // value, so the binary search reads the store for that stretch only.
        k = above == metricIndex_.begin() ? above->second : std::prev(above)->second;
        std::uint32_t high = above->second;
        while (k < high) {
            const std::uint32_t middle = k + (high - k) / 2;
            if (metricOf(middle) < value) {
                k = middle + 1;
            } else {
                high = middle;
            }
        }
        // The search stops at the first sample that reaches the value. If it overshoots, the one
        // before is the last state not beyond the value; an exact match stays.
        if (k != 0 && metricOf(k) > value) {
            --k;
        }
    }
    return counters.Sample(k);
}

std::uint32_t KorvaEventHistory::PacketSampleAt(std::uint64_t value) {
    // The packet numbered value, found on its thread by binary search: a thread's packets come
    // in ascending packet number. A later thread's answer overrides an earlier one's.
    std::uint32_t sample = 0;
    for (const auto& thread : Threads()) {
        ThreadData& data = *thread.second;
        std::uint32_t low = 0;
        std::uint32_t high = data.PacketCount();
        while (low < high) {
            const std::uint32_t middle = low + (high - low) / 2;
            if (data.Packets().At(middle).index < value) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        // The search gives the first packet not below value, which may be a different one: a
        // thread with packets 0, 3 and 4 asked for 2 lands on 3, and the equality test rejects it.
        // A number that no thread holds answers sample 0.
        if (low < data.PacketCount()) {
            const EventPacket& packet = data.Packets().At(low);
            if (packet.index == value) {
                sample = packet.sample;
            }
        }
    }
    return sample;
}
