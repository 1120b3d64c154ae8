// The operations over the DWARF fixture programs: the address records of every function, read by
// the entry reader's main pass and replayed from pyelftools' walk of each file, equal the ranges,
// or the low and high addresses, that llvm-dwarfdump-14 lists for its DIE; the static addresses
// of globals and of static locals of the walks, whose locations are a DW_OP_addr alone, equal
// gdb-multiarch's answers for the same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_errors.h"
#include "symbols/dwarf/entries/dwarf2_die.h"
#include "symbols/dwarf/records/dwarf_generic_defs.h"
#include "symbols/dwarf/tests/support/dwarf_fixture_sections.h"
#include "symbols/dwarf/tests/support/symbol_walk_support.h"

namespace {

using dwarf_testing::ParseWalk;
using dwarf_testing::RunWalk;
using dwarf_testing::TestSymbolContext;
using dwarf_testing::WalkStep;
using symbols::CDWARFEntry;
using AddressRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

constexpr std::uint64_t kNone = ~std::uint64_t(0);

std::vector<dwarf_testing::DWARFFixture> Fixtures() {
    return dwarf_testing::ReadFixtureManifest(XQ_DWARF_FIXTURES_MANIFEST);
}

// One fixture read into a processor: by the entry reader's main pass over the program's
// sections, or by replaying its walk. The walk is kept either way.
struct FixtureRead {
    FixtureRead(const dwarf_testing::DWARFFixture& fixture, bool main_pass)
        : steps(ParseWalk(dwarf_testing::ReadWalkFile(fixture.walk))) {
        if (!main_pass) {
            RunWalk(context, steps);
            return;
        }
        sections = dwarf_testing::LoadFixtureDebugSections(fixture.elf, XQ_LLVM_OBJCOPY);
        // clang's producer text names no producer the reader knows; its units read as GNU's.
        const auto producer = fixture.name.find("clang") != std::string::npos
                                  ? symbols::DWARFGenericDefs::e_PRODUCER_GNU
                                  : symbols::DWARFGenericDefs::e_PRODUCER_UNKNOWN;
        die = std::make_unique<symbols::CDWARF2DIE>(sections.Sections(), &context.Symbols(),
                                                    producer, &context.raw, 5);
        try {
            die->ReadAllEntries();
        } catch (const ObjFile::processing_aborted&) {
            ADD_FAILURE() << "the main pass ended with "
                          << (context.raw.warnings.empty() ? std::string("no report")
                                                           : context.raw.warnings.back().second);
        }
    }

    std::vector<WalkStep> steps;
    dwarf_testing::FixtureDebugSections sections;
    TestSymbolContext context;
    std::unique_ptr<symbols::CDWARF2DIE> die;
};

class EntryOpsFixtures : public ::testing::TestWithParam<bool> {};

// Every DW_TAG_subprogram llvm-dwarfdump lists, by DIE offset: its DW_AT_ranges, else its low
// and high address, else (all ones, 0).
std::map<std::uint32_t, AddressRanges> DwarfdumpFunctionRanges(const std::string& elf) {
    const std::regex entry(R"(^0x([0-9a-f]+):\s+(DW_TAG_\w+|NULL))");
    const std::regex low(R"(^\s+DW_AT_low_pc\s+\(0x([0-9a-f]+)\))");
    const std::regex high(R"(^\s+DW_AT_high_pc\s+\(0x([0-9a-f]+)\))");
    const std::regex ranges(R"(^\s+DW_AT_ranges\s+\()");
    const std::regex range(R"(^\s+\[0x([0-9a-f]+), 0x([0-9a-f]+)\))");
    std::map<std::uint32_t, AddressRanges> functions;
    std::uint32_t current = 0;
    bool in_function = false, in_ranges = false;
    std::uint64_t low_pc = kNone, high_pc = 0;
    const auto finish = [&] {
        if (in_function && functions[current].empty())
            functions[current].emplace_back(low_pc, low_pc == kNone ? 0 : high_pc);
    };
    std::smatch m;
    for (const std::string& line : test_support::output_lines(
             test_support::shell_output(std::string(XQ_LLVM_DWARFDUMP) + " --debug-info " + elf))) {
        if (std::regex_search(line, m, entry)) {
            finish();
            in_function = m[2] == "DW_TAG_subprogram";
            in_ranges = false;
            current = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
            low_pc = kNone;
            high_pc = 0;
            if (in_function)
                functions[current];
            continue;
        }
        if (!in_function)
            continue;
        if (std::regex_search(line, m, low)) {
            low_pc = std::stoull(m[1], nullptr, 16);
        } else if (std::regex_search(line, m, high)) {
            high_pc = std::stoull(m[1], nullptr, 16);
        } else if (std::regex_search(line, ranges)) {
            in_ranges = true;
        } else if (in_ranges && std::regex_search(line, m, range)) {
            functions[current].emplace_back(std::stoull(m[1], nullptr, 16),
                                            std::stoull(m[2], nullptr, 16));
        } else {
            in_ranges = false;
        }
    }
    finish();
    return functions;
}

// The processor's function address records, by the DIE offset of the function each stands for
// (a copy made for a further range stands for the entry it copies).
std::map<std::uint32_t, AddressRanges>
ProcessorFunctionRanges(TestSymbolContext& context, const std::set<std::uint32_t>& dies) {
    std::map<std::uint32_t, AddressRanges> functions;
    for (const auto& record : context.temp->funcs_blocks) {
        const CDWARFEntry* entry = context.entries.At(record.entry);
        if (entry == nullptr) {
            for (const auto& [key, run] : context.temp->synthetic[3])
                for (const CDWARFEntry& copy : run)
                    if (copy.offset == record.entry)
                        entry = context.entries.At(copy.target);
        }
        if (entry == nullptr) {
            // The range pieces of assembler units are not functions.
            if (record.entry < symbols::kSyntheticOffsetBase ||
                record.entry >= symbols::kInstanceOffsetBase)
                ADD_FAILURE() << "a record of no entry: 0x" << std::hex << record.entry;
            continue;
        }
        if (dies.count(entry->offset) != 0)
            functions[entry->offset].emplace_back(record.low, record.high);
    }
    for (auto& [offset, ranges] : functions)
        std::sort(ranges.begin(), ranges.end());
    return functions;
}

TEST_P(EntryOpsFixtures, FunctionAddressRecordsAreTheRangesLlvmDwarfdumpLists) {
    const auto fixtures = Fixtures();
    ASSERT_GE(fixtures.size(), 8u) << "the DWARF fixtures were not all built";
    std::size_t split = 0, functions = 0;
    for (const dwarf_testing::DWARFFixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        FixtureRead read(fixture, GetParam());
        TestSymbolContext& context = read.context;
        EXPECT_TRUE(context.raw.warnings.empty()) << context.raw.warnings[0].second;
        std::map<std::uint32_t, AddressRanges> expected = DwarfdumpFunctionRanges(fixture.elf);
        ASSERT_FALSE(expected.empty());
        std::set<std::uint32_t> dies;
        for (auto& [offset, ranges] : expected) {
            dies.insert(offset);
            std::sort(ranges.begin(), ranges.end());
            split += ranges.size() > 1 ? 1 : 0;
        }
        functions += dies.size();
        EXPECT_EQ(ProcessorFunctionRanges(context, dies), expected);
        // Functions without code are the ones without an address.
        for (std::uint32_t i = 0; i < context.entries.size(); ++i) {
            const CDWARFEntry& e = *context.entries.At(i);
            if (dies.count(e.offset) == 0)
                continue;
            EXPECT_EQ(bool(e.declaration), expected.at(e.offset).front().first == kNone)
                << "DIE 0x" << std::hex << e.offset;
        }
    }
    EXPECT_GT(functions, 100u);
    EXPECT_GE(split, 1u) << "no function with a range list among the fixtures";
}

// What gdb says of a variable's static storage: "Symbol "x" is static storage at address
// 0x...", or within `info scope`, "Symbol x is in static storage at address 0x...".
using NamedAddresses = std::set<std::pair<std::string, std::uint64_t>>;

NamedAddresses GdbStaticAddresses(const std::string& output) {
    const std::regex storage(
        R"re(Symbol "?([A-Za-z_][A-Za-z_0-9]*)"? is (in )?static storage at address 0x([0-9a-f]+))re");
    NamedAddresses found;
    std::smatch m;
    for (const std::string& line : test_support::output_lines(output))
        if (std::regex_search(line, m, storage))
            found.emplace(m[1], std::stoull(m[3], nullptr, 16));
    return found;
}

std::string GdbBatch(const std::string& elf, const std::vector<std::string>& commands) {
    std::string command = std::string(XQ_GDB) + " -nx -batch";
    for (const std::string& c : commands)
        command += " -ex '" + c + "'";
    return test_support::shell_output(command + " " + elf + " 2>&1");
}

// The file-level variables gdb knows with debugging information.
std::vector<std::string> GdbFileVariables(const std::string& elf) {
    const std::regex variable(R"(^\d+:\s.*?\b([A-Za-z_][A-Za-z_0-9]*)(\[[^;]*\])?;$)");
    std::vector<std::string> names;
    std::smatch m;
    for (const std::string& line : test_support::output_lines(GdbBatch(elf, {"info variables"}))) {
        if (line.rfind("Non-debugging symbols:", 0) == 0)
            break;
        if (std::regex_search(line, m, variable))
            names.push_back(m[1]);
    }
    return names;
}

TEST_P(EntryOpsFixtures, StaticAddressesOfGlobalsAndStaticLocalsAreGdbs) {
    std::size_t globals = 0, locals = 0;
    for (const dwarf_testing::DWARFFixture& fixture : Fixtures()) {
        if (fixture.name.rfind("cxx", 0) == 0)
            continue; // gdb wants C++ names qualified
        SCOPED_TRACE(fixture.name);
        FixtureRead read(fixture, GetParam());
        TestSymbolContext& context = read.context;
        const std::vector<WalkStep>& steps = read.steps;

        // The processor's variables with a static address, at file level and inside functions,
        // each entered in the address map.
        NamedAddresses file_level, inside;
        for (std::uint32_t i = 0; i < context.entries.size(); ++i) {
            const CDWARFEntry& e = *context.entries.At(i);
            if (e.symbol_kind != CDWARFEntry::ek_var || e.value_kind != CDWARFEntry::vk_av ||
                *e.name == '\0')
                continue;
            const auto& at = context.addresses[e.address_space][e.value];
            EXPECT_NE(std::find(at.begin(), at.end(), e.index), at.end()) << e.name;
            const bool local =
                e.scope_kind == CDWARFEntry::sk_func || e.scope_kind == CDWARFEntry::sk_block;
            (local ? inside : file_level).emplace(e.name, e.value);
        }

        std::vector<std::string> queries;
        for (const std::string& name : GdbFileVariables(fixture.elf))
            queries.push_back("info address " + name);
        // gdb's static locals: those of the scope at every function's and block's start.
        std::set<std::uint64_t> starts;
        for (const WalkStep& s : steps) {
            if (s.op != 'D' || (s.kind != "func" && s.kind != "block"))
                continue;
            const auto value = s.keys.find("value");
            const auto ranges = s.keys.find("ranges");
            if (value != s.keys.end())
                starts.insert(std::stoull(value->second, nullptr, 0));
            else if (ranges != s.keys.end())
                starts.insert(
                    std::stoull(ranges->second.substr(0, ranges->second.find('-')), nullptr, 0));
        }
        for (const std::uint64_t start : starts) {
            char command[48];
            std::snprintf(command, sizeof command, "info scope *0x%llx",
                          static_cast<unsigned long long>(start));
            queries.emplace_back(command);
        }
        const std::string output = GdbBatch(fixture.elf, queries);
        NamedAddresses gdb_file_level, gdb_inside;
        // The answers of `info address` quote the name; those of `info scope` do not.
        for (const auto& found : GdbStaticAddresses(output))
            (output.find("Symbol \"" + found.first + "\" is static storage") != std::string::npos
                 ? gdb_file_level
                 : gdb_inside)
                .insert(found);
        EXPECT_EQ(file_level, gdb_file_level);
        EXPECT_EQ(inside, gdb_inside);
        globals += file_level.size();
        locals += inside.size();
    }
    EXPECT_GT(globals, 20u);
    EXPECT_GE(locals, 2u) << "no static local among the fixtures";
}

INSTANTIATE_TEST_SUITE_P(ReadAndReplayed, EntryOpsFixtures, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "MainPass" : "Walk";
                         });

} // namespace
