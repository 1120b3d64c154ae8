#include "simulators/session/diagnostic_file_table.h"

#include "foundation/log/circular_log.h"
#include "probe_server/session/probe_cmd_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

void put_be32(bytes& out, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.at(offset + static_cast<std::size_t>(i)) =
            static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

std::uint32_t be(const bytes& in, std::size_t offset, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value = (value << 8) | in.at(offset + i);
    }
    return value;
}

// A read request: the fields at the framing's places, the name with its NUL.
bytes read_request(std::size_t offset_field, std::uint32_t offset, std::uint32_t maximum,
                   const std::string& name) {
    bytes request(offset_field + 8, 0);
    put_be32(request, offset_field, offset);
    put_be32(request, offset_field + 4, maximum);
    request.insert(request.end(), name.begin(), name.end());
    request.push_back(0);
    return request;
}

simulator::diagnostic_file_table table_of(const std::string& text) {
    simulator::diagnostic_file_table table;
    table.set_diagnostic_file("File", [text] { return text; });
    return table;
}

struct read_result {
    std::string data; // with its NULs
    std::uint32_t total_size;
    std::uint32_t length; // the framing's length field
};

read_result tamsel_read(const simulator::diagnostic_file_table& table, std::uint32_t offset,
                        std::uint32_t maximum, const std::string& name,
                        std::size_t limit = 0xFFFF) {
    const bytes request = read_request(16, offset, maximum, name);
    bytes reply(0x10000, 0xEE);
    reply_buffer out(reply.data(), limit);
    table.write_read_reply(command_view(request.data(), request.size()), out);
    const std::uint32_t length = be(reply, 0, 2);
    return {std::string(reply.begin() + 20, reply.begin() + length), be(reply, 16, 4), length};
}

read_result older_read(const simulator::diagnostic_file_table& table, std::uint32_t offset,
                       std::uint32_t maximum, const std::string& name, std::size_t limit = 0xFFFF) {
    const bytes request = read_request(12, offset, maximum, name);
    bytes reply(0x10000, 0xEE);
    reply_buffer out(reply.data(), limit);
    table.write_older_read_reply(command_view(request.data(), request.size()), out);
    const std::uint32_t length = be(reply, 6, 4);
    return {std::string(reply.begin() + 16, reply.begin() + 16 + (length - 6)), be(reply, 12, 4),
            length};
}

TEST(DiagnosticFileTableTest, ReadsGiveThePartAskedForInBothFramings) {
    struct read_case {
        const char* name;
        std::uint32_t offset;
        std::uint32_t maximum;
        std::string data;
        std::uint32_t total;
    };
    const read_case cases[] = {
        {"File", 0, 100, std::string("hello", 6), 6},
        {"File", 1, 3, "ell", 6},
        {"File", 3, 100, std::string("lo", 3), 6},
        // Beyond the text: only its NUL.
        {"File", 50, 100, std::string(1, '\0'), 6},
        {"File", 0, 0, "", 6},
        // An unknown name reads as empty.
        {"Other", 0, 100, std::string(1, '\0'), 1},
        // The empty name: one dash fewer than the maximum, then the NUL.
        {"", 0, 5, std::string("----", 5), 5},
        {"", 0, 1, std::string(1, '\0'), 1},
        {"", 0, 0, "", 1},
    };
    const simulator::diagnostic_file_table table = table_of("hello");
    for (const read_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.offset) + " " +
                     std::to_string(c.maximum));
        const read_result tamsel = tamsel_read(table, c.offset, c.maximum, c.name);
        EXPECT_EQ(tamsel.data, c.data);
        EXPECT_EQ(tamsel.total_size, c.total);
        EXPECT_EQ(tamsel.length, c.data.size() + 20);
        const read_result older = older_read(table, c.offset, c.maximum, c.name);
        EXPECT_EQ(older.data, c.data);
        EXPECT_EQ(older.total_size, c.total);
        EXPECT_EQ(older.length, c.data.size() + 6);
    }
}

TEST(DiagnosticFileTableTest, ReadsAreCutToWhatTheReplyHolds) {
    const std::string big(0x20000, 'x');
    const simulator::diagnostic_file_table table = table_of(big);
    // The whole buffer: the 16-bit total length ends the data.
    const read_result all = tamsel_read(table, 0, 0xFFFFFFFF, "File");
    EXPECT_EQ(all.length, 0xFFFFu);
    EXPECT_EQ(all.data, std::string(0xFFFF - 20, 'x'));
    EXPECT_EQ(all.total_size, big.size() + 1);
    // A smaller reply buffer.
    const read_result small = tamsel_read(table, 0, 0xFFFFFFFF, "File", 100);
    EXPECT_EQ(small.length, 100u);
    const read_result older = older_read(table, 0, 0xFFFFFFFF, "File", 100);
    EXPECT_EQ(older.data.size(), 84u);
    const read_result older_all = older_read(table, 0, 0xFFFFFFFF, "File");
    // Data up to the end of the buffer; its length counts six bytes beside them.
    EXPECT_EQ(older_all.data.size(), 0xFFFFu - 16);
    EXPECT_EQ(older_all.length, 0xFFFFu - 16 + 6);
    // The empty name with the largest maximum: dashes up to the end of the reply.
    const read_result dashes = tamsel_read(table, 0, 0xFFFFFFFF, "", 64);
    EXPECT_EQ(dashes.data, std::string(43, '-') + std::string(1, '\0'));
    EXPECT_EQ(dashes.total_size, 44u);
}

TEST(DiagnosticFileTableTest, TheListIsInByteOrderOfTheNames) {
    simulator::diagnostic_file_table table;
    bytes reply(0x10000, 0xEE);
    reply_buffer out(reply.data(), 0xFFFF);
    table.write_list_reply(out);
    EXPECT_EQ(be(reply, 0, 2), 17u);
    EXPECT_EQ(reply[16], 0);
    table.write_older_list_reply(out);
    EXPECT_EQ(be(reply, 6, 4), 1u);
    EXPECT_EQ(reply[10], 0);

    zel::circular_log_impl log(0x1000);
    table.set_diagnostic_file("Target Comms Statistics", [] { return "s"; });
    table.add_log_files("Simulator", log);
    const std::string list = "Simulator Boot Log\nSimulator Errors Log\nSimulator Trace "
                             "Log\nSimulator Warnings Log\nTarget Comms Statistics";
    EXPECT_EQ(table.list_text(), list);
    table.write_list_reply(out);
    EXPECT_EQ(be(reply, 0, 2), list.size() + 17);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()) + 16), list);
    table.write_older_list_reply(out);
    EXPECT_EQ(be(reply, 6, 4), list.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()) + 10), list);

    // A list longer than the reply is cut, its NUL kept.
    reply_buffer small(reply.data(), 30);
    table.write_list_reply(small);
    EXPECT_EQ(be(reply, 0, 2), 30u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()) + 16), list.substr(0, 13));
}

TEST(DiagnosticFileTableTest, LogFilesShowTheLogsRingsWhenRead) {
    zel::circular_log_impl log(0x1000);
    simulator::diagnostic_file_table table;
    table.add_log_files("XQ", log);
    log.warning("careful");
    log.error("broken");
    EXPECT_EQ(tamsel_read(table, 0, 1000, "XQ Errors Log").data, log.read_errors() + '\0');
    EXPECT_EQ(tamsel_read(table, 0, 1000, "XQ Warnings Log").data, log.read_warnings() + '\0');
    EXPECT_EQ(tamsel_read(table, 0, 1000, "XQ Trace Log").data, log.read_history() + '\0');
    EXPECT_NE(log.read_errors().find("broken"), std::string::npos);
    // A later file of the same name replaces the earlier.
    table.set_diagnostic_file("XQ Boot Log", [] { return "replaced"; });
    EXPECT_EQ(tamsel_read(table, 0, 1000, "XQ Boot Log").data, std::string("replaced", 9));
}

} // namespace
