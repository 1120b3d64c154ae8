#include "unicorn_cpu.h"

#include "elf_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unicorn/unicorn.h>

namespace xq_testing {
namespace {

// Instruction words, from the GNU assembler (mips-linux-gnu-as -mips32r2).
constexpr std::uint32_t li_v0_1 = 0x24020001;       // li v0,1
constexpr std::uint32_t li_v0_2 = 0x24020002;       // li v0,2
constexpr std::uint32_t sdbbp = 0x7000003f;         // sdbbp
constexpr std::uint32_t deret = 0x4200001f;         // deret
constexpr std::uint32_t mfc0_t0_debug = 0x4008b800; // mfc0 t0,$23
constexpr std::uint32_t mtc0_t1_depc = 0x4089c000;  // mtc0 t1,$24
constexpr std::uint32_t mfc0_t0_prid = 0x40087800;  // mfc0 t0,$15
constexpr std::uint32_t addiu_t0_5 = 0x25080005;    // addiu t0,t0,5
constexpr std::uint32_t addiu_t3_1 = 0x256b0001;    // addiu t3,t3,1
constexpr std::uint32_t addiu_v1_1 = 0x24630001;    // addiu v1,v1,1
constexpr std::uint32_t lw_t2_0_t3 = 0x8d6a0000;    // lw t2,0(t3)
constexpr std::uint32_t add_t2_t0_t1 = 0x01095020;  // add t2,t0,t1
constexpr std::uint32_t syscall_word = 0x0000000c;  // syscall
constexpr std::uint32_t mult_t0_t1 = 0x01090018;    // mult t0,t1
constexpr std::uint32_t eret = 0x42000018;          // eret
constexpr std::uint32_t lwl_t2_0_t0 = 0x890a0000;   // lwl t2,0(t0)
constexpr std::uint32_t bc1t = 0x45010003;          // bc1t .+16
constexpr std::uint32_t branch_back_3 = 0x1000fffc; // b .-12
constexpr std::uint32_t nop = 0;

constexpr unsigned v0 = 2, v1 = 3, t0 = 8, t1 = 9, t2 = 10, t3 = 11, ra = 31;

constexpr std::uint32_t dmseg = 0xFF200000;
constexpr std::uint32_t debug_vector = 0xFF200200;
constexpr std::uint32_t ram_size = 1u << 20;
constexpr std::uint32_t code = 0x1000; // physical

std::string programs_dir() {
#ifdef XQ_MIPS_BOARD_PROGRAMS
    return XQ_MIPS_BOARD_PROGRAMS;
#else
    return "";
#endif
}

// A core with 1 MiB of RAM at physical 0 and code placed at physical 0x1000.
struct core {
    explicit core(const cpu_profile& profile) : cpu(profile) { cpu.map_ram(0, ram_size); }
    core() : core(find_cpu_profile("24Kf", cpu_byte_order::big)) {}

    void place(std::uint32_t physical, std::initializer_list<std::uint32_t> words) {
        for (std::uint32_t word : words) {
            ASSERT_TRUE(cpu.write_word(physical, word));
            physical += 4;
        }
    }
    unicorn_cpu cpu;
};

// Debug-code handler standing in for the board: dmseg and drseg are its, loads are answered
// from a table (or stall), stores are recorded, and it owns Debug, DEPC and DESAVE.
struct board_handler : debug_access_handler {
    bool claims(std::uint32_t address) override { return address >= dmseg; }
    std::optional<std::uint32_t> load(std::uint32_t address, unsigned size) override {
        loads.push_back({address, size});
        if (stall)
            return std::nullopt;
        return load_value;
    }
    bool store(std::uint32_t address, unsigned size, std::uint32_t value) override {
        if (stall)
            return false;
        stores.push_back({address, size, value});
        return true;
    }
    std::optional<std::uint32_t> read_cp0(unsigned reg, unsigned sel) override {
        auto it = owned.find(reg * 8 + sel);
        if (it == owned.end())
            return std::nullopt;
        return it->second;
    }
    bool write_cp0(unsigned reg, unsigned sel, std::uint32_t value) override {
        auto it = owned.find(reg * 8 + sel);
        if (it == owned.end())
            return false;
        it->second = value;
        return true;
    }

    struct access {
        std::uint32_t address;
        unsigned size;
        std::uint32_t value = 0;
    };
    bool stall = false;
    std::uint32_t load_value = 0;
    std::vector<access> loads;
    std::vector<access> stores;
    // Debug (23), DEPC (24), DESAVE (31), keyed reg * 8 + sel.
    std::map<unsigned, std::uint32_t> owned = {
        {23 * 8, 0x4000C000}, {24 * 8, 0x80001234}, {31 * 8, 0x5A5A5A5A}};
};

// Plain Unicorn, to show each quirk the wrapper works around.
struct raw_unicorn {
    raw_unicorn() {
        EXPECT_EQ(
            uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc),
            UC_ERR_OK);
        EXPECT_EQ(uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_24KF), UC_ERR_OK);
        EXPECT_EQ(uc_mem_map(uc, 0, ram_size, UC_PROT_ALL), UC_ERR_OK);
        uc_hook hook;
        EXPECT_EQ(uc_hook_add(uc, &hook, UC_HOOK_INTR,
                              reinterpret_cast<void*>(+[](uc_engine* u, std::uint32_t n, void* s) {
                                  static_cast<raw_unicorn*>(s)->interrupt = static_cast<int>(n);
                                  uc_emu_stop(u);
                              }),
                              this, 1, 0),
                  UC_ERR_OK);
    }
    ~raw_unicorn() { uc_close(uc); }
    void place(std::uint32_t physical, std::uint32_t word) {
        const std::uint8_t bytes[4] = {std::uint8_t(word >> 24), std::uint8_t(word >> 16),
                                       std::uint8_t(word >> 8), std::uint8_t(word)};
        ASSERT_EQ(uc_mem_write(uc, physical, bytes, 4), UC_ERR_OK);
    }
    std::uint32_t reg(int id) {
        std::uint32_t value = 0;
        uc_reg_read(uc, id, &value);
        return value;
    }
    uc_engine* uc = nullptr;
    int interrupt = -1;
};

class each_profile : public ::testing::TestWithParam<cpu_profile> {};

INSTANTIATE_TEST_SUITE_P(all, each_profile, ::testing::ValuesIn(cpu_profiles()),
                         [](const auto& info) {
                             return info.param.name +
                                    (info.param.byte_order == cpu_byte_order::big ? "_be" : "_le");
                         });

// The profile's identification words are what Unicorn's model answers to MFC0, so a program
// and debug code see the same core; and the flags agree with the words.
TEST_P(each_profile, identification_words_match_the_running_core) {
    core c(GetParam());
    EXPECT_EQ(c.cpu.read_cp0(15, 0), GetParam().prid);
    for (unsigned sel = 0; sel < 6; ++sel)
        EXPECT_EQ(c.cpu.read_cp0(16, sel), GetParam().config[sel]) << "Config" << sel;
    EXPECT_EQ((GetParam().config[0] & cp0_config::config0_be) != 0,
              GetParam().byte_order == cpu_byte_order::big);
    EXPECT_NE(GetParam().config[1] & cp0_config::config1_ep, 0u) << "EJTAG present";
}

// Quirk: an SDBBP reaches the interrupt hook as number 16 with the PC register at 0. The
// wrapper reports the SDBBP's own address and leaves the PC there.
TEST_P(each_profile, sdbbp_stops_the_run_at_its_own_address) {
    {
        raw_unicorn raw;
        raw.place(code, li_v0_1);
        raw.place(code + 4, sdbbp);
        uc_emu_start(raw.uc, 0x80000000 + code, 0xFFFFFFFF, 0, 0);
        EXPECT_EQ(raw.interrupt, 16);
        EXPECT_EQ(raw.reg(UC_MIPS_REG_PC), 0u);
    }
    core c(GetParam());
    // A loop of three rounds with the SDBBP inside: v1 counts rounds.
    c.place(code, {addiu_v1_1, li_v0_1, sdbbp, branch_back_3, nop});
    c.cpu.set_pc(0x80000000 + code);
    for (std::uint32_t round = 1; round <= 3; ++round) {
        const run_outcome outcome = c.cpu.run();
        ASSERT_EQ(outcome.reason, stop_reason::sdbbp);
        EXPECT_EQ(outcome.pc, 0x80000000 + code + 8);
        EXPECT_EQ(outcome.exception_code, mips_exc::breakpoint);
        EXPECT_EQ(c.cpu.pc(), 0x80000000 + code + 8);
        EXPECT_EQ(c.cpu.gpr(v1), round);
        c.cpu.set_pc(outcome.pc + 4);
    }
}

// Quirk: uc_mem_write leaves translated blocks in place, so patched code keeps running its old
// translation. The wrapper's writes drop both aliases.
TEST(unicorn_cpu, host_writes_reach_code_already_run_through_both_aliases) {
    {
        raw_unicorn raw;
        raw.place(code, li_v0_1);
        raw.place(code + 4, sdbbp);
        uc_emu_start(raw.uc, 0x80000000 + code, 0xFFFFFFFF, 0, 0);
        raw.place(code, li_v0_2);
        uc_emu_start(raw.uc, 0x80000000 + code, 0xFFFFFFFF, 0, 0);
        EXPECT_EQ(raw.reg(UC_MIPS_REG_V0), 1u) << "Unicorn ran its stale translation";
    }
    core c;
    c.place(code, {li_v0_1, sdbbp});
    for (std::uint32_t base : {0x80000000u, 0xA0000000u}) {
        c.cpu.set_pc(base + code);
        ASSERT_EQ(c.cpu.run().reason, stop_reason::sdbbp);
        EXPECT_EQ(c.cpu.gpr(v0), 1u);
    }
    ASSERT_TRUE(c.cpu.write_word(code, li_v0_2));
    for (std::uint32_t base : {0x80000000u, 0xA0000000u}) {
        c.cpu.set_pc(base + code);
        ASSERT_EQ(c.cpu.run().reason, stop_reason::sdbbp);
        EXPECT_EQ(c.cpu.gpr(v0), 2u) << std::hex << base;
    }
}

// Quirk: Unicorn cannot fetch from an MMIO region (dmseg is one on the board). Debug code runs
// a word at a time, as if at its dmseg PC, without touching the program's PC.
TEST(unicorn_cpu, debug_code_runs_as_if_fetched_from_dmseg) {
    {
        raw_unicorn raw;
        ASSERT_EQ(uc_mmio_map(
                      raw.uc, 0x1F200000, 0x1000,
                      [](uc_engine*, std::uint64_t, unsigned, void*) -> std::uint64_t {
                          return addiu_t0_5;
                      },
                      nullptr, nullptr, nullptr),
                  UC_ERR_OK);
        EXPECT_NE(uc_emu_start(raw.uc, 0xBF200000, 0xBF200004, 0, 0), UC_ERR_OK);
    }
    core c;
    c.cpu.set_pc(0x80004000);
    c.cpu.set_gpr(t0, 10);
    board_handler handler;
    const debug_step step = c.cpu.step_debug_instruction(debug_vector, addiu_t0_5, handler);
    EXPECT_EQ(step.status, debug_step_status::done);
    EXPECT_EQ(step.next_pc, debug_vector + 4);
    EXPECT_EQ(c.cpu.gpr(t0), 15u);
    EXPECT_EQ(c.cpu.pc(), 0x80004000u);
    // The scratch page holds a new word each time.
    c.cpu.step_debug_instruction(debug_vector + 4, addiu_t0_5, handler);
    EXPECT_EQ(c.cpu.gpr(t0), 20u);
}

// Quirk: Unicorn's DERET outside its own debug mode raises Reserved Instruction (20), and its
// Debug register is its own. Debug code's DERET is reported, and Debug/DEPC/DESAVE go to the
// board.
TEST(unicorn_cpu, deret_and_debug_registers_belong_to_the_board) {
    {
        raw_unicorn raw;
        raw.place(code, deret);
        uc_emu_start(raw.uc, 0x80000000 + code, 0x80000000 + code + 4, 0, 0);
        EXPECT_EQ(raw.interrupt, 20);
    }
    core c;
    board_handler handler;
    c.cpu.set_pc(0x80001000);
    EXPECT_EQ(c.cpu.step_debug_instruction(debug_vector, deret, handler).status,
              debug_step_status::deret);
    EXPECT_EQ(c.cpu.pc(), 0x80001000u);

    EXPECT_EQ(c.cpu.step_debug_instruction(debug_vector, mfc0_t0_debug, handler).status,
              debug_step_status::done);
    EXPECT_EQ(c.cpu.gpr(t0), 0x4000C000u);
    c.cpu.set_gpr(t1, 0x80002000);
    c.cpu.step_debug_instruction(debug_vector, mtc0_t1_depc, handler);
    EXPECT_EQ(handler.owned[24 * 8], 0x80002000u);
    // Registers the board does not own are the core's.
    c.cpu.step_debug_instruction(debug_vector, mfc0_t0_prid, handler);
    EXPECT_EQ(c.cpu.gpr(t0), 0x00019300u);
    EXPECT_EQ(c.cpu.step_debug_instruction(debug_vector, sdbbp, handler).status,
              debug_step_status::sdbbp);
}

struct access_case {
    const char* name;
    std::uint32_t word;
    std::uint32_t address; // t0 + offset, with t0 = 0xFF200010
    unsigned size;
    std::uint32_t loaded;   // what the handler answers
    std::uint32_t t2_after; // loads
    std::uint32_t stored;   // stores (t1 = 0x89ABCDEF)
};

// Loads and stores at the board's addresses go to it, sized and extended as the instruction
// says.
TEST(unicorn_cpu, debug_loads_and_stores_reach_the_handler) {
    const access_case cases[] = {
        {"lb", 0x810a0000, 0xFF200010, 1, 0x80, 0xFFFFFF80, 0},
        {"lbu", 0x910a0001, 0xFF200011, 1, 0x80, 0x80, 0},
        {"lh", 0x850afffe, 0xFF20000E, 2, 0x8001, 0xFFFF8001, 0},
        {"lhu", 0x950a0002, 0xFF200012, 2, 0x8001, 0x8001, 0},
        {"lw", 0x8d0a0004, 0xFF200014, 4, 0xDEADBEEF, 0xDEADBEEF, 0},
        {"sb", 0xa1090000, 0xFF200010, 1, 0, 0, 0xEF},
        {"sh", 0xa5090002, 0xFF200012, 2, 0, 0, 0xCDEF},
        {"sw", 0xad090004, 0xFF200014, 4, 0, 0, 0x89ABCDEF},
    };
    for (const access_case& k : cases) {
        SCOPED_TRACE(k.name);
        core c;
        board_handler handler;
        handler.load_value = k.loaded;
        c.cpu.set_gpr(t0, 0xFF200010);
        c.cpu.set_gpr(t1, 0x89ABCDEF);
        c.cpu.set_gpr(t2, 0x11111111);
        const debug_step step = c.cpu.step_debug_instruction(debug_vector, k.word, handler);
        ASSERT_EQ(step.status, debug_step_status::done);
        EXPECT_EQ(step.next_pc, debug_vector + 4);
        if (k.stored == 0) {
            ASSERT_EQ(handler.loads.size(), 1u);
            EXPECT_EQ(handler.loads[0].address, k.address);
            EXPECT_EQ(handler.loads[0].size, k.size);
            EXPECT_EQ(c.cpu.gpr(t2), k.t2_after);
        } else {
            ASSERT_EQ(handler.stores.size(), 1u);
            EXPECT_EQ(handler.stores[0].address, k.address);
            EXPECT_EQ(handler.stores[0].size, k.size);
            EXPECT_EQ(handler.stores[0].value, k.stored);
        }
    }
}

// A pending access leaves everything as it was until the data comes; a misaligned one is an
// address error; partial-word forms are refused at the board's addresses.
TEST(unicorn_cpu, debug_access_stalls_until_ready_and_faults_when_misaligned) {
    core c;
    board_handler handler;
    handler.stall = true;
    handler.load_value = 42;
    c.cpu.set_gpr(t0, 0xFF200010);
    c.cpu.set_gpr(t2, 7);
    const std::uint32_t lw_t2_4_t0 = 0x8d0a0004;
    for (int i = 0; i < 3; ++i) {
        const debug_step step = c.cpu.step_debug_instruction(debug_vector, lw_t2_4_t0, handler);
        EXPECT_EQ(step.status, debug_step_status::stalled);
        EXPECT_EQ(c.cpu.gpr(t2), 7u);
    }
    handler.stall = false;
    EXPECT_EQ(c.cpu.step_debug_instruction(debug_vector, lw_t2_4_t0, handler).status,
              debug_step_status::done);
    EXPECT_EQ(c.cpu.gpr(t2), 42u);

    c.cpu.set_gpr(t0, 0xFF200011);
    debug_step step = c.cpu.step_debug_instruction(debug_vector, lw_t2_4_t0, handler);
    EXPECT_EQ(step.status, debug_step_status::exception);
    EXPECT_EQ(step.exception_code, mips_exc::address_load);
    step = c.cpu.step_debug_instruction(debug_vector, 0xad090004 /* sw t1,4(t0) */, handler);
    EXPECT_EQ(step.exception_code, mips_exc::address_store);
    step = c.cpu.step_debug_instruction(debug_vector, lwl_t2_0_t0, handler);
    EXPECT_EQ(step.exception_code, mips_exc::reserved_instruction);
    EXPECT_EQ(c.cpu.gpr(t2), 42u);
}

// Debug code reaching program memory runs on Unicorn's memory (kseg0 and kseg1).
TEST(unicorn_cpu, debug_code_reads_program_memory) {
    core c;
    board_handler handler;
    ASSERT_TRUE(c.cpu.write_word(0x2000, 0xCAFEF00D));
    for (std::uint32_t base : {0x80000000u, 0xA0000000u}) {
        c.cpu.set_gpr(t3, base + 0x2000);
        c.cpu.set_gpr(t2, 0);
        EXPECT_EQ(c.cpu.step_debug_instruction(debug_vector, lw_t2_0_t3, handler).status,
                  debug_step_status::done);
        EXPECT_EQ(c.cpu.gpr(t2), 0xCAFEF00Du);
    }
    EXPECT_TRUE(handler.loads.empty());
}

struct branch_case {
    const char* name;
    std::uint32_t word; // at debug_vector
    std::uint32_t t0;   // t1 is 5
    bool taken;
    std::uint32_t target;
    bool likely;
    unsigned link; // register written with debug_vector + 8, or 0
};

// Branches and jumps in debug code take effect after their delay slot, which runs first (and
// is skipped by a likely branch not taken).
TEST(unicorn_cpu, debug_branches_run_their_delay_slot_first) {
    const std::uint32_t next = debug_vector + 8;
    const branch_case cases[] = {
        {"beq taken", 0x11090003, 5, true, debug_vector + 16, false, 0},
        {"beq not taken", 0x11090003, 6, false, next, false, 0},
        {"bne taken", 0x15090003, 6, true, debug_vector + 16, false, 0},
        {"bltz taken backwards", 0x0500fffd, 0x80000000, true, debug_vector - 8, false, 0},
        {"bltz not taken", 0x0500fffd, 1, false, next, false, 0},
        {"bgezal links even when not taken", 0x05110003, 0xFFFFFFFF, false, next, false, ra},
        {"bgezal taken", 0x05110003, 0, true, debug_vector + 16, false, ra},
        {"beql taken", 0x51090003, 5, true, debug_vector + 16, true, 0},
        {"beql not taken skips the slot", 0x51090003, 4, false, next, true, 0},
        {"j", 0x0bc80100, 0, true, 0xFF200400, false, 0},
        {"jal", 0x0fc80100, 0, true, 0xFF200400, false, ra},
        {"jr", 0x01000008, 0x80001000, true, 0x80001000, false, 0},
        {"jalr", 0x0100f809, 0x80001000, true, 0x80001000, false, ra},
    };
    for (const branch_case& k : cases) {
        SCOPED_TRACE(k.name);
        core c;
        board_handler handler;
        c.cpu.set_gpr(t0, k.t0);
        c.cpu.set_gpr(t1, 5);
        c.cpu.set_gpr(t3, 0);
        c.cpu.set_gpr(ra, 0);
        debug_step step = c.cpu.step_debug_instruction(debug_vector, k.word, handler);
        ASSERT_EQ(step.status, debug_step_status::done);
        EXPECT_EQ(c.cpu.gpr(ra), k.link == ra ? debug_vector + 8 : 0u);
        if (k.likely && !k.taken) {
            EXPECT_EQ(step.next_pc, next);
            continue;
        }
        ASSERT_EQ(step.next_pc, debug_vector + 4);
        step = c.cpu.step_debug_instruction(step.next_pc, addiu_t3_1, handler);
        EXPECT_TRUE(step.in_delay_slot);
        EXPECT_EQ(step.next_pc, k.target);
        EXPECT_EQ(c.cpu.gpr(t3), 1u) << "the delay slot ran";
        // The flow goes on straight after the target.
        step = c.cpu.step_debug_instruction(step.next_pc, addiu_t3_1, handler);
        EXPECT_FALSE(step.in_delay_slot);
        EXPECT_EQ(step.next_pc, k.target + 4);
    }
}

// Exceptions in debug code are reported with their code, and leave the registers and the
// program's PC alone; instructions that cannot run there report Reserved Instruction.
TEST(unicorn_cpu, debug_code_exceptions_are_reported_not_taken) {
    struct exception_case {
        const char* name;
        std::uint32_t word;
        int code;
    } cases[] = {
        {"load outside RAM", lw_t2_0_t3, mips_exc::bus_error_data},
        {"overflow", add_t2_t0_t1, mips_exc::overflow},
        {"syscall", syscall_word, mips_exc::syscall},
        {"eret", eret, mips_exc::reserved_instruction},
        {"coprocessor branch", bc1t, mips_exc::reserved_instruction},
    };
    for (const exception_case& k : cases) {
        SCOPED_TRACE(k.name);
        core c;
        board_handler handler;
        c.cpu.set_pc(0x80001000);
        c.cpu.set_gpr(t0, 0x7FFFFFFF);
        c.cpu.set_gpr(t1, 1);
        c.cpu.set_gpr(t2, 99);
        c.cpu.set_gpr(t3, 0x80000000 + ram_size + 0x100);
        const debug_step step = c.cpu.step_debug_instruction(debug_vector, k.word, handler);
        EXPECT_EQ(step.status, debug_step_status::exception);
        EXPECT_EQ(step.exception_code, k.code);
        EXPECT_EQ(c.cpu.gpr(t2), 99u);
        EXPECT_EQ(c.cpu.pc(), 0x80001000u);
    }
}

// A user-mode program does not stop debug code (always kernel mode) from reaching CP0, and
// keeps its mode.
TEST(unicorn_cpu, debug_code_reaches_cp0_from_a_user_mode_program) {
    core c;
    const std::uint32_t user_status = 0x10000010; // CU0 clear, KSU = user
    ASSERT_TRUE(c.cpu.write_cp0(12, 0, user_status));
    EXPECT_EQ(c.cpu.read_cp0(15, 0), 0x00019300u);
    EXPECT_EQ(c.cpu.read_cp0(12, 0), user_status);
}

TEST(unicorn_cpu, registers_round_trip_and_r0_stays_zero) {
    core c;
    for (unsigned i = 0; i < 32; ++i)
        c.cpu.set_gpr(i, 0x01010101u * i + 7);
    for (unsigned i = 0; i < 32; ++i)
        EXPECT_EQ(c.cpu.gpr(i), i == 0 ? 0u : 0x01010101u * i + 7) << i;
    board_handler handler;
    c.cpu.set_gpr(t0, 0x10000);
    c.cpu.set_gpr(t1, 0x30001);
    c.cpu.step_debug_instruction(debug_vector, mult_t0_t1, handler);
    EXPECT_EQ(c.cpu.hi(), 0x3u);
    EXPECT_EQ(c.cpu.lo(), 0x00010000u);
    c.cpu.set_hi(0x12345678);
    c.cpu.set_lo(0x9ABCDEF0);
    EXPECT_EQ(c.cpu.hi(), 0x12345678u);
    EXPECT_EQ(c.cpu.lo(), 0x9ABCDEF0u);
    EXPECT_THROW(c.cpu.gpr(32), std::out_of_range);
}

// MMIO regions see the program's accesses with their size and value, in either byte order.
TEST_P(each_profile, mmio_regions_see_program_accesses) {
    core c(GetParam());
    std::vector<std::tuple<std::uint32_t, unsigned, std::uint32_t>> writes;
    c.cpu.map_mmio(
        0x1F000000, 0x1000,
        [](std::uint32_t offset, unsigned size) {
            return size == 4 ? 0xA0B0C0D0u + offset : 0x5Au;
        },
        [&](std::uint32_t offset, unsigned size, std::uint32_t value) {
            writes.emplace_back(offset, size, value);
        });
    // lui t3,0xbf00; lw t2,8(t3); sw t2,16(t3); lbu v1,3(t3); sb v1,5(t3); sdbbp
    c.place(code, {0x3c0bbf00, 0x8d6a0008, 0xad6a0010, 0x91630003, 0xa1630005, sdbbp});
    c.cpu.set_pc(0x80000000 + code);
    ASSERT_EQ(c.cpu.run().reason, stop_reason::sdbbp);
    EXPECT_EQ(c.cpu.gpr(t2), 0xA0B0C0D8u);
    EXPECT_EQ(c.cpu.gpr(v1), 0x5Au);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], std::make_tuple(0x10u, 4u, 0xA0B0C0D8u));
    EXPECT_EQ(writes[1], std::make_tuple(0x5u, 1u, 0x5Au));
}

TEST(unicorn_cpu, memory_outside_ram_is_refused) {
    core c;
    std::uint8_t bytes[8] = {};
    EXPECT_FALSE(c.cpu.read_physical(ram_size - 4, bytes, 8));
    EXPECT_FALSE(c.cpu.write_physical(ram_size - 4, bytes, 8));
    EXPECT_FALSE(c.cpu.read_word(0x10000000).has_value());
    EXPECT_TRUE(c.cpu.read_physical(ram_size - 8, bytes, 8));
    EXPECT_THROW(c.cpu.map_ram(0x80000, 0x1000), std::runtime_error);
    EXPECT_THROW(c.cpu.map_ram(ram_size + 1, 0x1000), std::runtime_error);
    EXPECT_THROW(c.cpu.map_mmio(unicorn_cpu::default_scratch_physical, 0x1000, {}, {}),
                 std::runtime_error);
    EXPECT_EQ(unicorn_cpu::unmapped_physical(0x80001000), 0x1000u);
    EXPECT_EQ(unicorn_cpu::unmapped_physical(0xBFC00000), 0x1FC00000u);
    EXPECT_FALSE(unicorn_cpu::unmapped_physical(0xC0000000).has_value());
    EXPECT_FALSE(unicorn_cpu::unmapped_physical(0x7FFFFFFF).has_value());
}

// The budget counts whole blocks and stops before the next one runs: a three-instruction loop
// body runs exactly instructions / 3 times.
TEST(unicorn_cpu, a_budget_stops_between_blocks) {
    core c;
    c.place(code, {addiu_v1_1, 0x1000fffe /* b .-4 */, nop});
    c.cpu.set_pc(0x80000000 + code);
    for (std::uint64_t budget : {1u, 30u, 3001u}) {
        c.cpu.set_gpr(v1, 0);
        const run_outcome outcome = c.cpu.run(budget);
        ASSERT_EQ(outcome.reason, stop_reason::budget);
        EXPECT_GE(outcome.instructions, budget);
        EXPECT_EQ(outcome.instructions % 3, 0u);
        EXPECT_EQ(c.cpu.gpr(v1), outcome.instructions / 3);
        EXPECT_EQ(c.cpu.pc(), 0x80000000 + code);
    }
}

// One instruction runs on its own whatever ran before: here code that a run without a count
// (free running) translated after an earlier counted one.
TEST(unicorn_cpu, one_instruction_after_a_free_run_is_one_instruction) {
    core c;
    constexpr std::uint32_t elsewhere = code + 0x100;
    c.place(elsewhere, {li_v0_1, sdbbp});
    c.place(code, {addiu_v1_1, addiu_v1_1, addiu_v1_1, sdbbp});
    c.cpu.set_pc(0x80000000 + elsewhere);
    c.cpu.run_one();
    EXPECT_EQ(c.cpu.gpr(v0), 1u);
    EXPECT_EQ(c.cpu.pc(), 0x80000000 + elsewhere + 4);
    c.cpu.set_gpr(v1, 0);
    c.cpu.set_pc(0x80000000 + code);
    EXPECT_EQ(c.cpu.run().reason, stop_reason::sdbbp);
    EXPECT_EQ(c.cpu.gpr(v1), 3u);
    c.cpu.set_gpr(v1, 0);
    c.cpu.set_pc(0x80000000 + code);
    const run_outcome one = c.cpu.run_one();
    EXPECT_EQ(one.reason, stop_reason::requested);
    EXPECT_EQ(c.cpu.gpr(v1), 1u);
    EXPECT_EQ(c.cpu.pc(), 0x80000000 + code + 4);
}

TEST(unicorn_cpu, a_fetch_outside_memory_is_a_fault) {
    core c;
    c.cpu.set_pc(0x80000000 + ram_size + 0x1000);
    const run_outcome outcome = c.cpu.run();
    EXPECT_EQ(outcome.reason, stop_reason::fault);
    EXPECT_FALSE(outcome.message.empty());
}

// The demo program, loaded from its ELF file, runs free; an instruction budget stops it at a
// block boundary, and its memory shows the work done.
class demo_program : public ::testing::TestWithParam<cpu_byte_order> {
protected:
    void SetUp() override {
        if (programs_dir().empty())
            GTEST_FAIL() << "the MIPS programs are not built";
        const std::string order = GetParam() == cpu_byte_order::big ? "be" : "le";
        image = std::make_unique<elf_image>(
            elf_image::read_file(programs_dir() + "/mips_board_demo_" + order + ".elf"));
        board = std::make_unique<core>(find_cpu_profile("24Kf", GetParam()));
        board->cpu.set_pc(image->load_into(board->cpu));
    }
    std::uint32_t word_at(const char* symbol, std::uint32_t offset = 0) {
        const std::optional<std::uint32_t> address = image->symbol(symbol);
        EXPECT_TRUE(address.has_value()) << symbol;
        return board->cpu.read_word(*unicorn_cpu::unmapped_physical(*address) + offset).value();
    }
    std::unique_ptr<elf_image> image;
    std::unique_ptr<core> board;
};

INSTANTIATE_TEST_SUITE_P(orders, demo_program,
                         ::testing::Values(cpu_byte_order::big, cpu_byte_order::little));

TEST_P(demo_program, runs_within_a_budget_and_shows_its_work) {
    std::uint32_t last_counter = 0;
    for (int slice = 0; slice < 3; ++slice) {
        const run_outcome outcome = board->cpu.run(20000);
        ASSERT_EQ(outcome.reason, stop_reason::budget);
        EXPECT_GE(outcome.instructions, 20000u);
        EXPECT_LT(outcome.instructions, 21000u);
        const std::uint32_t counter = word_at("demo_counter");
        // About 30 instructions a round.
        EXPECT_GT(counter, last_counter + 400);
        last_counter = counter;
        // The last round's slot of the ring buffer holds round * 3 + 1 (the round counter is
        // one behind the counter unless the stop fell between the store and the count).
        const std::uint32_t round = counter - 1;
        const std::uint32_t slot = word_at("demo_buffer", (round % 64) * 4);
        EXPECT_TRUE(slot == round * 3 + 1 || slot == (round + 1) * 3 + 1) << slot;
    }
}

// The board stops a free run from another thread (the scan thread); a stop asked for before
// the run ends it at once, and can be withdrawn.
TEST_P(demo_program, stops_on_request_from_another_thread) {
    run_outcome outcome;
    std::thread runner([&] { outcome = board->cpu.run(); });
    while (!board->cpu.running())
        std::this_thread::yield();
    board->cpu.request_stop();
    runner.join();
    EXPECT_EQ(outcome.reason, stop_reason::requested);
    EXPECT_FALSE(board->cpu.running());
    // The PC is where the run stopped, so running on continues the program.
    const std::uint32_t before = word_at("demo_counter");
    ASSERT_EQ(board->cpu.run(5000).reason, stop_reason::budget);
    EXPECT_GT(word_at("demo_counter"), before);

    board->cpu.request_stop();
    const std::uint32_t pc = board->cpu.pc();
    outcome = board->cpu.run();
    EXPECT_EQ(outcome.reason, stop_reason::requested);
    EXPECT_EQ(outcome.instructions, 0u);
    EXPECT_EQ(board->cpu.pc(), pc);
    board->cpu.request_stop();
    board->cpu.clear_stop_request();
    EXPECT_EQ(board->cpu.run(1000).reason, stop_reason::budget);
}

// A software breakpoint written over demo_tick stops every round there.
TEST_P(demo_program, stops_at_an_sdbbp_written_over_a_function) {
    ASSERT_EQ(board->cpu.run(3000).reason, stop_reason::budget);
    const std::uint32_t tick = *image->symbol("demo_tick");
    const std::uint32_t physical = *unicorn_cpu::unmapped_physical(tick);
    const std::uint32_t original = *board->cpu.read_word(physical);
    ASSERT_TRUE(board->cpu.write_word(physical, sdbbp));
    run_outcome outcome = board->cpu.run();
    ASSERT_EQ(outcome.reason, stop_reason::sdbbp);
    EXPECT_EQ(outcome.pc, tick);
    const std::uint32_t counter = word_at("demo_counter");
    // Put the instruction back, run one round and come back to the breakpoint.
    ASSERT_TRUE(board->cpu.write_word(physical, original));
    ASSERT_EQ(board->cpu.run(10).reason, stop_reason::budget);
    ASSERT_TRUE(board->cpu.write_word(physical, sdbbp));
    outcome = board->cpu.run();
    ASSERT_EQ(outcome.reason, stop_reason::sdbbp);
    EXPECT_EQ(outcome.pc, tick);
    EXPECT_EQ(word_at("demo_counter"), counter + 1);
}

// The register program leaves register n holding n * 0x01010101 (HI 0xA5A5A5A5, LO 0x5A5A5A5A)
// and loops at registers_loaded with them unchanged.
TEST_P(demo_program, register_program_loads_every_register) {
    const std::string order = GetParam() == cpu_byte_order::big ? "be" : "le";
    const elf_image program =
        elf_image::read_file(programs_dir() + "/mips_board_registers_" + order + ".elf");
    core c(find_cpu_profile("24Kf", GetParam()));
    c.cpu.set_pc(program.load_into(c.cpu));
    c.cpu.run(1000);
    const std::uint32_t loop = program.symbol("registers_loaded").value();
    EXPECT_TRUE(c.cpu.pc() == loop || c.cpu.pc() == loop + 4) << std::hex << c.cpu.pc();
    for (unsigned n = 0; n < 32; ++n)
        EXPECT_EQ(c.cpu.gpr(n), n * 0x01010101u) << "register " << n;
    EXPECT_EQ(c.cpu.hi(), 0xA5A5A5A5u);
    EXPECT_EQ(c.cpu.lo(), 0x5A5A5A5Au);
}

// Debug code's common instructions are interpreted outside Unicorn: the same random streams of
// them (ALU, shifts, HI/LO, loads and stores through kseg0 and kseg1, misaligned ones, reserved
// field values, the odd instruction Unicorn keeps) leave the same registers, memory and
// outcomes as when every one runs on Unicorn.
struct no_handler : debug_access_handler {
    bool claims(std::uint32_t) override { return false; }
    std::optional<std::uint32_t> load(std::uint32_t, unsigned) override { return std::nullopt; }
    bool store(std::uint32_t, unsigned, std::uint32_t) override { return false; }
};

std::uint32_t random_debug_instruction(std::mt19937& random) {
    auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    // A few registers, so that results feed later instructions and equal operands are common;
    // destinations avoid s0..s2, the memory bases.
    static constexpr unsigned sources[] = {0, 2, 3, 4, 5, 6, 16, 17, 18};
    static constexpr unsigned destinations[] = {0, 2, 3, 4, 5, 6};
    auto destination = [&]() { return destinations[pick(std::size(destinations))]; };
    const unsigned rs = sources[pick(std::size(sources))];
    const unsigned rt = sources[pick(std::size(sources))];
    const unsigned sa = pick(4) == 0 ? pick(32) : 0;
    const std::uint32_t immediate = random() & 0xFFFFu;
    static constexpr unsigned functs[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x0A, 0x0B, 0x0F,
                                          0x10, 0x11, 0x12, 0x13, 0x18, 0x19, 0x20, 0x21, 0x22,
                                          0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x1A};
    static constexpr unsigned immediates[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    static constexpr unsigned memory[] = {0x20, 0x21, 0x23, 0x24, 0x25, 0x28, 0x29, 0x2B};
    switch (pick(4)) {
    case 0: {
        const unsigned funct = functs[pick(std::size(functs))];
        // Shifts by amount, HI/LO moves and SYNC with their reserved fields mostly zero.
        const unsigned s = (funct <= 0x03 || funct == 0x0F) && pick(4) != 0 ? pick(2) : rs;
        const unsigned t =
            (funct == 0x0F || funct == 0x10 || funct == 0x12) && pick(4) != 0 ? 0 : rt;
        unsigned d = destination();
        if ((funct == 0x0F || funct == 0x11 || funct == 0x13 || funct == 0x18 || funct == 0x19 ||
             funct == 0x1A) &&
            pick(4) != 0)
            d = 0;
        return s << 21 | t << 16 | d << 11 | sa << 6 | funct;
    }
    case 1: {
        const unsigned opcode = immediates[pick(std::size(immediates))];
        const unsigned s = opcode == 0x0F && pick(4) != 0 ? 0 : rs;
        return opcode << 26 | s << 21 | destination() << 16 | immediate;
    }
    default: {
        const unsigned base = 16 + pick(3);
        if (pick(16) == 0) // SYNCI, at any address
            return 0x01u << 26 | (pick(2) == 0 ? base : rs) << 21 | 0x1Fu << 16 | immediate;
        const unsigned opcode = memory[pick(std::size(memory))];
        const std::uint32_t offset = static_cast<std::uint32_t>(pick(128)) - 64u;
        const unsigned t = opcode >= 0x28 ? rt : destination();
        return opcode << 26 | base << 21 | t << 16 | (offset & 0xFFFFu);
    }
    }
}

// The cache tag and data registers each core kind implements (CP0 28 and 29, selects 0 to 5):
// they keep what debug code writes, the others read 0 whatever is written, so a debugger's
// write-and-read-back finds exactly these. Both the debug code route (MTC0 and MFC0 stepped)
// and the board's own register access see the same set.
TEST_P(each_profile, only_the_cache_registers_of_the_core_kind_keep_a_value) {
    using reg_sel = std::pair<unsigned, unsigned>;
    const std::vector<reg_sel> l1_lo = {{28, 0}, {28, 1}, {28, 2}, {28, 3}};
    const std::map<std::string, std::vector<reg_sel>> kept = {
        {"24Kf", l1_lo}, {"P5600", l1_lo}, {"M14K", {}}, {"PIC32MX", {}}, {"PIC32MZ", {}},
    };
    ASSERT_EQ(kept.count(GetParam().name), 1u) << "no expectation for " << GetParam().name;
    const std::vector<reg_sel>& expected = kept.at(GetParam().name);
    auto pattern = [](unsigned reg, unsigned sel) { return 0x5A00A500u | reg << 4 | sel; };
    auto mtc0 = [](unsigned rt, unsigned rd, unsigned sel) {
        return 0x40800000u | rt << 16 | rd << 11 | sel;
    };
    auto mfc0 = [](unsigned rt, unsigned rd, unsigned sel) {
        return 0x40000000u | rt << 16 | rd << 11 | sel;
    };
    for (bool stepped : {true, false}) {
        SCOPED_TRACE(stepped ? "stepped MTC0/MFC0" : "board register access");
        core c(GetParam());
        c.cpu.enable_cache_arrays(); // as on the board
        no_handler handler;
        // Every register written first, so that registers sharing storage would show.
        for (unsigned reg : {28u, 29u}) {
            for (unsigned sel = 0; sel < 6; ++sel) {
                if (stepped) {
                    c.cpu.set_gpr(4, pattern(reg, sel));
                    ASSERT_EQ(
                        c.cpu.step_debug_instruction(0x80001000, mtc0(4, reg, sel), handler).status,
                        debug_step_status::done);
                } else {
                    ASSERT_TRUE(c.cpu.write_cp0(reg, sel, pattern(reg, sel)));
                }
            }
        }
        for (unsigned reg : {28u, 29u}) {
            for (unsigned sel = 0; sel < 6; ++sel) {
                const bool has = std::find(expected.begin(), expected.end(), reg_sel{reg, sel}) !=
                                 expected.end();
                std::optional<std::uint32_t> value;
                if (stepped) {
                    c.cpu.set_gpr(2, 0xDEAD);
                    ASSERT_EQ(
                        c.cpu.step_debug_instruction(0x80001000, mfc0(2, reg, sel), handler).status,
                        debug_step_status::done);
                    value = c.cpu.gpr(2);
                } else {
                    value = c.cpu.read_cp0(reg, sel);
                }
                EXPECT_EQ(value, has ? pattern(reg, sel) : 0u) << "CP0 " << reg << "." << sel;
            }
        }
    }
}

TEST_P(each_profile, interpreted_debug_code_matches_unicorn) {
    constexpr std::uint32_t window = 0x8000; // physical
    constexpr std::uint32_t window_size = 0x200;
    core interpreted(GetParam());
    core reference(GetParam());
    reference.cpu.set_debug_interpreter(false);
    std::mt19937 random(1234);
    std::vector<std::uint8_t> bytes(window_size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    for (core* c : {&interpreted, &reference})
        ASSERT_TRUE(c->cpu.write_physical(window, bytes.data(), bytes.size()));
    static constexpr std::uint32_t edges[] = {0, 1, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu};
    for (unsigned r = 1; r < 32; ++r) {
        std::uint32_t value = r < 6 ? edges[r - 1] : static_cast<std::uint32_t>(random());
        if (r == 16)
            value = 0x80000000u + window + 0x80; // kseg0
        else if (r == 17)
            value = 0xA0000000u + window + 0x100; // kseg1
        else if (r == 18)
            value = 0x80000000u + window + 0x181; // odd: misaligned halfwords and words
        for (core* c : {&interpreted, &reference})
            c->cpu.set_gpr(r, value);
    }
    for (core* c : {&interpreted, &reference}) {
        c->cpu.set_hi(0x12345678);
        c->cpu.set_lo(0x9ABCDEF0);
    }

    no_handler handler;
    std::uint32_t pc = 0x80001000;
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t word = random_debug_instruction(random);
        SCOPED_TRACE(::testing::Message() << "step " << i << " word 0x" << std::hex << word);
        const debug_step a = interpreted.cpu.step_debug_instruction(pc, word, handler);
        const debug_step b = reference.cpu.step_debug_instruction(pc, word, handler);
        ASSERT_EQ(a.status, b.status);
        ASSERT_EQ(a.exception_code, b.exception_code);
        ASSERT_EQ(a.next_pc, b.next_pc);
        for (unsigned r = 0; r < 32; ++r)
            ASSERT_EQ(interpreted.cpu.gpr(r), reference.cpu.gpr(r)) << "register " << r;
        ASSERT_EQ(interpreted.cpu.hi(), reference.cpu.hi());
        ASSERT_EQ(interpreted.cpu.lo(), reference.cpu.lo());
        pc = a.next_pc;
    }
    std::vector<std::uint8_t> left(window_size), right(window_size);
    ASSERT_TRUE(interpreted.cpu.read_physical(window, left.data(), left.size()));
    ASSERT_TRUE(reference.cpu.read_physical(window, right.data(), right.size()));
    EXPECT_EQ(left, right);
    EXPECT_NE(left, bytes); // the stores did happen
}

// Interpreted stores drop translated code like any host write: code already run sees the new
// instruction.
TEST(unicorn_cpu, interpreted_stores_reach_code_already_run) {
    core c;
    c.place(code, {li_v0_1, sdbbp});
    c.cpu.set_pc(0x80000000u + code);
    ASSERT_EQ(c.cpu.run().reason, stop_reason::sdbbp);
    EXPECT_EQ(c.cpu.gpr(v0), 1u);
    no_handler handler;
    c.cpu.set_gpr(t0, li_v0_2);
    c.cpu.set_gpr(t1, 0xA0000000u + code);
    constexpr std::uint32_t sw_t0_0_t1 = 0xad280000; // sw t0,0(t1)
    ASSERT_EQ(c.cpu.step_debug_instruction(dmseg, sw_t0_0_t1, handler).status,
              debug_step_status::done);
    c.cpu.set_pc(0x80000000u + code);
    ASSERT_EQ(c.cpu.run().reason, stop_reason::sdbbp);
    EXPECT_EQ(c.cpu.gpr(v0), 2u);
}

// Host writes drop translations in batches, before Unicorn next runs: code already run sees
// every word written since, whether the writes were adjacent (a download a word at a time),
// far apart (beyond the distance that joins them to one range), or had a debug instruction run
// on Unicorn between them.
TEST(unicorn_cpu, batched_host_writes_reach_every_piece_of_code_already_run) {
    struct placement {
        const char* what;
        std::vector<std::uint32_t> at; // physical, in write order
        bool step_between;
    };
    const placement cases[] = {
        {"adjacent words", {code, code + 8, code + 16, code + 24}, false},
        {"far apart", {code, 0x80000, code + 8, 0xF0000}, false},
        {"far apart, descending", {0xF0000, 0x80000, code}, false},
        {"with a debug step on Unicorn between", {code, 0x80000, code + 8}, true},
    };
    for (const placement& p : cases) {
        SCOPED_TRACE(p.what);
        core c;
        for (std::uint32_t at : p.at) {
            c.place(at, {li_v0_1, sdbbp});
            c.cpu.set_pc(0x80000000u + at);
            ASSERT_EQ(c.cpu.run().reason, stop_reason::sdbbp);
            ASSERT_EQ(c.cpu.gpr(v0), 1u);
        }
        no_handler handler;
        c.cpu.set_gpr(t0, 1);
        c.cpu.set_gpr(t1, 2);
        for (std::uint32_t at : p.at) {
            ASSERT_TRUE(c.cpu.write_word(at, li_v0_2));
            if (p.step_between) {
                // ADD is not interpreted: it runs on Unicorn's scratch page.
                ASSERT_EQ(c.cpu.step_debug_instruction(dmseg, add_t2_t0_t1, handler).status,
                          debug_step_status::done);
            }
        }
        for (std::uint32_t at : p.at) {
            for (std::uint32_t base : {0x80000000u, 0xA0000000u}) {
                c.cpu.set_gpr(v0, 0);
                c.cpu.set_pc(base + at);
                ASSERT_EQ(c.cpu.run().reason, stop_reason::sdbbp);
                EXPECT_EQ(c.cpu.gpr(v0), 2u) << std::hex << base + at;
            }
        }
    }
}

// A device that writes code while the program runs (a flash controller programming the flash
// the program runs from) has it reach the same run: the program jumps to code it ran before and
// finds the new words there.
TEST(unicorn_cpu, writes_during_a_run_reach_that_run) {
    core c;
    constexpr std::uint32_t patched = 0x2000; // physical
    c.place(patched, {li_v0_1, sdbbp});
    c.cpu.set_pc(0x80000000u + patched);
    ASSERT_EQ(c.cpu.run().reason, stop_reason::sdbbp);
    ASSERT_EQ(c.cpu.gpr(v0), 1u);
    c.cpu.map_mmio(
        0x1F000000, 0x1000, [](std::uint32_t, unsigned) { return 0u; },
        [&](std::uint32_t, unsigned, std::uint32_t) { c.cpu.write_word(patched, li_v0_2); });
    // lui t3,0xbf00; sw zero,0(t3); j 0x80002000; nop
    c.place(code, {0x3c0bbf00, 0xad600000, 0x08000800, nop});
    c.cpu.set_pc(0x80000000u + code);
    ASSERT_EQ(c.cpu.run().reason, stop_reason::sdbbp);
    EXPECT_EQ(c.cpu.gpr(v0), 2u);
}

} // namespace
} // namespace xq_testing

namespace xq_testing {
namespace {

// A running program's own stores reach code it ran before: it calls a function, writes a new
// first instruction over it, through kseg0 or kseg1, and calls it again; in the first case the
// function sits in another page, in the second in the page of the caller, whose data word the
// program stores to many times first (Unicorn keeps a map of a page's code once its stores pass
// a count). Both byte orders; the data word and the new instruction are in memory afterwards.
TEST(unicorn_cpu, a_programs_own_stores_reach_code_it_ran_before) {
    struct placement {
        const char* what;
        std::uint32_t function; // physical
        std::uint32_t segment;
    };
    const placement cases[] = {
        {"another page, kseg0", 0x2000, 0x8000},
        {"another page, kseg1", 0x2000, 0xA000},
        {"the caller's page, kseg0", code + 0x100, 0x8000},
        {"the caller's page, kseg1", code + 0x100, 0xA000},
    };
    constexpr std::uint32_t jr_ra = 0x03e00008;
    constexpr std::uint32_t stores = 20;
    for (const cpu_byte_order order : {cpu_byte_order::big, cpu_byte_order::little}) {
        for (const placement& p : cases) {
            SCOPED_TRACE(std::string(p.what) + (order == cpu_byte_order::big ? " be" : " le"));
            core c(find_cpu_profile("24Kf", order));
            c.place(p.function, {li_v0_1, jr_ra, nop});
            const std::uint32_t ori_t1 = 0x35290000 | (p.function & 0xFFFFu);
            c.place(code, {
                              0x3c090000u | p.segment, // lui t1,segment
                              ori_t1,                  // ori t1,t1,function
                              0x0120f809,              // jalr t1
                              nop,
                              0x00401821,          // addu v1,v0,zero
                              0x240a0000 | stores, // li t2,stores
                              0xad2a0040,          // 1: sw t2,0x40(t1)
                              0x254affff,          // addiu t2,t2,-1
                              0x1540fffd,          // bnez t2,1b
                              nop,
                              0xad280000, // sw t0,0(t1)
                              0x0120f809, // jalr t1
                              nop,
                              sdbbp,
                          });
            c.cpu.set_gpr(t0, li_v0_2);
            c.cpu.set_pc(0x80000000u + code);
            const run_outcome outcome = c.cpu.run();
            ASSERT_EQ(outcome.reason, stop_reason::sdbbp) << outcome.message;
            EXPECT_EQ(c.cpu.gpr(v1), 1u);
            EXPECT_EQ(c.cpu.gpr(v0), 2u);
            EXPECT_EQ(c.cpu.read_word(p.function), li_v0_2);
            EXPECT_EQ(c.cpu.read_word(p.function + 0x40), 1u);
        }
    }
}

} // namespace
} // namespace xq_testing
