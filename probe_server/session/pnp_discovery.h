#pragma once

// Plug-and-play discovery of SoCs with the maker's ZEL JTAG interface. Such a SoC describes
// itself in a plug-and-play register, selected by the instruction of all ones but the two low
// bits: a 32-bit self-describing word (signature 0x9E7, interface version, number of cores,
// two latency counts), the attention instruction, then per core its id, debug revision and
// three instruction encodings, and from version 2 on a status and from version 3 on a control
// instruction. build_tables_from_pnp reads it into the SoC's row of the chain table (one
// Korva-form core descriptor per core); create_from_pnp then has the cores created.
//
// A SoC without the signature, with an IR length outside 1 to 31 or with a register longer
// than 1000 bits is simply not a plug-and-play SoC. An interface version above 4 raises code 12
// "ZEL JTAG Version of target not supported" from build_tables_from_pnp; create_from_pnp logs
// every error of the server's error model and answers false.

#include "cores/framework/dummy_core.h"
#include "cores/framework/soc.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/tap.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class probe_identity;
class settings_manager;

namespace pnp {
constexpr std::uint32_t signature = 0x9E7;
constexpr std::uint32_t highest_version = 4;
// The longest register that is read, in bits.
constexpr std::uint32_t max_scan_bits = 1000;
// The plug-and-play instruction before it is cut to the IR length.
constexpr std::uint32_t instruction = 0xFFFFFFFCu;
// Where the SoC's memory sizes come from when it is that built-in chip.
constexpr std::size_t memory_sizes_row = tdd::default_rows::pnp_memory_sizes;
} // namespace pnp

// Bits start to end - 1 of a scan buffer, bit start becoming bit 0 (at most 32 bits are
// taken). Bits past the buffer read as 0.
std::uint32_t extract_bits(std::uint32_t start, std::uint32_t end,
                           const std::vector<std::uint32_t>& words);

// The register's length in bits for this IR length, core count and version.
std::uint32_t pnp_scan_length(std::uint32_t ir_length, std::uint32_t cores, std::uint32_t version);

// "KORVA", "PYRN", "QUV", "KORVA2", "ZIB" or "Unknown".
const char* pnp_core_name(std::uint32_t core_id);

// Fills the SoC's row from its plug-and-play register. True when the row and its descriptors
// were filled.
bool build_tables_from_pnp(std::uint32_t soc_index, tap& jtag, std::uint8_t ir_length,
                           tdd::chain_table& table);

// Gives the row's first core the memory-size lists of the built-in row's first core.
void copy_pnp_memory_sizes(tdd::soc& row, const tdd::soc& built_in);

// Builds the row from the register and creates its cores into the core list. True when the
// cores were created; core_count receives the number of cores in the list (0 on failure).
bool create_from_pnp(std::uint32_t soc_index, std::shared_ptr<tap> jtag, std::uint8_t ir_length,
                     tdd::chain_table& table, soc::core_list& cores, probe_identity* services,
                     std::uint32_t& core_count,
                     const std::array<tdd::soc, tdd::default_table_rows>& built_in,
                     settings_manager* settings, core_creation_context values);
