// The probe's DBU register layer and DMXSEG access against the simulated DBU, in process and
// over the socket TAP.

#include "cores/access/dbu/dbu_regs_tap_impl.h"
#include "cores/access/dbu/dmxseg_access.h"

#include "probe_server/probe/settings_record.h"
#include "probe_server/probe/tests/support/failure.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

using namespace dbu_board;

struct board_case {
    front_end front;
    std::uint32_t size_code;
    cpu_byte_order order;
};

void PrintTo(const board_case& c, std::ostream* out) {
    *out << (c.front == front_end::in_process ? "in process" : "socket") << ", size code "
         << c.size_code << ", " << (c.order == cpu_byte_order::big ? "big" : "little") << " endian";
}

// The DBU behind a plain TAP, with the probe's DMXSEG access on its register layer.
struct board : tap_board {
    explicit board(const board_case& c)
        : tap_board(c.front, cluster_config(c.order, c.size_code)),
          access(std::make_unique<dmxseg_access>(*regs, &settings)) {}
    ~board() { access.reset(); }

    core_part settings = default_settings().core;
    std::unique_ptr<dmxseg_access> access;
};

class DbuRegsBoard : public ::testing::TestWithParam<board_case> {};

TEST_P(DbuRegsBoard, ReadsIdentityAndKeepsControl) {
    board b(GetParam());
    EXPECT_EQ(b.regs->read_idcode(), default_dbu_idcode);
    EXPECT_EQ(b.regs->read_impcode(), default_dbu_impcode);
    const std::uint32_t size = GetParam().size_code << dbu_control_bit::dx_size_shift;
    EXPECT_EQ(b.regs->read_control(), size);
    b.regs->write_control(dbu_control_bit::global_throttle | dbu_control_bit::pending_access);
    EXPECT_EQ(b.regs->read_control(), size | dbu_control_bit::global_throttle);
    // The read writes back what it found.
    EXPECT_EQ(b.regs->read_control(), size | dbu_control_bit::global_throttle);
    EXPECT_EQ(b.regs->write_slave_addr(0x123456u), 0u);
    EXPECT_EQ(b.regs->write_slave_addr(0x000042u), 0x123456u);
}

// A change of the control register is its read and a write of what it found, changed: the
// write-back of the read and the write go together, and the register ends as after the plain
// read and write; over the socket TAP that is one wait fewer.
TEST_P(DbuRegsBoard, ChangesControlAsAReadAndAWrite) {
    const std::uint32_t size = GetParam().size_code << dbu_control_bit::dx_size_shift;
    struct change_case {
        std::uint32_t set;
        std::uint32_t clear;
    };
    const change_case cases[] = {
        {dbu_control_bit::global_throttle | dbu_control_bit::pending_access, 0},
        {dbu_control_bit::pending_access, dbu_control_bit::global_throttle},
        {dbu_control_bit::global_throttle, dbu_control_bit::pending_access},
    };
    board together(GetParam());
    board apart(GetParam());
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.set);
        const std::uint64_t before[2] = {together.jtag->round_trips(), apart.jtag->round_trips()};
        const std::uint32_t found = together.regs->change_control(c.set, c.clear);
        const std::uint32_t found_apart = apart.regs->read_control();
        apart.regs->write_control((found_apart | c.set) & ~c.clear);
        EXPECT_EQ(found, found_apart);
        if (GetParam().front == front_end::socket) {
            EXPECT_EQ(together.jtag->round_trips() - before[0], 2u);
            EXPECT_EQ(apart.jtag->round_trips() - before[1], 3u);
        }
        EXPECT_EQ(together.cluster()->control(), apart.cluster()->control());
        EXPECT_EQ(together.regs->read_control() & ~size, c.set & dbu_control_bit::global_throttle);
    }
}

// A read of the control register whose write-back waits for the next use of the TAP: a scan
// list or a single scan carries it first, a sideband change sends it before; either way the
// register ends as after the plain read, which writes back what it found (here a global
// throttle set behind the probe's back, which the read's first scan clears); over the socket
// TAP a scan that follows costs no wait of its own.
TEST_P(DbuRegsBoard, APostedControlWriteBackGoesWithTheNextScan) {
    struct next_case {
        const char* what;
        std::function<void(dbu_regs&)> next;
        // Round trips posted and plain.
        std::uint64_t posted;
        std::uint64_t plain;
    };
    const next_case cases[] = {
        {"a list of exchanges",
         [](dbu_regs& regs) {
             std::vector<dx_capture> captures;
             regs.queue_exchanges({{true, 0x100000u | 0x40u}, {false, 0, 0x55, 1}, {false}},
                                  captures);
         },
         2, 3},
        {"a single scan", [](dbu_regs& regs) { regs.read_idcode(); }, 2, 3},
        {"the debug interrupt line", [](dbu_regs& regs) { regs.assert_dint(false); }, 3, 3},
    };
    for (const next_case& c : cases) {
        SCOPED_TRACE(c.what);
        board posted(GetParam());
        board plain(GetParam());
        std::uint32_t found[2] = {};
        std::uint64_t trips[2] = {};
        for (int side = 0; side < 2; ++side) {
            board& b = side == 0 ? posted : plain;
            b.regs->read_control();
            b.cluster()->write_control(dbu_control_bit::global_throttle |
                                       dbu_control_bit::pending_access);
            const std::uint64_t before = b.jtag->round_trips();
            found[side] = side == 0 ? b.regs->read_control_posted() : b.regs->read_control();
            c.next(*b.regs);
            trips[side] = b.jtag->round_trips() - before;
        }
        EXPECT_EQ(found[0], found[1]);
        EXPECT_NE(found[0] & dbu_control_bit::global_throttle, 0u);
        EXPECT_EQ(posted.cluster()->control(), plain.cluster()->control());
        EXPECT_EQ(posted.cluster()->dmxseg_word(0x40), plain.cluster()->dmxseg_word(0x40));
        if (GetParam().front == front_end::socket) {
            EXPECT_EQ(trips[0], c.posted);
            EXPECT_EQ(trips[1], c.plain);
        }
    }
}

TEST_P(DbuRegsBoard, MovesWordsThroughTheExchange) {
    board b(GetParam());
    dmxseg_access& a = *b.access;
    struct word_case {
        std::uint32_t offset;
        std::uint32_t value;
    };
    const word_case words[] = {{0x000, 0x11111111u},
                               {0x004, 0x22222222u},
                               {0x008, 0x33333333u},
                               {0x014, 0x44444444u},
                               {0x3FFC, 0x55555555u}};
    for (const word_case& w : words) {
        a.write32(dmxseg_base + w.offset, w.value);
    }
    for (const word_case& w : words) {
        SCOPED_TRACE(w.offset);
        EXPECT_EQ(b.cluster()->dmxseg_word(w.offset), w.value);
        EXPECT_EQ(a.read32(dmxseg_base + w.offset), w.value);
    }
    a.write64(dmxseg_base + 0x100, 0x8877665544332211ull);
    a.write64(dmxseg_base + 0x10C, 0x0123456789ABCDEFull);
    EXPECT_EQ(b.cluster()->dmxseg_word(0x100), 0x44332211u);
    EXPECT_EQ(b.cluster()->dmxseg_word(0x104), 0x88776655u);
    EXPECT_EQ(b.cluster()->dmxseg_word(0x10C), 0x89ABCDEFu);
    EXPECT_EQ(b.cluster()->dmxseg_word(0x110), 0x01234567u);
    EXPECT_EQ(a.read64(dmxseg_base + 0x100), 0x8877665544332211ull);
    EXPECT_EQ(a.read64(dmxseg_base + 0x10C), 0x0123456789ABCDEFull);
    // Runs of consecutive accesses rely on the DBU moving on where the position cache expects.
    const std::size_t before = b.cluster()->accesses();
    for (std::uint32_t i = 0; i < 8; ++i) {
        a.write32(dmxseg_base + 0x200 + 4 * i, 0xC0DE0000u + i);
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(a.read32(dmxseg_base + 0x200 + 4 * i), 0xC0DE0000u + i);
    }
    EXPECT_EQ(b.cluster()->accesses() - before, 16u);
}

TEST_P(DbuRegsBoard, MovesBlocks) {
    board b(GetParam());
    dmxseg_access& a = *b.access;
    for (std::uint32_t width : {4u, 8u}) {
        SCOPED_TRACE(width);
        const std::uint64_t start = dmxseg_base + 0x1000 + 0x100 * width;
        std::vector<std::uint32_t> out(24);
        for (std::uint32_t i = 0; i < out.size(); ++i) {
            out[i] = 0x5A000000u + width * 0x1000 + i;
        }
        a.block_write(request_over(start, out.size() * 4, width, out));
        for (std::uint32_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(b.cluster()->dmxseg_word(static_cast<std::uint32_t>(start) + 4 * i), out[i]);
        }
        std::vector<std::uint32_t> in(out.size(), 0);
        a.block_read(request_over(start, in.size() * 4, width, in));
        EXPECT_EQ(in, out);
    }
}

TEST_P(DbuRegsBoard, ReportsFaults) {
    board b(GetParam());
    dmxseg_access& a = *b.access;
    const std::uint64_t beyond = dmxseg_base + b.cluster()->dmxseg_bytes();
    char address[32];
    std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(beyond));
    struct fault_case {
        const char* what;
        unsigned hold;
        std::string text;
    };
    const fault_case cases[] = {
        {"beyond the window", 0,
         "DMXSEG read of address " + std::string(address) +
             " completed with an error. (1 - DMX access outside of memory range.)"},
        {"late but in time", 10, "no error"},
        {"never done", 60,
         "DMXSEG read of address " + std::string(address) + " timed out waiting for completion."},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        b.cluster()->hold_completion(c.hold);
        const std::uint64_t at = c.hold == 10 ? dmxseg_base : beyond;
        EXPECT_EQ(session_test::failure_of([&] { a.read32(at); }).text, c.text);
        b.regs->write_control(dbu_control_bit::rrb_reset | dbu_control_bit::pending_access);
    }
    b.cluster()->hold_completion(0);
    b.hard_reset();
    const dmxseg_error_state reset = a.dmxseg_error();
    EXPECT_EQ(reset.code, 2u);
    EXPECT_EQ(std::string(reset.text),
              "Reset occurred in one or more cores. Query CPC to determine which one(s).");
    b.cluster()->fail_accesses(true);
    EXPECT_EQ(session_test::failure_of([&] { a.write32(dmxseg_base + 8, 1); }).text,
              "DMXSEG write to address 0xffffffffff200008 of value 0x00000001 completed with an "
              "error. (3 - Both reset and DMX access range errors occurred.)");
}

// Words both ways over the Fast Debug Channel through the probe's FDC scan.
TEST_P(DbuRegsBoard, MovesFastDebugChannelWords) {
    board b(GetParam());
    check_fdc_both_ways(*b.regs, [&b] { return b.cluster(); });
}

// Block transfers with the exchanges queued and checked afterwards, against the same transfers
// made one exchange at a time: what they read, what the window holds after them and how they
// fail must not differ, on a DBU that is late or refuses; the queued ones only wait less.
struct queue_pair {
    queue_pair(front_end front, const dbu_cluster_config& config)
        : queued(front, config, true), stepwise(front, config, true) {
        queued.access = std::make_unique<dmxseg_access>(*queued.regs, &queued_settings);
        stepwise.access = std::make_unique<dmxseg_access>(*stepwise.regs, &stepwise_settings);
        stepwise_settings.ejtag.queued_scans = false;
    }
    struct side : tap_board {
        side(front_end front, const dbu_cluster_config& config, bool alone)
            : tap_board(front, config, alone) {}
        ~side() { access.reset(); }
        std::unique_ptr<dmxseg_access> access;
    };
    void faults(unsigned hold, unsigned every) {
        for (side* s : {&queued, &stepwise}) {
            s->cluster()->hold_completion(hold);
            s->cluster()->hold_every(every);
        }
    }
    // The whole window of each side must hold the same words.
    void expect_same_windows() {
        const std::size_t bytes = queued.cluster()->dmxseg_bytes();
        std::size_t differing = 0;
        for (std::uint32_t offset = 0; offset < bytes; offset += 4) {
            differing +=
                queued.cluster()->dmxseg_word(offset) != stepwise.cluster()->dmxseg_word(offset);
        }
        EXPECT_EQ(differing, 0u) << "words of the windows differ";
    }

    core_part queued_settings = default_settings().core;
    core_part stepwise_settings = default_settings().core;
    side queued;
    side stepwise;
};

// What one block transfer did: the words read (or written) and how it failed ("" when not).
struct transfer_outcome {
    std::vector<std::uint32_t> words;
    std::string failure;
};

transfer_outcome transfer(dmxseg_access& a, std::uint64_t start, std::vector<std::uint32_t> words,
                          std::uint32_t width, bool write) {
    transfer_outcome outcome;
    outcome.failure = session_test::failure_of([&] {
                          const memory::request r =
                              request_over(start, words.size() * 4, width, words);
                          if (write) {
                              a.block_write(r);
                          } else {
                              a.block_read(r);
                          }
                      }).text;
    outcome.words = words;
    return outcome;
}

std::vector<std::uint32_t> pattern(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint32_t> words(count);
    for (std::size_t i = 0; i < count; ++i) {
        words[i] = 0x9E3779B9u * static_cast<std::uint32_t>(i + seed) ^ seed;
    }
    return words;
}

// 64 KiB written and read back over the socket TAP: queued, at least 64 words per round trip.
TEST(DbuQueuedExchanges, MoveSixtyFourKibWithAtMostOneRoundTripPerSixtyFourWords) {
    queue_pair pair(front_end::socket, cluster_config(cpu_byte_order::big, 3));
    constexpr std::size_t words = 64 * 1024 / 4;
    const std::vector<std::uint32_t> block = pattern(words, 7);
    std::uint64_t trips[2][2] = {};
    for (queue_pair::side* s : {&pair.queued, &pair.stepwise}) {
        const std::size_t k = s == &pair.queued ? 0 : 1;
        std::uint64_t before = s->jtag->round_trips();
        EXPECT_EQ(transfer(*s->access, dmxseg_base, block, 4, true).failure, "no error");
        trips[k][0] = s->jtag->round_trips() - before;
        before = s->jtag->round_trips();
        const transfer_outcome read =
            transfer(*s->access, dmxseg_base, std::vector<std::uint32_t>(words, 0), 4, false);
        trips[k][1] = s->jtag->round_trips() - before;
        EXPECT_EQ(read.failure, "no error");
        EXPECT_TRUE(read.words == block) << (k == 0 ? "queued" : "one by one");
    }
    std::printf(
        "DMXSEG 64 KiB over the socket TAP, round trips queued / one by one: write %llu / "
        "%llu, read %llu / %llu\n",
        static_cast<unsigned long long>(trips[0][0]), static_cast<unsigned long long>(trips[1][0]),
        static_cast<unsigned long long>(trips[0][1]), static_cast<unsigned long long>(trips[1][1]));
    EXPECT_LE(trips[0][0], words / 64);
    EXPECT_LE(trips[0][1], words / 64);
    EXPECT_GT(trips[1][0], 2 * words);
    EXPECT_GT(trips[1][1], words);
    pair.expect_same_windows();
}

// A DBU that completes accesses late (each, or every k-th), or never, or refuses them: the queued
// transfers read and leave what the stepwise ones do and fail with the same texts.
TEST(DbuQueuedExchanges, LateOrRefusedAccessesEndAsWithoutQueuing) {
    struct fault_case {
        const char* what;
        unsigned hold;
        unsigned every;
        bool refuse;
        bool fails;
    };
    const fault_case cases[] = {
        {"in time", 0, 1, false, false},
        {"each one capture late", 1, 1, false, false},
        {"each three captures late", 3, 1, false, false},
        {"every 37th two captures late", 2, 37, false, false},
        {"every 5th twenty captures late", 20, 5, false, false},
        {"never done", 60, 1, false, true},
        {"refused", 0, 1, true, true},
    };
    for (const front_end front : {front_end::in_process, front_end::socket}) {
        for (const fault_case& c : cases) {
            SCOPED_TRACE(c.what);
            queue_pair pair(front, cluster_config(cpu_byte_order::little, 1));
            std::uint64_t clean_trips = 0;
            if (c.hold != 0) {
                // The same work on a DBU in time, for its round trips.
                queue_pair clean(front, cluster_config(cpu_byte_order::little, 1));
                const std::uint64_t before = clean.queued.jtag->round_trips();
                transfer(*clean.queued.access, dmxseg_base + 0x104, pattern(301, 1), 4, true);
                clean_trips = clean.queued.jtag->round_trips() - before;
            }
            pair.faults(c.hold, c.every);
            if (c.refuse) {
                pair.queued.cluster()->fail_accesses(true);
                pair.stepwise.cluster()->fail_accesses(true);
            }
            const std::uint64_t before = pair.queued.jtag->round_trips();
            // 301 words from an address with bit 2 set: a narrow word at each end.
            const transfer_outcome written[2] = {
                transfer(*pair.queued.access, dmxseg_base + 0x104, pattern(301, 1), 4, true),
                transfer(*pair.stepwise.access, dmxseg_base + 0x104, pattern(301, 1), 4, true)};
            const std::uint64_t queued_trips = pair.queued.jtag->round_trips() - before;
            EXPECT_EQ(written[0].failure, written[1].failure);
            EXPECT_EQ(written[0].failure != "no error", c.fails) << written[0].failure;
            for (const std::uint32_t width : {4u, 8u}) {
                const transfer_outcome read[2] = {
                    transfer(*pair.queued.access, dmxseg_base + 0x100,
                             std::vector<std::uint32_t>(306, 0xDEADBEEFu), width, false),
                    transfer(*pair.stepwise.access, dmxseg_base + 0x100,
                             std::vector<std::uint32_t>(306, 0xDEADBEEFu), width, false)};
                EXPECT_EQ(read[0].failure, read[1].failure) << width;
                EXPECT_TRUE(read[0].words == read[1].words) << width;
            }
            pair.expect_same_windows();
            if (c.hold != 0 && !c.fails && front == front_end::socket) {
                EXPECT_GT(queued_trips, clean_trips);
            }
        }
    }
}

// Random block and word transfers on a DBU late at random, queued and one exchange at a time:
// every result, failure and window word the same.
TEST(DbuQueuedExchanges, RandomTransfersEndAsWithoutQueuing) {
    const std::uint32_t seed =
        static_cast<std::uint32_t>(::testing::UnitTest::GetInstance()->random_seed());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto below = [&](std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
    };
    queue_pair pair(front_end::in_process, cluster_config(cpu_byte_order::big, 1));
    const std::uint32_t window = static_cast<std::uint32_t>(pair.queued.cluster()->dmxseg_bytes());
    for (int op = 0; op < 60; ++op) {
        SCOPED_TRACE("operation " + std::to_string(op));
        pair.faults(below(3) == 0 ? below(4) : 0, 1 + below(20));
        const std::uint32_t count = 1 + below(400);
        // Now and then a range that runs off the end of the window.
        const std::uint32_t offset =
            below(8) == 0 ? window - 4 * below(count + 1) : 4 * below((window - 4 * count) / 4 + 1);
        const std::uint32_t width = below(2) == 0 ? 4 : 8;
        const bool write = below(2) == 0;
        const std::vector<std::uint32_t> words =
            write ? pattern(count, static_cast<std::uint32_t>(random()))
                  : std::vector<std::uint32_t>(count, 0);
        const transfer_outcome queued =
            transfer(*pair.queued.access, dmxseg_base + offset, words, width, write);
        const transfer_outcome stepwise =
            transfer(*pair.stepwise.access, dmxseg_base + offset, words, width, write);
        EXPECT_EQ(queued.failure, stepwise.failure);
        if (queued.failure == "no error") {
            EXPECT_TRUE(queued.words == stepwise.words);
        } else {
            // The error code stays until the read-result buffer is reset.
            for (queue_pair::side* s : {&pair.queued, &pair.stepwise}) {
                s->regs->write_control(dbu_control_bit::rrb_reset |
                                       dbu_control_bit::pending_access);
            }
        }
    }
    pair.expect_same_windows();
}

// Random mixed lists of reads and writes (pieces of 32-bit and 64-bit words, at any word address)
// on a DBU late at random, and now and then refusing, moved as one queued list and one piece at a
// time: every word read, every failure text and every window word the same. A piece that runs off
// the end of the window comes last in its list: what is queued behind a failed exchange may take
// place, which no list here relies on.
TEST(DbuQueuedExchanges, RandomMixedListsEndAsOnePieceAtATime) {
    const std::uint32_t seed =
        static_cast<std::uint32_t>(::testing::UnitTest::GetInstance()->random_seed());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto below = [&](std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
    };
    queue_pair pair(front_end::in_process, cluster_config(cpu_byte_order::little, 1));
    ASSERT_TRUE(pair.queued.access->queues_transfers());
    ASSERT_FALSE(pair.stepwise.access->queues_transfers());
    const std::uint32_t window = static_cast<std::uint32_t>(pair.queued.cluster()->dmxseg_bytes());
    for (int op = 0; op < 80; ++op) {
        SCOPED_TRACE("list " + std::to_string(op));
        pair.faults(below(3) == 0 ? below(5) : 0, 1 + below(9));
        const bool refuse = below(12) == 0;
        for (queue_pair::side* s : {&pair.queued, &pair.stepwise}) {
            s->cluster()->fail_accesses(refuse);
        }
        const std::uint32_t pieces = 1 + below(6);
        std::vector<std::vector<std::uint32_t>> words[2];
        std::vector<dmxseg_piece> lists[2];
        for (std::uint32_t k = 0; k < pieces; ++k) {
            const std::uint32_t count = 1 + below(k % 2 == 0 ? 3 : 60);
            const bool last = k + 1 == pieces;
            const std::uint32_t offset = last && below(6) == 0
                                             ? window - 4 * below(count + 1)
                                             : 4 * below((window - 4 * count) / 4 + 1);
            const bool write = below(2) == 0;
            const std::uint32_t width = below(3) == 0 ? 8 : 4;
            const std::vector<std::uint32_t> initial =
                write ? pattern(count, static_cast<std::uint32_t>(random()))
                      : std::vector<std::uint32_t>(count, 0xA5A5A5A5u);
            for (int side = 0; side < 2; ++side) {
                words[side].push_back(initial);
            }
            for (int side = 0; side < 2; ++side) {
                lists[side].push_back({dmxseg_base + offset, write, width, nullptr, count});
            }
        }
        std::string failures[2];
        for (int side = 0; side < 2; ++side) {
            for (std::size_t k = 0; k < lists[side].size(); ++k) {
                lists[side][k].words = words[side][k].data();
            }
            dmxseg_access& a = side == 0 ? *pair.queued.access : *pair.stepwise.access;
            failures[side] = session_test::failure_of([&] { a.transfer(lists[side]); }).text;
        }
        EXPECT_EQ(failures[0], failures[1]);
        EXPECT_TRUE(words[0] == words[1]) << "the words of the pieces differ";
        if (failures[0] != "no error") {
            for (queue_pair::side* s : {&pair.queued, &pair.stepwise}) {
                s->cluster()->fail_accesses(false);
                s->regs->write_control(dbu_control_bit::rrb_reset |
                                       dbu_control_bit::pending_access);
            }
        }
    }
    pair.expect_same_windows();
}

// Lists that read words and then write one of them, on a DBU late now and then: a read found late
// is done again after the exchanges queued behind it, so the write must not be among them, or the
// read would answer the value written after it.
TEST(DbuQueuedExchanges, AReadFoundLateNeverSeesALaterWriteOfItsWords) {
    std::mt19937 random(2338);
    const auto below = [&](std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
    };
    queue_pair pair(front_end::in_process, cluster_config(cpu_byte_order::little, 1));
    for (int op = 0; op < 300; ++op) {
        SCOPED_TRACE("list " + std::to_string(op));
        pair.faults(1 + below(4), 1 + below(9));
        const std::uint32_t count = 2 + below(40);
        const std::uint32_t at = 4 * below(1000);
        const std::uint32_t overwritten = below(count);
        const std::uint32_t width = below(2) == 0 ? 8 : 4;
        std::vector<std::uint32_t> read[2];
        std::vector<std::uint32_t> written = pattern(1, static_cast<std::uint32_t>(random()));
        for (int side = 0; side < 2; ++side) {
            read[side].assign(count, 0xA5A5A5A5u);
            const std::vector<dmxseg_piece> list = {
                {dmxseg_base + at, false, width, read[side].data(), count},
                {dmxseg_base + at + 4 * overwritten, true, 4, written.data(), 1}};
            dmxseg_access& a = side == 0 ? *pair.queued.access : *pair.stepwise.access;
            EXPECT_EQ(session_test::failure_of([&] { a.transfer(list); }).text, "no error");
        }
        ASSERT_EQ(read[0], read[1]);
    }
    pair.expect_same_windows();
}

// On a DBU that completes every 7th exchange two captures late, a block after a few single words
// costs what it costs right after another block: the words between, each on time as likely as
// not, do not make the block start out expecting the DBU in time and fall back.
TEST(DbuQueuedExchanges, SingleWordsBetweenBlocksKeepTheLatenessSeen) {
    const auto block_trips = [](bool words_between) {
        queue_pair pair(front_end::socket, cluster_config(cpu_byte_order::little, 3));
        pair.faults(2, 7);
        dmxseg_access& a = *pair.queued.access;
        const std::vector<std::uint32_t> block = pattern(4096, 3);
        std::uint64_t trips = 0;
        for (int round = 0; round < 4; ++round) {
            if (words_between) {
                for (int k = 0; k < 3; ++k) {
                    a.write32(dmxseg_base + 0x40 + 8 * k, 7u * k);
                    a.read32(dmxseg_base + 0x40);
                }
            }
            const std::uint64_t before = pair.queued.jtag->round_trips();
            EXPECT_EQ(transfer(a, dmxseg_base + 0x1000, block, 4, round % 2 == 0).failure,
                      "no error");
            if (round > 0) {
                trips += pair.queued.jtag->round_trips() - before;
            }
        }
        return trips;
    };
    const std::uint64_t alone = block_trips(false);
    const std::uint64_t between = block_trips(true);
    std::printf("blocks on a late DBU, round trips: %llu in a row, %llu with words between\n",
                static_cast<unsigned long long>(alone), static_cast<unsigned long long>(between));
    EXPECT_LE(between, alone);
}

#ifdef XQ_MIPS_BOARD_PROGRAM
// The mips_board program serves the DBU, behind another TAP, over its socket TAP.
TEST(DbuRegsBoardProgram, ServesTheDbuOverTheSocketTap) {
    struct program_case {
        const char* description;
        std::uint32_t size_code;
    };
    const program_case cases[] = {{"dbu,endian=little", 1}, {"dbu,endian=big,dmxseg=2", 2}};
    for (const program_case& c : cases) {
        SCOPED_TRACE(c.description);
        board_program program(XQ_MIPS_BOARD_PROGRAM, {"irlen=5,idcode=0x2000124f", c.description},
                              {5, 5});
        ASSERT_TRUE(program.started());
        dbu_regs_tap_impl regs(program.jtag, 1);
        dmxseg_access access(regs, nullptr);
        EXPECT_EQ(regs.read_idcode(), default_dbu_idcode);
        EXPECT_EQ(regs.read_control(), c.size_code << dbu_control_bit::dx_size_shift);
        access.write64(dmxseg_base + 0x40, 0x0123456789ABCDEFull);
        access.write32(dmxseg_base + 0x4C, 0xFEEDFACEu);
        EXPECT_EQ(access.read32(dmxseg_base + 0x44), 0x01234567u);
        EXPECT_EQ(access.read64(dmxseg_base + 0x48), 0xFEEDFACE00000000ull);
        const std::uint64_t beyond = dmxseg_base + (std::uint64_t{0x4000} << (c.size_code - 1));
        EXPECT_EQ(session_test::failure_of([&] { access.read64(beyond); }).code, 1);
        EXPECT_EQ(access.dmxseg_error().code, 1u);
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(
    FrontEnds, DbuRegsBoard,
    ::testing::Values(board_case{front_end::in_process, 1, cpu_byte_order::big},
                      board_case{front_end::in_process, 3, cpu_byte_order::little},
                      board_case{front_end::socket, 1, cpu_byte_order::little},
                      board_case{front_end::socket, 2, cpu_byte_order::big}));

} // namespace
} // namespace xq_testing
