#include "probe_server/session/tests/support/command_harness.h"

#include "foundation/settings/section_impl.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace command_test {

void recording_tap::scan_sequence(unsigned, int, unsigned bits, unsigned quantity,
                                  const std::uint32_t*, std::uint32_t* out, bool) {
    if (out != nullptr) {
        std::fill(out, out + quantity * ((bits + 31) / 32), 0u);
    }
}

recording_host_protocol::recording_host_protocol()
    : command_(buffer_bytes, 0), reply_(buffer_bytes, 0) {}

void recording_host_protocol::load(const bytes& frame) {
    std::fill(command_.begin(), command_.end(), 0);
    std::copy(frame.begin(), frame.begin() + std::min<std::size_t>(frame.size(), buffer_bytes),
              command_.begin());
    std::fill(reply_.begin(), reply_.begin() + 16, 0);
    reply_[1] = 16;
    std::memcpy(reply_.data() + 2, command_.data() + 2, 6);
    current_ = true;
}

void recording_host_protocol::send_reply() {
    if (reply_sent_) {
        reply_sent_ = false;
        return;
    }
    if (!current_) {
        return;
    }
    if (has_error()) {
        // The error reply of the real host protocol: 528 bytes, the status at 10 and 11, the
        // text from 16.
        std::fill(reply_.begin(), reply_.begin() + 528, 0);
        reply_[0] = 528 >> 8;
        reply_[1] = 528 & 0xFF;
        std::memcpy(reply_.data() + 2, command_.data() + 2, 6);
        reply_[10] = static_cast<std::uint8_t>(error_category_);
        reply_[11] = static_cast<std::uint8_t>(error_code_);
        std::memcpy(reply_.data() + 16, error_message_.data(),
                    std::min<std::size_t>(error_message_.size(), 512));
        clear_error();
    }
    const std::size_t length = std::max<std::size_t>(16, (reply_[0] << 8) | reply_[1]);
    sent.emplace_back(reply_.begin(), reply_.begin() + length);
    current_ = false;
}

void put_be(bytes& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = size; i > 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * (i - 1))));
    }
}

std::uint64_t get_be(const bytes& in, std::size_t offset, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value = (value << 8) | in.at(offset + i);
    }
    return value;
}

bytes make_frame(const frame_fields& fields, const bytes& payload) {
    bytes frame;
    put_be(frame, 16 + payload.size(), 2);
    put_be(frame, fields.id, 2);
    put_be(frame, fields.tag, 4);
    put_be(frame, fields.flags, 2);
    put_be(frame, fields.soc, 2);
    put_be(frame, fields.core, 2);
    put_be(frame, fields.thread, 2);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::unique_ptr<config::target_settings_impl> probe_settings(const std::string& sim,
                                                             const std::string& name) {
    auto settings = std::make_unique<config::target_settings_impl>("", "false", "false");
    zel::persistence::iosection section = zel::persistence::make_section_impl();
    section.set("sim", sim);
    settings->apply(section);
    settings->set_name(name);
    return settings;
}

harness::harness(const command_table* t)
    : settings(probe_settings("sockettap:127.0.0.1:1", "test probe")),
      jtag(std::make_shared<recording_tap>()), target(std::make_shared<recording_target>()),
      table(t != nullptr ? *t : probe_command_table()) {
    const auto made = target;
    probe = std::make_unique<probe_target_handler>(
        *settings, jtag, [made](probe_target_handler&) { return made; },
        probe_locations::defaults());
}

std::vector<bytes> harness::dispatch(const bytes& frame) {
    protocol.sent.clear();
    protocol.load(frame);
    dispatch_probe_command(table, *probe, jtag.get(), protocol);
    return protocol.sent;
}

bytes harness::reply_to(const bytes& frame) {
    const auto frames = dispatch(frame);
    if (frames.size() != 1) {
        throw std::runtime_error("the command sent " + std::to_string(frames.size()) +
                                 " frames, not one");
    }
    return frames.front();
}

} // namespace command_test
