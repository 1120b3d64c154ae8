#pragma once

// A MIPS Debug Hub (MDH) for the chain model: a 5-bit-IR TAP that reaches the devices of an APB
// bus, so that the APB access layers and the SoC handler can be tested against something that
// answers like the hardware.
//
// Instructions (all data registers 32 bits unless said otherwise):
//   1  IDCODE (the device's IDCODE register; selected after a reset)
//   3  IMPCODE, read only; (impcode & 0x3800) == 0x2000 marks a hub, and bits 29 to 31 are clear
//      by default so that the MIPS EJTAG test turns the TAP down
//   4  control: captures (APB device count << 1) | (mux positions << 7); writing bit 0 aborts
//      the APB access in progress
//   5  device and page select: (device << 12) + (offset & 0xF80); reads back what was written
//   6  APB access, 39 bits (below)
//   7  power status, read only: bit n for APB device n powered (n < 32), then one bit per mux
//      position from bit (device count)
//   8  mux, 11 mux select: plain read/write registers (nothing is switched into the chain)
//   anything else: BYPASS
//
// The APB access register. Request shifted in, bit 0 first: bit 0 start, bit 1 read (0 write),
// bits 2-6 the register within the selected page, bits 7-38 write data. Response shifted out:
// bit 0 valid, bit 1 OK, bits 2-5 fault code when OK is clear, bits 7-38 data. The exchange is
// pipelined: Capture-DR loads the status of the access started most recently (by an earlier
// scan); Update-DR starts a new access when the start bit is set and no access is still in
// progress (a start while one is busy is dropped: the host scans the same request again). An
// access is carried out when it completes, at the capture that first reports it valid; a read
// answers the register's data, a write echoes the data written. A fault is reported by one
// capture only: later captures that have no new access to report show valid and OK with the
// data of the last completed access. Before any access, the status is valid and OK with data 0.
//
// Fault codes: 1 an empty slot, an unpowered device or no target power; 2 the access was
// aborted (control bit 0, or the target's hardware reset asserted while it was in progress);
// any code on request for chosen registers (add_fault).
//
// Slow responses: set_busy_scans(n) makes every access started afterwards answer valid clear to
// its first n status captures (never: until aborted), for all further accesses or for a given
// number of them.
//
// APB devices, one per slot from slot 0, each a 4 KiB window of 32-bit registers (offset bits 0
// and 1 ignored) that read back what was written, with:
// - identification words: 0xFF0 0x0D, 0xFF4 class << 4 (1 CoreSight ROM table, 9 CoreSight
//   debug component, 14 for kinds 1 to 8, 0 for others), 0xFF8 0x05, 0xFFC 0xB1; for class 14
//   0xFC8 holds the kind; the PRId p spreads over 0xFE0 ((p >> 8) & 0xFF), 0xFE8 (p & 0xF0) and
//   0xFEC ((p & 0x0F) << 4). These words are read only.
// - for MIPS cores (kind 4), one EJTAG register block per thread at thread × 256: 4 IDCODE and 8
//   IMPCODE (read only), 12 ADDRESS, 16 DATA, 20 CONTROL (read back), 24 window address, 28
//   window data (a separate word per window address), 32 and 36 PCsample, 40 FDC status (starts
//   at 0x2: nothing received), 44 FDC data.
// - for a coherent processing system (kind 7), word 0 holds the core count minus one (cores).
// Tests may set any word, queue words that successive reads of one register answer (a data
// port), and look at every word written and every completed access.
//
// Description syntax (a --tap of jtag_chain_server; keys may come in any order after "mdh"):
//   mdh[,idcode=X][,impcode=X][,mux=P][,slow=N|never[:ACCESSES]]
//      [,fault=SLOT:OFFSET[:CODE[:TIMES]]]...[,apb=DEVICE]...
//   DEVICE: KIND[:prid=X][:threads=N][:cores=N][:off][:OFFSET=VALUE]...
//   KIND: rom, debug, other, mdh, dbu, apb2ejtag, core, mmio, mmio6, cps, challenge, empty
// Each apb= fills the next slot; "empty" leaves the slot without a device; "off" makes the
// device unpowered. fault= defaults to code 1, every time. Example:
//   mdh,apb=core:prid=0x1a00:threads=2,apb=mmio:0x10=0x55,slow=3:1
// A kind added by add_apb_port_kind (the MIPS board's "dbu", a whole DBU cluster) takes the
// device's items other than off, prid= and OFFSET=VALUE itself and answers its registers
// through a port (below) made with every hub built from the description.
//
// Thread safety: as for every device of the chain model; set things up before the chain is
// clocked, or hold the chain's lock().

#include "testing/jtag_chain/chain_model.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace xq_testing {

namespace debug_hub_ir {
constexpr std::uint64_t idcode = 1;
constexpr std::uint64_t impcode = 3;
constexpr std::uint64_t control = 4;
constexpr std::uint64_t select = 5;
constexpr std::uint64_t apb_access = 6;
constexpr std::uint64_t power_status = 7;
constexpr std::uint64_t mux = 8;
constexpr std::uint64_t mux_select = 11;
} // namespace debug_hub_ir

constexpr unsigned debug_hub_ir_length = 5;
constexpr std::size_t apb_access_bits = 39;
// This model's own identity; any IDCODE may be configured.
constexpr std::uint32_t default_debug_hub_idcode = 0x0000224Fu;
constexpr std::uint32_t default_debug_hub_impcode = 0x00002000u;
// Defaults of the EJTAG blocks of a MIPS core device.
constexpr std::uint32_t default_apb_ejtag_idcode = 0x0000A16Bu;
constexpr std::uint32_t default_apb_ejtag_impcode = 0x20404000u;

// APB fault codes the hub reports by itself.
namespace apb_fault {
constexpr std::uint8_t unavailable = 1;
constexpr std::uint8_t aborted = 2;
} // namespace apb_fault

// What an APB slot holds: the kinds of the identification words.
enum class apb_device_kind : int {
    coresight_rom = -2,
    coresight_debug = -1,
    other = 0,
    cascaded_mdh = 1,
    dbu = 2,
    apb_to_ejtag = 3,
    mips_core = 4,
    memory_mapped = 5,
    memory_mapped_alt = 6,
    cps = 7,
    challenge = 8,
    // No device in the slot: every access faults with code 1.
    empty = 100,
};

// The identification class of a kind (bits 4-7 of the word at 0xFF4).
std::uint32_t identification_class(apb_device_kind kind) noexcept;

class apb_register_port;

struct apb_device_config {
    apb_device_kind kind = apb_device_kind::memory_mapped;
    // Spread over the identification words (kinds 1 to 8).
    std::uint16_t prid = 0;
    // EJTAG register blocks of a MIPS core (kind 4).
    unsigned threads = 1;
    std::uint32_t ejtag_idcode = default_apb_ejtag_idcode;
    std::uint32_t ejtag_impcode = default_apb_ejtag_impcode;
    // Cores of a coherent processing system (kind 7): word 0 is cores - 1.
    unsigned cores = 1;
    bool powered = true;
    // Initial register values by offset; they override the words above.
    std::map<std::uint32_t, std::uint32_t> words;
    // Registers that live elsewhere (apb_register_port below): made for every hub built with
    // this configuration and attached to the slot. Null: the register file answers alone.
    std::function<std::shared_ptr<apb_register_port>()> make_port;
};

// Faults on request: accesses to one register of one slot fault with the code.
struct apb_fault_rule {
    std::uint32_t slot = 0;
    // Offset within the window (bits 0 and 1 ignored).
    std::uint32_t offset = 0;
    std::uint8_t code = apb_fault::unavailable;
    // Faulting accesses still to come; none: every one.
    std::optional<std::size_t> times;
};

struct debug_hub_config {
    std::uint32_t idcode = default_debug_hub_idcode;
    std::uint32_t impcode = default_debug_hub_impcode;
    // Positions of the JTAG mux, reported in the control word (0 to 63).
    unsigned mux_positions = 0;
    // Slot 0 first; at most 63 (the control word's count).
    std::vector<apb_device_config> devices;
    // Initial slow responses and faults (see set_busy_scans and add_fault).
    unsigned busy_scans = 0;
    std::optional<std::size_t> busy_accesses;
    std::vector<apb_fault_rule> faults;
};

// Registers of an APB device that live elsewhere (a debug unit shared with a TAP front end):
// the hub hands every successful access of the offsets the port claims to it instead of its
// own register file, so that both front ends drive one model.
class apb_register_port {
public:
    virtual ~apb_register_port() = default;
    virtual bool claims(std::uint32_t offset) const = 0;
    virtual std::uint32_t read(std::uint32_t offset) = 0;
    virtual void write(std::uint32_t offset, std::uint32_t value) = 0;
    // The chain's side-band lines as the hub sees them change (the hard reset and the debug
    // interrupt reach the devices behind it too).
    virtual void line_changed(chain_line /*line*/, bool /*level*/) {}
};

// Adds an APB device kind whose registers another library provides: "apb=NAME[:...]" fills
// the slot with a device of the given kind whose port parse makes; parse gets the device's
// items other than off, prid= and OFFSET=VALUE, in order, checks them (throwing
// std::invalid_argument) and returns the maker of the port. A name added again replaces the
// earlier one, and an added name replaces a built-in kind of that name. Any thread.
using apb_port_maker = std::function<std::shared_ptr<apb_register_port>()>;
void add_apb_port_kind(const std::string& name, apb_device_kind kind,
                       std::function<apb_port_maker(const std::vector<std::string>& items)> parse);

// Whether a description names a hub ("mdh" first).
bool is_debug_hub_description(const std::string& text);
// Parses the description syntax above; throws std::invalid_argument naming what is wrong.
debug_hub_config parse_debug_hub_description(const std::string& text);

class debug_hub_model : public device {
public:
    // Busy captures of an access that never completes on its own.
    static constexpr unsigned never = std::numeric_limits<unsigned>::max();

    // One completed APB access (a faulted one included; aborted ones too).
    struct access_record {
        std::uint32_t slot = 0;
        std::uint32_t offset = 0;
        bool read = false;
        // The data read, or the data of the write.
        std::uint32_t data = 0;
        // 0 when the access succeeded.
        std::uint8_t fault = 0;
    };

    // Throws std::invalid_argument for more than 63 devices or mux positions.
    explicit debug_hub_model(debug_hub_config config = {});
    ~debug_hub_model() override;

    const debug_hub_config& hub_config() const noexcept { return hub_; }
    std::size_t apb_device_count() const noexcept { return hub_.devices.size(); }

    // Slow responses for accesses started from now on: scans valid-clear captures each, for
    // the next accesses accesses (none: all).
    void set_busy_scans(unsigned scans, std::optional<std::size_t> accesses = std::nullopt);
    void add_fault(const apb_fault_rule& rule);
    void clear_faults();
    void set_powered(std::uint32_t slot, bool powered);
    // Hands the slot's claimed offsets to the port (null: back to the register file). Throws
    // std::out_of_range for a slot without a device.
    void attach_port(std::uint32_t slot, std::shared_ptr<apb_register_port> port);

    // The register file of a slot (offset bits 0 and 1 ignored). Throws std::out_of_range for
    // a slot without a device.
    std::uint32_t word(std::uint32_t slot, std::uint32_t offset) const;
    void set_word(std::uint32_t slot, std::uint32_t offset, std::uint32_t value);
    // The data a successful read of the register answers, one word per read, before it falls
    // back to the register's value.
    void queue_reads(std::uint32_t slot, std::uint32_t offset,
                     const std::vector<std::uint32_t>& words);
    // Every word a successful write put into the register, in order.
    std::vector<std::uint32_t> writes(std::uint32_t slot, std::uint32_t offset) const;
    // The window data word of an EJTAG block for one window address.
    std::uint32_t window_word(std::uint32_t slot, std::uint32_t thread,
                              std::uint32_t window_address) const;
    void set_window_word(std::uint32_t slot, std::uint32_t thread, std::uint32_t window_address,
                         std::uint32_t value);

    // The hub's registers.
    std::uint32_t control_word() const noexcept;
    std::uint32_t selection() const noexcept { return selection_; }
    std::uint32_t power_status() const;
    std::uint32_t mux() const noexcept { return mux_; }
    std::uint32_t mux_select() const noexcept { return mux_select_; }

    // Completed accesses, in order of completion, and the aborts asked for through control.
    const std::vector<access_record>& accesses() const noexcept { return completed_; }
    std::size_t abort_requests() const noexcept { return abort_requests_; }
    // Whether an access is in progress (started, not yet reported valid).
    bool access_in_progress() const noexcept;
    void clear_history();

protected:
    data_register& select_register(std::uint64_t instruction) override;
    void reset_entered() override;
    void line_changed(chain_line line, bool level) override;

private:
    class register_file;
    class hub_register;

    struct pending_access {
        std::uint32_t slot = 0;
        std::uint32_t offset = 0;
        bool read = false;
        std::uint32_t data = 0;
        unsigned busy_left = 0;
    };
    struct status {
        bool fault_reported = true;
        std::uint8_t fault = 0;
        std::uint32_t data = 0;
    };

    // The 39-bit response for the capture now.
    std::uint64_t capture_access();
    void update_access(std::uint64_t request);
    void abort_access();
    // Carries out an access at its completion; returns its fault code.
    std::uint8_t perform(pending_access& a, std::uint32_t& data);
    std::uint8_t fault_for(std::uint32_t slot, std::uint32_t offset);
    bool slot_powered(std::uint32_t slot) const;
    register_file& file(std::uint32_t slot);
    const register_file& file(std::uint32_t slot) const;

    debug_hub_config hub_;
    std::vector<register_file> files_;
    std::map<std::uint32_t, std::shared_ptr<apb_register_port>> ports_;
    std::uint32_t selection_ = 0;
    std::uint32_t mux_ = 0;
    std::uint32_t mux_select_ = 0xFFFFFFFFu;
    bool target_power_ = true;
    std::optional<pending_access> pending_;
    status status_;
    std::vector<access_record> completed_;
    std::size_t abort_requests_ = 0;
    std::map<std::uint64_t, std::unique_ptr<data_register>> registers_;
};

} // namespace xq_testing
