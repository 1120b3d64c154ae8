// The round trips of the EJTAG engines' block reads and writes over the socket TAP, against the
// board's MIPS32 and MIPS64 cores in both byte orders: a block of the sizes a host moves goes out
// in a bounded number of waits (counted by the socket TAP), moves the same words as the
// transfers served one access per wait, and a transfer that meets a memory fault part way, or a
// core whose accesses reach the probe late, gives the same error, the same words and the same
// core state as those. Uncached blocks keep one load per word and wait.

#include "cores/access/ejtag/ejtag_mips64.h"
#include "foundation/base/exceptions.h"
#include "jtag/tap/socket_tap.h"
#include "targets/mips_register_naming.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/mips_board/tests/ejtag64_board_harness.h"
#include "testing/mips_board/tests/ejtag_board_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using xq_testing::cpu_byte_order;

constexpr std::uint32_t scratch = 0x80800000u;
// The end of the 16 MiB of RAM, as the kseg0 addresses of both boards reach it.
constexpr std::uint32_t ram_end = 0x81000000u;
constexpr std::uint32_t cp0_depc = 24;

std::uint32_t pattern(std::uint32_t i) {
    return i % 7 == 3 ? 0u : 0x9E3779B9u * (i + 1);
}

// The block sizes measured (words), and the round trips each may take at most. A read takes a
// look at the core, one queued run from the address constant to the last store, and the jump
// back (on a 64-bit core a register jump with its own waits), and for a large block at most one
// wait more per 128 words; a write takes a few waits for a sequence's start and end, and at most
// one per 32 words.
struct size_case {
    std::uint32_t words;
    std::uint64_t most_read_round_trips_32;
    std::uint64_t most_read_round_trips_64;
    std::uint64_t most_write_round_trips;
};
const size_case sizes[] = {{1, 3, 4, 6}, {16, 3, 4, 8}, {64, 3, 4, 8}, {1024, 10, 20, 32}};

// When the board's processor accesses reach the probe (ejtag_tap_config's late accesses).
struct timing {
    unsigned delay = 0;
    unsigned spike = 0;
    unsigned between = 0;
};

template <typename Config>
Config timed(Config config, const timing& t) {
    config.tap.pracc_delay = t.delay;
    config.tap.pracc_spike = t.spike;
    config.tap.pracc_between = t.between;
    return config;
}

// What one block read saw.
struct read_outcome {
    std::vector<std::uint32_t> words;
    int error_code = 0;
    std::string error_text;
    std::uint64_t round_trips = 0;
};

// The transfers both boards make, through Board's engine(), board() and round_trips().
template <typename Board>
class block_transfers {
public:
    read_outcome read(std::uint32_t address, std::uint32_t count) {
        read_outcome outcome;
        outcome.words.assign(count + 1, 0x5A5A5A5Au);
        const std::uint64_t before = self().round_trips();
        try {
            self().engine().block_read32(0, {address, ejtag_addressing::size_32},
                                         outcome.words.data(), count);
        } catch (const exceptions::base_exception& error) {
            outcome.error_code = error.code();
            outcome.error_text = error.what();
        }
        outcome.round_trips = self().round_trips() - before;
        return outcome;
    }
    std::uint64_t write(std::uint32_t address, const std::vector<std::uint32_t>& words) {
        const std::uint64_t before = self().round_trips();
        self().engine().block_write32(0, {address, ejtag_addressing::size_32}, words.data(),
                                      static_cast<std::uint32_t>(words.size()), false);
        return self().round_trips() - before;
    }
    void set_queued(bool on) { self().board().settings().ejtag.queued_scans = on; }
    std::uint32_t depc() {
        return static_cast<std::uint32_t>(
            self().engine().read_register(0, targets::mips::cp0_index(cp0_depc, 0)).to_uint64());
    }

private:
    Board& self() { return static_cast<Board&>(*this); }
};

// A MIPS32 board core reached over the socket TAP: the harness's chain behind a chain server.
class mips32_socket_board : public block_transfers<mips32_socket_board> {
public:
    explicit mips32_socket_board(cpu_byte_order order, const timing& t = {}) {
        const xq_testing::mips_core_config config = timed(ejtag_board::board_config(order), t);
        board_ =
            std::make_unique<ejtag_board::harness>(config, [this](std::shared_ptr<tap> in_process) {
                const auto model = std::static_pointer_cast<xq_testing::model_tap>(in_process);
                server_ = std::make_unique<xq_testing::chain_server>(
                    model->chain(), xq_testing::chain_protocol::socket_tap);
                server_->start();
                socket_ =
                    std::make_shared<socket_tap>("127.0.0.1:" + std::to_string(server_->port()));
                socket_->set_ir_lengths({static_cast<std::uint8_t>(xq_testing::ejtag_ir_length)});
                return socket_;
            });
    }
    ~mips32_socket_board() {
        board_.reset();
        socket_.reset();
        server_.reset();
    }

    ejtag_board::harness& board() { return *board_; }
    ejtag_mips32& engine() { return board_->engine(); }
    std::uint64_t round_trips() const { return socket_->round_trips(); }
    void set_word(std::uint32_t address, std::uint32_t value) {
        const auto physical = xq_testing::unicorn_cpu::unmapped_physical(address);
        ASSERT_TRUE(physical.has_value());
        board_->core().with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            return cpu.write_word(*physical, value);
        });
    }
    std::uint32_t word(std::uint32_t address) { return board_->memory_word(address).value_or(0); }

private:
    std::unique_ptr<xq_testing::chain_server> server_;
    std::shared_ptr<socket_tap> socket_;
    std::unique_ptr<ejtag_board::harness> board_;
};

// A MIPS64 board core over the socket TAP, read at kseg0 with 32-bit addressing.
class mips64_socket_board : public block_transfers<mips64_socket_board> {
public:
    explicit mips64_socket_board(cpu_byte_order order, const timing& t = {}) {
        board_ = std::make_unique<ejtag64_board::harness>(
            timed(ejtag64_board::board_config(order), t), ejtag64_board::link::socket);
    }

    ejtag64_board::harness& board() { return *board_; }
    ejtag_mips64& engine() { return board_->engine(); }
    void set_word(std::uint32_t address, std::uint32_t value) {
        ASSERT_TRUE(board_->set_physical(address & 0x1FFFFFFFu, 4, value));
    }
    std::uint32_t word(std::uint32_t address) {
        return static_cast<std::uint32_t>(board_->physical(address & 0x1FFFFFFFu, 4).value_or(0));
    }
    std::uint64_t round_trips() const { return board_->round_trips(); }

private:
    std::unique_ptr<ejtag64_board::harness> board_;
};

template <typename Board>
class block_read_round_trips : public ::testing::Test {
protected:
    void SetUp() override {
        const bool is64 = std::is_same<Board, mips64_socket_board>::value;
        if ((is64 ? ejtag64_board::programs_dir() : ejtag_board::programs_dir()).empty()) {
            GTEST_FAIL() << "the board programs were not built here";
        }
    }
    static const char* name() {
        return std::is_same<Board, mips64_socket_board>::value ? "MIPS64" : "MIPS32";
    }
};

using boards = ::testing::Types<mips32_socket_board, mips64_socket_board>;
TYPED_TEST_SUITE(block_read_round_trips, boards);

// Each size, in both byte orders: the words of memory, within the bound, and the same words as
// the reads served one access per wait (which take more round trips).
TYPED_TEST(block_read_round_trips, a_block_takes_a_bounded_number_of_waits) {
    for (cpu_byte_order order : {cpu_byte_order::big, cpu_byte_order::little}) {
        const char* order_name = order == cpu_byte_order::big ? "big" : "little";
        SCOPED_TRACE(order_name);
        TypeParam board(order);
        ASSERT_TRUE(board.board().halt());
        for (const size_case& c : sizes) {
            SCOPED_TRACE(c.words);
            for (std::uint32_t i = 0; i < c.words; ++i) {
                board.set_word(scratch + 4 * i, pattern(i + c.words));
            }
            board.set_queued(true);
            const read_outcome queued = board.read(scratch, c.words);
            board.set_queued(false);
            const read_outcome stepwise = board.read(scratch, c.words);
            board.set_queued(true);
            std::cout << TestFixture::name() << " " << order_name << " " << 4 * c.words
                      << " bytes: " << queued.round_trips << " round trips ("
                      << stepwise.round_trips << " one access per wait)\n";
            ASSERT_EQ(queued.error_text, "");
            ASSERT_EQ(stepwise.error_text, "");
            for (std::uint32_t i = 0; i < c.words; ++i) {
                ASSERT_EQ(queued.words[i], pattern(i + c.words)) << i;
            }
            EXPECT_EQ(queued.words[c.words], 0x5A5A5A5Au) << "past the block";
            EXPECT_EQ(queued.words, stepwise.words);
            const bool is64 = std::is_same<TypeParam, mips64_socket_board>::value;
            EXPECT_LE(queued.round_trips,
                      is64 ? c.most_read_round_trips_64 : c.most_read_round_trips_32);
            EXPECT_LE(queued.round_trips, stepwise.round_trips);

            // The same block written (the words' complements), read back from the board.
            std::vector<std::uint32_t> written(c.words);
            for (std::uint32_t i = 0; i < c.words; ++i) {
                written[i] = ~pattern(i + c.words);
            }
            const std::uint64_t write_trips = board.write(scratch, written);
            std::cout << TestFixture::name() << " " << order_name << " " << 4 * c.words
                      << " bytes written: " << write_trips << " round trips\n";
            for (std::uint32_t i = 0; i < c.words; ++i) {
                ASSERT_EQ(board.word(scratch + 4 * i), written[i]) << i;
            }
            EXPECT_LE(write_trips, c.most_write_round_trips);
        }
    }
}

// Blocks whose address has a low half: the same words as the reads served one access per wait.
// One reached from the nearest 64 KiB boundary (below or above it) takes no more waits than a
// block at a boundary; one whose words lie either side of the midpoint between two boundaries
// is read from its address loaded whole, which takes a wait or two of its own.
TYPED_TEST(block_read_round_trips, a_block_off_a_64_kib_boundary_takes_as_few_waits) {
    constexpr std::uint32_t count = 16;
    const bool is64 = std::is_same<TypeParam, mips64_socket_board>::value;
    const struct {
        std::uint32_t offset;
        std::uint64_t more_waits;
    } cases[] = {{0x21B0u, 0}, {0x8000u, 0}, {0xFFC4u, 0}, {0x7FF0u, 2}};
    TypeParam board(cpu_byte_order::big);
    ASSERT_TRUE(board.board().halt());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const std::uint32_t first = scratch + c.offset;
        for (std::uint32_t i = 0; i < count; ++i) {
            board.set_word(first + 4 * i, pattern(i + c.offset));
        }
        const read_outcome queued = board.read(first, count);
        board.set_queued(false);
        const read_outcome stepwise = board.read(first, count);
        board.set_queued(true);
        ASSERT_EQ(queued.error_text, "");
        for (std::uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(queued.words[i], pattern(i + c.offset)) << i;
        }
        EXPECT_EQ(queued.words, stepwise.words);
        EXPECT_LE(queued.round_trips,
                  (is64 ? sizes[1].most_read_round_trips_64 : sizes[1].most_read_round_trips_32) +
                      c.more_waits);
    }
}

// A block that runs past the end of RAM: the bus error of the first word beyond it fails the
// read with the same error and the same words read before it as the read served one access per
// wait, and leaves the core parked with the program's DEPC, reading on as before; on a prompt
// core and on one whose accesses reach the probe late.
TYPED_TEST(block_read_round_trips, a_memory_fault_part_way_fails_as_one_access_per_wait_does) {
    constexpr std::uint32_t before_end = 20;
    constexpr std::uint32_t count = 40;
    const std::uint32_t first = ram_end - 4 * before_end;
    const struct {
        cpu_byte_order order;
        unsigned pracc_delay;
    } cases[] = {{cpu_byte_order::big, 0}, {cpu_byte_order::little, 0}, {cpu_byte_order::big, 2}};
    for (const auto& c : cases) {
        const cpu_byte_order order = c.order;
        SCOPED_TRACE(order == cpu_byte_order::big ? "big" : "little");
        SCOPED_TRACE(c.pracc_delay);
        timing late;
        late.delay = c.pracc_delay;
        std::vector<read_outcome> outcomes;
        for (bool queued : {false, true}) {
            SCOPED_TRACE(queued ? "queued" : "one access per wait");
            TypeParam board(order, late);
            ASSERT_TRUE(board.board().halt());
            const std::uint32_t depc = board.depc();
            for (std::uint32_t i = 0; i < before_end; ++i) {
                board.set_word(first + 4 * i, pattern(i));
            }
            board.set_queued(queued);
            outcomes.push_back(board.read(first, count));
            const read_outcome& failed = outcomes.back();
            EXPECT_EQ(failed.error_code, 1);
            EXPECT_NE(failed.error_text.find("Exception in Debug Mode Occurred"), std::string::npos)
                << failed.error_text;
            EXPECT_NE(failed.error_text.find("Bus Error"), std::string::npos) << failed.error_text;
            for (std::uint32_t i = 0; i < before_end; ++i) {
                EXPECT_EQ(failed.words[i], pattern(i)) << i;
            }
            EXPECT_EQ(board.depc(), depc);
            const read_outcome again = board.read(scratch, 4);
            EXPECT_EQ(again.error_text, "");
        }
        ASSERT_EQ(outcomes.size(), 2u);
        EXPECT_EQ(outcomes[1].error_code, outcomes[0].error_code);
        EXPECT_EQ(outcomes[1].error_text, outcomes[0].error_text);
        EXPECT_EQ(outcomes[1].words, outcomes[0].words);
    }
}

// A block behind the uncached segment (where device registers sit) loads each word once, one
// access per wait: as many round trips as with the scans waited for one by one.
TYPED_TEST(block_read_round_trips, an_uncached_block_loads_each_word_once_per_wait) {
    constexpr std::uint32_t count = 16;
    const std::uint32_t uncached = scratch | 0x20000000u;
    TypeParam board(cpu_byte_order::big);
    ASSERT_TRUE(board.board().halt());
    for (std::uint32_t i = 0; i < count; ++i) {
        board.set_word(scratch + 4 * i, pattern(i));
    }
    const read_outcome queued = board.read(uncached, count);
    board.set_queued(false);
    const read_outcome stepwise = board.read(uncached, count);
    ASSERT_EQ(queued.error_text, "");
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(queued.words[i], pattern(i)) << i;
    }
    EXPECT_EQ(queued.words, stepwise.words);
    EXPECT_GE(queued.round_trips, count) << "the loads went queued";
}

// A block write that runs past the end of RAM fails with the same error as the write served one
// access per wait, the words before the end written, the core usable with the program's DEPC.
TYPED_TEST(block_read_round_trips, a_write_past_the_end_of_ram_fails_as_one_access_per_wait_does) {
    constexpr std::uint32_t before_end = 12;
    constexpr std::uint32_t count = 24;
    const std::uint32_t first = ram_end - 4 * before_end;
    std::vector<std::uint32_t> words(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        words[i] = pattern(i + 5);
    }
    std::vector<std::string> texts;
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "one access per wait");
        TypeParam board(cpu_byte_order::little);
        ASSERT_TRUE(board.board().halt());
        const std::uint32_t depc = board.depc();
        board.set_queued(queued);
        std::string text;
        try {
            board.write(first, words);
        } catch (const exceptions::base_exception& error) {
            EXPECT_EQ(error.code(), 1);
            text = error.what();
        }
        EXPECT_NE(text.find("Bus Error"), std::string::npos) << text;
        for (std::uint32_t i = 0; i < before_end; ++i) {
            EXPECT_EQ(board.word(first + 4 * i), words[i]) << i;
        }
        EXPECT_EQ(board.depc(), depc);
        EXPECT_EQ(board.read(scratch, 4).error_text, "");
        texts.push_back(text);
    }
    EXPECT_EQ(texts[1], texts[0]);
}

// Cores whose accesses reach the probe late: every one two captures late, one in seven held
// back longer in the middle of a block, one in five arriving between a capture and its update.
// The queued scans meet them and the transfer goes on one access per wait from there, with the
// same words.
TYPED_TEST(block_read_round_trips, late_cores_move_the_same_words) {
    const struct {
        const char* name;
        timing t;
    } cases[] = {{"late", {2, 0, 0}}, {"spikes", {1, 7, 0}}, {"between", {0, 0, 5}}};
    constexpr std::uint32_t count = 64;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam board(cpu_byte_order::big, c.t);
        ASSERT_TRUE(board.board().halt());
        for (std::uint32_t i = 0; i < count; ++i) {
            board.set_word(scratch + 4 * i, pattern(i));
        }
        const read_outcome late = board.read(scratch, count);
        ASSERT_EQ(late.error_text, "");
        for (std::uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(late.words[i], pattern(i)) << i;
        }
        std::vector<std::uint32_t> written(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            written[i] = pattern(i + 1);
        }
        board.write(scratch + 4 * count, written);
        for (std::uint32_t i = 0; i < count; ++i) {
            ASSERT_EQ(board.word(scratch + 4 * (count + i)), written[i]) << i;
        }
    }
}

// A core whose accesses stop reaching the probe (a bus that never answers): the read fails with
// the processor-access time-out, as the read served one access per wait does.
TYPED_TEST(block_read_round_trips, a_core_that_stops_answering_times_out_as_one_access_per_wait) {
    using gate = xq_testing::late_access_gate;
    std::vector<read_outcome> outcomes;
    for (bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "queued" : "one access per wait");
        TypeParam board(cpu_byte_order::big);
        ASSERT_TRUE(board.board().halt());
        board.set_queued(queued);
        gate::set_fault(gate::fault::stall);
        outcomes.push_back(board.read(scratch, 16));
        gate::set_fault(gate::fault::none);
        EXPECT_NE(outcomes.back().error_text.find("Timeout waiting for PrACC"), std::string::npos)
            << outcomes.back().error_text;
    }
    EXPECT_EQ(outcomes[1].error_code, outcomes[0].error_code);
    EXPECT_EQ(outcomes[1].error_text, outcomes[0].error_text);
}

} // namespace
