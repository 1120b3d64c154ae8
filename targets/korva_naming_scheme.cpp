/*
 * Builds the Korva naming scheme: a text of names for each register index, and the contexts that
 * group those indexes. korva_index_names() fills a fixed-size array block by block,
 * korva_contexts() lists index runs, and korva_naming_scheme() joins both with the static name
 * table on first use. The index positions are shared with the Korva register table and index_of(),
 * so a block moved here has to move there too. make_context() also serves the Jov scheme.
 */
#include "targets/korva_jov_naming_schemes.h"

#include <string>
#include <vector>

namespace targets {

namespace {

// Not every index is filled: 42 to 47, 275 to 290, 307 to 314 and 319 stay empty, which marks an
// index without names.
constexpr std::uint32_t korva_index_count = 328;

// Control-unit register n is CT.n; all but CT.21 also have a role name, preferred.
const char* const control_unit_roles[32] = {
    "TXENABLE",  "TXMODE",    "TXSTATUS",  "TXRPT",     "TXTIMER",   "TXL1START", "TXL1END",
    "TXL1COUNT", "TXL2START", "TXL2END",   "TXL2COUNT", "TXBPOBITS", "TXMRSIZE",  "TXTIMERI",
    "TXDRCTRL",  "TXDRSIZE",  "TXCATCH0",  "TXCATCH1",  "TXCATCH2",  "TXCATCH3",  "TXDEFR",
    nullptr,     "TXCLKCTRL", "TXSTATE",   "TXAMAREG0", "TXAMAREG1", "TXAMAREG2", "TXAMAREG3",
    "TXDIVTIME", "TXPRIVEXT", "TXTACTCYC", "TXIDLECYC",
};

// Indexes 32 to 39: the trigger role names and their TR numbers (5 and 6 trade places).
const struct {
    // The position in the array gives the index and the trigger field gives the number, so index
    // 37 becomes "TXPOLLI TR.6" and index 38 "TXGPIOI TR.5".
    const char* role;
    int trigger;
} triggers[8] = {{"TXSTAT", 0}, {"TXMASK", 1},  {"TXSTATI", 2}, {"TXMASKI", 3},
                 {"TXPOLL", 4}, {"TXPOLLI", 6}, {"TXGPIOI", 5}, {"TXGPIOO", 7}};

// Read and write ports, each with copies .0 and .1, from index 216 on.
const char* const ports[16] = {"D0AR",  "D0AW",  "D1AR",  "D1AW",  "D0BR",  "D0BW",
                               "D1BR",  "D1BW",  "D0ARI", "D0AWI", "D1ARI", "D1AWI",
                               "D0BRI", "D0BWI", "D1BRI", "D1BWI"};

const char* const watchpoint_registers[6] = {"ADDR",    "CTRL",   "DMATCH0",
                                             "DMATCH1", "DMASK0", "DMASK1"};

const char* const last_registers[8] = {"PERF_CHAN0", "PERF_CHAN1", "PERF_ICORE0", "PERF_ICORE1",
                                       "TAP_IR",     "TAP_DR",     "TAP_CTRL0",   "TAP_CTRL1"};

// unit.0 to unit.(count - 1) from base on; the first registers also have a role name.
void add_unit(std::vector<std::string>& entries, const std::string& unit, std::uint32_t count,
              std::uint32_t base, const std::vector<const char*>& roles) {
    // Writes are unchecked, so base + count must stay within the entries. The role goes first
    // because the first name is the preferred one: unit A0 at base 48 gives "A0StP A0.0" at 48
    // and, with its two roles used up, plain "A0.2" at 50.
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::string numbered = unit + "." + std::to_string(n);
        // The parentheses matter: they make a std::string first, since two C strings cannot be
        // added.
        entries[base + n] = n < roles.size() ? roles[n] + (" " + numbered) : numbered;
    }
}

std::vector<std::string> korva_index_names() {
    std::vector<std::string> entries(korva_index_count);
    for (std::uint32_t n = 0; n < 32; ++n) {
        const std::string numbered = "CT." + std::to_string(n);
        // The null entry for CT.21 has to be caught before the addition, which would otherwise
        // read through a null pointer.
        entries[n] =
            control_unit_roles[n] == nullptr ? numbered : control_unit_roles[n] + (" " + numbered);
    }
    for (std::uint32_t i = 0; i < 8; ++i) {
        entries[32 + i] = triggers[i].role + (" TR." + std::to_string(triggers[i].trigger));
    }
    entries[40] = "PC";
    entries[41] = "PCX";
    add_unit(entries, "A0", 16, 48, {"A0StP", "A0FrP"});
    add_unit(entries, "A1", 16, 64, {"A1GbP", "A1LbP"});
    add_unit(entries, "D0", 32, 80, {"D0Re0", "D0Ar6", "D0Ar4", "D0Ar2", "D0FrT"});
    add_unit(entries, "D1", 32, 112, {"D1Re0", "D1Ar5", "D1Ar3", "D1Ar1", "D1RtP"});
    for (std::uint32_t n = 0; n < 16; ++n) {
        // The digit is hexadecimal, so n = 10 puts "TA" at index 154.
        entries[144 + n] = std::string("T") + "0123456789ABCDEF"[n];
    }
    // LAC and MAC halves alternate within each side. For n = 3, LAC0.3 is 166, MAC0.3 is 167,
    // LAC1.3 is 182 and MAC1.3 is 183; index_of() doubles the register number to undo this.
    for (std::uint32_t n = 0; n < 8; ++n) {
        const std::string suffix = "." + std::to_string(n);
        entries[160 + 2 * n] = "LAC0" + suffix;
        entries[161 + 2 * n] = "MAC0" + suffix;
        entries[176 + 2 * n] = "LAC1" + suffix;
        entries[177 + 2 * n] = "MAC1" + suffix;
    }
    add_unit(entries, "PR0", 8, 192, {});
    add_unit(entries, "PR1", 8, 200, {});
    add_unit(entries, "PI0", 4, 208, {});
    add_unit(entries, "PI1", 4, 212, {});
    for (std::uint32_t p = 0; p < 16; ++p) {
        // Each port takes two neighbouring indexes, so "D0BR" (p = 4) has its copies at 224 and
        // 225.
        add_unit(entries, ports[p], 2, 216 + 2 * p, {});
    }
    add_unit(entries, "TT", 5, 248, {"TTEXEC", "TTCTRL", "TTMARK", "TTREC", "GTEXEC"});
    entries[253] = "PERF_COUNT0";
    entries[254] = "PERF_COUNT1";
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::string unit = "CODEB" + std::to_string(k);
        entries[255 + 2 * k] = unit + "ADDR";
        entries[256 + 2 * k] = unit + "CTRL";
    }
    for (std::uint32_t k = 0; k < 2; ++k) {
        for (std::uint32_t r = 0; r < 6; ++r) {
            // Watchpoint 1 follows the six registers of watchpoint 0: k = 1 and r = 2 give index
            // 271, "DATAW1DMATCH0".
            entries[263 + 6 * k + r] = "DATAW" + std::to_string(k) + watchpoint_registers[r];
        }
    }
    add_unit(entries, "FX", 16, 291, {});
    for (std::uint32_t n = 0; n < 4; ++n) {
        entries[315 + n] = "ACF" + std::to_string(n);
    }
    for (std::uint32_t n = 0; n < 8; ++n) {
        entries[320 + n] = last_registers[n];
    }
    return entries;
}

std::vector<named_context> korva_contexts() {
    // The order of runs is the order of registers in the finished context, so general starts with
    // index 80 and not 40. All runs use the default size of 4 bytes.
    return {
        // D0 and D1, then A0 and A1, then PC and PCX.
        make_context("general", context::general, {{80, 143}, {48, 79}, {40, 41}}),
        // CT.0 to CT.31 and the triggers.
        make_context("config", context::config, {{0, 39}}),
        make_context("dsp_accumulators", context::dsp_accumulators, {{160, 191}}),
        // The read and write ports, then T0 to TF.
        make_context("dsp_extension", context::dsp_extension, {{216, 247}, {144, 159}}),
        // Data watchpoints, then code breakpoints.
        make_context("hardbreak", context::hardbreak, {{263, 274}, {255, 262}}),
        make_context("floating_point", context::floating_point, {{291, 306}}),
    };
}

} // namespace

named_context make_context(const char* name, std::uint32_t number,
                           std::initializer_list<register_run> runs) {
    context_register_list registers;
    for (const register_run& run : runs) {
        // Both ends are included, and a run with first above last adds nothing. A last of
        // 0xFFFFFFFF would never end, because the index wraps to 0.
        for (std::uint32_t index = run.first; index <= run.last; ++index) {
            registers.emplace_back(index, run.size);
        }
    }
    return {name, number, registers};
}

const naming_scheme& korva_naming_scheme() {
    // Built once, on the first call, with initialization that is thread-safe by the language
    // rules. The reference stays valid afterwards, so callers need not copy the scheme.
    static const naming_scheme scheme{"korva", korva_index_names(), korva_register_names(),
                                      korva_contexts()};
    return scheme;
}

} // namespace targets
