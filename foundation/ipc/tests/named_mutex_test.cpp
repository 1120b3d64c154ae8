/*
 * Exercises zel::named_mutex, a lock between processes that rests on a POSIX record lock on a
 * file, from the test process and from forked children that hold or probe the same name. Record
 * locks do not conflict inside one process, so whether a lock is really held is asked of a child,
 * through free_for_another_process, or read from /proc/locks. A child sends a word once it has
 * reached a state, the test receives that word before it asserts, and then releases the child or
 * waits for its end. Tests on the fixture keep their lock files in a scratch directory.
 */
#include "foundation/ipc/named_mutex.h"
#include "foundation/tests/support/descriptors.h"
#include "foundation/tests/support/forked_child.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::child_side;
using test_support::forked_child;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

TEST(QualifiedNameTest, AddsThePrefixOnlyToNamesWithoutIt) {
    struct case_t {
        const char* name;
        const char* qualified;
    };
    // The prefix counts as present wherever it occurs: "xcom.zelkiny" holds "com.zelkin" from its
    // second character and passes unchanged, without even a leading dot. "com.zelki" is one letter
    // short, so it becomes ".com.zelkin.com.zelki".
    const case_t cases[] = {
        {"probe", ".com.zelkin.probe"},
        {".com.zelkin.service.x.mutex", ".com.zelkin.service.x.mutex"},
        {"xcom.zelkiny", "xcom.zelkiny"},
        {"com.zelki", ".com.zelkin.com.zelki"},
        {"", ".com.zelkin."},
    };
    EXPECT_EQ(zel::ipc::name_prefix(), "com.zelkin");
    for (const auto& c : cases) {
        EXPECT_EQ(zel::ipc::qualified_name(c.name), c.qualified) << c.name;
    }
}

// A failed stat is reported as a test failure but does not stop the caller. The result is then 0
// from the zeroed struct, the same number as for an empty file.
off_t file_size(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_size;
}

class NamedMutexTest : public testing::Test {
protected:
    // The two parts are joined without a separator, so this relies on dir.path() ending in "/".
    std::string lock_path(const std::string& name) const {
        return dir.path() + zel::ipc::qualified_name(name);
    }

    // Whether another process can take the lock right now.
    bool free_for_another_process(const std::string& name) {
        const std::string d = dir.path();
        forked_child child([&](child_side& side) {
            zel::named_mutex m(name, d);
            side.send(m.try_lock() ? "free" : "busy");
        });
        const std::string answer = child.receive();
        // The child took the lock to find out whether it was free. Waiting for its end keeps a
        // caller that locks next from meeting the probe's own lock.
        EXPECT_EQ(child.wait(), 0);
        return answer == "free";
    }

    // googletest builds a new fixture object for each test, so short names such as "held" meet no
    // lock file of another test.
    test_support::scratch_directory dir;
};

TEST(NamedMutexDefaultPlaceTest, LocksAFileUnderVarTmp) {
    // /var/tmp is shared by the whole host, so the name carries a unique token to keep runs at the
    // same time apart.
    const std::string name = "test-" + test_support::unique_token();
    {
        zel::named_mutex m(name);
        EXPECT_EQ(m.path(), "/var/tmp/.com.zelkin." + name);
        EXPECT_EQ(m.name(), name);
        EXPECT_TRUE(m.try_lock());
    }
    // The mutex object is gone by now and its file must still be there: destruction leaves the
    // lock file in place, which is why the test unlinks it.
    struct stat st {};
    EXPECT_EQ(::stat(("/var/tmp/.com.zelkin." + name).c_str(), &st), 0);
    ::unlink(("/var/tmp/.com.zelkin." + name).c_str());
}

TEST_F(NamedMutexTest, AnotherProcessHoldingTheLockRefusesItUntilItEnds) {
    const std::string d = dir.path();
    forked_child holder([&](child_side& side) {
        zel::named_mutex m("held", d);
        side.send(m.try_lock() ? "locked" : "refused");
        side.wait_for_release();
        // Ends without unlocking: the kernel drops the lock.
    });
    ASSERT_EQ(holder.receive(), "locked");

    zel::named_mutex m("held", d);
    // A single try, a zero limit and a short limit that runs out must all be refused, and must
    // leave m usable, since the same object takes the lock at the end.
    EXPECT_FALSE(m.try_lock());
    EXPECT_FALSE(m.timed_lock(0));
    EXPECT_FALSE(m.timed_lock(3000));

    holder.release();
    // try_lock does not wait, so the child has to be gone before it is called; otherwise the
    // result would depend on timing.
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_TRUE(m.try_lock());
}

TEST_F(NamedMutexTest, LockWaitsForTheHolderToLetGo) {
    const std::string d = dir.path();
    forked_child holder([&](child_side& side) {
        zel::named_mutex m("waited", d);
        m.lock();
        side.send("locked");
        side.wait_for_release();
        m.unlock();
        side.send("unlocked");
        // Keeps the child alive after unlock(), so that the waiting side gets the lock because of
        // the unlock and not because the process ended.
        side.wait_for_release();
    });
    ASSERT_EQ(holder.receive(), "locked");
    zel::named_mutex m("waited", d);
    holder.release();
    m.lock();
    EXPECT_EQ(holder.receive(), "unlocked");
    EXPECT_FALSE(free_for_another_process("waited"));
    m.unlock();
    EXPECT_TRUE(free_for_another_process("waited"));
}

TEST_F(NamedMutexTest, ExcludesOtherProcessesButNotThisOne) {
    zel::named_mutex a("same", dir.path());
    zel::named_mutex b("same", dir.path());
    EXPECT_TRUE(a.try_lock());
    // The second object succeeds while the first holds the lock. Threads of one process therefore
    // need some other exclusion among themselves.
    EXPECT_TRUE(b.try_lock());
    EXPECT_FALSE(free_for_another_process("same"));
    // One unlock releases however often this process took it.
    a.unlock();
    EXPECT_TRUE(free_for_another_process("same"));
}

TEST_F(NamedMutexTest, ClosingAnotherObjectOfTheSameNameKeepsTheLock) {
    zel::named_mutex a("closed", dir.path());
    auto b = std::make_unique<zel::named_mutex>("closed", dir.path());
    ASSERT_TRUE(a.try_lock());
    EXPECT_FALSE(free_for_another_process("closed"));
    // POSIX drops a process's record locks on a file when the process closes any descriptor of
    // that file, even one that took no lock. With a descriptor of its own in each object, this
    // reset would silently give up the lock taken through a.
    b.reset();
    EXPECT_FALSE(free_for_another_process("closed"));
    // The lock file stays open once per process, whatever the number of objects.
    auto c = std::make_unique<zel::named_mutex>("closed", dir.path());
    EXPECT_EQ(c->path(), a.path());
    a.unlock();
    EXPECT_TRUE(free_for_another_process("closed"));
}

// The kernel's own table of record locks: "POSIX ADVISORY WRITE <pid> <major>:<minor>:<inode>
// 0 0" for a lock on the first byte of the file.
bool kernel_lists_lock(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    std::ifstream locks("/proc/locks");
    // The separators around the numbers make the match exact: " 12 " is not found in " 312 ", nor
    // ":45 " in ":145 ".
    const std::string owner = " " + std::to_string(::getpid()) + " ";
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("POSIX") != std::string::npos && line.find("WRITE") != std::string::npos &&
            line.find(owner) != std::string::npos && line.find(inode) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_F(NamedMutexTest, TheKernelKeepsTheLockWhileAnyObjectLives) {
    zel::named_mutex a("listed", dir.path());
    ASSERT_TRUE(a.try_lock());
    // Reading the kernel's table shows the lock under this process's own pid, which a probing
    // child could not tell: it learns just that somebody holds it.
    EXPECT_TRUE(kernel_lists_lock(a.path()));
    { zel::named_mutex other("listed", dir.path()); }
    EXPECT_TRUE(kernel_lists_lock(a.path())) << "closing another object dropped the lock";
    a.unlock();
    EXPECT_FALSE(kernel_lists_lock(a.path()));
}

TEST_F(NamedMutexTest, AReplacedLockFileIsOpenedAgain) {
    zel::named_mutex a("replaced", dir.path());
    ASSERT_EQ(::unlink(a.path().c_str()), 0);
    // Object a still has the unlinked file open. If b were handed that descriptor, it would lock a
    // file that no longer has a name, while a child opening the path would make a new one and find
    // it free. The busy answer below shows that b locked the file now at the path.
    zel::named_mutex b("replaced", dir.path());
    ASSERT_TRUE(b.try_lock());
    EXPECT_FALSE(free_for_another_process("replaced"));
    b.unlock();
}

TEST_F(NamedMutexTest, OnlyTheFirstByteIsTheLock) {
    // Another implementation of the same lock: a record lock on byte 0, length 1. A lock on
    // byte 1 is not the same lock.
    struct case_t {
        off_t start;
        bool excludes;
    };
    // For start 0 the child's range is byte 0 itself, so try_lock must fail. For start 1 the child
    // holds byte 1 alone, the ranges do not overlap, and try_lock must succeed although the file
    // is locked elsewhere.
    for (const case_t c : {case_t{0, true}, case_t{1, false}}) {
        const std::string path = lock_path("bytes");
        { zel::named_mutex create("bytes", dir.path()); }
        forked_child holder([&](child_side& side) {
            // There is no O_CREAT here: the file exists because a mutex of this name was built and
            // dropped just before the fork.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            struct flock record {};
            record.l_type = F_WRLCK;
            record.l_whence = SEEK_SET;
            record.l_start = c.start;
            record.l_len = 1;
            side.send(::fcntl(fd, F_SETLK, &record) == 0 ? "locked" : "failed");
            side.wait_for_release();
        });
        ASSERT_EQ(holder.receive(), "locked");
        zel::named_mutex m("bytes", dir.path());
        EXPECT_EQ(m.try_lock(), !c.excludes) << "byte " << c.start;
        m.unlock();
    }
}

TEST_F(NamedMutexTest, TheLockFileIsCreatedForEveryUserAndStaysEmpty) {
    const std::string d = dir.path();
    // The umask belongs to the whole process, so it is changed in a child, where it cannot affect
    // the tests that run later.
    forked_child creator([&](child_side& side) {
        ::umask(077);
        zel::named_mutex m("mode", d);
        m.lock();
        // The mask this process set is still in force.
        side.send(std::to_string(::umask(077)));
        side.wait_for_release();
    });
    // umask() returns the mask that was in force before the call. Both sides are decimal text, so
    // octal 077 is compared as "63".
    EXPECT_EQ(creator.receive(), std::to_string(077));
    const std::string path = lock_path("mode");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Under mask 077 a plain open with mode 0666 would leave 0600 and shut other users out of the
    // lock. Seeing 0666 shows that the mode holds whatever mask the creator has.
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(st.st_size, 0);
    creator.release();
    EXPECT_EQ(creator.wait(), 0);
    EXPECT_EQ(file_size(path), 0);

    // An existing file keeps the mode it has.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    zel::named_mutex again("mode", dir.path());
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(NamedMutexTest, TheLockFileIsNotInheritedAcrossExec) {
    zel::named_mutex m("inherit", dir.path());
    ASSERT_TRUE(m.try_lock());
    // A descriptor that leaked into a started program would keep the lock file open for as long as
    // that program runs.
    EXPECT_THAT(test_support::descriptors_in_child(), Not(HasSubstr(m.path())));
}

TEST_F(NamedMutexTest, NamesThatWouldReachAnotherPathAreRefused) {
    // The third name already contains the prefix, so qualifying it would not change it. The last
    // is built with its length, 8, because construction from a plain C string would stop at the
    // NUL, just as a system call would, and lock a different file.
    const std::string names[] = {
        "a/b",
        "../escape",
        "com.zelkin/../../etc/x",
        std::string("nul\0byte", 8),
    };
    for (const std::string& name : names) {
        try {
            zel::named_mutex m(name, dir.path());
            ADD_FAILURE() << "accepted " << name;
        } catch (const zel::mutex_error& e) {
            EXPECT_THAT(e.what(), StartsWith("mutex_error : Could not create mutex '"));
            EXPECT_THAT(e.what(), HasSubstr("may not contain"));
        }
    }
    // Nothing was created anywhere.
    EXPECT_EQ(::rmdir(dir.path().c_str()), 0);
    // rmdir succeeds on an empty directory alone, which makes it the check. The directory is then
    // made again because the fixture's scratch_directory still owns that path.
    ASSERT_EQ(::mkdir(dir.path().c_str(), 0700), 0);
}

// Without a "/" a name stays one file name inside the directory, whatever dots it holds.
TEST_F(NamedMutexTest, NamesWithDotsLockAFileInsideTheDirectory) {
    // The prefix is what makes ".." harmless as a path: it turns into ".com.zelkin...", an
    // ordinary file name. "com.zelkin.." contains the prefix and stays as it is.
    for (const std::string name : {"a..b", "..", ".", "com.zelkin.."}) {
        zel::named_mutex m(name, dir.path());
        EXPECT_EQ(m.path(), dir.path() + zel::ipc::qualified_name(name));
        EXPECT_TRUE(m.try_lock()) << name;
        struct stat st {};
        ASSERT_EQ(::stat(m.path().c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        m.unlock();
    }
}

TEST_F(NamedMutexTest, ALinkOrAFifoInPlaceOfTheLockFileIsRefused) {
    const std::string target = dir.path() + "target";
    // The link points at a file that does not exist. An open that followed it would create
    // "target", so the stat at the end tells whether that happened.
    ASSERT_EQ(::symlink(target.c_str(), lock_path("link").c_str()), 0);
    // An ordinary open of a FIFO can block until its other end is opened, so the refusal also has
    // to come without waiting.
    ASSERT_EQ(::mkfifo(lock_path("fifo").c_str(), 0666), 0);
    for (const char* name : {"link", "fifo"}) {
        try {
            zel::named_mutex m(name, dir.path());
            ADD_FAILURE() << "accepted " << name;
        } catch (const zel::mutex_error& e) {
            EXPECT_THAT(e.what(), StartsWith(std::string("mutex_error : Could not create mutex '") +
                                             name + "' : "));
        }
    }
    struct stat st {};
    EXPECT_NE(::stat(target.c_str(), &st), 0) << "the link was followed";
}

TEST_F(NamedMutexTest, AMissingDirectoryIsACreateError) {
    try {
        zel::named_mutex m("x", dir.path() + "missing/");
        ADD_FAILURE() << "no error";
    } catch (const zel::mutex_error& e) {
        EXPECT_STREQ(e.what(),
                     "mutex_error : Could not create mutex 'x' : No such file or directory");
    }
}

TEST_F(NamedMutexTest, UniqueLockReleasesOnlyWhatItOwns) {
    zel::named_mutex m("unique", dir.path());
    {
        // Unlike std::unique_lock, this one does not lock on construction. Code that builds it and
        // forgets lock() runs without the mutex.
        zel::unique_lock<zel::named_mutex> lock(m);
        EXPECT_FALSE(lock.owns_lock());
        lock.unlock(); // not owned: nothing happens
        lock.lock();
        EXPECT_TRUE(lock.owns_lock());
        EXPECT_FALSE(free_for_another_process("unique"));
    }
    EXPECT_TRUE(free_for_another_process("unique"));
    {
        zel::unique_lock<zel::named_mutex> lock(m);
        lock.lock();
        lock.unlock();
        EXPECT_FALSE(lock.owns_lock());
        EXPECT_TRUE(free_for_another_process("unique"));
    }
}

TEST_F(NamedMutexTest, ASharedLockIsReleasedWithTheLastHolder) {
    zel::named_mutex m("shared", dir.path());
    // Shared here means shared ownership of one exclusive lock, not a reader lock: other processes
    // stay out until the last copy of the pointer is reset.
    zel::shared_named_lock first = zel::lock_shared(m);
    zel::shared_named_lock second = first;
    first.reset();
    EXPECT_FALSE(free_for_another_process("shared"));
    second.reset();
    EXPECT_TRUE(free_for_another_process("shared"));
}

TEST_F(NamedMutexTest, ABoundedSharedLockFailsClearlyWhileAnotherProcessHoldsIt) {
    const std::string d = dir.path();
    forked_child holder([&](child_side& side) {
        zel::named_mutex m("bounded", d);
        m.lock();
        side.send("locked");
        side.wait_for_release();
    });
    ASSERT_EQ(holder.receive(), "locked");
    zel::named_mutex m("bounded", dir.path());
    try {
        // The limit is given in microseconds and reported in milliseconds: 2000 appears as "2 ms"
        // in the message.
        zel::lock_shared(m, 2000);
        ADD_FAILURE() << "no error";
    } catch (const zel::mutex_error& e) {
        EXPECT_STREQ(e.what(), "mutex_error : Could not lock mutex 'bounded' : another process "
                               "has held it for more than 2 ms");
    }
    holder.release();
    holder.wait();
    // The returned pointer is a temporary, so the lock is taken, checked and given up again within
    // this statement.
    EXPECT_TRUE(zel::lock_shared(m, 2000)->owns_lock());
}

} // namespace

namespace {

TEST(NamedMutexModeTest, APrivateLockIsTheOwnersAlone) {
    test_support::scratch_directory dir;
    {
        zel::named_mutex m("private", dir.path(), 0600);
        struct stat st {};
        ASSERT_EQ(::stat(m.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        zel::named_mutex again("private", dir.path(), 0600);
    }
    { zel::named_mutex shared("shared", dir.path()); }
    // The file already exists with the default, open mode. Asking for it as private must fail,
    // because other users could open and lock it too.
    EXPECT_THROW(zel::named_mutex("shared", dir.path(), 0600), zel::mutex_error);
}

} // namespace
