// The property list of a MIPS core description: every fact the description knows, under the
// keys that the scripting layer and the host debugger ask for, in a fixed order. Entries whose
// data is missing are left out.

#include "targets/mips_config.h"

#include <cstdint>
#include <string>

namespace targets {
namespace mips {

namespace {

class property_writer {
public:
    explicit property_writer(property_list& list) : list_(list) {}

    void flag(const char* key, bool value) { list_.emplace_back(key, property_value(value)); }
    void number(const char* key, std::uint32_t value) {
        // Register words keep their bit pattern.
        list_.emplace_back(key, property_value(static_cast<std::int32_t>(value)));
    }
    void number(const char* key, std::int32_t value) {
        list_.emplace_back(key, property_value(value));
    }
    void text(const char* key, const std::string& value) {
        list_.emplace_back(key, property_value(value));
    }

    // The cache's presence, then its geometry when present; the tag and data sizes only when
    // the target has said whether their Hi registers exist.
    void cache(const char* prefix, bool present, const cache_geometry& geometry,
               std::uint32_t tag_code, std::uint32_t data_code) {
        const std::string name(prefix);
        flag(("has_" + name).c_str(), present);
        if (!present) {
            return;
        }
        number((name + "_line_size").c_str(), geometry.line_size);
        number((name + "_associativity").c_str(), geometry.associativity);
        number((name + "_sets_per_way").c_str(), geometry.sets_per_way);
        if (tag_code != cache_code_unknown) {
            number((name + "_tag_size").c_str(), geometry.tag_size);
        }
        if (data_code != cache_code_unknown) {
            number((name + "_data_size").c_str(), geometry.data_size);
        }
    }

private:
    property_list& list_;
};

} // namespace

property_list config::properties() const {
    property_list list;
    property_writer out(list);
    out.number("prid", prid_);
    out.text("company_name", company_name());
    out.text("cpu_name", cpu_name());
    out.text("display_name", name());
    out.text("endian", is_big_endian() ? "big" : "little");
    out.flag("cpu_is_32bit", is_mips32());
    out.flag("bus_is_32bit", bus_is_32bit());
    out.flag("has_mmu", has_mmu());
    out.flag("has_fpu", has_fpu());
    out.flag("has_ejtag", has_ejtag());
    out.flag("has_mips32", has_mips32());
    out.flag("has_micro_mips", has_micro_mips());
    out.flag("has_cm", has_cm_);
    out.flag("is_valid", is_valid());
    out.number("address_width", address_width());
    out.flag("has_vze", has_vze());
    if (has_vze()) {
        out.number("num_guest", num_guest_);
    }
    out.flag("has_mips_16e", has_mips_16e());
    out.flag("has_perf_counters", has_perf_counters());
    if (perf_counters_known_) {
        out.number("num_perf_counters", num_perf_counters_);
    }
    out.flag("has_r6_instruction_set", has_r6_instruction_set());
    out.flag("has_dsp1", has_dsp1());
    out.flag("has_dsp2", has_dsp2());
    out.flag("has_dsp3", has_dsp3());
    out.flag("has_mt", has_mt());
    out.flag("has_smart", has_smart());
    out.flag("has_msa", has_msa());
    out.flag("has_3d", has_3d());
    out.flag("has_iflow_trace", has_iflow_trace());
    out.flag("has_pd_trace", has_pd_trace());
    out.flag("dsp_enabled", dsp_enabled());
    out.flag("msa_enabled", msa_enabled());
    out.number("fpu_max_register_size", fpu_max_register_size());
    out.flag("fpu_enabled", fpu_enabled());
    out.flag("fpu_split_64bit_mode", fpu_split_64bit_mode());
    out.flag("fpu_supports_64bit_float", fpu_supports_64bit_float());
    out.flag("fpu_supports_32bit_float", fpu_supports_32bit_float());
    out.flag("fpu_supports_64bit_fixed", fpu_supports_64bit_fixed());
    out.flag("fpu_supports_32bit_fixed", fpu_supports_32bit_fixed());
    out.flag("fpu_supports_3D_ASE_fixed", fpu_supports_3D_ASE_fixed());
    out.flag("fpu_supports_paired_registers_fixed", fpu_supports_paired_registers_fixed());
    if (core_row() != nullptr) {
        out.flag("shared_cache_regs", shared_cache_regs_);
    }
    out.cache("l1_icache", has_l1_icache(), l1_icache_geometry(),
              cache_register_codes_[l1_icache_tag], cache_register_codes_[l1_icache_data]);
    out.cache("l1_dcache", has_l1_dcache(), l1_dcache_geometry(),
              cache_register_codes_[l1_dcache_tag], cache_register_codes_[l1_dcache_data]);
    out.cache("l2_cache", has_l2_cache(), l2_cache_geometry(), cache_register_codes_[l2_cache_tag],
              cache_register_codes_[l2_cache_data]);
    out.cache("l3_cache", has_l3_cache(), l3_cache_geometry(), cache_register_codes_[l3_cache_tag],
              cache_register_codes_[l3_cache_data]);
    out.number("num_tc", num_tc());
    out.number("num_vpe", vpe_rule());
    out.number("num_cores", num_cores);
    if (has_breakpoint_info()) {
        out.number("num_inst_bkpts", num_inst_bkpts());
        out.number("num_data_bkpts", num_data_bkpts());
        out.flag("data_bp_supports_asid", data_bp_supports_asid());
        out.flag("inst_bp_supports_asid", inst_bp_supports_asid());
        out.flag("bp_supports_lvc", bp_supports_lvc());
        out.flag("bp_supports_svc", bp_supports_svc());
        out.flag("inst_bp_shared", inst_bp_shared());
        out.flag("data_bp_shared", data_bp_shared());
    }
    out.flag("has_cbt", has_cbt());
    if (has_cbt() && has_breakpoint_info()) {
        out.flag("cbt_has_pass_count", cbt_has_pass_count());
        out.flag("cbt_has_primed", cbt_has_primed());
        out.flag("cbt_has_tuples", cbt_has_tuples());
        out.flag("cbt_has_qualified", cbt_has_qualified());
        out.flag("cbt_has_stopwatch_timer", cbt_has_stopwatch_timer());
    }
    if (breakpoint_features_known_) {
        out.number("bkpt_has_range", breakpoint_range_support_);
        out.number("bkpt_has_guest_support", breakpoint_guest_support_);
    }
    if (trace_known) {
        out.number("tcb_rev", tcb_rev);
        out.flag("on_chip", on_chip);
        out.flag("off_chip", off_chip);
        out.flag("iflowtrace_utm_en", iflowtrace_utm_en);
        out.number("trace_modes", trace_modes);
        out.flag("has_fdt", has_fdt);
        out.flag("fdt_requires_no_pc", fdt_requires_no_pc);
        out.flag("trace_msa_ldst", trace_msa_ldst);
    }
    out.flag("pc_sampling", pc_sampling());
    out.flag("data_sampling", data_sampling());
    out.flag("has_dcr", is_present(dcr_));
    if (is_present(dcr_)) {
        out.number("dcr", dcr_);
    }
    out.number("trace_word_length", trace_word_length_);
    out.flag("is_gdbserver", is_gdbserver());
    out.text("supported_cp0_regs", supported_cp0_regs());
    out.text("extra_fpu_regs", extra_fpu_regs());
    out.flag("extended_asid", extended_asid());
    out.flag("has_shadow_registers", has_shadow_registers());
    if (has_shadow_registers()) {
        out.number("num_shadow_set", shadow_sets_);
    }
    return list;
}

} // namespace mips
} // namespace targets
