/*
 * Turns the section and program headers of an ELF file into one array of SectionInfo entries,
 * sections first and segments after them. Load makes one pass to find the string tables, a second
 * to resolve names and links, a third to check how sections refer to each other, and a last one
 * over the segments. Contents are slices of one memory image of the file; a slice records a
 * position, and fetch reads the 64 KiB blocks beneath it on first use. ApplyDebugRelocations comes
 * after Load and patches the debug sections inside that image. A malformed table goes to Abort,
 * which empties everything and throws.
 */
#include "objfile/elf/elf_section_table.h"

#include <sys/mman.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "objfile/elf/dynamic_tags.h"
#include "objfile/elf/elf_definitions.h"
#include "objfile/elf/elf_generics.h"
#include "objfile/obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_progress.h"
#include "objfile/raw_file.h"
#include "objfile/support/debug_output.h"

using namespace ELFDefinitions;

namespace {

using Narrow = CELFGenerics<unsigned int>;
using Wide = CELFGenerics<unsigned long long>;

// Compared with sh_type, while the next constant is compared with p_type. Both count only when
// is_korva accepts the machine, because the same values lie in ranges that other processors and
// programs may use in their own way.
constexpr std::uint32_t korva_overlay_section = 0x80000001u;
constexpr std::uint32_t korva_overlay_segment = 0x70000000u;

// Both machine numbers share the overlay handling, but check_special_sections unpacks sh_info
// differently for 174 than for 19796.
bool is_korva(std::uint16_t machine) {
    return machine == 174 || machine == 19796;
}

// The order of the rows here does not matter, since sort_name_rows rearranges the array in place
// before it is searched. The type counts for SHT_PROGBITS sections, and a debug type for
// processor-specific ones as well. A false in the last column makes resolve_names drop the
// section's contents.
ELFSectionNameRow name_rows[] = {
    {".debug_pubnames", section_debuginfo, false},
    {".debug_aranges", section_debuginfo, false},
    {".debug_macinfo", section_debuginfo, true},
    {".debug_macro", section_debuginfo, true},
    {".debug_sfnames", section_debuginfo, true},
    {".debug_srcinfo", section_debuginfo, true},
    {".debug_pubtypes", section_debuginfo, true},
    {".debug_abbrev", section_debuginfo, true},
    {".debug_ranges", section_debuginfo, true},
    {".debug_types", section_debuginfo, true},
    {".debug_frame", section_debuginfo, true},
    {".debug_info", section_debuginfo, true},
    {".debug_loc", section_debuginfo, true},
    {".debug_str", section_debuginfo, true},
    {".debug_names", section_debuginfo, true},
    {".debug_rnglists", section_debuginfo, true},
    {".debug_loclists", section_debuginfo, true},
    {".debug_addr", section_debuginfo, true},
    {".debug_line_str", section_debuginfo, true},
    {".debug", section_debuginfo, true},
    {".debug_line", section_debuginfo, true},
    {".line", section_debuginfo, true},
    {".rodata1", section_standard, true},
    {".rodata", section_standard, true},
    {".ctors", section_standard, true},
    {".data1", section_standard, true},
    {".dtors", section_standard, true},
    {".data", section_standard, true},
    {".sdata", section_standard, true},
    {".fini", section_standard, true},
    {".init", section_standard, true},
    {".text", section_standard, true},
    {".got", section_standard, true},
    {".plt", section_standard, true},
    {".interp", section_interpreter, true},
    {".bss", section_uninitialised, true},
    {".sbss", section_uninitialised, true},
    {".dynsym", section_symboltable, true},
    {".symtab", section_symboltable, true},
    {".shstrtab", section_stringtable, true},
    {".dynstr", section_stringtable, true},
    {".strtab", section_stringtable, true},
    {".comment", section_information, false},
    {".macinfo", section_information, false},
    {".note", section_information, true},
    {".dynamic", section_dynamic, true},
    {".hash", section_hash, true},
    {".rela", section_relocations, true},
    {".rel", section_relocations, true},
};
static_assert(sizeof name_rows / sizeof name_rows[0] == 49, "the known section names");

// A static inside a function is constructed on first use, so the lock exists even if a table is
// built while other globals are still being initialised.
std::mutex& name_rows_lock() {
    static std::mutex lock;
    return lock;
}
// Read and written only with name_rows_lock held.
bool name_rows_sorted = false;

// Sorts once per process, under the lock. Later calls must leave the rows where they are, because
// LookupSectionName walks them without the lock and hands out pointers to them.
void sort_name_rows() {
    std::lock_guard<std::mutex> hold(name_rows_lock());
    if (name_rows_sorted)
        return;
    // Longest name first, and equal lengths in falling alphabetical order, so .rela is tried
    // before .rel and .data1 before .data. The comparison has to stay strict, as std::sort
    // requires.
    std::sort(std::begin(name_rows), std::end(name_rows),
              [](const ELFSectionNameRow& a, const ELFSectionNameRow& b) {
                  const std::size_t la = std::strlen(a.name);
                  const std::size_t lb = std::strlen(b.name);
                  if (la != lb)
                      return la > lb;
                  return std::strcmp(a.name, b.name) > 0;
              });
    name_rows_sorted = true;
}

// Address space and word size of the Quv family's memories.
void set_space(SectionInfo& e, int family, std::uint64_t flags) {
    // The defaults stand for other families and for entries with none of the three bits. If
    // several bits are set the first test wins: flags of 0x30000000 give word size 2 and space 9.
    // Sections pass sh_flags here and segments p_flags.
    e.word_size = 1;
    e.address_space = 0;
    if (family != elf_family_quv)
        return;
    if (flags & 0x10000000u) {
        e.word_size = 2;
        e.address_space = 9;
    } else if (flags & 0x20000000u) {
        e.word_size = 3;
        e.address_space = 8;
    } else if (flags & 0x40000000u) {
        e.word_size = 12;
    }
}

// The record at `offset` of the bytes, copied out (the bytes need not be aligned).
template <class R>
R record_at(const std::uint8_t* bytes, std::uint64_t offset) {
    R r;
    std::memcpy(&r, bytes + offset, sizeof r);
    return r;
}

// Any width other than 4 is handled as 8. A 4-byte word is widened with zeros, not sign-extended.
// The caller must have checked that the bytes are there.
std::uint64_t read_word(const std::uint8_t* at, unsigned width, bool swap) {
    std::uint64_t value = 0;
    if (width == 4) {
        std::uint32_t w;
        std::memcpy(&w, at, 4);
        value = swap ? __builtin_bswap32(w) : w;
    } else {
        std::memcpy(&value, at, 8);
        if (swap)
            value = __builtin_bswap64(value);
    }
    return value;
}

// With width 4 only the low 32 bits are stored, so sums work modulo 2^32: an addend of -4, held as
// 0xfffffffffffffffc, plus 0x1000 stores 0x00000ffc.
void write_word(std::uint8_t* at, unsigned width, bool swap, std::uint64_t value) {
    if (width == 4) {
        std::uint32_t w = static_cast<std::uint32_t>(value);
        if (swap)
            w = __builtin_bswap32(w);
        std::memcpy(at, &w, 4);
    } else {
        if (swap)
            value = __builtin_bswap64(value);
        std::memcpy(at, &value, 8);
    }
}

// The width in bytes of the word a relocation type patches; 0 for a relocation that patches
// nothing. Types this table does not know patch a word of the file's class.
unsigned relocation_width(std::uint16_t machine, std::uint32_t type, bool is64) {
    if (type == 0)
        return 0;
    if (machine == EM_MIPS || machine == EM_MIPS_RS3_LE) {
        if (type == R_MIPS_32)
            return 4;
        if (type == R_MIPS_64)
            return 8;
    } else if (machine == EM_X86_64) {
        if (type == 1) // R_X86_64_64
            return 8;
        // Without this case a 32-bit relocation in a 64-bit file would get the width of the class,
        // 8, and overwrite the four bytes that follow its word.
        if (type == 10 || type == 11) // R_X86_64_32, R_X86_64_32S
            return 4;
    } else if (machine == 3 && type == 1) { // R_386_32
        return 4;
    }
    return is64 ? 8 : 4;
}

} // namespace

// Folds both markers for "no area" into -1. Real areas count from 0, as check_special_sections
// stores them.
std::int64_t SectionInfo::LayoutOverlayAreaID() const {
    if (overlay_area == elf_overlay_none || overlay_area == -1)
        return -1;
    return overlay_area;
}

// The unnamed first argument has no effect. An overlay entry passes the first test even with a
// memory size of 0. For the two overlay machines a nonzero flag narrows the answer to overlay
// entries.
bool SectionInfo::IsInLayout(bool, std::uint8_t flag, int machine) const {
    if (memory_size == 0 && overlay == 0)
        return false;
    if (type != section_standard && type != section_uninitialised)
        return false;
    if ((machine == 174 || machine == 19796) && flag != 0)
        return overlay != 0;
    return true;
}

// Answers for sections only: read_program_headers marks each segment with section_s, which rules
// it out here. An uninitialised section of nonzero size does qualify, although it may have no
// bytes in the file.
bool SectionInfo::IsLoadable() const {
    const bool kind = type == section_standard || type == section_uninitialised ||
                      type == section_dynamic || type == section_phdr;
    return kind && (attributes & section_s) == 0 && size != 0;
}

// names need not end in a zero, because the copy is bounded by names_size. Segments print no name:
// their name_offset holds the segment's number, not an offset into a string table.
void SectionInfo::Print(std::ostream& out, const char* names, std::uint64_t names_size) const {
    const bool program_header = (attributes & section_s) != 0;
    // The longest piece formatted into this buffer is the size line, at most 57 characters, so 96
    // bytes leave room. A longer format would be cut by snprintf, not overrun the buffer.
    char text[96];
    out << "SInfo: ";
    if (!program_header && name_offset != 0) {
        std::string shown;
        if (names != nullptr && name_offset < names_size) {
            // Only the table's own bytes: a name without its zero stops at the table's end.
            const char* start = names + name_offset;
            shown.assign(start, strnlen(start, names_size - name_offset));
        } else {
            // An offset the table does not reach names nothing that could be shown.
            std::snprintf(text, sizeof text, "%08x", name_offset);
            shown = text;
        }
        out << ObjFileDebug::PadRight(shown, 40, ' ');
    }
    out << ' ' << static_cast<SectionType>(type) << ' '
        << static_cast<SectionAttributes>(attributes);
    std::snprintf(text, sizeof text, " Str/Sym/Rel: %2d Addr:%08" PRIx64, relocation_index,
                  address);
    out << text;
    if (program_header) {
        std::snprintf(text, sizeof text, " PAddr:%08" PRIx64, load_address);
        out << text;
    }
    // The precision in %-1.1s cuts the word to its first letter, so the overlay flag prints as t
    // or f.
    std::snprintf(text, sizeof text,
                  " Sz:%08" PRIx32 " MSz:%08" PRIx64 " FOfs:%08" PRIx64 " %-1.1s", size,
                  memory_size, file_offset, overlay ? "true" : "false");
    out << text;
    if (overlay) {
        std::snprintf(text, sizeof text, " (%02" PRId64 ", %02" PRId64 ")", overlay_area,
                      overlay_id);
        out << text;
    }
    std::snprintf(text, sizeof text, " Sec:%3d Prg:%3d ASpace", section_link, program_link);
    out << text << static_cast<::AddressSpace>(address_space);
}

// Only sizes the array; the entries are filled by Load. big_endian_ holds what IsSwapped returns
// and is later passed as the swap argument of read_word and write_word.
CELFSectionTable::CELFSectionTable(CObjFile& file, CELFGenericsBase& generics, CRawFile& raw,
                                   int family)
    : CSectionTable(&file), file_(file), generics_(generics), raw_(raw),
      big_endian_(generics.IsSwapped()), family_(family) {
    // Only the headers that were read are entries; the counts of the header may promise more.
    section_count_ = static_cast<std::uint32_t>(
        std::min<std::size_t>(generics.SectionCount(), generics.SectionHeadersRead()));
    program_count_ = static_cast<std::uint32_t>(
        std::min<std::size_t>(generics.ProgramCount(), generics.ProgramHeadersRead()));
    section_name_index_ = generics.SectionNameIndex();
    count_ = section_count_;
    // Segments start at 1 at the earliest, so a segment's index is never 0, the value that
    // relocation_index uses for none. With 5 sections and 3 segments the segments are entries 5 to
    // 7; with no sections they are 1 to 3 and entry 0 stays blank.
    first_segment_ = section_count_ != 0 ? section_count_ : 1;
    entries_.resize(first_segment_ + program_count_);
    sort_name_rows();
}

CELFSectionTable::~CELFSectionTable() = default;

CObjFileMux& CELFSectionTable::mux() const {
    return file_.ObjFileMux();
}

// A row matches the whole name or a prefix that ends at a dot: .text.startup finds .text, while
// .textual finds nothing and .rela.text does not match .rel. Names without a leading dot are
// turned away at once. The result points into the static table and must not be freed.
const ELFSectionNameRow* CELFSectionTable::LookupSectionName(const char* name) {
    if (name == nullptr || name[0] != '.')
        return nullptr;
    sort_name_rows();
    for (const ELFSectionNameRow& row : name_rows) {
        const std::size_t n = std::strlen(row.name);
        if (std::strncmp(name, row.name, n) == 0 && (name[n] == 0 || name[n] == '.'))
            return &row;
    }
    return nullptr;
}

// Called twice for each section. read_section_headers passes no row, because names cannot be read
// before the string tables are known; resolve_names calls again with the row. An unallocated
// .debug_info is thus section_information at first and section_debuginfo afterwards. flags holds
// only the low byte of sh_flags, which is enough for the write, allocate and execute bits.
std::int32_t CELFSectionTable::ClassifySection(std::uint32_t elf_type, std::uint8_t flags,
                                               std::uint16_t machine, std::uint64_t size,
                                               const ELFSectionNameRow* row) {
    const bool debug_row = row != nullptr && row->type == section_debuginfo;
    const bool alloc = (flags & SHF_ALLOC) != 0;
    // Takes in everything from the processor range upwards, so the overlay type 0x80000001 has to
    // be tested in here and not in the switch below.
    if (elf_type >= SHT_LOPROC) {
        if ((machine == EM_MIPS || machine == EM_MIPS_RS3_LE) && elf_type == SHT_MIPS_ABIFLAGS &&
            alloc)
            return section_standard;
        if (is_korva(machine) && elf_type == korva_overlay_section)
            return section_uninitialised;
        return debug_row ? section_debuginfo : section_invalid;
    }
    switch (elf_type) {
    case SHT_PROGBITS:
        // The size is tested before the name, so an empty section becomes uninitialised whatever
        // it is called. Otherwise the row decides: an allocated .interp becomes
        // section_interpreter, and a name without a row gives section_standard.
        if (flags & (SHF_WRITE | SHF_ALLOC | SHF_EXECINSTR)) {
            if (size == 0)
                return section_uninitialised;
            return row != nullptr ? row->type : section_standard;
        }
        return debug_row ? section_debuginfo : section_information;
    case SHT_SYMTAB:
    case SHT_DYNSYM:
        return section_symboltable;
    case SHT_STRTAB:
        return section_stringtable;
    case SHT_RELA:
    case SHT_REL:
        return section_relocations;
    case SHT_HASH:
        return section_hash;
    case SHT_DYNAMIC:
        return section_dynamic;
    // An allocated note is part of the program's memory and is treated like other loaded data; one
    // without SHF_ALLOC is only information for tools.
    case SHT_NOTE:
        if (alloc)
            return size != 0 ? section_standard : section_uninitialised;
        return section_information;
    case SHT_NOBITS:
        return section_uninitialised;
    // Types without a case of their own end here, for example SHT_INIT_ARRAY, and SHT_GNU_HASH,
    // which lies just below SHT_LOPROC.
    default:
        return section_invalid;
    }
}

// Reads nothing in spite of its name: it checks the range and points the slice into the image, and
// fetch brings the bytes in later. A range outside the image returns false and leaves the slice as
// it was. Before Load and after Abort there is no image, so only a length of 0 succeeds.
bool CELFSectionTable::read_contents(std::uint64_t offset, std::uint64_t length,
                                     ELFByteSlice& into) const {
    const std::uint64_t size = image_ ? image_size_ : 0;
    // The second test subtracts only once offset is known to be within size, so nothing can wrap.
    // With a size of 100, offset 90 and length 20 fail because 20 is more than the 10 bytes left.
    if (offset > size || length > size - offset) {
        if (length != 0)
            return false;
        // Nothing to read: a one-byte buffer of its own.
        into.data = std::shared_ptr<std::uint8_t>(new std::uint8_t[1]{0},
                                                  std::default_delete<std::uint8_t[]>());
        into.size = 0;
        into.unread = false;
        return true;
    }
    // The aliasing constructor points at the slice's first byte but shares ownership of the whole
    // image, so the mapping lasts as long as any slice of it.
    into.data = std::shared_ptr<std::uint8_t>(image_, image_.get() + offset);
    into.size = length;
    into.offset = offset;
    into.unread = length != 0;
    return true;
}

namespace {

// The image is read in blocks of this size, so that neighbouring small tables cost one read.
constexpr std::uint64_t image_block = 64 * 1024;

// Memory for an image of the size, backed only where it is written: a file far larger than memory
// whose headers alone are asked for costs the pages of its headers.
std::shared_ptr<std::uint8_t> reserve_image(std::uint64_t size) {
    // Where size_t has 32 bits, the cast below would cut a larger size and yield a mapping too
    // short for the offsets used with it.
    if (size > std::numeric_limits<std::size_t>::max())
        throw std::bad_alloc();
    // mmap refuses a length of 0, so an empty file still gets a mapping of one byte, and image_ is
    // not null after Load has set it.
    const std::size_t length = static_cast<std::size_t>(std::max<std::uint64_t>(size, 1));
    void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    // munmap needs the length that was mapped, so the deleter carries it along.
    return std::shared_ptr<std::uint8_t>(static_cast<std::uint8_t*>(at),
                                         [length](std::uint8_t* p) { ::munmap(p, length); });
}

} // namespace

// Makes sure the bytes of a slice are in the image. Block state is kept for the whole image, so a
// segment that covers sections already read costs no second read. An empty slice returns false,
// which callers treat like a failed read.
bool CELFSectionTable::fetch(ELFByteSlice& slice) const {
    if (slice.empty())
        return false;
    if (!slice.unread)
        return true;
    const std::uint64_t first = slice.offset / image_block;
    // The last byte decides the last block. A slice at 65000 of 1000 bytes ends at 65999 and needs
    // blocks 0 and 1; one at 0 of 65536 bytes ends at 65535 and needs block 0 alone. The size is
    // not 0 here, because read_contents sets unread only for a nonzero length.
    const std::uint64_t last = (slice.offset + slice.size - 1) / image_block;
    for (std::uint64_t b = first; b <= last; ++b) {
        // Blocks already read must not be read again, for speed and also because write_word may
        // have patched relocated words in them, which a new read would overwrite.
        if (image_blocks_read_[b])
            continue;
        // The run of blocks not read yet, in one read.
        std::uint64_t end = b + 1;
        // With blocks 2 to 5 wanted and 4 already read, one read covers 2 and 3, block 4 is passed
        // over, and a second read covers 5.
        while (end <= last && !image_blocks_read_[end])
            ++end;
        const std::uint64_t from = b * image_block;
        // The last block may be partial: in an image of 100000 bytes block 1 starts at 65536 and
        // holds 34464 bytes.
        const std::uint64_t length = std::min(end * image_block, image_size_) - from;
        // On a short read the blocks stay unmarked, so another slice over them tries again, while
        // this slice becomes empty and later readers see no contents instead of zeros.
        if (raw_.Read(from, image_.get() + from, length) != length) {
            slice.reset();
            return false;
        }
        for (std::uint64_t r = b; r < end; ++r)
            image_blocks_read_[r] = true;
        // The loop's own increment then moves on to end.
        b = end - 1;
    }
    slice.unread = false;
    return true;
}

// The results are not looked at: a slice that cannot be read has been reset by fetch, and the
// caller finds it empty.
void CELFSectionTable::fetch_entry(const SectionInfo& e) const {
    fetch(e.contents);
    fetch(e.dynamic_strings);
    fetch(e.dynamic_symbols);
}

// Called at the end of both header passes. If the index in the file header leads to no string
// table, the size stays 0 and resolve_names aborts at the first section after the null one.
void CELFSectionTable::take_section_names() {
    const auto at = string_tables_.find(static_cast<std::int32_t>(section_name_index_));
    const bool none =
        at == string_tables_.end() || at->second.bytes == nullptr || at->second.size == 0;
    // Taken again after the names were resolved: the names point into what was taken first.
    if (!none && !section_names_.empty() && at->second.bytes == section_names_source_ &&
        at->second.size == section_names_size_)
        return;
    section_names_.reset();
    section_names_size_ = 0;
    section_names_source_ = nullptr;
    if (none)
        return;
    const ELFStringTable& t = at->second;
    // Remembers the table's own bytes even when a copy is made below, so that the second call
    // recognises the same table and does not replace the buffer that the names point into.
    section_names_source_ = t.bytes;
    section_names_size_ = t.size;
    const SectionInfo& e = entries_[section_name_index_];
    // If the table's last byte is zero, a name starting at any offset inside it ends inside it,
    // and the image can be shared without a copy.
    if (t.bytes[t.size - 1] == 0) {
        section_names_ = e.contents;
        section_names_.size = t.size;
        return;
    }
    // A table without its final zero: names that run to its end are cut there.
    auto copy = std::make_shared<std::vector<std::uint8_t>>(t.bytes, t.bytes + t.size);
    copy->push_back(0);
    section_names_.data = std::shared_ptr<std::uint8_t>(copy, copy->data());
    // The size leaves out the added zero. Offsets are still checked against the original table,
    // and a name that starts at its last byte finds the zero just after it.
    section_names_.size = t.size;
}

// A view and not a copy: the bytes belong to section_names_ and go when Abort clears it. Before a
// name table was found it is null with size 0.
ELFStringTable CELFSectionTable::SectionNames() const {
    ELFStringTable t;
    t.bytes = reinterpret_cast<const char*>(section_names_.data.get());
    t.size = static_cast<std::uint32_t>(section_names_size_);
    return t;
}

// ELF reserves section 0 and normally leaves its header all zero. The bytes are tested raw, since
// zero reads the same in either byte order. An option of the raw file lets other contents pass.
void CELFSectionTable::check_null_header(const void* record, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    const bool dirty = std::any_of(bytes, bytes + size, [](std::uint8_t b) { return b != 0; });
    if (dirty && !raw_.Permits(raw_option_tolerate_null_section))
        Abort(47021, std::string());
}

// Does not return, so callers go straight on after it without a check. Everything that points into
// the image or the name buffer is cleared along with them; references to entries held by the
// caller are dead from the first line on. With count_ at 0, Entry then answers null. A message of
// 0 throws without a report.
void CELFSectionTable::Abort(int message, const std::string& text) {
    entries_.clear();
    count_ = 0;
    string_tables_.clear();
    section_names_.reset();
    section_names_size_ = 0;
    address_map_.clear();
    code_map_.clear();
    word_maps_.clear();
    image_.reset();
    image_size_ = 0;
    image_blocks_read_.clear();
    CObjFileMux& m = mux();
    if (message != 0)
        m.ReportError(message, text, false);
    raw_.Release();
    m.SetProcessingStatus(1);
    throw ObjFile::processing_aborted(&file_, std::string());
}

// First pass: copies the header fields into the entries and collects the string tables. Types are
// provisional until resolve_names has the names.
template <class G>
void CELFSectionTable::read_section_headers(G& g) {
    if (section_count_ == 0)
        return;
    const auto& headers = *g.SectionHeaders();
    const std::uint16_t machine = g.HeaderMachine();
    for (std::uint32_t i = 0; i < section_count_; ++i) {
        file_.Progress().Advance(-1);
        if (i == 0) {
            check_null_header(&headers[0], sizeof headers[0]);
            continue;
        }
        const auto& h = headers[i];
        SectionInfo& e = entries_[i];
        const std::uint64_t flags = g.host(h.sh_flags);
        const std::uint64_t size = g.host(h.sh_size);
        const std::uint32_t elf_type = g.host(h.sh_type);
        e.name_offset = g.host(h.sh_name);
        e.address = g.host(h.sh_addr);
        e.size = static_cast<std::uint32_t>(size);
        e.memory_size = e.size;
        e.alignment = g.host(h.sh_addralign);
        // ELF gives 0 and 1 the same meaning, no constraint, and sections keep it as 1. Segments
        // take p_align unchanged and may hold 0.
        if (e.alignment == 0)
            e.alignment = 1;
        e.file_offset = g.host(h.sh_offset);
        set_space(e, family_, flags);
        e.type =
            ClassifySection(elf_type, static_cast<std::uint8_t>(flags), machine, size, nullptr);
        e.attributes = 0;
        if (flags & SHF_WRITE)
            e.attributes |= section_writable;
        if (flags & SHF_ALLOC)
            e.attributes |= section_allocated;
        if (flags & SHF_EXECINSTR) {
            e.attributes |= section_executable;
            if ((flags & 0x10000000u) && is_korva(machine))
                e.attributes |= section_m;
        }
        e.overlay_area = elf_overlay_none;
        e.overlay_id = elf_overlay_none;
        // An SHT_NOBITS section occupies no bytes in the file, so its offset and size are not held
        // against the file's size.
        if (elf_type != SHT_NOBITS && !read_contents(e.file_offset, e.size, e.contents))
            Abort(47011, std::string());
        if (e.type == section_stringtable) {
            // Tests the header's full size, not e.size, which keeps its low 32 bits: a size of
            // 0x100000010 leaves e.size at 0x10, and that alone would pass read_contents.
            if (ELFAddClamped(e.file_offset, size) > raw_.Size())
                Abort(47033, std::string());
            // The names are read now; a file cut short since its size was taken has lost them.
            if (!fetch(e.contents))
                Abort(47011, std::string());
            // A string table is a run of single bytes, so the entry size may be left at 0 or given
            // as 1.
            const std::uint64_t entry_size = g.host(h.sh_entsize);
            if (entry_size != 0 && entry_size != 1)
                Abort(47034, std::string());
            // Keyed by section index, which is how take_section_names finds the table named by the
            // file header.
            string_tables_[static_cast<std::int32_t>(i)] =
                ELFStringTable{reinterpret_cast<const char*>(e.contents.data.get()), e.size};
        }
    }
    take_section_names();
}

// Second pass, separate from the first because the name table may stand after sections that need
// it. It also checks entry sizes and link ranges on which the later steps rely.
template <class G>
void CELFSectionTable::resolve_names(G& g) {
    if (section_count_ == 0)
        return;
    const auto& headers = *g.SectionHeaders();
    const std::uint16_t machine = g.HeaderMachine();
    const bool wide = g.Is64();
    for (std::uint32_t i = 0; i < section_count_; ++i) {
        file_.Progress().Advance(-1);
        if (i == 0) {
            check_null_header(&headers[0], sizeof headers[0]);
            continue;
        }
        const auto& h = headers[i];
        SectionInfo& e = entries_[i];
        // An offset inside the table is enough: take_section_names has made sure that a zero
        // follows every name.
        if (e.name_offset >= section_names_size_)
            Abort(47023, std::string());
        e.name = reinterpret_cast<const char*>(section_names_.data.get()) + e.name_offset;
        const ELFSectionNameRow* row = LookupSectionName(e.name);
        const std::uint32_t elf_type = g.host(h.sh_type);
        e.type = ClassifySection(elf_type, static_cast<std::uint8_t>(g.host(h.sh_flags)), machine,
                                 g.host(h.sh_size), row);
        const std::uint64_t entry_size = g.host(h.sh_entsize);
        const std::uint32_t link = g.host(h.sh_link);
        const std::uint32_t info = g.host(h.sh_info);
        switch (e.type) {
        case section_symboltable:
            if (entry_size != (wide ? 24u : 16u))
                Abort(47018, std::string());
            // This range check, and the one for dynamic sections below, let check_special_sections
            // index entries_ with e.link without testing it again.
            if (link >= section_count_)
                Abort(47015, "symbol table has invalid string table index");
            e.link = static_cast<std::int32_t>(link);
            break;
        case section_relocations:
            // The size with an addend is 24 or 12 bytes and without one 16 or 8. apply_relocations
            // later tells the two kinds apart by this size alone.
            if (elf_type == SHT_RELA && entry_size != (wide ? 24u : 12u))
                Abort(47019, std::string());
            if (elf_type == SHT_REL && entry_size != (wide ? 16u : 8u))
                Abort(47020, std::string());
            if (info >= section_count_)
                Abort(47015, "bad section index");
            e.entry_size = entry_size;
            // Turns the link round, from the patched section to its relocations. If two relocation
            // sections name the same target, the later one replaces the earlier.
            entries_[info].relocation_index = static_cast<std::int32_t>(i);
            has_relocations_ = true;
            break;
        case section_dynamic:
            if (link >= section_count_)
                Abort(47015, "dynamic table has invalid string table index");
            e.link = static_cast<std::int32_t>(link);
            break;
        case section_hash:
            if (link >= section_count_)
                Abort(47015, "hash table has invalid symbol table index");
            break;
        default:
            break;
        }
        // Only the slice is dropped; size and file offset stay as the header gave them.
        if (row != nullptr && !row->keep_contents)
            e.contents.reset();
    }
    take_section_names();
}

// Third pass: a link may point forward to a section that resolve_names had not classified yet, so
// the types of linked sections can be compared only now.
template <class G>
void CELFSectionTable::check_special_sections(G& g) {
    if (section_count_ == 0)
        return;
    const auto& headers = *g.SectionHeaders();
    const std::uint16_t machine = g.HeaderMachine();
    for (std::uint32_t b = 1; b < section_count_; ++b) {
        file_.Progress().Advance(-1);
        SectionInfo& e = entries_[b];
        const auto& h = headers[b];
        switch (e.type) {
        case section_standard:
        case section_uninitialised:
        case section_stringtable:
        case section_information:
        case section_debuginfo:
            if (is_korva(machine) && g.host(h.sh_type) == korva_overlay_section) {
                e.overlay = 1;
                const std::uint32_t info = g.host(h.sh_info);
                if (machine == 174) {
                    // On machine 174 sh_info packs both numbers, with areas counted from 1. A
                    // value of 0x00030005 gives overlay 5 and an area field of 3, stored as area
                    // 2.
                    e.overlay_id = info & 0x7ff;
                    const std::uint32_t area = (info >> 16) & 0xff;
                    if (area != 0) {
                        e.overlay_area = static_cast<std::int64_t>(area) - 1;
                    } else {
                        // An area field of 0 is reported but does not stop the load; the area
                        // stays elf_overlay_none, which LayoutOverlayAreaID gives as -1.
                        mux().ReportError(47075, std::string(), false);
                        mux().SetProcessingStatus(3);
                    }
                } else {
                    e.overlay_id = info;
                }
            }
            // Debug information that claims an address is emptied, but the entry keeps its name,
            // type and index so that the numbering of the others holds. With relocation_index at
            // 0, apply_relocations passes it by.
            if (e.type == section_debuginfo && e.address != 0) {
                mux().ReportWarning(47600, std::string("debugging features associated with \"") +
                                               (e.name ? e.name : "") + "\" will be missing");
                e.address = 0;
                e.load_address = 0;
                e.size = 0;
                e.memory_size = 0;
                e.alignment = 0;
                e.word_size = 0;
                e.file_offset = 0;
                e.entry_size = 0;
                e.relocation_index = 0;
                e.contents.reset();
            }
            break;
        case section_dynamic:
            if (entries_[static_cast<std::uint32_t>(e.link)].type != section_stringtable)
                Abort(47030, std::string());
            break;
        case section_symboltable:
            if (entries_[static_cast<std::uint32_t>(e.link)].type != section_stringtable)
                Abort(47028, std::string());
            // A partial record at the end is not counted: 50 bytes in a 64-bit file give 2
            // symbols.
            e.element_count = e.size / (g.Is64() ? 24u : 16u);
            // The whole name must match here, unlike in LookupSectionName. If several sections
            // bear it, the last one is kept.
            if (e.name != nullptr && std::strcmp(e.name, ".symtab") == 0) {
                symtab_ = static_cast<std::int32_t>(b);
                symtab_strings_ = e.link;
            } else if (e.name != nullptr && std::strcmp(e.name, ".dynsym") == 0) {
                dynsym_ = static_cast<std::int32_t>(b);
                dynsym_strings_ = e.link;
            }
            break;
        default:
            break;
        }
    }
}

// Translates a virtual address range into a file position through the first PT_LOAD segment that
// holds it. With p_vaddr 0x400000, p_filesz 0x1000 and p_offset 0x2000, address 0x400100 gives
// 0x2100. On false, position is unchanged.
template <class G>
bool CELFSectionTable::loaded_file_position(G& g, std::uint64_t address, std::uint64_t length,
                                            std::uint64_t& position) const {
    for (std::uint32_t j = 0; j < program_count_; ++j) {
        const auto& p = (*g.ProgramHeaders())[j];
        if (g.host(p.p_type) != PT_LOAD)
            continue;
        const std::uint64_t start = g.host(p.p_vaddr);
        const std::uint64_t filesz = g.host(p.p_filesz);
        // The whole range within the part of the segment that the file holds.
        if (address < start || address - start >= filesz || length > filesz - (address - start))
            continue;
        const std::uint64_t offset = g.host(p.p_offset);
        // Passes over a segment whose offset would carry the sum beyond 64 bits.
        if (address - start > ~std::uint64_t(0) - offset)
            continue;
        position = offset + (address - start);
        return true;
    }
    return false;
}

// Fills the entries from first_segment_ on. Where a section outside the file aborts the load, a
// segment outside it just ends up without contents.
template <class G>
void CELFSectionTable::read_program_headers(G& g) {
    using Dyn = typename G::DynRecord;
    using Sym = typename G::SymbolRecord;
    const std::uint16_t machine = g.HeaderMachine();
    for (std::uint32_t j = 0; j < program_count_; ++j) {
        const auto& p = (*g.ProgramHeaders())[j];
        const std::uint32_t e_index = first_segment_ + j;
        SectionInfo& e = entries_[e_index];
        const std::uint32_t p_type = g.host(p.p_type);
        const std::uint32_t p_flags = g.host(p.p_flags);
        const std::uint64_t filesz = g.host(p.p_filesz);
        // Segments have no names; the field holds the segment's number instead, and name stays
        // null.
        e.name_offset = j;
        e.name = nullptr;
        e.address = g.host(p.p_vaddr);
        e.load_address = g.host(p.p_paddr);
        e.size = static_cast<std::uint32_t>(filesz);
        e.memory_size = g.host(p.p_memsz);
        e.alignment = g.host(p.p_align);
        e.file_offset = g.host(p.p_offset);
        set_space(e, family_, p_flags);
        // What PT_LOAD and overlay segments keep; the branches below change it for the other
        // types.
        e.type = section_standard;
        e.attributes = section_s | section_allocated;
        e.overlay = 0;
        if (!read_contents(e.file_offset, filesz, e.contents))
            e.contents.reset();
        if (p_flags & PF_X)
            e.attributes |= section_executable;
        if (p_flags & PF_W)
            e.attributes |= section_writable;
        // Segments of any type count, provided they take up memory.
        if (e.memory_size != 0 && e.address < lowest_)
            lowest_ = e.address;
        const bool overlay = p_type == korva_overlay_segment && is_korva(machine);
        if (p_type == PT_LOAD || overlay) {
            if (overlay)
                e.overlay = 1;
        } else if (p_type == PT_DYNAMIC) {
            e.type = section_dynamic;
            if (raw_.Permits(raw_option_dynamic_from_segment) && fetch(e.contents)) {
                // DynamicTagMap for a 32-bit file; a later entry of a tag replaces an earlier.
                using Tag = decltype(Dyn::d_tag);
                using Value = decltype(Dyn::d_val);
                std::map<Tag, Value> tags;
                const std::uint64_t n = e.contents.size / sizeof(Dyn);
                for (std::uint64_t k = 0; k < n; ++k) {
                    const Dyn d = record_at<Dyn>(e.contents.data.get(), k * sizeof(Dyn));
                    tags[g.host(d.d_tag)] = g.host(d.d_val);
                }
                // A tag the segment does not carry reads as 0.
                const auto tag = [&](std::int64_t t) -> std::uint64_t {
                    return DynamicTagValue(tags, static_cast<Tag>(t), Value{0});
                };
                const std::uint64_t strtab = tag(DT_STRTAB);
                const std::uint64_t strsz = tag(DT_STRSZ);
                // The tags used here give no symbol count, so the symbols are taken to run up to
                // the string table. That is why symtab has to lie below strtab. With symtab
                // 0x1000, strtab 0x1300 and 24-byte records, 0x300 bytes give 32 symbols.
                const std::uint64_t symtab = tag(DT_SYMTAB);
                const std::uint64_t syment = tag(DT_SYMENT);
                std::uint64_t strings_at = 0;
                std::uint64_t symbols_at = 0;
                if (strtab != 0 && strsz != 0 && symtab != 0 && symtab < strtab &&
                    loaded_file_position(g, strtab, strsz, strings_at) &&
                    read_contents(strings_at, strsz, e.dynamic_strings) &&
                    fetch(e.dynamic_strings)) {
                    // The strings are filed under the segment's own index, and link and
                    // symbol_data_link point back to the same entry, so one dynamic segment serves
                    // as its own string and symbol table.
                    string_tables_[static_cast<std::int32_t>(e_index)] = ELFStringTable{
                        reinterpret_cast<const char*>(e.dynamic_strings.data.get()),
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(strsz, 0xffffffffu))};
                    e.link = static_cast<std::int32_t>(e_index);
                    // Symbols only of the record size this file's class has (a missing or
                    // zero DT_SYMENT gives none; the count is never divided by it).
                    if (syment == sizeof(Sym) &&
                        loaded_file_position(g, symtab, strtab - symtab, symbols_at) &&
                        read_contents(symbols_at, strtab - symtab, e.dynamic_symbols) &&
                        fetch(e.dynamic_symbols)) {
                        e.symbol_data_link = static_cast<std::int32_t>(e_index);
                        e.element_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                            e.dynamic_symbols.size / sizeof(Sym), 0xffffffffu));
                    } else {
                        // Losing the symbols does not cost the strings: the string table and link
                        // set above remain.
                        e.dynamic_symbols.reset();
                    }
                }
            }
        } else if (p_type == PT_INTERP) {
            e.type = section_interpreter;
        } else if (p_type == PT_PHDR) {
            e.type = section_phdr;
        } else {
            e.type = section_invalid;
            // An assignment, not an addition: it also takes away the allocated, executable and
            // writable bits set above.
            e.attributes = section_s;
        }
        file_.Progress().Advance(-1);
    }
}

// Can only lower lowest_, so it may run again after sections have been given addresses, as
// apply_relocations does. Index 0, the null section, is left out.
void CELFSectionTable::lower_lowest_by_sections(std::uint32_t end) {
    for (std::uint32_t i = 1; i < end && i < entries_.size(); ++i) {
        const SectionInfo& e = entries_[i];
        const bool kind = e.type == section_standard || e.type == section_uninitialised ||
                          e.type == section_dynamic || e.type == section_interpreter ||
                          e.type == section_phdr;
        if (kind && e.size != 0 && e.address < lowest_)
            lowest_ = e.address;
    }
}

void CELFSectionTable::Load() {
    if (loading_started_)
        return;
    // Set before any work, so a load that ended in Abort is not tried again: a second call returns
    // and leaves the table empty.
    loading_started_ = true;
    const std::int64_t one = 1;
    const std::int64_t zero = 0;
    CObjFileProgress& progress = file_.Progress();
    progress.StartStage(progress_phase_sections,
                        std::int64_t(program_count_) + 4 * std::int64_t(section_count_), &one,
                        &zero);
    // Every section and segment is a slice of this image; its bytes are read as they are used.
    image_size_ = raw_.Size();
    image_ = reserve_image(image_size_);
    // Rounded up, so that a partial last block has its flag too: 100000 bytes need 2.
    image_blocks_read_.assign(
        static_cast<std::size_t>((image_size_ + image_block - 1) / image_block), false);
    // The casts rely on Is64 agreeing with the actual type of the generics object. The four steps
    // must keep their order: names need the string tables, the link checks need final types, and
    // segments follow the sections.
    if (generics_.Is64()) {
        Wide& g = static_cast<Wide&>(generics_);
        read_section_headers(g);
        resolve_names(g);
        check_special_sections(g);
        read_program_headers(g);
    } else {
        Narrow& g = static_cast<Narrow&>(generics_);
        read_section_headers(g);
        resolve_names(g);
        check_special_sections(g);
        read_program_headers(g);
    }
    const bool linked = generics_.IsExecutable();
    // With segments present, lowest_ has been set from them; without them the sections are the
    // only source.
    if (program_count_ == 0 && linked)
        lower_lowest_by_sections(first_segment_);
    // From here on Entry reaches the segments too; until now count_ covered only the sections.
    count_ = static_cast<std::uint32_t>(entries_.size());
    if (linked)
        BuildAddressMaps();
    progress.FinishStage(progress_phase_sections);
    if (file_.DisplayRawSectionTable())
        DumpRawHeaders(ObjFileDebug::DebugStream());
    // The raw file stays open: contents not read yet are read from it when they are used.
}

// Drops this entry's slice only. The image keeps the bytes, and names are unaffected, but nothing
// here gives the entry its contents back.
void CELFSectionTable::ReleaseContents(std::uint64_t index) {
    if (index < entries_.size())
        entries_[index].contents.reset();
}

// The record comes in the file's byte order and may be unaligned, so apply_relocations copies it
// before use. Null means no .symtab, unreadable contents or an index past the last whole record:
// 100 bytes of 24-byte records serve indexes 0 to 3.
const void* CELFSectionTable::SymbolRecordAt(std::uint64_t index) const {
    if (symtab_ <= 0 || static_cast<std::uint64_t>(symtab_) >= entries_.size())
        return nullptr;
    const SectionInfo& e = entries_[static_cast<std::uint32_t>(symtab_)];
    const std::uint64_t record = generics_.Is64() ? 24 : 16;
    const std::uint64_t held = std::min<std::uint64_t>(e.contents.size, e.size);
    if (!fetch(e.contents) || index >= held / record)
        return nullptr;
    return e.contents.data.get() + index * record;
}

template <class G>
void CELFSectionTable::apply_relocations(G& g, const ELFRawSymbolLookup& symbols) {
    using Sym = typename G::SymbolRecord;
    const std::uint16_t machine = g.HeaderMachine();
    const bool wide = g.Is64();
    const bool mips = machine == EM_MIPS || machine == EM_MIPS_RS3_LE;
    const auto* ident = static_cast<const unsigned char*>(g.Header());
    const bool little = ident != nullptr && ident[EI_DATA] == ELFDATA2LSB;
    std::uint64_t debug_count = 0;
    for (std::uint32_t i = 1; i < count_; ++i)
        if (entries_[i].relocation_index != 0 && entries_[i].type == section_debuginfo)
            ++debug_count;
    // Lay the allocated sections out one after another.
    if (debug_count != 0) {
        // Sections of a relocatable file usually all start at address 0 and would overlap. The
        // first one keeps its address and each next one begins where the previous ends: sizes 0x30
        // and 0x10 from address 0 put the second at 0x30 and the third at 0x40.
        SectionInfo* previous = nullptr;
        for (std::uint32_t i = 1; i < count_; ++i) {
            SectionInfo& e = entries_[i];
            const bool kind = e.type == section_standard || e.type == section_uninitialised ||
                              e.type == section_dynamic || e.type == section_phdr;
            if (!kind || (e.attributes & section_allocated) == 0 ||
                (e.relocation_index != 0 && e.type == section_debuginfo))
                continue;
            if (previous != nullptr)
                e.address = ELFAddClamped(previous->address, previous->size);
            previous = &e;
        }
    }
    lower_lowest_by_sections(count_);
    // Load builds no maps for a file that is not linked. They are built here, once the addresses
    // are final, even if no debug section needs patching.
    BuildAddressMaps();
    if (debug_count == 0)
        return;
    const std::int64_t one = 1;
    const std::int64_t zero = 0;
    CObjFileProgress& progress = file_.Progress();
    progress.StartStage(progress_phase_relocations, static_cast<std::int64_t>(debug_count), &one,
                        &zero);
    for (std::uint32_t i = 1; i < count_; ++i) {
        SectionInfo& target = entries_[i];
        const std::uint32_t r = static_cast<std::uint32_t>(target.relocation_index);
        if (r == 0 || r >= count_)
            continue;
        if (target.type == section_debuginfo && fetch(target.contents)) {
            const SectionInfo& rel = entries_[r];
            // If this fails the slice is empty, and the count below becomes 0.
            fetch(rel.contents);
            const std::uint64_t entry_size = rel.entry_size;
            const bool addend = entry_size == (wide ? 24u : 12u);
            const std::uint64_t section_size =
                std::min<std::uint64_t>(target.size, target.contents.size);
            const std::uint64_t n =
                rel.contents.empty() || entry_size == 0 ? 0 : rel.contents.size / entry_size;
            for (std::uint64_t k = 0; k < n; ++k) {
                const std::uint8_t* at = rel.contents.data.get() + k * entry_size;
                std::uint64_t offset;
                std::uint64_t info;
                std::int64_t add = 0;
                std::uint64_t symbol_index;
                std::uint32_t type;
                if (wide) {
                    offset = g.host(record_at<std::uint64_t>(at, 0));
                    info = g.host(record_at<std::uint64_t>(at, 8));
                    if (addend)
                        add = static_cast<std::int64_t>(g.host(record_at<std::uint64_t>(at, 16)));
                    // MIPS64 stores a 32-bit symbol index followed by single type bytes, not one
                    // 64-bit number. The bytes 05 00 00 00 00 00 00 12 read as 0x1200000000000005,
                    // which gives symbol 5 and type 0x12, R_MIPS_64.
                    if (mips && little) {
                        // In a little-endian MIPS64 file the symbol index is the low half and
                        // the first type the top byte.
                        symbol_index = info & 0xffffffffu;
                        type = static_cast<std::uint32_t>(info >> 56);
                    } else if (mips) {
                        symbol_index = info >> 32;
                        // The mask keeps the first type and leaves out the other type bytes above
                        // it.
                        type = static_cast<std::uint32_t>(info & 0xff);
                    } else {
                        symbol_index = info >> 32;
                        type = static_cast<std::uint32_t>(info);
                    }
                } else {
                    offset = g.host(record_at<std::uint32_t>(at, 0));
                    info = g.host(record_at<std::uint32_t>(at, 4));
                    // The cast through a signed 32-bit value extends the sign: 0xfffffffc becomes
                    // -4.
                    if (addend)
                        add = static_cast<std::int32_t>(g.host(record_at<std::uint32_t>(at, 8)));
                    // A 32-bit record keeps the type in the low byte: 0x00000501 is symbol 5, type
                    // 1.
                    symbol_index = info >> 8;
                    type = static_cast<std::uint32_t>(info & 0xff);
                }
                const unsigned width = relocation_width(machine, type, wide);
                // The whole word has to fit. At offset 96 of a 100-byte section an 8-byte word is
                // skipped, since only 4 bytes remain. Testing offset first keeps the subtraction
                // from wrapping.
                if (width == 0 || offset >= section_size || width > section_size - offset)
                    continue;
                const void* raw_symbol = symbols ? symbols(symbol_index) : nullptr;
                if (raw_symbol == nullptr)
                    continue;
                const Sym symbol = record_at<Sym>(static_cast<const std::uint8_t*>(raw_symbol), 0);
                const std::uint16_t shndx = g.host(symbol.st_shndx);
                // Keeps the index inside entries_. Reserved values such as SHN_ABS, 0xfff1,
                // normally lie above the count, and their words stay as they are.
                if (shndx >= count_)
                    continue;
                // In a relocatable file st_value is an offset within its section, so the address
                // laid out above is added: value 0x10 in a section at 0x200 with addend 4 stores
                // 0x214.
                const std::uint64_t s = g.host(symbol.st_value) + entries_[shndx].address;
                std::uint8_t* word = target.contents.data.get() + offset;
                // Records without an addend keep it in the word being patched, so that word must
                // be read before it is overwritten, and patching it twice would add the symbol
                // twice.
                const std::uint64_t base =
                    addend ? static_cast<std::uint64_t>(add) : read_word(word, width, big_endian_);
                write_word(word, width, big_endian_, s + base);
            }
            progress.Advance(-1);
        }
        // Runs for targets that were not patched as well. Without these records a second call
        // finds nothing to apply and cannot add to the patched words again.
        entries_[r].contents.reset();
    }
    progress.FinishStage(progress_phase_relocations);
}

// Needs Load to have run, since resolve_names sets has_relocations_. A linked file normally has
// its addresses filled in already, so it is patched only if the raw file's options ask for it;
// otherwise the relocation contents are dropped unused.
void CELFSectionTable::ApplyDebugRelocations(const ELFRawSymbolLookup& symbols) {
    const bool apply =
        has_relocations_ && (!file_.IsExecutable() || raw_.Permits(raw_option_linked_image));
    if (!apply) {
        for (std::uint32_t i = 1; i < count_; ++i) {
            const auto r = static_cast<std::uint32_t>(entries_[i].relocation_index);
            if (r != 0 && r < count_)
                entries_[r].contents.reset();
        }
        return;
    }
    if (generics_.Is64())
        apply_relocations(static_cast<Wide&>(generics_), symbols);
    else
        apply_relocations(static_cast<Narrow&>(generics_), symbols);
}

// Reads the entry's slices before handing it out, so that the caller finds bytes in them and not
// blank image pages. A failed read still returns the entry, with that slice empty. The pointer
// refers into entries_ and does not survive Abort.
const SectionInfo* CELFSectionTable::Entry(std::uint64_t index) const {
    if (index >= count_ || index >= entries_.size())
        return nullptr;
    fetch_entry(entries_[index]);
    return &entries_[index];
}
