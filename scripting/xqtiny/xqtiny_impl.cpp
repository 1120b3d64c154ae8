#include "scripting/xqtiny/xqtiny_impl.h"

#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "protocol/client/client_interface.h"
#include "protocol/messages/text_form.h"
#include "scripting/values/callback_adaptors.h"
#include "scripting/xqtiny/result_conversions.h"
#include "scripting/xqtiny/shared_utilities.h"
#include "scripting/xqtiny/target_configuration_cache.h"
#include "targets/cpu_info.h"

#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Scripting {

namespace {

const char* const invalid_identifier_prefix = "Invalid target identifier '";
const char* const identifier_argument = "Identifier";
const char* const scan_only_text =
    "The probe is in scanonly mode, call autodetect() or targetdata() with a suitable table";
const char* const table_parse_failure_format = "Failed to parse target detection data table: %s";
const char* const search_location_option = "search-location";
const char* const autodetected_name = "autodetected";
const char* const failed_autodetection_name = "failed-autodetection";
// The level of the table-parse failure line.
constexpr int table_parse_failure_level = 40;
// The highest handle; after it numbering starts at 1 again.
constexpr std::uint64_t last_handle = std::numeric_limits<std::uint64_t>::max() - 1;

// Shared by every script logger of XQtiny: it keeps no state.
PassThroughExceptions pass_through;

} // namespace

void PassThroughExceptions::DeferException(const Error& error) {
    if (std::current_exception()) {
        throw;
    }
    error.Rethrow();
}

bool PassThroughExceptions::HasDeferredException() const {
    return false;
}

VrellSerialNum ParseTinyIdentifier(const std::string& text) {
    const VrellSerialNum identifier = VrellSerialNum::FromAnyText(text);
    if (identifier == VrellSerialNum::FromAnyText(std::string())) {
        ThrowInvalidArg(invalid_identifier_prefix + text + "'", identifier_argument);
    }
    return identifier;
}

Nail::OptionMap OptionsFromAny(const Any& value) {
    Nail::OptionMap options;
    switch (value.kind()) {
    case kind_empty:
        return options;
    case kind_string:
        options[search_location_option] = Any::ToString(value);
        return options;
    case kind_mapping:
        for (const auto& item : value.items()) {
            options.emplace(item.first.to_string(), item.second.to_string());
        }
        return options;
    default:
        break;
    }
    for (const Any& element : value.ToVector()) {
        options.insert(PairFromAny(element));
    }
    return options;
}

XQtinyImpl::XQtinyImpl(const std::shared_ptr<Nail::Interface>& owner_interface,
                       const std::string& identifier_text, const Nail::OptionMap& given_options,
                       const Any& logger_value)
    : identifier(ParseTinyIdentifier(identifier_text)), interface(owner_interface),
      options(given_options) {
    SetLogger(logger_value);
    try {
        device = interface->ConnectDevice(nullptr, identifier, options);
    } catch (...) {
        SetLogger(Any());
        throw;
    }
}

XQtinyImpl::~XQtinyImpl() {
    // The device logs into the interface, where the script logger is registered: the device goes
    // first, then the logger leaves the interface before it is destroyed.
    device.reset();
    try {
        SetLogger(Any());
    } catch (...) {
        // Removing a logger raises nothing; nothing may leave a destructor.
    }
}

std::shared_ptr<Nail::IDevice> XQtinyImpl::GetDevice(bool detect,
                                                     const std::vector<std::uint8_t>& autodetect) {
    if (!device || device->HasTimedOut() || device->IsRebooting()) {
        std::shared_ptr<Nail::IDevice> previous = device;
        device = interface->ConnectDevice(previous, identifier, options);
    }
    if (xqMode) {
        if (*xqMode != XQModeUncommitted) {
            if (*xqMode == XQModeScanOnly && detect) {
                ThrowError(scan_only_text);
            }
            return device;
        }
        if (!detect) {
            return device;
        }
    } else {
        xqMode = static_cast<std::int32_t>(device->GetXQMode());
    }
    if (*xqMode == XQModeUncommitted && detect) {
        device->AutoDetect(autodetect);
        xqMode = static_cast<std::int32_t>(device->GetXQMode());
    }
    if (*xqMode == XQModeScanOnly) {
        boardTable = bsp::LegacyBoardTable();
        detectionData.clear();
        if (detect) {
            ThrowError(scan_only_text);
        }
        RefreshTimeoutScale();
        return device;
    }
    if ((*xqMode == XQModeAutodetected || *xqMode == XQModeTable) && boardTable.socs.empty()) {
        LoadBoardTable();
    }
    return device;
}

void XQtinyImpl::LoadBoardTable() {
    SetBoardTable(bsp::LegacyBoardTable());
    detectionData.clear();
    RefreshTimeoutScale();
    if (IsHardwareProbe()) {
        const Nail::ProbeConfig config = device->ReadConfig(Nail::TargetSelector(0, 0));
        if (config.num_targets == 0 || (config.num_targets == 1 && config.num_threads == 0)) {
            return;
        }
    }
    detectionData = device->ProbeTDD();
    try {
        SetBoardTable(bsp::ReadLegacyBoardTable(detectionData));
    } catch (const std::runtime_error& error) {
        if (logger) {
            logger->log(table_parse_failure_level, std::string(),
                        zel::format_text(table_parse_failure_format, error.what()));
        }
    }
}

void XQtinyImpl::SetBoardTable(bsp::LegacyBoardTable table) {
    boardTable = std::move(table);
    coreNumbering = CoreNumbering(boardTable);
}

void XQtinyImpl::RefreshTimeoutScale() {
    zel::null_progress progress;
    device->UpdateTimeoutScale(progress);
}

std::string XQtinyImpl::ReadXQModeName() {
    xqMode.reset();
    GetDevice(false);
    const std::string name = Nail::XQModeName(static_cast<std::uint32_t>(*xqMode));
    if (name == autodetected_name && !HasUsableCore(boardTable)) {
        return failed_autodetection_name;
    }
    return name;
}

void XQtinyImpl::SetLogger(const Any& value) {
    if (logger) {
        interface->RemoveLogger(*logger);
        logger.reset();
    }
    if (value.kind() != kind_empty) {
        logger = MakeLogger(&pass_through, value);
        interface->AddLogger(*logger);
    }
}

void XQtinyImpl::RefreshLoggerLevels() {
    if (logger) {
        logger->flush();
    }
}

std::uint64_t XQtinyImpl::NextHandle() {
    const std::uint64_t handle = nextHandle;
    nextHandle = handle >= last_handle ? 1 : handle + 1;
    return handle;
}

bool XQtinyImpl::IsHardwareProbe() const {
    return Scripting::IsHardwareProbe(identifier);
}

Nail::TargetSelector XQtinyImpl::MakeTargetId(std::int32_t socIndex, std::int32_t coreIndex,
                                              std::int32_t threadIndex) const {
    std::int64_t socSelector = socIndex;
    std::int64_t coreSelector = coreIndex;
    if (IsHardwareProbe()) {
        socSelector = 0;
        coreSelector = coreNumbering.ToFlat(socIndex, coreIndex).value_or(0);
    }
    return CheckedTargetSelector(socSelector, coreSelector, threadIndex,
                                 HeaderLimitsOf(device.get()));
}

Nail::TargetSelector XQtinyImpl::MakeTargetId(std::int32_t socIndex, std::int32_t coreIndex) const {
    return MakeTargetId(socIndex, coreIndex, 0);
}

Nail::TargetSelector XQtinyImpl::MakeTargetId(const TargetSelection& selection) const {
    return MakeTargetId(selection.soc, selection.core, selection.thread);
}

void XQtinyImpl::ClearTargetCaches() {
    abiCache.clear();
    cpuInfoCache.clear();
}

} // namespace Scripting
