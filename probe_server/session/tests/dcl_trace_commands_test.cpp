#include "probe_server/session/dcl_trace_commands.h"

#include "probe_server/session/tests/support/command_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// Request and reply frames written as hex were built with Python's struct module: header
// ">HH4sHHHH" (length, id, tag 11223344, flags 0, soc 1, core 2, thread word 0x0583: thread 3,
// sub-thread 5), then the payload fields; replies ">HH4s8s" then their fields.

namespace {

using command_test::bytes;
using command_test::bytes_text;
using command_test::error_of;
using command_test::from_hex;

constexpr target_id header_target = command_test::sub_thread_5;

// A target whose trace operations fill in what they report.
class trace_target : public recording_target {
public:
    void poll_trace(const target_id& id, trace_poll_result& result) override {
        recording_target::poll_trace(id, result);
        result.trace_status = 5;
        result.data_count = 0x0102030405060708;
    }
    void imtr_count(const target_id& id, std::uint64_t imtr_num,
                    imtr_count_result& result) override {
        recording_target::imtr_count(id, imtr_num, result);
        result.imtr_rec = 0x1122334455667788;
        result.offset = 0x99;
    }
};

class dcl_trace_commands_test : public ::testing::Test,
                                protected command_test::family_fixture<recording_target> {
protected:
    dcl_trace_commands_test() : family_fixture(add_dcl_trace_commands) {}

    bytes run(const std::string& hex) { return h.stale_reply_to(from_hex(hex)); }
};

TEST_F(dcl_trace_commands_test, setup_command_list_hands_exactly_count_words_to_the_target) {
    h.target->result = 0x77; // the new list id
    const bytes reply = run("0028003f1122334400000001000205830001000200000003a1a2a3a4b1b2b3b4c1c2c3"
                            "c4deadbeef");
    EXPECT_EQ(reply, from_hex("0018003f1122334400000000000000000001000200000077"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    const target_call& call = h.target->calls[0];
    EXPECT_EQ(call.name, "dcl_setup_command_list");
    EXPECT_EQ(call.id, header_target);
    EXPECT_EQ(call.values, (std::vector<std::uint64_t>{0x00010002}));
    // The count word, then the 12 bytes of the three words; the trailing word stays out.
    EXPECT_EQ(call.data, from_hex("00000003a1a2a3a4b1b2b3b4c1c2c3c4"));
}

TEST_F(dcl_trace_commands_test, setup_command_list_with_no_words_is_passed_on) {
    h.target->result = 0x77;
    EXPECT_EQ(run("0018003f1122334400000001000205830000000500000000"),
              from_hex("0018003f1122334400000000000000000000000500000077"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    EXPECT_EQ(h.target->calls[0].data, from_hex("00000000"));
}

TEST_F(dcl_trace_commands_test, setup_command_list_running_past_the_payload_is_refused) {
    for (const char* hex :
         {// count 4, three words
          "0024003f1122334400000001000205830001000200000004000000010000000200000003",
          // count 0xffffffff
          "0024003f11223344000000010002058300010002ffffffff000000010000000200000003"}) {
        const bytes reply = run(hex);
        EXPECT_EQ(error_of(reply), "2/3 Not enough parameter data") << hex;
        EXPECT_EQ(bytes(reply.begin() + 2, reply.begin() + 8), from_hex("003f11223344"));
    }
    EXPECT_TRUE(h.target->calls.empty());
}

TEST_F(dcl_trace_commands_test, run_now_is_not_supported) {
    EXPECT_EQ(error_of(run("001c0040112233440000000100020583000000010000000200000003")),
              "2/9 command not supported");
    EXPECT_EQ(error_of(run("001b00401122334400000001000205830000000100000002000000")),
              "2/3 Not enough parameter data");
    EXPECT_TRUE(h.target->calls.empty());
}

struct dcl_case {
    const char* request;
    const char* name;
    std::vector<std::uint64_t> values;
    const char* reply;
};

class dcl_command_table_test : public dcl_trace_commands_test,
                               public ::testing::WithParamInterface<dcl_case> {};

TEST_P(dcl_command_table_test, passes_the_fields_and_replies_with_the_version) {
    const dcl_case& c = GetParam();
    h.target->result = 0x77; // the new event id of dcl_setup_timed_event
    EXPECT_EQ(run(c.request), from_hex(c.reply));
    ASSERT_EQ(h.target->calls.size(), 1u);
    EXPECT_EQ(h.target->calls[0].name, c.name);
    EXPECT_EQ(h.target->calls[0].id, header_target);
    EXPECT_EQ(h.target->calls[0].values, c.values);
}

INSTANTIATE_TEST_SUITE_P(
    commands, dcl_command_table_test,
    ::testing::Values(dcl_case{"001800411122334400000001000205830000010200000033",
                               "dcl_remove_command_list",
                               {0x102, 0x33},
                               "0014004111223344000000000000000000000102"},
                      dcl_case{"001c0042112233440000000100020583000001020000003300000044",
                               "dcl_attach_command_list",
                               {0x102, 0x33, 0x44},
                               "0014004211223344000000000000000000000102"},
                      dcl_case{"001c0043112233440000000100020583000001020000003500000046",
                               "dcl_detach_command_list",
                               {0x102, 0x35, 0x46},
                               "0014004311223344000000000000000000000102"},
                      dcl_case{"001c004411223344000000010002058300000102000000fa00000009",
                               "dcl_setup_timed_event",
                               {0x102, 250, 9},
                               "001800441122334400000000000000000000010200000077"},
                      dcl_case{"001800451122334400000001000205830000010200000055",
                               "dcl_remove_event",
                               {0x102, 0x55},
                               "0014004511223344000000000000000000000102"},
                      dcl_case{"0014004611223344000000010002058300000102",
                               "dcl_flush_all",
                               {0x102},
                               "0014004611223344000000000000000000000102"}));

TEST_F(dcl_trace_commands_test, short_payloads_are_refused_before_the_target) {
    // Each command one byte short of its shortest payload.
    for (const char* hex : {"0017003f11223344000000010002058301020304050607",
                            "0017004111223344000000010002058301020304050607",
                            "001b00421122334400000001000205830102030405060708090a0b",
                            "001b00431122334400000001000205830102030405060708090a0b",
                            "001b00441122334400000001000205830102030405060708090a0b",
                            "0017004511223344000000010002058301020304050607",
                            "00130046112233440000000100020583010203",
                            "002700501122334400000001000205830102030405060708090a0b0c0d0e0f1011"
                            "121314151617"}) {
        const bytes frame = from_hex(hex);
        // The length word says what was sent.
        ASSERT_EQ((frame[0] << 8 | frame[1]), static_cast<int>(frame.size())) << hex;
        EXPECT_EQ(error_of(h.reply_to(frame)), "2/3 Not enough parameter data") << hex;
    }
    EXPECT_TRUE(h.target->calls.empty());
}

TEST_F(dcl_trace_commands_test, configure_trace_passes_the_fields_and_reports_port_5511) {
    h.target->result = 0x40; // the record size
    const bytes reply = run("003b005011223344000000010002058300000001000000020001000000000007000000"
                            "123456789a74726163652f72756e312e726177006a756e6b");
    EXPECT_EQ(reply, from_hex("001800501122334400000000000000000000004000001587"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    const target_call& call = h.target->calls[0];
    EXPECT_EQ(call.name, "configure_trace");
    EXPECT_EQ(call.id, header_target);
    EXPECT_EQ(call.values, (std::vector<std::uint64_t>{1, 2, 0x10000, 7, 0x123456789A}));
    EXPECT_EQ(bytes_text(call.data), "trace/run1.raw");
}

TEST_F(dcl_trace_commands_test, configure_trace_file_name_runs_to_the_payload_end) {
    run("002b0050112233440000000100020583000000010000000200000003000000040000000000000005616263");
    run("00280050112233440000000100020583000000010000000200000003000000040000000000000005");
    ASSERT_EQ(h.target->calls.size(), 2u);
    EXPECT_EQ(bytes_text(h.target->calls[0].data), "abc");
    EXPECT_EQ(bytes_text(h.target->calls[1].data), "");
}

TEST_F(dcl_trace_commands_test, poll_trace_reports_what_the_target_fills_in_and_zero_otherwise) {
    EXPECT_EQ(run("00100051112233440000000100020583"),
              from_hex("001c0051112233440000000000000000000000000000000000000000"));
    h.use(std::make_shared<trace_target>());
    EXPECT_EQ(run("00100051112233440000000100020583"),
              from_hex("001c0051112233440000000000000000000000050102030405060708"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    EXPECT_EQ(h.target->calls[0].id, header_target);
}

TEST_F(dcl_trace_commands_test, trace_count_reports_all_ones_for_what_the_target_leaves_alone) {
    EXPECT_EQ(run("001800521122334400000001000205838000000000000001"),
              from_hex("001c0052112233440000000000000000ffffffffffffffffffffffff"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    EXPECT_EQ(h.target->calls[0].values, (std::vector<std::uint64_t>{0x8000000000000001}));
    h.use(std::make_shared<trace_target>());
    EXPECT_EQ(run("001800521122334400000001000205838000000000000001"),
              from_hex("001c0052112233440000000000000000112233445566778800000099"));
}

TEST_F(dcl_trace_commands_test, commands_before_any_core_is_known_get_the_targets_refusal) {
    // The session's own target handler, with no SoC discovered or loaded yet.
    h.probe = std::make_unique<probe_target_handler>(*h.settings, h.jtag, make_session_target,
                                                     probe_locations::defaults());
    for (const char* hex :
         {"0028003f1122334400000001000205830001000200000003a1a2a3a4b1b2b3b4c1c2"
          "c3c4deadbeef",
          "0014004611223344000000010002058300000102", "00100051112233440000000100020583"}) {
        EXPECT_EQ(error_of(run(hex)), "2/9 Command not allowed yet") << hex;
    }
}

} // namespace
