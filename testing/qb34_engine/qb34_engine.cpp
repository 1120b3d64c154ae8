/*
 * Simulates a scan engine's registers, FIFOs, DMA buffer and trace driver, and turns command
 * writes into scans of a chain model. engine_nodes opens engine_file objects, and these map
 * engine_window objects; all of them hold a plain reference to one qb34_engine and forward
 * accesses to it. Words reach input_ by FIFO writes or dma_send, run() takes them through pop(),
 * and results wait in output_ for FIFO reads or dma_fill. A command runs to its end inside the
 * register write that names it, so its parameter registers and input words must be in place first.
 * Busy is simulated afterwards by counting status reads.
 */
#include "testing/qb34_engine/qb34_engine.h"

#include "probe_server/server_exception.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace xq_testing {

namespace {

namespace reg = qb34::reg;

constexpr std::uint32_t default_version = 0x20;
constexpr std::uint32_t busy_bit = 1u << 0;
constexpr std::uint32_t error_bit = 1u << 2;
constexpr std::uint32_t engine_reset_bit = 1u << 0;
constexpr std::uint32_t power_bit = 1u << 31;
constexpr std::uint32_t hard_reset_bit = 1u << 31;
constexpr std::uint32_t trst_bit = 1u << 30;
constexpr std::uint32_t debug_interrupt_bit = 1u << 4;

// The DBU TAP's DMXSEG exchange as the engine drives it.
namespace dbu_exchange {
constexpr std::size_t ir_length = 5;
constexpr std::uint64_t address_instruction = 0x0B;
constexpr std::uint64_t data_instruction = 0x0C;
constexpr std::size_t address_bits = 24;
constexpr std::size_t data_bits = 66;
// Keeps address bits 2 to 19, which leaves bit 0 free for the request flag and puts the command
// nibble directly above, at bit 20: 20 + 4 gives the 24 address bits.
constexpr std::uint32_t word_mask = 0xFFFFCu;
constexpr unsigned command_shift = 20;
constexpr std::uint32_t request = 1u << 0;
constexpr std::uint32_t narrow_read = 0x2;
constexpr std::uint32_t narrow_write = 0x3;
constexpr std::uint32_t block_read = 0xA;
constexpr std::uint32_t block_write = 0xB;
// The two status bits the exchange data shifts out.
constexpr std::uint32_t done = 1u << 0;
constexpr std::uint32_t failed = 1u << 1;
} // namespace dbu_exchange

// Rounds up to whole 32-bit words: 32 bits need one word, 33 bits need (33 + 31) / 32 = 2, and 0
// bits need none.
std::size_t words_for(std::uint32_t bits) {
    return (static_cast<std::size_t>(bits) + 31) / 32;
}

class engine_window : public qb34::register_window {
public:
    engine_window(qb34_engine& engine, std::size_t bytes) : engine_(engine), bytes_(bytes) {}
    std::size_t size() const override { return bytes_; }
    std::uint32_t read(std::uint32_t offset) override {
        check(offset);
        return engine_.device_read(offset);
    }
    void write(std::uint32_t offset, std::uint32_t value) override {
        check(offset);
        engine_.device_write(offset, value);
    }

private:
    // The test for fewer than 4 bytes must come first: bytes_ is unsigned, so bytes_ - 4 would
    // wrap to a huge limit for a tiny window. In a window of 0x1000 bytes the last accepted offset
    // is 0xFFC. Alignment is not checked.
    void check(std::uint32_t offset) const {
        if (bytes_ < 4 || offset > bytes_ - 4) {
            exceptions::raise_probe_error(5, "register offset " + std::to_string(offset) +
                                                 " outside the simulated window");
        }
    }

    qb34_engine& engine_;
    std::size_t bytes_;
};

class engine_file : public qb34::device_file {
public:
    // Construction and destruction adjust the engine's count for this node by +1 and -1, so
    // open_files() drops back to 0 once the node's files are destroyed.
    engine_file(qb34_engine& engine, qb34::node which) : engine_(engine), which_(which) {
        engine_.file_opened(which_, 1);
    }
    ~engine_file() override { engine_.file_opened(which_, -1); }

    std::unique_ptr<qb34::register_window> map_registers(std::size_t bytes) override {
        if (which_ != qb34::node::registers || engine_.unmappable.count(which_) != 0 ||
            bytes == 0) {
            return nullptr;
        }
        return std::make_unique<engine_window>(engine_, bytes);
    }

    // Only a writable mapping of the DMA node yields real memory. The trace nodes accept read-only
    // mappings and return the address of a single byte whatever size was asked for, so a caller
    // may test that pointer for null but must not read further through it.
    void* map_buffer(std::size_t bytes, bool writable) override {
        if (engine_.unmappable.count(which_) != 0 || bytes == 0) {
            return nullptr;
        }
        if (which_ == qb34::node::dma) {
            return writable ? engine_.dma_buffer(bytes) : nullptr;
        }
        if (which_ == qb34::node::registers || writable) {
            return nullptr;
        }
        return &buffer_stand_in_;
    }

    long send_buffer(std::size_t bytes) override {
        return which_ == qb34::node::dma ? engine_.dma_send(bytes) : -1;
    }
    long fill_buffer(std::size_t bytes) override {
        return which_ == qb34::node::dma ? engine_.dma_fill(bytes) : -1;
    }
    // Both trace nodes reach the same trace state in the engine; a request made through one is
    // visible through the other.
    int control(unsigned long request, void* argument) override {
        if (which_ != qb34::node::qb31_trace && which_ != qb34::node::qb34_trace) {
            return -1;
        }
        return engine_.trace_control(request, argument);
    }

private:
    qb34_engine& engine_;
    qb34::node which_;
    // The trace buffers are never read by the unit; one byte marks their place.
    unsigned char buffer_stand_in_ = 0;
};

class engine_nodes : public qb34::device_nodes {
public:
    explicit engine_nodes(qb34_engine& engine) : engine_(engine) {}
    // An unopenable node is reported as null, not by an exception. The set is consulted at each
    // open, so a change to it does not affect files already open.
    std::unique_ptr<qb34::device_file> open(qb34::node which) override {
        if (engine_.unopenable.count(which) != 0) {
            return nullptr;
        }
        return std::make_unique<engine_file>(engine_, which);
    }
    long page_size() override { return engine_.page_size; }

private:
    qb34_engine& engine_;
};

} // namespace

qb34_engine::qb34_engine(std::shared_ptr<chain_model> chain) : chain_(std::move(chain)) {
    if (!chain_) {
        throw std::invalid_argument("qb34_engine needs a chain");
    }
    // These defaults go straight into registers_, so they do not appear in written() and do not
    // drive the chain. The chain's lines follow line_control only from the first device write to
    // it.
    registers_[reg::fpga_version] = default_version;
    registers_[reg::memory_status] = 1u << 1;
    registers_[reg::dma_size] = 1;
    registers_[reg::line_control] = hard_reset_bit | trst_bit;
}

qb34_engine::~qb34_engine() = default;

std::unique_ptr<qb34::device_nodes> qb34_engine::nodes() {
    return std::make_unique<engine_nodes>(*this);
}

// Uses find() so that looking at a register that was never set gives 0 without creating an entry.
// run() reads its parameters through here, so values placed with set_raw() count as much as device
// writes.
std::uint32_t qb34_engine::raw(std::uint32_t offset) const {
    const auto it = registers_.find(offset);
    return it == registers_.end() ? 0 : it->second;
}

// For a register that device_read() computes, such as engine_status, a value stored here shows up
// in raw() but not in a device read.
void qb34_engine::set_raw(std::uint32_t offset, std::uint32_t value) {
    registers_[offset] = value;
}

std::size_t qb34_engine::writes_to(std::uint32_t offset) const {
    const auto it = written_.find(offset);
    return it == written_.end() ? 0 : it->second.size();
}

std::vector<std::uint32_t> qb34_engine::written(std::uint32_t offset) const {
    const auto it = written_.find(offset);
    return it == written_.end() ? std::vector<std::uint32_t>() : it->second;
}

// Clears records and counters but leaves registers, both FIFOs, busy, error and clock lock state
// alone. Emptying drp_settings_ has one functional effect: a later capture_enable write no longer
// re-evaluates the clock lock until another DRP setting has been written.
void qb34_engine::clear_records() {
    written_.clear();
    commands_.clear();
    // current_ points into commands_, so it must not outlive the clear.
    current_ = nullptr;
    drp_settings_.clear();
    trace_requests_.clear();
    underruns_ = dma_sends_ = dma_receives_ = fifo_writes_ = fifo_reads_ = 0;
    dmxseg_words_ = 0;
    engine_resets_ = slot_pulses_ = 0;
}

int qb34_engine::open_files(qb34::node which) const {
    const auto it = open_files_.find(which);
    return it == open_files_.end() ? 0 : it->second;
}

void qb34_engine::file_opened(qb34::node which, int delta) {
    open_files_[which] += delta;
}

void qb34_engine::attach_capture(std::shared_ptr<trace_capture_buffer> capture) {
    capture_ = std::move(capture);
}

// The capture control words of the trace unit's starts.
namespace capture_word {
constexpr std::uint32_t single = 0x20b80000;
constexpr std::uint32_t circular = 0x20780000;
constexpr std::uint32_t streaming = 0x780000;
constexpr std::uint32_t read_out = 0x28b80000;
} // namespace capture_word

// The caller must have checked that capture_ is set. A read-out uses the pointer and length stored
// earlier, so the DDR pointer load and the driver's parameters request have to precede its control
// word. For example, a loaded pointer of 0x2000 sends from byte offset 0x1000.
void qb34_engine::capture_control_written(std::uint32_t value) {
    using mode = trace_capture_buffer::mode;
    switch (value) {
    case capture_word::single:
    case capture_word::circular:
    case capture_word::streaming:
        // Forgetting the loaded pointer makes ddr_control report the capture's write position
        // again, until the next load.
        ddr_pointer_ = 0;
        ddr_pointer_loaded_ = false;
        capture_->start(value == capture_word::single     ? mode::single
                        : value == capture_word::circular ? mode::circular
                                                          : mode::streaming);
        break;
    case capture_word::read_out:
        capture_->send(ddr_pointer_ >> 1, capture_parameters_);
        break;
    default:
        break;
    }
}

// Chooses the pointer by priority: the attached capture's write position while nothing is loaded,
// otherwise the loaded pointer, and ddr_write_pointer when that pointer is 0. Without a capture
// the first case never applies.
std::uint32_t qb34_engine::ddr_control_value() const {
    std::uint32_t value = ddr_pointer_ != 0 ? ddr_pointer_ : ddr_write_pointer;
    if (capture_ && !ddr_pointer_loaded_) {
        value = static_cast<std::uint32_t>(capture_->write_position() << 1);
    }
    // Masking before the flags are added keeps a large pointer from spilling into the store-top
    // and out-of-reset bits.
    value &= qb34::trace_bits::ddr_pointer;
    if (ddr_store_top_) {
        value |= qb34::trace_bits::ddr_store_top;
    }
    if (ddr_out_of_reset) {
        value |= qb34::trace_bits::ddr_out_of_reset;
    }
    return value;
}

// Two reads change state: data_fifo removes a word, and engine_status uses up one busy poll. Code
// that only wants to look should use raw(), which does neither.
std::uint32_t qb34_engine::device_read(std::uint32_t offset) {
    switch (offset) {
    case reg::data_fifo: {
        ++fifo_reads_;
        if (output_.empty()) {
            ++underruns_;
            return 0;
        }
        const std::uint32_t word = output_.front();
        output_.pop_front();
        return word;
    }
    case reg::engine_status: {
        std::uint32_t status = error_ ? error_bit : 0;
        // Hanging takes precedence and leaves the countdown untouched. With busy_left_ at 2, two
        // reads show busy and the third shows idle; the error bit is visible in all three if set.
        if (hanging_) {
            status |= busy_bit;
        } else if (busy_left_ > 0) {
            --busy_left_;
            status |= busy_bit;
        }
        return status;
    }
    case reg::line_status:
        return chain_->line(chain_line::target_power) ? power_bit : 0;
    case reg::trace_status:
        if (capture_) {
            return trace_status | (capture_->wrapped() ? qb34::trace_bits::trace_status_flag : 0) |
                   capture_->dma_status();
        }
        return trace_status;
    case reg::ddr_control:
        return ddr_control_value();
    case reg::trace_clock_status: {
        std::uint32_t status = drp_ready ? qb34::trace_bits::drp_ready : 0;
        if (locked_) {
            status |= qb34::trace_bits::clock_locked;
        }
        if (capture_) {
            status &= ~qb34::trace_bits::clock_valid;
            status |= capture_->pll_locked() ? qb34::trace_bits::clock_valid : 0;
        }
        return status;
    }
    default:
        return raw(offset);
    }
}

// Records the value first, then applies its effect, and stores it in registers_ last. A command
// therefore runs while its own register still holds the previous value.
void qb34_engine::device_write(std::uint32_t offset, std::uint32_t value) {
    written_[offset].push_back(value);
    switch (offset) {
    case reg::data_fifo:
        // Counts register writes only: words queued by dma_send() go straight into input_ and are
        // not included. The early return also keeps FIFO data out of registers_.
        ++fifo_writes_;
        input_.push_back(value);
        return;
    case reg::data_path_control:
        if (value == 3) {
            input_.clear();
            output_.clear();
        }
        break;
    case reg::command:
        run(static_cast<int>(value));
        break;
    case reg::engine_control:
        // A reset ends both kinds of busy but empties no FIFO and keeps the error flag, which is
        // cleared when the next command starts.
        if ((value & engine_reset_bit) != 0) {
            ++engine_resets_;
            hanging_ = false;
            busy_left_ = 0;
        }
        break;
    case reg::line_control: {
        // Held to the end of the case, so the three line changes happen under one lock of the
        // chain.
        auto held = chain_->lock();
        chain_->set_line(chain_line::hard_reset, (value & hard_reset_bit) != 0);
        chain_->set_line(chain_line::trst, (value & trst_bit) != 0);
        chain_->set_line(chain_line::debug_interrupt, (value & debug_interrupt_bit) != 0);
        break;
    }
    case reg::ddr_control:
        // With store_top_follows off, the bit keeps its earlier state whatever is written, which
        // lets a test imitate a unit that does not respond.
        if (store_top_follows) {
            ddr_store_top_ = (value & qb34::trace_bits::ddr_store_top) != 0;
        }
        if ((value & qb34::trace_bits::ddr_load) != 0) {
            ddr_pointer_ = value & qb34::trace_bits::ddr_pointer;
            ddr_pointer_loaded_ = true;
        }
        break;
    case reg::trace_capture:
        // The clock relocks in two steps: each setting write drops the lock, then a write of
        // exactly capture_enable restores it if the last setting is in locking_settings. Only the
        // upper 16 bits of a setting are kept, so entries in that set must have a zero lower half
        // to match.
        if ((value & qb34::trace_bits::drp_write) != 0) {
            last_drp_setting_ = value & 0xffff0000u;
            drp_settings_.push_back(last_drp_setting_);
            locked_ = false;
        } else if ((value & qb34::trace_bits::clock_reset) != 0) {
            locked_ = false;
        } else if (value == qb34::trace_bits::capture_enable && !drp_settings_.empty()) {
            locked_ = locking_settings.count(last_drp_setting_) != 0;
        }
        break;
    case reg::capture_control:
        if (capture_) {
            capture_control_written(value);
        }
        break;
    case reg::trace_enable:
        if (capture_) {
            // Either bit 2 or bit 3 enables the port: 0x4 or 0x8 turns it on, 0x3 turns it off.
            capture_->set_port_enabled((value & 0xcu) != 0);
        }
        break;
    case reg::slot_shift:
        if (value == 0xffff) {
            ++slot_pulses_;
        }
        break;
    default:
        break;
    }
    registers_[offset] = value;
}

// Takes the next input word. An empty FIFO does not stop the command; it yields 0 and counts an
// underrun.
std::uint32_t qb34_engine::pop() {
    if (current_ != nullptr) {
        // The placeholder goes in before the FIFO is checked, so the record has one entry per word
        // the command asked for, with 0 standing where the FIFO ran dry.
        current_->input.push_back(0);
    }
    if (input_.empty()) {
        ++underruns_;
        return 0;
    }
    const std::uint32_t word = input_.front();
    input_.pop_front();
    if (current_ != nullptr) {
        current_->input.back() = word;
    }
    return word;
}

// Needs current_ set and the chain lock already held; callers take the lock around whole
// transfers. Element 0 is shifted first, so padding for the before count leads. With 4 bits
// before, 5 of our own and 8 after, 17 bits are shifted and captured bits 4 to 8 are returned.
bit_vector qb34_engine::shift(bool ir, const bit_vector& bits) {
    const command_record& record = *current_;
    const std::size_t low = ir ? record.ir_before : record.taps_before;
    const std::size_t high = ir ? record.ir_after : record.taps_after;
    // The other TAPs get ones in their instruction registers (BYPASS) and zeros in their
    // bypass bits.
    bit_vector chain_in(low, ir);
    chain_in.insert(chain_in.end(), bits.begin(), bits.end());
    chain_in.insert(chain_in.end(), high, ir);
    const bit_vector captured = ir ? chain_->shift_ir(chain_in) : chain_->shift_dr(chain_in);
    return bit_vector(captured.begin() + static_cast<std::ptrdiff_t>(low),
                      captured.begin() + static_cast<std::ptrdiff_t>(low + bits.size()));
}

// Each item takes its own whole words from the FIFO, so 40-bit items use two words each and
// nothing is packed across items. Results reach output_ after the last item, since the final word
// may still need adjusting.
void qb34_engine::scan(bool ir) {
    const command_record& record = *current_;
    const std::size_t words = words_for(record.bits);
    auto held = chain_->lock();
    std::vector<std::uint32_t> results;
    for (std::uint32_t item = 0; item < record.quantity; ++item) {
        std::vector<std::uint32_t> data(words);
        for (auto& word : data) {
            word = pop();
        }
        const bit_vector mine = shift(ir, bits_from_words(data.data(), record.bits));
        std::vector<std::uint32_t> out(words);
        bits_to_words(mine, out.data());
        results.insert(results.end(), out.begin(), out.end());
    }
    // The remainder check also avoids a shift by 32, which is undefined for a 32-bit word. For
    // 40-bit items the remainder is 8, so a last word of 0xAB becomes 0xAB000000; the last words
    // of earlier items stay right-aligned.
    if (record.bits % 32 != 0 && !results.empty()) {
        // The final partial word of a transfer leaves the engine left-aligned.
        results.back() <<= 32 - record.bits % 32;
    }
    output_.insert(output_.end(), results.begin(), results.end());
}

void qb34_engine::select_exchange(std::uint64_t instruction) {
    shift(true, to_bits(instruction, dbu_exchange::ir_length));
}

// Packs address, command and request into one scan. A requested block read at 0x1008 gives 0x1008
// | 0xA00000 | 1 = 0xA01009. Address bits above 19 are dropped.
void qb34_engine::set_exchange_address(std::uint32_t at, std::uint32_t command, bool request) {
    select_exchange(dbu_exchange::address_instruction);
    const std::uint32_t value = (at & dbu_exchange::word_mask) |
                                (command << dbu_exchange::command_shift) |
                                (request ? dbu_exchange::request : 0u);
    shift(false, to_bits(value, dbu_exchange::address_bits));
    // Leaves the data instruction selected, because exchange_data() scans the data register
    // without choosing an instruction itself.
    select_exchange(dbu_exchange::data_instruction);
}

// Spreads 64 data bits over a 66-bit scan: bit 0 starts an access, bit 1 is 0, and data begins at
// bit 2. Data 0xC000000000000001 with start set becomes the words 5, 0 and 3. The capture is
// unpacked the same way in reverse.
qb34_engine::exchange_result qb34_engine::exchange_data(std::uint64_t data, bool start) {
    const std::uint32_t in[3] = {static_cast<std::uint32_t>(data << 2) | (start ? 1u : 0u),
                                 static_cast<std::uint32_t>(data >> 30),
                                 static_cast<std::uint32_t>(data >> 62)};
    const bit_vector out = shift(false, bits_from_words(in, dbu_exchange::data_bits));
    std::uint32_t words[3] = {0, 0, 0};
    bits_to_words(out, words);
    exchange_result result;
    result.done = (words[0] & dbu_exchange::done) != 0;
    // The error bit counts only together with done; a capture of an unfinished access is never
    // taken as a failure.
    result.failed = result.done && (words[0] & dbu_exchange::failed) != 0;
    result.data = (std::uint64_t{words[0]} >> 2) | (std::uint64_t{words[1]} << 30) |
                  (std::uint64_t{words[2]} << 62);
    return result;
}

// Scans without the start bit until a capture shows done, at most exchange_polls times; a limit of
// 0 hangs at once. On a timeout both done and failed are false, so callers must test done, and
// run() tells a timeout from an error by hanging_.
qb34_engine::exchange_result qb34_engine::await_exchange(std::uint64_t data) {
    for (unsigned i = 0; i < exchange_polls; ++i) {
        const exchange_result result = exchange_data(data, false);
        if (result.done) {
            return result;
        }
    }
    // The engine waits for the DBU as long as it takes: only an engine reset ends the command.
    hanging_ = true;
    return exchange_result{};
}

// Splits the data by alignment. Four words at 0x1004 go as a narrow write at 0x1004, one
// double-word at 0x1008 and a narrow write at 0x1010. After a failure the accesses already
// completed stay written and counted.
bool qb34_engine::exchange_write(std::uint32_t address, const std::vector<std::uint32_t>& data) {
    std::uint32_t at = address;
    std::size_t i = 0;
    while (i < data.size()) {
        const std::size_t pairs = (at & 4u) != 0 ? 0 : (data.size() - i) / 2;
        if (pairs == 0) {
            // A word on its own (at an odd word address, or the last of an odd count) goes in
            // both halves of a narrow write; the DBU takes the half its address selects.
            set_exchange_address(at, dbu_exchange::narrow_write, false);
            const std::uint64_t word = data[i];
            exchange_data(word | (word << 32), true);
            const exchange_result result = await_exchange(word);
            if (!result.done || result.failed) {
                return false;
            }
            ++dmxseg_words_;
            ++i;
            at += 4;
            continue;
        }
        // The address is sent once per block, so the DBU has to advance it by 8 itself; at is
        // tracked here only to place whatever follows the block.
        set_exchange_address(at, dbu_exchange::block_write, false);
        for (std::size_t pair = 0; pair < pairs; ++pair) {
            const std::uint64_t value = data[i] | (std::uint64_t{data[i + 1]} << 32);
            // Each double-word is started, then its completion awaited before the next one
            // is started, so that a slow DBU never has an access overtaken.
            exchange_data(value, true);
            const exchange_result result = await_exchange(value);
            if (!result.done || result.failed) {
                return false;
            }
            dmxseg_words_ += 2;
            i += 2;
            at += 8;
        }
    }
    return true;
}

// Expects out to be empty, since its size is the progress counter. On failure it keeps the words
// read so far, and run() discards them.
bool qb34_engine::exchange_read(std::uint32_t address, std::uint32_t count,
                                std::vector<std::uint32_t>& out) {
    std::uint32_t at = address;
    while (out.size() < count) {
        const std::size_t pairs = (at & 4u) != 0 ? 0 : (count - out.size()) / 2;
        if (pairs == 0) {
            // A read has no separate start scan: the request bit in the address starts it, so
            // polling can begin directly.
            set_exchange_address(at, dbu_exchange::narrow_read, true);
            const exchange_result result = await_exchange(0);
            if (!result.done || result.failed) {
                return false;
            }
            // The word's address selects its half of the captured double-word: 0x1004 takes bits
            // 32 to 63, 0x1008 takes bits 0 to 31.
            out.push_back(
                static_cast<std::uint32_t>((at & 4u) != 0 ? result.data >> 32 : result.data));
            ++dmxseg_words_;
            at += 4;
            continue;
        }
        // A block read streams: each capture that delivers a double-word starts the next.
        set_exchange_address(at, dbu_exchange::block_read, true);
        for (std::size_t pair = 0; pair < pairs; ++pair) {
            const exchange_result result = await_exchange(0);
            if (!result.done || result.failed) {
                return false;
            }
            out.push_back(static_cast<std::uint32_t>(result.data));
            out.push_back(static_cast<std::uint32_t>(result.data >> 32));
            dmxseg_words_ += 2;
            at += 8;
        }
    }
    return true;
}

// Executes one command to completion and records it. Unknown numbers are recorded too and take no
// input, yet still report busy afterwards.
void qb34_engine::run(int command) {
    command_record record;
    record.command = command;
    // The registers hold counts minus one: 31 means 32 bits, and a register never set means one
    // bit or one item.
    record.bits = raw(reg::bit_count) + 1;
    record.quantity = raw(reg::quantity) + 1;
    record.taps_after = raw(reg::taps_after);
    record.taps_before = raw(reg::taps_before);
    record.ir_after = raw(reg::ir_after);
    record.ir_before = raw(reg::ir_before);
    commands_.push_back(record);
    // Valid only until commands_ grows or is cleared, so it is taken after the push and reset to
    // null below. Input words are added through it and do not appear in the local record.
    current_ = &commands_.back();
    error_ = false;
    switch (command) {
    case 1: {
        auto held = chain_->lock();
        chain_->reset_by_tms();
        chain_->go_to(tap_state::run_test_idle);
        break;
    }
    case 4:
        scan(false);
        break;
    case 6:
        scan(true);
        break;
    case 7:
    case 9: {
        const std::uint32_t address = pop();
        for (std::uint32_t i = 0; i < record.quantity; ++i) {
            memory[address + 4 * i] = pop();
        }
        break;
    }
    case 8:
    case 10: {
        const std::uint32_t address = pop();
        for (std::uint32_t i = 0; i < record.quantity; ++i) {
            // Indexing the map creates missing entries, so memory never written reads as 0.
            // Addresses advance by 4 per word.
            output_.push_back(memory[address + 4 * i]);
        }
        break;
    }
    case 11:
        for (std::uint32_t i = 0; i < record.quantity; ++i) {
            memory[fastdata_address + 4 * i] = pop();
            // Gives one word back per word taken, so a caller that always reads as much as it
            // sends finds the FIFO balanced.
            output_.push_back(0);
        }
        break;
    case 12:
        for (std::uint32_t i = 0; i < record.quantity; ++i) {
            pop();
            output_.push_back(memory[fastdata_address + 4 * i]);
        }
        break;
    case 13: {
        const std::uint32_t address = pop();
        std::vector<std::uint32_t> data(record.quantity);
        // The data is taken before dmxseg_error is looked at, so a refused write still consumes
        // its words and the next command does not mistake them for its own input.
        for (auto& word : data) {
            word = pop();
        }
        if (dmxseg_error) {
            error_ = true;
            break;
        }
        auto held = chain_->lock();
        // The transfer runs first, so hanging_ already reflects a timeout here: a timeout leaves
        // the engine busy without the error bit, while a reported DBU error sets it.
        error_ = !exchange_write(address, data) && !hanging_;
        break;
    }
    case 14: {
        const std::uint32_t address = pop();
        if (dmxseg_error) {
            error_ = true;
            break;
        }
        auto held = chain_->lock();
        std::vector<std::uint32_t> words;
        if (exchange_read(address, record.quantity, words)) {
            // Output is given only for a complete read; after a failed one, reading the FIFO for
            // its data would underrun.
            output_.insert(output_.end(), words.begin(), words.end());
        } else {
            error_ = !hanging_;
        }
        break;
    }
    case 15: {
        cjtag_items_.clear();
        // Each of the two items is rounded up to whole words separately: 40 bits take 2 × 2 = 4
        // words.
        const std::size_t words = words_for(record.bits) * 2;
        for (std::size_t i = 0; i < words; ++i) {
            cjtag_items_.push_back(pop());
        }
        break;
    }
    default:
        break;
    }
    current_ = nullptr;
    if (hanging_commands.count(command) != 0) {
        hanging_ = true;
    } else {
        busy_left_ = busy_polls;
    }
}

// Rounds up to whole words and zeroes them. A new call discards the buffer's contents and
// invalidates the pointer returned earlier, so use only the latest mapping.
std::uint32_t* qb34_engine::dma_buffer(std::size_t bytes) {
    dma_.assign((bytes + 3) / 4, 0);
    return dma_.data();
}

// Planned failures come first and use up one count each, even for a request that is too long. A
// failed send queues nothing and is not counted in dma_sends_.
long qb34_engine::dma_send(std::size_t bytes) {
    if (failing_sends > 0) {
        --failing_sends;
        return -1;
    }
    if (bytes > dma_.size() * 4) {
        return -1;
    }
    ++dma_sends_;
    input_.insert(input_.end(), dma_.begin(),
                  dma_.begin() + static_cast<std::ptrdiff_t>(bytes / 4));
    return static_cast<long>(bytes);
}

long qb34_engine::dma_fill(std::size_t bytes) {
    if (failing_receives > 0) {
        --failing_receives;
        return -1;
    }
    if (bytes > dma_.size() * 4) {
        return -1;
    }
    ++dma_receives_;
    // A short output FIFO does not shorten the transfer: missing words are filled with 0 and each
    // counts as an underrun. Filling 8192 bytes with 3 words waiting gives 2045 underruns.
    for (std::size_t i = 0; i < bytes / 4; ++i) {
        if (output_.empty()) {
            ++underruns_;
            dma_[i] = 0;
            continue;
        }
        dma_[i] = output_.front();
        output_.pop_front();
    }
    return static_cast<long>(bytes);
}

// Returns 0 on success and -1 for a planned failure, a null argument where one is needed, or an
// unknown request. Refused requests are left out of trace_requests_.
int qb34_engine::trace_control(unsigned long request, void* argument) {
    if (failing_requests > 0) {
        --failing_requests;
        return -1;
    }
    trace_request_record record;
    record.number = request;
    auto* word = static_cast<std::uint32_t*>(argument);
    switch (request) {
    case qb34::trace_request::configure:
    case qb34::trace_request::capture_state:
    case qb34::trace_request::parameters:
    case qb34::trace_request::quick_request:
        if (word == nullptr) {
            return -1;
        }
        record.word = *word;
        if (capture_ && request == qb34::trace_request::parameters) {
            capture_parameters_ = *word;
        }
        // Zero units or an unchanged size leave the capture memory alone. With the default unit of
        // 4 MiB, a word of 2 asks for 8 MiB.
        if (capture_ && request == qb34::trace_request::configure && *word != 0 &&
            capture_->size() != *word * capture_unit_bytes) {
            capture_->resize(*word * capture_unit_bytes);
        }
        break;
    case qb34::trace_request::start:
    case qb34::trace_request::action_12:
        break;
    case qb34::trace_request::stop:
        if (capture_) {
            capture_->stop();
        }
        break;
    case qb34::trace_request::capture_complete:
        if (word == nullptr) {
            return -1;
        }
        // Read-outs of an attached capture memory are done as soon as they start.
        *word = capture_ ? 0 : capture_complete;
        break;
    case qb34::trace_request::action_14:
        if (word == nullptr) {
            return -1;
        }
        *word = capture_ ? capture_->fill_level() : action_14_word;
        break;
    case qb34::trace_request::quick_result:
        if (word == nullptr) {
            return -1;
        }
        *word = quick_result;
        break;
    case qb34::trace_request::capture_count:
        if (argument == nullptr) {
            return -1;
        }
        if (capture_) {
            // The count is 64 bits wide, so the argument must have room for 8 bytes, unlike the
            // other answers, which write one 32-bit word. Copying bytes works whatever the
            // argument's alignment.
            const std::uint64_t sent = capture_->transferred();
            std::memcpy(argument, &sent, sizeof sent);
        } else {
            std::memcpy(argument, &capture_count, sizeof capture_count);
        }
        break;
    default:
        return -1;
    }
    trace_requests_.push_back(record);
    return 0;
}

} // namespace xq_testing
