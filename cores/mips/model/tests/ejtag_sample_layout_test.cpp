/*
 * Checks how the state of a core is turned into the bit layouts of its sample words, and how the
 * widths of the ASID and GuestID fields are found. The first test compares whole layouts, so the
 * operators at the top supply equality and readable failure output. The other two tests take one
 * width function each. The GuestID width is found by writing to a register, so a small register
 * model with unimplemented bits answers those writes and logs them.
 */
#include "cores/mips/model/ejtag_sample_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace pc_sampling {

// Printing and comparison for the expectations below.
bool operator==(const sample_field& a, const sample_field& b) {
    return std::tie(a.kind, a.width, a.offset, a.shift) ==
           std::tie(b.kind, b.width, b.offset, b.shift);
}
bool operator==(const sample_layout& a, const sample_layout& b) {
    // Vectors compare element by element, so the order of the fields is part of the expectation.
    return a.word == b.word && a.fields == b.fields;
}
std::ostream& operator<<(std::ostream& out, const sample_layout& l) {
    out << std::hex << "layout 0x" << l.word << std::dec << ":";
    for (const auto& f : l.fields) {
        // Widening shift to int makes it print as a number even where its type is a character
        // type.
        out << " {" << f.kind << ", " << f.width << " at " << f.offset << ", shift " << int{f.shift}
            << "}";
    }
    return out;
}

} // namespace pc_sampling

namespace {

using namespace pc_sampling;

constexpr std::uint32_t bit(unsigned n) {
    return std::uint32_t{1} << n;
}

constexpr std::uint32_t dcr_pc_sampling = bit(5) | bit(9);
constexpr std::uint32_t config0_64bit = 2U << 13;
constexpr std::uint32_t impcode_asid6 = 1U << 21;
constexpr std::uint32_t impcode_asid8 = 2U << 21;

// Behind a hub the fields do not follow the core: the two hub cases below expect this same list
// with Config0 set for 64 bits and with 0. The offsets run on without a gap: the PC ends at 1 + 31
// = 32, the ASID at 42, the guest bit at 43, the thread context at 51.
const std::vector<sample_field> hub_fields = {
    {field_valid, 1, 0, 0},       {field_pc32, 31, 1, -1},          {field_asid, 10, 32, 0},
    {field_guest_mode, 1, 42, 0}, {field_thread_context, 8, 43, 0}, {field_guest_id, 8, 51, 0}};

struct layout_case {
    std::string name;
    ejtag_sampling_state state;
    std::vector<sample_layout> expected;
};

TEST(EjtagSampleLayout, LayoutsFollowTheCoreConfiguration) {
    // In the MT case the PC sample packs its fields end to end: 6 ASID bits from 33 put the guest
    // bit at 39, the thread context at 40 and the 3 GuestID bits at 48. A state that enables
    // nothing gives an empty list.
    const std::vector<layout_case> cases = {
        {"64-bit core, 8-bit ASIDs, no MT, no VZ",
         {false, dcr_pc_sampling, config0_64bit, 0, 0, 0, impcode_asid8, 0},
         {{0x5006, {{field_valid, 1, 0, 0}, {field_pc64, 64, 1, 0}, {field_asid, 8, 65, 0}}}}},
        {"32-bit MT core with guest bit and GuestIDs, PC and data-address samples",
         {false, dcr_pc_sampling | bit(23), 0, bit(2), 0, bit(28), impcode_asid6, 3},
         {{0x503D,
           {{field_valid, 1, 0, 0},
            {field_pc32, 32, 1, 0},
            {field_asid, 6, 33, 0},
            {field_guest_mode, 1, 39, 0},
            {field_thread_context, 8, 40, 0},
            {field_guest_id, 3, 48, 0}}},
          {0x603D,
           {{field_valid, 1, 0, 0},
            {field_pc32, 32, 1, 0},
            {field_asid, 6, 32, 0},
            {field_guest_mode, 1, 38, 0},
            {field_thread_context, 8, 39, 0},
            {field_guest_id, 3, 47, 0}}}}},
        {"DCR hides thread context and ASID",
         {false, dcr_pc_sampling | bit(25) | bit(27), 0, bit(2), 0, 0, impcode_asid8, 0},
         {{0x5001, {{field_valid, 1, 0, 0}, {field_pc32, 32, 1, 0}}}}},
        {"data-address sampling only (DCR bit 22)",
         {false, bit(22) | bit(23), 0, 0, bit(28), 0, 0, 0},
         {{0x6005, {{field_valid, 1, 0, 0}, {field_pc32, 32, 1, 0}, {field_asid, 10, 32, 0}}}}},
        {"sampling not implemented", {false, bit(5) | bit(23), 0, 0, 0, 0, 0, 0}, {}},
        {"sampling implemented, no kind enabled", {false, bit(9), 0, 0, 0, 0, 0, 0}, {}},
        {"behind a debug hub",
         {true, dcr_pc_sampling, config0_64bit, 0, 0, 0, 0, 0},
         {{0x503D, hub_fields}}},
        {"behind a debug hub, data-address samples",
         {true, dcr_pc_sampling | bit(23), 0, 0, 0, 0, 0, 0},
         {{0x603D, hub_fields}}},
        {"behind a debug hub without DCR bit 5", {true, bit(9) | bit(23), 0, 0, 0, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ejtag_sample_layouts(c.state), c.expected);
    }
    EXPECT_EQ(record_size_estimate(ejtag_sample_layouts(cases[0].state)), 14U);
}

TEST(EjtagSampleLayout, AsidWidth) {
    struct asid_case {
        std::uint32_t dcr;
        std::uint32_t impcode_field;
        bool extended;
        std::uint32_t width;
    };
    // Field values 0 and 3 give no ASID unless the extended flag makes it 10 bits, and DCR bit 25
    // hides the ASID even then.
    const std::vector<asid_case> cases = {
        {0, 0, false, 0},      {0, 1, false, 6},       {0, 2, false, 8}, {0, 3, false, 0},
        {0, 0, true, 10},      {0, 1, true, 10},       {0, 2, true, 10}, {0, 3, true, 10},
        {bit(25), 2, true, 0}, {bit(25), 1, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asid_width(c.dcr, c.impcode_field << 21, c.extended ? bit(28) : 0), c.width)
            << "dcr " << c.dcr << " field " << c.impcode_field << " AE " << c.extended;
    }
}

// GuestCtl1 with an ID field of which only some bits are implemented.
struct guestctl1_register {
    std::uint64_t value;
    std::uint64_t implemented_id_bits;
    std::vector<std::uint64_t> writes;

    // The callables hold this, so the register must outlive them and stay in place.
    guestctl1_access access() {
        return {[this] { return value; },
                [this](std::uint64_t v) {
                    writes.push_back(v);
                    // Writing 0xFF with 0x3F implemented leaves 0x3F, so six bits read back. The
                    // write also clears the bits above the ID field, which is why the whole old
                    // value has to go back afterwards.
                    value = (v & ~std::uint64_t{0xFF}) | (v & implemented_id_bits);
                }};
    }
};

TEST(EjtagSampleLayout, GuestIdWidth) {
    struct guest_case {
        std::string name;
        std::uint32_t dcr;
        std::uint32_t config3;
        std::uint64_t guestctl0;
        std::uint64_t implemented;
        std::uint32_t width;
        bool probed;
    };
    const std::vector<guest_case> cases = {
        {"no VZ", 0, 0, bit(22), 0xFF, 0, false},
        {"DCR hides GuestIDs", bit(28), bit(23), bit(22), 0xFF, 0, false},
        {"VZ without GuestID register", 0, bit(23), 0, 0xFF, 1, false},
        {"six GuestID bits", 0, bit(23), bit(22), 0x3F, 6, true},
        {"eight GuestID bits", 0, bit(23), bit(22), 0xFF, 8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        guestctl1_register reg{0xABCD0005, c.implemented, {}};
        EXPECT_EQ(guest_id_width(c.dcr, c.config3, c.guestctl0, reg.access()), c.width);
        EXPECT_EQ(reg.value, 0xABCD0005U);
        if (c.probed) {
            // A probe is exactly two writes: all ID bits set, then the saved value.
            EXPECT_EQ(reg.writes, (std::vector<std::uint64_t>{0xFF, 0xABCD0005}));
        } else {
            EXPECT_TRUE(reg.writes.empty());
        }
    }
}

} // namespace
