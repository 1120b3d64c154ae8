#pragma once

// A block of memory-mapped registers debugged like a core that executes nothing: its memory and
// registers can be read and written, but it has no instructions, steps or breakpoints. The
// base's answers stand for its instruction list (its one-byte instructions), breakpoint
// instructions, breakpoint creation, error texts and stepping.

#include "debug/threads/generic_thread.h"

#include <array>
#include <cstdint>

class CThreadCRB : public CGenericThread {
public:
    static constexpr std::uint32_t kProcessorType = 0x4000;

    CThreadCRB(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
               CGenericTarget* target, CGenericThread* parent);

    bool Connect(bool stateProcessing, bool& madeConnection) override;
    void Disconnect() override;

    std::uint8_t GetMinInstrSize() override { return 1; }
    std::uint8_t GetMaxInstrSize() override { return 1; }
    // Every request passes; no breakpoint is ever made for it.
    bool CheckBreakpointRequest(const CBreakpointRequest&, bool&, std::uint32_t, bool) override {
        return true;
    }
    void* GetContext(std::uint32_t) override { return nullptr; }
    std::uint16_t GetContextSize(std::uint32_t) override { return 0; }
    bool KeepsStopHistory() override { return false; }
    TargetAddress AlignToInstruction(const TargetAddress&) override { return TargetAddress(); }
    MemoryTypeMap GetMemoryTypes() override;
    MemoryTypeDescription GetMemoryTypeDescription(std::uint32_t memoryType) override;
    bool SupportsPlainCodeBreakpoints() override { return false; }
    RegisterSpecification GetPCRegister() override;
    RegisterSpecification GetSPRegister() override;
    RegisterSpecification GetFramePointerRegister() override;
    void OnContextLoaded(std::uint32_t, bool) override {}
    std::shared_ptr<CGenericDisassembler> CreateDisassembler() override;
    std::uint32_t DecodeRunStatus() override { return 0; }
    bool SupportsBreakpointKind(std::uint32_t, std::uint32_t, std::uint32_t) override {
        return false;
    }
    bool AnalyseStep(std::uint32_t, const StepRecord&, const TargetAddress&, TargetAddress&,
                     ThreadStopState&, bool&) override {
        return true;
    }
    bool GetSingleStepSupport(bool& hardware, bool& software) override;

    // All zero but the eleventh word.
    std::array<std::uint32_t, 12> modelData{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}};
};
