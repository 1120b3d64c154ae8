/*
 * Wraps a TAP in layers that count, cache, split or poll scans and otherwise hand calls to the TAP
 * inside. tap_adaptor holds the inner TAP and forwards to it; the layers override the calls they
 * change and go on through the tap_adaptor version, so they can be stacked. State such as the
 * declared chain, the reset observers and the shared selection stays with the innermost TAP.
 * retryable_tap starts on a TAP that reports a failure and swaps in a newly built one on
 * reconnect.
 */
#include "jtag/tap/tap_adaptor.h"

#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "jtag/tap/tap_common.h"
#include "probe_server/server_exception.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace {

const char* const no_inner_text = "a TAP adaptor needs an inner TAP";
const char* const empty_builder_text = "call to empty boost::function";
const char* const statistics_format = "scans:%d ir:%d dr:%d fastr:%d fastw:%d (missed opts:%d)\n";
const char* const round_trips_format = "round trips:%llu total:%llu\n";
const char* const poll_timeout_format =
    "Timeout polling the debug port of TAP %u: status 0x%02x lacks bits 0x%02x after %u polls";

// A shift by 32 would be undefined, so full-width values get all ones directly; 8 bits give 0xff.
std::uint32_t low_bits_mask(unsigned bits) {
    return bits >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << bits) - 1;
}

// accumulate adds in the type of its start value, here 32 bits; a sum kept in a byte would wrap
// past 255.
std::uint32_t sum_of(const std::vector<std::uint8_t>& lengths) {
    return std::accumulate(lengths.begin(), lengths.end(), std::uint32_t{0});
}

// Takes the place of a TAP whose construction failed and reports why on every use that needs
// the hardware.
class failed_tap : public dumb_tap {
public:
    explicit failed_tap(std::string text) : text_(std::move(text)) {}

    // The chain is refused too, so ir_lengths stays empty on this TAP.
    void set_ir_lengths(const std::vector<std::uint8_t>&) override { fail(); }
    void scan_sequence(unsigned, int, unsigned, unsigned, const std::uint32_t*, std::uint32_t*,
                       bool) override {
        fail();
    }
    void ir_dr_scan(unsigned, std::uint32_t, unsigned, const std::uint32_t*,
                    std::uint32_t*) override {
        fail();
    }
    void tap_reset(int) override { fail(); }
    void set_sideband(int, bool) override { fail(); }
    bool get_sideband(int) override { fail(); }
    void set_poll_bits(unsigned) override { fail(); }
    int trace_action(int, int) override { fail(); }
    int trace_command(int, std::uint32_t*) override { fail(); }
    integer_variant trace_info(unsigned) override { fail(); }
    void set_jtag_edge(int, int) override { fail(); }
    bool keeps_own_clock() const override { return false; }
    // tap_reset throws before an observer could be called, so callers must not wait for a
    // notification.
    bool notifies_resets() const override { return false; }

private:
    // noreturn lets the overrides that have a result end in this call without returning a value.
    [[noreturn]] void fail() const { exceptions::raise_probe_error(tap_failure_code, text_); }

    std::string text_;
};

} // namespace

// Clock, logging, time-out and protocol calls still work on the result as on a plain dumb_tap; the
// failure shows on calls such as a scan, a reset or a side-band access.
std::shared_ptr<tap> make_failed_tap(const std::string& failure_text) {
    return std::make_shared<failed_tap>(failure_text);
}

// tap_adaptor

tap_adaptor::tap_adaptor(std::shared_ptr<tap> inner) {
    // Uses the null check of a later swap, so the forwarders can call through inner_ without
    // testing it.
    replace_inner(std::move(inner));
}

tap_adaptor::~tap_adaptor() = default;

// Nothing is copied from the old inner TAP to the new: the declared chain, observers and shared
// selection are those of whichever TAP is inside. The check comes before the assignment, so a
// refused call leaves the old TAP in place.
void tap_adaptor::replace_inner(std::shared_ptr<tap> inner) {
    if (!inner) {
        throw std::invalid_argument(no_inner_text);
    }
    inner_ = std::move(inner);
}

void tap_adaptor::set_ir_lengths(const std::vector<std::uint8_t>& lengths) {
    inner_->set_ir_lengths(lengths);
}

// The reference must not be kept across replace_inner, which may destroy the TAP that owns the
// list.
const std::vector<std::uint8_t>& tap_adaptor::ir_lengths() const {
    return inner_->ir_lengths();
}

void tap_adaptor::scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                                const std::uint32_t* in, std::uint32_t* out, bool select) {
    inner_->scan_sequence(position, type, bits, quantity, in, out, select);
}

// Goes down as one call and not as two scans, so that a layer below can still cache or count the
// pair as a unit.
void tap_adaptor::ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                             const std::uint32_t* dr_in, std::uint32_t* dr_out) {
    inner_->ir_dr_scan(position, ir_value, dr_bits, dr_in, dr_out);
}

// The list stays whole, so that a queuing TAP below can send it all before it waits.
void tap_adaptor::scan_list(unsigned position, const std::vector<list_scan>& scans) {
    inner_->scan_list(position, scans);
}

std::uint32_t tap_adaptor::set_jtag_clock(std::uint32_t hz) {
    return inner_->set_jtag_clock(hz);
}

std::uint32_t tap_adaptor::jtag_clock() const {
    return inner_->jtag_clock();
}

bool tap_adaptor::keeps_own_clock() const {
    return inner_->keeps_own_clock();
}

void tap_adaptor::tap_reset(int mode) {
    inner_->tap_reset(mode);
}

void tap_adaptor::set_sideband(int type, bool level) {
    inner_->set_sideband(type, level);
}

bool tap_adaptor::get_sideband(int type) {
    return inner_->get_sideband(type);
}

double tap_adaptor::temperature() {
    return inner_->temperature();
}

unsigned tap_adaptor::max_block_words() const {
    return inner_->max_block_words();
}

void tap_adaptor::set_scan_logging(bool on) {
    inner_->set_scan_logging(on);
}

bool tap_adaptor::scan_logging() const {
    return inner_->scan_logging();
}

void tap_adaptor::set_timeout_factor(unsigned factor) {
    inner_->set_timeout_factor(factor);
}

unsigned tap_adaptor::timeout_factor() const {
    return inner_->timeout_factor();
}

void tap_adaptor::set_poll_bits(unsigned mask) {
    inner_->set_poll_bits(mask);
}

bool tap_adaptor::notifies_resets() const {
    return inner_->notifies_resets();
}

int tap_adaptor::trace_action(int action, int value) {
    return inner_->trace_action(action, value);
}

int tap_adaptor::trace_command(int command, std::uint32_t* out) {
    return inner_->trace_command(command, out);
}

integer_variant tap_adaptor::trace_info(unsigned item) {
    return inner_->trace_info(item);
}

bool tap_adaptor::fpga_accelerated() const {
    return inner_->fpga_accelerated();
}

void tap_adaptor::set_protocol(int protocol) {
    inner_->set_protocol(protocol);
}

int tap_adaptor::protocol() const {
    return inner_->protocol();
}

void tap_adaptor::set_jtag_edge(int which, int edge) {
    inner_->set_jtag_edge(which, edge);
}

void tap_adaptor::start_statistics() {
    inner_->start_statistics();
}

void tap_adaptor::end_statistics() {
    inner_->end_statistics();
}

std::uint64_t tap_adaptor::round_trips() const {
    return inner_->round_trips();
}

int tap_adaptor::adapter_kind() const {
    return inner_->adapter_kind();
}

bool tap_adaptor::high_latency() const {
    return inner_->high_latency();
}

bool tap_adaptor::native_repeats() const {
    return inner_->native_repeats();
}

// The id is the inner TAP's own, so the matching remove must reach that same TAP.
int tap_adaptor::add_reset_observer(const reset_observer& observer) {
    return inner_->add_reset_observer(observer);
}

void tap_adaptor::remove_reset_observer(int id) {
    inner_->remove_reset_observer(id);
}

// Adaptors over one TAP yield the same variable, so users on different stacks see each other's
// selection.
std::int32_t& tap_adaptor::shared_selection() {
    return inner_->shared_selection();
}

// counting_tap_adaptor

counting_tap_adaptor::counting_tap_adaptor(std::shared_ptr<tap> inner)
    : tap_adaptor(std::move(inner)) {}

void counting_tap_adaptor::scan_sequence(unsigned position, int type, unsigned bits,
                                         unsigned quantity, const std::uint32_t* in,
                                         std::uint32_t* out, bool select) {
    // Counted before it is forwarded, so a scan that throws is still in the statistics.
    count_scan(position, type, bits, quantity, select);
    tap_adaptor::scan_sequence(position, type, bits, quantity, in, out, select);
}

void counting_tap_adaptor::scan_list(unsigned position, const std::vector<list_scan>& scans) {
    for (const list_scan& scan : scans) {
        count_scan(position, scan.type, scan.bits, 1, true);
        // The list's IR scans travel with the scans after them: none is a missed combination.
        last_was_ir_ = false;
    }
    tap_adaptor::scan_list(position, scans);
}

// A DR scan directly after an IR scan is a missed optimisation, because one ir_dr_scan would have
// covered both. Block transfers end such a pair as well.
void counting_tap_adaptor::count_scan(unsigned position, int type, unsigned bits, unsigned quantity,
                                      bool select) {
    const std::vector<std::uint8_t>& lengths = inner()->ir_lengths();
    // In select mode the bits for the other TAPs travel too. With IR lengths 5, 5 and 4, an IR
    // scan counts 14 bits and a 32-bit DR scan counts 34. Raw scans and positions outside the
    // chain count the given bits alone.
    const bool whole_chain = select && position < lengths.size();
    if (type == scan_kind::ir_scan) {
        ++counts_.scans;
        last_was_ir_ = true;
        counts_.ir_bits += whole_chain ? sum_of(lengths) : bits;
    } else if (type == scan_kind::dr_scan) {
        if (last_was_ir_) {
            ++counts_.missed_optimisations;
        }
        ++counts_.scans;
        last_was_ir_ = false;
        counts_.dr_bits +=
            whole_chain ? bits + static_cast<std::uint32_t>(lengths.size()) - 1 : bits;
    } else if (scan_kind::is_block_write(type)) {
        counts_.words_written += quantity;
        last_was_ir_ = false;
    } else if (scan_kind::is_block_read(type)) {
        counts_.words_read += quantity;
        last_was_ir_ = false;
    }
}

void counting_tap_adaptor::ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                                      const std::uint32_t* dr_in, std::uint32_t* dr_out) {
    const std::vector<std::uint8_t>& lengths = inner()->ir_lengths();
    // The pair counts as one scan, and clearing the flag keeps a DR scan after it from looking
    // like a missed combination.
    ++counts_.scans;
    last_was_ir_ = false;
    if (position < lengths.size()) {
        counts_.ir_bits += sum_of(lengths);
    }
    // With no chain declared one TAP is assumed, so that taps - 1 adds 0 instead of wrapping.
    const std::uint32_t taps =
        std::max<std::uint32_t>(static_cast<std::uint32_t>(lengths.size()), 1);
    counts_.dr_bits += dr_bits + taps - 1;
    tap_adaptor::ir_dr_scan(position, ir_value, dr_bits, dr_in, dr_out);
}

void counting_tap_adaptor::start_statistics() {
    counts_ = counts();
    last_was_ir_ = false;
    // The inner count runs from the making of that TAP and is not reset, so its present value is
    // kept and subtracted later.
    round_trips_at_start_ = inner()->round_trips();
}

// Can be read in the middle of a command: it works on a copy and, unlike end_statistics, does not
// move the starting point.
counting_tap_adaptor::counts counting_tap_adaptor::statistics() const {
    counts now = counts_;
    now.round_trips = inner()->round_trips() - round_trips_at_start_;
    return now;
}

void counting_tap_adaptor::end_statistics() {
    // If the inner count went from 100 to 107, the command cost 7 waits. The start then moves to
    // 107, so a second call without traffic adds nothing to the total.
    const std::uint64_t round_trips = inner()->round_trips() - round_trips_at_start_;
    // The next command's count starts here even when its start_statistics is missed.
    round_trips_at_start_ += round_trips;
    command_round_trips_ += round_trips;
    // A command without scans or waits logs nothing. The casts make the arguments match the %d
    // conversions, which a variadic call does not do by itself.
    if (counts_.scans != 0) {
        log_message(no_soc, no_core, server_log_level::debug, "end_statistics", statistics_format,
                    static_cast<int>(counts_.scans), static_cast<int>(counts_.ir_bits),
                    static_cast<int>(counts_.dr_bits), static_cast<int>(counts_.words_read),
                    static_cast<int>(counts_.words_written),
                    static_cast<int>(counts_.missed_optimisations));
    }
    if (round_trips != 0) {
        log_message(no_soc, no_core, server_log_level::debug, "end_statistics", round_trips_format,
                    static_cast<unsigned long long>(round_trips),
                    static_cast<unsigned long long>(command_round_trips_));
    }
}

// ir_caching_tap_adaptor

ir_caching_tap_adaptor::ir_caching_tap_adaptor(std::shared_ptr<tap> inner)
    : tap_adaptor(std::move(inner)) {}

// Makes the next selecting IR scan go out whatever its value.
void ir_caching_tap_adaptor::forget_all() noexcept {
    std::fill(cache_.begin(), cache_.end(), unknown);
}

// A selecting scan loads BYPASS into the other TAPs, so their earlier instructions are lost. After
// 0x11 goes to position 1 of three, the cache reads bypass, 0x11, bypass, and going back to
// position 0 with its former instruction takes a new IR scan. The position must be inside the
// cache, which the callers check first.
void ir_caching_tap_adaptor::select_only(unsigned position, std::uint32_t value) noexcept {
    std::fill(cache_.begin(), cache_.end(), bypass);
    cache_[position] = value;
}

void ir_caching_tap_adaptor::set_ir_lengths(const std::vector<std::uint8_t>& lengths) {
    // Scans test their position against the size of the cache, so it must follow the declared
    // chain, one entry per TAP.
    cache_.assign(lengths.size(), unknown);
    tap_adaptor::set_ir_lengths(lengths);
}

std::uint32_t ir_caching_tap_adaptor::set_jtag_clock(std::uint32_t hz) {
    // Applies even to a request of 0, which only reports; the cost is that the next IR scan cannot
    // be skipped.
    forget_all();
    return tap_adaptor::set_jtag_clock(hz);
}

void ir_caching_tap_adaptor::tap_reset(int mode) {
    // A reset replaces the instructions held in the TAPs. Forgetting first keeps the cache right
    // when the reset throws halfway.
    forget_all();
    tap_adaptor::tap_reset(mode);
}

void ir_caching_tap_adaptor::scan_sequence(unsigned position, int type, unsigned bits,
                                           unsigned quantity, const std::uint32_t* in,
                                           std::uint32_t* out, bool select) {
    // DR scans leave the loaded instruction as it is, and a bit count or quantity of 0 shifts
    // nothing, so these pass on without touching the cache.
    if (type != scan_kind::ir_scan || !select || position >= cache_.size() || bits == 0 ||
        quantity == 0) {
        if (type == scan_kind::ir_scan && bits != 0 && quantity != 0) {
            // A raw IR scan (a host's own scan of the whole chain) loads every TAP's IR with
            // what it shifts: nothing cached holds after it, and the next selecting scan must
            // reach the TAP.
            forget_all();
        }
        tap_adaptor::scan_sequence(position, type, bits, quantity, in, out, select);
        return;
    }
    const std::uint32_t value = in != nullptr ? in[0] : 0;
    // An unknown entry never matches, not even an IR value of 0.
    if (value != unknown && cache_[position] == value) {
        // Nothing was shifted, so there is no real capture. The word 1 has the low bits 01 that
        // the JTAG standard requires of a captured IR.
        if (out != nullptr) {
            out[0] = 1;
        }
        return;
    }
    // Recorded ahead of the scan; the handler below takes it back when the scan throws.
    select_only(position, value);
    try {
        tap_adaptor::scan_sequence(position, type, bits, quantity, in, out, select);
    } catch (...) {
        // What the chain holds after a failed scan is not known.
        forget_all();
        throw;
    }
}

void ir_caching_tap_adaptor::ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                                        const std::uint32_t* dr_in, std::uint32_t* dr_out) {
    if (dr_bits == 0 || position >= cache_.size()) {
        return;
    }
    // The instruction is already loaded, so the DR scan goes out alone: repeated accesses to one
    // register pay for the IR scan once.
    if (ir_value != unknown && cache_[position] == ir_value) {
        tap_adaptor::scan_sequence(position, scan_kind::dr_scan, dr_bits, 1, dr_in, dr_out, true);
        return;
    }
    select_only(position, ir_value);
    try {
        tap_adaptor::ir_dr_scan(position, ir_value, dr_bits, dr_in, dr_out);
    } catch (...) {
        forget_all();
        throw;
    }
}

// Drops IR scans that would reload what the TAP already holds. From an unknown state, the list IR
// 0x8, DR, IR 0x8, DR goes down as IR 0x8, DR, DR.
void ir_caching_tap_adaptor::scan_list(unsigned position, const std::vector<list_scan>& scans) {
    // A position without a cache entry is left to the TAP below, with the list unchanged.
    if (position >= cache_.size()) {
        tap_adaptor::scan_list(position, scans);
        return;
    }
    // A member, so that its storage is reused from call to call. The entries copied into it keep
    // the caller's pointers, so captures still land in the caller's buffers.
    std::vector<list_scan>& needed = needed_;
    needed.clear();
    for (const list_scan& scan : scans) {
        if (scan.type == scan_kind::ir_scan && scan.bits != 0) {
            const std::uint32_t value = scan.in != nullptr ? scan.in[0] : 0;
            if (value != unknown && cache_[position] == value) {
                if (scan.out != nullptr) {
                    scan.out[0] = 1;
                }
                continue;
            }
            // Updated before anything is sent, because later scans of the same list must compare
            // with what this one will have loaded.
            select_only(position, value);
        }
        needed.push_back(scan);
    }
    try {
        tap_adaptor::scan_list(position, needed);
    } catch (...) {
        // Part of the list may have gone out before the failure, so no entry counts as known any
        // more.
        forget_all();
        throw;
    }
}

// repeatable_scan_adaptor

repeatable_scan_adaptor::repeatable_scan_adaptor(std::shared_ptr<tap> inner)
    : tap_adaptor(std::move(inner)) {}

void repeatable_scan_adaptor::scan_sequence(unsigned position, int type, unsigned bits,
                                            unsigned quantity, const std::uint32_t* in,
                                            std::uint32_t* out, bool select) {
    // A block transfer is one operation of quantity words (a read kind has a single address
    // word as input): it is not a list of scans and passes whole.
    if (scan_kind::is_block_read(type) || scan_kind::is_block_write(type)) {
        tap_adaptor::scan_sequence(position, type, bits, quantity, in, out, select);
        return;
    }
    // IR scans are still split: the IR cache below keeps one value per scan.
    if (type == scan_kind::dr_scan && quantity > 1 && inner()->native_repeats()) {
        tap_adaptor::scan_sequence(position, type, bits, quantity, in, out, select);
        return;
    }
    // Items start at whole words: with 40 bits the stride is 2, and the item with index 3 starts
    // at word 6. A quantity of 0 sends nothing.
    const std::size_t stride = scan_data::word_count(bits);
    for (unsigned item = 0; item < quantity; ++item) {
        tap_adaptor::scan_sequence(position, type, bits, 1, in, out, select);
        // A null pointer has to stay null for every item, since that is what asks for zeros in or
        // discards what comes out.
        if (in != nullptr) {
            in += stride;
        }
        if (out != nullptr) {
            out += stride;
        }
    }
}

// zel_slow_tap_adaptor

zel_slow_tap_adaptor::zel_slow_tap_adaptor(std::shared_ptr<tap> inner, unsigned poll_mask)
    : tap_adaptor(std::move(inner)), poll_mask_(poll_mask & 0xffu) {}

// The mask stays in this layer, which does the polling; passed down, it would make a plain
// dumb_tap throw. As in the constructor, the low 8 bits are kept.
void zel_slow_tap_adaptor::set_poll_bits(unsigned mask) {
    poll_mask_ = mask & 0xffu;
}

unsigned zel_slow_tap_adaptor::poll_limit() const {
    // A factor of 0 is raised to 1 so that it does not make the limit 0. The product is formed in
    // 64 bits and capped, where a 32-bit product could wrap to a small limit.
    const std::uint64_t factor = std::max(inner()->timeout_factor(), 1u);
    return static_cast<unsigned>(std::min<std::uint64_t>(factor * polls_per_timeout_unit,
                                                         std::numeric_limits<unsigned>::max()));
}

// Carries one word each way, so bits must not exceed 32. The result is cleared above that length
// whatever the inner TAP leaves there.
std::uint32_t zel_slow_tap_adaptor::dr_scan(unsigned position, unsigned bits, std::uint32_t value) {
    const std::uint32_t in = value;
    std::uint32_t out = 0;
    tap_adaptor::scan_sequence(position, scan_kind::dr_scan, bits, 1, &in, &out, true);
    return out & low_bits_mask(bits);
}

void zel_slow_tap_adaptor::poll(unsigned position) {
    // The debug port may never become ready (a target held in reset, a mask the port cannot
    // show): give up after the TAP's time-out instead of polling for ever.
    const unsigned limit = poll_limit();
    std::uint32_t status = 0;
    for (unsigned attempt = 0; attempt < limit; ++attempt) {
        // Each poll is a DR scan of its own that shifts in a selector of 0 and looks at the status
        // coming out.
        status = dr_scan(position, selector_bits, 0);
        // The mask bits must all be set in the same status: with mask 0x06, a status of 0x02 polls
        // again and 0x07 passes. A mask of 0 passes on the first scan.
        if ((status & poll_mask_) == poll_mask_) {
            return;
        }
    }
    // Carries the last status seen. The exception ends the whole block transfer, not just the
    // present word.
    exceptions::raise_probe_error(tap_failure_code, zel::format_text(poll_timeout_format, position,
                                                                     status, poll_mask_, limit));
}

void zel_slow_tap_adaptor::write_register(unsigned position, std::uint32_t selector,
                                          std::uint32_t value) {
    // The order is fixed: wait for the port, name the register with the selector scan, then shift
    // the value for it.
    poll(position);
    dr_scan(position, selector_bits, selector);
    dr_scan(position, data_bits, value);
}

std::uint32_t zel_slow_tap_adaptor::read_register(unsigned position, std::uint32_t selector) {
    poll(position);
    dr_scan(position, selector_bits, selector);
    // Waits again after the selector, so that the data scan takes the value only once the status
    // bits are set.
    poll(position);
    return dr_scan(position, data_bits, 0);
}

void zel_slow_tap_adaptor::scan_sequence(unsigned position, int type, unsigned bits,
                                         unsigned quantity, const std::uint32_t* in,
                                         std::uint32_t* out, bool select) {
    // The two slow kinds are carried out here as series of DR scans; other kinds pass down
    // unchanged.
    if (type != scan_kind::zel_slow_r && type != scan_kind::zel_slow_w) {
        tap_adaptor::scan_sequence(position, type, bits, quantity, in, out, select);
        return;
    }
    if (bits == 0 || quantity == 0) {
        return;
    }
    // Address bit 0 requests a read, bit 1 auto-increment.
    const std::uint32_t increment = quantity > 1 ? 2u : 0u;
    if (type == scan_kind::zel_slow_r) {
        const std::uint32_t address = in != nullptr ? in[0] : 0;
        // The low two address bits give way to the flags: 0x1006 is sent as 0x1007 for four words
        // and as 0x1005 for one.
        write_register(position, address_register, (address & ~3u) | increment | 1u);
        // Covers the words before the last one, which goes through a different register; a
        // transfer of one word skips this loop.
        for (unsigned k = 0; k + 1 < quantity; ++k) {
            const std::uint32_t value = read_register(position, read_continue_register);
            // The register is read even when out is null, so the transfer keeps its length and
            // just the value is dropped.
            if (out != nullptr) {
                out[k] = value;
            }
        }
        const std::uint32_t last = read_register(position, last_read_register);
        if (out != nullptr) {
            out[quantity - 1] = last;
        }
        return;
    }
    // In a write the in-pointer carries the data, so the address arrives in out[0], which is read
    // here and not written.
    const std::uint32_t address = out != nullptr ? out[0] : 0;
    // Bit 0 stays clear for a write: address 0x1004 is sent as 0x1006 for four words.
    write_register(position, address_register, (address & ~3u) | increment);
    for (unsigned k = 0; k < quantity; ++k) {
        // write_register polls first, so the port is waited for before each word. A null
        // in-pointer writes zeros.
        write_register(position, write_data_register, in != nullptr ? in[k] : 0);
    }
}

// retryable_tap

retryable_tap::retryable_tap(const std::string& failure_text, builder build)
    : tap_adaptor(make_failed_tap(failure_text)), build_(std::move(build)) {}

// Builds a new TAP on every call, even when the present one works. The old one stays inside until
// the builder has returned.
void retryable_tap::reconnect() {
    try {
        // A missing builder becomes an ordinary exception and takes the same failure path as a
        // builder that throws.
        if (!build_) {
            throw std::runtime_error(empty_builder_text);
        }
        // A builder that returns null ends in the handler too, because replace_inner throws for
        // it.
        replace_inner(build_());
    } catch (const std::exception& e) {
        log_message(no_soc, no_core, server_log_level::error, "retry_to_create", "%s\n", e.what());
        // The previous TAP is dropped after a failed attempt, and later scans report the newest
        // reason.
        replace_inner(make_failed_tap(e.what()));
        // Rethrown so that the caller learns at once that no connection was made.
        throw;
    }
}
