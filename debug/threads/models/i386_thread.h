#pragma once

// An x86 process or core reached through a GDB remote connection: ten 32-bit registers in one
// context, the one-byte software breakpoint, breakpoints set by the gdbserver itself and a call
// stack of exactly one frame. The base's answers stand for its instruction list (its one-byte
// instructions), error texts, the breakpoint-instruction tests and stepping.

#include "debug/callstack/one_level_call_stack.h"
#include "debug/threads/generic_thread.h"

#include <array>
#include <cstdint>
#include <memory>

class CThreadi386 : public CGenericThread {
public:
    static constexpr std::uint32_t kProcessorType = 0xF000;
    static constexpr std::uint16_t kContextSize = 40;
    static constexpr std::uint32_t kRegisterCount = 10;
    static constexpr std::uint8_t kBreakpointByte = 0xCC;
    // The request implementation the gdbserver carries out.
    static constexpr std::uint32_t kGdbServerImplementation = 4;

    // A thread on a core whose kind-0 thread talks to a gdbserver gets its own copy of that comms.
    CThreadi386(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                CGenericTarget* target, CGenericThread* parent);

    bool Connect(bool stateProcessing, bool& madeConnection) override;
    void Disconnect() override;

    std::uint8_t GetMinInstrSize() override { return 1; }
    std::uint8_t GetMaxInstrSize() override { return 1; }
    bool CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                          const CBreakpointRequest& request) override;
    // The gdbserver's breakpoint for a request of its implementation, a part of a multiple
    // breakpoint as much as a whole one.
    std::unique_ptr<CBreakpoint> CreateOwnBreakpoint(const CBreakpointRequest& request) override;
    void* GetContext(std::uint32_t contextClass) override;
    std::uint16_t GetContextSize(std::uint32_t contextClass) override;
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
    std::vector<std::uint8_t> GetBreakpointInstruction(const TargetAddress&,
                                                       std::uint32_t) override {
        return {kBreakpointByte};
    }
    std::int32_t GetBreakpointInstructionSize(const TargetAddress&) override { return 1; }
    std::uint32_t DecodeRunStatus() override { return 0; }
    // Type 1 with implementation 0 or 4, whatever the mode.
    bool SupportsBreakpointKind(std::uint32_t type, std::uint32_t mode,
                                std::uint32_t implementation) override;
    bool AnalyseStep(std::uint32_t, const StepRecord&, const TargetAddress&, TargetAddress&,
                     ThreadStopState&, bool&) override {
        return true;
    }
    // Hardware for a process of a gdbserver, software otherwise; answers the hardware value.
    bool GetSingleStepSupport(bool& hardware, bool& software) override;
    bool ReadRegisterBlockFromStub(std::uint32_t contextClass, void* buffer,
                                   std::uint32_t size) override;
    bool WriteRegisterBlockToStub(std::uint32_t contextClass, const void* buffer,
                                  std::uint32_t size) override;

    CCallStack_i386& i386CallStack() { return *callStack_; }

    std::array<std::uint8_t, kContextSize> context{};
    std::array<std::uint32_t, 12> modelData{};

private:
    std::unique_ptr<CCallStack_i386> callStack_;
};
