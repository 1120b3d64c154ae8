#pragma once

// The samples of a decoded MIPS trace, kept in files beside the trace file so that a trace of
// any length loads: one file of every sample (".all_samples") and, per traced thread, one file
// of the indexes of its samples (".<thread>_samples"). The files are made on the first append
// to each and stay on disk after the store; an existing file is never taken over, so a second
// load of the same trace beside the first one's files stores nothing.

#include "debug/trace/file_vector.h"
#include "debug/trace/mips_trace_sample.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MipsTraceSampleStore {
public:
    // A load fills the store from start to end: its writes go in pieces of up to 1 MiB.
    using SampleVector = CFileVector<MipsTraceSample, unsigned int, 0, 32u, 32u, 1u << 20>;
    using IndexVector = CFileVector<unsigned int, unsigned int, 0, 512u, 32u, 1u << 20>;

    MipsTraceSampleStore();

    void SetBasePath(const std::string& path);
    const std::string& BasePath() const { return basePath_; }

    // Threads a trace may name: thread numbers from 0 to one below this.
    static constexpr std::uint32_t kMaxThreads = 1024;

    // Appends the sample to the all-samples file and its index to the thread's file, making
    // the files of the threads up to it; the result of the thread's append. False, with nothing
    // stored, for a thread number at or past kMaxThreads; false, with no index stored, when the
    // sample could not be stored.
    bool Append(const MipsTraceSample& sample, std::uint32_t thread);
    // The file whose vector refused the last append that failed, empty when it failed for a
    // thread number past the limit or none failed since the last Clear.
    const std::string& RefusedFile() const { return refused_; }

    // The empty sample at or past the count.
    MipsTraceSample SampleAt(std::uint32_t index);
    std::uint64_t SampleCount() const { return static_cast<std::uint64_t>(all_.Count()); }

    // The thread's index vector, or null when the thread has none.
    IndexVector* ThreadSamples(std::uint32_t thread);
    std::uint32_t ThreadCount() const { return static_cast<std::uint32_t>(threads_.size()); }

    // Writes what the vectors still hold in memory to their files; false when a write fell
    // short.
    bool Flush();

    // Drops the thread vectors and empties the all-samples vector; the files stay on disk.
    void Clear();

private:
    std::string ThreadFileName(std::uint32_t thread) const;

    std::string basePath_;
    SampleVector all_;
    // By thread number: every thread up to the highest one appended to has its vector.
    std::vector<std::unique_ptr<IndexVector>> threads_;
    std::string refused_;
};
