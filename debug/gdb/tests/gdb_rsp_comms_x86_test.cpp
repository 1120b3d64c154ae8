// The GDB remote comms on gdbserver under the fixture's i386 and x86-64 programs. Each state the
// comms report (threads, the PC after a continue, a step and an interrupt, registers, breakpoint
// hits, exit and kill) is compared with what gdb-multiarch reports on a second server running the
// same program, with nm, or with what the kernel's /proc shows of the process gdbserver debugs.

#include "debug/gdb/tests/served_gdb_target.h"

#include <gdb_servers.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using gdb_comms_test::FirstThread;
using gdb_comms_test::HexOf;
using gdb_comms_test::HexText;
using gdb_comms_test::ServedTarget;
using gdb_comms_test::SymbolAddress;
using gdb_comms_test::SymbolSize;
using gdb_fixture::gdb_server;
namespace paths = gdb_fixture::paths;

constexpr std::uint32_t kI386PC = 8;
// rax to r15, then rip: the first registers of an x86-64 "g" block.
constexpr std::uint32_t kX8664Registers = 17;
constexpr std::uint32_t kX8664PC = 16;
constexpr std::uint32_t kX8664Rsi = 4;

// ---- gdbserver on i386: where a trap leaves the PC. ----

gdb_server I386() {
    return gdb_server::gdbserver(paths::i386_program);
}

TEST(GdbRspCommsI386, ATrapLeavesThePCWhereGdbSeesIt) {
    const std::string program = paths::i386_program;
    const std::uint64_t afterTrap = SymbolAddress(program, "fixture_after_trap");
    const std::uint64_t tick = SymbolAddress(program, "fixture_tick");
    const std::uint64_t done = SymbolAddress(program, "fixture_done");
    gdb_server other = I386();
    const std::vector<std::string> gdb =
        gdb_fixture::gdb_remote_answers(program, other.address(),
                                        {"continue", "p/x $pc", "break *" + HexText(done),
                                         "continue", "p/x $pc", "delete", "stepi", "p/x $pc"});

    ServedTarget served(I386(), {});
    const STPID child = FirstThread(served);
    ASSERT_EQ(served.target->FindThread(child)->GetProcessorType(), 0xF000u);
    served.UseRegisters(child, 16, 32);

    // The program's own int3: the PC stays after it, as gdb shows.
    served.Continue(child);
    EXPECT_EQ(served.WaitForStop(child), GDB_RSPCommsImpl::kStatusBreakpoint);
    EXPECT_EQ(served.Register(child, kI386PC), HexOf(gdb.at(1)));
    EXPECT_EQ(served.Register(child, kI386PC), afterTrap);

    // A breakpoint instruction the debugger wrote: the PC goes back onto it.
    std::uint8_t original = 0;
    std::uint64_t moved = 0;
    ASSERT_TRUE(served.gdb->ReadDataBuffer(child, 0, TargetAddress(tick, TargetAddress::kind_32), 1,
                                           &original, 1, moved, 0));
    const std::uint8_t int3 = 0xCC;
    ASSERT_TRUE(served.gdb->WriteDataBuffer(child, 0, TargetAddress(tick, TargetAddress::kind_32),
                                            1, &int3, 1, moved, 0));
    served.Continue(child);
    EXPECT_EQ(served.WaitForStop(child), GDB_RSPCommsImpl::kStatusBreakpoint);
    EXPECT_EQ(served.Register(child, kI386PC), tick);
    ASSERT_TRUE(served.gdb->WriteDataBuffer(child, 0, TargetAddress(tick, TargetAddress::kind_32),
                                            1, &original, 1, moved, 0));

    // A breakpoint the server holds: gdbserver reports the PC after its breakpoint instruction,
    // which goes back onto it, as gdb shows it.
    ASSERT_TRUE(served.gdb->SetRemoteBreakpoint(child, 0, done, 1, 0));
    served.Continue(child);
    EXPECT_EQ(served.WaitForStop(child), GDB_RSPCommsImpl::kStatusBreakpoint);
    EXPECT_EQ(served.Register(child, kI386PC), HexOf(gdb.at(4)));
    EXPECT_EQ(served.Register(child, kI386PC), done);

    // A step from there goes where gdb's stepi goes, with nothing taken off.
    ASSERT_TRUE(served.gdb->ClearRemoteBreakpoint(child, 0, done, 1, 0));
    served.Step(child);
    EXPECT_EQ(served.WaitForStop(child), GDB_RSPCommsImpl::kStatusStepped);
    EXPECT_EQ(served.Register(child, kI386PC), HexOf(gdb.at(7)));
}

TEST(GdbRspCommsI386, An80BitRegisterMovesAsItsTenBytes) {
    ServedTarget served(I386(), {});
    const STPID child = FirstThread(served);
    const std::map<std::string, std::uint32_t> numbers = served.UseDescription(child);
    ASSERT_EQ(numbers.count("st0"), 1u);
    const std::uint32_t st0 = numbers.at("st0");
    std::uint32_t offset = 0;
    for (const auto& [name, feature] : served.gdb->impl().client().GetTargetFeatures()) {
        if (feature.registers.count("st0") != 0) {
            offset = feature.registers.at("st0").offset;
            EXPECT_EQ(feature.registers.at("st0").size, 80u);
        }
    }
    // pi as an x87 extended value.
    zel::large_int<128u, false> pi = zel::large_int<128u, false>(0x4000u);
    pi = (pi << 64) + zel::large_int<128u, false>(0xc90fdaa22168c235ull);
    served.gdb->WriteRegisters(child, {st0}, {integer_variant(pi)});

    // The block holds the ten bytes, least significant first, and nothing past them changed.
    std::vector<std::uint8_t> block(served.gdb->ReplyBufferSize(child));
    ASSERT_TRUE(served.gdb->ReadRegisterBuffer(child, 0, block.data(),
                                               static_cast<std::uint32_t>(block.size())));
    ASSERT_GE(block.size(), offset + 10u);
    const std::vector<std::uint8_t> expected{0x35, 0xc2, 0x68, 0x21, 0xa2,
                                             0xda, 0x0f, 0xc9, 0x00, 0x40};
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + offset, block.begin() + offset + 10),
              expected);
    EXPECT_EQ(served.gdb->ReadRegisters(child, {st0}).at(0), integer_variant(pi));
}

// ---- gdbserver on i386: the interrupt of a spinning program. ----

// The process gdbserver debugs: its one child, as the kernel lists it.
pid_t ServedProcess(gdb_server& server) {
    const std::string list = "/proc/" + std::to_string(server.pid()) + "/task/" +
                             std::to_string(server.pid()) + "/children";
    std::ifstream in(list);
    std::vector<pid_t> children;
    for (pid_t pid = 0; in >> pid;) {
        children.push_back(pid);
    }
    if (children.size() != 1) {
        ADD_FAILURE() << "gdbserver has " << children.size() << " children";
        return -1;
    }
    return children.front();
}

// The state letter of the process, as the kernel gives it ("t" for a tracing stop).
std::string KernelState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("State:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            std::string letter;
            fields >> letter;
            return letter;
        }
    }
    ADD_FAILURE() << "no state for process " << pid;
    return std::string();
}

// The user-mode PC of a stopped process outside a system call, as the kernel gives it: the
// last field of /proc/PID/syscall ("-1 SP PC"); the kernel answers "running" for a running one.
std::uint64_t KernelPC(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::vector<std::string> fields;
    for (std::string field; in >> field;) {
        fields.push_back(field);
    }
    if (fields.size() != 3 || fields.front() != "-1") {
        ADD_FAILURE() << "the kernel gives no user-mode PC for " << pid << ": " << fields.size()
                      << " fields" << (fields.empty() ? std::string() : ", " + fields.front());
        return 0;
    }
    return std::stoull(fields.back(), nullptr, 16);
}

// A 32-bit little-endian word of the process's memory, read through the kernel.
std::uint32_t KernelWord(pid_t pid, std::uint64_t address) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
    in.seekg(static_cast<std::streamoff>(address));
    unsigned char bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (!in) {
        ADD_FAILURE() << "cannot read " << HexText(address) << " of process " << pid;
    }
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// A 32-bit word read through the comms.
std::uint32_t CommsWord(ServedTarget& served, const STPID& thread, std::uint64_t address) {
    std::uint8_t bytes[4] = {};
    std::uint64_t read = 0;
    EXPECT_TRUE(served.gdb->ReadDataBuffer(
        thread, 0, TargetAddress(address, TargetAddress::kind_32), 4, bytes, 4, read, 0));
    EXPECT_EQ(read, 4u);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// gdbserver on the i386 program in its spinning mode, run past the program's own trap: the thread
// with the i386 registers installed, and the process the kernel runs.
class GdbRspCommsI386Spinning : public ::testing::Test {
protected:
    GdbRspCommsI386Spinning()
        : served(gdb_server::gdbserver(paths::i386_program, {"spin"}), {}),
          spins(SymbolAddress(paths::i386_program, "fixture_spins")) {}

    void SetUp() override {
        child = FirstThread(served);
        served.UseRegisters(child, 16, 32);
        process = ServedProcess(served.server);
        ASSERT_GT(process, 0);
        served.Continue(child);
        ASSERT_EQ(served.WaitForStop(child), GDB_RSPCommsImpl::kStatusBreakpoint);
    }

    // Runs the thread until the kernel sees the loop's count pass the given one.
    void RunUntilItSpins(std::uint32_t past) {
        served.Continue(child);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (KernelWord(process, spins) <= past && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(KernelState(process), "R");
    }

    ServedTarget served;
    const std::uint64_t spins;
    STPID child;
    pid_t process = -1;
};

TEST_F(GdbRspCommsI386Spinning, AnInterruptStopsTheSpinningProgramWhereTheKernelHasIt) {
    const std::string program = paths::i386_program;
    const std::uint64_t spin = SymbolAddress(program, "fixture_spin");
    const std::uint64_t spinSize = SymbolSize(program, "fixture_spin");
    ASSERT_GT(spinSize, 0u);
    // Where gdb's stepi goes from each instruction of the loop, on a second server.
    gdb_server other = gdb_server::gdbserver(program, {"spin"});
    const std::vector<std::string> gdb =
        gdb_fixture::gdb_remote_answers(program, other.address(),
                                        {"break *fixture_spin", "continue", "continue", "delete",
                                         "p/x $pc", "stepi", "p/x $pc", "stepi", "p/x $pc"});
    std::map<std::uint64_t, std::uint64_t> next{{HexOf(gdb.at(4)), HexOf(gdb.at(6))},
                                                {HexOf(gdb.at(6)), HexOf(gdb.at(8))}};
    ASSERT_EQ(HexOf(gdb.at(4)), spin);
    ASSERT_EQ(next.size(), 2u) << gdb.at(6);

    ASSERT_FALSE(served.gdb->Stop(child, false)) << "a stopped thread is interrupted";

    std::uint32_t counted = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RunUntilItSpins(counted);
        EXPECT_EQ(served.Status(child), GDB_RSPCommsImpl::kStatusRunning);

        ASSERT_TRUE(served.gdb->Stop(child, false));
        // Stopped by the interrupt's signal, not reported as a breakpoint, where the kernel has
        // the PC: on an instruction of the loop, not moved back off one.
        EXPECT_EQ(served.WaitForStop(child), GDB_RSPCommsImpl::kStatusStopped);
        EXPECT_EQ(served.gdb->impl().stopInfo().signal, 2u);
        EXPECT_EQ(KernelState(process), "t");
        const std::uint64_t pc = served.Register(child, kI386PC);
        EXPECT_EQ(pc, KernelPC(process));
        EXPECT_GE(pc, spin);
        EXPECT_LT(pc, spin + spinSize);
        EXPECT_EQ(next.count(pc), 1u) << HexText(pc);
        // The process ran: the loop's count went on, as the comms and the kernel read it.
        const std::uint32_t count = CommsWord(served, child, spins);
        EXPECT_EQ(count, KernelWord(process, spins));
        EXPECT_GT(count, counted);
        counted = count;
    }

    // A step from where the interrupt left it goes one instruction on, as gdb's stepi does.
    const std::uint64_t pc = served.Register(child, kI386PC);
    served.Step(child);
    EXPECT_EQ(served.WaitForStop(child), GDB_RSPCommsImpl::kStatusStepped);
    const std::uint64_t stepped = served.Register(child, kI386PC);
    EXPECT_EQ(stepped, next[pc]);
    EXPECT_EQ(stepped, KernelPC(process));
}

TEST_F(GdbRspCommsI386Spinning, ARunBeforeTheInterruptsStopIsTakenLeavesTheThreadWhereItStopped) {
    RunUntilItSpins(0);

    ASSERT_TRUE(served.gdb->Stop(child, false));
    EXPECT_EQ(served.gdb->impl().stopRequestState(), 1u);
    // The server's stop is read for the process, not yet for the thread.
    served.WaitForStop(served.owner->id());
    EXPECT_EQ(served.gdb->impl().stopRequestState(), 1u);
    const std::uint64_t pc = KernelPC(process);
    const std::uint32_t count = KernelWord(process, spins);

    // The run is taken as the one the interrupt cut short: the thread stays where it stopped.
    served.Continue(child);
    EXPECT_FALSE(served.gdb->impl().running());
    EXPECT_EQ(served.gdb->impl().stopRequestState(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(KernelState(process), "t");
    EXPECT_EQ(KernelWord(process, spins), count);
    EXPECT_EQ(served.Status(child), GDB_RSPCommsImpl::kStatusStopped);
    EXPECT_EQ(served.Register(child, kI386PC), pc);
    EXPECT_EQ(KernelPC(process), pc);

    // The next run runs.
    RunUntilItSpins(count);
    EXPECT_TRUE(served.gdb->impl().running());
    EXPECT_EQ(served.gdb->impl().stopRequestState(), 0u);
    EXPECT_EQ(served.Status(child), GDB_RSPCommsImpl::kStatusRunning);
    EXPECT_GT(KernelWord(process, spins), count);
    ASSERT_TRUE(served.gdb->Stop(child, false));
    EXPECT_EQ(served.WaitForStop(child), GDB_RSPCommsImpl::kStatusStopped);
    EXPECT_EQ(served.gdb->impl().stopRequestState(), 2u);
}

TEST_F(GdbRspCommsI386Spinning, TheReleaseOfAStopAfterItsReplyCameLeavesTheThreadStopped) {
    RunUntilItSpins(0);
    // What a stop request's release does with a thread it found running: the interrupt, then
    // the status query before the resume, then a resume of run kind 9. Here the server's reply
    // has come before the query, which reads it.
    ASSERT_TRUE(served.gdb->Stop(child, false));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (KernelState(process) != "t" && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(served.gdb->impl().client().HasInput());
    std::uint32_t status = 0;
    ASSERT_TRUE(served.gdb->RefreshStatus(child, status));
    EXPECT_EQ(status, GDB_RSPCommsImpl::kStatusStopped);
    EXPECT_FALSE(served.gdb->impl().running());
    const std::uint64_t pc = KernelPC(process);
    const std::uint32_t count = KernelWord(process, spins);

    EXPECT_TRUE(served.gdb->Run(child, status, GDB_RSPCommsImpl::kStatusRunning, false, {}));
    EXPECT_FALSE(served.gdb->impl().running());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(KernelState(process), "t");
    EXPECT_EQ(KernelWord(process, spins), count);
    EXPECT_EQ(served.Status(child), GDB_RSPCommsImpl::kStatusStopped);
    EXPECT_EQ(served.Register(child, kI386PC), pc);
    EXPECT_EQ(served.gdb->impl().stopRequestState(), 2u);

    // A run asked for the stopped thread runs it, and the next stop stops it.
    RunUntilItSpins(count);
    EXPECT_TRUE(served.gdb->impl().running());
    ASSERT_TRUE(served.gdb->Stop(child, false));
    EXPECT_EQ(served.WaitForStop(child), GDB_RSPCommsImpl::kStatusStopped);
    EXPECT_EQ(KernelState(process), "t");
}

TEST_F(GdbRspCommsI386Spinning, KillingTheRunningProgramInterruptsItAndEndsIt) {
    const std::string program = paths::i386_program;
    RunUntilItSpins(0);

    EXPECT_TRUE(served.gdb->KillThread(child));
    served.TakeEvents();
    EXPECT_EQ(served.gdb->impl().stopInfo().kind, GdbStopInfo::kExited);
    EXPECT_FALSE(served.gdb->impl().running());
    EXPECT_TRUE(served.Children().empty());
    EXPECT_EQ(served.posted.back().kind, GDB_RSPCommsImpl::kThreadGone);
    EXPECT_EQ(served.posted.back().id, child);
    // The process is gone from the kernel (gdbserver has reaped it). The client speaks the
    // extended protocol: gdbserver, left without a process, waits for the next one, as it does
    // after gdb's kill on `target extended-remote`.
    EXPECT_NE(::access(("/proc/" + std::to_string(process)).c_str(), F_OK), 0);
    served.target.reset();
    served.comms.reset();
    gdb_server other = gdb_server::gdbserver(program, {"spin"});
    const pid_t gdbProcess = ServedProcess(other);
    gdb_fixture::gdb_remote_answers(program, other.address(), {"kill"}, true);
    EXPECT_NE(::access(("/proc/" + std::to_string(gdbProcess)).c_str(), F_OK), 0);
    for (gdb_server* server : {&served.server, &other}) {
        EXPECT_TRUE(server->running()) << server->output();
        EXPECT_TRUE(gdb_fixture::listens_on(server->pid(), server->port())) << server->output();
    }
}

// The entry point the ELF header gives, as readelf shows it.
std::uint64_t ElfEntry(const std::string& program) {
    const std::string command = "readelf -h " + program;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        const std::string text = line;
        if (text.find("Entry point address:") != std::string::npos) {
            return HexOf(text);
        }
    }
    ADD_FAILURE() << "readelf gives no entry point for " << program;
    return 0;
}

TEST(GdbRspCommsX86, TheStopThreadIsTheOneTheStopReplyNames) {
    const std::string program = paths::threads_program;
    ServedTarget served(gdb_server::gdbserver(program), {});
    const STPID main = FirstThread(served);
    ASSERT_EQ(served.target->FindThread(main)->GetProcessorType(), 0xF000u);
    // Where the position-independent program was put: its entry as the auxiliary vector gives
    // it, less the ELF header's.
    const std::uint64_t base = served.gdb->impl().client().Auxv().at(9) - ElfEntry(program);
    const std::uint64_t step = base + SymbolAddress(program, "fixture_worker_step");
    ASSERT_TRUE(served.gdb->SetRemoteBreakpoint(main, 0, step, 1, 0));
    served.Continue(main);
    served.WaitForStop(served.owner->id());

    // The main thread and the three workers, as gdb lists them at the same breakpoint.
    const std::vector<STPID> threads = served.Children();
    gdb_server other = gdb_server::gdbserver(program);
    const std::vector<std::string> gdb = gdb_fixture::gdb_remote_answers(
        program, other.address(),
        {"break *fixture_worker_step", "continue", "info threads", "p/x $rsi"});
    std::size_t listed = 0;
    for (std::size_t at = gdb.at(2).find("Thread "); at != std::string::npos;
         at = gdb.at(2).find("Thread ", at + 1)) {
        ++listed;
    }
    EXPECT_EQ(threads.size(), listed) << gdb.at(2);
    ASSERT_EQ(threads.size(), 4u);
    const std::size_t current = gdb.at(2).find("* ");
    ASSERT_NE(current, std::string::npos) << gdb.at(2);
    EXPECT_NE(gdb.at(2).find("fixture_worker_step", current), std::string::npos) << gdb.at(2);

    // The stop thread is the worker the reply named, not the first one listed.
    STPID stopped;
    ASSERT_TRUE(served.gdb->GetActiveThread(served.owner->id(), stopped));
    EXPECT_NE(stopped, main);
    EXPECT_EQ(served.Status(stopped), GDB_RSPCommsImpl::kStatusBreakpoint);
    EXPECT_EQ(served.Status(main), GDB_RSPCommsImpl::kStatusNotStopThread);
    served.UseRegisters(stopped, kX8664Registers, 64);
    served.UseRegisters(main, kX8664Registers, 64);
    EXPECT_EQ(served.Register(stopped, kX8664PC), step);
    EXPECT_NE(served.Register(main, kX8664PC), step);
    // Moving the PC back touched no other register: rsi holds the worker's round, 0 at its
    // first step, as gdb shows it.
    EXPECT_EQ(served.Register(stopped, kX8664Rsi), HexOf(gdb.at(3)));
    EXPECT_EQ(served.Register(stopped, kX8664Rsi), 0u);
}

// What a tool printed.
std::string ToolOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    std::string text;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        text += buffer;
    }
    return text;
}

// (file offset, file size) of each loaded segment, as readelf lists them.
std::vector<std::pair<std::uint64_t, std::uint64_t>> LoadedSegments(const std::string& program) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> segments;
    std::istringstream lines(ToolOutput("readelf -l -W " + program));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string type, offset, virtualAddress, physicalAddress, fileSize;
        fields >> type >> offset >> virtualAddress >> physicalAddress >> fileSize;
        if (type == "LOAD") {
            segments.emplace_back(std::stoull(offset, nullptr, 16),
                                  std::stoull(fileSize, nullptr, 16));
        }
    }
    return segments;
}

// The bytes of a file.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GdbRspCommsX86, AProgramIsDownloadedWithoutItsDebugInformationAndStarted) {
    const std::string program = paths::i386_program;
    const std::string name = program.substr(program.rfind('/') + 1);
    // gdbserver makes the file in its own folder, this test's.
    char folder[PATH_MAX];
    ASSERT_NE(::getcwd(folder, sizeof folder), nullptr);
    const std::string made = std::string(folder) + "/" + name;
    ::unlink(made.c_str());
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove{made};
    ServedTarget served(gdb_server::gdbserver_multi(), {});
    const STPID process = served.owner->id();
    served.Status(process);
    EXPECT_TRUE(served.Children().empty());
    StartedProgram started;
    ASSERT_TRUE(served.gdb->StartProgram(process, program, {}, true, false, started));

    // Every loaded segment's bytes, as readelf places them in the program, are the file's (past
    // the ELF header, whose section-table fields follow the sections left), and the file has
    // no debug section left.
    constexpr std::uint64_t kElfHeader = 52;
    const std::string original = FileBytes(program);
    const std::string downloaded = FileBytes(made);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> segments = LoadedSegments(program);
    ASSERT_FALSE(segments.empty());
    for (const auto& [offset, size] : segments) {
        ASSERT_LE(offset + size, downloaded.size());
        const std::uint64_t from = std::max(offset, kElfHeader);
        ASSERT_LE(from, offset + size);
        EXPECT_EQ(downloaded.substr(from, offset + size - from),
                  original.substr(from, offset + size - from))
            << offset;
    }
    EXPECT_NE(ToolOutput("readelf -S -W " + program).find(".debug_info"), std::string::npos);
    EXPECT_EQ(ToolOutput("readelf -S -W " + made).find(" .debug_"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(status.st_mode & S_IWOTH, 0u);

    // The started program stops at its first instruction: its thread appears, at the ELF
    // header's entry point, as gdb sees it there.
    served.Status(process);
    const std::vector<STPID> children = served.Children();
    ASSERT_EQ(children.size(), 1u);
    served.UseRegisters(children.front(), 16, 32);
    const std::vector<std::string> gdb =
        gdb_fixture::gdb_remote_answers(program, I386().address(), {"p/x $pc"});
    EXPECT_EQ(served.Register(children.front(), kI386PC), HexOf(gdb.at(0)));
    EXPECT_EQ(served.Register(children.front(), kI386PC), SymbolAddress(program, "_start"));
}

} // namespace
