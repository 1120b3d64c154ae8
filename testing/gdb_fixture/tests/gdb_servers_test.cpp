// The server helpers against the real gdbserver, qemu-mips and qemu-mips64, read back through
// gdb-multiarch (the oracle the client tests compare with), and the fixture programs' known state
// as gdb sees it: the states the client tests rely on.

#include "gdb_servers.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace {

using gdb_fixture::gdb_remote;
using gdb_fixture::gdb_remote_answers;
using gdb_fixture::gdb_server;

bool process_exists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Zombies count as ended: their process is gone but for its status.
bool process_ended(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(status, line))
        return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.compare(close + 2, 1, "Z") == 0;
}

bool ends_within(pid_t pid, std::chrono::milliseconds patience) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!process_ended(pid)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The pid gdbserver reports for the program it started ("Process ... created; pid = N").
pid_t inferior_pid(const gdb_server& server) {
    std::smatch match;
    const std::string output = server.output();
    if (!std::regex_search(output, match, std::regex("created; pid = ([0-9]+)")))
        return -1;
    return static_cast<pid_t>(std::stol(match[1]));
}

TEST(GdbFixturePaths, EveryToolAndProgramIsThere) {
    for (const char* path :
         {gdb_fixture::paths::gdbserver, gdb_fixture::paths::gdb_multiarch,
          gdb_fixture::paths::qemu_mips, gdb_fixture::paths::qemu_mips64,
          gdb_fixture::paths::i386_program, gdb_fixture::paths::threads_program,
          gdb_fixture::paths::threads_library, gdb_fixture::paths::mips_static_program,
          gdb_fixture::paths::mips_threads_program, gdb_fixture::paths::mips_threads_library,
          gdb_fixture::paths::mips64_static_program})
        EXPECT_EQ(::access(path, R_OK), 0) << "missing: '" << path << "' (empty: tool not found)";
}

// The i386 program behind gdbserver: the registers it loads before its trap, its data bytes, the
// tick function hit as often as it is called, and its exit status.
TEST(GdbFixtureGdbserver, I386ProgramShowsItsKnownState) {
    gdb_server server = gdb_server::gdbserver(gdb_fixture::paths::i386_program);
    const std::vector<std::string> answers = gdb_remote_answers(
        gdb_fixture::paths::i386_program, server.address(),
        {"continue", "info registers eax ebx ecx edx esi edi ebp", "x/8xb &fixture_data",
         "x/s &fixture_text", "break fixture_tick", "continue", "continue",
         "print *(int*)&fixture_ticks", "delete", "continue"});
    EXPECT_NE(answers[0].find("Program received signal SIGTRAP"), std::string::npos) << answers[0];
    EXPECT_EQ(answers[1], "eax            0xa0b0c0d           168496141\n"
                          "ebx            0x11223344          287454020\n"
                          "ecx            0x55667788          1432778632\n"
                          "edx            0x99aabbcc          -1716864052\n"
                          "esi            0xdeadbeef          -559038737\n"
                          "edi            0x1234567           19088743\n"
                          "ebp            0x89abcdef          0x89abcdef\n");
    EXPECT_NE(answers[2].find(":\t0x03\t0x0a\t0x11\t0x18\t0x1f\t0x26\t0x2d\t0x34\n"),
              std::string::npos)
        << answers[2];
    EXPECT_NE(answers[3].find("\"gdb fixture text\""), std::string::npos) << answers[3];
    EXPECT_NE(answers[6].find("Breakpoint 1, "), std::string::npos) << answers[6];
    EXPECT_EQ(answers[7], "$1 = 1\n");
    EXPECT_NE(answers[9].find("exited with code 05"), std::string::npos) << answers[9];
    // The program has ended, and gdbserver with it.
    EXPECT_NE(server.wait(std::chrono::seconds(30)), -1) << server.output();
}

// The server goes with its object, and so does the program gdbserver started.
TEST(GdbFixtureGdbserver, ServerAndProgramEndWithTheObject) {
    pid_t server_pid = 0;
    pid_t program_pid = 0;
    {
        gdb_server server = gdb_server::gdbserver(gdb_fixture::paths::i386_program, {"spin"});
        server_pid = server.pid();
        program_pid = inferior_pid(server);
        ASSERT_GT(program_pid, 0) << server.output();
        EXPECT_TRUE(process_exists(program_pid));
    }
    EXPECT_FALSE(process_exists(server_pid));
    EXPECT_TRUE(ends_within(program_pid, std::chrono::seconds(10)));
}

// A test program that dies (SIGKILL, no destructor runs) takes its servers with it.
TEST(GdbFixtureGdbserver, ServerEndsWhenItsStarterDies) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        ::close(report[0]);
        gdb_server server = gdb_server::qemu(gdb_fixture::paths::qemu_mips,
                                             gdb_fixture::paths::mips_static_program);
        const pid_t pid = server.pid();
        (void)!::write(report[1], &pid, sizeof pid);
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t server_pid = 0;
    ASSERT_EQ(::read(report[0], &server_pid, sizeof server_pid),
              static_cast<ssize_t>(sizeof server_pid));
    ::close(report[0]);
    EXPECT_TRUE(process_exists(server_pid));
    ::kill(starter, SIGKILL);
    ::waitpid(starter, nullptr, 0);
    EXPECT_TRUE(ends_within(server_pid, std::chrono::seconds(10)));
}

// Servers started together take ports of their own.
TEST(GdbFixtureGdbserver, ServersTakeDistinctPorts) {
    gdb_server first = gdb_server::gdbserver_multi();
    gdb_server second = gdb_server::gdbserver_multi();
    EXPECT_NE(first.port(), second.port());
    EXPECT_TRUE(gdb_fixture::listens_on(first.pid(), first.port()));
    EXPECT_FALSE(gdb_fixture::listens_on(first.pid(), second.port()));
}

// gdbserver --multi: the client starts the program itself.
TEST(GdbFixtureGdbserver, MultiStartsTheProgramTheClientNames) {
    gdb_server server = gdb_server::gdbserver_multi();
    const std::vector<std::string> answers =
        gdb_remote_answers(gdb_fixture::paths::i386_program, server.address(),
                           {std::string("set remote exec-file ") + gdb_fixture::paths::i386_program,
                            "run", "print/x $eax", "kill"},
                           true);
    EXPECT_NE(answers[1].find("Program received signal SIGTRAP"), std::string::npos) << answers[1];
    EXPECT_EQ(answers[2], "$1 = 0xa0b0c0d\n");
    // The server lives on for the next program.
    EXPECT_TRUE(server.running());
}

// The threads programs: every worker exists at fixture_threads_started and the library of ours is
// listed; under gdbserver each worker then calls the step function four times. (qemu-mips 7.2
// breaks down when the client lists threads while workers hit breakpoints: it crashes in the
// thread listing, so the MIPS program is not stepped through its workers.)
struct threads_case {
    const char* name;
    bool qemu;
    const char* program;
    const char* library;
};

class GdbFixtureThreads : public testing::TestWithParam<threads_case> {};

TEST_P(GdbFixtureThreads, WorkersExistAndTheLibraryIsListed) {
    const threads_case& c = GetParam();
    gdb_server server = c.qemu ? gdb_server::qemu(gdb_fixture::paths::qemu_mips, c.program,
                                                  {"-L", gdb_fixture::paths::mips_sysroot})
                               : gdb_server::gdbserver(c.program);
    std::vector<std::string> commands;
    if (c.qemu) {
        // qemu serves no files: the C library from the cross sysroot, ours from its folder.
        const std::string program = c.program;
        commands.push_back(std::string("set sysroot ") + gdb_fixture::paths::mips_sysroot);
        commands.push_back("set solib-search-path " + program.substr(0, program.rfind('/')));
    }
    const std::size_t first = commands.size();
    commands.insert(commands.end(), {"break fixture_threads_started", "continue", "info threads",
                                     "info sharedlibrary", "print fixture_lib_answer"});
    if (!c.qemu) {
        commands.push_back("break fixture_worker_step");
        for (int hit = 0; hit < 12; ++hit)
            commands.push_back("continue");
        commands.insert(commands.end(), {"delete", "break fixture_threads_done", "continue",
                                         "print fixture_worker_hits"});
    }
    const std::vector<std::string> answers =
        gdb_remote_answers(c.program, server.address(), commands);
    const std::string& threads = answers[first + 2];
    int listed = 0;
    for (std::size_t at = threads.find(" Thread "); at != std::string::npos;
         at = threads.find(" Thread ", at + 1))
        ++listed;
    EXPECT_EQ(listed, 4) << threads;
    EXPECT_NE(answers[first + 3].find(c.library), std::string::npos) << answers[first + 3];
    EXPECT_EQ(answers[first + 4], "$1 = 111\n");
    if (c.qemu)
        return;
    for (int hit = 0; hit < 12; ++hit)
        EXPECT_NE(answers[first + 6 + hit].find("fixture_worker_step (worker="), std::string::npos)
            << "hit " << hit << ": " << answers[first + 6 + hit];
    EXPECT_EQ(answers[first + 21], "$2 = {4, 4, 4}\n");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, GdbFixtureThreads,
    testing::Values(threads_case{"gdbserver_x86_64", false, gdb_fixture::paths::threads_program,
                                 gdb_fixture::paths::threads_library},
                    threads_case{"qemu_mips", true, gdb_fixture::paths::mips_threads_program,
                                 gdb_fixture::paths::mips_threads_library}),
    [](const testing::TestParamInfo<threads_case>& info) { return info.param.name; });

// The static MIPS programs under qemu's stub: the marker's result, the known words, the tick
// loop hit as often as it runs, and the exit status.
struct static_case {
    const char* name;
    const char* emulator;
    const char* program;
    std::vector<std::string> options;
    const char* architecture;
};

class GdbFixtureStaticMips : public testing::TestWithParam<static_case> {};

TEST_P(GdbFixtureStaticMips, TicksMarkerWordsAndExit) {
    const static_case& c = GetParam();
    gdb_server server = gdb_server::qemu(c.emulator, c.program, c.options);
    const std::vector<std::string> answers =
        gdb_remote_answers(c.program, server.address(),
                           {"show architecture", "x/4xw &fixture_words", "break fixture_tick",
                            "continue", "continue", "continue", "print *(int*)&fixture_ticks",
                            "print fixture_marker_result", "delete", "continue"});
    EXPECT_NE(answers[0].find(c.architecture), std::string::npos) << answers[0];
    EXPECT_NE(answers[1].find(":\t0x12345678\t0x9abcdef0\t0xdeadbeef\t0x01020304\n"),
              std::string::npos)
        << answers[1];
    for (int hit = 0; hit < 3; ++hit)
        EXPECT_NE(
            answers[3 + hit].find("Breakpoint 1, fixture_tick (n=" + std::to_string(hit + 1) + ")"),
            std::string::npos)
            << answers[3 + hit];
    EXPECT_EQ(answers[6], "$1 = 3\n");
    EXPECT_EQ(answers[7], "$2 = 16909102\n");
    EXPECT_NE(answers[9].find("exited with code 017"), std::string::npos) << answers[9];
    EXPECT_NE(server.wait(std::chrono::seconds(30)), -1) << server.output();
}

INSTANTIATE_TEST_SUITE_P(Emulators, GdbFixtureStaticMips,
                         testing::Values(static_case{"mips",
                                                     gdb_fixture::paths::qemu_mips,
                                                     gdb_fixture::paths::mips_static_program,
                                                     {},
                                                     "mips"},
                                         static_case{"mips64r6",
                                                     gdb_fixture::paths::qemu_mips64,
                                                     gdb_fixture::paths::mips64_static_program,
                                                     {"-cpu", gdb_fixture::paths::mips64_cpu},
                                                     "mips:isa64r6"}),
                         [](const testing::TestParamInfo<static_case>& info) {
                             return info.param.name;
                         });

// gdb killed after its patience (a server that never answers): the run says so.
TEST(GdbFixtureOracle, GdbThatHangsIsStopped) {
    gdb_server server = gdb_server::qemu(gdb_fixture::paths::qemu_mips,
                                         gdb_fixture::paths::mips_static_program, {}, {"spin"});
    const gdb_fixture::gdb_run run =
        gdb_remote(gdb_fixture::paths::mips_static_program, server.address(), {"continue"}, false,
                   std::chrono::seconds(3));
    EXPECT_EQ(run.status, -1) << run.output;
}

} // namespace
