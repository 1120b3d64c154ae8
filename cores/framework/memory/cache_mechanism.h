#pragma once

// What the cache invalidation policies ask of a simulated processor's cache model: read its
// configuration again, say whether the instruction cache is in use, and flush or refresh the
// lines of one thread's cache partitions. A thread's partitions come in two halves, local (the
// thread's own memory) and global (memory shared by all threads).

#include <cstdint>

namespace cache {

class mechanism {
public:
    virtual ~mechanism() = default;

    // The MMU mode in which the caches are bypassed altogether.
    static constexpr std::uint32_t mmu_bypass = 2;

    // Reads the cache configuration (partitions, enables, MMU mode) from the target.
    virtual void refresh() = 0;
    // The MMU mode as the last refresh found it.
    virtual std::uint32_t mmu_mode() = 0;
    // True when the last refresh found the instruction cache enabled.
    virtual bool instruction_cache_enabled() = 0;
    // Flushes the thread's local or global cache partitions.
    virtual void flush_thread(std::uint32_t thread, bool local) = 0;
    // Loads the instruction-cache lines of the thread's local or global partition again from
    // memory.
    virtual void update_instruction_lines(std::uint32_t thread, bool local) = 0;
    // Flushes every cache through the core's whole-cache flush registers; a model without them
    // reports that it cannot.
    virtual void flush_all() = 0;
};

} // namespace cache
