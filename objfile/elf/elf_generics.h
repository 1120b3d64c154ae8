#pragma once

// Access to an ELF file's header and symbol records whatever the file's width and byte order,
// and the steps that decide whether a raw file is an ELF file the readers accept: the
// identification, which builds the access object of the right width, and the checks of the
// whole header and its two tables, which fill it.

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "objfile/elf/elf_definitions.h"

class CRawFile;
class CObjFileMux;

class CELFGenericsBase {
public:
    // A defined symbol without a recorded size: the caller works the size out another way.
    class size_exception : public std::runtime_error {
    public:
        size_exception() : std::runtime_error("more work required") {}
    };

    // The section index that stands for no section (shown as "SHN_BAD").
    static constexpr int bad_section = 0xff20;

    CELFGenericsBase(bool swapped, bool is64) : swapped_(swapped), is64_(is64) {}
    CELFGenericsBase(const CELFGenericsBase&) = delete;
    CELFGenericsBase& operator=(const CELFGenericsBase&) = delete;
    virtual ~CELFGenericsBase() = default;

    // The header record as read (file byte order), or null before the header has been read.
    virtual const void* Header() = 0;
    // The header fields in host order; 0 before the header has been read.
    virtual std::uint32_t HeaderFlags() = 0;
    virtual std::uint16_t HeaderMachine() = 0;
    virtual std::uint64_t HeaderEntry() = 0;
    virtual std::uint16_t HeaderType() = 0;

    // The symbol arguments point to an Elf32_Sym or Elf64_Sym record as stored in the file.
    virtual int SymbolBinding(const void* symbol) = 0;
    virtual int SymbolType(const void* symbol) = 0;
    virtual bool IsCompressedCodeSymbol(const void* symbol) = 0;
    // The text at st_name in the string table of `size` bytes at `strings`; "" when st_name is 0
    // or not below the size, or when the text has no terminating zero within the table.
    virtual const char* SymbolName(const void* symbol, const char* strings, std::uint32_t size) = 0;
    virtual std::uint64_t SymbolValue(const void* symbol) = 0;
    // 0 for an undefined symbol, 4 for an absolute one, else st_size; throws size_exception for
    // a defined symbol of recorded size 0.
    virtual std::uint64_t SymbolSize(const void* symbol) = 0;
    virtual int SymbolSection(const void* symbol, bool map_undefined, bool want_index,
                              int undefined_answer) = 0;

    // The remaining header fields in host order; 0 before the header has been read.
    virtual std::uint32_t HeaderVersion() = 0;
    virtual std::uint64_t HeaderProgramOffset() = 0;
    virtual std::uint64_t HeaderSectionOffset() = 0;
    virtual std::uint16_t HeaderSize() = 0;
    virtual std::uint16_t HeaderProgramEntrySize() = 0;
    virtual std::uint16_t HeaderProgramCount() = 0;
    virtual std::uint16_t HeaderSectionEntrySize() = 0;
    virtual std::uint16_t HeaderSectionCount() = 0;
    virtual std::uint16_t HeaderSectionNameIndex() = 0;

    // The size of the whole header of this width (52 or 64), and of one section or program
    // header.
    virtual std::uint32_t HeaderRecordSize() const = 0;
    virtual std::uint32_t SectionRecordSize() const = 0;
    virtual std::uint32_t ProgramRecordSize() const = 0;
    // Read the header, or `count` section or program headers from `offset`; false (keeping
    // what was there) when the bytes do not all lie within the file.
    virtual bool ReadHeader(CRawFile& raw) = 0;
    virtual bool ReadSectionHeaders(CRawFile& raw, std::uint64_t offset, std::uint32_t count) = 0;
    virtual bool ReadProgramHeaders(CRawFile& raw, std::uint64_t offset, std::uint32_t count) = 0;
    // sh_type, sh_name, sh_offset and sh_size of a section header that has been read, in host
    // order; false for an index beyond the table.
    struct SectionFields {
        std::uint32_t type = 0;
        std::uint32_t name = 0;
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    virtual bool SectionHeaderFields(std::uint32_t index, SectionFields& out) = 0;
    virtual std::size_t SectionHeadersRead() const = 0;
    virtual std::size_t ProgramHeadersRead() const = 0;

    bool IsSwapped() const { return swapped_; }
    bool Is64() const { return is64_; }
    bool IsExecutable() const { return executable_; }
    void SetExecutable(bool executable) { executable_ = executable; }
    std::uint16_t SectionCount() const { return section_count_; }
    std::uint16_t ProgramCount() const { return program_count_; }
    std::uint16_t SectionNameIndex() const { return section_name_index_; }
    void SetSectionCounts(std::uint16_t count, std::uint16_t name_index) {
        section_count_ = count;
        section_name_index_ = name_index;
    }
    void SetProgramCount(std::uint16_t count) { program_count_ = count; }

private:
    bool swapped_;
    bool is64_;
    bool executable_ = false;
    std::uint16_t section_count_ = 0;
    std::uint16_t program_count_ = 0;
    std::uint16_t section_name_index_ = 0;
};

// The access of one width: the record types and the address and offset type.
template <class Derived, class EHdr, class PHdr, class SHdr, class Sym, class Rel, class Rela,
          class Dyn, class Address, class Offset>
class CELFGenericsImpl : public CELFGenericsBase {
public:
    using HeaderRecord = EHdr;
    using ProgramRecord = PHdr;
    using SectionRecord = SHdr;
    using SymbolRecord = Sym;
    using RelRecord = Rel;
    using RelaRecord = Rela;
    using DynRecord = Dyn;

    CELFGenericsImpl(bool swapped, bool is64) : CELFGenericsBase(swapped, is64) {}

    const void* Header() override { return header_.get(); }
    std::uint32_t HeaderFlags() override { return field(&EHdr::e_flags); }
    std::uint16_t HeaderMachine() override { return field(&EHdr::e_machine); }
    std::uint64_t HeaderEntry() override { return field(&EHdr::e_entry); }
    std::uint16_t HeaderType() override { return field(&EHdr::e_type); }
    std::uint32_t HeaderVersion() override { return field(&EHdr::e_version); }
    std::uint64_t HeaderProgramOffset() override { return field(&EHdr::e_phoff); }
    std::uint64_t HeaderSectionOffset() override { return field(&EHdr::e_shoff); }
    std::uint16_t HeaderSize() override { return field(&EHdr::e_ehsize); }
    std::uint16_t HeaderProgramEntrySize() override { return field(&EHdr::e_phentsize); }
    std::uint16_t HeaderProgramCount() override { return field(&EHdr::e_phnum); }
    std::uint16_t HeaderSectionEntrySize() override { return field(&EHdr::e_shentsize); }
    std::uint16_t HeaderSectionCount() override { return field(&EHdr::e_shnum); }
    std::uint16_t HeaderSectionNameIndex() override { return field(&EHdr::e_shstrndx); }

    int SymbolBinding(const void* symbol) override {
        return symbol ? static_cast<const Sym*>(symbol)->st_info >> 4 : 12;
    }
    int SymbolType(const void* symbol) override {
        return symbol ? static_cast<const Sym*>(symbol)->st_info & 0xf : 0;
    }
    bool IsCompressedCodeSymbol(const void* symbol) override {
        return symbol && (static_cast<const Sym*>(symbol)->st_other & 0x80) != 0;
    }
    const char* SymbolName(const void* symbol, const char* strings, std::uint32_t size) override;
    std::uint64_t SymbolValue(const void* symbol) override {
        return symbol ? host(static_cast<const Sym*>(symbol)->st_value) : 0;
    }
    std::uint64_t SymbolSize(const void* symbol) override;
    int SymbolSection(const void* symbol, bool map_undefined, bool want_index,
                      int undefined_answer) override;

    std::uint32_t HeaderRecordSize() const override { return sizeof(EHdr); }
    std::uint32_t SectionRecordSize() const override { return sizeof(SHdr); }
    std::uint32_t ProgramRecordSize() const override { return sizeof(PHdr); }
    bool ReadHeader(CRawFile& raw) override;
    bool ReadSectionHeaders(CRawFile& raw, std::uint64_t offset, std::uint32_t count) override {
        return read_table(raw, offset, count, section_headers_);
    }
    bool ReadProgramHeaders(CRawFile& raw, std::uint64_t offset, std::uint32_t count) override {
        return read_table(raw, offset, count, program_headers_);
    }
    bool SectionHeaderFields(std::uint32_t index, SectionFields& out) override;
    std::size_t SectionHeadersRead() const override {
        return section_headers_ ? section_headers_->size() : 0;
    }
    std::size_t ProgramHeadersRead() const override {
        return program_headers_ ? program_headers_->size() : 0;
    }

    const std::shared_ptr<EHdr>& SharedHeader() const { return header_; }
    const std::shared_ptr<std::vector<SHdr>>& SectionHeaders() const { return section_headers_; }
    const std::shared_ptr<std::vector<PHdr>>& ProgramHeaders() const { return program_headers_; }

    // A field of the file in host order.
    template <class T>
    T host(T value) const {
        return IsSwapped() ? reversed(value) : value;
    }

private:
    template <class T>
    static T reversed(T value) {
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
        if constexpr (sizeof(T) == 2)
            return static_cast<T>(__builtin_bswap16(value));
        else if constexpr (sizeof(T) == 4)
            return static_cast<T>(__builtin_bswap32(value));
        else if constexpr (sizeof(T) == 8)
            return static_cast<T>(__builtin_bswap64(value));
        else
            return value;
    }
    template <class T>
    T field(T EHdr::*member) const {
        return header_ ? host((*header_).*member) : T(0);
    }
    template <class R>
    bool read_table(CRawFile& raw, std::uint64_t offset, std::uint32_t count,
                    std::shared_ptr<std::vector<R>>& into);

    std::shared_ptr<EHdr> header_;
    std::shared_ptr<std::vector<SHdr>> section_headers_;
    std::shared_ptr<std::vector<PHdr>> program_headers_;
};

template <class Address>
class CELFGenerics;

template <>
class CELFGenerics<unsigned int>
    : public CELFGenericsImpl<
          CELFGenerics<unsigned int>, ELFDefinitions::Elf32_EHdr, ELFDefinitions::Elf32_PHdr,
          ELFDefinitions::Elf32_SHdr, ELFDefinitions::Elf32_Sym, ELFDefinitions::Elf32_Rel,
          ELFDefinitions::Elf32_Rela, ELFDefinitions::Elf32_Dyn, unsigned int, unsigned int> {
public:
    explicit CELFGenerics(bool swapped) : CELFGenericsImpl(swapped, false) {}
};

template <>
class CELFGenerics<unsigned long long>
    : public CELFGenericsImpl<CELFGenerics<unsigned long long>, ELFDefinitions::Elf64_EHdr,
                              ELFDefinitions::Elf64_PHdr, ELFDefinitions::Elf64_SHdr,
                              ELFDefinitions::Elf64_Sym, ELFDefinitions::Elf64_Rel,
                              ELFDefinitions::Elf64_Rela, ELFDefinitions::Elf64_Dyn,
                              unsigned long long, unsigned long long> {
public:
    explicit CELFGenerics(bool swapped) : CELFGenericsImpl(swapped, true) {}
};

extern template class CELFGenericsImpl<
    CELFGenerics<unsigned int>, ELFDefinitions::Elf32_EHdr, ELFDefinitions::Elf32_PHdr,
    ELFDefinitions::Elf32_SHdr, ELFDefinitions::Elf32_Sym, ELFDefinitions::Elf32_Rel,
    ELFDefinitions::Elf32_Rela, ELFDefinitions::Elf32_Dyn, unsigned int, unsigned int>;
extern template class CELFGenericsImpl<
    CELFGenerics<unsigned long long>, ELFDefinitions::Elf64_EHdr, ELFDefinitions::Elf64_PHdr,
    ELFDefinitions::Elf64_SHdr, ELFDefinitions::Elf64_Sym, ELFDefinitions::Elf64_Rel,
    ELFDefinitions::Elf64_Rela, ELFDefinitions::Elf64_Dyn, unsigned long long, unsigned long long>;

// The machines whose files the readers accept.
bool IsSupportedMachine(std::uint16_t machine);

// Whether a file of address kind `file_kind` (1 ELF32, 2 ELF64) may join the multiplexer: a
// 64-bit file is refused by a 32-bit multiplexer (47096); a 32-bit file in a 64-bit one is
// accepted and marks the multiplexer as holding mixed widths.
bool CheckAddressKind(CObjFileMux& mux, int file_kind);

// The identification of ReadELFIdentification alone, for a file outside any multiplexer: the
// access object, or empty with the number of the problem in `problem` (and its detail, where
// it has one, in `detail` when given). Nothing is reported.
std::shared_ptr<CELFGenericsBase> IdentifyELF(CRawFile& raw, int& problem, std::string* detail);

// The named sections of an ELF file read on its own, outside any load, with their bytes.
struct ELFFileSections {
    bool big_endian = false;
    std::map<std::string, std::vector<std::uint8_t>> sections;
};

// Reads the sections of the names into `into`: those of them whose names and bytes lie within
// the file (a section without bytes in the file, or whose bytes pass its end, is left out).
// False, with nothing reported, when the file is no ELF file, has no section-header table, or
// its section-header or section-name table does not lie within it.
bool ReadELFSections(CRawFile& raw, const std::vector<std::string>& names, ELFFileSections& into);

// Decides from the first 24 bytes whether the raw file is an ELF file of a known byte order,
// class and machine that the multiplexer can hold, and answers an access object of its width
// with no header read yet; empty (the problem reported, processing status 1) otherwise.
std::shared_ptr<CELFGenericsBase> ReadELFIdentification(CRawFile& raw, CObjFileMux& mux);

// After the identification: reads the whole header and, as the raw file's options ask, the
// section-header and program-header tables into the access object, checks them, and decides
// whether the file is executable. Answers false (the problem reported, processing status 1) for
// a file the readers refuse. `machine` receives the accepted machine (0 when the raw file asks
// for no machine check).
bool ReadELFHeaders(CRawFile& raw, CObjFileMux& mux, CELFGenericsBase& generics,
                    std::uint32_t& machine);
