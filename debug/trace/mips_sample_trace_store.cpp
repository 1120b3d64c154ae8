/*
 * Runs a load through the given loader and answers questions about the result from the store it
 * filled. What the store does not keep itself, the frame count and the task table, is worked out
 * once by Survey after each load and then only read. Sample queries go through StoredSample, which
 * turns a position within a thread into a sample of the whole store.
 */
#include "debug/trace/mips_sample_trace_store.h"

#include "foundation/text/strings.h"

#include <algorithm>
#include <utility>

CMipsSampleTraceStore::CMipsSampleTraceStore(Loader loader, Describer describer)
    : loader_(std::move(loader)), describer_(std::move(describer)) {}

std::string CMipsSampleTraceStore::LoadAndProcessEventData(const std::string& file,
                                                           zel::progress& progress) {
    // Everything is emptied before the loader runs, so if it throws, the frame count and the tasks
    // are empty too, not those of an earlier file. A load that ends with a message is still
    // surveyed.
    store_.Clear();
    frames_ = 0;
    tasks_.clear();
    store_.SetBasePath(file);
    std::string message = loader_(file, progress, store_);
    // The files are complete for their other readers once the load is done.
    store_.Flush();
    Survey();
    return message;
}

void CMipsSampleTraceStore::Survey() {
    for (std::uint32_t t = 0; t < ThreadCount(); ++t) {
        for (std::uint32_t s = 0; s < SampleCount(t); ++s) {
            const MipsTraceSample sample = StoredSample(t, s);
            // Frames count from zero, so samples in frames 0, 5 and 3 make a count of 6.
            frames_ = std::max(frames_, sample.frame + 1);
            // The emplace enters a task only for an ASID not seen before. ASID 7 seen on thread 0
            // and then on thread 2 becomes -1, and it stays so because no thread number equals -1.
            const auto [task, added] =
                tasks_.emplace(sample.asid, MipsTraceTask{static_cast<std::int32_t>(t), ""});
            if (!added && task->second.thread != static_cast<std::int32_t>(t)) {
                task->second.thread = -1;
            }
        }
    }
}

std::uint32_t CMipsSampleTraceStore::ThreadCount() const {
    return store_.ThreadCount();
}

// A thread the store has no vector for counts as having no samples.
std::uint32_t CMipsSampleTraceStore::SampleCount(std::uint32_t thread) const {
    const MipsTraceSampleStore::IndexVector* samples = store_.ThreadSamples(thread);
    return samples == nullptr ? 0 : static_cast<std::uint32_t>(samples->Count());
}

// A thread or position out of range gives a default sample instead of failing, so the public
// queries need no range check of their own.
MipsTraceSample CMipsSampleTraceStore::StoredSample(std::uint32_t thread,
                                                    std::uint32_t sample) const {
    MipsTraceSampleStore::IndexVector* samples = store_.ThreadSamples(thread);
    if (samples == nullptr || sample >= samples->Count()) {
        return MipsTraceSample();
    }
    return store_.SampleAt(samples->At(sample));
}

MipsTraceSampleRecord CMipsSampleTraceStore::Sample(std::uint32_t thread,
                                                    std::uint32_t sample) const {
    const MipsTraceSample stored = StoredSample(thread, sample);
    return {stored.frame, stored.address, stored.asid, stored.kind};
}

// The event text wins when there is a describer, the sample is not empty and the text is not
// either. Otherwise the kind and address are formatted.
std::string CMipsSampleTraceStore::DescribeSample(std::uint32_t thread,
                                                  std::uint32_t sample) const {
    const MipsTraceSample stored = StoredSample(thread, sample);
    if (describer_ && !stored.IsEmpty()) {
        std::string event = describer_(thread, stored);
        if (!event.empty()) {
            return event;
        }
    }
    return zel::format_text(kMipsSampleDescriptionFormat, MipsTraceSampleKind::Name(stored.kind),
                            static_cast<unsigned long long>(stored.address));
}

std::uint64_t CMipsSampleTraceStore::FrameCount() const {
    return frames_;
}

std::uint32_t CMipsSampleTraceStore::CounterCount() const {
    return 0;
}

std::uint64_t CMipsSampleTraceStore::CounterTotal(std::uint32_t) const {
    return 0;
}

std::uint64_t CMipsSampleTraceStore::CounterAt(std::uint32_t, std::uint32_t, std::uint32_t) const {
    return 0;
}

// The reference stays valid as long as this object, but the next load replaces the contents.
const std::map<std::uint32_t, MipsTraceTask>& CMipsSampleTraceStore::Tasks() const {
    return tasks_;
}
