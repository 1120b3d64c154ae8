// The dump of the namespace tables over an entry store built entry by entry: a named namespace
// opened in two units with a named one nested in its first part, and an anonymous namespace
// holding another, all filed as the symbol processor files them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "objfile/obj_file.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using dwarf_testing::ReaderFixture;
using symbols::CDWARFEntry;
using symbols::kNoEntry;

TEST(AnonymousNamespaceDump, NamedPartsWithDeeperOnesHierarchyAndAnonymousByUnit) {
    ReaderFixture f;
    symbols::CDWARF& r = *f.reader;
    const struct {
        std::uint32_t parent;
        int kind;
        const char* name;
        int namespace_kind;
    } rows[] = {
        {kNoEntry, CDWARFEntry::ek_src_file, "a.cpp", CDWARFEntry::nk_none}, // 0
        {0, CDWARFEntry::ek_namespace, "outer", CDWARFEntry::nk_named},      // 1
        {1, CDWARFEntry::ek_namespace, "inner", CDWARFEntry::nk_named},      // 2
        {0, CDWARFEntry::ek_namespace, nullptr, CDWARFEntry::nk_anonymous},  // 3
        {3, CDWARFEntry::ek_namespace, nullptr, CDWARFEntry::nk_anonymous},  // 4
        {kNoEntry, CDWARFEntry::ek_src_file, "b.cpp", CDWARFEntry::nk_none}, // 5
        {5, CDWARFEntry::ek_namespace, "outer", CDWARFEntry::nk_named},      // 6
    };
    std::uint32_t offset = 0x10;
    for (const auto& row : rows) {
        CDWARFEntry& e = f.Add(offset += 0x10, row.kind, row.parent, row.name);
        e.namespace_kind = static_cast<std::uint8_t>(row.namespace_kind);
    }
    for (CDWARFEntry& e : r.Entries())
        if (e.namespace_kind != CDWARFEntry::nk_none)
            r.RegisterNamespace(e);

    std::ostringstream quiet;
    r.DumpNamespaces(quiet);
    EXPECT_EQ(quiet.str(), "");

    f.file->SetDisplayNamespaceMap();
    std::ostringstream out;
    r.DumpNamespaces(out);
    const std::string text = out.str();
    const auto line = [&](std::uint32_t n, unsigned depth) {
        std::ostringstream entry;
        symbols::WriteEntryLine(*r.Entries().At(n), entry, symbols::elp_all);
        return std::string(3 * depth, ' ') + entry.str() + "\n";
    };
    // Each part at the name's lowest depth after its parent, then the deeper parts inside it.
    const std::string outer =
        "outer\n" + line(0, 0) + line(1, 1) + line(2, 2) + "\n" + line(5, 0) + line(6, 1) + "\n";
    const std::string inner = "inner\n" + line(1, 0) + line(2, 2) + "\n";
    ASSERT_EQ(text.rfind("\nNamed Namespaces\n", 0), 0u) << text;
    const std::string named = text.substr(18, outer.size() + inner.size());
    EXPECT_TRUE(named == outer + inner || named == inner + outer) << text;
    std::string names;
    for (const char* name : r.NamespaceNames().at(2))
        names += std::string("\t") + name;
    EXPECT_NE(names.find("outer"), std::string::npos);
    EXPECT_EQ(text.substr(18 + named.size()), "\nNamed Namespace Hierarchy Map\n" + line(2, 0) +
                                                  names + "\n\n" + "Anonymous Namespaces\n" +
                                                  line(0, 0) + line(3, 1) + line(4, 2) + "\n");
}

} // namespace
