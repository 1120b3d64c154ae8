// The microMIPS opcode tree: its shape and ids as tables, the walk's results by class, release
// and path, and every 16-bit halfword and every leaf of the 32-bit tree (a few fillings of the
// bits its path leaves open) against the MIPS binutils' canonical mnemonic (objdump -m
// mips:micromips -M no-aliases), which decodes the editions before release 6, with capstone's
// microMIPS mode second where a stated difference lets a word pass, and the release-6
// edition against llvm-objdump-14 (the GNU tools have no microMIPS release 6).

#include "disasm/micromips/micromips_opcode_table.h"

#include "cores/mips/code/tests/gnu_tools.h"
#include "disasm/tests/support/compressed_fixtures.h"
#include "disasm/tests/support/micromips_leaves.h"
#include "disasm/tests/support/second_oracles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace disasm {
namespace {

using disasm_test::MicroMipsLeafWords;

// Ties the microMIPS opcode tree to fixed counts, hand-picked walks and the readings of outside
// disassemblers. Apart from the recursive shape count, the checks go through WalkMicroMipsOpcode,
// under a configuration word that joins an ISA value with an optional DSP flag. The two sweeps
// pack their test words into one big-endian image, remember which byte offset each word starts at,
// and use that offset to pair listing lines with walks. A mismatch is first looked up in a table
// of stated differences. A word the tool refuses but the walk accepts is held back until the
// listing has been read, since another filling of the same entry may still confirm it. The fixture
// test walks listed compiled code instead and shares the binutils difference table.
constexpr std::uint32_t MicroMipsConfig(std::uint32_t isa, bool dsp = false) {
    return isa << Mips32IsaShift | (dsp ? Mips32FlagDsp : 0);
}

// Totals gathered over one traversal. Entries are counted once per distinct table, however many
// parents point to it, and ids is a set because several entries may carry the same id.
struct MicroMipsTreeCounts {
    int tables = 0;
    int nodes = 0;
    int selectors = 0;
    int instructions = 0;
    int reserved = 0;
    int deepest = 0;
    std::set<std::uint32_t> ids;
};

// Walks the tree depth first and adds each table's entries to counts. The caller gives the table's
// size, since a bare pointer carries none, and the same seen set must be passed through the whole
// traversal.
void MicroMipsVisit(const OpcodeEntry* table, std::size_t size, int depth,
                    std::set<const OpcodeEntry*>& seen, MicroMipsTreeCounts& counts) {
    // Recorded before the repeat check, so a shared table reached again by a longer path still
    // raises the maximum.
    counts.deepest = std::max(counts.deepest, depth);
    // Subtables may be shared between parents. Without this stop their entries would be counted
    // once per parent and the fixed totals would not hold.
    if (!seen.insert(table).second) {
        return;
    }
    ++counts.tables;
    for (std::size_t i = 0; i < size; ++i) {
        const OpcodeEntry& e = table[i];
        if (e.kind == KindSubtable) {
            ++counts.nodes;
            // The child's size comes from the selecting field: a mask of 0x38 with shift 3 gives 7
            // + 1 = 8 entries. This relies on the mask being one contiguous run of bits that
            // starts at shift.
            MicroMipsVisit(e.next.table, (e.mask >> e.shift) + 1, depth + 1, seen, counts);
        } else if (e.kind == KindConditional) {
            ++counts.selectors;
            // A conditional entry picks between two alternatives by configuration and not by
            // opcode bits, so its table has two entries. Both are visited, which makes the counts
            // independent of any release.
            MicroMipsVisit(e.next.table, 2, depth + 1, seen, counts);
        } else if (e.kind == KindMicroMipsReserved) {
            ++counts.reserved;
            EXPECT_STREQ(e.mnemonic, "");
            EXPECT_EQ(e.id, 0u);
        } else {
            // Whatever is neither a subtable, a conditional nor reserved is taken to be an
            // instruction, so an entry of a new kind would land here and must have a formatter.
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
    // The root plus 117 subtable and 74 conditional entries make 192 references to 131 distinct
    // tables, so 61 of them reach a table already visited. Adding or sharing a table changes these
    // figures together.
    EXPECT_EQ(counts.tables, 131);
    EXPECT_EQ(counts.nodes, 117);
    EXPECT_EQ(counts.selectors, 74);
    EXPECT_EQ(counts.instructions, 679);
    EXPECT_EQ(counts.reserved, 808);
    EXPECT_EQ(counts.nodes + counts.selectors + counts.instructions + counts.reserved, 1678);
    EXPECT_LE(counts.deepest, 5);
    // Ids within 1 to 587 that no entry uses. An id given to a new instruction must be taken out
    // of this list.
    const std::set<std::uint32_t> absent{35,  63,  65,  101, 112, 113, 132, 151,
                                         165, 166, 167, 171, 205, 286, 290, 294,
                                         298, 468, 482, 486, 490, 494, 498, 502};
    std::set<std::uint32_t> expected;
    // 587 ids less the 24 absent ones leave 563, against 679 instruction entries, so many entries
    // repeat an id. Comparing whole sets catches both a lost id and a stray one, such as 0 or 588.
    for (std::uint32_t id = 1; id <= 587; ++id) {
        if (absent.count(id) == 0) {
            expected.insert(id);
        }
    }
    EXPECT_EQ(counts.ids, expected);
}

// One expected walk. A result of 0 means an instruction was found, and an id of 0 marks a row
// whose entry is not examined.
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
    // Many rows come in pairs that differ in one input. Halfword 0x4400 is "not" in both editions
    // but with id 40 before release 6 and id 530 in it, and 0x58000000 yields dsll for microMIPS64
    // but is refused for microMIPS32.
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
        // This also covers WalkNotDecodable rows: the walk must still hand back the entry it
        // reached when the configuration rules it out, as with mulu (455) before release 6.
        if (c.id != 0) {
            ASSERT_NE(entry, nullptr) << std::hex << c.bits;
            EXPECT_STREQ(entry->mnemonic, c.mnemonic) << std::hex << c.bits;
            EXPECT_EQ(entry->id, c.id) << std::hex << c.bits;
        }
    }
}

// Where objdump's mnemonic and the walk's entry differ by design: ours (empty: the walk finds no
// instruction in the editions before release 6) and objdump's (empty: it decodes nothing).
struct MicroMipsDifference {
    // Both names are compared whole and exactly, so a row for "sub" does not cover "subu".
    const char* ours;
    const char* theirs;
    // Printed when capstone's reading contradicts the row; it plays no part in matching.
    const char* reason;
    // The mnemonic capstone's microMIPS mode reads such a 32-bit word as ("": nothing).
    const char* capstone = "";
};
// A row without a fourth value expects capstone to decode nothing for its words. An encoding that
// sits at different places in the two decoders needs two rows, one for each side being empty, as
// dlsa has.
const MicroMipsDifference micromips_differences[] = {
    {"sub", "neg", "objdump names sub with rs zero neg", "sub"},
    {"subu", "negu", "objdump names subu with rs zero negu", "subu"},
    {"nor", "not", "objdump names nor with rt zero not", "not"},
    {"jalr", "jr", "objdump names jalr with rt zero jr", "jr"},
    {"jalr.hb", "jr.hb", "objdump names jalr.hb with rt zero jr.hb"},
    {"jalrs", "jrs", "objdump names jalrs with rt zero jrs", "jalrs"},
    {"jalrs.hb", "jrs.hb", "objdump names jalrs.hb with rt zero jrs.hb"},
    {"ori", "dli", "objdump names ori from zero dli (its 64-bit load-immediate alias)", "ori"},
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

// Returns the row that excuses a mismatch, or null if there is none. The rows have static storage,
// so callers may keep the pointer after the call.
const MicroMipsDifference* MicroMipsKnownDifference(const std::string& ours,
                                                    const std::string& theirs,
                                                    const std::string& text) {
    // objdump decodes MSA under the microMIPS majors; the tree has no MSA.
    static const MicroMipsDifference msa{"", "", "objdump decodes MSA; the tree has none"};
    // MSA vector registers print as $w followed by a number, so the operand text gives such
    // instructions away without a row for each. LSA works on general registers and escapes this
    // test, which is why it has its own row.
    if (ours.empty() && text.find("$w") != std::string::npos) {
        return &msa;
    }
    for (const auto& d : micromips_differences) {
        if (ours == d.ours && theirs == d.theirs) {
            return &d;
        }
    }
    return nullptr;
}

// Tells whether an entry's mnemonic lacks the format suffix that the tools print. Callers then
// accept a name that starts with ours plus a dot: "add" would accept "add.s" but not "addu". They
// test for a walk result of 0 first, because the entry is dereferenced here and may otherwise be
// null.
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
    // Halfwords that open a 32-bit instruction are left out, as the disassembler would swallow the
    // next item as their second half and lose step with the offsets.
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        if (!MicroMipsIs32BitInstruction(static_cast<std::uint16_t>(h))) {
            items.push_back({h, true});
        }
    }
    // The fixed seed gives the same fillings on each run, so a reported word can be reproduced.
    std::mt19937 random(105);
    std::vector<std::uint32_t> words;
    // The 64 root entries and the mask 0xfc000000 belong together: the top six bits select the
    // major opcode.
    MicroMipsLeafWords(MicroMipsOpcodeRoot, 64, 0xfc000000u, 0, 0, random, words);
    for (const std::uint32_t w : words) {
        // Leaf words under 16-bit majors are dropped, because a disassembler would read them as
        // two short instructions; the loop above already supplies the 16-bit forms.
        if (MicroMipsIs32BitInstruction(static_cast<std::uint16_t>(w >> 16))) {
            items.push_back({w, false});
        }
    }
    std::string bytes;
    // Maps an item's byte offset in the image to its index. A 16-bit item followed by two 32-bit
    // ones gives the keys 0, 2 and 6.
    std::map<std::uint32_t, std::size_t> at;
    for (std::size_t i = 0; i < items.size(); ++i) {
        at[static_cast<std::uint32_t>(bytes.size())] = i;
        // Writes the most significant byte first, to match -EB: 0x0c00 becomes 0c 00. For a 32-bit
        // word this also puts the upper halfword, which decides the length, in front.
        for (int k = items[i].is16 ? 1 : 3; k >= 0; --k) {
            bytes += static_cast<char>(items[i].bits >> (8 * k));
        }
    }
    char dir[] = "/tmp/micromips_sweep_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string raw = std::string(dir) + "/code.bin";
    mips_code_test::write_file(raw, bytes);
    // A raw binary has no code section, hence -D, and its addresses start at 0, so they equal the
    // offsets kept above.
    const std::string listing = mips_code_test::run_tool(
        {objdump, "-D", "-b", "binary", "-m", "mips:micromips", "-EB", "-M", "no-aliases", raw});
    ::unlink(raw.c_str());
    ::rmdir(dir);

    // The 64-bit edition with DSP opens entries that need either one, such as dsll and the
    // accumulator form of mfhi, which would otherwise come back as not decodable.
    const std::uint32_t config = MicroMipsConfig(MicroMips64Isa, true);
    std::istringstream lines(listing);
    std::string line;
    std::size_t compared = 0;
    int failures = 0;
    std::set<const OpcodeEntry*> confirmed;
    std::vector<std::pair<std::uint32_t, const OpcodeEntry*>> refused;
    struct settled_word {
        std::uint32_t bits;
        const MicroMipsDifference* row;
    };
    std::vector<settled_word> settled;
    while (std::getline(lines, line) && failures < 40) {
        const std::size_t colon = line.find(":\t");
        // The colon itself is outside the accepted characters, so a clean hexadecimal address
        // makes the search stop exactly at the colon. Any earlier stop means the line is not an
        // instruction line.
        if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") < colon) {
            continue;
        }
        const auto found = at.find(std::stoul(line.substr(0, colon), nullptr, 16));
        if (found == at.end()) {
            continue;
        }
        // The raw bytes stand between the first tab and the next one, with the instruction after
        // that. From "move\tzero,zero" the mnemonic is "move", and the full text is kept for the
        // MSA test and for messages.
        const std::size_t tab = line.find('\t', colon + 2);
        const std::string text = tab == std::string::npos ? "" : line.substr(tab + 1);
        const std::string mnemonic = text.substr(0, text.find('\t'));
        // The three placeholders for undecodable data become an empty name, the same form the
        // walk's failure takes below, so two refusals compare as equal.
        const std::string theirs =
            mnemonic == "(bad)" || mnemonic == ".word" || mnemonic == ".short" ? "" : mnemonic;
        const Item& item = items[found->second];
        const OpcodeEntry* entry = nullptr;
        const int result = WalkMicroMipsOpcode(item.bits, item.is16, config, entry);
        const std::string ours = result == 0 ? entry->mnemonic : "";
        ++compared;
        if (ours == theirs ||
            (result == 0 && MicroMipsFpuFamily(entry) && theirs.rfind(ours + ".", 0) == 0)) {
            // When both sides refuse the word, the names agree but there is no instruction entry
            // to confirm.
            if (result == 0) {
                confirmed.insert(entry);
            }
            continue;
        }
        // Must come before the refusal test below. Rows with an empty objdump name, such as cmp,
        // would otherwise be held back and fail later for want of a confirming word.
        if (const MicroMipsDifference* row = MicroMipsKnownDifference(ours, theirs, text)) {
            // MSA words and 16-bit forms are accepted on the row alone; the rest go on to
            // capstone.
            if (!item.is16 && text.find("$w") == std::string::npos)
                settled.push_back({item.bits, row});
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
    // Runs after the listing loop because the confirming word may follow the refused one.
    for (const auto& [bits, entry] : refused) {
        // The order of the conditions matters: an entry is reported once, and failures grows only
        // for a newly reported entry. The first loop stops at 40, so at least 40 reports are left
        // for this one.
        if (confirmed.count(entry) == 0 && reported.insert(entry).second && failures++ < 80) {
            ADD_FAILURE() << std::hex << "0x" << bits << ": objdump decodes no filling of "
                          << entry->mnemonic << " (id " << std::dec << entry->id << ")";
        }
    }
    // Guards against a listing that is empty or no longer parses, which would otherwise pass with
    // nothing compared. The 16-bit majors cover 24576 halfwords, so the 16-bit items alone cannot
    // reach this floor.
    EXPECT_GT(compared, 25000u);
    // capstone's microMIPS mode, second: each 32-bit word a stated difference lets pass reads
    // there as the row says (the tree's or objdump's name, or nothing).
    std::vector<std::uint32_t> settledWords;
    for (const settled_word& w : settled)
        settledWords.push_back(w.bits);
    // Texts are paired with the settled words by position, so the words must be passed in the same
    // order and the sizes must agree before any indexing.
    const std::vector<std::string> capstone = disasm_test::SecondOracleTexts(
        disasm_test::second_oracle::capstone, settledWords,
        disasm_test::OracleMachine(MicroMipsConfig(MicroMips64Isa, true)), 0x10000000);
    ASSERT_EQ(capstone.size(), settled.size());
    for (std::size_t i = 0; i < settled.size(); ++i) {
        const std::string read = disasm_test::SecondOracleDecodes(capstone[i])
                                     ? disasm_test::SecondOracleMnemonic(capstone[i])
                                     : "";
        EXPECT_EQ(read, settled[i].row->capstone)
            << std::hex << "0x" << settled[i].bits << ": " << settled[i].row->reason;
    }
    // Keeps the capstone check from passing with few or no words to examine.
    EXPECT_GT(settled.size(), 100u);
}

// Where llvm's mnemonic and the walk's entry differ by design in release 6 (llvm names the 16-bit
// forms with a "16" suffix, which is stripped before this table is read). An entry llvm names
// otherwise counts as confirmed by that name.
const MicroMipsDifference micromips_r6_differences[] = {
    {"addiu", "addiusp", "llvm names the 16-bit addiu forms by their operands"},
    {"addiu", "addius5", "llvm names the 16-bit addiu forms by their operands"},
    {"addiu", "addiur2", "llvm names the 16-bit addiu forms by their operands"},
    {"addiu", "addiur1sp", "llvm names the 16-bit addiu forms by their operands"},
    {"jalrc", "jalr", "llvm names the release-6 16-bit jalrc jalr"},
    {"ror", "rotr", "llvm's name of ror"},
    {"rorv", "rotrv", "llvm's name of rorv"},
    {"lwm", "lwm32", "llvm names the 32-bit lwm by its size"},
    {"swm", "swm32", "llvm names the 32-bit swm by its size"},
    {"sll", "nop", "llvm names the zero word nop"},
    {"sub", "neg", "llvm names sub with rs zero neg"},
    {"nor", "not", "llvm names nor with rt zero not"},
    {"aui", "lui", "llvm names aui with rs zero lui"},
    // The compact-branch majors: one entry for the group, the formatter names the member.
    {"bovc", "beqzalc", "a member of the bovc group"},
    {"bovc", "beqc", "a member of the bovc group"},
    {"bnvc", "bnec", "a member of the bnvc group"},
    {"bnvc", "bnezalc", "a member of the bnvc group"},
    {"bgeuc", "bgezalc", "a member of the bgeuc group"},
    {"bgeuc", "blezalc", "a member of the bgeuc group"},
    {"bltuc", "bltzalc", "a member of the bltuc group"},
    {"bltuc", "bgtzalc", "a member of the bltuc group"},
    {"bgec", "bgezc", "a member of the bgec group"},
    {"bgec", "blezc", "a member of the bgec group"},
    {"bltc", "bltzc", "a member of the bltc group"},
    {"bltc", "bgtzc", "a member of the bltc group"},
    {"beqzc", "jic", "a member of the beqzc group"},
    {"bnezc", "jialc", "a member of the bnezc group"},
    {"beqzc", "jialc", "a member of the beqzc group"},
    {"bnezc", "jic", "a member of the bnezc group"},
    {"srlv", "clz", "llvm-14 reads POOL32A000 index 10 as the release-6 clz"},
    {"", "shllv.ph", "llvm-14 puts shllv.ph at POOL32A index 14, which the tree reserves"},
    {"", "dvp", "llvm-14 decodes dvp at POOL32Axf101 index 12, which the tree reserves"},
    {"", "evp", "llvm-14 decodes evp at POOL32Axf101 index 28, which the tree reserves"},
    {"", "sigrie", "llvm-14 decodes sigrie, which the tree reserves"},
    {"", "cmpgu.lt.qb", "llvm-14 decodes cmpgu.lt.qb at an encoding the tree reserves"},
};

// Entries llvm-14 decodes no filling of in microMIPS release 6 with DSP: EVA, virtualisation,
// MCU and coprocessor-2 forms, and DSP, floating-point and system forms it leaves to other
// editions or encodings.
bool MicroMipsR6Unknown(std::uint32_t id) {
    // Ids, not entries, are listed, so one number excuses all entries that share it. The end of
    // the release 6 sweep fails if llvm turns out to decode one of them.
    static const std::set<std::uint32_t> ids{
        39,  54,  86,  89,  93,  94,  97,  103, 178, 185, 228, 270, 282, 283, 287, 288,
        289, 295, 296, 342, 344, 349, 386, 392, 393, 396, 428, 545, 546, 547, 548, 549,
        550, 551, 552, 555, 556, 557, 558, 567, 568, 572, 574, 578, 579, 580, 581, 584};
    return ids.count(id) != 0;
}

// A plain yes or no suffices here: release 6 differences are not passed on to a second
// disassembler, so no row has to be kept.
bool MicroMipsR6KnownDifference(const std::string& ours, const std::string& theirs) {
    for (const auto& d : micromips_r6_differences) {
        if (ours == d.ours && theirs == d.theirs) {
            return true;
        }
    }
    return false;
}

TEST(MicroMipsOpcodeTables, Release6WalksToLlvmsMnemonic) {
    const std::string llvm = "/usr/bin/llvm-objdump-14";
    ASSERT_TRUE(mips_code_test::tool_present(llvm)) << "needs llvm-14";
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
    std::mt19937 random(106);
    std::vector<std::uint32_t> words;
    MicroMipsLeafWords(MicroMipsOpcodeRoot, 64, 0xfc000000u, 0, 0, random, words, 1);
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
    char dir[] = "/tmp/micromips_r6_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string raw = std::string(dir) + "/code.bin";
    const std::string object = std::string(dir) + "/code.o";
    mips_code_test::write_file(raw, bytes);
    // llvm-objdump reads object files, so the raw bytes are wrapped in an ELF file. The data
    // section is renamed and flagged as code because -d covers only code sections, and stripping
    // removes the symbols objcopy makes from the file name.
    mips_code_test::run_tool({"/usr/bin/mips-linux-gnu-objcopy", "-I", "binary", "-O",
                              "elf32-tradbigmips", "-B", "mips:isa32r6", "--rename-section",
                              ".data=.text,contents,alloc,load,readonly,code", "--strip-all", raw,
                              object});
    // Without -z llvm-objdump skips runs of zero bytes and the zero word would go missing. Leaving
    // out the raw bytes puts the mnemonic straight after the address.
    const std::string listing = mips_code_test::run_tool(
        {llvm, "-d", "-z", "--no-show-raw-insn", "--triple=mips-unknown-linux", "--mcpu=mips32r6",
         "--mattr=+micromips,+dsp,+dspr2", object});
    ::unlink(raw.c_str());
    ::unlink(object.c_str());
    ::rmdir(dir);

    // Has to match the processor and attributes given to llvm above: 32-bit release 6 with DSP.
    const std::uint32_t config = MicroMipsConfig(MicroMips32R6Isa, true);
    std::istringstream lines(listing);
    std::string line;
    std::size_t compared = 0;
    int failures = 0;
    std::set<const OpcodeEntry*> confirmed;
    std::vector<std::pair<std::uint32_t, const OpcodeEntry*>> refused;
    while (std::getline(lines, line) && failures < 40) {
        // "       e: \tcmp.af.s\t$f0, $f0, $f0"
        const std::size_t colon = line.find(':');
        // Rejects headings that also hold a colon, such as "Disassembly of section .text:", whose
        // first letter already falls outside the address characters.
        if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") < colon) {
            continue;
        }
        const auto found = at.find(std::stoul(line.substr(0, colon), nullptr, 16));
        if (found == at.end()) {
            continue;
        }
        // For the line shown above, the offset is 0xe, the text starts at the "c" and the mnemonic
        // ends at the next tab, giving "cmp.af.s".
        const std::size_t start = line.find_first_not_of(" \t", colon + 1);
        const std::string text = start == std::string::npos ? "" : line.substr(start);
        std::string theirs = text.substr(0, text.find_first_of(" \t"));
        if (theirs == "<unknown>") {
            theirs.clear();
        }
        const Item& item = items[found->second];
        // Turns "not16" into "not", the name the tree uses. The step is limited to 16-bit items,
        // so a 32-bit name that ends in the same digits stays whole, and it must precede both
        // comparisons.
        if (item.is16 && theirs.size() > 2 && theirs.compare(theirs.size() - 2, 2, "16") == 0) {
            theirs.resize(theirs.size() - 2);
        }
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
        if (MicroMipsR6KnownDifference(ours, theirs)) {
            // Rows with an empty name on our side, such as sigrie, have no entry to confirm.
            if (result == 0) {
                confirmed.insert(entry);
            }
            continue;
        }
        if (theirs.empty() && result == 0) {
            refused.emplace_back(item.bits, entry);
            continue;
        }
        ++failures;
        ADD_FAILURE() << std::hex << "0x" << item.bits << ": llvm \"" << text << "\", ours \""
                      << ours << "\" (walk " << result << ")";
    }
    // An instruction that fills several entries over free bits is confirmed by any of them.
    std::set<std::uint32_t> confirmedIds;
    for (const OpcodeEntry* entry : confirmed) {
        confirmedIds.insert(entry->id);
    }
    std::set<const OpcodeEntry*> reported;
    for (const auto& [bits, entry] : refused) {
        // Confirmation is looked up by id here, not by entry as in the binutils sweep. Entries
        // excused by the list are dropped before the insert, so they use up none of the failure
        // budget.
        if (confirmedIds.count(entry->id) == 0 && !MicroMipsR6Unknown(entry->id) &&
            reported.insert(entry).second && failures++ < 80) {
            ADD_FAILURE() << std::hex << "0x" << bits << ": llvm decodes no filling of "
                          << entry->mnemonic << " (id " << std::dec << entry->id << ")";
        }
    }
    // The table of entries llvm does not decode holds no entry it does decode.
    for (const OpcodeEntry* entry : confirmed) {
        EXPECT_FALSE(MicroMipsR6Unknown(entry->id))
            << entry->mnemonic << " (id " << entry->id << ") is decoded by llvm";
    }
    EXPECT_GT(compared, 25000u);
}

// The compiled fixtures (gcc -mmicromips, with DSP, and microMIPS64) walk to the entries objdump
// lists for them.
TEST(MicroMipsOpcodeTables, CompiledCodeWalksToObjdumpsMnemonic) {
    const auto listing = disasm_test::CompressedFixtureListing("micromips");
    // A fixture listing that is missing or cut short would otherwise leave the loop with little to
    // check.
    ASSERT_GT(listing.size(), 500u);
    int failures = 0;
    for (const auto& i : listing) {
        // The walk gets the edition the fixture was built for: a "micromips64" prefix selects the
        // 64-bit ISA, anything else the 32-bit one, and "+dsp" anywhere in the string sets the DSP
        // flag.
        const std::uint32_t config =
            MicroMipsConfig(i.isa.rfind("micromips64", 0) == 0 ? MicroMips64Isa : MicroMips32Isa,
                            i.isa.find("+dsp") != std::string::npos);
        const OpcodeEntry* entry = nullptr;
        const int result = WalkMicroMipsOpcode(i.bits, i.is16, config, entry);
        const std::string ours = result == 0 ? entry->mnemonic : "";
        // There is no holding back in this test: each listed word must match by name, match as a
        // floating-point name with a suffix, or have a row in the binutils table.
        if (ours == i.mnemonic ||
            (result == 0 && MicroMipsFpuFamily(entry) && i.mnemonic.rfind(ours + ".", 0) == 0) ||
            MicroMipsKnownDifference(ours, i.mnemonic, i.text)) {
            continue;
        }
        ADD_FAILURE() << i.fixture << std::hex << " 0x" << i.bits << ": objdump \"" << i.text
                      << "\", ours \"" << ours << "\" (walk " << std::dec << result << ")";
        // The fatal assertion leaves the test at the 40th mismatch, which bounds the output when a
        // whole group of instructions goes wrong.
        ASSERT_LT(++failures, 40);
    }
}

} // namespace
} // namespace disasm
