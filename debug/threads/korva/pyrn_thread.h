#pragma once

// The Pyrn cores: Pyrn (processor type 0x1220) and Pyrn 2 (0x1221 and 0x1298). A Pyrn is a
// reduced Korva IP core: 8 data and 4 address registers per unit, no accumulators or DSP
// registers in its register context (general and control registers only, 552 bytes), no
// hardware breakpoint unit, so software breakpoints only, and Vantle code where bits 20 and 23
// of an address are set and bits 25 and 26 clear, on the cores whose core kind is 8 or 9.

#include "debug/threads/korva/korva_ip_thread.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPYRN : public CThreadKorvaIP {
public:
    static constexpr std::uint32_t kProcessorType = 0x1220;
    static constexpr std::uint32_t kDefaultCoreId = 0x1029000;
    static constexpr std::uint32_t kContextSize = 552;

    CPYRN(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
          CGenericTarget* target, CGenericThread* parent);
    ~CPYRN() override;

    // ---- Parameters. ----
    bool HasVantle() override;
    bool IsVantleCodeAddress(const TargetAddress& address) override;
    std::uint32_t GetDataRegisterSlots() override;
    std::uint32_t GetAddressRegisterSlots() override;
    std::uint32_t GetPCRegisterCount() override;
    std::uint32_t GetTriggerRegisterCount() override;
    bool HasExtendedUnits() override;
    bool HasCompleteDspState() override;
    // No DSP RAM, whatever DSP the core kind names.
    bool IsReducedDsp() override;

    // ---- Registers. ----
    bool IsRegisterPresent(std::uint32_t number) override;
    std::uint32_t GetRegisterBlockOffset(std::uint32_t category) override;
    std::uint32_t GetRegisterBlockSize(std::uint32_t category) override;
    std::uint8_t* RegisterContext() override;

    // ---- Breakpoints: software breakpoints only. ----
    bool GetUseSoftBreaks(bool& changeable) override;
    void SetUseSoftBreaks(bool use) override;
    bool IsBreakpointKindSupported(std::uint32_t kindField, std::uint32_t kind) override;
    bool GetBreakpointValueLimits(std::uint32_t kind, std::uint32_t& width, std::uint64_t& maximum,
                                  std::uint64_t& mask, bool& supported) override;
    bool ClearOwnHardwareBreakpoints() override;
    // A code breakpoint of any mechanism and placement, or one planted as a break word.
    bool SupportsBreakpointKind(std::uint32_t type, std::uint32_t mechanism,
                                std::uint32_t placement) override;

    // ---- Stepping and calls. ----
    bool GetStepMethod(bool& defaultMethod, bool& userChoiceApplies) override;
    // No hardware loops.
    bool GetHardwareLoopTarget(const TargetAddress& address, TargetAddress& target) override;
    // Target functions cannot be called from expressions.
    bool BuildFunctionCall(const TargetAddress& address, const CGenericTypeHandle& function,
                           const std::vector<variant>& arguments, TargetAddress& returnAddress,
                           std::uint32_t& state, std::string& message) override;

    // ---- Stop texts. ----
    void DescribeExceptionStop(std::uint32_t detail, std::string& cause,
                               std::string& kindText) override;
    void DescribeMemoryFault(std::uint32_t detail, std::string& cause, std::string& text) override;

private:
    std::array<std::uint8_t, kContextSize> context_{};
};

class CPYRN2 : public CPYRN {
public:
    static constexpr std::uint32_t kDefaultCoreId = 0x1029800;
    // Every Pyrn 2 core id has this bit set.
    static constexpr std::uint32_t kPyrn2CoreIdBit = 0x800;

    CPYRN2(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
           CGenericTarget* target, CGenericThread* parent);
    ~CPYRN2() override;

    static bool IsPyrn2Type(std::uint32_t processorType);

    std::uint32_t GetPCRegisterCount() override;
    bool IsRegisterPresent(std::uint32_t number) override;
    // The user's stepping method applies.
    bool GetStepMethod(bool& defaultMethod, bool& userChoiceApplies) override;
    void DescribeExceptionStop(std::uint32_t detail, std::string& cause,
                               std::string& kindText) override;
    void DescribeMemoryFault(std::uint32_t detail, std::string& cause, std::string& text) override;
};
