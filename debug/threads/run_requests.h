#pragma once

// Deferred run control. A script never starts or stops a core directly: a request is stored on
// the thread, carried out when the thread's connection is released and judged when the thread
// is connected again. These functions prepare and store requests and describe them in text.
// Nothing here throws: refusals answer false and expression errors go to the target's logger.

#include "debug/targets/stpid.h"
#include "debug/targets/thread_stop_state.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <string>

class CGenericTarget;
class CGenericThread;

// ---- Expression evaluation as run requests use it. ----
// The evaluator's options; the radix numbers without a prefix are read in.
struct ThreadEvaluationOptions {
    std::uint32_t radix = 10;
};

// The value of an evaluation, or the reason there is none.
struct EvaluationResult {
    bool hasValue = false;
    std::uint64_t value = 0;
    std::string error;

    bool IsZero() const { return value == 0; }
};

// Evaluates an expression in the thread: a number (decimal, octal with a leading 0, hexadecimal
// with 0x), or a register of the thread named with a leading "$". Anything else has no value
// and carries the evaluator's error text.
EvaluationResult
EvaluateInThread(CGenericThread& thread, const std::string& text,
                 const ThreadEvaluationOptions& options = ThreadEvaluationOptions());

namespace run_requests {

// Request kinds (ThreadStopState::kind).
enum RequestKind : std::int32_t {
    kBusyWait = 1,
    kInitialise = 2,
    kAbort = 3,
    kStop = 4,
    kStopQuiet = 5,
    kRun = 6,
    kRunQuiet = 7,
    kRunToAddress = 8,
    kToggleRunStop = 9,
    kSingleStep = 10,
    kForceStep = 11,
    kStepOver = 12,
    kSourceStep = 13,
    kSourceForceStep = 14,
    kSourceStepOver = 15,
    kUnstep = 16,
    kSourceUnstep = 17,
    kStepIn = 18,
    kStepOut = 19,
    kStepRun = 20,
    kStepUntil = 21,
    kSourceStepIn = 22,
    kSourceStepOut = 23,
    kSourceStepRun = 24,
    kSourceStepUntil = 25,
    kInitialiseWithoutSymbols = 26,
    kRunWithoutSymbols = 27,
};

// Request statuses (ThreadStopState::status); 0 = not yet submitted.
enum RequestStatus : std::int32_t {
    kNotSubmitted = 0,
    kOffline = 1,
    kError = 2,
    kInProgress = 3,
    kStepping = 4,
    kAborted = 5,
    kCompleted = 6,
    kInterrupted = 7,
    kSuspended = 8,
};

// Stores a request of kind on a thread, or on every thread of the core when the identifier
// names the core (its kind is 0); then every copy but the last thread's keeps deferred as
// given, so the run or stop command itself is issued once, with the last thread. False for an
// unknown thread, or when no thread accepted the request.
bool SetStopState(CGenericTarget& target, const STPID& threadOrCoreId, std::int32_t kind,
                  const TargetAddress& address, const std::string& text, bool deferred);

// Checks and completes a request for the thread and makes it the thread's current record.
// False when it is refused (an unfinished initialisation, the same step under way, a value or
// an address that cannot be read) or the thread cannot be connected.
bool PrepareRequest(CGenericThread& thread, ThreadStopState request);

// Stores a plain request of kind (no address, no text, not deferred); out gets the thread's
// current record afterwards.
void ResetRequest(CGenericThread& thread, std::int32_t kind, ThreadStopState& out);
// An initialise request, unless state is 4.
void ReinitialiseRequest(CGenericThread& thread, std::uint32_t state, ThreadStopState& out);

// The request text and the status text of the thread's current record; false, leaving both
// texts empty, for an unknown thread.
bool GetStopStateText(CGenericTarget& target, const STPID& threadId, std::string& requestText,
                      std::string& statusText);
// The texts of one record of the thread.
std::string RequestText(CGenericThread& thread, const ThreadStopState& record);
std::string StatusText(std::int32_t status);
// The address the thread's current request names, or the PC once an implied-address request
// completed; "<unknown address>" when neither can be shown.
std::string GetRequestAddressText(CGenericThread& thread);

// Fills the function range of record from the function that holds address.
void GetFunctionRange(CGenericThread& thread, const TargetAddress& address,
                      ThreadStopState& record);
// Whether pc left the function range of the request; mode bit 0 answers for a different
// function, bit 1 for a range that cannot be compared.
bool IsOutsideFunctionRange(CGenericThread& thread, const TargetAddress& pc,
                            const ThreadStopState& request, std::uint32_t mode);
// Stores the source line of address in the request; a source step at an address without line
// information becomes the matching instruction step. False without program information.
bool PrepareSourcePosition(CGenericThread& thread, const TargetAddress& address,
                           ThreadStopState& request);
// Whether pc lies on another source line than the one the request started on; stores the new
// line in the request.
bool SourceLineChanged(CGenericThread& thread, const TargetAddress& pc, ThreadStopState& request);

// Whether the kind is one of the step requests (10 to 15 and 18 to 25).
bool IsStepRequest(std::int32_t kind);

} // namespace run_requests
