// A simulated MIPS program debugged end to end through a SAP link: the protocol client talks to
// the real XQ-sim, which starts the SAP simulator stand-in ("exec", over shared memory) or reaches
// one running already over TCP ("simulator:127.0.0.1:<port>", "ext:..."), and the stand-in runs
// a board program on the simulated MIPS target. Addresses and values come from nm, objdump and
// qemu-user.

#include "testing/mips_board/tests/xq_sim_board_session.h"
#include "testing/sim_mips_target/tests/sim_mips_session.h"
#include "testing/sim_mips_view/program_oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace {

using namespace sim_mips_session;

#if defined(XQ_SIM_UNDER_TEST) && defined(XQ_MIPS_OBJDUMP) && defined(XQ_QEMU_MIPS)
const char* const xq_sim = XQ_SIM_UNDER_TEST;
const char* const simulator = XQ_SAP_SIMULATOR;
const char* const programs = XQ_MIPS_BOARD_PROGRAMS;
const char* const programs64 = XQ_MIPS64_BOARD_PROGRAMS;
const char* const nm = XQ_MIPS_NM;
const char* const nm64 = XQ_MIPS64_NM;
const char* const objdump = XQ_MIPS_OBJDUMP;
const char* const qemu_big = XQ_QEMU_MIPS;
const char* const qemu_little = XQ_QEMU_MIPSEL;
#else
const char* const xq_sim = nullptr;
const char* const simulator = nullptr;
const char* const programs = nullptr;
const char* const programs64 = nullptr;
const char* const nm = nullptr;
const char* const nm64 = nullptr;
const char* const objdump = nullptr;
const char* const qemu_big = nullptr;
const char* const qemu_little = nullptr;
#endif

std::string program(const std::string& name, bool big, const char* suffix = ".elf") {
    return std::string(programs) + "/mips_board_" + name + (big ? "_be" : "_le") + suffix;
}

// The links: the simulator started by XQ-sim ("exec"), or one running already reached over TCP
// through either kind the server registers for it.
struct sap_case {
    const char* name;
    const char* tcp_kind;
    bool big;
};

const sap_case sap_cases[] = {
    {"exec_little", nullptr, false},
    {"exec_big", nullptr, true},
    {"tcp_little", "simulator", false},
    {"tcp_big", "ext", true},
};

class SapMipsSessionTest : public ::testing::TestWithParam<sap_case> {
protected:
    void SetUp() override {
        if (xq_sim == nullptr) {
            GTEST_FAIL() << "XQ-sim, the board's programs or the MIPS tools are not here";
        }
        session::set_program(xq_sim);
    }

    void TearDown() override {
        // What the server and the simulator said, for a failed test.
        if (HasFailure() && s_) {
            s_->server().try_wait_for("no line holds this", 500000);
            const std::string seen = s_->server().seen();
            std::cerr << "XQ-sim's output, last part:\n"
                      << seen.substr(seen.size() > 8000 ? seen.size() - 8000 : 0) << "\n";
            for (const char* file : {"XQ Errors Log", "XQ Warnings Log"}) {
                try {
                    std::cerr << file << ":\n"
                              << s_->device().ReadDiagnosticFile(core0, file) << "\n";
                } catch (const Nail::Error::any& e) {
                    std::cerr << "no " << file << ": " << e.detail << "\n";
                }
            }
        }
    }

    // XQ-sim on the stand-in running the program (a path) on a target of that kind.
    void start(const std::string& elf, const std::string& kind = "") {
        const bool big = GetParam().big;
        // Each control code the core answers is traced in the simulator's output.
        const std::string targets =
            "--trace --targets=" + (kind.empty() ? std::string(big ? "mipsbe" : "mips") : kind);
        const bool wide = kind.rfind("mips64", 0) == 0;
        const std::string load = std::string(wide ? "--program64=" : "--program=") + elf;
        std::string sim = std::string(simulator) + " " + targets + " " + load;
        if (GetParam().tcp_kind != nullptr) {
            simulator_ = std::make_unique<test_support::peer_program>(
                ipc::process::argument_list{simulator, "--tcp=0", "--trace",
                                            targets.substr(std::string("--trace ").size()), load},
                "", ipc::environment());
            const std::string port = simulator_->wait_for("KVSIMINFO: listening on ");
            ASSERT_FALSE(port.empty());
            sim = std::string(GetParam().tcp_kind) + ":127.0.0.1:" + port;
        }
        s_ = std::make_unique<session>(sim, "", wide);
        // The first look at a new target reports the reset that made it.
        s_->state();
    }

    symbol_table symbols(const std::string& elf, const char* lister = nm) {
        return xq_sim_board::symbols_of(elf, lister);
    }

    std::unique_ptr<test_support::peer_program> simulator_;
    std::unique_ptr<session> s_;
};

INSTANTIATE_TEST_SUITE_P(Links, SapMipsSessionTest, ::testing::ValuesIn(sap_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SapMipsSessionTest, HaltsInsideTheProgramsLoopAndResumesWithAGrownCounter) {
    const std::string elf = program("demo", GetParam().big);
    start(elf);
    const auto table = symbols(elf);
    // The core waits at the program's entry until the host runs it.
    EXPECT_NE(session::state_of(s_->state()), state_running);
    EXPECT_EQ(static_cast<std::uint32_t>(s_->pc()), table.at("_start").address);
    const std::uint32_t counter = table.at("demo_counter").address;
    const std::uint32_t first = s_->run_past(table, {"main", "demo_tick", "demo_mix"}, counter, 0);
    s_->resume();
    EXPECT_EQ(session::state_of(s_->state()), state_running);
    s_->halt_inside(table, {"main", "demo_tick", "demo_mix"});
    s_->run_past(table, {"main", "demo_tick", "demo_mix"}, counter, first);
}

TEST_P(SapMipsSessionTest, GprsHiAndLoAreTheConstantsObjdumpShows) {
    const std::string elf = program("registers", GetParam().big);
    start(elf);
    const xq_testing::loaded_constants expected =
        xq_testing::constants_loaded(objdump, elf, "_start", "registers_loaded");
    const std::uint32_t loop = symbols(elf).at("registers_loaded").address;
    // To the loop by a breakpoint there, then a while around it.
    s_->run_to(loop);
    s_->resume();
    s_->halt();
    const Nail::TamselStatus stopped = s_->wait_stopped();
    EXPECT_GE(static_cast<std::uint32_t>(stopped.pc), loop);
    EXPECT_LE(static_cast<std::uint32_t>(stopped.pc), loop + 4);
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
    // A register written by the host reads back, and the program runs on with it.
    s_->device().WriteRegistersByIndex(core0, {9}, {integer_variant(std::uint32_t{0x600DF00D})},
                                       abi_o32);
    EXPECT_EQ(static_cast<std::uint32_t>(s_->reg(9)), 0x600DF00Du);
}

TEST_P(SapMipsSessionTest, MemoryIsServedToTheEdgesOfRamAndBootRomAndRefusedBeyond) {
    const std::string elf = program("demo", GetParam().big);
    start(elf);
    const std::uint32_t entry = symbols(elf).at("_start").address;
    struct edge {
        const char* name;
        std::uint32_t first;
        std::uint32_t bytes;
    };
    const edge regions[] = {
        {"ram through kseg0", 0x80000000u, ram_bytes},
        {"ram through kseg1", 0xA0000000u, ram_bytes},
        {"boot rom", boot_rom, boot_rom_bytes},
    };
    for (const edge& e : regions) {
        SCOPED_TRACE(e.name);
        const std::uint32_t last = e.first + e.bytes - 8;
        s_->write_words(last, {0x11223344u, 0x55667788u});
        EXPECT_EQ(s_->read_words(last, 2), (std::vector<std::uint32_t>{0x11223344u, 0x55667788u}));
        EXPECT_TRUE(s_->read_refused(e.first + e.bytes));
    }
    // The boot ROM's first words jump to the program: lui t9, ori t9 with the entry's halves.
    EXPECT_EQ(
        s_->read_words(boot_rom, 2),
        (std::vector<std::uint32_t>{0x3C190000u | (entry >> 16), 0x37390000u | (entry & 0xFFFFu)}));
    // A whole packet's worth and more moves in one request of the host.
    std::vector<std::uint32_t> block(700);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = 0xA5000000u + static_cast<std::uint32_t>(i);
    }
    s_->write_words(0x80080000u, block);
    EXPECT_EQ(s_->read_words(0x80080000u, static_cast<std::uint32_t>(block.size())), block);
}

TEST_P(SapMipsSessionTest, SoftwareBreakpointWrittenAsSdbbpIsHitAgainAndAgain) {
    const std::string elf = program("demo", GetParam().big);
    start(elf);
    const auto table = symbols(elf);
    const std::uint32_t tick = table.at("demo_tick").address;
    const std::uint32_t counter = table.at("demo_counter").address;
    const std::uint32_t original = s_->read_word(tick);
    ASSERT_NE(original, sdbbp);
    s_->write_word(tick, sdbbp);
    ASSERT_EQ(s_->read_word(tick), sdbbp);
    constexpr int hits = 5;
    std::uint32_t last = 0;
    s_->resume();
    for (int hit = 0; hit < hits; ++hit) {
        SCOPED_TRACE("hit " + std::to_string(hit));
        const Nail::TamselStatus stopped = s_->wait_stopped();
        EXPECT_EQ(session::state_of(stopped), state_sw_break);
        EXPECT_EQ(static_cast<std::uint32_t>(stopped.pc), tick) << hex(stopped.pc);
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
        EXPECT_EQ(static_cast<std::uint32_t>(stepped.pc), tick + 4);
        s_->write_word(tick, sdbbp);
        s_->resume();
    }
    // Removed: the program counts on freely.
    s_->wait_stopped();
    s_->write_word(tick, original);
    s_->run_past(table, {"main", "demo_tick", "demo_mix"}, counter, last + 1);
}

TEST_P(SapMipsSessionTest, SingleStepPcsFollowQemu) {
    const bool big = GetParam().big;
    const std::string elf = program("steps", big);
    const std::string linux_program = program("steps", big, "_linux");
    start(elf);
    // The same code in both builds, at other addresses: compare offsets from the code's start.
    const auto walk =
        s_->step_beside_qemu(objdump, big ? qemu_big : qemu_little, elf, linux_program, 40);
    EXPECT_EQ(walk.seen, walk.expected);
    EXPECT_NE(std::find(walk.seen.begin(), walk.seen.end(), walk.steps_mix), walk.seen.end());
}

TEST_P(SapMipsSessionTest, ResetsTakeTheCoreToTheBootRomAndAHardResetRestartsTheSimulator) {
    const std::string elf = program("demo", GetParam().big);
    start(elf);
    const auto table = symbols(elf);
    const std::uint32_t counter = table.at("demo_counter").address;
    s_->run_past(table, {"main", "demo_tick", "demo_mix"}, counter, 0);
    constexpr std::uint32_t marker_at = 0x800F0000u;
    s_->write_word(marker_at, 0xC0FFEE00u);

    // The soft reset: the core at the reset vector, memory kept; run again, the program starts
    // over.
    s_->device().Reset(core0, Nail::ResetType::soft, false);
    EXPECT_NE(session::state_of(s_->wait_stopped()), state_running);
    EXPECT_EQ(static_cast<std::uint32_t>(s_->pc()), boot_rom);
    EXPECT_EQ(s_->read_word(marker_at), 0xC0FFEE00u);
    s_->run_past(table, {"main", "demo_tick", "demo_mix"}, counter, 0);

    // The hard reset: over shared memory the simulator is started anew (a fresh program, the
    // marker gone); over TCP the simulator is reached again and its core reset.
    const bool exec = GetParam().tcp_kind == nullptr;
    const std::string first_pid = exec ? s_->server().wait_for("pid ") : std::string();
    s_->device().Reset(core0, Nail::ResetType::hard_halt, false);
    EXPECT_NE(session::state_of(s_->wait_stopped()), state_running);
    const std::uint32_t pc = static_cast<std::uint32_t>(s_->pc());
    if (GetParam().tcp_kind != nullptr) {
        EXPECT_EQ(pc, boot_rom);
        EXPECT_EQ(s_->read_word(marker_at), 0xC0FFEE00u);
    } else {
        EXPECT_EQ(pc, table.at("_start").address) << hex(pc);
        EXPECT_EQ(s_->read_word(marker_at), 0u);
        EXPECT_EQ(s_->read_word(counter), 0u);
        // The simulator's start-up lines name its process: another one now.
        std::string pid = first_pid;
        for (int line = 0; line < 8 && pid == first_pid; ++line) {
            pid = s_->server().try_wait_for("pid ").value_or(first_pid);
        }
        EXPECT_NE(pid, first_pid);
    }
    s_->run_past(table, {"main", "demo_tick", "demo_mix"}, counter, 0);
}

TEST_P(SapMipsSessionTest, Mips64TargetRunsItsCounterProgram) {
    const bool big = GetParam().big;
    const std::string elf =
        std::string(programs64) + "/mips64_board_counter_" + (big ? "be" : "le") + ".elf";
    start(elf, big ? "mips64" : "mips64le");
    const std::uint64_t loop =
        xq_sim_board::symbol_address64(nm64, elf, "__start") | 0xFFFFFFFF00000000u;
    // Run until the loop has counted (a run halted at once may not have started).
    std::vector<std::uint64_t> values;
    for (int attempt = 0; attempt < session::attempts && (values.empty() || values[2] == 0);
         ++attempt) {
        s_->resume();
        s_->halt();
        s_->wait_stopped();
        values = s_->registers({2, 3, 4, reg_pc});
    }
    EXPECT_EQ(values[0], std::uint64_t{5} << 32);
    EXPECT_EQ(values[1], (std::uint64_t{5} << 32) + 7);
    EXPECT_GT(values[2], 0u);
    EXPECT_GE(values[3], loop + 12) << hex(values[3]);
    EXPECT_LT(values[3], loop + 24) << hex(values[3]);
    std::uint64_t count = values[2];
    for (int attempt = 0; attempt < session::attempts && count == values[2]; ++attempt) {
        s_->resume();
        s_->halt();
        s_->wait_stopped();
        count = s_->reg(4);
    }
    EXPECT_GT(count, values[2]);
}

} // namespace
