// The dump of the namespace tables: every part of each named namespace with the deeper parts of
// any namespace that lie inside it, the enclosing names of the nested named ones, and the
// anonymous namespaces of each unit with the deeper ones inside them.

#include <ostream>

#include "objfile/obj_file.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

void CDWARF::DumpNamespaces(std::ostream& out) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || !objfile_->DisplayNamespaceMap())
        return;
    const ObjFileDebug::DebugIndentGuard indentation(false, objfile_->OperatingMode());
    // A number without an entry still ends its line, so the output keeps a blank line in that
    // place.
    const auto print = [&](std::uint32_t number, unsigned depth) {
        out << IndentText(static_cast<int>(depth));
        if (const CDWARFEntry* e = entries_.At(number))
            WriteEntryLine(*e, out, elp_all);
        out << '\n';
    };
    const auto inside = [&](std::uint32_t number, std::uint32_t outer) {
        const CDWARFEntry* e = entries_.At(number);
        return e != nullptr && entries_.IsAncestor(*e, entries_.At(outer));
    };

    out << '\n' << "Named Namespaces" << '\n';
    for (const auto& [name, depths] : namespace_table_) {
        out << name << '\n';
        if (depths.empty())
            continue;
        // Only the parts at the first depth head a block; deeper ones are reached by the search
        // below. With parts at depths 1 and 3, those at 1 are heads, and one at 3 is printed under
        // the head that encloses it.
        const auto& [lowest, parts] = *depths.begin();
        for (const std::uint32_t part : parts) {
            const CDWARFEntry* e = entries_.At(part);
            // The parent gives the context of the part and is printed without indentation,
            // whatever its own depth.
            print(e == nullptr ? kNoEntry : e->parent, 0);
            print(part, lowest);
            // The search covers the whole table, this name included. Lines follow the table's
            // order and not the nesting, so a namespace at depth 3 can come before the one at
            // depth 2 that holds it; the indentation tells the level.
            for (const auto& other : namespace_table_)
                for (const auto& [depth, deeper] : other.second)
                    if (depth > lowest)
                        for (const std::uint32_t number : deeper)
                            if (inside(number, part))
                                print(number, depth);
            out << '\n';
        }
    }

    out << '\n' << "Named Namespace Hierarchy Map" << '\n';
    for (const auto& [number, names] : namespace_name_lists_) {
        print(number, 0);
        for (const char* name : names)
            out << '\t' << (name == nullptr ? "" : name);
        out << "\n\n";
    }

    // Also guards the begin() below, which must not be dereferenced on an empty table.
    if (namespace_groups_.empty())
        return;
    out << "Anonymous Namespaces" << '\n';
    // Here the depth is the outer key and the unit the inner one, the reverse of grouping by owner
    // first.
    const auto& [lowest, units] = *namespace_groups_.begin();
    for (const auto& [unit, parts] : units) {
        print(unit, 0);
        for (const std::uint32_t part : parts) {
            print(part, lowest);
            for (const auto& [depth, deeper_units] : namespace_groups_) {
                if (depth <= lowest)
                    continue;
                // A part encloses only entries of its own unit, so the other units at this depth
                // need no ancestor test.
                const auto same = deeper_units.find(unit);
                if (same == deeper_units.end())
                    continue;
                for (const std::uint32_t number : same->second)
                    if (inside(number, part))
                        print(number, depth);
            }
        }
        out << '\n';
    }
}

} // namespace symbols
