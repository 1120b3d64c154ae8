#include "protocol/messages/xq_dcl_commands.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protocol/messages/tests/support/command_checks.h"
#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"
#include "protocol/messages/tests/support/printed_text.h"
#include "protocol/messages/tests/support/python_layouts.h"
#include "protocol/messages/xq_flash_jtag_commands.h"

namespace {

using namespace messages_test;

// The header and the version bytes: the version is the value 1 with its low byte first.
std::string head_segments(int code, uint16_t sequence, uint32_t core, uint16_t thread,
                          std::size_t payload) {
    return xq_header_piece(code, 0, sequence, core, thread, payload) + " <H:1";
}

std::string u32_segment(std::initializer_list<uint32_t> values) {
    std::string segment = " >" + std::string(values.size(), 'I') + ":";
    for (uint32_t value : values) {
        segment += std::to_string(value) + ",";
    }
    return segment;
}

// The seven requests for random targets, fields, lists and sequence numbers, against the same
// messages packed by Python from the wire layouts. The list words go through the word buffer in
// host order, converted to the big-endian wire order.
TEST(XqDclCommands, RequestsMatchTheWireLayouts) {
    std::mt19937 random(4120);
    std::string layouts;
    std::string ours;
    for (int round = 0; round < 5; ++round) {
        const uint32_t core = random();
        const uint16_t thread = static_cast<uint16_t>(random() % 8);
        const TargetSelector target(random(), core, thread);
        const uint16_t sequence = static_cast<uint16_t>(random());
        const uint32_t a = random();
        const uint32_t b = random();
        std::vector<uint32_t> words(random() % 12);
        for (uint32_t& word : words) {
            word = random();
        }

        auto add = [&](Nail::CommandBase& command, const std::string& layout) {
            command.SetSequenceNumber(sequence);
            ours += hex_of(command.RequestBuffer()) + "\n";
            layouts += layout + "\n";
        };
        const uint16_t probe = 1;
        const int host_order = *reinterpret_cast<const uint8_t*>(&probe) == 1 ? 0 : 1;
        const Nail::WordBuffer list = Nail::MakeWordBuffer(words, host_order, 1);
        Command<xq::dcl_setup_command_list> setup(target, list);
        setup.SetCount(static_cast<uint32_t>(words.size()));
        std::string list_segment;
        if (!words.empty()) {
            list_segment = " >" + std::to_string(words.size()) + "I:";
            for (uint32_t word : words) {
                list_segment += std::to_string(word) + ",";
            }
        }
        add(setup, head_segments(43, sequence, core, thread, 6 + 4 * words.size()) +
                       u32_segment({static_cast<uint32_t>(words.size())}) + list_segment);

        Command<xq::dcl_remove_command_list> remove_list(target);
        remove_list.SetCommandListId(a);
        add(remove_list, head_segments(44, sequence, core, thread, 6) + u32_segment({a}));

        Command<xq::dcl_attach_command_list> attach(target);
        attach.SetCommandListId(a);
        attach.SetEventId(b);
        add(attach, head_segments(45, sequence, core, thread, 10) + u32_segment({a, b}));

        Command<xq::dcl_detach_command_list> detach(target);
        detach.SetCommandListId(b);
        detach.SetEventId(a);
        add(detach, head_segments(46, sequence, core, thread, 10) + u32_segment({b, a}));

        Command<xq::dcl_setup_timed_event> timed(target);
        timed.SetPeriod(a);
        timed.SetRepeat(b);
        add(timed, head_segments(47, sequence, core, thread, 10) + u32_segment({a, b}));

        Command<xq::dcl_remove_event> remove_event(target);
        remove_event.SetEventId(b);
        add(remove_event, head_segments(48, sequence, core, thread, 6) + u32_segment({b}));

        Command<xq::dcl_flush_all> flush(target);
        add(flush, head_segments(49, sequence, core, thread, 2));
    }
    EXPECT_EQ(ours, pack_pieces(layouts));
}

TEST(XqDclCommands, FlushAllForCoreTwoThreadThree) {
    Command<xq::dcl_flush_all> flush(TargetSelector(0, 2, 3));
    EXPECT_EQ(hex_of(flush.RequestBuffer()), "310000000208000000020100");
    EXPECT_EQ(flush.Name(), "dcl_flush_all");
    EXPECT_EQ(flush.TargetText(), "c2t3");
    EXPECT_EQ(flush.FormatRequest(32), "dcl_version=0100");
}

TEST(XqDclCommands, SetupRequestOfThreeWords) {
    const std::vector<uint32_t> words = {1, 0x11223344, 0xa0b0c0d0};
    std::vector<uint8_t> big_endian;
    for (uint32_t word : words) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            big_endian.push_back(static_cast<uint8_t>(word >> shift));
        }
    }
    Command<xq::dcl_setup_command_list> setup(TargetSelector(0, 0, 0), big_endian);
    setup.SetCount(3);
    const MessageBuffer request = setup.RequestBuffer();
    EXPECT_EQ(request.size(), 28);
    EXPECT_EQ(setup.RequestPayloadSize(), 18);
    EXPECT_EQ(hex_of(request.data() + 16, 4), "00000001");
    // Big-endian words dump as little-endian groups: each with its bytes reversed.
    EXPECT_EQ(setup.FormatRequest(8192),
              "dcl_version=0100, count=00000003, data=[12]\n" +
                  dump_line("0x00000000", " 01000000 44332211 d0c0b0a0", 36, ".....\"3D...."));
    // The limit bounds the dump, not the count.
    EXPECT_EQ(setup.FormatRequest(4), "dcl_version=0100, count=00000003, data=[12]\n" +
                                          dump_line("0x00000000", " 01000000", 36, "...."));
}

TEST(XqDclCommands, EmptyListAndSizeLimit) {
    Command<xq::dcl_setup_command_list> empty(TargetSelector(0, 1, 0), ConstBuffer());
    EXPECT_EQ(hex_of(empty.RequestBuffer()), "2b0000000101000000060100"
                                             "00000000");
    EXPECT_EQ(empty.FormatRequest(32), "dcl_version=0100, count=00000000, data=[0]");

    // The payload length carries 16 bits: the 6 fixed bytes leave room for 65529 list bytes.
    const std::vector<uint8_t> big(65536, 0x77);
    Command<xq::dcl_setup_command_list> largest(TargetSelector(0, 0, 0),
                                                ConstBuffer(big.data(), 65529));
    EXPECT_EQ(largest.RequestBuffer().size(), 65545);
    EXPECT_EQ(largest.RequestPayloadSize(), 65535);
    for (std::size_t n : {std::size_t(65530), std::size_t(65535), std::size_t(65536)}) {
        SCOPED_TRACE(n);
        expect_too_large([&] {
            Command<xq::dcl_setup_command_list> refused(TargetSelector(0, 0, 0),
                                                        ConstBuffer(big.data(), n));
        });
    }
}

TEST(XqDclCommands, ReplyPayloadRequirements) {
    const TargetSelector t(0, 0, 0);
    const std::vector<uint8_t> list(4, 0);
    auto setup = [&] { return new Command<xq::dcl_setup_command_list>(t, list); };
    auto timed = [&] { return new Command<xq::dcl_setup_timed_event>(t); };
    auto remove_event = [&] { return new Command<xq::dcl_remove_event>(t); };
    const std::vector<ReplyCase> cases = {
        {setup, 43, 0, 0x90003, "Payload missing, required 6 bytes but got 0"},
        {setup, 43, 1, 0x100003, "Received payload size too short, required 6 bytes but got 1"},
        {setup, 43, 6, 0, ""},
        {timed, 47, 5, 0x100003, "Received payload size too short, required 6 bytes but got 5"},
        {timed, 47, 9, 0, ""},
        {remove_event, 48, 0, 0x90003, "Payload missing, required 2 bytes but got 0"},
        {remove_event, 48, 1, 0x100003,
         "Received payload size too short, required 2 bytes but got 1"},
        {remove_event, 48, 2, 0, ""},
        {[&] { return new Command<xq::dcl_remove_command_list>(t); }, 44, 1, 0x100003,
         "required 2 bytes but got 1"},
        {[&] { return new Command<xq::dcl_attach_command_list>(t); }, 45, 0, 0x90003,
         "required 2 bytes but got 0"},
        {[&] { return new Command<xq::dcl_detach_command_list>(t); }, 46, 2, 0, ""},
        {[&] { return new Command<xq::dcl_flush_all>(t); }, 49, 1, 0x100003,
         "required 2 bytes but got 1"},
    };
    for (const ReplyCase& c : cases) {
        const auto command =
            check_reply_case(c, std::vector<uint8_t>(c.payload, 1), std::vector<uint8_t>(8, 0));
        if (c.error == 0) {
            SCOPED_TRACE(command->Name() + " payload " + std::to_string(c.payload));
            const int fixed = c.code == 43 || c.code == 47 ? 6 : 2;
            EXPECT_EQ(command->ReplyPayloadSize(), static_cast<int>(c.payload) - fixed);
            EXPECT_EQ(command->Reply().size(), static_cast<int>(c.payload) - fixed);
        }
    }
}

TEST(XqDclCommands, ReplyIdentifiersAndTexts) {
    Command<xq::dcl_setup_command_list> setup(TargetSelector(0, 0, 0), ConstBuffer());
    EXPECT_THROW(setup.command_list_id(), Generic);
    setup.AcceptReply(xq_reply(43, {0x01, 0x00, 0xde, 0xad, 0xbe, 0xef, 0x55}));
    EXPECT_EQ(setup.command_list_id(), 0xdeadbeefu);
    EXPECT_EQ(setup.FormatReply(32), "dcl_version=0100, command_list_id=deadbeef");
    EXPECT_EQ(setup.ReplyPayloadSize(), 1);

    Command<xq::dcl_setup_timed_event> timed(TargetSelector(0, 0, 0));
    timed.SetPeriod(0x1000);
    timed.SetRepeat(0xffffffff);
    EXPECT_EQ(timed.FormatRequest(32), "dcl_version=0100, period=00001000, repeat=ffffffff");
    EXPECT_THROW(timed.event_id(), Generic);
    // The version of a reply is printed as it came, and never checked.
    timed.AcceptReply(xq_reply(47, {0x00, 0x01, 0x00, 0x00, 0x00, 0x2a}));
    EXPECT_EQ(timed.event_id(), 42u);
    EXPECT_EQ(timed.FormatReply(32), "dcl_version=0001, event_id=0000002a");
}

TEST(XqDclCommands, RequestAndVersionReplyTexts) {
    const TargetSelector t(0, 0, 0);
    Command<xq::dcl_remove_command_list> remove_list(t);
    remove_list.SetCommandListId(7);
    EXPECT_EQ(remove_list.FormatRequest(32), "dcl_version=0100, command_list_id=00000007");
    Command<xq::dcl_attach_command_list> attach(t);
    attach.SetCommandListId(1);
    attach.SetEventId(0x89abcdef);
    EXPECT_EQ(attach.FormatRequest(32),
              "dcl_version=0100, command_list_id=00000001, event_id=89abcdef");
    Command<xq::dcl_detach_command_list> detach(t);
    detach.SetEventId(2);
    EXPECT_EQ(detach.FormatRequest(32),
              "dcl_version=0100, command_list_id=00000000, event_id=00000002");
    Command<xq::dcl_remove_event> remove_event(t);
    remove_event.SetEventId(3);
    EXPECT_EQ(remove_event.FormatRequest(32), "dcl_version=0100, event_id=00000003");

    attach.AcceptReply(xq_reply(45, {0x01, 0x00}));
    EXPECT_EQ(attach.FormatReply(32), "dcl_version=0100");
    EXPECT_EQ(remove_event.FormatReply(32), "Exception raised when formatting command reply: "
                                            "No message received, cannot access reply");
}

// The printers read what the payload length names and the message holds, whatever a malformed
// message claims.
TEST(XqDclCommands, PrintersStayInsideTheMessage) {
    const Nail::PrintOptions options;
    auto request_text = [&](const std::vector<uint8_t>& bytes) {
        try {
            return xq::dcl_setup_command_list_request_text(
                options, MessageView(bytes.data(), bytes.size()), 32);
        } catch (const std::out_of_range&) {
            return std::string("<out_of_range>");
        }
    };
    // Payload length 4: the count field is not all there, even though bytes trail.
    EXPECT_EQ(request_text({0x2b, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1, 0, 0, 0, 0, 3, 9, 9}),
              "<out_of_range>");
    // Payload length 6, with list bytes trailing the message: no list.
    EXPECT_EQ(request_text({0x2b, 0, 0, 0, 0, 1, 0, 0, 0, 6, 1, 0, 0, 0, 0, 3, 9, 9, 9, 9}),
              "dcl_version=0100, count=00000003, data=[0]");
    // Payload length 30, of which 8 bytes arrived: the list holds the 2 that are there.
    EXPECT_EQ(request_text({0x2b, 0, 0, 0, 0, 1, 0, 0, 0, 30, 1, 0, 0, 0, 0, 3, 0x41, 0x42}),
              "dcl_version=0100, count=00000003, data=[2]\n" +
                  dump_line("0x00000000", " 4241", 36, "AB"));

    // A reply printer given a payload shorter than its fields fails instead of reading on.
    const std::vector<uint8_t> reply = {0x2f, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 5};
    EXPECT_THROW(xq::dcl_setup_timed_event_reply_text(
                     options, MessageView(reply.data(), reply.size()), MessageView(), 32),
                 std::out_of_range);
    EXPECT_EQ(xq::dcl_version_reply_text(options, MessageView(reply.data(), reply.size()),
                                         MessageView(), 32),
              "dcl_version=0100");
}

} // namespace
