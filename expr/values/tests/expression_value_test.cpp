// Expression values over a fixture program and the memory of its thread: the strings that
// character pointers and arrays point to, read from the thread's memory; addresses of the
// thread's address size; the type names with their memory space; the display format records;
// and the outcome record of an evaluation.

#include "expr/values/default_radix.h"
#include "expr/values/expression_options.h"
#include "expr/values/expression_value.h"
#include "expr/values/handle_accessors.h"
#include "expr/values/tests/support_fixture.h"
#include "expr/values/value_or_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace base_kind;

struct StringsOnThread : expr_test::FixtureThread {
    StringsOnThread()
        : FixtureThread(expr_test::FixtureProgram("c_be_dwarf2_O0"), TargetAddress::kind_32) {
        comms->unmapped.emplace_back(0x9000, 0xa000);
    }
    void Put(std::uint64_t address, const std::string& text) {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        comms->PutBytes(address, bytes);
    }
    ExpressionValue CharPointer(std::uint64_t address) {
        ExpressionType type(&thread);
        type.SetBasicKind(kChar, true);
        type.PointerTo(0);
        ExpressionValue value(&thread);
        value.SetValue(address, type);
        return value;
    }
    // The union member `bytes`, an array of four unsigned chars, at the address.
    ExpressionValue ByteArray(std::uint64_t address) {
        ExpressionType shared(&thread);
        shared.SetFromSymbol(Symbol("shared_value"));
        symbols::CHiSymbolTable& table = *Table();
        handles::HiSymListHandle members = table.SUCMembersHandle(shared.type.high);
        ExpressionValue value(&thread);
        for (int i = 0, n = table.Count(members); i < n; ++i) {
            const handles::HiSymHandle member = table.NextSymHandle(members);
            if (std::string(table.Name(member)) == "bytes") {
                CGenericSymHandle handle(context, ProgramFileContext::kHiTableKind);
                handle.high = member;
                ExpressionType type(&thread);
                type.SetFromSymbol(handle);
                value.SetValue(address, type);
            }
        }
        return value;
    }
};

TEST(ExpressionValue, PointedStringsAreReadFromTheThreadsMemory) {
    StringsOnThread on;
    ASSERT_TRUE(on.loaded);
    const std::string longText(150, 'x');
    on.Put(0x1000, longText);
    on.Put(0x2000, std::string(100, 'y'));
    on.Put(0x3000, "short");
    bool truncated = false;
    // A pointer: at most 100 characters, and whether the string goes on.
    EXPECT_EQ(on.CharPointer(0x1000).PointedStringText(truncated), std::string(100, 'x'));
    EXPECT_TRUE(truncated);
    EXPECT_EQ(on.CharPointer(0x2000).PointedStringText(truncated), std::string(100, 'y'));
    EXPECT_FALSE(truncated);
    EXPECT_EQ(on.CharPointer(0x3000).PointedStringText(truncated), "short");
    EXPECT_FALSE(truncated);
    EXPECT_EQ(on.CharPointer(0).PointedStringText(truncated), "");
    // Memory that is not there: no text.
    EXPECT_EQ(on.CharPointer(0x9000).PointedStringText(truncated), "");
    // An array of four: five bytes are read, four kept, and it is never truncated.
    const ExpressionValue array = on.ByteArray(0x3000);
    ASSERT_TRUE(array.type.IsCharArray());
    EXPECT_EQ(array.type.Size(false), 4);
    EXPECT_EQ(array.PointedStringText(truncated), "shor");
    EXPECT_FALSE(truncated);
    // Five bytes are read: the four of an array that ends where memory does are not shown.
    on.comms->PutBytes(0x8ffc, {'a', 'b', 'c', 'd'});
    EXPECT_EQ(on.ByteArray(0x8ffc).PointedStringText(truncated), "");
    on.comms->PutBytes(0x8ffb, {'a', 'b', 'c', 'd'});
    EXPECT_EQ(on.ByteArray(0x8ffb).PointedStringText(truncated), "abcd");
    // And so are the 101 bytes of a pointer's string.
    on.Put(0x9000 - 50, "near the end");
    EXPECT_EQ(on.CharPointer(0x9000 - 50).PointedStringText(truncated), "");
    // Anything but a character pointer or array has no string.
    ExpressionType integer(&on.thread);
    integer.SetBasicKind(kInt, true);
    ExpressionValue number(&on.thread);
    number.SetValue(std::uint64_t(0x3000), integer);
    EXPECT_EQ(number.PointedStringText(truncated), "");
}

// Every symbol of the program's table found by name, by its handle.
std::vector<std::pair<std::string, handles::HiSymHandle>>
NamedSymbols(expr_test::FixtureThread& on) {
    std::vector<std::pair<std::string, handles::HiSymHandle>> named;
    for (const char* name : on.Table()->AllNames()) {
        std::vector<handles::HiSymHandle> found;
        on.Table()->LookUpAllScopes(name, found, 0);
        for (const handles::HiSymHandle& symbol : found)
            named.emplace_back(name, symbol);
    }
    return named;
}

// The fixture program loaded on the thread's context (over the last, or after a reload) and its
// tables read; false when it does not load.
bool LoadFixtureProgram(expr_test::FixtureThread& on, const char* program, bool reload) {
    DummyProgress quiet;
    if (reload)
        on.context->Reload(quiet, false);
    if (on.context->ProgramFile()
            ->LoadProgram(expr_test::FixtureProgram(program), false, false, false, nullptr)
            .second == 0)
        return false;
    on.context->LoadTables(quiet);
    return true;
}

// The type SetFromSymbol gives the handle of the program's table.
ExpressionType TypeOfSymbol(expr_test::FixtureThread& on, const handles::HiSymHandle& handle) {
    CGenericSymHandle symbol(on.context, ProgramFileContext::kHiTableKind);
    symbol.high = handle;
    ExpressionType type(&on.thread);
    type.SetFromSymbol(symbol);
    return type;
}

// The sizes of the program's symbols and their types through ExpressionType, and the table's
// own size expressions for the same handles evaluated afresh (at the thread's address, as the
// context evaluates them; a reference's size is its target's).
struct SizeRow {
    std::string name;
    std::int32_t ofSymbol = 0;
    std::int32_t ofType = 0;
    std::int32_t fromTable = 0;
};

std::vector<SizeRow> SizesOf(expr_test::FixtureThread& on,
                             const std::vector<std::pair<std::string, handles::HiSymHandle>>& of) {
    std::vector<SizeRow> rows;
    symbols::CHiSymbolTable& table = *on.Table();
    for (const auto& [name, handle] : of) {
        const ExpressionType type = TypeOfSymbol(on, handle);
        const handles::HiTypeHandle typeHandle = table.TypeHandle(handle);
        ExpressionType typeOnly(&on.thread);
        typeOnly.type =
            CGenericTypeHandle(typeHandle, on.context, ProgramFileContext::kHiTableKind);
        typeOnly.kind = type.kind;
        SizeRow row;
        row.name = name;
        row.ofSymbol = type.Size(false);
        row.ofType = typeOnly.Size(false);
        const int kind = table.Type(typeHandle);
        const bool reference =
            kind == CHiSymbolTableTypes::bt_ref || kind == CHiSymbolTableTypes::bt_rvref;
        row.fromTable = on.context->EvaluateSizeExpression(
            table.SizeExpression(reference ? table.ReferencedHandle(typeHandle) : typeHandle,
                                 on.context->SizeEvaluationBase()));
        rows.push_back(row);
    }
    return rows;
}

TEST(ExpressionTypeSizes, KeptSizesAreTheTablesAndFollowTheProgramAfterAReload) {
    expr_test::FixtureThread on(expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                TargetAddress::kind_32);
    ASSERT_TRUE(on.loaded);
    // Every global variable of the first program, by its handle there.
    std::vector<std::pair<std::string, handles::HiSymHandle>> globals;
    for (const auto& named : NamedSymbols(on))
        if (on.Table()->Kind(named.second) == symbols::CHiSymbolTable::sk_var)
            globals.push_back(named);
    ASSERT_GT(globals.size(), 10u);
    ASSERT_EQ(on.context->KeptSizeCount(), 0u);
    const std::vector<SizeRow> first = SizesOf(on, globals);
    EXPECT_GT(on.context->KeptSizeCount(), globals.size());
    // Asked again, the kept sizes answer the same.
    const std::vector<SizeRow> again = SizesOf(on, globals);
    // Each is found by its handle alone, as sizes are looked up before the handle is checked
    // (an array without a count has no size to keep).
    for (std::size_t i = 0; i < globals.size() && i < first.size(); ++i) {
        std::int32_t kept = -1;
        const bool found = on.context->KeptSymbolSize(globals[i].second, kept);
        EXPECT_EQ(found, first[i].ofSymbol != 0) << first[i].name;
        if (found)
            EXPECT_EQ(kept, first[i].ofSymbol) << first[i].name;
    }
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].ofSymbol, first[i].fromTable) << first[i].name;
        EXPECT_EQ(first[i].ofType, first[i].fromTable) << first[i].name;
        EXPECT_EQ(again[i].ofSymbol, first[i].ofSymbol) << first[i].name;
        EXPECT_EQ(again[i].ofType, first[i].ofType) << first[i].name;
    }

    // Another program: the same handles answer what its table says, not what was kept. The
    // handles number the entries, so the same source under another DWARF version answers the
    // first program's sizes, and a C++ program others.
    const struct {
        const char* how;
        const char* program;
        bool reload;
    } changes[] = {{"a reload", "cxx_be_dwarf4", true},
                   {"a program loaded over the last", "c_le_dwarf5_O0", false},
                   {"another reload", "cxx_be_dwarf4", true}};
    std::vector<std::vector<SizeRow>> steps{first};
    for (const auto& change : changes) {
        ASSERT_TRUE(LoadFixtureProgram(on, change.program, change.reload)) << change.how;
        EXPECT_EQ(on.context->KeptSizeCount(), 0u) << change.how;
        const std::vector<SizeRow> after = SizesOf(on, globals);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].ofSymbol, after[i].fromTable) << change.how << ": " << after[i].name;
            EXPECT_EQ(after[i].ofType, after[i].fromTable) << change.how << ": " << after[i].name;
            changed += after[i].ofSymbol != steps.back()[i].ofSymbol;
        }
        // The change shows in some sizes, so that a stale answer would.
        EXPECT_GT(changed, 0u) << change.how;
        steps.push_back(after);
    }
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(steps[2][i].ofSymbol, first[i].ofSymbol) << first[i].name;
        EXPECT_EQ(steps[3][i].ofSymbol, steps[1][i].ofSymbol) << first[i].name;
    }
}

// The debug information's answers of a lookup by name: each names the symbol of that name in the
// program's table now.
void ExpectLookupsOfTheTable(expr_test::FixtureThread& on, const std::vector<std::string>& names,
                             const char* when, std::size_t& answered) {
    for (const std::string& name : names) {
        std::vector<ProgramFileContext::SymbolLookupResult> first, again;
        on.context->FindSymbols(name.c_str(), first, CGenericScopeHandle(on.context, 0),
                                ProgramFileContext::kFindAny, {});
        on.context->FindSymbols(name.c_str(), again, CGenericScopeHandle(on.context, 0),
                                ProgramFileContext::kFindAny, {});
        ASSERT_EQ(again.size(), first.size()) << when << ": " << name;
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_TRUE(again[i].symbol == first[i].symbol) << when << ": " << name;
            if (!first[i].symbol.InHighLevelTable())
                continue;
            ++answered;
            const handles::HiSymHandle symbol = first[i].symbol.symbol;
            ASSERT_FALSE(on.Table()->IsABadHandle(symbol)) << when << ": " << name;
            EXPECT_STREQ(on.Table()->Name(symbol), name.c_str()) << when << ": " << name;
        }
    }
}

TEST(ProgramFileLookups, KeptLookupsNameTheTablesSymbolsAndFollowAReload) {
    expr_test::FixtureThread on(expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                TargetAddress::kind_32);
    ASSERT_TRUE(on.loaded);
    std::vector<std::string> names;
    for (const char* name : on.Table()->AllNames())
        names.push_back(name);
    ASSERT_GT(names.size(), 10u);
    std::size_t answered = 0;
    ExpectLookupsOfTheTable(on, names, "the first program", answered);
    EXPECT_GE(answered, 10u);
    EXPECT_GT(on.context->KeptLookupCount(), 10u);
    // The C++ program, and the first again: what was kept goes, and the same names answer the
    // symbols of the program loaded.
    for (const char* program : {"cxx_be_dwarf4", "c_be_dwarf2_O0"}) {
        ASSERT_TRUE(LoadFixtureProgram(on, program, true)) << program;
        EXPECT_EQ(on.context->KeptLookupCount(), 0u) << program;
        answered = 0;
        ExpectLookupsOfTheTable(on, names, program, answered);
        EXPECT_GT(answered, 0u) << program;
    }
}

// What SetFromSymbol gives each symbol beside what the program's table says of it now.
struct SymbolTypeRow {
    std::string name;
    bool good = false;
    bool sameType = false;
    int kind = 0;
    int tableKind = -1;
};
std::vector<SymbolTypeRow>
SymbolTypesOf(expr_test::FixtureThread& on,
              const std::vector<std::pair<std::string, handles::HiSymHandle>>& symbols) {
    std::vector<SymbolTypeRow> rows;
    symbols::CHiSymbolTable& table = *on.Table();
    for (const auto& [name, handle] : symbols) {
        const ExpressionType type = TypeOfSymbol(on, handle);
        SymbolTypeRow row;
        row.name = name;
        row.kind = type.kind;
        row.good = !table.IsABadHandle(handle) && !table.IsABadHandle(table.TypeHandle(handle));
        if (row.good) {
            row.sameType = type.type.high == table.TypeHandle(handle);
            row.tableKind = static_cast<int>(table.Type(table.TypeHandle(handle)));
        } else {
            row.sameType = IsBadTypeHandle(type.type);
            row.tableKind = kUnknown;
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(ExpressionTypeSymbols, KeptSymbolTypesAreTheTablesAndFollowAReload) {
    // The C program of the string tests, its memory aside.
    StringsOnThread on;
    ASSERT_TRUE(on.loaded);
    const handles::HiSymHandle firstSymbol = NamedSymbols(on).front().second;
    std::uint64_t lastGeneration = 0;
    // The first program, then others over it: in each, asked twice, the second answer is the
    // kept one, and both are the table's; nothing kept before a load stands after it.
    for (const char* program : {"c_be_dwarf2_O0", "cxx_be_dwarf4", "c_le_dwarf5_O0"}) {
        if (lastGeneration != 0)
            ASSERT_TRUE(LoadFixtureProgram(on, program, true)) << program;
        EXPECT_NE(on.context->TablesGeneration(), lastGeneration) << program;
        lastGeneration = on.context->TablesGeneration();
        handles::HiTypeHandle keptType;
        int keptKind = -1;
        EXPECT_FALSE(on.context->KeptSymbolType(*on.Table(), firstSymbol, keptType, keptKind))
            << program;
        const std::vector<std::pair<std::string, handles::HiSymHandle>> named = NamedSymbols(on);
        ASSERT_GT(named.size(), 10u) << program;
        for (const char* when : {"first", "kept"}) {
            std::size_t good = 0;
            for (const SymbolTypeRow& row : SymbolTypesOf(on, named)) {
                EXPECT_TRUE(row.sameType) << program << " " << when << ": " << row.name;
                EXPECT_EQ(row.kind, row.tableKind) << program << " " << when << ": " << row.name;
                good += row.good;
            }
            EXPECT_GT(good, 10u) << program << " " << when;
        }
        EXPECT_TRUE(
            on.context->KeptSymbolType(*on.Table(), named.front().second, keptType, keptKind))
            << program;
        EXPECT_EQ(on.context->TablesGeneration(), lastGeneration) << program;
    }
}

TEST(ExpressionValue, FreshValuesAndAddresses) {
    StringsOnThread on;
    ASSERT_TRUE(on.loaded);
    const ExpressionValue fresh(&on.thread);
    EXPECT_EQ(fresh.type.kind, kUnknown);
    EXPECT_FALSE(fresh.value.valid());
    EXPECT_EQ(fresh.RegisterReference().number, 0xffffu);
    EXPECT_TRUE(fresh.registerList.empty());
    EXPECT_EQ(fresh.registerSet, -1);
    EXPECT_FALSE(fresh.HasAddress());
    // A pointer on a thread of 32-bit addresses keeps its low half only.
    ExpressionValue pointer = on.CharPointer(0x123456789abcdef0ULL);
    EXPECT_TRUE(pointer.ToLargeInt().is_uint32());
    EXPECT_EQ(pointer.ToLargeInt().to_uint64(), 0x9abcdef0u);
    const TargetAddress address = pointer.AsAddress();
    EXPECT_EQ(address.value, 0x9abcdef0u);
    EXPECT_EQ(address.kind, TargetAddress::kind_32);
    // Setting an address empties the pieces, and so does clearing it.
    pointer.pieces.emplace_back(1, 2);
    pointer.SetAddress(0x80);
    EXPECT_TRUE(pointer.HasAddress());
    EXPECT_TRUE(pointer.pieces.empty());
    pointer.pieces.emplace_back(1, 2);
    pointer.ClearAddress();
    EXPECT_FALSE(pointer.HasAddress());
    EXPECT_EQ(pointer.Address(), 0u);
    EXPECT_TRUE(pointer.pieces.empty());
}

TEST(ExpressionValue, TypeNamesShowTheirMemorySpace) {
    StringsOnThread on;
    ASSERT_TRUE(on.loaded);
    ExpressionValue value(&on.thread);
    ExpressionType integer(&on.thread);
    integer.SetBasicKind(kInt, true);
    value.SetValue(std::int64_t(1), integer);
    EXPECT_EQ(value.TypeNameText(0), "int");
    // The base thread has one memory space, 0 "Ram": other numbers add nothing.
    value.memorySpace = 0;
    EXPECT_EQ(value.TypeNameText(0), "int");
    value.memorySpace = 5;
    EXPECT_EQ(value.TypeNameText(0), "int");
    // A type the tables cannot name.
    ExpressionValue unknown(&on.thread);
    EXPECT_EQ(unknown.TypeNameText(0), "Unknown Return Type");
}

TEST(ExpressionValue, DisplayRadixAndFormats) {
    StringsOnThread on;
    ASSERT_TRUE(on.loaded);
    ExpressionValue value(&on.thread);
    value.type.SetBasicKind(kUnsignedInt, true);
    EXPECT_EQ(value.DisplayRadix(0), 16);
    EXPECT_EQ(value.DisplayRadix(8), 8);
    EXPECT_EQ(value.DisplayRadix(1), 10);
    EXPECT_EQ(value.DisplayRadix(20), 10);
    value.type.SetBasicKind(kInt, true);
    EXPECT_EQ(value.DisplayRadix(0), 10);
    // A kind whose default is changed, and one outside the table, which stays at 16.
    SetDefaultRadixOfKind(kUnsignedShort, 8);
    value.type.SetBasicKind(kUnsignedShort, true);
    EXPECT_EQ(value.DisplayRadix(0), 8);
    SetDefaultRadixOfKind(kUnsignedShort, 20);
    EXPECT_EQ(value.DisplayRadix(0), 10);
    SetDefaultRadixOfKind(kUnsignedShort, 16);
    SetDefaultRadixOfKind(99, 8);
    EXPECT_EQ(DefaultRadixOfKind(99), 16);

    struct Row {
        std::int32_t radix;
        std::uint32_t flags;
        std::int32_t storedRadix;
        std::uint32_t storedFlags;
    };
    const Row rows[] = {
        {static_cast<std::int32_t>(0x80000008u), 0x60, 16, 0x22},
        {static_cast<std::int32_t>(0x80000001u), 0x61, 2, 0x22},
        {static_cast<std::int32_t>(0x80000004u), 0x60, 10, 0x22},
        {static_cast<std::int32_t>(0x80000003u), 0x60, 0, 0x22},
        {static_cast<std::int32_t>(0x80000008u), 0x20, static_cast<std::int32_t>(0x80000008u),
         0x20},
        {static_cast<std::int32_t>(0xC0000008u), 0x60, static_cast<std::int32_t>(0xC0000008u),
         0x22},
        {8, 0x60, 8, 0x22},
    };
    for (const Row& row : rows) {
        ValueFormat format;
        format.Set(row.radix, row.flags, true, false, true);
        EXPECT_EQ(format.radix, row.storedRadix);
        EXPECT_EQ(format.flags, row.storedFlags);
        EXPECT_TRUE(format.showStrings);
        EXPECT_FALSE(format.showEnumValue);
        EXPECT_TRUE(format.showLocation);
        EXPECT_EQ(format.floatDigits, 8);
        EXPECT_EQ(format.doubleDigits, 17);
    }
    std::uint32_t flags = 0x13 | 0x40;
    std::int32_t radix = 8;
    AdjustPointerFormat(flags, radix);
    EXPECT_EQ(flags, 0x42u);
    EXPECT_EQ(radix, 0);
    flags = 0x3;
    radix = 8;
    AdjustPointerFormat(flags, radix);
    EXPECT_EQ(flags, 0x3u);
    EXPECT_EQ(radix, 8);
}

TEST(ExpressionValue, OutcomesHoldAValueOrSayWhyNot) {
    StringsOnThread on;
    ASSERT_TRUE(on.loaded);
    ExpressionValue value(&on.thread);
    value.SetValue(std::int64_t(42), ExpressionType(&on.thread, kInt));
    const ValueOrError good = ValueOrError::Value(value);
    EXPECT_TRUE(good.HasValue());
    EXPECT_EQ(good.ErrorText(), "");
    EXPECT_EQ(good.Get().AsInt64(), 42);
    const ValueOrError bad = ValueOrError::Error("Could not parse expression");
    EXPECT_FALSE(bad.HasValue());
    try {
        bad.Get();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Could not parse expression");
    }
    const ExpressionOptions options;
    EXPECT_FALSE(options.allowHandleReferences);
    EXPECT_FALSE(options.allowFunctionCalls);
    EXPECT_EQ(options.radix, 16);
    EXPECT_EQ(options.mode, 0);
    EXPECT_FALSE(options.scope.has_value());
    EXPECT_FALSE(options.readOnRunning);
}

} // namespace
