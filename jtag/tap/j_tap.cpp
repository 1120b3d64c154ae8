/*
 * Drives a JTAG scan engine through FPGA registers. An operation checks its arguments, resets the
 * data path, loads words through the FIFO or DMA buffer, writes the chain and length registers,
 * issues a command and polls the busy bit; captured words are fetched last. ir_cache_ records what
 * the TAPs' instruction registers hold, 0 meaning unknown, so repeated loads can be skipped; code
 * that changes an instruction register must keep it right. A time-out in wait_for_engine()
 * triggers recover() before the caller reports it. j3_tap opens the device nodes and supplies the
 * engine parts.
 */
#include "jtag/tap/j_tap.h"

#include "foundation/log/server_log.h"
#include "foundation/os/timer.h"
#include "foundation/text/strings.h"
#include "jtag/tap/tap_common.h"
#include "probe_server/server_exception.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

// Log sources.
const char* const construction_source = "j3_tap";
const char* const clock_source = "set_jtag_clock";
const char* const reset_source = "tap_reset";
const char* const scan_source = "scan_sequence";
const char* const position_source = "check_tap_num";
const char* const multi_ir_source = "multi_ir_scan";
const char* const multi_dr_source = "multi_dr_scan";
const char* const dmxseg_write32_source = "dmxseg_write32";
const char* const dmxseg_read32_source = "dmxseg_read32";
const char* const dmxseg_write_source = "dmxseg_write";
const char* const dmxseg_status_source = "check_dmxseg_write_status";
const char* const protocol_source = "set_protocol";

// Construction.
const char* const open_registers_text = "TAP failed to open /dev/qb34";
const char* const page_size_text = "TAP failed to get PAGE_SIZE from sysconf() call";
const char* const map_registers_text = "TAP failed to MMAP FPGA";
const char* const version_format = "FPGA Version 0x%08x\n";
const char* const version_too_old_log = "FPGA Version too old, please upgrade\n";
const char* const version_too_old_text = "FPGA Version too old";
const char* const open_dma_text = "TAP failed to open /dev/qb34dma";
const char* const map_dma_text = "TAP failed to mmap /dev/qb34dma";
const char* const ddr_not_calibrated_text = "DDR not calibrated";
const char* const missing_part_text = "a scan engine needs its register window and trace unit";

// Operations.
const char* const j3_clock_format = "Setting JTAG Clock to %u HZ\n";
const char* const reset_timeout_log = "Timeout waiting for tap reset to complete\n";
const char* const reset_timeout_text = "Timeout waiting for tap reset sequence to complete";
const char* const zero_scan_format = "TAP %d: requesting 0 bit scan - doing nothing!\n";
const char* const bypass_scan_log_format = "TAP %d: DR Scan %d bits, Quantity %d \n";
const char* const position_format = "tap_num %d out of range, only %d taps\n";
const char* const position_text = "tap_num out of range";
const char* const repeated_ir_text = "No support for repeated IR Scans";
const char* const zero_ir_log = "Trying to set IR register to 0!! \n";
const char* const zero_ir_text = "Trying to set TAP IR register to 0";
const char* const post_ir_format = "Post IR Count greater than %d, this is un-supported!!! \n";
const char* const post_ir_text = "Post IR Count greater than max allowed value";
const char* const pre_ir_format = "Pre IR Count greater than %d, this is un-supported!!! \n";
const char* const pre_ir_text = "Pre IR Count greater than max allowed value";
const char* const korva_fast_log = "Cannot support Korva Fast Scans on multitap chains! \n";
const char* const korva_fast_text = "Cannot support Korva Fast Scans on multitap chains";
const char* const bypass_scan_format =
    "Cannot support %d bit bypass scan on multitap chains with %d TAPS! \n";
const char* const bypass_scan_text =
    "Cannot support a bypass scan on multitap chain with this many taps";
const char* const block_address_text = "A block write needs its target address in the out array";
const char* const scan_timeout_format = "Timeout waiting for %s scan to complete\n";
const char* const scan_timeout_text = "Timeout waiting for JTAG scan sequence to complete";
const char* const dma_timeout_text = "Timeout waiting for DMA complete";
const char* const tap_count_mismatch_text = "TAP count Mismatch";
const char* const ir_timeout_text = "Timeout waiting for JTAG IR scan sequence to complete";
const char* const only_32_bit_text = "Currently only supports 32 bit scans";
const char* const chain_too_big_text = "Scan chain too big";
const char* const dr_timeout_text = "Timeout waiting for JTAG DR scan sequence to complete";
const char* const zero_write_format = "TAP %d: requesting 0 count dmxseg write - doing nothing!\n";
const char* const zero_read_format = "TAP %d: requesting 0 count dmxseg read - doing nothing!\n";
const char* const dmxseg_write_timeout_format =
    "Timeout waiting for dmxseg write of 0x%x to complete.";
const char* const dmxseg_read_timeout_format =
    "Timeout waiting for dmxseg read of 0x%x to complete.";
const char* const dmxseg_status_timeout_text = "Timeout waiting for dmxseg write to complete.";
const char* const cjtag_log = "Setting TAP protocol to cJTAG\n";
const char* const jtag_log = "Setting TAP protocol to normal JTAG\n";
const char* const protocol_text = "Probe does not support requested JTAG protocol";

// The first word of the cJTAG escape sequence.
constexpr std::uint32_t cjtag_escape = 0x2a;

// The FPGA system monitor's transfer function.
constexpr double temperature_scale = 503.975 / 4096.0;
constexpr double kelvin_offset = 273.15;
constexpr std::uint32_t temperature_mask = 0xfff;

// Construction writes to the engine control: input edge 1, then a pulsed engine reset.
constexpr std::uint32_t initial_engine_control = 4;
// Differs from the value above only in bit 0, which open_engine() raises and then drops again to
// make the reset pulse.
constexpr std::uint32_t reset_engine_control = 5;

void log_at(int level, const char* source, const char* text) {
    log_message(no_soc, no_core, level, source, "%s", text);
}

// Ones in the lowest bits positions: 5 gives 0x1f. Widths of 32 and more are handled apart because
// shifting a 32-bit value by 32 is undefined.
std::uint32_t low_mask(unsigned bits) {
    return bits >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << bits) - 1;
}

// The value a TAP's IR holds in BYPASS.
std::uint32_t bypass_value(unsigned ir_length) {
    return low_mask(ir_length);
}

} // namespace

probe_link_settings::~probe_link_settings() = default;

// j_tap

j_tap::j_tap(const probe_link_settings& settings, qb34::engine_parts parts)
    : settings_(settings), parts_(std::move(parts)) {
    // Tests the members, since parts has been moved from. Window and trace unit are used without
    // further checks later on; the DMA device is not demanded here because send_words() and
    // receive_words() can do without it.
    if (!parts_.window || !parts_.trace) {
        throw std::invalid_argument(missing_part_text);
    }
}

j_tap::~j_tap() = default;

// Keeps ir_cache_ the same length as ir_lengths_, as other methods index both with one position.
// The zeros mark the registers as unknown, so the next IR scan is really sent.
void j_tap::set_ir_lengths(const std::vector<std::uint8_t>& lengths) {
    ir_lengths_ = lengths;
    ir_cache_.assign(lengths.size(), 0);
}

const std::vector<std::uint8_t>& j_tap::ir_lengths() const {
    return ir_lengths_;
}

// A read followed by a write, which keeps the register's other bits but is not atomic: another
// writer between the two would lose its change.
void j_tap::set_bits(std::uint32_t offset, std::uint32_t mask, bool on) {
    const std::uint32_t old = read(offset);
    write(offset, on ? old | mask : old & ~mask);
}

// Also rejects position 0 when no chain has been declared, since the list of lengths is then
// empty. source names the calling operation in the log.
void j_tap::check_position(unsigned position, const char* source) const {
    if (position >= ir_lengths_.size()) {
        log_message(no_soc, no_core, server_log_level::exception, source, position_format,
                    static_cast<int>(position), static_cast<int>(ir_lengths_.size()));
        fail(position_text);
    }
}

// Adds up the instruction register bits on either side of position. For lengths 5, 4, 6 and
// position 1 that is 5 before and 6 after. Either sum above max_ir_padding is refused before an
// engine register is written; the addressed TAP's own length is not counted.
j_tap::chain_registers j_tap::ir_sums(unsigned position, const char* source) const {
    chain_registers chain;
    for (std::size_t i = 0; i < ir_lengths_.size(); ++i) {
        if (i < position) {
            chain.ir_before += ir_lengths_[i];
        } else if (i > position) {
            chain.ir_after += ir_lengths_[i];
        }
    }
    if (chain.ir_after > max_ir_padding) {
        log_message(no_soc, no_core, server_log_level::error, source, post_ir_format,
                    static_cast<int>(max_ir_padding));
        fail(post_ir_text);
    }
    if (chain.ir_before > max_ir_padding) {
        log_message(no_soc, no_core, server_log_level::error, source, pre_ir_format,
                    static_cast<int>(max_ir_padding));
        fail(pre_ir_text);
    }
    return chain;
}

// Run before the FIFO is loaded for a new command. The order of the two writes matters: the
// register has to end at 0.
void j_tap::reset_data_path() {
    write(qb34::reg::data_path_control, 3);
    write(qb34::reg::data_path_control, 0);
}

// Short transfers go word by word through the FIFO register; longer ones use the DMA buffer if
// there is one and the trace unit reports DMA as available. The buffer must hold at least one
// word, or the chunk size would be 0 and the loop below would never advance.
void j_tap::send_words(const std::uint32_t* words, std::size_t count) {
    if (count > fifo_word_limit && parts_.trace->dma_available() && parts_.dma_device &&
        parts_.dma_bytes >= 4) {
        // Transfers longer than the buffer go in buffer-sized pieces.
        const std::size_t chunk_words = parts_.dma_bytes / 4;
        // With a 4096-byte buffer a chunk is 1024 words, so 2500 words go out as 1024, 1024 and
        // 452.
        for (std::size_t done = 0; done < count;) {
            const std::size_t now = std::min(chunk_words, count - done);
            std::memcpy(parts_.dma_buffer, words + done, now * 4);
            bool sent = false;
            // A failed attempt is repeated with the same bytes still in the buffer. When the
            // attempts run out the transfer is given up, even if earlier pieces have already been
            // sent.
            for (unsigned attempt = 0; attempt < dma_send_attempts && !sent; ++attempt) {
                count_round_trip();
                sent = parts_.dma_device->send_buffer(now * 4) >= 0;
            }
            if (!sent) {
                fail(dma_timeout_text);
            }
            done += now;
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        write(qb34::reg::data_fifo, words[i]);
    }
}

void j_tap::send_zero_words(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        write(qb34::reg::data_fifo, 0);
    }
}

// The reverse of send_words(), with the same choice between FIFO and DMA. A piece is copied out of
// the buffer only once its fill has succeeded, so after a failure words holds just the pieces
// before it.
void j_tap::receive_words(std::uint32_t* words, std::size_t count) {
    if (count > fifo_word_limit && parts_.trace->dma_available() && parts_.dma_device &&
        parts_.dma_bytes >= 4) {
        const std::size_t chunk_words = parts_.dma_bytes / 4;
        for (std::size_t done = 0; done < count;) {
            const std::size_t now = std::min(chunk_words, count - done);
            bool received = false;
            for (unsigned attempt = 0; attempt < dma_receive_attempts && !received; ++attempt) {
                count_round_trip();
                received = parts_.dma_device->fill_buffer(now * 4) >= 0;
            }
            if (!received) {
                fail(dma_timeout_text);
            }
            std::memcpy(words + done, parts_.dma_buffer, now * 4);
            done += now;
        }
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        words[i] = read(qb34::reg::data_fifo);
    }
}

void j_tap::receive_items(std::uint32_t* out, std::size_t items, unsigned bits) {
    const std::size_t words = items * scan_data::word_count(bits);
    // Nothing to fetch; further down, words - 1 would wrap around for a count of 0.
    if (words == 0) {
        return;
    }
    receive_words(out, words);
    if (bits % 32 != 0) {
        out[words - 1] >>= 32 - bits % 32;
    }
}

// Loads the parameter registers and starts the engine without waiting for it. The engine takes
// both counts less one, so 32 bits are written as 31; callers must rule out 0, which would wrap to
// the largest value. A default chain means no padding around the scan.
void j_tap::start_command(const chain_registers& chain, unsigned bits, unsigned quantity,
                          int command) {
    using namespace qb34;
    write(reg::taps_after, chain.taps_after);
    write(reg::taps_before, chain.taps_before);
    write(reg::ir_after, chain.ir_after);
    write(reg::ir_before, chain.ir_before);
    write(reg::bit_count, bits - 1);
    write(reg::quantity, quantity - 1);
    issue(command);
}

void j_tap::issue(int command) {
    // The parameter registers must reach the engine before the command starts it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    write(qb34::reg::command, static_cast<std::uint32_t>(command));
}

// Polls until the engine is idle and returns true, or returns false when the time runs out. The
// allowance grows with the clock divider, since a slower TCK makes the same scan take longer: a
// divider of 9 and a factor of 10 add 90 ms to the base. On false the engine has already been put
// through recovery, and reporting the error is left to the caller.
bool j_tap::wait_for_engine() {
    count_round_trip();
    const std::uint64_t milliseconds =
        std::uint64_t{read(qb34::reg::tck_divider)} * timeout_factor_ + base_timeout_milliseconds;
    const std::uint64_t limit = milliseconds * 1000;
    zel::timer elapsed;
    for (;;) {
        // The status is read before the elapsed time is looked at, so it is tested at least once
        // however small the limit is.
        if ((read(qb34::reg::engine_status) & qb34::engine_busy) == 0) {
            return true;
        }
        if (elapsed.elapsed() >= limit) {
            break;
        }
    }
    // recover() issues commands that wait here again; without this flag a dead engine would make
    // the two call each other without end.
    if (!recovering_) {
        recover();
    }
    return false;
}

// Pulses the engine reset, sets cJTAG up again if it was in use, and resets the TAPs. The second
// step runs even if the first one throws. As tap_reset() clears ir_cache_, no instruction value
// from before the time-out is trusted afterwards.
void j_tap::recover() {
    recovering_ = true;
    set_bits(qb34::reg::engine_control, qb34::engine_reset, true);
    set_bits(qb34::reg::engine_control, qb34::engine_reset, false);
    try {
        if (protocol_ == jtag_protocol::cjtag) {
            // Set back first so that the reset inside switch_to_cjtag() drives the TRST line, as
            // in normal JTAG. If the switch fails, the protocol stays recorded as JTAG.
            protocol_ = jtag_protocol::jtag;
            switch_to_cjtag();
        }
    } catch (const exceptions::base_exception&) {
        // The caller reports its own time-out; this failure has been logged.
    }
    try {
        tap_reset(reset_mode::both);
    } catch (const exceptions::base_exception&) {
    }
    recovering_ = false;
}

// Runs quantity scans of bits bits at one position. The chain padding, command and data are worked
// out first, so that refused requests never touch the data path; only then are the words loaded
// and the engine started. For the block writes out is an input that holds the target address. The
// kind finally issued can differ from type, as bypass scans go out as DR scans.
void j_tap::scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                          const std::uint32_t* in, std::uint32_t* out, bool select) {
    using namespace qb34;
    if (bits == 0 || quantity == 0) {
        log_message(no_soc, no_core, server_log_level::warning, scan_source, zero_scan_format,
                    static_cast<int>(position));
        return;
    }
    if (scan_logging_) {
        if (type == scan_kind::bypass_dr_scan) {
            log_message(no_soc, no_core, server_log_level::jtag, scan_source,
                        bypass_scan_log_format, static_cast<int>(position), static_cast<int>(bits),
                        static_cast<int>(quantity));
        } else {
            log_message(no_soc, no_core, server_log_level::jtag, scan_source, scan_log_format,
                        static_cast<int>(position), scan_kind::name(type), static_cast<int>(bits),
                        static_cast<int>(quantity));
        }
    }
    // The cJTAG activation is no scan of a particular TAP, so it is let through even when no chain
    // has been declared.
    if (type != scan_kind::cjtag_esc_oac) {
        check_position(position, position_source);
    }
    const std::size_t taps = ir_lengths_.size();
    const bool multi = taps > 1;
    chain_registers chain;
    int command = type;
    unsigned engine_bits = bits;
    // A bypass scan on a chain of several TAPs goes out as a whole-chain DR scan: the data sit
    // behind the bypass bits of the lower positions.
    std::vector<std::uint32_t> bypass_in;
    const std::uint32_t* send = in;

    if (type == scan_kind::ir_scan) {
        if (quantity != 1) {
            log_message(no_soc, no_core, server_log_level::exception, scan_source, scan_log_format,
                        static_cast<int>(position), scan_kind::name(type), static_cast<int>(bits),
                        static_cast<int>(quantity));
            fail(repeated_ir_text);
        }
        const std::uint32_t value = in != nullptr ? in[0] : 0;
        // Zero is the cache's mark for an unknown register. Accepting it as a value would make the
        // comparison below hit on a register whose content is not known, and the load would be
        // skipped.
        if (value == 0) {
            log_at(server_log_level::error, scan_source, zero_ir_log);
            fail(zero_ir_text);
        }
        const unsigned length = ir_lengths_[position];
        // The register already holds this value, so the engine is not used. Nothing has been
        // captured either: a caller that passed out gets the constant 1. Only the first word of in
        // is compared.
        if (bits == length && ir_cache_[position] == value) {
            if (out != nullptr) {
                out[0] = 1;
            }
            return;
        }
        if (bits == length && select && multi) {
            chain = ir_sums(position, scan_source);
            for (std::size_t i = 0; i < taps; ++i) {
                // A selected load leaves the other TAPs in BYPASS, so their entries become all
                // ones. The cache is updated before the scan runs; if the scan times out, recovery
                // clears it again through tap_reset().
                ir_cache_[i] = i == position ? value : bypass_value(ir_lengths_[i]);
            }
        } else if (bits == length && !multi) {
            ir_cache_[position] = value;
        } else {
            // A scan through the whole chain (or of another length) leaves the IRs unknown.
            std::fill(ir_cache_.begin(), ir_cache_.end(), 0);
        }
    } else if (multi) {
        switch (type) {
        case scan_kind::dr_scan:
            if (select) {
                // Other TAPs in BYPASS put one bit each into a DR scan, so the padding is a count
                // of TAPs. At position 1 of four TAPs there is one before and two after. Without
                // select both stay 0 and the caller's data cover the whole chain.
                chain.taps_before = position;
                chain.taps_after = static_cast<std::uint32_t>(taps - position - 1);
            }
            break;
        case scan_kind::zel_slow_w:
        case scan_kind::zel_slow_r:
        case scan_kind::mips_fast_w:
        case scan_kind::mips_fast_r:
            chain.taps_before = position;
            chain.taps_after = static_cast<std::uint32_t>(taps - position - 1);
            break;
        case scan_kind::zel_fast_w:
        case scan_kind::zel_fast_r:
            log_at(server_log_level::error, scan_source, korva_fast_log);
            fail(korva_fast_text);
        case scan_kind::bypass_dr_scan: {
            command = scan_kind::dr_scan;
            // One bypass bit for each of the other TAPs is added to the data. One bit at position
            // 1 of three TAPs makes a 3-bit scan with the data in bit 1. The total must fit in one
            // word, because each item is built and taken apart as a single word.
            engine_bits = static_cast<unsigned>(taps + bits - 1);
            if (engine_bits > 32) {
                log_message(no_soc, no_core, server_log_level::error, scan_source,
                            bypass_scan_format, static_cast<int>(bits), static_cast<int>(taps));
                fail(bypass_scan_text);
            }
            bypass_in.assign(quantity, 0);
            if (in != nullptr) {
                for (unsigned i = 0; i < quantity; ++i) {
                    bypass_in[i] = (in[i] & low_mask(bits)) << position;
                }
            }
            send = bypass_in.data();
            break;
        }
        default:
            break;
        }
    } else if (type == scan_kind::bypass_dr_scan) {
        // With a single TAP there are no other bypass bits to allow for, so only the command
        // changes and the data go out as given.
        command = scan_kind::dr_scan;
    }

    // Block writes take their target address from out[0], so a missing out is refused here, before
    // it is read below.
    const bool block_write = type == scan_kind::zel_fast_w || type == scan_kind::zel_slow_w;
    if (block_write && out == nullptr) {
        fail(block_address_text);
    }

    reset_data_path();
    if (block_write) {
        // The address must enter the FIFO ahead of the data words that follow.
        write(reg::data_fifo, out[0]);
    }
    if (send != nullptr) {
        // A block read sends one item, its address, however many items it fetches. Other kinds
        // send one item for each repetition.
        const bool address_only = type == scan_kind::zel_fast_r || type == scan_kind::zel_slow_r;
        send_words(send, (address_only ? 1 : quantity) * scan_data::word_count(engine_bits));
    } else if (command == scan_kind::dr_scan || command == scan_kind::ir_scan) {
        // A DR or IR scan without input still needs bits to shift, so zeros are loaded. Other
        // kinds without input get no words here.
        send_zero_words(quantity * scan_data::word_count(engine_bits));
    }
    start_command(chain, engine_bits, quantity, command);
    if (!wait_for_engine()) {
        log_message(no_soc, no_core, server_log_level::error, scan_source, scan_timeout_format,
                    scan_kind::name(command));
        fail(scan_timeout_text);
    }
    // For a block write out holds the address and must not be overwritten with captured words.
    if (out == nullptr || block_write) {
        return;
    }
    receive_items(out, quantity, engine_bits);
    if (multi && type == scan_kind::bypass_dr_scan) {
        // Drops the bypass bits of the lower positions and masks off those of the higher ones. In
        // the three-TAP example a captured 0b010 at position 1 becomes 1.
        for (unsigned i = 0; i < quantity; ++i) {
            out[i] = (out[i] >> position) & low_mask(bits);
        }
    }
}

// Joins neighbouring DR scans of equal width into one repeated scan, so that they share one engine
// command. A list of IR, DR 32, DR 32, DR 8 takes three commands: the IR scan, a pair of 32-bit
// scans and the 8-bit one. IR scans stay single, since scan_sequence() refuses a repeated one, and
// the order of the list is kept.
void j_tap::scan_list(unsigned position, const std::vector<list_scan>& scans) {
    for (std::size_t first = 0; first < scans.size();) {
        const list_scan& scan = scans[first];
        std::size_t end = first + 1;
        if (scan.type == scan_kind::dr_scan && scan.bits != 0) {
            while (end < scans.size() && scans[end].type == scan_kind::dr_scan &&
                   scans[end].bits == scan.bits) {
                ++end;
            }
        }
        const std::size_t count = end - first;
        if (count == 1) {
            scan_sequence(position, scan.type, scan.bits, 1, scan.in, scan.out, true);
            first = end;
            continue;
        }
        // The items of a repeated scan follow each other at the stride of one item.
        const std::size_t stride = scan_data::word_count(scan.bits);
        // Starts as zeros, so an item without input shifts zeros even when its neighbours in the
        // run bring data.
        std::vector<std::uint32_t> in(stride * count, 0);
        std::vector<std::uint32_t> out(stride * count, 0);
        bool any_in = false;
        bool any_out = false;
        for (std::size_t k = 0; k < count; ++k) {
            const list_scan& item = scans[first + k];
            if (item.in != nullptr) {
                scan_data::copy_bits(item.in, item.bits, in.data() + stride * k);
                any_in = true;
            }
            any_out = any_out || item.out != nullptr;
        }
        // A null pointer is passed when no item of the run has data for that direction; without
        // out, the captured words are not read back at all. Otherwise the results of the whole run
        // are read and only those asked for are copied on.
        scan_sequence(position, scan_kind::dr_scan, scan.bits, static_cast<unsigned>(count),
                      any_in ? in.data() : nullptr, any_out ? out.data() : nullptr, true);
        for (std::size_t k = 0; k < count; ++k) {
            const list_scan& item = scans[first + k];
            if (item.out != nullptr) {
                scan_data::copy_bits(out.data() + stride * k, item.bits, item.out);
            }
        }
        first = end;
    }
}

// Sets the nearest clock the divider can make and returns what was really set; 0 only asks for the
// current value. The engine clock is divided by 2 * divider + 2, so just even ratios exist: a
// rounded ratio of 4 gives divider 1 and divides by 4, while 5 gives divider 2 and divides by 6.
std::uint32_t j_tap::set_jtag_clock(std::uint32_t hz) {
    if (hz == 0) {
        return clock_hz_;
    }
    std::uint64_t divisor = (std::uint64_t{hz} / 2 + engine_clock_hz) / hz;
    // A request above twice the engine clock rounds to 0. Left so, divisor - 1 would wrap around
    // and the cap below would pick the slowest clock instead of the fastest.
    if (divisor == 0) {
        divisor = 1;
    }
    const auto divider =
        static_cast<std::uint32_t>(std::min<std::uint64_t>((divisor - 1) / 2, max_divider));
    write(qb34::reg::tck_divider, divider);
    clock_hz_ = engine_clock_hz / (2 * divider + 2);
    log_message(no_soc, no_core, server_log_level::info, clock_source, j3_clock_format, clock_hz_);
    return clock_hz_;
}

std::uint32_t j_tap::jtag_clock() const {
    return clock_hz_;
}

bool j_tap::keeps_own_clock() const {
    return false;
}

// Forgets the instruction registers first, then resets by engine command, by the TRST line, or by
// both. In cJTAG mode the line is left alone, and a TRST request becomes the engine command.
// Observers are told only after a reset that completed.
void j_tap::tap_reset(int mode) {
    std::fill(ir_cache_.begin(), ir_cache_.end(), 0);
    const bool cjtag = protocol_ == jtag_protocol::cjtag;
    bool completed = true;
    if (mode == reset_mode::state_machine || (mode == reset_mode::trst && cjtag)) {
        issue(scan_kind::trst);
        completed = wait_for_engine();
    } else if (mode == reset_mode::both) {
        if (!cjtag) {
            // The line is held low for the whole command and released before the time-out is
            // reported, so a failed reset does not leave TRST asserted.
            set_sideband(sideband::trst, false);
        }
        issue(scan_kind::trst);
        completed = wait_for_engine();
        if (!cjtag) {
            set_sideband(sideband::trst, true);
        }
    } else if (mode == reset_mode::trst) {
        set_sideband(sideband::trst, false);
        set_sideband(sideband::trst, true);
    }
    if (!completed) {
        log_at(server_log_level::error, reset_source, reset_timeout_log);
        fail(reset_timeout_text);
    }
    notify_reset_observers(mode);
}

// Drives one line and remembers its level, which get_sideband() returns later. Line types not
// listed are ignored.
void j_tap::set_sideband(int type, bool level) {
    using namespace qb34;
    switch (type) {
    case sideband::hard_reset:
        reg_helper(*parts_.window, reg::line_control, level ? 1 : 0, line_hard_reset, 31);
        hard_reset_level_ = level;
        break;
    case sideband::trst:
        reg_helper(*parts_.window, reg::line_control, level ? 1 : 0, line_trst, 30);
        trst_level_ = level;
        // Asserting TRST resets the TAPs, so the remembered instruction values no longer hold.
        if (!level) {
            std::fill(ir_cache_.begin(), ir_cache_.end(), 0);
        }
        break;
    case sideband::debug_interrupt:
        reg_helper(*parts_.window, reg::line_control, level ? 1 : 0, line_debug_interrupt, 4);
        debug_interrupt_level_ = level;
        break;
    default:
        break;
    }
}

// The three driven lines are answered from the level last set, without reading the hardware; only
// target power is read from the status register. Asking for the trace flush is not a plain query:
// it carries the flush out and then returns true.
bool j_tap::get_sideband(int type) {
    switch (type) {
    case sideband::hard_reset:
        return hard_reset_level_;
    case sideband::debug_interrupt:
        return debug_interrupt_level_;
    case sideband::trst:
        return trst_level_;
    case sideband::target_power:
        return (read(qb34::reg::line_status) & qb34::line_target_power) != 0;
    case sideband::trace_flush:
        trace_prepare();
        parts_.trace->trace_action(11, static_cast<int>(trace_flush_word_));
        return true;
    case sideband::none:
        return true;
    default:
        return false;
    }
}

// Scales the low 12 bits to kelvin and converts to degrees Celsius. A raw value of 2424 is about
// 298.25 K, or 25.1 degrees.
double j_tap::temperature() {
    const std::uint32_t raw = read(qb34::reg::temperature) & temperature_mask;
    return raw * temperature_scale - kelvin_offset;
}

// As many words as fit in the DMA buffer at once.
unsigned j_tap::max_block_words() const {
    return static_cast<unsigned>(parts_.dma_bytes / 4);
}

void j_tap::set_scan_logging(bool on) {
    scan_logging_ = on;
}

bool j_tap::scan_logging() const {
    return scan_logging_;
}

void j_tap::set_timeout_factor(unsigned factor) {
    timeout_factor_ = factor;
}

unsigned j_tap::timeout_factor() const {
    return timeout_factor_;
}

void j_tap::set_poll_bits(unsigned mask) {
    write(qb34::reg::poll_mask, mask);
}

bool j_tap::notifies_resets() const {
    return true;
}

// Loads several neighbouring TAPs' instruction registers in one IR scan. The item list starts at
// position taps_before, and the TAPs on either side are covered by the engine's padding. Captured
// bits are not read back.
void j_tap::multi_ir_scan(const scan_items& items, unsigned taps_before, unsigned taps_after) {
    const std::size_t taps = ir_lengths_.size();
    // The first operand is widened so that the sum cannot wrap in 32 bits and match by accident.
    // The check also keeps the ir_lengths_ indexes below within range.
    if (std::size_t{taps_before} + taps_after + items.size() != taps) {
        // A load that does not cover the declared chain would leave IRs with wrong values.
        fail(tap_count_mismatch_text);
    }
    // The new values are not recorded, only marked unknown, so the next scan_sequence() IR load is
    // sent in full.
    std::fill(ir_cache_.begin(), ir_cache_.end(), 0);
    chain_registers chain;
    for (unsigned i = 0; i < taps_before; ++i) {
        chain.ir_before += ir_lengths_[i];
    }
    for (std::size_t i = taps_before + items.size(); i < taps; ++i) {
        chain.ir_after += ir_lengths_[i];
    }
    if (chain.ir_after > max_ir_padding) {
        log_message(no_soc, no_core, server_log_level::error, multi_ir_source, post_ir_format,
                    static_cast<int>(max_ir_padding));
        fail(post_ir_text);
    }
    if (chain.ir_before > max_ir_padding) {
        log_message(no_soc, no_core, server_log_level::error, multi_ir_source, pre_ir_format,
                    static_cast<int>(max_ir_padding));
        fail(pre_ir_text);
    }
    // The listed TAPs' bits, the lowest position first (shifted in first, least significant).
    std::size_t total = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        total += ir_lengths_[taps_before + i];
    }
    if (total == 0) {
        return;
    }
    scan_data::bit_string data(total);
    std::size_t at = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const unsigned length = ir_lengths_[taps_before + i];
        for (unsigned b = 0; b < length; ++b) {
            // Lengths 5 and 4 with values 0x1 and 0x2 fill bits 0 to 4 and 5 to 8, giving the word
            // 0x41. An item carries 32 bits, so longer registers are filled up with zeros; the
            // test on b also avoids an undefined shift.
            data.set(at++, b < 32 && ((items[i].first >> b) & 1u) != 0);
        }
    }
    reset_data_path();
    send_words(data.words.data(), data.words.size());
    start_command(chain, static_cast<unsigned>(total), 1, scan_kind::ir_scan);
    if (!wait_for_engine()) {
        log_message(no_soc, no_core, server_log_level::error, multi_ir_source, scan_timeout_format,
                    scan_kind::name(scan_kind::ir_scan));
        fail(ir_timeout_text);
    }
}

// Sends the items as one long DR scan, first item first, with position and taps_after as the
// numbers of TAPs around it. These are taken as given, not checked against the declared chain, and
// nothing is read back.
void j_tap::multi_dr_scan(const scan_items& items, unsigned position, unsigned taps_after) {
    std::size_t total = 0;
    for (const auto& item : items) {
        // Each piece travels as one whole word, so only whole words make a sound string.
        if (item.second != 32) {
            fail(only_32_bit_text);
        }
        total += item.second;
    }
    // The total is in bits and the buffer size in bytes, hence the 8. A 4096-byte buffer allows
    // 32768 bits, or 1024 items.
    if (total > 8 * parts_.dma_bytes) {
        fail(chain_too_big_text);
    }
    if (total == 0) {
        return;
    }
    reset_data_path();
    for (const auto& item : items) {
        write(qb34::reg::data_fifo, item.first);
    }
    chain_registers chain;
    chain.taps_after = taps_after;
    chain.taps_before = position;
    start_command(chain, static_cast<unsigned>(total), 1, scan_kind::dr_scan);
    if (!wait_for_engine()) {
        log_message(no_soc, no_core, server_log_level::error, multi_dr_source, scan_timeout_format,
                    scan_kind::name(scan_kind::dr_scan));
        fail(dr_timeout_text);
    }
}

int j_tap::trace_action(int action, int value) {
    return parts_.trace->trace_action(action, value);
}

int j_tap::trace_command(int command, std::uint32_t* out) {
    return parts_.trace->trace_command(command, out);
}

integer_variant j_tap::trace_info(unsigned item) {
    return parts_.trace->trace_info(item);
}

bool j_tap::fpga_accelerated() const {
    return true;
}

// Puts the engine into cJTAG mode, pulses TRST and sends the activation as a scan of two items:
// the escape word, then the data from the settings. The new protocol is recorded only at the end,
// so the reset still works on the TRST line and a failed activation is not taken for cJTAG.
void j_tap::switch_to_cjtag() {
    log_at(server_log_level::info, protocol_source, cjtag_log);
    const std::uint32_t control = read(qb34::reg::engine_control);
    // Both edge bits are cleared for cJTAG; set_protocol() puts the configured edges back when
    // returning to JTAG.
    write(qb34::reg::engine_control,
          (control | qb34::cjtag_mode) & ~(qb34::output_edge_zero | qb34::input_edge_one));
    tap_reset(reset_mode::trst);
    const unsigned length = settings_.cjtag_oac_length();
    // Both items take the same number of words. A length of 40 gives stride 2 and the words
    // escape, 0, data0, data1. The minimum of 1 keeps items[0] and items[stride] inside the vector
    // for a length of 0.
    const std::size_t stride = std::max<std::size_t>(scan_data::word_count(length), 1);
    std::vector<std::uint32_t> items(2 * stride, 0);
    items[0] = cjtag_escape;
    items[stride] = settings_.cjtag_oac_data0();
    if (length > 32) {
        items[stride + 1] = settings_.cjtag_oac_data1();
    }
    scan_sequence(0, scan_kind::cjtag_esc_oac, length, 2, items.data(), nullptr, false);
    protocol_ = jtag_protocol::cjtag;
}

// Asking for the current protocol does nothing, not even a reset. cJTAG is accepted only on
// adapter kinds 3 and 4; other requests that neither branch takes are reported as unsupported.
void j_tap::set_protocol(int protocol) {
    if (protocol == protocol_) {
        return;
    }
    const int kind = adapter_kind();
    if (protocol == jtag_protocol::cjtag && (kind == 3 || kind == 4)) {
        switch_to_cjtag();
        return;
    }
    if (protocol == jtag_protocol::jtag && protocol_ == jtag_protocol::cjtag) {
        log_at(server_log_level::info, protocol_source, jtag_log);
        const std::uint32_t control = read(qb34::reg::engine_control);
        // Leaves cJTAG mode with the engine reset bit raised, then drops that bit in the second
        // write. Both values come from the one earlier read, so the remaining bits are kept.
        write(qb34::reg::engine_control, (control & ~qb34::cjtag_mode) | qb34::engine_reset);
        write(qb34::reg::engine_control, control & ~(qb34::cjtag_mode | qb34::engine_reset));
        set_jtag_edge(jtag_edge::tdo_sample, static_cast<int>(settings_.jtag_input_edge()));
        set_jtag_edge(jtag_edge::output, static_cast<int>(settings_.jtag_output_edge()));
        // Recorded before the reset, because tap_reset() pulses the TRST line only when the
        // protocol is no longer cJTAG.
        protocol_ = jtag_protocol::jtag;
        tap_reset(reset_mode::trst);
        return;
    }
    fail(protocol_text);
}

int j_tap::protocol() const {
    return protocol_;
}

// The two bits have opposite senses: the output bit is set for edge 0, the sampling bit for a
// non-zero edge. A which other than tdo_sample is treated as the output edge.
void j_tap::set_jtag_edge(int which, int edge) {
    if (which != jtag_edge::tdo_sample) {
        set_bits(qb34::reg::engine_control, qb34::output_edge_zero, edge == 0);
    } else {
        set_bits(qb34::reg::engine_control, qb34::input_edge_one, edge != 0);
    }
}

// Common start of the dmxseg transfers: loads the address, then any data, and starts the engine
// without waiting. On a chain of several TAPs it needs both kinds of padding, instruction bits and
// TAP counts, and the limits in ir_sums() apply.
void j_tap::prepare_dmxseg(unsigned position, std::uint32_t address, const std::uint32_t* data,
                           unsigned count, int command, const char* source) {
    check_position(position, source);
    chain_registers chain;
    if (ir_lengths_.size() > 1) {
        chain = ir_sums(position, source);
        chain.taps_after = static_cast<std::uint32_t>(ir_lengths_.size() - position - 1);
        chain.taps_before = position;
        // The engine pads the other TAPs' instruction registers with ones: they end in BYPASS.
        for (std::size_t i = 0; i < ir_lengths_.size(); ++i) {
            ir_cache_[i] = bypass_value(ir_lengths_[i]);
        }
    }
    // The command changes the addressed TAP's instruction register, so its entry becomes unknown,
    // overriding the BYPASS value the loop may just have stored.
    ir_cache_[position] = 0;
    reset_data_path();
    write(qb34::reg::data_fifo, address);
    if (data != nullptr) {
        // The address is already in the FIFO, so the data follow it. A write without data sends
        // zeros instead; a read sends the address alone.
        send_words(data, count);
    } else if (command == scan_kind::dmxseg_w) {
        send_zero_words(count);
    }
    start_command(chain, 32, count, command);
}

// Writes count words and waits for the end. False means that the engine flagged an error or that
// count was 0; a time-out is raised as an error instead of being returned.
bool j_tap::dmxseg_write32(unsigned position, std::uint32_t address, const std::uint32_t* data,
                           unsigned count) {
    if (count == 0) {
        log_message(no_soc, no_core, server_log_level::warning, dmxseg_write32_source,
                    zero_write_format, static_cast<int>(position));
        return false;
    }
    prepare_dmxseg(position, address, data, count, scan_kind::dmxseg_w, dmxseg_write32_source);
    if (!wait_for_engine()) {
        const std::string text = zel::format_text(dmxseg_write_timeout_format, address);
        log_message(no_soc, no_core, server_log_level::error, dmxseg_write32_source, "%s\n",
                    text.c_str());
        fail(text);
    }
    return (read(qb34::reg::engine_status) & qb34::engine_error) == 0;
}

// The error bit is checked before the words are fetched, so a false result leaves out untouched. A
// null out performs the read and discards the data.
bool j_tap::dmxseg_read32(unsigned position, std::uint32_t address, std::uint32_t* out,
                          unsigned count) {
    if (count == 0) {
        log_message(no_soc, no_core, server_log_level::warning, dmxseg_read32_source,
                    zero_read_format, static_cast<int>(position));
        return false;
    }
    prepare_dmxseg(position, address, nullptr, count, scan_kind::dmxseg_r, dmxseg_read32_source);
    if (!wait_for_engine()) {
        const std::string text = zel::format_text(dmxseg_read_timeout_format, address);
        log_message(no_soc, no_core, server_log_level::error, dmxseg_read32_source, "%s\n",
                    text.c_str());
        fail(text);
    }
    if ((read(qb34::reg::engine_status) & qb34::engine_error) != 0) {
        return false;
    }
    if (out != nullptr) {
        receive_words(out, count);
    }
    return true;
}

// Starts the write and returns while the engine may still be busy. The caller must collect the
// result with check_dmxseg_write_status() before the next operation, as the other methods load
// their registers without waiting for an earlier command.
void j_tap::dmxseg_write(unsigned position, std::uint32_t address, const std::uint32_t* data,
                         unsigned count) {
    if (count == 0) {
        log_message(no_soc, no_core, server_log_level::warning, dmxseg_write_source,
                    zero_write_format, static_cast<int>(position));
        return;
    }
    prepare_dmxseg(position, address, data, count, scan_kind::dmxseg_w, dmxseg_write_source);
}

// Second half of dmxseg_write(): waits for the engine, then returns true if its error bit is
// clear. The time-out text carries no address because none is kept from the write.
bool j_tap::check_dmxseg_write_status() {
    if (!wait_for_engine()) {
        log_message(no_soc, no_core, server_log_level::error, dmxseg_status_source, "%s\n",
                    dmxseg_status_timeout_text);
        fail(dmxseg_status_timeout_text);
    }
    return (read(qb34::reg::engine_status) & qb34::engine_error) == 0;
}

bool j_tap::high_latency() const {
    return false;
}

std::uint32_t j_tap::read_register(std::uint32_t offset) {
    return read(offset);
}

void j_tap::write_register(std::uint32_t offset, std::uint32_t value) {
    write(offset, value);
}

// Does nothing here; get_sideband() calls it just before it triggers a trace flush.
void j_tap::trace_prepare() {}

// j3_tap

j3_tap::j3_tap(const probe_link_settings& settings, const qb34::node_paths& paths)
    : j_tap(settings, open_engine(*qb34::system_device_nodes(paths))) {}

j3_tap::j3_tap(const probe_link_settings& settings, qb34::device_nodes& nodes)
    : j_tap(settings, open_engine(nodes)) {}

j3_tap::~j3_tap() = default;

int j3_tap::adapter_kind() const {
    return qb34_adapter;
}

// Opens and checks the hardware step by step and returns the parts the base class needs. It runs
// while the base class's arguments are evaluated, before the object has any members, so it works
// only on nodes and its own parts. A step that fails ends construction, and the parts opened so
// far are released with the local variable.
qb34::engine_parts j3_tap::open_engine(qb34::device_nodes& nodes) {
    using namespace qb34;
    engine_parts parts;
    parts.register_device = nodes.open(node::registers);
    if (!parts.register_device) {
        fail(open_registers_text);
    }
    const long page = nodes.page_size();
    if (page <= 0) {
        parts.register_device.reset();
        fail(page_size_text);
    }
    parts.window = parts.register_device->map_registers(static_cast<std::size_t>(page));
    if (!parts.window) {
        parts.register_device.reset();
        fail(map_registers_text);
    }
    const std::uint32_t version = parts.window->read(reg::fpga_version);
    log_message(no_soc, no_core, server_log_level::info, construction_source, version_format,
                version);
    // Checked before the first register write, so an FPGA that is too old is only read from. The
    // limit itself counts as too old.
    if (version <= oldest_unsupported_version) {
        log_at(server_log_level::error, construction_source, version_too_old_log);
        fail(version_too_old_text);
    }
    parts.window->write(reg::engine_control, initial_engine_control);
    parts.dma_device = nodes.open(node::dma);
    if (!parts.dma_device) {
        log_message(no_soc, no_core, server_log_level::exception, construction_source, "%s\n",
                    open_dma_text);
        fail(open_dma_text);
    }
    // The FPGA reports the buffer size in units in the low four bits: a 3 means three times
    // dma_unit_bytes. The same size must be used for the mapping and for the chunks in
    // send_words() and receive_words().
    parts.dma_bytes = (parts.window->read(reg::dma_size) & 0xf) * dma_unit_bytes;
    parts.dma_buffer =
        static_cast<std::uint32_t*>(parts.dma_device->map_buffer(parts.dma_bytes, true));
    if (parts.dma_buffer == nullptr) {
        log_message(no_soc, no_core, server_log_level::exception, construction_source, "%s\n",
                    map_dma_text);
        fail(map_dma_text);
    }
    if ((parts.window->read(reg::memory_status) & ddr_calibrated) == 0) {
        fail(ddr_not_calibrated_text);
    }
    // Built only after the memory has reported itself calibrated, and on the register window that
    // stays with the parts.
    parts.trace = std::make_unique<trace_unit>(*parts.window, nodes, trace_unit::qb34_ddr);
    // Reset pulse as the last step: the control value goes from 4 to 5 and back to 4, which leaves
    // the engine out of reset for the base class.
    parts.window->write(reg::engine_control, reset_engine_control);
    parts.window->write(reg::engine_control, initial_engine_control);
    return parts;
}
