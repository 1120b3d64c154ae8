#include "fixture_tables.h"

#include <sstream>
#include <utility>

#include "fixture_hi_table.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/raw_file.h"
#include "symbols/symbol_table_maker.h"

namespace symbols_fixture {

namespace {

class FixtureMaker : public CSymbolTableMaker {
public:
    explicit FixtureMaker(std::shared_ptr<const CSymbolTableMaker> previous)
        : previous_(std::move(previous)) {}

    std::shared_ptr<symbols::CHiSymbolTable> ELFHiSymbolTable(CELFObj& file) const override {
        const std::string path = file.RawFile() ? file.RawFile()->Name() : "";
        for (const SymbolFixture& fixture : SymbolFixtures())
            if (fixture.elf == path)
                return std::make_shared<FixtureHiTable>(&file, fixture.table);
        return previous_->ELFHiSymbolTable(file);
    }
    std::shared_ptr<symbols::CFileTable>
    ELFFileTable(CELFObj& file, symbols::CHiSymbolTable& table) const override {
        if (auto* fixture = dynamic_cast<FixtureHiTable*>(&table))
            return std::make_shared<FixtureFileTable>(&file, *fixture);
        return previous_->ELFFileTable(file, table);
    }

    std::shared_ptr<symbols::CLoSymbolTable> DefaultLoSymbolTable(CObjFile& file) const override {
        return previous_->DefaultLoSymbolTable(file);
    }
    std::shared_ptr<symbols::CHiSymbolTable> DefaultHiSymbolTable(CObjFile& file) const override {
        return previous_->DefaultHiSymbolTable(file);
    }
    std::shared_ptr<symbols::CFileTable> DefaultFileTable(CObjFile& file) const override {
        return previous_->DefaultFileTable(file);
    }
    std::shared_ptr<symbols::CLoSymbolTable> ELFSectionSymbols(CELFObj& file, std::uint32_t section,
                                                               bool dynamic) const override {
        return previous_->ELFSectionSymbols(file, section, dynamic);
    }
    std::shared_ptr<symbols::CLoSymbolTable>
    ELFSegmentSymbols(CELFObj& file, std::uint32_t segment) const override {
        return previous_->ELFSegmentSymbols(file, segment);
    }
    const void* ELFSymbolRecord(symbols::CLoSymbolTable& table,
                                std::uint64_t index) const override {
        return previous_->ELFSymbolRecord(table, index);
    }
    std::shared_ptr<symbols::CLoSymbolTable> LoSymbolTableMux(CObjFileMux& mux,
                                                              bool dynamic) const override {
        return previous_->LoSymbolTableMux(mux, dynamic);
    }
    std::shared_ptr<symbols::CHiSymbolTable> HiSymbolTableMux(CObjFileMux& mux) const override {
        return previous_->HiSymbolTableMux(mux);
    }
    std::shared_ptr<symbols::CFileTable> FileTableMux(CObjFileMux& mux) const override {
        return previous_->FileTableMux(mux);
    }
    std::shared_ptr<symbols::CHiSymbolTable>
    ExtendedHiSymbolTable(CExtendedObjFile& file, CExtendedObjFile* previous) const override {
        return previous_->ExtendedHiSymbolTable(file, previous);
    }
    std::shared_ptr<symbols::CFileTable>
    ExtendedFileTable(CExtendedObjFile& file, CExtendedObjFile* previous) const override {
        return previous_->ExtendedFileTable(file, previous);
    }
    int SetupExtendedFileTable(symbols::CFileTable& table) const override {
        return previous_->SetupExtendedFileTable(table);
    }
    void ResetCaches(symbols::CLoSymbolTable& table) const override {
        previous_->ResetCaches(table);
    }
    void ResetCaches(symbols::CHiSymbolTable& table) const override {
        previous_->ResetCaches(table);
    }
    bool HasDSPTypes(symbols::CHiSymbolTable& table) const override {
        return previous_->HasDSPTypes(table);
    }

private:
    std::shared_ptr<const CSymbolTableMaker> previous_;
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
            const bool big = name.size() > 3 && name.substr(name.size() - 3) == "_be";
            const std::string stem = dir + "/symbol_fixture_" + name;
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
FixtureTableMaker(std::shared_ptr<const CSymbolTableMaker> previous) {
    return std::make_shared<const FixtureMaker>(std::move(previous));
}

FixtureTables::FixtureTables()
    : previous_(symbols::ReplaceTableMaker(FixtureTableMaker(symbols::TableMaker()))) {}

FixtureTables::~FixtureTables() {
    symbols::ReplaceTableMaker(previous_);
}

} // namespace symbols_fixture
