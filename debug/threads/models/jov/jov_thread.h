#pragma once

// One hardware thread of a Jov DSP core of the Quv platform. The thread reaches the core through
// the Quv comms layer, which it installs itself: the layer's windows map the core's memory spaces
// (code, regions A to D and L, peripheral memory, bus registers, bulk and JTAG memory) onto the
// system bus, from the core's static configuration context and its ZIZ block. It lists the Jov
// registers of the core's generation and VU units, and answers the Jov breakpoint, run status
// and stepping rules.

#include "debug/comms/quv_comms.h"
#include "debug/osaware/no_os_comms.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/models/jov/jov_layout.h"
#include "debug/threads/models/jov/jov_rules.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace targets {
namespace jov {
class config;
}
} // namespace targets

class CBreakpoint;

using QuvComms = QuvCommsLayer<NoOSComms>;

namespace jov {
// The bit range of a register; value kind 0 leaves the register whole.
struct Bits {
    std::uint32_t valueKind = 0;
    std::uint8_t firstBit = ThreadRegisterEntry::kNoBit;
    std::uint8_t lastBit = ThreadRegisterEntry::kNoBit;
};
// Whether a simulated core of the version has a hardware breakpoint mechanism: the board's
// "Breakpoints" setting "JOVSimulatorHasHardwareBreakpointMechanism", or, without the setting
// (or without a board), version 320 or later.
bool SimulatorHasHardwareBreaks(bsp::ZizContext* board, std::int32_t version);
// The hardware breakpoint class of a core generation: 220 (one comparator) below 230, 230 (two)
// below 310, 310 (four) from 310 on.
std::int32_t HardwareBreakpointClass(std::int32_t version);
// An object of the hardware breakpoint class (220, 230 or 310) for the thread and the request;
// none for any other class.
std::unique_ptr<CBreakpoint> MakeQuvHardwareBreakpoint(std::int32_t breakpointClass,
                                                       CGenericThread& thread,
                                                       const CBreakpointRequest& request);
} // namespace jov

class CThreadJOV : public CGenericThread {
public:
    static constexpr std::uint32_t kProcessorType = 0x1800;
    // Events the thread hands the breakpoint manager: the register list or static configuration
    // changed (6), the translation windows were replaced (31).
    static constexpr std::uint32_t kRegistersChangedEvent = 6;
    static constexpr std::uint32_t kWindowsChangedEvent = 31;
    static constexpr std::uint32_t kBreakpointsSection = 0;

    CThreadJOV(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
               CGenericTarget* target, CGenericThread* parent);
    ~CThreadJOV() override;

    bool Connect(bool stateProcessing, bool& madeConnection) override;
    void Disconnect() override;

    // ---- The core. ----
    std::int32_t Version() const;
    bool VariableLengthIsa() const;
    bool WideData() const;
    std::int32_t ThreadNumber() const;
    std::int32_t VuUnits() const;
    const targets::jov::config& Config() const;
    bool IsSimulator();
    QuvComms* Quv() const;

    // ---- Static configuration and ZIZ block. ----
    bool ReadStaticConfiguration(bool force);
    bool ReadZizConfiguration();
    const std::array<std::uint32_t, jov::kStaticConfigWords>& StaticConfig() const {
        return staticConfig_;
    }
    const std::array<std::uint32_t, 6>& Ziz() const { return ziz_; }
    bool StaticConfigValid() const { return staticConfigValid_ != 0; }
    std::uint32_t ZizDirtyCount() const { return zizDirtyCount_; }
    // What the last window build left out (windows that would not fit 32 bits or wrap).
    const std::vector<std::string>& WindowsLeftOut() const { return windowsLeftOut_; }

    // ---- Registers and contexts. ----
    void RebuildRegisterList(bool initial);
    // The listing group of a listed register id (0 for an id not listed).
    std::uint32_t RegisterGroup(std::uint32_t id) const;
    void* GetContext(std::uint32_t contextClass) override;
    std::uint16_t GetContextSize(std::uint32_t contextClass) override;
    // The general context is kept from one connection to the next while the comms vouch for
    // the same halt (KeptHaltStamp: within one script call, with nothing sent since that could
    // change the core), until the core runs, steps or is reset, memory is written
    // (MemoryChangeCount), or a register write may have changed what it holds.
    bool FetchContext(std::uint32_t contextClass) override;
    bool FlushContext(std::uint32_t contextClass, bool forced) override;
    void InvalidateContext() override;
    // Registers outside the contexts are read and written one by one through the comms; a write
    // of one of them (a unit's register may be the current view's) ends the kept context.
    bool RegistersNeedReload(std::uint32_t number) override;
    void OnContextLoaded(std::uint32_t contextClass, bool result) override;
    // Whether the general context read at this stop still holds.
    bool KeepsGeneralContext();
    // Reads a register category as one block (the hardware return stack, 8192, is the one the
    // unwinder asks for); false when it cannot be read.
    bool LoadRegisterCategory(std::uint32_t category);
    // The loaded block of a category and its size in bytes; null when it is not loaded.
    const std::uint8_t* GetRegisterBlock(std::uint32_t category, std::size_t& size);
    RegisterSpecification GetPCRegister() override;
    RegisterSpecification GetSPRegister() override;
    RegisterSpecification GetFramePointerRegister() override;

    // ---- Memory spaces. ----
    MemoryTypeMap GetMemoryTypes() override;
    MemoryTypeMap GetMemoryTypes(bool withComplex);
    MemoryTypeDescription GetMemoryTypeDescription(std::uint32_t memoryType) override;
    std::uint32_t TranslateMemoryType(std::uint32_t memoryType,
                                      const TargetAddress& address) override;
    TargetAddress TranslateAddress(const TargetAddress& address) override;
    TargetAddress TranslateMatchAddress(const TargetAddress& address) override;
    CommsPtr CreateDefaultOSComms(const CommsPtr& comms) override;
    void OnMemoryRead(const TargetAddress& address, std::uint64_t size,
                      const MemoryAccessDescriptor& memoryType) override;
    void OnMemoryWritten(const TargetAddress& address, std::uint64_t size,
                         const MemoryAccessDescriptor& memoryType, const void* data) override;
    void OnMemoryWriteKind(const MemoryAccessDescriptor& memoryType) override;
    void PrepareResume(const ResumeRecord& resume) override;
    std::string GetCoreName(const std::string& familyName) override;
    // The text of a section the thread does not record: its windows come from the core.
    static std::string IgnoredSectionText(const std::string& name, const TargetAddress& address,
                                          std::uint64_t size);

    // ---- Instructions. ----
    std::uint8_t GetBytesPerCodeAddress();
    std::uint8_t GetMinInstrSize() override { return GetBytesPerCodeAddress(); }
    // Code addresses count code units, not bytes.
    std::uint8_t GetBytesPerAddressUnit() override { return GetBytesPerCodeAddress(); }
    std::uint8_t GetMaxInstrSize() override { return 12; }
    std::vector<std::uint8_t> GetInstrSizes() override;
    TargetAddress AlignToInstruction(const TargetAddress& address) override;
    TargetAddress AdvanceAddress(const TargetAddress& address,
                                 const InstructionBytes& instruction) override;
    std::shared_ptr<CGenericDisassembler> CreateDisassembler() override;

    // ---- Breakpoints, run status and stepping. ----
    bool HasHardwareBreakMechanism();
    // Forgets the hardware-mechanism answer, then loads the base's settings.
    void LoadBreakpointSettings(bsp::ZizContext* boardSupport) override;
    bool GetUseSoftBreaks(bool& changeable) override;
    void SetUseSoftBreaks(bool use) override;
    // Automatic software breakpoints are always on: the user's setting does not apply.
    bool GetAutoSoftBreakPolicy(bool& value, bool& userSettable) const override;
    bool SupportsBreakpointKind(std::uint32_t type, std::uint32_t mechanism,
                                std::uint32_t creationKind) override;
    bool CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                          const CBreakpointRequest& request) override;
    // The comparator breakpoint of a part of a multiple breakpoint. A part that finds every
    // comparator taken is not made: BreakpointResourcesInUse carries the comparator's refusal.
    std::unique_ptr<CBreakpoint> CreateOwnBreakpoint(const CBreakpointRequest& request) override;
    bool GetBreakpointValueLimits(std::uint32_t kind, std::uint32_t& width, std::uint64_t& maximum,
                                  std::uint64_t& mask, bool& supported) override;
    std::vector<std::uint8_t> GetBreakpointInstruction(const TargetAddress& address,
                                                       std::uint32_t kind) override;
    bool IsBreakpointInstructionAt(const TargetAddress& address,
                                   const std::vector<std::uint8_t>& bytes) override;
    std::int32_t GetBreakpointInstructionSize(const TargetAddress& address) override;
    bool IsBreakpointHitAt(const TargetAddress&) override { return true; }
    void DescribeErrorCode(StatusWords code, std::string& text, std::string& detail) override;
    std::uint32_t DecodeRunStatus() override;
    std::string GetStopDetailText(std::uint32_t stopCode) override;
    // The core steps one instruction in hardware (its single-step register), which the probe
    // runs when asked for a one-step resume.
    bool GetSingleStepSupport(bool& hardware, bool& software) override;
    // On a simulator the thread plans its steps itself, and the engine runs the core to a
    // breakpoint at the planned address; on hardware the core steps in hardware.
    bool SupportsStepping() override { return IsSimulator(); }
    // A step planned by the Jov's step rules (jov::PrepareStep): the request kind is the step's
    // class, the decoded flags its kind and options.
    bool AnalyseStep(std::uint32_t flags, const StepRecord& step, const TargetAddress& from,
                     TargetAddress& next, ThreadStopState& stop, bool& skip) override;
    bool IsStepFlagSet(std::uint32_t flags) override { return (flags & 0x8000) != 0; }
    bool IsStepFlagClear(std::uint32_t flags) override { return (flags & 0x4000) == 0; }
    bool IsDeferredBreakpointFlag(std::uint32_t flags) override { return (flags & 0x2000) != 0; }
    // Whether a comparator of the core's hardware breakpoint block holds the address.
    bool IsHardwareBreakHit(const TargetAddress& address);
    bool IsBreakpointAtAddress(const TargetAddress& address);

protected:
    // The size of the instruction at the address as the thread's decoder finds it.
    virtual bool DecodeInstructionSize(const TargetAddress& address, std::uint32_t& size);

private:
    // The bytes of the instruction at its code address, which counts code units.
    bool ReadCodeUnits(InstructionBytes& instruction);
    // The core's comparator breakpoint for a hardware request of creation kind 3 where the core
    // has the mechanism; none otherwise.
    std::unique_ptr<CBreakpoint> MakeHardwareBreakpoint(const CBreakpointRequest& request);
    void ApplyDefaults();
    void ApplyGeometry();
    bool ReadStaticConfigContext();
    bool ReadWord(std::uint32_t address, std::uint32_t& word);
    bool ReadWords(std::uint32_t address, std::uint32_t* words, std::uint32_t count);
    void InstallWindows(const jov::Windows& windows);
    void NotifyManager(std::uint32_t code);
    void AddJovRegister(std::uint32_t id, std::uint32_t group, std::uint32_t attributes,
                        const jov::Bits& bits);
    void AddJovRegisterRange(jov::IdRange range, std::uint32_t group, std::uint32_t attributes,
                             const jov::Bits& bits = jov::Bits());
    void AddUnitRegisters(std::int32_t unit, std::int32_t bank, std::uint8_t highBit);
    MemoryTypeDescription DescribeSpace(std::uint32_t space);
    std::uint32_t SpaceUnit(std::uint32_t space);

    std::array<std::uint32_t, jov::kGeneralWords> general_{};
    std::array<std::uint32_t, jov::kStaticConfigWords> staticConfig_{};
    std::array<std::uint8_t, jov::kCallStackBytes> callStack_{};
    std::uint8_t staticConfigValid_ = 0;
    std::uint32_t zizDirtyCount_ = 1;
    std::array<std::uint32_t, 6> ziz_{};
    std::int32_t isSimulator_ = -1;
    std::uint8_t hardwareBreakKnown_ = 0;
    std::uint8_t hardwareBreakMechanism_ = 0;
    std::uint32_t staticConfigRecursion_ = 0;
    // The general context read at a stop, and the mark of the halt it was read at.
    bool generalKept_ = false;
    HaltMark generalMark_;
    std::map<std::uint32_t, std::uint32_t> registerGroups_;
    std::vector<std::string> windowsLeftOut_;
    std::unique_ptr<CCallStack> ownedCallStack_;
};
