// Run control of 64-bit programs on the board's MIPS64 cores, end to end: the protocol client
// drives the real XQ-sim, which reaches the board over the socket TAP, on the core's EJTAG TAP
// and on the VPs of a DBU cluster, both byte orders. Software breakpoints in the counting
// program's loop, single steps of a user program beside qemu-mips64 running the same file,
// resets, the cluster's VPs halted and resumed one by one and together (each with its own
// registers), and a team of them stopping together. The loop's address comes from the
// MIPS64 nm, the expected steps from QEMU's trace.

#include "testing/mips_board/tests/mips64r6_qemu_trace.h"
#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_sim_board::nm64_file;
using xq_sim_board::programs64_folder;
using xq_sim_board::session;
namespace trace = xq_testing::mips64_trace;

#if defined(XQ_MIPS64_USER_PROGRAMS) && defined(XQ_QEMU_MIPS64) && defined(XQ_QEMU_MIPS64EL)
const char* const user_programs_folder = XQ_MIPS64_USER_PROGRAMS;
const char* const qemu_big = XQ_QEMU_MIPS64;
const char* const qemu_little = XQ_QEMU_MIPS64EL;
#else
const char* const user_programs_folder = nullptr;
const char* const qemu_big = nullptr;
const char* const qemu_little = nullptr;
#endif

// The n64 register naming: every GPR is 8 bytes; CP0 register r select s at 72 + 32 * s + r.
constexpr std::uint32_t abi_n64 = 9;
constexpr std::uint32_t reg_counter = 4;
constexpr std::uint32_t reg_pc = 66;
constexpr std::uint32_t cp0_status = 72 + 12;
// The GIC's shared debug configuration and its team-break bit.
constexpr std::uint32_t gic_sh_dbg_config = 1665;
constexpr std::uint64_t team_break = 1;

// Status bits a program running in mapped kernel space has clear: ERL (which leaves the bottom
// of the address space unmapped), EXL and the KSU field.
constexpr std::uint64_t status_erl = 1u << 2;
constexpr std::uint64_t status_exl = 1u << 1;
constexpr std::uint64_t status_ksu = 3u << 3;

// Release 6 SDBBP (SPECIAL, function 0x0E), as the MIPS64 release 6 GNU as encodes "sdbbp".
constexpr std::uint32_t sdbbp_r6 = 0x0000000E;

// The counting program's counter, in ckseg0 (physical 0x8000), and the reset vector.
constexpr std::uint64_t counter_address = 0xFFFFFFFF80008000u;
constexpr std::uint64_t reset_vector = 0xFFFFFFFFBFC00000u;
constexpr std::uint64_t ckseg0 = 0xFFFFFFFF80000000u;

// The user programs are linked at 0x10000000 (QEMU user mode loads them there). On the board
// one TLB entry maps a pair of 256 KiB pages there onto RAM at physical 512 KiB (inside the
// cluster's 1 MiB, above the counting program).
constexpr std::uint64_t user_base = 0x10000000;
constexpr std::uint64_t user_physical = 0x80000;
constexpr std::uint64_t user_page = 0x40000;
constexpr std::uint64_t pagemask_256k = 0x7E000;
constexpr std::uint32_t user_tlb_index = 2;
// EntryLo: PFN (physical address >> 12) at bit 6, cacheable (3) at bit 3, dirty, valid, global.
constexpr std::uint64_t entrylo_flags = 3u << 3 | 1u << 2 | 1u << 1 | 1u << 0;

using attachment = xq_sim_board::attachment64;

struct board_case {
    const char* name;
    attachment way;
    bool big_endian;
};

std::string hex(std::uint64_t value) {
    return "0x" + trace::hex(value);
}

class XqSimMips64RunTest : public ::testing::TestWithParam<board_case> {
protected:
    void SetUp() override {
        if (!xq_sim_board::available64()) {
            GTEST_FAIL() << "XQ-sim, the board or the 64-bit programs are not built here";
        }
        const board_case& c = GetParam();
        elf_ = xq_sim_board::program64("dbu_counter", c.big_endian);
        cores_ = c.way == attachment::ejtag ? 1 : 3;
        const std::string tap = xq_sim_board::tap64(c.way, c.big_endian, elf_, cores_);
        session_ = std::make_unique<session>(std::vector<std::string>{"--tap", tap}, "mips64 run");
        device_ = &session_->device();
        loop_ = xq_sim_board::symbol_address64(nm64_file(), elf_, "count_loop");
    }
    void TearDown() override {
        if (HasFailure() && session_ != nullptr) {
            session_->print_log_tail();
        }
        session_.reset();
    }

    static Nail::TargetSelector vp(std::uint32_t core) { return Nail::TargetSelector(0, core); }

    std::vector<std::uint64_t> registers(const std::vector<std::uint32_t>& ids,
                                         std::uint32_t core = 0) {
        std::vector<std::uint64_t> result;
        for (const integer_variant& value : device_->ReadRegistersByIndex(vp(core), ids, abi_n64)) {
            result.push_back(value.to_uint64());
        }
        return result;
    }
    std::uint64_t reg(std::uint32_t id, std::uint32_t core = 0) {
        return registers({id}, core).at(0);
    }
    void set_reg(std::uint32_t id, std::uint64_t value, std::uint32_t core = 0) {
        device_->WriteRegistersByIndex(vp(core), {id}, {integer_variant(value)}, abi_n64);
    }

    Nail::TamselStatus state(std::uint32_t core = 0) { return device_->InquiryTarget(vp(core), 0); }
    bool running(std::uint32_t core) {
        return session::state_of(state(core)) == xq_sim_board::state_running;
    }
    Nail::TamselStatus wait_stopped(std::uint32_t core = 0) {
        session_->core = vp(core);
        return session_->wait_stopped();
    }

    // Bytes as they are to lie in memory, moved as words in the host's order (each word's value
    // read from its bytes in the core's byte order).
    void write_bytes(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(bytes.size() % 4, 0u);
        std::vector<std::uint32_t> words(bytes.size() / 4);
        for (std::size_t w = 0; w < words.size(); ++w) {
            for (std::size_t i = 0; i < 4; ++i) {
                const std::size_t at = 4 * w + (GetParam().big_endian ? i : 3 - i);
                words[w] = words[w] << 8 | bytes[at];
            }
        }
        std::uint32_t done = 0;
        device_->WriteMemory(vp(0), 0, TargetAddress(address, TargetAddress::kind_64), 4,
                             static_cast<std::uint32_t>(words.size()), words.data(), done,
                             xq_sim_board::host_order, nullptr, std::nullopt);
        ASSERT_EQ(done, words.size()) << "write at " << hex(address);
    }
    std::uint32_t read_word(std::uint64_t address, std::uint32_t core = 0) {
        std::uint32_t word = 0xDEADBEEF;
        std::uint32_t done = 0;
        device_->ReadMemory(vp(core), 0, TargetAddress(address, TargetAddress::kind_64), 4, 1,
                            &word, done, xq_sim_board::host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, 1u) << "read at " << hex(address);
        return word;
    }
    void write_word(std::uint64_t address, std::uint32_t word, std::uint32_t core = 0) {
        std::uint32_t done = 0;
        device_->WriteMemory(vp(core), 0, TargetAddress(address, TargetAddress::kind_64), 4, 1,
                             &word, done, xq_sim_board::host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, 1u) << "write at " << hex(address);
    }
    // The counting program's 64-bit counter: two words, the high one first on a big-endian core.
    std::uint64_t stored_counter() {
        std::uint32_t words[2] = {};
        std::uint32_t done = 0;
        device_->ReadMemory(vp(0), 0, TargetAddress(counter_address, TargetAddress::kind_64), 4, 2,
                            words, done, xq_sim_board::host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, 2u);
        const bool big = GetParam().big_endian;
        return std::uint64_t{words[big ? 0 : 1]} << 32 | words[big ? 1 : 0];
    }

    // Halts the core and checks that it stopped inside the loop's three instructions.
    void halt_in_loop(std::uint32_t core = 0) {
        device_->Suspend({vp(core)});
        const Nail::TamselStatus stopped = wait_stopped(core);
        EXPECT_GE(stopped.pc, loop_) << hex(stopped.pc);
        EXPECT_LT(stopped.pc, loop_ + 12) << hex(stopped.pc);
    }

    // Places the user program on the halted core 0 as QEMU user mode loads it: its segments' file
    // bytes in RAM behind a TLB entry at its link address (the rest, bss and stack, is RAM the
    // fresh board has left zero, as the loader's), mapped kernel mode, and every GPR and the PC
    // as QEMU has them before the first instruction.
    void load_user_program(const trace::elf64_image& image, const trace::cpu_state& first);

    std::string elf_;
    std::uint32_t cores_ = 1;
    std::uint64_t loop_ = 0;
    std::unique_ptr<session> session_;
    Nail::IDevice* device_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Software breakpoints

// A breakpoint on the loop's first instruction (the increment) stops the core there again and
// again, one count further each time; stepped over, the increment alone runs; removed, the
// program counts on. On the cluster the other VPs are halted first, so that only the one
// stepped stores the counter.
TEST_P(XqSimMips64RunTest, SoftwareBreakpointInTheLoopHitRepeatedly) {
    for (std::uint32_t other = 1; other < cores_; ++other) {
        device_->Suspend({vp(other)});
        ASSERT_FALSE(running(other));
    }
    halt_in_loop();
    const std::uint32_t original = read_word(loop_);
    ASSERT_NE(original, sdbbp_r6);
    write_word(loop_, sdbbp_r6);
    ASSERT_EQ(read_word(loop_), sdbbp_r6);

    constexpr int hits = 5;
    std::uint64_t count = 0;
    device_->Resume({vp(0)}, 0);
    for (int hit = 0; hit < hits; ++hit) {
        SCOPED_TRACE("hit " + std::to_string(hit));
        const Nail::TamselStatus stopped = wait_stopped();
        EXPECT_EQ(session::state_of(stopped), xq_sim_board::state_sw_break);
        EXPECT_EQ(stopped.pc, loop_) << hex(stopped.pc);
        const std::vector<std::uint64_t> values = registers({reg_counter, reg_pc});
        EXPECT_EQ(values[1], loop_);
        if (hit > 0) {
            EXPECT_EQ(values[0], count + 1);
        }
        count = values[0];
        // The delay slot's store ran before the branch came back to the breakpoint.
        EXPECT_EQ(stored_counter(), count);

        // Over the breakpoint: the increment alone in one step, then the breakpoint back.
        write_word(loop_, original);
        device_->Resume({vp(0)}, 1);
        const Nail::TamselStatus stepped = wait_stopped();
        EXPECT_EQ(session::state_of(stepped), xq_sim_board::state_single_stepped);
        EXPECT_EQ(stepped.pc, loop_ + 4) << hex(stepped.pc);
        EXPECT_EQ(reg(reg_counter), count + 1);
        write_word(loop_, sdbbp_r6);
        device_->Resume({vp(0)}, 0);
    }
    // Removed while the core runs into it: the last hit, then the program counts freely.
    wait_stopped();
    write_word(loop_, original);
    EXPECT_EQ(read_word(loop_), original);
    device_->Resume({vp(0)}, 0);
    EXPECT_TRUE(running(0));
    halt_in_loop();
    EXPECT_GT(reg(reg_counter), count + 2);
    EXPECT_NE(session::state_of(state()), xq_sim_board::state_sw_break);
}

// ---------------------------------------------------------------------------------------------
// Single steps beside QEMU

void XqSimMips64RunTest::load_user_program(const trace::elf64_image& image,
                                           const trace::cpu_state& first) {
    for (const trace::elf64_segment& segment : image.segments) {
        ASSERT_GE(segment.virtual_address, user_base);
        ASSERT_LE(segment.virtual_address + segment.memory_size, user_base + 2 * user_page)
            << "the program outgrew its mapping";
        if (segment.data.empty()) {
            continue;
        }
        std::vector<std::uint8_t> bytes(segment.data);
        bytes.resize((bytes.size() + 3) / 4 * 4, 0);
        write_bytes(ckseg0 + user_physical + (segment.virtual_address - user_base), bytes);
    }
    Nail::TlbEntry entry;
    entry.entryhi = user_base;
    entry.entrylo0 = (user_physical >> 12) << 6 | entrylo_flags;
    entry.entrylo1 = ((user_physical + user_page) >> 12) << 6 | entrylo_flags;
    entry.pagemask = pagemask_256k;
    entry.pagemask_legacy = static_cast<std::uint32_t>(pagemask_256k);
    device_->WriteTLB(vp(0), user_tlb_index, 0, entry);
    const Nail::TlbEntry back = device_->ReadTLB(vp(0), user_tlb_index, 0);
    EXPECT_EQ(back.entryhi & ~std::uint64_t{0xFF}, user_base);
    EXPECT_EQ(back.entrylo0, entry.entrylo0);
    EXPECT_EQ(back.entrylo1, entry.entrylo1);

    const std::uint64_t status = reg(cp0_status);
    set_reg(cp0_status, status & ~(status_erl | status_exl | status_ksu));
    std::vector<std::uint32_t> ids;
    std::vector<integer_variant> values;
    for (std::uint32_t r = 1; r < 32; ++r) {
        ids.push_back(r);
        values.emplace_back(first.gpr[r]);
    }
    ids.push_back(reg_pc);
    values.emplace_back(first.pc);
    device_->WriteRegistersByIndex(vp(0), ids, values, abi_n64);
}

// From the program's entry, each single step of the board's core lands where QEMU's next
// instruction is (a branch and its delay slot are one step). After each step the GPRs that QEMU
// saw change, the stack pointer and the return address match QEMU's; all 32 do at the start and
// at the end.
TEST_P(XqSimMips64RunTest, SingleStepsOfAUserProgramFollowQemu) {
    if (user_programs_folder == nullptr) {
        GTEST_FAIL() << "qemu-mips64(el) or the 64-bit user programs are not here";
    }
    const bool big = GetParam().big_endian;
    const std::string program =
        std::string(user_programs_folder) + "/mips64_sort_" + (big ? "be" : "le");
    const trace::elf64_image image = trace::read_elf64(program);
    ASSERT_EQ(image.big_endian, big);

    // Enough to call main and go round its first loop; on the cluster, where each step costs a
    // walk of the debug monitor, into main's prologue.
    const bool long_run = GetParam().way == attachment::ejtag;
    const std::size_t steps = long_run ? 64 : 16;
    std::vector<trace::cpu_state> expected;
    {
        trace::qemu_trace qemu(big ? qemu_big : qemu_little, program,
                               session_->folder() + "results", session_->folder() + "messages");
        trace::cpu_state record;
        while (expected.size() <= steps && qemu.next(record)) {
            if (!record.in_delay_slot) {
                expected.push_back(record);
            }
        }
    }
    ASSERT_EQ(expected.size(), steps + 1) << "QEMU's trace is too short";
    ASSERT_EQ(expected.front().pc, image.entry);

    // On the cluster VP 0 is stepped while its siblings go on counting.
    halt_in_loop();
    load_user_program(image, expected.front());
    ASSERT_FALSE(HasFatalFailure());

    constexpr std::uint32_t reg_sp = 29;
    constexpr std::uint32_t reg_ra = 31;
    bool called = false;
    bool looped = false;
    std::vector<std::uint64_t> seen;
    for (std::size_t i = 0; i <= steps; ++i) {
        SCOPED_TRACE("step " + std::to_string(i) + " to " + hex(expected[i].pc));
        std::vector<std::uint32_t> ids = {reg_pc, reg_sp, reg_ra};
        for (std::uint32_t r = 1; r < 32; ++r) {
            const bool every = i == 0 || i == steps;
            if (every ||
                (r != reg_sp && r != reg_ra && expected[i].gpr[r] != expected[i - 1].gpr[r])) {
                ids.push_back(r);
            }
        }
        if (i > 0) {
            device_->Resume({vp(0)}, 1);
            const Nail::TamselStatus stepped = wait_stopped();
            ASSERT_EQ(session::state_of(stepped), xq_sim_board::state_single_stepped);
            ASSERT_EQ(stepped.pc, expected[i].pc) << hex(stepped.pc);
        }
        const std::vector<std::uint64_t> values = registers(ids);
        ASSERT_EQ(values.size(), ids.size());
        EXPECT_EQ(values[0], expected[i].pc);
        for (std::size_t k = 1; k < ids.size(); ++k) {
            EXPECT_EQ(values[k], expected[i].gpr[ids[k]]) << "$" << ids[k];
        }
        if (HasFailure()) {
            return;
        }
        // A call from the start-up code into main, and a branch back inside a loop.
        called |= i > 0 && expected[i].gpr[reg_ra] != expected[i - 1].gpr[reg_ra];
        for (std::uint64_t pc : seen) {
            looped |= pc == expected[i].pc;
        }
        seen.push_back(expected[i].pc);
    }
    EXPECT_TRUE(called) << "no call within the steps";
    EXPECT_TRUE(looped || !long_run) << "no loop within the steps";
}

// ---------------------------------------------------------------------------------------------
// Reset

// A reset through XQ-sim leaves the core halted at the reset vector; run from there, the boot
// ROM starts the program again, which counts from zero instead of from the written count.
TEST_P(XqSimMips64RunTest, ResetRestartsTheProgram) {
    halt_in_loop();
    constexpr std::uint64_t planted = 0x100000000ull;
    set_reg(reg_counter, planted);
    ASSERT_EQ(reg(reg_counter), planted);

    device_->Reset(vp(0), Nail::ResetType::hard_halt, false);
    const Nail::TamselStatus reset = wait_stopped();
    EXPECT_EQ(reset.pc, reset_vector) << hex(reset.pc);
    EXPECT_EQ(reg(reg_pc), reset_vector);

    device_->Resume({vp(0)}, 0);
    EXPECT_TRUE(running(0));
    halt_in_loop();
    const std::vector<std::uint64_t> values = registers({2, 3, reg_counter});
    EXPECT_EQ(values[0], 5ull << 32);
    EXPECT_EQ(values[1], (5ull << 32) + 7);
    EXPECT_GT(values[2], 0u);
    EXPECT_LT(values[2], planted);
}

INSTANTIATE_TEST_SUITE_P(Attachments, XqSimMips64RunTest,
                         ::testing::Values(board_case{"EjtagLittle", attachment::ejtag, false},
                                           board_case{"EjtagBig", attachment::ejtag, true},
                                           board_case{"DbuLittle", attachment::dbu_tap, false},
                                           board_case{"DbuBig", attachment::dbu_tap, true}),
                         [](const ::testing::TestParamInfo<board_case>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// The cluster's VPs

using XqSimMips64ClusterTest = XqSimMips64RunTest;

// In a team (the GIC team registers), halting one member stops the other as well, while the VP
// outside the team runs on; resumed as a team, the members run again together. Deleted, the team
// no longer binds: each member runs and stops alone.
TEST_P(XqSimMips64ClusterTest, TeamMembersStopTogether) {
    // Team members break together once the GIC's debug configuration says so.
    device_->WriteRegistersByIndex(vp(0), {gic_sh_dbg_config}, {integer_variant(team_break)},
                                   abi_n64);
    const std::uint32_t team = device_->CreateTeam({vp(0), vp(1)});
    const Nail::TeamMap teams = device_->ListTeams();
    ASSERT_EQ(teams.count(team), 1u);
    EXPECT_EQ(teams.at(team), (std::vector<Nail::TargetSelector>{vp(0), vp(1)}));
    for (std::uint32_t v = 0; v < cores_; ++v) {
        EXPECT_TRUE(running(v)) << "VP " << v << " after the team was made";
    }

    device_->Suspend({vp(0)});
    EXPECT_FALSE(running(0));
    EXPECT_FALSE(running(1)) << "the team mate runs on";
    EXPECT_TRUE(running(2)) << "the VP outside the team stopped";

    // Resumed as a team, both members run again and the team still binds them: stopping the
    // other member now stops the first one too.
    device_->Resume({vp(0), vp(1)}, 0);
    for (std::uint32_t v = 0; v < cores_; ++v) {
        EXPECT_TRUE(running(v)) << "VP " << v << " after the team was resumed";
    }
    device_->Suspend({vp(1)});
    EXPECT_FALSE(running(1));
    EXPECT_FALSE(running(0)) << "the team mate runs on after the team was resumed";
    EXPECT_TRUE(running(2));

    device_->DeleteTeam(team);
    EXPECT_EQ(device_->ListTeams().count(team), 0u);
    for (std::uint32_t v : {1u, 0u}) {
        device_->Resume({vp(v)}, 0);
        EXPECT_TRUE(running(v)) << "VP " << v;
    }
    device_->Suspend({vp(0)});
    EXPECT_FALSE(running(0));
    EXPECT_TRUE(running(1)) << "stopped by a deleted team";
    EXPECT_TRUE(running(2));
}

// The program's constants, which it never changes after its start, and a register it never
// uses, which the test marks on each halted VP with a value of that VP's own.
constexpr std::uint32_t reg_constant_a = 6;
constexpr std::uint32_t reg_constant_b = 7;
constexpr std::uint32_t reg_constant_c = 16;
constexpr std::uint64_t constant_a = 0x0123456789ABCDEFu;
constexpr std::uint64_t constant_b = 0xFEDCBA9876543210u;
constexpr std::uint64_t constant_c = 0x8000A5A55A5A0001u;
constexpr std::uint32_t reg_mark = 17;

// What the test knows of one VP: running, or halted at a PC with a mark in reg_mark.
struct vp_expectation {
    bool halted = false;
    std::uint64_t pc = 0;
    std::uint64_t mark = 0;
};

// The VPs of the cluster share the debug unit and the debug monitor's memory window, so every
// check looks at all of them: each halted VP answers with its own PC, its own mark and the
// program's constants; the others run.
class XqSimMips64VpTest : public XqSimMips64RunTest {
protected:
    void SetUp() override {
        XqSimMips64RunTest::SetUp();
        vps_.assign(cores_, vp_expectation{});
    }

    // Halts a VP, records where it stopped and marks it with a value no other VP has, every
    // byte distinct and both halves differing, so that a value from another VP, or with its
    // halves exchanged, shows.
    void halt_and_mark(std::uint32_t v, std::uint64_t serial) {
        halt_in_loop(v);
        vps_[v].halted = true;
        vps_[v].pc = reg(reg_pc, v);
        vps_[v].mark = 0xC3D2E1F000000000u | serial << 24 | std::uint64_t{v} << 16 | 0x8A9B;
        set_reg(reg_mark, vps_[v].mark, v);
    }
    void resume(std::uint32_t v) {
        device_->Resume({vp(v)}, 0);
        vps_[v].halted = false;
    }
    void check_all(const std::string& when) {
        for (std::uint32_t v = 0; v < cores_; ++v) {
            SCOPED_TRACE(when + ", VP " + std::to_string(v));
            const vp_expectation& e = vps_[v];
            if (!e.halted) {
                EXPECT_TRUE(running(v));
                continue;
            }
            EXPECT_FALSE(running(v));
            EXPECT_EQ(
                registers({reg_pc, reg_mark, reg_constant_a, reg_constant_b, reg_constant_c}, v),
                (std::vector<std::uint64_t>{e.pc, e.mark, constant_a, constant_b, constant_c}));
        }
    }

    std::vector<vp_expectation> vps_;
};

// VPs on different cores halted, held and resumed one after another, in an order that has a
// resumed VP beside halted ones and a VP halted twice. After every step every VP is checked.
// Finally each VP is halted once more: its mark survived its resumption unchanged.
TEST_P(XqSimMips64VpTest, HaltedAndResumedOneByOne) {
    struct step {
        bool halt;
        std::uint32_t vp;
    };
    const step steps[] = {{true, 0},  {false, 0}, {true, 1},  {true, 2},  {true, 0},
                          {false, 1}, {true, 1},  {false, 0}, {false, 2}, {false, 1}};
    std::uint64_t serial = 1;
    std::vector<std::uint64_t> last_mark(cores_, 0);
    for (const step& s : steps) {
        const std::string when = (s.halt ? "halt of VP " : "resume of VP ") + std::to_string(s.vp);
        if (s.halt) {
            halt_and_mark(s.vp, serial++);
            last_mark[s.vp] = vps_[s.vp].mark;
        } else {
            resume(s.vp);
        }
        check_all("after the " + when);
    }
    for (std::uint32_t v = 0; v < cores_; ++v) {
        SCOPED_TRACE("VP " + std::to_string(v) + " halted again");
        halt_in_loop(v);
        EXPECT_EQ(reg(reg_mark, v), last_mark[v]);
        EXPECT_EQ(reg(reg_constant_a, v), constant_a);
    }
}

// Two VPs on different cores halted at once each answer with their own registers, and both run
// on after one resume of both.
TEST_P(XqSimMips64VpTest, TwoHaltedAtOnce) {
    device_->Suspend({vp(0), vp(2)});
    for (std::uint32_t v : {0u, 2u}) {
        wait_stopped(v);
        vps_[v].halted = true;
        vps_[v].pc = reg(reg_pc, v);
        EXPECT_GE(vps_[v].pc, loop_) << hex(vps_[v].pc);
        EXPECT_LT(vps_[v].pc, loop_ + 12) << hex(vps_[v].pc);
    }
    // Marks written to both before either is read back.
    vps_[0].mark = 0x0F1E2D3C4B5A6978u;
    vps_[2].mark = 0x8796A5B4C3D2E1F0u;
    set_reg(reg_mark, vps_[0].mark, 0);
    set_reg(reg_mark, vps_[2].mark, 2);
    check_all("both halted");

    device_->Resume({vp(0), vp(2)}, 0);
    vps_[0].halted = vps_[2].halted = false;
    check_all("both resumed");
    for (std::uint32_t v : {2u, 0u}) {
        halt_in_loop(v);
        EXPECT_EQ(reg(reg_mark, v), v == 0 ? 0x0F1E2D3C4B5A6978u : 0x8796A5B4C3D2E1F0u)
            << "VP " << v;
    }
}

const board_case cluster_cases[] = {{"DbuLittle", attachment::dbu_tap, false},
                                    {"DbuBig", attachment::dbu_tap, true}};

std::string cluster_case_name(const ::testing::TestParamInfo<board_case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Clusters, XqSimMips64VpTest, ::testing::ValuesIn(cluster_cases),
                         cluster_case_name);
INSTANTIATE_TEST_SUITE_P(Clusters, XqSimMips64ClusterTest, ::testing::ValuesIn(cluster_cases),
                         cluster_case_name);

} // namespace
