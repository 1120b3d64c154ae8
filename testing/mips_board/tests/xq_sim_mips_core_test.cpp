// Debugging the simulated MIPS board end to end: this project's protocol client drives the real
// XQ-sim program, whose MIPS32 core model reaches the mips_board program (one MIPS32 core running
// the demo program) over the socket TAP. Both byte orders.

#include "xq_sim_registers_program.h"

#include <iostream>

namespace {

using namespace xq_sim_board;

class XqSimMipsCoreTest : public ::testing::TestWithParam<bool> {
protected:
    bool big_endian() const { return GetParam(); }

    void SetUp() override {
        if (!available()) {
            GTEST_FAIL() << "XQ-sim, the MIPS board, its programs or the MIPS nm is not built here";
        }
        const std::string elf = program("demo", big_endian());
        symbols_ = symbols_of(elf);
        for (const char* name :
             {"main", "demo_tick", "demo_counter", "demo_buffer", "_stack_bottom", "_stack_top"}) {
            ASSERT_EQ(symbols_.count(name), 1u) << name << " is not in " << elf;
        }
        board_ = std::make_unique<session>(
            std::vector<std::string>{"--tap", big_endian() ? "mips32" : "mips32,endian=little"});
        device_ = &board_->device();
    }

    void TearDown() override { board_.reset(); }

    std::uint32_t at(const std::string& name) const { return symbols_.at(name).address; }
    bool inside(const std::string& function, std::uint32_t pc) const {
        const symbol& s = symbols_.at(function);
        return pc >= s.address && pc < s.address + s.size;
    }
    // In one of the demo loop's functions: main, demo_tick, demo_mix (MIPS16e code, the pc with
    // the ISA bit).
    bool in_the_loop(std::uint32_t pc) const {
        return inside("main", pc) || inside("demo_tick", pc) || inside("demo_mix", pc);
    }

    Nail::TamselStatus state() { return board_->state(); }
    std::uint32_t pc_of(const Nail::TamselStatus& status) { return session::pc_of(status); }
    void halt() { board_->halt(); }
    void resume(std::uint32_t steps = 0) { board_->resume(steps); }
    Nail::TamselStatus wait_stopped() { return board_->wait_stopped(); }
    std::vector<std::uint64_t> registers(const std::vector<std::uint32_t>& ids) {
        return board_->registers(ids);
    }
    std::uint32_t reg(std::uint32_t id) { return board_->reg(id); }
    void set_reg(std::uint32_t id, std::uint32_t value) { board_->set_reg(id, value); }
    std::vector<std::uint32_t> read_words(std::uint32_t address, std::uint32_t count) {
        return board_->read_words(address, count);
    }
    std::uint32_t read_word(std::uint32_t address) { return board_->read_word(address); }
    std::uint32_t read_small(std::uint32_t address, std::uint32_t size) {
        return board_->read_small(address, size);
    }
    void write_words(std::uint32_t address, const std::vector<std::uint32_t>& words) {
        board_->write_words(address, words);
    }
    void write_word(std::uint32_t address, std::uint32_t value) {
        board_->write_word(address, value);
    }

    // Resumes and halts until the demo has counted past `above` (the board runs the program
    // between the two commands); fails the test after the deadline.
    std::uint32_t run_until_counter_above(std::uint32_t above) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::uint32_t counter = above;
        while (counter <= above && std::chrono::steady_clock::now() < deadline) {
            resume();
            halt();
            counter = read_word(at("demo_counter"));
        }
        EXPECT_GT(counter, above) << "the demo did not run";
        return counter;
    }

    std::map<std::string, symbol> symbols_;
    std::unique_ptr<session> board_;
    Nail::IDevice* device_ = nullptr;
};

TEST_P(XqSimMipsCoreTest, HaltStopsTheCoreInTheDemoLoop) {
    halt();
    const Nail::TamselStatus status = state();
    EXPECT_NE(status.state & 0xFFFFFFFFu, state_running);
    const std::uint32_t pc = pc_of(status);
    EXPECT_TRUE(in_the_loop(pc)) << std::hex << "pc 0x" << pc;

    // The 32 GPRs and the PC in one list: $zero reads 0, the stack pointer is inside the
    // program's stack, the PC is the state's.
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < 32; ++i) {
        ids.push_back(i);
    }
    ids.push_back(reg_pc);
    const std::vector<std::uint64_t> values = registers(ids);
    ASSERT_EQ(values.size(), 33u);
    EXPECT_EQ(values[0], 0u);
    EXPECT_GE(values[reg_sp], at("_stack_bottom"));
    EXPECT_LE(values[reg_sp], at("_stack_top"));
    EXPECT_EQ(values[32], pc);
    // Stays halted: a second look sees the same.
    EXPECT_EQ(pc_of(state()), pc);
    EXPECT_EQ(reg(reg_pc), pc);
}

TEST_P(XqSimMipsCoreTest, Cp0RegistersDescribeTheBoardsCore) {
    halt();
    const std::vector<std::uint64_t> cp0 = registers({cp0_status, cp0_prid, cp0_config});
    ASSERT_EQ(cp0.size(), 3u);
    EXPECT_EQ(cp0[1], board_prid);
    EXPECT_EQ((cp0[2] & config_be) != 0, big_endian()) << std::hex << cp0[2];
    EXPECT_NE(cp0[2] & config_m, 0u);
    // The demo never touches Status: kernel mode (KSU 0) and BEV as the reset left them.
    const std::uint32_t status = static_cast<std::uint32_t>(cp0[0]);
    EXPECT_EQ(status & 0x18u, 0u) << std::hex << status;
    EXPECT_NE(status & (1u << 22), 0u) << "BEV as the reset left it: 0x" << std::hex << status;
}

TEST_P(XqSimMipsCoreTest, MemoryWordsBlocksAndRamEdges) {
    halt();
    // The counter as the program sees it, word for word the same on a second read.
    const std::uint32_t counter = read_word(at("demo_counter"));
    EXPECT_EQ(read_word(at("demo_counter")), counter);

    // A 64 KiB block, each word different, out and back.
    std::vector<std::uint32_t> block(0x4000);
    for (std::uint32_t i = 0; i < block.size(); ++i) {
        block[i] = 0xA5000000u ^ (i * 0x10001u);
    }
    write_words(scratch_area, block);
    EXPECT_EQ(read_words(scratch_area, static_cast<std::uint32_t>(block.size())), block);

    // The first and last words of RAM.
    const std::uint32_t last = ram_end - 4;
    write_words(ram_first, {0x01020304, 0x05060708});
    write_words(last - 4, {0xCAFEF00D, 0x8BADF00D});
    EXPECT_EQ(read_words(ram_first, 2), (std::vector<std::uint32_t>{0x01020304, 0x05060708}));
    EXPECT_EQ(read_words(last - 4, 2), (std::vector<std::uint32_t>{0xCAFEF00D, 0x8BADF00D}));

    // Past the end of RAM nothing is there: the read fails or moves less than asked, and the
    // core still answers afterwards.
    std::vector<std::uint32_t> past(2, 0);
    std::uint32_t done = 0;
    bool refused = false;
    try {
        device_->ReadMemory(core0, 0, TargetAddress(last, 0), 4, 2, past.data(), done, host_order,
                            nullptr, std::nullopt);
        refused = done < 2;
    } catch (const Nail::Error::any&) {
        refused = true;
    }
    EXPECT_TRUE(refused) << "a read past the end of RAM was reported whole";
    EXPECT_EQ(read_word(last), 0x8BADF00Du);
}

TEST_P(XqSimMipsCoreTest, SubWordAccessInTheCoresOrder) {
    halt();
    // A word written in the host's order lies in memory in the core's: its bytes, read one by
    // one, come in the core's order; and a big-endian word read gives the same bytes.
    write_word(scratch_area, 0x11223344);
    std::uint8_t bytes[4] = {};
    std::uint32_t done = 0;
    device_->ReadMemory(core0, 0, TargetAddress(scratch_area, 0), 1, 4, bytes, done, host_order,
                        nullptr, std::nullopt);
    EXPECT_EQ(done, 4u);
    const std::vector<std::uint8_t> in_memory(bytes, bytes + 4);
    EXPECT_EQ(in_memory, big_endian() ? (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44})
                                      : (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
    // Single bytes and halfwords inside the word, in the core's order too.
    EXPECT_EQ(read_small(scratch_area + 1, 1), big_endian() ? 0x22u : 0x33u);
    EXPECT_EQ(read_small(scratch_area + 2, 2), big_endian() ? 0x3344u : 0x1122u);
    EXPECT_EQ(read_small(scratch_area, 2), big_endian() ? 0x1122u : 0x3344u);
    std::uint8_t big[4] = {};
    device_->ReadMemory(core0, 0, TargetAddress(scratch_area, 0), 4, 1, big, done, big_order,
                        nullptr, std::nullopt);
    EXPECT_EQ(std::vector<std::uint8_t>(big, big + 4),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));

    // One byte written changes only its own byte of the word.
    const std::uint8_t one = 0xAB;
    try {
        device_->WriteMemory(core0, 0, TargetAddress(scratch_area + 1, 0), 1, 1, &one, done,
                             host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, 1u);
    } catch (const Nail::Error::any& e) {
        ADD_FAILURE() << "1-byte write refused: " << e.detail;
    }
    EXPECT_EQ(read_word(scratch_area), big_endian() ? 0x11AB3344u : 0x1122AB44u);
}

TEST_P(XqSimMipsCoreTest, WrittenCounterGrowsAfterResume) {
    halt();
    const std::uint32_t before = read_word(at("demo_counter"));
    EXPECT_GT(run_until_counter_above(before), before);

    // The program goes on from what the probe wrote.
    const std::uint32_t planted = 0x40000000;
    write_word(at("demo_counter"), planted);
    EXPECT_EQ(read_word(at("demo_counter")), planted);
    const std::uint32_t after = run_until_counter_above(planted);
    EXPECT_GT(after, planted);
    EXPECT_LT(after, planted + 0x10000000u);
}

TEST_P(XqSimMipsCoreTest, SoftwareBreakpointStepsAndWrittenRegister) {
    halt();
    const std::uint32_t tick = at("demo_tick");
    const std::uint32_t original = read_word(tick);
    ASSERT_NE(original, sdbbp);
    write_word(tick, sdbbp);
    EXPECT_EQ(read_word(tick), sdbbp);

    // Each round stops at demo_tick with its round number in $a0, which is also the count
    // before the round counts itself.
    std::uint32_t round = 0;
    for (int hit = 0; hit < 3; ++hit) {
        if (hit == 0) {
            resume();
        } else {
            // Over the breakpoint: the original instruction for one step, then the break again.
            write_word(tick, original);
            resume(1);
            const Nail::TamselStatus stepped = wait_stopped();
            EXPECT_EQ(stepped.state & 0xFFFFFFFFu, state_single_stepped);
            EXPECT_EQ(pc_of(stepped), tick + 4);
            write_word(tick, sdbbp);
            resume();
        }
        const Nail::TamselStatus status = wait_stopped();
        EXPECT_EQ(status.state & 0xFFFFFFFFu, state_sw_break) << "hit " << hit;
        EXPECT_EQ(pc_of(status), tick) << "hit " << hit;
        const std::uint32_t a0 = reg(reg_a0);
        EXPECT_EQ(a0, read_word(at("demo_counter"))) << "hit " << hit;
        if (hit > 0) {
            EXPECT_EQ(a0, round + 1) << "hit " << hit;
        }
        round = a0;
    }

    // A written $a0 is the round that demo_tick records: slot 1000 % 64 gets 1000 * 3 + 1.
    const std::uint32_t slot = at("demo_buffer") + 4 * (1000 % 64);
    write_word(slot, 0);
    set_reg(reg_a0, 1000);
    EXPECT_EQ(reg(reg_a0), 1000u);
    write_word(tick, original);
    resume(1);
    wait_stopped();
    write_word(tick, sdbbp);
    resume();
    const Nail::TamselStatus next = wait_stopped();
    EXPECT_EQ(next.state & 0xFFFFFFFFu, state_sw_break);
    EXPECT_EQ(read_word(slot), 3001u);
    // The loop's own round goes on regardless.
    EXPECT_EQ(reg(reg_a0), round + 1);

    // Without the breakpoint the demo runs freely again.
    write_word(tick, original);
    const std::uint32_t counter = read_word(at("demo_counter"));
    EXPECT_GT(run_until_counter_above(counter + 10), counter + 10);
}

TEST_P(XqSimMipsCoreTest, SingleStepsAdvanceThePc) {
    halt();
    const std::uint32_t start = pc_of(state());
    resume(1);
    const Nail::TamselStatus first = wait_stopped();
    EXPECT_EQ(first.state & 0xFFFFFFFFu, state_single_stepped);
    EXPECT_NE(pc_of(first), start);
    EXPECT_TRUE(in_the_loop(pc_of(first))) << std::hex << pc_of(first);
    EXPECT_EQ(reg(reg_pc), pc_of(first));
    resume(1);
    const Nail::TamselStatus second = wait_stopped();
    EXPECT_EQ(second.state & 0xFFFFFFFFu, state_single_stepped);
    EXPECT_NE(pc_of(second), pc_of(first));
}

TEST_P(XqSimMipsCoreTest, ResetHaltedStartsTheProgramAgain) {
    halt();
    const std::uint32_t planted = 0x7FFFFFFF;
    write_word(at("demo_counter"), planted);
    device_->Reset(core0, Nail::ResetType::hard_halt, false);
    const Nail::TamselStatus status = wait_stopped();
    // Halted at the reset vector, before the program cleared its data.
    EXPECT_EQ(pc_of(status), 0xBFC00000u);
    EXPECT_EQ(read_word(at("demo_counter")), planted);

    // Run again, the program starts from its beginning: it clears the counter and counts anew.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::uint32_t counter = planted;
    while ((counter == planted || counter == 0) && std::chrono::steady_clock::now() < deadline) {
        resume();
        halt();
        counter = read_word(at("demo_counter"));
    }
    EXPECT_GT(counter, 0u);
    EXPECT_LT(counter, planted);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XqSimMipsCoreTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "big" : "little";
                         });

// What the core model keeps of a halted thread's registers, with the round trips XQ-sim logs for
// each host command, on the register program (register n holds n * 0x01010101).
class XqSimMipsRegisterKeepingTest : public registers_program_test {
protected:
    // The GPRs and the PC, with the round trips the read took.
    std::vector<std::uint64_t> shown(session& board, std::uint64_t& round_trips) {
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = 0; i < 32; ++i) {
            ids.push_back(i);
        }
        ids.push_back(reg_pc);
        const std::uint64_t before = logged_round_trips(board.device());
        std::vector<std::uint64_t> values = board.registers(ids);
        round_trips = logged_round_trips(board.device()) - before;
        return values;
    }
};

TEST_P(XqSimMipsRegisterKeepingTest, SecondReadIsKeptAndEveryChangeReadsFresh) {
    constexpr std::uint32_t reg_v0 = 2;
    const std::unique_ptr<session> board =
        program_->start(board_setup{GetParam()}, "register keeping");
    program_->halt_in_loop(*board);
    ASSERT_FALSE(HasFatalFailure());

    std::uint64_t first_trips = 0;
    std::uint64_t second_trips = 0;
    const std::vector<std::uint64_t> first = shown(*board, first_trips);
    for (std::uint32_t n = 0; n < 32; ++n) {
        ASSERT_EQ(first[n], registers_program::gpr(n)) << "$" << n;
    }
    ASSERT_EQ(first.back(), program_->loop);
    EXPECT_EQ(shown(*board, second_trips), first);
    std::cout << transport_name(GetParam()) << ": GPRs and PC read first in " << first_trips
              << " round trips, again in " << second_trips << "\n";
    // Again costs only each host command's check for a reset (the thread is known to be halted):
    // no register is read from the core.
    EXPECT_LE(second_trips, 1u);
    EXPECT_LE(second_trips, first_trips);
    // The first, too: the halt's save code stored the GPRs, and the PC is the saved DEPC.
    EXPECT_LE(first_trips, 1u);

    // A written GPR is kept as written: reading it back costs no more than reading again.
    board->set_reg(reg_v0, 0x600DCAFEu);
    std::uint64_t back_trips = 0;
    EXPECT_EQ(shown(*board, back_trips)[reg_v0], 0x600DCAFEu);
    EXPECT_EQ(back_trips, second_trips);

    // The PC moved back to the two instructions that load $2, and two steps: the next read
    // gives what the core holds, the program's value again, as the save code of the last step's
    // entry stored it (so it reads no register from the core either).
    const std::uint32_t load_v0 = symbols_of(program_->elf).at("_start").address + 32;
    board->set_reg(reg_pc, load_v0);
    for (int step = 0; step < 2; ++step) {
        board->resume(1);
        board->wait_stopped();
    }
    std::uint64_t stepped_trips = 0;
    const std::vector<std::uint64_t> stepped = shown(*board, stepped_trips);
    EXPECT_EQ(stepped[reg_v0], registers_program::gpr(reg_v0));
    EXPECT_EQ(stepped.back(), load_v0 + 8);
    EXPECT_LE(stepped_trips, 1u);

    // After a reset that halts the core, the PC is read afresh at the reset vector.
    board->device().Reset(core0, Nail::ResetType::hard_halt, false);
    board->wait_stopped();
    std::uint64_t reset_trips = 0;
    EXPECT_EQ(shown(*board, reset_trips).back(), 0xBFC00000u);
}

INSTANTIATE_TEST_SUITE_P(Transports, XqSimMipsRegisterKeepingTest,
                         ::testing::Values(transport::socket_tap, transport::ftdi),
                         transport_test_name);

// A client that leaves the core halted, and the next one that takes it over: the next finds the
// program's registers, not the values of the probe's own debug-mode code, and its run control
// works. On the register program, whose every GPR holds a known value.
class XqSimMipsTakeOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!available()) {
            GTEST_FAIL() << "XQ-sim, the MIPS board, its programs or the MIPS nm is not built here";
        }
    }

    // Fails the test unless every GPR, HI and LO hold the program's values.
    static void expect_program_registers(session& board, const char* when) {
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = 0; i < 32; ++i) {
            ids.push_back(i);
        }
        ids.push_back(reg_hi);
        ids.push_back(reg_lo);
        const std::vector<std::uint64_t> values = board.registers(ids);
        ASSERT_EQ(values.size(), ids.size());
        for (std::uint32_t n = 0; n < 32; ++n) {
            EXPECT_EQ(values[n], registers_program::gpr(n)) << "$" << n << " " << when;
        }
        EXPECT_EQ(values[32], 0xA5A5A5A5u) << "HI " << when;
        EXPECT_EQ(values[33], 0x5A5A5A5Au) << "LO " << when;
    }
};

TEST_F(XqSimMipsTakeOverTest, NextClientFindsTheProgramsRegistersAndRunsToABreakpoint) {
    const registers_program program;
    struct takeover_case {
        const char* name;
        // How the first client leaves the core halted in the loop.
        bool halted_by_register_read;
        // How the next client starts: on a new connection, or on the same one (a probe reset
        // and a detection each time).
        bool new_connection;
    };
    const takeover_case cases[] = {
        {"a PC read of the running core, then a new client", true, true},
        {"a halt and register reads, then a new client", false, true},
        {"a halt and register reads, then a probe reset", false, false},
    };
    for (const takeover_case& c : cases) {
        SCOPED_TRACE(c.name);
        session board({"--tap", "mips32", "--elf", program.elf}, "take over",
                      "disconnect-latency=infinite\n");
        // The first client: the program reaches its loop, and is halted there.
        program.halt_in_loop(board);
        ASSERT_FALSE(HasFatalFailure());
        if (c.halted_by_register_read) {
            // Running again, then halted by reading its PC, as a script asking for the current
            // instruction set does.
            board.resume();
            EXPECT_EQ(board.reg(reg_pc), program.loop);
        } else {
            expect_program_registers(board, "in the first client");
        }

        if (c.new_connection) {
            board.reconnect();
        } else {
            board.device().Reset(core0, Nail::ResetType::probe, false);
            board.device().AutoDetect({});
        }
        board.halt();
        EXPECT_EQ(session::pc_of(board.state()), program.loop);
        expect_program_registers(board, "when taken over");

        // A breakpoint on the loop: the core runs to it, and its registers, read fresh from the
        // core after the run, are still the program's.
        const std::uint32_t original = board.read_word(program.loop);
        board.write_word(program.loop, sdbbp);
        board.resume();
        const Nail::TamselStatus status = board.wait_stopped();
        EXPECT_EQ(session::state_of(status), state_sw_break);
        EXPECT_EQ(session::pc_of(status), program.loop);
        board.write_word(program.loop, original);
        expect_program_registers(board, "after the run");
    }
}

} // namespace
