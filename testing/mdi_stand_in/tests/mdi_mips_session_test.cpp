// A simulated MIPS program debugged end to end through the MDI links: the protocol client talks
// to the real XQ-sim, which loads the stand-in MDI library of a simulator home and either starts
// the Tulk stand-in itself ("mdi_tulk") or reaches one that runs already ("mdi_remote_tulk");
// the stand-in runs a board program on the simulated MIPS target. Software breakpoints are
// written as SDBBP with "use-mdi-to-simulate-sdbbp" on (the link turns them into MDI
// breakpoints) and off (the core enters debug mode at the debug exception vector, where the
// link keeps its trap). Addresses and values come from nm, objdump and qemu-user.

#include "testing/sim_mips_target/tests/sim_mips_session.h"
#include "testing/sim_mips_view/program_oracles.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

namespace {

using namespace sim_mips_session;
namespace fs = std::filesystem;

#if defined(XQ_SIM_UNDER_TEST) && defined(XQ_MIPS_OBJDUMP) && defined(XQ_QEMU_MIPS)
const char* const xq_sim = XQ_SIM_UNDER_TEST;
const char* const tulk = XQ_FAKE_TULK;
const char* const library = XQ_FAKE_MDI;
const char* const programs = XQ_MIPS_BOARD_PROGRAMS;
const char* const nm = XQ_MIPS_NM;
const char* const objdump = XQ_MIPS_OBJDUMP;
const char* const qemu_big = XQ_QEMU_MIPS;
const char* const qemu_little = XQ_QEMU_MIPSEL;
#else
const char* const xq_sim = nullptr;
const char* const tulk = nullptr;
const char* const library = nullptr;
const char* const programs = nullptr;
const char* const nm = nullptr;
const char* const objdump = nullptr;
const char* const qemu_big = nullptr;
const char* const qemu_little = nullptr;
#endif

std::string program(const std::string& name, bool big, const char* suffix = ".elf") {
    return std::string(programs) + "/mips_board_" + name + (big ? "_be" : "_le") + suffix;
}

struct mdi_case {
    const char* name;
    bool remote;
    bool big;
    bool mdi_sdbbp;
};

const mdi_case mdi_cases[] = {
    {"tulk_little_sdbbp_off", false, false, false},
    {"tulk_big_sdbbp_on", false, true, true},
    {"remote_little_sdbbp_on", true, false, true},
    {"remote_big_sdbbp_off", true, true, false},
};

// A port nothing listens on now, for the simulator started by the test.
std::string free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return std::to_string(ntohs(address.sin_port));
}

class MdiMipsSessionTest : public ::testing::TestWithParam<mdi_case> {
protected:
    void SetUp() override {
        if (xq_sim == nullptr) {
            GTEST_FAIL() << "XQ-sim, the board's programs or the MIPS tools are not here";
        }
        session::set_program(xq_sim);
    }

    void TearDown() override {
        if (HasFailure() && s_) {
            s_->server().try_wait_for("no line holds this", 500000);
            const std::string seen = s_->server().seen();
            std::cerr << "XQ-sim's output, last part:\n"
                      << seen.substr(seen.size() > 8000 ? seen.size() - 8000 : 0) << "\n";
        }
        s_.reset();
        if (simulator_) {
            simulator_.reset();
        }
    }

    // XQ-sim on the simulator running the program (a path) on one MIPS32 core.
    void start(const std::string& elf) {
        const bool big = GetParam().big;
        const std::vector<std::string> simulated = {std::string("FAKE_TULK_CORES=mips0:1:32:") +
                                                        (big ? "big" : "little"),
                                                    "FAKE_TULK_PROGRAM=" + elf};
        home_ = home_folder_.path() + "home";
        fs::create_directories(home_ + "/bin/Linux32");
        fs::create_symlink(tulk, home_ + "/bin/Linux32/mips-tulk");
        fs::create_symlink(library, home_ + "/bin/Linux32/libMDI_RSPMIPS.so");
        std::string sim = "mdi_tulk:Default/";
        if (GetParam().remote) {
            // Another process may take the free port before the simulator binds it (the
            // simulator then ends with "listen: Address already in use"): a new port each time.
            std::string port;
            for (int attempt = 0; attempt < 5 && port.empty(); ++attempt) {
                const std::string candidate = free_port();
                std::vector<std::string> env = simulated;
                env.push_back("IMPERAS_MDI_PORT=" + candidate);
                simulator_ = std::make_unique<test_support::peer_program>(
                    ipc::process::argument_list{tulk}, "",
                    test_support::environment_from(test_support::environment_with(env, {})));
                if (simulator_->try_wait_for("Info (GDBT_WAIT)")) {
                    port = candidate;
                }
            }
            EXPECT_FALSE(port.empty()) << "the simulator could not listen on a free port";
            sim = "mdi_remote_tulk:localhost:" + port;
        }
        // The link's emulation keeps written op-codes out of memory.
        const std::string settings = "imperas-home=" + home_ + "\nuse-mdi-to-simulate-sdbbp=" +
                                     (GetParam().mdi_sdbbp ? "true" : "false") +
                                     "\nwrite-through-breakpoint-op-codes=false\n";
        s_ = std::make_unique<session>(sim, settings, false,
                                       GetParam().remote ? std::vector<std::string>{} : simulated);
        // The first look at a new target reports the reset that made it.
        s_->state();
    }

    test_support::scratch_directory home_folder_;
    std::string home_;
    std::unique_ptr<test_support::peer_program> simulator_;
    std::unique_ptr<session> s_;
};

INSTANTIATE_TEST_SUITE_P(Links, MdiMipsSessionTest, ::testing::ValuesIn(mdi_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MdiMipsSessionTest, HaltsInsideTheProgramsLoopAndResumesWithAGrownCounter) {
    const std::string elf = program("demo", GetParam().big);
    start(elf);
    const symbol_table table = xq_sim_board::symbols_of(elf, nm);
    EXPECT_NE(session::state_of(s_->state()), state_running);
    EXPECT_EQ(static_cast<std::uint32_t>(s_->pc()), table.at("_start").address);
    const std::uint32_t counter = table.at("demo_counter").address;
    const std::uint32_t first = s_->run_past(table, {"main", "demo_tick", "demo_mix"}, counter, 0);
    s_->resume();
    EXPECT_EQ(session::state_of(s_->state()), state_running);
    s_->halt_inside(table, {"main", "demo_tick", "demo_mix"});
    s_->run_past(table, {"main", "demo_tick", "demo_mix"}, counter, first);
}

TEST_P(MdiMipsSessionTest, GprsHiAndLoAreTheConstantsObjdumpShows) {
    const std::string elf = program("registers", GetParam().big);
    start(elf);
    const xq_testing::loaded_constants expected =
        xq_testing::constants_loaded(objdump, elf, "_start", "registers_loaded");
    const std::uint32_t loop = xq_sim_board::symbols_of(elf, nm).at("registers_loaded").address;
    s_->run_to(loop);
    std::vector<std::uint32_t> ids;
    for (std::uint32_t r = 0; r < 32; ++r) {
        ids.push_back(r);
    }
    ids.push_back(reg_hi);
    ids.push_back(reg_lo);
    const std::vector<std::uint64_t> values = s_->registers(ids);
    ASSERT_EQ(values.size(), ids.size());
    for (std::uint32_t r = 1; r < 32; ++r) {
        EXPECT_EQ(static_cast<std::uint32_t>(values[r]), expected.gpr[r]) << "$" << r;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(values[32]), expected.hi);
    EXPECT_EQ(static_cast<std::uint32_t>(values[33]), expected.lo);
}

TEST_P(MdiMipsSessionTest, SoftwareBreakpointWrittenAsSdbbpIsHitAgainAndAgain) {
    const std::string elf = program("demo", GetParam().big);
    start(elf);
    const symbol_table table = xq_sim_board::symbols_of(elf, nm);
    const std::uint32_t tick = table.at("demo_tick").address;
    const std::uint32_t counter = table.at("demo_counter").address;
    const std::uint32_t original = s_->read_word(tick);
    ASSERT_NE(original, sdbbp);
    s_->write_word(tick, sdbbp);
    // With the link's emulation the op-code becomes an MDI breakpoint and memory keeps the
    // instruction; without it the op-code is in memory.
    EXPECT_EQ(s_->read_word(tick), GetParam().mdi_sdbbp ? original : sdbbp);
    constexpr int hits = 5;
    std::uint32_t last = 0;
    s_->resume();
    for (int hit = 0; hit < hits; ++hit) {
        SCOPED_TRACE("hit " + std::to_string(hit));
        const Nail::TamselStatus stopped = s_->wait_stopped();
        EXPECT_EQ(session::state_of(stopped), state_sw_break);
        EXPECT_EQ(static_cast<std::uint32_t>(stopped.pc), tick) << hex(stopped.pc);
        EXPECT_EQ(static_cast<std::uint32_t>(s_->pc()), tick);
        const std::uint32_t count = s_->read_word(counter);
        if (hit > 0) {
            EXPECT_EQ(count, last + 1);
        }
        last = count;
        // Over the breakpoint: the original instruction in one step, then the SDBBP back.
        s_->write_word(tick, original);
        s_->resume(1);
        const Nail::TamselStatus stepped = s_->wait_stopped();
        EXPECT_EQ(session::state_of(stepped), state_single_stepped);
        EXPECT_EQ(static_cast<std::uint32_t>(stepped.pc), tick + 4) << hex(stepped.pc);
        s_->write_word(tick, sdbbp);
        s_->resume();
    }
    s_->wait_stopped();
    s_->write_word(tick, original);
    EXPECT_EQ(s_->read_word(tick), original);
    s_->run_past(table, {"main", "demo_tick", "demo_mix"}, counter, last + 1);
}

TEST_P(MdiMipsSessionTest, SingleStepPcsFollowQemu) {
    const bool big = GetParam().big;
    const std::string elf = program("steps", big);
    const std::string linux_program = program("steps", big, "_linux");
    start(elf);
    const auto walk =
        s_->step_beside_qemu(objdump, big ? qemu_big : qemu_little, elf, linux_program, 30);
    EXPECT_EQ(walk.seen, walk.expected);
}

TEST_P(MdiMipsSessionTest, ResetsTakeTheCoreToTheBootRomAndAHardResetRestartsTheSimulator) {
    const std::string elf = program("demo", GetParam().big);
    start(elf);
    const symbol_table table = xq_sim_board::symbols_of(elf, nm);
    const std::uint32_t counter = table.at("demo_counter").address;
    s_->run_past(table, {"main", "demo_tick", "demo_mix"}, counter, 0);
    constexpr std::uint32_t marker_at = 0x800F0000u;
    s_->write_word(marker_at, 0xC0FFEE00u);

    s_->device().Reset(core0, Nail::ResetType::soft, false);
    EXPECT_NE(session::state_of(s_->wait_stopped()), state_running);
    EXPECT_EQ(static_cast<std::uint32_t>(s_->pc()), boot_rom);
    EXPECT_EQ(s_->read_word(marker_at), 0xC0FFEE00u);
    s_->run_past(table, {"main", "demo_tick", "demo_mix"}, counter, 0);

    // The hard reset: a started simulator is started anew (a fresh program, the marker gone); a
    // remote one is reached again, its core reset.
    s_->device().Reset(core0, Nail::ResetType::hard_halt, false);
    EXPECT_NE(session::state_of(s_->wait_stopped()), state_running);
    const auto pc = static_cast<std::uint32_t>(s_->pc());
    if (GetParam().remote) {
        EXPECT_EQ(pc, boot_rom) << hex(pc);
        EXPECT_EQ(s_->read_word(marker_at), 0xC0FFEE00u);
    } else {
        EXPECT_EQ(pc, table.at("_start").address) << hex(pc);
        EXPECT_EQ(s_->read_word(marker_at), 0u);
        const std::string trace = s_->device().ReadDiagnosticFile(core0, "XQ Trace Log");
        std::size_t ready = 0;
        for (std::size_t at = trace.find("Info (GDBT_WAIT)"); at != std::string::npos;
             at = trace.find("Info (GDBT_WAIT)", at + 1)) {
            ++ready;
        }
        EXPECT_EQ(ready, 2u) << trace;
    }
    s_->run_past(table, {"main", "demo_tick", "demo_mix"}, counter, 0);
}

} // namespace
