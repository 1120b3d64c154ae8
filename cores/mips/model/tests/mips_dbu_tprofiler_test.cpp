#include "cores/mips/model/mips_dbu_tprofiler.h"

#include "cores/access/channel_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct dbu_sample {
    std::uint64_t pc_register;
    std::uint64_t extensions;
    std::uint64_t context_id;
};

// The DBU sampling registers of one thread: the PC register yields the next queued sample on
// each read, and reads past the queue see no sample.
struct dbu_registers {
    std::uint64_t control = 1;
    std::vector<dbu_sample> samples;
    std::size_t next = 0;
    std::map<dbu_pcs_register, int> reads;

    std::uint64_t read(dbu_pcs_register which) {
        ++reads[which];
        const dbu_sample none{0, 0, 0};
        const dbu_sample& current = next < samples.size() ? samples[next] : none;
        switch (which) {
        case dbu_pcs_register::control:
            return control;
        case dbu_pcs_register::extensions:
            return current.extensions;
        case dbu_pcs_register::context_id:
            return current.context_id;
        case dbu_pcs_register::pc:
            ++next;
            return current.pc_register;
        }
        return 0;
    }
    dbu_register_reader reader() {
        return [this](std::uint32_t, dbu_pcs_register which) { return read(which); };
    }
};

std::vector<std::uint8_t> drain(channels::channel_manager& channels) {
    std::vector<std::uint8_t> bytes(4096);
    const std::uint32_t n =
        channels.read_channel(channels::profiler_channel, 0, channels::external_client,
                              bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    bytes.resize(n);
    return bytes;
}

constexpr std::uint64_t bit(unsigned n) {
    return std::uint64_t{1} << n;
}

// A plain root-mode sample at 0x80001000 and its 17-byte record.
const dbu_sample plain{0x8000000080001000ULL, 0, 0};
const std::vector<std::uint8_t> plain_record = {'C', 17, 0xC6, 0x11, 0x00, 0x10, 0x00, 0x80, 0,
                                                0,   0,  0,    0,    0,    0,    0,    0};

TEST(DbuSampleRecord, EncodesOrDropsEachSample) {
    struct record_case {
        std::string name;
        dbu_sample sample;
        std::optional<std::vector<std::uint8_t>> expected;
    };
    const std::vector<record_case> cases = {
        {"root-mode sample, no context id", plain, plain_record},
        {"guest-mode sample with context id; high PC bits spread",
         {0x83FFFFFF00000040ULL, (0x155ULL << 10) | 0x2A | (5ULL << 25) | bit(20) | bit(21),
          0x12345678ABULL},
         std::vector<std::uint8_t>{'C',  21,   0xC6, 0x1A, 0x40, 0, 0,    0,    0xFF, 0xFF, 0xFF,
                                   0x0F, 0x55, 0x01, 0x2A, 0,    5, 0xAB, 0x78, 0x56, 0x34}},
        {"top PC bits moved up: a kseg0 address",
         {0xBFFFFFFF80000000ULL, 0, 0},
         std::vector<std::uint8_t>{'C', 17, 0xC6, 0x11, 0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,
                                   0, 0, 0}},
        {"no sample without the valid bit", {0x0000000080001000ULL, 0, 0}, std::nullopt},
        {"PC in the debug segment", {0xBFFFFFFFFF200010ULL, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> out{0xEE};
        const bool made = pc_sampling::append_dbu_record(c.sample.pc_register, c.sample.extensions,
                                                         c.sample.context_id, out);
        ASSERT_EQ(made, c.expected.has_value());
        std::vector<std::uint8_t> expected{0xEE};
        if (c.expected) {
            expected.insert(expected.end(), c.expected->begin(), c.expected->end());
        }
        EXPECT_EQ(out, expected);
    }
}

TEST(MipsDbuTprofiler, SamplesIntoTheProfilerChannel) {
    channels::channel_manager channels(0, 0, channels::profiler_capacity);
    dbu_registers regs;
    regs.samples = {plain, {0x0000000080002000ULL, 0, 0}, plain};
    mips_dbu_tprofiler profiler(nullptr, channels, regs.reader());

    EXPECT_TRUE(profiler.sample(0, 3));
    std::vector<std::uint8_t> expected = plain_record;
    expected.insert(expected.end(), plain_record.begin(), plain_record.end());
    EXPECT_EQ(drain(channels), expected);
    EXPECT_EQ(regs.reads[dbu_pcs_register::control], 1);
    EXPECT_EQ(regs.reads[dbu_pcs_register::pc], 3);
    EXPECT_EQ(regs.reads[dbu_pcs_register::context_id], 0);
    EXPECT_EQ(profiler.last_pcs_control(), 1U);

    // Sampling switched off: only the control register is read.
    regs.control = 0;
    regs.reads.clear();
    EXPECT_TRUE(profiler.sample(0, 8));
    EXPECT_TRUE(drain(channels).empty());
    EXPECT_EQ(regs.reads.size(), 1U);
}

TEST(MipsDbuTprofiler, WritesWholeRecordsOnly) {
    struct room_case {
        std::uint32_t capacity;
        std::size_t records_kept;
    };
    // Three 17-byte records.
    const std::vector<room_case> cases = {{40, 2}, {16, 0}, {51, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        channels::channel_manager channels(0, 0, c.capacity);
        dbu_registers regs;
        regs.samples = {plain, plain, plain, plain};
        mips_dbu_tprofiler profiler(nullptr, channels, regs.reader());

        EXPECT_EQ(profiler.sample(0, 3), c.records_kept == 3);
        EXPECT_EQ(profiler.data_lost(), c.records_kept != 3);
        const std::vector<std::uint8_t> bytes = drain(channels);
        ASSERT_EQ(bytes.size(), c.records_kept * plain_record.size());
        for (std::size_t i = 0; i < c.records_kept; ++i) {
            EXPECT_EQ(
                std::vector<std::uint8_t>(bytes.begin() + 17 * i, bytes.begin() + 17 * (i + 1)),
                plain_record);
        }
        // Data lost stays set until a write that keeps everything.
        EXPECT_EQ(profiler.sample(0, 1), c.capacity >= 17);
        EXPECT_EQ(profiler.data_lost(), c.capacity < 17);
    }
}

} // namespace
