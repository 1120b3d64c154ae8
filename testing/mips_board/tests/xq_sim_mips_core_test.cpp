// Debugging the simulated MIPS board end to end: this project's protocol client drives the real
// XQ-sim program, whose MIPS32 core model reaches the mips_board program (one MIPS32 core running
// the demo program) over the socket TAP. The demo's symbols come from the MIPS binutils' nm, so
// the addresses checked here are not the model's own idea of the program. Both byte orders.

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/client_interface.h"
#include "protocol/errors/error.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef XQ_SIM_UNDER_TEST
const char* const xq_sim_file = XQ_SIM_UNDER_TEST;
#else
const char* const xq_sim_file = nullptr;
#endif
#ifdef XQ_MIPS_BOARD_PROGRAM
const char* const board_file = XQ_MIPS_BOARD_PROGRAM;
#else
const char* const board_file = nullptr;
#endif
#ifdef XQ_MIPS_BOARD_PROGRAMS
const char* const programs_folder = XQ_MIPS_BOARD_PROGRAMS;
#else
const char* const programs_folder = nullptr;
#endif
#ifdef XQ_MIPS_NM
const char* const nm_file = XQ_MIPS_NM;
#else
const char* const nm_file = nullptr;
#endif

using Nail::TargetSelector;
using test_support::peer_program;

const char* const server_user = "board-tester";
const char* const host_identity = "board-tester@localhost";
const TargetSelector core0(0, 0);

// Register indices of the MIPS naming: GPRs 0 to 31, the PC, and CP0 register r select s at
// 72 + 32 * s + r. Sizes come from the o32 naming.
constexpr std::uint32_t abi_o32 = 6;
constexpr std::uint32_t reg_a0 = 4;
constexpr std::uint32_t reg_sp = 29;
constexpr std::uint32_t reg_pc = 66;
constexpr std::uint32_t cp0_status = 72 + 12;
constexpr std::uint32_t cp0_prid = 72 + 15;
constexpr std::uint32_t cp0_config = 72 + 16;

// Target states of the inquiry.
constexpr std::uint64_t state_running = 0;
constexpr std::uint64_t state_single_stepped = 3;
constexpr std::uint64_t state_sw_break = 6;

// The board's 24Kf: its PRId, Config's BE bit (15) and M bit (31, Config1 present).
constexpr std::uint32_t board_prid = 0x00019300;
constexpr std::uint32_t config_be = 1u << 15;
constexpr std::uint32_t config_m = 1u << 31;

// The board's RAM: 16 MiB from physical 0, seen through kseg0.
constexpr std::uint32_t ram_first = 0x80000000;
constexpr std::uint32_t ram_end = 0x81000000;
// Far above the demo program's image.
constexpr std::uint32_t scratch_area = 0x80400000;

constexpr std::uint32_t sdbbp = 0x7000003F;
// Data order of the memory commands: the host's (this test runs on little-endian hosts).
constexpr std::uint32_t host_order = 0;
constexpr std::uint32_t big_order = 1;

// A symbol of the demo as nm lists it: its address and, for functions and objects, its size.
struct symbol {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

// nm -S prints "address size kind name", or "address kind name" for a symbol without size.
std::map<std::string, symbol> symbols_of(const std::string& elf) {
    const test_support::program_result listed = test_support::run_program({nm_file, "-S", elf});
    if (!listed.succeeded()) {
        throw std::runtime_error("nm failed on " + elf);
    }
    std::map<std::string, symbol> symbols;
    std::istringstream lines(listed.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        for (std::string part; fields >> part;) {
            parts.push_back(part);
        }
        symbol found;
        if (parts.size() == 4) {
            found.size = static_cast<std::uint32_t>(std::stoul(parts[1], nullptr, 16));
        } else if (parts.size() != 3) {
            continue;
        }
        found.address = static_cast<std::uint32_t>(std::stoull(parts[0], nullptr, 16));
        symbols[parts.back()] = found;
    }
    return symbols;
}

class XqSimMipsCoreTest : public ::testing::TestWithParam<bool> {
protected:
    bool big_endian() const { return GetParam(); }

    void SetUp() override {
        if (xq_sim_file == nullptr || board_file == nullptr || programs_folder == nullptr ||
            nm_file == nullptr) {
            GTEST_SKIP() << "XQ-sim, the MIPS board, its programs or the MIPS nm is not built here";
        }
        const std::string elf = std::string(programs_folder) + "/mips_board_demo_" +
                                (big_endian() ? "be" : "le") + ".elf";
        symbols_ = symbols_of(elf);
        for (const char* name :
             {"main", "demo_tick", "demo_counter", "demo_buffer", "_stack_bottom", "_stack_top"}) {
            ASSERT_EQ(symbols_.count(name), 1u) << name << " is not in " << elf;
        }
        board_ = std::make_unique<peer_program>(
            ipc::process::argument_list{board_file, "--tap",
                                        big_endian() ? "mips32" : "mips32,endian=little", "--port",
                                        "0", "--bitbang-port", "0"},
            scratch_.path(), ipc::environment());
        const std::string port = board_->wait_for("ready ");
        ASSERT_FALSE(port.empty());
        Serve("sockettap:127.0.0.1:" + port);
        device_->AutoDetect({});

        // The placeholder that XQ-sim makes while it has no model of the core reads no memory,
        // without an error.
        std::uint32_t value = 0;
        std::uint32_t done = 0;
        device_->ReadMemory(core0, 0, TargetAddress(at("demo_counter"), 0), 4, 1, &value, done,
                            host_order, nullptr, std::nullopt);
        if (done == 0) {
            GTEST_SKIP() << "XQ-sim answers the board's core as a placeholder (no MIPS core model)";
        }
    }

    void Serve(const std::string& sim) {
        const std::string ini = scratch_.path() + "xq.ini";
        std::ofstream(ini) << "[" << name_ << "]\nsim=" << sim << "\n";
        const std::vector<std::string> given = {std::string("USER=") + server_user,
                                                "HOME=" + scratch_.path(),
                                                "ZELKIN_USER_CONFIG=" + scratch_.path()};
        server_ = std::make_unique<peer_program>(
            ipc::process::argument_list{xq_sim_file, "-ini=" + ini, "-name=" + name_},
            scratch_.path(),
            test_support::environment_from(test_support::environment_with(given, {"LOGNAME"})));
        const std::string listening = server_->wait_for("Listening on port ");
        ASSERT_FALSE(listening.empty());
        nail_.reset(Nail::CreateInterface());
        const Nail::OptionMap options{{"tcp-port", listening},
                                      {"fake-ownership", host_identity},
                                      {"command-timeout", "20000"}};
        device_ = nail_->ConnectDevice(
            nullptr, VrellSerialNum(VrellSerialNum::Quillbox, "127.0.0.1"), options);
        ASSERT_NE(device_, nullptr);
        // Polling stays on: the core model notices a core that stopped by itself (at a
        // breakpoint) in XQ-sim's idle step.
    }

    void TearDown() override {
        device_.reset();
        nail_.reset();
        server_.reset();
        board_.reset();
    }

    std::uint32_t at(const std::string& name) const { return symbols_.at(name).address; }
    bool inside(const std::string& function, std::uint32_t pc) const {
        const symbol& s = symbols_.at(function);
        return pc >= s.address && pc < s.address + s.size;
    }

    Nail::TamselStatus state() { return device_->InquiryTarget(core0, 0); }
    std::uint32_t pc_of(const Nail::TamselStatus& status) {
        return static_cast<std::uint32_t>(status.pc);
    }

    void halt() { device_->Suspend({core0}); }
    void resume(std::uint32_t steps = 0) { device_->Resume({core0}, steps); }

    // Polls the state until the core no longer runs; fails the test after the deadline.
    Nail::TamselStatus wait_stopped() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Nail::TamselStatus status = state();
        while ((status.state & 0xFFFFFFFFu) == state_running &&
               std::chrono::steady_clock::now() < deadline) {
            status = state();
        }
        EXPECT_NE(status.state & 0xFFFFFFFFu, state_running) << "the core did not stop";
        return status;
    }

    std::vector<std::uint64_t> registers(const std::vector<std::uint32_t>& ids) {
        const std::vector<integer_variant> values =
            device_->ReadRegistersByIndex(core0, ids, abi_o32);
        std::vector<std::uint64_t> result;
        for (const integer_variant& value : values) {
            result.push_back(value.to_uint64());
        }
        return result;
    }
    std::uint32_t reg(std::uint32_t id) {
        return static_cast<std::uint32_t>(registers({id}).at(0));
    }
    void set_reg(std::uint32_t id, std::uint32_t value) {
        device_->WriteRegistersByIndex(core0, {id}, {integer_variant(value)}, abi_o32);
    }

    // Words in the host's order; each moves all or the test fails.
    std::vector<std::uint32_t> read_words(std::uint32_t address, std::uint32_t count) {
        std::vector<std::uint32_t> words(count, 0xDEADBEEF);
        std::uint32_t done = 0;
        device_->ReadMemory(core0, 0, TargetAddress(address, 0), 4, count, words.data(), done,
                            host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, count) << "read at 0x" << std::hex << address;
        return words;
    }
    std::uint32_t read_word(std::uint32_t address) { return read_words(address, 1).at(0); }
    // One element of 1 or 2 bytes as a number; a refusal fails the test with its text.
    std::uint32_t read_small(std::uint32_t address, std::uint32_t size) {
        std::uint8_t bytes[2] = {};
        std::uint32_t done = 0;
        try {
            device_->ReadMemory(core0, 0, TargetAddress(address, 0), size, 1, bytes, done,
                                host_order, nullptr, std::nullopt);
        } catch (const Nail::Error::any& e) {
            ADD_FAILURE() << size << "-byte read at 0x" << std::hex << address
                          << " refused: " << e.detail;
        }
        EXPECT_EQ(done, 1u);
        return size == 1 ? bytes[0] : std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8;
    }
    void write_words(std::uint32_t address, const std::vector<std::uint32_t>& words) {
        std::uint32_t done = 0;
        device_->WriteMemory(core0, 0, TargetAddress(address, 0), 4,
                             static_cast<std::uint32_t>(words.size()), words.data(), done,
                             host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, words.size()) << "write at 0x" << std::hex << address;
    }
    void write_word(std::uint32_t address, std::uint32_t value) { write_words(address, {value}); }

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

    test_support::scratch_directory scratch_;
    test_support::scoped_environment client_config_{"ZELKIN_USER_CONFIG", scratch_.path().c_str()};
    const std::string name_ = "mips core " + std::to_string(::getpid());
    std::map<std::string, symbol> symbols_;
    std::unique_ptr<peer_program> board_;
    std::unique_ptr<peer_program> server_;
    std::unique_ptr<Nail::Interface> nail_;
    std::unique_ptr<Nail::IDevice> device_;
};

TEST_P(XqSimMipsCoreTest, HaltStopsTheCoreInTheDemoLoop) {
    halt();
    const Nail::TamselStatus status = state();
    EXPECT_NE(status.state & 0xFFFFFFFFu, state_running);
    const std::uint32_t pc = pc_of(status);
    EXPECT_TRUE(inside("main", pc) || inside("demo_tick", pc)) << std::hex << "pc 0x" << pc;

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
    EXPECT_TRUE(inside("main", pc_of(first)) || inside("demo_tick", pc_of(first)))
        << std::hex << pc_of(first);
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

} // namespace
