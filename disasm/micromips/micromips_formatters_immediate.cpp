// The 32-bit microMIPS jumps and the immediate forms: arithmetic and logic with an immediate,
// loads and stores (with the 12- and 9-bit offsets of the paired, EVA and release-6 forms), the
// register lists, the PC-relative group and the branches of both editions.

#include "disasm/micromips/micromips_format_support.h"

namespace disasm {
namespace micromips_format {
namespace {

// The register list of lwm, swm, ldm and sdm: bit 4 adds ra, the low four bits count the saved
// registers from s0 (9 stands for s0-s7 and s8).
std::string RegisterList(unsigned field) {
    // Field 0x13 has count 3 and bit 4 set, so it gives "s0-s2,ra", or the numeric spelling of the
    // same registers when numeric names are on.
    const bool numeric = NumericNames();
    const char* const first = numeric ? "$16" : "s0";
    const char* const ra = numeric ? "$31" : "ra";
    const unsigned count = field & 15;
    std::string list;
    // A single register is written alone, since the range form would name s0 twice.
    if (count == 1)
        list = first;
    else if (count == 9)
        list = std::string(first) + "-" + GprName(23) + "," + GprName(30);
    else if (count != 0 || (field & 16) == 0)
        list = std::string(first) + "-" + GprName(15 + count);
    // The comma depends on whether saved registers came first: field 16 gives just "ra", field 17
    // gives "s0,ra".
    if ((field & 16) != 0)
        list += list.empty() ? ra : std::string(",") + ra;
    return list;
}

// The target of a branch whose offset is bits high..0, counted in halfwords from the next
// instruction.
std::string BranchTarget(const Instruction& in, unsigned high) {
    // The signed offset is widened to 64 bits before the addition, so a negative one moves the
    // target back. At address 0x1000 an offset of -2 gives 0x1000 + 4 - 4, a branch to itself.
    return CodeText(in, in.address + 4 + static_cast<std::uint64_t>(in.SignedBits(high, 0) * 2));
}

// The jump region of the instruction after this one: its 128 MiB (microMIPS) or 256 MiB (jalx).
std::uint64_t JumpRegion(const Instruction& in, std::uint64_t size) {
    // The mask works only for a size that is a power of two. The 4 is added first, so a jump in
    // the last word of a region lands in the next one: 0x7FFFFFC with size 0x8000000 gives
    // 0x8000000.
    return (in.address + 4) & ~(size - 1);
}

Status Jump(Instruction& in) {
    switch (in.id) {
    // The 26-bit index counts halfwords, so it spans exactly the 0x8000000 bytes of the region and
    // the addition cannot carry into the region bits.
    case 21:
    case 108:
    case 109:
        return in.Print("%s %s", in.mn,
                        CodeText(in, JumpRegion(in, 0x8000000) + in.Bits(25, 0) * 2).c_str());
    // The index counts words here, which doubles the reach to 0x10000000 bytes. Scale and region
    // size must change together. The target is shown through DataText, not CodeText.
    case 22:
        return in.Print("%s %s", in.mn,
                        DataText(in, JumpRegion(in, 0x10000000) + in.Bits(25, 0) * 4).c_str());
    // The field is printed as a plain number, with no scaling and no region.
    case 86:
        return in.Print("%s 0x%x", in.mn, in.Bits(25, 3));
    default:
        return Failed;
    }
}

// The offset of cache, pref, ll and sc: 12 bits, or 9 in release 6 with bits 11..9 clear.
bool CacheOffset(const Instruction& in, int& offset) {
    // The offset is written even when the result is false, so callers must test the result before
    // using it. A low field of 0xFFF means -1 before release 6 and is refused in release 6,
    // because bits 11..9 are set.
    if (!Release6At(in)) {
        offset = in.SignedBits(11, 0);
        return true;
    }
    offset = in.SignedBits(8, 0);
    return in.Bits(11, 9) == 0;
}

Status Immediate(Instruction& in) {
    const char* const mn = in.mn;
    const unsigned a = in.rs();
    const unsigned b = in.rt();
    switch (in.id) {
    // This form has a three-bit register field, which leaves 23 bits for a signed word offset. A
    // field of all ones prints -4.
    case 1:
        return in.Print("%s %s,$pc,%d", mn, G3(in.Bits(25, 23)), in.SignedBits(22, 0) * 4);
    case 58:
        // Adding to register zero just loads the constant, so the li alias is shown, with the
        // immediate as a signed decimal.
        if (b == 0)
            return in.Print("li %s,%d", G(a), in.s16());
        return in.Print("%s %s,%s,%d", mn, G(a), G(b), in.s16());
    case 57:
    case 197:
    case 198:
    case 469:
        return in.Print("%s %s,%s,%d", mn, G(a), G(b), in.s16());
    case 506:
        // daddi lies in POOL32S: its immediate is the ten bits above the function field.
        return in.Print("%s %s,%s,%d", mn, G(a), G(b), in.SignedBits(15, 6));
    case 170:
        // The same alias for the logical form, but the immediate is zero-extended and therefore
        // prints as unsigned hex: 0xFFFF stays 0xffff, where the case above prints -1.
        if (b == 0)
            return in.Print("li %s,0x%x", G(a), in.u16());
        return in.Print("%s %s,%s,0x%x", mn, G(a), G(b), in.u16());
    case 62:
    case 243:
        return in.Print("%s %s,%s,0x%x", mn, G(a), G(b), in.u16());
    case 464:
        // With no source register the form is plain lui. Otherwise the mnemonic prints with both
        // registers.
        if (b == 0)
            return in.Print("lui %s,0x%x", G(a), in.u16());
        return in.Print("%s %s,%s,0x%x", mn, G(a), G(b), in.u16());
    case 472:
        // Register zero as source is refused for this id, where the case above turns it into an
        // alias.
        if (b == 0)
            return NoInstruction;
        return in.Print("%s %s,%s,0x%x", mn, G(a), G(b), in.u16());
    // One register is both source and destination, so it prints twice. The immediate is shown
    // sign-extended to 32 bits: 0xFFFF prints 0xffffffff.
    case 477:
    case 478:
        return in.Print("%s %s,%s,0x%x", mn, G(b), G(b), static_cast<std::uint32_t>(in.s16()));
    case 121:
        return in.Print("%s %s,0x%x", mn, G(b), in.u16());
    case 217:
        return in.Print("%s %d(%s)", mn, in.s16(), G(b));
    case 220:
    case 222:
    case 223:
    case 232:
    case 233:
    case 236:
        return in.Print("%s %s,%d", mn, G(b), in.s16());
    case 114:
    case 115:
    case 118:
    case 119:
    case 123:
    case 186:
    case 193:
    case 210:
    case 470:
    case 471:
        return in.Print("%s %s,%d(%s)", mn, G(a), in.s16(), G(b));
    case 116:
    case 124:
    case 189:
    case 211:
        return in.Print("%s %s,%d(%s)", mn, F(a), in.s16(), G(b));
    // These offsets have 12 bits, so they run from -2048 to 2047. Reading them with s16 would mix
    // the bits above into the offset.
    case 126:
    case 127:
    case 128:
    case 213:
    case 214:
    case 473:
    case 475:
        return in.Print("%s %s,%d(%s)", mn, G(a), in.SignedBits(11, 0), G(b));
    // The first field is an operation number, not a register, so it prints as hex.
    case 545:
    case 546:
        return in.Print("%s 0x%x,%d(%s)", mn, a, in.SignedBits(8, 0), G(b));
    case 567:
    case 568:
        return in.Print("%s 0x%x,%d(%s)", mn, in.Bits(23, 21), in.SignedBits(11, 0), G(b));
    // This group and the next share the offset rule of CacheOffset. They differ in the first
    // operand, which is a number here and a general register there.
    case 79:
    case 174: {
        int offset = 0;
        if (!CacheOffset(in, offset))
            return NoInstruction;
        return in.Print("%s 0x%x,%d(%s)", mn, a, offset, G(b));
    }
    case 120:
    case 187:
    case 559:
    case 560: {
        int offset = 0;
        if (!CacheOffset(in, offset))
            return NoInstruction;
        return in.Print("%s %s,%d(%s)", mn, G(a), offset, G(b));
    }
    case 117:
    case 125:
    case 190:
    case 212: {
        int offset = in.SignedBits(11, 0);
        // Release 6 shortens the offset to 11 bits and needs bit 11 clear. A low field of 0x7FF is
        // 2047 before release 6 and -1 in it.
        if (Release6At(in)) {
            if (in.Bit(11))
                return NoInstruction;
            offset = in.SignedBits(10, 0);
        }
        return in.Print("%s $%d,%d(%s)", mn, static_cast<int>(a), offset, G(b));
    }
    case 569:
    case 570:
    case 571:
    case 572:
    case 573:
    case 574:
        // These forms exist in release 6 only, and their unused bits must be zero. Id 574 is
        // exempt from the test on bits 11..9. The second register comes from bits 8..4, which no
        // check covers.
        if (!Release6At(in) || in.Bits(3, 0) != 0 || (in.id != 574 && in.Bits(11, 9) != 0))
            return NoInstruction;
        return in.Print("%s %s,%s,(%s)", mn, G(a), G(in.Bits(8, 4)), G(b));
    // Bits 25..21 hold a list code here, not a register number, so they go through RegisterList.
    case 30:
    case 50:
    case 474:
    case 476:
        return in.Print("%s %s,%d(%s)", mn, RegisterList(a).c_str(), in.SignedBits(11, 0), G(b));
    case 465: {
        // The base is the instruction's own address rounded down to a word, without the 4 that
        // branches add. At 0x1002 an offset of 1 gives 0x1000 + 4 = 0x1004.
        const std::uint64_t target =
            (in.address & ~std::uint64_t{3}) + static_cast<std::uint64_t>(in.SignedBits(18, 0) * 4);
        // These two bits are the top of the field read as b. So b values 30 and 31 can only appear
        // under selector 3, and the default refuses 16 to 29.
        switch (in.Bits(20, 19)) {
        case 0:
            return in.Print("%s %s,%s", mn, G(a), DataText(in, target).c_str());
        case 1:
            return in.Print("lwpc %s,%s", G(a), DataText(in, target).c_str());
        default:
            if (b == 30)
                return in.Print("auipc %s,0x%x", G(a), in.u16());
            if (b == 31)
                return in.Print("aluipc %s,0x%x", G(a), in.u16());
            return NoInstruction;
        }
    }
    case 70:
    case 76:
        // The test for both registers zero must come before the one for a alone, or the
        // unconditional "b" would print as a compare with zero. Id 76 has no such alias.
        if (in.id == 70 && a == 0 && b == 0)
            return in.Print("b %s", BranchTarget(in, 15).c_str());
        if (a == 0)
            return in.Print("%sz %s,%s", mn, G(b), BranchTarget(in, 15).c_str());
        return in.Print("%s %s,%s,%s", mn, G(b), G(a), BranchTarget(in, 15).c_str());
    case 64:
    case 71:
    case 72:
    case 73:
    case 74:
    case 75:
    case 11:
    case 12:
    case 13:
    case 15:
        // Register zero makes these three conditions always true, so they print as unconditional
        // branches. The other ids keep their register even when it is zero.
        if (b == 0 && (in.id == 71 || in.id == 72 || in.id == 12))
            return in.Print("%s %s",
                            in.id == 71   ? "b"
                            : in.id == 72 ? "bal"
                                          : "bals",
                            BranchTarget(in, 15).c_str());
        return in.Print("%s %s,%s", mn, G(b), BranchTarget(in, 15).c_str());
    case 281:
    case 282:
        return in.Print("%s %s", mn, BranchTarget(in, 15).c_str());
    case 66:
    case 67:
    case 68:
    case 69:
        // The text is built in steps because condition code 0 is left out. Ids 66 and 67 name a
        // floating-point condition, 68 and 69 a coprocessor 2 one.
        in.Append("%s ", mn);
        if (in.Bits(20, 18) != 0)
            in.Append(in.id <= 67 ? "$fcc%d," : "$cc%d,", static_cast<int>(in.Bits(20, 18)));
        return in.Done(BranchTarget(in, 15));
    case 439:
    case 440:
        return in.Print("%s %s,%s", mn, F(b), BranchTarget(in, 15).c_str());
    case 441:
    case 442:
        return in.Print("%s $%d,%s", mn, static_cast<int>(b), BranchTarget(in, 15).c_str());
    case 449:
    case 450:
        // The longest branch offset: 26 signed bits in halfwords reach about 64 MiB either way.
        return in.Print("%s %s", mn, BranchTarget(in, 25).c_str());
    case 451:
    case 452:
        // A nonzero first register means a compare with zero and a 21-bit branch offset. Zero
        // there turns the word into a jump through the other register with a 16-bit offset.
        if (a != 0)
            return in.Print("%s %s,%s", mn, G(a), BranchTarget(in, 20).c_str());
        // microMIPS release 6 pairs beqzc with jialc and bnezc with jic (MIPS32 release 6 pairs
        // them the other way round); jic without an offset is jrc.
        if (in.id == 452 && in.u16() == 0)
            return in.Print("jrc %s", G(b));
        return in.Print("%s %s,%d", in.id == 452 ? "jic" : "jialc", G(b), in.s16());
    case 443:
    // The order of the two register numbers chooses the instruction. For id 443, b = 0 with a = 4
    // is bnezalc, b = 3 with a = 4 is bnec, and b = 4 with a = 3 keeps the table's mnemonic, as
    // does b equal to a.
    case 444:
        if (b < a && b == 0)
            return in.Print("%s %s,%s", in.id == 443 ? "bnezalc" : "beqzalc", G(a),
                            BranchTarget(in, 15).c_str());
        return in.Print("%s %s,%s,%s", b < a ? (in.id == 443 ? "bnec" : "beqc") : mn, G(b), G(a),
                        BranchTarget(in, 15).c_str());
    case 445:
    case 446:
    case 447:
    case 448: {
        // Refusing a zero first register here keeps the tests below apart: b equal to a can then
        // no longer mean that both are zero.
        if (a == 0)
            return NoInstruction;
        static const char* const against_zero[] = {"blezc", "bgtzc", "blezalc", "bgtzalc"};
        static const char* const against_self[] = {"bgezc", "bltzc", "bgezalc", "bltzalc"};
        // Both tables follow the order of ids 445 to 448 and must stay in step with it. Id 447
        // prints blezalc when b is 0, bgezalc when b equals a, and its own mnemonic otherwise.
        const unsigned member = in.id - 445;
        if (b == 0)
            return in.Print("%s %s,%s", against_zero[member], G(a), BranchTarget(in, 15).c_str());
        if (b == a)
            return in.Print("%s %s,%s", against_self[member], G(b), BranchTarget(in, 15).c_str());
        return in.Print("%s %s,%s,%s", mn, G(b), G(a), BranchTarget(in, 15).c_str());
    }
    case 543:
    case 544:
    case 547:
    case 548:
    case 549:
    case 550:
    case 551:
    case 552:
    case 553:
    case 554:
    case 555:
    case 556:
    case 557:
    case 558:
        // Nine signed bits give offsets from -256 to 255. The bits above them are not checked
        // here.
        return in.Print("%s %s,%d(%s)", mn, G(a), in.SignedBits(8, 0), G(b));
    default:
        return Failed;
    }
}

} // namespace
} // namespace micromips_format

// Like the entry point below, this only wraps the arguments in an Instruction and passes the
// formatter's status back. The unnamed string parameter is unused.
CarbonDisassemblerIF::Status FormatMicroMipsJump(std::uint32_t id, std::uint32_t word,
                                                 const char* mnemonic, std::uint64_t address,
                                                 std::string&, std::string& text,
                                                 std::uint64_t& nextAddress,
                                                 CarbonDisassemblerModelIF& model) {
    micromips_format::Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    return micromips_format::Jump(in);
}

CarbonDisassemblerIF::Status FormatMicroMipsImmediate(std::uint32_t id, std::uint32_t word,
                                                      const char* mnemonic, std::uint64_t address,
                                                      std::string&, std::string& text,
                                                      std::uint64_t& nextAddress,
                                                      CarbonDisassemblerModelIF& model) {
    micromips_format::Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    return micromips_format::Immediate(in);
}

} // namespace disasm
