#pragma once

// The low-level symbols of all member files of a multiplexer as one table. It keeps no symbols:
// a question about a handle goes to the table of the member whose owner id the handle carries
// (an id that no member carries reaches the empty table), questions about the whole table ask
// the members in the multiplexer's order, and addresses move by each member's offset. Every
// question that reaches a member runs in an operation of the multiplexer named after it.

#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <vector>

#include "symbols/lo_symbol_table.h"

class CObjFile;
class CObjFileMux;

namespace symbols {

class CLoSymbolTableMux : public CLoSymbolTable {
public:
    // Which of a member file's low-level tables this multiplexer presents; null when the file
    // has no such table.
    using MemberTableSelector = std::function<CLoSymbolTable*(CObjFile& file)>;

    CLoSymbolTableMux(CObjFileMux& mux, MemberTableSelector select);

    // The table of the member registered under the handle's owner id; the empty table for an
    // id that no member carries.
    CLoSymbolTable* MemberTableOf(std::uint32_t owner);
    // The member file's table; null when it has none.
    CLoSymbolTable* MemberTable(CObjFile* file);
    CLoSymbolTable* EmptyTable() { return &empty_; }

    std::int32_t Elements() override;
    H first_symbol() override;
    H iterate(H& next) override;
    CSectionTable* SectionTable() override;
    const char* ObjfileSimpleName() override;
    const char* ObjfileName(const H& symbol) override;
    const char* Name(const H& symbol) override;
    const char* FullName(const H& symbol) override;
    bool IsABadHandle(const H& symbol) override;
    LoSymbolKind Type(const H& symbol) override;
    int AddressSpace(const H& symbol) override;
    std::uint64_t Value(const H& symbol) override;
    std::uint64_t Alignment(const H& symbol) override;
    std::uint64_t Size(const H& symbol) override;
    std::uint64_t RelOffset(const H& symbol) override;
    std::uint64_t RawValue(const H& symbol) override;
    handles::SectionHandle Section(const H& symbol) override;
    OvlH Overlay(const H& symbol) override;
    bool IsABadHandle(const ListH& list) override;
    ListH OverlayedSymbols(const OvlH& overlay, const OvlH& other) override;
    H NextOverlayedSymbol(ListH& list) override;
    int Count(const ListH& list) override;
    H FunctionAt(std::uint64_t address, std::uint64_t& end, int address_space,
                 bool present) override;
    std::vector<const char*> AllNames() override;
    int LookUp(const char* name, std::deque<H>& out, int address_space) override;
    int NameListSize() override;
    std::uint64_t AbsAddrImpl(const H& symbol) override;
    std::uint64_t LabelAddrImpl(const H& symbol) override;
    int LabelsImpl(std::uint64_t address, int kind, std::deque<H>& out, int address_space,
                   bool present) override;
    int LabelsImpl(std::uint64_t from, std::uint64_t to, LabelPairs& out, int address_space,
                   bool present) override;
    int SectionSymbolAddressRangesImpl(
        const OvlH& overlay, std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) override;
    // The member's symbol line, its two last arguments left at all ones.
    using CLoSymbolTable::Print;
    std::ostream& Print(std::ostream& out, const H& symbol, std::uint64_t a, std::uint64_t b);

private:
    // The members after `file` in the multiplexer's order whose tables are their own.
    std::vector<CLoSymbolTable*> tables_after(CObjFile* file);
    // A member's address in the multiplexer's addresses.
    std::uint64_t placed(std::uint32_t owner, std::uint64_t value);

    CObjFileMux& mux_;
    MemberTableSelector select_;
    CDefaultLoSymbolTable empty_;
};

} // namespace symbols
