#pragma once

// The hardware probe's TAP: the scan engine in the probe's FPGA, programmed through a window of
// 32-bit registers, with scan data moving through the engine's data FIFO (single register
// accesses) or the DMA buffer (one driver call for transfers of more than 31 words). Besides
// IR and DR scans the engine does the Korva and MIPS block transfers, DMXSEG access, multi-TAP
// IR loads, the cJTAG escape sequence and hosts the trace capture unit.
//
// Chain addressing follows the chain convention of the tap interface: position 0 is nearest
// TDO, and in select mode the engine pads with the bits of the lower positions first (the IR
// lengths or bypass bits "before" the addressed TAP), then the addressed TAP's bits, then those
// of the higher positions ("after").
//
// Every engine command ends with a completion wait bounded by a time-out of (TCK divider x
// time-out factor + 100) milliseconds. When it expires the engine and the chain are reset (the
// IR cache is then empty) and the operation fails; the TAP stays usable.
//
// j3_tap is the engine of the QB34 probe: it opens the probe's device nodes, checks the FPGA
// and the DDR memory and creates the trace unit on the DDR buffer.

#include "jtag/tap/tap.h"
#include "jtag/tap/trace_unit.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The probe settings the engine reads when it changes the link protocol. The probe session
// provides them; values are read when they are needed, so later changes take effect.
class probe_link_settings {
public:
    virtual ~probe_link_settings();
    // The cJTAG online-activation sequence: its length in bits and its low and high words.
    virtual std::uint32_t cjtag_oac_length() const = 0;
    virtual std::uint32_t cjtag_oac_data0() const = 0;
    virtual std::uint32_t cjtag_oac_data1() const = 0;
    // The TCK edges applied again when the link returns to four-wire JTAG.
    virtual std::uint32_t jtag_input_edge() const = 0;
    virtual std::uint32_t jtag_output_edge() const = 0;
};

// Fixed values, with the settings' defaults.
struct fixed_link_settings : probe_link_settings {
    std::uint32_t oac_length = 12;
    std::uint32_t oac_data0 = 140;
    std::uint32_t oac_data1 = 0;
    std::uint32_t input_edge = 1;
    std::uint32_t output_edge = 1;

    std::uint32_t cjtag_oac_length() const override { return oac_length; }
    std::uint32_t cjtag_oac_data0() const override { return oac_data0; }
    std::uint32_t cjtag_oac_data1() const override { return oac_data1; }
    std::uint32_t jtag_input_edge() const override { return input_edge; }
    std::uint32_t jtag_output_edge() const override { return output_edge; }
};

namespace qb34 {

// What a scan engine is made of once its devices are open. Members are released in reverse
// order, so the trace unit goes before the window it uses.
struct engine_parts {
    std::unique_ptr<device_file> register_device;
    std::unique_ptr<register_window> window;
    std::unique_ptr<device_file> dma_device;
    std::uint32_t* dma_buffer = nullptr;
    std::size_t dma_bytes = 0;
    std::unique_ptr<trace_unit> trace;
};

// Engine status bits.
constexpr std::uint32_t engine_busy = 1u << 0;
constexpr std::uint32_t engine_error = 1u << 2;
// Engine control bits.
constexpr std::uint32_t engine_reset = 1u << 0;
constexpr std::uint32_t output_edge_zero = 1u << 1;
constexpr std::uint32_t input_edge_one = 1u << 2;
constexpr std::uint32_t cjtag_mode = 1u << 3;
// Line control and status bits.
constexpr std::uint32_t line_hard_reset = 1u << 31;
constexpr std::uint32_t line_trst = 1u << 30;
constexpr std::uint32_t line_debug_interrupt = 1u << 4;
constexpr std::uint32_t line_target_power = 1u << 31;
// Memory status: the DDR memory is calibrated.
constexpr std::uint32_t ddr_calibrated = 1u << 1;
// The DMA buffer size register counts units of this many bytes in its low four bits.
constexpr std::size_t dma_unit_bytes = 8192;

} // namespace qb34

class j_tap : public tap {
public:
    // The engine's clock and its fastest TCK.
    static constexpr std::uint32_t engine_clock_hz = 125000000;
    static constexpr std::uint32_t max_divider = 0xffff;
    static constexpr std::uint32_t initial_clock_hz = 62500000;
    static constexpr unsigned initial_timeout_factor = 50;
    static constexpr unsigned base_timeout_milliseconds = 100;
    // The largest IR length sum the engine pads with.
    static constexpr std::uint32_t max_ir_padding = 2047;
    // Transfers of more words than this go through the DMA buffer.
    static constexpr std::size_t fifo_word_limit = 31;
    static constexpr unsigned dma_send_attempts = 10;
    static constexpr unsigned dma_receive_attempts = 50;

    // Takes over an engine whose devices are open. The settings must outlive the TAP. Throws
    // std::invalid_argument when the window or the trace unit is missing.
    j_tap(const probe_link_settings& settings, qb34::engine_parts parts);
    ~j_tap() override;

    void set_ir_lengths(const std::vector<std::uint8_t>& lengths) override;
    const std::vector<std::uint8_t>& ir_lengths() const override;

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override;
    // The engine runs one command at a time, so a list waits once per command: each run of DR
    // scans of one length goes as one repeated DR scan (its words in one transfer each way),
    // and an IR scan of the value a TAP already holds is left out.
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

    // Loads the IRs of list.size() consecutive TAPs after taps_before others in one scan; every
    // other TAP gets BYPASS. The counts must add up to the declared chain.
    bool multi_tap_scans() const override { return true; }
    void multi_ir_scan(const scan_items& items, unsigned taps_before, unsigned taps_after) override;
    // Shifts the 32-bit pieces as one DR string for the TAP at position, taps_after TAPs in
    // BYPASS above it. Nothing is read back.
    void multi_dr_scan(const scan_items& items, unsigned position, unsigned taps_after) override;

    int trace_action(int action, int value) override;
    int trace_command(int command, std::uint32_t* out) override;
    integer_variant trace_info(unsigned item) override;
    bool fpga_accelerated() const override;

    void set_protocol(int protocol) override;
    int protocol() const override;
    void set_jtag_edge(int which, int edge) override;

    bool dmxseg_write32(unsigned position, std::uint32_t address, const std::uint32_t* data,
                        unsigned count) override;
    bool dmxseg_read32(unsigned position, std::uint32_t address, std::uint32_t* out,
                       unsigned count) override;
    void dmxseg_write(unsigned position, std::uint32_t address, const std::uint32_t* data,
                      unsigned count) override;
    bool check_dmxseg_write_status() override;

    bool high_latency() const override;

    // Direct access to the engine's registers; an offset outside the window is refused.
    virtual std::uint32_t read_register(std::uint32_t offset);
    virtual void write_register(std::uint32_t offset, std::uint32_t value);
    // Called before the trace flush of side-band line 5.
    virtual void trace_prepare();

    // The IR values the TAPs are known to hold (0: not known), by position.
    const std::vector<std::uint32_t>& ir_cache() const noexcept { return ir_cache_; }
    trace_unit& trace() noexcept { return *parts_.trace; }

private:
    struct chain_registers {
        std::uint32_t taps_after = 0;
        std::uint32_t taps_before = 0;
        std::uint32_t ir_after = 0;
        std::uint32_t ir_before = 0;
    };

    std::uint32_t read(std::uint32_t offset) { return parts_.window->read(offset); }
    void write(std::uint32_t offset, std::uint32_t value) { parts_.window->write(offset, value); }
    void set_bits(std::uint32_t offset, std::uint32_t mask, bool on);

    void check_position(unsigned position, const char* source) const;
    // The IR length sums below and above the position, checked against the engine's limit.
    chain_registers ir_sums(unsigned position, const char* source) const;
    void reset_data_path();
    void send_words(const std::uint32_t* words, std::size_t count);
    void send_zero_words(std::size_t count);
    void receive_words(std::uint32_t* words, std::size_t count);
    // items items of bits bits; the final partial word arrives left-aligned.
    void receive_items(std::uint32_t* out, std::size_t items, unsigned bits);
    // Writes the chain registers, the bit count and quantity, then the command.
    void start_command(const chain_registers& chain, unsigned bits, unsigned quantity, int command);
    void issue(int command);
    // The completion wait; false when it timed out (the engine and chain have been reset).
    bool wait_for_engine();
    void recover();
    // Prepares a DMXSEG transfer: position check, cache entry, address (and data), registers.
    void prepare_dmxseg(unsigned position, std::uint32_t address, const std::uint32_t* data,
                        unsigned count, int command, const char* source);
    void switch_to_cjtag();

    const probe_link_settings& settings_;
    qb34::engine_parts parts_;
    std::vector<std::uint8_t> ir_lengths_;
    std::vector<std::uint32_t> ir_cache_;
    bool hard_reset_level_ = true;
    bool trst_level_ = true;
    bool debug_interrupt_level_ = false;
    std::uint32_t trace_flush_word_ = 0;
    bool scan_logging_ = false;
    std::uint32_t clock_hz_ = initial_clock_hz;
    unsigned timeout_factor_ = initial_timeout_factor;
    int protocol_ = jtag_protocol::jtag;
    // Set while a timed-out command resets the engine and the chain, so that a time-out there
    // does not start another recovery.
    bool recovering_ = false;
};

class j3_tap : public j_tap {
public:
    // The FPGA versions up to this one lack what the engine code needs.
    static constexpr std::uint32_t oldest_unsupported_version = 12;
    static constexpr int qb34_adapter = 2;

    // Opens the probe's nodes at their usual places (or where paths says).
    explicit j3_tap(const probe_link_settings& settings,
                    const qb34::node_paths& paths = qb34::node_paths());
    // Opens the nodes through another layer (a simulated engine, say); nodes is used only
    // during construction.
    j3_tap(const probe_link_settings& settings, qb34::device_nodes& nodes);
    ~j3_tap() override;

    int adapter_kind() const override;

    // The construction steps of the QB34 engine: open and map the register window, check the
    // FPGA version, open and map the DMA buffer, check the DDR calibration, create the trace
    // unit on the DDR buffer. Throws the probe error of the failing step.
    static qb34::engine_parts open_engine(qb34::device_nodes& nodes);
};
