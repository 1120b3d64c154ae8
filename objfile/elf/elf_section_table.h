#pragma once

// The section table of an ELF file: its section headers and program headers read once into one
// array of descriptions, so that sections and segments answer through the same section-table
// interface and the same handles. Loading classifies each section by name and type, checks the
// links between string, symbol, relocation, dynamic and hash sections, recognises the overlay
// sections of the Korva machines and empties debug sections linked at a non-zero address. For a
// relocatable file the sections can be laid out one after another and the relocations of the
// debug sections applied, so that the DWARF reader sees final addresses.
//
// The contents of every section and segment are slices of one image of the file, shared, so that
// headers naming the same bytes cost no copies. The image is read from the file in pieces as
// contents are first used: loading reads the tables it checks, and a large program whose debug
// sections nobody asks for has them never read.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "objfile/section_table.h"

class CELFGenericsBase;
class CObjFile;
class CObjFileMux;
class CRawFile;

// Bytes held in memory: a shared slice of the file image (or of a copy of one part of it).
struct ELFByteSlice {
    std::shared_ptr<std::uint8_t> data;
    std::uint64_t size = 0;
    // A slice of the image whose bytes have not been read from the file yet.
    bool unread = false;
    // Where the slice starts in the file (for an unread slice).
    std::uint64_t offset = 0;

    bool empty() const { return data == nullptr; }
    void reset() {
        data.reset();
        size = 0;
        unread = false;
    }
};

// The bytes of a string table: a pointer and a 32-bit length.
struct ELFStringTable {
    const char* bytes = nullptr;
    std::uint32_t size = 0;
};

// a + b, or the top of the address space when the sum would pass it.
inline std::uint64_t ELFAddClamped(std::uint64_t a, std::uint64_t b) {
    return b > ~std::uint64_t(0) - a ? ~std::uint64_t(0) : a + b;
}

// Processor families with their own section rules.
constexpr int elf_family_korva = 3;
constexpr int elf_family_quv = 4;

// Overlay numbers that stand for "not overlaid" (low word 0x80000000, high word 0).
constexpr std::int64_t elf_overlay_none = 0x80000000LL;

class SectionInfo : public ISectionInfo {
public:
    bool IsOverlay() const override { return overlay != 0; }
    void SetOverlay(bool on) override { overlay = on ? 1 : 0; }
    std::int64_t OverlayID() const override { return overlay_id; }
    std::int64_t OverlayAreaID() const override { return overlay_area; }
    void SetOverlayID(std::int64_t v) override { overlay_id = v; }
    void SetOverlayAreaID(std::int64_t v) override { overlay_area = v; }
    std::int64_t LayoutOverlayID() const override { return overlay_id; }
    std::int64_t LayoutOverlayAreaID() const override;
    std::uint64_t Addr() const override { return address; }
    std::uint32_t Size() const override { return size; }
    std::uint64_t MemorySize() const override { return memory_size; }
    std::uint64_t DataOffset() const override { return file_offset; }
    bool IsInLayout(bool, std::uint8_t flag, int machine) const override;
    std::int32_t ProgramLink() const override { return program_link; }
    void SetProgramLink(std::int32_t v) override { program_link = v; }
    std::int32_t SectionLink() const override { return section_link; }
    void SetSectionLink(std::int32_t v) override { section_link = v; }
    // Program-header records have no name: an empty one, never a null pointer.
    const char* Name() const override { return name != nullptr ? name : ""; }
    std::int32_t AddressSpace() const override { return address_space; }
    std::uint8_t Attributes() const override { return attributes; }
    std::int32_t Type() const override { return type; }
    bool IsLoadable() const override;
    // One line, without its end: the name (as the section-name table of `names_size` bytes holds
    // it), type, attributes, links, addresses, sizes, file offset and overlay fields.
    void Print(std::ostream& out, const char* names, std::uint64_t names_size) const;

    std::int32_t address_space = 0;
    // The offset of the name in the section-name table; for a segment its program header index.
    std::uint32_t name_offset = 0;
    // Into the table's section-name bytes, which are always terminated; null for segments.
    const char* name = nullptr;
    std::uint64_t address = 0;
    std::uint64_t load_address = 0;
    std::uint32_t size = 0;
    std::uint64_t memory_size = 0;
    std::uint64_t alignment = 0;
    std::int32_t word_size = 0;
    std::uint64_t file_offset = 0;
    // Read from the file on first use through the table (Entry reads them).
    mutable ELFByteSlice contents;
    std::int32_t type = 0;
    std::uint8_t attributes = 0;
    std::uint64_t entry_size = 0;
    std::uint32_t element_count = 0;
    std::int32_t link = 0;
    std::int32_t symbol_data_link = 0;
    std::int32_t relocation_index = 0;
    std::int64_t overlay_area = -1;
    std::int64_t overlay_id = -1;
    // Only for a dynamic segment: the bytes its dynamic array names.
    mutable ELFByteSlice dynamic_strings;
    mutable ELFByteSlice dynamic_symbols;
    std::uint8_t overlay = 0;
    std::int32_t program_link = 0;
    std::int32_t section_link = 0;
};

// A row of the table of known section names.
struct ELFSectionNameRow {
    const char* name;
    std::int32_t type;
    bool keep_contents;
};

// The raw ELF symbol record (Elf32_Sym or Elf64_Sym as stored in the file) of a symbol index,
// or null when there is none.
using ELFRawSymbolLookup = std::function<const void*(std::uint64_t index)>;

class CELFSectionTable : public CSectionTable {
public:
    // Address map: ranges [start, end) ordered by start, then end, to entry indices.
    using RangeKey = std::pair<std::uint64_t, std::uint64_t>;
    using AddressMap = std::multimap<RangeKey, std::uint64_t>;

    // Nothing is read from the file here. The family is the object file's processor family
    // (3 Korva, 4 Quv, 5 MIPS, ...).
    CELFSectionTable(CObjFile& file, CELFGenericsBase& generics, CRawFile& raw, int family);
    ~CELFSectionTable() override;

    // Reads the section and program headers and what they describe; a second call does nothing.
    // A file the table cannot hold ends loading with ObjFile::processing_aborted.
    void Load();
    // Lays out the sections of a relocatable file and applies the relocations of its debug
    // sections, with the symbols of the file's symbol table.
    void ApplyDebugRelocations(const ELFRawSymbolLookup& symbols);
    // The raw symbol record at an index of the ".symtab" section, read from its contents.
    const void* SymbolRecordAt(std::uint64_t index) const;
    // The index of the first dynamic segment whose symbols could be read and hold at least
    // one record, or -1.
    std::int64_t DynamicSymbolSegment();
    void ReleaseContents(std::uint64_t index);

    static const ELFSectionNameRow* LookupSectionName(const char* name);
    static std::int32_t ClassifySection(std::uint32_t elf_type, std::uint8_t flags,
                                        std::uint16_t machine, std::uint64_t size,
                                        const ELFSectionNameRow* row);

    // The section-table interface.
    std::int32_t Elements() override { return static_cast<std::int32_t>(count_); }
    std::ostream& Print(std::ostream& out, const H& h, std::uint64_t detail,
                        std::uint64_t extra) override;
    H first_symbol() override { return FirstHandleForOwner(0); }
    H iterate(H& h) override;
    bool IsABadHandle(const H& h) override;
    bool IsASpecialSectionHandle(const H& h) override;
    bool IsALoadableSection(const H& h) override;
    const char* FileName() override;
    bool HasRelocations() override { return has_relocations_; }
    bool HasSegments() override { return program_count_ != 0; }
    H Handle(const std::string& name) override;
    const char* Name(const H& h) override { return NameAt(h.Index()); }
    std::uint8_t Type(const H& h) override { return TypeAt(h.Index()); }
    std::uint8_t Attributes(const H& h) override { return AttributesAt(h.Index()); }
    std::int32_t AddressSpace(const H& h) override { return AddressSpaceAt(h.Index()); }
    std::int64_t Size(const H& h) override;
    std::uint64_t MemorySize(const H& h) override;
    std::uint64_t Alignment(const H& h) override;
    std::int32_t WordSize(const H& h) override;
    std::uint64_t DataOffset(const H& h) override;
    std::int64_t GetContents(const H& h, std::uint32_t offset, void* destination,
                             std::uint64_t length) override;
    const std::uint8_t* GetContentsPtr(const H& h) override { return ContentsPtrAt(h.Index()); }
    bool HasRelocations(const H& h) override;
    std::uint64_t AddrImpl(const H& h) override { return AddressAt(h.Index()); }
    std::uint64_t LoadAddrImpl(const H& h) override;
    std::uint64_t LowestAddress() override { return lowest_; }
    std::uint64_t EndAddress() override;
    H FirstHandleForOwner(std::uint32_t owner) override;
    H HandleForOwner(std::uint32_t owner, const std::string& name) override;
    std::int32_t SectionInfoCount() override { return static_cast<std::int32_t>(count_); }
    const ISectionInfo* SectionInfoAt(std::uint64_t index) const override;
    ISectionInfo* SectionInfoAt(std::uint64_t index) override;
    std::int32_t HeaderSectionCount() override { return static_cast<std::int32_t>(first_segment_); }

    // Index operations.
    H HandleAt(std::uint32_t owner, std::uint64_t index);
    H HandleAt(CObjFileMux& owner, std::uint64_t index);
    std::int64_t IndexOfName(const std::string& name) const;
    bool IsBadSectionIndex(std::uint64_t index) const;
    static bool IsReservedSectionIndex(std::uint64_t index) { return index > 0xfeff; }
    std::int64_t ValidatedIndex(std::uint32_t index) const;
    bool IsValidIndex(std::uint64_t index) const;
    const char* NameAt(std::uint64_t index) const;
    std::uint8_t TypeAt(std::uint64_t index) const;
    std::uint8_t AttributesAt(std::uint64_t index) const;
    std::int32_t AddressSpaceAt(std::uint64_t index) const;
    std::uint64_t AddressAt(std::uint64_t index) const;
    std::int32_t SizeAt(std::uint64_t index) const;
    const std::uint8_t* ContentsPtrAt(std::uint64_t index) const;
    std::int64_t OverlayIdOf(std::uint64_t index) const;
    ELFStringTable StringTableOf(std::uint64_t index) const;
    std::int64_t MipsAbiFlagsSegment() const;
    std::int64_t IndexAtAddress(std::uint64_t address, std::uint64_t selector, bool code) const;
    void BuildAddressMaps();
    // Inserts [start, end) for an entry, dropping the ranges the new one covers just before it.
    static void InsertRange(AddressMap& map, std::uint64_t start, std::uint64_t end,
                            std::uint64_t index);

    // The raw headers as loading shows them on the debug stream.
    void DumpRawHeaders(std::ostream& out) const;

    // What loading found.
    std::int32_t SymbolTableIndex() const { return symtab_; }
    std::int32_t SymbolStringsIndex() const { return symtab_strings_; }
    std::int32_t DynamicSymbolTableIndex() const { return dynsym_; }
    std::int32_t DynamicSymbolStringsIndex() const { return dynsym_strings_; }
    std::uint32_t FirstSegmentIndex() const { return first_segment_; }
    const SectionInfo* Entry(std::uint64_t index) const;
    const AddressMap& AddressRanges() const { return address_map_; }
    const AddressMap& CodeRanges() const { return code_map_; }
    const std::map<std::int32_t, AddressMap>& WordSizeRanges() const { return word_maps_; }
    ELFStringTable SectionNames() const;

private:
    template <class G>
    void read_section_headers(G& generics);
    template <class G>
    void resolve_names(G& generics);
    template <class G>
    void check_special_sections(G& generics);
    template <class G>
    void read_program_headers(G& generics);
    // The file position of the bytes a loaded segment holds at [address, address + length):
    // the dynamic array names its tables by address. False when no one segment holds them all.
    template <class G>
    bool loaded_file_position(G& generics, std::uint64_t address, std::uint64_t length,
                              std::uint64_t& position) const;
    template <class G>
    void dump_raw_headers(G& generics, std::ostream& out) const;
    template <class G>
    void apply_relocations(G& generics, const ELFRawSymbolLookup& symbols);

    [[noreturn]] void Abort(int message, const std::string& text);
    // Ends loading with 47021 when the null header has a non-zero byte the file does not allow.
    void check_null_header(const void* record, std::size_t size);
    // A slice of the image, not read yet; false when the range does not lie within the file.
    bool read_contents(std::uint64_t offset, std::uint64_t length, ELFByteSlice& into) const;
    // Reads an unread slice's bytes from the file; a slice the file no longer delivers is
    // emptied. False for an empty slice.
    bool fetch(ELFByteSlice& slice) const;
    // fetch of the contents of an entry and of its dynamic slices.
    void fetch_entry(const SectionInfo& e) const;
    void take_section_names();
    void lower_lowest_by_sections(std::uint32_t end);
    std::int64_t search(const AddressMap& map, std::uint64_t address, std::uint64_t selector) const;
    void print_detail(std::ostream& out, std::uint64_t index) const;
    CObjFileMux& mux() const;

    CObjFile& file_;
    CELFGenericsBase& generics_;
    CRawFile& raw_;
    bool big_endian_;
    bool loading_started_ = false;
    int family_;
    std::uint32_t count_;
    std::uint32_t section_name_index_;
    std::uint32_t section_count_;
    std::uint32_t program_count_;
    std::uint32_t first_segment_;
    std::vector<SectionInfo> entries_;
    std::uint64_t lowest_ = ~std::uint64_t(0);
    bool has_relocations_ = false;
    std::int32_t symtab_ = 0;
    std::int32_t symtab_strings_ = 0;
    std::int32_t dynsym_ = 0;
    std::int32_t dynsym_strings_ = 0;
    std::map<std::int32_t, ELFStringTable> string_tables_;
    AddressMap address_map_;
    AddressMap code_map_;
    std::map<std::int32_t, AddressMap> word_maps_;
    // The file's bytes, of its whole size, read in blocks as slices of them are first used.
    std::shared_ptr<std::uint8_t> image_;
    std::uint64_t image_size_ = 0;
    mutable std::vector<bool> image_blocks_read_;
    // The section-name bytes, ending in a zero byte even when the file's table does not.
    ELFByteSlice section_names_;
    std::uint64_t section_names_size_ = 0;
    const char* section_names_source_ = nullptr;
    bool end_known_ = false;
    std::uint64_t end_ = 0;
};
