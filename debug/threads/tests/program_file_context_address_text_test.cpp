// The symbol text of addresses of real programs, loaded onto the download bench's thread, against
// what nm and gdb say of the same files.

#include "debug/interfaces/memory_map.h"
#include "debug/tests/support/bench_program.h"
#include "debug/tests/support/download_target.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/program_symbol_tables.h"
#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// nm's view of a program: the names at each address, and which of them are code (in a text
// section) or data.
struct NmView {
    std::map<std::uint64_t, std::set<std::string>> names;
    std::map<std::uint64_t, std::set<std::string>> code;
    std::map<std::uint64_t, std::set<std::string>> data;
};

NmView ReadNm(const std::string& path) {
    NmView view;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output("nm --defined-only " + path + " 2>/dev/null"))) {
        std::istringstream in(line);
        std::string address, type, name;
        if (!(in >> address >> type >> name) || type.size() != 1)
            continue;
        const char t = type[0];
        // Absolute symbols lie in no section, and no lookup by address finds them.
        if (t == 'A' || t == 'a')
            continue;
        const std::uint64_t at = std::stoull(address, nullptr, 16);
        view.names[at].insert(name);
        if (t == 'T' || t == 't')
            view.code[at].insert(name);
        if (std::strchr("DdBbRrGgSs", t) != nullptr)
            view.data[at].insert(name);
    }
    return view;
}

// gdb's `info symbol` of each address: the name before " in section", empty where gdb finds no
// symbol.
std::map<std::uint64_t, std::string> GdbSymbols(const std::string& path,
                                                const std::vector<std::uint64_t>& addresses) {
    std::string command = "gdb-multiarch -nx -batch";
    for (const std::uint64_t a : addresses) {
        std::ostringstream ex;
        ex << " -ex 'info symbol 0x" << std::hex << a << "'";
        command += ex.str();
    }
    command += " " + path + " 2>/dev/null";
    std::map<std::uint64_t, std::string> found;
    std::size_t i = 0;
    for (const std::string& line :
         test_support::output_lines(test_support::shell_output(command))) {
        if (i >= addresses.size())
            break;
        const std::size_t in = line.find(" in section ");
        if (line.rfind("No symbol matches", 0) == 0) {
            found[addresses[i++]] = "";
        } else if (in != std::string::npos) {
            found[addresses[i++]] = line.substr(0, in);
        }
    }
    return found;
}

// The addresses of the MIPS16 functions readelf marks ("[MIPS16]"): gdb keeps their symbols
// with the ISA bit, and names their even addresses by the symbol below.
std::set<std::uint64_t> Mips16Functions(const std::string& path) {
    std::set<std::uint64_t> found;
    for (const std::string& line :
         test_support::output_lines(test_support::shell_output("readelf -s -W '" + path + "'"))) {
        std::istringstream in(line);
        std::string number, value;
        if (line.find(" [MIPS16] ") != std::string::npos && in >> number >> value)
            found.insert(std::stoull(value, nullptr, 16));
    }
    return found;
}

const xq_testing::elf_fixture& AddressTextFixture(const char* name) {
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures)
        if (std::strcmp(f.name, name) == 0)
            return f;
    throw std::runtime_error(std::string("no fixture ") + name);
}

// A fixture program loaded (symbols only) onto the bench's thread, with nm's view of it.
struct LoadedProgram : xq_test::bench_program {
    explicit LoadedProgram(const char* name)
        : xq_test::bench_program(AddressTextFixture(name).path), path(request.path),
          nm(ReadNm(path)) {}
    std::string Text(std::uint64_t address, std::uint32_t flags, TargetAddress* where = nullptr) {
        TargetAddress lookedUp;
        const std::string text = context.AddressToSymbol(At(address), lookedUp, flags, 0);
        if (where != nullptr)
            *where = lookedUp;
        return text;
    }

    const std::string path;
    const NmView nm;
};

// The 32-bit programs, of both byte orders and of the compressed instruction sets, and the
// board's demo program.
const char* const kAddressTextPrograms[] = {"o32_be",       "o32_le",        "mips32r6_le",
                                            "micromips_le", "mips16_be",     "plt_be",
                                            "dynamic_be",   "board_demo_be", "board_demo_le"};

TEST(ProgramFileContextAddressText, NamesAtEveryNmAddressUnderEachPreference) {
    for (const char* name : kAddressTextPrograms) {
        SCOPED_TRACE(name);
        LoadedProgram program(name);
        ASSERT_EQ(program.result, "");
        const NmView& nm = program.nm;
        CObjFile* primary = program.context.ProgramFile()->PrimaryFile();
        const std::uint64_t low = primary->StartAddressImpl();
        const std::uint64_t high = primary->EndAddressImpl();
        ASSERT_FALSE(nm.names.empty());
        std::size_t asked = 0;
        for (const auto& [address, names] : nm.names) {
            if (address < low || address >= high)
                continue;
            SCOPED_TRACE(std::to_string(address));
            ++asked;
            TargetAddress lookedUp;
            const std::string plain = program.Text(address, 0, &lookedUp);
            EXPECT_EQ(names.count(plain), 1u) << plain;
            EXPECT_EQ(lookedUp.value, address);
            // The aliases are tried only when nothing is found at the address itself.
            EXPECT_EQ(program.Text(address, ProgramFileContext::kSymbolTryAliases), plain);
            const auto code = nm.code.find(address);
            const std::string codeOnly = program.Text(address, ProgramFileContext::kSymbolCodeOnly);
            const std::string preferCode =
                program.Text(address, ProgramFileContext::kSymbolPreferCode);
            // The sync addresses' options: code only, and no debug information.
            const std::string start =
                program.Text(address, ProgramFileContext::kSymbolStartOptions);
            EXPECT_EQ(start, codeOnly);
            if (code != nm.code.end()) {
                EXPECT_EQ(code->second.count(codeOnly), 1u) << codeOnly;
                EXPECT_EQ(code->second.count(preferCode), 1u) << preferCode;
            } else if (nm.data.count(address) != 0) {
                EXPECT_EQ(codeOnly, "");
                EXPECT_EQ(names.count(preferCode), 1u) << preferCode;
            }
        }
        EXPECT_GT(asked, 3u);
    }
}

TEST(ProgramFileContextAddressText, AddressesBetweenSymbolsHaveNoText) {
    for (const char* name : kAddressTextPrograms) {
        SCOPED_TRACE(name);
        LoadedProgram program(name);
        ASSERT_EQ(program.result, "");
        const NmView& nm = program.nm;
        for (const auto& entry : nm.code) {
            // The bytes after a function's start, up to the next symbol.
            const auto next = nm.names.upper_bound(entry.first);
            for (std::uint64_t a = entry.first + 1;
                 a < entry.first + 4 && (next == nm.names.end() || a < next->first); ++a) {
                for (const std::uint32_t flags : {0u, 0x1u, 0x100u, 0x200u}) {
                    EXPECT_EQ(program.Text(a, flags), "") << std::hex << a << " flags " << flags;
                }
            }
        }
    }
}

TEST(ProgramFileContextAddressText, FunctionStartsAreNamedAsGdbNamesThem) {
    for (const char* name : {"o32_be", "o32_le", "board_demo_be", "board_demo_le"}) {
        SCOPED_TRACE(name);
        LoadedProgram program(name);
        ASSERT_EQ(program.result, "");
        const NmView& nm = program.nm;
        std::vector<std::uint64_t> starts;
        for (const auto& [address, names] : nm.code) {
            // Where several names share an address, gdb and the tables may each pick another.
            if (nm.names.at(address).size() == 1)
                starts.push_back(address);
        }
        ASSERT_FALSE(starts.empty());
        const std::set<std::uint64_t> mips16 = Mips16Functions(program.path);
        std::vector<std::uint64_t> asked;
        for (const std::uint64_t a : starts)
            asked.push_back(mips16.count(a) != 0 ? a | 1u : a);
        const std::map<std::uint64_t, std::string> gdb = GdbSymbols(program.path, asked);
        ASSERT_EQ(gdb.size(), starts.size());
        std::size_t compared = 0;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const std::uint64_t a = starts[i];
            // gdb names an untyped label inside a sized function by the function and an offset
            // ("_start + 68"); it then sees no symbol start there.
            if (gdb.at(asked[i]).find(" + ") != std::string::npos)
                continue;
            ++compared;
            EXPECT_EQ(program.Text(a, ProgramFileContext::kSymbolCodeOnly), gdb.at(asked[i]))
                << std::hex << a;
        }
        EXPECT_GE(compared, 2u);
    }
}

TEST(ProgramFileContextAddressText, AnAliasInTheMemoryMapIsNamedInBackquotes) {
    LoadedProgram program("board_demo_be");
    ASSERT_EQ(program.result, "");
    const NmView& nm = program.nm;
    std::uint64_t tick = 0;
    for (const auto& [address, names] : nm.code)
        if (names.count("demo_tick") != 0)
            tick = address;
    ASSERT_NE(tick, 0u);
    // kseg1 shows the memory of kseg0 uncached.
    MemoryMapPtr map = program.bench.thread.GetMemoryMap(0);
    ASSERT_TRUE(map);
    map->DefineAliasBlock(TargetAddress(0x80000000u, TargetAddress::kind_32),
                          TargetAddress(0x9fffffffu, TargetAddress::kind_32), 7, false);
    map->DefineAliasBlock(TargetAddress(0xa0000000u, TargetAddress::kind_32),
                          TargetAddress(0xbfffffffu, TargetAddress::kind_32), 7, false);
    const std::uint64_t mirror = tick + 0x20000000u;
    struct Case {
        std::uint64_t address;
        std::uint32_t flags;
        const char* text;
        std::uint64_t lookedUp;
    };
    const Case cases[] = {
        {mirror, 0x1, "`demo_tick`", tick},
        {mirror, 0x101, "`demo_tick`", tick},
        {mirror, 0x0, "", mirror},
        {tick, 0x1, "demo_tick", tick},
        // A mirror address with nothing at its alias either: the address itself comes back.
        {mirror + 1, 0x1, "", mirror + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.address) + " flags " + std::to_string(c.flags));
        TargetAddress lookedUp;
        EXPECT_EQ(program.Text(c.address, c.flags, &lookedUp), c.text);
        EXPECT_EQ(lookedUp.value, c.lookedUp);
    }
}

TEST(ProgramFileContextAddressText, NoProgramFileNoText) {
    xq_test::download_bench bench;
    ProgramFileContext context(bench.thread, CObjFileManager::Create(symbols::TableMaker()));
    ProgramFileContext threadless;
    for (ProgramFileContext* c : {&context, &threadless}) {
        // Nothing loaded: the script operations see no program file either.
        EXPECT_EQ(c->programFile(), nullptr);
        TargetAddress lookedUp;
        EXPECT_EQ(c->AddressToSymbol(TargetAddress(0x80001000u, TargetAddress::kind_32), lookedUp,
                                     0x1, 0),
                  "");
        EXPECT_EQ(lookedUp.value, 0x80001000u);
    }
}

} // namespace

// The script operations' view of the loaded program: none before a load; afterwards the program
// and the source files of its line table.
TEST(ProgramFileContextAddressText, TheLoadedProgramAnswersTheScriptTables) {
    struct Case {
        const char* fixture;
        std::vector<std::string> files;
    };
    // readelf --debug-dump=rawline: the demo programs have no line table.
    const Case cases[] = {
        {"board_demo_be", {}},
        {"board_demo_le", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        LoadedProgram program(c.fixture);
        ASSERT_EQ(program.result, "");
        ProgramFileContext& context = program.context;
        ProgramFileContainer* container = context.programFile();
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(container->ProgramFileName(), context.ProgramFileName());
        auto* tables = dynamic_cast<ProgramSymbolTables*>(container);
        ASSERT_NE(tables, nullptr);
        std::vector<std::string> names;
        for (const SourceFileEntry& record : tables->SourceFiles()) {
            names.push_back(record.RelativeName());
            SourceFileEntry again;
            EXPECT_TRUE(tables->FileRecord(record.File(), again));
            EXPECT_EQ(again.FullPath(), record.FullPath());
        }
        EXPECT_EQ(names, c.files);
        handles::FileHandle file;
        std::uint64_t line = 0;
        // Without line information no address has a line.
        if (c.files.empty()) {
            for (const auto& entry : program.nm.names)
                EXPECT_FALSE(tables->SourceAt(entry.first, 1, file, line)) << entry.first;
        }
        EXPECT_FALSE(tables->FindFile("no_such_file.c", file));
    }
}
