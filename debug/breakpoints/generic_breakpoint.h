#pragma once

// The interface through which the breakpoint manager, the thread models and the target layer
// handle every kind of breakpoint alike. A breakpoint belongs to one owner thread, keeps its own
// copy of the request it was configured with and knows whether it is inserted into the target.
// Operations answer bool and keep a last error text; see breakpoint_errors.h for the exceptions.

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/interfaces/memory_access.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CBreakpoint;
class CGenericThread;

// The break op-code a thread model gives for an address, with an optional token of its
// provider that tells op-codes of the same provider apart.
struct BreakOpcode {
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<const void> token;
};

// The original bytes a software breakpoint saved, with the op-code it wrote over them.
struct SharedOriginal {
    SharedOriginal() = default;
    // Sizes the original to the op-code, filled with zeros.
    explicit SharedOriginal(const BreakOpcode& opcode)
        : original(opcode.bytes.size(), 0), opcode(opcode.bytes), token(opcode.token) {}

    std::vector<std::uint8_t> original;
    std::vector<std::uint8_t> opcode;
    std::shared_ptr<const void> token;
};

class CGenericBreakpoint {
public:
    virtual ~CGenericBreakpoint();

    // A copy of the request whose count is GetHitCount(withHardwareHits).
    virtual CBreakpointRequest GetRequest(bool withHardwareHits) = 0;
    virtual STPID GetOwnerId() = 0;
    // Hit processing; true when the target stays halted.
    virtual bool OnEncountered(CGenericThread& thread) = 0;
    // Whether this breakpoint caused the stop (stop cause 10 software, 11 hardware break).
    virtual bool WasHit(CGenericThread& thread, int stopCause) = 0;
    virtual bool Configure(CGenericThread& thread, const CBreakpointRequest& request,
                           bool activate) = 0;
    virtual bool Activate(CGenericThread& thread) = 0;
    virtual bool Suppress(CGenericThread& thread) = 0;
    // Removes the breakpoint from the target for good: the caller is letting go of it.
    virtual bool Release(CGenericThread& thread) = 0;
    virtual bool IsActive() = 0;
    virtual std::string GetLastError() = 0;
    virtual void SetByteSwap(bool swap) = 0;
    // A new breakpoint of the same kind for another thread; null when the kind cannot be copied.
    virtual CGenericBreakpoint* Clone(CGenericThread& thread, bool activate, bool independent) = 0;
    // Marks in bitmap (one bit per address unit from from to to, most significant bit of each
    // byte first; the caller clears it) the addresses the breakpoint covers; whether any is.
    // Without a bitmap it stops at the first covered address.
    virtual bool GetAffectedData(CGenericThread& thread, TargetAddress from, TargetAddress to,
                                 bool onlyEnabled, std::uint8_t* bitmap) = 0;
    virtual bool Rebalance(CGenericThread& thread) = 0;
    virtual void SetPartOfMultiple() = 0;
    virtual bool IsPartOfMultiple() = 0;
    virtual int GetHitCount(bool withHardwareHits) = 0;
    virtual bool AppliesToThreadGroup() = 0;
    virtual bool AppliesToAllThreads() = 0;
    // Origin 0 and mechanism 0 accept any; type filter 0 any, 6 the watch types 2 to 4, 7 and 8
    // trigger-callback breakpoints with and without the trigger-start flag, else that type.
    virtual bool Matches(int origin, int mechanism, int typeFilter) = 0;
    virtual bool Reset(CGenericThread& thread) = 0;
    virtual bool Enable(CGenericThread& thread) = 0;
    virtual bool Disable(CGenericThread& thread) = 0;
    virtual bool IsEnabled() = 0;
    virtual void SetOwner(CGenericThread* owner) = 0;
    // Memory hooks: a read over the breakpoint sees the original bytes, a write over it updates
    // the saved original and keeps the op-code in the outgoing data.
    virtual void PatchReadData(CGenericThread& thread, TargetAddress start, std::uint8_t* data,
                               std::uint64_t length, const MemoryAccessDescriptor& access) = 0;
    virtual void PatchWriteData(CGenericThread& thread, TargetAddress start, std::uint8_t* data,
                                std::uint64_t length, const MemoryAccessDescriptor& access) = 0;
    virtual void CaptureWrittenData(CGenericThread& thread, TargetAddress start,
                                    const std::uint8_t* data, std::uint64_t length,
                                    const MemoryAccessDescriptor& access) = 0;
    virtual bool HasSameOriginal(CGenericThread& thread, TargetAddress address,
                                 const BreakOpcode& opcode) = 0;
    virtual bool ShareOriginalWith(CGenericThread& thread, TargetAddress address,
                                   const BreakOpcode& opcode, SharedOriginal& out) = 0;
    virtual bool IsOriginalShared() = 0;
    virtual bool AdoptOriginalOf(CGenericThread& thread, CGenericBreakpoint& other,
                                 const BreakOpcode& opcode) = 0;
    virtual void ForgetActive() = 0;
    virtual void Reapply() = 0;
    virtual std::vector<int> GetAvailableTupleIds() = 0;
    virtual std::vector<int> GetAvailableQualifiedIds() = 0;
    virtual std::vector<int> GetAvailablePrimedIds() = 0;
    // (complex kind, hardware index).
    virtual std::pair<int, int> GetComplexInfo() = 0;
    virtual TargetAddress TranslateAddress(TargetAddress address) = 0;
    virtual bool InstallOnTarget(CGenericThread& thread) = 0;
    virtual bool RemoveFromTarget(CGenericThread& thread, bool final) = 0;
    // Copies processor type, request, location file and line, active, byte swap, configured
    // and last error into other.
    virtual void CopyStateTo(CBreakpoint& other) = 0;
    virtual bool HasHardwareCounter() = 0;
    virtual int ReadHardwareHits(CGenericThread& thread) = 0;
    virtual bool CanCountInHardware() = 0;
    virtual std::uint64_t GetLocationMask() = 0;

    // The names the thread and target layers use for some of the operations above.
    CBreakpointRequest GetDetails(bool withHardwareHits) { return GetRequest(withHardwareHits); }
    STPID GetBoundThreadId() { return GetOwnerId(); }
    bool CoversRange(CGenericThread& thread, TargetAddress from, TargetAddress to, bool onlyEnabled,
                     std::uint8_t* bitmap) {
        return GetAffectedData(thread, from, to, onlyEnabled, bitmap);
    }
    CGenericBreakpoint* CloneForThread(CGenericThread& thread, bool activate, bool independent) {
        return Clone(thread, activate, independent);
    }
    void Reinstall() { Reapply(); }
    // Whether this breakpoint planted the break instruction at the address as the thread sees
    // it: one that keeps the code of its op-code compares the op-code it planted, one without a
    // code asks the thread whether the bytes are a break instruction there.
    bool OwnsBreakInstruction(CGenericThread& thread, TargetAddress address,
                              const BreakOpcode& opcode) {
        return HasSameOriginal(thread, address, opcode);
    }
    bool Update(CGenericThread& thread, const CBreakpointRequest& request, bool activate) {
        return Configure(thread, request, activate);
    }
    // True when the breakpoint freed hardware by moving parts to software, so that a hardware
    // implementation of another breakpoint may now fit.
    bool QueryForThread(CGenericThread& thread) { return Rebalance(thread); }
    // Re-resolves the request, keeping whether the breakpoint is inserted; a breakpoint whose
    // memory cannot be written stays inactive.
    void Refresh(CGenericThread& thread);
    // Neither shared with the owner's group nor with every thread: it stops its owner only.
    bool IsThreadSpecific() { return !AppliesToThreadGroup() && !AppliesToAllThreads(); }
    // Breakpoints that a child sees through its group are not copied to it.
    bool IsCopyExcluded() { return AppliesToThreadGroup() || AppliesToAllThreads(); }
    // The breakpoint was made and left without a failure of its own.
    bool Succeeded();
    // Wanted enabled, but its last activation failed: the next reinstall enables it again.
    bool IsMarkedForEnabling();
};
