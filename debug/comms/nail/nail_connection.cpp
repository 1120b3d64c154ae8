// Opening a probe, bringing it into the wanted mode, reconnecting it after a time-out, and the
// error handling that every probe operation shares.

#include "debug/comms/connection_texts.h"
#include "debug/comms/nail/nail_comms.h"
#include "debug/comms/nail/nail_comms_texts.h"
#include "debug/comms/probe_description.h"
#include "debug/comms/target_description.h"
#include "foundation/text/strings.h"
#include "protocol/errors/error.h"
#include "scripting/values/script_error.h"

#include <exception>
#include <stdexcept>

namespace {

using zel::format_text;

const Nail::TargetSelector kProbeSelector(0, 0, 0, -1);

constexpr std::uint32_t kModeUncommitted = 0;
constexpr std::uint32_t kModeAutodetected = 1;
constexpr std::uint32_t kModeTable = 2;

// Passes a device's progress reports to the logger it was made from.
class DeviceLoggerProgress : public zel::progress {
public:
    explicit DeviceLoggerProgress(zel::logger& logger) : logger_(logger) {}
    bool should_continue() const override { return logger_.should_continue(); }
    int level() const override { return logger_.level(); }
    void set_percentage(double) override {}
    void enable_progress(bool) override {}

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        logger_.log(level, tag, text);
    }

private:
    zel::logger& logger_;
};

// Answers the questions of a reconnection from what the first connection established.
class RescanUI : public ScanDeviceUI {
public:
    explicit RescanUI(const CNailComms::ProbeInfo& probe) : probe_(probe) {}

    int ChooseModeChange(std::uint32_t, std::uint32_t) override { return kChange; }
    std::uint32_t DesiredMode(const VrellSerialNum&) override { return probe_.mode; }
    int ConfigurationMismatch(const VrellSerialNum&) override { return kChange; }
    std::vector<std::uint32_t> DesiredConfiguration(const VrellSerialNum&) override {
        bsp::LegacyBoardTable table;
        table.board = probe_.tableHeader;
        table.socs = probe_.tableSoCs;
        return bsp::WriteLegacyBoardTable(table);
    }
    int level() const override {
        return probe_.logger != nullptr ? probe_.logger->level() : zel::log_level::info;
    }

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        if (probe_.logger != nullptr) {
            probe_.logger->log(level, tag, text);
        }
    }

private:
    const CNailComms::ProbeInfo& probe_;
};

// Reports the connection failure in flight to the scan UI and raises it as the failure to
// connect, with the reason the caller is shown.
[[noreturn]] void ThrowConnectionFailure(const VrellSerialNum& probe, ScanDeviceUI& ui) {
    std::string reason;
    std::string message;
    const std::string name = probe.ToString();
    try {
        throw;
    } catch (const Nail::Error::DeviceInUse& e) {
        // A probe that refuses this host without naming an owner is named by its refusal.
        const std::string owner = e.host_identifier.empty() ? e.what() : e.host_identifier;
        reason = format_text(connection_texts::kInUseReason, owner.c_str());
        message = format_text(connection_texts::kInUseMessage, name.c_str(), reason.c_str());
    } catch (const Nail::Error::any& e) {
        if (e.category == 3 && e.code == 5) {
            reason = connection_texts::kNoSimulatorReason;
            message = format_text(connection_texts::kNoSimulatorMessage,
                                  connection_texts::kSimulatorName, reason.c_str());
        } else if (e.category == 3 && e.code == 1) {
            reason = e.what();
            message = format_text(connection_texts::kDeviceMessage, name.c_str(), reason.c_str());
        } else {
            reason = format_text(connection_texts::kCannotConnectReason, e.what());
            message = format_text(connection_texts::kCannotConnectMessage, e.what());
        }
    } catch (const std::exception& e) {
        reason = format_text(connection_texts::kCannotConnectReason, e.what());
        message = format_text(connection_texts::kCannotConnectMessage, e.what());
    }
    ui.error(format_text(connection_texts::kFailedToConnectDevice, name.c_str()));
    ui.error(message);
    throw Scripting::FailedToConnectToProbe(reason);
}

// The failure again, with the device's firmware text and its diagnostic files.
Scripting::FailedToConnectToProbe WithDiagnostics(const Scripting::FailedToConnectToProbe& failure,
                                                  Nail::IDevice& device, zel::logger& logger) {
    std::string firmware = failure.detail();
    Scripting::FailedToConnectToProbe::Files files = failure.files();
    try {
        firmware = FirmwareText(device.GetFirmwareVersion());
        const std::string list = device.ReadDiagnosticFileList(kProbeSelector);
        for (const std::string& name : zel::tokenize(list, "\n")) {
            if (!name.empty()) {
                files[name] = device.ReadDiagnosticFile(kProbeSelector, name);
            }
        }
    } catch (const Nail::Error::any& e) {
        logger.error(format_text(connection_texts::kDiagnosticsFailed, e.what()));
    }
    return Scripting::FailedToConnectToProbe(failure.message(), failure.argument_name(), files,
                                             firmware);
}

// "[name,name]" per SoC of a probe table: what a reconnection must find again.
std::vector<std::string> SoCLayout(const std::vector<bsp::LegacySoC>& socs) {
    static const std::string prefix = "tdd.CoreZelId.";
    std::vector<std::string> layout;
    for (const bsp::LegacySoC& soc : socs) {
        std::string text = "[";
        for (std::size_t i = 0; i < soc.cores.size(); ++i) {
            std::string name =
                FormatEnum(soc.cores[i] ? soc.cores[i]->core_zel_id : 0, "CoreZelId");
            if (name.compare(0, prefix.size(), prefix) == 0) {
                name.erase(0, prefix.size());
            }
            text += (i == 0 ? "" : ",") + name;
        }
        layout.push_back(text + "]");
    }
    return layout;
}

std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : separator) + items[i];
    }
    return text;
}

// Adds a logger to the protocol client's loggers for as long as it lives.
class LoggerScope {
public:
    LoggerScope(Nail::Interface& client, zel::logger& logger) : client_(client), logger_(logger) {
        client_.AddLogger(logger_);
    }
    ~LoggerScope() { client_.RemoveLogger(logger_); }
    LoggerScope(const LoggerScope&) = delete;
    LoggerScope& operator=(const LoggerScope&) = delete;

private:
    Nail::Interface& client_;
    zel::logger& logger_;
};

} // namespace

boost::shared_ptr<ProbeDescription> CNailComms::TryConnectDevice(const VrellSerialNum& probe,
                                                                 ScanDeviceUI& ui,
                                                                 const Nail::OptionMap& options) {
    const std::shared_ptr<Nail::IDevice> device = OpenDevice(probe, ui, options, nullptr);
    try {
        try {
            EstablishProbeMode(*device, probe, ui, options.count("refresh_auto_detect") != 0);
            return ScanProbe(device, ui, options, probe);
        } catch (const Scripting::FailedToConnectToProbe&) {
            throw;
        } catch (const std::exception&) {
            // A probe error the scan does not handle itself still fails only this connection.
            ThrowConnectionFailure(probe, ui);
        }
    } catch (const Scripting::FailedToConnectToProbe& e) {
        throw WithDiagnostics(e, *device, ui);
    }
}

std::shared_ptr<Nail::IDevice>
CNailComms::OpenDevice(const VrellSerialNum& probe, ScanDeviceUI& ui,
                       const Nail::OptionMap& options,
                       const std::shared_ptr<Nail::IDevice>& previous) {
    try {
        std::shared_ptr<Nail::IDevice> device(
            nailInterface->ConnectDevice(previous, probe, options));
        if (!device) {
            throw std::runtime_error(connection_texts::kNoDevice);
        }
        return device;
    } catch (...) {
        ThrowConnectionFailure(probe, ui);
    }
}

void CNailComms::EstablishProbeMode(Nail::IDevice& device, const VrellSerialNum& connectedAs,
                                    ScanDeviceUI& ui, bool refresh) {
    VrellSerialNum probe = connectedAs;
    try {
        const VrellSerialNum reported = device.GetIdentifier();
        if (reported.type != VrellSerialNum::Invalid) {
            probe = reported;
        }
        DeviceLoggerProgress progress(ui);
        device.UpdateTimeoutScale(progress);
        const std::uint32_t desired = ui.DesiredMode(probe);
        const std::uint32_t current = ProbeModeOf(device, probe.type);
        ui.info(format_text(nail_texts::kModeReport, probe.ToString().c_str(),
                            ProbeModeName(current).c_str(), ProbeModeName(desired).c_str()));
        if (current == desired) {
            if (current == kModeTable) {
                ui.info(nail_texts::kInTableMode);
                ui.info(nail_texts::kReadingConfiguration);
                if (device.ProbeTDD() != ui.DesiredConfiguration(probe)) {
                    ui.info(nail_texts::kConfigurationDiffers);
                    const int answer = ui.ConfigurationMismatch(probe);
                    if (answer == ScanDeviceUI::kDoNotUse) {
                        ui.info(nail_texts::kNotUsingTarget);
                        throw Scripting::FailedToConnectToProbe(
                            connection_texts::kConfigurationMismatchRefused);
                    }
                    if (answer == ScanDeviceUI::kChange) {
                        ui.info(nail_texts::kForcingTableWithDesired);
                        ConfigureTableMode(device, probe, ui);
                    } else {
                        ui.info(nail_texts::kUsingExisting);
                    }
                }
            } else if (current == kModeAutodetected && refresh) {
                device.Reset(kProbeSelector, Nail::ResetType::probe, false);
                device.AutoDetect({});
            }
            return;
        }
        if (current != kModeUncommitted) {
            const int answer = ui.ChooseModeChange(desired, current);
            if (answer == ScanDeviceUI::kDoNotUse) {
                throw Scripting::FailedToConnectToProbe(connection_texts::kUserRefused);
            }
            if (answer != ScanDeviceUI::kChange) {
                return;
            }
        }
        if (desired == kModeAutodetected) {
            ui.info(nail_texts::kForcingAutodetect);
            if (current != kModeUncommitted) {
                device.Reset(kProbeSelector, Nail::ResetType::probe, false);
            }
            device.AutoDetect({});
        } else if (desired == kModeTable) {
            ConfigureTableMode(device, probe, ui);
        }
    } catch (const Nail::Error::any&) {
        ThrowConnectionFailure(probe, ui);
    }
}

void CNailComms::ConfigureTableMode(Nail::IDevice& device, const VrellSerialNum& probe,
                                    ScanDeviceUI& ui) {
    const std::vector<std::uint32_t> data = ui.DesiredConfiguration(probe);
    if (data.empty()) {
        throw Scripting::FailedToConnectToProbe(connection_texts::kNoConfigurationData);
    }
    ui.info(nail_texts::kForcingTable);
    device.Reset(kProbeSelector, Nail::ResetType::probe, false);
    ui.info(nail_texts::kWritingConfiguration);
    device.LoadTDD(data);
}

std::shared_ptr<Nail::IDevice> CNailComms::GetDevice(ProbeInfo& probe) {
    if (!probe.lost) {
        return probe.device;
    }
    if (!probe.device->HasTimedOut()) {
        // Marked lost, yet the client kept its device: it may have connected again by itself to a
        // probe that has since forgotten its mode. The mode step puts it back, once.
        probe.lost = 0;
        RescanUI ui(probe);
        try {
            EstablishProbeMode(*probe.device, probe.identity, ui, false);
        } catch (const Scripting::FailedToConnectToProbe& e) {
            throw WithDiagnostics(e, *probe.device, ui);
        }
        return probe.device;
    }
    probe.lost = 0;
    RescanUI ui(probe);
    const std::shared_ptr<Nail::IDevice> device =
        OpenDevice(probe.identity, ui, probe.options, probe.device);
    try {
        EstablishProbeMode(*device, probe.identity, ui, false);
    } catch (const Scripting::FailedToConnectToProbe& e) {
        throw WithDiagnostics(e, *device, ui);
    }
    ui.info(nail_texts::kReconnected);
    if (probe.identity.type == VrellSerialNum::ZaZez ||
        probe.identity.type == VrellSerialNum::Quillbox) {
        CheckLayoutUnchanged(probe, *device);
    }
    probe.device = device;
    probe.lost = 0;
    return device;
}

void CNailComms::CheckLayoutUnchanged(ProbeInfo& probe, Nail::IDevice& device) {
    zel::logger& logger = *probe.logger;
    logger.info(nail_texts::kCheckingLayout);
    bsp::LegacyBoardTable table;
    try {
        table = bsp::ReadLegacyBoardTable(device.ProbeTDD());
    } catch (const Nail::Error::any& e) {
        logger.error(format_text(nail_texts::kFailedReadTable, e.what()));
        throw;
    } catch (const bsp::LoadError& e) {
        logger.error(format_text(nail_texts::kFailedParseTable, e.what()));
        throw;
    }
    const std::vector<std::string> before = SoCLayout(probe.tableSoCs);
    const std::vector<std::string> after = SoCLayout(table.socs);
    if (before != after) {
        const std::string text = format_text(
            nail_texts::kLayoutChanged, Joined(before, ", ").c_str(), Joined(after, ", ").c_str());
        logger.error(text);
        throw std::runtime_error(text);
    }
}

void CNailComms::CheckDeviceTimedOut(ProbeInfo& probe) {
    if (probe.device->HasTimedOut()) {
        throw std::runtime_error(nail_texts::kDeviceTimedOut);
    }
}

void CNailComms::HandleProbeError() {
    if (!std::current_exception()) {
        return;
    }
    // After a failed request nothing is known of the targets' states.
    ForgetKeptStatuses(nullptr);
    zel::logger& logger = GetLogger();
    try {
        throw;
    } catch (const Nail::Error::any& e) {
        if (e.category == 2 && e.code == 8) {
            SetTargetState(2, 0);
            logger.warning(format_text(nail_texts::kBusy, e.what()));
        } else if (e.category == 2 && e.code == 11) {
            SetTargetState(0, 1);
            logger.warning(format_text(nail_texts::kLockedUp, e.what()));
        } else {
            logger.error(format_text(nail_texts::kFailed, e.what()));
        }
    } catch (const std::exception& e) {
        logger.error(format_text(nail_texts::kFailed, e.what()));
    } catch (...) {
        logger.error(format_text(nail_texts::kFailed, nail_texts::kUnknownFailure));
    }
}

void CNailComms::EndSession() {
    if (targetState.state == 2) {
        SetSessionState(2, 0);
    } else {
        SetSessionState(0, 0);
    }
}

Nail::Interface& NailInterfaceHolder::Get() {
    std::lock_guard<std::mutex> hold(mutex);
    if (!nailInterface) {
        nailInterface.reset(Nail::CreateInterface());
    }
    return *nailInterface;
}

std::vector<FoundProbe> NailDiscoverProbes(NailInterfaceHolder& holder, std::uint32_t kind,
                                           const Nail::OptionMap& options, zel::logger& logger) {
    Nail::Interface& client = holder.Get();
    LoggerScope scope(client, logger);
    return client.DiscoverProbes(kind, options);
}

void NailResetProbe(NailInterfaceHolder& holder, const VrellSerialNum& probe,
                    const Nail::OptionMap& options, zel::logger& logger) {
    Nail::Interface& client = holder.Get();
    LoggerScope scope(client, logger);
    const std::unique_ptr<Nail::IDevice> device = client.ConnectDevice(nullptr, probe, options);
    if (!device) {
        throw std::runtime_error(connection_texts::kNoDevice);
    }
    device->Reset(kProbeSelector, Nail::ResetType::probe, false);
}

void NailForceDisconnect(NailInterfaceHolder& holder, const VrellSerialNum& probe,
                         const Nail::OptionMap& options, zel::logger& logger) {
    Nail::Interface& client = holder.Get();
    LoggerScope scope(client, logger);
    Nail::OptionMap forced = options;
    forced[Nail::Options::ForceDisconnect.name] = "1";
    client.ConnectDevice(nullptr, probe, forced);
}
