// The probe command dispatcher over a recording target: which ids reach a handler, the payload
// minimum, the reply header, the selector taken from the header, the statistics bracket, the
// error replies for every kind of failure, and the bounds of the request and reply views.

#include "probe_server/session/probe_cmd_handler.h"

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "jtag/tests/support/chain_server_process.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/tests/support/command_harness.h"
#include "probe_server/tests/support/loopback_host.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using command_test::bytes;
using command_test::frame_fields;
using command_test::harness;
using command_test::make_frame;
using command_test::python_bytes;

// Python's layout of an error reply: 528 bytes, id and tag echoed, status at 10 and 11, text.
bytes python_error_reply(std::uint16_t id, std::uint32_t tag, int category, int code,
                         const std::string& text) {
    return python_bytes(
        "struct.pack('>HHI2xBB4s512s',528,int(a[1]),int(a[2]),int(a[3]),int(a[4]),b'',"
        "a[5].encode())",
        {std::to_string(id), std::to_string(tag), std::to_string(category), std::to_string(code),
         text});
}

// What a handler saw.
struct seen_call {
    std::uint16_t id;
    target_id selector;
    std::size_t payload;
    std::size_t capacity;
};

// A table in which every command records its call.
struct recording_table {
    command_table table;
    std::vector<seen_call> seen;

    recording_table() {
        for (auto row = probe_command::commands_begin(); row != probe_command::commands_end();
             ++row) {
            table.add(row->id,
                      [this](probe_target_handler&, const target_id& id,
                             const command_view& command, reply_buffer&, std::size_t capacity) {
                          seen.push_back({command.id(), id, command.payload_size(), capacity});
                      });
        }
    }
};

class DispatchTest : public ::testing::Test {
protected:
    recording_table recorder;
    harness h{&recorder.table};
};

// Ids that name no command, written out independently of the dispatcher's table.
bool is_unknown(int id) {
    return id == 7 || (id >= 17 && id <= 31) || id == 62 || (id >= 72 && id <= 79) ||
           (id >= 83 && id <= 88) || id > 100;
}

TEST_F(DispatchTest, UnknownIdsAreRefusedAndKnownOnesReachTheirHandler) {
    std::vector<int> ids;
    for (int id = 0; id <= 110; ++id) {
        ids.push_back(id);
    }
    ids.push_back(255);
    ids.push_back(0xFFFF);
    for (const int id : ids) {
        recorder.seen.clear();
        frame_fields f;
        f.id = static_cast<std::uint16_t>(id);
        // Enough payload for every command.
        const bytes reply = h.reply_to(make_frame(f, bytes(600, 0)));
        if (is_unknown(id)) {
            EXPECT_EQ(reply, python_error_reply(static_cast<std::uint16_t>(id), f.tag, 2, 9,
                                                "Unknown Command : " + std::to_string(id)))
                << id;
            EXPECT_TRUE(recorder.seen.empty()) << id;
        } else {
            ASSERT_EQ(recorder.seen.size(), 1u) << id;
            EXPECT_EQ(recorder.seen[0].id, id);
            EXPECT_EQ(reply[10], 0) << id;
        }
    }
}

TEST_F(DispatchTest, PayloadsShorterThanTheCommandNeedsAreRefused) {
    struct row {
        std::uint16_t id;
        std::size_t payload;
        bool accepted;
    };
    const row rows[] = {
        {10, 11, false}, {10, 12, true}, {1, 523, false},  {1, 524, true},
        {36, 31, false}, {36, 32, true}, {93, 16, false},  {93, 17, true},
        {96, 79, false}, {96, 80, true}, {15, 7, false},   {15, 8, true},
        {0, 0, true},    {35, 0, true},  {100, 19, false}, {100, 20, true},
    };
    for (const auto& r : rows) {
        recorder.seen.clear();
        frame_fields f;
        f.id = r.id;
        const bytes reply = h.reply_to(make_frame(f, bytes(r.payload, 0)));
        if (r.accepted) {
            EXPECT_EQ(recorder.seen.size(), 1u) << r.id << "/" << r.payload;
            EXPECT_EQ(reply[10], 0);
        } else {
            EXPECT_TRUE(recorder.seen.empty()) << r.id << "/" << r.payload;
            EXPECT_EQ(reply, python_error_reply(r.id, f.tag, 2, 3, "Not enough parameter data"));
        }
    }
}

TEST_F(DispatchTest, ReplyHeaderEchoesTheCommandAndZeroesTheFixedFields) {
    // Every byte of the reply buffer dirty first: the prepared reply must not show it.
    std::fill(h.protocol.reply_data(), h.protocol.reply_data() + 1000, 0xEE);
    frame_fields f;
    f.id = 35; // inquiry: 64 bytes of fixed reply fields
    f.tag = 0xCAFEF00D;
    f.flags = 0xFFFF;
    f.soc = 3;
    f.core = 4;
    f.thread = 5;
    const bytes reply = h.reply_to(make_frame(f, {}));
    const bytes expected = python_bytes("struct.pack('>HHI8x64x',80,35,0xCAFEF00D)");
    EXPECT_EQ(reply, expected);
    // The capacity is what is left of 65535 bytes after the fixed fields.
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].capacity, 65535u - 80u);
}

TEST_F(DispatchTest, SelectorComesFromTheHeader) {
    struct row {
        std::uint16_t soc, core, thread_word;
        std::uint16_t thread;
        std::int16_t sub_thread;
    };
    const row rows[] = {
        {0, 0, 0x0000, 0, -1},           {7, 9, 0x0003, 3, -1},    {1, 2, 0x1203, 3, -1},
        {0xFFFF, 0xFFFF, 0xFE85, 5, -2}, {0, 1, 0x7FFF, 127, 127}, {0, 1, 0x8080, 0, -128},
        {2, 2, 0x00FF, 127, 0},
    };
    for (const auto& r : rows) {
        recorder.seen.clear();
        frame_fields f;
        f.id = 0;
        f.soc = r.soc;
        f.core = r.core;
        f.thread = r.thread_word;
        h.reply_to(make_frame(f, {}));
        ASSERT_EQ(recorder.seen.size(), 1u);
        const target_id& id = recorder.seen[0].selector;
        EXPECT_EQ(id.soc, r.soc);
        EXPECT_EQ(id.core, r.core);
        EXPECT_EQ(id.thread, r.thread) << std::hex << r.thread_word;
        EXPECT_EQ(id.sub_thread, r.sub_thread) << std::hex << r.thread_word;
    }
}

TEST_F(DispatchTest, StatisticsBracketEverySuccessfulCommand) {
    frame_fields f;
    h.reply_to(make_frame(f, {}));
    EXPECT_EQ(h.jtag->started, 1);
    EXPECT_EQ(h.jtag->ended, 1);
    // An unknown command never reaches the TAP.
    f.id = 7;
    h.reply_to(make_frame(f, {}));
    EXPECT_EQ(h.jtag->started, 1);
}

// A table whose no_operation fails with the given exception.
class FailureTest : public ::testing::Test {
protected:
    void fail_with(std::function<void()> thrower) {
        table.add(0, [thrower](probe_target_handler&, const target_id&, const command_view&,
                               reply_buffer&, std::size_t) { thrower(); });
        table.add(6, [](probe_target_handler&, const target_id&, const command_view&,
                        reply_buffer& reply, std::size_t) { reply.put_u8(16, 0x42); });
    }
    bytes run(std::uint16_t id) {
        frame_fields f;
        f.id = id;
        return h.reply_to(make_frame(f, {}));
    }

    command_table table;
    harness h{&table};
};

TEST_F(FailureTest, EveryKindOfFailureBecomesAnErrorReplyAndServingGoesOn) {
    struct row {
        std::function<void()> thrower;
        int category;
        int code;
        std::string text;
        std::string logged;
    };
    const std::vector<row> rows = {
        {[] { throw exceptions::command_error(4, "bad address"); }, 2, 4, "bad address",
         "Probe exception:bad address"},
        {[] { throw exceptions::connection_lost("gone"); }, 3, 2, "gone", "Probe exception:gone"},
        {[] { throw exceptions::simulator_error("internal"); }, 2, 1, "internal",
         "Probe exception:internal"},
        {[] { throw std::runtime_error("odd"); }, 2, 1, "odd", "Tamsel unexpected exception:odd"},
        {[] { throw 42; }, 2, 1, "Tamsel unexpected exception (...)",
         "Tamsel unexpected exception (...)"},
    };
    for (const auto& r : rows) {
        fail_with(r.thrower);
        h.protocol.live.lines.clear();
        EXPECT_EQ(run(0), python_error_reply(0, 0x11223344, r.category, r.code, r.text)) << r.text;
        ASSERT_EQ(h.protocol.live.lines.size(), 1u);
        EXPECT_EQ(h.protocol.live.lines[0].first, 40);
        EXPECT_EQ(h.protocol.live.lines[0].second, r.logged);
        // The next command is served normally.
        const bytes good = run(6);
        EXPECT_EQ(good.size(), 201u);
        EXPECT_EQ(good[10], 0);
        EXPECT_EQ(good[16], 0x42);
    }
    // The failed commands skipped the end of the statistics bracket.
    EXPECT_EQ(h.jtag->started, 10);
    EXPECT_EQ(h.jtag->ended, 5);
}

TEST_F(FailureTest, SimulatorFaultsPassOnWithoutAReply) {
    fail_with([] { throw exceptions::gpf("fault"); });
    frame_fields f;
    h.protocol.load(make_frame(f, {}));
    EXPECT_THROW(dispatch_probe_command(table, *h.probe, h.jtag.get(), h.protocol),
                 exceptions::gpf);
    EXPECT_TRUE(h.protocol.sent.empty());
}

TEST_F(FailureTest, RestartRequestIsAnsweredThenPassedOn) {
    fail_with([] { throw cmd_handler::reset_xq(); });
    frame_fields f;
    h.protocol.load(make_frame(f, {}));
    EXPECT_THROW(dispatch_probe_command(table, *h.probe, h.jtag.get(), h.protocol),
                 cmd_handler::reset_xq);
    ASSERT_EQ(h.protocol.sent.size(), 1u);
    EXPECT_EQ(h.protocol.sent[0].size(), 16u);
}

TEST_F(FailureTest, HandlerWritingPastTheCapacityIsRefused) {
    table.add(0, [](probe_target_handler&, const target_id&, const command_view&,
                    reply_buffer& reply, std::size_t capacity) {
        const bytes big(capacity + 1, 1);
        reply.put_bytes(16, big.data(), big.size());
    });
    EXPECT_EQ(run(0), python_error_reply(0, 0x11223344, 2, 3, "Not enough parameter data"));
    table.add(0, [](probe_target_handler&, const target_id&, const command_view&,
                    reply_buffer& reply, std::size_t) { reply.set_length(65536); });
    EXPECT_EQ(run(0)[11], 3);
}

TEST(WriteMemoryTest, ReplyFirstFlagAcknowledgesBeforeWritingAndReportsTheFailureLater) {
    command_table table;
    harness h{&table};
    std::size_t sent_before_write = 99;
    table.add(37, [&](probe_target_handler&, const target_id&, const command_view&, reply_buffer&,
                      std::size_t) {
        sent_before_write = h.protocol.sent.size();
        throw exceptions::memory_not_mapped("not mapped");
    });
    table.add(0, [](probe_target_handler&, const target_id&, const command_view&, reply_buffer&,
                    std::size_t) {});
    frame_fields f;
    f.id = 37;
    f.flags = 0x0002;
    const auto frames = h.dispatch(make_frame(f, bytes(32, 0)));
    EXPECT_EQ(sent_before_write, 1u);
    // Only the acknowledgement: a bare header.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], command_test::header_only(37));
    // The failure goes out as the reply to the next command, marked as late.
    frame_fields next;
    next.tag = 0x55667788;
    EXPECT_EQ(h.reply_to(make_frame(next, {})),
              python_error_reply(0, 0x55667788, 0x82, 3, "not mapped"));

    // Without the flag the reply waits for the write.
    f.flags = 0;
    const auto plain = h.dispatch(make_frame(f, bytes(32, 0)));
    EXPECT_EQ(sent_before_write, 0u);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0][10], 2);
}

TEST(CommandTableTest, RowsAreTheProtocolsCommands) {
    // Spot checks against the protocol's list: name, minimum and reply length.
    struct row {
        std::uint16_t id;
        const char* name;
        int min;
        std::uint16_t reply;
    };
    const row rows[] = {{1, "connect", 524, 536},
                        {6, "read_probe_info", -1, 201},
                        {15, "read_diagnostic_file", 8, 20},
                        {50, "read_core_config", -1, 45},
                        {93, "read_cache", 17, 28},
                        {100, "flash_device_command", 20, 16}};
    for (const auto& r : rows) {
        const auto* info = probe_command::find_command(r.id);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->name, r.name);
        EXPECT_EQ(info->min_payload, r.min);
        EXPECT_EQ(info->reply_length, r.reply);
    }
    EXPECT_EQ(probe_command::commands_end() - probe_command::commands_begin(), 70);
    // The server's table has a handler for every command.
    for (auto row = probe_command::commands_begin(); row != probe_command::commands_end(); ++row) {
        EXPECT_NE(probe_command_table().find(row->id), nullptr) << row->name;
    }
    command_table table;
    EXPECT_THROW(table.add(7, {}), std::invalid_argument);
    EXPECT_THROW(table.add(101, {}), std::invalid_argument);
}

TEST(CommandViewTest, ReadsStayInsideTheMessage) {
    const bytes message = {0, 20, 0, 15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 'a', 'b', 'c', 'd'};
    const command_view view(message.data(), message.size());
    EXPECT_EQ(view.payload_size(), 4u);
    EXPECT_EQ(view.u32(16), 0x61626364u);
    EXPECT_EQ(view.le32(16), 0x64636261u);
    EXPECT_EQ(view.u64(12), 0x090A0B0C61626364u);
    // A name without a NUL ends at the end of the message.
    EXPECT_EQ(view.text(16), "abcd");
    EXPECT_EQ(view.text(18, 1), "c");
    EXPECT_EQ(view.text(20), "");
    EXPECT_EQ(view.rest(20).size, 0u);
    struct refused {
        std::size_t offset, size;
    };
    for (const auto r : {refused{17, 4}, refused{13, 8}, refused{21, 0},
                         refused{0, ~std::size_t{0}}, refused{~std::size_t{0}, 2}}) {
        try {
            view.bytes(r.offset, r.size);
            ADD_FAILURE() << r.offset << "+" << r.size;
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(e.category(), 2);
            EXPECT_EQ(e.code(), 3);
            EXPECT_STREQ(e.what(), "Not enough parameter data");
        }
    }
    EXPECT_THROW(view.text(21), exceptions::base_exception);
}

TEST(ReplyBufferTest, WritesStayInsideTheLimit) {
    bytes buffer(64, 0);
    reply_buffer reply(buffer.data(), 40);
    reply.put_u32(36, 0x01020304);
    EXPECT_EQ(bytes(buffer.begin() + 36, buffer.begin() + 40), (bytes{1, 2, 3, 4}));
    reply.put_le16(16, 0x0102);
    EXPECT_EQ(buffer[16], 2);
    reply.put_text(20, 4, "abcdef");
    EXPECT_EQ(bytes(buffer.begin() + 20, buffer.begin() + 24), (bytes{'a', 'b', 'c', 'd'}));
    reply.put_text(20, 4, "x");
    EXPECT_EQ(bytes(buffer.begin() + 20, buffer.begin() + 24), (bytes{'x', 0, 0, 0}));
    reply.set_payload_length(24);
    EXPECT_EQ(reply.length(), 40u);
    EXPECT_EQ(reply.area_from(30).capacity, 10u);
    EXPECT_THROW(reply.put_u32(37, 0), exceptions::base_exception);
    EXPECT_THROW(reply.area(30, 11), exceptions::base_exception);
    EXPECT_THROW(reply.set_length(41), exceptions::base_exception);
    EXPECT_THROW(reply.set_length(15), exceptions::base_exception);
    EXPECT_EQ(buffer[40], 0);
}

// The real XQ-sim serving a probe configuration whose TAP is the simulated chain of the
// jtag_chain_server program, reached by raw frames on its TCP port.

#ifdef XQ_SIM_UNDER_TEST
const char* const xq_sim_file = XQ_SIM_UNDER_TEST;
#else
const char* const xq_sim_file = nullptr;
#endif

class ServedProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (xq_sim_file == nullptr || jtag_test::chain_server_program() == nullptr) {
            GTEST_FAIL() << "XQ-sim or the chain server is not built here";
        }
        chain_ = std::make_unique<jtag_test::chain_server_process>(std::vector<std::string>{
            "--tap", "irlen=4,idcode=0x1000a001", "--tap", "irlen=7,idcode=0xb000c003"});
        ini_ = scratch_.path() + "xq.ini";
        std::ofstream(ini_) << "[" << name_ << "]\nsim=sockettap:" << chain_->address() << "\n";
    }

    // Starts XQ-sim on the scratch configuration with this environment plus HOME and
    // ZELKIN_USER_CONFIG in the scratch directory; returns its port.
    zel::sockets::port_number start_server(const std::vector<std::string>& entries) {
        std::vector<std::string> all = entries;
        all.push_back("HOME=" + scratch_.path());
        all.push_back("ZELKIN_USER_CONFIG=" + scratch_.path());
        server_ = std::make_unique<test_support::peer_program>(
            ipc::process::argument_list{xq_sim_file, "-ini=" + ini_, "-name=" + name_},
            scratch_.path(), test_support::environment_from(all));
        const std::string port = server_->wait_for("Listening on port ");
        return zel::sockets::port_number(static_cast<std::uint16_t>(std::stoi(port)));
    }

    // This program's environment without the user variables.
    static std::vector<std::string> environment_without_user() {
        return test_support::environment_with({},
                                              {"USER", "LOGNAME", "HOME", "ZELKIN_USER_CONFIG"});
    }

    static bytes connect_request(const std::string& identifier) {
        bytes payload(524, 0);
        std::copy(identifier.begin(), identifier.end(), payload.begin());
        frame_fields f;
        f.id = 1;
        return make_frame(f, payload);
    }

    // One whole reply frame.
    static bytes receive_frame(loopback_test::raw_host& host) {
        bytes frame = host.receive(16);
        if (frame.size() < 16) {
            return frame;
        }
        const std::size_t length = (frame[0] << 8) | frame[1];
        if (length > 16) {
            const bytes rest = host.receive(length - 16);
            frame.insert(frame.end(), rest.begin(), rest.end());
        }
        return frame;
    }

    static bytes exchange(loopback_test::raw_host& host, const bytes& request) {
        host.send(request);
        return receive_frame(host);
    }

    test_support::scratch_directory scratch_;
    const std::string name_ = "served probe " + std::to_string(::getpid());
    std::unique_ptr<jtag_test::chain_server_process> chain_;
    std::string ini_;
    std::unique_ptr<test_support::peer_program> server_;
};

TEST_F(ServedProbeTest, HostConnectsReadsTheProbeAndItsLogsAndGetsErrorsForMissingCores) {
    auto entries = environment_without_user();
    entries.push_back("USER=probe-tester");
    loopback_test::raw_host host(start_server(entries));

    // The connect exchange of the host connection.
    const bytes connected = exchange(host, connect_request("probe-tester@localhost"));
    ASSERT_EQ(connected.size(), 536u);
    EXPECT_EQ(connected[10], 0);

    // The probe's description, from the probe command handler.
    frame_fields f;
    f.id = 6;
    f.tag = 0x0BADF00D;
    const bytes info = exchange(host, make_frame(f, {}));
    const std::string capabilities =
        "has_iflowtrace_connector=0\nhas_pdtrace_connector=0\ntrace_locally=0\nasid=1\nflash=0\n"
        "get_tc_status=1\ntapology=1\ntcbdataregs=1\nteams=1";
    EXPECT_EQ(info, python_bytes("struct.pack('>HHI8x16s16s96s16s16sIIIIiBI',201+len(a[2]),6,"
                                 "0x0BADF00D,b'Virtual Probe',b'Virtual Probe',a[1].encode(),"
                                 "b'Dec 15 2017',b'14:35:28',8,6,5,1513346799,0,0x5E,32768)+"
                                 "a[2].encode()",
                                 {name_, capabilities}));

    // The server's info log holds its start-up lines.
    const std::string log_name = "XQ Info Log";
    bytes payload;
    command_test::put_be(payload, 0, 4);
    command_test::put_be(payload, 60000, 4);
    payload.insert(payload.end(), log_name.begin(), log_name.end());
    payload.push_back(0);
    f.id = 15;
    const bytes log = exchange(host, make_frame(f, payload));
    ASSERT_GT(log.size(), 20u);
    EXPECT_EQ(log[10], 0);
    const std::uint64_t total = command_test::get_be(log, 16, 4);
    EXPECT_EQ(log.size(), 20 + total);
    const std::string text(log.begin() + 20, log.end());
    EXPECT_NE(text.find("Configuration Name: " + name_), std::string::npos) << text;

    // A core that does not exist: nothing has been discovered yet, so no core command is
    // allowed; ...
    f.id = 35;
    f.soc = 7;
    f.core = 9;
    const bytes refused = exchange(host, make_frame(f, {}));
    EXPECT_EQ(refused, python_error_reply(35, 0x0BADF00D, 2, 9, "Command not allowed yet"));

    // Once the chain is discovered, a SoC beyond it is refused by number; ...
    f.id = 3;
    f.soc = 0;
    f.core = 0;
    const bytes detected = exchange(host, make_frame(f, {}));
    ASSERT_EQ(detected.size(), 16u) << std::string(detected.begin() + 16, detected.end());
    f.id = 35;
    f.soc = 200;
    EXPECT_EQ(exchange(host, make_frame(f, {})),
              python_error_reply(35, 0x0BADF00D, 2, 3, "Invalid SoC Number"));
    f.soc = 0;

    // ... and an unknown command still gets its error while the server goes on serving.
    f.id = 62;
    EXPECT_EQ(exchange(host, make_frame(f, {})),
              python_error_reply(62, 0x0BADF00D, 2, 9, "Unknown Command : 62"));
    f.id = 0;
    EXPECT_EQ(exchange(host, make_frame(f, {})).size(), 16u);
}

TEST_F(ServedProbeTest, ServerWithoutUserVariablesKnowsItsUserFromThePasswordDatabase) {
    std::string account =
        test_support::run_python("import os,pwd\nprint(pwd.getpwuid(os.geteuid()).pw_name)");
    while (!account.empty() && account.back() == '\n') {
        account.pop_back();
    }
    loopback_test::raw_host host(start_server(environment_without_user()));
    const bytes connected = exchange(host, connect_request(account + "@localhost"));
    ASSERT_EQ(connected.size(), 536u);
    EXPECT_EQ(connected[10], 0);
    frame_fields f;
    f.id = 14;
    EXPECT_EQ(exchange(host, make_frame(f, {})).size(), 78u);
}

} // namespace
