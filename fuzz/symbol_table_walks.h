#pragma once

// The walks of a symbol table that the fuzz programs of the debug-information readers share, all
// through the table's virtual operations: the walk over every symbol, a symbol list stepped to
// its end, and the name look-ups. A walk that does not end within its bound, or an answer that
// is no good handle, is a finding.

#include "fuzz/fuzz_input.h"
#include "symbols/hi_symbol_table.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// The symbols of a list, stepped with NextSymHandle until the list is bad, exhausted (count field
// 0) or stays where it was; each symbol it yields must be a good handle. More than `most` steps
// is a list that does not end. Counting the list first must not move it, and a member list
// (kinds 0 and 1) yields no more than it counts. Answers the number of symbols yielded.
inline std::size_t walk_symbol_list(symbols::CHiSymbolTable& table, handles::HiSymListHandle list,
                                    std::size_t most, const char* what) {
    const handles::HiSymListHandle before_count = list.Copy();
    const int counted = table.Count(list);
    check(counted >= 0, std::string("a negative count of ") + what);
    const bool members = (list.Index() & 7) <= 1;
    check(!members || list == before_count, std::string("counting moved ") + what);
    std::size_t steps = 0;
    std::size_t yielded = 0;
    while (!table.IsABadHandle(list) && (list.Index() >> 3 & 0x1f) != 0) {
        if (++steps > most)
            fail(std::string("a list that does not end: ") + what);
        const handles::HiSymListHandle before = list.Copy();
        const handles::HiSymHandle symbol = table.NextSymHandle(list);
        if (symbol != handles::NullHiSymHandle()) {
            check(!table.IsABadHandle(symbol), std::string("a bad symbol listed in ") + what);
            table.Name(symbol);
            ++yielded;
        }
        if (list == before)
            break;
    }
    check(!members || yielded <= static_cast<std::size_t>(counted),
          std::string("more symbols listed than counted in ") + what);
    return yielded;
}

// The walk over every symbol of the table (first_symbol, iterate) ends within `most` steps, each
// symbol a good handle.
inline void walk_every_symbol(symbols::CHiSymbolTable& table, std::size_t most) {
    std::size_t steps = 0;
    handles::HiSymHandle at = table.first_symbol();
    while (!table.at_end(at)) {
        if (++steps > most)
            fail("a walk over the symbols that does not end");
        check(!table.IsABadHandle(at), "a bad symbol in the walk over the symbols");
        const handles::HiSymHandle was = table.iterate(at);
        check(!table.IsABadHandle(was), "the walk over the symbols answered a bad symbol");
    }
}

// The look-ups of a name in the scope, from the scope out to the global scope, and in every
// scope: each answers the symbols it appended, each a good handle.
inline void look_up_name(symbols::CHiSymbolTable& table, const handles::HiScopeHandle& scope,
                         const char* name) {
    const auto answers = [&](int found, const std::vector<handles::HiSymHandle>& out) {
        check(found >= 0 && static_cast<std::size_t>(found) == out.size(),
              "a look-up count that is not the symbols appended");
        for (const handles::HiSymHandle& symbol : out)
            check(!table.IsABadHandle(symbol), "a look-up answered a bad symbol");
    };
    for (const int address_space : {-2, 0}) {
        std::vector<handles::HiSymHandle> out;
        answers(table.LookUp(scope, name, out, address_space), out);
        out.clear();
        answers(table.LookUp(scope, handles::GlobalScopeHandle(), name, out, address_space), out);
        out.clear();
        answers(table.LookUpAllScopes(name, out, address_space), out);
    }
}

} // namespace fuzz
