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
#include "disasm/tests/support/micromips_leaves.h"
#include "disasm/tests/support/mips32_sweep_differences.h"
#include "disasm/tests/support/objdump_text.h"
#include "disasm/tests/support/second_oracles.h"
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
        if (compressed && markCompressed)
            address |= 1;
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(address));
        return text;
    }
    // Addresses in compressed code printed with bit 0 set, as objdump prints the targets of raw
    // microMIPS code (it has no symbols there to tell the instruction set by).
    bool markCompressed = false;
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

std::string Hex16(std::uint16_t unit) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", unit);
    return text;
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

using disasm_test::arbiter;

// Where the decoder's text is not objdump's on purpose: objdump's normalised text pattern, the
// decoder's, the rule, and which second oracle (llvm-objdump-14, capstone) prints the decoder's
// text ("none": neither does, the rule stands alone).
struct listing_difference {
    const char* theirs;
    const char* ours;
    const char* rule;
    arbiter by;
    // Shown by the raw sweeps (of microMIPS64 with DSP at least) rather than by the fixtures.
    bool swept = false;
};
const listing_difference listing_differences[] = {
    {R"(^(lwm|swm)\|\$16(-\$1[6-9])?\|\$31\|.*)", R"(^(lwm|swm)\|s0(-s[1-3])?\|ra\|.*\(sp\)$)",
     "lwm16 and swm16 before release 6 name their list s0..s3,ra and sp in every scheme",
     arbiter::none},
    {R"(^(div|divu)\|\$0\|.*)", R"(^(div|divu)\|zero\|.*)",
     "div and divu name their first operand zero in every scheme", arbiter::none},
    {R"(^(ddiv|ddivu)\|(zero|\$0)\|([^|]+)\|([^|]+)$)", R"(^(ddiv|ddivu)\|([^|]+)\|([^|]+)$)",
     "ddiv and ddivu print their two source registers alone", arbiter::none},
    {R"(^(cfc1|ctc1)\|([^|]+)\|c1_(fcsr|fccr|fexr|fenr|fir)$)",
     R"(^(cfc1|ctc1)\|([^|]+)\|\$[0-9]+$)", "cfc1 and ctc1 name the control register by number",
     arbiter::llvm},
    {R"(^sync_(acquire|release|mb|wmb|rmb)$)", R"(^sync\|(17|18|16|4|19)$)",
     "the sync aliases are printed in the numeric scheme only", arbiter::either},
    {R"(^bc\|[0-9]+$)", R"(^beqzc\|\$0\|[0-9]+$)",
     "beqzc of register 0 is printed with its register; objdump names it bc", arbiter::none, true},
    {R"(^jrs\|.*)", R"(^jalrs\|.*)", "objdump names jalrs with rt zero jrs", arbiter::either, true},
    {R"(^jrs\.hb\|.*)", R"(^jalrs\.hb\|.*)",
     "objdump names jalrs.hb with rt zero jrs.hb (the other oracles decode no such word)",
     arbiter::neither, true},
    {R"(^move\|\$0\|\$0$)", R"(^or\|\$0\|\$0\|\$0$)",
     "or has no move alias here; objdump prints or of register 0 as move", arbiter::either, true},
    {R"(^(lwm|swm)\|(-?[0-9]+)\(.*)", R"(^(lwm|swm)\|\$16-\$15\|(-?[0-9]+)\(.*)",
     "a list field of 0 prints \"s0-\" and register 15, as the list rule gives", arbiter::none,
     true},
    {R"(^(lwm|swm)\|unknown\|.*)", R"(^(lwm|swm)\|\$16-\$(2[5-9]|30)\|.*)",
     "list fields 10 to 15 name s0 to register 15 + n; objdump prints unknown", arbiter::none,
     true},
    {R"(^(dneg|dnegu)\|.*)", R"(^(dsub|dsubu)\|[^|]+\|\$0\|[^|]+$)",
     "dsub and dsubu of register 0 keep their name; objdump names them dneg and dnegu",
     arbiter::none, true},
    {R"(^move\|\$0\|\$0$)", R"(^daddu\|\$0\|\$0\|\$0$)",
     "daddu has no move alias here; objdump prints daddu of register 0 as move", arbiter::none,
     true},
    {R"(^(d?m[ft]g?c0)\|([^|]+)\|\$([0-9]+)$)", R"(^(d?m[ft]g?c0)\|([^|]+)\|\$([0-9]+)\|0$)",
     "a coprocessor 0 register the model has no name for is \"$register,select\", select 0 too",
     arbiter::none},
};

// The rules the listings met.
std::set<const listing_difference*> met_differences;

// An instruction a stated rule let pass, for its second oracle to bear the rule out.
struct arbitration {
    std::uint32_t bits;
    bool is16;
    std::uint32_t mode;
    const listing_difference* row;
    std::string ours;
};

// Notes the instruction when its text names registers by number (the oracles' notation).
void NoteArbitration(std::vector<arbitration>& notes, std::uint32_t bits, bool is16,
                     std::uint32_t mode, const listing_difference* row, const std::string& ours) {
    static const std::regex named(R"(\b(zero|at|v[01]|a[0-7]|t[0-9]|s[0-8]|k[01]|gp|sp|fp|ra)\b)");
    if (!std::regex_search(ours, named))
        notes.push_back({bits, is16, mode, row, ours});
}

// Runs the second oracles once per mode over the noted instructions (llvm over the 32-bit ones; a
// 16-bit one goes to capstone followed by a 16-bit nop) and checks that each row's oracle bears
// it out.
void CheckArbitrations(const std::vector<arbitration>& notes) {
    std::map<std::uint32_t, std::vector<const arbitration*>> byMode;
    for (const arbitration& note : notes)
        byMode[note.mode & ~0x8u].push_back(&note);
    const auto normalised = [](const std::string& text) {
        return Joined(disasm_test::SecondOracleDecodes(text) ? Normalise(text)
                                                             : std::vector<std::string>{".word"});
    };
    for (const auto& [mode, list] : byMode) {
        std::vector<std::uint32_t> all, wide;
        for (const arbitration* note : list) {
            all.push_back(note->is16 ? note->bits << 16 | 0x0c00 : note->bits);
            if (!note->is16)
                wide.push_back(note->bits);
        }
        const disasm_test::oracle_machine machine = disasm_test::OracleMachine(mode | 0x8);
        constexpr std::uint64_t base = 0x10000000;
        const std::vector<std::string> capstone = disasm_test::SecondOracleTexts(
            disasm_test::second_oracle::capstone, all, machine, base);
        const std::vector<std::string> llvm =
            disasm_test::SecondOracleTexts(disasm_test::second_oracle::llvm, wide, machine, base);
        std::size_t w = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const arbitration& note = *list[i];
            const std::string llvmText = note.is16 ? ".word" : normalised(llvm.at(w++));
            const std::string capstoneText = normalised(capstone.at(i));
            const disasm_test::sweep_difference row{note.row->rule, note.row->by};
            EXPECT_TRUE(disasm_test::Arbitrated(row, note.ours, llvmText, capstoneText))
                << note.row->rule << " (" << disasm_test::ArbiterName(note.row->by)
                << "): " << std::hex << note.bits << " ours " << note.ours << " / llvm " << llvmText
                << " / capstone " << capstoneText;
        }
    }
}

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
    std::vector<arbitration> notes;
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
                if (ours == theirs)
                    continue;
                if (const listing_difference* row = ListingDifference(theirs, ours)) {
                    std::uint32_t bits = 0;
                    std::istringstream units(d.opcode);
                    std::string unit;
                    while (units >> unit)
                        bits =
                            bits << 16 | static_cast<std::uint32_t>(std::stoul(unit, nullptr, 16));
                    NoteArbitration(notes, bits, line.size == 2, mode, row, ours);
                    continue;
                }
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
    CheckArbitrations(notes);
    for (const listing_difference& d : listing_differences)
        if (!d.swept)
            EXPECT_EQ(met_differences.count(&d), 1u) << "no fixture shows: " << d.rule;
}

} // namespace

namespace {

// --- Every leaf of the tree, filled, beside objdump's reading of the same bytes ----------------

struct sweep_item {
    std::uint32_t bits;
    bool is16;
};

// Every 16-bit halfword and the filled leaves of the 32-bit tree of one edition.
std::vector<sweep_item> SweepItems(std::size_t edition, unsigned seed) {
    std::vector<sweep_item> items;
    for (std::uint32_t h = 0; h < 0x10000; ++h)
        if (!disasm::MicroMipsIs32BitInstruction(static_cast<std::uint16_t>(h)))
            items.push_back({h, true});
    std::mt19937 random(seed);
    std::vector<std::uint32_t> words;
    disasm_test::MicroMipsLeafWords(disasm::MicroMipsOpcodeRoot, 64, 0xfc000000u, 0, 0, random,
                                    words, edition);
    // Majors 41, 49 and 57 are reserved 32-bit encodings here and 16-bit ones to objdump, which
    // would read the stream out of step from them on; their size is a case of its own.
    for (const std::uint32_t w : words) {
        const std::uint32_t major = w >> 26;
        if (disasm::MicroMipsIs32BitInstruction(static_cast<std::uint16_t>(w >> 16)) &&
            major != 41 && major != 49 && major != 57)
            items.push_back({w, false});
    }
    return items;
}

// The items as one big-endian stream, with each item's address.
std::vector<std::uint8_t> SweepBytes(const std::vector<sweep_item>& items,
                                     std::vector<std::uint64_t>& offsets) {
    std::vector<std::uint8_t> bytes;
    for (const sweep_item& item : items) {
        offsets.push_back(bytes.size());
        for (int k = item.is16 ? 1 : 3; k >= 0; --k)
            bytes.push_back(static_cast<std::uint8_t>(item.bits >> (8 * k)));
    }
    return bytes;
}

// objdump's text at each address of a raw big-endian microMIPS stream placed at base.
std::map<std::uint64_t, std::string> ObjdumpRawTexts(const std::vector<std::uint8_t>& bytes,
                                                     std::uint64_t base) {
    test_support::scratch_directory scratch;
    const std::string raw = scratch.path() + "code.bin";
    mips_code_test::write_file(raw, std::string(bytes.begin(), bytes.end()));
    char vma[24];
    std::snprintf(vma, sizeof vma, "0x%llx", static_cast<unsigned long long>(base));
    const std::string listing = ipc::check_output(
        {objdump, "-D", "-z", "-b", "binary", "-m", "mips:micromips", "-EB", "--adjust-vma", vma,
         "-M", "gpr-names=numeric,fpr-names=numeric,cp0-names=numeric,hwr-names=numeric,virt",
         raw});
    std::map<std::uint64_t, std::string> texts;
    for (const listed& line : ObjdumpLines(listing))
        texts[line.address] = line.text;
    return texts;
}

struct sweep_mode {
    const char* name;
    std::uint32_t mode;
    std::size_t edition;
};

class MicroMipsSweep : public ::testing::TestWithParam<sweep_mode> {};

// The filled leaves that are instructions of the mode read as objdump reads them, but for the
// stated differences.
TEST_P(MicroMipsSweep, FilledLeavesReadAsObjdumpReadsThem) {
    const sweep_mode& mode = GetParam();
    const std::vector<sweep_item> items = SweepItems(mode.edition, 214);
    std::vector<std::uint64_t> offsets;
    const std::vector<std::uint8_t> bytes = SweepBytes(items, offsets);
    constexpr std::uint64_t base = 0x10000000;
    const std::map<std::uint64_t, std::string> theirs = ObjdumpRawTexts(bytes, base);
    listing_model model(mode.mode, true);
    model.markCompressed = true;
    model.Place(base, bytes);
    MipsDisassembler disassembler;
    disassembler.SetRegisterNames(1, 1);
    std::map<std::string, std::vector<std::string>> differences;
    std::set<std::uint32_t> confirmed;
    std::map<std::uint32_t, std::string> refused;
    std::vector<arbitration> notes;
    std::size_t compared = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::uint64_t address = base + offsets[i];
        const auto found = theirs.find(address);
        ASSERT_NE(found, theirs.end()) << std::hex << address;
        const decoded d = Decode(disassembler, model, mode.mode, true, address);
        ASSERT_EQ(d.next - address, items[i].is16 ? 2u : 4u) << std::hex << items[i].bits;
        // Which encodings are instructions of the mode is the walk's, held against objdump by
        // the tables' own sweep; here the formats of those that are.
        const disasm::OpcodeEntry* entry = nullptr;
        if (disasm::WalkMicroMipsOpcode(items[i].bits, items[i].is16, mode.mode, entry) != 0)
            continue;
        const std::string objdumpText =
            found->second.rfind(".short", 0) == 0 ? ".word" : found->second;
        const std::string ours =
            Joined(Normalise(d.status == CarbonDisassemblerIF::OK ? d.text : ".word"));
        const std::string other = Joined(Normalise(objdumpText));
        ++compared;
        if (ours == other) {
            confirmed.insert(entry->id);
            continue;
        }
        if (const listing_difference* row = ListingDifference(other, ours)) {
            confirmed.insert(entry->id);
            NoteArbitration(notes, items[i].bits, items[i].is16, mode.mode, row, ours);
            continue;
        }
        // objdump refuses values of fields that the format does not read (bits that must be
        // zero): fine where another filling of the instruction reads as objdump reads it.
        if (other == ".word" && ours != ".word") {
            refused.emplace(entry->id, ours);
            continue;
        }
        char bits[16];
        std::snprintf(bits, sizeof bits, items[i].is16 ? "%04x" : "%08x", items[i].bits);
        differences[ours.substr(0, ours.find('|')) + " / " + other.substr(0, other.find('|'))]
            .push_back(std::string(bits) + " " + ours + " / " + other);
    }
    // Entries objdump decodes nowhere, as the tables' sweep states: dlsa, which objdump has at
    // POOL32S000 index 4 (the tree at index 33), and the release-6 cmp, which the tree gives to
    // every edition.
    const std::set<std::uint32_t> elsewhere{565, 437, 438};
    for (const auto& [id, text] : refused)
        if (confirmed.count(id) == 0 && elsewhere.count(id) == 0)
            differences["objdump decodes no filling of id " + std::to_string(id)].push_back(text);
    std::string report;
    for (const auto& [kind, cases] : differences)
        report += kind + " (" + std::to_string(cases.size()) + "): " + cases.front() + "\n";
    EXPECT_TRUE(differences.empty()) << report;
    EXPECT_GT(compared, 20000u);
    CheckArbitrations(notes);
    if (mode.mode == 0x4000008)
        for (const listing_difference& d : listing_differences)
            if (d.swept)
                EXPECT_EQ(met_differences.count(&d), 1u) << "no swept word shows: " << d.rule;
}

const sweep_mode sweep_modes[] = {
    {"micromips32", 0x3000000, 0},
    {"micromips32_dsp", 0x3000008, 0},
    {"micromips64_dsp", 0x4000008, 0},
};

INSTANTIATE_TEST_SUITE_P(Modes, MicroMipsSweep, ::testing::ValuesIn(sweep_modes),
                         [](const ::testing::TestParamInfo<sweep_mode>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// --- Flow kinds, fall-throughs and targets -----------------------------------------------------

constexpr std::uint32_t Mm32 = 0x3000000;
constexpr std::uint32_t Mm32R6 = 0x8000000;

// The first encoding the walk takes to the id under the mode: a halfword, or a leaf of the 32-bit
// tree with its other bits clear.
std::uint32_t EncodingOf(std::uint32_t id, bool is16, std::uint32_t mode) {
    if (is16) {
        for (std::uint32_t h = 0; h < 0x10000; ++h) {
            const disasm::OpcodeEntry* entry = nullptr;
            if (!disasm::MicroMipsIs32BitInstruction(static_cast<std::uint16_t>(h)) &&
                disasm::WalkMicroMipsOpcode(h, true, mode, entry) == 0 && entry->id == id)
                return h;
        }
    } else {
        std::mt19937 random(1);
        std::vector<std::uint32_t> words;
        disasm_test::MicroMipsLeafWords(disasm::MicroMipsOpcodeRoot, 64, 0xfc000000u, 0, 0, random,
                                        words, (mode & 0xFE000000u) == 0x8000000u ? 1 : 0);
        for (std::size_t i = 0; i < words.size(); i += 7) {
            const disasm::OpcodeEntry* entry = nullptr;
            if (disasm::MicroMipsIs32BitInstruction(static_cast<std::uint16_t>(words[i] >> 16)) &&
                disasm::WalkMicroMipsOpcode(words[i], false, mode, entry) == 0 && entry->id == id)
                return words[i];
        }
    }
    ADD_FAILURE() << "no encoding of id " << id;
    return 0;
}

struct flow_case {
    std::uint32_t id;
    bool is16;
    std::uint32_t mode;
    // Bits 25..21 and 20..16 set into the encoding (-1: left as the walk's).
    int a, b;
    FlowKind kind;
    // The fall-through's distance; 0 when none is written.
    unsigned length;
};

TEST(MicroMipsDecoder, FlowKindsAndFallThroughsByIdentifier) {
    using K = CarbonDisassemblerIF;
    const flow_case cases[] = {
        {9, true, Mm32, -1, -1, K::BRANCH_WITH_SLOT, 2},
        {10, true, Mm32, -1, -1, K::BRANCH_WITH_SLOT, 2},
        {14, true, Mm32, -1, -1, K::BRANCH_WITH_SLOT, 2},
        {23, true, Mm32, -1, -1, K::BRANCH_WITH_SLOT, 2},
        {64, false, Mm32, -1, 3, K::BRANCH_WITH_SLOT, 4},
        {66, false, Mm32, -1, -1, K::BRANCH_WITH_SLOT, 4},
        {67, false, Mm32, -1, -1, K::BRANCH_WITH_SLOT, 4},
        {68, false, Mm32, -1, -1, K::BRANCH_WITH_SLOT, 4},
        {69, false, Mm32, -1, -1, K::BRANCH_WITH_SLOT, 4},
        {70, false, Mm32, 4, 5, K::BRANCH_WITH_SLOT, 4},
        {71, false, Mm32, -1, 3, K::BRANCH_WITH_SLOT, 4},
        {73, false, Mm32, -1, 3, K::BRANCH_WITH_SLOT, 4},
        {74, false, Mm32, -1, 3, K::BRANCH_WITH_SLOT, 4},
        {76, false, Mm32, 4, 5, K::BRANCH_WITH_SLOT, 4},
        {108, false, Mm32, -1, -1, K::BRANCH_WITH_SLOT, 4},
        {281, false, 0x3000008, -1, -1, K::BRANCH_WITH_SLOT, 4},
        {12, false, Mm32, -1, 3, K::CALL, 6},
        {13, false, Mm32, -1, 3, K::CALL, 6},
        {17, true, Mm32, -1, -1, K::CALL, 6},
        {19, false, Mm32, 31, 4, K::CALL, 6},
        {20, false, Mm32, 31, 4, K::CALL, 6},
        {21, false, Mm32, -1, -1, K::CALL, 6},
        {22, false, Mm32, -1, -1, K::CALL, 8},
        {72, false, Mm32, -1, 3, K::CALL, 8},
        {75, false, Mm32, -1, 3, K::CALL, 8},
        {109, false, Mm32, -1, -1, K::CALL, 8},
        {110, false, Mm32, 31, 4, K::CALL, 8},
        {111, false, Mm32, 31, 4, K::CALL, 8},
        // jalr and jalr.hb that link no register jump.
        {110, false, Mm32, 0, 4, K::BRANCH, 8},
        {111, false, Mm32, 0, 4, K::BRANCH, 8},
        {18, true, Mm32, -1, -1, K::CALL, 4},
        {450, false, Mm32R6, -1, -1, K::CALL, 4},
        {466, false, Mm32R6, 31, 4, K::CALL, 4},
        {467, false, Mm32R6, 31, 4, K::CALL, 4},
        // jalrc keeps linking even with bits 25..21 zero.
        {467, false, Mm32R6, 0, 4, K::CALL, 4},
        {537, true, Mm32R6, -1, -1, K::CALL, 2},
        {24, true, Mm32, -1, -1, K::RETURN, 2},
        {538, true, Mm32R6, -1, -1, K::RETURN, 2},
        {25, true, Mm32, -1, -1, K::BRANCH, 2},
        {528, true, Mm32R6, -1, -1, K::BRANCH, 2},
        {529, true, Mm32R6, -1, -1, K::BRANCH, 2},
        {536, true, Mm32R6, -1, -1, K::BRANCH, 2},
        {541, true, Mm32R6, -1, -1, K::BRANCH, 2},
        {11, false, Mm32, -1, 3, K::BRANCH, 4},
        {15, false, Mm32, -1, 3, K::BRANCH, 4},
        {282, false, 0x8000008, -1, -1, K::BRANCH, 4},
        {439, false, Mm32R6, -1, -1, K::BRANCH, 4},
        {440, false, Mm32R6, -1, -1, K::BRANCH, 4},
        {441, false, Mm32R6, -1, -1, K::BRANCH, 4},
        {442, false, Mm32R6, -1, -1, K::BRANCH, 4},
        {445, false, Mm32R6, 4, 5, K::BRANCH, 4},
        {446, false, Mm32R6, 4, 5, K::BRANCH, 4},
        {449, false, Mm32R6, -1, -1, K::BRANCH, 4},
        {451, false, Mm32R6, 4, 0, K::BRANCH, 4},
        // jialc: beqzc of register 0 in microMIPS release 6.
        {451, false, Mm32R6, 0, 4, K::CALL, 4},
        // bnezalc and beqzalc link; bnec and beqc do not.
        {443, false, Mm32R6, 4, 0, K::CALL, 4},
        {444, false, Mm32R6, 4, 0, K::CALL, 4},
        {443, false, Mm32R6, 5, 4, K::BRANCH, 4},
        {444, false, Mm32R6, 0, 0, K::BRANCH, 4},
        // bgeuc and bltuc: nothing with A zero, the linking forms against zero or themselves.
        {447, false, Mm32R6, 0, 5, K::NOT_FLOW, 0},
        {448, false, Mm32R6, 0, 5, K::NOT_FLOW, 0},
        {447, false, Mm32R6, 4, 0, K::CALL, 4},
        {448, false, Mm32R6, 4, 4, K::CALL, 4},
        {447, false, Mm32R6, 4, 5, K::BRANCH, 4},
        // jic: bnezc of register 0.
        {452, false, Mm32R6, 0, 4, K::BRANCH, 4},
        {452, false, Mm32R6, 4, 0, K::BRANCH, 4},
        {96, false, Mm32, -1, -1, K::EXCEPTION_RETURN, 4},
        {103, false, Mm32, -1, -1, K::EXCEPTION_RETURN, 4},
        // Everything else: no transfer, the fall-through left alone; break and sdbbp included.
        {77, false, Mm32, -1, -1, K::NOT_FLOW, 0},
        {188, false, Mm32, -1, -1, K::NOT_FLOW, 0},
        {16, true, Mm32, -1, -1, K::NOT_FLOW, 0},
        {38, true, Mm32, -1, -1, K::NOT_FLOW, 0},
        {59, false, Mm32, -1, -1, K::NOT_FLOW, 0},
    };
    disasm::MicroMipsDisassembler decoder;
    constexpr std::uint64_t address = 0x80001000;
    for (const flow_case& c : cases) {
        std::uint32_t value = EncodingOf(c.id, c.is16, c.mode);
        if (c.a >= 0)
            value = (value & ~(31u << 21)) | static_cast<std::uint32_t>(c.a) << 21;
        if (c.b >= 0)
            value = (value & ~(31u << 16)) | static_cast<std::uint32_t>(c.b) << 16;
        FlowKind kind = CarbonDisassemblerIF::BREAK;
        std::uint64_t fallThrough = 7;
        const Status status =
            c.is16 ? decoder.GetFlowInfo16(c.mode, static_cast<std::uint16_t>(value), kind, address,
                                           fallThrough)
                   : decoder.GetFlowInfo32(c.mode, value, kind, address, fallThrough);
        EXPECT_EQ(status, CarbonDisassemblerIF::OK) << c.id;
        // bgeuc and bltuc with A zero write nothing at all.
        const bool silent = (c.id == 447 || c.id == 448) && c.a == 0;
        EXPECT_EQ(kind, silent ? CarbonDisassemblerIF::BREAK : c.kind)
            << "id " << c.id << std::hex << " 0x" << value;
        EXPECT_EQ(fallThrough, c.length == 0 ? 7 : address + c.length)
            << "id " << c.id << std::hex << " 0x" << value;
    }
}

} // namespace

namespace {

struct target_case {
    const char* what;
    std::uint32_t id;
    bool is16;
    std::uint32_t mode;
    int a, b;
    // The low 16 bits (offset or immediate) set into the encoding, or -1.
    int low;
    // Register values: (index, value) pairs.
    std::vector<std::pair<unsigned, std::uint64_t>> registers;
    std::uint64_t target;
    TargetKind kind;
};

// Each transfer family's target from the model's registers; the fall-through (after the delay
// slot, here a 16-bit nop, or a 32-bit nop after a 32-bit slot) when not taken; bit 0 clear and
// an ISA switch when the target leaves microMIPS.
TEST(MicroMipsDecoder, TargetsFromTheRegisters) {
    using K = CarbonDisassemblerIF;
    constexpr std::uint64_t at = 0x80001000;
    const target_case cases[] = {
        {"b16 back", 9, true, Mm32, -1, -1, -1, {}, at + 2 - 2, K::TARGET_KNOWN},
        {"beqz16 taken", 10, true, Mm32, -1, -1, -1, {{16, 0}}, at + 2 - 2, K::TARGET_KNOWN},
        {"beqz16 not taken", 10, true, Mm32, -1, -1, -1, {{16, 9}}, at + 4, K::TARGET_KNOWN},
        {"jr16 to MIPS32", 23, true, Mm32, -1, -1, -1, {{0, 0}}, 0, K::TARGET_ISA_SWITCH},
        {"jraddiusp", 24, true, Mm32, -1, -1, -1, {{31, 0x80004001}}, 0x80004000, K::TARGET_KNOWN},
        {"beq taken",
         70,
         false,
         Mm32,
         4,
         5,
         0x10,
         {{4, 7}, {5, 7}},
         at + 4 + 0x20,
         K::TARGET_KNOWN},
        {"beq not taken",
         70,
         false,
         Mm32,
         4,
         5,
         0x10,
         {{4, 7}, {5, 8}},
         at + 4 + 2,
         K::TARGET_KNOWN},
        {"bgez of a negative value",
         71,
         false,
         Mm32,
         -1,
         3,
         0x10,
         {{3, ~std::uint64_t{0}}},
         at + 4 + 2,
         K::TARGET_KNOWN},
        {"bltz of a negative value",
         74,
         false,
         Mm32,
         -1,
         3,
         0xFFF0,
         {{3, ~std::uint64_t{0}}},
         at + 4 - 0x20,
         K::TARGET_KNOWN},
        {"jals", 21, false, Mm32, -1, -1, 0x100, {}, 0x80000200, K::TARGET_KNOWN},
        {"jalx to MIPS32", 22, false, Mm32, -1, -1, 0x100, {}, 0x80000400, K::TARGET_ISA_SWITCH},
        {"jalr", 110, false, Mm32, 31, 4, -1, {{4, 0x80002001}}, 0x80002000, K::TARGET_KNOWN},
        {"bc", 449, false, Mm32R6, -1, -1, 0x40, {}, at + 4 + 0x80, K::TARGET_KNOWN},
        {"jic", 452, false, Mm32R6, 0, 4, 0x11, {{4, 0x80003000}}, 0x80003010, K::TARGET_KNOWN},
        {"jialc to MIPS32",
         451,
         false,
         Mm32R6,
         0,
         4,
         0x10,
         {{4, 0x80003000}},
         0x80003010,
         K::TARGET_ISA_SWITCH},
        {"bnvc of its own register: overflow",
         443,
         false,
         Mm32R6,
         4,
         4,
         0x10,
         {},
         at + 4,
         K::TARGET_UNKNOWN},
        {"bnezalc taken", 443, false, Mm32R6, 4, 0, 0x10, {{4, 1}}, at + 4 + 0x20, K::TARGET_KNOWN},
        {"bgec signed",
         445,
         false,
         Mm32R6,
         4,
         5,
         0x10,
         {{4, 1}, {5, ~std::uint64_t{0}}},
         at + 4,
         K::TARGET_KNOWN},
        {"bgeuc unsigned",
         447,
         false,
         Mm32R6,
         4,
         5,
         0x10,
         {{4, 1}, {5, ~std::uint64_t{0}}},
         at + 4 + 0x20,
         K::TARGET_KNOWN},
        {"bc2f", 68, false, Mm32, -1, -1, 0x10, {}, at + 4 + 2, K::TARGET_UNKNOWN},
    };
    for (const target_case& c : cases) {
        listing_model model(c.mode, true);
        std::uint32_t value = EncodingOf(c.id, c.is16, c.mode);
        if (c.a >= 0)
            value = (value & ~(31u << 21)) | static_cast<std::uint32_t>(c.a) << 21;
        if (c.b >= 0)
            value = (value & ~(31u << 16)) | static_cast<std::uint32_t>(c.b) << 16;
        if (c.low >= 0)
            value = (value & ~0xFFFFu) | static_cast<std::uint32_t>(c.low);
        if (c.is16 && c.id == 9)
            value = (value & ~0x3FFu) | 0x3FF; // b16 -2 bytes: to itself
        if (c.is16 && c.id == 10)
            value = (value & 0xFF80u) | 0x7F; // beqz16 s0, -2 bytes
        if (c.is16)
            model.PlaceUnits(at, {static_cast<std::uint16_t>(value), 0x0c00});
        else
            model.PlaceUnits(at, {static_cast<std::uint16_t>(value >> 16),
                                  static_cast<std::uint16_t>(value), 0x0c00});
        for (const auto& [index, bits] : c.registers)
            model.gpr[index] = bits;
        MipsDisassembler disassembler;
        std::uint64_t target = 0;
        TargetKind kind = CarbonDisassemblerIF::TARGET_UNKNOWN;
        EXPECT_EQ(disassembler.GetBranchTarget(model, c.mode, true, at, target, kind),
                  CarbonDisassemblerIF::OK)
            << c.what;
        EXPECT_EQ(target, c.target) << c.what << std::hex << " 0x" << value << " 0x" << target;
        EXPECT_EQ(kind, c.kind) << c.what;
    }
}

// eret goes to ErrorEPC when Status.ERL is set, to EPC otherwise; deret to DEPC.
TEST(MicroMipsDecoder, ExceptionReturnsReadCoprocessor0) {
    constexpr std::uint64_t at = 0x80001000;
    for (const auto& [id, status, expected] :
         {std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>{103, 4, 0x80000301},
          {103, 0, 0x80000101},
          {96, 4, 0x80000201}}) {
        listing_model model(Mm32, false);
        const std::uint32_t word = EncodingOf(id, false, Mm32);
        model.PlaceUnits(
            at, {static_cast<std::uint16_t>(word >> 16), static_cast<std::uint16_t>(word)});
        model.cp0[{12, 0}] = status;
        model.cp0[{14, 0}] = 0x80000101;
        model.cp0[{24, 0}] = 0x80000201;
        model.cp0[{30, 0}] = 0x80000301;
        MipsDisassembler disassembler;
        std::uint64_t target = 0;
        TargetKind kind = CarbonDisassemblerIF::TARGET_UNKNOWN;
        EXPECT_EQ(disassembler.GetBranchTarget(model, Mm32, false, at, target, kind),
                  CarbonDisassemblerIF::OK);
        EXPECT_EQ(target, expected & ~std::uint64_t{1}) << id << " " << status;
        EXPECT_EQ(kind, CarbonDisassemblerIF::TARGET_KNOWN);
    }
}

} // namespace

namespace {

// --- Release 6, assembled by llvm-mc-14, beside llvm-objdump-14 ---------------------------------

// llvm's text of one instruction brought to the decoder's numeric scheme: the 16-bit forms'
// "16" suffix dropped, the few registers llvm names by their use given by number, a branch's
// distance replaced by the address of the note llvm writes beside it (modulo 2^32: llvm-14 notes
// the unsigned compact branches above 4 GiB), the PC-relative loads' distance made the address
// they load from, and every other note dropped.
std::string LlvmAsDecoderText(std::string text, unsigned size, std::uint64_t address) {
    const std::string mnemonic = text.substr(0, text.find_first_of(" \t"));
    std::string rest = text.substr(mnemonic.size());
    std::string name = mnemonic;
    if (size == 2 && name.size() > 2 && name.compare(name.size() - 2, 2, "16") == 0)
        name.resize(name.size() - 2);
    static const std::map<std::string, std::string> registers{
        {"$zero", "$0"}, {"$gp", "$28"}, {"$sp", "$29"}, {"$fp", "$30"}, {"$ra", "$31"}};
    for (const auto& [from, to] : registers)
        for (std::size_t at = rest.find(from); at != std::string::npos; at = rest.find(from, at))
            rest.replace(at, from.size(), to);
    static const std::regex noted(R"((-?[0-9]+) <[a-z0-9_]+(\+0x([0-9a-f]+))?>)");
    std::smatch m;
    const bool branch = name[0] == 'b' && name != "break" && name != "bitswap";
    if (std::regex_search(rest, m, noted)) {
        std::string value = m[1].str();
        if (branch) {
            // llvm prints the distance from the instruction after a 16-bit branch, bc and
            // balc, from the branch itself for the other compact branches.
            static const std::set<std::string> from_next{"bc", "balc"};
            const std::int64_t distance =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoll(value)));
            const std::uint64_t from = size == 2                    ? address + 2
                                       : from_next.count(name) != 0 ? address + 4
                                                                    : address;
            value = std::to_string((from + static_cast<std::uint64_t>(distance)) & 0xFFFFFFFFu);
        } else if (name == "lapc" || name == "lwpc") {
            value = std::to_string((address & ~std::uint64_t{3}) + std::stoll(value));
        }
        rest =
            std::string(rest.cbegin(), m[0].first) + value + std::string(m[0].second, rest.cend());
    }
    return name + rest;
}

const listing_difference release6_differences[] = {
    {R"(^(lwm|swm)\|\$16(\|\$1[7-9])*\|\$31\|.*)", R"(^(lwm|swm)\|\$16(-\$1[7-9])?\|\$31\|.*)",
     "llvm lists each register of lwm16 and swm16", arbiter::none},
    {R"(^jialc\|(\$[0-9]+)\|[0-9]+$)", R"(^jialc\|(\$[0-9]+)\|-[0-9]+$)",
     "jialc's offset is signed; llvm-14 prints it unsigned", arbiter::none},
    {R"(^rdhwr\|\$[0-9]+\|\$[0-9]+$)", R"(^rdhwr\|\$[0-9]+\|\$[0-9]+\|0$)",
     "the release-6 rdhwr prints its select, 0 too", arbiter::none},
    {R"(^jic\|\$([0-9]+)\|0$)", R"(^jrc\|\$([0-9]+)$)", "jic with no offset is printed jrc",
     arbiter::none},
    {R"(^(and|or|xor)\|(\$[0-9]+)\|(\$[0-9]+)$)", R"(^(and|or|xor)\|(\$[0-9]+)\|\2\|(\$[0-9]+)$)",
     "the release-6 and16, or16 and xor16 print their destination twice, as those before do",
     arbiter::none},
    {R"(^align\|(\$[0-9]+)\|(\$[0-9]+)\|(\$[0-9]+)\|([0-9])$)",
     R"(^align\|(\$[0-9]+)\|(\$[0-9]+)\|(\$[0-9]+)\|([0-9])$)",
     "align prints C, B, A; llvm-14 prints C, A, B (no other oracle decodes microMIPS release 6)",
     arbiter::none},
    {R"(^lsa\|(\$[0-9]+)\|(\$[0-9]+)\|(\$[0-9]+)\|([0-9])$)",
     R"(^lsa\|(\$[0-9]+)\|(\$[0-9]+)\|(\$[0-9]+)\|([0-9])$)",
     "lsa prints C, B, A; llvm-14 prints A, B, C (no other oracle decodes microMIPS release 6)",
     arbiter::none},
    {R"(^pref\|.*)", R"(^\.word$)",
     "release-6 pref has a 9-bit offset with bits 11..9 clear; llvm-14 reads 12 bits",
     arbiter::none},
    {R"(^(beqc|bnec|blezc|bgezc|bgtzc|bltzc|bgec|bltc|bgeuc|bltuc)\|.*)",
     R"(^(beqc|bnec|blezc|bgezc|bgtzc|bltzc|bgec|bltc|bgeuc|bltuc)\|.*)",
     "llvm-14 counts the offsets of these compact branches in words (its assembler too); the "
     "encoding counts halfwords, as every other microMIPS branch does",
     arbiter::none},
};

// The release-6 forms list as llvm-objdump-14 lists them, in both byte orders, the instruction
// set taken from the model at each address (release 6 there).
TEST(MicroMipsDecoder, Release6ListsAsLlvmListsIt) {
    for (const char* order : {"be", "le"}) {
        std::string path = XQ_MICROMIPS_R6_FIXTURES;
        path.replace(path.size() - 4, 2, order);
        const bool bigEndian = std::string(order) == "be";
        const std::vector<std::uint8_t> text = TextSection(path);
        ASSERT_FALSE(text.empty()) << path;
        const std::string listing = ipc::check_output(
            {"/usr/bin/llvm-objdump-14", "-d",
             std::string("--triple=") + (bigEndian ? "mips" : "mipsel") + "-unknown-linux",
             "--mcpu=mips32r6", "--mattr=+micromips", path});
        static const std::regex row(R"(^ *([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*\t(.*)$)");
        listing_model model(Mm32R6, bigEndian);
        model.Place(0, text);
        MipsDisassembler disassembler;
        disassembler.SetRegisterNames(1, 1);
        std::istringstream lines(listing);
        std::string line;
        std::smatch m;
        std::size_t compared = 0;
        std::set<const listing_difference*> met;
        while (std::getline(lines, line)) {
            if (!std::regex_match(line, m, row))
                continue;
            const std::uint64_t address = std::stoull(m[1].str(), nullptr, 16);
            const unsigned size = static_cast<unsigned>(m[2].str().size() / 3);
            const decoded d = Decode(disassembler, model, Mm32R6, bigEndian, address);
            EXPECT_EQ(d.next - address, size) << line;
            const std::string ours =
                Joined(Normalise(d.status == CarbonDisassemblerIF::OK ? d.text : ".word"));
            const std::string theirs =
                Joined(Normalise(LlvmAsDecoderText(m[3].str(), size, address)));
            ++compared;
            if (ours == theirs)
                continue;
            bool stated = false;
            for (const listing_difference& r : release6_differences)
                if (std::regex_match(theirs, std::regex(r.theirs)) &&
                    std::regex_match(ours, std::regex(r.ours))) {
                    met.insert(&r);
                    stated = true;
                }
            EXPECT_TRUE(stated) << order << " " << line << ": ours " << ours << " / llvm "
                                << theirs;
        }
        EXPECT_GT(compared, 80u);
        for (const listing_difference& r : release6_differences)
            EXPECT_EQ(met.count(&r), 1u) << "no release-6 form shows: " << r.rule;
    }
}

} // namespace

namespace {

// --- Refusals, the release at the address, names -----------------------------------------------

struct edge_case {
    const char* what;
    std::uint32_t word;
    // The mode the model reports at the address (the request's is microMIPS32 throughout).
    std::uint32_t modeAtAddress;
    Status status;
    const char* text;
};

// abs of $f3 into $f2 with the format field (bits 14..13) given.
std::uint32_t AbsWord(std::uint32_t format) {
    const std::uint32_t bare = EncodingOf(54, false, Mm32) & ~(0x3FFu << 16) & ~(3u << 13);
    return bare | 2u << 21 | 3u << 16 | format << 13;
}

// The formats that look at the release the model reports at the instruction, the refused
// suffixes (which leave the text empty) and the reserved majors.
TEST(MicroMipsDecoder, RefusalsAndTheReleaseAtTheAddress) {
    const edge_case cases[] = {
        {"cache, 12-bit offset", 0x22a46800, Mm32, CarbonDisassemblerIF::OK,
         "cache 0x15,-2048($4)"},
        {"cache, release 6 at the address", 0x22a46800, Mm32R6,
         CarbonDisassemblerIF::NO_INSTRUCTION, ""},
        {"abs.ps", AbsWord(2), Mm32, CarbonDisassemblerIF::OK, "abs.ps $f2,$f3"},
        {"abs.ps, release 6 at the address", AbsWord(2), Mm32R6,
         CarbonDisassemblerIF::NO_INSTRUCTION, ""},
        {"abs, format 3", AbsWord(3), Mm32, CarbonDisassemblerIF::NO_INSTRUCTION, ""},
        {"shilo, a negative shift", 0x003b801d, 0x3000008, CarbonDisassemblerIF::OK,
         "shilo $ac2,-5"},
        {"daddi, ten-bit immediate", 0x5885321c, 0x4000000, CarbonDisassemblerIF::OK,
         "daddi $4,$5,200"},
    };
    for (const edge_case& c : cases) {
        listing_model model(c.modeAtAddress, true);
        disasm::MicroMipsDisassembler decoder;
        decoder.SetRegisterNames(1, 1);
        std::uint64_t next = 0;
        std::string opcode, text = "before";
        const std::uint32_t mode = c.modeAtAddress == Mm32R6 ? Mm32 : c.modeAtAddress;
        EXPECT_EQ(decoder.Disassemble32(mode, c.word, 0x1000, next, opcode, text, model), c.status)
            << c.what;
        if (c.status == CarbonDisassemblerIF::OK) {
            EXPECT_EQ(text, std::string("before") + c.text) << c.what;
            EXPECT_EQ(next, 0x1004u) << c.what;
        } else if (std::string(c.what).rfind("abs", 0) == 0) {
            // A refused suffix empties the instruction text.
            EXPECT_EQ(text, "") << c.what;
        } else {
            EXPECT_EQ(text, "before") << c.what;
        }
    }
    // cmp with condition 16 is refused, its text emptied.
    listing_model model(Mm32R6, true);
    disasm::MicroMipsDisassembler decoder;
    std::uint64_t next = 0;
    std::string opcode, text = "before";
    EXPECT_EQ(decoder.Disassemble32(Mm32R6, EncodingOf(437, false, Mm32R6) | 16u << 6, 0x1000, next,
                                    opcode, text, model),
              CarbonDisassemblerIF::NO_INSTRUCTION);
    EXPECT_EQ(text, "");
    // Majors 41, 49 and 57: 32 bits long and reserved, both units read.
    for (const std::uint16_t first : {0xa400, 0xc400, 0xe400}) {
        listing_model reserved(Mm32, true);
        reserved.PlaceUnits(0x2000, {first, 0x1234});
        MipsDisassembler disassembler;
        decoded d = Decode(disassembler, reserved, Mm32, true, 0x2000);
        EXPECT_EQ(d.status, CarbonDisassemblerIF::NO_INSTRUCTION) << std::hex << first;
        EXPECT_EQ(d.next, 0x2004u);
        EXPECT_EQ(d.opcode, Hex16(first) + " 1234");
        EXPECT_EQ(d.text, "-");
    }
}

// The names: scheme 0 changes nothing; a floating-point scheme out of range still switches the
// general names; the three-bit registers follow the general scheme.
TEST(MicroMipsDecoder, RegisterNamesFollowTheSchemes) {
    listing_model model(Mm32, true);
    disasm::MicroMipsDisassembler decoder;
    const auto text16 = [&](std::uint16_t unit) {
        std::uint64_t next = 0;
        std::string opcode, text;
        EXPECT_EQ(decoder.Disassemble16(Mm32, unit, 0x1000, next, opcode, text, model),
                  CarbonDisassemblerIF::OK);
        EXPECT_EQ(next, 0x1002u);
        return text;
    };
    // addu16 v0,v1,a0 and move v0,v0.
    EXPECT_EQ(text16(0x0546), "addu v0,v1,a0");
    EXPECT_EQ(decoder.SetRegisterNames(0, 1), CarbonDisassemblerIF::ERROR);
    EXPECT_EQ(text16(0x0c42), "move v0,v0");
    EXPECT_EQ(decoder.SetRegisterNames(1, 9), CarbonDisassemblerIF::ERROR);
    EXPECT_EQ(text16(0x0546), "addu $2,$3,$4");
    EXPECT_EQ(text16(0x4bff), "lw $31,124($29)");
    EXPECT_EQ(decoder.SetRegisterNames(4, 1), CarbonDisassemblerIF::OK);
    EXPECT_EQ(text16(0x0546), "addu v0,v1,a0");
    EXPECT_EQ(text16(0x4bff), "lw ra,124(sp)");
    // A scheme above 4 keeps the tables and is no longer the numeric one.
    EXPECT_EQ(decoder.SetRegisterNames(1, 1), CarbonDisassemblerIF::OK);
    EXPECT_EQ(decoder.SetRegisterNames(7, 1), CarbonDisassemblerIF::ERROR);
    EXPECT_EQ(text16(0x4bff), "lw $31,124(sp)");
}

} // namespace

namespace {

// A jump at a sign-extended 64-bit address stays in the 128 MiB region of its own address, the
// upper half kept, both in the target it reports and in the text it prints.
TEST(MicroMipsDecoder, JumpsKeepTheUpperHalfOfTheirAddress) {
    constexpr std::uint64_t at = 0xFFFFFFFF80001000ull;
    const std::uint32_t word = (EncodingOf(21, false, Mm32) & 0xFC000000u) | 0x100;
    listing_model model(Mm32, true);
    model.PlaceUnits(
        at, {static_cast<std::uint16_t>(word >> 16), static_cast<std::uint16_t>(word), 0x0c00});
    MipsDisassembler disassembler;
    disassembler.SetRegisterNames(2, 1);
    const decoded d = Decode(disassembler, model, Mm32, true, at);
    EXPECT_EQ(d.text, "jals 0xffffffff80000200");
    std::uint64_t target = 0;
    TargetKind kind = CarbonDisassemblerIF::TARGET_UNKNOWN;
    EXPECT_EQ(disassembler.GetBranchTarget(model, Mm32, true, at, target, kind),
              CarbonDisassemblerIF::OK);
    EXPECT_EQ(target, 0xFFFFFFFF80000200ull);
    EXPECT_EQ(kind, CarbonDisassemblerIF::TARGET_KNOWN);
}

} // namespace
