#pragma once

// The coherence manager of a MIPS cluster as a thread: a pseudo-thread through which a script
// reads and writes the manager's registers and memory with the ordinary thread operations and
// drives the trace control block that sits in the manager. It executes no instructions: it has
// no instruction sizes, no breakpoints and no disassembly, only its trace method.

#include "debug/threads/generic_thread.h"
#include "debug/threads/iflowtrace_access.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel {
class logger;
}

class CThreadMipsCM : public CGenericThread {
public:
    static constexpr std::uint32_t kProcessorType = 0x2002;

    CThreadMipsCM(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                  CGenericTarget* target, zel::logger& logger);
    ~CThreadMipsCM() override;

    bool Connect(bool stateProcessing, bool& madeConnection) override;
    void Disconnect() override;

    // ---- No instructions. ----
    std::uint8_t GetMinInstrSize() override { return 0; }
    std::uint8_t GetMaxInstrSize() override { return 0; }
    std::vector<std::uint8_t> GetInstrSizes() override { return {}; }
    std::shared_ptr<CGenericDisassembler> CreateDisassembler() override;

    // ---- No breakpoints and no steps: every request is refused. ----
    bool CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                          const CBreakpointRequest& request) override;
    bool SupportsBreakpointKind(std::uint32_t type, std::uint32_t mode,
                                std::uint32_t implementation) override;
    std::vector<std::uint8_t> GetBreakpointInstruction(const TargetAddress& address,
                                                       std::uint32_t kind) override;
    bool IsBreakpointInstructionAt(const TargetAddress& address,
                                   const std::vector<std::uint8_t>& bytes) override;
    std::int32_t GetBreakpointInstructionSize(const TargetAddress& address) override;
    bool AnalyseStep(std::uint32_t stepKind, const StepRecord& step, const TargetAddress& address,
                     TargetAddress& target, ThreadStopState& stop, bool& skip) override;

    // ---- The trace operations, handed to the trace method. ----
    std::string ConfigureTrace(const std::string& configuration, bool apply) override;
    void StartTrace(bool flag) override;
    void StopTrace(bool flag) override;
    std::vector<std::uint32_t> ReadTrace(std::uint32_t count, std::uint32_t start,
                                         bool flag) override;
    std::int32_t GetTraceEntryCount(std::uint32_t wordSize) override;
    std::string GetTraceCaptureHeader(bool flag) override;
    IMIPSTrace& TraceMethod() { return *trace_; }

private:
    std::unique_ptr<IMIPSTrace> trace_;
};

namespace thread_models {
// Registers the coherence-manager thread with the thread factory.
void RegisterMipsCoherenceManagerModel();
} // namespace thread_models
