// The ELF linkage symbol tables of real cross-compiled programs against the Debian tools:
// every record against readelf, names and labels against nm, the function holding an address
// against gdb, the raw dump against readelf; and the tables' refusals and their bounds on
// damaged copies.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/brenmoor_progress.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/elf/elf_section_table.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "objfile/obj_file_progress.h"
#include "objfile/raw_file.h"
#include "objfile/support/debug_output.h"
#include "symbols/elf_lo_symbol_table.h"
#include "symbols/symbol_table_maker.h"
#include "symbols/tests/support/elf_symbol_oracle.h"

namespace {

using symbols::CELFLoSymbolTable;
using H = symbols::CLoSymbolTable::H;
using symbols_testing::Nm;
using symbols_testing::Readelf;
using symbols_testing::ReadelfSymbol;
using symbols_testing::Words;

std::string FixturePath(const std::string& name) {
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures)
        if (name == f.name)
            return f.path;
    ADD_FAILURE() << "no fixture " << name;
    return std::string();
}

// A section's header fields from `readelf -S -W`: index -> (offset, size).
std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>
SectionPlaces(const std::string& path) {
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> out;
    for (const std::string& line :
         test_support::output_lines(test_support::shell_output("readelf -S -W " + path))) {
        const std::size_t close = line.find(']');
        if (line.find('[') == std::string::npos || close == std::string::npos)
            continue;
        const std::vector<std::string> w = Words(line.substr(close + 1));
        if (w.size() >= 5 && w[0][0] == '.')
            out[w[0]] = {std::stoull(w[3], nullptr, 16), std::stoull(w[4], nullptr, 16)};
    }
    return out;
}

// A program file opened as the loader opens it, with its member file's tables at hand.
// A file whose dynamic symbols are taken from its dynamic segment.
class SegmentSymbolsFile : public CRawFileOnDisk {
public:
    using CRawFileOnDisk::CRawFileOnDisk;
    bool Permits(int option) override {
        return option == raw_option_dynamic_from_segment || CRawFileOnDisk::Permits(option);
    }
};

struct Loaded {
    explicit Loaded(const std::string& path, bool from_segment = false) {
        mux = CObjFileMux::Create(&manager, 0, 0);
        const std::uint64_t size = std::filesystem::file_size(path);
        std::shared_ptr<CRawFile> raw;
        if (from_segment)
            raw = std::make_shared<SegmentSymbolsFile>(path, size, 1);
        else
            raw = std::make_shared<CRawFileOnDisk>(path, size, 1);
        owner = mux->LoadRawFile(raw, 0).second;
        EXPECT_NE(owner, 0u) << path << ": " << mux->ErrorText();
        context = std::make_unique<CObjFileMuxContext>(*mux, "ELFLoSymbols");
        elf = owner == 0 ? nullptr : mux->FileOfOwner(owner)->AsELFObj();
        sections = elf == nullptr ? nullptr : dynamic_cast<CELFSectionTable*>(elf->SectionTable());
    }
    std::unique_ptr<CELFLoSymbolTable> Table(bool dynamic) {
        if (sections == nullptr)
            return nullptr;
        const std::int32_t index =
            dynamic ? sections->DynamicSymbolTableIndex() : sections->SymbolTableIndex();
        return CELFLoSymbolTable::ForSection(*elf, static_cast<std::uint32_t>(index), dynamic);
    }

    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    std::uint32_t owner = 0;
    std::unique_ptr<CObjFileMuxContext> context;
    CELFObj* elf = nullptr;
    CELFSectionTable* sections = nullptr;
};

std::vector<H> AllSymbols(CELFLoSymbolTable& table) {
    std::vector<H> out;
    for (H h = table.first_symbol(); !table.IsABadHandle(h);)
        out.push_back(table.iterate(h));
    return out;
}

// The kind byte readelf's row stands for.
symbols::LoSymbolKind ExpectedKind(const ReadelfSymbol& s, bool dynamic) {
    symbols::LoSymbolKind k = 0;
    const bool in_section = s.ndx != "UND" && s.ndx != "ABS" && s.ndx != "COM";
    if (s.type == "FUNC")
        k = 3;
    else if (s.type == "OBJECT" || (s.type == "NOTYPE" && in_section))
        k = 2;
    k |= s.bind == "LOCAL" ? 4 : s.bind == "WEAK" ? 8 : 0;
    if (s.ndx == "ABS")
        k |= 0x20;
    else if (s.ndx == "COM")
        k |= 0x10;
    else if (s.ndx == "UND" && !dynamic)
        k |= 0x30;
    return k;
}

const char* const kSymbolFixtures[] = {
    "o32_be", "o32_le", "n64_be", "n64_le", "micromips_abort_le", "plt_be", "dynamic_be"};

TEST(ELFLoSymbolTable, EveryRecordAgreesWithReadelf) {
    for (const char* name : kSymbolFixtures) {
        const std::string path = FixturePath(name);
        Loaded file(path);
        ASSERT_NE(file.sections, nullptr) << name;
        for (const bool dynamic : {false, true}) {
            const std::vector<ReadelfSymbol> rows = Readelf(path, dynamic ? ".dynsym" : ".symtab");
            std::unique_ptr<CELFLoSymbolTable> table = file.Table(dynamic);
            if (rows.empty()) {
                EXPECT_EQ(table, nullptr) << name << dynamic;
                continue;
            }
            ASSERT_NE(table, nullptr) << name << dynamic;
            EXPECT_EQ(table->IsDynamic(), dynamic);
            ASSERT_EQ(table->Elements() + 1, static_cast<std::int32_t>(rows.size())) << name;
            const std::vector<H> symbols = AllSymbols(*table);
            ASSERT_EQ(symbols.size() + 1, rows.size()) << name;
            const std::int64_t plt = file.sections->IndexOfName(".plt");
            for (std::size_t i = 1; i < rows.size(); ++i) {
                const ReadelfSymbol& r = rows[i];
                const H& h = symbols[i - 1];
                const std::string where = std::string(name) +
                                          (dynamic ? " .dynsym " : " .symtab ") +
                                          std::to_string(i) + " " + r.name;
                EXPECT_EQ(CELFLoSymbolTable::SymbolIndexOf(h.Index()), i) << where;
                if (r.type != "SECTION")
                    EXPECT_EQ(table->Name(h), r.name) << where;
                EXPECT_EQ(table->Value(h), r.value) << where;
                if (r.type != "TLS" && r.type != "FILE" && r.type != "SECTION")
                    EXPECT_EQ(int(table->Type(h)), int(ExpectedKind(r, dynamic))) << where;
                const handles::SectionHandle section = table->Section(h);
                if (r.ndx == "UND" && dynamic) {
                    if (plt > 0)
                        EXPECT_EQ(section.Index(), std::uint64_t(plt)) << where;
                    else
                        EXPECT_EQ(section, handles::NullSectionHandle()) << where;
                } else if (r.ndx == "ABS" || r.ndx == "COM") {
                    EXPECT_EQ(table->AddressSpace(h), -1) << where;
                } else {
                    EXPECT_EQ(section.Index(), std::stoull(r.ndx == "UND" ? "0" : r.ndx)) << where;
                }
                // Sized records in a section keep their sizes; an absolute one counts 4.
                if (r.ndx == "ABS")
                    EXPECT_EQ(table->RawSizeAt(std::uint32_t(i)), 4u) << where;
                else if (r.ndx == "UND")
                    EXPECT_EQ(table->RawSizeAt(std::uint32_t(i)), 0u) << where;
                else if (r.size != 0)
                    EXPECT_EQ(table->RawSizeAt(std::uint32_t(i)), r.size) << where;
                if (!std::string(table->Name(h)).empty())
                    EXPECT_EQ(table->FullName(h),
                              std::string(file.elf->SimpleName()) + ":" + table->Name(h))
                        << where;
            }
            // Past the last symbol every handle is bad.
            EXPECT_TRUE(table->IsABadHandle(H(file.owner, std::uint64_t(rows.size()) << 8)));
        }
    }
}

// What nm lists: (address, name) of every defined symbol.
TEST(ELFLoSymbolTable, NamesAndLabelsAgreeWithNm) {
    for (const char* name : kSymbolFixtures) {
        const std::string path = FixturePath(name);
        Loaded file(path);
        for (const bool dynamic : {false, true}) {
            std::unique_ptr<CELFLoSymbolTable> table = file.Table(dynamic);
            if (table == nullptr)
                continue;
            const std::vector<ReadelfSymbol> rows = Readelf(path, dynamic ? ".dynsym" : ".symtab");
            std::set<std::string> unindexed;
            for (const ReadelfSymbol& r : rows)
                if (r.type == "TLS" || r.type == "FILE" || r.ndx == "COM")
                    unindexed.insert(r.name);
            std::map<std::uint64_t, std::set<std::string>> at;
            for (const auto& [address, symbol] : Nm(path, dynamic)) {
                const std::string where = std::string(name) + " " + symbol;
                if (unindexed.count(symbol) != 0)
                    continue;
                std::deque<H> found;
                ASSERT_GT(table->LookUp(symbol.c_str(), found, -2), 0) << where;
                bool seen = false;
                for (const H& h : found) {
                    EXPECT_EQ(table->Name(h), symbol) << where;
                    seen = seen || table->LabelAddr(h).value == address;
                }
                EXPECT_TRUE(seen) << where << " at " << std::hex << address;
                at[address].insert(symbol);
            }
            // Labels at an address: exactly the names nm lists there, in every address space.
            for (const auto& [address, names] : at) {
                std::set<std::string> seen;
                std::deque<H> hs;
                table->LabelsImpl(address, 2, hs, -2, false);
                for (const H& h : hs)
                    seen.insert(table->Name(h));
                for (const std::string& n : names)
                    EXPECT_EQ(seen.count(n), 1u)
                        << name << " " << n << " at " << std::hex << address;
            }
        }
    }
}

// gdb's answer to `info symbol` at each address: the name of the symbol holding it, or "" when
// none does.
std::vector<std::string> GdbSymbols(const std::string& path,
                                    const std::vector<std::uint64_t>& addresses) {
    test_support::scratch_directory dir;
    const std::string script = dir.path() + "queries.gdb";
    {
        std::ofstream out(script);
        for (const std::uint64_t a : addresses)
            out << "info symbol 0x" << std::hex << a << "\n";
    }
    std::vector<std::string> out;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             "gdb-multiarch -nx -batch -x " + script + " " + path + " 2>&1"))) {
        if (line.rfind("No symbol matches", 0) == 0) {
            out.emplace_back();
        } else if (line.find(" in section ") != std::string::npos) {
            const std::vector<std::string> w = Words(line);
            out.push_back(w[0]);
        }
    }
    return out;
}

// FunctionAt on another thread, so that a walk that never ends fails the test instead of
// hanging it.
H FunctionAtWithin(CELFLoSymbolTable& table, std::uint64_t address, std::uint64_t& end) {
    auto answer =
        std::async(std::launch::async, [&] { return table.FunctionAt(address, end, -2, false); });
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "FunctionAt(0x" << std::hex << address << ") does not end";
        std::_Exit(1);
    }
    return answer.get();
}

TEST(ELFLoSymbolTable, FunctionAtAgreesWithGdb) {
    for (const char* name : {"o32_be", "o32_le", "n64_be", "n64_le", "micromips_abort_le"}) {
        const std::string path = FixturePath(name);
        Loaded file(path);
        std::unique_ptr<CELFLoSymbolTable> table = file.Table(false);
        ASSERT_NE(table, nullptr) << name;
        std::vector<std::uint64_t> queries;
        const std::vector<ReadelfSymbol> rows = Readelf(path, ".symtab");
        for (const ReadelfSymbol& r : rows) {
            if (r.type != "FUNC" || r.size == 0 || r.ndx == "UND")
                continue;
            const std::uint64_t start = r.value & ~std::uint64_t(1);
            for (const std::uint64_t a :
                 {start, start + r.size / 2, start + r.size - 1, start + r.size})
                queries.push_back(a);
        }
        ASSERT_FALSE(queries.empty()) << name;
        // gdb places a compressed function one byte up (it adds the instruction-mode bit to its
        // start), so its answers for the bytes of one are those one byte higher.
        std::vector<std::uint64_t> asked;
        for (const std::uint64_t a : queries) {
            bool compressed = false;
            bool standard = false;
            for (const ReadelfSymbol& r : rows) {
                if (r.type != "FUNC" || r.size == 0)
                    continue;
                if (r.compressed && r.value <= a && a <= r.value + r.size)
                    compressed = true;
                if (!r.compressed && r.value <= a && a < r.value + r.size)
                    standard = true;
            }
            asked.push_back(compressed && !standard ? a + 1 : a);
        }
        const std::vector<std::string> gdb = GdbSymbols(path, asked);
        ASSERT_EQ(gdb.size(), queries.size()) << name;
        for (std::size_t i = 0; i < queries.size(); ++i) {
            std::uint64_t end = 0;
            const H h = FunctionAtWithin(*table, queries[i], end);
            std::deque<H> named;
            const bool gdb_function = !gdb[i].empty() &&
                                      table->LookUp(gdb[i].c_str(), named, -2) > 0 &&
                                      (table->Type(named.front()) & 3) == 3;
            const std::string found = table->IsABadHandle(h) ? "" : table->Name(h);
            EXPECT_EQ(found, gdb_function ? gdb[i] : "")
                << name << " at 0x" << std::hex << queries[i] << " gdb at 0x" << asked[i] << ": "
                << gdb[i];
        }
    }
}

TEST(ELFLoSymbolTable, AnImportedFunctionIsFoundAtItsPltEntry) {
    const std::string path = FixturePath("plt_be");
    Loaded file(path);
    std::unique_ptr<CELFLoSymbolTable> dynamic = file.Table(true);
    std::unique_ptr<CELFLoSymbolTable> linkage = file.Table(false);
    ASSERT_NE(dynamic, nullptr);
    ASSERT_NE(linkage, nullptr);
    std::deque<H> found;
    ASSERT_EQ(dynamic->LookUp("puts", found, -2), 1);
    const std::uint64_t plt_address = dynamic->Value(found.front());
    ASSERT_NE(plt_address, 0u);
    EXPECT_EQ(GdbSymbols(path, {plt_address}), std::vector<std::string>{"puts@plt"});
    EXPECT_EQ(dynamic->Section(found.front()).Index(),
              std::uint64_t(file.sections->IndexOfName(".plt")));
    std::uint64_t end = 0;
    const H h = FunctionAtWithin(*dynamic, plt_address, end);
    ASSERT_FALSE(dynamic->IsABadHandle(h));
    EXPECT_STREQ(dynamic->Name(h), "puts");
    // The static table holds the import undefined: it is not indexed there.
    std::deque<H> none;
    EXPECT_EQ(linkage->LookUp("puts", none, -2), 0);
}

// A copy of a fixture with bytes replaced at file offsets.
std::string PatchedCopy(const std::string& from, const std::string& to,
                        const std::map<std::uint64_t, std::vector<std::uint8_t>>& bytes) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    std::fstream f(to, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [offset, data] : bytes) {
        f.seekp(static_cast<std::streamoff>(offset));
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    return to;
}

std::vector<std::uint8_t> Word32(std::uint32_t v, bool big) {
    std::vector<std::uint8_t> out(4);
    for (int i = 0; i < 4; ++i)
        out[big ? 3 - i : i] = std::uint8_t(v >> (8 * i));
    return out;
}

TEST(ELFLoSymbolTable, ACompressedFunctionsEndIsAnsweredWithoutLooping) {
    // The linker stores microMIPS functions at even values in ".symtab"; a file that keeps the
    // instruction-mode bit in st_value (as dynamic tables do) has the function's label one below.
    const std::string source = FixturePath("micromips_abort_le");
    const std::vector<ReadelfSymbol> rows = Readelf(source, ".symtab");
    std::size_t check = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == "check")
            check = i;
    ASSERT_NE(check, 0u);
    const auto places = SectionPlaces(source);
    const std::uint64_t record = places.at(".symtab").first + check * 16;
    test_support::scratch_directory dir;
    const std::string path =
        PatchedCopy(source, dir.path() + "odd.elf",
                    {{record + 4, Word32(std::uint32_t(rows[check].value | 1), false)}});
    Loaded file(path);
    std::unique_ptr<CELFLoSymbolTable> table = file.Table(false);
    ASSERT_NE(table, nullptr);
    const std::uint64_t label = rows[check].value;
    const std::uint64_t value = label | 1;
    const std::uint64_t size = rows[check].size;
    std::deque<H> found;
    ASSERT_EQ(table->LookUp("check", found, -2), 1);
    EXPECT_EQ(table->Value(found.front()), value);
    EXPECT_EQ(table->LabelAddr(found.front()).value, label);
    std::deque<H> at_label;
    table->LabelsImpl(label, 2, at_label, -2, false);
    ASSERT_FALSE(at_label.empty());
    EXPECT_STREQ(table->Name(at_label.front()), "check");
    // Its start is st_value: the label address itself is not accepted by start, the next is.
    std::uint64_t end = 0;
    EXPECT_TRUE(table->IsABadHandle(FunctionAtWithin(*table, label, end)));
    EXPECT_STREQ(table->Name(FunctionAtWithin(*table, label + 2, end)), "check");
    EXPECT_STREQ(table->Name(FunctionAtWithin(*table, value + size - 1, end)), "check");
    // At its end, the walk goes below the label and ends.
    EXPECT_TRUE(table->IsABadHandle(FunctionAtWithin(*table, value + size, end)));
    EXPECT_TRUE(table->IsABadHandle(FunctionAtWithin(*table, value + size + 2, end)));
}

TEST(ELFLoSymbolTable, UnsizedLabelsRunToTheNextLabelButNeverPastTheirSectionsEnd) {
    for (const char* name : {"o32_be", "n64_le", "micromips_abort_le"}) {
        const std::string path = FixturePath(name);
        Loaded file(path);
        std::unique_ptr<CELFLoSymbolTable> table = file.Table(false);
        ASSERT_NE(table, nullptr);
        const std::vector<ReadelfSymbol> rows = Readelf(path, ".symtab");
        const auto places = SectionPlaces(path);
        // The labels of each section by address, from readelf, of the symbols the table indexes.
        std::map<std::uint64_t, std::set<std::uint64_t>> by_section;
        for (const ReadelfSymbol& r : rows)
            if (!r.name.empty() && (r.type == "FUNC" || r.type == "OBJECT" || r.type == "NOTYPE") &&
                r.ndx != "UND" && r.ndx != "ABS" && r.ndx != "COM")
                by_section[std::stoull(r.ndx)].insert(r.type == "FUNC" ? r.value & ~1ull : r.value);
        int checked = 0;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const ReadelfSymbol& r = rows[i];
            if (r.size != 0 || r.name.empty() || r.ndx == "UND" || r.ndx == "ABS" ||
                r.ndx == "COM" || (r.type != "NOTYPE" && r.type != "OBJECT" && r.type != "FUNC"))
                continue;
            const std::uint64_t section = std::stoull(r.ndx);
            // The next label above it in the address space, of whichever section.
            std::uint64_t next = ~0ull;
            std::uint64_t next_section = section;
            for (const auto& [s, addresses] : by_section) {
                const auto above = addresses.upper_bound(r.value);
                if (above != addresses.end() &&
                    (*above < next || (*above == next && s < next_section))) {
                    next = *above;
                    next_section = s;
                }
            }
            std::deque<H> found;
            table->LookUp(r.name.c_str(), found, -2);
            for (const H& h : found) {
                if (table->Value(h) != r.value)
                    continue;
                // A label outside its own section (the linker's _end, _fdata, _gp) covers
                // nothing.
                const std::uint64_t start = file.sections->AddressAt(section);
                const std::uint64_t end = start + std::uint64_t(file.sections->SizeAt(section));
                std::uint64_t expected = 0;
                if (next == ~0ull || r.value < start || r.value >= end) {
                    expected = 0;
                } else if (next_section != section) {
                    expected = end - r.value;
                } else {
                    expected = std::min(next, end) - r.value;
                }
                EXPECT_EQ(table->Size(h), expected) << name << " " << r.name;
                ++checked;
            }
        }
        EXPECT_GT(checked, 0) << name;
    }
}

TEST(ELFLoSymbolTable, TheRawDumpAgreesWithReadelf) {
    for (const char* name : {"o32_be", "n64_le"}) {
        const std::string path = FixturePath(name);
        Loaded file(path);
        file.elf->SetDisplayRawSymbolTable();
        std::ostringstream dump;
        std::ostream* previous = ObjFileDebug::SetDebugStream(&dump);
        std::unique_ptr<CELFLoSymbolTable> table = file.Table(false);
        ObjFileDebug::SetDebugStream(previous);
        ASSERT_NE(table, nullptr);
        const std::vector<ReadelfSymbol> rows = Readelf(path, ".symtab");
        const std::vector<std::string> lines = test_support::output_lines(dump.str());
        ASSERT_EQ(lines.size(), rows.size() + 3) << name;
        EXPECT_EQ(lines[0], "");
        EXPECT_EQ(lines[1], "Raw Elf32_Sym's");
        EXPECT_EQ(lines[2].size(), 85u);
        const int digits = std::string(name) == "n64_le" ? 16 : 8;
        for (std::size_t j = 0; j < rows.size(); ++j) {
            char lead[48];
            std::snprintf(lead, sizeof lead, "%5zu(%05zx):", j, j);
            ASSERT_EQ(lines[3 + j].substr(0, 13), lead) << name;
            const std::vector<std::string> w = Words(lines[3 + j].substr(13));
            ASSERT_GE(w.size(), 7u) << lines[3 + j];
            const ReadelfSymbol& r = rows[j];
            const std::string where = std::string(name) + " " + lines[3 + j];
            EXPECT_EQ(w[0], "STB_" + r.bind) << where;
            EXPECT_EQ(w[1], "STT_" + r.type) << where;
            EXPECT_EQ(w[3].size(), std::size_t(digits)) << where;
            EXPECT_EQ(std::stoull(w[3], nullptr, 16), r.value) << where;
            EXPECT_EQ(std::stoull(w[4], nullptr, 16), r.size) << where;
            if (r.type != "SECTION")
                EXPECT_EQ(w.back(), "\"" + r.name + "\"") << where;
        }
        // One record on its own, as the table prints it.
        std::ostringstream one;
        table->PrintRawSymbol(one, table->first_symbol());
        EXPECT_EQ(one.str(), lines[4].substr(13)) << name;
    }
}

TEST(ELFLoSymbolTable, ANameOffsetPastTheStringTableRefusesTheTable) {
    for (const char* name : {"o32_be", "n64_le"}) {
        const std::string source = FixturePath(name);
        const auto places = SectionPlaces(source);
        const bool big = std::string(name).find("_be") != std::string::npos;
        const std::uint64_t record = places.at(".symtab").first + (name[0] == 'n' ? 24 : 16) * 2;
        const std::uint32_t past = std::uint32_t(places.at(".strtab").second);
        test_support::scratch_directory dir;
        for (const std::uint32_t offset : {past, past + 1000}) {
            const std::string path =
                PatchedCopy(source, dir.path() + "bad.elf", {{record, Word32(offset, big)}});
            EXPECT_NE(test_support::shell_output("readelf -s -W " + path + " 2>&1"), "");
            Loaded file(path);
            file.elf->SetDisplayRawSymbolTable();
            std::ostringstream dump;
            std::ostream* previous = ObjFileDebug::SetDebugStream(&dump);
            std::unique_ptr<CELFLoSymbolTable> table = file.Table(false);
            ObjFileDebug::SetDebugStream(previous);
            EXPECT_EQ(table, nullptr) << name;
            EXPECT_EQ(file.mux->ErrorNumber(), 47037) << name;
            EXPECT_EQ(file.mux->ErrorText(), "linkage symbol name offset invalid");
            EXPECT_EQ(dump.str(), "") << name;
        }
    }
}

TEST(ELFLoSymbolTable, RecordsAreReadOnlyInsideTheBytesHeld) {
    const std::string path = FixturePath("o32_be");
    Loaded file(path);
    const std::uint32_t index = static_cast<std::uint32_t>(file.sections->SymbolTableIndex());
    const SectionInfo* symtab = file.sections->Entry(index);
    ASSERT_NE(file.sections->ContentsPtrAt(index), nullptr);
    const SectionInfo* strtab = file.sections->Entry(std::uint64_t(symtab->link));
    ASSERT_NE(file.sections->ContentsPtrAt(std::uint64_t(symtab->link)), nullptr);
    // Two and a half records held, while the count claims the whole section.
    symbols::ELFHeldBytes records{symtab->contents.data, symtab->contents.data.get(), 40};
    symbols::ELFHeldBytes strings{strtab->contents.data, strtab->contents.data.get(), strtab->size};
    CELFLoSymbolTable table(*file.elf, *file.sections, ".symtab", records, symtab->size / 16,
                            strings, false);
    ASSERT_TRUE(table.ReadSymbols());
    EXPECT_EQ(table.Elements(), 1);
    EXPECT_NE(table.RawRecord(1), nullptr);
    EXPECT_EQ(table.RawRecord(2), nullptr);
    // A string table cut inside its last name: that name has no terminating zero in the bytes
    // held, so it is no name, in the table and in the dump; every other name is whole.
    symbols::ELFHeldBytes all{symtab->contents.data, symtab->contents.data.get(), symtab->size};
    CELFLoSymbolTable whole(*file.elf, *file.sections, ".symtab", all, symtab->size / 16, strings,
                            false);
    ASSERT_TRUE(whole.ReadSymbols());
    const char* const base = reinterpret_cast<const char*>(strings.data);
    H last;
    std::uint64_t last_offset = 0;
    for (const H& h : AllSymbols(whole)) {
        const char* text = whole.Name(h);
        if (*text != '\0' && text >= base && text < base + strings.size &&
            std::uint64_t(text - base) > last_offset) {
            last = h;
            last_offset = std::uint64_t(text - base);
        }
    }
    ASSERT_NE(last_offset, 0u);
    const std::string last_name = whole.Name(last);
    symbols::ELFHeldBytes cut{strings.owner, strings.data, last_offset + last_name.size()};
    CELFLoSymbolTable unterminated(*file.elf, *file.sections, ".symtab", all, symtab->size / 16,
                                   cut, false);
    ASSERT_TRUE(unterminated.ReadSymbols());
    EXPECT_STREQ(unterminated.Name(last), "");
    std::ostringstream record;
    unterminated.PrintRawSymbol(record, last);
    const std::string text = record.str();
    // The printer shows no more than the bytes held: the name stops at the cut.
    EXPECT_EQ(text.substr(text.size() - last_name.size() - 3), " \"" + last_name + "\"") << text;
    std::deque<H> found;
    EXPECT_EQ(unterminated.LookUp(last_name.c_str(), found, -2), 0);
}

TEST(ELFLoSymbolTable, ATableKeepsItsBytesWhenTheFilesContentsAreReleased) {
    const std::string source = FixturePath("dynamic_be");
    const auto places = SectionPlaces(source);
    test_support::scratch_directory dir;
    // The static table is damaged, the dynamic one is sound.
    const std::string path =
        PatchedCopy(source, dir.path() + "bad.elf",
                    {{places.at(".symtab").first + 16,
                      Word32(std::uint32_t(places.at(".strtab").second), true)}});
    Loaded file(path);
    std::unique_ptr<CELFLoSymbolTable> dynamic = file.Table(true);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(file.Table(false), nullptr);
    EXPECT_EQ(file.mux->ErrorNumber(), 47037);
    // The failure released the raw file; the section table lets go of the contents too.
    for (std::uint64_t i = 0; i < std::uint64_t(file.sections->Elements()); ++i)
        file.sections->ReleaseContents(i);
    const std::vector<ReadelfSymbol> rows = Readelf(path, ".dynsym");
    const std::vector<H> symbols = AllSymbols(*dynamic);
    ASSERT_EQ(symbols.size() + 1, rows.size());
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(dynamic->Name(symbols[i - 1]), rows[i].name);
        EXPECT_EQ(dynamic->Value(symbols[i - 1]), rows[i].value);
        if (!rows[i].name.empty()) {
            std::deque<H> found;
            dynamic->LookUp(rows[i].name.c_str(), found, -2);
        }
    }
}

// Every report of the file's processing; answers false from the report given on.
class PhaseRecorder : public CBrenmoorProgress {
public:
    int CurrentPhase() override { return 0; }
    int PhaseTotal() override { return 0; }
    bool Step(int, int stage, std::int64_t position, std::int64_t total, int extra) override {
        reports.push_back({stage, position, total, extra});
        return static_cast<int>(reports.size()) < stop_at;
    }
    struct Report {
        int stage;
        std::int64_t position, total;
        int extra;
    };
    std::vector<Report> reports;
    int stop_at = 1 << 30;
};

TEST(ELFLoSymbolTable, ReadingReportsTheSymbolPhasesInOrder) {
    for (const int mode : {0, 1}) {
        const std::string path = FixturePath("dynamic_be");
        Loaded file(path);
        file.mux->SetOperatingMode(mode);
        PhaseRecorder recorder;
        file.elf->SetProgress(&recorder);
        ASSERT_NE(file.Table(false), nullptr);
        ASSERT_NE(file.Table(true), nullptr);
        file.elf->SetProgress(nullptr);
        // The stages in the order heard, with the last report of each.
        std::vector<int> stages;
        std::vector<PhaseRecorder::Report> ends;
        std::int64_t previous = 0;
        for (const PhaseRecorder::Report& r : recorder.reports) {
            if (stages.empty() || stages.back() != r.stage) {
                stages.push_back(r.stage);
                ends.push_back(r);
                previous = 0;
            }
            ends.back() = r;
            EXPECT_GE(r.position, previous) << mode << " " << r.stage;
            EXPECT_LE(r.position, r.total) << mode << " " << r.stage;
            EXPECT_EQ(r.extra, 0) << mode << " " << r.stage;
            previous = r.position;
        }
        if (mode == 1) {
            // The relocation phase between the two tables is passed over, complete.
            EXPECT_EQ(stages, (std::vector<int>{47402, 47403, 47404, 47405, 47406}));
            // Each stage ends complete.
            for (const PhaseRecorder::Report& end : ends)
                EXPECT_EQ(end.position, end.total) << end.stage;
        } else {
            // The load has read these phases already, each counted once in the one position
            // over the load, and passed over every phase that it did not run: the position
            // stands at the load's end. Reading them again shows each at that position,
            // complete, and passes over nothing again.
            EXPECT_EQ(stages, (std::vector<int>{47402, 47403, 47405, 47406}));
            for (const PhaseRecorder::Report& r : recorder.reports) {
                EXPECT_EQ(r.position, 3000) << r.stage;
                EXPECT_EQ(r.total, 3000) << r.stage;
            }
        }
        EXPECT_STREQ(file.elf->Progress().PhaseName(),
                     mode == 0 ? "IDS_BRENMOOR_DLABELS" : "lodlabels:  ");
    }
}

TEST(ELFLoSymbolTable, AProgressObjectThatSaysStopEndsTheReading) {
    Loaded file(FixturePath("o32_be"));
    file.mux->SetOperatingMode(1);
    PhaseRecorder recorder;
    recorder.stop_at = 3;
    file.elf->SetProgress(&recorder);
    EXPECT_THROW(file.Table(false), ObjFile::processing_cancelled);
    file.elf->SetProgress(nullptr);
    EXPECT_EQ(recorder.reports.size(), 3u);
}

TEST(ELFLoSymbolTable, TheDynamicSegmentsSymbolsAreTheDynamicSymbolSections) {
    const std::string path = FixturePath("dynamic_be");
    Loaded file(path, true);
    ASSERT_NE(file.sections, nullptr);
    std::unique_ptr<CELFLoSymbolTable> table;
    for (std::uint32_t i = file.sections->FirstSegmentIndex();
         i < std::uint32_t(file.sections->Elements()) && !table; ++i)
        table = CELFLoSymbolTable::ForDynamicSegment(*file.elf, i);
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(table->IsDynamic());
    const std::vector<ReadelfSymbol> rows = Readelf(path, ".dynsym");
    const std::vector<H> symbols = AllSymbols(*table);
    // The segment's symbols run up to its string table: at least the section's records.
    ASSERT_GE(symbols.size() + 1, rows.size());
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(table->Name(symbols[i - 1]), rows[i].name) << i;
        EXPECT_EQ(table->Value(symbols[i - 1]), rows[i].value) << i;
    }
}

} // namespace
