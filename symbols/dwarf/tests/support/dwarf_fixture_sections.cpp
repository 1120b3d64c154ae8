/*
 * Dumps the debug sections of a linked fixture program with objcopy and hands them to the entry
 * reader. The program's section header table is parsed first, so that objcopy is asked only for
 * sections that exist. The dumps go to numbered scratch files and are read back by the same
 * numbers. LoadFixtureDebugSections does this for a fixed list of names and adds the file's class
 * and byte order, which Sections passes on with the bytes.
 */
#include "symbols/dwarf/tests/support/dwarf_fixture_sections.h"

#include <cstddef>
#include <map>
#include <set>
#include <utility>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

namespace dwarf_testing {

namespace {

// An unsigned field of the ELF file at the offset, of its byte order; 0 past the file's end.
std::uint64_t fixture_elf_field(const std::string& elf, std::size_t offset, std::size_t size,
                                bool big) {
    // Subtracting, rather than adding offset and size, keeps a huge offset from wrapping round the
    // check. The header parsing below relies on the 0 for short files.
    if (offset > elf.size() || size > elf.size() - offset) {
        return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < size; ++k) {
        // The most significant byte is taken first in either order: for a little-endian field 34
        // 12, k = 0 reads 12 and k = 1 reads 34, giving 0x1234.
        const std::size_t at = offset + (big ? k : size - 1 - k);
        value = value << 8 | static_cast<unsigned char>(elf[at]);
    }
    return value;
}

// The names of the file's sections, from its section header table and section name table.
std::set<std::string> fixture_section_names(const std::string& elf, bool wide, bool big) {
    const std::uint64_t shoff = fixture_elf_field(elf, wide ? 0x28 : 0x20, wide ? 8 : 4, big);
    const std::uint64_t entry_size = fixture_elf_field(elf, wide ? 0x3A : 0x2E, 2, big);
    const std::uint64_t count = fixture_elf_field(elf, wide ? 0x3C : 0x30, 2, big);
    const std::uint64_t names_index = fixture_elf_field(elf, wide ? 0x3E : 0x32, 2, big);
    // A field of a section's header: sh_name at 0x00 (4 bytes); sh_offset and sh_size at 0x10 and
    // 0x14 (4 bytes each) in a 32-bit header, at 0x18 and 0x20 (8 bytes each) in a 64-bit one.
    const auto header = [&](std::uint64_t index, std::size_t field, std::size_t size) {
        return fixture_elf_field(elf, static_cast<std::size_t>(shoff + index * entry_size + field),
                                 size, big);
    };
    const std::size_t offset_field = wide ? 0x18 : 0x10;
    const std::size_t size_field = wide ? 0x20 : 0x14;
    const std::size_t word = wide ? 8 : 4;
    std::set<std::string> names;
    // An empty file ends here, since its fields all read 0; so does a file whose name table index
    // is not below its section count.
    if (entry_size == 0 || names_index >= count) {
        return names;
    }
    const std::uint64_t table = header(names_index, offset_field, word);
    const std::uint64_t table_size = header(names_index, size_field, word);
    for (std::uint64_t index = 0; index < count && index < 0x10000; ++index) {
        const std::uint64_t name = header(index, 0, 4);
        // A name outside its table or the file is skipped; substr would throw for a start past the
        // end.
        if (name >= table_size || table + name >= elf.size()) {
            continue;
        }
        const std::size_t start = static_cast<std::size_t>(table + name);
        const std::size_t end = elf.find('\0', start);
        names.insert(elf.substr(start, end == std::string::npos ? std::string::npos : end - start));
    }
    return names;
}

} // namespace

std::map<std::string, std::vector<std::uint8_t>>
DumpProgramSections(const std::string& path, const std::string& objcopy,
                    const std::vector<std::string>& names) {
    const std::string elf = test_support::file_contents(path);
    // Bytes 4 and 5 of an ELF file are its class and data encoding; 2 stands for 64-bit in the one
    // and big-endian in the other.
    const bool wide = elf.size() > 6 && elf[4] == 2;
    const bool big = elf.size() > 6 && elf[5] == 2;
    // One llvm-objcopy for the sections the file's section table names (asked for a section
    // the program lacks, it would dump none).
    const std::set<std::string> present = fixture_section_names(elf, wide, big);
    test_support::scratch_directory scratch;
    std::string dumps;
    for (std::size_t k = 0; k < names.size(); ++k) {
        // The dump file takes the name's place in the list as its number, gaps included, so the
        // reading loop below can pair files with names by k alone.
        if (present.count(names[k]) != 0) {
            dumps += " --dump-section " + names[k] + "=" + scratch.path() + std::to_string(k);
        }
    }
    if (!dumps.empty()) {
        // An output file is named because objcopy without one rewrites its input, here the fixture
        // itself. The "|| true" keeps a failed run from failing the shell command.
        test_support::shell_output(objcopy + dumps + " " + path + " " + scratch.path() +
                                   "rest 2>/dev/null || true");
    }
    std::map<std::string, std::vector<std::uint8_t>> sections;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string bytes = test_support::file_contents(scratch.path() + std::to_string(k));
        sections[names[k]].assign(bytes.begin(), bytes.end());
    }
    return sections;
}

FixtureDebugSections LoadFixtureDebugSections(const std::string& path, const std::string& objcopy) {
    FixtureDebugSections f;
    const std::string elf = test_support::file_contents(path);
    if (elf.size() > 6) {
        f.wide = elf[4] == 2;
        f.big_endian = elf[5] == 2;
    }
    // One table serves both the request and the storing, so a section added here is dumped and
    // kept without further changes. Each name must appear once, as its bytes are moved out of the
    // map.
    const std::pair<const char*, std::vector<std::uint8_t>*> sections[] = {
        {".debug_info", &f.info},         {".debug_abbrev", &f.abbrev},
        {".debug_str", &f.str},           {".debug_line_str", &f.line_str},
        {".debug_addr", &f.addr},         {".debug_str_offsets", &f.str_offsets},
        {".debug_types", &f.types},       {".debug_ranges", &f.ranges},
        {".debug_rnglists", &f.rnglists}, {".debug_loc", &f.loc},
        {".debug_loclists", &f.loclists}};
    std::vector<std::string> names;
    for (const auto& [name, into] : sections) {
        names.push_back(name);
    }
    std::map<std::string, std::vector<std::uint8_t>> dumped =
        DumpProgramSections(path, objcopy, names);
    for (const auto& [name, into] : sections) {
        *into = std::move(dumped[name]);
    }
    return f;
}

// The result holds pointers into this object's vectors, so the object must outlive it and the
// vectors must stay unchanged meanwhile; calling this on a temporary would leave them dangling.
symbols::DIESections FixtureDebugSections::Sections() const {
    const auto bytes = [](const char* name, const std::vector<std::uint8_t>& data) {
        return symbols::DIESectionBytes{name, data.data(), std::uint32_t(data.size())};
    };
    symbols::DIESections s;
    s.info = bytes(".debug_info", info);
    s.abbrev = bytes(".debug_abbrev", abbrev);
    s.str = bytes(".debug_str", str);
    s.line_str = bytes(".debug_line_str", line_str);
    s.addr = bytes(".debug_addr", addr);
    s.str_offsets = bytes(".debug_str_offsets", str_offsets);
    s.big_endian = big_endian;
    s.wide = wide;
    s.types = bytes(".debug_types", types);
    s.loc = bytes(".debug_loc", loc);
    s.loclists = bytes(".debug_loclists", loclists);
    s.ranges = bytes(".debug_ranges", ranges);
    s.rnglists = bytes(".debug_rnglists", rnglists);
    return s;
}

} // namespace dwarf_testing
