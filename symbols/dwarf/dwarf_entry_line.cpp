#include "symbols/dwarf/dwarf_entry_line.h"

#include <iomanip>
#include <iterator>
#include <sstream>

#include "objfile/hi_symbol_table_types.h"
#include "objfile/section_table.h"

namespace symbols {

namespace {

// The packed flags of an entry that the line shows.
struct EntryLineFlags {
    explicit EntryLineFlags(const CDWARFEntry& e)
        : declaration((e.flags[1] & 0x01) != 0), pointer_space((e.flags[1] >> 1) & 0x1f),
          class_member((e.flags[1] & 0x40) != 0), complete((e.flags[1] & 0x80) != 0),
          named_type((e.flags[2] & 0x20) != 0), inlined((e.flags[2] & 0x40) != 0),
          has_bases((e.flags[3] & 0x08) != 0), qualifiers(e.modifiers & 0x3f),
          pending((e.scope >> 4) & 0x07) {}
    bool declaration;
    // 0x1f is none.
    unsigned pointer_space;
    bool class_member, complete, named_type, inlined, has_bases;
    unsigned qualifiers, pending;
};

constexpr unsigned kEntryLineNoPointerSpace = 0x1f;

template <std::size_t N>
std::ostream& WriteEntryLineName(std::ostream& out, const char* const (&names)[N], unsigned kind,
                                 const char* fallback) {
    if (kind < N)
        return out << names[kind];
    if (fallback != nullptr)
        out << fallback << '(' << std::dec << kind << ')';
    return out;
}

std::ostream& WriteEntryLineHex(std::ostream& out, std::uint64_t value, int digits) {
    return out << std::hex << std::setfill('0') << std::right << std::setw(digits) << value;
}

// The kinds whose value is an address range: functions, blocks, units and unit pieces.
bool HasEntryLineRange(const CDWARFEntry& e) {
    return e.symbol_kind == CDWARFEntry::ek_func || e.symbol_kind == CDWARFEntry::ek_lexblk ||
           e.symbol_kind == CDWARFEntry::ek_src_file || e.symbol_kind == CDWARFEntry::ek_alexblk;
}

void WriteEntryLineValue(const CDWARFEntry& e, const EntryLineFlags& f, std::ostream& out,
                         std::uint32_t flags) {
    const int range_digits = (flags & elp_wide_ranges) != 0 ? 16 : 8;
    const unsigned kind = static_cast<unsigned>(e.ValueForm());
    const bool has_value = kind == CDWARFEntry::vk_cv || kind == CDWARFEntry::vk_av;
    const auto write_range = [&] {
        out << '[';
        WriteEntryLineHex(out, e.value, range_digits) << ", ";
        WriteEntryLineHex(out, e.value2, range_digits) << ')';
    };
    if (e.AddressSpace() == -1) {
        WriteValueKind(out << ' ', kind);
        if ((kind == CDWARFEntry::vk_nv || kind == CDWARFEntry::vk_lv) &&
            e.symbol_kind == CDWARFEntry::ek_tag) {
            out << '[';
            if (!f.named_type) {
                out << '-';
            } else {
                const auto number = static_cast<std::int32_t>(e.value & 0xFFFFFFFFu);
                if (!(f.declaration && number < 0))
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
    WriteValueKind(out, kind);
    if (!has_value)
        return;
    out << '[';
    if (e.AddressSpace() > 0)
        out << AddressSpace(e.AddressSpace()) << ' ';
    if (HasEntryLineRange(e)) {
        WriteEntryLineHex(out, e.value, range_digits) << ", ";
        WriteEntryLineHex(out, e.value2, range_digits);
    } else {
        WriteEntryLineHex(out, e.value, 8);
        if (f.pointer_space != kEntryLineNoPointerSpace)
            out << ' ' << AddressSpace(static_cast<std::int32_t>(f.pointer_space));
    }
    out << ')';
}

} // namespace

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
    std::ostringstream links;
    bool comma =
        WriteHexField(links, e.parent, (flags & elp_parent) && e.parent != kNoEntry, "p", false);
    comma = WriteHexField(links, e.next_sibling,
                          (flags & elp_sibling) && e.next_sibling != kNoEntry, "s", comma);
    const bool children = (flags & elp_children) && !e.IsSynthetic() && e.first_child != kNoEntry;
    comma = WriteHexField(links, e.first_child, children, "c", comma);
    WriteHexField(links, e.last_child,
                  children && e.last_child != kNoEntry && e.last_child != e.first_child, "lc",
                  comma);
    if (!links.str().empty())
        out << '(' << links.str() << ')';
    return out;
}

std::ostream& WriteEntryLine(const CDWARFEntry& e, std::ostream& out, std::uint32_t flags) {
    const EntryLineFlags f(e);
    const bool named = e.name != nullptr && e.name[0] != '\0';
    if (flags & (elp_offset | elp_index)) {
        out << '[';
        WriteHexField(out, e.index, (flags & elp_index) != 0, "", false);
        if ((flags & elp_offset) && (flags & elp_index))
            out << (f.complete ? '+' : '-');
        WriteHexField(out, e.offset, (flags & elp_offset) != 0, "", false);
        out << ']';
    }
    WriteEntryLinks(e, out, flags);
    out << (e.symbol_kind <= CDWARFEntry::ek_typedef && named ? '*' : ' ');
    if (flags & elp_symbol_kind) {
        out << (f.class_member && e.symbol_kind != CDWARFEntry::ek_suc_memb ? " *" : "  ");
        if (f.inlined)
            out << 'i';
        if (e.NamespaceMarker() != 0)
            out << "namespace";
        else
            WriteSymbolKind(out, e.symbol_kind);
        if (!f.inlined)
            out << ' ';
    } else {
        out << ' ';
    }
    if ((flags & elp_qualifiers) && f.qualifiers != 0)
        out << '(' << static_cast<CHiSymbolTableTypes::TypeModifiers>(f.qualifiers) << ')';
    if (flags & elp_mark)
        out << (e.Marked() ? '+' : ' ');
    if (flags & elp_type_kind) {
        if (f.has_bases)
            out << ':';
        WriteTypeKind(out, e.type_kind);
    }
    if (flags & elp_scope_kind)
        out << ' ' << static_cast<CHiSymbolTableTypes::ScopeKind>(e.ScopeKind());
    if (flags & elp_value)
        WriteEntryLineValue(e, f, out, flags);
    if ((flags & elp_pointer_space) && f.pointer_space != kEntryLineNoPointerSpace)
        out << ' ' << AddressSpace(static_cast<std::int32_t>(f.pointer_space));
    if (flags & elp_pending_kind)
        WritePendingKind(out << ' ', f.pending);
    if (e.target != kNoEntry)
        WriteEntryLineHex(out << '[', e.target, 8) << ']';
    if ((flags & elp_name) && named)
        out << " \"" << e.name << '"';
    // A method declaration's value names its text by a number the reader gives it, not by a
    // pointer that a 32-bit word could not hold: the number is written.
    if (f.class_member && e.type_kind == CDWARFEntry::tk_func &&
        e.symbol_kind == CDWARFEntry::ek_typedef && e.ValueForm() == CDWARFEntry::vk_nv &&
        e.value != ~std::uint64_t(0))
        WriteEntryLineHex(out << " \"(", e.value & 0xFFFFFFFFu, 8) << ")\"";
    return out;
}

} // namespace symbols
