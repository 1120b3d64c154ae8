// The PC-sampling registers of a DBU VP's debug segment, reached over the
// cluster's register ring bus while the VP runs the counting program, and read
// by the probe's DBU profiler.

#include "testing/mips_board/dbu_pc_sampler.h"

#include "cores/access/channel_manager.h"
#include "cores/mips/model/mips_dbu_tprofiler.h"
#include "cores/mips/model/tests/support/profiler_records.h"
#include "probe_server/probe/settings_record.h"
#include "testing/mips_board/dbu_core.h"
#include "testing/mips_board/dbu_ring_bus.h"
#include "testing/mips_board/dbu_tap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

// The counting program of programs64/dbu_counter.S; nullopt without the MIPS64
// cross compilers.
std::optional<std::string> counter_program(bool big_endian) {
#ifdef XQ_MIPS64_BOARD_PROGRAMS
    return std::string(XQ_MIPS64_BOARD_PROGRAMS) + "/mips64_dbu_counter_" +
           (big_endian ? "be" : "le") + ".elf";
#else
    (void)big_endian;
    return std::nullopt;
#endif
}

// A cluster of one core with two VPs running the program, and ring-bus accesses
// to the debug segment of a VP.
class DbuPcSampler : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const std::optional<std::string> program = counter_program(GetParam());
        if (!program) {
            GTEST_FAIL() << "no MIPS64 cross compilers: the counting program is not built";
        }
        dbu_cluster_config config;
        config.byte_order = GetParam() ? cpu_byte_order::big : cpu_byte_order::little;
        config.elf = *program;
        config.vps = 2;
        cluster_ = std::make_unique<dbu_cluster>(config);
    }

    std::uint64_t read(std::uint32_t offset, bool wide = true, unsigned vp = 0) {
        std::uint64_t value = 0;
        EXPECT_EQ(cluster_->ring_bus().access(target(vp), offset, wide, false, value), 0u);
        return value;
    }
    void write(std::uint32_t offset, std::uint64_t value, unsigned vp = 0) {
        EXPECT_EQ(cluster_->ring_bus().access(target(vp), offset, true, true, value), 0u);
    }
    static rrb_target target(unsigned vp) {
        rrb_target t;
        t.slave = {0, 0, vp};
        return t;
    }
    dbu_core& vp(unsigned n = 0) { return cluster_->vp(0, n); }

    std::unique_ptr<dbu_cluster> cluster_;
};

// One sample per period, exactly on it, for each rate; none while sampling is
// off.
TEST_P(DbuPcSampler, SamplesOncePerPeriodOfInstructions) {
    const struct {
        std::uint64_t control;
        std::uint64_t period;
    } cases[] = {{dbu_pcs_bit::enable, 32},
                 {dbu_pcs_bit::enable | (1u << dbu_pcs_bit::rate_shift), 64},
                 {dbu_pcs_bit::enable | (7u << dbu_pcs_bit::rate_shift), 4096},
                 {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        SetUp();
        write(dbu_pcs_offset::control, c.control);
        EXPECT_EQ(read(dbu_pcs_offset::control), c.control);
        if (c.period == 0) {
            vp().run(1000);
            EXPECT_EQ(vp().pc_sampler().samples(), 0u);
            EXPECT_EQ(read(dbu_pcs_offset::pc) & dbu_pcs_bit::valid, 0u);
            continue;
        }
        vp().run(static_cast<std::size_t>(c.period - 1));
        EXPECT_EQ(read(dbu_pcs_offset::pc) & dbu_pcs_bit::valid, 0u) << "a period not complete";
        vp().run(1);
        const std::uint64_t sampled = read(dbu_pcs_offset::pc);
        EXPECT_NE(sampled & dbu_pcs_bit::valid, 0u);
        EXPECT_EQ(pc_sampling::dbu_sample_pc(sampled), vp().cpu().pc());
        EXPECT_EQ(read(dbu_pcs_offset::pc) & dbu_pcs_bit::valid, 0u) << "a read takes the sample";
        vp().run(static_cast<std::size_t>(10 * c.period + 5));
        EXPECT_EQ(vp().pc_sampler().samples(), 11u);
        // The other VP samples nothing of its own.
        EXPECT_EQ(vp(1).pc_sampler().samples(), 0u);
    }
}

// The PC register's form is the one the probe decodes, for every part of the
// address space.
TEST(DbuPcSamplerEncoding, ThePcComesBackThroughTheProbesDecoding) {
    const std::uint64_t pcs[] = {0xFFFFFFFF80001000ull, 0x0000000010000040ull,
                                 0xC000000012345678ull, 0x9800000000001000ull,
                                 0x4000000000000ffcull};
    for (const std::uint64_t pc : pcs) {
        SCOPED_TRACE(pc);
        const std::uint64_t word = dbu_pcs_bit::valid | dbu_pcs_encode_pc(pc);
        EXPECT_EQ(word & 0x4000000000000000ull, 0u) << "bit 62 stays clear";
        EXPECT_EQ(pc_sampling::dbu_sample_pc(word), pc);
    }
}

// A 32-bit read of the PC register reaches its low word only: no valid bit, and
// the sample is taken (as any read of the register takes it).
TEST_P(DbuPcSampler, ANarrowReadSeesNoValidBit) {
    write(dbu_pcs_offset::control, dbu_pcs_bit::enable);
    vp().run(32);
    const std::uint64_t low = read(dbu_pcs_offset::pc, false);
    EXPECT_EQ(low, vp().cpu().pc() & 0xFFFFFFFFu);
    EXPECT_EQ(read(dbu_pcs_offset::pc) & dbu_pcs_bit::valid, 0u);
}

// The probe's DBU profiler over the registers: each record holds a PC the VP
// was at when its period ended, with the ASID of EntryHi; a read that finds no
// new sample writes nothing.
TEST_P(DbuPcSampler, TheProbesProfilerRecordsTheSamples) {
    constexpr std::uint64_t asid = 0x2A;
    ASSERT_TRUE(vp().cpu().cp0().write(10, 0, asid));
    write(dbu_pcs_offset::control, dbu_pcs_bit::enable);
    const dbu_register_reader reader = [this](std::uint32_t thread, dbu_pcs_register which) {
        const std::uint32_t offsets[] = {dbu_pcs_offset::control, dbu_pcs_offset::extensions,
                                         dbu_pcs_offset::context_id, dbu_pcs_offset::pc};
        return read(offsets[static_cast<int>(which)], true, thread);
    };
    probe_settings settings;
    channels::channel_manager channels(0, 0, channels::profiler_capacity);
    mips_dbu_tprofiler profiler(&settings, channels, reader);

    std::vector<std::uint64_t> expected;
    for (int round = 0; round < 5; ++round) {
        // To the end of the next period, plus some rounds that end none.
        vp().run(static_cast<std::size_t>(vp().pc_sampler().instructions_to_sample()));
        expected.push_back(vp().cpu().pc());
        vp().run(static_cast<std::size_t>(round));
        // Two samples asked: the second read finds the sample taken.
        EXPECT_TRUE(profiler.sample(0, 2));
    }
    std::vector<std::uint8_t> bytes(4096);
    bytes.resize(channels.read_channel(channels::profiler_channel, 0, channels::external_client,
                                       bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    profiler_records::stream records;
    profiler_records::parse(bytes, records);
    EXPECT_TRUE(records.rest.empty());
    ASSERT_EQ(records.samples.size(), expected.size()) << "one record per new sample";
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(records.samples[k].pc, expected[k]) << k;
        EXPECT_EQ(records.samples[k].asid, asid);
        EXPECT_EQ(records.samples[k].flags, 0x1000 | 0x2 | 0x4 | 0x100 | 0x40 | 0x80);
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, DbuPcSampler, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

} // namespace
} // namespace xq_testing
