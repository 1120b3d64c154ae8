#pragma once

// The memory access layer as its callers see it: how an access is described, what it reports,
// how it reports progress, and the three operations through which a target's memory map learns
// its sections.

#include "debug/interfaces/memory_access_request.h"
#include "debug/interfaces/memory_access_results.h"
#include "foundation/log/logger.h"
#include "foundation/numbers/target_address.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Four words that say how an access is made; callers pass them through unchanged.
using MemoryAccessDescriptor = std::array<std::uint32_t, 4>;

// Reports how much of a transfer of a known total has been done, as a percentage.
class CMemProgress {
public:
    CMemProgress(zel::progress& progress, std::uint64_t total)
        : progress_(progress), total_(total) {}

    void Done(std::uint64_t bytes) {
        done_ += bytes;
        if (total_ != 0) {
            progress_.set_percentage(100.0 * static_cast<double>(done_) /
                                     static_cast<double>(total_));
        }
    }
    std::uint64_t DoneBytes() const { return done_; }
    zel::progress& Progress() const { return progress_; }

private:
    zel::progress& progress_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
};

class MemoryMapError : public std::runtime_error {
public:
    explicit MemoryMapError(const std::string& message) : std::runtime_error(message) {}
};

// One address range of a memory map and how it may be accessed.
struct MemoryMapSection {
    bool read = false;
    bool write = false;
    std::uint64_t start = 0;
    std::uint64_t end = 0;   // inclusive
    std::uint32_t width = 0; // bytes per access
    bool once = false;       // reading or writing has a side effect: never repeat nor cache it
};

// What a description of the target adds to its memory map.
class MemoryMap {
public:
    virtual ~MemoryMap() = default;
    // Merges the section with those already there; raises MemoryMapError on a conflict.
    virtual void AddSection(const MemoryMapSection& section) = 0;
    virtual void AddCacheableRange(std::uint64_t start, std::uint64_t end) = 0;
    // The range shows the same memory as every other range of the group.
    virtual void AddAlias(std::uint64_t start, std::uint64_t end, std::uint32_t group,
                          std::uint32_t flags) = 0;
};
