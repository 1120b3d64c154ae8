#pragma once

// The section table of a multiplexer: the sections of all members, walked in base order. A
// handle goes to the member whose owner number it carries; questions about the whole file go
// to the first member.

#include "objfile/section_table.h"

class CObjFileMux;

class CSectionTableMux : public CSectionTable {
public:
    explicit CSectionTableMux(CObjFileMux& mux);

    std::int32_t Elements() override;
    H first_symbol() override;
    H iterate(H& h) override;
    bool IsABadHandle(const H& h) override;
    bool IsASpecialSectionHandle(const H& h) override;
    bool IsALoadableSection(const H& h) override;
    const char* FileName() override;
    bool HasRelocations() override;
    bool HasSegments() override;
    H Handle(const std::string& name) override;
    const char* Name(const H& h) override;
    std::uint8_t Type(const H& h) override;
    std::uint8_t Attributes(const H& h) override;
    std::int32_t AddressSpace(const H& h) override;
    std::int64_t Size(const H& h) override;
    std::uint64_t MemorySize(const H& h) override;
    std::uint64_t Alignment(const H& h) override;
    std::int32_t WordSize(const H& h) override;
    std::uint64_t DataOffset(const H& h) override;
    std::int64_t GetContents(const H& h, std::uint32_t offset, void* destination,
                             std::uint64_t length) override;
    const std::uint8_t* GetContentsPtr(const H& h) override;
    bool HasRelocations(const H& h) override;
    std::uint64_t AddrImpl(const H& h) override;
    std::uint64_t LoadAddrImpl(const H& h) override;
    std::uint64_t LowestAddress() override;
    std::uint64_t EndAddress() override;
    std::ostream& Print(std::ostream& out, const H& h, std::uint64_t detail,
                        std::uint64_t extra) override;

private:
    CSectionTable* table_of(const H& h);
    CSectionTable* first_table();
    // The first section of the members from `m` on, in base order.
    H first_from(class CObjFile* m);

    CObjFileMux& mux_;
};
