#include "protocol/messages/tsl_flash_trace_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/messages/tests/support/command_checks.h"
#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"
#include "protocol/messages/tests/support/python_layouts.h"
#include "protocol/messages/tests/support/random_fields.h"

namespace {

using namespace messages_test;

// struct's "64s" zero-pads and cuts to 64 bytes on its own.
std::string name_expr(const std::string& name) {
    return "struct.pack('64s',bytes.fromhex('" + hex_of(text_bytes(name)) + "'))";
}

TEST(TslFlashTraceCommands, RequestsMatchTheWireLayouts) {
    Random r(977);
    const TargetSelector none;
    std::vector<std::string> built;
    std::vector<std::string> expressions;
    for (int round = 0; round < 3; ++round) {
        {
            const uint32_t size = r.u32();
            Command<tsl::flash_start> start;
            start.SetImageSize(size);
            built.push_back(hex_of(start.RequestBuffer()));
            expressions.push_back(tsl_header_expr(20, 57, none) + "+struct.pack('>I'," + num(size) +
                                  ")");
            const TargetSelector t = r.target();
            const std::vector<uint8_t> data = r.bytes(40);
            Command<tsl::flash_data> chunk(t, data);
            built.push_back(hex_of(chunk.RequestBuffer()));
            expressions.push_back(tsl_header_expr(20 + data.size(), 58, t) + "+struct.pack('>I'," +
                                  num(data.size()) + ")+" + data_expr(data));
            Command<tsl::flash_end> end;
            built.push_back(hex_of(end.RequestBuffer()));
            expressions.push_back(tsl_header_expr(16, 59, none));
        }
        {
            const TargetSelector t = r.target();
            const std::vector<uint8_t> file = text_bytes(r.name() + std::string(1, '\0'));
            const uint32_t cmd = r.u32() % 8, type = r.u32() % 4, a = r.u32(), b = r.u32();
            const uint64_t offset = r.u64();
            Command<tsl::configure_trace> configure(t, file);
            configure.SetTraceCmd(cmd);
            configure.SetTraceType(type);
            configure.SetConnectionOrSize(a);
            configure.SetChannelOrPort(b);
            configure.SetOffset(offset);
            built.push_back(hex_of(configure.RequestBuffer()));
            expressions.push_back(tsl_header_expr(40 + file.size(), 80, t) +
                                  "+struct.pack('>IIIIQ'," + num(cmd) + "," + num(type) + "," +
                                  num(a) + "," + num(b) + "," + num(offset) + ")+" +
                                  data_expr(file));
            Command<tsl::poll_trace> poll(t);
            built.push_back(hex_of(poll.RequestBuffer()));
            expressions.push_back(tsl_header_expr(16, 81, t));
            const uint64_t number = r.u64();
            Command<tsl::trace_count> count(t);
            count.SetImtrNum(number);
            built.push_back(hex_of(count.RequestBuffer()));
            expressions.push_back(tsl_header_expr(24, 82, t) + "+struct.pack('>Q'," + num(number) +
                                  ")");
        }
        {
            const TargetSelector t = r.target();
            std::vector<uint8_t> members(12 * (r.u32() % 4));
            for (uint8_t& b : members) {
                b = static_cast<uint8_t>(r.u32());
            }
            Command<tsl::create_team> create(t, members);
            built.push_back(hex_of(create.RequestBuffer()));
            expressions.push_back(tsl_header_expr(16 + members.size(), 90, t) + "+" +
                                  data_expr(members));
            const uint32_t team = r.u32();
            Command<tsl::delete_team> remove;
            remove.SetTeamId(team);
            built.push_back(hex_of(remove.RequestBuffer()));
            expressions.push_back(tsl_header_expr(20, 91, none) + "+struct.pack('>I'," + num(team) +
                                  ")");
            Command<tsl::list_teams> list;
            built.push_back(hex_of(list.RequestBuffer()));
            expressions.push_back(tsl_header_expr(16, 92, none));
        }
        {
            const TargetSelector t = r.target();
            const std::string name = r.name();
            const std::vector<uint8_t> settings = text_bytes(r.name() + std::string(1, '\0'));
            const uint64_t address = r.u64(), size = r.u64();
            Command<tsl::flash_device_configure> configure(t, settings);
            configure.SetName(name);
            configure.SetAddress(address);
            configure.SetSize(size);
            built.push_back(hex_of(configure.RequestBuffer()));
            expressions.push_back(tsl_header_expr(96 + settings.size(), 96, t) + "+" +
                                  name_expr(name) + "+struct.pack('>QQ'," + num(address) + "," +
                                  num(size) + ")+" + data_expr(settings));
            Command<tsl::flash_device_list> list(t);
            built.push_back(hex_of(list.RequestBuffer()));
            expressions.push_back(tsl_header_expr(16, 97, t));
            Command<tsl::flash_device_settings> read(t);
            read.SetName(name);
            built.push_back(hex_of(read.RequestBuffer()));
            expressions.push_back(tsl_header_expr(80, 98, t) + "+" + name_expr(name));
            Command<tsl::flash_device_remove> remove(t);
            remove.SetName(name);
            built.push_back(hex_of(remove.RequestBuffer()));
            expressions.push_back(tsl_header_expr(80, 99, t) + "+" + name_expr(name));
            const uint32_t cmd = r.u32() % 8;
            Command<tsl::flash_device_command> command(t);
            command.SetFlashCmd(cmd);
            command.SetAddress(address);
            command.SetSize(size);
            built.push_back(hex_of(command.RequestBuffer()));
            expressions.push_back(tsl_header_expr(36, 100, t) + "+struct.pack('>IQQ'," + num(cmd) +
                                  "," + num(address) + "," + num(size) + ")");
        }
    }
    EXPECT_EQ(built, python_hex(expressions));
}

TEST(TslFlashTraceCommands, LiteralRequests) {
    Command<tsl::flash_end> end;
    EXPECT_EQ(hex_of(end.RequestBuffer()), "0010003b000000000000000000000000");
    EXPECT_EQ(end.FormatRequest(32), "");
    Command<tsl::list_teams> teams;
    EXPECT_EQ(hex_of(teams.RequestBuffer()), "0010005c000000000000000000000000");

    const std::vector<uint8_t> image(1000, 0x5a);
    Command<tsl::flash_data> chunk(TargetSelector(), image);
    ASSERT_EQ(chunk.RequestBuffer().size(), 1020);
    EXPECT_EQ(Nail::GetU32(chunk.RequestBuffer().data() + 16), 1000u);
    const std::string text = chunk.FormatRequest(32);
    EXPECT_EQ(text.rfind("chunk_size=000003e8, data=[1000]\n", 0), 0u) << text;

    // A single-member team travels in the header alone.
    Command<tsl::create_team> single(TargetSelector(0, 1), ConstBuffer());
    EXPECT_EQ(single.RequestBuffer().size(), 16);
    EXPECT_EQ(single.FormatRequest(32), "");
    // Members after the first: (s0 c1 t0) and (s0 c2 t1 tc3).
    Command<tsl::create_team> pair(TargetSelector(0, 0), bytes_of("000000000000000100000000"
                                                                  "000000000000000200038001"));
    EXPECT_EQ(Nail::GetU16(pair.RequestBuffer().data()), 40);
    EXPECT_EQ(pair.FormatRequest(32), "s0c1t0,s0c2t1tc3");

    Command<tsl::flash_device_command> command((TargetSelector()));
    command.SetFlashCmd(6);
    EXPECT_EQ(command.FormatRequest(32),
              "flash_cmd=<unknown value for flash_cmd : 00000006>, address=0000000000000000, "
              "size=0000000000000000");
    command.SetFlashCmd(5);
    command.SetAddress(0x1fc00000);
    command.SetSize(0x400000);
    EXPECT_EQ(command.FormatRequest(32),
              "flash_cmd=bankswap, address=000000001fc00000, size=0000000000400000");

    Command<tsl::configure_trace> trace{TargetSelector(), ConstBuffer()};
    trace.SetTraceCmd(6);
    trace.SetTraceType(3);
    trace.SetOffset(0x8000000000000001ull);
    EXPECT_EQ(trace.FormatRequest(32), "trace_cmd=<unknown value for trace_cmd : 00000006>, "
                                       "trace_type=<unknown value for trace_type : 00000003>, "
                                       "connection_or_size=00000000, channel_or_port=00000000, "
                                       "offset=8000000000000001, filename=[0]\"\"");
    Command<tsl::configure_trace> named(TargetSelector(), text_bytes(std::string("t.bin\0", 6)));
    named.SetTraceCmd(1);
    named.SetTraceType(2);
    named.SetChannelOrPort(0x1f90);
    EXPECT_EQ(named.FormatRequest(32), "trace_cmd=start_one_shot, trace_type=imon_only, "
                                       "connection_or_size=00000000, channel_or_port=00001f90, "
                                       "offset=0000000000000000, filename=[6]\"t.bin\\x00\"");

    Command<tsl::trace_count> count((TargetSelector()));
    count.SetImtrNum(0x0123456789abcdefull);
    EXPECT_EQ(count.FormatRequest(32), "imtr_num=0123456789abcdef");
    Command<tsl::delete_team> remove;
    remove.SetTeamId(3);
    EXPECT_EQ(remove.FormatRequest(32), "team_id=00000003");
    Command<tsl::flash_start> start;
    start.SetImageSize(0x20000);
    EXPECT_EQ(start.FormatRequest(32), "image_size=00020000");
}

TEST(TslFlashTraceCommands, EnumerationTexts) {
    EXPECT_EQ(tsl::trace_cmd_text(3), "start_continuous_streaming");
    EXPECT_EQ(tsl::trace_cmd_text(9), "<unknown value for trace_cmd : 00000009>");
    EXPECT_EQ(tsl::trace_type_text(0), "imon_and_trace");
    EXPECT_EQ(tsl::flash_cmd_text(1), "chiperase");
    EXPECT_EQ(tsl::trace_status_text(-1), "trace_overflow");
    EXPECT_EQ(tsl::trace_status_text(5), "<unknown value for trace_status : 00000005>");
}

TEST(TslFlashTraceCommands, FlashDeviceNames) {
    const std::string long_name(70, 'n');
    Command<tsl::flash_device_remove> remove((TargetSelector()));
    remove.SetName(long_name);
    const MessageBuffer request = remove.RequestBuffer();
    ASSERT_EQ(request.size(), 80);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.data()) + 16, 64),
              std::string(64, 'n'));
    EXPECT_EQ(remove.FormatRequest(32), "name=" + std::string(64, 'n'));

    // A shorter name replaces a longer one completely.
    remove.SetName("nor0");
    EXPECT_EQ(hex_of(request.data() + 16, 64), "6e6f7230" + std::string(120, '0'));
    EXPECT_EQ(remove.FormatRequest(32), "name=nor0");

    Command<tsl::flash_device_configure> configure{TargetSelector(), ConstBuffer()};
    EXPECT_EQ(configure.FormatRequest(32), "name=, address=0000000000000000, "
                                           "size=0000000000000000, settings=[0]\"\"");
    configure.SetName(std::string(64, 'x'));
    configure.SetAddress(0xfffffffffc000000ull);
    EXPECT_EQ(configure.FormatRequest(32), "name=" + std::string(64, 'x') +
                                               ", address=fffffffffc000000, "
                                               "size=0000000000000000, settings=[0]\"\"");

    // A name from the peer prints escaped.
    Command<tsl::flash_device_settings> settings((TargetSelector()));
    settings.SetName("a\"b\nc");
    EXPECT_EQ(settings.FormatRequest(32), "name=a\\\"b\\nc");
}

TEST(TslFlashTraceCommands, ShortRepliesAreRefused) {
    struct Case {
        std::unique_ptr<Nail::CommandBase> command;
        uint16_t id;
        int required;
    };
    const TargetSelector t;
    std::vector<Case> cases;
    cases.push_back({std::make_unique<Command<tsl::configure_trace>>(t, ConstBuffer()), 80, 8});
    cases.push_back({std::make_unique<Command<tsl::poll_trace>>(t), 81, 12});
    cases.push_back({std::make_unique<Command<tsl::trace_count>>(t), 82, 12});
    cases.push_back({std::make_unique<Command<tsl::create_team>>(t, ConstBuffer()), 90, 4});
    for (Case& c : cases) {
        SCOPED_TRACE(c.command->Name());
        expect_short_tsl_replies_refused(*c.command, c.id, c.required);
        c.command->AcceptReply(
            tsl_reply(c.id, std::vector<uint8_t>(static_cast<std::size_t>(c.required))));
        EXPECT_EQ(c.command->ReplyPayloadSize(), 0);
    }
    // The others take any payload, an empty one too.
    Command<tsl::flash_device_list> list((TargetSelector()));
    list.AcceptReply(tsl_reply(97, {}));
    EXPECT_TRUE(list.Devices(1).empty());
    EXPECT_EQ(list.FormatReply(32), "");
    Command<tsl::flash_end> end;
    end.AcceptReply(tsl_reply(59, {}));
    EXPECT_EQ(end.FormatReply(32), "");
}

TEST(TslFlashTraceCommands, ReplyFields) {
    Command<tsl::poll_trace> poll((TargetSelector()));
    poll.AcceptReply(tsl_reply(81, bytes_of("fffffffe0000000100000002")));
    EXPECT_EQ(poll.trace_status(), -2);
    EXPECT_EQ(poll.data_count(), 0x100000002ull);
    EXPECT_EQ(poll.FormatReply(32),
              "trace_status=pending_socket_connection, data_count=0000000100000002");
    Command<tsl::poll_trace> unwritable((TargetSelector()));
    unwritable.AcceptReply(tsl_reply(81, bytes_of("fffffffd0000000000000000")));
    EXPECT_EQ(unwritable.FormatReply(32),
              "trace_status=file_not_writable, data_count=0000000000000000");

    Command<tsl::configure_trace> configure{TargetSelector(), ConstBuffer()};
    configure.AcceptReply(tsl_reply(80, bytes_of("0000004000002328")));
    EXPECT_EQ(configure.record_sz(), 64u);
    EXPECT_EQ(configure.port_num(), 9000u);
    EXPECT_EQ(configure.FormatReply(32), "record_sz=00000040, port_num=00002328");

    Command<tsl::trace_count> count((TargetSelector()));
    count.AcceptReply(tsl_reply(82, bytes_of("8877665544332211deadbeef")));
    EXPECT_EQ(count.imtr_rec(), 0x8877665544332211ull);
    EXPECT_EQ(count.offset(), 0xdeadbeefu);
    EXPECT_EQ(count.FormatReply(32), "imtr_rec=8877665544332211, offset=deadbeef");

    Command<tsl::create_team> create{TargetSelector(), ConstBuffer()};
    create.AcceptReply(tsl_reply(90, bytes_of("00000007")));
    EXPECT_EQ(create.team_id(), 7u);
    EXPECT_EQ(create.FormatReply(32), "team_id=00000007");

    Command<tsl::flash_device_settings> settings((TargetSelector()));
    settings.AcceptReply(tsl_reply(98, text_bytes(std::string("width=16\0zz", 11))));
    EXPECT_EQ(settings.SettingsText(), "width=16");
    EXPECT_EQ(settings.FormatReply(32), "settings=[11]\"width=16\\x00zz\"");
    EXPECT_EQ(settings.FormatReply(4), "settings=[11]\"widt\"");
}

TEST(TslFlashTraceCommands, TeamMembers) {
    // Team 2 with (s0 c1 t1 tc3), then team 1 with (s4 c5 t1); 7 trailing bytes are no record.
    const std::string big = "00000002000000000000000100038001"
                            "00000001000000040000000500000001"
                            "00112233445566";
    Command<tsl::list_teams> teams;
    teams.AcceptReply(tsl_reply(92, bytes_of(big)));
    const std::vector<tsl::team_member_record> members = teams.Members(1);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].team, 2u);
    EXPECT_EQ(members[0].target, TargetSelector(0, 1, 1, 3));
    EXPECT_EQ(members[1].team, 1u);
    EXPECT_EQ(members[1].target, TargetSelector(4, 5, 1, -1));
    EXPECT_EQ(teams.ReplyPayloadSize(), 39);

    const std::string little = "02000000000000000100000001800300";
    Command<tsl::list_teams> teams_little;
    teams_little.AcceptReply(tsl_reply(92, bytes_of(little)));
    const std::vector<tsl::team_member_record> read = teams_little.Members(0);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].team, 2u);
    EXPECT_EQ(read[0].target, TargetSelector(0, 1, 1, 3));

    // The dump shows each 16-byte record from its last byte to its first.
    const std::string text = teams_little.FormatReply(32);
    EXPECT_EQ(text.rfind("data=[16]\n", 0), 0u) << text;
    EXPECT_NE(text.find(" 00038001000000010000000000000002 "), std::string::npos) << text;
}

TEST(TslFlashTraceCommands, FlashDeviceRecords) {
    // Two whole records (one big-endian numbers) and 10 trailing bytes.
    const std::string name0 = "6e6f7230" + std::string(120, '0');    // "nor0"
    const std::string name1 = "610a" + std::string(124, '0');        // "a\n"
    const std::string numbers0 = "000000001fc000000000000000400000"; // 0x1fc00000, 4 MiB
    const std::string numbers1 = "ffffffff800000000000000000001000";
    std::vector<uint8_t> payload = bytes_of(name0 + numbers0 + name1 + numbers1);
    payload.insert(payload.end(), 10, 0x41);
    ASSERT_EQ(payload.size(), 170u);
    Command<tsl::flash_device_list> list((TargetSelector()));
    list.AcceptReply(tsl_reply(97, payload));
    const std::vector<tsl::flash_device_record> devices = list.Devices(1);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "nor0");
    EXPECT_EQ(devices[0].address, 0x1fc00000u);
    EXPECT_EQ(devices[0].size, 0x400000u);
    EXPECT_EQ(devices[1].name, "a\n");
    EXPECT_EQ(devices[1].address, 0xffffffff80000000ull);
    EXPECT_EQ(list.FormatReply(32),
              "\n             [ 0] name=nor0 address=000000001fc00000 size=0000000000400000"
              "\n             [ 1] name=a\\n address=ffffffff80000000 size=0000000000001000");
    // In little-endian order the same bytes give other numbers.
    EXPECT_EQ(list.Devices(0)[0].address, 0x0000c01f00000000ull);
    list.print_options.variable_params_order = 0;
    EXPECT_NE(list.FormatReply(32).find("address=0000c01f00000000"), std::string::npos);

    // A name of 64 characters has no terminator and stops at its field.
    const std::vector<uint8_t> full(80, 0x6d);
    Command<tsl::flash_device_list> one((TargetSelector()));
    one.AcceptReply(tsl_reply(97, full));
    EXPECT_EQ(one.Devices(1).at(0).name, std::string(64, 'm'));

    // 200 bytes: two entries, numbered right-aligned; the last 40 bytes are ignored.
    Command<tsl::flash_device_list> two((TargetSelector()));
    two.AcceptReply(tsl_reply(97, std::vector<uint8_t>(200, 0)));
    EXPECT_EQ(two.FormatReply(32),
              "\n             [ 0] name= address=0000000000000000 size=0000000000000000"
              "\n             [ 1] name= address=0000000000000000 size=0000000000000000");
}

TEST(TslFlashTraceCommands, DataAboveTheLengthFieldIsRefused) {
    // Each pair: the largest data that fits the 16-bit length, and one byte more.
    EXPECT_NO_THROW(Command<tsl::flash_data>(TargetSelector(), std::vector<uint8_t>(65515)));
    EXPECT_THROW(Command<tsl::flash_data>(TargetSelector(), std::vector<uint8_t>(65516)), Generic);
    EXPECT_NO_THROW(Command<tsl::configure_trace>(TargetSelector(), std::vector<uint8_t>(65495)));
    EXPECT_THROW(Command<tsl::configure_trace>(TargetSelector(), std::vector<uint8_t>(65496)),
                 Generic);
    EXPECT_NO_THROW(Command<tsl::create_team>(TargetSelector(), std::vector<uint8_t>(65519)));
    EXPECT_THROW(Command<tsl::create_team>(TargetSelector(), std::vector<uint8_t>(65520)), Generic);
    EXPECT_NO_THROW(
        Command<tsl::flash_device_configure>(TargetSelector(), std::vector<uint8_t>(65439)));
    try {
        Command<tsl::flash_device_configure>(TargetSelector(), std::vector<uint8_t>(65440));
        FAIL();
    } catch (const Generic& e) {
        EXPECT_EQ(e.detail, "Message size is larger than maximum data size permitted by protocol");
    }
}

TEST(TslFlashTraceCommands, PrintersStayInsideTheMessage) {
    const Nail::PrintOptions options;
    // A record list whose length claims more than arrived prints the whole records present.
    std::vector<uint8_t> cut = tsl_reply_bytes(97, std::vector<uint8_t>(100, 0));
    cut[0] = 0x10;
    EXPECT_EQ(tsl::flash_device_list_reply_text(options, view_of(cut), MessageView(), 32),
              "\n             [ 0] name= address=0000000000000000 size=0000000000000000");
    // Settings bytes beyond the named length are not shown.
    std::vector<uint8_t> trailing = tsl_reply_bytes(98, text_bytes("abc"));
    trailing.push_back('d');
    EXPECT_EQ(tsl::flash_device_settings_reply_text(options, view_of(trailing), MessageView(), 32),
              "settings=[3]\"abc\"");
    // Fixed fields outside the named payload are refused.
    std::vector<uint8_t> short_reply = tsl_reply_bytes(81, bytes_of("000000010000000000000000"));
    short_reply[1] = 20;
    EXPECT_THROW(tsl::poll_trace_reply_text(options, view_of(short_reply), MessageView(), 32),
                 std::out_of_range);
    const std::vector<uint8_t> bare = {0, 16, 0, 96};
    EXPECT_THROW(tsl::flash_device_configure_request_text(options, view_of(bare), 32),
                 std::out_of_range);
    // A configure request cut inside its name prints what is there, then refuses the numbers.
    std::vector<uint8_t> name_only = tsl_reply_bytes(96, text_bytes("abc"));
    EXPECT_THROW(tsl::flash_device_configure_request_text(options, view_of(name_only), 32),
                 std::out_of_range);
    EXPECT_EQ(tsl::flash_device_remove_request_text(options, view_of(name_only), 32), "name=abc");
}

} // namespace
