#include "debug/comms/probe_lock.h"

#include "foundation/tests/support/forked_child.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::forked_child;
using test_support::scratch_directory;

const VrellSerialNum network_probe(VrellSerialNum::XqSim, "lock_test");

// The path a probe lock of this name has in dir.
std::string lock_path(const std::string& dir, const std::string& name) {
    return dir + zel::ipc::qualified_name(name);
}

// Whether another process could take the lock now: a child makes its own mutex of that name and
// tries once.
std::string seen_from_other_process(const std::string& name, const std::string& dir) {
    forked_child child([&](test_support::child_side& side) {
        recursive_mutex mutex(name, dir);
        try {
            RecursiveLock<zel::named_mutex> lock(mutex.mutex, mutex.count, 0);
            side.send("free");
        } catch (const CVrellLockFail&) {
            side.send("busy");
        }
    });
    const std::string answer = child.receive();
    EXPECT_EQ(child.wait(), 0);
    return answer;
}

// Who holds a lock on the file, as the kernel answers another process that asks once (F_GETLK):
// "<pid> WRITE" or "<pid> READ", or "none". The answer is exact at that instant. A system-wide
// listing is not: /proc/locks, which lslocks reads, comes in pieces, and while other processes
// take and drop locks between two pieces a reading can miss a held lock or list it twice.
std::string holder_of(const std::string& path) {
    forked_child child([&](test_support::child_side& side) {
        // A descriptor of the asker's own: closing it drops no lock of the test process.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            side.send("cannot open");
            return;
        }
        struct flock query {};
        query.l_type = F_WRLCK;
        query.l_whence = SEEK_SET;
        query.l_start = 0;
        query.l_len = 1;
        if (::fcntl(fd, F_GETLK, &query) != 0) {
            side.send("cannot ask");
        } else if (query.l_type == F_UNLCK) {
            side.send("none");
        } else {
            side.send(std::to_string(query.l_pid) + (query.l_type == F_WRLCK ? " WRITE" : " READ"));
        }
        ::close(fd);
    });
    const std::string answer = child.receive();
    EXPECT_EQ(child.wait(), 0);
    return answer;
}

// A child that holds the probe lock of name until released or killed.
std::unique_ptr<forked_child> holding_child(const std::string& name, const std::string& dir) {
    auto child = std::make_unique<forked_child>([=](test_support::child_side& side) {
        auto mutex = std::make_shared<recursive_mutex>(name, dir);
        CVrellLock lock(mutex);
        side.send("held");
        side.wait_for_release();
    });
    EXPECT_EQ(child->receive(), "held");
    return child;
}

TEST(probe_lock, LockNamesFollowTheProbeKind) {
    struct name_case {
        VrellSerialNum id;
        const char* name;
    };
    const name_case cases[] = {
        {VrellSerialNum(VrellSerialNum::XqSim, "local"), "XQ-sim local"},
        {VrellSerialNum(VrellSerialNum::Galnor, "host:1234"), "Galnor host:1234"},
        // A serial device given to a remote kind stays one file name.
        {VrellSerialNum(VrellSerialNum::Galnor, "/dev/ttyUSB0"), "Galnor %2fdev%2fttyUSB0"},
        {VrellSerialNum(VrellSerialNum::Galnor, "50%/x"), "Galnor 50%25%2fx"},
        // The hardware families use the device name: the address, else the label.
        {VrellSerialNum(VrellSerialNum::ZaZez, "00042", "lab-probe"), "lab-probe"},
        {VrellSerialNum(VrellSerialNum::ZaZez, "x"), "Invalid"},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(ProbeLockName(c.id), c.name) << c.id.ToString();
    }
    const VrellSerialNum labelled(VrellSerialNum::ZaZez, "00042");
    EXPECT_EQ(ProbeLockName(labelled), labelled.LabelText());
}

TEST(probe_lock, LockFilesAreOneFileInTheLockDirectory) {
    scratch_directory dir;
    const struct {
        std::string name;
        std::string file;
    } cases[] = {
        {ProbeLockName(VrellSerialNum(VrellSerialNum::Galnor, "/dev/ttyS0")),
         ".com.zelkin.Galnor %2fdev%2fttyS0"},
        {"probe.com.zelkin.lock", "probe.com.zelkin.lock"},
        {ProbeLockName(network_probe) + connection_lock_suffix,
         ".com.zelkin.XQ-sim lock_test_connection"},
    };
    const mode_t saved = ::umask(022);
    for (const auto& c : cases) {
        recursive_mutex mutex(c.name, dir.path());
        struct stat st {};
        ASSERT_EQ(::lstat((dir.path() + c.file).c_str(), &st), 0) << c.file;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.file;
        EXPECT_EQ(st.st_mode & 0777, 0666u) << c.file;
    }
    // The process's creation mask is never changed on the way.
    EXPECT_EQ(::umask(saved), 022u);
}

TEST(probe_lock, NamesWithAZeroByteAreRefused) {
    scratch_directory dir;
    const std::string name =
        ProbeLockName(VrellSerialNum(VrellSerialNum::XqSim, std::string("a\0b", 3)));
    const std::string message = test_support::message_of<zel::mutex_error>(
        [&] { recursive_mutex mutex(name, dir.path()); });
    EXPECT_EQ(message.rfind("mutex_error : Could not create mutex '", 0), 0u) << message;
}

TEST(probe_lock, PresentFilesAreNeverFollowedNorBlockedOn) {
    scratch_directory dir;
    const std::string victim = dir.path() + "victim";
    std::ofstream(victim) << "keep";
    struct present_case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool usable;
    };
    const present_case cases[] = {
        {"link",
         [&](const std::string& path) { ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0); },
         false},
        {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); },
         false},
        {"other_owner",
         [](const std::string& path) {
             std::ofstream(path) << "";
             ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
         },
         true},
    };
    for (const present_case& c : cases) {
        // Only the superuser can give a file to another user.
        if (c.usable && ::geteuid() != 0) {
            continue;
        }
        const std::string path = lock_path(dir.path(), c.name);
        c.make(path);
        const std::string message = test_support::message_of<zel::mutex_error>([&] {
            auto mutex = std::make_shared<recursive_mutex>(c.name, dir.path());
            CVrellLock lock(mutex);
        });
        if (c.usable) {
            EXPECT_EQ(message, "no error") << c.name;
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 65534u) << c.name;
        } else {
            EXPECT_EQ(message.rfind(
                          "mutex_error : Could not create mutex '" + std::string(c.name) + "'", 0),
                      0u)
                << c.name << ": " << message;
        }
    }
    EXPECT_EQ(test_support::file_contents(victim), "keep");
}

TEST(probe_lock, NestedHoldersKeepTheFileLockedUntilTheLastGoesInEitherOrder) {
    scratch_directory dir;
    const std::string name = ProbeLockName(network_probe);
    for (const bool first_goes_first : {true, false}) {
        auto mutex = std::make_shared<recursive_mutex>(name, dir.path());
        auto first = std::make_unique<CVrellLock>(mutex);
        auto second = std::make_unique<CVrellLock>(mutex);
        EXPECT_EQ(mutex->count, 2);
        EXPECT_EQ(seen_from_other_process(name, dir.path()), "busy");
        (first_goes_first ? first : second).reset();
        EXPECT_EQ(mutex->count, 1);
        EXPECT_EQ(seen_from_other_process(name, dir.path()), "busy");
        (first_goes_first ? second : first).reset();
        EXPECT_EQ(mutex->count, 0);
        EXPECT_EQ(seen_from_other_process(name, dir.path()), "free");
    }
}

// Holdings nested inside one (the blocking and the timed kind, many of them, one after another
// as a script call's entry points take them) never let another process in, and the kernel goes
// on naming this process as the holder until the outer holding goes.
TEST(probe_lock, InnerHoldingsComingAndGoingKeepAnotherProcessOut) {
    scratch_directory dir;
    const std::string name = ProbeLockName(network_probe);
    const std::string own = std::to_string(::getpid()) + " WRITE";
    auto mutex = std::make_shared<recursive_mutex>(name, dir.path());
    auto outer = std::make_unique<CVrellLock>(mutex);
    for (int round = 0; round < 3; ++round) {
        {
            CVrellLock blocking(mutex);
            RecursiveLock<zel::named_mutex> timed(mutex->mutex, mutex->count, 0);
            EXPECT_EQ(mutex->count, 3) << round;
        }
        EXPECT_EQ(mutex->count, 1) << round;
        EXPECT_EQ(seen_from_other_process(name, dir.path()), "busy") << round;
        EXPECT_EQ(holder_of(lock_path(dir.path(), name)), own) << round;
    }
    outer.reset();
    EXPECT_EQ(holder_of(lock_path(dir.path(), name)), "none");
    EXPECT_EQ(seen_from_other_process(name, dir.path()), "free");
    // Taken again from nothing, the lock is the system's again: another process is refused.
    CVrellLock again(mutex);
    EXPECT_EQ(holder_of(lock_path(dir.path(), name)), own);
    EXPECT_EQ(seen_from_other_process(name, dir.path()), "busy");
}

TEST(probe_lock, ClosingOneMutexKeepsTheLockAnotherObjectTook) {
    scratch_directory dir;
    const std::string name = ProbeLockName(network_probe);
    auto holder = std::make_shared<recursive_mutex>(name, dir.path());
    CVrellLock lock(holder);
    // A second record of the same probe in this process comes and goes.
    std::make_shared<recursive_mutex>(name, dir.path()).reset();
    EXPECT_EQ(seen_from_other_process(name, dir.path()), "busy");
}

TEST(probe_lock, AnotherProcessIsRefusedAtOnceAndSeenByTheKernel) {
    scratch_directory dir;
    const std::string name = ProbeLockName(network_probe);
    auto child = holding_child(name, dir.path());
    EXPECT_EQ(holder_of(lock_path(dir.path(), name)), std::to_string(child->pid()) + " WRITE");

    recursive_mutex mutex(name, dir.path());
    EXPECT_THROW(RecursiveLock<zel::named_mutex>(mutex.mutex, mutex.count, 0), CVrellLockFail);
    EXPECT_EQ(mutex.count, 0);
    EXPECT_EQ(test_support::message_of<CVrellLockFail>(
                  [&] { RecursiveLock<zel::named_mutex> lock(mutex.mutex, mutex.count, 0); }),
              "Unable to acquire target");

    // A holder that dies leaves no stale lock behind.
    child->kill();
    EXPECT_EQ(holder_of(lock_path(dir.path(), name)), "none");
    RecursiveLock<zel::named_mutex> lock(mutex.mutex, mutex.count, 0);
    EXPECT_EQ(mutex.count, 1);
}

TEST(probe_lock, BlockingLockWaitsForTheHolderToLetGo) {
    scratch_directory dir;
    const std::string name = ProbeLockName(network_probe);
    const std::string marker = dir.path() + "marker";
    auto mutex = std::make_shared<recursive_mutex>(name, dir.path());
    auto held = std::make_unique<CVrellLock>(mutex);
    forked_child waiter([&](test_support::child_side& side) {
        side.send("waiting");
        auto own = std::make_shared<recursive_mutex>(name, dir.path());
        CVrellLock lock(own);
        side.send("got " + test_support::file_contents(marker));
    });
    EXPECT_EQ(waiter.receive(), "waiting");
    std::ofstream(marker) << "released";
    held.reset();
    // The waiter got the lock only after this process had written the marker and let go.
    EXPECT_EQ(waiter.receive(), "got released");
    EXPECT_EQ(waiter.wait(), 0);
}

TEST(probe_lock, ConnectionLockKeepsASecondProcessFromConnecting) {
    scratch_directory dir;
    const std::string path =
        lock_path(dir.path(), ProbeLockName(network_probe) + connection_lock_suffix);
    forked_child first([&](test_support::child_side& side) {
        ProbeConnectionLock connection(network_probe, dir.path());
        connection.Acquire();
        // Taking it again replaces the holder without ever letting go.
        connection.Acquire();
        side.send("connected");
        side.wait_for_release();
    });
    EXPECT_EQ(first.receive(), "connected");
    EXPECT_EQ(holder_of(path), std::to_string(first.pid()) + " WRITE");

    ProbeConnectionLock second(network_probe, dir.path());
    try {
        second.Acquire();
        ADD_FAILURE() << "the second connection was let in";
    } catch (const Scripting::FailedToConnectToProbe& e) {
        EXPECT_EQ(e.message(), "is already in use by another process");
    }
    EXPECT_FALSE(second.Held());

    first.release();
    EXPECT_EQ(first.wait(), 0);
    second.Acquire();
    EXPECT_TRUE(second.Held());
    EXPECT_EQ(holder_of(path), std::to_string(::getpid()) + " WRITE");
}

TEST(probe_lock, AConnectionWithoutExclusiveUseOnlyCreatesTheFile) {
    scratch_directory dir;
    const std::string path =
        lock_path(dir.path(), ProbeLockName(network_probe) + connection_lock_suffix);
    ProbeConnectionLock connection(network_probe, dir.path());
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(holder_of(path), "none");
    EXPECT_FALSE(connection.Held());
}

} // namespace

// The holder file tells a process whether anyone else held the probe since it last did: not
// its own nested or repeated holdings, but a holding of another process (even one that only
// took the lock and let it go), and every holding while the file cannot be used.
TEST(probe_lock, HoldingsOfAnotherProcessAreSeenByTheNextHolding) {
    scratch_directory dir;
    const std::string name = ProbeLockName(network_probe);
    auto mutex = std::make_shared<recursive_mutex>(name, dir.path());
    const auto hold = [&] {
        CVrellLock outer(mutex);
        CVrellLock inner(mutex);
    };
    // Before the first holding nothing is known.
    EXPECT_TRUE(mutex->TakeOtherHolderSeen());
    hold();
    EXPECT_TRUE(mutex->TakeOtherHolderSeen());
    hold();
    hold();
    EXPECT_FALSE(mutex->TakeOtherHolderSeen());

    holding_child(name, dir.path())->release();
    // The child has gone; its holding is seen once.
    hold();
    EXPECT_TRUE(mutex->TakeOtherHolderSeen());
    hold();
    EXPECT_FALSE(mutex->TakeOtherHolderSeen());

    // A second mutex of the same name in this process is another holder as well.
    {
        auto second = std::make_shared<recursive_mutex>(name, dir.path());
        CVrellLock lock(second);
    }
    hold();
    EXPECT_TRUE(mutex->TakeOtherHolderSeen());

    // A child forked from this process, holding through the same mutex object, is another
    // process too.
    hold();
    ASSERT_FALSE(mutex->TakeOtherHolderSeen());
    {
        forked_child child([&](test_support::child_side& side) {
            { CVrellLock lock(mutex); }
            side.send("held");
            side.wait_for_release();
        });
        EXPECT_EQ(child.receive(), "held");
        child.release();
    }
    hold();
    EXPECT_TRUE(mutex->TakeOtherHolderSeen());

    // A holder file that is no file: every holding counts as after another's.
    const std::string blocked = ProbeLockName(VrellSerialNum(VrellSerialNum::XqSim, "blocked"));
    ASSERT_EQ(::mkdir((lock_path(dir.path(), blocked) + holder_file_suffix).c_str(), 0700), 0);
    auto unusable = std::make_shared<recursive_mutex>(blocked, dir.path());
    for (int round = 0; round < 2; ++round) {
        { CVrellLock lock(unusable); }
        EXPECT_TRUE(unusable->TakeOtherHolderSeen()) << round;
    }
}
