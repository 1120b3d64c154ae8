/*
 * Builds a SoC's table row, and from it the core objects, out of a register in which the chip
 * describes itself. create_from_pnp drives the work: build_tables_from_pnp scans a 32-bit word,
 * derives the full register length from it, scans again and cuts the bits into the row and one
 * descriptor per core. Memory sizes, which the register does not hold, may then be copied from a
 * built-in row before the objects are made. The bit layout is shared by pnp_scan_length and the
 * reading code, so the two must change together.
 */
#include "probe_server/session/pnp_discovery.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_decoding.h"
#include "probe_server/session/core_creation.h"
#include "probe_server/session/session_common.h"

#include <string>

namespace {

const char* const source = "build_tables_from_pnp";

const char* const pnp_word_format = "    JTAG PNP: 0x%08x\n";
const char* const not_supported_text = "    Target does not support ZEL JTAG PnP\n";
const char* const unsupported_version_format =
    "    Unsupported ZEL JTAG Version (%d) highest supported version: %d \n";
const char* const unsupported_version_text = "ZEL JTAG Version of target not supported";
const char* const supported_format =
    "    Target Supports ZEL JTAG PnP ! , version %d collecting SoC information....\n";
const char* const core_count_format = "    Number of Cores: %d\n";
const char* const latency_format = "    Additional latency in Debug Chains: %d registers\n";
const char* const too_long_format =
    "Calculated scan length greater than supported size (1000) calculated %d";
const char* const attention_format = "    Attention Instruction Encoding: %08x\n";
const char* const core_format = "    Core %d   ---  Core ID(%d): %s, Debug Rev: %d\n";
const char* const j_zel_format = "    J_ZEL   Instruction Encoding: %08x\n";
const char* const j_zel_f_format = "    J_ZEL_F Instruction Encoding: %08x\n";
const char* const j_zel_m_format = "    J_ZEL_M Instruction Encoding: %08x\n";
const char* const status_supported_text = "    Target supports JTAG Status Instruction \n";
const char* const j_zel_s_format = "    J_ZEL_S Instruction Encoding: %08x\n";
const char* const control_supported_text = "    Target supports JTAG Control Instruction \n";
const char* const j_zel_c_format = "    J_ZEL_C Instruction Encoding: %08x\n";
const char* const build_failed_text = "build from pnp failed";
const char* const create_failed_format = "Failed creating jtag_utils from PnP data: %s\n";

// Fields of the self-describing word.
constexpr unsigned signature_bits = 12;
constexpr unsigned version_shift = 12;
constexpr unsigned core_count_shift = 16;
constexpr unsigned first_latency_shift = 24;
constexpr unsigned second_latency_shift = 26;
constexpr unsigned word_bits = 32;
// Per core: 8 bits id, 4 bits debug revision, then three instructions.
constexpr unsigned core_id_bits = 8;
constexpr unsigned debug_rev_bits = 4;
// The data scanned in after the control instruction has one group of this many bits per core.
constexpr unsigned status_nibble_bits = 4;

// Values of the descriptors made from the register.
constexpr std::uint32_t korva_base = 0x04800000;
// Index of the first descriptor word after the thread types; it serves the compile-time check in
// korva_descriptor.
constexpr std::size_t first_unset_word = 40;

void log_pnp(std::uint32_t soc, int level, const char* format, std::uint32_t value) {
    log_message(static_cast<int>(soc), no_unit, level, source, format, value);
}

// Keeps the low ir_length bits, so a length of 5 uses the mask 0x1F. The length must stay below
// 32, as a shift by the full width is undefined; build_tables_from_pnp refuses anything outside 1
// to 31.
std::uint32_t instruction_for(std::uint32_t ir_length) {
    return pnp::instruction & ((std::uint32_t{1} << ir_length) - 1);
}

// Loads an instruction and passes no buffer for the bits shifted out.
void ir_scan(tap& jtag, unsigned position, unsigned ir_length, std::uint32_t value) {
    jtag.scan_sequence(position, scan_kind::ir_scan, ir_length, 1, &value, nullptr, true);
}

// Makes a descriptor with defaults for what the register does not tell; build_tables_from_pnp
// fills in the revision, the instructions, the extra shifts and the reset master. The same
// korva_core type is used for every id, including those that pnp_core_name calls something else.
std::shared_ptr<tdd::korva_core> korva_descriptor(std::uint32_t id) {
    auto descriptor = std::make_shared<tdd::korva_core>(id);
    descriptor->size = tdd::descriptor_size;
    descriptor->extra_poll_on_read = 1;
    descriptor->debug_master = tdd::not_given;
    descriptor->corereg_interlock = 0;
    descriptor->corereg_arbitrate = 0;
    descriptor->icache_size = tdd::not_given;
    descriptor->dcache_size = tdd::not_given;
    descriptor->cache_ways = tdd::not_given;
    descriptor->cache_line_size = tdd::not_given;
    descriptor->data_watch_fix = tdd::not_given;
    descriptor->cache_contexts = 1;
    descriptor->trace_version = 0;
    descriptor->korva_core_base = korva_base;
    // Replaced by copy_pnp_memory_sizes when this is the first core of a row whose id code matches
    // the built-in one.
    descriptor->core_code_mem_size = {tdd::not_given};
    descriptor->core_data_mem_size = {tdd::not_given};
    descriptor->thread_type.clear();
    // Words 40 to 53: every field after the thread types.
    std::uint32_t* const rest[] = {&descriptor->hw_break_controllers,
                                   &descriptor->hw_watch_controllers,
                                   &descriptor->global_address_registers,
                                   &descriptor->global_data_registers,
                                   &descriptor->global_accumulators,
                                   &descriptor->fpu_type,
                                   &descriptor->dsp_type,
                                   &descriptor->cache_type,
                                   &descriptor->debug_type,
                                   &descriptor->txenable0,
                                   &descriptor->korvac_id,
                                   &descriptor->core_id_reg,
                                   &descriptor->core_config2,
                                   &descriptor->core_config3};
    // Fourteen fields are listed, so descriptor_words must be 54. A record that grows stops the
    // build here until its new fields are listed too; otherwise they would keep whatever the
    // constructor left in them.
    static_assert(sizeof(rest) / sizeof(rest[0]) == tdd::descriptor_words - first_unset_word,
                  "the fields after the thread types fill the record");
    for (std::uint32_t* field : rest) {
        *field = tdd::not_given;
    }
    return descriptor;
}

} // namespace

// Reads bits start up to but not including end, with bit start landing in bit 0 of the result. For
// 32 to 36 with bits 33 and 35 set, the result is 2 + 8 = 10. An empty range gives 0, and a range
// longer than 32 bits gives its first 32.
std::uint32_t extract_bits(std::uint32_t start, std::uint32_t end,
                           const std::vector<std::uint32_t>& words) {
    std::uint32_t value = 0;
    const std::uint64_t available = std::uint64_t{words.size()} * word_bits;
    for (std::uint32_t i = 0; start + i < end && i < word_bits; ++i) {
        const std::uint64_t bit = std::uint64_t{start} + i;
        // Bits past the end of the words read as 0, and the range test keeps get_bit from being
        // called for them.
        if (bit < available && scan_data::get_bit(words.data(), static_cast<std::size_t>(bit))) {
            value |= std::uint32_t{1} << i;
        }
    }
    return value;
}

// Counts the leading word, the attention instruction, then an id, a revision and three
// instructions per core. With 5-bit instructions and 2 cores that is 32 + 5 + 2 * 27 = 91 bits for
// versions 0 and 1, 96 for version 2 and 101 from version 3 on.
std::uint32_t pnp_scan_length(std::uint32_t ir_length, std::uint32_t cores, std::uint32_t version) {
    std::uint32_t total =
        word_bits + ir_length + cores * (3 * ir_length + core_id_bits + debug_rev_bits);
    // Version 2 adds the status instruction; version 3 adds the control instruction after it.
    if (version == 2) {
        total += ir_length;
    } else if (version >= 3) {
        total += 2 * ir_length;
    }
    return total;
}

const char* pnp_core_name(std::uint32_t core_id) {
    switch (core_id) {
    case 1:
        return "KORVA";
    case 2:
        return "PYRN";
    case 3:
        return "QUV";
    case 4:
        return "KORVA2";
    case 5:
        return "ZIB";
    default:
        return "Unknown";
    }
}

// Returns false when the instruction length is out of range, the signature is absent or the
// register is too long, and throws when the version is too new. Its own writes to the row start
// after the second scan, so these early exits leave the row's old cores in place.
bool build_tables_from_pnp(std::uint32_t soc_index, tap& jtag, std::uint8_t ir_length,
                           tdd::chain_table& table) {
    if (ir_length < 1 || ir_length > 31) {
        return false;
    }
    const int soc = static_cast<int>(soc_index);
    const std::uint32_t l = ir_length;
    // Kept for row.jtag_id, which create_from_pnp compares with the built-in row.
    const std::uint32_t idcode = read_idcode(soc, jtag, table);
    jtag.tap_reset(reset_mode::both);

    const unsigned position = tap_position(table, soc_index);
    const std::uint32_t selected = instruction_for(l);
    ir_scan(jtag, position, l, selected);
    const std::uint32_t zero = 0;
    std::uint32_t word = 0;
    // A first scan of the word alone, since the length of the whole register depends on the
    // version and core count held in it.
    jtag.scan_sequence(position, scan_kind::dr_scan, word_bits, 1, &zero, &word, true);
    log_pnp(soc_index, server_log_level::info, pnp_word_format, word);

    // An absent signature is an ordinary outcome for a chip without this register, hence the info
    // level and the plain false.
    if ((word & ((1u << signature_bits) - 1)) != pnp::signature) {
        log_message(soc, no_unit, server_log_level::info, source, "%s", not_supported_text);
        return false;
    }
    const std::uint32_t version = (word >> version_shift) & 0xF;
    if (version > pnp::highest_version) {
        log_message(soc, no_unit, server_log_level::error, source, unsupported_version_format,
                    static_cast<int>(version), static_cast<int>(pnp::highest_version));
        throw exceptions::command_error(exceptions::code::jtag_library_version,
                                        unsupported_version_text);
    }
    const std::uint32_t cores = (word >> core_count_shift) & 0xFF;
    // Two 2-bit fields are added, so the sum lies between 0 and 6.
    const std::uint32_t latency =
        ((word >> first_latency_shift) & 3) + ((word >> second_latency_shift) & 3);
    log_pnp(soc_index, server_log_level::info, supported_format, version);
    log_pnp(soc_index, server_log_level::info, core_count_format, cores);
    log_pnp(soc_index, server_log_level::info, latency_format, latency);

    const std::uint32_t total = pnp_scan_length(l, cores, version);
    // The core count is a full byte, so the word can announce far more than the limit: 255 cores
    // with 5-bit instructions already need 6922 bits. This is checked before the buffers are
    // sized.
    if (total > pnp::max_scan_bits) {
        log_pnp(soc_index, server_log_level::error, too_long_format, total);
        return false;
    }
    std::vector<std::uint32_t> bits(scan_data::word_count(total), 0);
    const std::vector<std::uint32_t> zeros(bits.size(), 0);
    // The same register is scanned again from its first bit without reloading the instruction, so
    // the word already known comes out once more.
    jtag.scan_sequence(position, scan_kind::dr_scan, total, 1, zeros.data(), bits.data(), true);

    // Running position in the register, starting past the repeated word. Each read below must be
    // followed by an advance of the same width, or every later field shifts.
    std::uint32_t at = word_bits;
    const std::uint32_t attention = extract_bits(at, at + l, bits);
    at += l;
    log_pnp(soc_index, server_log_level::info, attention_format, attention);

    // read_idcode has checked that the row exists.
    tdd::soc& row = table.rows[soc_index];
    row.jtag_id = idcode;
    row.j_zel_attn = attention;
    row.ir_length = l;
    row.core_count = cores;
    // Old cores go first; otherwise a second run on the same row would append to them.
    row.cores.clear();

    // With 5-bit instructions a core takes 8 + 4 + 15 = 27 bits, so the first starts at bit 37 and
    // the second at 64.
    for (std::uint32_t k = 0; k < cores; ++k) {
        const std::uint32_t id = extract_bits(at, at + core_id_bits, bits);
        at += core_id_bits;
        const std::uint32_t revision = extract_bits(at, at + debug_rev_bits, bits);
        at += debug_rev_bits;
        const std::uint32_t j_zel = extract_bits(at, at + l, bits);
        at += l;
        const std::uint32_t j_zel_f = extract_bits(at, at + l, bits);
        at += l;
        const std::uint32_t j_zel_m = extract_bits(at, at + l, bits);
        at += l;
        log_message(soc, no_unit, server_log_level::info, source, core_format,
                    static_cast<int>(k + 1), static_cast<int>(id), pnp_core_name(id),
                    static_cast<int>(revision));
        log_pnp(soc_index, server_log_level::info, j_zel_format, j_zel);
        log_pnp(soc_index, server_log_level::info, j_zel_f_format, j_zel_f);
        log_pnp(soc_index, server_log_level::info, j_zel_m_format, j_zel_m);

        std::shared_ptr<tdd::korva_core> descriptor = korva_descriptor(id);
        descriptor->debug_rev = revision;
        descriptor->j_zel = j_zel;
        descriptor->j_zel_f = j_zel_f;
        descriptor->j_zel_m = j_zel_m;
        // The register gives one latency for the SoC, so its cores all get the same value.
        descriptor->extra_shifts = latency;
        // The first core of SoC 0 has its reset master left as not given; all other cores get 0.
        descriptor->reset_master = (k == 0 && soc_index == 0) ? tdd::not_given : 0;
        row.cores.push_back(std::move(descriptor));
    }

    if (version <= 1) {
        // Written even though the register has no such fields, so that values from an earlier use
        // of the row do not remain.
        row.j_zel_status = 0;
        row.j_zel_control = 0;
        return true;
    }
    // Follows directly after the last core: bit 91 in the example of 5-bit instructions and 2
    // cores, with control at 96.
    const std::uint32_t status = extract_bits(at, at + l, bits);
    at += l;
    log_message(soc, no_unit, server_log_level::info, source, "%s", status_supported_text);
    log_pnp(soc_index, server_log_level::info, j_zel_s_format, status);
    row.j_zel_status = status;
    // One status read per core with its value dropped. It comes after the cores and the status
    // instruction are in the row, because get_status is handed the table.
    for (std::uint32_t k = 0; k < cores; ++k) {
        (void)get_status(soc, jtag, static_cast<std::uint8_t>(k), table);
    }
    if (version == 2) {
        row.j_zel_control = 0;
        return true;
    }
    const std::uint32_t control = extract_bits(at, at + l, bits);
    log_message(soc, no_unit, server_log_level::info, source, "%s", control_supported_text);
    log_pnp(soc_index, server_log_level::info, j_zel_c_format, control);
    row.j_zel_control = control;
    // Selects the register that the data scan below writes; a scan of another instruction in
    // between would send the enable bits elsewhere.
    ir_scan(jtag, position, l, control);
    const std::uint32_t control_bits = status_nibble_bits * cores;
    std::vector<std::uint32_t> enable(scan_data::word_count(control_bits), 0);
    for (std::uint32_t k = 0; k < cores; ++k) {
        // Sets the lowest bit of each core's group: with 3 cores, bits 0, 4 and 8 of 12.
        scan_data::set_bit(enable.data(), status_nibble_bits * k, true);
    }
    jtag.scan_sequence(position, scan_kind::dr_scan, control_bits, 1, enable.data(), nullptr, true);
    return true;
}

void copy_pnp_memory_sizes(tdd::soc& row, const tdd::soc& built_in) {
    // Both casts below rely on this check of the forms. If either row has no cores or another form
    // in front, the sizes stay not given and nothing is reported.
    if (row.cores.empty() || built_in.cores.empty() ||
        row.cores.front()->form() != tdd::core_form::korva ||
        built_in.cores.front()->form() != tdd::core_form::korva) {
        return;
    }
    // The first core alone receives sizes; any further cores keep theirs as not given.
    auto& target = static_cast<tdd::korva_core&>(*row.cores.front());
    const auto& template_core = static_cast<const tdd::korva_core&>(*built_in.cores.front());
    target.core_code_mem_size = template_core.core_code_mem_size;
    target.core_data_mem_size = template_core.core_data_mem_size;
}

bool create_from_pnp(std::uint32_t soc_index, std::shared_ptr<tap> jtag, std::uint8_t ir_length,
                     tdd::chain_table& table, soc::core_list& cores, probe_identity* services,
                     std::uint32_t& core_count,
                     const std::array<tdd::soc, tdd::default_table_rows>& built_in,
                     settings_manager* settings, core_creation_context values) {
    try {
        if (!build_tables_from_pnp(soc_index, *jtag, ir_length, table)) {
            // A false result is turned into an exception so that both kinds of failure end in the
            // one cleanup below.
            throw exceptions::command_error(exceptions::code::command_fatal, build_failed_text);
        }
        tdd::soc& row = table.rows[soc_index];
        // Must run before the objects are created from the row, so that they are made from
        // descriptors that already hold the sizes.
        if (row.jtag_id == built_in[pnp::memory_sizes_row].jtag_id) {
            copy_pnp_memory_sizes(row, built_in[pnp::memory_sizes_row]);
        }
        core_count = row.core_count;
        // The count of objects made replaces the one the register announced. The tap pointer is
        // moved away here, so it must not be used after this call.
        core_count = static_cast<std::uint32_t>(create_proc_objs_from_table(
            soc_index, std::move(jtag), row, cores, services, &table, settings, values));
        return true;
    } catch (const exceptions::base_exception& e) {
        log_message(static_cast<int>(soc_index), 0, server_log_level::info, "create_from_pnp",
                    create_failed_format, e.what());
        // The failure may be that the row does not exist, so the index is tested before the
        // half-built descriptors are dropped. The row's other fields keep what was written.
        if (soc_index < table.rows.size()) {
            table.rows[soc_index].cores.clear();
        }
        core_count = 0;
        return false;
    }
}
