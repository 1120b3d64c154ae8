#include "protocol/messages/tsl_probe_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/tests/support/python_script.h"
#include "protocol/messages/tests/support/command_checks.h"
#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"
#include "protocol/messages/tests/support/printed_text.h"
#include "protocol/messages/tests/support/random_fields.h"

namespace {

using namespace messages_test;

Bytes be32(uint32_t value) {
    Bytes b(4);
    Nail::PutU32(b.data(), value);
    return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every request of the catalogue, built with random fields, against the same request packed by
// Python from the wire layout.
TEST(TslProbeCommands, RequestsMatchTheWireLayouts) {
    const std::string script = R"(
import struct,sys
def hdr(total, ident, soc, core, thread):
    return struct.pack('>HHIHHHH', total, ident, 0, 0, soc & 0xffff, core & 0xffff, thread & 0x7f)
for line in sys.argv[1].split():
    k, soc, core, th, a, b, c, d1, d2 = line.split(',')
    soc, core, th, a, b, c = int(soc), int(core), int(th), int(a), int(b), int(c)
    d1 = bytes.fromhex(d1) if d1 != '-' else b''
    d2 = bytes.fromhex(d2) if d2 != '-' else b''
    if k == 'autodetect0': m = hdr(16, 3, 0, 0, 0)
    if k == 'autodetect': m = hdr(16 + len(d1), 3, soc, core, th) + d1
    if k == 'probe_tdd': m = hdr(16, 4, 0, 0, 0)
    if k == 'load_tdd': m = hdr(16 + len(d1), 5, soc, core, th) + d1
    if k == 'read_probe_info0': m = hdr(16, 6, 0, 0, 0)
    if k == 'read_probe_info': m = hdr(16, 6, soc, core, th)
    if k == 'read_setting_list0': m = hdr(20, 8, 0, 0, 0) + struct.pack('>I', a)
    if k == 'read_setting_list': m = hdr(20, 8, soc, core, th) + struct.pack('>I', a)
    if k == 'read_setting': m = hdr(16 + len(d1), 9, soc, core, th) + d1
    if k == 'write_setting':
        m = hdr(28 + len(d1) + len(d2), 10, soc, core, th) + struct.pack('>III', a, b, c) + d1 + d2
    if k == 'get_xq_mode': m = hdr(16, 12, 0, 0, 0)
    if k == 'enable_core': m = hdr(20, 13, soc, core, th) + struct.pack('>I', a & 1)
    if k == 'read_diagnostic_file_list': m = hdr(16, 14, soc, core, th)
    if k == 'read_diagnostic_file':
        m = hdr(24 + len(d1), 15, soc, core, th) + struct.pack('>II', a, b) + d1
    if k == 'jtag_scan':
        m = hdr(28 + len(d1) + len(d2), 16, soc, core, th) + struct.pack('>III', 0, a, b) + d1 + d2
    if k == 'reset_event_history': m = hdr(24, 71, soc, core, th) + struct.pack('>Q', (a << 32) | b)
    print(m.hex())
)";
    std::mt19937 random(2024);
    auto data = [&](std::size_t most) { return random_bytes(random, random() % (most + 1)); };
    const char* kinds[] = {"autodetect0",
                           "autodetect",
                           "probe_tdd",
                           "load_tdd",
                           "read_probe_info0",
                           "read_probe_info",
                           "read_setting_list0",
                           "read_setting_list",
                           "read_setting",
                           "write_setting",
                           "get_xq_mode",
                           "enable_core",
                           "read_diagnostic_file_list",
                           "read_diagnostic_file",
                           "jtag_scan",
                           "reset_event_history"};
    std::string input;
    std::string ours;
    for (int round = 0; round < 3; ++round) {
        for (const std::string kind : kinds) {
            // Selector words wider than the header's 16 bits, threads beyond 7 bits and a
            // thread context, which these commands never send.
            const uint32_t soc = random();
            const uint32_t core = random();
            const uint16_t thread = static_cast<uint16_t>(random());
            const TargetSelector target(soc, core, thread, static_cast<int16_t>(random() % 8));
            const uint32_t a = random(), b = random(), c = random();
            const Bytes d1 = data(40), d2 = data(40);
            std::unique_ptr<CommandBase> command;
            if (kind == "autodetect0") {
                command.reset(new Command<tsl::autodetect>());
            } else if (kind == "autodetect") {
                command.reset(new Command<tsl::autodetect>(target, d1));
            } else if (kind == "probe_tdd") {
                command.reset(new Command<tsl::probe_tdd>());
            } else if (kind == "load_tdd") {
                command.reset(new Command<tsl::load_tdd>(target, d1));
            } else if (kind == "read_probe_info0") {
                command.reset(new Command<tsl::read_probe_info>());
            } else if (kind == "read_probe_info") {
                command.reset(new Command<tsl::read_probe_info>(target));
            } else if (kind == "read_setting_list0") {
                auto* c0 = new Command<tsl::read_setting_list>();
                c0->SetIncludeValues(a);
                command.reset(c0);
            } else if (kind == "read_setting_list") {
                auto* c1 = new Command<tsl::read_setting_list>(target);
                c1->SetIncludeValues(a);
                command.reset(c1);
            } else if (kind == "read_setting") {
                command.reset(new Command<tsl::read_setting>(target, d1));
            } else if (kind == "write_setting") {
                auto* w = new Command<tsl::write_setting>(target, d1, d2);
                w->SetType(a);
                w->SetSize(b);
                w->SetScope(c);
                command.reset(w);
            } else if (kind == "get_xq_mode") {
                command.reset(new Command<tsl::get_xq_mode>());
            } else if (kind == "enable_core") {
                auto* e = new Command<tsl::enable_core>(target);
                e->SetEnable(a & 1);
                command.reset(e);
            } else if (kind == "read_diagnostic_file_list") {
                command.reset(new Command<tsl::read_diagnostic_file_list>(target));
            } else if (kind == "read_diagnostic_file") {
                auto* r = new Command<tsl::read_diagnostic_file>(target, d1);
                r->SetRequestOffset(a);
                r->SetRequestSize(b);
                command.reset(r);
            } else if (kind == "jtag_scan") {
                auto* j = new Command<tsl::jtag_scan>(target, d1, d2);
                j->SetIrLength(a);
                j->SetDrLength(b);
                command.reset(j);
            } else {
                auto* r = new Command<tsl::reset_event_history>(target);
                r->SetFlags((uint64_t(a) << 32) | b);
                command.reset(r);
            }
            EXPECT_EQ(command->Name(), kind.substr(0, kind.size() - (kind.back() == '0')));
            input += kind + "," + std::to_string(soc) + "," + std::to_string(core) + "," +
                     std::to_string(thread) + "," + std::to_string(a) + "," + std::to_string(b) +
                     "," + std::to_string(c) + "," +
                     (d1.empty() ? "-" : hex_of(d1.data(), d1.size())) + "," +
                     (d2.empty() ? "-" : hex_of(d2.data(), d2.size())) + "\n";
            ours += hex_of(command->RequestBuffer()) + "\n";
        }
    }
    EXPECT_EQ(ours, test_support::run_python(script, {input}));
}

TEST(TslProbeCommands, RequestShapesOfTheCatalogue) {
    // No arguments: the header alone, length 16, id 3, every other byte zero.
    Command<tsl::autodetect> autodetect;
    EXPECT_EQ(hex_of(autodetect.RequestBuffer()), "00100003000000000000000000000000");
    EXPECT_EQ(autodetect.RequestHeader(), TargetSelector(0, 0, 0, -1));
    EXPECT_EQ(autodetect.TargetText(), "s0c0t0");
    EXPECT_TRUE(autodetect.expects_reply);

    // Empty scan data: the three words alone.
    Command<tsl::jtag_scan> scan{TargetSelector(), Bytes(), Bytes()};
    EXPECT_EQ(scan.RequestBuffer().size(), 28);
    EXPECT_EQ(scan.RequestPayloadSize(), 12);
    EXPECT_EQ(scan.FormatRequest(32),
              "reserved=00000000, ir_length=00000000, dr_length=00000000, data=[0]");

    // A 4-byte value and a name of three characters and its terminator.
    Command<tsl::write_setting> write(TargetSelector(), bytes_of("01020304"),
                                      text_bytes(std::string("abc", 4)));
    EXPECT_EQ(hex_of(write.RequestBuffer()),
              "0024000a000000000000000000000000" // header
              "000000000000000000000000"         // type, size and scope, set later
              "01020304"                         // value at 28
              "61626300");                       // name at 32

    // The thread context never travels; the thread keeps its low seven bits.
    Command<tsl::enable_core> enable(TargetSelector(1, 2, 0x85, 3));
    EXPECT_EQ(enable.RequestHeader(), TargetSelector(1, 2, 5, -1));
    EXPECT_EQ(enable.SequenceNumber(), 0u);
    enable.SetSequenceNumber(0xfffe);
    EXPECT_EQ(enable.SequenceNumber(), 0xfffeu);
}

TEST(TslProbeCommands, DataTheLengthWordCannotCarryIsRefused) {
    struct Case {
        const char* name;
        std::size_t fixed; // header and fixed request fields
        std::function<void(const Bytes&)> build;
    };
    const TargetSelector t;
    const Case cases[] = {
        {"autodetect", 16, [&](const Bytes& d) { Command<tsl::autodetect> c(t, d); }},
        {"load_tdd", 16, [&](const Bytes& d) { Command<tsl::load_tdd> c(t, d); }},
        {"read_setting", 16, [&](const Bytes& d) { Command<tsl::read_setting> c(t, d); }},
        {"read_diagnostic_file", 24,
         [&](const Bytes& d) { Command<tsl::read_diagnostic_file> c(t, d); }},
        // Two ranges: the limit is on their sum.
        {"write_setting", 28,
         [&](const Bytes& d) {
             Command<tsl::write_setting> c(t, Bytes(d.begin(), d.begin() + d.size() / 2),
                                           Bytes(d.begin() + d.size() / 2, d.end()));
         }},
        {"jtag_scan", 28,
         [&](const Bytes& d) {
             Command<tsl::jtag_scan> c(t, Bytes(d.begin(), d.begin() + d.size() / 3),
                                       Bytes(d.begin() + d.size() / 3, d.end()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(c.build(Bytes(65535 - c.fixed)));
        try {
            c.build(Bytes(65535 - c.fixed + 1));
            ADD_FAILURE() << "accepted";
        } catch (const Generic& e) {
            EXPECT_EQ(e.detail,
                      "Message size is larger than maximum data size permitted by protocol");
        }
        EXPECT_THROW(c.build(Bytes(65536)), Generic);
    }
    Command<tsl::load_tdd> largest(t, Bytes(65535 - 16));
    EXPECT_EQ(hex_of(largest.RequestBuffer().Shrink(2)), "ffff");
}

TEST(TslProbeCommands, RepliesAcceptedOnlyWithTheirFixedPart) {
    struct Case {
        const char* name;
        std::function<CommandBase*()> make;
        uint16_t id;
        int fixed;
    };
    const TargetSelector t(0, 1);
    const Case cases[] = {
        {"read_probe_info", [] { return new Command<tsl::read_probe_info>(); }, 6, 185},
        {"read_setting", [&] { return new Command<tsl::read_setting>(t, text_bytes("x")); }, 9, 12},
        {"get_xq_mode", [] { return new Command<tsl::get_xq_mode>(); }, 12, 4},
        {"read_diagnostic_file",
         [&] { return new Command<tsl::read_diagnostic_file>(t, text_bytes("f")); }, 15, 4},
        {"autodetect", [] { return new Command<tsl::autodetect>(); }, 3, 0},
        {"probe_tdd", [] { return new Command<tsl::probe_tdd>(); }, 4, 0},
        {"load_tdd", [&] { return new Command<tsl::load_tdd>(t, Bytes()); }, 5, 0},
        {"read_setting_list", [] { return new Command<tsl::read_setting_list>(); }, 8, 0},
        {"write_setting", [&] { return new Command<tsl::write_setting>(t, Bytes(), Bytes()); }, 10,
         0},
        {"enable_core", [&] { return new Command<tsl::enable_core>(t); }, 13, 0},
        {"read_diagnostic_file_list",
         [&] { return new Command<tsl::read_diagnostic_file_list>(t); }, 14, 0},
        {"jtag_scan", [&] { return new Command<tsl::jtag_scan>(t, Bytes(), Bytes()); }, 16, 0},
        {"reset_event_history", [&] { return new Command<tsl::reset_event_history>(t); }, 71, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CommandBase> command(c.make());
        EXPECT_THROW(command->Reply(), Generic);
        EXPECT_THROW(command->ReplyPayloadSize(), Generic);
        // Another command's reply is not this one's.
        EXPECT_THROW(command->AcceptReply(tsl_reply(c.id + 1, Bytes(c.fixed + 3))),
                     Nail::invalid_sequence_number);
        // A probe status error.
        EXPECT_THROW(command->AcceptReply(tsl_reply(c.id, text_bytes("busy"), 2, 7)), ProbeBusy);
        if (c.fixed > 0) {
            EXPECT_THROW(command->AcceptReply(tsl_reply(c.id, Bytes())), PayloadMissing);
            expect_payload_short([&] { command->AcceptReply(tsl_reply(c.id, Bytes(c.fixed - 1))); },
                                 c.fixed);
            // A length word that promises the fixed part while the message stops short of it.
            MessageBuffer cut = tsl_reply(c.id, Bytes(c.fixed + 8, 0x41)).Shrink(16 + c.fixed - 2);
            EXPECT_THROW(command->AcceptReply(MessageBuffer::CopyOf(cut.data(), cut.size())),
                         PayloadShort);
        }
        EXPECT_FALSE(command->HasReply());

        command->AcceptReply(tsl_reply(c.id, Bytes(c.fixed)));
        EXPECT_EQ(command->ReplyPayloadSize(), 0);
        EXPECT_EQ(command->Reply().size(), 0);
        command->AcceptReply(tsl_reply(c.id, Bytes(c.fixed) + bytes_of("c0ffee")));
        EXPECT_EQ(command->ReplyPayloadSize(), 3);
        EXPECT_EQ(hex_of(command->Reply()), "c0ffee");
    }
}

Bytes probe_info_payload() {
    Bytes p;
    auto field = [&](const std::string& text, std::size_t width) {
        Bytes f(width, 0);
        std::copy(text.begin(), text.end(), f.begin());
        p = p + f;
    };
    field("XQ-probe-ABCDEFG", 16); // 16 characters, no terminator
    field("M2", 16);
    field("SN\"42\n", 96);
    field("2024-01-31", 16);
    field("12:34:56", 16);
    p = p + be32(3) + be32(14) + be32(0x1f) + be32(0x1234abcd) + be32(0x27);
    p.push_back(0x01);
    p = p + be32(0x10000);
    p = p + text_bytes("mem regs");
    return p;
}

TEST(TslProbeCommands, ProbeInfoFieldsAndText) {
    Command<tsl::read_probe_info> info;
    info.AcceptReply(tsl_reply(6, probe_info_payload()));
    EXPECT_EQ(info.product(), "XQ-probe-ABCDEFG");
    EXPECT_EQ(info.model(), "M2");
    EXPECT_EQ(info.serial(), "SN\"42\n");
    EXPECT_EQ(info.date(), "2024-01-31");
    EXPECT_EQ(info.time(), "12:34:56");
    EXPECT_EQ(info.vmajor(), 3u);
    EXPECT_EQ(info.vminor(), 14u);
    EXPECT_EQ(info.revision(), 0x1fu);
    EXPECT_EQ(info.build_number(), 0x1234abcdu);
    EXPECT_EQ(info.product_flash_code(), 0x27u);
    EXPECT_EQ(info.endian(), 0x01);
    EXPECT_EQ(info.max_transfer_size(), 0x10000u);
    EXPECT_EQ(hex_of(info.Reply()), hex_of(text_bytes("mem regs").data(), 8));

    EXPECT_EQ(info.FormatRequest(32), "");
    // The peer's texts are escaped so that they cannot break the log line.
    EXPECT_EQ(info.FormatReply(32),
              "product=XQ-probe-ABCDEFG, model=M2, serial=SN\\\"42\\n, date=2024-01-31, "
              "time=12:34:56, vmajor=00000003, vminor=0000000e, revision=0000001f, "
              "build_number=1234abcd, product_flash_code=00000027, "
              "endian=command:little memory_data:big register_data:big variable_params:big "
              "channel_data:big unused_bits:00, max_transfer_size=00010000, "
              "capabilities=[8]\"mem regs\"");
    // The byte limit cuts the capabilities, not their count.
    const std::string limited = info.FormatReply(3);
    EXPECT_EQ(limited.substr(limited.find("capabilities=")), "capabilities=[8]\"mem\"");
}

TEST(TslProbeCommands, EnumerationAndFlagTexts) {
    EXPECT_EQ(tsl::probe_endian_text(0x00), "command:big memory_data:big register_data:big "
                                            "variable_params:big channel_data:big unused_bits:00");
    EXPECT_EQ(tsl::probe_endian_text(0xff),
              "command:little memory_data:little register_data:little variable_params:little "
              "channel_data:little unused_bits:e0");
    EXPECT_EQ(tsl::probe_endian_text(0x28), "command:big memory_data:big register_data:big "
                                            "variable_params:little channel_data:big "
                                            "unused_bits:20");
    EXPECT_EQ(tsl::scope_text(0), "probe");
    EXPECT_EQ(tsl::scope_text(1), "soc");
    EXPECT_EQ(tsl::scope_text(2), "core");
    EXPECT_EQ(tsl::scope_text(3), "<unknown value for scope : 00000003>");
    EXPECT_EQ(tsl::event_flags_text(0xc000000000000001ull),
              "reset_occurred:1 target_powered_off:1 unused_bits:0000000000000001");
    EXPECT_EQ(tsl::event_flags_text(0x4000000000000000ull),
              "reset_occurred:0 target_powered_off:1 unused_bits:0000000000000000");

    Command<tsl::reset_event_history> reset(TargetSelector(0, 1));
    reset.SetFlags(~uint64_t(0));
    EXPECT_EQ(reset.FormatRequest(32),
              "flags=reset_occurred:1 target_powered_off:1 unused_bits:3fffffffffffffff");

    struct ModeCase {
        uint32_t mode;
        const char* text;
    };
    const ModeCase modes[] = {{0, "mode=uncommitted"},
                              {1, "mode=autodetected"},
                              {2, "mode=table"},
                              {3, "mode=scanonly"},
                              {4, "mode=failsafe"},
                              {7, "mode=<unknown value for mode : 0007>"},
                              {0x12345, "mode=<unknown value for mode : 2345>"}};
    for (const ModeCase& m : modes) {
        Command<tsl::get_xq_mode> mode;
        mode.AcceptReply(tsl_reply(12, be32(m.mode)));
        EXPECT_EQ(mode.mode(), m.mode);
        EXPECT_EQ(mode.FormatReply(32), m.text);
        EXPECT_EQ(mode.FormatRequest(32), "");
    }
}

TEST(TslProbeCommands, SettingTexts) {
    const Bytes name = text_bytes(std::string("JTAG Clock", 11)); // with its terminator
    Command<tsl::read_setting> read(TargetSelector(), name);
    EXPECT_EQ(read.FormatRequest(32), "setting=[11]\"JTAG Clock\\x00\"");

    struct Case {
        Bytes payload;
        uint32_t variable_params_order;
        const char* text;
    };
    const Case cases[] = {
        // size 4 but no value bytes
        {be32(4) + be32(4) + be32(0), 1,
         "type=00000004, size=00000004, scope=probe, invalid size parameter"},
        {be32(4) + be32(4) + be32(2) + bytes_of("00000100"), 1,
         "type=00000004, size=00000004, scope=core, \"JTAG Clock\\x00\"=00000100"},
        {be32(4) + be32(4) + be32(1) + bytes_of("88130000"), 0,
         "type=00000004, size=00000004, scope=soc, \"JTAG Clock\\x00\"=00001388"},
        {be32(1) + be32(3) + be32(5) + bytes_of("610a62ff"), 1,
         "type=00000001, size=00000003, scope=<unknown value for scope : 00000005>, "
         "\"JTAG Clock\\x00\"=[3]\"a\\nb\""},
        // a size beyond 32 bits of payload must not wrap around
        {be32(1) + be32(0xffffffff) + be32(0) + bytes_of("00"), 1,
         "type=00000001, size=ffffffff, scope=probe, invalid size parameter"},
    };
    for (const Case& c : cases) {
        read.print_options.variable_params_order = c.variable_params_order;
        read.AcceptReply(tsl_reply(9, c.payload));
        EXPECT_EQ(read.FormatReply(32), c.text);
    }
    EXPECT_EQ(read.type(), 1u);
    EXPECT_EQ(read.size(), 0xffffffffu);
    EXPECT_EQ(read.scope(), 0u);

    Command<tsl::write_setting> write(TargetSelector(), bytes_of("e8030000"), name);
    write.SetType(4);
    write.SetSize(4);
    write.SetScope(1);
    write.print_options.variable_params_order = 0;
    EXPECT_EQ(write.FormatRequest(32),
              "type=00000004, size=00000004, scope=soc, \"JTAG Clock\\x00\"=000003e8");
    // The name shows at most the byte limit of its bytes.
    EXPECT_EQ(write.FormatRequest(4), "type=00000004, size=00000004, scope=soc, \"JTAG\"=000003e8");
    write.SetSize(16);
    EXPECT_EQ(write.FormatRequest(32),
              "type=00000004, size=00000010, scope=soc, invalid size parameter");
    write.AcceptReply(tsl_reply(10, Bytes()));
    EXPECT_EQ(write.FormatReply(32), "");

    Command<tsl::read_setting_list> list;
    list.SetIncludeValues(1);
    EXPECT_EQ(list.FormatRequest(32), "include_values=00000001");
    list.AcceptReply(tsl_reply(8, text_bytes("a=1\nb")));
    EXPECT_EQ(list.FormatReply(32), "settings=[5]\"a=1\\nb\"");
}

TEST(TslProbeCommands, DiagnosticFileTexts) {
    Command<tsl::read_diagnostic_file_list> list{TargetSelector()};
    EXPECT_EQ(list.FormatRequest(32), "");
    list.AcceptReply(tsl_reply(14, text_bytes("log1\nlog2")));
    EXPECT_EQ(list.FormatReply(32), "data=[9]\"log1\\nlog2\"");

    Command<tsl::read_diagnostic_file> file(TargetSelector(), text_bytes(std::string("log1", 5)));
    file.SetRequestOffset(0x200);
    file.SetRequestSize(0x1000);
    EXPECT_EQ(file.FormatRequest(32),
              "request_offset=00000200, request_size=00001000, data=[5]\"log1\\x00\"");
    file.AcceptReply(tsl_reply(15, be32(0x1234)));
    EXPECT_EQ(file.total_size(), 0x1234u);
    EXPECT_EQ(file.FormatReply(32), "total_size=00001234, data=[0]\"\"");
    file.AcceptReply(tsl_reply(15, be32(7) + text_bytes("abc'")));
    EXPECT_EQ(file.FormatReply(2), "total_size=00000007, data=[4]\"ab\"");
}

TEST(TslProbeCommands, ScanTexts) {
    Command<tsl::jtag_scan> scan(TargetSelector(), bytes_of("1f"), bytes_of("a5b6"));
    scan.SetIrLength(5);
    scan.SetDrLength(16);
    EXPECT_EQ(scan.FormatRequest(32), "reserved=00000000, ir_length=00000005, "
                                      "dr_length=00000010, data=[3]\n"
                                      "             0x00000000 1f a5 b6" +
                                          std::string(39, ' ') + "  ...");
    scan.AcceptReply(tsl_reply(16, bytes_of("4142")));
    EXPECT_EQ(scan.FormatReply(32),
              "data=[2]\n             0x00000000 41 42" + std::string(42, ' ') + "  AB");
    EXPECT_EQ(scan.FormatReply(0), "data=[2]");

    Command<tsl::autodetect> autodetect(TargetSelector(), bytes_of("00"));
    EXPECT_EQ(autodetect.FormatRequest(32),
              "data=[1]\n             0x00000000 00" + std::string(45, ' ') + "  .");
    autodetect.AcceptReply(tsl_reply(3, Bytes()));
    EXPECT_EQ(autodetect.FormatReply(32), "");

    // Description words show as 32-bit elements, each from its last byte down.
    Command<tsl::load_tdd> load(TargetSelector(), bytes_of("0102030405060708"));
    const std::string text = load.FormatRequest(32);
    EXPECT_EQ(text.substr(0, 33), "data=[8]\n             0x00000000 ");
    EXPECT_NE(text.find("04030201 08070605"), std::string::npos) << text;
    load.AcceptReply(tsl_reply(5, Bytes()));
    EXPECT_EQ(load.FormatReply(32), "");

    Command<tsl::probe_tdd> probe;
    EXPECT_EQ(probe.FormatRequest(32), "");
    probe.AcceptReply(tsl_reply(4, bytes_of("aabbccdd")));
    const std::string reply = probe.FormatReply(32);
    EXPECT_EQ(reply.substr(0, 9), "data=[4]\n");
    EXPECT_NE(reply.find("ddccbbaa"), std::string::npos) << reply;

    Command<tsl::enable_core> enable{TargetSelector()};
    enable.SetEnable(true);
    EXPECT_EQ(enable.FormatRequest(32), "enable=00000001");
    enable.AcceptReply(tsl_reply(13, Bytes()));
    EXPECT_EQ(enable.FormatReply(32), "");
}

// Printers handed messages whose length words promise more than the bytes present fail with the
// wrapper text or print only what is there; they never read past the message.
TEST(TslProbeCommands, PrintersStayInsideTheMessage) {
    const PrintOptions options;
    const MessageBuffer info = tsl_reply(6, probe_info_payload());
    const MessageView none;
    // Every cut short of the whole message.
    for_each_cut(info.data(), static_cast<std::size_t>(info.size()) - 1,
                 [&](const MessageView& view) {
                     try {
                         tsl::read_probe_info_reply_text(options, view, none, 32);
                     } catch (const std::out_of_range&) {
                     }
                     try {
                         tsl::read_setting_reply_text(options, view, view, 32);
                     } catch (const std::out_of_range&) {
                     }
                     try {
                         tsl::write_setting_request_text(options, view, 32);
                     } catch (const std::out_of_range&) {
                     }
                     try {
                         tsl::jtag_scan_request_text(options, view, 32);
                     } catch (const std::out_of_range&) {
                     }
                     try {
                         tsl::read_diagnostic_file_reply_text(options, view, none, 32);
                     } catch (const std::out_of_range&) {
                     }
                     tsl::probe_tdd_reply_text(options, view, none, 32);
                     tsl::read_setting_list_reply_text(options, view, none, 32);
                 });
    // A length word below the header size: an empty payload.
    Bytes odd = bytes_of("0004000400000000000000000000000041424344");
    EXPECT_EQ(
        tsl::probe_tdd_reply_text(options, MessageView(odd.data(), odd.size()), MessageView(), 32),
        "data=[0]");
}

} // namespace
