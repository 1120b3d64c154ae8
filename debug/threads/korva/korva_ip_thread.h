#pragma once

// The Korva IP cores (processor types 0x1200, 0x1210, 0x1211, 0x1222 and 0x1299) and the Korva 2
// cores built on them (0x1300 to 0x1302). Over Oskelt a Korva IP core has DSP RAM in place of the
// DSP pointer registers, with four memory types whose sizes follow the DSP RAM control register
// (TXDRCTRL), trace registers on cores with the variant extension, and a map of shadow
// registers through which a software thread without OS information sees registers of the
// hardware thread that carries it. A Korva 2 core takes its register files, triggers, FPU and
// DSP from its configuration and adds the FX registers.

#include "debug/threads/korva/korva_qlv1_thread.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace korva_parameters {
// The instruction-set word of the Korva disassembler for a processor type code: the first
// Korva instruction set for the older cores, the second for every other code.
std::uint32_t KorvaIsaForTypeCode(std::uint32_t processorType);
// Bytes of a DSP RAM bank whose TXDRCTRL size field is field, with the control's scale c (bits
// 16-20): (field + 1) scaled up by c - 4, or down when c is below 4.
std::uint32_t DspRamBankSize(std::uint32_t control, std::uint32_t fieldShift);
} // namespace korva_parameters

class CThreadKorvaIP;
class CProfilerTraceProfile;
class CProgress;

namespace korva_profiler_targets {
// Makes the profiler target of a Korva IP thread, with the trace mechanism when the flag is set.
// The profilers above the thread models install it; until then a thread keeps none.
using Maker =
    std::function<boost::shared_ptr<CVornProfilerInterface>(CThreadKorvaIP&, bool traceMechanism)>;
// Installs the maker (empty removes it); returns the one it replaces.
Maker SetMaker(Maker maker);
} // namespace korva_profiler_targets

class CThreadKorvaIP : public CThreadOskelt {
public:
    static constexpr std::uint32_t kDefaultCoreId = 0x1020000;
    // The first DSP RAM memory type (D0RamA); D0RamB, D1RamA and D1RamB follow.
    static constexpr std::uint32_t kFirstDspRamType = 4;
    static constexpr std::uint32_t kLastDspRamType = 7;

    CThreadKorvaIP(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                   CGenericTarget* target, CGenericThread* parent);
    ~CThreadKorvaIP() override;

    // Whether the processor type code is one of the Korva IP codes.
    static bool IsKorvaIpType(std::uint32_t processorType);

    // ---- Registers. ----
    bool IsRegisterPresent(std::uint32_t number) override;
    bool IsReducedDsp() override;
    bool HasVariantExtension() override;
    std::uint32_t GetDspRamAddressRegisterCount() override;
    std::uint32_t GetDspRamIncrementRegisterCount() override;
    void AddDspPointerRegisters() override;
    void AddExtraRegisters() override;
    std::uint32_t GetRegisterBlockOffset(std::uint32_t category) override;
    std::uint32_t GetRegisterBlockSize(std::uint32_t category) override;
    std::uint8_t* RegisterContext() override;
    // The TXDRCTRL value seen last is kept; a changed one changes the register layout.
    void OnContextLoaded(std::uint32_t contextClass, bool result) override;

    // ---- Shadow registers and hardware registers. ----
    virtual void StoreShadowRegister(std::int32_t number, const integer_variant& value);
    virtual bool LoadShadowRegister(std::int32_t number, integer_variant& value);
    // A software thread without OS information reads its carrier's shadow copy; every other
    // thread reads the register.
    virtual bool ReadHardwareRegister(std::uint32_t number, integer_variant& value);
    // Keeps TXDRCTRL for the software threads before an OS walk.
    virtual void PrepareOSWalk();
    // A Linux kernel with its debug stub: the reader of the kernel's Korva task structures
    // (which throws OSThreadDetails::Error when the program lacks them); else the no-OS form.
    std::unique_ptr<OSThreadDetails> CreateOSThreadDetails(const COSInfo& info) override;
    // The hardware thread that carries this software thread; none for a hardware thread.
    CGenericThread* GetCarrierThread();

    // ---- Trace profiling. ----
    // Profiles this hardware thread's records of a RAW trace file (with its ".hdr" header) into
    // the profile, which the caller cleared; the header receives the trace registers the file
    // was loaded with. The result code of ProfileRawTraceFile: 0 profiled, 1 load failed, 2 no
    // records of the thread, 3 the call stack limit, 4 no header file, 5 the thread not in the
    // header, 6 processing failed.
    virtual int ProfileRawTrace(CProfilerTraceProfile& profile,
                                std::array<std::uint32_t, 16>& header, const std::string& rawPath,
                                CProgress* progress);

    // ---- DSP RAM memory types. ----
    bool HasDspRam();
    MemoryTypeMap GetMemoryTypes() override;
    MemoryTypeDescription GetMemoryTypeDescription(std::uint32_t memoryType) override;
    // A DSP RAM address in words and the byte address it is, and back; other memory types
    // keep their addresses.
    TargetAddress ScaleAddressToBytes(const TargetAddress& address,
                                      std::uint32_t memoryType) override;
    TargetAddress ScaleAddressToUnits(const TargetAddress& address,
                                      std::uint32_t memoryType) override;

    // ---- Stops and the Linux debug stub. ----
    void OnHaltStatus(std::uint32_t runStatus) override;
    bool ReadRegisterBlockFromStub(std::uint32_t contextClass, void* buffer,
                                   std::uint32_t size) override;
    bool WriteRegisterBlockToStub(std::uint32_t contextClass, const void* buffer,
                                  std::uint32_t size) override;

    // ---- Profiling. ----
    // The Korva IP target made with the thread, else PC sampling.
    CVornProfilerInterface* GetProfilerInterface() override;

protected:
    // Makes the thread's Korva IP target by its trace-mechanism test.
    void MakeProfilerTarget();

    // Bytes per address unit of a memory type the thread lists other than 0; 0 for the others.
    std::uint32_t ListedUnitSize(std::uint32_t memoryType);
    // The trace and FX registers of the later layouts: at the trace block and FX block.
    void AddTraceRegisterEntries(std::uint32_t offset);
    // The DSP RAM form of the DSP registers from base offset base.
    void AddDspRamRegisterEntries(std::uint32_t base);
    // The block layout in the order general, control, accumulators, DSP, trace and
    // floating-point, each block after the one before; sizes by category.
    std::uint32_t ChainedBlockOffset(std::uint32_t category);
    // Whether a register the base rule of the Korva IP cores leaves out.
    bool KorvaIpRegisterPresent(std::uint32_t number);

    std::map<std::int32_t, integer_variant> shadowRegisters_;
    bool dspRamControlSeen_ = false;
    std::uint64_t dspRamControl_ = 0;
    bool refreshing_ = false;

private:
    std::array<std::uint8_t, 884> context_{};
    boost::shared_ptr<CVornProfilerInterface> profilerTarget_;
};

class CThreadKorva2 : public CThreadKorvaIP {
public:
    static constexpr std::uint32_t kProcessorType = 0x1300;

    CThreadKorva2(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                  CGenericTarget* target, CGenericThread* parent);
    ~CThreadKorva2() override;

    static bool IsKorva2Type(std::uint32_t processorType);

    // ---- Parameters from the configuration. ----
    bool HasFpu() override;
    bool HasDsp(std::uint32_t variant) override;
    std::uint32_t GetProcessorId() override;
    bool UsesExtendedContextLayout() override;
    std::uint32_t GetDataRegisterSlots() override;
    std::uint32_t GetAddressRegisterSlots() override;
    std::uint32_t GetTriggerRegisterCount() override;
    std::uint32_t GetFirstAccumulatorHalf() override;
    std::uint32_t GetFirstAccumulator() override;
    std::uint32_t GetAccumulatorHalfCount() override;
    std::uint32_t GetAccumulatorCount() override;
    std::uint32_t GetFloatRegisterCount() override;
    std::uint32_t GetFloatPairRegisterCount() override;
    std::uint32_t GetOptionalRegisterCount() override;
    bool HasConfigurableExtension() override;
    bool HasExtendedUnits() override;
    bool HasCompleteDspState() override;
    bool IsReducedDsp() override;
    bool HasVariantExtension() override;
    std::uint32_t GetCodeTriggerCount() override;
    std::uint32_t GetDataTriggerCount() override;

    // ---- Registers. ----
    bool IsRegisterPresent(std::uint32_t number) override;
    bool GetRegisterPartner(std::uint32_t number, std::uint8_t part, std::uint32_t index,
                            RegisterSpecification& partner, bool& flag) override;
    bool ExtractSubRegister(const RegisterSpecification& reg,
                            std::vector<SubRegisterPiece>& pieces) override;
    void AddAccumulatorRegisters() override;
    void AddDspPointerRegisters() override;
    void AddExtraRegisters() override;
    std::uint32_t GetRegisterBlockSize(std::uint32_t category) override;
    std::uint8_t* RegisterContext() override;

    // ---- Memory types. ----
    // The Vantle data and code views of the core's memory, beside the Korva IP types.
    MemoryTypeMap GetMemoryTypes() override;
    MemoryTypeDescription GetMemoryTypeDescription(std::uint32_t memoryType) override;

    // ---- Breakpoints, stops and calls. ----
    // Without code triggers software breakpoints are always used.
    bool GetUseSoftBreaks(bool& changeable) override;
    void SetUseSoftBreaks(bool use) override;
    std::uint32_t DecodeRunStatus() override;
    void DescribeMemoryFault(std::uint32_t detail, std::string& cause, std::string& text) override;
    // A call frame may not touch 0x82000000 to 0x83FFFFFF.
    bool PrepareCallFrame(const TargetAddress& first, const TargetAddress& second) override;
    void PrepareOSWalk() override;
    // CT.29 bit 4 with the TXCATCH0 field 4: the memory fault was an unaligned access.
    bool IsUnalignedAccessFault();

    // ---- Vantle mode and translated memory. ----
    // The event that the program or instruction set changed.
    static constexpr std::uint32_t kInstructionSetChangedEvent = 25;
    // The memory-mapped copy of CT.29 of hardware thread 0; each further thread's is 0x1000 on.
    static constexpr std::uint32_t kVantleModeCopy = 0x048000E8;
    static constexpr std::uint32_t kVantleModeCopyStride = 0x1000;
    // The mode is bit 7 of CT.29. While it is unknown, the first question reads the register.
    bool HasVantle() override;
    bool IsVantleCodeAddress(const TargetAddress& address) override;
    // Reads CT.29 and takes up its mode bit; a failed read changes nothing.
    void RefreshVantleMode();
    // Takes up the mode bit of a CT.29 value: a change, and the first value after the mode was
    // unknown, raise the instruction-set event.
    void UpdateVantleMode(std::uint32_t value);
    // A control-register load may have changed the mode.
    void OnContextLoaded(std::uint32_t contextClass, bool result) override;
    // The mode is unknown again, and the probe is told again not to translate Vantle code.
    void InvalidateContext() override;
    void OnHaltStatus(std::uint32_t runStatus) override;
    // A 4-byte write of this hardware thread's CT.29 copy sets the mode.
    void OnMemoryWritten(const TargetAddress& address, std::uint64_t size,
                         const MemoryAccessDescriptor& memoryType, const void* data) override;
    MemoryTranslator& GetMemoryTranslator() override;
    // The Vantle code type reads and writes plain memory, in Vantle mode through the
    // translator, in front of what the other types use.
    MemoryReaderWriter& GetMemoryReaderWriter(const MemoryAccessDescriptor& memoryType) override;
    MemoryReaderWriter&
    GetUncachedMemoryReaderWriter(const MemoryAccessDescriptor& memoryType) override;
    // The breakpoint manager sees a plain access that crosses from one Vantle region into
    // another as one access per region.
    void MaskBreakpointsInRead(const MemoryAccessOptions& request, const TargetAddress& address,
                               std::uint64_t size, void* buffer) override;
    void MaskBreakpointsInWrite(const MemoryAccessOptions& request, const TargetAddress& address,
                                std::uint64_t size, void* buffer) override;
    // A loaded section in Vantle code is also kept at its translated address, packed.
    std::string AddProgramSection(const ProgramSection& section) override;
    // A software breakpoint in Vantle code is seen packed at the translated address too.
    bool AccessMayHoldBreakpoints(const MemoryAccessDescriptor& access, const TargetAddress& start,
                                  std::uint64_t length) override;
    bool AliasOfBreakpoint(const MemoryAccessDescriptor& access, const TargetAddress& address,
                           TargetAddress& alias, SharedOriginal& record) override;
    bool StoreAliasOriginal(const MemoryAccessDescriptor& access, const TargetAddress& address,
                            const TargetAddress& alias, SharedOriginal& original) override;

private:
    // Sets the probe's "Vantle Translations" item to 0: the thread serves the Vantle view
    // itself. A probe without the item says so, and the thread goes on without it.
    void TurnOffProbeTranslations();
    // Whether a breakpoint's patch at the address has a packed form for the access.
    bool HasTranslatedPatch(const MemoryAccessDescriptor& access, const TargetAddress& address,
                            const SharedOriginal& record);
    // The length of the first part of an access that crosses a Vantle region boundary; 0 when
    // the breakpoint manager sees the access whole.
    std::uint64_t VantleSplit(const MemoryAccessOptions& request, const TargetAddress& address,
                              std::uint64_t size);
    // The view over below for an access of the memory type: for the Vantle code type, plain
    // memory, translated in Vantle mode; below itself for the other types.
    MemoryReaderWriter& TranslatedView(const MemoryAccessDescriptor& memoryType,
                                       MemoryReaderWriter& below);

    std::array<std::uint8_t, 956> context_{};
    // -1 unknown, 0 off, 1 on.
    std::int32_t vantleMode_ = -1;
    bool vantleModeProbe_ = true;
    VantleMemoryTranslator vantleTranslator_;
    // One view over each memory it was put in front of, kept while the thread lives: an access
    // in progress may hold one while another access asks for the view.
    struct VantleCodeView;
    std::map<MemoryReaderWriter*, std::shared_ptr<VantleCodeView>> translatedViews_;
};
