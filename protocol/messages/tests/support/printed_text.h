#pragma once

// What the printers' texts are compared with, and the sweep that hands a printer every cut of
// a message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/messages/message_buffer.h"
#include "protocol/messages/message_view.h"

namespace messages_test {

// The break before each row of a register list: a line feed and eleven blanks.
extern const std::string kRow;

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

// One line of a data dump: the 13-blank indent, the address, the groups padded to the width of
// a full line (48 for single bytes, 36 for 4-byte groups), two blanks and the characters.
std::string dump_line(const std::string& address, const std::string& groups, std::size_t width,
                      const std::string& chars);

// Calls body with the first 0, 1, ... size bytes of data, each copied into a heap block of
// exactly that size so that the address sanitizer sees any read beyond it.
void for_each_cut(const uint8_t* data, std::size_t size,
                  const std::function<void(const Nail::MessageView&)>& body);
// The same for every cut of a whole message, where the printer may fail with out_of_range.
void print_each_cut(const Nail::MessageBuffer& message,
                    const std::function<void(const Nail::MessageView&)>& printer);

} // namespace messages_test
