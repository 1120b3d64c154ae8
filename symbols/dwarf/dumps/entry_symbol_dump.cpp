// The units of the reader's entry list in raw form, for the object file's file-symbols entry
// map.

#include <ostream>

#include "objfile/obj_file.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_entry_list.h"
#include "symbols/dwarf/dwarf_reader.h"

namespace symbols {

void CDWARF::DumpSymbols(std::ostream& out, int indent) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || die_reader_ == nullptr || !objfile_->DisplayFileSymbolsDIEMap())
        return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const CDWARFEntry* unit = entries_.At(i);
        if (unit == nullptr || unit->symbol_kind != CDWARFEntry::ek_src_file ||
            unit->offset >= 0x80000000u)
            continue;
        if (!die_reader_->Seek(unit->offset) || !die_reader_->FindAttribute(at_low_pc))
            continue;
        // The dump walks the entry from its start whatever the reader's position.
        die_reader_->Dump(out, CreateDIEExtras(), indent);
        out << ' ' << (unit->name != nullptr ? unit->name : "") << '\n';
    }
}

} // namespace symbols
