#pragma once

// The host's side of a probe session in a fuzz program: one host whose command frames each lie
// in a heap block of exactly their own length (a read past the message is a finding of the
// address sanitizer), replies checked for a whole header, and the probe's settings with every
// log line dropped.

#include "fuzz/fuzz_input.h"

#include "foundation/log/logger.h"
#include "foundation/settings/section_impl.h"
#include "probe_server/host_protocol.h"
#include "probe_server/target_settings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

constexpr std::size_t probe_header_size = 16;
constexpr std::uint32_t probe_buffer_bytes = 0x10000;
// The probe's firmware image commands and their reserved neighbours: they install software on
// the probe, so the fuzz programs leave them out.
constexpr std::uint16_t first_firmware_id = 57;
constexpr std::uint16_t last_firmware_id = 61;

class quiet_logger : public zel::logger {
public:
    int level() const override { return 100; }

protected:
    void do_log(int, const std::string&, const std::string&) override {}
};

// One host; each command frame lies in a block of exactly its length.
class frame_protocol : public host_protocol_base {
public:
    frame_protocol() : reply_(probe_buffer_bytes, 0) {}

    void load(const std::uint8_t* frame, std::size_t size) {
        command_ = std::make_unique<std::uint8_t[]>(size);
        std::memcpy(command_.get(), frame, size);
        std::fill(reply_.begin(), reply_.begin() + probe_header_size, 0);
        reply_[1] = probe_header_size;
        std::memcpy(reply_.data() + 2, frame + 2, 6);
        current_ = true;
        sent_ = 0;
        failed_ = false;
        error_.clear();
    }

    bool wait_for_command(std::uint64_t) override { return false; }
    std::uint8_t* command_data() override { return command_.get(); }
    std::uint8_t* reply_data() override { return reply_.data(); }
    std::uint32_t buffer_size() const override { return probe_buffer_bytes; }
    void send_reply() override {
        if (reply_sent_) {
            reply_sent_ = false;
            return;
        }
        if (!current_) {
            return;
        }
        if (has_error()) {
            failed_ = true;
            error_ = std::to_string(error_category_) + "/" + std::to_string(error_code_) + " \"" +
                     error_message_ + "\"";
            clear_error();
        } else {
            const std::size_t length = (reply_[0] << 8) | reply_[1];
            check(length >= probe_header_size, "a reply shorter than its header");
        }
        ++sent_;
        current_ = false;
    }
    std::string peer_name() const override { return "fuzz"; }
    bool is_connected() const override { return true; }
    zel::logger& live_logger() override { return live_; }
    void send_async(const std::uint8_t*) override {}

    // Replies sent for the current command.
    int sent() const { return sent_; }
    // The current command's reply was an error (its category, code and text in error()).
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    // An error waits for the next command (after an early acknowledgement).
    bool pending() const { return has_error(); }
    // The reply buffer's bytes as far as its header's length reaches.
    std::vector<std::uint8_t> reply() const {
        const std::size_t length =
            std::min<std::size_t>((reply_[0] << 8) | reply_[1], reply_.size());
        return std::vector<std::uint8_t>(reply_.begin(), reply_.begin() + length);
    }

private:
    std::unique_ptr<std::uint8_t[]> command_;
    std::vector<std::uint8_t> reply_;
    bool current_ = false;
    int sent_ = 0;
    bool failed_ = false;
    std::string error_;
    quiet_logger live_;
};

// The probe's settings: a name and a socket TAP that is never built (the programs bring their
// own TAP). As XQ-sim on a simulated board, a reset does not wait for the core to settle: the
// core models are ready as soon as the reset ends.
inline const config::target_settings& probe_settings() {
    static const auto settings = [] {
        auto s = std::make_unique<config::target_settings_impl>("", "false", "false");
        zel::persistence::iosection section = zel::persistence::make_section_impl();
        section.set("sim", "sockettap:127.0.0.1:1");
        section.set("settle-after-reset", "false");
        s->apply(section);
        s->set_name("fuzz probe");
        return s;
    }();
    return *settings;
}

} // namespace fuzz
