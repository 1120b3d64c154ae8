#include "targets/korva_jov_register_tables.h"

#include <array>
#include <cstdint>

namespace targets {

namespace {

// One constant across the four chips. The Belvar and Fasker chips lack the registers marked
// 0xDEAD000n; the Pyrn 2 gives its breakpoint and watchpoint entries as offsets.
struct across_sets {
    std::uint32_t korvaip;
    std::uint32_t belvar;
    std::uint32_t fasker;
    std::uint32_t pyrn2;
};

constexpr across_sets constants[korva_constants::count] = {
    /* T0UCTREG0 */ {0x04800000, 0x84000000, 0x84000000, 0x04800000},
    /* TXUXXRXDT */ {0x0480FFF0, 0x8400FFF0, 0x8400FFF0, 0x048000F8},
    /* TXUXXRXRQ */ {0x0480FFF8, 0x8400FFF8, 0x8400FFF8, 0x048000FC},
    /* HWSTATKORVA */ {0x04820000, 0x84020000, 0x84020000, 0x00000000},
    /* TnUCTRX_STRIDE */ {0x00001000, 0x00001000, 0x00001000, 0x00001000},
    /* TXUCTREGn_STRIDE */ {0x00000008, 0x00000008, 0x00000008, 0x00000004},
    /* TXUXXRXRQ_RDnWR_BIT */ {0x00010000, 0x00010000, 0x00010000, 0x00010000},
    /* TXUXXRXRQ_DSPEXT_BIT */ {0x00020000, 0x00020000, 0x00020000, 0x00020000},
    /* TXUXXRXRQ_DSPACG_BIT */ {0x00040000, 0x00040000, 0x00040000, 0x00040000},
    /* TXUXXRXRQ_RX_S */ {4, 4, 4, 4},
    /* TXUXXRXRQ_DREADY_BIT */ {0x80000000, 0x80000000, 0x80000000, 0x80000000},
    /* TXUXXRXRQ_TX_S */ {12, 12, 12, 12},
    /* TXUXXRXRQ_UXX_S */ {0, 0, 0, 0},
    /* RUVXXF_SIGNUM_PGF */ {2, 2, 2, 2},
    /* RUVXXF_SIGNUM_DHF */ {3, 3, 3, 3},
    /* RUVXXF_SIGNUM_IHF */ {13, 13, 13, 13},
    /* KORVAC_ID */ {0x04830000, 0x84050000, 0x84050000, 0x04800110},
    /* KORVAC_ID_MAJOR_BITS */ {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000},
    /* KORVAC_ID_MAJOR_S */ {24, 24, 24, 24},
    /* KORVAC_ID_MINOR_BITS */ {0x00FF0000, 0x00FF0000, 0x00FF0000, 0x00FF0000},
    /* KORVAC_ID_MINOR_S */ {16, 16, 16, 16},
    /* KORVAC_ID_REV_BITS */ {0x0000FF00, 0x0000FF00, 0x0000FF00, 0x0000FF00},
    /* KORVAC_ID_REV_S */ {8, 8, 8, 8},
    /* TXPRIVEXT_REGNUM */ {29, 29, 29, 29},
    /* MCMDATAX */ {0x04830300, 0xDEAD0002, 0xDEAD0002, 0x04800100},
    /* MCMDATAT */ {0x04830308, 0xDEAD0003, 0xDEAD0003, 0x04800104},
    /* MCMGCTRL */ {0x04830310, 0xDEAD0004, 0xDEAD0004, 0x04800108},
    /* MCMSTATUS_IDLE */ {0x04830318, 0xDEAD0005, 0xDEAD0005, 0x0480010C},
    /* CODEB0ADDR */ {0x0480FF00, 0xDEAD0001, 0x8400FF00, 0x00000000},
    /* CODEB0CTRL */ {0x0480FF08, 0xDEAD0001, 0x8400FF08, 0x00000008},
    /* CODEBnXXXX_STRIDE */ {0x00000010, 0xDEAD0001, 0x00000010, 0x00000010},
    /* DATAW0ADDR */ {0x0480FF40, 0x8400FF40, 0x8400FF40, 0x00000000},
    /* DATAW0CTRL */ {0x0480FF48, 0x8400FF48, 0x8400FF48, 0x00000008},
    /* DATAW0DMATCH0 */ {0x0480FF50, 0x8400FF50, 0x8400FF50, 0x00000010},
    /* DATAW0DMATCH1 */ {0x0480FF58, 0x8400FF58, 0x8400FF58, 0x00000018},
    /* DATAW0DMASK0 */ {0x0480FF60, 0x8400FF60, 0x8400FF60, 0x00000020},
    /* DATAW0DMASK1 */ {0x0480FF68, 0x8400FF68, 0x8400FF68, 0x00000028},
    /* DATAWnXXXX_STRIDE */ {0x00000040, 0x00000040, 0x00000040, 0x00000040},
    /* TXUXXRXRQ_UXX_BITS */ {0x0000000F, 0x0000000F, 0x0000000F, 0x0000000F},
    /* TXUXXRXRQ_TX_BITS */ {0x00003000, 0x00003000, 0x00003000, 0x00003000},
    /* TXUXXRXRQ_RX_BITS */ {0x000003F0, 0x000003F0, 0x000003F0, 0x000003F0},
    /* CORE_ID */ {0x04831000, 0x04831000, 0x04831000, 0x04831000},
    /* CORE_CONFIG2 */ {0x04831020, 0x04831020, 0x04831020, 0x04831020},
    /* SYSC_CACHE_MMU_CONFIG */ {0x04830028, 0x04830028, 0x04830028, 0x04830028},
};

using set_values = std::array<std::uint32_t, korva_constants::count>;

template <std::uint32_t across_sets::*chip>
constexpr set_values values_of() {
    set_values values{};
    for (std::size_t i = 0; i < korva_constants::count; ++i) {
        values[i] = constants[i].*chip;
    }
    return values;
}

constexpr set_values korvaip_values = values_of<&across_sets::korvaip>();
constexpr set_values belvar_values = values_of<&across_sets::belvar>();
constexpr set_values fasker_values = values_of<&across_sets::fasker>();
constexpr set_values pyrn2_values = values_of<&across_sets::pyrn2>();

korva_constants chip_set(const char* name, const set_values& values) {
    return korva_constants(name, values.data(), values.data() + values.size());
}

} // namespace

// Other static initialisers may choose a set before main, from objects linked ahead of this
// one; the early priority builds the sets before any initialiser of ordinary priority runs.
const korva_constants korvaip_constants __attribute__((init_priority(200))) =
    chip_set("korvaip", korvaip_values);
const korva_constants belvar_constants __attribute__((init_priority(200))) =
    chip_set("belvar", belvar_values);
const korva_constants fasker_constants __attribute__((init_priority(200))) =
    chip_set("fasker", fasker_values);
const korva_constants pyrn2_constants __attribute__((init_priority(200))) =
    chip_set("pyrn2", pyrn2_values);

} // namespace targets
