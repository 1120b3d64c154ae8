// The 32-bit microMIPS register forms: jumps through a register, three-register arithmetic and
// shifts (with the DSP ASE's), moves to and from the coprocessors and the accumulators, traps,
// system instructions, bit-field inserts and extracts, indexed loads and the hardware registers.
// A is bits 25..21, B bits 20..16, C bits 15..11 and D bits 10..6.

#include "disasm/micromips/micromips_format_support.h"

namespace disasm {
namespace micromips_format {
namespace {

// Both ends belong to the range. The id groups below rely on that, so a range like 287 to 289
// covers three ids.
bool In(std::uint32_t id, std::uint32_t low, std::uint32_t high) {
    return id >= low && id <= high;
}

// The DSP ASE's three-register forms, printed "rd,rs,rt".
bool DspThreeRegister(std::uint32_t id) {
    // Register asks these group predicates before its switch, and the first match prints. An id
    // added to a group therefore no longer reaches its own case further down.
    return In(id, 263, 277) || In(id, 287, 289) || In(id, 291, 293) || id == 339 ||
           In(id, 345, 354) || id == 359 || id == 360 || id == 362 || id == 372 ||
           In(id, 375, 378) || In(id, 410, 422);
}

// The accumulator forms "$acN,rs,rt".
bool DspAccumulator(std::uint32_t id) {
    // The accumulator number is in bits 15..14, the top of C, so C must not be read as a register
    // for these ids.
    return In(id, 299, 314) || id == 331 || id == 332 || In(id, 333, 336) || id == 340 ||
           id == 341 || In(id, 355, 358);
}

// "mn rt,rs" forms: two registers, A first.
bool TwoRegisterAB(std::uint32_t id) {
    // The choice between this group and the next only decides the print order. An id in the wrong
    // one would still decode, but with destination and source swapped.
    switch (id) {
    case 84:
    case 85:
    case 179:
    case 191:
    case 192:
    case 240:
    case 241:
    case 280:
    case 327:
    case 361:
    case 380:
    case 384:
    case 385:
    case 514:
    case 515:
    case 516:
    case 519:
        return true;
    default:
        return In(id, 260, 262) || In(id, 363, 371);
    }
}

// "mn rs,rt" forms: two registers, B first.
bool TwoRegisterBA(std::uint32_t id) {
    switch (id) {
    case 131:
    case 133:
    case 150:
    case 152:
    case 162:
    case 163:
    case 517:
    case 518:
    case 462:
    case 496:
    case 500:
    case 513:
        return true;
    default:
        return In(id, 283, 285) || In(id, 295, 297);
    }
}

// "mn rd,rt,rs": the variable shifts.
bool VariableShift(std::uint32_t id) {
    // The register holding the shift amount is B and prints last, so the order is C, A, B and not
    // the C, B, A of the arithmetic forms.
    switch (id) {
    case 182:
    case 195:
    case 202:
    case 204:
    case 408:
    case 409:
    case 481:
    case 485:
    case 489:
        return true;
    default:
        return In(id, 392, 395) || In(id, 401, 405);
    }
}

// "mn rt,rs,shift" with the shift in C.
bool ImmediateShift(std::uint32_t id) {
    // C is printed as a number here, from 0 to 31. Shifts with a narrower amount have their own
    // cases in Register.
    switch (id) {
    case 181:
    case 201:
    case 203:
    case 278:
    case 373:
    case 374:
    case 379:
    case 391:
    case 400:
    case 479:
    case 480:
    case 483:
    case 484:
    case 487:
    case 488:
    case 491:
    case 492:
        return true;
    default:
        return false;
    }
}

// The text of coprocessor 0 register r, select s: the model's name, else "$r,s".
std::string Cp0Text(const Instruction& in, unsigned number, unsigned select) {
    return in.Cp0Text(number, select, "");
}

// Jumps through a register: the link register is left out when it is ra.
Status JumpRegister(Instruction& in, const char* mnemonic, const char* comma, bool zeroIsLink) {
    const unsigned a = in.rs();
    in.Append("%s ", mnemonic);
    // Register 31 is the default link and is left out. Register 0 is left out only when zeroIsLink
    // is false; when it is true, zero prints as an explicit operand, since the plain form would
    // stand for ra.
    if (a != 31 && (zeroIsLink || a != 0))
        in.Append("%s%s", G(a), comma);
    return in.Done(G(in.rt()));
}

// The flag matters only with numeric names, where it decides how much of the C field is shown.
Status Coprocessor0Move(Instruction& in, bool doubleword) {
    const unsigned a = in.rs();
    const unsigned b = in.rt();
    const unsigned select = in.Bits(13, 11);
    if (NumericNames()) {
        // Word forms show all of C, doubleword forms only its low three bits: a C field of 9
        // prints 9 for a word move and 1 for a doubleword move. Zero is left out in both.
        const unsigned shown = doubleword ? select : in.rd();
        if (shown != 0)
            return in.Print("%s %s,%s,%d", in.mn, G(a), G(b), static_cast<int>(shown));
        return in.Print("%s %s,%s", in.mn, G(a), G(b));
    }
    return in.Print("%s %s,%s", in.mn, G(a), Cp0Text(in, b, select).c_str());
}

Status HardwareRegister(Instruction& in) {
    const bool release6 = Release6At(in);
    // Release 6 refuses the word when bit 10 is set. Earlier releases do not look at the bit.
    if (release6 && in.Bit(10))
        return NoInstruction;
    const unsigned a = in.rs();
    const unsigned b = in.rt();
    if (NumericNames()) {
        if (release6)
            return in.Print("%s %s,%s,%d", in.mn, G(a), G(b), static_cast<int>(in.Bits(13, 11)));
        return in.Print("%s %s,%s", in.mn, G(a), G(b));
    }
    static const char* const names[] = {"hwr_cpunum", "hwr_synci_step", "hwr_cc", "hwr_ccres"};
    // The test guards the table, which has names for registers 0 to 3 only. Higher numbers print
    // as they are, such as "$29".
    if (b < 4)
        in.Append("%s %s,%s", in.mn, G(a), names[b]);
    else
        in.Append("%s %s,$%d", in.mn, G(a), static_cast<int>(b));
    // Release 6 adds the select even when it is 0, after whichever register text was written
    // above.
    if (release6)
        in.Append(",%d", static_cast<int>(in.Bits(13, 11)));
    return in.Done();
}

// The group predicates handle the regular layouts first, and the switch takes the ids with
// aliases, reserved bits or odd operands. The letters a to d are plain field values, so each print
// decides whether a field is a register or a number.
Status Register(Instruction& in) {
    const std::uint32_t id = in.id;
    const char* const mn = in.mn;
    const unsigned a = in.rs();
    const unsigned b = in.rt();
    const unsigned c = in.rd();
    const unsigned d = in.sa();
    if (DspThreeRegister(id) || In(id, 520, 527))
        return in.Print("%s %s,%s,%s", mn, G(c), G(b), G(a));
    if (DspAccumulator(id))
        return in.Print("%s $ac%d,%s,%s", mn, static_cast<int>(in.Bits(15, 14)), G(b), G(a));
    if (TwoRegisterAB(id))
        return in.Print("%s %s,%s", mn, G(a), G(b));
    if (TwoRegisterBA(id))
        return in.Print("%s %s,%s", mn, G(b), G(a));
    if (VariableShift(id))
        return in.Print("%s %s,%s,%s", mn, G(c), G(a), G(b));
    if (ImmediateShift(id))
        return in.Print("%s %s,%s,0x%x", mn, G(a), G(b), c);
    switch (id) {
    // Both ids share the layout and differ only in the space after the comma.
    case 19:
    case 467:
        return JumpRegister(in, mn, id == 467 ? ", " : ",", true);
    case 110:
        // A link to register zero discards the return address, so the form is shown as jr. This
        // has to be tested first, as JumpRegister would print the zero.
        if (a == 0)
            return in.Print("jr %s", G(b));
        return JumpRegister(in, mn, ",", true);
    // Here a zero link is dropped without changing the mnemonic, which is why the last argument is
    // false.
    case 20:
        return JumpRegister(in, mn, ",", false);
    case 111:
    case 466:
        if (a == 0)
            return in.Print("%s %s", id == 111 ? "jr.hb" : "jrc.hb", G(b));
        return JumpRegister(in, mn, ",", true);
    case 168:
        // Only A is tested for the alias. If B is the zero register instead, the full
        // three-operand form prints.
        if (a == 0)
            return in.Print("not %s,%s", G(c), G(b));
        return in.Print("%s %s,%s,%s", mn, G(c), G(b), G(a));
    case 59:
        if (a == 0)
            return in.Print("move %s,%s", G(c), G(b));
        return in.Print("%s %s,%s,%s", mn, G(c), G(b), G(a));
    case 55:
    case 61:
    case 144:
    case 148:
    case 160:
    case 169:
    case 196:
    case 199:
    case 242:
        return in.Print("%s %s,%s,%s", mn, G(c), G(b), G(a));
    case 206:
    case 208:
        // B is the value subtracted from, so zero there means a negation of A. That is why this
        // alias tests B while the two above test A.
        if (b == 0)
            return in.Print("%s %s,%s", id == 206 ? "neg" : "negu", G(c), G(a));
        return in.Print("%s %s,%s,%s", mn, G(c), G(b), G(a));
    case 431:
    case 432:
    case 453:
    case 454:
    case 455:
    case 456:
    case 457:
    case 458:
    case 459:
    case 460:
    case 495:
    case 497:
    case 499:
    case 501:
        // Bit 10 is reserved for these ids, and a set bit refuses the word.
        if (in.Bit(10))
            return NoInstruction;
        return in.Print("%s %s,%s,%s", mn, G(c), G(b), G(a));
    case 493:
        if (in.Bit(10))
            return NoInstruction;
        // This one prints A before B and puts spaces after the commas, so it cannot join the group
        // above.
        return in.Print("%s %s, %s, %s", mn, G(c), G(a), G(b));
    case 194:
        // A shift of register zero into itself does nothing, and its amount selects a special
        // no-operation. Other amounts, such as 2, leave the switch and print as an ordinary shift.
        if (a == 0 && b == 0) {
            switch (c) {
            case 0:
                return in.Print("nop");
            case 1:
                return in.Print("ssnop");
            case 3:
                return in.Print("ehb");
            case 5:
                return in.Print("pause");
            default:
                break;
            }
        }
        return in.Print("%s %s,%s,0x%x", mn, G(a), G(b), c);
    case 388:
    case 389:
    case 396:
    case 397:
    case 406:
        // The amount has four bits here, then three and two in the next groups, because the
        // shifted elements get smaller or the range is shorter. The bits below it are not part of
        // the amount.
        return in.Print("%s %s,%s,0x%x", mn, G(a), G(b), in.Bits(15, 12));
    case 390:
    case 398:
    case 399:
    case 407:
        return in.Print("%s %s,%s,0x%x", mn, G(a), G(b), in.Bits(15, 13));
    case 279:
        return in.Print("%s %s,%s,0x%x", mn, G(a), G(b), in.Bits(15, 14));
    case 98:
    case 100:
        // The destination is the fixed text "zero", whatever the naming mode, since these forms
        // have no destination field to read.
        return in.Print("%s zero,%s,%s", mn, G(b), G(a));
    case 219:
    case 221:
    case 224:
    case 231:
    case 234:
    case 235:
        in.Append("%s %s,%s", mn, G(b), G(a));
        // The trap code is optional and a zero code is left out, so the text is built in two
        // steps.
        if (in.Bits(15, 12) != 0)
            in.Append(",0x%x", in.Bits(15, 12));
        return in.Done();
    case 139:
    case 140:
    case 158:
    case 159:
        return in.Print("%s %s", mn, G(b));
    case 97:
    case 102:
        // Register zero means the old value is not wanted, so the operand is dropped.
        if (b == 0)
            return in.Print("%s", mn);
        return in.Print("%s %s", mn, G(b));
    case 103:
        // One id covers two instructions, and bit 16 tells them apart.
        return in.Print("%s", in.Bit(16) ? "eretnc" : mn);
    case 96:
    case 225:
    case 226:
    case 227:
    case 228:
    case 229:
    case 230:
    case 566:
    case 582:
    case 583:
    case 584:
    case 585:
    case 586:
    case 587:
        return in.Print("%s", mn);
    case 77: {
        const unsigned code = in.Bits(25, 16);
        const unsigned code2 = in.Bits(15, 6);
        if (code == 0 && code2 == 0)
            return in.Print("break");
        if (code == 0)
            return in.Print("%s 0x%x", mn, 0u);
        if (code2 == 0)
            return in.Print("%s 0x%x", mn, code);
        return in.Print("%s 0x%x,0x%x", mn, code, code2);
    }
    case 188:
    case 218:
    case 239:
    case 577:
        // The ten-bit code is shown only when it is nonzero.
        if (in.Bits(25, 16) != 0)
            return in.Print("%s 0x%x", mn, in.Bits(25, 16));
        return in.Print("%s", mn);
    case 216:
        if (b == 0)
            return in.Print("%s", mn);
        // The named barriers appear only with numeric register names. Otherwise, and for types
        // without a name, the type prints as hex: 4 is "sync_wmb" in one mode and "0x4" in the
        // other.
        if (NumericNames()) {
            switch (b) {
            case 4:
                return in.Print("sync_wmb");
            case 16:
                return in.Print("sync_mb");
            case 17:
                return in.Print("sync_acquire");
            case 18:
                return in.Print("sync_release");
            case 19:
                return in.Print("sync_rmb");
            default:
                break;
            }
        }
        return in.Print("%s 0x%x", mn, b);
    case 32:
    case 52:
        return in.Print("%s %s,%d(%s)", mn, G(a), in.SignedBits(11, 0), G(b));
    case 122:
    case 129:
    case 209:
    case 215:
    case 256:
    case 257:
        // Indexed forms print the index in A before the base in B. The data register is C, a
        // floating-point one here and a general one in the next group.
        return in.Print("%s %s,%s(%s)", mn, F(c), G(a), G(b));
    case 130:
    case 328:
    case 329:
    case 330:
        return in.Print("%s %s,%s(%s)", mn, G(c), G(a), G(b));
    case 175:
        // C is a hint number in this form, not a register.
        return in.Print("%s 0x%x,%s(%s)", mn, c, G(a), G(b));
    case 82:
    case 83:
    case 87:
    case 88:
    case 136:
    case 138:
    case 155:
    case 157:
    case 561:
    case 562:
        // B is a register of another coprocessor, so it prints as a bare number and not under a
        // general register name.
        return in.Print("%s %s,$%d", mn, G(a), static_cast<int>(b));
    case 135:
    case 137:
    case 154:
    case 156:
    case 563:
    case 564:
        return in.Print("%s %s,%s", mn, G(a), F(b));
    case 134:
    case 153:
    case 258:
    case 259:
    case 578:
    case 579:
    case 580:
    case 581:
        return Coprocessor0Move(in, false);
    case 511:
    case 512:
    case 575:
    case 576:
        return Coprocessor0Move(in, true);
    case 142:
    case 146:
        return in.Print("%s %s,%s,$fcc%d", mn, G(a), G(b), static_cast<int>(in.Bits(15, 13)));
    case 104:
        // D is the position, and C holds the size less one: D = 4 with C = 7 prints position 4,
        // size 8.
        return in.Print("%s %s,%s,0x%x,0x%x", mn, G(a), G(b), d, c + 1);
    case 107:
        // C holds the last bit of the field here, not the size, so the position must be
        // subtracted: D = 4 with C = 11 again gives size 8.
        return in.Print("%s %s,%s,0x%x,0x%x", mn, G(a), G(b), d, c - d + 1);
    case 503:
        // The last bit is stored less 32, hence 33 in place of 1. With D = 28 and C = 3 the size
        // is 3 - 28 + 33 = 8; the unsigned subtraction wraps and the addition brings it back.
        return in.Print("%s %s,%s,0x%x,0x%x", mn, G(a), G(b), d, c - d + 33);
    case 504:
        return in.Print("%s %s,%s,0x%x,0x%x", mn, G(a), G(b), d, c - d + 1);
    case 509:
        // Position and last bit are both stored less 32. The two offsets cancel in the size, so
        // only the position needs the correction.
        return in.Print("%s %s,%s,0x%x,0x%x", mn, G(a), G(b), d + 32, c - d + 1);
    case 505:
        // The position is stored less 32, but C is a size less one, so D does not enter the second
        // number.
        return in.Print("%s %s,%s,0x%x,0x%x", mn, G(a), G(b), d + 32, c + 1);
    case 507:
        // Sizes above 32 are stored less 33: C = 0 prints 0x21.
        return in.Print("%s %s,%s,0x%x,0x%x", mn, G(a), G(b), d, c + 33);
    case 508:
        return in.Print("%s %s,%s,0x%x,0x%x", mn, G(a), G(b), d, c + 1);
    case 461:
        // Bits 8..6 must be zero. The two bits above them are a byte position from 0 to 3, printed
        // as stored.
        if (in.Bits(8, 6) != 0)
            return NoInstruction;
        return in.Print("%s %s,%s,%s,%d", mn, G(c), G(b), G(a), static_cast<int>(in.Bits(10, 9)));
    case 463:
        if (in.Bits(8, 6) != 0)
            return NoInstruction;
        // The shift amount is stored less one, so field values 0 to 3 print as 1 to 4.
        return in.Print("%s %s,%s,%s,0x%x", mn, G(c), G(b), G(a), in.Bits(10, 9) + 1);
    case 565:
        return in.Print("%s %s,%s,%s,0x%x", mn, G(c), G(b), G(a), in.Bits(10, 9) + 1);
    case 510:
        // The doubleword form needs a three-bit byte position, 0 to 7, so bit 8 belongs to the
        // operand here and is not reserved.
        return in.Print("%s %s,%s,%s,%d", mn, G(c), G(b), G(a), static_cast<int>(in.Bits(10, 8)));
    case 178:
        return HardwareRegister(in);
    case 315:
    case 316:
    case 319:
    case 320:
    case 321:
    case 322:
        // B is a number in this group and a register in the next. The two are otherwise printed
        // alike.
        return in.Print("%s %s,$ac%d,0x%x", mn, G(a), static_cast<int>(in.Bits(15, 14)), b);
    case 317:
    case 318:
    case 323:
    case 324:
    case 325:
    case 326:
        return in.Print("%s %s,$ac%d,%s", mn, G(a), static_cast<int>(in.Bits(15, 14)), G(b));
    case 337:
    case 338:
    case 342:
    case 343:
    case 344:
        // The general register is in B for these forms, not in A as in the two groups above.
        return in.Print("%s %s,$ac%d", mn, G(b), static_cast<int>(in.Bits(15, 14)));
    case 386:
        // The shift is signed: negative amounts shift right.
        return in.Print("%s $ac%d,%d", mn, static_cast<int>(in.Bits(15, 14)),
                        in.SignedBits(21, 16));
    case 387:
        return in.Print("%s $ac%d,%s", mn, static_cast<int>(in.Bits(15, 14)), G(b));
    case 381:
    case 423:
        // Seven bits are compared, not six, so the mask is left out only when all six mask bits
        // are set and bit 20 is clear.
        if (in.Bits(20, 14) == 0x3F)
            return in.Print("%s %s", mn, G(a));
        return in.Print("%s %s,0x%x", mn, G(a), in.Bits(19, 14));
    case 382:
        // The ten-bit constant is signed, from -512 to 511, and takes up the A and B fields, which
        // leaves C for the destination.
        return in.Print("%s %s,%d", mn, G(c), in.SignedBits(25, 16));
    case 383:
        // This constant is eight bits and unsigned, and the destination is in A.
        return in.Print("%s %s,0x%x", mn, G(a), in.Bits(20, 13));
    default:
        return Failed;
    }
}

} // namespace
} // namespace micromips_format

// The single entry point for all register forms. It returns the status of Register as it is and
// does not use the unnamed string parameter.
CarbonDisassemblerIF::Status FormatMicroMipsRegister(std::uint32_t id, std::uint32_t word,
                                                     const char* mnemonic, std::uint64_t address,
                                                     std::string&, std::string& text,
                                                     std::uint64_t& nextAddress,
                                                     CarbonDisassemblerModelIF& model) {
    micromips_format::Instruction in(id, word, mnemonic, address, text, nextAddress, model);
    return micromips_format::Register(in);
}

} // namespace disasm
