#include "scripting/handler/scanner_ui.h"

#include "debug/facade/vorn.h"
#include "scripting/handler/logger_to_progress.h"

namespace {

// Log levels above this are errors, and from warning_from up to it warnings.
constexpr int error_above = 30;
constexpr int warning_from = 21;

} // namespace

CSXQScannerUI::CSXQScannerUI(CVORN* registry, zel::logger* forward)
    : registry_(registry), forward_(forward) {}

CSXQScannerUI::~CSXQScannerUI() = default;

int CSXQScannerUI::ChooseModeChange(std::uint32_t desiredMode, std::uint32_t currentMode) {
    return desiredMode == 1 && currentMode == 2 ? 0 : kChange;
}

std::uint32_t CSXQScannerUI::DesiredMode(const VrellSerialNum& probe) {
    return DesiredConfiguration(probe).empty() ? 1 : 2;
}

int CSXQScannerUI::ConfigurationMismatch(const VrellSerialNum&) {
    return kChange;
}

std::vector<std::uint32_t> CSXQScannerUI::DesiredConfiguration(const VrellSerialNum& probe) {
    zel::logger_to_progress progress(*this);
    return registry_->ScanDevices(probe, progress);
}

int CSXQScannerUI::level() const {
    return 0;
}

std::string CSXQScannerUI::LogText() const {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        text += (i == 0 ? "" : "\n") + lines_[i];
    }
    return text;
}

void CSXQScannerUI::do_log(int level, const std::string& channel, const std::string& message) {
    if (forward_ != nullptr && level >= forward_->level()) {
        forward_->log(level, channel, message);
    }
    if (level > error_above) {
        lines_.push_back("Error: " + message);
    } else if (level >= warning_from) {
        lines_.push_back("Warning: " + message);
    } else {
        lines_.push_back(message);
    }
}
