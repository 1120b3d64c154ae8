/*
 * Builds one sorted table from DWARF register numbers to names and answers lookups from it. The
 * constructor fills the pairs from literal runs and rule-made banks, then sorts them so that the
 * name lookup can use a binary search. The text function asks that lookup first and falls back to
 * hexadecimal for a number with no name. The table doesn't change once built, and the name
 * pointers stay valid as long as it lives.
 */
#include "symbols/dwarf/korva_dwarf_registers.h"

#include <algorithm>
#include <cstdio>
#include <deque>

namespace symbols {

namespace {

using KorvaRegisterPairs = std::vector<std::pair<std::uint32_t, const char*>>;

// The table, built once from the family's numbering rules: runs of names from a first number,
// and the numbered register banks.
struct KorvaRegisterTable {
    KorvaRegisterPairs pairs;
    // The texts made by rule, kept for the life of the table.
    std::deque<std::string> made;

    void run(std::uint32_t first, std::initializer_list<const char*> names) {
        for (const char* n : names)
            pairs.emplace_back(first++, n);
    }
    // The pair points into the stored string, so the strings must not move. A deque leaves its
    // elements in place on push_back; a vector could move short strings and leave earlier pointers
    // dangling.
    void made_name(std::uint32_t number, const std::string& text) {
        made.push_back(text);
        pairs.emplace_back(number, made.back().c_str());
    }

    KorvaRegisterTable() {
        run(0, {"D0Re0", "D1Re0", "D0Ar6", "D1Ar5", "D0Ar4", "D1Ar3", "D0Ar2", "D1Ar1", "D0Frt",
                "D1RtP"});
        // The two units alternate: D0.5 is 10, D1.5 is 11, and D1.15 ends at 31, just before the
        // next run.
        for (std::uint32_t n = 5; n <= 15; ++n) {
            made_name(10 + 2 * (n - 5), "D0." + std::to_string(n));
            made_name(11 + 2 * (n - 5), "D1." + std::to_string(n));
        }
        run(32, {"A0StP", "A1GbP", "A0FrP", "A1LbP"});
        for (std::uint32_t n = 2; n <= 7; ++n) {
            made_name(36 + 2 * (n - 2), "A0." + std::to_string(n));
            made_name(37 + 2 * (n - 2), "A1." + std::to_string(n));
        }
        run(64, {"TXRPT", "TXMODE", "TXSTATUS", "TXENABLE", "TXTIMER", "TXL1START", "TXL1END",
                 "TXL1COUNT", "TXL2START", "TXL2END", "TXL2COUNT", "TXBPOBITS", "TXMRSIZE",
                 "TXTIMERI"});
        run(88, {"TXAMAREG0", "TXAMAREG1", "TXAMAREG2", "TXAMAREG3", "TXDIVTIME", "TXPRIVEXT",
                 "TXTACTCYC", "TXIDLECYC"});
        for (std::uint32_t n = 16; n <= 31; ++n) {
            made_name(96 + 2 * (n - 16), "D0." + std::to_string(n));
            made_name(97 + 2 * (n - 16), "D1." + std::to_string(n));
        }
        // These banks don't alternate: A1.8 to A1.15 take 128 to 135, then A0.8 to A0.15 take 136
        // to 143.
        for (std::uint32_t n = 8; n <= 15; ++n)
            made_name(128 + (n - 8), "A1." + std::to_string(n));
        for (std::uint32_t n = 8; n <= 15; ++n)
            made_name(136 + (n - 8), "A0." + std::to_string(n));
        const char* hex = "0123456789ABCDEF";
        for (std::uint32_t n = 0; n < 16; ++n)
            made_name(144 + n, std::string("T") + hex[n]);
        // The address-unit registers: read/write, A/B, then the I forms, each for units 0
        // and 1 of both data units.
        std::uint32_t number = 160;
        // The nesting order fixes the numbers, with the innermost loop moving fastest: 160 is
        // D0AR.0, 161 D1AR.0, 162 D0AR.1, 164 D0AW.0, 168 D0BR.0 and 176 D0ARI.0. The last,
        // D1BWI.1, is 191.
        for (const char* i : {"", "I"})
            for (const char* ab : {"A", "B"})
                for (const char* rw : {"R", "W"})
                    for (int unit = 0; unit <= 1; ++unit)
                        for (const char* d : {"D0", "D1"})
                            made_name(number++,
                                      std::string(d) + ab + rw + i + "." + std::to_string(unit));
        for (int n = 0; n <= 3; ++n) {
            made_name(192 + 2 * n, "AC0_" + std::to_string(n));
            made_name(193 + 2 * n, "AC1_" + std::to_string(n));
        }
        run(200, {"PC", "PCX"});
        run(208, {"TXSTAT", "TXMASK", "TXSTATI", "TXMASKI", "TXPOLL", "TXPOLLI"});
        for (std::uint32_t n = 0; n < 16; ++n)
            made_name(224 + n, "FX." + std::to_string(n));
        for (std::uint32_t n = 0; n < 4; ++n)
            made_name(240 + n, "ACF." + std::to_string(n));
        // Equal numbers keep the order they were added in, so the erase below leaves the first
        // name given to a number. The lookup relies on the ascending order.
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        pairs.erase(std::unique(pairs.begin(), pairs.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    pairs.end());
    }
};

const KorvaRegisterTable& TheKorvaRegisterTable() {
    static const KorvaRegisterTable table;
    return table;
}

// Built when the library is loaded.
[[maybe_unused]] const KorvaRegisterTable& korva_register_table_at_load = TheKorvaRegisterTable();

} // namespace

const KorvaRegisterPairs& KorvaDwarfRegisterTable() {
    return TheKorvaRegisterTable().pairs;
}

const char* KorvaDwarfRegisterName(std::uint32_t number) {
    const KorvaRegisterPairs& pairs = KorvaDwarfRegisterTable();
    const auto at = std::lower_bound(pairs.begin(), pairs.end(), number,
                                     [](const std::pair<std::uint32_t, const char*>& p,
                                        std::uint32_t n) { return p.first < n; });
    // The search stops at the first number not below the one asked for: 48 lands on 64, and the
    // equality test turns that into null. 244 lands on the end, which must be tested before it is
    // read.
    return at != pairs.end() && at->first == number ? at->second : nullptr;
}

std::string KorvaDwarfRegisterText(std::uint32_t number) {
    if (const char* name = KorvaDwarfRegisterName(number))
        return std::string("KORVA_") + name;
    // The longest text is ten characters and the terminator, for an eight-digit number; 48 gives
    // 0x30.
    char text[16];
    std::snprintf(text, sizeof(text), "0x%02x", number);
    return text;
}

} // namespace symbols
