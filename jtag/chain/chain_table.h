#pragma once

// The target detection data table: what sits on a probe's JTAG chain. A board header, one row
// per SoC (its TAP position, IR length, IDCODE, ZEL JTAG instruction encodings and kind of debug
// access) and per SoC the descriptors of its cores, which tell the server which core model to
// create and with which parameters.
//
// The host sends such a table and reads back the table in force; autodetection and the ZEL
// JTAG plug-and-play discovery fill the same structure, and the server carries a built-in table
// of known SoCs and core templates.
//
// Binary form: 32-bit words in the server's native byte order, starting on a 4-byte boundary:
// the board header, then for each SoC its row directly followed by its core descriptors. Every
// record starts with its own size in bytes; the next record starts at the current one plus its
// size rounded down to a multiple of 4. Short records are padded with not_given.
//
// A table read from the host is checked against the number of bytes received: no record, size
// or count may run past them, and the counts are bounded (max_socs, max_cores_per_soc,
// max_taps_per_soc). Such a table is refused with a target-command error (code 3).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tdd {

// "Not given" in every descriptor field; also what pads a short record.
constexpr std::uint32_t not_given = 0xFFFFFFFFu;

constexpr std::size_t board_words = 3;
constexpr std::size_t soc_words = 10;
constexpr std::size_t descriptor_words = 54;
constexpr std::uint32_t board_size = board_words * 4;
constexpr std::uint32_t soc_size = soc_words * 4;
constexpr std::uint32_t descriptor_size = descriptor_words * 4;

constexpr std::uint32_t max_socs = 255;
constexpr std::uint32_t max_cores_per_soc = 255;
constexpr std::uint32_t max_taps_per_soc = 255;

// Kinds of debug access of a SoC row (tap_type).
namespace tap_types {
constexpr std::uint32_t legacy = 0;
constexpr std::uint32_t zel = 1;
constexpr std::uint32_t legacy_s = 2;
constexpr std::uint32_t legacy_i = 3;
constexpr std::uint32_t legacy_mhs = 4;
constexpr std::uint32_t generic_tap = 5;
constexpr std::uint32_t mips_ejtag = 6;
constexpr std::uint32_t mips_cm = 7;
constexpr std::uint32_t mips_oci = 8;
constexpr std::uint32_t mips_mdh = 9;
constexpr std::uint32_t arm_csight_dap = 10;
constexpr std::uint32_t mips_ejtag_behind_mux = 11;
constexpr std::uint32_t mips_cm_behind_mux = 12;
constexpr std::uint32_t zel_tap_behind_mux = 13;
constexpr std::uint32_t mips_oci_behind_mux = 14;
constexpr std::uint32_t generic_tap_behind_mux = 15;
constexpr std::uint32_t mips_oci_apb = 16;

// The kind's name ("legacy", "ZEL" ...), nullptr for an unknown value.
const char* name(std::uint32_t tap_type) noexcept;
} // namespace tap_types

// Core kinds (core_zel_id).
namespace core_kinds {
constexpr std::uint32_t korva_legacy = 0;
constexpr std::uint32_t korva_wob = 1;
constexpr std::uint32_t korva_pyrn = 2;
constexpr std::uint32_t jov = 3;
constexpr std::uint32_t korva_zov = 4;
constexpr std::uint32_t korva_zib = 5;
constexpr std::uint32_t mips_legacy = 6;
constexpr std::uint32_t mips = 32;
constexpr std::uint32_t mips64r6 = 37;
constexpr std::uint32_t mips_cm = 48;
constexpr std::uint32_t hethra = 64;
constexpr std::uint32_t ignore = 99;
constexpr std::uint32_t custom_register_block = 255;

// The kind's name ("korva_legacy", "mips" ...), nullptr for an unknown value.
const char* name(std::uint32_t core_zel_id) noexcept;
// Whether descriptors of this kind are kept in the MIPS form; all others take the Korva form.
bool is_mips_form(std::uint32_t core_zel_id) noexcept;
} // namespace core_kinds

// Values of some Korva descriptor fields.
namespace korva_values {
constexpr std::uint32_t list_end_size = 0;          // ends the memory-size lists
constexpr std::uint32_t list_end_thread_type = 153; // ends the thread-type list
constexpr std::uint32_t max_memory_sizes = 8;       // entries of each memory-size list
constexpr std::uint32_t max_thread_types = 4;       // entries of the thread-type list
} // namespace korva_values

using descriptor_word_array = std::array<std::uint32_t, descriptor_words>;

enum class core_form { mips, korva };

// One core descriptor. Rows share their descriptors (copies of a table point at the same ones).
class core_descriptor {
public:
    virtual ~core_descriptor();
    virtual core_form form() const noexcept = 0;
    // The 54 words of the binary form.
    virtual descriptor_word_array words() const = 0;

    std::uint32_t size = descriptor_size; // word 0: bytes of the record
    std::uint32_t core_zel_id = 0;        // word 1: the core kind (core_kinds)

protected:
    explicit core_descriptor(std::uint32_t kind) : core_zel_id(kind) {}
    core_descriptor(const core_descriptor&) = default;
    core_descriptor& operator=(const core_descriptor&) = default;
};

// The MIPS form, kept word for word. Defaults: every named field not given, reserved words 0.
class mips_core final : public core_descriptor {
public:
    explicit mips_core(std::uint32_t kind = core_kinds::mips) : core_descriptor(kind) {}
    // From the 54 words of a record (words 0 and 1 included).
    explicit mips_core(const descriptor_word_array& words);

    core_form form() const noexcept override { return core_form::mips; }
    descriptor_word_array words() const override;

    std::uint32_t dcr = not_given;
    std::uint32_t prid = not_given;
    std::array<std::uint32_t, 8> config{not_given, not_given, not_given, not_given,
                                        not_given, not_given, not_given, not_given};
    std::uint32_t mvp_conf0 = not_given;
    std::uint32_t num_vcs = not_given;
    std::uint32_t bev_overlay_base = not_given;
    std::uint32_t bev_overlay_size = not_given;
    std::uint32_t gcr_config = not_given;
    std::uint32_t ibs = not_given;
    std::uint32_t dbs = not_given;
    std::uint32_t cbtc = not_given;
    std::uint32_t trace_word_length = not_given;
    std::uint32_t bev_base_phys = not_given;
    std::uint32_t perfctl_count = not_given;
    std::uint32_t watch_count = not_given;
    std::uint32_t srsctl = not_given;
    std::uint32_t vpeconf0 = not_given;
    std::uint32_t vpeconf1 = not_given;
    std::uint32_t tcbconfig = not_given;
    std::array<std::uint32_t, 26> reserved{}; // words 28 to 53
};

// The Korva form. Defaults: the template of an ignored core (debug_rev 0, cache geometry and
// data_watch_fix not given, one not-given size in each memory list, no thread types, the rest 0).
class korva_core final : public core_descriptor {
public:
    explicit korva_core(std::uint32_t kind = core_kinds::ignore) : core_descriptor(kind) {}
    // From the 54 words of a record (words 0 and 1 included): the memory-size lists end at the
    // first 0, the thread types at the first 153.
    explicit korva_core(const descriptor_word_array& words);

    core_form form() const noexcept override { return core_form::korva; }
    // Refuses (internal error) lists longer than the binary form holds.
    descriptor_word_array words() const override;

    std::uint32_t debug_rev = 0;
    std::uint32_t j_zel = 0;
    std::uint32_t j_zel_f = 0;
    std::uint32_t j_zel_m = 0;
    std::uint32_t extra_shifts = 0;
    std::uint32_t extra_poll_on_read = 0;
    std::uint32_t reset_master = 0;
    std::uint32_t debug_master = 0;
    std::uint32_t corereg_interlock = 0;
    std::uint32_t corereg_arbitrate = 0;
    std::uint32_t icache_size = not_given;
    std::uint32_t dcache_size = not_given;
    std::uint32_t cache_ways = not_given;
    std::uint32_t cache_line_size = not_given;
    std::uint32_t data_watch_fix = not_given;
    std::uint32_t cache_contexts = 0;
    std::uint32_t trace_version = 0;
    std::uint32_t korva_core_base = 0;
    std::vector<std::uint32_t> core_code_mem_size{not_given};
    std::vector<std::uint32_t> core_data_mem_size{not_given};
    std::vector<std::uint32_t> thread_type;
    std::uint32_t hw_break_controllers = 0;
    std::uint32_t hw_watch_controllers = 0;
    std::uint32_t global_address_registers = 0;
    std::uint32_t global_data_registers = 0;
    std::uint32_t global_accumulators = 0;
    std::uint32_t fpu_type = 0;
    std::uint32_t dsp_type = 0;
    std::uint32_t cache_type = 0;
    std::uint32_t debug_type = 0;
    std::uint32_t txenable0 = 0;
    std::uint32_t korvac_id = 0;
    std::uint32_t core_id_reg = 0;
    std::uint32_t core_config2 = 0;
    std::uint32_t core_config3 = 0;
};

// The number of hardware threads of a Korva core: its thread types that are not 153.
std::uint32_t thread_count(const korva_core& core);

// A descriptor in the form its kind takes.
std::shared_ptr<core_descriptor> make_descriptor(const descriptor_word_array& words);

// Same form and same words (and, for the Korva form, the same lists).
bool same_descriptor(const core_descriptor& a, const core_descriptor& b);

// The board header.
struct board {
    std::uint32_t size = board_size; // bytes of the header; below 12 it is taken as 12
    std::uint32_t taps_on_chain = 1;
    std::uint32_t soc_count = 1; // number of SoC rows announced
};

// One SoC row with its core descriptors.
struct soc {
    std::uint32_t size = soc_size; // bytes of the row without its descriptors
    std::uint32_t pos_in_chain = 1;
    std::uint32_t ir_length = 4;
    std::uint32_t jtag_id = 0;
    std::uint32_t j_zel_attn = 0;
    std::uint32_t tap_type = tap_types::legacy;
    std::uint32_t core_count = 1; // number of cores
    std::uint32_t j_zel_status = 0;
    std::uint32_t j_zel_control = 0;
    std::uint32_t taps_per_soc = 1;
    std::vector<std::shared_ptr<core_descriptor>> cores;
};

// The in-memory table ("chain table").
struct chain_table {
    board header;
    std::vector<soc> rows;
};

// Deep comparison: rows and descriptors by value.
bool operator==(const soc& a, const soc& b);
bool operator!=(const soc& a, const soc& b);
bool operator==(const chain_table& a, const chain_table& b);
bool operator!=(const chain_table& a, const chain_table& b);

// Replaces the table's header and rows by those of the binary table in the size bytes at data.
// A table that does not start on a 4-byte boundary raises error code 1 "Data table buffer not
// word aligned"; one that runs past size bytes or breaks a count bound raises code 3. On any
// failure the table is left as it was.
void read_table(const std::uint8_t* data, std::size_t size, chain_table& table);

// Writes the table in binary form into buffer and returns the bytes written, which is also what
// table_size reports for them. Bytes of a record beyond its kept words are written as 0. The
// header's row count and each row's core count are written as the numbers of rows and
// descriptors actually written. A table longer than capacity raises code 3; a buffer that is
// not word aligned code 1.
std::size_t write_table(const chain_table& table, std::uint8_t* buffer, std::size_t capacity);

// The length in bytes of the binary table at data: the header size plus the size words of every
// row and descriptor. Checked like read_table.
std::size_t table_size(const std::uint8_t* data, std::size_t size);

// The IR-length list the table implies: each row's ir_length once per TAP of the row, in row
// order. A row whose TAP count or IR length does not fit the list raises code 3.
std::vector<std::uint8_t> ir_lengths_of_table(const chain_table& table);

// The built-in table.
constexpr std::size_t default_table_rows = 18;
// Row indexes of the templates that autodetection and plug-and-play discovery use.
namespace default_rows {
constexpr std::size_t pnp_memory_sizes = 10; // its first core lends memory sizes to discovery
constexpr std::size_t mips32_template = 12;
constexpr std::size_t ignored_core_template = 13;
constexpr std::size_t mips_cm_template = 14;
constexpr std::size_t mips64_template = 15;
constexpr std::size_t register_block_template = 16;
constexpr std::size_t challenge_template = 17;
} // namespace default_rows

void build_default_table(std::array<soc, default_table_rows>& rows);

} // namespace tdd
