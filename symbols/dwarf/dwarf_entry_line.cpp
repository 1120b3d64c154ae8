/*
 * Formats a store record as a single line of dump text. WriteEntryLine drives the work: it tests
 * the bits of the flag word in a fixed order and hands links, kinds and values to the smaller
 * writers, which append to the same stream. The kind writers look up padded names in static
 * tables, so that the columns of successive lines match. Nothing is kept between calls except the
 * stream's own formatting state, which is why the number writers set the base they need before
 * each number.
 */
#include "symbols/dwarf/dwarf_entry_line.h"

#include <iomanip>
#include <iterator>
#include <sstream>

#include "objfile/hi_symbol_table_types.h"
#include "objfile/section_table.h"

namespace symbols {

namespace {

// The table's length is deduced from the array, so the bound check follows the table when a name
// is added. The tables are indexed by the enumerators' values, so a new name must stand at its
// enumerator's position. With a null fallback a kind past the table writes nothing.
template <std::size_t N>
std::ostream& WriteEntryLineName(std::ostream& out, const char* const (&names)[N], unsigned kind,
                                 const char* fallback) {
    if (kind < N)
        return out << names[kind];
    // The base is set to decimal because an earlier field may have left the stream in hexadecimal:
    // type kind 48, one past the last name, gives "type(48)".
    if (fallback != nullptr)
        out << fallback << '(' << std::dec << kind << ')';
    return out;
}

// Right adjustment has to be set each time, because a decimal number written earlier may have left
// the stream left-adjusted, and 0x12 would then come out as "12000000". The digit count is a
// minimum: a larger value is written in full. The width applies to this one number, while base,
// fill and adjustment stay set.
std::ostream& WriteEntryLineHex(std::ostream& out, std::uint64_t value, int digits) {
    return out << std::hex << std::setfill('0') << std::right << std::setw(digits) << value;
}

// The kinds whose value is an address range: functions, blocks, units and unit pieces.
bool HasEntryLineRange(const CDWARFEntry& e) {
    return e.symbol_kind == CDWARFEntry::ek_func || e.symbol_kind == CDWARFEntry::ek_lexblk ||
           e.symbol_kind == CDWARFEntry::ek_src_file || e.symbol_kind == CDWARFEntry::ek_alexblk;
}

// There are two layouts, chosen by whether the entry has an address space. Only the kinds vk_cv
// and vk_av show an address or constant; the other two show at most a tag's number, and only in
// the layout without an address space.
void WriteEntryLineValue(const CDWARFEntry& e, std::ostream& out, std::uint32_t flags) {
    const int range_digits = (flags & elp_wide_ranges) != 0 ? 16 : 8;
    const unsigned kind = e.value_kind;
    const bool has_value = kind == CDWARFEntry::vk_cv || kind == CDWARFEntry::vk_av;
    // The range is written half-open, with `value` as the start and `value2` as the end: 0x1000
    // and 0x1040 give "[00001000, 00001040)".
    const auto write_range = [&] {
        out << '[';
        WriteEntryLineHex(out, e.value, range_digits) << ", ";
        WriteEntryLineHex(out, e.value2, range_digits) << ')';
    };
    if (e.address_space == -1) {
        WriteValueKind(out << ' ', kind);
        // A tag without a value shows the number kept in the low word of `value`, or "[-]" when
        // `named_type` is clear.
        if ((kind == CDWARFEntry::vk_nv || kind == CDWARFEntry::vk_lv) &&
            e.symbol_kind == CDWARFEntry::ek_tag) {
            out << '[';
            if (!e.named_type) {
                out << '-';
            } else {
                // The low 32 bits are read as a signed number, so 0xFFFFFFFF is -1. A declaration
                // with a negative number leaves the brackets empty, "[]", while an entry that is
                // no declaration shows "[-1]".
                const auto number = static_cast<std::int32_t>(e.value & 0xFFFFFFFFu);
                if (!(e.declaration && number < 0))
                    out << std::dec << std::left << number;
            }
            out << ']';
        } else if (has_value && HasEntryLineRange(e)) {
            write_range();
        } else if (has_value) {
            WriteEntryLineHex(out << ' ', e.value, 8);
        }
        return;
    }
    // In this layout no space precedes the value kind, and the closing parenthesis is shared by
    // the range and the single value. Address space 0 gets no label, as only positive numbers are
    // named.
    WriteValueKind(out, kind);
    if (!has_value)
        return;
    out << '[';
    if (e.address_space > 0)
        out << AddressSpace(e.address_space) << ' ';
    if (HasEntryLineRange(e)) {
        WriteEntryLineHex(out, e.value, range_digits) << ", ";
        WriteEntryLineHex(out, e.value2, range_digits);
    } else {
        WriteEntryLineHex(out, e.value, 8);
        if (e.pointer_space != -1)
            out << ' ' << AddressSpace(e.pointer_space);
    }
    out << ')';
}

} // namespace

// The answer is passed as `comma` to the next call, so a skipped field neither adds a separator
// nor loses the one still owed by an earlier field.
bool WriteHexField(std::ostream& out, std::uint64_t value, bool enabled, const char* prefix,
                   bool comma) {
    if (enabled) {
        if (comma)
            out << ", ";
        WriteEntryLineHex(out << prefix, value, 8);
    }
    return enabled || comma;
}

std::ostream& WriteTypeKind(std::ostream& out, unsigned kind) {
    static const char* const names[] = {
        "void    ", "label   ", "char    ", "schar   ", "uchar   ", "short   ", "ushort  ",
        "int     ", "uint    ", "long    ", "ulong   ", "bool    ", "float   ", "double  ",
        "ldouble ", "cfloat  ", "cdouble ", "cldouble", "llong   ", "ullong  ", "ellipsis",
        "shfract ", "ushfract", "fract   ", "ufract  ", "lfract  ", "ulfract ", "shaccum ",
        "ushaccum", "accum   ", "uaccum  ", "laccum  ", "ulaccum ", "enum    ", "ref     ",
        "ptr     ", "ptrmemb ", "array   ", "sc      ", "func    ", "invalid ", "const   ",
        "volatile", "saturate", "circular", "restrict", "atomic  ", "union   ",
    };
    return WriteEntryLineName(out, names, kind, "type");
}

std::ostream& WriteSymbolKind(std::ostream& out, unsigned kind) {
    static const char* const names[] = {
        "tag      ", "const    ",      "parm     ", "var      ", "suc_memb ",
        "enum_memb", "func     ",      "typedef  ", "lexblk   ", "src_file ",
        "call_site", "call_site_parm", "alexblk  ", "namespace", "invalid  ",
    };
    return WriteEntryLineName(out, names, kind, "kind");
}

// The pending field is three bits wide and the table has six names, so 6 and 7 write nothing here.
std::ostream& WritePendingKind(std::ostream& out, unsigned kind) {
    static const char* const names[] = {"~anal ", "enum  ", "bits  ", "type  ", "array ", "spec  "};
    return WriteEntryLineName(out, names, kind, nullptr);
}

std::ostream& WriteValueKind(std::ostream& out, unsigned kind) {
    static const char* const names[] = {"nv", "cv", "av", "lv"};
    return WriteEntryLineName(out, names, kind, nullptr);
}

std::ostream& WriteEntryLinks(const CDWARFEntry& e, std::ostream& out, std::uint32_t flags) {
    if ((flags & (elp_parent | elp_sibling | elp_children)) == 0)
        return out;
    // The links are gathered in a stream of their own, so the parentheses appear only when at
    // least one link was written, and the hexadecimal settings do not reach `out`.
    std::ostringstream links;
    bool comma =
        WriteHexField(links, e.parent, (flags & elp_parent) && e.parent != kNoEntry, "p", false);
    comma = WriteHexField(links, e.next_sibling,
                          (flags & elp_sibling) && e.next_sibling != kNoEntry, "s", comma);
    // Child links are shown only for entries read from the file. The last child is added only when
    // it differs from the first: parent 1 with children 5 to 9 gives "(p00000001, c00000005,
    // lc00000009)", and a lone child 5 gives no "lc" part.
    const bool children = (flags & elp_children) && !e.IsSynthetic() && e.first_child != kNoEntry;
    comma = WriteHexField(links, e.first_child, children, "c", comma);
    WriteHexField(links, e.last_child,
                  children && e.last_child != kNoEntry && e.last_child != e.first_child, "lc",
                  comma);
    if (!links.str().empty())
        out << '(' << links.str() << ')';
    return out;
}

// The order of the steps below is the column order of the line. The target and a method
// declaration's text depend on no flag, so they appear even when the flag word is 0.
std::ostream& WriteEntryLine(const CDWARFEntry& e, std::ostream& out, std::uint32_t flags,
                             const EntryTextMap* linkage_names) {
    // A null name and an empty one both count as no name, which keeps the marker and the quoted
    // name below in agreement.
    const bool named = e.name != nullptr && e.name[0] != '\0';
    if (flags & (elp_offset | elp_index)) {
        out << '[';
        WriteHexField(out, e.index, (flags & elp_index) != 0, "", false);
        // The sign between index and offset tells whether the type is resolved: entry 5 at offset
        // 0x1c gives "[00000005+0000001c]" once it is complete.
        if ((flags & elp_offset) && (flags & elp_index))
            out << (e.complete ? '+' : '-');
        WriteHexField(out, e.offset, (flags & elp_offset) != 0, "", false);
        out << ']';
    }
    WriteEntryLinks(e, out, flags);
    out << (e.symbol_kind <= CDWARFEntry::ek_typedef && named ? '*' : ' ');
    if (flags & elp_symbol_kind) {
        out << (e.class_member && e.symbol_kind != CDWARFEntry::ek_suc_memb ? " *" : "  ");
        // An inlined entry gets an "i" before the kind in place of the space after it, so the
        // column keeps its width.
        if (e.inlined)
            out << 'i';
        // A set namespace kind takes precedence over the symbol kind, whatever that is.
        if (e.namespace_kind != CDWARFEntry::nk_none)
            out << "namespace";
        else
            WriteSymbolKind(out, e.symbol_kind);
        if (!e.inlined)
            out << ' ';
    } else {
        out << ' ';
    }
    if ((flags & elp_qualifiers) && e.qualifiers != 0)
        out << '(' << static_cast<CHiSymbolTableTypes::TypeModifiers>(e.qualifiers) << ')';
    if (flags & elp_mark)
        out << (e.mark ? '+' : ' ');
    if (flags & elp_type_kind) {
        if (e.has_bases)
            out << ':';
        WriteTypeKind(out, e.type_kind);
    }
    if (flags & elp_scope_kind)
        out << ' ' << static_cast<CHiSymbolTableTypes::ScopeKind>(e.scope_kind);
    if (flags & elp_value)
        WriteEntryLineValue(e, out, flags);
    if ((flags & elp_pointer_space) && e.pointer_space != -1)
        out << ' ' << AddressSpace(e.pointer_space);
    if (flags & elp_pending_kind)
        WritePendingKind(out << ' ', e.pending);
    if (e.target != kNoEntry)
        WriteEntryLineHex(out << '[', e.target, 8) << ']';
    if ((flags & elp_name) && named)
        out << " \"" << e.name << '"';
    // A method declaration's text is its linkage name, which the reader keeps by entry number;
    // its value is never taken for a pointer (a 32-bit word cannot hold a host's). Without a
    // name recorded, the value's low word is written as a number.
    if (e.class_member && e.type_kind == CDWARFEntry::tk_func &&
        e.symbol_kind == CDWARFEntry::ek_typedef && e.value_kind == CDWARFEntry::vk_nv &&
        e.value != ~std::uint64_t(0)) {
        const char* linkage = nullptr;
        if (linkage_names != nullptr) {
            // An entry number not in the map is treated like a missing map: the low word of the
            // value is written instead.
            const auto found = linkage_names->find(e.index);
            if (found != linkage_names->end())
                linkage = found->second;
        }
        out << " \"(";
        if (linkage != nullptr)
            out << linkage;
        else
            WriteEntryLineHex(out, e.value & 0xFFFFFFFFu, 8);
        out << ")\"";
    }
    return out;
}

// With no flags set, the line still holds the name marker, a space, the target if there is one and
// a method declaration's text: a named tag with target 0x12 gives "* [00000012]".
std::ostream& WriteEntry(std::ostream& out, const CDWARFEntry& entry) {
    return WriteEntryLine(entry, out, 0);
}

} // namespace symbols
