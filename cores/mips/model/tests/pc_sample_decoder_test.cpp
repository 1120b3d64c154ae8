#include "cores/mips/model/pc_sample_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace pc_sampling;

struct field_spec {
    std::uint32_t kind;
    std::uint16_t width;
    std::int8_t shift;
};

// A layout whose fields lie end to end from bit 0.
sample_layout layout(std::uint32_t kind, const std::vector<field_spec>& fields) {
    sample_layout result;
    result.word = kind;
    std::uint16_t offset = 0;
    for (const auto& f : fields) {
        result.fields.push_back({f.kind, f.width, offset, f.shift});
        result.word |= f.kind;
        offset = static_cast<std::uint16_t>(offset + f.width);
    }
    return result;
}

// Packs (value, width) pairs end to end, bit 0 first, into a zeroed 4096-byte buffer.
class bit_packer {
public:
    void put(std::uint64_t value, unsigned width) {
        for (unsigned i = 0; i < width; ++i, ++position_) {
            if (i < 64 && ((value >> i) & 1U) != 0) {
                bytes_[position_ / 8] =
                    static_cast<std::uint8_t>(bytes_[position_ / 8] | (1U << (position_ % 8)));
            }
        }
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(4096, 0);
    std::size_t position_ = 0;
};

std::vector<std::uint8_t> record(std::uint16_t flags,
                                 const std::vector<std::pair<std::uint64_t, unsigned>>& fields) {
    std::vector<std::uint8_t> out{67, 0, static_cast<std::uint8_t>(flags),
                                  static_cast<std::uint8_t>(flags >> 8)};
    for (const auto& [value, bytes] : fields) {
        for (unsigned i = 0; i < bytes; ++i) {
            out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    out[1] = static_cast<std::uint8_t>(out.size());
    return out;
}

const std::vector<field_spec> pc32_plain = {{field_valid, 1, 0}, {field_pc32, 32, 0}};
const std::vector<field_spec> pc32_hub = {{field_valid, 1, 0},          {field_pc32, 31, -1},
                                          {field_asid, 10, 0},          {field_guest_mode, 1, 0},
                                          {field_thread_context, 8, 0}, {field_guest_id, 8, 0}};
const std::vector<field_spec> pc64_asid8 = {
    {field_valid, 1, 0}, {field_pc64, 64, 0}, {field_asid, 8, 0}};

struct decode_case {
    std::string name;
    std::vector<field_spec> fields;
    // Per sample: the raw field values in layout order.
    std::vector<std::vector<std::uint64_t>> samples;
    std::vector<std::vector<std::uint8_t>> expected;
    std::uint32_t old_data;
    std::uint32_t debug_stub;
};

TEST(PcSampleDecoder, DecodesEverySampleFromItsOwnPlace) {
    const std::vector<decode_case> cases = {
        {"32-bit PC, no optional fields",
         pc32_plain,
         {{1, 0x80001000}},
         {record(0x5001, {{0x80001000, 4}})},
         0,
         0},
        {"three 32-bit samples in one buffer",
         pc32_plain,
         {{1, 0x80001000}, {1, 0x80002004}, {1, 0x9FC00010}},
         {record(0x5001, {{0x80001000, 4}}), record(0x5001, {{0x80002004, 4}}),
          record(0x5001, {{0x9FC00010, 4}})},
         0,
         0},
        {"hub layout: shifted PC, ASID, guest bit, thread context, GuestID; root and guest",
         pc32_hub,
         {{1, 0x40000800, 0x3FF, 0, 3, 0xA5}, {1, 0x40000900, 0x12, 1, 7, 0x01}},
         {record(0x503D | 0x100, {{0x80001000, 4}, {0x3FF, 2}, {3, 1}, {0xA5, 1}}),
          record(0x503D | 0x200, {{0x80001200, 4}, {0x12, 2}, {7, 1}, {0x01, 1}})},
         0,
         0},
        {"64-bit PC with 8-bit ASID, samples 73 bits apart",
         pc64_asid8,
         {{1, 0xFFFFFFFF80001234ULL, 0xAB},
          {1, 0x0000000012345678ULL, 0x01},
          {1, 0x9000000000000004ULL, 0xFF}},
         {record(0x5006, {{0xFFFFFFFF80001234ULL, 8}, {0xAB, 2}}),
          record(0x5006, {{0x12345678, 8}, {0x01, 2}}),
          record(0x5006, {{0x9000000000000004ULL, 8}, {0xFF, 2}})},
         0,
         0},
        {"invalid and debug-segment samples are dropped alone",
         pc32_plain,
         {{0, 0x80001000}, {1, 0xFF200010}, {1, 0xFF1FFFFC}, {1, 0xFF300000}},
         {record(0x5001, {{0xFF1FFFFC, 4}}), record(0x5001, {{0xFF300000, 4}})},
         1,
         1},
        {"64-bit PC in the sign-extended debug segment",
         pc64_asid8,
         {{1, 0xFFFFFFFFFF2FFFFCULL, 1}, {1, 0x00000000FF200000ULL, 2}},
         {record(0x5006, {{0xFF200000, 8}, {2, 2}})},
         0,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<sample_layout> layouts = {layout(pc_sample_kind, c.fields)};
        bit_packer packer;
        for (const auto& values : c.samples) {
            ASSERT_EQ(values.size(), c.fields.size());
            for (std::size_t i = 0; i < values.size(); ++i) {
                packer.put(values[i], c.fields[i].width);
            }
        }
        std::vector<std::uint8_t> out;
        decode_stats stats;
        decode_samples(layouts, packer.bytes().data(), packer.bytes().size(),
                       static_cast<std::uint32_t>(c.samples.size()), out, &stats);
        std::vector<std::uint8_t> expected;
        for (const auto& r : c.expected) {
            expected.insert(expected.end(), r.begin(), r.end());
        }
        EXPECT_EQ(out, expected);
        EXPECT_EQ(stats.old_data, c.old_data);
        EXPECT_EQ(stats.debug_stub, c.debug_stub);
    }
}

TEST(PcSampleDecoder, RecordBytesAreLittleEndianWithLengthAndFlags) {
    bit_packer packer;
    packer.put(1, 1);
    packer.put(0x80401234, 32);
    std::vector<std::uint8_t> out;
    decode_samples({layout(pc_sample_kind, pc32_plain)}, packer.bytes().data(),
                   packer.bytes().size(), 1, out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{'C', 8, 0x01, 0x50, 0x34, 0x12, 0x40, 0x80}));
}

TEST(PcSampleDecoder, WidthsAndEstimates) {
    struct width_case {
        std::vector<field_spec> fields;
        std::uint32_t width;
        std::uint32_t estimate;
    };
    const std::vector<width_case> cases = {
        {pc32_plain, 33, 8},
        {pc32_hub, 59, 12},
        {pc64_asid8, 73, 14},
        {{}, 0, 4},
    };
    for (const auto& c : cases) {
        const std::vector<sample_layout> layouts = {layout(pc_sample_kind, c.fields)};
        EXPECT_EQ(total_width(layouts), c.width);
        EXPECT_EQ(record_size_estimate(layouts), c.estimate);
    }
    // Both layouts of a sample count towards its width and its estimate.
    const std::vector<sample_layout> both = {layout(pc_sample_kind, pc32_plain),
                                             layout(data_address_sample_kind, pc32_plain)};
    EXPECT_EQ(total_width(both), 66U);
    EXPECT_EQ(record_size_estimate(both), 12U);
}

TEST(PcSampleDecoder, NeverReadsPastTheBuffer) {
    // Two 33-bit samples need 66 bits; an 8-byte buffer holds only the first.
    bit_packer packer;
    packer.put(1, 1);
    packer.put(0x80000010, 32);
    packer.put(1, 1);
    packer.put(0x80000020, 32);
    const std::vector<std::uint8_t> short_buffer(packer.bytes().begin(),
                                                 packer.bytes().begin() + 8);
    std::vector<std::uint8_t> out;
    decode_samples({layout(pc_sample_kind, pc32_plain)}, short_buffer.data(), short_buffer.size(),
                   2, out);
    EXPECT_EQ(out, record(0x5001, {{0x80000010, 4}}));

    out.clear();
    decode_samples({}, packer.bytes().data(), packer.bytes().size(), 8, out);
    EXPECT_TRUE(out.empty());
}

TEST(PcSampleDecoder, DebugSegmentBounds) {
    const std::vector<std::pair<std::uint64_t, bool>> cases = {
        {0xFFFFFFFFFF200000ULL, true},  {0xFFFFFFFFFF2FFFFFULL, true},
        {0xFFFFFFFFFF1FFFFFULL, false}, {0xFFFFFFFFFF300000ULL, false},
        {0x00000000FF200000ULL, false}, {0, false},
    };
    for (const auto& [pc, inside] : cases) {
        EXPECT_EQ(in_debug_segment(pc), inside) << std::hex << pc;
    }
}

} // namespace
