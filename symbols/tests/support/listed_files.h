#pragma once

// The members of a multiplexer for the tests of the union of source files: fake object files
// whose file tables list the names they are given, with the files that have line rows, as a
// DWARF reader would present a line table.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/extended_file_table.h"
#include "symbols/file_table_mux.h"
#include "symbols/symbol_table_maker.h"

namespace symbols_testing {

// A file name as the member table gives it, and whether the line table has a row of it.
struct ListedFile {
    ListedFile(std::string name, bool has_source = false, std::string raw = std::string())
        : name(std::move(name)), has_source(has_source), raw(std::move(raw)) {}
    std::string name;
    bool has_source = false;
    // Empty: the raw name is the name.
    std::string raw;
};

class ListedFileTable : public symbols::CFileTable {
public:
    ListedFileTable(CObjFile* file, std::vector<ListedFile> files);
    std::int32_t Elements() override { return static_cast<std::int32_t>(files_.size()); }
    const char* operator[](const H& file) override;
    const char* RawFilename(const H& file) override;
    bool HasSource(const H& file) override;
    H Index(const char* name) override;
    std::string Extensions() override { return extensions_; }
    CFileTable* AbbreviatedTable() override { return this; }

private:
    std::vector<ListedFile> files_;
    std::vector<std::string> raws_;
    std::string extensions_;
};

// A multiplexer of fake members, each loaded at a base of its own, with the table of each
// member, the union kept by the extended file, and the multiplexer's own table.
class ListedProgram {
public:
    ListedProgram();
    ~ListedProgram();
    // Loads a member with these files; answers its owner id.
    std::uint32_t Load(const std::string& path, std::vector<ListedFile> files);
    void Unload(const std::string& path);
    // The union's table over the current extended file, made once (or renewed from the previous
    // one when the extended file changed), merged when asked.
    symbols::CExtendedFileTable& Union(bool merge = true);
    symbols::CFileTableMux& Mux() { return *files_; }
    CObjFileMux& Objects() { return *mux_; }
    ListedFileTable* MemberTable(std::uint32_t owner);
    CObjFile* ExtendedFile();
    void DropPreviousUnion() { previous_.reset(); }

private:
    symbols::CFileTable* TableOf(CObjFile* file);

    CObjFileManagerImpl manager_{symbols::TableMaker()};
    std::map<std::string, std::vector<ListedFile>> listed_;
    std::unique_ptr<CObjFileMux> mux_;
    std::map<const CObjFile*, std::unique_ptr<ListedFileTable>> tables_;
    std::unique_ptr<symbols::CExtendedFileTable> union_;
    std::unique_ptr<symbols::CExtendedFileTable> previous_;
    std::unique_ptr<symbols::CDefaultFileTable> default_;
    std::unique_ptr<symbols::CFileTableMux> files_;
    std::uint64_t next_base_ = 0x01000000;
    bool members_changed_ = false;
};

// The file names of the line table of each unit of the file as llvm-dwarfdump (the tool's path)
// shows them: the name below its include directory (none for directory 0 before DWARF 5), whether
// a row names the file, and the name as recorded as the raw name.
std::vector<ListedFile> DwarfDumpFileNames(const std::string& tool, const std::string& path);

} // namespace symbols_testing
