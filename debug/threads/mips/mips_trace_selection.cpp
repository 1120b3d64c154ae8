// The MIPS thread's trace method: chosen from the probe kind and the core's trace logic, its
// capabilities copied into the core configuration, and the thread's trace operations handed to
// it.

#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/mips/mips_trace_methods.h"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

// Carried by the exception CurrentMaker throws. SelectTraceMethod catches that exception, whereas
// a direct caller of the Make functions receives it.
const char* const kNoTraceMethods = "No trace methods are available";

// The mutex guards only the pointer. Makers run after the lock is released, so a slow maker, or
// one that installs another maker, does not block or deadlock the slot.
struct installed_maker {
    std::mutex mutex;
    std::shared_ptr<mips_trace::TraceMethodMaker> maker;
};

// A function-local static is built once, on first use, even when several threads arrive together.
// The default maker is therefore in place for the first reader or replacer, whatever the start-up
// order of other statics.
installed_maker& MakerSlot() {
    static installed_maker slot{{}, mips_trace::DefaultTraceMethodMaker()};
    return slot;
}

// Hands out a shared copy, so a maker replaced during a call stays alive until the caller's copy
// goes.
std::shared_ptr<mips_trace::TraceMethodMaker> InstalledMaker() {
    installed_maker& slot = MakerSlot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.maker;
}

std::shared_ptr<mips_trace::TraceMethodMaker> CurrentMaker() {
    std::shared_ptr<mips_trace::TraceMethodMaker> maker = InstalledMaker();
    if (!maker) {
        throw std::runtime_error(kNoTraceMethods);
    }
    return maker;
}

// The probes that capture trace: 0 to 3 and 13 to 15.
bool IsTraceProbe(std::int32_t kind) {
    // Both ranges are inclusive, so 4 to 12, negative kinds and kinds above 15 give false.
    return (kind >= 0 && kind <= 3) || (kind >= 13 && kind <= 15);
}

void ClearTraceFields(targets::mips::config& config) {
    // Set along with the zeros: having no trace is a settled answer here.
    config.trace_known = true;
    config.tcb_rev = 0;
    config.on_chip = false;
    config.off_chip = false;
    config.iflowtrace_utm_en = false;
    config.trace_modes = 0;
    config.has_fdt = false;
    config.fdt_requires_no_pc = false;
    config.trace_msa_ldst = false;
}

// PRId company and processor id with their trace word size; every other core's is 1.
struct trace_word_row {
    std::uint32_t company;
    std::uint32_t processor;
    std::int32_t bytes;
};
constexpr trace_word_row kTraceWordSizes[] = {{1, 0xB0, 4}, {1, 0xA9, 4}, {1, 0xA4, 2}};

} // namespace

namespace mips_trace {

std::shared_ptr<TraceMethodMaker> SetTraceMethodMaker(std::shared_ptr<TraceMethodMaker> maker) {
    installed_maker& slot = MakerSlot();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    // After the swap the parameter holds the old maker, which is returned and so is not destroyed
    // while the lock is held.
    std::swap(slot.maker, maker);
    return maker;
}

std::unique_ptr<IMIPSTrace> MakePDTrace(CThreadMIPS& thread) {
    return CurrentMaker()->MakePDTrace(thread);
}

std::unique_ptr<IMIPSTrace> MakeIFlowTrace(CThreadMIPS& thread) {
    return CurrentMaker()->MakeIFlowTrace(thread);
}

std::unique_ptr<IMIPSTrace> MakeCoherenceManagerTrace(CGenericThread& thread) {
    return CurrentMaker()->MakeCoherenceManagerTrace(thread);
}

ITcbRevSupport* MakeTraceSupport(CThreadMIPS& thread) {
    // Uses InstalledMaker and not CurrentMaker, because here a missing maker means a null result
    // and not an exception.
    const std::shared_ptr<TraceMethodMaker> maker = InstalledMaker();
    return maker ? maker->MakeTraceSupport(thread) : nullptr;
}

} // namespace mips_trace

std::int32_t CThreadMIPS::TraceCapability(const std::string& key) {
    // The subscript adds a missing key with the value 0, so a capability the method did not report
    // reads as absent. It also means that a lookup can change the map.
    return traceCapabilities_[key];
}

// False means that a std::runtime_error came up while a method was made or its capabilities were
// read; other exceptions pass out. True does not promise a new method: an unsuitable probe or a
// core without trace logic also returns true, leaving trace_ and traceCapabilities_ as they were.
// A core with neither kind of trace logic leaves the configuration's trace fields alone as well.
bool CThreadMIPS::SelectTraceMethod() {
    try {
        targets::mips::config& config = Configuration();
        const std::int32_t probe = static_cast<std::int32_t>(id().corePart.probe.type);
        if (!IsTraceProbe(probe)) {
            ClearTraceFields(config);
            return true;
        }
        const auto install = [this](std::unique_ptr<IMIPSTrace> method) {
            // A method whose capabilities cannot be read goes; the old one stays.
            std::map<std::string, std::int32_t> capabilities = method->GetCapabilities();
            // Neither move throws, so the map and the method it describes change together.
            traceCapabilities_ = std::move(capabilities);
            trace_ = std::move(method);
        };
        // The trace fields from the method's capabilities: PDtrace reports MSA load/store
        // trace, iFlowtrace its UTM; the other is false.
        const auto take = [this, &config](bool iflow) {
            // Each value is read before the configuration is touched. A lookup may insert into the
            // map and so may throw, and the configuration must not be left half updated.
            const bool onChip = TraceCapability("on_chip") != 0;
            const bool offChip = TraceCapability("off_chip") != 0;
            const std::int32_t tcbRev = TraceCapability("tcb_rev");
            const bool utm = iflow && TraceCapability("iFlow_UTM_En") != 0;
            const bool fdt = TraceCapability("has_fdt") != 0;
            const bool fdtNoPc = TraceCapability("fdt_req_no_pc") != 0;
            const bool msa = !iflow && TraceCapability("msa_ldst") != 0;
            const std::int32_t modes = TraceCapability("tracemodes");
            config.trace_known = true;
            config.on_chip = onChip;
            config.tcb_rev = tcbRev;
            config.iflowtrace_utm_en = utm;
            config.trace_modes = modes;
            config.off_chip = offChip;
            config.has_fdt = fdt;
            config.fdt_requires_no_pc = fdtNoPc;
            config.trace_msa_ldst = msa;
        };
        // PDtrace is tested first and wins on a core that has both kinds. It accepts every probe
        // kind that passed IsTraceProbe, while iFlowtrace below is narrower.
        if (config.has_ejtag() && config.has_pd_trace()) {
            install(mips_trace::MakePDTrace(*this));
            take(false);
            return true;
        }
        if (!config.has_iflow_trace()) {
            return true;
        }
        // The probe kind of the connection the target's comms hold: the same probe here.
        if (probe <= 3) {
            // Kinds outside the two ranges have already left, so this is 0 to 3, and iFlowtrace is
            // made for 13 to 15 only.
            ClearTraceFields(config);
            return true;
        }
        install(mips_trace::MakeIFlowTrace(*this));
        take(true);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::string CThreadMIPS::ConfigureTrace(const std::string& configuration, bool apply) {
    // The operations from here to GetTraceOption go straight through trace_ without testing it, so
    // a method must be installed before any of them is called.
    return trace_->Configure(configuration, apply);
}

void CThreadMIPS::StartTrace(bool flag) {
    trace_->Start(flag);
}

void CThreadMIPS::StopTrace(bool flag) {
    trace_->Stop(flag);
}

std::vector<std::uint32_t> CThreadMIPS::ReadTrace(std::uint32_t count, std::uint32_t start,
                                                  bool flag) {
    return trace_->Read(count, start, flag, 0);
}

std::int32_t CThreadMIPS::GetTraceEntryCount(std::uint32_t wordSize) {
    return trace_->GetNumEntries(wordSize);
}

std::string CThreadMIPS::GetTraceCaptureHeader(bool flag) {
    return trace_->GetCaptureFileHeader(flag);
}

void CThreadMIPS::WriteTraceControl(std::uint32_t value) {
    trace_->InitCalibration(value);
}

void CThreadMIPS::WriteTraceControlFlagged(std::uint32_t value, bool flag) {
    trace_->Calibrate(value, flag);
}

std::int32_t CThreadMIPS::GetTraceModeBits() {
    // The result is the method's probe width, not the "tracemodes" capability that goes into
    // config.trace_modes.
    return trace_->ProbeWidth();
}

std::int32_t CThreadMIPS::GetTraceOption() {
    return trace_->IsSystemBlock() ? 1 : 0;
}

std::int32_t CThreadMIPS::GetTraceWordSize() {
    // The low byte takes no part in the match. For example, 0x0001A420 gives company 1 and
    // processor 0xA4, hence 2 bytes; 0x0002A420 matches no row and gives 1.
    const std::uint32_t id = GetProcessorId();
    const std::uint32_t company = (id >> 16) & 0xFF;
    const std::uint32_t processor = (id >> 8) & 0xFF;
    for (const trace_word_row& row : kTraceWordSizes) {
        if (row.company == company && row.processor == processor) {
            return row.bytes;
        }
    }
    return 1;
}

ITcbRevSupport* CThreadMIPS::GetTcbRevSupport() {
    return mips_trace::MakeTraceSupport(*this);
}

CVornProfilerInterface* CThreadMIPS::GetProfilerInterface() {
    if (comms()->IsSimulator(id().corePart.probe)) {
        return CGenericThread::GetProfilerInterface();
    }
    // Points into this thread object, so the pointer must not be used after the thread is gone.
    return &statisticalProfiler_;
}
