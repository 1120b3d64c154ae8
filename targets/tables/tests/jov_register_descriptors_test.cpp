/*
 * Pins the jov descriptor table to numbers written out by hand. Whole-table loops check position,
 * access, address kind, size and shift, while lists of sample rows fix the names, units and
 * addresses. The two lists of run starts are widened by one helper into sets of row numbers, and
 * the loops use membership in such a set to choose the expected values. Inserting or moving a row
 * therefore means updating the run starts and the sample indexes together.
 */
#include "targets/register_descriptor_tables.h"
#include "targets/register_naming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

// Bound by reference, so the tests read the library's own table and not a copy of it.
const auto& rows = jov_register_descriptors;

// First rows of the four-row placeholder runs: one in the core's operand group, one in each
// vector unit's operand group and one in each window block.
const std::uint32_t placeholder_runs[] = {88,   298,  435,  572,  709,  846,  983,  1120, 1257,
                                          1396, 1530, 1664, 1798, 1932, 2066, 2200, 2334};
// First rows of the four one-byte DS runs, likewise.
const std::uint32_t byte_runs[] = {32,   242,  379,  516,  653,  790,  927,  1064, 1201,
                                   1340, 1474, 1608, 1742, 1876, 2010, 2144, 2278};

// Turns each first row into four consecutive rows, so 88 gives 88, 89, 90 and 91. The parameter is
// a reference to an array of exactly 17 elements, so a run list of another length does not
// compile.
std::set<std::uint32_t> expand(const std::uint32_t (&firsts)[17]) {
    std::set<std::uint32_t> result;
    for (std::uint32_t first : firsts) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            result.insert(first + k);
        }
    }
    return result;
}

TEST(JovRegisterDescriptorsTest, EveryIndexIsItsPosition) {
    // An assertion rather than an expectation: with a wrong row count the position loop has no
    // meaning. The tests below mix lookup by position with lookup by idx, which agree only while
    // this test holds.
    ASSERT_EQ(rows.size(), 2434u);
    for (std::uint32_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].idx, i);
    }
}

TEST(JovRegisterDescriptorsTest, PlaceholderRowsAreTheOnlyInaccessibleOnes) {
    const auto placeholders = expand(placeholder_runs);
    // 17 runs of four rows make 68. Since a set drops duplicates, the count also shows that no two
    // runs overlap.
    ASSERT_EQ(placeholders.size(), 68u);
    for (const auto& d : rows) {
        const bool placeholder = placeholders.count(d.idx) != 0;
        // An attr of 6 is what the text form prints as -rw-, and 0 is what it prints as ----.
        EXPECT_EQ(d.attr, placeholder ? 0u : 6u) << d.idx;
        EXPECT_EQ(d.address.space, 0u) << d.idx;
        EXPECT_EQ(d.address.flag, 0u) << d.idx;
        EXPECT_EQ(d.address.kind, placeholder ? TargetAddress::kind_unset : TargetAddress::kind_32)
            << d.idx;
        // Placeholders still carry a size of 4, so they count as full-width rows in the size test,
        // but their unit, address and shift are all zero.
        if (placeholder) {
            EXPECT_EQ(d.sz, 4u);
            EXPECT_EQ(d.unit, 0u);
            EXPECT_EQ(d.address.value, 0u);
            EXPECT_EQ(d.shift, 0);
        }
    }
}

TEST(JovRegisterDescriptorsTest, SizesAndShifts) {
    const auto bytes = expand(byte_runs);
    for (const auto& d : rows) {
        // The stored size is compared twice, first with the library's size rule for this ABI and
        // then with the local list, so a mistake made in both the table and the rule still shows
        // up.
        EXPECT_EQ(d.sz, targets::register_size(targets::abi::jov, d.idx)) << d.idx;
        // One byte for the DS runs, two for the rows 165 and 166, four for the rest. Row 35 lies
        // in the run starting at 32, so 1 is expected.
        const std::uint32_t expected = bytes.count(d.idx) != 0        ? 1
                                       : d.idx == 165 || d.idx == 166 ? 2
                                                                      : 4;
        EXPECT_EQ(d.sz, expected) << d.idx;
        EXPECT_TRUE(d.shift == 0 || d.shift == 4 || d.shift == 26) << d.idx;
    }
}

// The samples cover the variations of the text: a row with no address kind prints a 16-digit
// address where a 32-bit one prints eight digits, and the shift appears only when it is not zero.
// Index 242 is 0xf2 in the text.
TEST(JovRegisterDescriptorsTest, TextOfSampleRows) {
    const struct {
        std::uint32_t index;
        const char* text;
    } cases[] = {
        {0, "idx=0x00000000 sz=4 attr=-rw- unit=0x00000020 address=0x00000000 shift=4"},
        {242, "idx=0x000000f2 sz=1 attr=-rw- unit=0x00000021 address=0x00000020 shift=26"},
        {88, "idx=0x00000058 sz=4 attr=---- unit=0x00000000 address=0x0000000000000000"},
        {142, "idx=0x0000008e sz=4 attr=-rw- unit=0xffffffff address=0x00000004"},
        {1340, "idx=0x0000053c sz=1 attr=-rw- unit=0xfffffffc address=0x80000060"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registers::describe(rows[c.index]), c.text);
    }
}

TEST(JovRegisterDescriptorsTest, SampleRowsOfEveryGroup) {
    // These four units sit at the very top of the 32-bit range, well away from the small unit
    // numbers, 16 to 56, in the samples below.
    const std::uint32_t control = 0xFFFFFFFFu;
    const std::uint32_t stack = 0xFFFFFFFEu;
    const std::uint32_t fixed = 0xFFFFFFFDu;
    const std::uint32_t window = 0xFFFFFFFCu;
    // Index order is not address order: OMUL0r at row 44 has address 0x09, while OMUL0i at row 52
    // has 0x08. In the window rows the vector unit number shows in the address, as in 0x80010120
    // for a .1 row and 0x8007001e for a .7 row.
    const struct {
        std::uint32_t index;
        const char* name;
        std::uint32_t unit;
        std::uint64_t address;
        std::int32_t shift;
    } cases[] = {
        {16, "DM0", 32, 0x10, 4},
        {35, "DS3", 32, 0x23, 26},
        {43, "OPADD7", 48, 0x07, 4},
        {44, "OMUL0r", 48, 0x09, 4},
        {52, "OMUL0i", 48, 0x08, 4},
        {67, "OACC7r", 48, 0x27, 4},
        {68, "OACC0i", 48, 0x18, 4},
        {79, "OCOMB3r", 48, 0x2f, 4},
        {80, "OCOMB0i", 48, 0x28, 4},
        {87, "OCOMBNORM3", 48, 0x3f, 0},
        {92, "OSCALE0", 48, 0x30, 4},
        {99, "OFNS3", 48, 0x37, 4},
        {103, "OFNSNORM3", 48, 0x3b, 0},
        {104, "AP0", 16, 0x00, 0},
        {128, "MOD", 16, 0x1c, 0},
        {131, "L3R", 16, 0x1a, 0},
        {132, "L1", 16, 0x21, 0},
        {137, "L3RTN", 16, 0x26, 0},
        {138, "SHO", 16, 0x1b, 0},
        {139, "MHO", 16, 0x1e, 0},
        {140, "SWP", 16, 0x1d, 0},
        {141, "PC", 16, 0x20, 0},
        {147, "CORE_ID", control, 0xfe0, 0},
        {164, "STACK_ARG_DATA", control, 0x128, 0},
        {166, "STACK_TOP_INDEX", stack, 0, 0},
        {174, "STACK_PC7", stack, 7, 0},
        {175, "STACK_ARG0", stack, 0, 0},
        {192, "MMR_MEMORY_ACCESS_SIZE", fixed, 0, 0},
        {195, "BREAK4_POINT", control, 0x18c, 0},
        {196, "STACK_INTSTAT", control, 0x130, 0},
        {204, "STACK_INTSTAT7", stack, 7, 0},
        {208, "VU_SELECT", control, 0x134, 0},
        {209, "VUEN", 16, 0x1f, 0},
        {210, "DP0.0", 33, 0x00, 4},
        {246, "OPADD0.0", 49, 0x00, 4},
        {314, "AP0.0", 17, 0x00, 0},
        {342, "L1.0", 17, 0x21, 0},
        {345, "SHO.0", 17, 0x1b, 0},
        {1205, "OPADD0.7", 56, 0x00, 4},
        {1272, "OFNSNORM3.7", 56, 0x3b, 0},
        {1201, "DS0.7", 40, 0x20, 26},
        {1305, "MHO.7", 24, 0x1e, 0},
        {1306, "CP_SWP", window, 0x8000001d, 0},
        {1307, "CP_PC", window, 0x8000009f, 0},
        {1308, "CP_DP0.0", window, 0x80000040, 4},
        {1352, "CP_OMUL0r.0", window, 0x80000140, 4},
        {1360, "CP_OMUL0i.0", window, 0x80000148, 4},
        {1392, "CP_OCOMBNORM0.0", window, 0x80000198, 0},
        {1400, "CP_OSCALE0.0", window, 0x80000128, 4},
        {1411, "CP_OFNSNORM3.0", window, 0x80000137, 0},
        {1428, "CP_AI0.0", window, 0x80000010, 0},
        {1437, "CP_L1R.0", window, 0x80000018, 0},
        {1478, "CP_OPADD0.1", window, 0x80010120, 4},
        {2379, "CP_MHO.7", window, 0x8007001e, 0},
        {2380, "CP.EN", window, 0x8000001f, 0},
        {2390, "MINMAXPOSOVERALL", window, 0x800001a8, 0},
        {2393, "UPDATEMINMAX", window, 0x800001af, 0},
        {2401, "AP7BASE", window, 0x80000087, 0},
        {2409, "AP7LOOP", window, 0x8000008f, 0},
        {2417, "AP7MULT", window, 0x80000097, 0},
        {2420, "L3RLENGTH", window, 0x8000009a, 0},
        {2423, "L3ROFFSET", window, 0x8000009e, 0},
        {2426, "L3SUBOVERRIDE", window, 0x800000b2, 0},
        {2429, "L3SUBUSED", window, 0x800000b6, 0},
        {2431, "OCOMBSUM1R", window, 0x800001a4, 0},
        {2433, "OCOMBSUM1I", window, 0x800001a5, 0},
    };
    const registers::static_table t(rows.data(), rows.data() + rows.size(), targets::abi::jov);
    for (const auto& c : cases) {
        const auto& d = rows[c.index];
        EXPECT_EQ(t.name(c.index), c.name);
        EXPECT_EQ(d.unit, c.unit) << c.name;
        EXPECT_EQ(d.address.value, c.address) << c.name;
        EXPECT_EQ(d.shift, c.shift) << c.name;
    }
}

// Units of a vector unit's rows are the core's 32, 48 and 16 plus one plus the vector unit number,
// so unit 7 gets 40, 56 and 24. Its 137 rows start at 210 + 7 * 137 = 1169.
TEST(JovRegisterDescriptorsTest, VectorUnitSevenUsesItsOwnUnits) {
    for (std::uint32_t i = 1169; i <= 1305; ++i) {
        const bool placeholder = i >= 1257 && i <= 1260;
        // The placeholder run 1257 to 1260 falls inside the operand range 1205 to 1272, so it has
        // to be singled out there to expect unit 0.
        const std::uint32_t unit = i < 1205 ? 40 : i < 1273 ? (placeholder ? 0 : 56) : 24;
        EXPECT_EQ(rows[i].unit, unit) << i;
    }
}

} // namespace
