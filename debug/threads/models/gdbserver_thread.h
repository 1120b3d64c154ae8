#pragma once

// The thread that stands for a gdbserver connection itself. It runs no code: the processes the
// gdbserver debugs are its child threads. It answers processor questions with neutral values,
// makes no breakpoints and hands only the boot-mode question to its first real child. The base's
// answers stand for its breakpoint creation and instructions, error texts and stepping.

#include "debug/threads/generic_thread.h"

#include <array>
#include <cstdint>

class CThreadGdbServer : public CGenericThread {
public:
    static constexpr std::uint32_t kProcessorType = 0xFE00;
    // Children of this processor type are not asked for boot modes.
    static constexpr std::uint32_t kShaderType = 0xFD00;

    CThreadGdbServer(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                     CGenericTarget* target, CGenericThread* parent);

    bool Connect(bool stateProcessing, bool& madeConnection) override;
    void Disconnect() override;

    std::uint8_t GetMinInstrSize() override { return 2; }
    std::uint8_t GetMaxInstrSize() override { return 2; }
    std::vector<BootMode> GetBootModes() override;
    void* GetContext(std::uint32_t) override { return context.data(); }
    std::uint16_t GetContextSize(std::uint32_t) override { return 1; }
    std::vector<std::uint8_t> GetInstrSizes() override { return {4}; }
    TargetAddress AlignToInstruction(const TargetAddress&) override { return TargetAddress(); }
    bool SupportsPlainCodeBreakpoints() override { return false; }
    RegisterSpecification GetPCRegister() override;
    RegisterSpecification GetSPRegister() override;
    RegisterSpecification GetFramePointerRegister() override;
    void OnContextLoaded(std::uint32_t, bool) override {}
    std::shared_ptr<CGenericDisassembler> CreateDisassembler() override;
    std::int32_t GetBreakpointInstructionSize(const TargetAddress&) override { return 1; }
    std::uint32_t DecodeRunStatus() override { return 0; }
    bool SupportsBreakpointKind(std::uint32_t, std::uint32_t, std::uint32_t) override {
        return false;
    }

    std::array<std::uint8_t, 1> context{};
    std::array<std::uint32_t, 12> modelData{};
};
