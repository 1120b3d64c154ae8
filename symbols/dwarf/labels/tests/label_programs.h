#pragma once

// A DWARF fixture program loaded with the DWARF readers, as the label and coordinate tests read
// it: the multiplexer, and the program's reader with its tables built.

#include <string>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace label_testing {

struct LabelProgram {
    explicit LabelProgram(const std::string& elf) : loaded(manager, 0, elf) {
        if (loaded.main_owner == 0)
            return;
        CObjFile* file = loaded.mux->FileOfOwner(loaded.main_owner);
        reader = dynamic_cast<symbols::CDWARF*>(loaded.mux->HiSymbolTableOf(file));
        if (reader != nullptr)
            reader->Process();
    }

    CObjFileManagerImpl manager{symbols::DwarfTableMaker()};
    objfile_testing::LoadedProgram loaded;
    symbols::CDWARF* reader = nullptr;
};

// The fixture program of that name; empty when the manifest has none.
inline std::string LabelFixturePath(const std::string& name) {
    for (const auto& f : dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST))
        if (f.name == name)
            return f.elf;
    return std::string();
}

} // namespace label_testing
