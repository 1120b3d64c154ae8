#pragma once

// The symbol layer's maker of the tables that object files and multiplexers hold: the empty
// tables, the ELF symbol tables, the multiplexers' tables and the extended file's tables.

#include <memory>

#include "objfile/symbol_table_maker.h"

namespace symbols {

class CSymbolTables : public CSymbolTableMaker {
public:
    std::shared_ptr<CLoSymbolTable> DefaultLoSymbolTable(CObjFile& file) const override;
    std::shared_ptr<CHiSymbolTable> DefaultHiSymbolTable(CObjFile& file) const override;
    std::shared_ptr<CFileTable> DefaultFileTable(CObjFile& file) const override;
    std::shared_ptr<CLoSymbolTable> ELFSectionSymbols(CELFObj& file, std::uint32_t section,
                                                      bool dynamic) const override;
    std::shared_ptr<CLoSymbolTable> ELFSegmentSymbols(CELFObj& file,
                                                      std::uint32_t segment) const override;
    const void* ELFSymbolRecord(CLoSymbolTable& table, std::uint64_t index) const override;
    // None: the debug-information readers are above this layer (see DwarfTableMaker).
    std::shared_ptr<CHiSymbolTable> ELFDebugSymbols(CELFObj& file) const override;
    // None: the file keeps its empty source-file table.
    std::shared_ptr<CFileTable> ELFFileTable(CELFObj& file, CHiSymbolTable& table) const override;
    std::shared_ptr<CLoSymbolTable> LoSymbolTableMux(CObjFileMux& mux, bool dynamic) const override;
    std::shared_ptr<CHiSymbolTable> HiSymbolTableMux(CObjFileMux& mux) const override;
    std::shared_ptr<CFileTable> FileTableMux(CObjFileMux& mux) const override;
    // The extended file's high-level table: for now the empty table.
    std::shared_ptr<CHiSymbolTable>
    ExtendedHiSymbolTable(CExtendedObjFile& file, CExtendedObjFile* previous) const override;
    // The union of the members' files; a renewal shares the union of the file it renews.
    std::shared_ptr<CFileTable> ExtendedFileTable(CExtendedObjFile& file,
                                                  CExtendedObjFile* previous) const override;
    int SetupExtendedFileTable(CFileTable& table) const override;
    void ResetCaches(CLoSymbolTable& table) const override;
    void ResetCaches(CHiSymbolTable& table) const override;
    bool HasDSPTypes(CHiSymbolTable& table) const override;
};

// The maker of the tables without debug information, for the layers that read none: the symbol
// layer's own unless another was put in its place.
std::shared_ptr<const CSymbolTableMaker> TableMaker();
// Puts `maker` in the place of the maker that TableMaker answers (a null maker puts the symbol
// layer's own back) and answers the one it replaces. Object-file managers made before keep the
// maker they were given.
std::shared_ptr<const CSymbolTableMaker>
ReplaceTableMaker(std::shared_ptr<const CSymbolTableMaker> maker);

} // namespace symbols
