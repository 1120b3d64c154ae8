#include "debug/trace/mips_trace_sample_store.h"

#include <cstdio>

namespace {

const char* const mips_all_samples_suffix = ".all_samples";
const char* const mips_thread_samples_format = ".%d_samples";

} // namespace

MipsTraceSampleStore::MipsTraceSampleStore() : all_(std::string(), MipsTraceSample(), true) {}

void MipsTraceSampleStore::SetBasePath(const std::string& path) {
    basePath_ = path;
    all_.Rename(basePath_ + mips_all_samples_suffix);
}

std::string MipsTraceSampleStore::ThreadFileName(std::uint32_t thread) const {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, mips_thread_samples_format, static_cast<int>(thread));
    return basePath_ + suffix;
}

bool MipsTraceSampleStore::Append(const MipsTraceSample& sample, std::uint32_t thread) {
    // A thread number from the trace beyond any core's makes no vectors; a sample that was not
    // stored gives its thread no index, which would name the next sample stored instead.
    if (thread >= kMaxThreads) {
        return false;
    }
    const auto index = static_cast<unsigned int>(all_.Count());
    if (!all_.Append(sample)) {
        refused_ = all_.FileName();
        return false;
    }
    while (threads_.size() <= thread) {
        const auto next = static_cast<std::uint32_t>(threads_.size());
        threads_.push_back(std::make_unique<IndexVector>(ThreadFileName(next), 0u, true));
    }
    IndexVector& samples = *threads_[thread];
    if (!samples.Append(index)) {
        refused_ = samples.FileName();
        return false;
    }
    return true;
}

MipsTraceSample MipsTraceSampleStore::SampleAt(std::uint32_t index) {
    if (index >= all_.Count()) {
        return MipsTraceSample();
    }
    return all_.At(index);
}

MipsTraceSampleStore::IndexVector* MipsTraceSampleStore::ThreadSamples(std::uint32_t thread) {
    return thread < threads_.size() ? threads_[thread].get() : nullptr;
}

bool MipsTraceSampleStore::Flush() {
    bool written = all_.Flush();
    for (auto& thread : threads_) {
        written = thread->Flush() && written;
    }
    return written;
}

void MipsTraceSampleStore::Clear() {
    threads_.clear();
    all_.Rename(all_.FileName());
    basePath_.clear();
    refused_.clear();
}
