/*
 * Drives a MIPS processor through a session on an emulated board and compares the result with a
 * second opinion: the board's own core and cache arrays, the constants objdump reads from a
 * program, or the steps qemu-user takes. Calls on the processor go down through the link, which
 * records control commands, counts resets and lets a test inject run states and failures. Checks
 * thus act at one end and look at the other. Programs are prebuilt files, and a test that needs a
 * missing one fails instead of skipping.
 */
#include "cores/mips/mips_sim/mips.h"

#include "cores/framework/memory/map.h"
#include "cores/mips/mips_sim/mips_factory.h"
#include "cores/mips/mips_sim/tests/support/mips_session.h"
#include "probe_server/server_exception.h"
#include "simulators/simcore_comms.h"
#include "targets/register_context.h"
#include "testing/mips_board/cache_arrays.h"
#include "testing/mips_board/mips64_board_cpu.h"
#include "testing/mips_board/unicorn_cpu.h"
#include "testing/sim_mips_view/board_sim_link.h"
#include "testing/sim_mips_view/program_oracles.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_testing::board_sim_link;
using xq_testing::board_sim_options;
using session = test_support::mips_session;

#ifdef XQ_MIPS_OBJDUMP
// The three pointers are set together or null together, which lets the step test check qemu_big
// alone before it uses all of them.
const char* const objdump = XQ_MIPS_OBJDUMP;
const char* const qemu_big = XQ_QEMU_MIPS;
const char* const qemu_little = XQ_QEMU_MIPSEL;
#else
const char* const objdump = nullptr;
const char* const qemu_big = nullptr;
const char* const qemu_little = nullptr;
#endif

constexpr std::uint32_t reg_hi = 64;
constexpr std::uint32_t reg_lo = 65;
constexpr std::uint32_t reg_pc = 66;

// Control commands as the board's link records them.
constexpr std::uint32_t command_cache_sync = 11;
constexpr std::uint32_t command_cache_operation = 12;
constexpr std::uint32_t command_active_context = 14;
constexpr std::uint32_t command_remote_breakpoint = 16;
constexpr std::uint32_t command_debug_break = 19;

std::string program32(const std::string& name, bool big) {
    return std::string(XQ_MIPS_BOARD_PROGRAMS) + "/mips_board_" + name + (big ? "_be" : "_le") +
           ".elf";
}

std::string program64(const std::string& name, bool big) {
    return std::string(XQ_MIPS64_BOARD_PROGRAMS) + "/mips64_" + name + (big ? "_be" : "_le") +
           ".elf";
}

bool exists(const std::string& path) {
    return ::access(path.c_str(), R_OK) == 0;
}

board_sim_options mips32_options(const std::string& program, bool big = false) {
    board_sim_options options;
    // A program that is not built becomes an empty name, so that a session can be constructed
    // without it. The run state fixture relies on this: its session is a member and is built
    // before SetUp can check for the file.
    options.program = program.empty() || !exists(program32(program, big)) ? std::string()
                                                                          : program32(program, big);
    options.big_endian = big;
    return options;
}

board_sim_options mips64_options(const std::string& program, bool big = false) {
    board_sim_options options;
    options.mips64 = true;
    // The path goes in unchecked here, unlike in mips32_options, so a caller must pass it to
    // fail_without before it builds a session.
    options.program = program64(program, big);
    options.big_endian = big;
    return options;
}

// GTEST_FAIL returns from this function only. Test bodies therefore wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop there too; SetUp can call it bare, as googletest does not run
// the body after a fatal failure in SetUp.
void fail_without(const std::string& path) {
    if (!exists(path)) {
        GTEST_FAIL() << path << " is not built here";
    }
}

// ---------------------------------------------------------------------------------------------
// Registers against objdump

class MipsRegistersTest : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(ByteOrders, MipsRegistersTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "big" : "little"; });

TEST_P(MipsRegistersTest, RegistersHoldTheConstantsObjdumpReads) {
    const std::string elf = program32("registers", GetParam());
    ASSERT_NO_FATAL_FAILURE(fail_without(elf));
    if (objdump == nullptr) {
        GTEST_FAIL() << "the MIPS objdump is not installed here";
    }
    // The expected values are read from the code between the two symbols, so the program's
    // constants need not be repeated here. The session then steps to the second symbol, where the
    // loading is done.
    const xq_testing::loaded_constants expected =
        xq_testing::constants_loaded(objdump, elf, "_start", "registers_loaded");
    session s(mips32_options("registers", GetParam()));
    s.step_to(xq_testing::symbols_of(objdump, elf).at("registers_loaded"));
    for (std::uint32_t n = 0; n < 32; ++n) {
        EXPECT_EQ(s.value(n), expected.gpr[n]) << "$" << n;
    }
    EXPECT_EQ(s.value(reg_hi), expected.hi);
    EXPECT_EQ(s.value(reg_lo), expected.lo);

    // Written values reach the core, in its byte order.
    s.set_value(9, 0x12345678u, 4);
    s.set_value(reg_lo, 0xCAFEF00Du, 4);
    EXPECT_EQ(s.link.unicorn()->gpr(9), 0x12345678u);
    EXPECT_EQ(s.link.unicorn()->lo(), 0xCAFEF00Du);
    EXPECT_EQ(s.value(9), 0x12345678u);

    // The general context lists what the host reads as its general registers.
    const auto gp = s.processor->context_registers(0, 0);
    ASSERT_TRUE(gp);
    EXPECT_EQ(gp->name, "GP");
    EXPECT_EQ(gp->indexes.size(), 39u);
}

TEST_P(MipsRegistersTest, CpuInfoDescribesTheCoreFromItsConfigRegisters) {
    board_sim_options options = mips32_options("", GetParam());
    options.threads = 2;
    session s(options);
    // MVPConf0 says four virtual processors; the processor has two threads.
    s.link.present_cp0(0, 2, 0x80000000u | 3u << 10 | 0x5u);
    const auto info = s.processor->cpu_info();
    ASSERT_TRUE(info);
    const std::vector<std::uint32_t>& w = info->words;
    ASSERT_EQ(w.size(), 28u);
    EXPECT_EQ(w[0], 112u);
    EXPECT_EQ(w[1], 32u);
    EXPECT_EQ(w[2], 0xFFFFFFFFu);
    xq_testing::unicorn_cpu& core = *s.link.unicorn();
    EXPECT_EQ(w[3], core.read_cp0(15, 0).value());
    EXPECT_EQ(s.processor->core_config(), w[3]);
    // Config0 onwards, up to the first without its "more" bit.
    std::size_t read = 0;
    // Config registers form a chain in which bit 31 announces the next one. The loop counts what
    // it read, because the words from there up to index 9 must be all ones: if only Config0 and
    // Config1 are read, words 6 to 9 are checked.
    for (unsigned sel = 0; sel < 6; ++sel) {
        const std::uint32_t config = core.read_cp0(16, sel).value_or(0);
        EXPECT_EQ(w[4 + sel], config) << "Config" << sel;
        ++read;
        if ((config & 0x80000000u) == 0) {
            break;
        }
    }
    for (std::size_t i = 4 + read; i < 10; ++i) {
        EXPECT_EQ(w[i], 0xFFFFFFFFu) << i;
    }
    // The field at bit 10 holds a count less one. The board presents 3 there, but the block must
    // say 1 for the two threads in use: 0x80000C05 turns into 0x80000405, the other bits
    // unchanged.
    EXPECT_EQ(w[12], 0x80000000u | 1u << 10 | 0x5u);
    EXPECT_EQ(w[13], 2u);
    EXPECT_EQ(w[16], 0u);
    for (std::size_t i : {14, 15, 17, 27}) {
        EXPECT_EQ(w[i], 0xFFFFFFFFu) << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Single steps against qemu-user

class MipsStepTest : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(ByteOrders, MipsStepTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "big" : "little"; });

TEST_P(MipsStepTest, SingleStepPcsFollowQemu) {
    const bool big = GetParam();
    const std::string elf = program32("steps", big);
    const std::string linux_program =
        std::string(XQ_MIPS_BOARD_PROGRAMS) + "/mips_board_steps_" + (big ? "be" : "le") + "_linux";
    ASSERT_NO_FATAL_FAILURE(fail_without(elf));
    ASSERT_NO_FATAL_FAILURE(fail_without(linux_program));
    if (qemu_big == nullptr) {
        GTEST_FAIL() << "qemu-user for MIPS is not installed here";
    }
    // The same code in both builds, at other addresses: compare offsets from the code's start.
    const auto board = xq_testing::symbols_of(objdump, elf);
    const auto other = xq_testing::symbols_of(objdump, linux_program);
    // The lower of the two symbols serves as the start of the code in each build. The offsets
    // match only if both builds lay out the code between them alike.
    const std::uint32_t board_base = std::min(board.at("compute"), board.at("steps_mix"));
    const std::uint32_t linux_base = std::min(other.at("compute"), other.at("steps_mix"));
    constexpr std::size_t steps = 60;
    // 60 steps pass through 61 addresses, the starting one included, hence the extra entry. The
    // loop below records the pc before each step and once more after the last, and stop reason 6
    // is what a finished step must give.
    const std::vector<std::uint32_t> qemu_pcs = xq_testing::qemu_step_pcs(
        big ? qemu_big : qemu_little, linux_program, other.at("compute"), steps + 1);
    ASSERT_EQ(qemu_pcs.size(), steps + 1);

    session s(mips32_options("steps", big));
    s.step_to(board.at("compute"));
    std::vector<std::uint32_t> seen;
    std::vector<std::uint32_t> expected;
    for (std::size_t i = 0; i <= steps; ++i) {
        seen.push_back(static_cast<std::uint32_t>(s.value(reg_pc)) - board_base);
        expected.push_back(qemu_pcs[i] - linux_base);
        if (i < steps) {
            s.step();
            EXPECT_EQ(s.processor->stop_reason(0, integer_variant(), 0), 6u) << "step " << i;
        }
    }
    EXPECT_EQ(seen, expected);
    // The steps went through the call.
    const std::uint32_t mix = board.at("steps_mix") - board_base;
    // Without this, a pc sequence that stayed inside compute would pass as well.
    EXPECT_NE(std::find(seen.begin(), seen.end(), mix), seen.end());
}

// ---------------------------------------------------------------------------------------------
// Run state

class MipsRunStateTest : public ::testing::Test {
protected:
    void SetUp() override { fail_without(program32("demo", false)); }
    session s{mips32_options("demo")};
    std::uint32_t stop_reason() { return s.processor->stop_reason(0, integer_variant(), 0); }
    // Another client of the simulator halts the target and takes its stop report.
    void third_party_halts() {
        // Command 5 halts and command 8 fetches the run state into status, state and detail. A
        // stop is reported only once, so this fetch takes it away from the processor, whose next
        // query then finds the target merely not running.
        s.link.ioctl(0, 0, 5, 0, nullptr);
        std::uint32_t words[3] = {};
        s.link.ioctl(0, 0, 8, 3, words);
        EXPECT_EQ(words[1], 3u);
    }
};

TEST_F(MipsRunStateTest, RunAndHaltMoveThroughTheSimulatorsStates) {
    // Never run: stopped, for no particular reason.
    EXPECT_TRUE(s.processor->is_stopped(0));
    EXPECT_EQ(stop_reason(), 0u);
    s.processor->resume(0, false);
    EXPECT_FALSE(s.processor->is_stopped(0));
    EXPECT_FALSE(s.processor->is_stopped(0));
    s.processor->halt(0);
    EXPECT_TRUE(s.processor->is_stopped(0));
    // The halt is reported once; the processor keeps it.
    EXPECT_EQ(stop_reason(), 0u);
    EXPECT_TRUE(s.processor->is_stopped(0));

    s.processor->resume(0, true);
    EXPECT_TRUE(s.processor->is_stopped(0));
    EXPECT_EQ(stop_reason(), 6u);
    EXPECT_TRUE(s.utilities.texts_at(zel::log_level::warning).empty());
}

TEST_F(MipsRunStateTest, ALostStopReportIsAThirdPartysOnceSeenRunning) {
    s.processor->resume(0, false);
    EXPECT_FALSE(s.processor->is_stopped(0)); // seen running
    third_party_halts();
    // The first query finds not running where running was last seen, logs the warning and settles
    // on stopped; the second must not log again, as the single expected text shows.
    EXPECT_TRUE(s.processor->is_stopped(0));
    EXPECT_TRUE(s.processor->is_stopped(0));
    EXPECT_EQ(stop_reason(), 0u);
    EXPECT_EQ(s.utilities.texts_at(zel::log_level::warning),
              std::vector<std::string>{
                  "RunState has returned MDIStatusNotRunning, but our last state is Running, so "
                  "some third party has called RunState and lost that state information."});
}

TEST_F(MipsRunStateTest, AThreadResumedButNotYetSeenRunningStillCountsAsRunning) {
    // Unlike in the test before, no query falls between the resume and the foreign halt, so the
    // processor still holds its own resumed mark. A not running answer then counts as a thread
    // still running, not as a stop, and no warning is logged.
    s.processor->resume(0, false);
    third_party_halts();
    EXPECT_FALSE(s.processor->is_stopped(0));
    EXPECT_EQ(stop_reason(), 8u);
    EXPECT_TRUE(s.utilities.texts_at(zel::log_level::warning).empty());
    // A halt forgets the resume; the thread then reads as stopped.
    s.processor->halt(0);
    EXPECT_TRUE(s.processor->is_stopped(0));
}

TEST_F(MipsRunStateTest, StopReasonsFollowTheReportedState) {
    struct state_case {
        std::uint32_t state;
        std::uint32_t detail;
        std::uint32_t reason;
    };
    // Rows hold the state, its detail and the expected reason. A breakpoint is divided by detail:
    // 1 gives reason 2, 2 gives 3, and 0 or 7 gives 1. A flag beside the state outranks it, so
    // 0x103, halted with flag 0x100, gives 7 like state 11 instead of the 0 of a plain halt.
    // States 0, 9 and 12, which have no reason of their own, give 8.
    const state_case cases[] = {
        {3, 0, 0},     {4, 0, 6},     {5, 9, 4}, {8, 0, 4},   {6, 1, 2},
        {6, 2, 3},     {6, 0, 1},     {6, 7, 1}, {7, 0, 1},   {11, 0, 7},
        {0x103, 0, 7}, {0x204, 0, 7}, {9, 0, 8}, {0x0, 0, 8}, {12, 0, 8},
    };
    for (const state_case& c : cases) {
        s.link.inject_run_state(0, c.state, c.detail);
        EXPECT_EQ(stop_reason(), c.reason) << "state " << c.state << " detail " << c.detail;
    }
}

TEST_F(MipsRunStateTest, AnExitIsLoggedOnceAndAFailedQueryLosesTheConnection) {
    for (int i = 0; i < 2; ++i) {
        s.link.inject_run_state(0, 5, 3);
        EXPECT_TRUE(s.processor->is_stopped(0));
    }
    EXPECT_EQ(s.utilities.texts_at(zel::log_level::error),
              std::vector<std::string>{"RunState has returned MDIStatusExited, exit code = 3. "
                                       "Debug support may be limited and the target may not "
                                       "allow execution to continue."});
    // Reported as not running from then on, the exit stays.
    EXPECT_EQ(stop_reason(), 4u);

    // The first argument is the status of the query itself. Being non-zero, it makes the query
    // fail although a valid state comes with it, and the processor throws connection_lost instead
    // of answering.
    s.link.inject_run_state(1, 3, 0);
    try {
        s.processor->is_stopped(0);
        FAIL() << "a failed query passed";
    } catch (const exceptions::connection_lost& e) {
        EXPECT_EQ(e.category(), 3);
        EXPECT_EQ(e.code(), 2);
        EXPECT_STREQ(e.what(), "Failed in call to RunState");
    }
}

TEST_F(MipsRunStateTest, ABreakAtTheDebugVectorIsTakenAsASoftwareBreakUnlessTheSimulatorDoesIt) {
    struct vector_case {
        const char* setting;
        std::uint32_t pc;
        std::uint32_t state;
        std::size_t sent;
    };
    // The first row meets all conditions: the setting is false, the pc is at the debug exception
    // vector 0xBFC00480 and the state is a breakpoint. Each further row changes one of them, the
    // pc by a single instruction, and must send nothing.
    const vector_case cases[] = {
        {"false", 0xBFC00480u, 6, 1},
        {"true", 0xBFC00480u, 6, 0},
        {"false", 0xBFC00484u, 6, 0},
        {"false", 0xBFC00480u, 3, 0},
    };
    for (const vector_case& c : cases) {
        // The setting is given when a session is built, so each row has its own and leaves the
        // fixture's alone. The pc and the run state must both be in place before the is_stopped
        // query, after which the command is looked for.
        session t(mips32_options("demo"), c.setting);
        t.set_value(reg_pc, c.pc, 4);
        t.link.inject_run_state(0, c.state, 0);
        EXPECT_TRUE(t.processor->is_stopped(0));
        const auto sent = t.link.commands_of(command_debug_break);
        ASSERT_EQ(sent.size(), c.sent) << c.setting << " " << std::hex << c.pc;
        if (c.sent != 0) {
            EXPECT_EQ(sent[0].words, (std::vector<std::uint32_t>{0, 0, 0}));
        }
    }
}

TEST_F(MipsRunStateTest, HaltCodesCarryTheBreakKindPcModeAndThreadFlag) {
    struct code_case {
        std::uint32_t kind;
        std::uint64_t pc;
        std::uint32_t flag;
        std::uint16_t code;
    };
    // The kind sets the top bits: 1 and 2 give 0x4000, 3 gives 0x8000, 0 and 6 give none. Bit 0
    // repeats the lowest bit of the pc, which on MIPS marks the compressed instruction modes. A
    // thread flag of 5 adds 8, not its own value, so the last row is 0x8000 + 8 + 1 = 0x8009.
    const code_case cases[] = {
        {0, 0x80001000, 0, 0x0000}, {1, 0x80001000, 0, 0x4000}, {2, 0x80001000, 0, 0x4000},
        {3, 0x80001000, 0, 0x8000}, {6, 0x80001001, 0, 0x0001}, {3, 0x80001001, 5, 0x8009},
    };
    for (const code_case& c : cases) {
        s.link.set_thread_flag(c.flag);
        EXPECT_EQ(s.processor->halt_code(0, c.kind, integer_variant(c.pc)), c.code)
            << c.kind << " " << c.pc << " " << c.flag;
    }
    EXPECT_EQ(s.processor->handle_break(0, 1, integer_variant(0u)), 3u);
}

TEST_P(MipsRegistersTest, ARunStopsAtASoftwareBreakPlacedInTheProgram) {
    const bool big = GetParam();
    const std::string elf = program32("registers", big);
    ASSERT_NO_FATAL_FAILURE(fail_without(elf));
    if (objdump == nullptr) {
        GTEST_FAIL() << "the MIPS objdump is not installed here";
    }
    const std::uint32_t loop = xq_testing::symbols_of(objdump, elf).at("registers_loaded");
    session s(mips32_options("registers", big));
    // The loop's branch to itself (b .), read through the target's memory in its byte order.
    std::vector<std::uint8_t> word(4);
    memory::request r(0, zel::address_range(TargetAddress(loop, 1), 4), word.data(), 0);
    s.utilities.memory().read(r);
    // Gives the bytes of an instruction as they lie in the target's memory: 0x1000FFFF becomes 10
    // 00 FF FF on a big-endian target and FF FF 00 10 on a little-endian one.
    const auto in_order = [big](std::uint32_t value) {
        std::vector<std::uint8_t> bytes(4);
        for (unsigned i = 0; i < 4; ++i) {
            bytes[i] = static_cast<std::uint8_t>(value >> (big ? 24 - 8 * i : 8 * i));
        }
        return bytes;
    };
    EXPECT_EQ(word, in_order(0x1000FFFFu));
    // An SDBBP in its place stops the running program there.
    s.write_memory(loop, in_order(0x7000003Fu));
    s.processor->resume(0, false);
    s.processor->wait_for_stop(0, 100000000);
    EXPECT_EQ(s.processor->stop_reason(0, integer_variant(), 0), 1u);
    EXPECT_EQ(s.value(reg_pc), loop);
    EXPECT_EQ(s.value(31), 0x1F1F1F1Fu);
}

// ---------------------------------------------------------------------------------------------
// Reset

TEST(MipsResetTest, SoftResetsTheTargetHardResetsTheLinkUnlessInReset) {
    ASSERT_NO_FATAL_FAILURE(fail_without(program32("demo", false)));
    session s(mips32_options("demo"));
    s.processor->resume(0, false);
    EXPECT_FALSE(s.processor->is_stopped(0));

    // True asks for a soft reset, which resets the target alone; false resets the target and the
    // link. The link's counters add up over the test, so the target count goes 1, 2, 3 while the
    // hard count goes 0, 1, 1.
    s.processor->reset(true);
    EXPECT_EQ(s.link.target_resets(), 1u);
    EXPECT_EQ(s.link.hard_resets(), 0u);
    EXPECT_FALSE(s.link.running());
    EXPECT_EQ(s.value(reg_pc), 0xBFC00000u);
    // The last states are gone: the thread reads as stopped, without a reason.
    EXPECT_TRUE(s.processor->is_stopped(0));

    s.processor->reset(false);
    EXPECT_EQ(s.link.target_resets(), 2u);
    EXPECT_EQ(s.link.hard_resets(), 1u);

    // A core held in reset (a flag beside its state) is left alone by a hard reset.
    s.link.inject_run_state(0, 0x101, 0);
    s.processor->reset(false);
    EXPECT_EQ(s.link.target_resets(), 3u);
    EXPECT_EQ(s.link.hard_resets(), 1u);
    EXPECT_EQ(s.utilities.texts_at(zel::log_level::info).back(),
              "Did not reset MIPS because it is already in reset (probably this is a slave).");

    // After a reset the board runs its program from the reset vector again.
    s.step_to(s.link.entry());
}

// ---------------------------------------------------------------------------------------------
// Memory, cache synchronisation and cache operations

TEST(MipsMemoryTest, EachTargetRegistersTheMemoriesItsSimulatorServes) {
    struct registration_case {
        bool mips64;
        std::uint8_t host_type;
        const char* name;
        std::uint64_t end;
    };
    // A null name means that the target must not register the type. Register memories double on
    // the 64-bit target as each register grows from 4 to 8 bytes: 32 general registers take 0x80
    // bytes on one and 0x100 on the other. The table also fixes that types 17 and 23 belong to the
    // 32-bit target alone and type 22 to the 64-bit one.
    const registration_case cases[] = {
        {false, 0, "physical ram", 0},
        {false, 1, "MDIMIPEJTAG(drseg)", 0},
        {false, 16, "MDIMIPCPU", 0x80},
        {false, 17, "MDIMIPHILO", 0x30},
        {false, 18, "MDIMIPPC", 4},
        {false, 3, "MDIMIPCP0", 0x400},
        {false, 6, "Code breakpoints", 0x100000},
        {false, 7, "Data breakpoints", 0x100000},
        {false, 22, nullptr, 0},
        {false, 23, "ICache Tags", 0},
        {false, 26, "DCache Data", 0},
        {false, 2, nullptr, 0},
        {true, 16, "MDIMIPCPU", 0x100},
        {true, 18, "MDIMIPPC", 8},
        {true, 3, "MDIMIPCP0", 0x800},
        {true, 22, "Translate Lookaside Buffers", 0x20000},
        {true, 17, nullptr, 0},
        {true, 23, nullptr, 0},
    };
    for (const registration_case& c : cases) {
        board_sim_options options;
        options.mips64 = c.mips64;
        session s(options);
        const auto& registered = s.utilities.map().descriptors(c.host_type);
        if (c.name == nullptr) {
            EXPECT_TRUE(registered.empty()) << int{c.host_type};
            continue;
        }
        ASSERT_EQ(registered.size(), 1u) << c.name;
        EXPECT_EQ(registered[0].name, c.name);
        EXPECT_EQ(registered[0].range.start, 0u) << c.name;
        EXPECT_EQ(registered[0].range.end, c.end) << c.name;
        EXPECT_EQ(registered[0].range.kind, c.mips64 ? 2u : 1u) << c.name;
    }
}

TEST(MipsMemoryTest, CacheTagsAndDataAreMemoriesOfTheirOwn) {
    struct line_case {
        std::uint8_t host_type;
        xq_testing::cache_kind kind;
        bool data;
        std::uint32_t way;
        std::uint32_t index;
        std::uint32_t word;
        std::uint32_t value;
    };
    const line_case cases[] = {
        {23, xq_testing::cache_kind::instruction, false, 1, 5, 0, 0x00012080u},
        {25, xq_testing::cache_kind::data, false, 0, 7, 0, 0x00034080u},
        {24, xq_testing::cache_kind::instruction, true, 1, 3, 1, 0xDEADBEEFu},
        {26, xq_testing::cache_kind::data, true, 1, 0, 2, 0x01234567u},
    };
    for (const bool big : {false, true}) {
        session s(mips32_options("", big));
        xq_testing::cache_arrays& caches = *s.link.unicorn()->caches();
        for (const line_case& c : cases) {
            const xq_testing::cache_geometry g = caches.geometry(c.kind);
            const std::uint32_t line = c.way * g.sets + c.index;
            const std::uint64_t address = 4u * (c.data ? line * (g.line_bytes / 4) + c.word : line);
            // Values move in the target's byte order.
            const std::uint32_t raw = big ? __builtin_bswap32(c.value) : c.value;
            std::uint32_t buffer = raw;
            memory::request w(0, zel::address_range(TargetAddress(address, 1), 4),
                              reinterpret_cast<const std::uint8_t*>(&buffer), c.host_type);
            s.utilities.memory().write(w);
            EXPECT_EQ(c.data ? caches.data(c.kind, c.way, c.index, c.word)
                             : caches.tag(c.kind, c.way, c.index),
                      c.value)
                << int{c.host_type};
            // Cleared so that the read has to bring the value back; the written one left in place
            // would hide a read that did nothing.
            buffer = 0;
            memory::request r(0, zel::address_range(TargetAddress(address, 1), 4),
                              reinterpret_cast<std::uint8_t*>(&buffer), c.host_type);
            s.utilities.memory().read(r);
            EXPECT_EQ(buffer, raw) << int{c.host_type};
        }
    }
}

TEST(MipsMemoryTest, WritesOutsideKseg1AskTheSimulatorToSynchroniseItsCaches) {
    struct write_case {
        bool mips64;
        std::uint64_t address;
        std::vector<std::uint32_t> sync;
    };
    // The rule of the policy's own test, here through a whole session, which shows that the
    // processor's memory writes reach the policy. 25 is the simulator's number for physical
    // memory, unrelated to the host type 25 that the cache test above uses for data cache tags.
    const write_case cases[] = {
        {false, 0x80001000u, {25, 0x80001000u, 4}},
        {false, 0xA0001000u, {}},
        {false, 0xBFC00000u, {}},
        {true, 0xFFFFFFFF80001000u, {25, 0x80001000u, 4, 0xFFFFFFFFu}},
        {true, 0xFFFFFFFFA0001000u, {}},
    };
    for (const write_case& c : cases) {
        board_sim_options options;
        options.mips64 = c.mips64;
        session s(options);
        s.write_memory(c.address, {0, 0, 0, 0});
        const auto synced = s.link.commands_of(command_cache_sync);
        if (c.sync.empty()) {
            EXPECT_TRUE(synced.empty()) << std::hex << c.address;
        } else {
            ASSERT_EQ(synced.size(), 1u) << std::hex << c.address;
            EXPECT_EQ(synced[0].words, c.sync) << std::hex << c.address;
        }
    }
}

TEST(MipsMemoryTest, CodeWrittenThroughKseg0RunsAtTheNextStep) {
    ASSERT_NO_FATAL_FAILURE(fail_without(program32("demo", false)));
    session s(mips32_options("demo"));
    const std::uint64_t pc = s.value(reg_pc);
    // addiu $9, $0, 0x1234 at the next instruction.
    s.write_memory(pc, {0x34, 0x12, 0x09, 0x24});
    s.step();
    EXPECT_EQ(s.value(9), 0x1234u);
    EXPECT_EQ(s.link.commands_of(command_cache_sync).size(), 1u);
}

TEST(MipsMemoryTest, CacheOperationsAndThreadContextsAreSimulatorCommands) {
    board_sim_options options;
    session s(options);
    s.processor->cache_operation(0, 0x80001000u, 16, 0x15, 2, 1);
    ASSERT_EQ(s.link.commands_of(command_cache_operation).size(), 1u);
    EXPECT_EQ(s.link.commands_of(command_cache_operation)[0].words,
              (std::vector<std::uint32_t>{0x80001000u, 16, 0x15, 2, 1}));
    // A non-zero status from the simulator becomes an exception that quotes the arguments, those
    // after the thread as eight hex digits, so a line size of 16 appears as 00000010.
    s.link.set_cache_operation_status(7);
    try {
        s.processor->cache_operation(0, 0x80001000u, 16, 0x15, 2, 1);
        FAIL() << "a failed cache operation passed";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.category(), 2);
        EXPECT_EQ(e.code(), 3);
        EXPECT_STREQ(e.what(), "cache_operation(thread=0, address=80001000, line_size=00000010, "
                               "operation=00000015, count=00000002, flags=00000001) failed err "
                               "code 7");
    }
    EXPECT_EQ(s.processor->get_tcs(0), std::vector<std::uint8_t>{0});
    s.processor->set_active_tc(0, 3);
    EXPECT_EQ(s.link.commands_of(command_active_context)[0].words, std::vector<std::uint32_t>{3});
    s.processor->remote_breakpoint(0, true, 2, 0x80001234u);
    EXPECT_EQ(s.link.commands_of(command_remote_breakpoint)[0].words,
              (std::vector<std::uint32_t>{1, 2, 0x80001234u}));
    EXPECT_THROW(s.processor->create_profiler(0, 100), exceptions::profiler_not_supported);
    EXPECT_EQ(s.processor->dcl_event_support(), 0u);
    EXPECT_TRUE(s.processor->read_cache(0, 0, 0, 1, 1, 0).empty());
}

// ---------------------------------------------------------------------------------------------
// A 64-bit target

class Mips64ByteOrderTest : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(ByteOrders, Mips64ByteOrderTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "big" : "little"; });

TEST_P(Mips64ByteOrderTest, ATypeNineTargetRunsAProgramWithWideRegisters) {
    const std::string elf = program64("board_counter", GetParam());
    ASSERT_NO_FATAL_FAILURE(fail_without(elf));
    session s(mips64_options("board_counter", GetParam()));
    EXPECT_EQ(s.processor->is_big_endian(), GetParam());
    EXPECT_EQ(s.processor->address_size_kind(), 2u);
    const auto gp = s.processor->context_registers(0, 0);
    ASSERT_TRUE(gp);
    ASSERT_EQ(gp->indexes.size(), 39u);
    for (std::uint32_t index : gp->indexes) {
        EXPECT_EQ(s.processor->register_table(0).lookup(index).sz, 8u) << index;
    }
    const std::uint64_t entry = s.link.entry();
    EXPECT_EQ(s.value(reg_pc), entry);
    for (int i = 0; i < 3; ++i) {
        s.step();
    }
    // Three instructions of 4 bytes each. Registers 2 and 3 end with a 5 in the upper half, which
    // a path only 32 bits wide would lose.
    EXPECT_EQ(s.value(reg_pc), entry + 12);
    EXPECT_EQ(s.value(2), 0x0000000500000000u);
    EXPECT_EQ(s.value(3), 0x0000000500000007u);
    // A 64-bit value written lands whole in the core.
    s.set_value(5, 0x8877665544332211u, 8);
    EXPECT_EQ(s.link.mips64()->core().gpr(5), 0x8877665544332211u);

    const auto info = s.processor->cpu_info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->words[1], 37u);
    EXPECT_EQ(info->words[3], s.link.mips64()->core().cp0().read(15, 0).value());
    EXPECT_EQ(info->words[13], 1u);

    // The low half of the address keeps its place and the high half is appended:
    // 0xFFFFFFFF80001008 is sent as 0x80001008 and, as the last word, 0xFFFFFFFF. The cache
    // operation below appends its high half the same way, as a sixth word.
    s.processor->remote_breakpoint(0, false, 1, 0xFFFFFFFF80001008u);
    EXPECT_EQ(s.link.commands_of(command_remote_breakpoint)[0].words,
              (std::vector<std::uint32_t>{0, 1, 0x80001008u, 0xFFFFFFFFu}));
    s.processor->cache_operation64(0, 0xFFFFFFFF80001000u, 64, 0x1C, 1, 0);
    EXPECT_EQ(s.link.commands_of(command_cache_operation)[0].words,
              (std::vector<std::uint32_t>{0x80001000u, 64, 0x1C, 1, 0, 0xFFFFFFFFu}));
}

TEST(Mips64Test, ATlbEntryReadAndWrittenBackLeavesTheTlbUnchanged) {
    const std::string elf = program64("board_counter", false);
    ASSERT_NO_FATAL_FAILURE(fail_without(elf));
    session s(mips64_options("board_counter"));
    xq_testing::mips64::cp0& cp0 = s.link.mips64()->core().cp0();
    // A 16 MiB page pair, and a 4 KiB one.
    simulator::tlb_entry large;
    // The low byte 0x25 is the address space identifier. Mask 0x01FFE000 stands for 16 MiB pages,
    // and the frame numbers from bit 6 up place the two at physical 0x01000000 and 0x02000000.
    large.entry_hi = 0x0000000040000000u | 0x25;
    large.entry_lo0 = 0x00040017u;
    large.entry_lo1 = 0x00080017u;
    large.page_mask = 0x01FFE000u;
    s.processor->write_tlb(0, 3, large);
    simulator::tlb_entry small;
    small.entry_hi = 0x0000000000402000u | 0x25;
    // Frame numbers 0x20 and 0x21, so 4 KiB pages at physical 0x20000 and 0x21000. The low bits,
    // 0x17 and 0x1F, differ in the cache attribute, so swapped halves would show.
    small.entry_lo0 = 0x00000817u;
    small.entry_lo1 = 0x0000085Fu;
    s.processor->write_tlb(0, 4, small);
    // Checks that the first write arrived. If writes were dropped, reading and writing back would
    // leave the TLB unchanged as well, and the comparison at the end would prove nothing.
    ASSERT_EQ(cp0.tlb(3).page_mask, 0x01FFE000u);

    std::vector<xq_testing::mips64::tlb_entry> before;
    for (unsigned i = 0; i < cp0.tlb_size(); ++i) {
        before.push_back(cp0.tlb(i));
    }
    for (unsigned i = 0; i < cp0.tlb_size(); ++i) {
        const simulator::tlb_entry read = s.processor->read_tlb(0, i);
        if (i == 3) {
            EXPECT_EQ(read.page_mask_32, 0x01FFE000u);
            EXPECT_EQ(read.page_mask, 0x01FFE000u);
            EXPECT_EQ(read.entry_hi & 0xFF, 0x25u);
        }
        s.processor->write_tlb(0, i, read);
    }
    // Compared only after all entries are written back, so that a write landing in another slot
    // also shows.
    for (unsigned i = 0; i < cp0.tlb_size(); ++i) {
        const auto& now = cp0.tlb(i);
        EXPECT_EQ(now.entry_hi, before[i].entry_hi) << i;
        EXPECT_EQ(now.entry_lo0, before[i].entry_lo0) << i;
        EXPECT_EQ(now.entry_lo1, before[i].entry_lo1) << i;
        EXPECT_EQ(now.page_mask, before[i].page_mask) << i;
    }
}

} // namespace
