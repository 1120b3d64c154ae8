#pragma once

// The EJTAG TAP of a simulated MIPS core, as a device of the chain model: a 5-bit instruction
// register capturing 00001, IDCODE selected after a reset, and the EJTAG data registers. W is the
// width of the target's Address and Data registers (ejtag_target::register_bits(): 32 for a
// 32-bit core, 64 for a 64-bit one):
//
//   1  IDCODE        32 bits, read only
//   3  IMPCODE       32 bits, read only
//   8  ADDRESS       W bits: the address of the pending (or last) processor access; writes are
//                    ignored
//   9  DATA          W bits, read/write
//   10 CONTROL       32 bits (bit layout in debug_unit.h)
//   11 ALL           32 + 2W bits (96 or 160): TDI -> ADDRESS -> DATA -> CONTROL -> TDO, so
//                    CONTROL is bits 0 to 31 of the scan, DATA the next W bits and ADDRESS the
//                    last W; an update writes DATA, then CONTROL
//   12 EJTAGBOOT     sets the EJTAGBOOT indication (BYPASS selected)
//   13 NORMALBOOT    clears it (BYPASS selected)
//   14 FASTDATA      W + 1 bits (33 or 65): TDI -> DATA -> SPrAcc -> TDO (SPrAcc bit 0, DATA
//                    bits 1 to W)
//   23 FDC           38 bits, on a target with a Fast Debug Channel (fast_debug_channel.h);
//                    zeros otherwise
//   16-19, 21, 22    trace control block registers: those of the core's trace control block
//                    when the configuration gives one, zeros that ignore writes otherwise
//   20               PCsample: New bit, PC and ASID on a core that samples its PC (see
//                    ejtag_target::pc_sample_capture); otherwise zeros. Writes are ignored
//   anything else    BYPASS
//
// Every capture of ADDRESS, DATA, CONTROL, ALL or FASTDATA is a poll: the target first lets
// its debug code run on (see debug_unit.h). A TAP reset (nTRST, Test-Logic-Reset) clears the
// EJTAGBOOT indication; the hard reset and DINT lines go to the target.
//
// Late accesses (pracc_delay N > 0): a processor access reaches the probe only after N captures
// of CONTROL, ALL or FASTDATA since it became pending, as on a core whose accesses take a while
// to arrive. Until then those captures show PrAcc and SPrAcc clear, and the access behaves as
// one not yet made: a CONTROL write with PrAcc clear does not complete it, a FASTDATA update
// does not take it, and a DATA write does not replace the value of a store. Reads of ADDRESS
// and DATA are not held back. Each TAP reset and hard reset starts the count again. With
// pracc_spike K > 0, every K-th access since the board started is held back for 2N + 1
// captures instead, as on a core whose accesses sometimes take longer. With pracc_between K > 0,
// every K-th access arrives between a scan's capture and its update, as on a core clocked
// slowly against TCK: the capture that would first show it shows PrAcc clear, yet a CONTROL or
// ALL update of that scan writing PrAcc clear completes it; any other update leaves it for the
// next capture to show (a FASTDATA update does not take it, a DATA write does not replace the
// value of a store). With racing_data, a store arriving so meets the DATA write of that update
// as well: the write replaces the store's value, as on hardware where DATA is one register. A
// stall (late_access_gate::set_fault) hides every access the way a late
// one is hidden, for as long as it lasts; a repeat keeps every access pending whatever the probe
// writes.

#include "testing/jtag_chain/chain_model.h"
#include "testing/mips_board/trace_control_block.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace xq_testing {

namespace ejtag_ir {
constexpr std::uint64_t idcode = 0x01;
constexpr std::uint64_t impcode = 0x03;
constexpr std::uint64_t address = 0x08;
constexpr std::uint64_t data = 0x09;
constexpr std::uint64_t control = 0x0A;
constexpr std::uint64_t all = 0x0B;
constexpr std::uint64_t ejtagboot = 0x0C;
constexpr std::uint64_t normalboot = 0x0D;
constexpr std::uint64_t fastdata = 0x0E;
constexpr std::uint64_t tcbcontrola = 0x10;
constexpr std::uint64_t tcbcontrolb = 0x11;
constexpr std::uint64_t tcbdata = 0x12;
constexpr std::uint64_t tcbcontrolc = 0x13;
constexpr std::uint64_t pcsample = 0x14;
constexpr std::uint64_t tcbcontrold = 0x15;
constexpr std::uint64_t tcbcontrole = 0x16;
constexpr std::uint64_t fdc = 0x17;
} // namespace ejtag_ir

constexpr unsigned ejtag_ir_length = 5;
// ALL and FASTDATA of a 32-bit and of a 64-bit target.
constexpr std::size_t ejtag_all_bits = 96;
constexpr std::size_t ejtag_fastdata_bits = 33;
constexpr std::size_t ejtag64_all_bits = 160;
constexpr std::size_t ejtag64_fastdata_bits = 65;
constexpr std::size_t ejtag_fdc_bits = 38;
// PCsample: the New bit, the PC and an 8-bit ASID (41 bits on a 32-bit core, 73 on a 64-bit one).
constexpr std::size_t ejtag_pc_sample_asid_bits = 8;
constexpr std::size_t pc_sample_bits(std::size_t register_bits) {
    return 1 + register_bits + ejtag_pc_sample_asid_bits;
}
// This model's identity (MIPS Technologies' manufacturer code); any may be configured.
constexpr std::uint32_t default_ejtag_idcode = 0x1000124Fu;
// EJTAG 3.1, DINT supported, 8-bit ASIDs, no DMA, a 32-bit CPU.
constexpr std::uint32_t default_ejtag_impcode = 0x61404000u;
// The same for a 64-bit CPU.
constexpr std::uint32_t default_ejtag64_impcode = 0x61404001u;
// IMPCODE bit 0: the processor is 64-bit.
constexpr std::uint32_t impcode_mips64 = 1u;

// What the TAP reaches: the core's debug unit as the probe sees it. Called with the chain's
// mutex held.
class ejtag_target {
public:
    virtual ~ejtag_target();
    // The width of the Address and Data registers, 32 or 64; fixed for the target's life.
    virtual unsigned register_bits() const = 0;
    // Lets debug code run on before a capture (see debug_unit::poll).
    virtual void poll() = 0;
    virtual std::uint32_t control() = 0;
    virtual void write_control(std::uint32_t value) = 0;
    // Address and Data in their low register_bits() bits.
    virtual std::uint64_t address() = 0;
    virtual std::uint64_t data() = 0;
    virtual void write_data(std::uint64_t value) = 0;
    // FASTDATA: see debug_unit::fastdata_capture and fastdata_update.
    virtual std::uint64_t fastdata_capture() = 0;
    // What a FASTDATA capture reads, in this order: poll(), then fastdata_capture(), control()
    // and data(). The default makes the four calls; a target may take them in one go.
    struct fastdata_view {
        std::uint64_t token = 0;
        std::uint32_t control = 0;
        std::uint64_t data = 0;
    };
    virtual fastdata_view poll_fastdata();
    virtual void fastdata_update(std::uint64_t token, bool spracc_in, std::uint64_t data_in) = 0;
    // EJTAGBOOT (true) or NORMALBOOT (false) took effect.
    virtual void set_boot_indication(bool ejtag_boot) = 0;
    // nTRST or Test-Logic-Reset.
    virtual void tap_reset() = 0;
    // The hard reset line (true: asserted) and the DINT line (true: raised).
    virtual void set_hard_reset(bool asserted) = 0;
    virtual void set_debug_interrupt(bool raised) = 0;
    // The Fast Debug Channel (fast_debug_channel.h), on EJTAG 5 cores: whether there is one, and
    // the capture and update of one scan of its register. Without one the register reads zeros.
    virtual bool has_fdc() { return false; }
    virtual std::uint64_t fdc_capture() { return 0; }
    virtual void fdc_update(std::uint64_t /*shifted_in*/) {}
    // PC sampling: whether the core samples its PC, and one capture of the PCsample register
    // (pc_sample_bits(): the New bit at 0, the PC in the next register_bits() bits, then the
    // 8-bit ASID). A capture shows New set only for a sample taken since the previous capture.
    // Without sampling the register reads zeros.
    struct pc_sample {
        bool fresh = false;
        std::uint64_t pc = 0;
        std::uint32_t asid = 0;
    };
    virtual bool has_pc_sampling() { return false; }
    virtual pc_sample pc_sample_capture() { return {}; }
    // The core's trace control block, which records the steps of its program (the TAP that has
    // one hands it over once); a target that runs no program ignores it.
    virtual void attach_trace_block(std::shared_ptr<trace_control_block> /*block*/) {}
    // The block of a trace unit of the core's own (its iFlowtrace memory); null without one.
    virtual std::shared_ptr<trace_control_block> own_trace_block() { return nullptr; }
};

struct ejtag_tap_config {
    std::uint32_t idcode = default_ejtag_idcode;
    std::uint32_t impcode = default_ejtag_impcode;
    // Captures that a new processor access stays hidden for (0: none).
    unsigned pracc_delay = 0;
    // Every this many accesses one is hidden for 2 * pracc_delay + 1 captures (0: none).
    unsigned pracc_spike = 0;
    // Every this many accesses one arrives between a capture and its update (0: none).
    unsigned pracc_between = 0;
    // Set: a DATA write meeting a store that arrives between a capture and its update replaces
    // the store's value (otherwise the write leaves it).
    bool racing_data = false;
    // Set: the core has a trace control block with this TCBCONFIG (trace_control_block.h), whose
    // registers replace the zeros of 0x10-0x13, 0x15 and 0x16.
    std::optional<std::uint32_t> tcb_config;
};

// Holds each new processor access back for a number of captures (see late accesses above).
class late_access_gate {
public:
    explicit late_access_gate(unsigned delay, unsigned spike = 0, unsigned between = 0) noexcept
        : delay_(delay), spike_(spike), between_(between) {}

    // The target's CONTROL as a capture shows it; counts the capture.
    std::uint32_t capture(std::uint32_t control) noexcept;
    // Whether the pending access shown by the target's CONTROL is still hidden from the probe.
    bool hides(std::uint32_t control) const noexcept;
    // A CONTROL write as the target must see it: PrAcc stays set while the access is hidden.
    // Starts the count again when the write completes a shown access.
    std::uint32_t control_write(std::uint32_t target_control, std::uint32_t value) noexcept;
    // Whether the pending access is arriving: hidden from the last capture, met by its update.
    bool arriving() const noexcept { return arriving_; }
    // The access ended (completed, or gone with a reset): the next one is held back again.
    void restart() noexcept;
    // A fault of every gate of the process at once, from now on: none (the gate's own delays
    // apply), stall (no processor access reaches the probe, as on a core whose bus never
    // answers) or repeat (each access reaches the probe and stays there: no answer completes
    // it, so the probe sees it again and again).
    enum class fault { none, stall, repeat };
    static void set_fault(fault f) noexcept;
    // Whether the fault lets an answer complete the pending access.
    static bool completes() noexcept;

private:
    // The captures the access-th access (counting from 1) is hidden for.
    unsigned hold_of(std::uint64_t access) const noexcept;

    unsigned delay_;
    unsigned spike_;
    unsigned between_;
    // Accesses seen so far; whether the pending one has been seen, its hold and what is left.
    std::uint64_t accesses_ = 0;
    bool seen_ = false;
    unsigned hold_ = 0;
    unsigned left_ = 0;
    bool shown_ = false;
    // The pending access is to arrive between a capture and its update; it is arriving (the
    // capture before hid it, the next CONTROL write meets it).
    bool racing_ = false;
    bool arriving_ = false;
};

class ejtag_tap : public device {
public:
    // Throws std::invalid_argument without a target or with a width other than 32 and 64.
    ejtag_tap(std::shared_ptr<ejtag_target> target, const ejtag_tap_config& config = {});
    ~ejtag_tap() override;

    const ejtag_tap_config& tap_config() const noexcept { return tap_; }
    const std::shared_ptr<ejtag_target>& target() const noexcept { return target_; }
    // The core's trace control block; null without one.
    const std::shared_ptr<trace_control_block>& trace_block() const noexcept {
        return trace_block_;
    }

protected:
    data_register& select_register(std::uint64_t instruction) override;
    void instruction_updated(std::uint64_t instruction) override;
    void reset_entered() override;
    void line_changed(chain_line line, bool level) override;

private:
    ejtag_tap_config tap_;
    std::shared_ptr<ejtag_target> target_;
    late_access_gate gate_;
    std::shared_ptr<trace_control_block> trace_block_;
    std::map<std::uint64_t, std::unique_ptr<data_register>> registers_;
    // The register the last instruction looked up selected.
    std::uint64_t selected_instruction_ = 0;
    data_register* selected_ = nullptr;
};

} // namespace xq_testing
