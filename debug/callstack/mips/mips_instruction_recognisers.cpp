/*
 * Turns code bytes or an instruction record into a MipsInstruction and recognises, by mask and
 * compare, the instructions that matter when unwinding a stack: calls, returns, frame set-up,
 * register saves and restores. Decoding comes first, because the recognisers choose their patterns
 * by instruction family, and many by length too; the same bits mean different things in different
 * families. The narrow recognisers feed the broad ones at the end, which sort instructions into
 * prologue, epilogue and call. No state is kept between calls, and details beyond the yes or no
 * travel through out-parameters.
 */
#include "debug/callstack/mips/mips_instruction_recognisers.h"

#include "debug/callstack/instruction_record.h"
#include "debug/targets/os_info.h"

namespace mips_unwind {

namespace {

// Takes n bits of w starting at bit p, counted from the least significant bit. n must stay below
// 32, or the shift of 1u is undefined; the widest field asked for here has 19 bits.
// Field(0x27BDFFE0, 21, 5) gives 29.
constexpr std::uint32_t Field(std::uint32_t w, unsigned p, unsigned n) {
    return (w >> p) & ((1u << n) - 1u);
}

constexpr std::int32_t SignedField(std::uint32_t w, unsigned p, unsigned n) {
    const std::uint32_t v = Field(w, p, n);
    // Flipping the sign bit and then subtracting its weight extends the sign without a branch. For
    // the 16-bit field 0xFFE0, the flip gives 0x7FE0 = 32736, and 32736 - 32768 = -32.
    const std::uint32_t sign = 1u << (n - 1);
    return static_cast<std::int32_t>(v ^ sign) - static_cast<std::int32_t>(sign);
}

// The two families whose 32-bit words are matched by shared patterns; where release 6 differs, the
// recognisers test for it separately.
bool IsStandard(MipsFamily f) {
    return f == MipsFamily::Classic || f == MipsFamily::Release6;
}

bool IsAnyMicroMips(MipsFamily f) {
    return f == MipsFamily::MicroMips || f == MipsFamily::MicroMipsR6;
}

// Stores the delay-slot answer if the caller wants one and returns true, so a match can be
// reported in one return statement. Recognisers that find no match do not come here and leave the
// flag alone, so a caller must initialise it.
bool Report(bool* flag, bool value) {
    if (flag != nullptr) {
        *flag = value;
    }
    return true;
}

// MIPS16 3-bit register codes.
std::int32_t Mips16Register(std::uint32_t code) {
    // Codes 0 and 1 name registers 16 and 17, while codes 2 to 7 name the register of the same
    // number.
    return code == 0 ? 16 : code == 1 ? 17 : static_cast<std::int32_t>(code);
}

// nanoMIPS 3-bit register codes of the stored value and of the loaded register.
constexpr std::int32_t kNanoStoreRegisters[8] = {0, 17, 18, 19, 4, 5, 6, 7};
// Differs from the store table only at code 0: a load names register 16 there, whereas a store
// names register 0, which IsRegisterStore then turns down.
constexpr std::int32_t kNanoLoadRegisters[8] = {16, 17, 18, 19, 4, 5, 6, 7};

// reg must lie in 0 to 31. The shift is unsigned so that register 31 can occupy the top bit.
std::uint32_t Bit(std::int32_t reg) {
    return 1u << static_cast<unsigned>(reg);
}

// Registers first..last (none when last < first).
std::uint32_t Range(std::int32_t first, std::int32_t last) {
    std::uint32_t mask = 0;
    // Signed numbers let callers express an empty list by an end just below its start, as
    // Range(18, 17) does when there are no extra registers.
    for (std::int32_t r = first; r <= last; ++r) {
        mask |= Bit(r);
    }
    return mask;
}

unsigned Count(std::uint32_t mask) {
    unsigned n = 0;
    // Clears the lowest set bit on each pass, so the loop runs once per register in the mask.
    for (; mask != 0; mask &= mask - 1) {
        ++n;
    }
    return n;
}

// The MIPS16e argument-register encoding: static registers and registers saved in the caller's
// area, by the aregs field.
constexpr std::int32_t kMips16StaticArguments[15] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 4, 0, 1, 0};
// Shares its index with the table above. An aregs of 9, for example, gives one static register, 7,
// and two in the caller's area, 4 and 5.
constexpr std::int32_t kMips16CallerArguments[15] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 0, 3, 3, 4};

// The MIPS16e SAVE layout, 32-bit (extended MIPS16 or the MIPS32 encoding), from its fields.
bool Mips16eSave(std::uint32_t aregs, bool ra, bool s0, bool s1, std::uint32_t xsregs,
                 std::uint32_t frame, RegisterListSave* out) {
    // The field has four bits but the tables stop at index 14, so 15 must be refused before either
    // lookup.
    if (aregs == 15) {
        return false;
    }
    std::uint32_t mask1 = 0;
    if (ra) {
        mask1 |= Bit(31);
    }
    if (s0) {
        mask1 |= Bit(16);
    }
    if (s1) {
        mask1 |= Bit(17);
    }
    // The count covers registers 18 to 23 and then 30, which is not adjacent to them. A value of 7
    // therefore means register 30 plus the six others, and the count is cut to 6 so that Range
    // ends at 23.
    if (xsregs == 7) {
        mask1 |= Bit(30);
        xsregs = 6;
    }
    mask1 |= Range(18, 17 + static_cast<std::int32_t>(xsregs));
    mask1 |= Range(8 - kMips16StaticArguments[aregs], 7);
    out->mask1 = mask1;
    // Registers in the caller's area take no slot inside this frame, so they go to a mask of their
    // own and stay out of the count in the offset below.
    out->mask2 = Range(4, 3 + kMips16CallerArguments[aregs]);
    out->base = 29;
    // The mask1 registers fill 4-byte slots at the top of the new frame, and offset names the
    // lowest of these slots, measured from the lowered stack pointer. A frame of 32 with registers
    // 16, 17 and 31 gives 32 - 12 = 20.
    out->offset = static_cast<std::int32_t>(frame) - 4 * static_cast<std::int32_t>(Count(mask1));
    out->adjustment = -static_cast<std::int32_t>(frame);
    return true;
}

// The nanoMIPS SAVE register list: count registers from rt, gp last when asked for; the list
// may wrap from 31 to 16, and the registers after the wrap go to mask2. A list from register 0
// stores it in the first slot, which is skipped, since register 0 is never restored; gp after a
// list that already holds it is stored twice, and only its first slot is named.
void NanoMipsSave(std::uint32_t rt, std::uint32_t count, bool gp, std::uint32_t frame,
                  RegisterListSave* out) {
    out->adjustment = -static_cast<std::int32_t>(frame);
    // Here offset names the highest slot, just below the old stack pointer, and the negative step
    // walks down from it, one slot for each register in list order.
    out->offset = static_cast<std::int32_t>(frame) - 4;
    out->step = -4;
    out->base = 29;
    std::int32_t previous = -1;
    bool wrapped = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Bit 4 of rt is kept while the rest of the number wraps, so a list of four from register
        // 30 runs 30, 31, 16, 17. With gp asked for, the last entry becomes 28 whatever its number
        // would have been.
        const std::int32_t reg =
            (gp && i + 1 == count) ? 28 : static_cast<std::int32_t>((rt & 16u) | ((rt + i) & 31u));
        // Only the first entry can be register 0, so no register has been placed yet when offset
        // moves, and the next one lines up with the second slot.
        if (reg == 0) {
            out->offset += out->step;
            continue;
        }
        // A repeat can only be the closing gp entry, since at most 15 numbers are drawn from a
        // cycle of at least 16. Dropping it therefore shifts no later slot.
        if (((out->mask1 | out->mask2) & Bit(reg)) != 0) {
            continue;
        }
        // A falling number marks the wrap, and the flag then stays set so that numbers rise within
        // each mask. A closing gp can cause it too: the list 30, 31, 28 puts 28 in mask2.
        if (reg < previous) {
            wrapped = true;
        }
        (wrapped ? out->mask2 : out->mask1) |= Bit(reg);
        previous = reg;
    }
}

} // namespace

// Looks only at the top byte of the mode word, so differing lower bits do not change the family.
// An unlisted value becomes Other, for which every recogniser below answers no.
MipsFamily FamilyOfIsa(std::uint32_t isaMode) {
    switch (isaMode >> 24) {
    case 0x01:
    case 0x02:
    case 0x10:
        return MipsFamily::Classic;
    case 0x06:
    case 0x07:
        return MipsFamily::Release6;
    case 0x03:
    case 0x04:
        return MipsFamily::MicroMips;
    case 0x08:
    case 0x09:
        return MipsFamily::MicroMipsR6;
    case 0x05:
    case 0x0A:
        return MipsFamily::Mips16;
    case 0x0D:
    case 0x0E:
        return MipsFamily::NanoMips;
    default:
        return MipsFamily::Other;
    }
}

// Keep this in step with FamilyOfIsa: a mode added there counts as 32-bit until it is listed here
// as well. Both modes of the Mips16 family answer false.
bool IsSixtyFourBitIsa(std::uint32_t isaMode) {
    switch (isaMode >> 24) {
    case 0x02:
    case 0x04:
    case 0x07:
    case 0x09:
    case 0x0E:
        return true;
    default:
        return false;
    }
}

// code must be readable for the whole instruction at lengths 2, 4 and, for NanoMips, 6. Any other
// length reads no bytes and leaves word at its initial value.
MipsInstruction InstructionFromCode(const std::uint8_t* code, std::uint32_t length,
                                    std::uint32_t isaMode, bool bigEndian,
                                    bool threadHasSixtyFourBitRegisters) {
    MipsInstruction insn;
    insn.length = length;
    insn.isaMode = isaMode;
    // Both the thread and the code must be 64-bit. 32-bit code on a 64-bit thread is thus still
    // matched against the 32-bit load and store patterns.
    insn.sixtyFourBitRegisters = threadHasSixtyFourBitRegisters && IsSixtyFourBitIsa(isaMode);
    const auto half = [&](std::uint32_t at) -> std::uint32_t {
        // The bytes 12 34 give 0x1234 in big-endian order and 0x3412 in little-endian order.
        return bigEndian ? (std::uint32_t{code[at]} << 8 | code[at + 1])
                         : (std::uint32_t{code[at + 1]} << 8 | code[at]);
    };
    const MipsFamily family = insn.family();
    if (length == 2) {
        insn.word = half(0);
    } else if (length == 4) {
        // These words follow the byte order as a whole, not halfword by halfword: 27 BD FF E0 in
        // big-endian memory and E0 FF BD 27 in little-endian memory both give 0x27BDFFE0.
        if (IsStandard(family) || family == MipsFamily::Other) {
            insn.word = bigEndian ? (half(0) << 16 | half(2)) : (half(2) << 16 | half(0));
        } else {
            // Compressed code: the halfword at the lower address is the upper half.
            insn.word = half(0) << 16 | half(2);
        }
    } else if (length == 6 && family == MipsFamily::NanoMips) {
        insn.word = half(0) << 16 | half(2);
        // The last halfword does not fit into word and is kept apart; IsStackAdjust uses it as the
        // upper half of a 32-bit immediate.
        insn.third = static_cast<std::uint16_t>(half(4));
    }
    return insn;
}

// Builds the same value from a record that InstructionFromCode builds from bytes. A six-byte
// instruction of a family other than NanoMips keeps the initial word, as does a length other than
// 2, 4 or 6.
MipsInstruction InstructionFromRecord(const InstructionRecord& record,
                                      bool threadHasSixtyFourBitRegisters) {
    MipsInstruction insn;
    insn.length = static_cast<std::uint32_t>(record.length());
    insn.isaMode = record.isaMode;
    insn.sixtyFourBitRegisters =
        threadHasSixtyFourBitRegisters && IsSixtyFourBitIsa(record.isaMode);
    if (insn.length == 6) {
        // The mode word may carry ASE bits; the family decides.
        if (insn.family() == MipsFamily::NanoMips) {
            insn.word = record.HalfwordAt(0) << 16 | record.HalfwordAt(2);
            insn.third = static_cast<std::uint16_t>(record.HalfwordAt(4));
        }
    } else if (insn.length == 2 || insn.length == 4) {
        insn.word = record.Word();
    }
    return insn;
}

// Recognises jumps that store a return address, first the direct ones, then those through a
// register. delaySlot may be null; it is written only on a match and tells whether the instruction
// after the jump still runs before the target. The result itself says only that the jump links, so
// a compact jump also returns true.
bool IsJumpAndLink(const MipsInstruction& insn, bool* delaySlot) {
    const std::uint32_t w = insn.word;
    const MipsFamily f = insn.family();
    if (f == MipsFamily::Other) {
        return false;
    }
    // Direct jump-and-link.
    if (insn.length == 4) {
        switch (f) {
        case MipsFamily::MicroMips:
            // The first mask leaves out bit 31, so one test takes the two major opcodes 0x74000000
            // and 0xF4000000.
            if ((w & 0x7C000000u) == 0x74000000u || (w & 0xFC000000u) == 0xF0000000u) {
                return Report(delaySlot, true);
            }
            break;
        case MipsFamily::MicroMipsR6:
            // No direct jump-and-link: its calls are BALC, and the major opcode of the earlier
            // JAL holds compact branches without link (BGEZC, BGEC).
            break;
        case MipsFamily::Mips16:
            if ((w & 0xF8000000u) == 0x18000000u || (w & 0xFC000000u) == 0x74000000u) {
                return Report(delaySlot, true);
            }
            break;
        case MipsFamily::NanoMips:
            break;
        default:
            // JALX is gone from release 6, whose major opcode 0x1D is DAUI.
            if ((w & 0xFC000000u) == 0x0C000000u ||
                (f == MipsFamily::Classic && (w & 0xFC000000u) == 0x74000000u)) {
                return Report(delaySlot, true);
            }
            break;
        }
    }
    // Jump-and-link through a register.
    if (insn.length == 2) {
        switch (f) {
        case MipsFamily::Mips16:
            // The RR function field must be the jump's (0), or every RR instruction whose ry
            // field has its link bit set would count.
            if ((w & 0xF85Fu) == 0xE840u) {
                // Bit 7 marks the compact form, which has no delay slot: 0xE840 reports true for
                // the flag and 0xE8C0 reports false.
                return Report(delaySlot, (w & 0x80u) == 0);
            }
            break;
        case MipsFamily::MicroMips:
            if ((w & 0xFFC0u) == 0x45C0u) {
                return Report(delaySlot, true);
            }
            break;
        case MipsFamily::NanoMips:
            if ((w & 0xFC1Fu) == 0xD810u) {
                return Report(delaySlot, false);
            }
            break;
        default:
            // MicroMipsR6 arrives here; its 16-bit jump-and-link is compact, unlike the MicroMips
            // one above.
            if ((w & 0xFC1Fu) == 0x440Bu) {
                return Report(delaySlot, false);
            }
            break;
        }
    } else if (insn.length == 4) {
        switch (f) {
        case MipsFamily::MicroMips:
            // POOL32A JALR, JALR.HB, JALRS and JALRS.HB with a link register (rt 0 is JR).
            if ((w & 0xFC00AFFFu) == 0x00000F3Cu && Field(w, 21, 5) != 0) {
                return Report(delaySlot, true);
            }
            break;
        case MipsFamily::MicroMipsR6:
            if ((w & 0xFC00EFFFu) == 0x00000F3Cu || (w & 0xFFE0EFFFu) == 0x03E00F3Cu ||
                (w & 0xFFE0FFFFu) == 0x00001F3Cu) {
                return Report(delaySlot, false);
            }
            break;
        case MipsFamily::Classic:
            if ((w & 0xFC1F043Fu) == 0x9u) {
                return Report(delaySlot, true);
            }
            break;
        case MipsFamily::Release6:
            // JALR keeps its encoding on release 6; with rd 0 it is JR.
            if ((w & 0xFC1F043Fu) == 0x9u && Field(w, 11, 5) != 0) {
                return Report(delaySlot, true);
            }
            break;
        default:
            break;
        }
    }
    // With hazard barrier.
    if (IsStandard(f) && (w & 0xFC1F043Fu) == 0x409u &&
        (f == MipsFamily::Classic || Field(w, 11, 5) != 0)) {
        // This form needs its own test because the mask includes bit 10, so 0x409 does not pass
        // the comparisons with 0x9 above. The release 6 condition on rd is the same as there.
        return Report(delaySlot, true);
    }
    // nanoMIPS JALRC.HB, and the 32-bit JALRC with a link register (rt 0 is a jump).
    if (f == MipsFamily::NanoMips && insn.length == 4 &&
        ((w & 0xFC00F000u) == 0x48001000u ||
         ((w & 0xFC00F000u) == 0x48000000u && Field(w, 21, 5) != 0))) {
        return Report(delaySlot, false);
    }
    // Compact jump-and-link indexed (JIALC).
    if (f == MipsFamily::Release6 && (w & 0xFFE00000u) == 0xF8000000u) {
        return Report(delaySlot, false);
    }
    if (f == MipsFamily::MicroMipsR6 && insn.length == 4 && (w & 0xFFE00000u) == 0x80000000u) {
        return Report(delaySlot, false);
    }
    return false;
}

// Recognises branches that store a return address, with the same delaySlot contract as
// IsJumpAndLink. Mips16 and Other are refused before any pattern is tried, because several tests
// below do not look at the length.
bool IsBranchAndLink(const MipsInstruction& insn, bool* delaySlot) {
    const std::uint32_t w = insn.word;
    const MipsFamily f = insn.family();
    if (f == MipsFamily::Mips16 || f == MipsFamily::Other) {
        return false;
    }
    const bool four = insn.length == 4;
    // Unconditional.
    if (four && f == MipsFamily::MicroMips && (w & 0xFFFF0000u) == 0x40600000u) {
        return Report(delaySlot, true);
    }
    if (four && f == MipsFamily::MicroMipsR6 && (w & 0xFC000000u) == 0xB4000000u) {
        return Report(delaySlot, false);
    }
    if (f == MipsFamily::NanoMips) {
        if ((insn.length == 2 && (w & 0xFC00u) == 0x3800u) ||
            (four && ((w & 0xFE000000u) == 0x2A000000u ||
                      // BALRSC; with rt 0 it is BRSC, a jump through a table.
                      ((w & 0xFC00F000u) == 0x48008000u && Field(w, 21, 5) != 0) ||
                      (w & 0xFC000000u) == 0x08000000u))) {
            return Report(delaySlot, false);
        }
        return false;
    }
    // The unconditional form is shared by both standard families. The conditional forms of the
    // same opcode are accepted further down for Classic alone.
    if (IsStandard(f) && (w & 0xFFFF0000u) == 0x04110000u) {
        return Report(delaySlot, true);
    }
    // Conditional, with delay slot: BGEZAL(S), BLTZAL(S), BGEZALL, BLTZALL.
    if (four && f == MipsFamily::MicroMips &&
        ((w & 0xFDE00000u) == 0x40600000u || (w & 0xFDE00000u) == 0x40200000u)) {
        // Bit 25 is outside the mask, so the variants with a short delay slot match as well:
        // 0x42600000 is taken together with 0x40600000.
        return Report(delaySlot, true);
    }
    if (f == MipsFamily::Classic) {
        // The mask drops the tested register in bits 25 to 21, so the branch matches whichever
        // register it examines.
        const std::uint32_t regimm = w & 0xFC1F0000u;
        if (regimm == 0x04110000u || regimm == 0x04100000u || regimm == 0x04130000u ||
            regimm == 0x04120000u) {
            return Report(delaySlot, true);
        }
    }
    // Compact conditional branch-and-link.
    if (f == MipsFamily::Release6) {
        const std::uint32_t rs = Field(w, 21, 5);
        const std::uint32_t rt = Field(w, 16, 5);
        // The second mask leaves bit 30 free and demands rs 0, which takes 0x20000000 and
        // 0x60000000 alike. The third pattern links only if rs is 0 or equals rt: rs 5 with rt 5
        // is a branch-and-link, while rs 4 with rt 5 compares two registers and stores no return
        // address.
        if ((w & 0xFC000000u) == 0xE8000000u || (w & 0xBFE00000u) == 0x20000000u ||
            (rt != 0 && (w & 0xF8000000u) == 0x18000000u && (rs == 0 || rs == rt))) {
            return Report(delaySlot, false);
        }
    }
    if (f == MipsFamily::MicroMipsR6 && four) {
        // microMIPS puts rt in bits 25..21 and rs in 20..16.
        const std::uint32_t rt = Field(w, 21, 5);
        const std::uint32_t rs = Field(w, 16, 5);
        // The same conditions as for Release6, with other opcode bits. Each mask again leaves one
        // bit free to take a pair: 0x74000000 with 0x7C000000, and 0xC0000000 with 0xE0000000.
        if ((w & 0xF41F0000u) == 0x74000000u ||
            (rt != 0 && (w & 0xDC000000u) == 0xC0000000u && (rs == 0 || rs == rt))) {
            return Report(delaySlot, false);
        }
    }
    return false;
}

// A branch-and-link to the point just behind its own delay slot enters no function; it merely puts
// the program counter into register 31. IsCallInstruction relies on this test to leave it out. In
// 0x04110001 the offset is one word, so the target is the branch address + 4 + 4, the instruction
// after the slot.
bool IsPcReadIdiom(const MipsInstruction& insn) {
    const MipsFamily f = insn.family();
    if (insn.length == 4 && f == MipsFamily::MicroMips) {
        // Offsets count halfwords here, and the two words differ in the size of the delay slot: an
        // offset of 2 steps over a 4-byte slot, an offset of 1 over a 2-byte slot.
        return insn.word == 0x40600002u || insn.word == 0x42600001u;
    }
    return IsStandard(f) && insn.word == 0x04110001u;
}

bool IsRegisterJump(const MipsInstruction& insn) {
    if (insn.length != 4) {
        return false;
    }
    // Bits 25 to 21 are masked out, so any source register matches, 31 included: 0x03E00008 passes
    // here as well as in IsReturnToRa.
    const std::uint32_t masked = insn.word & 0xFC1F043Fu;
    switch (insn.family()) {
    case MipsFamily::Classic:
        return masked == 0x8u;
    case MipsFamily::Release6:
        return masked == 0x9u;
    default:
        return false;
    }
}

// Recognises jumps through register 31 and the compressed instructions that combine such a jump
// with releasing the frame. delaySlot follows the contract of IsJumpAndLink. The 16-bit patterns
// are settled in the first switch, and the compressed families do not fall through from there to
// the 32-bit ones.
bool IsReturnToRa(const MipsInstruction& insn, bool* delaySlot) {
    const std::uint32_t w = insn.word;
    const MipsFamily f = insn.family();
    if (insn.length == 2) {
        switch (f) {
        case MipsFamily::Mips16:
            if ((w & 0xFF7Fu) == 0xE820u) {
                return Report(delaySlot, (w & 0x80u) == 0);
            }
            return false;
        case MipsFamily::MicroMips:
            // JRADDIUSP is compact: no delay slot.
            if ((w & 0xFFE0u) == 0x4700u) {
                return Report(delaySlot, false);
            }
            // Bit 5 is masked out of the comparison and then read for the flag: 0x459F has a delay
            // slot, 0x45BF has none.
            if ((w & 0xFFDFu) == 0x459Fu) {
                return Report(delaySlot, (w & 0x20u) == 0);
            }
            return false;
        case MipsFamily::MicroMipsR6:
            if ((w & 0xFC1Fu) == 0x4413u || w == 0x47E3u) {
                return Report(delaySlot, false);
            }
            return false;
        case MipsFamily::NanoMips:
            // Bit 8 alone separates the first pattern from the 16-bit save in
            // DecodeRegisterListSave, which compares with 0x1C00 under the same mask.
            if ((w & 0xFD00u) == 0x1D00u || w == 0xDBE0u) {
                return Report(delaySlot, false);
            }
            return false;
        default:
            break;
        }
    }
    switch (f) {
    case MipsFamily::Classic:
        // Bits 15 to 6 are ignored, so the hazard-barrier form 0x03E00408 counts as a return too.
        if ((w & 0xFFFF003Fu) == 0x03E00008u) {
            return Report(delaySlot, true);
        }
        break;
    case MipsFamily::Release6:
        // The mask includes rd and requires it to be 0: with another rd the same instruction
        // stores a return address and is a call. Bits 10 to 6 are ignored, which admits the
        // hazard-barrier form.
        if ((w & 0xFFFFF83Fu) == 0x03E00009u) {
            return Report(delaySlot, true);
        }
        // The compact jump counts only with an offset of 0; any other offset would land somewhere
        // other than the return address.
        if (w == 0xD81F0000u) {
            return Report(delaySlot, false);
        }
        break;
    case MipsFamily::MicroMipsR6:
        // JIC ra, 0.
        if (insn.length == 4 && w == 0xA01F0000u) {
            return Report(delaySlot, false);
        }
        break;
    case MipsFamily::NanoMips:
        if (insn.length == 4 && w == 0x481F0000u) {
            return Report(delaySlot, false);
        }
        break;
    default:
        break;
    }
    return false;
}

// Recognises the instructions that leave an exception handler. There is no delay-slot output,
// since ERET and DERET have no delay slot.
bool IsExceptionReturn(const MipsInstruction& insn) {
    const std::uint32_t w = insn.word;
    const MipsFamily f = insn.family();
    if (IsStandard(f)) {
        return w == 0x42000018u || w == 0x4200001Fu;
    }
    // The microMIPS ERET and DERET (POOL32A), which exception handlers of that code end with.
    if (IsAnyMicroMips(f) && insn.length == 4) {
        return w == 0x0000F37Cu || w == 0x0000E37Cu;
    }
    if (f == MipsFamily::NanoMips && insn.length == 4) {
        return (w & 0xFC00FFFFu) == 0x2000E37Fu || (w & 0xFC01FFFFu) == 0x2000F37Fu ||
               (w & 0xFC01FFFFu) == 0x2001F37Fu;
    }
    return false;
}

// Matches only the copy of register 29 to register 30, with both numbers fixed in the pattern.
// 0x0FDD is 0x0C00 + 30 * 32 + 29, and its counterpart in IsMoveSpFp, 0x0FBE, has the two
// registers exchanged.
bool IsMoveFpSp(const MipsInstruction& insn) {
    const std::uint32_t w = insn.word;
    const MipsFamily f = insn.family();
    if (insn.length == 2) {
        if (f == MipsFamily::NanoMips) {
            return w == 0x13DDu;
        }
        return IsAnyMicroMips(f) && w == 0x0FDDu;
    }
    return IsStandard(f) && (w == 0x03A0F021u || w == 0x03A0F02Du || w == 0x03A0F025u);
}

// Recognises register 30 being set to register 29 plus a constant in one nanoMIPS instruction. If
// offset is not null, it is written even without a match, and then holds 0.
bool IsAddFpSp(const MipsInstruction& insn, std::int32_t* offset) {
    std::int32_t value = 0;
    bool found = false;
    if (insn.family() == MipsFamily::NanoMips && insn.length == 4) {
        const std::uint32_t w = insn.word;
        // The two encodings cover the two signs: this one adds an unsigned 16-bit value, and the
        // next subtracts a 12-bit one, so 0x83DD8010 yields -16.
        if ((w & 0xFFFF0000u) == 0x03DD0000u) {
            value = static_cast<std::int32_t>(w & 0xFFFFu);
            found = true;
        } else if ((w & 0xFFFFF000u) == 0x83DD8000u) {
            value = -static_cast<std::int32_t>(w & 0xFFFu);
            found = true;
        }
    }
    if (offset != nullptr) {
        *offset = value;
    }
    return found;
}

bool IsMoveSpFp(const MipsInstruction& insn) {
    const std::uint32_t w = insn.word;
    const MipsFamily f = insn.family();
    if (insn.length == 2) {
        if (f == MipsFamily::NanoMips) {
            return w == 0x13BEu;
        }
        // The microMIPS MOVE16 that undoes its fp := sp.
        return IsAnyMicroMips(f) && w == 0x0FBEu;
    }
    // addu, daddu, and the or that GNU as makes of move.
    return IsStandard(f) && (w == 0x03C0E821u || w == 0x03C0E82Du || w == 0x03C0E825u);
}

// Recognises a MIPS16 frame pointer being derived from register 29, with or without a constant.
// reg and offset must not be null; both are written on a match and otherwise left alone.
bool IsMips16FrameSetup(const MipsInstruction& insn, std::int32_t* reg, std::int32_t* offset) {
    if (insn.family() != MipsFamily::Mips16 || insn.length != 2) {
        return false;
    }
    const std::uint32_t w = insn.word;
    // The mask fixes the register code at 1, so the frame register is 17 here. The 8-bit constant
    // counts words and reaches 255 * 4 = 1020.
    if ((w & 0xFF00u) == 0x0100u) {
        *reg = Mips16Register(Field(w, 8, 3));
        *offset = static_cast<std::int32_t>(Field(w, 0, 8) * 4);
        return true;
    }
    // A plain copy, where bits 7 to 5 choose the destination: 0x673D has code 1, hence register
    // 17.
    if ((w & 0xFF1Fu) == 0x671Du) {
        *reg = Mips16Register(Field(w, 5, 3));
        *offset = 0;
        return true;
    }
    return false;
}

// The reverse of the copy in IsMips16FrameSetup: register 29 is loaded from the coded register,
// which goes to reg. 0x65B9 gives 17, the one value that IsEpilogueInstruction accepts.
bool IsMips16MoveSpReg(const MipsInstruction& insn, std::int32_t* reg) {
    if (insn.family() != MipsFamily::Mips16 || insn.length != 2 ||
        (insn.word & 0xFFF8u) != 0x65B8u) {
        return false;
    }
    *reg = Mips16Register(Field(insn.word, 0, 3));
    return true;
}

// Recognises a read of the exception program counter and reports the general register that
// receives it. reg must not be null and is written only on a match.
bool IsReadEpc(const MipsInstruction& insn, std::int32_t* reg) {
    const std::uint32_t w = insn.word;
    const MipsFamily f = insn.family();
    if (insn.length != 4) {
        return false;
    }
    if (IsStandard(f)) {
        const std::uint32_t masked = w & 0xFFE0FFFFu;
        // The doubleword read is accepted only with 64-bit registers. Both patterns leave bits 20
        // to 16 free for the destination.
        if (masked == 0x40007000u || (insn.sixtyFourBitRegisters && masked == 0x40207000u)) {
            *reg = static_cast<std::int32_t>(Field(w, 16, 5));
            return true;
        }
        return false;
    }
    if ((IsAnyMicroMips(f) && (w & 0xFC1FFFFFu) == 0x000E00FCu) ||
        (f == MipsFamily::NanoMips && (w & 0xFC1FFFFFu) == 0x200E0030u)) {
        *reg = static_cast<std::int32_t>(Field(w, 21, 5));
        return true;
    }
    return false;
}

// Gives the position of an instruction in the usual sequence that computes register 28: 1 for the
// upper half, 2 for adding the lower half, 3 for adding register 25, and 0 for anything else. One
// instruction is judged at a time, so the order of the steps is not checked.
int GetGpSetupStep(const MipsInstruction& insn) {
    if (!IsStandard(insn.family())) {
        return 0;
    }
    const std::uint32_t w = insn.word;
    if ((w & 0xFFFF0000u) == 0x3C1C0000u) {
        return 1;
    }
    if ((w & 0xFFFF0000u) == 0x279C0000u) {
        return 2;
    }
    return w == 0x0399E021u ? 3 : 0;
}

// Recognises a constant being added to register 29. release chooses the direction: false asks for
// a negative change, which allocates stack, and true for one of zero or more. 0x27BDFFE0 changes
// it by -32 and is an allocation; 0x27BD0020 changes it by +32 and is a release.
bool IsStackAdjust(const MipsInstruction& insn, bool release, std::int32_t* offset) {
    const std::uint32_t w = insn.word;
    const MipsFamily f = insn.family();
    bool found = false;
    std::int32_t value = 0;
    if (insn.length == 4) {
        if (IsAnyMicroMips(f)) {
            if ((w & 0xFFFF0000u) == 0x33BD0000u) {
                value = SignedField(w, 0, 16);
                found = true;
            }
        } else if (f == MipsFamily::NanoMips) {
            if ((w & 0xFFFFF000u) == 0x83BD8000u) {
                value = -static_cast<std::int32_t>(w & 0xFFFu);
                found = true;
            } else if ((w & 0xFFFF0000u) == 0x03BD0000u) {
                value = static_cast<std::int32_t>(w & 0xFFFFu);
                found = true;
            }
        } else if (IsStandard(f)) {
            if ((w & 0xFFFF0000u) == 0x27BD0000u ||
                (insn.sixtyFourBitRegisters && (w & 0xFFFF0000u) == 0x67BD0000u)) {
                value = SignedField(w, 0, 16);
                found = true;
            }
        }
    } else if (insn.length == 2 && IsAnyMicroMips(f)) {
        if ((w & 0xFC01u) == 0x4C01u) {
            std::int32_t e = SignedField(w, 1, 9);
            // Four encodings of the 9-bit field stand for larger values than they show: 0 and 1
            // become 256 and 257, and -2 and -1 become -258 and -257. After scaling by 4 they mean
            // 1024, 1028, -1032 and -1028 bytes.
            if (e == 0 || e == 1) {
                e += 256;
            } else if (e == -2 || e == -1) {
                e -= 256;
            }
            value = e * 4;
            found = true;
        } else if ((w & 0xFFE1u) == 0x4FA0u) {
            // This short form holds an unscaled signed value from -8 to 7.
            value = SignedField(w, 1, 4);
            found = true;
        }
    } else if (insn.length == 6 && f == MipsFamily::NanoMips && (w >> 16) == 0x63A1u) {
        // The immediate is stored low half first: 0xFFF0 in the low half of word and 0xFFFF in
        // third make 0xFFFFFFF0, which is -16.
        value = static_cast<std::int32_t>(std::uint32_t{insn.third} << 16 | (w & 0xFFFFu));
        found = true;
    }
    if (!found) {
        return false;
    }
    if (offset != nullptr) {
        *offset = value;
    }
    // The direction is tested after offset has been written, so offset can hold a new value
    // although the answer is false.
    return release ? value >= 0 : value < 0;
}

// Recognises the store of a general register and reports register, offset and base. The parts are
// gathered in a local and copied at the end, so access stays untouched if the answer is no, and it
// may be null.
bool IsRegisterStore(const MipsInstruction& insn, MemoryAccess* access) {
    const std::uint32_t w = insn.word;
    const MipsFamily f = insn.family();
    MemoryAccess found;
    bool matched = false;
    if (insn.length == 4) {
        if (f == MipsFamily::NanoMips) {
            if ((w & 0xFC00F000u) == 0x84009000u) {
                found = {static_cast<std::int32_t>(Field(w, 21, 5)),
                         static_cast<std::int32_t>(Field(w, 0, 12)),
                         static_cast<std::int32_t>(Field(w, 16, 5))};
                matched = true;
            } else if ((w & 0xFC000003u) == 0x40000003u) {
                // The base 34 lies outside the general registers 0 to 31, so IsStoreToStack, which
                // accepts 29 and 30, does not take this form for a stack store.
                found = {static_cast<std::int32_t>(Field(w, 21, 5)),
                         static_cast<std::int32_t>(Field(w, 2, 19) * 4), 34};
                matched = true;
            }
        } else if (IsAnyMicroMips(f) || IsStandard(f)) {
            // With 64-bit registers only the doubleword store matches, and a 32-bit store in the
            // same code is passed over.
            const std::uint32_t major =
                IsAnyMicroMips(f) ? 0xF8000000u
                                  : (insn.sixtyFourBitRegisters ? 0xFC000000u : 0xAC000000u);
            if ((w & 0xFC000000u) == major) {
                // The microMIPS layout has the stored register above the base, the standard layout
                // the other way round. 0xAFBF001C is standard and yields register 31, base 29 and
                // offset 28.
                const bool micro = IsAnyMicroMips(f);
                found.reg = static_cast<std::int32_t>(Field(w, micro ? 21 : 16, 5));
                found.base = static_cast<std::int32_t>(Field(w, micro ? 16 : 21, 5));
                found.offset = SignedField(w, 0, 16);
                matched = true;
            }
        }
    } else if (insn.length == 2) {
        const std::uint32_t major = w & 0xFC00u;
        if (IsAnyMicroMips(f) && major == 0xC800u) {
            // The base is implied by the opcode, and the 5-bit offset counts words, reaching 31 *
            // 4 = 124.
            found = {static_cast<std::int32_t>(Field(w, 5, 5)),
                     static_cast<std::int32_t>(Field(w, 0, 5) * 4), 29};
            matched = true;
        } else if (f == MipsFamily::NanoMips && major == 0xB400u) {
            found = {static_cast<std::int32_t>(Field(w, 5, 5)),
                     static_cast<std::int32_t>(Field(w, 0, 5) * 4), 29};
            matched = true;
        } else if (f == MipsFamily::NanoMips && major == 0xD400u) {
            found = {kNanoStoreRegisters[Field(w, 7, 3)],
                     static_cast<std::int32_t>(Field(w, 0, 7) * 4), 34};
            matched = true;
        }
    }
    // Storing register 0 only writes a zero and saves no register, so it does not count.
    if (!matched || found.reg == 0) {
        return false;
    }
    if (access != nullptr) {
        *access = found;
    }
    return true;
}

// Narrows IsRegisterStore to the bases 29 and 30, because a prologue may address its frame through
// either. access may be null and is written only on a match.
bool IsStoreToStack(const MipsInstruction& insn, MemoryAccess* access) {
    MemoryAccess found;
    if (!IsRegisterStore(insn, &found) || (found.base != 29 && found.base != 30)) {
        return false;
    }
    if (access != nullptr) {
        *access = found;
    }
    return true;
}

bool IsK0Store(const MipsInstruction& insn, const COSInfo* osInfo) {
    MemoryAccess found;
    // The order of the tests matters: the null check protects the read of osVariant, and base is
    // looked at only after IsRegisterStore has filled it in.
    return osInfo != nullptr && osInfo->osVariant == 4 && IsRegisterStore(insn, &found) &&
           found.base == 26;
}

// Recognises loads that may restore a saved register; access follows the contract of
// IsRegisterStore. Unlike that function it checks the base itself, except for the 16-bit nanoMIPS
// form relative to register 28, so a true result does not by itself mean a load from the stack.
bool IsRegisterLoad(const MipsInstruction& insn, MemoryAccess* access) {
    const std::uint32_t w = insn.word;
    const MipsFamily f = insn.family();
    MemoryAccess found;
    bool matched = false;
    const auto stackBase = [](std::int32_t base) { return base == 29 || base == 30; };
    if (insn.length == 2) {
        const std::uint32_t major = w & 0xFC00u;
        if ((IsAnyMicroMips(f) && major == 0x4800u) ||
            (f == MipsFamily::NanoMips && major == 0x3400u)) {
            found = {static_cast<std::int32_t>(Field(w, 5, 5)),
                     static_cast<std::int32_t>(Field(w, 0, 5) * 4), 29};
            matched = true;
        } else if (f == MipsFamily::NanoMips && major == 0x5400u) {
            found = {kNanoLoadRegisters[Field(w, 7, 3)],
                     static_cast<std::int32_t>(Field(w, 0, 7) * 4), 28};
            matched = true;
        }
    } else if (IsStandard(f)) {
        // Mirrors the choice made for stores: with 64-bit registers only the doubleword load
        // counts as a restore.
        const std::uint32_t major = insn.sixtyFourBitRegisters ? 0xDC000000u : 0x8C000000u;
        const auto base = static_cast<std::int32_t>(Field(w, 21, 5));
        if ((w & 0xFC000000u) == major && stackBase(base)) {
            found = {static_cast<std::int32_t>(Field(w, 16, 5)), SignedField(w, 0, 16), base};
            matched = true;
        }
    } else if (insn.length == 4 && IsAnyMicroMips(f)) {
        // LW32, the load that undoes the SW32 of the prologue.
        const auto base = static_cast<std::int32_t>(Field(w, 16, 5));
        if ((w & 0xFC000000u) == 0xFC000000u && stackBase(base)) {
            found = {static_cast<std::int32_t>(Field(w, 21, 5)), SignedField(w, 0, 16), base};
            matched = true;
        }
    } else if (insn.length == 4 && f == MipsFamily::NanoMips) {
        const auto base = static_cast<std::int32_t>(Field(w, 16, 5));
        if ((w & 0xFC00F000u) == 0x84008000u && stackBase(base)) {
            found = {static_cast<std::int32_t>(Field(w, 21, 5)),
                     static_cast<std::int32_t>(Field(w, 0, 12)), base};
            matched = true;
        }
    }
    // A load into register 0 has no effect, so it restores nothing.
    if (!matched || found.reg == 0) {
        return false;
    }
    if (access != nullptr) {
        *access = found;
    }
    return true;
}

// Decodes an instruction that saves several registers at once into masks, base, offset and frame
// change. With save false it looks for a restore, which only the 16-bit MIPS16 form can match.
// list may be null, when just the answer is wanted, and is written only on a match.
bool DecodeRegisterListSave(const MipsInstruction& insn, bool save, RegisterListSave* list) {
    const std::uint32_t w = insn.word;
    const MipsFamily f = insn.family();
    RegisterListSave out;
    bool matched = false;
    if (insn.length == 4 && save) {
        if (IsAnyMicroMips(f) && (w & 0xFC00F000u) == 0x2000D000u) {
            std::uint32_t count = Field(w, 21, 5);
            if (count != 0) {
                // Bit 4 of the field stands for register 31, and the low bits count registers from
                // 16 up. A field of 19 is 16 + 3 and names 31, 16, 17 and 18; a field of 16 names
                // 31 alone.
                if ((count & 16u) != 0) {
                    out.mask1 |= Bit(31);
                    count &= 15u;
                }
                // Registers 16 to 23 make eight, and a ninth means register 30, which has to be
                // added separately because it does not follow 23.
                if (count == 9) {
                    out.mask1 |= Bit(30);
                    count = 8;
                }
                out.mask1 |= Range(16, 15 + static_cast<std::int32_t>(count));
                out.base = static_cast<std::int32_t>(Field(w, 16, 5));
                out.offset = SignedField(w, 0, 12);
                matched = true;
            }
        } else if (IsAnyMicroMips(f) && (w & 0xFC00F000u) == 0x20009000u) {
            const std::uint32_t first = Field(w, 21, 5);
            // A pair from register 31 would name register 32: not a save. A pair from register 0
            // names only register 1, in the second slot.
            if (Field(w, 16, 5) == 29 && first < 31) {
                // The pair is a register and its successor, stored in that order, so a pair from
                // 16 covers 16 at the offset and 17 four bytes higher.
                out.mask1 = Bit(static_cast<std::int32_t>(first + 1));
                out.offset = SignedField(w, 0, 12);
                if (first == 0) {
                    out.offset += 4;
                } else {
                    out.mask1 |= Bit(static_cast<std::int32_t>(first));
                }
                out.base = 29;
                matched = true;
            }
        } else if (f == MipsFamily::Mips16 && (w & 0xF800FF80u) == 0xF0006480u) {
            // The frame size is split into two 4-bit fields and counts units of 8 bytes: a high
            // part of 2 and a low part of 4 give (32 + 4) * 8 = 288. Here a size of 0 stays 0,
            // unlike in the 16-bit form below.
            matched =
                Mips16eSave(Field(w, 16, 4), (w & 0x40u) != 0, (w & 0x20u) != 0, (w & 0x10u) != 0,
                            Field(w, 24, 3), (Field(w, 20, 4) * 16 + Field(w, 0, 4)) * 8, &out);
        } else if (f == MipsFamily::Classic && (w & 0xFC00603Fu) == 0x7000401Fu) {
            // The same layout in the MIPS32 encoding, with the fields at other bit positions; both
            // go through one helper so that the two cannot drift apart.
            matched = Mips16eSave(Field(w, 15, 4), (w & 0x1000u) != 0, (w & 0x800u) != 0,
                                  (w & 0x400u) != 0, Field(w, 23, 3),
                                  (Field(w, 19, 4) * 16 + Field(w, 6, 4)) * 8, &out);
        } else if (f == MipsFamily::NanoMips && (w & 0xFC10F003u) == 0x80003000u) {
            NanoMipsSave(Field(w, 21, 5), Field(w, 16, 4), Field(w, 2, 1) != 0, Field(w, 3, 9) * 8,
                         &out);
            matched = true;
        }
    } else if (insn.length == 2) {
        // Bit 7 is set for a save and clear for a restore, so it is compared with what the caller
        // asked for. 0x64E4 is a save of registers 31 and 16 in a frame of 4 * 8 = 32, giving
        // offset 32 - 8 = 24 and adjustment -32.
        if (f == MipsFamily::Mips16 && (w & 0xFF00u) == 0x6400u && ((w & 0x80u) != 0) == save) {
            if ((w & 0x40u) != 0) {
                out.mask1 |= Bit(31);
            }
            if ((w & 0x20u) != 0) {
                out.mask1 |= Bit(16);
            }
            if ((w & 0x10u) != 0) {
                out.mask1 |= Bit(17);
            }
            std::int32_t frame = static_cast<std::int32_t>(Field(w, 0, 4) * 8);
            // A size of 0 in this short form stands for 16 units, which is 128 bytes.
            if (frame == 0) {
                frame = 128;
            }
            out.base = 29;
            out.offset = frame - 4 * static_cast<std::int32_t>(Count(out.mask1));
            out.adjustment = save ? -frame : frame;
            matched = true;
        } else if (save && f == MipsFamily::NanoMips && (w & 0xFD00u) == 0x1C00u) {
            // One bit chooses whether the list starts at 31 or 30, and the frame counts units of
            // 16 bytes. A list of three from 30 is 30, 31, 16.
            NanoMipsSave(Field(w, 9, 1) != 0 ? 31 : 30, Field(w, 0, 4), false, Field(w, 4, 4) * 16,
                         &out);
            matched = true;
        } else if (save && f == MipsFamily::MicroMips && (w & 0xFFC0u) == 0x4540u) {
            // Two bits add up to three registers after 16: a field of 2 names 16, 17, 18 and 31.
            // No adjustment is set, because this store leaves the stack pointer where it is.
            out.mask1 = Bit(31) | Range(16, 16 + static_cast<std::int32_t>(Field(w, 4, 2)));
            out.base = 29;
            out.offset = static_cast<std::int32_t>(Field(w, 0, 4) * 4);
            matched = true;
        } else if (save && f == MipsFamily::MicroMipsR6 && (w & 0xFC0Fu) == 0x440Au) {
            out.mask1 = Bit(31) | Range(16, 16 + static_cast<std::int32_t>(Field(w, 8, 2)));
            out.base = 29;
            out.offset = static_cast<std::int32_t>(Field(w, 4, 4) * 4);
            matched = true;
        }
    }
    if (matched && list != nullptr) {
        *list = out;
    }
    return matched;
}

// Tells whether a register's saved value belongs to the caller's state: 16 to 23 and 28 to 31.
// withArguments adds the argument registers 4 to 7.
bool IsCalleeSavedRegister(std::int32_t reg, bool withArguments) {
    return (reg >= 16 && reg <= 23) || (reg >= 28 && reg <= 31) ||
           (withArguments && reg >= 4 && reg <= 7);
}

// Returns whether there is a delay slot, not whether control is transferred, so a compact call
// gives false. Only linking jumps, linking branches and returns are asked about; a plain branch
// gives false as well.
bool IsControlTransfer(const MipsInstruction& insn, bool* delaySlot) {
    bool flag = false;
    // The recognisers write flag only when they match, and the chain stops at the first match, so
    // flag belongs to the one that answered.
    if (IsJumpAndLink(insn, &flag) || IsBranchAndLink(insn, &flag) || IsReturnToRa(insn, &flag)) {
        Report(delaySlot, flag);
        return flag;
    }
    Report(delaySlot, false);
    return false;
}

// Ranks an instruction by what it does to the frame: 3 for lowering the stack pointer or saving a
// register list, 2 for setting the frame pointer, reading the exception address or the store
// IsK0Store accepts, 1 for gp set-up, a MIPS16 frame register or a single stack store, and 0
// otherwise. Higher ranks are tested first, so they win. Raising the stack pointer, as 0x27BD0020
// does, gives 0.
unsigned ClassifyPrologueInstruction(const MipsInstruction& insn, const COSInfo* osInfo) {
    std::int32_t scratch = 0;
    std::int32_t scratch2 = 0;
    if (IsStackAdjust(insn, false, &scratch) || DecodeRegisterListSave(insn, true, nullptr)) {
        return 3;
    }
    if (IsMoveFpSp(insn) || IsAddFpSp(insn, &scratch) || IsReadEpc(insn, &scratch) ||
        IsK0Store(insn, osInfo)) {
        return 2;
    }
    if (GetGpSetupStep(insn) != 0 || IsMips16FrameSetup(insn, &scratch, &scratch2) ||
        IsStoreToStack(insn, nullptr)) {
        return 1;
    }
    return 0;
}

bool IsScanStopInstruction(const MipsInstruction& insn) {
    // Matches a load of a constant into the upper half of register 29. The stack pointer is then
    // no longer the old one plus a known offset.
    return IsStandard(insn.family()) && (insn.word & 0xFFFF0000u) == 0x3C1D0000u;
}

bool IsReturnInstruction(const MipsInstruction& insn) {
    return IsReturnToRa(insn) || IsExceptionReturn(insn);
}

// Recognises what a function does on its way out: returning, raising the stack pointer or
// restoring registers. Among single loads only those into 29, 30 and 31 count. In the last test
// value is compared after IsMips16MoveSpReg has written it, so the order of the two must stay.
bool IsEpilogueInstruction(const MipsInstruction& insn) {
    std::int32_t value = 0;
    MemoryAccess load;
    return IsReturnInstruction(insn) || IsStackAdjust(insn, true, &value) ||
           (IsRegisterLoad(insn, &load) && load.reg >= 29) ||
           (insn.family() == MipsFamily::Mips16 && DecodeRegisterListSave(insn, false, nullptr)) ||
           IsMoveSpFp(insn) || (IsMips16MoveSpReg(insn, &value) && value == 17);
}

// Wider than the epilogue test by the loads of the other callee-saved registers. 0x8FB00010 loads
// register 16 from register 29 + 16: it is no epilogue instruction, since 16 is below 29, but it
// is a frame access. The base is checked again because IsRegisterLoad also accepts base 28.
bool IsStackFrameAccess(const MipsInstruction& insn) {
    MemoryAccess load;
    return IsEpilogueInstruction(insn) ||
           (IsRegisterLoad(insn, &load) && IsCalleeSavedRegister(load.reg, false) &&
            (load.base == 29 || load.base == 30));
}

// Counts linking jumps and branches as calls, apart from the idiom that only reads the program
// counter. A jump through a register counts too, although on Classic it stores no return address.
bool IsCallInstruction(const MipsInstruction& insn) {
    return IsJumpAndLink(insn) || (IsBranchAndLink(insn) && !IsPcReadIdiom(insn)) ||
           IsRegisterJump(insn);
}

} // namespace mips_unwind
