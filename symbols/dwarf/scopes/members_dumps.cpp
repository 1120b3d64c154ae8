// The diagnostic dumps of the member lists: a member-list cursor with its class's equivalence
// group and what the class delivered, and a members-cache half on its own.

#include <iomanip>
#include <ostream>

#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/scopes/member_list_cursor.h"

namespace symbols {

namespace {

// The printed names of the list kinds.
const char* const kMemberDumpListKindNames[] = {
    "SUC_syms",          "SUC_bases_syms", "file_scope_syms", "scope_syms",
    "global_scope_syms", "namspace_syms",  "overlay_syms",    "empty_syms"};

// The helper hands back the stream, so the callers can put the indent inside a longer chain of
// output or pass it as an argument.
std::ostream& MemberDumpIndent(std::ostream& out) {
    return ObjFileDebug::WriteIndent(out, 0);
}

// Writes the index as 16 zero-filled hexadecimal digits, so 0x2a gives 000000000000002a. Flags and
// fill are put back because they would otherwise stay on the caller's stream; the width lasts for
// one item only.
std::ostream& MemberDumpIndex(std::ostream& out, std::uint64_t index) {
    const std::ios_base::fmtflags flags = out.flags();
    const char fill = out.fill();
    out << std::hex << std::setw(16) << std::setfill('0') << index;
    out.flags(flags);
    out.fill(fill);
    return out;
}

} // namespace

// DumpMemberListCursor calls this while it holds `mutex_`, so the lock must be one that the same
// thread can take again. A half with neither a set nor deliveries writes nothing, not even the
// line break.
std::ostream& CDWARF::DumpMembersSeen(const MembersHalf& half, std::ostream& out, bool continued) {
    const Guard guard(mutex_);
    if (!half.set && half.delivered.empty())
        return out;
    if (!continued)
        out << '\n';
    if (half.set) {
        out << '\n';
        half.set->Print(out, "member_not_seen");
    }
    if (half.delivered.empty())
        return out;
    MemberDumpIndent(out << '\n') << "members_done\n";
    bool first = true;
    for (const auto& [member, resolved] : half.delivered) {
        if (!first)
            out << '\n';
        first = false;
        // Both sides of the pair are entry indexes. One that names no entry leaves its place
        // blank, but the indent and the arrow are still written, so the pairs stay aligned.
        const CDWARFEntry* m = entries_.At(member);
        const CDWARFEntry* r = entries_.At(resolved);
        MemberDumpIndent(out);
        if (m != nullptr)
            WriteEntryLine(*m, out, elp_all);
        MemberDumpIndent(out << '\n') << " -> ";
        if (r != nullptr)
            WriteEntryLine(*r, out, elp_all);
    }
    return out;
}

std::ostream& CDWARF::DumpMemberListCursor(const MemberListCursor& cursor, std::ostream& out,
                                           bool indent_first) {
    const Guard guard(mutex_);
    if (indent_first)
        MemberDumpIndent(out);
    // The mask keeps the index within the eight names whatever the kind holds: a kind of 9 prints
    // the name at 1, "SUC_bases_syms".
    out << kMemberDumpListKindNames[cursor.kind & 7] << '\n';
    MemberDumpIndent(out) << "memblist_symbol ";
    if (const CDWARFEntry* at = entries_.At(cursor.current))
        WriteEntryLine(*at, out, elp_all);
    else
        out << "empty";
    out << '\n';
    MemberDumpIndent(out) << "class_equivalence_group: \n";
    for (const std::uint32_t part : cursor.classes) {
        const CDWARFEntry* cls = entries_.At(part);
        if (cls == nullptr)
            continue;
        // The indent is written while the arguments are evaluated, hence before the entry's own
        // text.
        WriteEntryLine(*cls, MemberDumpIndent(out), elp_all) << '\n';
        entries_.ForEachChild(*cls, [&](const CDWARFEntry& child) {
            WriteEntryLine(child, MemberDumpIndent(out) << "   ", elp_all) << '\n';
            return true;
        });
    }
    MemberDumpIndent(out) << "class_members: ";
    if (cursor.half != nullptr)
        DumpMembersSeen(*cursor.half, out, false);
    out << '\n';
    // The inner call writes the indent and the label first, then the index follows. The dump ends
    // without a line break, which is left to the caller.
    MemberDumpIndex(MemberDumpIndent(out) << "isym=", cursor.last_resolved) << " isym_list=";
    return MemberDumpIndex(out, cursor.index);
}

} // namespace symbols
