// How many times XQ-sim waits for its probe while a user reads and writes the memory of a DBU
// cluster's VP: the protocol client drives the real XQ-sim, which reaches the board's DBU over the
// socket TAP (the board program) or over the FTDI stand-in (the cluster inside XQ-sim), halts the
// counting program and writes and reads 64 KiB of ckseg0. The round trips come from XQ-sim's own
// per-command log lines. The same work with the DMXSEG exchanges waited for one by one, and on a
// DBU that completes some exchanges late, must give the same results; lateness only costs more
// round trips. Random memory and register work must leave a cluster debugged with queued
// exchanges as one debugged without.

#include "xq_sim_registers_program.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace xq_sim_board;

// The n64 register naming: every GPR is 8 bytes.
constexpr std::uint32_t abi_n64 = 9;
// A free area of the cluster's 1 MiB of RAM, in ckseg0.
constexpr std::uint64_t scratch = 0xFFFFFFFF80080000u;
constexpr std::uint32_t block_words = 64 * 1024 / 4;

// The DBU's lateness on the late board: every dx_every-th exchange completes dx_hold captures late.
constexpr unsigned dx_hold = 2;
constexpr unsigned dx_every = 7;

struct dbu_case {
    transport way;
    bool big_endian;
};

// A DBU cluster of one core, its exchanges on time or late, debugged with queued exchanges or
// without.
struct dbu_setup {
    bool late = false;
    bool queued = true;
    // How many words of the block the run writes and reads back.
    std::uint32_t words = block_words;
};

// What one run saw: the results, and the round trips of a halt of the running program, the
// first read of all GPRs after it, and the 64 KiB write and read.
struct dbu_record {
    std::vector<std::uint32_t> block;
    std::vector<std::uint64_t> gprs;
    std::vector<std::uint64_t> halted_gprs;
    std::uint64_t halt_trips = 0;
    std::uint64_t gpr_trips = 0;
    std::uint64_t write_trips = 0;
    std::uint64_t read_trips = 0;
};

class XqSimDbuRoundTripTest : public ::testing::TestWithParam<dbu_case> {
protected:
    void SetUp() override {
        if (!available64()) {
            GTEST_FAIL() << "XQ-sim, the board or the 64-bit programs are not built here";
        }
        if (GetParam().way == transport::ftdi && fake_libusb_library() == nullptr) {
            GTEST_FAIL() << "the stand-in libusb is not built here";
        }
        elf_ = program64("dbu_counter", GetParam().big_endian);
        block_.resize(block_words);
        for (std::uint32_t i = 0; i < block_words; ++i) {
            block_[i] = 0x7F4A7C15u * (i + 5);
        }
    }

    std::unique_ptr<session> start(const dbu_setup& setup) const {
        std::string cluster = std::string("dbu,cores=1,endian=") +
                              (GetParam().big_endian ? "big" : "little") + ",budget=200,";
        if (setup.late) {
            cluster += "dxhold=" + std::to_string(dx_hold) +
                       ",dxholdevery=" + std::to_string(dx_every) + ",";
        }
        cluster += "elf=" + elf_;
        const std::string settings =
            std::string("ejtag-queued-scans=") + (setup.queued ? "true" : "false") + "\n";
        std::unique_ptr<session> board;
        if (GetParam().way == transport::socket_tap) {
            board = std::make_unique<session>(std::vector<std::string>{"--tap", cluster},
                                              "dbu round trips", settings);
        } else {
            board = std::make_unique<session>(
                std::filesystem::path(fake_libusb_library()).parent_path().string(), cluster,
                "dbu round trips", settings);
        }
        // The per-command lines are debug lines.
        board->device().WriteSetting(core0, "log level", integer_variant(std::uint32_t{5}),
                                     Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
        board->halt();
        board->wait_stopped();
        return board;
    }

    static void move(session& board, std::uint64_t address, std::uint32_t* words,
                     std::uint32_t count, bool write) {
        std::uint32_t done = 0;
        const TargetAddress at(address, TargetAddress::kind_64);
        if (write) {
            board.device().WriteMemory(board.core, 0, at, 4, count, words, done, host_order,
                                       nullptr, std::nullopt);
        } else {
            board.device().ReadMemory(board.core, 0, at, 4, count, words, done, host_order, nullptr,
                                      std::nullopt);
        }
        EXPECT_EQ(done, count) << (write ? "write" : "read") << " at 0x" << std::hex << address;
    }

    static std::vector<std::uint64_t> gprs(session& board) {
        std::vector<std::uint32_t> ids(32);
        for (std::uint32_t r = 0; r < 32; ++r) {
            ids[r] = r;
        }
        std::vector<std::uint64_t> values;
        for (const integer_variant& value :
             board.device().ReadRegistersByIndex(board.core, ids, abi_n64)) {
            values.push_back(value.to_uint64());
        }
        return values;
    }

    dbu_record run(const dbu_setup& setup) {
        dbu_record record;
        const std::unique_ptr<session> board = start(setup);
        Nail::IDevice& device = board->device();
        const auto trips_of = [&](const std::function<void()>& work) {
            const std::uint64_t before = logged_round_trips(device);
            work();
            return logged_round_trips(device) - before;
        };
        board->resume();
        record.halt_trips = trips_of([&] {
            board->halt();
            board->wait_stopped();
        });
        record.gpr_trips = trips_of([&] { record.halted_gprs = gprs(*board); });
        if (record.halted_gprs.size() > 4) {
            record.halted_gprs[4] = 0;
        }
        std::vector<std::uint32_t> written(block_.begin(), block_.begin() + setup.words);
        record.write_trips =
            trips_of([&] { move(*board, scratch, written.data(), setup.words, true); });
        record.block.assign(setup.words, 0xDEADBEEFu);
        record.read_trips =
            trips_of([&] { move(*board, scratch, record.block.data(), setup.words, false); });
        record.gprs = gprs(*board);
        // The counter, which each run stops at its own count.
        record.gprs[4] = 0;
        return record;
    }

    std::string elf_;
    std::vector<std::uint32_t> block_;
};

// Round trips of a halt, the GPR list after it and each 64 KiB transfer with queued exchanges,
// at most; lower is better.
struct dbu_bounds {
    transport way;
    std::uint64_t halt;
    std::uint64_t gprs;
    std::uint64_t write;
    std::uint64_t read;
};
// The debug monitor moves 4 KiB per command: each costs the lists of its data buffer (which
// carry the parameters of the command too, on a read those of the next one), and the list that
// starts the command and waits for it; both transports take a whole buffer in one list. A ring-bus
// read is one list and a write two; the halt is some thirty of them beside the monitor's
// handshakes, and the GPR list after it the monitor's read between the local throttle's opening
// and its closing (a freeze command and a poll of the throttle).
const dbu_bounds dbu_today[] = {
    {transport::socket_tap, 62, 12, 82, 63},
    {transport::ftdi, 62, 12, 82, 63},
};

TEST_P(XqSimDbuRoundTripTest, SixtyFourKibStayWithinTheirRoundTripsAndLateExchangesOnlyCostMore) {
    const dbu_record queued = run({false, true});
    ASSERT_FALSE(HasFatalFailure());
    // One by one, a word costs the same wherever it is: an eighth of the block shows it at an
    // eighth of the time, and counts for the whole block eight times over.
    constexpr std::uint32_t stepwise_share = 8;
    const dbu_record stepwise = run({false, false, block_words / stepwise_share});
    ASSERT_FALSE(HasFatalFailure());
    const dbu_record late = run({true, true});
    ASSERT_FALSE(HasFatalFailure());

    std::ostringstream table;
    table << transport_name(GetParam().way) << ", DBU "
          << (GetParam().big_endian ? "big" : "little")
          << " endian: round trips (queued / one by one / queued on a DBU with every " << dx_every
          << "th exchange " << dx_hold << " captures late):\n"
          << "  halt: " << queued.halt_trips << " / " << stepwise.halt_trips << " / "
          << late.halt_trips << "\n"
          << "  GPR list: " << queued.gpr_trips << " / " << stepwise.gpr_trips << " / "
          << late.gpr_trips << "\n"
          << "  64 KiB write: " << queued.write_trips << " / "
          << stepwise.write_trips * stepwise_share << " / " << late.write_trips << "\n"
          << "  64 KiB read: " << queued.read_trips << " / " << stepwise.read_trips * stepwise_share
          << " / " << late.read_trips << "\n";
    std::cout << table.str();

    for (const dbu_record* r : {&queued, &stepwise, &late}) {
        EXPECT_TRUE(std::equal(r->block.begin(), r->block.end(), block_.begin()))
            << "the words read back differ from those written";
        EXPECT_EQ(r->gprs, queued.gprs);
        EXPECT_EQ(r->halted_gprs, queued.gprs);
    }
    ASSERT_EQ(queued.gprs.size(), 32u);
    EXPECT_EQ(queued.gprs[6], 0x0123456789ABCDEFull);

    const auto found = std::find_if(std::begin(dbu_today), std::end(dbu_today),
                                    [](const dbu_bounds& b) { return b.way == GetParam().way; });
    ASSERT_NE(found, std::end(dbu_today));
    EXPECT_LE(queued.halt_trips, found->halt);
    EXPECT_LE(queued.gpr_trips, found->gprs);
    EXPECT_LE(queued.halt_trips, stepwise.halt_trips);
    EXPECT_LE(queued.gpr_trips, stepwise.gpr_trips);
    EXPECT_LE(queued.write_trips, found->write);
    EXPECT_LE(queued.read_trips, found->read);
    // One by one, every word costs a round trip or more.
    EXPECT_EQ(queued.block.size(), block_words);
    EXPECT_EQ(late.block.size(), block_words);
    EXPECT_GT(stepwise.write_trips * stepwise_share, 10 * queued.write_trips);
    EXPECT_GT(stepwise.read_trips * stepwise_share, 10 * queued.read_trips);
    EXPECT_GT(late.write_trips, queued.write_trips);
    EXPECT_GT(late.read_trips, queued.read_trips);
}

// Random memory transfers (of 1, 2, 4 and 8-byte elements, any length, written then read back),
// register writes and reads, and runs halted again, on two clusters with late exchanges, one
// debugged with queued exchanges and ring-bus transactions and one without: every result the
// same, and in the end the same memory and GPRs.
TEST_P(XqSimDbuRoundTripTest, RandomWorkLeavesTheSameClusterQueuedOrNot) {
    if (GetParam().way != transport::socket_tap) {
        GTEST_SKIP() << "the transports share the DMXSEG code; the socket TAP is the quicker";
    }
    const std::uint32_t seed =
        static_cast<std::uint32_t>(::testing::UnitTest::GetInstance()->random_seed());
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::unique_ptr<session> boards[2] = {start({true, true}), start({true, false})};
    std::mt19937 random(seed);
    const auto below = [&](std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
    };
    constexpr std::uint32_t area_bytes = 0x6000;
    for (int op = 0; op < 24; ++op) {
        SCOPED_TRACE("operation " + std::to_string(op));
        const std::uint32_t size = 1u << below(4);
        const std::uint32_t count = 1 + below(std::min<std::uint32_t>(6000 / size, 1500));
        const std::uint32_t offset = size * below((area_bytes - size * count) / size + 1);
        const std::uint32_t kind = below(4);
        std::vector<std::uint8_t> bytes(std::size_t{size} * count);
        for (std::uint8_t& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        const std::uint32_t reg = 8 + below(8);
        const std::uint64_t value = (std::uint64_t{random()} << 32) | random();
        std::vector<std::uint8_t> results[2];
        for (int side = 0; side < 2; ++side) {
            session& board = *boards[side];
            std::uint32_t done = 0;
            const TargetAddress at(scratch + offset, TargetAddress::kind_64);
            if (kind == 0) {
                board.device().WriteMemory(board.core, 0, at, size, count, bytes.data(), done,
                                           host_order, nullptr, std::nullopt);
                EXPECT_EQ(done, count);
            } else if (kind == 1) {
                results[side].assign(bytes.size(), 0xA5);
                board.device().ReadMemory(board.core, 0, at, size, count, results[side].data(),
                                          done, host_order, nullptr, std::nullopt);
                EXPECT_EQ(done, count);
            } else if (kind == 3) {
                // The program runs on (it leaves the registers written here alone) and is
                // halted again: the ring bus's run control, the walk to the monitor's DERET
                // and the monitor prepared anew.
                board.resume();
                board.halt();
                board.wait_stopped();
            } else {
                board.device().WriteRegistersByIndex(board.core, {reg}, {integer_variant(value)},
                                                     abi_n64);
                const std::vector<integer_variant> read =
                    board.device().ReadRegistersByIndex(board.core, {reg}, abi_n64);
                EXPECT_EQ(read.at(0).to_uint64(), value);
            }
        }
        EXPECT_TRUE(results[0] == results[1]) << "a read differs";
    }
    std::vector<std::uint32_t> areas[2];
    std::vector<std::uint64_t> registers[2];
    for (int side = 0; side < 2; ++side) {
        areas[side].assign(area_bytes / 4, 0);
        move(*boards[side], scratch, areas[side].data(), area_bytes / 4, false);
        registers[side] = gprs(*boards[side]);
        registers[side][4] = 0;
    }
    EXPECT_TRUE(areas[0] == areas[1]) << "the memory of the clusters differs";
    EXPECT_EQ(registers[0], registers[1]);
}

INSTANTIATE_TEST_SUITE_P(
    TransportsAndByteOrders, XqSimDbuRoundTripTest,
    ::testing::Values(dbu_case{transport::socket_tap, true}, dbu_case{transport::socket_tap, false},
                      dbu_case{transport::ftdi, true}),
    [](const ::testing::TestParamInfo<dbu_case>& info) {
        return std::string(info.param.way == transport::socket_tap ? "SocketTap" : "Ftdi") +
               (info.param.big_endian ? "Big" : "Little");
    });

} // namespace
