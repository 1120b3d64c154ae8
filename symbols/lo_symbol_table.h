#pragma once

// The table of the symbols that an object file's symbol section lists, as distinct from those
// of its debug information. The table answers names, kinds and values; every search by address,
// name or label goes to its engine, which the table owns.

#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "foundation/numbers/target_address.h"
#include "objfile/handles.h"
#include "objfile/table_base.h"

class CSectionTable;

namespace symbols {

// Bits 0-1 kind (unknown, generic, data, function), bits 2-3 binding (global, local, weak,
// invalid), bits 4-5 definition (definition, common, absolute, undefined).
using LoSymbolKind = std::uint8_t;
constexpr LoSymbolKind lo_kind_mask = 0x03;
constexpr LoSymbolKind lo_binding_mask = 0x0c;
constexpr LoSymbolKind lo_definition_mask = 0x30;
constexpr LoSymbolKind lo_binding_local = 0x04;
constexpr LoSymbolKind lo_definition_common = 0x10;
constexpr LoSymbolKind lo_definition_absolute = 0x20;
constexpr LoSymbolKind lo_definition_undefined = 0x30;

// The searches of a low-level table over symbol indexes. Each appends to its output and answers
// nonzero when it found something.
class CLoSymbolTableImpl {
public:
    virtual ~CLoSymbolTableImpl() = default;
    virtual bool InitLookup() = 0;
    virtual int NameListSize() = 0;
    virtual std::vector<const char*> AllNames() = 0;
    // All ones when the index has no address.
    virtual std::uint64_t LabelAddr(std::uint64_t index) = 0;
    virtual bool FindLabelAddr(std::uint64_t index, std::uint64_t& address) = 0;
    virtual std::uint64_t Size(std::uint64_t index) = 0;
    // Kind 2 exactly at the address, 1 at the nearest symbol address at or below it, 3 at or
    // above it, 0 exactly at it or the last one below.
    virtual int Labels(std::uint64_t address, int kind, std::deque<std::uint64_t>& out,
                       int address_space, bool present) = 0;
    virtual int Labels(std::uint64_t from, std::uint64_t to,
                       std::vector<std::pair<std::uint64_t, std::uint64_t>>& out, int address_space,
                       bool present) = 0;
    virtual int LookUp(const char* name, std::deque<std::uint64_t>& out, int address_space) = 0;
    virtual int FunctionAt(std::uint64_t address, std::uint64_t& end,
                           std::deque<std::uint64_t>& out, int address_space, bool present) = 0;
};

// The engine that finds nothing.
class CLoSymbolTableImplDummy : public CLoSymbolTableImpl {
public:
    bool InitLookup() override { return true; }
    int NameListSize() override { return 0; }
    std::vector<const char*> AllNames() override { return {}; }
    std::uint64_t LabelAddr(std::uint64_t) override { return ~std::uint64_t(0); }
    bool FindLabelAddr(std::uint64_t, std::uint64_t&) override { return false; }
    std::uint64_t Size(std::uint64_t) override { return 0; }
    int Labels(std::uint64_t, int, std::deque<std::uint64_t>&, int, bool) override { return 0; }
    int Labels(std::uint64_t, std::uint64_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>&,
               int, bool) override {
        return 0;
    }
    int LookUp(const char*, std::deque<std::uint64_t>&, int) override { return 0; }
    int FunctionAt(std::uint64_t, std::uint64_t&, std::deque<std::uint64_t>&, int, bool) override {
        return 0;
    }
};

class CLoSymbolTable : public TCTable<handles::LoSymHandle, false> {
public:
    using H = handles::LoSymHandle;
    using ListH = handles::LoSymListHandle;
    using OvlH = handles::OverlayHandle;
    using AddressPairs = std::vector<std::pair<TargetAddress, TargetAddress>>;
    using LabelPairs = std::vector<std::pair<TargetAddress, H>>;

    // With `own_engine` 0 the table searches with the empty engine; a derived table that brings
    // its own passes nonzero and installs it with SetEngine.
    CLoSymbolTable(CObjFile* file, int own_engine);

    virtual std::ostream& Print(std::ostream& out, const H& symbol, std::uint64_t, std::uint64_t,
                                std::uint64_t, std::uint64_t);
    TableRange<H> end() override { return TableRange<H>{this, H(), H()}; }
    bool at_end(const H& symbol) override { return IsABadHandle(symbol); }
    virtual CSectionTable* SectionTable() = 0;
    virtual const char* ObjfileSimpleName() = 0;
    virtual const char* ObjfileName(const H& symbol);
    virtual const char* Name(const H& symbol) = 0;
    virtual const char* FullName(const H& symbol) = 0;
    virtual bool IsABadHandle(const H& symbol);
    virtual LoSymbolKind Type(const H& symbol) = 0;
    virtual int AddressSpace(const H&) { return 0; }
    virtual std::uint64_t Value(const H& symbol) = 0;
    virtual std::uint64_t Alignment(const H& symbol) = 0;
    virtual std::uint64_t Size(const H& symbol);
    virtual std::uint64_t RelOffset(const H& symbol) = 0;
    virtual std::uint64_t RawValue(const H& symbol) = 0;
    virtual handles::SectionHandle Section(const H& symbol) = 0;
    virtual OvlH Overlay(const H&) { return handles::NullOverlayHandle(); }
    virtual bool IsABadHandle(const ListH& list) { return list == handles::NullLoSymListHandle(); }
    virtual ListH OverlayedSymbols(const OvlH&, const OvlH&) {
        return handles::NullLoSymListHandle();
    }
    virtual H NextOverlayedSymbol(ListH&) { return handles::NullLoSymHandle(); }
    virtual int Count(const ListH&) { return 0; }
    virtual bool IsDefined(const H& symbol);
    virtual bool IsUnresolved(const H& symbol);
    virtual bool IsCommon(const H& symbol);
    virtual bool IsGlobal(const H& symbol);
    virtual bool IsLocal(const H& symbol);
    virtual int SectionSymbolAddressRanges(const OvlH& overlay, AddressPairs& out);
    virtual H FunctionAt(std::uint64_t address, std::uint64_t& end, int address_space,
                         bool present);
    virtual std::vector<const char*> AllNames() { return engine_->AllNames(); }
    virtual int LookUp(const char* name, std::deque<H>& out, int address_space);
    virtual int NameListSize() { return engine_->NameListSize(); }
    virtual void ResetCaches() {}
    virtual bool InitLookup() { return engine_->InitLookup(); }
    virtual bool IsDynamic() { return false; }
    virtual std::uint64_t AbsAddrImpl(const H& symbol) = 0;
    virtual std::uint64_t LabelAddrImpl(const H& symbol);
    virtual int LabelsImpl(std::uint64_t address, int kind, std::deque<H>& out, int address_space,
                           bool present);
    virtual int LabelsImpl(std::uint64_t from, std::uint64_t to, LabelPairs& out, int address_space,
                           bool present);
    virtual int
    SectionSymbolAddressRangesImpl(const OvlH&,
                                   std::vector<std::pair<std::uint64_t, std::uint64_t>>&) {
        return 0;
    }

    TargetAddress AbsAddr(const H& symbol) { return Address(AbsAddrImpl(symbol)); }
    TargetAddress LabelAddr(const H& symbol) { return Address(LabelAddrImpl(symbol)); }
    int Labels(const TargetAddress& at, int kind, std::deque<H>& out, int address_space,
               bool present);
    int Labels(const TargetAddress& from, const TargetAddress& to, LabelPairs& out,
               int address_space, bool present);
    // Binding, kind and definition words padded to 7, 9 and 10 characters.
    static std::ostream& PrintKind(std::ostream& out, LoSymbolKind kind);

protected:
    void SetEngine(std::unique_ptr<CLoSymbolTableImpl> engine) { engine_ = std::move(engine); }
    CLoSymbolTableImpl& Engine() { return *engine_; }
    TargetAddress Address(std::uint64_t value);
    // The handle of an engine index: the owner id of the table's file in its multiplexer.
    H HandleOf(std::uint64_t index);

private:
    std::unique_ptr<CLoSymbolTableImpl> engine_;
};

// The table of a file without symbols: it holds none and every handle is bad.
class CDefaultLoSymbolTable : public CLoSymbolTable {
public:
    explicit CDefaultLoSymbolTable(CObjFile* file) : CLoSymbolTable(file, 0) {}
    using CLoSymbolTable::IsABadHandle;

    std::int32_t Elements() override { return 0; }
    H first_symbol() override { return handles::NullLoSymHandle(); }
    H iterate(H&) override { return handles::NullLoSymHandle(); }
    CSectionTable* SectionTable() override;
    const char* ObjfileSimpleName() override { return text_; }
    const char* Name(const H&) override { return text_; }
    const char* FullName(const H&) override { return text_; }
    bool IsABadHandle(const H&) override { return true; }
    LoSymbolKind Type(const H&) override { return lo_definition_undefined; }
    std::uint64_t Value(const H&) override { return ~std::uint64_t(0); }
    std::uint64_t Alignment(const H&) override { return 0; }
    std::uint64_t Size(const H&) override { return 0; }
    std::uint64_t RelOffset(const H&) override { return 0; }
    std::uint64_t RawValue(const H&) override { return ~std::uint64_t(0); }
    handles::SectionHandle Section(const H&) override { return handles::NullSectionHandle(); }
    std::uint64_t AbsAddrImpl(const H&) override { return 0; }

private:
    const char* text_ = nullptr;
};

} // namespace symbols
