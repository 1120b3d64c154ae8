#pragma once

// The linkage symbols of an ELF file: the records of its symbol section (or dynamic symbol
// section) held as the section table read them. Building the table of the linkage symbols also
// records the address ranges of the file's code symbols, split by instruction set, for the
// object file's instruction-mode question.

#include <cstdint>
#include <memory>
#include <vector>

#include "objfile/symbol_tables.h"

class CELFObj;
class CRawFile;

class CELFLoSymbolTable : public CLoSymbolTable {
public:
    // `contents` holds `count` symbol records of the file's width as stored in the file (it may
    // be null when `count` is 0); the table keeps an aligned copy. Only the table of the linkage
    // symbols (not `dynamic`) fills the object file's code ranges.
    CELFLoSymbolTable(CELFObj& file, std::shared_ptr<CRawFile> raw, std::uint32_t section,
                      const std::uint8_t* contents, std::uint32_t count, bool dynamic);

    std::int32_t Elements() override { return static_cast<std::int32_t>(count_); }

    // Whether the table holds at least one symbol record; a table that does not is not used.
    bool IsValid() const { return count_ != 0; }
    // The raw record (Elf32_Sym or Elf64_Sym) of a symbol index; null beyond the table.
    const void* SymbolRecordAt(std::uint64_t index) const;
    std::uint32_t SectionIndex() const { return section_; }
    bool IsDynamic() const { return dynamic_; }

private:
    void record_code_ranges(CELFObj& file);

    std::shared_ptr<CRawFile> raw_;
    std::uint32_t section_;
    std::vector<std::uint64_t> records_;
    std::uint32_t count_;
    std::uint32_t record_size_;
    bool dynamic_;
};
