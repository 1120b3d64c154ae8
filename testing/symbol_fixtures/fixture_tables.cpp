/*
 * Pairs ELF files with fixture tables by path. The list of built fixtures is parsed once from two
 * build-time strings; FixtureMaker searches it first, then the extra programs, and passes
 * unmatched files to the maker it wraps. A FixtureTables installs such a maker when constructed
 * and puts the former one back when destroyed, so nested instances must end in reverse order.
 */
#include "fixture_tables.h"

#include <sstream>
#include <utility>

#include "fixture_hi_table.h"
#include "forwarding_table_maker.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/raw_file.h"
#include "symbols/symbol_table_maker.h"

namespace symbols_fixture {

namespace {

class FixtureMaker : public ForwardingTableMaker {
public:
    FixtureMaker(std::shared_ptr<const CSymbolTableMaker> previous, std::vector<ExtraFixture> extra)
        : ForwardingTableMaker(std::move(previous)), extra_(std::move(extra)) {}

    std::shared_ptr<symbols::CHiSymbolTable> ELFDebugSymbols(CELFObj& file) const override {
        // Paths are compared as plain strings, so the same file reached by another spelling of its
        // path falls through to the previous maker.
        const std::string path = file.RawFile() ? file.RawFile()->Name() : "";
        for (const SymbolFixture& fixture : SymbolFixtures())
            if (fixture.elf == path)
                return std::make_shared<FixtureHiTable>(&file, fixture.table);
        for (const ExtraFixture& fixture : extra_)
            if (fixture.elf == path)
                return std::make_shared<FixtureHiTable>(&file, fixture.table);
        return Previous().ELFDebugSymbols(file);
    }
    std::shared_ptr<symbols::CFileTable>
    ELFFileTable(CELFObj& file, symbols::CHiSymbolTable& table) const override {
        // The table's actual type decides here, not the path: a FixtureFileTable needs a
        // FixtureHiTable to refer to, so other tables go to the previous maker.
        if (auto* fixture = dynamic_cast<FixtureHiTable*>(&table))
            return std::make_shared<FixtureFileTable>(&file, *fixture);
        return Previous().ELFFileTable(file, table);
    }

private:
    std::vector<ExtraFixture> extra_;
};

} // namespace

// The build names the fixtures it built, separated by commas, and the folder they are in.
const std::vector<SymbolFixture>& SymbolFixtures() {
    static const std::vector<SymbolFixture> fixtures = [] {
        std::vector<SymbolFixture> list;
        const std::string dir = XQ_SYMBOL_FIXTURES_DIR;
        std::istringstream built(XQ_SYMBOL_FIXTURES_BUILT);
        for (std::string name; std::getline(built, name, ',');) {
            if (name.empty())
                continue;
            // The length test comes first because size() - 3 would wrap round for a shorter name
            // and substr would throw.
            const bool big = name.size() > 3 && name.substr(name.size() - 3) == "_be";
            const std::string stem = dir + "/symbol_fixture_" + name;
            // For example, "n64_be" gets 8 address bytes and "mips-linux-gnu-", while "o32_le"
            // gets 4 and "mipsel-linux-gnu-".
            list.push_back(SymbolFixture{name, stem + ".elf", stem + ".table",
                                         name.rfind("n64", 0) == 0 ? 8 : 4, big,
                                         big ? "mips-linux-gnu-" : "mipsel-linux-gnu-"});
        }
        return list;
    }();
    return fixtures;
}

const SymbolFixture* FindSymbolFixture(const std::string& name) {
    for (const SymbolFixture& fixture : SymbolFixtures())
        if (fixture.name == name)
            return &fixture;
    return nullptr;
}

std::shared_ptr<const CSymbolTableMaker>
FixtureTableMaker(std::shared_ptr<const CSymbolTableMaker> previous,
                  std::vector<ExtraFixture> extra) {
    return std::make_shared<const FixtureMaker>(std::move(previous), std::move(extra));
}

FixtureTables::FixtureTables() : FixtureTables(std::vector<ExtraFixture>()) {}

// TableMaker() is evaluated before ReplaceTableMaker runs, so the new maker wraps the one in
// place, which the replacement then returns for previous_.
FixtureTables::FixtureTables(std::vector<ExtraFixture> extra)
    : previous_(
          symbols::ReplaceTableMaker(FixtureTableMaker(symbols::TableMaker(), std::move(extra)))) {}

FixtureTables::~FixtureTables() {
    symbols::ReplaceTableMaker(previous_);
}

} // namespace symbols_fixture
