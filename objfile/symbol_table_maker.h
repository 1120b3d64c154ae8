#pragma once

// The object files hand out symbol tables that the symbol layer implements. They hold them by
// shared reference, which needs no complete type here, and get them from a table maker that the
// layers above both hand in through the object-file manager.

#include <cstdint>
#include <memory>

class CObjFile;
class CObjFileMux;
class CELFObj;
class CExtendedObjFile;

namespace symbols {
class CLoSymbolTable;
class CHiSymbolTable;
class CFileTable;
} // namespace symbols

class CSymbolTableMaker {
public:
    virtual ~CSymbolTableMaker() = default;

    // The empty tables of a file without symbols or without debug information, owned by `file`.
    virtual std::shared_ptr<symbols::CLoSymbolTable> DefaultLoSymbolTable(CObjFile& file) const = 0;
    virtual std::shared_ptr<symbols::CHiSymbolTable> DefaultHiSymbolTable(CObjFile& file) const = 0;
    virtual std::shared_ptr<symbols::CFileTable> DefaultFileTable(CObjFile& file) const = 0;

    // The table of the ELF symbol section of that index (`dynamic` for the dynamic symbols),
    // with its symbols read; empty when the section gives no usable table.
    virtual std::shared_ptr<symbols::CLoSymbolTable>
    ELFSectionSymbols(CELFObj& file, std::uint32_t section, bool dynamic) const = 0;
    // The table of the symbols that the dynamic segment of that program-header index names;
    // empty when it gives no usable table.
    virtual std::shared_ptr<symbols::CLoSymbolTable>
    ELFSegmentSymbols(CELFObj& file, std::uint32_t segment) const = 0;
    // The raw ELF symbol record (as stored in the file) of a symbol index of an ELF table this
    // maker made; null for another table or an index without a record.
    virtual const void* ELFSymbolRecord(symbols::CLoSymbolTable& table,
                                        std::uint64_t index) const = 0;
    // The debug table of an ELF file, read from its debug information by the reader that its
    // sections call for; empty when the file has no debug information that this maker reads,
    // which leaves the file its empty tables.
    virtual std::shared_ptr<symbols::CHiSymbolTable> ELFDebugSymbols(CELFObj& file) const = 0;
    // The table of the source files that the debug table this maker made for the file names;
    // null to keep the empty one.
    virtual std::shared_ptr<symbols::CFileTable>
    ELFFileTable(CELFObj& file, symbols::CHiSymbolTable& table) const = 0;

    // The multiplexer's tables over its members: the first (`dynamic` false) or second
    // low-level tables, the high-level tables and the source-file tables.
    virtual std::shared_ptr<symbols::CLoSymbolTable> LoSymbolTableMux(CObjFileMux& mux,
                                                                      bool dynamic) const = 0;
    virtual std::shared_ptr<symbols::CHiSymbolTable> HiSymbolTableMux(CObjFileMux& mux) const = 0;
    virtual std::shared_ptr<symbols::CFileTable> FileTableMux(CObjFileMux& mux) const = 0;

    // The tables of a multiplexer's extended file: new, or taking over those of the extended
    // file it renews (`previous`, null for none).
    virtual std::shared_ptr<symbols::CHiSymbolTable>
    ExtendedHiSymbolTable(CExtendedObjFile& file, CExtendedObjFile* previous) const = 0;
    virtual std::shared_ptr<symbols::CFileTable>
    ExtendedFileTable(CExtendedObjFile& file, CExtendedObjFile* previous) const = 0;
    // Merges the members' files into the extended file's table; 0 when every member's
    // processing went through.
    virtual int SetupExtendedFileTable(symbols::CFileTable& table) const = 0;

    // What the object files ask of tables they hold: forgetting what lookups have cached, and
    // whether a high-level table has DSP types.
    virtual void ResetCaches(symbols::CLoSymbolTable& table) const = 0;
    virtual void ResetCaches(symbols::CHiSymbolTable& table) const = 0;
    virtual bool HasDSPTypes(symbols::CHiSymbolTable& table) const = 0;
};
