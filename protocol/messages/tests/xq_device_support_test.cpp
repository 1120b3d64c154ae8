#include "protocol/messages/xq_device_support.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/messages/tests/support/error_codes.h"
#include "protocol/messages/tests/support/message_bytes.h"

namespace {

using namespace messages_test;

// A device that keeps its command time-out and the requests it was asked to send, and can be
// told to fail a given command.
struct FakeDevice {
    uint64_t GetCommandTimeout() const { return timeout; }
    void SetCommandTimeout(uint64_t value) {
        if (fail_setting) {
            throw std::runtime_error("cannot set");
        }
        timeout = value;
    }
    void Execute(Nail::CommandBase& command) {
        timeouts_seen.push_back(timeout);
        if (sent.size() == fail_at) {
            throw std::runtime_error("no answer");
        }
        sent.push_back(command.Name() + " " + hex_of(command.RequestBuffer()));
    }

    uint64_t timeout = 1000;
    bool fail_setting = false;
    std::size_t fail_at = ~std::size_t(0);
    std::vector<std::string> sent;
    std::vector<uint64_t> timeouts_seen;
};

TEST(XqDeviceSupport, ScopedTimeoutScale) {
    FakeDevice device;
    {
        Nail::ScopedTimeoutScale scale(device, 0);
        EXPECT_EQ(device.timeout, 1000u);
    }
    {
        Nail::ScopedTimeoutScale scale(device, 5);
        EXPECT_EQ(device.timeout, 5000u);
        {
            Nail::ScopedTimeoutScale nested(device, 10);
            EXPECT_EQ(device.timeout, 50000u);
        }
        EXPECT_EQ(device.timeout, 5000u);
    }
    EXPECT_EQ(device.timeout, 1000u);

    // A command that fails under the scaled time-out: the next one runs with the old one.
    device.fail_at = 0;
    Nail::Command<xq::inquiry> first{TargetSelector()};
    try {
        Nail::ScopedTimeoutScale scale(device, 10);
        device.Execute(first);
        FAIL();
    } catch (const std::runtime_error&) {
    }
    device.fail_at = ~std::size_t(0);
    Nail::Command<xq::inquiry> second{TargetSelector()};
    device.Execute(second);
    EXPECT_EQ(device.timeouts_seen, (std::vector<uint64_t>{10000, 1000}));

    // A product beyond 64 bits keeps the longest time-out rather than wrapping.
    device.timeout = uint64_t(1) << 62;
    {
        Nail::ScopedTimeoutScale scale(device, 8);
        EXPECT_EQ(device.timeout, ~uint64_t(0));
    }
    EXPECT_EQ(device.timeout, uint64_t(1) << 62);
    // A failure to put the time-out back does not escape the scope's end.
    {
        Nail::ScopedTimeoutScale scale(device, 1);
        device.fail_setting = true;
    }
}

TEST(XqDeviceSupport, OneCommandPerCore) {
    // Threads 0 and 2 of core 1 and thread 1 of core 0, then a core of another SoC.
    const std::vector<TargetSelector> targets{
        TargetSelector(0, 1, 0), TargetSelector(1, 0, 4),    TargetSelector(0, 1, 2),
        TargetSelector(0, 0, 1), TargetSelector(0, 1, 2, 3),
    };
    const Nail::CoreThreadMasks masks = Nail::GroupThreadsByCore(targets);
    ASSERT_EQ(masks.size(), 3u);
    EXPECT_EQ(masks.begin()->first, TargetSelector(0, 0, 0, -1));

    FakeDevice device;
    Nail::ForEachCoreMask(masks.begin(), masks.end(), Nail::SuspendCoreThreads<FakeDevice>, device);
    EXPECT_EQ(device.sent, (std::vector<std::string>{
                               "suspend 06000000000200000000",
                               "suspend 06000000010500000000",
                               "suspend 06000000001000000000",
                           }));
    device.sent.clear();
    Nail::ForEachCoreMask(masks.begin(), masks.end(), Nail::ResumeCoreThreads<FakeDevice>, device);
    EXPECT_EQ(device.sent.size(), 3u);
    EXPECT_EQ(device.sent[1], "resume 1c000000010500000000");

    // A failure stops the walk: the cores after it get no command.
    device.sent.clear();
    device.fail_at = 1;
    EXPECT_THROW(Nail::ForEachCoreMask(masks.begin(), masks.end(),
                                       Nail::SuspendCoreThreads<FakeDevice>, device),
                 std::runtime_error);
    EXPECT_EQ(device.sent.size(), 1u);
}

TEST(XqDeviceSupport, ThreadsBeyondTheMaskAreRefused) {
    EXPECT_THROW(Nail::GroupThreadsByCore({TargetSelector(0, 0, 1), TargetSelector(0, 0, 8)}),
                 BadParameter);
    EXPECT_TRUE(Nail::GroupThreadsByCore({}).empty());
}

MessageBuffer version_reply(const std::string& revision, const std::string& insig) {
    std::vector<uint8_t> bytes(10 + 44, 0);
    bytes[0] = 4;
    Nail::PutU32(bytes.data() + 6, 44);
    Nail::PutU32(bytes.data() + 10, 2);
    Nail::PutU32(bytes.data() + 14, 11);
    std::copy(revision.begin(), revision.end(), bytes.begin() + 18);
    std::copy(insig.begin(), insig.end(), bytes.begin() + 50);
    return MessageBuffer::CopyOf(bytes.data(), bytes.size());
}

TEST(XqDeviceSupport, FirmwareVersion) {
    const MessageBuffer reply = version_reply("12a4", "0077");
    const Nail::FirmwareVersion version = Nail::DecodeFirmwareVersion(
        Nail::MessageView(reply.data(), static_cast<std::size_t>(reply.size())));
    EXPECT_EQ(version.major, 2u);
    EXPECT_EQ(version.minor, 11u);
    EXPECT_EQ(version.build, 12u);
    EXPECT_EQ(version.revision, 77u);
    EXPECT_EQ(version.name, "12a4");
    EXPECT_EQ(version.banner, "$ZELVersion: 2.11.12.77 12a4 $");

    const MessageBuffer bare = version_reply("rc", "");
    const Nail::FirmwareVersion none = Nail::DecodeFirmwareVersion(
        Nail::MessageView(bare.data(), static_cast<std::size_t>(bare.size())));
    EXPECT_EQ(none.build, 0u);
    EXPECT_EQ(none.revision, 0u);
    EXPECT_EQ(none.banner, "$ZELVersion: 2.11.0.0 rc $");
    EXPECT_THROW(Nail::DecodeFirmwareVersion(Nail::MessageView(reply.data(), 40)),
                 std::out_of_range);
}

} // namespace
