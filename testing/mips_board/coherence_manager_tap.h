#pragma once

// The coherence manager of a simulated MIPS cluster as a TAP of its own on the chain: a 5-bit
// instruction register capturing 00001, IDCODE (1, selected after a reset), IMPCODE (3) naming a
// coherence manager (bits 13:11 = 010) and the EJTAG trace control block registers of the
// manager's own trace control block (trace_control_block.h): TCBCONTROLA-E at 0x10, 0x11, 0x13,
// 0x15, 0x16 and TCBDATA at 0x12. Every other instruction selects BYPASS.
//
// Description: cm[,idcode=X][,impcode=X][,tcbconfig=X][,fill=N]
// fill: the trace memory starts with N words of trace_pattern_word (0 to N - 1) recorded.

#include "testing/jtag_chain/chain_model.h"
#include "testing/mips_board/trace_control_block.h"

#include <cstdint>
#include <memory>
#include <string>

namespace xq_testing {

// MIPS Technologies' manufacturer code, a part number of its own.
constexpr std::uint32_t default_cm_idcode = 0x1000224Fu;
// EJTAG 3, the coherence-manager kind.
constexpr std::uint32_t default_cm_impcode = 0x60001000u;

struct coherence_manager_config {
    std::uint32_t idcode = default_cm_idcode;
    std::uint32_t impcode = default_cm_impcode;
    std::uint32_t tcb_config = default_tcb_config;
    std::uint32_t fill_words = 0;
};

// Throws std::invalid_argument naming what is wrong.
coherence_manager_config parse_coherence_manager_description(const std::string& text);

class coherence_manager_tap : public device {
public:
    explicit coherence_manager_tap(const coherence_manager_config& config = {});

    const coherence_manager_config& manager_config() const noexcept { return config_; }
    trace_control_block& trace_block() noexcept { return *block_; }

private:
    coherence_manager_config config_;
    std::shared_ptr<trace_control_block> block_;
};

// Adds the "cm" kind to the chain descriptions (add_tap_kind).
void add_coherence_manager_kind();

} // namespace xq_testing
