#pragma once

// What the effect tables of XQ-sim's target kinds share on the host's side: the commands the
// probe server serves (from its own command table), requests the protocol client has no
// operation for (sent as raw Tamsel commands through the client's own exchange), and the check
// that a request fails with one exact error.

#include "probe_server/session/probe_cmd_handler.h"
#include "protocol/client/device_base.h"
#include "protocol/errors/error.h"
#include "protocol/messages/framing.h"
#include "protocol/messages/tsl_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace host_requests {

// Every command the probe command handler has a handler for, in id order.
inline std::vector<std::uint16_t> served_probe_commands() {
    std::vector<std::uint16_t> served;
    for (const probe_command::command_info* c = probe_command::commands_begin();
         c != probe_command::commands_end(); ++c) {
        if (probe_command_table().find(c->id) != nullptr) {
            served.push_back(c->id);
        }
    }
    return served;
}

// A request's payload: big-endian fields and raw bytes, in order.
class payload {
public:
    payload& u8(std::uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    payload& u16(std::uint16_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    payload& u32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
        }
        return *this;
    }
    payload& u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v >> 32));
        return u32(static_cast<std::uint32_t>(v));
    }
    payload& le32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
        }
        return *this;
    }
    payload& bytes(const std::vector<std::uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    // The text and n - size zero bytes after it (a fixed field of n bytes).
    payload& text(const std::string& t, std::size_t n) {
        std::vector<std::uint8_t> field(n, 0);
        for (std::size_t i = 0; i < t.size() && i < n; ++i) {
            field[i] = static_cast<std::uint8_t>(t[i]);
        }
        return bytes(field);
    }
    const std::vector<std::uint8_t>& data() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

template <std::uint16_t Id>
struct raw_tag : tsl::tsl_tag<Id, 0, 0, 0> {
    static constexpr const char* name = "raw request";
};

// A command of the id with the payload, for the target; its reply is kept whole.
template <std::uint16_t Id>
class raw_command : public Nail::TslCommand<raw_tag<Id>> {
public:
    raw_command(const Nail::TargetSelector& target, const payload& p)
        : Nail::TslCommand<raw_tag<Id>>(target, {Nail::ConstBuffer(p.data())}) {}
};

// The reply's payload (after the 16-byte header), big-endian readers.
struct reply {
    std::vector<std::uint8_t> bytes;
    std::uint32_t u32(std::size_t at) const {
        return at + 4 <= bytes.size() ? Nail::GetU32(bytes.data() + at) : 0xEEEEEEEEu;
    }
};

// Sends the command through the client's own exchange (numbering, time-outs, error replies
// raised as protocol errors) and returns the reply's payload.
template <std::uint16_t Id>
reply send(Nail::IDevice& device, const Nail::TargetSelector& target, const payload& p = {}) {
    raw_command<Id> command(target, p);
    dynamic_cast<Nail::DeviceBase&>(device).Execute(command);
    const std::uint8_t* message = command.ReplyMessage();
    const std::size_t length = Nail::GetU16(message);
    reply r;
    if (length > Nail::kTslHeaderSize) {
        r.bytes.assign(message + Nail::kTslHeaderSize, message + length);
    }
    return r;
}

// The request fails with exactly this category, code and detail text (an empty text: any).
inline void expect_error(const std::function<void()>& request, std::uint16_t category,
                         std::uint16_t code, const std::string& text) {
    try {
        request();
        ADD_FAILURE() << "the request succeeded; expected error " << category << "/" << code
                      << " \"" << text << "\"";
    } catch (const Nail::Error::any& e) {
        EXPECT_EQ(e.category, category) << e.detail;
        EXPECT_EQ(e.code, code) << e.detail;
        if (!text.empty()) {
            EXPECT_EQ(e.detail, text);
        }
    }
}

// A memory list of one entry, as the memory-list commands carry it: a count of one, then the
// element size, the element count (two words) and the 64-bit address.
inline payload memory_list_entry(std::uint64_t address) {
    return payload().u32(1).u32(4).u32(2).u64(address);
}

// The probe reset and the detection of the chain when the scope ends, for a row that leaves
// the probe in another mode (or in none).
class redetected_afterwards {
public:
    explicit redetected_afterwards(Nail::IDevice& device) : device_(device) {}
    redetected_afterwards(const redetected_afterwards&) = delete;
    redetected_afterwards& operator=(const redetected_afterwards&) = delete;
    ~redetected_afterwards() {
        try {
            send<2>(device_, Nail::TargetSelector(0, 0));
            send<3>(device_, Nail::TargetSelector(0, 0));
        } catch (const Nail::Error::any& e) {
            ADD_FAILURE() << "the chain was not detected again: " << e.detail;
        }
    }

private:
    Nail::IDevice& device_;
};

// The 32-bit data register that the instruction selects on a chain of one TAP whose instruction
// register has ir_bits bits, through the raw scan command (whose byte arrays go most significant
// byte first).
inline std::uint32_t scanned_data_register(Nail::IDevice& device, std::uint32_t ir_bits,
                                           std::uint64_t instruction) {
    payload p;
    p.u32(0).u32(ir_bits).u32(32);
    const std::size_t ir_bytes = (ir_bits + 7) / 8;
    for (std::size_t i = ir_bytes; i-- > 0;) {
        p.u8(static_cast<std::uint8_t>(instruction >> (8 * i)));
    }
    p.u32(0);
    const reply r = send<16>(device, Nail::TargetSelector(0, 0), p);
    EXPECT_EQ(r.bytes.size(), ir_bytes + 4);
    return r.u32(ir_bytes);
}

} // namespace host_requests
