// The JTAG, reset and target-table commands through the dispatcher, over a recording target,
// with requests and replies laid out by Python's struct module.

#include "probe_server/session/jtag_commands.h"

#include "foundation/base/exceptions.h"
#include "foundation/tests/support/python_script.h"
#include "probe_server/session/probe_target_handler.h"
#include "probe_server/session/tests/support/command_harness.h"
#include "probe_server/session/tests/support/reply_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using command_test::bytes;
using command_test::expect_error;
using command_test::frame_fields;
using command_test::from_hex;
using command_test::header_only;
using command_test::make_frame;
using command_test::python_bytes;

// A recording target whose scan captures differ between IR (0x10, 0x11, ...) and DR (0x80,
// 0x81, ...), so that the reply shows where each landed.
class scan_target : public recording_target {
public:
    void jtag_scan(std::uint32_t ir_bits, request_bytes ir_in, reply_area ir_out,
                   std::uint32_t dr_bits, request_bytes dr_in, reply_area dr_out) override {
        recording_target::jtag_scan(ir_bits, ir_in, ir_out, dr_bits, dr_in, dr_out);
        for (std::size_t i = 0; i < ir_out.capacity; ++i) {
            ir_out.data[i] = static_cast<std::uint8_t>(0x10 + i);
        }
        for (std::size_t i = 0; i < dr_out.capacity; ++i) {
            dr_out.data[i] = static_cast<std::uint8_t>(0x80 + i);
        }
    }
};

// The family's commands alone, over a scan_target.
struct fixture : command_test::family_fixture<scan_target> {
    fixture() : family_fixture(add_jtag_commands) {}
};

// SoC 1, core 2, thread 3 with the second thread index -2.
frame_fields header(std::uint16_t id) {
    return command_test::addressed(id, command_test::sub_thread_minus_2_word);
}

bool is_header_selector(const target_id& id) {
    return id.soc == 1 && id.core == 2 && id.thread == 3 && id.sub_thread == -2;
}

bool is_no_selector(const target_id& id) {
    return id == target_id();
}

TEST(JtagCommandsTest, ResetsGoToTheTapsOrToTheAddressedTarget) {
    struct row {
        std::uint16_t command;
        bytes payload;
        const char* operation;
        std::uint64_t type;
        bool with_selector;
    };
    const std::vector<row> rows = {
        {2, {}, "reset", 0, true},
        {2, {9, 9, 9, 9, 9}, "reset", 0, true},
        {32, {0, 0, 0, 7}, "tap_reset", 7, false},
        {32, {0, 0, 0, 8}, "tap_reset", 8, false},
        {32, {0, 0, 0, 9, 0xFF}, "tap_reset", 9, false},
        {32, {0, 0, 0, 0}, "reset", 0, true},
        {32, {0, 0, 0, 3}, "reset", 3, true},
        {32, {0, 0, 0, 6}, "reset", 6, true},
        // A type this server does not know is for the target to refuse.
        {32, {0, 1, 0, 8}, "reset", 0x10008, true},
    };
    for (const auto& r : rows) {
        fixture t;
        EXPECT_EQ(t.h.reply_to(make_frame(header(r.command), r.payload)), header_only(r.command));
        ASSERT_EQ(t.target->names(), std::vector<std::string>{r.operation});
        EXPECT_EQ(t.target->calls[0].values, std::vector<std::uint64_t>{r.type});
        EXPECT_TRUE(r.with_selector ? is_header_selector(t.target->calls[0].id)
                                    : is_no_selector(t.target->calls[0].id))
            << r.operation << " " << r.type;
    }
    fixture t;
    expect_error(t.h.reply_to(make_frame(header(32), {0, 0, 8})), 32, 2, 3,
                 "Not enough parameter data");
    EXPECT_TRUE(t.target->calls.empty());
}

TEST(JtagCommandsTest, AutodetectPassesThePayloadAsIrLengths) {
    for (const bytes& lengths : {bytes{}, bytes{5}, bytes{5, 4, 4, 0, 32}}) {
        fixture t;
        EXPECT_EQ(t.h.reply_to(make_frame(header(3), lengths)), header_only(3));
        ASSERT_EQ(t.target->names(), std::vector<std::string>{"autodetect"});
        EXPECT_EQ(t.target->calls[0].data, lengths);
    }
}

TEST(JtagCommandsTest, ProbeTddRepliesWithWhatTheTargetWrote) {
    fixture t;
    t.target->result = 24;
    EXPECT_EQ(t.h.reply_to(make_frame(header(4), {1, 2})),
              python_bytes("struct.pack('>HHI8x',40,4,0x11223344)+bytes([0xA5])*24"));
    ASSERT_EQ(t.target->names(), std::vector<std::string>{"probe"});
    // The whole reply capacity is offered: 65535 - 16.
    EXPECT_EQ(t.target->calls[0].areas, std::vector<std::size_t>{65519});

    t.target->result = 0;
    EXPECT_EQ(t.h.reply_to(make_frame(header(4), {})), header_only(4));

    // A count past the area it was given never becomes the reply length.
    t.target->result = 65520;
    expect_error(t.h.reply_to(make_frame(header(4), {})), 4, 2, 3,
                 jtag_commands::table_too_long_text);
}

// A binary detection table in the host's byte order: header, one SoC row of 40 bytes with
// `cores` descriptors announced and `sent` descriptors of 216 bytes present.
bytes detection_table(int cores, int sent) {
    return python_bytes("struct.pack('<III',12,1,1)+struct.pack('<10I',40,1,5,0x1234,0,6,"
                        "int(a[1]),0,0,1)+(struct.pack('<II',216,32)+b'\\xff'*208)*int(a[2])",
                        {std::to_string(cores), std::to_string(sent)});
}

TEST(JtagCommandsTest, LoadTddHandsOverAWholeTable) {
    fixture t;
    const bytes table = detection_table(1, 1);
    ASSERT_EQ(table.size(), 12u + 40u + 216u);
    EXPECT_EQ(t.h.reply_to(make_frame(header(5), table)), header_only(5));
    ASSERT_EQ(t.target->names(), std::vector<std::string>{"load_table"});
    EXPECT_EQ(t.target->calls[0].data, table);
}

TEST(JtagCommandsTest, LoadTddRefusesATableThatRunsPastThePayload) {
    const bytes whole = detection_table(1, 1);
    const std::vector<bytes> tables = {
        {},
        bytes(8, 0),
        // The row announces two core descriptors; one was sent.
        detection_table(2, 1),
        // The descriptor is cut short.
        bytes(whole.begin(), whole.end() - 4),
    };
    for (const bytes& table : tables) {
        fixture t;
        const bytes reply = t.h.reply_to(make_frame(header(5), table));
        EXPECT_EQ(reply[10], 2) << table.size();
        EXPECT_EQ(reply[11], 3) << table.size();
        EXPECT_TRUE(t.target->calls.empty()) << table.size();
    }
}

bytes scan_request(std::uint32_t reserved, std::uint32_t ir_bits, std::uint32_t dr_bits,
                   const std::string& data_hex) {
    return python_bytes(
        "struct.pack('>III',int(a[1]),int(a[2]),int(a[3]))+bytes.fromhex(a[4])",
        {std::to_string(reserved), std::to_string(ir_bits), std::to_string(dr_bits), data_hex});
}

TEST(JtagCommandsTest, ScanReadsAndWritesIrThenDrBytes) {
    struct row {
        std::uint32_t ir_bits;
        std::uint32_t dr_bits;
        std::string data;
        std::size_t ir_bytes;
        std::size_t dr_bytes;
    };
    const std::vector<row> rows = {
        {5, 32, "1f01020304", 1, 4},
        {0, 0, "", 0, 0},
        {0, 9, "aabb", 0, 2},
        {17, 0, "010203", 3, 0},
        // Bytes after the scan data are not part of it.
        {8, 8, "c3a5ffff", 1, 1},
    };
    for (const auto& r : rows) {
        fixture t;
        const bytes reply =
            t.h.reply_to(make_frame(header(16), scan_request(0, r.ir_bits, r.dr_bits, r.data)));
        EXPECT_EQ(reply, python_bytes("struct.pack('>HHI8x',16+int(a[1])+int(a[2]),16,0x11223344)"
                                      "+bytes(range(0x10,0x10+int(a[1])))"
                                      "+bytes(range(0x80,0x80+int(a[2])))",
                                      {std::to_string(r.ir_bytes), std::to_string(r.dr_bytes)}));
        ASSERT_EQ(t.target->names(), std::vector<std::string>{"jtag_scan"});
        const target_call& call = t.target->calls[0];
        EXPECT_EQ(call.values, (std::vector<std::uint64_t>{r.ir_bits, r.dr_bits}));
        EXPECT_EQ(call.data, from_hex(r.data.substr(0, 2 * (r.ir_bytes + r.dr_bytes))));
        EXPECT_EQ(call.areas, (std::vector<std::size_t>{r.ir_bytes, r.dr_bytes}));
    }
}

TEST(JtagCommandsTest, ScanRefusesCountsThatTheCommandDoesNotCarry) {
    struct row {
        bytes payload;
        std::string text;
    };
    const std::vector<row> rows = {
        {scan_request(1, 5, 32, "1f01020304"), jtag_commands::reserved_not_zero_text},
        {scan_request(0x80000000, 0, 0, ""), jtag_commands::reserved_not_zero_text},
        {scan_request(0, 16, 16, "010203"), jtag_commands::scan_data_missing_text},
        {scan_request(0, 0, 8, ""), jtag_commands::scan_data_missing_text},
        // Counts whose byte sizes would wrap in 32 bits.
        {scan_request(0, 0xFFFFFFF9, 0, ""), jtag_commands::scan_data_missing_text},
        {scan_request(0, 0xFFFFFFFF, 0xFFFFFFFF, "00"), jtag_commands::scan_data_missing_text},
        {scan_request(0, 8, 0xFFFFFFF9, "00"), jtag_commands::scan_data_missing_text},
        {bytes(11, 0), "Not enough parameter data"},
    };
    for (const auto& r : rows) {
        fixture t;
        expect_error(t.h.reply_to(make_frame(header(16), r.payload)), 16, 2, 3, r.text);
        EXPECT_TRUE(t.target->calls.empty()) << r.text;
    }
}

TEST(JtagCommandsTest, ScanRefusesACaptureLongerThanTheReplyCapacity) {
    fixture t;
    const command_function* handler = t.table.find(16);
    ASSERT_NE(handler, nullptr);
    for (const std::uint32_t dr_bits : {16u, 24u}) {
        bytes buffer(64, 0xEE);
        reply_buffer reply(buffer.data(), 19);
        reply.set_length(16);
        const bytes request = make_frame(header(16), scan_request(0, 8, dr_bits, "01020304"));
        const command_view command(request.data(), request.size());
        if (dr_bits == 16) {
            (*handler)(*t.h.probe, target_id(), command, reply, 3);
            EXPECT_EQ(reply.length(), 19u);
        } else {
            try {
                (*handler)(*t.h.probe, target_id(), command, reply, 3);
                ADD_FAILURE() << "a 4-byte capture fitted in 3 bytes";
            } catch (const exceptions::base_exception& e) {
                EXPECT_EQ(e.category(), 2);
                EXPECT_EQ(e.code(), 3);
                EXPECT_EQ(std::string(e.what()), jtag_commands::scan_reply_too_long_text);
            }
        }
        EXPECT_EQ(buffer[19], 0xEE);
    }
    EXPECT_EQ(t.target->names(), std::vector<std::string>{"jtag_scan"});
}

// The session's own target handler, with no SoC discovered or loaded yet.
TEST(JtagCommandsTest, ReadingTheTableBeforeAnyIsKnownGetsTheTargetsRefusal) {
    fixture t;
    t.h.probe = std::make_unique<probe_target_handler>(*t.h.settings, t.h.jtag, make_session_target,
                                                       probe_locations::defaults());
    expect_error(t.h.reply_to(make_frame(header(4), {})), 4, 2, 9,
                 "Cannot read target data in uncommited mode, please autodetect() first.");
}

} // namespace
