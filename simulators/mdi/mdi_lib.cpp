/*
 * Binds a loaded simulator library to callable pointers and turns the result codes of its calls
 * into texts, exceptions or warnings. Construction looks up the listed names first, keeps the raw
 * addresses by position, then fills the typed pointers from those addresses by name. A call's
 * result can afterwards go to the raising check or to the warning one; both take their text from
 * the same map of codes, which is built on first use and then only read.
 */
#include "simulators/mdi/mdi_lib.h"

#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"

#include <cstddef>
#include <map>

namespace simulator {

// A name's position here is its slot in mdi_lib::entries, so both arrays must keep the same size.
// Too many names fail to compile; too few leave null pointers at the end, which the constructor
// would hand to the symbol lookup.
const std::array<const char*, 62> mdi_entry_points = {
    "MDIVersion",
    "MDIConnect",
    "MDIDisconnect",
    "MDITGQuery",
    "MDITGOpen",
    "MDITGClose",
    "MDITGExecute",
    "MDITGStop",
    "MDIDQuery",
    "MDIOpen",
    "MDIClose",
    "MDIRead",
    "MDIWrite",
    "MDIReadList",
    "MDIWriteList",
    "MDIMove",
    "MDIFill",
    "MDIFind",
    "MDIExecute",
    "MDIStep",
    "MDIStop",
    "MDIReset",
    "MDICacheQuery",
    "MDICacheFlush",
    "MDIRunState",
    "MDISetBp",
    "MDISetSWBp",
    "MDIClearBp",
    "MDIEnableBp",
    "MDIDisableBp",
    "MDIBpQuery",
    "MDIDoCommand",
    "MDIAbort",
    "MDITraceEnable",
    "MDITraceDisable",
    "MDITraceClear",
    "MDITraceStatus",
    "MDITraceCount",
    "MDITraceRead",
    "MDISetTC",
    "MDIGetTC",
    "MDITCQuery",
    "MDISetRunMode",
    "MDITeamCreate",
    "MDIQueryTeams",
    "MDIHwBpQuery",
    "MDICacheOp",
    "MDICacheSync",
    "MDICacheInfo",
    "MDITeamClear",
    "MDITeamDestroy",
    "MDITMAttach",
    "MDITMDetach",
    "MDIQueryTM",
    "MDITeamExecute",
    "MDISetBpPrimingCondition",
    "MDIGetBpPrimingCondition",
    "MDICbtConfigQuery",
    "MDIGetStopWatchValue",
    "MDIClearStopWatch",
    "MDISetStopWatchMode",
    "MDIGetStopWatchMode",
};

namespace {

// The std::string makes the comparison look at characters, where two plain pointers would compare
// addresses. MDIVersion gives 0 and MDIRead gives 11.
std::size_t position_of(const char* name) {
    for (std::size_t i = 0; i < mdi_entry_points.size(); ++i) {
        if (std::string(mdi_entry_points[i]) == name) {
            return i;
        }
    }
    // An unlisted name gives 62, one past the last slot, so the at() in bind_entry throws
    // std::out_of_range instead of reading beyond the array.
    return mdi_entry_points.size();
}

// The pointer type is deduced from the member passed in. Nothing checks that the library's
// function has that signature, so the declaration in mdi_lib must match it exactly.
template <typename Pointer>
void bind_entry(Pointer& pointer, const std::array<void*, 62>& entries, const char* name) {
    pointer = reinterpret_cast<Pointer>(entries.at(position_of(name)));
}

// Created on the first call; C++ runs that initialisation once even when threads race to it. Codes
// without an entry, such as -11 and -12, are left to the caller's fallback.
const std::map<MDIInt32, const char*>& result_names() {
    static const std::map<MDIInt32, const char*> names = {
        {0, "Success : Success"},
        {1, "NotFound : MDIFind() did not find a match"},
        {-1, "ErrFailure : Unable to perform operation."},
        {-2, "ErrDevice : Invalid Device handle."},
        {-3, "ErrSrcResource : Invalid Resource type."},
        {-4, "ErrDstResource : 2nd Resource has invalid type."},
        {-5, "ErrInvalidSrcOffset : Offset is invalid for the specified resource."},
        {-6, "ErrInvalidDstOffset : 2nd Offset is invalid for the 2nd resource."},
        {-7, "ErrSrcOffsetAlignment : Offset is not correctly aligned."},
        {-8, "ErrDstOffsetAlignment : 2nd Offset is not correctly aligned for the specified "
             "ObjectSize"},
        {-9, "ErrSrcCount : Count causes reference outside of the resources space"},
        {-10, "ErrDstCount : Count causes reference outside of 2nd resources space"},
        {-13, "ErrBPType : Invalid breakpoint type."},
        {-14, "ErrRange : Specified range is outside of the scope for the resource"},
        {-15, "ErrNoResource : Hardware resources not available"},
        {-16, "ErrBPId : Invalid Breakpoint ID."},
        {-17, "ErrMore : More data is available than was requested"},
        {-18, "ErrParam : A parameter is in error (See specific instructions)"},
        {-19, "ErrTGHandle : Invalid Target Group Handle"},
        {-20, "ErrMDIHandle : Invalid MDI Environment Handle"},
        {-21, "ErrVersion : Version not supported"},
        {-22, "ErrLoadLib : MDIInit(): Error loading library"},
        {-23, "ErrModule : MDIInit(): Unable to link required MDI functions from library"},
        {-24, "ErrConfig : Required callback functions not present"},
        {-25, "ErrDeviceId : Invalid device ID"},
        {-26, "ErrAbort : Command has been aborted"},
        {-27, "ErrUnsupported : Unsupported feature"},
        {-28, "ErrLookupNone : Address did not match a symbol or source line."},
        {-29, "ErrLookupError : Invalid address for look up."},
        {-30, "ErrTracing : Can't clear trace buffer while capturing is in progress"},
        {-31, "ErrInvalidFunction : Function pointer is invalid"},
        {-32, "ErrAlreadyConnected : MDI Connection has already been made for this thread"},
        {-33, "ErrTGId : Invalid Target Group ID"},
        {-34, "ErrDeviceHandle : "},
        {-35, "ErrDevicesOpen : "},
        {-36, "ErrInvalidData : "},
        {-37, "ErrDuplicateBP : "},
        {-38, "ErrInvalidFrames : Range of requested trace frames is invalid"},
        {-39, "ErrWrongThread : "},
        {-40, "ErrTargetRunning : "},
        {-41, "ErrRecursive : Illegal recursive call from from MDICDPeriodic"},
        {-42, "ErrObjectSize : Invalid Object Size for Resource"},
        {-43, "ErrTCId : TC is not valid for device"},
        {-44, "ErrTooManyTeams : Too many teams for MDILib"},
        {-45, "ErrTeamId : Invalid team ID"},
        {-46, "ErrDisabled : Device is disabled"},
        {-47, "ErrAlreadyMember : Device is already a team member"},
        {-48, "ErrNotMember : Device is not a team member"},
    };
    return names;
}

} // namespace

mdi_lib::mdi_lib(const zel::dynamic::library& loaded) : library(loaded) {
    // Names without a typed pointer, such as MDITGExecute, are looked up too. A throwing lookup
    // ends construction, so no half-bound table reaches a caller.
    for (std::size_t i = 0; i < mdi_entry_points.size(); ++i) {
        entries[i] = library.symbol(mdi_entry_points[i]);
    }
    // The typed pointers have no initialiser: one added to mdi_lib without a line here would hold
    // an indeterminate address. A name misspelled here throws during construction, not at the
    // first call.
    bind_entry(MDIVersion, entries, "MDIVersion");
    bind_entry(MDIConnect, entries, "MDIConnect");
    bind_entry(MDIDisconnect, entries, "MDIDisconnect");
    bind_entry(MDITGQuery, entries, "MDITGQuery");
    bind_entry(MDITGOpen, entries, "MDITGOpen");
    bind_entry(MDITGClose, entries, "MDITGClose");
    bind_entry(MDIDQuery, entries, "MDIDQuery");
    bind_entry(MDIOpen, entries, "MDIOpen");
    bind_entry(MDIClose, entries, "MDIClose");
    bind_entry(MDIRead, entries, "MDIRead");
    bind_entry(MDIWrite, entries, "MDIWrite");
    bind_entry(MDIReadList, entries, "MDIReadList");
    bind_entry(MDIWriteList, entries, "MDIWriteList");
    bind_entry(MDIExecute, entries, "MDIExecute");
    bind_entry(MDIStep, entries, "MDIStep");
    bind_entry(MDIStop, entries, "MDIStop");
    bind_entry(MDIReset, entries, "MDIReset");
    bind_entry(MDICacheQuery, entries, "MDICacheQuery");
    bind_entry(MDICacheFlush, entries, "MDICacheFlush");
    bind_entry(MDIRunState, entries, "MDIRunState");
    bind_entry(MDISetBp, entries, "MDISetBp");
    bind_entry(MDIClearBp, entries, "MDIClearBp");
    bind_entry(MDISetTC, entries, "MDISetTC");
    bind_entry(MDIGetTC, entries, "MDIGetTC");
    bind_entry(MDITCQuery, entries, "MDITCQuery");
    bind_entry(MDISetRunMode, entries, "MDISetRunMode");
    bind_entry(MDICacheOp, entries, "MDICacheOp");
    bind_entry(MDICacheSync, entries, "MDICacheSync");
}

std::string mdi_result_name(MDIInt32 result) {
    const auto& names = result_names();
    const auto found = names.find(result);
    return found == names.end() ? "Unknown error" : found->second;
}

// For example, -3 with the operation "read memory" gives "Failed to read memory, error = -3
// (ErrSrcResource : Invalid Resource type.)".
std::string mdi_failure_text(MDIInt32 result, const std::string& operation) {
    return zel::format_text("Failed to %s, error = %d (%s)", operation.c_str(), result,
                            mdi_result_name(result).c_str());
}

// A positive code is no failure: 1, a find without a match, comes back to the caller, who has to
// tell it from 0.
MDIInt32 mdi_result_check(MDIInt32 result, const std::string& operation) {
    if (result >= 0) {
        return result;
    }
    const std::string text = mdi_failure_text(result, operation);
    // Both bounds belong to the range: -5, an invalid offset, becomes mmu_address_not_mapped,
    // while -2 (device handle) and -7 (alignment) fall through to simulator_error.
    if (result <= -3 && result >= -6) {
        throw exceptions::mmu_address_not_mapped(text);
    }
    throw exceptions::simulator_error(text);
}

// Counterpart of mdi_result_check for a caller that goes on after a failure: the text is the same,
// but the failure is answered as false instead of raised.
bool mdi_result_warn(MDIInt32 result, const std::string& operation, zel::logger& logger) {
    if (result >= 0) {
        return true;
    }
    logger.warning(mdi_failure_text(result, operation));
    return false;
}

} // namespace simulator
