/*
 * Starts real child programs through ipc::process and checks what they receive, what they print
 * and how they end. Many tests follow one path: start a child with pipes on some standard streams,
 * drop the caller's copies of the child's ends, collect the output, then wait for the status.
 * Where the child's own view matters, the echo child prints key=value lines that parse_echo turns
 * into an echoed value. Tests that watch a child from outside ask the kernel through waitid with
 * WNOWAIT, so that looking does not take the exit status away from the process object under test.
 * The CheckOutputTest group runs whole commands and looks at their text and errors.
 */
#include "foundation/os/process.h"

#include "foundation/os/event.h"
#include "foundation/tests/support/scratch_directory.h"

#include "foundation/tests/support/scoped_environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::environment_from;

using ipc::process;
using list = std::vector<std::string>;
using testing::HasSubstr;
using testing::StartsWith;

// Must be an absolute path: run_echo starts it with other working directories, and a relative path
// would be looked up from there.
const std::string echo_child = XQ_ECHO_CHILD;
const std::string shell = "/bin/sh";

// Same form as the system part of the exception texts: ENOENT (2) gives "(2) " and then the
// strerror text.
std::string error_text(int error) {
    return "(" + std::to_string(error) + ") " + ::strerror(error);
}

// What echo_child reports about itself.
struct echoed {
    std::string cwd;
    // Includes the program's own name as the first entry, so it compares directly with the list
    // given to start.
    list args;
    list env;
    // A set, because the order in which the child lists its descriptors does not matter.
    std::set<int> fds;
};

// Undoes the escapes that keep each value on one line, without which a line break inside an
// argument would look like the end of it. Backslash and n become a line break, and any other
// escaped character stands for itself, so two backslashes give one. A lone backslash at the very
// end is kept.
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

echoed parse_echo(const std::string& output) {
    echoed result;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first '=' splits the line: "env=A=1" gives the key "env" and the value "A=1".
        // Without any '=', find returns npos, and npos + 1 wraps to 0, so the value is the whole
        // line and substr does not throw.
        const auto equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = unescaped(line.substr(equals + 1));
        if (key == "cwd") {
            result.cwd = value;
        } else if (key == "arg") {
            result.args.push_back(value);
        } else if (key == "env") {
            result.env.push_back(value);
        } else if (key == "fd") {
            result.fds.insert(std::stoi(value));
        }
    }
    return result;
}

// Blocks until the child has ended, without reaping it.
void wait_until_ended(int pid) {
    siginfo_t info{};
    // WNOWAIT leaves the child waitable, so the process object can still collect its status
    // afterwards. A signal restarts the wait; any other error, such as ECHILD, ends the loop.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
}

// With WNOHANG, waitid returns 0 both for a child that has ended and for one that has not. Only
// si_pid tells them apart: it stays 0 while the child runs. A pid that is not a child of this
// process counts as not running.
bool still_running(int pid) {
    siginfo_t info{};
    info.si_pid = 0;
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// ECHILD means that the status has already been collected. A killed but uncollected child is still
// found and gives false. A pid that was never a child gives true, so pass only the pid of a known
// former child.
bool was_reaped(int pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 &&
           errno == ECHILD;
}

// Reads until every writer of the pipe has gone.
std::string read_to_end(ipc::read_pipe& in) {
    // Without a time-out, a count of 0 can only mean the end of the data; with one, it could also
    // mean that nothing has arrived yet, and the loop would stop too early.
    in.set_timeout(ipc::read_pipe::no_timeout);
    std::string all;
    char buffer[4096];
    while (const std::size_t count = in.read_some(buffer, sizeof buffer)) {
        all.append(buffer, count);
    }
    return all;
}

class ProcessTest : public testing::Test {
protected:
    // Runs a program on a pipe for its standard output and returns what it printed.
    echoed run_echo(const list& arguments, const std::string& cwd, const ipc::environment& env) {
        ipc::read_pipe out;
        process child = process::start(arguments, cwd, env, nullptr, &out, nullptr, false);
        // While the caller holds a write descriptor itself, the pipe cannot reach its end, even
        // after the child has gone.
        out.close_other();
        // Collect before waiting: a child that fills the pipe blocks until somebody reads, and a
        // wait placed first would then never return.
        const std::string text = ipc::collect_output(child, out);
        EXPECT_EQ(child.wait(), 0);
        return parse_echo(text);
    }

    // Must stay declared before dir_, whose initialiser reads its path; members are initialised in
    // order of declaration.
    test_support::scratch_directory scratch_;
    // The real path, as the child's working directory reports it.
    const std::string dir_ =
        std::filesystem::canonical(std::filesystem::path(scratch_.path()).parent_path()).string();
};

TEST_F(ProcessTest, StartRefusesWhatCannotRun) {
    { std::ofstream(dir_ + "/plain_file") << "not a directory"; }
    // The text is only the start of the expected message, so a case may leave out the system error
    // that follows.
    struct refusal {
        list arguments;
        std::string cwd;
        std::string text;
    };
    // The second case also shows how the directory is tidied before it is used and reported: the
    // backslash becomes '/', and the "." part and the trailing slashes go, so "no\such/./x//" is
    // named as 'no/such/x'.
    const refusal cases[] = {
        {{echo_child}, "no/such", "Specified cwd 'no/such' does not exist: " + error_text(ENOENT)},
        {{echo_child}, "no\\such/./x//", "Specified cwd 'no/such/x' does not exist"},
        {{echo_child},
         dir_ + "/plain_file",
         "Specified cwd '" + dir_ + "/plain_file' does not exist: " + error_text(ENOTDIR)},
        {{}, "", "An empty cmdline was specified as the executable"},
        {{"/no/such/program", "x"}, "", "Unable to exec '/no/such/program': " + error_text(ENOENT)},
        {{dir_}, "", "Unable to exec '" + dir_ + "': " + error_text(EACCES)},
        // The host's PATH is not searched.
        {{"sh", "-c", "true"}, "", "Unable to exec 'sh': " + error_text(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both ways of starting must report the same failure to the caller as an exception, even
        // when it is the exec that fails.
        for (const bool detached : {false, true}) {
            try {
                if (detached) {
                    process::start_detached(c.arguments, c.cwd, ipc::environment());
                } else {
                    ipc::read_pipe out;
                    process::start(c.arguments, c.cwd, ipc::environment(), nullptr, &out, &out,
                                   false);
                }
                // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test at the
                // first one.
                ADD_FAILURE() << "started";
            } catch (const ipc::process_exception& e) {
                EXPECT_THAT(e.what(), StartsWith(c.text));
            }
        }
    }
}

TEST_F(ProcessTest, TheChildGetsItsArgumentsEnvironmentAndDirectory) {
    // A space, an empty argument, a quote, a line break and a backslash would each be changed or
    // lost if the arguments were joined and split again on the way.
    const list arguments{echo_child, "two words", "", "quote\"d", "line\nbreak", "back\\slash"};
    const list entries{"A=1", "B=two words", "path=/nowhere"};
    const echoed e = run_echo(arguments, dir_, environment_from(entries));
    EXPECT_EQ(e.args, arguments);
    // Exact equality also shows that nothing from the caller's own environment is added.
    EXPECT_EQ(e.env, entries);
    EXPECT_EQ(e.cwd, dir_);
}

TEST_F(ProcessTest, AnEmptyDirectoryKeepsTheCallersOne) {
    const echoed e = run_echo({echo_child}, "", environment_from({}));
    // This holds for start only; ADetachedChildRunsOnItsOwn expects "/" for an empty directory.
    EXPECT_EQ(e.cwd, std::filesystem::current_path().string());
    EXPECT_TRUE(e.env.empty());
}

// The program's path is used as it is: a relative one is found from the child's directory.
TEST_F(ProcessTest, ARelativeProgramPathStartsFromTheChildsDirectory) {
    const std::filesystem::path program(echo_child);
    const echoed e = run_echo({"./" + program.filename().string(), "x"},
                              program.parent_path().string(), environment_from({}));
    // The child sees the path as it was given, not a resolved one.
    EXPECT_EQ(e.args, (list{"./" + program.filename().string(), "x"}));
    EXPECT_EQ(e.cwd, std::filesystem::canonical(program.parent_path()).string());
}

// Only the standard streams and what the caller hands over reach the child, however the other
// descriptors of the caller were made.
TEST_F(ProcessTest, TheChildInheritsOnlyTheDescriptorsItIsGiven) {
    const int unrelated = ::open("/dev/null", O_RDONLY); // not close-on-exec
    ASSERT_GE(unrelated, 0);
    // Never passed to start, so its descriptors must be missing from the child's list although
    // they are open here.
    ipc::event kept_back;
    ipc::event handed;
    ipc::write_pipe in;
    ipc::read_pipe out;
    ipc::read_pipe err;
    process child = process::start({echo_child}, "", environment_from({}), &in, &out, &err, false,
                                   {handed.write_handle()});
    in.close();
    in.close_other();
    out.close_other();
    err.close_other();
    const auto texts = ipc::collect_output(child, out, err);
    ::close(unrelated);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(texts.second, "");
    // The descriptor handed over keeps its number in the child, so a child can be told the number
    // as text.
    EXPECT_EQ(parse_echo(texts.first).fds, (std::set<int>{0, 1, 2, handed.write_handle()}));
}

TEST_F(ProcessTest, AnEventHandedOverWakesTheParent) {
    for (const bool hand_over : {true, false}) {
        SCOPED_TRACE(hand_over);
        // A new event for each pass, so that the signal from the first pass cannot satisfy the
        // second.
        ipc::event e;
        const std::string fd = std::to_string(e.write_handle());
        ipc::read_pipe err;
        process child = process::start(
            {shell, "-c", "printf x >/dev/fd/" + fd}, "", environment_from({}), nullptr, nullptr,
            &err, false, hand_over ? std::vector<int>{e.write_handle()} : std::vector<int>{});
        // Without the hand-over, the shell cannot open /dev/fd/N for that number, the redirection
        // fails and the exit status is not 0.
        EXPECT_EQ(child.wait() == 0, hand_over);
        EXPECT_EQ(e.wait(0), hand_over);
    }
}

TEST_F(ProcessTest, PipesCarryTheStandardStreams) {
    ipc::write_pipe in;
    ipc::read_pipe out;
    process cat = process::start({"/bin/cat"}, "", environment_from({}), &in, &out, nullptr, false);
    out.close_other();
    in.close_other();
    const std::string text = "line one\r\nline two\n";
    // Writing everything before reading anything works only because this text is far smaller than
    // a pipe's capacity. With a large text, cat could block on its output while the test blocked
    // on its input.
    ASSERT_EQ(in.write(text.data(), 1, text.size()), text.size());
    // cat ends only at the end of its input, so the last write descriptor has to go before the
    // output is collected.
    in.close();
    // "\r\n" went in and "\n" comes out: cat copies bytes unchanged, so it is collect_output that
    // turns the line ends.
    EXPECT_EQ(ipc::collect_output(cat, out), "line one\nline two\n");
    EXPECT_EQ(cat.wait(), 0);
}

TEST_F(ProcessTest, OutputAndErrorApartOrOnOnePipe) {
    const list arguments{shell, "-c", "echo out; echo err >&2; echo more"};
    {
        ipc::read_pipe out;
        ipc::read_pipe err;
        process child =
            process::start(arguments, "", environment_from({}), nullptr, &out, &err, false);
        // No close_other comes first here, so collect_output has to finish even though the caller
        // still holds the write ends.
        const auto texts = ipc::collect_output(child, out, err);
        EXPECT_EQ(texts.first, "out\nmore\n");
        EXPECT_EQ(texts.second, "err\n");
    }
    {
        ipc::read_pipe both;
        process child =
            process::start(arguments, "", environment_from({}), nullptr, &both, &both, false);
        // One pipe for both streams keeps the order in which the shell wrote the lines, which two
        // pipes cannot show.
        EXPECT_EQ(ipc::collect_output(child, both), "out\nerr\nmore\n");
    }
}

TEST_F(ProcessTest, ExitStatusIsKeptAfterTheChildIsReaped) {
    ipc::write_pipe in;
    process child = process::start({shell, "-c", "read line; exit 3"}, "", environment_from({}),
                                   &in, nullptr, nullptr, false);
    const int pid = child.pid();
    EXPECT_GT(pid, 0);
    EXPECT_FALSE(child.has_exited()); // still waiting for its line
    ASSERT_EQ(in.write("go\n", 1, 3), 3u);
    // Makes the next check certain without reaping the child, so that has_exited is the call that
    // finds the end and collects the status.
    wait_until_ended(pid);
    EXPECT_TRUE(child.has_exited());
    // Once the child is reaped, its number may be given to another process, so the object no
    // longer reports it. The status 3 is kept apart from it and can be asked for repeatedly.
    EXPECT_EQ(child.pid(), 0);
    EXPECT_EQ(child.wait(), 3);
    EXPECT_EQ(child.wait(), 3);
    child.kill(); // nothing left to kill
    EXPECT_TRUE(child.has_exited());
}

TEST_F(ProcessTest, AChildKilledOnTimeOutEndedAbnormally) {
    ipc::write_pipe in;
    ipc::read_pipe out;
    process child = process::start({shell, "-c", "read line; echo late"}, "", environment_from({}),
                                   &in, &out, nullptr, false);
    // Time-outs are in microseconds, so this is 20 ms. The child cannot print earlier, since its
    // read gets no line while the write end stays open here.
    out.set_timeout(20000);
    char c;
    EXPECT_EQ(out.read_some(&c, 1), 0u); // nothing within the time-out
    child.kill();
    // Asked straight after kill, with no wait between, so kill must not return before the child
    // has ended.
    EXPECT_TRUE(child.has_exited());
    // The abnormal end is remembered like an exit status: the second wait raises the same error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            child.wait();
            ADD_FAILURE() << "no error";
        } catch (const ipc::process_exception& e) {
            EXPECT_STREQ(e.what(), "waitpid error - process ended abnormally");
        }
    }
}

TEST_F(ProcessTest, KillEndsTheWholeGroup) {
    ipc::read_pipe out;
    // The background sleep holds the output pipe too: the pipe ends only when both have gone.
    process child = process::start({shell, "-c", "/bin/sleep 1000 & echo $!; wait"}, "",
                                   environment_from({}), nullptr, &out, nullptr, true);
    out.close_other();
    std::string line;
    char c;
    // Reads single bytes to stop exactly after the line with the background sleep's pid, leaving
    // anything later for read_to_end.
    while (out.read_some(&c, 1) == 1 && c != '\n') {
        line += c;
    }
    const int grandchild = std::stoi(line);
    // The last argument of start is true here and gives the child a process group of its own,
    // numbered by its pid. The sleep inherits that group, which lets one kill reach both.
    EXPECT_EQ(::getpgid(grandchild), child.pid());
    child.kill();
    // If only the shell were killed, this read would block until the sleep ended by itself, up to
    // 1000 seconds later.
    EXPECT_EQ(read_to_end(out), "");
    EXPECT_THROW(child.wait(), ipc::process_exception);
}

TEST_F(ProcessTest, TheLastHandleKillsAStartedChild) {
    ipc::write_pipe in;
    int pid = 0;
    {
        process child = process::start({shell, "-c", "read line"}, "", environment_from({}), &in,
                                       nullptr, nullptr, false);
        // Noted now because the object is gone when the number is needed below. The pipe outlives
        // the object, so the child does not end through the end of its input.
        pid = child.pid();
        { const process copy = child; }
        // The end of a copy must leave the child alone while another handle remains.
        EXPECT_TRUE(still_running(pid));
    }
    // Killing is not enough: an uncollected child would still be found by waitid, and this check
    // would fail.
    EXPECT_TRUE(was_reaped(pid));
}

// Gives an empty string when the link cannot be read, for instance because a descriptor has just
// been closed, so callers see a failed comparison or a harmless mismatch and no exception.
std::string link_target(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

TEST_F(ProcessTest, ADetachedChildRunsOnItsOwn) {
    // A descriptor of the caller that is not close-on-exec must not reach the child either.
    const std::string marker = dir_ + "/caller_descriptor";
    const int unrelated = ::open(marker.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(unrelated, 0);
    for (const std::string& cwd : {std::string(), dir_}) {
        SCOPED_TRACE(cwd);
        // The mask belongs to the whole process, so it is put back before the first assertion that
        // could leave the test.
        const mode_t saved_mask = ::umask(027);
        int pid = 0;
        {
            const process child =
                process::start_detached({"/bin/sleep", "1000"}, cwd, environment_from({}));
            pid = child.pid();
        }
        ::umask(saved_mask);
        ASSERT_GT(pid, 0);
        // The handle has gone by now and, unlike one from start, has not killed the child. waitid
        // finds only children of the caller, so the program is still one, and the test has to kill
        // and reap it itself at the end of each pass.
        EXPECT_TRUE(still_running(pid));
        const std::string proc = "/proc/" + std::to_string(pid);
        EXPECT_EQ(std::filesystem::path(link_target(proc + "/exe")).filename(), "sleep");
        EXPECT_EQ(link_target(proc + "/cwd"), cwd.empty() ? "/" : cwd);
        // A session leader has a session number equal to its own pid, so the child has left the
        // caller's session.
        EXPECT_EQ(::getsid(pid), pid);
        for (const int fd : {0, 1, 2}) {
            EXPECT_EQ(link_target(proc + "/fd/" + std::to_string(fd)), "/dev/null");
        }
        // The program itself may have files open for a moment while it starts.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", ignored)) {
            EXPECT_NE(link_target(entry.path().string()), marker);
        }
        std::ifstream status(proc + "/status");
        std::string line;
        std::string mask;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0) {
                // "Umask:" fills positions 0 to 5, so the search starts at 6 and skips the blanks:
                // "Umask:\t0027" gives "0027".
                mask = line.substr(line.find_first_not_of(" \t", 6));
            }
        }
        EXPECT_EQ(mask, "0027");
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(unrelated);
}

TEST(CheckOutputTest, ReturnsWhatTheCommandPrinted) {
    struct output_case {
        const char* script;
        std::string output;
    };
    // The doubled backslashes reach the shell as \r\n, and printf turns them into the real bytes;
    // check_output then returns "\n" for the pair.
    const output_case cases[] = {
        {"printf 'a\\r\\nb'", "a\nb"},
        {"echo out; echo err >&2", "out\nerr\n"},
        {"true", ""},
        // More than a pipe holds: the output is drained while the command runs.
        {"head -c 200000 /dev/zero | tr '\\0' x", std::string(200000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(ipc::check_output({shell, "-c", c.script}), c.output);
    }
}

TEST(CheckOutputTest, ANonZeroExitRaisesWithTheOutput) {
    try {
        ipc::check_output({shell, "-c", "printf 'out\\r\\n'; echo err >&2; exit 7"});
        FAIL() << "no error";
    } catch (const ipc::called_process_error& e) {
        // The message joins the arguments with spaces, puts the one containing spaces in double
        // quotes and doubles its backslashes: \r in the script appears as \\r.
        EXPECT_STREQ(e.what(), "Command : '/bin/sh -c \"printf 'out\\\\r\\\\n'; echo err >&2; "
                               "exit 7\"' returned non-zero exit status 7");
        EXPECT_EQ(e.status(), 7);
        EXPECT_EQ(e.output(), "out\nerr\n");
    }
}

TEST(CheckOutputTest, OutputAndErrorApart) {
    const list arguments{shell, "-c", "echo out; echo err >&2; exit ${CODE:-0}"};
    EXPECT_EQ(ipc::check_output_and_error(arguments),
              std::make_pair(std::string("out\n"), std::string("err\n")));
    try {
        ipc::check_output_and_error({shell, "-c", "echo out; echo err >&2; exit 1"});
        FAIL() << "no error";
    } catch (const ipc::called_process_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("returned non-zero exit status 1"));
        EXPECT_EQ(e.status(), 1);
        // A line break is put between the two parts whatever they contain. The output already ends
        // in one, hence the empty line before "stderr=".
        EXPECT_EQ(e.output(), "stdout=out\n\nstderr=err\n");
    }
}

TEST(CheckOutputTest, UsesTheProgramsEnvironment) {
    // The pid in the name keeps test programs that run at the same time apart.
    const std::string name = "XQ_CHECK_OUTPUT_" + std::to_string(::getpid());
    ASSERT_EQ(::setenv(name.c_str(), "seen", 1), 0);
    // No environment is passed, so the command must get the one this process has at the moment of
    // the call, including a variable set just before.
    const std::string output = ipc::check_output({shell, "-c", "printf %s \"$" + name + "\""});
    ::unsetenv(name.c_str());
    EXPECT_EQ(output, "seen");
}

TEST(CheckOutputTest, AProgramThatCannotStartIsAProcessError) {
    // Nothing ran, so there is no exit status or output to report.
    EXPECT_THROW(ipc::check_output({"/no/such/program"}), ipc::process_exception);
    EXPECT_THROW(ipc::check_output({}), ipc::process_exception);
}

} // namespace
