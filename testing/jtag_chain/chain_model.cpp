/*
 * Simulates a JTAG scan chain: devices with their own TAP state, instruction register and data
 * registers, clocked together behind one TMS, TDI and TDO. Position 0 is the device that drives
 * the chain's TDO, and the last position takes TDI, so bits travel from the highest index down.
 * The chain can be run clock by clock, where a device acts on the state it is in and then moves,
 * or by whole scans that shift registers in one go and must give the same bits, states and clock
 * count. Packed bit strings carry those scans, first shifted bit at index 0. One recursive mutex
 * guards the chain's state, statistics and control lines.
 */
#include "testing/jtag_chain/chain_model.h"

#include <algorithm>
#include <array>
#include <deque>
#include <stdexcept>
#include <utility>

namespace xq_testing {

// Bit 0 of the value comes first, which is also the order of shifting: to_bits(5, 4) gives 1, 0,
// 1, 0. Positions from 64 up stay false, since shifting a 64-bit value that far is undefined.
bit_vector to_bits(std::uint64_t value, std::size_t n) {
    bit_vector bits(n, false);
    for (std::size_t i = 0; i < n && i < 64; ++i) {
        bits[i] = ((value >> i) & 1u) != 0;
    }
    return bits;
}

// The inverse of to_bits for up to 64 bits; bits beyond the 64th are dropped without an error.
std::uint64_t to_value(const bit_vector& bits) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bits.size() && i < 64; ++i) {
        if (bits[i]) {
            value |= std::uint64_t{1} << i;
        }
    }
    return value;
}

// A null pointer stands for all zeros. Otherwise words must hold at least (bits + 31) / 32
// entries, lowest bit first.
bit_vector bits_from_words(const std::uint32_t* words, std::size_t bits) {
    bit_vector result(bits, false);
    if (words != nullptr) {
        for (std::size_t i = 0; i < bits; ++i) {
            result[i] = ((words[i / 32] >> (i % 32)) & 1u) != 0;
        }
    }
    return result;
}

// Clears whole words before setting bits, so the unused top of the last word ends up zero: 33 bits
// write two words, the second holding only bit 0. The caller provides the room.
void bits_to_words(const bit_vector& bits, std::uint32_t* words) {
    const std::size_t count = (bits.size() + 31) / 32;
    for (std::size_t w = 0; w < count; ++w) {
        words[w] = 0;
    }
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) {
            words[i / 32] |= std::uint32_t{1} << (i % 32);
        }
    }
}

// Empty parts are kept: "a,,b" split at a comma gives "a", "" and "b", a trailing separator gives
// an empty last part, and empty text gives one empty part, so the result has at least one entry.
std::vector<std::string> split_description(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::uint64_t parse_description_number(const std::string& text, std::uint64_t largest,
                                       const std::string& what) {
    const auto refuse = [&] { return std::invalid_argument("bad " + what + ": \"" + text + "\""); };
    // std::stoull would take a leading blank or sign (and wrap a negative number).
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        throw refuse();
    }
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        // Base 0 lets the prefix choose: "0x10" is 16, "10" is 10 and "010" is octal 8. A value
        // too large for the type throws here and is turned into the same refusal as other bad
        // text.
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        throw refuse();
    }
    // Text left over after the number is refused, so "12z" fails, and so does "08", where octal
    // parsing stops after the 0.
    if (used != text.size() || value > largest) {
        throw refuse();
    }
    return value;
}

namespace {

// Rounds up: 0 bits need 0 words, 64 need 1 and 65 need 2.
constexpr std::size_t packed_word_count(std::size_t bits) noexcept {
    return (bits + 63) / 64;
}

} // namespace

packed_bits::packed_bits(std::size_t size) {
    resize(size);
}

// The words live in the object while they number at most inline_words and in heap_ beyond that, so
// a resize may have to move them across. Words that are added are zero. The last word kept is not
// masked when the size shrinks, so code that shrinks must overwrite that word or call
// clear_spare_bits.
void packed_bits::resize(std::size_t size) {
    const std::size_t old_count = word_count();
    const std::size_t new_count = packed_word_count(size);
    const bool was_inline = old_count <= inline_words;
    const bool stays_inline = new_count <= inline_words;
    if (was_inline && stays_inline) {
        // Words given up are zeroed now, because a later growth within the inline storage takes
        // them back without clearing them.
        for (std::size_t w = new_count; w < inline_words; ++w) {
            inline_[w] = 0;
        }
    } else if (stays_inline) {
        std::copy(heap_.begin(), heap_.begin() + static_cast<std::ptrdiff_t>(new_count), inline_);
        std::fill(inline_ + new_count, inline_ + inline_words, 0);
        heap_.clear();
    } else if (was_inline) {
        heap_.assign(new_count, 0);
        std::copy(inline_, inline_ + old_count, heap_.begin());
        std::fill(inline_, inline_ + inline_words, 0);
    } else {
        heap_.resize(new_count, 0);
    }
    size_ = size;
}

// Compares whole words, so it depends on the spare bits above size_ in the last word being zero in
// both operands.
bool packed_bits::operator==(const packed_bits& other) const noexcept {
    return size_ == other.size_ && std::equal(words(), words() + word_count(), other.words());
}

packed_bits packed_bits::from_bits(const bit_vector& bits) {
    packed_bits result;
    result.assign_bits(bits, bits.size());
    return result;
}

// Fits the bits to the given size: a longer source is cut off at the top, a shorter one is padded
// with zeros. The words are cleared first because resize keeps the old contents and the loop only
// sets ones.
void packed_bits::assign_bits(const bit_vector& bits, std::size_t size) {
    resize(size);
    std::uint64_t* const w = words();
    std::fill(w, w + word_count(), 0);
    const std::size_t count = std::min(size, bits.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (bits[i]) {
            w[i / 64] |= std::uint64_t{1} << (i % 64);
        }
    }
}

packed_bits packed_bits::from_words(const std::uint32_t* words, std::size_t size) {
    packed_bits result(size);
    if (words != nullptr) {
        std::uint64_t* const w = result.words();
        const std::size_t count = (size + 31) / 32;
        for (std::size_t i = 0; i < count; ++i) {
            // Two 32-bit words share one 64-bit word, the even one in the low half: {1, 2} becomes
            // 0x0000000200000001.
            w[i / 2] |= std::uint64_t{words[i]} << (32 * (i % 2));
        }
        // The last input word may carry ones above size; they must go, or equality, field and
        // append would see them.
        result.clear_spare_bits();
    }
    return result;
}

// Bit 0 of byte 0 is the first bit. Byte 9, for example, lands in word 1 at bits 8 to 15. Reads
// (size + 7) / 8 bytes and masks what lies above size.
packed_bits packed_bits::from_bytes(const std::uint8_t* bytes, std::size_t size) {
    packed_bits result(size);
    std::uint64_t* const w = result.words();
    const std::size_t count = (size + 7) / 8;
    for (std::size_t b = 0; b < count; ++b) {
        w[b / 8] |= std::uint64_t{bytes[b]} << (8 * (b % 8));
    }
    result.clear_spare_bits();
    return result;
}

void packed_bits::set(std::size_t i, bool level) noexcept {
    const std::uint64_t mask = std::uint64_t{1} << (i % 64);
    if (level) {
        words()[i / 64] |= mask;
    } else {
        words()[i / 64] &= ~mask;
    }
}

bit_vector packed_bits::to_bits() const {
    bit_vector bits;
    copy_to(bits);
    return bits;
}

void packed_bits::copy_to(bit_vector& out) const {
    out.resize(size_);
    for (std::size_t i = 0; i < size_; ++i) {
        out[i] = (*this)[i];
    }
}

// Reads up to 64 bits starting at first, which may straddle two words. For first 60 and count 8
// the low four bits come from the top of word 0 and the next four from the bottom of word 1. Bits
// past the end read as zero, thanks to the zero spare bits.
std::uint64_t packed_bits::field(std::size_t first, std::size_t count) const noexcept {
    if (count == 0 || first >= size_) {
        return 0;
    }
    const std::uint64_t* const w = words();
    const std::size_t word = first / 64;
    const unsigned offset = static_cast<unsigned>(first % 64);
    std::uint64_t value = w[word] >> offset;
    // With offset 0 the word is already complete, and the shift below would be by 64, which is
    // undefined.
    if (offset != 0 && word + 1 < word_count()) {
        value |= w[word + 1] << (64 - offset);
    }
    return count >= 64 ? value : value & ((std::uint64_t{1} << count) - 1);
}

// Writes the low count bits of value and leaves the neighbours alone. The range is not checked:
// first + count must lie within the size.
void packed_bits::set_field(std::size_t first, std::size_t count, std::uint64_t value) noexcept {
    if (count == 0) {
        return;
    }
    std::uint64_t* const w = words();
    const std::uint64_t mask = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    value &= mask;
    const std::size_t word = first / 64;
    const unsigned offset = static_cast<unsigned>(first % 64);
    w[word] = (w[word] & ~(mask << offset)) | (value << offset);
    // The field runs into the next word. With first 60 and count 8, spill is 4: the low four bits
    // of the value went into word 0 above, and the other four go to the bottom of word 1.
    if (offset != 0 && offset + count > 64) {
        const unsigned spill = 64 - offset;
        w[word + 1] = (w[word + 1] & ~(mask >> spill)) | (value >> spill);
    }
}

void packed_bits::to_words(std::uint32_t* words) const {
    const std::uint64_t* const w = this->words();
    const std::size_t count = (size_ + 31) / 32;
    for (std::size_t i = 0; i < count; ++i) {
        words[i] = static_cast<std::uint32_t>(w[i / 2] >> (32 * (i % 2)));
    }
}

// Only sets bits and clears none, so a caller that wants a plain copy zeroes the bytes first, as
// clock_bits does.
void packed_bits::or_into_bytes(std::uint8_t* bytes) const {
    const std::uint64_t* const w = words();
    const std::size_t count = (size_ + 7) / 8;
    for (std::size_t b = 0; b < count; ++b) {
        bytes[b] |= static_cast<std::uint8_t>(w[b / 8] >> (8 * (b % 8)));
    }
}

// One shift clock of a register: bit 0 drops out, every other bit moves down one place, and top
// enters at size_ - 1. The caller must read bit 0 beforehand if it needs it.
void packed_bits::shift_towards_first(bool top) noexcept {
    if (size_ == 0) {
        return;
    }
    std::uint64_t* const w = words();
    const std::size_t count = word_count();
    for (std::size_t i = 0; i < count; ++i) {
        // Going upwards matters: word i takes its new top bit from word i + 1 before that word is
        // shifted itself.
        w[i] >>= 1;
        if (i + 1 < count) {
            w[i] |= w[i + 1] << 63;
        }
    }
    // The spare bits were zero and stay so: only the top bit is new.
    set(size_ - 1, top);
}

packed_bits packed_bits::slice(std::size_t first, std::size_t count) const {
    packed_bits result;
    result.assign_slice(*this, first, count);
    return result;
}

// Copies count bits from first on, replacing what was here. The range must lie within from, and
// from must be another object, because resize changes this one before the source is read. For
// first 70, start is 1 and offset 6, so each result word joins the upper 58 bits of one source
// word with the low 6 of the next.
void packed_bits::assign_slice(const packed_bits& from, std::size_t first, std::size_t count) {
    resize(count);
    std::uint64_t* const w = words();
    const std::uint64_t* const source = from.words();
    const std::size_t source_count = from.word_count();
    const std::size_t start = first / 64;
    const unsigned offset = static_cast<unsigned>(first % 64);
    for (std::size_t i = 0; i < word_count(); ++i) {
        std::uint64_t word = source[start + i] >> offset;
        if (offset != 0 && start + i + 1 < source_count) {
            word |= source[start + i + 1] << (64 - offset);
        }
        w[i] = word;
    }
    clear_spare_bits();
}

// Puts the tail after the present bits. The tail must be another object, as resize changes size_
// and may move the words before the tail is read. ORing the pieces in works only because the bits
// above the old size are zero.
void packed_bits::append(const packed_bits& tail) {
    const std::size_t old_size = size_;
    resize(old_size + tail.size_);
    std::uint64_t* const w = words();
    const std::uint64_t* const source = tail.words();
    const std::size_t start = old_size / 64;
    const unsigned offset = static_cast<unsigned>(old_size % 64);
    const std::size_t count = word_count();
    // Each tail word fills the top of the word it starts in and the bottom of the next one.
    for (std::size_t i = 0; i < tail.word_count(); ++i) {
        if (offset == 0) {
            w[start + i] = source[i];
            continue;
        }
        w[start + i] |= source[i] << offset;
        // There may be no next word: 60 bits plus 4 fill exactly one word, while 60 plus 10 put
        // four bits at the top of word 0 and six at the bottom of word 1.
        if (start + i + 1 < count) {
            w[start + i + 1] |= source[i] >> (64 - offset);
        }
    }
}

// Restores the rule the other methods lean on: bits at and above size_ in the last word are zero.
// A size that is a multiple of 64, zero included, has no such bits.
void packed_bits::clear_spare_bits() noexcept {
    if (size_ % 64 != 0) {
        words()[word_count() - 1] &= (std::uint64_t{1} << (size_ % 64)) - 1;
    }
}

namespace {

struct state_row {
    tap_state on_low;
    tap_state on_high;
    const char* name;
};

// Indexed by tap_state: where TMS low and TMS high lead.
constexpr std::array<state_row, tap_state_count> state_table{{
    {tap_state::run_test_idle, tap_state::test_logic_reset, "Test-Logic-Reset"},
    {tap_state::run_test_idle, tap_state::select_dr_scan, "Run-Test/Idle"},
    {tap_state::capture_dr, tap_state::select_ir_scan, "Select-DR-Scan"},
    {tap_state::shift_dr, tap_state::exit1_dr, "Capture-DR"},
    {tap_state::shift_dr, tap_state::exit1_dr, "Shift-DR"},
    {tap_state::pause_dr, tap_state::update_dr, "Exit1-DR"},
    {tap_state::pause_dr, tap_state::exit2_dr, "Pause-DR"},
    {tap_state::shift_dr, tap_state::update_dr, "Exit2-DR"},
    {tap_state::run_test_idle, tap_state::select_dr_scan, "Update-DR"},
    {tap_state::capture_ir, tap_state::test_logic_reset, "Select-IR-Scan"},
    {tap_state::shift_ir, tap_state::exit1_ir, "Capture-IR"},
    {tap_state::shift_ir, tap_state::exit1_ir, "Shift-IR"},
    {tap_state::pause_ir, tap_state::update_ir, "Exit1-IR"},
    {tap_state::pause_ir, tap_state::exit2_ir, "Pause-IR"},
    {tap_state::shift_ir, tap_state::update_ir, "Exit2-IR"},
    {tap_state::run_test_idle, tap_state::select_dr_scan, "Update-IR"},
}};

std::size_t index_of(tap_state state) noexcept {
    return static_cast<std::size_t>(state);
}

std::size_t line_index(chain_line line) noexcept {
    return static_cast<std::size_t>(line);
}

} // namespace

// The state must be one of the sixteen, since the table is indexed without a check; state_name is
// the one that tolerates other values.
tap_state next_state(tap_state state, bool tms) noexcept {
    const state_row& row = state_table[index_of(state)];
    return tms ? row.on_high : row.on_low;
}

const char* state_name(tap_state state) noexcept {
    const std::size_t index = index_of(state);
    return index < tap_state_count ? state_table[index].name : "?";
}

namespace {

// Returns the TMS levels that lead from one state to the other in the fewest clocks; Run-Test/Idle
// to Shift-DR gives high, low, low. Each state remembers the state it was first reached from and
// the level that led there.
std::vector<bool> search_path(tap_state from, tap_state to) {
    // Breadth-first search over the 16 states; every state is reachable from every other.
    std::array<int, tap_state_count> previous;
    std::array<bool, tap_state_count> step{};
    previous.fill(-1);
    std::deque<tap_state> queue{from};
    // The start counts as visited by being its own predecessor. With from equal to to, neither the
    // search nor the walk back runs, and the path is empty.
    previous[index_of(from)] = static_cast<int>(index_of(from));
    while (!queue.empty() && previous[index_of(to)] < 0) {
        const tap_state here = queue.front();
        queue.pop_front();
        for (bool tms : {false, true}) {
            const tap_state there = next_state(here, tms);
            if (previous[index_of(there)] < 0) {
                previous[index_of(there)] = static_cast<int>(index_of(here));
                step[index_of(there)] = tms;
                queue.push_back(there);
            }
        }
    }
    std::vector<bool> path;
    // Follows the predecessors back from the target, so each level is put in front of those found
    // before.
    for (std::size_t at = index_of(to); at != index_of(from);
         at = static_cast<std::size_t>(previous[at])) {
        path.insert(path.begin(), step[at]);
    }
    return path;
}

using path_table = std::array<std::array<std::vector<bool>, tap_state_count>, tap_state_count>;

// All 256 paths are computed once, at the first call; the initialisation of a static local is
// thread-safe. Callers get a reference, so walking a path copies nothing.
const path_table& shortest_paths() {
    static const path_table table = [] {
        path_table t;
        for (std::size_t f = 0; f < tap_state_count; ++f) {
            for (std::size_t to = 0; to < tap_state_count; ++to) {
                t[f][to] = search_path(static_cast<tap_state>(f), static_cast<tap_state>(to));
            }
        }
        return t;
    }();
    return table;
}

} // namespace

std::vector<bool> tms_path(tap_state from, tap_state to) {
    return shortest_paths()[index_of(from)][index_of(to)];
}

data_register::~data_register() = default;

// Bit-by-bit form for registers without a faster one: each input bit is replaced by the bit that
// leaves. The output is read before the shift, which would otherwise already have dropped it.
void data_register::shift_through(packed_bits& bits) {
    for (std::size_t i = 0; i < bits.size(); ++i) {
        const bool out = tdo();
        shift(bits[i]);
        bits.set(i, out);
    }
}

// Shifts a whole scan through a register at once; bits goes in as TDI and comes out as TDO. The
// line is the register followed by the scan: as many bits as the scan has leave from its front,
// and the rest is the new register. With register r and scan a, b, c, the output is r, a, b and
// the register keeps c. The line parameter is scratch space and must be a separate object.
void shift_packed_through(packed_bits& register_bits, packed_bits& bits, packed_bits& line) {
    if (bits.size() == register_bits.size()) {
        // A scan of the register's length: its bits all leave and the scan's all stay.
        std::swap(register_bits, bits);
        return;
    }
    line = register_bits;
    line.append(bits);
    const std::size_t count = bits.size();
    bits.assign_slice(line, 0, count);
    register_bits.assign_slice(line, count, register_bits.size());
}

shift_register::shift_register(std::size_t length) : bits_(length), last_update_(length, false) {
    if (length == 0) {
        throw std::invalid_argument("a data register needs at least one bit");
    }
}

// The length of the register stays fixed whatever capture_value returns: longer values are cut,
// shorter ones padded with zeros.
void shift_register::capture() {
    bits_.assign_bits(capture_value(), bits_.size());
}

void shift_register::shift(bool tdi) {
    bits_.shift_towards_first(tdi);
}

void shift_register::shift_through(packed_bits& bits) {
    shift_packed_through(bits_, bits, line_);
}

// Stores the shifted bits before calling updated, so the value is already in last_update_ when the
// hook runs. The default capture_value returns it, which makes a plain register read back what was
// last written.
void shift_register::update() {
    bits_.copy_to(last_update_);
    updated(last_update_);
}

bit_vector shift_register::capture_value() {
    return last_update_;
}

void shift_register::updated(const bit_vector&) {}

packed_function_register::packed_function_register(std::size_t length, capture_function on_capture,
                                                   update_function on_update)
    : bits_(length), capture_(std::move(on_capture)), update_(std::move(on_update)) {
    if (length == 0) {
        throw std::invalid_argument("a data register needs at least one bit");
    }
}

// The function may return any length. A matching value is moved in; another is fitted to the
// register, cut at the top or padded with zeros, because the register's length must not change.
void packed_function_register::capture() {
    packed_bits value = capture_();
    if (value.size() == bits_.size()) {
        bits_ = std::move(value);
        return;
    }
    packed_bits fitted(bits_.size());
    for (std::size_t i = 0; i < fitted.size() && i < value.size(); ++i) {
        fitted.set(i, value[i]);
    }
    bits_ = std::move(fitted);
}

void packed_function_register::shift(bool tdi) {
    // Clocked a bit at a time by every scan of a bit-level front end (the FTDI emulation, remote
    // bitbang): no copies of the register.
    bits_.shift_towards_first(tdi);
}

void packed_function_register::shift_through(packed_bits& bits) {
    shift_packed_through(bits_, bits, line_);
}

constant_register::constant_register(std::size_t length, std::uint64_t value)
    : shift_register(length), value_(to_bits(value, length)) {}

value_register::value_register(std::size_t length, std::uint64_t initial)
    : shift_register(length), value_(to_bits(initial, length)) {}

// Counts every update, including one that writes the value already held.
void value_register::updated(const bit_vector& value) {
    value_ = value;
    ++updates_;
}

device::device(const device_config& config) : config_(config) {
    // Two bits are the least that can hold the required capture ending, and 64 the most that fit
    // the integer used for instructions.
    if (config.ir_length < 2 || config.ir_length > 64) {
        throw std::invalid_argument("IR length " + std::to_string(config.ir_length) +
                                    " is outside 2 to 64 bits");
    }
    // IEEE 1149.1 fixes the two lowest captured bits, so a scan of the IR sees a 1 and then a 0
    // from each device. A capture value of 5 passes, 2 is refused.
    if ((config.ir_capture & 3u) != 1u) {
        throw std::invalid_argument("the IR capture value must end in binary 01");
    }
    if (config.idcode) {
        idcode_register_ = std::make_unique<constant_register>(32, *config.idcode);
    }
    ir_shift_ = packed_bits(config.ir_length);
    // The same choice as in reset: a device with an IDCODE starts with that instruction, one
    // without starts in bypass.
    instruction_ = config.idcode ? config.idcode_instruction : bypass_instruction();
}

device::~device() = default;

// All ones over the IR length, for example 0x1f for 5 bits. A length of 64 is handled apart
// because shifting by the full width is undefined.
std::uint64_t device::bypass_instruction() const noexcept {
    return config_.ir_length >= 64 ? ~std::uint64_t{0}
                                   : (std::uint64_t{1} << config_.ir_length) - 1;
}

void device::add_register(std::uint64_t instruction, std::shared_ptr<data_register> reg) {
    if (!reg) {
        throw std::invalid_argument("no data register given");
    }
    // A second register for the same instruction replaces the first. The device shares ownership,
    // so the caller can keep its pointer and inspect the register.
    registers_[instruction] = std::move(reg);
}

bool device::tdo() {
    switch (state_) {
    case tap_state::shift_dr:
        return current_register().tdo();
    case tap_state::shift_ir:
        return ir_shift_[0];
    default:
        return true;
    }
}

// One TCK edge. The work belongs to the state before the edge: capture happens on the clock that
// leaves Capture, and the last bit is shifted in on the clock that leaves Shift with TMS high.
// Only then does the state move, and entered does the work tied to arrival, such as the update.
void device::clock(bool tms, bool tdi) {
    switch (state_) {
    case tap_state::capture_dr:
        current_register().capture();
        break;
    case tap_state::shift_dr:
        current_register().shift(tdi);
        break;
    case tap_state::capture_ir:
        ir_shift_.set_field(0, config_.ir_length, ir_capture_value());
        break;
    case tap_state::shift_ir:
        ir_shift_.shift_towards_first(tdi);
        break;
    default:
        break;
    }
    const tap_state before = state_;
    state_ = next_state(state_, tms);
    entered(before);
}

// Shifts without leaving the shift state, as clocks with TMS low would. The device must already be
// in Shift-IR or Shift-DR: any state but Shift-IR is treated as a data shift.
void device::shift_in_place(packed_bits& bits) {
    if (state_ == tap_state::shift_ir) {
        shift_packed_through(ir_shift_, bits, ir_line_);
    } else {
        current_register().shift_through(bits);
    }
}

// A complete shift whose last bit goes with TMS high, so the device ends in Exit1. An empty scan
// has no last clock and leaves the state alone.
void device::shift_through(packed_bits& bits) {
    if (bits.size() == 0) {
        return;
    }
    shift_in_place(bits);
    const tap_state before = state_;
    state_ = next_state(state_, true);
    entered(before);
}

void device::entered(tap_state before) {
    switch (state_) {
    case tap_state::update_dr:
        current_register().update();
        break;
    case tap_state::update_ir:
        // The shifted bits become the instruction only here; until Update-IR the old one stays in
        // force.
        instruction_ = ir_shift_.field(0, config_.ir_length);
        instruction_updated(instruction_);
        break;
    case tap_state::test_logic_reset:
        // Further clocks with TMS high stay in Test-Logic-Reset and must not repeat the reset and
        // its hook.
        if (before != tap_state::test_logic_reset) {
            reset();
        }
        break;
    case tap_state::run_test_idle:
        // The clock that enters Run-Test/Idle does not count as an idle clock; only those that
        // stay there do.
        if (before == tap_state::run_test_idle) {
            idle_clock();
        }
        break;
    default:
        break;
    }
}

// Shortcut for scan, from Run-Test/Idle to Shift-DR. The state is set to Capture-DR during the
// capture, so code that asks for it sees what it would see under clock.
void device::capture_dr_from_idle() {
    state_ = tap_state::capture_dr;
    current_register().capture();
    state_ = tap_state::shift_dr;
}

// The matching end of the shortcut: updates in Update-DR, then goes to Run-Test/Idle. No idle
// clock is reported, since arriving there is not one.
void device::update_dr_to_idle() {
    state_ = tap_state::update_dr;
    current_register().update();
    state_ = tap_state::run_test_idle;
}

// Sets the state directly, without clocks, and returns to the starting instruction. The data
// registers keep their contents unless the hook changes them.
void device::reset() {
    state_ = tap_state::test_logic_reset;
    instruction_ = config_.idcode ? config_.idcode_instruction : bypass_instruction();
    reset_entered();
}

// Registers added by the user come first, so one of them can take the place of the built-in IDCODE
// register. An instruction nobody claims selects bypass.
data_register& device::select_register(std::uint64_t instruction) {
    const auto found = registers_.find(instruction);
    if (found != registers_.end()) {
        return *found->second;
    }
    if (idcode_register_ && instruction == config_.idcode_instruction) {
        return *idcode_register_;
    }
    return bypass_;
}

std::uint64_t device::ir_capture_value() {
    return config_.ir_capture;
}

void device::instruction_updated(std::uint64_t) {}

void device::reset_entered() {}

void device::idle_clock() {}

void device::line_changed(chain_line, bool) {}

// Every position must hold a device; each is reset so that all start in the same state.
chain_model::chain_model(std::vector<std::shared_ptr<device>> devices)
    : devices_(std::move(devices)) {
    for (const auto& d : devices_) {
        if (!d) {
            throw std::invalid_argument("a chain position holds no device");
        }
        d->reset();
    }
}

std::unique_ptr<chain_model> chain_model::from_configs(const std::vector<device_config>& configs) {
    std::vector<std::shared_ptr<device>> devices;
    devices.reserve(configs.size());
    for (const auto& config : configs) {
        devices.push_back(std::make_shared<device>(config));
    }
    return std::make_unique<chain_model>(std::move(devices));
}

// The mutex is recursive because public methods call each other while holding it, as go_to does
// with clock. A caller can also hold the returned lock to keep several calls together.
std::unique_lock<std::recursive_mutex> chain_model::lock() const {
    return std::unique_lock<std::recursive_mutex>(mutex_);
}

std::size_t chain_model::device_count() const {
    auto held = lock();
    return devices_.size();
}

std::shared_ptr<device> chain_model::device_at(std::size_t position) const {
    auto held = lock();
    if (position >= devices_.size()) {
        throw std::out_of_range("no device at chain position " + std::to_string(position));
    }
    return devices_[position];
}

std::vector<unsigned> chain_model::ir_lengths() const {
    auto held = lock();
    std::vector<unsigned> lengths;
    for (const auto& d : devices_) {
        lengths.push_back(d->ir_length());
    }
    return lengths;
}

// The first device speaks for the chain. With no devices, empty_state_ follows TMS instead.
tap_state chain_model::state() const {
    auto held = lock();
    return devices_.empty() ? empty_state_ : devices_.front()->state();
}

bool chain_model::clock(bool tms, bool tdi) {
    auto held = lock();
    ++statistics_.clocks;
    if (!lines_[line_index(chain_line::trst)]) {
        // Held in reset: TCK does nothing.
        return devices_.empty() ? tdi : true;
    }
    if (devices_.empty()) {
        empty_state_ = next_state(empty_state_, tms);
        return tdi;
    }
    // Every device drives TDO from its state before the edge; each shifts in what the device
    // above it drove.
    std::vector<bool>& outputs = outputs_;
    // Resized only when the chain changes: clock() runs for every TCK of a bit-level front end.
    if (outputs.size() != devices_.size()) {
        outputs.resize(devices_.size());
    }
    // All outputs are sampled before any device is clocked; otherwise a bit could pass through
    // several devices in one clock. With three devices, device 0 takes outputs[1], device 1 takes
    // outputs[2] and device 2 takes TDI.
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        outputs[i] = devices_[i]->tdo();
    }
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const bool in = i + 1 < devices_.size() ? outputs[i + 1] : tdi;
        devices_[i]->clock(tms, in);
    }
    return outputs.front();
}

// Clocks count bits with one TMS level, replacing the TDI bits in the buffer with the TDO bits,
// lowest bit of each byte first. The unused top bits of the last byte come back zero on both
// paths.
void chain_model::clock_bits(bool tms, std::uint8_t* bits, std::size_t count) {
    auto held = lock();
    // The fast path needs TMS low, so that no device leaves its shift state, TRST high, and every
    // device shifting already. Anything else is clocked bit by bit below.
    const bool shifting =
        !tms && count != 0 && lines_[line_index(chain_line::trst)] && !devices_.empty() &&
        std::all_of(devices_.begin(), devices_.end(), [](const std::shared_ptr<device>& d) {
            return d->state() == tap_state::shift_dr || d->state() == tap_state::shift_ir;
        });
    if (shifting) {
        // Every device stays where it is and only passes bits along: the top device takes the
        // TDI bits, each device below it what the one above shifted out.
        statistics_.clocks += count;
        packed_bits line = packed_bits::from_bytes(bits, count);
        for (std::size_t i = devices_.size(); i-- > 0;) {
            devices_[i]->shift_in_place(line);
        }
        // The result is ORed in, so the TDI bits have to be cleared first.
        std::fill(bits, bits + (count + 7) / 8, std::uint8_t{0});
        line.or_into_bytes(bits);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << (i % 8));
        const bool tdo = clock(tms, (bits[i / 8] & mask) != 0);
        bits[i / 8] = static_cast<std::uint8_t>(tdo ? bits[i / 8] | mask : bits[i / 8] & ~mask);
    }
    // For a count of 10 the last byte is masked with 0x03.
    if (count % 8 != 0) {
        bits[count / 8] &= static_cast<std::uint8_t>((1u << (count % 8)) - 1);
    }
}

bool chain_model::tdo() const {
    auto held = lock();
    return devices_.empty() ? true : devices_.front()->tdo();
}

// A pulse: the devices are reset, but the stored level of the TRST line and its count of falling
// edges do not change. Use set_line to hold the chain in reset.
void chain_model::trst() {
    auto held = lock();
    ++statistics_.trst_pulses;
    reset_all();
}

// Takes no lock itself; trst and set_line call it with the lock held.
void chain_model::reset_all() {
    empty_state_ = tap_state::test_logic_reset;
    for (const auto& d : devices_) {
        d->reset();
    }
}

void chain_model::set_line(chain_line which, bool level) {
    auto held = lock();
    const std::size_t index = line_index(which);
    if (index >= 4) {
        throw std::invalid_argument("unknown chain line");
    }
    const bool before = lines_[index];
    lines_[index] = level;
    // Only a real change from high to low is a falling edge; setting a low line low again is not
    // counted.
    if (before && !level) {
        ++falls_[index];
    }
    // Runs before line_changed, so devices hear of the new TRST level when they are already reset.
    // It also runs if the line was low before.
    if (which == chain_line::trst && !level) {
        reset_all();
    }
    if (before != level) {
        for (const auto& d : devices_) {
            d->line_changed(which, level);
        }
    }
}

bool chain_model::line(chain_line which) const {
    auto held = lock();
    const std::size_t index = line_index(which);
    if (index >= 4) {
        throw std::invalid_argument("unknown chain line");
    }
    return lines_[index];
}

std::uint64_t chain_model::falling_edges(chain_line which) const {
    auto held = lock();
    const std::size_t index = line_index(which);
    if (index >= 4) {
        throw std::invalid_argument("unknown chain line");
    }
    return falls_[index];
}

// Takes the shortest path with TDI low, so any shift state on the way shifts in a zero. The path
// is chosen from the first device's state; while TRST is low the clocks move nothing.
void chain_model::go_to(tap_state target) {
    auto held = lock();
    for (bool tms : shortest_paths()[index_of(state())][index_of(target)]) {
        clock(tms, false);
    }
}

// Five clocks with TMS high reach Test-Logic-Reset from any state. Shift-DR needs all five:
// Exit1-DR, Update-DR, Select-DR-Scan, Select-IR-Scan, Test-Logic-Reset.
void chain_model::reset_by_tms() {
    auto held = lock();
    for (int i = 0; i < 5; ++i) {
        clock(true, false);
    }
}

// The clocks needed to reach Run-Test/Idle come on top of the requested ones, so each device sees
// exactly that many idle clocks unless TRST is low.
void chain_model::idle(std::size_t clocks) {
    auto held = lock();
    go_to(tap_state::run_test_idle);
    for (std::size_t i = 0; i < clocks; ++i) {
        clock(false, false);
    }
}

// Takes no lock: scan holds it while walking.
void chain_model::step(bool tms) {
    const bool shifting = std::any_of(devices_.begin(), devices_.end(), [](const auto& d) {
        return d->state() == tap_state::shift_dr || d->state() == tap_state::shift_ir;
    });
    // Levels matter only while a device shifts; an empty chain and a held reset also have rules of
    // their own, which clock applies.
    if (shifting || devices_.empty() || !lines_[line_index(chain_line::trst)]) {
        clock(tms, false);
        return;
    }
    // Outside the shift states no controller drives TDO or takes TDI: every device gets the
    // clock as clock() would give it, without the levels passed along.
    ++statistics_.clocks;
    for (const auto& d : devices_) {
        d->clock(tms, false);
    }
}

void chain_model::walk_to(tap_state target) {
    for (bool tms : shortest_paths()[index_of(state())][index_of(target)]) {
        step(tms);
    }
}

// Runs one IR or DR scan and ends in the given state. The bits are taken by value because the same
// storage carries TDI in and TDO out. Three routes give the same result: a shortcut from idle to
// idle, whole-register shifts, and single clocks.
packed_bits chain_model::scan(bool ir, packed_bits in, tap_state end) {
    auto held = lock();
    if (ir) {
        ++statistics_.ir_scans;
    } else {
        ++statistics_.dr_scans;
    }
    const bool all_idle =
        lines_[line_index(chain_line::trst)] && !devices_.empty() &&
        std::all_of(devices_.begin(), devices_.end(), [](const std::shared_ptr<device>& d) {
            return d->state() == tap_state::run_test_idle;
        });
    if (!ir && in.size() != 0 && end == tap_state::run_test_idle && all_idle) {
        // Run-Test/Idle, Select-DR-Scan, Capture-DR, Shift-DR for every bit, Exit1-DR, Update-DR
        // and Run-Test/Idle again: of those only the capture, the shifts and the update act, in
        // the order the clocks would reach the devices.
        statistics_.clocks += in.size() + 5;
        // Separate loops keep the order of real clocks: every device captures before any bit
        // moves, and none updates until all have shifted.
        for (const auto& d : devices_) {
            d->capture_dr_from_idle();
        }
        // From the TDI end down: what one device shifts out is left in the buffer as input for the
        // device below it.
        for (std::size_t i = devices_.size(); i-- > 0;) {
            devices_[i]->shift_through(in);
        }
        for (const auto& d : devices_) {
            d->update_dr_to_idle();
        }
        return in;
    }
    walk_to(ir ? tap_state::capture_ir : tap_state::capture_dr);
    if (in.size() == 0) {
        // Capture, then straight to Exit1 without shifting.
        step(true);
        walk_to(end);
        return in;
    }
    // The capture itself happens on this clock, which leaves the Capture state for Shift.
    step(false);
    const tap_state shifting = ir ? tap_state::shift_ir : tap_state::shift_dr;
    const bool whole_registers =
        lines_[line_index(chain_line::trst)] && !devices_.empty() &&
        std::all_of(devices_.begin(), devices_.end(), [shifting](const std::shared_ptr<device>& d) {
            return d->state() == shifting;
        });
    if (whole_registers) {
        statistics_.clocks += in.size();
        for (std::size_t i = devices_.size(); i-- > 0;) {
            devices_[i]->shift_through(in);
        }
    } else {
        // Held in reset, or an empty chain: clock by clock.
        for (std::size_t i = 0; i < in.size(); ++i) {
            // TMS goes high with the last bit only, which moves the chain on to Exit1. An empty
            // chain returns each bit as it came.
            in.set(i, clock(i + 1 == in.size(), in[i]));
        }
    }
    walk_to(end);
    return in;
}

bit_vector chain_model::shift_ir(const bit_vector& in, tap_state end) {
    return scan(true, packed_bits::from_bits(in), end).to_bits();
}

bit_vector chain_model::shift_dr(const bit_vector& in, tap_state end) {
    return scan(false, packed_bits::from_bits(in), end).to_bits();
}

packed_bits chain_model::shift_ir(const packed_bits& in, tap_state end) {
    return scan(true, in, end);
}

packed_bits chain_model::shift_dr(const packed_bits& in, tap_state end) {
    return scan(false, in, end);
}

// Hands the caller's storage to the scan, which saves the copy the const overload makes.
packed_bits chain_model::shift_dr(packed_bits&& in, tap_state end) {
    return scan(false, std::move(in), end);
}

// Word form, ending in Run-Test/Idle. A null in shifts zeros and a null out drops the result;
// otherwise each holds (bits + 31) / 32 words. They may be the same buffer, as in is copied before
// out is written.
void chain_model::shift_ir(std::size_t bits, const std::uint32_t* in, std::uint32_t* out) {
    const packed_bits result =
        scan(true, packed_bits::from_words(in, bits), tap_state::run_test_idle);
    if (out != nullptr) {
        result.to_words(out);
    }
}

void chain_model::shift_dr(std::size_t bits, const std::uint32_t* in, std::uint32_t* out) {
    const packed_bits result =
        scan(false, packed_bits::from_words(in, bits), tap_state::run_test_idle);
    if (out != nullptr) {
        result.to_words(out);
    }
}

chain_statistics chain_model::statistics() const {
    auto held = lock();
    return statistics_;
}

// Clears the clock, scan and TRST pulse counts. The falling edges are kept apart in falls_ and go
// on counting.
void chain_model::reset_statistics() {
    auto held = lock();
    statistics_ = chain_statistics{};
}

} // namespace xq_testing
