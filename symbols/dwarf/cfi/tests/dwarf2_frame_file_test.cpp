#include "symbols/dwarf/cfi/dwarf2_frame_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/tests/support/program_output.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/support/debug_output.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/symbol_table_maker.h"

namespace {

using symbols::CObjFileFrames;

// One ELF file loaded as a session loads it, its tables reached inside a multiplexer operation.
struct LoadedFile {
    explicit LoadedFile(const std::string& path) : loaded(manager, 0, path) {
        if (loaded.main_owner != 0)
            file = loaded.mux->FileOfOwner(loaded.main_owner)->AsELFObj();
        if (file != nullptr)
            context = std::make_unique<CObjFileMuxContext>(*loaded.mux, "FrameFile");
    }
    CObjFileManagerImpl manager{symbols::TableMaker()};
    objfile_testing::LoadedProgram loaded;
    CELFObj* file = nullptr;
    std::unique_ptr<CObjFileMuxContext> context;
};

std::string cfi_program(const char* name) {
    return std::string(XQ_CFI_PROGRAMS_DIR) + "/" + name + ".elf";
}

// Every FDE of the map answers a CFA on the stack pointer at its first address.
void expect_cfa_on_sp_at_each_start(CObjFileFrames& frames) {
    for (const auto& entry : frames.Raw().Map()) {
        const symbols::CELFLocation& cfa = frames.CFARule(entry.low);
        ASSERT_EQ(cfa.OperandCount(), 2u) << std::hex << entry.low;
        EXPECT_EQ(cfa.Operands()[0].Unsigned(), 29u);
        EXPECT_EQ(cfa.Operands()[1].Signed(), 0);
    }
}

// The file's family, width, byte order and address text reach the tables.
TEST(CObjFileFrames, TheFilesSectionsAndSettingsMakeTheTables) {
    struct Case {
        const char* program;
        const char* miss;
    };
    for (const Case& c : {
             Case{"o32_le_O2", "fde_locations nothing for address 0x00000004"},
             Case{"n64_le_O0", "fde_locations nothing for address 0x0000000000000004"},
             Case{"o32_le_both_O0", "fde_locations nothing for address 0x00000004"},
         }) {
        const std::string path = cfi_program(c.program);
        SCOPED_TRACE(path);
        LoadedFile loaded(path);
        ASSERT_NE(loaded.file, nullptr);
        std::unique_ptr<CObjFileFrames> frames = CObjFileFrames::Make(*loaded.file, 1);
        ASSERT_NE(frames, nullptr);
        EXPECT_EQ(frames->Family(), 5);
        EXPECT_EQ(frames->MachineCode(), 8);
        EXPECT_EQ(frames->ProducerCode(), 1);
        try {
            frames->fde_locations(4);
            ADD_FAILURE() << "no exception";
        } catch (const symbols::CDWARF2Frames::nothing_for_item& e) {
            EXPECT_STREQ(e.what(), c.miss);
        }
        ASSERT_GT(frames->Raw().Map().size(), 5u);
        expect_cfa_on_sp_at_each_start(*frames);
    }
}

// The file's frame-map setting prints the FDE map once the map is built.
TEST(CObjFileFrames, TheFramesMapSettingPrintsTheMap) {
    LoadedFile loaded(cfi_program("o32_le_O2"));
    ASSERT_NE(loaded.file, nullptr);
    loaded.file->SetOperatingMode(1);
    loaded.file->SetDisplayFramesMap();
    std::ostringstream out;
    std::ostream* previous = ObjFileDebug::SetDebugStream(&out);
    std::unique_ptr<CObjFileFrames> frames = CObjFileFrames::Make(*loaded.file, 1);
    ObjFileDebug::SetDebugStream(previous);
    ASSERT_NE(frames, nullptr);
    EXPECT_NE(out.str().find("Frame Address Range -> Pointer Map"), std::string::npos) << out.str();
}

// A program built with unwind tables alone describes its frames in .eh_frame: without
// .debug_frame its tables come from there, each FDE with its CFA on the stack pointer at its
// first address; with neither section there are none.
TEST(CObjFileFrames, EhFrameAloneGivesTheTables) {
    const std::string both = cfi_program("o32_le_both_O0");
    // Named for this process: other trees may run the same test at the same time.
    const std::string scratch = ::testing::TempDir() + "/" + std::to_string(::getpid()) + "_";
    const std::string ehOnly = scratch + "cfi_no_debug_frame.elf";
    const std::string neither = scratch + "cfi_no_frames.elf";
    // The copies go when the test ends, however it ends.
    const std::shared_ptr<void> removal(nullptr, [&](void*) {
        std::remove(ehOnly.c_str());
        std::remove(neither.c_str());
    });
    test_support::shell_output(std::string(XQ_LLVM_OBJCOPY) + " --remove-section=.debug_frame " +
                               both + " " + ehOnly);
    test_support::shell_output(std::string(XQ_LLVM_OBJCOPY) + " --remove-section=.debug_frame " +
                               "--remove-section=.eh_frame " + both + " " + neither);
    LoadedFile loaded(ehOnly);
    ASSERT_NE(loaded.file, nullptr);
    std::unique_ptr<CObjFileFrames> frames = CObjFileFrames::Make(*loaded.file, 1);
    ASSERT_NE(frames, nullptr);
    // The program's two functions.
    ASSERT_EQ(frames->Raw().Map().size(), 2u);
    expect_cfa_on_sp_at_each_start(*frames);
    LoadedFile bare(neither);
    ASSERT_NE(bare.file, nullptr);
    EXPECT_EQ(CObjFileFrames::Make(*bare.file, 1), nullptr);
}

} // namespace
