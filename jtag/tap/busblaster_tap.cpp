/*
 * Turns TAP operations into FTDI command batches. A scan is padded for the declared chain by
 * extended(), appended to the batch kept in the object and run by execute(); store() then cuts the
 * addressed TAP's bits out of the captured strings. Results exist only after execute(), so methods
 * keep the indexes append_read_scan() returns and look them up afterwards. The batch and two
 * scratch buffers are reused by successive operations, so operations on one object must not
 * overlap. The functions at the end find, open and name the devices.
 */
#include "jtag/tap/busblaster_tap.h"

#include "jtag/ftdi/connection_profile.h"
#include "jtag/ftdi/device_list.h"
#include "jtag/tap/tap_adaptor.h"
#include "jtag/tap/zel_fast_transfer.h"

#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "jtag/tap/tap_common.h"
#include "probe_server/comms_kind.h"
#include "probe_server/server_exception.h"

#include <boost/logic/tribool.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

const char* const connect_source = "connect_device";
const char* const found_format = "Found %d devices:\n";
const char* const device_format = "  %s\n";
const char* const no_such_device_prefix = "No such device ";
const char* const connecting_format = "Connecting to %s\n";
const char* const clock_format = "  jtag-clock=%dHz\n";
const char* const layout_format = "  ftdi-layout=%s\n";
const char* const actual_layout_format = "  actual ftdi-layout=%s\n";
const char* const probe_name_prefix = "BusBlaster ";

const char* const scan_log_source = "log";
const char* const ir_scan_log_format = "IR Scan %s\n";
const char* const dr_scan_log_format = "DR Scan %s\n";
const char* const captured_log_format = "----->:          %s\n";
const char* const outside_chain_format = "TAP %u is outside the declared chain of %zu TAPs";

// How long tap_reset() holds the TRST line low.
constexpr auto trst_pulse = std::chrono::milliseconds(100);

// A FASTDATA access: the processor-access flag (bit 0) and 32 data bits.
constexpr unsigned fastdata_bits = 33;

// Side-band line types mapped to the FTDI signals; -1 where the probe has no line.
int signal_of_line(int type) {
    switch (type) {
    case sideband::hard_reset:
        return static_cast<int>(ftdi::signal::nsrst);
    case sideband::debug_interrupt:
        return static_cast<int>(ftdi::signal::dint);
    case sideband::trst:
        return static_cast<int>(ftdi::signal::ntrst);
    default:
        return -1;
    }
}

zel::bitstream to_bitstream(const scan_data::bit_string& bits) {
    return zel::bitstream(bits.words.data(), static_cast<std::uint32_t>(bits.size));
}

// Positions are checked against declared_ir_lengths(), so with no chain declared even position 0
// is out of range. Ordinary scans and fast Korva blocks then return without doing anything, while
// FASTDATA transfers raise a probe error.
class busblaster_tap : public dumb_tap {
public:
    busblaster_tap(std::string device_name, std::shared_ptr<ftdi::device> device)
        : name_(std::move(device_name)), device_(std::move(device)) {
        // Tests the member, not the parameter: the parameter has been moved from by now.
        if (!device_) {
            throw std::invalid_argument("a BusBlaster TAP needs an FTDI device");
        }
    }

    std::uint32_t set_jtag_clock(std::uint32_t hz) override {
        // 0 only asks for the clock in force; the divider would take it as "slowest".
        if (hz == 0) {
            return device_->frequency();
        }
        return device_->set_frequency(hz);
    }

    std::uint32_t jtag_clock() const override { return device_->frequency(); }
    bool keeps_own_clock() const override { return true; }

    // Pulses TRST only for the two modes that ask for it, then runs the device's own TAP reset
    // whatever the mode. A signal change reaches the pins through write_gpio(), so both edges need
    // their own call, with the sleep between them.
    void tap_reset(int mode) override {
        if (mode == reset_mode::trst || mode == reset_mode::both) {
            const int ntrst = static_cast<int>(ftdi::signal::ntrst);
            device_->set_signal(ntrst, false);
            device_->write_gpio();
            std::this_thread::sleep_for(trst_pulse);
            device_->set_signal(ntrst, true);
            device_->write_gpio();
        }
        device_->reset_tap();
    }

    void set_sideband(int type, bool level) override {
        const int signal = signal_of_line(type);
        if (signal < 0) {
            return;
        }
        device_->set_signal(signal, level);
        device_->write_gpio();
    }

    bool get_sideband(int type) override {
        const int signal = signal_of_line(type);
        if (signal < 0) {
            // Without a line to read, target power is reported as present and other unmapped types
            // as low.
            return type == sideband::target_power;
        }
        device_->read_gpio();
        count_round_trip();
        // The level can be undetermined as well as high or low; comparing with true and converting
        // to bool makes only a definite high count as true.
        return static_cast<bool>(device_->signal(signal) == true);
    }

    // Sorts the scan kinds onto the private helpers. A kind that falls to the default is ignored
    // without an error, and out keeps its old content.
    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override {
        switch (type) {
        case scan_kind::dr_scan:
        case scan_kind::ir_scan:
            scan(position, type == scan_kind::ir_scan, bits, quantity, in, out, select);
            break;
        case scan_kind::mips_fast_w:
            fastdata_write(position, quantity, in);
            break;
        case scan_kind::mips_fast_r:
            fastdata_read(position, quantity, out);
            break;
        case scan_kind::zel_fast_r:
        case scan_kind::zel_fast_w:
            zel_fast(position, type, bits, quantity, in, out);
            break;
        default:
            // The polled Korva transfers arrive emulated by the adaptor above; the rest is not
            // offered by this probe.
            break;
        }
    }

    // Puts the IR load and the DR scan into one batch, so the pair costs at most one round trip,
    // and none when dr_out is null. A zero-length DR scan or an undeclared position drops the
    // whole operation, the IR load included.
    void ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                    const std::uint32_t* dr_in, std::uint32_t* dr_out) override {
        const std::vector<std::uint8_t>& lengths = declared_ir_lengths();
        if (dr_bits == 0 || position >= lengths.size()) {
            return;
        }
        const unsigned ir_bits = lengths[position];
        // The temporary from instruction_bits() lives until the end of this statement, and
        // extended() has copied its words into a stream of its own by then. The same copy lets the
        // next call reuse the padding buffer for the DR value.
        const zel::bitstream ir =
            extended(scan_data::instruction_bits(ir_value, ir_bits).words.data(), ir_bits, position,
                     true, true);
        const zel::bitstream dr = extended(dr_in, dr_bits, position, false, true);
        if (scan_logging()) {
            log_scan(ir_scan_log_format, ir);
            log_scan(dr_scan_log_format, dr);
        }
        ftdi::command_batch& batch = fresh_batch();
        // A chain of zero-length instruction registers has no IR scan to make.
        if (ir.length() != 0) {
            ftdi::append_write_scan(batch, ftdi::instruction_register, ir);
        }
        // An index into batch.reads, meaningful only when dr_out is set; the result behind it is
        // filled in by execute().
        std::size_t read = 0;
        if (dr_out != nullptr) {
            read = ftdi::append_read_scan(batch, ftdi::data_register, dr);
        } else {
            ftdi::append_write_scan(batch, ftdi::data_register, dr);
        }
        execute(batch);
        if (dr_out != nullptr) {
            const zel::bitstream& captured = batch.reads[read].result;
            if (scan_logging()) {
                log_scan(captured_log_format, captured);
            }
            store(captured, dr_bits, position, false, true, dr_out);
        }
    }

    // The whole list in one batch: one USB round trip when any scan reads.
    void scan_list(unsigned position, const std::vector<list_scan>& scans) override {
        if (position >= declared_ir_lengths().size()) {
            return;
        }
        ftdi::command_batch& batch = fresh_batch();
        // Pairs a scan that wants data with its read index. The pointers refer to elements of
        // scans, which stays unchanged for the whole call.
        std::vector<std::pair<const list_scan*, std::size_t>> reads;
        for (const list_scan& scan : scans) {
            if (scan.bits == 0 ||
                (scan.type != scan_kind::ir_scan && scan.type != scan_kind::dr_scan)) {
                continue;
            }
            const bool ir = scan.type == scan_kind::ir_scan;
            const zel::bitstream value = extended(scan.in, scan.bits, position, ir, true);
            if (scan_logging()) {
                log_scan(ir ? ir_scan_log_format : dr_scan_log_format,
                         zel::bitstream(scan.in, scan.bits));
            }
            const bool reg = ir ? ftdi::instruction_register : ftdi::data_register;
            // A scan without an out buffer goes in as a plain write. A list of an IR load and two
            // DR reads makes three commands but two entries here, and a list with no out buffer at
            // all does not wait for the chip.
            if (scan.out != nullptr) {
                reads.emplace_back(&scan, ftdi::append_read_scan(batch, reg, value));
            } else {
                ftdi::append_write_scan(batch, reg, value);
            }
        }
        execute(batch);
        for (const auto& read : reads) {
            const zel::bitstream& captured = batch.reads[read.second].result;
            if (scan_logging()) {
                log_scan(captured_log_format, captured);
            }
            // The true matches the select flag given to extended() above: padding and cutting must
            // agree, or the wrong bits would be taken from the chain string.
            store(captured, read.first->bits, position, read.first->type == scan_kind::ir_scan,
                  true, read.first->out);
        }
    }

    unsigned max_block_words() const override { return default_max_block_words; }
    void set_timeout_factor(unsigned factor) override { timeout_factor_ = factor; }
    unsigned timeout_factor() const override { return timeout_factor_; }
    void set_poll_bits(unsigned) override {}
    bool notifies_resets() const override { return false; }
    bool fpga_accelerated() const override { return false; }
    bool high_latency() const override { return true; }

private:
    // A fast Korva block: its scans go out as one list, so the whole block is one batch and one
    // USB round trip; a status without the ready bit fails it once the batch has run.
    void zel_fast(unsigned position, int type, unsigned bits, unsigned quantity,
                  const std::uint32_t* in, std::uint32_t* out) {
        if (bits == 0 || quantity == 0 || position >= declared_ir_lengths().size()) {
            return;
        }
        const zel_fast_transfer transfer(type, bits, quantity, in, out);
        // finish() judges the results, so it has to follow scan_list(), which fills them in.
        // transfer must stay alive across both calls because it provides the scans.
        scan_list(position, transfer.scans());
        transfer.finish(position);
    }

    // IR or DR scans with read-back, all in one batch.
    void scan(unsigned position, bool ir, unsigned bits, unsigned quantity, const std::uint32_t* in,
              std::uint32_t* out, bool select) {
        if (bits == 0 || quantity == 0 || position >= declared_ir_lengths().size()) {
            return;
        }
        // Items lie in in and out at whole-word steps. For 40-bit items the stride is 2, so three
        // items start at words 0, 2 and 4.
        const std::size_t stride = scan_data::word_count(bits);
        ftdi::command_batch& batch = fresh_batch();
        std::vector<std::size_t> reads;
        reads.reserve(quantity);
        for (unsigned k = 0; k < quantity; ++k) {
            const std::uint32_t* item = in != nullptr ? in + k * stride : nullptr;
            const zel::bitstream value = extended(item, bits, position, ir, select);
            // Only the first item's input is logged, without chain padding; the captured strings
            // below are logged for each item, padding included.
            if (k == 0 && scan_logging()) {
                log_scan(ir ? ir_scan_log_format : dr_scan_log_format, zel::bitstream(item, bits));
            }
            // Appended as a read even when out is null, so such a scan still waits for the answer
            // and counts a round trip; the captured bits are then dropped.
            reads.push_back(ftdi::append_read_scan(
                batch, ir ? ftdi::instruction_register : ftdi::data_register, value));
        }
        execute(batch);
        if (out == nullptr) {
            return;
        }
        for (unsigned k = 0; k < quantity; ++k) {
            const zel::bitstream& captured = batch.reads[reads[k]].result;
            if (scan_logging()) {
                log_scan(captured_log_format, captured);
            }
            store(captured, bits, position, ir, select, out + k * stride);
        }
    }

    // quantity FASTDATA writes, each a processor-access flag of 0 and one data word, followed
    // by one Run-Test/Idle clock.
    void fastdata_write(unsigned position, unsigned quantity, const std::uint32_t* in) {
        if (quantity == 0) {
            return;
        }
        // Comes after the zero-quantity exit, so an empty transfer at a bad position raises
        // nothing. Unlike scan(), a real transfer at a bad position is an error rather than a
        // silent return.
        check_position(position);
        ftdi::command_batch& batch = fresh_batch();
        for (unsigned k = 0; k < quantity; ++k) {
            std::uint32_t words[2] = {0, 0};
            const std::uint32_t data = in != nullptr ? in[k] : 0;
            // Makes room for the flag in bit 0, which stays 0, and carries the data's top bit into
            // the second word. Data 0x80000001 gives words 0x00000002 and 0x00000001, 33 bits in
            // all.
            words[0] = data << 1;
            words[1] = data >> 31;
            ftdi::append_write_scan(batch, ftdi::data_register,
                                    extended(words, fastdata_bits, position, false, true));
            ftdi::append_idle_clocks(batch, 1);
        }
        execute(batch);
    }

    void fastdata_read(unsigned position, unsigned quantity, std::uint32_t* out) {
        if (quantity == 0) {
            return;
        }
        check_position(position);
        ftdi::command_batch& batch = fresh_batch();
        std::vector<std::size_t> reads;
        reads.reserve(quantity);
        // The outgoing string is the same for each item, so it is padded once and appended
        // quantity times.
        const zel::bitstream zeros = extended(nullptr, fastdata_bits, position, false, true);
        for (unsigned k = 0; k < quantity; ++k) {
            reads.push_back(ftdi::append_read_scan(batch, ftdi::data_register, zeros));
            ftdi::append_idle_clocks(batch, 1);
        }
        execute(batch);
        if (out == nullptr) {
            return;
        }
        for (unsigned k = 0; k < quantity; ++k) {
            std::uint32_t words[2] = {0, 0};
            store(batch.reads[reads[k]].result, fastdata_bits, position, false, true, words);
            // Undoes the one-bit shift of fastdata_write(): the flag in bit 0 is dropped and bit
            // 32 returns as bit 31. Captured words 0x00000002 and 0x00000001 give 0x80000001.
            out[k] = (words[0] >> 1) | (words[1] << 31);
        }
    }

    // The batch kept for the TAP, emptied: an operation's commands and reads grow into storage
    // the operations before it left, rather than into new blocks every scan. One operation
    // builds and runs its batch at a time.
    ftdi::command_batch& fresh_batch() {
        batch_.commands.clear();
        batch_.reads.clear();
        return batch_;
    }

    // A batch with reads waits for the chip's answer: one USB round trip. Writes alone go out
    // without waiting.
    void execute(ftdi::command_batch& batch) {
        device_->execute(batch);
        if (!batch.reads.empty()) {
            count_round_trip();
        }
    }

    // The test also fails on an empty chain, where taps is 0. The message names the position and
    // the number of declared TAPs.
    void check_position(unsigned position) const {
        const std::size_t taps = declared_ir_lengths().size();
        if (position >= taps) {
            exceptions::raise_probe_error(tap_failure_code,
                                          zel::format_text(outside_chain_format, position, taps));
        }
    }

    // The chain string of a scan of bits bits at position: in select mode with the other TAPs'
    // BYPASS bits around it.
    zel::bitstream extended(const std::uint32_t* in, unsigned bits, unsigned position, bool ir,
                            bool select) const {
        // Stays at its default when select is false: the caller's bits are then taken as the
        // string for the whole chain.
        scan_data::chain_padding padding;
        if (select) {
            padding = scan_data::select_padding(declared_ir_lengths(), position, ir);
        }
        // Padded in a buffer kept for the TAP: the bit stream copies the words it needs.
        scan_data::pad_into(in, bits, padding, extended_chain_);
        return to_bitstream(extended_chain_);
    }

    // Cuts the addressed TAP's bits out of a captured chain string into word_count(bits) words.
    void store(const zel::bitstream& captured, unsigned bits, unsigned position, bool ir,
               bool select, std::uint32_t* out) const {
        scan_data::chain_padding padding;
        if (select) {
            padding = scan_data::select_padding(declared_ir_lengths(), position, ir);
        }
        // The words go through a buffer kept for the TAP: a block's items allocate nothing each.
        std::vector<std::uint32_t>& words = store_words_;
        // At least one word is kept, so the buffer is never empty even for a capture without bits.
        // The assignment also clears what the previous item left behind.
        words.assign(std::max<std::uint32_t>(captured.word_count(), 1), 0);
        captured.copy_words(words.data());
        scan_data::cut(words.data(), captured.length(), bits, padding, out);
    }

    static void log_scan(const char* format, const zel::bitstream& bits) {
        log_message(no_soc, no_core, server_log_level::jtag, scan_log_source, format,
                    bits.to_binary_text().c_str());
    }

    std::string name_;
    std::shared_ptr<ftdi::device> device_;
    unsigned timeout_factor_ = initial_timeout_factor;
    // Scratch space that the const methods store() and extended() overwrite on each call; nothing
    // in it is valid from one call to the next.
    mutable std::vector<std::uint32_t> store_words_;
    mutable scan_data::bit_string extended_chain_;
    ftdi::command_batch batch_;
};

} // namespace

std::shared_ptr<tap> make_busblaster_tap(const std::string& device_name,
                                         std::shared_ptr<ftdi::device> device) {
    // The device pointer is moved down into the TAP, whose constructor throws
    // std::invalid_argument if it is null; no adaptor is built then.
    std::shared_ptr<tap> raw = std::make_shared<busblaster_tap>(device_name, std::move(device));
    auto counting = std::make_shared<counting_tap_adaptor>(std::move(raw));
    auto caching = std::make_shared<ir_caching_tap_adaptor>(std::move(counting));
    return std::make_shared<zel_slow_tap_adaptor>(std::move(caching));
}

// Logs the device list before searching it, so the log shows what was connected even when the
// named probe is not found and this throws.
std::shared_ptr<tap> make_busblaster_tap(const config::target_settings& settings) {
    const std::string name = comms_argument_of_sim(settings.sim());
    const std::uint32_t hz =
        settings.jtag_clock() != 0 ? settings.jtag_clock() : busblaster_default_clock_hz;
    const std::string layout = settings.ftdi_layout();

    zel::null_progress quiet;
    const std::vector<ftdi::device_info> devices = ftdi::list_devices(quiet);
    log_message(no_soc, no_core, server_log_level::info, connect_source, found_format,
                static_cast<int>(devices.size()));
    for (const ftdi::device_info& device : devices) {
        log_message(no_soc, no_core, server_log_level::info, connect_source, device_format,
                    ftdi::device_description(device).c_str());
    }
    // found is an iterator into devices, so the vector has to live until open_device() below has
    // been called.
    const auto found = ftdi::find_device(devices, ftdi::parse_device_id(name));
    if (found == devices.end()) {
        throw std::runtime_error(no_such_device_prefix + name);
    }

    log_message(no_soc, no_core, server_log_level::info, connect_source, connecting_format,
                name.c_str());
    // The format prints a signed int, so a larger frequency is capped for the log line only;
    // open_device() gets the full value.
    log_message(no_soc, no_core, server_log_level::info, connect_source, clock_format,
                static_cast<int>(std::min<std::uint32_t>(hz, std::numeric_limits<int>::max())));
    log_message(no_soc, no_core, server_log_level::info, connect_source, layout_format,
                layout.c_str());
    // Selected here just to log which profile the layout setting leads to for this device;
    // open_device() is given the layout text, not this profile.
    const ftdi::connection_profile profile = ftdi::select_profile(layout, found->name);
    log_message(no_soc, no_core, server_log_level::info, connect_source, actual_layout_format,
                ftdi::profile_text(profile).c_str());

    return make_busblaster_tap(name, ftdi::open_device(*found, hz, false, layout));
}

// Lists the devices anew on each call and opens none of them. No devices gives an empty list.
std::vector<std::string> busblaster_probe_names(zel::progress& progress) {
    std::vector<std::string> names;
    for (const ftdi::device_info& device : ftdi::list_devices(progress)) {
        names.push_back(probe_name_prefix + ftdi::display_name(device));
    }
    return names;
}
