#pragma once

// The breakpoint the debug agent behind a thread's comms sets and clears by itself (a GDB
// server, or a probe that keeps breakpoints on its side). When the agent cannot set a code
// breakpoint, a software breakpoint kept inside this one takes its place.

#include "debug/breakpoints/breakpoint_soft.h"

#include <memory>

class CBreakpointGdbServer : public CBreakpoint {
public:
    // Configures and activates.
    CBreakpointGdbServer(CGenericThread& thread, const CBreakpointRequest& request);
    ~CBreakpointGdbServer() override;

    bool Configure(CGenericThread& thread, const CBreakpointRequest& request,
                   bool activate) override;
    bool Activate(CGenericThread& thread) override;
    bool Suppress(CGenericThread& thread) override;
    bool WasHit(CGenericThread& thread, int stopCause) override;
    // This kind is not copied to other threads.
    CGenericBreakpoint* Clone(CGenericThread&, bool, bool) override { return nullptr; }
    void PatchReadData(CGenericThread& thread, TargetAddress start, std::uint8_t* data,
                       std::uint64_t length, const MemoryAccessDescriptor& access) override;
    void PatchWriteData(CGenericThread& thread, TargetAddress start, std::uint8_t* data,
                        std::uint64_t length, const MemoryAccessDescriptor& access) override;
    void CaptureWrittenData(CGenericThread& thread, TargetAddress start, const std::uint8_t* data,
                            std::uint64_t length, const MemoryAccessDescriptor& access) override;
    // The fallback follows the owner.
    void SetOwner(CGenericThread* owner) override;
    bool InstallOnTarget(CGenericThread& thread) override;
    bool RemoveFromTarget(CGenericThread& thread, bool final) override;

    CBreakpointSoft* fallback() const { return fallback_.get(); }

private:
    // The agent's breakpoint kind, address and length for the stored request.
    void RemoteValues(CGenericThread& thread, std::uint32_t& kind, std::uint64_t& address,
                      std::uint32_t& length);

    std::unique_ptr<CBreakpointSoft> fallback_;
};
