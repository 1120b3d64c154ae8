// The version 1 reader over damaged entries: byte changes of the DWARF 1 fixtures' ".debug"
// (a root-level variable, a child beyond its parent's sibling, a sibling inside its entry, an
// unknown attribute first in its chain and after a sibling, a block running past its entry,
// modifier blocks that are unknown or shorter than their code or reference, a static member
// whose class names no entry, an enumerator name without its NUL) and entries written here (a
// nesting deeper than the walk's bound, an OP_ADDR without its operand, constants of two and three
// bytes, padding that ends at its parent's sibling or runs past it). Each program is built again in
// memory from the fixture's sections and read by a version 1 reader of its own: a refused entry
// ends the build with the number and text the multiplexer reports; the others read on.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "objfile/obj_file_errors.h"
#include "symbols/dwarf/records/dwarf1_die.h"
#include "symbols/dwarf/tests/support/dwarf1_fixtures.h"

namespace {

using dwarf_testing::Dwarf1Fixture;
using dwarf_testing::ImageSection;
using symbols::CDWARFEntry;

// The first big-endian fixture with the other producer (two units).
Dwarf1Fixture BigEndianFixture() {
    // Takes the first fixture in the manifest's order, so the offsets and names the tests rely on
    // come from one and the same program on each run.
    for (const Dwarf1Fixture& f : dwarf_testing::Dwarf1Fixtures(XQ_DWARF1_FIXTURES_MANIFEST))
        if (f.big_endian && !f.gnu)
            return f;
    // A fixture with an empty `elf` means none matched; SetUp tests `elf` and fails there, before
    // any section is looked up.
    return {};
}

// A program read by a reader that has run only the reading pass.
struct ReadProgram {
    // With no loaded file the constructor returns early: `reader` stays null and `aborted` stays
    // false. A test therefore has to check `reader` before it trusts `aborted` or calls Named,
    // which dereferences it.
    explicit ReadProgram(const std::vector<std::uint8_t>& image) : loaded(image) {
        if (loaded.file == nullptr)
            return;
        // A second reader over the same loaded file, so that the entries looked at are those of
        // the reading pass alone and not of the loader's whole build.
        reader =
            std::make_unique<symbols::CDWARF1>(loaded.file, symbols::CDWARF1::EntryReaderFactory());
        reader->StartReaderLoad();
        try {
            // A refused entry arrives here as an exception. Catching it keeps the object whole, so
            // a test can still ask `loaded.mux` for the error and list the entries read so far.
            reader->ReadDebugInfo();
        } catch (const ObjFile::processing_aborted&) {
            aborted = true;
        }
    }
    // Gives the first entry of that name in reading order. The pointer goes into the reader's own
    // entries, so it must not outlive this ReadProgram.
    const CDWARFEntry* Named(const char* name) const {
        for (const CDWARFEntry& e : reader->Entries())
            if (std::strcmp(e.name, name) == 0)
                return &e;
        return nullptr;
    }
    // Declared before `reader`, which is built from `loaded.file`: members are destroyed in
    // reverse order, so the reader goes first and the file it was given is still there.
    dwarf_testing::Dwarf1LoadedImage loaded;
    std::unique_ptr<symbols::CDWARF1> reader;
    bool aborted = false;
};

class Dwarf1DamagedTest : public testing::Test {
protected:
    // Reads the fixture's sections once and proves that the unchanged program reads to its end.
    // Without that last check an abort in a damaged case could come from the fixture and not from
    // the edit.
    void SetUp() override {
        fixture = BigEndianFixture();
        ASSERT_FALSE(fixture.elf.empty());
        bool big_endian = false;
        sections =
            dwarf_testing::ReadElf32Sections(dwarf_testing::FileBytes(fixture.elf), big_endian);
        // The edits below write big-endian bytes, so a little-endian image would be damaged in
        // other ways than the cases say.
        ASSERT_TRUE(big_endian);
        ASSERT_NE(dwarf_testing::FindImageSection(sections, ".debug"), nullptr);
        // Image takes the sections by const reference, so `sections` remains the undamaged source
        // for each later change.
        clean = std::make_unique<ReadProgram>(Image(sections));
        ASSERT_FALSE(clean->aborted);
    }
    static std::vector<std::uint8_t> Image(const std::vector<ImageSection>& from) {
        return dwarf_testing::Dwarf1ProgramImage(true, from);
    }
    // The offset of the clean program's entry of that name.
    std::uint32_t Offset(const char* name) const {
        // A missing name records a failure and gives 0, which is also the offset of the first
        // entry; the EXPECT is what tells the two apart.
        const CDWARFEntry* e = clean->Named(name);
        EXPECT_NE(e, nullptr) << name;
        return e == nullptr ? 0 : e->offset;
    }
    // The offset of the attribute `name` in the entry at `entry` (the offset of its name).
    std::uint32_t AttributeAt(std::uint32_t entry, std::uint16_t name) {
        // A plain byte search, not a walk of attributes: the first pair of bytes equal to `name`
        // wins, whether it is a name or part of a value, and the search runs on to the section's
        // end. A new caller must make sure that the attribute it wants is the first such pair
        // after the entry's start.
        const auto& debug = dwarf_testing::FindImageSection(sections, ".debug")->bytes;
        // Starts behind the entry's length (4 bytes) and tag (2 bytes), where the first attribute
        // name stands. The bound `at + 1` keeps the second byte of the pair inside the section.
        for (std::uint32_t at = entry + 6; at + 1 < debug.size(); ++at)
            if (debug[at] == (name >> 8) && debug[at + 1] == (name & 0xff))
                return at;
        ADD_FAILURE() << "no attribute " << name;
        return 0;
    }
    // Applies `edit` to a copy of the sections and reads the result as a new program. Each change
    // thus starts from the clean bytes, and damages do not add up between cases.
    std::unique_ptr<ReadProgram>
    Changed(const std::function<void(std::vector<std::uint8_t>&)>& edit) {
        std::vector<ImageSection> copy = sections;
        edit(dwarf_testing::FindImageSection(copy, ".debug")->bytes);
        return std::make_unique<ReadProgram>(Image(copy));
    }
    // Writes the low `size` bytes of `value`, most significant first: Put(d, 4, 0x0007, 2) shifts
    // by 8 and then by 0, leaving 00 at 4 and 07 at 5. Access goes through `at`, so a wrong offset
    // throws and does not write outside the section.
    static void Put(std::vector<std::uint8_t>& bytes, std::uint32_t at, std::uint32_t value,
                    int size) {
        for (int i = 0; i < size; ++i)
            bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
    }

    Dwarf1Fixture fixture;
    std::vector<ImageSection> sections;
    std::unique_ptr<ReadProgram> clean;
};

// Each case overwrites bytes in place without inserting or removing one, so the offsets taken from
// the clean program still hold in the damaged one.
TEST_F(Dwarf1DamagedTest, RefusedEntriesEndTheBuildWithTheirNumberAndText) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> edit;
        int number;
        // Pieces that must each occur somewhere in the joined error text and detail; their order
        // does not matter.
        std::vector<std::string> texts;
    };
    const std::uint32_t colour = Offset("colour");
    const std::uint32_t point = Offset("point");
    const std::uint32_t flags = Offset("flags");
    const std::uint32_t x = Offset("x");
    const std::uint32_t y = Offset("y");
    const std::uint32_t message = Offset("message");
    const std::uint32_t origin = Offset("origin");
    const std::uint32_t count = Offset("count");
    // An error in an entry reached through a sibling also names the entry the reader came from.
    // The case that damages `point` expects `colour` there, printed as eight hexadecimal digits,
    // which fit the 16-byte buffer with their NUL.
    const std::string location_after_colour = ".debug[0x" + [&] {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", colour);
        return std::string(text);
    }() + "] analysing sibling at .debug[";
    // In the edits, `+ 8` is the sibling reference: 4 bytes of length, 2 of tag and 2 of the
    // sibling attribute's name come before it. After AttributeAt, `+ 0` changes the name, `+ 2`
    // the first byte of the value, here a two-byte block length or a reference, and `+ 4` the
    // first byte inside such a block. The first entry starts at 0, so its tag is at 4. `count + 1`
    // points one byte into an entry, where no entry starts.
    const std::vector<Case> cases = {
        {"a root-level variable",
         [](auto& d) { Put(d, 4, 0x0007, 2); },
         47079,
         {"Root level symbol must be compile unit or overlay branch"}},
        {"a child whose sibling lies past its parent's",
         [&](auto& d) { Put(d, x + 8, flags + 4, 4); },
         47045,
         {"DIE: child lies beyond sibling"}},
        {"a sibling inside its entry",
         [&](auto& d) { Put(d, colour + 8, colour + 8, 4); },
         47045,
         {"DIE: child lies beyond sibling"}},
        {"an unknown attribute first in its chain",
         [&](auto& d) { Put(d, AttributeAt(colour, 0x00b6), 0x0196, 2); },
         47064,
         {"Corrupt DIE in DWARF debug info"}},
        {"an unknown attribute after a sibling",
         [&](auto& d) { Put(d, AttributeAt(point, 0x00b6), 0x0196, 2); },
         47072,
         {"bad attribute form.", location_after_colour, "in: /work/dwarf1/dwarf1_demo.c at"}},
        {"a block running past its entry",
         [&](auto& d) { Put(d, AttributeAt(y, 0x0023) + 2, 0x7fff, 2); },
         47078,
         {"DWARF block length exceeds section length", "analysing sibling at"}},
        {"an unknown first modifier",
         [&](auto& d) { Put(d, AttributeAt(message, 0x0063) + 4, 9, 1); },
         47046,
         {"DIE: unknown modifier in modified fundamental type"}},
        {"a modifier block shorter than its code",
         [&](auto& d) { Put(d, AttributeAt(message, 0x0063) + 2, 2, 2); },
         47046,
         {"DIE: unknown modifier in modified fundamental type"}},
        {"a modifier block shorter than its reference",
         [&](auto& d) { Put(d, AttributeAt(origin, 0x0083) + 2, 4, 2); },
         47047,
         {"DIE: unknown modifier in modified user defined type"}},
        {"a static member whose class names no entry",
         [&](auto& d) { Put(d, AttributeAt(count, 0x0142) + 2, count + 1, 4); },
         47061,
         {"Bad offset in DWARF debug info"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a program and a mux of its own, so an error number left by one case cannot
        // satisfy the next.
        const auto read = Changed(c.edit);
        // Needed before `aborted` is looked at, because an image that failed to load also leaves
        // it false.
        ASSERT_NE(read->reader, nullptr);
        EXPECT_TRUE(read->aborted);
        CObjFileMux& mux = *read->loaded.mux;
        EXPECT_EQ(mux.ErrorNumber(), c.number) << mux.ErrorText();
        // The wanted pieces may be in the text or in the detail; joining the two lets one search
        // cover both.
        const std::string said = mux.ErrorText() + " " + mux.ErrorDetail();
        for (const std::string& text : c.texts)
            EXPECT_NE(said.find(text), std::string::npos) << said;
    }
}

// Unlike the refused entries above, the damage here costs one enumerator: the build must go on,
// and the names before the unterminated one must be intact.
TEST_F(Dwarf1DamagedTest, AnEnumeratorNameWithoutItsNulClosesTheList) {
    const std::uint32_t colour = Offset("colour");
    const auto read = Changed([&](auto& d) {
        // The block's last byte is the NUL of the last name.
        const std::uint32_t at = AttributeAt(colour, 0x00f4);
        // The block has a four-byte length at `at + 2`, so its data starts at `at + 6`. With `at`
        // 100 and a length of 10 the data is 106 to 115, and the byte changed is 106 + 10 - 1 =
        // 115. The first byte is widened to unsigned before its shift by 24, since as an int a
        // value of 0x80 or more would reach the sign bit.
        const std::uint32_t length =
            std::uint32_t(d[at + 2]) << 24 | d[at + 3] << 16 | d[at + 4] << 8 | d[at + 5];
        d.at(at + 6 + length - 1) = 'x';
    });
    ASSERT_FALSE(read->aborted);
    const CDWARFEntry* e = read->Named("colour");
    ASSERT_NE(e, nullptr);
    // Enumerators are not in Entries(); the reader keeps them in a separate list found by the
    // index of their enumeration.
    const auto& made = read->reader->TempState()->synthetic[1][e->index];
    std::vector<std::string> names;
    for (const CDWARFEntry& m : made)
        names.emplace_back(m.name);
    // The name that lost its NUL must be missing altogether, not listed with the 'x' or with bytes
    // from behind the block.
    EXPECT_EQ(names, (std::vector<std::string>{"crimson", "green", "blue"}));
}

// ".debug" entries written here, big-endian: each a tag, its attribute bytes and its children.
struct Written {
    std::uint16_t tag;
    // Ready-made bytes, names and values alike, copied as they stand behind the 12-byte header.
    std::vector<std::uint8_t> attributes;
    std::vector<Written> children;
};

// Appends a chain and, by recursion, the children of each entry. Sibling references are positions
// in `out`, so `out` must start at the section's first byte. A parent at 0 with one child, neither
// with attributes, gives: parent 0 to 11, child 12 to 23 with sibling 24, the closing entry 24 to
// 27, and 28 as the parent's sibling.
void WriteEntries(std::vector<std::uint8_t>& out, const std::vector<Written>& chain) {
    // Writes through an index into `out`, not a pointer, because the inserts and the recursion may
    // move the vector's storage.
    const auto put = [&out](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            out[at + i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
    };
    for (const Written& e : chain) {
        const std::size_t start = out.size();
        // Reserves length (4), tag (2), the sibling attribute's name (2) and its reference (4);
        // the length and the reference are filled in once they are known.
        out.resize(start + 12);
        put(start + 4, e.tag, 2);
        put(start + 6, 0x0012, 2);
        out.insert(out.end(), e.attributes.begin(), e.attributes.end());
        // Has to come before the children are written: the length covers the entry's own header
        // and attributes, not its subtree.
        put(start, static_cast<std::uint32_t>(out.size() - start), 4);
        // A childless entry gets no closing entry, so its sibling equals its own end, which leaves
        // no room for children between the two.
        if (!e.children.empty()) {
            WriteEntries(out, e.children);
            out.insert(out.end(), {0, 0, 0, 4});
        }
        // Set last, when the subtree is complete and the size of `out` is the offset of whatever
        // follows it. For the last child that is the four-byte closing entry.
        put(start + 6 + 2, static_cast<std::uint32_t>(out.size()), 4);
    }
}

// Puts the name in front of a value the caller has already encoded, with any block length or NUL:
// 0x0055 with {0x00, 0x07} becomes 00 55 00 07. The value is taken by copy because it is changed.
std::vector<std::uint8_t> Attribute(std::uint16_t name, std::vector<std::uint8_t> value) {
    value.insert(value.begin(), {std::uint8_t(name >> 8), std::uint8_t(name & 0xff)});
    return value;
}

// Keeps the order of the parts, which is the order in which the reader meets the attributes.
std::vector<std::uint8_t> Joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(Dwarf1DamagedTest, WrittenEntriesReadWithinTheirBlocksAndTheNestingBound) {
    const std::vector<std::uint8_t> int_type = Attribute(0x0055, {0x00, 0x07});
    // Replaces ".debug" and leaves the fixture's other sections alone. The children are put under
    // a unit entry because, as the first test shows, a variable at root level is refused.
    const auto program = [&](const std::vector<Written>& children) {
        std::vector<ImageSection> copy = sections;
        auto& debug = dwarf_testing::FindImageSection(copy, ".debug")->bytes;
        // Emptied first so that the unit starts at 0, as WriteEntries needs for its sibling
        // references.
        debug.clear();
        WriteEntries(debug, {Written{0x0011, Attribute(0x0038, {'w', '.', 'c', 0}), children}});
        return std::make_unique<ReadProgram>(Image(copy));
    };
    {
        SCOPED_TRACE("an OP_ADDR without its operand, constants of two and three bytes");
        // The block of `a` has length 1 and holds the operation byte with no address after it. The
        // constant of `b` is the two bytes 12 34; that of `c` is a block of length 3 with the
        // bytes 1, 2, 3, so 1 << 16 | 2 << 8 | 3 = 0x010203.
        const auto read = program({
            {0x0007,
             Joined({Attribute(0x0038, {'a', 0}), Attribute(0x0023, {0, 1, 0x03}), int_type}),
             {}},
            {0x000c,
             Joined({Attribute(0x0038, {'b', 0}), Attribute(0x01c5, {0x12, 0x34}),
                     Attribute(0x0055, {0x00, 0x04})}),
             {}},
            {0x000c,
             Joined({Attribute(0x0038, {'c', 0}), Attribute(0x01c3, {0, 3, 1, 2, 3}), int_type}),
             {}},
        });
        // Collected before the assertion so that, if the program aborts, the message shows how far
        // the reading came.
        std::ostringstream listed;
        for (const CDWARFEntry& e : read->reader->Entries())
            listed << std::hex << e.offset << " " << e.name << "\n";
        ASSERT_FALSE(read->aborted) << read->loaded.mux->ErrorText() << listed.str();
        const CDWARFEntry* a = read->Named("a");
        ASSERT_NE(a, nullptr);
        // The missing operand must leave `a` without a value and among the possible noise symbols,
        // while the entries after it are still read.
        EXPECT_EQ(a->value_kind, CDWARFEntry::vk_nv);
        EXPECT_NE(read->reader->TempState()->possible_noise_symbols.Find(a->index),
                  read->reader->TempState()->possible_noise_symbols.end());
        const CDWARFEntry* b = read->Named("b");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->value, 0x1234u);
        EXPECT_EQ(b->value_kind, CDWARFEntry::vk_cv);
        EXPECT_EQ(b->type_kind, CDWARFEntry::tk_short);
        const CDWARFEntry* c = read->Named("c");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->value, 0x010203u);
        EXPECT_EQ(c->type_kind, CDWARFEntry::tk_int);
    }
    {
        SCOPED_TRACE("blocks nested as deep as the bound, and one deeper");
        // Both sides of the limit are tried, so a bound off by one in either direction fails one
        // of the two.
        for (const unsigned depth :
             {symbols::CDWARF1::kMaxEntryNesting, symbols::CDWARF1::kMaxEntryNesting + 1}) {
            Written innermost{0x000b, {}, {}};
            // Wraps from the inside out, starting at one block, so `depth - 1` turns give `depth`
            // blocks: for a depth of 3 the loop runs at levels 1 and 2.
            for (unsigned level = 1; level < depth; ++level)
                innermost = Written{0x000b, {}, {innermost}};
            const auto read = program({innermost});
            if (depth <= symbols::CDWARF1::kMaxEntryNesting) {
                EXPECT_FALSE(read->aborted);
                // One more than the blocks because the unit is an entry too; it does not count
                // towards the bound.
                EXPECT_EQ(read->reader->Entries().size(), depth + 1u);
            } else {
                EXPECT_TRUE(read->aborted);
                EXPECT_EQ(read->loaded.mux->ErrorNumber(), 47064);
            }
        }
    }
}

// A version 1 entry, big-endian: its length, tag, sibling and attribute bytes.
std::vector<std::uint8_t> Entry(std::uint16_t tag, std::uint32_t sibling,
                                const std::vector<std::uint8_t>& attributes) {
    // The 12 bytes are length, tag, sibling attribute name and reference. A name attribute of 6
    // bytes, such as that of "w.c", makes an entry of 18.
    const std::uint32_t length = static_cast<std::uint32_t>(12 + attributes.size());
    // The sibling is whatever the caller passes, unlike in WriteEntries, which derives it. That is
    // what lets a padding entry and its parent's sibling disagree.
    std::vector<std::uint8_t> out = {std::uint8_t(length >> 24),
                                     std::uint8_t(length >> 16),
                                     std::uint8_t(length >> 8),
                                     std::uint8_t(length),
                                     std::uint8_t(tag >> 8),
                                     std::uint8_t(tag),
                                     0x00,
                                     0x12,
                                     std::uint8_t(sibling >> 24),
                                     std::uint8_t(sibling >> 16),
                                     std::uint8_t(sibling >> 8),
                                     std::uint8_t(sibling)};
    out.insert(out.end(), attributes.begin(), attributes.end());
    return out;
}

// A padding entry that a chain steps over may end at its parent's sibling or run past it: the
// entry found beyond it belongs to an outer chain, which reads it once, as its own.
TEST_F(Dwarf1DamagedTest, PaddingToOrPastItsParentsSiblingEndsTheChildren) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> debug;
        // The offsets of the entries that must be listed, in reading order; padding that was
        // stepped over must not appear.
        std::vector<std::uint32_t> offsets;
    };
    // A unit (0, 18 bytes) holding a structure (18, 16 bytes, sibling 62) whose children are a
    // member (34, 20 bytes) and a padding entry at 54.
    const auto program = [](std::uint32_t unit_end, std::vector<std::uint8_t> rest) {
        const std::vector<std::uint8_t> int_type = Attribute(0x0055, {0x00, 0x07});
        // The offsets add up from the parts: 18 for the unit, 18 + 16 = 34 behind the structure's
        // header, 34 + 20 = 54 behind the member, where `rest` begins. Changing a name's length
        // moves them, and the siblings 54 and 62 with them.
        return Joined({Entry(0x0011, unit_end, Attribute(0x0038, {'w', '.', 'c', 0})),
                       Entry(0x0013, 62, Attribute(0x0038, {'s', 0})),
                       Entry(0x000d, 54, Joined({Attribute(0x0038, {'m', 0}), int_type})),
                       std::move(rest)});
    };
    // In the first case the padding covers 54 to 61 and ends at 62, where the variable takes 20
    // bytes up to 82; the closing entry makes the unit end at 86. In the second the padding claims
    // 16 bytes and ends at 70, past the structure's sibling at 62. The unit's chain goes on from
    // 62, steps over eight bytes and reaches 70 as well, yet 70 may be listed once.
    const std::vector<Case> cases = {
        {"padding that ends at its parent's sibling, a variable there",
         program(86, Joined({{0, 0, 0, 8, 0, 0, 0, 0},
                             Entry(0x0007, 82,
                                   Joined({Attribute(0x0038, {'v', 0}),
                                           Attribute(0x0055, {0x00, 0x07})})),
                             {0, 0, 0, 4}})),
         {0, 18, 34, 62}},
        {"padding that runs past its parent's sibling, padding there",
         program(74, Joined({{0, 0, 0, 16, 0, 0, 0, 0}, {0, 0, 0, 8, 0, 0, 0, 0}, {0, 0, 0, 4}})),
         {0, 18, 34, 70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ImageSection> copy = sections;
        dwarf_testing::FindImageSection(copy, ".debug")->bytes = c.debug;
        const ReadProgram read(Image(copy));
        ASSERT_NE(read.reader, nullptr);
        EXPECT_FALSE(read.aborted) << read.loaded.mux->ErrorText();
        std::vector<std::uint32_t> offsets;
        for (const CDWARFEntry& e : read.reader->Entries())
            offsets.push_back(e.offset);
        EXPECT_EQ(offsets, c.offsets);
        // A wrong list has been reported by the EXPECT above, which does not stop the test; the
        // checks below need entries 1 and 3 to exist.
        if (offsets.size() < 4)
            continue;
        // Entry 1 is the structure and 2 its member: the padding after the member did not become a
        // child.
        EXPECT_EQ(read.reader->Entries().At(1)->last_child, 2u);
        // The entry beyond the padding hangs from the unit, not from the structure whose children
        // led up to it.
        EXPECT_EQ(read.reader->Entries().At(3)->parent, 0u);
    }
}

} // namespace
