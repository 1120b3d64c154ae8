// The recognisers over code that the tools assemble: GNU as for MIPS32, MIPS64, release 6,
// microMIPS and MIPS16 in both byte orders, LLVM's assembler for release-6 microMIPS (GNU as has
// none), and for nanoMIPS (no assembler on the machine) words formed from their fields whose
// meaning qemu's I7200 core confirms by disassembling them. Each instruction's facts, as every
// recogniser sees them, are compared with the table, so a pattern that matches too much shows
// up on its neighbours.

#include "debug/callstack/mips/mips_instruction_recognisers.h"
#include "debug/callstack/mips/mips_instruction_walk.h"

#include "cores/mips/code/tests/gnu_tools.h"
#include "debug/callstack/instruction_record.h"
#include "debug/callstack/mips/tests/objdump_listing.h"
#include "debug/targets/os_info.h"
#include "disasm/isa_mode_text.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace mips_unwind;

namespace {

using Bytes = std::vector<std::uint8_t>;
using mips_code_test::run_tool;
using mips_code_test::tool_present;
using mips_code_test::write_file;
using mips_unwind_test::ObjdumpInstructions;

// Writes the value as lowercase hexadecimal without a prefix or leading zeros, so the masks in the
// tables read "801f0000" and an empty mask reads "0". The longest text is eight digits and a
// terminator, well within the 16 bytes.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
}

// The text is register, offset, base, all in decimal: "sw $31,28($sp)" gives "(31,28,29)". The
// tables hold this form literally, so a change of order or base here changes every expected "st"
// and "ld".
std::string Access(const MemoryAccess& a) {
    return "(" + std::to_string(a.reg) + "," + std::to_string(a.offset) + "," +
           std::to_string(a.base) + ")";
}

// Masks are in hexadecimal and the rest in decimal. For "save 32,$31,$16-$17" the text is
// "(80030000,0,20,4,29,-32)": bits 31, 17 and 16 of the first mask, no second mask, the lowest
// slot at 32 - 3*4 = 20, slots rising by 4 from $29, and sp moved by -32. On nanoMIPS the step is
// -4 and the offset is the slot of the first register.
std::string List(const RegisterListSave& s) {
    return "(" + Hex(s.mask1) + "," + Hex(s.mask2) + "," + std::to_string(s.offset) + "," +
           std::to_string(s.step) + "," + std::to_string(s.base) + "," +
           std::to_string(s.adjustment) + ")";
}

// Everything the recognisers say about one instruction, in a fixed order.
std::string Facts(const MipsInstruction& insn, const COSInfo* os = nullptr) {
    // The order in which facts are added is part of the expected strings, since the tables compare
    // the joined text exactly. A new fact therefore has to be placed in the tables at the same
    // position as here.
    std::vector<std::string> facts;
    // One flag serves several recognisers in turn. It is read only after a match, so a recogniser
    // that matches must set it both ways; otherwise the value left by the one before would turn
    // "jal" into "jal.ds" or the reverse.
    bool delay = false;
    std::int32_t reg = 0;
    std::int32_t offset = 0;
    if (IsJumpAndLink(insn, &delay)) {
        facts.push_back(delay ? "jal.ds" : "jal");
    }
    if (IsBranchAndLink(insn, &delay)) {
        facts.push_back(delay ? "bal.ds" : "bal");
    }
    // "bal .+8" branches to the instruction after its own delay slot, which is also the address it
    // links. It only reads the program counter, so the tables expect "bal.ds pcread xfer" for it
    // without "call", where "bal f" has "call".
    if (IsPcReadIdiom(insn)) {
        facts.push_back("pcread");
    }
    // This is a fact about the encoding, not about the purpose of the jump, and it can stand
    // beside others: on MIPS32 "jr $31" is "jr ret.ds", and on release 6 "jalr $31,$25" is "jal.ds
    // jr". The ".hb" forms and the microMIPS jumps do not give it.
    if (IsRegisterJump(insn)) {
        facts.push_back("jr");
    }
    if (IsReturnToRa(insn, &delay)) {
        facts.push_back(delay ? "ret.ds" : "ret");
    }
    if (IsExceptionReturn(insn)) {
        facts.push_back("eret");
    }
    if (IsMoveFpSp(insn)) {
        facts.push_back("fp=sp");
    }
    // The offset starts at 0 and must still be 0 when the recogniser says no. If a failed match
    // has written another value, a text that is in no table is added, and the comparison fails on
    // that instruction.
    if (IsAddFpSp(insn, &offset)) {
        facts.push_back("fp=sp+" + std::to_string(offset));
    } else if (offset != 0) {
        facts.push_back("fp offset without a match");
    }
    if (IsMoveSpFp(insn)) {
        facts.push_back("sp=fp");
    }
    std::int32_t frameOffset = 0;
    // The frame register and its distance from sp are shown together: "addiu $17,$sp,16" gives
    // "frame(17+16)" and "move $17,$sp" gives "frame(17+0)". The same addition into $2 is expected
    // to give nothing.
    if (IsMips16FrameSetup(insn, &reg, &frameOffset)) {
        facts.push_back("frame(" + std::to_string(reg) + "+" + std::to_string(frameOffset) + ")");
    }
    if (IsMips16MoveSpReg(insn, &reg)) {
        facts.push_back("sp=" + std::to_string(reg));
    }
    if (IsReadEpc(insn, &reg)) {
        facts.push_back("epc>" + std::to_string(reg));
    }
    // The result is 0 for an instruction that is no step. Otherwise it numbers the three
    // instructions that build $28: lui is 1, addiu is 2 and the addu of $25 is 3.
    if (const int step = GetGpSetupStep(insn)) {
        facts.push_back("gp" + std::to_string(step));
    }
    // The marker is the largest 32-bit value, which no case uses as an adjustment, so an output
    // that still holds it was not written. Zero would not do as a marker, because it could be a
    // real offset.
    constexpr std::int32_t kUnset = 0x7FFFFFFF;
    std::int32_t allocation = kUnset;
    std::int32_t release = kUnset;
    // The same instruction is asked about twice, once as an allocation and once as a release. For
    // "addiu $sp,$sp,-32" both outputs must become -32 while only the first call returns true.
    // Outputs that differ, or an offset with both or neither answer true, add a text that no table
    // holds.
    const bool allocates = IsStackAdjust(insn, false, &allocation);
    const bool releases = IsStackAdjust(insn, true, &release);
    if (allocation != release) {
        facts.push_back("adjust offsets differ");
    } else if (allocates == releases && allocation != kUnset) {
        facts.push_back("adjust both or neither");
    } else if (allocation != kUnset) {
        facts.push_back("sp+=" + std::to_string(allocation));
    }
    MemoryAccess access;
    // Width matters here: with 64-bit registers "sd" is the register store and "sw" gives nothing,
    // and with 32-bit registers it is the other way round. The base is not limited to the stack,
    // since "sw $16,-8($4)" is expected as "st(16,-8,4)".
    if (IsRegisterStore(insn, &access)) {
        facts.push_back("st" + Access(access));
    }
    if (IsRegisterLoad(insn, &access)) {
        facts.push_back("ld" + Access(access));
    }
    RegisterListSave list;
    // The boolean chooses the direction, true for a save and false for a restore. Asking both ways
    // shows an instruction that is taken for both, because "save" and "restore" would then stand
    // in one text.
    if (DecodeRegisterListSave(insn, true, &list)) {
        facts.push_back("save" + List(list));
    }
    if (DecodeRegisterListSave(insn, false, &list)) {
        facts.push_back("restore" + List(list));
    }
    if (IsScanStopInstruction(insn)) {
        facts.push_back("stop");
    }
    // The call-stack questions built on them.
    if (const unsigned score = ClassifyPrologueInstruction(insn, os)) {
        // A score of 0 adds nothing. In the tables, 3 goes with sp allocations and multi-register
        // saves, 2 with setting $30 from sp and reading the exception address, and 1 with single
        // register stores, the steps for $28 and the MIPS16 frame register.
        facts.push_back("p" + std::to_string(score));
    }
    const bool epilogue = IsEpilogueInstruction(insn);
    if (epilogue) {
        facts.push_back("epi");
    }
    // An epilogue instruction can be a frame access as well, so "acc" is written only where it
    // adds something. Loading $31 from the stack shows "epi" alone, while loading $16 shows "acc".
    if (IsStackFrameAccess(insn) && !epilogue) {
        facts.push_back("acc");
    }
    if (IsCallInstruction(insn)) {
        facts.push_back("call");
    }
    // Where a transfer is reported, its delay flag must be set too, and both must be false
    // otherwise. Compact forms therefore have no "xfer": "jalrc $25" is "jal call" while "jalr
    // $25" is "jal.ds call xfer".
    bool transferDelay = false;
    const bool transfer = IsControlTransfer(insn, &transferDelay);
    if (transfer != transferDelay) {
        facts.push_back("transfer and its flag differ");
    } else if (transfer) {
        facts.push_back("xfer");
    }
    // The facts are joined by single spaces, with none at either end. An instruction that nothing
    // recognises gives the empty string, which is what rows with "" expect.
    std::string text;
    for (const auto& f : facts) {
        text += (text.empty() ? "" : " ") + f;
    }
    return text;
}

// One row must assemble to exactly one instruction, because the tests pair row i with instruction
// i. A row that became two instructions would shift all the rows after it.
struct Case {
    // One instruction; directives around it on lines of their own.
    const char* source;
    // This is the complete text that Facts must return, not a part of it. An empty string states
    // that no recogniser may claim the instruction, which guards the near neighbours of the real
    // patterns.
    const char* facts;
};

// One instruction as a tool assembled it: its code bytes in memory order, and the word the tool
// reports (its value, halfword at the lower address first).
struct Assembled {
    Bytes bytes;
    std::uint32_t toolWord = 0;
    std::string text;
};

// GNU as over the cases, one after another; objdump gives each instruction's length and value
// (zero words too) and objcopy the bytes.
std::vector<Assembled> GnuAssemble(const std::string& prefix, std::vector<std::string> options,
                                   bool bigEndian, const std::vector<Case>& cases) {
    test_support::scratch_directory dir;
    const std::string s = dir.path() + "cases.s";
    const std::string o = dir.path() + "cases.o";
    const std::string bin = dir.path() + "cases.bin";
    // "noreorder" keeps the assembler from moving instructions or adding nops after branches, and
    // "nomacro" makes it warn when a row expands to several instructions. Both support the pairing
    // of rows and instructions. The label f at the start is the target that the rows with "jal f"
    // or "bal f" use.
    std::string source = " .set noreorder\n .set nomacro\n .text\nf:\n";
    for (const auto& c : cases) {
        source += std::string(c.source) + "\n";
    }
    write_file(s, source);
    // The prefix ends in a hyphen, so adding "as" gives the full path of the tool. The byte order
    // is always passed explicitly, so the result does not depend on the default of the toolchain.
    std::vector<std::string> args{prefix + "as", bigEndian ? "-EB" : "-EL"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", o, s});
    run_tool(args);
    // A binary copy of .text alone starts at the section's first byte. In an unlinked object the
    // section begins at address 0, so the addresses that objdump prints can be used directly as
    // offsets into this image.
    run_tool({prefix + "objcopy", "-O", "binary", "-j", ".text", o, bin});
    const std::string image = test_support::file_contents(bin);
    // Without "-z" objdump leaves out runs of zero bytes, and the classic nop is the word 0, so
    // rows could be lost from the listing. Numeric register names keep the text in the same terms
    // as the tables.
    const std::string listing =
        run_tool({prefix + "objdump", "-d", "-z", "-M", "gpr-names=numeric", o});
    std::vector<Assembled> out;
    for (const auto& line : ObjdumpInstructions(listing)) {
        Assembled a;
        a.toolWord = line.word;
        // The bytes are cut by the address and length that objdump reports, not by the code under
        // test. Lengths from the recognisers' own side would let an error there hide itself.
        a.bytes.assign(image.begin() + static_cast<std::ptrdiff_t>(line.address),
                       image.begin() + static_cast<std::ptrdiff_t>(line.address + line.length));
        a.text = line.text;
        out.push_back(a);
    }
    return out;
}

// A table joins the options for the assembler with the ISA word for the recognisers, and the two
// must describe the same instruction set. Nothing derives one from the other, so a new table has
// to set both.
struct GnuTable {
    const char* name;
    const char* prefix;
    std::vector<std::string> options;
    std::uint32_t isa;
    // The thread reports 64-bit registers.
    bool sixtyFourBit;
    std::vector<Case> cases;
};

// Two tables assemble MIPS64 code with the same options and differ only in the thread's register
// width. "sd $31,40($sp)" is "st(31,40,29) p1" in the first and nothing in the second, and "sw
// $31,40($sp)" is the reverse, so the width must come from the thread and not from the ISA word.
std::vector<GnuTable> GnuTables() {
    const std::vector<std::string> mips32{"-march=mips32r2"};
    return {
        {"MIPS32",
         "/usr/bin/mips-linux-gnu-",
         mips32,
         disasm::IsaMips32,
         false,
         {
             {"jalr $31,$25", "jal.ds call xfer"},
             {"jalr.hb $25", "jal.ds call xfer"},
             {"jr $31", "jr ret.ds epi call xfer"},
             {"jr.hb $31", "ret.ds epi xfer"},
             {"jr $25", "jr call"},
             {"jal f", "jal.ds call xfer"},
             {"jalx 0x100", "jal.ds call xfer"},
             {"bal f", "bal.ds call xfer"},
             {"bal .+8", "bal.ds pcread xfer"},
             {"bgezal $4,f", "bal.ds call xfer"},
             {"bltzal $4,f", "bal.ds call xfer"},
             {"bgezall $4,f", "bal.ds call xfer"},
             {"bltzall $4,f", "bal.ds call xfer"},
             {"bgez $4,f", ""},
             {"beq $4,$5,f", ""},
             {"addiu $sp,$sp,-32", "sp+=-32 p3"},
             {"addiu $sp,$sp,32", "sp+=32 epi"},
             {"addiu $2,$sp,-32", ""},
             {"sw $31,28($sp)", "st(31,28,29) p1"},
             {"sw $0,28($sp)", ""},
             {"sw $16,8($fp)", "st(16,8,30) p1"},
             {"sw $16,8($26)", "st(16,8,26)"},
             {"sw $16,-8($4)", "st(16,-8,4)"},
             {"sh $16,8($sp)", ""},
             {"lw $31,28($sp)", "ld(31,28,29) epi"},
             {"lw $fp,24($fp)", "ld(30,24,30) epi"},
             {"lw $16,24($sp)", "ld(16,24,29) acc"},
             {"lw $2,24($sp)", "ld(2,24,29)"},
             {"lw $31,0($4)", ""},
             {"move $30,$29", "fp=sp p2"},
             {"addu $30,$29,$0", "fp=sp p2"},
             {"move $29,$30", "sp=fp epi"},
             {"addu $29,$30,$0", "sp=fp epi"},
             {"mfc0 $26,$14", "epc>26 p2"},
             {"mfc0 $26,$13", ""},
             {"lui $28,0x12", "gp1 p1"},
             {"addiu $28,$28,0x34", "gp2 p1"},
             {"addu $28,$28,$25", "gp3 p1"},
             {"lui $29,0x8000", "stop"},
             {"eret", "eret epi"},
             {"deret", "eret epi"},
             {"nop", ""},
         }},
        {"MIPS64",
         "/usr/bin/mips-linux-gnu-",
         {"-march=mips64r2", "-mabi=64"},
         disasm::IsaMips64,
         true,
         {
             {"daddiu $sp,$sp,-48", "sp+=-48 p3"},
             {"daddiu $sp,$sp,48", "sp+=48 epi"},
             {"addiu $sp,$sp,-48", "sp+=-48 p3"},
             {"sd $31,40($sp)", "st(31,40,29) p1"},
             {"sw $31,40($sp)", ""},
             {"ld $31,40($sp)", "ld(31,40,29) epi"},
             {"lw $31,40($sp)", ""},
             {"dmfc0 $26,$14", "epc>26 p2"},
             {"mfc0 $27,$14", "epc>27 p2"},
             {"daddu $30,$29,$0", "fp=sp p2"},
             {"daddu $29,$30,$0", "sp=fp epi"},
             {"jalr $25", "jal.ds call xfer"},
         }},
        // A 64-bit ISA word on a thread that runs 32-bit code.
        {"MIPS64 code, 32-bit registers",
         "/usr/bin/mips-linux-gnu-",
         {"-march=mips64r2", "-mabi=64"},
         disasm::IsaMips64,
         false,
         {
             {"daddiu $sp,$sp,-48", ""},
             {"addiu $sp,$sp,-48", "sp+=-48 p3"},
             {"sd $31,40($sp)", ""},
             {"sw $31,40($sp)", "st(31,40,29) p1"},
             {"ld $31,40($sp)", ""},
             {"dmfc0 $26,$14", ""},
         }},
        {"MIPS64 release 6",
         "/usr/bin/mipsisa64r6-linux-gnuabi64-",
         {"-march=mips64r6", "-mabi=64"},
         disasm::IsaMips64R6,
         true,
         {
             {"jalr $31,$25", "jal.ds jr call xfer"},
             {"jalr.hb $25", "jal.ds call xfer"},
             {"jr $31", "jr ret.ds epi call xfer"},
             {"jr.hb $31", "ret.ds epi xfer"},
             {"jalrc $25", "jal call"},
             {"jialc $25,16", "jal call"},
             {"jrc $31", "ret epi"},
             {"jic $31,16", ""},
             {"jal f", "jal.ds call xfer"},
             {"balc f", "bal call"},
             {"bal f", "bal.ds call xfer"},
             {"bgezalc $4,f", "bal call"},
             {"bltzalc $4,f", "bal call"},
             {"beqzalc $4,f", "bal call"},
             {"bnezalc $4,f", "bal call"},
             {"blezalc $4,f", "bal call"},
             {"bgtzalc $4,f", "bal call"},
             {"bgezc $4,f", ""},
             {"bltzc $4,f", ""},
             {"bgec $4,$5,f", ""},
             {"beqzc $4,f", ""},
             {"bc f", ""},
             {"daui $4,$5,0x1234", ""},
             {"daddiu $sp,$sp,-64", "sp+=-64 p3"},
             {"daddiu $sp,$sp,64", "sp+=64 epi"},
             {"sd $31,56($sp)", "st(31,56,29) p1"},
             {"sd $16,48($fp)", "st(16,48,30) p1"},
             {"ld $31,56($sp)", "ld(31,56,29) epi"},
             {"ld $16,48($sp)", "ld(16,48,29) acc"},
             {"move $30,$29", "fp=sp p2"},
             {"move $29,$30", "sp=fp epi"},
             {"dmfc0 $26,$14", "epc>26 p2"},
             {"lui $28,0x12", "gp1 p1"},
             {"addiu $28,$28,0x34", "gp2 p1"},
             {"addu $28,$28,$25", "gp3 p1"},
             {"lui $29,0x9000", "stop"},
             {"eret", "eret epi"},
         }},
        {"microMIPS",
         "/usr/bin/mips-linux-gnu-",
         {"-march=mips32r2", "-mmicromips"},
         disasm::IsaMicroMips,
         false,
         {
             {"jalr $25", "jal.ds call xfer"},
             {"jalrs $25", "jal.ds call xfer"},
             {".set insn32\njalr $25\n.set noinsn32", "jal.ds call xfer"},
             {"jalr.hb $25", "jal.ds call xfer"},
             {"jalrs.hb $31,$25", "jal.ds call xfer"},
             {".set insn32\njr $25\n.set noinsn32", ""},
             {"jr $25", ""},
             {"jal f", "jal.ds call xfer"},
             {"jals f", "jal.ds call xfer"},
             {"jalx 0x100", "jal.ds call xfer"},
             {"bal f", "bal.ds call xfer"},
             {"bal .+8", "bal.ds pcread xfer"},
             {"bgezal $4,f", "bal.ds call xfer"},
             {"bgezals $4,f", "bal.ds call xfer"},
             {"bltzal $4,f", "bal.ds call xfer"},
             {"bltzals $4,f", "bal.ds call xfer"},
             {"bgez $4,f", ""},
             {"jr $31", "ret.ds epi xfer"},
             {"jrc $31", "ret epi"},
             {"jraddiusp 16", "ret epi"},
             {"addiu $sp,$sp,-1028", "sp+=-1028 p3"},
             {"addiu $sp,$sp,1024", "sp+=1024 epi"},
             {"addiusp -16", "sp+=-16 p3"},
             {"addius5 $sp,-8", "sp+=-8 p3"},
             {"addiu $sp,$sp,-2000", "sp+=-2000 p3"},
             {"addiu $sp,$sp,2000", "sp+=2000 epi"},
             {"sw $31,28($sp)", "st(31,28,29) p1"},
             {"sw $31,200($sp)", "st(31,200,29) p1"},
             {"sw $16,8($fp)", "st(16,8,30) p1"},
             {"lw $31,28($sp)", "ld(31,28,29) epi"},
             {"lw $31,200($sp)", "ld(31,200,29) epi"},
             {"lw $16,4($sp)", "ld(16,4,29) acc"},
             {"swm $16-$20,$31,16($sp)", "save(801f0000,0,16,4,29,0) p3"},
             {"swm $16-$23,$30,$31,16($sp)", "save(c0ff0000,0,16,4,29,0) p3"},
             {"swm $16,$31,8($sp)", "save(80010000,0,8,4,29,0) p3"},
             {"swm $16-$18,$31,40($sp)", "save(80070000,0,40,4,29,0) p3"},
             {"lwm $16,$31,8($sp)", ""},
             {"swp $16,8($sp)", "save(30000,0,8,4,29,0) p3"},
             // Register 0's slot is skipped: $1 keeps the second slot.
             {"swp $0,8($sp)", "save(2,0,12,4,29,0) p3"},
             {"move $30,$29", "fp=sp p2"},
             {"move $29,$30", "sp=fp epi"},
             {"mfc0 $5,$14", "epc>5 p2"},
             {"eret", "eret epi"},
             {"deret", "eret epi"},
             {"nop", ""},
         }},
        {"MIPS16e",
         "/usr/bin/mips-linux-gnu-",
         {"-march=mips32r2", "-mips16"},
         disasm::IsaMips16,
         false,
         {
             {"jalr $2", "jal.ds call xfer"},
             {"jalrc $2", "jal call"},
             {"jr $31", "ret.ds epi xfer"},
             {"jrc $31", "ret epi"},
             {"jr $2", ""},
             {"sltu $2,$3", ""},
             {"slt $2,$7", ""},
             {"cmp $3,$6", ""},
             {"jal f", "jal.ds call xfer"},
             {"jalx 0x100", "jal.ds call xfer"},
             {"save 32,$31,$16-$17", "save(80030000,0,20,4,29,-32) p3"},
             {"save 128,$31,$16,$17", "save(80030000,0,116,4,29,-128) p3"},
             {"restore 128,$31,$16,$17", "restore(80030000,0,116,4,29,128) epi"},
             {"restore 64,$31,$16", "restore(80010000,0,56,4,29,64) epi"},
             {"save $4-$7,64,$31,$16-$18", "save(80070000,f0,48,4,29,-64) p3"},
             {"save $4,$5,64,$31,$16-$23,$30,$6,$7", "save(c0ff00c0,30,16,4,29,-64) p3"},
             {"save 64,$31,$16-$20", "save(801f0000,0,40,4,29,-64) p3"},
             {"save 2000,$31", "save(80000000,0,1996,4,29,-2000) p3"},
             {"restore 2000,$31", ""},
             {"move $17,$sp", "frame(17+0) p1"},
             {"addiu $17,$sp,16", "frame(17+16) p1"},
             {"addiu $2,$sp,16", ""},
             {"move $sp,$17", "sp=17 epi"},
             {"move $sp,$3", "sp=3"},
         }},
    };
}

// Only the two assemblers are looked for; objcopy and objdump are expected to be installed with
// them, as they belong to the same packages. A test that also needs gcc has to check for that
// itself.
bool HaveGnuTools() {
    return tool_present("/usr/bin/mips-linux-gnu-as") &&
           tool_present("/usr/bin/mipsisa64r6-linux-gnuabi64-as");
}

TEST(MipsInstructionRecognisers, facts_of_the_instructions_gnu_as_assembles) {
    // Missing tools make the test fail instead of skipping it, so a machine without them cannot
    // report a pass for patterns it never compared. The macro also returns from the test at once.
    if (!HaveGnuTools()) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu and binutils-mipsisa64r6-linux-gnuabi64";
    }
    for (const auto& table : GnuTables()) {
        for (bool be : {true, false}) {
            const auto code = GnuAssemble(table.prefix, table.options, be, table.cases);
            // There may be more instructions than rows, since the listing also shows any padding
            // at the end of the section. Fewer would make the indexing below run past the end, so
            // that ends the test.
            ASSERT_GE(code.size(), table.cases.size()) << table.name;
            for (std::size_t i = 0; i < table.cases.size(); ++i) {
                const auto& a = code[i];
                const MipsInstruction insn =
                    InstructionFromCode(a.bytes.data(), static_cast<std::uint32_t>(a.bytes.size()),
                                        table.isa, be, table.sixtyFourBit);
                const std::string where = std::string(table.name) + (be ? " EB: " : " EL: ") +
                                          table.cases[i].source + " (" + a.text + ")";
                // The word is compared before the facts, so a failure tells its cause: a wrong
                // word points to the reading of the bytes, and a right word with wrong facts
                // points to a pattern.
                EXPECT_EQ(a.toolWord, insn.word) << where;
                EXPECT_EQ(table.cases[i].facts, Facts(insn)) << where;
                // The call stack's record holds the bytes as its read gave them: compressed code
                // of a little-endian target with its halfwords exchanged.
                InstructionRecord record;
                record.bytes = a.bytes;
                // Extra low bits are set in the mode word, and the expected facts stay the same.
                // The path from a record must therefore find the instruction set with other bits
                // present, not by comparing the whole word.
                record.isaMode = table.isa | 0x5u;
                record.bigEndian = be;
                // Only four-byte compressed instructions are rearranged: a two-byte one has no
                // second halfword, and the classic and release 6 sets store whole 32-bit words.
                // For the word 0x40600000 little-endian memory holds 60 40 00 00, and the record
                // holds 00 00 60 40, which read as one little-endian word gives 0x40600000 again.
                if (!be && record.bytes.size() == 4 &&
                    FamilyOfIsa(table.isa) != MipsFamily::Classic &&
                    FamilyOfIsa(table.isa) != MipsFamily::Release6) {
                    std::swap(record.bytes[0], record.bytes[2]);
                    std::swap(record.bytes[1], record.bytes[3]);
                }
                // The record path must end at the same word and the same facts as the code path
                // above, although its bytes are arranged differently. The two constructors are
                // thereby held to one meaning of the word.
                const MipsInstruction fromRecord =
                    InstructionFromRecord(record, table.sixtyFourBit);
                EXPECT_EQ(insn.word, fromRecord.word) << where;
                EXPECT_EQ(table.cases[i].facts, Facts(fromRecord)) << where;
            }
        }
    }
}

// The walk cuts the assembled code where objdump does, from each instruction's first halfword.
TEST(MipsInstructionRecognisers, the_walk_finds_the_instruction_boundaries_of_the_tools) {
    if (!HaveGnuTools()) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu and binutils-mipsisa64r6-linux-gnuabi64";
    }
    for (const auto& table : GnuTables()) {
        for (bool be : {true, false}) {
            const auto code = GnuAssemble(table.prefix, table.options, be, table.cases);
            // The image is joined from every instruction objdump listed, padding included. That is
            // why the walk's count must equal the tool's count exactly below, where the facts test
            // accepts extra instructions.
            Bytes image;
            for (const auto& a : code) {
                image.insert(image.end(), a.bytes.begin(), a.bytes.end());
            }
            // The sizes come from the code itself through SizesFromCode, and the last argument
            // limits the number of instructions. 10000 is far above the size of a table, so the
            // walk ends at the end of the code and not at the limit.
            const auto walked = SplitInstructions(image, table.isa, be, table.sixtyFourBit,
                                                  SizesFromCode(image, table.isa, be), 10000);
            ASSERT_EQ(code.size(), walked.size()) << table.name;
            for (std::size_t i = 0; i < code.size(); ++i) {
                // Length and word are both compared, because one wrong length moves every later
                // instruction. The index in the message shows the first place where the two cuts
                // part.
                EXPECT_EQ(code[i].bytes.size(), walked[i].length) << table.name << " " << i;
                EXPECT_EQ(code[i].toolWord, walked[i].word) << table.name << " " << i;
            }
        }
    }
}

// --- compiled code: gcc's functions against objdump's names of their instructions ------------

struct Disassembled {
    std::uint32_t word = 0;
    std::uint32_t length = 0;
    std::string mnemonic;
    std::vector<std::string> operands;
    std::string line;
};

// objdump's instructions of an object's code (numeric register names).
std::vector<Disassembled> Disassemble(const std::string& prefix, const std::string& object) {
    std::vector<Disassembled> out;
    const std::string listing =
        run_tool({prefix + "objdump", "-d", "-z", "-M", "gpr-names=numeric", object});
    for (const auto& line : ObjdumpInstructions(listing)) {
        // A line without text has no mnemonic to compare, so it is dropped here. GnuAssemble keeps
        // such lines, because there the bytes matter even without a name.
        if (line.text.empty()) {
            continue;
        }
        Disassembled d;
        d.word = line.word;
        d.length = line.length;
        d.line = line.text;
        // objdump puts a tab between the mnemonic and its operands. Without a tab, as for "eret",
        // the search gives npos, so the whole line becomes the mnemonic and the operand list stays
        // empty.
        const auto space = d.line.find('\t');
        d.mnemonic = d.line.substr(0, space);
        if (space != std::string::npos) {
            std::string rest = d.line.substr(space + 1);
            // Everything from the first space on is dropped, which removes the symbol that objdump
            // adds after a branch target: "40 <f>" becomes "40". Operands themselves are separated
            // by commas without spaces.
            rest = rest.substr(0, rest.find(' '));
            std::size_t start = 0;
            // "$31,28($29)" -> "$31", "28($29)"
            while (start <= rest.size()) {
                const auto comma = rest.find(',', start);
                // For the last operand the search returns npos, and npos - start is still larger
                // than the text that remains, so substr takes everything up to the end. The loop
                // then leaves before it would compute a new start from npos.
                d.operands.push_back(rest.substr(start, comma - start));
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
        }
        out.push_back(d);
    }
    return out;
}

// The whole mnemonic has to be equal, not just its beginning, so "jal" does not also accept "jalr"
// or "jals". Each form has to be listed by its own name.
bool IsOneOf(const std::string& text, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (text == name) {
            return true;
        }
    }
    return false;
}

// The register and the offset of an "N($base)" operand whose base is sp or fp.
bool StackOperand(const std::vector<std::string>& operands, std::int32_t& reg, std::int32_t& offset,
                  std::int32_t& base) {
    // Register numbers are read with std::stoi, which throws on a name such as "sp", so this
    // depends on the listing being made with numeric names. The outputs hold a complete answer
    // only when the result is true: a base that is not on the stack is written before the function
    // returns false.
    if (operands.size() != 2 || operands[0].size() < 2 || operands[0][0] != '$') {
        return false;
    }
    const auto open = operands[1].find("($");
    if (open == std::string::npos) {
        return false;
    }
    // The two characters "($" are skipped, and std::stoi stops at the closing bracket. For
    // "28($29)" the bracket is at 2, the text from 4 on is "29)", which gives base 29, and the
    // text before the bracket gives offset 28.
    base = std::stoi(operands[1].substr(open + 2));
    if (base != 29 && base != 30) {
        return false;
    }
    reg = std::stoi(operands[0].substr(1));
    offset = std::stoi(operands[1].substr(0, open));
    return true;
}

// As with the assembler tables, the compiler flags and the ISA word are set separately and have to
// agree. The register width decides below whether "sd" and "ld" or "sw" and "lw" are expected to
// count.
struct CompiledIsa {
    const char* name;
    const char* prefix;
    std::vector<std::string> flags;
    std::uint32_t isa;
    bool sixtyFourBit;
};

// Every function of the unwind fixture as gcc compiles it for each instruction set, at -O0 and
// -O2: where objdump names a call, a return, an sp adjustment, a store or load of a register
// relative to sp or fp, or a multi-register save, the recognisers say the same, and nowhere
// else.
TEST(MipsInstructionRecognisers, gccs_code_is_read_as_objdump_names_it) {
    if (!HaveGnuTools() || !tool_present("/usr/bin/mips-linux-gnu-gcc") ||
        !tool_present("/usr/bin/mipsisa64r6-linux-gnuabi64-gcc")) {
        GTEST_FAIL() << "needs gcc-mips-linux-gnu and gcc-mipsisa64r6-linux-gnuabi64";
    }
    // These flags apply to every build. Position-dependent code without abicalls lets gcc call
    // functions directly instead of through $25, "-G0" keeps data from being addressed relative to
    // $28, and "-c" stops before linking, so no runtime library for each instruction set is
    // needed.
    const std::vector<std::string> bare{"-ffreestanding",
                                        "-fno-pic",
                                        "-mno-abicalls",
                                        "-G0",
                                        "-fno-asynchronous-unwind-tables",
                                        "-c"};
    // Release 6 is built with compact branches switched off and again with them forced on, so both
    // the forms with a delay slot and those without, such as balc and jrc, appear in real code.
    // Rows without "-EB" or "-EL" take the compiler's default byte order.
    const std::vector<CompiledIsa> isas{
        {"MIPS32",
         "/usr/bin/mips-linux-gnu-",
         {"-march=mips32r2", "-msoft-float", "-EB"},
         disasm::IsaMips32,
         false},
        {"MIPS32 EL",
         "/usr/bin/mips-linux-gnu-",
         {"-march=mips32r2", "-msoft-float", "-EL"},
         disasm::IsaMips32,
         false},
        {"MIPS64",
         "/usr/bin/mips-linux-gnu-",
         {"-march=mips64r2", "-mabi=64", "-msoft-float"},
         disasm::IsaMips64,
         true},
        {"microMIPS",
         "/usr/bin/mips-linux-gnu-",
         {"-march=mips32r2", "-msoft-float", "-mmicromips"},
         disasm::IsaMicroMips,
         false},
        {"microMIPS EL",
         "/usr/bin/mips-linux-gnu-",
         {"-march=mips32r2", "-msoft-float", "-mmicromips", "-EL"},
         disasm::IsaMicroMips,
         false},
        {"MIPS16e",
         "/usr/bin/mips-linux-gnu-",
         {"-march=mips32r2", "-msoft-float", "-mips16"},
         disasm::IsaMips16,
         false},
        {"MIPS64 release 6",
         "/usr/bin/mipsisa64r6-linux-gnuabi64-",
         {"-march=mips64r6", "-mabi=64", "-mcompact-branches=never"},
         disasm::IsaMips64R6,
         true},
        {"MIPS64 release 6, compact branches",
         "/usr/bin/mipsisa64r6-linux-gnuabi64-",
         {"-march=mips64r6", "-mabi=64", "-mcompact-branches=always"},
         disasm::IsaMips64R6,
         true},
        {"MIPS32 release 6",
         "/usr/bin/mipsisa64r6-linux-gnuabi64-",
         {"-march=mips32r6", "-mabi=32", "-msoft-float"},
         disasm::IsaMips32R6,
         false},
    };
    // The path of the fixture comes from a macro, which the build has to define as a string
    // literal. Without it this file does not compile.
    const std::string source = std::string(XQ_UNWIND_FIXTURE_SOURCE);
    for (const auto& isa : isas) {
        const MipsFamily family = FamilyOfIsa(isa.isa);
        // The standard sets are those whose instructions are whole 32-bit words. The expectation
        // for "jr" depends on this, since the compressed sets do not count a plain jump through a
        // register as a call.
        const bool standard = family == MipsFamily::Classic || family == MipsFamily::Release6;
        const bool mips16 = family == MipsFamily::Mips16;
        // The two levels give different frames: without optimisation gcc keeps $30 as a frame
        // pointer, so stores and loads relative to it occur, while optimised code mostly addresses
        // its frame through $29.
        for (const char* opt : {"-O0", "-O2"}) {
            test_support::scratch_directory dir;
            const std::string object = dir.path() + "unwind.o";
            std::vector<std::string> args{std::string(isa.prefix) + "gcc", opt};
            args.insert(args.end(), isa.flags.begin(), isa.flags.end());
            args.insert(args.end(), bare.begin(), bare.end());
            args.insert(args.end(), {"-o", object, source});
            run_tool(args);
            const auto code = Disassemble(isa.prefix, object);
            // The checks below run once for each instruction, so an empty or badly parsed listing
            // would pass without testing anything. The minimum of more than 50 instructions rules
            // that out.
            ASSERT_GT(code.size(), 50u) << isa.name;
            unsigned calls = 0;
            unsigned returns = 0;
            unsigned adjusts = 0;
            unsigned saves = 0;
            for (const auto& d : code) {
                // The instruction is built from the word that objdump printed and not from bytes,
                // so this test covers the patterns alone. The tests with assembled rows cover the
                // byte order.
                MipsInstruction insn;
                insn.word = d.word;
                insn.length = d.length;
                insn.isaMode = isa.isa;
                insn.sixtyFourBitRegisters = isa.sixtyFourBit;
                const std::string where = std::string(isa.name) + " " + opt + ": " + d.line;
                const std::string& m = d.mnemonic;
                const auto& ops = d.operands;
                const bool toRa = !ops.empty() && ops[0] == "$31";
                // On the standard sets "jr $31" satisfies both this list and the one for returns,
                // and both recognisers are expected to say yes. The rule covers only the exact
                // name "jr": "jr.hb $31" and "jrc $31" are returns without being calls.
                const bool call =
                    IsOneOf(m, {"jal", "jals", "jalx", "jalr", "jalrs", "jalr.hb", "jalrs.hb",
                                "bal", "bgezal", "bltzal", "balc", "jialc", "jalrc", "bgezalc",
                                "bltzalc", "beqzalc", "bnezalc", "blezalc", "bgtzalc"}) ||
                    // A jump through a register counts as a call on the standard sets (a tail
                    // call or a switch).
                    (standard && m == "jr");
                // A "jic" adds its offset to the register, so it is a return only with $31 and an
                // offset of 0; "jic $31,16" goes elsewhere. The jumps that also raise sp and the
                // exception returns need no look at their operands.
                const bool ret = (IsOneOf(m, {"jr", "jrc", "jr.hb"}) && toRa) ||
                                 IsOneOf(m, {"jraddiusp", "jrcaddiusp", "eret", "deret"}) ||
                                 (m == "jic" && toRa && ops.size() == 2 && ops[1] == "0");
                EXPECT_EQ(call, IsCallInstruction(insn)) << where;
                EXPECT_EQ(ret, IsReturnInstruction(insn)) << where;
                calls += call;
                returns += ret;
                // MIPS16 code is compared only by its calls, returns, saves and restores. The
                // checks in this block expect the operand forms of the other sets.
                if (!mips16) {
                    const bool adjust = IsOneOf(m, {"addiu", "daddiu"}) && ops.size() == 3 &&
                                        ops[0] == "$29" && ops[1] == "$29" &&
                                        (m == "daddiu" ? isa.sixtyFourBit : true);
                    // The returned value is ignored on purpose, because it is true only for an
                    // allocation. The offset is written for both signs, so a changed marker means
                    // that the instruction adjusts sp at all, which is what the mnemonic and
                    // operands say.
                    std::int32_t offset = 0x7FFFFFFF;
                    IsStackAdjust(insn, false, &offset);
                    EXPECT_EQ(adjust, offset != 0x7FFFFFFF) << where;
                    if (adjust) {
                        EXPECT_EQ(std::stoi(ops[2]), offset) << where;
                        ++adjusts;
                    }
                    std::int32_t reg = 0;
                    std::int32_t at = 0;
                    std::int32_t base = 0;
                    // Register 0 is left out because storing it saves no register; the tables
                    // likewise expect nothing for "sw $0,28($sp)". A store of a constant zero into
                    // a local variable is thus not mistaken for part of a prologue.
                    const bool stack = StackOperand(ops, reg, at, base) && reg != 0;
                    const char* store = isa.sixtyFourBit ? "sd" : "sw";
                    const char* load = isa.sixtyFourBit ? "ld" : "lw";
                    MemoryAccess access;
                    // The narrower predicate is used because StackOperand accepts only $29 and $30
                    // as the base. IsRegisterStore also matches other bases, such as $4, and would
                    // report ordinary stores through pointers here.
                    const bool stored = IsStoreToStack(insn, &access);
                    EXPECT_EQ(stack && m == store, stored) << where;
                    if (stored) {
                        EXPECT_EQ(Access({reg, at, base}), Access(access)) << where;
                    }
                    const bool loaded = IsRegisterLoad(insn, &access);
                    EXPECT_EQ(stack && m == load, loaded) << where;
                    if (loaded) {
                        EXPECT_EQ(Access({reg, at, base}), Access(access)) << where;
                    }
                }
                // Only the storing forms are listed. The microMIPS multi-register loads are not
                // expected to decode as restores, so the check for the other direction further
                // down names just the MIPS16 "restore".
                const bool save = IsOneOf(m, {"save", "swm", "swp"});
                RegisterListSave list;
                EXPECT_EQ(save, DecodeRegisterListSave(insn, true, &list)) << where;
                if (save && mips16) {
                    // "save 32,$31,$16-$17" or with the argument registers first.
                    for (const auto& op : ops) {
                        // The frame size is the one operand without a "$", wherever it stands
                        // among the registers. A save lowers sp, so the printed size 32 must
                        // appear as an adjustment of -32.
                        if (!op.empty() && op[0] != '$') {
                            EXPECT_EQ(-std::stoi(op), list.adjustment) << where;
                        }
                    }
                }
                saves += save;
                EXPECT_EQ(mips16 && m == "restore", DecodeRegisterListSave(insn, false, &list))
                    << where;
            }
            // The fixture's chain has calls and returns in every build, and frames to build.
            EXPECT_GT(calls, 5u) << isa.name << " " << opt;
            EXPECT_GT(returns, 5u) << isa.name << " " << opt;
            // The two counts are added because the instruction sets build frames differently: for
            // MIPS16 the adjustments are not counted at all, so its saves have to pass the limit
            // alone.
            EXPECT_GT(adjusts + saves, 5u) << isa.name << " " << opt;
        }
    }
}

// --- release-6 microMIPS: LLVM's assembler ---------------------------------------------------

const std::string kLlvmMc = "/usr/bin/llvm-mc-14";

// "jalrc $25   # encoding: [0x03,0xf9,0x0f,0x3c]" a line, in the source's order.
std::vector<Bytes> LlvmAssemble(bool bigEndian, const std::vector<Case>& cases) {
    test_support::scratch_directory dir;
    const std::string s = dir.path() + "cases.s";
    std::string source;
    for (const auto& c : cases) {
        source += std::string(c.source) + "\n";
    }
    write_file(s, source);
    // The triple selects the byte order, and the bytes in the listing stand in memory order. They
    // can therefore go to InstructionFromCode unchanged, without an object file or a second tool
    // to cut them out.
    const std::string listing =
        run_tool({kLlvmMc, bigEndian ? "-triple=mips-linux-gnu" : "-triple=mipsel-linux-gnu",
                  "-mcpu=mips32r6", "-mattr=+micromips", "--show-encoding", s});
    std::vector<Bytes> out;
    for (const auto& line : test_support::output_lines(listing)) {
        const auto at = line.find("encoding: [");
        // The listing also repeats directives and other lines that carry no encoding. Skipping
        // them leaves one entry for each instruction, in the order of the rows.
        if (at == std::string::npos) {
            continue;
        }
        Bytes bytes;
        // The text "encoding: [" is 11 characters long, so this points at the first byte. Each
        // byte takes four characters, as in "0x03", followed by a comma or the closing bracket.
        // Bytes that depend on an unresolved symbol are printed differently, which is why the rows
        // use numbers such as "balc 0" and no labels.
        std::size_t p = at + 11;
        while (p < line.size() && line[p] != ']') {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(p, 4), nullptr, 16)));
            p += 4;
            if (p < line.size() && line[p] == ',') {
                ++p;
            }
        }
        out.push_back(bytes);
    }
    return out;
}

TEST(MipsInstructionRecognisers, facts_of_release6_micromips_as_llvm_assembles_it) {
    if (!tool_present(kLlvmMc)) {
        GTEST_FAIL() << "needs llvm-14";
    }
    // No row expects ".ds" or "xfer", since the jumps and branches of this instruction set have no
    // delay slot. The conditional branches that do not link, such as bgezc and bgeuc, are listed
    // with an empty text to show that the patterns for bgezalc and its relatives do not reach
    // them.
    const std::vector<Case> cases{
        {"jalrc $25", "jal call"},
        {"jalrc.hb $25", "jal call"},
        {"jialc $25, 0", "jal call"},
        {"jic $31, 0", "ret epi"},
        {"jic $25, 0", ""},
        {"jrc16 $31", "ret epi"},
        {"jrcaddiusp 16", "ret epi"},
        {"balc 0", "bal call"},
        {"bc 0", ""},
        {"beqzalc $4, 0", "bal call"},
        {"bnezalc $4, 0", "bal call"},
        {"bgezalc $4, 0", "bal call"},
        {"bltzalc $4, 0", "bal call"},
        {"blezalc $4, 0", "bal call"},
        {"bgtzalc $4, 0", "bal call"},
        {"bgeuc $4, $5, 0", ""},
        {"bgezc $4, 0", ""},
        {"bltzc $4, 0", ""},
        {"bgec $4, $5, 0", ""},
        {"addiu $sp, $sp, -32", "sp+=-32 p3"},
        {"addiu $sp, $sp, 32", "sp+=32 epi"},
        {"sw $31, 28($sp)", "st(31,28,29) p1"},
        {"sw $31, 400($sp)", "st(31,400,29) p1"},
        {"lw $31, 400($sp)", "ld(31,400,29) epi"},
        {"swm16 $16, $17, $ra, 8($sp)", "save(80030000,0,8,4,29,0) p3"},
        {"lwm16 $16, $ra, 8($sp)", ""},
        {"mfc0 $5, $14", "epc>5 p2"},
        {"eret", "eret epi"},
        {"deret", "eret epi"},
    };
    for (bool be : {true, false}) {
        const auto code = LlvmAssemble(be, cases);
        // Here the counts must be equal, because the listing contains only encoded source lines
        // and no padding. An instruction that the assembler rejects would otherwise shift the rows
        // against the encodings.
        ASSERT_EQ(cases.size(), code.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const MipsInstruction insn =
                InstructionFromCode(code[i].data(), static_cast<std::uint32_t>(code[i].size()),
                                    disasm::IsaMicroMipsR6, be, false);
            EXPECT_EQ(cases[i].facts, Facts(insn))
                << (be ? "EB: " : "EL: ") << cases[i].source << " word " << Hex(insn.word);
        }
        const Bytes image = [&] {
            Bytes all;
            for (const auto& b : code) {
                all.insert(all.end(), b.begin(), b.end());
            }
            return all;
        }();
        // The joined code is walked once more to check that two-byte and four-byte instructions
        // are told apart from their first halfword alone. Comparing the lengths is enough, since
        // the words were already checked through their facts.
        const auto walked =
            SplitInstructions(image, disasm::IsaMicroMipsR6, be, false,
                              SizesFromCode(image, disasm::IsaMicroMipsR6, be), 1000);
        ASSERT_EQ(code.size(), walked.size());
        for (std::size_t i = 0; i < code.size(); ++i) {
            EXPECT_EQ(code[i].size(), walked[i].length) << cases[i].source;
        }
    }
}

// --- nanoMIPS: words from their fields, named by qemu's I7200 ---------------------------------

struct NanoCase {
    // A two-byte instruction stands in the low 16 bits. In a longer one the first halfword is the
    // upper half and the second the lower half, whatever the byte order of the target.
    std::uint32_t word;
    std::uint32_t length;
    // What qemu's I7200 disassembles the instruction as (empty: not asked).
    const char* qemu;
    const char* facts;
};

// In 0x83C33020 the first register is 30, the count is 3 and the size is 0x20. The slots go down
// from 32 - 4 = 28: $30 at 28, $31 at 24 and $16 at 20. The first mask is stored before the
// second, so the wrapped $16 has to be in the second, as 10000. In the list from register 0, the
// slot at 60 is skipped and the offset is 56.
std::vector<NanoCase> NanoCases() {
    return {
        // SAVE 32 with rt 30 and three registers: fp, ra, then the list wraps to s0.
        {0x83C33020, 4, "SAVE 0x20,fp,ra,s0", "save(c0000000,10000,28,-4,29,-32) p3"},
        // The gp flag replaces the last register by gp.
        {0x83C33024, 4, "SAVE 0x20,fp,ra,gp", "save(c0000000,10000000,28,-4,29,-32) p3"},
        // A list from register 0: its slot is skipped, the others keep theirs.
        {0x80083044, 4, "SAVE 0x40,zero,at,v0,v1,a0,a1,a2,gp", "save(1000007e,0,56,-4,29,-64) p3"},
        // gp after a list that already holds it: gp is named once, in its first slot.
        {0x83073024, 4, "SAVE 0x20,r24,r25,k0,k1,gp,sp,gp", "save(3f000000,0,28,-4,29,-32) p3"},
        {0x1E22, 2, "SAVE 0x20,ra,s0", "save(80000000,10000,28,-4,29,-32) p3"},
        {0x1F22, 2, "RESTORE.JRC 0x20,ra,s0", "ret epi"},
        {0xDBE0, 2, "JRC ra", "ret epi"},
        {0xDB30, 2, "JALRC $31, r25", "jal call"},
        {0x4BF90000, 4, "JALRC ra, r25", "jal call"},
        {0x4BF91000, 4, "JALRC.HB ra, r25", "jal call"},
        {0x481F0000, 4, "JALRC zero, ra", "ret epi"},
        {0x48008000, 4, "BRSC zero", ""},
        {0x3802, 2, "BALC 0x500004", "bal call"},
        {0x2A000002, 4, "BALC 0x500006", "bal call"},
        {0x83BD8010, 4, "ADDIU sp, sp, -16", "sp+=-16 p3"},
        {0x03BD0010, 4, "ADDIU sp, sp, 0x10", "sp+=16 epi"},
        {0x13DD, 2, "MOVE fp, sp", "fp=sp p2"},
        {0x13BE, 2, "MOVE sp, fp", "sp=fp epi"},
        {0x03DD0010, 4, "ADDIU fp, sp, 0x10", "fp=sp+16 p2"},
        {0x83DD8010, 4, "ADDIU fp, sp, -16", "fp=sp+-16 p2"},
        {0x87FD901C, 4, "SW ra, 0x1c(sp)", "st(31,28,29) p1"},
        {0xB7E7, 2, "SW ra, 0x1c($29)", "st(31,28,29) p1"},
        {0x37E7, 2, "LW ra, 0x1c($29)", "ld(31,28,29) epi"},
        {0x87FD801C, 4, "LW ra, 0x1c(sp)", "ld(31,28,29) epi"},
        {0xD484, 2, "SW s1, 0x10($28)", "st(17,16,34)"},
        {0x5484, 2, "LW s1, 0x10($28)", "ld(17,16,28)"},
        {0x20AE0030, 4, "MFC0 a1, CP14, 0x0", "epc>5 p2"},
        {0x2000F37F, 4, "ERET", "eret epi"},
        {0x2000E37F, 4, "DERET", "eret epi"},
    };
}

// The halfwords stay in the same order for both byte orders; only the two bytes within each are
// exchanged. 0x83C33020 becomes 83 C3 30 20 in big-endian and C3 83 20 30 in little-endian memory.
// The third halfword is used only for a length of 6 and ignored otherwise.
Bytes NanoBytes(std::uint32_t word, std::uint32_t length, std::uint16_t third, bool be) {
    std::vector<std::uint32_t> halves;
    if (length == 2) {
        halves = {word};
    } else {
        halves = {word >> 16, word & 0xFFFFu};
        if (length == 6) {
            halves.push_back(third);
        }
    }
    Bytes bytes;
    for (auto h : halves) {
        const auto hi = static_cast<std::uint8_t>(h >> 8);
        const auto lo = static_cast<std::uint8_t>(h);
        bytes.push_back(be ? hi : lo);
        bytes.push_back(be ? lo : hi);
    }
    return bytes;
}

TEST(MipsInstructionRecognisers, facts_of_nanomips_instructions) {
    for (const auto& c : NanoCases()) {
        for (bool be : {true, false}) {
            const Bytes bytes = NanoBytes(c.word, c.length, 0, be);
            const MipsInstruction insn =
                InstructionFromCode(bytes.data(), c.length, disasm::IsaNanoMips, be, false);
            EXPECT_EQ(c.word, insn.word) << c.qemu;
            EXPECT_EQ(c.facts, Facts(insn)) << c.qemu << (be ? " EB" : " EL");
            InstructionRecord record;
            record.bytes = bytes;
            // A record holds little-endian four-byte code with its halfwords exchanged, so C3 83
            // 20 30 becomes 20 30 C3 83. Two-byte instructions are passed as they are.
            if (!be && bytes.size() == 4) {
                std::swap(record.bytes[0], record.bytes[2]);
                std::swap(record.bytes[1], record.bytes[3]);
            }
            record.isaMode = disasm::IsaNanoMips;
            record.bigEndian = be;
            EXPECT_EQ(c.word, InstructionFromRecord(record, false).word) << c.qemu;
        }
    }
    // The 48-bit ADDIU of sp: the immediate's low half in the second halfword, its high half in
    // the third.
    for (bool be : {true, false}) {
        // The immediate is 0xFFFF from the third halfword above 0xFFC0 from the second, which
        // makes 0xFFFFFFC0, or -64. A reader that left out the third halfword or put the halves
        // together in the wrong order would give another offset.
        const Bytes bytes = NanoBytes(0x63A1FFC0u, 6, 0xFFFF, be);
        const MipsInstruction insn =
            InstructionFromCode(bytes.data(), 6, disasm::IsaNanoMips64, be, true);
        EXPECT_EQ(0xFFFFu, insn.third);
        EXPECT_EQ("sp+=-64 p3", Facts(insn));
        // A mode word with ASE bits is still nanoMIPS.
        InstructionRecord record;
        // Six-byte code goes into the record without any exchange of halfwords, in both byte
        // orders. Only the four-byte form is rearranged.
        record.bytes = bytes;
        record.isaMode = disasm::IsaNanoMips64 | 0x1u;
        record.bigEndian = be;
        EXPECT_EQ("sp+=-64 p3", Facts(InstructionFromRecord(record, true)));
        // This is the positive counterpart: 0x0001 above 0x0100 is 0x00010100, or 65792. It does
        // not fit in 16 bits, so it shows that the third halfword counts as more than a sign. The
        // instruction is also expected to match without 64-bit registers.
        const Bytes up = NanoBytes(0x63A10100u, 6, 0x0001, be);
        EXPECT_EQ("sp+=65792 epi",
                  Facts(InstructionFromCode(up.data(), 6, disasm::IsaNanoMips, be, false)));
    }
}

TEST(MipsInstructionRecognisers, qemu_names_the_nanomips_words_as_the_table_says) {
    const std::string qemu = "/usr/bin/qemu-mips";
    // Having the program is not enough, because not every build of qemu-mips includes this core;
    // its list of processors is searched for the name. The assembler is needed to build the small
    // program around each word.
    if (!tool_present("/usr/bin/mips-linux-gnu-as") || !tool_present(qemu) ||
        test_support::run_program({qemu, "-cpu", "help"}).output.find("I7200") ==
            std::string::npos) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu and a qemu-mips with the I7200 core";
    }
    // Privileged instructions end the program with a signal: no core files.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    for (const auto& c : NanoCases()) {
        std::string source = " .text\n .globl __start\n__start:\n";
        Bytes bytes = NanoBytes(c.word, c.length, 0, true);
        // A break after it, so the program stops there.
        bytes.push_back(0x10);
        bytes.push_back(0x18);
        // The instruction is written as plain bytes, since the assembler used here does not know
        // nanoMIPS. It only serves to put them at the program's entry, in big-endian order as
        // qemu-mips runs them.
        for (auto b : bytes) {
            source += " .byte " + std::to_string(b) + "\n";
        }
        // The address is part of the expected names, because qemu prints branch targets as
        // absolute addresses. The two-byte BALC at 0x500000 with distance 2 ends at 0x500002 and
        // so goes to 0x500004; the four-byte one with the same distance goes to 0x500006.
        EXPECT_EQ(c.qemu, mips_code_test::qemu_logged_instruction("/usr/bin/mips-linux-gnu-", qemu,
                                                                  "I7200", source, 0x500000))
            << Hex(c.word);
    }
}

// --- the rest -------------------------------------------------------------------------------

// The 32-bit SAVE of the classic encoding holds the fields of the extended MIPS16 SAVE in other
// places: each MIPS16 SAVE that GNU as makes, moved field by field, decodes the same.
TEST(MipsInstructionRecognisers, the_classic_save_encoding_decodes_as_the_mips16_save) {
    if (!HaveGnuTools()) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu";
    }
    // Only the source text matters in these rows. The facts stay empty because the two decodings
    // are compared with each other and not with a table.
    const std::vector<Case> saves{{"save $4-$7,64,$31,$16-$18", ""},
                                  {"save $4,$5,64,$31,$16-$23,$30,$6,$7", ""},
                                  {"save 64,$31,$16-$20", ""},
                                  {"save 2000,$31", ""},
                                  {"save $4,1024,$16,$17", ""}};
    const auto code =
        GnuAssemble("/usr/bin/mips-linux-gnu-", {"-march=mips32r2", "-mips16"}, true, saves);
    ASSERT_GE(code.size(), saves.size());
    for (std::size_t i = 0; i < saves.size(); ++i) {
        const std::uint32_t m = code[i].toolWord;
        // The fixed bits confirm that the assembler chose the extended four-byte form. A short
        // save has no such fields, and moving bits from it would produce a meaningless word.
        ASSERT_EQ(0xF0006480u, m & 0xF800FF80u) << saves[i].source;
        const auto field = [m](unsigned p, unsigned n) { return (m >> p) & ((1u << n) - 1u); };
        // Each term takes one field from its MIPS16 position and shifts it to its classic one. The
        // frame size is split in both: 2000 bytes is 250 units of 8, or 0xFA, so the low digit 0xA
        // moves from bit 0 to bit 6 and the high digit 0xF from bit 20 to bit 19.
        const std::uint32_t classic = 0x7000401Fu | field(16, 4) << 15 | field(6, 1) << 12 |
                                      field(5, 1) << 11 | field(4, 1) << 10 | field(24, 3) << 23 |
                                      field(20, 4) << 19 | field(0, 4) << 6;
        MipsInstruction mips16;
        mips16.word = m;
        mips16.length = 4;
        mips16.isaMode = disasm::IsaMips16;
        MipsInstruction mips32 = mips16;
        mips32.word = classic;
        mips32.isaMode = disasm::IsaMips32;
        RegisterListSave a;
        RegisterListSave b;
        ASSERT_TRUE(DecodeRegisterListSave(mips16, true, &a)) << saves[i].source;
        ASSERT_TRUE(DecodeRegisterListSave(mips32, true, &b)) << saves[i].source;
        // Comparing the texts covers both masks, the offset, step, base and adjustment at once. A
        // field that landed in the wrong place would change at least one of them.
        EXPECT_EQ(List(a), List(b)) << saves[i].source;
        EXPECT_FALSE(DecodeRegisterListSave(mips32, false, &b));
        // On microMIPS or release-6 code the same word is something else.
        mips32.isaMode = disasm::IsaMips32R6;
        EXPECT_FALSE(DecodeRegisterListSave(mips32, true, &b));
    }
}

// Builds an instruction directly from a word, without any code bytes. This makes combinations
// possible that no assembler gives, such as a valid word with the wrong length; the members not
// set here keep their defaults.
MipsInstruction Word(std::uint32_t word, std::uint32_t length, std::uint32_t isa) {
    MipsInstruction insn;
    insn.word = word;
    insn.length = length;
    insn.isaMode = isa;
    return insn;
}

TEST(MipsInstructionRecognisers, a_stack_adjust_keeps_its_offset_when_the_sign_is_not_asked_for) {
    struct Adjust {
        MipsInstruction insn;
        std::int32_t offset;
    };
    // The two microMIPS words test the unusual ends of a short encoding that counts in words of
    // four bytes: the field 0 in 0x4C01 stands for 256 words, or 1024, and the field 511 in 0x4FFF
    // for -257 words, or -1028.
    for (const Adjust& c : {Adjust{Word(0x27BDFFE0, 4, disasm::IsaMips32), -32},
                            Adjust{Word(0x4C01, 2, disasm::IsaMicroMips), 1024},
                            Adjust{Word(0x4FFF, 2, disasm::IsaMicroMipsR6), -1028},
                            Adjust{Word(0x83BD8010, 4, disasm::IsaNanoMips), -16},
                            Adjust{Word(0x03BD0010, 4, disasm::IsaNanoMips), 16}}) {
        // Both outputs start at 1, which is none of the expected offsets, so a call that returns
        // false without writing its output is noticed. Facts relies on this when it compares the
        // two offsets.
        std::int32_t asAllocation = 1;
        std::int32_t asRelease = 1;
        // A negative offset is an allocation and all others count as a release, so exactly one of
        // the two calls may return true for an adjustment.
        EXPECT_EQ(c.offset < 0, IsStackAdjust(c.insn, false, &asAllocation));
        EXPECT_EQ(c.offset >= 0, IsStackAdjust(c.insn, true, &asRelease));
        EXPECT_EQ(c.offset, asAllocation);
        EXPECT_EQ(c.offset, asRelease);
    }
}

// An instruction of another length, of no MIPS ISA, or without code bytes matches nothing.
TEST(MipsInstructionRecognisers, words_of_other_lengths_and_isas_match_nothing) {
    // Several rows are valid words with only the length or the ISA changed, such as a two-byte
    // microMIPS store given the length 4. The rows with length 0 matter because the word 0 must
    // not match a pattern by accident when no code could be read.
    const std::vector<MipsInstruction> none{Word(0x27BDFFE0, 2, disasm::IsaMips32),
                                            Word(0x27BDFFE0, 4, disasm::IsaKorva1),
                                            Word(0x27BDFFE0, 4, disasm::IsaJov),
                                            Word(0xCBE7, 4, disasm::IsaMicroMips),
                                            Word(0x64F0, 4, disasm::IsaMips16),
                                            Word(0x83C33020, 2, disasm::IsaNanoMips),
                                            Word(0x83BD8010, 6, disasm::IsaNanoMips),
                                            Word(0, 0, disasm::IsaMips32),
                                            Word(0, 0, disasm::IsaMicroMips),
                                            Word(0, 0, disasm::IsaNanoMips),
                                            Word(0, 0, disasm::IsaMips16)};
    for (const auto& insn : none) {
        EXPECT_EQ("", Facts(insn))
            << Hex(insn.word) << " length " << insn.length << " isa " << Hex(insn.isaMode);
    }
    // Code of a length that is no instruction gives the word 0.
    const Bytes code{0x27, 0xBD, 0xFF, 0xE0, 0, 0};
    EXPECT_EQ(0u, InstructionFromCode(code.data(), 3, disasm::IsaMips32, true, false).word);
    // Six bytes is a length that nanoMIPS has and microMIPS does not, so the valid lengths depend
    // on the ISA. The buffer does hold six bytes, so the result comes from the length rule and not
    // from a lack of data.
    EXPECT_EQ(0u, InstructionFromCode(code.data(), 6, disasm::IsaMicroMips, true, false).word);
}

// A store relative to k0 counts as a prologue's context save only under the operating system
// that saves contexts so.
TEST(MipsInstructionRecognisers, a_k0_store_counts_under_the_operating_system_code_4) {
    const MipsInstruction store = Word(0xAF500008, 4, disasm::IsaMips32); // sw $16,8($26)
    const MipsInstruction load = Word(0x8F500008, 4, disasm::IsaMips32);  // lw $16,8($26)
    COSInfo os;
    // Without facts about the operating system the answer is no, so a caller that knows nothing
    // about it may pass null.
    EXPECT_FALSE(IsK0Store(store, nullptr));
    // The kind stays at 4 while the variant changes, with the values on both sides of 4 included.
    // Only the exact variant makes the store count, and the prologue score then goes from 0 to 2.
    for (std::uint32_t variant : {0u, 3u, 4u, 5u}) {
        os.osVariant = variant;
        os.osKind = 4;
        EXPECT_EQ(variant == 4, IsK0Store(store, &os)) << variant;
        EXPECT_EQ(variant == 4 ? 2u : 0u, ClassifyPrologueInstruction(store, &os)) << variant;
        EXPECT_FALSE(IsK0Store(load, &os));
    }
    // Even under the right operating system the base register decides: the same store relative to
    // $sp is an ordinary stack save and not a context store.
    os.osVariant = 4;
    EXPECT_FALSE(IsK0Store(Word(0xAFB00008, 4, disasm::IsaMips32), &os)); // sw $16,8($sp)
}

TEST(MipsInstructionRecognisers, callee_saved_registers) {
    std::string saved;
    std::string withArguments;
    // The range goes one past each end of the register numbers, so that -1 and 32 are shown to be
    // refused. A mask built by shifting with such a number would be undefined.
    for (std::int32_t r = -1; r <= 32; ++r) {
        if (IsCalleeSavedRegister(r, false)) {
            saved += std::to_string(r) + " ";
        }
        if (IsCalleeSavedRegister(r, true)) {
            withArguments += std::to_string(r) + " ";
        }
    }
    EXPECT_EQ("16 17 18 19 20 21 22 23 28 29 30 31 ", saved);
    EXPECT_EQ("4 5 6 7 16 17 18 19 20 21 22 23 28 29 30 31 ", withArguments);
}

// --- instruction sizes for the walks ----------------------------------------------------------

TEST(MipsInstructionWalk, an_instruction_size_is_never_0) {
    // The rows describe one rule: a decoded size between the minimum and the maximum is taken, any
    // other gives the minimum, and a minimum of 0 gives 2. With sizes 2 to 4, a decoded 6 gives 2;
    // with 0 to 4, a decoded 0 also gives 2. The result can therefore always move a walk forward.
    struct Size {
        mips_isa::InstructionSizes sizes;
        std::uint8_t decoded;
        std::uint32_t expected;
    };
    for (const Size& c :
         {Size{{4, 4}, 0, 4}, Size{{4, 4}, 2, 4}, Size{{2, 4}, 4, 4}, Size{{2, 4}, 2, 2},
          Size{{2, 4}, 0, 2}, Size{{2, 4}, 6, 2}, Size{{2, 6}, 6, 6}, Size{{2, 6}, 8, 2},
          Size{{2, 6}, 1, 2}, Size{{0, 0}, 0, 2}, Size{{0, 4}, 0, 2}}) {
        EXPECT_EQ(c.expected, UnwindInstructionSize(c.sizes, c.decoded))
            << int(c.sizes.minimum) << "-" << int(c.sizes.maximum) << " decoded " << int(c.decoded);
    }
}

TEST(MipsInstructionWalk, the_walk_ends_where_no_size_can_be_had) {
    const Bytes code{0x27, 0xBD, 0xFF, 0xE0, 0xAF, 0xBF, 0x00, 0x1C, 0x03, 0xE0, 0x00, 0x08};
    // The size source is called with an offset into the code. This one answers 4 everywhere, which
    // cuts the twelve bytes into three instructions, or two when the limit is 2.
    const auto four = [](std::size_t) { return 4u; };
    EXPECT_EQ(3u, SplitInstructions(code, disasm::IsaMips32, true, false, four, 100).size());
    EXPECT_EQ(2u, SplitInstructions(code, disasm::IsaMips32, true, false, four, 2).size());
    // A decoder that fails (size 0) ends the walk instead of holding it at one place.
    const auto failsAt8 = [](std::size_t at) { return at == 8 ? 0u : 4u; };
    // The instructions before the failure are kept: those at offsets 0 and 4 are returned, and the
    // one at 8 is missing. The caller gets a shorter list and no separate sign of an error.
    const auto walked = SplitInstructions(code, disasm::IsaMips32, true, false, failsAt8, 100);
    ASSERT_EQ(2u, walked.size());
    EXPECT_EQ(0xAFBF001Cu, walked[1].word);
    // With no size source at all the walk returns an empty list instead of trying to call it.
    EXPECT_TRUE(SplitInstructions(code, disasm::IsaMips32, true, false, {}, 100).empty());
    // Sizes the ISA does not have, or that run past the end.
    EXPECT_TRUE(SplitInstructions(
                    code, disasm::IsaMips32, true, false, [](std::size_t) { return 2u; }, 100)
                    .empty());
    EXPECT_TRUE(SplitInstructions(
                    code, disasm::IsaMicroMips, true, false, [](std::size_t) { return 6u; }, 100)
                    .empty());
    // Six bytes hold one whole instruction and half of another. The rest is dropped, since reading
    // four bytes at offset 4 would go past the end.
    EXPECT_EQ(1u, SplitInstructions(Bytes(code.begin(), code.begin() + 6), disasm::IsaMips32, true,
                                    false, four, 100)
                      .size());
    // For an ISA that is not MIPS, the walk with its sizes taken from the code gives nothing, so a
    // caller can pass any ISA word and need only handle an empty list.
    EXPECT_TRUE(SplitInstructions(code, disasm::IsaKorva1, true, false,
                                  SizesFromCode(code, disasm::IsaKorva1, true), 100)
                    .empty());
}

} // namespace
