// The greeting, identity and diagnostic-log commands through the dispatcher, with the replies
// laid out by Python's struct module.

#include "probe_server/session/connection_commands.h"

#include "foundation/log/server_log.h"
#include "foundation/tests/support/python_script.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/tests/support/command_harness.h"
#include "probe_server/session/tests/support/diagnostic_logs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using command_test::bytes;
using command_test::frame_fields;
using command_test::harness;
using command_test::make_frame;
using command_test::python_bytes;

std::string hex(const std::string& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

const char* const virtual_capabilities =
    "has_iflowtrace_connector=0\nhas_pdtrace_connector=0\ntrace_locally=0\nasid=1\nflash=0\n"
    "get_tc_status=1\ntapology=1\ntcbdataregs=1\nteams=1";

// The diagnostic-file request: offset, size, then the name bytes as given.
bytes diagnostic_request(std::uint32_t offset, std::uint32_t size, const std::string& name) {
    bytes payload;
    command_test::put_be(payload, offset, 4);
    command_test::put_be(payload, size, 4);
    payload.insert(payload.end(), name.begin(), name.end());
    frame_fields f;
    f.id = 15;
    return make_frame(f, payload);
}

TEST(ConnectionCommandsTest, GreetingsGetTheirPreparedReplies) {
    harness h;
    frame_fields f;
    EXPECT_EQ(h.reply_to(make_frame(f, {})), python_bytes("struct.pack('>HHI8x',16,0,0x11223344)"));
    f.id = 1;
    // Whatever the request carries, the reply is the header and 520 zero bytes.
    EXPECT_EQ(h.reply_to(make_frame(f, bytes(524, 0x5A))),
              python_bytes("struct.pack('>HHI8x256sQ256s',536,1,0x11223344,b'',0,b'')"));
}

TEST(ConnectionCommandsTest, VirtualProbeDescribesItself) {
    harness h;
    frame_fields f;
    f.id = 6;
    const bytes expected = python_bytes(
        "struct.pack('>HHI8x16s16s96s16s16sIIIIiBI',201+len(a[1]),6,0x11223344,b'Virtual Probe',"
        "b'Virtual Probe',b'test probe',b'Dec 15 2017',b'14:35:28',8,6,5,1513346799,0,0x5E,"
        "32768)+a[1].encode()",
        {virtual_capabilities});
    EXPECT_EQ(h.reply_to(make_frame(f, bytes(3, 1))), expected);
}

TEST(ConnectionCommandsTest, CapabilitiesFollowModelAndAdapter) {
    struct row {
        std::int32_t model;
        int adapter;
        int iflowtrace, pdtrace, locally;
    };
    const row rows[] = {{32, 1, 1, 0, 0}, {32, 4, 1, 0, 0}, {32, 0, 0, 0, 0}, {32, 2, 0, 0, 0},
                        {33, 0, 1, 1, 0}, {34, 4, 0, 1, 1}, {0, 4, 0, 0, 0},  {31, 1, 0, 0, 0}};
    for (const auto& r : rows) {
        const std::string expected =
            "has_iflowtrace_connector=" + std::to_string(r.iflowtrace) +
            "\nhas_pdtrace_connector=" + std::to_string(r.pdtrace) +
            "\ntrace_locally=" + std::to_string(r.locally) +
            "\nasid=1\nflash=0\nget_tc_status=1\ntapology=1\ntcbdataregs=1\nteams=1";
        EXPECT_EQ(connection_commands::capability_text(r.model, r.adapter), expected)
            << r.model << "/" << r.adapter;
    }
}

TEST(ConnectionCommandsTest, CapabilityTextIsCutToTheReplyCapacity) {
    harness h;
    const command_function* handler = probe_command_table().find(6);
    ASSERT_NE(handler, nullptr);
    bytes buffer(300, 0);
    reply_buffer reply(buffer.data(), 211);
    reply.set_length(201);
    const bytes request = make_frame(frame_fields{}, {});
    (*handler)(*h.probe, target_id(), command_view(request.data(), request.size()), reply, 10);
    EXPECT_EQ(reply.length(), 211u);
    EXPECT_EQ(std::string(buffer.begin() + 201, buffer.begin() + 211), "has_iflowt");
    EXPECT_EQ(buffer[211], 0);
}

TEST(ConnectionCommandsTest, DiagnosticFileListNamesTheFiveLogs) {
    harness h;
    frame_fields f;
    f.id = 14;
    EXPECT_EQ(h.reply_to(make_frame(f, {})),
              python_bytes("struct.pack('>HHI8x',78,14,0x11223344)+b'XQ Info Log\\nXQ Error "
                           "Log\\nXQ Verbose Log\\nXQ JTAG Log\\nXQ Mem Log'"));
}

TEST(ConnectionCommandsTest, DiagnosticFileReturnsASliceOfTheLog) {
    harness h;
    for (int i = 0; i < 20; ++i) {
        log_message(255, 255, server_log_level::error, "connection_test",
                    "error line number %d for the diagnostic log\n", i);
    }
    unsigned total = 0;
    const std::string log = session_test::diagnostic_log("XQ Error Log", &total);
    ASSERT_GT(total, 120u);

    struct row {
        std::uint32_t offset;
        std::uint32_t size;
        std::string name;
        std::uint32_t total;
        std::string data;
    };
    const std::vector<row> rows = {
        {0, 100, std::string("XQ Error Log", 13), total, log.substr(0, 100)},
        {10, 20, std::string("XQ Error Log", 13), total, log.substr(10, 20)},
        // The name may end at the end of the message without its NUL.
        {5, 7, "XQ Error Log", total, log.substr(5, 7)},
        // Past the end, an empty read or an unknown log: one NUL byte.
        {total + 10, 100, std::string("XQ Error Log", 13), total, std::string(1, '\0')},
        {0, 0, std::string("XQ Error Log", 13), total, std::string(1, '\0')},
        {0, 100, std::string("XQ Nothing Log", 15), 0, std::string(1, '\0')},
        {0, 100, "", 0, std::string(1, '\0')},
    };
    for (const auto& r : rows) {
        const bytes reply = h.reply_to(diagnostic_request(r.offset, r.size, r.name));
        const bytes expected = python_bytes(
            "struct.pack('>HHI8xI',20+len(bytes.fromhex(a[2])),15,0x11223344,int(a[1]))+"
            "bytes.fromhex(a[2])",
            {std::to_string(r.total), hex(r.data)});
        EXPECT_EQ(reply, expected) << r.offset << "+" << r.size << " " << r.name.c_str();
    }
}

TEST(ConnectionCommandsTest, DiagnosticFileCopiesNoMoreThanTheCapacity) {
    harness h;
    log_message(255, 255, server_log_level::error, "connection_test",
                "a line longer than the reply has room for\n");
    const command_function* handler = probe_command_table().find(15);
    ASSERT_NE(handler, nullptr);
    bytes buffer(64, 0xEE);
    reply_buffer reply(buffer.data(), 30);
    const bytes request = diagnostic_request(0, 0xFFFFFFFF, "XQ Error Log");
    (*handler)(*h.probe, target_id(), command_view(request.data(), request.size()), reply, 10);
    EXPECT_EQ(reply.length(), 30u);
    EXPECT_EQ(buffer[30], 0xEE);

    // The header-only request: offset and size, no name at all.
    frame_fields f;
    f.id = 15;
    EXPECT_EQ(h.reply_to(make_frame(f, bytes(8, 0))),
              python_bytes("struct.pack('>HHI8xIx',21,15,0x11223344,0)"));
}

} // namespace
