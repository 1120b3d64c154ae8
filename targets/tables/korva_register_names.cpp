/*
 * Maps register names to indexes in a table where one index may carry several names. build joins
 * written rows for irregular names, numbered families, and the port list, whose entries each
 * become a pair. The families give the generic names, such as d0.0 at 80, and written rows add
 * role names for the same index, here d0re0. finish comes after the last row and before
 * korva_register_names takes the table from its static builder.
 */
#include "targets/korva_jov_register_tables.h"
#include "targets/register_name_table_builder.h"

#include <cstdint>

namespace targets {

namespace {

// Names that are not members of a numbered family.
constexpr register_name_entry single_names[] = {
    // Control unit (ct.21 has no other name).
    {"txenable", 0},
    {"txmode", 1},
    {"txstatus", 2},
    {"txrpt", 3},
    {"txtimer", 4},
    {"txl1start", 5},
    {"txl1end", 6},
    {"txl1count", 7},
    {"txl2start", 8},
    {"txl2end", 9},
    {"txl2count", 10},
    {"txbpobits", 11},
    {"txmrsize", 12},
    {"txtimeri", 13},
    {"txdrctrl", 14},
    {"txdrsize", 15},
    {"txdefr", 20},
    {"txclkctrl", 22},
    {"txstate", 23},
    {"txdivtime", 28},
    {"txprivext", 29},
    {"txtactcyc", 30},
    {"txidlecyc", 31},
    // Triggers: the fifth and sixth trade places.
    {"tr.0", 32},
    {"tr.1", 33},
    {"tr.2", 34},
    {"tr.3", 35},
    {"tr.4", 36},
    {"tr.5", 38},
    {"tr.6", 37},
    {"tr.7", 39},
    {"txstat", 32},
    {"txmask", 33},
    {"txstati", 34},
    {"txmaski", 35},
    {"txpoll", 36},
    {"txpolli", 37},
    {"txgpioi", 38},
    {"txgpioo", 39},
    {"pc", 40},
    {"pcx", 41},
    // Address and data unit roles.
    {"a0stp", 48},
    {"a0frp", 49},
    {"a1gbp", 64},
    {"a1lbp", 65},
    {"d0re0", 80},
    {"d0ar6", 81},
    {"d0ar4", 82},
    {"d0ar2", 83},
    {"d0frt", 84},
    {"d1re0", 112},
    {"d1ar5", 113},
    {"d1ar3", 114},
    {"d1ar1", 115},
    {"d1rtp", 116},
    {"ta", 154},
    {"tb", 155},
    {"tc", 156},
    {"td", 157},
    {"te", 158},
    {"tf", 159},
    // Trace.
    {"ttexec", 248},
    {"ttctrl", 249},
    {"ttmark", 250},
    {"ttrec", 251},
    {"gtexec", 252},
    {"perf_count0", 253},
    {"perf_count1", 254},
    {"perf_chan0", 320},
    {"perf_chan1", 321},
    {"perf_icore0", 322},
    {"perf_icore1", 323},
    {"tap_ir", 324},
    {"tap_dr", 325},
    {"tap_ctrl0", 326},
    {"tap_ctrl1", 327},
};

// Read and write ports: name.0 and name.1 at index and index + 1.
constexpr register_name_entry ports[] = {
    {"d0ar", 216},  {"d0aw", 218},  {"d1ar", 220},  {"d1aw", 222},  {"d0br", 224},  {"d0bw", 226},
    {"d1br", 228},  {"d1bw", 230},  {"d0ari", 232}, {"d0awi", 234}, {"d1ari", 236}, {"d1awi", 238},
    {"d0bri", 240}, {"d0bwi", 242}, {"d1bri", 244}, {"d1bwi", 246},
};

// The position in this list is the register's offset within one watchpoint's block of six, so the
// order is part of the index calculation in build.
constexpr const char* watchpoint_registers[] = {"addr",    "ctrl",   "dmatch0",
                                                "dmatch1", "dmask0", "dmask1"};

register_name_table_builder build() {
    register_name_table_builder rows;
    rows.add_rows(single_names);
    // ct.0 to ct.31 cover the whole unit, so the two families below give second names: txcatch0
    // shares 16 with ct.16, and txamareg0 shares 24 with ct.24.
    rows.add_family("ct.", 0, 31, 0);
    rows.add_family("txcatch", 0, 3, 16);
    rows.add_family("txamareg", 0, 3, 24);
    rows.add_family("a0.", 0, 15, 48);
    rows.add_family("a1.", 0, 15, 64);
    rows.add_family("d0.", 0, 31, 80);
    rows.add_family("d1.", 0, 31, 112);
    rows.add_family("t", 0, 9, 144);
    // The step of 2 interleaves the pairs: lac0.0 is 160, mac0.0 is 161 and lac0.1 is 162.
    rows.add_family("lac0.", 0, 7, 160, 2);
    rows.add_family("mac0.", 0, 7, 161, 2);
    rows.add_family("lac1.", 0, 7, 176, 2);
    rows.add_family("mac1.", 0, 7, 177, 2);
    rows.add_family("pr0.", 0, 7, 192);
    rows.add_family("pr1.", 0, 7, 200);
    rows.add_family("pi0.", 0, 3, 208);
    rows.add_family("pi1.", 0, 3, 212);
    for (const auto& port : ports) {
        rows.add_family(std::string(port.name) + ".", 0, 1, port.index);
    }
    rows.add_family("tt.", 0, 4, 248);
    rows.add_family("codeb", 0, 3, 255, 2, "addr");
    rows.add_family("codeb", 0, 3, 256, 2, "ctrl");
    for (std::uint32_t k = 0; k < 6; ++k) {
        // Each pass adds one register for both watchpoints, six indexes apart: with k = 2,
        // dataw0dmatch0 is 265 and dataw1dmatch0 is 271. The loop bound and the step both equal
        // the length of watchpoint_registers.
        rows.add_family("dataw", 0, 1, 263 + k, 6, watchpoint_registers[k]);
    }
    rows.add_family("fx.", 0, 15, 291);
    rows.add_family("acf", 0, 3, 315);
    rows.finish();
    return rows;
}

} // namespace

register_name_table korva_register_names() {
    static const register_name_table_builder names = build();
    return names.table();
}

namespace {
// Built during start-up, like constant data, rather than on the first search.
[[maybe_unused]] const register_name_table built_at_start_up = korva_register_names();
} // namespace

} // namespace targets
