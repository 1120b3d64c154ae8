/*
 * Answers symbol searches by walking a list from front to back, with a symbol's position in the
 * list as its index. Results are appended to the caller's container without clearing it, and the
 * return value is 1 if this call found something, otherwise 0.
 */
#include "symbols/tests/support/list_engine.h"

namespace symbols_testing {

// The pointers refer to the list's own strings, so they hold only while the list is unchanged.
std::vector<const char*> ListEngine::AllNames() {
    std::vector<const char*> names;
    for (const ListedSymbol& s : list_)
        names.push_back(s.name.c_str());
    return names;
}

int ListEngine::Labels(std::uint64_t address, int kind, std::deque<std::uint64_t>& out, int, bool) {
    bool found = false;
    std::uint64_t best = 0;
    for (const ListedSymbol& s : list_) {
        // With symbols at 0x10 and 0x20, address 0x18 gives 0x10 for kind 1 and 0x20 for kind 3.
        // `found` lets the first candidate in, whatever `best` starts as.
        const bool fits = kind == 2   ? s.address == address
                          : kind == 1 ? s.address <= address && (!found || s.address > best)
                                      : s.address >= address && (!found || s.address < best);
        if (fits) {
            best = s.address;
            found = true;
        }
    }
    if (!found)
        return 0;
    // A second pass collects every symbol at the chosen address, so aliases are returned together.
    for (std::uint64_t i = 0; i < list_.size(); ++i)
        if (list_[i].address == best)
            out.push_back(i);
    return 1;
}

int ListEngine::Labels(std::uint64_t from, std::uint64_t to,
                       std::vector<std::pair<std::uint64_t, std::uint64_t>>& out, int, bool) {
    const std::size_t before = out.size();
    for (std::uint64_t i = 0; i < list_.size(); ++i)
        if (list_[i].address >= from && list_[i].address < to)
            out.emplace_back(list_[i].address, i);
    return out.size() != before;
}

int ListEngine::LookUp(const char* name, std::deque<std::uint64_t>& out, int) {
    const std::size_t before = out.size();
    for (std::uint64_t i = 0; i < list_.size(); ++i)
        if (list_[i].name == name)
            out.push_back(i);
    return out.size() != before;
}

int ListEngine::FunctionAt(std::uint64_t address, std::uint64_t&, std::deque<std::uint64_t>& out,
                           int, bool) {
    // Subtracting the start, once the address is known not to lie below it, avoids the overflow
    // that start plus size could have. A symbol of size 0 never matches.
    for (std::uint64_t i = 0; i < list_.size(); ++i)
        if ((list_[i].kind & 3) == 3 && address >= list_[i].address &&
            address - list_[i].address < list_[i].size) {
            out.push_back(i);
            return 1;
        }
    return 0;
}

} // namespace symbols_testing
