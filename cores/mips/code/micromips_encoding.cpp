#include "cores/mips/code/instruction_buffer.h"
#include "cores/mips/code/mips32_encoding.h"

using mips_code::all_dsp_fields;
using mips_code::field;

namespace {

// Every instruction here is the 32-bit form: the first halfword (major opcode) in bits 31..16.
constexpr std::uint32_t pool32a = 0x00u << 26;
constexpr std::uint32_t pool32i = 0x10u << 26;
constexpr std::uint32_t pool32f = 0x15u << 26;
constexpr std::uint32_t pool32s = 0x16u << 26;
constexpr std::uint32_t pool32b = 0x08u << 26;
constexpr std::uint32_t pool32c = 0x18u << 26;
constexpr std::uint32_t msa = 0x16u << 26;

// POOL32A register form: rt in 25..21, rs in 20..16, rd in 15..11, minor in 9..0.
std::uint32_t pool32a_r(std::uint32_t minor, unsigned rt, unsigned rs, unsigned rd) {
    return pool32a | field(rt, 5, 21) | field(rs, 5, 16) | field(rd, 5, 11) | minor;
}

// POOL32Axf: two registers and a 10-bit minor code ending in 111100.
std::uint32_t pool32axf(std::uint32_t minor, unsigned rt, unsigned rs) {
    return pool32a | field(rt, 5, 21) | field(rs, 5, 16) | minor;
}

// Immediate form: major opcode, rt in 25..21, rs in 20..16, 16-bit immediate.
std::uint32_t imm16(std::uint32_t major, unsigned rt, unsigned rs, std::uint32_t imm) {
    return field(major, 6, 26) | field(rt, 5, 21) | field(rs, 5, 16) | field(imm, 16, 0);
}

// CP0 moves: rt the general register, rs the CP0 register, sel in 13..11.
std::uint32_t cop0_move(std::uint32_t minor, unsigned rt, unsigned rd, unsigned sel) {
    return pool32a | field(rt, 5, 21) | field(rd, 5, 16) | field(sel, 3, 11) | minor;
}

std::uint32_t cop1_move(std::uint32_t minor, unsigned rt, unsigned fs) {
    return pool32f | field(rt, 5, 21) | field(fs, 5, 16) | minor;
}

// MSA element moves: as in MIPS32 but for the major opcode and the minor code.
std::uint32_t msa_elm(unsigned operation, unsigned df_n, unsigned ws, unsigned wd) {
    return msa | field(operation, 4, 22) | field(df_n, 6, 16) | field(ws, 5, 11) | field(wd, 5, 6) |
           0x16u;
}

// EVA and CACHEE: POOL32C with a 9-bit offset; the minor code sits in bits 15..9.
std::uint32_t eva(std::uint32_t minor, unsigned rt, unsigned base, std::int32_t offset) {
    return pool32c | field(rt, 5, 21) | field(base, 5, 16) | minor |
           field(static_cast<std::uint32_t>(offset), 9, 0);
}

// Branches count halfwords; a buffer entry is two.
std::uint32_t branch(std::uint32_t major, unsigned rs, unsigned rt, std::int32_t entries) {
    return imm16(major, rt, rs, static_cast<std::uint32_t>(entries) * 2u);
}

constexpr std::uint32_t jalr_minor = 0x0F3Cu;
constexpr std::uint32_t jalr_hb_minor = 0x1F3Cu;

} // namespace

using Micromips = Mips32InstructionBufferMicromipsEncoding;

Micromips::Mips32InstructionBufferMicromipsEncoding(bool release6)
    : Mips32InstructionBuffer(release6) {}

std::int32_t Micromips::signed_offset_limit() {
    return 0x8000;
}
std::int32_t Micromips::nop() {
    return emit(0);
}
std::int32_t Micromips::ehb() {
    return sll(0, 0, 3);
}
std::int32_t Micromips::sll(unsigned rd, unsigned rt, unsigned sa) {
    return emit(pool32a_r(0x000, rd, rt, sa));
}
std::int32_t Micromips::srl(unsigned rd, unsigned rt, unsigned sa) {
    return emit(pool32a_r(0x040, rd, rt, sa));
}
std::int32_t Micromips::sra(unsigned rd, unsigned rt, unsigned sa) {
    return emit(pool32a_r(0x080, rd, rt, sa));
}
std::int32_t Micromips::sllv(unsigned rd, unsigned rt, unsigned rs) {
    return emit(pool32a_r(0x010, rt, rs, rd));
}
std::int32_t Micromips::srlv(unsigned rd, unsigned rt, unsigned rs) {
    return emit(pool32a_r(0x050, rt, rs, rd));
}
std::int32_t Micromips::srav(unsigned rd, unsigned rt, unsigned rs) {
    return emit(pool32a_r(0x090, rt, rs, rd));
}
std::int32_t Micromips::jr(unsigned rs) {
    return emit(pool32axf(jalr_minor, 0, rs));
}
std::int32_t Micromips::jr_hb(unsigned rs) {
    return emit(pool32axf(jalr_hb_minor, 0, rs));
}
std::int32_t Micromips::jalr(unsigned rs) {
    return jalr(31, rs);
}
std::int32_t Micromips::jalr(unsigned rd, unsigned rs) {
    return emit(pool32axf(jalr_minor, rd, rs));
}
std::int32_t Micromips::jalr_hb(unsigned rd, unsigned rs) {
    return emit(pool32axf(jalr_hb_minor, rd, rs));
}
std::int32_t Micromips::movz(unsigned rd, unsigned rs, unsigned rt) {
    return emit(pool32a_r(0x058, rt, rs, rd));
}
std::int32_t Micromips::movn(unsigned rd, unsigned rs, unsigned rt) {
    return emit(pool32a_r(0x018, rt, rs, rd));
}
std::int32_t Micromips::syscall(std::uint32_t code) {
    return emit(pool32a | field(code, 10, 16) | 0x8B7Cu);
}
std::int32_t Micromips::brk(std::uint32_t code) {
    return emit(pool32a | field(code, 20, 6) | 0x07u);
}
std::int32_t Micromips::sync() {
    return emit(pool32axf(0x6B7C, 0, 0));
}
// HI/LO moves: the plain forms for accumulator 0, the DSP forms (accumulator in 15..14)
// otherwise.
std::int32_t Micromips::mfhi(unsigned ac, unsigned rd) {
    return emit(ac == 0 ? pool32axf(0x0D7C, 0, rd) : pool32axf(0x007C | field(ac, 2, 14), 0, rd));
}
std::int32_t Micromips::mflo(unsigned ac, unsigned rd) {
    return emit(ac == 0 ? pool32axf(0x1D7C, 0, rd) : pool32axf(0x107C | field(ac, 2, 14), 0, rd));
}
std::int32_t Micromips::mthi(unsigned ac, unsigned rs) {
    return emit(ac == 0 ? pool32axf(0x2D7C, 0, rs) : pool32axf(0x207C | field(ac, 2, 14), 0, rs));
}
std::int32_t Micromips::mtlo(unsigned ac, unsigned rs) {
    return emit(ac == 0 ? pool32axf(0x3D7C, 0, rs) : pool32axf(0x307C | field(ac, 2, 14), 0, rs));
}
std::int32_t Micromips::mult(unsigned rs, unsigned rt) {
    return emit(pool32axf(0x8B3C, rt, rs));
}
std::int32_t Micromips::multu(unsigned rs, unsigned rt) {
    return emit(pool32axf(0x9B3C, rt, rs));
}
std::int32_t Micromips::beq(unsigned rs, unsigned rt, std::int32_t offset) {
    return emit(branch(0x25, rs, rt, offset));
}
std::int32_t Micromips::bne(unsigned rs, unsigned rt, std::int32_t offset) {
    return emit(branch(0x2D, rs, rt, offset));
}
std::int32_t Micromips::ori(unsigned rt, unsigned rs, std::uint32_t imm) {
    return emit(imm16(0x14, rt, rs, imm));
}
std::int32_t Micromips::xori(unsigned rt, unsigned rs, std::uint32_t imm) {
    return emit(imm16(0x1C, rt, rs, imm));
}
std::int32_t Micromips::addiu(unsigned rt, unsigned rs, std::uint32_t imm) {
    return emit(imm16(0x0C, rt, rs, imm));
}
std::int32_t Micromips::lui(unsigned rt, std::uint32_t imm) {
    // Release 6 replaced LUI by AUI; AUI from register 0 loads the same value.
    if (release6()) {
        return emit(imm16(0x04, rt, 0, imm));
    }
    return emit(pool32i | field(0x0D, 5, 21) | field(rt, 5, 16) | field(imm, 16, 0));
}
std::int32_t Micromips::sw(unsigned rt, std::int32_t offset, unsigned base) {
    return emit(imm16(0x3E, rt, base, static_cast<std::uint32_t>(offset)));
}
std::int32_t Micromips::lw(unsigned rt, std::int32_t offset, unsigned base) {
    return emit(imm16(0x3F, rt, base, static_cast<std::uint32_t>(offset)));
}
std::int32_t Micromips::sd(unsigned rt, std::int32_t offset, unsigned base) {
    return emit(imm16(0x36, rt, base, static_cast<std::uint32_t>(offset)));
}
std::int32_t Micromips::ld(unsigned rt, std::int32_t offset, unsigned base) {
    return emit(imm16(0x37, rt, base, static_cast<std::uint32_t>(offset)));
}
std::int32_t Micromips::mfc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(cop0_move(0x00FC, rt, rd, sel));
}
std::int32_t Micromips::mtc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(cop0_move(0x02FC, rt, rd, sel));
}
std::int32_t Micromips::mfhc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(cop0_move(0x00F4, rt, rd, sel));
}
std::int32_t Micromips::mthc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(cop0_move(0x02F4, rt, rd, sel));
}
std::int32_t Micromips::mfgc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(cop0_move(0x04FC, rt, rd, sel));
}
std::int32_t Micromips::mtgc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(cop0_move(0x06FC, rt, rd, sel));
}
std::int32_t Micromips::dmfc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(pool32s | (cop0_move(0x00FC, rt, rd, sel) & 0x03FFFFFFu));
}
std::int32_t Micromips::dmtc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(pool32s | (cop0_move(0x02FC, rt, rd, sel) & 0x03FFFFFFu));
}
// The compressed encodings have no 64-bit guest CP0 moves.
std::int32_t Micromips::dmfgc0(unsigned, unsigned, unsigned) {
    return position();
}
std::int32_t Micromips::dmtgc0(unsigned, unsigned, unsigned) {
    return position();
}
std::int32_t Micromips::and_(unsigned rd, unsigned rs, unsigned rt) {
    return emit(pool32a_r(0x250, rt, rs, rd));
}
std::int32_t Micromips::or_(unsigned rd, unsigned rs, unsigned rt) {
    return emit(pool32a_r(0x290, rt, rs, rd));
}
std::int32_t Micromips::addu(unsigned rd, unsigned rs, unsigned rt) {
    return emit(pool32a_r(0x150, rt, rs, rd));
}
std::int32_t Micromips::sltu(unsigned rd, unsigned rs, unsigned rt) {
    return emit(pool32a_r(0x390, rt, rs, rd));
}
std::int32_t Micromips::dsll(unsigned rd, unsigned rt, unsigned sa) {
    return emit(pool32s | field(rd, 5, 21) | field(rt, 5, 16) | field(sa, 5, 11) | 0x000u);
}
void Micromips::ins(unsigned rt, unsigned rs, unsigned pos, unsigned size) {
    emit(pool32a | field(rt, 5, 21) | field(rs, 5, 16) | field(pos + size - 1, 5, 11) |
         field(pos, 5, 6) | 0x0Cu);
}
// MT moves: the general register in 25..21, the other context's register in 20..16.
std::int32_t Micromips::mftr(unsigned rd, unsigned rt, unsigned uh, unsigned sel) {
    return emit(pool32a | field(rd, 5, 21) | field(rt, 5, 16) | field(uh >> 1, 1, 10) |
                field(sel, 3, 4) | field(uh, 1, 3) | 0x0Eu);
}
std::int32_t Micromips::mttr(unsigned rt, unsigned rd, unsigned uh, unsigned sel) {
    return emit(pool32a | field(rt, 5, 21) | field(rd, 5, 16) | field(uh >> 1, 1, 10) |
                field(sel, 3, 4) | field(uh, 1, 3) | 0x06u);
}
std::int32_t Micromips::mfc1(unsigned rt, unsigned fs) {
    return emit(cop1_move(0x203B, rt, fs));
}
std::int32_t Micromips::mtc1(unsigned rt, unsigned fs) {
    return emit(cop1_move(0x283B, rt, fs));
}
std::int32_t Micromips::mfhc1(unsigned rt, unsigned fs) {
    return emit(cop1_move(0x303B, rt, fs));
}
std::int32_t Micromips::mthc1(unsigned rt, unsigned fs) {
    return emit(cop1_move(0x383B, rt, fs));
}
std::int32_t Micromips::cfc1(unsigned rt, unsigned fs) {
    return emit(cop1_move(0x103B, rt, fs));
}
std::int32_t Micromips::ctc1(unsigned rt, unsigned fs) {
    return emit(cop1_move(0x183B, rt, fs));
}
std::int32_t Micromips::copy_u_w(unsigned rd, unsigned ws, unsigned n) {
    return emit(msa_elm(0x3, 0x30u | (n & 0x3u), ws, rd));
}
std::int32_t Micromips::insert_w(unsigned wd, unsigned n, unsigned rs) {
    return emit(msa_elm(0x4, 0x30u | (n & 0x3u), rs, wd));
}
std::int32_t Micromips::ctcmsa(unsigned cd, unsigned rs) {
    return emit(msa_elm(0x0, 0x3E, rs, cd));
}
std::int32_t Micromips::cfcmsa(unsigned rd, unsigned cs) {
    return emit(msa_elm(0x1, 0x3E, cs, rd));
}
std::int32_t Micromips::rddsp(unsigned rd) {
    return emit(pool32axf(0x067C | (all_dsp_fields << 14), rd, 0));
}
std::int32_t Micromips::wrdsp(unsigned rs) {
    return emit(pool32axf(0x167C | (all_dsp_fields << 14), rs, 0));
}
std::int32_t Micromips::cache(std::uint32_t op, std::int32_t offset, unsigned base) {
    return emit(pool32b | field(op, 5, 21) | field(base, 5, 16) | 0x6000u |
                field(static_cast<std::uint32_t>(offset), 12, 0));
}
std::int32_t Micromips::cachee(std::uint32_t op, std::int32_t offset, unsigned base) {
    return emit(eva(0xA600, op, base, offset));
}
std::int32_t Micromips::lwe(unsigned rt, std::int32_t offset, unsigned base) {
    return emit(eva(0x6E00, rt, base, offset));
}
std::int32_t Micromips::swe(unsigned rt, std::int32_t offset, unsigned base) {
    return emit(eva(0xAE00, rt, base, offset));
}
std::int32_t Micromips::synci(unsigned base, std::int32_t offset) {
    // Release 6 moved SYNCI within POOL32I.
    const std::uint32_t minor = release6() ? 0x0C : 0x10;
    return emit(pool32i | field(minor, 5, 21) | field(base, 5, 16) |
                field(static_cast<std::uint32_t>(offset), 16, 0));
}
std::int32_t Micromips::deret() {
    return emit(pool32axf(0xE37C, 0, 0));
}
std::int32_t Micromips::tlbp() {
    return emit(pool32axf(0x037C, 0, 0));
}
std::int32_t Micromips::tlbr() {
    return emit(pool32axf(0x137C, 0, 0));
}
std::int32_t Micromips::tlbwi() {
    return emit(pool32axf(0x237C, 0, 0));
}
std::int32_t Micromips::tlbgp() {
    return emit(pool32axf(0x017C, 0, 0));
}
std::int32_t Micromips::tlbgr() {
    return emit(pool32axf(0x117C, 0, 0));
}
std::int32_t Micromips::tlbgwi() {
    return emit(pool32axf(0x217C, 0, 0));
}
std::int32_t Micromips::rdpgpr(unsigned rd, unsigned rt) {
    return emit(pool32axf(0xE17C, rd, rt));
}
std::int32_t Micromips::wrpgpr(unsigned rd, unsigned rt) {
    return emit(pool32axf(0xF17C, rd, rt));
}
void Micromips::load_immediate(unsigned reg, std::uint64_t value, bool holds_previous,
                               std::uint64_t previous, bool wide) {
    mips_code::load_immediate_16(*this, reg, value, holds_previous, previous, wide);
}
