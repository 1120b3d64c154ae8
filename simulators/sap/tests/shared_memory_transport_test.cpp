/*
 * Runs the simulator program as a child process behind the shared-memory transport and checks the
 * launch, the handshake, the exchanges, the shut-down and the sorting of its output. Most tests
 * build a started object, whose constructor only prepares the settings, and then call start(),
 * which launches the child. A request is composed in the request buffer, transact() exchanges it,
 * and the answer is read from the reply buffer. Resetting the transport ends the simulator, and
 * checks on its last output lines come after that.
 */
#include "simulators/sap/shared_memory_transport.h"

#include "foundation/os/elapsed_timer.h"
#include "foundation/os/environment.h"
#include "foundation/os/process.h"
#include "probe_server/server_exception.h"
#include "simulators/comms/tests/comms_test_support.h"
#include "simulators/sap/sap_packet.h"
#include "simulators/sap/tests/sap_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace simulator::sap;
using sap_test::word_at;

// The build has to define the macro as the path of the simulator program. Expected argument lists
// and messages are built from the same string.
const std::string simulator_path = XQ_SAP_SIMULATOR;

void discovery(target_transport& t) {
    // The length counts what follows the 12-byte header, so this request is 24 bytes in all. The
    // tests read the first word of the answer at offset 12, just behind the header.
    begin_request(t.request_buffer(), discover_target, 0, 12);
}

// The ipcs line of the segment, empty when it is gone.
std::string segment_line(const std::string& id) {
    // Compares the second column as a whole word, so the id 12 does not match a segment numbered
    // 123.
    std::istringstream lines(ipc::check_output({"/usr/bin/ipcs", "-m"}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, shmid;
        words >> key >> shmid;
        if (shmid == id) {
            return line;
        }
    }
    return std::string();
}

// The transport is declared last and so destroyed first: it works with references to the loggers
// and the settings, and the child still prints lines while it shuts down.
struct started {
    sap_test::shared_logger logger;
    sap_test::shared_logger output;
    std::unique_ptr<config::target_settings_impl> settings;
    std::unique_ptr<target_transport> transport;

    // The map is taken by value because the command is added to it; a "sim" entry passed by the
    // caller is overwritten.
    explicit started(const std::string& options, std::map<std::string, std::string> keys = {}) {
        keys["sim"] = simulator_path + " " + options;
        settings = comms_test::settings_with(keys);
    }
    // Kept apart from the constructor so that a test can catch a failed start and still look at
    // what both loggers received.
    void start() {
        transport = make_shared_memory_transport(settings->sim(), *settings, logger, output);
    }
    // The text of the first output line that starts with the prefix, without the prefix.
    std::string reported(const std::string& prefix) const {
        // The line has to be logged already: for a missing one starting() gives an empty text, and
        // substr() past its end throws std::out_of_range.
        return output.starting(prefix).substr(prefix.size());
    }
};

TEST(shared_memory_transport, handshakes_exchanges_and_shuts_the_simulator_down) {
    started s("--report-descriptors");
    s.start();
    EXPECT_TRUE(s.logger.has(20, "Waiting for simulator process to handshake..."));
    EXPECT_TRUE(s.logger.has(20, "Received handshake."));
    // The reader thread logs what the child printed in its own time: wait for the last line
    // printed before the handshake.
    const std::uint64_t begin = elapsed_timer::now_us();
    // The limit is 10 s in microseconds, so a child that never prints the line fails the test
    // instead of blocking it.
    while (s.output.starting("descriptors ").empty()) {
        ASSERT_LT(elapsed_timer::now_us() - begin, 10000000u);
        std::this_thread::yield();
    }
    // Prefixes are stripped.
    EXPECT_TRUE(s.output.has(20, "starting"));
    // A line without a known prefix is kept too, at the same level 20 as "starting".
    EXPECT_TRUE(s.output.has(20, "plain start-up line"));

    // The simulator prints the id of its segment. It is looked up while the transport lives and
    // again after the reset, when it must be gone.
    const std::string id = s.reported("segment ");
    const std::string line = segment_line(id);
    ASSERT_FALSE(line.empty()) << id;
    std::istringstream fields(line);
    std::string key, shmid, owner, perms, bytes;
    fields >> key >> shmid >> owner >> perms >> bytes;
    // Mode 600 lets only the owner read and write the segment. Its 1048 bytes are the 12-byte
    // header plus the largest body of 1036.
    EXPECT_EQ(perms, "600");
    EXPECT_EQ(bytes, "1048");

    // The child has its three streams and the two event ends, nothing else.
    std::istringstream descriptors(s.reported("descriptors "));
    std::vector<int> open;
    for (int fd; descriptors >> fd;) {
        open.push_back(fd);
    }
    // Streams 0, 1 and 2 plus two event ends make five. A sixth number would mean that a
    // descriptor of this process leaked into the child.
    ASSERT_EQ(open.size(), 5u) << s.reported("descriptors ");
    EXPECT_EQ(std::vector<int>(open.begin(), open.begin() + 3), (std::vector<int>{0, 1, 2}));

    for (int i = 0; i < 3; ++i) {
        discovery(*s.transport);
        s.transport->transact();
        EXPECT_EQ(word_at(s.transport->reply_buffer(), 12), 2u);
    }
    // Three calls of transact() give a count of 3, so the handshake is not counted as a packet.
    EXPECT_EQ(s.transport->statistics(), "Packets transferred 3");
    // Lines after the handshake reach only the output logger.
    s.transport.reset();
    // No polling is needed here, unlike after the start: the reader thread has finished once the
    // transport is destroyed.
    EXPECT_TRUE(s.output.has(20, "shutting down"));
    EXPECT_FALSE(s.logger.has(20, "shutting down"));
    EXPECT_EQ(segment_line(id), "");
}

// Covers a child that exits before the handshake, with a failure or a success status, one that
// keeps running without a handshake, and a program that does not exist.
TEST(shared_memory_transport, a_simulator_that_does_not_handshake_fails_the_start) {
    struct row {
        std::string options;
        std::map<std::string, std::string> keys;
        std::string type;
        std::string message;
        std::string printed;
    };
    // The expected messages stop at "after " because the elapsed time that follows differs from
    // run to run. An exit status of 0 is still a failure when no handshake came.
    const row rows[] = {
        {"--exit-before-handshake=1",
         {},
         "handshake_failed",
         "Process closed (1 - 0x00000001) after ",
         "giving up before the handshake\n"},
        {"--exit-before-handshake=0",
         {},
         "handshake_failed",
         "Process closed (0 - 0x00000000) after ",
         "plain start-up line\n"},
        {"--no-handshake",
         {{"handshake-timeout", "0"}},
         "handshake_failed",
         "Process did not handshake after ",
         // Killed after the first poll: it may not have printed anything yet.
         ""},
    };
    for (const auto& r : rows) {
        started s(r.options, r.keys);
        // Both stay empty when start() returns normally, so the comparison of the type below also
        // catches a start that wrongly succeeds.
        std::string type, message;
        try {
            s.start();
        } catch (const exceptions::handshake_failed& e) {
            type = "handshake_failed";
            message = e.what();
        }
        EXPECT_EQ(type, r.type) << r.options;
        EXPECT_EQ(message.rfind(r.message, 0), 0u) << message;
        // The text ends at "cwd = " because this check is about the command; the directory itself
        // is not compared.
        EXPECT_NE(message.find("    argv = " + simulator_path + " " + r.options + "\n    cwd = "),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("    stdout =\n"), std::string::npos) << message;
        EXPECT_NE(message.find(r.printed), std::string::npos) << message;
        EXPECT_TRUE(s.logger.contains(r.message)) << r.options;
    }
    started missing("");
    // The constructor puts the real simulator in front of any options, so a path that does not
    // exist needs the settings replaced before start().
    missing.settings = comms_test::settings_with({{"sim", "/nonexistent/simulator"}});
    try {
        missing.start();
        FAIL() << "started";
    } catch (const exceptions::process_not_found& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Could not start simulator : ", 0), 0u);
    }
}

// The first exchange completes and the simulator leaves during the second, which has to raise an
// exception rather than wait for an answer that cannot come.
TEST(shared_memory_transport, a_simulator_that_ends_mid_request_is_reported) {
    started s("--close-mid-reply=2");
    s.start();
    discovery(*s.transport);
    s.transport->transact();
    discovery(*s.transport);
    try {
        s.transport->transact();
        FAIL() << "answered";
    } catch (const exceptions::gpf& e) {
        EXPECT_STREQ(e.what(), "Simulator stopped with no warning");
    }
    // Destroying the transport first makes sure that the child's last line has been logged.
    s.transport.reset();
    EXPECT_TRUE(s.output.has(30, "leaving mid-reply"));
}

// The one test that waits out the shut-down limit: a simulator that stops answering is killed
// 3 s after the shut-down request. strace, attached to this test, sees the kill.
TEST(shared_memory_transport, a_hung_simulator_is_killed_after_the_shut_down_limit) {
    // mkstemp() replaces the X characters in place, so the name has to be a writable array. The
    // descriptor is closed because strace opens the file by its name.
    char trace_name[] = "/tmp/sap_strace_XXXXXX";
    const int fd = ::mkstemp(trace_name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ipc::read_pipe strace_messages;
    // With -f strace also follows children created later, so the simulator's own end is recorded
    // as well as the kill() call made here. The trace goes to the file, while strace's messages
    // arrive on the pipe.
    auto strace =
        ipc::process::start({"/usr/bin/strace", "-f", "-e", "trace=kill", "-o", trace_name, "-p",
                             std::to_string(::getpid())},
                            "", ipc::environment(), nullptr, nullptr, &strace_messages, true);
    strace_messages.close_other();
    strace_messages.set_timeout(10000000);
    // The simulator may start only after strace has attached, otherwise its creation and end could
    // be missed. Reading byte by byte stops as soon as the word is complete.
    for (std::string message; message.find("attached") == std::string::npos;) {
        char c = 0;
        ASSERT_TRUE(strace_messages.read(&c, 1, 1)) << message;
        message += c;
    }

    started s("--hang-after=1");
    s.start();
    discovery(*s.transport);
    s.transport->transact();
    // Only the destruction is timed. At least 3 s shows that the simulator was given its full
    // limit, and less than 10 s that the wait ended.
    const std::uint64_t start = elapsed_timer::now_us();
    s.transport.reset();
    const std::uint64_t waited = elapsed_timer::now_us() - start;
    EXPECT_GE(waited, 3000000u);
    EXPECT_LT(waited, 10000000u);
    strace.kill();
    // The reader thread has finished with the transport: every line is logged.
    const std::string pid = s.reported("pid ");
    ASSERT_FALSE(pid.empty());

    std::ifstream in(trace_name);
    std::stringstream trace;
    trace << in.rdbuf();
    ::unlink(trace_name);
    // A negative argument makes kill() signal the whole process group with that number, so
    // processes the simulator started in its group are reached too.
    EXPECT_NE(trace.str().find("kill(-" + pid + ", SIGKILL)"), std::string::npos) << trace.str();
    // In the trace file a line starts with the process id, so this proves that the simulator
    // itself died of the signal, beyond the call having been made.
    EXPECT_TRUE(std::regex_search(trace.str(),
                                  std::regex("(^|\n)" + pid + " +\\+\\+\\+ killed by SIGKILL")))
        << trace.str();
}

TEST(shared_memory_transport, the_launch_comes_from_the_command_and_the_settings) {
    const std::string directory = simulator_path.substr(0, simulator_path.rfind('/'));
    const std::string home = ipc::environment().get("HOME", "");
    struct row {
        std::string command;
        std::map<std::string, std::string> keys;
        std::vector<std::string> preset;
        std::vector<std::string> arguments;
        std::string cwd;
        std::vector<std::string> added;
    };
    // The first row shows the defaults: the quoted "two words" stays one argument, and the
    // program's directory becomes the working directory. In the second, $SAP_DIR and $HOME are
    // expanded, the env setting replaces the tick rate 100 with 5, and no KORVACCONFIG entry is
    // expected while KORVACNAME is preset.
    const row rows[] = {
        {simulator_path + " --tcp=0",
         {{"sim-additional-argv", "--count=3 \"two words\""}},
         {},
         {simulator_path, "--tcp=0", "--count=3", "two words"},
         directory,
         {"KORVACCONFIG=" + simulator_path + ".korvaconfig", "KORVACSIM_TRIGASYNC=1",
          "KORVACSIM_TICKRATE=100"}},
        {"$SAP_DIR/sap_simulator",
         {{"env", "KORVACSIM_TICKRATE=5\nEXTRA=$HOME/x"},
          {"cwd", "/tmp"},
          {"korva-async-triggers", "false"}},
         {"SAP_DIR=" + directory, "KORVACNAME=core"},
         {simulator_path},
         "/tmp",
         {"KORVACSIM_TRIGASYNC=0", "KORVACSIM_TICKRATE=5", "EXTRA=" + home + "/x"}},
    };
    for (const auto& r : rows) {
        auto settings = comms_test::settings_with(r.keys);
        ipc::environment environment;
        // The presets go into a local environment object that is handed to describe_launch(), so
        // this process's own variables stay as they are.
        for (const auto& entry : r.preset) {
            environment.set(entry);
        }
        const launch_description d = describe_launch(r.command, *settings, environment);
        EXPECT_EQ(d.arguments, r.arguments) << r.command;
        EXPECT_EQ(d.working_directory, r.cwd) << r.command;
        // Comparing whole vectors also fixes the order and the number of the added entries; the
        // loop below checks that they reached the child's environment.
        EXPECT_EQ(d.added_entries, r.added) << r.command;
        for (const auto& entry : r.added) {
            const std::string name = entry.substr(0, entry.find('='));
            EXPECT_EQ(d.environment.get(name, ""), entry.substr(entry.find('=') + 1));
        }
    }
    // The start-up log shows only those entries, never the rest of the server's environment.
    ::setenv("SAP_TEST_PRIVATE", "secret", 1);
    // The variable has to be set before the start, so that it is part of the environment when the
    // launch is logged.
    started s("");
    s.start();
    EXPECT_FALSE(s.logger.contains("SAP_TEST_PRIVATE"));
    EXPECT_TRUE(s.logger.has(20, "KORVACSIM_TRIGASYNC=1"));
    EXPECT_TRUE(s.logger.contains("Starting executable : argv=" + simulator_path));
    ::unsetenv("SAP_TEST_PRIVATE");
}

TEST(shared_memory_transport, output_lines_are_sorted_by_their_prefixes) {
    // This option makes the child print its lines and exit by itself. The start throws, which is
    // expected, and the output logger is examined afterwards.
    started s("--exit-before-handshake=0");
    try {
        s.start();
    } catch (const exceptions::handshake_failed&) {
    }
    EXPECT_TRUE(s.output.has(20, "starting"));
    EXPECT_TRUE(s.output.has(40, "giving up before the handshake"));
    EXPECT_TRUE(s.output.has(20, "plain start-up line"));

    // Without stripping, the text keeps its KVSIMERROR prefix, but the prefix still decides the
    // level: 40 in both runs.
    started kept("--exit-before-handshake=0", {{"prefix-strip", "false"}});
    try {
        kept.start();
    } catch (const exceptions::handshake_failed&) {
    }
    EXPECT_TRUE(kept.output.has(40, "KVSIMERROR: giving up before the handshake"));
}

} // namespace
