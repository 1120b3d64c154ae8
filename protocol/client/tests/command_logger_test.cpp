/*
 * Drives a command logger with hand-made read_channel exchanges and compares the level and text of
 * the lines it writes. The logger comes from MakeFakeTimerCommandLogger, so the time stamps and
 * durations are exact and can be compared as text. Commands go in through LogRequest, then
 * LogReply or LogFailure, and the lines come out in a capture_logger, whose threshold decides
 * whether requests are written at once or held back until a failure. Folding of repeats depends on
 * what was logged before, so the order of calls inside a test matters.
 */
#include "protocol/client/command_logger.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "protocol/client/transaction_log.h"
#include "protocol/errors/error.h"
#include "protocol/messages/channel_commands.h"

namespace {

using Nail::Command;
using Nail::MessageBuffer;
using Nail::TargetSelector;

// Keeps the level beside the text, because several tests tell an expected failure (20) from an
// unexpected one (40) by the level alone.
class capture_logger : public zel::logger {
public:
    explicit capture_logger(int threshold = 20) : threshold_(threshold) {}
    int level() const override { return threshold_; }
    std::vector<std::pair<int, std::string>> lines;

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        lines.emplace_back(level, text);
    }

private:
    int threshold_;
};

// A read_channel exchange on channel 1 whose reply carries the given count.
struct exchange {
    Command<tsl::read_channel> command;
    exchange(const TargetSelector& target, uint32_t count) : command(target) {
        command.SetChannel(1);
        command.SetCount(4);
        // The reply is 20 bytes long, which reply[1] repeats, and its count sits at offset 16. No
        // channel data follows the count, which is why a count of 4 is logged beside data=[0].
        std::vector<uint8_t> reply(20, 0);
        reply[1] = 20;
        reply[3] = 45;
        Nail::PutU32(&reply[16], count);
        command.AcceptReply(MessageBuffer::CopyOf(reply.data(), reply.size()));
    }
};

const VrellSerialNum probe(VrellSerialNum::ZaZez, "00042");

TEST(CommandLogger, RequestAndReplyLinesWithFakeTime) {
    capture_logger log;
    auto logger = Nail::MakeFakeTimerCommandLogger(log, probe);
    exchange one(TargetSelector(0, 1, 0), 4);
    logger->LogRequest(one.command, 32);
    logger->LogReply(one.command, 0, 32);
    const std::string id = probe.ToString();
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].second,
              "0.000001 [" + id + " s0c1t0] read_channel(channel_no=00000001, requested=00000004)");
    // The reply is stamped one microsecond after its request, and that difference is the duration
    // at the end of the line.
    EXPECT_EQ(log.lines[1].second, "0.000002 [" + id +
                                       " s0c1t0] read_channel -> (bytes_read_count=00000004, "
                                       "data=[0]) [0 retries, 0.000001s]");
    EXPECT_EQ(log.lines[1].first, 20);
}

TEST(CommandLogger, IdenticalExchangesFold) {
    capture_logger log;
    auto logger = Nail::MakeFakeTimerCommandLogger(log, probe);
    // The first round is written in full as two lines. Rounds two and three fold, and their
    // retries and times are summed: 1 + 2 gives 3 retries, and twice 0.000001s gives 0.000002s.
    // The fold line appears when the different request arrives, so it comes third of four.
    for (int i = 0; i < 3; ++i) {
        exchange same(TargetSelector(0, 1, 0), 4);
        logger->LogRequest(same.command, 32);
        logger->LogReply(same.command, static_cast<unsigned>(i), 32);
    }
    // The same request to another target is a new request.
    exchange other(TargetSelector(0, 2, 0), 4);
    logger->LogRequest(other.command, 32);
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_NE(log.lines[2].second.find("read_channel -> repeated 2 times [3 retries, "
                                       "0.000002s in all]"),
              std::string::npos)
        << log.lines[2].second;
    EXPECT_NE(log.lines[3].second.find("s0c2t0] read_channel(channel_no"), std::string::npos);
    // A pending repeat is written when the device goes.
    exchange again(TargetSelector(0, 2, 0), 4);
    // This reply is written in full and becomes the one that the next, identical exchange folds
    // into. That fold stays pending until FlushRepeats writes it.
    logger->LogReply(other.command, 0, 32);
    logger->LogRequest(again.command, 32);
    logger->LogReply(again.command, 0, 32);
    logger->FlushRepeats();
    EXPECT_NE(log.lines.back().second.find("repeated 1 times"), std::string::npos);
}

TEST(CommandLogger, FailuresByExpectation) {
    capture_logger quiet(30); // above information: request lines are not written
    auto logger = Nail::MakeFakeTimerCommandLogger(quiet, probe);
    exchange one(TargetSelector(0, 1, 0), 4);
    logger->LogRequest(one.command, 32);
    // At threshold 30 the request was held back, so the failure brings it out at level 40 with its
    // own earlier stamp.
    logger->LogFailure(one.command, 2, "Command timed out", 0x20003, 32);
    ASSERT_EQ(quiet.lines.size(), 2u);
    EXPECT_EQ(quiet.lines[0],
              std::make_pair(40, std::string("0.000001 read_channel(channel_no=00000001, "
                                             "requested=00000004)")));
    EXPECT_EQ(quiet.lines[1].first, 40);
    EXPECT_NE(quiet.lines[1].second.find("read_channel -> Command timed out [2 retries"),
              std::string::npos);

    capture_logger log;
    auto expecting = Nail::MakeFakeTimerCommandLogger(log, probe);
    expecting->ExpectError(0x20003);
    expecting->LogRequest(one.command, 32);
    expecting->LogFailure(one.command, 0, "Command timed out", 0x20003, 32);
    // An expected failure is logged at level 20 and folds like a reply, so the second one adds no
    // line yet.
    expecting->LogFailure(one.command, 0, "Command timed out", 0x20003, 32);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1].first, 20);
    expecting->ClearExpectedErrors();
    expecting->LogFailure(one.command, 0, "Command timed out", 0x20003, 32);
    ASSERT_EQ(log.lines.size(), 4u) << "the unexpected failure flushes the repeat and never folds";
    EXPECT_NE(log.lines[2].second.find("repeated 1 times"), std::string::npos);
    EXPECT_EQ(log.lines[3].first, 40);
}

TEST(CommandLogger, AFailureAfterANestedExchangeNamesTheFailingRequest) {
    // A reconnection logs its connect exchange between the request of a command and the
    // command's failure; below the information level the failure's line still names the
    // command's own request.
    capture_logger quiet(30);
    auto logger = Nail::MakeFakeTimerCommandLogger(quiet, probe);
    exchange failing(TargetSelector(0, 1, 0), 4);
    exchange nested(TargetSelector(0, 1, 0), 4);
    nested.command.SetChannel(7);
    logger->LogRequest(failing.command, 32);
    logger->LogRequest(nested.command, 32);
    logger->LogReply(nested.command, 0, 32);
    logger->LogFailure(failing.command, 0, "The connection to the probe was lost", 0x20002, 32);
    ASSERT_EQ(quiet.lines.size(), 2u);
    // Channel 00000001, not the nested 00000007, shows whose request was written, although the
    // stamp is that of the second clock reading.
    EXPECT_EQ(quiet.lines[0],
              std::make_pair(40, std::string("0.000002 read_channel(channel_no=00000001, "
                                             "requested=00000004)")));
}

} // namespace
