#pragma once

// The pseudo member of a multiplexer that holds the type and source-file descriptions made
// outside the debug information of the loaded files (types derived while expressions are
// evaluated, descriptions that member files hand over). It answers like an empty file, shares
// the empty section and linkage tables of the multiplexer's default file and owns a debug-symbol
// table and a source-file table that the symbol layer makes (the source-file table is the union
// of the members' files). A renewed extended file takes over the descriptions and tables of the
// one it replaces.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "objfile/obj_file.h"
#include "objfile/section_table.h"
#include "objfile/symbol_table_maker.h"

class CExtendedObjFile;

// Descriptions are kept once each, in the order they arrived.
class ExtendedDescriptions {
public:
    // False when the description was there already.
    bool Add(const std::string& description);
    const std::vector<std::string>& All() const { return all_; }
    std::int32_t Count() const { return static_cast<std::int32_t>(all_.size()); }

private:
    std::vector<std::string> all_;
};

class CExtendedObjFile : public CObjFile {
public:
    // The identifier is the multiplexer's number for its extended file.
    CExtendedObjFile(CObjFileMux& mux, std::uint32_t identifier);
    // A renewal: the descriptions of the previous extended file live on in this one.
    CExtendedObjFile(CObjFileMux& mux, std::uint32_t identifier, CExtendedObjFile& previous);
    ~CExtendedObjFile() override;

    CExtendedObjFile* AsExtendedObjFile() override { return this; }
    CSectionTable* SectionTable() override { return section_.get(); }
    symbols::CLoSymbolTable* LoSymbolTable() override { return linkage_.get(); }
    symbols::CLoSymbolTable* DynamicLoSymbolTable() override { return dynamic_linkage_.get(); }
    symbols::CHiSymbolTable* HiSymbolTable() override { return debug_.get(); }
    symbols::CFileTable* FileTable() override { return files_.get(); }
    bool HasFilesInfo() override { return false; }
    // The owning multiplexer's kind.
    int address_kind() override;
    const char* SimpleName() override { return nullptr; }
    bool IsExecutable() override { return true; }
    // Gathers the members' descriptions and sets the file table up, each the first time only;
    // answers the file table's result.
    int SetupTables() override;
    std::uint64_t EntryPointImpl() override { return ~std::uint64_t(0); }
    std::uint64_t StartAddressImpl() override { return ~std::uint64_t(0); }
    using CObjFile::StartAddressImpl;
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

    // The type descriptions made outside the debug information, and the source files they
    // name; a renewal starts with those of the file it replaces.
    ExtendedDescriptions& TypeDescriptions() { return descriptions_; }
    ExtendedDescriptions& FileDescriptions() { return file_descriptions_; }
    // The first time only: takes in what every member of the owning multiplexer hands over
    // (CObjFile::GiveExtendedDescriptions). True when this call gathered.
    bool Gather();
    bool Gathered() const { return gathered_; }

private:
    std::uint32_t identifier_;
    // Destroyed in the reverse order: the file table first, the section table last.
    std::shared_ptr<CSectionTable> section_;
    std::shared_ptr<symbols::CLoSymbolTable> linkage_;
    std::shared_ptr<symbols::CLoSymbolTable> dynamic_linkage_;
    ExtendedDescriptions descriptions_;
    ExtendedDescriptions file_descriptions_;
    bool gathered_ = false;
    std::shared_ptr<const CSymbolTableMaker> tables_;
    std::shared_ptr<symbols::CHiSymbolTable> debug_;
    std::shared_ptr<symbols::CFileTable> files_;
    bool files_set_up_ = false;
    int files_result_ = 0;
};
