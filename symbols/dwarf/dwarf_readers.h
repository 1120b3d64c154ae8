#pragma once

// The two reader versions and the choice between them: the version 1 reader of ".debug" and
// the version 2-5 reader of ".debug_info" (symbols/dwarf/dwarf1/dwarf1_reader.h and
// symbols/dwarf/dwarf2/dwarf2_reader.h).

#include <memory>

#include "symbols/dwarf/dwarf1/dwarf1_reader.h"
#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/symbol_table_maker.h"

class CObjFile;

namespace symbols {

// The reader for a file's debug information: version 2-5 when it has ".debug_info", else
// version 1 when it has ".debug"; none when the section found is missing or empty. The file's
// linkage symbol table is loaded first. A ".debug_info" of 2 GiB or more is refused with a
// warning (47050), and the file has no reader: its entry offsets would reach the reader's
// synthetic ones.
std::unique_ptr<CDWARF> CreateDwarfReader(CObjFile& file);

// The symbol layer's tables with the DWARF readers: an ELF file's debug table is the reader
// that CreateDwarfReader chooses for it, and its file table the reader's.
class CDWARFSymbolTables : public CSymbolTables {
public:
    std::shared_ptr<CHiSymbolTable> ELFDebugSymbols(CELFObj& file) const override;
    // A DWARF reader's source-file table, which the file then shares with its reader.
    std::shared_ptr<CFileTable> ELFFileTable(CELFObj& file, CHiSymbolTable& table) const override;
};

// The maker that the layers which read programs' debug information hand in.
std::shared_ptr<const CSymbolTableMaker> DwarfTableMaker();

} // namespace symbols
