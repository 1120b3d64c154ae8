// The MIPS32 EJTAG engine's memory, cache, TLB and fast-monitor operations against the simulated
// board: every result is checked against the board's own memory and CPU.

#include "testing/mips_board/tests/ejtag_board_harness.h"

#include "cores/access/ejtag/ejtag_fast_monitor.h"
#include "foundation/base/exceptions.h"
#include "targets/mips_register_naming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using xq_testing::cpu_byte_order;

// Free RAM of the demo program (linked at 0x80001000, a few KiB) on the 16 MiB board.
constexpr std::uint32_t scratch = 0x80800000u;
// Physical 0x00F00000, 1 MiB below the end of RAM and 7 MiB above scratch, so the transfers these
// tests make at scratch do not reach the monitor.
constexpr std::uint32_t monitor_address = 0x80F00000u;
// First kseg0 address past the 16 MiB of RAM: 0x80000000 + 0x01000000. It is an excluded bound and
// not itself readable.
constexpr std::uint32_t ram_end = 0x81000000u;

// Makes the 32-bit address form the engine's block and fast transfers take. The fast ones take a
// start and an excluded end, so at(scratch) to at(scratch + 256) is 64 words.
address_record at(std::uint32_t address) {
    return {address, ejtag_addressing::size_32};
}

// Test data that differs from word to word, with a zero word in every seven so that zeros are
// moved among other values. The product wraps at 32 bits: i = 0 gives 0x9E3779B9, i = 1 gives
// 0x3C6EF372, i = 3 and i = 10 give 0.
std::uint32_t pattern(std::uint32_t i) {
    return i % 7 == 3 ? 0u : 0x9E3779B9u * (i + 1);
}

// Writes one word of a board's RAM through the CPU model and not through the engine, for tests
// that build their own harness. A failed ASSERT returns from this helper only; the calling test is
// marked failed but runs on.
void set_memory_word(ejtag_board::harness& board, std::uint32_t address, std::uint32_t value) {
    const auto physical = xq_testing::unicorn_cpu::unmapped_physical(address);
    ASSERT_TRUE(physical.has_value());
    ASSERT_TRUE(board.core().with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
        return cpu.write_word(*physical, value);
    }));
}

// Each test gets a new harness that SetUp has already halted, so test bodies can call the engine
// straight away. Results are checked through memory() and cp0(), which ask the CPU model directly;
// an engine that misreads its own writes therefore cannot confirm itself.
class memory_board : public ::testing::TestWithParam<cpu_byte_order> {
protected:
    void SetUp() override {
        if (ejtag_board::programs_dir().empty()) {
            // A fatal failure in SetUp keeps GoogleTest from running the test body, so board() is
            // not called there while board_ is still null.
            GTEST_FAIL() << "the board programs were not built (no MIPS cross compiler)";
        }
        board_ = std::make_unique<ejtag_board::harness>(ejtag_board::board_config(GetParam()));
        ASSERT_TRUE(board_->halt());
    }

    ejtag_board::harness& board() { return *board_; }
    ejtag_mips32& engine() { return board_->engine(); }

    // Reads RAM past the engine. The function returns a value, so it cannot use ASSERT; an
    // unreadable address is recorded as a failure and yields 0xFFFFFFFF, and the test goes on.
    std::uint32_t memory(std::uint32_t address) {
        const auto word = board_->memory_word(address);
        EXPECT_TRUE(word.has_value()) << std::hex << address;
        return word.value_or(0xFFFFFFFFu);
    }
    // The core writes by physical address, so the kseg0 or kseg1 address is translated first:
    // 0x80800004 becomes 0x00800004.
    void set_memory(std::uint32_t address, std::uint32_t value) {
        const auto physical = xq_testing::unicorn_cpu::unmapped_physical(address);
        ASSERT_TRUE(physical.has_value());
        ASSERT_TRUE(
            board_->core().with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
                return cpu.write_word(*physical, value);
            }));
    }
    // Whether each instruction cache line of the monitor is valid and locked in some way, by
    // Index Load Tag of the monitor's index in every way (the geometry is the board's).
    bool monitor_lines_locked(std::uint32_t address = monitor_address) {
        const xq_testing::cache_geometry g =
            board_->core().with_core([](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
                return cpu.caches()->geometry(xq_testing::cache_kind::instruction);
            });
        const std::vector<std::uint32_t> tag_lo{targets::mips::cp0_index(28, 0)};
        // Dropping the top three bits turns a kseg0 or kseg1 address into its physical one,
        // 0x80F00000 into 0x00F00000; cache tags hold physical addresses.
        const std::uint32_t physical = address & 0x1FFFFFFFu;
        bool all = true;
        // The monitor is 16 words, 64 bytes, so lines of 32 bytes make two rounds. The step is the
        // line size, so the core asked must have an instruction cache.
        for (std::uint32_t offset = 0; offset < 64; offset += g.line_bytes) {
            const std::uint32_t index = (physical + offset) % g.way_bytes();
            // The TagLo value expected: the physical page number from bit 8 up, 0x80 for valid and
            // 0x20 for locked. For 0x00F00000 this is (0xF00 << 8) | 0xA0 = 0x000F00A0.
            const std::uint32_t wanted = (((physical + offset) >> 12) << 8) | 0x80u | 0x20u;
            bool locked = false;
            for (std::uint32_t way = 0; way < g.ways; ++way) {
                std::vector<std::uint64_t> tags;
                // An index operation picks the way by the address bits above the index: with ways
                // of 4 KiB, way 2 and index 0x20 are addressed as 0x80002020. One tag register and
                // no data registers are asked for, so one result is expected.
                EXPECT_TRUE(engine().read_cache_line(0, 0x80000000u + way * g.way_bytes() + index,
                                                     g.line_bytes, 0, tags, 0x10000, tag_lo, {},
                                                     0));
                // The mask keeps the page number and the valid and lock bits and ignores the other
                // low bits, which may differ without the line being any less locked. One matching
                // way is enough for a line.
                locked = locked || (tags.size() == 1 && (tags[0] & 0xFFFFFFA0u) == wanted);
            }
            all = all && locked;
        }
        return all;
    }
    // Reads a CP0 register from the CPU model, without running a sequence on the core. A register
    // the model cannot deliver reads as 0xFFFFFFFF.
    std::uint32_t cp0(unsigned reg, unsigned sel) {
        return board_->core()
            .with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
                return cpu.read_cp0(reg, sel);
            })
            .value_or(0xFFFFFFFFu);
    }

private:
    std::unique_ptr<ejtag_board::harness> board_;
};

TEST_P(memory_board, read32_and_write32_reach_memory) {
    engine().write32(0, scratch, 0x12345678u, false);
    EXPECT_EQ(memory(scratch), 0x12345678u);
    set_memory(scratch + 4, 0xCAFEBABEu);
    EXPECT_EQ(engine().read32(0, scratch + 4), 0xCAFEBABEu);
    // The same word through kseg1.
    EXPECT_EQ(engine().read32(0, (scratch + 4) | 0x20000000u), 0xCAFEBABEu);
    engine().write32(0, scratch + 8, 0u, true);
    EXPECT_EQ(memory(scratch + 8), 0u);
    engine().write32(0, scratch + 8, 0xFFFFFFFFu, true);
    EXPECT_EQ(memory(scratch + 8), 0xFFFFFFFFu);
}

TEST_P(memory_board, block_transfers_of_chunk_sizes) {
    // 8192 words are 32 KiB, and 8193 adds a single word beyond that, so a transfer split at that
    // size has a remainder of one.
    for (std::uint32_t count : {1u, 8192u, 8193u}) {
        SCOPED_TRACE(count);
        std::vector<std::uint32_t> words(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Adding count shifts the pattern for each size, so data left by the round before does
            // not pass for this round's. For 8193 the very first word is zero, since 8193 % 7 is
            // 3.
            words[i] = pattern(i + count);
        }
        engine().block_write32(0, at(scratch), words.data(), count, false);
        // Samples the first, middle and last word. With count 1 all three are index 0.
        for (std::uint32_t i : {0u, count / 2, count - 1}) {
            EXPECT_EQ(memory(scratch + 4 * i), words[i]) << i;
        }
        // The read fills exactly count words of the caller's buffer.
        const auto physical = xq_testing::unicorn_cpu::unmapped_physical(scratch);
        ASSERT_TRUE(physical.has_value());
        // The complement is put into RAM behind the engine's back, so the read below has to fetch
        // it; returning the words just written would fail.
        board().core().with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            for (std::uint32_t i = 0; i < count; ++i) {
                cpu.write_word(*physical + 4 * i, ~words[i]);
            }
        });
        // The two extra words are guards that show a read running past the end of the caller's
        // buffer.
        std::vector<std::uint32_t> read(count + 2, 0x5A5A5A5Au);
        engine().block_read32(0, at(scratch), read.data(), count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // ASSERT stops at the first wrong word; EXPECT could print thousands of lines for one
            // broken transfer.
            ASSERT_EQ(read[i], ~words[i]) << i;
        }
        EXPECT_EQ(read[count], 0x5A5A5A5Au);
        EXPECT_EQ(read[count + 1], 0x5A5A5A5Au);
    }
}

TEST_P(memory_board, block_transfers_at_the_edges_of_ram) {
    // The first 64 bytes of RAM and the last 64, from 0x80FFFFC0; the second block ends exactly at
    // ram_end, so an access one word too far would leave RAM.
    for (std::uint32_t first : {0x80000000u, ram_end - 64}) {
        SCOPED_TRACE(first);
        std::vector<std::uint32_t> saved(16);
        engine().block_read32(0, at(first), saved.data(), 16);
        for (std::uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(saved[i], memory(first + 4 * i));
        }
        std::vector<std::uint32_t> words(16);
        for (std::uint32_t i = 0; i < 16; ++i) {
            words[i] = pattern(i);
        }
        engine().block_write32(0, at(first), words.data(), 16, true);
        std::vector<std::uint32_t> back(16);
        // Setting bit 29 gives the kseg1 view, 0x80000000 to 0xA0000000. It is uncached, so the
        // words must have reached RAM itself.
        engine().block_read32(0, at(first | 0x20000000u), back.data(), 16);
        EXPECT_EQ(back, words);
        // The saved words go back because the blocks lie outside the scratch area; the check after
        // it looks at the last of the 16 words.
        engine().block_write32(0, at(first), saved.data(), 16, false);
        EXPECT_EQ(memory(first + 60), saved[15]);
    }
}

TEST_P(memory_board, zero_words_are_written) {
    for (std::uint32_t i = 0; i < 8; ++i) {
        // All ones beforehand make a zero word that was skipped instead of stored show up.
        set_memory(scratch + 4 * i, 0xFFFFFFFFu);
    }
    const std::vector<std::uint32_t> zeros(8, 0u);
    engine().block_write32(0, at(scratch), zeros.data(), 8, true);
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(memory(scratch + 4 * i), 0u);
    }
}

TEST_P(memory_board, fast_monitor_moves_data_and_leaves_memory_as_it_was) {
    // Locking asked for or not, sequences served with plain or combined (ALL) scans.
    for (auto [lock, all_register] :
         {std::pair{false, 0u}, std::pair{true, 0u}, std::pair{false, 1u}, std::pair{true, 1u}}) {
        SCOPED_TRACE(testing::Message() << "lock " << lock << " all " << all_register);
        // The settings come first, as no call here loads the monitor explicitly: the first fast
        // transfer does it, at this address.
        board().settings().mips.fast_monitor_address = monitor_address;
        board().settings().ejtag.lock_monitor_in_cache = lock;
        board().settings().mips.use_all_register = all_register;
        std::vector<std::uint32_t> displaced(16);
        for (std::uint32_t i = 0; i < 16; ++i) {
            // Marker words for the 64 bytes the monitor will occupy, 0xA5000000 to 0xA500000F, so
            // that both the monitor's arrival and the return of the old words can be seen.
            set_memory(monitor_address + 4 * i, 0xA5000000u + i);
            displaced[i] = 0xA5000000u + i;
        }
        constexpr std::uint32_t count = 1024; // 4 KiB
        std::vector<std::uint32_t> words(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Each of the four rounds writes different data to the same place, so a write that did
            // nothing is caught. Word 0 is 0x9E3779B9 plain, 0x9E377946 with lock and 0x9E3769B9
            // with all_register.
            words[i] = pattern(i) ^ (lock ? 0xFFu : 0u) ^ (all_register << 12);
        }
        const std::uint32_t first = scratch + 0x10000u;
        ASSERT_TRUE(engine().fast_mode_write(0, at(first), at(first + 4 * count), words.data()));
        EXPECT_TRUE(engine().fast_monitor_loaded());
        // A step of 97 samples 11 of the 1024 words from RAM; the fast read below compares the
        // whole block.
        for (std::uint32_t i = 0; i < count; i += 97) {
            EXPECT_EQ(memory(first + 4 * i), words[i]) << i;
        }
        // Locked, the monitor runs from its cache lines and memory already has its own words
        // back; unlocked, memory holds the monitor.
        EXPECT_EQ(board().settings().ejtag.lock_monitor_in_cache, lock);
        EXPECT_EQ(monitor_lines_locked(), lock);
        // The comparison itself is compared with lock: true is wanted when the monitor is locked
        // and false when it is not. The first and the last of the 16 words are looked at.
        EXPECT_EQ(memory(monitor_address) == displaced[0], lock);
        EXPECT_EQ(memory(monitor_address + 60) == displaced[15], lock);
        std::vector<std::uint32_t> read(count + 1, 0x5A5A5A5Au);
        ASSERT_TRUE(engine().fast_mode_read(0, at(first), at(first + 4 * count), read.data()));
        EXPECT_EQ(read.back(), 0x5A5A5A5Au);
        read.pop_back();
        EXPECT_EQ(read, words);

        // Removal has to give the same end state in both modes: not loaded, no line locked and the
        // marker words in RAM. The next round relies on it, as it must load the monitor anew under
        // other settings.
        engine().restore_fast_stub_ram(0);
        EXPECT_FALSE(engine().fast_monitor_loaded());
        EXPECT_FALSE(monitor_lines_locked());
        for (std::uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(memory(monitor_address + 4 * i), displaced[i]) << i;
        }
        // The core is back at the debug start and serves plain sequences.
        EXPECT_EQ(engine().read32(0, first), words[0]);
    }
}

// A fast transfer that fails part way leaves Config as a transfer without the monitor would:
// the monitor's loads run past the end of RAM, the core takes an exception in debug mode and the
// engine reports it, yet kseg0 is uncached again, on time and on a board whose processor
// accesses come late. The engine goes on serving sequences afterwards.
TEST_P(memory_board, a_fast_read_that_fails_part_way_leaves_config_as_it_was) {
    constexpr std::uint32_t config_register = 16;
    // The round without delay uses the fixture's board; the other needs a board configured with
    // the delay from the start, so it builds and halts its own.
    for (unsigned delay : {0u, 2u}) {
        SCOPED_TRACE(testing::Message() << "pracc-delay " << delay);
        std::unique_ptr<ejtag_board::harness> late;
        if (delay != 0) {
            xq_testing::mips_core_config config = ejtag_board::board_config(GetParam());
            config.tap.pracc_delay = delay;
            late = std::make_unique<ejtag_board::harness>(config);
            ASSERT_TRUE(late->halt());
        }
        // The local name hides the fixture's board() from here on, hence this->board(). The
        // pointer late is declared outside the if so that its harness lives as long as this
        // reference.
        ejtag_board::harness& board = late ? *late : this->board();
        board.settings().mips.fast_monitor_address = monitor_address;
        board.settings().ejtag.lock_monitor_in_cache = true;
        const auto config_word = [&board] {
            return board.core()
                .with_core([](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
                    return cpu.read_cp0(config_register, 0);
                })
                .value_or(0xFFFFFFFFu);
        };
        const std::uint32_t before = config_word();
        // The low three bits of Config set the cacheability of kseg0. The test means something
        // only if they start out uncached; otherwise an unchanged Config would not show that the
        // monitor's change was undone.
        ASSERT_TRUE(ejtag_fast_monitor::uncached_mode(before & 7u)) << std::hex << before;
        std::vector<std::uint32_t> read(128, 0);
        bool moved = true;
        try {
            // 512 bytes from 0x80FFFF00: the first 64 words are in RAM and the next 64 are past
            // its end, so the failure comes with the transfer under way. The buffer holds all 128.
            moved =
                board.engine().fast_mode_read(0, at(ram_end - 256), at(ram_end + 256), read.data());
        } catch (const exceptions::base_exception&) {
            // A thrown error and a false return both count as a reported failure; only a true
            // return would claim that the data arrived.
            moved = false;
        }
        EXPECT_FALSE(moved) << "a read past the end of RAM was reported whole";
        EXPECT_EQ(config_word(), before) << std::hex << config_word();
        const std::uint32_t last_word = board.memory_word(ram_end - 4).value_or(0);
        EXPECT_EQ(board.engine().read32(0, ram_end - 4), last_word);
    }
}

// A monitor address changed while the monitor is loaded: the monitor leaves its old place
// (memory there gets its words back, its cache lines their locks) and the transfer runs from the
// new one, whose memory gets its words back when the monitor goes.
TEST_P(memory_board, a_moved_monitor_address_takes_the_monitor_along) {
    // One page lower, 0x80EFF000. With ways of 4 KiB both places have the same cache index and
    // differ only in the tag, 0x000F00A0 against 0x000EFFA0, so the lock checks have to compare
    // tags.
    const std::uint32_t second = monitor_address - 0x1000u;
    for (bool lock : {false, true}) {
        SCOPED_TRACE(testing::Message() << "lock " << lock);
        board().settings().mips.fast_monitor_address = monitor_address;
        board().settings().ejtag.lock_monitor_in_cache = lock;
        for (std::uint32_t i = 0; i < 16; ++i) {
            set_memory(monitor_address + 4 * i, 0xA5000000u + i);
            // A different marker for each place shows words put back at the wrong one.
            set_memory(second + 4 * i, 0xB6000000u + i);
        }
        std::vector<std::uint32_t> words(64);
        for (std::uint32_t i = 0; i < 64; ++i) {
            words[i] = pattern(i) + (lock ? 1u : 0u);
        }
        ASSERT_TRUE(engine().fast_mode_write(0, at(scratch), at(scratch + 256), words.data()));
        EXPECT_EQ(monitor_lines_locked(monitor_address), lock);

        // Only the setting changes here and the monitor is not removed first, so the next transfer
        // has to notice the move by itself.
        board().settings().mips.fast_monitor_address = second;
        std::vector<std::uint32_t> read(64);
        ASSERT_TRUE(engine().fast_mode_read(0, at(scratch), at(scratch + 256), read.data()));
        EXPECT_EQ(read, words);
        EXPECT_FALSE(monitor_lines_locked(monitor_address));
        EXPECT_EQ(monitor_lines_locked(second), lock);
        EXPECT_EQ(memory(monitor_address), 0xA5000000u);
        EXPECT_EQ(memory(monitor_address + 60), 0xA500000Fu);

        engine().restore_fast_stub_ram(0);
        EXPECT_FALSE(monitor_lines_locked(second));
        for (std::uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(memory(monitor_address + 4 * i), 0xA5000000u + i) << i;
            EXPECT_EQ(memory(second + 4 * i), 0xB6000000u + i) << i;
        }
    }
}

// A board core without cache arrays takes the locking sequences but keeps nothing: the engine
// finds the monitor's lines unlocked, gives up locking for good and runs the monitor from
// memory.
TEST_P(memory_board, monitor_stays_in_memory_when_the_cache_cannot_lock) {
    xq_testing::mips_core_config config = ejtag_board::board_config(GetParam());
    config.cache_arrays = false;
    ejtag_board::harness plain(config);
    ASSERT_TRUE(plain.halt());
    // The engine still sees a cache with lines and several ways, so locking looks possible and is
    // really tried. Without these two checks the test could pass by never attempting a lock.
    ASSERT_NE(plain.engine().icache_line_size(), 0u);
    ASSERT_GT(plain.engine().icache_ways(), 1u);
    plain.settings().mips.fast_monitor_address = monitor_address;
    plain.settings().ejtag.lock_monitor_in_cache = true;
    for (std::uint32_t i = 0; i < 16; ++i) {
        set_memory_word(plain, monitor_address + 4 * i, 0xA5000000u + i);
    }
    std::vector<std::uint32_t> words(64);
    for (std::uint32_t i = 0; i < 64; ++i) {
        words[i] = pattern(i);
    }
    ASSERT_TRUE(plain.engine().fast_mode_write(0, at(scratch), at(scratch + 256), words.data()));
    // The engine clears the caller's setting when the lock does not hold, so later transfers do
    // not ask for it again.
    EXPECT_FALSE(plain.settings().ejtag.lock_monitor_in_cache);
    EXPECT_NE(plain.memory_word(monitor_address), 0xA5000000u) << "the monitor is in memory";
    std::vector<std::uint32_t> read(64);
    ASSERT_TRUE(plain.engine().fast_mode_read(0, at(scratch), at(scratch + 256), read.data()));
    EXPECT_EQ(read, words);
    plain.engine().restore_fast_stub_ram(0);
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(plain.memory_word(monitor_address + 4 * i), 0xA5000000u + i) << i;
    }
}

TEST_P(memory_board, monitor_already_in_memory_is_kept_as_the_displaced_words) {
    board().settings().mips.fast_monitor_address = monitor_address;
    // Unlocked, the monitor stays in RAM while loaded, which lets the loop below copy its 16 words
    // from there.
    board().settings().ejtag.lock_monitor_in_cache = false;
    std::vector<std::uint32_t> words(64, 0x01020304u);
    const std::uint32_t first = scratch;
    ASSERT_TRUE(engine().fast_mode_write(0, at(first), at(first + 256), words.data()));
    std::vector<std::uint32_t> monitor(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        monitor[i] = memory(monitor_address + 4 * i);
    }
    engine().restore_fast_stub_ram(0);
    // A second removal finds nothing to put back and leaves memory alone.
    set_memory(monitor_address, 0x11111111u);
    engine().restore_fast_stub_ram(0);
    EXPECT_EQ(memory(monitor_address), 0x11111111u);

    for (std::uint32_t i = 0; i < 16; ++i) {
        // The monitor's own code now lies in RAM as ordinary content. The next load must still
        // save it as displaced words; taking it for a monitor already loaded would leave nothing
        // to put back.
        set_memory(monitor_address + 4 * i, monitor[i]);
    }
    std::vector<std::uint32_t> read(64);
    ASSERT_TRUE(engine().fast_mode_read(0, at(first), at(first + 256), read.data()));
    EXPECT_EQ(read, words);
    const std::uint32_t* displaced = engine().get_fast_monitor_buff();
    EXPECT_EQ(std::vector<std::uint32_t>(displaced, displaced + 16), monitor);
}

// The monitor's stores (each synchronised with the instruction cache) must not reach its own
// place: a fast write there is refused with the monitor taken out, for the caller's slow path.
TEST_P(memory_board, a_fast_write_over_the_monitors_own_place_is_left_to_the_slow_path) {
    board().settings().mips.fast_monitor_address = monitor_address;
    // The range of 256 bytes runs from 0x80EFFFC0 to 0x80F000C0: 64 bytes before the monitor, its
    // own 64, and 128 after it.
    const std::uint32_t over = monitor_address - 64;
    for (bool lock : {true, false}) {
        SCOPED_TRACE(testing::Message() << "lock " << lock);
        board().settings().ejtag.lock_monitor_in_cache = lock;
        for (std::uint32_t i = 0; i < 64; ++i) {
            set_memory(over + 4 * i, 0xA5000000u + i);
        }
        std::vector<std::uint32_t> words(64);
        for (std::uint32_t i = 0; i < 64; ++i) {
            words[i] = pattern(i) + (lock ? 1u : 0u);
        }
        // Loads the monitor first, so that the refused write meets one in place and has to take it
        // out.
        ASSERT_TRUE(engine().fast_mode_write(0, at(scratch), at(scratch + 256), words.data()));
        EXPECT_FALSE(engine().fast_mode_write(0, at(over), at(over + 256), words.data()));
        EXPECT_FALSE(engine().fast_monitor_loaded());
        EXPECT_FALSE(monitor_lines_locked());
        // All 64 words are checked, those outside the monitor's place too: a refusal must come
        // before anything is stored, or the slow path would start from half-written memory.
        for (std::uint32_t i = 0; i < 64; ++i) {
            EXPECT_EQ(memory(over + 4 * i), 0xA5000000u + i) << i;
        }
        std::vector<std::uint32_t> read(64);
        // The refusal is not lasting; the next transfer elsewhere loads the monitor again.
        ASSERT_TRUE(engine().fast_mode_read(0, at(scratch), at(scratch + 256), read.data()));
        EXPECT_EQ(read, words);
        engine().restore_fast_stub_ram(0);
    }
}

TEST_P(memory_board, tlb_write_read_and_probe) {
    // EntryHi also holds the address space identifier used for translation, so TLB operations must
    // put it back; it is compared at the end, after the write, the read and both probes.
    const std::uint32_t entry_hi_before = cp0(10, 0);
    // EntryLo holds the frame number from bit 6, the cache attribute from bit 3, and the dirty,
    // valid and global bits. Frame 0x100 gives 0x401F and frame 0x101 gives 0x405F.
    const std::uint64_t lo0 = (0x100u << 6) | (3u << 3) | 7u;
    const std::uint64_t lo1 = (0x101u << 6) | (3u << 3) | 7u;
    // With page mask 0 the entry maps a pair of 4 KiB pages, 0x00400000 through lo0 and 0x00401000
    // through lo1.
    const std::uint64_t hi = 0x00400000u;
    std::uint64_t gc = 0;
    std::uint64_t mmid = 0;
    ASSERT_TRUE(engine().tlb_write(0, 3, lo0, lo1, hi, 0, 0, 0, false, false, false));
    std::uint64_t r_lo0 = 0;
    std::uint64_t r_lo1 = 0;
    std::uint64_t r_hi = 0;
    // Starts as 1 so that the expected 0 shows that the call really stored a mask.
    std::uint64_t r_mask = 1;
    ASSERT_TRUE(engine().tlb_read(0, 3, r_lo0, r_lo1, r_hi, r_mask, gc, mmid, false, false, false));
    EXPECT_EQ(r_lo0, lo0);
    EXPECT_EQ(r_lo1, lo1);
    // Only the virtual page pair number is compared; the 13 bits below it hold other fields.
    EXPECT_EQ(r_hi & 0xFFFFE000u, hi);
    EXPECT_EQ(r_mask, 0u);
    EXPECT_EQ(gc, 0u);
    EXPECT_EQ(mmid, 0u);

    std::uint64_t p_lo0 = 0;
    std::uint64_t p_lo1 = 0;
    std::uint64_t p_mask = 1;
    EXPECT_EQ(engine().tlb_probe(0, hi, p_lo0, p_lo1, p_mask, gc, mmid, false, false, false), 3u);
    EXPECT_EQ(p_lo0, lo0);
    EXPECT_EQ(p_lo1, lo1);
    const std::uint32_t miss =
        engine().tlb_probe(0, 0x00A00000u, p_lo0, p_lo1, p_mask, gc, mmid, false, false, false);
    // A miss is reported as in the CP0 Index register, by bit 31; a hit is the plain entry number,
    // 3 above.
    EXPECT_NE(miss & 0x80000000u, 0u);
    EXPECT_EQ(cp0(10, 0), entry_hi_before);
}

TEST_P(memory_board, cache_operations_run) {
    // 2048 lines of 32 bytes: more than one base register reaches, so several runs.
    EXPECT_NO_THROW(engine().cache_op(0, at(0x80001000u), 32, 0x15, 2048, 0));
    EXPECT_NO_THROW(engine().sync_code_writes(0, 0x80001000u, 0x80001100u, false));
    // The program's first word reads the same through the engine as from RAM, so the cache
    // operations have lost no data there.
    EXPECT_EQ(engine().read32(0, 0x80001000u), memory(0x80001000u));
}

TEST_P(memory_board, read_cache_line_tags) {
    using targets::mips::cp0_index;
    const std::vector<std::uint32_t> tags{cp0_index(28, 0), cp0_index(28, 1)};
    const std::vector<std::uint32_t> data{cp0_index(28, 1)};
    // Clears TagLo from outside, so that the zero tag expected below does not depend on what ran
    // before.
    board().core().with_core([](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
        return cpu.write_cp0(28, 0, 0);
    });
    // The board's tags read as invalid: the tags, then filler for the line's words.
    std::vector<std::uint64_t> results{42};
    ASSERT_TRUE(engine().read_cache_line(0, 0x80000000u, 32, 0, results, 0x100, tags, data, 0));
    // New results are appended: the 42 already there, one entry for the tags although two
    // registers are listed, and 8 entries for the 32 bytes of the line.
    ASSERT_EQ(results.size(), 1u + 1u + 8u);
    EXPECT_EQ(results[0], 42u);
    EXPECT_EQ(results[1], 0u);
    for (std::size_t i = 2; i < results.size(); ++i) {
        EXPECT_EQ(results[i], 0xCAFEF00DDEADBEEFull) << i;
    }
    // Tags only.
    results.clear();
    ASSERT_TRUE(engine().read_cache_line(0, 0x80000000u, 32, 0, results, 0x10000, tags, data, 0));
    EXPECT_EQ(results.size(), 2u);
    // The whole line.
    results.clear();
    ASSERT_TRUE(engine().read_cache_line(0, 0x80000000u, 32, 0, results, 0, tags, data, 0));
    const std::uint32_t group = engine().register_list_size(data);
    // The size is used as a divisor below, so zero must stop the test here.
    ASSERT_NE(group, 0u);
    // One entry for the tags and 32 / group for the data: a group of 4 bytes would give 2 + 7 = 9
    // entries.
    EXPECT_EQ(results.size(), 2u + (32u / group - 1u));
}

TEST_P(memory_board, bad_arguments_are_refused) {
    std::vector<std::uint32_t> words(4);
    // Runs a call that must throw command_error with bad_parameter. A call that returns is
    // recorded as a failure without ending the test, so the remaining cases still run; another
    // kind of exception is not caught here and fails the test.
    auto expect_bad = [](auto&& call, const char* what) {
        try {
            call();
            ADD_FAILURE() << what << ": accepted";
        } catch (const exceptions::command_error& error) {
            EXPECT_EQ(error.code(), exceptions::code::bad_parameter) << what;
        }
    };
    expect_bad([&] { engine().fast_mode_read(0, at(scratch + 8), at(scratch), words.data()); },
               "end before start");
    // Six bytes are one and a half words, and fast transfers move whole words only.
    expect_bad([&] { engine().fast_mode_write(0, at(scratch), at(scratch + 6), words.data()); },
               "part of a word");
    expect_bad([&] { engine().block_read32(0, at(scratch), nullptr, 4); }, "no buffer");
    expect_bad([&] { engine().cache_op(0, at(scratch), 0, 0x15, 4, 0); }, "line size 0");
    std::vector<std::uint64_t> results;
    // CACHEE takes a signed 9-bit offset, -256 to 255, so the words of a 512-byte line cannot all
    // be reached from one base.
    expect_bad([&] { engine().read_cache_line(0, scratch, 512, 0, results, 1, {100}, {132}, 0); },
               "line beyond CACHEE's reach");
    // The refusals must leave the core parked and able to run a sequence.
    EXPECT_EQ(engine().read32(0, 0x80001000u), memory(0x80001000u));
}

TEST_P(memory_board, access_fault_reports_the_exception_and_recovers) {
    try {
        // This is physical 0x10000000 through kseg1, so the load is not translated and ends in a
        // bus error, not a TLB miss.
        engine().read32(0, 0xB0000000u); // neither RAM nor boot ROM
        FAIL() << "no error";
    } catch (const exceptions::command_error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("Exception in Debug Mode Occurred"), std::string::npos) << text;
        EXPECT_NE(text.find("Bus Error (load or store)"), std::string::npos) << text;
        EXPECT_EQ(error.code(), 1u);
    }
    EXPECT_EQ(engine().read32(0, 0x80001000u), memory(0x80001000u));
}

// A core without caches: the monitor cannot be locked and runs from memory.
TEST(memory_board_without_caches, monitor_is_loaded_unlocked) {
    // A plain TEST has no fixture, so the check for the board programs is repeated here.
    if (ejtag_board::programs_dir().empty()) {
        GTEST_FAIL() << "the board programs were not built (no MIPS cross compiler)";
    }
    ejtag_board::harness board(ejtag_board::board_config(cpu_byte_order::big, "M14K"));
    ASSERT_TRUE(board.halt());
    ASSERT_EQ(board.engine().icache_line_size(), 0u);
    // The mask keeps the address within the first 16 MiB of kseg0; 0x80F00000 passes through
    // unchanged.
    board.settings().mips.fast_monitor_address = monitor_address & 0x80FFFFFFu;
    board.settings().ejtag.lock_monitor_in_cache = true;
    std::vector<std::uint32_t> words(32);
    for (std::uint32_t i = 0; i < 32; ++i) {
        words[i] = pattern(i);
    }
    ASSERT_TRUE(board.engine().fast_mode_write(0, at(scratch), at(scratch + 128), words.data()));
    // With no cache lines to lock, the request is withdrawn in the settings and the transfer still
    // succeeds.
    EXPECT_FALSE(board.settings().ejtag.lock_monitor_in_cache);
    std::vector<std::uint32_t> read(32);
    ASSERT_TRUE(board.engine().fast_mode_read(0, at(scratch), at(scratch + 128), read.data()));
    EXPECT_EQ(read, words);
    board.engine().restore_fast_stub_ram(0);
    EXPECT_FALSE(board.engine().fast_monitor_loaded());
}

// Register access whose fast-data streaming always times out, moving nothing.
class streaming_times_out : public ejtag_regs_tap_impl {
public:
    using ejtag_regs_tap_impl::ejtag_regs_tap_impl;
    // Both streaming calls fail without touching the buffer, while the other register accesses are
    // inherited and work, so the monitor is loaded and started but gets no data.
    bool fast_read(std::uint32_t, std::uint32_t, std::uint32_t*) override { return false; }
    bool fast_write(std::uint32_t, std::uint32_t, const std::uint32_t*) override { return false; }
};

TEST(memory_board_streaming, a_time_out_brings_the_core_back_with_its_registers) {
    if (ejtag_board::programs_dir().empty()) {
        GTEST_FAIL() << "the board programs were not built (no MIPS cross compiler)";
    }
    ejtag_board::harness board(ejtag_board::board_config(cpu_byte_order::big));
    // The board's TAP is owned by the harness, which outlives this engine.
    const std::shared_ptr<tap> jtag(std::shared_ptr<tap>(), &board.tap());
    ejtag_engine_setup setup;
    setup.regs = std::make_shared<streaming_times_out>(jtag, 0, &board.settings());
    setup.settings = &board.settings();
    setup.targets = &board.table();
    setup.jtag_clock = [&board] { return board.tap().jtag_clock(); };
    setup.clock = &board.clock();
    // A second engine on the same board, built from the harness's parts with only the register
    // access replaced. The harness's own engine is never halted here, so this one enters debug
    // mode itself.
    ejtag_mips32 engine(setup);
    ASSERT_TRUE(engine.enter_debug(0));
    engine.cache_target_info();
    board.settings().mips.fast_monitor_address = monitor_address;
    board.settings().ejtag.lock_monitor_in_cache = false;

    // Registers t2, t3 and ra as the CPU model holds them. They are read after debug entry and
    // again after each failed transfer, and must not differ.
    auto gprs = [&board] {
        return board.core().with_core([](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            return std::vector<std::uint32_t>{cpu.gpr(10), cpu.gpr(11), cpu.gpr(31)};
        });
    };
    const std::vector<std::uint32_t> before = gprs();
    std::vector<std::uint32_t> words{1, 2};
    EXPECT_FALSE(engine.fast_mode_write(0, at(scratch), at(scratch + 8), words.data()));
    EXPECT_EQ(gprs(), before);
    // The read starts from the state the failed write left, so it also shows that the first
    // recovery was complete.
    EXPECT_FALSE(engine.fast_mode_read(0, at(scratch), at(scratch + 8), words.data()));
    EXPECT_EQ(gprs(), before);
    // Back at the debug start: plain sequences run.
    set_memory_word(board, scratch, 0x600DF00Du);
    // The word was put into RAM by the CPU model, so the right value can only come from a load the
    // core really executed.
    EXPECT_EQ(engine.read32(0, scratch), 0x600DF00Du);
    engine.restore_fast_stub_ram(0);
}

INSTANTIATE_TEST_SUITE_P(both_byte_orders, memory_board,
                         ::testing::Values(cpu_byte_order::big, cpu_byte_order::little),
                         [](const ::testing::TestParamInfo<cpu_byte_order>& info) {
                             // The result becomes the last part of the test's name, where
                             // GoogleTest accepts only unique names of letters, digits and
                             // underscores.
                             return info.param == cpu_byte_order::big ? "big" : "little";
                         });

} // namespace
