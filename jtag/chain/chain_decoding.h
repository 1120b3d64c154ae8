#pragma once

// Finding out what sits on a JTAG chain: how many TAPs there are and how long each instruction
// register is, which IDCODEs they answer with, which TAP is a MIPS EJTAG port, a coherence-
// manager trace TAP, a MIPS64 release 6 DBU or a MIPS Debug Hub (MDH), which devices behind an
// MDH are powered, and the per-core status of SoCs with the maker's ZEL JTAG interface.
//
// The functions are stateless: they take the TAP, the index of a SoC row (used for the log
// lines and to find the row) and the chain table, scan, and return what they found. Single-TAP
// scans run in select mode at the row's TAP position. The recognition tests never raise errors
// of their own: they log why a TAP is not of their kind and return false. Errors of the TAP
// layer propagate unchanged. A SoC index outside the table raises a target-command error
// (code 3). All of them run on the server's main thread, the only one that uses the TAP.
//
// Building SoC handlers and core models from what is found here is left to the chain discovery
// and core creation, which call these functions.

#include "jtag/chain/chain_table.h"
#include "jtag/tap/tap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The length of the whole-chain IR scan of read_ir_lengths.
constexpr unsigned ir_length_scan_bits = 160;

// The IR-length list of the whole chain: a TMS reset, then 160 ones shifted through every
// instruction register, decoded with decode_jtag_chain.
std::vector<std::uint8_t> read_ir_lengths(tap& t);

// Decodes the bits captured by an IR scan of the whole chain (bit 0 of word 0 first): every TAP
// captures a value ending in binary 01 with zeros above, and the ones shifted in come out
// behind the last TAP. The list is returned after check_for_xilinx. It is empty when a TAP
// would need more than 32 IR bits, and when the bits end before the end of the chain showed
// (a chain longer than the scan, or a TDO stuck low): a partial list would misplace every TAP.
std::vector<std::uint8_t> decode_jtag_chain(const std::uint32_t* captured, std::size_t word_count);

// Merges every IR length 2 directly followed by a 4 into one 6 (a Xilinx FPGA shows as those
// two TAPs), logging each merge.
std::vector<std::uint8_t> check_for_xilinx(std::vector<std::uint8_t> ir_lengths);

// The IDCODEs after a TAP reset, one entry per TAP in position order (nearest TDO first): a TAP
// that selects BYPASS after reset (no IDCODE) contributes one 0 bit and has no entry value.
std::vector<std::optional<std::uint32_t>> read_idcodes(tap& t, std::size_t tap_count);

// One TAP as found on a chain.
struct chain_tap {
    std::uint8_t ir_length = 0;
    std::optional<std::uint32_t> idcode;
    // The built-in table's row whose jtag_id the IDCODE is, or none.
    std::optional<std::size_t> known_row;
};

// The index of the first row whose jtag_id is the IDCODE.
std::optional<std::size_t> find_known_soc(const std::vector<tdd::soc>& rows, std::uint32_t idcode);

// IR lengths and IDCODEs of the whole chain, each TAP matched against the rows (usually the
// built-in table). Declares the decoded chain on the TAP. An undecodable chain gives an empty
// list.
std::vector<chain_tap> identify_chain(tap& t, const std::vector<tdd::soc>& rows);

// The TAP number of a row: the sum of taps_per_soc over the rows before it.
unsigned tap_position(const tdd::chain_table& table, std::size_t soc);

// Whether the row's attention and status instructions are set (neither 0 nor not_given).
bool has_attention_instruction(const tdd::soc& row);
bool has_status_instruction(const tdd::soc& row);

// MIPS EJTAG recognition at a TAP number; is_64bit tells a 64-bit TAP. A TAP whose core is
// held in reset is given up after 100 scans; one that does not raise ProbTrap and ProbEn after
// 5 s is not taken.
bool is_mips_target_by_tap_num(int soc, tap& t, unsigned tap_number, bool& is_64bit);
// The trace TAP of a coherence manager at a TAP number.
bool is_mips_cm_by_tap_num(int soc, tap& t, unsigned tap_number);
// The two tests above at the row's TAP position.
bool is_mips_target(int soc, tap& t, const tdd::chain_table& table, bool& is_64bit);
bool is_mips_cm(int soc, tap& t, const tdd::chain_table& table);
bool is_mips64r6_dbu(int soc, tap& t, const tdd::chain_table& table);
bool is_mips_mdh(int soc, tap& t, const tdd::chain_table& table);

// The number of 64-bit MIPS cores on the TAPs from first_tap on: counting stops at the end of
// the chain, at a coherence-manager TAP, or when a core number does not grow.
unsigned count_mips64_cores(int soc, tap& t, unsigned first_tap);

std::uint32_t read_idcode(int soc, tap& t, const tdd::chain_table& table);
// The first 64 bits of the plug-and-play register (word 0 the low half); 0 without scanning
// when the row has no attention instruction.
std::uint64_t tap_scan_identify(int soc, tap& t, const tdd::chain_table& table);

// The 4-bit status of one core of a ZEL JTAG SoC; 0 when the row has no status instruction.
// Raises code 1 "Can't scan more than 256 cores" above 256 cores, code 3 for a core index that
// is not one of the row's cores.
std::uint32_t get_status(int soc, tap& t, std::uint8_t core, const tdd::chain_table& table);

// Bit 0 of the attention register.
std::uint32_t read_attention_bit(int soc, tap& t, const tdd::chain_table& table);
// The count bits of the attention register after its first bit (count up to 63; more raise
// code 3).
std::uint64_t read_attention_bits(int soc, tap& t, unsigned count, const tdd::chain_table& table);

// The MIPS Debug Hub at the row's TAP. Devices are numbered from 1; a device whose select or
// status bit lies outside the 32-bit registers raises code 3.
std::uint32_t mdh_read_control(int soc, tap& t, const tdd::chain_table& table);
// device -1 selects none.
void mdh_select_device(int soc, tap& t, const tdd::chain_table& table, int device);
bool mdh_device_powered(int soc, tap& t, const tdd::chain_table& table, int device);
// The hub's power-status word: bit n set while APB device n is powered, then one bit per mux
// position from bit (device count) on.
std::uint32_t mdh_read_power_status(int soc, tap& t, const tdd::chain_table& table);
// Selects the device and muxes its TAP into the chain; returns the chain's new IR-length list,
// already declared on the TAP. Raises exceptions::core_not_powered for an unpowered device.
std::vector<std::uint8_t> mdh_mux_in_device(int soc, tap& t, const tdd::chain_table& table,
                                            int device);
// Takes the device out again and declares the given IR-length list.
void mdh_mux_out_device(int soc, tap& t, const tdd::chain_table& table,
                        const std::vector<std::uint8_t>& restore);

// A raw scan of the whole chain for the host: an IR scan of ir_bits (when not 0), then a DR
// scan of dr_bits (when not 0). The byte arrays hold (bits + 7) / 8 bytes, the first byte the
// most significant (the last byte holds the first bits shifted). A null input shifts zeros; a
// null output discards.
void jtag_scan_bytes(tap& t, unsigned ir_bits, const std::uint8_t* ir_in, std::uint8_t* ir_out,
                     unsigned dr_bits, const std::uint8_t* dr_in, std::uint8_t* dr_out);

// A core chosen by the host, with a TAP offset within its SoC's TAPs.
struct core_selection {
    std::uint32_t soc = 0;
    std::uint32_t core = 0;
    std::uint16_t offset = 0;
};

// The TAP numbers of the selected cores, in the order of a walk over rows and cores: a MIPS
// EJTAG row takes one TAP per core plus one per further virtual processing element (bits 10 to
// 12 of mvp_conf0), any other row one TAP.
std::vector<unsigned> tap_numbers_for_cores(const std::vector<core_selection>& selections,
                                            const tdd::chain_table& table);
