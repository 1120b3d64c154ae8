// The XQtiny methods that pass straight through to the probe: identity, clock, settings,
// diagnostic files and resets.

#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/name_tables.h"
#include "scripting/xqtiny/probe_discovery.h"
#include "scripting/xqtiny/probe_target.h"
#include "scripting/xqtiny/result_conversions.h"
#include "scripting/xqtiny/shared_utilities.h"
#include "scripting/xqtiny/target_lists.h"
#include "scripting/xqtiny/xqtiny.h"
#include "scripting/xqtiny/xqtiny_impl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace Scripting {
namespace {

const char* const failsafe_version_text = "Failsafe mode - reflash required";
const char* const invalid_clock_text = "Invalid JTAG clock rate";
const char* const tap_reset_prefix = "tap_";
// The only setting size the probe takes.
constexpr std::uint32_t setting_size = 4;

ProbeTarget ThreadTarget(const XQtiny& tiny) {
    return SelectedTarget(tiny, false, TargetForm::Thread);
}

ProbeTarget CoreTarget(const XQtiny& tiny) {
    return SelectedTarget(tiny, false, TargetForm::Core);
}

void SendReset(const ProbeTarget& probe, std::int32_t code, bool flag) {
    probe.device->Reset(probe.target, static_cast<Nail::ResetType>(code), flag);
}

integer_variant SettingValue(const Any& value) {
    return integer_variant(Any::ToUInt64(value));
}

} // namespace

std::string XQtiny::GetSerialNumber() {
    const VrellSerialNum identifier = GetImpl()->GetDevice(false)->GetIdentifier();
    return IsHardwareProbe(identifier) ? identifier.serial : identifier.ToString();
}

std::string XQtiny::GetIdentifier() {
    return GetImpl()->GetDevice(false)->GetIdentifier().ToString();
}

std::string XQtiny::GetFirmwareVersion() {
    const Nail::FirmwareVersion version = GetImpl()->GetDevice(false)->GetFirmwareVersion();
    if (static_cast<std::int32_t>(version.major) == -1 &&
        static_cast<std::int32_t>(version.minor) == -1) {
        return failsafe_version_text;
    }
    return FirmwareVersionText(version);
}

std::string XQtiny::GetLocation() {
    return GetImpl()->GetDevice(false)->GetTransportName();
}

double XQtiny::GetJTAGClock() {
    return static_cast<double>(GetImpl()->GetDevice(false)->GetJTAGClock());
}

double XQtiny::SetJTAGClock(double rate) {
    // Converting a negative, NaN or too large float to an unsigned integer is undefined, so
    // such rates never reach the probe.
    const double truncated = std::trunc(rate);
    if (std::isnan(rate) || rate < 0.0 ||
        truncated > static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        ThrowInvalidArg(invalid_clock_text, "rate");
    }
    const boost::shared_ptr<XQtinyImpl> connection = GetImpl();
    return static_cast<double>(
        connection->GetDevice(false)->SetJTAGClock(static_cast<std::uint32_t>(truncated)));
}

Any XQtiny::ReadXQSetting(const std::string& name) {
    const ProbeTarget probe = ThreadTarget(*this);
    const integer_variant value = probe.device->ReadSetting(probe.target, name);
    return MakeTuple(value, std::uint32_t{setting_size});
}

Any XQtiny::GetXQSettingList() {
    const ProbeTarget probe = ThreadTarget(*this);
    return Any(SplitLines(probe.device->ReadSettingList(probe.target)));
}

Any XQtiny::GetProbeSettings() {
    std::map<std::string, Any> settings;
    for (const auto& entry : GetImpl()->GetDevice(false)->GetSettingList()) {
        settings[entry.first] = SettingEntry(entry.first, entry.second).get_element(1);
    }
    return Any(settings);
}

void XQtiny::WriteXQSetting(const std::string& name, const Any& value) {
    WriteXQSetting(name, value, setting_size);
}

void XQtiny::WriteXQSetting(const std::string& name, const Any& value, std::uint32_t size) {
    const integer_variant converted = SettingValue(value);
    const ProbeTarget probe = ThreadTarget(*this);
    probe.device->WriteSetting(probe.target, name, converted, size, Nail::SettingScope::probe);
}

void XQtiny::SetProbeSetting(const std::string& name, const Any& value) {
    SetProbeSetting(name, value, "probe");
}

void XQtiny::SetProbeSetting(const std::string& name, const Any& value, const std::string& scope) {
    const std::int32_t code = ParseScope(scope, RejectUnknownValue);
    const integer_variant converted = SettingValue(value);
    const ProbeTarget probe = ThreadTarget(*this);
    probe.device->WriteSetting(probe.target, name, converted, setting_size,
                               static_cast<Nail::SettingScope>(code));
}

Any XQtiny::GetDiagnosticFileList() {
    const ProbeTarget probe = CoreTarget(*this);
    return Any(SplitLines(probe.device->ReadDiagnosticFileList(probe.target)));
}

std::string XQtiny::GetDiagnosticFile(const std::string& name) {
    const ProbeTarget probe = CoreTarget(*this);
    return probe.device->ReadDiagnosticFile(probe.target, name);
}

Any XQtiny::ListTeams() {
    std::map<std::string, Any> teams;
    for (const auto& team : GetImpl()->GetDevice(true)->ListTeams()) {
        const auto entry = TeamEntry(static_cast<std::int32_t>(team.first), team.second);
        teams[entry.first] = Any(entry.second);
    }
    return Any(teams);
}

void XQtiny::Reset() {
    // No argument names no reset type: refused as the empty name would be.
    Reset(Any(std::string()));
}

void XQtiny::Reset(const Any& kind) {
    if (kind.kind() == kind_bool || kind.kind() == kind_integer) {
        const bool halt = kind.kind() == kind_bool ? kind.to_bool() : kind.ToInteger() != 0;
        const ProbeTarget probe = ThreadTarget(*this);
        GetImpl()->ClearAllTargetCaches();
        SendReset(probe,
                  static_cast<std::int32_t>(halt ? Nail::ResetType::hard_halt
                                                 : Nail::ResetType::hard_run),
                  true);
        return;
    }
    const std::int32_t code = ParseResetType(Any::ToString(kind), RejectUnknownValue);
    SendReset(ThreadTarget(*this), code, false);
}

void XQtiny::HardReset() {
    const ProbeTarget probe = CoreTarget(*this);
    GetImpl()->ClearAllTargetCaches();
    SendReset(probe, static_cast<std::int32_t>(Nail::ResetType::hard_auto), true);
}

void XQtiny::TapReset() {
    TapReset(std::string());
}

void XQtiny::TapReset(const std::string& name) {
    std::string lowered = name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lowered.empty()) {
        SendReset(ThreadTarget(*this), static_cast<std::int32_t>(Nail::ResetType::tap_both), true);
        return;
    }
    if (lowered.compare(0, std::string(tap_reset_prefix).size(), tap_reset_prefix) != 0) {
        lowered = tap_reset_prefix + lowered;
    }
    const std::int32_t code = ParseResetType(lowered, RejectUnknownValue);
    SendReset(ThreadTarget(*this), code, false);
}

void XQtinyImpl::ClearAllTargetCaches() {
    ClearTargetCaches();
    if (device) {
        device->ClearCoreConfigCache();
    }
}

} // namespace Scripting
