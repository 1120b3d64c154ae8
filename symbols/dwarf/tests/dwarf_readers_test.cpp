// The reader each ELF file gets, over programs built by gcc with every DWARF version, both byte
// orders and both widths, and copies that llvm-objcopy gives a ".debug" section, rids of
// ".debug_info" or empties: llvm-dwarfdump says which version the file carries, and the reader
// chosen answers for its own version.

#include "symbols/dwarf/dwarf_readers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/tests/support/elf_fixture_path.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/symbol_table_maker.h"

namespace {

using symbols::CDWARF;

// The version of the first unit, as llvm-dwarfdump reads it.
int DwarfdumpVersion(const std::string& path) {
    const std::string out =
        test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + " --debug-info " + path);
    const std::size_t at = out.find("version = 0x");
    return at == std::string::npos ? 0 : std::stoi(out.substr(at + 12, 4), nullptr, 16);
}

// What the file is given: the reader's version (0 for none) and its section name.
struct Chosen {
    int version = -1;
    std::string section;
};

Chosen ReaderFor(const std::string& path) {
    CObjFileManagerImpl manager{symbols::TableMaker()};
    objfile_testing::LoadedProgram program(manager, 1, path);
    CObjFile* file = program.mux->FileOfOwner(program.main_owner);
    Chosen chosen;
    if (file == nullptr)
        return chosen;
    // As the file's own set-up does, inside an operation of its multiplexer.
    const CObjFileMuxContext context(*program.mux, "CreateDwarfReader");
    std::unique_ptr<CDWARF> reader = symbols::CreateDwarfReader(*file);
    if (!reader)
        return Chosen{0, ""};
    EXPECT_EQ(reader->OwningObjFile(), file);
    EXPECT_NE(reader->AsDWARF1() == nullptr, reader->AsDWARF2() == nullptr);
    chosen.version = reader->AsDWARF1() != nullptr ? 1 : 2;
    chosen.section = reader->DebugInfoSectionName();
    return chosen;
}

void Objcopy(const std::vector<std::string>& options, const std::string& in,
             const std::string& out) {
    std::vector<std::string> arguments{"/usr/bin/llvm-objcopy-14"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(in);
    arguments.push_back(out);
    const test_support::program_result r = test_support::run_program(arguments);
    ASSERT_TRUE(r.succeeded()) << r.output;
}

TEST(DwarfReaderSelection, EveryVersionOrderAndWidth) {
    test_support::scratch_directory scratch;
    const std::string version1_data = scratch.path() + "debug.bin";
    const std::string empty = scratch.path() + "empty.bin";
    // Its bytes are not read: only the section's presence and size count.
    std::ofstream(version1_data) << "version 1 entries";
    std::ofstream(empty).close();
    int files = 0;
    for (const char* width : {"o32", "n64"})
        for (const char* order : {"be", "le"})
            for (int version = 2; version <= 5; ++version) {
                const std::string name =
                    "dwarf" + std::to_string(version) + "_" + width + "_" + order;
                SCOPED_TRACE(name);
                const std::string path = objfile_testing::ElfFixturePath(name.c_str());
                ASSERT_EQ(DwarfdumpVersion(path), version);
                ++files;
                const Chosen original = ReaderFor(path);
                EXPECT_EQ(original.version, 2);
                EXPECT_EQ(original.section, ".debug_info");

                const std::string both = scratch.path() + name + ".both.o";
                Objcopy({"--add-section", ".debug=" + version1_data}, path, both);
                EXPECT_EQ(ReaderFor(both).version, 2);

                // Without ".debug_info" (and the relocations that name it), ".debug" is read.
                const std::string old = scratch.path() + name + ".v1.o";
                Objcopy({"-w", "--remove-section=.rel*", "--remove-section=.debug_info"}, both,
                        old);
                const Chosen v1 = ReaderFor(old);
                EXPECT_EQ(v1.version, 1);
                EXPECT_EQ(v1.section, ".debug");

                const std::string none = scratch.path() + name + ".none.o";
                Objcopy({"-w", "--remove-section=.rel*", "--remove-section=.debug_info"}, path,
                        none);
                EXPECT_EQ(ReaderFor(none).version, 0);

                // An empty ".debug_info" gives no reader, ".debug" or not.
                const std::string emptied = scratch.path() + name + ".empty.o";
                Objcopy({"--update-section", ".debug_info=" + empty}, both, emptied);
                EXPECT_EQ(ReaderFor(emptied).version, 0);
            }
    EXPECT_EQ(files, 16);
}

} // namespace
