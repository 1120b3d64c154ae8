#pragma once

// The breakpoint that replaces the instruction at its address with a break op-code and puts the
// original bytes back when it is removed. Reads that cover it see the original bytes; writes
// that cover it update the saved original and keep the op-code in place. Software breakpoints
// on the same memory share one saved original and a count of its other holders, so that only the
// last one restores memory. A probe that keeps breakpoints itself is handed the breakpoint
// instead of memory being written.

#include "debug/breakpoints/breakpoint.h"

#include <cstdint>
#include <memory>
#include <vector>

// Where bytes laid at one address fall in a buffer laid at another: offsets into both and the
// number of bytes they share.
struct SoftBreakpointOverlap {
    std::uint64_t placedOffset = 0;
    std::uint64_t targetOffset = 0;
    std::uint64_t length = 0;
};

class CBreakpointSoft : public CBreakpoint {
public:
    // Configures, activating when asked; a failed configuration leaves the object valid and
    // inactive. Verify reads the op-code back after the first insertion.
    CBreakpointSoft(CGenericThread& thread, const CBreakpointRequest& request,
                    const BreakOpcode& opcode, bool activate, bool verify);
    ~CBreakpointSoft() override;

    bool WasHit(CGenericThread& thread, int stopCause) override;
    bool Configure(CGenericThread& thread, const CBreakpointRequest& request,
                   bool activate) override;
    CGenericBreakpoint* Clone(CGenericThread& thread, bool activate, bool independent) override;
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
    bool InstallOnTarget(CGenericThread& thread) override;
    bool RemoveFromTarget(CGenericThread& thread, bool final) override;
    std::uint64_t GetLocationMask() override { return 0; }

    const SharedOriginal& original() const { return original_; }
    BreakOpcode opcode() const;
    bool insertedByProbe() const { return insertedByProbe_; }
    // The number of other breakpoints that use this one's saved original.
    int holders() const { return *holders_; }

    // The access descriptor of a software breakpoint's own memory accesses.
    static MemoryAccessDescriptor SoftwareBreakpointAccess();
    // The overlap of placedLength bytes at placedAt with targetLength bytes at targetStart, in
    // one address space; neither range wraps round past the top of the space, so every offset
    // and length stays inside both. False when they do not overlap.
    static bool OverlapAt(const TargetAddress& placedAt, std::uint64_t placedLength,
                          const TargetAddress& targetStart, std::uint64_t targetLength,
                          SoftBreakpointOverlap& overlap);

private:
    void InsertInMemory(CGenericThread& thread, const TargetAddress& address);
    // False when other holders still need the op-code in memory.
    bool ReleaseSharedOriginal();
    // Copies bytes laid at placedAt into target laid at targetStart where the two overlap.
    static void CopyOverlap(CGenericThread& thread, const TargetAddress& placedAt,
                            const std::vector<std::uint8_t>& bytes, std::uint8_t* target,
                            const TargetAddress& targetStart, std::uint64_t targetLength);
    // Where the hooks work at the breakpoint's own address for this access.
    bool HooksAtOwnAddress(CGenericThread& thread, const MemoryAccessDescriptor& access,
                           TargetAddress& address);
    // Where the hooks work at the alias the thread reports for this access, with the copy of
    // the saved original the thread filled for it.
    bool HooksAtAlias(CGenericThread& thread, const MemoryAccessDescriptor& access,
                      TargetAddress& alias, SharedOriginal& record);

    SharedOriginal original_;
    bool removeOnDestruction_ = true;
    bool independent_ = false;
    bool insertedByProbe_ = false;
    std::shared_ptr<int> holders_;
    bool verifyAfterWrite_ = false;
};
