#pragma once

// The description of one MIPS core (MIPS32 or MIPS64, releases 1 to 6, microMIPS, nanoMIPS),
// decoded from its identification, configuration and debug register words. Made from a live
// target or from the configuration record a probe reports, and refined from a live target.

#include "targets/abi.h"
#include "targets/cpu_info.h"
#include "targets/mips_core_table.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace targets {

// A 32-bit identification or debug register word counts as present when it is neither 0 nor
// all ones (what a target answers for a register it does not have, or a record for one it did
// not read).
constexpr bool is_present(std::uint32_t word) {
    return word - 1u <= 0xFFFFFFFDu;
}

// The words a probe keeps about one core, cached because reading them costs a halt. All ones
// means not read yet.
struct core_config_record {
    static constexpr std::uint32_t not_read = 0xFFFFFFFFu;
    static constexpr std::size_t dcr = 2;
    static constexpr std::size_t prid = 3;
    static constexpr std::size_t config0 = 4; // Config0 to Config7 in words 4 to 11
    static constexpr std::size_t mvpconf0 = 12;
    static constexpr std::size_t vpe_count = 13;
    static constexpr std::size_t ibs = 17;
    static constexpr std::size_t dbs = 18;
    static constexpr std::size_t cbtc = 19;
    static constexpr std::size_t trace_word_length = 20;
    static constexpr std::size_t word_count = 28;

    std::array<std::uint32_t, word_count> words;

    core_config_record() { words.fill(not_read); }
};

// The words a board description gives about the SoC that holds a core. Word 0 carries the
// record's length.
struct soc_record {
    static constexpr std::size_t kind = 5;
    static constexpr std::size_t num_cores = 6;
    static constexpr std::size_t word_count = 10;

    std::array<std::uint32_t, word_count> words{};
};

namespace mips {

// One cache as the configuration registers describe it. The tag and data sizes count the
// registers a tag or data word is read through: 2 when the Hi register exists, else 1.
struct cache_geometry {
    bool present = false;
    std::uint32_t line_size = 0;
    std::uint32_t associativity = 0;
    std::uint32_t sets_per_way = 0;
    std::uint32_t tag_size = 0;
    std::uint32_t data_size = 0;
};

// Whether the core models single a processor id of company 1 out; n of 2 or more is never
// listed.
bool listed_processor_id(std::uint32_t processor_id, std::uint32_t n);

class config : public cpu_info {
public:
    // Config word i of configs becomes Config register i.
    config(std::uint32_t prid, std::uint32_t status, std::uint32_t dcr,
           const std::vector<std::uint32_t>& configs);
    config(const config&) = default;
    config& operator=(const config&) = delete;
    ~config() override;

    std::string name() const override;
    bool is_big_endian() const override;
    std::uint32_t architecture() const override;
    std::uint32_t num_vpe() const override;
    property_list properties() const override;
    boost::shared_ptr<cpu_info> clone() const override;
    // Rereads Status, FIR and SRSCtl, fills the cache register codes still unknown, counts the
    // performance counters once and the guest ids when the core has them. A failure passes out;
    // what was stored before the failing step stays.
    void read_configuration(accessor& target) override;
    // Completes the cache register codes still unknown for the caches the core has, asking the
    // accessor which TagHi and DataHi registers exist. A failure of the accessor passes out.
    void probe_cache_registers(register_accessor& target);
    void set_breakpoint_features(std::uint32_t range_support, std::uint32_t guest_support) override;
    bool is_valid() const override;
    std::uint32_t address_width() const override;

    // Overridden by descriptions of targets behind a gdbserver.
    virtual bool is_gdbserver() const;
    virtual std::string supported_cp0_regs() const;
    virtual std::string extra_fpu_regs() const;

    // The raw words.
    std::uint32_t prid() const { return prid_; }
    std::uint32_t dcr() const { return dcr_; }
    std::uint32_t status() const { return status_; }
    std::uint32_t fir() const { return fir_; }
    std::uint32_t mvpconf0() const { return mvpconf0_; }
    std::int32_t vpe_count() const { return vpe_count_; }
    std::uint32_t config_register(std::uint32_t n) const;
    bool has_config_register(std::uint32_t n) const;
    const std::map<std::uint32_t, std::uint32_t>& config_registers() const {
        return config_registers_;
    }
    // Take up words a live target reported since the description was made.
    void set_status(std::uint32_t word) { status_ = word; }
    void set_fir(std::uint32_t word) { fir_ = word; }
    void set_config_register(std::uint32_t n, std::uint32_t word) { config_registers_[n] = word; }

    // Worked out at construction or refinement.
    bool shared_cache_regs() const { return shared_cache_regs_; }
    std::uint32_t cache_register_code(cache_code_slot slot) const {
        return cache_register_codes_[slot];
    }
    bool has_cm() const { return has_cm_; }
    std::int32_t num_guest() const { return num_guest_; }
    std::uint32_t shadow_sets() const { return shadow_sets_; }
    bool perf_counters_known() const { return perf_counters_known_; }
    std::int32_t num_perf_counters() const { return num_perf_counters_; }
    bool breakpoint_features_known() const { return breakpoint_features_known_; }
    std::uint32_t breakpoint_range_support() const { return breakpoint_range_support_; }
    std::uint32_t breakpoint_guest_support() const { return breakpoint_guest_support_; }
    std::int32_t trace_word_length() const { return trace_word_length_; }

    // Architecture and instruction sets.
    bool is_mips32() const;
    bool bus_is_32bit() const;
    bool has_mmu() const;
    bool is_nanomips() const;
    bool nanomips_config5_bit21() const;
    bool has_r6_instruction_set() const;
    bool has_fpu() const;
    bool has_ejtag() const;
    bool has_mips_16e() const;
    bool has_perf_counters() const;
    bool has_mips32() const;
    bool has_micro_mips() const;
    bool has_pd_trace() const;
    bool has_smart() const;
    bool has_mt() const;
    bool has_iflow_trace() const;
    bool has_dsp1() const;
    bool has_dsp2() const;
    bool has_dsp3() const;
    bool has_vze() const;
    bool config3_bit25() const;
    bool has_msa() const;
    bool extended_asid() const;
    bool config5_bit6() const;
    bool msa_enabled() const;
    bool reads_config7() const;
    bool config7_bit22() const;
    bool config7_bit23() const;

    // Caches.
    bool has_l1_icache() const;
    bool has_l1_dcache() const;
    bool has_l2_cache() const;
    bool has_l3_cache() const;
    cache_geometry l1_icache_geometry() const;
    cache_geometry l1_dcache_geometry() const;
    cache_geometry l2_cache_geometry() const;
    cache_geometry l3_cache_geometry() const;

    // Floating point and the enables of Status.
    bool has_3d() const;
    bool fpu_supports_64bit_float() const;
    bool fpu_supports_32bit_float() const;
    bool fpu_supports_64bit_fixed() const;
    bool fpu_supports_32bit_fixed() const;
    bool fpu_supports_3D_ASE_fixed() const;
    bool fpu_supports_paired_registers_fixed() const;
    std::uint32_t fpu_max_register_size() const;
    bool dsp_enabled() const;
    bool fpu_enabled() const;
    bool fpu_split_64bit_mode() const;

    // Thread contexts and identification.
    std::uint32_t num_tc() const;
    std::uint32_t processor_id() const;
    std::uint32_t company_id() const;
    std::uint32_t revision() const;
    std::string company_name() const;
    std::string cpu_name() const;
    bool core_row_fourth_flag() const;
    bool soc_kind_is_8() const;

    // Breakpoints, complex break and sampling.
    bool has_breakpoint_info() const;
    bool has_instruction_breakpoints() const;
    bool has_data_breakpoints() const;
    std::uint32_t num_inst_bkpts() const;
    std::uint32_t num_data_bkpts() const;
    bool inst_bp_supports_asid() const;
    bool data_bp_supports_asid() const;
    bool bp_supports_lvc() const;
    bool bp_supports_svc() const;
    bool inst_bp_shared() const;
    bool data_bp_shared() const;
    bool has_cbt() const;
    bool cbt_has_pass_count() const;
    bool cbt_has_tuples() const;
    bool cbt_has_qualified() const;
    bool cbt_has_primed() const;
    bool cbt_has_stopwatch_timer() const;
    bool pc_sampling() const;
    bool data_sampling() const;
    bool has_shadow_registers() const;

    // Debug words and SoC facts that the owner of a description may fill in after
    // construction; all ones in a debug word means unknown.
    std::uint32_t ibs = 0xFFFFFFFFu;
    std::uint32_t dbs = 0xFFFFFFFFu;
    std::uint32_t cbtc = 0xFFFFFFFFu;
    std::int32_t soc_kind = 0;
    std::int32_t num_cores = 0;

    // Trace facilities, valid when trace_known is set.
    bool trace_known = false;
    std::int32_t tcb_rev = 0;
    bool on_chip = false;
    bool off_chip = false;
    bool iflowtrace_utm_en = false;
    std::int32_t trace_modes = 0;
    bool has_fdt = false;
    bool fdt_requires_no_pc = false;
    bool trace_msa_ldst = false;

private:
    friend boost::shared_ptr<config> make_config(register_accessor& target);
    friend boost::shared_ptr<config> make_config(const core_config_record& record,
                                                 const soc_record& soc, bool has_cm);

    const core_table_row* core_row() const;
    std::uint32_t vpe_rule() const;
    bool sampling_fallback() const;
    cache_geometry geometry(bool present, std::uint32_t word, std::uint32_t position,
                            std::uint32_t width, bool level1, cache_code_slot tag_slot) const;
    void fill_cache_register_codes(register_accessor& target);
    void count_perf_counters(register_accessor& target);
    void count_guest_ids(register_accessor& target);

    std::uint32_t prid_;
    std::uint32_t dcr_;
    std::map<std::uint32_t, std::uint32_t> config_registers_;
    std::uint32_t fir_ = 0;
    std::uint32_t status_;
    bool shared_cache_regs_ = false;
    std::array<std::uint32_t, cache_code_count> cache_register_codes_{};
    std::uint32_t mvpconf0_ = 0;
    std::int32_t vpe_count_ = 0;
    bool breakpoint_features_known_ = false;
    std::uint32_t breakpoint_range_support_ = 0;
    std::uint32_t breakpoint_guest_support_ = 0;
    std::int32_t num_guest_ = 0;
    std::uint32_t shadow_sets_ = 1;
    bool perf_counters_known_ = false;
    std::int32_t num_perf_counters_ = 0;
    bool has_cm_ = false;
    std::int32_t trace_word_length_ = 0;
};

// Describes the core of a live target from its identification and configuration registers.
// Failures of the accessor pass out.
boost::shared_ptr<config> make_config(register_accessor& target);

// Describes a core from the words its probe reports and the board description of its SoC.
// has_cm says the core sits behind a coherence manager; when false, the cores known to sit
// behind one are recognised by their PRId.
boost::shared_ptr<config> make_config(const core_config_record& record, const soc_record& soc,
                                      bool has_cm);

} // namespace mips
} // namespace targets
