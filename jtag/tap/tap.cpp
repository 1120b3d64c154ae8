/*
 * Builds and takes apart the bit strings that address one TAP in a JTAG chain, and supplies
 * default behaviour that concrete TAPs inherit. Padding comes from the declared IR lengths;
 * pad_into wraps the caller's bits in it, and cut applies the same padding to the capture to get
 * the addressed bits back. The base class turns combined and listed scans into single
 * scan_sequence calls and keeps the reset observers by id. The derived dumb_tap stores the chain,
 * clock and logging flag and leaves scanning and resetting to its subclasses.
 */
#include "jtag/tap/tap.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace {

const char* const dmxseg_write_refusal = "FPGA DMXSEG write not supported.";
const char* const dmxseg_read_refusal = "FPGA DMXSEG read not supported.";
const char* const poll_bits_refusal = "dumb_tap implementation does not implement set_poll_bits";

// Indexed by kind; kinds past the end have no name either.
const char* const kind_names[] = {
    "none",        "trst",       "none",       "none",          "dr_scan",    "none",
    "ir_scan",     "zel_fast_w", "zel_fast_r", "zel_slow_w",    "zel_slow_r", "mips_fast_w",
    "mips_fast_r", "dmxseg_w",   "dmxseg_r",   "cjtag_esc_oac",
};

} // namespace

namespace scan_kind {

const char* name(int kind) noexcept {
    if (kind < 0 || static_cast<std::size_t>(kind) >= std::size(kind_names)) {
        return "none";
    }
    return kind_names[kind];
}

bool is_block_write(int kind) noexcept {
    // The range test matters as much as the parity: cjtag_esc_oac is 15, odd like the writes, yet
    // outside the block kinds.
    return kind >= zel_fast_w && kind <= dmxseg_r && kind % 2 == 1;
}

bool is_block_read(int kind) noexcept {
    return kind >= zel_fast_w && kind <= dmxseg_r && kind % 2 == 0;
}

} // namespace scan_kind

namespace scan_data {

chain_padding ir_padding(const std::vector<std::uint8_t>& ir_lengths, std::size_t position) {
    chain_padding padding;
    // An instruction of all ones is BYPASS in a JTAG TAP, so one-bits over the other TAPs' full IR
    // lengths put them there. With IR lengths 5, 4 and 8 and position 1, low is 5 and high is 8.
    padding.fill = true;
    for (std::size_t i = 0; i < ir_lengths.size(); ++i) {
        if (i < position) {
            padding.low += ir_lengths[i];
        } else if (i > position) {
            padding.high += ir_lengths[i];
        }
    }
    return padding;
}

chain_padding dr_padding(const std::vector<std::uint8_t>& ir_lengths, std::size_t position) {
    chain_padding padding;
    padding.fill = false;
    // A TAP in BYPASS has a one-bit data register, so the number of TAPs on either side is what
    // counts. In a chain of three, position 0 gives low 0 and high 2. The test keeps the unsigned
    // subtraction from wrapping; outside the chain both stay 0.
    if (position < ir_lengths.size()) {
        padding.low = position;
        padding.high = ir_lengths.size() - position - 1;
    }
    return padding;
}

chain_padding select_padding(const std::vector<std::uint8_t>& ir_lengths, std::size_t position,
                             bool ir) {
    return ir ? ir_padding(ir_lengths, position) : dr_padding(ir_lengths, position);
}

// With 40 bits, low 5 and high 8 the chain is 53 bits in two words: the input lands in bits 5 to
// 44, and the fill takes 0 to 4 and 45 to 52.
void pad_into(const std::uint32_t* in, std::size_t bits, const chain_padding& padding,
              bit_string& chain) {
    chain.size = padding.low + bits + padding.high;
    // Clears reused words too. The input is ORed in below, so leftovers from an earlier scan would
    // otherwise go out on the chain.
    chain.words.assign(word_count(chain.size), 0u);
    if (padding.fill) {
        for (std::size_t i = 0; i < padding.low; ++i) {
            chain.set(i, true);
        }
        for (std::size_t i = padding.low + bits; i < chain.size; ++i) {
            chain.set(i, true);
        }
    }
    if (in == nullptr) {
        return;
    }
    // The given bits a word at a time, each ORed in at the offset of the low padding.
    const std::size_t offset = padding.low % 32;
    std::uint32_t* const into = chain.words.data() + padding.low / 32;
    const std::size_t words = word_count(bits);
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t word = in[w];
        // Stray bits above the length in the caller's last word would be ORed into the high
        // padding and turn its zeros into ones.
        if (w + 1 == words && bits % 32 != 0) {
            word &= (std::uint32_t{1} << (bits % 32)) - 1;
        }
        into[w] |= word << offset;
        // A word that straddles two chain words puts its top bits in the next one, which exists
        // whenever they are not all zero.
        if (offset != 0 && (word >> (32 - offset)) != 0) {
            into[w + 1] |= word >> (32 - offset);
        }
    }
}

bit_string pad(const std::uint32_t* in, std::size_t bits, const chain_padding& padding) {
    bit_string chain;
    pad_into(in, bits, padding, chain);
    return chain;
}

// Undoes pad_into when given the same padding. For 40 bits behind a low padding of 5, word 0 takes
// capture bits 5 to 36 and word 1 takes bits 37 to 44, masked to 8 bits. A capture no longer than
// the low padding delivers nothing.
void cut(const std::uint32_t* captured, std::size_t captured_bits, std::size_t bits,
         const chain_padding& padding, std::uint32_t* out) {
    // Bits past the end of the capture read as 0.
    const std::size_t delivered =
        captured_bits > padding.low ? std::min(bits, captured_bits - padding.low) : 0;
    const std::size_t captured_words = word_count(captured_bits);
    const std::size_t first = padding.low / 32;
    const unsigned offset = static_cast<unsigned>(padding.low % 32);
    const std::size_t words = word_count(bits);
    for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t word = 0;
        if (32 * w < delivered) {
            // 32 * w < delivered means that capture bit padding.low + 32 * w exists, so this word
            // is inside the capture. The next one may not be, hence the bound before it is read.
            const std::size_t at = first + w;
            std::uint64_t pair = captured[at];
            if (offset != 0 && at + 1 < captured_words) {
                pair |= std::uint64_t{captured[at + 1]} << 32;
            }
            word = static_cast<std::uint32_t>(pair >> offset);
            const std::size_t left = delivered - 32 * w;
            if (left < 32) {
                word &= (std::uint32_t{1} << left) - 1;
            }
        }
        out[w] = word;
    }
}

void copy_bits(const std::uint32_t* in, std::size_t bits, std::uint32_t* out) {
    const std::size_t words = word_count(bits);
    if (in == nullptr) {
        std::fill(out, out + words, 0u);
        return;
    }
    std::copy(in, in + words, out);
    // For 40 bits the second word keeps its low 8 bits. A length of 0 has no last word, and the
    // remainder test skips it.
    if (bits % 32 != 0) {
        out[words - 1] &= (std::uint32_t{1} << (bits % 32)) - 1;
    }
}

std::uint32_t instruction_word(std::uint32_t value, std::size_t ir_bits) noexcept {
    // Shifting a 32-bit value by 32 or more is undefined, so long IRs take the value whole. For a
    // 5-bit IR, 0x1ff becomes 0x1f.
    return ir_bits >= 32 ? value : value & ((std::uint32_t{1} << ir_bits) - 1);
}

bit_string instruction_bits(std::uint32_t value, std::size_t ir_bits) {
    bit_string ir;
    ir.size = ir_bits;
    // The first word is written below, so even a length of 0 needs one.
    ir.words.assign(std::max<std::size_t>(word_count(ir_bits), 1), 0);
    ir.words[0] = instruction_word(value, ir_bits);
    return ir;
}

} // namespace scan_data

// tap

tap::~tap() = default;

void tap::ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                     const std::uint32_t* dr_in, std::uint32_t* dr_out) {
    const std::vector<std::uint8_t>& lengths = ir_lengths();
    // Outside the chain the IR scan goes out with a whole word, so that the implementation's own
    // position check refuses it as it refuses any scan there.
    const unsigned ir_bits = position < lengths.size() ? lengths[position] : 32u;
    // An IR length is a byte: the instruction and what comes back fit in a few words on the
    // stack (this runs for nearly every register access).
    std::array<std::uint32_t, scan_data::word_count(255)> ir_in{};
    // The captured IR bits have no taker; they land here and are dropped.
    std::array<std::uint32_t, scan_data::word_count(255)> scratch{};
    ir_in[0] = scan_data::instruction_word(ir_value, ir_bits);
    scan_sequence(position, scan_kind::ir_scan, ir_bits, 1, ir_in.data(), scratch.data(), true);
    // Must come second: it goes through the register that the IR scan has just selected. If the IR
    // scan throws, this one is not sent.
    scan_sequence(position, scan_kind::dr_scan, dr_bits, 1, dr_in, dr_out, true);
}

void tap::scan_list(unsigned position, const std::vector<list_scan>& scans) {
    for (const list_scan& scan : scans) {
        scan_sequence(position, scan.type, scan.bits, 1, scan.in, scan.out, true);
    }
}

bool tap::keeps_own_clock() const {
    return false;
}

bool tap::notifies_resets() const {
    return true;
}

bool tap::multi_tap_scans() const {
    return false;
}

// The empty bodies match multi_tap_scans, which answers false here; a TAP that answers true has to
// override both.
void tap::multi_ir_scan(const scan_items&, unsigned, unsigned) {}

void tap::multi_dr_scan(const scan_items&, unsigned, unsigned) {}

bool tap::fpga_accelerated() const {
    return true;
}

void tap::start_statistics() {}

void tap::end_statistics() {}

std::uint64_t tap::round_trips() const {
    return round_trips_;
}

bool tap::dmxseg_write32(unsigned, std::uint32_t, const std::uint32_t*, unsigned) {
    throw std::runtime_error(dmxseg_write_refusal);
}

bool tap::dmxseg_read32(unsigned, std::uint32_t, std::uint32_t*, unsigned) {
    throw std::runtime_error(dmxseg_read_refusal);
}

void tap::dmxseg_write(unsigned, std::uint32_t, const std::uint32_t*, unsigned) {
    throw std::runtime_error(dmxseg_write_refusal);
}

bool tap::check_dmxseg_write_status() {
    throw std::runtime_error(dmxseg_write_refusal);
}

bool tap::high_latency() const {
    return false;
}

bool tap::native_repeats() const {
    return false;
}

int tap::add_reset_observer(const reset_observer& observer) {
    // Ids count up and are not handed out again after a removal, so a late remove with an old id
    // cannot hit a newer observer.
    const std::int32_t id = next_observer_id_++;
    observers_[id] = observer;
    return id;
}

void tap::remove_reset_observer(int id) {
    observers_.erase(id);
}

void tap::reconnect() {}

std::int32_t& tap::shared_selection() {
    return shared_selection_;
}

void tap::notify_reset_observers(int mode) {
    // An observer may remove itself or others while it runs: walk by id, not by iterator.
    std::int32_t next = std::numeric_limits<std::int32_t>::min();
    for (;;) {
        // With ids 0, 1 and 4, if observer 0 removes 1, the next lookup from 1 finds 4. An
        // observer added during the walk gets a higher id and is called in the same pass.
        const auto it = observers_.lower_bound(next);
        if (it == observers_.end()) {
            break;
        }
        // The copy keeps the callable alive when it removes its own map entry during the call.
        const reset_observer observer = it->second;
        // Adding 1 to the largest id would overflow, so the walk ends here.
        if (it->first == std::numeric_limits<std::int32_t>::max()) {
            if (observer) {
                observer(mode);
            }
            break;
        }
        next = it->first + 1;
        if (observer) {
            observer(mode);
        }
    }
}

// dumb_tap

dumb_tap::~dumb_tap() = default;

void dumb_tap::set_ir_lengths(const std::vector<std::uint8_t>& lengths) {
    ir_lengths_ = lengths;
}

const std::vector<std::uint8_t>& dumb_tap::ir_lengths() const {
    return ir_lengths_;
}

// Nothing is programmed: a non-zero request counts as granted and is reported back.
std::uint32_t dumb_tap::set_jtag_clock(std::uint32_t hz) {
    if (hz != 0) {
        jtag_clock_ = hz;
    }
    return jtag_clock_;
}

std::uint32_t dumb_tap::jtag_clock() const {
    return jtag_clock_;
}

void dumb_tap::set_sideband(int, bool) {}

// Every line reads high, so target power appears present and the active-low resets released.
bool dumb_tap::get_sideband(int) {
    return true;
}

double dumb_tap::temperature() {
    return 0.0;
}

unsigned dumb_tap::max_block_words() const {
    return default_max_block_words;
}

void dumb_tap::set_scan_logging(bool on) {
    scan_logging_ = on;
}

bool dumb_tap::scan_logging() const {
    return scan_logging_;
}

void dumb_tap::set_timeout_factor(unsigned) {}

// Fixed, since set_timeout_factor ignores its argument. zel_slow_tap_adaptor scales its poll limit
// by the inner TAP's factor.
unsigned dumb_tap::timeout_factor() const {
    return default_timeout_factor;
}

// Throws, unlike the setters that ignore their request. zel_slow_tap_adaptor keeps the mask itself
// and does not pass this call down.
void dumb_tap::set_poll_bits(unsigned) {
    throw std::runtime_error(poll_bits_refusal);
}

int dumb_tap::trace_action(int, int) {
    return 0;
}

int dumb_tap::trace_command(int, std::uint32_t*) {
    return 0;
}

integer_variant dumb_tap::trace_info(unsigned) {
    return integer_variant(std::int32_t{0});
}

// The base class answers true, so a software TAP depends on this override.
bool dumb_tap::fpga_accelerated() const {
    return false;
}

void dumb_tap::set_protocol(int) {}

int dumb_tap::protocol() const {
    return jtag_protocol::jtag;
}

void dumb_tap::set_jtag_edge(int, int) {}

int dumb_tap::adapter_kind() const {
    return 0;
}
