#include "probe_server/session/flash_commands.h"

#include "foundation/tests/support/scratch_directory.h"
#include "probe_server/session/tests/support/command_harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

// Request and reply frames written as hex were built with Python's struct module: header
// ">HH4sHHHH" (length, id, tag 11223344, flags 0, soc 1, core 2, thread word 0x0583: thread 3,
// sub-thread 5), then the payload fields; names are NUL-padded to 64 bytes with bytes.ljust.

namespace {

using command_test::bytes;
using command_test::bytes_text;
using command_test::error_of;
using command_test::from_hex;

constexpr target_id header_target = command_test::sub_thread_5;

// name "N" * 64, address 0x1122334455667788, size 0x1000, settings "a\0b\0".
const char* const configure_request =
    "006400601122334400000001000205834e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e"
    "4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e4e"
    "1122334455667788000000000000100061006200";
const char* const configure_exact_request =
    "00600060112233440000000100020583666c61736830006761726261676500000000000000000000"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
    // name "flash0\0garbage", address 1, size 2, nothing after.
    "00000000000000010000000000000002";
const char* const configure_short_request =
    "005f0060112233440000000100020583666c61736830000000000000000000000000000000000000"
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
    // The same one byte short.
    "000000000000000100000000000000";
const char* const settings_request =
    "0050006211223344000000010002058364657631007a7a0000000000000000000000000000000000"
    // name "dev1\0zz".
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000";
const char* const settings_short_request =
    "004f0062112233440000000100020583646576310000000000000000000000000000000000000000"
    // 63 bytes of name.
    "000000000000000000000000000000000000000000000000000000000000000000000000000000";
const char* const remove_request =
    "00500063112233440000000100020583646576320000000000000000000000000000000000000000"
    // name "dev2".
    "00000000000000000000000000000000000000000000000000000000000000000000000000000000";
const char* const remove_short_request =
    "004f0063112233440000000100020583646576320000000000000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000000000000";

class flash_commands_test : public ::testing::Test,
                            protected command_test::family_fixture<recording_target> {
protected:
    flash_commands_test() {
        firmware_upgrade_places places;
        places.qb34_parent = scratch.path() + "qb34";
        places.other_parent = scratch.path() + "other";
        places.search_path = scratch.path() + "bin"; // no maintenance programs at all
        upgrade.set_places(places);
        ::mkdir(places.other_parent.c_str(), 0700);
        add_flash_commands(table, upgrade);
    }

    bytes run(const std::string& hex) { return h.stale_reply_to(from_hex(hex)); }

    test_support::scratch_directory scratch;
    firmware_upgrade upgrade;
};

TEST_F(flash_commands_test, device_configure_takes_a_full_name_and_every_settings_byte) {
    EXPECT_EQ(run(configure_request), from_hex("00100060112233440000000000000000"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    const target_call& call = h.target->calls[0];
    EXPECT_EQ(call.name, "flash_device_configure");
    EXPECT_EQ(call.id, header_target);
    EXPECT_EQ(call.values, (std::vector<std::uint64_t>{0x1122334455667788, 0x1000}));
    // The name, then the settings.
    EXPECT_EQ(bytes_text(call.data), std::string(64, 'N') + std::string("a\0b\0", 4));
}

TEST_F(flash_commands_test, device_configure_with_exactly_80_bytes_has_empty_settings) {
    EXPECT_EQ(run(configure_exact_request), from_hex("00100060112233440000000000000000"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    EXPECT_EQ(bytes_text(h.target->calls[0].data), "flash0");
    EXPECT_EQ(h.target->calls[0].values, (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(flash_commands_test, short_payloads_are_refused_before_the_target) {
    for (const char* hex :
         {configure_short_request, settings_short_request, remove_short_request,
          // flash_device_command, 19 bytes
          "0023006411223344000000010002058300000003800000000000100000000000000200",
          // reserved_60, 15 bytes
          "001f003c11223344000000010002058300000001aaaabbbbccccdddd000000",
          // reserved_61, 3 bytes
          "0013003d112233440000000100020583000007",
          // flash_start, 3 bytes
          "00130039112233440000000100020583000005"}) {
        EXPECT_EQ(error_of(run(hex)), "2/3 Not enough parameter data") << hex;
    }
    EXPECT_TRUE(h.target->calls.empty());
    EXPECT_FALSE(upgrade.image_open());
}

TEST_F(flash_commands_test, device_list_replies_with_the_entries_the_target_wrote) {
    h.target->result = 2;
    const bytes reply = run("00100061112233440000000100020583");
    bytes expected = from_hex("00b00061112233440000000000000000");
    expected.insert(expected.end(), 160, 0xA5);
    EXPECT_EQ(reply, expected);
    ASSERT_EQ(h.target->calls.size(), 1u);
    EXPECT_EQ(h.target->calls[0].id, header_target);
    // Room up to the reply's limit: 65535 - 16.
    EXPECT_EQ(h.target->calls[0].areas, (std::vector<std::size_t>{65519}));
}

TEST_F(flash_commands_test, device_list_count_beyond_the_reply_is_refused) {
    struct row {
        std::uint64_t entries;
        std::string expected;
    };
    // 818 entries take 65440 bytes, 819 take 65520 of the 65519 there are.
    for (const row& r : {row{818, "ok"}, row{819, "2/3 Reply data does not fit in the reply"},
                         row{0xFFFFFFFF, "2/3 Reply data does not fit in the reply"}}) {
        h.target->result = r.entries;
        const bytes reply = run("00100061112233440000000100020583");
        if (r.expected == "ok") {
            EXPECT_EQ(reply.size(), 16u + 818 * 80);
            EXPECT_EQ(reply[0] << 8 | reply[1], static_cast<int>(16 + 818 * 80));
        } else {
            EXPECT_EQ(error_of(reply), r.expected) << r.entries;
        }
    }
}

TEST_F(flash_commands_test, device_settings_replies_with_the_bytes_the_target_wrote) {
    h.target->result = 5;
    EXPECT_EQ(run(settings_request), from_hex("00150062112233440000000000000000a5a5a5a5a5"));
    ASSERT_EQ(h.target->calls.size(), 1u);
    EXPECT_EQ(h.target->calls[0].name, "flash_device_settings");
    EXPECT_EQ(bytes_text(h.target->calls[0].data), "dev1");
    EXPECT_EQ(h.target->calls[0].areas, (std::vector<std::size_t>{65519}));

    h.target->result = 65519;
    EXPECT_EQ(run(settings_request).size(), 65535u);
    h.target->result = 65520;
    EXPECT_EQ(error_of(run(settings_request)), "2/3 Reply data does not fit in the reply");
}

TEST_F(flash_commands_test, device_remove_and_command_pass_their_fields) {
    EXPECT_EQ(run(remove_request), from_hex("00100063112233440000000000000000"));
    EXPECT_EQ(run("002400641122334400000001000205830000000380000000000010000000000000020000"),
              from_hex("00100064112233440000000000000000"));
    ASSERT_EQ(h.target->calls.size(), 2u);
    EXPECT_EQ(h.target->calls[0].name, "flash_device_remove");
    EXPECT_EQ(bytes_text(h.target->calls[0].data), "dev2");
    EXPECT_EQ(h.target->calls[1].name, "flash_device_command");
    EXPECT_EQ(h.target->calls[1].id, header_target);
    EXPECT_EQ(h.target->calls[1].values,
              (std::vector<std::uint64_t>{3, 0x8000000000001000, 0x20000}));
}

TEST_F(flash_commands_test, reserved_commands_reply_with_a_bare_header) {
    EXPECT_EQ(run("0020003c11223344000000010002058300000001aaaabbbbccccdddd00000003"),
              from_hex("0010003c112233440000000000000000"));
    EXPECT_EQ(run("0017003d1122334400000001000205830000000778797a"),
              from_hex("0010003d112233440000000000000000"));
    ASSERT_EQ(h.target->calls.size(), 2u);
    // The low half of the 64-bit field.
    EXPECT_EQ(h.target->calls[0].values, (std::vector<std::uint64_t>{1, 0xCCCCDDDD, 3}));
    EXPECT_EQ(h.target->calls[1].values, (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(bytes_text(h.target->calls[1].data), "xyz");
}

TEST_F(flash_commands_test, device_commands_before_any_core_is_known_get_the_targets_refusal) {
    h.probe = std::make_unique<probe_target_handler>(*h.settings, h.jtag, make_session_target,
                                                     probe_locations::defaults());
    for (const char* hex :
         {configure_request, remove_request, "00100061112233440000000100020583",
          "002400641122334400000001000205830000000380000000000010000000000000020000"}) {
        EXPECT_EQ(error_of(run(hex)), "2/9 Command not allowed yet") << hex;
    }
}

TEST_F(flash_commands_test, firmware_commands_write_the_image_and_report_its_checks) {
    // flash_data before flash_start.
    EXPECT_EQ(error_of(run("0019003a1122334400000001000205830000ffff0102030405")),
              std::string("2/1 ") + firmware_upgrade::not_open_text);

    EXPECT_EQ(run("0014003911223344000000010002058300000005"),
              from_hex("00100039112233440000000000000000"));
    ASSERT_TRUE(upgrade.image_open());
    // The chunk size word is not looked at; the image bytes run to the payload's end.
    EXPECT_EQ(run("0019003a1122334400000001000205830000ffff0102030405"),
              from_hex("0010003a112233440000000000000000"));
    EXPECT_EQ(run("0014003a11223344000000010002058300000063"),
              from_hex("0010003a112233440000000000000000"));
    EXPECT_EQ(upgrade.remainder(), 0);
    EXPECT_EQ(test_support::file_contents(upgrade.working_directory() + "/image.fsh"),
              std::string("\1\2\3\4\5"));

    // Five bytes are no image; the failure is the command's reply.
    EXPECT_EQ(error_of(run("0010003b112233440000000100020583")),
              "2/1 Failed to read the header from image.fsh");
    EXPECT_FALSE(upgrade.image_open());
    EXPECT_TRUE(h.target->calls.empty());
}

} // namespace
