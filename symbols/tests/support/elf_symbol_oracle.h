#pragma once

// What the binutils say about an ELF file's symbols: the rows of `readelf -s -W` of one symbol
// table, and the defined names and addresses that `nm` lists.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace symbols_testing {

// The blank-separated words of a line.
std::vector<std::string> Words(const std::string& line);

// One row of `readelf -s -W`.
struct ReadelfSymbol {
    std::uint64_t value = 0;
    std::uint64_t size = 0;
    std::string type, bind, ndx, name;
    // microMIPS or MIPS16 code.
    bool compressed = false;
};

// The rows of one symbol table (".symtab" or ".dynsym") as readelf lists them, by symbol index.
std::vector<ReadelfSymbol> Readelf(const std::string& path, const std::string& section);

// The address and name of every symbol MIPS `nm --defined-only` lists (`-D`: the dynamic ones),
// common and undefined symbols left out, addresses in the width of the file; that nm hides the
// assemblers' local labels (.L).
std::vector<std::pair<std::uint64_t, std::string>> Nm(const std::string& path, bool dynamic);

} // namespace symbols_testing
