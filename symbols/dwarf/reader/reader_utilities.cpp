/*
 * Maps type kinds and address spaces to the codes the symbol tables keep, and builds display texts
 * in which a file without a name falls back to its address through FormatHex8.
 */
#include "symbols/dwarf/reader/reader_utilities.h"

#include <cinttypes>
#include <cstdio>

#include "objfile/obj_file.h"
#include "objfile/path_leaf.h"
#include "symbols/dwarf/dwarf_entry.h"

namespace symbols {

int BaseTypeCode(int type_kind, bool keep_fixed_point) {
    if (type_kind >= 0 && type_kind <= CDWARFEntry::tk_ellipsis)
        return type_kind;
    // Kept kinds move up by 10, so kind 21 becomes code 31 and kind 32 becomes 42.
    if (type_kind >= CDWARFEntry::tk_shfract && type_kind <= CDWARFEntry::tk_ulaccum)
        return keep_fixed_point ? type_kind + 10 : 21;
    if (type_kind >= CDWARFEntry::tk_enum && type_kind <= CDWARFEntry::tk_func)
        return type_kind - 11;
    if (type_kind == CDWARFEntry::tk_union)
        return 27;
    return 30;
}

std::string FormatHex8(std::uint64_t value) {
    // A 64-bit value needs at most 16 digits and the terminator, so nothing is cut off.
    char text[24];
    std::snprintf(text, sizeof text, "%08" PRIx64, value);
    return text;
}

std::string ObjectFileDisplayName(CObjFile* file) {
    const char* simple = file == nullptr ? nullptr : file->SimpleName();
    // A null file also ends here and is shown as "00000000".
    if (simple == nullptr || *simple == '\0')
        return FormatHex8(reinterpret_cast<std::uintptr_t>(file));
    std::string path = simple;
    return SplitPathLeaf(path);
}

std::int32_t KeptAddressSpace(std::uint64_t value) {
    switch (value) {
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 17:
    case 20:
    case 22:
        return static_cast<std::int32_t>(value);
    default:
        return 0;
    }
}

} // namespace symbols
