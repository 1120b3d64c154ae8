#pragma once

// Code breakpoints of the Jov DSP cores of the Quv platform, kept in the core's block of
// instruction-address comparators. The block is register 8 of the thread, one 32-bit word per
// comparator (the comparator's address with bit 31 as its enable bit), read and written whole.
// Which comparators are taken is kept by the target, so that the breakpoints of all its threads
// draw from one block. The three core revisions differ only in the number of comparators.

#include "debug/breakpoints/breakpoint.h"

#include <array>
#include <cstdint>

class CBreakpointQUVComparators : public CBreakpoint {
public:
    // The register that holds the comparator block, and the enable bit of a comparator word.
    static constexpr std::uint32_t kComparatorRegister = 8;
    static constexpr std::uint32_t kComparatorEnabled = 0x80000000u;
    static constexpr std::uint32_t kMostComparators = 4;

    ~CBreakpointQUVComparators() override;

    // Suppresses, applies the request and, for a code request, programs and activates; any
    // other type is refused (false) and left inactive.
    bool Configure(CGenericThread& thread, const CBreakpointRequest& request,
                   bool activate) override;
    bool WasHit(CGenericThread& thread, int stopCause) override;
    bool InstallOnTarget(CGenericThread& thread) override;
    bool RemoveFromTarget(CGenericThread& thread, bool final) override;

    std::uint32_t comparatorCount() const { return count_; }
    // The mask (1, 2, 4 or 8) of the comparator this breakpoint occupies; 0 when none.
    std::uint32_t takenComparator() const { return taken_; }
    // Word 0 holds the comparator value to program; the others are 0.
    const std::array<std::uint32_t, kMostComparators>& comparatorImage() const { return image_; }

protected:
    CBreakpointQUVComparators(CGenericThread& thread, std::uint32_t comparators);

    // The clone for Clone: built with this breakpoint's request on the thread, suppressed
    // unless this breakpoint is active and the caller asks for an active clone.
    template <typename Kind>
    CGenericBreakpoint* CloneAs(CGenericThread& thread, bool activate) {
        auto* clone = new Kind(thread, GetRequestRef());
        if (!activate || !IsActive()) {
            clone->Suppress(thread);
        }
        return clone;
    }

private:
    using Block = std::array<std::uint32_t, kMostComparators>;

    bool ReadBlock(CGenericThread& thread, Block& block);
    bool WriteBlock(CGenericThread& thread, const Block& block);
    // The word index of a comparator mask of this revision; count_ when it is none of them.
    std::uint32_t WordOf(std::uint32_t mask) const;

    const std::uint32_t count_;
    std::uint32_t taken_ = 0;
    Block image_{};
};

// A core revision of Comparators comparators: its two constructors (the first only builds the
// object, the second configures it with the request) and its Clone.
template <std::uint32_t Comparators, typename Revision>
class CBreakpointQUVRevision : public CBreakpointQUVComparators {
public:
    explicit CBreakpointQUVRevision(CGenericThread& thread)
        : CBreakpointQUVComparators(thread, Comparators) {}
    CBreakpointQUVRevision(CGenericThread& thread, const CBreakpointRequest& request)
        : CBreakpointQUVComparators(thread, Comparators) {
        Configure(thread, request, true);
    }
    CGenericBreakpoint* Clone(CGenericThread& thread, bool activate, bool) override {
        return CloneAs<Revision>(thread, activate);
    }
};

// One comparator.
class CBreakpointQUVFendrick220 final
    : public CBreakpointQUVRevision<1, CBreakpointQUVFendrick220> {
public:
    using CBreakpointQUVRevision::CBreakpointQUVRevision;
};

// Two comparators.
class CBreakpointQUVFendrick230 final
    : public CBreakpointQUVRevision<2, CBreakpointQUVFendrick230> {
public:
    using CBreakpointQUVRevision::CBreakpointQUVRevision;
};

// Four comparators.
class CBreakpointQUVFendrick310 final
    : public CBreakpointQUVRevision<4, CBreakpointQUVFendrick310> {
public:
    using CBreakpointQUVRevision::CBreakpointQUVRevision;
};
