/*
 * Turns section names into descriptors of bytes, size and flags for the DWARF readers.
 * DescribeDebugSection does the look-up and leaves the descriptor at its defaults whenever a step
 * fails; the two record builders call it per section and copy out the pointers and sizes. The
 * bytes are not copied here, so the descriptors point at whatever the section table handed out.
 */
#include "symbols/dwarf/dwarf2/dwarf2_sections.h"

#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file.h"

#include <string>

namespace symbols {

bool IsKorvaMachine(int machine) {
    return machine == 174 || machine == 19796;
}

DebugSectionInfo DescribeDebugSection(CObjFile& file, const char* name, bool honour_no_source) {
    DebugSectionInfo d;
    if (name == nullptr)
        return d;
    if (honour_no_source && std::string(name) == ".debug_line" && file.NoSource())
        return d;
    // The cast gives null both for a file without a table and for a table that is not ELF, so one
    // test covers the two.
    auto* sections = dynamic_cast<CELFSectionTable*>(file.SectionTable());
    if (sections == nullptr)
        return d;
    // The look-up answers -1 for a missing name, which the bad-index test does not count as bad.
    const std::int64_t found = sections->IndexOfName(name);
    // Index 0 is ELF's reserved null section, so only positive answers go on. The sign is tested
    // before the cast, which would turn -1 into a huge index.
    if (found <= 0 || sections->IsBadSectionIndex(static_cast<std::uint64_t>(found)))
        return d;
    const auto index = static_cast<std::uint64_t>(found);
    const std::uint8_t* data = sections->ContentsPtrAt(index);
    // The entry's size is unsigned; the table's signed answer is negative from 2 GiB on.
    const SectionInfo* entry = sections->Entry(index);
    if (data == nullptr || entry == nullptr || entry->size == 0)
        return d;
    d.name = entry->name;
    d.big_endian = file.IsBigEndian() ? 1 : 0;
    d.data = data;
    d.size = entry->size;
    d.elf64 = file.IsELF64() ? 1 : 0;
    d.korva = IsKorvaMachine(file.Machine()) ? 1 : 0;
    return d;
}

DebugInfoSections DescribeInfoSections(CObjFile& file) {
    const DebugSectionInfo info = DescribeDebugSection(file, ".debug_info");
    const DebugSectionInfo abbrev = DescribeDebugSection(file, ".debug_abbrev");
    DebugInfoSections r;
    // The flags come from the file, not from a descriptor: an empty descriptor has them at 0 even
    // when the file is big-endian.
    r.big_endian = file.IsBigEndian() ? 1 : 0;
    r.korva = IsKorvaMachine(file.Machine()) ? 1 : 0;
    r.elf64 = file.IsELF64() ? 1 : 0;
    r.info = info.data;
    r.info_size = info.size;
    r.abbrev = abbrev.data;
    r.abbrev_size = abbrev.size;
    const DebugSectionInfo types = DescribeDebugSection(file, ".debug_types");
    r.types = types.data;
    r.types_size = types.size;
    return r;
}

DebugStringSections DescribeStringSections(CObjFile& file) {
    const DebugSectionInfo str = DescribeDebugSection(file, ".debug_str");
    const DebugSectionInfo offsets = DescribeDebugSection(file, ".debug_str_offsets");
    DebugStringSections r;
    r.big_endian = file.IsBigEndian() ? 1 : 0;
    r.str = str.data;
    r.str_size = str.size;
    r.str_offsets = offsets.data;
    r.str_offsets_size = offsets.size;
    return r;
}

} // namespace symbols
