// The script-facing tables of the program-file context over the C programs of the DWARF
// fixtures, loaded with the DWARF readers, against gdb-multiarch reading the same file: the
// enumerators of the enumeration that the palette array holds, with their values, are those of
// gdb's ptype of the enumeration (what XQ's TypeEnumMembers answers), and the sizes of the
// enumeration and of the types of the static and global variables (the arrays among them) are
// gdb's sizeof. Static locals, which gdb does not see from the file scope, are passed over.

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/program_symbol_tables.h"
#include "foundation/tests/support/gdb_batch.h"
#include "objfile/obj_file_manager.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/hi_symbol_table.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

// The C programs of the fixtures: both byte orders, both address sizes, every DWARF version.
std::vector<std::string> TypePartsPrograms() {
    std::vector<std::string> programs;
    std::ifstream manifest(XQ_DWARF_FIXTURES_MANIFEST);
    std::string name, elf, walk;
    while (manifest >> name >> elf >> walk)
        if (name.rfind("c_", 0) == 0 || name.rfind("clang_", 0) == 0)
            programs.push_back(elf);
    return programs;
}

// A thread whose program file holds the program, its debug information read by the DWARF
// readers.
struct TypePartsOnThread {
    explicit TypePartsOnThread(const std::string& elf)
        : comms(boost::make_shared<xq_test::model_comms>()),
          thread(comms, xq_test::model_thread::DefaultId(), ProcessorEntry(),
                 elf.find("_r6") != std::string::npos ? TargetAddress::kind_64
                                                      : TargetAddress::kind_32),
          context(thread, CObjFileManager::Create(symbols::DwarfTableMaker())) {
        loaded = context.ProgramFile()->LoadProgram(elf, false, false, false, nullptr).second != 0;
        context.useFrame = false;
    }
    boost::shared_ptr<xq_test::model_comms> comms;
    xq_test::model_thread thread;
    ProgramFileContext context;
    bool loaded = false;
};

TEST(ProgramFileTypeParts, EnumeratorsAndSizesAreGdbs) {
    const std::vector<std::string> programs = TypePartsPrograms();
    ASSERT_GE(programs.size(), 8u);
    for (const std::string& elf : programs) {
        SCOPED_TRACE(elf);
        TypePartsOnThread on(elf);
        ASSERT_TRUE(on.loaded);
        symbols::CHiSymbolTable* table = on.context.HiSymbolTable();
        auto* tables = dynamic_cast<ProgramSymbolTables*>(on.context.programFile());
        ASSERT_NE(table, nullptr);
        ASSERT_NE(tables, nullptr);
        // The variables by name, with the sizes the tables give their types.
        std::map<std::string, std::uint32_t> sizes;
        handles::HiTypeHandle palette;
        for (const handles::HiSymHandle& variable : table->AllStaticGlobalVariables()) {
            handles::HiTypeHandle type;
            ASSERT_TRUE(tables->SymbolType(variable, type));
            const std::string name = tables->SymbolName(variable);
            sizes[name] = tables->TypeSize(type);
            if (name == "palette")
                palette = type;
        }
        ASSERT_TRUE(tables->ValidType(palette, TableKind::DebugInformation));
        const handles::HiTypeHandle colour = table->ElementHandle(palette);
        std::vector<std::string> asks;
        for (const auto& entry : sizes)
            asks.push_back("print sizeof(" + entry.first + ")");
        asks.push_back("print sizeof(enum colour)");
        asks.push_back("ptype enum colour");
        const std::vector<std::string> answers = test_support::gdb_batch_answers(XQ_GDB, elf, asks);
        // gdb's number, after its "$N = "; none for a name it does not see from the file scope
        // (a static local), which is passed over.
        const auto number = [](const std::string& text) -> std::string {
            const std::size_t equals = text.find(" = ");
            return text.rfind('$', 0) == 0 && equals != std::string::npos ? text.substr(equals + 3)
                                                                          : std::string();
        };
        std::size_t at = 0;
        int compared = 0;
        for (const auto& [name, size] : sizes) {
            const std::string expected = number(answers[at++]);
            if (expected.empty())
                continue;
            EXPECT_EQ(std::to_string(size), expected) << name;
            ++compared;
        }
        EXPECT_GE(compared, 5);
        EXPECT_EQ(std::to_string(tables->TypeSize(colour)), number(answers[at]));
        std::string listed;
        std::int64_t next = 0;
        for (const handles::HiSymHandle& member : tables->Enumerators(colour)) {
            const auto value = static_cast<std::int32_t>(tables->EnumeratorValue(member));
            listed += (listed.empty() ? "" : ", ") + tables->SymbolName(member);
            if (value != next)
                listed += " = " + std::to_string(value);
            next = value + 1;
        }
        EXPECT_EQ("type = enum colour {" + listed + "}", answers.back());
    }
}

} // namespace
