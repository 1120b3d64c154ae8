#pragma once

// The linkage symbols of one ELF symbol section (".symtab" or ".dynsym") or of a dynamic
// segment's copy of its symbols. The records are read in place, 32- or 64-bit in either byte
// order; every symbol gets one kind byte, which travels in its handle index (symbol index << 8
// | kind). The table answers the per-symbol questions from the records; its engine indexes the
// named symbols by handle index, address and name.
//
// The table holds a share of the bytes it reads (records and strings), so that the file's image
// may be released (after a table of another section was refused, say) without leaving a record
// or a name pointing into freed memory.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "symbols/lo_symbol_table.h"

class CELFGenericsBase;
class CELFObj;
class CELFSectionTable;

namespace symbols {

// The fields of one record in host order.
struct ELFSymbolFields {
    std::uint32_t name = 0;
    std::uint64_t value = 0;
    std::uint64_t size = 0;
    std::uint8_t info = 0;
    std::uint8_t other = 0;
    std::uint16_t shndx = 0;
};

struct SectionSymbolEntry {
    std::uint64_t address;
    std::uint32_t symbol;
    std::uint64_t section;
};

// The bytes a table reads: where they start, how many there are, and the share that keeps them.
struct ELFHeldBytes {
    std::shared_ptr<const void> owner;
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
};

// The records of one symbol section, the kind byte of each and the index of section symbols.
class CELFRawSymbolTable {
public:
    static constexpr std::uint16_t no_record_section = 0xff20;

    CELFRawSymbolTable(CELFObj& file, CELFSectionTable& sections, std::string name,
                       ELFHeldBytes records, std::uint32_t count, ELFHeldBytes strings,
                       bool dynamic, std::int64_t plt);

    std::uint32_t Count() const { return count_; }
    const std::string& SectionName() const { return name_; }
    bool IsDynamic() const { return dynamic_; }
    bool Is64() const { return wide_; }

    void Select(std::uint32_t index);
    void ClearSelection() { Select(count_); }
    bool HasRecord() const { return current_ != nullptr; }
    const std::uint8_t* RecordAt(std::uint32_t index) const;
    // The fields of the current record; with none, those of no record (binding 12, section
    // 0xff20).
    const ELFSymbolFields& Fields() const { return fields_; }
    int Binding() const { return current_ ? fields_.info >> 4 : 12; }
    int ELFType() const { return fields_.info & 0xf; }
    bool IsCompressed() const {
        return current_ && (fields_.other >= 0xf0 || (fields_.other & 0x80));
    }
    // The name of the current record within the string table; "" when st_name is 0, outside
    // the table, or when the text has no terminating zero inside the table.
    const char* Name() const;
    std::uint64_t SectionIndex() const;
    std::uint64_t RawSize();
    std::int64_t SectionSymbolAt(std::uint64_t address) const;
    LoSymbolKind Kind(std::uint32_t index) const {
        return index < kinds_.size() ? kinds_[index] : 12;
    }
    LoSymbolKind Classify() const;

    // Reads every record: false (message 47037) when a name offset lies outside the string
    // table.
    bool Read();
    std::ostream& PrintSymbol(std::ostream& out, std::uint32_t index);
    void Dump(std::ostream& out);

    const std::vector<SectionSymbolEntry>& SectionSymbols() const { return section_symbols_; }
    std::uint32_t SectionSymbolCount() const { return section_symbol_count_; }

private:
    CELFObj& file_;
    CELFSectionTable& sections_;
    CELFGenericsBase& generics_;
    bool wide_;
    bool swapped_;
    std::string name_;
    ELFHeldBytes records_;
    std::uint32_t count_;
    std::vector<LoSymbolKind> kinds_;
    std::uint32_t current_index_;
    const std::uint8_t* current_ = nullptr;
    ELFSymbolFields fields_;
    ELFHeldBytes strings_;
    bool dynamic_;
    std::int64_t plt_;
    std::vector<SectionSymbolEntry> section_symbols_;
    std::uint32_t section_symbol_count_ = 0;
};

class CELFLoSymbolTable;

// The engine of an ELF table: every named symbol with an address (a label), by handle index,
// by address (per address space, keyed by label address and section index) and by name.
class CELFLoSymbolTableImpl : public CLoSymbolTableImpl {
public:
    explicit CELFLoSymbolTableImpl(CELFLoSymbolTable& table);

    CELFLoSymbolTableImpl(const CELFLoSymbolTableImpl&) = delete;
    CELFLoSymbolTableImpl& operator=(const CELFLoSymbolTableImpl&) = delete;

    bool InitLookup() override;
    int NameListSize() override { return static_cast<int>(sorted_names().second); }
    std::vector<const char*> AllNames() override;
    std::uint64_t LabelAddr(std::uint64_t index) override;
    bool FindLabelAddr(std::uint64_t index, std::uint64_t& address) override;
    std::uint64_t Size(std::uint64_t index) override;
    int Labels(std::uint64_t address, int kind, std::deque<std::uint64_t>& out, int address_space,
               bool present) override;
    int Labels(std::uint64_t from, std::uint64_t to,
               std::vector<std::pair<std::uint64_t, std::uint64_t>>& out, int address_space,
               bool present) override;
    int LookUp(const char* name, std::deque<std::uint64_t>& out, int address_space) override;
    int FunctionAt(std::uint64_t address, std::uint64_t& end, std::deque<std::uint64_t>& out,
                   int address_space, bool present) override;

    // Whether a comes before b in every result set: defined before common, absolute and
    // undefined; then global before weak before local.
    static bool PreferredOrder(std::uint64_t a, std::uint64_t b);
    static std::uint32_t ELFNameHash(const char* name);

private:
    using Key = std::pair<std::uint64_t, std::uint64_t>;
    // The labels of one address key: a run of the table's address-ordered handle indexes.
    struct LabelRun {
        const std::uint64_t* first = nullptr;
        const std::uint64_t* last = nullptr;
        const std::uint64_t* begin() const { return first; }
        const std::uint64_t* end() const { return last; }
        std::uint64_t front() const { return *first; }
        bool empty() const { return first == last; }
    };
    struct KeyLabels {
        Key first;
        LabelRun second;
    };
    // One space's address keys in ascending order, built once when the lookup is built.
    using Keys = std::vector<KeyLabels>;
    // What the lookup keeps of a named symbol with an address, by symbol index.
    struct Label {
        std::uint64_t address = 0;
        std::uint32_t space = 0;
        LoSymbolKind kind = 0;
        bool named = false;
    };
    // A named symbol in the name index, which is sorted by name hash, name, space and symbol
    // index.
    struct NameEntry {
        std::uint32_t hash;
        std::uint32_t space;
        const char* name;
        std::uint64_t index;
    };

    std::vector<const Keys*> spaces_of(int address_space) const;
    void record_function_modes();
    // Builds the address keys of every space from the labels placed at them.
    struct PlacedLabel;
    void build_addresses(std::vector<PlacedLabel>& placed);
    const Label* label_of(std::uint64_t index) const;
    // The name index, hashed and sorted at the first question by name, and its count of
    // distinct names.
    std::pair<const std::vector<NameEntry>*, std::size_t> sorted_names();
    static Keys::const_iterator lower_key(const Keys& keys, const Key& key);
    static Keys::const_iterator upper_key(const Keys& keys, const Key& key);

    CELFLoSymbolTable& table_;
    std::map<std::uint32_t, Keys> addresses_;
    std::vector<std::uint64_t> address_order_;
    std::vector<Label> labels_;
    bool built_ = false;
    std::vector<NameEntry> names_;
    std::size_t name_count_ = 0;
    std::once_flag names_sorted_;
};

class CELFLoSymbolTable : public CLoSymbolTable {
public:
    // The table of one symbol section of an ELF file, or (`segment`) of the symbols that a
    // dynamic segment names. Null when the section holds no records.
    static std::unique_ptr<CELFLoSymbolTable> ForSection(CELFObj& file, std::uint32_t section,
                                                         bool dynamic);
    static std::unique_ptr<CELFLoSymbolTable> ForDynamicSegment(CELFObj& file,
                                                                std::uint32_t segment);

    CELFLoSymbolTable(CELFObj& file, CELFSectionTable& sections, std::string name,
                      ELFHeldBytes records, std::uint32_t count, ELFHeldBytes strings,
                      bool dynamic);
    ~CELFLoSymbolTable() override;

    std::int32_t Elements() override;
    H first_symbol() override;
    H iterate(H& h) override;
    CSectionTable* SectionTable() override;
    const char* ObjfileSimpleName() override;
    const char* Name(const H& symbol) override;
    const char* FullName(const H& symbol) override;
    using CLoSymbolTable::IsABadHandle;
    bool IsABadHandle(const H& symbol) override;
    LoSymbolKind Type(const H& symbol) override;
    int AddressSpace(const H& symbol) override;
    std::uint64_t Value(const H& symbol) override;
    std::uint64_t Alignment(const H& symbol) override;
    std::uint64_t RelOffset(const H& symbol) override;
    std::uint64_t RawValue(const H& symbol) override;
    handles::SectionHandle Section(const H& symbol) override;
    void ResetCaches() override { raw_.ClearSelection(); }
    bool IsDynamic() override { return raw_.IsDynamic(); }
    std::uint64_t AbsAddrImpl(const H& symbol) override { return RawValue(symbol); }
    int SectionSymbolAddressRangesImpl(
        const OvlH& overlay, std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) override;
    // The symbols of an overlay's sections, in symbol-index order. A list handle's index is
    // the current symbol's index shifted left by 8 and a count byte: 255 not yet counted, 0
    // exhausted.
    ListH OverlayedSymbols(const OvlH& overlay, const OvlH& other) override;
    H NextOverlayedSymbol(ListH& list) override;
    int Count(const ListH& list) override;

    virtual bool ReadSymbols();
    virtual std::ostream& PrintRawSymbol(std::ostream& out, const H& symbol);
    const void* RawRecord(std::uint32_t index) const { return raw_.RecordAt(index); }

    // What the engine asks of the table, by handle index.
    static std::uint32_t SymbolIndexOf(std::uint64_t handle_index);
    static std::uint64_t HandleIndexOf(std::uint32_t symbol, LoSymbolKind kind) {
        return (std::uint64_t(symbol) << 8) | kind;
    }
    const char* NameAt(std::uint32_t symbol);
    int AddressSpaceAt(std::uint32_t symbol);
    std::uint64_t SectionIndexAt(std::uint32_t symbol);
    std::uint64_t ValueAt(std::uint32_t symbol);
    std::uint64_t RawSizeAt(std::uint32_t symbol);
    bool IsCompressedAt(std::uint32_t symbol);
    std::uint64_t SizeOfIndex(std::uint64_t handle_index) { return Engine().Size(handle_index); }
    CELFObj& ELFFile() { return file_; }
    CELFSectionTable& Sections() { return sections_; }
    CELFRawSymbolTable& Raw() { return raw_; }

private:
    // The sections of the overlay, those whose overlay number is the handle's; none for a bad
    // handle.
    std::set<std::uint64_t> OverlaySections(const OvlH& overlay);
    // The first symbol from `from` on whose section has the overlay number; the count when none.
    std::uint32_t NextInOverlay(std::uint32_t from, std::int64_t overlay);
    ListH ListOf(std::uint32_t symbol, std::uint8_t count);

    CELFObj& file_;
    CELFSectionTable& sections_;
    CELFRawSymbolTable raw_;
    char full_name_[4096];
};

} // namespace symbols
