// The DIE walks of the DWARF fixture programs, written from pyelftools' view of each file,
// replayed through the symbol processor: the entry list links, names and kinds each DIE as
// pyelftools' tree has it, and every reference of a real program resolves.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "symbols/dwarf/processor/base_type_ops.h"
#include "symbols/dwarf/processor/structure_equivalence.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using dwarf_testing::ParseWalk;
using dwarf_testing::RunWalk;
using dwarf_testing::TestSymbolContext;
using dwarf_testing::WalkStep;
using symbols::CDWARFEntry;
using symbols::kNoEntry;

// The manifest path is a macro that the build has to define. The file is read again on each call,
// so each test works on its own vector.
std::vector<dwarf_testing::DWARFFixture> Fixtures() {
    return dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST);
}

// Absent and empty keys look alike to callers, since both give an empty text. The result refers
// either to the static text or into the step itself, so the step must outlive it.
const std::string& Key(const WalkStep& step, const char* key) {
    static const std::string none;
    const auto found = step.keys.find(key);
    return found == step.keys.end() ? none : found->second;
}

// Base 0 lets the value be written in decimal or hexadecimal: "1" and "0x1" count as set, while
// "0", "0x0" and an absent key do not. A text that is no number makes std::stoull throw.
bool KeySet(const WalkStep& step, const char* key) {
    const std::string& value = Key(step, key);
    return !value.empty() && std::stoull(value, nullptr, 0) != 0;
}

// The symbol kind each kind of DIE gets; some depend on where the DIE stands.
int ExpectedSymbolKind(const WalkStep& die, const WalkStep* parent) {
    // Holds the kinds that do not depend on the parent. A kind missing here falls to 14 at the end
    // of the function.
    static const std::map<std::string, int> kinds = {
        {"array", 7},      {"struct", 0},     {"union", 0},       {"class", 0},
        {"enum", 0},       {"parm", 2},       {"func", 6},        {"var", 3},
        {"label", 1},      {"block", 8},      {"member", 4},      {"pointer", 7},
        {"reference", 7},  {"functype", 7},   {"typedef", 7},     {"ellipsis", 2},
        {"inherit", 4},    {"inlined", 6},    {"namespace", 0},   {"subrange", 14},
        {"ptrmember", 7},  {"base", 7},       {"unspecified", 7}, {"constant", 1},
        {"enumerator", 5}, {"call_site", 10}, {"call_parm", 11},  {"ignore", 14},
        {"const", 7},      {"volatile", 7},   {"restrict", 7},    {"atomic", 7}};
    const std::string& k = die.kind;
    const std::string parent_kind = parent == nullptr ? "" : parent->kind;
    // Has to come before the table, which would answer 4: a static member is expected to have the
    // same symbol kind as a "var".
    if (k == "member" && KeySet(die, "static"))
        return 3;
    // The table's 14 holds for a subrange anywhere else. Under an array it gets 7, like the array
    // itself.
    if (k == "subrange" && parent_kind == "array")
        return 7;
    const auto found = kinds.find(k);
    return found == kinds.end() ? 14 : found->second;
}

// Whether the entry of a DIE takes the DIE's name: by kind; a base type only when its name does
// not give its code; a label only when it stands for itself at an address.
bool KeepsName(const WalkStep& die) {
    static const std::vector<std::string> named = {
        "struct",  "union",     "class",     "enum",    "parm",      "func",
        "var",     "label",     "member",    "pointer", "reference", "functype",
        "typedef", "namespace", "ptrmember", "base",    "constant",  "enumerator"};
    const std::string& kind = die.kind;
    // A negative answer means that the name gives no code, so the entry keeps it. "wchar_t" is
    // expected to be dropped whatever the lookup answers.
    if (kind == "base")
        return symbols::base_type_ops::BaseTypeCodeOfName(Key(die, "name").c_str()) < 0 &&
               Key(die, "name") != "wchar_t";
    if (kind == "label")
        return Key(die, "origin").empty() && !Key(die, "value").empty();
    // Kinds outside the list, such as "block", "inlined" or "subrange", are expected to have an
    // empty name even when their DIE has one.
    return std::find(named.begin(), named.end(), kind) != named.end();
}

// Each fixture is replayed once and then checked in stages: the state left after the walk, the
// links, names and kinds against a tree rebuilt from the "parent" keys, and last the references.
TEST(DWARFFixtureReplay, EntriesLinkNameAndKindEveryDIEAsPyelftoolsTree) {
    const std::vector<dwarf_testing::DWARFFixture> fixtures = Fixtures();
    // Without this an empty manifest would skip the loop and the test would pass having checked
    // nothing.
    ASSERT_GE(fixtures.size(), 7u) << "the DWARF fixtures were not all built";
    for (const dwarf_testing::DWARFFixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        const std::vector<WalkStep> steps = ParseWalk(dwarf_testing::ReadWalkFile(fixture.walk));
        // Points into `steps`, which must stay unchanged while these are used. A DIE's position
        // here is also the entry index expected for it.
        std::vector<const WalkStep*> dies;
        for (const WalkStep& s : steps)
            if (s.op == 'D')
                dies.push_back(&s);
        ASSERT_GT(dies.size(), 50u);
        TestSymbolContext context;
        RunWalk(context, steps);

        // Everything below pairs entry i with DIE i, so a different count has to stop the test
        // here.
        ASSERT_EQ(context.entries.size(), dies.size());
        // An entry left open would mean that the last of its children was never linked as the
        // last.
        EXPECT_EQ(context.Symbols().OpenCount(), 0u);
        // The message is evaluated only when the expectation fails, so `warnings[0]` is not
        // touched while the list is empty.
        EXPECT_TRUE(context.raw.warnings.empty()) << context.raw.warnings[0].second;
        EXPECT_TRUE(context.temp->forward_typerefs.empty());
        for (const auto& r : context.temp->refs_to_specs) {
            // Once applied, a reference holds an entry index instead of a DIE offset, which is why
            // the target can be compared with the number of entries.
            EXPECT_EQ(r.target_is_index, 1);
            EXPECT_LT(r.target, context.entries.size());
        }

        // pyelftools' tree: each DIE's parent, and each DIE's children in order.
        std::map<std::uint32_t, std::uint32_t> index_of;
        std::map<std::uint32_t, std::vector<std::uint32_t>> children;
        // A parent's offset must already be in `index_of` when its child looks it up. This relies
        // on file order, where a parent precedes its children; otherwise `at` throws.
        for (std::uint32_t i = 0; i < dies.size(); ++i) {
            index_of[dies[i]->offset] = i;
            const std::string& parent = Key(*dies[i], "parent");
            const std::uint32_t p =
                parent == "-1" ? kNoEntry : index_of.at(std::stoul(parent, nullptr, 0));
            // DIEs with parent "-1" gather under kNoEntry, so the top-level ones are expected to
            // be linked as siblings too.
            children[p].push_back(i);
        }
        std::map<std::uint32_t, std::uint32_t> parent_of, next_of;
        for (const auto& [p, list] : children)
            for (std::size_t c = 0; c < list.size(); ++c) {
                // For a list {4, 7, 9} the next siblings are 7 for 4, 9 for 7 and kNoEntry for 9.
                // Each DIE stands in exactly one list, so the later `parent_of[i]` finds an
                // existing key and never inserts a zero.
                parent_of[list[c]] = p;
                next_of[list[c]] = c + 1 < list.size() ? list[c + 1] : kNoEntry;
            }
        // One wrong link can upset many entries, so the comparison stops after five failures in a
        // fixture.
        int mismatches = 0;
        for (std::uint32_t i = 0; i < dies.size() && mismatches < 5; ++i) {
            const WalkStep& die = *dies[i];
            const CDWARFEntry& e = *context.entries.At(i);
            const auto kids = children.find(i);
            // A list exists only once a child was pushed into it, so `front` and `back` are valid
            // whenever one is found. A DIE without children expects kNoEntry for both ends.
            const std::uint32_t first = kids == children.end() ? kNoEntry : kids->second.front();
            const std::uint32_t last = kids == children.end() ? kNoEntry : kids->second.back();
            const WalkStep* parent = parent_of[i] == kNoEntry ? nullptr : dies[parent_of[i]];
            std::string name = KeepsName(die) ? Key(die, "name") : "";
            if (die.kind == "namespace" && name.empty())
                name = "<unnamed>";
            const bool same = e.offset == die.offset && e.parent == parent_of[i] &&
                              e.next_sibling == next_of[i] && e.first_child == first &&
                              e.last_child == last && name == e.name &&
                              int(e.symbol_kind) == ExpectedSymbolKind(die, parent);
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << "DIE 0x" << std::hex << die.offset << std::dec << " (" << die.kind
                              << " \"" << name << "\"): entry offset 0x" << std::hex << e.offset
                              << std::dec << " parent " << e.parent << "/" << parent_of[i]
                              << " next " << e.next_sibling << "/" << next_of[i] << " first "
                              << e.first_child << "/" << first << " last " << e.last_child << "/"
                              << last << " name \"" << e.name << "\" kind " << int(e.symbol_kind)
                              << "/" << ExpectedSymbolKind(die, parent);
            }
        }
        // Every specification and origin a rule links is applied with the entry it names; a
        // function's goes, as a DIE offset, into its address records for the function passes.
        std::map<std::uint32_t, std::uint32_t> applied;
        for (const auto& r : context.temp->refs_to_specs)
            applied[r.ix] = r.target;
        // A multimap, since several address records may carry the same entry. The check below
        // takes one of them.
        std::multimap<std::uint32_t, std::uint32_t> function_origins;
        for (const auto& r : context.temp->funcs_blocks)
            function_origins.emplace(r.entry, r.specification);
        std::size_t references = 0;
        for (std::uint32_t i = 0; i < dies.size(); ++i) {
            const WalkStep& die = *dies[i];
            const std::string& k = die.kind;
            const std::string& spec = Key(die, "spec");
            // When a DIE has both keys, the specification wins over the origin.
            const std::string target = spec.empty() ? Key(die, "origin") : spec;
            if (target.empty())
                continue;
            ++references;
            const std::uint32_t offset = std::uint32_t(std::stoul(target, nullptr, 0));
            // Functions are checked against the raw offset and leave the loop here, so `applied`
            // is not consulted for them.
            if (k == "func") {
                const auto found = function_origins.find(i);
                ASSERT_NE(found, function_origins.end()) << "DIE 0x" << std::hex << die.offset;
                EXPECT_EQ(found->second, offset) << "DIE 0x" << std::hex << die.offset;
                continue;
            }
            const WalkStep* parent = parent_of[i] == kNoEntry ? nullptr : dies[parent_of[i]];
            // Matters only for variables: one directly under a function, inlined function or block
            // is expected to leave its reference unlinked.
            const bool local =
                parent != nullptr &&
                (parent->kind == "func" || parent->kind == "inlined" || parent->kind == "block");
            // Compared as text below, so the walk has to write the value exactly as "0x1" or
            // "0x2"; a plain "1" would not match.
            const std::string& vk = Key(die, "vk");
            bool links = false;
            // An origin alone does not link a structure or enumeration, only a specification does.
            // A label needs a value, and a variable must be outside the local scopes with one of
            // the two `vk` values. Kinds not named here are counted in `references` but not
            // checked.
            if (k == "struct" || k == "class" || k == "union" || k == "enum")
                links = !spec.empty();
            else if (k == "label")
                links = !Key(die, "value").empty();
            else if (k == "var")
                links = !local && (vk == "0x1" || vk == "0x2");
            else
                continue;
            // The opposite case is checked too: a reference that should not be linked must have
            // left no applied record.
            if (!links) {
                EXPECT_EQ(applied.count(i), 0u) << "DIE 0x" << std::hex << die.offset;
                continue;
            }
            const auto found = applied.find(i);
            ASSERT_NE(found, applied.end()) << "DIE 0x" << std::hex << die.offset;
            // `applied` holds entry indices while the walk gives DIE offsets, so the offset is
            // translated first; `at` throws when no DIE has it.
            EXPECT_EQ(found->second, index_of.at(offset)) << "DIE 0x" << std::hex << die.offset;
        }
        // These fixtures must contain references, or the loop above would have compared nothing.
        // `rfind(text, 0) == 0` tests whether the name starts with the text.
        if (fixture.name.rfind("cxx", 0) == 0 || fixture.name.find("O2") != std::string::npos)
            EXPECT_GT(references, 0u) << "no specification or origin in the fixture";
        // Units replay as ignorable entries, so the structures under them count as local
        // types: their names enter the type-name set.
        if (fixture.name.rfind("c_", 0) == 0 || fixture.name.rfind("clang", 0) == 0)
            EXPECT_EQ(context.type_names.count("point"), 1u);
    }
}

// The C programs replayed with their units as units: struct point, alike in shapes.c and the
// three point units and different in point_d.c, makes two classes and one warning.
TEST(DWARFFixtureReplay, TheStructureOfFourUnitsAndTheDifferentFifthMakeTwoClasses) {
    std::size_t checked = 0;
    for (const dwarf_testing::DWARFFixture& fixture : Fixtures()) {
        if (fixture.name.rfind("cxx", 0) == 0)
            continue;
        SCOPED_TRACE(fixture.name);
        std::vector<WalkStep> steps = ParseWalk(dwarf_testing::ReadWalkFile(fixture.walk));
        // Changes the steps in place, so it has to run before the walk, and the vector cannot be
        // const as in the test above.
        dwarf_testing::ReplayUnitsAsUnits(steps);
        TestSymbolContext context;
        RunWalk(context, steps);
        dwarf_testing::ChildEquivalenceReader reader(context);
        const auto group = context.temp->structure_groups.find("point");
        ASSERT_NE(group, context.temp->structure_groups.end());
        ASSERT_EQ(group->second.size(), 5u);
        // Copied before the equivalence runs, so the expectations below do not depend on what it
        // leaves in the group. The order matters: the first four are the alike definitions and the
        // fifth is the different one.
        const std::vector<std::uint32_t> definitions(group->second.begin(), group->second.end());
        symbols::CStructureEquivalence(reader).EquivalenceStructures();

        const auto& classes = reader.classes["point"];
        ASSERT_EQ(classes.size(), 2u);
        EXPECT_EQ(classes[0].items,
                  std::vector<std::uint32_t>(definitions.begin(), definitions.begin() + 4));
        EXPECT_EQ(classes[1].items, std::vector<std::uint32_t>{definitions[4]});
        // The copies left the name index: the two representatives stay.
        const auto& indexed = context.names.Find("point");
        // The name index holds DIE offsets, not entry indices, so each representative is looked up
        // in the entry list first. Of the five definitions only numbers 0 and 4 remain.
        EXPECT_EQ(std::vector<std::uint32_t>(indexed.begin(), indexed.end()),
                  (std::vector<std::uint32_t>{context.entries.At(definitions[0])->offset,
                                              context.entries.At(definitions[4])->offset}));
        ASSERT_EQ(reader.warnings.size(), 1u);
        EXPECT_EQ(reader.warnings[0].first, 47620);
        // The units are named by their source paths: the compilation directory and the name.
        const std::string directory = context.entry_names.at(0);
        // One line for each class, in class order, naming the unit of its first definition; a
        // newline separates them and none follows the last.
        EXPECT_EQ(reader.warnings[0].second,
                  directory + "/shapes.c struct point\n" + directory + "/point_d.c struct point");
        ++checked;
    }
    // Skipped fixtures do not count, so the test cannot pass merely because too few C programs
    // were present.
    EXPECT_GE(checked, 6u);
}

} // namespace
