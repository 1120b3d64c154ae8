#include "debug/profilers/trace_profile/korva_raw_trace_profiler.h"

#include "debug/comms/description_head.h"
#include "debug/facade/real_time_trace_events.h"
#include "debug/interfaces/download_progress.h"
#include "debug/profilers/trace_profile/profiler_trace_engine.h"
#include "debug/profilers/trace_profile/profiler_trace_profile.h"
#include "debug/trace/korva_trace_words.h"
#include "debug/trace/real_time_trace_configuration.h"

#include <boost/format.hpp>

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using RealTimeTraceEventHelpers::EventPacket;
using RealTimeTraceEventHelpers::ThreadTraceData;
using RealTimeTraceEventHelpers::UlvixContextEvent;

constexpr std::uint32_t kCancelCheckRecords = 5000;
constexpr unsigned kMoveTag = 11;
constexpr unsigned kReleaseTag = 14;

// What a record's header alone says of it, worked out once per header: its trace kind (a
// marker's depends on its data) and which of its fields the walk takes.
struct HeaderClass {
    enum Bit : std::uint8_t {
        kKnown = 0x01,
        kMarker = 0x02,
        kHasCode = 0x04,
        // A call whose data low is its return address.
        kReturnAddressTag = 0x08,
        // A return whose data high is the address returned to.
        kReturnTargetTag = 0x10,
        // The OS event type of the header alone: a call or a return word.
        kCallWord = 0x20,
        kReturnWord = 0x40,
    };
    std::uint16_t kind = 0;
    std::uint8_t bits = 0;
};

HeaderClass ClassOf(const EventPacket& record) {
    HeaderClass known;
    known.bits = HeaderClass::kKnown;
    unsigned type = 0;
    if ((record.header & 0x8000u) != 0) {
        type = record.header >> 12;
    }
    const unsigned fieldA = (record.header >> 9) & 0x7u;
    const unsigned fieldB = (record.header >> 4) & 0x1Fu;
    bool flag = false;
    if (IsCallWord(record.header, flag)) {
        known.bits |= HeaderClass::kCallWord;
    } else if (IsReturnWord(record.header, flag)) {
        known.bits |= HeaderClass::kReturnWord;
    }
    if (IsMarkerWord(record.header)) {
        // A marker's OS event, when it names one, is its kind; else its record's.
        known.bits |= HeaderClass::kMarker;
        known.kind = static_cast<std::uint16_t>(record.RecordEventType());
    } else {
        known.kind = static_cast<std::uint16_t>(record.EventType());
    }
    if (record.HasField(kPCField)) {
        known.bits |= HeaderClass::kHasCode;
    }
    if (type == kMoveTag && fieldA == 2 && fieldB == 4) {
        known.bits |= HeaderClass::kReturnAddressTag;
    }
    if (type == kReleaseTag && fieldA == 1 && fieldB == 4) {
        known.bits |= HeaderClass::kReturnTargetTag;
    }
    return known;
}

// What ClassifyTraceEvent answers, inline in the walk's loop.
inline std::uint32_t RawTraceKindOf(unsigned traceKind, int previousLevel, int level) {
    if (previousLevel == 0 && level >= 1) {
        return CProfilerTraceEvent::kUnknownEntry;
    }
    if (previousLevel >= 1 && level == 0) {
        return CProfilerTraceEvent::kInterruptReturn;
    }
    switch (traceKind) {
    case kFunctionCallEvent:
        return CProfilerTraceEvent::kCall;
    case kFunctionReturnEvent:
        return CProfilerTraceEvent::kReturn;
    case kTraceAllEvent:
        return CProfilerTraceEvent::kSample;
    default:
        return CProfilerTraceEvent::kFinish;
    }
}

// The task a context-switch interval runs: the one its own switch record names; before the first
// switch (and for records that name none) the initial task.
std::uint32_t IntervalTask(const UlvixContextEvent& context, std::uint32_t intervals) {
    if (intervals == 1) {
        return CProfilerTraceEvent::kInitialTask;
    }
    if (IsContextSwitchWord(context.eventWord) || IsExecWord(context.eventWord)) {
        return context.threadEntry;
    }
    return CProfilerTraceEvent::kInitialTask;
}

class RawTraceWalk {
public:
    RawTraceWalk(CRealTimeTraceEvents& events, ThreadTraceData& thread,
                 CProfilerTraceProfile& profile, CProgress* progress)
        : events_(events), thread_(thread), profile_(profile), engine_(profile),
          progress_(progress) {}

    int Run();

private:
    void Walk();
    void WalkInterval(std::uint32_t first, std::uint32_t end, std::uint32_t task);
    // osEvent: a marker's OS event type (kOtherEvent for any other record). False, the event's
    // counters left as they were, for a record that makes no event.
    bool MakeTraceEvent(std::uint32_t task, const EventPacket& record, HeaderClass known,
                        unsigned traceKind, unsigned osEvent, int previousLevel, int level,
                        CProfilerTraceEvent& event);
    // The event's counters become those of the record's block (none for a block the store does
    // not hold); a slot that holds the block already keeps it.
    void AddCounters(const EventPacket& record, CProfilerTraceEvent& event) {
        // A block the counter store does not hold gives no counters.
        if (record.sample >= sampleCount_) {
            DropCounters(event);
        } else if (HeldSample(event) != record.sample) {
            TakeBlock(record.sample, event);
        }
    }
    // The slot's counters become the block's.
    void TakeBlock(std::uint32_t sample, CProfilerTraceEvent& event);
    void DropCounters(CProfilerTraceEvent& event);
    void ReplayAsFlowEvent(unsigned traceKind, CProfilerTraceEvent& event);
    void Finish();
    void LabelTasks();

    CRealTimeTraceEvents& events_;
    ThreadTraceData& thread_;
    CProfilerTraceProfile& profile_;
    CProfilerKorvaTraceEngine engine_;
    CProgress* progress_;
    // What the record's header says of it, known by header once seen.
    HeaderClass ClassAt(const EventPacket& record);
    // The record at the index, read ahead in chunks.
    const EventPacket& RecordAt(std::uint32_t index);
    // The counter block of the sample, read ahead in chunks.
    const CKorvaPerformanceCounterCache::Counters& SampleAt(std::uint32_t sample);
    std::uint32_t& HeldSample(const CProfilerTraceEvent& event) {
        return heldSamples_[&event == &eventSlots_[0] ? 0 : 1];
    }

    // The event of the record at hand and the last one with counters: two events that trade
    // places rather than copies. Each keeps the counter block it was given last, as the sample
    // of heldSamples_ (kNoSample when it has no counters).
    static constexpr std::uint32_t kNoSample = ~std::uint32_t{0};
    CProfilerTraceEvent eventSlots_[2];
    std::uint32_t heldSamples_[2] = {kNoSample, kNoSample};
    CProfilerTraceEvent* event_ = &eventSlots_[0];
    CProfilerTraceEvent* lastCounted_ = &eventSlots_[1];
    std::vector<EventPacket> chunk_;
    std::vector<HeaderClass> headerClasses_ = std::vector<HeaderClass>(0x10000);
    // The counter blocks from sampleFirst_ on, read ahead.
    std::vector<CKorvaPerformanceCounterCache::Counters> samples_;
    std::uint32_t sampleFirst_ = 0;
    std::uint32_t sampleSize_ = 0;
    // The blocks the counter store holds, which the walk does not change.
    std::uint32_t sampleCount_ = 0;
    std::uint32_t chunkFirst_ = 0;
    std::uint32_t chunkSize_ = 0;
    std::uint32_t step_ = 0;
    std::uint64_t nextMark_ = 0;
    std::int32_t position_ = 0;
    int previousLevel_ = 0;
    int lowest_ = 0;
    int shift_ = 0;
};

int RawTraceWalk::Run() {
    int result = korva_raw_profile::kProfiled;
    try {
        Walk();
    } catch (const std::runtime_error& error) {
        result = std::string(error.what()) == CProfilerKorvaTraceEngine::kFrameLimitText
                     ? korva_raw_profile::kStackLimit
                     : korva_raw_profile::kProcessingFailed;
    }
    Finish();
    return result;
}

void RawTraceWalk::Walk() {
    const std::uint32_t total = thread_.PacketCount();
    sampleCount_ = events_.History().Counters().SampleCount();
    step_ = total / 100;
    nextMark_ = step_;
    lowest_ = thread_.LowestLevel();
    shift_ = lowest_ == thread_.LowestInterruptLevel() ? 1 : 0;
    auto& contexts = thread_.ContextEvents();
    const auto intervals = static_cast<std::uint32_t>(contexts.Size());
    std::vector<UlvixContextEvent> chunk(4096);
    std::uint32_t chunkFirst = 0;
    std::uint32_t chunkSize = 0;
    for (std::uint32_t i = 0; i < intervals; ++i) {
        if (i - chunkFirst >= chunkSize) {
            chunkFirst = i;
            chunkSize = static_cast<std::uint32_t>(contexts.Read(i, chunk.data(), chunk.size()));
            if (chunkSize == 0) {
                chunk[0] = contexts.At(i);
                chunkSize = 1;
            }
        }
        const UlvixContextEvent& context = chunk[i - chunkFirst];
        // What the file says of an interval is bounded by the records there are.
        const std::uint32_t end = std::min(context.endPacket, total);
        WalkInterval(context.firstPacket, end, IntervalTask(context, intervals));
    }
}

void RawTraceWalk::WalkInterval(std::uint32_t first, std::uint32_t end, std::uint32_t task) {
    const int lowest = lowest_;
    const int shift = shift_;
    std::uint32_t sinceCheck = 0;
    for (std::uint32_t index = first; index < end; ++index) {
        const EventPacket& record = RecordAt(index);
        const int level = record.Level() - lowest + shift;
        CProfilerTraceEvent& event = *event_;
        const HeaderClass known = ClassAt(record);
        unsigned traceKind = known.kind;
        unsigned osEvent = kOtherEvent;
        if ((known.bits & HeaderClass::kMarker) != 0) {
            // OSEventType, its header's part known by header.
            osEvent = (known.bits & HeaderClass::kCallWord) != 0     ? kFunctionCallEvent
                      : (known.bits & HeaderClass::kReturnWord) != 0 ? kFunctionReturnEvent
                                                                     : record.MarkerEventType();
            if (osEvent != kOtherEvent) {
                traceKind = osEvent;
            }
        }
        // A record that makes no event leaves the slot's counters as they were, for the next.
        if (MakeTraceEvent(task, record, known, traceKind, osEvent, previousLevel_, level, event)) {
            ReplayAsFlowEvent(traceKind, event);
            engine_.ProcessEvent(event);
            if (!event.counters.empty()) {
                std::swap(event_, lastCounted_);
            }
        }
        if (index >= nextMark_) {
            ++position_;
            if (progress_ != nullptr) {
                progress_->SetPosition(position_);
            }
            nextMark_ += step_;
        }
        previousLevel_ = level;
        if (sinceCheck <= kCancelCheckRecords) {
            ++sinceCheck;
        } else if (progress_ != nullptr) {
            progress_->Refresh();
            if (progress_->Cancelled()) {
                return;
            }
            sinceCheck = 0;
        } else {
            sinceCheck = 0;
        }
    }
}

bool RawTraceWalk::MakeTraceEvent(std::uint32_t task, const EventPacket& record, HeaderClass known,
                                  unsigned traceKind, unsigned osEvent, int previousLevel,
                                  int level, CProfilerTraceEvent& event) {
    const bool hasCode = (known.bits & HeaderClass::kHasCode) != 0;
    const bool marker = (known.bits & HeaderClass::kMarker) != 0;
    const std::uint32_t kind = RawTraceKindOf(traceKind, previousLevel, level);
    if (kind != CProfilerTraceEvent::kFinish && hasCode) {
        // Every field written once: what ResetFields and the record's own fields would leave.
        const std::uint64_t code = record.pc & ~std::uint32_t{3};
        const bool returning =
            kind == CProfilerTraceEvent::kReturn || kind == CProfilerTraceEvent::kInterruptReturn;
        event.source = 5;
        event.kind = kind;
        event.task = task;
        event.recordAddress = returning ? code : CProfilerTraceEvent::kAbsent;
        event.address = returning ? CProfilerTraceEvent::kAbsent : code;
        event.framePointer = 0;
        event.returnAddress = CProfilerTraceEvent::kAbsent;
        event.endMark = 0;
        event.spare = 0;
        event.replay = 0;
        event.valid = 1;
        if ((record.flags & EventPacket::kDataLowValid) != 0) {
            const std::uint32_t value = record.dataLow;
            if (kind == CProfilerTraceEvent::kCall &&
                (known.bits & HeaderClass::kReturnAddressTag) != 0) {
                event.returnAddress = value;
            } else {
                event.framePointer = value;
            }
        }
        if ((record.flags & EventPacket::kDataHighValid) != 0 &&
            kind == CProfilerTraceEvent::kReturn &&
            (known.bits & HeaderClass::kReturnTargetTag) != 0) {
            event.address = record.dataHigh;
        }
        AddCounters(record, event);
        return true;
    }
    // Only a marker names an OS event.
    std::uint32_t named = CProfilerTraceEvent::kNoTask;
    if (marker && osEvent == kDeleteThreadEvent && record.ExtraWord0(events_.History(), named) &&
        named != CProfilerTraceEvent::kNoTask) {
        event.ResetFields();
        event.kind = CProfilerTraceEvent::kTaskUnwind;
        event.task = task;
        AddCounters(record, event);
        event.source = 5;
        event.valid = 1;
        return true;
    }
    return false;
}

void RawTraceWalk::TakeBlock(std::uint32_t sample, CProfilerTraceEvent& event) {
    std::uint32_t& held = HeldSample(event);
    const CKorvaPerformanceCounterCache::Counters& block = SampleAt(sample);
    // A slot that holds a block holds its ids already.
    if (held == kNoSample || !event.counters.ReplaceValues(block.data(), block.size())) {
        event.counters.AssignBlock(1, block.data(), block.size());
    }
    held = sample;
}

void RawTraceWalk::DropCounters(CProfilerTraceEvent& event) {
    event.counters.clear();
    HeldSample(event) = kNoSample;
}

const CKorvaPerformanceCounterCache::Counters& RawTraceWalk::SampleAt(std::uint32_t sample) {
    if (sample - sampleFirst_ >= sampleSize_) {
        constexpr std::size_t kChunkSamples = 4096;
        samples_.resize(kChunkSamples);
        sampleFirst_ = sample;
        sampleSize_ = static_cast<std::uint32_t>(
            events_.History().Counters().ReadSamples(sample, samples_.data(), kChunkSamples));
    }
    return samples_[sample - sampleFirst_];
}

const EventPacket& RawTraceWalk::RecordAt(std::uint32_t index) {
    if (index - chunkFirst_ >= chunkSize_) {
        constexpr std::size_t kChunkRecords = 16384;
        chunk_.resize(kChunkRecords);
        chunkFirst_ = index;
        chunkSize_ =
            static_cast<std::uint32_t>(thread_.Packets().Read(index, chunk_.data(), kChunkRecords));
        if (chunkSize_ == 0) {
            // What the list cannot read in bulk it gives one by one (the zero record at worst).
            chunk_[0] = thread_.Packets().At(index);
            chunkSize_ = 1;
        }
    }
    return chunk_[index - chunkFirst_];
}

HeaderClass RawTraceWalk::ClassAt(const EventPacket& record) {
    HeaderClass& known = headerClasses_[record.header];
    if (known.bits == 0) {
        known = ClassOf(record);
    }
    return known;
}

void RawTraceWalk::ReplayAsFlowEvent(unsigned traceKind, CProfilerTraceEvent& event) {
    if (event.kind != CProfilerTraceEvent::kInterruptReturn ||
        (traceKind != kFunctionCallEvent && traceKind != kFunctionReturnEvent)) {
        return;
    }
    event.replay = 1;
    engine_.ProcessEvent(event);
    event.replay = 0;
    if (traceKind == kFunctionCallEvent) {
        event.address = event.recordAddress;
        event.recordAddress = CProfilerTraceEvent::kAbsent;
        event.kind = CProfilerTraceEvent::kCall;
    } else {
        event.kind = CProfilerTraceEvent::kReturn;
    }
}

void RawTraceWalk::Finish() {
    CProfilerTraceEvent terminator = *lastCounted_;
    terminator.kind = CProfilerTraceEvent::kFinish;
    terminator.endMark = 3;
    engine_.ProcessEvent(terminator);
    LabelTasks();
    profile_.functions.BuildSearchTree();
}

void RawTraceWalk::LabelTasks() {
    const auto& entries = thread_.Entries();
    for (const auto& entry : profile_.tasks.All()) {
        CProfilerFunctionRecord* record = entry.second->taskFunction;
        if (record == nullptr) {
            continue;
        }
        const std::uint32_t task = entry.first;
        if (task == CProfilerTraceEvent::kInitialTask) {
            record->name = "INITIAL TASK";
        } else if (task == CProfilerTraceEvent::kInterruptTask) {
            record->name = "INTERRUPT TASK";
        } else if (task != CProfilerTraceEvent::kNoTask) {
            record->name = task < entries.size() ? entries[task].name : std::string();
        }
        if (record->name.empty()) {
            record->name = (boost::format("TASK %lu") % static_cast<unsigned long>(task)).str();
        }
    }
}

} // namespace

std::uint32_t korva_raw_profile::ClassifyTraceEvent(unsigned traceKind, int previousLevel,
                                                    int level) {
    return RawTraceKindOf(traceKind, previousLevel, level);
}

int ProfileRawTraceFile(std::uint32_t thread, const DescriptionHead& probe,
                        CProfilerTraceProfile& profile, korva_raw_profile::HeaderWords& header,
                        const std::string& rawPath, CProgress* progress) {
    KorvaTraceRegisterSnapshot snapshot;
    snapshot.words[0] = KorvaTraceRegisterSnapshot::kNoVersion;
    if (!ReadHeaderFile(rawPath, snapshot)) {
        return korva_raw_profile::kNoHeaderFile;
    }
    if (thread > 3 || !snapshot.IsThreadTraceSelected(thread) ||
        !snapshot.ThreadControlBit1(thread)) {
        return korva_raw_profile::kThreadNotInHeader;
    }
    try {
        CRealTimeTraceEvents events{STPIDCore()};
        events.SetRawTracePath(rawPath);
        std::unique_ptr<CRealTimeTraceConfiguration> configuration(
            new CKorvaRealTimeTraceConfiguration(probe));
        configuration->SetFileName(rawPath);
        std::string error;
        try {
            if (!events.LoadAndProcess(configuration, progress, 0, 100, error, false)) {
                return korva_raw_profile::kLoadFailed;
            }
        } catch (const std::runtime_error&) {
            return korva_raw_profile::kLoadFailed;
        }
        KorvaEventHistory& history = events.History();
        if (!history.HasThread(thread) || history.ThreadDataIfExists(thread).PacketCount() == 0) {
            return korva_raw_profile::kNoThreadRecords;
        }
        if (progress != nullptr) {
            progress->Message("Processing RAW file please wait...");
            progress->SetRange(0, 100);
            progress->SetPosition(0);
            progress->Refresh();
        }
        header = history.registers.words;
        RawTraceWalk walk(events, history.ThreadDataIfExists(thread), profile, progress);
        return walk.Run();
    } catch (const std::runtime_error&) {
        return korva_raw_profile::kProcessingFailed;
    }
}
