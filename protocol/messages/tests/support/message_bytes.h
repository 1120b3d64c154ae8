#pragma once

// Messages for the tests as bytes and as text: hexadecimal forms, views, and replies of either
// dialect built field by field, independently of the command classes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/messages/command_base.h"
#include "protocol/messages/message_buffer.h"
#include "protocol/messages/message_view.h"
#include "protocol/messages/print_options.h"
#include "protocol/messages/target_selector.h"

namespace messages_test {

// The message types the tests name, for the tests that take in this namespace.
using Nail::Command;
using Nail::CommandBase;
using Nail::ConstBuffer;
using Nail::MessageBuffer;
using Nail::MessageView;
using Nail::PrintOptions;
using Nail::TargetSelector;

using Bytes = std::vector<uint8_t>;

// Two lowercase digits a byte, nothing between.
std::string hex_of(const uint8_t* data, std::size_t size);
std::string hex_of(const Nail::MessageBuffer& buffer);
std::string hex_of(const Bytes& bytes);

// The bytes of pairs of hexadecimal digits; a lone last digit is ignored.
Bytes bytes_of(const std::string& hex);
// The characters of the text, without a terminating zero.
Bytes text_bytes(const std::string& text);

Nail::MessageBuffer message(const Bytes& bytes);
Nail::MessageView view_of(const Bytes& bytes);
Nail::MessageView view_of(const Nail::MessageBuffer& buffer);

// An xq reply: the code, zero flags, sequence number and status, the 32-bit payload length,
// then the payload.
Nail::MessageBuffer xq_reply(uint8_t code, const Bytes& payload);

// A Tamsel reply: the total length, the echoed command id, a zero sequence number, the status
// category and code, then the payload.
Bytes tsl_reply_bytes(uint16_t id, const Bytes& payload, uint8_t category = 0, uint8_t code = 0);
Nail::MessageBuffer tsl_reply(uint16_t id, const Bytes& payload, uint8_t category = 0,
                              uint8_t code = 0);

} // namespace messages_test
