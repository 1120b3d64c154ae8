/*
 * Gives a generic debugger thread its MIPS behaviour, with the core's configuration object as the
 * state that most decisions rest on. Construction secures that configuration first, and
 * FinishConstruction then builds the register list, comparators and call stack from it.
 * Comparators that could not be set up then are tried again by OnConnect, through trigger models
 * that threads of one core may share. Loaded register contexts lead to RefreshConfiguration, which
 * rebuilds the register list when a layout bit has changed. Program loads run between a start call
 * and a loaded or failed call, and a reload between them is held back from listeners until the
 * outcome is known.
 */
#include "debug/threads/mips/mips_thread.h"

#include "debug/threads/mips/dis_mips.h"

#include "debug/semihosting/mips_file_server.h"

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/breakpoints/mips/breakpoint_accessors.h"
#include "debug/breakpoints/mips/debug_register_access.h"
#include "debug/callstack/mips/mips_call_stack.h"
#include "debug/comms/remote_comms.h"
#include "debug/targets/target.h"
#include "debug/threads/mips/mips_gdbserver_configuration.h"
#include "debug/threads/mips/mipscodehwbpregs.h"
#include "debug/threads/mips/mipsdatahwbpregs.h"
#include "debug/threads/mips/nanomips_disassembler.h"
#include "debug/threads/program_file_context.h"
#include "debug/trace/trace_config_words.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "targets/mips_config.h"
#include "targets/mips_core_table.h"
#include "targets/mips_register_naming.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <strings.h>

namespace mips_thread {
namespace {

// The state of an OS feature that the thread offers.
constexpr std::uint32_t kOsFeatureAvailable = 2;

// The target setting whose bits 12 to 15 calibrate trace on a core with PDtrace logic.
const char* const kCalibrateTraceSetting = "Calibrate Trace";

// The counter pairs' names and register numbers: PerfCtlN is CP0 25 select 2N, PerfCntN select
// 2N + 1.
constexpr std::uint32_t kPerformancePairs = 4;
// The index is the pair number. Records are built from this table and names are looked up in it
// again, so its order must match the count names below and the register numbering.
const char* const kPerfControlNames[kPerformancePairs] = {"PerfCtl0", "PerfCtl1", "PerfCtl2",
                                                          "PerfCtl3"};
const char* const kPerfCountNames[kPerformancePairs] = {"PerfCnt0", "PerfCnt1", "PerfCnt2",
                                                        "PerfCnt3"};

// Status bits that select the register layout.
constexpr std::uint32_t kStatusCu1 = 1u << 29;
// FR selects 64-bit FPU registers; with it clear, the FPU registers follow the 32-bit model.
constexpr std::uint32_t kStatusFr = 1u << 26;
// MX enables the DSP resources.
constexpr std::uint32_t kStatusMx = 1u << 24;
// Config5 bits: MSA enabled, and SBRI.
constexpr std::uint32_t kConfig5MsaEn = 1u << 27;
// This bit and MSAEn are the only Config5 bits whose change makes RefreshConfiguration rebuild the
// register list.
constexpr std::uint32_t kConfig5Sbri = 1u << 6;
// FIR.F64: the FPU registers are 64 bits wide.
constexpr std::uint32_t kFirF64 = 1u << 22;
// Bit 31 of a PerfCtl register: a further pair follows.
constexpr std::uint32_t kPerfControlMore = 1u << 31;

// Drops everything above bit 31, so a sign-extended 0xFFFFFFFF80000000 comes out as 0x80000000.
std::uint32_t LowWord(const integer_variant& value) {
    return static_cast<std::uint32_t>(value.to_uint64());
}

// Leaves no thread context active when the scope ends, on every way out.
class MipsActiveTcRestorer {
public:
    explicit MipsActiveTcRestorer(CGenericThread& thread) : thread_(thread) {}
    MipsActiveTcRestorer(const MipsActiveTcRestorer&) = delete;
    MipsActiveTcRestorer& operator=(const MipsActiveTcRestorer&) = delete;
    // SetActiveTc can throw, and an exception leaving a destructor ends the program, so the call
    // is wrapped here.
    ~MipsActiveTcRestorer() {
        try {
            thread_.SetActiveTc(kNoActiveTc);
        } catch (const std::exception&) {
            // The comms failure that brought us here, if any, is the one the caller sees.
        }
    }

private:
    CGenericThread& thread_;
};

// Clears the refresh flag when the scope ends, on every way out.
class MipsRefreshFlagHolder {
public:
    // The earlier value is not remembered: the destructor always writes false. Take a holder only
    // when the flag is clear, as RefreshConfiguration does by testing it first; a nested holder
    // would clear the flag too early.
    explicit MipsRefreshFlagHolder(bool& flag) : flag_(flag) { flag_ = true; }
    MipsRefreshFlagHolder(const MipsRefreshFlagHolder&) = delete;
    MipsRefreshFlagHolder& operator=(const MipsRefreshFlagHolder&) = delete;
    ~MipsRefreshFlagHolder() { flag_ = false; }

private:
    bool& flag_;
};

// Probe kinds that reach a core's hardware, rather than simulate the core.
bool IsMipsHardwareProbe(std::int32_t kind) {
    // Both ranges are inclusive, so kinds 4 to 12 and negative kinds count as not being hardware.
    return (kind >= 0 && kind <= 3) || (kind >= 13 && kind <= 15);
}

// The probes whose cores' EJTAG comparators the thread programs itself: the hardware probes.
bool ProbeHasHardwareBreakpoints(std::int32_t kind) {
    return IsMipsHardwareProbe(kind);
}

// Breakpoint capability words: every kind of breakpoint may be set; bit 0 says a comparator
// matches address ranges.
constexpr std::uint32_t kBreakpointCapabilityBase = 2;
// Combined with the base by OR: a unit with a range-capable comparator reports 2 | 1 = 3.
constexpr std::uint32_t kBreakpointCapabilityRange = 1;
// The run status of a running core.
constexpr std::uint32_t kRunStatusRunning = 9;
// The complex break and trigger block's control register (CBTC).
constexpr IDXMIPS kComplexBreakControlRegister = 927;

// What the complex break and trigger block adds to the data capability word.
std::uint32_t ComplexTriggerCapabilities(const targets::mips::config& config) {
    // The bits used here, 0x4 to 0x40, do not meet the base value 2 or the range bit 1, so the
    // result can be combined by OR into a capability word. A block with pass counts and tuples
    // gives 0x44, and the data word becomes 0x46 without ranges.
    if (!config.has_cbt()) {
        return 0;
    }
    std::uint32_t bits = 0;
    bits |= config.cbt_has_pass_count() ? 0x4u : 0u;
    bits |= config.cbt_has_tuples() ? 0x40u : 0u;
    bits |= config.cbt_has_qualified() ? 0x8u : 0u;
    bits |= config.cbt_has_primed() ? 0x10u : 0u;
    bits |= config.cbt_has_stopwatch_timer() ? 0x20u : 0u;
    return bits;
}

} // namespace

// Pair 3 gives select 6 here and select 7 for its count, the last select a CP0 register number
// has.
std::uint32_t PerformanceControlRegister(std::uint32_t pair) {
    return targets::mips::cp0_index(25, 2 * pair);
}

std::uint32_t PerformanceCountRegister(std::uint32_t pair) {
    return targets::mips::cp0_index(25, 2 * pair + 1);
}

} // namespace mips_thread

using namespace mips_thread;

// Both trigger slots start with a dummy model, so the counting and lookup methods have an object
// to ask before the comparators are set up, and on threads that never set them up.
CThreadMIPS::CThreadMIPS(const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
                         CGenericTarget* target, CGenericThread* parent, std::uint32_t addressKind,
                         std::uint32_t defaultIsaMode)
    : CGenericThread(id, comms, processor, nullptr, target, nullptr, parent, addressKind),
      defaultIsaMode_(defaultIsaMode), debugRegisters_(drseg::make_thread_register_accessor(*this)),
      instructionTriggers_(std::make_shared<dummy_mipshwbreak>()),
      dataTriggers_(std::make_shared<dummy_mipshwbreak>()), trace_(new NullTrace()) {
    // This has to come before the first use of Configuration(), which casts the description by
    // reference and throws when it is not a MIPS one.
    EnsureMipsConfiguration();
    decoder_ = std::make_unique<mips_thread::FrontEndInstructionDecoder>(*this);
    // On a nanoMIPS core the mode given by the caller is replaced; only the 32-bit or 64-bit
    // processor type matters.
    if (Configuration().is_nanomips()) {
        defaultIsaMode_ = mips_isa::NanoMipsIsaMode(GetProcessorType() == kMips64);
    }
    if (parent_ == nullptr) {
        BuildDefaultTraceConfiguration();
    }
    // A MIPS thread keeps OS features of its own: each real-time OS the debugger knows may run
    // on it, switched off until the scan or the script switches it on.
    MakeOwnOverlayHandling();
    // The words are changed in a local copy, which takes effect only when it is handed back below.
    OverlayHandling features = GetOverlayHandling();
    for (std::size_t slot = 0; slot < OverlayHandling::kSlots; ++slot) {
        features.words[OverlayHandling::kValueWord + slot] = kOsFeatureAvailable;
    }
    SetOverlayHandling(features);
    SetFileServer(std::make_unique<MipsFileServer>(
        *this, targetContext_ != nullptr ? targetContext_->fileServerFileSystem.get() : nullptr));
}

CThreadMIPS::~CThreadMIPS() {
    // The call stack reads through the thread; it goes first.
    SetCallStack(nullptr);
    callStack_.reset();
    // Other threads can keep the shared trigger record alive after this one is gone, so this
    // thread's raw pointer and the models working through it must be taken out of it.
    LeaveCoreTriggerModels();
}

// Finds the record of trigger models shared by the core's threads: first the thread's own, then
// one held by another thread of the target, then the parent's, and a new one if none of them has
// any. The early return means that a thread enters itself in the record's list once, until it
// leaves.
core_trigger_models& CThreadMIPS::CoreTriggerModels() {
    if (coreTriggers_) {
        return *coreTriggers_;
    }
    if (target_ != nullptr) {
        for (std::size_t n = 0; n < target_->GetThreadCount() && !coreTriggers_; ++n) {
            auto* other = dynamic_cast<CThreadMIPS*>(target_->GetThread(n));
            if (other != nullptr && other != this && other->coreTriggers_) {
                coreTriggers_ = other->coreTriggers_;
            }
        }
    }
    if (!coreTriggers_) {
        // The parent may hold no record itself; the pointer copied is then empty and the next step
        // makes a new record.
        auto* mipsParent = dynamic_cast<CThreadMIPS*>(parent_);
        coreTriggers_ = mipsParent != nullptr && mipsParent != this
                            ? mipsParent->coreTriggers_
                            : std::shared_ptr<core_trigger_models>();
    }
    if (!coreTriggers_) {
        coreTriggers_ = std::make_shared<core_trigger_models>();
    }
    // The list holds raw pointers without ownership; LeaveCoreTriggerModels removes the entry when
    // the thread is destroyed.
    coreTriggers_->threads.push_back(this);
    return *coreTriggers_;
}

// Withdraws the thread from the shared record. A model that reads and writes through this thread
// is replaced by a dummy in the threads left behind, and their set-up flag is cleared so that a
// later connection can build a model on another carrier.
void CThreadMIPS::LeaveCoreTriggerModels() {
    if (!coreTriggers_) {
        return;
    }
    std::vector<CThreadMIPS*>& threads = coreTriggers_->threads;
    // The thread takes itself off the list first, so the loops below touch only the threads that
    // remain.
    threads.erase(std::remove(threads.begin(), threads.end(), this), threads.end());
    // Addresses rather than values, since the loop has to clear both the model and its carrier in
    // the record.
    const std::pair<std::shared_ptr<mipshwbreak>*, CThreadMIPS**> models[] = {
        {&coreTriggers_->instruction, &coreTriggers_->instructionCarrier},
        {&coreTriggers_->data, &coreTriggers_->dataCarrier}};
    for (const auto& [shared, carrier] : models) {
        // A model carried by another thread still has its thread to work through and stays in
        // place.
        if (*carrier != this) {
            continue;
        }
        // The model reads and writes through this thread: it goes with it.
        for (CThreadMIPS* other : threads) {
            for (std::shared_ptr<mipshwbreak>* held :
                 {&other->instructionTriggers_, &other->dataTriggers_}) {
                // Only slots holding this very model are replaced. The comparison needs the
                // record's pointer, which is why that is reset after the loop and not before.
                if (*held == *shared) {
                    *held = std::make_shared<dummy_mipshwbreak>();
                    // Without this, SetUpHardwareBreakpoints would return at once and the thread
                    // would keep the dummy.
                    other->hardwareBreakpointsSetUp_ = false;
                }
            }
        }
        shared->reset();
        *carrier = nullptr;
    }
    coreTriggers_.reset();
}

// Returns the model for one kind of comparator. A model already shared by the core wins; otherwise
// the breakpoint thread, which may be another thread than this one, holds the model and has it
// built on first demand. It is entered in the core's record only when the configuration says that
// the comparators are shared.
std::shared_ptr<mipshwbreak> CThreadMIPS::TriggerModelFor(std::int32_t unitType) {
    const bool code = unitType == kCodeUnit;
    core_trigger_models& core = CoreTriggerModels();
    std::shared_ptr<mipshwbreak>& shared = code ? core.instruction : core.data;
    if (shared) {
        return shared;
    }
    // A cast by reference: a breakpoint thread that is not a MIPS thread raises std::bad_cast.
    auto& carrier = dynamic_cast<CThreadMIPS&>(GetBreakpointThread());
    std::shared_ptr<mipshwbreak>& own = code ? carrier.instructionTriggers_ : carrier.dataTriggers_;
    // kNoUnit tells that the slot still has no real unit. A unit built earlier is reused, so two
    // requests do not make two models of the same comparators.
    if (own->GetUnitType() == kNoUnit) {
        const targets::mips::config& config = carrier.Configuration();
        own = code ? make_code_breakpoint_unit(carrier, carrier.debugRegisters_, config)
                   : make_data_breakpoint_unit(carrier, carrier.debugRegisters_, config);
        // The carrier is recorded along with the model, because LeaveCoreTriggerModels must know
        // whose end also ends the model.
        if (code ? config.inst_bp_shared() : config.data_bp_shared()) {
            shared = own;
            (code ? core.instructionCarrier : core.dataCarrier) = &carrier;
        }
    }
    return own;
}

bool CThreadMIPS::Connect(bool stateProcessing, bool& madeConnection) {
    return CGenericThread::Connect(stateProcessing, madeConnection);
}

void CThreadMIPS::Disconnect() {
    CGenericThread::Disconnect();
}

// Throws std::bad_cast when the description is not a MIPS one, which EnsureMipsConfiguration rules
// out during construction. The reference is writable although the method is const, and a change
// made through it is seen by each thread holding the same description.
targets::mips::config& CThreadMIPS::Configuration() const {
    return dynamic_cast<targets::mips::config&>(*description_.cpuInfo);
}

// Keeps a MIPS description that is already there. The pointer cast gives null for a missing
// description as well as for one of another kind, so both are replaced, from the gdbserver when
// there is one and by a blank one otherwise.
void CThreadMIPS::EnsureMipsConfiguration() {
    if (dynamic_cast<targets::mips::config*>(description_.cpuInfo.get()) != nullptr) {
        return;
    }
    // Behind a gdbserver the configuration comes from what the gdbserver says.
    if (comms_ && (target_ == nullptr || target_->IsGdbServerTarget())) {
        // The thread's own comms are the server's, or the comms below them are.
        auto* gdb = dynamic_cast<GDB_RSPComms*>(comms_.get());
        if (gdb == nullptr) {
            gdb = dynamic_cast<GDB_RSPComms*>(comms_->GetRawComms());
        }
        if (gdb != nullptr) {
            description_.cpuInfo =
                mips_gdbserver::BuildConfiguration(*this, *gdb, *comms_, gdbReplySize_);
            return;
        }
    }
    // A blank description: no PRId, no Config registers known, so not valid.
    description_.cpuInfo =
        boost::make_shared<targets::mips::config>(0, 0, 0xFFFFFFFFu, std::vector<std::uint32_t>());
}

void CThreadMIPS::BuildDefaultTraceConfiguration() {
    // A core with PDtrace logic takes its calibration from bits 12 to 15 of the target's
    // "Calibrate Trace" setting; all ones there, like no setting, leaves the default.
    std::uint32_t calibration = 7;
    // Without PDtrace logic the setting is not looked at and the calibration stays 7.
    if (Configuration().has_pd_trace()) {
        for (const auto& [name, value] : description_.options) {
            // Names are compared without regard to case. The loop does not stop at a match, so
            // with several matching entries the last usable one counts.
            if (strcasecmp(name.c_str(), kCalibrateTraceSetting) != 0) {
                continue;
            }
            // Base 0 lets the setting be written in decimal, octal or hexadecimal. A value of
            // 0x5000 gives 5; 0xF000 gives 15 and leaves the calibration as it was.
            const std::uint32_t bits =
                (static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 0)) >> 12) & 0xF;
            if (bits != 0xF) {
                calibration = bits;
            }
        }
    }
    traceConfiguration_ = InitialTraceConfigWords(calibration);
    if (TargetThreadContext* core = targetContext()) {
        core->traceConfiguration = traceConfiguration_;
    }
}

// Completes what the constructor leaves open. The order matters: the child takes its parent's
// description before the register list is built, as register sizes depend on the core's address
// width, and the comparators are set up from that same description.
void CThreadMIPS::FinishConstruction(std::uint32_t abiCode) {
    SetABI(abiCode);
    ProbeCacheRegisters();
    // A child thread describes the same core as its parent.
    if (auto* mipsParent = dynamic_cast<CThreadMIPS*>(parent_)) {
        // The object is shared and not copied, so Status, FIR or debug status words stored by one
        // thread are also what the other sees.
        description_.cpuInfo = mipsParent->description_.cpuInfo;
    }
    BuildRegisterList();
    // The trace method once the core can be reached and its configuration is known. The
    // hardware breakpoints are set up now when the core can be reached, else at a later
    // connection.
    if (Configuration().is_valid()) {
        ThreadConnection connection(*this, false);
        if (connection.IsConnected()) {
            SelectTraceMethod();
        }
    }
    SetUpHardwareBreakpoints();
    // This thread owns the call stack and the base class is given a plain pointer to it; the
    // destructor therefore clears that pointer before freeing the object.
    callStack_ = std::make_unique<CCallStack_MIPS>(*this);
    SetCallStack(callStack_.get());
    // No real-time kernel is looked for until one is enabled; Ulvix has no support word, the
    // other kernels are supported; overlays are fixed.
    OSOverlaySettings settings;
    for (std::size_t i = 0; i < settings.support.size(); ++i) {
        settings.support[i] = OSOverlaySettings::kKernelKinds[i] == 3 ? 0 : 2;
    }
    settings.overlayStatus = 1;
    settings.overlayMode = 0;
    InstallOSOverlaySettings(settings);
}

std::shared_ptr<mipshwbreak> CThreadMIPS::GetCodeBreakpointUnit() {
    return instructionTriggers_;
}

std::shared_ptr<mipshwbreak> CThreadMIPS::GetDataBreakpointUnit() {
    return dataTriggers_;
}

// Any type other than kCodeUnit is answered from the data unit. Until the set-up has succeeded,
// the count is the dummy's.
std::int32_t CThreadMIPS::BreakpointUnitCount(std::int32_t unitType) {
    return (unitType == kCodeUnit ? instructionTriggers_ : dataTriggers_)->GetNumTriggers();
}

// The address kind is tested first, so the eight-byte-lane layout can apply only to a thread with
// 32-bit addresses.
data_breakpoint_layout CThreadMIPS::GetDataBreakpointLayout() {
    if (addressKind() != TargetAddress::kind_32) {
        return {4, 255, 34, 14, 255, 0};
    }
    if (HasEightByteLaneDataTriggers()) {
        return {4, 255, -1, 14, 255, 1};
    }
    return {4, 15, 10, 14, 15, 0};
}

std::uint32_t CThreadMIPS::GetIsaModeAt(const TargetAddress& address, std::uint32_t,
                                        std::uint32_t) {
    return GetIsaModeAtAddress(address, false);
}

// Gives null for an unknown kind. An index beyond the unit's last trigger is left for the unit
// itself to answer.
std::shared_ptr<MipsTrigger> CThreadMIPS::GetMipsTrigger(std::uint32_t kind, std::uint32_t index) {
    constexpr std::uint32_t code_triggers = 0;
    constexpr std::uint32_t data_triggers = 1;
    // The unit takes a signed index: 0x80000000 would turn negative in the cast below, so anything
    // above INT32_MAX is turned away here.
    if ((kind != code_triggers && kind != data_triggers) ||
        index > static_cast<std::uint32_t>(INT32_MAX)) {
        return nullptr;
    }
    const std::shared_ptr<mipshwbreak> unit =
        kind == code_triggers ? GetCodeBreakpointUnit() : GetDataBreakpointUnit();
    return unit->GetTrigger(static_cast<std::int32_t>(index));
}

namespace {

// Cores that have instruction and data comparators whatever their DCR says.
bool HasComparatorsWithoutDcr(const targets::mips::config& config) {
    const std::string core = config.cpu_name();
    return core == targets::mips::core_name_pendrel || core == targets::mips::core_name_pendrax;
}

} // namespace

// Tells whether SetUpHardwareBreakpoints still has work it could do, without connecting or
// changing anything. Its conditions mirror the early returns of that method, so a change to one
// belongs in the other too.
bool CThreadMIPS::HardwareBreakpointsPending() const {
    if (hardwareBreakpointsSetUp_ || parent_ != nullptr ||
        !ProbeHasHardwareBreakpoints(id().corePart.probe.type)) {
        return false;
    }
    const targets::mips::config& config = Configuration();
    return config.is_valid() && config.has_ejtag() &&
           (targets::is_present(config.dcr()) || HasComparatorsWithoutDcr(config));
}

// Finds the core's comparators, installs their models and works out the capability words. The done
// flag is set only near the end, so an early return or a failure leaves it clear and OnConnect
// tries again.
void CThreadMIPS::SetUpHardwareBreakpoints() {
    // Once done, the models and the capabilities found stay as they are.
    if (hardwareBreakpointsSetUp_) {
        return;
    }
    targets::mips::config& config = Configuration();
    // Both words start from their base on each attempt, so range or trigger bits from an attempt
    // that failed halfway do not linger.
    dataCapabilities_ = kBreakpointCapabilityBase;
    instructionCapabilities_ =
        config.is_nanomips() && config.nanomips_config5_bit21() ? 0 : kBreakpointCapabilityBase;
    // A thread under a parent uses the comparators of the hardware thread it runs on; a probe
    // that simulates the core, or a gdbserver, has no EJTAG comparators of its own to offer.
    if (parent_ != nullptr || !ProbeHasHardwareBreakpoints(id().corePart.probe.type)) {
        return;
    }
    // A connection made here runs the set-up itself (OnConnect); it is not done twice.
    ThreadConnection connection(*this, false);
    if (hardwareBreakpointsSetUp_ || !connection.IsConnected() || !config.has_ejtag()) {
        return;
    }
    // A core without a known DCR gets no further unless its name is one of those known to have
    // comparators anyway.
    if (!targets::is_present(config.dcr()) && !HasComparatorsWithoutDcr(config)) {
        return;
    }
    try {
        // The status words are read when none of them is known, and only from a core that has
        // comparators or a complex break block to read them for. Reading them stops a running
        // core, and a probe may leave it stopped: a running core is asked at a later
        // connection, once it has stopped.
        const bool statusMatters = config.has_instruction_breakpoints() ||
                                   config.has_data_breakpoints() || config.has_cbt();
        // One known word is enough to skip the read. The words are kept in the configuration, so
        // they may already have been stored by an earlier attempt or by a thread sharing the
        // description.
        if (statusMatters && !targets::is_present(config.ibs) && !targets::is_present(config.dbs) &&
            !targets::is_present(config.cbtc)) {
            std::uint32_t runStatus = 0;
            std::uint32_t detail = 0;
            // Only a definite answer of running puts the set-up off. If the status query fails,
            // the read goes ahead.
            if (comms_->GetTargetStatus(id(), runStatus, detail) &&
                runStatus == kRunStatusRunning) {
                return;
            }
            // The three registers are fetched in one request; their order in the list fixes the
            // indexes used below.
            const std::vector<integer_variant> status = debugRegisters_->read_registers(
                {drseg::bp_register::ejtag_ibs, drseg::bp_register::ejtag_dbs,
                 kComplexBreakControlRegister});
            // The handler at the end of this method catches this, so a short answer is logged and
            // the set-up stays undone.
            if (status.size() != 3) {
                throw std::runtime_error("the debug status registers were not all read");
            }
            config.ibs = status[0].to_uint32();
            config.dbs = status[1].to_uint32();
            config.cbtc = status[2].to_uint32();
        }
        if (config.has_instruction_breakpoints()) {
            // The model may come from the core's shared record or from another thread, so this
            // slot need not hold a model of the thread's own.
            instructionTriggers_ = TriggerModelFor(kCodeUnit);
            if (instructionTriggers_->GetRangeCapableMask() != 0) {
                instructionCapabilities_ |= kBreakpointCapabilityRange;
            }
        }
        if (config.has_data_breakpoints()) {
            dataTriggers_ = TriggerModelFor(kDataUnit);
            if (dataTriggers_->GetRangeCapableMask() != 0) {
                dataCapabilities_ |= kBreakpointCapabilityRange;
            }
        }
        dataCapabilities_ |= ComplexTriggerCapabilities(config);
        debugRegisters_->flush();
        // Set only after the flush has returned, so that a flush that throws leaves the set-up to
        // be repeated.
        hardwareBreakpointsSetUp_ = true;
        // Instruction masks go in the low 16 bits and data masks in the high 16. Instruction mask
        // 0x3 with data mask 0x1 gives 0x00010003. A kind without comparators contributes its
        // dummy's mask.
        config.set_breakpoint_features(instructionTriggers_->GetRangeCapableMask() |
                                           (dataTriggers_->GetRangeCapableMask() << 16),
                                       instructionTriggers_->GetGuestCapableMask() |
                                           (dataTriggers_->GetGuestCapableMask() << 16));
    } catch (const std::runtime_error& error) {
        // The failure is logged when there is a logger and goes no further, so the thread stays
        // usable and a connection is not lost over its breakpoints.
        if (zel::logger* logger = MessageLogger()) {
            logger->info(std::string("Failed to initialise hardware breakpoint information: ") +
                         error.what());
        }
    }
}

// Where a thread with 64-bit addresses runs on a 32-bit core, the low word is sign-extended and
// the upper half discarded: 0x80001000 becomes 0xFFFFFFFF80001000, while 0x00400000 stays the
// same. In other cases, including an invalid configuration, the value passes unchanged.
std::uint64_t CThreadMIPS::CoreAddress(std::uint64_t value) const {
    if (addressKind_ == TargetAddress::kind_64 && Configuration().is_valid() &&
        Configuration().address_width() == 32) {
        return static_cast<std::uint64_t>(
            static_cast<std::int64_t>(static_cast<std::int32_t>(value & 0xFFFFFFFFu)));
    }
    return value;
}

TargetAddress CThreadMIPS::RegisterAddress(const integer_variant& value) const {
    TargetAddress address = CGenericThread::RegisterAddress(value);
    address.value = CoreAddress(address.value);
    return address;
}

// A valid configuration with 32-bit addresses overrules the base class's answer; an invalid one
// leaves that answer standing.
bool CThreadMIPS::Is64Bit() {
    return CGenericThread::Is64Bit() &&
           !(Configuration().is_valid() && Configuration().address_width() == 32);
}

// ---- Registers. ----

std::uint32_t CThreadMIPS::CurrentAbiKind() const {
    // Name and size lookups need a MIPS ABI, so o32 stands in while the thread's own is not one.
    return targets::abi::is_mips(abi_) ? abi_ : targets::abi::o32;
}

void CThreadMIPS::AddRegister(std::uint32_t number, std::uint32_t contextOffset,
                              std::uint32_t category, std::uint32_t accessKind,
                              std::int32_t secondary) {
    // A register of a category with a block now lives in that block's context.
    const std::int64_t block = GetRegisterBlockOffset(category);
    // A negative block offset means that the category has no block. For a block at 0x100, an
    // offset of 0x108 is stored as 8 within it; a register outside a block gets offset 0 and
    // context class 0.
    if (block >= 0 && contextOffset >= block) {
        AddBlockRegister(number, contextOffset - static_cast<std::uint32_t>(block), category,
                         accessKind, secondary,
                         category == kCategoryAll ? kCategoryGeneral : category);
    } else {
        AddBlockRegister(number, 0, category, accessKind, secondary, 0);
    }
}

void CThreadMIPS::AddBlockRegister(std::uint32_t number, std::uint32_t contextOffset,
                                   std::uint32_t category, std::uint32_t accessKind,
                                   std::int32_t secondary, std::uint32_t contextClass) {
    std::vector<std::string> names;
    try {
        names = targets::mips::register_names(CurrentAbiKind(), number);
    } catch (const std::runtime_error&) {
        // The register is still listed, under an empty name. One entry is needed because the name
        // is taken from the front of the list.
        names = {std::string()};
    }
    AddNamedBlockRegister(number, std::move(names), contextOffset, category, accessKind, secondary,
                          contextClass);
}

// Enters one register in the list. The names must not be empty: the first becomes the register's
// name and the rest become aliases for the same number.
void CThreadMIPS::AddNamedBlockRegister(std::uint32_t number, std::vector<std::string> names,
                                        std::uint32_t contextOffset, std::uint32_t category,
                                        std::uint32_t accessKind, std::int32_t secondary,
                                        std::uint32_t contextClass) {
    const targets::abi::type kind = CurrentAbiKind();
    ThreadRegisterEntry entry;
    entry.number = number;
    // Here -1 stands for no second number and is turned into the list's own marker for that.
    entry.aliasNumber =
        secondary == -1 ? ThreadRegisterEntry::kNoNumber : static_cast<std::uint32_t>(secondary);
    entry.contextOffset = contextOffset;
    entry.contextClass = contextClass;
    entry.size = targets::register_size_by_number(kind, number);
    // A 32-bit core's general block values are as the core holds them, in 64-bit slots too.
    if (contextClass == kCategoryGeneral && entry.size > 4 && Configuration().is_valid() &&
        Configuration().address_width() == 32) {
        entry.size = 4;
    }
    entry.valueKind = accessKind;
    entry.name = std::move(names.front());
    registerList().Add(entry);
    // The category is kept beside the list, and its presence here is also how
    // ReadRegisterInCategory knows that a register is listed.
    registerCategories_[number] = category;
    // Starts at 1 because the first name has been moved into the entry.
    for (std::size_t i = 1; i < names.size(); ++i) {
        registerList().AddNameAlias(number, names[i]);
    }
}

// Adds the registers from first to last, both included, and returns the number after the last so
// that a caller can go on from there. A register already listed keeps its entry, so special
// entries must be added before a range that covers them.
std::uint32_t CThreadMIPS::AddRegisterRange(std::uint32_t first, std::uint32_t last) {
    const targets::abi::type kind = CurrentAbiKind();
    for (std::uint32_t number = first; number <= last; ++number) {
        ThreadRegisterEntry known;
        if (registerList().FindByNumber(number, known)) {
            continue;
        }
        // Looked up once: the names decide whether the register is listed, and are its names.
        std::vector<std::string> names;
        try {
            names = targets::mips::register_names(kind, number);
        } catch (const std::runtime_error&) {
            // A number without a name under this ABI is left out, whereas AddBlockRegister lists
            // it with an empty name.
            continue;
        }
        AddNamedBlockRegister(number, std::move(names), 0,
                              number >= 32 && number <= 63 ? kCategoryFpu : kCategoryGeneral, 1, -1,
                              0);
    }
    return last + 1;
}

// Gives 0 for a register that is not listed.
std::uint32_t CThreadMIPS::RegisterCategory(std::uint32_t number) const {
    const auto found = registerCategories_.find(number);
    return found == registerCategories_.end() ? 0 : found->second;
}

// Tells whether a register starts an even/odd pair. Register 4 gives partner 5 and true; 5 gives
// itself and false; 328 gives 329 and is marked as an accumulator. The accumulator flag is set
// even when the answer is false, as for 329.
bool CThreadMIPS::SplitRegisterPair(std::uint32_t number, std::uint32_t& partner,
                                    bool& isAccumulator) {
    isAccumulator = number == kHi || (number >= 328 && number <= 333);
    if ((number & 1) != 0 || (number > 30 && !isAccumulator)) {
        partner = number;
        return false;
    }
    partner = number + 1;
    return true;
}

// These two registers carry the enable and mode bits that RefreshConfiguration compares to decide
// on the register layout.
bool CThreadMIPS::RegistersNeedReload(std::uint32_t number) {
    return number == kStatus || number == kConfig5;
}

// A failed load brings no new register values, so the configuration is left as it was.
void CThreadMIPS::OnContextLoaded(std::uint32_t contextClass, bool result) {
    if (result) {
        RefreshConfiguration(contextClass);
    }
}

// Narrower than RegistersNeedReload: Status alone does not ask for a refresh here.
bool CThreadMIPS::RegistersNeedRefresh(const std::vector<std::uint32_t>& numbers) {
    for (std::uint32_t number : numbers) {
        if (number == kConfig5) {
            return true;
        }
    }
    return false;
}

// Asks the comms directly and not the thread's register contexts. Callers check the number of
// values that come back before indexing them.
std::vector<integer_variant>
CThreadMIPS::ReadRegistersByNumber(const std::vector<std::uint32_t>& numbers) {
    return comms()->ReadRegisters(id(), numbers);
}

// The remembered debug register values are dropped before the write, so they are gone even if the
// write throws partway.
void CThreadMIPS::WriteRegistersByNumber(const std::vector<std::uint32_t>& numbers,
                                         const std::vector<integer_variant>& values) {
    ForgetDebugRegisters(numbers);
    comms()->WriteRegisters(id(), numbers, values);
}

void CThreadMIPS::ForgetDebugRegisters(const std::vector<std::uint32_t>& numbers) {
    for (std::uint32_t number : numbers) {
        debugRegisters_->invalidate(number);
    }
}

integer_variant CThreadMIPS::ReadRegisterByNumber(std::uint32_t number) {
    const std::vector<integer_variant> values = ReadRegistersByNumber({number});
    if (values.empty()) {
        throw std::runtime_error("no value came back for the register");
    }
    return values.front();
}

void CThreadMIPS::WriteRegisterByNumber(std::uint32_t number, const integer_variant& value) {
    WriteRegistersByNumber({number}, {value});
}

// The value is emptied first, so a refusal does not leave an old one behind. kCategoryAll matches
// any listed register; another category must be the register's own.
bool CThreadMIPS::ReadRegisterInCategory(std::uint32_t category, std::uint32_t number,
                                         integer_variant& value) {
    value = integer_variant();
    const std::uint32_t own = RegisterCategory(number);
    if (own == 0 || (category != kCategoryAll && own != category)) {
        return false;
    }
    return ReadRegisterValue(RegisterSpecification{number, 0, kNoRegister}, value);
}

bool CThreadMIPS::ReadRegisterValue(const RegisterSpecification& reg, integer_variant& value) {
    if (!CGenericThread::ReadRegisterValue(reg, value)) {
        return false;
    }
    // Bit 0 of the PC tells the compressed ISA mode and is not part of the address: 0x80001001
    // reads as 0x80001000. Flags of 1 ask for the raw value. A value without a width is rebuilt as
    // 8 bytes.
    if (reg.number == kPC && reg.flags != 1) {
        value = integer_variant::from_bytes(value.to_uint64() & ~std::uint64_t{1},
                                            value.width() == 0 ? 8 : value.width(), false);
    }
    return true;
}

// Writes one register and brings the state derived from it up to date. For the PC with non-zero
// flags, bit 0 is set from the ISA of the code at the target: 0x80001000 in microMIPS code is
// written as 0x80001001, and 0x80001001 in MIPS32 code as 0x80001000. With flags 0 the value is
// written as given.
bool CThreadMIPS::WriteRegistersByIndex(const RegisterSpecification& reg,
                                        const integer_variant& value) {
    integer_variant written = value;
    if (reg.number == kPC && reg.flags != 0) {
        std::uint64_t address = value.to_uint64();
        // Only the address used to look up the ISA is cut to 32 bits; the value to be written
        // keeps its upper bits.
        if (addressKind_ == TargetAddress::kind_32) {
            address &= 0xFFFFFFFFu;
        }
        const std::uint32_t isa = IsaModeAt(address);
        const bool compressed = mips_isa::IsMicroMipsIsa(isa) || mips_isa::IsMips16Isa(isa);
        const std::uint64_t raw = compressed ? value.to_uint64() | 1 : value.to_uint64() & ~1ull;
        written = integer_variant::from_bytes(raw, value.width() == 0 ? 8 : value.width(), false);
    }
    // Register zero is hardwired, so the write counts as done without reaching the core.
    if (reg.number == kZeroRegister) {
        return true;
    }
    // The write below goes through the base class and not through WriteRegistersByNumber, so the
    // remembered value has to be dropped here as well.
    ForgetDebugRegisters({reg.number});
    const bool result = CGenericThread::WriteRegistersByIndex(reg, written);
    // A new PC may lie in code of another ISA, and the SegCtl registers change how addresses map
    // to segments, so what was derived from the old values is renewed. This happens whatever the
    // write returned.
    if (reg.number == kPC) {
        RefreshIsaFromStatus();
    } else if (reg.number == kSegCtl0 || reg.number == kSegCtl1 || reg.number == kSegCtl2) {
        MarkMemoryMapsDirty(1);
    }
    return result;
}

// Kind 1 means instruction breakpoints; any other kind gets the data word.
std::uint32_t CThreadMIPS::GetBreakpointSupportFlags(std::uint32_t kind) const {
    return kind == 1 ? instructionCapabilities_ : dataCapabilities_;
}

bool CThreadMIPS::ReadPC(TargetAddress& address) {
    if (!CGenericThread::ReadPC(address)) {
        return false;
    }
    // On a 32-bit core under a 64-bit thread, a PC of 0x80001001 is reported as
    // 0xFFFFFFFF80001000.
    address.value = CoreAddress(address.value) & ~std::uint64_t{1};
    return true;
}

// The o32 and o64 ABIs pass arguments in registers 4 to 7, the others in 4 to 11. Register names
// and sizes depend on the ABI, so the list is rebuilt before listeners are told and they find the
// new one.
void CThreadMIPS::ApplyABI(std::uint32_t abiCode) {
    CGenericThread::ApplyABI(abiCode);
    argumentFirst_ = 4;
    argumentLast_ = abiCode == targets::abi::o32 || abiCode == targets::abi::o64 ? 7 : 11;
    BuildRegisterList();
    Notify(kConfigurationChangedEvent, CNotifyParmeter());
}

std::vector<std::string> CThreadMIPS::GetArgumentRegisterNames() {
    std::vector<std::string> names;
    // A last register of 0 means that no argument range has been set. Under o32 the loop runs from
    // 4 to 7 inclusive and gives four names.
    if (argumentLast_ == 0) {
        return names;
    }
    for (std::uint32_t number = argumentFirst_; number <= argumentLast_; ++number) {
        names.push_back(targets::mips::register_display_name(CurrentAbiKind(), number));
    }
    return names;
}

std::uint32_t CThreadMIPS::GetEffectiveAbi() {
    return abi_;
}

std::uint32_t CThreadMIPS::GetFpuRegisterWidth() {
    if (!HasFpu()) {
        return 0;
    }
    // FIR comes from the stored configuration, not from the core; RefreshConfiguration keeps it
    // current.
    return (Configuration().fir() & kFirF64) != 0 ? 64 : 32;
}

bool CThreadMIPS::HasFpu() {
    return Configuration().has_fpu();
}

bool CThreadMIPS::HasDsp(std::uint32_t) {
    const targets::mips::config& core = Configuration();
    return core.has_dsp1() || core.has_dsp2() || core.has_dsp3();
}

// Compares the bits that shape the register list with those last stored, and rebuilds the list
// when they differ. Status is taken from the category just loaded, while FIR and Config5 are
// fetched separately when they may have changed.
void CThreadMIPS::RefreshConfiguration(std::uint32_t category) {
    // Reading Status below can load a context, and OnContextLoaded would then call this method
    // again; the flag ends that recursion at its first step.
    if (refreshing_) {
        return;
    }
    // An OS-level thread refreshes its carrier first: base behaviour until OS awareness is
    // wired.
    MipsRefreshFlagHolder holding(refreshing_);
    // Dropped on each refresh, before anything is compared, so it is worked out anew even if the
    // register layout stays the same.
    memoryTypes_.reset();
    targets::mips::config& current = Configuration();
    std::uint32_t status = current.status();
    std::uint32_t fir = current.fir();
    std::uint32_t config5 = current.config_register(5);

    integer_variant value;
    // When the category does not hold Status, the stored value is used and no Status change is
    // seen.
    if (ReadRegisterInCategory(category, kStatus, value)) {
        status = LowWord(value);
    }
    // FIR is asked for again when the FPU becomes usable or leaves 64-bit mode: Status going from
    // 0 to 0x20000000 sets CU1, and going from 0x24000000 to 0x20000000 clears FR. While CU1 is
    // clear, the core does not allow FPU registers to be read.
    const bool cu1Set = (status & kStatusCu1) != 0 && (current.status() & kStatusCu1) == 0;
    const bool frCleared = (status & kStatusFr) == 0 && (current.status() & kStatusFr) != 0;
    std::vector<std::uint32_t> again;
    if ((cu1Set || frCleared) && category != kCategoryFpu && current.has_fpu() &&
        IsValidRegisterIndex(kFir)) {
        again.push_back(kFir);
    }
    // Config5 is software-writable on these cores, so its enable bits can change while the program
    // runs and are read on each refresh.
    if ((current.has_msa() || (current.has_config_register(5) &&
                               (current.has_r6_instruction_set() || current.is_nanomips()))) &&
        IsValidRegisterIndex(kConfig5)) {
        again.push_back(kConfig5);
    }
    if (!again.empty()) {
        std::vector<integer_variant> values;
        try {
            values = ReadRegistersByNumber(again);
        } catch (const std::runtime_error&) {
            // A register that cannot be read keeps its old value.
        }
        // Both registers come in a single request, so a failed or short answer leaves both at
        // their stored values.
        if (values.size() == again.size()) {
            for (std::size_t i = 0; i < again.size(); ++i) {
                (again[i] == kFir ? fir : config5) = LowWord(values[i]);
            }
        }
    }
    const std::uint32_t statusBits = kStatusCu1 | kStatusFr | kStatusMx;
    const std::uint32_t config5Bits = kConfig5MsaEn | kConfig5Sbri;
    // FIR is compared whole, Status and Config5 only in their layout bits. A change of the
    // interrupt enable bit alone therefore rebuilds nothing, and the stored Status is not updated
    // for it either.
    const bool changed = (status & statusBits) != (current.status() & statusBits) ||
                         fir != current.fir() ||
                         (config5 & config5Bits) != (current.config_register(5) & config5Bits);
    if (changed) {
        // The new values are stored before the list is rebuilt, because the rebuild reads the
        // configuration, and listeners are told last.
        current.set_status(status);
        current.set_fir(fir);
        if (current.has_config_register(5)) {
            current.set_config_register(5, config5);
        }
        BuildRegisterList();
        Notify(kConfigurationChangedEvent, CNotifyParmeter());
    }
    NotifyMtThreadState();
}

// ---- Performance counters. ----

std::vector<PerformanceCounterRecord> CThreadMIPS::ReadPerformanceCounters() {
    // The answer is complete or empty: a short answer or a runtime error on one thread context
    // discards the records of the earlier ones too.
    std::vector<PerformanceCounterRecord> records;
    const targets::mips::config& core = Configuration();
    if (!core.has_perf_counters()) {
        return records;
    }
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t pair = 0; pair < kPerformancePairs; ++pair) {
        // Control and count alternate, so the values of a pair are found at 2 * pair and 2 * pair
        // + 1.
        numbers.push_back(PerformanceControlRegister(pair));
        numbers.push_back(PerformanceCountRegister(pair));
    }
    try {
        // Declared inside the try block, so no thread context is left active by the time the
        // handler runs.
        MipsActiveTcRestorer restorer(*this);
        for (std::uint32_t tc = 0; tc < core.num_tc(); ++tc) {
            SetActiveTc(tc);
            const std::vector<integer_variant> values = ReadRegistersByNumber(numbers);
            if (values.size() != numbers.size()) {
                return {};
            }
            for (std::uint32_t pair = 0; pair < kPerformancePairs; ++pair) {
                PerformanceCounterRecord record;
                record.tc = tc;
                record.controlName = kPerfControlNames[pair];
                record.countName = kPerfCountNames[pair];
                record.control = LowWord(values[2 * pair]);
                record.count = LowWord(values[2 * pair + 1]);
                records.push_back(record);
                // All four pairs were read, but only those that the core says exist are recorded.
                // If PerfCtl0 has bit 31 set and PerfCtl1 has it clear, pairs 0 and 1 are kept.
                if ((record.control & kPerfControlMore) == 0) {
                    break;
                }
            }
        }
    } catch (const std::runtime_error&) {
        return {};
    }
    return records;
}

namespace {

// The register number of a counter register's name: the thread's own lookup, else the pair
// table; 0xFFFF when neither knows it.
std::uint32_t MipsCounterRegisterNumber(CGenericThread& thread, const std::string& name) {
    const RegisterSpecification found = thread.LookupRegisterByName(name);
    if (found.number != ThreadRegisterEntry::kNoNumber) {
        return found.number;
    }
    for (std::uint32_t pair = 0; pair < kPerformancePairs; ++pair) {
        if (name == kPerfControlNames[pair]) {
            return PerformanceControlRegister(pair);
        }
        if (name == kPerfCountNames[pair]) {
            return PerformanceCountRegister(pair);
        }
    }
    return ThreadRegisterEntry::kNoNumber;
}

} // namespace

// Writes the records to the core in runs of neighbours with the same thread context. Records for
// contexts 0, 0, 1 take two writes; the order 0, 1, 0 takes three.
void CThreadMIPS::WritePerformanceCounters(const std::vector<PerformanceCounterRecord>& records) {
    // Remembered before the checks, so that RestorePerformanceCounters can repeat the records even
    // if this write does not happen or fails. An empty list clears the memory and leaves nothing
    // to restore.
    performanceCounters_ = records;
    const targets::mips::config& core = Configuration();
    if (!core.has_perf_counters() || records.empty()) {
        return;
    }
    ThreadConnection connection(*this, false);
    if (!connection.IsConnected()) {
        throw std::runtime_error("Failed to connect to target");
    }
    MipsActiveTcRestorer restorer(*this);
    std::size_t first = 0;
    while (first < records.size()) {
        const std::uint32_t tc = records[first].tc;
        std::vector<std::uint32_t> numbers;
        std::vector<integer_variant> values;
        std::size_t next = first;
        for (; next < records.size() && records[next].tc == tc; ++next) {
            const PerformanceCounterRecord& record = records[next];
            const std::uint32_t control = MipsCounterRegisterNumber(*this, record.controlName);
            const std::uint32_t count = MipsCounterRegisterNumber(*this, record.countName);
            // The control and count names are resolved separately, and a name that neither lookup
            // knows is left out without an error.
            if (control != ThreadRegisterEntry::kNoNumber) {
                numbers.push_back(control);
                values.emplace_back(record.control);
            }
            if (count != ThreadRegisterEntry::kNoNumber) {
                numbers.push_back(count);
                values.emplace_back(record.count);
            }
        }
        // The group is written while its own TC is the active one.
        SetActiveTc(core.has_mt() ? tc : 0);
        if (!numbers.empty()) {
            WriteRegistersByNumber(numbers, values);
        }
        // The inner loop takes at least the record at first, so each round moves forward.
        first = next;
    }
}

void CThreadMIPS::RestorePerformanceCounters() {
    if (!performanceCounters_.empty()) {
        // WritePerformanceCounters assigns its argument to this member, so it is given a separate
        // copy instead of the member itself.
        const std::vector<PerformanceCounterRecord> remembered = performanceCounters_;
        WritePerformanceCounters(remembered);
    }
}

// Flattens the records to four words each: thread context, pair, control, count. Pair 2 of context
// 1 becomes 1, 2, control, count, the layout that WritePerformanceCounterRegs takes back.
std::vector<std::uint32_t> CThreadMIPS::ReadPerformanceCounterRegs() {
    std::vector<std::uint32_t> words;
    for (const PerformanceCounterRecord& record : ReadPerformanceCounters()) {
        std::uint32_t pair = 0;
        // The search stops at the last pair without comparing its name. The names come from the
        // same table, so a record that gets that far is pair 3.
        while (pair + 1 < kPerformancePairs && record.controlName != kPerfControlNames[pair]) {
            ++pair;
        }
        words.insert(words.end(), {record.tc, pair, record.control, record.count});
    }
    return words;
}

void CThreadMIPS::WritePerformanceCounterRegs(const std::vector<std::uint32_t>& values) {
    std::vector<PerformanceCounterRecord> records;
    // Only whole groups of four are taken: ten words give two records and the last two words are
    // ignored.
    for (std::size_t i = 0; i + 4 <= values.size(); i += 4) {
        // The pair number indexes the name tables below, so a number of 4 or more must not get
        // past this point.
        if (values[i + 1] >= kPerformancePairs) {
            continue;
        }
        PerformanceCounterRecord record;
        record.tc = values[i];
        record.controlName = kPerfControlNames[values[i + 1]];
        record.countName = kPerfCountNames[values[i + 1]];
        record.control = values[i + 2];
        record.count = values[i + 3];
        records.push_back(record);
    }
    WritePerformanceCounters(records);
}

void CThreadMIPS::RestorePerformanceCounterRegs() {
    RestorePerformanceCounters();
}

// ---- Fixed answers. ----

std::shared_ptr<CGenericDisassembler> CThreadMIPS::CreateDisassembler() {
    if (Configuration().is_nanomips())
        return std::make_shared<Dis_nanoMIPS>(*this);
    return std::make_shared<Dis_MIPS>(*this);
}

RegisterSpecification CThreadMIPS::GetPCRegister() {
    return RegisterSpecification{kPC, 0, kNoRegister};
}

RegisterSpecification CThreadMIPS::GetSPRegister() {
    return RegisterSpecification{kStackPointer, 0, kNoRegister};
}

RegisterSpecification CThreadMIPS::GetFramePointerRegister() {
    // Compressed ISAs (other than nanoMIPS) keep no frame pointer of their own.
    if (GetMinInstrSize() == 2 && !Configuration().is_nanomips()) {
        return GetSPRegister();
    }
    return RegisterSpecification{kFramePointer, 0, kNoRegister};
}

std::uint32_t CThreadMIPS::GetProcessorId() {
    // Clears the revision byte of PRId, so that steppings of one core compare equal: 0x00019378
    // becomes 0x00019300.
    return Configuration().prid() & ~std::uint32_t{0xFF};
}

std::string CThreadMIPS::GetCoreName(const std::string& familyName) {
    return Configuration().is_valid() ? Configuration().name() : familyName;
}

std::uint32_t CThreadMIPS::GetModeList(std::uint32_t, std::vector<std::uint32_t>& modes) {
    modes.insert(modes.end(), {3, 1, 2});
    return HasEightByteLaneDataTriggers() ? 15 : 7;
}

bool CThreadMIPS::IsOnSimulatorProbe() const {
    const std::int32_t kind = id().corePart.probe.type;
    return kind == VrellSerialNum::Simulator || kind == VrellSerialNum::RemoteImperas;
}

// ---- Connection, run control and program files. ----

void CThreadMIPS::OnConnect() {
    CGenericThread::OnConnect();
    // Without a valid description there is nothing to set up comparators from, so listeners are
    // told and the rest is left out, including the run-control reset. On other probes, the
    // connection goes on with the blank description.
    if (!Configuration().is_valid() && IsMipsHardwareProbe(id().corePart.probe.type)) {
        Notify(kConfigurationInvalidEvent, CNotifyParmeter());
        return;
    }
    if (!hardwareBreakpointsSetUp_) {
        SetUpHardwareBreakpoints();
        // The breakpoints made before the comparators were known are placed again now that
        // they are.
        if (hardwareBreakpointsSetUp_) {
            ReinstallAllBreakpoints(breakpoint_origins::kUser, 0);
        }
    }
    ResetRunControlState();
}

// Debug register values remembered from before may no longer match the core, so they are forgotten
// before the ISA is worked out from its status.
void CThreadMIPS::ResetRunControlState() {
    debugRegisters_->invalidate_all();
    RefreshIsaFromStatus();
    NotifyMtThreadState();
}

void CThreadMIPS::NotifyMtThreadState() {
    // Only thread context 0 raises the event, so the contexts of a core do not each announce the
    // same thing, and it is not raised once the thread has OS information.
    if (!Configuration().has_mt() || id().tc != 0 || HasOSInfo()) {
        return;
    }
    TargetLookup* registry = target_ != nullptr ? target_->GetRegistry() : nullptr;
    if (registry != nullptr && registry->SharedLibraryTrackingState(id()) == 1) {
        return;
    }
    // The event names the OS kind of thread contexts, which its listener attaches.
    CNotifyParmeter parameter;
    parameter.words[0] = 1;
    parameter.words[3] = COSInfo::kThreadContext;
    Notify(kMtThreadStateEvent, parameter);
}

void CThreadMIPS::OnProgramFileLoaded(std::uint32_t aseWord, std::uint32_t) {
    TakeProgramAseWord(aseWord);
    TakeUpStackArea();
}

// Also sets the ABI and refreshes the ISA, which OnProgramFileLoaded leaves alone.
void CThreadMIPS::TakeUpProgramFile(std::uint32_t aseWord, std::uint32_t abiCode) {
    TakeProgramAseWord(aseWord);
    SetABI(abiCode);
    RefreshIsaFromStatus();
    TakeUpStackArea();
}

// Two words are kept: the one in force and the one last announced. If 4 was announced, a reload
// sets the word in force to 0 and the load brings 4 again, no event is raised; if it brings 8, one
// is. With nothing announced the comparison is against 0, so a first program with word 0 is noted
// without an event.
void CThreadMIPS::TakeProgramAseWord(std::uint32_t aseWord) {
    memoryTypes_.reset();
    // The word before is the one the listeners know: a reload inside the load changed nothing
    // they were told of.
    const std::uint32_t before = announcedAseWord_.value_or(0);
    programAseWord_ = aseWord;
    reloadedInLoad_ = false;
    announcedAseWord_ = aseWord;
    if (aseWord != before) {
        Notify(kProgramChangedEvent, CNotifyParmeter());
    }
}

// Resets the program's traces without telling listeners of a changed program. The callers decide
// whether to announce it now or to wait for the end of a load.
void CThreadMIPS::ForgetProgramFile() {
    memoryTypes_.reset();
    programAseWord_ = 0;
    ForgetStackArea();
    TakeProgramRecord(0, 0);
    // The ABI goes back to the default before the ISA is refreshed.
    SetABI(defaultAbi_);
    RefreshIsaFromStatus();
}

void CThreadMIPS::AnnounceNoProgram() {
    // An announced word of 0 still counts as a program, which a plain number could not express.
    // Clearing it first means that a second call raises no event.
    if (announcedAseWord_) {
        announcedAseWord_.reset();
        Notify(kProgramChangedEvent, CNotifyParmeter());
    }
}

void CThreadMIPS::OnProgramFilesCleared() {
    ForgetProgramFile();
    AnnounceNoProgram();
}

void CThreadMIPS::OnProgramLoadStarting() {
    CGenericThread::OnProgramLoadStarting();
    // While this is set, ProgramFileChanged drops the old program quietly and leaves the
    // announcement to the call that ends the load.
    loadUnderWay_ = true;
    reloadedInLoad_ = false;
}

void CThreadMIPS::OnProgramLoadFailed() {
    CGenericThread::OnProgramLoadFailed();
    loadUnderWay_ = false;
    // The load brings no replacement, so if a reload has already dropped the old program,
    // listeners must now hear of it.
    AnnounceDroppedProgram();
}

// Does something only after a reload inside a load; otherwise the earlier program still stands.
void CThreadMIPS::AnnounceDroppedProgram() {
    if (reloadedInLoad_) {
        reloadedInLoad_ = false;
        AnnounceNoProgram();
    }
}

void CThreadMIPS::OnProgramLoaded() {
    CGenericThread::OnProgramLoaded();
    // Cleared ahead of the early return below, so that a load of an empty file also ends the
    // loading state.
    loadUnderWay_ = false;
    ProgramFileContext* context = GetProgramFileContext();
    // An empty program file describes no program: its record is the defaults', and the program
    // that the load's reload dropped is gone.
    if (context == nullptr || !context->HasProgramFile()) {
        AnnounceDroppedProgram();
        return;
    }
    CObjFileMux* file = context->ProgramFile();
    ObjFileDescription record;
    {
        // The symbol lock is held only while the description is copied; the block ends before the
        // target is contacted.
        std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        record = file->Information();
    }
    // Keeps the bit pattern of the signed fields, so -1 becomes 0xFFFFFFFF.
    const auto word = [](std::int32_t value) { return static_cast<std::uint32_t>(value); };
    // The ISA refresh reads the core's status.
    ThreadConnection connected(*this, false);
    // The record goes in first, because the next call may raise the program-changed event and
    // listeners should then find the new one.
    TakeProgramRecord(word(record.architecture), word(record.abi));
    OnProgramFileLoaded(word(record.extensions), word(record.abi));
}

void CThreadMIPS::ProgramFileChanged() {
    CGenericThread::ProgramFileChanged();
    // During a load the file is expected to be replaced, so the old program is dropped and only
    // marked. Outside a load it is gone for good, and listeners are told at once.
    if (loadUnderWay_) {
        ForgetProgramFile();
        reloadedInLoad_ = true;
        return;
    }
    OnProgramFilesCleared();
}

void CThreadMIPS::PrepareInstructionRecord(const TargetAddress& address, std::uint32_t length,
                                           InstructionRecord& record) {
    CGenericThread::PrepareInstructionRecord(address, length, record);
    const std::uint32_t own = GetIsaModeAtAddress(address, false);
    // Before FinishConstruction has made the call stack the pointer is null, the cast gives null,
    // and the thread's own answer is used.
    auto* stack = dynamic_cast<CCallStack_MIPS*>(callStack_.get());
    // The call stack decides the ISA mode when it tracks the ISA or when a frame other than the
    // innermost is selected; for frame 0 without tracking, the mode found for the address stands.
    const bool outer =
        stack != nullptr && (stack->isaTracking() || stack->GetCurrentFrameIndex() > 0);
    record.isaMode = outer ? stack->GetIsaModeForAddress(address, own) : own;
}
