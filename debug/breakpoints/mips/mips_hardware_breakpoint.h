#pragma once

// A breakpoint carried by one comparator of a MIPS hardware breakpoint unit: an instruction unit
// for code requests, a data unit for watches. It claims a comparator from the unit when it is
// inserted and gives it back when it is removed, so that the thread's few comparators are shared
// among all its breakpoints; the unit programs the comparator from the request. Where the
// comparator has a pass counter, counting hits is left to the hardware and the breakpoint folds
// the hardware's count into its own.

#include "debug/breakpoints/breakpoint.h"
#include "debug/breakpoints/breakpoint_errors.h"

#include <cstdint>
#include <utility>
#include <vector>

class CThreadMIPS;

namespace mips_thread {
class mipshwbreak;
}

// A MIPS hardware breakpoint that cannot be made; the message says why.
class MipsBreakpointError : public BreakpointError {
public:
    using BreakpointError::BreakpointError;
};

class BreakpointMips : public CBreakpoint {
public:
    // The last error when no comparator is free.
    static const char* const kNoComparator;
    // The last error of a breakpoint that waits for its thread to take the core's comparators.
    static const char* const kAwaitingComparators;

    // Configures and activates; a failure throws MipsBreakpointError with the last error (the
    // unit's own when the breakpoint has none). The unit belongs to the thread and outlives the
    // breakpoint.
    BreakpointMips(CGenericThread& thread, mips_thread::mipshwbreak* unit,
                   const CBreakpointRequest& request);
    // Over the thread's own unit of the type (instruction or data), whichever unit the thread
    // holds when a comparator is claimed: a breakpoint made before the thread has taken the
    // core's comparators over waits, marked for enabling, and is placed by the re-install that
    // follows the set-up.
    BreakpointMips(CThreadMIPS& thread, std::int32_t unitType, const CBreakpointRequest& request);
    ~BreakpointMips() override;

    bool Configure(CGenericThread& thread, const CBreakpointRequest& request,
                   bool activate) override;
    // A hardware break (stop cause 11) of this breakpoint's comparator; the hit is cleared.
    bool WasHit(CGenericThread& thread, int stopCause) override;
    CGenericBreakpoint* Clone(CGenericThread&, bool, bool) override { return nullptr; }
    std::vector<int> GetAvailableTupleIds() override;
    std::vector<int> GetAvailableQualifiedIds() override;
    std::vector<int> GetAvailablePrimedIds() override;
    // (unit type, comparator index).
    std::pair<int, int> GetComplexInfo() override;
    bool InstallOnTarget(CGenericThread& thread) override;
    bool RemoveFromTarget(CGenericThread& thread, bool final) override;
    bool HasHardwareCounter() override;
    int ReadHardwareHits(CGenericThread& thread) override;
    bool CanCountInHardware() override;

    std::int32_t triggerIndex() const { return index_; }

private:
    // The hits still to come before the breakpoint fires: trigger - count, at least 0.
    std::uint64_t Remaining() const;
    // The hits the pass counter absorbed since it was programmed, from its live value plus one.
    int HardwareHits(std::int64_t current);

    // The unit a comparator is claimed from.
    mips_thread::mipshwbreak& Unit() const;
    void ConfigureOrThrow(CGenericThread& thread, const CBreakpointRequest& request);

    // A unit of its own, or none: then the thread's unit of the type.
    mips_thread::mipshwbreak* unit_ = nullptr;
    CThreadMIPS* mipsThread_ = nullptr;
    std::int32_t unitType_ = 0;
    std::int32_t index_ = -1;
};
