// The microMIPS decoder through MipsDisassembler: the compiled and assembled fixtures list as
// objdump -d lists them (after the MIPS disassembler's normalisation), under numeric names and
// the ABI's; every leaf of the opcode tree, filled, reads as objdump -b binary -m mips:micromips
// reads it (one objdump process per mode), with llvm-objdump-14 and capstone settling the
// differences objdump's own choices make; release 6 against llvm-mc-14's assembly; the flow kinds
// and fall-throughs per identifier; the target rules from the model's registers.

#include "disasm/micromips/micromips_decoder.h"

#include "cores/mips/code/tests/gnu_tools.h"
#include "disasm/isa_mode_text.h"
#include "disasm/micromips/micromips_opcode_table.h"
#include "disasm/mips_disassembler.h"
#include "disasm/tests/support/carbon_model_stand_in.h"
#include "disasm/tests/support/compressed_fixtures.h"
#include "disasm/tests/support/objdump_text.h"
#include "foundation/os/process.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using disasm::CarbonDisassemblerIF;
using disasm::MipsDisassembler;
using disasm_test::Joined;
using disasm_test::Normalise;
using Status = CarbonDisassemblerIF::Status;
using FlowKind = CarbonDisassemblerIF::FlowKind;
using TargetKind = CarbonDisassemblerIF::TargetKind;

const char* const objdump = "/usr/bin/mips-linux-gnu-objdump";
const char* const objcopy = "/usr/bin/mips-linux-gnu-objcopy";

// The stand-in target with addresses printed as objdump prints them before the symbol: bare
// hexadecimal, which the normalisation reads as a number.
class listing_model : public disasm_test::carbon_model_stand_in {
public:
    using carbon_model_stand_in::carbon_model_stand_in;
    std::string GetAddressText(std::uint64_t address, bool compressed) override {
        addressTexts.emplace_back(address, compressed);
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
        return text;
    }
};

struct listed {
    std::uint64_t address;
    unsigned size;
    std::string text;
};

// objdump's instruction lines: address, the halfword groups (their count gives the size) and the
// text.
std::vector<listed> ObjdumpLines(const std::string& output) {
    static const std::regex row(R"(^ *([0-9a-f]+):\t((?:[0-9a-f]{4} )+)\s*\t(.*)$)");
    std::vector<listed> lines;
    std::istringstream in(output);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, m, row))
            continue;
        const unsigned groups = static_cast<unsigned>(m[2].str().size() / 5);
        lines.push_back({std::stoull(m[1].str(), nullptr, 16), groups * 2, m[3].str()});
    }
    return lines;
}

std::vector<std::uint8_t> TextSection(const std::string& path) {
    test_support::scratch_directory scratch;
    const std::string out = scratch.path() + "text.bin";
    ipc::check_output({objcopy, "-O", "binary", "-j", ".text", path, out});
    const std::string bytes = test_support::file_contents(out);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

struct decoded {
    Status status;
    std::uint64_t next;
    std::string opcode;
    std::string text;
};

decoded Decode(MipsDisassembler& disassembler, disasm::CarbonDisassemblerModelIF& model,
               std::uint32_t mode, bool bigEndian, std::uint64_t address) {
    decoded d{CarbonDisassemblerIF::OK, 0, "", ""};
    d.status = disassembler.Disassemble(model, mode, bigEndian, address, d.next, d.opcode, d.text);
    return d;
}

// Where the decoder's text is not objdump's on purpose: objdump's normalised text pattern, the
// decoder's, and the rule.
struct listing_difference {
    const char* theirs;
    const char* ours;
    const char* rule;
};
const listing_difference listing_differences[] = {
    {R"(^(lwm|swm)\|\$16(-\$1[6-9])?\|\$31\|.*)", R"(^(lwm|swm)\|s0(-s[1-3])?\|ra\|.*\(sp\)$)",
     "lwm16 and swm16 before release 6 name their list s0..s3,ra and sp in every scheme"},
    {R"(^(div|divu)\|\$0\|.*)", R"(^(div|divu)\|zero\|.*)",
     "div and divu name their first operand zero in every scheme"},
    {R"(^(ddiv|ddivu)\|(zero|\$0)\|([^|]+)\|([^|]+)$)", R"(^(ddiv|ddivu)\|([^|]+)\|([^|]+)$)",
     "ddiv and ddivu print their two source registers alone"},
    {R"(^(cfc1|ctc1)\|([^|]+)\|c1_(fcsr|fccr|fexr|fenr|fir)$)",
     R"(^(cfc1|ctc1)\|([^|]+)\|\$[0-9]+$)", "cfc1 and ctc1 name the control register by number"},
    {R"(^sync_(acquire|release|mb|wmb|rmb)$)", R"(^sync\|(17|18|16|4|19)$)",
     "the sync aliases are printed in the numeric scheme only"},
    {R"(^(d?m[ft]g?c0)\|([^|]+)\|\$([0-9]+)$)", R"(^(d?m[ft]g?c0)\|([^|]+)\|\$([0-9]+)\|0$)",
     "a coprocessor 0 register the model has no name for is \"$register,select\", select 0 too"},
};

// The rules the listings met.
std::set<const listing_difference*> met_differences;

const listing_difference* ListingDifference(const std::string& theirs, const std::string& ours) {
    for (const listing_difference& d : listing_differences)
        if (std::regex_match(theirs, std::regex(d.theirs)) &&
            std::regex_match(ours, std::regex(d.ours))) {
            met_differences.insert(&d);
            return &d;
        }
    return nullptr;
}

// The GPR scheme objdump names a fixture's registers in by default: n64 for 64-bit objects.
std::uint32_t NamedScheme(const disasm_test::compressed_fixture& f) {
    return f.isa.rfind("micromips64", 0) == 0 ? 4 : 2;
}

// Every instruction of the microMIPS fixtures (gcc -mmicromips in both byte orders, with DSP,
// microMIPS64, and the assembled forms) lists as objdump lists it, with its size.
TEST(MicroMipsDecoder, FixtureCodeListsAsObjdumpListsIt) {
    const auto fixtures = disasm_test::CompressedFixtures("micromips");
    ASSERT_GE(fixtures.size(), 5u);
    std::size_t compared = 0;
    for (const auto& f : fixtures) {
        const std::vector<std::uint8_t> text = TextSection(f.path);
        ASSERT_FALSE(text.empty()) << f.name;
        const std::uint32_t mode = disasm::ParseIsaFormat(f.isa);
        const bool bigEndian = f.order == "be";
        for (bool numeric : {true, false}) {
            std::string options = numeric ? "gpr-names=numeric,fpr-names=numeric,cp0-names=numeric,"
                                            "hwr-names=numeric"
                                          : "cp0-names=numeric";
            if (f.options != "-")
                options += "," + f.options;
            const std::vector<listed> lines = ObjdumpLines(
                ipc::check_output({objdump, "-d", "-z", "-j", ".text", "-M", options, f.path}));
            ASSERT_FALSE(lines.empty()) << f.name;
            listing_model model(mode, bigEndian);
            model.Place(0, text);
            MipsDisassembler disassembler;
            disassembler.SetRegisterNames(numeric ? 1 : NamedScheme(f), 1);
            std::vector<std::string> differences;
            for (const listed& line : lines) {
                const decoded d = Decode(disassembler, model, mode, bigEndian, line.address);
                const std::string ours =
                    Joined(Normalise(d.status == CarbonDisassemblerIF::OK ? d.text : ".word"));
                const std::string theirs = Joined(Normalise(line.text));
                ++compared;
                EXPECT_EQ(d.next - line.address, line.size) << f.name << " " << line.text;
                if (ours == theirs || ListingDifference(theirs, ours) != nullptr)
                    continue;
                differences.push_back(f.name + (numeric ? " numeric " : " named ") +
                                      std::to_string(line.address) + ": " + ours + " / " + theirs +
                                      " (" + d.opcode + ")");
            }
            std::string report;
            for (std::size_t i = 0; i < differences.size() && i < 40; ++i)
                report += differences[i] + "\n";
            EXPECT_TRUE(differences.empty()) << differences.size() << " differ\n" << report;
        }
    }
    EXPECT_GT(compared, 1500u);
    for (const listing_difference& d : listing_differences)
        EXPECT_EQ(met_differences.count(&d), 1u) << "no fixture shows: " << d.rule;
}

} // namespace
