#include "disasm/mips32_decoder.h"

#include "disasm/mips_disassembler.h"
#include "disasm/tests/support/carbon_model_stand_in.h"
#include "disasm/tests/support/objdump_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace disasm {
namespace {

using disasm_test::carbon_model_stand_in;
using Status = CarbonDisassemblerIF::Status;
using FlowKind = CarbonDisassemblerIF::FlowKind;
using TargetKind = CarbonDisassemblerIF::TargetKind;

// Bit 31 is set, so addresses built on this base would look negative if they were ever
// sign-extended to 64 bits; comparing full 64-bit values makes such a change show.
constexpr std::uint64_t Base32 = 0x80001000;
// Bit 32 is set, so a target that loses the upper half of its address, 0x20001000 instead of
// 0x120001000, differs from the right one.
constexpr std::uint64_t Base64 = 0x120001000;
// Preset for output arguments. It lies far from both bases, so no expected address equals it and a
// value left alone can be told from one that was written.
constexpr std::uint64_t Untouched = 0xDEAD0000;

// One line of assembly and how the flow query answers for it.
struct FlowCase {
    // Must assemble to exactly one word, since the row is matched to its instruction by position
    // alone.
    const char* source;
    // For a status other than OK the test checks nothing else, so kind and fallThrough in such a
    // row are only fillers.
    Status status;
    FlowKind kind;
    // From the instruction to the fall-through; 0: the fall-through is left alone.
    unsigned fallThrough;
};

constexpr auto OK = CarbonDisassemblerIF::OK;
constexpr auto NOT_FLOW = CarbonDisassemblerIF::NOT_FLOW;
constexpr auto BRANCH = CarbonDisassemblerIF::BRANCH;
constexpr auto CALL = CarbonDisassemblerIF::CALL;
constexpr auto RETURN = CarbonDisassemblerIF::RETURN;
constexpr auto EXCEPTION_RETURN = CarbonDisassemblerIF::EXCEPTION_RETURN;
constexpr auto BREAK = CarbonDisassemblerIF::BREAK;

// The instruction sets the cases are assembled for: the assembler's options and objdump's
// machine.
struct Toolchain {
    std::vector<std::string> options;
    const char* machine;
};

// The extra options admit the optional instructions in the tables: bposge32 needs DSP, bz.v and
// its relatives need MSA, and fork needs MT. A new row from another extension needs its option
// here.
const Toolchain Mips32r2 = {{"-mips32r2", "-mdsp", "-mmsa", "-mmt"}, "mips:isa32r2"};
const Toolchain Mips32r6 = {{"-mips32r6", "-mmsa"}, "mips:isa32r6"};
// Serves groups in both 64-bit and 32-bit modes. The same daddiu word is thus expected to decode
// under one mode and to give UNSUPPORTED_MODE under another, which shows that the mode decides and
// not the encoding.
const Toolchain Mips64r2 = {{"-mips64r2", "-mabi=64", "-mips3d", "-mdsp"}, "mips:isa64r2"};

struct FlowGroup {
    // A reference, so the toolchain must outlive the group. The tables bind it to the constants at
    // namespace scope, which last for the whole run.
    const Toolchain& toolchain;
    // Given both to the model and to each query, so that in the table-driven tests the two agree.
    // The jump region test at the end makes them differ on purpose.
    std::uint32_t isaMode;
    std::uint64_t base;
    std::vector<FlowCase> cases;
};

// One assembled instruction where it lies, with the target address objdump prints for it.
struct listed_instruction {
    std::uint64_t address = 0;
    std::uint32_t word = 0;
    std::string text;
    // Stays false, with target at 0, when the last operand is not a hexadecimal number; check it
    // before using target.
    bool hasTarget = false;
    std::uint64_t target = 0;
};

// The case lines assembled (in .set noreorder, so that each line is one word), placed from
// base on and listed by objdump, one instruction per line.
template <typename Case>
std::vector<listed_instruction> Listing(const Toolchain& toolchain, const std::vector<Case>& cases,
                                        std::uint64_t base) {
    // The label stands before the first case, so start is the address of row 0 and start+0x40 lies
    // 16 words after it. With nomacro the assembler warns when a line expands to several
    // instructions, which would shift the later rows against their words.
    std::string source = "\t.set noreorder\n\t.set nomacro\nstart:\n";
    for (const Case& c : cases)
        source += std::string("\t") + c.source + "\n";
    const std::vector<std::uint32_t> words =
        disasm_test::AssembleMipsWords(toolchain.options, source);
    // An ASSERT macro returns without a value and cannot be used in a function that returns one.
    // This check therefore only records the failure, and callers assert the size again before they
    // index the cases by line.
    EXPECT_EQ(words.size(), cases.size());
    // The base is passed on because objdump prints absolute targets, which depend on where each
    // word lies. The last argument names the extensions to be listed by name; each word must yield
    // one text, since texts is indexed along with words.
    const std::vector<std::string> texts =
        disasm_test::ObjdumpWordTexts(words, toolchain.machine, base, "msa,dsp,mt,mips3d");
    std::vector<listed_instruction> lines;
    for (std::size_t i = 0; i < words.size(); ++i) {
        listed_instruction l;
        // MIPS instructions here are 4 bytes each: row 3 at Base32 lies at 0x8000100C.
        l.address = base + 4 * i;
        l.word = words[i];
        l.text = texts[i];
        // "beq\ta0,a1,0x80001040": the last operand, when it is an address.
        const auto start = l.text.find_last_of("\t,");
        // Text without a tab or comma, such as a bare mnemonic, gives an empty string, and a
        // register operand such as "a0" fails the prefix test below. Neither counts as a target.
        const std::string last = start == std::string::npos ? "" : l.text.substr(start + 1);
        // The test looks only at the prefix, so a hexadecimal immediate in last place is taken for
        // a target too. This does no harm as long as target is read only for instructions that
        // name an address.
        if (last.compare(0, 2, "0x") == 0) {
            // Base 16 accepts the 0x prefix, and the unsigned 64-bit parse keeps targets above 4
            // GiB whole, as Base64 needs.
            l.target = std::stoull(last, nullptr, 16);
            l.hasTarget = true;
        }
        lines.push_back(l);
    }
    return lines;
}

// Words are handed over as numbers together with their own addresses, so one listing can fill
// models of either byte order without being assembled again.
void Place(carbon_model_stand_in& model, const std::vector<listed_instruction>& lines) {
    for (const listed_instruction& l : lines)
        model.PlaceWords(l.address, {l.word});
}

// Checks classification alone: no register is set, because the kind and the fall-through must
// follow from the word and the mode. Whether a conditional branch would be taken plays no part
// here.
TEST(Mips32Decoder, FlowKindsAndFallThroughsOfAssembledCode) {
    // A fall-through of 8 skips the branch and its delay slot; 4 belongs to compact branches and
    // to instructions without a slot, such as eret and break. Hence jr $31 expects 8 and jrc $31
    // expects 4, though both are returns. Rows written as .word give the encoding directly, for
    // words that the group's instruction set lacks or defines differently. The tables also pin
    // down that jalr $0,$31 is a call before Release 6, while jr itself has that form in Release 6
    // and counts as a return.
    const FlowGroup groups[] = {
        {Mips32r2,
         0x100001C,
         Base32,
         {
             {"beq $4,$5,start", OK, BRANCH, 8},
             {"bne $4,$5,start", OK, BRANCH, 8},
             {"bgez $4,start", OK, BRANCH, 8},
             {"bgtz $4,start", OK, BRANCH, 8},
             {"blez $4,start", OK, BRANCH, 8},
             {"bltz $4,start", OK, BRANCH, 8},
             {"beql $4,$5,start", OK, BRANCH, 8},
             {"bnel $4,$5,start", OK, BRANCH, 8},
             {"bgezl $4,start", OK, BRANCH, 8},
             {"bgtzl $4,start", OK, BRANCH, 8},
             {"blezl $4,start", OK, BRANCH, 8},
             {"bltzl $4,start", OK, BRANCH, 8},
             {"j start", OK, BRANCH, 8},
             {"jr $4", OK, BRANCH, 8},
             {"jr $31", OK, RETURN, 8},
             {"jr.hb $31", OK, BRANCH, 8},
             {"jal start", OK, CALL, 8},
             {"jalx 0x80001080", OK, CALL, 8},
             {"jalr $4", OK, CALL, 8},
             {"jalr $0,$31", OK, CALL, 8},
             {"bgezal $4,start", OK, CALL, 8},
             {"bltzal $4,start", OK, CALL, 8},
             {"bgezall $4,start", OK, CALL, 8},
             {"bltzall $4,start", OK, CALL, 8},
             {"bc1f start", OK, BRANCH, 8},
             {"bc1t $fcc3,start", OK, BRANCH, 8},
             {"bc1fl start", OK, BRANCH, 8},
             {"bc1tl start", OK, BRANCH, 8},
             {"bc2f start", OK, BRANCH, 8},
             {"bc2t start", OK, BRANCH, 8},
             {"bc2fl start", OK, BRANCH, 8},
             {"bc2tl start", OK, BRANCH, 8},
             {"bposge32 start", OK, BRANCH, 8},
             {"bz.v $w1,start", OK, BRANCH, 8},
             {"bnz.v $w1,start", OK, BRANCH, 8},
             {"bz.b $w1,start", OK, BRANCH, 8},
             {"bz.h $w1,start", OK, BRANCH, 8},
             {"bz.w $w1,start", OK, BRANCH, 8},
             {"bz.d $w1,start", OK, BRANCH, 8},
             {"bnz.b $w1,start", OK, BRANCH, 8},
             {"bnz.h $w1,start", OK, BRANCH, 8},
             {"bnz.w $w1,start", OK, BRANCH, 8},
             {"bnz.d $w1,start", OK, BRANCH, 8},
             {"eret", OK, EXCEPTION_RETURN, 4},
             {"deret", OK, EXCEPTION_RETURN, 4},
             {"break", OK, BREAK, 4},
             {"sdbbp", OK, BREAK, 4},
             {"syscall", OK, NOT_FLOW, 0},
             {"teq $4,$5", OK, NOT_FLOW, 0},
             {"addu $2,$3,$4", OK, NOT_FLOW, 0},
             {"fork $2,$3,$4", OK, NOT_FLOW, 0},
             {"nop", OK, NOT_FLOW, 0},
             // Release 6's bc and sigrie: lwc2 here, and an empty place.
             {".word 0xc8000010", OK, NOT_FLOW, 0},
             {".word 0x04170000", CarbonDisassemblerIF::UNSUPPORTED_MODE, NOT_FLOW, 0},
         }},
        {Mips32r6,
         0x6000010,
         Base32,
         {
             {"bc start", OK, BRANCH, 4},
             {"balc start", OK, CALL, 4},
             {"bgec $4,$5,start", OK, BRANCH, 4},
             {"bltc $4,$5,start", OK, BRANCH, 4},
             {"blezc $5,start", OK, BRANCH, 4},
             {"bgezc $5,start", OK, BRANCH, 4},
             {"bgtzc $5,start", OK, BRANCH, 4},
             {"bltzc $5,start", OK, BRANCH, 4},
             {"bgeuc $4,$5,start", OK, BRANCH, 4},
             {"bltuc $4,$5,start", OK, BRANCH, 4},
             {"blezalc $5,start", OK, CALL, 4},
             {"bgezalc $5,start", OK, CALL, 4},
             {"bgtzalc $5,start", OK, CALL, 4},
             {"bltzalc $5,start", OK, CALL, 4},
             {"blez $4,start", OK, BRANCH, 8},
             {"bgtz $4,start", OK, BRANCH, 8},
             {"bovc $5,$4,start", OK, BRANCH, 4},
             {"bnvc $5,$4,start", OK, BRANCH, 4},
             {"beqc $4,$5,start", OK, BRANCH, 4},
             {"bnec $4,$5,start", OK, BRANCH, 4},
             {"beqzalc $5,start", OK, CALL, 4},
             {"bnezalc $5,start", OK, CALL, 4},
             {"beqzc $4,start", OK, BRANCH, 4},
             {"bnezc $4,start", OK, BRANCH, 4},
             {"jic $4,8", OK, BRANCH, 4},
             {"jic $31,4", OK, BRANCH, 4},
             {"jrc $31", OK, RETURN, 4},
             {"jialc $4,0", OK, CALL, 4},
             // jr is jalr zero,rs here: jr ra returns, jr.hb ra and jr of another register
             // only jump.
             {"jr $31", OK, RETURN, 8},
             {"jr $4", OK, BRANCH, 8},
             {"jr.hb $31", OK, BRANCH, 8},
             {"jalr $0,$4", OK, BRANCH, 8},
             {"jalr $4", OK, CALL, 8},
             {"bal start", OK, CALL, 8},
             {"bc1eqz $f2,start", OK, BRANCH, 8},
             {"bc1nez $f2,start", OK, BRANCH, 8},
             {"bc2eqz $2,start", OK, BRANCH, 8},
             {"bc2nez $2,start", OK, BRANCH, 8},
             {"bnz.w $w1,start", OK, BRANCH, 8},
             {"sdbbp", OK, BREAK, 4},
             {"eret", OK, EXCEPTION_RETURN, 4},
             {"sigrie 5", OK, NOT_FLOW, 0},
             // bgezal with rs not 0, bgec with rt 0, and jr's and movf's old encodings.
             {".word 0x04910003", CarbonDisassemblerIF::NO_INSTRUCTION, NOT_FLOW, 0},
             {".word 0x04900003", CarbonDisassemblerIF::NO_INSTRUCTION, NOT_FLOW, 0},
             {".word 0x58800003", CarbonDisassemblerIF::NO_INSTRUCTION, NOT_FLOW, 0},
             {".word 0x00800008", CarbonDisassemblerIF::NO_INSTRUCTION, NOT_FLOW, 0},
             {".word 0x00801001", CarbonDisassemblerIF::NO_INSTRUCTION, NOT_FLOW, 0},
         }},
        {Mips64r2,
         0x2000009,
         Base64,
         {
             {"j start", OK, BRANCH, 8},
             {"bposge64 start", OK, NOT_FLOW, 0},
             {"bc1any2f $fcc0,start", OK, NOT_FLOW, 0},
             {"daddiu $2,$3,4", OK, NOT_FLOW, 0},
         }},
        {Mips64r2,
         0x1000001,
         Base64,
         {
             // The MIPS-3D and MIPS64 sets need a 64-bit mode.
             {"bc1any2f $fcc0,start", CarbonDisassemblerIF::UNSUPPORTED_MODE, NOT_FLOW, 0},
             {"daddiu $2,$3,4", CarbonDisassemblerIF::UNSUPPORTED_MODE, NOT_FLOW, 0},
         }},
    };
    for (const FlowGroup& group : groups) {
        const std::vector<listed_instruction> lines =
            Listing(group.toolchain, group.cases, group.base);
        // Ends the test before the loop below could pair a line with a row that does not exist or
        // belongs to another instruction.
        ASSERT_EQ(lines.size(), group.cases.size());
        // The listing is the same for both byte orders and so are the expected answers; only the
        // model's layout and the flag passed to the query change.
        for (bool bigEndian : {true, false}) {
            // One model serves all rows of a group, which is possible because this test changes no
            // state between queries.
            carbon_model_stand_in model(group.isaMode, bigEndian);
            Place(model, lines);
            MipsDisassembler disassembler;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const FlowCase& c = group.cases[i];
                SCOPED_TRACE(std::string(c.source) + (bigEndian ? " big" : " little"));
                // Starts as something other than NOT_FLOW, so a row expecting NOT_FLOW passes only
                // if the query really writes the kind.
                FlowKind kind = CarbonDisassemblerIF::BREAK;
                std::uint64_t fallThrough = Untouched;
                EXPECT_EQ(disassembler.GetFlowInfo(model, group.isaMode, bigEndian,
                                                   lines[i].address, kind, fallThrough),
                          c.status);
                // After a failed query the outputs have no agreed value here, so they are not
                // compared.
                if (c.status != OK)
                    continue;
                EXPECT_EQ(kind, c.kind);
                // For the Release 6 group's first row, bc at 0x80001000, this expects 0x80001004.
                // For a row with 0, such as nop, the preset 0xDEAD0000 must still be there.
                EXPECT_EQ(fallThrough,
                          c.fallThrough == 0 ? Untouched : lines[i].address + c.fallThrough);
            }
        }
    }
}

// One line of assembly, the target state it runs against, and where it goes.
struct TargetCase {
    const char* source;
    // Runs after the model is built and the code is placed, just before the query, so it can
    // override any register the model starts with.
    std::function<void(carbon_model_stand_in&)> state;
    // Taken compares with objdump's target and ignores value, which is 0 in those rows. NotTaken
    // expects the fall-through as the reported target, because the query answers with the address
    // where control goes next.
    enum { Taken, NotTaken, Value } expect;
    // NotTaken: from the instruction to the fall-through; Value: the target.
    std::uint64_t value;
    TargetKind kind;
};

// Besides placing the code, base also selects the register width: the test gives the model 32-bit
// registers for Base32 and 64-bit ones for any other base.
struct TargetGroup {
    const Toolchain& toolchain;
    std::uint32_t isaMode;
    std::uint64_t base;
    std::vector<TargetCase> cases;
};

constexpr auto KNOWN = CarbonDisassemblerIF::TARGET_KNOWN;
// Rows expecting this kind also expect the fall-through address as target: the query still
// succeeds when the condition cannot be evaluated, and the kind is what tells the caller not to
// rely on the direction.
constexpr auto UNKNOWN = CarbonDisassemblerIF::TARGET_UNKNOWN;
constexpr auto SWITCH = CarbonDisassemblerIF::TARGET_ISA_SWITCH;

// The list is captured by value because the returned function is kept in the table and called long
// after the argument is gone. Registers not listed keep the model's initial contents, so a row
// should name each register its condition reads.
auto Gprs(std::vector<std::pair<unsigned, std::uint64_t>> values) {
    return [values](carbon_model_stand_in& m) {
        for (const auto& v : values)
            m.gpr[v.first] = v.second;
    };
}

auto Nothing() {
    return [](carbon_model_stand_in&) {};
}

// Fills from byte 0; a shorter list leaves zeros at the end and bytes past the sixteenth are
// dropped. Since padding counts as zero elements in the vector tests, the callers pass all 16
// bytes.
std::array<std::uint8_t, 16> Vector(std::vector<std::uint8_t> bytes) {
    std::array<std::uint8_t, 16> v{};
    for (std::size_t i = 0; i < bytes.size() && i < 16; ++i)
        v[i] = bytes[i];
    return v;
}

// Each row sets up just enough state to decide one condition, and most conditions are tried in
// both directions or at the boundary value 0, where bgez and blez are taken but bgtz is not.
TEST(Mips32Decoder, BranchTargetsFromTheRegisterState) {
    // No byte is zero, so no element is zero at any width, down to single bytes.
    const std::array<std::uint8_t, 16> allSet = Vector(std::vector<std::uint8_t>(16, 0x11));
    std::array<std::uint8_t, 16> oneHalfZero = allSet;
    // Bytes 10 and 11 form halfword 5. It is the only zero halfword, so bz.h is taken on account
    // of one element, while bnz.h, which needs all of them nonzero, is not.
    oneHalfZero[10] = oneHalfZero[11] = 0;
    // Every word has a zero byte, none is zero.
    const std::array<std::uint8_t, 16> sparseWords =
        Vector({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4});
    // In a 32-bit register this is -1 when signed and the largest value when unsigned. Against 1,
    // bltc is therefore taken and bltuc is not. In a 64-bit register the same number is positive,
    // which is why bltz is not taken in the last group.
    const std::uint64_t minusOne = 0xFFFFFFFF;
    // Floating-point condition 0 is FCSR bit 23, but condition n above 0 is bit 24+n: $fcc3 is bit
    // 27, and the row that sets bit 26 sets $fcc2 and must leave bc1tl $fcc3 not taken. For
    // bposge32 the position is the low six bits of the DSP control register: 32 is taken, while
    // 0x5F gives 31 and is not, so the bit above the field must be masked off.
    const TargetGroup groups[] = {
        {Mips32r2,
         0x1000018,
         Base32,
         {
             {"beq $4,$5,start+0x40", Gprs({{4, 7}, {5, 7}}), TargetCase::Taken, 0, KNOWN},
             {"beq $4,$5,start-0x40", Gprs({{4, 7}, {5, 8}}), TargetCase::NotTaken, 8, KNOWN},
             {"bne $4,$5,start-0x40", Gprs({{4, 7}, {5, 8}}), TargetCase::Taken, 0, KNOWN},
             {"beql $4,$0,start+0x100", Gprs({{4, 0}}), TargetCase::Taken, 0, KNOWN},
             {"bnel $4,$0,start+0x100", Gprs({{4, 0}}), TargetCase::NotTaken, 8, KNOWN},
             // The sign tests see a 32-bit register's sign.
             {"bgez $4,start+0x20", Gprs({{4, 0}}), TargetCase::Taken, 0, KNOWN},
             {"bgez $4,start+0x20", Gprs({{4, minusOne}}), TargetCase::NotTaken, 8, KNOWN},
             {"bgtz $4,start+0x20", Gprs({{4, 0}}), TargetCase::NotTaken, 8, KNOWN},
             {"bgtzl $4,start+0x20", Gprs({{4, 5}}), TargetCase::Taken, 0, KNOWN},
             {"blez $4,start+0x20", Gprs({{4, 0}}), TargetCase::Taken, 0, KNOWN},
             {"blezl $4,start+0x20", Gprs({{4, 0x7FFFFFFF}}), TargetCase::NotTaken, 8, KNOWN},
             {"bltz $4,start+0x20", Gprs({{4, 0x80000000}}), TargetCase::Taken, 0, KNOWN},
             {"bltzl $4,start+0x20", Gprs({{4, 1}}), TargetCase::NotTaken, 8, KNOWN},
             {"bgezl $4,start+0x20", Gprs({{4, 1}}), TargetCase::Taken, 0, KNOWN},
             {"bgezal $4,start+0x20", Gprs({{4, 1}}), TargetCase::Taken, 0, KNOWN},
             {"bltzal $4,start+0x20", Gprs({{4, 1}}), TargetCase::NotTaken, 8, KNOWN},
             {"bgezall $4,start+0x20", Gprs({{4, minusOne}}), TargetCase::NotTaken, 8, KNOWN},
             {"bltzall $4,start+0x20", Gprs({{4, minusOne}}), TargetCase::Taken, 0, KNOWN},
             {"j start+0x4000", Nothing(), TargetCase::Taken, 0, KNOWN},
             {"jal start+0x123454", Nothing(), TargetCase::Taken, 0, KNOWN},
             // jalx goes to the other instruction set: bit 0 cleared in what is reported.
             {"jalx 0x80001080", Nothing(), TargetCase::Taken, 0, SWITCH},
             {"jr $4", Gprs({{4, 0x80002000}}), TargetCase::Value, 0x80002000, KNOWN},
             {"jr $4", Gprs({{4, 0x80002001}}), TargetCase::Value, 0x80002000, SWITCH},
             {"jalr $4", Gprs({{4, 0x80003000}}), TargetCase::Value, 0x80003000, KNOWN},
             {"jr $31", Gprs({{31, 0x80004444}}), TargetCase::Value, 0x80004444, KNOWN},
             {"bc1f start+0x40", Nothing(), TargetCase::Taken, 0, KNOWN},
             {"bc1t start+0x40", [](carbon_model_stand_in& m) { m.fcsr = 1u << 23; },
              TargetCase::Taken, 0, KNOWN},
             {"bc1t $fcc3,start+0x40", [](carbon_model_stand_in& m) { m.fcsr = 1u << 27; },
              TargetCase::Taken, 0, KNOWN},
             {"bc1tl $fcc3,start+0x40", [](carbon_model_stand_in& m) { m.fcsr = 1u << 26; },
              TargetCase::NotTaken, 8, KNOWN},
             {"bc1fl $fcc1,start+0x40", [](carbon_model_stand_in& m) { m.fcsr = 1u << 25; },
              TargetCase::NotTaken, 8, KNOWN},
             {"bposge32 start+0x40", [](carbon_model_stand_in& m) { m.dspControl = 32; },
              TargetCase::Taken, 0, KNOWN},
             {"bposge32 start+0x40", [](carbon_model_stand_in& m) { m.dspControl = 0x5F; },
              TargetCase::NotTaken, 8, KNOWN},
             {"eret",
              [](carbon_model_stand_in& m) {
                  // Bit 2 of the Status register is ERL. While it is set, eret returns through
                  // ErrorEPC, register 30, and not through EPC, register 14. Both hold different
                  // addresses, so a wrong choice shows in the target.
                  m.cp0[{12, 0}] = 0x4;
                  m.cp0[{14, 0}] = 0x80005000;
                  m.cp0[{30, 0}] = 0x80006000;
              },
              TargetCase::Value, 0x80006000, KNOWN},
             {"eret",
              [](carbon_model_stand_in& m) {
                  // EXL and IE are set but ERL is clear, so the return goes through EPC. A test
                  // for any nonzero low bits in place of bit 2 would pick 0x80006000 here.
                  m.cp0[{12, 0}] = 0x3;
                  m.cp0[{14, 0}] = 0x80005000;
                  m.cp0[{30, 0}] = 0x80006000;
              },
              TargetCase::Value, 0x80005000, KNOWN},
             {"deret",
              [](carbon_model_stand_in& m) {
                  // DEPC, the debug return address. Its bit 0 selects the instruction set and is
                  // not part of the address, so 0x80007001 is reported as 0x80007000 with an
                  // instruction set switch.
                  m.cp0[{24, 0}] = 0x80007001;
              },
              TargetCase::Value, 0x80007000, SWITCH},
             {"bz.v $w3,start+0x40", Nothing(), TargetCase::Taken, 0, KNOWN},
             {"bz.v $w3,start+0x40", [](carbon_model_stand_in& m) { m.msa[3][15] = 1; },
              TargetCase::NotTaken, 8, KNOWN},
             {"bnz.v $w3,start+0x40", [](carbon_model_stand_in& m) { m.msa[3][15] = 1; },
              TargetCase::Taken, 0, KNOWN},
             {"bz.h $w3,start+0x40", [=](carbon_model_stand_in& m) { m.msa[3] = oneHalfZero; },
              TargetCase::Taken, 0, KNOWN},
             {"bnz.h $w3,start+0x40", [=](carbon_model_stand_in& m) { m.msa[3] = oneHalfZero; },
              TargetCase::NotTaken, 8, KNOWN},
             {"bz.b $w3,start+0x40", [=](carbon_model_stand_in& m) { m.msa[3] = sparseWords; },
              TargetCase::Taken, 0, KNOWN},
             {"bz.w $w3,start+0x40", [=](carbon_model_stand_in& m) { m.msa[3] = sparseWords; },
              TargetCase::NotTaken, 8, KNOWN},
             {"bnz.w $w3,start+0x40", [=](carbon_model_stand_in& m) { m.msa[3] = sparseWords; },
              TargetCase::Taken, 0, KNOWN},
             {"bnz.d $w3,start+0x40", [=](carbon_model_stand_in& m) { m.msa[3] = allSet; },
              TargetCase::Taken, 0, KNOWN},
             {"bz.d $w3,start+0x40", [=](carbon_model_stand_in& m) { m.msa[3] = allSet; },
              TargetCase::NotTaken, 8, KNOWN},
             {"bc2t start+0x40", Nothing(), TargetCase::NotTaken, 8, UNKNOWN},
             {"bc2fl start+0x40", Nothing(), TargetCase::NotTaken, 8, UNKNOWN},
             {"break", Nothing(), TargetCase::NotTaken, 4, KNOWN},
         }},
        {Mips32r6,
         0x6000010,
         Base32,
         {
             {"bc start+0x400", Nothing(), TargetCase::Taken, 0, KNOWN},
             {"balc start-0x400", Nothing(), TargetCase::Taken, 0, KNOWN},
             // The signed and unsigned orderings of the same registers.
             {"bgec $4,$5,start+0x40", Gprs({{4, minusOne}, {5, 1}}), TargetCase::NotTaken, 4,
              KNOWN},
             {"bgeuc $4,$5,start+0x40", Gprs({{4, minusOne}, {5, 1}}), TargetCase::Taken, 0, KNOWN},
             {"bltc $4,$5,start+0x40", Gprs({{4, minusOne}, {5, 1}}), TargetCase::Taken, 0, KNOWN},
             {"bltuc $4,$5,start+0x40", Gprs({{4, minusOne}, {5, 1}}), TargetCase::NotTaken, 4,
              KNOWN},
             {"blezc $5,start+0x40", Gprs({{5, 0}}), TargetCase::Taken, 0, KNOWN},
             {"bgezc $5,start+0x40", Gprs({{5, minusOne}}), TargetCase::NotTaken, 4, KNOWN},
             {"bgtzc $5,start+0x40", Gprs({{5, 1}}), TargetCase::Taken, 0, KNOWN},
             {"bltzc $5,start+0x40", Gprs({{5, minusOne}}), TargetCase::Taken, 0, KNOWN},
             {"blezalc $5,start+0x40", Gprs({{5, 0}}), TargetCase::Taken, 0, KNOWN},
             {"bgezalc $5,start+0x40", Gprs({{5, 0}}), TargetCase::Taken, 0, KNOWN},
             {"bgtzalc $5,start+0x40", Gprs({{5, 0}}), TargetCase::NotTaken, 4, KNOWN},
             {"bltzalc $5,start+0x40", Gprs({{5, minusOne}}), TargetCase::Taken, 0, KNOWN},
             {"blez $4,start+0x40", Gprs({{4, minusOne}}), TargetCase::Taken, 0, KNOWN},
             {"bgtz $4,start+0x40", Gprs({{4, minusOne}}), TargetCase::NotTaken, 8, KNOWN},
             {"beqc $4,$5,start+0x40", Gprs({{4, 9}, {5, 9}}), TargetCase::Taken, 0, KNOWN},
             {"bnec $4,$5,start+0x40", Gprs({{4, 9}, {5, 9}}), TargetCase::NotTaken, 4, KNOWN},
             {"beqzalc $5,start+0x40", Gprs({{5, 0}}), TargetCase::Taken, 0, KNOWN},
             {"bnezalc $5,start+0x40", Gprs({{5, 0}}), TargetCase::NotTaken, 4, KNOWN},
             // The overflow tests cannot be evaluated.
             {"bovc $5,$4,start+0x40", Nothing(), TargetCase::NotTaken, 4, UNKNOWN},
             {"bnvc $5,$4,start+0x40", Nothing(), TargetCase::NotTaken, 4, UNKNOWN},
             {"beqzc $4,start+0x40000", Gprs({{4, 0}}), TargetCase::Taken, 0, KNOWN},
             {"bnezc $4,start-0x40000", Gprs({{4, 5}}), TargetCase::Taken, 0, KNOWN},
             {"bnezc $4,start-0x40000", Gprs({{4, 0}}), TargetCase::NotTaken, 4, KNOWN},
             // The jumps add the offset unshifted.
             {"jic $4,8", Gprs({{4, 0x80002000}}), TargetCase::Value, 0x80002008, KNOWN},
             {"jic $4,-4", Gprs({{4, 0x80002000}}), TargetCase::Value, 0x80001FFC, KNOWN},
             {"jialc $4,0x11", Gprs({{4, 0x80002000}}), TargetCase::Value, 0x80002010, SWITCH},
             {"jrc $31", Gprs({{31, 0x80003000}}), TargetCase::Value, 0x80003000, KNOWN},
             {"jr $31", Gprs({{31, 0x80003008}}), TargetCase::Value, 0x80003008, KNOWN},
             {"bc1eqz $f2,start+0x40", Nothing(), TargetCase::Taken, 0, KNOWN},
             {"bc1eqz $f2,start+0x40", [](carbon_model_stand_in& m) { m.fpr[2] = NAN; },
              TargetCase::NotTaken, 8, KNOWN},
             {"bc1nez $f2,start+0x40", [](carbon_model_stand_in& m) { m.fpr[2] = NAN; },
              TargetCase::Taken, 0, KNOWN},
             {"bc1nez $f2,start+0x40", [](carbon_model_stand_in& m) { m.fpr[2] = -0.0L; },
              TargetCase::NotTaken, 8, KNOWN},
             {"bc2eqz $2,start+0x40", Nothing(), TargetCase::NotTaken, 8, UNKNOWN},
         }},
        {Mips64r2,
         0x2000000,
         Base64,
         {
             // A jump keeps the high half of a 64-bit address.
             {"j start+0x4000", Nothing(), TargetCase::Taken, 0, KNOWN},
             {"beq $4,$5,start+0x40", Gprs({{4, 1ull << 40}, {5, 1ull << 40}}), TargetCase::Taken,
              0, KNOWN},
             {"bltz $4,start+0x40", Gprs({{4, 0xFFFFFFFF}}), TargetCase::NotTaken, 8, KNOWN},
         }},
    };
    for (const TargetGroup& group : groups) {
        const std::vector<listed_instruction> lines =
            Listing(group.toolchain, group.cases, group.base);
        ASSERT_EQ(lines.size(), group.cases.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const TargetCase& c = group.cases[i];
            SCOPED_TRACE(std::string(c.source) + " (" + lines[i].text + ")");
            // A new model for each row, unlike in the flow test, because the row's state function
            // changes registers that would otherwise carry over into the next row.
            carbon_model_stand_in model(group.isaMode);
            // The width decides where the sign bit lies: 0x80000000 is negative with 32 bits and
            // positive with 64. It must be set before the query reads a register.
            model.gprBits = group.base == Base32 ? 32 : 64;
            Place(model, lines);
            c.state(model);
            MipsDisassembler disassembler;
            // Neither expected address nor fall-through can equal this preset, so a query that
            // reports OK without writing a target fails the comparison below.
            std::uint64_t target = Untouched;
            TargetKind kind = CarbonDisassemblerIF::TARGET_UNKNOWN;
            // A status other than OK ends the whole test, since target and kind would mean
            // nothing; the rows and groups after it are then not run.
            ASSERT_EQ(disassembler.GetBranchTarget(model, group.isaMode, true, lines[i].address,
                                                   target, kind),
                      OK);
            EXPECT_EQ(kind, c.kind);
            switch (c.expect) {
            case TargetCase::Taken:
                // objdump shows jalx's switch in bit 0; the target reported drops it.
                ASSERT_TRUE(lines[i].hasTarget);
                // Clearing bit 0 changes nothing for ordinary branches, whose targets are
                // multiples of 4; it matters for jalx alone, where 0x80001081 becomes 0x80001080.
                EXPECT_EQ(target, lines[i].target & ~std::uint64_t{1});
                break;
            case TargetCase::NotTaken:
                // The second row of the first group lies at 0x80001004 with a value of 8, so the
                // expected target is 0x8000100C, past the delay slot.
                EXPECT_EQ(target, lines[i].address + c.value);
                break;
            case TargetCase::Value:
                EXPECT_EQ(target, c.value);
                break;
            }
        }
    }
}

// j and jalx carry only 28 bits of their target and take the rest from the address of the
// following instruction. This test separates the mode used to decode the word from the mode that
// decides how many of those upper bits survive.
TEST(Mips32Decoder, JumpRegionFollowsTheModeInEffectAtTheJump) {
    // FlowCase is used here only for its source text, which is all that Listing reads; the other
    // fields are not checked in this test.
    const std::vector<FlowCase> jumps = {{"j start+0x4000", OK, BRANCH, 8},
                                         {"jalx 0x120002000", OK, CALL, 8}};
    const std::vector<listed_instruction> lines = Listing(Mips64r2, jumps, Base64);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(lines[0].hasTarget && lines[1].hasTarget);
    // objdump's region keeps the high half of the 64-bit address.
    ASSERT_EQ(lines[0].target >> 32, 1u);
    const std::uint64_t jalxTarget = lines[1].target & ~std::uint64_t{1};
    // The request's mode decodes the word; the model's mode at the address decides whether
    // the jump keeps the high half.
    struct RegionCase {
        std::uint32_t modeAtJump;
        std::uint64_t jTarget, jalxTarget;
    };
    // The first two modes keep the whole address and the last two cut it to 32 bits, so jalx to
    // 0x120002000 is expected at 0x20002000 for them. In the first row the two modes agree, which
    // gives the plain case to compare with.
    const RegionCase cases[] = {
        {0x2000000, lines[0].target, jalxTarget},
        {0x7000000, lines[0].target, jalxTarget},
        {0x1000000, lines[0].target & 0xFFFFFFFF, jalxTarget & 0xFFFFFFFF},
        {0x6000000, lines[0].target & 0xFFFFFFFF, jalxTarget & 0xFFFFFFFF},
    };
    for (const RegionCase& c : cases) {
        carbon_model_stand_in model(0x2000000);
        Place(model, lines);
        // Replaces the mode the model was built with from the first jump on, so it covers both
        // instructions. It has to come before the queries, which still pass 0x2000000 as their own
        // mode.
        model.SetIsaModeFrom(Base64, c.modeAtJump);
        MipsDisassembler disassembler;
        std::uint64_t target = 0;
        // Both queries write to the same target and kind. The expected kind changes from KNOWN for
        // j to SWITCH for jalx, so a value left over from the first query would fail the second
        // check.
        TargetKind kind = UNKNOWN;
        ASSERT_EQ(disassembler.GetBranchTarget(model, 0x2000000, true, Base64, target, kind), OK);
        EXPECT_EQ(target, c.jTarget) << std::hex << c.modeAtJump;
        EXPECT_EQ(kind, KNOWN);
        // The second word is the jalx. It lies in the same 256 MiB region as the j, so the same
        // upper bits apply, and the switch must be reported whether or not the target is cut to 32
        // bits.
        ASSERT_EQ(disassembler.GetBranchTarget(model, 0x2000000, true, Base64 + 4, target, kind),
                  OK);
        EXPECT_EQ(target, c.jalxTarget) << std::hex << c.modeAtJump;
        EXPECT_EQ(kind, SWITCH);
    }
}

} // namespace
} // namespace disasm
