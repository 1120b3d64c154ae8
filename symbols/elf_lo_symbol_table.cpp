/*
 * Reads an ELF symbol table, from a section or a dynamic segment, and serves its symbols through
 * handles. A factory gathers the record and string bytes and builds the table; ReadSymbols then
 * has the raw table check and classify every record before the lookup engine is filled, an order
 * that matters because handles carry the kind found in that pass. The raw table decodes one record
 * at a time: Select moves this shared cursor, and the accessors answer for the record it is on. A
 * handle index is the symbol number above a kind byte, and list handles use the same layout with a
 * count in that byte.
 */
#include "symbols/elf_lo_symbol_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <map>
#include <set>
#include <tuple>

#include "objfile/elf/elf_definitions.h"
#include "objfile/elf/elf_generics.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_printers.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_progress.h"
#include "objfile/raw_file.h"
#include "objfile/support/debug_output.h"

namespace symbols {

namespace {

constexpr std::uint16_t shn_undef = 0;
constexpr std::uint16_t shn_abs = 0xfff1;
constexpr std::uint16_t shn_common = 0xfff2;
constexpr int stt_section = 3;
constexpr std::uint64_t all_ones = ~std::uint64_t(0);

template <class T>
T swapped_value(T value, bool swap) {
    if (!swap)
        return value;
    // Takes the bytes from the lowest up and pushes each in from the right, which reverses them:
    // 0x1234 becomes 0x34 and then 0x3412.
    T out = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out = static_cast<T>((out << 8) | ((value >> (8 * i)) & 0xff));
    return out;
}

// The records may lie at any alignment in the file image: their fields are copied out.
template <class Sym>
ELFSymbolFields decode_symbol(const std::uint8_t* at, bool swap) {
    Sym s;
    std::memcpy(&s, at, sizeof s);
    ELFSymbolFields f;
    f.name = swapped_value(s.st_name, swap);
    f.value = swapped_value(s.st_value, swap);
    f.size = swapped_value(s.st_size, swap);
    // The info and other fields are single bytes, so byte order does not touch them.
    f.info = s.st_info;
    f.other = s.st_other;
    f.shndx = swapped_value(s.st_shndx, swap);
    return f;
}

// The bytes of a section's string table, with the share of the section's contents.
ELFHeldBytes strings_of(const CELFSectionTable& sections, std::uint64_t section,
                        const ELFByteSlice* slice) {
    // Left empty when there is no usable string table. With a size of 0 every name offset is out
    // of range, so Read then refuses the first record.
    ELFHeldBytes held;
    const ELFStringTable table = sections.StringTableOf(section);
    if (table.bytes == nullptr || table.size == 0 || slice == nullptr || slice->data == nullptr)
        return held;
    held.owner = slice->data;
    held.data = reinterpret_cast<const std::uint8_t*>(table.bytes);
    held.size = table.size;
    // Only the bytes of the slice are held: a table that claims more is cut to them.
    const std::uint8_t* begin = slice->data.get();
    // A table starting 0x10 bytes into a slice of 0x100 bytes and claiming 0x200 is cut to 0xf0.
    if (held.data >= begin && held.data <= begin + slice->size)
        held.size = std::min<std::uint64_t>(held.size, slice->size - (held.data - begin));
    return held;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The raw records.

CELFRawSymbolTable::CELFRawSymbolTable(CELFObj& file, CELFSectionTable& sections, std::string name,
                                       ELFHeldBytes records, std::uint32_t count,
                                       ELFHeldBytes strings, bool dynamic, std::int64_t plt)
    : file_(file), sections_(sections), generics_(*file.Generics()), wide_(generics_.Is64()),
      swapped_(generics_.IsSwapped()), name_(std::move(name)), records_(std::move(records)),
      strings_(std::move(strings)), dynamic_(dynamic), plt_(dynamic ? plt : -1) {
    // No record is read past the bytes held, whatever count the caller derived.
    const std::uint64_t whole = records_.data == nullptr ? 0 : records_.size / (wide_ ? 24 : 16);
    count_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, whole));
    if (count_ == 0)
        records_.data = nullptr;
    // An index equal to the count means that no record is selected.
    current_index_ = count_;
}

const std::uint8_t* CELFRawSymbolTable::RecordAt(std::uint32_t index) const {
    if (index >= count_)
        return nullptr;
    return records_.data + std::uint64_t(index) * (wide_ ? 24 : 16);
}

// Makes one record current and decodes it; Name, SectionIndex, Classify and RawSize all work on
// that record. Any call that selects another symbol changes their answers, so callers select just
// before they read. An index out of range leaves zeroed fields and a section index that marks the
// absence of a record.
void CELFRawSymbolTable::Select(std::uint32_t index) {
    if (index >= count_) {
        current_index_ = count_;
        current_ = nullptr;
        fields_ = ELFSymbolFields();
        fields_.shndx = no_record_section;
        return;
    }
    // Asking for the current record again costs nothing, which helps callers that query several
    // properties of one symbol in turn.
    if (index == current_index_ && current_ != nullptr)
        return;
    current_index_ = index;
    current_ = RecordAt(index);
    fields_ = wide_ ? decode_symbol<ELFDefinitions::Elf64_Sym>(current_, swapped_)
                    : decode_symbol<ELFDefinitions::Elf32_Sym>(current_, swapped_);
}

const char* CELFRawSymbolTable::Name() const {
    // Offset 0 is ELF's way of saying that a symbol has no name.
    if (current_ == nullptr || fields_.name == 0 || fields_.name >= strings_.size)
        return "";
    const char* text = reinterpret_cast<const char*>(strings_.data) + fields_.name;
    // A text without its terminating zero inside the table is no name.
    return std::memchr(text, 0, strings_.size - fields_.name) != nullptr ? text : "";
}

std::uint64_t CELFRawSymbolTable::SectionIndex() const {
    if (current_ == nullptr)
        return no_record_section;
    // An undefined symbol of a dynamic table is attributed to the .plt section, or to index
    // 0xffffffff if the file has none. The record's own field still says undefined, so code that
    // needs to tell the two apart looks at the field and not at this result.
    if (dynamic_ && fields_.shndx == shn_undef)
        return plt_ < 0 ? 0xffffffffu : static_cast<std::uint64_t>(plt_);
    return fields_.shndx;
}

LoSymbolKind CELFRawSymbolTable::Classify() const {
    // Builds the kind byte from the symbol's type, its binding and its definition. An info byte of
    // 0x12, a global function, gives 3; 0x21, a weak object, gives 2 | 0x08 = 0x0a. An untyped
    // symbol counts as an object only if it lies in an ordinary section, and section and file
    // symbols keep kind 0.
    const int type = ELFType();
    const std::uint16_t shndx = fields_.shndx;
    LoSymbolKind kind = 0;
    if (type >= 13 && type <= 15)
        kind = 1;
    else if (type == 1)
        kind = 2;
    else if (type == 2)
        kind = 3;
    else if (type == 0)
        kind = shndx >= 1 && shndx <= 0xfeff ? 2 : 0;
    // Local and weak have bits of their own; every other binding value is treated as global.
    const int binding = fields_.info >> 4;
    kind |= binding == 0 ? lo_binding_local : binding == 2 ? 0x08 : 0;
    if (shndx == shn_abs) {
        kind |= lo_definition_absolute;
    } else if (shndx == shn_common) {
        kind |= lo_definition_common;
    } else if (shndx == shn_undef) {
        // Goes by the attributed section: a dynamic import that was given to .plt is not marked
        // undefined, while in a table that is not dynamic section 0 stays 0 and the mark is set.
        const std::uint64_t s = SectionIndex();
        if (s == 0 || s == no_record_section)
            kind |= lo_definition_undefined;
    }
    return kind;
}

std::uint64_t CELFRawSymbolTable::RawSize() {
    if (current_ == nullptr || fields_.shndx == shn_undef)
        return 0;
    if (fields_.shndx == shn_abs)
        return 4;
    if (fields_.size != 0)
        return fields_.size;
    // Only a section symbol has its extent worked out when the record gives none; for other types
    // 0 means unknown, and the engine measures to the next label instead.
    if (ELFType() != stt_section)
        return 0;
    const std::uint64_t v = fields_.value;
    const std::uint64_t s = SectionIndex();
    const std::int64_t p = SectionSymbolAt(v);
    // The extent reaches to the next section symbol of the same section, or to the section's end
    // if none follows. With symbols at 0x2000 and 0x2030 in a section that ends at 0x2080, the
    // first covers 0x30 bytes and the second 0x50.
    if (p != -1) {
        for (std::uint32_t k = static_cast<std::uint32_t>(p) + 1; k < section_symbol_count_; ++k)
            if (section_symbols_[k].section == s)
                return section_symbols_[k].address - v;
    }
    return sections_.AddressAt(s) + static_cast<std::uint64_t>(std::int64_t(sections_.SizeAt(s))) -
           v;
}

// Gives the position of the entry at the address, or else of the nearest one below it. With
// entries at 0x1000 and 0x2000, address 0x1800 gives 0. The result is -1 below the first entry and
// above the last counted one.
std::int64_t CELFRawSymbolTable::SectionSymbolAt(std::uint64_t address) const {
    const auto end = section_symbols_.end();
    const auto at = std::lower_bound(
        section_symbols_.begin(), end, address,
        [](const SectionSymbolEntry& e, std::uint64_t a) { return e.address < a; });
    if (at == end || std::size_t(at - section_symbols_.begin()) >= section_symbol_count_)
        return -1;
    if (at->address > address)
        return at == section_symbols_.begin() ? -1 : (at - section_symbols_.begin()) - 1;
    return at - section_symbols_.begin();
}

bool CELFRawSymbolTable::Read() {
    CObjFileProgress& progress = file_.Progress();
    const int stage = dynamic_ ? progress_phase_dlosyms : progress_phase_losyms;
    const std::int64_t step = count_ < 100 ? 1 : count_ / 100;
    const std::int64_t every = 0;
    progress.StartStage(stage, count_, &step, &every);
    kinds_.assign(count_, 12);
    // Ordered by address and then by section, so the list copied from it below is already sorted
    // as SectionSymbolAt's bisection requires. It is a multimap because several section symbols
    // may share both.
    std::multimap<std::pair<std::uint64_t, std::uint64_t>, std::uint32_t> by_address;
    for (std::uint32_t i = 0; i < count_; ++i) {
        Select(i);
        // One name offset outside the string table condemns the whole table: the kinds are
        // dropped, the error is reported and the caller gets false.
        if (fields_.name >= strings_.size) {
            ClearSelection();
            kinds_.clear();
            if (file_.RawFile())
                file_.RawFile()->Release();
            CObjFileMux& mux = file_.ObjFileMux();
            mux.ReportError(47037, std::string(), false);
            mux.SetProcessingStatus(1);
            return false;
        }
        kinds_[i] = Classify();
        if (ELFType() == stt_section) {
            // Only section symbols of real sections are kept: the index must be valid and not
            // reserved, the type standard or uninitialised, and the section_s attribute absent.
            const std::uint64_t s = SectionIndex();
            if (!sections_.IsBadSectionIndex(s) && !CELFSectionTable::IsReservedSectionIndex(s)) {
                const std::uint8_t type = sections_.TypeAt(s);
                if ((type == section_standard || type == section_uninitialised) &&
                    (sections_.AttributesAt(s) & section_s) == 0)
                    by_address.emplace(std::make_pair(fields_.value, s), i);
            }
        }
        progress.Step(1);
    }
    progress.FinishStage(stage);
    if (!by_address.empty()) {
        section_symbols_.reserve(by_address.size() + 1);
        for (const auto& e : by_address)
            section_symbols_.push_back(SectionSymbolEntry{e.first.first, e.second, e.first.second});
        section_symbol_count_ = static_cast<std::uint32_t>(by_address.size());
        const SectionSymbolEntry& last = section_symbols_.back();
        // A closing entry at the end of the last symbol's section. It is stored but left out of
        // section_symbol_count_, so loops over the list must stop at that count and not at the
        // vector's size.
        section_symbols_.push_back(SectionSymbolEntry{
            last.address + static_cast<std::uint64_t>(std::int64_t(sections_.SizeAt(last.section))),
            0, all_ones});
    }
    ClearSelection();
    if (file_.DisplayRawSymbolTable())
        Dump(ObjFileDebug::DebugStream());
    return true;
}

// Moves the cursor to the index; one out of range prints nothing.
std::ostream& CELFRawSymbolTable::PrintSymbol(std::ostream& out, std::uint32_t index) {
    Select(index);
    if (current_ == nullptr)
        return out;
    const char* names = reinterpret_cast<const char*>(strings_.data);
    if (wide_) {
        // The printer is given the record as stored together with the swap flag, so the bytes must
        // not be swapped here first.
        ELFDefinitions::Elf64_Sym s;
        std::memcpy(&s, current_, sizeof s);
        return ELFDefinitions::Print(out, s, names, strings_.size, swapped_);
    }
    ELFDefinitions::Elf32_Sym s;
    std::memcpy(&s, current_, sizeof s);
    return ELFDefinitions::Print(out, s, names, strings_.size, swapped_);
}

void CELFRawSymbolTable::Dump(std::ostream& out) {
    out << "\n" << std::flush;
    out << "Raw Elf32_Sym's\n" << std::flush;
    out << "    Index       Binding         Type    Ot  Value     Size    Section    NameOfs Name\n"
        << std::flush;
    for (std::uint32_t j = 0; j < count_; ++j) {
        char lead[32];
        // Symbol 26 leads with "   26(0001a):". Even the largest 32-bit index, ten decimal and
        // eight hexadecimal digits, fits the buffer.
        std::snprintf(lead, sizeof lead, "%5u(%05x):", j, j);
        out << lead;
        PrintSymbol(out, j);
        out << "\n" << std::flush;
    }
}

// ---------------------------------------------------------------------------------------------
// The table.

std::unique_ptr<CELFLoSymbolTable>
CELFLoSymbolTable::ForSection(CELFObj& file, std::uint32_t section, bool dynamic) {
    auto* sections = dynamic_cast<CELFSectionTable*>(file.SectionTable());
    // Section 0 is ELF's null section and cannot hold a symbol table.
    if (sections == nullptr || section == 0)
        return nullptr;
    const SectionInfo* e = sections->Entry(section);
    if (e == nullptr || sections->ContentsPtrAt(section) == nullptr || e->contents.data == nullptr)
        return nullptr;
    ELFHeldBytes records;
    records.owner = e->contents.data;
    records.data = e->contents.data.get();
    // The section's bytes as they were read: never more than the file delivered.
    records.size = std::min<std::uint64_t>(e->contents.size, e->size);
    const std::uint32_t record = file.IsELF64() ? 24 : 16;
    // A section of 768 bytes holds 32 records of 24 bytes or 48 of 16. The count follows the
    // section's stated size, so the raw table's constructor limits it again to the bytes held.
    const std::uint32_t count = static_cast<std::uint32_t>(e->size / record);
    const std::uint64_t link = static_cast<std::uint64_t>(e->link);
    const SectionInfo* strings = link != 0 ? sections->Entry(link) : nullptr;
    // The result is dropped: the call is made for its effect on the linked section's contents,
    // which strings_of takes its share of below.
    if (strings != nullptr)
        sections->ContentsPtrAt(link);
    auto table = std::make_unique<CELFLoSymbolTable>(
        file, *sections, sections->NameAt(section), std::move(records), count,
        strings_of(*sections, section, strings ? &strings->contents : nullptr), dynamic);
    // A table without records or with a bad name offset yields null, not an empty table.
    if (!table->ReadSymbols())
        return nullptr;
    return table;
}

std::unique_ptr<CELFLoSymbolTable> CELFLoSymbolTable::ForDynamicSegment(CELFObj& file,
                                                                        std::uint32_t segment) {
    auto* sections = dynamic_cast<CELFSectionTable*>(file.SectionTable());
    const SectionInfo* e = sections != nullptr ? sections->Entry(segment) : nullptr;
    if (e == nullptr || e->dynamic_symbols.data == nullptr || e->element_count == 0)
        return nullptr;
    ELFHeldBytes records;
    records.owner = e->dynamic_symbols.data;
    records.data = e->dynamic_symbols.data.get();
    records.size = e->dynamic_symbols.size;
    // The count comes from the segment's entry and is not derived from the byte size. The table is
    // built as not dynamic, so its undefined symbols stay undefined and are not attributed to
    // .plt.
    auto table = std::make_unique<CELFLoSymbolTable>(
        file, *sections, sections->NameAt(segment), std::move(records), e->element_count,
        strings_of(*sections, segment, &e->dynamic_strings), false);
    // A segment's table is kept whatever its reading found.
    table->ReadSymbols();
    return table;
}

CELFLoSymbolTable::CELFLoSymbolTable(CELFObj& file, CELFSectionTable& sections, std::string name,
                                     ELFHeldBytes records, std::uint32_t count,
                                     ELFHeldBytes strings, bool dynamic)
    : CLoSymbolTable(&file, 1), file_(file), sections_(sections),
      raw_(file, sections, std::move(name), std::move(records), count, std::move(strings), dynamic,
           dynamic ? sections.IndexOfName(".plt") : -1) {
    full_name_[0] = '\0';
    // Chosen after raw_ has cut its count to the bytes held, so a table whose records turn out to
    // be missing gets the dummy engine as well.
    if (raw_.Count() != 0)
        SetEngine(std::make_unique<CELFLoSymbolTableImpl>(*this));
    else
        SetEngine(std::make_unique<CLoSymbolTableImplDummy>());
}

CELFLoSymbolTable::~CELFLoSymbolTable() = default;

// Undoes the packing of symbol number and low byte: bits 8 to 31 hold the low 24 bits of the
// number and the bits from 32 up the rest. Index 0x100000203 gives (1 << 24) | 2 = 0x1000002, with
// 0x03 as its low byte. It serves list handles too, since ListOf packs them alike.
std::uint32_t CELFLoSymbolTable::SymbolIndexOf(std::uint64_t index) {
    return static_cast<std::uint32_t>(((index >> 32) << 24) | ((index & 0xffffffffu) >> 8));
}

bool CELFLoSymbolTable::ReadSymbols() {
    // Read has to come first: the engine takes each symbol's kind from the array that Read fills.
    if (raw_.Count() == 0 || !raw_.Read())
        return false;
    return InitLookup();
}

std::int32_t CELFLoSymbolTable::Elements() {
    // The null entry at index 0 is not counted, so a table of 5 records has 4 elements, numbered 1
    // to 4.
    return raw_.Count() == 0 ? 0 : static_cast<std::int32_t>(raw_.Count() - 1);
}

CLoSymbolTable::H CELFLoSymbolTable::first_symbol() {
    if (Elements() == 0)
        return handles::NullLoSymHandle();
    return HandleOf(HandleIndexOf(1, raw_.Kind(1)));
}

// Returns the symbol h stands on and moves h to the next one, or to the null handle after the
// last. A bad handle becomes the null handle and is returned as such, so a loop ends by itself.
CLoSymbolTable::H CELFLoSymbolTable::iterate(H& h) {
    if (IsABadHandle(h)) {
        h = handles::NullLoSymHandle();
        return h;
    }
    const std::uint32_t i = SymbolIndexOf(h.Index());
    const H current = HandleOf(HandleIndexOf(i, raw_.Kind(i)));
    h = i + 1 < raw_.Count() ? HandleOf(HandleIndexOf(i + 1, raw_.Kind(i + 1)))
                             : handles::NullLoSymHandle();
    return current;
}

CSectionTable* CELFLoSymbolTable::SectionTable() {
    return &sections_;
}

const char* CELFLoSymbolTable::ObjfileSimpleName() {
    return file_.SimpleName();
}

bool CELFLoSymbolTable::IsABadHandle(const H& symbol) {
    return CLoSymbolTable::IsABadHandle(symbol) || SymbolIndexOf(symbol.Index()) >= raw_.Count();
}

const char* CELFLoSymbolTable::NameAt(std::uint32_t symbol) {
    raw_.Select(symbol);
    if (!raw_.HasRecord())
        return "";
    const char* name = raw_.Name();
    if (*name != '\0')
        return name;
    // Section symbols usually have no name of their own, so the name of their section stands in.
    if (raw_.ELFType() == stt_section)
        return sections_.NameAt(raw_.SectionIndex());
    return "";
}

const char* CELFLoSymbolTable::Name(const H& symbol) {
    return IsABadHandle(symbol) ? "" : NameAt(SymbolIndexOf(symbol.Index()));
}

// Gives "file:name", built in a buffer that belongs to the table, so the next call overwrites the
// text returned by this one. A symbol without a name gives "" and leaves the buffer alone.
const char* CELFLoSymbolTable::FullName(const H& symbol) {
    const char* name = Name(symbol);
    if (*name == '\0')
        return "";
    const char* file = ObjfileSimpleName();
    if (file == nullptr)
        file = "";
    const std::size_t f = std::strlen(file);
    const std::size_t n = std::strlen(name);
    // If file, colon and name do not fit together with the terminating zero, the file part is
    // given up first, and the name is cut only if it is too long by itself.
    if (f + 1 + n > sizeof full_name_ - 1) {
        const std::size_t keep = std::min(n, sizeof full_name_ - 1);
        std::memcpy(full_name_, name, keep);
        full_name_[keep] = '\0';
    } else {
        std::memcpy(full_name_, file, f);
        full_name_[f] = ':';
        std::memcpy(full_name_ + f + 1, name, n + 1);
    }
    return full_name_;
}

LoSymbolKind CELFLoSymbolTable::Type(const H& symbol) {
    // Read straight from the handle's low byte; no record is selected or checked.
    return static_cast<LoSymbolKind>(symbol.Index() & 0xff);
}

std::uint64_t CELFLoSymbolTable::SectionIndexAt(std::uint32_t symbol) {
    // The symbol stays selected on return, and RelOffset and Section rely on that when they test
    // HasRecord and read the fields.
    raw_.Select(symbol);
    return raw_.SectionIndex();
}

int CELFLoSymbolTable::AddressSpaceAt(std::uint32_t symbol) {
    raw_.Select(symbol);
    if (!raw_.HasRecord())
        return -1;
    // Absolute and common symbols lie in no section and so have no address space. The stored field
    // is tested because these are reserved values, not section numbers to look up.
    const std::uint16_t shndx = raw_.Fields().shndx;
    if (shndx == shn_abs || shndx == shn_common)
        return -1;
    const std::uint64_t s = raw_.SectionIndex();
    if (sections_.IsBadSectionIndex(s))
        return -1;
    return sections_.AddressSpaceAt(s);
}

int CELFLoSymbolTable::AddressSpace(const H& symbol) {
    return AddressSpaceAt(SymbolIndexOf(symbol.Index()));
}

std::uint64_t CELFLoSymbolTable::ValueAt(std::uint32_t symbol) {
    raw_.Select(symbol);
    return raw_.Fields().value;
}

std::uint64_t CELFLoSymbolTable::RawSizeAt(std::uint32_t symbol) {
    raw_.Select(symbol);
    return raw_.RawSize();
}

bool CELFLoSymbolTable::IsCompressedAt(std::uint32_t symbol) {
    raw_.Select(symbol);
    return raw_.IsCompressed();
}

std::uint64_t CELFLoSymbolTable::Value(const H& symbol) {
    return ValueAt(SymbolIndexOf(symbol.Index()));
}

std::uint64_t CELFLoSymbolTable::RawValue(const H& symbol) {
    return Value(symbol);
}

std::uint64_t CELFLoSymbolTable::Alignment(const H& symbol) {
    const LoSymbolKind k = Type(symbol);
    // ELF keeps a common symbol's alignment in its value field, so only for such a symbol can the
    // value be returned as an alignment; all others give 0.
    if (IsABadHandle(symbol) || (k & lo_definition_mask) != lo_definition_common ||
        (k & lo_kind_mask) == 0 || (k & lo_binding_mask) == lo_binding_mask)
        return 0;
    return Value(symbol);
}

std::uint64_t CELFLoSymbolTable::RelOffset(const H& symbol) {
    const std::uint32_t i = SymbolIndexOf(symbol.Index());
    const std::uint64_t s = SectionIndexAt(i);
    if (!raw_.HasRecord() || sections_.IsBadSectionIndex(s) ||
        CELFSectionTable::IsReservedSectionIndex(s))
        return 0;
    // A value of 0x1234 in a section at 0x1000 gives 0x234.
    return raw_.Fields().value - sections_.AddressAt(s);
}

handles::SectionHandle CELFLoSymbolTable::Section(const H& symbol) {
    const std::uint64_t s = SectionIndexAt(SymbolIndexOf(symbol.Index()));
    if (!raw_.HasRecord() || sections_.IsBadSectionIndex(s))
        return handles::NullSectionHandle();
    return sections_.HandleAt(file_.ObjFileMux(), s);
}

int CELFLoSymbolTable::SectionSymbolAddressRangesImpl(
    const OvlH& overlay, std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) {
    const std::set<std::uint64_t> members = OverlaySections(overlay);
    int added = 0;
    const auto& entries = raw_.SectionSymbols();
    for (const std::uint64_t s : members) {
        for (std::uint32_t k = 0; k < raw_.SectionSymbolCount(); ++k) {
            if (entries[k].section != s)
                continue;
            // RawSize answers for the current record, so the section symbol has to be selected
            // first.
            raw_.Select(entries[k].symbol);
            const std::uint64_t size = raw_.RawSize();
            if (size != 0) {
                // The second address is one past the end: a symbol at 0x2000 of size 0x80 gives
                // the pair 0x2000, 0x2080. Symbols with no extent are left out.
                out.emplace_back(entries[k].address, entries[k].address + size);
                ++added;
            }
        }
    }
    // Sorts all of out, including ranges the caller had put there before, while the result counts
    // only the ones added.
    std::sort(out.begin(), out.end());
    return added;
}

std::set<std::uint64_t> CELFLoSymbolTable::OverlaySections(const OvlH& overlay) {
    // Stays empty for a bad overlay handle, which the callers take as an overlay without symbols.
    std::set<std::uint64_t> members;
    if (file_.IsABadOverlayHandle(overlay))
        return members;
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(sections_.Elements()); ++s)
        if (static_cast<std::uint64_t>(sections_.OverlayIdOf(s)) == overlay.Index())
            members.insert(s);
    return members;
}

// Searches upwards from the given symbol, that one included. The record count, one past the last
// symbol, means that none was found.
std::uint32_t CELFLoSymbolTable::NextInOverlay(std::uint32_t from, std::int64_t overlay) {
    for (std::uint32_t i = from; i < raw_.Count(); ++i)
        if (sections_.OverlayIdOf(SectionIndexAt(i)) == overlay)
            return i;
    return raw_.Count();
}

CLoSymbolTable::ListH CELFLoSymbolTable::ListOf(std::uint32_t symbol, std::uint8_t count) {
    // A file number of 0 means the mux does not know the object file, and no list handle can be
    // made. Otherwise the symbol sits above the low byte, which holds the number of symbols left;
    // 255 there means that they have not been counted.
    const int owner = ObjFile()->ObjFileMux().FileIndexOf(ObjFile());
    return owner == 0
               ? handles::NullLoSymListHandle()
               : ListH(static_cast<std::uint32_t>(owner), (std::uint64_t(symbol) << 8) | count);
}

CLoSymbolTable::ListH CELFLoSymbolTable::OverlayedSymbols(const OvlH& overlay, const OvlH&) {
    const std::set<std::uint64_t> members = OverlaySections(overlay);
    if (members.empty())
        return handles::NullLoSymListHandle();
    // Only the first member is looked for. The list is not gathered up front: NextOverlayedSymbol
    // finds each following symbol when asked.
    for (std::uint32_t i = 1; i < raw_.Count(); ++i)
        if (members.count(SectionIndexAt(i)) != 0)
            return ListOf(i, 255);
    return handles::NullLoSymListHandle();
}

// Returns the symbol at the head of the list and moves the list on. With 10 records and symbols 3
// and 7 in the overlay, the calls return 3, then 7 and leave a null list, and a further call
// returns the null handle.
CLoSymbolTable::H CELFLoSymbolTable::NextOverlayedSymbol(ListH& list) {
    if (IsABadHandle(list) || (list.Index() & 0xff) == 0)
        return handles::NullLoSymHandle();
    const std::uint32_t i = SymbolIndexOf(list.Index());
    if (i >= raw_.Count())
        return handles::NullLoSymHandle();
    std::uint8_t count = static_cast<std::uint8_t>(list.Index() & 0xff);
    const H current = HandleOf(HandleIndexOf(i, raw_.Kind(i)));
    // An uncounted list keeps its 255 all the way; a counted one goes down by one and ends the
    // walk when it reaches 0.
    if (count != 255)
        --count;
    // The overlay to stay in is read from the current symbol's section, since the list handle does
    // not carry it.
    const std::uint32_t next = NextInOverlay(i + 1, sections_.OverlayIdOf(SectionIndexAt(i)));
    // After the table's very last record the list keeps that symbol with a count of 0, which the
    // test at the top treats as finished; in the other case with nothing left it becomes the null
    // list.
    if (next < raw_.Count())
        list = ListOf(next, count);
    else if (i + 1 == raw_.Count())
        list = ListOf(i, 0);
    else
        list = handles::NullLoSymListHandle();
    return current;
}

int CELFLoSymbolTable::Count(const ListH& list) {
    if (IsABadHandle(list))
        return 0;
    const std::uint8_t count = static_cast<std::uint8_t>(list.Index() & 0xff);
    if (count != 255)
        return count;
    // Counts by walking a copy, so the caller's list keeps its place. Each step scans the records
    // for the next member, so an uncounted list costs a pass over the rest of the table.
    ListH copy = list;
    int n = 0;
    while (!IsABadHandle(NextOverlayedSymbol(copy)))
        ++n;
    return n;
}

std::ostream& CELFLoSymbolTable::PrintRawSymbol(std::ostream& out, const H& symbol) {
    return raw_.PrintSymbol(out, SymbolIndexOf(symbol.Index()));
}

} // namespace symbols
