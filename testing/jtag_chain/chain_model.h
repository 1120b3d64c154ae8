#pragma once

// A physical JTAG chain for tests: one or more IEEE 1149.1 TAPs behind a shared TCK, TMS and
// nTRST, with TDI entering the TAP at the highest position and TDO leaving the TAP at position 0.
// Every front end that stands in for a probe (the socket-TAP server, remote_bitbang, the hardware
// probe's scan engine, the FTDI emulation, the in-process model TAP) clocks a chain_model, so
// they all see the same devices.
//
// Each device has its own TAP controller (16 states, moved by TMS on every clock, forced to
// Test-Logic-Reset by nTRST), an instruction register that captures a value ending in binary 01,
// and data registers selected by the instruction: BYPASS (all ones, and every code the device
// does not know), IDCODE when the device has one, and registers of its own. After a reset the
// instruction is IDCODE, or BYPASS for a device without IDCODE.
//
// Bit order: a register's bit 0 sits at its TDO end, so it is the first bit shifted out and the
// last bit shifted in ends up in its top bit. Through a chain, the first bits shifted in travel
// farthest: after a full scan they sit in the device at position 0.
//
// Thread safety: every chain has one recursive mutex; every public operation of chain_model takes
// it, so front ends in different threads may share a chain. A front end that needs several
// operations to happen without anything in between (a whole scan clocked bit by bit, say) holds
// lock() around them. Device hooks run with the mutex held: they must not block on another
// thread that uses the same chain. Devices themselves are not locked; reach them through the
// chain (or hold lock()) while other threads clock it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xq_testing {

// Bit strings of the model; element 0 is the first bit shifted in (or out).
using bit_vector = std::vector<bool>;

// The low n bits of value, bit 0 first (bits above 64 are 0).
bit_vector to_bits(std::uint64_t value, std::size_t n);
// The first (up to) 64 bits as a number, element 0 the least significant.
std::uint64_t to_value(const bit_vector& bits);
// bits bits of a word array (bit i is bit i mod 32 of word i / 32); zeros when words is null.
bit_vector bits_from_words(const std::uint32_t* words, std::size_t bits);
// Writes the bits into word_count words (bit i to bit i mod 32 of word i / 32), clearing the
// spare high bits of the last word.
void bits_to_words(const bit_vector& bits, std::uint32_t* words);

// Device descriptions ("irlen=5,idcode=0x1234567f", "mdh,apb=core:prid=0x1234", ...) are read
// with these two helpers, so every kind takes the same numbers.
// The parts of text between the separators (one empty part for an empty text).
std::vector<std::string> split_description(const std::string& text, char separator);
// A number of a description, decimal, 0x hexadecimal or 0 octal, at most largest. Throws
// std::invalid_argument ("bad WHAT: \"TEXT\"") for anything else, a sign or blank included.
std::uint64_t parse_description_number(const std::string& text, std::uint64_t largest,
                                       const std::string& what);

// A bit string packed 64 to a word: bit i is bit i mod 64 of word i / 64, and the spare high
// bits of the last word are zero. Whole scans move through the chain in this form, a word at a
// time. Strings of up to two words (every register of the models, most scans) keep their words
// inside the object, so that a capture or a scan of one register allocates nothing; longer ones
// keep them on the heap, whose block stays for the next long string.
class packed_bits {
public:
    packed_bits() = default;
    // size zeros.
    explicit packed_bits(std::size_t size);
    static packed_bits from_bits(const bit_vector& bits);
    // Becomes size bits, the first bits of bits (zeros past its end), keeping its storage.
    void assign_bits(const bit_vector& bits, std::size_t size);
    // size bits of a word array laid out as bits_from_words reads it; zeros when words is null.
    static packed_bits from_words(const std::uint32_t* words, std::size_t size);
    // size bits of a byte array, bit i in bit i mod 8 of byte i / 8.
    static packed_bits from_bytes(const std::uint8_t* bytes, std::size_t size);

    std::size_t size() const noexcept { return size_; }
    bool operator[](std::size_t i) const noexcept {
        return ((words()[i / 64] >> (i % 64)) & 1u) != 0;
    }
    void set(std::size_t i, bool level) noexcept;

    bit_vector to_bits() const;
    // The same into out, reusing its storage.
    void copy_to(bit_vector& out) const;
    // count bits (at most 64) from first on as a number, bit first the least significant; bits
    // past size() read as 0.
    std::uint64_t field(std::size_t first, std::size_t count) const noexcept;
    // Sets count bits (at most 64, first + count within size()) from first on to the low bits
    // of value.
    void set_field(std::size_t first, std::size_t count, std::uint64_t value) noexcept;
    // Writes word_count(size()) words as bits_to_words does.
    void to_words(std::uint32_t* words) const;
    // ORs the bits into bytes (at least (size() + 7) / 8 of them), bit i into byte i / 8.
    void or_into_bytes(std::uint8_t* bytes) const;

    // One Shift-DR clock of a register holding these bits, in place: every bit moves one place
    // towards bit 0 (bit 0 leaves) and top enters the top bit. Nothing for no bits.
    void shift_towards_first(bool top) noexcept;
    // count bits from first on (first + count must not pass size()).
    packed_bits slice(std::size_t first, std::size_t count) const;
    // Becomes from.slice(first, count), keeping its storage (from must be another object).
    void assign_slice(const packed_bits& from, std::size_t first, std::size_t count);
    // Adds the tail's bits after these (the tail must be another object).
    void append(const packed_bits& tail);

    bool operator==(const packed_bits& other) const noexcept;

private:
    static constexpr std::size_t inline_words = 2;

    std::size_t word_count() const noexcept { return (size_ + 63) / 64; }
    std::uint64_t* words() noexcept { return size_ <= 64 * inline_words ? inline_ : heap_.data(); }
    const std::uint64_t* words() const noexcept {
        return size_ <= 64 * inline_words ? inline_ : heap_.data();
    }
    // Becomes size bits: the words both sizes have keep their value, the others are zero.
    void resize(std::size_t size);
    void clear_spare_bits() noexcept;

    std::size_t size_ = 0;
    // The words while there are at most inline_words of them (zeros past them), the heap's
    // words otherwise; the heap is empty (but keeps its block) while the words are inline.
    std::uint64_t inline_[inline_words] = {};
    std::vector<std::uint64_t> heap_;
};

// What a register holding register_bits does over bits.size() Shift clocks: the bits leave from
// the front of register-then-input (bits receives them) and the register keeps what follows
// them. A scan of the register's length swaps the two; other lengths go through line, scratch
// space the register keeps, so scans of a steady length allocate nothing. (A scratch line of the
// thread would be thread-local storage in the stand-in libraries that link this model, which
// LeakSanitizer's exit check cannot walk once they are unloaded.)
void shift_packed_through(packed_bits& register_bits, packed_bits& bits, packed_bits& line);

// The states of a TAP controller.
enum class tap_state : std::uint8_t {
    test_logic_reset,
    run_test_idle,
    select_dr_scan,
    capture_dr,
    shift_dr,
    exit1_dr,
    pause_dr,
    exit2_dr,
    update_dr,
    select_ir_scan,
    capture_ir,
    shift_ir,
    exit1_ir,
    pause_ir,
    exit2_ir,
    update_ir,
};

constexpr std::size_t tap_state_count = 16;

// The state a controller in state moves to on a TCK rising edge with the given TMS.
tap_state next_state(tap_state state, bool tms) noexcept;
// "Test-Logic-Reset", "Run-Test/Idle", "Shift-DR" ...
const char* state_name(tap_state state) noexcept;
// The TMS levels that move a controller from one state to another by the shortest way (empty
// when they are the same state).
std::vector<bool> tms_path(tap_state from, tap_state to);

// The side-band lines around a chain. The probe drives the first three; the target drives the
// power line. Levels are electrical (false asserts the active-low lines).
enum class chain_line : std::uint8_t {
    // The target's hardware reset, active low.
    hard_reset,
    // The EJTAG debug interrupt, active high.
    debug_interrupt,
    // The TAP reset, active low; while low every TAP stays in Test-Logic-Reset.
    trst,
    // Target power present.
    target_power,
};

// A data register between TDI and TDO, selected by an instruction. Capture, shift and update
// are called by the owning device's controller; all run with the chain's mutex held.
class data_register {
public:
    virtual ~data_register();
    // The number of bits between TDI and TDO.
    virtual std::size_t length() const = 0;
    // Capture-DR.
    virtual void capture() = 0;
    // The level the register drives on TDO in Shift-DR: its bit 0.
    virtual bool tdo() const = 0;
    // One Shift-DR clock: everything moves one place towards TDO, tdi enters the top.
    virtual void shift(bool tdi) = 0;
    // bits.size() Shift-DR clocks at once: bits holds what enters the top, first bit first, and
    // receives what leaves at bit 0, clock by clock. The default clocks tdo() and shift() a bit
    // at a time; a register that keeps its bits plainly moves whole words.
    virtual void shift_through(packed_bits& bits);
    // Update-DR.
    virtual void update() = 0;
};

// A data register holding its bits: captures capture_value(), hands what was shifted in to
// updated(). Subclasses give both their meaning.
class shift_register : public data_register {
public:
    explicit shift_register(std::size_t length);
    std::size_t length() const override { return bits_.size(); }
    void capture() override;
    // Final, so that the whole-word shift_through below always agrees with them.
    bool tdo() const final { return bits_[0]; }
    void shift(bool tdi) final;
    void shift_through(packed_bits& bits) final;
    void update() override;
    // What the register holds now (after a shift: partly shifted).
    bit_vector bits() const { return bits_.to_bits(); }

protected:
    // The value loaded at Capture-DR (length() bits). Default: what was last updated, zeros
    // at first.
    virtual bit_vector capture_value();
    // Called at Update-DR with the shifted-in bits.
    virtual void updated(const bit_vector& value);
    // The value last updated.
    const bit_vector& last_update() const noexcept { return last_update_; }

private:
    packed_bits bits_;
    packed_bits line_;
    bit_vector last_update_;
};

// A register whose capture and update are a device's own functions.
class function_register : public shift_register {
public:
    using capture_function = std::function<bit_vector()>;
    using update_function = std::function<void(const bit_vector&)>;

    function_register(std::size_t length, capture_function on_capture, update_function on_update)
        : shift_register(length), capture_(std::move(on_capture)), update_(std::move(on_update)) {}

protected:
    bit_vector capture_value() override { return capture_(); }
    void updated(const bit_vector& value) override { update_(value); }

private:
    capture_function capture_;
    update_function update_;
};

// A register whose capture and update are a device's own functions on packed bits: a scan of
// its whole length swaps what it holds with what is shifted in, a bit at a time only when a
// scan is shorter or longer, so devices scanned often (a debug unit's registers) spare the
// bit-by-bit conversions of function_register.
class packed_function_register : public data_register {
public:
    using capture_function = std::function<packed_bits()>;
    using update_function = std::function<void(const packed_bits&)>;

    // Throws std::invalid_argument for a length of 0.
    packed_function_register(std::size_t length, capture_function on_capture,
                             update_function on_update);
    std::size_t length() const override { return bits_.size(); }
    // Takes the capture function's bits, cut or padded with zeros to length().
    void capture() override;
    bool tdo() const override { return bits_[0]; }
    void shift(bool tdi) override;
    void shift_through(packed_bits& bits) override;
    void update() override { update_(bits_); }

private:
    packed_bits bits_;
    packed_bits line_;
    capture_function capture_;
    update_function update_;
};

// BYPASS: one bit that captures 0.
class bypass_register : public shift_register {
public:
    bypass_register() : shift_register(1) {}

protected:
    bit_vector capture_value() override { return bit_vector(1, false); }
};

// A register that always captures the same value (IDCODE, implementation codes ...); updates
// are ignored.
class constant_register : public shift_register {
public:
    constant_register(std::size_t length, std::uint64_t value);

protected:
    bit_vector capture_value() override { return value_; }

private:
    bit_vector value_;
};

// A read/write register: captures the value last updated (initially the given value). Counts
// its updates, for tests.
class value_register : public shift_register {
public:
    value_register(std::size_t length, std::uint64_t initial);
    // The value last updated (or the initial one), first 64 bits.
    std::uint64_t value() const { return to_value(value_); }
    bit_vector value_bits() const { return value_; }
    std::size_t update_count() const noexcept { return updates_; }

protected:
    bit_vector capture_value() override { return value_; }
    void updated(const bit_vector& value) override;

private:
    bit_vector value_;
    std::size_t updates_ = 0;
};

// What a plain device is made of.
struct device_config {
    // 2 to 64 bits.
    unsigned ir_length = 5;
    // Absent: the device has no IDCODE register and selects BYPASS after reset.
    std::optional<std::uint32_t> idcode;
    // The instruction that selects IDCODE.
    std::uint64_t idcode_instruction = 1;
    // Captured at Capture-IR; the low two bits must be binary 01.
    std::uint64_t ir_capture = 1;
};

// One TAP: its controller, instruction register and data registers. Subclasses add behaviour
// through the virtual hooks; they all run with the chain's mutex held.
class device {
public:
    // Throws std::invalid_argument for an IR length outside 2 to 64 or a capture value that
    // does not end in binary 01.
    explicit device(const device_config& config);
    virtual ~device();
    device(const device&) = delete;
    device& operator=(const device&) = delete;

    unsigned ir_length() const noexcept { return config_.ir_length; }
    std::optional<std::uint32_t> idcode() const noexcept { return config_.idcode; }
    const device_config& config() const noexcept { return config_; }
    // The all-ones instruction of this IR length.
    std::uint64_t bypass_instruction() const noexcept;

    tap_state state() const noexcept { return state_; }
    // The instruction in force (updated at Update-IR, set by a reset).
    std::uint64_t instruction() const noexcept { return instruction_; }

    // Adds (or replaces) a data register selected by the instruction.
    void add_register(std::uint64_t instruction, std::shared_ptr<data_register> reg);

    // The level on this device's TDO: bit 0 of the register being shifted, 1 (the pull-up of an
    // idle TDO) outside the shift states.
    bool tdo();
    // One TCK rising edge: the action of the current state (capture, shift), the move to the
    // next state and that state's entry action (update, reset).
    void clock(bool tms, bool tdi);
    // Forces the controller to Test-Logic-Reset (nTRST, power-up).
    void reset();

protected:
    // The data register an instruction selects. Default: the registers added for it, IDCODE for
    // its instruction when the device has one, BYPASS otherwise. It depends on the instruction
    // alone: a whole scan looks it up once.
    virtual data_register& select_register(std::uint64_t instruction);
    // Captured at Capture-IR; default: the configured capture value.
    virtual std::uint64_t ir_capture_value();
    // After a new instruction took effect at Update-IR.
    virtual void instruction_updated(std::uint64_t instruction);
    // After the controller entered Test-Logic-Reset (and the instruction was reset).
    virtual void reset_entered();
    // A clock that kept the controller in Run-Test/Idle.
    virtual void idle_clock();
    // A side-band line of the chain changed level.
    virtual void line_changed(chain_line line, bool level);

private:
    friend class chain_model;
    data_register& current_register() { return select_register(instruction_); }
    // The entry action of the state just entered from before.
    void entered(tap_state before);
    // In Shift-IR or Shift-DR: bits.size() clocks, TMS high on the last only (so the controller
    // ends in Exit1), as clock() would make them; bits as for data_register::shift_through.
    void shift_through(packed_bits& bits);
    // In Shift-IR or Shift-DR: bits.size() clocks with TMS low (the controller stays), bits as
    // for data_register::shift_through.
    void shift_in_place(packed_bits& bits);
    // A DR scan from Run-Test/Idle back to it without the clocks between: the move to Shift-DR
    // with the capture, and after shift_through the move to Run-Test/Idle with the update.
    void capture_dr_from_idle();
    void update_dr_to_idle();

    device_config config_;
    tap_state state_ = tap_state::test_logic_reset;
    std::uint64_t instruction_ = 0;
    packed_bits ir_shift_;
    packed_bits ir_line_;
    std::map<std::uint64_t, std::shared_ptr<data_register>> registers_;
    bypass_register bypass_;
    std::unique_ptr<constant_register> idcode_register_;
};

// Clock counts and the like; the scan counts grow by the scan helpers only.
struct chain_statistics {
    std::uint64_t clocks = 0;
    std::uint64_t trst_pulses = 0;
    std::uint64_t ir_scans = 0;
    std::uint64_t dr_scans = 0;
};

class chain_model {
public:
    // devices[0] is the device nearest TDO. Every controller starts in Test-Logic-Reset; the
    // output lines start at their inactive levels, target power present.
    explicit chain_model(std::vector<std::shared_ptr<device>> devices = {});
    // A chain of plain devices.
    static std::unique_ptr<chain_model> from_configs(const std::vector<device_config>& configs);
    chain_model(const chain_model&) = delete;
    chain_model& operator=(const chain_model&) = delete;

    // Holds the chain's mutex (recursive) for a sequence of operations.
    std::unique_lock<std::recursive_mutex> lock() const;

    std::size_t device_count() const;
    std::shared_ptr<device> device_at(std::size_t position) const;
    // The IR lengths in position order.
    std::vector<unsigned> ir_lengths() const;

    // The state of the controllers (they all move together; device 0's, or the chain's own
    // record when the chain is empty).
    tap_state state() const;

    // One TCK cycle: returns the TDO level sampled on the rising edge (the bit the chain shifts
    // out on this clock, 1 outside the shift states), then clocks every device. An empty chain
    // passes TDI straight to TDO.
    bool clock(bool tms, bool tdi);
    // count TCK cycles with TMS held at tms, as count clock() calls would make them: bits holds
    // the TDI level of clock i in bit i % 8 of byte i / 8 and receives the TDO level of that
    // clock in the same place (the spare bits of the last byte cleared). While every controller
    // is in Shift-IR or Shift-DR and TMS is low, the bits go through the devices a register at a
    // time, as a whole scan's do.
    void clock_bits(bool tms, std::uint8_t* bits, std::size_t count);
    // The TDO level now (before the next rising edge).
    bool tdo() const;
    // Pulses nTRST: every controller to Test-Logic-Reset.
    void trst();

    // Side-band lines: set_line drives a level (tests drive target power this way); driving
    // nTRST low resets the controllers and keeps them reset until it goes high again.
    void set_line(chain_line line, bool level);
    bool line(chain_line line) const;
    // How often a line went from high to low since construction.
    std::uint64_t falling_edges(chain_line line) const;

    // Scan-level helpers for front ends that work by whole scans. Each goes from the current
    // state to Shift-IR (or Shift-DR) by the shortest TMS path, shifts the bits (the last one
    // with TMS high) and then moves to end (by the shortest path from Exit1, so Run-Test/Idle
    // passes through Update). They return the bits shifted out, in the same order.
    bit_vector shift_ir(const bit_vector& in, tap_state end = tap_state::run_test_idle);
    bit_vector shift_dr(const bit_vector& in, tap_state end = tap_state::run_test_idle);
    // Word forms: bits bits from in (zeros when null) into out (word_count(bits) words, left
    // alone when null).
    void shift_ir(std::size_t bits, const std::uint32_t* in, std::uint32_t* out);
    void shift_dr(std::size_t bits, const std::uint32_t* in, std::uint32_t* out);
    // Packed forms, for front ends that move whole words.
    packed_bits shift_ir(const packed_bits& in, tap_state end = tap_state::run_test_idle);
    packed_bits shift_dr(const packed_bits& in, tap_state end = tap_state::run_test_idle);
    // The same, shifting the caller's bits in place of a copy of them.
    packed_bits shift_dr(packed_bits&& in, tap_state end = tap_state::run_test_idle);
    // Clocks TMS high five times (Test-Logic-Reset from any state).
    void reset_by_tms();
    // Moves to a state by the shortest TMS path (TDI low).
    void go_to(tap_state state);
    // Clocks in Run-Test/Idle (moves there first).
    void idle(std::size_t clocks);

    chain_statistics statistics() const;
    void reset_statistics();

private:
    // A whole scan under one hold of the lock. Once every controller is in Shift-IR (or
    // Shift-DR) the bits go through the devices a register at a time, top device first, each
    // taking what the one above it shifted out: the same as clocking the chain bit by bit, since
    // a device in a shift state only passes bits along.
    packed_bits scan(bool ir, packed_bits in, tap_state end);
    // One clock of a scan's walk between states (TDI low), and the walk to a state: as clock()
    // and go_to() with the lock held.
    void step(bool tms);
    void walk_to(tap_state target);
    void reset_all();

    mutable std::recursive_mutex mutex_;
    std::vector<std::shared_ptr<device>> devices_;
    // The controller state of an empty chain.
    tap_state empty_state_ = tap_state::test_logic_reset;
    // The TDO levels of one clock, kept to spare an allocation per clock.
    std::vector<bool> outputs_;
    bool lines_[4] = {true, false, true, true};
    std::uint64_t falls_[4] = {0, 0, 0, 0};
    chain_statistics statistics_;
};

} // namespace xq_testing
