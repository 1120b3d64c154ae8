// The MIPS16e/MIPS16e2 decoder: the fixtures' code (gcc -mips16, gas MIPS16e2 and the forms gcc
// does not emit, both byte orders) and a raw sweep of every halfword, EXTEND pair and JAL/JALX
// selector value list as mips-linux-gnu-objdump lists them after the common normalisation; the
// formats' edge cases, flow kinds and branch targets as tables.

#include "disasm/mips16e/mips16e_decoder.h"

#include "cores/mips/code/tests/gnu_tools.h"
#include "disasm/disassembler_options.h"
#include "disasm/isa_mode_text.h"
#include "disasm/mips16e/mips16e_opcode_table.h"
#include "disasm/mips_disasm.h"
#include "disasm/mips_disassembler.h"
#include "disasm/tests/support/carbon_model_stand_in.h"
#include "disasm/tests/support/compressed_fixtures.h"
#include "disasm/tests/support/memory_stand_in.h"
#include "disasm/tests/support/objdump_text.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace disasm {
namespace {

using disasm_test::carbon_model_stand_in;
using Status = CarbonDisassemblerIF::Status;
using FlowKind = CarbonDisassemblerIF::FlowKind;
using TargetKind = CarbonDisassemblerIF::TargetKind;

// The comparison tests start both tools by absolute path, so the search path has no influence on
// which binutils they use.
const char* const objdump = "/usr/bin/mips-linux-gnu-objdump";
const char* const objcopy = "/usr/bin/mips-linux-gnu-objcopy";

// Code at address 0 under one mode word and register naming ABI.
class mips16_block : public disasm_test::memory_stand_in {
public:
    // The bytes are taken by value and moved on, so the sweep can build a MIPS16e and a MIPS16e2
    // block from one vector.
    mips16_block(std::vector<std::uint8_t> bytes, std::uint32_t isa, bool bigEndian,
                 targets::abi::type abiKind = targets::abi::o32)
        : memory_stand_in(0, std::move(bytes), isa, bigEndian ? 1 : 0), abi_(abiKind) {}
    targets::abi::type abi() override { return abi_; }

private:
    targets::abi::type abi_;
};

std::string LineText(const instruction& result) {
    // at() throws when the decoder returned no line, which ends the test with an error; the
    // unchecked lines[0] below relies on it.
    std::string text = result.lines.at(0).mnemonic;
    for (std::size_t i = 0; i < result.lines[0].operands.size(); ++i) {
        // A space precedes the first operand and a comma the later ones, which gives "move v0,t9",
        // the layout Normalise also receives from objdump rows after their tab.
        text += (i == 0 ? " " : ",") + result.lines[0].operands[i];
    }
    return text;
}

std::string OursNormalised(const instruction& result) {
    // Coprocessor 0 names become numbers because objdump runs with cp0-names=numeric; a named
    // register would otherwise differ in text while meaning the same. Joined then puts "|" between
    // the mnemonic and the operands, the form the comparisons below expect.
    return disasm_test::Joined(
        disasm_test::Cp0ByNumber(disasm_test::Normalise(LineText(result)), targets::abi::o32));
}

// One row of the listing: where the instruction starts, how many bytes objdump gave it and its
// text after the last column's tab.
struct objdump_row {
    std::uint64_t address;
    unsigned bytes;
    std::string text;
};

// objdump's instruction rows (data rows, which have no text column, left out).
std::vector<objdump_row> ObjdumpRows(const std::string& listing) {
    // Expects an address, a colon and a tab, then groups of four hex digits with a space after
    // each, then a tab and the text. The groups are halfwords, so a long instruction shows two.
    // Static, so the pattern is compiled once.
    static const std::regex row(R"(^ *([0-9a-f]+):\t((?:[0-9a-f]{4} )+)\s*\t(.*)$)");
    std::vector<objdump_row> rows;
    std::istringstream in(listing);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, row)) {
            // A group takes five characters, four digits and a space, and stands for two bytes:
            // "f7ff 6b1f " has ten characters, and 10 / 5 * 2 gives 4.
            rows.push_back({std::stoull(m[1].str(), nullptr, 16),
                            static_cast<unsigned>(m[2].str().size() / 5 * 2), m[3].str()});
        }
    }
    return rows;
}

std::vector<std::uint8_t> TextSection(const std::string& path) {
    test_support::scratch_directory scratch;
    const std::string out = scratch.path() + "text.bin";
    // Raw binary output of the one section puts the first byte of .text at offset 0, without ELF
    // headers, so offsets in the result count from the start of the section.
    mips_code_test::run_tool({objcopy, "-O", "binary", "-j", ".text", path, out});
    const std::string bytes = test_support::file_contents(out);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// --- Every encoding against objdump --------------------------------------------------------------

struct sweep_item {
    // A halfword occupies bits 15..0; a long instruction has its first halfword in bits 31..16,
    // the layout WalkMips16eOpcode takes.
    std::uint32_t bits;
    bool is32;
};

// Every 16-bit halfword; every EXTEND pair over every second halfword with a zero prefix and two
// fillings of its fields; JAL and JALX (the selector bit 26) over a spread of jump indexes.
std::vector<sweep_item> SweepItems() {
    std::vector<sweep_item> items;
    // Leaves out the 2 * 2048 halfwords that begin a long instruction, which gives 61440 items. On
    // their own they would swallow the halfword after them in the raw block and shift what
    // follows.
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        if (!Mips16eIs32BitInstruction(static_cast<std::uint16_t>(h))) {
            items.push_back({h, false});
        }
    }
    // The fixed seed makes a failing encoding come back on the next run of the same build.
    std::mt19937 random(213);
    for (std::uint32_t second = 0; second < 0x10000; ++second) {
        // The zero prefix is the one filling that is sure to meet fields that must be zero; random
        // values seldom do. With the two random ones this makes 3 * 65536 = 196608 pairs.
        items.push_back({0xf0000000u | second, true});
        for (int n = 0; n < 2; ++n) {
            // 0xf000 fixes the major opcode at 30 and the mask 0x7ff fills the eleven bits below
            // it. The cast is needed because the generator's result type may be wider than 32
            // bits, which braces refuse to narrow.
            items.push_back(
                {static_cast<std::uint32_t>((0xf000u | (random() & 0x7ffu)) << 16 | second), true});
        }
    }
    // gas's MIPS16e2 forms, whose prefix fields hold the values objdump requires.
    for (const auto& f : disasm_test::CompressedFixtures("mips16e2")) {
        // The loop below joins bytes high byte first, so it can read big-endian files alone.
        if (f.order != "be") {
            continue;
        }
        const std::vector<std::uint8_t> text = TextSection(f.path);
        for (std::size_t i = 0; i + 2 <= text.size();) {
            std::uint32_t bits = static_cast<std::uint32_t>(text[i] << 8 | text[i + 1]);
            // The length is decided from the first halfword, as the decoder has to do it; a wrong
            // step here would put the rest of the section out of phase.
            const bool is32 = Mips16eIs32BitInstruction(static_cast<std::uint16_t>(bits));
            if (is32 && i + 4 <= text.size()) {
                bits = bits << 16 | static_cast<std::uint32_t>(text[i + 2] << 8 | text[i + 3]);
            }
            items.push_back({bits, is32});
            i += is32 ? 4 : 2;
        }
    }
    for (std::uint32_t x = 0; x < 2; ++x) {
        for (int n = 0; n < 256; ++n) {
            // x lands in bit 10 of the first halfword, which is bit 26 of the word: 0x1800 stays
            // jal and 0x1c00 is jalx. The other 26 bits are random jump index.
            items.push_back(
                {static_cast<std::uint32_t>((0x1800u | x << 10 | (random() & 0x3ffu)) << 16 |
                                            (random() & 0xffff)),
                 true});
        }
    }
    return items;
}

// The instruction entry the walk finds under MIPS16e2, or null.
const OpcodeEntry* EntryOf(const sweep_item& item) {
    // An entry here means that the walk succeeded, not that the decoder prints an instruction:
    // 0xf026670c finds di, but the decoder rejects its select and lists no instruction. The
    // pointer refers to the constant tables and stays valid.
    const OpcodeEntry* entry = nullptr;
    OpcodeFormatter formatter = nullptr;
    return WalkMips16eOpcode(item.bits, item.is32, IsaMips16e2, entry, formatter) == 0 ? entry
                                                                                       : nullptr;
}

// The decoder's text with the static argument registers of save and restore named as objdump
// names them (a3 for r7 ...), and objdump's with the argument list of a restore dropped.
bool SameSaveRestore(std::string ours, std::string theirs) {
    static const std::pair<const char*, const char*> statics[] = {
        {"|r4-r7", "|a0-a3"}, {"|r5-r7", "|a1-a3"}, {"|r6-r7", "|a2-a3"}, {"|r7", "|a3"}};
    // Replaces a register list at the very end of the text and no other: "restore|16|s1|r7"
    // becomes "restore|16|s1|a3". The size comparison rejects a match further left.
    for (const auto& [r, a] : statics) {
        const std::size_t at = ours.rfind(r);
        if (at != std::string::npos && at + std::string(r).size() == ours.size()) {
            ours.replace(at, std::string(r).size(), a);
            break;
        }
    }
    // Position 7 is the first separator and 8 the letter a, so the search for the next separator
    // starts at 9. In "restore|a0|16" it is found at 10, and erasing 10 - 7 = 3 characters from 7
    // leaves "restore|16".
    if (theirs.rfind("restore|a", 0) == 0) {
        theirs.erase(std::string("restore").size(), theirs.find('|', 9) - 7);
    }
    return ours == theirs;
}

// objdump's names of the sync barrier types.
const std::map<std::string, std::string> sync_aliases = {{"sync|4", "sync_wmb"},
                                                         {"sync|16", "sync_mb"},
                                                         {"sync|17", "sync_acquire"},
                                                         {"sync|18", "sync_release"},
                                                         {"sync|19", "sync_rmb"}};

// Where the decoder and objdump read an encoding differently on purpose, the fact behind it.
const char* const fact_prefix_alone = "objdump shows an EXTEND pair it does not decode as the "
                                      "prefix alone (\"extend\")";
const char* const fact_unchecked_field =
    "objdump refuses values of fields the extended format does not print (the shift field of "
    "ehb and pause, prefix bits of the extended shifts and MIPS16e2 forms that must be zero); "
    "another value of the same instruction lists as objdump lists it";
// Such halfwords reach no enabled entry in the walk, so this fact is recognised by objdump's
// mnemonic alone.
const char* const fact_entry_exit =
    "objdump decodes the original MIPS16 ENTRY and EXIT, which MIPS16e reserves";
const char* const fact_zero_fields = "mfhi and mflo print whatever ry holds, jr ra and jrc ra "
                                     "whatever rx holds; objdump requires those fields zero";
// The format table shows the decoder's side: f001 6412 reads "restore 16,s1,r7".
const char* const fact_save_restore =
    "the extended save and restore name their static argument registers r4 to r7 (objdump a0 to "
    "a3), and a restore lists no argument registers, which it does not restore";
const char* const fact_sync = "sync prints its barrier type as a number where objdump names it";
const char* const fact_reserved_arguments =
    "argument field 15 of the extended save and restore is reserved: the decoder says so "
    "(\"<aregs 0xf - reserved?>\"), objdump lists a0-a2 and a1-a3";

// Explains a mismatch: returns the fact that accounts for it, or null for a real difference. Call
// it with differing texts, since equal save texts would also be given a fact. The two tests on
// objdump's mnemonic stand before the null check because those encodings may have no entry.
const char* SweepDifference(const sweep_item& item, const std::string& ours,
                            const std::string& theirs, const OpcodeEntry* entry) {
    const std::string theirMnemonic = theirs.substr(0, theirs.find('|'));
    if (ours == ".word" && theirMnemonic == "extend") {
        return fact_prefix_alone;
    }
    if (ours == ".word" && (theirMnemonic == "entry" || theirMnemonic == "exit")) {
        return fact_entry_exit;
    }
    // From here on the entry's id is read; without an entry no remaining fact can apply.
    if (entry == nullptr) {
        return nullptr;
    }
    // Ids 35, 36, 68 and 70 are mfhi, mflo, jr ra and jrc ra. 0xe9a0 is jrc ra with 1 in the rx
    // field: the walk does not look at that field, while objdump has no instruction for it.
    if (theirs == ".word" &&
        (entry->id == 35 || entry->id == 36 || entry->id == 68 || entry->id == 70)) {
        return fact_zero_fields;
    }
    // Ids 9 and 10 are restore and save. The argument field is bits 19..16, the low four bits of
    // the prefix, so f00f 6482 holds 15. Searching for a0-a2 confirms that objdump read the field
    // as the fact says.
    if ((entry->id == 9 || entry->id == 10) && item.is32 && ((item.bits >> 16) & 15) == 15 &&
        theirs.find("|a0-a2|") != std::string::npos) {
        return fact_reserved_arguments;
    }
    if ((entry->id == 9 || entry->id == 10) && SameSaveRestore(ours, theirs)) {
        return fact_save_restore;
    }
    // Both sides must fit: "sync|16" is excused against "sync_mb" but not against another
    // barrier's name.
    const auto alias = sync_aliases.find(ours);
    if (alias != sync_aliases.end() && alias->second == theirs) {
        return fact_sync;
    }
    return nullptr;
}

// Every encoding under MIPS16e2, as one raw block and one objdump run, lists as objdump lists
// it (targets in compressed code with their ISA bit, as objdump's raw listing shows them) or
// differs by a stated fact; under MIPS16e the MIPS16e2 instructions are data words and the rest
// read alike.
TEST(Mips16eDecoder, EveryEncodingListsAsObjdumpDoes) {
    const std::vector<sweep_item> items = SweepItems();
    std::vector<std::uint8_t> bytes;
    std::map<std::uint64_t, std::size_t> at;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Maps the byte offset at which an item starts to its index. The blocks lie at address 0,
        // so this offset is also the address in objdump's rows.
        at[bytes.size()] = i;
        // Writes the high byte first, to match -EB and the big-endian blocks below: 0xf0000000
        // goes out as f0 00 00 00.
        for (int k = items[i].is32 ? 3 : 1; k >= 0; --k) {
            bytes.push_back(static_cast<std::uint8_t>(items[i].bits >> (8 * k)));
        }
    }
    test_support::scratch_directory scratch;
    const std::string raw = scratch.path() + "code.bin";
    mips_code_test::write_file(raw, std::string(bytes.begin(), bytes.end()));
    // The -z option keeps objdump from folding runs of zero bytes into one line, which would lose
    // rows. The encodings go through a single process because one start per encoding would be far
    // too slow.
    const auto rows = ObjdumpRows(
        mips_code_test::run_tool({objdump, "-D", "-z", "-b", "binary", "-m", "mips:16", "-EB", "-M",
                                  "cp0-names=numeric,hwr-names=mips32r2", raw}));
    const boost::shared_ptr<disassembler> engine = CreateMipsDisassembler();
    mips16_block e2(bytes, IsaMips16e2, true);
    mips16_block e(bytes, IsaMips16, true);
    std::size_t compared = 0;
    int failures = 0;
    // Keyed by pointer, not by text, so a fact counts under its named constant; SweepDifference
    // must return that constant and not a second literal with the same words.
    std::map<const char*, int> stated;
    // Entries whose text equals objdump's for some value, and those objdump refuses a value of.
    std::map<std::uint32_t, bool> confirmed;
    std::map<std::uint32_t, std::string> refused;
    for (const objdump_row& row : rows) {
        const auto found = at.find(row.address);
        // When objdump lists a prefix alone, its next row starts in the middle of an item. Such
        // rows have no key here and are passed over; the count of compared rows after the loop
        // shows that enough remained.
        if (found == at.end()) {
            continue;
        }
        ++compared;
        const sweep_item& item = items[found->second];
        const TargetAddress address(row.address, TargetAddress::kind_32);
        const instruction result = engine->disassemble(e2, address, OptionShowIsa);
        // Holds for undecodable encodings as well: a pair without an instruction still takes four
        // bytes, so a listing stays in step.
        EXPECT_EQ(result.size, item.is32 ? 4u : 2u) << std::hex << item.bits;
        const std::string ours = OursNormalised(result);
        const std::string theirs = disasm_test::Joined(disasm_test::Normalise(row.text));
        const OpcodeEntry* entry = EntryOf(item);

        const std::string plain = OursNormalised(engine->disassemble(e, address, OptionShowIsa));
        // Checked before the comparison with objdump, so it also covers encodings whose difference
        // is excused later. An instruction of the MIPS16e2 class must turn into a data word under
        // MIPS16e; any other text must not change with the ISA code.
        EXPECT_EQ(plain, entry != nullptr && entry->kind == KindMips16e2Only ? ".word" : ours)
            << std::hex << item.bits;

        if (ours == theirs) {
            if (entry != nullptr) {
                confirmed[entry->id] = true;
            }
            continue;
        }
        if (const char* fact = SweepDifference(item, ours, theirs, entry)) {
            ++stated[fact];
            continue;
        }
        // The decoder printed an instruction here, since ".word" against "extend" was already
        // explained above. objdump may refuse the pair merely for a field value, so the id is set
        // aside and judged after the loop. emplace keeps the first text for an id.
        if (entry != nullptr && item.is32 && theirs.rfind("extend", 0) == 0) {
            refused.emplace(entry->id, ours);
            continue;
        }
        // Reports the first 39 differences and counts the rest, so that one broken format does not
        // flood the log.
        if (++failures < 40) {
            ADD_FAILURE() << std::hex << "0x" << item.bits << ": ours " << ours << ", objdump "
                          << theirs;
        }
    }
    for (const auto& [id, text] : refused) {
        // A refused id passes if some other value of the same instruction read exactly as objdump
        // reads it. For an id that was not confirmed, the subscript creates a false entry and the
        // check fails.
        EXPECT_TRUE(confirmed[id]) << "objdump lists no value of id " << id << " as " << text;
    }
    // The halfwords, EXTEND pairs and jumps alone make 61440 + 196608 + 512 = 258560 items. The
    // bound leaves room for rows lost behind lone prefixes, yet fails if the listing breaks off or
    // the row pattern stops matching.
    EXPECT_GT(compared, 250000u);
    for (const char* fact : {fact_prefix_alone, fact_entry_exit, fact_zero_fields,
                             fact_save_restore, fact_sync, fact_reserved_arguments}) {
        // An excuse that no encoding needs is a failure too, so facts cannot outlive the
        // difference they describe.
        EXPECT_GT(stated[fact], 0) << "no encoding shows: " << fact;
    }
}

// --- The fixtures ------------------------------------------------------------------------------

// Each fixture's code, at the addresses objdump lists, reads as objdump lists it or differs by a
// fact of the sweep, with objdump's sizes.
TEST(Mips16eDecoder, FixtureCodeListsAsObjdumpDoes) {
    const auto fixtures = disasm_test::CompressedFixtures("mips16");
    // Without this bound an empty fixture list would skip the loop and pass.
    ASSERT_GE(fixtures.size(), 6u);
    const boost::shared_ptr<disassembler> engine = CreateMipsDisassembler();
    std::vector<std::string> differences;
    for (const auto& f : fixtures) {
        const std::vector<std::uint8_t> text = TextSection(f.path);
        ASSERT_FALSE(text.empty()) << f.name;
        const std::uint32_t isa = ParseIsaFormat(f.isa);
        // The block starts at address 0 while the rows carry objdump's own addresses, so a
        // fixture's .text has to start at 0 as well, as in an unlinked object.
        mips16_block memory(text, isa, f.order == "be");
        const auto rows = ObjdumpRows(mips_code_test::run_tool(
            {objdump, "-d", "-z", "-j", ".text", "-M", "cp0-names=numeric", f.path}));
        ASSERT_GT(rows.size(), 40u) << f.name;
        for (const objdump_row& row : rows) {
            const instruction result =
                engine->disassemble(memory, TargetAddress(row.address, TargetAddress::kind_32), 0);
            // Compared with objdump's own size, so a long instruction split in two shows up here
            // even if the text were excused.
            EXPECT_EQ(result.size, row.bytes) << f.name << " " << row.address << " " << row.text;
            const std::string ours = OursNormalised(result);
            const std::string theirs = disasm_test::Joined(disasm_test::Normalise(row.text));
            sweep_item item{0, result.size == 4};
            // Rebuilds the instruction word from the bytes in memory order. Both f7 ff 6b 1f in a
            // big-endian fixture and ff f7 1f 6b in a little-endian one give 0xf7ff6b1f.
            for (std::size_t i = 0; i + 1 < result.bytes.size(); i += 2) {
                const std::uint32_t unit = f.order == "be"
                                               ? result.bytes[i] << 8 | result.bytes[i + 1]
                                               : result.bytes[i + 1] << 8 | result.bytes[i];
                item.bits = item.bits << 16 | unit;
            }
            // EntryOf walks under MIPS16e2 whatever the fixture's ISA is; here the entry serves to
            // find a fact, not to check the class.
            if (ours != theirs && SweepDifference(item, ours, theirs, EntryOf(item)) == nullptr) {
                differences.push_back(f.name + " " + std::to_string(row.address) + ": " + ours +
                                      " / " + theirs);
            }
        }
    }
    std::string report;
    // The differences are gathered over the fixtures and shown in one message, cut at 60 rows; the
    // total in front of it is complete.
    for (std::size_t i = 0; i < differences.size() && i < 60; ++i) {
        report += differences[i] + "\n";
    }
    EXPECT_TRUE(differences.empty()) << differences.size() << " differ\n" << report;
}

// --- Formats, flow kinds and targets as tables
// ----------------------------------------------------

constexpr std::uint64_t At = 0x80001000;

// One encoding with its expected listing. The units are halfword values in instruction order,
// independent of byte order, and the mode may carry ASE flags beside the ISA code. For
// NO_INSTRUCTION the text is "-", while size still says how far the next address moves.
struct format_case {
    const char* what;
    std::vector<std::uint16_t> units;
    std::uint32_t mode;
    std::uint32_t gprScheme;
    Status status;
    const char* text;
    std::uint32_t size;
};

// Through MipsDisassembler in both byte orders: the status, the text, the opcode text and the
// next address; the address texts come from the stand-in ("@" marks compressed code).
TEST(Mips16eDecoder, FormatsOfTheEdgeCases) {
    const std::uint32_t e = IsaMips16, e2 = IsaMips16e2;
    const Status ok = CarbonDisassemblerIF::OK;
    const Status none = CarbonDisassemblerIF::NO_INSTRUCTION;
    // Many rows probe how fields join or wrap. In f7ff 6b1f the prefix supplies immediate bits
    // 15..11 and 10..5 and the second halfword bits 4..0, together 0xffff: li prints 65535, while
    // slti with the same bits prints -1. In 0x3020 a shift field of 0 means 8. In 0x0a01 the
    // offset 1 counts words from the aligned address, which gives 0x80001004.
    const format_case cases[] = {
        {"move of nothing", {0x6500}, e, 2, ok, "nop", 2},
        {"move to zero", {0x6501}, e, 2, ok, "move zero,s1", 2},
        {"move from a 32-bit register", {0x6759}, e, 2, ok, "move v0,t9", 2},
        {"3-bit names stay in the numeric scheme", {0x6759}, e, 1, ok, "move v0,$25", 2},
        {"move to s8", {0x65db}, e, 1, ok, "move $30,v1", 2},
        {"divide names zero literally", {0xeefa}, e, 1, ok, "div zero,a2,a3", 2},
        {"shift of 0 is 8", {0x3020}, e, 2, ok, "sll s0,s1,8", 2},
        {"dsrl of rx 0 is 8", {0xe848}, e, 2, ok, "dsrl v0,8", 2},
        {"bteqz to itself", {0x60ff}, e, 2, ok, "bteqz @0x80001000", 2},
        {"b backwards", {0x17ff}, e, 2, ok, "b @0x80001000", 2},
        {"pc-relative address", {0x0a01}, e, 2, ok, "la v0,0x80001004", 2},
        {"pc-relative load", {0xb301}, e, 2, ok, "lw v1,0x80001004", 2},
        {"ld pc-relative", {0xfc41}, e, 2, ok, "ld v0,0x80001008", 2},
        {"break with a code", {0xefe5}, e, 2, ok, "break 63", 2},
        {"sdbbp alone", {0xe801}, e, 2, ok, "sdbbp", 2},
        {"jr with bit 7 set is jrc", {0xed80}, e, 2, ok, "jrc a1", 2},
        {"save of s1 alone", {0x6492}, e, 2, ok, "save 16,s1", 2},
        {"save of a zero frame field is 128", {0x64c0}, e, 2, ok, "save 128,ra", 2},
        {"restore", {0x6474}, e, 2, ok, "restore 32,ra,s0-s1", 2},
        {"jal", {0x1800, 0x0000}, e, 2, ok, "jal @0x80000000", 4},
        {"jalx", {0x1c00, 0x0001}, e, 2, ok, "jalx 0x80000004", 4},
        {"jal's index order", {0x1821, 0x0002}, e, 2, ok, "jal @0x80840008", 4},
        {"extended li 0xffff", {0xf7ff, 0x6b1f}, e, 2, ok, "li v1,65535", 4},
        {"extended slti 0xffff", {0xf7ff, 0x561f}, e, 2, ok, "slti a2,-1", 4},
        {"extended addiu three-operand", {0xf7f7, 0x47cf}, e, 2, ok, "addiu a2,a3,16383", 4},
        {"extended stack-pointer addiu", {0xf7ff, 0x051c}, e, 2, ok, "addiu a1,sp,-4", 4},
        {"extended b", {0xf7ff, 0x101e}, e, 2, ok, "b @0x80001000", 4},
        {"extended save", {0xf204, 0x64f1}, e, 2, ok, "save a0, 8,ra,s0-s3", 4},
        {"extended restore", {0xf001, 0x6412}, e, 2, ok, "restore 16,s1,r7", 4},
        {"extended save of s2 alone", {0xf100, 0x6482}, e, 2, ok, "save 16,s2", 4},
        {"reserved argument field",
         {0xf00f, 0x6482},
         e,
         2,
         ok,
         "save 16,<aregs 0xf - reserved?>",
         4},
        {"extended sra", {0xf500, 0x36c3}, e, 2, ok, "sra a2,20", 4},
        {"extended lui", {0xf222, 0x6a34}, e2, 2, ok, "lui v0,0x1234", 4},
        {"lui outside MIPS16e2", {0xf222, 0x6a34}, e, 2, none, "-", 4},
        {"gp-relative addiu", {0xf010, 0x0620}, e2, 2, ok, "addiu a2,gp,-32768", 4},
        {"gp-relative addiu numeric", {0xf010, 0x0620}, e2, 1, ok, "addiu a2,$28,-32768", 4},
        {"lwr", {0xf1f1, 0x90fd}, e2, 2, ok, "lwr s0,-3(s1)", 4},
        {"cache", {0xf1ff, 0xd3b8}, e2, 2, ok, "cache 0x1f,-8(v1)", 4},
        {"ins from zero", {0xf01f, 0x3084}, e2, 2, ok, "ins a0,zero,0x0,0x20", 4},
        {"ext", {0xf0fc, 0x36a8}, e2, 2, ok, "ext a1,a2,0x3,0x1d", 4},
        {"rdhwr named", {0xf000, 0x304c}, e2, 2, ok, "rdhwr v0,hwr_cpunum", 4},
        {"rdhwr numeric", {0xf000, 0x304c}, e2, 1, ok, "rdhwr v0,$0", 4},
        {"rdhwr past the named four", {0xf01d, 0x30cc}, e2, 2, ok, "rdhwr a2,$29", 4},
        {"sync with a type", {0xf400, 0x3014}, e2, 2, ok, "sync 16", 4},
        {"mfc0 unnamed", {0xf020, 0x676f}, e2, 2, ok, "mfc0 v1,$15,1", 4},
        {"mfc0 numeric", {0xf020, 0x676f}, e2, 1, ok, "mfc0 v1,$15,1", 4},
        {"mtc0 numeric select 0", {0xf001, 0x6789}, e2, 1, ok, "mtc0 a0,$9", 4},
        {"mfc0 named", {0xf000, 0x674c}, e2, 2, ok, "mfc0 v0,Status", 4},
        {"di", {0xf006, 0x670c}, e2, 2, ok, "di", 4},
        {"di with a select", {0xf026, 0x670c}, e2, 2, none, "-", 4},
        {"dmt", {0xf026, 0x6701}, e2, 2, ok, "dmt", 4},
        {"dmt without its select", {0xf006, 0x6701}, e2, 2, none, "-", 4},
        {"movz from zero", {0xf000, 0x3266}, e2, 2, ok, "movz v0,zero,v1", 4},
        {"movn onto itself", {0xf026, 0x35ea}, e2, 2, ok, "movn a1,a2,a3", 4},
        {"movtn", {0xf021, 0x361a}, e2, 2, ok, "movtn a2,s1", 4},
        // Bits 20..19 of the MIPS16e2 conditional moves must be zero: no instruction, never an
        // instruction without text.
        {"movz with bit 19", {0xf008, 0x3266}, e2, 2, none, "-", 4},
        {"movn with bit 20", {0xf036, 0x35ea}, e2, 2, none, "-", 4},
        {"movtz with bits 20..19", {0xf018, 0x3216}, e2, 2, none, "-", 4},
        {"movtn with bit 19", {0xf009, 0x361a}, e2, 2, none, "-", 4},
        {"asmacro", {0xf022, 0xe387}, e2, 2, ok, "asmacro 0, 7, 4, 3, 2, 1", 4},
        {"copyw", {0xf022, 0xe387}, e2 | AseCopy, 2, ok, "copyw v1, a0, 32, 8", 4},
        {"ucopyw", {0xf002, 0xe387}, e2 | AseCopy, 2, ok, "ucopyw v1, a0, 32, 8", 4},
        {"no copies under MIPS16e",
         {0xf022, 0xe387},
         e | AseCopy,
         2,
         ok,
         "asmacro 0, 7, 4, 3, 2, 1",
         4},
        {"EXTEND after EXTEND", {0xf000, 0xf000}, e2, 2, none, "-", 4},
        {"reserved I8 index", {0x6600}, e2, 2, none, "-", 2},
    };
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool bigEndian : {true, false}) {
            carbon_model_stand_in model(c.mode, bigEndian);
            model.PlaceUnits(At, c.units);
            // Register 12 select 0 is the one name the model knows. So f000 674c prints "Status",
            // while register 15 in f020 676f falls back to "$15,1".
            model.cp0Names[{12, 0}] = "Status";
            // A new object for each run, so the register naming of one case cannot reach the next.
            MipsDisassembler disassembler;
            disassembler.SetRegisterNames(c.gprScheme, 1);
            std::string opcode, text;
            std::uint64_t next = 0;
            EXPECT_EQ(disassembler.Disassemble(model, c.mode, bigEndian, At, next, opcode, text),
                      c.status);
            EXPECT_EQ(text, c.text);
            // Checked for rejected encodings too: the next address has to advance, or a listing
            // would stop at the first data word.
            EXPECT_EQ(next, At + c.size);
            char expected[16];
            // The ternary avoids reading units[1] of a one-element vector. The spare argument of
            // the short format is evaluated and ignored, and the longer text needs ten characters
            // with its terminator, so 16 suffice.
            std::snprintf(expected, sizeof expected, c.units.size() == 1 ? "%04x" : "%04x %04x",
                          c.units[0], c.units.size() == 1 ? 0 : c.units[1]);
            // The same text is expected in both byte orders: the opcode column shows halfword
            // values, not bytes as they lie in memory.
            EXPECT_EQ(opcode, expected);
        }
    }
}

// One instruction with the flow kind expected for it.
struct flow_case {
    const char* what;
    std::vector<std::uint16_t> units;
    FlowKind kind;
    // From the instruction's address; unwritten (the preset kept) for NOT_FLOW.
    std::uint32_t fallThrough;
};

TEST(Mips16eDecoder, FlowKindsAndFallThroughsById) {
    // The number in front of a name is the entry id. The fall-through includes a delay slot where
    // there is one: jal is 4 bytes plus a 2-byte slot, 6 in all, and jr is 2 + 2. The compact jrc
    // and jalrc and the branches have no slot, so their own size counts. Id 70 is a RETURN with rx
    // zero but a BRANCH with rx set.
    const flow_case cases[] = {
        {"44 jal", {0x1800, 0x0000}, CarbonDisassemblerIF::CALL, 6},
        {"47 jalx", {0x1c00, 0x0000}, CarbonDisassemblerIF::CALL, 6},
        {"45 jalr", {0xea40}, CarbonDisassemblerIF::CALL, 4},
        {"46 jalrc", {0xeac0}, CarbonDisassemblerIF::CALL, 2},
        {"67 jr", {0xec00}, CarbonDisassemblerIF::BRANCH, 4},
        {"68 jr ra", {0xe820}, CarbonDisassemblerIF::BRANCH, 4},
        {"70 jrc ra", {0xe8a0}, CarbonDisassemblerIF::RETURN, 2},
        {"70 with rx set", {0xe9a0}, CarbonDisassemblerIF::BRANCH, 2},
        {"69 jrc", {0xed80}, CarbonDisassemblerIF::BRANCH, 2},
        {"39 b", {0x1000}, CarbonDisassemblerIF::BRANCH, 2},
        {"39 b extended", {0xf000, 0x1000}, CarbonDisassemblerIF::BRANCH, 4},
        {"40 beqz", {0x2200}, CarbonDisassemblerIF::BRANCH, 2},
        {"40 beqz extended", {0xf000, 0x2200}, CarbonDisassemblerIF::BRANCH, 4},
        {"41 bnez", {0x2a00}, CarbonDisassemblerIF::BRANCH, 2},
        {"42 bteqz", {0x6000}, CarbonDisassemblerIF::BRANCH, 2},
        {"43 btnez extended", {0xf000, 0x6100}, CarbonDisassemblerIF::BRANCH, 4},
        {"31 break", {0xe805}, CarbonDisassemblerIF::NOT_FLOW, 0},
        {"16 addu", {0xe389}, CarbonDisassemblerIF::NOT_FLOW, 0},
        {"105 lui", {0xf222, 0x6a34}, CarbonDisassemblerIF::NOT_FLOW, 0},
    };
    for (const flow_case& c : cases) {
        SCOPED_TRACE(c.what);
        carbon_model_stand_in model(IsaMips16e2, true);
        model.PlaceUnits(At, c.units);
        MipsDisassembler disassembler;
        // BREAK is not expected in any row, so a call that leaves the kind unwritten fails the
        // comparison.
        FlowKind kind = CarbonDisassemblerIF::BREAK;
        // An odd value that no row's address can produce; for NOT_FLOW it has to be still there
        // afterwards.
        std::uint64_t fallThrough = 7;
        EXPECT_EQ(disassembler.GetFlowInfo(model, IsaMips16e2, true, At, kind, fallThrough),
                  CarbonDisassemblerIF::OK);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(fallThrough, c.kind == CarbonDisassemblerIF::NOT_FLOW ? 7 : At + c.fallThrough);
    }
}

// One branch with the register it reads, the value placed there and the result. Register 0 with
// value 0 marks rows that depend on no register.
struct target_case {
    const char* what;
    std::vector<std::uint16_t> units;
    std::uint32_t reg;
    std::uint64_t value;
    std::uint64_t target;
    TargetKind kind;
};

TEST(Mips16eDecoder, BranchTargetsFromTheRegisterState) {
    const TargetKind known = CarbonDisassemblerIF::TARGET_KNOWN;
    const TargetKind away = CarbonDisassemblerIF::TARGET_ISA_SWITCH;
    // Offsets count halfwords from the following instruction: 0x2880 holds -128, hence At + 2 -
    // 256. A branch not taken answers the following address. In jal 1821 0002 the two five-bit
    // fields of the first halfword are swapped: bits 9..5 give index bits 20..16 and bits 4..0
    // give 25..21, so the index is 0x210002 and the target 0x80840008. For register jumps bit 0 of
    // the value chooses the ISA and is removed from the target.
    const target_case cases[] = {
        {"b back to itself", {0x17ff}, 0, 0, At, known},
        {"b forwards", {0x1010}, 0, 0, At + 2 + 0x20, known},
        {"beqz taken", {0x2204}, 2, 0, At + 2 + 8, known},
        {"beqz not taken", {0x2204}, 2, 1, At + 2, known},
        {"bnez on s0 taken", {0x2880}, 16, 5, At + 2 - 256, known},
        {"bteqz reads t8", {0x60ff}, 24, 0, At, known},
        {"btnez not taken", {0x6110}, 24, 0, At + 2, known},
        {"extended b", {0xf000, 0x1010}, 0, 0, At + 4 + 0x20, known},
        {"extended beqz backwards", {0xf7ff, 0x221e}, 2, 0, At, known},
        {"jal stays in MIPS16e", {0x1821, 0x0002}, 0, 0, 0x80840008, known},
        {"jalx leaves it", {0x1c00, 0x0001}, 0, 0, 0x80000004, away},
        {"jr to odd code", {0xec00}, 4, 0x80002001, 0x80002000, known},
        {"jr to MIPS32 code", {0xec00}, 4, 0x80002000, 0x80002000, away},
        {"jalrc", {0xeac0}, 2, 0x80003001, 0x80003000, known},
        {"jrc ra", {0xe8a0}, 31, 0x80004001, 0x80004000, known},
        {"jr ra to MIPS32", {0xe820}, 31, 0x80004000, 0x80004000, away},
    };
    for (const target_case& c : cases) {
        SCOPED_TRACE(c.what);
        carbon_model_stand_in model(IsaMips16, true);
        model.PlaceUnits(At, c.units);
        // The number is that of the full register file. A 3-bit field is mapped first, so field 0
        // in 0x2880 reads register 16 and field 2 in 0x2204 reads register 2.
        model.gpr[c.reg] = c.value;
        MipsDisassembler disassembler;
        std::uint64_t target = 0;
        // No row expects TARGET_UNKNOWN, so an unwritten kind is noticed.
        TargetKind kind = CarbonDisassemblerIF::TARGET_UNKNOWN;
        EXPECT_EQ(disassembler.GetBranchTarget(model, IsaMips16, true, At, target, kind),
                  CarbonDisassemblerIF::OK);
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(kind, c.kind);
    }
}

TEST(Mips16eDecoder, ModesNamesAndSizes) {
    Mips16eIsaDisassembler decoder;
    EXPECT_EQ(decoder.GetUnitSize(), 2u);
    EXPECT_EQ(decoder.GetDecoderId(), 0x600420u);
    EXPECT_EQ(decoder.GetNumSupportedModes(), 1);
    // Support depends on the top byte as a whole. 0x50000FF passes because the lower bits do not
    // count; 0x15000000 fails although its top byte ends in 5.
    for (const auto& [mode, supported] :
         std::vector<std::pair<std::uint32_t, bool>>{{0x5000000, true},
                                                     {0x50000FF, true},
                                                     {0xA000040, true},
                                                     {0x4FFFFFF, false},
                                                     {0x6000000, false},
                                                     {0xB000000, false},
                                                     {0x15000000, false}}) {
        EXPECT_EQ(decoder.IsSupported(mode), supported) << std::hex << mode;
    }
    // Both ends of the two long ranges; the loop after it takes values outside them, among them
    // the direct neighbours 0x17ff, 0x2000 and 0xf800.
    for (std::uint32_t unit : {0x1800u, 0x1fffu, 0xf000u, 0xf7ffu}) {
        EXPECT_TRUE(decoder.IsLongInstruction(static_cast<std::uint16_t>(unit)));
    }
    for (std::uint32_t unit : {0x17ffu, 0x2000u, 0xe800u, 0xf800u}) {
        EXPECT_FALSE(decoder.IsLongInstruction(static_cast<std::uint16_t>(unit)));
    }
    // Schemes 1 to 4 only; a floating-point scheme out of range leaves the general one chosen.
    carbon_model_stand_in model(IsaMips16, true);
    // Captures the one decoder by reference, so the calls below see the names set last. The order
    // of the checks that follow is part of the test.
    const auto text = [&](std::uint32_t unit) {
        std::string opcode, out;
        std::uint64_t next = 0;
        decoder.Disassemble16(IsaMips16, static_cast<std::uint16_t>(unit), At, next, opcode, out,
                              model);
        return out;
    };
    EXPECT_EQ(decoder.SetRegisterNames(0, 1), CarbonDisassemblerIF::ERROR);
    EXPECT_EQ(decoder.SetRegisterNames(5, 1), CarbonDisassemblerIF::ERROR);
    // Still the names from before the two refused calls, so a bad general scheme changes nothing.
    EXPECT_EQ(text(0x6759), "move v0,t9");
    EXPECT_EQ(decoder.SetRegisterNames(1, 9), CarbonDisassemblerIF::ERROR);
    // The call above failed for its second argument, yet register 25 now prints as a number: the
    // general scheme is stored before the floating-point one is checked.
    EXPECT_EQ(text(0x6759), "move v0,$25");
    EXPECT_EQ(decoder.SetRegisterNames(4, 4), CarbonDisassemblerIF::OK);
    // The low five bits of 0x6749 are 9, and register 9 is called a5 in this scheme.
    EXPECT_EQ(text(0x6749), "move v0,a5");
    std::string description;
    EXPECT_TRUE(decoder.GetIsaDescription(0xA00007F, description));
    EXPECT_FALSE(decoder.GetIsaDescription(0x3000000, description));
    // Read after the refused call, so it also shows that an unsupported mode leaves the earlier
    // text in place. The trailing space belongs to the description.
    EXPECT_EQ(description, "ISA : MIPS16e2 ");
    // A 32-bit instruction given as four digits.
    MipsDisassembler disassembler;
    std::string bare;
    // 0xf000 is a prefix and needs eight digits. Given four, the call returns 1 and puts the
    // reason in the text instead of decoding half an instruction.
    EXPECT_EQ(disassembler.DisassembleOpcode(model, IsaMips16, 0xf000, 4, At, bare), 1);
    EXPECT_EQ(bare, "Unknown size of the opcode");
}
} // namespace
} // namespace disasm
