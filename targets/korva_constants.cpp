/*
 * Turns a raw array of 44 words into a named Korva constant set and chooses among the four sets by
 * core version. The constructor fills both the positional array, which register code indexes
 * directly, and the name map that lookup() searches. Both views depend on the names, the enum
 * positions and the raw data sharing one order.
 */
#include "targets/korva_constants.h"

#include "targets/korva_jov_register_tables.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <stdexcept>

namespace targets {

// Entry i must name enum position i. A constant inserted in only one of the two lists would pair
// every later name with the wrong value.
const char* const korva_constants::names[korva_constants::count] = {
    "T0UCTREG0",
    "TXUXXRXDT",
    "TXUXXRXRQ",
    "HWSTATKORVA",
    "TnUCTRX_STRIDE",
    "TXUCTREGn_STRIDE",
    "TXUXXRXRQ_RDnWR_BIT",
    "TXUXXRXRQ_DSPEXT_BIT",
    "TXUXXRXRQ_DSPACG_BIT",
    "TXUXXRXRQ_RX_S",
    "TXUXXRXRQ_DREADY_BIT",
    "TXUXXRXRQ_TX_S",
    "TXUXXRXRQ_UXX_S",
    "RUVXXF_SIGNUM_PGF",
    "RUVXXF_SIGNUM_DHF",
    "RUVXXF_SIGNUM_IHF",
    "KORVAC_ID",
    "KORVAC_ID_MAJOR_BITS",
    "KORVAC_ID_MAJOR_S",
    "KORVAC_ID_MINOR_BITS",
    "KORVAC_ID_MINOR_S",
    "KORVAC_ID_REV_BITS",
    "KORVAC_ID_REV_S",
    "TXPRIVEXT_REGNUM",
    "MCMDATAX",
    "MCMDATAT",
    "MCMGCTRL",
    "MCMSTATUS_IDLE",
    "CODEB0ADDR",
    "CODEB0CTRL",
    "CODEBnXXXX_STRIDE",
    "DATAW0ADDR",
    "DATAW0CTRL",
    "DATAW0DMATCH0",
    "DATAW0DMATCH1",
    "DATAW0DMASK0",
    "DATAW0DMASK1",
    "DATAWnXXXX_STRIDE",
    "TXUXXRXRQ_UXX_BITS",
    "TXUXXRXRQ_TX_BITS",
    "TXUXXRXRQ_RX_BITS",
    "CORE_ID",
    "CORE_CONFIG2",
    "SYSC_CACHE_MMU_CONFIG",
};

korva_constants::korva_constants(const char* target_name, const std::uint32_t* first,
                                 const std::uint32_t* last)
    : target(target_name), values{} {
    // Reading past a short range would take words that belong to something else.
    if (first == nullptr || last - first != static_cast<std::ptrdiff_t>(count)) {
        throw std::invalid_argument("A Korva constant set needs exactly 44 values");
    }
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = first[i];
        by_name.emplace(names[i], values[i]);
    }
}

korva_constants::~korva_constants() = default;

std::uint32_t korva_constants::lookup(const std::string& name) const {
    const auto found = by_name.find(name);
    // Zero is also a possible stored value, so callers cannot tell an unknown name from a constant
    // that is 0.
    return found == by_name.end() ? 0 : found->second;
}

void korva_constants::dump(std::ostream& out) const {
    for (std::size_t i = 0; i < count; ++i) {
        // The text needs 11 bytes: the prefix, eight digits and the terminator. Formatting here
        // also leaves the stream's own number flags unchanged.
        char value_text[16];
        std::snprintf(value_text, sizeof value_text, "0x%08" PRIx32, values[i]);
        out << "Constant " << names[i] << " for target " << target << " = " << value_text << "\n";
    }
}

const korva_constants& select_korva_constants(std::uint8_t major, std::uint8_t minor, bool force) {
    if (force) {
        return pyrn2_constants;
    }
    // The minor version counts only under major version 1, so 2.0 gives korvaip_constants and not
    // belvar_constants.
    if (major != 1) {
        return korvaip_constants;
    }
    switch (minor) {
    case 0:
        return belvar_constants;
    case 1:
        return fasker_constants;
    default:
        return korvaip_constants;
    }
}

} // namespace targets
