/*
 * Models a trace block's registers and its circular word memory, reached by two routes that end in
 * the same state. TAP scans go through the data registers built at the end of the file, which hold
 * the guard around each capture and update; drseg accesses go straight to control_value() and
 * set_control(). Control B has to be set before a TCBDATA scan, since its fields choose the
 * register reached and whether the scan writes it. A core's steps enter through executed(), which
 * stores words with record(), as a probe's write of TCBTW does.
 */
#include "testing/mips_board/trace_control_block.h"

#include <stdexcept>

namespace xq_testing {

namespace {

constexpr std::uint64_t word_bytes = 8;

// The size field is masked to 0-15, so the result is never zero and the pointers can be taken
// modulo the memory size. Field 1 gives 256 << 1 = 512 bytes, or 64 words.
std::size_t memory_words(std::uint32_t config) {
    const std::uint32_t size = (config >> tcb_config_size_shift) & tcb_config_size_mask;
    return (std::size_t{1} << (8 + size)) / word_bytes;
}

// TCBDATA: as long as the register it reaches is wide, which REG of control B decides and only
// an update of control B changes, so it stays the same through a scan of TCBDATA.
class tcb_data_register : public data_register {
public:
    explicit tcb_data_register(std::shared_ptr<trace_control_block> block)
        : block_(std::move(block)), narrow_(make(32)), wide_(make(64)) {}

    std::size_t length() const override { return current().length(); }
    void capture() override {
        const std::lock_guard<std::mutex> held(block_->guard());
        current().capture();
    }
    bool tdo() const override { return current().tdo(); }
    void shift(bool tdi) override { current().shift(tdi); }
    void shift_through(packed_bits& bits) override { current().shift_through(bits); }
    void update() override {
        // The update may store into the trace memory and move the write pointer, which a core's
        // thread also does in executed().
        const std::lock_guard<std::mutex> held(block_->guard());
        current().update();
    }

private:
    // The block outlives its registers: this register keeps it.
    std::unique_ptr<function_register> make(std::size_t bits) {
        trace_control_block& b = *block_;
        // The callbacks take no lock: capture() and update() already hold the guard, and
        // std::mutex must not be locked twice by one thread.
        return std::make_unique<function_register>(
            bits, [&b, bits] { return to_bits(b.capture_data(), bits); },
            [&b](const bit_vector& value) { b.update_data(to_value(value)); });
    }
    function_register& current() const { return block_->data_bits() == 64 ? *wide_ : *narrow_; }

    // Declared before the two registers because make() dereferences it while they are being
    // initialised.
    std::shared_ptr<trace_control_block> block_;
    std::unique_ptr<function_register> narrow_;
    std::unique_ptr<function_register> wide_;
};

struct control_instruction {
    std::uint64_t instruction;
    trace_control_block::control which;
};

// TCBDATA is absent because these registers are all 32 bits long, while its length varies and
// needs a type of its own.
constexpr control_instruction control_instructions[] = {
    {0x10, trace_control_block::control::a}, {0x11, trace_control_block::control::b},
    {0x13, trace_control_block::control::c}, {0x15, trace_control_block::control::d},
    {0x16, trace_control_block::control::e},
};
constexpr std::uint64_t tcbdata_instruction = 0x12;

struct drseg_word {
    std::uint32_t offset;
    trace_control_block::control which;
};

// Shared by read_drseg() and write_drseg(), so both accept the same control offsets.
constexpr drseg_word drseg_controls[] = {
    {tcb_drseg::control_a, trace_control_block::control::a},
    {tcb_drseg::control_b, trace_control_block::control::b},
    {tcb_drseg::control_c, trace_control_block::control::c},
    {tcb_drseg::control_d, trace_control_block::control::d},
    {tcb_drseg::control_e, trace_control_block::control::e},
};

} // namespace

trace_control_block::trace_control_block(std::uint32_t config)
    : config_(config), memory_(memory_words(config), 0) {}

std::uint32_t trace_control_block::control_value(control which) const noexcept {
    const std::uint32_t value = controls_[static_cast<unsigned>(which)];
    // The full flag lives in full_, not in the stored control word, so it is merged in on each
    // read.
    if (which == control::b && full_) {
        return value | tcb_control_b::buffer_full;
    }
    return value;
}

// The order matters: the written BF bit replaces the full flag, then TR may clear it, then RM uses
// the result. With the write pointer at 24, writing RM and BF together starts reading at 24, while
// RM alone clears the flag and starts at the start pointer.
void trace_control_block::set_control(control which, std::uint32_t value) noexcept {
    if (which == control::b) {
        value &= ~tcb_control_b::write_enable;
        full_ = (value & tcb_control_b::buffer_full) != 0;
        if ((value & tcb_control_b::trace_reset) != 0) {
            read_pointer_ = 0;
            write_pointer_ = 0;
            start_pointer_ = 0;
            full_ = false;
        }
        if ((value & tcb_control_b::read_mode) != 0) {
            read_pointer_ = full_ ? write_pointer_ : start_pointer_;
        }
        // Dropping BF from the stored word keeps an old 1 from showing after full_ is cleared.
        value &=
            ~(tcb_control_b::buffer_full | tcb_control_b::trace_reset | tcb_control_b::read_mode);
    }
    controls_[static_cast<unsigned>(which)] = value;
}

// Takes no lock itself; executed() and recording() call it with the guard held.
bool trace_control_block::records() const noexcept {
    const std::uint32_t b = controls_[static_cast<unsigned>(control::b)];
    return (b & tcb_control_b::trace_enable) != 0 &&
           !(full_ && (b & tcb_control_b::trace_from) != 0);
}

bool trace_control_block::recording() const {
    const std::lock_guard<std::mutex> held(guard());
    return records();
}

void trace_control_block::executed(std::uint64_t pc) {
    // One lock covers the check and the store, so a control scan cannot turn recording off between
    // them.
    const std::lock_guard<std::mutex> held(guard());
    if (!records()) {
        return;
    }
    // Step 2 at PC 0xFFFFFFFF80001000 gives 0x0000000280001000. A trace reset does not restart the
    // sequence.
    const std::uint64_t word = (sequence_ & 0xFFFFFFFFu) << 32 | (pc & 0xFFFFFFFFu);
    record(word);
    if (word_observer_) {
        // The guard is still held, so an observer that calls executed(), recording() or
        // executed_pcs() on this block would lock it twice.
        word_observer_(word);
    }
    ++sequence_;
    log_.push_back(pc);
    if (log_.size() > log_capacity()) {
        log_.pop_front();
    }
}

std::size_t trace_control_block::log_capacity() const noexcept {
    constexpr std::size_t least = 1u << 16;
    // Twice the words the memory holds, but at least 65536: the 64-word default gets 65536, an 8
    // MiB memory 2097152.
    return memory_.size() * 2 > least ? memory_.size() * 2 : least;
}

trace_control_block::executed_log trace_control_block::executed_pcs() const {
    const std::lock_guard<std::mutex> held(guard());
    // After 70000 steps with 65536 PCs kept, the first one has sequence 4464.
    return {sequence_ - log_.size(), std::vector<std::uint64_t>(log_.begin(), log_.end())};
}

std::uint64_t trace_control_block::next_pointer(std::uint64_t pointer) const noexcept {
    // In a 512-byte memory, 504 is followed by 0.
    return (pointer + word_bytes) % memory_bytes();
}

std::uint64_t trace_control_block::read_register(unsigned number) {
    switch (number) {
    case tcb_number::config:
        return config_;
    case tcb_number::trace_word: {
        // Nothing compares this with the write pointer, so entries not yet stored read as 0.
        const std::uint64_t word = memory_[read_pointer_ / word_bytes];
        read_pointer_ = next_pointer(read_pointer_);
        return word;
    }
    case tcb_number::read_pointer:
        return read_pointer_;
    case tcb_number::write_pointer:
        return write_pointer_;
    case tcb_number::start_pointer:
        return start_pointer_;
    default:
        if (number >= tcb_number::first_trigger && number <= tcb_number::last_trigger) {
            return triggers_[number - tcb_number::first_trigger];
        }
        return 0;
    }
}

// With 512 bytes of memory, a pointer written as 0x20D wraps to 0xD and is rounded down to 8.
// TCBCONFIG's number falls to the default case and is ignored.
void trace_control_block::write_register(unsigned number, std::uint64_t value) {
    // Pointers name whole words inside the memory.
    const std::uint64_t pointer = (value % memory_bytes()) & ~(word_bytes - 1);
    switch (number) {
    case tcb_number::trace_word:
        record(value);
        break;
    case tcb_number::read_pointer:
        read_pointer_ = pointer;
        break;
    case tcb_number::write_pointer:
        write_pointer_ = pointer;
        break;
    case tcb_number::start_pointer:
        start_pointer_ = pointer;
        break;
    default:
        if (number >= tcb_number::first_trigger && number <= tcb_number::last_trigger) {
            triggers_[number - tcb_number::first_trigger] = static_cast<std::uint32_t>(value);
        }
        break;
    }
}

// Neither EN nor TM is checked here; executed() does that before calling.
void trace_control_block::record(std::uint64_t word) {
    memory_[write_pointer_ / word_bytes] = word;
    write_pointer_ = next_pointer(write_pointer_);
    // Pointers are whole words and advance one at a time, so each wrap lands exactly on 0. From
    // pointer 0, the 64th word of a 512-byte memory sets the flag.
    if (write_pointer_ == 0) {
        full_ = true;
    }
}

// A control B of 0x00900000 selects register 4, the trace word, with WR set.
unsigned trace_control_block::selected() const noexcept {
    return (controls_[static_cast<unsigned>(control::b)] >> tcb_control_b::register_shift) &
           tcb_control_b::register_mask;
}

std::uint32_t trace_control_block::capture_control(control which) const noexcept {
    return control_value(which);
}

void trace_control_block::update_control(control which, std::uint32_t value) noexcept {
    // Without WE the whole update is dropped, TR and RM included. write_drseg() bypasses this test
    // by calling set_control() itself.
    if (which == control::b && (value & tcb_control_b::write_enable) == 0) {
        return;
    }
    set_control(which, value);
}

std::size_t trace_control_block::data_bits() const noexcept {
    return selected() == tcb_number::trace_word ? 64 : 32;
}

std::uint64_t trace_control_block::capture_data() {
    // The scan that writes a register captures it without reading it, so a write of TCBTW does
    // not move the read pointer.
    const bool writing =
        (controls_[static_cast<unsigned>(control::b)] & tcb_control_b::write_register) != 0;
    if (writing) {
        // Only the trace word has a read side effect, so the other registers still show their old
        // value during a writing scan.
        return selected() == tcb_number::trace_word ? 0 : read_register(selected());
    }
    return read_register(selected());
}

void trace_control_block::update_data(std::uint64_t value) {
    // With WR clear the shifted-in bits are discarded, so a reading scan may carry any value.
    if ((controls_[static_cast<unsigned>(control::b)] & tcb_control_b::write_register) != 0) {
        write_register(selected(), data_bits() == 64 ? value : value & 0xFFFFFFFFu);
    }
}

// An empty result tells an offset outside the block from a register that holds 0.
std::optional<std::uint32_t> trace_control_block::read_drseg(std::uint32_t offset) const noexcept {
    if (offset == tcb_drseg::config) {
        return config_;
    }
    for (const drseg_word& w : drseg_controls) {
        if (w.offset == offset) {
            return control_value(w.which);
        }
    }
    return std::nullopt;
}

bool trace_control_block::write_drseg(std::uint32_t offset, std::uint32_t value) noexcept {
    if (offset == tcb_drseg::config) {
        // The offset is the block's own, so the write is accepted, but the configuration stays
        // unchanged.
        return true;
    }
    for (const drseg_word& w : drseg_controls) {
        if (w.offset == offset) {
            set_control(w.which, value);
            return true;
        }
    }
    return false;
}

std::uint64_t trace_pattern_word(std::uint64_t k) {
    // Adding 1 keeps word 0 from being zero. Multiplying by an odd constant and xoring with a
    // right shift are both reversible on 64 bits, so different k give different words.
    std::uint64_t z = (k + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    return z ^ (z >> 31);
}

std::vector<std::pair<std::uint64_t, std::unique_ptr<data_register>>>
make_tcb_tap_registers(std::shared_ptr<trace_control_block> block) {
    // Checked before anything is built, because the TCBDATA register dereferences the block in its
    // constructor.
    if (!block) {
        throw std::invalid_argument("TCB registers need a trace control block");
    }
    std::vector<std::pair<std::uint64_t, std::unique_ptr<data_register>>> registers;
    for (const control_instruction& c : control_instructions) {
        const trace_control_block::control which = c.which;
        registers.emplace_back(c.instruction,
                               std::make_unique<function_register>(
                                   32,
                                   [block, which] {
                                       // capture_control() and update_control() do not lock, so
                                       // these callbacks do. Each holds its own shared pointer,
                                       // which keeps the block alive as long as the register.
                                       const std::lock_guard<std::mutex> held(block->guard());
                                       return to_bits(block->capture_control(which), 32);
                                   },
                                   [block, which](const bit_vector& value) {
                                       const std::lock_guard<std::mutex> held(block->guard());
                                       block->update_control(
                                           which, static_cast<std::uint32_t>(to_value(value)));
                                   }));
    }
    registers.emplace_back(tcbdata_instruction, std::make_unique<tcb_data_register>(block));
    return registers;
}

} // namespace xq_testing
