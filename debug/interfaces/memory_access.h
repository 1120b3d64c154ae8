#pragma once

// The memory access layer as its callers see it: how an access is described, what it reports,
// how it reports progress, and the three operations through which a target's memory map learns
// its sections.

#include "foundation/log/logger.h"
#include "foundation/numbers/target_address.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Four words that say how an access is made; callers pass them through unchanged.
using MemoryAccessDescriptor = std::array<std::uint32_t, 4>;

// The outcome of one stretch of an access.
struct MemoryAccessResult {
    static constexpr int ok = 0;

    TargetAddress start;
    std::uint64_t length = 0;
    int code = ok;
    std::string text;

    bool Succeeded() const { return code == ok; }
};

// The outcomes of one access, stretch by stretch.
class MemoryAccessResults {
public:
    void Add(MemoryAccessResult result) { results_.push_back(std::move(result)); }
    // Adds a result as one access reports its stretches: an empty one is dropped, and one that
    // starts where the last ends with the same code extends it (keeping the last one's text).
    void Append(MemoryAccessResult result) {
        if (result.length == 0) {
            return;
        }
        if (!results_.empty()) {
            MemoryAccessResult& last = results_.back();
            if (last.code == result.code && last.start.space == result.start.space &&
                last.start.value + last.length == result.start.value) {
                last.length += result.length;
                return;
            }
        }
        results_.push_back(std::move(result));
    }
    const std::vector<MemoryAccessResult>& Results() const { return results_; }

    bool AnySucceeded() const {
        for (const MemoryAccessResult& r : results_) {
            if (r.Succeeded()) {
                return true;
            }
        }
        return false;
    }
    bool AnyFailed() const {
        for (const MemoryAccessResult& r : results_) {
            if (!r.Succeeded()) {
                return true;
            }
        }
        return false;
    }
    // The texts of the failed stretches, one a line.
    std::string FailureText() const {
        std::string text;
        for (const MemoryAccessResult& r : results_) {
            if (!r.Succeeded()) {
                if (!text.empty()) {
                    text += '\n';
                }
                text += r.text;
            }
        }
        return text;
    }

private:
    std::vector<MemoryAccessResult> results_;
};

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
