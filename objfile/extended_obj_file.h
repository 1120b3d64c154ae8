#pragma once

// The pseudo member of a multiplexer that holds the type and source-file descriptions made
// outside the debug information of the loaded files. It answers like an empty file and shares
// the empty section and linkage tables of the multiplexer's default file.

#include <memory>

#include "objfile/obj_file.h"
#include "objfile/section_table.h"
#include "objfile/symbol_tables.h"

// The debug-symbol and source-file tables of the outside descriptions; a renewed extended file
// takes over those of the one it replaces.
class CExtendedHiSymbolTable : public CHiSymbolTable {
public:
    using CHiSymbolTable::CHiSymbolTable;
    std::int32_t Elements() override { return 0; }
};

class CExtendedFileTable : public CFileTable {
public:
    using CFileTable::CFileTable;
    std::int32_t Elements() override { return 0; }
};

class CExtendedObjFile : public CObjFile {
public:
    CExtendedObjFile(CObjFileMux& mux, std::uint32_t identifier);
    CExtendedObjFile(CObjFileMux& mux, std::uint32_t identifier, CExtendedObjFile& previous);

    CExtendedObjFile* AsExtendedObjFile() override { return this; }
    CSectionTable* SectionTable() override { return section_.get(); }
    CLoSymbolTable* LoSymbolTable() override { return linkage_.get(); }
    CLoSymbolTable* DynamicLoSymbolTable() override { return dynamic_linkage_.get(); }
    CHiSymbolTable* HiSymbolTable() override { return debug_.get(); }
    CFileTable* FileTable() override { return files_.get(); }
    bool HasFilesInfo() override { return false; }
    int address_kind() override;
    const char* SimpleName() override { return nullptr; }
    bool IsExecutable() override { return true; }
    int SetupTables() override;
    std::uint64_t EntryPointImpl() override { return ~std::uint64_t(0); }
    std::uint64_t EndAddressImpl() override { return 0; }
    using CObjFile::EndAddressImpl;
    std::uint64_t StartAddrImpl(const handles::OverlayAreaHandle&) override {
        return ~std::uint64_t(0);
    }
    std::uint64_t EndAddrImpl(const handles::OverlayAreaHandle&) override { return 0; }
    std::uint64_t StartAddrImpl(const handles::OverlayHandle&) override {
        return ~std::uint64_t(0);
    }
    std::uint64_t EndAddrImpl(const handles::OverlayHandle&) override { return 0; }
    bool IDAddressImpl(const handles::SectionHandle&, std::uint64_t&) override { return false; }

    std::uint32_t Identifier() const { return identifier_; }

private:
    std::uint32_t identifier_;
    CObjFileMux& mux_;
    std::shared_ptr<CSectionTable> section_;
    std::shared_ptr<CLoSymbolTable> linkage_;
    std::shared_ptr<CLoSymbolTable> dynamic_linkage_;
    std::unique_ptr<CExtendedHiSymbolTable> debug_;
    std::unique_ptr<CExtendedFileTable> files_;
    bool files_set_up_ = false;
    int files_result_ = 0;
};
