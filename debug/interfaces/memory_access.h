#pragma once

// The memory access layer as its callers see it: how an access is described, what it reports,
// how it reports progress, and the memory map that says what may be accessed.

#include "debug/interfaces/memory_access_request.h"
#include "debug/interfaces/memory_access_results.h"
#include "debug/interfaces/memory_map.h"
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
