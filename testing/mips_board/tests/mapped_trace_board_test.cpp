// The memory-mapped trace block of a release-6-variant core: its words over RAM and the buffer
// they describe, on the board's physical memory read back byte by byte; and on a MIPS64 core
// with the block, the probe's 64-bit EJTAG engine turning the trace on through IFCTL and reading
// through kseg1 the words the program's steps left, against the PCs the core's stepping reported
// and the block's executed-PC log.

#include "testing/mips_board/mapped_trace_block.h"
#include "testing/mips_board/mips64r6_cpu.h"
#include "testing/mips_board/tests/ejtag64_board_harness.h"
#include "testing/mips_board/tests/mapped_trace_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using xq_testing::mapped_trace_block;

struct ram_fixture {
    explicit ram_fixture(bool big)
        : memory(std::make_shared<xq_testing::mips64::physical_memory>(big)) {
        memory->map_ram(0, 0x10000);
    }
    mapped_trace_block::memory_access access() {
        xq_testing::mips64::physical_memory* ram = memory.get();
        return {[ram](std::uint64_t physical, unsigned size, std::uint64_t& value) {
                    return ram->load(physical, size, value);
                },
                [ram](std::uint64_t physical, unsigned size, std::uint64_t value) {
                    return ram->store(physical, size, value);
                }};
    }
    std::uint32_t word(std::uint64_t physical) {
        std::uint64_t value = 0;
        EXPECT_TRUE(memory->load(physical, 4, value));
        return static_cast<std::uint32_t>(value);
    }
    // The eight bytes at physical as RAM holds them.
    std::vector<std::uint8_t> bytes(std::uint64_t physical) {
        std::vector<std::uint8_t> out(8);
        EXPECT_TRUE(memory->read(physical, out.data(), out.size()));
        return out;
    }
    std::shared_ptr<xq_testing::mips64::physical_memory> memory;
};

// A doubleword's bytes in a byte order.
std::vector<std::uint8_t> doubleword_bytes(std::uint64_t word, bool big) {
    std::vector<std::uint8_t> out(8);
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned shift = big ? 56 - 8 * i : 8 * i;
        out[i] = static_cast<std::uint8_t>(word >> shift);
    }
    return out;
}

TEST(MappedTraceBlock, words_over_ram_and_the_buffer_wrapping) {
    for (const bool big : {true, false}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        ram_fixture ram(big);
        // Block at 0x40, a buffer of 2^(4 + 1) = 32 bytes (four words) at 0x100.
        mapped_trace_block block(ram.access(), 0x40, 0x100, 4);
        block.reset();
        EXPECT_EQ(0x100u, ram.word(0x40));
        EXPECT_EQ(0x100u, ram.word(0x44));
        EXPECT_EQ(4u, ram.word(0x48));
        const std::uint64_t words[] = {0x0000000080001000u, 0x0000000180001004u,
                                       0x0000000280001008u, 0x000000038000100Cu,
                                       0x0000000480001010u, 0x0000000580001014u};
        const std::uint32_t pointers[] = {0x108, 0x110, 0x118, 0x101, 0x109, 0x111};
        for (unsigned k = 0; k < 6; ++k) {
            block.record(words[k]);
            EXPECT_EQ(pointers[k], ram.word(0x44)) << k;
        }
        // The two newest over the two oldest, each in the core's byte order.
        const std::uint64_t held[] = {words[4], words[5], words[2], words[3]};
        for (unsigned k = 0; k < 4; ++k) {
            EXPECT_EQ(doubleword_bytes(held[k], big), ram.bytes(0x100 + 8 * k)) << k;
        }
        // A debugger starting the trace writes the start into the write pointer: afresh,
        // unwrapped.
        ASSERT_TRUE(ram.memory->store(0x44, 4, 0x100));
        block.record(0x0000000680001018u);
        EXPECT_EQ(0x108u, ram.word(0x44));
        EXPECT_EQ(doubleword_bytes(0x0000000680001018u, big), ram.bytes(0x100));
        // A write pointer outside the buffer starts again at its start.
        ASSERT_TRUE(ram.memory->store(0x44, 4, 0x2000));
        block.record(0x000000078000101Cu);
        EXPECT_EQ(0x108u, ram.word(0x44));
        EXPECT_EQ(doubleword_bytes(0x000000078000101Cu, big), ram.bytes(0x100));
        // The words beside the block are RAM the block leaves alone.
        EXPECT_EQ(0u, ram.word(0x3C));
        EXPECT_EQ(0u, ram.word(0x4C));
    }
}

TEST(MappedTraceBlock, refuses_a_buffer_it_cannot_hold) {
    ram_fixture ram(true);
    EXPECT_THROW(mapped_trace_block(ram.access(), 0, 0x104, 4), std::invalid_argument);
    EXPECT_THROW(mapped_trace_block(ram.access(), 0, 0, 31), std::invalid_argument);
    EXPECT_THROW(mapped_trace_block(ram.access(), 0, 0xFFFFFF00u, 8), std::invalid_argument);
    EXPECT_NO_THROW(mapped_trace_block(ram.access(), 0, 0xFFFFFE00u, 8));
}

using ejtag64_board::board_config;
using ejtag64_board::harness;

using mapped_trace_run::kseg1;

xq_testing::mips64_core_config mapped_core(xq_testing::cpu_byte_order order) {
    xq_testing::mips64_core_config config = board_config(order);
    config.features.mapped_trace = true;
    return config;
}

TEST(MappedTraceBoard, identification_and_the_block_as_the_probe_reads_it) {
    ASSERT_FALSE(ejtag64_board::programs_dir().empty())
        << "the board's MIPS64 programs are not built here";
    harness h(mapped_core(xq_testing::cpu_byte_order::big));
    ASSERT_TRUE(h.halt());
    // Config0: MIPS64 release 6; Config3: the I6400 words with ITL, ISA 1 and bits 20:18 at 3.
    EXPECT_EQ(0x8000C882u,
              h.engine().read_register(0, targets::mips::cp0_index(16, 0)).to_uint64() &
                  0xFFFFFFFFu);
    EXPECT_EQ(0x8C0C7180u,
              h.engine().read_register(0, targets::mips::cp0_index(16, 3)).to_uint64() &
                  0xFFFFFFFFu);
    EXPECT_EQ(mapped_trace_block::default_start, h.engine().read32(0, kseg1));
    EXPECT_EQ(mapped_trace_block::default_start, h.engine().read32(0, kseg1 + 4));
    EXPECT_EQ(mapped_trace_block::default_size_code, h.engine().read32(0, kseg1 + 8));
    // The register that would publish the block's address: the probe answers 0.
    EXPECT_EQ(0u, h.engine().read_trace_reg(0, 16388));
}

TEST(MappedTraceBoard, records_each_step_while_the_trace_is_on_and_wraps) {
    ASSERT_FALSE(ejtag64_board::programs_dir().empty())
        << "the board's MIPS64 programs are not built here";
    // Past the buffer's 1024 words: wrapped, 76 words past the start.
    constexpr unsigned steps = 1024 + 76;
    struct enable_case {
        const char* name;
        std::uint32_t control;
        bool records;
    };
    const enable_case cases[] = {
        {"on and enabled", 0x3, true},
        {"on, waiting for a trigger", 0x1, false},
    };
    for (const xq_testing::cpu_byte_order order :
         {xq_testing::cpu_byte_order::big, xq_testing::cpu_byte_order::little}) {
        for (const enable_case& c : cases) {
            const bool big = order == xq_testing::cpu_byte_order::big;
            SCOPED_TRACE(std::string(c.name) + (big ? ", big-endian" : ", little-endian"));
            harness h(mapped_core(order));
            ASSERT_TRUE(h.halt());
            mapped_trace_run::traced(h, c.control, c.records, big, steps);
        }
    }
}

} // namespace
