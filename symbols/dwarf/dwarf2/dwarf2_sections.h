#pragma once

// The sections of a program file as the DWARF 2 to 5 reader hands them to its section readers:
// one descriptor per section, and the two records of the sections that the entry decoder reads
// units and names from.
//
// A section that the file does not have, or whose contents cannot be had (an uninitialised
// section, contents cut off by the end of the file), is described as empty: no name, no bytes,
// size 0 and no flags. A descriptor never pairs a size with missing bytes.

#include <cstdint>

class CObjFile;

namespace symbols {

struct DebugSectionInfo {
    const char* name = nullptr;
    std::uint8_t big_endian = 0;
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint8_t elf64 = 0;
    std::uint8_t korva = 0;

    bool Empty() const { return data == nullptr; }
};

struct DebugInfoSections {
    std::uint8_t big_endian = 0;
    std::uint8_t korva = 0;
    std::uint8_t elf64 = 0;
    const std::uint8_t* info = nullptr;
    std::uint32_t info_size = 0;
    const std::uint8_t* abbrev = nullptr;
    std::uint32_t abbrev_size = 0;
    // The DWARF 4 type units of .debug_types; none when null.
    const std::uint8_t* types = nullptr;
    std::uint32_t types_size = 0;
};

struct DebugStringSections {
    std::uint8_t big_endian = 0;
    const std::uint8_t* str = nullptr;
    std::uint32_t str_size = 0;
    const std::uint8_t* str_offsets = nullptr;
    std::uint32_t str_offsets_size = 0;
};

// The descriptors of the four list sections, each empty when the file has none.
struct DebugListSections {
    DebugSectionInfo loc, loclists, ranges, rnglists;
};

// The largest .debug_info the reader takes: entry offsets from 0x80000000 on are the reader's
// own synthetic ones.
constexpr std::uint64_t kLargestDebugInfo = 0x7fffffffu;

// The ELF machines of the Korva family.
bool IsKorvaMachine(int machine);

// The descriptor of the named section of the file; empty when the file has no ELF section
// table or no such section with contents. With `honour_no_source`, ".debug_line" of a file
// whose no-source setting is on is empty too: such a file has no source lines.
DebugSectionInfo DescribeDebugSection(CObjFile& file, const char* name,
                                      bool honour_no_source = true);

DebugInfoSections DescribeInfoSections(CObjFile& file);
DebugStringSections DescribeStringSections(CObjFile& file);

} // namespace symbols
