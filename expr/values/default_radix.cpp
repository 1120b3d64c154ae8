#include "expr/values/default_radix.h"

#include <map>
#include <stdexcept>

namespace {

// Decimal for the signed integers, characters, bool, the floating and complex types, enum and
// int128; hexadecimal for every other kind from 0 to 44.
std::map<int, int>& DefaultRadixTable() {
    static std::map<int, int> table = [] {
        std::map<int, int> made;
        for (int kind = 0; kind <= 44; ++kind)
            made[kind] = 16;
        for (int kind : {2, 3, 5, 7, 9, 11, 12, 13, 14, 15, 16, 17, 18, 22, 43})
            made[kind] = 10;
        return made;
    }();
    return table;
}

} // namespace

int DefaultRadixOfKind(int kind) {
    const std::map<int, int>& table = DefaultRadixTable();
    const auto found = table.find(kind);
    return found != table.end() ? found->second : 16;
}

void SetDefaultRadixOfKind(int kind, int radix) {
    try {
        DefaultRadixTable().at(kind) = radix;
    } catch (const std::out_of_range&) {
        // A kind the table has no entry for keeps none.
    }
}
