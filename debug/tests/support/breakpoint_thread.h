#pragma once

// A thread of the breakpoint tests over the model comms' memory: it keeps its breakpoints in the
// manager of a shared target context (so no target is needed), plants a four-byte break op-code,
// reports the PC a test sets, and keeps the warnings it is given.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/target_thread_context.h"
#include "scripting/xqtiny/tests/support/recording_logger.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace xq_test {

class breakpoint_thread : public model_thread {
public:
    static const std::vector<std::uint8_t> kBreakOpcode;

    // A thread of the core, or hardware thread n of it (n >= 0), whose breakpoints live in the
    // context's manager.
    breakpoint_thread(const CommsPtr& comms, TargetThreadContext& context, int hardwareThread = -1,
                      CGenericThread* parent = nullptr, std::uint32_t processorType = 0);

    breakpoint_thread(const CommsPtr& comms, TargetThreadContext& context, const STPID& id,
                      CGenericThread* parent = nullptr);
    // A thread of the processor, as a target's thread factory makes it.
    breakpoint_thread(const CommsPtr& comms, TargetThreadContext& context, const STPID& id,
                      const ProcessorEntry& processor, CGenericThread* parent);

    // Hardware thread n of the test core (n < 0: the core), optionally software thread s.
    static STPID ThreadId(int hardwareThread, std::uint16_t softwareThread = 0,
                          std::uint8_t tc = 0);

    bool ReadPC(TargetAddress& address) override;
    std::vector<std::uint8_t> GetBreakpointInstruction(const TargetAddress& address,
                                                       std::uint32_t kind) override;
    bool IsBreakpointInstructionAt(const TargetAddress& address,
                                   const std::vector<std::uint8_t>& bytes) override;
    std::int32_t GetBreakpointInstructionSize(const TargetAddress& address) override;
    bool SupportsPlainCodeBreakpoints() override { return plainCodeBreakpoints; }
    bool SupportsBreakpointKind(std::uint32_t type, std::uint32_t mode,
                                std::uint32_t kind) override;
    bool OnBreakpointTrigger(const STPID& id, bool stop) override;
    // Throws std::runtime_error when failingDisassembler is set.
    std::shared_ptr<CGenericDisassembler> CreateDisassembler() override;

    // Placement as a target would do it.
    void SetParent(CGenericThread* parent) { parent_ = parent; }
    void SetTarget(CGenericTarget* target) { target_ = target; }

    // What the tests change.
    TargetAddress pc;
    bool hasPC = false;
    bool plainCodeBreakpoints = true;
    // Kinds SupportsBreakpointKind accepts (any type and mechanism).
    std::vector<std::uint32_t> supportedKinds{0, 1, 2, 3};
    // Trigger callbacks received: (thread, stop).
    std::vector<std::pair<STPID, bool>> triggers;
    bool triggerAnswer = true;
    bool failingDisassembler = false;
    xqtiny_test::RecordingLogger warnings;
};

// A code breakpoint request at address, as a script would give it.
CBreakpointRequest CodeRequest(std::uint64_t address, std::int32_t condition = 0,
                               std::int32_t trigger = 1);

// The addresses of [from, to] that the breakpoint covers on the thread, one '0' or '1' each.
std::string CoveredAddresses(CGenericBreakpoint& breakpoint, CGenericThread& thread,
                             const TargetAddress& from, const TargetAddress& to);

} // namespace xq_test
