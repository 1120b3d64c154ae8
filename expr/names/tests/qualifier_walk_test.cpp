// The walk over a candidate's enclosing scopes, over symbol tables whose scope chains are given
// by hand: qualifiers matched innermost first, and chains of damaged debug information that lead
// back to themselves ending with the candidate refused.

#include "debug/tests/support/stand_in_symbol_table.h"
#include "expr/names/name_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace expr_names;
using symbols::CHiSymbolTable;

// A stand-in whose scopes are good handles unless null.
class ScopeChain : public xq_test::stand_in_symbol_table {
public:
    using xq_test::stand_in_symbol_table::IsABadHandle;
    bool IsABadHandle(const ScopeH& scope) override { return scope == ScopeH(); }

    ScopeH Scope(std::uint64_t index) const { return Handle<ScopeH>(index); }
    // Scope index of the kind, named by its symbol (index + 100), enclosed by the next one.
    void Add(std::uint64_t index, CHiSymbolTable::ScopeKind kind, const std::string& name,
             std::uint64_t enclosing) {
        kinds[index] = kind;
        Answer("SymHandle", index, index + 100);
        names[index + 100] = name;
        if (enclosing != 0)
            Answer("EnclosingScope(0)", index, enclosing);
    }
};

bool Walk(ScopeChain& table, const std::vector<std::string>& components, bool addressGiven,
          bool firstIsGlobal = false, bool secondEmpty = true) {
    QualifierWalk walk;
    walk.components = &components;
    walk.addressGiven = addressGiven;
    walk.firstIsGlobal = firstIsGlobal;
    walk.secondEmpty = secondEmpty;
    walk.parametersMatch = [] { return true; };
    walk.sameFile = [&](const handles::HiScopeHandle& scope) {
        return scope == table.Scope(9) && components.front() == "\"unit.c\"";
    };
    return QualifiersMatch(table, table.Scope(1), walk);
}

TEST(QualifierWalk, ClassMembersMatchTheirQualifiersUpToTheSourceFile) {
    // b is a member of class A (scope 1), declared at file level (scope 9) in the global scope.
    ScopeChain table;
    table.Add(1, CHiSymbolTable::sc_class, "A", 9);
    table.Add(9, CHiSymbolTable::sc_file, "", 10);
    table.Add(10, CHiSymbolTable::sc_global, "", 0);
    struct Row {
        std::vector<std::string> components;
        bool addressGiven;
        bool firstIsGlobal;
        bool expected;
    };
    const Row rows[] = {
        {{"A", "b"}, false, false, true},
        {{"B", "b"}, false, false, false},
        {{"b"}, false, false, false},
        {{"b"}, true, false, true},
        {{"N", "A", "b"}, false, false, false},
        {{"\"unit.c\"", "A", "b"}, false, false, true},
        {{"\"other.c\"", "A", "b"}, false, false, false},
        // From the global scope (an empty file qualifier) the source file is passed and the
        // global scope ends the walk; the empty qualifier takes the file's place.
        {{"\"\"", "A", "b"}, false, true, true},
        {{"\"\"", "B", "b"}, false, true, false},
        {{"A", "b"}, false, true, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Walk(table, row.components, row.addressGiven, row.firstIsGlobal), row.expected)
            << row.components.size() << " components, first " << row.components.front();
}

TEST(QualifierWalk, ScopeChainsThatLoopEndAfterTheBound) {
    struct Chain {
        CHiSymbolTable::ScopeKind kind;
        bool addressGiven;
        bool firstIsGlobal;
    };
    // Blocks and, past the qualifiers, named scopes go on under an address; source files are
    // passed when the search began in the global scope.
    const Chain chains[] = {
        {CHiSymbolTable::sc_block, true, false},
        {CHiSymbolTable::sc_func, true, false},
        {CHiSymbolTable::sc_file, false, true},
    };
    for (const Chain& chain : chains) {
        ScopeChain table;
        table.Add(1, chain.kind, "f", 2);
        table.Add(2, chain.kind, "f", 1);
        EXPECT_FALSE(Walk(table, {"f", "x"}, chain.addressGiven, chain.firstIsGlobal))
            << "kind " << chain.kind;
        EXPECT_GE(table.calls.size(), static_cast<std::size_t>(symbols::kMaxScopeSteps) - 1);
    }
}

} // namespace
