#pragma once

// How the tables of a multiplexer reach the high-level and source-file tables of its files,
// so that the tables here do not depend on how the object-file layer keeps them.

#include <functional>

#include "symbols/extended_file_table.h"
#include "symbols/hi_symbol_table.h"

class CObjFile;

namespace symbols {

using HiTableOfFile = std::function<CHiSymbolTable*(CObjFile*)>;

struct HiTablesOfMux {
    // CObjFile::HiSymbolTable of a file, the multiplexer's own included; null when it has none.
    HiTableOfFile own;
    // The table the multiplexer serves for a file (a member at a nonzero offset always, any
    // other not while the multiplexer defers setting tables up); the first request for a
    // member at an offset sets its tables up. Null when the file has none; when this is
    // empty, `own` serves.
    HiTableOfFile served;
    // CObjFile::FileTable of a file, the multiplexer's own included.
    FileTableOfFile files;

    CHiSymbolTable* Own(CObjFile* file) const { return own && file ? own(file) : nullptr; }
    CHiSymbolTable* Served(CObjFile* file) const {
        return served && file ? served(file) : Own(file);
    }
    CFileTable* Files(CObjFile* file) const { return files && file ? files(file) : nullptr; }
};

} // namespace symbols
