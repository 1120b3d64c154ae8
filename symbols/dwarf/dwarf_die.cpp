#include "symbols/dwarf/dwarf_die.h"

#include "symbols/dwarf/dwarf_entry.h"

namespace symbols {

const DIEAttribute OriginAttributeCodes[] = {at_specification, at_abstract_origin, at_invalid};

const char* CDWARFDIE::ReadString() {
    return EmptyText();
}

std::ostream& CDWARFDIE::Dump(std::ostream& out, const std::shared_ptr<CDWARFDIEExtras>&, int) {
    return out;
}

} // namespace symbols
