#include "protocol/client/shared_ring_buffer.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "foundation/ipc/named_mutex.h"
#include "foundation/tests/support/forked_child.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/transaction_log.h"

namespace {

// Every test uses a ring name of its own and removes its memory and lock afterwards.
class SharedRingBufferTest : public testing::Test {
protected:
    SharedRingBufferTest() : name_("ring-test-" + test_support::unique_token()) {}
    ~SharedRingBufferTest() override {
        ::shm_unlink(("/" + zel::ipc::qualified_name(name_ + "_sharedmem")).c_str());
        ::unlink((zel::ipc::default_lock_directory + zel::ipc::qualified_name(name_ + "_mutex"))
                     .c_str());
    }
    std::string name_;
    std::recursive_mutex lock_;
};

TEST_F(SharedRingBufferTest, KeepsTheMostRecentBytes) {
    Nail::SharedRingBuffer ring(lock_, name_, 8, nullptr, "");
    ring.Append("abcde");
    ring.Append("fghijk");
    EXPECT_EQ(ring.UsedSize(), 8u);
    EXPECT_EQ(ring.ReadAll(), "defghijk");
    char two[2];
    EXPECT_EQ(ring.Read(two, 2), 2u);
    EXPECT_EQ(std::string(two, 2), "de");
    ring.Append("0123456789ABCDEF");
    EXPECT_EQ(ring.ReadAll(), "89ABCDEF");
    ring.log(20, "", "line");
    EXPECT_EQ(ring.ReadAll(), "DEFline\n");
}

TEST_F(SharedRingBufferTest, TheCreatorSeedsLaterOpenersShareAndTheLastSaves) {
    test_support::scratch_directory dir;
    const std::string path = dir.path() + "saved.txt";
    {
        Nail::SharedRingBuffer first(
            lock_, name_, 64, [] { return std::string("seed\n"); }, path);
        first.log(20, "", "one");
        test_support::forked_child other([&](test_support::child_side& side) {
            std::recursive_mutex own;
            Nail::SharedRingBuffer second(
                own, name_, 64, [] { return std::string("never read\n"); }, "");
            second.log(20, "", "two");
            std::string text = second.ReadAll();
            std::replace(text.begin(), text.end(), '\n', '|');
            side.send(text);
        });
        EXPECT_EQ(other.receive(), "seed|one|two|");
        EXPECT_EQ(other.wait(), 0);
        EXPECT_EQ(first.ReadAll(), "seed\none\ntwo\n");
    }
    std::ifstream saved(path);
    std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "seed\none\ntwo\n");
}

TEST_F(SharedRingBufferTest, TheRingIsPrivateToItsUser) {
    Nail::SharedRingBuffer ring(lock_, name_, 16, nullptr, "");
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm/" + zel::ipc::qualified_name(name_ + "_sharedmem")).c_str(), &st),
              0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_THROW(Nail::SharedRingBuffer(lock_, name_ + "-zero", 0, nullptr, ""),
                 Nail::SharedRingBuffer::CreationError);
    EXPECT_NE(Nail::TransactionRingNameForUser().find(std::to_string(::geteuid())),
              std::string::npos);
}

} // namespace
