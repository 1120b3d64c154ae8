/*
 * Refuses breakpoint and step requests and forwards the trace calls to a single trace method
 * object. The constructor chooses that object: the coherence manager's trace, or a NullTrace when
 * that one cannot be made. The forwarding methods therefore call through trace_ without a null
 * check. Connecting and disconnecting are left to the generic thread, and the registration
 * function at the end gives the thread factory a maker for this thread.
 */
#include "debug/threads/mips/mips_cm_thread.h"

#include "debug/breakpoints/generic_breakpoint.h"
#include "debug/targets/target_disassembly.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/mips/mips_trace_methods.h"
#include "debug/threads/thread_factory.h"

#include <stdexcept>

namespace {

// The front end of a thread without instructions: each request is set up as an instruction of
// the manager's word and gets no line.
class NoInstructionsDisassembler : public Dummy_Dis {
public:
    explicit NoInstructionsDisassembler(CGenericThread& thread) : Dummy_Dis(thread, 4) {}

    // Reports success even though no text is added here; Begin is the only step that is given the
    // result.
    bool Disassemble(const DisassemblyRequest& request, DisassemblyResult& result) override {
        Begin(request, result, instructionSize());
        return true;
    }
};

} // namespace

CThreadMipsCM::CThreadMipsCM(const STPID& id, const CommsPtr& comms,
                             const ProcessorEntry& processor, CGenericTarget* target, zel::logger&)
    : CGenericThread(id, comms, processor, nullptr, target, nullptr, nullptr, 1) {
    // The manager's trace control block is always the PDtrace kind; without a trace layer that
    // makes its method the thread has the method of a core without trace.
    try {
        // A runtime_error must not leave the constructor, or the thread could not be created at
        // all and its registers and memory would be out of reach too. Exceptions of other types
        // still propagate.
        trace_ = mips_trace::MakeCoherenceManagerTrace(*this);
    } catch (const std::runtime_error&) {
        trace_.reset();
    }
    // Covers both a caught exception and a maker that returned null.
    if (!trace_) {
        trace_ = std::make_unique<mips_thread::NullTrace>();
    }
}

CThreadMipsCM::~CThreadMipsCM() {
    // The trace method was given a reference to this thread, so it is released while the thread
    // object is still whole.
    trace_.reset();
}

bool CThreadMipsCM::Connect(bool stateProcessing, bool& madeConnection) {
    return CGenericThread::Connect(stateProcessing, madeConnection);
}

void CThreadMipsCM::Disconnect() {
    CGenericThread::Disconnect();
}

std::shared_ptr<CGenericDisassembler> CThreadMipsCM::CreateDisassembler() {
    return std::make_shared<NoInstructionsDisassembler>(*this);
}

bool CThreadMipsCM::CreateBreakpoint(std::shared_ptr<CBreakpoint>& breakpoint,
                                     const CBreakpointRequest&) {
    // Clearing the caller's pointer keeps a breakpoint from an earlier call from being taken for
    // the result of this one.
    breakpoint.reset();
    return false;
}

bool CThreadMipsCM::SupportsBreakpointKind(std::uint32_t, std::uint32_t, std::uint32_t) {
    return false;
}

std::vector<std::uint8_t> CThreadMipsCM::GetBreakpointInstruction(const TargetAddress&,
                                                                  std::uint32_t) {
    return {};
}

bool CThreadMipsCM::IsBreakpointInstructionAt(const TargetAddress&,
                                              const std::vector<std::uint8_t>&) {
    return false;
}

std::int32_t CThreadMipsCM::GetBreakpointInstructionSize(const TargetAddress&) {
    return 0;
}

// The target, stop state and skip outputs are left as they were, so they carry no meaning after
// this call.
bool CThreadMipsCM::AnalyseStep(std::uint32_t, const StepRecord&, const TargetAddress&,
                                TargetAddress&, ThreadStopState&, bool&) {
    return false;
}

std::string CThreadMipsCM::ConfigureTrace(const std::string& configuration, bool apply) {
    return trace_->Configure(configuration, apply);
}

void CThreadMipsCM::StartTrace(bool flag) {
    trace_->Start(flag);
}

void CThreadMipsCM::StopTrace(bool flag) {
    trace_->Stop(flag);
}

std::vector<std::uint32_t> CThreadMipsCM::ReadTrace(std::uint32_t count, std::uint32_t start,
                                                    bool flag) {
    // The last argument has no counterpart in the thread interface and is fixed at 0.
    return trace_->Read(count, start, flag, 0);
}

std::int32_t CThreadMipsCM::GetTraceEntryCount(std::uint32_t wordSize) {
    return trace_->GetNumEntries(wordSize);
}

std::string CThreadMipsCM::GetTraceCaptureHeader(bool flag) {
    return trace_->GetCaptureFileHeader(flag);
}

namespace thread_models {

void RegisterMipsCoherenceManagerModel() {
    // Has to run before the factory is asked for this model. The maker drops the parent thread it
    // is offered, because the constructor takes none.
    thread_factory::RegisterModel(
        thread_factory::ThreadModel::mipsCoherenceManager,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor,
           CGenericTarget* target, zel::logger& logger,
           CGenericThread*) -> std::unique_ptr<CGenericThread> {
            return std::make_unique<CThreadMipsCM>(id, comms, processor, target, logger);
        });
}

} // namespace thread_models
