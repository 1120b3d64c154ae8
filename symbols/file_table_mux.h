#pragma once

// The one file table of a loaded program: it holds no files itself, and sends each question
// either to the table of the member that made the handle it is given, or to the union of all
// members' files that the extended object file keeps. A walk over it yields the union's
// handles. Each question runs in an operation of the multiplexer named after it.

#include <cstdint>
#include <string>

#include "symbols/extended_file_table.h"
#include "symbols/file_table.h"

class CObjFileMux;

namespace symbols {

class CFileTableMux : public CFileTable {
public:
    CFileTableMux(CObjFileMux& mux, FileTableOfFile tables);

    std::int32_t Elements() override;
    H first_symbol() override;
    H iterate(H& file) override;
    // True at once for the null handle.
    bool IsABadHandle(const H& file) override;
    // The simple name of the one member that has the file.
    const char* ObjfileName(const H& file) override;
    const char* operator[](const H& file) override;
    const char* RawFilename(const H& file) override;
    bool HasSource(const H& file) override;
    H Index(const char* name) override;
    std::string Extensions() override;
    H Lookup(const char* name, H& first, H& last, bool range_only) override;
    H GetFileTableIndexOf(const H& position) override;
    H Next(const H& position) override;
    CFileTable* AbbreviatedTable() override;
    H ExternalFileHandle(const H& internal) override;
    H InternalFileHandle(const H& external) override;

private:
    // The table of the member with the handle's owner id (the default file's for an id no member
    // carries), and the union's.
    CFileTable& OfOwner(const H& file);
    CFileTable& Extended();

    CObjFileMux& mux_;
    FileTableOfFile tables_;
    CDefaultFileTable none_;
};

} // namespace symbols
