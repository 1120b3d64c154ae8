// Every location expression of the gcc DWARF 2 to 4 fixture programs, in .debug_info blocks and
// in .debug_loc lists, printed by the expression dump and compared with llvm-dwarfdump-14's
// text of the same expression: the same operations, and the same operands where both print
// them (register names aside, and address bit 0 cleared on MIPS). The blocks and list offsets
// come from pyelftools (data/expression_blocks.py).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "symbols/dwarf/dumps/expression_dump.h"
#include "symbols/dwarf/lists/dwarf_list_records.h"
#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/tests/support/dumped_die_tree.h"
#include "symbols/dwarf/tests/support/dwarf_fixture_sections.h"

namespace {

using namespace symbols;

// An operation: its name without "DW_" and its numeric operands.
struct ComparedOperation {
    std::string name;
    std::vector<std::uint64_t> operands;
    bool operator==(const ComparedOperation& o) const {
        return name == o.name && operands == o.operands;
    }
};

void PrintTo(const ComparedOperation& op, std::ostream* out) {
    *out << op.name;
    for (std::uint64_t v : op.operands)
        *out << ' ' << std::hex << v;
}

// The operations whose operands our dump leaves out or shows otherwise than llvm: only their
// names are compared (and of implicit_value its length).
bool NamesOnly(const std::string& name) {
    return name == "OP_GNU_const_type" || name == "OP_GNU_regval_type" ||
           name == "OP_GNU_deref_type" || name == "OP_regx" || name == "OP_bregx";
}

bool DecimalOperand(const std::string& name) {
    static const std::regex decimal(
        R"(^OP_(fbreg|breg\d+|bra|skip|pick|deref_size|xderef_size|plus_uconst)$)");
    return std::regex_match(name, decimal);
}

// Our text: " OP_name operands OP_name ...", entry values flattened.
std::vector<ComparedOperation> OursParsed(const std::string& text) {
    std::vector<ComparedOperation> ops;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        if (token.rfind("OP_", 0) == 0) {
            ops.push_back({token, {}});
            continue;
        }
        EXPECT_FALSE(ops.empty()) << text;
        if (ops.empty())
            break;
        ComparedOperation& op = ops.back();
        const std::size_t equals = token.find('=');
        const std::string number = equals == std::string::npos ? token : token.substr(equals + 1);
        if (DecimalOperand(op.name))
            op.operands.push_back(static_cast<std::uint64_t>(std::stoll(number)));
        else
            op.operands.push_back(std::stoull(number.substr(0, number.find('(')), nullptr, 16));
    }
    for (ComparedOperation& op : ops)
        if (NamesOnly(op.name))
            op.operands.clear();
        else if (op.name == "OP_implicit_value")
            op.operands.resize(1);
    return ops;
}

// llvm-dwarfdump's text: "DW_OP_name operands, DW_OP_name(nested), ...".
void LlvmParsed(const std::string& text, std::vector<ComparedOperation>& ops) {
    static const std::regex hex(R"(^0x([0-9a-f]+)$)");
    static const std::regex decimal(R"(^([+-]?\d+)$)");
    static const std::regex register_offset(R"(^\w+?([+-]\d+)$)");
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        int depth = 0;
        for (; end < text.size(); ++end) {
            if (text[end] == '(')
                ++depth;
            else if (text[end] == ')')
                --depth;
            else if (depth == 0 && text.compare(end, 2, ", ") == 0)
                break;
        }
        const std::string op = text.substr(at, end - at);
        at = end + 2;
        const std::size_t open = op.find('(');
        std::istringstream in(op.substr(0, open));
        std::string name, token;
        in >> name;
        ComparedOperation compared{name.substr(3), {}};
        while (in >> token) {
            std::smatch m;
            if (std::regex_match(token, m, hex))
                compared.operands.push_back(std::stoull(m[1], nullptr, 16));
            else if (std::regex_match(token, m, decimal) ||
                     std::regex_match(token, m, register_offset))
                compared.operands.push_back(static_cast<std::uint64_t>(std::stoll(m[1])));
        }
        if (compared.name == "OP_addr")
            for (std::uint64_t& v : compared.operands)
                v &= ~std::uint64_t(1);
        if (compared.name == "OP_GNU_implicit_pointer" && compared.operands.size() == 2)
            compared.operands[1] &= 0xffffffffu;
        if (NamesOnly(compared.name))
            compared.operands.clear();
        else if (compared.name == "OP_implicit_value")
            compared.operands.resize(1);
        ops.push_back(compared);
        if (open != std::string::npos)
            LlvmParsed(op.substr(open + 1, op.size() - open - 2), ops);
    }
}

// llvm's expressions by "<entry offset> <attribute>": one for a block, one per entry of a list.
std::map<std::string, std::vector<std::string>> LlvmExpressions(const std::string& elf) {
    std::map<std::string, std::vector<std::string>> found;
    const auto dump = test_support::run_program({XQ_LLVM_DWARFDUMP, "--debug-info", elf});
    EXPECT_TRUE(dump.succeeded());
    const std::regex header(R"(^0x([0-9a-f]+):\s+DW_TAG)");
    const std::regex attribute(R"(^\s+(DW_AT_\w+)\s+\((.*)$)");
    const std::regex list_entry(R"(^\s+\[0x[0-9a-f]+, 0x[0-9a-f]+\): (.*)$)");
    std::string die, key;
    for (const std::string& line : test_support::output_lines(dump.output)) {
        std::smatch m;
        if (std::regex_search(line, m, header)) {
            die = m[1].str().substr(m[1].str().find_first_not_of('0'));
            key.clear();
        } else if (std::regex_search(line, m, attribute)) {
            key.clear();
            const std::string value = m[2];
            if (value.rfind("DW_OP_", 0) == 0)
                found[die + " " + m[1].str()].push_back(value.substr(0, value.size() - 1));
            else if (value.size() > 2 && value.back() == ' ' && value.rfind("0x", 0) == 0)
                key = die + " " + m[1].str();
        } else if (!key.empty() && std::regex_search(line, m, list_entry)) {
            std::string value = m[1];
            const bool last =
                value.back() == ')' && std::count(value.begin(), value.end(), '(') <
                                           std::count(value.begin(), value.end(), ')');
            if (last)
                value.pop_back();
            found[key].push_back(value);
            if (last)
                key.clear();
        }
    }
    return found;
}

bool GccDwarf2To4(const std::string& name) {
    static const std::regex wanted(R"(dwarf[234])");
    return name.rfind("clang", 0) != 0 && std::regex_search(name, wanted);
}

TEST(PrintExpressionFixtures, OperationsAndOperandsAreLlvmDwarfdumps) {
    std::size_t blocks = 0, entries = 0, programs = 0;
    for (const dwarf_testing::QueryFixture& fixture : dwarf_testing::QueryFixtures()) {
        if (!GccDwarf2To4(fixture.name))
            continue;
        SCOPED_TRACE(fixture.name);
        ++programs;
        const auto sections =
            dwarf_testing::DumpProgramSections(fixture.elf, XQ_LLVM_OBJCOPY, {".debug_loc"});
        const std::vector<std::uint8_t>& loc = sections.at(".debug_loc");
        const dwarf_testing::FixtureDebugSections info =
            dwarf_testing::LoadFixtureDebugSections(fixture.elf, XQ_LLVM_OBJCOPY);
        const bool swap = info.big_endian != DWARF2Defs::HostIsBigEndian();
        const std::map<std::string, std::vector<std::string>> theirs = LlvmExpressions(fixture.elf);
        const auto listed = test_support::run_program(
            {"/usr/bin/python3", XQ_EXPRESSION_BLOCKS_SCRIPT, fixture.elf});
        ASSERT_TRUE(listed.succeeded());
        for (const std::string& line : test_support::output_lines(listed.output)) {
            std::istringstream fields(line);
            std::string kind, die, attribute, value;
            if (!(fields >> kind >> die >> attribute >> value))
                continue;
            const auto llvm = theirs.find(die + " " + attribute);
            if (llvm == theirs.end())
                continue; // a block that llvm does not show as an expression
            SCOPED_TRACE(line);
            std::vector<std::string> ours;
            if (kind == "E") {
                std::vector<std::uint8_t> bytes;
                for (std::size_t i = 0; i + 1 < value.size(); i += 2)
                    bytes.push_back(
                        static_cast<std::uint8_t>(std::stoul(value.substr(i, 2), nullptr, 16)));
                DWARF2Defs::ExpressionView view;
                view.address8 = info.wide;
                view.producer = DWARFGenericDefs::e_PRODUCER_GNU;
                view.family = PROCFAMILY_MIPS;
                view.swap = swap;
                view.begin = bytes.data();
                view.end = bytes.data() + bytes.size();
                std::ostringstream out;
                DWARF2Defs::PrintExpression(out, view);
                ours.push_back(out.str());
                ++blocks;
            } else {
                // The list's entries, base selections left out, up to its end entry.
                const std::uint64_t width = info.wide ? 8 : 4;
                const std::uint64_t none = info.wide ? ~std::uint64_t(0) : 0xffffffffu;
                const std::uint8_t* end = loc.data() + loc.size();
                for (std::uint64_t at = std::stoull(value, nullptr, 16);
                     at + 2 * width <= loc.size();) {
                    const std::uint8_t* p = loc.data() + at;
                    const std::uint64_t begin = info.wide
                                                    ? DWARF2Defs::FieldAt<std::uint64_t>(p, swap)
                                                    : DWARF2Defs::FieldAt<std::uint32_t>(p, swap);
                    const std::uint64_t stop =
                        info.wide ? DWARF2Defs::FieldAt<std::uint64_t>(p + 8, swap)
                                  : DWARF2Defs::FieldAt<std::uint32_t>(p + 4, swap);
                    if (begin == 0 && stop == 0)
                        break;
                    if (begin == none) {
                        at += 2 * width;
                        continue;
                    }
                    std::ostringstream out;
                    if (info.wide)
                        DWARF2Defs::DW_loc_range64(p).Print(out, DWARFGenericDefs::e_PRODUCER_GNU,
                                                            swap, 0, false, end);
                    else
                        DWARF2Defs::DW_loc_range(p).Print(out, DWARFGenericDefs::e_PRODUCER_GNU,
                                                          swap, 0, false, end);
                    const std::string text = out.str();
                    ASSERT_NE(text.find(")  "), std::string::npos) << text;
                    ours.push_back(text.substr(text.find(")  ") + 2));
                    ++entries;
                    at += 2 * width + 2 + DWARF2Defs::FieldAt<std::uint16_t>(p + 2 * width, swap);
                }
            }
            ASSERT_EQ(ours.size(), llvm->second.size());
            for (std::size_t i = 0; i < ours.size(); ++i) {
                SCOPED_TRACE(ours[i] + " | " + llvm->second[i]);
                std::vector<ComparedOperation> expected;
                LlvmParsed(llvm->second[i], expected);
                EXPECT_EQ(OursParsed(ours[i]), expected);
            }
        }
    }
    EXPECT_GE(programs, 5u);
    EXPECT_GT(blocks, 100u);
    EXPECT_GT(entries, 20u);
}

} // namespace
