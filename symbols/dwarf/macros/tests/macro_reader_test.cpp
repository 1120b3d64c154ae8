// The macro store and both section readers over hand-made sections: how definition texts split,
// which entry a position finds, include chains, merging of units, and what damaged input does.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/lines/dwarf2_strings.h"
#include "symbols/dwarf/macros/dwarf_macros.h"

namespace {

using symbols::CDWARF2MacInfo;
using symbols::CDWARF5Macros;
using symbols::CDWARFMacrosImpl;
using symbols::CMacroStringChunks;
using symbols::MacroFileNumbers;

// Section bytes.
struct MacroBytes {
    std::vector<std::uint8_t> b;
    // Affects `Fixed` only. Single bytes, ULEB numbers and texts have the same layout in either
    // byte order.
    bool big_endian = false;

    MacroBytes& U8(std::uint64_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // Writes seven bits per byte, lowest first, with 0x80 set while more follow: 300 becomes 0xac
    // 0x02. The test comes after the body so that 0 still yields one byte.
    MacroBytes& ULEB(std::uint64_t v) {
        do {
            std::uint8_t byte = v & 0x7f;
            v >>= 7;
            if (v != 0)
                byte |= 0x80;
            b.push_back(byte);
        } while (v != 0);
        return *this;
    }
    // Writes the low `width` bytes of `v` in the section's byte order: Fixed(0x0102, 2) gives 02
    // 01 when little-endian and 01 02 when big-endian.
    MacroBytes& Fixed(std::uint64_t v, int width) {
        for (int i = 0; i < width; ++i) {
            const int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
            b.push_back(static_cast<std::uint8_t>(v >> shift));
        }
        return *this;
    }
    // Passing false for `terminated` omits the NUL, which lets a test end a section in the middle
    // of a text.
    MacroBytes& Text(const std::string& text, bool terminated = true) {
        b.insert(b.end(), text.begin(), text.end());
        if (terminated)
            b.push_back(0);
        return *this;
    }
    // DW_MACINFO_define / DW_MACRO_define and the like: opcode, line, inline text.
    MacroBytes& Op(int opcode, std::uint32_t line, const std::string& text) {
        return U8(opcode).ULEB(line).Text(text);
    }
    // Opens a file: `line` is where the include directive stands in the including file, and `file`
    // is a DWARF file number, not a file-table index. Each should be closed by `End` unless a test
    // wants it left open.
    MacroBytes& Start(std::uint32_t line, std::uint32_t file) {
        return U8(3).ULEB(line).ULEB(file);
    }
    MacroBytes& End() { return U8(4); }
    // As bytes are only appended, the current size is also the offset of whatever is written next.
    // Tests use it to note where a unit or an operand begins.
    std::uint32_t Size() const { return static_cast<std::uint32_t>(b.size()); }
};

// A unit named main.c whose file numbers 1 to 3 are file-table indices 0 to 2.
struct MacroUnit {
    symbols::CDWARFEntry entry;
    // Maps file number to file-table index, so Start(0, 1) opens the file that lookups call 0, and
    // Start(3, 2) the one they call 1.
    MacroFileNumbers files{{1, 0}, {2, 1}, {3, 2}};
    MacroUnit() { entry.name = "main.c"; }
};

// `file` is a file-table index here, one less than the number given to `Start` in the same test.
struct Lookup {
    std::uint64_t file;
    std::uint32_t line;
    const char* name;
    const char* value;      // null: not defined
    const char* parameters; // null: none
};

void ExpectLookups(const CDWARFMacrosImpl& store, const std::vector<Lookup>& cases) {
    for (const Lookup& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.file) + ":" +
                     std::to_string(c.line));
        // Starts with a text no case expects, so a lookup that leaves `parameters` unwritten
        // fails, even when the macro is undefined.
        const char* parameters = "unset";
        const char* value = store.MacroValue(c.file, c.line, c.name, parameters);
        // EXPECT_STREQ takes two nulls as equal but null and "" as different, which keeps an
        // undefined macro apart from one defined as empty.
        EXPECT_STREQ(value, c.value);
        EXPECT_STREQ(parameters, c.parameters);
    }
}

// A .debug_macinfo section of one unit at offset 0, read.
std::unique_ptr<CDWARF2MacInfo> ReadMacInfoUnit(const MacroBytes& s) {
    // The store is given a pointer to the bytes of `s`, so callers keep `s` alive for as long as
    // they use the store. The unit, by contrast, is gone when this function returns, and lookups
    // must work without it.
    auto store = std::make_unique<CDWARF2MacInfo>(nullptr, nullptr, s.b.data(), s.Size());
    MacroUnit unit;
    store->ReadUnit(unit.entry, unit.files, 0, true);
    return store;
}

// Copies the names so that they compare by text and not by pointer. The order is kept as the store
// gives it, and tests expect it sorted.
std::vector<std::string> Names(const CDWARFMacrosImpl& store) {
    std::vector<std::string> names;
    for (const char* n : store.AllMacroNames())
        names.emplace_back(n);
    return names;
}

TEST(MacroTexts, DefinitionTextsSplitIntoNameParametersAndValue) {
    MacroBytes s;
    s.Start(0, 1)
        .Op(1, 1, "F(a, b) a+b")
        .Op(1, 2, "N (1)")
        .Op(1, 3, "E ")
        .Op(1, 4, "B")
        .Op(2, 5, "U ")
        .Op(1, 6, "G(x y")
        .Op(1, 7, "L(a, b)")
        .Op(1, 8, "H(x)y z")
        .Op(1, 9, "K(x,y)")
        .End()
        .U8(0);
    const auto read = ReadMacInfoUnit(s);
    const CDWARF2MacInfo& store = *read;
    ExpectLookups(store, {
                             {0, 10, "F", "a+b", "a, b"},
                             {0, 10, "N", "(1)", nullptr},
                             {0, 10, "E", "", nullptr},
                             // A bare name undefines; a name and one blank defines it empty.
                             {0, 10, "B", nullptr, nullptr},
                             {0, 10, "U", "", nullptr},
                             // Without ")" the parameters run to the end, the value is empty.
                             {0, 10, "G", "", "x y"},
                             // Without a blank after ")" the value is empty.
                             {0, 10, "L", "", "a, b"},
                             {0, 10, "H", "z", "x"},
                             // No blank: the whole text is the name undefined.
                             {0, 10, "K(x,y)", nullptr, nullptr},
                         });
    // Names only ever undefined are listed too.
    EXPECT_EQ(Names(store),
              (std::vector<std::string>{"B", "E", "F", "G", "H", "K(x,y)", "L", "N", "U"}));
    EXPECT_EQ(store.MacroNameListSize(), 9);
    // The names have been listed by now, so this checks that a further call still reports success.
    EXPECT_TRUE(store.InitMacroNameList());
}

TEST(MacroPositions, TheEntryInForceIsTheLastAtOrBeforeThePosition) {
    MacroBytes s;
    s.Start(0, 1)
        .Op(1, 10, "X 1")
        .Op(1, 20, "X 2")
        .Op(1, 10, "Y 1")
        .Op(2, 15, "Y")
        .Op(1, 30, "Y 3")
        .Start(3, 2) // a header included at line 3 defines Z at its line 5
        .Op(1, 5, "Z 5")
        .End()
        .End()
        .U8(0);
    const auto read = ReadMacInfoUnit(s);
    const CDWARF2MacInfo& store = *read;
    ExpectLookups(store, {
                             {0, 9, "X", nullptr, nullptr}, // before every entry: not yet
                             {0, 10, "X", "1", nullptr},
                             {0, 19, "X", "1", nullptr},
                             {0, 20, "X", "2", nullptr},
                             {0, 900, "X", "2", nullptr},
                             {0, 14, "Y", "1", nullptr},
                             {0, 15, "Y", nullptr, nullptr},
                             {0, 29, "Y", nullptr, nullptr},
                             {0, 30, "Y", "3", nullptr},
                             {0, 3, "Z", "5", nullptr},
                             {0, 50, "Z", "5", nullptr},
                             {1, 5, "Z", "5", nullptr},
                             {0, 1, "Q", nullptr, nullptr},
                         });
    const auto* z = store.EntriesOf("Z");
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->size(), 2u);
    EXPECT_EQ((*z)[0].file, 0u);
    EXPECT_EQ((*z)[0].line, 3u);
}

TEST(MacroUnits, TheFirstUnitsEntryAtAPositionStays) {
    MacroBytes s;
    s.Start(0, 1).Op(1, 3, "X one").End().U8(0);
    const std::uint32_t second = s.Size();
    s.Start(0, 1).Op(1, 3, "X two").Op(1, 4, "W 4").End().U8(0);
    CDWARF2MacInfo store(nullptr, nullptr, s.b.data(), s.Size());
    MacroUnit unit;
    // Lookups already work after a read with false as the last argument, but W belongs to the unit
    // not read yet. The tests ask for the list of names only after a read with true.
    store.ReadUnit(unit.entry, unit.files, 0, false);
    ExpectLookups(store, {{0, 3, "X", "one", nullptr}, {0, 4, "W", nullptr, nullptr}});
    // Reading the second unit must add W without replacing "one" by "two" at the position they
    // share.
    store.ReadUnit(unit.entry, unit.files, second, true);
    // A unit offset at the end reads nothing.
    store.ReadUnit(unit.entry, unit.files, s.Size(), true);
    ExpectLookups(store, {{0, 3, "X", "one", nullptr}, {0, 4, "W", "4", nullptr}});
}

// Damaged .debug_macinfo units: what was read before the damage stays.
TEST(MacroInfoDamage, ReadsStopInsideTheSection) {
    struct Case {
        const char* what;
        MacroBytes tail;
    };
    std::vector<Case> cases;
    // The text runs up to the end of the section, so a reader looking for the NUL must stop there
    // and drop the entry. LOST must not be listed.
    cases.push_back({"a text without its NUL", MacroBytes().U8(1).ULEB(9).Text("LOST 1", false)});
    // The set top bit of 0x80 announces another byte of the number, but the section ends. The 0xff
    // in the next case does the same to a file number.
    cases.push_back({"a line number cut off", MacroBytes().U8(1).U8(0x80)});
    cases.push_back({"a file number cut off", MacroBytes().U8(3).ULEB(1).U8(0xff)});
    cases.push_back(
        {"a vendor text without its NUL", MacroBytes().U8(255).ULEB(1).Text("v", false)});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        MacroBytes s;
        // Each section starts with a good definition, then a complete vendor entry (opcode 255, a
        // number and a text), then 0x40, which .debug_macinfo does not define as an opcode. The
        // damaged tail is appended after these.
        s.Start(0, 1).Op(1, 2, "KEPT 1").U8(255).ULEB(7).Text("vendor").U8(0x40);
        s.b.insert(s.b.end(), c.tail.b.begin(), c.tail.b.end());
        const auto read = ReadMacInfoUnit(s);
        const CDWARF2MacInfo& store = *read;
        EXPECT_EQ(Names(store), std::vector<std::string>{"KEPT"});
        ExpectLookups(store, {{0, 5, "KEPT", "1", nullptr}});
    }
}

TEST(MacroInfoDamage, IncludeNestingIsBounded) {
    MacroBytes s;
    s.Op(1, 1, "OUTER 1");
    // The `<=` makes one more nested start than the bound allows. No file is closed again, so DEEP
    // lies beyond the bound and must not be read, while OUTER, read before the nesting, stays.
    for (std::size_t i = 0; i <= CDWARFMacrosImpl::kMaxIncludeDepth; ++i)
        s.Start(1, 2);
    s.Op(1, 2, "DEEP 1").U8(0);
    const auto read = ReadMacInfoUnit(s);
    const CDWARF2MacInfo& store = *read;
    EXPECT_EQ(Names(store), std::vector<std::string>{"OUTER"});
}

// .debug_macro: a unit header (version, flags) and opcodes.
MacroBytes MacroHeader(std::uint8_t flags, bool big_endian = false) {
    // Flag 1 selects 8-byte offsets, flag 2 adds a line-table offset and flag 4 announces an
    // operand table. Flags 0 give a header of 3 bytes, flags 3 one of 2 + 1 + 8 = 11. For flag 4
    // the caller has to append the table itself.
    MacroBytes s;
    s.big_endian = big_endian;
    s.Fixed(5, 2).U8(flags);
    if ((flags & 2) != 0)
        s.Fixed(0, (flags & 1) != 0 ? 8 : 4);
    return s;
}

TEST(MacroUnitOpcodes, OperandTablesDescribeOpcodesToSkip) {
    MacroBytes s = MacroHeader(2 | 4);
    // The table: 0xe0 with data1 and string; 0xe1 with every skippable form.
    s.U8(2).U8(0xe0).ULEB(2).U8(0x0b).U8(0x08);
    // A table entry is the opcode, the number of its operands and one form code for each, 13 here.
    // The operand bytes written further down must follow exactly this order.
    s.U8(0xe1).ULEB(13).U8(0x03).U8(0x04).U8(0x05).U8(0x06).U8(0x07).U8(0x09).U8(0x0a);
    s.U8(0x0c).U8(0x0d).U8(0x0f).U8(0x1a).U8(0x0e).U8(0x17);
    // The definition of A stands between two uses of 0xe0, so it is read only if the first use is
    // skipped by its exact length: one data byte and a text with its NUL.
    s.Start(0, 1).U8(0xe0).U8(9).Text("skipped").Op(1, 2, "A 1").U8(0xe0).U8(1).Text("x");
    // Operands of 0xe1 in table order: a block with a 2-byte length of 2, a block with a 4-byte
    // length of 1, then fixed fields of 2, 4 and 8 bytes.
    s.U8(0xe1).Fixed(2, 2).U8(1).U8(2).Fixed(1, 4).U8(3).Fixed(0, 2).Fixed(0, 4).Fixed(0, 8);
    // Continues with a ULEB-length block of 3 bytes, a block with a 1-byte length of 1, a flag, a
    // signed and an unsigned LEB number, a string index and two 4-byte offsets.
    s.ULEB(3).U8(1).U8(2).U8(3).U8(1).U8(9).U8(1).ULEB(300).ULEB(1).ULEB(2).Fixed(0, 4).Fixed(0, 4);
    // Serves as the check on the skipping: a length wrong by even one byte would make the reader
    // miss this definition.
    s.Op(1, 3, "B 2");
    // An opcode the table does not describe ends the unit.
    s.U8(8).ULEB(4).Fixed(0, 4).Op(1, 5, "LOST 1").End().U8(0);
    CDWARF5Macros store(nullptr, nullptr, false, s.b.data(), s.Size(), nullptr);
    MacroUnit unit;
    store.ReadUnit(unit.entry, unit.files, 0, true);
    EXPECT_EQ(Names(store), (std::vector<std::string>{"A", "B"}));
    ExpectLookups(store, {{0, 9, "A", "1", nullptr}, {0, 9, "B", "2", nullptr}});
}

// A main unit at 0 that imports shared units; shared units carry version and flags only.
struct ImportCase {
    const char* what;
    std::vector<std::string> names;
};

TEST(MacroUnitImports, ARepeatedImportReadsAgainAndOnlyACycleEndsTheUnit) {
    // Shared unit S defines H_X; unit C imports itself.
    for (const bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
        MacroBytes s = MacroHeader(0, big_endian);
        // Opcode 7 imports the unit at the offset that follows it. The size taken right after the
        // opcode is the position of that operand, which is written as zero for now because the
        // shared unit's offset is not known yet.
        const std::size_t import_s1 = s.Start(0, 1).Start(2, 2).U8(7).Size();
        s.Fixed(0, 4).End();
        const std::size_t import_s2 = s.Start(4, 2).U8(7).Size();
        s.Fixed(0, 4).End();
        // An import outside the section is passed over.
        s.U8(7).Fixed(0x7fff0000u, 4).Op(1, 6, "AFTER 1").End().U8(0);
        const std::uint32_t shared = s.Size();
        s.Fixed(5, 2).U8(0).Op(1, 1, "H_X 1").U8(0);
        const std::uint32_t cyclic = s.Size();
        // `cyclic` was taken before this unit's first byte, so the import in its middle leads back
        // to its own header.
        s.Fixed(5, 2).U8(0).Op(1, 1, "C_1 1").U8(7).Fixed(cyclic, 4).Op(1, 2, "C_2 1").U8(0);
        const std::uint32_t second_unit = s.Size();
        s.Fixed(5, 2).U8(0).Start(0, 1).U8(7).Fixed(cyclic, 4).Op(1, 9, "LATE 1").U8(0);
        // Fills in both import operands. The four bytes are built with the section's byte order
        // and replace the zeros in place, so no offset noted earlier shifts.
        for (std::size_t at : {import_s1, import_s2}) {
            MacroBytes offset;
            offset.big_endian = big_endian;
            offset.Fixed(shared, 4);
            std::copy(offset.b.begin(), offset.b.end(), s.b.begin() + at);
        }
        CDWARF5Macros store(nullptr, nullptr, big_endian, s.b.data(), s.Size(), nullptr);
        MacroUnit unit;
        store.ReadUnit(unit.entry, unit.files, 0, false);
        ExpectLookups(store, {
                                 {0, 2, "H_X", "1", nullptr},
                                 {0, 4, "H_X", "1", nullptr},
                                 {0, 6, "AFTER", "1", nullptr},
                             });
        store.ReadUnit(unit.entry, unit.files, second_unit, true);
        // C_1 is read before the unit imports itself. The cycle then ends everything still open,
        // so neither C_2 in the cyclic unit nor LATE in the unit that imported it is listed.
        EXPECT_EQ(Names(store), (std::vector<std::string>{"AFTER", "C_1", "H_X"}));
    }
}

TEST(MacroUnitImports, ImportNestingIsBounded) {
    // Units each importing the next, deeper than the bound, the deepest defining a name.
    MacroBytes s = MacroHeader(0);
    // Five units more than the bound, so BOTTOM at the end of the chain is out of reach wherever
    // exactly the reader counts from.
    const std::size_t depth = CDWARF5Macros::kMaxImportDepth + 5;
    std::vector<std::size_t> imports;
    for (std::size_t i = 0; i < depth; ++i) {
        s.Op(1, 1, "L" + std::to_string(i) + " 1").U8(7);
        imports.push_back(s.b.size());
        s.Fixed(0, 4).U8(0);
        // Taken after the terminating zero of this unit, so it is the offset of the next header.
        // It is patched in low byte first, matching the little-endian header.
        const std::uint32_t next = s.Size();
        for (int k = 0; k < 4; ++k)
            s.b[imports.back() + k] = static_cast<std::uint8_t>(next >> (8 * k));
        // Writes the header of the next unit, whose body comes from the next round. After the last
        // round the header is still without a body, and the definition of BOTTOM supplies it.
        s.Fixed(5, 2).U8(0);
    }
    s.Op(1, 1, "BOTTOM 1").U8(0);
    CDWARF5Macros store(nullptr, nullptr, false, s.b.data(), s.Size(), nullptr);
    MacroUnit unit;
    store.ReadUnit(unit.entry, unit.files, 0, true);
    // Both limits matter: the units before the bound must be read, and those far beyond it must
    // not. Each unit contributes one name, so the number of names shows how deep the reader went.
    EXPECT_GT(store.MacroNameListSize(), 0);
    EXPECT_LE(store.MacroNameListSize(), static_cast<int>(CDWARF5Macros::kMaxImportDepth + 2));
    const char* parameters = nullptr;
    EXPECT_EQ(store.MacroValue(0, 1, "BOTTOM", parameters), nullptr);
}

TEST(MacroUnitStrings, StringOperandsAreCopiedAndResolvedByOffsetWidth) {
    std::vector<std::uint8_t> str;
    // Appends a text with its NUL and returns its offset. "F(a,b) (a)*(b)" has 14 characters, so F
    // is at 0, "V 5" at 15 and the long text at 19.
    const auto add = [&](const std::string& text) {
        const auto at = static_cast<std::uint32_t>(str.size());
        str.insert(str.end(), text.begin(), text.end());
        str.push_back(0);
        return at;
    };
    const std::uint32_t f = add("F(a,b) (a)*(b)");
    const std::uint32_t v = add("V 5");
    const std::string long_text = "LONG " + std::string(70000, 'x');
    const std::uint32_t l = add(long_text);
    for (const std::uint8_t flags : {0, 1, 2, 3}) {
        for (const bool big_endian : {false, true}) {
            SCOPED_TRACE(std::to_string(flags) + (big_endian ? " big-endian" : ""));
            // Flag 1 alone sets the width of the string offsets, while flag 2 only lengthens the
            // header. Running all four combinations shows that the two are handled independently.
            const int width = (flags & 1) != 0 ? 8 : 4;
            MacroBytes s = MacroHeader(flags, big_endian);
            s.Start(0, 1);
            // Opcode 5 defines from an offset into .debug_str, 6 undefines the same way, and 11
            // defines through an index into the string offsets table.
            s.U8(5).ULEB(1).Fixed(f, width);
            s.U8(5).ULEB(2).Fixed(v, width);
            s.U8(5).ULEB(3).Fixed(v, width);        // the same text again: copied again
            s.U8(5).ULEB(4).Fixed(0xffff00, width); // outside .debug_str: nothing
            s.U8(11).ULEB(5).ULEB(0);               // no .debug_str_offsets: nothing
            s.U8(5).ULEB(6).Fixed(l, width);
            s.U8(6).ULEB(7).Fixed(add("V"), width).End().U8(0);
            // Must come after the `add` above. Growing the vector may move its bytes, and a
            // pointer taken earlier would then dangle.
            auto strings_now = std::make_shared<symbols::CDWARF2Strings>(
                str.data(), static_cast<std::uint32_t>(str.size()));
            CDWARF5Macros store(nullptr, nullptr, big_endian, s.b.data(), s.Size(), strings_now);
            MacroUnit unit;
            store.ReadUnit(unit.entry, unit.files, 0, true);
            ExpectLookups(store, {
                                     {0, 1, "F", "(a)*(b)", "a,b"},
                                     {0, 2, "V", "5", nullptr},
                                     {0, 6, "V", "5", nullptr},
                                     {0, 7, "V", nullptr, nullptr},
                                     {0, 6, "LONG", long_text.c_str() + 5, nullptr},
                                 });
            EXPECT_EQ(Names(store), (std::vector<std::string>{"F", "LONG", "V"}));
            // The section's own texts are untouched.
            EXPECT_STREQ(strings_now->StringAtOffset(f), "F(a,b) (a)*(b)");
            // The short texts of F and V share a single chunk, and the long text does not raise
            // the count.
            EXPECT_EQ(store.StringStore().ChunkCount(), 1u);
        }
    }
}

TEST(MacroUnitStrings, ChunksFillFromTheirEndAndLongTextsGetTheirOwnStorage) {
    CMacroStringChunks chunks;
    // One character less than the space, so that the text and its NUL fill a chunk exactly and
    // nothing is left free.
    const std::string fits(CMacroStringChunks::kTextSpace - 1, 'f');
    const char* first = chunks.Add(fits.c_str());
    EXPECT_EQ(chunks.ChunkCount(), 1u);
    EXPECT_EQ(chunks.FreeBytes(), 0u);
    EXPECT_EQ(fits, first);
    // The first chunk is full, so even two bytes need a new one.
    const char* next = chunks.Add("a");
    EXPECT_EQ(chunks.ChunkCount(), 2u);
    EXPECT_STREQ(next, "a");
    const char* after = chunks.Add("bc");
    // "bc" with its NUL takes 3 bytes and ends where "a" begins: a later text lies before an
    // earlier one.
    EXPECT_EQ(after + 3, next);
    // Longer than any chunk can hold, so it gets storage of its own. The chunk in use stays open
    // and keeps its free space.
    const std::string huge(CMacroStringChunks::kTextSpace + 10, 'h');
    const char* own = chunks.Add(huge.c_str());
    EXPECT_EQ(huge, own);
    EXPECT_EQ(chunks.ChunkCount(), 2u);
    // "a" and "bc" took 2 + 3 = 5 bytes, and the huge text took none. The checks after this make
    // sure that pointers handed out earlier still show their texts.
    EXPECT_EQ(chunks.FreeBytes(), CMacroStringChunks::kTextSpace - 5);
    EXPECT_EQ(fits, first);
    EXPECT_STREQ(next, "a");
}

TEST(MacroUnitDamage, HeadersAndOperandsOutsideTheSectionEndTheUnit) {
    struct Case {
        const char* what;
        MacroBytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"a header cut off", MacroBytes().Fixed(5, 2)});
    // Flag 2 without flag 1 promises a 4-byte offset, of which only two bytes are there.
    cases.push_back({"a line-table offset cut off", MacroBytes().Fixed(5, 2).U8(2).Fixed(0, 2)});
    // The table claims three entries, but the section ends right after the first opcode.
    cases.push_back({"an operand table cut off", MacroBytes().Fixed(5, 2).U8(4).U8(3).U8(0xe0)});
    // The table describes 0xe0 as taking one ULEB-length block. The length of 1000 points far past
    // the end of the section, so skipping it must not move the read position there.
    cases.push_back({"a block past the end", MacroBytes()
                                                 .Fixed(5, 2)
                                                 .U8(4)
                                                 .U8(1)
                                                 .U8(0xe0)
                                                 .ULEB(1)
                                                 .U8(0x09)
                                                 .Op(1, 1, "A 1")
                                                 .U8(0xe0)
                                                 .ULEB(1000)});
    cases.push_back({"a strp offset cut off",
                     MacroBytes().Fixed(5, 2).U8(0).Op(1, 1, "A 1").U8(5).ULEB(1).U8(0)});
    cases.push_back(
        {"an import cut off", MacroBytes().Fixed(5, 2).U8(0).Op(1, 1, "A 1").U8(7).U8(1)});
    cases.push_back(
        {"an inline text without its NUL",
         MacroBytes().Fixed(5, 2).U8(0).Op(1, 1, "A 1").U8(1).ULEB(2).Text("B 1", false)});
    // 0x21 is not among the forms the skipping test covers, so the length of the operand is
    // unknown and nothing after 0xe0 can be located. B must therefore not be read.
    cases.push_back({"an unknown form", MacroBytes()
                                            .Fixed(5, 2)
                                            .U8(4)
                                            .U8(1)
                                            .U8(0xe0)
                                            .ULEB(1)
                                            .U8(0x21)
                                            .Op(1, 1, "A 1")
                                            .U8(0xe0)
                                            .Op(1, 2, "B 1")});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDWARF5Macros store(nullptr, nullptr, false, c.bytes.b.data(), c.bytes.Size(), nullptr);
        MacroUnit unit;
        store.ReadUnit(unit.entry, unit.files, 0, true);
        // Holds for an empty list as well, which is what a damaged header leaves. Where A comes
        // before the damage it may be listed, but nothing else may.
        for (const std::string& name : Names(store))
            EXPECT_EQ(name, "A");
    }
}

TEST(MacroDumps, UnitAndFinalDumpsListNamesInOrderWithTheirPositions) {
    MacroBytes s;
    s.Start(0, 1).Op(1, 3, "B(x) x").Start(4, 2).Op(1, 2, "A 1").End().Op(2, 9, "A").End().U8(0);
    std::ostringstream out;
    // The debug stream is shared state, so the old one is kept and put back afterwards. The store
    // lives in an inner block and is destroyed before that, so anything it writes up to its end
    // also lands in `out`.
    std::ostream* saved = ObjFileDebug::SetDebugStream(&out);
    {
        CDWARF2MacInfo store(nullptr, nullptr, s.b.data(), s.Size());
        store.DumpAlways(true);
        MacroUnit unit;
        // Appears in the heading of the unit dump as <0x2a>, so it has to be set before the unit
        // is read.
        unit.entry.offset = 0x2a;
        store.ReadUnit(unit.entry, unit.files, 0, true);
    }
    ObjFileDebug::SetDebugStream(saved);
    // Without a file table every leaf name is empty. A's definition in the header carries the
    // include directive as its chain and is stored there too; the undefinition outside the
    // header appends a record without value.
    EXPECT_EQ(out.str(), "\n"
                         "intermediate macro map\n"
                         "unit <0x2a> 'main.c'\n"
                         "'A'   [   4]    [   2:] '1'\n"
                         "      [   9:]\n"
                         "'B'   [   3:] (x) 'x'\n"
                         "A\n"
                         "   [   4] '1'\n"
                         "   [   9]\n"
                         "   [   2] '1'\n"
                         "B\n"
                         "   [   3](x) 'x'\n"
                         "\n");
}

// The store's name map over many names, some equal but for their last character or their
// length, inserted while it grows: each name finds its own value at the address it first had,
// names never inserted find nothing, and iteration gives the insertion order.
TEST(MacroNameMaps, NamesFindTheirValuesWhileTheMapGrows) {
    using Map = symbols::MacroNameMap<int>;
    std::vector<std::string> names;
    for (int i = 0; i < 5000; ++i) {
        // i % 50 repeats the prefix while i makes each name unique: 1 gives UNIT1_V1 and 51 gives
        // UNIT1_V51.
        names.push_back("UNIT" + std::to_string(i % 50) + "_V" + std::to_string(i));
        names.push_back("SHARED_M" + std::to_string(i) + "(a, b)");
    }
    names.push_back("");
    names.push_back("A");
    names.push_back("AA");
    Map map;
    // Keeps the address of each value beside the value itself, to show at the end that growing the
    // map moved nothing.
    std::map<std::string, std::pair<int, const int*>> expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::size_t length = 0;
        const std::uint64_t hash = Map::Hash(names[i].c_str(), length);
        ASSERT_EQ(length, names[i].size());
        // Both forms of Hash must agree, because a name is inserted with the hash from one of them
        // and later searched for by its text alone.
        ASSERT_EQ(hash, Map::Hash(std::string_view(names[i])));
        int& value = map.Get(names[i], hash);
        EXPECT_EQ(value, 0) << names[i];
        // Counting from 1 keeps every stored value different from the 0 that a new entry starts
        // with.
        value = static_cast<int>(i) + 1;
        expected[names[i]] = {value, &value};
        // Asked again, the same value.
        EXPECT_EQ(&map.Get(names[i], hash), &value);
    }
    EXPECT_EQ(map.size(), names.size());
    for (const auto& [name, value] : expected) {
        const int* found = map.Find(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found, value.second) << name;
        EXPECT_EQ(*found, value.first) << name;
    }
    // Near misses of stored names: UNIT0_V1 pairs a number with the wrong prefix, SHARED_M0 lacks
    // the parameter list, and the third has one blank too many at its end.
    for (const char* missing : {"UNIT0_V1", "SHARED_M0", "SHARED_M0(a, b) ", "B", "AAA"})
        EXPECT_EQ(map.Find(missing), nullptr) << missing;
    std::size_t order = 0;
    for (const Map::Item& item : map)
        EXPECT_EQ(item.name, names[order++]);
    // Without this, an iteration that stopped early would pass, since the loop checks only the
    // items it is given.
    EXPECT_EQ(order, names.size());
}

} // namespace
