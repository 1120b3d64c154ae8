#pragma once

// One layout of a Korva core's memory-mapped control registers: 44 named 32-bit constants
// (addresses, strides, bit masks, shift counts and a few numbers). Cores of different chips
// place the same registers differently, so register tables and core models read addresses
// from the set that matches the core instead of from fixed numbers.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace targets {

class korva_constants {
public:
    // Positions of the constants in `values`, in their fixed order.
    enum position : std::size_t {
        T0UCTREG0,
        TXUXXRXDT,
        TXUXXRXRQ,
        HWSTATKORVA,
        TnUCTRX_STRIDE,
        TXUCTREGn_STRIDE,
        TXUXXRXRQ_RDnWR_BIT,
        TXUXXRXRQ_DSPEXT_BIT,
        TXUXXRXRQ_DSPACG_BIT,
        TXUXXRXRQ_RX_S,
        TXUXXRXRQ_DREADY_BIT,
        TXUXXRXRQ_TX_S,
        TXUXXRXRQ_UXX_S,
        RUVXXF_SIGNUM_PGF,
        RUVXXF_SIGNUM_DHF,
        RUVXXF_SIGNUM_IHF,
        KORVAC_ID,
        KORVAC_ID_MAJOR_BITS,
        KORVAC_ID_MAJOR_S,
        KORVAC_ID_MINOR_BITS,
        KORVAC_ID_MINOR_S,
        KORVAC_ID_REV_BITS,
        KORVAC_ID_REV_S,
        TXPRIVEXT_REGNUM,
        MCMDATAX,
        MCMDATAT,
        MCMGCTRL,
        MCMSTATUS_IDLE,
        CODEB0ADDR,
        CODEB0CTRL,
        CODEBnXXXX_STRIDE,
        DATAW0ADDR,
        DATAW0CTRL,
        DATAW0DMATCH0,
        DATAW0DMATCH1,
        DATAW0DMASK0,
        DATAW0DMASK1,
        DATAWnXXXX_STRIDE,
        TXUXXRXRQ_UXX_BITS,
        TXUXXRXRQ_TX_BITS,
        TXUXXRXRQ_RX_BITS,
        CORE_ID,
        CORE_CONFIG2,
        SYSC_CACHE_MMU_CONFIG,
    };
    static constexpr std::size_t count = 44;
    // The constant names, indexed by position.
    static const char* const names[count];

    // Copies the 44 values of [first, last) and pairs them with the names in order. `target`
    // is a static text and is not copied. Throws std::invalid_argument when the range does
    // not hold exactly 44 values.
    korva_constants(const char* target, const std::uint32_t* first, const std::uint32_t* last);
    virtual ~korva_constants();

    // The value of the constant with exactly this name (case-sensitive), 0 for any other name.
    std::uint32_t lookup(const std::string& name) const;
    std::uint32_t value(const std::string& name) const { return lookup(name); }

    // One line per constant in the fixed order:
    // "Constant <name> for target <target> = 0x<at least 8 lower-case hex digits>".
    void dump(std::ostream& out) const;
    void print(std::ostream& out) const { dump(out); }

    const char* target;
    std::uint32_t values[count];
    std::map<std::string, std::uint32_t> by_name;
};

// The set for a core: "pyrn2" when forced; else, for major version 1, "belvar" for minor 0
// and "fasker" for minor 1; "korvaip" in every other case. Never fails.
const korva_constants& select_korva_constants(std::uint8_t major, std::uint8_t minor, bool force);

// Where the simulator reads the thread 0 control word whose top two bytes are the major and
// minor version; the second address is read when the first gives 0.
constexpr std::uint32_t korva_version_register_address() {
    return 0x04800000;
}
constexpr std::uint32_t korva_version_register_alt_address() {
    return 0x84000000;
}

} // namespace targets
