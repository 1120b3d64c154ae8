// How many times XQ-sim waits for its probe while a user debugs the simulated board: the protocol
// client drives XQ-sim's MIPS32 core model over the socket TAP and over the FTDI stand-in, halts
// the register program, reads its GPRs and some CP0 registers, writes and reads 64 KiB and
// single-steps. Each operation's round trips come from XQ-sim's own per-command log lines; the
// test prints them, checks them against bounds, and checks every result. The same operations
// with the scans waited for one by one, and on a board whose processor accesses reach the probe
// late, must give the same results; late accesses only cost more round trips.

#include "xq_sim_registers_program.h"

#include <algorithm>
#include <functional>
#include <iostream>
#include <sstream>

namespace {

using namespace xq_sim_board;

// Captures each processor access stays hidden for on the late board.
constexpr unsigned late_delay = 2;
constexpr std::uint32_t block_words = 64 * 1024 / 4;

// The operations measured, in the order they run.
enum operation : std::size_t { halt, gprs, cp0, write_64k, read_64k, step, operation_count };
const char* const operation_names[operation_count] = {"halt",         "GPR list",    "CP0 list",
                                                      "64 KiB write", "64 KiB read", "single step"};

// What one run saw: the results, and the round trips of each operation.
struct run_record {
    std::uint32_t halted_pc = 0;
    std::vector<std::uint64_t> gprs;
    std::vector<std::uint64_t> cp0;
    std::vector<std::uint32_t> block;
    std::uint32_t stepped_state = 0;
    std::uint32_t stepped_pc = 0;
    std::uint64_t round_trips[operation_count] = {};
};

// Round trips each operation takes today with queued scans, at most; lower is better.
struct bounds {
    transport way;
    std::uint64_t most[operation_count];
};
const bounds today[] = {
    {transport::socket_tap, {35, 72, 14, 930, 405, 100}},
    {transport::ftdi, {35, 72, 14, 675, 141, 100}},
};

class XqSimRoundTripTest : public registers_program_test {
protected:
    void SetUp() override {
        registers_program_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        block_.resize(block_words);
        for (std::uint32_t i = 0; i < block_words; ++i) {
            block_[i] = 0x9E3779B9u * (i + 1);
        }
    }

    run_record run(const board_setup& setup) {
        run_record record;
        const std::unique_ptr<session> board = program_->start(setup, "round trips");
        Nail::IDevice& device = board->device();
        program_->halt_in_loop(*board);
        if (HasFatalFailure()) {
            return record;
        }
        board->resume();
        const auto measure = [&](operation which, const std::function<void()>& work) {
            const std::uint64_t before = logged_round_trips(device);
            work();
            record.round_trips[which] = logged_round_trips(device) - before;
        };
        std::vector<std::uint32_t> gpr_ids(32);
        for (std::uint32_t r = 0; r < 32; ++r) {
            gpr_ids[r] = r;
        }

        measure(halt, [&] { board->halt(); });
        record.halted_pc = session::pc_of(board->state());
        measure(gprs, [&] { record.gprs = board->registers(gpr_ids); });
        measure(cp0, [&] { record.cp0 = board->registers({cp0_status, cp0_prid, cp0_config}); });
        measure(write_64k, [&] { board->write_words(scratch_area, block_); });
        measure(read_64k, [&] { record.block = board->read_words(scratch_area, block_words); });
        measure(step, [&] {
            board->resume(1);
            const Nail::TamselStatus stepped = board->state();
            record.stepped_state = session::state_of(stepped);
            record.stepped_pc = session::pc_of(stepped);
        });
        return record;
    }

    // What the program and the board make every run see.
    void expect_results(const run_record& r, const char* run_name) {
        SCOPED_TRACE(run_name);
        // The loop is a branch to itself: a halt inside it, and a step of it, report the branch.
        EXPECT_EQ(r.halted_pc, program_->loop);
        ASSERT_EQ(r.gprs.size(), 32u);
        for (std::uint32_t n = 0; n < 32; ++n) {
            EXPECT_EQ(r.gprs[n], registers_program::gpr(n)) << "$" << n;
        }
        ASSERT_EQ(r.cp0.size(), 3u);
        EXPECT_EQ(r.cp0[1], board_prid);
        EXPECT_NE(r.cp0[2] & config_be, 0u);
        EXPECT_NE(r.cp0[2] & config_m, 0u);
        EXPECT_TRUE(r.block == block_) << "the 64 KiB read back differ from those written";
        EXPECT_EQ(r.stepped_state, state_single_stepped);
        EXPECT_EQ(r.stepped_pc, program_->loop);
    }

    std::vector<std::uint32_t> block_;
};

TEST_P(XqSimRoundTripTest, OperationsStayWithinTheirRoundTripsAndLateAccessesOnlyCostMore) {
    const run_record queued = run({GetParam(), 0, true});
    ASSERT_FALSE(HasFatalFailure());
    const run_record stepwise = run({GetParam(), 0, false});
    ASSERT_FALSE(HasFatalFailure());
    const run_record late = run({GetParam(), late_delay, true});
    ASSERT_FALSE(HasFatalFailure());

    std::ostringstream table;
    table << transport_name(GetParam())
          << " round trips (queued / one by one / queued on a board with pracc-delay=" << late_delay
          << "):\n";
    for (std::size_t op = 0; op < operation_count; ++op) {
        table << "  " << operation_names[op] << ": " << queued.round_trips[op] << " / "
              << stepwise.round_trips[op] << " / " << late.round_trips[op] << "\n";
    }
    std::cout << table.str();

    expect_results(queued, "queued");
    expect_results(stepwise, "one by one");
    expect_results(late, "late accesses");
    // The status register too, which the test does not predict.
    EXPECT_EQ(stepwise.cp0, queued.cp0);
    EXPECT_EQ(late.cp0, queued.cp0);

    const auto found = std::find_if(std::begin(today), std::end(today),
                                    [](const bounds& b) { return b.way == GetParam(); });
    ASSERT_NE(found, std::end(today));
    for (std::size_t op = 0; op < operation_count; ++op) {
        SCOPED_TRACE(operation_names[op]);
        EXPECT_GT(queued.round_trips[op], 0u);
        EXPECT_LE(queued.round_trips[op], found->most[op]);
        EXPECT_LE(queued.round_trips[op], stepwise.round_trips[op]);
        // Every operation makes processor accesses, and each late one costs more polls.
        EXPECT_GT(late.round_trips[op], queued.round_trips[op]);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, XqSimRoundTripTest,
                         ::testing::Values(transport::socket_tap, transport::ftdi),
                         transport_test_name);

} // namespace
