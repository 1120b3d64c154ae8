#pragma once

// The object file without content: it stands for the absence of a file, answers every
// question with its default and hands out empty tables.

#include <memory>

#include "objfile/obj_file.h"
#include "objfile/section_table.h"
#include "objfile/symbol_tables.h"

class CDefaultObjFile : public CObjFile {
public:
    explicit CDefaultObjFile(int address_kind);

    CSectionTable* SectionTable() override { return section_.get(); }
    CLoSymbolTable* LoSymbolTable() override { return linkage_.get(); }
    CLoSymbolTable* DynamicLoSymbolTable() override { return dynamic_linkage_.get(); }
    CHiSymbolTable* HiSymbolTable() override { return debug_.get(); }
    CFileTable* FileTable() override { return files_.get(); }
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
    std::uint64_t StartAddrImpl(const handles::OverlayHandle&) override {
        return ~std::uint64_t(0);
    }
    std::uint64_t EndAddrImpl(const handles::OverlayHandle&) override { return 0; }
    bool IDAddressImpl(const handles::SectionHandle&, std::uint64_t&) override { return false; }

    const std::shared_ptr<CSectionTable>& SharedSectionTable() const { return section_; }
    const std::shared_ptr<CLoSymbolTable>& SharedLoSymbolTable() const { return linkage_; }
    const std::shared_ptr<CLoSymbolTable>& SharedDynamicLoSymbolTable() const {
        return dynamic_linkage_;
    }
    const std::shared_ptr<CHiSymbolTable>& SharedHiSymbolTable() const { return debug_; }
    const std::shared_ptr<CFileTable>& SharedFileTable() const { return files_; }

private:
    int address_kind_;
    std::shared_ptr<CSectionTable> section_;
    std::shared_ptr<CLoSymbolTable> linkage_;
    std::shared_ptr<CLoSymbolTable> dynamic_linkage_;
    std::shared_ptr<CHiSymbolTable> debug_;
    std::shared_ptr<CFileTable> files_;
};
