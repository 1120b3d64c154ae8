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
