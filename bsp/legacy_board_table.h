#pragma once

// The binary board table of older probes: a stream of 32-bit words describing the JTAG chain of
// a board with one record for the board, then for each SoC its record followed by one record per
// core. Every record starts with its length in bytes; a record occupies that length rounded down
// to a multiple of 4, fields past the known ones are skipped and missing trailing fields keep
// their defaults. Words are taken as the caller holds them: nothing here swaps bytes.

#include "bsp/model/errors.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq {

// The board record.
struct board_table {
    static constexpr std::size_t canonical_words = 3;
    static constexpr std::uint32_t canonical_size = canonical_words * 4;

    std::uint32_t size = canonical_size;
    std::uint32_t taps_on_chain = 1;
    std::uint32_t num_of_socs = 1;

    // The record's fields in word order.
    std::array<std::uint32_t, canonical_words> words() const;
    // Copies the first `count` (at most canonical_words) of `w` over the fields.
    void assign(const std::uint32_t* w, std::size_t count);
};

// One SoC record.
struct soc_table {
    static constexpr std::size_t canonical_words = 10;
    static constexpr std::uint32_t canonical_size = canonical_words * 4;

    std::uint32_t size = canonical_size;
    std::uint32_t pos_in_chain = 1;
    std::uint32_t ir_length = 4;
    std::uint32_t jtag_id = 0;
    std::uint32_t j_zel_attn = 0;
    std::uint32_t tap_type = 0;
    std::uint32_t num_of_cores = 1;
    std::uint32_t j_zel_status = 0;
    std::uint32_t j_zel_control = 0;
    std::uint32_t taps_per_soc = 1;

    std::array<std::uint32_t, canonical_words> words() const;
    void assign(const std::uint32_t* w, std::size_t count);
};

// The head every core record starts with; alone, the record of a core of a kind that has no
// larger record. core_zel_id tells which record a core has (see core_record_kind).
struct core_table {
    static constexpr std::size_t canonical_words = 2;
    static constexpr std::uint32_t canonical_size = canonical_words * 4;

    core_table() = default;
    core_table(const core_table&) = default;
    core_table& operator=(const core_table&) = default;
    virtual ~core_table();

    std::uint32_t size = canonical_size;
    std::uint32_t core_zel_id = 0;

    // The record's fields in word order (the head's 2, or all of a larger record's).
    std::vector<std::uint32_t> words() const;
    // Copies the first `count` words of `w` (at most the record's word count) over the fields.
    void assign(const std::uint32_t* w, std::size_t count);
    // The record's canonical word count and size.
    std::size_t word_count() const { return const_cast<core_table*>(this)->fields().size(); }
    virtual std::uint32_t record_size() const { return canonical_size; }

protected:
    // Pointers to the record's fields in word order.
    virtual std::vector<std::uint32_t*> fields();
};

// The record of a Korva core (core_zel_id 1 to 6). -1 marks a field that is not given.
struct korva_core_table : core_table {
    static constexpr std::size_t canonical_words = 54;
    static constexpr std::uint32_t canonical_size = canonical_words * 4;

    korva_core_table() { size = canonical_size; }

    std::uint32_t debug_rev = 1;
    std::uint32_t j_zel = 0;
    std::uint32_t j_zel_f = 0;
    std::uint32_t j_zel_m = 0;
    std::uint32_t extra_shifts = 0;
    std::uint32_t extra_poll_on_read = 1;
    std::uint32_t reset_master = 1;
    std::uint32_t debug_master = 1;
    std::uint32_t corereg_interlock = 0;
    std::uint32_t corereg_arbitrate = 0;
    std::uint32_t icache_size = 0xFFFFFFFFu;
    std::uint32_t dcache_size = 0xFFFFFFFFu;
    std::uint32_t cache_ways = 0xFFFFFFFFu;
    std::uint32_t cache_line_size = 0xFFFFFFFFu;
    std::uint32_t data_watch_fix = 0;
    std::uint32_t cache_contexts = 1;
    std::uint32_t trace_version = 0;
    std::uint32_t korva_core_base = 0;
    std::array<std::uint32_t, 8> core_code_mem_size = filled<8>();
    std::array<std::uint32_t, 8> core_data_mem_size = filled<8>();
    std::array<std::uint32_t, 4> thread_type = filled<4>();
    std::uint32_t hw_break_controllers = 0xFFFFFFFFu;
    std::uint32_t hw_watch_controllers = 0xFFFFFFFFu;
    std::uint32_t global_address_registers = 0xFFFFFFFFu;
    std::uint32_t global_data_registers = 0xFFFFFFFFu;
    std::uint32_t global_accumulators = 0xFFFFFFFFu;
    std::uint32_t fpu_type = 0xFFFFFFFFu;
    std::uint32_t dsp_type = 0xFFFFFFFFu;
    std::uint32_t cache_type = 0xFFFFFFFFu;
    std::uint32_t debug_type = 0xFFFFFFFFu;
    std::uint32_t txenable0 = 0xFFFFFFFFu;
    std::uint32_t korvac_id = 0xFFFFFFFFu;
    std::uint32_t core_id_reg = 0xFFFFFFFFu;
    std::uint32_t core_config2 = 0xFFFFFFFFu;
    std::uint32_t core_config3 = 0xFFFFFFFFu;

    std::uint32_t record_size() const override { return canonical_size; }

protected:
    std::vector<std::uint32_t*> fields() override;

private:
    template <std::size_t N>
    static std::array<std::uint32_t, N> filled() {
        std::array<std::uint32_t, N> a;
        a.fill(0xFFFFFFFFu);
        return a;
    }
};

// The record of a MIPS core (core_zel_id 32 or 37). Every field past the head defaults to -1.
struct mips_core_table : core_table {
    static constexpr std::size_t canonical_words = 28;
    static constexpr std::uint32_t canonical_size = canonical_words * 4;

    mips_core_table() {
        size = canonical_size;
        config.fill(0xFFFFFFFFu);
    }

    std::uint32_t dcr = 0xFFFFFFFFu;
    std::uint32_t prid = 0xFFFFFFFFu;
    std::array<std::uint32_t, 8> config;
    std::uint32_t mvp_conf0 = 0xFFFFFFFFu;
    std::uint32_t num_vcs = 0xFFFFFFFFu;
    std::uint32_t bev_overlay_base = 0xFFFFFFFFu;
    std::uint32_t bev_overlay_size = 0xFFFFFFFFu;
    std::uint32_t gcr_config = 0xFFFFFFFFu;
    std::uint32_t ibs = 0xFFFFFFFFu;
    std::uint32_t dbs = 0xFFFFFFFFu;
    std::uint32_t cbtc = 0xFFFFFFFFu;
    std::uint32_t trace_word_length = 0xFFFFFFFFu;
    std::uint32_t bev_base_phys = 0xFFFFFFFFu;
    std::uint32_t perfctl_count = 0xFFFFFFFFu;
    std::uint32_t watch_count = 0xFFFFFFFFu;
    std::uint32_t srsctl = 0xFFFFFFFFu;
    std::uint32_t vpeconf0 = 0xFFFFFFFFu;
    std::uint32_t vpeconf1 = 0xFFFFFFFFu;
    std::uint32_t tcbconfig = 0xFFFFFFFFu;

    std::uint32_t record_size() const override { return canonical_size; }

protected:
    std::vector<std::uint32_t*> fields() override;
};

} // namespace xq

namespace bsp {

// Which record a core of kind `core_zel_id` has.
enum class LegacyCoreRecord { Head, Korva, Mips };
LegacyCoreRecord LegacyCoreRecordFor(std::uint32_t core_zel_id);

// A SoC record and its cores in chain order. Copies share the core records.
struct LegacySoC {
    xq::soc_table soc;
    std::vector<boost::shared_ptr<xq::core_table>> cores;
};

// A board record and its SoCs in chain order.
struct LegacyBoardTable {
    xq::board_table board;
    std::vector<LegacySoC> socs;
};

// Reads a table from its word stream. Throws LoadError when the stream ends inside a record or
// when a record's size field is below 4 bytes (such a record would be read again and again).
LegacyBoardTable ReadLegacyBoardTable(const std::vector<std::uint32_t>& words);
LegacyBoardTable ReadLegacyBoardTable(const std::uint32_t* words, std::size_t count);

// The word stream of a table; counts are written as they stand in the records.
std::vector<std::uint32_t> WriteLegacyBoardTable(const LegacyBoardTable& table);

} // namespace bsp
