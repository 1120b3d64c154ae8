#pragma once

// The symbol fixture programs that testing/symbol_fixtures builds (o32 and n64, both byte
// orders), with the text tables written from their DWARF, and the way tests give such a program
// its fixture high-level table: while a FixtureTables lives, the table maker that
// symbols::TableMaker answers gives every ELF file loaded from a fixture's path the fixture
// table of that program as its high-level table, and the previous maker's tables otherwise.
// Object-file managers pick the maker up when they are made, so a test makes the object-file
// manager (or the facade or target that makes one) while its FixtureTables lives.

#include <memory>
#include <string>
#include <vector>

#include "objfile/symbol_table_maker.h"

namespace symbols_fixture {

struct SymbolFixture {
    // "o32_be", "o32_le", "n64_be", "n64_le".
    std::string name;
    std::string elf;
    std::string table;
    // 4 or 8.
    int address_bytes;
    bool big_endian;
    // The binutils of the fixture's target: "mips-linux-gnu-" or "mipsel-linux-gnu-" (their nm
    // and addr2line read the 64-bit files too).
    std::string tool_prefix;
};

// Every fixture built; empty when the MIPS cross compilers were not found.
const std::vector<SymbolFixture>& SymbolFixtures();
// The fixture of that name; null when it was not built.
const SymbolFixture* FindSymbolFixture(const std::string& name);

// A program of another fixture set with the text table written from its DWARF.
struct ExtraFixture {
    std::string elf;
    std::string table;
};

// A maker that hands on every question to `previous` but the high-level table of an ELF file
// whose path is that of a fixture program (or of one of the extra programs).
std::shared_ptr<const CSymbolTableMaker>
FixtureTableMaker(std::shared_ptr<const CSymbolTableMaker> previous,
                  std::vector<ExtraFixture> extra = {});

class FixtureTables {
public:
    FixtureTables();
    // The same, with the programs given answering their own text tables too.
    explicit FixtureTables(std::vector<ExtraFixture> extra);
    ~FixtureTables();
    FixtureTables(const FixtureTables&) = delete;
    FixtureTables& operator=(const FixtureTables&) = delete;

private:
    std::shared_ptr<const CSymbolTableMaker> previous_;
};

} // namespace symbols_fixture
