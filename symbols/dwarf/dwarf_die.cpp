#include "symbols/dwarf/dwarf_die.h"

#include "symbols/dwarf/dwarf_entry.h"

namespace symbols {

const DIEAttribute OriginAttributeCodes[] = {at_specification, at_abstract_origin, at_invalid};

const char* CDWARFDIE::ReadString() {
    return EmptyText();
}

bool CDWARFDIE::CodeInList(const DIEAttribute* codes, DIEAttribute code) {
    for (const DIEAttribute* c = codes; *c != at_invalid; ++c)
        if (*c == code)
            return true;
    return false;
}

bool CDWARFDIE::CodeAmong(const DIEAttribute* codes, std::uint32_t count, DIEAttribute code,
                          std::uint32_t& index) {
    for (std::uint32_t i = 0; i < count; ++i)
        if (codes[i] == code) {
            index = i;
            return true;
        }
    return false;
}

std::ostream& CDWARFDIE::Dump(std::ostream& out, const std::shared_ptr<CDWARFDIEExtras>&, int) {
    return out;
}

} // namespace symbols
