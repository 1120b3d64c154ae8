#pragma once

// The object file without content: it stands for the absence of a file, answers every
// question with its default and hands out empty tables.

#include <memory>

#include "objfile/obj_file.h"
#include "objfile/section_table.h"
#include "objfile/symbol_table_maker.h"

class CDefaultObjFile : public CObjFile {
public:
    // Makes its tables in the order section table, low-level table, second low-level table,
    // high-level table, file table, each owned by this file; a table that cannot be made
    // destroys the ones made before and throws ObjFile::internal_processing_error.
    CDefaultObjFile(int address_kind, const CSymbolTableMaker& tables);

    CSectionTable* SectionTable() override { return section_.get(); }
    symbols::CLoSymbolTable* LoSymbolTable() override { return linkage_.get(); }
    symbols::CLoSymbolTable* DynamicLoSymbolTable() override { return dynamic_linkage_.get(); }
    symbols::CHiSymbolTable* HiSymbolTable() override { return debug_.get(); }
    symbols::CFileTable* FileTable() override { return files_.get(); }
    bool HasFilesInfo() override { return false; }
    int address_kind() override { return address_kind_; }
    bool IsExecutable() override { return true; }
    void SetProgress(CBrenmoorProgress*) override {}
    std::uint64_t EntryPointImpl() override { return 0; }
    std::uint64_t StartAddressImpl() override { return 0; }
    using CObjFile::StartAddressImpl;
    std::uint64_t EndAddressImpl() override { return 0; }
    using CObjFile::EndAddressImpl;
    std::uint64_t StartAddrImpl(const handles::OverlayAreaHandle&) override { return 0; }
    std::uint64_t EndAddrImpl(const handles::OverlayAreaHandle&) override { return 0; }
    std::uint64_t StartAddrImpl(const handles::OverlayHandle&) override { return 0; }
    std::uint64_t EndAddrImpl(const handles::OverlayHandle&) override { return 0; }
    bool IDAddressImpl(const handles::SectionHandle&, std::uint64_t&) override { return false; }

    const std::shared_ptr<CSectionTable>& SharedSectionTable() const { return section_; }
    const std::shared_ptr<symbols::CLoSymbolTable>& SharedLoSymbolTable() const { return linkage_; }
    const std::shared_ptr<symbols::CLoSymbolTable>& SharedDynamicLoSymbolTable() const {
        return dynamic_linkage_;
    }
    const std::shared_ptr<symbols::CHiSymbolTable>& SharedHiSymbolTable() const { return debug_; }
    const std::shared_ptr<symbols::CFileTable>& SharedFileTable() const { return files_; }

private:
    int address_kind_;
    std::shared_ptr<CSectionTable> section_;
    std::shared_ptr<symbols::CLoSymbolTable> linkage_;
    std::shared_ptr<symbols::CLoSymbolTable> dynamic_linkage_;
    std::shared_ptr<symbols::CHiSymbolTable> debug_;
    std::shared_ptr<symbols::CFileTable> files_;
};
