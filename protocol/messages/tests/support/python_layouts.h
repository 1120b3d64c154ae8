#pragma once

// Messages packed by Python's struct module from their wire layouts, for the tests to compare
// the requests the commands build with, and the pieces of the lines they are described in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/messages/target_selector.h"
#include "protocol/messages/tests/support/message_bytes.h"

namespace messages_test {

std::string num(uint64_t value);

// Packs each line: blank-separated pieces, either "hex:<bytes>" or "<struct format>:<values
// separated by commas>", concatenated. Returns the messages in hexadecimal, one a line.
std::string pack_pieces(const std::string& lines);
// The piece of an xq header: code, flags, sequence number, core (its low byte), the mask of
// the thread and the payload length.
std::string xq_header_piece(int code, int flags, uint16_t sequence, uint32_t core, uint16_t thread,
                            std::size_t payload);
// The piece of variable data; empty for no data.
std::string data_piece(const Bytes& data);

// Evaluates each Python expression and returns the hexadecimal form of the bytes it gives, one
// an expression. `hdr(length, id, sequence, soc, core, thread)` packs a Tamsel header with
// TC-valid clear.
std::vector<std::string> python_hex(const std::vector<std::string>& expressions);
// The hdr(...) expression of a Tamsel request header.
std::string tsl_header_expr(std::size_t length, int id, uint32_t sequence,
                            const Nail::TargetSelector& target);
std::string tsl_header_expr(std::size_t length, int id, const Nail::TargetSelector& target);
// The expression of bytes given in hexadecimal.
std::string data_expr(const Bytes& data);

} // namespace messages_test
