/*
 * Supplies expected dump text and runs printers over shortened messages. print_each_cut goes
 * through for_each_cut, which builds a fresh block for every cut.
 */
#include "protocol/messages/tests/support/printed_text.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace messages_test {

const std::string kRow = "\n" + std::string(11, ' ');

// Empty text gives no lines, and a final line feed adds no empty one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string dump_line(const std::string& address, const std::string& groups, std::size_t width,
                      const std::string& chars) {
    // The groups must not be longer than width, since the subtraction is unsigned. " 6f 6b" at
    // width 48 gets 42 blanks.
    return std::string(13, ' ') + address + groups + std::string(width - groups.size(), ' ') +
           "  " + chars;
}

void for_each_cut(const uint8_t* data, std::size_t size,
                  const std::function<void(const Nail::MessageView&)>& body) {
    for (std::size_t cut = 0; cut <= size; ++cut) {
        // The empty cut still gets a block of one byte, behind a view of size zero.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[cut == 0 ? 1 : cut]);
        std::copy(data, data + cut, exact.get());
        body(Nail::MessageView(exact.get(), cut));
    }
}

void print_each_cut(const Nail::MessageBuffer& message,
                    const std::function<void(const Nail::MessageView&)>& printer) {
    for_each_cut(message.data(), static_cast<std::size_t>(message.size()),
                 [&](const Nail::MessageView& view) {
                     // Other exception types are not caught here and end the sweep.
                     try {
                         printer(view);
                     } catch (const std::out_of_range&) {
                     }
                 });
}

} // namespace messages_test
