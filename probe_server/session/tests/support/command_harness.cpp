#include "probe_server/session/tests/support/command_harness.h"

#include "foundation/settings/section_impl.h"
#include "foundation/tests/support/python_script.h"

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

bytes from_hex(const std::string& hex) {
    bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

bytes python_bytes(const std::string& expression, const std::vector<std::string>& args) {
    return from_hex(test_support::run_python(
        "import struct,sys\na=sys.argv\nprint((" + expression + ").hex())", args));
}

bytes header_only(std::uint16_t id) {
    return python_bytes("struct.pack('>HHI8x',16,int(a[1]),0x11223344)", {std::to_string(id)});
}

bytes text_bytes(const std::string& text) {
    return bytes(text.begin(), text.end());
}

std::string bytes_text(const bytes& data) {
    return std::string(data.begin(), data.end());
}

frame_fields addressed(std::uint16_t id, std::uint16_t thread_word) {
    frame_fields fields;
    fields.id = id;
    fields.soc = 1;
    fields.core = 2;
    fields.thread = thread_word;
    return fields;
}

bytes addressed_frame(std::uint16_t id, const bytes& payload, std::uint16_t thread_word) {
    return make_frame(addressed(id, thread_word), payload);
}

reply_status status_of(const bytes& reply) {
    return {reply.at(10), reply.at(11)};
}

std::string error_text(const bytes& reply) {
    if (reply.size() <= 16) {
        return std::string();
    }
    const auto begin = reply.begin() + 16;
    return std::string(begin, std::find(begin, reply.end(), 0));
}

std::string error_of(const bytes& reply) {
    const reply_status status = status_of(reply);
    return std::to_string(status.category) + "/" + std::to_string(status.code) + " " +
           error_text(reply);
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
      jtag(std::make_shared<recording_tap>()), table(t != nullptr ? *t : probe_command_table()) {
    use(std::make_shared<recording_target>());
}

void harness::use(const std::shared_ptr<recording_target>& other) {
    probe.reset();
    target = other;
    const auto made = other;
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

bytes harness::stale_reply_to(const bytes& frame) {
    std::fill(protocol.reply_data(), protocol.reply_data() + protocol.buffer_size(), stale);
    return reply_to(frame);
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
