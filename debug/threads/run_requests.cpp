// Preparing, storing and describing run requests.

#include "debug/threads/run_requests.h"

#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "foundation/log/logger.h"
#include "library/message_catalogue.h"

#include <boost/format.hpp>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

const char* const kUnknownAddress = "<unknown address>";
const char* const kAddressFormat = "%s";

// Prefers the target's logger. A thread without a target falls back to its own, which may be null,
// so callers must check.
zel::logger* LoggerOf(CGenericThread& thread) {
    if (thread.target() != nullptr) {
        return &thread.target()->GetLogger();
    }
    return thread.MessageLogger();
}

// Logs a failed evaluation at warning level; always false, for the refusal that follows.
bool RefuseForExpression(CGenericThread& thread, const std::string& text,
                         const std::string& error) {
    // Without a logger the refusal still stands, only unreported.
    if (zel::logger* logger = LoggerOf(thread)) {
        logger->log(zel::log_level::warning, std::string(),
                    FormatMessage2(Messages[msg::kErrorEvaluating], text, error));
    }
    return false;
}

// Only tests that the text has a value now; the value itself is dropped and the request keeps the
// text.
bool Evaluates(CGenericThread& thread, const std::string& text) {
    const EvaluationResult result = EvaluateInThread(thread, text);
    return result.hasValue || RefuseForExpression(thread, text, result.error);
}

// Both ends are included. Callers pass request kinds, so renumbering or inserting a kind in the
// enum changes what these ranges cover.
bool IsWithin(std::int32_t kind, std::int32_t first, std::int32_t last) {
    return kind >= first && kind <= last;
}

// Whether the run or stop request may drop the snapshots that unstep requests walk back through.
bool ClearsHistory(CGenericThread& thread, std::int32_t kind) {
    using namespace run_requests;
    if (kind == kRun || kind == kRunQuiet || kind == kRunToAddress) {
        return true;
    }
    if (kind == kStop || kind == kStopQuiet || kind == kToggleRunStop) {
        // Reads the thread's current record, so the question must be asked before the new request
        // replaces it.
        return thread.GetResumeMode() == 3 && !IsStepRequest(thread.stopState().kind);
    }
    // The remaining kinds from 4 to 25, steps and unsteps among them, keep the snapshots. Those
    // outside, such as kInitialise (2) or kRunWithoutSymbols (27), drop them.
    return !IsWithin(kind, kStop, kSourceStepUntil);
}

// The instruction step a source step falls back to at an address without line information.
std::int32_t InstructionForm(std::int32_t kind) {
    using namespace run_requests;
    // A kind without a case here comes back unchanged.
    switch (kind) {
    case kSourceStep:
        return kSingleStep;
    case kSourceStepOver:
        return kStepOver;
    case kSourceStepIn:
        return kStepIn;
    case kSourceStepOut:
        return kStepOut;
    case kSourceStepRun:
        return kStepRun;
    default:
        return kind;
    }
}

// Finds the first thread in list order with a larger identifier. A walk built on it visits every
// thread only if the list is in ascending order: from 5 in the list 5, 3, 7 it goes to 7 and
// passes over 3. Searching by identifier rather than index lets the walk continue after the list
// has changed.
CGenericThread* NextThreadAfter(CGenericTarget& target, const STPID& id) {
    for (std::size_t i = 0; i < target.GetThreadCount(); ++i) {
        CGenericThread* thread = target.GetThread(i);
        if (thread != nullptr && id < thread->id()) {
            return thread;
        }
    }
    return nullptr;
}

std::string AddressText(const TargetAddress& address) {
    return (boost::format(kAddressFormat) % address.ToString()).str();
}

MessageId Message(msg::Number number) {
    return Messages[number];
}

} // namespace

EvaluationResult EvaluateInThread(CGenericThread& thread, const std::string& text,
                                  const ThreadEvaluationOptions& options) {
    EvaluationResult result;
    // The register name is passed on with its "$", and the radix plays no part. A lone "$" falls
    // through to the number parser and is refused there.
    if (text.size() > 1 && text[0] == '$') {
        integer_variant value;
        if (thread.ReadRegister(text, value)) {
            result.hasValue = true;
            result.value = value.to_uint64();
        } else {
            // Any failed register read gets this message, whatever made it fail.
            result.error = Message(msg::kUnknownSymbol).str();
        }
        return result;
    }
    // Base 0 lets strtoull pick the base from the prefix: "10" gives 10, "010" gives 8 and "0x10"
    // gives 16. With radix 16, "10" gives 16. Every other radix acts like the default.
    const int base = options.radix == 16 ? 16 : 0;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old ERANGE would
    // make a good number look too large.
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, base);
    // strtoull would take a sign or leading blanks; an expression number has neither.
    if (text.empty() || end == begin || *end != '\0' || errno == ERANGE || text[0] == '-' ||
        text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])) != 0) {
        // Overflow takes precedence over the other causes, so an oversized number followed by junk
        // is reported as too large.
        result.error = Message(errno == ERANGE ? msg::kLiteralTooLarge : msg::kCouldNotParse).str();
        return result;
    }
    result.hasValue = true;
    result.value = value;
    return result;
}

namespace run_requests {

bool IsStepRequest(std::int32_t kind) {
    return IsWithin(kind, kSingleStep, kSourceStepOver) ||
           IsWithin(kind, kStepIn, kSourceStepUntil);
}

bool SetStopState(CGenericTarget& target, const STPID& threadOrCoreId, std::int32_t kind,
                  const TargetAddress& address, const std::string& text, bool deferred) {
    ThreadStopState request;
    request.kind = kind;
    request.address = address;
    request.text = text;
    request.deferred = deferred;

    // A single thread gets the request with deferred exactly as given; only the walk over the
    // whole core alters it.
    if (threadOrCoreId.kind != 0) {
        CGenericThread* thread = target.FindThread(threadOrCoreId);
        return thread != nullptr && PrepareRequest(*thread, request);
    }

    // Storing a request may carry it out and so change the thread list, so the next thread is
    // looked up again after each one rather than taken from a list read beforehand.
    bool accepted = false;
    CGenericThread* thread = target.GetThreadCount() == 0 ? nullptr : target.GetThread(0);
    while (thread != nullptr) {
        const STPID id = thread->id();
        // Each thread starts from the untouched request, so the cleared deferred flag stays with
        // this copy.
        ThreadStopState copy = request;
        // No larger identifier means this is the last thread, the one whose request must not be
        // deferred.
        if (NextThreadAfter(target, id) == nullptr) {
            copy.deferred = false;
        }
        // A refusal does not end the walk, and one acceptance is enough for success.
        if (PrepareRequest(*thread, copy)) {
            accepted = true;
        }
        // Uses the saved identifier, as the thread pointer may no longer be valid after
        // PrepareRequest.
        thread = NextThreadAfter(target, id);
    }
    return accepted;
}

// Takes the request by value because it fills in ranges, frame and source line and may change the
// kind. Checks that can refuse on the request's content come first, then the snapshots and step
// caches are cleared, and storing comes last.
bool PrepareRequest(CGenericThread& thread, ThreadStopState request) {
    const ThreadStopState& current = thread.stopState();
    // Nothing may replace an initialisation that has not completed.
    if (current.kind == kInitialise && current.status != kCompleted &&
        request.kind != kInitialise) {
        return false;
    }
    // The same step is already under way.
    if (request.kind == current.kind && request.deferred == current.deferred &&
        (current.status == kInProgress || current.status == kStepping) &&
        request.kind != kToggleRunStop && !IsWithin(request.kind, kInitialise, kRunQuiet)) {
        // Kinds 2 to 7 and the toggle are exempt and may be repeated while under way.
        // kRunToAddress (8) is not. A request whose deferred flag differs from the current one
        // also passes.
        return false;
    }

    TargetAddress pc;
    switch (request.kind) {
    case kRunToAddress:
        // An empty text is accepted here, leaving the address to name the destination.
        if (!request.text.empty() && !Evaluates(thread, request.text)) {
            return false;
        }
        break;
    case kStepOver:
    case kSourceStepOver:
        if (!thread.GetProgramCounterAddress(pc)) {
            return false;
        }
        // Fetched before the source position, which may turn kSourceStepOver into kStepOver; the
        // instruction step then already has its range.
        GetFunctionRange(thread, pc, request);
        if (request.kind == kSourceStepOver && !PrepareSourcePosition(thread, pc, request)) {
            return false;
        }
        break;
    case kSourceStep:
    case kSourceStepRun:
        // On success the kind may have become kSingleStep or kStepRun.
        if (!thread.GetProgramCounterAddress(pc) || !PrepareSourcePosition(thread, pc, request)) {
            return false;
        }
        break;
    case kStepIn:
    case kStepOut:
    case kSourceStepIn:
    case kSourceStepOut: {
        if (!thread.GetProgramCounterAddress(pc)) {
            return false;
        }
        GetFunctionRange(thread, pc, request);
        TargetAddress frame;
        // The frame is stored as the reference for the step, so without one the request is
        // refused.
        if (!thread.GetFrameLocation(frame, true)) {
            return false;
        }
        // Progress flags start cleared, whatever the incoming record held.
        request.stepOutPending = false;
        request.leftRange = false;
        request.checkReturn = false;
        request.frameAddress = frame;
        if ((request.kind == kSourceStepIn || request.kind == kSourceStepOut) &&
            !PrepareSourcePosition(thread, pc, request)) {
            return false;
        }
        break;
    }
    case kStepUntil:
    case kSourceStepUntil:
        // Unlike kRunToAddress, an empty text is refused, because it does not evaluate.
        if (!Evaluates(thread, request.text)) {
            return false;
        }
        if (request.kind == kSourceStepUntil &&
            (!thread.GetProgramCounterAddress(pc) || !PrepareSourcePosition(thread, pc, request))) {
            return false;
        }
        break;
    // Other kinds, kSingleStep and the unsteps among them, need nothing looked up beforehand.
    default:
        break;
    }

    // Placed after the refusals above, so a request turned down there keeps the history, and
    // before storing, because ClearsHistory looks at the old record. It sees the kind after any
    // change to an instruction step.
    if (ClearsHistory(thread, request.kind)) {
        thread.ClearSnapshots();
    }
    if (ProgramFileContext* program = thread.GetProgramFileContext()) {
        program->ResetStepCaches();
    }

    // Storing needs the thread connected for writing; when this connection is the one that
    // connected the thread, its release carries the request out at once.
    {
        ThreadConnection connection(thread, true);
        if (!connection.IsConnected()) {
            return false;
        }
        thread.SetStopState(request);
    }
    // A step that the release could not start (it cannot move the thread) failed: the caller
    // hears so rather than a success for a thread left where it was.
    const ThreadStopState& started = thread.stopState();
    // Only kinds 10 to 25 are judged, so an error status after a run or stop does not turn into a
    // refusal here. The kind must still match, so that an error in some other record is not blamed
    // on this request.
    return !(request.kind >= kSingleStep && request.kind <= kSourceStepUntil &&
             started.kind == request.kind && started.status == kError);
}

// With a target the request goes through SetStopState by identifier, so an identifier of kind 0
// would reach every thread of the core. Without one the thread is prepared directly.
void ResetRequest(CGenericThread& thread, std::int32_t kind, ThreadStopState& out) {
    if (thread.target() != nullptr) {
        SetStopState(*thread.target(), thread.id(), kind, TargetAddress(), std::string(), false);
    } else {
        ThreadStopState request;
        request.kind = kind;
        PrepareRequest(thread, request);
    }
    // Copied even when the request was refused; out then shows the record that stayed in force.
    out = thread.stopState();
}

void ReinitialiseRequest(CGenericThread& thread, std::uint32_t state, ThreadStopState& out) {
    // For state 4 out is not touched, so the caller must have given it a value.
    if (state != 4) {
        ResetRequest(thread, kInitialise, out);
    }
}

// Unlisted values, including kNotSubmitted (0), give the unknown text.
std::string StatusText(std::int32_t status) {
    switch (status) {
    case kOffline:
        return Message(msg::kStatusOffline).str();
    case kError:
        return Message(msg::kStatusError).str();
    case kInProgress:
        return Message(msg::kStatusInProgress).str();
    case kStepping:
        return Message(msg::kStatusInProgressOther).str();
    case kAborted:
        return Message(msg::kStatusAborted).str();
    case kCompleted:
        return Message(msg::kStatusCompleted).str();
    case kInterrupted:
        return Message(msg::kStatusInterrupted).str();
    case kSuspended:
        return Message(msg::kStatusSuspended).str();
    default:
        return Message(msg::kStatusUnknown).str();
    }
}

std::string RequestText(CGenericThread& thread, const ThreadStopState& record) {
    const std::string to = Message(msg::kRequestTo).str();
    // Steps that may pass several places name their end only once they completed.
    const std::string toOrVia = record.status == kCompleted ? to : Message(msg::kRequestVia).str();
    // The address comes from the thread's current record, not from the record passed in, so the
    // text is consistent only when record is the current one or a copy of it.
    auto withAddress = [&](msg::Number number, const std::string& word) {
        return FormatMessage2(Message(number), word, GetRequestAddressText(thread));
    };
    switch (record.kind) {
    case kBusyWait:
        return Message(msg::kRequestBusyWait).str();
    case kInitialise:
    case kInitialiseWithoutSymbols:
        return Message(msg::kRequestInitialise).str();
    case kAbort:
        return Message(msg::kRequestAbort).str();
    case kStop:
    case kStopQuiet:
        return Message(msg::kRequestStop).str();
    case kRun:
    case kRunQuiet:
    case kRunWithoutSymbols:
        return Message(msg::kRequestRun).str();
    case kRunToAddress:
        return withAddress(msg::kRequestRunWith, to);
    case kToggleRunStop:
        return Message(msg::kRequestToggleRunStop).str();
    case kSingleStep:
        return withAddress(msg::kRequestSingleStep, to);
    case kForceStep:
        return withAddress(msg::kRequestForceStep, to);
    case kStepOver:
        return withAddress(msg::kRequestStepOver, to);
    case kSourceStep:
        return withAddress(msg::kRequestStepSource, toOrVia);
    case kSourceForceStep:
        return withAddress(msg::kRequestForceStepSource, toOrVia);
    case kSourceStepOver:
        return withAddress(msg::kRequestStepOverSource, toOrVia);
    case kUnstep:
        return withAddress(msg::kRequestUnstep, to);
    case kSourceUnstep:
        return withAddress(msg::kRequestUnstepSource, to);
    case kStepIn:
    case kSourceStepIn:
        return withAddress(msg::kRequestStepRunIn, toOrVia);
    case kStepOut:
    case kSourceStepOut:
        return withAddress(msg::kRequestStepRunOut, toOrVia);
    case kStepRun:
    case kSourceStepRun:
        return withAddress(msg::kRequestStepRun, toOrVia);
    case kStepUntil:
    case kSourceStepUntil:
        // Shows the condition as typed, not its value.
        return FormatMessage3(Message(msg::kRequestStepRunUntil), record.text, toOrVia,
                              GetRequestAddressText(thread));
    default:
        return Message(msg::kRequestUnknown).str();
    }
}

bool GetStopStateText(CGenericTarget& target, const STPID& threadId, std::string& requestText,
                      std::string& statusText) {
    CGenericThread* thread = target.FindThread(threadId);
    if (thread == nullptr) {
        // Both strings stay as the caller passed them.
        return false;
    }
    // One copy serves both texts, so request and status describe the same moment.
    const ThreadStopState record = thread->stopState();
    requestText = RequestText(*thread, record);
    statusText = StatusText(record.status);
    return true;
}

std::string GetRequestAddressText(CGenericThread& thread) {
    const ThreadStopState& record = thread.stopState();
    // An address counts as known only if its kind is set and its value is nonzero.
    const bool shown =
        record.address.kind != TargetAddress::kind_unset && record.address.value != 0;
    // An address the request named itself is printed even if it is zero; an implied one only once
    // it is known.
    if (!record.addressImplied || shown) {
        return AddressText(record.address);
    }
    TargetAddress pc;
    // The PC stands in for the destination only after completion, since before that the thread may
    // still be on its way.
    if (record.status == kCompleted && thread.GetProgramCounterAddress(pc)) {
        return AddressText(pc);
    }
    return kUnknownAddress;
}

// Start and end are written only when a function was found. Otherwise older values stay in the
// record, so check hasFunctionRange before using them.
void GetFunctionRange(CGenericThread& thread, const TargetAddress& address,
                      ThreadStopState& record) {
    ProgramFileContext* program = thread.GetProgramFileContext();
    if (program == nullptr) {
        record.hasFunctionRange = false;
        return;
    }
    TargetAddress start;
    TargetAddress end;
    record.hasFunctionRange = program->FindFunctionRange(address, start, end);
    if (record.hasFunctionRange) {
        record.functionStart = start;
        record.functionEnd = end;
    }
}

bool IsOutsideFunctionRange(CGenericThread& thread, const TargetAddress& pc,
                            const ThreadStopState& request, std::uint32_t mode) {
    const bool differentFunction = (mode & 1u) != 0;
    const bool uncomparable = (mode & 2u) != 0;
    ThreadStopState scratch;
    GetFunctionRange(thread, pc, scratch);
    if (!request.hasFunctionRange) {
        // With no range to leave, finding any function at pc counts as a different one; if neither
        // side has a range the answer is false.
        return scratch.hasFunctionRange && differentFunction;
    }
    if (!scratch.hasFunctionRange) {
        // The request has a range but pc lies in no known function, so bit 1 decides.
        return uncomparable;
    }
    if (scratch.functionStart == request.functionStart &&
        scratch.functionEnd == request.functionEnd) {
        // The same function is never outside, whatever the mode.
        return false;
    }
    // A range reaching past the request's at either end is answered from bit 1. For a request
    // range of 0x100 to 0x200 that includes a function at 0x300 to 0x400.
    if (scratch.functionStart < request.functionStart ||
        request.functionEnd < scratch.functionEnd) {
        return uncomparable;
    }
    // Only a range nested inside the request's gets here, such as 0x120 to 0x180 within 0x100 to
    // 0x200.
    return differentFunction;
}

bool PrepareSourcePosition(CGenericThread& thread, const TargetAddress& address,
                           ThreadStopState& request) {
    ProgramFileContext* program = thread.GetProgramFileContext();
    if (program == nullptr || !program->HoldsProgram()) {
        return false;
    }
    request.sourcePosition = program->LineAtAddress(address);
    if (!request.sourcePosition.IsValid()) {
        // Missing line information is no refusal; the step goes on by instruction. Callers must
        // read the kind again after this call.
        request.kind = InstructionForm(request.kind);
    }
    return true;
}

bool SourceLineChanged(CGenericThread& thread, const TargetAddress& pc, ThreadStopState& request) {
    ProgramFileContext* program = thread.GetProgramFileContext();
    if (!request.sourcePosition.IsValid() || program == nullptr) {
        // With no starting line or no program nothing can be compared, and the line counts as
        // changed.
        return true;
    }
    const SourcePosition before = request.sourcePosition;
    request.sourcePosition = program->LineAtAddress(pc);
    return before != request.sourcePosition;
}

} // namespace run_requests
