#pragma once

// ARM cores reached through a comms that speaks ARM register contexts. CThreadARMx holds what all
// ARM cores share (fixed 4-byte instructions, the undefined-instruction breakpoint, the PC, stack
// pointer and step rules); CThreadARM7 adds the ARM7 register context with its banked registers.

#include "debug/callstack/arm/arm_call_stack.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/previous_address.h"

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

class CThreadARMx : public CGenericThread {
public:
    // The undefined instruction planted as a software breakpoint.
    static constexpr std::uint32_t kBreakpointWord = 0xE7F000F0u;

    CThreadARMx(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                CGenericTarget* target, CGenericThread* parent);

    bool Connect(bool stateProcessing, bool& madeConnection) override;
    void Disconnect() override;

    std::uint8_t GetMinInstrSize() override { return 4; }
    std::uint8_t GetMaxInstrSize() override { return 4; }
    // Throws PreviousAddressWouldWrap when the address is below one instruction.
    TargetAddress AlignToInstruction(const TargetAddress& address) override;
    RegisterSpecification GetPCRegister() override;
    RegisterSpecification GetSPRegister() override;
    RegisterSpecification GetFramePointerRegister() override;
    std::shared_ptr<CGenericDisassembler> CreateDisassembler() override;
    // The breakpoint word in host byte order.
    std::vector<std::uint8_t> GetBreakpointInstruction(const TargetAddress& address,
                                                       std::uint32_t kind) override;
    bool IsBreakpointInstructionAt(const TargetAddress& address,
                                   const std::vector<std::uint8_t>& bytes) override;
    std::int32_t GetBreakpointInstructionSize(const TargetAddress&) override { return 4; }
    bool AnalyseStep(std::uint32_t stepKind, const StepRecord& step, const TargetAddress& address,
                     TargetAddress& target, ThreadStopState& stop, bool& skip) override;
};

class CThreadARM7 : public CThreadARMx {
public:
    static constexpr std::uint32_t kProcessorType = 0x0801;
    static constexpr std::uint16_t kContextSize = 148;

    CThreadARM7(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                CGenericTarget* target, CGenericThread* parent);

    void* GetContext(std::uint32_t contextClass) override;
    std::uint16_t GetContextSize(std::uint32_t contextClass) override;
    void DescribeErrorCode(StatusWords code, std::string& text, std::string& detail) override;
    void OnContextLoaded(std::uint32_t, bool) override {}
    bool SupportsStepping() override { return true; }
    std::uint32_t DecodeRunStatus() override;
    bool SupportsBreakpointKind(std::uint32_t type, std::uint32_t mode,
                                std::uint32_t implementation) override;

    CCallStack_ARM& armCallStack() { return *callStack_; }

    std::array<std::uint8_t, kContextSize> context{};
    std::array<std::uint32_t, 12> modelData{};

private:
    std::unique_ptr<CCallStack_ARM> callStack_;
};
