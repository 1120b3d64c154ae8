// The library list of a gdbserver's process, read through the GDB client's packet layer. The list
// from Debian's gdbserver: it starts a dynamically linked host program built here, over a socket
// pair to its standard input and output; the program stops itself (SIGTRAP) once its libraries are
// mapped. The list's libraries are those the process has mapped (/proc/PID/maps), and operation 65
// of the gdbserver comms hands over the same text.

#include "debug/comms/remote_comms.h"
#include "debug/gdb/gdb_client.h"
#include "debug/gdb/tests/gdb_test_peers.h"
#include "debug/tests/support/stand_in_gdbserver_comms.h"
#include "foundation/log/logger.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifndef XQ_GDBSERVER
// scripts/setup installs Debian's gdbserver; without it the comparison fails.
#define XQ_GDBSERVER ""
#define XQ_HOST_CC "cc"
#endif

namespace {

zel::logger& logger_of_tests() {
    static zel::null_progress quiet;
    return quiet;
}

// A gdbserver over a socket pair, serving one program; killed at the end.
class served_program {
public:
    served_program(const std::string& program) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(ends[1], 0);
            dup2(ends[1], 1);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 2);
            close(ends[0]);
            execl(XQ_GDBSERVER, XQ_GDBSERVER, "--once", "-", program.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        connection_ = std::make_unique<CGdbPacketLayer>(std::make_shared<TCPHandler>(
            zel::sockets::tcp::socket(zel::sockets::details::raw_descriptor(ends[0]))));
    }
    ~served_program() {
        if (pid_ > 0) {
            try {
                if (connection_)
                    connection_->SendCommand("k", true);
            } catch (const std::exception&) {
            }
            connection_.reset();
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    CGdbPacketLayer& connection() { return *connection_; }
    bool started() const { return pid_ > 0 && connection_ != nullptr; }

private:
    pid_t pid_ = -1;
    std::unique_ptr<CGdbPacketLayer> connection_;
};

// The shared objects a process has mapped, by their paths.
std::set<std::string> mapped_libraries(int pid) {
    std::set<std::string> paths;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            paths.insert(std::filesystem::canonical(line.substr(slash)).string());
    }
    return paths;
}

TEST(GdbRemoteLibraryList, IsTheGdbserversListOfTheMappedLibrariesAndOperation65HandsItOver) {
    ASSERT_STRNE(XQ_GDBSERVER, "") << "no gdbserver";
    test_support::scratch_directory scratch;
    {
        std::ofstream source(scratch.path() + "mapped.c");
        source << "#include <math.h>\n#include <signal.h>\n"
                  "int main(int argc, char **argv) {\n"
                  "    volatile double x = cos((double)argc);\n"
                  "    raise(SIGTRAP);\n"
                  "    return (int)x + (argv == 0);\n"
                  "}\n";
    }
    const std::string program = scratch.path() + "mapped";
    const test_support::program_result built = test_support::run_program(
        {XQ_HOST_CC, "-O0", "-o", program, scratch.path() + "mapped.c", "-lm"});
    ASSERT_TRUE(built.succeeded()) << built.output;

    served_program served(program);
    ASSERT_TRUE(served.started());
    CGdbPacketLayer& connection = served.connection();
    const std::string features = connection.SendCommand("qSupported:multiprocess+;swbreak+");
    EXPECT_NE(features.find("qXfer:libraries-svr4:read+"), std::string::npos) << features;
    // The process id, from the thread the server names ("QCpPID.TID").
    const std::string current = connection.SendCommand("qC");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(current, m, std::regex("QCp([0-9a-f]+)\\."))) << current;
    const int pid = static_cast<int>(std::stoul(m[1], nullptr, 16));
    // Run to the program's own stop, past the loader's work.
    const std::string stop = connection.SendCommand("vCont;c");
    ASSERT_EQ(stop.rfind("T05", 0), 0u) << stop;

    xq_test::GdbServerComms comms(logger_of_tests(), CommsNotifier());
    ASSERT_TRUE(comms.ReadLibraryList(connection));
    const std::string& list = comms.LibraryList();
    EXPECT_EQ(list.rfind("<library-list-svr4", 0), 0u) << list;
    std::set<std::string> named;
    const std::regex library("<library name=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), library);
         it != std::sregex_iterator(); ++it)
        named.insert((*it)[1]);
    named.erase("linux-vdso.so.1");
    // Both as canonical paths: the loader names them by the links the system has.
    std::set<std::string> canonical;
    for (const std::string& path : named)
        canonical.insert(std::filesystem::canonical(path).string());
    EXPECT_EQ(canonical, mapped_libraries(pid)) << list;
    std::size_t math = 0;
    for (const std::string& path : named)
        math += path.find("libm.so") != std::string::npos;
    EXPECT_EQ(math, 1u);

    // Operation 65 of the comms: the text with its NUL where it fits, and its length.
    CGenericComms& generic = comms;
    std::vector<std::uint8_t> buffer(8192, 0xEE);
    std::uint32_t valid = 99;
    ASSERT_TRUE(generic.ReadLoadedObjectList(
        STPID(), buffer.data(), static_cast<std::uint32_t>(buffer.size()), TargetAddress(), valid));
    EXPECT_EQ(valid, list.size());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + valid), list);
    EXPECT_EQ(buffer.at(valid), 0u);
    // Where it does not fit with its NUL, nothing is written.
    std::vector<std::uint8_t> tight(list.size(), 0xEE);
    EXPECT_FALSE(generic.ReadLoadedObjectList(
        STPID(), tight.data(), static_cast<std::uint32_t>(tight.size()), TargetAddress(), valid));
    EXPECT_EQ(valid, 0u);
    EXPECT_EQ(tight, std::vector<std::uint8_t>(list.size(), 0xEE));
}

// A server that knows neither list object (it answers every packet with the empty reply of an
// unknown one) leaves the comms' list as it was; both objects were asked for.
TEST(GdbRemoteLibraryList, ServersWithoutTheObjectsLeaveTheListAlone) {
    std::vector<std::string> asked;
    gdb_test::scripted_peer server([&asked](const std::string& received) {
        if (received[0] != '$')
            return std::string();
        asked.push_back(received.substr(1, received.size() - 4));
        return "+" + CGdbPacketLayer::Frame("");
    });
    bool read = true;
    xq_test::GdbServerComms comms(logger_of_tests(), CommsNotifier());
    comms.SetLibraryList("<library-list/>");
    {
        CGdbPacketLayer connection(server.connect());
        try {
            read = comms.ReadLibraryList(connection);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    EXPECT_EQ(server.received(),
              "$qXfer:libraries-svr4:read::0,1000#20+$qXfer:libraries:read::0,1000#64+");
    EXPECT_FALSE(read);
    EXPECT_EQ(comms.LibraryList(), "<library-list/>");
    EXPECT_EQ(asked, (std::vector<std::string>{"qXfer:libraries-svr4:read::0,1000",
                                               "qXfer:libraries:read::0,1000"}));
}

} // namespace
