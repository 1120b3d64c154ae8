#pragma once

// A connection UI that keeps every message of a connection attempt, at every level, and answers
// the probe comms' questions with values fixed in advance. Useful wherever the log of a scan is
// wanted as data: a connection made without a user, or a test that checks what a scan reported.

#include "debug/comms/scan_device_ui.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class RecordingScanUI : public ScanDeviceUI {
public:
    struct Message {
        int level;
        std::string text;
    };

    // The fixed answers; by default: keep the current mode, want autodetection (mode 1), use the
    // data already on the probe, no configuration of its own.
    int modeChangeAnswer = 0;
    std::uint32_t desiredMode = 1;
    int mismatchAnswer = 0;
    std::vector<std::uint32_t> configuration;

    // Every message in order, and the questions asked (for the mode questions: the arguments).
    std::vector<Message> messages;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> modeChangesAsked;

    int level() const override { return zel::log_level::debug; }

    int ChooseModeChange(std::uint32_t desired, std::uint32_t current) override {
        modeChangesAsked.emplace_back(desired, current);
        return modeChangeAnswer;
    }
    std::uint32_t DesiredMode(const VrellSerialNum&) override { return desiredMode; }
    int ConfigurationMismatch(const VrellSerialNum&) override { return mismatchAnswer; }
    std::vector<std::uint32_t> DesiredConfiguration(const VrellSerialNum&) override {
        return configuration;
    }

    // The messages' texts joined by line ends.
    std::string Text() const {
        std::string text;
        for (const Message& message : messages) {
            text += message.text;
            text += '\n';
        }
        return text;
    }

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        messages.push_back(Message{level, text});
    }
};
