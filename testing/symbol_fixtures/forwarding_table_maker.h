/*
 * Makers are chained by delegation: a call lands on the outermost maker, and each override that
 * has no answer of its own passes the same arguments to the maker held in previous_. A derived
 * maker overrides just the questions it answers and reaches the rest of the chain through
 * Previous(). The forwarding methods keep no state between calls and return the wrapped maker's
 * result unchanged. MuxHiTableMaker is such a derived maker, replacing one table.
 */
#pragma once

// A table maker that hands every question on to another maker: the base of the tests' makers,
// which answer one or two questions themselves and leave the rest to the real one.

#include <memory>
#include <utility>

#include "objfile/symbol_table_maker.h"

namespace symbols_fixture {

class ForwardingTableMaker : public CSymbolTableMaker {
public:
    // The pointer must not be null: the forwarding methods and Previous() dereference it without a
    // check.
    explicit ForwardingTableMaker(std::shared_ptr<const CSymbolTableMaker> previous)
        : previous_(std::move(previous)) {}

    std::shared_ptr<symbols::CLoSymbolTable> DefaultLoSymbolTable(CObjFile& file) const override {
        return previous_->DefaultLoSymbolTable(file);
    }
    std::shared_ptr<symbols::CHiSymbolTable> DefaultHiSymbolTable(CObjFile& file) const override {
        return previous_->DefaultHiSymbolTable(file);
    }
    std::shared_ptr<symbols::CFileTable> DefaultFileTable(CObjFile& file) const override {
        return previous_->DefaultFileTable(file);
    }
    std::shared_ptr<symbols::CLoSymbolTable> ELFSectionSymbols(CELFObj& file, std::uint32_t section,
                                                               bool dynamic) const override {
        return previous_->ELFSectionSymbols(file, section, dynamic);
    }
    std::shared_ptr<symbols::CLoSymbolTable>
    ELFSegmentSymbols(CELFObj& file, std::uint32_t segment) const override {
        return previous_->ELFSegmentSymbols(file, segment);
    }
    const void* ELFSymbolRecord(symbols::CLoSymbolTable& table,
                                std::uint64_t index) const override {
        return previous_->ELFSymbolRecord(table, index);
    }
    std::shared_ptr<symbols::CHiSymbolTable> ELFDebugSymbols(CELFObj& file) const override {
        return previous_->ELFDebugSymbols(file);
    }
    // The table passed in may be one that a derived maker's own ELFDebugSymbols made, so a maker
    // that overrides that method may need to override this one too, as FixtureMaker does.
    std::shared_ptr<symbols::CFileTable>
    ELFFileTable(CELFObj& file, symbols::CHiSymbolTable& table) const override {
        return previous_->ELFFileTable(file, table);
    }
    std::shared_ptr<symbols::CLoSymbolTable> LoSymbolTableMux(CObjFileMux& mux,
                                                              bool dynamic) const override {
        return previous_->LoSymbolTableMux(mux, dynamic);
    }
    std::shared_ptr<symbols::CHiSymbolTable> HiSymbolTableMux(CObjFileMux& mux) const override {
        return previous_->HiSymbolTableMux(mux);
    }
    std::shared_ptr<symbols::CFileTable> FileTableMux(CObjFileMux& mux) const override {
        return previous_->FileTableMux(mux);
    }
    // The parameter previous is an extended object file and is handed on as an argument;
    // previous_, with the underscore, is the wrapped maker.
    std::shared_ptr<symbols::CHiSymbolTable>
    ExtendedHiSymbolTable(CExtendedObjFile& file, CExtendedObjFile* previous) const override {
        return previous_->ExtendedHiSymbolTable(file, previous);
    }
    std::shared_ptr<symbols::CFileTable>
    ExtendedFileTable(CExtendedObjFile& file, CExtendedObjFile* previous) const override {
        return previous_->ExtendedFileTable(file, previous);
    }
    int SetupExtendedFileTable(symbols::CFileTable& table) const override {
        return previous_->SetupExtendedFileTable(table);
    }
    // There are two overloads of this name. A derived class that declares just one of them hides
    // the other from calls made through the derived type.
    void ResetCaches(symbols::CLoSymbolTable& table) const override {
        previous_->ResetCaches(table);
    }
    void ResetCaches(symbols::CHiSymbolTable& table) const override {
        previous_->ResetCaches(table);
    }
    bool HasDSPTypes(symbols::CHiSymbolTable& table) const override {
        return previous_->HasDSPTypes(table);
    }

protected:
    // An override falls back through this reference, because calling its own virtual method again
    // would recurse without end. The reference is good while this maker lives.
    const CSymbolTableMaker& Previous() const { return *previous_; }

private:
    // Shared ownership keeps the wrapped maker alive even after it has been replaced as the
    // current one.
    std::shared_ptr<const CSymbolTableMaker> previous_;
};

// The previous maker's tables, but a Table made over the multiplexer as a program's high-level
// table.
template <class Table>
class MuxHiTableMaker : public ForwardingTableMaker {
public:
    using ForwardingTableMaker::ForwardingTableMaker;
    // Table must be constructible from a CObjFileMux pointer and convert to CHiSymbolTable. A new
    // one is made on each call, and the previous maker is not asked.
    std::shared_ptr<symbols::CHiSymbolTable> HiSymbolTableMux(CObjFileMux& mux) const override {
        return std::make_shared<Table>(&mux);
    }
};

} // namespace symbols_fixture
