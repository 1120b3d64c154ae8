/*
 * Gives tests two independent views of one program, the text of a dump tool and the entries of the
 * reader under test, both keyed by .debug_info offset so that they can be matched. A manifest
 * supplies the programs as test parameters; for each one the fixture loads the program first,
 * learns whether its addresses are 32 bits wide, and then parses the dump with that width. Both
 * sides cut addresses the same way and reduce ranges to sets without empty ones, so they compare
 * directly.
 */
#pragma once

// What the tests over the DWARF fixture programs share: the manifest's programs, the DIE tree
// as llvm-dwarfdump-14 shows it (the including test defines XQ_LLVM_DWARFDUMP and links
// dwarf_fixtures), and a fixture loaded with the DWARF readers, its entries by offset.

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "testing/test_main/test_file_paths.h"

namespace dwarf_testing {

using RangeSet = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// One DIE as llvm-dwarfdump shows it.
struct DumpedDIE {
    std::uint32_t offset = 0;
    int depth = 0;
    std::string tag;
    std::string name;
    bool declaration = false;
    // DW_AT_enum_class: an enumeration whose enumerators are in its own scope.
    bool enum_class = false;
    bool external = false;
    // Tells a low address of 0 from a missing one.
    bool has_low = false;
    // The high value is taken as an end address, as the dump prints it, and not as a length.
    std::uint64_t low = 0, high = 0;
    // The ranges of DW_AT_low_pc/DW_AT_high_pc or of DW_AT_ranges, in the dump's order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    // The address of a DW_OP_addr location, and the constant of an enumerator.
    bool has_address = false;
    std::uint64_t address = 0;
    bool has_constant = false;
    std::int64_t constant = 0;
    // The entry DW_AT_type names, and a member's constant DW_AT_data_member_location (either
    // form: a constant or DW_OP_plus_uconst).
    std::uint32_t type = symbols::kNoEntry;
    bool has_member_offset = false;
    std::uint64_t member_offset = 0;
    // Stays kNoEntry for an entry at depth 0.
    std::uint32_t parent = symbols::kNoEntry;
    // Offsets of the direct children only, in the dump's order.
    std::vector<std::uint32_t> children;
    // The offset that DW_AT_specification names; none without one.
    std::uint32_t specification = symbols::kNoEntry;
};

struct QueryFixture {
    std::string name, elf;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// QueryFixture; failures then show the fixture's name.
inline void PrintTo(const QueryFixture& fixture, std::ostream* out) {
    *out << fixture.name;
}

// The programs of a manifest: the shared one unless another is named.
inline std::vector<QueryFixture> QueryFixtures(const char* path = XQ_DWARF_FIXTURES_MANIFEST) {
    std::vector<QueryFixture> fixtures;
    std::ifstream manifest(path);
    std::string name, elf, walk;
    // Entries are read as three words regardless of line ends. The third must be there, though it
    // is dropped, or the next entry's words would shift; an unreadable manifest gives an empty
    // list.
    while (manifest >> name >> elf >> walk)
        fixtures.push_back({name, elf});
    return fixtures;
}

// Walks the dump line by line: a header line opens an entry, and the attribute lines after it fill
// that entry until the next header or NULL. Addresses are masked on the way in, while entry
// offsets are not.
inline std::map<std::uint32_t, DumpedDIE> DumpDIEs(const std::string& elf, bool narrow) {
    const auto dump =
        test_support::run_program({xq_test_path("XQ_LLVM_DWARFDUMP"), "--debug-info", elf});
    // An ASSERT cannot be used in a function that returns a value, so after a failed run the
    // parsing goes on with whatever was printed.
    EXPECT_TRUE(dump.succeeded());
    std::map<std::uint32_t, DumpedDIE> dies;
    const std::regex header(R"(^0x([0-9a-f]+):( +)(DW_TAG_\w+|NULL))");
    // The value runs to the end of the line and keeps the closing parenthesis; the number
    // conversions below stop at it.
    const std::regex attribute(R"(^\s+(DW_AT_\w+)\s+\((.*)$)");
    const std::regex range(R"(\[0x([0-9a-f]+), 0x([0-9a-f]+)\))");
    // For a narrow program 0xffffffff80001000 becomes 0x80001000, the same cut that
    // LoadedFixture::Narrowed makes.
    const std::uint64_t mask = narrow ? 0xffffffffu : ~std::uint64_t(0);
    // The path of offsets from the unit down to the latest entry, where the index is the depth.
    std::vector<std::uint32_t> open;
    // Points into the map, whose elements stay in place when others are inserted.
    DumpedDIE* current = nullptr;
    // Outlives its line because a range list continues on lines that carry no attribute name.
    std::string pending_attribute;
    for (const std::string& line : test_support::output_lines(dump.output)) {
        std::smatch m;
        if (std::regex_search(line, m, header)) {
            // The dump puts one space before a unit and two more per level: 1 space gives depth 0,
            // 3 give 1 and 5 give 2.
            const int depth = static_cast<int>(m[2].length() - 1) / 2;
            pending_attribute.clear();
            if (m[3] == "NULL") {
                // A NULL closes a list of siblings and has no attributes. The open path needs no
                // change here, since the next header cuts it to its own depth.
                current = nullptr;
                continue;
            }
            const auto offset = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
            // Drops finished siblings and their descendants: with a, b, c open, a new entry at
            // depth 1 leaves only a, its parent.
            open.resize(static_cast<std::size_t>(depth));
            DumpedDIE& die = dies[offset];
            die.offset = offset;
            die.depth = depth;
            die.tag = m[3];
            if (!open.empty()) {
                die.parent = open.back();
                dies[die.parent].children.push_back(offset);
            }
            open.push_back(offset);
            current = &die;
            continue;
        }
        if (current == nullptr)
            continue;
        std::string value;
        if (std::regex_search(line, m, attribute)) {
            pending_attribute = m[1];
            value = m[2];
        } else if (pending_attribute == "DW_AT_ranges") {
            // A continuation line of a range list is itself the value.
            value = line;
        } else {
            continue;
        }
        if (pending_attribute == "DW_AT_ranges") {
            // Takes each "[low, high)" pair on the line, so a first line that holds only the
            // list's offset adds nothing.
            for (std::sregex_iterator r(value.begin(), value.end(), range), end; r != end; ++r)
                current->ranges.emplace_back(std::stoull((*r)[1], nullptr, 16) & mask,
                                             std::stoull((*r)[2], nullptr, 16) & mask);
        } else if (pending_attribute == "DW_AT_name") {
            // Cutting from the first quote to the last keeps quotes inside the name, as in
            // operator"" names.
            const std::size_t first = value.find('"');
            const std::size_t last = value.rfind('"');
            if (first != std::string::npos && last > first)
                current->name = value.substr(first + 1, last - first - 1);
        } else if (pending_attribute == "DW_AT_low_pc" && value.rfind("0x", 0) == 0) {
            current->has_low = true;
            current->low = std::stoull(value, nullptr, 16) & mask;
        } else if (pending_attribute == "DW_AT_high_pc" && value.rfind("0x", 0) == 0) {
            current->high = std::stoull(value, nullptr, 16) & mask;
        } else if (pending_attribute == "DW_AT_location" && value.rfind("DW_OP_addr 0x", 0) == 0 &&
                   value.find(',') == std::string::npos) {
            // A comma would mean more operations after the address, so only a location that is a
            // lone DW_OP_addr gets here. The 11 below is the length of "DW_OP_addr " with its
            // space.
            current->has_address = true;
            current->address = std::stoull(value.substr(11), nullptr, 16) & mask;
        } else if (pending_attribute == "DW_AT_const_value" &&
                   current->tag == "DW_TAG_enumerator") {
            current->has_constant = true;
            // Base 0 accepts decimal, signed and 0x forms alike.
            current->constant = std::stoll(value, nullptr, 0);
        } else if (pending_attribute == "DW_AT_type" && value.rfind("0x", 0) == 0) {
            // The conversion stops after the offset, so a type name printed behind it does no
            // harm.
            current->type = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
        } else if (pending_attribute == "DW_AT_data_member_location") {
            // For "DW_OP_plus_uconst 0x8" the number starts at 18 and gives 8; without the
            // operator it starts at 0. Other expressions do not start with a digit there and leave
            // has_member_offset false.
            const std::string plus = "DW_OP_plus_uconst ";
            const std::size_t at = value.rfind(plus, 0) == 0 ? plus.size() : 0;
            // A constant form prints in hexadecimal, an implicit or signed one in decimal.
            if (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at])) &&
                value.find(',') == std::string::npos) {
                current->has_member_offset = true;
                current->member_offset = std::stoull(value.substr(at), nullptr, 0);
            }
        } else if (pending_attribute == "DW_AT_enum_class") {
            current->enum_class = true;
        } else if (pending_attribute == "DW_AT_declaration") {
            current->declaration = true;
        } else if (pending_attribute == "DW_AT_external") {
            current->external = true;
        } else if (pending_attribute == "DW_AT_specification" && value.rfind("0x", 0) == 0) {
            current->specification = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
        }
    }
    // Runs after the parsing because low and high come on separate lines. Units, labels and call
    // sites are left out, so their low address does not become a range. An entry with a low
    // address but no high one gets an end of 0, which NonEmpty drops.
    for (auto& [offset, die] : dies)
        if (die.has_low && die.ranges.empty() && die.tag != "DW_TAG_compile_unit" &&
            die.tag != "DW_TAG_label" && die.tag != "DW_TAG_GNU_call_site" &&
            die.tag != "DW_TAG_call_site")
            die.ranges.emplace_back(die.low, die.high);
    return dies;
}

// Order and repeats are lost on purpose of comparison: the result has the same form as
// LoadedFixture::Ranges.
inline RangeSet NonEmpty(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
    RangeSet set;
    for (const auto& r : ranges)
        if (r.first < r.second)
            set.insert(r);
    return set;
}

inline bool IsCodeTag(const std::string& tag) {
    return tag == "DW_TAG_subprogram" || tag == "DW_TAG_lexical_block" ||
           tag == "DW_TAG_inlined_subroutine";
}

// When the file or its DWARF table is missing, reader stays null and by_offset empty. The methods
// that go through reader do not check it, so a test must do so first, as SetUp does.
struct LoadedFixture {
    explicit LoadedFixture(const QueryFixture& f)
        : program(manager, 1, f.elf), context(*program.mux, "QueryFixture") {
        CObjFile* file = program.mux->FileOfOwner(program.main_owner);
        reader = file == nullptr
                     ? nullptr
                     : dynamic_cast<symbols::CDWARF*>(program.mux->HiSymbolTableOf(file));
        if (reader == nullptr)
            return;
        narrow = file->address_kind() != TargetAddress::kind_64;
        // The map holds addresses of the reader's own entries, so it is valid only while those
        // stay in place. If an offset occurs twice, emplace keeps the first entry.
        for (symbols::CDWARFEntry& e : reader->Entries())
            if (!e.IsSynthetic())
                by_offset.emplace(e.offset, &e);
    }
    handles::HiScopeHandle Scope(const symbols::CDWARFEntry& e, int kind) {
        return reader->MakeHiScopeHandle(*program.mux, &e, kind);
    }
    handles::HiSymHandle Sym(const symbols::CDWARFEntry& e) {
        return reader->MakeHiSymHandle(*program.mux, &e);
    }
    symbols::CDWARFEntry* Entry(std::uint32_t offset) {
        const auto found = by_offset.find(offset);
        return found == by_offset.end() ? nullptr : found->second;
    }
    std::uint64_t Narrowed(std::uint64_t address) const {
        return narrow ? address & 0xffffffffu : address;
    }
    RangeSet Ranges(const handles::HiScopeHandle& scope) {
        // Emptiness is judged on the full addresses, before they are narrowed.
        RangeSet set;
        for (const auto& [low, high] : reader->AddressRangesImpl(scope))
            if (low < high)
                set.emplace(Narrowed(low), Narrowed(high));
        return set;
    }
    // The .debug_info offsets of the entries of the scopes enclosed in the scope.
    std::set<std::uint32_t> EnclosedOffsets(const handles::HiScopeHandle& scope) {
        // The entry's position is the index without its low eight bits: 0x1203 leads to entry
        // 0x12. A position without an entry is skipped.
        std::vector<handles::HiScopeHandle> enclosed;
        reader->EnclosedScopes(scope, enclosed);
        std::set<std::uint32_t> offsets;
        for (const handles::HiScopeHandle& s : enclosed)
            if (const symbols::CDWARFEntry* e = reader->Entries().At(s.Index() >> 8))
                offsets.insert(e->offset);
        return offsets;
    }

    // The declaration order matters: program is built from manager and context from program's
    // multiplexer, and destruction runs the other way.
    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    objfile_testing::LoadedProgram program;
    CObjFileMuxContext context;
    symbols::CDWARF* reader = nullptr;
    bool narrow = true;
    std::map<std::uint32_t, symbols::CDWARFEntry*> by_offset;
};

// Each test loads its fixture and reads the dump of it.
class DumpedFixtureTest : public ::testing::TestWithParam<QueryFixture> {
protected:
    // The width is known only once a reader was found, so the dump comes last; a failed assertion
    // here also keeps the test body from running.
    void SetUp() override {
        loaded = std::make_unique<LoadedFixture>(GetParam());
        ASSERT_NE(loaded->reader, nullptr);
        dies = DumpDIEs(GetParam().elf, loaded->narrow);
    }
    std::unique_ptr<LoadedFixture> loaded;
    std::map<std::uint32_t, DumpedDIE> dies;
};

} // namespace dwarf_testing
