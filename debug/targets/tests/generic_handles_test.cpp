#include "debug/targets/generic_handles.h"

#include "debug/tests/support/stand_in_symbol_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

using namespace generic_handles;
using xq_test::stand_in_handle_context;
using xq_test::stand_in_symbol_table;

namespace {

// What every result carries: kind, context, high-level index, whether the low-level handle is
// null, and whether the high-level handle belongs to the asked table.
struct Carried {
    int kind;
    HandleContext* context;
    std::uint64_t high;
    bool lowNull;
    std::uint32_t owner;
};

template <class Handle>
Carried Of(const Handle& h) {
    return {h.kind, h.context, h.high.Index(), h.low == handles::NullLoSymHandle(), h.high.Owner()};
}

template <class Handle>
Handle Make(stand_in_symbol_table& table, std::uint64_t index, HandleContext* context, int kind) {
    return Handle(table.Handle<typename Handle::HighHandle>(index), context, kind);
}

TEST(GenericHandleNavigation, EachOperationAsksItsQuestionOfTheHandlesTable) {
    using Operation = std::function<Carried(stand_in_symbol_table&, HandleContext*, int kind)>;
    const struct {
        const char* question;
        Operation operation;
    } table[] = {
        {"TypeHandle",
         [](auto& t, auto* c, int k) { return Of(TypeOf(Make<CGenericSymHandle>(t, 5, c, k))); }},
        {"ReturnTypeHandle",
         [](auto& t, auto* c, int k) {
             return Of(ReturnTypeOf(Make<CGenericSymHandle>(t, 5, c, k)));
         }},
        {"ScopeHandle",
         [](auto& t, auto* c, int k) {
             return Of(ScopeOfSymbol(Make<CGenericSymHandle>(t, 5, c, k)));
         }},
        {"EnclosingScope(0)",
         [](auto& t, auto* c, int k) {
             return Of(EnclosingScopeOf(Make<CGenericScopeHandle>(t, 5, c, k)));
         }},
        {"EnclosingScope(1)",
         [](auto& t, auto* c, int k) {
             return Of(EnclosingScopeOf(Make<CGenericScopeHandle>(t, 5, c, k), 1));
         }},
        {"NextSymHandle",
         [](auto& t, auto* c, int k) {
             return Of(NextSymbolOf(Make<CGenericSymHandle>(t, 5, c, k)));
         }},
        {"EnumElement(-3)",
         [](auto& t, auto* c, int k) {
             return Of(EnumElementOf(Make<CGenericTypeHandle>(t, 5, c, k), -3));
         }},
        {"SUCMembersHandle",
         [](auto& t, auto* c, int k) {
             return Of(MembersOf(Make<CGenericTypeHandle>(t, 5, c, k)));
         }},
        {"SUCBaseMembersHandle",
         [](auto& t, auto* c, int k) {
             return Of(BaseMembersOf(Make<CGenericTypeHandle>(t, 5, c, k)));
         }},
        {"ScopeHandle(type)",
         [](auto& t, auto* c, int k) {
             return Of(ScopeOfType(Make<CGenericTypeHandle>(t, 5, c, k)));
         }},
        {"ScopeSymsHandle",
         [](auto& t, auto* c, int k) {
             return Of(SymbolsOfScope(Make<CGenericScopeHandle>(t, 5, c, k)));
         }},
        {"TypeHandle(scope)",
         [](auto& t, auto* c, int k) {
             return Of(TypeOfScope(Make<CGenericScopeHandle>(t, 5, c, k)));
         }},
        {"SymHandle",
         [](auto& t, auto* c, int k) {
             return Of(SymbolOfScope(Make<CGenericScopeHandle>(t, 5, c, k)));
         }},
        {"SourceScope",
         [](auto& t, auto* c, int k) {
             return Of(SourceScopeOf(Make<CGenericSourceHandle>(t, 5, c, k)));
         }},
        {"FuncScope",
         [](auto& t, auto* c, int k) {
             return Of(FunctionScopeOf(Make<CGenericScopeHandle>(t, 5, c, k)));
         }},
    };
    // Kind 3 is answered by the context's own table, every other kind by its high-level table.
    for (int kind : {1, 3, 2}) {
        for (const auto& c : table) {
            stand_in_handle_context context;
            stand_in_symbol_table& asked = kind == 3 ? context.own : context.high;
            stand_in_symbol_table& other = kind == 3 ? context.high : context.own;
            asked.Answer(c.question, 5, 9);
            const Carried result = c.operation(asked, &context, kind);
            EXPECT_EQ(asked.calls, std::vector<std::string>{std::string(c.question) + " 5"})
                << c.question << " kind " << kind;
            EXPECT_TRUE(other.calls.empty()) << c.question;
            EXPECT_EQ(result.kind, kind) << c.question;
            EXPECT_EQ(result.context, &context) << c.question;
            EXPECT_EQ(result.high, 9u) << c.question;
            EXPECT_EQ(result.owner, asked.owner) << c.question;
            EXPECT_TRUE(result.lowNull) << c.question;
        }
    }
}

TEST(GenericHandleNavigation, AHandleWithoutContextGivesANullHandle) {
    stand_in_symbol_table table;
    const CGenericTypeHandle type =
        TypeOf(CGenericSymHandle(table.Handle<handles::HiSymHandle>(5), nullptr, 1));
    EXPECT_EQ(type.high, handles::NullHiTypeHandle());
    EXPECT_EQ(type.context, nullptr);
    std::vector<handles::HiSourceHandle> out{table.Handle<handles::HiSourceHandle>(1)};
    EXPECT_EQ(InstancesOf(
                  CGenericSourceHandle(table.Handle<handles::HiSourceHandle>(5), nullptr, 1), out),
              0u);
    EXPECT_TRUE(out.empty());
}

TEST(GenericHandleNavigation, ScopeKindsAndSourcePositionsComeFromTheHandlesTable) {
    for (int kind : {1, 3}) {
        SCOPED_TRACE(kind);
        stand_in_handle_context context;
        stand_in_symbol_table& asked = kind == 3 ? context.own : context.high;
        stand_in_symbol_table& other = kind == 3 ? context.high : context.own;
        asked.kinds[5] = 4;
        asked.Answer("FileIndex(source)", 5, 12);
        asked.Answer("LineNo", 5, 77);
        asked.instances[5] = {8, 3, 8};
        EXPECT_EQ(GetHiSymKind(Make<CGenericScopeHandle>(asked, 5, &context, kind)), 4);
        EXPECT_EQ(GetHiSymKind(Make<CGenericScopeHandle>(asked, 6, &context, kind)), 0);
        const CGenericSourceHandle source = Make<CGenericSourceHandle>(asked, 5, &context, kind);
        EXPECT_EQ(SourceFileOf(source), asked.Handle<handles::FileHandle>(12));
        EXPECT_EQ(SourceLineOf(source), 77);
        EXPECT_EQ(SourceLineOf(Make<CGenericSourceHandle>(asked, 6, &context, kind)), -1);
        EXPECT_EQ(asked.calls,
                  (std::vector<std::string>{"FileIndex(source) 5", "LineNo 5", "LineNo 6"}));
        // Every instance, a repeated one too, replacing what the list held.
        std::vector<handles::HiSourceHandle> out{other.Handle<handles::HiSourceHandle>(1)};
        SourceInstancesOf(source, out);
        EXPECT_EQ(out,
                  (std::vector<handles::HiSourceHandle>{asked.Handle<handles::HiSourceHandle>(8),
                                                        asked.Handle<handles::HiSourceHandle>(3),
                                                        asked.Handle<handles::HiSourceHandle>(8)}));
        EXPECT_TRUE(other.calls.empty());
        // Each listed instance becomes a handle of the context and kind.
        const Carried made = Of(MakeSourceHandle(out[1], &context, kind));
        EXPECT_EQ(made.kind, kind);
        EXPECT_EQ(made.context, &context);
        EXPECT_EQ(made.high, 3u);
        EXPECT_EQ(made.owner, asked.owner);
        EXPECT_TRUE(made.lowNull);
    }
    stand_in_handle_context context;
    EXPECT_EQ(MakeSourceHandle(context.high.Handle<handles::HiSourceHandle>(3), &context, 0).kind,
              1);
}

TEST(GenericHandleNavigation, WithoutATableScopeKindsAndSourcePositionsAreEmpty) {
    stand_in_symbol_table table;
    table.kinds[5] = 4;
    const CGenericSourceHandle source(table.Handle<handles::HiSourceHandle>(5), nullptr, 1);
    EXPECT_EQ(
        GetHiSymKind(CGenericScopeHandle(table.Handle<handles::HiScopeHandle>(5), nullptr, 1)), 0);
    EXPECT_EQ(SourceFileOf(source), handles::NullFileHandle());
    EXPECT_EQ(SourceLineOf(source), -1);
    std::vector<handles::HiSourceHandle> out{table.Handle<handles::HiSourceHandle>(1)};
    SourceInstancesOf(source, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(table.calls.empty());
}

TEST(GenericHandleNavigation, FixedScopesTakeTheGivenKindWithZeroAsOne) {
    stand_in_handle_context context;
    const struct {
        CGenericScopeHandle scope;
        int kind;
        handles::HiScopeHandle high;
    } table[] = {
        {NullScope(&context, 0), 1, handles::NullHiScopeHandle()},
        {NullScope(&context, 4), 4, handles::NullHiScopeHandle()},
        {GlobalScope(&context, 0), 1, handles::GlobalScopeHandle()},
        {GlobalScope(&context, 3), 3, handles::GlobalScopeHandle()},
    };
    for (const auto& c : table) {
        EXPECT_EQ(c.scope.kind, c.kind);
        EXPECT_EQ(c.scope.context, &context);
        EXPECT_EQ(c.scope.high, c.high);
        EXPECT_EQ(c.scope.low, handles::NullLoSymHandle());
    }
    EXPECT_TRUE(context.own.calls.empty() && context.high.calls.empty());
}

TEST(GenericHandleNavigation, AddressSpaceComesFromTheTableOfTheKind) {
    const struct {
        int kind;
        std::uint32_t expected;
        const char* asked;
    } table[] = {
        {0, 0, ""},     {1, 11, "high"},   {2, 21, "first"},
        {3, 13, "own"}, {4, 22, "second"}, {5, 0, ""},
    };
    for (const auto& c : table) {
        stand_in_handle_context context;
        context.high.spaces[5] = 11;
        context.own.spaces[5] = 13;
        CGenericSymHandle symbol;
        symbol.kind = c.kind;
        symbol.context = &context;
        symbol.high = context.high.Handle<handles::HiSymHandle>(5);
        symbol.low = context.high.Handle<handles::LoSymHandle>(7);
        EXPECT_EQ(AddressSpaceOf(symbol), c.expected) << c.kind;
        const std::string asked = !context.high.calls.empty()     ? "high"
                                  : !context.own.calls.empty()    ? "own"
                                  : !context.first.asked.empty()  ? "first"
                                  : !context.second.asked.empty() ? "second"
                                                                  : "";
        EXPECT_EQ(asked, c.asked) << c.kind;
        if (!context.first.asked.empty() || !context.second.asked.empty()) {
            EXPECT_EQ(context.first.asked.empty() ? context.second.asked : context.first.asked,
                      std::vector<std::uint64_t>{7});
        }
    }
}

TEST(GenericHandleNavigation, ContextOperationsAskTheTableOfTheGivenKind) {
    using Operation = std::function<Carried(HandleContext*, int kind)>;
    const struct {
        const char* call;
        Operation operation;
    } table[] = {
        {"MakeBasicTypeHandle 1 2 3 4",
         [](auto* c, int k) { return Of(MakeBasicType(c, k, 1, 2, 3, 4)); }},
        {"SourceInfo(file) 5 6 7 8 0",
         [](auto* c, int k) { return Of(SourceInfo(c, k, 5, 6, 7, 8)); }},
        {"SourceInfo 5 6 7", [](auto* c, int k) { return Of(SourceInfo(c, k, 5, 6, 7)); }},
        // With the flag, the line whose range holds the address (mode 2, up to the top).
        {"SourceInfo 70 2 -1", [](auto* c, int k) { return Of(SourceAt(c, k, 70, true)); }},
        {"SourceInfo 70 1 0", [](auto* c, int k) { return Of(SourceAt(c, k, 70, false)); }},
        {"ScopeAt 71", [](auto* c, int k) { return Of(ScopeAt(c, k, 71)); }},
    };
    for (int kind : {0, 3, 4}) {
        for (const auto& c : table) {
            stand_in_handle_context context;
            stand_in_symbol_table& asked = kind == 3 ? context.own : context.high;
            asked.Answer("context", 0, 9);
            const Carried result = c.operation(&context, kind);
            EXPECT_EQ(asked.calls, std::vector<std::string>{c.call}) << c.call << " " << kind;
            EXPECT_EQ(result.kind, kind == 0 ? 1 : kind) << c.call;
            EXPECT_EQ(result.context, &context) << c.call;
            EXPECT_EQ(result.high, 9u) << c.call;
            EXPECT_TRUE(result.lowNull) << c.call;
        }
    }
}

TEST(GenericHandleNavigation, LookUpsAndParametersPassTheTablesAnswer) {
    stand_in_handle_context context;
    stand_in_symbol_table& t = context.own;
    t.Answer("context", 0, 33);
    // The symbol form looks in the symbol's scope as the second scope.
    t.Answer("ScopeHandle", 6, 60);
    const CGenericScopeHandle scope(t.Handle<handles::HiScopeHandle>(5), &context, 3);
    const CGenericSymHandle symbol(t.Handle<handles::HiSymHandle>(6), &context, 3);
    EXPECT_EQ(LookUp(scope, "main", 4), t.Handle<handles::HiSymHandle>(33));
    EXPECT_EQ(LookUp(scope, symbol, "x", 1), t.Handle<handles::HiSymHandle>(33));
    t.instances[6] = {61, 62, 63};
    const std::vector<CGenericSymHandle> parameters = ParametersOf(symbol);
    std::vector<std::uint64_t> indexes;
    for (const auto& parameter : parameters) {
        EXPECT_EQ(parameter.kind, 3);
        EXPECT_EQ(parameter.context, &context);
        indexes.push_back(parameter.high.Index());
    }
    EXPECT_EQ(indexes, (std::vector<std::uint64_t>{61, 62, 63}));
    EXPECT_EQ(t.calls, (std::vector<std::string>{"LookUp main 5 4", "ScopeHandle 6",
                                                 "LookUp x 5 60 1", "Parameters 6"}));
    EXPECT_TRUE(context.high.calls.empty());
}

// Location and value expressions come from the table of the symbol's kind as the table gave them;
// a symbol without a context has none.
TEST(GenericHandleNavigation, LocationsAndValuesAreTheTablesExpressions) {
    stand_in_handle_context context;
    const auto where = std::make_shared<CIOLocation>(CObjFileExpr::Operand(CObjFileExpr::ok_nop));
    const auto what = std::make_shared<CIOLocation>(CObjFileExpr::Operand(CObjFileExpr::ok_nop));
    context.own.locations[6] = where;
    context.own.values[6] = what;
    context.high.locations[6] = what;

    const CGenericSymHandle own(context.own.Handle<handles::HiSymHandle>(6), &context, 3);
    EXPECT_EQ(LocationOf(own, 0x80001234), where);
    EXPECT_EQ(SymbolValue(own, 2), what);
    const CGenericSymHandle high(context.high.Handle<handles::HiSymHandle>(6), &context, 1);
    EXPECT_EQ(LocationOf(high, 0), what);
    const CGenericSymHandle unknown(context.high.Handle<handles::HiSymHandle>(7), &context, 1);
    EXPECT_EQ(SymbolValue(unknown, 0), nullptr);
    EXPECT_EQ(context.own.calls, (std::vector<std::string>{"Location 6 2147488308", "Value 6"}));
    EXPECT_EQ(context.high.calls, (std::vector<std::string>{"Location 6 0", "Value 7"}));

    const CGenericSymHandle loose(context.own.Handle<handles::HiSymHandle>(6), nullptr, 3);
    EXPECT_EQ(LocationOf(loose, 0), nullptr);
    EXPECT_EQ(SymbolValue(loose, 0), nullptr);
}

CGenericScopeSym Pair(int kind, const stand_in_symbol_table& t, std::uint64_t scope,
                      std::uint64_t symbol, std::uint64_t low) {
    CGenericScopeSym pair;
    pair.kind = kind;
    pair.scope = t.Handle<handles::HiScopeHandle>(scope);
    pair.symbol = t.Handle<handles::HiSymHandle>(symbol);
    pair.low = t.Handle<handles::LoSymHandle>(low);
    return pair;
}

TEST(GenericScopeSymPairs, CompareByKindThenTheHandlesOfTheKind) {
    stand_in_symbol_table t;
    const struct {
        CGenericScopeSym a;
        CGenericScopeSym b;
        bool equal;
        bool less;
        bool greater;
    } table[] = {
        // Different kinds: never equal, the smaller kind first, even with equal handles.
        {Pair(1, t, 1, 1, 1), Pair(3, t, 1, 1, 1), false, true, false},
        {Pair(4, t, 1, 1, 1), Pair(2, t, 1, 1, 1), false, false, true},
        // High-level kinds: scope, then symbol; the low-level handle takes no part.
        {Pair(1, t, 1, 2, 7), Pair(1, t, 1, 2, 8), true, false, false},
        {Pair(3, t, 1, 2, 0), Pair(3, t, 1, 3, 0), false, true, false},
        {Pair(1, t, 2, 1, 0), Pair(1, t, 1, 9, 0), false, false, true},
        // Low-level kinds: only the low-level handle.
        {Pair(2, t, 1, 2, 5), Pair(2, t, 3, 4, 5), true, false, false},
        {Pair(4, t, 9, 9, 5), Pair(4, t, 1, 1, 6), false, true, false},
        // Other kinds: neither equal nor ordered.
        {Pair(0, t, 1, 1, 1), Pair(0, t, 1, 1, 1), false, false, false},
        {Pair(5, t, 1, 1, 1), Pair(5, t, 1, 1, 2), false, false, false},
    };
    int row = 0;
    for (const auto& c : table) {
        EXPECT_EQ(c.a == c.b, c.equal) << row;
        EXPECT_EQ(c.a != c.b, !c.equal) << row;
        EXPECT_EQ(c.a < c.b, c.less) << row;
        EXPECT_EQ(c.b < c.a, c.greater) << row;
        ++row;
    }
}

TEST(GenericScopeHandles, OrderByKindThenTheHandleOfTheKind) {
    stand_in_symbol_table t;
    auto scope = [&](int kind, std::uint64_t high, std::uint64_t low) {
        CGenericScopeHandle handle(t.Handle<handles::HiScopeHandle>(high), nullptr, kind);
        handle.low = t.Handle<handles::LoSymHandle>(low);
        return handle;
    };
    EXPECT_TRUE(scope(1, 9, 9) < scope(2, 1, 1));
    EXPECT_TRUE(scope(3, 1, 9) < scope(3, 2, 1));
    EXPECT_FALSE(scope(3, 1, 1) < scope(3, 1, 2));
    EXPECT_TRUE(scope(4, 9, 1) < scope(4, 1, 2));
    EXPECT_FALSE(scope(5, 1, 1) < scope(5, 2, 2));
}

// Source position 100 has the instances 1..5, in the scopes 11..15, whose function scopes are
// 21..25 (instances 1 and 4 share function scope 21).
class Instances : public ::testing::Test {
protected:
    Instances() {
        t.instances[100] = {1, 2, 3, 4, 5};
        const std::uint64_t functions[] = {21, 22, 23, 21, 25};
        for (std::uint64_t i = 1; i <= 5; ++i) {
            t.Answer("SourceScope", i, 10 + i);
            t.Answer("FuncScope", 10 + i, functions[i - 1]);
        }
    }

    std::vector<std::uint64_t> Kept() {
        std::vector<handles::HiSourceHandle> out;
        const std::size_t count = InstancesOf(
            CGenericSourceHandle(t.Handle<handles::HiSourceHandle>(100), &context, 1), out);
        std::vector<std::uint64_t> indexes;
        for (const auto& handle : out) {
            EXPECT_EQ(handle.Owner(), t.owner);
            indexes.push_back(handle.Index());
        }
        EXPECT_EQ(count, indexes.size());
        return indexes;
    }

    // Function scope 22 is a template instance "f<int>" inside scope 30 (of kind 3), whose
    // function scope is 31 and whose symbol is named name.
    void TemplateInClass(const std::string& className, int classKind, int classFunctionKind) {
        t.kinds[22] = 4;
        t.Answer("EnclosingScope(0)", 22, 30);
        t.Answer("SymHandle", 22, 40);
        t.names[40] = "f<int>";
        t.kinds[30] = classKind;
        t.Answer("FuncScope", 30, 31);
        t.kinds[31] = classFunctionKind;
        t.Answer("SymHandle", 30, 41);
        t.names[41] = className;
    }

    stand_in_handle_context context;
    stand_in_symbol_table& t = context.high;
};

TEST_F(Instances, KeepOnePerFunctionScopeInTheTablesOrder) {
    EXPECT_EQ(Kept(), (std::vector<std::uint64_t>{1, 2, 3, 5}));
}

TEST_F(Instances, LeaveOutTemplateInstancesOfTheirOwnClass) {
    const struct {
        const char* className;
        int classKind;
        int classFunctionKind;
        std::vector<std::uint64_t> kept;
    } table[] = {
        {"f<int>", 3, 0, {1, 3, 5}},
        // Any condition missing keeps the instance.
        {"g<int>", 3, 0, {1, 2, 3, 5}},
        {"f<int>", 2, 0, {1, 2, 3, 5}},
        {"f<int>", 3, 4, {1, 2, 3, 5}},
    };
    for (const auto& c : table) {
        TemplateInClass(c.className, c.classKind, c.classFunctionKind);
        EXPECT_EQ(Kept(), c.kept) << c.className << " " << c.classKind;
    }
    // A name without both brackets is never left out.
    TemplateInClass("f<int", 3, 0);
    t.names[40] = "f<int";
    EXPECT_EQ(Kept(), (std::vector<std::uint64_t>{1, 2, 3, 5}));
}

} // namespace
