/*
 * Runs a statistical profile on a target: a background thread reads raw sample bytes, the decoder
 * turns them into samples and hands these to the attribution, and once sampling ends the
 * attribution finishes its function and line results. A recorded MIPS trace can stand in for live
 * sampling and goes through the same preparation and finishing steps. The script's thread starts,
 * stops and reads while the collector thread writes, so the attribution's counts, the decoder and
 * the sample count are used under one lock. Results are reset only after any live collection has
 * been stopped and its thread joined.
 */
#include "scripting/handler/trace/statistical_collector.h"

#include "foundation/log/logger.h"
#include "foundation/os/timer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

namespace Scripting {

namespace {

const char* const coverage_setting = "CreateCoverageData";

constexpr std::uint32_t chunk_size = 32768;
// A read of at least this many bytes (32256 of the 32768 asked for) counts as full, so more is
// probably waiting.
constexpr std::uint32_t full_read = 0x7E00;
constexpr std::uint32_t half_read = 16384;
constexpr int reads_per_cycle = 4;

} // namespace

SamplingTarget::~SamplingTarget() = default;
TraceFileSource::~TraceFileSource() = default;

// The mask has one bit, for the thread's index modulo 32: index 3 gives 8, and so does index 35.
// The modulo keeps the shift below the width of the type.
StatisticalSampleCollector::StatisticalSampleCollector(
    std::unique_ptr<SamplingTarget> target, std::unique_ptr<SampleAttribution> attribution,
    std::uint32_t threadIndex, std::unique_ptr<TraceFileSource> traces)
    : target_(std::move(target)), traces_(std::move(traces)), threadMask_(1u << (threadIndex % 32)),
      attribution_(std::move(attribution)) {}

StatisticalSampleCollector::~StatisticalSampleCollector() {
    zel::null_progress quiet;
    try {
        // Stop takes a shared pointer, so the progress on the stack is wrapped in one whose
        // deleter does nothing. An exception must not leave a destructor, hence the catch of
        // everything.
        Stop(boost::shared_ptr<zel::progress>(&quiet, [](zel::progress*) {}));
    } catch (...) {
    }
    // A Stop that failed before its join leaves the thread running on what is freed next.
    if (thread_) {
        StopCollectorThread(quiet);
    }
}

void StatisticalSampleCollector::SetSetting(const std::string& name, std::uint64_t value) {
    if (name != coverage_setting) {
        throw std::runtime_error("unknown profiler setting '" + name + "'");
    }
    // The setting is read when results are finished and again when coverage is read, so it has to
    // be set before a collection is stopped to shape that collection's results.
    createCoverage_ = value != 0;
}

Any StatisticalSampleCollector::GetSettings() const {
    return Any::MakeList(
        {Any::MakeList({Any::FromString(coverage_setting), Any::FromBool(createCoverage_)})});
}

void StatisticalSampleCollector::ProfileFromTraceFile(
    const std::string& file, const boost::shared_ptr<zel::progress>& progress) {
    if (traces_ == nullptr || traces_->ProcessorKind() != TraceFileSource::mips_kind) {
        progress->info("Load from trace file is only supported for MIPS based targets");
        return;
    }
    // The table rebuild below must not race a live collector thread.
    Stop(progress);
    Reset();
    // The loaded trace is only needed for the walk below.
    struct closing {
        // Built before Load, so the trace is closed on every way out, including a Load or a
        // progress that raises.
        TraceFileSource& traces;
        ~closing() { traces.Close(); }
    } closeAfterwards{*traces_};
    traces_->Load(file, *progress);
    progress->info("Processing the function information");
    attribution_->Prepare(progress);
    progress->info("Processing trace samples ");
    CountTraceRecords();
    FinishResults(*progress);
}

// Charges each trace record that has an address as one sample, with the lock held for the whole
// walk.
void StatisticalSampleCollector::CountTraceRecords() {
    boost::mutex::scoped_lock hold(lock_);
    for (std::uint32_t index = 0;; ++index) {
        const MipsTraceSample record = traces_->Record(index);
        if (record.IsEmpty()) {
            return;
        }
        if (MipsTraceSampleKind::HasAddress(record.kind)) {
            ReferenceFrame frame;
            frame.asid = static_cast<std::int32_t>(record.asid);
            // The thread context is in bits 16 to 23 of the attributes; the cast drops those
            // above. Attributes of 0x00030005 give tc_id 3.
            frame.tc_id = static_cast<std::uint8_t>(record.attributes >> 16);
            frame.flags = SampleDecoder::asid_flag | SampleDecoder::tc_flag;
            attribution_->CountContextSample(
                TargetAddress(static_cast<std::uint32_t>(record.address), TargetAddress::kind_32),
                frame);
            sampleCount_ = SaturatingAdd(sampleCount_, 1);
        }
        // Every index names a record: the walk ends at the empty one past the last.
        if (index == std::numeric_limits<std::uint32_t>::max()) {
            // Without this return the increment would wrap to 0 and the walk would begin again.
            return;
        }
    }
}

void StatisticalSampleCollector::FinishResults(zel::progress& progress) {
    // The progress is told outside the lock: a script's progress may read the results.
    progress.info("Processing function information");
    {
        boost::mutex::scoped_lock hold(lock_);
        attribution_->FinishFunctions();
    }
    progress.info("Processing line information");
    boost::mutex::scoped_lock hold(lock_);
    attribution_->ProcessLineInformation(createCoverage_);
}

void StatisticalSampleCollector::Reset() {
    // Must come before the collector thread starts, as its loop tests the flag first and would end
    // at once.
    running_ = true;
    boost::mutex::scoped_lock hold(lock_);
    attribution_->Reset();
    sampleCount_ = 0;
    // A record the last collection's final chunk cut off is none of the next collection's.
    decoder_ = SampleDecoder();
}

// Ends any running collection, then begins a new one. A cancellation is absorbed: the caller gets
// a normal return with no collection running. Other exceptions are passed on.
void StatisticalSampleCollector::Start(std::uint32_t duration, std::uint32_t oversamples,
                                       const boost::shared_ptr<zel::progress>& progress) {
    // The reset and the table rebuild must not race a live collector thread.
    Stop(progress);
    try {
        StartSteps(duration, oversamples, progress);
    } catch (const cancelled_progress&) {
        StopCollectorThread(*progress);
        collecting_ = false;
        progress->info("user canceled load...");
        progress->set_percentage(100);
    } catch (...) {
        // Whatever ended the start (a script's progress raising included) must not leave the
        // thread running without a collection that Stop would end.
        if (!collecting_ && thread_) {
            // With collecting_ already set, as when the last progress call raises, the thread is
            // left alone because a later Stop ends it.
            StopCollectorThread(*progress);
        }
        throw;
    }
}

void StatisticalSampleCollector::StartSteps(std::uint32_t duration, std::uint32_t oversamples,
                                            const boost::shared_ptr<zel::progress>& progress) {
    Reset();
    progress->info("Processing the function information");
    attribution_->Prepare(progress);
    progress->info("Flushing old profile information");
    progress->set_percentage(50);
    // Sampling is stopped before the drain so that no old samples arrive after it, and both come
    // before the thread starts, or leftovers would be counted in the new run. A target that cannot
    // be stopped ends the start here.
    StopSampling(*progress, true);
    target_->DrainSamples();
    progress->info("Starting collector thread");
    progress->set_percentage(65);
    StartCollectorThread();
    progress->info("Starting collection");
    progress->set_percentage(80);
    try {
        // The thread is already reading by now, so samples are collected from the first one on.
        target_->SamplePC(duration, threadMask_, oversamples);
        collecting_ = true;
    } catch (const cancelled_progress&) {
        // Passed on unlogged, since Start does the clean-up for a cancellation.
        throw;
    } catch (const std::runtime_error& e) {
        // If this call raises, the lines below are skipped and the handlers in Start stop the
        // thread instead.
        progress->info(e.what());
        StopCollectorThread(*progress);
        collecting_ = false;
        throw;
    }
    progress->set_percentage(100);
}

// Asks for sampling with a duration of 0, which ends it. Stop passes false for rethrow, so a
// target that fails here still has its thread joined and its collected samples finished.
void StatisticalSampleCollector::StopSampling(zel::progress& progress, bool rethrow) {
    try {
        target_->SamplePC(0, threadMask_, 0);
    } catch (const std::runtime_error& e) {
        progress.info(e.what());
        if (rethrow) {
            throw;
        }
    }
}

void StatisticalSampleCollector::Stop(const boost::shared_ptr<zel::progress>& progress) {
    if (!collecting_) {
        return;
    }
    progress->info("Stopping collection");
    StopSampling(*progress, false);
    // The thread is joined before the results are finished, so no sample arrives once functions
    // and lines are being worked out.
    StopCollectorThread(*progress);
    try {
        FinishResults(*progress);
    } catch (...) {
        // A progress that raises ends the collection all the same: the thread is gone.
        collecting_ = false;
        throw;
    }
    collecting_ = false;
}

void StatisticalSampleCollector::StartCollectorThread() {
    if (thread_) {
        return;
    }
    thread_ = std::make_unique<zel::background_thread>();
    // The thread works on this object, so it has to be joined before the object goes away.
    thread_->start([this] { CollectorThread(); });
}

void StatisticalSampleCollector::StopCollectorThread(zel::progress& progress) {
    // The thread is stopped and joined before anything is logged: a progress that raises must
    // not leave it running.
    running_ = false;
    std::string failure;
    if (thread_) {
        try {
            thread_->join_and_get();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "an unknown exception";
        }
        // Cleared so that the next StartCollectorThread makes a new thread instead of returning
        // early.
        thread_.reset();
    }
    progress.info("Stopping collector thread");
    if (!failure.empty()) {
        progress.info("The collector thread ended with: " + failure);
    }
}

void StatisticalSampleCollector::DecodeSamples(const std::uint8_t* bytes, std::size_t length) {
    boost::mutex::scoped_lock hold(lock_);
    const bool bigEndian = target_->BigEndianSamples();
    const std::size_t decoded = decoder_.Decode(bytes, length, target_->Family(), bigEndian,
                                                target_->AddressKind(), *attribution_);
    constexpr std::size_t most = std::numeric_limits<std::int32_t>::max();
    // Clamped before the cast, as a larger count could turn negative; the sum then stays at the
    // largest value.
    sampleCount_ = SaturatingAdd(sampleCount_, static_cast<std::int32_t>(std::min(decoded, most)));
}

// Reads in cycles and sleeps between them, for less time the more data came. Full reads repeat up
// to four times per cycle; a shorter one ends it. Reads of 32768, 32768 and 5000 bytes make one
// cycle with a pause of 40 ms, while a cycle that finds nothing waits 200 ms.
void StatisticalSampleCollector::CollectorThread() {
    std::uint64_t totalBytes = 0;
    int reads = 0;
    int fullReads = 0;
    int halfReads = 0;
    std::vector<std::uint8_t> buffer(chunk_size);
    // Tested only between cycles, so a stop waits for the current reads and pause. The limit on
    // full reads keeps a busy target from holding the thread in the inner loop.
    while (running_) {
        int tries = reads_per_cycle;
        int pause = 200;
        while (true) {
            const std::uint32_t length = target_->ReadSamples(buffer.data(), chunk_size);
            if (length == 0) {
                // After a full read the pause is still 10 here; it is 200 only when the first read
                // of the cycle was empty.
                break;
            }
            totalBytes += length;
            ++reads;
            DecodeSamples(buffer.data(), length);
            if (length >= full_read) {
                ++fullReads;
                pause = 10;
                if (--tries == 0) {
                    break;
                }
                continue;
            }
            pause = 40;
            if (length > half_read) {
                ++halfReads;
                pause = 10;
            }
            break;
        }
        zel::SleepMilliseconds(std::chrono::milliseconds(pause));
    }
    std::printf("CollectorThread is stopping : %d bytes read (total reads = %d, full reads = %d, "
                "half reads = %d)\n\n",
                static_cast<int>(totalBytes), reads, fullReads, halfReads);
    std::fflush(stdout);
}

// Can be called during a collection; it waits while a chunk is being decoded.
std::int32_t StatisticalSampleCollector::NumberOfSamplesCollected() const {
    boost::mutex::scoped_lock hold(lock_);
    return sampleCount_;
}

std::uint32_t StatisticalSampleCollector::NumberOfFunctionSamples() const {
    boost::mutex::scoped_lock hold(lock_);
    return attribution_->NumberOfFunctionSamples();
}

std::uint32_t StatisticalSampleCollector::NumberOfAddressSamples() const {
    boost::mutex::scoped_lock hold(lock_);
    return attribution_->NumberOfAddressSamples();
}

std::uint32_t StatisticalSampleCollector::NumberOfLineSamples() const {
    boost::mutex::scoped_lock hold(lock_);
    return attribution_->NumberOfLineSamples();
}

Any StatisticalSampleCollector::ReadFunctionSamples(int first, int count) const {
    boost::mutex::scoped_lock hold(lock_);
    return attribution_->ReadFunctionSamples(first, count);
}

Any StatisticalSampleCollector::ReadAddressSamples(int first, int count) const {
    boost::mutex::scoped_lock hold(lock_);
    return attribution_->ReadAddressSamples(first, count);
}

Any StatisticalSampleCollector::ReadLineSamples(int first, int count) const {
    boost::mutex::scoped_lock hold(lock_);
    return attribution_->ReadLineSamples(first, count);
}

Any StatisticalSampleCollector::ReadLineCoverage() const {
    // With coverage off the answer is an empty list, whatever was collected.
    if (!createCoverage_) {
        return Any::MakeList({});
    }
    boost::mutex::scoped_lock hold(lock_);
    return attribution_->ReadLineCoverage();
}

Any StatisticalSampleCollector::ReadFunctionCoverage() const {
    if (!createCoverage_) {
        return Any::MakeList({});
    }
    boost::mutex::scoped_lock hold(lock_);
    return attribution_->ReadFunctionCoverage();
}

Any StatisticalSampleCollector::GetReferenceFrame(std::uint32_t index) const {
    boost::mutex::scoped_lock hold(lock_);
    return attribution_->GetReferenceFrame(index);
}

} // namespace Scripting
