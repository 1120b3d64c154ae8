/*
 * Checks how named shared memory is created, opened by other processes, sized, protected and
 * released. A call to shared_memory either creates a zeroed segment or opens the existing one, and
 * reports which through its created argument. The returned handle is shared between its copies and
 * owns only the mapping, so the named segment lives on until it is unlinked. The fixture records
 * the names for that cleanup, and forked children stand in for other processes and users.
 */
#include "foundation/ipc/shared_memory_segment.h"
#include "foundation/tests/support/descriptors.h"
#include "foundation/tests/support/forked_child.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::child_side;
using test_support::forked_child;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Every test uses segment names of its own and removes them at the end.
class SharedMemorySegmentTest : public testing::Test {
protected:
    // The destructor also runs after a failed ASSERT, so segments do not pile up on the host.
    // Unlinking a name that was never created merely fails, and the result is ignored.
    ~SharedMemorySegmentTest() override {
        for (const std::string& name : posix_names) {
            ::shm_unlink(name.c_str());
        }
    }

    // A name that already carries the prefix, so it is used as it is.
    std::string fresh_name() {
        const std::string name = "com.zelkin.test-" + test_support::unique_token();
        // Recorded before the segment exists, so it is removed even if the test stops halfway.
        // POSIX names start with a slash, while the returned name has none.
        posix_names.push_back("/" + name);
        return name;
    }

    // Linux shows POSIX shared memory as files under /dev/shm, which lets the tests check mode and
    // size with stat.
    static std::string file_of(const std::string& name) { return "/dev/shm/" + name; }

    std::vector<std::string> posix_names;
};

TEST_F(SharedMemorySegmentTest, TheFirstCallCreatesAZeroedSegmentForEveryUser) {
    const std::string name = fresh_name();
    // The umask belongs to the whole process, so it is changed in a child and the parent's stays
    // as it was. A mask of 077 would turn 0666 into 0600, so the mode checked below shows that the
    // call gets past it.
    forked_child creator([&](child_side& side) {
        ::umask(077);
        bool created = false;
        // 4100 is not a multiple of the page size, so a size rounded up to whole pages would show
        // in the checks.
        auto mapping = zel::shared_memory(name, 4100, created);
        const auto* bytes = static_cast<const unsigned char*>(mapping.get());
        bool zeros = true;
        for (std::size_t i = 0; i < 4100; ++i) {
            zeros = zeros && bytes[i] == 0;
        }
        // umask returns the previous mask, which must still be 077 (63 in decimal): the call may
        // not leave the process with a different one.
        side.send(std::string(created ? "created" : "opened") + " " +
                  std::to_string(zel::shared_memory_size(mapping)) + (zeros ? " zeros" : " data") +
                  " mask " + std::to_string(::umask(077)));
    });
    EXPECT_EQ(creator.receive(), "created 4100 zeros mask " + std::to_string(077));
    EXPECT_EQ(creator.wait(), 0);

    struct stat st {};
    ASSERT_EQ(::stat(file_of(name).c_str(), &st), 0) << "the segment outlives its creator";
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(st.st_size, 4100);
}

TEST_F(SharedMemorySegmentTest, ALaterCallInAnotherProcessSeesWhatTheFirstWrote) {
    const std::string name = fresh_name();
    bool created = false;
    auto mine = zel::shared_memory(name, 64, created);
    ASSERT_TRUE(created);
    std::strcpy(static_cast<char*>(mine.get()), "from the parent");

    forked_child other([&](child_side& side) {
        // Starts as the opposite of the expected answer, so the test notices if the call leaves
        // the flag unset.
        bool other_created = true;
        auto theirs = zel::shared_memory(name, 64, other_created);
        side.send(std::string(other_created ? "created " : "opened ") +
                  static_cast<const char*>(theirs.get()));
        std::strcpy(static_cast<char*>(theirs.get()), "from the child");
    });
    EXPECT_EQ(other.receive(), "opened from the parent");
    // The child writes its text after sending its message, so the parent must wait for it to end
    // before reading the memory.
    EXPECT_EQ(other.wait(), 0);
    EXPECT_STREQ(static_cast<const char*>(mine.get()), "from the child");
}

TEST_F(SharedMemorySegmentTest, NamesAreQualifiedAndGetOneLeadingSlash) {
    struct case_t {
        std::string name;
        std::string file;
    };
    const std::string token = test_support::unique_token();
    // A bare name gets ".com.zelkin." in front, whereas one that already starts with "com.zelkin."
    // is kept. A leading slash is not doubled and does not hide the prefix.
    const case_t cases[] = {
        {"test-" + token, ".com.zelkin.test-" + token},
        {"/com.zelkin.slash-" + token, "com.zelkin.slash-" + token},
        {"com.zelkin.plain-" + token, "com.zelkin.plain-" + token},
    };
    for (const auto& c : cases) {
        posix_names.push_back("/" + c.file);
        bool created = false;
        auto mapping = zel::shared_memory(c.name, 16, created);
        EXPECT_TRUE(created) << c.name;
        struct stat st {};
        EXPECT_EQ(::stat(file_of(c.file).c_str(), &st), 0) << c.name;
    }
}

TEST_F(SharedMemorySegmentTest, ReleasingTheLastCopyUnmapsAndClosesButKeepsTheSegment) {
    const std::string name = fresh_name();
    bool created = false;
    auto mapping = zel::shared_memory(name, 128, created);
    static_cast<char*>(mapping.get())[0] = 'k';
    auto copy = mapping;
    // The copy still owns the mapping, so it must remain in the process's map list. Only the reset
    // of the last copy takes it out.
    mapping.reset();
    EXPECT_THAT(test_support::file_contents("/proc/self/maps"), HasSubstr(file_of(name)));
    copy.reset();
    EXPECT_THAT(test_support::file_contents("/proc/self/maps"), Not(HasSubstr(file_of(name))));

    // The byte written through the first mapping is still there, because unmapping does not remove
    // the named segment.
    auto again = zel::shared_memory(name, 128, created);
    EXPECT_FALSE(created);
    EXPECT_EQ(static_cast<char*>(again.get())[0], 'k');
}

TEST_F(SharedMemorySegmentTest, AnExistingSegmentKeepsItsOwnSize) {
    const std::string name = fresh_name();
    bool created = false;
    { auto small = zel::shared_memory(name, 100, created); }
    // The requested size counts only at creation: asking for 8192 bytes gets the 100 that exist.
    // Callers must check shared_memory_size before using the memory, or they may read past its
    // end.
    auto mapping = zel::shared_memory(name, 8192, created);
    EXPECT_FALSE(created);
    EXPECT_EQ(zel::shared_memory_size(mapping), 100u);
    struct stat st {};
    ASSERT_EQ(::stat(file_of(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 100);
}

TEST_F(SharedMemorySegmentTest, TheSegmentIsNotInheritedAcrossExec) {
    const std::string name = fresh_name();
    bool created = false;
    auto mapping = zel::shared_memory(name, 16, created);
    // The mapping is still held here, so the name is missing from the child's descriptors because
    // of the exec and not because the segment was released.
    EXPECT_THAT(test_support::descriptors_in_child(), Not(HasSubstr(name)));
}

TEST_F(SharedMemorySegmentTest, UnusableSegmentsAreClearErrors) {
    // An empty segment, as left by a creator that failed before giving it its size.
    const std::string empty = fresh_name();
    // Uses shm_open directly and never sets a size, which leaves a segment of zero bytes.
    const int fd = ::shm_open(("/" + empty).c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);

    struct case_t {
        std::string name;
        std::string message;
    };
    const std::string refused =
        "Unable to create file mapping (the name may not contain '/' or a zero byte)";
    // Having the prefix does not exempt a name from the slash rule. The last name is built with an
    // explicit length of 4, since a plain literal would end at the zero byte and pass as "nul".
    const case_t cases[] = {
        {empty, "Unable to create file mapping (the segment is empty)"},
        {"a/b", refused},
        {"com.zelkin/../x", refused},
        {std::string("nul\0", 4), refused},
    };
    for (const auto& c : cases) {
        // Set to true so that the check after the failure proves the call resets it even when it
        // throws.
        bool created = true;
        try {
            zel::shared_memory(c.name, 64, created);
            ADD_FAILURE() << "no error for " << c.name;
        } catch (const zel::shared_memory_error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_FALSE(created);
    }
}

TEST_F(SharedMemorySegmentTest, ASegmentThisUserMayNotOpenIsAPermissionError) {
    const std::string name = fresh_name();
    const int fd = ::shm_open(("/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 64), 0);
    ::close(fd);
    forked_child stranger([&](child_side& side) {
        // Root may open anything, so become another user; anyone else is shut out by mode 0.
        if (::geteuid() == 0) {
            // The group has to change first: once the user id is no longer root, the process may
            // not change its group. If either step fails, the message sent makes the parent's
            // comparison fail instead of passing by chance.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                side.send("cannot change user");
                return;
            }
        } else {
            ::fchmod(::shm_open(("/" + name).c_str(), O_RDONLY, 0), 0);
        }
        bool created = false;
        try {
            zel::shared_memory(name, 64, created);
            side.send("opened");
        } catch (const zel::shared_memory_error& e) {
            side.send(e.what());
        }
    });
    EXPECT_EQ(stranger.receive(), "Unable to create file mapping (Permission denied)");
    EXPECT_EQ(stranger.wait(), 0);
}

} // namespace

namespace {

// The optional mode argument is applied at creation and also checked on opening: asking for 0600
// accepts a segment that is already 0600 and refuses one that is open to others.
TEST_F(SharedMemorySegmentTest, APrivateSegmentIsTheOwnersAlone) {
    const std::string name = fresh_name();
    bool created = false;
    auto mapping = zel::shared_memory(name, 64, created, 0600);
    EXPECT_TRUE(created);
    struct stat st {};
    ASSERT_EQ(::stat(file_of(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    auto again = zel::shared_memory(name, 64, created, 0600);
    EXPECT_FALSE(created);

    // A segment of that name that others may read is not taken for a private one.
    const std::string shared = fresh_name();
    // The returned handle is dropped at once, but the segment stays with the default mode 0666,
    // ready for the private request that follows.
    zel::shared_memory(shared, 64, created);
    try {
        zel::shared_memory(shared, 64, created, 0600);
        FAIL() << "a shared segment was accepted as private";
    } catch (const zel::shared_memory_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("asked for as private"));
    }
}

} // namespace
