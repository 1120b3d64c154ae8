#include "protocol/messages/xq_run_control_commands.h"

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

namespace {

using namespace messages_test;

// Every request, for random targets and sender fields, against the layouts packed by Python.
TEST(XqRunControlCommands, RequestsMatchTheWireLayouts) {
    const std::string script = R"(
import struct,sys
codes={'read_version':4,'reset_and_debug':5,'suspend':6,'inquiry':10,'xq_reset':11,
       'make_safe':13,'profile_data_request':14,'resume':28,'get_xq_mode':69,'enable_core':70}
untargeted=('read_version','xq_reset','get_xq_mode')
for line in sys.argv[1].split():
  k,core,th,marker,further,tpp,ssp,enable,mask=line.split(',')
  core,th,marker,further,tpp,ssp,enable,mask=map(int,(core,th,marker,further,tpp,ssp,enable,mask))
  if k in untargeted: core,m=0,1
  else: m=1<<th
  if k in ('suspend','resume') and mask>=0: m=mask
  body=b''
  if k=='profile_data_request': body=struct.pack('>HBB',0,marker,(further&0xfc)|tpp|(2 if ssp else 0))
  if k=='enable_core': body=struct.pack('>H',enable)
  print((struct.pack('>BBHBBI',codes[k],0,0,core,m,len(body))+body).hex())
)";
    const char* kinds[] = {
        "read_version", "reset_and_debug",      "suspend", "inquiry",     "xq_reset",
        "make_safe",    "profile_data_request", "resume",  "get_xq_mode", "enable_core"};
    std::mt19937 random(11);
    std::string input;
    std::string ours;
    for (int i = 0; i < 60; ++i) {
        const std::string kind = kinds[i % 10];
        const uint32_t core = random() % 256;
        const uint16_t thread = static_cast<uint16_t>(random() % 8);
        const TargetSelector target(random() % 4, core, thread, static_cast<int16_t>(random() % 3));
        Nail::ProfileRequest profile;
        profile.marker = static_cast<uint8_t>(random());
        profile.further_flags = static_cast<uint8_t>(random());
        profile.generate_tpp = random() % 2;
        profile.generate_ssp = random() % 2;
        const uint8_t enable = static_cast<uint8_t>(random());
        const int mask = (i / 10) % 2 ? static_cast<int>(random() % 256) : -1;
        std::unique_ptr<CommandBase> command;
        if (kind == "read_version") {
            command = std::make_unique<Command<xq::read_version>>();
        } else if (kind == "reset_and_debug") {
            command = std::make_unique<Command<xq::reset_and_debug>>(target);
        } else if (kind == "suspend") {
            auto c = std::make_unique<Command<xq::suspend>>(target);
            if (mask >= 0) {
                c->SetThreadMask(static_cast<uint8_t>(mask));
            }
            command = std::move(c);
        } else if (kind == "inquiry") {
            command = std::make_unique<Command<xq::inquiry>>(target);
        } else if (kind == "xq_reset") {
            command = std::make_unique<Command<xq::xq_reset>>();
        } else if (kind == "make_safe") {
            command = std::make_unique<Command<xq::make_safe>>(target);
        } else if (kind == "profile_data_request") {
            auto c = std::make_unique<Command<xq::profile_data_request>>(target);
            c->SetRequest(profile);
            command = std::move(c);
        } else if (kind == "resume") {
            auto c = std::make_unique<Command<xq::resume>>(target);
            if (mask >= 0) {
                c->SetThreadMask(static_cast<uint8_t>(mask));
            }
            command = std::move(c);
        } else if (kind == "get_xq_mode") {
            command = std::make_unique<Command<xq::get_xq_mode>>();
        } else {
            auto c = std::make_unique<Command<xq::enable_core>>(target);
            c->SetEnable(enable);
            command = std::move(c);
        }
        EXPECT_EQ(command->Name(), kind);
        input += kind + "," + std::to_string(core) + "," + std::to_string(thread) + "," +
                 std::to_string(profile.marker) + "," + std::to_string(profile.further_flags) +
                 "," + std::to_string(profile.generate_tpp) + "," +
                 std::to_string(profile.generate_ssp) + "," + std::to_string(enable) + "," +
                 std::to_string(mask) + "\n";
        ours += hex_of(command->RequestBuffer()) + "\n";
    }
    EXPECT_EQ(ours, test_support::run_python(script, {input}));
}

TEST(XqRunControlCommands, ThreadMasks) {
    // Threads 0 and 2 of core 1 travel as one suspend with mask 0x05.
    Command<xq::suspend> suspend(TargetSelector(0, 1, 0));
    suspend.SetThreadMask(xq::ThreadMaskOf({0, 2}));
    EXPECT_EQ(hex_of(suspend.RequestBuffer()), "06000000010500000000");
    EXPECT_EQ(suspend.TargetText(), "c1t0+2");
    EXPECT_EQ(hex_of(Command<xq::resume>(TargetSelector(0, 0, 3)).RequestBuffer()),
              "1c000000000800000000");
    // A thread that the mask byte cannot name is refused, not sent with another mask.
    EXPECT_THROW(xq::ThreadMaskOf({1, 8}), BadParameter);
    EXPECT_THROW(Command<xq::suspend>(TargetSelector(0, 0, 8)), BadParameter);
    EXPECT_THROW(Command<xq::inquiry>(TargetSelector(0, 0, 0xFFFF)), BadParameter);
}

// The least reply payload of each command: accepted at the limit, refused one below, and an
// empty payload refused with its own error; commands without a limit take an empty payload.
TEST(XqRunControlCommands, ReplySizes) {
    struct Case {
        std::function<std::unique_ptr<CommandBase>()> make;
        uint8_t code;
        int fixed;
        int required;
    };
    const TargetSelector t(0, 2, 1);
    const Case cases[] = {
        {[] { return std::make_unique<Command<xq::read_version>>(); }, 4, 44, 44},
        {[t] { return std::make_unique<Command<xq::reset_and_debug>>(t); }, 5, 0, 0},
        {[t] { return std::make_unique<Command<xq::suspend>>(t); }, 6, 0, 0},
        {[t] { return std::make_unique<Command<xq::inquiry>>(t); }, 10, 44, 12},
        {[] { return std::make_unique<Command<xq::xq_reset>>(); }, 11, 0, 0},
        {[t] { return std::make_unique<Command<xq::make_safe>>(t); }, 13, 0, 0},
        {[t] { return std::make_unique<Command<xq::profile_data_request>>(t); }, 14, 88, 88},
        {[t] { return std::make_unique<Command<xq::resume>>(t); }, 28, 0, 0},
        {[] { return std::make_unique<Command<xq::get_xq_mode>>(); }, 69, 2, 2},
        {[t] { return std::make_unique<Command<xq::enable_core>>(t); }, 70, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        if (c.required == 0) {
            auto command = c.make();
            command->AcceptReply(xq_reply(c.code, {}));
            EXPECT_TRUE(command->HasReply());
            EXPECT_EQ(command->ReplyPayloadSize(), 0);
            EXPECT_EQ(command->FormatReply(32), "");
            continue;
        }
        auto missing = c.make();
        expect_payload_missing([&] { missing->AcceptReply(xq_reply(c.code, {})); }, c.required);
        EXPECT_FALSE(missing->HasReply());
        auto short_reply = c.make();
        expect_payload_short(
            [&] {
                short_reply->AcceptReply(xq_reply(
                    c.code, std::vector<uint8_t>(static_cast<std::size_t>(c.required - 1))));
            },
            c.required);
        EXPECT_FALSE(short_reply->HasReply());
        // A reply for another command is not this one's, however long.
        auto other = c.make();
        EXPECT_THROW(other->AcceptReply(
                         xq_reply(static_cast<uint8_t>(c.code + 1), std::vector<uint8_t>(100))),
                     Nail::invalid_sequence_number);
        auto accepted = c.make();
        accepted->AcceptReply(
            xq_reply(c.code, std::vector<uint8_t>(static_cast<std::size_t>(c.fixed + 3), 0x41)));
        EXPECT_EQ(accepted->ReplyPayloadSize(), 3);
        EXPECT_EQ(hex_of(accepted->Reply()), "414141");
    }
    EXPECT_NO_THROW(xq::CheckReplyPayload44(44));
    EXPECT_THROW(xq::CheckReplyPayload44(43), PayloadShort);
    EXPECT_THROW(xq::CheckReplyPayload88(0), PayloadMissing);
    EXPECT_THROW(xq::CheckReplyPayload88(87), PayloadShort);
}

TEST(XqRunControlCommands, InquiryReplyFields) {
    // pc, state, reason, extended status, target status and history, probe status and history,
    // then the channel bitmap.
    const std::string fields = "80001234"
                               "09"
                               "03"
                               "0180"
                               "a5"
                               "5a"
                               "ff"
                               "0c";
    std::string bitmap;
    for (int i = 0; i < 32; ++i) {
        bitmap += hex_of(std::vector<uint8_t>{static_cast<uint8_t>(i * 9 + 1)}.data(), 1);
    }
    Command<xq::inquiry> full(TargetSelector(0, 1, 2));
    full.AcceptReply(xq_reply(10, bytes_of(fields + bitmap)));
    EXPECT_EQ(full.pc(), 0x80001234u);
    EXPECT_EQ(full.signal_number(), 9);
    EXPECT_EQ(full.signal_category(), 3);
    EXPECT_EQ(full.extended_status_data(), 0x0180);
    EXPECT_EQ(full.target_status(), 0xa5);
    EXPECT_EQ(full.target_history(), 0x5a);
    EXPECT_EQ(full.xq_status(), 0xff);
    EXPECT_EQ(full.xq_history(), 0x0c);
    ASSERT_TRUE(full.has_channel_bitmap());
    const auto bits = full.channel_bitmap();
    EXPECT_EQ(hex_of(bits.data(), bits.size()), bitmap);
    EXPECT_EQ(full.ReplyPayloadSize(), 0);

    // 43 payload bytes: no bitmap, and nothing is read past the message.
    Command<xq::inquiry> partial(TargetSelector(0, 1, 2));
    partial.AcceptReply(xq_reply(10, bytes_of(fields + bitmap.substr(0, 62))));
    EXPECT_FALSE(partial.has_channel_bitmap());
    EXPECT_THROW(partial.channel_bitmap(), std::out_of_range);
    EXPECT_EQ(partial.ReplyPayloadSize(), -1);
    EXPECT_TRUE(partial.Reply().empty());

    // Exactly 12 bytes: accepted, and every field prints.
    Command<xq::inquiry> least(TargetSelector(0, 1, 2));
    least.AcceptReply(xq_reply(10, bytes_of(fields)));
    EXPECT_EQ(least.FormatReply(32),
              "pc=80001234, signal_number=<unknown value for signal_number : 09>, "
              "signal_category=<unknown value for signal_category : 03>, "
              "extended_status_data=step_acknowledge_bit:1 implicit_stop_bit:1 "
              "unused_bits:0000, "
              "target_status=console_powered_off:1 console_resetting:0 stub_1k_loaded:1 "
              "stub_full_loaded:0 stub_1k_failed:0 stub_full_failed:1 stub_full_corrupted:0 "
              "stub_full_reloaded:1 unused_bits:00, "
              "target_history=console_powered_off:0 console_resetting:1 stub_1k_loaded:0 "
              "stub_full_loaded:1 stub_1k_failed:1 stub_full_failed:0 stub_full_corrupted:1 "
              "stub_full_reloaded:0 unused_bits:00, "
              "xq_status=flash_stub_not_present:1 unmatched_version_numbers:1 unused_bits:f3, "
              "xq_history=flash_stub_not_present:1 unmatched_version_numbers:1 "
              "unused_bits:00");
    EXPECT_EQ(least.FormatRequest(32), "");
}

TEST(XqRunControlCommands, PrintersStayInsideTheMessage) {
    const Nail::PrintOptions options;
    // The length field names 2 payload bytes; the bytes that trail it are not the reply's.
    const MessageBuffer cut = xq_reply(10, bytes_of("8000123401"));
    Nail::PutU32(cut.data() + 6, 2);
    EXPECT_THROW(xq::inquiry_reply_text(options, view_of(cut), MessageView(), 32),
                 std::out_of_range);
    // A message shorter than its length field claims.
    const MessageBuffer truncated = xq_reply(14, std::vector<uint8_t>(40));
    Nail::PutU32(truncated.data() + 6, 88);
    EXPECT_THROW(
        xq::profile_data_request_reply_text(options, view_of(truncated), MessageView(), 32),
        std::out_of_range);
    EXPECT_THROW(Nail::DecodeProfileData(view_of(truncated)), std::out_of_range);
    EXPECT_THROW(xq::read_version_reply_text(options, view_of(xq_reply(4, {})), MessageView(), 32),
                 std::out_of_range);
}

TEST(XqRunControlCommands, ProfileSample) {
    std::mt19937 random(5);
    std::vector<uint8_t> payload(88);
    for (uint8_t& b : payload) {
        b = static_cast<uint8_t>(random());
    }
    payload[22] = 0xF5; // num_trace_sets 5, spare bits 0x70, mode 1
    // The fields as Python reads them from the same bytes.
    const std::string decoded = test_support::run_python(
        "import struct,sys\n"
        "b=bytes.fromhex(sys.argv[1])\n"
        "f=struct.unpack('>6s6sIIHBB16I',b)\n"
        "print(f[0].hex(),f[1].hex(),f[2],f[3],f[5]&15,f[5]>>7,f[5]&0x70,f[6],*f[7:])\n",
        {hex_of(payload.data(), payload.size())});
    Command<xq::profile_data_request> command(TargetSelector(0, 3, 1));
    command.AcceptReply(xq_reply(14, payload));
    const Nail::ProfileData data = command.profile_data();
    std::string ours = hex_of(data.first_block.data(), 6) + " " +
                       hex_of(data.second_block.data(), 6) + " " + std::to_string(data.pc) + " " +
                       std::to_string(data.sp) + " " + std::to_string(data.num_trace_sets) + " " +
                       std::to_string(data.mode) + " " + std::to_string(data.spare_flag_bits) +
                       " " + std::to_string(data.trmcr);
    for (uint32_t word : data.trace) {
        ours += " " + std::to_string(word);
    }
    EXPECT_EQ(ours + "\n", decoded);

    Command<xq::profile_data_request> known{TargetSelector()};
    std::vector<uint8_t> sample(88, 0);
    Nail::PutU32(sample.data() + 12, 0x80000100);
    Nail::PutU32(sample.data() + 16, 0x7ffffff0);
    sample[22] = 0x8F;
    sample[23] = 0x2a;
    for (uint32_t i = 0; i < 16; ++i) {
        Nail::PutU32(sample.data() + 24 + 4 * i, i + 1);
    }
    known.AcceptReply(xq_reply(14, sample));
    EXPECT_EQ(known.FormatReply(32),
              "pc=80000100, sp=7ffffff0, flags=num_trace_sets:f mode:1 unused_bits:00, "
              "trmcr=2a, src1=00000001, dest1=00000002, src2=00000003, dest2=00000004, "
              "src3=00000005, dest3=00000006, src4=00000007, dest4=00000008, "
              "src5=00000009, dest5=0000000a, src6=0000000b, dest6=0000000c, "
              "src7=0000000d, dest7=0000000e, src8=0000000f, dest8=00000010");
}

TEST(XqRunControlCommands, TextForms) {
    Command<xq::profile_data_request> profile{TargetSelector()};
    profile.SetMarker(1);
    profile.SetFlags(3);
    EXPECT_EQ(profile.FormatRequest(32),
              "marker=start, flags=generate_tpp:1 generate_ssp:1 unused_bits:00");
    profile.SetFlags(0xFE);
    EXPECT_EQ(profile.FormatRequest(32),
              "marker=start, flags=generate_tpp:0 generate_ssp:1 unused_bits:fc");
    profile.SetMarker(5);
    EXPECT_EQ(profile.FormatRequest(32).substr(0, 38), "marker=<unknown value for marker : 05>");

    Command<xq::enable_core> enable{TargetSelector()};
    enable.SetEnable(1);
    EXPECT_EQ(enable.FormatRequest(32), "enable=0001");

    EXPECT_EQ(xq::extended_status_text(0xFFFF),
              "step_acknowledge_bit:1 implicit_stop_bit:1 unused_bits:fe7f");
    EXPECT_EQ(xq::profile_sample_flags_text(0x8F), "num_trace_sets:f mode:1 unused_bits:00");
    EXPECT_EQ(xq::profile_sample_flags_text(0x73), "num_trace_sets:3 mode:0 unused_bits:70");
    EXPECT_EQ(xq::signal_number_text(14), "debugging_disabled");
    EXPECT_EQ(xq::signal_category_text(14), "pyrn_locked_up");

    const char* resets[] = {"probe",         "soft",         "hard_run", "hard_halt", "hard_auto",
                            "hard_all_halt", "hard_all_run", "tap_both", "tap_async", "tap_sync"};
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(xq::reset_type_text(i), resets[i]);
    }
    EXPECT_EQ(xq::reset_type_text(10), "<unknown value for reset_type : 0000000a>");

    // A revision filling its field, an empty date, and a peer's text that would break the line.
    Command<xq::read_version> version;
    version.AcceptReply(xq_reply(4, bytes_of("00000002"
                                             "0000000b"
                                             "31323334" +
                                             std::string(32, '0') +
                                             "31323a30303a3031000000ff"
                                             "41220a00")));
    EXPECT_EQ(version.vmajor(), 2u);
    EXPECT_EQ(version.revision(), "1234");
    EXPECT_EQ(version.date(), "");
    EXPECT_EQ(version.insig(), "A\"\n");
    EXPECT_EQ(version.FormatReply(32), "vmajor=00000002, vminor=0000000b, revision=1234, date=, "
                                       "time=12:00:01, insig=A\\\"\\n");
    EXPECT_EQ(version.FormatRequest(32), "");

    Command<xq::get_xq_mode> mode;
    mode.AcceptReply(xq_reply(69, bytes_of("0002")));
    EXPECT_EQ(mode.mode(), 2);
    EXPECT_EQ(mode.FormatReply(32), "mode=table");
    EXPECT_EQ(mode.FormatRequest(32), "");
    EXPECT_EQ(Command<xq::inquiry>(TargetSelector()).FormatReply(32),
              "Exception raised when formatting command reply: "
              "No message received, cannot access reply");
}

} // namespace
