#pragma once

// The first two Korva core generations: QLV1 (processor type 0x1000), whose user break
// controller has two watch channels, and Oskelt (0x1100), whose controller has two data and four
// code channels and which the later Korva cores build on. Both keep their registers in one
// 832-byte context: general registers, control registers, accumulators and the DSP pointer and
// template registers, in that order.

#include "debug/threads/korva/korva_thread.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korva_stop {
// The stop reasons a Korva core adds to the common ones, from the status kind and detail.
constexpr std::uint32_t kRunning = 9;
constexpr std::uint32_t kException = 10;
constexpr std::uint32_t kHardwareBreak = 11;
constexpr std::uint32_t kSignal = 12;
constexpr std::uint32_t kFailure = 13;
constexpr std::uint32_t kPaused = 15;
constexpr std::uint32_t kKind15 = 16;
} // namespace korva_stop

class CThreadQLV1 : public CThreadKorva {
public:
    static constexpr std::uint32_t kProcessorType = 0x1000;
    // The core id a QLV1 thread takes when its configuration has none.
    static constexpr std::uint32_t kDefaultCoreId = 0x1000000;
    // The register block of the user break controller.
    static constexpr std::uint32_t kUbcBlock = 8;
    static constexpr std::uint32_t kContextSize = 832;

    CThreadQLV1(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                CGenericTarget* target, CGenericThread* parent);
    ~CThreadQLV1() override;

    // ---- Breakpoints. ----
    // Software breakpoints are always used.
    bool GetUseSoftBreaks(bool& changeable) override;
    void SetUseSoftBreaks(bool use) override;
    bool CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                          const CBreakpointRequest& request) override;
    std::unique_ptr<CBreakpoint> CreateOwnBreakpoint(const CBreakpointRequest& request) override;
    bool SupportsBreakpointKind(std::uint32_t type, std::uint32_t mechanism,
                                std::uint32_t placement) override;
    bool GetBreakpointValueLimits(std::uint32_t kind, std::uint32_t& width, std::uint64_t& maximum,
                                  std::uint64_t& mask, bool& supported) override;
    // Every breakpoint kind is placed as the break controller's code 2.
    std::uint32_t GetBreakpointSupportFlags(std::uint32_t kind) const;
    bool SupportsSoftwareBreakpoints() const { return true; }
    // The stepping method: never the default one; the user's choice applies.
    bool GetStepMethod(bool& defaultMethod, bool& userChoiceApplies) override;
    // Frees the break channels of this hardware thread; the UBC block is read and written whole.
    void ClearHardwareTriggers() override;
    virtual bool ClearOwnHardwareBreakpoints();

    // ---- Stops. ----
    std::uint32_t DecodeRunStatus() override;
    // The kind text and the cause of a status kind and detail.
    void DescribeErrorCode(StatusWords code, std::string& text, std::string& detail) override;
    // Clears the core's break state after a hardware break.
    void OnHaltStatus(std::uint32_t runStatus) override;
    virtual void DescribeExceptionStop(std::uint32_t detail, std::string& cause,
                                       std::string& kindText);
    virtual void DescribeMemoryFault(std::uint32_t detail, std::string& cause, std::string& text);
    virtual std::uint32_t QueryReservedValue();
    // The stop reason the first Korva generation gives a status kind and detail.
    virtual std::uint32_t RefineStopReason(std::uint32_t kind, std::uint32_t detail);

    std::uint32_t GetModeList(std::uint32_t selector, std::vector<std::uint32_t>& modes) override;
    bool ReadRegisterBlockFromStub(std::uint32_t contextClass, void* buffer,
                                   std::uint32_t size) override;

    // ---- Registers. ----
    bool IsRegisterPresent(std::uint32_t number) override;
    bool IsReducedDsp() override;
    void AddCoreRegisters() override;
    void AddControlRegisters() override;
    void AddAccumulatorRegisters() override;
    void AddDspPointerRegisters() override;
    std::uint32_t GetRegisterBlockOffset(std::uint32_t category) override;
    std::uint32_t GetRegisterBlockSize(std::uint32_t category) override;
    std::uint8_t* RegisterContext() override;

protected:
    // The builders the later cores share: the core and control registers at their places, and
    // the accumulators from base offset accumulators.
    void AddCoreRegisterEntries();
    void AddControlRegisterEntries();
    void AddAccumulatorEntries(std::uint32_t accumulatorOffset);
    // Gives a configuration whose core id is 0 the class's default one.
    void SetDefaultCoreId(std::uint32_t coreId);

private:
    std::array<std::uint8_t, kContextSize> context_{};
};

class CThreadOskelt : public CThreadQLV1 {
public:
    static constexpr std::uint32_t kProcessorType = 0x1100;
    static constexpr std::uint32_t kDefaultCoreId = 0x1010000;
    // The default of hardware threads 2 and 3.
    static constexpr std::uint32_t kDefaultUpperCoreId = 0x101C000;

    CThreadOskelt(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                  CGenericTarget* target, CGenericThread* parent);
    ~CThreadOskelt() override;

    bool GetUseSoftBreaks(bool& changeable) override;
    void SetUseSoftBreaks(bool use) override;
    bool CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                          const CBreakpointRequest& request) override;
    std::unique_ptr<CBreakpoint> CreateOwnBreakpoint(const CBreakpointRequest& request) override;
    bool SupportsBreakpointKind(std::uint32_t type, std::uint32_t mechanism,
                                std::uint32_t placement) override;
    bool IsBreakpointKindSupported(std::uint32_t kindField, std::uint32_t kind) override;
    bool ClearOwnHardwareBreakpoints() override;
    // The user's stepping method applies unless the thread goes through the Linux debug stub.
    bool GetStepMethod(bool& defaultMethod, bool& userChoiceApplies) override;
    std::uint32_t RefineStopReason(std::uint32_t kind, std::uint32_t detail) override;
    void OnHaltStatus(std::uint32_t runStatus) override;
    std::uint32_t GetModeList(std::uint32_t selector, std::vector<std::uint32_t>& modes) override;
    bool ReadRegisterBlockFromStub(std::uint32_t contextClass, void* buffer,
                                   std::uint32_t size) override;
    bool IsRegisterPresent(std::uint32_t number) override;

    virtual std::uint32_t GetCodeTriggerCount();
    virtual std::uint32_t GetDataTriggerCount();
};
