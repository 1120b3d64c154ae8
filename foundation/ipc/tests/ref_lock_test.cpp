/*
 * Checks ref_lock::resource, which counts the holders of a named resource across processes.
 * allocate() puts an entry into a table in shared memory and holds the lock file that the entry
 * names; free() takes the entry out, purges entries whose lock nobody holds, and tells whether no
 * holder is left. RawTable maps the same segment to check its bytes or to plant entries by hand,
 * and forked children act as the other processes. The fixture gives each test its own prefix and
 * lock directory, so tables do not mix.
 */
#include "foundation/ipc/ref_lock.h"

#include "foundation/ipc/named_mutex.h"
#include "foundation/tests/support/forked_child.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::child_side;
using test_support::forked_child;

// Every resource of this test program shares one registry, as those of a real process do.
ref_lock::mutex_registry* registry = nullptr;

// The table's segment as any other process sees it, read and written at the byte offsets of its
// documented layout: count at 0, entry k's resource name at 4 + 192k (64 bytes) and lock name at
// 68 + 192k (128 bytes).
class RawTable {
public:
    // Opens a segment that must already exist, so a test creates its resource first. Nothing in
    // this class takes the table's mutex: use it while no thread or child is changing the table.
    explicit RawTable(const std::string& segment_file) {
        fd_ = ::open(segment_file.c_str(), O_RDWR);
        if (fd_ < 0) {
            throw std::runtime_error("no segment " + segment_file);
        }
        struct stat st {};
        ::fstat(fd_, &st);
        size_ = static_cast<std::size_t>(st.st_size);
        mode_ = st.st_mode & 0777;
        // The mapping has to be MAP_SHARED: with a private one, entries written by put() would
        // stay invisible to the resources under test.
        base_ = static_cast<std::uint8_t*>(
            ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0));
    }
    ~RawTable() {
        ::munmap(base_, size_);
        ::close(fd_);
    }
    std::size_t size() const { return size_; }
    unsigned mode() const { return mode_; }
    std::uint32_t count() const {
        std::uint32_t value = 0;
        std::memcpy(&value, base_, 4);
        return value;
    }
    void set_count(std::uint32_t value) { std::memcpy(base_, &value, 4); }
    // For k = 1 the resource name starts at 4 + 192 = 196 and the lock name at 68 + 192 = 260.
    std::string resource(std::size_t k) const { return Field(4 + 192 * k, 64); }
    std::string lock(std::size_t k) const { return Field(68 + 192 * k, 128); }
    // Writes one entry and leaves the count alone, so set_count must follow before the entry is in
    // use. The caller keeps resource within 64 bytes and lock within 128, or the text runs on into
    // the next field.
    void put(std::size_t k, const std::string& resource, const std::string& lock) {
        // Clearing the whole entry first keeps the tail of a longer earlier name from showing
        // behind a shorter new one.
        std::memset(base_ + 4 + 192 * k, 0, 192);
        std::memcpy(base_ + 4 + 192 * k, resource.data(), resource.size());
        std::memcpy(base_ + 68 + 192 * k, lock.data(), lock.size());
    }
    bool all_zero_from(std::size_t offset) const {
        for (std::size_t i = offset; i < size_; ++i) {
            if (base_[i] != 0) {
                return false;
            }
        }
        return true;
    }

private:
    // A name that fills its field has no NUL after it, so the search for the end stops at width.
    std::string Field(std::size_t offset, std::size_t width) const {
        const char* start = reinterpret_cast<const char*>(base_ + offset);
        return std::string(start, ::strnlen(start, width));
    }

    int fd_ = -1;
    std::size_t size_ = 0;
    unsigned mode_ = 0;
    std::uint8_t* base_ = nullptr;
};

// Gives 0 for a file that cannot be examined, which fails a comparison with 0600 just as a wrong
// mode does.
unsigned FileMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 0777;
}

class RefLockTest : public ::testing::Test {
protected:
    // A segment outlives the processes that used it, and the prefix differs from test to test, so
    // without this each run would leave segments behind.
    ~RefLockTest() override { ::shm_unlink(("/" + SegmentName()).c_str()); }

    ref_lock::table_place Place() const {
        ref_lock::table_place place;
        place.prefix = prefix;
        place.lock_directory = locks.path();
        return place;
    }
    // The address of the pointer is passed, so make_resource can set it; it starts out null.
    std::unique_ptr<ref_lock::resource> Make() {
        return ref_lock::make_resource(&registry, table, Place());
    }
    std::string SegmentName() const { return "." + prefix + ".ref_lock." + table + ".shm"; }
    // On Linux a POSIX shared-memory object named "/x" is the file /dev/shm/x, so its size and
    // mode can be read like those of any file.
    RawTable Raw() const { return RawTable("/dev/shm/" + SegmentName()); }
    std::string LockName(const std::string& resource, long process, int index) const {
        return "." + prefix + ".ref_lock." + resource + "." + std::to_string(process) + "." +
               std::to_string(index);
    }
    std::string LockFile(const std::string& lock_name) const {
        return locks.path() + "." + prefix + ".ref_lock." + table + ".lock." + lock_name;
    }

    // A child process that holds resource R from when this returns until it is released; it
    // then frees R and tells whether it was the last holder.
    std::unique_ptr<forked_child> OtherHolder() {
        // The child works on its forked copy of the fixture, so its Make() reaches the same table
        // and lock directory as the parent's.
        auto other = std::make_unique<forked_child>([this](child_side& side) {
            const auto theirs = Make();
            theirs->allocate("R");
            side.send("held");
            side.wait_for_release();
            side.send(theirs->free() ? "last" : "not last");
        });
        // ASSERT macros need a function that returns void; here an exception ends the test
        // instead.
        if (other->receive() != "held") {
            throw std::runtime_error("the other process holds nothing");
        }
        return other;
    }

    test_support::scratch_directory locks;
    // The unique token keeps the tests away from real tables on the host and from other runs at
    // the same time.
    const std::string prefix = "com.zelkin.test-" + test_support::unique_token();
    const std::string table = "XQs";
    // Read when the fixture is built, so it stays the parent's number in a forked child. LockName
    // with pid describes entries of the test process.
    const long pid = static_cast<long>(::getpid());
};

TEST(RefLockNames, FollowTheHostWideForms) {
    EXPECT_EQ(ref_lock::table_object_name("com.zelkin", "XQs", "mutex"),
              ".com.zelkin.ref_lock.XQs.mutex");
    EXPECT_EQ(ref_lock::table_object_name("com.zelkin", "XQs", "shm"),
              ".com.zelkin.ref_lock.XQs.shm");
    const std::string lock = ref_lock::allocation_lock_name("com.zelkin", "R", 812, 1);
    EXPECT_EQ(lock, ".com.zelkin.ref_lock.R.812.1");
    // The two dots in a row are right: the lock name brings a leading dot of its own.
    EXPECT_EQ(ref_lock::table_object_name("com.zelkin", "XQs", "lock." + lock),
              ".com.zelkin.ref_lock.XQs.lock..com.zelkin.ref_lock.R.812.1");
    // The table's defaults: this user's, in the shared lock directory.
    const ref_lock::table_place defaults;
    EXPECT_EQ(defaults.prefix, "com.zelkin");
    EXPECT_EQ(defaults.lock_directory, "/var/tmp/");
    EXPECT_EQ(defaults.mode, 0600u);
}

TEST(RefLockNames, LockNamesStayOneFileNameThatFitsItsField) {
    EXPECT_EQ(ref_lock::allocation_lock_name("com.zelkin", std::string("a/b\0c", 5), 7, 0),
              ".com.zelkin.ref_lock.a_b_c.7.0");
    // The cut falls inside the resource name and not at the end. The 21 characters of
    // ".com.zelkin.ref_lock." and the 12 of ".123456.2047" leave 95 of the 300 letters. Cutting
    // the end would lose process and index, and different holders could get the same lock name.
    const std::string long_lock =
        ref_lock::allocation_lock_name("com.zelkin", std::string(300, 'r'), 123456, 2047);
    EXPECT_EQ(long_lock.size(), 128u);
    EXPECT_EQ(long_lock.substr(long_lock.size() - 13), "r.123456.2047");
}

TEST_F(RefLockTest, FirstResourceCreatesAnEmptyTablePrivateToItsUser) {
    const auto resource = Make();
    const RawTable raw = Raw();
    // The size is the 4-byte count plus 2048 entries of 192 bytes: 4 + 393216 = 393220.
    EXPECT_EQ(raw.size(), 393220u);
    EXPECT_EQ(raw.mode(), 0600u);
    EXPECT_EQ(raw.count(), 0u);
    EXPECT_TRUE(raw.all_zero_from(0));
    EXPECT_EQ(FileMode(locks.path() + "." + prefix + ".ref_lock.XQs.mutex"), 0600u);
}

TEST_F(RefLockTest, AllocationWritesAnEntryAndHoldsItsLockFile) {
    const auto resource = Make();
    resource->allocate("ZA-zez 42 @ 127.0.0.1");
    const RawTable raw = Raw();
    ASSERT_EQ(raw.count(), 1u);
    EXPECT_EQ(raw.resource(0), "ZA-zez 42 @ 127.0.0.1");
    const std::string lock = LockName("ZA-zez 42 @ 127.0.0.1", pid, 0);
    EXPECT_EQ(raw.lock(0), lock);
    EXPECT_TRUE(raw.all_zero_from(4 + 192));
    EXPECT_EQ(FileMode(LockFile(lock)), 0600u);
    EXPECT_EQ(resource->count(), 1);
}

TEST_F(RefLockTest, TwoHoldersInOneProcessGetTheirOwnIndices) {
    const auto first = Make();
    const auto second = Make();
    first->allocate("R");
    second->allocate("R");
    {
        const RawTable raw = Raw();
        ASSERT_EQ(raw.count(), 2u);
        // Both holders have the same pid, so the index is what keeps their lock files apart.
        EXPECT_EQ(raw.lock(0), LockName("R", pid, 0));
        EXPECT_EQ(raw.lock(1), LockName("R", pid, 1));
    }
    EXPECT_FALSE(first->free());
    EXPECT_EQ(second->count(), 1);
    EXPECT_TRUE(second->free());
    EXPECT_EQ(Raw().count(), 0u);
    // Freeing again only asks again.
    EXPECT_TRUE(second->free());
}

TEST_F(RefLockTest, AllocatingAgainLeavesOneEntryUnderTheNewerLock) {
    const auto resource = Make();
    resource->allocate("R");
    resource->allocate("R");
    const RawTable raw = Raw();
    ASSERT_EQ(raw.count(), 1u);
    // The entry left bears index 1, from the second call, and the one with index 0 is gone. A
    // caller that allocates twice therefore owes one free(), not two.
    EXPECT_EQ(raw.lock(0), LockName("R", pid, 1));
}

TEST_F(RefLockTest, DestroyingAResourceGivesUpItsAllocation) {
    const auto staying = Make();
    staying->allocate("R");
    // The temporary resource is destroyed at the end of this statement. If its destructor did not
    // give up the allocation, the count below would be 2.
    Make()->allocate("R");
    EXPECT_EQ(staying->count(), 1);
    EXPECT_EQ(Raw().lock(0), LockName("R", pid, 0));
}

TEST_F(RefLockTest, FreeWithoutAllocateIsRefused) {
    const auto resource = Make();
    try {
        // Freeing before any allocate() throws, unlike a repeated free() after one, which just
        // answers again.
        resource->free();
        FAIL() << "no error";
    } catch (const ref_lock::error& e) {
        EXPECT_STREQ(e.what(), "attempt to free resource, which was not allocated");
    }
}

TEST_F(RefLockTest, HolderInAnotherProcessKeepsTheResourceInUse) {
    const auto mine = Make();
    mine->allocate("R");
    const auto other = OtherHolder();
    EXPECT_EQ(mine->count(), 2);
    EXPECT_FALSE(mine->free());
    other->release();
    EXPECT_EQ(other->receive(), "last");
    EXPECT_EQ(other->wait(), 0);
    EXPECT_EQ(Raw().count(), 0u);
}

TEST_F(RefLockTest, HolderStaysVisibleToOtherProcessesAfterASiblingFrees) {
    const auto first = Make();
    const auto second = Make();
    first->allocate("R");
    second->allocate("R");
    // This purge looks at the first holder's entry; looking must not drop its lock.
    EXPECT_FALSE(second->free());
    // A third process shows whether the first holder's lock survived. Had the purge closed that
    // lock file, the kernel would have dropped the lock, the child would take the entry for stale,
    // and it would answer "last".
    const auto other = OtherHolder();
    other->release();
    EXPECT_EQ(other->receive(), "not last");
    EXPECT_EQ(other->wait(), 0);
    EXPECT_EQ(first->count(), 1);
}

TEST_F(RefLockTest, EntryOfAKilledHolderStaysUntilTheNextPurge) {
    const auto mine = Make();
    mine->allocate("R");
    // A killed process runs no cleanup, so its entry stays in the table while the kernel drops its
    // lock. count() therefore still says 2, and free() finds the stale entry and answers true.
    OtherHolder()->kill();
    // Counting does not purge.
    EXPECT_EQ(mine->count(), 2);
    EXPECT_TRUE(mine->free());
    EXPECT_EQ(Raw().count(), 0u);
}

TEST_F(RefLockTest, FullTableRefusesAnotherHolder) {
    const auto resource = Make();
    // Another process holds one lock that every entry names, so all 2048 entries are live.
    const std::string lock = LockName("full", 1, 0);
    const std::string lock_object = "." + prefix + ".ref_lock." + table + ".lock." + lock;
    const std::string directory = locks.path();
    forked_child holder([&](child_side& side) {
        // The child locks the file under the full object name that the table code derives from an
        // entry, so the purge meets this lock when it tests the entries.
        zel::named_mutex file(lock_object, directory, 0600);
        file.lock();
        side.send("held");
        side.wait_for_release();
    });
    ASSERT_EQ(holder.receive(), "held");
    {
        RawTable raw = Raw();
        for (std::size_t k = 0; k < 2048; ++k) {
            raw.put(k, "full", lock);
        }
        raw.set_count(2048);
    }
    try {
        resource->allocate("X");
        FAIL() << "no error";
    } catch (const ref_lock::error& e) {
        EXPECT_STREQ(e.what(), "Can't manage resource X as the maximum number has been reached "
                               "(2048)");
    }
    EXPECT_EQ(Raw().count(), 2048u);
    holder.release();
    EXPECT_EQ(holder.wait(), 0);
    // With the holder gone every entry is stale.
    EXPECT_TRUE(resource->free());
    // The free() above was answered although allocate("X") had failed. After a refused allocation
    // it purges instead of throwing as it does on a resource that was not allocated at all.
    EXPECT_EQ(Raw().count(), 0u);
}

TEST_F(RefLockTest, LongAndUnsafeNamesAreStoredCutAndStillCounted) {
    const std::string name = std::string(100, 'n') + "/x";
    const auto first = Make();
    const auto second = Make();
    first->allocate(name);
    second->allocate(name);
    {
        const RawTable raw = Raw();
        ASSERT_EQ(raw.count(), 2u);
        // The table keeps the first 64 bytes while callers go on passing all 102. Counting has to
        // compare the cut form, or the two holders below would not be found.
        EXPECT_EQ(raw.resource(0), std::string(64, 'n'));
        EXPECT_LE(raw.lock(0).size(), 128u);
        EXPECT_EQ(raw.lock(0).find('/'), std::string::npos);
        EXPECT_EQ(FileMode(LockFile(raw.lock(1))), 0600u);
    }
    EXPECT_EQ(first->count(), 2);
    EXPECT_FALSE(first->free());
    EXPECT_TRUE(second->free());
}

TEST_F(RefLockTest, UnusableLockNamesInTheTableArePurged) {
    const auto resource = Make();
    {
        RawTable raw = Raw();
        // Neither planted name can stand for a lock file inside the directory, so no holder can be
        // behind it. allocate() purges before it adds its own entry, which is why "S" ends up
        // first and alone.
        raw.put(0, "R", "");
        raw.put(1, "R", "../escape/name");
        raw.set_count(2);
    }
    resource->allocate("S");
    const RawTable raw = Raw();
    ASSERT_EQ(raw.count(), 1u);
    EXPECT_EQ(raw.resource(0), "S");
}

TEST_F(RefLockTest, ThreadsOfOneProcessKeepTheTableConsistent) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // File locks do not exclude threads of one process, so this passes only if the table is
        // also guarded inside the process. The four threads make 100 allocate and free pairs.
        threads.emplace_back([this] {
            const auto resource = Make();
            for (int round = 0; round < 25; ++round) {
                resource->allocate("T");
                resource->free();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const RawTable raw = Raw();
    EXPECT_EQ(raw.count(), 0u);
    // This covers the slots as well as the count: entries that were removed must leave zeros
    // behind, not old names.
    EXPECT_TRUE(raw.all_zero_from(0));
}

} // namespace
