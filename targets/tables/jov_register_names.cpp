/*
 * Maps register names to register indexes, most of them by expansion rather than from a written
 * list. thread_registers gives one ordered list of names, and build turns it into plain names,
 * copies with a thread suffix and cp_ copies, taking each index from the position in the list. The
 * written rows and a few small families fill the indexes around those runs. jov_register_names
 * runs build once and hands out a table from the builder it keeps.
 */
#include "targets/korva_jov_register_tables.h"
#include "targets/register_name_table_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace targets {

namespace {

// Registers that are not copied per thread.
constexpr register_name_entry single_names[] = {
    {"l1rtn", 135},
    {"l2rtn", 136},
    {"l3rtn", 137},
    {"swp", 140},
    {"pc", 141},
    {"control", 142},
    {"sys_irq_ctrl", 143},
    {"sys_irq_status", 144},
    {"sys_irq_dma_ctrl", 145},
    {"sys_irq_dma_status", 146},
    {"core_id", 147},
    {"core_rev", 148},
    {"code_start", 149},
    {"code_len", 150},
    {"ramn_start", 151},
    {"ramn_len", 152},
    {"ramw_start", 153},
    {"ramw_len", 154},
    {"perip_start", 155},
    {"perip_len", 156},
    {"mmr_start", 157},
    {"mmr_len", 158},
    {"break_point", 159},
    {"single_step", 160},
    {"stack_used", 165},
    {"stack_top_index", 166},
    {"code_memory_word_size", 183},
    {"wide_memory_word_size", 184},
    {"narrow_memory_word_size", 185},
    {"perip_memory_word_size", 186},
    {"mmr_memory_word_size", 187},
    {"code_memory_access_size", 188},
    {"wide_memory_access_size", 189},
    {"narrow_memory_access_size", 190},
    {"perip_memory_access_size", 191},
    {"mmr_memory_access_size", 192},
    {"break2_point", 193},
    {"break3_point", 194},
    {"break4_point", 195},
    {"stack_intstat", 196},
    {"debug_enable", 205},
    {"reg_rd_enable", 206},
    {"reg_wr_enable", 207},
    {"vu_select", 208},
    {"vuen", 209},
    {"cp_swp", 1306},
    {"cp_pc", 1307},
    {"cp_vuen", 2380},
    {"fracoffsetq1516", 2381},
    {"fracincq1516", 2382},
    {"fracaddrloopsel", 2383},
    {"minmaxctrl", 2384},
    {"memprotenable", 2385},
    {"memprotlowaddress", 2386},
    {"memprothighaddress", 2387},
    {"updatecombsum", 2388},
    {"minmaxpos", 2389},
    {"minmaxposoverall", 2390},
    {"minmaxvalue", 2391},
    {"minmaxvalueoverall", 2392},
    {"updateminmax", 2393},
    {"l1rlength", 2418},
    {"l2rlength", 2419},
    {"l3rlength", 2420},
    {"l1roffset", 2421},
    {"l2roffset", 2422},
    {"l3roffset", 2423},
    {"l1suboverride", 2424},
    {"l2suboverride", 2425},
    {"l3suboverride", 2426},
    {"l1subused", 2427},
    {"l2subused", 2428},
    {"l3subused", 2429},
    {"ocombsum0r", 2430},
    {"ocombsum1r", 2431},
    {"ocombsum0i", 2432},
    {"ocombsum1i", 2433},
};

constexpr std::uint32_t thread_count = 8;
// Eight copies of the 137 per-thread registers fill 210 to 1305, and cp_swp follows at 1306. A
// longer list would run into the written rows.
constexpr std::uint32_t thread_copies_base = 210;
// Without l1, l2 and l3 a set has 134 names, so eight sets take 1308 to 2379 and end just before
// cp_vuen at 2380.
constexpr std::uint32_t cp_copies_base = 1308;

// The registers that every thread has, in their fixed order.
std::vector<std::string> thread_registers() {
    std::vector<std::string> names;
    // Numbers count from 0 and stand between prefix and suffix: omul, 8 and r give omul0r to
    // omul7r.
    const auto family = [&names](const std::string& prefix, int count, const char* suffix) {
        for (int n = 0; n < count; ++n) {
            names.push_back(prefix + std::to_string(n) + suffix);
        }
    };
    // The order of these calls fixes the indexes: dp0 is position 0, dm0 is 16, and the families
    // together fill 0 to 127. A name put in the middle moves each later one in the plain, thread
    // and cp_ runs.
    family("dp", 16, "");
    family("dm", 16, "");
    family("ds", 4, "");
    family("opadd", 8, "");
    family("omul", 8, "r");
    family("omul", 8, "i");
    family("oacc", 8, "r");
    family("oacc", 8, "i");
    family("ocomb", 4, "r");
    family("ocomb", 4, "i");
    family("ocombnorm", 4, "");
    family("ocombnormeven", 4, "");
    family("oscale", 4, "");
    family("ofns", 4, "");
    family("ofnsnorm", 4, "");
    family("ap", 8, "");
    family("ao", 8, "");
    family("ai", 4, "");
    family("am", 4, "");
    names.insert(names.end(), {"mod", "l1r", "l2r", "l3r", "l1", "l2", "l3", "sho", "mho"});
    return names;
}

register_name_table_builder build() {
    register_name_table_builder rows;
    const std::vector<std::string> thread_set = thread_registers();
    const std::uint32_t set_size = static_cast<std::uint32_t>(thread_set.size());

    // Plain names: the position, except that sho and mho sit three places further on.
    for (std::uint32_t k = 0; k < set_size; ++k) {
        // sho and mho stand at positions 135 and 136, but l1rtn to l3rtn hold indexes 135 to 137,
        // so the two become 138 and 139, right before swp at 140.
        const bool moved = thread_set[k] == "sho" || thread_set[k] == "mho";
        rows.add(thread_set[k], moved ? k + 3 : k);
    }
    for (std::uint32_t t = 0; t < thread_count; ++t) {
        const std::string suffix = "." + std::to_string(t);
        for (std::uint32_t k = 0; k < set_size; ++k) {
            // The shift for sho and mho is left out here, because a thread's block has no l1rtn to
            // l3rtn in it: sho.0 is 210 + 135 = 345.
            rows.add(thread_set[k] + suffix, thread_copies_base + set_size * t + k);
        }
    }

    // The cp_ copies leave out the loop registers l1 to l3.
    std::vector<std::string> cp_set;
    for (const auto& name : thread_set) {
        if (name != "l1" && name != "l2" && name != "l3") {
            cp_set.push_back(name);
        }
    }
    const std::uint32_t cp_size = static_cast<std::uint32_t>(cp_set.size());
    for (std::uint32_t t = 0; t < thread_count; ++t) {
        const std::string suffix = "." + std::to_string(t);
        for (std::uint32_t j = 0; j < cp_size; ++j) {
            // j counts in the shortened set, so cp_sho.0 is 1308 + 132 = 1440.
            rows.add("cp_" + cp_set[j] + suffix, cp_copies_base + cp_size * t + j);
        }
    }

    rows.add_rows(single_names);
    rows.add_family("stack_pc", 0, 7, 167);
    rows.add_family("stack_arg", 0, 7, 175);
    rows.add_family("stack_intstat", 0, 7, 197);
    // The suffixed names have indexes of their own: ap0base is 2394, while the plain ap0 is 104.
    rows.add_family("ap", 0, 7, 2394, 1, "base");
    rows.add_family("ap", 0, 7, 2402, 1, "loop");
    rows.add_family("ap", 0, 7, 2410, 1, "mult");
    rows.finish();
    return rows;
}

} // namespace

register_name_table jov_register_names() {
    static const register_name_table_builder names = build();
    return names.table();
}

namespace {
// Built during start-up, like constant data, rather than on the first search.
[[maybe_unused]] const register_name_table built_at_start_up = jov_register_names();
} // namespace

} // namespace targets
