#include "cores/mips/code/mips32_encoding.h"

namespace mips_code {

void load_immediate_16(Mips32InstructionBuffer& buffer, unsigned reg, std::uint64_t value,
                       bool holds_previous, std::uint64_t previous, bool wide) {
    if (!wide) {
        const auto v = static_cast<std::uint32_t>(value);
        const auto prev = static_cast<std::uint32_t>(previous);
        if ((v & 0xFFFFu) == 0) {
            buffer.lui(reg, v >> 16);
        } else if ((v >> 16) == 0) {
            buffer.ori(reg, 0, v & 0xFFFFu);
        } else if (v >= 0xFFFF8000u) {
            buffer.addiu(reg, 0, v & 0xFFFFu);
        } else if (holds_previous && (v >> 16) == (prev >> 16)) {
            buffer.xori(reg, reg, (v ^ prev) & 0xFFFFu);
        } else {
            buffer.lui(reg, v >> 16);
            buffer.ori(reg, reg, v & 0xFFFFu);
        }
        return;
    }
    const auto hi = static_cast<std::uint32_t>(value >> 32);
    const auto lo = static_cast<std::uint32_t>(value);
    const std::uint32_t low = lo & 0xFFFFu;
    if (hi == 0 && lo < 0x10000u) {
        buffer.ori(reg, 0, lo);
    } else if ((hi == 0 && lo < 0x80000000u) ||
               (hi == 0xFFFFFFFFu && lo >= 0x80000000u && lo < 0xFFFF8000u)) {
        // LUI sign-extends, so both halves of the 64-bit space are reached this way.
        buffer.lui(reg, lo >> 16);
        if (low != 0) {
            buffer.ori(reg, reg, low);
        }
    } else if (hi == 0xFFFFFFFFu && lo >= 0xFFFF8000u) {
        buffer.addiu(reg, 0, low);
    } else {
        buffer.lui(reg, hi >> 16);
        if ((hi & 0xFFFFu) != 0) {
            buffer.ori(reg, reg, hi & 0xFFFFu);
        }
        buffer.dsll(reg, reg, 16);
        if ((lo >> 16) != 0) {
            buffer.ori(reg, reg, lo >> 16);
        }
        buffer.dsll(reg, reg, 16);
        if (low != 0) {
            buffer.ori(reg, reg, low);
        }
    }
}

} // namespace mips_code

using mips_code::all_dsp_fields;
using mips_code::field;

namespace {

// Major opcodes and function codes of the MIPS32/MIPS64 instruction set.
constexpr std::uint32_t special = 0x00u << 26;
constexpr std::uint32_t cop0 = 0x10u << 26;
constexpr std::uint32_t cop1 = 0x11u << 26;
constexpr std::uint32_t mips32_msa = 0x1Eu << 26;
constexpr std::uint32_t special3 = 0x1Fu << 26;
constexpr std::uint32_t co = 1u << 25;     // COP0 function instructions (TLB, DERET)
constexpr std::uint32_t hazard = 1u << 10; // the .HB hint of JR/JALR

std::uint32_t r_type(std::uint32_t funct, unsigned rs, unsigned rt, unsigned rd, unsigned sa) {
    return special | field(rs, 5, 21) | field(rt, 5, 16) | field(rd, 5, 11) | field(sa, 5, 6) |
           funct;
}

std::uint32_t i_type(std::uint32_t opcode, unsigned rs, unsigned rt, std::uint32_t imm) {
    return field(opcode, 6, 26) | field(rs, 5, 21) | field(rt, 5, 16) | field(imm, 16, 0);
}

// COP0 moves: MFC0 family, the rs field selects the move.
std::uint32_t mips32_cop0_move(unsigned move, unsigned rt, unsigned rd, unsigned sel) {
    return cop0 | field(move, 5, 21) | field(rt, 5, 16) | field(rd, 5, 11) | field(sel, 3, 0);
}

// VZ guest CP0 moves: rs field 3, bits 10..8 select the move.
std::uint32_t guest_cop0_move(unsigned kind, unsigned rt, unsigned rd, unsigned sel) {
    return cop0 | field(3, 5, 21) | field(rt, 5, 16) | field(rd, 5, 11) | field(kind, 3, 8) |
           field(sel, 3, 0);
}

std::uint32_t mips32_cop1_move(unsigned move, unsigned rt, unsigned fs) {
    return cop1 | field(move, 5, 21) | field(rt, 5, 16) | field(fs, 5, 11);
}

// MSA element moves (ELM format): operation in bits 25..22, df/n in 21..16.
std::uint32_t mips32_msa_elm(unsigned operation, unsigned df_n, unsigned ws, unsigned wd) {
    return mips32_msa | field(operation, 4, 22) | field(df_n, 6, 16) | field(ws, 5, 11) |
           field(wd, 5, 6) | 0x19u;
}

// EVA loads/stores and CACHEE: SPECIAL3 with a 9-bit offset.
std::uint32_t mips32_eva(std::uint32_t funct, unsigned base, unsigned rt, std::int32_t offset) {
    return special3 | field(base, 5, 21) | field(rt, 5, 16) |
           field(static_cast<std::uint32_t>(offset), 9, 7) | funct;
}

} // namespace

using Mips32 = Mips32InstructionBufferMips32Encoding;

Mips32::Mips32InstructionBufferMips32Encoding(bool release6) : Mips32InstructionBuffer(release6) {}

std::int32_t Mips32::signed_offset_limit() {
    return 0x8000;
}
std::int32_t Mips32::nop() {
    return emit(0);
}
std::int32_t Mips32::ehb() {
    return emit(r_type(0x00, 0, 0, 0, 3));
}
std::int32_t Mips32::sll(unsigned rd, unsigned rt, unsigned sa) {
    return emit(r_type(0x00, 0, rt, rd, sa));
}
std::int32_t Mips32::srl(unsigned rd, unsigned rt, unsigned sa) {
    return emit(r_type(0x02, 0, rt, rd, sa));
}
std::int32_t Mips32::sra(unsigned rd, unsigned rt, unsigned sa) {
    return emit(r_type(0x03, 0, rt, rd, sa));
}
std::int32_t Mips32::sllv(unsigned rd, unsigned rt, unsigned rs) {
    return emit(r_type(0x04, rs, rt, rd, 0));
}
std::int32_t Mips32::srlv(unsigned rd, unsigned rt, unsigned rs) {
    return emit(r_type(0x06, rs, rt, rd, 0));
}
std::int32_t Mips32::srav(unsigned rd, unsigned rt, unsigned rs) {
    return emit(r_type(0x07, rs, rt, rd, 0));
}
std::int32_t Mips32::jr(unsigned rs) {
    // Release 6 dropped JR; JALR with rd 0 is the same jump.
    return emit(release6() ? r_type(0x09, rs, 0, 0, 0) : r_type(0x08, rs, 0, 0, 0));
}
std::int32_t Mips32::jr_hb(unsigned rs) {
    return emit((release6() ? r_type(0x09, rs, 0, 0, 0) : r_type(0x08, rs, 0, 0, 0)) | hazard);
}
std::int32_t Mips32::jalr(unsigned rs) {
    return jalr(31, rs);
}
std::int32_t Mips32::jalr(unsigned rd, unsigned rs) {
    return emit(r_type(0x09, rs, 0, rd, 0));
}
std::int32_t Mips32::jalr_hb(unsigned rd, unsigned rs) {
    return emit(r_type(0x09, rs, 0, rd, 0) | hazard);
}
std::int32_t Mips32::movz(unsigned rd, unsigned rs, unsigned rt) {
    return emit(r_type(0x0A, rs, rt, rd, 0));
}
std::int32_t Mips32::movn(unsigned rd, unsigned rs, unsigned rt) {
    return emit(r_type(0x0B, rs, rt, rd, 0));
}
std::int32_t Mips32::syscall(std::uint32_t code) {
    return emit(special | field(code, 20, 6) | 0x0Cu);
}
std::int32_t Mips32::brk(std::uint32_t code) {
    return emit(special | field(code, 10, 16) | 0x0Du);
}
std::int32_t Mips32::sync() {
    return emit(0x0Fu);
}
std::int32_t Mips32::mfhi(unsigned ac, unsigned rd) {
    return emit(r_type(0x10, ac, 0, rd, 0));
}
std::int32_t Mips32::mthi(unsigned ac, unsigned rs) {
    return emit(r_type(0x11, rs, 0, ac, 0));
}
std::int32_t Mips32::mflo(unsigned ac, unsigned rd) {
    return emit(r_type(0x12, ac, 0, rd, 0));
}
std::int32_t Mips32::mtlo(unsigned ac, unsigned rs) {
    return emit(r_type(0x13, rs, 0, ac, 0));
}
std::int32_t Mips32::mult(unsigned rs, unsigned rt) {
    return emit(r_type(0x18, rs, rt, 0, 0));
}
std::int32_t Mips32::multu(unsigned rs, unsigned rt) {
    return emit(r_type(0x19, rs, rt, 0, 0));
}
std::int32_t Mips32::beq(unsigned rs, unsigned rt, std::int32_t offset) {
    return emit(i_type(0x04, rs, rt, static_cast<std::uint32_t>(offset)));
}
std::int32_t Mips32::bne(unsigned rs, unsigned rt, std::int32_t offset) {
    return emit(i_type(0x05, rs, rt, static_cast<std::uint32_t>(offset)));
}
std::int32_t Mips32::ori(unsigned rt, unsigned rs, std::uint32_t imm) {
    return emit(i_type(0x0D, rs, rt, imm));
}
std::int32_t Mips32::lui(unsigned rt, std::uint32_t imm) {
    return emit(i_type(0x0F, 0, rt, imm));
}
std::int32_t Mips32::addiu(unsigned rt, unsigned rs, std::uint32_t imm) {
    return emit(i_type(0x09, rs, rt, imm));
}
std::int32_t Mips32::xori(unsigned rt, unsigned rs, std::uint32_t imm) {
    return emit(i_type(0x0E, rs, rt, imm));
}
std::int32_t Mips32::sw(unsigned rt, std::int32_t offset, unsigned base) {
    return emit(i_type(0x2B, base, rt, static_cast<std::uint32_t>(offset)));
}
std::int32_t Mips32::lw(unsigned rt, std::int32_t offset, unsigned base) {
    return emit(i_type(0x23, base, rt, static_cast<std::uint32_t>(offset)));
}
std::int32_t Mips32::sd(unsigned rt, std::int32_t offset, unsigned base) {
    return emit(i_type(0x3F, base, rt, static_cast<std::uint32_t>(offset)));
}
std::int32_t Mips32::ld(unsigned rt, std::int32_t offset, unsigned base) {
    return emit(i_type(0x37, base, rt, static_cast<std::uint32_t>(offset)));
}
std::int32_t Mips32::mfc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(mips32_cop0_move(0x00, rt, rd, sel));
}
std::int32_t Mips32::dmfc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(mips32_cop0_move(0x01, rt, rd, sel));
}
std::int32_t Mips32::mfhc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(mips32_cop0_move(0x02, rt, rd, sel));
}
std::int32_t Mips32::mtc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(mips32_cop0_move(0x04, rt, rd, sel));
}
std::int32_t Mips32::dmtc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(mips32_cop0_move(0x05, rt, rd, sel));
}
std::int32_t Mips32::mthc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(mips32_cop0_move(0x06, rt, rd, sel));
}
std::int32_t Mips32::mfgc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(guest_cop0_move(0, rt, rd, sel));
}
std::int32_t Mips32::dmfgc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(guest_cop0_move(1, rt, rd, sel));
}
std::int32_t Mips32::mtgc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(guest_cop0_move(2, rt, rd, sel));
}
std::int32_t Mips32::dmtgc0(unsigned rt, unsigned rd, unsigned sel) {
    return emit(guest_cop0_move(3, rt, rd, sel));
}
std::int32_t Mips32::and_(unsigned rd, unsigned rs, unsigned rt) {
    return emit(r_type(0x24, rs, rt, rd, 0));
}
std::int32_t Mips32::or_(unsigned rd, unsigned rs, unsigned rt) {
    return emit(r_type(0x25, rs, rt, rd, 0));
}
std::int32_t Mips32::addu(unsigned rd, unsigned rs, unsigned rt) {
    return emit(r_type(0x21, rs, rt, rd, 0));
}
std::int32_t Mips32::sltu(unsigned rd, unsigned rs, unsigned rt) {
    return emit(r_type(0x2B, rs, rt, rd, 0));
}
std::int32_t Mips32::dsll(unsigned rd, unsigned rt, unsigned sa) {
    return emit(r_type(0x38, 0, rt, rd, sa));
}
void Mips32::ins(unsigned rt, unsigned rs, unsigned pos, unsigned size) {
    emit(special3 | field(rs, 5, 21) | field(rt, 5, 16) | field(pos + size - 1, 5, 11) |
         field(pos, 5, 6) | 0x04u);
}
std::int32_t Mips32::mftr(unsigned rd, unsigned rt, unsigned uh, unsigned sel) {
    return emit(cop0 | field(0x08, 5, 21) | field(rt, 5, 16) | field(rd, 5, 11) | field(uh, 2, 4) |
                field(sel, 3, 0));
}
std::int32_t Mips32::mttr(unsigned rt, unsigned rd, unsigned uh, unsigned sel) {
    return emit(cop0 | field(0x0C, 5, 21) | field(rt, 5, 16) | field(rd, 5, 11) | field(uh, 2, 4) |
                field(sel, 3, 0));
}
std::int32_t Mips32::mfc1(unsigned rt, unsigned fs) {
    return emit(mips32_cop1_move(0x00, rt, fs));
}
std::int32_t Mips32::cfc1(unsigned rt, unsigned fs) {
    return emit(mips32_cop1_move(0x02, rt, fs));
}
std::int32_t Mips32::mfhc1(unsigned rt, unsigned fs) {
    return emit(mips32_cop1_move(0x03, rt, fs));
}
std::int32_t Mips32::mtc1(unsigned rt, unsigned fs) {
    return emit(mips32_cop1_move(0x04, rt, fs));
}
std::int32_t Mips32::ctc1(unsigned rt, unsigned fs) {
    return emit(mips32_cop1_move(0x06, rt, fs));
}
std::int32_t Mips32::mthc1(unsigned rt, unsigned fs) {
    return emit(mips32_cop1_move(0x07, rt, fs));
}
std::int32_t Mips32::copy_u_w(unsigned rd, unsigned ws, unsigned n) {
    return emit(mips32_msa_elm(0x3, 0x30u | (n & 0x3u), ws, rd));
}
std::int32_t Mips32::insert_w(unsigned wd, unsigned n, unsigned rs) {
    return emit(mips32_msa_elm(0x4, 0x30u | (n & 0x3u), rs, wd));
}
std::int32_t Mips32::ctcmsa(unsigned cd, unsigned rs) {
    return emit(mips32_msa_elm(0x0, 0x3E, rs, cd));
}
std::int32_t Mips32::cfcmsa(unsigned rd, unsigned cs) {
    return emit(mips32_msa_elm(0x1, 0x3E, cs, rd));
}
std::int32_t Mips32::rddsp(unsigned rd) {
    return emit(special3 | (all_dsp_fields << 16) | field(rd, 5, 11) | (0x12u << 6) | 0x38u);
}
std::int32_t Mips32::wrdsp(unsigned rs) {
    return emit(special3 | field(rs, 5, 21) | (all_dsp_fields << 11) | (0x13u << 6) | 0x38u);
}
std::int32_t Mips32::cache(std::uint32_t op, std::int32_t offset, unsigned base) {
    if (release6()) {
        return emit(mips32_eva(0x25, base, op, offset));
    }
    return emit(i_type(0x2F, base, op, static_cast<std::uint32_t>(offset)));
}
std::int32_t Mips32::cachee(std::uint32_t op, std::int32_t offset, unsigned base) {
    return emit(mips32_eva(0x1B, base, op, offset));
}
std::int32_t Mips32::lwe(unsigned rt, std::int32_t offset, unsigned base) {
    return emit(mips32_eva(0x2F, base, rt, offset));
}
std::int32_t Mips32::swe(unsigned rt, std::int32_t offset, unsigned base) {
    return emit(mips32_eva(0x1F, base, rt, offset));
}
std::int32_t Mips32::synci(unsigned base, std::int32_t offset) {
    return emit(i_type(0x01, base, 0x1F, static_cast<std::uint32_t>(offset)));
}
std::int32_t Mips32::deret() {
    return emit(cop0 | co | 0x1Fu);
}
std::int32_t Mips32::tlbr() {
    return emit(cop0 | co | 0x01u);
}
std::int32_t Mips32::tlbwi() {
    return emit(cop0 | co | 0x02u);
}
std::int32_t Mips32::tlbp() {
    return emit(cop0 | co | 0x08u);
}
std::int32_t Mips32::tlbgr() {
    return emit(cop0 | co | 0x09u);
}
std::int32_t Mips32::tlbgwi() {
    return emit(cop0 | co | 0x0Au);
}
std::int32_t Mips32::tlbgp() {
    return emit(cop0 | co | 0x10u);
}
std::int32_t Mips32::rdpgpr(unsigned rd, unsigned rt) {
    return emit(mips32_cop0_move(0x0A, rt, rd, 0));
}
std::int32_t Mips32::wrpgpr(unsigned rd, unsigned rt) {
    return emit(mips32_cop0_move(0x0E, rt, rd, 0));
}
void Mips32::load_immediate(unsigned reg, std::uint64_t value, bool holds_previous,
                            std::uint64_t previous, bool wide) {
    mips_code::load_immediate_16(*this, reg, value, holds_previous, previous, wide);
}
