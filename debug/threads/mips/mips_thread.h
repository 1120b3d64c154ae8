#pragma once

// The thread model of every MIPS core. CThreadMIPS holds what all MIPS cores share: the register
// numbering and categories, the program counter's ISA bit, the configuration refreshed from live
// registers, the performance counter pairs, and the place of the trigger models and the trace
// method. It is abstract: CThreadMIPS32 and CThreadMIPS64 answer what depends on the width.

#include "debug/threads/generic_thread.h"
#include "debug/threads/iflowtrace_access.h"
#include "debug/threads/mips/isa/mips_break_codes.h"
#include "debug/threads/mips/isa/mips_isa_geometry.h"
#include "debug/threads/mips/isa/mips_isa_modes.h"
#include "debug/threads/mips/stop/mips_semihosting.h"
#include "debug/threads/mips/stop/mips_stop_host.h"
class CCallStack;
class CThreadMIPS;
class MipsTrigger;
struct CBreakpointRequest;

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "debug/threads/mips/mem/mips_segmentation.h"
#include "debug/threads/mips/regs/mips_register_list.h"

namespace targets {
namespace mips {
class config;
}
} // namespace targets
namespace drseg {
class register_accessor;
}

namespace mips_thread {

// Register numbers of the MIPS index space.
constexpr std::uint32_t kZeroRegister = 0;
constexpr std::uint32_t kStackPointer = 29;
constexpr std::uint32_t kFramePointer = 30;
constexpr std::uint32_t kHi = 64;
constexpr std::uint32_t kLo = 65;
constexpr std::uint32_t kPC = 66;
constexpr std::uint32_t kFir = 67;
constexpr std::uint32_t kFcsr = 71;
constexpr std::uint32_t kStatus = 84;
constexpr std::uint32_t kConfig5 = 248;
constexpr std::uint32_t kSegCtl0 = 141;
constexpr std::uint32_t kSegCtl1 = 173;
constexpr std::uint32_t kSegCtl2 = 205;
// The last CP0 register (register 31, select 7).
constexpr std::uint32_t kLastCp0 = 72 + 31 + 32 * 7;

// Register categories (bit values); 0 stands for all of them.
constexpr std::uint32_t kCategoryAll = 0;
constexpr std::uint32_t kCategoryGeneral = 2;
constexpr std::uint32_t kCategoryFpu = 4;
constexpr std::uint32_t kCategoryDsp = 512;
constexpr std::uint32_t kCategoryMsa = 1024;

// Block sizes of the categories at their largest.
constexpr std::uint32_t kDspBlockSize = 28;
constexpr std::uint32_t kFpuBlockSize = 276;
constexpr std::uint32_t kFpuBlockSize32 = 148;
constexpr std::uint32_t kMsaBlockSize = 544;

// Thread events the MIPS thread posts.
constexpr APPNOTIFY kConfigurationChangedEvent = 6;
constexpr APPNOTIFY kProgramChangedEvent = 25;
constexpr APPNOTIFY kConfigurationInvalidEvent = 41;
constexpr APPNOTIFY kMtThreadStateEvent = 19;

// The "no TC" index of SetActiveTc.
constexpr std::uint32_t kNoActiveTc = 0xFFFFFFFFu;

// One performance counter pair of one thread context, as last read or written.
struct PerformanceCounterRecord {
    std::uint32_t tc = 0;
    std::string controlName;
    std::string countName;
    std::uint32_t control = 0;
    std::uint32_t count = 0;
};

// The register numbers of counter pair n (0 to 3): control, count.
std::uint32_t PerformanceControlRegister(std::uint32_t pair);
std::uint32_t PerformanceCountRegister(std::uint32_t pair);

// Where a core's data triggers keep their value byte lanes and range-implemented bit in the
// control register: low-lane shift and mask, the range-implemented bit (-1 for none), high-lane
// shift and mask, and whether the 32-bit core has the wide lane layout.
struct data_breakpoint_layout {
    std::int32_t low_shift = 4;
    std::int32_t low_mask = 255;
    std::int32_t range_bit = 34;
    std::int32_t high_shift = 14;
    std::int32_t high_mask = 255;
    std::int32_t wide = 0;
};

// One comparator of a thread: (unit type, index), the unit type 1 instruction, 2 data, 0 none.
using comparator_pair = std::pair<std::int32_t, std::int32_t>;

// Unit types.
constexpr std::int32_t kNoUnit = 0;
constexpr std::int32_t kCodeUnit = 1;
constexpr std::int32_t kDataUnit = 2;

// A hardware breakpoint unit: the comparators of one kind (instruction or data) of a core, each
// with its trigger. It hands comparators out to hardware breakpoints, programs one from a
// breakpoint request, tells which one hit and lists the complex-trigger combinations the
// hardware offers. An index is a comparator number.
class mipshwbreak {
public:
    virtual ~mipshwbreak() = default;

    // Disables and frees the comparator; false for an index out of range or a target failure.
    virtual bool Release(std::int32_t index) = 0;
    // Enables the comparator and marks it in use (1 for a break action, 2 for another); false
    // for an index out of range or a target failure.
    virtual bool Arm(std::int32_t index) = 0;
    // The comparator to take: the requested one (-1 any) when free and, for a range, range
    // capable; -1 when none fits. Nothing is marked in use.
    virtual std::int32_t Allocate(std::int32_t requested, bool needsRange) = 0;
    virtual bool MarkFree(std::int32_t index) = 0;
    // Programs the comparator's trigger from the request and writes it.
    virtual bool Program(const CBreakpointRequest& request, std::int32_t index) = 0;
    virtual std::int32_t GetNumTriggers() = 0;
    // Whether the comparator hit; a hit is cleared.
    virtual bool IsTriggered(std::int32_t index) = 0;
    virtual void ClearAllHits() = 0;
    virtual std::uint32_t GetRangeCapableMask() = 0;
    virtual std::uint32_t GetGuestCapableMask() = 0;
    // The comparator's trigger, shared; empty for an index out of range.
    virtual std::shared_ptr<MipsTrigger> GetTrigger(std::int32_t index) = 0;
    virtual std::vector<comparator_pair> GetTupleCandidates() = 0;
    virtual std::vector<comparator_pair> GetQualifiedCandidates() = 0;
    virtual std::vector<comparator_pair> GetPrimedCandidates() = 0;
    virtual std::vector<comparator_pair> GetTupleChoices(std::int32_t index) = 0;
    virtual std::vector<comparator_pair> GetQualifiedChoices(std::int32_t index) = 0;
    virtual std::vector<comparator_pair> GetPrimedChoices(std::int32_t index) = 0;
    virtual std::int32_t GetUnitType() = 0;
    virtual std::uint64_t GetPassCountLimit(std::int32_t index) = 0;
    // The live pass counter plus one.
    virtual std::int64_t GetPassCount(std::int32_t index) = 0;
    // Stores count - 1 (0 below 1) and writes it.
    virtual void SetPassCount(std::int32_t index, std::int32_t count) = 0;
    // The next hit tests and pass counts read the target afresh.
    virtual void ForgetCachedState() = 0;
    // Frees every comparator and disables them all on the core as it holds them now.
    virtual void ClearAll() = 0;

    // Empty in every unit; a breakpoint whose configuration fails without a text of its own
    // reports it.
    std::string last_error;
};

// The null unit of a thread whose unit is not made (yet): no comparators, every allocation
// fails.
class dummy_mipshwbreak : public mipshwbreak {
public:
    bool Release(std::int32_t) override { return false; }
    bool Arm(std::int32_t) override { return false; }
    std::int32_t Allocate(std::int32_t, bool) override { return -1; }
    bool MarkFree(std::int32_t) override { return false; }
    bool Program(const CBreakpointRequest&, std::int32_t) override { return false; }
    std::int32_t GetNumTriggers() override { return 0; }
    bool IsTriggered(std::int32_t) override { return false; }
    void ClearAllHits() override {}
    std::uint32_t GetRangeCapableMask() override { return 0; }
    std::uint32_t GetGuestCapableMask() override { return 0; }
    std::shared_ptr<MipsTrigger> GetTrigger(std::int32_t) override { return nullptr; }
    std::vector<comparator_pair> GetTupleCandidates() override { return {}; }
    std::vector<comparator_pair> GetQualifiedCandidates() override { return {}; }
    std::vector<comparator_pair> GetPrimedCandidates() override { return {}; }
    std::vector<comparator_pair> GetTupleChoices(std::int32_t) override { return {}; }
    std::vector<comparator_pair> GetQualifiedChoices(std::int32_t) override { return {}; }
    std::vector<comparator_pair> GetPrimedChoices(std::int32_t) override { return {}; }
    std::int32_t GetUnitType() override { return kNoUnit; }
    std::uint64_t GetPassCountLimit(std::int32_t) override { return 0; }
    std::int64_t GetPassCount(std::int32_t) override { return 0; }
    void SetPassCount(std::int32_t, std::int32_t) override {}
    void ForgetCachedState() override {}
    void ClearAll() override {}
};

// Kept by the hardware threads of one core together: the instruction and data models that the
// core marks shared (bit 15 of its breakpoint status words), so that a comparator one thread has
// taken is not offered to another, and the threads that hold the record.
struct core_trigger_models {
    std::shared_ptr<mipshwbreak> instruction;
    std::shared_ptr<mipshwbreak> data;
    // The threads each shared model reads and writes through.
    CThreadMIPS* instructionCarrier = nullptr;
    CThreadMIPS* dataCarrier = nullptr;
    std::vector<CThreadMIPS*> threads;
};

// The trace method of a MIPS thread whose trace facilities are not known, or that has none.
class NullTrace : public IMIPSTrace {
public:
    std::int32_t ProbeWidth() override { return 3; }
};

} // namespace mips_thread

class CThreadMIPS : public CGenericThread {
public:
    ~CThreadMIPS() override;

    bool Connect(bool stateProcessing, bool& madeConnection) override;
    void Disconnect() override;

    // Switches the core's PC sampling on before the comms start sampling (a non-zero duration);
    // a core without PC sampling refuses with std::runtime_error.
    bool SamplePC(std::uint32_t flags, std::uint32_t duration, std::uint32_t threads,
                  std::uint32_t oversamples) override;
    // The core description; never null once the thread is built.
    targets::mips::config& Configuration() const;
    // The length of the all-registers reply of the gdbserver the thread sits behind (0 when it
    // gave none, or without one).
    std::uint32_t GdbServerReplySize() const { return gdbReplySize_; }
    std::uint32_t DefaultIsaMode() const { return defaultIsaMode_; }
    std::uint32_t ProgramAseWord() const { return programAseWord_; }

    // ---- Registers, categories and the configuration refresh. ----
    // The partner of a register pair; isAccumulator tells the accumulators apart.
    bool SplitRegisterPair(std::uint32_t number, std::uint32_t& partner, bool& isAccumulator);
    bool IsValidRegisterIndex(std::uint32_t number) override;
    // Status and Config5 select the register layout: reading or writing them refreshes the
    // configuration.
    bool RegistersNeedReload(std::uint32_t number) override;
    void OnContextLoaded(std::uint32_t contextClass, bool result) override;
    // Whether a write of these registers changes the configuration (Config5 among them).
    bool RegistersNeedRefresh(const std::vector<std::uint32_t>& numbers);

    // Reads and writes past the debug-register cache; a write makes the cache forget what it
    // knew of the registers written.
    std::vector<integer_variant> ReadRegistersByNumber(const std::vector<std::uint32_t>& numbers);
    void WriteRegistersByNumber(const std::vector<std::uint32_t>& numbers,
                                const std::vector<integer_variant>& values);
    integer_variant ReadRegisterByNumber(std::uint32_t number);
    void WriteRegisterByNumber(std::uint32_t number, const integer_variant& value);
    // One register of the MIPS register table by id (an IDXMIPS), through the comms and past the
    // debug-register cache, as the trigger actions reach the registers they share; a read
    // answered without a value is refused with std::runtime_error, comms errors pass out.
    integer_variant ReadRegisterById(std::uint32_t id) { return ReadRegisterByNumber(id); }
    void WriteRegisterById(std::uint32_t id, const integer_variant& value) {
        WriteRegisterByNumber(id, value);
    }
    // Reads a register of the category when it is in the register list and of that category
    // (category 0: of any); false, value empty, otherwise.
    bool ReadRegisterInCategory(std::uint32_t category, std::uint32_t number,
                                integer_variant& value);

    // The program counter's ISA bit: "pc" reads without it, "$pc" reads the raw register, and a
    // "$pc" write sets it for compressed code. A write makes the debug-register cache forget the
    // register.
    bool ReadRegisterValue(const RegisterSpecification& reg, integer_variant& value) override;
    bool WriteRegistersByIndex(const RegisterSpecification& reg,
                               const integer_variant& value) override;
    // The PC without its ISA bit; a 32-bit core's addresses sign-extended on a 64-bit thread.
    bool ReadPC(TargetAddress& address) override;

    void ApplyABI(std::uint32_t abiCode) override;
    std::uint32_t ArgumentRegisterFirst() const { return argumentFirst_; }
    std::uint32_t ArgumentRegisterLast() const { return argumentLast_; }
    std::vector<std::string> GetArgumentRegisterNames();
    virtual std::uint32_t GetEffectiveAbi();

    std::uint32_t GetFpuRegisterWidth();
    bool HasFpu() override;
    bool HasDsp(std::uint32_t variant) override;

    // Re-reads Status, FIR and Config5 and adopts a configuration that changed in what selects
    // the register layout; a refresh started from inside a refresh does nothing.
    virtual void RefreshConfiguration(std::uint32_t category);
    bool RefreshInProgress() const { return refreshing_; }

    // Performance counter pairs by thread context. Every way out leaves no TC active.
    std::vector<mips_thread::PerformanceCounterRecord> ReadPerformanceCounters();
    void
    WritePerformanceCounters(const std::vector<mips_thread::PerformanceCounterRecord>& records);
    void RestorePerformanceCounters();
    // The base's word lists: (tc, pair, control, count) quadruples.
    std::vector<std::uint32_t> ReadPerformanceCounterRegs() override;
    void WritePerformanceCounterRegs(const std::vector<std::uint32_t>& values) override;
    void RestorePerformanceCounterRegs() override;

    // Register-list building: one register, or a range of those the tables name.
    void AddRegister(std::uint32_t number, std::uint32_t contextOffset, std::uint32_t category,
                     std::uint32_t accessKind, std::int32_t secondary);
    std::uint32_t AddRegisterRange(std::uint32_t first, std::uint32_t last);
    // The category a register of the list belongs to; 0 when it is not in the list.
    std::uint32_t RegisterCategory(std::uint32_t number) const;

    // ---- Fixed answers and register ids. ----
    // The nanoMIPS front end on a nanoMIPS core, the MIPS one otherwise.
    std::shared_ptr<CGenericDisassembler> CreateDisassembler() override;
    RegisterSpecification GetPCRegister() override;
    RegisterSpecification GetSPRegister() override;
    RegisterSpecification GetFramePointerRegister() override;
    std::int32_t GetTargetInfoWord() override { return 1; }
    // PRId without its revision byte.
    std::uint32_t GetProcessorId() override;
    std::string GetCoreName(const std::string& familyName) override;
    std::uint32_t GetModeList(std::uint32_t selector, std::vector<std::uint32_t>& modes) override;
    virtual bool HasEightByteLaneDataTriggers() { return false; }
    // Kind 1: the instruction-trigger capability word; otherwise the data-trigger one.
    std::uint32_t GetBreakpointSupportFlags(std::uint32_t kind) const;
    bool IsOnSimulatorProbe() const;

    // ---- Connection, run control and program files. ----
    // Called once a new connection is open: an invalid configuration on a hardware probe is
    // announced; otherwise the trigger set-up (until done once) and the run-state reset.
    void OnConnect() override;
    void ResetRunControlState();
    // On an MT core, asks for its thread contexts to be shown as threads: the core's own thread,
    // while it has no OS information and the registry's state for it is not 1.
    void NotifyMtThreadState();
    // Takes the program file's instruction-set word and the stack area its symbols announce;
    // the subclasses, which know the ABI the file implies, take it up with TakeUpProgramFile.
    virtual void OnProgramFileLoaded(std::uint32_t aseWord, std::uint32_t abiKind);
    // Back to the configured ABI, with no program's instruction sets or stack area; the program
    // that goes is announced, when one was.
    void OnProgramFilesCleared();
    void OnProgramLoadStarting() override;
    // A loaded program in full: its instruction-set word, then the ABI and the instruction set
    // that follow from it, and last its stack area.
    void TakeUpProgramFile(std::uint32_t aseWord, std::uint32_t abiCode);
    // A program (or its symbols) was loaded: the thread takes up its information record.
    void OnProgramLoaded() override;
    // The program the load's reload dropped is announced gone.
    void OnProgramLoadFailed() override;
    // The program file was reloaded or dropped: what came from the old one goes. Inside a load
    // the listeners hear only how the load changed the program, once it ends.
    void ProgramFileChanged() override;
    // The architecture code and ABI kind of the program's information record (0 and 0 while
    // none is loaded); only a 64-bit thread keeps them.
    virtual void TakeProgramRecord(std::uint32_t /*architecture*/, std::uint32_t /*abiKind*/) {}
    // The user region the loaded program's stack area became; empty when it made none.
    const std::optional<MemoryRegionRequest>& StackAreaRegion() const { return stackArea_; }

    // Instruction sets, breakpoints, stops and steps.
    // The ISA-mode word at an address: the script's choice for code no program describes, else
    // the default ISA; with withAse the core's ASE bits are added.
    std::uint32_t GetIsaModeAtAddress(const TargetAddress& address, bool withAse);
    std::uint32_t IsaModeAt(std::uint64_t address);
    std::uint32_t GetIsaModeForCompression(std::uint32_t mode, bool wantCompressed);
    // Inquires the target status and takes the default ISA from its mode word.
    void RefreshIsaFromStatus();
    // Sets the default ISA from a status mode word; a change is announced (event 25).
    void SetIsaFromStatusWord(std::uint32_t modeWord);
    // A script's ISA choice for code that no program file describes; 0 clears it.
    void SetIsaMode(std::uint32_t isaCode) override;
    std::uint8_t GetMinInstrSize() override;
    std::uint8_t GetMaxInstrSize() override;
    // An instruction's bytes, read with the next instruction's (a branch's delay slot, which a
    // step reads next) and kept while the halt they were read in holds (the same script call,
    // no memory written since).
    bool ReadInstructionBytes(InstructionBytes& instruction) override;
    std::vector<std::uint8_t> GetInstrSizes() override;
    // The sizes of the ISA at the address; the thread's smallest and largest for an ISA the
    // size table does not know.
    bool GetMinMaxInstrSizesAtAddress(const TargetAddress& address, std::uint8_t& minimum,
                                      std::uint8_t& maximum) override;
    // The start of the instruction before the address; PreviousAddressWouldWrap below 0.
    TargetAddress AlignToInstruction(const TargetAddress& address) override;
    // The record carries the ISA of the address: while the stack unwinds, or an outer frame is
    // selected, that of the frame whose code covers it.
    void PrepareInstructionRecord(const TargetAddress& address, std::uint32_t length,
                                  InstructionRecord& record) override;
    TargetAddress AddressAfterInstruction(const TargetAddress& address, std::uint8_t size,
                                          std::uint8_t flag, std::uint8_t secondSize);
    bool IsLoadStoreAt(const TargetAddress& address);
    std::uint64_t AdjustAddressForIsa(const TargetAddress& address, std::uint64_t value) override;
    std::string GetCoreDisplayName(const std::string& defaultName) const;

    // SDBBP in the encoding of the ISA at the address (BREAK behind the Linux debug stub), each
    // planted breakpoint with a code of its own from the core's pools.
    std::vector<std::uint8_t> GetBreakpointInstruction(const TargetAddress& address,
                                                       std::uint32_t instructionSet) override;
    bool IsBreakpointInstructionAt(const TargetAddress& address,
                                   const std::vector<std::uint8_t>& bytes) override;
    std::int32_t GetBreakpointInstructionSize(const TargetAddress& address) override;
    // False where SDBBP would be a reserved instruction (Config5.SBRI outside kernel mode).
    bool CanWriteSoftwareBreakpoint(const TargetAddress& address) override;
    std::int32_t GetBreakpointKind(const TargetAddress& address);
    bool SupportsBreakpointKind(std::uint32_t type, std::uint32_t mode,
                                std::uint32_t implementation) override;
    std::int32_t GetHardwareBreakpointCount(std::uint32_t kind) override;
    void ClearHardwareTriggers() override;
    // The core-wide pools of break codes, shared with the parent thread.
    mips_isa::BreakCodePools& BreakCodes();

    // Stops: the reason from the debug status words, and their texts.
    std::uint32_t DecodeRunStatus() override;
    void DescribeErrorCode(StatusWords code, std::string& text, std::string& detail) override;
    void GetStopCauseText(std::string& cause, std::string& kind);
    // Steps: the core single-steps in hardware (EJTAG Debug.SSt).
    bool GetSingleStepSupport(bool& hardware, bool& software) override;
    bool IsInDelaySlot(const TargetAddress& address, const TargetAddress& next) override;
    bool GetDelaySlotAddress(const TargetAddress& address, TargetAddress& slot, bool allowCompact);
    void AdjustPcAfterStop();
    bool MatchesBreakpointAddress(const TargetAddress& stop, const TargetAddress& breakpoint,
                                  bool& viaDelaySlot);
    bool StopIsSoftwareStep(std::uint32_t flow);
    bool GetStepMethod(bool& defaultMethod, bool& userChoiceApplies) override;
    bool RegistersInTargetByteOrder();

    // Boot modes and semihosting.
    std::vector<BootMode> GetBootModes() override;
    bool ApplyBootMode(std::uint32_t isaMode) override;
    std::vector<mips_stop::MipsSemihostingSymbol> GetSemihostingBreakpointSymbols();
    // The semihosting symbols as the file server records them.
    std::vector<FileServerFunction> FileServerFunctions() override;
    // The semihosting break of the instruction set at the address.
    std::vector<std::uint8_t> FileServerPatch(const TargetAddress& address) override;
    bool IsSemihostingBreakInstruction(const TargetAddress& address,
                                       const std::vector<std::uint8_t>& bytes) override;

    // A 32-bit core's addresses go to the probe as the core holds them: 32 bits wide.
    TargetAddress CommsMemoryAddress(const TargetAddress& address) override;
    // A 32-bit core runs 32-bit operation on a 64-bit thread too: its registers and pointers
    // are 4 bytes, only its addresses are sign-extended.
    bool Is64Bit() override;

    // Breakpoints and stops meet at the address as the thread reads the PC: a 32-bit core's
    // addresses sign-extended on a 64-bit thread.
    TargetAddress TranslateAddress(const TargetAddress& address) override;
    // The way back, for comparing a thread address with a breakpoint's: a 32-bit core's
    // sign-extended address as its 32 bits.
    TargetAddress TranslateMatchAddress(const TargetAddress& address) override;
    bool AddressesMatch(const TargetAddress& a, const TargetAddress& b, bool& modeDiffers) override;

    mips_isa::CoreIsa CoreIsa();
    mips_stop::MipsCoreTraits CoreTraits();
    // The instruction geometry's decoder: the front end's decode at an address.
    mips_isa::InstructionDecoder GeometryDecoder();
    mips_stop::CMipsInstructionDecoder& InstructionDecoder() { return *decoder_; }

    // ---- Width-dependent answers of the subclasses. ----
    virtual std::uint32_t GetGeneralRegisterBlockSize() = 0;
    virtual std::uint32_t GetDspRegisterBlockSize() = 0;
    virtual std::uint32_t GetStandardIsaMode() = 0;
    virtual std::uint32_t GetMicroMipsIsaMode() = 0;
    virtual std::uint32_t GetNanoMipsIsaMode() = 0;
    virtual void BuildRegisterList() = 0;

    // ---- Placeholders for the layers still to come. ----
    // The core's debug registers by id, through the thread's cache of them (made with the
    // thread); the breakpoint accessors and triggers of the thread work through it.
    drseg::register_accessor& DebugRegisters() { return *debugRegisters_; }
    const std::shared_ptr<drseg::register_accessor>& DebugRegisterAccess() const {
        return debugRegisters_;
    }
    // The thread's hardware breakpoint units: the null units (no comparators, every allocation
    // fails) until SetUpHardwareBreakpoints has put the core's own units in their place.
    std::shared_ptr<mips_thread::mipshwbreak> GetCodeBreakpointUnit();
    std::shared_ptr<mips_thread::mipshwbreak> GetDataBreakpointUnit();
    // The number of comparators of a unit.
    std::int32_t BreakpointUnitCount(std::int32_t unitType);
    // Once per hardware thread on a hardware probe whose core has EJTAG and says which
    // comparators it has (or is known to have them): reads the breakpoint status registers when
    // nothing of them is known, puts the core's instruction and data units in place of the null
    // units (a new unit disables every comparator; a unit the core's threads share is taken as
    // it is), records the breakpoint capabilities and tells the configuration which comparators
    // match ranges and guests. Run at construction and at each connection until it has
    // succeeded; a register access failure is logged and leaves it to the next connection, which
    // then places the breakpoints asked for meanwhile.
    void SetUpHardwareBreakpoints();
    bool HardwareBreakpointsSetUp() const { return hardwareBreakpointsSetUp_; }
    // The record this thread shares with the other hardware threads of its core (found through
    // its target, else its parent; a record of its own when there is none yet).
    mips_thread::core_trigger_models& CoreTriggerModels();
    // The set-up has not completed yet on a thread that it would give the core's comparators:
    // a hardware thread on a hardware probe whose valid configuration does not rule them out.
    bool HardwareBreakpointsPending() const;

    // ---- The thread's trigger operations over its two units. ----
    // Kind 0 tuple, 1 qualified, 2 primed choices of comparator index of unit type 1 or 2, as
    // (unit type, index) pairs.
    std::vector<mips_thread::comparator_pair>
    BreakpointChoices(std::int32_t kind, std::int32_t unitType, std::int32_t index);
    // The candidates of the kind of the instruction unit, then of the data unit.
    std::vector<mips_thread::comparator_pair> BreakpointChoicesForType(std::int32_t kind);
    // The same pairs as texts "<unit type>,<index>" (a primed choice of no comparator is "0,0"),
    // in the units' order; the facade and the scripts read them.
    std::vector<std::string> GetBreakpointChoices(std::uint32_t kind, std::uint32_t type,
                                                  std::uint32_t index) override;
    std::vector<std::string> GetBreakpointChoicesForType(std::uint32_t kind) override;
    // The number of comparators of the instruction (kind 0) or the data unit (kind 1).
    std::int32_t GetComplexChoices(std::uint32_t kind) override {
        return GetHardwareBreakpointCount(kind);
    }
    // The first instruction comparator that hit (1, index), else the first data comparator
    // (2, index), else (0, -1); the hit found is cleared.
    mips_thread::comparator_pair FirstTriggeredComparator();
    void SuspendTriggers();
    void ResumeTriggers();
    void ClearTriggerHits();
    // Code and watch requests of the hardware mechanism become a breakpoint on a comparator of
    // the instruction or the data unit.
    bool CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                          const CBreakpointRequest& request) override;
    std::unique_ptr<CBreakpoint> CreateOwnBreakpoint(const CBreakpointRequest& request) override;
    // Whether the thread's comms are a gdbserver's, which sets code breakpoints itself.
    bool BehindGdbServer();

    // ---- What the hardware triggers ask of their thread. ----
    // Read from the configuration only, never from the target.
    mips_thread::data_breakpoint_layout GetDataBreakpointLayout();
    std::uint32_t GetIsaModeAt(const TargetAddress& address, std::uint32_t, std::uint32_t);
    // Type 0: the trigger of instruction comparator index, type 1 that of data comparator index
    // (the unit made on first use); any other type, or an index out of range, has none.
    std::shared_ptr<MipsTrigger> GetMipsTrigger(std::uint32_t kind, std::uint32_t index) override;
    IMIPSTrace& TraceMethod() { return *trace_; }
    // Chooses the trace method among those the probe and the core allow and copies its
    // capabilities into the configuration; false when a runtime error stopped it.
    bool SelectTraceMethod();
    // The trace capabilities of the chosen method; a key the method does not report reads 0.
    std::int32_t TraceCapability(const std::string& key);
    const std::map<std::string, std::int32_t>& TraceCapabilities() const {
        return traceCapabilities_;
    }
    // The thread's trace operations, handed to the trace method.
    std::string ConfigureTrace(const std::string& configuration, bool apply) override;
    void StartTrace(bool flag) override;
    void StopTrace(bool flag) override;
    std::vector<std::uint32_t> ReadTrace(std::uint32_t count, std::uint32_t start,
                                         bool flag) override;
    std::int32_t GetTraceEntryCount(std::uint32_t wordSize) override;
    std::string GetTraceCaptureHeader(bool flag) override;
    void WriteTraceControl(std::uint32_t value) override;
    void WriteTraceControlFlagged(std::uint32_t value, bool flag) override;
    std::int32_t GetTraceModeBits() override;
    // Non-zero when the method drives a block that traces the whole system.
    std::int32_t GetTraceOption() override;
    // Bytes of a trace word of the core (its PRId's company and processor).
    std::int32_t GetTraceWordSize() override;
    // A new object describing the thread's trace support, owned by the caller (null while the
    // trace layer makes none).
    ITcbRevSupport* GetTcbRevSupport() override;
    // The profiler target of the thread, asked again at every call: none behind a simulator,
    // else PC sampling.
    CVornProfilerInterface* GetProfilerInterface() override;
    const std::vector<std::uint32_t>& DefaultTraceConfiguration() const {
        return traceConfiguration_;
    }

    // Memory, caches and register blocks.
    // The memory types a MIPS thread lists, and its default map before a board description
    // (everything on a simulator, the boot exception vector page read-only on hardware).
    MemoryTypeMap GetMemoryTypes() override;
    // The table is built on first use and kept until the memory maps are marked for a rebuild
    // (regions added or cleared, a board description taken up, a segment control written), a
    // program file is loaded or cleared, or the configuration is refreshed.
    const MemoryTypeMap* KeptMemoryTypes() override;
    // How often the table of memory types has been built.
    std::uint64_t MemoryTypeBuilds() const { return memoryTypeBuilds_; }
    bool BuildDefaultMemoryMap(bool alreadyConfigured, MemoryMap& map,
                               zel::logger& logger) override;
    // A 32-bit core's addresses as the map holds them: sign-extended on a 64-bit thread.
    TargetAddress MemoryMapAddress(const TargetAddress& address) override;
    // Keeps the kseg0/kseg1 alias of the map in step with the segmentation control registers.
    void ReadSegmentationControl(std::uint32_t kind, MemoryMap& memoryMap) override;
    // Cache lines or tags of cache 0 or 1: the selector's kind is the cache, index the byte
    // index into a way, way the set count, word the way mask and count the flags word. Answers
    // the word size.
    std::uint32_t ReadCache(const CacheSelector& selector,
                            std::vector<std::uint8_t>& bytes) override;
    std::uint32_t ReadCacheInto(const CacheSelector& selector, void* destination,
                                std::size_t destinationSize) override;
    // The register blocks: one context per category (2 general, 4 FPU, 512 DSP, 1024 MSA), laid
    // out as the core description says; the comms fill them in host byte order.
    void* GetContext(std::uint32_t contextClass) override;
    std::uint16_t GetContextSize(std::uint32_t contextClass) override;
    bool ContextInTargetOrder() override;
    // The blocks read while the comms kept the thread halted stay from one connection to the
    // next while the comms vouch for the same halt (KeptHaltStamp: within one script call, with
    // nothing sent since that could change the core) and no memory was written; a block write
    // the core did not take ends them.
    bool FetchContext(std::uint32_t contextClass) override;
    bool FlushContext(std::uint32_t contextClass, bool forced) override;
    void InvalidateContext() override;
    // Behind a gdbserver the blocks are gathered from, and patched into, the gdbserver's
    // all-registers reply as its register descriptions place them.
    bool ReadRegisterBlockFromStub(std::uint32_t contextClass, void* buffer,
                                   std::uint32_t size) override;
    bool WriteRegisterBlockToStub(std::uint32_t contextClass, const void* buffer,
                                  std::uint32_t size) override;
    std::uint32_t GetRegisterBlockSize(std::uint32_t category, bool largest);
    // The byte offset of the category's block in the register context; -1 for none.
    std::int64_t GetRegisterBlockOffset(std::uint32_t category);
    // Loads the category's blocks (0: every block the core has enabled).
    bool LoadRegisterCategory(std::uint32_t category);
    // The register layout of the core as it is now.
    mips_regs::MipsRegisterLayout RegisterLayout();
    // What the debug-register cache knew of the registers goes: they were written past it.
    void ForgetDebugRegisters(const std::vector<std::uint32_t>& numbers);

protected:
    // Fills the register list from the layout: the block registers in slot order, then the
    // ranges read by number.
    void BuildMipsRegisterList();

protected:
    CThreadMIPS(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                CGenericTarget* target, CGenericThread* parent, std::uint32_t addressKind,
                std::uint32_t defaultIsaMode);
    // The set-up the concrete classes run once their part is built.
    void FinishConstruction(std::uint32_t abiCode);
    // Sign-extends a 32-bit core's address on a 64-bit thread.
    std::uint64_t CoreAddress(std::uint64_t value) const;
    // A 32-bit core's register is an address sign-extended, as its pc is.
    TargetAddress RegisterAddress(const integer_variant& value) const override;

private:
    void EnsureMipsConfiguration();
    void BuildDefaultTraceConfiguration();
    // The model of the unit type for this thread: the core's shared one when there is one, else
    // the one of the thread that carries the breakpoints, made there (and shared when the core
    // says so) while that thread still has the null unit.
    std::shared_ptr<mips_thread::mipshwbreak> TriggerModelFor(std::int32_t unitType);
    // Leaves the core's record: models made over this thread are taken from the threads that
    // share them (they set up again at their next connection).
    void LeaveCoreTriggerModels();
    // Finds out which cache TagHi and DataHi registers the core has, so that cache reads carry
    // the Hi halves where they exist; a core that cannot be reached keeps what it knew.
    void ProbeCacheRegisters();
    std::uint32_t CurrentAbiKind() const;

    std::vector<std::uint8_t> registerContext_;
    // The blocks kept of the halt that keptMark_ marks.
    std::uint32_t keptContexts_ = 0;
    HaltMark keptMark_;
    // The code ReadInstructionBytes read last, with the mark of its halt.
    InstructionBytes keptCode_;
    HaltMark keptCodeMark_;
    std::uint32_t defaultIsaMode_;
    std::uint32_t programAseWord_ = 0;
    // The program's instruction-set word as the listeners know it (event 25 tells them of each
    // change from 0, the word of no program); empty while they know of no program.
    std::optional<std::uint32_t> announcedAseWord_;
    bool loadUnderWay_ = false;
    // A reload inside the load under way dropped the program's state unannounced.
    bool reloadedInLoad_ = false;
    // Drops what the thread took up from the program file, announcing nothing.
    void ForgetProgramFile();
    // Event 25 when the listeners were told of a program: now there is none.
    void AnnounceNoProgram();
    // The same for the program that a reload inside the load dropped, when one did.
    void AnnounceDroppedProgram();
    std::uint32_t argumentFirst_ = 0;
    std::uint32_t argumentLast_ = 0;
    std::shared_ptr<drseg::register_accessor> debugRegisters_;
    std::shared_ptr<mips_thread::mipshwbreak> instructionTriggers_;
    std::shared_ptr<mips_thread::mipshwbreak> dataTriggers_;
    std::uint32_t instructionCapabilities_ = 0;
    std::uint32_t dataCapabilities_ = 0;
    bool hardwareBreakpointsSetUp_ = false;
    std::shared_ptr<mips_thread::core_trigger_models> coreTriggers_;
    std::unique_ptr<IMIPSTrace> trace_;
    std::map<std::string, std::int32_t> traceCapabilities_;
    CProfilerTarget_Statistical statisticalProfiler_{this};
    std::vector<std::uint32_t> traceConfiguration_;
    std::vector<mips_thread::PerformanceCounterRecord> performanceCounters_;
    std::map<std::uint32_t, std::uint32_t> registerCategories_;
    // The MIPS unwinder (CCallStack_MIPS): frames found from each function's prologue.
    std::unique_ptr<CCallStack> callStack_;
    bool refreshing_ = false;
    // Instruction sets, breakpoints, stops and steps.
    class StopHost;
    std::shared_ptr<StopHost> stopHost_;
    StopHost& Host();
    std::unique_ptr<mips_stop::CMipsInstructionDecoder> decoder_ =
        std::make_unique<mips_stop::CNoMipsInstructionDecoder>();
    std::shared_ptr<mips_isa::BreakCodePools> breakCodePools_;
    mips_isa::ScriptIsaModes scriptIsaModes_;
    // Memory, caches and register blocks.
    void AddBlockRegister(std::uint32_t number, std::uint32_t contextOffset, std::uint32_t category,
                          std::uint32_t accessKind, std::int32_t secondary,
                          std::uint32_t contextClass);
    // The same with the register's names under the current ABI kind already looked up, the
    // preferred one first (not empty).
    void AddNamedBlockRegister(std::uint32_t number, std::vector<std::string> names,
                               std::uint32_t contextOffset, std::uint32_t category,
                               std::uint32_t accessKind, std::int32_t secondary,
                               std::uint32_t contextClass);
    mips_threads::MipsSegmentationControl segmentation_;
    // The kept table of memory types and the memory maps' change count it was built at.
    std::optional<MemoryTypeMap> memoryTypes_;
    std::optional<MemoryRegionRequest> stackArea_;
    // Adds the stack area that the loaded program's symbols announce as a user region, in place
    // of the one of the program before.
    void TakeUpStackArea();
    // The program's instruction-set word becomes the thread's; listeners hear of a change.
    void TakeProgramAseWord(std::uint32_t aseWord);
    // Drops the stack area of the program loaded before.
    void ForgetStackArea();
    std::uint64_t memoryTypesAtChange_ = 0;
    std::uint64_t memoryTypeBuilds_ = 0;
    std::uint32_t gdbReplySize_ = 0;
};
