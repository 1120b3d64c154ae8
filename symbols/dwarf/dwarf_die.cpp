#include "symbols/dwarf/dwarf_die.h"

#include <algorithm>

namespace symbols {

bool CDWARFDIE::FirstAttribute(std::initializer_list<std::uint32_t> wanted,
                               DIEAttributeValue& found) {
    for (const DIEAttributeValue& a : Attributes())
        if (std::find(wanted.begin(), wanted.end(), a.attribute) != wanted.end()) {
            found = a;
            return true;
        }
    return false;
}

} // namespace symbols
