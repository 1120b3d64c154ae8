// XQ-sim debugging a 64-bit program on the board's MIPS64 cores, end to end: the protocol client
// drives the real XQ-sim, which finds the cores over the socket TAP (one on an EJTAG TAP, a DBU
// cluster on the DBU's TAP and over APB behind the debug hub) and makes their 64-bit core models.
// The program's loop comes from the MIPS64 nm; its constants are those the program loads.

#include "testing/mips_board/tests/xq_sim_board_session.h"
#include "testing/mips_board/tests/xq_sim_registers_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using attachment = xq_sim_board::attachment64;
using xq_sim_board::nm64_file;
using xq_sim_board::session;

// The n64 register naming: every GPR is 8 bytes.
constexpr std::uint32_t abi_n64 = 9;
constexpr std::uint32_t reg_pc = 66;

// The counter the loop stores, in ckseg0 (physical 0x8000), and a free area of the cluster's
// 1 MiB of RAM.
constexpr std::uint64_t counter_address = 0xFFFFFFFF80008000u;
constexpr std::uint64_t scratch_address = 0xFFFFFFFF80080000u;
constexpr std::uint64_t ckseg0_high = 0xFFFFFFFF00000000u;

// XQ-sim reaches one core on an EJTAG TAP, or a cluster of three on a DBU's TAP or over APB
// behind the debug hub.
struct board_case {
    const char* name;
    attachment way;
    bool big_endian;
};

class XqSimMips64CoreTest : public ::testing::TestWithParam<board_case> {
protected:
    void SetUp() override {
        if (!xq_sim_board::available64()) {
            GTEST_FAIL() << "XQ-sim, the board or the 64-bit programs are not built here";
        }
        const board_case& c = GetParam();
        elf_ = xq_sim_board::program64("dbu_counter", c.big_endian);
        if (c.way == attachment::ejtag) {
            cores_ = 1;
        }
        const std::string tap = xq_sim_board::tap64(c.way, c.big_endian, elf_, cores_);
        session_ = std::make_unique<session>(std::vector<std::string>{"--tap", tap}, "mips64 core");
    }
    void TearDown() override { session_.reset(); }

    std::vector<std::uint64_t> registers(const std::vector<std::uint32_t>& ids,
                                         std::uint32_t core = 0) {
        const std::vector<integer_variant> values =
            session_->device().ReadRegistersByIndex(Nail::TargetSelector(0, core), ids, abi_n64);
        std::vector<std::uint64_t> result;
        for (const integer_variant& value : values) {
            result.push_back(value.to_uint64());
        }
        return result;
    }
    std::vector<std::uint32_t> read_words(std::uint64_t address, std::uint32_t count) {
        std::vector<std::uint32_t> words(count, 0xDEADBEEF);
        std::uint32_t done = 0;
        session_->device().ReadMemory(
            session_->core, 0, TargetAddress(address, TargetAddress::kind_64), 4, count,
            words.data(), done, xq_sim_board::host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, count) << "read at 0x" << std::hex << address;
        return words;
    }
    void write_words(std::uint64_t address, const std::vector<std::uint32_t>& words) {
        std::uint32_t done = 0;
        session_->device().WriteMemory(session_->core, 0,
                                       TargetAddress(address, TargetAddress::kind_64), 4,
                                       static_cast<std::uint32_t>(words.size()), words.data(), done,
                                       xq_sim_board::host_order, nullptr, std::nullopt);
        EXPECT_EQ(done, words.size()) << "write at 0x" << std::hex << address;
    }

    std::string elf_;
    std::uint32_t cores_ = 3;
    std::unique_ptr<session> session_;
};

// One session per attachment (each starts the board's debug monitors, which takes a while).
TEST_P(XqSimMips64CoreTest, HaltInspectChangeAndResume) {
    // After autodetection the cores are the 64-bit models, not placeholders.
    const std::string log =
        session_->device().ReadDiagnosticFile(xq_sim_board::core0, "XQ Info Log");
    // Each core of the cluster got the 64-bit model.
    std::size_t detected = 0;
    for (std::size_t at = log.find("64bit target detected"); at != std::string::npos;
         at = log.find("64bit target detected", at + 1)) {
        ++detected;
    }
    EXPECT_EQ(detected, cores_) << log;
    EXPECT_NE(log.find("Using R6 ISA"), std::string::npos) << log;
    EXPECT_EQ(log.find("Creating Dummy Processor Object Instead"), std::string::npos) << log;
    // The running program is left running by the connection.
    EXPECT_EQ(session::state_of(session_->state()), xq_sim_board::state_running);

    const std::uint64_t loop = xq_sim_board::symbol_address64(nm64_file(), elf_, "count_loop");

    session_->halt();
    const Nail::TamselStatus stopped = session_->wait_stopped();
    // Inside the three instructions of the loop, in ckseg0.
    EXPECT_EQ(loop & ckseg0_high, ckseg0_high) << std::hex << loop;
    EXPECT_GE(stopped.pc, loop) << std::hex << stopped.pc;
    EXPECT_LT(stopped.pc, loop + 12) << std::hex << stopped.pc;

    // The 64-bit values the program loads, whole.
    const std::vector<std::uint64_t> values = registers({2, 3, 6, 7, 16, 5, 4, reg_pc});
    EXPECT_EQ(values[0], 5ull << 32);
    EXPECT_EQ(values[1], (5ull << 32) + 7);
    EXPECT_EQ(values[2], 0x0123456789ABCDEFull);
    EXPECT_EQ(values[3], 0xFEDCBA9876543210ull);
    EXPECT_EQ(values[4], 0x8000A5A55A5A0001ull);
    EXPECT_EQ(values[5], counter_address);
    EXPECT_EQ(values[7], stopped.pc);
    EXPECT_GT(values[6], 0u);

    // Every core of the cluster counts into the same word: with all of them halted, the word
    // holds one core's count, or one behind when that core's store is still to come.
    std::vector<std::uint64_t> counts = {values[6]};
    for (std::uint32_t c = 1; c < cores_; ++c) {
        session_->device().Suspend({Nail::TargetSelector(0, c)});
        counts.push_back(registers({4}, c).at(0));
    }
    const std::vector<std::uint32_t> counter = read_words(counter_address, 2);
    const std::uint64_t low_first = counter[0] | std::uint64_t{counter[1]} << 32;
    const std::uint64_t high_first = counter[1] | std::uint64_t{counter[0]} << 32;
    const std::uint64_t stored = GetParam().big_endian ? high_first : low_first;
    bool matched = false;
    for (std::uint64_t count : counts) {
        matched |= stored == count || stored + 1 == count;
    }
    EXPECT_TRUE(matched) << stored;

    // Words written in ckseg0 read back.
    const std::vector<std::uint32_t> pattern = {0x01234567u, 0x89ABCDEFu, 0xA5A55A5Au,
                                                0u,          0xFFFFFFFFu, 0x80000001u};
    write_words(scratch_address, pattern);
    EXPECT_EQ(read_words(scratch_address, static_cast<std::uint32_t>(pattern.size())), pattern);

    // A register written while halted is what the program continues from.
    session_->device().WriteRegistersByIndex(
        session_->core, {4}, {integer_variant(std::uint64_t{0x100000000ull})}, abi_n64);
    EXPECT_EQ(registers({4}).at(0), 0x100000000ull);

    for (std::uint32_t c = 0; c < cores_; ++c) {
        session_->device().Resume({Nail::TargetSelector(0, c)}, 0);
    }
    EXPECT_EQ(session::state_of(session_->state()), xq_sim_board::state_running);
    session_->halt();
    session_->wait_stopped();
    EXPECT_GT(registers({4}).at(0), 0x100000000ull);
    session_->resume();
}

INSTANTIATE_TEST_SUITE_P(Attachments, XqSimMips64CoreTest,
                         ::testing::Values(board_case{"EjtagLittle", attachment::ejtag, false},
                                           board_case{"EjtagBig", attachment::ejtag, true},
                                           board_case{"TapLittle", attachment::dbu_tap, false},
                                           board_case{"TapBig", attachment::dbu_tap, true},
                                           board_case{"HubLittle", attachment::dbu_hub, false},
                                           board_case{"HubBig", attachment::dbu_hub, true}),
                         [](const ::testing::TestParamInfo<board_case>& info) {
                             return std::string(info.param.name);
                         });

// A DBU cluster's thread stays frozen between host commands, and each command lifts the freeze
// and sets it again: that runs none of the program, so the GPRs read once within a halt are
// answered again without asking the core, for no more than the check for a reset: one ring-bus
// read, three scans of two registers (the request, the poll that sees it taken, the data), each
// a round trip; after the thread ran they are read afresh.
class XqSimMips64KeepingTest : public XqSimMips64CoreTest {
protected:
    // A cluster of one core, so that no other core's polls come between the commands.
    void SetUp() override {
        cores_ = 1;
        XqSimMips64CoreTest::SetUp();
    }
    // The 32 GPRs and the PC, with the round trips the read took.
    std::vector<std::uint64_t> gprs(std::uint64_t& round_trips) {
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = 0; i < 32; ++i) {
            ids.push_back(i);
        }
        ids.push_back(reg_pc);
        const std::uint64_t before = xq_sim_board::logged_round_trips(session_->device());
        std::vector<std::uint64_t> values = registers(ids);
        round_trips = xq_sim_board::logged_round_trips(session_->device()) - before;
        return values;
    }
};

TEST_P(XqSimMips64KeepingTest, RepeatedGprReadsWithinAHaltAreKept) {
    // The per-command round-trip lines are debug lines.
    session_->device().WriteSetting(xq_sim_board::core0, "log level",
                                    integer_variant(std::uint32_t{5}), Nail::kSettingTypeUnsigned32,
                                    Nail::SettingScope::probe);
    session_->halt();
    const Nail::TamselStatus stopped = session_->wait_stopped();
    std::uint64_t first_trips = 0;
    std::uint64_t again_trips = 0;
    const std::vector<std::uint64_t> first = gprs(first_trips);
    EXPECT_EQ(first.back(), stopped.pc);
    EXPECT_EQ(first[6], 0x0123456789ABCDEFull);
    for (int again = 0; again < 3; ++again) {
        EXPECT_EQ(gprs(again_trips), first);
        EXPECT_LE(again_trips, 3u);
    }
    std::cout << GetParam().name << ": GPRs and PC read first in " << first_trips
              << " round trips, again in " << again_trips << "\n";
    EXPECT_LT(again_trips, first_trips);

    // Run on and halted again: the counter in $4 moved on, and the read asks the core.
    session_->resume();
    session_->halt();
    session_->wait_stopped();
    std::uint64_t after_run_trips = 0;
    const std::vector<std::uint64_t> after_run = gprs(after_run_trips);
    EXPECT_GT(after_run[4], first[4]);
    EXPECT_GT(after_run_trips, again_trips);
    session_->resume();
}

INSTANTIATE_TEST_SUITE_P(Attachments, XqSimMips64KeepingTest,
                         ::testing::Values(board_case{"TapLittle", attachment::dbu_tap, false},
                                           board_case{"TapBig", attachment::dbu_tap, true}),
                         [](const ::testing::TestParamInfo<board_case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
