#include "protocol/messages/xq_trace_commands.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protocol/messages/tests/support/command_checks.h"
#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"
#include "protocol/messages/tests/support/python_layouts.h"

namespace {

using namespace messages_test;

std::vector<uint8_t> counting(std::size_t count) {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    return bytes;
}

// The five requests for random fields and sequence numbers, against the same messages packed by
// Python from the wire layouts (header: code, flags, sequence, core 0, thread mask 1, length).
TEST(XqTraceCommands, RequestsMatchTheWireLayouts) {
    std::mt19937 random(4121);
    std::string layouts;
    std::string ours;
    for (int round = 0; round < 5; ++round) {
        const uint16_t sequence = static_cast<uint16_t>(random());
        uint32_t v[6];
        for (uint32_t& value : v) {
            value = random();
        }
        auto add = [&](Nail::CommandBase& command, const std::string& format, int code, int payload,
                       std::vector<uint32_t> fields) {
            command.SetSequenceNumber(sequence);
            ours += hex_of(command.RequestBuffer()) + "\n";
            std::string line = ">BBHBBI" + format + ":" + std::to_string(code) + ",0," +
                               std::to_string(sequence) + ",0,1," + std::to_string(payload);
            for (uint32_t field : fields) {
                line += "," + std::to_string(field);
            }
            layouts += line + "\n";
        };
        Command<xq::read_trace_config> read;
        add(read, "", 64, 0, {});

        Command<xq::write_trace_config> write;
        xq::trace_config config;
        config.status = v[0];
        config.source_location = v[1];
        config.destination_location = v[2];
        config.trace_mode = v[3];
        config.wrap_buffer = v[4];
        config.udp_packet_size = v[5];
        write.SetConfig(config);
        add(write, "IIIIII", 65, 24, {v[0], v[1], v[2], v[3], v[4], v[5]});

        Command<xq::poll_xq_trace> poll;
        add(poll, "", 66, 0, {});

        Command<xq::dump_xq_trace_data> dump;
        dump.SetDestinationForData(v[1]);
        dump.SetStartAddress(v[2]);
        dump.SetTransferSize(v[3]);
        add(dump, "III", 67, 12, {v[1], v[2], v[3]});

        Command<xq::get_xq_trace_packet> packet;
        packet.SetTraceSequenceNumber(v[4]);
        add(packet, "I", 68, 4, {v[4]});
    }
    EXPECT_EQ(ours, pack_pieces(layouts));
}

TEST(XqTraceCommands, ReadTraceConfigRequestIsTheHeaderAlone) {
    Command<xq::read_trace_config> read;
    EXPECT_EQ(hex_of(read.RequestBuffer()), "40000000000100000000");
    EXPECT_EQ(read.FormatRequest(32), "");
    EXPECT_EQ(read.Name(), "read_trace_config");
    EXPECT_EQ(read.TargetText(), "c0t0");
}

TEST(XqTraceCommands, ConfigurationRecordTexts) {
    Command<xq::write_trace_config> write;
    xq::trace_config config;
    config.status = 1;
    config.source_location = 2;
    config.destination_location = 3;
    config.trace_mode = 4;
    config.wrap_buffer = 5;
    config.udp_packet_size = 6;
    write.SetConfig(config);
    const char* const text =
        "status=00000001, source_location=00000002, destination_location=00000003, "
        "trace_mode=00000004, wrap_buffer=00000005, udp_packet_size=00000006";
    EXPECT_EQ(write.FormatRequest(32), text);
    write.AcceptReply(xq_reply(65, {}));
    EXPECT_EQ(write.FormatReply(32), "");

    // The read reply carries the same record, and 6 more bytes that are its reply data.
    std::vector<uint8_t> payload(24, 0);
    for (int i = 0; i < 6; ++i) {
        payload[4 * i + 3] = static_cast<uint8_t>(i + 1);
    }
    payload.insert(payload.end(), {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6});
    Command<xq::read_trace_config> read;
    EXPECT_THROW(read.config(), Generic);
    read.AcceptReply(xq_reply(64, payload));
    EXPECT_EQ(read.FormatReply(32), text);
    EXPECT_EQ(read.ReplyPayloadSize(), 6);
    EXPECT_EQ(hex_of(read.Reply()), "a1a2a3a4a5a6");
    const xq::trace_config got = read.config();
    EXPECT_EQ(got.status, 1u);
    EXPECT_EQ(got.source_location, 2u);
    EXPECT_EQ(got.destination_location, 3u);
    EXPECT_EQ(got.trace_mode, 4u);
    EXPECT_EQ(got.wrap_buffer, 5u);
    EXPECT_EQ(got.udp_packet_size, 6u);
}

TEST(XqTraceCommands, ReplyPayloadRequirements) {
    auto read = [] { return new Command<xq::read_trace_config>(); };
    auto poll = [] { return new Command<xq::poll_xq_trace>(); };
    auto packet = [] { return new Command<xq::get_xq_trace_packet>(); };
    const std::vector<ReplyCase> cases = {
        {read, 64, 0, 0x90003, "Payload missing, required 24 bytes but got 0"},
        {read, 64, 23, 0x100003, "Received payload size too short, required 24 bytes but got 23"},
        {read, 64, 24, 0, ""},
        {poll, 66, 0, 0x90003, "Payload missing, required 8 bytes but got 0"},
        {poll, 66, 7, 0x100003, "Received payload size too short, required 8 bytes but got 7"},
        {poll, 66, 8, 0, ""},
        {packet, 68, 0, 0x90003, "Payload missing, required 6 bytes but got 0"},
        {packet, 68, 5, 0x100003, "Received payload size too short, required 6 bytes but got 5"},
        {packet, 68, 6, 0, ""},
        {[] { return new Command<xq::write_trace_config>(); }, 65, 0, 0, ""},
        {[] { return new Command<xq::dump_xq_trace_data>(); }, 67, 0, 0, ""},
    };
    for (const ReplyCase& c : cases) {
        const auto command = check_reply_case(c, counting(c.payload), counting(30));
        if (c.error == 0) {
            EXPECT_EQ(command->Reply().size(), 0) << command->Name();
        }
    }
}

TEST(XqTraceCommands, PollReplyFields) {
    Command<xq::poll_xq_trace> poll;
    EXPECT_THROW(poll.xq_trace_state(), Generic);
    poll.AcceptReply(xq_reply(66, {0, 0, 0, 3, 0x80, 0, 0x10, 0}));
    EXPECT_EQ(poll.xq_trace_state(), 3u);
    EXPECT_EQ(poll.trace_data_size(), 0x80001000u);
    EXPECT_EQ(poll.FormatReply(32), "xq_trace_state=00000003, trace_data_size=80001000");
    EXPECT_EQ(poll.FormatRequest(32), "");
}

TEST(XqTraceCommands, DumpIsSentWithoutAReplyButPrintsOne) {
    Command<xq::dump_xq_trace_data> dump;
    dump.SetDestinationForData(50123);
    dump.SetStartAddress(0x80000000);
    dump.SetTransferSize(0x10000);
    EXPECT_EQ(dump.FormatRequest(32),
              "destination_for_data=0000c3cb, start_address=80000000, transfer_size=00010000");
    dump.expects_reply = false;
    dump.AcceptReply(xq_reply(67, {}));
    EXPECT_EQ(dump.FormatReply(32), "");
    EXPECT_EQ(dump.ReplyPayloadSize(), 0);
}

TEST(XqTraceCommands, TracePacketReplyCarriesItsNumberAndData) {
    Command<xq::get_xq_trace_packet> packet;
    packet.SetTraceSequenceNumber(17);
    EXPECT_EQ(packet.FormatRequest(32), "trace_sequence_number=00000011");
    EXPECT_THROW(packet.trace_sequence_number(), Generic);
    // Another packet than the one asked for is still this command's reply.
    packet.AcceptReply(xq_reply(68, {0xff, 0xff, 0, 0, 0, 18, 'd', 'a', 't', 'a'}));
    EXPECT_EQ(packet.trace_sequence_number(), 18u);
    EXPECT_EQ(packet.FormatReply(32), "trace_sequence_number=00000012");
    EXPECT_EQ(packet.ReplyPayloadSize(), 4);
    EXPECT_EQ(hex_of(packet.Reply()), "64617461");
}

// The printers read what the payload length names, whatever a malformed message claims.
TEST(XqTraceCommands, PrintersStayInsideThePayload) {
    const Nail::PrintOptions options;
    // Payload length 4 followed by bytes the length does not cover.
    const std::vector<uint8_t> poll = {0x42, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2};
    EXPECT_THROW(
        xq::poll_xq_trace_reply_text(options, MessageView(poll.data(), poll.size()), {}, 32),
        std::out_of_range);
    // A whole record present, but the payload length names none of it.
    const std::vector<uint8_t> config(40, 0);
    EXPECT_THROW(
        xq::write_trace_config_request_text(options, MessageView(config.data(), config.size()), 32),
        std::out_of_range);
    const std::vector<uint8_t> packet = {0x44, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0};
    EXPECT_THROW(xq::get_xq_trace_packet_reply_text(
                     options, MessageView(packet.data(), packet.size()), {}, 32),
                 std::out_of_range);
}

} // namespace
