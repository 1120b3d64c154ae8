/*
 * Reports the run state of the selected target and starts, steps and stops targets through the
 * probe. Methods that act on several targets turn the script's argument into a selector list and
 * pass it to the device in one call. Run and Step first clear a pending hardware-trigger hit,
 * which needs a status query of its own; Stop and the team methods do not. The shorter overloads
 * fill in defaults and forward to the full ones.
 */
#include "scripting/xqtiny/run_control.h"

#include "protocol/messages/text_form.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/result_lists.h"
#include "scripting/xqtiny/target_configuration_cache.h"
#include "scripting/xqtiny/target_lists.h"
#include "scripting/xqtiny/xqtiny.h"
#include "scripting/xqtiny/xqtiny_impl.h"
#include "targets/abi.h"

namespace Scripting {

namespace {

// Raised by Step for zero and negative counts.
constexpr const char* bad_count_text = "count must be >= 1";

// Run state codes.
constexpr std::uint32_t state_hw_break = 7;
// The one state that IsCoreEnabled reports as not enabled.
constexpr std::uint32_t state_debugging_disabled = 19;

std::uint32_t StateCode(const Nail::TamselStatus& status) {
    return static_cast<std::uint32_t>(status.state);
}

} // namespace

Nail::TamselStatus QueryTargetStatus(XQtinyImpl& connection, const TargetSelection& selection) {
    connection.GetDevice(true);
    // The family is looked up when the board table holds a usable core; otherwise 0 is sent in its
    // place and the status query still goes out.
    const std::int32_t family =
        HasUsableCore(connection.boardTable) ? connection.GetFamily(selection) : 0;
    return connection.GetDevice(false)->InquiryTarget(connection.MakeTargetId(selection),
                                                      static_cast<std::uint32_t>(family));
}

// Compares with the two MIPS architecture codes, so every other family counts as not MIPS.
bool IsMipsCore(XQtinyImpl& connection, const TargetSelection& selection) {
    const std::int32_t family = connection.GetFamily(selection);
    return family == static_cast<std::int32_t>(targets::architecture::mips32) ||
           family == static_cast<std::int32_t>(targets::architecture::mips64);
}

void ClearHardwareBreakToGoOn(XQtinyImpl& connection, const TargetSelection& selection) {
    // The state is tested first, so the separate family lookup is made just for a hardware break.
    // ClearBreakStatus may still do nothing, depending on the kind of probe.
    if (StateCode(QueryTargetStatus(connection, selection)) == state_hw_break &&
        IsMipsCore(connection, selection)) {
        connection.ClearBreakStatus(selection);
    }
}

// The run-control methods of XQtiny: the run state of the selected target, and starting,
// stopping and stepping it, other threads of its core or named targets, alone or as teams.

Any XQtiny::GetState() {
    const Nail::TamselStatus status = QueryTargetStatus(*GetImpl(), Selection());
    // The name, start and size list is reused here for its shape: the items are the state name,
    // the program counter and the state data.
    return MakeNamedRangeList(Nail::TargetStatusName(StateCode(status)), status.pc,
                              status.state_data);
}

bool XQtiny::IsCoreEnabled() {
    // Any state other than 19 counts as enabled, whether the core is running or stopped.
    return StateCode(QueryTargetStatus(*GetImpl(), Selection())) != state_debugging_disabled;
}

void XQtiny::EnableCore(bool enable) {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    const std::shared_ptr<Nail::IDevice> device = connection->GetDevice(true);
    device->EnableCore(connection->MakeTargetId(Selection()), enable ? 1 : 0);
}

void XQtiny::Run() {
    Run(Any());
}

void XQtiny::Run(const Any& targets) {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    // Has to come before RunTargets: once the core runs, an old hit bit could no longer be told
    // from a new one.
    ClearHardwareBreakToGoOn(*connection, Selection());
    const std::vector<Nail::TargetSelector> list =
        TargetListFromAny(*connection, Selection(), targets);
    connection->GetDevice(true)->RunTargets(list);
}

void XQtiny::Step() {
    Step(1, Any());
}

void XQtiny::Step(int count) {
    Step(count, Any());
}

void XQtiny::Step(int count, const Any& targets) {
    // Checked before anything reaches the probe. The count is cast to unsigned further down, where
    // -1 would turn into 4294967295 steps.
    if (count < 1) {
        ThrowError(bad_count_text);
    }
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    ClearHardwareBreakToGoOn(*connection, Selection());
    const std::vector<Nail::TargetSelector> list =
        TargetListFromAny(*connection, Selection(), targets);
    connection->GetDevice(true)->Resume(list, static_cast<std::uint32_t>(count));
}

void XQtiny::Stop() {
    Stop(Any());
}

// Leaves the break status alone, since stopping does not resume a core; the hit bits are dealt
// with on the next Run or Step.
void XQtiny::Stop(const Any& targets) {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    const std::vector<Nail::TargetSelector> list =
        TargetListFromAny(*connection, Selection(), targets);
    connection->GetDevice(true)->Suspend(list);
}

std::string XQtiny::CreateTeam(const Any& targets) {
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    const std::vector<Nail::TargetSelector> list =
        TargetListFromAny(*connection, Selection(), targets);
    // The probe's team number is returned as a text name, the form that DeleteTeam takes back.
    return TeamName(static_cast<std::int32_t>(connection->GetDevice(true)->CreateTeam(list)));
}

void XQtiny::DeleteTeam(const std::string& team) {
    // The name is parsed before the device is fetched, so a parse error would surface ahead of any
    // probe access.
    const std::int32_t number = ParseTeamId(team);
    GetImpl()->GetDevice(true)->DeleteTeam(static_cast<std::uint32_t>(number));
}

} // namespace Scripting
