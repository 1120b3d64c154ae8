#include "cores/access/ejtag/queued_window.h"

#include "cores/access/ejtag/debug_context.h"

#include <algorithm>

namespace queued_window {

namespace {

constexpr unsigned opcode_shift = 26;
constexpr unsigned base_shift = 21;
constexpr unsigned rt_shift = 16;
constexpr std::uint32_t register_field = 0x1Fu;
constexpr std::uint32_t window_offset_field = 0xFFFFu;
constexpr std::uint32_t function_field = 0x3Fu;
constexpr std::uint32_t sw_opcode = 0x2Bu;
constexpr std::uint32_t sd_opcode = 0x3Fu;
constexpr std::uint32_t cop0_opcode = 0x10u;
// The MF and DMF forms of a COP0 move (the rs field).
constexpr std::uint32_t cop0_move_from = 0x00u;
constexpr std::uint32_t cop0_move_from_wide = 0x01u;
// Bits 3 to 10 of a CP0 move, zero in every move form.
constexpr std::uint32_t cop0_move_zero_field = 0x7F8u;
constexpr std::uint32_t special3_opcode = 0x1Fu;
constexpr std::uint32_t ins_function = 0x04u;
constexpr std::uint32_t dinsm_function = 0x05u;
constexpr std::uint32_t dinsu_function = 0x06u;
constexpr std::uint32_t dins_function = 0x07u;
constexpr std::uint32_t sync_mask = 0xFFFFF83Fu;
constexpr std::uint32_t sync_word = 0x0000000Fu;
constexpr std::uint32_t ehb_word = 0x000000C0u;
constexpr std::uint32_t special_opcode = 0;
constexpr std::uint32_t jr_function = 0x08u;
constexpr std::uint32_t mfhi_function = 0x10u;
constexpr std::uint32_t mflo_function = 0x12u;
// The accumulator field of MFHI and MFLO (the rs field: 0 for HI and LO, 1 to 3 for the DSP's
// further accumulators), and the fields that are zero in both.
constexpr std::uint32_t accumulator_field = 0x3u;
constexpr std::uint32_t move_from_accumulator_zero_field = (0x1Fu << rt_shift) | 0x7C0u;
constexpr std::uint32_t lui_opcode = 0x0Fu;
constexpr std::uint32_t ori_opcode = 0x0Du;
constexpr std::uint32_t addiu_opcode = 0x09u;
constexpr std::uint32_t sb_opcode = 0x28u;
constexpr std::uint32_t sh_opcode = 0x29u;
constexpr std::uint32_t lw_opcode = 0x23u;
constexpr std::uint32_t lb_opcode = 0x20u;
constexpr std::uint32_t lwu_opcode = 0x27u;
constexpr std::uint32_t daddiu_opcode = 0x19u;
constexpr std::uint32_t ld_opcode = 0x37u;
constexpr std::uint32_t cache_opcode = 0x2Fu;
constexpr std::uint32_t regimm_opcode = 0x01u;
constexpr std::uint32_t synci_rt = 0x1Fu;
// The release 6 CACHE (SPECIAL3), with its 9-bit offset in bits 7 to 15.
constexpr std::uint32_t cache_r6_function = 0x25u;
constexpr unsigned cache_r6_offset_shift = 7;
constexpr std::uint32_t cache_r6_offset_field = 0x1FFu;
// The MT and DMT forms of a COP0 move.
constexpr std::uint32_t cop0_move_to = 0x04u;
constexpr std::uint32_t cop0_move_to_wide = 0x05u;
// The hit operations a run may make on its memory's lines: invalidate (instruction and data),
// write back (with and without invalidating) and fetch and lock (instruction and data).
constexpr std::uint32_t hit_cache_ops[] = {16, 17, 21, 25, 28, 29};
// Index Load Tag and Index Store Tag, instruction and data caches.
constexpr std::uint32_t index_load_tag_ops[] = {4, 5};
constexpr std::uint32_t index_store_tag_ops[] = {8, 9};
constexpr unsigned rd_shift = 11;
// TagLo, DataLo and their selects.
constexpr std::uint32_t cache_data_cp0 = 28;
constexpr std::uint32_t jalr_function = 0x09u;

std::uint32_t scratch_bit(std::uint32_t r) {
    return (r == debug_gpr::r8 || r == debug_gpr::r9) ? 1u << r : 0u;
}

bool inserts_bits(std::uint32_t function, width w) {
    if (function == ins_function) {
        return true;
    }
    return w == width::word64 &&
           (function == dinsm_function || function == dinsu_function || function == dins_function);
}

std::uint64_t window_sign_extended(std::uint32_t value, unsigned bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    const std::uint32_t field = bits == 32 ? ~0u : (1u << bits) - 1;
    const std::uint32_t v = value & field;
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(static_cast<std::int32_t>((v ^ sign) - sign)));
}

// A register value as the core holds it: a 32-bit core's cut to 32 bits.
std::uint64_t as_held(std::uint64_t value, width w) {
    return w == width::word64 ? value : (value & 0xFFFFFFFFull);
}

bool window_within(const ram_window& ram, std::uint64_t at, unsigned bytes) {
    return at >= ram.first && at < ram.end && bytes <= ram.end - at;
}

template <std::size_t n>
bool contains(const std::uint32_t (&ops)[n], std::uint32_t op) {
    return std::find(std::begin(ops), std::end(ops), op) != std::end(ops);
}

// Whether the core reaches at without the TLB: kseg0 and kseg1 (sign-extended on a 64-bit core),
// and xkphys.
bool unmapped(std::uint64_t at, width w) {
    constexpr std::uint64_t kseg0 = 0x80000000ull;
    constexpr std::uint64_t kseg2 = 0xC0000000ull;
    constexpr std::uint64_t compat_kseg0 = 0xFFFFFFFF80000000ull;
    constexpr std::uint64_t compat_kseg2 = 0xFFFFFFFFC0000000ull;
    constexpr std::uint64_t xkphys = 0x8000000000000000ull;
    constexpr std::uint64_t xkphys_end = 0xC000000000000000ull;
    if (w == width::word32) {
        return at >= kseg0 && at < kseg2;
    }
    return (at >= compat_kseg0 && at < compat_kseg2) || (at >= xkphys && at < xkphys_end);
}

// Which unmapped segment at lies in (0 where none), so that a range may be checked to lie in one.
int unmapped_segment_of(std::uint64_t at, width w) {
    constexpr std::uint64_t kseg1 = 0xA0000000ull;
    constexpr std::uint64_t xkphys = 0x8000000000000000ull;
    if (!unmapped(at, w)) {
        return 0;
    }
    if (w == width::word64 && at >= xkphys && at < 0xC000000000000000ull) {
        return 3;
    }
    return (at & 0xFFFFFFFFull) >= kseg1 ? 2 : 1;
}

} // namespace

bool step_of(std::uint32_t word, width w, step& s) {
    s = {};
    s.word = word;
    if (word == 0 || word == ehb_word || (word & sync_mask) == sync_word) {
        return true;
    }
    const std::uint32_t opcode = word >> opcode_shift;
    const std::uint32_t rs = (word >> base_shift) & register_field;
    const std::uint32_t rt = (word >> rt_shift) & register_field;
    const bool doubleword = opcode == sd_opcode && w == width::word64;
    if ((opcode == sw_opcode || doubleword) && rs == debug_gpr::data_base) {
        const auto offset = static_cast<std::int16_t>(word & window_offset_field);
        s.reads = scratch_bit(rt);
        s.stores = true;
        s.store_bytes = doubleword ? 8 : 4;
        s.store_at =
            (debug_segment::data_region + static_cast<std::uint32_t>(std::int32_t{offset})) &
            ~(s.store_bytes - 1);
        return true;
    }
    // A CP0 read into $8 or $9 changes nothing but the register.
    const bool reads_cp0 =
        rs == cop0_move_from || (rs == cop0_move_from_wide && w == width::word64);
    if (opcode == cop0_opcode && reads_cp0 && (word & cop0_move_zero_field) == 0 &&
        scratch_bit(rt) != 0) {
        s.writes = scratch_bit(rt);
        if (((word >> rd_shift) & register_field) == cache_data_cp0) {
            s.reads = cache_data_register;
        }
        return true;
    }
    // So does a read of an accumulator half (HI, LO) into $8 or $9.
    const std::uint32_t function = word & function_field;
    if (opcode == special_opcode && (function == mfhi_function || function == mflo_function) &&
        (rs & ~accumulator_field) == 0 && (word & move_from_accumulator_zero_field) == 0 &&
        scratch_bit((word >> rd_shift) & register_field) != 0) {
        s.writes = scratch_bit((word >> rd_shift) & register_field);
        return true;
    }
    if (opcode == special3_opcode && inserts_bits(word & function_field, w) &&
        scratch_bit(rt) != 0) {
        s.reads = scratch_bit(rt) | scratch_bit(rs);
        s.writes = scratch_bit(rt);
        return true;
    }
    return false;
}

bool unmapped_range(std::uint64_t first, std::uint64_t end, width w) {
    return first < end && unmapped(first, w) && unmapped(end - 1, w) &&
           unmapped_segment_of(first, w) == unmapped_segment_of(end - 1, w);
}

bool cached_unmapped_range(std::uint64_t first, std::uint64_t end, width w) {
    return unmapped_range(first, end, w) && unmapped_segment_of(first, w) == 1;
}

bool ram_step_of(std::uint32_t word, width w, const ram_window& ram, std::uint32_t usable,
                 step& s) {
    s = {};
    s.word = word;
    const std::uint32_t opcode = word >> opcode_shift;
    const std::uint32_t rs = (word >> base_shift) & register_field;
    const std::uint32_t rt = (word >> rt_shift) & register_field;
    const std::uint32_t offset = word & window_offset_field;
    // Constants into $8 and $9.
    if (scratch_bit(rt) != 0 &&
        ((opcode == lui_opcode && rs == 0) || (opcode == addiu_opcode && rs == 0) ||
         (opcode == ori_opcode && (rs == 0 || scratch_bit(rs) != 0)))) {
        s.reads = scratch_bit(rs);
        s.writes = scratch_bit(rt);
        return true;
    }
    // TagLo and DataLo cleared.
    const bool moves_to_cp0 = rs == cop0_move_to || (rs == cop0_move_to_wide && w == width::word64);
    if (opcode == cop0_opcode && moves_to_cp0 && rt == 0 && (word & cop0_move_zero_field) == 0 &&
        ((word >> rd_shift) & register_field) == cache_data_cp0) {
        s.writes = cache_data_register;
        return true;
    }
    // Everything else goes through a base whose value is known.
    std::uint32_t base = rs;
    std::uint64_t displacement = window_sign_extended(offset, 16);
    const bool r6_cache = opcode == special3_opcode && (word & 0x7Fu) == cache_r6_function;
    if (r6_cache) {
        displacement =
            window_sign_extended((word >> cache_r6_offset_shift) & cache_r6_offset_field, 9);
    }
    if ((scratch_bit(base) & usable) == 0) {
        return false;
    }
    const std::uint64_t at = as_held(ram.value(base) + displacement, w);
    s.reads = scratch_bit(base);
    unsigned bytes = 0;
    bool loads = false;
    switch (opcode) {
    case lw_opcode:
        bytes = 4;
        loads = true;
        break;
    case ld_opcode:
        bytes = w == width::word64 ? 8 : 0;
        loads = true;
        break;
    case sw_opcode:
        bytes = 4;
        break;
    case sd_opcode:
        bytes = w == width::word64 ? 8 : 0;
        break;
    case regimm_opcode:
        if (rt != synci_rt) {
            return false;
        }
        return window_within(ram, at, 1);
    case cache_opcode:
    case special3_opcode:
        if (opcode == special3_opcode && !r6_cache) {
            return false;
        }
        if (contains(index_load_tag_ops, rt) || contains(index_store_tag_ops, rt)) {
            if (!unmapped(at, w)) {
                return false;
            }
            if (contains(index_load_tag_ops, rt)) {
                s.writes = cache_data_register;
            } else {
                s.reads |= cache_data_register;
            }
            return true;
        }
        return contains(hit_cache_ops, rt) && window_within(ram, at, 1);
    default:
        return false;
    }
    if (bytes == 0 || at % bytes != 0 || !window_within(ram, at, bytes)) {
        return false;
    }
    if (loads) {
        if (scratch_bit(rt) == 0) {
            return false;
        }
        s.writes = scratch_bit(rt);
        return true;
    }
    // A store's value comes from $0, $8 or $9.
    if (rt != 0 && scratch_bit(rt) == 0) {
        return false;
    }
    s.reads |= scratch_bit(rt);
    return true;
}

void track_constants(std::uint32_t word, width w, ram_window& ram) {
    const std::uint32_t opcode = word >> opcode_shift;
    const std::uint32_t rs = (word >> base_shift) & register_field;
    const std::uint32_t rt = (word >> rt_shift) & register_field;
    const std::uint32_t imm = word & window_offset_field;
    const std::uint32_t target = scratch_bit(rt);
    const auto set = [&](std::uint64_t value) {
        ram.known |= target;
        ram.values[rt == 9 ? 1 : 0] = as_held(value, w);
    };
    if (target != 0 && opcode == lui_opcode && rs == 0) {
        set(window_sign_extended(imm << 16, 32));
        return;
    }
    if (target != 0 && opcode == addiu_opcode && rs == 0) {
        set(window_sign_extended(imm, 16));
        return;
    }
    if (target != 0 && opcode == ori_opcode && (rs == 0 || (ram.known & scratch_bit(rs)) != 0)) {
        set((rs == 0 ? 0 : ram.value(rs)) | imm);
        return;
    }
    step s;
    if (step_of(word, w, s)) {
        ram.known &= ~s.writes;
        return;
    }
    // Loads and immediate arithmetic write rt alone.
    const bool writes_rt_alone =
        (opcode >= lb_opcode && opcode <= lwu_opcode) || opcode == ld_opcode ||
        (opcode >= addiu_opcode && opcode <= lui_opcode) || opcode == daddiu_opcode;
    if (writes_rt_alone) {
        ram.known &= ~target;
        return;
    }
    // Stores, cache operations, SYNCI and moves to CP0 write no GPR.
    const bool cop0_write =
        opcode == cop0_opcode && (rs == cop0_move_to || rs == cop0_move_to_wide);
    const bool r6_cache = opcode == special3_opcode && (word & 0x7Fu) == cache_r6_function;
    if (opcode == sw_opcode || opcode == sd_opcode || opcode == sh_opcode || opcode == sb_opcode ||
        opcode == cache_opcode || r6_cache || (opcode == regimm_opcode && rt == synci_rt) ||
        cop0_write) {
        return;
    }
    ram.known = 0;
}

bool may_branch(std::uint32_t word) {
    const std::uint32_t opcode = word >> opcode_shift;
    const std::uint32_t function = word & function_field;
    if (opcode == special_opcode) {
        return function == jr_function || function == jalr_function;
    }
    switch (opcode) {
    case 0x01u:
    case 0x02u:
    case 0x03u:
    case 0x04u:
    case 0x05u:
    case 0x06u:
    case 0x07u:
    case 0x08u:
    case 0x14u:
    case 0x15u:
    case 0x16u:
    case 0x17u:
    case 0x18u:
    case 0x32u:
    case 0x36u:
    case 0x3Au:
    case 0x3Eu:
        return true;
    case 0x10u:
    case 0x11u:
    case 0x12u:
    case 0x13u:
        // BC0 to BC3 and the release 6 BC1EQZ, BC1NEZ, BC2EQZ and BC2NEZ.
        return ((word >> base_shift) & register_field) == 0x08u ||
               ((word >> base_shift) & register_field) == 0x09u ||
               ((word >> base_shift) & register_field) == 0x0Du;
    default:
        return false;
    }
}

std::vector<int> rewind_points(const std::vector<step>& steps, std::size_t n) {
    std::vector<std::uint32_t> live(n + 1, scratch_registers | cache_data_register);
    std::vector<std::uint32_t> written_from(n + 1, 0);
    for (std::size_t j = n; j-- > 0;) {
        live[j] = (live[j + 1] & ~steps[j].writes) | steps[j].reads;
        written_from[j] = written_from[j + 1] | steps[j].writes;
    }
    std::vector<int> points(n, -1);
    for (std::size_t m = 0; m < n; ++m) {
        for (std::size_t r = m + 1; r-- > 0;) {
            if ((live[r] & written_from[m]) == 0) {
                points[m] = static_cast<int>(r);
                break;
            }
        }
    }
    return points;
}

std::vector<int> cut_to_safe_run(std::vector<step>& steps) {
    for (std::size_t n = steps.size(); n > 0; --n) {
        std::vector<int> points = rewind_points(steps, n);
        if (std::all_of(points.begin(), points.end(), [](int p) { return p >= 0; })) {
            steps.resize(n);
            return points;
        }
    }
    return {};
}

} // namespace queued_window
