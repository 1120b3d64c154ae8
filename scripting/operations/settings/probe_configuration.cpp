// The handler's probe configuration, debugger setting, probe setting item and user setting
// operations. Probe configuration lives in the registry's record of the probe, used under the
// registry lock that acquiring the record takes.

#include "debug/facade/vorn.h"
#include "debug/registry/probe_record.h"
#include "foundation/settings/user_config.h"
#include "foundation/text/strings.h"
#include "library/processor_type_codes.h"
#include "protocol/client/device_base.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/settings/settings_results.h"
#include "scripting/values/any.h"
#include "scripting/values/element_list.h"

#include <cmath>
#include <limits>

namespace Scripting {

namespace {

const char* const no_debug_support_text = "Debug support is not enabled on this target.";
const char* const quillbox_clock_text = "ConfigureTarget with a JtagFreq value does not work with "
                                        "Quillbox, use SetJTAGClock instead.";
const char* const unreal_clock_text =
    "ConfigureTarget with a JtagFreq value does not work with non-real probes.";
const char* const clock_code_range_text = "JtagFreq must be in range [0, 8)";
const char* const clock_code_argument = "JtagFreq";
const char* const cannot_set_clock_format = "Can't set JTAG Clock on %s";
const char* const cannot_get_clock_format = "Can't get JTAG Clock on %s";
const char* const invalid_clock_text = "Invalid JTAG clock rate";
const char* const clock_rate_argument = "kHz";
const char* const halt_after_reset_item = "Halt after reset";
const char* const unknown_setting_format = "No debugger setting with the name %s";
const char* const setting_argument = "setting";
const char* const no_config_item_text = "Probe has no config item ";
const char* const config_item_argument = "Name";
const char* const value_too_wide_format = "Value does not fit in the %u-byte config item %s";
const char* const value_argument = "Value";
// The clock codes of the probes' clock table.
constexpr std::uint32_t clock_code_count = 8;
// What a setting item is written with when the script names no element type.
constexpr std::int32_t default_setting_element_type = 4;

// Probes with a JTAG clock: the hardware probes.
bool IsRealProbe(const VrellSerialNum& probe) {
    return Nail::HasJtagClockCode(probe) || Nail::HasJtagClockHz(probe);
}

// The item's own name (the probe's spelling), found without regard to case.
std::string ConfigItemName(const Probe& probe, const std::string& name) {
    const auto found = probe.ConfigItems().find(name);
    if (found == probe.ConfigItems().end()) {
        ThrowInvalidArg(no_config_item_text + name, config_item_argument);
    }
    return found->first;
}

// The value in the item's own width: a probe takes an item only in the width it reports for
// it, and refuses any other, so a value written wider would never reach the item. A value that
// the item cannot hold is refused rather than cut.
integer_variant ItemValue(const std::string& item, std::uint32_t width, std::uint64_t value) {
    if (width == 0 || width >= sizeof(value)) {
        return integer_variant(value);
    }
    if ((value >> (8 * width)) != 0) {
        ThrowInvalidArg(zel::format_text(value_too_wide_format, width, item.c_str()),
                        value_argument);
    }
    return integer_variant::from_bytes(value, width, false);
}

} // namespace

VrellSerialNum Handler::CheckedCurrentProbe() {
    return CheckedCurrentTarget(true).corePart.probe;
}

VrellSerialNum Handler::NamedOrCurrentProbe(const std::string& probe) {
    return probe.empty() ? CheckedCurrentProbe() : ParseProbeIdentifier(probe, std::string());
}

void Handler::ConfigureTarget(const std::string& target, bool unused, bool haltAfterReset,
                              std::int32_t debugSupport) {
    ConfigureTarget(target, unused, haltAfterReset, debugSupport, Any());
}

void Handler::ConfigureTarget(const std::string& target, bool, bool haltAfterReset,
                              std::int32_t debugSupport, const Any& jtagFreq) {
    BeginCall();
    const STPID resolved = ResolveTarget(target, true);
    if (debugSupport != 0) {
        ThrowError(no_debug_support_text);
    }
    const VrellSerialNum probe = resolved.corePart.probe;
    std::uint32_t clockKHz = 0;
    if (!jtagFreq.empty()) {
        if (probe.type == VrellSerialNum::Quillbox) {
            ThrowError(quillbox_clock_text);
        }
        if (!IsRealProbe(probe)) {
            ThrowError(unreal_clock_text);
        }
        const std::uint32_t code = ToUInt32(jtagFreq, resolved);
        if (code >= clock_code_count) {
            ThrowInvalidArg(clock_code_range_text, clock_code_argument);
        }
        clockKHz = Nail::TckRateKHz(code);
    }
    auto held = registry_->LockProbe(probe).Acquire();
    if (!jtagFreq.empty()) {
        held->SetJTAGClock(clockKHz);
    }
    const auto item = held->ConfigItems().find(halt_after_reset_item);
    if (item != held->ConfigItems().end()) {
        held->SetConfigItem(item->first,
                            integer_variant(static_cast<std::uint32_t>(haltAfterReset ? 1 : 0)));
    }
}

double Handler::SetJTAGClock(double kHz) {
    const VrellSerialNum probe = CheckedCurrentProbe();
    if (!IsRealProbe(probe)) {
        ThrowError(zel::format_text(cannot_set_clock_format, probe.ToString().c_str()));
    }
    // A negative, NaN or too large rate has no unsigned number of kHz: converting it would be
    // undefined, so it never reaches the probe.
    const double truncated = std::trunc(kHz);
    if (std::isnan(kHz) || truncated < 0.0 ||
        truncated > static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        ThrowInvalidArg(invalid_clock_text, clock_rate_argument);
    }
    auto held = registry_->LockProbe(probe).Acquire();
    return static_cast<double>(held->SetJTAGClock(static_cast<std::uint32_t>(truncated)));
}

double Handler::GetJTAGClock() {
    const VrellSerialNum probe = CheckedCurrentProbe();
    if (!IsRealProbe(probe)) {
        ThrowError(zel::format_text(cannot_get_clock_format, probe.ToString().c_str()));
    }
    auto held = registry_->LockProbe(probe).Acquire();
    return static_cast<double>(held->GetJTAGClock());
}

Any Handler::GetXQSettingList() {
    BeginCall();
    auto held = registry_->LockProbe(CheckedCurrentProbe()).Acquire();
    std::vector<std::string> names;
    for (const auto& item : held->ConfigItems()) {
        names.push_back(item.first);
    }
    return Any::FromStringVector(names);
}

Any Handler::GetProbeConfig() {
    BeginCall();
    auto held = registry_->LockProbe(CheckedCurrentProbe()).Acquire();
    held->RefreshConfigItems();
    return ProbeConfigList(held->ConfigItems());
}

std::string Handler::GetFirmwareVersion() {
    return GetFirmwareVersion(std::string());
}

std::string Handler::GetFirmwareVersion(const std::string& probe) {
    auto held = registry_->LockProbe(NamedOrCurrentProbe(probe)).Acquire();
    return held->firmware;
}

std::int32_t Handler::GetFirmwareFlashCode() {
    return GetFirmwareFlashCode(std::string());
}

std::int32_t Handler::GetFirmwareFlashCode(const std::string& probe) {
    auto held = registry_->LockProbe(NamedOrCurrentProbe(probe)).Acquire();
    return held->probeTypeCode;
}

Any Handler::ProbeCapabilities() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    return CapabilityMapping(registry_->commsView.ProbeCapabilities(target.corePart));
}

Any Handler::GetCommsOptions(const std::string& kind) {
    return GetCommsOptions(kind, false);
}

Any Handler::GetCommsOptions(const std::string& kind, bool full) {
    return Any::FromStringStringMap(
        OptionDescriptions(registry_->commsView.GetCommsOptions(kind), full));
}

Any Handler::GetStartupOptions() {
    const STPID target = CheckedCurrentTarget(true);
    const VornLockHolder lock = registry_->LockRegistry();
    const CGenericThread* thread = registry_->FindThread(target);
    if (thread == nullptr) {
        return Any::MakeList({});
    }
    return StartupOptionList(ProcessorFamilyOf(thread->GetProcessorType()));
}

Any Handler::GetDebuggerSettings() {
    BeginCall();
    const VornLockHolder lock = registry_->LockRegistry();
    return DebuggerSettingList(registry_->debuggerSettings().values);
}

void Handler::SetDebuggerSetting(const std::string& name, std::int32_t value) {
    BeginCall();
    const VornLockHolder lock = registry_->LockRegistry();
    std::int32_t* setting = registry_->debuggerSettings().Find(name);
    if (setting == nullptr) {
        ThrowInvalidArg(zel::format_text(unknown_setting_format, name.c_str()), setting_argument);
    }
    *setting = value;
}

Any Handler::ReadXQSetting(const std::string& name) {
    BeginCall();
    auto held = registry_->LockProbe(CheckedCurrentProbe()).Acquire();
    return ProbeSettingValue(held->ConfigItems().at(ConfigItemName(*held, name)));
}

void Handler::WriteXQSetting(const std::string& name, const Any& value) {
    WriteXQSetting(name, value, default_setting_element_type);
}

void Handler::WriteXQSetting(const std::string& name, const Any& value, std::int32_t elementType) {
    BeginCall();
    CheckElementType(elementType);
    const std::uint64_t converted = Any::ToUInt64(value);
    auto held = registry_->LockProbe(CheckedCurrentProbe()).Acquire();
    const std::string item = ConfigItemName(*held, name);
    // The width the probe itself gives the item now; the record's copy may come from a listing
    // of another width.
    const std::uint32_t width = held->Comms()->ReadSetting(held->SettingsId(), item).width();
    held->SetConfigItem(item, ItemValue(item, width, converted));
}

Any Handler::ReadSetting(const std::string& file, const std::string& section,
                         const std::string& key, const Any& defaultValue) {
    try {
        zel::persistence::iosection stored = zel::persistence::user_config_section(file);
        // Reading descends without making the sections it does not find.
        zel::persistence::isection& settings = stored;
        settings /= section;
        return Any(settings.get(key));
    } catch (const zel::persistence::error&) {
        return defaultValue;
    }
}

} // namespace Scripting
