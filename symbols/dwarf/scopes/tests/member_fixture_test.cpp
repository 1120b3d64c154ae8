// The member lists of the classes of the C++ DWARF fixtures, read into a reader from the
// fixtures' DIE walks, against gdb-multiarch's `ptype` of each class on the same ELF: the same
// base classes, and the same members once the entries that the compiler made up (DW_AT_artificial,
// which gdb does not print) are left aside, for every class and for the classes reached through
// its bases.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/gdb_type_listing.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"
#include "symbols/dwarf/tests/support/located_program.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using namespace symbols;
using test_support::output_lines;
using test_support::run_program;

using NameSet = std::set<std::string>;

// A class as gdb prints it: its base classes and the names of its members.
struct PrintedClass {
    NameSet bases;
    NameSet members;
};

PrintedClass ParsePtype(const std::string& text) {
    const test_support::GdbTypeListing listing = test_support::ParseGdbTypeListing(text);
    PrintedClass c;
    c.bases.insert(listing.bases.begin(), listing.bases.end());
    c.members.insert(listing.fields.begin(), listing.fields.end());
    c.members.insert(listing.functions.begin(), listing.functions.end());
    return c;
}

// The .debug_info offsets of the entries marked DW_AT_artificial, as llvm-dwarfdump shows them.
std::set<std::uint32_t> ArtificialOffsets(const std::string& elf) {
    const auto dump = run_program({"/usr/bin/llvm-dwarfdump-14", "--debug-info", elf});
    EXPECT_TRUE(dump.succeeded());
    std::set<std::uint32_t> offsets;
    const std::regex die(R"(^(0x[0-9a-f]+):\s+DW_TAG_)");
    std::uint32_t current = 0;
    for (const std::string& line : output_lines(dump.output)) {
        std::smatch m;
        if (std::regex_search(line, m, die))
            current = static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16));
        else if (line.find("DW_AT_artificial\t(true)") != std::string::npos)
            offsets.insert(current);
    }
    return offsets;
}

struct ReadProgram {
    explicit ReadProgram(const dwarf_testing::DWARFFixture& fixture) {
        steps = dwarf_testing::ParseWalk(dwarf_testing::ReadWalkFile(fixture.walk));
        dwarf_testing::ReplayUnitsAsUnits(steps);
        CDWARF& r = *f.reader;
        // What the member lists ask of the DIEs: which are inheritance entries.
        for (const dwarf_testing::WalkStep& step : steps) {
            const auto tag = step.keys.find("tag");
            if (step.op == 'D' && tag != step.keys.end() && tag->second == "DW_TAG_inheritance")
                f.reader->DIE().tags[step.offset] = dk_inheritance;
        }
        r.ResetTempState();
        dwarf_testing::RunWalkOn(*r.SymbolContext().Processor(), r.SymbolContext(), steps);
        // Type references are resolved by a later pass than the entries' reading: give each
        // base-class entry the entry of the type its DIE names, as that pass does.
        std::map<std::uint32_t, std::uint32_t> by_offset;
        for (const CDWARFEntry& e : r.Entries())
            by_offset.emplace(e.offset, e.index);
        for (const dwarf_testing::WalkStep& step : steps) {
            const auto type = step.keys.find("type");
            if (step.op != 'D' || f.reader->DIE().tags.count(step.offset) == 0 ||
                type == step.keys.end())
                continue;
            const auto base = by_offset.find(std::stoul(type->second, nullptr, 0));
            const auto entry = by_offset.find(step.offset);
            if (base != by_offset.end() && entry != by_offset.end())
                r.Entries().At(entry->second)->target = base->second;
        }
        context = std::make_unique<CObjFileMuxContext>(*f.mux, "member fixture");
    }

    dwarf_testing::ReaderFixture f;
    std::vector<dwarf_testing::WalkStep> steps;
    std::unique_ptr<CObjFileMuxContext> context;
};

// The entries a list yields (bounded).
std::vector<const CDWARFEntry*> Listed(CDWARF& r, CDWARF::ListH list) {
    std::vector<const CDWARFEntry*> listed;
    for (int steps = 0; steps < 1000 && list != handles::NullHiSymListHandle(); ++steps) {
        const CDWARF::SymH symbol = r.NextSymHandle(list);
        if (symbol == handles::NullHiSymHandle())
            break;
        listed.push_back(r.Entries().At(CDWARF::EntryNumberOf(symbol.Index())));
    }
    return listed;
}

// Every class of the reader's entries against gdb's ptype of it, then the classes its bases
// lead to; the handles' owner is the reader's file's.
void CompareClassesWithGdb(CDWARF& r, std::uint32_t owner, const std::string& elf) {
    const std::set<std::uint32_t> artificial = ArtificialOffsets(elf);
    ASSERT_FALSE(artificial.empty());

    // The classes, and the ptype of each from one gdb run.
    std::vector<const CDWARFEntry*> classes;
    std::vector<std::string> arguments{XQ_GDB, "-batch", "-nx"};
    for (const CDWARFEntry& e : r.Entries())
        if (e.symbol_kind == CDWARFEntry::ek_tag && e.type_kind == CDWARFEntry::tk_sc &&
            *e.name != '\0' && e.namespace_kind == CDWARFEntry::nk_none && !e.declaration) {
            classes.push_back(&e);
            arguments.push_back("-ex");
            arguments.push_back("echo <<" + std::to_string(e.index) + ">>\\n");
            arguments.push_back("-ex");
            arguments.push_back("ptype '" + dwarf_testing::QualifiedName(r, e) + "'");
        }
    ASSERT_GE(classes.size(), 4u);
    arguments.push_back(elf);
    const auto gdb = run_program(arguments);
    ASSERT_TRUE(gdb.succeeded());
    std::map<std::uint32_t, PrintedClass> printed;
    {
        std::string text;
        std::uint32_t number = kNoEntry;
        const std::regex marker(R"(^<<(\d+)>>$)");
        for (const std::string& line : output_lines(gdb.output + "\n<<0>>")) {
            std::smatch m;
            if (!std::regex_match(line, m, marker)) {
                text += line + "\n";
                continue;
            }
            if (number != kNoEntry)
                printed[number] = ParsePtype(text);
            text.clear();
            number = static_cast<std::uint32_t>(std::stoul(m[1].str()));
        }
    }

    std::set<std::uint32_t> compared;
    std::vector<const CDWARFEntry*> pending(classes.begin(), classes.end());
    int through_bases = 0;
    for (std::size_t next = 0; next < pending.size() && next < 1000; ++next) {
        const CDWARFEntry& cls = *pending[next];
        if (!compared.insert(cls.index).second)
            continue;
        SCOPED_TRACE(dwarf_testing::QualifiedName(r, cls));
        ASSERT_EQ(printed.count(cls.index), 1u);
        const PrintedClass& expected = printed[cls.index];
        EXPECT_FALSE(expected.members.empty());
        const CDWARF::TypeH type(owner, std::uint64_t(cls.index) << 8);

        NameSet bases;
        for (const CDWARFEntry* base : Listed(r, r.SUCBaseMembersHandle(type))) {
            const CDWARFEntry* origin = r.Entries().At(base->target);
            ASSERT_NE(origin, nullptr);
            bases.insert(origin->name);
            pending.push_back(origin);
            ++through_bases;
        }
        EXPECT_EQ(bases, expected.bases);

        // Overloads are one member; a name is made up when every entry of it is.
        NameSet members, real;
        const auto listed_members = Listed(r, r.SUCMembersHandle(type));
        for (const CDWARFEntry* m : listed_members)
            members.insert(m->name);
        r.Entries().ForEachChild(cls, [&](CDWARFEntry& child) {
            if (child.IsSynthetic() || artificial.count(child.offset) != 0)
                return true;
            // A static member defined outside its class gave its name to the definition.
            const CDWARFEntry* definition =
                *child.name == '\0' ? r.MemberDefinition(child) : nullptr;
            real.insert(definition == nullptr ? child.name : definition->name);
            return true;
        });
        NameSet listed;
        for (const std::string& name : members)
            if (real.count(name) != 0)
                listed.insert(name);
        EXPECT_EQ(listed, expected.members);
        EXPECT_EQ(r.Count(r.SUCMembersHandle(type)), static_cast<int>(listed_members.size()));
    }
    EXPECT_GE(through_bases, 2);
    EXPECT_EQ(compared.size(), classes.size());
}

std::vector<dwarf_testing::DWARFFixture> CxxFixtures() {
    std::vector<dwarf_testing::DWARFFixture> programs;
    for (const auto& fixture : dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST))
        if (fixture.name.rfind("cxx", 0) == 0)
            programs.push_back(fixture);
    return programs;
}

TEST(DWARFMemberFixtures, ReplayedClassesListMembersAndBasesAsGdbPrintsThem) {
    const auto programs = CxxFixtures();
    ASSERT_FALSE(programs.empty());
    for (const auto& fixture : programs) {
        SCOPED_TRACE(fixture.name);
        ReadProgram program(fixture);
        CompareClassesWithGdb(*program.f.reader, program.f.owner, fixture.elf);
    }
}

// The reader of the ELF itself, its entries read by the entry decoder. A base-class entry whose
// type is not resolved yet gets the entry of the type its DIE names.
TEST(DWARFMemberFixtures, ReadClassesListMembersAndBasesAsGdbPrintsThem) {
    const auto programs = CxxFixtures();
    ASSERT_FALSE(programs.empty());
    for (const auto& fixture : programs) {
        SCOPED_TRACE(fixture.name);
        CObjFileManagerImpl manager{DwarfTableMaker()};
        const std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 0, 0);
        const std::uint32_t owner =
            mux->LoadProgram(fixture.elf, true, false, false, nullptr).second;
        ASSERT_NE(owner, 0u) << mux->ErrorText();
        CObjFile* file = mux->FileOfOwner(owner);
        const CObjFileMuxContext context(*mux, "member fixtures");
        auto* reader = dynamic_cast<CDWARF*>(mux->HiSymbolTableOf(file));
        ASSERT_NE(reader, nullptr);
        try {
            reader->Process();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        ASSERT_GT(reader->Entries().size(), 50u);
        for (CDWARFEntry& e : reader->Entries()) {
            if (e.target != kNoEntry || !reader->IsInheritanceEntry(e))
                continue;
            CDWARFDIE& die = reader->DIEReader();
            if (die.Seek(e.offset) && die.FindAttribute(at_type))
                if (const CDWARFEntry* base =
                        reader->FindDIE(static_cast<std::uint32_t>(die.ReadReference()), false))
                    e.target = base->index;
        }
        CompareClassesWithGdb(*reader, owner, fixture.elf);
    }
}

} // namespace
