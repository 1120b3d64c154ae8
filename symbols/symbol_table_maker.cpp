#include "symbols/symbol_table_maker.h"

#include <mutex>

#include "objfile/elf/elf_obj.h"
#include "objfile/extended_obj_file.h"
#include "objfile/obj_file_mux.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/elf_lo_symbol_table.h"
#include "symbols/extended_file_table.h"
#include "symbols/extended_hi_symbol_table.h"
#include "symbols/file_table.h"
#include "symbols/file_table_mux.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/hi_symbol_table_mux.h"
#include "symbols/hi_tables_of_mux.h"
#include "symbols/lo_symbol_table.h"
#include "symbols/lo_symbol_table_mux.h"

namespace symbols {

namespace {

// How the high-level tables of a multiplexer reach its files' tables: the multiplexer's own as
// they stand, a member's as the multiplexer serves it (reading its debug tables the first time).
HiTablesOfMux hi_tables_of_mux(CObjFileMux* mux) {
    HiTablesOfMux tables;
    tables.own = [mux](CObjFile* file) -> CHiSymbolTable* {
        return file == mux ? mux->OwnHiSymbolTable() : file->HiSymbolTable();
    };
    tables.served = [mux](CObjFile* file) -> CHiSymbolTable* {
        return file == mux ? mux->OwnHiSymbolTable() : mux->HiSymbolTableOf(file);
    };
    tables.files = [mux](CObjFile* file) -> CFileTable* {
        return file == mux ? mux->OwnFileTable() : mux->FileTableOf(file);
    };
    return tables;
}

} // namespace

std::shared_ptr<CLoSymbolTable> CSymbolTables::DefaultLoSymbolTable(CObjFile& file) const {
    return std::make_shared<CDefaultLoSymbolTable>(&file);
}

std::shared_ptr<CHiSymbolTable> CSymbolTables::DefaultHiSymbolTable(CObjFile& file) const {
    return std::make_shared<CDefaultHiSymbolTable>(&file);
}

std::shared_ptr<CFileTable> CSymbolTables::DefaultFileTable(CObjFile& file) const {
    return std::make_shared<CDefaultFileTable>(&file);
}

std::shared_ptr<CLoSymbolTable>
CSymbolTables::ELFSectionSymbols(CELFObj& file, std::uint32_t section, bool dynamic) const {
    return CELFLoSymbolTable::ForSection(file, section, dynamic);
}

std::shared_ptr<CLoSymbolTable> CSymbolTables::ELFSegmentSymbols(CELFObj& file,
                                                                 std::uint32_t segment) const {
    return CELFLoSymbolTable::ForDynamicSegment(file, segment);
}

const void* CSymbolTables::ELFSymbolRecord(CLoSymbolTable& table, std::uint64_t index) const {
    auto* elf = dynamic_cast<CELFLoSymbolTable*>(&table);
    if (elf == nullptr || index > 0xFFFFFFFFu)
        return nullptr;
    return elf->RawRecord(static_cast<std::uint32_t>(index));
}

std::shared_ptr<CHiSymbolTable> CSymbolTables::ELFDebugSymbols(CELFObj&) const {
    return nullptr;
}

std::shared_ptr<CFileTable> CSymbolTables::ELFFileTable(CELFObj&, CHiSymbolTable&) const {
    return nullptr;
}

std::shared_ptr<CLoSymbolTable> CSymbolTables::LoSymbolTableMux(CObjFileMux& mux,
                                                                bool dynamic) const {
    CObjFileMux* owner = &mux;
    return std::make_shared<CLoSymbolTableMux>(mux, [owner, dynamic](CObjFile& file) {
        return dynamic ? owner->DynamicLinkageTableOf(&file) : owner->LinkageTableOf(&file);
    });
}

std::shared_ptr<CHiSymbolTable> CSymbolTables::HiSymbolTableMux(CObjFileMux& mux) const {
    return std::make_shared<CHiSymbolTableMux>(mux, hi_tables_of_mux(&mux));
}

std::shared_ptr<CFileTable> CSymbolTables::FileTableMux(CObjFileMux& mux) const {
    CObjFileMux* owner = &mux;
    return std::make_shared<CFileTableMux>(
        mux, [owner](CObjFile* file) { return owner->FileTableOf(file); });
}

std::shared_ptr<CHiSymbolTable>
CSymbolTables::ExtendedHiSymbolTable(CExtendedObjFile& file, CExtendedObjFile* previous) const {
    CObjFileMux* mux = &file.ObjFileMux();
    CHiSymbolTable* earlier = previous != nullptr ? previous->HiSymbolTable() : nullptr;
    if (earlier != nullptr)
        return std::make_shared<CExtendedHiSymbolTable>(&file, file.Identifier(),
                                                        hi_tables_of_mux(mux), *earlier);
    return std::make_shared<CExtendedHiSymbolTable>(&file, file.Identifier(),
                                                    hi_tables_of_mux(mux));
}

std::shared_ptr<CFileTable> CSymbolTables::ExtendedFileTable(CExtendedObjFile& file,
                                                             CExtendedObjFile* previous) const {
    auto* before =
        previous != nullptr ? dynamic_cast<CExtendedFileTable*>(previous->FileTable()) : nullptr;
    if (before != nullptr)
        return std::make_shared<CExtendedFileTable>(&file, *before);
    CExtendedObjFile* extended = &file;
    return std::make_shared<CExtendedFileTable>(&file, [extended](CObjFile* member) {
        return member != nullptr ? extended->ObjFileMux().FileTableOf(member) : nullptr;
    });
}

int CSymbolTables::SetupExtendedFileTable(CFileTable& table) const {
    return table.SetupTable() == nullptr ? 0 : 1;
}

void CSymbolTables::ResetCaches(CLoSymbolTable& table) const {
    table.ResetCaches();
}

void CSymbolTables::ResetCaches(CHiSymbolTable& table) const {
    table.ResetCaches();
}

bool CSymbolTables::HasDSPTypes(CHiSymbolTable& table) const {
    return table.HasDSPTypes();
}

namespace {

struct CurrentTableMaker {
    std::mutex lock;
    const std::shared_ptr<const CSymbolTableMaker> own = std::make_shared<const CSymbolTables>();
    std::shared_ptr<const CSymbolTableMaker> current = own;
};

CurrentTableMaker& current_table_maker() {
    static CurrentTableMaker maker;
    return maker;
}

} // namespace

std::shared_ptr<const CSymbolTableMaker> TableMaker() {
    CurrentTableMaker& maker = current_table_maker();
    std::lock_guard<std::mutex> hold(maker.lock);
    return maker.current;
}

std::shared_ptr<const CSymbolTableMaker>
ReplaceTableMaker(std::shared_ptr<const CSymbolTableMaker> replacement) {
    CurrentTableMaker& maker = current_table_maker();
    std::lock_guard<std::mutex> hold(maker.lock);
    std::shared_ptr<const CSymbolTableMaker> previous = std::move(maker.current);
    maker.current = replacement ? std::move(replacement) : maker.own;
    return previous;
}

} // namespace symbols
