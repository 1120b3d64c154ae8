#include "testing/mips_board/unicorn_cpu.h"

namespace xq_testing {

namespace {

// Major opcodes (bits 31..26 of the word).
constexpr unsigned p_addiu = 0x00;
constexpr unsigned addiupc = 0x01;
constexpr unsigned move_balc = 0x02;
constexpr unsigned p32a = 0x08;
constexpr unsigned p_bal = 0x0A;
constexpr unsigned p_gp_w = 0x10;
constexpr unsigned p_gp_bh = 0x11;
constexpr unsigned p_j = 0x12;
constexpr unsigned p48i = 0x18;
constexpr unsigned p_ls_u12 = 0x21;
constexpr unsigned p_br1 = 0x22;
constexpr unsigned p_ls_s9 = 0x29;
constexpr unsigned p_br2 = 0x2A;
constexpr unsigned p_bri = 0x32;
constexpr unsigned p_lui = 0x38;

// 16-bit majors (bits 15..10 of a halfword) that load, store or branch.
constexpr unsigned p16_memory_and_flow[] = {
    0x05, 0x0D, 0x15, 0x17, 0x1D, 0x1F, 0x25, 0x2D, 0x35, 0x3D, // loads and stores
    0x06, 0x0E, 0x26, 0x2E, 0x36, // BC16 BALC16 BEQZC16 BNEZC16 P16.BR
};
constexpr unsigned p16_mv = 0x04;
// The low halfwords of DERET, ERET (ERETNC has bit 16 set as well) and WAIT.
constexpr std::uint32_t deret_low = 0xE37F;
constexpr std::uint32_t eret_low = 0xF37F;
constexpr std::uint32_t wait_low = 0xC37F;

std::uint32_t bits(std::uint32_t word, unsigned low, unsigned count) {
    return (word >> low) & ((1u << count) - 1u);
}

std::int32_t signed_bits(std::uint32_t value, unsigned width) {
    const std::uint32_t sign = 1u << (width - 1);
    return static_cast<std::int32_t>((value ^ sign) - sign);
}

bool is_16_bit(std::uint32_t halfword) {
    return ((halfword >> 12) & 1u) != 0;
}

// A 16-bit instruction that debug code here cannot run on the scratch page: a load, store or
// branch, or P16.RI with rt 0 (SYSCALL16, BREAK16, SDBBP16).
bool unsupported_16_bit(std::uint32_t halfword) {
    const unsigned major = halfword >> 10;
    for (unsigned m : p16_memory_and_flow) {
        if (major == m) {
            return true;
        }
    }
    return major == p16_mv && bits(halfword, 5, 5) == 0;
}

decoded_instruction unsupported() {
    decoded_instruction d;
    d.kind = instruction_kind::unsupported;
    return d;
}

// P.LS.U12 and P.LS.S0 / P.LS.E0 share the load-store codes in four bits: LB SB LBU - LH SH LHU -
// LW SW.
bool load_store(unsigned code, decoded_instruction& d) {
    switch (code) {
    case 0:
    case 2:
    case 4:
    case 6:
    case 8:
        d.kind = instruction_kind::load;
        break;
    case 1:
    case 5:
    case 9:
        d.kind = instruction_kind::store;
        break;
    default:
        return false;
    }
    d.size = static_cast<std::uint8_t>(code >> 2 == 0 ? 1 : code >> 2 == 1 ? 2 : 4);
    d.sign_extend = code == 0 || code == 4;
    return true;
}

} // namespace

decoded_instruction decode_nanomips(std::uint32_t word) noexcept {
    const std::uint32_t first = word >> 16;
    if (is_16_bit(first)) {
        const std::uint32_t second = word & 0xFFFFu;
        if (!is_16_bit(second) || unsupported_16_bit(first) || unsupported_16_bit(second)) {
            return unsupported();
        }
        return decoded_instruction{};
    }
    decoded_instruction d;
    const unsigned major = word >> 26;
    d.rt = static_cast<std::uint8_t>(bits(word, 21, 5));
    d.rs = static_cast<std::uint8_t>(bits(word, 16, 5));
    switch (major) {
    case p_addiu:
        // P.RI (rt 0): SDBBP[32] when bits 20..19 are 3; the rest trap on the scratch page.
        if (d.rt == 0 && bits(word, 19, 2) == 3) {
            d.kind = instruction_kind::sdbbp;
        }
        return d;
    case addiupc:
    case move_balc:
    case p_gp_w:
    case p_gp_bh:
    case p48i:
    case p_bri:
        return unsupported();
    case p_lui:
        // ALUIPC (bit 1) is PC-relative.
        return bits(word, 1, 1) != 0 ? unsupported() : d;
    case p32a:
        if (bits(word, 0, 3) == 0) {
            const unsigned minor = bits(word, 3, 7);
            if (minor == 0x06 || minor == 0x0E) {
                d.kind = minor == 0x06 ? instruction_kind::mfc0 : instruction_kind::mtc0;
                d.cp0_register = d.rs;
                d.cp0_select = static_cast<std::uint8_t>(bits(word, 11, 5));
            }
            return d;
        }
        // POOL32Axf_5: DERET; ERET, ERETNC and WAIT leave debug code's path.
        if (bits(word, 0, 16) == deret_low) {
            d.kind = instruction_kind::deret;
        } else if (bits(word, 0, 16) == eret_low || bits(word, 0, 16) == wait_low) {
            return unsupported();
        }
        return d;
    case p_bal: {
        const std::uint32_t offset = (word & 0x01FFFFFEu) | ((word & 1u) << 25);
        d.kind = instruction_kind::branch;
        d.compact = true;
        d.offset = signed_bits(offset, 26);
        d.link_register = static_cast<std::uint8_t>(bits(word, 25, 1) != 0 ? 31 : 0);
        return d;
    }
    case p_j: {
        const unsigned minor = bits(word, 12, 4);
        if (minor > 1) {
            return unsupported();
        }
        d.kind = instruction_kind::branch;
        d.compact = true;
        d.register_jump = true;
        d.link_register = d.rt;
        return d;
    }
    case p_br1:
    case p_br2: {
        if (bits(word, 14, 2) != 0) {
            return unsupported();
        }
        const std::uint32_t offset = (word & 0x3FFEu) | ((word & 1u) << 14);
        d.kind = instruction_kind::branch;
        d.compact = true;
        d.offset = signed_bits(offset, 15);
        d.condition = major == p_br1 ? branch_condition::equal : branch_condition::not_equal;
        return d;
    }
    case p_ls_u12:
        d.offset = static_cast<std::int32_t>(bits(word, 0, 12));
        if (!load_store(bits(word, 12, 4), d)) {
            d.other_memory = true;
        }
        return d;
    case p_ls_s9: {
        d.offset = signed_bits(bits(word, 0, 8) | (bits(word, 15, 1) << 8), 9);
        const unsigned group = bits(word, 8, 3);
        if ((group != 0 && group != 2) || !load_store(bits(word, 11, 4), d)) {
            d.other_memory = true;
        }
        return d;
    }
    default:
        return d;
    }
}

} // namespace xq_testing
