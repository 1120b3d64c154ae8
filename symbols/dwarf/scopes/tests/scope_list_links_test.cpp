// The symbol lists of scopes over stores whose links are damaged: a list hands out what the sound
// links reach and ends, however the damaged links point.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using namespace symbols;
using dwarf_testing::ReaderFixture;

// A variable the global scope's list hands out: declared at global scope, at an address.
CDWARFEntry& AddGlobalVariable(ReaderFixture& f, std::uint32_t offset, std::uint32_t unit,
                               const char* name) {
    CDWARFEntry& v = f.Add(offset, CDWARFEntry::ek_var, unit, name);
    v.scope_kind = CDWARFEntry::sk_global;
    v.value_kind = CDWARFEntry::vk_av;
    return v;
}

struct DamagedListCase {
    const char* what;
    // Builds the store and answers the scope whose list is stepped.
    std::function<CDWARF::ScopeH(ReaderFixture&)> build;
    std::vector<std::string> listed;
};

void PrintTo(const DamagedListCase& c, std::ostream* out) {
    *out << c.what;
}

class ScopeListOverDamagedLinks : public ::testing::TestWithParam<DamagedListCase> {};

TEST_P(ScopeListOverDamagedLinks, ListsWhatSoundLinksReachAndEnds) {
    ReaderFixture f;
    const CObjFileMuxContext context(*f.mux, "damaged scope lists");
    CDWARF& r = *f.reader;
    const CDWARF::ScopeH scope = GetParam().build(f);
    CDWARF::ListH list = r.ScopeSymsHandle(scope);
    std::vector<std::string> listed;
    // A list that has not ended after twice the store's entries never ends.
    for (std::size_t steps = 0; !r.IsABadHandle(list) && (list.Index() >> 3 & 0x1f) != 0; ++steps) {
        ASSERT_LE(steps, 2 * r.Entries().size()) << "the list does not end";
        const CDWARF::SymH symbol = r.NextSymHandle(list);
        if (!r.IsABadHandle(symbol))
            listed.emplace_back(r.Name(symbol));
    }
    EXPECT_EQ(listed, GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    DWARFScopeLists, ScopeListOverDamagedLinks,
    ::testing::Values(
        // The last child of a function names its first as its next sibling.
        DamagedListCase{"SiblingBackToAnEarlierChild",
                        [](ReaderFixture& f) {
                            f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "u.c");
                            f.Add(0x20, CDWARFEntry::ek_func, 0, "f");
                            f.Add(0x30, CDWARFEntry::ek_var, 1, "a");
                            f.Add(0x38, CDWARFEntry::ek_var, 1, "b");
                            f.Add(0x40, CDWARFEntry::ek_var, 1, "c").next_sibling = 2;
                            return CDWARF::ScopeH(
                                f.owner, CDWARF::ScopeIndexOfEntry(f.At(1), CDWARFEntry::sk_func));
                        },
                        {"a", "b", "c"}},
        // The children of the second unit name the first unit as their parent: the global
        // scope's list, sent from the last of them to the unit after their parent, would come
        // back to the first of them.
        DamagedListCase{"GlobalsOfAUnitWhoseChildrenNameAnotherParent",
                        [](ReaderFixture& f) {
                            f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "a.c");
                            AddGlobalVariable(f, 0x20, 0, "g0");
                            f.Add(0x30, CDWARFEntry::ek_src_file, kNoEntry, "b.c");
                            AddGlobalVariable(f, 0x40, 2, "g1").parent = 0;
                            AddGlobalVariable(f, 0x48, 2, "g2").parent = 0;
                            return handles::GlobalScopeHandle();
                        },
                        {"g0"}},
        // The same in two units of one file name: the file's list would come back from the
        // second unit's last child to its first.
        DamagedListCase{"FileSymbolsOfAUnitWhoseChildrenNameAnotherParent",
                        [](ReaderFixture& f) {
                            f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "u.c");
                            f.Add(0x20, CDWARFEntry::ek_var, 0, "a");
                            f.Add(0x30, CDWARFEntry::ek_src_file, kNoEntry, "u.c");
                            f.Add(0x40, CDWARFEntry::ek_var, 2, "b").parent = 0;
                            f.Add(0x48, CDWARFEntry::ek_var, 2, "c").parent = 0;
                            return CDWARF::ScopeH(
                                f.owner, CDWARF::ScopeIndexOfEntry(f.At(0), CDWARFEntry::sk_file));
                        },
                        {"a"}},
        // The second unit of a file's name holds the number of the first: the search for the
        // file's next unit would find it again and again.
        DamagedListCase{"FileSymbolsOfAUnitNumberedBelowItsPlace",
                        [](ReaderFixture& f) {
                            f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "u.c");
                            f.Add(0x30, CDWARFEntry::ek_src_file, kNoEntry, "u.c").index = 0;
                            return CDWARF::ScopeH(
                                f.owner, CDWARF::ScopeIndexOfEntry(f.At(0), CDWARFEntry::sk_file));
                        },
                        {}},
        // A sound store for contrast: both units' globals, in order.
        DamagedListCase{"GlobalsOfTwoSoundUnits",
                        [](ReaderFixture& f) {
                            f.Add(0x0b, CDWARFEntry::ek_src_file, kNoEntry, "a.c");
                            AddGlobalVariable(f, 0x20, 0, "g0");
                            f.Add(0x30, CDWARFEntry::ek_src_file, kNoEntry, "b.c");
                            AddGlobalVariable(f, 0x40, 2, "g1");
                            AddGlobalVariable(f, 0x48, 2, "g2");
                            return handles::GlobalScopeHandle();
                        },
                        {"g0", "g1", "g2"}}),
    [](const ::testing::TestParamInfo<DamagedListCase>& info) { return info.param.what; });

} // namespace
