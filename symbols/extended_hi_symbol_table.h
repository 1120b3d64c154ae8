#pragma once

// The high-level table of a multiplexer's extended file: it holds no symbols, scopes or lines
// of its own but keeps the types made at run time (pointers and references to types of any
// member, fixed-point types) and the sizes of the basic types, merged once from the member
// files. Its type handles carry the extended file's owner id, so the multiplexer sends later
// questions about them back here.

#include <cstdint>
#include <vector>

#include "symbols/default_hi_symbol_table.h"
#include "symbols/hi_tables_of_mux.h"

class CObjFileMux;

namespace symbols {

class CExtendedHiSymbolTable : public CDefaultHiSymbolTable {
public:
    // The basic-type keywords that expressions may use, in their order.
    static constexpr int kKeywordCount = 17;
    static const char* const kKeywords[kKeywordCount];

    // `file` is the extended file, registered in its multiplexer under `file_id`.
    CExtendedHiSymbolTable(CObjFile* file, std::uint32_t file_id, HiTablesOfMux tables);
    // The same with the basic-type sizes of the table it replaces (not which kinds were set,
    // nor its types).
    CExtendedHiSymbolTable(CObjFile* file, std::uint32_t file_id, HiTablesOfMux tables,
                           const CHiSymbolTable& earlier);

    using CDefaultHiSymbolTable::BitScale;
    using CDefaultHiSymbolTable::BitSize;
    using CDefaultHiSymbolTable::FileScope;
    using CDefaultHiSymbolTable::Kind;
    using CDefaultHiSymbolTable::Size;
    using CDefaultHiSymbolTable::Type;

    int NameListSize() override { return kKeywordCount; }
    std::vector<const char*> AllNames() override;
    std::vector<const char*> AllTypes() override { return AllNames(); }
    ObjFileExprPtr Location(const SymH&, bool*, bool) override { return {}; }
    ScopeKind Kind(const ScopeH&) override { return sc_unknown; }
    int Size(int kind) override { return CHiSymbolTable::Size(kind); }
    int BitSize(int kind) override { return CHiSymbolTable::BitSize(kind); }
    int BitScale(int kind) override { return CHiSymbolTable::BitScale(kind); }
    BasicType Type(const TypeH& type) override;
    int Size(const TypeH& type) override;
    int AddressSpacePtrRef(const TypeH& type) override;
    // The handle is not checked: a pointer to the null type is a type of its own.
    TypeH MakePtrHandleFrom(const TypeH& type, int address_space) override;
    TypeH MakeRefHandleFrom(const TypeH& type, int address_space) override;
    // The file scope that the multiplexer's table gives for the member's own form of the file.
    ScopeH FileScope(const FileH& file) override;
    // Once in the table's life: the sizes of every member that has a table, the last member
    // in the multiplexer's order deciding.
    void MergeBasicTypeSizes() override;

    std::uint32_t FileID() const { return file_id_; }
    CObjFileMux* Mux();
    // The table that answers for a type handle of the member registered under `owner`.
    CHiSymbolTable* TableOfOwner(std::uint32_t owner);

private:
    std::uint32_t file_id_;
    HiTablesOfMux tables_;
};

} // namespace symbols
