#pragma once

// The source-file table of an object file whose debug information is DWARF: the DWARF readers
// register every file name that a line program or a compilation unit names, the table numbers
// the distinct names (letter case aside) and, once the line tables are read, works out which
// files have lines and which file-name extensions occur.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "symbols/dwarf_file_store.h"
#include "symbols/file_table.h"

namespace symbols {

// What the file table asks of the DWARF reader it belongs to.
class CDWARFLineRecords {
public:
    virtual ~CDWARFLineRecords() = default;
    // Whether the reader has read its line tables.
    virtual bool LinesRead() const = 0;
    virtual std::uint64_t SourceLineRecordCount() const = 0;
    // The index of the source-line record the search finds for a file (its index in this table)
    // and line; all ones when there is none.
    virtual std::uint64_t FindSourceLineRecord(std::uint64_t file, std::uint32_t line, int search,
                                               int extra) = 0;
    // The file index of a record, sign-extended.
    virtual std::int64_t SourceLineRecordFile(std::uint64_t record) const = 0;
};

class CDWARFFileTable : public CFileTable {
public:
    // Keys from here on are the automatic ones of the DWARF 2-5 readers.
    static constexpr std::uint32_t first_auto_key = 0xf0000000u;

    // The reader is not owned; null until the reader that makes the table hands itself over.
    CDWARFFileTable(CObjFile* file, CDWARFLineRecords* reader);
    ~CDWARFFileTable() override;

    std::int32_t Elements() override { return static_cast<std::int32_t>(store_.Count()); }
    // "" for an index not below the count (low 32 bits, unsigned).
    const char* operator[](const H& file) override;
    const char* RawFilename(const H& file) override;
    // False for the null handle and an index out of range (and nothing is recorded for them).
    bool HasSource(const H& file) override;
    // The internal handle before Initialise, the mapped one after; the null handle for an
    // unknown name.
    H Index(const char* name) override;
    std::string Extensions() override { return extensions_; }
    CFileTable* AbbreviatedTable() override { return abbreviated_.get(); }
    // The owning object file.
    virtual CObjFile* OwnerObjFile() { return ObjFile(); }

    // What the readers register and look up.
    int AddFile(const char* name, std::uint32_t key, void* data, const char* raw);
    int AddFileAutoKey(const char* name, void* data, const char* raw);
    // Null when the store knows no such record.
    const CDWARFFileStore::Record* FindFile(const char* name, std::uint32_t key) const;
    int IndexOfKey(std::uint32_t key) const { return store_.IndexOfKey(key); }
    const char* NameOf(int index) const;
    int IndexOfName(const char* name) const { return store_.IndexOfName(name); }
    using CFileTable::InternalHandleAt;
    bool IsSetUp() const { return set_up_; }
    CDWARFFileStore& Store() { return store_; }
    void SetReader(CDWARFLineRecords* reader) { reader_ = reader; }

    // Once the reader has read its line tables: the extensions of the names, which files have a
    // line, the file map on the debug stream when asked for, and the set-up state.
    void Initialise();
    void Dump();

private:
    CDWARFLineRecords* reader_;
    std::string extensions_;
    std::map<std::uint32_t, bool> has_source_;
    bool set_up_ = false;
    CDWARFFileStore store_;
    std::unique_ptr<CDefaultFileTable> abbreviated_;
    std::uint32_t next_auto_key_ = first_auto_key;
};

} // namespace symbols
