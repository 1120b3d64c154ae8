#include "jtag/chain/chain_decoding.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/os/timer.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"

#include <algorithm>
#include <iterator>

namespace {

// Log texts.
const char* const ir_too_long_text = "Error decoding JTAG chain IR > 32 bits!!\n";
const char* const chain_too_long_format = "JTAG chain longer than the %u bits scanned\n";
const char* const xilinx_text =
    "Found 4 + 2 bit TAPs assuming Xilinx FPGA and replacing with 1 6bit TAP\n";
const char* const not_mips_ir_length_text = "IR Length not equal to 5 assuming not MIPS\n";
const char* const not_dbu_ir_length_text = "IR Length not equal to 5 assuming not MIPS64r6 DBU\n";
const char* const not_mdh_ir_length_text = "IR Length not equal to 5 assuming not MIPS MDH\n";
const char* const impcode_capture_text = "IR scan of impcode didn't return bXXX01\n";
const char* const control_capture_text = "IR scan of control didn't return bXXX01\n";
const char* const mdh_control_capture_text = "IR scan of mdh control didn't return bXXX01\n";
const char* const impcode_failed_format = "Failed impcode test, impcode = 0x%08x\n";
const char* const ecr_failed_format = "Failed ECR test, ECR = 0x%08x\n";
const char* const looks_like_format = "Target looks like %s!\n";
const char* const stuck_in_reset_text = "Failed ECR check, stuck in reset \n";
const char* const waiting_text = "Waiting 5s for ProbTrap and ProbEn in ECR\n";
const char* const probe_enable_failed_text = "Failed to set probe trap and probe enable in ECR\n";
const char* const looks_like_cm_text = "Target looks like Trace Master(CM) TAP\n";
const char* const impcode_test_failed_text = "Impcode test failed\n";
const char* const looks_like_dbu_text = "Target looks like MIPS64r6 DBU\n";
const char* const looks_like_mdh_text = "Target looks like a MIPS Debug Hub (MDH)\n";
const char* const many_cores_text = "Ensure proper functionality...\n";
const char* const too_many_cores_text = "Can't scan more than 256 cores";
const char* const device_not_powered_text = "Device not powered\n";
const char* const mips64_name = "mips64";
const char* const mips32_name = "mips32";

// Error texts.
const char* const soc_not_in_table_format = "SoC %d is not in the chain table (%zu rows)";
const char* const core_not_in_soc_format = "Core %u is not one of the %u cores of SoC %d";
const char* const attention_bits_format = "Cannot read %u attention bits; at most 63";
const char* const mdh_device_format =
    "MDH device %d has no bit in the hub's registers (%u cores on the hub)";

constexpr int no_unit = 255;

// EJTAG instructions and register values.
constexpr std::uint32_t idcode_instruction = 1;
constexpr std::uint32_t impcode_instruction = 3;
constexpr std::uint32_t data_instruction = 9;
constexpr std::uint32_t control_instruction = 10;
constexpr std::uint32_t mips_ir_length = 5;
constexpr std::uint32_t impcode_must_be_clear = 0x0E9E9000;
constexpr std::uint32_t cm_impcode_must_be_clear = 0x0E9E8000;
constexpr std::uint32_t impcode_kind_mask = 0x3800;
constexpr std::uint32_t impcode_kind_core = 0x0800;
constexpr std::uint32_t impcode_kind_cm = 0x1000;
constexpr std::uint32_t impcode_kind_mdh = 0x2000;
constexpr std::uint32_t dbu_mask = 0x3801;
constexpr std::uint32_t dbu_value = 0x1801;
constexpr std::uint32_t ecr_probe_request = 0x8004C000;
constexpr std::uint32_t ecr_clear_reset = 0x0004C000;
constexpr std::uint32_t ecr_must_be_clear = 0x1F020FF7;
constexpr std::uint32_t ecr_reset_occurred = 0x80000000;
constexpr std::uint32_t ecr_probe_enabled = 0xC000; // ProbTrap and ProbEn
constexpr std::uint32_t data_pattern_low = 0x12345678;
constexpr std::uint32_t data_pattern_high = 0xAA55AA55;
constexpr unsigned reset_scan_limit = 100;
constexpr std::uint64_t probe_enable_wait_us = 5000000;

// ZEL JTAG.
constexpr std::uint32_t pnp_instruction = 0xFFFFFFFC;
constexpr std::uint32_t max_status_cores = 256;
constexpr std::uint32_t direct_status_cores = 8;

// MIPS Debug Hub registers.
constexpr std::uint32_t mdh_control_instruction = 4;
constexpr std::uint32_t mdh_status_instruction = 7;
constexpr std::uint32_t mdh_mux_instruction = 8;
constexpr std::uint32_t mdh_select_instruction = 11;
constexpr std::uint32_t mdh_hub_cores_mask = 0x7E;

constexpr unsigned mux_probe_ir_length = 32;

bool ends_in_01(std::uint32_t captured) {
    return (captured & 3u) == 1u;
}

const tdd::soc& row_of(int soc, const tdd::chain_table& table) {
    if (soc < 0 || static_cast<std::size_t>(soc) >= table.rows.size()) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text(soc_not_in_table_format, soc, table.rows.size()));
    }
    return table.rows[static_cast<std::size_t>(soc)];
}

unsigned position_of(int soc, const tdd::chain_table& table) {
    row_of(soc, table);
    return tap_position(table, static_cast<std::size_t>(soc));
}

// An IR scan of one TAP in select mode; returns the captured IR bits.
std::uint32_t ir_scan(tap& t, unsigned tap_number, unsigned ir_length, std::uint32_t value) {
    std::uint32_t captured = 0;
    t.scan_sequence(tap_number, scan_kind::ir_scan, ir_length, 1, &value, &captured, true);
    return captured;
}

// A DR scan of up to 32 bits of one TAP in select mode.
std::uint32_t dr_scan(tap& t, unsigned tap_number, unsigned bits, std::uint32_t value) {
    std::uint32_t captured = 0;
    t.scan_sequence(tap_number, scan_kind::dr_scan, bits, 1, &value, &captured, true);
    return captured;
}

unsigned ir_length_at(tap& t, unsigned tap_number) {
    const std::vector<std::uint8_t> lengths = t.ir_lengths();
    return tap_number < lengths.size() ? lengths[tap_number] : 0;
}

// The common start of the MIPS tests: a 5-bit IR and an IMPCODE instruction that captures 01.
// Returns whether the IMPCODE register is selected.
bool select_impcode(int soc, tap& t, unsigned tap_number, const char* source,
                    const char* wrong_length_text) {
    if (ir_length_at(t, tap_number) != mips_ir_length) {
        log_message(soc, no_unit, server_log_level::info, source, "%s", wrong_length_text);
        return false;
    }
    if (!ends_in_01(ir_scan(t, tap_number, mips_ir_length, impcode_instruction))) {
        log_message(soc, no_unit, server_log_level::info, source, "%s", impcode_capture_text);
        return false;
    }
    return true;
}

// The IMPCODE of the TAP (the IR scan's capture is not checked).
std::uint32_t read_impcode(tap& t, unsigned tap_number) {
    const std::uint32_t zero = 0;
    std::uint32_t impcode = 0;
    t.ir_dr_scan(tap_number, impcode_instruction, 32, &zero, &impcode);
    return impcode;
}

// A 32-bit register of the MDH at the row's TAP.
std::uint32_t mdh_register(tap& t, unsigned position, std::uint32_t instruction,
                           std::uint32_t value) {
    std::uint32_t captured = 0;
    t.ir_dr_scan(position, instruction, 32, &value, &captured);
    return captured;
}

// The bit of a device in the hub's select and status registers.
unsigned mdh_device_bit(int device, std::uint32_t control) {
    const int hub_cores = static_cast<int>((control >> 1) & 0x3F);
    const int bit = hub_cores + device - 1;
    if (bit < 0 || bit >= 32) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text(mdh_device_format, device, static_cast<unsigned>(hub_cores)));
    }
    return static_cast<unsigned>(bit);
}

// Host bytes (first byte most significant) to scan words (last byte in bits 0 to 7 of word 0).
void bytes_to_words(const std::uint8_t* bytes, unsigned bits, std::uint32_t* words) {
    const std::size_t count = (bits + 7) / 8;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[count - 1 - i];
        words[i / 4] |= std::uint32_t{byte} << (8 * (i % 4));
    }
}

void words_to_bytes(const std::uint32_t* words, unsigned bits, std::uint8_t* bytes) {
    const std::size_t count = (bits + 7) / 8;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t byte = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
        if (i == count - 1 && bits % 8 != 0) {
            byte &= static_cast<std::uint8_t>((1u << (bits % 8)) - 1);
        }
        bytes[count - 1 - i] = byte;
    }
}

void raw_scan(tap& t, int kind, unsigned bits, const std::uint8_t* in, std::uint8_t* out) {
    std::vector<std::uint32_t> in_words(scan_data::word_count(bits), 0);
    std::vector<std::uint32_t> out_words(in_words.size(), 0);
    if (in != nullptr) {
        bytes_to_words(in, bits, in_words.data());
    }
    t.scan_sequence(0, kind, bits, 1, in_words.data(), out_words.data(), false);
    if (out != nullptr) {
        words_to_bytes(out_words.data(), bits, out);
    }
}

} // namespace

std::vector<std::uint8_t> read_ir_lengths(tap& t) {
    t.tap_reset(reset_mode::state_machine);
    std::uint32_t words[scan_data::word_count(ir_length_scan_bits)];
    std::fill(std::begin(words), std::end(words), 0xFFFFFFFFu);
    t.scan_sequence(0, scan_kind::ir_scan, ir_length_scan_bits, 1, words, words, false);
    return decode_jtag_chain(words, std::size(words));
}

std::vector<std::uint8_t> decode_jtag_chain(const std::uint32_t* captured, std::size_t word_count) {
    const char* const source = "decode_jtag_chain";
    std::vector<std::uint8_t> lengths;
    bool previous = true;
    unsigned length = 0;
    unsigned ones_after_ones = 0;
    const std::size_t bits = word_count * 32;
    for (std::size_t i = 0; i < bits; ++i) {
        const bool bit = scan_data::get_bit(captured, i);
        if (!bit) {
            length = previous ? 2 : length + 1;
        } else if (!previous) {
            if (length > 32) {
                log_message(no_unit, no_unit, server_log_level::error, source, "%s",
                            ir_too_long_text);
                return {};
            }
            lengths.push_back(static_cast<std::uint8_t>(length));
        } else if (++ones_after_ones == 3) {
            return check_for_xilinx(std::move(lengths));
        }
        previous = bit;
    }
    // The bits ended before three ones in a row closed the chain. A run of zeros too long for
    // an IR is reported as such; otherwise the chain goes on beyond the scan. Either way the
    // positions of the TAPs found are unknown.
    if (!previous && length > 32) {
        log_message(no_unit, no_unit, server_log_level::error, source, "%s", ir_too_long_text);
    } else {
        log_message(no_unit, no_unit, server_log_level::error, source, chain_too_long_format,
                    static_cast<unsigned>(bits));
    }
    return {};
}

std::vector<std::uint8_t> check_for_xilinx(std::vector<std::uint8_t> ir_lengths) {
    for (std::size_t i = 0; i + 1 < ir_lengths.size(); ++i) {
        if (ir_lengths[i] == 2 && ir_lengths[i + 1] == 4) {
            ir_lengths[i] = 6;
            ir_lengths.erase(ir_lengths.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            log_message(no_unit, no_unit, server_log_level::warning, "check_for_xilinx", "%s",
                        xilinx_text);
        }
    }
    return ir_lengths;
}

std::vector<std::optional<std::uint32_t>> read_idcodes(tap& t, std::size_t tap_count) {
    t.tap_reset(reset_mode::state_machine);
    const std::size_t bits = 32 * tap_count;
    std::vector<std::uint32_t> words(scan_data::word_count(bits), 0xFFFFFFFFu);
    if (bits != 0) {
        t.scan_sequence(0, scan_kind::dr_scan, static_cast<unsigned>(bits), 1, words.data(),
                        words.data(), false);
    }
    std::vector<std::optional<std::uint32_t>> idcodes;
    std::size_t at = 0;
    for (std::size_t n = 0; n < tap_count; ++n) {
        if (!scan_data::get_bit(words.data(), at)) {
            idcodes.emplace_back(); // BYPASS captures a 0
            ++at;
            continue;
        }
        std::uint32_t idcode = 0;
        for (unsigned b = 0; b < 32; ++b) {
            if (scan_data::get_bit(words.data(), at + b)) {
                idcode |= std::uint32_t{1} << b;
            }
        }
        idcodes.emplace_back(idcode);
        at += 32;
    }
    return idcodes;
}

std::optional<std::size_t> find_known_soc(const std::vector<tdd::soc>& rows, std::uint32_t idcode) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].jtag_id == idcode) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<chain_tap> identify_chain(tap& t, const std::vector<tdd::soc>& rows) {
    const std::vector<std::uint8_t> lengths = read_ir_lengths(t);
    t.set_ir_lengths(lengths);
    const auto idcodes = read_idcodes(t, lengths.size());
    std::vector<chain_tap> taps(lengths.size());
    for (std::size_t i = 0; i < taps.size(); ++i) {
        taps[i].ir_length = lengths[i];
        taps[i].idcode = idcodes[i];
        if (idcodes[i]) {
            taps[i].known_row = find_known_soc(rows, *idcodes[i]);
        }
    }
    return taps;
}

unsigned tap_position(const tdd::chain_table& table, std::size_t soc) {
    unsigned position = 0;
    for (std::size_t i = 0; i < soc && i < table.rows.size(); ++i) {
        position += table.rows[i].taps_per_soc;
    }
    return position;
}

bool has_attention_instruction(const tdd::soc& row) {
    return row.j_zel_attn != 0 && row.j_zel_attn != tdd::not_given;
}

bool has_status_instruction(const tdd::soc& row) {
    return row.j_zel_status != 0 && row.j_zel_status != tdd::not_given;
}

bool is_mips_target_by_tap_num(int soc, tap& t, unsigned tap_number, bool& is_64bit) {
    const char* const source = "is_mips_target_by_tap_num";
    is_64bit = false;
    if (!select_impcode(soc, t, tap_number, source, not_mips_ir_length_text)) {
        return false;
    }
    const std::uint32_t impcode = dr_scan(t, tap_number, 32, 0);
    if ((impcode & impcode_must_be_clear) != 0 || (impcode >> 29) == 0) {
        log_message(soc, no_unit, server_log_level::warning, source, impcode_failed_format,
                    impcode);
        return false;
    }
    is_64bit = (impcode & 1u) != 0;
    const char* const name = is_64bit ? mips64_name : mips32_name;

    if (!ends_in_01(ir_scan(t, tap_number, mips_ir_length, control_instruction))) {
        log_message(soc, no_unit, server_log_level::info, source, "%s", control_capture_text);
        return false;
    }
    const std::uint32_t ecr = dr_scan(t, tap_number, 32, ecr_probe_request);
    if ((ecr & ecr_must_be_clear) != 0) {
        log_message(soc, no_unit, server_log_level::warning, source, ecr_failed_format, ecr);
        return false;
    }
    if ((impcode & impcode_kind_mask) == impcode_kind_core) {
        log_message(soc, no_unit, server_log_level::info, source, looks_like_format, name);
        return true;
    }

    // The data register must hold what was written to it.
    if (!ends_in_01(ir_scan(t, tap_number, mips_ir_length, data_instruction))) {
        log_message(soc, no_unit, server_log_level::info, source, "%s", control_capture_text);
        return false;
    }
    const unsigned width = is_64bit ? 64 : 32;
    const std::uint32_t pattern[2] = {data_pattern_low, is_64bit ? data_pattern_high : 0};
    std::uint32_t first[2] = {0, 0};
    std::uint32_t second[2] = {0, 0};
    t.scan_sequence(tap_number, scan_kind::dr_scan, width, 1, pattern, first, true);
    t.scan_sequence(tap_number, scan_kind::dr_scan, width, 1, first, second, true);
    if (second[0] == pattern[0] && (!is_64bit || second[1] == pattern[1])) {
        log_message(soc, no_unit, server_log_level::info, source, looks_like_format, name);
        return true;
    }

    // The core may be held in reset: clear the reset-occurred bit until it stays clear.
    ir_scan(t, tap_number, mips_ir_length, control_instruction);
    std::uint32_t control = ecr_reset_occurred;
    unsigned reset_scans = 0;
    while ((control & ecr_reset_occurred) != 0) {
        if (reset_scans == reset_scan_limit) {
            log_message(soc, no_unit, server_log_level::info, source, "%s", stuck_in_reset_text);
            return false;
        }
        control = dr_scan(t, tap_number, 32, ecr_clear_reset);
        ++reset_scans;
    }

    // Request a debug probe and wait for ProbTrap and ProbEn.
    control = dr_scan(t, tap_number, 32, ecr_probe_request);
    zel::timer waited;
    bool told = false;
    while ((control & ecr_probe_enabled) != ecr_probe_enabled) {
        if (waited.elapsed() >= probe_enable_wait_us) {
            log_message(soc, no_unit, server_log_level::info, source, "%s",
                        probe_enable_failed_text);
            return false;
        }
        if (!told) {
            log_message(soc, no_unit, server_log_level::info, source, "%s", waiting_text);
            told = true;
        }
        control = dr_scan(t, tap_number, 32, ecr_probe_request);
    }
    log_message(soc, no_unit, server_log_level::info, source, looks_like_format, name);
    return true;
}

bool is_mips_cm_by_tap_num(int soc, tap& t, unsigned tap_number) {
    const char* const source = "is_mips_cm_by_tap_num";
    if (!select_impcode(soc, t, tap_number, source, not_mips_ir_length_text)) {
        return false;
    }
    const std::uint32_t impcode = dr_scan(t, tap_number, 32, 0);
    if ((impcode & cm_impcode_must_be_clear) == 0 &&
        (impcode & impcode_kind_mask) == impcode_kind_cm) {
        log_message(soc, no_unit, server_log_level::info, source, "%s", looks_like_cm_text);
        return true;
    }
    log_message(soc, no_unit, server_log_level::info, source, "%s", impcode_test_failed_text);
    return false;
}

bool is_mips_target(int soc, tap& t, const tdd::chain_table& table, bool& is_64bit) {
    return is_mips_target_by_tap_num(soc, t, position_of(soc, table), is_64bit);
}

bool is_mips_cm(int soc, tap& t, const tdd::chain_table& table) {
    return is_mips_cm_by_tap_num(soc, t, position_of(soc, table));
}

bool is_mips64r6_dbu(int soc, tap& t, const tdd::chain_table& table) {
    const char* const source = "is_mips64r6_dbu";
    const unsigned position = position_of(soc, table);
    if (!select_impcode(soc, t, position, source, not_dbu_ir_length_text)) {
        return false;
    }
    const std::uint32_t impcode = dr_scan(t, position, 32, 0);
    if ((impcode & dbu_mask) == dbu_value) {
        log_message(soc, no_unit, server_log_level::info, source, "%s", looks_like_dbu_text);
        return true;
    }
    log_message(soc, no_unit, server_log_level::info, source, "%s", impcode_test_failed_text);
    return false;
}

bool is_mips_mdh(int soc, tap& t, const tdd::chain_table& table) {
    const char* const source = "is_mips_mdh";
    const unsigned position = position_of(soc, table);
    if (!select_impcode(soc, t, position, source, not_mdh_ir_length_text)) {
        return false;
    }
    const std::uint32_t impcode = dr_scan(t, position, 32, 0);
    if ((impcode & impcode_kind_mask) != impcode_kind_mdh) {
        log_message(soc, no_unit, server_log_level::info, source, "%s", impcode_test_failed_text);
        return false;
    }
    if (!ends_in_01(ir_scan(t, position, mips_ir_length, mdh_control_instruction))) {
        log_message(soc, no_unit, server_log_level::info, source, "%s", mdh_control_capture_text);
        return false;
    }
    if ((dr_scan(t, position, 32, 0) & mdh_hub_cores_mask) != 0) {
        log_message(soc, no_unit, server_log_level::info, source, "%s", looks_like_mdh_text);
        return true;
    }
    log_message(soc, no_unit, server_log_level::info, source, "%s", impcode_test_failed_text);
    return false;
}

unsigned count_mips64_cores(int soc, tap& t, unsigned first_tap) {
    unsigned count = 0;
    long highest = -1;
    const std::size_t taps = t.ir_lengths().size();
    for (unsigned n = first_tap; n < taps; ++n) {
        if (is_mips_cm_by_tap_num(soc, t, n)) {
            break;
        }
        bool is_64bit = false;
        if (!is_mips_target_by_tap_num(soc, t, n, is_64bit) || !is_64bit) {
            continue;
        }
        const std::uint32_t impcode = read_impcode(t, n);
        if ((impcode & impcode_kind_mask) != impcode_kind_core) {
            ++count;
            break;
        }
        const long number = static_cast<long>((impcode & 0x7FE) >> 1);
        if (number <= highest) {
            break;
        }
        ++count;
        highest = number;
    }
    return count;
}

std::uint32_t read_idcode(int soc, tap& t, const tdd::chain_table& table) {
    const std::uint32_t zero = 0;
    std::uint32_t idcode = 0;
    t.ir_dr_scan(position_of(soc, table), idcode_instruction, 32, &zero, &idcode);
    return idcode;
}

std::uint64_t tap_scan_identify(int soc, tap& t, const tdd::chain_table& table) {
    if (!has_attention_instruction(row_of(soc, table))) {
        return 0;
    }
    const std::uint32_t zero[2] = {0, 0};
    std::uint32_t word[2] = {0, 0};
    t.ir_dr_scan(position_of(soc, table), pnp_instruction, 64, zero, word);
    return (std::uint64_t{word[1]} << 32) | word[0];
}

std::uint32_t get_status(int soc, tap& t, std::uint8_t core, const tdd::chain_table& table) {
    const tdd::soc& row = row_of(soc, table);
    if (!has_status_instruction(row)) {
        return 0;
    }
    const std::uint32_t cores = row.core_count;
    const unsigned position = position_of(soc, table);
    if (cores > direct_status_cores) {
        log_message(soc, core, server_log_level::warning, "get_status", "%s", many_cores_text);
        if (cores > max_status_cores) {
            exceptions::raise_category_error(exceptions::code::command_fatal, too_many_cores_text);
        }
    }
    if (core >= cores) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text(core_not_in_soc_format, core, cores, soc));
    }
    std::vector<std::uint32_t> in((cores + 8) / 8, 0);
    std::vector<std::uint32_t> out(in.size(), 0);
    const unsigned bit = 4u * core;
    in[bit / 32] = 0xFu << (bit % 32);
    t.ir_dr_scan(position, row.j_zel_status, 4 * cores, in.data(), out.data());
    return (out[bit / 32] >> (bit % 32)) & 0xFu;
}

std::uint32_t read_attention_bit(int soc, tap& t, const tdd::chain_table& table) {
    return static_cast<std::uint32_t>(read_attention_bits(soc, t, 0, table));
}

std::uint64_t read_attention_bits(int soc, tap& t, unsigned count, const tdd::chain_table& table) {
    if (count > 63) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text(attention_bits_format, count));
    }
    const tdd::soc& row = row_of(soc, table);
    const std::uint32_t zero[2] = {0, 0};
    std::uint32_t value[2] = {0, 0};
    t.ir_dr_scan(position_of(soc, table), row.j_zel_attn, count + 1, zero, value);
    const std::uint64_t bits = (std::uint64_t{value[1]} << 32) | value[0];
    return count == 0 ? (bits & 1u) : (bits >> 1);
}

std::uint32_t mdh_read_control(int soc, tap& t, const tdd::chain_table& table) {
    return mdh_register(t, position_of(soc, table), mdh_control_instruction, 0);
}

void mdh_select_device(int soc, tap& t, const tdd::chain_table& table, int device) {
    const unsigned position = position_of(soc, table);
    std::uint32_t select = 0xFFFFFFFFu;
    if (device != -1) {
        const std::uint32_t control = mdh_register(t, position, mdh_control_instruction, 0);
        select &= ~(std::uint32_t{1} << mdh_device_bit(device, control));
    }
    mdh_register(t, position, mdh_select_instruction, select);
}

bool mdh_device_powered(int soc, tap& t, const tdd::chain_table& table, int device) {
    const unsigned position = position_of(soc, table);
    const std::uint32_t control = mdh_register(t, position, mdh_control_instruction, 0);
    const unsigned bit = mdh_device_bit(device, control);
    const std::uint32_t status = mdh_register(t, position, mdh_status_instruction, 0);
    return ((status >> bit) & 1u) != 0;
}

std::uint32_t mdh_read_power_status(int soc, tap& t, const tdd::chain_table& table) {
    return mdh_register(t, position_of(soc, table), mdh_status_instruction, 0);
}

std::vector<std::uint8_t> mdh_mux_in_device(int soc, tap& t, const tdd::chain_table& table,
                                            int device) {
    if (!mdh_device_powered(soc, t, table, device)) {
        log_message(soc, no_unit, server_log_level::debug, "mdh_mux_in_device", "%s",
                    device_not_powered_text);
        throw exceptions::core_not_powered(exceptions::core_not_powered_text);
    }
    mdh_select_device(soc, t, table, device);
    if (device == 0) {
        return t.ir_lengths();
    }
    mdh_register(t, position_of(soc, table), mdh_mux_instruction, std::uint32_t{1} << (device - 1));
    t.set_ir_lengths({static_cast<std::uint8_t>(mux_probe_ir_length)});
    const std::vector<std::uint8_t> lengths = read_ir_lengths(t);
    t.set_ir_lengths(lengths);
    return lengths;
}

void mdh_mux_out_device(int soc, tap& t, const tdd::chain_table& table,
                        const std::vector<std::uint8_t>& restore) {
    mdh_register(t, position_of(soc, table), mdh_mux_instruction, 0);
    t.set_ir_lengths(restore);
    mdh_select_device(soc, t, table, -1);
}

void jtag_scan_bytes(tap& t, unsigned ir_bits, const std::uint8_t* ir_in, std::uint8_t* ir_out,
                     unsigned dr_bits, const std::uint8_t* dr_in, std::uint8_t* dr_out) {
    if (ir_bits != 0) {
        raw_scan(t, scan_kind::ir_scan, ir_bits, ir_in, ir_out);
    }
    if (dr_bits != 0) {
        raw_scan(t, scan_kind::dr_scan, dr_bits, dr_in, dr_out);
    }
}

std::vector<unsigned> tap_numbers_for_cores(const std::vector<core_selection>& selections,
                                            const tdd::chain_table& table) {
    std::vector<unsigned> numbers;
    unsigned running = 0;
    for (std::size_t s = 0; s < table.rows.size(); ++s) {
        const tdd::soc& row = table.rows[s];
        if (row.tap_type == tdd::tap_types::mips_ejtag) {
            for (std::size_t c = 0; c < row.cores.size(); ++c) {
                for (const core_selection& selection : selections) {
                    if (selection.soc == s && selection.core == c) {
                        numbers.push_back(running + selection.offset);
                    }
                }
                unsigned extra_vpes = 0;
                if (row.cores[c]->form() == tdd::core_form::mips) {
                    const auto& core = static_cast<const tdd::mips_core&>(*row.cores[c]);
                    extra_vpes = (core.mvp_conf0 >> 10) & 7u;
                }
                running += 1 + extra_vpes;
            }
        } else {
            for (const core_selection& selection : selections) {
                if (selection.soc == s) {
                    numbers.push_back(running);
                }
            }
            ++running;
        }
    }
    return numbers;
}
