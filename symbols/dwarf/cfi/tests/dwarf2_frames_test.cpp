/*
 * Checks the call-frame interpreter against three references: expected rules for instructions
 * assembled by hand, the tables that readelf and llvm-dwarfdump print for compiled MIPS programs,
 * and the frames gdb reports for a halted thread. In the hand-made cases a FrameSection first gets
 * a CIE, whose offset its FDEs need, and a Frames then queries the finished bytes by address. The
 * program cases load the sections of an ELF file, parse a tool's text into rows and ask for the
 * rules at addresses inside those rows. Rules are compared as short strings, which rule_text makes
 * from the operands and as_tool_rule rewrites in readelf's notation. Tests that capture debug
 * output put the previous stream back before they read the text.
 */
#include "symbols/dwarf/cfi/dwarf2_frames.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/support/debug_output.h"
#include "objfile/tests/support/readelf_view.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace {

using symbols::CDWARF2Frames;
using symbols::CELFLocation;
using Bytes = std::vector<std::uint8_t>;
using Kind = CObjFileExpr::OperandKind;

// Family codes handed to the frames. The family decides how many rules a row can hold and which
// index belongs to the CFA: 66 rules with the CFA at 64 for kMips, 17 rules with the CFA at 16 for
// kArm.
constexpr int kMips = 5;
// A table's bytes: a fixed part and a part per byte of its FDE's instructions.
constexpr std::size_t kTableBytesFixed = 1024;
// The bound grows with the instruction bytes and not with rows times registers: 16 bytes of
// instructions allow 1024 + 64 * 16 = 2048 bytes of table.
constexpr std::size_t kTableBytesPerInstructionByte = 64;
constexpr int kArm = 2;

// ----- frame sections written by hand

void put_uleb(Bytes& out, std::uint64_t value) {
    // The test stands at the end so that zero still writes one byte. 140 goes out as 0x8c 0x01:
    // the low seven bits 0x0c with the continuation bit, then the remaining 1.
    do {
        std::uint8_t byte = value & 0x7f;
        value >>= 7;
        out.push_back(static_cast<std::uint8_t>(byte | (value != 0 ? 0x80 : 0)));
    } while (value != 0);
}

// The last byte must carry the sign in its bit 6, because the reader extends from there. -4 fits
// in the single byte 0x7c, while 64 needs 0xc0 0x00, since 0x40 alone would read back as -64.
void put_sleb(Bytes& out, std::int64_t value) {
    for (;;) {
        const std::uint8_t byte = value & 0x7f;
        value >>= 7;
        // Both halves are needed: the rest of the value is nothing but sign bits, and bit 6 of
        // this byte agrees with that sign. Testing the rest alone would cut 64 short after its
        // first byte.
        const bool done = (value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0);
        out.push_back(static_cast<std::uint8_t>(byte | (done ? 0 : 0x80)));
        if (done)
            return;
    }
}

// A .debug_frame (or .eh_frame) of CIEs and FDEs in a byte order and an address width.
struct FrameSection {
    bool big = false;
    // Makes the start and range of an FDE eight bytes instead of four, and the address size that a
    // version 4 CIE states. Lengths and CIE pointers stay four bytes, as in 32-bit DWARF.
    bool wide = false;
    // Chooses the .eh_frame conventions: a CIE has the id 0 instead of 0xffffffff, and an FDE
    // finds its CIE by a distance backwards instead of a section offset.
    bool eh = false;
    Bytes bytes;

    void Put(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            // The index runs over output bytes, so big-endian starts with the highest shift:
            // 0x1000 in four bytes has the shifts 24, 16, 8, 0 and gives 00 00 10 00, against 00
            // 10 00 00 in little-endian order.
            const int shift = big ? 8 * (size - 1 - i) : 8 * i;
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    // Overwrites the zero placeholder at the entry's start. An entry's length leaves out its own
    // four bytes and covers the padding, so this has to run after the padding is added.
    void PatchLength(std::size_t at) {
        const std::uint64_t length = bytes.size() - at - 4;
        for (int i = 0; i < 4; ++i) {
            const int shift = big ? 8 * (3 - i) : 8 * i;
            bytes[at + i] = static_cast<std::uint8_t>(length >> shift);
        }
    }
    // A CIE of code factor 1 and data factor -4 unless told otherwise; answers its offset.
    std::size_t CIE(const Bytes& instructions, int version = 1, std::int64_t daf = -4,
                    std::uint64_t caf = 1, std::uint64_t returnColumn = 31) {
        const std::size_t at = bytes.size();
        Put(0, 4);
        Put(eh ? 0 : 0xffffffffu, 4);
        bytes.push_back(static_cast<std::uint8_t>(version));
        bytes.push_back(0); // augmentation ""
        // From version 4 on, a CIE states its address size and segment selector size before the
        // factors. A reader that missed the two bytes would take them for the code and data
        // factors.
        if (version >= 4) {
            bytes.push_back(wide ? 8 : 4);
            bytes.push_back(0);
        }
        put_uleb(bytes, caf);
        put_sleb(bytes, daf);
        // Version 1 keeps the return column in one plain byte and later versions in a ULEB128. The
        // forms agree below 128; column 200 is the byte 0xc8 in version 1 and 0xc8 0x01 in version
        // 3.
        if (version == 1)
            bytes.push_back(static_cast<std::uint8_t>(returnColumn));
        else
            put_uleb(bytes, returnColumn);
        bytes.insert(bytes.end(), instructions.begin(), instructions.end());
        // Zero is DW_CFA_nop, so the filler runs as instructions without effect. It also means
        // that an instruction cut short at the end of a test's bytes may find zeros after it,
        // unless the bytes already end on a multiple of four.
        while ((bytes.size() - at) % 4 != 0)
            bytes.push_back(0);
        PatchLength(at);
        return at;
    }
    std::size_t FDE(std::size_t cie, std::uint64_t start, std::uint64_t range,
                    const Bytes& instructions) {
        const std::size_t at = bytes.size();
        Put(0, 4);
        // In .eh_frame the pointer counts back from its own field, which lies four bytes into the
        // entry: a CIE at 0 and an FDE at 16 give 20. In .debug_frame the same FDE simply stores
        // 0.
        Put(eh ? at + 4 - cie : cie, 4);
        Put(start, wide ? 8 : 4);
        Put(range, wide ? 8 : 4);
        bytes.insert(bytes.end(), instructions.begin(), instructions.end());
        while ((bytes.size() - at) % 4 != 0)
            bytes.push_back(0);
        PatchLength(at);
        return at;
    }
};

// The frames of a .debug_frame, with the producer set (the FDE map built).
struct Frames {
    // The frames receive the address of the section's bytes, which another push_back could move.
    // The tests therefore add their entries first and declare the section so that it outlives this
    // object.
    Frames(const FrameSection& section, int family)
        : frames(nullptr, family, 0, section.big, section.wide, section.bytes.data(),
                 section.bytes.size(), nullptr, 0, nullptr) {
        frames.SetProducer(1);
    }
    CDWARF2Frames frames;
};

// "u" for no rule; "r29+24" for [register][register_offset]; "r30" for one register; any other
// element by kind and value.
std::string rule_text(const CELFLocation& rule) {
    if (rule.OperandCount() == 0)
        return "u";
    std::ostringstream out;
    bool first = true;
    for (const CObjFileExpr::Operand& op : rule.Operands()) {
        // An offset is glued to the register before it and other elements are set apart by a
        // space, so register 29, offset 32, literal -8 and an addition read "r29+32 lit -8 add".
        if (!first && op.Kind() != Kind::ok_register_offset)
            out << " ";
        first = false;
        switch (op.Kind()) {
        case Kind::ok_register:
            out << "r" << op.Unsigned();
            break;
        case Kind::ok_register_offset:
            // A negative number prints its own sign, so the plus is added for zero and above. A
            // zero offset therefore reads "r29+0", which is also how readelf writes it.
            out << (op.Signed() < 0 ? "" : "+") << op.Signed();
            break;
        case Kind::ok_literal32s:
            out << "lit " << op.Signed();
            break;
        case Kind::ok_arith_add:
            out << "add";
            break;
        default:
            out << "op" << op.Kind() << "(" << op.Value() << ")";
        }
    }
    return out.str();
}

// ----- the interpreter's answers

struct RuleCase {
    const char* name;
    int family;
    // Instructions of the CIE, which set the rules in force before the FDE's own and the ones a
    // restore goes back to.
    Bytes cie;
    Bytes fde;
    std::uint64_t offset; // from the FDE's start
    const char* cfa;
    // Index of the rule asked for at the same address as the CFA, so that one case can show a
    // saved register following a CFA change.
    int reg;
    const char* rule;
};

// The top two bits of an opcode byte can hold the operation and the low six its operand: 0x41
// advances by 1, 0x9f saves r31 and 0xdf restores it. In the first case 0x0e sets the CFA offset
// to 32 and the operand 1 of 0x9f is scaled by the data factor -4, so r31 lies at CFA-4, which is
// r29+28.
TEST(CDWARF2FramesRules, InstructionsGiveTheRulesOfTheirRows) {
    const Bytes mips_cie = {0x0c, 29, 0}; // def_cfa r29+0
    // Saved registers are kept relative to the CFA of the row asked for. In the restore case the
    // CIE saves r31 at CFA-8 and the FDE at CFA-4 with a CFA of r29+16; the restore brings back
    // CFA-8 and not the address it had in the CIE, so the answer is r29+8. In the factored case
    // 0x7e is the SLEB128 of -2, and -2 * -4 gives r29+8.
    const std::vector<RuleCase> cases = {
        {"offset under the CFA: r31 saved at CFA-4",
         kMips,
         mips_cie,
         {0x0e, 32, 0x9f, 1},
         0,
         "r29+32",
         31,
         "r29+28"},
        {"a saved register follows the CFA to another register",
         kMips,
         mips_cie,
         {0x0e, 24, 0x9f, 1, 0x41, 0x0d, 30},
         1,
         "r30+24",
         31,
         "r30+20"},
        {"... and stays as it was before the move",
         kMips,
         mips_cie,
         {0x0e, 24, 0x9f, 1, 0x41, 0x0d, 30},
         0,
         "r29+24",
         31,
         "r29+20"},
        {"a saved register follows a later CFA offset",
         kMips,
         mips_cie,
         {0x0e, 24, 0x9f, 1, 0x42, 0x0e, 40},
         2,
         "r29+40",
         31,
         "r29+36"},
        {"val_offset is the value CFA+N",
         kMips,
         mips_cie,
         {0x0e, 32, 0x14, 31, 2},
         0,
         "r29+32",
         31,
         "r29+32 lit -8 add"},
        {"same_value names the register itself",
         kMips,
         mips_cie,
         {0x08, 16},
         0,
         "r29+0",
         16,
         "r16"},
        {"register names the other register", kMips, mips_cie, {0x09, 31, 2}, 0, "r29+0", 31, "r2"},
        {"undefined empties the rule",
         kMips,
         mips_cie,
         {0x9f, 1, 0x41, 0x07, 31},
         1,
         "r29+0",
         31,
         "u"},
        {"restore takes row 0's rule back",
         kMips,
         {0x0c, 29, 0, 0x9f, 2},
         {0x0e, 16, 0x9f, 1, 0x41, 0xdf},
         1,
         "r29+16",
         31,
         "r29+8"},
        {"remember and restore state",
         kMips,
         mips_cie,
         {0x0e, 16, 0x9f, 1, 0x41, 0x0a, 0x0e, 0, 0xdf, 0x41, 0x0b},
         2,
         "r29+16",
         31,
         "r29+12"},
        {"def_cfa_offset without a CFA rule builds register 0",
         kMips,
         {},
         {0x0e, 12},
         0,
         "r0+12",
         31,
         "u"},
        {"def_cfa_sf and def_cfa_offset_sf are factored",
         kMips,
         {},
         {0x12, 29, 0x7e},
         0,
         "r29+8",
         31,
         "u"},
        {"opcode 0x2f is passed over and its operands run",
         kMips,
         mips_cie,
         {0x2f, 0x0e, 16},
         0,
         "r29+16",
         31,
         "u"},
        {"GNU_args_size skips its operand",
         kMips,
         mips_cie,
         {0x2e, 0x0e, 0x0e, 20},
         0,
         "r29+20",
         31,
         "u"},
        {"an advance in the CIE only moves its location",
         kMips,
         {0x0c, 29, 0, 0x44, 0x9f, 1},
         {0x41, 0x0e, 8},
         0,
         "r29+0",
         31,
         "r29-4"},
        {"a row without rules of its own answers from before it",
         kMips,
         mips_cie,
         {0x0e, 16, 0x48},
         100,
         "r29+16",
         31,
         "u"},
        {"set_loc moves to an address inside the FDE",
         kMips,
         mips_cie,
         {0x0e, 16, 0x01, 0x00, 0x00, 0x10, 0x08, 0x0e, 24},
         8,
         "r29+24",
         31,
         "u"},
        {"ARM def_cfa on r13", kArm, {0x0c, 13, 0}, {0x0e, 8, 0x8e, 1}, 0, "r13+8", 14, "r13+4"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSection section;
        // The set_loc case writes its target as 00 00 10 08, which is 0x1008 only in big-endian
        // order.
        section.big = true;
        const std::size_t cie = section.CIE(c.cie);
        section.FDE(cie, 0x1000, 0x100, c.fde);
        Frames f(section, c.family);
        const std::uint64_t address = 0x1000 + c.offset;
        EXPECT_EQ(rule_text(f.frames.CFARule(address)), c.cfa);
        EXPECT_EQ(rule_text(f.frames.RegisterRule(c.reg, address)), c.rule);
    }
}

// Damaged or hostile instructions end the table where they stand; the rows before stay.
TEST(CDWARF2FramesRules, TablesEndAtWhatTheyCannotRun) {
    // Each case puts a harmless-looking CFA change after the instruction that cannot run. An
    // answer that still shows the earlier offset proves that nothing beyond that instruction took
    // effect.
    struct Case {
        const char* name;
        int family;
        Bytes fde;
        std::uint64_t offset;
        const char* cfa;
    };
    // Seventy remember_state opcodes go past the depth the interpreter accepts, so the advance and
    // the new CFA offset 32 behind them are not reached and the CIE's r29+0 still answers at
    // offset 1.
    Bytes deep(70, 0x0a);
    deep.insert(deep.end(), {0x41, 0x0e, 32});
    // The section is little-endian here, so the set_loc operand 01 10 00 00 is 0x1001, behind the
    // location 0x1002 already reached. Two advances of 0xff lead to 0x11fe, past the end at
    // 0x1100. The cut operand fills its entry to a multiple of four, so no zero padding follows
    // that could end the ULEB128 by chance.
    const std::vector<Case> cases = {
        {"restore_state without a remembered state",
         kMips,
         {0x0e, 16, 0x41, 0x0b, 0x41, 0x0e, 32},
         2,
         "r29+16"},
        {"a location moving back",
         kMips,
         {0x42, 0x0e, 16, 0x01, 0x01, 0x10, 0x00, 0x00, 0x0e, 32},
         1,
         "r29+0"},
        {"... rows before it kept",
         kMips,
         {0x42, 0x0e, 16, 0x01, 0x01, 0x10, 0x00, 0x00, 0x0e, 32},
         3,
         "r29+16"},
        {"a location beyond the FDE's range",
         kMips,
         {0x0e, 16, 0x02, 0xff, 0x02, 0xff, 0x0e, 32},
         0xff,
         "r29+16"},
        {"an operand cut by the entry's end",
         kMips,
         {0x0e, 16, 0x41, 0x0e, 0xa0, 0x80, 0x80, 0x80},
         1,
         "r29+16"},
        {"an expression longer than the entry",
         kMips,
         {0x0e, 16, 0x41, 0x0f, 0x40, 0x50},
         1,
         "r29+16"},
        {"remembered states deeper than the bound", kMips, deep, 1, "r29+0"},
        {"DW_CFA_offset beyond ARM's rule count",
         kArm,
         {0x0e, 8, 0x41, 0x94, 1, 0x0e, 16},
         1,
         "r13+8"},
        {"DW_CFA_restore beyond ARM's rule count",
         kArm,
         {0x0e, 8, 0x41, 0xd4, 0x0e, 16},
         1,
         "r13+8"},
        {"def_cfa on MIPS register 140", kMips, {0x0e, 8, 0x41, 0x0c, 0x8c, 0x01, 4}, 1, "r29+8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSection section;
        // The CIE's CFA register follows the family, since the expected answers are on r29 for
        // MIPS and on r13 for ARM.
        const std::size_t cie =
            section.CIE(c.family == kArm ? Bytes{0x0c, 13, 0} : Bytes{0x0c, 29, 0});
        section.FDE(cie, 0x1000, 0x100, c.fde);
        Frames f(section, c.family);
        EXPECT_EQ(rule_text(f.frames.CFARule(0x1000 + c.offset)), c.cfa);
    }
}

// Runs the instructions directly, without a table being built, so that the exception for a bad
// register reaches the test. Through CFARule the same kind of instruction just ends the table and
// the rows before it answer.
TEST(CDWARF2FramesRules, InvalidRegistersAreNamedByTheirHandler) {
    struct Case {
        int family;
        Bytes instructions;
        const char* message;
    };
    // The registers lie just past or well past the family's rule count: 17 is the first index ARM
    // does not have, 0x93 is a save of r19, 0x8c 0x01 is 140, and 70 is beyond the 66 rules of
    // MIPS.
    const std::vector<Case> cases = {
        {kArm, {0x07, 17}, "expand_sop_CFA_undefined invalid register 17"},
        {kMips, {0x0c, 0x8c, 0x01, 0}, "expand_sop_CFA_def_cfa invalid register 140"},
        {kArm, {0x93, 1}, "expand_sop_CFA_offset invalid register 19"},
        {kMips, {0x10, 70, 0}, "expand_sop_CFA_expression invalid register 70"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FrameSection section;
        // The section is empty; the frames serve here for their family's rule count and the
        // factors stay those of a fresh state.
        Frames f(section, c.family);
        symbols::CFIState state;
        state.cursor = c.instructions.data();
        state.end = c.instructions.data() + c.instructions.size();
        // The highest address as the end keeps a range check from stopping the run before the
        // register is looked at.
        state.range_end = ~std::uint64_t(0);
        std::vector<symbols::FrameRow> rows;
        try {
            symbols::frame_rules::ExecuteInstructions(f.frames, state, rows);
            ADD_FAILURE() << "no exception";
        } catch (const CDWARF2Frames::nothing_for_item& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // On ARM register 16 is the CFA rule's index, which is accepted.
        const Bytes cfa_undefined = {0x0c, 13, 4, 0x07, 16};
        // The state is used again after the exception, so cursor and end are both set anew and the
        // rows of the failed run are dropped before the second run.
        state.cursor = cfa_undefined.data();
        state.end = cfa_undefined.data() + cfa_undefined.size();
        rows.clear();
        if (c.family == kArm) {
            EXPECT_TRUE(symbols::frame_rules::ExecuteInstructions(f.frames, state, rows));
            // def_cfa first puts r13+4 at index 16 and the undefined takes it away again, so a
            // missing rule shows that the second instruction really ran.
            EXPECT_EQ(rows.back().Find(16), nullptr);
        }
    }
}

TEST(CDWARF2FramesRules, EntriesAndStateOfOneTableDoNotReachAnother) {
    // Remembered state is emptied between tables: the second FDE's restore ends its table
    // instead of taking the first FDE's CFA.
    FrameSection section;
    const std::size_t cie = section.CIE({0x0c, 29, 0});
    section.FDE(cie, 0x1000, 0x100, {0x0e, 48, 0x0a});
    section.FDE(cie, 0x2000, 0x100, {0x0e, 16, 0x41, 0x0b});
    Frames f(section, kMips);
    // This query has to come first. Building its table leaves a remembered state with the CFA
    // r29+48, and if that survived, the restore at 0x2001 would succeed and answer r29+48 instead
    // of ending the table at r29+16.
    EXPECT_EQ(rule_text(f.frames.CFARule(0x1010)), "r29+48");
    EXPECT_EQ(rule_text(f.frames.CFARule(0x2001)), "r29+16");
    EXPECT_TRUE(f.frames.RememberStack().empty());

    // A CIE without its augmentation's NUL is damaged: no table, and no answer from it.
    FrameSection damaged;
    // The length 8 covers the four-byte id and the four bytes after it, so the entry ends at
    // offset 12 with the augmentation string still open. The FDE placed there refers back to this
    // CIE at offset 0.
    damaged.Put(8, 4);
    damaged.Put(0xffffffffu, 4);
    damaged.bytes.insert(damaged.bytes.end(), {1, 'a', 'b', 'c'});
    damaged.FDE(0, 0x1000, 0x10, {0x0e, 16});
    Frames g(damaged, kMips);
    EXPECT_EQ(rule_text(g.frames.CFARule(0x1000)), "u");
    bool found = false;
    EXPECT_TRUE(g.frames.RegistersWithRules(0x1000, found).empty());
    // Found tells that an FDE covers the address, not that it has usable rules: here it is true
    // although the table has no rows.
    EXPECT_TRUE(found);
    EXPECT_TRUE(g.frames.fde_locations(0x1000).rows.empty());
}

TEST(CDWARF2FramesRules, CIEVersionsAndAddressForms) {
    struct Case {
        const char* name;
        int version;
        bool big;
        bool wide;
        std::uint64_t start;
        std::uint64_t query;
        const char* rule;
    };
    // Each case has the same frame, a CFA of r29+16 with r31 at CFA-4, hence r29+12. A header
    // field read with the wrong width would shift the instructions after it and change these
    // answers. The query at 0x1000 for a start of 0x1001 is covered only once bit 0 is cleared.
    const std::vector<Case> cases = {
        {"version 1, little-endian", 1, false, false, 0x1000, 0x1001, "r29+12"},
        {"version 3: the return column is a ULEB128", 3, true, false, 0x1000, 0x1001, "r29+12"},
        {"version 4: address and segment sizes before the factors", 4, true, true, 0x1000, 0x1001,
         "r29+12"},
        {"8-byte addresses above 4 GiB", 1, false, true, 0x120001000ull, 0x120001001ull, "r29+12"},
        {"MIPS clears bit 0 of the initial location", 1, true, false, 0x1001, 0x1000, "r29+12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSection section;
        section.big = c.big;
        section.wide = c.wide;
        const std::size_t cie = section.CIE({0x0c, 29, 16}, c.version);
        section.FDE(cie, c.start, 0x10, {0x9f, 1});
        Frames f(section, kMips);
        EXPECT_EQ(rule_text(f.frames.CFARule(c.query)), "r29+16");
        EXPECT_EQ(rule_text(f.frames.RegisterRule(31, c.query)), c.rule);
        bool found = false;
        // The CFA has a rule in this row too, but its index 64 is not reported among the
        // registers.
        EXPECT_EQ(f.frames.RegistersWithRules(c.query, found), std::vector<std::uint32_t>{31});
        EXPECT_TRUE(found);
    }
}

// The caller's pc is where the rule of the CIE's return-address column says; a column other
// than ra without a rule is its own register.
TEST(CDWARF2FramesQueries, ReturnAddressRuleIsTheReturnColumnsRule) {
    struct Case {
        const char* name;
        int version;
        std::uint64_t column;
        Bytes fde;
        std::uint64_t query;
        const char* rule;
    };
    // In the first case the CFA row stays and at 0x1001 the rule of r31 becomes r25, so 0x1004 and
    // 0x1000 differ. 0x99 saves r25 with the factored offset 2 * -4, which gives r29-8. Column 200
    // is past the 66 rules of MIPS and has no answer, not even its own register.
    const std::vector<Case> cases = {
        {"ra kept in t9", 1, 31, {0x41, 0x09, 31, 25}, 0x1004, "r25"},
        {"ra before it moves", 1, 31, {0x41, 0x09, 31, 25}, 0x1000, "u"},
        {"ra saved under the CFA", 3, 31, {0x0e, 16, 0x9f, 1}, 0x1000, "r29+12"},
        {"column t9 without a rule", 3, 25, {0x09, 31, 24}, 0x1000, "r25"},
        {"column t9 saved, one byte in version 1", 1, 25, {0x99, 2}, 0x1000, "r29-8"},
        {"column t9 saved, ULEB128 from version 3", 3, 25, {0x99, 2}, 0x1000, "r29-8"},
        {"column 200, wider than one byte", 3, 200, {0x99, 2}, 0x1000, "u"},
        {"no FDE there", 1, 25, {0x99, 2}, 0x2000, "u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSection section;
        const std::size_t cie = section.CIE({0x0c, 29, 0}, c.version, -4, 1, c.column);
        section.FDE(cie, 0x1000, 0x100, c.fde);
        Frames f(section, kMips);
        // The result may be a null pointer or a rule without operands. Both read as "u", so the
        // test does not tell the two apart.
        const std::shared_ptr<const CELFLocation> rule = f.frames.ReturnAddressRule(c.query);
        EXPECT_EQ(rule ? rule_text(*rule) : "u", c.rule);
    }
}

TEST(CDWARF2FramesQueries, MissesAndRegisterMappings) {
    FrameSection section;
    const std::size_t cie = section.CIE({0x0c, 29, 0});
    // Rules for index 64 (the CFA's) and 65 (never reported) besides r16.
    section.FDE(cie, 0x1000, 0x100, {0x90, 2, 0x05, 65, 1});
    // Addresses are four bytes wide here, which is why the message below shows eight hex digits.
    Frames f(section, kMips);
    try {
        f.frames.fde_locations(0x500);
        ADD_FAILURE() << "no exception";
    } catch (const CDWARF2Frames::nothing_for_item& e) {
        EXPECT_STREQ(e.what(), "fde_locations nothing for address 0x00000500");
    }
    EXPECT_EQ(rule_text(f.frames.CFARule(0x500)), "u");
    // Starts as true so that the miss has to clear it; with false a call that left it untouched
    // would pass.
    bool found = true;
    EXPECT_TRUE(f.frames.RegistersWithRules(0x500, found).empty());
    EXPECT_FALSE(found);
    EXPECT_EQ(f.frames.RegistersWithRules(0x1000, found), std::vector<std::uint32_t>{16});
    // The CFA's index and a negative one are both refused as registers and answer an empty rule
    // instead of throwing, unlike fde_locations and raw_from_generic.
    EXPECT_EQ(rule_text(f.frames.RegisterRule(64, 0x1000)), "u");
    EXPECT_EQ(rule_text(f.frames.RegisterRule(-1, 0x1000)), "u");
    EXPECT_EQ(rule_text(f.frames.RegisterRule(16, 0x1000)), "r29-8");

    struct Mapping {
        int family;
        int reg;
        const char* message;
    };
    // The first two are the first register number past what each family maps; the third is a
    // family the mapping does not know, which is reported by family and not by register.
    for (const Mapping& m : std::vector<Mapping>{
             {kMips, 64, "raw_from_generic nothing for register 64"},
             {kArm, 16, "raw_from_generic nothing for register 16"},
             {6, 1, "raw_from_generic nothing for cpu 6"},
         }) {
        FrameSection empty;
        Frames g(empty, m.family);
        try {
            g.frames.raw_from_generic(m.reg);
            ADD_FAILURE() << m.message;
        } catch (const CDWARF2Frames::nothing_for_item& e) {
            EXPECT_STREQ(e.what(), m.message);
        }
    }
    FrameSection empty;
    Frames arm(empty, kArm);
    EXPECT_EQ(arm.frames.raw_from_generic(15), 15u);
    EXPECT_EQ(arm.frames.RuleCount(), 17);
    EXPECT_EQ(arm.frames.CFAIndex(), 16);
    EXPECT_EQ(f.frames.RuleCount(), 66);
    EXPECT_EQ(f.frames.CFAIndex(), 64);
}

// Each of the 65 FDEs gets a CFA offset of its own, 8 to 72, so a table returned for the wrong FDE
// shows in the answer. The offsets stay below 128 and so fit in one ULEB128 byte.
TEST(CDWARF2FramesCache, SixtyFourTablesKeptAndTheOldestEvicted) {
    FrameSection section;
    const std::size_t cie = section.CIE({0x0c, 29, 0});
    for (int i = 0; i < 65; ++i)
        section.FDE(cie, 0x1000 + 0x100 * i, 0x100,
                    {0x0e, static_cast<std::uint8_t>(8 + i), 0x41, 0x9f, 1});
    Frames f(section, kMips);
    for (int i = 0; i < 65; ++i)
        EXPECT_EQ(rule_text(f.frames.CFARule(0x1001 + 0x100 * i)), "r29+" + std::to_string(8 + i));
    // Eviction drops the table but keeps the record of its FDE: 65 records are known while 64 of
    // them have a table.
    EXPECT_EQ(f.frames.CachedTables(), 64u);
    EXPECT_EQ(f.frames.KnownRecords(), 65u);

    std::ostringstream dump;
    std::ostream* previous = ObjFileDebug::SetDebugStream(&dump);
    f.frames.DumpCache(false);
    ObjFileDebug::SetDebugStream(previous);
    const std::string text = dump.str();
    std::size_t evicted = 0;
    // A record without a table is printed with this text, so counting it counts the evicted ones.
    for (std::size_t at = text.find("not in time map"); at != std::string::npos;
         at = text.find("not in time map", at + 1))
        ++evicted;
    EXPECT_EQ(evicted, 1u);
    EXPECT_NE(text.find("00000000(64) 00001101(31,64)"), std::string::npos) << text;

    // The evicted table is built again, the same.
    EXPECT_EQ(rule_text(f.frames.RegisterRule(31, 0x1001)), "r29+4");
    // Building the first FDE's table again pushes out another one, so the count stays at the
    // limit.
    EXPECT_EQ(f.frames.CachedTables(), 64u);

    // A hit moves the table to the newest time without copying its rows.
    symbols::RuleTable& first = f.frames.fde_locations(0x1500);
    // The address of the row storage serves as its identity: a rebuilt or copied table would have
    // its rows elsewhere.
    const symbols::FrameRow* rows = first.rows.data();
    // Makes another table the newest, so that the next query for 0x1500 has to move its table in
    // the time order and not find it already in front.
    f.frames.fde_locations(0x1600);
    EXPECT_EQ(f.frames.fde_locations(0x1500).rows.data(), rows);
}

TEST(CDWARF2FramesRules, RowsShareTheRulesTheyDoNotChange) {
    FrameSection section;
    const std::size_t cie = section.CIE({0x0c, 29, 0});
    section.FDE(cie, 0x1000, 0x100, {0x0e, 16, 0x41, 0x41, 0x41, 0x9f, 1, 0x41});
    Frames f(section, kMips);
    const symbols::RuleTable& table = f.frames.fde_locations(0x1000);
    // Four advances start four rows after the first. The CFA offset 16 is set before the first
    // advance and so belongs to row 0.
    ASSERT_EQ(table.rows.size(), 5u);
    EXPECT_EQ(table.rows[1].rules, table.rows[0].rules);
    EXPECT_EQ(table.rows[2].rules, table.rows[0].rules);
    // The offset changes row 3 in a copy; row 4 shares it again.
    EXPECT_NE(table.rows[3].rules, table.rows[0].rules);
    EXPECT_EQ(table.rows[4].rules, table.rows[3].rules);
    // The CFA rule object itself is one for both sets.
    EXPECT_EQ(table.rows[4].Find(64)->location, table.rows[0].Find(64)->location);
}

// The second FDE's range 0x1100 to 0x11ff lies inside the first one's. The outer table is asked
// for before and after the inner one, so a cache keyed by too little would show the wrong offset
// in the third answer.
TEST(CDWARF2FramesCache, OverlappingFDEsKeepTheirOwnTables) {
    FrameSection section;
    const std::size_t cie = section.CIE({0x0c, 29, 0});
    section.FDE(cie, 0x1000, 0x1000, {0x0e, 16});
    section.FDE(cie, 0x1100, 0x100, {0x0e, 32});
    Frames f(section, kMips);
    EXPECT_EQ(rule_text(f.frames.CFARule(0x1000)), "r29+16");
    EXPECT_EQ(rule_text(f.frames.CFARule(0x1150)), "r29+32");
    EXPECT_EQ(rule_text(f.frames.CFARule(0x1000)), "r29+16");
}

TEST(CDWARF2FramesDumps, JoinStringsAndTables) {
    const std::vector<std::string> none;
    const std::vector<std::string> three = {"a", "b", "c"};
    // The separator goes between elements, so an empty range gives an empty string and a single
    // element stands without one.
    EXPECT_EQ(symbols::JoinStrings(none.begin(), none.end(), ","), "");
    EXPECT_EQ(symbols::JoinStrings(three.begin(), three.begin() + 1, ", "), "a");
    EXPECT_EQ(symbols::JoinStrings(three.begin(), three.end(), ", "), "a, b, c");

    FrameSection section;
    const std::size_t cie = section.CIE({0x0c, 29, 0});
    section.FDE(cie, 0x1000, 0x100, {0x41, 0x0e, 8, 0x9f, 1});
    Frames f(section, kMips);
    std::ostringstream dump;
    std::ostream* previous = ObjFileDebug::SetDebugStream(&dump);
    f.frames.PrintTable(f.frames.fde_locations(0x1000), false);
    f.frames.DumpTimeMap(true);
    ObjFileDebug::SetDebugStream(previous);
    // Each row prints its address and the indices that have rules. The row before the first
    // advance shows address 0 and not the FDE's start, and index 64 in the list is the CFA.
    EXPECT_EQ(dump.str().substr(0, dump.str().find('\n')), "00000000(64) 00001001(31,64)");
    EXPECT_NE(dump.str().find("time:1\n"), std::string::npos) << dump.str();
    EXPECT_NE(dump.str().find(" 31:"), std::string::npos) << dump.str();

    // With the cache's debug category on, every table built prints the cache.
    std::ostringstream cache;
    previous = ObjFileDebug::SetDebugStream(&cache);
    {
        // Lives for this block together with the frames made after it, so both queries run with
        // the category on and nothing later does.
        ObjFileDebug::DebugCategoryScope on(0x1000, 1);
        Frames g(section, kMips);
        g.frames.CFARule(0x1001);
        // Falls in the row at 0x1001 of the table just built. As a cache hit it must print
        // nothing, which the search for a second time entry below checks.
        g.frames.CFARule(0x1002);
    }
    ObjFileDebug::SetDebugStream(previous);
    const std::string printed = cache.str();
    EXPECT_NE(printed.find("   1 00000000(64) 00001001(31,64)\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("   2 "), std::string::npos) << "a hit printed the cache: " << printed;
}

// ----- the programs and the tools' tables

struct Program {
    std::string path;
    Bytes file;
    bool big = false;
    bool wide = false;
    Bytes debug_frame;
    Bytes eh_frame;
    // Where the section is loaded. Pointers in .eh_frame can be relative to their own place in
    // memory, so the bytes alone do not give the addresses of the functions.
    std::uint64_t eh_frame_address = 0;
};

Program load_program(const std::string& path) {
    Program p;
    p.path = path;
    std::ifstream in(path, std::ios::binary);
    p.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Shorter than an ELF identification. The sections stay empty, and the tests stop at their
    // check for .debug_frame instead of reading past the bytes.
    if (p.file.size() < 16)
        return p;
    // Bytes 4 and 5 of an ELF file are its class and data encoding; the value 2 means 64-bit in
    // the first and big-endian in the second.
    p.wide = p.file[4] == 2;
    p.big = p.file[5] == 2;
    for (const auto& s : objfile_testing::ReadelfSections(
             test_support::shell_output(std::string(XQ_READELF) + " -S -W " + path))) {
        Bytes* into = s.name == ".debug_frame" ? &p.debug_frame
                      : s.name == ".eh_frame"  ? &p.eh_frame
                                               : nullptr;
        // A section said to reach past the end of the file is left empty instead of being copied
        // from beyond it.
        if (into != nullptr && s.offset + s.size <= p.file.size())
            into->assign(p.file.begin() + s.offset, p.file.begin() + s.offset + s.size);
        if (s.name == ".eh_frame")
            p.eh_frame_address = s.addr;
    }
    return p;
}

std::vector<std::string> program_paths() {
    std::vector<std::string> paths;
    std::stringstream names(XQ_CFI_PROGRAMS);
    // Empty items are skipped, so an empty list gives no paths rather than one path without a
    // name, and the count check in the test catches it.
    for (std::string name; std::getline(names, name, ',');)
        if (!name.empty())
            paths.push_back(std::string(XQ_CFI_PROGRAMS_DIR) + "/" + name + ".elf");
    return paths;
}

// One FDE of a tool's dump: its range and its rows (address, CFA, register → rule text).
struct ToolRow {
    std::uint64_t address;
    std::string cfa;
    std::map<int, std::string> registers;
};
// The range is half-open, low included and high not, and the rows are kept in the order the tool
// prints them, by rising address.
struct ToolFDE {
    std::uint64_t low, high;
    std::vector<ToolRow> rows;
};

// readelf --debug-dump=frames-interp: "c-4" stays, "r29+24" stays, "ra" is column 31.
std::vector<ToolFDE> readelf_tables(const std::string& path) {
    std::vector<ToolFDE> fdes;
    // readelf writes two dots between the ends of the range, llvm-dwarfdump three, which is why
    // each parser has its own pattern.
    const std::regex fde(
        R"(^[0-9a-f]+ [0-9a-f]+ [0-9a-f]+ FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.([0-9a-f]+))");
    const std::regex header(R"(^\s+LOC\s+CFA\s*(.*)$)");
    const std::regex row(R"(^([0-9a-f]+) (\S+)\s*(.*)$)");
    std::vector<int> columns;
    bool in_fde = false;
    std::smatch m;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             std::string(XQ_READELF) + " --debug-dump=frames-interp " + path))) {
        if (std::regex_search(line, m, fde)) {
            fdes.push_back({std::stoull(m[1], nullptr, 16), std::stoull(m[2], nullptr, 16), {}});
            in_fde = true;
            // Each FDE prints its own heading with the registers it uses. Columns left from the
            // one before would pair values with the wrong registers.
            columns.clear();
        } else if (line.find(" CIE ") != std::string::npos) {
            // A CIE has a table of its own in the dump. Leaving the state here keeps its rows from
            // being added to the FDE before it.
            in_fde = false;
        } else if (in_fde && std::regex_match(line, m, header)) {
            std::stringstream names(m[1].str());
            for (std::string name; names >> name;)
                columns.push_back(name == "ra" ? 31 : std::stoi(name.substr(1)));
        } else if (in_fde && std::regex_match(line, m, row)) {
            ToolRow r{std::stoull(m[1], nullptr, 16), m[2], {}};
            std::stringstream values(m[3].str());
            std::string value;
            // Values have no names in a row; they belong to the heading's columns by position.
            // With the heading "r30 ra", the values "c-8 c-4" become 30 at c-8 and 31 at c-4.
            for (int column : columns) {
                values >> value;
                r.registers[column] = value;
            }
            fdes.back().rows.push_back(r);
        }
    }
    return fdes;
}

// llvm-dwarfdump --debug-frame (and --eh-frame): "0x400154: CFA=SP_64+24: RA_64=[CFA-4]", its
// register names read back to numbers and its rules written as readelf writes them.
int llvm_register(const std::string& name) {
    // The position in this list is the register's number, so its order must not change: SP stands
    // at index 29 and RA at 31.
    static const char* const names[] = {"ZERO", "AT", "V0", "V1", "A0", "A1", "A2", "A3",
                                        "T0",   "T1", "T2", "T3", "T4", "T5", "T6", "T7",
                                        "S0",   "S1", "S2", "S3", "S4", "S5", "S6", "S7",
                                        "T8",   "T9", "K0", "K1", "GP", "SP", "FP", "RA"};
    // Without the suffix the search gives npos and the whole name is kept, so SP and SP_64 both
    // lead to 29.
    std::string base = name.substr(0, name.find("_64"));
    for (int i = 0; i < 32; ++i)
        if (base == names[i])
            return i;
    std::smatch m;
    static const std::regex numbered(R"(^reg(\d+)$)");
    if (std::regex_match(name, m, numbered))
        return std::stoi(m[1]);
    return -1;
}

std::vector<ToolFDE> llvm_tables(const std::string& path, const char* option) {
    std::vector<ToolFDE> fdes;
    const std::regex fde(
        R"(^[0-9a-f]+ [0-9a-f]+ [0-9a-f]+ FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.\.([0-9a-f]+))");
    // "0x400154: CFA=SP_64+24: RA_64=[CFA-4]" gives the address, the name SP_64, the offset +24
    // and, in group 5, the register rules. Offset and rules are both optional, as a frame at
    // function entry may have neither.
    const std::regex row(R"(^\s+0x([0-9a-f]+): CFA=(\w+?)([+-]\d+)?(: (.*))?$)");
    const std::regex rule(R"((\w+)=\[CFA([+-]\d+)\])");
    bool in_fde = false;
    std::smatch m;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             std::string(XQ_LLVM_DWARFDUMP) + " " + option + " " + path))) {
        if (std::regex_search(line, m, fde)) {
            fdes.push_back({std::stoull(m[1], nullptr, 16), std::stoull(m[2], nullptr, 16), {}});
            in_fde = true;
        } else if (line.find(" CIE") != std::string::npos) {
            in_fde = false;
        } else if (in_fde && std::regex_match(line, m, row)) {
            ToolRow r;
            r.address = std::stoull(m[1], nullptr, 16);
            // The pattern allows a CFA without an offset. Writing "+0" for it makes the text equal
            // to what rule_text gives for r29+0.
            const std::string offset = m[3].matched ? m[3].str() : "+0";
            r.cfa = "r" + std::to_string(llvm_register(m[2])) + offset;
            const std::string rules = m[5];
            // Several registers stand on one line, so the pattern is applied repeatedly:
            // RA_64=[CFA-4] becomes c-4 for register 31. Rules in another form are not collected.
            for (auto i = std::sregex_iterator(rules.begin(), rules.end(), rule);
                 i != std::sregex_iterator(); ++i)
                r.registers[llvm_register((*i)[1])] = "c" + (*i)[2].str();
            fdes.back().rows.push_back(r);
        }
    }
    return fdes;
}

// Our rule as readelf writes it: "c-8" when saved at an offset from the CFA's register.
std::string as_tool_rule(const CELFLocation& rule, const CELFLocation& cfa, int reg) {
    const std::string text = rule_text(rule);
    // A lone register that is the one asked about means its value is unchanged, which readelf
    // writes as "s"; another register, such as r25 for r31, keeps its name.
    if (rule.OperandCount() == 1 && rule.Operands()[0].Kind() == Kind::ok_register)
        return static_cast<int>(rule.Operands()[0].Unsigned()) == reg ? "s" : text;
    // Works when the rule and the CFA are on the same register, and both must come from the same
    // address. With a CFA of r29+32 the rule r29+28 gives 28 - 32 = -4, so "c-4". Value
    // expressions have more than two operands and fall through to the plain text.
    if (rule.OperandCount() == 2 && cfa.OperandCount() == 2 &&
        rule.Operands()[0].Unsigned() == cfa.Operands()[0].Unsigned()) {
        const std::int64_t n =
            std::int64_t(rule.Operands()[1].Signed()) - std::int64_t(cfa.Operands()[1].Signed());
        return "c" + std::string(n < 0 ? "" : "+") + std::to_string(n);
    }
    return text;
}

// The last row at or before the address is in force there, which relies on the rows rising by
// address. An address before the first row has no row and gives null.
const ToolRow* row_at(const ToolFDE& fde, std::uint64_t address) {
    const ToolRow* found = nullptr;
    for (const ToolRow& r : fde.rows)
        if (r.address <= address)
            found = &r;
    return found;
}

std::uint64_t instruction_step(const std::string& path) {
    // microMIPS has two-byte instructions, so a row may start between multiples of four. The
    // program's name is what tells the encoding.
    return path.find("micromips") != std::string::npos ? 2 : 4;
}

TEST(CDWARF2FramesOfPrograms, EveryAddressAnswersAsReadelfAndLlvmDwarfdump) {
    const std::vector<std::string> paths = program_paths();
    ASSERT_GE(paths.size(), 7u) << "a MIPS cross compiler is missing: not every program was built";
    bool both_sections = false;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const Program p = load_program(path);
        ASSERT_FALSE(p.debug_frame.empty());
        both_sections = both_sections || !p.eh_frame.empty();
        CDWARF2Frames frames(nullptr, kMips, 8, p.big, p.wide, p.debug_frame.data(),
                             p.debug_frame.size(), p.eh_frame.empty() ? nullptr : p.eh_frame.data(),
                             p.eh_frame.size(), nullptr);
        // Has to come before the producer is set, because that builds the FDE map and the
        // .eh_frame entries need the section's address by then.
        frames.SetEhFrameAddress(p.eh_frame_address);
        frames.SetProducer(1);
        ASSERT_TRUE(frames.HasFrameInformation());
        const std::uint64_t step = instruction_step(path);
        std::size_t compared = 0;
        for (const ToolFDE& fde : readelf_tables(path)) {
            for (std::uint64_t a = fde.low; a < fde.high; a += step) {
                const ToolRow* row = row_at(fde, a);
                if (row == nullptr)
                    continue;
                SCOPED_TRACE(a);
                const CELFLocation& cfa = frames.CFARule(a);
                ASSERT_EQ(rule_text(cfa), row->cfa);
                std::vector<std::uint32_t> expected;
                for (const auto& [reg, value] : row->registers) {
                    EXPECT_EQ(as_tool_rule(frames.RegisterRule(reg, a), cfa, reg), value)
                        << "register " << reg;
                    // readelf prints a column if any row of the FDE has a rule for it, so "u" in
                    // this row means no rule. The map yields registers in rising order, and the
                    // vector comparison below requires the same order from RegistersWithRules.
                    if (value != "u")
                        expected.push_back(static_cast<std::uint32_t>(reg));
                }
                bool found = false;
                EXPECT_EQ(frames.RegistersWithRules(a, found), expected);
                EXPECT_TRUE(found);
                ++compared;
            }
        }
        // The loops compare nothing if a tool's output is not recognised, so a count of zero must
        // fail the test.
        EXPECT_GT(compared, 0u);
        std::size_t llvm_compared = 0;
        std::size_t llvm_rules = 0;
        for (const char* option : {"--debug-frame", "--eh-frame"}) {
            for (const ToolFDE& fde : llvm_tables(path, option)) {
                for (std::uint64_t a = fde.low; a < fde.high; a += step) {
                    const ToolRow* row = row_at(fde, a);
                    // Unlike the readelf loop, this one skips no address: each address of an FDE
                    // must lie in one of its rows.
                    ASSERT_NE(row, nullptr);
                    SCOPED_TRACE(a);
                    const CELFLocation& cfa = frames.CFARule(a);
                    ASSERT_EQ(rule_text(cfa), row->cfa);
                    bool found = false;
                    std::set<std::uint32_t> with_rules;
                    for (std::uint32_t reg : frames.RegistersWithRules(a, found))
                        with_rules.insert(reg);
                    std::set<std::uint32_t> expected;
                    for (const auto& [reg, value] : row->registers) {
                        EXPECT_EQ(as_tool_rule(frames.RegisterRule(reg, a), cfa, reg), value);
                        expected.insert(static_cast<std::uint32_t>(reg));
                        ++llvm_rules;
                    }
                    EXPECT_EQ(with_rules, expected);
                    ++llvm_compared;
                }
            }
        }
        // Since no address is skipped above, the count must be at least that of the readelf loop,
        // or FDEs were lost in parsing.
        EXPECT_GE(llvm_compared, compared);
        EXPECT_GT(llvm_rules, 0u);
    }
    EXPECT_TRUE(both_sections) << "no program with both frame sections";
}

TEST(CDWARF2FramesOfPrograms, RandomOrderOverManyFDEsAnswersAsAddressOrder) {
    const std::string path = std::string(XQ_CFI_PROGRAMS_DIR) + "/many_be_O2.elf";
    const Program p = load_program(path);
    ASSERT_FALSE(p.debug_frame.empty()) << path;
    // Gives the CFA and the rules of the reported registers as one text per address. The result is
    // ordered by address, so two runs can be compared whatever the order of their queries.
    const auto answers = [](CDWARF2Frames& frames, const std::vector<std::uint64_t>& addresses) {
        std::map<std::uint64_t, std::string> out;
        for (std::uint64_t a : addresses) {
            std::string text = rule_text(frames.CFARule(a));
            bool found = false;
            for (std::uint32_t reg : frames.RegistersWithRules(a, found))
                text += " " + std::to_string(reg) + ":" +
                        rule_text(frames.RegisterRule(static_cast<int>(reg), a));
            out[a] = text;
        }
        return out;
    };
    std::vector<std::uint64_t> addresses;
    for (const ToolFDE& fde : readelf_tables(path))
        for (std::uint64_t a = fde.low; a < fde.high; a += 4)
            addresses.push_back(a);
    // With no more than 64 FDEs each table would stay in the cache, and the shuffled order would
    // not test rebuilding after an eviction.
    ASSERT_GT(readelf_tables(path).size(), 64u);
    CDWARF2Frames in_order(nullptr, kMips, 8, p.big, p.wide, p.debug_frame.data(),
                           p.debug_frame.size(), nullptr, 0, nullptr);
    in_order.SetProducer(1);
    const auto expected = answers(in_order, addresses);
    // The fixed seed gives the generator the same sequence on each run, so a failure can be
    // repeated.
    std::shuffle(addresses.begin(), addresses.end(), std::mt19937(78));
    CDWARF2Frames shuffled(nullptr, kMips, 8, p.big, p.wide, p.debug_frame.data(),
                           p.debug_frame.size(), nullptr, 0, nullptr);
    shuffled.SetProducer(1);
    EXPECT_EQ(answers(shuffled, addresses), expected);
    // Rows share their rules: a table holds a bounded amount per byte of its instructions, not
    // a copy of every rule per row.
    for (const auto& entry : in_order.Raw().Map()) {
        const symbols::RuleTable& table = in_order.fde_locations(entry.low);
        // The FDE begins with its length, which leaves out the length field itself. Taking off 12
        // removes the CIE pointer, start and range of four bytes each: a length of 28 leaves 16
        // bytes of instructions, padding included.
        const std::size_t instructions =
            symbols::DWARF2Defs::FieldAt<std::uint32_t>(entry.record.fde, entry.record.big_endian) -
            12;
        EXPECT_LE(symbols::TableBytes(table),
                  kTableBytesFixed + kTableBytesPerInstructionByte * instructions)
            << std::hex << entry.low;
    }
    EXPECT_EQ(shuffled.CachedTables(), 64u);
    EXPECT_GT(shuffled.KnownRecords(), 64u);
}

// A TCP port that nothing listens on now, for the emulator's gdb stub.
int cfi_free_port() {
    // The address is bound with port 0, for which the system picks a free port, and getsockname
    // reads back which one. If either call fails the answer is 0.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

int gdb_register(const std::string& name) {
    // s0 to s7 are registers 16 to 23, so "s3" gives 19. s8 is handled apart because it is
    // register 30, the frame pointer, and does not follow s7 in number. Other names give -1 and
    // are skipped by the caller.
    if (name.size() == 2 && name[0] == 's' && name[1] >= '0' && name[1] <= '7')
        return 16 + (name[1] - '0');
    if (name == "s8")
        return 30;
    if (name == "ra")
        return 31;
    if (name == "gp")
        return 28;
    return -1;
}

// At breakpoints in the prologues and bodies of the Linux build, the CFA and the slots of the
// saved registers that our rules give on the halted thread's registers are gdb's "frame at" and
// "Saved registers".
TEST(CDWARF2FramesOfPrograms, RulesOnHaltedRegistersEqualGdbInfoFrame) {
    std::vector<std::pair<std::string, std::string>> programs;
    std::stringstream list(XQ_CFI_LINUX_PROGRAMS);
    // Each item is a program's name and its emulator, joined by a colon.
    for (std::string item; std::getline(list, item, ',');)
        if (!item.empty())
            programs.emplace_back(item.substr(0, item.find(':')), item.substr(item.find(':') + 1));
    ASSERT_EQ(programs.size(), 2u) << "no MIPS Linux compiler or qemu: the programs were not built";
    ASSERT_STRNE(XQ_GDB_MULTIARCH, "");
    for (const auto& [name, emulator] : programs) {
        const std::string path = std::string(XQ_CFI_PROGRAMS_DIR) + "/" + name + ".elf";
        SCOPED_TRACE(path);
        const Program p = load_program(path);
        ASSERT_FALSE(p.debug_frame.empty());
        CDWARF2Frames frames(nullptr, kMips, 8, p.big, p.wide, p.debug_frame.data(),
                             p.debug_frame.size(), p.eh_frame.data(), p.eh_frame.size(), nullptr);
        frames.SetProducer(1);
        std::smatch m;
        // The functions of the program's own units (the C library has frames of its own).
        std::set<std::uint64_t> own;
        // Matches a function's line in readelf's symbol table and takes its address, for names
        // that begin with cfi_ and for main.
        const std::regex function(
            R"(^\s*\d+: ([0-9a-f]+)\s+\d+ FUNC\s+\w+\s+\w+\s+\S+ (cfi_\w+|main)$)");
        for (const std::string& line : test_support::output_lines(
                 test_support::shell_output(std::string(XQ_READELF) + " -s -W " + path)))
            if (std::regex_match(line, m, function))
                own.insert(std::stoull(m[1], nullptr, 16));
        ASSERT_GE(own.size(), 7u);
        // Each row's start, and a point inside it.
        std::set<std::uint64_t> addresses;
        for (const ToolFDE& fde : llvm_tables(path, "--debug-frame"))
            for (std::size_t r = 0; r < fde.rows.size(); ++r) {
                // A row lasts until the next one begins, and the last row until the end of the
                // function.
                const std::uint64_t end =
                    r + 1 < fde.rows.size() ? fde.rows[r + 1].address : fde.high;
                if (own.count(fde.low) == 0)
                    break;
                addresses.insert(fde.rows[r].address);
                // The midpoint is rounded down to a whole four-byte instruction. For a row from
                // 0x400150 to 0x400160 it is 0x400158; for a row of a single instruction it falls
                // back to the start, which the set holds once.
                addresses.insert((fde.rows[r].address + (end - fde.rows[r].address) / 2) & ~3ull);
            }
        ASSERT_GT(addresses.size(), 20u);
        std::string list_text;
        for (std::uint64_t a : addresses)
            list_text += (list_text.empty() ? "" : ",") + std::to_string(a);
        // The addresses are passed to the script as a Python list in decimal. The time limit ends
        // a hanging session, and -nx keeps a user's gdb start-up files out of it.
        const std::string command = "timeout 300 " + std::string(XQ_GDB_MULTIARCH) +
                                    " -batch -nx -ex \"python qemu='" + emulator + "'; program='" +
                                    path + "'; port=" + std::to_string(cfi_free_port()) +
                                    "; wide=False; addresses=[" + list_text + "]\" -x " +
                                    XQ_CFI_GDB_SCRIPT + " 2>/dev/null";
        std::size_t stops = 0;
        std::uint64_t pc = 0;
        std::map<int, std::uint64_t> registers;
        std::map<int, std::uint64_t> gdb_saved;
        // The saved registers of a stop come on lines after its STOP line, so they are complete
        // only when the next stop begins. A failed ASSERT in here leaves this function alone, and
        // the stops after it are still compared.
        const auto compare_saved = [&]() {
            if (stops == 0)
                return;
            bool found = false;
            std::set<int> ours;
            for (std::uint32_t reg : frames.RegistersWithRules(pc, found))
                ours.insert(static_cast<int>(reg));
            std::set<int> theirs;
            for (const auto& [reg, at] : gdb_saved) {
                theirs.insert(reg);
                const CELFLocation& rule = frames.RegisterRule(reg, pc);
                ASSERT_EQ(rule.OperandCount(), 2u) << "register " << reg << " at " << pc;
                const int base = static_cast<int>(rule.Operands()[0].Unsigned());
                // Only r29 and r30 are read at a stop, so a rule on another base cannot be worked
                // out and fails here.
                ASSERT_TRUE(registers.count(base)) << base;
                // The sum is cut to 32 bits, the width of an address in these programs, so that a
                // negative offset or a carry gives the address gdb prints: r29 at 0x7fff0000 with
                // the rule r29+28 gives 0x7fff001c.
                EXPECT_EQ((registers[base] + rule.Operands()[1].Signed()) & 0xffffffffu, at)
                    << "register " << reg << " at " << std::hex << pc;
            }
            // Catches what the loop cannot: a register that our rules report as saved and gdb does
            // not.
            EXPECT_EQ(ours, theirs) << "at " << std::hex << pc;
        };
        const std::regex stop(R"(^STOP ([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+)$)");
        const std::regex cfa(R"(^CFA ([0-9a-f]+)$)");
        const std::regex saved(R"(^SAVED (\w+) ([0-9a-f]+)$)");
        for (const std::string& line :
             test_support::output_lines(test_support::shell_output(command))) {
            if (std::regex_match(line, m, stop)) {
                // Must run before the pc and registers are replaced, since it compares the
                // previous stop with the values it had.
                compare_saved();
                ++stops;
                pc = std::stoull(m[1], nullptr, 16);
                // The line holds the pc, then the values of r29 and r30, the two registers on
                // which the CFA of these functions can rest.
                registers = {{29, std::stoull(m[2], nullptr, 16)},
                             {30, std::stoull(m[3], nullptr, 16)}};
                gdb_saved.clear();
            } else if (std::regex_match(line, m, cfa)) {
                const CELFLocation& rule = frames.CFARule(pc);
                ASSERT_EQ(rule.OperandCount(), 2u) << std::hex << pc;
                const int base = static_cast<int>(rule.Operands()[0].Unsigned());
                ASSERT_TRUE(registers.count(base)) << base;
                EXPECT_EQ((registers[base] + rule.Operands()[1].Signed()) & 0xffffffffu,
                          std::stoull(m[1], nullptr, 16))
                    << "CFA at " << std::hex << pc;
            } else if (std::regex_match(line, m, saved) && gdb_register(m[1]) >= 0) {
                gdb_saved[gdb_register(m[1])] = std::stoull(m[2], nullptr, 16);
            }
        }
        // No further STOP line follows the last stop, so its saved registers are compared here.
        compare_saved();
        // A breakpoint on a path the program does not take is never hit, so not every address has
        // to stop. More than half must, or the comparison would prove little.
        EXPECT_GT(stops, addresses.size() / 2) << "gdb stopped at too few breakpoints";
    }
}

} // namespace
