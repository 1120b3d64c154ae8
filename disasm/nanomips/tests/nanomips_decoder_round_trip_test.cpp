// The project's nanoMIPS assembler (the debug-code instruction buffer) against the decoder: each
// operation, with random operands, encodes words that look up to the instruction the operation
// stands for, and whose text names every operand value asked for.

#include "disasm/nanomips/nanomips_decoder.h"

#include "cores/mips/code/instruction_buffer.h"
#include "disasm/nanomips/tests/nanomips_catalogue_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace disasm;
using nanomips_test::catalogue_rows;
using Nano = NanomipsInstructionBuffer;

// Ids start at 1, so that catalogue_rows[id - 1] is the row of an id and 0 is free to mean none.
// An unknown name fails the test here; the 0 returned would otherwise match a lookup that also
// found nothing.
int id_of(const char* name) {
    for (const auto& row : catalogue_rows) {
        if (std::strcmp(row.name, name) == 0) {
            return row.id;
        }
    }
    ADD_FAILURE() << "no instruction " << name;
    return 0;
}

// The id that the first instruction of the buffer looks up to (0 when it fails), and its text.
int first_id(const Nano& buffer, std::string* text_out = nullptr) {
    // The buffer must hold at least one word, since front() on an empty one is undefined; the test
    // asserts this before it calls. Later words of a sequence are not looked at.
    const std::uint32_t w = buffer.words().front();
    // The high half of the word is the first halfword of the instruction: 0x12345678 becomes
    // 0x1234, 0x5678. The third halfword is only there to fill the array the decoder takes.
    const std::uint16_t h[3] = {static_cast<std::uint16_t>(w >> 16), static_cast<std::uint16_t>(w),
                                0};
    // Nothing is set, so address, ISA word and flags have the context's defaults for each
    // operation.
    NanoMipsDecodeContext context;
    std::string text;
    std::int32_t kind = 0;
    std::int32_t id = 0;
    const std::int32_t result = NanoMipsDisassemble(context, h, text, kind, id);
    if (text_out != nullptr) {
        *text_out = result > 0 ? text : std::string();
    }
    // NanoMipsBadEntry still comes with an id, so the lookup can be checked even though there is
    // no text. The text handed out is then empty, and an operation that expects its values in it
    // fails on them.
    return result > 0 || result == NanoMipsBadEntry ? id : 0;
}

// One row of the table: how to emit an operation with random operands, and what its first word
// must decode to. The call is only a label for the failure messages.
struct operation {
    const char* call;
    std::function<void(Nano&, std::mt19937&)> emit;
    // One operation may encode in several ways. The offsets of lw run from -256 to 3839, for which
    // either LW[S9] or LW[U12] is accepted.
    std::vector<const char*> instructions; // any of these, by the operands
    // Rows that leave this out have their text checked. It is false where the text cannot show the
    // operands as asked: a branch prints its target, and addiu to register 0 is a NOP.
    bool values = true;                    // the text names the values asked for
};

// The operand values the current operation asked for, in the order drawn.
std::vector<std::int64_t> asked;

// Draws 1 to 31, never 0, because register 0 can turn an operation into another instruction: addiu
// with destination 0 looks up to NOP[32], which has its own row.
unsigned reg(std::mt19937& rng) {
    const unsigned value = 1 + rng() % 31;
    asked.push_back(value);
    return value;
}
// Draws 0 to 31, for five-bit fields where 0 is an ordinary value, such as shift amounts,
// coprocessor registers and cache operations.
unsigned any5(std::mt19937& rng) {
    const unsigned value = rng() % 32;
    asked.push_back(value);
    return value;
}
// The mask must be a run of low ones for the draw to cover the whole field: 0xFFF gives 0 to 4095.
unsigned imm(std::mt19937& rng, unsigned mask) {
    const unsigned value = rng() & mask;
    asked.push_back(value);
    return value;
}
// Draws 0 to bound - 1, so the bound must not be 0. The CP0 moves use 8 for their select.
unsigned below(std::mt19937& rng, unsigned bound) {
    const unsigned value = rng() % bound;
    asked.push_back(value);
    return value;
}
// Draws from -bias to span - bias - 1: a span of 512 with bias 256 gives -256 to 255, the range of
// a signed 9-bit offset. The remainder is made an int first, so that the subtraction is signed.
int offset(std::mt19937& rng, unsigned span, int bias) {
    const int value = int(rng() % span) - bias;
    asked.push_back(value);
    return value;
}

// The values a text names: registers by number (general by their nanoMIPS names, f<n>, ac<n>,
// $<n>, CP<n>), numbers by value (hexadecimal as unsigned 64-bit, decimal with its sign).
std::multiset<std::int64_t> named_values(const std::string& text) {
    // The index is the register number, so the order must not change: t4 and t5 are 2 and 3, while
    // t0 to t3 are 12 to 15.
    static const char* const gprs[32] = {"zero", "at", "t4", "t5", "a0", "a1", "a2", "a3",
                                         "a4",   "a5", "a6", "a7", "t0", "t1", "t2", "t3",
                                         "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                         "t8",   "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    // A multiset, because an instruction may print the same value twice, and each print can answer
    // for one operand only.
    std::multiset<std::int64_t> values;
    const std::size_t blank = text.find(' ');
    std::string token;
    // The mnemonic ends at the first blank; a text without a blank has no operands. The comma
    // added at the end closes the last token, which the loop stores only when it meets a
    // separator.
    const std::string operands = blank == std::string::npos ? "" : text.substr(blank + 1) + ",";
    for (char c : operands) {
        if (c != ',' && c != ' ' && c != '(' && c != ')') {
            token += c;
            continue;
        }
        // Two separators in a row, such as a comma and a blank, leave nothing between them.
        if (token.empty()) {
            continue;
        }
        // General register names are tried before the prefixes below. Otherwise fp would be taken
        // for a floating-point register by its first letter, and its number would be lost.
        bool found = false;
        for (int i = 0; i < 32 && !found; ++i) {
            if (token == gprs[i]) {
                values.insert(i);
                found = true;
            }
        }
        if (!found) {
            // The length of the prefix before a register number: $12 leaves 12, f31 leaves 31,
            // CP31 leaves 31 and ac3 leaves 3. Plain numbers have none.
            const std::size_t skip = token[0] == '$'             ? 1
                                     : token[0] == 'f'           ? 1
                                     : token.rfind("CP", 0) == 0 ? 2
                                     : token.rfind("ac", 0) == 0 ? 2
                                                                 : 0;
            const std::string number = token.substr(skip);
            if (number.rfind("0x", 0) == 0) {
                // Read as unsigned 64-bit and then taken as signed, so that 0xffffffff80000000
                // compares equal to an asked value of -0x80000000.
                values.insert(static_cast<std::int64_t>(std::stoull(number, nullptr, 16)));
            } else if (!number.empty() &&
                       number.find_first_not_of("-0123456789") == std::string::npos) {
                // Decimal numbers keep their sign. A token that is neither form, such as the %hi
                // that LUI prints, is passed over without an entry.
                values.insert(std::stoll(number));
            }
        }
        token.clear();
    }
    return values;
}

// Each operation is emitted eight times into a buffer of its own. The first word must look up to
// one of the row's instructions, and unless the row opts out, every value drawn must appear in the
// text.
TEST(NanoMipsDecoderRoundTrip, every_buffer_operation_looks_up_to_its_instruction) {
    const std::vector<operation> operations{
        {"nop", [](Nano& b, std::mt19937&) { b.nop(); }, {"NOP[32]"}},
        {"ehb", [](Nano& b, std::mt19937&) { b.ehb(); }, {"EHB"}},
        {"sync", [](Nano& b, std::mt19937&) { b.sync(); }, {"SYNC"}},
        {"sll", [](Nano& b, std::mt19937& r) { b.sll(reg(r), reg(r), any5(r)); }, {"SLL[32]"}},
        {"srl", [](Nano& b, std::mt19937& r) { b.srl(reg(r), reg(r), any5(r)); }, {"SRL[32]"}},
        {"sra", [](Nano& b, std::mt19937& r) { b.sra(reg(r), reg(r), any5(r)); }, {"SRA"}},
        {"dsll", [](Nano& b, std::mt19937& r) { b.dsll(reg(r), reg(r), any5(r)); }, {"DSLL"}},
        {"sllv", [](Nano& b, std::mt19937& r) { b.sllv(reg(r), reg(r), reg(r)); }, {"SLLV"}},
        {"srlv", [](Nano& b, std::mt19937& r) { b.srlv(reg(r), reg(r), reg(r)); }, {"SRLV"}},
        {"srav", [](Nano& b, std::mt19937& r) { b.srav(reg(r), reg(r), reg(r)); }, {"SRAV"}},
        {"jr", [](Nano& b, std::mt19937& r) { b.jr(reg(r)); }, {"JALRC[32]"}},
        {"jr_hb", [](Nano& b, std::mt19937& r) { b.jr_hb(reg(r)); }, {"JALRC.HB"}},
        {"jalr", [](Nano& b, std::mt19937& r) { b.jalr(reg(r)); }, {"JALRC[32]"}},
        {"jalr2", [](Nano& b, std::mt19937& r) { b.jalr(reg(r), reg(r)); }, {"JALRC[32]"}},
        {"jalr_hb", [](Nano& b, std::mt19937& r) { b.jalr_hb(reg(r), reg(r)); }, {"JALRC.HB"}},
        {"movz", [](Nano& b, std::mt19937& r) { b.movz(reg(r), reg(r), reg(r)); }, {"MOVZ"}},
        {"movn", [](Nano& b, std::mt19937& r) { b.movn(reg(r), reg(r), reg(r)); }, {"MOVN"}},
        {"syscall", [](Nano& b, std::mt19937& r) { b.syscall(imm(r, 0x3FFFF)); }, {"SYSCALL[32]"}},
        {"brk", [](Nano& b, std::mt19937& r) { b.brk(imm(r, 0x7FFFF)); }, {"BREAK[32]"}},
        {"bne",
         [](Nano& b, std::mt19937& r) { b.bne(reg(r), reg(r), offset(r, 200, 100)); },
         {"BNEC[32]"},
         false},
        {"ori", [](Nano& b, std::mt19937& r) { b.ori(reg(r), reg(r), imm(r, 0xFFF)); }, {"ORI"}},
        {"xori", [](Nano& b, std::mt19937& r) { b.xori(reg(r), reg(r), imm(r, 0xFFF)); }, {"XORI"}},
        // LUI prints its immediate in place (%hi of the field times 4096, sign-extended).
        {"lui",
         [](Nano& b, std::mt19937& r) {
             // Drawn in separate statements, because C++ leaves the order of evaluating function
             // arguments open and the next lines need the immediate to be the last value in asked.
             const unsigned rt = reg(r);
             const unsigned field = imm(r, 0xFFFFF);
             // Replaces the field by the value the text shows: 0xFFFFF shifted by 12 is
             // 0xFFFFF000, which is -4096 as a signed number. The shift is done on an unsigned
             // value, where the 20-bit field just fits into 32 bits.
             asked.back() = static_cast<std::int32_t>(field << 12);
             b.lui(rt, field);
         },
         {"LUI"}},
        {"addiu",
         [](Nano& b, std::mt19937& r) { b.addiu(reg(r), reg(r), imm(r, 0xFFFF)); },
         {"ADDIU[32]"}},
        {"addiu_zero",
         [](Nano& b, std::mt19937& r) { b.addiu(0, reg(r), imm(r, 0xFFFF)); },
         {"NOP[32]"},
         false},
        {"mfc0", [](Nano& b, std::mt19937& r) { b.mfc0(reg(r), any5(r), below(r, 8)); }, {"MFC0"}},
        {"mtc0", [](Nano& b, std::mt19937& r) { b.mtc0(reg(r), any5(r), below(r, 8)); }, {"MTC0"}},
        {"mfhc0",
         [](Nano& b, std::mt19937& r) { b.mfhc0(reg(r), any5(r), below(r, 8)); },
         {"MFHC0"}},
        {"mthc0",
         [](Nano& b, std::mt19937& r) { b.mthc0(reg(r), any5(r), below(r, 8)); },
         {"MTHC0"}},
        {"mfgc0",
         [](Nano& b, std::mt19937& r) { b.mfgc0(reg(r), any5(r), below(r, 8)); },
         {"MFGC0"}},
        {"mtgc0",
         [](Nano& b, std::mt19937& r) { b.mtgc0(reg(r), any5(r), below(r, 8)); },
         {"MTGC0"}},
        {"dmfc0",
         [](Nano& b, std::mt19937& r) { b.dmfc0(reg(r), any5(r), below(r, 8)); },
         {"DMFC0"}},
        {"dmtc0",
         [](Nano& b, std::mt19937& r) { b.dmtc0(reg(r), any5(r), below(r, 8)); },
         {"DMTC0"}},
        {"and_", [](Nano& b, std::mt19937& r) { b.and_(reg(r), reg(r), reg(r)); }, {"AND[32]"}},
        {"or_", [](Nano& b, std::mt19937& r) { b.or_(reg(r), reg(r), reg(r)); }, {"OR[32]"}},
        {"addu", [](Nano& b, std::mt19937& r) { b.addu(reg(r), reg(r), reg(r)); }, {"ADDU[32]"}},
        {"sltu", [](Nano& b, std::mt19937& r) { b.sltu(reg(r), reg(r), reg(r)); }, {"SLTU"}},
        // The buffer inserts a field with a sequence of EXTW, and leaves the doubleword loads and
        // stores to 64-bit encodings it does not write (a NOP): their first words name none of
        // the values asked for, nor does a branch, whose text is its target.
        {"ins", [](Nano& b, std::mt19937& r) { b.ins(reg(r), reg(r), 3, 5); }, {"EXTW"}, false},
        {"mftr",
         [](Nano& b, std::mt19937& r) { b.mftr(reg(r), reg(r), below(r, 4), below(r, 8)); },
         {"MFTR"},
         false}, // the thread-context moves print u and h as their alias's name
        {"mttr",
         [](Nano& b, std::mt19937& r) { b.mttr(reg(r), reg(r), below(r, 4), below(r, 8)); },
         {"MTTR"},
         false},
        {"mfc1", [](Nano& b, std::mt19937& r) { b.mfc1(reg(r), any5(r)); }, {"MFC1"}},
        {"mtc1", [](Nano& b, std::mt19937& r) { b.mtc1(reg(r), any5(r)); }, {"MTC1"}},
        {"mfhc1", [](Nano& b, std::mt19937& r) { b.mfhc1(reg(r), any5(r)); }, {"MFHC1"}},
        {"mthc1", [](Nano& b, std::mt19937& r) { b.mthc1(reg(r), any5(r)); }, {"MTHC1"}},
        {"cfc1", [](Nano& b, std::mt19937& r) { b.cfc1(reg(r), any5(r)); }, {"CFC1"}},
        {"ctc1", [](Nano& b, std::mt19937& r) { b.ctc1(reg(r), any5(r)); }, {"CTC1"}},
        {"rddsp", [](Nano& b, std::mt19937& r) { b.rddsp(reg(r)); }, {"RDDSP"}},
        {"wrdsp", [](Nano& b, std::mt19937& r) { b.wrdsp(reg(r)); }, {"WRDSP"}},
        {"deret", [](Nano& b, std::mt19937&) { b.deret(); }, {"DERET"}},
        {"tlbp", [](Nano& b, std::mt19937&) { b.tlbp(); }, {"TLBP"}},
        {"tlbr", [](Nano& b, std::mt19937&) { b.tlbr(); }, {"TLBR"}},
        {"tlbwi", [](Nano& b, std::mt19937&) { b.tlbwi(); }, {"TLBWI"}},
        {"tlbgp", [](Nano& b, std::mt19937&) { b.tlbgp(); }, {"TLBGP"}},
        {"tlbgr", [](Nano& b, std::mt19937&) { b.tlbgr(); }, {"TLBGR"}},
        {"tlbgwi", [](Nano& b, std::mt19937&) { b.tlbgwi(); }, {"TLBGWI"}},
        {"rdpgpr", [](Nano& b, std::mt19937& r) { b.rdpgpr(reg(r), reg(r)); }, {"RDPGPR"}},
        {"wrpgpr", [](Nano& b, std::mt19937& r) { b.wrpgpr(reg(r), reg(r)); }, {"WRPGPR"}},
        {"lw",
         [](Nano& b, std::mt19937& r) { b.lw(reg(r), offset(r, 4096, 256), reg(r)); },
         {"LW[S9]", "LW[U12]"}},
        {"sw",
         [](Nano& b, std::mt19937& r) { b.sw(reg(r), offset(r, 4096, 256), reg(r)); },
         {"SW[S9]", "SW[U12]"}},
        {"ld",
         [](Nano& b, std::mt19937& r) { b.ld(reg(r), offset(r, 4096, 256), reg(r)); },
         {"NOP[32]"},
         false},
        {"sd",
         [](Nano& b, std::mt19937& r) { b.sd(reg(r), offset(r, 4096, 256), reg(r)); },
         {"NOP[32]"},
         false},
        {"lwe",
         [](Nano& b, std::mt19937& r) { b.lwe(reg(r), offset(r, 512, 256), reg(r)); },
         {"LWE"}},
        {"swe",
         [](Nano& b, std::mt19937& r) { b.swe(reg(r), offset(r, 512, 256), reg(r)); },
         {"SWE"}},
        {"cache",
         [](Nano& b, std::mt19937& r) { b.cache(any5(r), offset(r, 512, 256), reg(r)); },
         {"CACHE"}},
        {"cachee",
         [](Nano& b, std::mt19937& r) { b.cachee(any5(r), offset(r, 512, 256), reg(r)); },
         {"CACHEE"}},
        {"synci",
         [](Nano& b, std::mt19937& r) { b.synci(reg(r), offset(r, 512, 256)); },
         {"SYNCI[S9]", "SYNCI[U12]"}},
    };
    // The fixed seed makes a run repeatable. All rows draw from this one generator, so a row added
    // in the middle changes the operands of those after it.
    std::mt19937 rng(134);
    for (const auto& op : operations) {
        std::set<int> wanted;
        for (const char* name : op.instructions) {
            wanted.insert(id_of(name));
        }
        for (int n = 0; n < 8; ++n) {
            // A new buffer for each draw, so that its first word belongs to the operation under
            // test.
            Nano buffer(false);
            // The drawing helpers append to this shared list while emit runs, so it must be
            // emptied before the call and read after it.
            asked.clear();
            op.emit(buffer, rng);
            ASSERT_FALSE(buffer.words().empty()) << op.call;
            std::string text;
            const int id = first_id(buffer, &text);
            // The lookup is checked for every row. An id of 0 has no catalogue row, so the message
            // must not index the table with it.
            EXPECT_EQ(1u, wanted.count(id))
                << op.call << std::hex << " 0x" << buffer.words().front() << " looks up to "
                << (id ? catalogue_rows[id - 1].name : "nothing");
            if (!op.values) {
                continue;
            }
            // The values are matched without regard to position, since the order in which the
            // arguments were drawn is open. Values printed beyond those asked for are allowed.
            std::multiset<std::int64_t> printed = named_values(text);
            for (const std::int64_t value : asked) {
                const auto at = printed.find(value);
                EXPECT_NE(at, printed.end())
                    << op.call << std::hex << " 0x" << buffer.words().front() << std::dec << ": "
                    << value << " asked, not in \"" << text << "\"";
                if (at != printed.end()) {
                    // Erasing by iterator removes one copy, where erasing by value would remove
                    // all equal ones. If sll draws 5 three times, the text must name 5 three
                    // times. The check before it is needed because end() cannot be erased.
                    printed.erase(at);
                }
            }
        }
    }
}

} // namespace
