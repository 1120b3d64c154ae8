/*
 * Checks how a MIPS core model turns raw program-counter samples into profiler records, both
 * through the EJTAG sample register and through debug unit registers. A fake comms object holds
 * queued samples and register values, which have to be in place before a monitoring step runs. The
 * step's records come back through the profiler channel and are parsed into a stream that is
 * compared with the expected PC, ASID and guest fields. The fake also logs its sample reads, so
 * the width and number of scans can be checked. The last test skips the step and reads the sample
 * register directly into a host buffer.
 */
#include "cores/mips/model/mips_core_sample_source.h"

#include "cores/access/channel_manager.h"
#include "cores/mips/model/core_status.h"
#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/mips64r6_core.h"
#include "cores/mips/model/tests/support/fake_mips_comms.h"
#include "cores/mips/model/tests/support/profiler_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using mips_model_testing::basic_core_fixture;
using mips_model_testing::fake_mips_comms;

// The fake comms with the sample register and 64-bit registers: each read of the sample register
// hands out the next queued samples, one scan each in whole words of its own, as a TAP does.
class sampling_comms : public fake_mips_comms {
public:
    // One entry per call of read_var_len_reg, not per sample: a call that asks for three scans is
    // logged once with count 3.
    struct sample_read {
        std::uint32_t index;
        std::uint32_t bits;
        std::uint32_t count;
    };
    // Consumed from the front, one element per scan, so what is left after a test shows how many
    // scans took place.
    std::deque<std::vector<std::uint32_t>> samples;
    std::vector<sample_read> sample_reads;
    // Values for registers too wide for the 32-bit storage behind reg(). An entry here replaces
    // the stored value in list reads, for every thread, and reading does not use it up.
    std::map<std::uint32_t, std::uint64_t> wide;
    // Register index -> the bits a write may change (others keep their value).
    std::map<std::uint32_t, std::uint32_t> writable;

    void read_var_len_reg(std::uint32_t, std::uint32_t index, std::uint32_t bits,
                          std::uint32_t* buffer, std::uint32_t count) override {
        sample_reads.push_back({index, bits, count});
        // Scans are rounded up to whole words: 41 bits take 2 words and 73 bits take 3. Scan k
        // therefore starts at word k * stride, not directly after the last bit of the scan before
        // it.
        const std::uint32_t stride = (bits + 31) / 32;
        // When the queue runs dry the loop ends early and the rest of the buffer keeps what the
        // caller had in it.
        for (std::uint32_t k = 0; k < count && !samples.empty(); ++k) {
            const std::vector<std::uint32_t>& words = samples.front();
            // Both bounds matter: stride keeps a long sample out of the next scan's words, and
            // words.size() covers a read wider than the queued sample.
            for (std::uint32_t w = 0; w < stride && w < words.size(); ++w) {
                buffer[k * stride + w] = words[w];
            }
            samples.pop_front();
        }
    }
    void write_register_list(std::uint32_t thread, const comms::register_list& list) override {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::uint32_t index = list.entry(i).index;
            const auto mask = writable.find(index);
            std::uint32_t& stored = reg(index, thread & 3u);
            // A register without a mask gets keep 0, so the whole value is stored. With the mask
            // ~0xC0, keep is 0xC0 and bits 6 and 7 hold their old value whatever is written.
            const std::uint32_t keep = mask == writable.end() ? 0 : ~mask->second;
            writes.emplace_back(thread, index);
            stored = (stored & keep) | (list.value(i).to_uint32() & ~keep);
        }
    }
    void read_register_list(std::uint32_t thread, comms::register_list& list) override {
        // The base class fills the list first; the wide values are laid over it afterwards, as the
        // other order would let the 32-bit values win.
        fake_mips_comms::read_register_list(thread, list);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto found = wide.find(list.entry(i).index);
            if (found != wide.end()) {
                list.set_value(i, integer_variant(found->second));
            }
        }
    }
};

// One field of a raw sample: its bit offset, width and value.
struct raw_field {
    unsigned offset;
    unsigned width;
    std::uint64_t value;
};

// Packs the fields into 32-bit words, lowest bit first, and lets a field cross a word boundary. A
// 32-bit PC at offset 1 puts its bits 0 to 30 in word 0 and its bit 31 in bit 0 of word 1. Fields
// are ORed in, so they must not overlap, and each has to end within the words that `bits` rounds
// up to.
std::vector<std::uint32_t> raw_sample(unsigned bits, const std::vector<raw_field>& fields) {
    std::vector<std::uint32_t> words((bits + 31) / 32, 0);
    for (const raw_field& f : fields) {
        for (unsigned i = 0; i < f.width; ++i) {
            if (((f.value >> i) & 1u) != 0) {
                words[(f.offset + i) / 32] |= 1u << ((f.offset + i) % 32);
            }
        }
    }
    return words;
}

// A 32-bit core's sample: valid bit, PC, 8-bit ASID (41 bits).
std::vector<std::uint32_t> sample32(std::uint32_t pc, std::uint32_t asid, bool valid = true) {
    // PC 0x80001000 with ASID 5 gives word 0 = 0x00002001 (the PC shifted up by one, plus the
    // valid bit) and word 1 = 0x0000000B (the PC's top bit, plus 5 << 1).
    return raw_sample(41, {{0, 1, valid ? 1u : 0u}, {1, 32, pc}, {33, 8, asid}});
}

// A 64-bit core's sample: valid bit, PC, 8-bit ASID (73 bits).
std::vector<std::uint32_t> sample64(std::uint64_t pc, std::uint32_t asid) {
    // The 64-bit PC pushes the ASID to bit 65, which is bit 1 of the third word.
    return raw_sample(73, {{0, 1, 1}, {1, 64, pc}, {65, 8, asid}});
}

// Sampling needs bit 9 as well as bit 5: the table below has a case with bit 5 alone, and there no
// sample may be read.
constexpr std::uint32_t dcr_pc_sampling = (1u << 9) | (1u << 5);
// IMPCODE with 8-bit ASIDs.
constexpr std::uint32_t impcode_asid8 = 2u << 21;
// Config0 of a 64-bit core (AT = 2).
constexpr std::uint32_t config0_mips64 = 2u << 13;

template <typename Core>
struct sampled_core {
    // Declared before the fixture because members are initialised in declaration order and the
    // fixture's constructor takes this pointer.
    std::shared_ptr<sampling_comms> comms = std::make_shared<sampling_comms>();
    basic_core_fixture<Core> f;

    explicit sampled_core(std::uint32_t kind) : f(kind, 0, 1, comms) {
        // Sets the state directly instead of connecting, so a test's register values are not
        // needed until the step.
        f.core->status().set_state(core_life::online);
    }

    // One monitoring step with sampling of thread 0 on, `samples` samples per period.
    profiler_records::stream step(std::uint32_t samples, std::uint32_t core_number = 0) {
        // The settings are written on each call, so a test can change the sample count or the
        // selected core from one step to the next.
        probe_settings& probe = f.settings.probe_values().probe;
        probe.sampling_duration = 60000;
        probe.sampling_soc_num = 0;
        probe.sampling_core_num = core_number;
        probe.sampling_threads = 1;
        // The setting counts the samples beyond the first: 3 samples are stored as 2. `samples`
        // must be at least 1, since 0 would wrap to the largest 32-bit value.
        probe.sampling_oversamples = samples - 1;
        f.core->monitor_target(0, true);
        std::vector<std::uint8_t> bytes(4096);
        // Shrinks the buffer to the byte count the channel returned, so that the parser does not
        // take the unused zero bytes for records.
        bytes.resize(f.core->channel().read_channel(channels::profiler_channel, 0,
                                                    channels::external_client, bytes.data(),
                                                    static_cast<std::uint32_t>(bytes.size())));
        profiler_records::stream out;
        profiler_records::parse(bytes, out);
        EXPECT_TRUE(out.rest.empty()) << "a cut record";
        return out;
    }
};

struct expected_sample {
    std::uint64_t pc;
    std::uint32_t asid;
};

void expect_samples(const profiler_records::stream& got, std::uint16_t flags,
                    const std::vector<expected_sample>& expected, const std::string& name) {
    // The sizes are asserted first because the loop indexes `got` by the expected count. A failed
    // assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(got.samples.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got.samples[i].flags, flags) << name << " sample " << i;
        EXPECT_EQ(got.samples[i].pc, expected[i].pc) << name << " sample " << i;
        EXPECT_EQ(got.samples[i].asid, expected[i].asid) << name << " sample " << i;
    }
}

TEST(MipsCoreSampleSource, EjtagCoresSampleThroughTheirPcSampleRegister) {
    struct sampling_case {
        std::string name;
        bool mips64;
        std::uint32_t dcr;
        std::vector<std::vector<std::uint32_t>> samples;
        std::uint32_t expected_bits;
        std::uint16_t flags;
        std::vector<expected_sample> expected;
    };
    // The two flag words differ only in the low bits: 0x1 for a 32-bit PC and 0x2 for a 64-bit
    // one.
    constexpr std::uint16_t flags32 = 0x1000 | 0x4000 | 0x1 | 0x4;
    constexpr std::uint16_t flags64 = 0x1000 | 0x4000 | 0x2 | 0x4;
    // The expected widths are the sums of the fields: 1 + 32 + 8 = 41 and 1 + 64 + 8 = 73. A width
    // of 0 marks the case in which the sample register must stay untouched. In the second case
    // four samples are scanned but only two are recorded: one has a clear valid bit and one has
    // the PC 0xFF200010.
    const std::vector<sampling_case> cases = {
        {"32-bit: every sample from its own scan",
         false,
         dcr_pc_sampling,
         {sample32(0x80001000, 5), sample32(0x80001234, 6), sample32(0x9FC00010, 7)},
         41,
         flags32,
         {{0x80001000, 5}, {0x80001234, 6}, {0x9FC00010, 7}}},
        {"32-bit: stale and debug-segment samples dropped",
         false,
         dcr_pc_sampling,
         {sample32(0x80000100, 1), sample32(0x80000200, 1, false), sample32(0xFF200010, 1),
          sample32(0x80000300, 2)},
         41,
         flags32,
         {{0x80000100, 1}, {0x80000300, 2}}},
        {"64-bit over EJTAG: 73-bit samples",
         true,
         dcr_pc_sampling,
         {sample64(0xFFFFFFFF80001000, 0x11), sample64(0x0000000120000004, 0x22)},
         73,
         flags64,
         {{0xFFFFFFFF80001000, 0x11}, {0x0000000120000004, 0x22}}},
        {"sampling not implemented: no read",
         false,
         1u << 5,
         {sample32(0x80001000, 5)},
         0,
         flags32,
         {}},
    };
    for (const sampling_case& c : cases) {
        // Generic because the 32-bit and 64-bit cores are different instantiations of
        // sampled_core.
        auto run = [&](auto& core) {
            core.comms->reg(mips_reg::ejtag_dcr) = c.dcr;
            core.comms->reg(mips_reg::ejtag_impcode) = impcode_asid8;
            core.f.core->set_config(0, c.mips64 ? config0_mips64 : 0);
            for (const auto& s : c.samples) {
                core.comms->samples.push_back(s);
            }
            // Asks for as many samples as were queued, dropped ones included, so the count checked
            // below is that of scans and not of records.
            const profiler_records::stream got =
                core.step(static_cast<std::uint32_t>(c.samples.size()));
            expect_samples(got, c.flags, c.expected, c.name);
            // Without this return the code below would index an empty log. It leaves the lambda
            // only, so the remaining cases still run.
            if (c.expected_bits == 0) {
                EXPECT_TRUE(core.comms->sample_reads.empty()) << c.name;
                return;
            }
            // All samples of the period in one read of the sample register.
            ASSERT_EQ(core.comms->sample_reads.size(), 1u) << c.name;
            EXPECT_EQ(core.comms->sample_reads[0].index, mips_reg::ejtag_pcsample) << c.name;
            EXPECT_EQ(core.comms->sample_reads[0].bits, c.expected_bits) << c.name;
            EXPECT_EQ(core.comms->sample_reads[0].count, c.samples.size()) << c.name;
        };
        if (c.mips64) {
            sampled_core<mips64r6_core> core(tdd::tap_types::mips_ejtag);
            run(core);
        } else {
            sampled_core<mips32_core> core(tdd::tap_types::mips_ejtag);
            run(core);
        }
    }
}

TEST(MipsCoreSampleSource, SamplingOfAnotherCoreLeavesThisOneAlone) {
    sampled_core<mips32_core> core(tdd::tap_types::mips_ejtag);
    core.comms->reg(mips_reg::ejtag_dcr) = dcr_pc_sampling;
    core.comms->samples.push_back(sample32(0x80001000, 5));
    // Selects core 1 while the fixture's core has number 0. Even the DCR must stay unread, so the
    // selection has to be checked before any sampling register is touched.
    const profiler_records::stream got = core.step(1, 1);
    EXPECT_TRUE(got.samples.empty());
    EXPECT_TRUE(core.comms->sample_reads.empty());
    EXPECT_FALSE(core.comms->was_read(mips_reg::ejtag_dcr));
}

TEST(MipsCoreSampleSource, ARunningThreadRunsOnAfterItsDcrIsRead) {
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running);
        sampled_core<mips32_core> core(tdd::tap_types::mips_ejtag);
        core.comms->reg(mips_reg::ejtag_dcr) = dcr_pc_sampling;
        core.comms->reg(mips_reg::ejtag_impcode) = impcode_asid8;
        core.comms->samples.push_back(sample32(0x80001000, 5));
        // The model's view of the thread and the fake's halted flag are set to match, so that a
        // difference after the step comes from the step itself.
        core.f.core->execution().set_thread_state(0, running ? mips_thread_state::running
                                                             : mips_thread_state::stopped);
        core.comms->halted[0] = !running;
        // The sample must arrive first; otherwise an unchanged run state would prove nothing about
        // a step that did no sampling.
        ASSERT_EQ(core.step(1).samples.size(), 1u);
        EXPECT_TRUE(core.comms->was_read(mips_reg::ejtag_dcr));
        EXPECT_EQ(core.comms->halted[0], !running) << "the thread's run state changed";
    }
}

TEST(MipsCoreSampleSource, GuestIdWidthIsProbedAndGuestCtl1PutBack) {
    sampled_core<mips32_core> core(tdd::tap_types::mips_ejtag);
    // VZ with GuestID support; GuestCtl1 keeps 6 ID bits.
    core.comms->reg(mips_reg::ejtag_dcr) = dcr_pc_sampling;
    core.comms->reg(mips_reg::ejtag_impcode) = impcode_asid8;
    core.f.core->set_config(3, 1u << 23);
    core.f.core->set_config(5, 1u << 28);
    core.comms->reg(mips_reg::guestctl0) = 1u << 22;
    // Has bits set both inside and outside the low ID byte, so a restore that puts back only one
    // part shows up in the comparison below.
    core.comms->reg(mips_reg::guestctl1) = 0x00AB0003;
    // Valid, PC, ASID at 33, guest-mode bit at 41, GuestID (6 bits) at 42.
    core.comms->samples.push_back(
        raw_sample(48, {{0, 1, 1}, {1, 32, 0x80002000}, {33, 8, 9}, {41, 1, 1}, {42, 6, 0x2A}}));
    // Bits 6 and 7 cannot be changed and start as 0, so ones written to the low byte read back as
    // 0x3F, which is 6 ID bits.
    core.comms->writable[mips_reg::guestctl1] = ~0xC0u;
    const profiler_records::stream got = core.step(1);
    ASSERT_EQ(core.comms->sample_reads.size(), 1u);
    // The guest-mode bit and the 6 ID bits widen the plain 41-bit sample to 48.
    EXPECT_EQ(core.comms->sample_reads[0].bits, 1u + 32 + 8 + 1 + 6);
    EXPECT_EQ(core.comms->reg(mips_reg::guestctl1), 0x00AB0003u) << "GuestCtl1 not restored";
    ASSERT_EQ(got.samples.size(), 1u);
    EXPECT_EQ(got.samples[0].flags, 0x1000 | 0x4000 | 0x1 | 0x4 | 0x20 | 0x10 | 0x200);
    EXPECT_EQ(got.samples[0].pc, 0x80002000u);
    EXPECT_EQ(got.samples[0].asid, 9u);
    EXPECT_EQ(got.samples[0].guest_id, 0x2Au);
}

TEST(MipsCoreSampleSource, DbuCoresSampleThroughTheDebugUnitRegisters) {
    sampled_core<mips64r6_core> core(tdd::tap_types::mips_oci);
    // The debug unit's registers are served from `wide`, which is not consumed, so every sample of
    // the step sees the same values.
    core.comms->wide[mips_reg::dbu_drseg_pcs_control] = 1;
    // ASID 0x25, guest mode, TC 3, a context id.
    core.comms->wide[mips_reg::dbu_drseg_pcs_extensions] =
        (0x25u << 10) | (1u << 20) | (1u << 21) | (3u << 25) | 0x7;
    core.comms->wide[mips_reg::dbu_drseg_pcs_contextid] = 0x12345678;
    // Valid; PC 0xFFFFFFFF80004000 (bit 24 of the high word repeated above it).
    core.comms->wide[mips_reg::dbu_drseg_pcs_pc] =
        (std::uint64_t{(1u << 31) | (0x1Fu << 25) | 0x1FFFFFFu} << 32) | 0x80004000u;
    // Two samples are requested and both must carry the same fields. The high PC word is
    // 0xBFFFFFFF: bit 31 marks it valid, and its low 25 bits are extended to give the upper half
    // 0xFFFFFFFF.
    const profiler_records::stream got = core.step(2);
    ASSERT_EQ(got.samples.size(), 2u);
    for (const profiler_records::sample& s : got.samples) {
        EXPECT_EQ(s.flags, 0x1000 | 0x2 | 0x4 | 0x200 | 0x40 | 0x80 | 0x800);
        EXPECT_EQ(s.pc, 0xFFFFFFFF80004000u);
        EXPECT_EQ(s.asid, 0x25u);
        EXPECT_EQ(s.dbu_field_40, 0x7u);
        EXPECT_EQ(s.dbu_field_80, 3u);
        EXPECT_EQ(s.context_id, 0x12345678u);
    }
    EXPECT_TRUE(core.comms->sample_reads.empty()) << "the EJTAG sample register read behind a DBU";
}

} // namespace

namespace {

TEST(MipsCoreSampleSource, HostReadOfTheSampleRegisterStaysInsideItsBuffer) {
    sampled_core<mips32_core> core(tdd::tap_types::mips_ejtag);
    core.comms->samples.push_back(sample32(0x80001234, 0x5A));
    core.comms->samples.push_back(sample32(0x80005678, 0x5B));
    std::uint8_t bytes[6] = {};
    // Six bytes are 48 bits, but the fake fills whole words, so its scan is 8 bytes long and two
    // more than the reply area can hold.
    core.f.core->read_var_len_register(0, 0, 0xFFFFFFFFu, mips_reg::ejtag_pcsample, 6,
                                       reply_area{bytes, sizeof bytes}, 0);
    ASSERT_EQ(core.comms->sample_reads.size(), 1u);
    EXPECT_EQ(core.comms->sample_reads[0].bits, 48u);
    EXPECT_EQ(core.comms->sample_reads[0].count, 1u) << "one read of the register's bits";
    // The second sample has to stay queued: asking for six bytes is one scan, not several.
    EXPECT_EQ(core.comms->samples.size(), 1u);
    // The New bit, then the PC from bit 1 and the ASID from bit 33.
    const std::uint64_t got = profiler_records::little_endian(bytes, 6);
    EXPECT_EQ(got & 1u, 1u);
    EXPECT_EQ((got >> 1) & 0xFFFFFFFFu, 0x80001234u);
    EXPECT_EQ((got >> 33) & 0xFFu, 0x5Au);
}

} // namespace
