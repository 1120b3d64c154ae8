#include "protocol/client/device_transport.h"

#include "foundation/ipc/named_mutex.h"
#include "foundation/ipc/shared_memory_segment.h"
#include "foundation/tests/support/forked_child.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/tests/support/scripted_transport.h"
#include "protocol/client/tests/support/test_device.h"
#include "protocol/errors/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::child_side;
using test_support::forked_child;

// A counter of the test's own: its segment is removed and its lock file lives in a scratch
// directory, so tests never touch the user's real request counter.
class CounterTest : public testing::Test {
protected:
    CounterTest() : name("NailSequenceNumTest_" + test_support::unique_token()) {}
    ~CounterTest() override {
        ::shm_unlink(("/" + zel::ipc::qualified_name(name + "_sharedmem")).c_str());
    }

    std::string memory_file() const {
        return "/dev/shm/" + zel::ipc::qualified_name(name + "_sharedmem");
    }

    test_support::scratch_directory locks;
    std::string name;
};

TEST_F(CounterTest, TheFirstCounterStartsAtZeroAndLaterOnesContinue) {
    Nail::SequenceCounter first(name, locks.path());
    EXPECT_EQ(first.LastValue(), 0u);
    EXPECT_EQ(first.NextSequenceNumber(), 1u);
    EXPECT_EQ(first.NextSequenceNumber(), 2u);
    Nail::SequenceCounter second(name, locks.path());
    EXPECT_EQ(second.LastValue(), 2u);
    EXPECT_EQ(second.NextSequenceNumber(), 3u);
    EXPECT_EQ(first.NextSequenceNumber(), 4u);
    EXPECT_EQ(first.LastValue(), 4u);
}

TEST_F(CounterTest, TheCounterAndItsLockArePrivateToTheUser) {
    Nail::SequenceCounter counter(name, locks.path());
    EXPECT_EQ(counter.MutexName(), name + "_mutex");
    EXPECT_EQ(counter.MemoryName(), name + "_sharedmem");
    struct stat memory {};
    ASSERT_EQ(::stat(memory_file().c_str(), &memory), 0);
    EXPECT_EQ(memory.st_mode & 0777, 0600u);
    EXPECT_EQ(memory.st_uid, ::geteuid());
    struct stat lock {};
    ASSERT_EQ(::stat(counter.LockPath().c_str(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 0777, 0600u);
}

TEST(SequenceCounterNameTest, CarriesTheUserId) {
    EXPECT_EQ(Nail::SequenceCounterName(), "NailSequenceNum_" + std::to_string(::geteuid()));
}

TEST_F(CounterTest, TwoProcessesDrawDistinctNumbers) {
    constexpr int per_process = 400;
    const auto draw = [this](std::vector<uint32_t>& numbers) {
        Nail::SequenceCounter counter(name, locks.path());
        for (int i = 0; i < per_process; ++i) {
            numbers.push_back(counter.NextSequenceNumber());
        }
    };
    forked_child child([&](child_side& side) {
        side.wait_for_release();
        std::vector<uint32_t> numbers;
        draw(numbers);
        std::ostringstream line;
        for (uint32_t n : numbers) {
            line << n << ' ';
        }
        side.send(line.str());
    });
    child.release();
    std::vector<uint32_t> numbers;
    draw(numbers);
    std::istringstream theirs(child.receive());
    for (uint32_t n = 0; theirs >> n;) {
        numbers.push_back(n);
    }
    EXPECT_EQ(child.wait(), 0);
    ASSERT_EQ(numbers.size(), 2u * per_process);
    std::sort(numbers.begin(), numbers.end());
    // Distinct, and together exactly 1 to 2n: no number lost or given twice.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i], i + 1) << "at " << i;
    }
}

TEST_F(CounterTest, ASegmentTooSmallForTheCountIsRefused) {
    bool created = false;
    // Another program made the name's segment with no room for the count.
    auto other = zel::shared_memory(name + "_sharedmem", 2, created, 0600);
    ASSERT_TRUE(created);
    EXPECT_THROW(Nail::SequenceCounter counter(name, locks.path()), zel::shared_memory_error);
}

class TransportTest : public CounterTest {
protected:
    TransportTest()
        : transport(std::make_shared<test_support::scripted_transport>(
              logger, Nail::OptionMap{{"command-timeout", "500"}}, name, locks.path())) {}

    zel::null_progress logger;
    std::shared_ptr<test_support::scripted_transport> transport;
};

TEST_F(TransportTest, StartsWithClearFlagsAndACopyOfTheOptions) {
    EXPECT_FALSE(transport->HasTimedOut());
    EXPECT_FALSE(transport->IsRebooting());
    EXPECT_EQ(transport->Options().at("command-timeout"), "500");
    transport->SetRebooting(true);
    transport->SetTimedOut(true);
    EXPECT_TRUE(transport->IsRebooting());
    EXPECT_TRUE(transport->HasTimedOut());
    EXPECT_EQ(transport->NextSequenceNumber(), 1u);
}

TEST_F(TransportTest, CopyOptionsFromTakesAnotherDevicesOptionsOnly) {
    auto own = std::make_shared<test_support::test_device>(transport, logger);
    transport->MutableOptions()["x"] = "1";
    transport->CopyOptionsFrom(own);
    EXPECT_EQ(transport->Options().at("x"), "1");
    transport->CopyOptionsFrom(nullptr);
    EXPECT_EQ(transport->Options().at("x"), "1");

    auto other_transport = std::make_shared<test_support::scripted_transport>(
        logger, Nail::OptionMap{{"y", "2"}}, name, locks.path());
    auto other = std::make_shared<test_support::test_device>(other_transport, logger);
    transport->CopyOptionsFrom(other);
    EXPECT_EQ(transport->Options(), (Nail::OptionMap{{"y", "2"}}));
}

TEST_F(TransportTest, SendNoReplyIsRefusedByDefault) {
    struct no_send : Nail::CommandBase {
        std::string Name() const override { return "x"; }
        Nail::TargetSelector RequestHeader() const override { return {}; }
        std::string TargetText() const override { return {}; }
        int ReplyPayloadSize() const override { return 0; }
        uint16_t RequestPayloadSize() const override { return 0; }
        uint32_t SequenceNumber() const override { return 0; }
        void SetSequenceNumber(uint16_t) override {}
        void AcceptReply(const Nail::MessageBuffer&) override {}
        Nail::MessageBuffer Reply() const override { return {}; }
    } command;
    uint32_t retries = 7;
    try {
        transport->Nail::DeviceTransport::SendNoReply(command, retries, logger);
        FAIL() << "no error";
    } catch (const Nail::Error::any& error) {
        EXPECT_EQ(error.Number(), 0x120003u);
        EXPECT_EQ(error.detail, "SendNoReply is not supported by this transport");
    }
}

} // namespace
