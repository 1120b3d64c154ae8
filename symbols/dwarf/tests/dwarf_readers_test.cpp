// The reader each ELF file gets, over programs built by gcc with every DWARF version, both byte
// orders and both widths, and copies that llvm-objcopy gives a ".debug" section, rids of
// ".debug_info" or empties: llvm-dwarfdump says which version the file carries, readelf which
// debug sections it has, and the reader that the loaded file takes as its debug table answers
// for its own version. A load of such a file reports its progress to the end.

#include "symbols/dwarf/dwarf_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/obj_file_progress.h"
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
    bool operator==(const Chosen& o) const { return version == o.version && section == o.section; }
};

std::ostream& operator<<(std::ostream& out, const Chosen& c) {
    return out << "{" << c.version << " \"" << c.section << "\"}";
}

Chosen ChosenOf(CDWARF* reader) {
    if (reader == nullptr)
        return Chosen{0, ""};
    EXPECT_NE(reader->AsDWARF1() == nullptr, reader->AsDWARF2() == nullptr);
    return Chosen{reader->AsDWARF1() != nullptr ? 1 : 2, reader->DebugInfoSectionName()};
}

// The reader that the file as loaded takes for its debug table, and, for comparison, the one
// that the selection makes for the same file when asked on its own.
Chosen ReaderFor(const std::string& path) {
    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    objfile_testing::LoadedProgram program(manager, 1, path);
    CObjFile* file = program.mux->FileOfOwner(program.main_owner);
    Chosen chosen;
    if (file == nullptr || file->AsELFObj() == nullptr) {
        ADD_FAILURE() << path << " does not load as an ELF file";
        return chosen;
    }
    const CObjFileMuxContext context(*program.mux, "ReaderFor");
    auto* table = dynamic_cast<CDWARF*>(program.mux->HiSymbolTableOf(file));
    chosen = ChosenOf(table);
    EXPECT_EQ(file->AsELFObj()->HasDWARFTable(), table != nullptr);
    if (table != nullptr)
        EXPECT_EQ(table->OwningObjFile(), file);
    const std::unique_ptr<CDWARF> made = symbols::CreateDwarfReader(*file);
    EXPECT_EQ(ChosenOf(made.get()), chosen);
    return chosen;
}

// The reader that the rule asks for, from readelf's list of the file's sections: version 2-5
// with a ".debug_info" that is not empty, version 1 without any ".debug_info" but with a
// ".debug" that is not empty, else none.
Chosen ReadelfChoice(const std::string& path) {
    std::istringstream lines(
        test_support::shell_output(std::string(XQ_READELF) + " -S -W " + path));
    std::map<std::string, long> sizes;
    for (std::string line; std::getline(lines, line);) {
        // The rows of named sections: "[ n] name type address offset size ...".
        const std::size_t open = line.find('['), bracket = line.find(']');
        if (open == std::string::npos || bracket == std::string::npos ||
            line.find_first_not_of(" 0123456789", open + 1) != bracket)
            continue;
        std::istringstream fields(line.substr(bracket + 1));
        std::string name, type, address, offset, size;
        if (fields >> name >> type >> address >> offset >> size && name[0] == '.')
            sizes[name] = std::stol(size, nullptr, 16);
    }
    const auto info = sizes.find(".debug_info");
    if (info != sizes.end())
        return info->second > 0 ? Chosen{2, ".debug_info"} : Chosen{0, ""};
    const auto old = sizes.find(".debug");
    return old != sizes.end() && old->second > 0 ? Chosen{1, ".debug"} : Chosen{0, ""};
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
                const Chosen version2{2, ".debug_info"}, no_reader{0, ""};
                EXPECT_EQ(ReaderFor(path), version2);
                EXPECT_EQ(ReadelfChoice(path), version2);

                const std::string both = scratch.path() + name + ".both.o";
                Objcopy({"--add-section", ".debug=" + version1_data}, path, both);
                EXPECT_EQ(ReaderFor(both), version2);
                EXPECT_EQ(ReadelfChoice(both), version2);

                // Without ".debug_info" (and the relocations that name it), ".debug" is read.
                const std::string old = scratch.path() + name + ".v1.o";
                Objcopy({"-w", "--remove-section=.rel*", "--remove-section=.debug_info"}, both,
                        old);
                const Chosen version1{1, ".debug"};
                EXPECT_EQ(ReaderFor(old), version1);
                EXPECT_EQ(ReadelfChoice(old), version1);

                const std::string none = scratch.path() + name + ".none.o";
                Objcopy({"-w", "--remove-section=.rel*", "--remove-section=.debug_info"}, path,
                        none);
                EXPECT_EQ(ReaderFor(none), no_reader);
                EXPECT_EQ(ReadelfChoice(none), no_reader);

                // An empty ".debug_info" gives no reader, ".debug" or not.
                const std::string emptied = scratch.path() + name + ".empty.o";
                Objcopy({"--update-section", ".debug_info=" + empty}, both, emptied);
                EXPECT_EQ(ReaderFor(emptied), no_reader);
                EXPECT_EQ(ReadelfChoice(emptied), no_reader);
            }
    EXPECT_EQ(files, 16);
}

// What a load tells its progress object in operating mode 0: the positions in order, and for
// each phase whether it ran (0) or was passed over (47431), as first heard.
class LoadProgressRecorder : public CBrenmoorProgress {
public:
    int CurrentPhase() override { return 0; }
    int PhaseTotal() override { return 0; }
    bool Step(int base, int phase, std::int64_t position, std::int64_t total, int extra) override {
        EXPECT_EQ(base, progress_phase_load);
        EXPECT_EQ(total, CObjFileProgress::kLoadUnits);
        positions.push_back(position);
        heard.emplace(phase, extra);
        return true;
    }
    std::vector<std::int64_t> positions;
    std::map<int, int> heard;
};

TEST(ElfLoadProgress, ALoadEndsWithEveryPhaseRunOrPassedOver) {
    test_support::scratch_directory scratch;
    const std::string with_debug = objfile_testing::ElfFixturePath("dwarf4_o32_be");
    const std::string without_debug = scratch.path() + "nodebug.o";
    Objcopy({"-w", "--remove-section=.rel*", "--remove-section=.debug_info"}, with_debug,
            without_debug);
    const struct {
        const char* name;
        std::shared_ptr<const CSymbolTableMaker> maker;
        std::string path;
        // The entry decoder reads the abbreviations when the reader is made.
        bool reads_abbreviations;
    } cases[] = {
        {"with a DWARF reader", symbols::DwarfTableMaker(), with_debug, true},
        {"without debug information", symbols::DwarfTableMaker(), without_debug, false},
        {"with a maker that reads no debug information", symbols::TableMaker(), with_debug, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CObjFileManagerImpl manager{c.maker};
        const std::unique_ptr<CObjFileMux> mux = CObjFileMux::Create(&manager, 1, 0);
        LoadProgressRecorder recorder;
        ASSERT_NE(mux->LoadProgram(c.path, true, false, false, &recorder).second, 0u);
        // The tables in the order in which a thread's program load asks for them.
        mux->SetProgress(&recorder);
        mux->SetupTables();
        mux->LoSymbolTable();
        mux->HiSymbolTable();
        mux->FileTable();
        mux->SetProgress(nullptr);

        ASSERT_FALSE(recorder.positions.empty());
        EXPECT_EQ(recorder.positions.back(), CObjFileProgress::kLoadUnits);
        EXPECT_TRUE(std::is_sorted(recorder.positions.begin(), recorder.positions.end()));
        // The sections and the linkage symbols ran; the relocations ran when the file kept
        // relocations of its debug sections; a DWARF reader read the abbreviations and ran its
        // passes (the entries, the line tables' files, the declaration coordinates, the function
        // passes, the names), whose end closes the progress; every other counted phase was passed
        // over once the load had read its tables. This relocatable object leaves the function
        // passes no scope with code, so the line stages end at once (the pass tests flatten
        // linked programs).
        const bool passes = c.reads_abbreviations;
        for (int phase = progress_phase_load + 1; phase < progress_phase_not_required; ++phase) {
            const auto at = recorder.heard.find(phase);
            ASSERT_NE(at, recorder.heard.end()) << phase;
            const bool ran =
                phase == progress_phase_sections || phase == progress_phase_losyms ||
                phase == progress_phase_labels ||
                (passes &&
                 (phase == progress_phase_debug_abbrevs || phase == progress_phase_symbols ||
                  phase == progress_phase_files || phase == progress_phase_symbol_coordinates ||
                  phase == progress_phase_function_addresses || phase == progress_phase_functions ||
                  phase == progress_phase_function_noise2 || phase == progress_phase_names));
            if (phase != progress_phase_relocations)
                EXPECT_EQ(at->second, ran ? 0 : progress_phase_not_required) << phase;
        }
        EXPECT_EQ(recorder.heard.count(progress_phase_not_required), passes ? 1u : 0u);
    }
}

} // namespace
