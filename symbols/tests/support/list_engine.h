#pragma once

// The searches of a low-level table over a list of symbols, for the tests that give a table
// symbols of their own.

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "symbols/lo_symbol_table.h"

namespace symbols_testing {

struct ListedSymbol {
    std::string name;
    symbols::LoSymbolKind kind;
    std::uint64_t address, size, alignment;
    // The file's section index; 0 when the test does not say.
    std::uint16_t section = 0;
};

// Searches the list in order, in the file's own addresses.
class ListEngine : public symbols::CLoSymbolTableImpl {
public:
    explicit ListEngine(const std::vector<ListedSymbol>& list) : list_(list) {}
    bool InitLookup() override { return true; }
    int NameListSize() override { return static_cast<int>(list_.size()); }
    std::vector<const char*> AllNames() override;
    std::uint64_t LabelAddr(std::uint64_t i) override {
        return i < list_.size() ? list_[i].address : ~std::uint64_t(0);
    }
    bool FindLabelAddr(std::uint64_t i, std::uint64_t& a) override {
        a = LabelAddr(i);
        return i < list_.size();
    }
    std::uint64_t Size(std::uint64_t i) override { return i < list_.size() ? list_[i].size : 0; }
    // Kind 2 at the address, 1 at the nearest symbol address at or below it, 3 at or above it.
    int Labels(std::uint64_t address, int kind, std::deque<std::uint64_t>& out, int, bool) override;
    // The symbols from `from` up to `to`, `to` left out.
    int Labels(std::uint64_t from, std::uint64_t to,
               std::vector<std::pair<std::uint64_t, std::uint64_t>>& out, int, bool) override;
    int LookUp(const char* name, std::deque<std::uint64_t>& out, int) override;
    // The first function whose extent holds the address.
    int FunctionAt(std::uint64_t address, std::uint64_t&, std::deque<std::uint64_t>& out, int,
                   bool) override;

private:
    const std::vector<ListedSymbol>& list_;
};

} // namespace symbols_testing
