/*
 * Picks a DWARF reader for an object file by the debug section it holds, and offers that reader to
 * the symbol layer as the file's debug table. The debug table has to be made before the file
 * table, because the file table is asked of that same reader and its passes run at that moment.
 */
#include "symbols/dwarf/dwarf_readers.h"

#include "objfile/elf/elf_obj.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_mux.h"
#include "objfile/section_table.h"

namespace symbols {

std::unique_ptr<CDWARF> CreateDwarfReader(CObjFile& file) {
    CSectionTable* sections = file.SectionTable();
    if (sections == nullptr)
        return nullptr;
    bool version1 = false;
    handles::SectionHandle section = sections->Handle(".debug_info");
    if (sections->IsABadHandle(section)) {
        section = sections->Handle(".debug");
        version1 = true;
    }
    if (sections->IsABadHandle(section) || sections->Size(section) <= 0)
        return nullptr;
    // The size is known to be above zero here, so the cast to an unsigned type cannot turn a
    // negative size into a huge one.
    if (!version1 && static_cast<std::uint64_t>(sections->Size(section)) > kLargestDebugInfo) {
        file.ObjFileMux().ReportWarning(47050, ".debug_info");
        return nullptr;
    }
    file.LoSymbolTable();
    if (version1)
        return std::make_unique<CDWARF1>(&file, CDWARF1::EntryReaderFactory());
    return std::make_unique<CDWARF2>(&file);
}

std::shared_ptr<CHiSymbolTable> CDWARFSymbolTables::ELFDebugSymbols(CELFObj& file) const {
    return CreateDwarfReader(file);
}

std::shared_ptr<CFileTable> CDWARFSymbolTables::ELFFileTable(CELFObj& file,
                                                             CHiSymbolTable& table) const {
    // The reader's passes run once, right after it was made: the main pass fills the entry store
    // and the later passes build the tables from it.
    if (auto* reader = dynamic_cast<CDWARF*>(&table))
        return reader->Process();
    // A table that is no DWARF reader gets the base class's file table.
    return CSymbolTables::ELFFileTable(file, table);
}

std::shared_ptr<const CSymbolTableMaker> DwarfTableMaker() {
    static const std::shared_ptr<const CSymbolTableMaker> maker =
        std::make_shared<const CDWARFSymbolTables>();
    return maker;
}

} // namespace symbols
