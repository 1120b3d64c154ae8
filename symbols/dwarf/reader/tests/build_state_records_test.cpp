/*
 * Checks the texts that the build-state records print and the memory reports made from them,
 * character by character. SizeLine builds the expected report lines, and the first test compares
 * one of them with a line spelled out by hand. The states are filled with a few items each, so
 * that counts, byte totals and the order of containers can be told apart. Later tests cover the
 * record printers, the line payloads derived from an entry tree, and a whole reader report through
 * the debug stream, before, during and after the life of its build states.
 */
#include "symbols/dwarf/reader/build_state_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <locale>
#include <sstream>
#include <string>

#include "objfile/support/debug_output.h"

#include "symbols/container_size_report.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_entry_list.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using namespace symbols;

// The golden size line of a container: the name in 40 columns, the count in 10, the bytes in 14.
std::string SizeLine(const std::string& name, const std::string& count, const std::string& bytes) {
    // Each text must fit its column, or the unsigned subtraction wraps and the string constructor
    // throws. "m_Symbols" has 9 characters and so gets 31 blanks before it.
    return std::string(40 - name.size(), ' ') + name +
           ".size = " + std::string(10 - count.size(), ' ') + count + "(" +
           std::string(14 - bytes.size(), ' ') + bytes + ")\n";
}

TEST(DWARFBuildStateReport, SizeLinesInTheirColumns) {
    struct Row {
        const char* name;
        std::uint64_t count;
        std::uint64_t element;
        std::string expected;
    };
    // The first row is written out without SizeLine, so a mistake in the helper cannot hide one in
    // the printer: "funcs_blocks" has 12 characters, hence 28 blanks. The last row has a count
    // just past 32 bits, and its total, 4294967296 * 56 = 240518168576, holds only if the product
    // is made in 64 bits.
    const Row rows[] = {
        {"funcs_blocks", 0, 28,
         std::string(28, ' ') + "funcs_blocks.size = " + std::string(9, ' ') + "0(" +
             std::string(13, ' ') + "0)\n"},
        {"funcs_blocks", 3, 28, SizeLine("funcs_blocks", "3", "84")},
        {"addr_file_line_scope_map", 1000000, 40,
         SizeLine("addr_file_line_scope_map", "1000000", "40000000")},
        {"m_Symbols", 4294967296u, 56, SizeLine("m_Symbols", "4294967296", "240518168576")},
    };
    for (const Row& r : rows) {
        std::ostringstream out;
        // Hexadecimal, left alignment and a '*' fill are set beforehand to show that the size line
        // does not take on the stream's current format.
        out << std::hex << std::left << std::setfill('*');
        PrintContainerSizeLine(out, r.name, r.count, r.element);
        EXPECT_EQ(out.str(), r.expected) << r.name;
    }
}

// The byte totals also fix the size counted per element: 2 scopes of 4 bytes give 8, 3 scope
// symbols of 20 give 60, and 2 synthesised rows of 40 give 80. A changed record size therefore
// fails here. Containers left empty must still have their line.
TEST(DWARFBuildStateReport, TheCommonBuildStateReportsEveryContainerInOrder) {
    CommonBuildState state;
    state.scopes.Insert(4);
    state.scopes.Insert(9);
    state.scope_symbols.resize(3);
    state.addr_file_line_map[0x1000] = LineValue();
    state.synthesised_addr_file_line_scope_map.resize(2);
    state.file_fli_map[1] = FileLine();
    std::ostringstream out;
    state.PrintMemoryStats(out);
    const std::string expected =
        SizeLine("srcfile_srcoffset_map", "0", "0") + SizeLine("scopes", "2", "8") +
        SizeLine("remove_scopes", "0", "0") + SizeLine("scope_symbols", "3", "60") +
        SizeLine("saddr_scope_source_map", "0", "0") + SizeLine("saddr_scope_map", "0", "0") +
        SizeLine("addr_scope_source_map", "0", "0") + SizeLine("addr_file_line_map", "1", "20") +
        SizeLine("addr_file_line_scope_map", "0", "0") +
        SizeLine("synthesised_addr_file_line_scope_map", "2", "80") +
        SizeLine("file_fli_map", "1", "28");
    EXPECT_EQ(out.str(), expected);
}

TEST(DWARFBuildStateReport, TheTemporaryStateReportsItsContainersInOrder) {
    CDWARFBaseTypes::temp_s state;
    state.funcs_blocks.resize(3);
    // The same key is added twice on purpose: both references must be kept and counted, 2 * 28 =
    // 56 bytes.
    state.forward_typerefs.emplace(0x40, CDWARFBaseTypes::RefToSpec());
    state.forward_typerefs.emplace(0x40, CDWARFBaseTypes::RefToSpec());
    state.anonymous_members_tree[2].push_back({3, 0x50});
    state.possible_noise_symbols.Insert(7);
    state.bad_scopes.Insert(1);
    state.bad_scopes.Insert(2);
    std::ostringstream out;
    state.PrintMemoryStats(out);
    // The synthetics are not filled above, yet a fresh state already reports 5 of them, 24 bytes
    // each. The members tree counts its keys, so one key with one member is 1.
    const std::string expected =
        SizeLine("synthetics", "5", "120") + SizeLine("anonymous_members_tree", "1", "16") +
        SizeLine("forward_typerefs", "2", "56") + SizeLine("refs_to_specs", "0", "0") +
        SizeLine("possible_noise_symbols", "1", "4") + SizeLine("funcs_blocks", "3", "84") +
        SizeLine("bad_scopes", "2", "8") + SizeLine("function_instances", "0", "0") +
        SizeLine("possible_noise_functions", "0", "0");
    EXPECT_EQ(out.str(), expected);
    // The version 1 state keeps the report of the common one.
    std::ostringstream version1;
    symbols::CDWARF1::temp_d1_s state1;
    state1.PrintMemoryStats(version1);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // report begins with that line.
    EXPECT_EQ(version1.str().rfind(SizeLine("synthetics", "5", "120"), 0), 0u);
}

template <class T>
std::string Printed(const T& value) {
    // A new stream for each value gives every printer the default format and keeps one row from
    // affecting the next.
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(DWARFBuildStateRecords, PrintersOfTheMapRecords) {
    LinePayload none;
    LinePayload valued;
    // The value is printed in decimal and in hexadecimal, 42 as 0000002a, and the flag as a
    // leading "o". The negative one shows the 32-bit two's complement, ffffffff for -1.
    valued.value = 42;
    valued.flag = 1;
    LinePayload negative;
    negative.value = -1;
    AddressLineRecord row;
    row.address = 0x80001234;
    row.file_line = {3, 117};
    row.scope = 0x2a;
    row.pe = 1;
    AddressLineRecord row_eb = row;
    row_eb.pe = 0;
    row_eb.eb = 1;
    // An address above 32 bits must widen the 8-digit column to 16 digits and lose none.
    row_eb.address = 0x1122334455667788u;
    AddressLineScopeRecord scoped;
    scoped.address = 0x400;
    scoped.file_line = {12, 3};
    scoped.synthesised = 1;
    scoped.payload = valued;
    AddressLineScopeRecord plain = scoped;
    plain.synthesised = 0;
    plain.payload = none;
    LineValue value;
    value.file_line = {1, 20};
    LineValue marked = value;
    marked.pe = marked.eb = marked.mark = 1;
    CDWARFBaseTypes::RefToSpec link;
    link.ix = 0x10;
    link.target = 0x3c;
    // The copy turns on the optional parts: the target is then labelled sidx instead of sofs, and
    // lpc and is_sub_chain are added to the line.
    CDWARFBaseTypes::RefToSpec full = link;
    full.lpc = 0x80000100;
    full.target_is_index = 1;
    full.is_sub_chain = 1;
    // Left at its defaults, to show that no index and no address print as all ones.
    IndexAddress empty_index;
    IndexAddress given{7, 0xbfc00000};
    const struct {
        const char* what;
        std::string printed;
        const char* expected;
    } rows[] = {
        {"file/line", Printed(FileLine{3, 117}), "   3[ 117]"},
        {"wide file/line", Printed(FileLine{12345, 1}), "12345[   1]"},
        {"no payload value", Printed(none), "  none          "},
        {"payload value", Printed(valued), "o   42(0000002a)"},
        {"negative payload value", Printed(negative), "    -1(ffffffff)"},
        {"line row", Printed(row), "80001234pe      3[ 117] -> 0000002a"},
        {"line row, 64-bit", Printed(row_eb), "1122334455667788  eb    3[ 117] -> 0000002a"},
        {"scoped row", Printed(scoped), "s00000400    12[   3](o   42(0000002a))"},
        {"scoped row, none", Printed(plain), " 00000400    12[   3](  none          )"},
        {"line value", Printed(value), "   1[  20]"},
        {"marked line value", Printed(marked), "   1[  20] pe eb*"},
        {"chain link", Printed(link), "ix=00000010 sofs=0000003c"},
        {"chain link, all", Printed(full), "ix=00000010 sidx=0000003c lpc=80000100 is_sub_chain"},
        {"no index", Printed(empty_index), "index=4294967295 addr=ffffffffffffffff"},
        {"index", Printed(given), "index=7 addr=bfc00000"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.printed, r.expected) << r.what;
    // A payload without a value is padded to the width of one with a value, 6 characters and 10
    // for the bracketed number, so the closing bracket of a scoped row stays in its column.
    EXPECT_EQ(Printed(none).size(), 16u);
}

TEST(DWARFBuildStateRecords, TheAddressLineMapAndItsEntries) {
    AddressLineMap map;
    // The higher address goes in first; the output below must still come in address order.
    map[0x2000] = LineValue{{2, 8}, 0, 1, 0};
    map[0x1000] = LineValue{{1, 5}, 0, 0, 1};
    std::ostringstream entry;
    // The key in the stream's current number format.
    entry << std::hex << *map.begin();
    EXPECT_EQ(entry.str(), "(1000,    1[   5]*)");
    std::ostringstream whole;
    PrintAddressLineMap(whole, map);
    // The same keys appear in decimal here because this stream was left in its default format:
    // 0x1000 is 4096 and 0x2000 is 8192.
    EXPECT_EQ(whole.str(), "addr_file_line_map\n(4096,    1[   5]*)\n(8192,    2[   8] eb)\n");
    std::ostringstream none;
    PrintAddressLineMap(none, {});
    // An empty map still prints its heading.
    EXPECT_EQ(none.str(), "addr_file_line_map\n");
}

TEST(DWARFBuildStateRecords, SymbolListKindsByName) {
    const char* const names[] = {"SUC_syms",    "SUC_bases_syms",    "file_scope_syms",
                                 "scope_syms",  "global_scope_syms", "namspace_syms",
                                 "overlay_syms"};
    for (std::uint32_t k = 0; k < 7; ++k)
        EXPECT_EQ(Printed(static_cast<SymbolListKind>(k)), names[k]) << k;
    // The kinds run from 0 to 6. The first number past them and the largest one must print nothing
    // instead of reading beyond the names.
    EXPECT_EQ(Printed(static_cast<SymbolListKind>(7)), "");
    EXPECT_EQ(Printed(static_cast<SymbolListKind>(0xffffffffu)), "");
}

TEST(DWARFBuildStateRecords, LinePayloadsOfEntriesAndTheirPairs) {
    CDWARFEntryList entries;
    // Appends an entry and links it into its parent's child list, so the parent must have been
    // added before. The index is the list's size before the append, which makes it the entry's
    // position.
    auto add = [&](std::uint32_t offset, int kind, std::uint32_t parent) -> CDWARFEntry& {
        CDWARFEntry e;
        e.offset = offset;
        e.index = static_cast<std::uint32_t>(entries.size());
        e.symbol_kind = static_cast<std::uint8_t>(kind);
        e.parent = parent;
        CDWARFEntry& added = entries.push_back(e);
        if (parent != kNoEntry) {
            CDWARFEntry& p = *entries.At(parent);
            // A first child is hung on the parent; a later one is hung on the previous last child.
            // last_child may move on only after that link is made, or the new entry would be
            // linked to itself.
            if (p.first_child == kNoEntry)
                p.first_child = added.index;
            else
                entries.At(p.last_child)->next_sibling = added.index;
            p.last_child = added.index;
        }
        return added;
    };
    add(0x0b, CDWARFEntry::ek_src_file, kNoEntry);
    add(0x20, CDWARFEntry::ek_func, 0);
    add(0x30, CDWARFEntry::ek_lexblk, 1);
    // Entries 0 to 3 form one chain: source file, function, outer block, inner block. This
    // reference is used again after the next add, so the test relies on entries staying in place
    // while the list grows.
    CDWARFEntry& block = add(0x40, CDWARFEntry::ek_lexblk, 2);
    CDWARFEntry& orphan = add(0x50, CDWARFEntry::ek_var, kNoEntry);

    LinePayload p;
    // Set beforehand so that the check for kNone proves the call clears an old value.
    p.value = 5;
    MakeLinePayload(p, entries, block, true);
    EXPECT_EQ(p.function, entries.OuterFunction(block)->index);
    EXPECT_EQ(p.unit, 0u);
    EXPECT_EQ(p.value, LinePayload::kNone);
    EXPECT_EQ(p.flag, 1);
    // The payload is reused from the block, so leftovers would show: the unit must go from 0 to
    // kNoEntry and the flag from 1 to 0.
    MakeLinePayload(p, entries, orphan, false);
    EXPECT_EQ(p.function, entries.OuterFunction(orphan) == nullptr ? kNoEntry : 4u);
    EXPECT_EQ(p.unit, kNoEntry);
    EXPECT_EQ(p.flag, 0);

    std::ostringstream line;
    WriteEntryLine(block, line, elp_parent);
    std::ostringstream pair, alone, half;
    PrintEntryPair(pair, block, entries.At(1), entries.At(2));
    PrintEntryPair(alone, block, nullptr, nullptr);
    // With just one of the two entries present no pair is written, and the line equals the one
    // without either.
    PrintEntryPair(half, block, entries.At(1), nullptr);
    EXPECT_EQ(pair.str(), line.str() + " [00000001, 00000002]");
    EXPECT_EQ(alone.str(), line.str());
    EXPECT_EQ(half.str(), line.str());
}

} // namespace

namespace {

// Thousands grouped with commas, as a user's locale may do.
struct CommaGrouping : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    // The character with value 3 asks for groups of three digits, so 1200 would print as "1,200".
    std::string do_grouping() const override { return "\3"; }
};

TEST(DWARFBuildStateReport, TheReaderReportsEntriesThenItsTwoStatesUngrouped) {
    dwarf_testing::ReaderFixture f;
    // The count of 1200 and its 1200 * 56 = 67200 bytes both exceed three digits, so grouping
    // would be visible in either.
    for (std::uint32_t i = 0; i < 1200; ++i)
        f.Add(0x10 + i, CDWARFEntry::ek_var);
    f.file->SetDisplayMemoryStats();
    f.reader->DIE().size = 0x10000001;
    std::ostringstream out;
    // The locale takes ownership of the facet and deletes it, so the new needs no matching delete.
    out.imbue(std::locale(std::locale::classic(), new CommaGrouping));
    // The previous stream is remembered because `out` is local: it has to be put back before the
    // test ends, or the debug output would point at a destroyed stream.
    std::ostream* previous = ObjFileDebug::SetDebugStream(&out);

    // Outside a load only the entries are reported.
    f.reader->ReportMemory("before");
    EXPECT_EQ(out.str(), "\nbefore\n" + SizeLine("m_Symbols", "1200", "67200") + "\n");

    out.str("");
    // From here on the temporary and the common state exist, and the report has to include both,
    // in that order.
    f.reader->ResetTempState();
    f.reader->CommonState()->remove_scopes.Insert(3);
    f.reader->ReportMemory("after reading");
    // These two streams have no grouping locale, so they supply the ungrouped text that the reader
    // must produce on the grouped one.
    std::ostringstream temporary, common;
    f.reader->TempState()->PrintMemoryStats(temporary);
    f.reader->CommonState()->PrintMemoryStats(common);
    EXPECT_EQ(out.str(), "\nafter reading\n" + SizeLine("m_Symbols", "1200", "67200") +
                             temporary.str() + common.str() + "\n");
    EXPECT_NE(common.str().find(SizeLine("remove_scopes", "1", "4")), std::string::npos);
    EXPECT_EQ(temporary.str().rfind(SizeLine("synthetics", "5", "120"), 0), 0u);
    // The stream keeps its own locale.
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(out.getloc()).thousands_sep(), ',');

    out.str("");
    f.reader->ReleaseTempState();
    // The release takes the common state away too, after which the report is back to the entries
    // alone.
    EXPECT_EQ(f.reader->CommonState(), nullptr);
    f.reader->ReportMemory("released");
    EXPECT_EQ(out.str(), "\nreleased\n" + SizeLine("m_Symbols", "1200", "67200") + "\n");
    ObjFileDebug::SetDebugStream(previous);
}

} // namespace
