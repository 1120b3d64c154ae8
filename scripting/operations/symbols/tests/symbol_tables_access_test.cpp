// The symbol, type and source line operations of the handler on a demonstration target, first
// without program files and then with a model of symbol tables given to its thread.

#include "scripting/operations/symbols/symbol_tables_access.h"

#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "scripting/operations/symbols/handle_text.h"
#include "scripting/operations/tests/support/demo_handler_session.h"
#include "scripting/operations/tests/support/model_program_symbols.h"
#include "scripting/operations/tests/support/raised_error.h"
#include "scripting/values/any.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using operations_test::DemoHandlerSession;
using operations_test::model_program_symbols;
using operations_test::Raised;
using operations_test::raised_error;
using Scripting::Any;

constexpr const char* kNoProgramFile = "No program file with symbols is loaded on the target.";

const std::string kSomeHandle = "##0x00000001000000000000002a";

TEST(SymbolTablesAccessTest, WithoutProgramFiles) {
    DemoHandlerSession session;
    Scripting::Handler& xq = session.handler;
    struct failure_case {
        const char* what;
        std::function<void()> call;
        const char* className;
        std::string text;
        const char* argument;
    };
    const failure_case cases[] = {
        {"TypeMembers", [&] { xq.TypeMembers(kSomeHandle); }, "Error", kNoProgramFile, ""},
        {"TypeBases", [&] { xq.TypeBases(kSomeHandle); }, "Error", kNoProgramFile, ""},
        {"TypeEnumMembers", [&] { xq.TypeEnumMembers(kSomeHandle); }, "Error", kNoProgramFile, ""},
        {"AllGlobals", [&] { xq.AllGlobals(); }, "Error", kNoProgramFile, ""},
        {"GetAllSourceFiles", [&] { xq.GetAllSourceFiles(); }, "Error", kNoProgramFile, ""},
        {"SourceFileInfoAt", [&] { xq.SourceFileInfoAt(Any(0x100u)); }, "Error", kNoProgramFile,
         ""},
        {"MacroValue", [&] { xq.MacroValue(kSomeHandle, 1, "M"); }, "Error", kNoProgramFile, ""},
        {"MacroValue of a bad handle", [&] { xq.MacroValue("##0x12", 1, "M"); }, "InvalidArgError",
         "'##0x12' is a badly formatted handle.", "FileHandle"},
        {"GetSourceLineInformation", [&] { xq.GetSourceLineInformation(kSomeHandle); }, "Error",
         kNoProgramFile, ""},
        {"GetSourceLineInformation of a bad handle",
         [&] { xq.GetSourceLineInformation(kSomeHandle + " "); }, "InvalidArgError",
         "'" + kSomeHandle + " ' is a badly formatted handle.", "FileHandle"},
        {"FindEnclosingFunction", [&] { xq.FindEnclosingFunction(Any(0x100u)); }, "Error",
         "Unable to find a preceding label.", ""},
    };
    for (const failure_case& c : cases) {
        const raised_error error = Raised(c.call);
        EXPECT_EQ(error.className, c.className) << c.what;
        EXPECT_EQ(error.text, c.text) << c.what;
        EXPECT_EQ(error.argument, c.argument) << c.what;
    }
    EXPECT_EQ(xq.FindNearestValidSourceLine("a.c", 3), -1);
    const raised_error lookUp = Raised([&] { xq.LookUpSymbol(Any(0x100u)); });
    EXPECT_EQ(lookUp.className, "InvalidArgError");
    EXPECT_EQ(lookUp.text.rfind("No symbol at address ", 0), 0u) << lookUp.text;
    EXPECT_EQ(lookUp.argument, "Address");
}

class SymbolTablesAccessWithTablesTest : public ::testing::Test {
protected:
    SymbolTablesAccessWithTablesTest() {
        session.facade.FindThread(session.Thread())->target()->SetProgramFile(tables.get());
        intType = tables->AddType(7, 4, "int");
        structType = tables->AddType(27, 8, "struct pair");
        first = tables->AddSymbol(4, "first", intType);
        tables->AddMember(structType, first);
        tables->AddMember(structType, tables->AddSymbol(6, "method", intType));
        tables->AddMember(structType, tables->AddSymbol(4, "second", intType));
        file = tables->AddFile("/src", "lib/a.c", 12);
        tables->AddCode(file, 3, {0x80001000});
        tables->AddCode(file, 4, {0x80001008});
        tables->AddCode(file, 10, {0x80001020, 0x80002020});
    }

    std::vector<std::string> MemberNames(const Any& list) {
        std::vector<std::string> names;
        for (const Any& description : list.ToVector()) {
            names.push_back(description.get_element(1).to_string());
        }
        return names;
    }

    ~SymbolTablesAccessWithTablesTest() override {
        session.facade.FindThread(session.Thread())->target()->SetProgramFile(nullptr);
    }

    std::unique_ptr<model_program_symbols> tables = std::make_unique<model_program_symbols>();
    DemoHandlerSession session;
    handles::HiTypeHandle intType;
    handles::HiTypeHandle structType;
    handles::HiSymHandle first;
    handles::FileHandle file;
};

TEST_F(SymbolTablesAccessWithTablesTest, TypeHandlesWithAndWithoutThePrefix) {
    Scripting::Handler& xq = session.handler;
    const std::vector<std::string> members{"first", "second"};
    EXPECT_EQ(MemberNames(xq.TypeMembers(symbol_texts::HandleText(structType))), members);
    EXPECT_EQ(MemberNames(xq.TypeMembers(symbol_texts::HandleDigits(structType))), members);
    const handles::HiTypeHandle pointer = tables->AddDerivedType(24, structType, 4, 0, "pair *");
    EXPECT_EQ(MemberNames(xq.TypeMembers(symbol_texts::HandleText(pointer))), members);
    const handles::HiTypeHandle pointerToPointer =
        tables->AddDerivedType(24, pointer, 4, 0, "pair **");
    EXPECT_TRUE(MemberNames(xq.TypeMembers(symbol_texts::HandleText(pointerToPointer))).empty());

    const std::string unknown = symbol_texts::HandleText(handles::HiTypeHandle(1, 999));
    const raised_error invalid = Raised([&] { xq.TypeMembers(unknown); });
    EXPECT_EQ(invalid.className, "InvalidArgError");
    EXPECT_EQ(invalid.text, "'" + unknown + "' is not a valid type handle.");
    EXPECT_EQ(invalid.argument, "TypeHandle");
    const raised_error badly = Raised([&] { xq.TypeBases("pair"); });
    EXPECT_EQ(badly.text, "'pair' is a badly formatted handle.");
    EXPECT_EQ(badly.argument, "TypeHandle");
}

TEST_F(SymbolTablesAccessWithTablesTest, SourceFilesAndLines) {
    Scripting::Handler& xq = session.handler;
    const std::string handle = symbol_texts::HandleText(file);
    const Any lines = xq.GetSourceLineInformation(handle, 4);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.get_element(0).ToUInt32Vector(),
              (std::vector<std::uint32_t>{4, 0, 0x80001008}));
    EXPECT_EQ(lines.get_element(1).ToUInt32Vector(),
              (std::vector<std::uint32_t>{10, 0, 0x80001020, 0x80002020}));
    EXPECT_EQ(xq.GetSourceLineInformation(symbol_texts::HandleDigits(file), 0, 0).size(), 3u);

    const std::string unknown = symbol_texts::HandleText(handles::FileHandle(1, 999));
    const raised_error invalid = Raised([&] { xq.GetSourceLineInformation(unknown); });
    EXPECT_EQ(invalid.text, "'" + unknown + "' is not a valid file handle.");
    EXPECT_EQ(invalid.argument, "FileHandle");

    const Any at = xq.SourceFileInfoAt(Any(0x80001020u));
    ASSERT_EQ(at.size(), 7u);
    EXPECT_EQ(at.get_element(0).to_string(), symbol_texts::HandleDigits(file));
    EXPECT_EQ(at.get_element(1).to_string(), "/src/lib/a.c");
    EXPECT_EQ(at.get_element(2).to_string(), "");
    EXPECT_EQ(at.get_element(3).to_unsigned(), 10u);
    EXPECT_EQ(at.get_element(4).to_unsigned(), 0u);
    EXPECT_EQ(at.get_element(5).to_string(), "a.c");
    EXPECT_TRUE(at.get_element(6).to_bool());
    const Any nowhere = xq.SourceFileInfoAt(Any(0x80009000u));
    EXPECT_EQ(nowhere.get_element(0).to_string(), "");
    EXPECT_EQ(nowhere.get_element(3).to_unsigned(), 0u);
    EXPECT_FALSE(nowhere.get_element(6).to_bool());

    EXPECT_EQ(xq.GetAllSourceFiles().size(), 1u);
    EXPECT_EQ(xq.FindNearestValidSourceLine("lib/a.c", 5), 10);
    EXPECT_EQ(xq.FindNearestValidSourceLine("lib/a.c", 11), -1);
    EXPECT_EQ(xq.FindNearestValidSourceLine("b.c", 3), -1);
}

TEST_F(SymbolTablesAccessWithTablesTest, GlobalVariablesOnly) {
    tables->AddSymbol(3, "counter", intType);
    tables->AddSymbol(6, "main", intType);
    EXPECT_EQ(MemberNames(session.handler.AllGlobals()), (std::vector<std::string>{"counter"}));
}

} // namespace
