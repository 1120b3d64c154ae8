#include "jtag/chain/chain_table.h"

#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"
#include "targets/core_family_names.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace tdd {

namespace {

const char* const not_aligned_text = "Data table buffer not word aligned";
const char* const record_past_end_format =
    "Data table %s at byte %zu runs past the end of the %zu bytes received";
const char* const record_too_short_format =
    "Data table %s at byte %zu has size %u, too short for its own size word";
const char* const table_past_end_format =
    "Data table of %llu bytes runs past the end of the %zu bytes received";
const char* const too_many_socs_format = "Data table announces %u SoCs; at most %u are allowed";
const char* const too_many_cores_format =
    "Data table SoC %zu announces %u cores; at most %u are allowed";
const char* const too_many_taps_format =
    "Data table SoC %zu occupies %u TAPs; at most %u are allowed";
const char* const ir_length_too_long_format =
    "Data table SoC %zu has IR length %u, longer than a chain entry can hold";
const char* const table_too_big_format =
    "Data table of %llu bytes does not fit in the %zu bytes available";
const char* const record_unwritable_format =
    "Data table record of size %u cannot hold its own size word";
const char* const list_too_long_format = "Korva core descriptor holds %zu %s; at most %u fit";

const char* const tap_type_names[] = {"legacy",
                                      "ZEL",
                                      "legacy_s",
                                      "legacy_i",
                                      "legacy_mhs",
                                      "generic_tap",
                                      "mips_ejtag",
                                      "mips_cm",
                                      "mips_oci",
                                      "mips_mdh",
                                      "arm_csight_dap",
                                      "mips_ejtag_behind_mux",
                                      "mips_cm_behind_mux",
                                      "zel_tap_behind_mux",
                                      "mips_oci_behind_mux",
                                      "generic_tap_behind_mux",
                                      "mips_oci_apb"};

// Words 2 to 27 of the MIPS form, in order.
using mips_field = std::uint32_t mips_core::*;
const mips_field mips_fields_before_config[] = {&mips_core::dcr, &mips_core::prid};
const mips_field mips_fields_after_config[] = {&mips_core::mvp_conf0,
                                               &mips_core::num_vcs,
                                               &mips_core::bev_overlay_base,
                                               &mips_core::bev_overlay_size,
                                               &mips_core::gcr_config,
                                               &mips_core::ibs,
                                               &mips_core::dbs,
                                               &mips_core::cbtc,
                                               &mips_core::trace_word_length,
                                               &mips_core::bev_base_phys,
                                               &mips_core::perfctl_count,
                                               &mips_core::watch_count,
                                               &mips_core::srsctl,
                                               &mips_core::vpeconf0,
                                               &mips_core::vpeconf1,
                                               &mips_core::tcbconfig};
constexpr std::size_t mips_config_word = 4;
constexpr std::size_t mips_reserved_word = 28;
static_assert(2 + sizeof mips_fields_before_config / sizeof mips_fields_before_config[0] ==
                  mips_config_word,
              "the MIPS configuration words follow dcr and prid");
static_assert(mips_config_word + 8 +
                      sizeof mips_fields_after_config / sizeof mips_fields_after_config[0] ==
                  mips_reserved_word,
              "the reserved MIPS words follow tcbconfig");
static_assert(mips_reserved_word + 26 == descriptor_words, "the reserved words end the record");

// Words 2 to 19 and 40 to 53 of the Korva form, in order.
using korva_field = std::uint32_t korva_core::*;
const korva_field korva_head_fields[] = {
    &korva_core::debug_rev,         &korva_core::j_zel,           &korva_core::j_zel_f,
    &korva_core::j_zel_m,           &korva_core::extra_shifts,    &korva_core::extra_poll_on_read,
    &korva_core::reset_master,      &korva_core::debug_master,    &korva_core::corereg_interlock,
    &korva_core::corereg_arbitrate, &korva_core::icache_size,     &korva_core::dcache_size,
    &korva_core::cache_ways,        &korva_core::cache_line_size, &korva_core::data_watch_fix,
    &korva_core::cache_contexts,    &korva_core::trace_version,   &korva_core::korva_core_base};
const korva_field korva_tail_fields[] = {&korva_core::hw_break_controllers,
                                         &korva_core::hw_watch_controllers,
                                         &korva_core::global_address_registers,
                                         &korva_core::global_data_registers,
                                         &korva_core::global_accumulators,
                                         &korva_core::fpu_type,
                                         &korva_core::dsp_type,
                                         &korva_core::cache_type,
                                         &korva_core::debug_type,
                                         &korva_core::txenable0,
                                         &korva_core::korvac_id,
                                         &korva_core::core_id_reg,
                                         &korva_core::core_config2,
                                         &korva_core::core_config3};
constexpr std::size_t korva_head_word = 2;
constexpr std::size_t korva_code_sizes_word = 20;
constexpr std::size_t korva_data_sizes_word = 28;
constexpr std::size_t korva_thread_types_word = 36;
constexpr std::size_t korva_tail_word = 40;
static_assert(korva_head_word + sizeof korva_head_fields / sizeof korva_head_fields[0] ==
                  korva_code_sizes_word,
              "Korva head fields end where the code sizes start");
static_assert(korva_tail_word + sizeof korva_tail_fields / sizeof korva_tail_fields[0] ==
                  descriptor_words,
              "Korva tail fields end the descriptor");

// Row words that hold counts; a short row that does not reach them keeps their defaults.
constexpr std::size_t soc_core_count_word = 6;
constexpr std::size_t soc_taps_per_soc_word = 9;

std::vector<std::uint32_t> read_list(const descriptor_word_array& words, std::size_t first,
                                     std::size_t count, std::uint32_t end) {
    std::vector<std::uint32_t> list;
    for (std::size_t i = first; i < first + count && words[i] != end; ++i) {
        list.push_back(words[i]);
    }
    return list;
}

void write_list(const std::vector<std::uint32_t>& list, std::size_t count, std::uint32_t pad,
                const char* what, descriptor_word_array& words, std::size_t first) {
    if (list.size() > count) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         zel::format_text(list_too_long_format, list.size(), what,
                                                          static_cast<unsigned>(count)));
    }
    for (std::size_t i = 0; i < count; ++i) {
        words[first + i] = i < list.size() ? list[i] : pad;
    }
}

void check_aligned(const void* pointer) {
    if (reinterpret_cast<std::uintptr_t>(pointer) % 4 != 0) {
        exceptions::raise_category_error(exceptions::code::command_fatal, not_aligned_text);
    }
}

[[noreturn]] void refuse(const std::string& text) {
    exceptions::raise_category_error(exceptions::code::bad_parameter, text);
}

std::uint32_t load_word(const std::uint8_t* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Reads a binary table of a known length, record by record, never past its end.
class table_reader {
public:
    table_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // The whole table; total receives the header size plus every record's size word.
    chain_table read(unsigned long long& total) {
        check_aligned(data_);
        chain_table table;
        if (size_ < board_size) {
            refuse(zel::format_text(record_past_end_format, "header", std::size_t{0}, size_));
        }
        table.header.size = std::max(load_word(data_), board_size);
        table.header.taps_on_chain = load_word(data_ + 4);
        table.header.soc_count = load_word(data_ + 8);
        if (table.header.size > size_) {
            refuse(zel::format_text(record_past_end_format, "header", std::size_t{0}, size_));
        }
        if (table.header.soc_count > max_socs) {
            refuse(zel::format_text(too_many_socs_format, table.header.soc_count, max_socs));
        }
        total = table.header.size;
        std::size_t offset = round_down(table.header.size);
        table.rows.reserve(table.header.soc_count);
        for (std::size_t index = 0; index < table.header.soc_count; ++index) {
            table.rows.push_back(read_soc(index, offset, total));
        }
        if (total > size_) {
            refuse(zel::format_text(table_past_end_format, total, size_));
        }
        return table;
    }

private:
    static std::size_t round_down(std::uint32_t size) { return size & ~std::uint32_t{3}; }

    // The record's words: its first min(size, N * 4) bytes over words of not_given.
    template <std::size_t N>
    std::array<std::uint32_t, N> record(const char* what, std::size_t offset,
                                        std::uint32_t& record_size) {
        if (offset > size_ || size_ - offset < 4) {
            refuse(zel::format_text(record_past_end_format, what, offset, size_));
        }
        check_aligned(data_ + offset);
        record_size = load_word(data_ + offset);
        if (record_size < 4) {
            refuse(zel::format_text(record_too_short_format, what, offset, record_size));
        }
        if (record_size > size_ - offset) {
            refuse(zel::format_text(record_past_end_format, what, offset, size_));
        }
        std::array<std::uint32_t, N> words;
        words.fill(not_given);
        std::memcpy(words.data(), data_ + offset, std::min<std::size_t>(record_size, N * 4));
        return words;
    }

    soc read_soc(std::size_t index, std::size_t& offset, unsigned long long& total) {
        std::uint32_t record_size = 0;
        const auto w = record<soc_words>("SoC row", offset, record_size);
        soc row;
        row.size = record_size;
        row.pos_in_chain = w[1];
        row.ir_length = w[2];
        row.jtag_id = w[3];
        row.j_zel_attn = w[4];
        row.tap_type = w[5];
        row.j_zel_status = w[7];
        row.j_zel_control = w[8];
        // Padding is "not given", which for a count would announce four billion entries: a row
        // too short to state a count keeps the count's default.
        if (record_size >= (soc_core_count_word + 1) * 4) {
            row.core_count = w[soc_core_count_word];
        }
        if (record_size >= (soc_taps_per_soc_word + 1) * 4) {
            row.taps_per_soc = w[soc_taps_per_soc_word];
        }
        if (row.core_count > max_cores_per_soc) {
            refuse(
                zel::format_text(too_many_cores_format, index, row.core_count, max_cores_per_soc));
        }
        if (row.taps_per_soc > max_taps_per_soc) {
            refuse(
                zel::format_text(too_many_taps_format, index, row.taps_per_soc, max_taps_per_soc));
        }
        total += record_size;
        offset += round_down(record_size);

        row.cores.reserve(row.core_count);
        for (std::uint32_t core = 0; core < row.core_count; ++core) {
            const auto words = record<descriptor_words>("core descriptor", offset, record_size);
            row.cores.push_back(make_descriptor(words));
            total += record_size;
            offset += round_down(record_size);
        }
        return row;
    }

    const std::uint8_t* data_;
    std::size_t size_;
};

// Writes records at their places in a buffer that already holds zeros.
class table_writer {
public:
    explicit table_writer(std::uint8_t* buffer) : buffer_(buffer) {}

    template <std::size_t N>
    void record(const std::array<std::uint32_t, N>& words, std::uint32_t size) {
        check_aligned(buffer_ + offset_);
        std::memcpy(buffer_ + offset_, words.data(), std::min<std::size_t>(size, N * 4));
        offset_ += size & ~std::uint32_t{3};
    }

private:
    std::uint8_t* buffer_;
    std::size_t offset_ = 0;
};

unsigned long long written_size(const chain_table& table) {
    unsigned long long total = std::max(table.header.size, board_size);
    const auto check = [](std::uint32_t size) {
        if (size < 4) {
            exceptions::raise_category_error(exceptions::code::command_fatal,
                                             zel::format_text(record_unwritable_format, size));
        }
    };
    for (const soc& row : table.rows) {
        check(row.size);
        total += row.size;
        for (const auto& core : row.cores) {
            check(core->size);
            total += core->size;
        }
    }
    return total;
}

struct chip_core {
    std::uint32_t kind;
    std::uint32_t debug_rev;
    std::uint32_t j_zel; // j_zel_f and j_zel_m follow it
    std::uint32_t icache_size;
    std::uint32_t dcache_size;
    std::uint32_t cache_type;
    std::vector<std::uint32_t> code_sizes;
    std::vector<std::uint32_t> data_sizes;
    std::vector<std::uint32_t> thread_types;
};

struct chip_row {
    std::uint32_t jtag_id;
    std::uint32_t ir_length;
    std::uint32_t tap_type;
    std::uint32_t j_zel_attn; // with j_zel_status and j_zel_control after it, 0 when none
    std::vector<chip_core> cores;
};

// Debug revisions, cache kinds and trace versions of the chips' cores.
constexpr std::uint32_t rareza_jtag_1_1 = 1;
constexpr std::uint32_t rareza_jtag_1_2 = 2;
constexpr std::uint32_t rareza_jtag_1_3 = 3;
constexpr std::uint32_t l1_only_write_through = 0;
constexpr std::uint32_t l1_only_write_back = 1;
constexpr std::uint32_t no_cache = 99;
constexpr std::uint32_t korva_16bit_trace = 1;
constexpr std::uint32_t chip_core_base = 0x04800000;
constexpr std::uint32_t master = 1;

// The caches of a chip's core: an instruction and a data cache of one size, or none.
struct chip_cache {
    std::uint32_t size;
    std::uint32_t type;
};
constexpr chip_cache uncached{0, no_cache};
constexpr chip_cache write_through(std::uint32_t size) {
    return {size, l1_only_write_through};
}
constexpr chip_cache write_back(std::uint32_t size) {
    return {size, l1_only_write_back};
}

using word_list = std::vector<std::uint32_t>;

// A chip with a legacy TAP: IR length 4, no ZEL attention register, its one Korva core at ZEL
// instruction 0x8.
chip_row legacy_chip(std::uint32_t jtag_id, std::uint32_t tap_type, std::uint32_t kind,
                     std::uint32_t debug_rev, chip_cache cache, word_list code_sizes,
                     word_list data_sizes, word_list thread_types) {
    return {jtag_id,
            4,
            tap_type,
            0,
            {{kind, debug_rev, 0x8, cache.size, cache.size, cache.type, std::move(code_sizes),
              std::move(data_sizes), std::move(thread_types)}}};
}

// A chip with the ZEL TAP: IR length 5, attention register 0x1C, a Korva core of debug revision
// 1.3 at ZEL instruction 0x10.
chip_row zel_chip(std::uint32_t jtag_id, std::uint32_t kind, chip_cache cache, word_list code_sizes,
                  word_list data_sizes, word_list thread_types) {
    return {jtag_id,
            5,
            tap_types::zel,
            0x1C,
            {{kind, rareza_jtag_1_3, 0x10, cache.size, cache.size, cache.type,
              std::move(code_sizes), std::move(data_sizes), std::move(thread_types)}}};
}

// The chip with a second core: a single-thread Jov without caches at ZEL instruction 0x14.
chip_row with_jov(chip_row row, word_list code_sizes, word_list data_sizes) {
    row.cores.push_back({core_kinds::jov, rareza_jtag_1_3, 0x14, 0, 0, no_cache,
                         std::move(code_sizes), std::move(data_sizes), word_list{0}});
    return row;
}

// The maker's Korva-family SoCs, by IDCODE.
const chip_row& chip(std::size_t index) {
    namespace k = core_kinds;
    namespace t = tap_types;
    static const chip_row chips[12] = {
        legacy_chip(0x00A1056B, t::legacy, k::korva_legacy, rareza_jtag_1_1, uncached, {0x8000},
                    {0x4000, 0x4000}, {0}),
        legacy_chip(0x00B2056B, t::legacy_s, k::korva_wob, rareza_jtag_1_2, uncached, {0x10000},
                    {0x8000, 0x8000}, {0}),
        legacy_chip(0x10B2056B, t::legacy_s, k::korva_wob, rareza_jtag_1_2, uncached, {0x20000},
                    {0x8000, 0x8000}, {0}),
        legacy_chip(0x00B3056B, t::legacy_i, k::korva_wob, rareza_jtag_1_2, write_through(0x2000),
                    {0x10000}, {0x10000, 0x10000}, {0}),
        legacy_chip(0x00B4056B, t::legacy_i, k::korva_wob, rareza_jtag_1_2, write_through(0x4000),
                    {0x20000}, {0x10000, 0x10000}, {0, 0}),
        legacy_chip(0x00B5056B, t::legacy_mhs, k::korva_wob, rareza_jtag_1_2, uncached,
                    {0x8000, 0x8000}, {0x8000, 0x8000}, {0}),
        zel_chip(0x00B6056B, k::korva_wob, write_back(0x4000), {0x40000}, {0x20000, 0x20000},
                 {0, 0}),
        zel_chip(0x00C1056B, k::korva_pyrn, write_back(0x8000), {0x40000}, {0x40000, 0x40000},
                 {0, 0}),
        zel_chip(0x10C1056B, k::korva_pyrn, write_back(0x8000), {0x80000}, {0x40000, 0x40000},
                 {0, 0, 0, 12}),
        with_jov(zel_chip(0x00C2056B, k::korva_pyrn, write_back(0x8000), {0x40000},
                          {0x40000, 0x40000}, {0, 0}),
                 {0x10000}, {0x10000}),
        with_jov(zel_chip(0x00C3056B, k::korva_pyrn, write_back(0x8000), {0x80000, 0x20000},
                          {0x40000, 0x40000, 0x10000}, {0, 0}),
                 {0x20000}, {0x20000}),
        zel_chip(0x00C4056B, k::korva_pyrn, write_back(0x10000), {0x80000}, {0x80000, 0x80000},
                 {0, 0, 0, 0}),
    };
    return chips[index];
}

soc chip_soc(const chip_row& c) {
    soc row;
    row.jtag_id = c.jtag_id;
    row.ir_length = c.ir_length;
    row.tap_type = c.tap_type;
    if (c.j_zel_attn != 0) {
        row.j_zel_attn = c.j_zel_attn;
        row.j_zel_status = c.j_zel_attn + 1;
        row.j_zel_control = c.j_zel_attn + 2;
    }
    row.core_count = static_cast<std::uint32_t>(c.cores.size());
    for (std::size_t k = 0; k < c.cores.size(); ++k) {
        const chip_core& cc = c.cores[k];
        auto core = std::make_shared<korva_core>(cc.kind);
        core->debug_rev = cc.debug_rev;
        core->j_zel = cc.j_zel;
        core->j_zel_f = cc.j_zel + 1;
        core->j_zel_m = cc.j_zel + 2;
        core->extra_poll_on_read = 1;
        core->reset_master = k == 0 ? master : 0;
        core->debug_master = k == 0 ? master : 0;
        if (cc.cache_type != no_cache) {
            core->icache_size = cc.icache_size;
            core->dcache_size = cc.dcache_size;
            core->cache_ways = 2;
            core->cache_line_size = 32;
            core->cache_contexts = 1;
        }
        core->data_watch_fix = 0;
        core->trace_version = cc.kind == core_kinds::korva_pyrn ? korva_16bit_trace : 0;
        core->korva_core_base = chip_core_base;
        core->core_code_mem_size = cc.code_sizes;
        core->core_data_mem_size = cc.data_sizes;
        core->thread_type = cc.thread_types;
        core->hw_break_controllers = 4;
        core->hw_watch_controllers = 2;
        core->global_address_registers = 8;
        core->global_data_registers = 8;
        core->global_accumulators = 2;
        core->cache_type = cc.cache_type;
        row.cores.push_back(core);
    }
    return row;
}

soc template_soc(std::uint32_t jtag_id, std::shared_ptr<core_descriptor> core) {
    soc row;
    row.jtag_id = jtag_id;
    row.cores.push_back(std::move(core));
    return row;
}

} // namespace

const char* tap_types::name(std::uint32_t tap_type) noexcept {
    return tap_type < sizeof tap_type_names / sizeof tap_type_names[0] ? tap_type_names[tap_type]
                                                                       : nullptr;
}

const char* core_kinds::name(std::uint32_t core_zel_id) noexcept {
    return targets::core_family_name(core_zel_id);
}

bool core_kinds::is_mips_form(std::uint32_t core_zel_id) noexcept {
    return core_zel_id == mips || core_zel_id == mips_cm || core_zel_id == mips_legacy ||
           core_zel_id == mips64r6;
}

core_descriptor::~core_descriptor() = default;

mips_core::mips_core(const descriptor_word_array& words) : core_descriptor(words[1]) {
    size = words[0];
    std::size_t i = 2;
    for (const mips_field field : mips_fields_before_config) {
        this->*field = words[i++];
    }
    for (std::uint32_t& c : config) {
        c = words[i++];
    }
    for (const mips_field field : mips_fields_after_config) {
        this->*field = words[i++];
    }
    for (std::uint32_t& r : reserved) {
        r = words[i++];
    }
}

descriptor_word_array mips_core::words() const {
    descriptor_word_array w{};
    w[0] = size;
    w[1] = core_zel_id;
    std::size_t i = 2;
    for (const mips_field field : mips_fields_before_config) {
        w[i++] = this->*field;
    }
    for (const std::uint32_t c : config) {
        w[i++] = c;
    }
    for (const mips_field field : mips_fields_after_config) {
        w[i++] = this->*field;
    }
    for (const std::uint32_t r : reserved) {
        w[i++] = r;
    }
    return w;
}

korva_core::korva_core(const descriptor_word_array& words) : core_descriptor(words[1]) {
    size = words[0];
    std::size_t i = korva_head_word;
    for (const korva_field field : korva_head_fields) {
        this->*field = words[i++];
    }
    core_code_mem_size = read_list(words, korva_code_sizes_word, korva_values::max_memory_sizes,
                                   korva_values::list_end_size);
    core_data_mem_size = read_list(words, korva_data_sizes_word, korva_values::max_memory_sizes,
                                   korva_values::list_end_size);
    thread_type = read_list(words, korva_thread_types_word, korva_values::max_thread_types,
                            korva_values::list_end_thread_type);
    i = korva_tail_word;
    for (const korva_field field : korva_tail_fields) {
        this->*field = words[i++];
    }
}

descriptor_word_array korva_core::words() const {
    descriptor_word_array w{};
    w[0] = size;
    w[1] = core_zel_id;
    std::size_t i = korva_head_word;
    for (const korva_field field : korva_head_fields) {
        w[i++] = this->*field;
    }
    write_list(core_code_mem_size, korva_values::max_memory_sizes, korva_values::list_end_size,
               "code memory sizes", w, korva_code_sizes_word);
    write_list(core_data_mem_size, korva_values::max_memory_sizes, korva_values::list_end_size,
               "data memory sizes", w, korva_data_sizes_word);
    write_list(thread_type, korva_values::max_thread_types, korva_values::list_end_thread_type,
               "thread types", w, korva_thread_types_word);
    i = korva_tail_word;
    for (const korva_field field : korva_tail_fields) {
        w[i++] = this->*field;
    }
    return w;
}

std::uint32_t thread_count(const korva_core& core) {
    return static_cast<std::uint32_t>(
        std::count_if(core.thread_type.begin(), core.thread_type.end(),
                      [](std::uint32_t t) { return t != korva_values::list_end_thread_type; }));
}

std::shared_ptr<core_descriptor> make_descriptor(const descriptor_word_array& words) {
    if (core_kinds::is_mips_form(words[1])) {
        return std::make_shared<mips_core>(words);
    }
    return std::make_shared<korva_core>(words);
}

bool same_descriptor(const core_descriptor& a, const core_descriptor& b) {
    if (a.form() != b.form()) {
        return false;
    }
    if (a.form() == core_form::korva) {
        const auto& ka = static_cast<const korva_core&>(a);
        const auto& kb = static_cast<const korva_core&>(b);
        if (ka.core_code_mem_size != kb.core_code_mem_size ||
            ka.core_data_mem_size != kb.core_data_mem_size || ka.thread_type != kb.thread_type) {
            return false;
        }
        // Compared field by field: words() refuses lists longer than the binary form holds.
        const auto same = [&](const korva_field field) { return ka.*field == kb.*field; };
        return ka.size == kb.size && ka.core_zel_id == kb.core_zel_id &&
               std::all_of(std::begin(korva_head_fields), std::end(korva_head_fields), same) &&
               std::all_of(std::begin(korva_tail_fields), std::end(korva_tail_fields), same);
    }
    return a.words() == b.words();
}

bool operator==(const soc& a, const soc& b) {
    if (a.size != b.size || a.pos_in_chain != b.pos_in_chain || a.ir_length != b.ir_length ||
        a.jtag_id != b.jtag_id || a.j_zel_attn != b.j_zel_attn || a.tap_type != b.tap_type ||
        a.core_count != b.core_count || a.j_zel_status != b.j_zel_status ||
        a.j_zel_control != b.j_zel_control || a.taps_per_soc != b.taps_per_soc ||
        a.cores.size() != b.cores.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.cores.size(); ++i) {
        if (a.cores[i] != b.cores[i] && !same_descriptor(*a.cores[i], *b.cores[i])) {
            return false;
        }
    }
    return true;
}

bool operator!=(const soc& a, const soc& b) {
    return !(a == b);
}

bool operator==(const chain_table& a, const chain_table& b) {
    return a.header.size == b.header.size && a.header.taps_on_chain == b.header.taps_on_chain &&
           a.header.soc_count == b.header.soc_count && a.rows == b.rows;
}

bool operator!=(const chain_table& a, const chain_table& b) {
    return !(a == b);
}

void read_table(const std::uint8_t* data, std::size_t size, chain_table& table) {
    unsigned long long total = 0;
    chain_table read = table_reader(data, size).read(total);
    table = std::move(read);
}

std::size_t write_table(const chain_table& table, std::uint8_t* buffer, std::size_t capacity) {
    check_aligned(buffer);
    const unsigned long long total = written_size(table);
    if (total > capacity) {
        refuse(zel::format_text(table_too_big_format, total, capacity));
    }
    std::memset(buffer, 0, static_cast<std::size_t>(total));
    table_writer out(buffer);
    const std::uint32_t header_size = std::max(table.header.size, board_size);
    const std::array<std::uint32_t, board_words> header{
        header_size, table.header.taps_on_chain, static_cast<std::uint32_t>(table.rows.size())};
    out.record(header, header_size);
    for (const soc& row : table.rows) {
        const std::array<std::uint32_t, soc_words> words{
            row.size,
            row.pos_in_chain,
            row.ir_length,
            row.jtag_id,
            row.j_zel_attn,
            row.tap_type,
            static_cast<std::uint32_t>(row.cores.size()),
            row.j_zel_status,
            row.j_zel_control,
            row.taps_per_soc};
        out.record(words, row.size);
        for (const auto& core : row.cores) {
            out.record(core->words(), core->size);
        }
    }
    return static_cast<std::size_t>(total);
}

std::size_t table_size(const std::uint8_t* data, std::size_t size) {
    unsigned long long total = 0;
    table_reader(data, size).read(total);
    return static_cast<std::size_t>(total);
}

std::vector<std::uint8_t> ir_lengths_of_table(const chain_table& table) {
    std::vector<std::uint8_t> lengths;
    for (std::size_t index = 0; index < table.rows.size(); ++index) {
        const soc& row = table.rows[index];
        if (row.taps_per_soc == 0) {
            continue;
        }
        if (row.taps_per_soc > max_taps_per_soc) {
            refuse(
                zel::format_text(too_many_taps_format, index, row.taps_per_soc, max_taps_per_soc));
        }
        if (row.ir_length > 0xFF) {
            refuse(zel::format_text(ir_length_too_long_format, index, row.ir_length));
        }
        lengths.insert(lengths.end(), row.taps_per_soc, static_cast<std::uint8_t>(row.ir_length));
    }
    return lengths;
}

void build_default_table(std::array<soc, default_table_rows>& rows) {
    for (std::size_t i = 0; i < 12; ++i) {
        rows[i] = chip_soc(chip(i));
    }
    rows[default_rows::mips32_template] =
        template_soc(1, std::make_shared<mips_core>(core_kinds::mips));
    rows[default_rows::ignored_core_template] =
        template_soc(0, std::make_shared<korva_core>(core_kinds::ignore));
    rows[default_rows::mips_cm_template] =
        template_soc(0, std::make_shared<mips_core>(core_kinds::mips_cm));
    rows[default_rows::mips64_template] =
        template_soc(1, std::make_shared<mips_core>(core_kinds::mips64r6));
    rows[default_rows::register_block_template] =
        template_soc(0, std::make_shared<korva_core>(core_kinds::custom_register_block));
    rows[default_rows::challenge_template] =
        template_soc(0, std::make_shared<korva_core>(core_kinds::hethra));
}

} // namespace tdd
