/*
 * Exercises the device base class against a scripted probe: numbering and matching of requests and
 * replies, retries, cancelling, recovery after a lost connection, locking between callers, and the
 * register, memory, channel and flash operations on top of them. A scripted_transport plays the
 * probe; it takes its next action from script, builds replies with payload, records requests in
 * sent and runs on a clock the tests can move. test_device stands in for the operations of a
 * concrete probe and counts how often they are used. Errors are caught by raised and compared by
 * number, detail and context.
 */
#include "protocol/client/device_base.h"

#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/tests/support/recording_progress.h"
#include "protocol/client/tests/support/scripted_transport.h"
#include "protocol/client/tests/support/test_device.h"
#include "protocol/messages/channel_commands.h"
#include "protocol/messages/framing.h"
#include "targets/abi.h"
#include "targets/register_naming.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace {

using test_support::probe_action;
using test_support::recording_progress;
using test_support::scripted_transport;
using test_support::test_device;

constexpr uint32_t timeout_error = 0x20003;
constexpr uint32_t busy_error = 0x80002;
constexpr uint32_t cancel_error = 0x40003;
constexpr uint32_t lost_error = 0x10003;
const char* const no_suitable_reply =
    "The XQ has not given a suitable reply in the timeout period.";

// Most significant byte first, as in the messages: 5000 is 0x1388 and becomes 00 00 13 88.
std::vector<uint8_t> be32(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// Runs the call and returns the protocol error it raised (number 0 when none).
template <class Call>
Nail::Error::any raised(Call call) {
    // Other exception types pass through and fail the test, so a std::runtime_error needs a try
    // block of its own, as in the empty image test.
    try {
        call();
    } catch (const Nail::Error::any& error) {
        return error;
    }
    // Number 0 lets a missing error show up as a failed comparison in the test that expected one.
    return Nail::Error::any(0, 0, "no error", 0);
}

class DeviceBaseTest : public testing::Test {
protected:
    // The counter name is unique to the test, so the shared sequence counter starts afresh and the
    // tests can expect the numbers 1, 2 and 3. Had tests shared a name, the numbers would depend
    // on what ran before.
    DeviceBaseTest()
        : counter("NailSequenceNumTest_" + test_support::unique_token()),
          transport(std::make_shared<scripted_transport>(
              log, Nail::OptionMap{{"command-timeout", "1000"}}, counter, locks.path())),
          device(transport, log) {}
    // Shared memory with a name outlives the process that made it, so the fixture has to remove it
    // by that name.
    ~DeviceBaseTest() override {
        ::shm_unlink(("/" + zel::ipc::qualified_name(counter + "_sharedmem")).c_str());
    }

    // A channel read of `count` bytes: the probe answers with the count and as many bytes.
    static std::vector<uint8_t> channel_reply(const std::vector<uint8_t>& request) {
        // The count asked for is the word at offset 20 of the request.
        const uint32_t asked = Nail::GetU32(request.data() + 20);
        std::vector<uint8_t> payload = be32(asked);
        for (uint32_t i = 0; i < asked; ++i) {
            // The data bytes count up from the low byte of the request's sequence number, so they
            // tell which request was answered: request 1 gives 1, 2, 3, 4 and request 2 gives 2,
            // 3, 4, 5.
            payload.push_back(static_cast<uint8_t>(i + request[7]));
        }
        return payload;
    }

    std::unique_ptr<Nail::Command<tsl::read_channel>> read_command(uint32_t count = 4) {
        auto command = std::make_unique<Nail::Command<tsl::read_channel>>(target);
        command->SetChannel(1);
        command->SetCount(count);
        return command;
    }

    static uint32_t sequence_of(const std::vector<uint8_t>& request) {
        return Nail::GetU32(request.data() + 4);
    }

    // The order of these members matters. The transport is built from the lock path, the counter
    // name and the log, and the device from the transport and the log, so the earlier ones have to
    // exist first and go last.
    test_support::scratch_directory locks;
    std::string counter;
    recording_progress log;
    std::shared_ptr<scripted_transport> transport;
    test_device device;
    Nail::TargetSelector target{0, 1, 2, -1};
};

TEST_F(DeviceBaseTest, AnAnsweredCommandIsNumberedAcceptedAndNoted) {
    transport->payload = channel_reply;
    auto first = read_command();
    device.Execute(*first);
    auto second = read_command();
    device.Execute(*second);
    ASSERT_EQ(transport->sent.size(), 2u);
    // The device draws the number itself when it executes a command; read_command does not set
    // one.
    EXPECT_EQ(sequence_of(transport->sent[0]), 1u);
    EXPECT_EQ(sequence_of(transport->sent[1]), 2u);
    EXPECT_EQ(first->bytes_read_count(), 4u);
    ASSERT_EQ(device.noted_replies.size(), 2u);
    EXPECT_EQ(device.noted_replies[0], Nail::TargetSelector(0, 1, 2, -1));
    EXPECT_FALSE(device.HasTimedOut());
}

TEST_F(DeviceBaseTest, ALateReplyIsDroppedAndTheStreamStaysInStep) {
    transport->payload = channel_reply;
    auto late = read_command();
    // A number far from those the fresh counter hands out makes this reply belong to no request of
    // the test. Its count is 0, so accepting it by mistake would show as 0 bytes read in place of
    // 4.
    late->SetSequenceNumber(0x7777);
    const Nail::MessageBuffer old = late->RequestBuffer();
    transport->stream.push_back(scripted_transport::reply_to(
        std::vector<uint8_t>(old.data(), old.data() + old.size()), be32(0)));

    auto first = read_command();
    device.Execute(*first);
    EXPECT_EQ(first->bytes_read_count(), 4u);
    // The stale reply is read first and dropped, and one further wait brings the right one.
    // Sending the request again would leave a second answer in the stream and put later commands
    // out of step.
    EXPECT_EQ(transport->await_calls, 1);
    auto second = read_command();
    device.Execute(*second);
    EXPECT_EQ(transport->sent.size(), 2u) << "nothing was sent twice";
    EXPECT_TRUE(transport->stream.empty());
}

TEST_F(DeviceBaseTest, ADuplicateReplyIsDroppedByTheNextRequest) {
    transport->payload = channel_reply;
    // Just the first request is answered twice; once the script is used up, requests are answered
    // normally. The copy left over is met by the second command, which needs the single extra
    // wait, and the third finds the stream in step.
    transport->script = {probe_action::answer_twice};
    for (int i = 0; i < 3; ++i) {
        auto command = read_command();
        device.Execute(*command);
        // The word 16 bytes before the reply's data is compared with the number of the last
        // request sent, so a command that took the duplicate would fail here.
        EXPECT_EQ(Nail::GetU32(command->Reply().data() - 16), sequence_of(transport->sent.back()));
    }
    EXPECT_EQ(transport->sent.size(), 3u);
    EXPECT_EQ(transport->await_calls, 1);
    EXPECT_TRUE(transport->stream.empty());
}

TEST_F(DeviceBaseTest, RepliesForAnotherCommandRunOutTheTimeOutAndTheNextCommandTriesAgain) {
    transport->payload = channel_reply;
    // The time-out is 1000 ms and the clock moves in steps of 300000 microseconds, so it has run
    // out by the fourth step (1.2 s) without the test really waiting.
    transport->step_us = 300000;
    transport->script = {probe_action::wrong_command};
    // Further replies to other commands keep arriving.
    for (int i = 0; i < 10; ++i) {
        // The first pass adds sixteen zero bytes unless a reply is already there, and later passes
        // copy the last entry. Ten replies are more than the time-out leaves room to read.
        transport->stream.push_back(transport->stream.empty() ? std::vector<uint8_t>(16, 0)
                                                              : transport->stream.back());
    }
    auto command = read_command();
    const Nail::Error::any error = raised([&] { device.Execute(*command); });
    EXPECT_EQ(error.Number(), timeout_error);
    EXPECT_EQ(error.detail, no_suitable_reply);
    EXPECT_EQ(error.context, "read_channel");
    // Replies for other commands make the device go on waiting; they are no reason to send the
    // request again.
    EXPECT_EQ(transport->sent.size(), 1u);
    EXPECT_TRUE(device.HasTimedOut());

    transport->stream.clear();
    auto next = read_command();
    device.Execute(*next);
    // The time-out left a mark on the device. The next command recovers the connection before it
    // is sent, and the mark is then cleared.
    EXPECT_EQ(transport->recover_calls, 1);
    EXPECT_FALSE(device.HasTimedOut());
    EXPECT_EQ(next->bytes_read_count(), 4u);
}

TEST_F(DeviceBaseTest, ABusyProbeIsAskedAgainWithAFreshNumber) {
    transport->payload = channel_reply;
    transport->script = {probe_action::busy, probe_action::busy, probe_action::answer};
    auto command = read_command();
    device.Execute(*command);
    ASSERT_EQ(transport->sent.size(), 3u);
    // Replies are matched by number, so a new number for each attempt keeps an answer to an
    // earlier attempt from being taken for this one.
    EXPECT_EQ(sequence_of(transport->sent[0]), 1u);
    EXPECT_EQ(sequence_of(transport->sent[1]), 2u);
    EXPECT_EQ(sequence_of(transport->sent[2]), 3u);
    EXPECT_EQ(command->bytes_read_count(), 4u);
}

TEST_F(DeviceBaseTest, AProbeBusyForTheWholeTimeOutRaisesTheBusyError) {
    // At 400000 microseconds a step, the 1000 ms are used up by the third step, long before the
    // ten busy answers are.
    transport->step_us = 400000;
    transport->script.assign(10, probe_action::busy);
    auto command = read_command();
    const Nail::Error::any error = raised([&] { device.Execute(*command); });
    EXPECT_EQ(error.Number(), busy_error);
    EXPECT_EQ(error.detail, no_suitable_reply);
    EXPECT_EQ(error.context, "read_channel");
    // A busy probe does answer, so the connection still works. The device is not marked as timed
    // out, and the next command needs no recovery.
    EXPECT_FALSE(device.HasTimedOut());
}

TEST_F(DeviceBaseTest, AStopBeforeTheFirstAttemptSendsNothingAndIsACancel) {
    recording_progress progress;
    // The stop is set before the call, so it has to be noticed ahead of the first send. The
    // progress still ends at 100 per cent, which closes the display of a cancelled operation too.
    progress.go_on = false;
    auto command = read_command();
    const Nail::Error::any error = raised([&] { device.ExecuteWithProgress(*command, progress); });
    EXPECT_EQ(error.Number(), cancel_error);
    EXPECT_TRUE(transport->sent.empty());
    EXPECT_FALSE(device.HasTimedOut());
    EXPECT_DOUBLE_EQ(progress.percent, 100.0);
}

TEST_F(DeviceBaseTest, AStopDuringTheExchangeIsACancelNotATimeOut) {
    recording_progress progress;
    // The stop arrives while the exchange is running and the probe then times out, so both
    // outcomes apply. The cancel has to win; reported as a time-out it would mark the device and
    // force a recovery on the next command.
    transport->on_exchange = [&] { progress.go_on = false; };
    transport->script = {probe_action::time_out};
    auto command = read_command();
    const Nail::Error::any error = raised([&] { device.ExecuteWithProgress(*command, progress); });
    EXPECT_EQ(error.Number(), cancel_error);
    EXPECT_EQ(error.context, "read_channel");
    EXPECT_FALSE(device.HasTimedOut());

    // The next operation is not refused.
    transport->on_exchange = nullptr;
    transport->payload = channel_reply;
    auto next = read_command();
    device.Execute(*next);
    EXPECT_EQ(next->bytes_read_count(), 4u);
}

TEST_F(DeviceBaseTest, AConnectionFailureNamesTheCommandAndTheNextOperationRecovers) {
    const struct {
        probe_action action;
        uint32_t number;
    } cases[] = {{probe_action::drop, lost_error}, {probe_action::time_out, timeout_error}};
    for (const auto& c : cases) {
        transport->payload = channel_reply;
        transport->script = {c.action};
        auto command = read_command();
        const Nail::Error::any error = raised([&] { device.Execute(*command); });
        EXPECT_EQ(error.Number(), c.number);
        EXPECT_EQ(error.context, "read_channel");
        // The text of the error starts with the name of the command and " : ", which is how a
        // reader of a log learns what failed.
        EXPECT_EQ(std::string(error.what()).rfind("read_channel : ", 0), 0u) << error.what();
        EXPECT_TRUE(device.HasTimedOut());
        // Both cases run on the same device and transport, so the count of recoveries grows from
        // one case to the next and is compared with its value just before.
        const int recovered = transport->recover_calls;
        auto next = read_command();
        device.Execute(*next);
        EXPECT_EQ(transport->recover_calls, recovered + 1);
        EXPECT_FALSE(device.HasTimedOut());
    }
}

TEST_F(DeviceBaseTest, AnErrorReplyIsRaisedWithTheCommandsName) {
    // Two bytes are too few for the 4-byte count of a read_channel reply. The error carries the
    // command's name, but the exchange itself was complete, so the device is not marked for
    // recovery.
    transport->payload = [](const std::vector<uint8_t>&) { return std::vector<uint8_t>{1, 2}; };
    auto command = read_command();
    const Nail::Error::any error = raised([&] { device.Execute(*command); });
    EXPECT_EQ(error.Number(), 0x100003u) << error.what();
    EXPECT_EQ(error.context, "read_channel");
    EXPECT_FALSE(device.HasTimedOut());
}

// Signals when the device writes its first warning (it then waits for the device lock).
class warning_signal : public recording_progress {
public:
    std::promise<std::string> warned;

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        if (level == zel::log_level::warning && !signalled_) {
            // Setting the value of a promise a second time throws, so later warnings have to be
            // skipped.
            signalled_ = true;
            warned.set_value(text);
        }
    }

private:
    bool signalled_ = false;
};

TEST_F(DeviceBaseTest, ASecondCallerWaitsForTheWholeExchangeOfTheFirst) {
    transport->payload = channel_reply;
    std::promise<void> inside;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    transport->on_exchange = [&] {
        // The exchange on the flag lets just the first exchange in here. It reports that it is
        // inside and then stays there, holding the device lock; the second caller's exchange
        // passes straight through.
        if (first.exchange(false)) {
            inside.set_value();
            released.wait();
        }
    };
    auto a = read_command();
    auto b = read_command();
    std::thread first_caller([&] { device.Execute(*a); });
    // The second caller must not start before the first one is known to be inside an exchange, or
    // it could take the lock first and draw number 1.
    inside.get_future().wait();
    warning_signal waiting;
    std::future<std::string> warned = waiting.warned.get_future();
    std::thread second_caller([&] { device.ExecuteWithProgress(*b, waiting); });
    // The warning proves that the second caller is waiting for the lock, so the first may be
    // released only after it. If the warning were never written, this get would block for good.
    EXPECT_EQ(warned.get(), "The device lock for " + transport->identifier.ToString() +
                                " was not taken immediately.");
    release.set_value();
    // Both threads use a and b by reference, so they have to be finished before the commands are
    // looked at.
    first_caller.join();
    second_caller.join();
    ASSERT_EQ(transport->sent.size(), 2u);
    // The second caller drew its number only once it held the lock.
    EXPECT_EQ(a->SequenceNumber(), 1u);
    EXPECT_EQ(b->SequenceNumber(), 2u);
    EXPECT_EQ(b->bytes_read_count(), 4u);
}

TEST(JtagClockTest, CodesAndRates) {
    // Code n stands for 20000 >> n kHz, and the code chosen is the fastest rate not above the
    // request. 19999 just misses 20000 and gets code 1 (10000), and 624 just misses 625 and gets
    // code 6 (312). Requests below the slowest rate get code 7, and those above the fastest get
    // code 0.
    const std::pair<uint32_t, uint32_t> codes[] = {{20000, 0}, {19999, 1}, {15000, 1},
                                                   {625, 5},   {624, 6},   {156, 7},
                                                   {100, 7},   {0, 7},     {50000, 0}};
    for (const auto& c : codes) {
        EXPECT_EQ(Nail::JtagClockCode(c.first), c.second) << c.first;
    }
    // Codes past the last one are held at code 7, so 9 gives 20000 / 128 = 156 after rounding
    // down.
    EXPECT_EQ(Nail::TckRateKHz(9), 156u);
    EXPECT_EQ(Nail::TckRateKHz(0), 20000u);
    EXPECT_EQ(Nail::TckRateKHz(5), 625u);
}

TEST(JtagClockTest, ScaledCommandTimeouts) {
    const VrellSerialNum zez(VrellSerialNum::ZaZez, "00042");
    const VrellSerialNum quillbox(VrellSerialNum::Quillbox, "00042");
    const VrellSerialNum sim(VrellSerialNum::XqSim, "x");
    // The ZaZez and Quillbox rows fit 3000 ms × scale / 50 × (1250 / kHz), with a last factor of
    // at least 1. At 312 kHz that factor is 4, giving 12 s; at 625 kHz with scale 100 it is 2 × 2,
    // also 12 s. A rate of 0 is treated as 1, so nothing is divided by zero. The XqSim row gives
    // 30 s.
    const struct {
        VrellSerialNum identifier;
        uint32_t khz;
        uint64_t scale;
        uint64_t expected;
    } cases[] = {
        {zez, 20000, 50, 3000000},
        {zez, 312, 50, 12000000},
        {quillbox, 156, 50, 24000000},
        {zez, 625, 100, 12000000},
        {zez, 0, 50, uint64_t{3750000000}},
        {sim, 625, 100, 30000000},
        // A scale that would wrap 32 or 64 bits gives the longest time-out instead.
        {zez, 156, uint64_t{1} << 31, uint64_t{3000} * (uint64_t{1} << 31) * 8 / 50 * 1000},
        {zez, 156, std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Nail::ScaledCommandTimeout(c.identifier, c.khz, c.scale), c.expected)
            << c.khz << " " << c.scale;
    }
    // The setting is found whatever the case of its name, and its code 6 means 312 kHz. Without
    // the setting the result depends on the kind of probe. The XqSim probe gives 0 even when the
    // setting is present.
    EXPECT_EQ(Nail::JtagClockKHz(zez, {{"jtag clock", integer_variant(uint32_t{6})}}), 312u);
    EXPECT_EQ(Nail::JtagClockKHz(zez, {}), 20000u);
    EXPECT_EQ(Nail::JtagClockKHz(quillbox, {}), 30000u);
    EXPECT_EQ(Nail::JtagClockKHz(sim, {{"JTAG Clock", integer_variant(uint32_t{6})}}), 0u);
    // The same 700 kHz is stored in two forms: as the code 5 (625 kHz) for one kind, and in hertz,
    // 700 × 1000, for the other.
    EXPECT_EQ(Nail::JtagClockSettingValue(zez, 700), 5u);
    EXPECT_EQ(Nail::JtagClockSettingValue(quillbox, 700), 700000u);
}

TEST_F(DeviceBaseTest, ScaledTimeoutLengthensButNeverShortens) {
    transport->identifier = VrellSerialNum(VrellSerialNum::ZaZez, "00042");
    recording_progress progress;
    // Code 5 is 625 kHz and the scale is 100, so the time-out becomes 3000 ms × 2 × 2 = 12 s, up
    // from the fixture's 1 s.
    device.ScaledTimeout({{"JTAG Clock", integer_variant(uint32_t{5})},
                          {"Timeout Scale", integer_variant(uint32_t{100})}},
                         progress);
    EXPECT_EQ(device.GetCommandTimeout(), 12000000u);
    ASSERT_EQ(progress.lines.size(), 1u);
    EXPECT_EQ(progress.lines[0].second,
              "TCK rate = 625kHz, Timeout Scale = 100, using timeout value of 12000000.");
    device.SetCommandTimeout(60000000);
    device.ScaledTimeout({{"JTAG Clock", integer_variant(uint32_t{5})}}, progress);
    // A longer time-out that is already in force is kept, so a scaled value cannot undo what a
    // caller set by hand.
    EXPECT_EQ(device.GetCommandTimeout(), 60000000u);
}

TEST_F(DeviceBaseTest, UpdateTimeoutScaleReadsTheSettingsOfJtagClockProbesOnly) {
    transport->identifier = VrellSerialNum(VrellSerialNum::ZaZez, "00042");
    device.settings = {{"JTAG Clock", integer_variant(uint32_t{6})},
                       {"Timeout Scale", integer_variant(uint32_t{50})}};
    zel::null_progress quiet;
    device.UpdateTimeoutScale(quiet);
    // The time-out comes from the probe's own settings: code 6 gives a factor of 4, and scale 50
    // leaves 3000 ms × 4 = 12 s.
    EXPECT_EQ(device.GetCommandTimeout(), 12000000u);

    transport->identifier = VrellSerialNum(VrellSerialNum::XqSim, "x");
    // The settings are emptied and the time-out put back to 1 s, so the 30 s that follow come from
    // the kind of probe alone and not from the first half of the test.
    device.settings.clear();
    device.SetCommandTimeout(1000000);
    device.UpdateTimeoutScale(quiet);
    EXPECT_EQ(device.GetCommandTimeout(), 30000000u);
}

TEST_F(DeviceBaseTest, TheJtagClockIsWrittenInTheFormOfTheProbe) {
    transport->identifier = VrellSerialNum(VrellSerialNum::ZaZez, "00042");
    device.settings["Timeout Scale"] = integer_variant(uint32_t{50});
    // The return value is the rate really set, in kHz. 700 has no code of its own and becomes 625,
    // while the Quillbox, which stores hertz, keeps 700.
    EXPECT_EQ(device.SetJTAGClock(700), 625u);
    EXPECT_EQ(device.settings.at("JTAG Clock").to_uint32(), 5u);
    transport->identifier = VrellSerialNum(VrellSerialNum::Quillbox, "00042");
    EXPECT_EQ(device.SetJTAGClock(700), 700u);
    EXPECT_EQ(device.settings.at("JTAG Clock").to_uint32(), 700000u);
}

TEST_F(DeviceBaseTest, SettingValuesAreCheckedBeforeTheyAreRead) {
    const std::vector<uint8_t> eight = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const Nail::MessageBuffer bytes = Nail::MessageBuffer::CopyOf(eight.data(), eight.size());
    uint32_t host_word = 0;
    // Copying the bytes gives the expected value in the byte order of the host, so the test holds
    // on either kind of machine. Eight bytes make two words, and the first is the one decoded.
    std::memcpy(&host_word, eight.data(), 4);
    EXPECT_EQ(device.DecodeSettingValue("s", bytes, 4, 8, false).to_uint32(), host_word);
    EXPECT_EQ(device.DecodeSettingValue("s", bytes, 4, 4, true).to_uint32(),
              __builtin_bswap32(host_word));
    // The type is the size of a word in bytes, and 4 is the one accepted here. The count has to be
    // a positive multiple of it. The last row passes both checks but has 2 bytes to read from, so
    // the length of the payload is checked as well, before memory is touched.
    const struct {
        uint32_t type;
        uint32_t count;
        std::size_t available;
        uint32_t number;
        const char* detail;
    } cases[] = {
        {4, 6, 8, 0x30002,
         "Probe returned 6 bytes for setting s expected a positive multiple of 4"},
        {4, 0, 8, 0x30002,
         "Probe returned 0 bytes for setting s expected a positive multiple of 4"},
        {0, 0, 8, 0x30002, "Probe returned unknown type 0 for setting s"},
        {8, 8, 8, 0x30002, "Probe returned unknown type 8 for setting s"},
        {4, 8, 2, 0x100003, "Received payload size too short, required 4 bytes but got 2"},
    };
    for (const auto& c : cases) {
        const Nail::Error::any error = raised([&] {
            device.DecodeSettingValue("s", bytes.Shrink(c.available), c.type, c.count, false);
        });
        EXPECT_EQ(error.Number(), c.number) << c.detail;
        EXPECT_EQ(error.detail, c.detail);
    }
    const auto encoded =
        device.EncodeSettingValue("s", integer_variant(uint32_t{0x01020304}), 4, true);
    // The encoded pair carries the type beside the bytes, and the value is swapped against the
    // host's order because the last argument asks for it.
    EXPECT_EQ(encoded.first, 4u);
    ASSERT_EQ(encoded.second.size(), 4);
    uint32_t expected = __builtin_bswap32(0x01020304u);
    EXPECT_EQ(std::memcmp(encoded.second.data(), &expected, 4), 0);
    const Nail::Error::any error =
        raised([&] { device.EncodeSettingValue("s", integer_variant(uint32_t{1}), 3, false); });
    EXPECT_EQ(error.Number(), 0x30002u);
    EXPECT_EQ(error.detail, "Unknown type 3 for setting s");
}

TEST_F(DeviceBaseTest, ChannelNumbersAbove255AreRefused) {
    EXPECT_EQ(device.CheckChannelNumber(target, 255), 255u);
    const Nail::Error::any error = raised([&] { device.CheckChannelNumber(target, 256); });
    EXPECT_EQ(error.Number(), 0x110003u);
    EXPECT_EQ(error.detail, "Bad channel number 256");
    uint8_t buffer[4];
    // The channel number is checked before a request is made, so a refused read leaves the probe
    // and the sequence numbers alone.
    EXPECT_EQ(raised([&] { device.ReadChannel(target, 300, 4, buffer, 0, nullptr); }).Number(),
              0x110003u);
    EXPECT_TRUE(transport->sent.empty());
}

TEST_F(DeviceBaseTest, AFailedChannelReadStillTellsOfTheBytesAlreadyDrained) {
    transport->payload = channel_reply;
    // The read of 3000 bytes is split into several requests. The first brings 1020 bytes and the
    // second loses the connection.
    transport->script = {probe_action::answer, probe_action::drop};
    std::vector<uint8_t> destination(3000, 0);
    // The start value of 99 shows that the count is written even when the call ends in an error.
    // The bytes have already left the probe's channel, so a caller who ignored the count would
    // lose them.
    uint32_t moved = 99;
    const Nail::Error::any error = raised(
        [&] { device.ReadChannel(target, 2, 3000, destination.data(), ~uint64_t{0}, &moved); });
    EXPECT_EQ(error.Number(), lost_error);
    EXPECT_EQ(moved, 1020u);
    // This is the low byte of the first request's number, from which channel_reply starts its
    // counting bytes; the cast makes them wrap at 256.
    const uint8_t first_sequence = transport->sent[0][7];
    for (uint32_t i = 0; i < 1020; ++i) {
        ASSERT_EQ(destination[i], static_cast<uint8_t>(i + first_sequence)) << i;
    }
    EXPECT_EQ(destination[1020], 0);
}

TEST_F(DeviceBaseTest, AChannelReadMovesNoMoreThanArrivedAskedOrRemains) {
    // The probe claims far more than it sends.
    transport->payload = [](const std::vector<uint8_t>&) {
        std::vector<uint8_t> payload = be32(5000);
        payload.insert(payload.end(), 10, 0xAB);
        return payload;
    };
    std::vector<uint8_t> destination(20, 0);
    uint32_t moved = 0;
    // The reply claims 5000 bytes, the caller asked for 20 and 10 arrived, so 10 is the result.
    // Trusting the claim would read past the reply and write past the destination.
    EXPECT_EQ(device.ReadChannel(target, 2, 20, destination.data(), 0, &moved), 10u);
    EXPECT_EQ(moved, 10u);
    EXPECT_EQ(destination[9], 0xAB);
    EXPECT_EQ(destination[10], 0);
}

TEST_F(DeviceBaseTest, AFailedChannelWriteTellsOfTheBytesAccepted) {
    transport->payload = [](const std::vector<uint8_t>& request) {
        // The probe reports as accepted the count found in the request, so a write that is
        // answered counts in full.
        return be32(Nail::GetU32(request.data() + 20));
    };
    transport->script = {probe_action::answer, probe_action::time_out};
    std::vector<uint8_t> source(2000, 7);
    uint32_t moved = 0;
    const Nail::Error::any error =
        raised([&] { device.WriteChannel(target, 1, 2000, source.data(), 0, &moved); });
    EXPECT_EQ(error.Number(), timeout_error);
    // The first request carries 1016 of the 2000 bytes. The second times out, and the 984 bytes
    // left are not counted because no reply confirmed them.
    EXPECT_EQ(moved, 1016u);
}

TEST_F(DeviceBaseTest, ChannelStatusIsAskedForAtMostOnceIn20Milliseconds) {
    // 0x45 has bits 0, 2 and 6 set, so channels 0 and 2 are ready and channel 1 is not. Channel 10
    // is not in the mask and is found in the bitmap, where byte 1, bit 2 stands for 8 + 2.
    device.inquiry_mask = 0x45;
    std::vector<uint8_t> bitmap(32, 0);
    bitmap[1] = 0x04; // channel 10
    device.inquiry_bitmap = bitmap;
    EXPECT_TRUE(device.GetChannelStatus(target, 0));
    EXPECT_EQ(device.inquiries, 1);
    EXPECT_FALSE(device.GetChannelStatus(target, 1));
    EXPECT_TRUE(device.GetChannelStatus(target, 2));
    EXPECT_TRUE(device.GetChannelStatus(target, 10));
    EXPECT_FALSE(device.GetChannelStatus(target, 11));
    EXPECT_EQ(device.inquiries, 1);
    // At 19999 microseconds the stored answer still serves, and one microsecond more brings a new
    // inquiry, so the limit of 20000 itself counts as expired.
    transport->now_us += 19999;
    EXPECT_TRUE(device.GetChannelStatus(target, 0));
    EXPECT_EQ(device.inquiries, 1);
    transport->now_us += 1;
    EXPECT_TRUE(device.GetChannelStatus(target, 0));
    EXPECT_EQ(device.inquiries, 2);
    // Another target has a record of its own.
    EXPECT_TRUE(device.GetChannelStatus(Nail::TargetSelector(0, 2), 0));
    EXPECT_EQ(device.inquiries, 3);
}

TEST_F(DeviceBaseTest, BitmapProbesAnswerEveryChannelFromTheBitmap) {
    transport->identifier = VrellSerialNum(VrellSerialNum::Quillbox, "00042");
    // Mask and bitmap disagree on purpose. The mask says that channel 0 is ready and the bitmap
    // says channel 1, and for this kind of probe the bitmap wins even for the low channels.
    device.inquiry_mask = 0x01;
    std::vector<uint8_t> bitmap(32, 0);
    bitmap[0] = 0x02;
    device.inquiry_bitmap = bitmap;
    EXPECT_FALSE(device.GetChannelStatus(target, 0));
    EXPECT_TRUE(device.GetChannelStatus(target, 1));
    EXPECT_TRUE(device.HasChannelBitmap());
    // The status calls had already learned whether there is a bitmap, so asking for it costs no
    // further inquiry.
    EXPECT_EQ(device.inquiries, 1);
}

TEST_F(DeviceBaseTest, HasChannelBitmapAsksOnce) {
    EXPECT_FALSE(device.HasChannelBitmap());
    // A "no" is remembered like a "yes"; otherwise probes without a bitmap would be asked again at
    // each call.
    EXPECT_FALSE(device.HasChannelBitmap());
    EXPECT_EQ(device.inquiries, 1);
}

TEST_F(DeviceBaseTest, CoreConfigurationsAreReadOncePerCore) {
    device.core_config.memory_data = 0;
    // The third and fourth parts of the selector do not count for the cache, so this read also
    // serves the next call with other values there. A memory_data of 0 is a real answer and must
    // not look like an entry still to be read.
    EXPECT_EQ(device.GetCoreConfig(Nail::TargetSelector(0, 1, 3, 2)).memory_data, 0u);
    device.GetCoreConfig(Nail::TargetSelector(0, 1, 0, -1));
    EXPECT_EQ(device.core_config_reads, 1);
    device.GetCoreConfig(Nail::TargetSelector(0, 2));
    EXPECT_EQ(device.core_config_reads, 2);
    // Forgetting one core leaves the others stored: the next two calls cost one read, for core 1,
    // while core 2 is still answered from the cache.
    device.ForgetCoreConfig(Nail::TargetSelector(0, 1));
    device.GetCoreConfig(Nail::TargetSelector(0, 1));
    device.GetCoreConfig(Nail::TargetSelector(0, 2));
    EXPECT_EQ(device.core_config_reads, 3);
    device.ClearCoreConfigCache();
    device.GetCoreConfig(Nail::TargetSelector(0, 2));
    EXPECT_EQ(device.core_config_reads, 4);
}

TEST_F(DeviceBaseTest, RegistersByIndexComeBackInTheCallersOrder) {
    device.registers = {{30, uint32_t{300}}, {10, uint32_t{100}}, {20, uint32_t{200}}};
    // The indices are out of order and 10 is asked for twice. The result follows the request
    // position by position, so the caller can pair the two lists without searching.
    const std::vector<integer_variant> values =
        device.ReadRegistersByIndex(target, {30, 10, 20, 10}, targets::abi::korva);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].to_uint32(), 300u);
    EXPECT_EQ(values[1].to_uint32(), 100u);
    EXPECT_EQ(values[2].to_uint32(), 200u);
    EXPECT_EQ(values[3].to_uint32(), 100u);

    // Three indices but two values: the pairs are made from the front, and register 6, which has
    // no value, is not written.
    device.WriteRegistersByIndex(target, {7, 5, 6}, {uint32_t{70}, uint32_t{50}},
                                 targets::abi::korva);
    EXPECT_EQ(device.registers.at(7).to_uint32(), 70u);
    EXPECT_EQ(device.registers.at(5).to_uint32(), 50u);
    EXPECT_EQ(device.registers.count(6), 0u);
}

TEST_F(DeviceBaseTest, TheGenericRegisterReadModifyWriteReadsWritesAndRestores) {
    device.registers = {{3, uint32_t{0x10}}, {5, uint32_t{0xFF}}};
    Nail::ReadModWriteOptions options;
    options.old_values = 1;
    options.new_values = 1;
    // Operation 1 adds, so 0xFF becomes 0x100 and 0x10 becomes 0x11. Both lists follow the
    // caller's order {5, 3} and not the order of the indices.
    options.operation = 1;
    const Nail::ReadModWriteResult result = device.ReadModWriteRegistersByIndex(
        target, {5, 3}, 1, 0xFFFFFFFF, options, targets::abi::korva);
    ASSERT_EQ(result.first.size(), 2u);
    ASSERT_EQ(result.second.size(), 2u);
    EXPECT_EQ(result.first[0].to_uint32(), 0xFFu);
    EXPECT_EQ(result.first[1].to_uint32(), 0x10u);
    EXPECT_EQ(result.second[0].to_uint32(), 0x100u);
    EXPECT_EQ(result.second[1].to_uint32(), 0x11u);
    EXPECT_EQ(device.registers.at(5).to_uint32(), 0x100u);

    options = Nail::ReadModWriteOptions();
    options.restore = 1;
    options.operation = 2;
    const Nail::ReadModWriteResult none =
        device.ReadModWriteRegistersByIndex(target, {5}, 0xF, 0xFF, options, targets::abi::korva);
    EXPECT_TRUE(none.first.empty());
    EXPECT_TRUE(none.second.empty());
    EXPECT_EQ(device.registers.at(5).to_uint32(), 0x100u);
    // The first call wrote once. The second wrote twice, the changed value and then the old one,
    // so register 5 is back at 0x100 although it was altered in between.
    EXPECT_EQ(device.register_writes, 3);
}

// The context block of the registers, each value its index, written in the given order.
std::vector<uint8_t> block_of(const targets::context_register_list& registers, bool big) {
    std::vector<uint8_t> block;
    for (const auto& entry : registers) {
        for (uint32_t i = 0; i < entry.second; ++i) {
            // The pair holds the register's index and its width in bytes. For width 4 the
            // big-endian shifts are 24, 16, 8, 0 and the little-endian ones 0, 8, 16, 24.
            const uint32_t shift = 8 * (big ? entry.second - 1 - i : i);
            // The index is a 32-bit value, and shifting it by 32 or more is undefined, so the
            // upper bytes of wider registers are set to 0 here.
            block.push_back(shift < 32 ? static_cast<uint8_t>(entry.first >> shift) : 0);
        }
    }
    return block;
}

TEST_F(DeviceBaseTest, ARegisterContextIsUnpackedRegisterByRegisterAndPackedBack) {
    const uint32_t abi = targets::abi::jov;
    const targets::context_register_list registers = targets::context_registers(abi, "callstack");
    for (bool big : {true, false}) {
        device.layout = Nail::RegisterLayout{big ? 1u : 0u, 1};
        device.context_block = block_of(registers, big);
        const std::vector<uint8_t> original = device.context_block;
        std::vector<integer_variant> values;
        device.ReadRegister(target, 11, 100, values, abi);
        EXPECT_EQ(device.last_context, 11u);
        EXPECT_EQ(device.last_context_size, 100u);
        ASSERT_EQ(values.size(), registers.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i].width(), registers[i].second);
            // A 2-byte register has room for just the low 16 bits of its index, so the expected
            // value is cut to match what block_of could store.
            EXPECT_EQ(values[i].to_uint32(),
                      registers[i].first & (registers[i].second == 2 ? 0xFFFFu : 0xFFFFFFFFu));
        }
        // With the block emptied, the comparison can succeed only if the write builds the whole
        // context again from the values.
        device.context_block.clear();
        device.WriteRegister(target, 11, 100, values, abi);
        EXPECT_EQ(device.context_block, original);
    }
}

TEST_F(DeviceBaseTest, AShortContextIsRefusedRatherThanReadPast) {
    // Ten bytes stand in for a context of 100. The read is refused as a short payload, and the
    // caller's list stays empty, without a partial set of registers.
    device.context_block.assign(10, 0);
    std::vector<integer_variant> values;
    const Nail::Error::any error =
        raised([&] { device.ReadRegister(target, 11, 100, values, targets::abi::jov); });
    EXPECT_EQ(error.Number(), 0x100003u);
    EXPECT_TRUE(values.empty());
    // Writing needs a value for the whole context, so a single one is refused with a different
    // error number from the short read.
    const Nail::Error::any too_few =
        raised([&] { device.WriteRegister(target, 11, 100, {uint32_t{1}}, targets::abi::jov); });
    EXPECT_EQ(too_few.Number(), 0x80003u);
}

TEST_F(DeviceBaseTest, OldQuillboxFirmwareSendsTheMsaContextInTheTargetOrder) {
    const uint32_t abi = targets::abi::korva;
    const targets::context_register_list registers =
        targets::context_registers(abi, "dsp_extension");
    transport->identifier = VrellSerialNum(VrellSerialNum::Quillbox, "00042");
    device.layout = Nail::RegisterLayout{1, 1};
    device.core_config.target = 0;
    const struct {
        Nail::FirmwareVersion version;
        bool big;
    } cases[] = {{{2, 4, 2, 47, "", ""}, false}, {{2, 4, 2, 48, "", ""}, true}};
    // The layout says big-endian in both rounds, yet the block is little-endian for revision 47
    // and big-endian for 48. Getting the right first register both times requires the reader to
    // look at the firmware revision, and the change comes exactly at 48.
    for (const auto& c : cases) {
        device.firmware = c.version;
        device.context_block = block_of(registers, c.big);
        std::vector<integer_variant> values;
        device.ReadRegister(target, 9, 192, values, abi);
        ASSERT_EQ(values.size(), registers.size());
        EXPECT_EQ(values[0].to_uint32(), registers[0].first) << c.version.revision;
    }
}

TEST_F(DeviceBaseTest, RegistersByNameUseTheContextsNames) {
    const uint32_t abi = targets::abi::korva;
    const targets::context_register_list registers =
        targets::context_registers(abi, "floating_point");
    device.layout = Nail::RegisterLayout{1, 1};
    device.context_block = block_of(registers, true);
    const Nail::SettingMap values = device.ReadRegisterByName(target, abi, "floating_point");
    // The name alone selects both the context number, 1, and its size, 64 bytes.
    EXPECT_EQ(device.last_context, 1u);
    EXPECT_EQ(device.last_context_size, 64u);
    ASSERT_EQ(values.size(), registers.size());
    const std::string first = targets::register_name(abi, registers[0].first);
    EXPECT_EQ(values.at(first).to_uint32(), registers[0].first);

    // Just one register is named, but the full block of 64 bytes is written. The registers left
    // out go out as zeros and do not keep their old contents, so a caller who wants to keep them
    // has to read them first and pass them back.
    device.WriteRegisterByName(target, abi, "floating_point", {{first, uint32_t{0x01020304}}});
    ASSERT_EQ(device.context_block.size(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(device.context_block.begin(), device.context_block.begin() + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
}

class EmulatedReadModWriteTest : public DeviceBaseTest {
protected:
    void SetUp() override {
        // The two neighbouring words suit the masked addition: the second is all ones, so adding 1
        // shows whether a carry gets out of the mask.
        put(0x1000, 0x11223344);
        put(0x1004, 0xFFFFFFFF);
    }
    void put(uint64_t address, uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            // Words are stored lowest byte first, and get puts them together in the same order.
            device.memory[address + i] = static_cast<uint8_t>(word >> (8 * i));
        }
    }
    uint32_t get(uint64_t address) {
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word |= uint32_t{device.memory[address + i]} << (8 * i);
        }
        return word;
    }
    static uint32_t flags(uint8_t restore, uint8_t new_values, uint8_t old_values, uint8_t op) {
        // Restore is in the lowest byte, then new values, old values and the operation in the
        // highest: flags(0, 1, 1, 1) is 0x01010100.
        return uint32_t{restore} | uint32_t{new_values} << 8 | uint32_t{old_values} << 16 |
               uint32_t{op} << 24;
    }
    Nail::ReadModWriteResult run(uint32_t flag_word, uint32_t value, uint32_t mask,
                                 bool swap = false) {
        // The 1 after the address makes the run cover two words, 0x1000 and 0x1004, as the sizes
        // of the results show.
        return device.EmulatedReadModWrite(target, TargetAddress(0x1000, TargetAddress::kind_32), 1,
                                           flag_word, value, mask, 4, swap, 0);
    }
};

TEST_F(EmulatedReadModWriteTest, AddsUnderTheMaskAndReturnsBothSets) {
    const Nail::ReadModWriteResult result = run(flags(0, 1, 1, 1), 1, 0x0000FFFF);
    ASSERT_EQ(result.first.size(), 2u);
    ASSERT_EQ(result.second.size(), 2u);
    EXPECT_EQ(result.first[0].to_uint32(), 0x11223344u);
    EXPECT_EQ(result.first[1].to_uint32(), 0xFFFFFFFFu);
    EXPECT_EQ(result.second[0].to_uint32(), 0x11223345u);
    // The addition wraps inside the mask: 0xFFFF + 1 leaves 0 in the low half, and the high half
    // stays 0xFFFF because no carry reaches it.
    EXPECT_EQ(result.second[1].to_uint32(), 0xFFFF0000u);
    EXPECT_EQ(get(0x1004), 0xFFFF0000u);
}

TEST_F(EmulatedReadModWriteTest, RestoresTheOldWordsAndSwapsOnRequest) {
    const Nail::ReadModWriteResult result = run(flags(1, 1, 0, 2), 0xFF, 0xFFFFFFFF, true);
    EXPECT_TRUE(result.first.empty());
    ASSERT_EQ(result.second.size(), 2u);
    // Operation 2 is an exclusive or, so the low byte 0x44 becomes 0xBB. It works on the unswapped
    // word and the swap is applied to the value returned; swapping first would change a different
    // byte.
    EXPECT_EQ(result.second[0].to_uint32(), __builtin_bswap32(0x112233BBu));
    EXPECT_EQ(get(0x1000), 0x11223344u);
    EXPECT_EQ(get(0x1004), 0xFFFFFFFFu);
}

TEST_F(EmulatedReadModWriteTest, APlainReplaceWritesWithoutReading) {
    // A full mask with operation 0 needs nothing from the old contents, and no old values are
    // asked for, so the read is skipped and a single write covers both words.
    const Nail::ReadModWriteResult result = run(flags(0, 0, 0, 0), 0xCAFEF00D, 0xFFFFFFFF);
    EXPECT_EQ(device.memory_reads, 0);
    EXPECT_EQ(device.memory_writes, 1);
    EXPECT_EQ(get(0x1000), 0xCAFEF00Du);
    EXPECT_EQ(get(0x1004), 0xCAFEF00Du);
    EXPECT_TRUE(result.first.empty() && result.second.empty());
}

TEST_F(EmulatedReadModWriteTest, UnknownOperationsAndShortTransfersAreRefused) {
    const Nail::Error::any unsupported = raised([&] { run(flags(0, 0, 0, 3), 0, 0); });
    EXPECT_EQ(unsupported.Number(), 0x30002u);
    EXPECT_EQ(unsupported.detail, "Unsupported operation");
    // The operation is checked before memory is touched, so a refused request has no effect on the
    // target.
    EXPECT_EQ(device.memory_reads + device.memory_writes, 0);
    device.memory_short_by = 1;
    // Old values are asked for, so there has to be a read, and it comes back one byte short. The
    // run stops there, since writing back words it did not fully read would damage memory.
    EXPECT_EQ(raised([&] { run(flags(0, 0, 1, 0), 0, 0); }).Number(), 0xd0002u);
    EXPECT_EQ(device.memory_writes, 0);
}

TEST_F(DeviceBaseTest, FirmwareGoesOutInChunksUnderALongerTimeOut) {
    transport->transmit_limit = 1024;
    std::istringstream image(std::string(2041, 'x'));
    recording_progress progress;
    device.ReflashFromStream(image, "fw.bin", progress);
    EXPECT_EQ(device.flash_size, 2041u);
    // A chunk is 4 bytes smaller than the transmit limit of 1024, so 2041 bytes go out as 1020 +
    // 1020 + 1. The single byte left over checks that the tail is not lost.
    EXPECT_EQ(device.flash_chunks, (std::vector<uint32_t>{1020, 1020, 1}));
    // The flash end runs under a time-out of 120 s, far above the 1 s in force before and again
    // afterwards.
    EXPECT_EQ(device.timeout_during_flash_end, 120000000u);
    EXPECT_EQ(device.GetCommandTimeout(), 1000000u);
    EXPECT_EQ(transport->reboot_waits, 1);
    // The version is read again after the reboot, as the probe now runs other firmware.
    EXPECT_EQ(device.version_reads, 1);
    EXPECT_DOUBLE_EQ(progress.percent, 100.0);
    ASSERT_EQ(progress.lines.size(), 3u);
    EXPECT_EQ(progress.lines[0].second, "Requesting flash start ...");
    EXPECT_EQ(progress.lines[1].second, "Sending firmware to probe");
    EXPECT_EQ(progress.lines[2].second, "Writing data to flash memory");
}

TEST_F(DeviceBaseTest, FirmwareProgressWeighsSendingFlashingAndRebootingOneTwoSix) {
    transport->transmit_limit = 1024;
    transport->reboot_percentage = 50;
    device.flash_end_percentage = 25;
    std::istringstream image(std::string(2040, 'x'));
    recording_progress progress;
    device.ReflashFromStream(image, "fw.bin", progress);
    // 2040 bytes are exactly two chunks, so there must be no empty third one, and the sending part
    // moves in halves.
    EXPECT_EQ(device.flash_chunks, (std::vector<uint32_t>{1020, 1020}));
    // The three parts, each reported as it is added; then half and all of the image sent, the
    // flash end at a quarter and the reboot wait at half, and the end.
    const std::vector<double> expected = {
        0, 0, 0, 50.0 / 9, 100.0 / 9, (100.0 + 2 * 25) / 9, (100.0 + 2 * 25 + 6 * 50) / 9, 100};
    // The weights add up to 9. Sending gives 50/9 and then 100/9, the flash end at 25 per cent
    // adds 2 × 25 / 9, and the reboot at 50 per cent adds 6 × 50 / 9, which makes 50 per cent
    // before the final 100.
    ASSERT_EQ(progress.percentages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_DOUBLE_EQ(progress.percentages[i], expected[i]) << i;
    }
}

TEST_F(DeviceBaseTest, AnEmptyImageIsRefusedAndAFailedFlashEndRestoresTheTimeOut) {
    std::istringstream empty;
    recording_progress progress;
    try {
        device.ReflashFromStream(empty, "fw.bin", progress);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // The empty image raises a plain std::runtime_error that names the file, and it does so
        // before the flash start, so the probe has not been told a size.
        EXPECT_STREQ(error.what(), "fw.bin is zero-length");
    }
    EXPECT_EQ(device.flash_size, 0u);

    device.flash_end_fails = true;
    std::istringstream image(std::string(10, 'x'));
    EXPECT_EQ(raised([&] { device.ReflashFromStream(image, "fw.bin", progress); }).Number(),
              timeout_error);
    // The long flash time-out has to be taken back when the flash end throws as well; otherwise
    // later commands to a silent probe would wait 120 s in place of 1 s.
    EXPECT_EQ(device.GetCommandTimeout(), 1000000u);
}

} // namespace
