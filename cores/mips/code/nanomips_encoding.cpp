#include "cores/mips/code/instruction_buffer.h"
#include "cores/mips/code/mips32_encoding.h"

#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"

#include <cstdio>
#include <cstdlib>

using mips_code::all_dsp_fields;
using mips_code::field;

namespace {

// Every instruction here is the 32-bit form: the first halfword (major opcode) in bits 31..16.
constexpr std::uint32_t p_addiu = 0x00u << 26; // ADDIU[32]; with rt 0 it is P.RI
constexpr std::uint32_t p_ri = 0x00u << 26;
constexpr std::uint32_t p32a = 0x08u << 26;
constexpr std::uint32_t p_j = 0x12u << 26;
constexpr std::uint32_t p_u12 = 0x20u << 26;
constexpr std::uint32_t p_ls_u12 = 0x21u << 26;
constexpr std::uint32_t p_br1 = 0x22u << 26;
constexpr std::uint32_t nanomips_pool32f = 0x28u << 26;
constexpr std::uint32_t p_ls_s9 = 0x29u << 26;
constexpr std::uint32_t p_br2 = 0x2Au << 26;
constexpr std::uint32_t p_lui = 0x38u << 26;

// P.U12 minor codes (bits 15..12).
constexpr std::uint32_t u12_ori = 0x0000u;
constexpr std::uint32_t u12_xori = 0x1000u;
constexpr std::uint32_t u12_addiu_neg = 0x8000u;
constexpr std::uint32_t u12_shift = 0xC000u; // P.SHIFT: the shift kind in bits 8..5

constexpr std::uint32_t jalrc_hb = 0x1000u;
constexpr std::uint32_t movn_bit = 0x0400u;

constexpr std::uint32_t max_u16 = 0xFFFFu;
constexpr std::uint32_t max_u12 = 0xFFFu;

// POOL32A0: rt in 25..21, rs in 20..16, rd in 15..11, the minor code in 9..3.
std::uint32_t pool32a0(std::uint32_t minor, unsigned rt, unsigned rs, unsigned rd) {
    return p32a | field(rt, 5, 21) | field(rs, 5, 16) | field(rd, 5, 11) | minor;
}

// POOL32Axf_5 and its neighbours: rt, rs and a minor code ending in 111111.
std::uint32_t nanomips_pool32axf(std::uint32_t minor, unsigned rt, unsigned rs) {
    return p32a | field(rt, 5, 21) | field(rs, 5, 16) | minor;
}

std::uint32_t u12_form(std::uint32_t minor, unsigned rt, unsigned rs, std::uint32_t imm) {
    return p_u12 | field(rt, 5, 21) | field(rs, 5, 16) | minor | field(imm, 12, 0);
}

// CP0 moves: rt the general register, rs the CP0 register, a 5-bit select in 15..11.
std::uint32_t nanomips_cop0_move(std::uint32_t minor, unsigned rt, unsigned rd, unsigned sel) {
    return pool32a0(minor, rt, rd, sel);
}

std::uint32_t nanomips_cop1_move(std::uint32_t minor, unsigned rt, unsigned fs) {
    return nanomips_pool32f | field(rt, 5, 21) | field(fs, 5, 16) | minor;
}

// Compact branches count bytes: a buffer entry is four. The 15-bit offset is split into
// s[13:1] in bits 13..1 and the sign s[14] in bit 0.
std::uint32_t compact_branch(std::uint32_t major, unsigned rs, unsigned rt, std::int32_t entries) {
    const auto bytes = static_cast<std::uint32_t>(entries) * 4u;
    return major | field(rt, 5, 21) | field(rs, 5, 16) | field(bytes >> 1, 13, 1) |
           field(bytes >> 14, 1, 0);
}

std::uint32_t extw(unsigned rd, unsigned high, unsigned low, unsigned shift) {
    return p32a | field(high, 5, 21) | field(low, 5, 16) | field(rd, 5, 11) | field(shift, 5, 6) |
           0x1Fu;
}

std::uint32_t addiu32(unsigned rt, unsigned rs, std::uint32_t imm) {
    return p_addiu | field(rt, 5, 21) | field(rs, 5, 16) | field(imm, 16, 0);
}

std::uint32_t addiu_neg(unsigned rt, unsigned rs, std::uint32_t imm) {
    return u12_form(u12_addiu_neg, rt, rs, imm);
}

// The memory instructions with an offset. s9 is the P.LS.S9 minor code (bits 14..8); u12 the
// P.LS.U12 minor code (bits 15..12) for those that have the 12-bit unsigned form.
struct memory_form {
    const char* name;
    std::uint32_t s9;
    bool has_u12;
    std::uint32_t u12;
    // Overwrites rt: a load, whose rt may serve as the address register.
    bool load;
    // rt is a register (not a cache operation or hint).
    bool rt_is_register;
};

constexpr memory_form lw_form{"LW", 0x4000u, true, 0x8000u, true, true};
constexpr memory_form sw_form{"SW", 0x4800u, true, 0x9000u, false, true};
constexpr memory_form lwe_form{"LWE", 0x4200u, false, 0, true, true};
constexpr memory_form swe_form{"SWE", 0x4A00u, false, 0, false, true};
constexpr memory_form cache_form{"CACHE", 0x3900u, false, 0, false, false};
constexpr memory_form cachee_form{"CACHEE", 0x3A00u, false, 0, false, false};
// SYNCI is PREF with hint 31.
constexpr memory_form synci_form{"SYNCI", 0x1800u, false, 0, false, false};
constexpr unsigned synci_hint = 31;

constexpr std::int32_t s9_min = -256;
constexpr std::int32_t s9_max = 255;
constexpr std::int32_t u12_max = 4095;

std::uint32_t s9_word(const memory_form& form, unsigned rt, unsigned base, std::int32_t offset) {
    const auto o = static_cast<std::uint32_t>(offset);
    return p_ls_s9 | field(rt, 5, 21) | field(base, 5, 16) | field(o >> 8, 1, 15) | form.s9 |
           field(o, 8, 0);
}

std::uint32_t u12_word(const memory_form& form, unsigned rt, unsigned base, std::int32_t offset) {
    return p_ls_u12 | field(rt, 5, 21) | field(base, 5, 16) | form.u12 |
           field(static_cast<std::uint32_t>(offset), 12, 0);
}

[[noreturn]] void out_of_reach(const memory_form& form, std::int32_t offset) {
    const long long value = offset;
    exceptions::raise_category_error(
        exceptions::code::bad_parameter,
        zel::format_text("%s offset %s0x%llx out of reach on nanoMIPS", form.name,
                         value < 0 ? "-" : "", static_cast<unsigned long long>(std::llabs(value))));
}

} // namespace

using Nanomips = NanomipsInstructionBuffer;

Nanomips::NanomipsInstructionBuffer(bool release6) : Mips32InstructionBuffer(release6) {}

std::int32_t Nanomips::signed_offset_limit() {
    return 256;
}
std::int32_t Nanomips::nop() {
    return emit(u12_form(u12_shift, 0, 0, 0));
}
std::int32_t Nanomips::ehb() {
    return emit(u12_form(u12_shift, 0, 0, 3));
}
std::int32_t Nanomips::sync() {
    return emit(u12_form(u12_shift, 0, 0, 6));
}
std::int32_t Nanomips::sll(unsigned rd, unsigned rt, unsigned sa) {
    return emit(u12_form(u12_shift, rd, rt, 0x000u | (sa & 0x1Fu)));
}
std::int32_t Nanomips::srl(unsigned rd, unsigned rt, unsigned sa) {
    return emit(u12_form(u12_shift, rd, rt, 0x040u | (sa & 0x1Fu)));
}
std::int32_t Nanomips::sra(unsigned rd, unsigned rt, unsigned sa) {
    return emit(u12_form(u12_shift, rd, rt, 0x080u | (sa & 0x1Fu)));
}
std::int32_t Nanomips::dsll(unsigned rd, unsigned rt, unsigned sa) {
    return emit(u12_form(u12_shift, rd, rt, 0x100u | (sa & 0x1Fu)));
}
// nanoMIPS names the shifted value rs and the amount rt, the other way round from MIPS32.
std::int32_t Nanomips::sllv(unsigned rd, unsigned rt, unsigned rs) {
    return emit(pool32a0(0x010, rs, rt, rd));
}
std::int32_t Nanomips::srlv(unsigned rd, unsigned rt, unsigned rs) {
    return emit(pool32a0(0x050, rs, rt, rd));
}
std::int32_t Nanomips::srav(unsigned rd, unsigned rt, unsigned rs) {
    return emit(pool32a0(0x090, rs, rt, rd));
}
std::int32_t Nanomips::jr(unsigned rs) {
    return jalr(0, rs);
}
std::int32_t Nanomips::jr_hb(unsigned rs) {
    return jalr_hb(0, rs);
}
std::int32_t Nanomips::jalr(unsigned rs) {
    return jalr(31, rs);
}
std::int32_t Nanomips::jalr(unsigned rd, unsigned rs) {
    return emit(p_j | field(rd, 5, 21) | field(rs, 5, 16));
}
std::int32_t Nanomips::jalr_hb(unsigned rd, unsigned rs) {
    return emit(p_j | field(rd, 5, 21) | field(rs, 5, 16) | jalrc_hb);
}
std::int32_t Nanomips::movz(unsigned rd, unsigned rs, unsigned rt) {
    return emit(pool32a0(0x210, rt, rs, rd));
}
std::int32_t Nanomips::movn(unsigned rd, unsigned rs, unsigned rt) {
    return emit(pool32a0(0x210, rt, rs, rd) | movn_bit);
}
std::int32_t Nanomips::syscall(std::uint32_t code) {
    return emit(p_ri | (0x1u << 19) | field(code, 18, 0));
}
std::int32_t Nanomips::brk(std::uint32_t code) {
    return emit(p_ri | (0x2u << 19) | field(code, 19, 0));
}
// No HI/LO in nanoMIPS.
std::int32_t Nanomips::mfhi(unsigned, unsigned) {
    return 0;
}
std::int32_t Nanomips::mthi(unsigned, unsigned) {
    return 0;
}
std::int32_t Nanomips::mflo(unsigned, unsigned) {
    return 0;
}
std::int32_t Nanomips::mtlo(unsigned, unsigned) {
    return 0;
}
std::int32_t Nanomips::mult(unsigned, unsigned) {
    return 0;
}
std::int32_t Nanomips::multu(unsigned, unsigned) {
    return 0;
}
std::int32_t Nanomips::beq(unsigned rs, unsigned rt, std::int32_t offset) {
    return emit(compact_branch(p_br1, rs, rt, offset));
}
std::int32_t Nanomips::bne(unsigned rs, unsigned rt, std::int32_t offset) {
    return emit(compact_branch(p_br2, rs, rt, offset));
}
std::int32_t Nanomips::ori(unsigned rt, unsigned rs, std::uint32_t imm) {
    return emit(u12_form(u12_ori, rt, rs, imm));
}
std::int32_t Nanomips::xori(unsigned rt, unsigned rs, std::uint32_t imm) {
    return emit(u12_form(u12_xori, rt, rs, imm));
}
std::int32_t Nanomips::lui(unsigned rt, std::uint32_t imm) {
    // The value imm << 12, scattered: bits 20..12 of it in 20..12, 30..21 in 11..2, 31 in 0.
    return emit(p_lui | field(rt, 5, 21) | field(imm, 9, 12) | field(imm >> 9, 10, 2) |
                field(imm >> 19, 1, 0));
}
std::int32_t Nanomips::addiu(unsigned rt, unsigned rs, std::uint32_t imm) {
    // ADDIU[32] into register 0 would be a trap or system call (P.RI), not a no-op.
    if ((rt & 0x1Fu) == 0) {
        return nop();
    }
    return emit(addiu32(rt, rs, imm));
}
std::int32_t Nanomips::mfc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(nanomips_cop0_move(0x030, rt, rd, sel));
}
std::int32_t Nanomips::mfhc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(nanomips_cop0_move(0x038, rt, rd, sel));
}
std::int32_t Nanomips::mtc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(nanomips_cop0_move(0x070, rt, rd, sel));
}
std::int32_t Nanomips::mthc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(nanomips_cop0_move(0x078, rt, rd, sel));
}
std::int32_t Nanomips::mfgc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(nanomips_cop0_move(0x0B0, rt, rd, sel));
}
std::int32_t Nanomips::mtgc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(nanomips_cop0_move(0x0F0, rt, rd, sel));
}
std::int32_t Nanomips::dmfc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(nanomips_cop0_move(0x130, rt, rd, sel));
}
std::int32_t Nanomips::dmtc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(nanomips_cop0_move(0x170, rt, rd, sel));
}
// The compressed encodings have no 64-bit guest CP0 moves.
std::int32_t Nanomips::dmfgc0(unsigned, unsigned, unsigned) {
    return position();
}
std::int32_t Nanomips::dmtgc0(unsigned, unsigned, unsigned) {
    return position();
}
std::int32_t Nanomips::and_(unsigned rd, unsigned rs, unsigned rt) {
    return emit(pool32a0(0x250, rt, rs, rd));
}
std::int32_t Nanomips::or_(unsigned rd, unsigned rs, unsigned rt) {
    return emit(pool32a0(0x290, rt, rs, rd));
}
std::int32_t Nanomips::addu(unsigned rd, unsigned rs, unsigned rt) {
    return emit(pool32a0(0x150, rt, rs, rd));
}
std::int32_t Nanomips::sltu(unsigned rd, unsigned rs, unsigned rt) {
    return emit(pool32a0(0x390, rt, rs, rd));
}
void Nanomips::ins(unsigned rt, unsigned rs, unsigned pos, unsigned size) {
    if ((rt & 0x1Fu) == (rs & 0x1Fu)) {
        std::fputs("rt == rs, ext sequence not usable", stdout);
        std::fflush(stdout);
    }
    // Rotate the field down to bit 0, shift the low `size` bits of rs in above the rest, then
    // rotate the result so that they land at `pos`.
    if (pos != 0) {
        emit(extw(rt, rt, rt, pos));
    }
    // The shift field holds 0..31: a field of all 32 bits is rs itself, taken as the low word.
    if ((size & 0x3Fu) == 32) {
        emit(extw(rt, rs, rs, 0));
    } else {
        emit(extw(rt, rs, rt, size));
    }
    emit(extw(rt, rt, rt, (0u - pos - size) & 0x1Fu));
}
// MT moves: the general register in 25..21, the other context's register in 20..16, the select
// in 15..11, u in bit 10 and h in bit 3.
std::int32_t Nanomips::mftr(unsigned rd, unsigned rt, unsigned uh, unsigned sel) {
    return emit(pool32a0(0x230, rd, rt, sel) | field(uh >> 1, 1, 10) | field(uh, 1, 3));
}
std::int32_t Nanomips::mttr(unsigned rt, unsigned rd, unsigned uh, unsigned sel) {
    // A general register of the other context (u 1, h 0, select 0) is named the other way
    // round.
    if ((uh & 0x3u) == 2 && (sel & 0x1Fu) == 0) {
        return emit(pool32a0(0x270, rd, rt, sel) | field(uh >> 1, 1, 10) | field(uh, 1, 3));
    }
    return emit(pool32a0(0x270, rt, rd, sel) | field(uh >> 1, 1, 10) | field(uh, 1, 3));
}
std::int32_t Nanomips::mfc1(unsigned rt, unsigned fs) {
    return emit(nanomips_cop1_move(0x203B, rt, fs));
}
std::int32_t Nanomips::mtc1(unsigned rt, unsigned fs) {
    return emit(nanomips_cop1_move(0x283B, rt, fs));
}
std::int32_t Nanomips::mfhc1(unsigned rt, unsigned fs) {
    return emit(nanomips_cop1_move(0x303B, rt, fs));
}
std::int32_t Nanomips::mthc1(unsigned rt, unsigned fs) {
    return emit(nanomips_cop1_move(0x383B, rt, fs));
}
std::int32_t Nanomips::cfc1(unsigned rt, unsigned fs) {
    return emit(nanomips_cop1_move(0x103B, rt, fs));
}
std::int32_t Nanomips::ctc1(unsigned rt, unsigned fs) {
    return emit(nanomips_cop1_move(0x183B, rt, fs));
}
// No MSA and no 64-bit loads/stores in nanoMIPS: a NOP keeps the sequence's length.
std::int32_t Nanomips::copy_u_w(unsigned, unsigned, unsigned) {
    return nop();
}
std::int32_t Nanomips::insert_w(unsigned, unsigned, unsigned) {
    return nop();
}
std::int32_t Nanomips::ctcmsa(unsigned, unsigned) {
    return nop();
}
std::int32_t Nanomips::cfcmsa(unsigned, unsigned) {
    return nop();
}
std::int32_t Nanomips::sd(unsigned, std::int32_t, unsigned) {
    return nop();
}
std::int32_t Nanomips::ld(unsigned, std::int32_t, unsigned) {
    return nop();
}
std::int32_t Nanomips::rddsp(unsigned rd) {
    return emit(nanomips_pool32axf(0x067F | (all_dsp_fields << 14), rd, 0));
}
std::int32_t Nanomips::wrdsp(unsigned rs) {
    return emit(nanomips_pool32axf(0x167F | (all_dsp_fields << 14), rs, 0));
}
std::int32_t Nanomips::deret() {
    return emit(nanomips_pool32axf(0xE37F, 0, 0));
}
std::int32_t Nanomips::tlbgp() {
    return emit(nanomips_pool32axf(0x017F, 0, 0));
}
std::int32_t Nanomips::tlbp() {
    return emit(nanomips_pool32axf(0x037F, 0, 0));
}
std::int32_t Nanomips::tlbgr() {
    return emit(nanomips_pool32axf(0x117F, 0, 0));
}
std::int32_t Nanomips::tlbr() {
    return emit(nanomips_pool32axf(0x137F, 0, 0));
}
std::int32_t Nanomips::tlbgwi() {
    return emit(nanomips_pool32axf(0x217F, 0, 0));
}
std::int32_t Nanomips::tlbwi() {
    return emit(nanomips_pool32axf(0x237F, 0, 0));
}
std::int32_t Nanomips::rdpgpr(unsigned rd, unsigned rt) {
    return emit(nanomips_pool32axf(0xE17F, rd, rt));
}
std::int32_t Nanomips::wrpgpr(unsigned rd, unsigned rt) {
    return emit(nanomips_pool32axf(0xF17F, rd, rt));
}
std::int32_t Nanomips::lw(unsigned rt, std::int32_t offset, unsigned base) {
    return memory_access(0, rt, offset, base);
}
std::int32_t Nanomips::sw(unsigned rt, std::int32_t offset, unsigned base) {
    return memory_access(1, rt, offset, base);
}
std::int32_t Nanomips::lwe(unsigned rt, std::int32_t offset, unsigned base) {
    return memory_access(2, rt, offset, base);
}
std::int32_t Nanomips::swe(unsigned rt, std::int32_t offset, unsigned base) {
    return memory_access(3, rt, offset, base);
}
std::int32_t Nanomips::cache(std::uint32_t op, std::int32_t offset, unsigned base) {
    return memory_access(4, op, offset, base);
}
std::int32_t Nanomips::cachee(std::uint32_t op, std::int32_t offset, unsigned base) {
    return memory_access(5, op, offset, base);
}
std::int32_t Nanomips::synci(unsigned base, std::int32_t offset) {
    return memory_access(6, synci_hint, offset, base);
}

// Writes the instruction in the form its offset fits. An offset that fits no form is reached
// in steps: the address register is moved by ADDIU[32] (up to +0xFFFF) or ADDIU[NEG] (up to
// -0xFFF each), the instruction takes the rest, and the base is moved back. A load whose rt is
// neither the base nor register 0 builds the address in rt instead and leaves the base alone.
// Returns the position of the first instruction written.
std::int32_t Nanomips::memory_access(std::uint32_t kind, unsigned rt, std::int32_t offset,
                                     unsigned base) {
    static const memory_form* const forms[] = {&lw_form,    &sw_form,     &lwe_form,  &swe_form,
                                               &cache_form, &cachee_form, &synci_form};
    const memory_form& form = *forms[kind];
    rt &= 0x1Fu;
    base &= 0x1Fu;

    const std::int32_t low_max = form.has_u12 ? u12_max : s9_max;
    const auto write = [&](unsigned address_register, std::int32_t low) {
        if (form.has_u12 && low >= 0) {
            return emit(u12_word(form, rt, address_register, low));
        }
        return emit(s9_word(form, rt, address_register, low));
    };
    if (offset >= s9_min && offset <= low_max) {
        return write(base, offset);
    }

    // The distance the address register must move so that the rest fits.
    const std::int64_t low = offset > low_max ? low_max : s9_min;
    const std::int64_t adjust = static_cast<std::int64_t>(offset) - low;
    if (adjust > static_cast<std::int64_t>(max_u16) ||
        -adjust > static_cast<std::int64_t>(max_u16)) {
        out_of_reach(form, offset);
    }
    const bool into_rt = form.load && rt != base && rt != 0;
    // Moving the base is wrong when the instruction reads or writes the base as data, and
    // impossible for register 0.
    if (!into_rt && (base == 0 || (form.rt_is_register && rt == base))) {
        out_of_reach(form, offset);
    }
    const unsigned address_register = into_rt ? rt : base;

    // Moves `to` by `amount` starting from `from`; negative amounts take several steps.
    const auto move = [&](unsigned to, unsigned from, std::int64_t amount) {
        if (amount > 0) {
            emit(addiu32(to, from, static_cast<std::uint32_t>(amount)));
            return;
        }
        std::int64_t left = -amount;
        while (left > 0) {
            const std::int64_t step = left > max_u12 ? max_u12 : left;
            emit(addiu_neg(to, from, static_cast<std::uint32_t>(step)));
            from = to;
            left -= step;
        }
    };

    const std::int32_t first = position();
    move(address_register, base, adjust);
    write(address_register, static_cast<std::int32_t>(low));
    if (!into_rt) {
        move(base, base, -adjust);
    }
    return first;
}

void Nanomips::load_immediate(unsigned reg, std::uint64_t value, bool, std::uint64_t, bool wide) {
    // nanoMIPS has no wide load-immediate here; a 32-bit value is always LUI (upper 20 bits)
    // and ORI (lower 12), so the sequence has a fixed length.
    if (wide) {
        return;
    }
    const auto v = static_cast<std::uint32_t>(value);
    lui(reg, v >> 12);
    ori(reg, reg, v & 0xFFFu);
}
