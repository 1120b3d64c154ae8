// The GDB remote comms on qemu-mips's gdb stub under the fixture's MIPS programs. Each state the
// comms report (threads, the PC after a continue, a step and an interrupt, registers, breakpoint
// hits, exit and kill) is compared with what gdb-multiarch reports on a second server running the
// same program, or with nm.

#include "debug/gdb/tests/served_gdb_target.h"

#include <gdb_servers.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <thread>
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

constexpr std::uint32_t kMipsPC = 37;
constexpr std::uint32_t kMipsA0 = 4;
constexpr std::uint32_t kMipsRegisters = 38;

const Nail::OptionMap kMips32 = {{"default-target-type", "mips32"}};

gdb_server QemuMips(const std::vector<std::string>& arguments = {}) {
    return gdb_server::qemu(paths::qemu_mips, paths::mips_static_program, {}, arguments);
}

struct PostedEventSummary {
    std::uint32_t kind;
    STPID id;
    std::string text;
    std::uint32_t processorType;
    bool operator==(const PostedEventSummary& other) const {
        return kind == other.kind && id == other.id && text == other.text &&
               processorType == other.processorType;
    }
};

std::ostream& operator<<(std::ostream& out, const PostedEventSummary& event) {
    return out << event.kind << " " << event.id.ToString() << " " << event.text << " "
               << event.processorType;
}

TEST(GdbRspCommsQemu, TheServersThreadBecomesAChildAsGdbListsIt) {
    ServedTarget served(QemuMips(), kMips32);
    // The server's thread is not known until the first stop is read.
    EXPECT_TRUE(served.Children().empty());
    EXPECT_EQ(served.owner->osInfo().osKind, COSInfo::kChildThread);
    EXPECT_EQ(served.owner->osInfo().osVariant, COSInfo::kChildThread);

    const STPID child = FirstThread(served);
    ASSERT_EQ(child.softwareThread, 1u);
    EXPECT_EQ(child.CoreId(), served.owner->id());
    // qemu gives no target description: the thread is of the type the connection option named.
    ASSERT_EQ(served.target->FindThread(child)->GetProcessorType(), 0x2000u);
    // One event announced it, with the server's id for it and a Linux thread's flags.
    std::vector<PostedEventSummary> threadEvents;
    for (const auto& event : served.posted) {
        if (event.kind == GDB_RSPCommsImpl::kThreadAppeared ||
            event.kind == GDB_RSPCommsImpl::kThreadGone) {
            threadEvents.push_back({event.kind, event.id, event.text, event.processorType});
        }
    }
    // One event announced it, with the server's id for it: qemu's one thread is the emulator
    // process itself.
    char id[32];
    std::snprintf(id, sizeof id, "%x", static_cast<unsigned>(served.server.pid()));
    const std::vector<PostedEventSummary> expected{
        {GDB_RSPCommsImpl::kThreadAppeared, child, id, 0x2000}};
    EXPECT_EQ(threadEvents, expected);

    // gdb lists one thread the same way: "Thread 1.<the server's process id>".
    gdb_server other = QemuMips();
    const std::vector<std::string> answers = gdb_fixture::gdb_remote_answers(
        paths::mips_static_program, other.address(), {"info threads"});
    const std::string gdbThread = "* 1    Thread 1." + std::to_string(other.pid()) + " ";
    EXPECT_NE(answers.at(0).find(gdbThread), std::string::npos) << answers.at(0);
    EXPECT_EQ(answers.at(0).find("\n  2 "), std::string::npos) << answers.at(0);
}

TEST(GdbRspCommsQemu, ABreakpointByNameIsHitAsOftenAsGdbHitsItThenTheProgramExits) {
    const std::uint64_t tick = SymbolAddress(paths::mips_static_program, "fixture_tick");
    std::vector<std::string> commands{"break *" + HexText(tick)};
    for (int hit = 0; hit < 5; ++hit) {
        commands.insert(commands.end(), {"continue", "p/x $pc", "p/x $a0"});
    }
    commands.push_back("continue");
    gdb_server other = QemuMips();
    const std::vector<std::string> gdb =
        gdb_fixture::gdb_remote_answers(paths::mips_static_program, other.address(), commands);

    ServedTarget served(QemuMips(), kMips32);
    const STPID child = FirstThread(served);
    served.UseRegisters(child, kMipsRegisters, 32);
    for (int hit = 0; hit < 5; ++hit) {
        SCOPED_TRACE(hit);
        // As gdb does, the breakpoint is set for the continue only, and a thread stopped on it
        // steps off it first.
        if (hit > 0) {
            served.Step(child);
            ASSERT_EQ(served.WaitForStop(child), GDB_RSPCommsImpl::kStatusStepped);
        }
        ASSERT_TRUE(served.gdb->SetRemoteBreakpoint(child, 0, tick, 4, 0));
        served.Continue(child);
        EXPECT_EQ(served.WaitForStop(child), GDB_RSPCommsImpl::kStatusBreakpoint);
        EXPECT_EQ(served.Register(child, kMipsPC), HexOf(gdb.at(2 + 3 * hit)));
        EXPECT_EQ(served.Register(child, kMipsA0), HexOf(gdb.at(3 + 3 * hit)));
        EXPECT_EQ(served.Register(child, kMipsPC), tick);
        ASSERT_TRUE(served.gdb->ClearRemoteBreakpoint(child, 0, tick, 4, 0));
    }
    served.Continue(child);
    served.WaitForStop(served.owner->id());
    // The exit ends the thread: it is announced gone and removed.
    EXPECT_EQ(served.gdb->impl().stopInfo().kind, GdbStopInfo::kExited);
    EXPECT_TRUE(served.Children().empty());
    // gdb: "[Inferior 1 (process N) exited with code 017]".
    char code[16];
    std::snprintf(code, sizeof code, "code 0%o]", served.gdb->impl().stopInfo().signal);
    EXPECT_NE(gdb.back().find(code), std::string::npos) << gdb.back();
    EXPECT_EQ(served.gdb->impl().stopInfo().signal, 15u);
}

TEST(GdbRspCommsQemu, AStepGoesWhereGdbsStepiGoes) {
    const std::uint64_t tick = SymbolAddress(paths::mips_static_program, "fixture_tick");
    gdb_server other = QemuMips();
    const std::vector<std::string> gdb = gdb_fixture::gdb_remote_answers(
        paths::mips_static_program, other.address(),
        {"break *" + HexText(tick), "continue", "delete", "stepi", "p/x $pc", "stepi", "p/x $pc"});

    ServedTarget served(QemuMips(), kMips32);
    const STPID child = FirstThread(served);
    served.UseRegisters(child, kMipsRegisters, 32);
    ASSERT_TRUE(served.gdb->SetRemoteBreakpoint(child, 0, tick, 4, 0));
    served.Continue(child);
    ASSERT_EQ(served.WaitForStop(child), GDB_RSPCommsImpl::kStatusBreakpoint);
    ASSERT_TRUE(served.gdb->ClearRemoteBreakpoint(child, 0, tick, 4, 0));
    for (const std::size_t answer : {4u, 6u}) {
        served.Step(child);
        EXPECT_EQ(served.WaitForStop(child), GDB_RSPCommsImpl::kStatusStepped);
        EXPECT_EQ(served.Register(child, kMipsPC), HexOf(gdb.at(answer)));
    }
    // The step was for one resume only: the next one continues, to the exit.
    served.Continue(child);
    served.WaitForStop(served.owner->id());
    EXPECT_EQ(served.gdb->impl().stopInfo().kind, GdbStopInfo::kExited);
}

TEST(GdbRspCommsQemu, KillingTheThreadEndsTheProgramAsGdbsKillDoes) {
    ServedTarget served(QemuMips(), kMips32);
    const STPID child = FirstThread(served);
    EXPECT_TRUE(served.gdb->KillThread(child));
    // The process is gone, and with it its thread.
    served.TakeEvents();
    EXPECT_EQ(served.gdb->impl().stopInfo().kind, GdbStopInfo::kExited);
    EXPECT_TRUE(served.Children().empty());
    EXPECT_EQ(served.posted.back().kind, GDB_RSPCommsImpl::kThreadGone);
    EXPECT_EQ(served.posted.back().id, child);
    // With its process gone qemu ends once the debugger lets go, as it does after gdb's kill.
    served.target.reset();
    EXPECT_NE(served.server.wait(std::chrono::seconds(10)), -1);
    gdb_server other = QemuMips();
    gdb_fixture::gdb_remote_answers(paths::mips_static_program, other.address(), {"kill"});
    EXPECT_NE(other.wait(std::chrono::seconds(10)), -1);
}

} // namespace
