#pragma once

// The hand-written DWARF 1 fixture programs (testing/dwarf1_fixtures) for the version 1 reader's
// tests: the manifest of the programs built, the table of what they describe, a program loaded
// from its file or from bytes in memory, and nm's view of its symbols. A test program gets the
// paths by linking the interface library dwarf1_fixtures.

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/raw_file.h"
#include "symbols/dwarf/dwarf1/dwarf1_reader.h"
#include "symbols/dwarf/dwarf_readers.h"
#include "symbols/dwarf/tests/support/dwarf1_program_image.h"

namespace dwarf_testing {

struct Dwarf1Fixture {
    std::string name;
    std::string elf;
    bool big_endian = true;
    bool gnu = false;
    // Whether the program has the second unit (dwarf1_extra.c): always for the other producer.
    bool second_unit = false;
};

// The programs the manifest lists; none when it cannot be read. A fifth word "two-units" marks a
// GNU program that has the second unit.
inline std::vector<Dwarf1Fixture> Dwarf1Fixtures(const std::string& manifest) {
    std::vector<Dwarf1Fixture> fixtures;
    std::ifstream in(manifest);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Dwarf1Fixture f;
        std::string order;
        std::string producer;
        if (fields >> f.name >> f.elf >> order >> producer) {
            f.big_endian = order == "be";
            f.gnu = producer == "gnu";
            std::string units;
            f.second_unit = !f.gnu || (fields >> units && units == "two-units");
            fixtures.push_back(f);
        }
    }
    return fixtures;
}

// The rows of the expected table by their first word, each row's other words in order, for the
// program (an "entry" row names the programs it is for: "all" or "other").
inline std::map<std::string, std::vector<std::vector<std::string>>>
Dwarf1ExpectedRows(const std::string& path, const Dwarf1Fixture& fixture) {
    std::map<std::string, std::vector<std::vector<std::string>>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        if (kind == "entry") {
            if (words.empty() || (words[0] == "other" && !fixture.second_unit))
                continue;
            words.erase(words.begin());
        }
        rows[kind].push_back(words);
    }
    return rows;
}

// The programs of both manifests, the first one's first.
inline std::vector<Dwarf1Fixture> Dwarf1Fixtures(const std::string& manifest,
                                                 const std::string& more) {
    std::vector<Dwarf1Fixture> fixtures = Dwarf1Fixtures(manifest);
    for (Dwarf1Fixture& f : Dwarf1Fixtures(more))
        fixtures.push_back(f);
    return fixtures;
}

// nm's symbols of the program by name, as 32-bit addresses.
inline std::map<std::string, std::uint32_t> Dwarf1Symbols(const std::string& nm,
                                                          const std::string& elf) {
    std::map<std::string, std::uint32_t> symbols;
    const auto run = test_support::run_program({nm, elf});
    for (const std::string& line : test_support::output_lines(run.output)) {
        std::istringstream fields(line);
        std::string address;
        std::string type;
        std::string name;
        if (fields >> address >> type >> name)
            symbols[name] = static_cast<std::uint32_t>(std::stoull(address, nullptr, 16));
    }
    return symbols;
}

// A program loaded into a multiplexer of its own with the DWARF readers, from bytes: the
// loader's whole build of its tables runs when the reader is asked for.
struct Dwarf1LoadedImage {
    explicit Dwarf1LoadedImage(const std::vector<std::uint8_t>& image)
        : manager(symbols::DwarfTableMaker()), mux(CObjFileMux::Create(&manager, 0, 0)) {
        const auto bytes = std::make_shared<const RawFileBytes>(image);
        const std::uint32_t owner =
            mux->LoadRawFile(std::make_shared<CRawFileFromImageArray>(bytes), 0).second;
        file = owner == 0 ? nullptr : mux->FileOfOwner(owner);
        if (file != nullptr)
            context = std::make_unique<CObjFileMuxContext>(*mux, "dwarf1");
    }
    // The reader the loader made, its tables built.
    symbols::CDWARF1* Reader() {
        auto* table =
            file == nullptr ? nullptr : dynamic_cast<symbols::CDWARF*>(mux->HiSymbolTableOf(file));
        return table == nullptr ? nullptr : table->AsDWARF1();
    }

    CObjFileManagerImpl manager;
    std::unique_ptr<CObjFileMux> mux;
    CObjFile* file = nullptr;
    std::unique_ptr<CObjFileMuxContext> context;
};

} // namespace dwarf_testing
