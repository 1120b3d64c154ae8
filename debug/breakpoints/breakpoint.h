#pragma once

// The behaviour every kind of breakpoint shares: when a configured breakpoint is activated or
// suppressed, how a hit is filtered by its condition and counted, which actions a hit runs, which
// addresses the breakpoint covers, and which failures leave it defined but invalid. The kinds
// supply only how to insert and remove themselves and how to recognise their stops.

#include "debug/breakpoints/breakpoint_errors.h"
#include "debug/breakpoints/generic_breakpoint.h"

#include <cstdint>
#include <string>

class CBreakpoint : public CGenericBreakpoint {
public:
    explicit CBreakpoint(CGenericThread* owner);
    ~CBreakpoint() override;

    CBreakpointRequest GetRequest(bool withHardwareHits) override;
    STPID GetOwnerId() override;
    bool OnEncountered(CGenericThread& thread) override;
    bool Activate(CGenericThread& thread) override;
    bool Suppress(CGenericThread& thread) override;
    bool Release(CGenericThread& thread) override;
    bool IsActive() override { return active_; }
    std::string GetLastError() override { return lastError_; }
    void SetByteSwap(bool swap) override { byteSwap_ = swap; }
    bool GetAffectedData(CGenericThread& thread, TargetAddress from, TargetAddress to,
                         bool onlyEnabled, std::uint8_t* bitmap) override;
    bool Rebalance(CGenericThread& thread) override;
    void SetPartOfMultiple() override { partOfMultiple_ = true; }
    bool IsPartOfMultiple() override { return partOfMultiple_; }
    int GetHitCount(bool withHardwareHits) override;
    bool AppliesToThreadGroup() override { return request_.thread_group; }
    bool AppliesToAllThreads() override { return request_.all_threads; }
    bool Matches(int origin, int mechanism, int typeFilter) override;
    bool Reset(CGenericThread& thread) override;
    bool Enable(CGenericThread& thread) override;
    bool Disable(CGenericThread& thread) override;
    bool IsEnabled() override { return request_.enabled && !request_.invalid; }
    void SetOwner(CGenericThread* owner) override { owner_ = owner; }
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
    bool IsOriginalShared() override { return false; }
    bool AdoptOriginalOf(CGenericThread& thread, CGenericBreakpoint& other,
                         const BreakOpcode& opcode) override;
    void ForgetActive() override {}
    void Reapply() override;
    std::vector<int> GetAvailableTupleIds() override { return {}; }
    std::vector<int> GetAvailableQualifiedIds() override { return {}; }
    std::vector<int> GetAvailablePrimedIds() override { return {}; }
    std::pair<int, int> GetComplexInfo() override { return {3, -1}; }
    TargetAddress TranslateAddress(TargetAddress address) override { return address; }
    void CopyStateTo(CBreakpoint& other) override;
    bool HasHardwareCounter() override { return false; }
    int ReadHardwareHits(CGenericThread&) override { return 0; }
    bool CanCountInHardware() override;
    std::uint64_t GetLocationMask() override { return request_.location_mask_value; }

    // The shared first half of every Configure: stores and resolves the request.
    void ApplyRequest(CGenericThread& thread, const CBreakpointRequest& request);
    const CBreakpointRequest& GetRequestRef() const { return request_; }
    CBreakpointRequest& GetRequestRef() { return request_; }
    // Sets enabled and clears invalid.
    void SetEnabled(bool enabled);
    void SetInvalid(bool invalid) { request_.invalid = invalid; }
    void AddHits(int hits) { request_.count += hits; }
    void SetLastError(const std::string& text) { lastError_ = text; }
    void SetActive(bool active) { active_ = active; }
    // Suppresses on the owner when active; destructors of the kinds call it.
    void SuppressIfActive();
    std::uint16_t Swap16(std::uint16_t value) const;
    std::uint32_t Swap32(std::uint32_t value) const;
    std::uint32_t GetProcessorType() const { return processorType_; }
    // The address bits a watch of the request's access size ignores.
    std::uint64_t AccessSizeMask() const;
    CGenericThread* owner() const { return owner_; }
    CGenericThread& thread() const { return *owner_; }
    const CBreakpointRequest& request() const { return request_; }
    handles::FileHandle locationFile() const { return locationFile_; }
    std::int32_t locationLine() const { return locationLine_; }
    bool configured() const { return configured_; }

    // The breakpoint_condition a condition setter gives: whether a condition text and a count
    // are given, and its two option values.
    static std::int32_t ConditionCode(bool hasExpression, bool hasCount, bool first, bool second);

protected:
    // The Configure of a kind that is inserted as a whole: suppresses an active insertion,
    // applies the request, then activates when asked to and enabled.
    bool ReplaceRequest(CGenericThread& thread, const CBreakpointRequest& request, bool activate);
    // Runs the hit's actions (log, message, trigger callback); report is the hit's verdict.
    bool RunHitActions(bool report, CGenericThread& thread);
    // Removes from the target; final when the caller lets go of the breakpoint.
    bool SuppressOrRelease(CGenericThread& thread, bool final);

private:
    CGenericThread* owner_;
    std::uint32_t processorType_ = 0;
    CBreakpointRequest request_;
    handles::FileHandle locationFile_ = handles::NullFileHandle();
    std::int32_t locationLine_ = 0;
    bool active_ = false;
    bool byteSwap_ = false;
    bool configured_ = false;
    std::string lastError_;
    bool partOfMultiple_ = false;
};
