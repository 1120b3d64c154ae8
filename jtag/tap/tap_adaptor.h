#pragma once

// Adaptors: TAPs that own another TAP (the inner one) and pass every operation on to it,
// changing only what their job needs. The software TAPs are built as a stack of them over the
// raw TAP, for example
//   zel_slow_tap_adaptor -> repeatable_scan_adaptor -> ir_caching_tap_adaptor
//     -> counting_tap_adaptor -> raw TAP.
// Reset observers and the shared selection word always live on the bottom TAP, so everything
// registered through a stack lands there. Adaptors hold no locks.

#include "jtag/tap/tap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class tap_adaptor : public tap {
public:
    // Throws std::invalid_argument for a null inner TAP.
    explicit tap_adaptor(std::shared_ptr<tap> inner);
    ~tap_adaptor() override;

    const std::shared_ptr<tap>& inner() const noexcept { return inner_; }

    void set_ir_lengths(const std::vector<std::uint8_t>& lengths) override;
    const std::vector<std::uint8_t>& ir_lengths() const override;
    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override;
    void ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                    const std::uint32_t* dr_in, std::uint32_t* dr_out) override;
    void scan_list(unsigned position, const std::vector<list_scan>& scans) override;
    std::uint32_t set_jtag_clock(std::uint32_t hz) override;
    std::uint32_t jtag_clock() const override;
    bool keeps_own_clock() const override;
    void tap_reset(int mode) override;
    void set_sideband(int type, bool level) override;
    bool get_sideband(int type) override;
    double temperature() override;
    unsigned max_block_words() const override;
    void set_scan_logging(bool on) override;
    bool scan_logging() const override;
    void set_timeout_factor(unsigned factor) override;
    unsigned timeout_factor() const override;
    void set_poll_bits(unsigned mask) override;
    bool notifies_resets() const override;
    int trace_action(int action, int value) override;
    int trace_command(int command, std::uint32_t* out) override;
    integer_variant trace_info(unsigned item) override;
    bool fpga_accelerated() const override;
    void set_protocol(int protocol) override;
    int protocol() const override;
    void set_jtag_edge(int which, int edge) override;
    void start_statistics() override;
    void end_statistics() override;
    std::uint64_t round_trips() const override;
    int adapter_kind() const override;
    bool high_latency() const override;
    bool native_repeats() const override;
    int add_reset_observer(const reset_observer& observer) override;
    void remove_reset_observer(int id) override;
    std::int32_t& shared_selection() override;
    // multi_ir_scan, multi_dr_scan, the DMXSEG operations and reconnect keep the base class
    // behaviour: an adaptor never reaches the hardware engine's own transfers.

protected:
    void replace_inner(std::shared_ptr<tap> inner);

private:
    std::shared_ptr<tap> inner_;
};

// Statistics per host command, logged by end_statistics.
class counting_tap_adaptor : public tap_adaptor {
public:
    struct counts {
        std::uint32_t ir_bits = 0;
        std::uint32_t dr_bits = 0;
        std::uint32_t scans = 0;
        std::uint32_t words_read = 0;
        std::uint32_t words_written = 0;
        // An IR scan followed by a DR scan that one ir_dr_scan could have done.
        std::uint32_t missed_optimisations = 0;
        // Waits for a reply (round_trips of the inner TAP), side-band changes included.
        std::uint64_t round_trips = 0;
    };

    explicit counting_tap_adaptor(std::shared_ptr<tap> inner);

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override;
    void ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                    const std::uint32_t* dr_in, std::uint32_t* dr_out) override;
    // Counts each scan as a single scan would count.
    void scan_list(unsigned position, const std::vector<list_scan>& scans) override;
    // Neither is forwarded. Besides the scan statistics, end_statistics logs the command's round
    // trips with the running sum over all commands, at the same level, when there were any.
    void start_statistics() override;
    void end_statistics() override;

    // Since start_statistics (or since the adaptor was made).
    counts statistics() const;
    // The round trips of every command that ended so far, the waits between commands left out.
    std::uint64_t command_round_trips() const noexcept { return command_round_trips_; }

private:
    void count_scan(unsigned position, int type, unsigned bits, unsigned quantity, bool select);

    counts counts_;
    bool last_was_ir_ = false;
    std::uint64_t round_trips_at_start_ = 0;
    std::uint64_t command_round_trips_ = 0;
};

// Leaves out IR scans that would load the value the TAP already holds.
class ir_caching_tap_adaptor : public tap_adaptor {
public:
    // Cache entries: 0 is unknown, all ones is BYPASS.
    static constexpr std::uint32_t unknown = 0;
    static constexpr std::uint32_t bypass = ~std::uint32_t{0};

    explicit ir_caching_tap_adaptor(std::shared_ptr<tap> inner);

    void set_ir_lengths(const std::vector<std::uint8_t>& lengths) override;
    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override;
    void ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                    const std::uint32_t* dr_in, std::uint32_t* dr_out) override;
    // Leaves out the list's IR scans that the TAP would already hold at their turn.
    void scan_list(unsigned position, const std::vector<list_scan>& scans) override;
    std::uint32_t set_jtag_clock(std::uint32_t hz) override;
    void tap_reset(int mode) override;

    const std::vector<std::uint32_t>& cache() const noexcept { return cache_; }

private:
    void forget_all() noexcept;
    // Records that position now holds value and every other TAP BYPASS.
    void select_only(unsigned position, std::uint32_t value) noexcept;

    std::vector<std::uint32_t> cache_;
    // The scans of a list that go on, kept between lists so that a list allocates nothing.
    std::vector<list_scan> needed_;
};

// Splits a repeated scan into single scans, except a DR scan sequence for an inner TAP that
// does repeats natively (native_repeats), which passes whole.
class repeatable_scan_adaptor : public tap_adaptor {
public:
    explicit repeatable_scan_adaptor(std::shared_ptr<tap> inner);

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override;
};

// Emulates the polled Korva debug-port block transfers (scan_kind::zel_slow_r and zel_slow_w)
// with plain DR scans: a 6-bit register selector and a 32-bit data register, each access
// preceded by a poll of the 6 status bits.
class zel_slow_tap_adaptor : public tap_adaptor {
public:
    // Debug-port register selectors.
    static constexpr std::uint32_t write_data_register = 33;
    static constexpr std::uint32_t address_register = 34;
    static constexpr std::uint32_t last_read_register = 48;
    static constexpr std::uint32_t read_continue_register = 49;
    static constexpr unsigned selector_bits = 6;
    static constexpr unsigned data_bits = 32;
    // Polls allowed per unit of the inner TAP's time-out factor before a transfer gives up.
    static constexpr unsigned polls_per_timeout_unit = 100;

    explicit zel_slow_tap_adaptor(std::shared_ptr<tap> inner, unsigned poll_mask = 1);

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override;
    // Stores the mask (low 8 bits); not forwarded.
    void set_poll_bits(unsigned mask) override;

    unsigned poll_mask() const noexcept { return poll_mask_; }
    // The most polls one wait may take: the inner TAP's time-out factor (at least 1) times
    // polls_per_timeout_unit.
    unsigned poll_limit() const;

private:
    void poll(unsigned position);
    void write_register(unsigned position, std::uint32_t selector, std::uint32_t value);
    std::uint32_t read_register(unsigned position, std::uint32_t selector);
    std::uint32_t dr_scan(unsigned position, unsigned bits, std::uint32_t value);

    unsigned poll_mask_;
};

// Stands in for a TAP that could not be built, and rebuilds it on reconnect.
class retryable_tap : public tap_adaptor {
public:
    using builder = std::function<std::shared_ptr<tap>()>;

    // The inner TAP starts as a placeholder that fails every hardware operation with the text.
    retryable_tap(const std::string& failure_text, builder build);

    // Builds the real TAP. On failure the placeholder is replaced by one holding the new text
    // and the failure propagates.
    void reconnect() override;

private:
    builder build_;
};

// The placeholder of a TAP whose construction failed: every operation that needs the hardware
// throws a probe error (category 1, code 5) with the text; clock, logging and statistics keep
// the dumb_tap behaviour.
std::shared_ptr<tap> make_failed_tap(const std::string& failure_text);
