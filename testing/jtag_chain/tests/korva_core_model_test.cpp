/*
 * Drives a simulated multi-threaded core through the words a debugger reads and writes, and checks
 * registers, stop state and logs. To run code, a test fills a small memory with instruction words,
 * sets a thread's program counter, writes 1 to the thread's first control word and calls tick once
 * per instruction. Other tests work the MCM port, the transfer port and the trace counters. Two
 * tests set parts_isa before running, which selects another reading of the instruction words.
 */
#include "testing/jtag_chain/korva_core_model.h"

#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

using xq_testing::korva_core_model;
namespace ins = xq_testing::korva_instruction;
namespace unit = xq_testing::korva_unit;
namespace address = xq_testing::korva_core_address;

// Memory for the core, with words kept by address. Indexing a std::map creates a missing entry as
// 0, so an address no test has filled reads as 0.
class word_map : public korva_core_model::memory_access {
public:
    std::uint32_t load(std::uint32_t a) override { return words[a]; }
    void store(std::uint32_t a, std::uint32_t v) override { words[a] = v; }
    std::map<std::uint32_t, std::uint32_t> words;
};

TEST(korva_core_model_test, the_instructions_do_what_they_say) {
    korva_core_model core(1);
    word_map memory;
    // The branch at 0x108 moves on by two words to 0x110, so the increment at 0x10C is passed over
    // and D0.2 stays at 7.
    memory.words = {
        {0x100, ins::increment_of(2, 7)}, {0x104, ins::store_of(2, 1)}, {0x108, ins::branch_of(2)},
        {0x10C, ins::increment_of(2, 1)}, {0x110, 0x12345678u},         {0x114, 0xAF001234u}};
    // The store at 0x104 takes its address from A0.1 and its data from D0.2.
    core.thread(0).registers[unit::a0][1] = 0x4000;
    core.set_pc(0, 0x100);
    core.write(address::thread_base, 1);
    // Five ticks bring the thread to the stop at 0x114. The other five show that a stopped thread
    // stays where it is.
    for (int i = 0; i < 10; ++i) {
        core.tick(memory);
    }
    // The branch skipped the second increment, the unknown word did nothing, SWITCH stopped.
    EXPECT_EQ(core.thread(0).registers[unit::d0][2], 7u);
    EXPECT_EQ(memory.words[0x4000], 7u);
    EXPECT_EQ(core.pc(0), 0x114u);
    EXPECT_FALSE(core.thread(0).running);
    // Stopped by the program with no stop reason: a Ruv request.
    EXPECT_EQ(core.thread(0).status >> 18 & 0xFu, 0u);
    // A stop by the program leaves 4 in the low three bits, where the step in the next test leaves
    // 6.
    EXPECT_EQ(core.txenable(0) & 7u, 4u);
    EXPECT_EQ(core.hwstat(), 3u);
    // Writing a one clears that bit and leaves the others: 3 becomes 2.
    core.write(address::hwstat, 1);
    EXPECT_EQ(core.hwstat(), 2u);
}

TEST(korva_core_model_test, a_step_stops_after_one_instruction) {
    korva_core_model core(2);
    word_map memory;
    memory.words[0x200] = ins::increment_of(0, 1);
    memory.words[0x204] = ins::increment_of(0, 1);
    core.set_pc(1, 0x200);
    // Thread blocks lie 0x1000 apart and control words 8 bytes apart, so this is word 29 of thread
    // 1. The value 4 is the step bit; it is set before the thread starts, so that it holds for the
    // first instruction.
    core.write(address::thread_base + 0x1000 + 29 * 8, 4);
    core.write(address::thread_base + 0x1000, 1);
    core.tick(memory);
    // The second tick must change nothing. A thread still running would go on to 0x208.
    core.tick(memory);
    EXPECT_EQ(core.pc(1), 0x204u);
    EXPECT_EQ(core.txenable(1) & 7u, 6u);
    // Each thread has four bits here: the 3 that thread 0 showed in the test before appears as
    // 0x30 for thread 1.
    EXPECT_EQ(core.hwstat(), 0x30u);
    EXPECT_FALSE(core.attention());
}

TEST(korva_core_model_test, each_threads_ct29_keeps_its_vantle_mode_beside_the_step_bit) {
    korva_core_model core(2);
    const std::uint32_t ct29[] = {address::thread_base + 29 * 8,
                                  address::thread_base + 0x1000 + 29 * 8};
    // 0x84 is the step bit 4 together with 0x80. Both must be kept, and thread 0's word must stay
    // 0.
    core.write(ct29[1], 0x84);
    EXPECT_EQ(core.control_register(1, 29), 0x84u);
    EXPECT_EQ(core.control_register(0, 29), 0u);
    EXPECT_EQ(core.read(ct29[1]), 0x84u);
    core.write(ct29[0], 0x80);
    EXPECT_EQ(core.control_register(0, 29), 0x80u);
    EXPECT_EQ(core.control_register(1, 29), 0x84u);
    // The other control registers are read as they are kept.
    core.write(address::thread_base + 0x1000 + 28 * 8, 0x8000);
    EXPECT_EQ(core.control_register(1, 28), 0x8000u);
}

TEST(korva_core_model_test, the_software_holds_the_mcm_port_for_the_debuggers_looks) {
    korva_core_model core(1);
    word_map memory;
    memory.words[0x300] = 0xA5000002u;
    memory.words[0x304] = ins::breakpoint;
    // Word 0 of unit 16, which the debugger fetches at the end once it has the port.
    core.load_unit_word(16, 0, 0xC0DE0001u);
    core.set_pc(0, 0x300);
    core.write(address::thread_base, 1);
    core.tick(memory);
    // Two ticks run the words at 0x300 and 0x304, after which the software is the holder of the
    // port.
    core.tick(memory);
    ASSERT_TRUE(core.software_holds_mcm());
    // Claims, transfers and releases of the debugger are lost meanwhile; data reads answer busy.
    core.write(address::mcm_control, korva_core_model::debugger_unit << 20);
    EXPECT_FALSE(core.debugger_holds_mcm());
    EXPECT_EQ(core.read(address::mcm_last_data), korva_core_model::busy_word);
    core.write(address::mcm_control, 0xFFu << 20);
    // The two control writes count as collisions, the data read between them does not.
    EXPECT_EQ(core.mcm_collisions(), 2u);
    // Looking at the holder is what uses up the hold, so these identical reads can't be merged:
    // two show 0x10 and the third shows 0xFC, the port being free.
    EXPECT_EQ(core.read(address::mcm_control) >> 20, 0x10u);
    EXPECT_EQ(core.read(address::mcm_control) >> 20, 0x10u);
    // Given back after two looks.
    EXPECT_EQ(core.read(address::mcm_control) >> 20, 0xFCu);
    core.write(address::mcm_control, korva_core_model::debugger_unit << 20);
    EXPECT_TRUE(core.debugger_holds_mcm());
    // Shifts bind tighter than |, so this is unit 16 in the upper bits and 3 in the lowest two.
    // The transfer makes the word loaded above readable as the last data.
    core.write(address::mcm_control, 3u | 16u << 20);
    EXPECT_EQ(core.read(address::mcm_last_data), 0xC0DE0001u);

    // A hold asked for while the debugger has the port starts at its release.
    core.software_hold_mcm(0x10u, korva_core_model::hold_forever);
    EXPECT_FALSE(core.software_holds_mcm());
    core.write(address::mcm_control, 0xFCu << 20);
    EXPECT_TRUE(core.software_holds_mcm());
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(core.read(address::mcm_control) >> 20, 0x10u);
    }
}

TEST(korva_core_model_test, the_transfer_port_moves_registers_of_the_threads_it_has) {
    korva_core_model core(1);
    // For a write the data word comes first, because writing the request is what moves it.
    core.write(address::transfer_data, 0x55);
    // A request has the unit in its lowest bits, the register index from bit 4, the thread from
    // bit 12 and bit 16 set for a read. Here it is a write to D1.3 of thread 0.
    core.write(address::transfer_request, unit::d1 | 3u << 4);
    EXPECT_EQ(core.thread(0).registers[unit::d1][3], 0x55u);
    core.thread(0).registers[unit::pc][1] = 0x77;
    core.write(address::transfer_request, unit::pc | 1u << 4 | 0x10000u);
    EXPECT_EQ(core.read(address::transfer_data), 0x77u);
    // Thread 2 does not exist: nothing moves.
    core.write(address::transfer_data, 0x99);
    core.write(address::transfer_request, unit::d0 | 2u << 12);
    // The port still answers ready, bit 31, with the request echoed, so a debugger can't tell from
    // this word that nothing was moved.
    EXPECT_EQ(core.read(address::transfer_request), 0x80000000u | unit::d0 | 2u << 12);
    core.write(address::transfer_request, 0x331FF);
    EXPECT_EQ(core.read(address::transfer_request), 0x800331FFu);
}

// A busy port holds its request: the request port shows bit 31 clear for the busy reads, the
// data word keeps its old value until the read that shows ready again carries the transfer out,
// and a request written meanwhile is lost. A port that never gets ready takes no request.
TEST(korva_core_model_test, a_busy_transfer_port_carries_the_request_out_once_ready) {
    namespace tt = xq_testing::korva_trace_register;
    korva_core_model core(4);
    core.set_trace_register(2, tt::ttctrl, 0x600);
    core.write(address::transfer_data, 0x11);
    // The count is in reads of the request port; reading the data word in between does not use any
    // of it up.
    core.transfer_busy_reads = 2;
    const std::uint32_t read_ttctrl = unit::trace | tt::ttctrl << 4 | 2u << 12 | 0x10000u;
    core.write(address::transfer_request, read_ttctrl);
    // If this were carried out it would write 0x11 to a register of thread 0. The later check that
    // the register is 0 shows that it was lost.
    core.write(address::transfer_request, unit::trace | tt::ttexec << 4);
    EXPECT_EQ(core.read(address::transfer_request), read_ttctrl);
    EXPECT_EQ(core.read(address::transfer_data), 0x11u);
    EXPECT_EQ(core.read(address::transfer_request), read_ttctrl);
    // The third read shows ready, and with it the data word changes from 0x11 to the 0x600 of
    // thread 2's register.
    EXPECT_EQ(core.read(address::transfer_request), 0x80000000u | read_ttctrl);
    EXPECT_EQ(core.read(address::transfer_data), 0x600u);
    EXPECT_EQ(core.trace_register(0, tt::ttexec), 0u);
    EXPECT_EQ(core.request_reads, 3u);
    // The log records what the debugger wrote, true for a request and false for data, so the lost
    // request is in it too.
    EXPECT_EQ(core.transfer_writes,
              (std::vector<korva_core_model::transfer_access>{
                  {false, 0x11}, {true, read_ttctrl}, {true, unit::trace | tt::ttexec << 4}}));

    core.transfer_never_ready = true;
    core.write(address::transfer_request, unit::trace | tt::gtexec << 4);
    for (int i = 0; i < 3; ++i) {
        // The port goes on showing the earlier request with bit 31 clear, not the new one.
        EXPECT_EQ(core.read(address::transfer_request), read_ttctrl);
    }
    EXPECT_EQ(core.trace_register(0, tt::gtexec), 0u);

    // The log keeps the first words of a long session only.
    core.transfer_writes.clear();
    const std::uint32_t limit = korva_core_model::transfer_log_limit;
    // Ten words more than the log holds: the last entry is limit - 1, while the data word itself
    // goes on to limit + 9. A full log therefore does not block the port.
    for (std::uint32_t i = 0; i < limit + 10; ++i) {
        core.write(address::transfer_data, i);
    }
    ASSERT_EQ(core.transfer_writes.size(), limit);
    EXPECT_EQ(core.transfer_writes.back().value, limit - 1);
    EXPECT_EQ(core.read(address::transfer_data), limit + 9);
}

// The trace counter words keep what the debugger wrote or the description preset, over a reset
// too, and count the debugger's reads and writes; the words beside them stay plain.
TEST(korva_core_model_test, the_trace_counter_words_keep_their_values_and_count_accesses) {
    korva_core_model core(1);
    // A preset value is not counted as a write by the debugger, so this word's write count is
    // still 0 below.
    core.load_word(address::perf_channel_1, 0xC4A1);
    core.write(address::perf_count_0, 0x30000005);
    core.reset();
    EXPECT_EQ(core.read(address::perf_count_0), 0x30000005u);
    EXPECT_EQ(core.read(address::perf_count_0), 0x30000005u);
    EXPECT_EQ(core.read(address::perf_channel_1), 0xC4A1u);
    EXPECT_EQ(core.counter(address::perf_count_0).reads, 2u);
    // The write was made before the reset, so the counts last over a reset as the values do.
    EXPECT_EQ(core.counter(address::perf_count_0).writes, 1u);
    EXPECT_EQ(core.counter(address::perf_channel_1).reads, 1u);
    EXPECT_EQ(core.counter(address::perf_channel_1).writes, 0u);
    for (const std::uint32_t word : {address::perf_count_1, address::perf_icore_0,
                                     address::perf_icore_1, address::perf_channel_0}) {
        EXPECT_EQ(core.read(word), 0u) << word;
        EXPECT_EQ(core.counter(word).reads, 1u) << word;
    }
    // A neighbour of a counter word keeps its value like other words, and writing it adds nothing
    // to the counter's own count.
    core.write(address::perf_count_0 + 4, 9);
    EXPECT_EQ(core.read(address::perf_count_0 + 4), 9u);
    EXPECT_EQ(core.counter(address::perf_count_0).writes, 1u);
}

TEST(korva_core_model_test, the_port_description_takes_threads_and_the_kdbg_instruction) {
    const auto config = xq_testing::parse_korva_port_description("korva,threads=3,kdbg=9");
    EXPECT_EQ(config.threads, 3u);
    EXPECT_EQ(config.kdbg_select, 9u);
    // 0 and 5 lie just outside the range of one to four threads. The core's constructor makes its
    // own check for 0, as it can be built without a description.
    EXPECT_THROW(xq_testing::parse_korva_port_description("korva,threads=0"),
                 std::invalid_argument);
    EXPECT_THROW(xq_testing::parse_korva_port_description("korva,threads=5"),
                 std::invalid_argument);
    EXPECT_THROW(korva_core_model(0), std::invalid_argument);
}

// A core register of thread 0 as the debugger reads it through the transfer port.
std::uint32_t transferred(korva_core_model& core, std::uint32_t u, std::uint32_t index) {
    core.write(address::transfer_request, u | index << 4 | 0x10000u);
    return core.read(address::transfer_data);
}

// Korva words of the isa=parts set, each one step from a state of its own: the cases of the
// instruction set's description, read back through the transfer port and the CT words.
TEST(korva_core_model_test, the_parts_set_steps_branches_moves_calls_and_arithmetic) {
    constexpr std::uint32_t at = 0x80001000u;
    // In the flag word 8 is zero, 4 negative, 2 overflow and 1 carry or borrow. 0 - 5 gives 1 | 4,
    // and 0x7FFFFFFF + 1 gives 2 | 4.
    constexpr std::uint32_t z = 8, no_flags = 0;
    struct reg {
        std::uint32_t unit, index, value;
    };
    // One instruction with the state before and after it. The PC expected is absolute. Branch
    // offsets count words in a 19-bit signed field, so 0x7FFFE is -2 and leads to at - 8. JUMP
    // adds its 16 bits unsigned: 0x80001000 + 0xFFFC is 0x80010FFC.
    struct step_case {
        const char* name;
        // repeat is the count used by the R branches. It goes down even when the condition is
        // false, 5 to 4, but stays at 0 and lets the branch fall through once it is used up.
        std::uint32_t word, flags, repeat;
        // Registers not listed start at 0. The CALL case needs the old value of its link register
        // for the target, 0x40000000 + 8, before the register receives the return address at + 4.
        std::vector<reg> before;
        std::uint32_t pc, repeat_after;
        std::vector<reg> after;
        std::uint32_t flags_after;
    } cases[] = {
        {"B EQ R with Z and no count falls through", 0xA0000003u, z, 0, {}, at + 4, 0, {}, z},
        {"B EQ R with Z and count 2 branches to itself", 0xA0000003u, z, 2, {}, at, 1, {}, z},
        {"a false R branch counts down", 0xA0000003u, no_flags, 5, {}, at + 4, 4, {}, 0},
        {"NOP", 0xA0FFFFFEu, z, 3, {}, at + 4, 3, {}, z},
        {"B back 2 words", 0xA0000000u | (0x7FFFEu << 5), 0, 0, {}, at - 8, 0, {}, 0},
        {"JUMP D0.2 + 0xFFFC: no sign extension",
         0xAC000000u | 2u << 19 | 0xFFFCu << 3 | 1u,
         0,
         0,
         {{unit::d0, 2, 0x80001000u}},
         0x80010FFCu,
         0,
         {{unit::d0, 2, 0x80001000u}},
         0},
        {"CALL D1.4 + 8 links into D1.4",
         0xAC000000u | 4u << 19 | 8u << 3 | 4u | 2u,
         0,
         0,
         {{unit::d1, 4, 0x40000000u}},
         0x40000008u,
         0,
         {{unit::d1, 4, at + 4}},
         0},
        {"CALLR -1 word links into A0.3",
         0xAB000000u | (0x7FFFFu << 5) | 3u << 3 | 3u,
         0,
         0,
         {},
         at - 4,
         0,
         {{unit::a0, 3, at + 4}},
         0},
        {"the call idiom swaps PC and D1.4",
         0xA3200AA0u,
         0,
         0,
         {{unit::d1, 4, 0x2000u}},
         0x2000u,
         0,
         {{unit::d1, 4, at + 4}},
         0},
        {"the return idiom moves D1.4 into PC, bits 0 and 1 cleared",
         0xA32008A0u,
         0,
         0,
         {{unit::d1, 4, 0x3007u}},
         0x3004u,
         0,
         {{unit::d1, 4, 0x3007u}},
         0},
        {"MOV D0.3 from PC reads the next address",
         0xA3000000u | 3u << 14 | 5u << 10 | 1u << 5,
         0,
         0,
         {},
         at + 4,
         0,
         {{unit::d0, 3, at + 4}},
         0},
        {"MOV D0.3 from PC 1 reads PCX",
         0xA3000000u | 1u << 19 | 3u << 14 | 5u << 10 | 1u << 5,
         0,
         0,
         {{unit::pc, 1, 0x1234u}},
         at + 4,
         0,
         {{unit::d0, 3, 0x1234u}},
         0},
        {"MOV NE not taken",
         0xA3000000u | 1u << 10 | 2u << 5 | 2u << 1,
         z,
         0,
         {{unit::d0, 0, 7}},
         at + 4,
         0,
         {{unit::d1, 0, 0}},
         z},
        {"SUBS D0.1 from 0 by immediate 5 gives -5",
         0x1A000000u | 1u << 19 | 5u << 3 | 4u,
         0,
         0,
         {},
         at + 4,
         0,
         {{unit::d0, 1, 0xFFFFFFFBu}},
         1 | 4},
        {"ADDS D1.2 = D1.0 + A0.1 overflows",
         0x09000000u | 2u << 19 | 0u << 14 | 3u << 12 | 1u << 9 | 1u,
         0,
         0,
         {{unit::d1, 0, 0x7FFFFFFFu}, {unit::a0, 1, 1}},
         at + 4,
         0,
         {{unit::d1, 2, 0x80000000u}},
         2 | 4},
        {"CMP D0.1 with D0.2 borrows",
         0x70000000u | 1u << 14 | 2u << 9,
         0,
         0,
         {{unit::d0, 1, 1}, {unit::d0, 2, 2}},
         at + 4,
         0,
         {{unit::d0, 1, 1}},
         1 | 4},
        {"TST D0.1 with the immediate 0xFFFF0000 (mask form) is zero",
         0x7A000000u | 1u << 19 | 0u << 3 | 4u,
         0,
         0,
         {{unit::d0, 1, 0x0000FFFFu}},
         at + 4,
         0,
         {},
         z},
        {"ADD A1.2 = the address + 8",
         0x83000000u | (0x10u | 2u) << 19 | 8u << 3,
         0,
         0,
         {},
         at + 4,
         0,
         {{unit::a1, 2, at + 8}},
         0},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new core and memory for each case, so no flags, counts or registers carry over.
        korva_core_model core(1);
        core.parts_isa = true;
        word_map memory;
        memory.words[at] = c.word;
        for (const reg& r : c.before) {
            core.thread(0).registers[r.unit][r.index] = r.value;
        }
        core.set_pc(0, at);
        // Control word 2 holds the flags and word 3 the repeat count. Both are written before the
        // last write, of 1 to the first word, starts the thread.
        core.write(address::thread_base + 2 * 8, c.flags);
        core.write(address::thread_base + 3 * 8, c.repeat);
        core.write(address::thread_base + 29 * 8, 4);
        core.write(address::thread_base, 1);
        core.tick(memory);
        // 6 is the state left by a step, so the instruction ended in an ordinary way and not as a
        // stop of its own.
        EXPECT_EQ(core.read(address::thread_base) & 7u, 6u);
        EXPECT_EQ(transferred(core, unit::pc, 0), c.pc);
        EXPECT_EQ(core.read(address::thread_base + 3 * 8), c.repeat_after);
        EXPECT_EQ(core.read(address::thread_base + 2 * 8) & 0x1Fu, c.flags_after);
        for (const reg& r : c.after) {
            EXPECT_EQ(transferred(core, r.unit, r.index), r.value) << r.unit << "." << r.index;
        }
    }
}

// With isa=parts the test set's breakpoint, SWITCH, increment, store and event words keep their
// meaning; its branch is a real MOV, and a MOV form the core does not have only moves the PC on.
TEST(korva_core_model_test, the_parts_set_keeps_the_test_words) {
    korva_core_model core(1);
    core.parts_isa = true;
    word_map memory;
    // 0xA3000001 at 0x108 moves nothing and steps on to 0x10C. Had the thread stopped there, the
    // event and the breakpoint after it would not be reached.
    memory.words = {{0x100, ins::increment_of(2, 7)},
                    {0x104, ins::store_of(2, 1)},
                    {0x108, 0xA3000001u},
                    {0x10C, ins::event_of(xq_testing::korva_event::gate_clock, 9)},
                    {0x110, ins::breakpoint}};
    core.thread(0).registers[unit::a0][1] = 0x4000;
    core.set_pc(0, 0x100);
    core.write(address::thread_base, 1);
    for (int i = 0; i < 5; ++i) {
        core.tick(memory);
    }
    EXPECT_EQ(transferred(core, unit::d0, 2), 7u);
    EXPECT_EQ(memory.words[0x4000], 7u);
    const auto raised = core.take_event();
    EXPECT_EQ(raised.kind, xq_testing::korva_event::gate_clock);
    EXPECT_EQ(raised.reads, 9u);
    // The thread stops on the breakpoint with the PC still at its address, not after it. That lets
    // the word at 0x110 be replaced below and run without setting the PC again.
    EXPECT_EQ(core.pc(0), 0x110u);
    EXPECT_EQ(core.read(address::thread_base) & 7u, 4u);
    EXPECT_EQ(core.read(address::thread_base + 2 * 8), xq_testing::korva_stop::breakpoint_status);
    memory.words[0x110] = 0xAF000000u;
    core.write(address::thread_base, 1);
    core.tick(memory);
    EXPECT_EQ(core.read(address::thread_base) & 7u, 4u);
    // The status changes from the breakpoint's value to 0. This tells the two stops apart, as both
    // leave 4 in the first control word.
    EXPECT_EQ(core.read(address::thread_base + 2 * 8), 0u);
}

} // namespace
