// The header of one .debug_line unit and its directory and file tables.

#include <algorithm>

#include "objfile/obj_file_messages.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/lines/dwarf2_lines.h"

namespace symbols {

namespace {

// Decodes the header of a line unit in two stages. The constructor reads and checks the fixed
// fields and sets the bounds that later code relies on: program_end for the unit, header_end for
// the tables. ReadTables then fills include_directories and files in the layout the version calls
// for, and runs Process when program bytes follow the header. The table readers share one cursor,
// read_position, which moves forward and is checked against header_end. Bad input throws
// bad_line_info and abandons the unit, except a file with a bad directory before version 5, which
// is reported and dropped.
constexpr const char* line_header_section = ".debug_line";
// The numbers go in pairs: the plain one travels with the exception or the reported error, and its
// _detail partner looks up the format text that the arguments fill.
constexpr int line_header_bad_version = 47644;
constexpr int line_header_bad_version_detail = 47645;
constexpr int line_header_bad_opcode_base = 47091;
constexpr int line_header_bad_opcode_base_detail = 47092;
constexpr int line_header_discarded = 47611;
constexpr int line_header_discarded_detail = 47612;
constexpr int line_header_corrupt = 47067;
constexpr int line_header_bad_directory_detail = 47068;
constexpr int line_header_corrupt_text = 47069;

// DW_LNCT content types and the DW_FORM forms the tables of DWARF 5 use.
enum : std::uint64_t {
    // Just these two content types are kept from a version 5 table; a column of another type goes
    // to SkipForm, which moves the cursor past it.
    line_lnct_path = 1,
    line_lnct_directory_index = 2,
};

} // namespace

const char* const CDWARF2Lines::kUnknownSource = "<unknown source file>";

CDWARF2Lines::source_info_s::source_info_s(impl_s& reader, std::uint32_t offset, std::uint32_t key,
                                           const char* name, std::uint64_t key_of_section,
                                           const std::uint8_t* first)
    : owner(&reader), unit_offset(offset), reported(&reader.reported[offset]),
      section_key(key_of_section), unit_name(name == nullptr ? kUnknownSource : name),
      unit_key(key), header(first) {
    const std::uint8_t* section_end = reader.raw->End();
    const bool swap = reader.raw->NeedsByteSwap();
    // Six bytes cover unit_length (4) and version (2), all that is read before the unit's own size
    // is known. The pointer order is tested before the subtraction, so the difference is positive.
    if (header == nullptr || section_end == nullptr || header >= section_end ||
        section_end - header < 6)
        Fail(FormatString("%s[0x%08x] truncated unit", line_header_section, offset));
    // The header's fields are read in place once the bytes they take are known to be there.
    const DWARF2Defs::DW_line_hdr_common record(header);
    const std::uint32_t length = record.UnitLength(swap);
    // 64-bit DWARF and the reserved lengths are not read.
    if (length >= 0xfffffff0u)
        Fail(FormatString("%s[0x%08x] unit_length=0x%08x (64-bit DWARF is not read)",
                          line_header_section, offset, length));
    // unit_length does not count its own four bytes. The sum is made in 64 bits; as lengths from
    // 0xfffffff0 up are already refused, the largest is 0xffffffef + 4 = 0xfffffff3, which fits
    // the 32-bit unit_size.
    const std::uint64_t size = std::uint64_t(length) + 4;
    if (size > static_cast<std::uint64_t>(section_end - header))
        Fail(FormatString("%s[0x%08x] unit_length=0x%08x passes the section's end",
                          line_header_section, offset, length));
    unit_size = static_cast<std::uint32_t>(size);
    program_end = header + unit_size;
    version = record.Version(swap);
    if (version < 2 || version > 5)
        throw DWARF2Defs::bad_line_info(
            line_header_bad_version,
            FormatString(ObjFileMessageText(line_header_bad_version_detail), line_header_section,
                         offset, unit_name, version));
    // Bytes from the unit's start through opcode_base. Versions 2 and 3 take 15, version 4 adds
    // one byte for the maximum operations per instruction, and version 5 also adds the address
    // size and segment selector size. The field reads below depend on this check.
    const std::uint32_t fixed = version >= 5 ? 18 : version == 4 ? 16 : 15;
    if (unit_size < fixed)
        Fail(FormatString("%s[0x%08x] header of version %d passes the unit's end",
                          line_header_section, offset, version));
    // Offset of the first byte after header_length, where the count in header_length begins: 4 + 2
    // + 4 = 10, or 12 in version 5 with its two extra size bytes.
    const std::uint32_t at_fields = version >= 5 ? 12 : 10;
    header_length = record.HeaderLength(swap);
    min_instruction_length = record.MinInstructionLength(swap);
    default_is_stmt = record.DefaultIsStmt(swap);
    line_base = record.LineBase(swap);
    line_range = record.LineRange(swap);
    opcode_base = record.OpcodeBase(swap);
    // Base 10 leaves standard opcodes 1 to 9, base 13 leaves 1 to 12. Step compares an opcode with
    // the base before its switch, so under base 10 the values 10 to 12 are special opcodes.
    if (opcode_base != 10 && opcode_base != 13)
        throw DWARF2Defs::bad_line_info(
            line_header_bad_opcode_base,
            FormatString(ObjFileMessageText(line_header_bad_opcode_base_detail),
                         line_header_section, offset, unit_name, opcode_base));
    // The step divides by line_range.
    if (line_range == 0)
        Fail(FormatString("%s[0x%08x, %s] line_range=0", line_header_section, offset, unit_name));
    // Opcode 0 introduces extended opcodes and has no length entry, so base 13 gives 12 lengths.
    opcode_count = opcode_base - 1;
    opcode_lengths_source = record.StandardOpcodeLengths(swap);
    read_position = opcode_lengths_source + opcode_count;
    // Version 4 with header_length 48 ends its header at 10 + 48 = 58, and with base 13 the tables
    // start at 16 + 12 = 28. The sum is 64-bit so that a huge header_length cannot wrap, and the
    // pointer is formed only when the offset lies inside the unit.
    const std::uint64_t end_of_header = std::uint64_t(at_fields) + header_length;
    header_end = end_of_header <= unit_size ? header + end_of_header : nullptr;
    if (header_end == nullptr || read_position > header_end)
        Fail(FormatString(ObjFileMessageText(line_header_discarded_detail), line_header_section,
                          offset, static_cast<std::uint32_t>(read_position - header),
                          static_cast<std::uint32_t>(end_of_header), header_length));
    // Copied only now, after the check that the lengths end within the header.
    opcode_lengths.assign(opcode_lengths_source, read_position);
    program_position = header_end;
}

// Does not return. Callers count on that and go on to use values that the failed test would have
// left null or unset.
void CDWARF2Lines::source_info_s::Fail(const std::string& detail) const {
    throw DWARF2Defs::bad_line_info(line_header_discarded, detail);
}

// With at_end false, at least one more byte must be left before header_end, which makes the next
// direct read of *read_position valid. With at_end true, the cursor must stand exactly at
// header_end.
void CDWARF2Lines::source_info_s::CheckHeader(bool at_end) const {
    if (at_end ? read_position == header_end : read_position < header_end)
        return;
    Overrun();
}

// Gives the cursor and the header's end as offsets from the unit's start, in the same message the
// constructor uses for a header that is too short.
void CDWARF2Lines::source_info_s::Overrun() const {
    Fail(FormatString(ObjFileMessageText(line_header_discarded_detail), line_header_section,
                      unit_offset, static_cast<std::uint32_t>(read_position - header),
                      static_cast<std::uint32_t>(header_end - header), header_length));
}

// Needs a constructed object, whose cursor stands just after the opcode lengths, and is meant for
// one run, since the table readers append.
void CDWARF2Lines::source_info_s::ReadTables() {
    if (version >= 5)
        ReadTables5();
    else
        ReadTables2to4();
    // The tables must fill the header exactly: bytes left over after them discard the unit just as
    // an overrun does.
    CheckHeader(true);
    program_position = header_end;
    // Makes the first Step reset the registers, so the program starts from their initial values.
    end_sequence = true;
    if (header_end < program_end)
        Process();
}

void CDWARF2Lines::source_info_s::ReadTables2to4() {
    // Include directories, up to an empty text.
    for (;;) {
        CheckHeader(false);
        if (*read_position == 0)
            break;
        const char* text = DWARF2Defs::ReadText(read_position, header_end);
        if (text == nullptr)
            Overrun();
        include_directories.push_back(text);
    }
    // Steps over the empty text that closes the list; the file names start right after it.
    ++read_position;
    owner->site->Advance(0);

    // File names, up to an empty name.
    for (;;) {
        CheckHeader(false);
        if (*read_position == 0)
            break;
        const char* name = DWARF2Defs::ReadText(read_position, header_end);
        CheckHeader(false);
        std::uint64_t directory = 0, skipped = 0;
        if (name == nullptr || !DWARF2Defs::ReadULEB128(read_position, header_end, directory))
            Overrun();
        // Directory numbers count from 1 here, with 0 for the compilation directory. After the
        // subtraction 1 is include_directories[0] and 0 becomes -1, which passes the signed range
        // test below.
        const std::int32_t index =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(directory)) - 1;
        // The next two numbers, modification time and file length, are read just to move the
        // cursor to the next name.
        CheckHeader(false);
        if (!DWARF2Defs::ReadULEB128(read_position, header_end, skipped))
            Overrun();
        CheckHeader(false);
        if (!DWARF2Defs::ReadULEB128(read_position, header_end, skipped))
            Overrun();
        // With two directories, number 3 gives index 2 and is refused. The whole entry has been
        // read by now, so the loop can go on with the next name.
        if (index >= static_cast<std::int32_t>(include_directories.size())) {
            const std::string detail =
                FormatString(ObjFileMessageText(line_header_bad_directory_detail),
                             line_header_section, unit_offset, unit_name, index, name);
            const std::string& corrupt = ObjFileMessageText(line_header_corrupt_text);
            owner->site->Error(line_header_corrupt,
                               corrupt.empty() ? detail : corrupt + "\n\n" + detail);
            continue;
        }
        files.push_back(file_s{name, index});
    }
    ++read_position;
    owner->site->Advance(0);
}

// Appends the (content type, form) pairs that describe one entry of the table that follows; the
// caller passes an empty vector. The first path column must be an inline string or a
// .debug_line_str offset, and a description without a path fails even if the table turns out to
// have no entries.
void CDWARF2Lines::source_info_s::ReadFormats(
    std::vector<std::pair<std::uint64_t, std::uint64_t>>& formats, const char* what) {
    CheckHeader(false);
    const std::uint8_t count = *read_position++;
    for (std::uint8_t i = 0; i < count; ++i) {
        CheckHeader(false);
        std::uint64_t type = 0, form = 0;
        if (!DWARF2Defs::ReadULEB128(read_position, header_end, type) ||
            !DWARF2Defs::ReadULEB128(read_position, header_end, form))
            Overrun();
        formats.emplace_back(type, form);
    }
    const auto path = std::find_if(formats.begin(), formats.end(),
                                   [](const auto& f) { return f.first == line_lnct_path; });
    if (path == formats.end() || (path->second != DWARF2Defs::DW_FORM_string &&
                                  path->second != DWARF2Defs::DW_FORM_line_strp))
        Fail(FormatString("%s[0x%08x] invalid path content specification for %s",
                          line_header_section, unit_offset, what));
}

// Takes the text inline, or reads a 4-byte offset into the line string section; four bytes suffice
// because the constructor refuses 64-bit DWARF. A missing section and an offset without a string
// both fail with the caller's bad_offset format, which must take the section name and unit offset.
const char* CDWARF2Lines::source_info_s::ReadPath(std::uint64_t form, const char* bad_offset) {
    if (form == DWARF2Defs::DW_FORM_string) {
        const char* text = DWARF2Defs::ReadText(read_position, header_end);
        if (text == nullptr)
            Overrun();
        return text;
    }
    std::uint32_t offset = 0;
    if (!DWARF2Defs::ReadField(read_position, header_end, owner->raw->NeedsByteSwap(), offset))
        Overrun();
    const char* text = owner->line_str ? owner->line_str->StringAtOffset(offset) : nullptr;
    if (text == nullptr)
        Fail(FormatString(bad_offset, line_header_section, unit_offset));
    return text;
}

void CDWARF2Lines::source_info_s::SkipForm(std::uint64_t form) {
    using namespace DWARF2Defs;
    static const std::uint64_t skippable[] = {
        DW_FORM_block2, DW_FORM_block4,   DW_FORM_data2,  DW_FORM_data4,      DW_FORM_data8,
        DW_FORM_string, DW_FORM_block,    DW_FORM_block1, DW_FORM_data1,      DW_FORM_flag,
        DW_FORM_sdata,  DW_FORM_strp,     DW_FORM_udata,  DW_FORM_sec_offset, DW_FORM_strx,
        DW_FORM_data16, DW_FORM_line_strp};
    // The full 64-bit form is matched before it is narrowed for SkipFormValue. Otherwise
    // 0x10000000b would pass as 0x0b, DW_FORM_data1. The list also keeps out forms that need
    // abbreviation data, as none is supplied here.
    if (std::find(std::begin(skippable), std::end(skippable), form) == std::end(skippable))
        Fail(FormatString("%s[0x%08x] invalid data form for unhandled line content "
                          "definition",
                          line_header_section, unit_offset));
    const std::uint8_t* no_abbreviation = nullptr;
    if (!SkipFormValue(static_cast<unsigned>(form), read_position, header_end, no_abbreviation,
                       nullptr, owner->raw->NeedsByteSwap(),
                       owner->address8 != nullptr && *owner->address8))
        Overrun();
}

void CDWARF2Lines::source_info_s::ReadTables5() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> formats;
    ReadFormats(formats, "directories");
    CheckHeader(false);
    std::uint64_t count = 0;
    if (!DWARF2Defs::ReadULEB128(read_position, header_end, count))
        Overrun();
    // The first path column supplies the directory; a second one would be skipped, which keeps one
    // element per entry.
    const auto path = std::find_if(formats.begin(), formats.end(),
                                   [](const auto& f) { return f.first == line_lnct_path; });
    // Every directory takes at least one byte (its path), so the count cannot outrun the
    // header; an empty inline path is kept so that the file table's indices still hold.
    for (std::uint64_t d = 0; d < count; ++d) {
        CheckHeader(false);
        for (auto f = formats.begin(); f != formats.end(); ++f) {
            if (f == path)
                include_directories.push_back(
                    ReadPath(f->second, "%s[0x%08x] bad string offset for directory"));
            else
                SkipForm(f->second);
        }
    }

    // ReadFormats appends, so the directory columns must go first. This also invalidates path,
    // which is not used again.
    formats.clear();
    ReadFormats(formats, "filenames");
    CheckHeader(false);
    if (!DWARF2Defs::ReadULEB128(read_position, header_end, count))
        Overrun();
    const bool swap = owner->raw->NeedsByteSwap();
    // A count larger than the table ends in CheckHeader when the header runs out.
    for (std::uint64_t n = 0; n < count; ++n) {
        CheckHeader(false);
        file_s entry;
        for (const auto& f : formats) {
            if (f.first == line_lnct_path) {
                const char* name = ReadPath(f.second, "%s[0x%08x] bad string offset for directory");
                // An empty name is stored as null so that the test after the columns refuses it,
                // unlike an empty directory path, which is kept.
                entry.name = name != nullptr && *name != 0 ? name : nullptr;
            } else if (f.first == line_lnct_directory_index) {
                std::uint64_t index = 0;
                bool ok = true;
                if (f.second == DWARF2Defs::DW_FORM_data1) {
                    std::uint8_t v = 0;
                    ok = DWARF2Defs::ReadField(read_position, header_end, swap, v);
                    index = v;
                } else if (f.second == DWARF2Defs::DW_FORM_data2) {
                    std::uint16_t v = 0;
                    ok = DWARF2Defs::ReadField(read_position, header_end, swap, v);
                    index = v;
                } else if (f.second == DWARF2Defs::DW_FORM_udata) {
                    ok = DWARF2Defs::ReadULEB128(read_position, header_end, index);
                } else {
                    Fail(FormatString("%s[0x%08x] invalid data form for directory index",
                                      line_header_section, unit_offset));
                }
                if (!ok)
                    Overrun();
                // Version 5 indices start at 0 and are stored without the subtraction made for
                // older versions.
                entry.directory = static_cast<std::int32_t>(static_cast<std::uint32_t>(index));
            } else {
                SkipForm(f.second);
            }
        }
        // Tested after all columns, as their order is up to the unit. With two directories, index
        // 1 passes and 2 fails. Here a bad entry discards the unit instead of being dropped alone.
        if (entry.name == nullptr ||
            entry.directory >= static_cast<std::int32_t>(include_directories.size()))
            Fail(FormatString("%s[0x%08x] invalid filename or directory index", line_header_section,
                              unit_offset));
        files.push_back(entry);
    }
}

} // namespace symbols
