// The microMIPS opcode tree: its shape and ids as tables, the walk's results by class, release
// and path, and every 16-bit halfword and every leaf of the 32-bit tree (a few fillings of the
// bits its path leaves open) against the MIPS binutils' canonical mnemonic (objdump -m
// mips:micromips -M no-aliases), which decodes the editions before release 6.

#include "disasm/micromips/micromips_opcode_table.h"

#include "cores/mips/code/tests/gnu_tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace disasm {
namespace {

constexpr std::uint32_t MicroMipsConfig(std::uint32_t isa, bool dsp = false) {
    return isa << Mips32IsaShift | (dsp ? Mips32FlagDsp : 0);
}

struct MicroMipsTreeCounts {
    int tables = 0;
    int nodes = 0;
    int selectors = 0;
    int instructions = 0;
    int reserved = 0;
    int deepest = 0;
    std::set<std::uint32_t> ids;
};

void MicroMipsVisit(const OpcodeEntry* table, std::size_t size, int depth,
                    std::set<const OpcodeEntry*>& seen, MicroMipsTreeCounts& counts) {
    counts.deepest = std::max(counts.deepest, depth);
    if (!seen.insert(table).second) {
        return;
    }
    ++counts.tables;
    for (std::size_t i = 0; i < size; ++i) {
        const OpcodeEntry& e = table[i];
        if (e.kind == KindSubtable) {
            ++counts.nodes;
            MicroMipsVisit(e.next.table, (e.mask >> e.shift) + 1, depth + 1, seen, counts);
        } else if (e.kind == KindConditional) {
            ++counts.selectors;
            MicroMipsVisit(e.next.table, 2, depth + 1, seen, counts);
        } else if (e.kind == KindMicroMipsReserved) {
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

TEST(MicroMipsOpcodeTables, ShapeAndIds) {
    std::set<const OpcodeEntry*> seen;
    MicroMipsTreeCounts counts;
    MicroMipsVisit(MicroMipsOpcodeRoot, 64, 1, seen, counts);
    EXPECT_EQ(counts.tables, 131);
    EXPECT_EQ(counts.nodes, 117);
    EXPECT_EQ(counts.selectors, 74);
    EXPECT_EQ(counts.instructions, 679);
    EXPECT_EQ(counts.reserved, 808);
    EXPECT_EQ(counts.nodes + counts.selectors + counts.instructions + counts.reserved, 1678);
    EXPECT_LE(counts.deepest, 5);
    const std::set<std::uint32_t> absent{35,  63,  65,  101, 112, 113, 132, 151,
                                         165, 166, 167, 171, 205, 286, 290, 294,
                                         298, 468, 482, 486, 490, 494, 498, 502};
    std::set<std::uint32_t> expected;
    for (std::uint32_t id = 1; id <= 587; ++id) {
        if (absent.count(id) == 0) {
            expected.insert(id);
        }
    }
    EXPECT_EQ(counts.ids, expected);
}

struct MicroMipsWalkCase {
    std::uint32_t bits;
    bool is16;
    std::uint32_t config;
    int result;
    const char* mnemonic;
    std::uint32_t id;
};

TEST(MicroMipsOpcodeTables, WalkResultsByClassReleaseAndPath) {
    const std::uint32_t mm32 = MicroMipsConfig(MicroMips32Isa);
    const std::uint32_t mm32dsp = MicroMipsConfig(MicroMips32Isa, true);
    const std::uint32_t mm64 = MicroMipsConfig(MicroMips64Isa);
    const std::uint32_t r6 = MicroMipsConfig(MicroMips32R6Isa);
    const MicroMipsWalkCase cases[] = {
        {0x0c00, true, mm32, 0, "move", 38},
        {0xa4000000, false, mm32, WalkReserved, "", 0}, // major 41
        {0xc4000000, false, mm32, WalkReserved, "", 0}, // major 49
        {0xe4000000, false, mm32, WalkReserved, "", 0}, // major 57
        {0x00000098, false, mm32, WalkNotDecodable, "mulu", 455},
        {0x00000098, false, r6, 0, "mulu", 455},
        {0x4400, true, r6, 0, "not", 530},
        {0x4400, true, mm32, 0, "not", 40},
        {0x0000007c, false, mm32, WalkNotDecodable, "mfhi", 337},
        {0x0000007c, false, mm32dsp, 0, "mfhi", 337},
        {0x00000d7c, false, mm32, 0, "mfhi", 139},
        {0x00000abc, false, mm32, WalkNotDecodable, "madd", 331},
        {0x0000d37c, false, mm32dsp, 0, "iret", 566},
        {0x0000d37c, false, mm32, WalkNotDecodable, "iret", 566},
        {0x54000005, false, mm32, 0, "cmp", 437},
        {0x58000000, false, mm64, 0, "dsll", 479},
        {0x58000000, false, mm32, WalkNotDecodable, "dsll", 479},
        {0x00000010, false, mm32, 0, "sllv", 195},
        {0x5c000000, false, mm64, 0, "daddiu", 469},
        {0x5c000000, false, mm32, WalkNotDecodable, "daddiu", 469},
    };
    for (const auto& c : cases) {
        const OpcodeEntry* entry = nullptr;
        const int result = WalkMicroMipsOpcode(c.bits, c.is16, c.config, entry);
        EXPECT_EQ(result, c.result) << std::hex << c.bits;
        if (c.id != 0) {
            ASSERT_NE(entry, nullptr) << std::hex << c.bits;
            EXPECT_STREQ(entry->mnemonic, c.mnemonic) << std::hex << c.bits;
            EXPECT_EQ(entry->id, c.id) << std::hex << c.bits;
        }
    }
}

// Words of every leaf of the 32-bit tree under the editions before release 6: the bits each path
// selects by, with random fillings of the others. A table is indexed by the bits of selectMask
// from its lowest (none for a release selector's pair, which holds the edition at index 0).
void MicroMipsLeafWords(const OpcodeEntry* table, std::size_t size, std::uint32_t selectMask,
                        std::uint32_t fixedMask, std::uint32_t fixedValue, std::mt19937& random,
                        std::vector<std::uint32_t>& words) {
    const std::uint32_t shift = selectMask == 0 ? 0 : __builtin_ctz(selectMask);
    for (std::size_t i = 0; i < size; ++i) {
        const OpcodeEntry& e = table[i];
        const std::uint32_t selectValue =
            selectMask == 0 ? 0 : static_cast<std::uint32_t>(i) << shift;
        // Indexes whose overlapped bits disagree with the parents' are unreachable.
        if ((selectValue & fixedMask) != (fixedValue & selectMask)) {
            continue;
        }
        const std::uint32_t m = fixedMask | selectMask;
        const std::uint32_t v = fixedValue | selectValue;
        if (e.kind == KindSubtable) {
            MicroMipsLeafWords(e.next.table, (e.mask >> e.shift) + 1, e.mask, m, v, random, words);
        } else if (e.kind == KindConditional) {
            MicroMipsLeafWords(e.next.table, 1, 0, m, v, random, words);
        } else {
            words.push_back(v);
            for (int n = 0; n < 6; ++n) {
                words.push_back(v | (static_cast<std::uint32_t>(random()) & ~m));
            }
        }
    }
}

// Where objdump's mnemonic and the walk's entry differ by design: ours (empty: the walk finds no
// instruction in the editions before release 6) and objdump's (empty: it decodes nothing).
struct MicroMipsDifference {
    const char* ours;
    const char* theirs;
    const char* reason;
};
const MicroMipsDifference micromips_differences[] = {
    {"sub", "neg", "objdump names sub with rs zero neg"},
    {"subu", "negu", "objdump names subu with rs zero negu"},
    {"nor", "not", "objdump names nor with rt zero not"},
    {"jalr", "jr", "objdump names jalr with rt zero jr"},
    {"jalr.hb", "jr.hb", "objdump names jalr.hb with rt zero jr.hb"},
    {"jalrs", "jrs", "objdump names jalrs with rt zero jrs"},
    {"jalrs.hb", "jrs.hb", "objdump names jalrs.hb with rt zero jrs.hb"},
    {"ori", "dli", "objdump names ori from zero dli (its 64-bit load-immediate alias)"},
    {"", "lsa", "objdump decodes MSA's LSA (POOL32A bits 5..0 0x20); the tree has no MSA"},
    {"", "ldp", "the tree gives LDP to microMIPS64 release 6 only"},
    {"", "sdp", "the tree gives SDP to microMIPS64 release 6 only"},
    {"", "ldm", "the tree gives LDM to microMIPS64 release 6 only"},
    {"", "sdm", "the tree gives SDM to microMIPS64 release 6 only"},
    {"cmp", "", "cmp is release 6 (class base here); the GNU tools lack microMIPS release 6"},
    {"dsub", "dneg", "objdump names dsub with rs zero dneg"},
    {"dsubu", "dnegu", "objdump names dsubu with rs zero dnegu"},
    {"", "dlsa", "objdump has DLSA at POOL32S000 index 4; the tree at index 33"},
    {"dlsa", "", "objdump has DLSA at POOL32S000 index 4; the tree at index 33"},
    {"", "dsbh", "the tree gives DSBH to microMIPS64 release 6 only"},
    {"", "dshd", "the tree gives DSHD to microMIPS64 release 6 only"},
    {"", "ldl", "the tree reserves POOL32C 4 (LDL of microMIPS64)"},
    {"", "ldr", "the tree reserves POOL32C 5 (LDR of microMIPS64)"},
    {"", "sdl", "the tree reserves POOL32C 12 (SDL of microMIPS64)"},
    {"", "sdr", "the tree reserves POOL32C 13 (SDR of microMIPS64)"},
};

bool MicroMipsKnownDifference(const std::string& ours, const std::string& theirs,
                              const std::string& text) {
    // objdump decodes MSA under the microMIPS majors; the tree has no MSA.
    if (ours.empty() && text.find("$w") != std::string::npos) {
        return true;
    }
    for (const auto& d : micromips_differences) {
        if (ours == d.ours && theirs == d.theirs) {
            return true;
        }
    }
    return false;
}

bool MicroMipsFpuFamily(const OpcodeEntry* entry) {
    const OpcodeFormatter f = entry->next.formatter;
    return f == FormatMicroMipsFpuMultiplyAdd || f == FormatMicroMipsFpuArith ||
           f == FormatMicroMipsFpuConvert || f == FormatMicroMipsFpuCompare;
}

TEST(MicroMipsOpcodeTables, EveryEncodingWalksToObjdumpsMnemonic) {
    const std::string objdump = "/usr/bin/mips-linux-gnu-objdump";
    ASSERT_TRUE(mips_code_test::tool_present(objdump)) << "needs binutils-mips-linux-gnu";
    struct Item {
        std::uint32_t bits;
        bool is16;
    };
    std::vector<Item> items;
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        if (!MicroMipsIs32BitInstruction(static_cast<std::uint16_t>(h))) {
            items.push_back({h, true});
        }
    }
    std::mt19937 random(105);
    std::vector<std::uint32_t> words;
    MicroMipsLeafWords(MicroMipsOpcodeRoot, 64, 0xfc000000u, 0, 0, random, words);
    for (const std::uint32_t w : words) {
        if (MicroMipsIs32BitInstruction(static_cast<std::uint16_t>(w >> 16))) {
            items.push_back({w, false});
        }
    }
    std::string bytes;
    std::map<std::uint32_t, std::size_t> at;
    for (std::size_t i = 0; i < items.size(); ++i) {
        at[static_cast<std::uint32_t>(bytes.size())] = i;
        for (int k = items[i].is16 ? 1 : 3; k >= 0; --k) {
            bytes += static_cast<char>(items[i].bits >> (8 * k));
        }
    }
    char dir[] = "/tmp/micromips_sweep_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string raw = std::string(dir) + "/code.bin";
    mips_code_test::write_file(raw, bytes);
    const std::string listing = mips_code_test::run_tool(
        {objdump, "-D", "-b", "binary", "-m", "mips:micromips", "-EB", "-M", "no-aliases", raw});
    ::unlink(raw.c_str());
    ::rmdir(dir);

    const std::uint32_t config = MicroMipsConfig(MicroMips64Isa, true);
    std::istringstream lines(listing);
    std::string line;
    std::size_t compared = 0;
    int failures = 0;
    std::set<const OpcodeEntry*> confirmed;
    std::vector<std::pair<std::uint32_t, const OpcodeEntry*>> refused;
    while (std::getline(lines, line) && failures < 40) {
        const std::size_t colon = line.find(":\t");
        if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") < colon) {
            continue;
        }
        const auto found = at.find(std::stoul(line.substr(0, colon), nullptr, 16));
        if (found == at.end()) {
            continue;
        }
        const std::size_t tab = line.find('\t', colon + 2);
        const std::string text = tab == std::string::npos ? "" : line.substr(tab + 1);
        const std::string mnemonic = text.substr(0, text.find('\t'));
        const std::string theirs =
            mnemonic == "(bad)" || mnemonic == ".word" || mnemonic == ".short" ? "" : mnemonic;
        const Item& item = items[found->second];
        const OpcodeEntry* entry = nullptr;
        const int result = WalkMicroMipsOpcode(item.bits, item.is16, config, entry);
        const std::string ours = result == 0 ? entry->mnemonic : "";
        ++compared;
        if (ours == theirs ||
            (result == 0 && MicroMipsFpuFamily(entry) && theirs.rfind(ours + ".", 0) == 0)) {
            if (result == 0) {
                confirmed.insert(entry);
            }
            continue;
        }
        if (MicroMipsKnownDifference(ours, theirs, text)) {
            continue;
        }
        // objdump refuses a value of a field that must hold zero or one of a few values, which
        // the walk does not select on: fine where another filling of the entry decodes as it.
        if (theirs.empty() && result == 0) {
            refused.emplace_back(item.bits, entry);
            continue;
        }
        ++failures;
        ADD_FAILURE() << std::hex << "0x" << item.bits << ": objdump \"" << text << "\", ours \""
                      << ours << "\" (walk " << result << ")";
    }
    std::set<const OpcodeEntry*> reported;
    for (const auto& [bits, entry] : refused) {
        if (confirmed.count(entry) == 0 && reported.insert(entry).second && failures++ < 80) {
            ADD_FAILURE() << std::hex << "0x" << bits << ": objdump decodes no filling of "
                          << entry->mnemonic << " (id " << std::dec << entry->id << ")";
        }
    }
    EXPECT_GT(compared, 25000u);
}

} // namespace
} // namespace disasm
