// The setting and configuration commands through the dispatcher, over a recording target, with
// the expected replies laid out by Python's struct module.

#include "probe_server/session/setting_commands.h"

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
using command_test::make_frame;
using command_test::python_bytes;
using command_test::text_bytes;

// A recording target that also answers with chosen values and keeps what the handlers hand in.
class setting_target : public recording_target {
public:
    std::string setting_list;
    std::uint32_t soc_words[2] = {0, 0};
    std::uint32_t soc_words_in[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    core_config_record core_config;
    core_config_record core_config_in;

    std::string read_setting_list(bool include_values) override {
        recording_target::read_setting_list(include_values);
        return setting_list;
    }
    void read_soc_config(const target_id& id, std::uint32_t (&words)[2]) override {
        recording_target::read_soc_config(id, words);
        soc_words_in[0] = words[0];
        soc_words_in[1] = words[1];
        words[0] = soc_words[0];
        words[1] = soc_words[1];
    }
    void read_core_config(const target_id& id, core_config_record& record) override {
        recording_target::read_core_config(id, record);
        core_config_in = record;
        record = core_config;
    }
};

// The family's commands alone, over a setting_target.
struct fixture : command_test::family_fixture<setting_target> {
    fixture() : family_fixture(add_setting_commands) {}
};

// SoC 1, core 2, thread 3 with the second thread index -2.
frame_fields header(std::uint16_t id) {
    return command_test::addressed(id, command_test::sub_thread_minus_2_word);
}

void expect_selector(const target_id& id) {
    EXPECT_EQ(id.soc, 1u);
    EXPECT_EQ(id.core, 2u);
    EXPECT_EQ(id.thread, 3u);
    EXPECT_EQ(id.sub_thread, -2);
}

TEST(SettingCommandsTest, SettingListReadsValuesOnlyWhenAskedWithAWholeFlag) {
    struct row {
        bytes payload;
        bool include_values;
    };
    const std::vector<row> rows = {
        {{}, false},
        {{0, 0, 0, 1}, true},
        {{1, 0, 0, 0}, true},
        {{0, 0, 0, 0}, false},
        // A flag the host did not send whole counts as none.
        {{1, 1, 1}, false},
        {{0, 0, 0, 1, 9, 9}, true},
    };
    for (const auto& r : rows) {
        fixture t;
        t.target->setting_list = "jtag_clock=30000000\nlog_level=3";
        const bytes reply = t.h.reply_to(make_frame(header(8), r.payload));
        EXPECT_EQ(reply, python_bytes("struct.pack('>HHI8x',16+len(a[1]),8,0x11223344)+"
                                      "a[1].encode()",
                                      {t.target->setting_list}));
        ASSERT_EQ(t.target->names(), std::vector<std::string>{"read_setting_list"});
        EXPECT_EQ(t.target->calls[0].values, std::vector<std::uint64_t>{r.include_values});
    }
}

TEST(SettingCommandsTest, SettingListIsCutToTheReplyCapacity) {
    fixture t;
    t.target->setting_list = "first=1\nsecond=2";
    const command_function* handler = t.table.find(8);
    ASSERT_NE(handler, nullptr);
    bytes buffer(64, 0xEE);
    reply_buffer reply(buffer.data(), 26);
    reply.set_length(16);
    const bytes request = make_frame(header(8), {});
    (*handler)(*t.h.probe, target_id(), command_view(request.data(), request.size()), reply, 10);
    EXPECT_EQ(reply.length(), 26u);
    EXPECT_EQ(std::string(buffer.begin() + 16, buffer.begin() + 26), "first=1\nse");
    EXPECT_EQ(buffer[26], 0xEE);
}

TEST(SettingCommandsTest, ReadSettingLooksTheNameUpInLowerCaseUpToItsNul) {
    struct row {
        std::string payload;
        std::string name;
    };
    const std::vector<row> rows = {
        {std::string("JTAG_Clock\0junk", 15), "jtag_clock"},
        {"Log_Level", "log_level"},
        {std::string("\0Hidden", 7), ""},
        {"", ""},
    };
    for (const auto& r : rows) {
        fixture t;
        t.target->result = 0x12345678;
        const bytes reply = t.h.reply_to(make_frame(header(9), text_bytes(r.payload)));
        EXPECT_EQ(reply, python_bytes("struct.pack('>HHI8xIII',32,9,0x11223344,4,4,0)+"
                                      "struct.pack('<I',0x12345678)"));
        ASSERT_EQ(t.target->names(), std::vector<std::string>{"read_setting"});
        const target_call& call = t.target->calls[0];
        expect_selector(call.id);
        EXPECT_EQ(call.values, std::vector<std::uint64_t>{0}) << "scope";
        EXPECT_EQ(std::string(call.data.begin(), call.data.end()), r.name);
    }
}

// A write_setting payload: type, size and scope big-endian, then the given bytes.
bytes setting_record(std::uint32_t type, std::uint32_t size, std::uint32_t scope,
                     const std::string& rest) {
    bytes payload;
    command_test::put_be(payload, type, 4);
    command_test::put_be(payload, size, 4);
    command_test::put_be(payload, scope, 4);
    payload.insert(payload.end(), rest.begin(), rest.end());
    return payload;
}

TEST(SettingCommandsTest, WriteSettingPassesScopeNameAndLittleEndianValue) {
    struct row {
        std::uint32_t scope;
        std::string rest;
        std::string name;
    };
    const std::vector<row> rows = {
        {2, std::string("\x78\x56\x34\x12JTAG_Clock\0xy", 17), "jtag_clock"},
        {0, std::string("\x78\x56\x34\x12", 4), ""},
        // A name without its NUL runs to the end of the payload and no further.
        {1, std::string("\x78\x56\x34\x12MiXeD", 9), "mixed"},
    };
    for (const auto& r : rows) {
        fixture t;
        const bytes reply =
            t.h.reply_to(make_frame(header(10), setting_record(4, 4, r.scope, r.rest)));
        EXPECT_EQ(reply, python_bytes("struct.pack('>HHI8x',16,10,0x11223344)"));
        ASSERT_EQ(t.target->names(), std::vector<std::string>{"write_setting"});
        const target_call& call = t.target->calls[0];
        expect_selector(call.id);
        EXPECT_EQ(call.values, (std::vector<std::uint64_t>{r.scope, 0x12345678}));
        EXPECT_EQ(std::string(call.data.begin(), call.data.end()), r.name);
    }
}

TEST(SettingCommandsTest, WriteSettingRefusesWhatItCannotStore) {
    const std::string value_and_name("\x01\x00\x00\x00name", 8);
    struct row {
        bytes payload;
        std::string text;
    };
    const std::vector<row> rows = {
        // The record's shape is checked before the scope.
        {setting_record(4, 8, 3, value_and_name), setting_commands::unsupported_record_text},
        {setting_record(5, 4, 0, value_and_name), setting_commands::unsupported_record_text},
        {setting_record(4, 4, 3, value_and_name), setting_commands::invalid_scope_text},
        {setting_record(4, 4, 0xFFFFFFFF, value_and_name), setting_commands::invalid_scope_text},
        // The header fields came but the value did not.
        {setting_record(4, 4, 0, ""), "Not enough parameter data"},
        {setting_record(4, 4, 0, "\x01\x02\x03"), "Not enough parameter data"},
        {bytes(11, 0), "Not enough parameter data"},
    };
    for (const auto& r : rows) {
        fixture t;
        expect_error(t.h.reply_to(make_frame(header(10), r.payload)), 10, 2, 3, r.text);
        EXPECT_TRUE(t.target->calls.empty()) << r.text;
    }
}

TEST(SettingCommandsTest, WriteSettingListIsNotAvailable) {
    fixture t;
    expect_error(t.h.reply_to(make_frame(header(11), bytes(40, 1))), 11, 2, 9,
                 "write_setting_list has not yet been implemented.");
    EXPECT_TRUE(t.target->calls.empty());
}

TEST(SettingCommandsTest, ModeAndSystemConfigComeBackBigEndian) {
    fixture t;
    t.target->result = 2;
    EXPECT_EQ(t.h.reply_to(make_frame(header(12), {})),
              python_bytes("struct.pack('>HHI8xI',20,12,0x11223344,2)"));
    t.target->result = 0x01020304;
    EXPECT_EQ(t.h.reply_to(make_frame(header(48), {})),
              python_bytes("struct.pack('>HHI8xI',20,48,0x11223344,0x01020304)"));
    EXPECT_EQ(t.target->names(), (std::vector<std::string>{"get_mode", "read_system_config"}));
}

TEST(SettingCommandsTest, EnableCoreTakesAnyNonZeroWord) {
    struct row {
        bytes payload;
        bool enable;
    };
    const std::vector<row> rows = {{{0, 0, 0, 0}, false},
                                   {{0, 0, 0, 1}, true},
                                   {{0, 1, 0, 0}, true},
                                   {{0, 0, 0, 0, 7}, false}};
    for (const auto& r : rows) {
        fixture t;
        EXPECT_EQ(t.h.reply_to(make_frame(header(13), r.payload)),
                  python_bytes("struct.pack('>HHI8x',16,13,0x11223344)"));
        ASSERT_EQ(t.target->names(), std::vector<std::string>{"enable_core"});
        expect_selector(t.target->calls[0].id);
        EXPECT_EQ(t.target->calls[0].values, std::vector<std::uint64_t>{r.enable});
    }
    fixture t;
    expect_error(t.h.reply_to(make_frame(header(13), {0, 0, 1})), 13, 2, 3,
                 "Not enough parameter data");
    EXPECT_TRUE(t.target->calls.empty());
}

TEST(SettingCommandsTest, SocConfigStartsFromZeroAndReturnsBothWords) {
    fixture t;
    t.target->soc_words[0] = 0x0A0B0C0D;
    t.target->soc_words[1] = 7;
    EXPECT_EQ(t.h.reply_to(make_frame(header(49), {})),
              python_bytes("struct.pack('>HHI8xII',24,49,0x11223344,0x0A0B0C0D,7)"));
    EXPECT_EQ(t.target->soc_words_in[0], 0u);
    EXPECT_EQ(t.target->soc_words_in[1], 0u);
    ASSERT_EQ(t.target->names(), std::vector<std::string>{"read_soc_config"});
    expect_selector(t.target->calls[0].id);
}

core_config_record config_of(std::uint32_t command, std::uint32_t memory, std::uint32_t registers,
                             std::uint32_t variable, std::uint32_t channel, std::uint32_t target,
                             std::uint8_t unused) {
    core_config_record r;
    r.command = command;
    r.memory_data = memory;
    r.register_data = registers;
    r.variable_params = variable;
    r.channel_data = channel;
    r.target = target;
    r.unused_bits = unused;
    return r;
}

TEST(SettingCommandsTest, CoreConfigIsPackedIntoTheEndianByte) {
    struct row {
        core_config_record record;
        int endian;
    };
    const std::vector<row> rows = {
        {config_of(1, 1, 1, 1, 1, 1, 0), 0x00},
        // The probe's own byte orders: commands big-endian, all data little-endian.
        {config_of(1, 0, 0, 0, 0, 0, 0), 0x5E},
        {config_of(0, 1, 1, 1, 1, 1, 0), 0x01},
        {config_of(1, 1, 1, 1, 1, 2, 0), 0x40},
        {config_of(1, 1, 1, 1, 7, 1, 0), 0x10},
        {config_of(1, 1, 1, 1, 1, 1, 0xFF), 0xA0},
        {config_of(0, 0, 0, 0, 0, 0, 0x20), 0x7F},
    };
    for (const auto& r : rows) {
        fixture t;
        t.target->core_config = r.record;
        EXPECT_EQ(t.h.reply_to(make_frame(header(50), {})),
                  python_bytes("struct.pack('>HHI8x16xB12x',45,50,0x11223344,int(a[1]))",
                               {std::to_string(r.endian)}));
        // The target starts from a record with every kind big-endian.
        const core_config_record& in = t.target->core_config_in;
        EXPECT_EQ(in.command, 1u);
        EXPECT_EQ(in.memory_data, 1u);
        EXPECT_EQ(in.register_data, 1u);
        EXPECT_EQ(in.variable_params, 1u);
        EXPECT_EQ(in.channel_data, 1u);
        EXPECT_EQ(in.target, 1u);
        EXPECT_EQ(in.unused_bits, 0u);
        ASSERT_EQ(t.target->names(), std::vector<std::string>{"read_core_config"});
        expect_selector(t.target->calls[0].id);
    }
}

TEST(SettingCommandsTest, EveryEndianByteSurvivesUnpackingAndPacking) {
    for (int byte = 0; byte < 256; ++byte) {
        const core_config_record r =
            setting_commands::unpack_core_config(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(setting_commands::pack_core_config(r), byte);
        EXPECT_EQ(r.command, (byte & 0x01) ? 0u : 1u);
        EXPECT_EQ(r.target, (byte & 0x40) ? 0u : 1u);
        EXPECT_EQ(r.unused_bits, byte & 0xA0);
    }
}

// The session's own target handler, with no SoC discovered or loaded yet.
TEST(SettingCommandsTest, CoreCommandsBeforeAnyCoreIsKnownGetTheTargetsRefusal) {
    fixture t;
    t.h.probe = std::make_unique<probe_target_handler>(*t.h.settings, t.h.jtag, make_session_target,
                                                       probe_locations::defaults());
    for (const std::uint16_t id : {13, 49, 50}) {
        expect_error(t.h.reply_to(make_frame(header(id), bytes(4, 1))), id, 2, 9,
                     "Command not allowed yet");
    }
    // The mode and the SoC count are known from the start: uncommitted, none.
    EXPECT_EQ(t.h.reply_to(make_frame(header(12), {})),
              python_bytes("struct.pack('>HHI8xI',20,12,0x11223344,0)"));
    EXPECT_EQ(t.h.reply_to(make_frame(header(48), {})),
              python_bytes("struct.pack('>HHI8xI',20,48,0x11223344,0)"));
}

} // namespace
