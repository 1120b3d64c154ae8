#include "cores/access/ejtag/queued_window.h"

#include "cores/access/ejtag/debug_context.h"

#include <algorithm>

namespace queued_window {

namespace {

constexpr unsigned opcode_shift = 26;
constexpr unsigned base_shift = 21;
constexpr unsigned rt_shift = 16;
constexpr std::uint32_t register_field = 0x1Fu;
constexpr std::uint32_t offset_field = 0xFFFFu;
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
        const auto offset = static_cast<std::int16_t>(word & offset_field);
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
    std::vector<std::uint32_t> live(n + 1, scratch_registers);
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
