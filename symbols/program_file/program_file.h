#pragma once

// What a script holds for one program file: made from a file name by program_file::load_program
// or from the program file a target already has. It answers the entry point, whether debug
// information is present, the loader's warnings and the file's information record, and hands
// out the views of its sections, scopes, sources and symbols (program_file_views.h).

#include <cstdint>
#include <string>

#include "scripting/values/any.h"
#include "symbols/program_file/program_file_views.h"
#include "symbols/program_file/program_info.h"

class CObjFile;

class ProgramFile {
public:
    virtual ~ProgramFile();
    // Reads the linkage, dynamic linkage and debug-information tables, reporting to a script
    // progress object (empty: no progress).
    virtual void load_symbols(const Scripting::Any& progress = Scripting::Any()) = 0;
    virtual ProgramInfo program_info() = 0;
    virtual std::uint64_t entry_point() = 0;
    virtual SectionList* sections() = 0;
    // The program headers.
    virtual SectionList* segments() = 0;
    virtual bool has_debug_info() = 0;
    // Whether a member file has its debug information or its linkage symbols read.
    virtual bool loaded_symbols() = 0;
    // The source line, the best symbol, every symbol and the function scope at an address.
    virtual Source* source_at_address(std::uint64_t address) = 0;
    virtual Symbol* symbol_at_address(std::uint64_t address) = 0;
    virtual SymbolList* symbols_at_address(std::uint64_t address) = 0;
    virtual Scope* scope_at_address(std::uint64_t address) = 0;
    virtual SymbolScopeList* lookup_name_in_all_scopes(const std::string& name) = 0;
    virtual SymbolScopeList* lookup_name_in_scope(const std::string& name, Scope* scope) = 0;
    // The files of the file table; with `only_with_source` those the debug information has
    // lines of.
    virtual SourceFileList* source_files(bool only_with_source = true) = 0;
    virtual SymbolList* global_symbols() = 0;
    // One line per warning of the load, as a list of strings.
    virtual Scripting::Any warnings() = 0;
};

namespace program_file {

// Address modes handed to the object-file layer: 1 for 32-bit, 2 for 64-bit, 0 to let the
// file decide.
int AddressModeOf(int requested);
// A new program file that the caller owns. Raises Scripting::ProgramFileError or
// Scripting::NotAnELF when the file cannot be read.
ProgramFile* load_program(const std::string& name, bool load_symbols = true,
                          const Scripting::Any& progress = Scripting::Any(), int address_mode = 0);
// The information of a named file, without keeping the file.
ProgramInfo program_info(const std::string& name);
// A new program file over a target's multiplexed program file, or none for any other file.
ProgramFile* MakeProgramFileOf(CObjFile* file);

} // namespace program_file
