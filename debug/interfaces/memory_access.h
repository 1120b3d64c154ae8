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

class CProgressEx;

// Told the bytes of a long memory transfer as they move; answers whether to go on.
class MemNotify {
public:
    virtual bool Notify(std::uint32_t bytes) = 0;
    virtual ~MemNotify() = default;
};

// Tells the notifier, when there is one, a count of any size in pieces a Notify can take; false
// at the first refusal.
bool NotifyBytes(MemNotify* notifier, std::uint64_t bytes);

// Turns the bytes a transfer of a known total has moved into percentages: for a program
// download on its display's second position, else on a zel::progress. Once the display or the
// progress asks to stop, every later Notify answers false and the display is not asked again.
class CMemProgress : public MemNotify {
public:
    CMemProgress(std::uint32_t totalLow, std::uint32_t totalHigh, zel::progress* progress);
    CMemProgress(std::uint32_t total, CProgressEx* display);

    bool Notify(std::uint32_t bytes) override;
    bool IsCancelled() const { return cancelled_; }
    std::uint64_t DoneBytes() const { return done_; }

private:
    std::uint64_t total_;
    zel::null_progress fallback_;
    zel::progress* progress_;
    CProgressEx* display_ = nullptr;
    std::uint64_t done_ = 0;
    bool cancelled_ = false;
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
