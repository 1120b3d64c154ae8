#pragma once

// The logger and questioner of one probe scan: it keeps every message as a line of the scan log
// (with "Error: " or "Warning: " in front by level), passes the messages the caller's logger
// wants on to it, and answers the comms' mode and configuration questions.

#include "debug/comms/scan_device_ui.h"

#include <string>
#include <vector>

class CVORN;

class CSXQScannerUI : public ScanDeviceUI {
public:
    // The registry finds the configuration words; forward may be null.
    CSXQScannerUI(CVORN* registry, zel::logger* forward);
    ~CSXQScannerUI() override;

    // 0 for a probe in table mode when autodetection is desired, so that it stays in its table;
    // 1 otherwise.
    int ChooseModeChange(std::uint32_t desiredMode, std::uint32_t currentMode) override;
    // Autodetected without configuration words, table mode with them.
    std::uint32_t DesiredMode(const VrellSerialNum& probe) override;
    int ConfigurationMismatch(const VrellSerialNum& probe) override;
    // The words the probe's board description gives; its load errors go to the scan log.
    std::vector<std::uint32_t> DesiredConfiguration(const VrellSerialNum& probe) override;

    // Every message reaches the scan log, whatever its level.
    int level() const override;

    // The lines joined by "\n".
    std::string LogText() const;

protected:
    void do_log(int level, const std::string& channel, const std::string& message) override;

private:
    CVORN* registry_;
    zel::logger* forward_;
    std::vector<std::string> lines_;
};
