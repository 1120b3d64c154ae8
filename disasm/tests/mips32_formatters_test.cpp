// The MIPS32/MIPS64 instruction texts against the MIPS binutils: each table holds assembly that
// mips-linux-gnu-as turns into real words, which the formatters print and mips-linux-gnu-objdump
// decodes, once with numeric register names (naming scheme 1) and once with the calling
// convention's names. The texts are compared after one normalisation: split into mnemonic and
// comma-separated operands, blanks dropped, lower case, symbol suffixes dropped, numbers as
// values, and every undecodable word as ".word". Where the texts this decoder prints differ from
// objdump's by design, a table of words gives the expected text itself.

#include "disasm/mips32_formatters.h"
#include "disasm/mips32_opcode_build.h"
#include "disasm/mips_disassembler.h"
#include "disasm/tests/support/carbon_model_stand_in.h"
#include "disasm/tests/support/mips32_sweep_differences.h"
#include "disasm/tests/support/mips32_sweep_names.h"
#include "disasm/tests/support/objdump_engine.h"
#include "disasm/tests/support/second_oracles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace disasm {
namespace {

using disasm_test::carbon_model_stand_in;

// What a formatter made of a word.
struct Formatted {
    // Either the walk's nonzero result or the value the formatter returned; a caller can't tell
    // the two apart from this field alone.
    CarbonDisassemblerIF::Status status;
    // Holds the caller's prefix as well as what the formatter appended, so a refusal that leaves
    // no trace gives back exactly the prefix.
    std::string text;
};

// Walks the word under mode and calls its entry's formatter the way the decoder does.
Formatted Format(std::uint32_t word, std::uint32_t mode, std::uint64_t address,
                 CarbonDisassemblerModelIF& model, const std::string& before = "") {
    // Stays null unless the walk finds an entry, so it may be dereferenced only after the check
    // for a nonzero walk result below.
    const OpcodeEntry* entry = nullptr;
    // Zero means that an entry was found. A nonzero result is itself a decoder status, which is
    // why it can be cast and returned as one, with the prefix untouched as after a formatter's own
    // refusal.
    const int walk = WalkMips32Opcode(word, mode, entry);
    if (walk != 0)
        return {static_cast<CarbonDisassemblerIF::Status>(walk), before};
    std::string opcode;
    // Starting from the caller's prefix, not from an empty string, lets tests prove that
    // formatters append to the text and never replace it.
    std::string text = before;
    // Zero differs from the address + 4 that the tests expect for the addresses they use, so a
    // formatter that reports OK without setting the next address is noticed.
    std::uint64_t next = 0;
    // The entry supplies three things: the formatter itself, the id by which a shared formatter
    // tells its instructions apart, and the mnemonic. The model is asked for what the word alone
    // doesn't hold, such as target texts and register names.
    const CarbonDisassemblerIF::Status status =
        entry->next.formatter(entry->id, word, entry->mnemonic, address, opcode, text, next, model);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns one. The text is still returned and compared after a failure here.
    EXPECT_EQ(opcode, "") << "a formatter wrote the opcode text";
    // The next address is checked for success only; on a refusal the formatter leaves it alone,
    // which LeaveTheTextAsItWas checks with its own starting value.
    if (status == CarbonDisassemblerIF::OK)
        EXPECT_EQ(next, address + 4) << std::hex << word;
    return {status, text};
}

std::string Lower(std::string text) {
    // Works on the by-value copy. The cast to unsigned char is needed because tolower is undefined
    // for negative values, which a plain char above 127 can have.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Hexadecimal numbers become their decimal values; decimal numbers stay as they are.
std::string NumbersAsValues(const std::string& operand) {
    // Copies the operand character by character and swaps only the hexadecimal runs, so signs,
    // brackets and register names survive: "0x40($4)" becomes "64($4)" and "-0x8" becomes "-8",
    // equal to the texts that print those numbers in decimal.
    std::string out;
    for (std::size_t i = 0; i < operand.size();) {
        // A number starts only where the character before it is no letter or digit, so the "0x1"
        // inside "w0x1" is left alone. At least one hexadecimal digit must follow the "0x"; a bare
        // "0x" is copied as it stands.
        const bool startsNumber =
            (i == 0 || !std::isalnum(static_cast<unsigned char>(operand[i - 1]))) &&
            operand.compare(i, 2, "0x") == 0 && i + 2 < operand.size() &&
            std::isxdigit(static_cast<unsigned char>(operand[i + 2]));
        if (!startsNumber) {
            out += operand[i++];
            continue;
        }
        // The digit at i + 2 was checked above, so the run is never empty and stoull has something
        // to parse. A run whose value needs more than 64 bits would make stoull throw.
        std::size_t end = i + 2;
        while (end < operand.size() && std::isxdigit(static_cast<unsigned char>(operand[end])))
            ++end;
        // Only the digits after "0x" are parsed, in base 16: "0x10000" gives "65536". Leading
        // zeros vanish with the conversion, so "0x0010" and "0x10" compare equal.
        out += std::to_string(std::stoull(operand.substr(i + 2, end - i - 2), nullptr, 16));
        // Continues behind the number, so its digits are not copied a second time.
        i = end;
    }
    return out;
}

// The comparable pieces of a text: the mnemonic and each operand.
std::vector<std::string> Normalised(const std::string& text) {
    // Either a blank or a tab may end the mnemonic, as the two sides separate it differently. For
    // a lone mnemonic such as "nop" the position is npos and the substr below takes the whole
    // text.
    const std::size_t cut = text.find_first_of(" \t");
    const std::string mnemonic = Lower(text.substr(0, cut));
    // The operands of such a text are dropped on purpose: ".word 0x1234" and "(bad)" both come out
    // as the single piece ".word", so two sides that can't decode a word agree whatever they print
    // after it.
    if (mnemonic == "(bad)" || mnemonic == ".word" || mnemonic.empty())
        return {".word"};
    std::vector<std::string> pieces{mnemonic};
    // This return must come before cut + 1 is used: npos + 1 wraps to 0, and the mnemonic would be
    // read again as an operand.
    if (cut == std::string::npos)
        return pieces;
    // Gathers the operands without blanks and symbols. The blanks must go because some texts put
    // one after the comma and others don't, as in "mfhc0 v0, c0_status" and "mfc0 v0,c0_status".
    std::string rest;
    // True between "<" and ">", where objdump writes the symbol of an address; "0x10008 <f+0x8>"
    // is reduced to "0x10008". Both brackets are dropped too.
    bool inSymbol = false;
    for (char c : text.substr(cut + 1)) {
        if (c == '<')
            inSymbol = true;
        else if (c == '>')
            inSymbol = false;
        else if (!inSymbol && c != ' ' && c != '\t')
            rest += c;
    }
    // The split comes after symbols are removed, so a comma inside "<...>" can't cut an operand in
    // two. An empty rest gives no operand at all.
    std::istringstream operands(Lower(rest));
    std::string operand;
    while (std::getline(operands, operand, ','))
        pieces.push_back(NumbersAsValues(operand));
    // As an example, "addvi.w w1, w2, 0x1f" ends as the pieces "addvi.w", "w1", "w2" and "31".
    return pieces;
}

// Turns the pieces into one string so that a failed comparison prints readably, for example "lw |
// $2 | -4($3)". The separator is added only once the text holds something, so none stands at the
// front.
std::string Joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces)
        text += (text.empty() ? "" : " | ") + piece;
    return text;
}

// One group of instructions: how to assemble them, in which mode to print them, and which
// objdump machine and options decode them.
struct Group {
    // Shown in the failure trace and, after GroupName has replaced its punctuation, used as the
    // test's name suffix. It must therefore stay unique among the groups after that replacement.
    const char* name;
    std::uint32_t mode;
    // Select the instruction set and extensions for the assembler. They must admit the
    // instructions in the source and agree with mode and machine, or the two sides would read the
    // same word under different rules.
    std::vector<std::string> assemblerOptions;
    // The architecture objdump decodes for. It is chosen apart from the assembler options because
    // objdump is given bare words here, not an object file that names its own architecture.
    const char* machine;
    // Extra decoding options, appended to those of the naming by Options; an empty string adds
    // nothing. Extensions such as MSA, virtualisation and XPA are switched on through it.
    const char* objdumpOptions;
    // The assembly body alone; Source puts the directives in front. Numeric labels such as "1:"
    // are referred to as "1b" (back) and "2f" (forward), so branches get real offsets in both
    // directions.
    const char* source;
};

// objdump spells the MSA vector registers "$w0".."$w31"; this decoder prints them "w0".."w31",
// the names the MSA architecture gives them. Every other character of objdump's text stays.
std::string WithVectorNames(std::string text) {
    // Erases only the "$", so "$w1,$w2[$3]" becomes "w1,w2[$3]" and general registers keep theirs.
    // The search resumes at the erased position, where the "w" now stands, so the loop always
    // moves on and ends.
    for (std::size_t at = text.find("$w"); at != std::string::npos; at = text.find("$w", at))
        text.erase(at, 1);
    return text;
}

// The calling-convention names objdump prints by default and the schemes that match them.
struct Naming {
    // Passed to Select for the general registers. Scheme 1 prints numbers, as in "$2";
    // CompareGroup also tests for it to decide whether the model should know coprocessor 0 names.
    std::uint32_t gprScheme;
    // Chosen separately from the general registers, since a convention may name those while
    // floating-point registers keep their numbers, as the o32 entry does.
    std::uint32_t fprScheme;
    // The objdump options that give the same names as the two schemes. The three fields must be
    // changed together, or the comparison fails on register names and not on decoding.
    const char* objdumpOptions;
};

// Coprocessor 0 and hardware registers are set to numeric as well, because under scheme 1 this
// decoder prints those by number even when the target has a name for them.
const Naming numericNames{
    1, 1, "gpr-names=numeric,fpr-names=numeric,cp0-names=numeric,hwr-names=numeric"};
// No options are given, so objdump's default names apply. The floating-point scheme stays 1, since
// this convention writes those registers as "$f0", "$f1" and so on.
const Naming o32Names{2, 1, ""};
// Here both kinds of register are named by the convention, so both schemes change along with both
// objdump options.
const Naming n32Names{3, 3, "gpr-names=n32,fpr-names=n32"};
const Naming n64Names{4, 4, "gpr-names=64,fpr-names=64"};

// Address of a group's first word, for objdump and for the formatters alike. Branch and jump
// targets are printed as absolute addresses, so the two sides must start from the same one.
constexpr std::uint64_t base = 0x10000;

std::string Options(const char* naming, const char* group) {
    // The comma is added only between two non-empty parts: the o32 naming with "msa" gives "msa",
    // the n64 naming gives "gpr-names=64,fpr-names=64,msa", and two empty parts give an empty
    // string.
    std::string options = naming;
    if (*group != 0)
        options += std::string(options.empty() ? "" : ",") + group;
    return options;
}

// objdump's names of the coprocessor 0 registers the tables use, as the target's model would
// give them.
void NameCp0Registers(carbon_model_stand_in& model) {
    // The key is the register number and its select, so 12/0 and 12/1 are different registers with
    // different names. A register that is added to the tables and that objdump names needs its
    // entry here, or the tests with convention names will differ for it.
    model.cp0Names[{12, 0}] = "c0_status";
    model.cp0Names[{12, 1}] = "c0_intctl";
    model.cp0Names[{14, 0}] = "c0_epc";
    model.cp0Names[{9, 0}] = "c0_count";
    model.cp0Names[{16, 2}] = "c0_config2";
    model.cp0Names[{16, 3}] = "c0_config3";
}

// The assembler inserts nothing and expands nothing: each line is one word.
std::string Source(const char* body) {
    // Under noreorder the assembler puts no nop of its own into a delay slot, nomacro makes it
    // warn when a line expands to more than one instruction, and noat lets lines use register 1
    // freely. The words then stay those that the table's lines spell out.
    return std::string(".set noreorder\n.set nomacro\n.set noat\n") + body;
}

// Assembles the group, has objdump decode the resulting words, then formats the same words and
// compares text by text. Since the words come from the assembler, no encoding is written by hand
// here and a new instruction needs only its source line.
void CompareGroup(const Group& group, const Naming& naming) {
    // Adds the group's name to failures reported from here, including those raised inside Format,
    // which knows only the word.
    SCOPED_TRACE(group.name);
    const std::vector<std::uint32_t> words =
        disasm_test::AssembleMipsWords(group.assemblerOptions, Source(group.source));
    // Without this an empty result from the assembler would pass, as the loop below would have
    // nothing to compare.
    ASSERT_FALSE(words.empty());
    // The texts are used by the same index as the words, and the base is handed over so that
    // targets come out as the addresses the loop computes.
    const std::vector<std::string> expected = disasm_test::ObjdumpWordTexts(
        words, group.machine, base, Options(naming.objdumpOptions, group.objdumpOptions));

    // Must be declared before the scope below and outlive it, since the scope makes this object
    // the naming in effect.
    Mips32RegisterNaming names;
    // ASSERT, as a refused scheme would otherwise show up as a mismatch on nearly every word that
    // names a register.
    ASSERT_EQ(names.Select(naming.gprScheme, naming.fprScheme), CarbonDisassemblerIF::OK);
    // Formatters take no naming argument; they use the one that is active. It stays active until
    // this function returns, so the whole loop has to run inside this scope.
    ActiveRegisterNamingScope scope(names);
    carbon_model_stand_in model(group.mode);
    // With numeric names objdump was told to print coprocessor 0 registers by number, so the model
    // is left without names. For the conventions objdump prints names, and the model must give the
    // same ones.
    if (naming.gprScheme != 1)
        NameCp0Registers(model);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Instructions are four bytes apart: the third word (i = 2) is at 0x10008. A wrong address
        // would show as wrong targets in branches and jumps only.
        const std::uint64_t address = base + 4 * i;
        const Formatted got = Format(words[i], group.mode, address, model);
        // The assembler produced the word for an instruction of the group, so a refusal is a
        // failure in itself, whatever objdump says. EXPECT lets the remaining words be checked
        // too.
        EXPECT_EQ(got.status, CarbonDisassemblerIF::OK) << std::hex << "word 0x" << words[i];
        // A refused word is compared as ".word" and not by its leftover text, which holds no
        // instruction. Vector names are adapted on objdump's side only, before both texts are
        // normalised.
        EXPECT_EQ(Joined(Normalised(got.status == CarbonDisassemblerIF::OK ? got.text : ".word")),
                  Joined(Normalised(WithVectorNames(expected[i]))))
            << std::hex << "word 0x" << words[i] << " at 0x" << address << ": we print \""
            << got.text << "\" (status " << std::dec << got.status << "), objdump \"" << expected[i]
            << "\"";
    }
}

// The instructions of each group, with their alias forms and the field values that change the
// text.
const Group groups[] = {
    {"immediates and branches",
     0x1000000,
     {"-mips32r2"},
     "mips:isa32r2",
     "",
     R"(
1:  addi $2, $3, -32768
    addiu $2, $3, 32767
    addiu $2, $0, -5
    slti $4, $5, -1
    sltiu $4, $5, 100
    andi $6, $7, 0xffff
    xori $6, $7, 0x8000
    ori $6, $7, 0x1234
    ori $6, $0, 0x1234
    lui $8, 0xabcd
    teqi $9, -7
    tgei $9, 7
    tgeiu $9, 0
    tlti $9, 1
    tltiu $9, 2
    tnei $9, 3
    beq $0, $0, 1b
    beq $4, $0, 1b
    beq $4, $5, 2f
    bne $4, $0, 2f
    bne $0, $0, 2f
    bne $4, $5, 1b
    beql $4, $0, 1b
    bnel $4, $0, 1b
    beql $4, $5, 2f
    bnel $4, $5, 2f
    bgez $0, 2f
    bgez $6, 2f
    bgezal $0, 2f
    bgezal $6, 2f
    bltzal $0, 2f
    bltzal $6, 2f
    bgtz $7, 1b
    blez $7, 1b
    bltz $7, 1b
    bgezall $7, 1b
    bgezl $7, 1b
    bgtzl $7, 1b
    blezl $7, 1b
    bltzall $7, 1b
    bltzl $7, 1b
    bc1f 2f
    bc1t $fcc3, 2f
    bc1fl $fcc7, 2f
    bc1tl 2f
    bc2f 2f
    bc2t $cc2, 2f
    bc2fl 2f
    bc2tl $cc1, 2f
2:  j 1b
    jal 2b
)"},
    {"loads and stores",
     0x1000000,
     {"-mips32r2"},
     "mips:isa32r2",
     "",
     R"(
    lb $2, -32768($3)
    lbu $2, 32767($3)
    lh $2, 0($3)
    lhu $2, 2($29)
    ll $2, 4($3)
    lw $2, -4($3)
    lwl $2, 3($3)
    lwr $2, 0($3)
    sb $2, 1($3)
    sc $2, 0($3)
    sh $2, 2($3)
    sw $31, -8($29)
    swl $2, 3($3)
    swr $2, 0($3)
    ldc1 $f2, 8($3)
    lwc1 $f3, -4($3)
    sdc1 $f4, 16($3)
    swc1 $f5, 0($3)
    pref 5, 64($4)
    cache 0x1c, -16($4)
    synci 4($2)
    ldc2 $5, 8($3)
    lwc2 $6, -8($3)
    sdc2 $7, 0($3)
    swc2 $8, 4($3)
    lwxc1 $f2, $3($4)
    ldxc1 $f4, $3($4)
    luxc1 $f6, $3($4)
    swxc1 $f2, $3($4)
    sdxc1 $f4, $3($4)
    suxc1 $f6, $3($4)
    prefx 4, $3($4)
)"},
    {"EVA", 0x1000000, {"-mips32r2", "-meva"}, "mips:isa32r2", "", R"(
    cachee 3, -8($2)
    lwle $2, 255($3)
    lwre $2, -256($3)
    sbe $2, 0($3)
    she $2, 2($3)
    swe $2, 4($3)
    swle $2, 1($3)
    swre $2, -1($3)
    lbue $2, 7($3)
    lhue $2, 8($3)
    lbe $2, -9($3)
    lhe $2, 10($3)
    lwe $2, 12($3)
    sce $2, 16($3)
    lle $2, -16($3)
    prefe 4, 32($3)
    tlbinv
    tlbinvf
)"},
    {"register forms", 0x1000000, {"-mips32r2"}, "mips:isa32r2", "", R"(
    add $2, $3, $4
    slt $2, $3, $4
    sltu $2, $3, $4
    and $2, $3, $4
    nor $2, $3, $4
    xor $2, $3, $4
    movn $2, $3, $4
    movz $2, $3, $4
    mul $2, $3, $4
    or $2, $3, $4
    or $2, $3, $0
    or $2, $0, $4
    addu $2, $3, $4
    addu $2, $3, $0
    sub $2, $3, $4
    sub $2, $0, $4
    subu $2, $3, $4
    subu $2, $0, $4
    div $0, $3, $4
    divu $0, $3, $4
    sllv $2, $3, $4
    srlv $2, $3, $4
    srav $2, $3, $4
    rotrv $2, $3, $4
    sll $2, $3, 31
    sll $0, $0, 0
    ssnop
    ehb
    pause
    sll $0, $0, 2
    srl $2, $3, 1
    sra $2, $3, 2
    rotr $2, $3, 3
    mult $3, $4
    multu $3, $4
    madd $3, $4
    maddu $3, $4
    msub $3, $4
    msubu $3, $4
    mfhi $5
    mflo $5
    mthi $5
    mtlo $5
    seb $2, $3
    seh $2, $3
    wsbh $2, $3
    rdpgpr $2, $3
    wrpgpr $2, $3
    clz $2, $3
    clo $2, $3
    ext $2, $3, 4, 8
    ins $2, $3, 4, 8
    ext $2, $3, 0, 32
    ins $2, $3, 31, 1
    jr $5
    jr.hb $5
    jr $31
    jalr $5
    jalr $6, $5
    jalr.hb $5
    jalr.hb $6, $5
    movf $2, $3, $fcc0
    movt $2, $3, $fcc7
    mfc1 $2, $f3
    mfhc1 $2, $f3
    mtc1 $2, $f3
    mthc1 $2, $f3
    mfc2 $2, $3
    mtc2 $2, $3, 5
    cfc2 $2, $3
    ctc2 $2, $3
    teq $2, $3
    tge $2, $3, 1023
    tgeu $2, $3
    tlt $2, $3, 5
    tltu $2, $3
    tne $2, $3, 0x3ff
    syscall
    c2 0x123456
    syscall 0x12345
    break
    break 7
    sdbbp 0x55
    sync
    sync 4
    sync 0x10
    sync 0x11
    sync 0x12
    sync 0x13
    sync 7
    eret
    deret
    wait
    tlbp
    tlbr
    tlbwi
    tlbwr
    di
    di $4
    ei
    ei $5
)"},
    {"coprocessor 0 and hardware registers",
     0x1000000,
     {"-mips32r2", "-mxpa"},
     "mips:isa32r2",
     "xpa",
     R"(
    mfc0 $2, $12
    mfc0 $2, $12, 1
    mfc0 $2, $16, 5
    mtc0 $2, $14
    mtc0 $2, $9, 0
    mtc0 $2, $23, 7
    mfhc0 $2, $12
    mthc0 $2, $16, 3
    rdhwr $3, $0
    rdhwr $3, $1
    rdhwr $3, $2
    rdhwr $3, $3
    rdhwr $3, $29
)"},
    {"virtualisation",
     0x1000000,
     {"-mips32r2", "-mvirt", "-mxpa"},
     "mips:isa32r2",
     "virt,xpa",
     R"(
    mfgc0 $2, $12
    mfgc0 $2, $16, 2
    mtgc0 $2, $14
    mfhgc0 $2, $12, 1
    mthgc0 $2, $9
    tlbgp
    tlbgr
    tlbgwi
    tlbgwr
    tlbginv
    tlbginvf
    hypcall
    hypcall 0x3ff
)"},
    {"DSP", 0x1000008, {"-mips32r2", "-mdspr2"}, "mips:isa32r2", "", R"(
1:  addq.ph $2, $3, $4
    addq_s.w $2, $3, $4
    addu.qb $2, $3, $4
    addsc $2, $3, $4
    addwc $2, $3, $4
    modsub $2, $3, $4
    subq_s.ph $2, $3, $4
    subu_s.qb $2, $3, $4
    adduh_r.qb $2, $3, $4
    addqh.w $2, $3, $4
    subqh_r.ph $2, $3, $4
    mul.ph $2, $3, $4
    mul_s.ph $2, $3, $4
    muleq_s.w.phl $2, $3, $4
    muleu_s.ph.qbr $2, $3, $4
    mulq_rs.ph $2, $3, $4
    mulq_s.w $2, $3, $4
    packrl.ph $2, $3, $4
    pick.qb $2, $3, $4
    precr.qb.ph $2, $3, $4
    precrq.ph.w $2, $3, $4
    precrq_rs.ph.w $2, $3, $4
    precrqu_s.qb.ph $2, $3, $4
    cmpgu.eq.qb $2, $3, $4
    cmpgdu.le.qb $2, $3, $4
    shllv.ph $2, $3, $4
    shllv_s.w $2, $3, $4
    shrav_r.qb $2, $3, $4
    shrlv.ph $2, $3, $4
    shll.qb $2, $3, 7
    shll.ph $2, $3, 15
    shll_s.w $2, $3, 31
    shra_r.ph $2, $3, 9
    shra.qb $2, $3, 5
    shrl.qb $2, $3, 1
    shrl.ph $2, $3, 14
    mult $ac1, $3, $4
    multu $ac2, $3, $4
    madd $ac3, $3, $4
    maddu $ac1, $3, $4
    msub $ac2, $3, $4
    msubu $ac3, $3, $4
    cmp.eq.ph $3, $4
    cmp.le.ph $3, $4
    cmpu.lt.qb $3, $4
    dpa.w.ph $ac1, $2, $3
    dpaq_s.w.ph $ac2, $2, $3
    dpaq_sa.l.w $ac3, $2, $3
    dpaqx_sa.w.ph $ac0, $2, $3
    dpau.h.qbl $ac1, $2, $3
    dpsx.w.ph $ac1, $2, $3
    dpsu.h.qbr $ac2, $2, $3
    mulsa.w.ph $ac1, $2, $3
    mulsaq_s.w.ph $ac2, $2, $3
    maq_s.w.phl $ac1, $2, $3
    maq_sa.w.phr $ac3, $2, $3
    mfhi $5, $ac2
    mflo $5, $ac1
    mthi $5, $ac3
    mtlo $5, $ac1
    mthlip $2, $ac1
    shilo $ac1, -32
    shilo $ac2, 31
    shilov $ac2, $3
    extp $2, $ac1, 31
    extpdp $2, $ac2, 3
    extr.w $2, $ac1, 31
    extr_r.w $2, $ac3, 1
    extr_rs.w $2, $ac3, 2
    extr_s.h $2, $ac3, 3
    extpv $2, $ac1, $3
    extpdpv $2, $ac1, $3
    extrv.w $2, $ac1, $3
    extrv_s.h $2, $ac2, $3
    absq_s.ph $2, $3
    absq_s.qb $2, $3
    absq_s.w $2, $3
    bitrev $2, $3
    preceq.w.phl $2, $3
    precequ.ph.qbla $2, $3
    preceu.ph.qbr $2, $3
    replv.qb $2, $3
    replv.ph $2, $3
    raddu.w.qb $2, $3
    insv $2, $3
    append $2, $3, 31
    prepend $2, $3, 4
    precr_sra.ph.w $2, $3, 17
    precr_sra_r.ph.w $2, $3, 1
    balign $2, $3, 3
    repl.qb $2, 0xff
    repl.qb $2, 3
    repl.ph $2, -512
    repl.ph $2, 511
    rddsp $2
    rddsp $2, 0x15
    wrdsp $2
    wrdsp $2, 0x3f
    lwx $2, $3($4)
    lhx $2, $3($4)
    lbux $2, $3($4)
    bposge32 1b
)"},
    {"MT", 0x1000004, {"-mips32r2", "-mmt"}, "mips:isa32r2", "", R"(
    fork $2, $3, $4
    yield $3
    yield $2, $3
    dmt
    dmt $4
    emt
    emt $4
    dvpe
    evpe $5
    mftr $2, $5, 0, 3, 1
    mftr $2, $7, 1, 0, 0
    mftr $2, $5, 1, 1, 0
    mftr $2, $8, 1, 1, 0
    mftr $2, $16, 1, 1, 0
    mftr $2, $3, 1, 1, 0
    mftr $2, $4, 1, 2, 0
    mftr $2, $4, 1, 2, 1
    mftr $2, $4, 1, 4, 0
    mftr $2, $4, 1, 4, 1
    mftr $2, $4, 1, 5, 0
    mftr $2, $4, 1, 6, 0
    mftr $2, $4, 1, 0, 1
    mttr $2, $7, 1, 0, 0
    mttr $2, $9, 1, 1, 0
    mttr $2, $16, 1, 1, 0
    mttr $2, $4, 1, 2, 1
    mttr $2, $4, 1, 4, 0
    mttr $2, $4, 1, 5, 0
    mttr $2, $4, 1, 7, 1
)"},
    {"SmartMIPS",
     0x1000002,
     {"-mips32", "-msmartmips"},
     "mips:isa32r2",
     "",
     R"(
    maddp $2, $3
    multp $2, $3
    pperm $2, $3
    lwxs $2, $3($4)
    mflhxu $2
    mtlhx $2
)"},
    {"MIPS64", 0x2000000, {"-mips64r2", "-mabi=64"}, "mips:isa64r2", "", R"(
1:  daddi $2, $3, -4
    daddiu $2, $3, 32767
    daddiu $2, $0, 1
    dadd $2, $3, $4
    daddu $2, $3, $4
    daddu $2, $3, $0
    dsub $2, $3, $4
    dsub $2, $0, $4
    dsubu $2, $3, $4
    dsubu $2, $0, $4
    ddiv $0, $3, $4
    ddivu $0, $3, $4
    dmult $3, $4
    dmultu $3, $4
    dsllv $2, $3, $4
    dsrlv $2, $3, $4
    dsrav $2, $3, $4
    drotrv $2, $3, $4
    dsll $2, $3, 31
    dsrl $2, $3, 1
    dsra $2, $3, 2
    drotr $2, $3, 3
    dsll32 $2, $3, 4
    dsrl32 $2, $3, 5
    dsra32 $2, $3, 6
    drotr32 $2, $3, 7
    dclz $2, $3
    dclo $2, $3
    dsbh $2, $3
    dshd $2, $3
    dext $2, $3, 4, 8
    dext $2, $3, 4, 40
    dext $2, $3, 36, 4
    dins $2, $3, 4, 8
    dins $2, $3, 4, 40
    dins $2, $3, 36, 4
    dmfc0 $2, $12
    dmtc0 $2, $14, 0
    dmfc1 $2, $f3
    dmtc1 $2, $f4
    dmfc2 $2, $5
    dmtc2 $2, $6, 3
    ldl $2, 7($3)
    ldr $2, 0($3)
    sdl $2, 7($3)
    sdr $2, 0($3)
    lld $2, -8($3)
    ld $2, 8($3)
    lwu $2, 4($3)
    sd $2, -16($29)
    scd $2, 0($3)
    j 1b
    jal 1b
)"},
    {"floating point", 0x2000000, {"-mips64r2", "-mabi=64"}, "mips:isa64r2", "", R"(
    abs.s $f0, $f2
    abs.d $f0, $f2
    abs.ps $f0, $f2
    neg.d $f4, $f6
    mov.s $f4, $f6
    add.s $f0, $f2, $f4
    add.ps $f0, $f2, $f4
    sub.d $f0, $f2, $f4
    mul.s $f0, $f2, $f4
    div.d $f0, $f2, $f4
    sqrt.s $f8, $f10
    recip.d $f8, $f10
    rsqrt.s $f8, $f10
    ceil.l.d $f8, $f10
    ceil.w.s $f8, $f10
    floor.l.s $f8, $f10
    floor.w.d $f8, $f10
    round.l.d $f8, $f10
    round.w.s $f8, $f10
    trunc.l.s $f8, $f10
    trunc.w.d $f8, $f10
    cvt.l.s $f8, $f10
    cvt.d.s $f8, $f10
    cvt.d.w $f8, $f10
    cvt.d.l $f8, $f10
    cvt.s.d $f8, $f10
    cvt.s.w $f8, $f10
    cvt.s.l $f8, $f10
    cvt.s.pu $f8, $f10
    cvt.s.pl $f8, $f10
    cvt.w.s $f8, $f10
    cvt.w.d $f8, $f10
    cvt.ps.s $f0, $f2, $f4
    pll.ps $f0, $f2, $f4
    plu.ps $f0, $f2, $f4
    pul.ps $f0, $f2, $f4
    puu.ps $f0, $f2, $f4
    movn.s $f0, $f2, $3
    movz.d $f0, $f2, $3
    movn.ps $f0, $f2, $3
    movf.s $f0, $f2, $fcc1
    movt.d $f0, $f2, $fcc0
    movt.ps $f0, $f2, $fcc7
    c.f.s $f2, $f4
    c.un.d $fcc1, $f2, $f4
    c.eq.s $f2, $f4
    c.eq.s $fcc3, $f2, $f4
    c.ueq.ps $fcc2, $f2, $f4
    c.olt.d $f2, $f4
    c.ult.s $f2, $f4
    c.ole.d $f2, $f4
    c.ule.s $f2, $f4
    c.sf.d $f2, $f4
    c.ngle.s $f2, $f4
    c.seq.d $f2, $f4
    c.ngl.s $f2, $f4
    c.lt.d $fcc7, $f2, $f4
    c.nge.s $f2, $f4
    c.le.d $f2, $f4
    c.ngt.ps $f2, $f4
    madd.s $f0, $f1, $f2, $f3
    madd.d $f0, $f2, $f4, $f6
    madd.ps $f0, $f2, $f4, $f6
    msub.s $f0, $f1, $f2, $f3
    msub.d $f0, $f2, $f4, $f6
    msub.ps $f0, $f2, $f4, $f6
    nmadd.s $f0, $f1, $f2, $f3
    nmadd.d $f0, $f2, $f4, $f6
    nmadd.ps $f0, $f2, $f4, $f6
    nmsub.s $f0, $f1, $f2, $f3
    nmsub.d $f0, $f2, $f4, $f6
    nmsub.ps $f0, $f2, $f4, $f6
    alnv.ps $f0, $f2, $f4, $5
)"},
    {"MIPS-3D",
     0x2000001,
     {"-mips64r2", "-mabi=64", "-mips3d"},
     "mips:isa64r2",
     "",
     R"(
1:  addr.ps $f0, $f2, $f4
    mulr.ps $f0, $f2, $f4
    recip1.s $f0, $f2
    recip1.d $f0, $f2
    recip1.ps $f0, $f2
    recip2.d $f0, $f2, $f4
    rsqrt1.s $f0, $f2
    rsqrt2.ps $f0, $f2, $f4
    cvt.pw.ps $f0, $f2
    cvt.ps.pw $f0, $f2
    cabs.eq.s $fcc1, $f2, $f4
    cabs.f.d $fcc0, $f2, $f4
    cabs.ngt.ps $fcc6, $f2, $f4
    cabs.lt.s $fcc3, $f2, $f4
    bc1any2f $fcc2, 1b
    bc1any2t $fcc0, 1b
    bc1any4f $fcc4, 1b
    bc1any4t $fcc0, 1b
)"},
    {"MSA",
     0x1000010,
     {"-mips32r2", "-mfp64", "-mmsa"},
     "mips:isa32r2",
     "msa",
     R"(
1:  andi.b $w1, $w2, 0xff
    ori.b $w1, $w2, 1
    nori.b $w1, $w2, 2
    xori.b $w1, $w2, 3
    bmnzi.b $w1, $w2, 4
    bmzi.b $w1, $w2, 5
    bseli.b $w1, $w2, 6
    shf.b $w1, $w2, 0x1b
    shf.h $w1, $w2, 0xe4
    shf.w $w1, $w2, 0
    and.v $w1, $w2, $w3
    or.v $w1, $w2, $w3
    nor.v $w1, $w2, $w3
    xor.v $w1, $w2, $w3
    bmnz.v $w1, $w2, $w3
    bmz.v $w1, $w2, $w3
    bsel.v $w1, $w2, $w3
    ld.b $w1, -512($3)
    ld.h $w1, 1022($3)
    ld.w $w1, -4($3)
    ld.d $w1, -4096($3)
    st.b $w1, 511($3)
    st.h $w1, 2($3)
    st.w $w1, 2044($3)
    st.d $w1, 8($3)
    addvi.b $w1, $w2, 31
    subvi.h $w1, $w2, 0
    maxi_u.w $w1, $w2, 7
    mini_u.d $w1, $w2, 8
    clti_u.b $w1, $w2, 9
    clei_u.h $w1, $w2, 10
    maxi_s.w $w1, $w2, -16
    mini_s.d $w1, $w2, 15
    ceqi.b $w1, $w2, -1
    clti_s.h $w1, $w2, 3
    clei_s.w $w1, $w2, -3
    ldi.b $w1, -128
    ldi.h $w1, -512
    ldi.d $w1, 511
    slli.d $w1, $w2, 63
    srai.w $w1, $w2, 31
    srli.h $w1, $w2, 15
    bclri.b $w1, $w2, 7
    bseti.d $w1, $w2, 0
    bnegi.w $w1, $w2, 1
    binsli.h $w1, $w2, 2
    binsri.b $w1, $w2, 3
    sat_s.d $w1, $w2, 4
    sat_u.w $w1, $w2, 5
    srari.h $w1, $w2, 6
    srlri.b $w1, $w2, 7
    bclr.b $w1, $w2, $w3
    bset.h $w1, $w2, $w3
    bneg.w $w1, $w2, $w3
    binsl.d $w1, $w2, $w3
    binsr.b $w1, $w2, $w3
    sll.h $w1, $w2, $w3
    sra.w $w1, $w2, $w3
    srl.d $w1, $w2, $w3
    addv.b $w1, $w2, $w3
    subv.h $w1, $w2, $w3
    max_s.w $w1, $w2, $w3
    max_u.d $w1, $w2, $w3
    min_s.b $w1, $w2, $w3
    min_u.h $w1, $w2, $w3
    max_a.w $w1, $w2, $w3
    min_a.d $w1, $w2, $w3
    ceq.b $w1, $w2, $w3
    clt_s.h $w1, $w2, $w3
    clt_u.w $w1, $w2, $w3
    cle_s.d $w1, $w2, $w3
    cle_u.b $w1, $w2, $w3
    add_a.h $w1, $w2, $w3
    adds_a.w $w1, $w2, $w3
    adds_s.d $w1, $w2, $w3
    adds_u.b $w1, $w2, $w3
    ave_s.h $w1, $w2, $w3
    ave_u.w $w1, $w2, $w3
    aver_s.d $w1, $w2, $w3
    aver_u.b $w1, $w2, $w3
    subs_s.h $w1, $w2, $w3
    subs_u.w $w1, $w2, $w3
    subsus_u.d $w1, $w2, $w3
    subsuu_s.b $w1, $w2, $w3
    asub_s.h $w1, $w2, $w3
    asub_u.w $w1, $w2, $w3
    mulv.d $w1, $w2, $w3
    maddv.b $w1, $w2, $w3
    msubv.h $w1, $w2, $w3
    div_s.w $w1, $w2, $w3
    div_u.d $w1, $w2, $w3
    mod_s.b $w1, $w2, $w3
    mod_u.h $w1, $w2, $w3
    dotp_s.h $w1, $w2, $w3
    dotp_u.w $w1, $w2, $w3
    dpadd_s.d $w1, $w2, $w3
    dpadd_u.h $w1, $w2, $w3
    dpsub_s.w $w1, $w2, $w3
    dpsub_u.d $w1, $w2, $w3
    pckev.b $w1, $w2, $w3
    pckod.h $w1, $w2, $w3
    ilvl.w $w1, $w2, $w3
    ilvr.d $w1, $w2, $w3
    ilvev.b $w1, $w2, $w3
    ilvod.h $w1, $w2, $w3
    vshf.w $w1, $w2, $w3
    srar.d $w1, $w2, $w3
    srlr.b $w1, $w2, $w3
    hadd_s.h $w1, $w2, $w3
    hadd_u.w $w1, $w2, $w3
    hsub_s.d $w1, $w2, $w3
    hsub_u.h $w1, $w2, $w3
    sld.b $w1, $w2[$3]
    splat.w $w1, $w2[$4]
    sldi.b $w1, $w2[15]
    sldi.h $w1, $w2[7]
    sldi.w $w1, $w2[3]
    sldi.d $w1, $w2[1]
    splati.b $w1, $w2[9]
    splati.d $w1, $w2[0]
    copy_s.b $2, $w3[15]
    copy_s.h $2, $w3[5]
    copy_s.w $2, $w3[3]
    copy_u.b $2, $w3[1]
    copy_u.h $2, $w3[7]
    insert.b $w1[15], $3
    insert.w $w1[2], $3
    insve.h $w1[6], $w2[0]
    insve.d $w1[1], $w2[0]
    ctcmsa $1, $3
    cfcmsa $3, $7
    move.v $w1, $w2
    fill.b $w1, $3
    fill.h $w1, $3
    fill.w $w1, $3
    pcnt.b $w1, $w2
    nloc.h $w1, $w2
    nlzc.d $w1, $w2
    fclass.w $w1, $w2
    ftrunc_s.d $w1, $w2
    ftrunc_u.w $w1, $w2
    fsqrt.d $w1, $w2
    frsqrt.w $w1, $w2
    frcp.d $w1, $w2
    frint.w $w1, $w2
    flog2.d $w1, $w2
    fexupl.w $w1, $w2
    fexupr.d $w1, $w2
    ffql.w $w1, $w2
    ffqr.d $w1, $w2
    ftint_s.w $w1, $w2
    ftint_u.d $w1, $w2
    ffint_s.w $w1, $w2
    ffint_u.d $w1, $w2
    fexdo.h $w1, $w2, $w3
    fexdo.w $w1, $w2, $w3
    ftq.h $w1, $w2, $w3
    mul_q.w $w1, $w2, $w3
    madd_q.h $w1, $w2, $w3
    msub_q.w $w1, $w2, $w3
    mulr_q.h $w1, $w2, $w3
    maddr_q.w $w1, $w2, $w3
    msubr_q.h $w1, $w2, $w3
    fcaf.w $w1, $w2, $w3
    fcun.d $w1, $w2, $w3
    fceq.w $w1, $w2, $w3
    fcueq.d $w1, $w2, $w3
    fclt.w $w1, $w2, $w3
    fcult.d $w1, $w2, $w3
    fcle.w $w1, $w2, $w3
    fcule.d $w1, $w2, $w3
    fsaf.w $w1, $w2, $w3
    fsun.d $w1, $w2, $w3
    fseq.w $w1, $w2, $w3
    fsueq.d $w1, $w2, $w3
    fslt.w $w1, $w2, $w3
    fsult.d $w1, $w2, $w3
    fsle.w $w1, $w2, $w3
    fsule.d $w1, $w2, $w3
    fadd.w $w1, $w2, $w3
    fsub.d $w1, $w2, $w3
    fmul.w $w1, $w2, $w3
    fdiv.d $w1, $w2, $w3
    fmadd.w $w1, $w2, $w3
    fmsub.d $w1, $w2, $w3
    fexp2.w $w1, $w2, $w3
    fmin.d $w1, $w2, $w3
    fmin_a.w $w1, $w2, $w3
    fmax.d $w1, $w2, $w3
    fmax_a.w $w1, $w2, $w3
    fcor.d $w1, $w2, $w3
    fcune.w $w1, $w2, $w3
    fcne.d $w1, $w2, $w3
    fsor.w $w1, $w2, $w3
    fsune.d $w1, $w2, $w3
    fsne.w $w1, $w2, $w3
    bz.v $w1, 1b
    bnz.v $w2, 1b
    bz.b $w3, 1b
    bz.h $w4, 1b
    bz.w $w5, 1b
    bz.d $w6, 1b
    bnz.b $w7, 1b
    bnz.h $w8, 1b
    bnz.w $w9, 1b
    bnz.d $w10, 1b
    lsa $2, $3, $4, 4
)"},
    {"MSA in a 64-bit mode",
     0x2000010,
     {"-mips64r2", "-mabi=64", "-mmsa"},
     "mips:isa64r2",
     "msa",
     R"(
    copy_s.d $2, $w3[1]
    copy_u.w $2, $w3[0]
    insert.d $w1[0], $3
    fill.d $w1, $3
    dlsa $2, $3, $4, 2
)"},
    {"release 6", 0x6000000, {"-mips32r6"}, "mips:isa32r6", "", R"(
1:  bc 1b
    balc 1b
    beqzalc $3, 1b
    beqc $2, $3, 1b
    bovc $3, $2, 1b
    bovc $0, $0, 1b
    bnezalc $3, 1b
    bnec $2, $3, 1b
    bnvc $3, $3, 1b
    blezc $3, 1b
    bgezc $3, 1b
    bgec $2, $3, 1b
    bgtzc $3, 1b
    bltzc $3, 1b
    bltc $2, $3, 1b
    blezalc $3, 1b
    bgezalc $3, 1b
    bgeuc $2, $3, 1b
    bgtzalc $3, 1b
    bltzalc $3, 1b
    bltuc $2, $3, 1b
    blez $3, 1b
    bgtz $3, 1b
    beqzc $3, 1b
    bnezc $3, 1b
    jic $3, -4
    jic $3, 32767
    jrc $3
    jialc $3, 8
    jialc $3, -32768
    bc1eqz $f3, 1b
    bc1nez $f4, 1b
    bc2eqz $5, 1b
    bc2nez $6, 1b
    bal 1b
    lapc $2, 1b
    lwpc $2, 1b
    auipc $2, 0x1234
    aluipc $2, 0xffff
    aui $2, $3, 0x8000
    lui $2, 0x10
    sigrie 0x55
    align $2, $3, $4, 2
    bitswap $2, $3
    lsa $2, $3, $4, 3
    sdbbp
    sdbbp 7
    clz $2, $3
    clo $2, $3
    mul $2, $3, $4
    muh $2, $3, $4
    mulu $2, $3, $4
    muhu $2, $3, $4
    div $2, $3, $4
    mod $2, $3, $4
    divu $2, $3, $4
    modu $2, $3, $4
    seleqz $2, $3, $4
    selnez $2, $3, $4
    cmp.af.s $f0, $f2, $f4
    cmp.un.d $f0, $f2, $f4
    cmp.eq.d $f0, $f2, $f4
    cmp.ueq.s $f0, $f2, $f4
    cmp.lt.d $f0, $f2, $f4
    cmp.ult.s $f0, $f2, $f4
    cmp.le.d $f0, $f2, $f4
    cmp.ule.s $f0, $f2, $f4
    cmp.saf.d $f0, $f2, $f4
    cmp.sun.s $f0, $f2, $f4
    cmp.seq.d $f0, $f2, $f4
    cmp.sueq.s $f0, $f2, $f4
    cmp.slt.d $f0, $f2, $f4
    cmp.sult.s $f0, $f2, $f4
    cmp.sle.d $f0, $f2, $f4
    cmp.sule.s $f0, $f2, $f4
    cmp.or.d $f0, $f2, $f4
    cmp.une.s $f0, $f2, $f4
    cmp.ne.d $f0, $f2, $f4
    cmp.sor.s $f0, $f2, $f4
    cmp.sune.s $f0, $f2, $f4
    cmp.sne.d $f0, $f2, $f4
    maddf.s $f0, $f2, $f4
    msubf.d $f0, $f2, $f4
    min.s $f0, $f2, $f4
    max.d $f0, $f2, $f4
    mina.s $f0, $f2, $f4
    maxa.d $f0, $f2, $f4
    sel.s $f0, $f2, $f4
    seleqz.d $f0, $f2, $f4
    selnez.s $f0, $f2, $f4
    rint.d $f0, $f2
    class.s $f0, $f2
    add.s $f0, $f2, $f4
    abs.d $f0, $f2
    cvt.w.s $f0, $f2
    cvt.s.w $f0, $f2
    cache 3, 255($4)
    pref 4, -256($4)
    ll $2, 8($3)
    sc $2, -8($3)
    lwc2 $5, 1023($3)
    swc2 $5, -1024($3)
    ldc2 $5, 8($3)
    sdc2 $5, 0($3)
    jalr $5
    jr $5
    jr.hb $5
    jalr.hb $6, $5
    jalr $7, $5
    rdhwr $3, $29, 2
    addiu $2, $3, 4
    beq $4, $5, 1b
)"},
    {"64-bit release 6",
     0x7000000,
     {"-mips64r6", "-mabi=64"},
     "mips:isa64r6",
     "",
     R"(
1:  dlsa $2, $3, $4, 4
    dalign $2, $3, $4, 5
    dbitswap $2, $3
    dclz $2, $3
    dclo $2, $3
    dmul $2, $3, $4
    dmuh $2, $3, $4
    dmulu $2, $3, $4
    dmuhu $2, $3, $4
    ddiv $2, $3, $4
    dmod $2, $3, $4
    ddivu $2, $3, $4
    dmodu $2, $3, $4
    daui $2, $3, 0xffff
    dahi $2, $2, 0x1234
    dati $2, $2, 0x8000
    ldpc $2, 1b
    lwupc $2, 1b
    lld $2, 8($3)
    scd $2, -8($3)
    ld $2, 8($3)
    dsll32 $2, $3, 1
    dext $2, $3, 1, 2
)"},
};

// Takes one group as its parameter. The groups are crossed with four namings by having four tests,
// so a failure's name tells both the group and the naming.
class Mips32Formats : public ::testing::TestWithParam<Group> {};

// The plainest comparison: no model name takes part, so a failure here points at the fields or the
// mnemonic and not at a register's name.
TEST_P(Mips32Formats, NumericNamesAsObjdumpPrintsThem) {
    CompareGroup(GetParam(), numericNames);
}

// Runs for the 64-bit groups too, because the naming is selected independently of the mode.
TEST_P(Mips32Formats, O32NamesAsObjdumpPrintsThem) {
    CompareGroup(GetParam(), o32Names);
}

// Differs from the o32 test in the floating-point names as well, so words with such registers are
// compared under another set of names.
TEST_P(Mips32Formats, N32NamesAsObjdumpPrintsThem) {
    CompareGroup(GetParam(), n32Names);
}

// Like the n32 test with both schemes changed; the two conventions share general register names
// but not the floating-point ones, so neither test replaces the other.
TEST_P(Mips32Formats, N64NamesAsObjdumpPrintsThem) {
    CompareGroup(GetParam(), n64Names);
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so other
// characters become "_": "MIPS-3D" gives "MIPS_3D" and "64-bit release 6" gives
// "64_bit_release_6". Two groups that differ only in punctuation would clash.
std::string GroupName(const ::testing::TestParamInfo<Group>& info) {
    std::string name;
    for (const char* c = info.param.name; *c != 0; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// A group appended to the table is picked up here without further change and runs under the four
// namings.
INSTANTIATE_TEST_SUITE_P(Groups, Mips32Formats, ::testing::ValuesIn(groups), GroupName);

} // namespace
} // namespace disasm

namespace disasm {
namespace {

// Every word of the opcode sweeps (each selector value of each table path, with operand fields
// 0, 5 and 22 bits), decoded by objdump live. objdump accepts fewer words than this decoder,
// which reads only the fields an instruction's text shows, and some texts differ by design:
// each such word must fall in a stated difference (support/mips32_sweep_differences.h) that its
// second oracle, run live over the same words, bears out.
using Sweep = disasm_test::SweepMode;
// An entry tells which file of words to read, the mode to format them in, and the machine and
// options for objdump.
const std::vector<Sweep>& sweeps = disasm_test::SweepModes();

// The directory comes from the XQ_MIPS32_SWEEPS_DIR macro, so the word files must be present there
// when the test runs.
std::vector<std::uint32_t> SweepWords(const char* file) {
    return disasm_test::SweepFileWords(XQ_MIPS32_SWEEPS_DIR, file);
}

// One parameter is one sweep file with its mode; a separate fixture is needed because its
// parameter type differs from that of the group tests.
class Mips32SweepFormats : public ::testing::TestWithParam<Sweep> {};

// Unlike CompareGroup this doesn't demand that a word can be decoded: a refusal agrees with
// objdump's refusal. Words on which the two sides agree are passed over at once, and a
// disagreement passes only with a stated difference that the arbiter named for it confirms.
TEST_P(Mips32SweepFormats, AsObjdumpPrintsThem) {
    const Sweep& sweep = GetParam();
    const std::vector<std::uint32_t> words = SweepWords(sweep.file);
    // An empty or unread word file would otherwise count as a sweep without differences.
    ASSERT_FALSE(words.empty());
    // High enough that no branch of the sweep reaches below address 0.
    constexpr std::uint64_t sweepBase = 0x10000000;
    // Shares sweepBase with the formatters. The longest branch here counts 26 signed bits of words
    // and goes back about 0x8000000 bytes, half of sweepBase; even a 16-bit branch goes back about
    // 0x20000, which would be too far for the base of the group tests.
    const std::vector<std::string> expected =
        disasm_test::ObjdumpWordTexts(words, sweep.machine, sweepBase,
                                      Options(numericNames.objdumpOptions, sweep.objdumpOptions));
    // Read once for the whole sweep and used by word index, like objdump's texts, though only the
    // words in dispute consult it.
    const disasm_test::second_readings second =
        disasm_test::SecondReadings(words, sweep.mode, sweepBase);
    // The second oracles are read as objdump is (the issue's stated normalisation: they name
    // registers and print numbers in their own notation; "<unknown>" is their ".word").
    auto normalised = [](const std::string& text) {
        // A text the oracle gave for a word it couldn't decode is replaced before normalising, so
        // it equals a refusal by this decoder. Vector names are treated as for objdump, which
        // keeps the three readings comparable piece by piece.
        return Joined(
            Normalised(disasm_test::SecondOracleDecodes(text) ? WithVectorNames(text) : ".word"));
    };
    Mips32RegisterNaming names;
    // Schemes 1 and 1 match the numeric options given to objdump above; the model therefore needs
    // no coprocessor 0 names.
    ASSERT_EQ(names.Select(1, 1), CarbonDisassemblerIF::OK);
    ActiveRegisterNamingScope scope(names);
    // Built with the sweep's mode and left with that mode for the whole range of addresses, so the
    // walk and the formatters' questions to the model agree.
    carbon_model_stand_in model(sweep.mode);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint64_t address = sweepBase + 4 * i;
        // The status is not asserted, since a sweep also holds words that no instruction uses; it
        // only decides whether the text or ".word" is compared below.
        const Formatted got = Format(words[i], sweep.mode, address, model);
        // The stand-in marks the text of a target in compressed code with "@".
        std::string text = got.status == CarbonDisassemblerIF::OK ? got.text : ".word";
        // Only the mark is removed, the address after it still counts: "jalx @0x4000" is compared
        // as "jalx 0x4000". The mark itself is checked by the exact texts further down.
        text.erase(std::remove(text.begin(), text.end(), '@'), text.end());
        // Kept as pieces, not joined at once, because the lookup of a stated difference looks at
        // the mnemonic and the operands separately.
        const std::vector<std::string> ours = Normalised(text);
        const std::vector<std::string> theirs = Normalised(WithVectorNames(expected[i]));
        if (Joined(ours) == Joined(theirs))
            continue;
        // Null when no stated difference covers this word with these two readings. The readings
        // are part of the lookup, so a word whose text changes may no longer fall under the row
        // that used to cover it.
        const disasm_test::sweep_difference* row =
            disasm_test::SweepDifference(words[i], sweep.mode, ours, theirs);
        // Normalised only now, after agreement has been ruled out, which saves the work for the
        // words that need no arbiter.
        const std::string llvmText = normalised(second.llvm[i]);
        const std::string capstoneText = normalised(second.capstone[i]);
        // Both conditions are needed: a row states the difference, and Arbitrated checks it
        // against the second oracles' readings of this word. The null test comes first, so the row
        // is never dereferenced when there is none, and the message below repeats that test for
        // the same reason.
        EXPECT_TRUE(row != nullptr &&
                    disasm_test::Arbitrated(*row, Joined(ours), llvmText, capstoneText))
            << std::hex << "word 0x" << words[i] << ": we print \"" << got.text << "\", objdump \""
            << expected[i] << "\", llvm \"" << second.llvm[i] << "\", capstone \""
            << second.capstone[i] << "\"; "
            << (row != nullptr
                    ? std::string(row->fact) + " (" + disasm_test::ArbiterName(row->by) + ")"
                    : std::string("no stated difference"));
    }
}

// The file name is used unchanged, so it has to consist of letters, digits and underscores and be
// unique among the sweeps; GoogleTest rejects other names.
std::string SweepName(const ::testing::TestParamInfo<Sweep>& info) {
    return info.param.file;
}

// The list is taken from the support code, so a sweep added there runs here without a change to
// this line.
INSTANTIATE_TEST_SUITE_P(Sweeps, Mips32SweepFormats, ::testing::ValuesIn(sweeps), SweepName);

} // namespace
} // namespace disasm

namespace disasm {
namespace {

// A word's exact text under a mode and a naming scheme; the stand-in names coprocessor 0
// registers 12/0 and 16/2 only when named is set.
struct TextCase {
    // Serves both for the opcode walk and as the mode the model reports, as in the group tests.
    // The same word may appear under several modes with different texts, such as 0x04100000.
    std::uint32_t mode;
    // Written as a number and not assembled, so that a case can hold field values an assembler
    // wouldn't produce from ordinary source.
    std::uint32_t word;
    // Scheme 1 prints "$2" where scheme 2 prints "v0". The floating-point scheme has no field, as
    // FormatWith always selects 1 for it.
    std::uint32_t gprScheme;
    // Tells apart a register the target has a name for and one it hasn't: word 0x40026000 under
    // scheme 2 reads "mfc0 v0,c0_status" when set and "mfc0 v0,$12,0" when not.
    bool named;
    // Compared character by character without normalising, so blanks after commas, the "0x" of a
    // number and the "@" mark all count. This is where such details are pinned down, since the
    // objdump comparisons ignore them.
    const char* text;
    // The fact the case stands for; it has no effect on the result and is printed when the case
    // fails.
    const char* why;
};

// Address for the cases with exact texts. Branch offsets count words from the next instruction, so
// offset 0 prints 0x10004, offset 3 prints 0x10000 + 4 + 12 = 0x10010, and offset 0xffff, which is
// -1, prints 0x10000.
constexpr std::uint64_t at = 0x10000;

Formatted FormatWith(const TextCase& c, carbon_model_stand_in& model,
                     const std::string& before = "") {
    // The naming is in effect only until this function returns. That is enough, because Format
    // hands back a finished string.
    Mips32RegisterNaming names;
    EXPECT_EQ(names.Select(c.gprScheme, 1), CarbonDisassemblerIF::OK);
    ActiveRegisterNamingScope scope(names);
    // Writes into the caller's model and leaves the names there, so a model that is reused would
    // keep them for later cases.
    if (c.named) {
        model.cp0Names[{12, 0}] = "c0_status";
        model.cp0Names[{16, 2}] = "c0_config2";
    }
    return Format(c.word, c.mode, at, model, before);
}

void ExpectTexts(const std::vector<TextCase>& cases) {
    // Runs on after a mismatch, so one run shows which of the cases differ.
    for (const TextCase& c : cases) {
        // A new model for each case keeps the names of one case out of the next; the table has the
        // same word with and without names in neighbouring rows.
        carbon_model_stand_in model(c.mode);
        const Formatted got = FormatWith(c, model);
        EXPECT_EQ(got.status, CarbonDisassemblerIF::OK) << std::hex << c.word;
        // Exact equality on purpose: Normalised would hide the very separators and number
        // notations these cases are about.
        EXPECT_EQ(got.text, c.text) << std::hex << "word 0x" << c.word << ": " << c.why;
    }
}

// Where this decoder's text is not objdump's, by what the instruction set says of the fields.
const std::vector<TextCase> textsOtherThanObjdumps = {
    {0x1000000, 0x74001000, 1, false, "jalx @0x4000",
     "jalx enters compressed code: its target is that code's address, without the mode bit"},
    {0x1000000, 0x4442F800, 1, false, "cfc1 $2,$31", "FPU control registers go by number"},
    {0x1000000, 0x44C2C800, 1, false, "ctc1 $2,$25", "FPU control registers go by number"},
    {0x1000004, 0x411F1023, 1, false, "cftc1 $2,$31", "FPU control registers go by number"},
    {0x1000000, 0x000700CD, 1, false, "break 0x7", "break's code is bits 25..16 alone"},
    {0x1000000, 0x7000003F, 1, false, "sdbbp 0x0", "the debug breakpoint's code always shows"},
    {0x1000000, 0x43FFFFE0, 1, false, "wait 0x1f", "wait shows bits 10..6 of its code"},
    {0x1000004, 0x410C1000, 1, false, "mftc0 $2,$12,0",
     "a thread's CP0 register is named by the target; one without a name shows its select"},
    {0x1000004, 0x41021021, 1, false, "mftacx $2,$ac0", "the accumulator always shows"},
    {0x6000000, 0x04100000, 1, false, "nal 0x10004",
     "nal links like a branch to the next instruction but one, which is shown as its target"},
    {0x6000000, 0x7C821876, 1, false, "llwp $2, $3, ($4)", "the paired forms take a base"},
    {0x6000000, 0x7C821866, 1, false, "scwp $2, $3, ($4)", "the paired forms take a base"},
    {0x6000000, 0x48621800, 2, false, "mfhc2 v0,v1",
     "release 6 moves the high half from a general register"},
    {0x6000000, 0x48652940, 1, false, "mfhc2 $5,$5,320", "a release 6 move with a selector"},
    {0x1000000, 0x48600000, 1, false, "mfhc2 $0,0x0", "before release 6 the field is a number"},
    {0x6000000, 0x7C03103B, 1, false, "rdhwr $3,$2,0", "release 6 reads take a select"},
    {0x1000000, 0x46000026, 1, false, "cvt.ps.s $f0,$f0", "with ft 0 the pair is made of fs alone"},
    {0x6000000, 0xF8000000, 1, false, "jialc $0, 0", "jialc keeps its offset when it is 0"},
    {0x2000008, 0x7C641516, 1, false, "preceq.l.pwl $2,$4",
     "the 64-bit DSP expansion's name as the opcode table stores it"},
    {0x2000008, 0x7C641116, 1, false, "precequ.qh.obl $2,$4",
     "the 64-bit DSP expansion's name as the opcode table stores it"},
    {0x1000008, 0x7EDF5892, 1, false, "repl.qb $11,0x2df",
     "repl.qb shows its ten-bit field as it stands, never sign-extended"},
};

TEST(Mips32FormatTexts, WhereTheTextIsNotObjdumps) {
    // Two rows traced: 0x74001000 has the 26-bit field 0x1000, times 4 is 0x4000, and the model
    // adds the "@" for compressed code. In 0x000700CD bits 25..16 hold 7, and the nonzero bits
    // 15..6 below them don't appear in "break 0x7".
    ExpectTexts(textsOtherThanObjdumps);
}

TEST(Mips32FormatTexts, AliasesAndSeparators) {
    // The rows come in pairs or small sets that differ in a single field, so that they fix where
    // an alias begins and ends. For example 0x7C62802C holds 0x100 in its nine-bit offset, bits
    // 15..7, which is sign-extended to -256, and 0x46041332 holds 3 in bits 10..8, which brings
    // "$fcc3" into the text.
    ExpectTexts({
        {0x1000000, 0x00000000, 2, false, "nop", "word 0"},
        {0x1000000, 0x00000080, 1, false, "sll $0,$0,0x2", "no alias for sa 2"},
        {0x1000000, 0x000000C0, 1, false, "ehb", "sa 3"},
        {0x1000000, 0x00000140, 1, false, "pause", "sa 5"},
        {0x1000000, 0x00041025, 1, false, "or $2,$0,$4", "or with rs 0 stays or"},
        {0x1000000, 0x00601025, 1, false, "move $2,$3", "or with rt 0"},
        {0x2000000, 0x0060102D, 1, false, "move $2,$3", "daddu with rt 0"},
        {0x1000000, 0x14000000, 1, false, "bnez $0,0x10004", "bne of two zero registers"},
        {0x1000000, 0x10000003, 1, false, "b 0x10010", "beq of two zero registers"},
        {0x1000000, 0x04110000, 1, false, "bal 0x10004", "bgezal of rs 0"},
        {0x6000000, 0x04110000, 1, false, "bal 0x10004", "bgezal of rs 0, release 6"},
        {0x1000000, 0x04100000, 1, false, "bltzal $0,0x10004", "bltzal of rs 0 before r6"},
        {0x1000000, 0x41606020, 1, false, "ei", "di with bit 5"},
        {0x1000000, 0x41646020, 1, false, "ei $4", "di with bit 5 and rt"},
        {0x6000000, 0x41600024, 1, false, "dvp", "dvp has bit 5 set"},
        {0x6000000, 0x41600004, 1, false, "evp", "evp has bit 5 clear"},
        {0x6000000, 0x41620024, 1, false, "dvp $2", "dvp with rt"},
        {0x1000000, 0x40026000, 2, true, "mfc0 v0,c0_status", "the target's name"},
        {0x1000000, 0x40026000, 2, false, "mfc0 v0,$12,0", "no name: number and select"},
        {0x1000000, 0x40026000, 1, true, "mfc0 $2,$12", "numeric names ignore the target's"},
        {0x1000000, 0x40026001, 1, false, "mfc0 $2,$12,1", "numeric names with a select"},
        {0x1000000, 0x40426000, 2, true, "mfhc0 v0, c0_status", "mfhc0's blank"},
        {0x1000000, 0x40426000, 2, false, "mfhc0 v0, $12, 0", "mfhc0's blanks, no name"},
        {0x1000000, 0x40426000, 1, false, "mfhc0 $2,$12", "numeric mfhc0"},
        {0x1000000, 0x40628002, 2, true, "mfgc0 v0,c0_config2", "guest moves"},
        {0x1000000, 0x40628003, 2, true, "mfgc0 v0,$16,3", "guest moves without a name"},
        {0x1000000, 0x7C03E83B, 2, false, "rdhwr v1,$29", "no name for 29"},
        {0x6000000, 0x7C03E8BB, 2, false, "rdhwr v1,$29,2", "release 6 select"},
        {0x1000000, 0x7C03103B, 2, false, "rdhwr v1,hwr_cc", "named hardware register"},
        {0x1000000, 0x46041032, 1, false, "c.eq.s $f2,$f4", "condition code 0"},
        {0x1000000, 0x46041332, 1, false, "c.eq.s $fcc3,$f2,$f4", "condition code 3"},
        {0x6000000, 0xD8030000, 1, false, "jrc $3", "beqzc of rs 0, offset 0"},
        {0x6000000, 0xD803FFFC, 1, false, "jic $3, -4", "beqzc of rs 0"},
        {0x6000000, 0x1860FFFF, 1, false, "blez $3, 0x10000", "blez in release 6"},
        {0x1000004, 0x41051021, 1, false, "mfthi $2,$ac1", "accumulator alias"},
        {0x1000004, 0x410C1000, 2, true, "mftc0 v0,c0_status", "a thread's named register"},
        {0x1000004, 0x41826000, 2, true, "mttc0 v0,c0_status", "a thread's named register"},
        {0x1000004, 0x41826000, 1, false, "mttc0 $2,$12,0", "a thread's unnamed register"},
        {0x1000004, 0x41101021, 1, false, "mftdsp $2", "DSPControl alias"},
        {0x1000004, 0x41856821, 2, false, "mtthi a1,$ac3", "accumulator alias of mttr"},
        {0x1000010, 0x785F1046, 1, false, "addvi.w w1, w2, 0x1f", "MSA separators"},
        {0x1000000, 0x7C62802C, 2, false, "lbe v0, -256(v1)", "EVA separators"},
        {0x1000000, 0x7C43FC1B, 2, false, "cachee 0x3, -8(v0)", "cachee separators"},
        {0x1000000, 0x7C641023, 2, false, "prefe 0x4,32(v1)", "prefe separators"},
        {0x6000000, 0x7C82185E, 1, false, "scwpe $2,$3,($4)", "paired EVA store"},
        {0x6000000, 0x7C82186E, 1, false, "llwpe $2,$3,($4)", "paired EVA load"},
        {0x1000008, 0x0447D004, 1, false, "aset 0x5,4($2)", "aset with bit 15"},
        {0x1000008, 0x04475004, 1, false, "aclr 0x5,4($2)", "aset without bit 15"},
        {0x6000008, 0x00201010, 1, false, "mfhi $2, $ac1", "release 6 DSP accumulator move"},
        {0x7000008, 0x00401013, 2, false, "mtlo v0, $ac2", "release 6 DSP accumulator move"},
        {0x6000000, 0x00601050, 1, false, "clz $2, $3", "clz of release 6"},
        {0x6000008, 0x04180004, 1, false, "bposge32c 0x10014", "the compact DSP branch"},
        {0x2000008, 0x041DFFFF, 1, false, "bposge64 0x10000", "the 64-bit DSP branch"},
        {0x1000008, 0x42000038, 1, false, "iret", "iret"},
        {0x1000000, 0x4A123456, 1, false, "c2 0x123456", "coprocessor 2 operation"},
    });
}

// The save and restore macro instruction: its argument, frame and static-register lists.
TEST(Mips32FormatTexts, SaveAndRestore) {
    // The frame is an eight-bit count of eight-byte units, with its upper half in bits 22..19 and
    // its lower half in bits 9..6: 0x718D881F has 1 and 0, so 16 * 8 = 128, and 0x72F913DF has 15
    // and 15, so 255 * 8 = 2040. Bit 13 tells save from restore.
    ExpectTexts({
        {0x1000020, 0x7002389F, 1, false, "save a0,16,ra,s0", "s0 alone"},
        {0x1000020, 0x718D881F, 1, false, "restore 128,s0,s2-s4,r4-r7", "s0 apart from s2.."},
        {0x1000020, 0x7007A45F, 1, false, "save 8,s1,<aregs 0xf - reserved?>", "aregs 15"},
        {0x1000020, 0x70073CDF, 1, false, "save a0-a3,24,ra,s0-s1", "both statics"},
        {0x1000020, 0x72F913DF, 1, false, "restore 2040,ra,s2-s6,r6-r7", "the largest frame"},
        {0x1000020, 0x7104AD1F, 1, false, "save a0-a1,32,s0-s3,r7", "s0 to s3"},
    });
}

} // namespace
} // namespace disasm

namespace disasm {
namespace {

// Field values a formatter refuses: the status, the caller's text left as it was and no next
// address.
struct Refusal {
    // The mode matters as much as the word: "c.eq.s" is refused here under 0x6000000, while the
    // same word has a text under 0x1000000 in the cases above.
    std::uint32_t mode;
    // Has to be a word for which the walk finds an entry, so that it is the formatter that refuses
    // it.
    std::uint32_t word;
    // The two kinds of refusal are kept apart, so a formatter that starts to answer ERROR for
    // NO_INSTRUCTION, or the other way round, fails the test.
    CarbonDisassemblerIF::Status status;
    const char* why;
};

// Calls the formatters directly instead of through Format, because Format keeps the next address
// to itself and this test has to see that it is unchanged.
TEST(Mips32FormatRefusals, LeaveTheTextAsItWas) {
    const Refusal refusals[] = {
        {0x6000000, 0x04510000, CarbonDisassemblerIF::NO_INSTRUCTION, "bgezal of rs 2, r6"},
        {0x6000000, 0x04500000, CarbonDisassemblerIF::NO_INSTRUCTION, "bltzal of rs 2, r6"},
        {0x6000000, 0x46041032, CarbonDisassemblerIF::NO_INSTRUCTION, "c.eq.s in r6"},
        {0x6000000, 0x46C41000, CarbonDisassemblerIF::NO_INSTRUCTION, "add.ps in r6"},
        {0x1000000, 0x46C41003, CarbonDisassemblerIF::NO_INSTRUCTION, "div.ps"},
        {0x1000000, 0x46201021, CarbonDisassemblerIF::NO_INSTRUCTION, "cvt.d.d"},
        {0x6000000, 0x46031013, CarbonDisassemblerIF::NO_INSTRUCTION, "movn.s in r6"},
        {0x6000000, 0x46041011, CarbonDisassemblerIF::NO_INSTRUCTION, "movf.s in r6"},
        {0x6000000, 0x46C4102C, CarbonDisassemblerIF::NO_INSTRUCTION, "pll.ps in r6"},
        {0x6000000, 0x46801026, CarbonDisassemblerIF::NO_INSTRUCTION, "cvt.ps.pw in r6"},
        {0x6000000, 0x46C01024, CarbonDisassemblerIF::NO_INSTRUCTION, "cvt.pw.ps in r6"},
        {0x1000010, 0x787F1049, CarbonDisassemblerIF::NO_INSTRUCTION, "MSA bit format 0x7f"},
        {0x1000010, 0x78B91899, CarbonDisassemblerIF::NO_INSTRUCTION, "copy_s.d, 32-bit"},
        {0x1000010, 0x79381859, CarbonDisassemblerIF::NO_INSTRUCTION, "insert.d, 32-bit"},
        {0x1000010, 0x7B03185E, CarbonDisassemblerIF::NO_INSTRUCTION, "fill.d, 32-bit"},
        {0x1000010, 0x78031053, CarbonDisassemblerIF::NO_INSTRUCTION, "dotp_s.b"},
        {0x1000010, 0x78BF1899, CarbonDisassemblerIF::NO_INSTRUCTION, "element format 0x3f"},
        {0x1000010, 0x78FE1899, CarbonDisassemblerIF::NO_INSTRUCTION, "copy_u of 0x3e"},
        {0x1000010, 0x00641095, CarbonDisassemblerIF::NO_INSTRUCTION, "dlsa, 32-bit"},
        {0x6000000, 0x00641105, CarbonDisassemblerIF::NO_INSTRUCTION, "lsa with bit 8"},
        {0x6000000, 0x00641198, CarbonDisassemblerIF::NO_INSTRUCTION, "mul with bit 8"},
        {0x6000000, 0x00641075, CarbonDisassemblerIF::NO_INSTRUCTION, "seleqz with sa 1"},
        {0x6000000, 0x58400001, CarbonDisassemblerIF::NO_INSTRUCTION, "bgec of rt 0"},
        {0x6000000, 0x5C400001, CarbonDisassemblerIF::NO_INSTRUCTION, "bltc of rt 0"},
        {0x6000000, 0x00601010, CarbonDisassemblerIF::NO_INSTRUCTION, "r6 mfhi without DSP"},
        {0x6000000, 0x04570055, CarbonDisassemblerIF::ERROR, "sigrie of rs 2"},
        {0x1000000, 0x42000068, CarbonDisassemblerIF::ERROR, "hypcall with sa 1"},
        {0x1000000, 0x42000050, CarbonDisassemblerIF::ERROR, "tlbgp with sa 1"},
        {0x1000000, 0x40628008, CarbonDisassemblerIF::ERROR, "mfgc0 with bit 3"},
        {0x1000020, 0x7002789F, CarbonDisassemblerIF::ERROR, "save with bit 14"},
        {0x6000000, 0x7C8218F6, CarbonDisassemblerIF::ERROR, "llwp with bit 7"},
        {0x1000000, 0x7C82185E, CarbonDisassemblerIF::ERROR, "scwpe before r6"},
        {0x2000008, 0x7C430A34, CarbonDisassemblerIF::ERROR, "dpax.w.qh has no text"},
    };
    // Select isn't called, so the default names apply; no register name is compared here, but the
    // formatters still run with a naming in effect.
    Mips32RegisterNaming names;
    ActiveRegisterNamingScope scope(names);
    for (const Refusal& r : refusals) {
        carbon_model_stand_in model(r.mode);
        const OpcodeEntry* entry = nullptr;
        // A word the walk already rejects would never reach a formatter and would prove nothing.
        // ASSERT also protects the dereference of entry below.
        ASSERT_EQ(WalkMips32Opcode(r.word, r.mode, entry), 0) << r.why;
        // A non-empty text shows both kinds of damage: something appended and not taken back, or
        // the whole text cleared.
        std::string opcode, text = "before ";
        // An odd value can't be the address of a following instruction, so a next address written
        // before the refusal is noticed. The address used here would give 0x10004.
        std::uint64_t next = 7;
        EXPECT_EQ(entry->next.formatter(entry->id, r.word, entry->mnemonic, at, opcode, text, next,
                                        model),
                  r.status)
            << r.why;
        // Checked in addition to the status, because a formatter may already have appended the
        // mnemonic or an operand by the time it meets the field value it refuses.
        EXPECT_EQ(text, "before ") << r.why;
        EXPECT_EQ(next, 7u) << r.why;
        EXPECT_EQ(opcode, "") << r.why;
    }
}

// Every formatter answers ERROR for an id of another formatter's, and for ids no entry has.
TEST(Mips32FormatRefusals, IdsOfOtherFormatters) {
    const OpcodeFormatter formatters[] = {
        FormatMips32JumpTarget,
        FormatMips32Immediate,
        FormatMips32FpuArith,
        FormatMips32FpuCompare,
        FormatMips32FpuMoveCond,
        FormatMips32FpuMultiplyAdd,
        FormatMips32Register,
        FormatMsaI8,
        FormatMsaI5,
        FormatMsaMi10,
        FormatMsaBit,
        FormatMsa3R,
        FormatMsaElm,
        FormatMsa3RF,
        FormatMsaVec,
        FormatMsa2R,
        FormatMsa2RF,
        FormatMsaBranch,
        FormatMips32R6Align,
        FormatMips32R6LoadStore,
        FormatMips32R6PcRelative,
        FormatMips32R6Register,
        FormatMips32R6CompactBranch,
        FormatMips32SaveRestore,
    };
    // A single model serves the whole loop, as nothing is expected to be formatted or asked of it
    // that would alter later calls.
    carbon_model_stand_in model(0x7000010);
    // Ids run from 0 to 1000 inclusive, whether or not an entry uses them. An id without an entry
    // has to be refused like one that belongs to another formatter.
    for (std::uint32_t id = 0; id <= 1000; ++id)
        for (OpcodeFormatter formatter : formatters) {
            // Compares function pointers: the formatter that owns the id is skipped, since it may
            // well accept word 0. A new formatter must be added to the list above to be covered by
            // this test.
            if (mips32_build::FormatterFor(id) == formatter)
                continue;
            // Fresh for each call, so that a change made by one formatter can't be blamed on the
            // next.
            std::string opcode, text = "t";
            std::uint64_t next = 7;
            // ASSERT stops at the first failure, as the loops make some 24000 calls and a common
            // mistake would otherwise flood the report. The id is printed with it.
            ASSERT_EQ(formatter(id, 0, "mn", at, opcode, text, next, model),
                      CarbonDisassemblerIF::ERROR)
                << id;
            ASSERT_EQ(text, "t");
            ASSERT_EQ(next, 7u);
        }
}

} // namespace
} // namespace disasm

namespace disasm {
namespace {

// What the formatters ask of the model: the mode in effect at the instruction's own address, the
// text of each target (compressed code for jalx only) and the names of coprocessor 0 registers.
TEST(Mips32FormatModel, ModeAtTheAddressAndTargetTexts) {
    // The parts of this test share one model whose mode depends on the address, and they run in
    // order: the regions are added step by step and the record of requests is cleared before the
    // last part.
    Mips32RegisterNaming names;
    ASSERT_EQ(names.Select(1, 1), CarbonDisassemblerIF::OK);
    ActiveRegisterNamingScope scope(names);
    // Gives the mode for addresses below the regions that are set later, which is why the calls at
    // 0x100 still see 0x1000000.
    carbon_model_stand_in model(0x1000000);
    // 64-bit code from 0x1'00000000 on; the jump keeps the upper half of its delay slot there.
    model.SetIsaModeFrom(0x100000000, 0x2000000);
    // The 26-bit field is 0x400 and counts words, so the offset is 0x400 * 4 = 0x1000; the
    // remaining upper bits of the target come from the address of the jump.
    const std::uint32_t jal = 0x0C000400; // jal to 0x1000 within the region
    // The delay slot is at 0x100000104. Its bits above the low 28 are 0x100000000, and joined with
    // 0x1000 they give 0x100001000; cutting the address to 32 bits would lose them.
    EXPECT_EQ(Format(jal, 0x2000000, 0x100000100, model).text, "jal 0x100001000");
    // The same word and walk mode at a low address, where the model reports the 32-bit mode: the
    // upper bits are 0 and the target is just 0x1000.
    EXPECT_EQ(Format(jal, 0x2000000, 0x100, model).text, "jal 0x1000");
    // jr of rd 0 in jalr's encoding is jr only where the model says release 6.
    model.SetIsaModeFrom(0x200000000, 0x6000000);
    // The walk is given 0x1000000 in this call and the next; only the address differs. The change
    // from "jr $5" to "jalr $0,$5" therefore shows that the formatter asks the model about the
    // address and doesn't rely on the mode used for the walk.
    EXPECT_EQ(Format(0x00A00009, 0x1000000, 0x200000000, model).text, "jr $5");
    EXPECT_EQ(Format(0x00A00009, 0x1000000, 0x100, model).text, "jalr $0,$5");

    // The jumps above have already asked for target texts, so the record must be emptied before
    // the three requests that are compared below.
    model.addressTexts.clear();
    // The jump field is 0x400 again, so jalx and the j that follows have the same target 0x1000
    // and differ only in the flag for compressed code.
    EXPECT_EQ(Format(0x74000400, 0x1000000, 0x100, model).text, "jalx @0x1000");
    EXPECT_EQ(Format(0x08000400, 0x1000000, 0x100, model).text, "j 0x1000");
    // Offset 0xffff is -1 word: 0x100 + 4 - 4 = 0x100, a branch to itself.
    EXPECT_EQ(Format(0x1000FFFF, 0x1000000, 0x100, model).text, "b 0x100");
    const std::vector<std::pair<std::uint64_t, bool>> asked = {
        {0x1000, true}, {0x1000, false}, {0x100, false}};
    // Compares the whole record, so the order, the flags and the number of requests count: a
    // formatter that asks twice for one target fails even if its text is right.
    EXPECT_EQ(model.addressTexts, asked);
}

TEST(Mips32FormatModel, PcRelativeTargets) {
    // No scheme is selected here, and the expected texts show what the default naming prints: "v0"
    // and "v1" for registers 2 and 3.
    Mips32RegisterNaming names;
    ActiveRegisterNamingScope scope(names);
    carbon_model_stand_in model(0x7000000);
    // Deliberately a multiple of 4 but not of 8, so that the aligned address ldpc counts from,
    // 0x1000, differs from the instruction's own.
    const std::uint64_t address = 0x1004;
    // lwpc counts words from the instruction itself, ldpc doublewords from its aligned address.
    EXPECT_EQ(Format(0xEC480002, 0x7000000, address, model).text, "lwpc v0, 0x100c");
    // The 18-bit field is all ones, that is -1 doubleword: 0x1004 is rounded down to 0x1000, and
    // 0x1000 - 8 = 0xff8. Without the rounding it would be 0xffc.
    EXPECT_EQ(Format(0xEC5BFFFF, 0x7000000, address, model).text, "ldpc v0, 0xff8");
    // One word from the instruction itself: 0x1004 + 4 = 0x1008. It is not rounded as ldpc is,
    // although it too is a 64-bit instruction.
    EXPECT_EQ(Format(0xEC500001, 0x7000000, address, model).text, "lwupc v0, 0x1008");
    // bc counts 26 bits of words from the next instruction, beqzc 21.
    EXPECT_EQ(Format(0xCBFFFFFE, 0x7000000, address, model).text, "bc 0x1000");
    // The offset is 2 words from the next instruction: 0x1004 + 4 + 8 = 0x1010. The bc above has
    // -2, which gives 0x1008 - 8 = 0x1000.
    EXPECT_EQ(Format(0xD8600002, 0x7000000, address, model).text, "beqzc v1, 0x1010");
}

// A model whose target texts are symbolic: long (a C++ name runs to hundreds of characters)
// and holding characters a printf format would take for conversions.
class symbolic_target_model : public carbon_model_stand_in {
public:
    explicit symbolic_target_model(std::uint32_t mode) : carbon_model_stand_in(mode) {}
    std::string GetAddressText(std::uint64_t address, bool compressedCode) override {
        return name + carbon_model_stand_in::GetAddressText(address, compressedCode);
    }
    // Public and changed between calls, so that one model can serve the names the test goes
    // through; while it is empty the texts are those of the base class.
    std::string name;
};

// Target texts of any length reach the caller's text whole and as the model gave them, after
// what the caller's text held.
TEST(Mips32FormatModel, LongAndOddTargetTexts) {
    Mips32RegisterNaming names;
    ActiveRegisterNamingScope scope(names);
    // Has to be the derived type, as the test writes its name member; the formatters see it
    // through the model interface and reach the override.
    symbolic_target_model model(0x1000000);
    const std::string longName =
        "std::_Rb_tree<std::basic_string<char>, std::pair<const std::basic_string<char>, "
        "std::vector<unsigned long long>>, std::_Select1st<...>>::_M_insert_unique<...>(...) "
        "const::{lambda(auto:1&&)#3}::operator()<std::pair<std::basic_string<char>, "
        "std::vector<unsigned long long>>>+";
    // Guards the literal above: if it were ever shortened, the test would no longer cover a name
    // longer than 256 characters without anyone noticing.
    ASSERT_GT(longName.size(), 256u);
    // If a target text were itself used as a printf format, "%s" and "%d" would read arguments
    // that aren't there and "%%" would shrink to "%"; as plain data the string comes through
    // unchanged.
    const std::string oddName = "100%s %d %x %% %";
    // Lengths 119, 120 and 121 step across 120, so a text cut at about that length would show in
    // one of them, beside the one name far longer and the one with odd characters.
    for (const std::string& name :
         {longName, oddName, std::string(119, 'n'), std::string(120, 'n'), std::string(121, 'n')}) {
        model.name = name;
        // beq, bne and a jump; the branch text is built around the target, the jump's after it.
        EXPECT_EQ(Format(0x1062FFFF, 0x1000000, 0x100, model).text, "beq v1,v0," + name + "0x100");
        // Offset 3 gives 0x100 + 4 + 12 = 0x110. The prefix must stay in front although the target
        // is put into the middle of the branch's text, and the zero second register turns bne into
        // bnez.
        EXPECT_EQ(Format(0x14400003, 0x1000000, 0x100, model, "0x100: ").text,
                  "0x100: bnez v0," + name + "0x110");
        // A prefix of 200 characters together with a long name checks that the length of what the
        // caller already has doesn't limit what can be appended.
        EXPECT_EQ(Format(0x0C000400, 0x1000000, 0x100, model, std::string(200, '.')).text,
                  std::string(200, '.') + "jal " + name + "0x1000");
        // A floating-point branch is included because its text is made from another form, with no
        // general register and, for condition code 0, no "$fcc" operand.
        EXPECT_EQ(Format(0x45010003, 0x1000000, 0x100, model).text, "bc1t " + name + "0x110");
    }
}

// The floating-point formatters take back only what they appended when they refuse a format.
TEST(Mips32FormatModel, RefusedFormatKeepsTheCallersText) {
    Mips32RegisterNaming names;
    ActiveRegisterNamingScope scope(names);
    // Release 6 is needed for the refusal: the same compare word is accepted under 0x1000000 in
    // the exact texts above.
    carbon_model_stand_in model(0x6000000);
    // The prefix looks like the address column of a listing, which a caller would have written
    // before asking for the instruction's text.
    const Formatted refused = Format(0x46041032, 0x6000000, at, model, "0x1000: ");
    EXPECT_EQ(refused.status, CarbonDisassemblerIF::NO_INSTRUCTION);
    EXPECT_EQ(refused.text, "0x1000: ");
    // The counterpart to the refusal: same mode, same prefix and a neighbouring function code, now
    // accepted. It shows that the prefix is kept on success and the instruction follows it
    // directly.
    const Formatted accepted = Format(0x46041000, 0x6000000, at, model, "0x1000: ");
    EXPECT_EQ(accepted.status, CarbonDisassemblerIF::OK);
    EXPECT_EQ(accepted.text, "0x1000: add.s $f0,$f2,$f4");
}

} // namespace
} // namespace disasm

namespace disasm {
namespace {

// Through the disassembler its callers use: the naming schemes it was given reach the
// formatters (numeric names print coprocessor 0 registers by number, others by the target's
// names), the same instruction stream of either byte order prints the same, and a refused field
// value shows as the router's "-".
TEST(Mips32FormatThroughTheDisassembler, SchemesByteOrderAndRefusals) {
    // The expected texts don't depend on the loop variable, which is the point: the byte order may
    // affect how words are fetched but not what is printed.
    for (bool bigEndian : {true, false}) {
        // The model and the Disassemble call below are given the same byte order; if the two
        // disagreed, the bytes of a word would be read in reverse.
        carbon_model_stand_in model(0x1000000, bigEndian);
        // Set once for all cases. The first case expects "$12" all the same, as numeric naming
        // leaves the target's name out, while the second expects the name.
        model.cp0Names[{12, 0}] = "c0_status";
        // Places words at 0x1000, 0x1004 and 0x1008. They are given as values, so the list is the
        // same for both byte orders.
        model.PlaceWords(0x1000, {0x40026000, 0x2402FFFB, 0x46041032});
        // From the third word on the model reports release 6, in line with the mode the last case
        // passes, and there the compare instruction of the third word is refused.
        model.SetIsaModeFrom(0x1008, 0x6000000);
        // One object serves the cases of a byte order, so a scheme set for one case must be fully
        // replaced by the next call; the last case goes back from scheme 4 to scheme 1.
        MipsDisassembler disassembler;
        struct Expected {
            // Only the general register scheme varies; the floating-point scheme is fixed at 1 in
            // the loop.
            std::uint32_t gpr;
            std::uint64_t address;
            // Has to agree with what the model reports for the address, 0x6000000 from 0x1008 on
            // and 0x1000000 before it.
            std::uint32_t mode;
            const char* text;
        };
        const Expected cases[] = {
            {1, 0x1000, 0x1000000, "mfc0 $2,$12"},
            {2, 0x1000, 0x1000000, "mfc0 v0,c0_status"},
            {4, 0x1004, 0x1000000, "li v0,-5"},
            {1, 0x1008, 0x6000000, "-"},
        };
        for (const Expected& c : cases) {
            // Names are chosen through the public interface here, with no
            // ActiveRegisterNamingScope in the test: the disassembler itself has to make its
            // naming active for the formatters.
            ASSERT_EQ(disassembler.SetRegisterNames(c.gpr, 1), CarbonDisassemblerIF::OK);
            std::uint64_t next = 0;
            std::string opcode, text;
            // The text and the next address are the results looked at; for the refused word the
            // "-" in the text stands for the refusal.
            disassembler.Disassemble(model, c.mode, bigEndian, c.address, next, opcode, text);
            // The byte order is printed on failure, since the same four cases run twice.
            EXPECT_EQ(text, c.text) << bigEndian;
            // Holds for the refused word as well: the next address still moves on by 4, so a
            // caller that walks through the code doesn't stop at a word without a text.
            EXPECT_EQ(next, c.address + 4);
        }
    }
}

} // namespace
} // namespace disasm
