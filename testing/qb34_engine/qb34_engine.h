#pragma once

// A simulated QB34 scan engine behind the probe's device-node layer, for tests and benchmarks of
// the hardware probe TAP. It stands in for the register device, the DMA device and the trace
// devices, keeps real state (registers, data FIFOs, a DMA buffer, the trace unit's registers)
// and clocks a chain model, so the engine scans the same simulated chain as every other front
// end.
//
// Register contract served:
// - 0x000 data FIFO: a write queues an input word, a read takes a captured word (0 when none is
//   waiting; counted as an underrun).
// - 0x100 data path control: writing 3 empties both FIFOs; bit 3 counts capture starts.
// - 0xa00 command: runs the command at once on the chain and the FIFOs, then reports busy for
//   busy_polls reads of 0xa14 (or until an engine reset for a hanging command).
//   1 (trst): five TMS-high clocks, then Run-Test/Idle.
//   4 (DR scan): per item, bit count words from the FIFO; 0xa08 bypass bits go in first, the data,
//     then 0xa04 bypass bits; the addressed bits are cut out of the capture.
//   6 (IR scan): the same with 0xa10 one-bits first and 0xa0c one-bits last.
//   Captured items go to the output FIFO right-aligned, except the final partial word of the
//   whole transfer, which is left-aligned.
//   7/9, 8/10: block writes and reads of the engine's own word memory at the address word that
//   comes first in the FIFO; 11/12 move quantity words to and from the memory at
//   fastdata_address, taking quantity words from the FIFO and giving quantity words back.
//   These do not clock the chain.
//   13/14 (DMXSEG write and read): quantity words at the address word that comes first in the
//     FIFO move through the DMXSEG exchange of the DBU TAP addressed by the chain registers (a
//     5-bit IR). Double-words go in blocks: the exchange address (0x0B, 24 bits) takes the word
//     address and the block command (0xB write, 0xA read with the request bit), then one
//     exchange data scan (0x0C, 66 bits) per double-word. A write starts each double-word with
//     bit 0 set and scans again until the capture shows it done before the next one starts; a
//     read takes each double-word from the capture that shows it done (which starts the next).
//     A word on its own (an address with bit 2 set, the last of an odd count) goes as a narrow
//     access (0x3, 0x2). A capture showing the error bit ends the command with the error bit;
//     a DBU that shows no completion in exchange_polls captures leaves the engine busy until
//     it is reset. While dmxseg_error is set they take their words and set the error bit
//     without scanning.
//   15 (cJTAG escape): takes two items of the bit count and keeps them.
// - 0xa14 status: bit 0 busy, bit 2 error (set by a failed DMXSEG transfer).
// - 0xa20 engine control: bit 0 written as 1 resets the engine (ends a hanging command).
// - 0x808 line control drives the chain's nHardReset (bit 31), nTRST (bit 30) and DINT (bit 4);
//   0x80c bit 31 reads the chain's target power.
// - 0x410 trace status, 0x420 DDR control (store-top and load as written, out-of-reset while
//   ddr_out_of_reset, the pointer latched by a load or set by the test), 0x600/0x604 the trace
//   clock manager (DRP writes answered by drp_ready; the clock locks when the last DRP setting
//   word is one of locking_settings), 0x608 slot pulses.
// Every other register keeps what was last written (version, calibration, DMA size, divider).
//
// With a capture memory attached (attach_capture), the trace unit's capture reaches it: the
// capture control words of a single, circular or streaming capture start it, and the read-out
// word sends the parameters' length from the loaded DDR pointer (halved: a byte offset); the
// driver's stop request stops it; 0x200 turns its port on and off; 0x410 shows its wrap
// (bit 22) and DMA status; 0x420's pointer field its write position (doubled) until a pointer
// is loaded; 0x604 bit 2 its trace clock lock; the driver's configure word sizes it
// (capture_unit_bytes per unit), its count is what was sent, request 0x8004380d answers the
// fill level, and read-outs complete at once.
//
// Single-threaded: one test drives the engine through one TAP.

#include "jtag/tap/trace_unit.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/qb34_engine/trace_capture_buffer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace xq_testing {

class qb34_engine {
public:
    // What the engine did for one command.
    struct command_record {
        int command = 0;
        std::uint32_t bits = 0;
        std::uint32_t quantity = 0;
        std::uint32_t taps_after = 0;
        std::uint32_t taps_before = 0;
        std::uint32_t ir_after = 0;
        std::uint32_t ir_before = 0;
        // The FIFO words the command consumed.
        std::vector<std::uint32_t> input;
    };

    // A trace driver request and the first word of its argument (0 when it has none).
    struct trace_request_record {
        unsigned long number = 0;
        std::uint32_t word = 0;
    };

    // Defaults: FPGA version 0x20, DDR calibrated, one 8192-byte DMA unit, target power present.
    explicit qb34_engine(std::shared_ptr<chain_model> chain);
    ~qb34_engine();
    qb34_engine(const qb34_engine&) = delete;
    qb34_engine& operator=(const qb34_engine&) = delete;

    // The device nodes of this engine; it must outlive them and every file they open.
    std::unique_ptr<qb34::device_nodes> nodes();

    chain_model& chain() { return *chain_; }

    // Raw register access, without the effects of a device access.
    std::uint32_t raw(std::uint32_t offset) const;
    void set_raw(std::uint32_t offset, std::uint32_t value);
    // How often the device wrote a register.
    std::size_t writes_to(std::uint32_t offset) const;
    // Every value the device wrote to a register, in order.
    std::vector<std::uint32_t> written(std::uint32_t offset) const;

    const std::vector<command_record>& commands() const noexcept { return commands_; }
    void clear_records();

    // Behaviour knobs.
    long page_size = 4096;
    std::set<qb34::node> unopenable;
    std::set<qb34::node> unmappable;
    unsigned busy_polls = 0;
    std::set<int> hanging_commands;
    // DMA transfers that fail (negative result) before the next succeeds.
    unsigned failing_sends = 0;
    unsigned failing_receives = 0;
    // Refuses DMXSEG transfers.
    bool dmxseg_error = false;
    // Captures of the exchange data a DMXSEG transfer waits for one completion.
    unsigned exchange_polls = 64;
    std::uint32_t fastdata_address = 0;
    std::map<std::uint32_t, std::uint32_t> memory;

    // Trace side.
    bool drp_ready = true;
    std::set<std::uint32_t> locking_settings;
    bool ddr_out_of_reset = true;
    bool store_top_follows = true;
    std::uint32_t ddr_write_pointer = 0;
    std::uint32_t trace_status = 0;
    std::uint32_t capture_complete = 0;
    std::uint64_t capture_count = 0;
    std::uint32_t action_14_word = 0;
    std::uint32_t quick_result = 0;
    unsigned failing_requests = 0;
    // Bytes of capture memory per unit of the driver's configure word.
    std::size_t capture_unit_bytes = std::size_t{1} << 22;

    // The capture memory the trace unit drives from now on (null: the knobs above answer).
    void attach_capture(std::shared_ptr<trace_capture_buffer> capture);
    trace_capture_buffer* capture() const noexcept { return capture_.get(); }

    // Observations.
    std::size_t fifo_underruns() const noexcept { return underruns_; }
    std::size_t dma_sends() const noexcept { return dma_sends_; }
    std::size_t dma_receives() const noexcept { return dma_receives_; }
    std::size_t fifo_writes() const noexcept { return fifo_writes_; }
    std::size_t fifo_reads() const noexcept { return fifo_reads_; }
    std::size_t engine_resets() const noexcept { return engine_resets_; }
    std::size_t slot_pulses() const noexcept { return slot_pulses_; }
    // 32-bit words that DMXSEG transfers moved through the exchange (completed accesses only).
    std::size_t dmxseg_words() const noexcept { return dmxseg_words_; }
    // DRP setting words written to the clock manager, in order (one per port write).
    const std::vector<std::uint32_t>& drp_settings() const noexcept { return drp_settings_; }
    const std::vector<trace_request_record>& trace_requests() const noexcept {
        return trace_requests_;
    }
    // The two items of the last cJTAG escape sequence.
    const std::vector<std::uint32_t>& cjtag_items() const noexcept { return cjtag_items_; }
    // Open files of each node.
    int open_files(qb34::node which) const;

    // Device side (used by the node layer).
    std::uint32_t device_read(std::uint32_t offset);
    void device_write(std::uint32_t offset, std::uint32_t value);
    std::uint32_t* dma_buffer(std::size_t bytes);
    long dma_send(std::size_t bytes);
    long dma_fill(std::size_t bytes);
    int trace_control(unsigned long request, void* argument);
    void file_opened(qb34::node which, int delta);

private:
    void run(int command);
    std::uint32_t pop();
    // What one capture of the exchange data showed.
    struct exchange_result {
        bool done = false;
        bool failed = false;
        std::uint64_t data = 0;
    };

    // One IR or DR scan of the addressed TAP, padded as the current command's chain registers
    // say; returns the addressed TAP's captured bits.
    bit_vector shift(bool ir, const bit_vector& bits);
    void scan(bool ir);
    // The DMXSEG exchange of the addressed DBU TAP. The transfers return false when the DBU
    // reported an error or never completed (the engine is then hanging).
    void select_exchange(std::uint64_t instruction);
    void set_exchange_address(std::uint32_t at, std::uint32_t command, bool request);
    exchange_result exchange_data(std::uint64_t data, bool start);
    exchange_result await_exchange(std::uint64_t data);
    bool exchange_write(std::uint32_t address, const std::vector<std::uint32_t>& data);
    bool exchange_read(std::uint32_t address, std::uint32_t count, std::vector<std::uint32_t>& out);
    std::uint32_t ddr_control_value() const;
    void capture_control_written(std::uint32_t value);

    std::shared_ptr<chain_model> chain_;
    std::map<std::uint32_t, std::uint32_t> registers_;
    std::map<std::uint32_t, std::vector<std::uint32_t>> written_;
    std::deque<std::uint32_t> input_;
    std::deque<std::uint32_t> output_;
    std::vector<std::uint32_t> dma_;
    std::vector<command_record> commands_;
    command_record* current_ = nullptr;
    unsigned busy_left_ = 0;
    bool hanging_ = false;
    bool error_ = false;
    std::size_t underruns_ = 0;
    std::size_t dma_sends_ = 0;
    std::size_t dma_receives_ = 0;
    std::size_t fifo_writes_ = 0;
    std::size_t fifo_reads_ = 0;
    std::size_t engine_resets_ = 0;
    std::size_t slot_pulses_ = 0;
    std::size_t dmxseg_words_ = 0;
    std::vector<std::uint32_t> drp_settings_;
    std::uint32_t last_drp_setting_ = 0;
    bool locked_ = false;
    bool ddr_store_top_ = false;
    std::uint32_t ddr_pointer_ = 0;
    std::vector<trace_request_record> trace_requests_;
    std::vector<std::uint32_t> cjtag_items_;
    std::map<qb34::node, int> open_files_;
    // Stands in for the trace buffers: the unit only hands their address on.
    std::vector<std::uint8_t> trace_buffer_;
    std::shared_ptr<trace_capture_buffer> capture_;
    // The first word of the last parameters request: a read-out's length.
    std::uint32_t capture_parameters_ = 0;
    // A DDR pointer was loaded since the attached capture last started.
    bool ddr_pointer_loaded_ = false;
};

} // namespace xq_testing
