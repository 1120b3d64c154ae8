/*
 * Tests the registry through a fixture that gives each test a fresh one: connecting and
 * disconnecting, lookups, exclusive acquisition, the registry lock, all-memory access and the
 * different kinds of comms. The lock tests need real child processes, because POSIX record locks
 * belong to a process and never conflict within it, so this process cannot observe its own locks.
 * The children report through exit codes or pipes. Closing any descriptor of a file also drops the
 * process's record locks on it, which dictates where the helpers open files and when the tests
 * close them.
 */
#include "debug/registry/global_target.h"

#include "debug/comms/demo_comms.h"
#include "debug/comms/recording_scan_ui.h"
#include "debug/comms/remote_comms.h"
#include "debug/memory/memory_map_impl.h"
#include "debug/memory/memory_type_info.h"
#include "debug/tests/support/stand_in_gdbserver_comms.h"
#include "debug/tests/support/test_registry.h"
#include "debug/threads/generic_thread.h"
#include "scripting/values/script_error.h"
#include "testing/linux_stub_stand_in/engine_transport.h"

#include <gtest/gtest.h>

#include <boost/weak_ptr.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using xq_test::DescribeProbe;
using xq_test::test_registry;

// A, B and C sort in ascending order, which the lock order tests rely on. The last identifier is
// never connected.
const VrellSerialNum kProbeA("ZA-zez 00042");
const VrellSerialNum kProbeB("ZA-zez 00043");
const VrellSerialNum kProbeC("ZA-zez 00044");
const VrellSerialNum kNotConnected("ZA-zez 00099");

// The lock record the named mutex takes: the first byte of the lock file.
bool TakeFirstByte(int fd) {
    struct flock record {};
    record.l_type = F_WRLCK;
    record.l_whence = SEEK_SET;
    record.l_start = 0;
    record.l_len = 1;
    // F_SETLK does not wait: a conflicting lock held elsewhere makes it fail at once, as does a
    // descriptor not open for writing.
    return ::fcntl(fd, F_SETLK, &record) == 0;
}

// Whether another process finds the lock file locked: a child tries the lock once.
bool LockedForOthers(const std::string& path) {
    // A forked child does not inherit record locks, so a lock held by this process conflicts with
    // the child's attempt. The file is opened in the child, so no descriptor of this process is
    // opened or closed, and a lock the child does get ends with it.
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        ::_exit(fd >= 0 && TakeFirstByte(fd) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Anything but a normal exit with code 0 counts as locked, including a file the child could
    // not open.
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Another process holding a lock file until Release (or its end).
class OtherProcessLock {
public:
    // Returns once the child has reported, so the lock is already held, or known to be refused,
    // when the caller reads taken.
    explicit OtherProcessLock(const std::string& path) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            throw std::runtime_error("pipe");
        }
        child = ::fork();
        // The child closes its own copy of the release pipe's write end; while that stayed open,
        // its read below would never see the end of the pipe.
        if (child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // Stays open until the child exits, since closing it would give up the lock.
            const int fd = ::open(path.c_str(), O_RDWR);
            const char taken = fd >= 0 && TakeFirstByte(fd) ? 'y' : 'n';
            if (::write(ready[1], &taken, 1) != 1) {
                ::_exit(2);
            }
            char ignored;
            // Nothing is ever written to this pipe. The read blocks until the parent closes its
            // end, or dies, and then returns 0, which ends the child and its lock.
            while (::read(release[0], &ignored, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        releaseFd = release[1];
        char answer = 'n';
        // If the child ended before reporting, the read returns 0 bytes and the answer counts as
        // no.
        if (::read(ready[0], &answer, 1) != 1) {
            answer = 'n';
        }
        ::close(ready[0]);
        taken = answer == 'y';
    }
    ~OtherProcessLock() { Release(); }
    // Closing the pipe lets the child go, and waiting for it ensures that the lock is gone on
    // return. A second call, such as the destructor's after an explicit one, does nothing because
    // child is then -1.
    void Release() {
        if (child > 0) {
            ::close(releaseFd);
            int status = 0;
            ::waitpid(child, &status, 0);
            child = -1;
        }
    }
    // Whether the child got the lock; tests check it before relying on the file being held.
    bool taken = false;

private:
    pid_t child = -1;
    int releaseFd = -1;
};

// The descriptor of this process open on the file.
int DescriptorOf(const std::string& path) {
    // Reads the links in /proc/self/fd and compares their targets with path, which must therefore
    // be spelled as the kernel reports it. If several descriptors match, the last one listed wins;
    // with none the result is -1.
    DIR* directory = ::opendir("/proc/self/fd");
    int found = -1;
    while (const dirent* entry = ::readdir(directory)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminator, so the string below is built from the length. The entries
        // \".\" and \"..\" are not links; they give -1 and are skipped.
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == path) {
            found = std::atoi(entry->d_name);
        }
    }
    ::closedir(directory);
    return found;
}

// The lock object is built just to learn its file's path and is never acquired.
std::string ConnectionLockPath(const VrellSerialNum& probe, const std::string& directory) {
    return ProbeConnectionLock(probe, directory).Mutex().path();
}

class GlobalTargetTest : public ::testing::Test {
protected:
    test_registry t;
};

TEST_F(GlobalTargetTest, ConnectTargetsFilesSoCsAndTargetsByListPosition) {
    // Three SoCs with 2, 0 and 3 cores, and two threads per core: five targets and ten threads in
    // all.
    ProbeDescription description = DescribeProbe(kProbeA, {2, 0, 3}, 2);
    auto attachment = boost::shared_ptr<void>(new int(1));
    // Watches the attachment without keeping it alive. Once the local pointer and the
    // description's are reset, the probe's record has to be what holds it.
    const boost::weak_ptr<void> attachmentSeen = attachment;
    description.attachment = attachment;
    attachment.reset();
    description.firmware = "1.0";

    Probe& probe = t.Connect(description);
    // The description is a value the caller drops after connecting.
    description.attachment.reset();
    EXPECT_EQ(probe.GetProbeId(), kProbeA);
    EXPECT_EQ(probe.firmware, "1.0");
    EXPECT_EQ(probe.Comms().get(), t.comms.get());
    EXPECT_EQ(t.registry.ProbeIds(), std::vector<VrellSerialNum>{kProbeA});
    ASSERT_EQ(probe.SoCs().size(), 3u);
    // A SoC without cores is still filed, so the SoC after it keeps index 2.
    EXPECT_TRUE(t.registry.GetSoC(kProbeA, 1).Targets().empty());

    const std::vector<STPIDCore> ids = probe.TargetIds();
    ASSERT_EQ(ids.size(), 5u);
    // Pairs of SoC and core index in the order the identifiers must come; SoC 1 contributes none.
    const std::pair<int, int> order[] = {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(ids[i].soc, order[i].first);
        EXPECT_EQ(ids[i].core, order[i].second);
        CGenericTarget& target = t.registry.GetTarget(ids[i]);
        EXPECT_EQ(target.id().core, order[i].second);
        EXPECT_EQ(target.GetThreadCount(), 2u);
    }
    // The third core of a SoC has index 2, and its threads are found by their identifiers.
    const STPIDCore third(kProbeA, 2, 2);
    CGenericThread* thread = t.registry.FindThread(STPID::ForThread(third, 1));
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread, t.registry.GetTarget(third).FindThread(STPID::ForThread(third, 1)));
    EXPECT_TRUE(t.registry.IsValidThread(STPID::ForThread(third, 1)));
    // Each core has threads 0 and 1, so thread 5 is unknown on a core that does exist.
    EXPECT_FALSE(t.registry.IsValidThread(STPID::ForThread(third, 5)));
    EXPECT_FALSE(t.registry.IsValidThread(STPID()));

    // The targets of one SoC draw breakpoint indices from one map.
    const SoC& soc = t.registry.GetSoC(kProbeA, 2);
    EXPECT_EQ(soc.Shared().targets.size(), 3u);
    EXPECT_EQ(soc.GetProbe().GetProbeId(), kProbeA);

    // The probe keeps the comms' attachment while connected; disconnecting lets it go, and an
    // unknown identifier changes nothing.
    EXPECT_FALSE(attachmentSeen.expired());
    t.registry.DisconnectProbe(kNotConnected);
    EXPECT_EQ(t.registry.ProbeIds().size(), 1u);
    t.registry.DisconnectProbe(kProbeA);
    EXPECT_TRUE(attachmentSeen.expired());
    EXPECT_TRUE(t.registry.ProbeIds().empty());
    // Five targets with two threads each make the ten expected here.
    EXPECT_EQ(t.models.destroyed->size(), 10u);
}

TEST_F(GlobalTargetTest, LookupsOfUnknownPartsThrowOrAnswerNull) {
    // One SoC with one core, so SoC 7 and core 4 below are both out of range.
    t.Connect(DescribeProbe(kProbeA, {1}));
    const std::string coreName = FormatCoreName(STPIDCore(kProbeA, 0, 4));
    struct Case {
        STPIDCore core;
        std::string message;
    };
    // One case for each level at which a lookup can fail: probe, SoC and core, in that order, plus
    // a default identifier, whose probe prints as \"Invalid\".
    const Case cases[] = {
        {STPIDCore(kNotConnected, 0, 0), "Not connected to probe " + kNotConnected.ToString()},
        {STPIDCore(kProbeA, 7, 0), "Bad soc index in '" + kProbeA.ToString() + " s7'"},
        {STPIDCore(kProbeA, 0, 4), "Bad core index in '" + coreName + "'"},
        {STPIDCore(), "Not connected to probe Invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The Find forms are called outside the try block, so an exception from them would fail
        // the test.
        EXPECT_EQ(t.registry.FindTarget(c.core), nullptr);
        EXPECT_EQ(t.registry.FindThread(STPID::ForThread(c.core, 0)), nullptr);
        try {
            t.registry.GetTarget(c.core);
            // Reached when nothing was thrown; without it a lookup that wrongly succeeded would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const Scripting::TargetInvalid& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    // The counterpart to the cases above: an identifier that is right at every level is found.
    EXPECT_NE(t.registry.FindTarget(STPIDCore(kProbeA, 0, 0)), nullptr);
}

TEST_F(GlobalTargetTest, ATargetThatCannotBeBuiltFailsTheConnectionWithDiagnostics) {
    // Four names but contents for two of them: collection stops at missing.log, so the last name
    // is not reached.
    t.comms->diagnosticNames = {"probe.log", "scan.log", "missing.log", "probe.log"};
    t.comms->diagnosticFiles = {{"probe.log", "lines"}, {"scan.log", "scanned"}};
    // The second core's processor type has no thread model.
    ProbeDescription description = DescribeProbe(kProbeA, {2});
    // Core 0 stays valid and is built first; the failure then comes at core 1, which is the core
    // named in the expected text.
    description.socs[0].cores[1].processors[0].processorType = 0x7777;
    description.firmware = "fw 9";
    const std::string text = "Failed to create core object for " +
                             FormatCoreName(STPIDCore(kProbeA, 0, 1)) +
                             " : Processor type not recognised";
    try {
        t.Connect(description);
        FAIL() << "connected";
    } catch (const Scripting::FailedToConnectToProbe& error) {
        EXPECT_EQ(error.message(), text);
        // The firmware text of the description travels with the error as its detail.
        EXPECT_EQ(error.detail(), "fw 9");
        // Files are collected until one cannot be read.
        const Scripting::FailedToConnectToProbe::Files expected = {{"probe.log", "lines"},
                                                                   {"scan.log", "scanned"}};
        EXPECT_EQ(error.files(), expected);
    }
    EXPECT_TRUE(t.logger.Has(zel::log_level::error, text));
    EXPECT_TRUE(t.logger.Has(zel::log_level::error,
                             "Failed to read diagnostic files : no file missing.log"));
    // Nothing is registered, and the first core's target is gone again.
    EXPECT_TRUE(t.registry.ProbeIds().empty());
    // Core 0 had one thread by then, and it is destroyed along with the abandoned records.
    EXPECT_EQ(t.models.destroyed->size(), 1u);
}

TEST_F(GlobalTargetTest, ExclusiveAcquisitionRefusesAProbeAnotherProcessHolds) {
    t.comms->diagnosticNames = {"probe.log"};
    t.comms->diagnosticFiles = {{"probe.log", "owned elsewhere"}};
    // The child holds the file of the connection lock, which is separate from the probe lock that
    // the registry lock takes.
    OtherProcessLock other(ConnectionLockPath(kProbeA, t.locks.path()));
    ASSERT_TRUE(other.taken);

    // Without exclusive acquisition the connection lock is not asked for.
    t.Connect(DescribeProbe(kProbeA, {1}));
    // Leaves the registry empty, so the next attempt differs from this one in the exclusive flag
    // alone.
    t.registry.DisconnectProbe(kProbeA);

    // The call returns the registry itself.
    EXPECT_EQ(&t.registry.AcquireTargetsExclusively(), &t.registry);
    try {
        t.Connect(DescribeProbe(kProbeA, {1}));
        // Ends the test if the connection succeeds, since the checks that follow assume it was
        // refused.
        FAIL() << "connected";
    } catch (const Scripting::FailedToConnectToProbe& error) {
        EXPECT_EQ(error.message(), "is already in use by another process");
        const Scripting::FailedToConnectToProbe::Files expected = {
            {"probe.log", "owned elsewhere"}};
        // A refused connection lock brings the diagnostic files too, just as a target that cannot
        // be built does.
        EXPECT_EQ(error.files(), expected);
    }
    EXPECT_TRUE(t.registry.ProbeIds().empty());

    // Once the other process lets go, the probe connects and keeps its connection lock.
    other.Release();
    // The same registry and description as in the refused attempt; the one difference is that the
    // other process has gone.
    Probe& probe = t.Connect(DescribeProbe(kProbeA, {1}));
    EXPECT_TRUE(probe.HoldsConnectionLock());
    const std::string path = ConnectionLockPath(kProbeA, t.locks.path());
    // HoldsConnectionLock gives this process's own view; the child confirms that other processes
    // are really kept out.
    EXPECT_TRUE(LockedForOthers(path));
    // Clearing keeps the policy but releases the probe's locks.
    t.registry.Clear();
    EXPECT_TRUE(t.registry.ExclusiveAcquisition());
    EXPECT_FALSE(LockedForOthers(path));
}

TEST_F(GlobalTargetTest, TheRegistryLockHoldsEveryProbeLockUntilTheLastHolderGoes) {
    {
        // With no probe registered, the lock consists of the registry mutex alone.
        GlobalVrellLockPtr none = t.registry.Lock();
        EXPECT_EQ(none->ProbeLockCount(), 0u);
    }
    // Connected as C, A, B, so the ascending order expected below cannot come from the order of
    // connection.
    for (const VrellSerialNum& probe : {kProbeC, kProbeA, kProbeB}) {
        t.Connect(DescribeProbe(probe, {1}));
    }
    std::vector<std::string> paths;
    for (const auto& entry : t.registry.Probes()) {
        paths.push_back(entry.second->Lock()->mutex.path());
    }
    EXPECT_EQ(t.registry.ProbeIds(), (std::vector<VrellSerialNum>{kProbeA, kProbeB, kProbeC}));
    for (const std::string& path : paths) {
        // Connecting a probe opens its lock file but leaves it unlocked.
        EXPECT_FALSE(LockedForOthers(path)) << path;
    }

    GlobalVrellLockPtr outer = t.registry.Lock();
    EXPECT_EQ(outer->ProbeLockCount(), 3u);
    GlobalVrellLockPtr inner;
    // The same thread takes the lock a second time while holding it. This works because the
    // registry mutex and the probe locks are recursive, and the inner lock counts all three probes
    // again.
    CGlobalTarget::LockInPlace(inner, t.registry);
    EXPECT_EQ(inner->ProbeLockCount(), 3u);
    for (const std::string& path : paths) {
        EXPECT_TRUE(LockedForOthers(path)) << path;
    }
    // The outer lock goes first, out of nesting order. The files must stay locked for other
    // processes because the inner one still holds them.
    outer.reset();
    for (const std::string& path : paths) {
        EXPECT_TRUE(LockedForOthers(path)) << path;
    }
    inner.reset();
    for (const std::string& path : paths) {
        EXPECT_FALSE(LockedForOthers(path)) << path;
    }
}

// A child process that waits for a lock file and, once it holds it, tells which of the other
// lock files the parent still held at that moment (by the lock record's owner).
class WaitingLockHolder {
public:
    // Forks the child and returns without waiting for it to reach the lock; Seen collects the
    // result later.
    WaitingLockHolder(const std::string& path, const std::vector<std::string>& others) {
        int report[2];
        if (::pipe(report) != 0) {
            throw std::runtime_error("pipe");
        }
        // Fetched before the fork, so that the child can tell the parent's locks from those of the
        // other waiting children.
        const pid_t parent = ::getpid();
        child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            const int fd = ::open(path.c_str(), O_RDWR);
            struct flock record {};
            record.l_type = F_WRLCK;
            record.l_whence = SEEK_SET;
            record.l_len = 1;
            // F_SETLKW waits until the lock is granted, so the checks below run while this child
            // holds its own file.
            if (fd < 0 || ::fcntl(fd, F_SETLKW, &record) != 0) {
                ::_exit(2);
            }
            std::string held;
            for (const std::string& other : others) {
                // Left open until the child ends. One of these files is the one the child has
                // locked, and closing it here would drop that lock.
                const int otherFd = ::open(other.c_str(), O_RDWR);
                struct flock probe {};
                probe.l_type = F_WRLCK;
                probe.l_whence = SEEK_SET;
                probe.l_len = 1;
                // F_GETLK takes nothing; it describes a lock that would conflict, or sets F_UNLCK.
                // Matching the owner matters because another waiting child may hold the file by
                // now. The child's own file gives '0', as its own lock does not conflict.
                const bool parentHolds = otherFd >= 0 && ::fcntl(otherFd, F_GETLK, &probe) == 0 &&
                                         probe.l_type != F_UNLCK && probe.l_pid == parent;
                held += parentHolds ? '1' : '0';
            }
            const bool written =
                ::write(report[1], held.data(), held.size()) == static_cast<ssize_t>(held.size());
            ::_exit(written ? 0 : 3);
        }
        ::close(report[1]);
        reportFd = report[0];
    }
    // One '1' or '0' per other file, in their order; empty when the child failed.
    std::string Seen() {
        std::string seen;
        char c;
        // Reads until the child exits and its end of the pipe closes. The parent closed its own
        // copy of that end in the constructor, so later children do not inherit it.
        while (::read(reportFd, &c, 1) == 1) {
            seen += c;
        }
        ::close(reportFd);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that failed gives an empty string, which the caller's size check turns into a
        // test failure instead of a row of zeros.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seen : std::string();
    }

private:
    pid_t child = -1;
    int reportFd = -1;
};

TEST_F(GlobalTargetTest, TheProbeLocksAreReleasedInTheReverseOfTheOrderTheyWereTaken) {
    for (const VrellSerialNum& probe : {kProbeA, kProbeB, kProbeC}) {
        t.Connect(DescribeProbe(probe, {1}));
    }
    // Taken in ascending identifier order: A, B, C.
    std::vector<std::string> paths;
    for (const auto& entry : t.registry.Probes()) {
        paths.push_back(entry.second->Lock()->mutex.path());
    }
    ASSERT_EQ(paths.size(), 3u);
    GlobalVrellLockPtr lock = t.registry.Lock();
    ASSERT_EQ(lock->ProbeLockCount(), 3u);
    // A process waits on each lock file; whenever it gets its file, every file taken after it
    // must already be free of this process, whatever the scheduling.
    std::vector<std::unique_ptr<WaitingLockHolder>> waiting;
    // Every child gets all the paths, so a position in its answer is also an index into paths.
    for (const std::string& path : paths) {
        waiting.push_back(std::make_unique<WaitingLockHolder>(path, paths));
    }
    // Releases the files as C, B, A. A child that starts late finds more files free, never fewer,
    // so delays cannot cause a false failure.
    lock.reset();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string seen = waiting[i]->Seen();
        ASSERT_EQ(seen.size(), paths.size()) << paths[i];
        // Just the files taken later are checked. The child on C may see \"110\", with A and B
        // still held, while the child on B must see '0' for C and the child on A must see '0' for
        // both B and C.
        for (std::size_t later = i + 1; later < paths.size(); ++later) {
            EXPECT_EQ(seen[later], '0')
                << paths[later] << " was still held when " << paths[i] << " was released";
        }
    }
}

TEST_F(GlobalTargetTest, AProbeLockThatFailsReleasesWhatWasTakenAndTheRegistryMutex) {
    t.Connect(DescribeProbe(kProbeA, {1}));
    t.Connect(DescribeProbe(kProbeB, {1}));
    const std::string first = t.registry.GetProbe(kProbeA).Lock()->mutex.path();
    const std::string second = t.registry.GetProbe(kProbeB).Lock()->mutex.path();

    // The second probe's lock file descriptor becomes read-only behind the mutex's back, so the
    // kernel refuses the write lock after the first probe's lock was taken.
    const int descriptor = DescriptorOf(second);
    ASSERT_GE(descriptor, 0);
    const int readOnly = ::open(second.c_str(), O_RDONLY);
    const int readWrite = ::open(second.c_str(), O_RDWR);
    ASSERT_GE(readOnly, 0);
    ASSERT_GE(readWrite, 0);
    // dup2 keeps the descriptor's number but puts the read-only open file behind it, so the mutex
    // goes on using the number and fcntl refuses the write lock.
    ASSERT_EQ(::dup2(readOnly, descriptor), descriptor);

    // A comes before B, so the lock of A is already taken when B fails.
    EXPECT_THROW(t.registry.Lock(), zel::mutex_error);
    // The lock of A has been given back, although Lock returned nothing that could release it.
    EXPECT_FALSE(LockedForOthers(first));
    // Another thread of this process gets past the registry mutex to the same failure.
    bool failedToo = false;
    // Needs a second thread: the mutex is recursive, so this thread would get in even if it still
    // held it. Were the mutex still held, the new thread would block and join would not return.
    std::thread other([&] {
        try {
            t.registry.Lock();
        } catch (const zel::mutex_error&) {
            failedToo = true;
        }
    });
    other.join();
    EXPECT_TRUE(failedToo);

    // Puts a writable file back behind the number. Both spare descriptors are closed before the
    // lock is taken again, because closing them afterwards would drop this process's lock on the
    // file.
    ASSERT_EQ(::dup2(readWrite, descriptor), descriptor);
    ::close(readOnly);
    ::close(readWrite);
    // The failed attempts leave nothing behind: the same registry now takes both probe locks.
    GlobalVrellLockPtr lock = t.registry.Lock();
    EXPECT_EQ(lock->ProbeLockCount(), 2u);
    EXPECT_TRUE(LockedForOthers(first));
    EXPECT_TRUE(LockedForOthers(second));
}

TEST_F(GlobalTargetTest, AllMemoryAppliesToConnectedProbesAndToLaterOnes) {
    // Looks at thread 0 of the probe's first core and takes valid ranges in its memory map as the
    // sign of all memory. A thread that is not found gives false.
    auto allMemory = [&](const VrellSerialNum& probe) {
        CGenericThread* thread = t.registry.FindThread(STPID::ForThread(STPIDCore(probe, 0, 0), 0));
        return thread != nullptr && thread->GetMemoryMap(0)->HasValidRanges();
    };
    t.Connect(DescribeProbe(kProbeA, {1}));
    // Shows that the sign is absent by default; without this the later checks would prove nothing.
    ASSERT_FALSE(allMemory(kProbeA));

    // A probe not connected yet gets all memory when it connects; the others are left alone.
    t.registry.EnableAllMemory(kProbeB);
    EXPECT_FALSE(allMemory(kProbeA));
    Probe& b = t.Connect(DescribeProbe(kProbeB, {1}));
    // Checks both the flag in the probe's record and its effect on the memory map of a thread.
    EXPECT_TRUE(b.AllMemory());
    EXPECT_TRUE(allMemory(kProbeB));

    // The "Invalid" identifier stands for every probe, connected now or later, and outlives a
    // clear of the registry.
    t.registry.EnableAllMemory(VrellSerialNum(std::string()));
    // A was connected before this call and was not covered by the one for B, so the change has to
    // reach existing targets.
    EXPECT_TRUE(allMemory(kProbeA));
    t.registry.Clear();
    // C was never named in a call and is first connected after the clear, so all memory can come
    // to it just from the entry for every probe.
    t.Connect(DescribeProbe(kProbeC, {1}));
    EXPECT_TRUE(allMemory(kProbeC));
}

// A Linux debug agent of the tests: answers with its processor type.
class agent_transport : public xq_test::engine_transport {
public:
    explicit agent_transport(std::uint32_t processorType) : xq_test::engine_transport(engine) {
        engine.word = processorType;
    }

private:
    xq_test::linux_stub_engine engine;
};

TEST_F(GlobalTargetTest, RemoteAndDemonstrationKindsConnectThroughTheirOwnComms) {
    comms_factory::ScopedMaker linuxAgent(
        comms_factory::linux_key, [](zel::logger& logger, const CommsNotifier& notify) {
            // The maker ignores the address it is given, so no agent has to listen at the one used
            // below.
            return CommsPtr(new LinuxAgentComms(logger, notify, [](const std::string&) {
                return std::make_shared<agent_transport>(0x2000);
            }));
        });
    comms_factory::ScopedMaker gdbserver(
        comms_factory::gdbserver_key, [](zel::logger& logger, const CommsNotifier& notify) {
            auto* comms = new xq_test::GdbServerComms(logger, notify);
            // The same processor type as the Linux agent gives, so one check in the loop serves
            // every kind.
            comms->processorType = 0x2000;
            return CommsPtr(comms);
        });
    struct Case {
        VrellSerialNum probe;
        Nail::OptionMap options;
        // Compared just as zero or not zero: the big-endian server expects a thread word that is
        // not zero, the other cases expect zero.
        std::uint32_t threadWord;
    };
    const Case cases[] = {
        {VrellSerialNum(VrellSerialNum::Linux, "agent:2345"), {}, 0},
        {VrellSerialNum(VrellSerialNum::GdbServer, "server:1234"), {{"endian", "big"}}, 1},
        {VrellSerialNum(VrellSerialNum::GdbServer, "other:1234"), {{"endian", "little"}}, 0},
        {VrellSerialNum(VrellSerialNum::Demo, "mips"), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probe.ToString());
        RecordingScanUI ui;
        // The comms object is chosen by the kind of probe, not by the single probe.
        const CommsPtr comms = t.globalComms.Create(c.probe.type);
        const boost::shared_ptr<ProbeDescription> description =
            comms->TryConnectDevice(c.probe, ui, c.options);
        // The description is dereferenced next, so a failed connection has to end the test here.
        ASSERT_NE(description, nullptr);
        Probe& probe = t.Connect(*description);
        EXPECT_EQ(probe.Comms(), comms);
        const STPIDCore core(c.probe, 0, 0);
        ASSERT_EQ(probe.TargetIds().size(), 1u);
        CGenericThread* thread = t.registry.FindThread(STPID::ForThread(core, 0));
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(thread->description().processorType, 0x2000u);
        EXPECT_EQ(thread->description().threadWord != 0, c.threadWord != 0);
        // The target must use the very comms object that made the connection, as the probe's
        // record does.
        EXPECT_EQ(t.registry.GetTarget(core).comms(), comms);
    }
    // Each kind kept one comms object for all of its probes.
    EXPECT_EQ(t.registry.GetProbe(cases[1].probe).Comms(),
              t.registry.GetProbe(cases[2].probe).Comms());
    // Cases 1 and 2 are both gdbserver probes and share one object; case 0 is a Linux agent and
    // has another.
    EXPECT_NE(t.registry.GetProbe(cases[0].probe).Comms(),
              t.registry.GetProbe(cases[1].probe).Comms());
}

} // namespace
