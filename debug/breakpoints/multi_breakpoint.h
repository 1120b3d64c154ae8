#pragma once

// The breakpoint that stands for a request needing several breakpoints on the target, such as a
// source line the compiler spread over several code addresses. It owns one part breakpoint per
// address, made by the target's breakpoint factory, and forwards the breakpoint operations to
// them; to the manager and the scripting layer it is one breakpoint with one identifier. It is
// never inserted itself, only its parts are.

#include "debug/breakpoints/breakpoint.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CMultiBreakpoint : public CBreakpoint {
public:
    // Throws CMultiBreakError with the last error text when no part can be made.
    CMultiBreakpoint(CGenericThread& thread, const CBreakpointRequest& request, bool activate);
    ~CMultiBreakpoint() override;

    CBreakpointRequest GetRequest(bool withHardwareHits) override;
    bool OnEncountered(CGenericThread& thread) override;
    bool WasHit(CGenericThread& thread, int stopCause) override;
    bool Configure(CGenericThread& thread, const CBreakpointRequest& request,
                   bool activate) override;
    bool Activate(CGenericThread& thread) override;
    bool Suppress(CGenericThread& thread) override;
    bool Release(CGenericThread& thread) override;
    std::string GetLastError() override;
    bool GetAffectedData(CGenericThread& thread, TargetAddress from, TargetAddress to,
                         bool onlyEnabled, std::uint8_t* bitmap) override;
    bool Rebalance(CGenericThread& thread) override;
    int GetHitCount(bool withHardwareHits) override;
    bool Matches(int origin, int mechanism, int typeFilter) override;
    void PatchReadData(CGenericThread& thread, TargetAddress start, std::uint8_t* data,
                       std::uint64_t length, const MemoryAccessDescriptor& access) override;
    void PatchWriteData(CGenericThread& thread, TargetAddress start, std::uint8_t* data,
                        std::uint64_t length, const MemoryAccessDescriptor& access) override;
    void CaptureWrittenData(CGenericThread& thread, TargetAddress start, const std::uint8_t* data,
                            std::uint64_t length, const MemoryAccessDescriptor& access) override;
    bool HasSameOriginal(CGenericThread& thread, TargetAddress address,
                         const BreakOpcode& opcode) override;
    bool ShareOriginalWith(CGenericThread& thread, TargetAddress address, const BreakOpcode& opcode,
                           SharedOriginal& out) override;
    bool IsOriginalShared() override;
    bool AdoptOriginalOf(CGenericThread& thread, CGenericBreakpoint& other,
                         const BreakOpcode& opcode) override;
    void ForgetActive() override;
    // The parts follow the owner.
    void SetOwner(CGenericThread* owner) override;
    std::vector<int> GetAvailableTupleIds() override;
    std::vector<int> GetAvailableQualifiedIds() override;
    std::vector<int> GetAvailablePrimedIds() override;
    std::pair<int, int> GetComplexInfo() override;
    // Null when a part cannot be cloned: a clone without it would cover fewer addresses.
    CGenericBreakpoint* Clone(CGenericThread& thread, bool activate, bool independent) override;
    bool InstallOnTarget(CGenericThread&) override { return false; }
    bool RemoveFromTarget(CGenericThread&, bool) override { return false; }

    std::size_t PartCount() const { return parts_.size(); }
    CGenericBreakpoint* Part(std::size_t index) const { return parts_[index].get(); }

    // The first address of the request's source line and every address of its code; false when
    // the thread has no program files or they know no code for the line. A line without code
    // of its own stands for the next line that has code, which line tells.
    // With code given, each address's code range in step: the [start, end) of the program-file
    // code whose line rows named it, (all ones, 0) where the line table does not say.
    using CodeRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    static bool LineAddresses(CGenericThread& thread, const CBreakpointRequest& request,
                              TargetAddress& first, std::vector<TargetAddress>& all,
                              std::int32_t* line = nullptr, CodeRanges* code = nullptr);

private:
    // A clone starts from the request alone and takes its parts from the original.
    struct CloneTag {};
    CMultiBreakpoint(CGenericThread& thread, const CBreakpointRequest& request, CloneTag);

    std::unique_ptr<CGenericBreakpoint> CreatePart(CGenericThread& thread,
                                                   const CBreakpointRequest& request,
                                                   bool severalParts, bool activate);
    bool CreateParts(CGenericThread& thread, bool activate);
    // Gives a part in an overlay area the overlay whose code the line rows that named it
    // describe (code, from LineAddresses), where the program file's overlays tell it.
    static void TakeOverlayOfCode(CGenericThread& thread, CBreakpointRequest& part,
                                  const std::pair<std::uint64_t, std::uint64_t>& code);
    // One part for the stored request.
    bool CreateSinglePart(CGenericThread& thread, bool activate);
    // From the back; each part is suppressed on the thread first when one is given.
    void ReleaseParts(CGenericThread* thread);
    void TakeEnabledStateFromParts();

    std::vector<std::unique_ptr<CGenericBreakpoint>> parts_;
};
