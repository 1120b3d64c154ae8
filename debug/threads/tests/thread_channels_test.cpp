#include "debug/threads/thread_channels.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

using xq_test::model_comms;
using xq_test::model_thread;

// Every text it was told, as "code:text".
class RecordingListener : public ChannelListener {
public:
    void OnChannelText(const STPID&, std::uint32_t code, const std::string& text) override {
        heard.push_back(std::to_string(code) + ":" + text);
    }
    std::vector<std::string> heard;
};

// A comms whose channel reads claim far more bytes than the buffer holds.
class OverstatingComms : public model_comms {
public:
    bool ReadChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                     std::uint32_t& count, void* buffer, bool useTimeout,
                     std::uint32_t timeoutMs) override {
        const bool ok =
            model_comms::ReadChannel(target, channel, size, count, buffer, useTimeout, timeoutMs);
        count = 0xffffffffu;
        return ok;
    }
};

// A thread that counts the model hooks the settings call.
class HookThread : public model_thread {
public:
    using model_thread::model_thread;
    void ApplyABI(std::uint32_t abiCode) override { applied.push_back(abiCode); }
    void OnRegisterNamingChanged() override { ++namingChanges; }
    std::vector<std::uint32_t> applied;
    int namingChanges = 0;
};

void Queue(model_comms& comms, std::uint32_t channel, const std::string& bytes) {
    auto& queue = comms.channels[channel];
    queue.insert(queue.end(), bytes.begin(), bytes.end());
}

} // namespace

TEST(ThreadChannels, ReadsTextWithoutNulBytes) {
    struct Case {
        const char* name;
        bool channelExists;
        std::string queued;
        const char* failing;
        std::string text;
        std::vector<std::string> calls;
    };
    const std::string big(9000, 'q');
    const Case cases[] = {
        {"nul dropped",
         true,
         std::string("ab\0c", 4),
         "",
         "abc",
         {"ChannelDataReady 2", "ReadChannel 2 8192"}},
        {"nothing waiting", true, "", "", "", {"ChannelDataReady 2"}},
        {"no such channel", false, "", "", "", {"ChannelDataReady 2"}},
        {"ready check fails", true, "abc", "ChannelDataReady", "", {"ChannelDataReady 2"}},
        {"read fails",
         true,
         "abc",
         "ReadChannel",
         "",
         {"ChannelDataReady 2", "ReadChannel 2 8192"}},
        {"one buffer at a time",
         true,
         big,
         "",
         big.substr(0, 8192),
         {"ChannelDataReady 2", "ReadChannel 2 8192"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto comms = boost::make_shared<model_comms>();
        if (c.channelExists) {
            Queue(*comms, 2, c.queued);
        }
        if (*c.failing != '\0') {
            comms->Fail(c.failing);
        }
        model_thread thread(comms);
        EXPECT_EQ(thread.ReadChannelText(2), c.text);
        EXPECT_EQ(comms->calls, c.calls);
    }
}

TEST(ThreadChannels, NeverUsesMoreThanItsBufferWhateverTheCountSays) {
    auto comms = boost::make_shared<OverstatingComms>();
    Queue(*comms, 1, std::string(10000, 'z'));
    model_thread thread(comms);
    EXPECT_EQ(thread.ReadChannelText(1), std::string(8192, 'z'));
    // The rest of the channel: 1808 bytes, then the zero-filled remainder of the buffer.
    EXPECT_EQ(thread.ReadChannelText(1), std::string(1808, 'z'));
}

TEST(ThreadChannels, PollHandsEveryListenedChannelToItsListeners) {
    auto comms = boost::make_shared<model_comms>();
    Queue(*comms, 1, "one");
    Queue(*comms, 2, "unheard");
    Queue(*comms, 3, std::string("th\0ree", 6));
    Queue(*comms, 4, "dropped");
    model_thread thread(comms);
    auto first = std::make_shared<RecordingListener>();
    auto second = std::make_shared<RecordingListener>();
    thread.AddChannelListener(3, first);
    thread.AddChannelListener(1, first);
    thread.AddChannelListener(1, second);
    thread.AddChannelListener(4, second);
    thread.RemoveChannelListener(4, second);

    thread.PollChannelListeners();
    EXPECT_EQ(first->heard, (std::vector<std::string>{"65536:one", "262144:three"}));
    EXPECT_EQ(second->heard, (std::vector<std::string>{"65536:one"}));
    // Channels without listeners are not read at all; each listened one until it is empty.
    EXPECT_EQ(comms->calls, (std::vector<std::string>{"ChannelDataReady 1", "ReadChannel 1 8192",
                                                      "ChannelDataReady 1", "ChannelDataReady 3",
                                                      "ReadChannel 3 8192", "ChannelDataReady 3"}));
    EXPECT_EQ(comms->channels[2].size(), 7u);
    EXPECT_EQ(ChannelEventCode(2), 0x20000u);
}

TEST(ThreadChannels, PollOfAChannelThatNeverEmptiesEnds) {
    auto comms = boost::make_shared<model_comms>();
    Queue(*comms, 1, "start");
    comms->channelRefill[1] = 100;
    model_thread thread(comms);
    auto listener = std::make_shared<RecordingListener>();
    thread.AddChannelListener(1, listener);

    thread.PollChannelListeners();
    ASSERT_EQ(listener->heard.size(), CGenericThread::kChannelReadsPerPoll);
    EXPECT_EQ(listener->heard.front(), "65536:start");
    EXPECT_EQ(listener->heard.back(), "65536:" + std::string(100, 'x'));
    // The next poll goes on where this one stopped.
    thread.PollChannelListeners();
    EXPECT_EQ(listener->heard.size(), 2 * CGenericThread::kChannelReadsPerPoll);
}

TEST(ThreadChannels, AppliesChangedSettingsOnly) {
    auto comms = boost::make_shared<model_comms>();
    HookThread thread(comms);
    const std::uint32_t initial = thread.abi();
    // The first setting is applied even when it names the current ABI.
    thread.SetABI(initial);
    thread.SetABI(initial);
    thread.SetABI(initial + 1);
    thread.SetABI(initial + 1);
    EXPECT_EQ(thread.applied, (std::vector<std::uint32_t>{initial, initial + 1}));
    EXPECT_EQ(thread.abi(), initial + 1);

    thread.SetExecutionMode(0, 0);
    EXPECT_EQ(thread.namingChanges, 0);
    thread.SetExecutionMode(1, 0);
    thread.SetExecutionMode(1, 0);
    thread.SetExecutionMode(1, 2);
    EXPECT_EQ(thread.namingChanges, 2);
    EXPECT_EQ(thread.GetExecutionMode(1), 2u);
}
