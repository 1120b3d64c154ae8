// How many times XQ-sim waits for its probe while a user debugs the simulated board: the protocol
// client drives XQ-sim's MIPS32 core model over the socket TAP and over the FTDI stand-in, halts
// the register program, reads its GPRs and some CP0 registers, writes and reads 64 KiB and
// single-steps. Each operation's round trips come from XQ-sim's own per-command log lines; the
// test prints them, checks them against bounds, and checks every result. The same operations
// with the scans waited for one by one (on a share of the block, as a word costs the same wherever
// it is), and on a board whose processor accesses reach the probe late, must give the same
// results; late accesses only cost more round trips.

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
// One by one, a word costs the same wherever it is: the runs with scans waited for one by one
// move a sixteenth of the block, and their round trips count for the whole block sixteen times
// over.
constexpr std::uint32_t stepwise_share = 16;
constexpr std::uint32_t stepwise_words = block_words / stepwise_share;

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

// Round trips each operation takes today with queued scans, at most; lower is better. XQ-sim's
// idle steps are off in every run: an idle step between two host commands polls the core, and a
// command after one took a round trip less (the halt and CP0 list of a MIPS64 core, the 64 KiB
// read of a MIPS32 one), so the counts hung on whether the host's commands came more than a poll
// interval apart, which a loaded machine or a faster host changes.
struct bounds {
    transport way;
    std::uint64_t most[operation_count];
};
const bounds today[] = {
    {transport::socket_tap, {6, 1, 3, 110, 57, 40}},
    {transport::ftdi, {6, 1, 3, 110, 57, 40}},
};

// Whether an operation makes processor accesses, so that a late board costs it more: the GPR
// list after a halt is answered from the stores of the halt's save code, only the host
// command's reset check reaches the core.
bool makes_processor_accesses(std::size_t op) {
    return op != gprs;
}

// A run with its scans waited for one by one, its share of the block counted for the whole block.
run_record counted_for_block(run_record r) {
    r.round_trips[write_64k] *= stepwise_share;
    r.round_trips[read_64k] *= stepwise_share;
    return r;
}

class XqSimRoundTripTest : public registers_program_test {
protected:
    void SetUp() override {
        registers_program_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        block_.resize(block_words);
        for (std::uint32_t i = 0; i < block_words; ++i) {
            block_[i] = 0x9E3779B9u * (i + 1);
        }
    }

    // words: how many of the block's words the 64 KiB operations move (the whole block, or a
    // share of it for the runs waiting on their scans one by one).
    run_record run(const board_setup& setup) {
        const std::uint32_t words = setup.queued_scans ? block_words : stepwise_words;
        const std::vector<std::uint32_t> written(block_.begin(), block_.begin() + words);
        run_record record;
        board_setup measured = setup;
        measured.idle_polling = false;
        const std::unique_ptr<session> board = program_->start(measured, "round trips");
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
        measure(write_64k, [&] { board->write_words(scratch_area, written); });
        measure(read_64k, [&] { record.block = board->read_words(scratch_area, words); });
        measure(step, [&] {
            board->resume(1);
            const Nail::TamselStatus stepped = board->state();
            record.stepped_state = session::state_of(stepped);
            record.stepped_pc = session::pc_of(stepped);
        });
        return record;
    }

    // What the program and the board make every run see.
    // words: how many of the block's words the run moved.
    void expect_results(const run_record& r, const char* run_name,
                        std::uint32_t words = block_words) {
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
        ASSERT_EQ(r.block.size(), words);
        EXPECT_TRUE(std::equal(r.block.begin(), r.block.end(), block_.begin()))
            << "the words read back differ from those written";
        EXPECT_EQ(r.stepped_state, state_single_stepped);
        EXPECT_EQ(r.stepped_pc, program_->loop);
    }

    std::vector<std::uint32_t> block_;
};

TEST_P(XqSimRoundTripTest, OperationsStayWithinTheirRoundTripsAndLateAccessesOnlyCostMore) {
    const run_record queued = run({GetParam(), 0, true});
    ASSERT_FALSE(HasFatalFailure());
    const run_record stepwise = counted_for_block(run({GetParam(), 0, false}));
    ASSERT_FALSE(HasFatalFailure());
    const run_record late = run({GetParam(), late_delay, true});
    ASSERT_FALSE(HasFatalFailure());
    // Every access arriving between a scan's capture and its update: the results only.
    const run_record between = run({GetParam(), 0, true, 0, 1});
    ASSERT_FALSE(HasFatalFailure());

    std::ostringstream table;
    table << transport_name(GetParam()) << " round trips (queued / one by one, the 64 KiB ones "
          << stepwise_share
          << " times those of their share / queued on a board with pracc-delay=" << late_delay
          << "):\n";
    for (std::size_t op = 0; op < operation_count; ++op) {
        table << "  " << operation_names[op] << ": " << queued.round_trips[op] << " / "
              << stepwise.round_trips[op] << " / " << late.round_trips[op] << "\n";
    }
    std::cout << table.str();

    expect_results(queued, "queued");
    expect_results(stepwise, "one by one", stepwise_words);
    expect_results(late, "late accesses");
    expect_results(between, "accesses between capture and update");
    // The status register too, which the test does not predict.
    EXPECT_EQ(stepwise.cp0, queued.cp0);
    EXPECT_EQ(late.cp0, queued.cp0);
    EXPECT_EQ(between.cp0, queued.cp0);

    const auto found = std::find_if(std::begin(today), std::end(today),
                                    [](const bounds& b) { return b.way == GetParam(); });
    ASSERT_NE(found, std::end(today));
    for (std::size_t op = 0; op < operation_count; ++op) {
        SCOPED_TRACE(operation_names[op]);
        EXPECT_GT(queued.round_trips[op], 0u);
        EXPECT_LE(queued.round_trips[op], found->most[op]);
        EXPECT_LE(queued.round_trips[op], stepwise.round_trips[op]);
        // Each late processor access costs more polls.
        if (makes_processor_accesses(op)) {
            EXPECT_GT(late.round_trips[op], queued.round_trips[op]);
        } else {
            EXPECT_EQ(late.round_trips[op], queued.round_trips[op]);
            EXPECT_EQ(stepwise.round_trips[op], queued.round_trips[op]);
        }
    }
}

TEST_P(XqSimRoundTripTest, PollsLeaveTheValueOfAStoreArrivingBeforeTheirUpdate) {
    // Every access arrives between a scan's capture and its update, and a DATA write in that
    // update replaces a store's value: a poll that writes DATA loses the store it did not see.
    for (const bool queued_scans : {true, false}) {
        SCOPED_TRACE(queued_scans ? "queued" : "one by one");
        board_setup setup{GetParam(), 0, queued_scans, 0, 1};
        setup.racing_data = true;
        const run_record racing = run(setup);
        ASSERT_FALSE(HasFatalFailure());
        expect_results(racing, "stores racing the polls",
                       queued_scans ? block_words : stepwise_words);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, XqSimRoundTripTest,
                         ::testing::Values(transport::socket_tap, transport::ftdi),
                         transport_test_name);

// The board's MIPS64 core on its EJTAG TAP, debugged through XQ-sim's 64-bit core model in both
// byte orders: the counting program is halted in its loop of three instructions, its GPRs and
// some CP0 registers read, 64 KiB of ckseg0 written and read, the core single-stepped and let
// run. The results and the program's registers (but its counter) must be the same queued, one by
// one and on the late board.

// The n64 register naming: every GPR is 8 bytes.
constexpr std::uint32_t abi_n64 = 9;
// The register the loop counts in, and a free area beyond the monitor at the start of RAM, reached
// through ckseg0 as a program's code and data are (the fast monitor synchronises each word it
// writes with the instruction cache).
constexpr std::uint32_t counter_gpr = 4;
constexpr std::uint64_t scratch_area64 = 0xFFFFFFFF80080000u;

struct mips64_case {
    transport way;
    bool big_endian;
};

// The 64 KiB write is the halt's first fast transfer, which loads the fast monitor; the read
// after it finds the monitor in place.
const bounds today64[] = {
    {transport::socket_tap, {8, 1, 4, 142, 59, 37}},
    {transport::ftdi, {8, 1, 4, 142, 59, 37}},
};
// A resume, which the MIPS32 table leaves out: the way out of debug mode ends once the core has
// left it.
constexpr std::uint64_t most_resume_round_trips = 10;

class XqSimMips64RoundTripTest : public ::testing::TestWithParam<mips64_case> {
protected:
    void SetUp() override {
        if (!available64()) {
            GTEST_FAIL() << "XQ-sim, the board or the 64-bit programs are not built here";
        }
        if (GetParam().way == transport::ftdi && fake_libusb_library() == nullptr) {
            GTEST_FAIL() << "the stand-in libusb is not built here";
        }
        elf_ = program64("dbu_counter", GetParam().big_endian);
        // The PCs the inquiry reports keep their low 32 bits.
        loop_ = static_cast<std::uint32_t>(symbol_address64(nm64_file(), elf_, "count_loop"));
        block_.resize(block_words);
        for (std::uint32_t i = 0; i < block_words; ++i) {
            block_[i] = 0x7F4A7C15u * (i + 3);
        }
    }

    std::unique_ptr<session> start(unsigned pracc_delay, bool queued_scans,
                                   unsigned pracc_between = 0, bool racing_data = false) const {
        const std::string core = tap64(attachment64::ejtag, GetParam().big_endian, elf_, 1,
                                       "pracc-delay=" + std::to_string(pracc_delay) +
                                           ",pracc-between=" + std::to_string(pracc_between) +
                                           (racing_data ? ",racing-data," : ","));
        const std::string settings = std::string("ejtag-queued-scans=") +
                                     (queued_scans ? "true" : "false") + "\n" + no_idle_polling;
        std::unique_ptr<session> board;
        if (GetParam().way == transport::socket_tap) {
            board = std::make_unique<session>(std::vector<std::string>{"--tap", core},
                                              "mips64 round trips", settings);
        } else {
            board = std::make_unique<session>(
                std::filesystem::path(fake_libusb_library()).parent_path().string(), core,
                "mips64 round trips", settings);
        }
        // The per-command lines are debug lines.
        board->device().WriteSetting(core0, "log level", integer_variant(std::uint32_t{5}),
                                     Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
        return board;
    }

    // One run; resume_trips gets the round trips of the resume that ends it.
    run_record run(unsigned pracc_delay, bool queued_scans, std::uint64_t& resume_trips,
                   unsigned pracc_between = 0, bool racing_data = false) {
        run_record record;
        const std::unique_ptr<session> board =
            start(pracc_delay, queued_scans, pracc_between, racing_data);
        Nail::IDevice& device = board->device();
        const auto trips_of = [&](const std::function<void()>& work) {
            const std::uint64_t before = logged_round_trips(device);
            work();
            return logged_round_trips(device) - before;
        };
        const auto registers = [&](const std::vector<std::uint32_t>& ids) {
            std::vector<std::uint64_t> values;
            for (const integer_variant& value :
                 device.ReadRegistersByIndex(board->core, ids, abi_n64)) {
                values.push_back(value.to_uint64());
            }
            return values;
        };
        // The block's words moved, a share of them when the scans are waited for one by one.
        const std::uint32_t count = queued_scans ? block_words : stepwise_words;
        const auto memory = [&](std::uint32_t* words, bool write) {
            std::uint32_t done = 0;
            const TargetAddress at(scratch_area64, TargetAddress::kind_64);
            if (write) {
                device.WriteMemory(board->core, 0, at, 4, count, words, done, host_order, nullptr,
                                   std::nullopt);
            } else {
                device.ReadMemory(board->core, 0, at, 4, count, words, done, host_order, nullptr,
                                  std::nullopt);
            }
            EXPECT_EQ(done, count);
        };
        std::vector<std::uint32_t> gpr_ids(32);
        for (std::uint32_t r = 0; r < 32; ++r) {
            gpr_ids[r] = r;
        }
        // A first halt and resume, so that the halt measured is one of a running core.
        board->halt();
        board->wait_stopped();
        board->resume();

        record.round_trips[halt] = trips_of([&] {
            board->halt();
            record.halted_pc = session::pc_of(board->wait_stopped());
        });
        record.round_trips[gprs] = trips_of([&] { record.gprs = registers(gpr_ids); });
        record.round_trips[cp0] = trips_of([&] {
            record.cp0 = registers({cp0_status, cp0_prid, cp0_config});
        });
        std::vector<std::uint32_t> written(block_.begin(), block_.begin() + count);
        record.round_trips[write_64k] = trips_of([&] { memory(written.data(), true); });
        record.block.assign(count, 0xDEADBEEFu);
        record.round_trips[read_64k] = trips_of([&] { memory(record.block.data(), false); });
        record.round_trips[step] = trips_of([&] {
            board->resume(1);
            const Nail::TamselStatus stepped = board->state();
            record.stepped_state = session::state_of(stepped);
            record.stepped_pc = session::pc_of(stepped);
        });
        resume_trips = trips_of([&] {
            board->resume();
            EXPECT_EQ(session::state_of(board->state()), state_running);
        });
        return record;
    }

    // words: how many of the block's words the run moved.
    void expect_results(const run_record& r, const char* run_name,
                        std::uint32_t words = block_words) {
        SCOPED_TRACE(run_name);
        EXPECT_GE(r.halted_pc, loop_);
        EXPECT_LT(r.halted_pc, loop_ + 12);
        ASSERT_EQ(r.gprs.size(), 32u);
        EXPECT_EQ(r.gprs[2], 5ull << 32);
        EXPECT_EQ(r.gprs[3], (5ull << 32) + 7);
        EXPECT_EQ(r.gprs[6], 0x0123456789ABCDEFull);
        EXPECT_EQ(r.gprs[7], 0xFEDCBA9876543210ull);
        EXPECT_EQ(r.gprs[16], 0x8000A5A55A5A0001ull);
        EXPECT_GT(r.gprs[counter_gpr], 0u);
        ASSERT_EQ(r.cp0.size(), 3u);
        EXPECT_EQ((r.cp0[2] & config_be) != 0, GetParam().big_endian);
        ASSERT_EQ(r.block.size(), words);
        EXPECT_TRUE(std::equal(r.block.begin(), r.block.end(), block_.begin()))
            << "the words read back differ from those written";
        EXPECT_EQ(r.stepped_state, state_single_stepped);
        EXPECT_GE(r.stepped_pc, loop_);
        EXPECT_LT(r.stepped_pc, loop_ + 12);
    }

    // The GPRs but the counter, which each run stops at its own count.
    static std::vector<std::uint64_t> fixed_gprs(std::vector<std::uint64_t> values) {
        if (values.size() > counter_gpr) {
            values[counter_gpr] = 0;
        }
        return values;
    }

    std::string elf_;
    std::uint32_t loop_ = 0;
    std::vector<std::uint32_t> block_;
};

TEST_P(XqSimMips64RoundTripTest, OperationsStayWithinTheirRoundTripsAndLateAccessesOnlyCostMore) {
    std::uint64_t resumes[4] = {};
    const run_record queued = run(0, true, resumes[0]);
    ASSERT_FALSE(HasFatalFailure());
    const run_record stepwise = counted_for_block(run(0, false, resumes[1]));
    ASSERT_FALSE(HasFatalFailure());
    const run_record late = run(late_delay, true, resumes[2]);
    ASSERT_FALSE(HasFatalFailure());
    // Every access arriving between a scan's capture and its update: the results only.
    const run_record between = run(0, true, resumes[3], 1);
    ASSERT_FALSE(HasFatalFailure());

    std::ostringstream table;
    table << transport_name(GetParam().way) << ", MIPS64 "
          << (GetParam().big_endian ? "big" : "little") << " endian: round trips (queued / one "
          << "by one, the 64 KiB ones " << stepwise_share << " times those of their share / "
          << "queued on a board with pracc-delay=" << late_delay << "):\n";
    for (std::size_t op = 0; op < operation_count; ++op) {
        table << "  " << operation_names[op] << ": " << queued.round_trips[op] << " / "
              << stepwise.round_trips[op] << " / " << late.round_trips[op] << "\n";
    }
    table << "  resume: " << resumes[0] << " / " << resumes[1] << " / " << resumes[2] << "\n";
    std::cout << table.str();

    expect_results(queued, "queued");
    expect_results(stepwise, "one by one", stepwise_words);
    expect_results(late, "late accesses");
    expect_results(between, "accesses between capture and update");
    EXPECT_EQ(fixed_gprs(stepwise.gprs), fixed_gprs(queued.gprs));
    EXPECT_EQ(fixed_gprs(late.gprs), fixed_gprs(queued.gprs));
    EXPECT_EQ(fixed_gprs(between.gprs), fixed_gprs(queued.gprs));
    EXPECT_EQ(stepwise.cp0, queued.cp0);
    EXPECT_EQ(late.cp0, queued.cp0);
    EXPECT_EQ(between.cp0, queued.cp0);

    const auto found = std::find_if(std::begin(today64), std::end(today64),
                                    [](const bounds& b) { return b.way == GetParam().way; });
    ASSERT_NE(found, std::end(today64));
    for (std::size_t op = 0; op < operation_count; ++op) {
        SCOPED_TRACE(operation_names[op]);
        EXPECT_LE(queued.round_trips[op], found->most[op]);
        EXPECT_LE(queued.round_trips[op], stepwise.round_trips[op]);
        if (makes_processor_accesses(op)) {
            EXPECT_GT(late.round_trips[op], queued.round_trips[op]);
        } else {
            EXPECT_EQ(late.round_trips[op], queued.round_trips[op]);
        }
    }
    EXPECT_LE(resumes[0], most_resume_round_trips);
    EXPECT_GT(resumes[2], resumes[0]);
}

TEST_P(XqSimMips64RoundTripTest, PollsLeaveTheValueOfAStoreArrivingBeforeTheirUpdate) {
    // As on the MIPS32 core: every access arrives between a capture and its update, and a DATA
    // write in that update replaces a store's value.
    for (const bool queued_scans : {true, false}) {
        SCOPED_TRACE(queued_scans ? "queued" : "one by one");
        std::uint64_t resume_trips = 0;
        const run_record racing = run(0, queued_scans, resume_trips, 1, true);
        ASSERT_FALSE(HasFatalFailure());
        expect_results(racing, "stores racing the polls",
                       queued_scans ? block_words : stepwise_words);
    }
}

// The fast monitor runs on $10, $11 and $31: its call saves them and its way back gives them
// their values again, as short constants or as loads from the save area. Values of every length
// of constant go out and come back through a transfer each way, queued and on the late board; a
// register given a wrong value by one transfer would be saved wrong by the next one.
TEST_P(XqSimMips64RoundTripTest, FastTransfersGiveTheMonitorsRegistersTheirValuesBack) {
    constexpr std::uint32_t words = 2048;
    const std::vector<std::uint32_t> ids = {10, 11, 31};
    const struct {
        const char* kind;
        std::uint64_t values[3];
    } cases[] = {
        {"one instruction each", {0, 0x7FFF, 0xFFFFFFFFFFFF8123u}},
        {"sign-extended words", {0xFFFFFFFF80001234u, 0x12345678, 0x7FFF0000}},
        {"four instructions", {0x0000000100000000u, 0x0000ABCD00000000u, 0x100000000u}},
        {"whole doublewords", {0x0123456789ABCDEFu, 0xFEDCBA9876543210u, 0x00000000DEADBEEFu}},
    };
    for (const unsigned pracc_delay : {0u, late_delay}) {
        const std::unique_ptr<session> board = start(pracc_delay, true);
        Nail::IDevice& device = board->device();
        board->halt();
        board->wait_stopped();
        const TargetAddress at(scratch_area64, TargetAddress::kind_64);
        std::vector<std::uint32_t> block(block_.begin(), block_.begin() + words);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.kind) + ", pracc-delay=" + std::to_string(pracc_delay));
            device.WriteRegistersByIndex(board->core, ids,
                                         {integer_variant(c.values[0]),
                                          integer_variant(c.values[1]),
                                          integer_variant(c.values[2])},
                                         abi_n64);
            std::uint32_t done = 0;
            device.WriteMemory(board->core, 0, at, 4, words, block.data(), done, host_order,
                               nullptr, std::nullopt);
            EXPECT_EQ(done, words);
            std::vector<std::uint32_t> back(words, 0);
            const std::uint64_t before = logged_round_trips(device);
            device.ReadMemory(board->core, 0, at, 4, words, back.data(), done, host_order, nullptr,
                              std::nullopt);
            // Through the monitor: a word at a time would cost a wait or more each.
            EXPECT_LT(logged_round_trips(device) - before, words / 4);
            EXPECT_EQ(back, block);
            // The write forgets what the core model kept: the registers are read from the core.
            device.WriteMemory(board->core, 0, at, 4, words, block.data(), done, host_order,
                               nullptr, std::nullopt);
            const std::vector<integer_variant> read =
                device.ReadRegistersByIndex(board->core, ids, abi_n64);
            ASSERT_EQ(read.size(), ids.size());
            for (std::size_t k = 0; k < ids.size(); ++k) {
                EXPECT_EQ(read[k].to_uint64(), c.values[k]) << "$" << ids[k];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    TransportsAndByteOrders, XqSimMips64RoundTripTest,
    ::testing::Values(mips64_case{transport::socket_tap, false},
                      mips64_case{transport::socket_tap, true}, mips64_case{transport::ftdi, false},
                      mips64_case{transport::ftdi, true}),
    [](const ::testing::TestParamInfo<mips64_case>& info) {
        return std::string(info.param.way == transport::socket_tap ? "SocketTap" : "Ftdi") +
               (info.param.big_endian ? "Big" : "Little");
    });

} // namespace
