// The list readers and the frame map on real programs: every location list and range list that
// a unit's entries name, read through the readers of the unit's own version, gives the ranges
// that llvm-dwarfdump resolves for it, and the frame map holds the FDEs that readelf shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/entries/dwarf2_die.h"
#include "symbols/dwarf/lists/dwarf2_raw_lists.h"
#include "symbols/dwarf/lists/dwarf_unit_lists.h"
#include "symbols/dwarf/tests/support/dwarf_fixture_sections.h"

namespace {

using namespace symbols;
using Bytes = std::vector<std::uint8_t>;
using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Returns the paths of the .elf files in XQ_LISTS_PROGRAMS, or none when the directory is missing.
// An empty result does not stop the loops that use it; the tests notice it by their count checks
// at the end, and the first test by an assertion of its own.
std::vector<std::string> ListPrograms() {
    std::vector<std::string> programs;
    if (!std::filesystem::is_directory(XQ_LISTS_PROGRAMS))
        return programs;
    for (const auto& entry : std::filesystem::directory_iterator(XQ_LISTS_PROGRAMS))
        if (entry.path().extension() == ".elf")
            programs.push_back(entry.path().string());
    // A directory iterator promises no order, so sorting keeps the order of the programs, and of
    // the failures reported for them, the same from run to run.
    std::sort(programs.begin(), programs.end());
    return programs;
}

// The section's bytes, empty when the program has none. The sections the file's tests read are
// dumped once per program, in one llvm-objcopy run.
Bytes SectionBytes(const std::string& program, const std::string& section) {
    // A test that needs a further section must add its name here, or the lookup below fails even
    // for a program that has the section.
    static const std::vector<std::string> read = {
        ".debug_info",   ".debug_abbrev",   ".debug_addr",  ".debug_loc", ".debug_loclists",
        ".debug_ranges", ".debug_rnglists", ".debug_frame", ".eh_frame"};
    // Keyed by path and kept for the whole run, so a program that several tests visit is dumped at
    // its first use. Callers get copies of the bytes.
    static std::map<std::string, std::map<std::string, Bytes>> dumped;
    auto known = dumped.find(program);
    if (known == dumped.end())
        known = dumped
                    .emplace(program,
                             dwarf_testing::DumpProgramSections(program, XQ_LLVM_OBJCOPY, read))
                    .first;
    const auto found = known->second.find(section);
    // Tells a name missing from the list above apart from a section that is present but empty. The
    // function still returns empty bytes, so the calling test runs on after the failure.
    EXPECT_NE(found, known->second.end()) << section << " is not among the sections dumped";
    return found == known->second.end() ? Bytes() : found->second;
}

// What SetUnit and SetUnitBase need to know of a unit. key is the .debug_info offset of the root
// entry, not of the unit header, and a base stays all ones, the readers' value for an absent
// attribute, unless the dump shows one.
struct DumpedUnit {
    std::uint32_t key = 0;
    int version = 0;
    std::uint64_t low_pc = 0;
    std::uint32_t loclists_base = 0xffffffff, rnglists_base = 0xffffffff, addr_base = 0xffffffff;
};

// One list attribute as llvm-dwarfdump resolves it.
struct DumpedList {
    // die is the offset of the entry that carries the attribute and serves to find its unit. value
    // is the attribute as stored: an index into the offset table when indexed is set, else a
    // section offset. pairs holds resolved addresses, with the unit's base already applied.
    bool ranges;
    std::uint32_t die;
    bool indexed;
    std::uint32_t value;
    Pairs pairs;
};

// Both vectors keep the order of the dump. Lists are not tied to a unit here; the readers have to
// find it from the die offset.
struct DumpedInfo {
    std::vector<DumpedUnit> units;
    std::vector<DumpedList> lists;
};

// Throws when the text does not begin with a hexadecimal number or the number exceeds 64 bits. The
// callers pass groups that a regex has already limited to hex digits.
std::uint64_t Hex(const std::string& text) {
    return std::stoull(text, nullptr, 16);
}

// llvm-dwarfdump's view of the program's units and list attributes, dumped once per program
// for the tests of the file.
DumpedInfo DumpInfo(const std::string& program) {
    // The regexes and the external tool are slow beside the lookup, so each program's result is
    // kept by path and handed out as a copy.
    static std::map<std::string, DumpedInfo> dumped;
    const auto known = dumped.find(program);
    if (known != dumped.end())
        return known->second;
    static const std::regex unit(R"(^0x[0-9a-f]+: Compile Unit: .* version = 0x([0-9a-f]+),.*)");
    static const std::regex die(R"(^0x([0-9a-f]+):\s+DW_TAG_(\w+).*)");
    // An address given by index is printed as "indexed (...) address = 0x..."; the optional group
    // skips that part, so the capture is the resolved address for either form.
    static const std::regex low_pc(
        R"(^\s+DW_AT_low_pc \[DW_FORM_\w+\]\s+\((?:indexed \([0-9a-f]+\) address = )?0x([0-9a-f]+).*)");
    static const std::regex base(
        R"(^\s+DW_AT_(loclists_base|rnglists_base|addr_base) \[DW_FORM_\w+\]\s+\(0x([0-9a-f]+)\))");
    // The form is part of the match because DW_AT_location may also hold a single expression,
    // which is no list. Group 3 takes part only for the indexed forms; group 4 is the section
    // offset that the dump prints in both cases.
    static const std::regex list(
        R"(^\s+DW_AT_(location|ranges) \[DW_FORM_(sec_offset|loclistx|rnglistx|data4)\]\s+\((?:indexed \(0x([0-9a-f]+)\) (?:loclist|rangelist) = )?0x([0-9a-f]+).*)");
    static const std::regex entry(R"(^\s+\[0x([0-9a-f]+), 0x([0-9a-f]+)\).*)");
    DumpedInfo info;
    const std::string text =
        test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + " -v --debug-info " + program);
    // Parser state carried from line to line: the version from the last unit header, the last
    // entry's offset, whether that entry is a unit's root, and the list whose entries are being
    // collected.
    int version = 0;
    std::uint32_t current = 0;
    bool in_root = false;
    // Points into info.lists, which may move its elements when it grows. That is harmless because
    // the pointer is cleared before a new list can be appended and set again after it.
    DumpedList* open = nullptr;
    std::smatch m;
    for (const std::string& line : test_support::output_lines(text)) {
        if (open != nullptr && std::regex_match(line, m, entry)) {
            open->pairs.emplace_back(Hex(m[1]), Hex(m[2]));
            continue;
        }
        // The first line that is no entry closes the list; the same line is then examined as a
        // header, an entry or an attribute.
        open = nullptr;
        if (std::regex_match(line, m, unit)) {
            version = static_cast<int>(Hex(m[1]));
        } else if (std::regex_match(line, m, die)) {
            current = static_cast<std::uint32_t>(Hex(m[1]));
            // Turns false at the first child entry, so the DW_AT_low_pc of a function does not
            // overwrite the base address of its unit.
            in_root = m[2] == "compile_unit";
            if (in_root) {
                info.units.push_back(DumpedUnit());
                info.units.back().key = current;
                // The unit header line comes before its root entry, so version already belongs to
                // this unit.
                info.units.back().version = version;
            }
        } else if (in_root && std::regex_match(line, m, low_pc)) {
            info.units.back().low_pc = Hex(m[1]);
        } else if (in_root && std::regex_match(line, m, base)) {
            const std::uint32_t value = static_cast<std::uint32_t>(Hex(m[2]));
            if (m[1] == "loclists_base")
                info.units.back().loclists_base = value;
            else if (m[1] == "rnglists_base")
                info.units.back().rnglists_base = value;
            else
                info.units.back().addr_base = value;
        } else if (std::regex_match(line, m, list)) {
            // Decides which number is the attribute's value. For "indexed (0x2) loclist = 0x40"
            // the value kept is 2, for a plain "0x40" it is 0x40.
            const bool indexed = m[3].matched;
            info.lists.push_back(
                DumpedList{m[1] == "ranges",
                           current,
                           indexed,
                           static_cast<std::uint32_t>(indexed ? Hex(m[3]) : Hex(m[4])),
                           {}});
            open = &info.lists.back();
            // A list whose only entry is on the attribute's own line.
            const std::string rest = line.substr(line.find('(') + 1);
            // The search takes the first pair on the line. Entries on the lines that follow are
            // added after it by the open list, so the order of the list is kept.
            std::smatch inline_entry;
            if (std::regex_search(rest, inline_entry,
                                  std::regex(R"(\[0x([0-9a-f]+), 0x([0-9a-f]+)\))")))
                open->pairs.emplace_back(Hex(inline_entry[1]), Hex(inline_entry[2]));
        }
    }
    return dumped[program] = info;
}

// The sections one program's readers work on. Byte order and address size come from the path and
// not from the ELF header: a path with "el-" is little-endian, one with "64" has 8-byte addresses,
// so new test programs must be named to fit.
struct Program {
    explicit Program(const std::string& path)
        : big(path.find("el-") == std::string::npos), wide(path.find("64") != std::string::npos),
          loc(SectionBytes(path, ".debug_loc")), loclists(SectionBytes(path, ".debug_loclists")),
          ranges(SectionBytes(path, ".debug_ranges")),
          rnglists(SectionBytes(path, ".debug_rnglists")), addr(SectionBytes(path, ".debug_addr")) {
    }
    bool big, wide;
    // The tests hand these vectors on as raw pointers and sizes, so a Program has to outlive the
    // readers built over it.
    Bytes loc, loclists, ranges, rnglists, addr;
};

// The pairs of a location list, walked to its end (at most 1000 entries).
Pairs LocationPairs(CDWARF2LocationList& lists, std::uint32_t value, std::uint32_t die,
                    DWARFListForm form) {
    Pairs pairs;
    // ListAt must come before ListEnd: the reader over all units takes its end from the reader
    // that the last ListAt chose.
    CDWARF2LocationList::range_iterator it = lists.ListAt(value, die, form);
    const CDWARF2LocationList::range_iterator end = lists.ListEnd();
    // The guard keeps a broken iterator from hanging the test. A list that hits it comes back cut
    // and then differs from the dump.
    for (int guard = 0; it != end && guard < 1000; ++it, ++guard) {
        pairs.emplace_back(it.LowAddress(), it.HighAddress());
        EXPECT_NE(it.ExpressionData(), nullptr);
    }
    return pairs;
}

// Sets up the readers by hand from the dumped unit data and compares every dumped list with what
// the reader of its unit returns.
TEST(DWARFListsOfPrograms, EveryListEqualsWhatLlvmDwarfdumpResolves) {
    const std::vector<std::string> programs = ListPrograms();
    ASSERT_FALSE(programs.empty()) << "no list test programs in " << XQ_LISTS_PROGRAMS;
    int location_lists = 0, range_lists = 0, indexed = 0, mixed = 0;
    for (const std::string& path : programs) {
        SCOPED_TRACE(path);
        const Program p(path);
        const DumpedInfo info = DumpInfo(path);
        ASSERT_FALSE(info.units.empty());
        boost::shared_ptr<CDWARFAddressTableBase> addresses;
        // A program without .debug_addr gets the plain base table, so that the readers and the
        // SetUnitBase calls below have a table in either case.
        if (p.addr.empty())
            addresses.reset(new CDWARFAddressTableBase);
        else
            addresses.reset(new CDWARF5AddressTable(SilentRawReporter(), p.big, 5, p.wide,
                                                    p.addr.data(),
                                                    static_cast<std::uint32_t>(p.addr.size())));
        CDWARFUnitListReaders::Sections sections;
        sections.loc = {p.loc.data(), p.loc.size()};
        sections.loclists = {p.loclists.data(), p.loclists.size()};
        sections.ranges = {p.ranges.data(), p.ranges.size()};
        sections.rnglists = {p.rnglists.data(), p.rnglists.size()};
        sections.big_endian = p.big;
        sections.wide = p.wide;
        sections.family = 5;
        // No version source is passed, so the readers choose by the versions registered with
        // SetUnit in the loop below; that loop has to finish before any list is read.
        CDWARFUnitListReaders readers(SilentRawReporter(), sections, addresses);
        std::set<int> versions;
        for (const DumpedUnit& u : info.units) {
            addresses->SetUnitBase(u.key, u.addr_base);
            readers.SetUnit(u.key, u.version, u.loclists_base, u.rnglists_base, u.low_pc);
            versions.insert(u.version);
        }
        // Counts programs whose units have more than one DWARF version. Those are the ones where a
        // reader chosen per program instead of per unit would fail.
        mixed += versions.size() > 1;
        for (const DumpedList& l : info.lists) {
            SCOPED_TRACE((l.ranges ? "ranges of 0x" : "location of 0x") + std::to_string(l.die));
            // The same number means different places in the two forms, so the form has to travel
            // with the value.
            const DWARFListForm form =
                l.indexed ? DWARFListForm::index : DWARFListForm::section_offset;
            indexed += l.indexed;
            if (l.ranges) {
                // Built as the reader's own Ranges type, so that both sides are compared under the
                // ordering of that type.
                const CDWARF3Ranges::Ranges expected(l.pairs.begin(), l.pairs.end());
                EXPECT_EQ(readers.Ranges(l.die).RangesAt(l.value, l.die, form), expected);
                ++range_lists;
                continue;
            }
            EXPECT_EQ(LocationPairs(readers.LocationLists(l.die), l.value, l.die, form), l.pairs);
            ++location_lists;
        }
    }
    // The lower bounds keep the test from passing on nothing, for instance when a changed dump
    // format no longer matches the regexes or a kind of test program is not built.
    EXPECT_GT(location_lists, 100);
    EXPECT_GT(range_lists, 20);
    EXPECT_GT(indexed, 0);
    EXPECT_GT(mixed, 0);
}

// The entry decoder over the program's sections: every list attribute that llvm-dwarfdump
// resolves is read from its entry and resolved through the decoder's list readers, which read
// each unit's lists by that unit's version (the programs linking a DWARF 4 and a DWARF 5 unit
// among them).
TEST(DWARFListsOfPrograms, TheDecodersListsAreReadByEachUnitsVersion) {
    int lists = 0, mixed_lists = 0;
    for (const std::string& path : ListPrograms()) {
        SCOPED_TRACE(path);
        const Program p(path);
        const Bytes info = SectionBytes(path, ".debug_info"),
                    abbrev = SectionBytes(path, ".debug_abbrev");
        const DumpedInfo dumped = DumpInfo(path);
        // Gives a missing section a null name as well as size 0. The result points into the vector
        // passed in, which is why info and abbrev are locals that live as long as the decoder.
        const auto bytes = [](const Bytes& b, const char* name) {
            return DIESectionBytes{b.empty() ? nullptr : name, b.data(),
                                   static_cast<std::uint32_t>(b.size())};
        };
        DIESections s;
        s.info = bytes(info, ".debug_info");
        s.abbrev = bytes(abbrev, ".debug_abbrev");
        s.addr = bytes(p.addr, ".debug_addr");
        s.loc = bytes(p.loc, ".debug_loc");
        s.loclists = bytes(p.loclists, ".debug_loclists");
        s.ranges = bytes(p.ranges, ".debug_ranges");
        s.rnglists = bytes(p.rnglists, ".debug_rnglists");
        s.big_endian = p.big;
        s.wide = p.wide;
        CDWARF2DIE die(s, nullptr, DWARFGenericDefs::e_PRODUCER_GNU, &SilentRawReporter(), 5);
        die.EndChecking();
        std::set<int> versions;
        for (const DumpedUnit& u : dumped.units) {
            // The bases go in through the decoder's single readers, which pass each one to the
            // reader of that unit's version by its key.
            die.Addresses().SetUnitBase(u.key, u.addr_base);
            die.LocationLists().SetUnitBase(u.key, u.loclists_base, u.low_pc);
            die.Ranges().SetUnitBase(u.key, u.rnglists_base, u.low_pc);
            versions.insert(u.version);
            // No version is registered here, so the decoder must have found it in .debug_info by
            // itself.
            EXPECT_EQ(die.UnitLists().VersionOf(u.key), u.version);
        }
        for (const DumpedList& l : dumped.lists) {
            SCOPED_TRACE((l.ranges ? "ranges of 0x" : "location of 0x") + std::to_string(l.die));
            // Seek, FindAttribute and ReadConstant depend on each other: each works at the place
            // the one before it reached. The assertions end the test rather than compare a value
            // read from elsewhere.
            ASSERT_TRUE(die.Seek(l.die));
            ASSERT_TRUE(die.FindAttribute(l.ranges ? at_ranges : at_location));
            const std::uint64_t value = die.ReadConstant();
            EXPECT_EQ(value, l.value);
            EXPECT_EQ(die.HasIndexForm(), l.indexed);
            // Taken from the entry just read and not from the dump, so that the decoder's own view
            // of the form drives the lookup.
            const DWARFListForm form =
                die.HasIndexForm() ? DWARFListForm::index : DWARFListForm::section_offset;
            if (l.ranges) {
                const CDWARF3Ranges::Ranges expected(l.pairs.begin(), l.pairs.end());
                EXPECT_EQ(die.Ranges().RangesAt(std::uint32_t(value), l.die, form), expected);
            } else {
                EXPECT_EQ(LocationPairs(die.LocationLists(), std::uint32_t(value), l.die, form),
                          l.pairs);
            }
            ++lists;
            mixed_lists += versions.size() > 1;
        }
    }
    // An empty program list also ends here as a failure, as the loop then counts nothing.
    EXPECT_GT(lists, 120);
    EXPECT_GT(mixed_lists, 10);
}

// The .debug_ranges entries by list offset, as llvm-dwarfdump --debug-ranges shows them raw.
std::map<std::uint32_t, Pairs> DumpRanges(const std::string& program) {
    static const std::regex entry(R"(^([0-9a-f]{8}) ([0-9a-f]+) ([0-9a-f]+)$)");
    static const std::regex end(R"(^([0-9a-f]{8}) <End of list>$)");
    std::map<std::uint32_t, Pairs> lists;
    std::smatch m;
    const std::string text =
        test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + " --debug-ranges " + program);
    for (const std::string& line : test_support::output_lines(text)) {
        if (std::regex_match(line, m, entry))
            lists[static_cast<std::uint32_t>(Hex(m[1]))].emplace_back(Hex(m[2]), Hex(m[3]));
        else if (std::regex_match(line, m, end))
            lists[static_cast<std::uint32_t>(Hex(m[1]))];
    }
    return lists;
}

// Reads through the cursor and registers no unit base, because the dump it is compared with shows
// the stored values before relocation.
TEST(DWARFListsOfPrograms, RangeEntriesEqualTheRawDump) {
    int lists = 0;
    for (const std::string& path : ListPrograms()) {
        SCOPED_TRACE(path);
        const Program p(path);
        if (p.ranges.empty())
            continue;
        CDWARF3Ranges ranges(nullptr, p.ranges.data(), p.ranges.size(), p.big, p.wide, 5);
        for (const auto& [offset, expected] : DumpRanges(path)) {
            SCOPED_TRACE(offset);
            Pairs read;
            // The cursor reports entries in stored order with duplicates, so a vector of pairs is
            // compared here and not the Ranges type.
            for (ranges.Seek(offset, 0, DWARFListForm::section_offset); ranges.HasEntry();
                 ranges.Next())
                read.emplace_back(ranges.LowAddress(), ranges.HighAddress());
            EXPECT_EQ(read, expected);
            ++lists;
        }
    }
    EXPECT_GT(lists, 20);
}

// readelf's FDEs of one frame section: (start, end) by section.
std::map<std::string, Pairs> DumpFrames(const std::string& program) {
    static const std::regex section(R"(^Contents of the (\.\w+) section:.*)");
    static const std::regex fde(
        R"(^[0-9a-f]+ [0-9a-f]+ [0-9a-f]+ FDE cie=[0-9a-f]+ pc=([0-9a-f]+)\.\.([0-9a-f]+)$)");
    // Keyed by section name because readelf prints both frame sections in one run; the section
    // header line decides where the FDEs after it go.
    std::map<std::string, Pairs> frames;
    std::string current;
    std::smatch m;
    const std::string text =
        test_support::shell_output(std::string(XQ_READELF) + " --debug-dump=frames " + program);
    for (const std::string& line : test_support::output_lines(text)) {
        if (std::regex_match(line, m, section))
            current = m[1];
        else if (std::regex_match(line, m, fde))
            frames[current].emplace_back(Hex(m[1]), Hex(m[2]));
    }
    return frames;
}

TEST(DWARFListsOfPrograms, TheFrameMapHoldsReadelfsFDEs) {
    int both = 0, fdes = 0;
    for (const std::string& path : ListPrograms()) {
        SCOPED_TRACE(path);
        const bool big = path.find("el-") == std::string::npos;
        const bool wide = path.find("64") != std::string::npos;
        const Bytes debug_frame = SectionBytes(path, ".debug_frame");
        const Bytes eh_frame = SectionBytes(path, ".eh_frame");
        std::map<std::string, Pairs> dumped = DumpFrames(path);
        // Counts programs with both frame sections, without which the rule for equal ranges would
        // go untested.
        both += !debug_frame.empty() && !eh_frame.empty();
        CDWARF2RawFrame frame(nullptr, 5, big, wide, debug_frame.data(), debug_frame.size(),
                              eh_frame.data(), eh_frame.size());
        frame.BuildRangeMap(1);
        // .debug_frame first; an equal range from .eh_frame is dropped. Bit 0 of a start is the
        // ISA mode.
        std::vector<std::tuple<std::uint64_t, std::uint64_t, bool>> expected;
        // Ranges already expected, compared after the mode bit is cleared. The section order of
        // the loop matters: the first one to enter a range keeps it.
        std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
        for (const char* name : {".debug_frame", ".eh_frame"})
            for (const auto& [start, end] : dumped[name]) {
                // The length is taken from the uncleared start, so the whole range moves:
                // 0x101..0x111 becomes 0x100..0x110 and stays 0x10 long.
                const std::uint64_t low = start & ~std::uint64_t(1);
                const std::uint64_t high = low + (end - start);
                if (seen.emplace(low, high).second)
                    expected.emplace_back(low, high, std::string(name) == ".eh_frame");
            }
        std::sort(expected.begin(), expected.end());
        std::vector<std::tuple<std::uint64_t, std::uint64_t, bool>> mapped;
        // The map's entries are copied in their own order and not sorted, so the comparison also
        // checks that the map is ordered by low, then high address.
        for (const auto& e : frame.Map())
            mapped.emplace_back(e.low, e.high, e.record.from_eh_frame != 0);
        EXPECT_EQ(mapped, expected);
        for (const auto& [low, high, eh] : expected) {
            // Looks up the first and the last address of each range. The end is exclusive, so high
            // - 1 is the last address that must still be found.
            const DWARF2Defs::cfi_info_s& found = frame.FindFrameRecord(low);
            ASSERT_NE(found.fde, nullptr);
            EXPECT_EQ(found.from_eh_frame != 0, eh);
            EXPECT_NE(frame.FindFrameRecord(high - 1).fde, nullptr);
            ++fdes;
        }
    }
    EXPECT_GT(both, 0);
    EXPECT_GT(fdes, 50);
}

} // namespace
