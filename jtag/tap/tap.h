#pragma once

// The JTAG chain interface. Every JTAG access of the server (chain discovery, the EJTAG and DBU
// register layers, the core models, the target handler) goes through a shared pointer to a tap
// and never sees which probe stands behind it.
//
// Scan data are arrays of 32-bit words: bit i of a bit string is bit (i mod 32) of word
// (i div 32), and bit 0 is the first bit shifted into TDI (or out of TDO). A scan of n bits
// takes word_count(n) words; the items of a repeated scan follow each other at that stride.
// A null in-pointer shifts zeros; a null out-pointer discards what comes out.
//
// Chain positions index the IR-length list; position 0 is the TAP nearest TDO. In select mode
// the other TAPs are put in BYPASS: the bits for the lower positions are shifted in first (the
// least significant bits of the chain string), then the addressed TAP's bits, then the bits for
// the higher positions. Bits shifted in first travel farthest, to the TAP nearest TDO, and the
// bits that come out first come from that same TAP, so captured data is cut back the same way.

#include "foundation/numbers/integer_variant.h"

#include <boost/noncopyable.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// The kinds of scan_sequence. The same codes are the hardware engine's commands.
namespace scan_kind {
constexpr int none = 0;
// State-machine reset (engine command used for the TMS reset).
constexpr int trst = 1;
constexpr int dr_scan = 4;
constexpr int ir_scan = 6;
// Block transfers through the Korva debug port, fast and polled forms.
constexpr int zel_fast_w = 7;
constexpr int zel_fast_r = 8;
constexpr int zel_slow_w = 9;
constexpr int zel_slow_r = 10;
// Block transfers through the EJTAG FASTDATA register.
constexpr int mips_fast_w = 11;
constexpr int mips_fast_r = 12;
constexpr int dmxseg_w = 13;
constexpr int dmxseg_r = 14;
constexpr int cjtag_esc_oac = 15;
// A DR scan of the whole chain with every TAP but the addressed one in BYPASS, assembled by the
// TAP implementation itself.
constexpr int bypass_dr_scan = 99;

// The name used in log lines: "none" for the codes without a scan of their own (and for the
// bypass DR scan, which the log lines name themselves).
const char* name(int kind) noexcept;
// The block kinds (7 to 14): odd codes write, even codes read.
bool is_block_write(int kind) noexcept;
bool is_block_read(int kind) noexcept;
} // namespace scan_kind

// Side-band lines of set_sideband and get_sideband. Levels are electrical: 0 asserts an
// active-low line.
namespace sideband {
// The target's hardware reset, active low (output).
constexpr int hard_reset = 0;
// No line; reads as 1.
constexpr int none = 1;
// EJTAG debug interrupt, active high (output).
constexpr int debug_interrupt = 2;
// TAP reset, active low (output).
constexpr int trst = 3;
// Target power present (input).
constexpr int target_power = 4;
// Hardware probe only: flushes its trace capture state, reads as 1.
constexpr int trace_flush = 5;
} // namespace sideband

// Modes of tap_reset, passed on to every reset observer.
namespace reset_mode {
// Pulses nTRST (a cJTAG link uses the state-machine reset instead).
constexpr int trst = 0;
// Resets the TAP state machine through TMS only.
constexpr int state_machine = 1;
// Both.
constexpr int both = 2;
} // namespace reset_mode

// Link protocols of set_protocol and protocol.
namespace jtag_protocol {
constexpr int jtag = 1;
constexpr int cjtag = 2;
} // namespace jtag_protocol

// The edges of set_jtag_edge.
namespace jtag_edge {
// The TCK edge on which TDO is sampled.
constexpr int tdo_sample = 0;
// The TCK edge on which TDI and TMS change.
constexpr int output = 1;
} // namespace jtag_edge

// The scan-data layout and the select-mode chain extension.
namespace scan_data {

// Words taken by a bit string of the given length.
constexpr std::size_t word_count(std::size_t bits) noexcept {
    return (bits + 31) / 32;
}

inline bool get_bit(const std::uint32_t* words, std::size_t i) noexcept {
    return ((words[i / 32] >> (i % 32)) & 1u) != 0;
}

inline void set_bit(std::uint32_t* words, std::size_t i, bool value) noexcept {
    const std::uint32_t mask = std::uint32_t{1} << (i % 32);
    if (value) {
        words[i / 32] |= mask;
    } else {
        words[i / 32] &= ~mask;
    }
}

// A bit string that owns its words; the bits above size are always 0.
struct bit_string {
    std::vector<std::uint32_t> words;
    std::size_t size = 0;

    bit_string() = default;
    // size bits, all 0.
    explicit bit_string(std::size_t bits) : words(word_count(bits), 0), size(bits) {}
    bool bit(std::size_t i) const noexcept { return get_bit(words.data(), i); }
    void set(std::size_t i, bool value) noexcept { set_bit(words.data(), i, value); }
};

// The bits that select mode adds around the addressed TAP's bits: low bits for the TAPs at the
// positions below it (shifted first), high bits for the TAPs above it.
struct chain_padding {
    std::size_t low = 0;
    std::size_t high = 0;
    // The one-bits of BYPASS instructions (IR scans) or the zeros through bypass registers (DR
    // scans).
    bool fill = false;
};

// The padding of an IR scan: the other TAPs' IR lengths in one-bits. The position must be
// inside the list.
chain_padding ir_padding(const std::vector<std::uint8_t>& ir_lengths, std::size_t position);
// The padding of a DR scan: one 0 bit per other TAP. The position must be inside the list.
chain_padding dr_padding(const std::vector<std::uint8_t>& ir_lengths, std::size_t position);
// ir_padding for an IR scan, dr_padding otherwise.
chain_padding select_padding(const std::vector<std::uint8_t>& ir_lengths, std::size_t position,
                             bool ir);

// The chain string: padding.low fill bits, then bits bits of in (zeros when in is null), then
// padding.high fill bits.
bit_string pad(const std::uint32_t* in, std::size_t bits, const chain_padding& padding);
// The same into chain, whose words are reused.
void pad_into(const std::uint32_t* in, std::size_t bits, const chain_padding& padding,
              bit_string& chain);

// Cuts the addressed TAP's bits out of a captured chain string of captured_bits bits held in
// captured: bits bits starting at padding.low go to out, whose word_count(bits) words are
// overwritten (spare high bits 0). Bits that the capture did not deliver read as 0.
void cut(const std::uint32_t* captured, std::size_t captured_bits, std::size_t bits,
         const chain_padding& padding, std::uint32_t* out);

// Copies bits bits from in (zeros when null) into word_count(bits) words of out, clearing the
// spare high bits of the last word.
void copy_bits(const std::uint32_t* in, std::size_t bits, std::uint32_t* out);

// The one-word instruction of an ir_dr_scan as the words of an IR of ir_bits bits (at least
// one word): a longer IR gets zeros above the word rather than a read past it.
bit_string instruction_bits(std::uint32_t value, std::size_t ir_bits);
// Its first word: the value cut to ir_bits bits.
std::uint32_t instruction_word(std::uint32_t value, std::size_t ir_bits) noexcept;

} // namespace scan_data

// One scan of a scan_list: an IR or DR scan of bits bits in select mode, with the same
// in/out conventions as a single scan_sequence item.
struct list_scan {
    int type = scan_kind::dr_scan;
    unsigned bits = 0;
    const std::uint32_t* in = nullptr;
    std::uint32_t* out = nullptr;
};

class tap : private boost::noncopyable {
public:
    using reset_observer = std::function<void(int)>;
    // (IR value, bit count) or (32-bit value, bit count) items of the multi-TAP scans.
    using scan_items = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

    tap() = default;
    virtual ~tap();

    // Declares the chain, one IR length per TAP in position order.
    virtual void set_ir_lengths(const std::vector<std::uint8_t>& lengths) = 0;
    // The declared chain, held by the TAP that stores it (the bottom of a stack of adaptors),
    // so that a look at it on every scan copies nothing. It changes with set_ir_lengths and
    // goes with that TAP: a caller that needs it past either keeps a copy.
    virtual const std::vector<std::uint8_t>& ir_lengths() const = 0;

    // quantity scans of bits bits of the given kind on the TAP at position; select mode puts
    // the other TAPs in BYPASS. A bit count or quantity of 0 does nothing.
    virtual void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                               const std::uint32_t* in, std::uint32_t* out, bool select) = 0;
    // An IR scan of the TAP's IR length with the value, then a DR scan, both in select mode.
    virtual void ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                            const std::uint32_t* dr_in, std::uint32_t* dr_out);

    // The scans in order on the TAP at position (select mode), with the captures each would have
    // had on its own, waiting for the replies as few times as the TAP can: a TAP that queues
    // requests sends them all before it waits. Only IR and DR scans are taken. Here each scan is
    // one scan_sequence call.
    virtual void scan_list(unsigned position, const std::vector<list_scan>& scans);

    // Requests a TCK frequency (0: only report) and returns the one in force.
    virtual std::uint32_t set_jtag_clock(std::uint32_t hz) = 0;
    virtual std::uint32_t jtag_clock() const = 0;
    // Whether the TAP decides its clock itself.
    virtual bool keeps_own_clock() const;

    virtual void tap_reset(int mode) = 0;

    virtual void set_sideband(int type, bool level) = 0;
    virtual bool get_sideband(int type) = 0;

    // The probe's FPGA die temperature in degrees Celsius.
    virtual double temperature() = 0;
    // The largest number of words that one block transfer should carry.
    virtual unsigned max_block_words() const = 0;

    virtual void set_scan_logging(bool on) = 0;
    virtual bool scan_logging() const = 0;

    virtual void set_timeout_factor(unsigned factor) = 0;
    virtual unsigned timeout_factor() const = 0;

    // The status bits a polled Korva debug-port transfer must see set before it proceeds.
    virtual void set_poll_bits(unsigned mask) = 0;

    // Whether tap_reset calls the reset observers.
    virtual bool notifies_resets() const;

    // Whether multi_ir_scan and multi_dr_scan reach the chain (the hardware engine's own
    // transfers); elsewhere they do nothing, and callers scan each TAP on its own.
    virtual bool multi_tap_scans() const;
    virtual void multi_ir_scan(const scan_items& items, unsigned taps_before, unsigned taps_after);
    virtual void multi_dr_scan(const scan_items& items, unsigned position, unsigned taps_after);

    // The hardware probe's trace capture unit.
    virtual int trace_action(int action, int value) = 0;
    virtual int trace_command(int command, std::uint32_t* out) = 0;
    virtual integer_variant trace_info(unsigned item) = 0;

    // Whether the FPGA scan engine stands behind the TAP.
    virtual bool fpga_accelerated() const;

    virtual void set_protocol(int protocol) = 0;
    virtual int protocol() const = 0;
    // which: jtag_edge::tdo_sample or jtag_edge::output.
    virtual void set_jtag_edge(int which, int edge) = 0;

    // Bracket one host command.
    virtual void start_statistics();
    virtual void end_statistics();

    // How many times the TAP has waited for a reply from its probe or simulator since it was
    // made: the cost that latency multiplies. The socket TAP counts a wait once for all the
    // requests in flight when it begins, the FTDI TAP each USB read, the hardware engine each
    // completion or DMA wait. Adaptors report their inner TAP's count.
    virtual std::uint64_t round_trips() const;

    // Debug-segment word transfers of the hardware engine; refused here.
    virtual bool dmxseg_write32(unsigned position, std::uint32_t address, const std::uint32_t* data,
                                unsigned count);
    virtual bool dmxseg_read32(unsigned position, std::uint32_t address, std::uint32_t* out,
                               unsigned count);
    virtual void dmxseg_write(unsigned position, std::uint32_t address, const std::uint32_t* data,
                              unsigned count);
    virtual bool check_dmxseg_write_status();

    // The kind of adapter behind a hardware engine; 0 for the software TAPs.
    virtual int adapter_kind() const = 0;
    // Whether every scan costs a USB or TCP round trip.
    virtual bool high_latency() const;
    // Whether scan_sequence does a quantity of DR scans in one go, cheaper than one call per
    // item (and with the same captures): the adaptors that split repeated scans then pass DR
    // scan sequences down whole.
    virtual bool native_repeats() const;

    // Registers a callable that tap_reset calls with the mode; returns its id (0, 1, 2 ...).
    virtual int add_reset_observer(const reset_observer& observer);
    // Removes the observer with that id; an unknown id changes nothing.
    virtual void remove_reset_observer(int id);

    // Re-establishes the TAP's connection; only the retrying TAP does anything.
    virtual void reconnect();

    // The position last selected by the users that multiplex devices behind this TAP, or -1;
    // the TAP itself never touches it.
    virtual std::int32_t& shared_selection();

protected:
    // Calls every observer in ascending id order with the mode, skipping empty ones.
    void notify_reset_observers(int mode);
    // One more wait for a reply (round_trips).
    void count_round_trip() noexcept { ++round_trips_; }

private:
    std::map<std::int32_t, reset_observer> observers_;
    std::int32_t next_observer_id_ = 0;
    std::int32_t shared_selection_ = -1;
    std::uint64_t round_trips_ = 0;
};

// A TAP with stored IR lengths, clock and logging flag, and harmless defaults: the base of the
// software and error-reporting TAPs.
class dumb_tap : public tap {
public:
    // The largest block transfer of the software TAPs, in words.
    static constexpr unsigned default_max_block_words = 1024;
    static constexpr unsigned default_timeout_factor = 50;

    dumb_tap() = default;
    ~dumb_tap() override;

    void set_ir_lengths(const std::vector<std::uint8_t>& lengths) override;
    const std::vector<std::uint8_t>& ir_lengths() const override;

    std::uint32_t set_jtag_clock(std::uint32_t hz) override;
    std::uint32_t jtag_clock() const override;

    void set_sideband(int type, bool level) override;
    bool get_sideband(int type) override;
    double temperature() override;
    unsigned max_block_words() const override;
    void set_scan_logging(bool on) override;
    bool scan_logging() const override;
    void set_timeout_factor(unsigned factor) override;
    unsigned timeout_factor() const override;
    void set_poll_bits(unsigned mask) override;
    int trace_action(int action, int value) override;
    int trace_command(int command, std::uint32_t* out) override;
    integer_variant trace_info(unsigned item) override;
    bool fpga_accelerated() const override;
    void set_protocol(int protocol) override;
    int protocol() const override;
    void set_jtag_edge(int which, int edge) override;
    int adapter_kind() const override;

protected:
    // The declared chain, for subclasses that extend scans in select mode.
    const std::vector<std::uint8_t>& declared_ir_lengths() const noexcept { return ir_lengths_; }

private:
    std::vector<std::uint8_t> ir_lengths_;
    std::uint32_t jtag_clock_ = 0;
    bool scan_logging_ = false;
};
