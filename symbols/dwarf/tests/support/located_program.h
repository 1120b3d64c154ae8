#pragma once

// A DWARF fixture program loaded with the DWARF readers as a session loads it, and its version 2
// to 5 reader with the tables built (null when the program has no such reader); and what gdb
// calls an entry of the reader.

#include <string>

#include "objfile/obj_file_manager.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/locations/entry_location_services.h"
#include "symbols/dwarf/locations/entry_locations.h"

namespace dwarf_testing {

struct LocatedProgram {
    explicit LocatedProgram(const std::string& elf);
    CObjFileManagerImpl manager;
    objfile_testing::LoadedProgram loaded;
    symbols::CDWARF2* reader = nullptr;
};

// The location engine over a located program's reader.
struct ProgramLocations {
    explicit ProgramLocations(symbols::CDWARF2& reader) : services(reader), engine(services) {}
    symbols::CDWARF2EntryLocationServices services;
    symbols::CEntryLocations engine;
};

// The qualified name gdb knows a type by ("(anonymous namespace)" for an unnamed namespace).
std::string QualifiedName(symbols::CDWARF& reader, const symbols::CDWARFEntry& type);

} // namespace dwarf_testing
