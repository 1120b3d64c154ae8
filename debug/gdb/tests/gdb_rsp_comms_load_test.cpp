// A program started through the GDB remote comms on `gdbserver --multi` with the kill-first
// flag, as a program load asks for it: whatever the server runs is killed and the program is
// downloaded and started anew, both when the server runs no process yet and when one is stopped
// there. The started process stops at the ELF's entry point; the one it replaced is gone from
// the kernel.

#include "debug/gdb/tests/served_gdb_target.h"

#include <gdb_servers.h>
#include <gtest/gtest.h>

#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <string>
#include <unistd.h>

namespace {

using gdb_comms_test::ServedTarget;
using gdb_comms_test::SymbolAddress;
using gdb_fixture::gdb_server;
namespace paths = gdb_fixture::paths;

constexpr std::uint32_t kI386PC = 8;
constexpr std::uint32_t kThreadAppeared = 20;

// The process id of the last thread that appeared, from the thread id the server gave it:
// "p<pid>.<tid>", or the thread's own id, which is its process's for a process of one thread
// (both hexadecimal).
pid_t LastStartedProcess(const ServedTarget& served) {
    for (auto event = served.posted.rbegin(); event != served.posted.rend(); ++event) {
        if (event->kind == kThreadAppeared && !event->text.empty()) {
            const bool process = event->text[0] == 'p';
            return static_cast<pid_t>(std::stoul(event->text.substr(process ? 1 : 0), nullptr, 16));
        }
    }
    return 0;
}

TEST(GdbRspCommsLoad, KillingFirstStartsTheProgramWhetherAProcessIsThereOrNot) {
    const std::string program = paths::i386_program;
    const std::string name = program.substr(program.rfind('/') + 1);
    // gdbserver makes the file in its own folder, this test's.
    char folder[PATH_MAX];
    ASSERT_NE(::getcwd(folder, sizeof folder), nullptr);
    const std::string made = std::string(folder) + "/" + name;
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove{made};
    const std::uint64_t entry = SymbolAddress(program, "_start");

    for (const bool startedBefore : {false, true}) {
        SCOPED_TRACE(startedBefore ? "a process stopped at its entry" : "no process");
        ::unlink(made.c_str());
        ServedTarget served(gdb_server::gdbserver_multi(), {});
        const STPID process = served.owner->id();
        served.Status(process);
        ASSERT_TRUE(served.Children().empty());
        pid_t replaced = 0;
        if (startedBefore) {
            StartedProgram started;
            ASSERT_TRUE(served.gdb->StartProgram(process, program, {}, true, false, started));
            served.Status(process);
            ASSERT_EQ(served.Children().size(), 1u);
            replaced = LastStartedProcess(served);
            ASSERT_NE(replaced, 0);
            ASSERT_EQ(::kill(replaced, 0), 0);
        }

        StartedProgram started;
        ASSERT_TRUE(served.gdb->StartProgram(process, program, {}, true, true, started));
        served.Status(process);
        const std::vector<STPID> children = served.Children();
        ASSERT_EQ(children.size(), 1u);
        served.UseRegisters(children.front(), 16, 32);
        EXPECT_EQ(served.Register(children.front(), kI386PC), entry);
        const pid_t running = LastStartedProcess(served);
        ASSERT_NE(running, 0);
        EXPECT_EQ(::kill(running, 0), 0);
        if (startedBefore) {
            EXPECT_NE(running, replaced);
            errno = 0;
            EXPECT_EQ(::kill(replaced, 0), -1);
            EXPECT_EQ(errno, ESRCH);
        }
        EXPECT_EQ(::access(made.c_str(), X_OK), 0);
    }
}

} // namespace
