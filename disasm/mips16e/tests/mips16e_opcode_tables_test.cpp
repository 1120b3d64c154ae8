// The MIPS16e/MIPS16e2 opcode tree: its shape and ids as tables, and every halfword, every
// EXTEND pair, JAL/JALX over every selector value and gas's encodings of the MIPS16e2 forms that
// a prefix value selects, walked against the MIPS binutils' canonical mnemonic (objdump -m
// mips:16 -M no-aliases, which decodes MIPS16e2 as well).

#include "disasm/mips16e/mips16e_opcode_table.h"

#include "cores/mips/code/tests/gnu_tools.h"
#include "disasm/tests/support/compressed_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace disasm {
namespace {

constexpr std::uint32_t Mips16eConfig = Mips16eIsa << Mips32IsaShift;
constexpr std::uint32_t Mips16e2Config = Mips16e2Isa << Mips32IsaShift;

struct Mips16eTreeCounts {
    int tables = 0;
    int nodes = 0;
    int instructions = 0;
    int reserved = 0;
    int deepest = 0;
    std::multiset<std::uint32_t> ids;
};

void Mips16eVisit(const OpcodeEntry* table, std::size_t size, int depth,
                  std::set<const OpcodeEntry*>& seen, Mips16eTreeCounts& counts) {
    counts.deepest = std::max(counts.deepest, depth);
    if (!seen.insert(table).second) {
        return;
    }
    ++counts.tables;
    for (std::size_t i = 0; i < size; ++i) {
        const OpcodeEntry& e = table[i];
        if (e.kind == KindSubtable) {
            ++counts.nodes;
            Mips16eVisit(e.next.table, (e.mask >> e.shift) + 1, depth + 1, seen, counts);
        } else if (e.kind == KindMips16eReserved) {
            ++counts.reserved;
            EXPECT_STREQ(e.mnemonic, "");
            EXPECT_EQ(e.id, 0u);
        } else {
            ++counts.instructions;
            counts.ids.insert(e.id);
            EXPECT_NE(e.next.formatter, nullptr) << e.mnemonic;
        }
    }
}

TEST(Mips16eOpcodeTables, ShapeAndIds) {
    std::set<const OpcodeEntry*> seen;
    Mips16eTreeCounts counts;
    Mips16eVisit(Mips16eOpcodeRoot, 32, 1, seen, counts);
    EXPECT_EQ(counts.tables, 26);
    EXPECT_EQ(counts.nodes, 28);
    EXPECT_EQ(counts.instructions, 170);
    EXPECT_EQ(counts.reserved, 196);
    EXPECT_EQ(counts.nodes + counts.instructions + counts.reserved, 394);
    EXPECT_LE(counts.deepest, 5);
    std::set<std::uint32_t> expected;
    for (std::uint32_t id = 1; id <= 140; ++id) {
        if (id != 19 && id != 32 && id != 48 && id != 49) {
            expected.insert(id);
        }
    }
    EXPECT_EQ(std::set<std::uint32_t>(counts.ids.begin(), counts.ids.end()), expected);
}

struct Mips16eWalkCase {
    std::uint32_t bits;
    bool is32;
    std::uint32_t config;
    int result;
    const char* mnemonic;
    std::uint32_t id;
};

TEST(Mips16eOpcodeTables, WalkResultsByClassAndPath) {
    const Mips16eWalkCase cases[] = {
        // 64-bit forms decode in plain MIPS16e mode too.
        {0x3800, false, Mips16eConfig, 0, "ld", 90},
        // The MIPS16e2 LUI only under MIPS16e2.
        {0xf0006820, true, Mips16eConfig, WalkNotDecodable, "lui", 105},
        {0xf0006820, true, Mips16e2Config, 0, "lui", 105},
        // An extended JAL and EXTEND after EXTEND are reserved.
        {0xf0001800, true, Mips16e2Config, WalkReserved, "", 0},
        {0xf000f000, true, Mips16e2Config, WalkReserved, "", 0},
        // I8 index 6 reserved; 5 and 7 the two MOVEs; the extended I8 index 7 is MOVR32.
        {0x6600, false, Mips16e2Config, WalkReserved, "", 0},
        {0x6500, false, Mips16e2Config, 0, "move", 66},
        {0x6700, false, Mips16e2Config, 0, "move", 65},
        {0xf0006700, true, Mips16e2Config, 0, "mfc0", 119},
        {0xf0046700, true, Mips16e2Config, WalkReserved, "", 0},
        {0xf0026700, true, Mips16e2Config, 0, "dvpe", 127},
        // The extended RR: dsrl and dsra only.
        {0xf000e808, true, Mips16e2Config, 0, "dsrl", 85},
        {0xf000e80a, true, Mips16e2Config, WalkReserved, "", 0},
        // The three jr forms of JALRC; its index 3 reserved.
        {0xe800, false, Mips16eConfig, 0, "jr", 67},
        {0xe820, false, Mips16eConfig, 0, "jr", 68},
        {0xe880, false, Mips16eConfig, 0, "jr", 69},
        {0xe860, false, Mips16eConfig, WalkReserved, "", 0},
        // The same di under CLRBIT and CLRBIT_NORES.
        {0xf002670c, true, Mips16e2Config, 0, "di", 123},
        {0xf006670c, true, Mips16e2Config, 0, "di", 124},
        // No ISA code of MIPS16e.
        {0x6500, false, Mips32IsaR2 << Mips32IsaShift, WalkNotDecodable, "move", 66},
    };
    for (const auto& c : cases) {
        const OpcodeEntry* entry = nullptr;
        OpcodeFormatter formatter = nullptr;
        const int result = WalkMips16eOpcode(c.bits, c.is32, c.config, entry, formatter);
        EXPECT_EQ(result, c.result) << std::hex << c.bits;
        if (c.result == 0 || c.id != 0) {
            ASSERT_NE(entry, nullptr) << std::hex << c.bits;
            EXPECT_STREQ(entry->mnemonic, c.mnemonic) << std::hex << c.bits;
            EXPECT_EQ(entry->id, c.id) << std::hex << c.bits;
        }
        if (c.result == 0) {
            EXPECT_EQ(formatter == FormatMips16Extended, c.is32 && (c.bits >> 27) == 30)
                << std::hex << c.bits;
        }
    }
}

// Where objdump's mnemonic and the walk's entry differ by design: ours (empty: the walk finds no
// instruction), objdump's (empty: objdump decodes nothing, "extend": it shows the prefix alone).
struct Mips16eDifference {
    const char* ours;
    const char* theirs;
    const char* reason;
};
const Mips16eDifference mips16e_differences[] = {
    {"mfhi", "", "ry (bits 7..5) must be zero: the formatter refuses it, the walk does not look"},
    {"mflo", "", "ry (bits 7..5) must be zero: the formatter refuses it, the walk does not look"},
    {"jr", "", "jr ra (JALRC index 1) needs rx zero: the formatter's check"},
    {"jrc", "", "jrc ra (JALRC index 5) needs rx zero: the formatter's check"},
    {"jr", "jrc", "JALRC index 4 is stored as jr (id 69) and printed as jrc"},
    {"", "entry", "objdump decodes the original MIPS16 ENTRY, which MIPS16e reserves (RR 9)"},
    {"", "exit", "objdump decodes the original MIPS16 EXIT, which MIPS16e reserves (RR 9)"},
    {"lwl", "lwr", "LWL and LWR share LWSP index 7 (id 139); the prefix tells them apart"},
    {"swl", "swr", "SWL and SWR share SWSP index 7 (id 140); the prefix tells them apart"},
};

bool Mips16eKnownDifference(const std::string& ours, const std::string& theirs) {
    for (const auto& d : mips16e_differences) {
        if (ours == d.ours && theirs == d.theirs) {
            return true;
        }
    }
    return false;
}

TEST(Mips16eOpcodeTables, EveryEncodingWalksToObjdumpsMnemonic) {
    const std::string objdump = "/usr/bin/mips-linux-gnu-objdump";
    ASSERT_TRUE(mips_code_test::tool_present(objdump)) << "needs binutils-mips-linux-gnu";
    // Every 16-bit halfword; every EXTEND pair over every second halfword with a few fillings of
    // the prefix's immediate bits (bits 10..0); JAL and JALX over the x bit and a few targets.
    struct Item {
        std::uint32_t bits;
        bool is32;
    };
    std::vector<Item> items;
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        if (!Mips16eIs32BitInstruction(static_cast<std::uint16_t>(h))) {
            items.push_back({h, false});
        }
    }
    std::mt19937 random(108);
    for (std::uint32_t second = 0; second < 0x10000; ++second) {
        items.push_back({0xf0000000u | second, true});
        items.push_back(
            {static_cast<std::uint32_t>((0xf000u | (random() & 0x7ffu)) << 16 | second), true});
        items.push_back(
            {static_cast<std::uint32_t>((0xf000u | (random() & 0x7ffu)) << 16 | second), true});
    }
    for (std::uint32_t x = 0; x < 2; ++x) {
        for (int n = 0; n < 64; ++n) {
            items.push_back(
                {static_cast<std::uint32_t>((0x1800u | x << 10 | (random() & 0x3ffu)) << 16 |
                                            (random() & 0xffff)),
                 true});
        }
    }
    char dir[] = "/tmp/mips16e_sweep_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string base = std::string(dir) + "/";
    // The MIPS16e2 forms that one value of the prefix's fields selects, as gas encodes them.
    mips_code_test::write_file(base + "e2.s", " .set mips16\n ehb\n pause\n sync\n sync 4\n di\n"
                                              " di $16\n ei\n ei $17\n dmt\n dmt $16\n emt\n"
                                              " emt $16\n dvpe\n dvpe $16\n evpe\n evpe $16\n");
    mips_code_test::run_tool({"/usr/bin/mips-linux-gnu-as", "-mips32r2", "-mips16", "-mmips16e2",
                              "-mmt", "-o", base + "e2.o", base + "e2.s"});
    mips_code_test::run_tool({"/usr/bin/mips-linux-gnu-objcopy", "-O", "binary", "-j", ".text",
                              base + "e2.o", base + "e2.bin"});
    {
        std::ifstream in(base + "e2.bin", std::ios::binary);
        const std::string e2((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(e2.size(), 64u);
        for (std::size_t i = 0; i + 4 <= e2.size(); i += 4) {
            std::uint32_t w = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                w = w << 8 | static_cast<unsigned char>(e2[i + k]);
            }
            items.push_back({w, true});
        }
    }
    std::string bytes;
    std::map<std::uint32_t, std::size_t> at;
    for (std::size_t i = 0; i < items.size(); ++i) {
        at[static_cast<std::uint32_t>(bytes.size())] = i;
        for (int k = items[i].is32 ? 3 : 1; k >= 0; --k) {
            bytes += static_cast<char>(items[i].bits >> (8 * k));
        }
    }
    const std::string raw = base + "code.bin";
    mips_code_test::write_file(raw, bytes);
    const std::string listing = mips_code_test::run_tool(
        {objdump, "-D", "-b", "binary", "-m", "mips:16", "-EB", "-M", "no-aliases", raw});
    for (const char* name : {"code.bin", "e2.s", "e2.o", "e2.bin"}) {
        ::unlink((base + name).c_str());
    }
    ::rmdir(dir);

    std::istringstream lines(listing);
    std::string line;
    std::size_t compared = 0;
    int failures = 0;
    std::set<const OpcodeEntry*> confirmed;
    std::vector<std::pair<std::uint32_t, const OpcodeEntry*>> refused_fillings;
    while (std::getline(lines, line) && failures < 40) {
        // "   1c:\tf000 6820 \tlui\ts0,0x0"
        const std::size_t colon = line.find(":\t");
        if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") < colon) {
            continue;
        }
        const std::uint32_t address = std::stoul(line.substr(0, colon), nullptr, 16);
        const auto found = at.find(address);
        if (found == at.end()) {
            continue;
        }
        const std::size_t tab = line.find('\t', colon + 2);
        const std::string text = tab == std::string::npos ? "" : line.substr(tab + 1);
        const std::string theirs = text.substr(0, text.find('\t'));
        const Item& item = items[found->second];
        const OpcodeEntry* entry = nullptr;
        OpcodeFormatter formatter = nullptr;
        const int result =
            WalkMips16eOpcode(item.bits, item.is32, Mips16e2Config, entry, formatter);
        const std::string ours = result == 0 ? entry->mnemonic : "";
        ++compared;
        // objdump shows an undecodable EXTEND pair as the prefix alone.
        const bool decodes =
            theirs != "(bad)" && theirs != ".word" && theirs != ".short" && theirs != "extend";
        const std::string shown = decodes ? theirs : "";
        if (ours == shown) {
            if (result == 0) {
                confirmed.insert(entry);
            }
            continue;
        }
        if (Mips16eKnownDifference(ours, shown)) {
            continue;
        }
        // objdump shows the prefix alone where it refuses a value of the prefix's immediate
        // bits, which the walk does not select on: fine where another filling of the same entry
        // decodes as the entry.
        if (theirs == "extend" && item.is32 && result == 0) {
            refused_fillings.emplace_back(item.bits, entry);
            continue;
        }
        ++failures;
        ADD_FAILURE() << std::hex << "0x" << item.bits << ": objdump \"" << text << "\", ours \""
                      << ours << "\" (walk " << result << ")";
    }
    for (const auto& [bits, entry] : refused_fillings) {
        if (confirmed.count(entry) == 0 && failures++ < 40) {
            ADD_FAILURE() << std::hex << "0x" << bits << ": objdump decodes no filling of "
                          << entry->mnemonic << " (id " << std::dec << entry->id << ")";
        }
    }
    EXPECT_GT(compared, 250000u);
}

// The fixtures (gcc -mips16, gas MIPS16e2 and other forms) walk to the entries objdump lists for
// them.
TEST(Mips16eOpcodeTables, CompiledCodeWalksToObjdumpsMnemonic) {
    const auto listing = disasm_test::CompressedFixtureListing("mips16");
    ASSERT_GT(listing.size(), 400u);
    int failures = 0;
    for (const auto& i : listing) {
        const OpcodeEntry* entry = nullptr;
        OpcodeFormatter formatter = nullptr;
        const int result =
            WalkMips16eOpcode(i.bits, !i.is16, i.isa == "mips16e2" ? Mips16e2Config : Mips16eConfig,
                              entry, formatter);
        const std::string ours = result == 0 ? entry->mnemonic : "";
        if (ours == i.mnemonic || Mips16eKnownDifference(ours, i.mnemonic)) {
            continue;
        }
        ADD_FAILURE() << i.fixture << std::hex << " 0x" << i.bits << ": objdump \"" << i.text
                      << "\", ours \"" << ours << "\" (walk " << std::dec << result << ")";
        ASSERT_LT(++failures, 40);
    }
}

} // namespace
} // namespace disasm
