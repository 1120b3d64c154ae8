// The member list of the class that both units of the member fixtures define, read by the
// reader of each fixture (o32 big-endian and n64 little-endian, DWARF 4 and 5) with its whole
// load: the two definitions are one class, its list is the same through either, and the static
// data member defined outside the class ("instances") is delivered as that definition, a
// variable of the first unit at the address nm gives its symbol, while the one defined in the
// class only ("kLimit") is delivered as its declaration. And the C fixtures' struct point, alike
// in four units and different in point_d.c, makes two classes and one warning by the reader's own
// structure comparison.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/scopes/member_list_cursor.h"

namespace {

using namespace symbols;

// A fixture program loaded by a multiplexer of its own, whose load runs the reader's passes;
// the reader is null when the load failed.
struct LoadedFixture {
    explicit LoadedFixture(const std::string& elf)
        : mux(CObjFileMux::Create(&manager, 0, 0)),
          owner(mux->LoadProgram(elf, true, false, false, nullptr).second),
          context(*mux, "member fixtures") {
        if (owner != 0)
            reader = dynamic_cast<CDWARF*>(mux->HiSymbolTableOf(mux->FileOfOwner(owner)));
        if (reader != nullptr)
            reader->Process();
    }
    CObjFileManagerImpl manager{DwarfTableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    std::uint32_t owner;
    CObjFileMuxContext context;
    CDWARF* reader = nullptr;
};

#if defined(XQ_DWARF_MEMBER_FIXTURES_MANIFEST) && defined(XQ_MEMBER_FIXTURES_NM)

// nm's address of each defined symbol.
std::map<std::string, std::uint64_t> NmAddresses(const std::string& elf) {
    std::map<std::string, std::uint64_t> addresses;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(std::string(XQ_MEMBER_FIXTURES_NM) + " " + elf))) {
        std::istringstream in(line);
        std::string address, type, name;
        if (in >> address >> type >> name)
            addresses[name] = std::stoull(address, nullptr, 16);
    }
    return addresses;
}

TEST(DWARFMemberFixtures, AStaticMemberDefinedOutsideItsClassIsListedAsThatDefinition) {
    std::ifstream manifest(XQ_DWARF_MEMBER_FIXTURES_MANIFEST);
    int checked = 0;
    for (std::string name, elf, walk; manifest >> name >> elf >> walk; ++checked) {
        SCOPED_TRACE(name);
        const std::map<std::string, std::uint64_t> nm = NmAddresses(elf);
        ASSERT_EQ(nm.count("_ZN7members7Derived9instancesE"), 1u);
        LoadedFixture loaded(elf);
        ASSERT_NE(loaded.reader, nullptr) << loaded.mux->ErrorText();
        CDWARF* reader = loaded.reader;
        const std::uint32_t owner = loaded.owner;

        // The definitions of "Derived", one a unit.
        std::vector<const CDWARFEntry*> definitions;
        for (const CDWARFEntry& e : reader->Entries())
            if (e.symbol_kind == CDWARFEntry::ek_tag && std::string(e.name) == "Derived" &&
                !e.declaration)
                definitions.push_back(&e);
        ASSERT_EQ(definitions.size(), 2u);
        const CDWARF::EntryNumbers& group = reader->FindEquivalenceGroup(definitions[0]);
        EXPECT_EQ(group.items,
                  (std::vector<std::uint32_t>{definitions[0]->index, definitions[1]->index}));
        EXPECT_EQ(&reader->FindEquivalenceGroup(definitions[1]), &group);

        std::vector<std::vector<const CDWARFEntry*>> lists;
        for (const CDWARFEntry* definition : definitions) {
            CDWARF::ListH list = reader->SUCMembersHandle(
                CDWARF::TypeH(owner, reader->TypeIndexOfEntry(*definition)));
            std::vector<const CDWARFEntry*> delivered;
            for (int steps = 0; steps < 50 && list != handles::NullHiSymListHandle(); ++steps) {
                const CDWARF::SymH symbol = reader->NextSymHandle(list);
                if (symbol == handles::NullHiSymHandle())
                    break;
                delivered.push_back(reader->Entries().At(CDWARF::EntryNumberOf(symbol.Index())));
            }
            lists.push_back(delivered);
        }
        EXPECT_EQ(lists[0], lists[1]);
        std::map<std::string, const CDWARFEntry*> by_name;
        for (const CDWARFEntry* e : lists[0]) {
            ASSERT_NE(e, nullptr);
            // A definition made nameless by its reading is known by its declaration's name.
            const CDWARFEntry* proxy = reader->ProxyOf(*const_cast<CDWARFEntry*>(e));
            by_name[*e->name != '\0' || proxy == nullptr ? e->name : proxy->name] = e;
        }
        EXPECT_EQ(by_name.size(), lists[0].size());
        ASSERT_EQ(by_name.count("instances"), 1u);
        const CDWARFEntry& instances = *by_name["instances"];
        const CDWARFEntry* unit = reader->Entries().At(instances.parent);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->symbol_kind, CDWARFEntry::ek_src_file);
        EXPECT_EQ(instances.value_kind, CDWARFEntry::vk_av);
        EXPECT_EQ(instances.value, nm.at("_ZN7members7Derived9instancesE"));
        ASSERT_EQ(by_name.count("kLimit"), 1u);
        const CDWARFEntry* in_class = reader->Entries().At(by_name["kLimit"]->parent);
        ASSERT_NE(in_class, nullptr);
        EXPECT_EQ(in_class->symbol_kind, CDWARFEntry::ek_tag);
    }
    EXPECT_EQ(checked, 4);
}

#endif

#if defined(XQ_DWARF_FIXTURES_MANIFEST)

TEST(DWARFMemberFixtures, TheReadersComparisonMakesTwoClassesOfTheFivePoints) {
    std::ifstream manifest(XQ_DWARF_FIXTURES_MANIFEST);
    int checked = 0;
    for (std::string name, elf, walk; manifest >> name >> elf >> walk;) {
        if (name.rfind("c_", 0) != 0 && name.rfind("clang_", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        LoadedFixture loaded(elf);
        ASSERT_NE(loaded.reader, nullptr) << loaded.mux->ErrorText();
        CDWARF* reader = loaded.reader;
        std::vector<std::uint32_t> points;
        std::string point_d;
        for (const CDWARFEntry& e : reader->Entries())
            if (e.symbol_kind == CDWARFEntry::ek_tag && std::string(e.name) == "point" &&
                !e.declaration) {
                points.push_back(e.index);
                const CDWARFEntry* unit = reader->Entries().At(e.parent);
                if (unit != nullptr &&
                    std::string(unit->name).find("point_d.c") != std::string::npos)
                    point_d = std::to_string(e.index);
            }
        ASSERT_EQ(points.size(), 5u);
        ASSERT_FALSE(point_d.empty());
        const std::uint32_t different = static_cast<std::uint32_t>(std::stoul(point_d));
        std::vector<std::uint32_t> alike;
        for (const std::uint32_t p : points)
            if (p != different)
                alike.push_back(p);
        EXPECT_EQ(reader->FindEquivalenceGroup(reader->Entries().At(points[0])).items, alike);
        EXPECT_EQ(reader->FindEquivalenceGroup(reader->Entries().At(different)).items,
                  std::vector<std::uint32_t>{different});
        std::size_t breaches = 0;
        for (const auto& warning : loaded.mux->Warnings())
            breaches += warning.number == 47620;
        EXPECT_EQ(breaches, 1u);
        ++checked;
    }
    EXPECT_GE(checked, 6);
}

#endif

} // namespace
