#pragma once

// What the version 1 analysers share while one entry is read: the entry reader, positioned after
// the entry's sibling attribute, and the attribute named last.

#include "symbols/dwarf/dwarf1/dwarf1_reader.h"
#include "symbols/dwarf/records/dwarf1_die.h"

namespace symbols {

struct CDWARF1::EntryRead {
    CDWARF1DIE& die;
    DIEAttribute attribute = at_invalid;
    // A type attribute was read.
    bool typed = false;
};

template <class Take>
int CDWARF1::readAttributes(EntryRead& read, CDWARFEntry& entry, int types, Take take) {
    while (read.die.HasMoreAttributes()) {
        read.attribute = read.die.ReadAttributeName();
        bool ok = true;
        if (types >= 0 && typeAttribute(read, entry, types == 1, ok)) {
            if (!ok)
                return 1;
            continue;
        }
        if (!take())
            return 1;
    }
    return 0;
}

} // namespace symbols
