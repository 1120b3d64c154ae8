#pragma once

// The cache policies of the Korva simulated processors. Writes made while the core is stopped
// are noted per thread (memory local to a thread) and for global memory; before a thread runs
// the noted writes are made visible to its instruction fetches, either line by line or by
// flushing the caches whole. In the MMU's bypass mode nothing is cached, so the notes are
// merely dropped.

#include "cores/framework/memory/cache_mechanism.h"
#include "cores/framework/memory/cache_policy.h"

#include <array>
#include <cstdint>

namespace cache {

// The memory ranges the Korva caches distinguish, end exclusive.
constexpr std::uint64_t local_memory_start = 0x08000000u;
constexpr std::uint64_t local_memory_end = 0x80000000u;
constexpr std::uint64_t global_memory_start = 0x88000000u;
constexpr std::uint64_t global_memory_end = 0xFFFF0000u;

class invalidate_all : public policy {
public:
    static constexpr std::uint32_t max_threads = 4;

    // The mechanism is not owned and outlives the policy.
    explicit invalidate_all(mechanism& model) : model_(model) { clear_pending(); }

    // Flushes the thread's global, then its local partitions.
    void flush_thread(std::uint32_t thread) override;
    void clear_pending() override;

    // What has been noted and not yet applied; threads beyond the model's have nothing noted.
    bool thread_written(std::uint32_t thread) const {
        return thread < max_threads && thread_written_[thread];
    }
    bool global_written() const { return global_written_; }

protected:
    mechanism& model() { return model_; }
    void mark_thread(std::uint32_t thread);
    void mark_global() { global_written_ = true; }
    // Forgets the thread's notes and the global one: a global write is acted on once, by the
    // first thread applied after it.
    void forget(std::uint32_t thread);

private:
    mechanism& model_;
    std::array<bool, max_threads> thread_written_{};
    bool global_written_ = false;
};

// Notes writes to local and global memory (other addresses are not cached) and refreshes the
// instruction-cache lines of the written partitions.
class invalidate_all_using_lines : public invalidate_all {
public:
    using invalidate_all::invalidate_all;

    void note_write(const memory::request& written) override;
    void apply_pending(std::uint32_t thread) override;
};

// Notes every write, wherever it went, and flushes the thread's partitions, and after a global
// write every cache.
class invalidate_all_using_flush : public invalidate_all {
public:
    using invalidate_all::invalidate_all;

    void note_write(const memory::request& written) override;
    void apply_pending(std::uint32_t thread) override;
};

} // namespace cache
