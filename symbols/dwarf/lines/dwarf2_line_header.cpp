// The header of one .debug_line unit and its directory and file tables.

#include <algorithm>

#include "objfile/obj_file_messages.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/lines/dwarf2_lines.h"

namespace symbols {

namespace {

constexpr const char* line_header_section = ".debug_line";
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
    line_lnct_path = 1,
    line_lnct_directory_index = 2,
};
enum : std::uint64_t {
    line_form_block2 = 0x03,
    line_form_block4 = 0x04,
    line_form_data2 = 0x05,
    line_form_data4 = 0x06,
    line_form_data8 = 0x07,
    line_form_string = 0x08,
    line_form_block = 0x09,
    line_form_block1 = 0x0a,
    line_form_data1 = 0x0b,
    line_form_flag = 0x0c,
    line_form_sdata = 0x0d,
    line_form_strp = 0x0e,
    line_form_udata = 0x0f,
    line_form_sec_offset = 0x17,
    line_form_strx = 0x1a,
    line_form_data16 = 0x1e,
    line_form_line_strp = 0x1f,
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
    if (header == nullptr || section_end == nullptr || header >= section_end ||
        section_end - header < 6)
        Fail(FormatDWARFMessage("%s[0x%08x] truncated unit", line_header_section, offset));
    const std::uint32_t length = line_bytes::PeekFixed<std::uint32_t>(header, section_end, swap);
    // 64-bit DWARF and the reserved lengths are not read.
    if (length >= 0xfffffff0u)
        Fail(FormatDWARFMessage("%s[0x%08x] unit_length=0x%08x (64-bit DWARF is not read)",
                                line_header_section, offset, length));
    const std::uint64_t size = std::uint64_t(length) + 4;
    if (size > static_cast<std::uint64_t>(section_end - header))
        Fail(FormatDWARFMessage("%s[0x%08x] unit_length=0x%08x passes the section's end",
                                line_header_section, offset, length));
    unit_size = static_cast<std::uint32_t>(size);
    program_end = header + unit_size;
    version = line_bytes::PeekFixed<std::uint16_t>(header + 4, program_end, swap);
    if (version < 2 || version > 5)
        throw DWARF2Defs::bad_line_info(
            line_header_bad_version,
            FormatDWARFMessage(ObjFileMessageText(line_header_bad_version_detail),
                               line_header_section, offset, unit_name, version));
    const std::uint32_t fixed = version >= 5 ? 18 : version == 4 ? 16 : 15;
    if (unit_size < fixed)
        Fail(FormatDWARFMessage("%s[0x%08x] header of version %d passes the unit's end",
                                line_header_section, offset, version));
    const std::uint32_t at_length = version >= 5 ? 8 : 6;
    const std::uint32_t at_fields = version >= 5 ? 12 : 10;
    header_length = line_bytes::PeekFixed<std::uint32_t>(header + at_length, program_end, swap);
    const std::uint8_t* fields = header + at_fields;
    min_instruction_length = fields[0];
    const std::uint32_t extra = version >= 4 ? 1 : 0;
    default_is_stmt = fields[1 + extra] != 0;
    line_base = static_cast<std::int8_t>(fields[2 + extra]);
    line_range = fields[3 + extra];
    opcode_base = fields[4 + extra];
    if (opcode_base != 10 && opcode_base != 13)
        throw DWARF2Defs::bad_line_info(
            line_header_bad_opcode_base,
            FormatDWARFMessage(ObjFileMessageText(line_header_bad_opcode_base_detail),
                               line_header_section, offset, unit_name, opcode_base));
    // The step divides by line_range.
    if (line_range == 0)
        Fail(FormatDWARFMessage("%s[0x%08x, %s] line_range=0", line_header_section, offset,
                                unit_name));
    opcode_count = opcode_base - 1;
    opcode_lengths_source = header + fixed;
    read_position = opcode_lengths_source + opcode_count;
    const std::uint64_t end_of_header = std::uint64_t(at_fields) + header_length;
    header_end = end_of_header <= unit_size ? header + end_of_header : nullptr;
    if (header_end == nullptr || read_position > header_end)
        Fail(FormatDWARFMessage(ObjFileMessageText(line_header_discarded_detail),
                                line_header_section, offset,
                                static_cast<std::uint32_t>(read_position - header),
                                static_cast<std::uint32_t>(end_of_header), header_length));
    opcode_lengths.assign(opcode_lengths_source, read_position);
    program_position = header_end;
}

void CDWARF2Lines::source_info_s::Fail(const std::string& detail) const {
    throw DWARF2Defs::bad_line_info(line_header_discarded, detail);
}

void CDWARF2Lines::source_info_s::CheckHeader(bool at_end) const {
    if (at_end ? read_position == header_end : read_position < header_end)
        return;
    Overrun();
}

void CDWARF2Lines::source_info_s::Overrun() const {
    Fail(FormatDWARFMessage(ObjFileMessageText(line_header_discarded_detail), line_header_section,
                            unit_offset, static_cast<std::uint32_t>(read_position - header),
                            static_cast<std::uint32_t>(header_end - header), header_length));
}

void CDWARF2Lines::source_info_s::ReadTables() {
    if (version >= 5)
        ReadTables5();
    else
        ReadTables2to4();
    CheckHeader(true);
    program_position = header_end;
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
        const char* text = line_bytes::ReadText(read_position, header_end);
        if (text == nullptr)
            Overrun();
        include_directories.push_back(text);
    }
    ++read_position;
    owner->site->Advance(0);

    // File names, up to an empty name.
    for (;;) {
        CheckHeader(false);
        if (*read_position == 0)
            break;
        const char* name = line_bytes::ReadText(read_position, header_end);
        CheckHeader(false);
        std::uint64_t directory = 0, skipped = 0;
        if (name == nullptr || !line_bytes::ReadULEB(read_position, header_end, directory))
            Overrun();
        const std::int32_t index =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(directory)) - 1;
        CheckHeader(false);
        if (!line_bytes::ReadULEB(read_position, header_end, skipped))
            Overrun();
        CheckHeader(false);
        if (!line_bytes::ReadULEB(read_position, header_end, skipped))
            Overrun();
        if (index >= static_cast<std::int32_t>(include_directories.size())) {
            const std::string detail =
                FormatDWARFMessage(ObjFileMessageText(line_header_bad_directory_detail),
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

void CDWARF2Lines::source_info_s::ReadFormats(
    std::vector<std::pair<std::uint64_t, std::uint64_t>>& formats, const char* what) {
    CheckHeader(false);
    const std::uint8_t count = *read_position++;
    for (std::uint8_t i = 0; i < count; ++i) {
        CheckHeader(false);
        std::uint64_t type = 0, form = 0;
        if (!line_bytes::ReadULEB(read_position, header_end, type) ||
            !line_bytes::ReadULEB(read_position, header_end, form))
            Overrun();
        formats.emplace_back(type, form);
    }
    const auto path = std::find_if(formats.begin(), formats.end(),
                                   [](const auto& f) { return f.first == line_lnct_path; });
    if (path == formats.end() ||
        (path->second != line_form_string && path->second != line_form_line_strp))
        Fail(FormatDWARFMessage("%s[0x%08x] invalid path content specification for %s",
                                line_header_section, unit_offset, what));
}

const char* CDWARF2Lines::source_info_s::ReadPath(std::uint64_t form, const char* bad_offset) {
    if (form == line_form_string) {
        const char* text = line_bytes::ReadText(read_position, header_end);
        if (text == nullptr)
            Overrun();
        return text;
    }
    std::uint32_t offset = 0;
    if (!line_bytes::ReadFixed(read_position, header_end, owner->raw->NeedsByteSwap(), offset))
        Overrun();
    const char* text = owner->line_str ? owner->line_str->StringAtOffset(offset) : nullptr;
    if (text == nullptr)
        Fail(FormatDWARFMessage(bad_offset, line_header_section, unit_offset));
    return text;
}

void CDWARF2Lines::source_info_s::SkipForm(std::uint64_t form) {
    const bool swap = owner->raw->NeedsByteSwap();
    std::uint64_t skip = 0;
    bool ok = true;
    switch (form) {
    case line_form_block2: {
        std::uint16_t n = 0;
        ok = line_bytes::ReadFixed(read_position, header_end, swap, n);
        skip = n;
        break;
    }
    case line_form_block4: {
        std::uint32_t n = 0;
        ok = line_bytes::ReadFixed(read_position, header_end, swap, n);
        skip = n;
        break;
    }
    case line_form_block:
        ok = line_bytes::ReadULEB(read_position, header_end, skip);
        break;
    case line_form_block1:
        ok = read_position < header_end;
        if (ok)
            skip = *read_position++;
        break;
    case line_form_data1:
    case line_form_flag:
        skip = 1;
        break;
    case line_form_data2:
        skip = 2;
        break;
    case line_form_data4:
    case line_form_strp:
    case line_form_sec_offset:
    case line_form_line_strp:
        skip = 4;
        break;
    case line_form_data8:
        skip = 8;
        break;
    case line_form_data16:
        skip = 16;
        break;
    case line_form_string:
        ok = line_bytes::ReadText(read_position, header_end) != nullptr;
        break;
    case line_form_sdata: {
        std::int64_t ignored = 0;
        ok = line_bytes::ReadSLEB(read_position, header_end, ignored);
        break;
    }
    case line_form_udata:
    case line_form_strx:
        ok = line_bytes::ReadULEB(read_position, header_end, skip);
        skip = 0;
        break;
    default:
        Fail(FormatDWARFMessage("%s[0x%08x] invalid data form for unhandled line content "
                                "definition",
                                line_header_section, unit_offset));
    }
    if (!ok || skip > static_cast<std::uint64_t>(header_end - read_position)) {
        Overrun();
    }
    read_position += skip;
}

void CDWARF2Lines::source_info_s::ReadTables5() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> formats;
    ReadFormats(formats, "directories");
    CheckHeader(false);
    std::uint64_t count = 0;
    if (!line_bytes::ReadULEB(read_position, header_end, count))
        Overrun();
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

    formats.clear();
    ReadFormats(formats, "filenames");
    CheckHeader(false);
    if (!line_bytes::ReadULEB(read_position, header_end, count))
        Overrun();
    const bool swap = owner->raw->NeedsByteSwap();
    for (std::uint64_t n = 0; n < count; ++n) {
        CheckHeader(false);
        file_s entry;
        for (const auto& f : formats) {
            if (f.first == line_lnct_path) {
                const char* name = ReadPath(f.second, "%s[0x%08x] bad string offset for directory");
                entry.name = name != nullptr && *name != 0 ? name : nullptr;
            } else if (f.first == line_lnct_directory_index) {
                std::uint64_t index = 0;
                bool ok = true;
                if (f.second == line_form_data1) {
                    std::uint8_t v = 0;
                    ok = line_bytes::ReadFixed(read_position, header_end, swap, v);
                    index = v;
                } else if (f.second == line_form_data2) {
                    std::uint16_t v = 0;
                    ok = line_bytes::ReadFixed(read_position, header_end, swap, v);
                    index = v;
                } else if (f.second == line_form_udata) {
                    ok = line_bytes::ReadULEB(read_position, header_end, index);
                } else {
                    Fail(FormatDWARFMessage("%s[0x%08x] invalid data form for directory index",
                                            line_header_section, unit_offset));
                }
                if (!ok)
                    Overrun();
                entry.directory = static_cast<std::int32_t>(static_cast<std::uint32_t>(index));
            } else {
                SkipForm(f.second);
            }
        }
        if (entry.name == nullptr ||
            entry.directory >= static_cast<std::int32_t>(include_directories.size()))
            Fail(FormatDWARFMessage("%s[0x%08x] invalid filename or directory index",
                                    line_header_section, unit_offset));
        files.push_back(entry);
    }
}

} // namespace symbols
