// Symbol descriptions over a model of the symbol tables: the flags, sizes, counts and texts of
// the type analysis, the search for data members through base classes, and the list scripts see.

#include "scripting/operations/symbols/symbol_description.h"

#include "scripting/operations/symbols/handle_text.h"
#include "scripting/operations/tests/support/model_program_symbols.h"

#include <gtest/gtest.h>

namespace {

using operations_test::model_program_symbols;
using Scripting::SymbolDescription;

// Kinds of the symbol tables.
enum : int {
    kChar = 2,
    kInt = 7,
    kUnsignedInt = 8,
    kEnum = 22,
    kReference = 23,
    kPointer = 24,
    kArray = 26,
    kClass = 27,
    kFunctionType = 28,
};
enum : int { kTag = 0, kVariable = 3, kMember = 4, kFunction = 6, kTypedef = 7 };

class SymbolDescriptionTest : public ::testing::Test {
protected:
    SymbolDescription Describe(const handles::HiTypeHandle& type, const std::string& text = "") {
        return SymbolDescription(tables.AddSymbol(kMember, "m", type), tables, text);
    }
    handles::HiTypeHandle ClassWithData() {
        const handles::HiTypeHandle type = tables.AddType(kClass, 4, "struct data");
        tables.AddMember(type, tables.AddSymbol(kMember, "x", intType));
        return type;
    }

    model_program_symbols tables;
    handles::HiTypeHandle charType = tables.AddType(kChar, 1, "char");
    handles::HiTypeHandle intType = tables.AddType(kInt, 4, "int");
    handles::HiTypeHandle unsignedType = tables.AddType(kUnsignedInt, 4, "  unsigned int ");
};

TEST_F(SymbolDescriptionTest, FlagsSizesAndCountsOfTheTypeKinds) {
    const handles::HiTypeHandle data = ClassWithData();
    const handles::HiTypeHandle empty = tables.AddType(kClass, 1, "struct empty");
    const handles::HiTypeHandle enumeration = tables.AddType(kEnum, 4, "enum colour");
    const handles::HiTypeHandle function = tables.AddType(kFunctionType, 0, "int (void)");
    struct type_case {
        const char* what;
        handles::HiTypeHandle type;
        std::uint32_t flags;
        std::uint32_t size;
        std::uint32_t elements;
    };
    const type_case cases[] = {
        {"pointer to char", tables.AddDerivedType(kPointer, charType, 4, 0, "char *"), 0x322, 4, 0},
        {"array of eight char", tables.AddDerivedType(kArray, charType, 8, 8, "char [8]"), 0x206, 8,
         8},
        {"array without a count", tables.AddDerivedType(kArray, intType, 0, 0, "int []"), 0x4, 0,
         0},
        {"unsigned int", unsignedType, 0, 4, 0},
        {"int", intType, 0x100, 4, 0},
        {"char", charType, 0x500, 1, 0},
        {"struct with data", data, 0xa, 4, 0},
        {"struct without members", empty, 0x8, 1, 0},
        {"pointer to struct with data", tables.AddDerivedType(kPointer, data, 4, 0, "data *"), 0x2a,
         4, 0},
        {"pointer to enum", tables.AddDerivedType(kPointer, enumeration, 4, 0, "colour *"), 0x32, 4,
         0},
        {"pointer to function", tables.AddDerivedType(kPointer, function, 4, 0, "int (*)(void)"),
         0xa0, 4, 0},
        {"pointer to pointer",
         tables.AddDerivedType(kPointer, tables.AddDerivedType(kPointer, intType, 4, 0, "int *"), 4,
                               0, "int **"),
         0x22, 4, 0},
        {"reference to int", tables.AddDerivedType(kReference, intType, 8, 0, "int &"), 0x140, 4,
         0},
        {"enum", enumeration, 0x10, 4, 0},
        {"function", function, 0x80, 0, 0},
    };
    for (const type_case& c : cases) {
        const SymbolDescription description = Describe(c.type);
        EXPECT_EQ(description.flags, c.flags) << c.what;
        EXPECT_EQ(description.size, c.size) << c.what;
        EXPECT_EQ(description.elementCount, c.elements) << c.what;
    }
}

TEST_F(SymbolDescriptionTest, TypeTextIsTheGivenOneOrTheTrimmedDeclaration) {
    EXPECT_EQ(Describe(unsignedType).typeText, "unsigned int");
    EXPECT_EQ(Describe(unsignedType, "uint32_t").typeText, "uint32_t");
    // A reference is described by the type it refers to.
    EXPECT_EQ(Describe(tables.AddDerivedType(kReference, intType, 8, 0, "int &")).typeText, "int");
    const SymbolDescription ellipsis(tables.AddSymbol(kMember, "...", intType), tables, "");
    EXPECT_EQ(ellipsis.typeText, "");
}

TEST_F(SymbolDescriptionTest, DataMembersAreFoundThroughBaseClasses) {
    const handles::HiTypeHandle onlyFunctions = tables.AddType(kClass, 1, "struct f");
    tables.AddMember(onlyFunctions, tables.AddSymbol(kFunction, "f", intType));
    tables.AddMember(onlyFunctions, tables.AddSymbol(kTypedef, "t", intType));
    tables.AddMember(onlyFunctions, tables.AddSymbol(kTag, "inner", intType));
    EXPECT_FALSE(SymbolDescription::HasDataMembers(tables, onlyFunctions));

    const handles::HiTypeHandle derived = tables.AddType(kClass, 4, "struct derived");
    tables.AddBase(derived, onlyFunctions);
    tables.AddBase(derived, ClassWithData());
    EXPECT_TRUE(SymbolDescription::HasDataMembers(tables, derived));
    EXPECT_EQ(Describe(derived).flags, 0xau);
}

TEST_F(SymbolDescriptionTest, AClassThatIsItsOwnBaseEndsTheSearch) {
    const handles::HiTypeHandle loop = tables.AddType(kClass, 1, "struct loop");
    tables.AddBase(loop, loop);
    const handles::HiTypeHandle other = tables.AddType(kClass, 1, "struct other");
    tables.AddBase(other, loop);
    tables.AddBase(loop, other);
    EXPECT_FALSE(SymbolDescription::HasDataMembers(tables, loop));
    EXPECT_EQ(tables.memberQuestions[loop], 1);
    EXPECT_EQ(tables.memberQuestions[other], 1);
    EXPECT_EQ(Describe(tables.AddDerivedType(kPointer, loop, 4, 0, "loop *")).flags, 0x28u);
}

TEST_F(SymbolDescriptionTest, TheListScriptsSee) {
    const handles::HiTypeHandle array = tables.AddDerivedType(kArray, charType, 8, 8, "char [8]");
    const handles::HiSymHandle symbol = tables.AddSymbol(kVariable, "name", array);
    const Scripting::Any list = SymbolDescription(symbol, tables, "").ToAny();
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list.get_element(0).to_string(), "char [8]");
    EXPECT_EQ(list.get_element(1).to_string(), "name");
    EXPECT_EQ(list.get_element(2).to_string(), symbol_texts::HandleText(symbol));
    EXPECT_EQ(list.get_element(3).ToInteger(), 0);
    EXPECT_FALSE(list.get_element(4).to_bool());
    EXPECT_FALSE(list.get_element(5).to_bool());
    EXPECT_EQ(list.get_element(6).to_string(), "");
    EXPECT_EQ(list.get_element(7).to_string(), symbol_texts::HandleText(array));
    EXPECT_EQ(list.get_element(8).to_unsigned(), 0x206u);
    EXPECT_EQ(list.get_element(9).to_unsigned(), 8u);
    EXPECT_EQ(list.get_element(10).to_unsigned(), 8u);
    EXPECT_EQ(list.get_element(11).to_string(), "");
    EXPECT_EQ(list.get_element(12).to_string(), "");
    // The signed field and the unsigned fields keep their type words.
    EXPECT_EQ(list.get_element(3).type(), 0x28204u);
    EXPECT_EQ(list.get_element(8).type(), 0x20204u);
}

TEST_F(SymbolDescriptionTest, ABadSymbolIsNamedWithQuestionMarksAndHasNoHandles) {
    const Scripting::Any list =
        SymbolDescription(handles::HiSymHandle(model_program_symbols::kOwner, 999), tables, "")
            .ToAny();
    EXPECT_EQ(list.get_element(1).to_string(), "???");
    EXPECT_EQ(list.get_element(2).to_string(), "");
    EXPECT_EQ(list.get_element(7).to_string(), "");
    EXPECT_EQ(list.get_element(8).to_unsigned(), 0u);
    EXPECT_EQ(list.get_element(9).to_unsigned(), 0u);
}

TEST_F(SymbolDescriptionTest, AnEvaluatedValueIsDescribedByItsOwnType) {
    // A value of a symbol read as another type (a cast), and a value of no symbol.
    const handles::HiSymHandle symbol = tables.AddSymbol(kVariable, "count", intType);
    const handles::HiTypeHandle pointer = tables.AddDerivedType(kPointer, charType, 4, 0, "char *");
    const SymbolDescription cast(symbol, pointer, tables, "");
    EXPECT_EQ(cast.name, "count");
    EXPECT_EQ(cast.typeText, "char *");
    EXPECT_EQ(cast.flags, 0x322u);
    const Scripting::Any computed =
        SymbolDescription(handles::NullHiSymHandle(), unsignedType, tables, "unsigned int").ToAny();
    EXPECT_EQ(computed.get_element(1).to_string(), "???");
    EXPECT_EQ(computed.get_element(2).to_string(), "");
    EXPECT_EQ(computed.get_element(7).to_string(), symbol_texts::HandleText(unsignedType));
    EXPECT_EQ(computed.get_element(8).to_unsigned(), 0u);
    EXPECT_EQ(computed.get_element(9).to_unsigned(), 4u);
    // A type the tables do not know leaves the description without one.
    const SymbolDescription unknown(
        symbol, handles::HiTypeHandle(model_program_symbols::kOwner, 999), tables, "");
    EXPECT_FALSE(unknown.hasType);
    EXPECT_EQ(unknown.size, 0u);
}

} // namespace
