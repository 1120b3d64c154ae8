/*
 * Supplies default behaviour for comms operations and keeps the session of one selected target.
 * The CGenericComms defaults signal missing support in different ways: some return false, zero or
 * an empty result, some do nothing, and others throw, so a caller has to allow for the way each
 * operation takes. DrainChannel and ReadModWriteRegisterList are instead built on other
 * operations. CGenericCommsImpl shares currentTarget, sessionState and targetState among its
 * methods: SelectTarget acquires a target and opens the session, ValidateSession and
 * IsCurrentTarget test against it, and DeselectTarget releases it.
 */
#include "debug/comms/comms.h"

#include "debug/trace/mips_trace_store.h"
#include "scripting/values/script_error.h"

#include <stdexcept>
#include <vector>

const char* const kUnknownOSVersion = "unknown OS version";

namespace {

const char* const kNoDCL = "This comms type does not support DCL";
const char* const kNoTeams = "This comms type does not support Teams";
const char* const kNoTryConnect = "This comms type does not support TryConnectDevice";
const char* const kNoSession = "ValidateSession() Failed - No Session is established!";
const char* const kSessionMismatch =
    "Error: ValidateSession() Failed - Session ContextID mismatch!";
const char* const kSessionError =
    "Error: ValidateSession() Failed - existing error state detected for this session!";

// Being noreturn, this lets functions with a result, such as ReadTLB, end in the call without a
// return statement. The operation's name opens the message, as in "ReadTLB is not supported by
// this comms type".
[[noreturn]] void Unsupported(const char* operation) {
    throw std::runtime_error(std::string(operation) + " is not supported by this comms type");
}

// The most DrainChannel asks for in one read, 131072 bytes, and also the size of the buffer it
// allocates for each drain.
constexpr std::uint32_t kDrainBufferSize = 0x20000;
constexpr std::uint32_t kDrainTimeoutMs = 5000;

} // namespace

CGenericComms::~CGenericComms() = default;

bool CGenericComms::HasTargetStatusFlag() {
    return false;
}

// Reports success without writing the output argument, so a caller that reads it afterwards must
// have set it before.
bool CGenericComms::UpdateThreadList(const STPID&, std::uint32_t&) {
    return true;
}

bool CGenericComms::ReadRegisterBuffer(const STPID&, std::uint32_t, void*, std::uint32_t) {
    return false;
}

bool CGenericComms::WriteRegisterBuffer(const STPID&, std::uint32_t, const void*, std::uint32_t) {
    return false;
}

// Handles the registers one after another with the same value and mask, and joins both halves of
// each result in the order of ids. An id listed twice is handled twice, and an empty list gives an
// empty result. The list is not one unit: if the third id throws, the first two have been dealt
// with already and their results are lost with the exception.
Nail::ReadModWriteResult
CGenericComms::ReadModWriteRegisterList(const STPID& target, const std::vector<std::uint32_t>& ids,
                                        std::uint64_t value, std::uint64_t mask,
                                        const Nail::ReadModWriteOptions& options) {
    Nail::ReadModWriteResult gathered;
    for (std::uint32_t id : ids) {
        const Nail::ReadModWriteResult one =
            ReadModWriteRegisters(target, id, value, mask, options);
        gathered.first.insert(gathered.first.end(), one.first.begin(), one.first.end());
        gathered.second.insert(gathered.second.end(), one.second.begin(), one.second.end());
    }
    return gathered;
}

bool CGenericComms::ReadTraceConfig(const VrellSerialNum&, Nail::TraceConfig&) {
    return false;
}

bool CGenericComms::WriteTraceConfig(const VrellSerialNum&, const Nail::TraceConfig&) {
    return false;
}

// Neither output argument is written; only the false tells the caller that they hold no answer.
bool CGenericComms::PollXQTrace(const VrellSerialNum&, std::uint32_t&, std::uint32_t&) {
    return false;
}

bool CGenericComms::DumpXQTraceData(const VrellSerialNum&, std::uint32_t, std::uint32_t,
                                    std::uint32_t) {
    return false;
}

bool CGenericComms::CollectXQTracePackets(const VrellSerialNum&, std::uint16_t, std::uint16_t,
                                          std::uint32_t, std::uint32_t, zel::progress&,
                                          XQTrace::Writer&) {
    return false;
}

bool CGenericComms::GetXQTracePacket(const VrellSerialNum&, std::uint32_t, std::uint32_t,
                                     std::uint32_t, std::uint32_t&) {
    return false;
}

bool CGenericComms::ValidateChannel(const STPID&, std::uint32_t) {
    return false;
}

// The flag is left as the caller set it. DrainChannel starts it at false, so with this default it
// reads nothing and reports the channel as empty.
bool CGenericComms::ChannelDataReady(const STPID&, std::uint32_t, bool&) {
    return false;
}

bool CGenericComms::ReadChannel(const STPID&, std::uint32_t, std::uint32_t, std::uint32_t&, void*,
                                bool, std::uint32_t) {
    return false;
}

bool CGenericComms::WriteChannel(const STPID&, std::uint32_t, std::uint32_t, std::uint32_t&, void*,
                                 bool, std::uint32_t) {
    return false;
}

// With no result to carry a failure, this throws, unlike the void defaults with empty bodies, such
// as MarkProbeLost, which a caller may call on any comms type without noticing.
void CGenericComms::EnableHWSingleStep(const STPID&) {
    Unsupported("EnableHWSingleStep");
}

bool CGenericComms::ReadProfileData(const STPID&, std::uint32_t, std::uint32_t,
                                    std::deque<std::pair<std::uint32_t, std::uint32_t>>&) {
    return false;
}

bool CGenericComms::ConfigureSampling(const STPID&, std::uint32_t, std::uint32_t, std::uint32_t) {
    return false;
}

bool CGenericComms::QueryStubState(const STPID&, std::uint32_t) {
    return false;
}

bool CGenericComms::RemoveThread(const STPID&, bool) {
    return false;
}

void CGenericComms::LoadSymbols(const CObjFile&) {}

void CGenericComms::ProgramChanged(const STPID&, std::uint32_t) {}

// Unlike other defaults that return false, this one clears its count, so that a caller looking
// only at validBytes finds nothing valid in its buffer.
bool CGenericComms::ReadLoadedObjectList(const STPID&, std::uint8_t*, std::uint32_t,
                                         const TargetAddress&, std::uint32_t& validBytes) {
    validBytes = 0;
    return false;
}

bool CGenericComms::GetActiveThread(const STPID&, STPID&) {
    return false;
}

void CGenericComms::MarkProbeLost(const VrellSerialNum&) {}

void CGenericComms::ForgetKeptStatus(const VrellSerialNum&) {}

void CGenericComms::DoubtKeptStatus(const VrellSerialNum&) {}

bool CGenericComms::TakeStatusChangedElsewhere(const STPID&) {
    return false;
}

// A constant: two stamps taken at different times compare equal here, whatever the target did in
// between. The same goes for KeptReadsEpoch.
std::uint64_t CGenericComms::KeptHaltStamp(const STPID&) {
    return 0;
}

std::uint64_t CGenericComms::KeptReadsEpoch(const STPID&) {
    return 0;
}

bool CGenericComms::HasProbeTimedOut(const VrellSerialNum&) {
    return false;
}

void CGenericComms::MarkTargetLost(const STPID&) {}

bool CGenericComms::IsSimulator(const VrellSerialNum&) {
    return false;
}

bool CGenericComms::StopPending(const STPID&) {
    return true;
}

bool CGenericComms::RunPending(const STPID&) {
    return true;
}

// The return value says that the query worked and the flags carry the answer. Both are written, so
// the caller need not set them first; StopPending and RunPending leave no record that could show
// up here.
bool CGenericComms::TakePendingRunStop(const STPID&, bool& stopWasPending, bool& runWasPending) {
    stopWasPending = false;
    runWasPending = false;
    return true;
}

bool CGenericComms::SetThreadOption(const STPID&, std::uint32_t) {
    return false;
}

bool CGenericComms::ClearThreadOption(const STPID&, std::uint32_t) {
    return false;
}

// Hands out the object itself without ownership: the pointer is good for as long as this object
// lives and is not the caller's to delete.
CGenericComms* CGenericComms::GetRawComms() {
    return this;
}

bool CGenericComms::IsBreakpointStop(const STPID&, std::uint32_t, StatusWords) {
    return false;
}

void CGenericComms::BeginThreadUpdate() {}

void CGenericComms::EndThreadUpdate() {}

bool CGenericComms::StartProgram(const STPID&, const std::string&, const std::vector<std::string>&,
                                 bool, bool, StartedProgram&) {
    return false;
}

bool CGenericComms::ReadProgramOutput(std::uint32_t, void*, std::uint32_t, std::uint32_t,
                                      std::uint32_t&) {
    return false;
}

// The DCL defaults throw one shared message that does not name the operation. Throwing also keeps
// those with a numeric result from returning a number that could pass for a real one.
std::uint32_t CGenericComms::DCLSetupCommandList(const STPID&, const std::vector<std::uint32_t>&) {
    throw std::runtime_error(kNoDCL);
}

void CGenericComms::DCLRemoveCommandList(const STPID&, std::uint32_t) {
    throw std::runtime_error(kNoDCL);
}

void CGenericComms::DCLAttachCommandList(const STPID&, std::uint32_t, std::uint32_t) {
    throw std::runtime_error(kNoDCL);
}

void CGenericComms::DCLDetachCommandList(const STPID&, std::uint32_t, std::uint32_t) {
    throw std::runtime_error(kNoDCL);
}

std::uint32_t CGenericComms::DCLSetupTimedEvent(const STPID&, std::uint32_t, std::uint32_t) {
    throw std::runtime_error(kNoDCL);
}

void CGenericComms::DCLRemoveEvent(const STPID&, std::uint32_t) {
    throw std::runtime_error(kNoDCL);
}

void CGenericComms::DCLFlushAll(const STPID&) {
    throw std::runtime_error(kNoDCL);
}

std::int32_t CGenericComms::GetCommsState(const STPID&) {
    return 0;
}

std::uint32_t CGenericComms::GetCoreConfigWord(const STPID&) {
    return 0;
}

bool CGenericComms::EnableCore(const STPID&, bool) {
    return false;
}

// Answers yes and reports success, so a comms type that does not replace this holds no core back.
bool CGenericComms::IsCoreDebuggable(const STPID&, bool& debuggable) {
    debuggable = true;
    return true;
}

void CGenericComms::ResetThreadState(const STPID&) {}

// Throws Scripting::TargetNotFound where the DCL defaults throw std::runtime_error, so handlers
// for the two can differ. DeleteTeam and ListTeams need no exception: with no team ever created,
// there is nothing to delete and the list is empty.
std::uint32_t CGenericComms::CreateTeam(const VrellSerialNum&, const std::vector<STPID>&) {
    throw Scripting::TargetNotFound(kNoTeams);
}

void CGenericComms::DeleteTeam(const VrellSerialNum&, std::uint32_t) {}

TeamList CGenericComms::ListTeams(const VrellSerialNum&) {
    return TeamList();
}

boost::shared_ptr<ProbeDescription>
CGenericComms::TryConnectDevice(const VrellSerialNum&, ScanDeviceUI&, const Nail::OptionMap&) {
    throw Scripting::TargetNotFound(kNoTryConnect);
}

Nail::OptionMap CGenericComms::GetDefaultOptions(const std::string&) {
    return Nail::OptionMap();
}

void CGenericComms::CacheOperation(const STPID&, std::uint32_t, std::uint32_t, std::uint32_t,
                                   std::uint32_t, std::uint32_t) {
    Unsupported("CacheOperation");
}

Nail::CacheReadResult CGenericComms::ReadCache(const STPID&, std::uint32_t, std::uint32_t,
                                               std::uint32_t, std::uint32_t, std::uint32_t, void*,
                                               std::uint32_t) {
    Unsupported("ReadCache");
}

// Throws instead of returning an empty vector, which could be taken for a core that has none.
std::vector<std::uint32_t> CGenericComms::GetTCs(const STPID&) {
    Unsupported("GetTCs");
}

void CGenericComms::SetActiveTc(const STPID&, std::uint32_t) {
    Unsupported("SetActiveTc");
}

void CGenericComms::BindTC(const STPID&, std::uint32_t, std::uint64_t) {
    Unsupported("BindTC");
}

Nail::TlbEntry CGenericComms::ReadTLB(const STPID&, std::uint32_t, std::uint32_t) {
    Unsupported("ReadTLB");
}

void CGenericComms::WriteTLB(const STPID&, std::uint32_t, std::uint32_t, const Nail::TlbEntry&) {
    Unsupported("WriteTLB");
}

OfcTraceStatus CGenericComms::OfcPollTrace(const STPID&) {
    Unsupported("OfcPollTrace");
}

// Null stands for no store, so the caller has to test the pointer before using it;
// MakeKorvaTraceRecording follows the same rule.
std::unique_ptr<MipsTraceStore> CGenericComms::MakeMipsTraceStore(const STPID&) {
    return nullptr;
}

std::unique_ptr<KorvaTraceRecording> CGenericComms::MakeKorvaTraceRecording(const STPID&) {
    return nullptr;
}

std::pair<std::uint32_t, std::uint32_t>
CGenericComms::OfcConfigureTrace(const STPID&, const std::string&, const std::string&,
                                 std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t) {
    Unsupported("OfcConfigureTrace");
}

bool CGenericComms::SetRemoteBreakpoint(const STPID&, std::uint32_t, std::uint64_t, std::uint32_t,
                                        std::uint32_t) {
    return false;
}

bool CGenericComms::ClearRemoteBreakpoint(const STPID&, std::uint32_t, std::uint64_t, std::uint32_t,
                                          std::uint32_t) {
    return false;
}

// Succeeds with 0, so the return value alone does not show whether there is a real process id.
bool CGenericComms::GetProcessId(const STPID&, std::uint32_t& processId) {
    processId = 0;
    return true;
}

VersionRecord CGenericComms::GetOSVersion() {
    return VersionRecord(0, 0, 0, 0, kUnknownOSVersion);
}

// Reads and throws away what the channel holds until it has no more data or limit is reached. True
// means that the channel last reported nothing ready, false that data was still waiting.
bool CGenericComms::DrainChannel(const STPID& target, std::uint32_t channel, std::uint64_t limit) {
    std::vector<std::uint8_t> buffer(kDrainBufferSize, 0);
    bool ready = false;
    std::uint64_t total = 0;
    // The channel is asked before the total is compared, so ready is up to date when the limit
    // ends the loop. The limit is checked between reads and can be overshot: with 0x30000 and full
    // reads of 0x20000, the total goes from 0x20000 to 0x40000 before the loop stops. A limit of 0
    // reads nothing but still asks.
    while (ChannelDataReady(target, channel, ready) && ready && total < limit) {
        std::uint32_t count = 0;
        ReadChannel(target, channel, kDrainBufferSize, count, buffer.data(), false,
                    kDrainTimeoutMs);
        total += count;
    }
    return !ready;
}

// Inside the parentheses the names mean the parameters, not the members of the same name.
CGenericCommsImpl::CGenericCommsImpl(zel::logger& logger, CommsNotifier notifier)
    : logger(logger), notifier(std::move(notifier)) {}

SessionContext CGenericCommsImpl::GetSessionContext() {
    return SessionContext{currentTarget, sessionState};
}

STPID CGenericCommsImpl::GetCurrentSTPID() {
    return currentTarget;
}

// State 1 is the only one ValidateSession accepts. SelectTarget uses 0 for no usable session and 2
// when the target state is 2.
void CGenericCommsImpl::SetSessionState(std::int32_t state, std::int32_t detail) {
    sessionState.state = state;
    sessionState.detail = detail;
}

TargetState CGenericCommsImpl::GetTargetState() {
    return targetState;
}

// SelectTarget branches on this state when CheckTargetAvailable returns false and does not set it
// itself, so an implementation of that check has to store the state before it returns.
void CGenericCommsImpl::SetTargetState(std::int32_t state, std::int32_t lockedUp) {
    targetState.state = state;
    targetState.lockedUp = lockedUp;
}

// Returns true only with the session in state 1 and the target still acquired. A target that
// cannot be acquired ends the call with state 0; one that is acquired but not available is
// released again, except for the whole core accepted below.
bool CGenericCommsImpl::SelectTarget(const STPID& target) {
    DeselectTarget();
    // With nothing selected, DeselectTarget returns without touching the session state, so it is
    // cleared here for that case too.
    SetSessionState(0, 0);
    if (!AcquireTarget(target)) {
        return false;
    }
    // Set before the check, so code run by CheckTargetAvailable already sees the new target as
    // current. The session is still in state 0 then, and ValidateSession would throw if called
    // from there.
    currentTarget = target;
    if (CheckTargetAvailable(target)) {
        SetSessionState(1, 0);
    } else if (targetState.state == 0 && target == STPID::ForCoreContext(target.corePart)) {
        // A whole core whose state the probe could not yet tell is still selected.
        SetSessionState(1, 0);
    } else {
        ReleaseTarget(target);
        // In state 2 currentTarget is kept although the target was released, so that
        // ValidateSession reports the error state and not a missing session. In any other state
        // the target is forgotten.
        if (targetState.state == 2) {
            SetSessionState(2, 0);
        } else {
            currentTarget = STPID();
        }
    }
    return sessionState.state == 1;
}

// False means either that nothing was selected or that the release failed. After a failed release
// currentTarget stays, so a later call tries again, while state 0 already makes ValidateSession
// refuse the target.
bool CGenericCommsImpl::DeselectTarget() {
    if (currentTarget.IsEmpty()) {
        return false;
    }
    if (ReleaseTarget(currentTarget)) {
        currentTarget = STPID();
        sessionState = SessionState();
        return true;
    }
    SetSessionState(0, 0);
    return false;
}

// Turns the exceptions of ValidateSession into a plain answer. An empty or different target is
// sorted out first, without the cost of a throw; exceptions other than std::runtime_error still
// reach the caller.
bool CGenericCommsImpl::IsCurrentTarget(const STPID& target) {
    if (currentTarget.IsEmpty() || currentTarget != target) {
        return false;
    }
    try {
        ValidateSession(target);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

Nail::ReadModWriteResult CGenericCommsImpl::ReadModWrite(const STPID&, std::uint32_t,
                                                         const TargetAddress&, std::uint32_t,
                                                         std::uint32_t,
                                                         const Nail::ReadModWriteOptions&) {
    Unsupported("ReadModWrite");
}

// Where ReadModWriteRegisterList ends up here, a list throws at its first id, while an empty list
// still returns an empty result.
Nail::ReadModWriteResult
CGenericCommsImpl::ReadModWriteRegisters(const STPID&, std::uint32_t, std::uint64_t, std::uint64_t,
                                         const Nail::ReadModWriteOptions&) {
    Unsupported("ReadModWriteRegisters");
}

// Makes no session check of its own. With the default ReadStatusPC the result is false and pc
// keeps the caller's value.
bool CGenericCommsImpl::GetStatusPC(const STPID& target, integer_variant& pc) {
    return ReadStatusPC(target, pc);
}

NOTIFICATION_STATUS CGenericCommsImpl::Notify(const STPID& target, APPNOTIFY kind,
                                              const CNotifyParmeter& parameter) {
    // The notifier works on a copy, since the caller's parameter is const and must not be assigned
    // to by the callback.
    CNotifyParmeter copy = parameter;
    return notifier(target, kind, copy);
}

// The update has to come first, because GetTargetStatus is then asked for what it brought in. If
// the update fails, status is left untouched. The second word that GetTargetStatus delivers is
// dropped.
bool CGenericCommsImpl::RefreshStatus(const STPID& target, std::uint32_t& status) {
    if (!UpdateStatus(target, true)) {
        return false;
    }
    std::uint32_t scratch = 0;
    return GetTargetStatus(target, status, scratch);
}

bool CGenericCommsImpl::ReadStatusPC(const STPID&, integer_variant&) {
    return false;
}

// The empty case is tested first; otherwise a call without a session would be reported as a
// mismatch. The state comes last, so the error message about it appears only for the target that
// is really current, for instance one SelectTarget left in state 2.
void CGenericCommsImpl::ValidateSession(const STPID& target) {
    if (currentTarget.IsEmpty()) {
        throw std::runtime_error(kNoSession);
    }
    if (currentTarget != target) {
        throw std::runtime_error(kSessionMismatch);
    }
    if (sessionState.state != 1) {
        throw std::runtime_error(kSessionError);
    }
}
