// Structure types that one unit only declares, completed from the unit that defines them, in
// both byte orders: the members and size of the completed type against gdb-multiarch's ptype and
// sizeof of the same program; and the tag keywords of casts against gdb's ptype of each.

#include "expr/names/struct_completion.h"
#include "expr/values/tests/support_fixture.h"
#include "symbols/dwarf/tests/support/fixture_programs.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using symbols::CHiSymbolTable;

// Each command becomes its own -ex argument between single quotes, so neither the path nor a
// command may contain one. -nx keeps gdb's start-up files from changing the output, and 2>&1 puts
// error messages into the returned text, where callers recognise a refused command by the absence
// of the expected prefix.
std::string GdbOutput(const std::string& elf, const std::vector<std::string>& commands) {
    std::string command = std::string(XQ_GDB) + " -batch -nx -ex 'file " + elf + "'";
    for (const std::string& c : commands)
        command += " -ex '" + c + "'";
    return dwarf_testing::CommandOutput(command + " 2>&1");
}

// The member names of gdb's ptype of a structure.
std::vector<std::string> GdbMembers(const std::string& elf, const std::string& expression) {
    std::istringstream lines(GdbOutput(elf, {"ptype " + expression}));
    std::vector<std::string> names;
    std::string line;
    while (std::getline(lines, line)) {
        // Only member lines carry a semicolon; the opening "type = struct record {" and the
        // closing brace are skipped.
        const std::size_t semicolon = line.find(';');
        if (semicolon == std::string::npos)
            continue;
        std::string declaration = line.substr(0, semicolon);
        // The array bound goes before the name is sought: "char text[8]" becomes "char text", and
        // the name is what follows the last blank or star. This suits plain, pointer and array
        // members, not bit fields or function pointers.
        const std::size_t bracket = declaration.find('[');
        if (bracket != std::string::npos)
            declaration.erase(bracket);
        // With neither blank nor star, npos + 1 wraps to 0 and the whole text is the name.
        const std::size_t start = declaration.find_last_of(" *") + 1;
        names.push_back(declaration.substr(start));
    }
    return names;
}

// Reads the number after the first "= ", so "$1 = 12" gives 12. Output without a value, such as an
// error message, gives -1, which no sizeof can equal.
std::int64_t GdbNumber(const std::string& elf, const std::string& expression) {
    const std::string output = GdbOutput(elf, {"print " + expression});
    const std::size_t equals = output.find("= ");
    return equals == std::string::npos ? -1 : std::stoll(output.substr(equals + 2));
}

// How many pointers were taken off a type, and the type found beneath them.
struct Layers {
    int count = 0;
    handles::HiTypeHandle inner;
};

// Works on its own copy of the handle, so the caller's type keeps its pointers. The limit of 8
// ends the loop even if a pointer type leads back to itself; the tests need at most two layers.
Layers Strip(CHiSymbolTable& table, handles::HiTypeHandle type) {
    Layers layers;
    while (table.Type(type) == CHiSymbolTable::bt_ptr && layers.count < 8) {
        type = table.PointedToHandle(type);
        ++layers.count;
    }
    layers.inner = type;
    return layers;
}

// The list handle is also the position in the list, moved on by each NextSymHandle, so the count
// is taken once before the first step. The order is kept because the result is compared element by
// element with gdb's.
std::vector<std::string> MemberNames(CHiSymbolTable& table, const handles::HiTypeHandle& type) {
    std::vector<std::string> names;
    handles::HiSymListHandle members = table.SUCMembersHandle(type);
    for (int i = 0, n = table.Count(members); i < n; ++i)
        names.push_back(table.Name(table.NextSymHandle(members)));
    return names;
}

TEST(StructCompletion, PointersToADeclaredStructureReachItsDefinition) {
    for (const char* variant : {"be_dwarf4", "el_dwarf2"}) {
        const std::string elf = std::string(XQ_OPAQUE_PROGRAMS) + variant + ".elf";
        expr_test::FixtureThread f(elf, TargetAddress::kind_32);
        ASSERT_TRUE(f.loaded) << elf;
        CHiSymbolTable& table = *f.Table();
        const std::vector<std::string> members = GdbMembers(elf, "struct record");
        // Stops here if gdb failed to run or printed something else; otherwise an empty list could
        // agree with a completion that found no members.
        ASSERT_EQ(members.size(), 3u) << elf;
        const std::int64_t size = GdbNumber(elf, "sizeof(struct record)");

        const std::pair<const char*, int> rows[] = {{"record_pointer", 1},
                                                    {"record_pointer_pointer", 2}};
        for (const auto& [name, depth] : rows) {
            ExpressionType type(&f.thread);
            type.SetFromSymbol(f.Symbol(name));
            const Layers before = Strip(table, type.type.high);
            // The state before completion is checked first: a type that already had a size would
            // let the test pass without any completion.
            ASSERT_EQ(before.count, depth) << variant << " " << name;
            ASSERT_EQ(table.Size(before.inner), 0) << "only declared in its unit: " << name;
            // One dereference of record_pointer gives the structure, but one of
            // record_pointer_pointer gives another pointer, 4 bytes on these 32-bit targets.
            EXPECT_EQ(GdbNumber(elf, std::string("sizeof(*") + name + ")"), depth == 1 ? size : 4);

            // True means the type was replaced. The pointers around the structure have to be
            // rebuilt over the definition, hence the same depth is expected afterwards.
            ASSERT_TRUE(expr_names::CompleteStructType(type)) << variant << " " << name;
            const Layers after = Strip(table, type.type.high);
            EXPECT_EQ(after.count, depth) << name;
            EXPECT_EQ(table.Size(after.inner), size) << variant << " " << name;
            EXPECT_EQ(MemberNames(table, after.inner), members) << variant << " " << name;
            EXPECT_TRUE(type.IsPointer());
            // Complete now: nothing more to do.
            EXPECT_FALSE(expr_names::CompleteStructType(type));
            // That answer is kept for the program's tables; the declared type itself is never
            // kept as complete, and completes again whenever it is asked.
            EXPECT_TRUE(f.context->KeptAsComplete(table, type.type.high)) << variant << " " << name;
            // A second operand set from the same symbol starts from the declared type again, since
            // completion changed only the handle held in the first one.
            ExpressionType again(&f.thread);
            again.SetFromSymbol(f.Symbol(name));
            EXPECT_FALSE(f.context->KeptAsComplete(table, again.type.high))
                << variant << " " << name;
            EXPECT_TRUE(expr_names::CompleteStructType(again)) << variant << " " << name;
            EXPECT_EQ(table.Size(Strip(table, again.type.high).inner), size)
                << variant << " " << name;
        }

        // Types that are not structures behind pointers stay as they are.
        ExpressionType integer(&f.thread);
        // Two ways to have nothing to complete: a type that is no structure, and an operand that
        // was never given a type.
        integer.SetBasicKind(base_kind::kInt, true);
        EXPECT_FALSE(expr_names::CompleteStructType(integer));
        ExpressionType none(&f.thread);
        EXPECT_FALSE(expr_names::CompleteStructType(none));
    }
}

} // namespace

namespace {

TEST(TagKeywords, TheTypeAgreesWithItsKeywordAsGdbChecksIt) {
    expr_test::FixtureThread f(expr_test::FixtureProgram("c_be_dwarf2_O0"), TargetAddress::kind_32);
    ASSERT_TRUE(f.loaded);
    const std::string elf = f.context->ProgramFileName();
    using expr_names::TagKeyword;
    struct Row {
        TagKeyword keyword;
        const char* text;
        const char* tag;
        // "struct" before a union's tag: accepted here, refused by gdb.
        bool unionUnderStruct;
    };
    // Expected answers come from gdb at run time, except in the row marked unionUnderStruct, where
    // the two are meant to differ.
    const Row rows[] = {
        {TagKeyword::unionType, "union", "value", false},
        {TagKeyword::structure, "struct", "value", true},
        {TagKeyword::unionType, "union", "flags", false},
        {TagKeyword::structure, "struct", "flags", false},
        {TagKeyword::enumeration, "enum", "colour", false},
        {TagKeyword::structure, "struct", "colour", false},
        {TagKeyword::enumeration, "enum", "flags", false},
    };
    for (const Row& row : rows) {
        std::vector<handles::HiSymHandle> tags;
        // The lookup can return symbols of other kinds under the same name, so only tags set the
        // type; if there are several, the last one stands.
        f.Table()->LookUpAllScopes(row.tag, tags, -2);
        CGenericTypeHandle type(f.context, ProgramFileContext::kHiTableKind);
        for (const handles::HiSymHandle& tag : tags)
            if (f.Table()->Kind(tag) == symbols::CHiSymbolTable::sk_tag)
                type.high = f.Table()->TypeHandle(tag);
        const std::string declaration = std::string(row.text) + " " + row.tag;
        // Searching backwards from position 0 tests the start of the text only. A successful ptype
        // begins with "type = ", so an error message counts as a refusal.
        const bool gdbAccepts = GdbOutput(elf, {"ptype " + declaration}).rfind("type = ", 0) == 0;
        EXPECT_EQ(expr_names::TagKeywordAgrees(row.keyword, type),
                  row.unionUnderStruct ? true : gdbAccepts)
            << declaration;
        // Confirms that gdb really refuses this row, so the exception cannot hide an agreement.
        if (row.unionUnderStruct)
            EXPECT_FALSE(gdbAccepts) << declaration;
    }
}

} // namespace

namespace {

TEST(TagScan, ATagOfThePartsOfTheProgramIsUniqueOnlyWhenTheyAgree) {
    for (const char* variant : {"be_dwarf4", "el_dwarf2"}) {
        const std::string elf = std::string(XQ_OPAQUE_PROGRAMS) + variant + ".elf";
        expr_test::FixtureThread f(elf, TargetAddress::kind_32);
        ASSERT_TRUE(f.loaded) << elf;
        // The declaration of record in one unit is passed over: its definition stands, of the
        // size gdb gives it.
        CGenericSymHandle symbol(f.context, ProgramFileContext::kHiTableKind);
        // Starts as true so that the check after the call shows the function cleared it.
        bool ambiguous = true;
        ASSERT_TRUE(expr_names::UniqueTagInProgram(*f.context, "record", symbol, ambiguous));
        EXPECT_FALSE(ambiguous);
        EXPECT_EQ(f.Table()->Size(f.Table()->TypeHandle(symbol.high)),
                  GdbNumber(elf, "sizeof(struct record)"));
        // clash has two members in one unit and one in the other (gdb: sizeof of each
        // variable).
        EXPECT_NE(GdbNumber(elf, "sizeof(clash_use)"), GdbNumber(elf, "sizeof(clash_define)"));
        // Both failures return false and only the flag tells them apart: true for definitions that
        // disagree, false for a tag found nowhere. The flag is still true from this call when the
        // unknown tag is looked up, so that lookup must reset it.
        EXPECT_FALSE(expr_names::UniqueTagInProgram(*f.context, "clash", symbol, ambiguous));
        EXPECT_TRUE(ambiguous);
        EXPECT_FALSE(expr_names::UniqueTagInProgram(*f.context, "no_such_tag", symbol, ambiguous));
        EXPECT_FALSE(ambiguous);
    }
}

} // namespace
