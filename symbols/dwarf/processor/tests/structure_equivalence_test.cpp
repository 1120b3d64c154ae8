// Equivalence classes of structures of one name over units the test puts in the entry list.

#include "symbols/dwarf/processor/structure_equivalence.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using dwarf_testing::ParseWalk;
using dwarf_testing::RunWalk;
using dwarf_testing::TestSymbolContext;
using symbols::CDWARFEntry;
using symbols::CEquivalenceServices;
using symbols::CStructureEquivalence;

using EquivalenceReader = dwarf_testing::ChildEquivalenceReader;

// Unit writes a unit as walk text and runs it into the shared context, a test then runs the pass
// over all units so far, and the helpers turn the results into plain vectors to compare.
struct Equivalence : ::testing::Test {
    // One unit holding structures, each given as its name and its members' offsets; answers the
    // entry indices of the structures. Units follow one another as siblings.
    std::vector<std::uint32_t>
    Unit(const std::string& unit, std::vector<std::pair<std::string, std::vector<int>>> structures,
         bool nest_last = false) {
        std::vector<std::uint32_t> made;
        std::string text;
        // Foretells the index an entry will get, since the text is run only at the end of Unit. It
        // must be called once for each D line, in the order of the lines. With one earlier unit of
        // 4 entries, the next unit gets 4 and its first structure 5.
        auto next = [&] { return std::to_string(context.entries.size() + pending_dies++); };
        pending_dies = 0;
        const std::string unit_index = next();
        text += "D unit " + std::to_string(offset += 0x10) + " 0 name=" + unit + "\nO\n";
        for (std::size_t s = 0; s < structures.size(); ++s) {
            // A nested last structure gets an extra "Holder" around it, which takes the index just
            // before its own. The holder is not among the returned indices.
            const bool nested = nest_last && s + 1 == structures.size();
            std::string holder;
            if (nested) {
                holder = next();
                text += "D struct " + std::to_string(offset += 0x10) + " 1 name=Holder\nO\n";
            }
            const std::string index = next();
            made.push_back(std::uint32_t(std::stoul(index)));
            // Every structure has the same size, so two of one name and depth differ here through
            // their members' offsets alone.
            text += "D struct " + std::to_string(offset += 0x10) + (nested ? " 2" : " 1") +
                    " size=8" +
                    (structures[s].first.empty() ? "" : " name=" + structures[s].first) + "\nO\n";
            const auto& members = structures[s].second;
            for (std::size_t m = 0; m < members.size(); ++m) {
                const std::string member = next();
                // The number after the index tells whether a sibling follows: 0 for the last
                // member, 1 for the others.
                text += "D member " + std::to_string(offset += 0x10) + " 2 name=m" +
                        std::to_string(m) + " vk=1 value=" + std::to_string(members[m]) + "\nL " +
                        member + (m + 1 == members.size() ? " 0\n" : " 1\n");
            }
            if (members.empty())
                text += "C " + index + "\n";
            text += "L " + index + (s + 1 == structures.size() && !nested ? " 0\n" : " 1\n");
            if (nested)
                text += "L " + holder + " 0\n";
        }
        text += "L " + unit_index + " 1\n";
        // The steps are kept in the fixture so that they outlive this call; later units move the
        // inner vectors but leave their steps where they are.
        kept.push_back(ParseWalk(text));
        RunWalk(context, kept.back());
        return made;
    }
    // The name index holds offsets while classes and representatives hold entry indices, so
    // indices are converted before the two are compared.
    std::vector<std::uint32_t> Offsets(const std::vector<std::uint32_t>& indices) {
        std::vector<std::uint32_t> o;
        for (std::uint32_t i : indices)
            o.push_back(context.entries.At(i)->offset);
        return o;
    }
    std::vector<std::uint32_t> Indexed(const char* name) {
        const auto& found = context.names.Find(name);
        return std::vector<std::uint32_t>(found.begin(), found.end());
    }
    std::vector<std::vector<std::uint32_t>> Classes(const char* name) {
        std::vector<std::vector<std::uint32_t>> c;
        for (const auto& cls : reader.classes[name])
            c.push_back(cls.items);
        return c;
    }

    // The order of these three matters: the reader is built on the context and the pass on the
    // reader, and members are constructed in the order of their declaration.
    TestSymbolContext context;
    EquivalenceReader reader{context};
    CStructureEquivalence pass{reader};
    std::vector<std::vector<dwarf_testing::WalkStep>> kept;
    std::uint32_t offset = 0;
    // Entries already written to the text of the current unit but not yet in the context; Unit
    // resets it before its first index.
    std::size_t pending_dies = 0;
};

TEST_F(Equivalence, ThreeAlikeDefinitionsMakeOneClass) {
    const auto a = Unit("a.c", {{"P", {0, 4}}});
    const auto b = Unit("b.c", {{"P", {0, 4}}});
    const auto c = Unit("c.c", {{"P", {0, 4}}});
    // Checked before the pass as well, so that the single name left afterwards shows that the pass
    // took out the two copies.
    ASSERT_EQ(Indexed("P").size(), 3u);
    pass.EquivalenceStructures();
    EXPECT_EQ(Classes("P"), (std::vector<std::vector<std::uint32_t>>{{a[0], b[0], c[0]}}));
    EXPECT_EQ(reader.representatives, std::vector<std::uint32_t>{a[0]});
    EXPECT_EQ(Indexed("P"), Offsets({a[0]}));
    EXPECT_TRUE(reader.warnings.empty());
    EXPECT_EQ(reader.progress, (std::vector<std::vector<std::int64_t>>{{47419, 1, 1}}));
    EXPECT_EQ(reader.steps, 1);
}

TEST_F(Equivalence, ADifferentDefinitionBetweenTwoAlikeOnesMakesTwoClassesAndOneWarning) {
    const auto a = Unit("a.c", {{"P", {0, 4}}});
    const auto b = Unit("b.c", {{"P", {0, 8}}});
    // Alike with the first unit's structure but separated from it by another definition, so it
    // must be matched against the earlier classes, not just the latest one. The indices are 1, 5,
    // 9 and 13, giving the classes {1, 9}, {5} and {13}.
    const auto a2 = Unit("c.c", {{"P", {0, 4}}});
    Unit("d.c", {{"P", {0, 12}}});
    pass.EquivalenceStructures();
    ASSERT_EQ(Classes("P").size(), 3u);
    EXPECT_EQ(Classes("P")[0], (std::vector<std::uint32_t>{a[0], a2[0]}));
    EXPECT_EQ(Classes("P")[1], (std::vector<std::uint32_t>{b[0]}));
    EXPECT_EQ(reader.representatives[0], a[0]);
    EXPECT_EQ(reader.representatives[1], b[0]);
    // The copies left the name index; the representatives stay.
    EXPECT_EQ(Indexed("P").size(), 3u);
    EXPECT_EQ(Indexed("P")[0], context.entries.At(a[0])->offset);
    ASSERT_EQ(reader.warnings.size(), 2u); // once for a.c, once for b.c against d.c
    EXPECT_EQ(reader.warnings[0].first, 47620);
    // The text has one line for each of the two definitions, the earlier one first. a.c also
    // differs from d.c, but its warning is already used up.
    EXPECT_EQ(reader.warnings[0].second, "a.c struct P\nb.c struct P");
    EXPECT_EQ(reader.warnings[1].second, "b.c struct P\nd.c struct P");
}

TEST_F(Equivalence, TheOneWarningOfAUnitIsNotSpentOnTwoDefinitionsInside) {
    // The two definitions in a.c differ from each other, yet that pair gives no warning; the one
    // reported is the first of them against b.c.
    const auto a = Unit("a.c", {{"P", {0}}, {"P", {4}}});
    Unit("b.c", {{"P", {8}}});
    pass.EquivalenceStructures();
    EXPECT_EQ(Classes("P").size(), 3u);
    ASSERT_EQ(reader.warnings.size(), 1u);
    EXPECT_EQ(reader.warnings[0].second, "a.c struct P\nb.c struct P");
    (void)a;
}

TEST_F(Equivalence, DepthsNamelessOnesAndBases) {
    const auto a = Unit("a.c", {{"Q", {0}}, {"", {0}}});
    const auto b = Unit("b.c", {{"", {0}}, {"Q", {0}}}, true); // Q nested one level deeper
    (*context.entries.At(a[0])).has_bases = false;
    pass.EquivalenceStructures();
    // Both have a single member at 0, so it is the depth, 1 against 2, that keeps them apart, and
    // this difference brings no warning.
    EXPECT_EQ(Classes("Q"), (std::vector<std::vector<std::uint32_t>>{{a[0]}, {b[1]}}));
    EXPECT_TRUE(reader.warnings.empty());
    // The nameless ones are each their own representative, then the names in their order
    // (the holder of the nested one is a structure of its own).
    const std::uint32_t holder = b[1] - 1;
    // In numbers: 3 and 6 are nameless, then come Holder at 8 and the two of name Q at 1 and 9.
    EXPECT_EQ(reader.representatives, (std::vector<std::uint32_t>{a[1], b[0], holder, a[0], b[1]}));

    // A fresh context, so indices start at 0 again: the two structures named R are entries 1 and
    // 4, each with one inherit entry of the same type.
    TestSymbolContext other;
    EquivalenceReader bases_reader(other);
    const auto steps = ParseWalk("D unit 0x10 0 name=a.c\nO\nD struct 0x20 1 name=R\nO\n"
                                 "D inherit 0x30 2 type=0x90\nL 2 0\nL 1 0\nL 0 1\n"
                                 "D unit 0x40 0 name=b.c\nO\nD struct 0x50 1 name=R\nO\n"
                                 "D inherit 0x60 2 type=0x90\nL 5 0\nL 4 0\nL 3 0\n");
    RunWalk(other, steps);
    (*other.entries.At(4)).has_bases = false;
    // The flag of entry 4 was cleared by hand after the walk, so finding it set afterwards shows
    // that the pass restored it.
    CStructureEquivalence(bases_reader).EquivalenceStructures();
    EXPECT_TRUE((other.entries.At(4))->has_bases);
}

TEST_F(Equivalence, NothingToDoWithoutStructures) {
    // No unit was added, so the pass meets an empty entry list and must return without reporting
    // progress or a step.
    pass.EquivalenceStructures();
    EXPECT_TRUE(reader.progress.empty());
    EXPECT_EQ(reader.steps, 0);
}

} // namespace
