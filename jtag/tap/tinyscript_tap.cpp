/*
 * Drives a probe through C functions looked up in a library at run time, and wraps that driver in
 * a stack of adaptors. A scan is padded to the whole chain, written as binary digits and handed to
 * the library; the returned digits become words again, from which the addressed TAP's bits are
 * cut. The library keeps its last error per handle, so the error query has to follow a call before
 * the next call on that handle. Chain positions are checked against the declared IR lengths, and a
 * position beyond them makes a scan do nothing.
 */
#include "jtag/tap/tinyscript_tap.h"

#include "jtag/tap/tap_adaptor.h"
#include "jtag/tap/zel_fast_transfer.h"

#include "foundation/log/server_log.h"
#include "foundation/numbers/bitstream.h"
#include "foundation/os/dynamic_library.h"
#include "foundation/os/file_system.h"
#include "foundation/os/path_name.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/strings.h"
#include "jtag/tap/tap_common.h"
#include "probe_server/comms_kind.h"
#include "probe_server/server_exception.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

const char* const tinyscript_library_file = "libXQtinyscript.so";

namespace {

// The default library folder, relative to the program's own.
const char* const default_library_components[] = {"..", "..", "tinyxqscript", "release", "c"};

const char* const unknown_reset_format = "TinyTap - Unknown reset_type : %d";
const char* const unsupported_kind_format = "tinyscript_tap does not support this scan type : %d";
const char* const not_binary_format = "XQtiny returned a scan result that is not binary: \"%s\"";
const char* const short_result_format = "XQtiny returned %zu bits for a scan of %zu bits";
const char* const no_error_text = "XQtiny reported an error without a text";

// The texts that reset2 expects; tap_reset picks one from the numeric mode.
const char* const reset_async = "tap_async";
const char* const reset_sync = "tap_sync";
const char* const reset_both = "tap_both";

// Probe settings behind the side-band lines. Probes whose name begins with "xq" spell them
// with capitals.
const char* const xq_probe_prefix = "xq";
const char* const xq_hard_reset_setting = "Assert nHardReset";
const char* const xq_trst_setting = "Assert nTRST";
const char* const hard_reset_setting = "assert nhardreset";
const char* const debug_interrupt_setting = "assert dint";
const char* const trst_setting = "assert ntrst";

const char* const tinyscript_scan_log_source = "scan_sequence";
const char* const tinyscript_ir_scan_log_format = "TAP %d: IR Scan %s bits\n";
const char* const tinyscript_dr_scan_log_format = "TAP %d: DR Scan %s (%d bits)\n";
const char* const tinyscript_captured_log_format = "----->:        %s\n";

// The library's entry points. Each keeps the library loaded.
struct entry_points {
    // The names are looked up before a handle is created, so a library that lacks one of them
    // fails at this point with nothing to destroy.
    explicit entry_points(const zel::dynamic::library& library)
        : create(library, "XQtiny_Create"), connect_probe(library, "XQtiny_ConnectProbe"),
          get_last_error(library, "XQtiny_GetLastError"),
          get_last_error_string(library, "XQtiny_GetLastErrorString"),
          reset(library, "XQtiny_Reset"), reset2(library, "XQtiny_Reset2"),
          destroy(library, "XQtiny_Delete"), xq_reset(library, "XQtiny_XQReset"),
          tap_reset(library, "XQtiny_TapReset"), set_jtag_clock(library, "XQtiny_SetJTAGClock"),
          get_jtag_clock(library, "XQtiny_GetJTAGClock"), scan(library, "XQtiny_Scan"),
          read_setting(library, "XQtiny_ReadXQSetting"),
          write_setting(library, "XQtiny_WriteXQSetting") {}

    zel::dynamic::function<int()> create;
    zel::dynamic::function<int(int, const char*, int)> connect_probe;
    zel::dynamic::function<int(int)> get_last_error;
    zel::dynamic::function<const char*(int)> get_last_error_string;
    // Looked up so that a library without them is refused, but not called.
    zel::dynamic::function<int(int)> reset;
    zel::dynamic::function<int(int, const char*)> reset2;
    zel::dynamic::function<int(int)> destroy;
    zel::dynamic::function<int(int)> xq_reset;
    zel::dynamic::function<int(int)> tap_reset;
    // Clock rates cross this interface in kHz as doubles, while the TAP's own methods speak whole
    // Hz; the pointer receives the rate that the library really set.
    zel::dynamic::function<int(int, double, double*)> set_jtag_clock;
    zel::dynamic::function<int(int, double*)> get_jtag_clock;
    // Takes the IR text, then the DR text, with an empty text for a part that is not scanned. The
    // returned pointer is copied at once and not freed here.
    zel::dynamic::function<const char*(int, const char*, const char*)> scan;
    zel::dynamic::function<int(int, const char*, std::int32_t*)> read_setting;
    zel::dynamic::function<int(int, const char*, int)> write_setting;
};

// Rounds to the nearest Hz and clamps to the 32-bit range: 12.3456 kHz is 12345.6 Hz and gives
// 12346.
std::uint32_t hz_of_khz(double khz) {
    const double hz = std::round(khz * 1000.0);
    // Written as a negated comparison so that a NaN also ends here, along with zero and negative
    // rates.
    if (!(hz > 0.0)) {
        return 0;
    }
    // Converting a double beyond the target's range to an integer is undefined, so large rates are
    // cut off before the cast.
    if (hz >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(hz);
}

// Owns one library handle from construction to destruction. Calls on it throw simulator_error when
// the library reports a failure.
class tinyscript_tap : public dumb_tap {
public:
    tinyscript_tap(std::string device_name, const zel::dynamic::library& library)
        : name_(std::move(device_name)), api_(library), handle_(api_.create()) {
        // The destructor does not run for an object whose constructor throws, so the handle has to
        // be given back here if connecting or resetting fails.
        try {
            check();
            api_.connect_probe(handle_, name_.c_str(), 0);
            check();
            api_.xq_reset(handle_);
            check();
        } catch (...) {
            api_.destroy(handle_);
            throw;
        }
    }

    // The members are destroyed after this body, so the library is still loaded while the handle
    // is deleted.
    ~tinyscript_tap() override { api_.destroy(handle_); }

    std::uint32_t set_jtag_clock(std::uint32_t hz) override {
        // 0 only asks for the clock in force.
        if (hz == 0) {
            return jtag_clock();
        }
        double actual_khz = 0.0;
        // A request for 10000000 Hz is sent as 10000.0 kHz. The result is the rate the library
        // wrote back, which may differ from the one asked for.
        api_.set_jtag_clock(handle_, static_cast<double>(hz) / 1000.0, &actual_khz);
        check();
        return hz_of_khz(actual_khz);
    }

    std::uint32_t jtag_clock() const override {
        double khz = 0.0;
        api_.get_jtag_clock(handle_, &khz);
        check();
        return hz_of_khz(khz);
    }

    bool keeps_own_clock() const override { return true; }

    // An unknown mode throws before the library is called, so the probe is left as it was.
    void tap_reset(int mode) override {
        const char* name = nullptr;
        switch (mode) {
        case reset_mode::trst:
            name = reset_async;
            break;
        case reset_mode::state_machine:
            name = reset_sync;
            break;
        case reset_mode::both:
            name = reset_both;
            break;
        default:
            throw std::runtime_error(zel::format_text(unknown_reset_format, mode));
        }
        api_.reset2(handle_, name);
        check();
    }

    void set_sideband(int type, bool level) override {
        const std::string setting = tinyscript_sideband_setting(name_, type);
        // A line without a setting is skipped silently, with no call and no round trip counted.
        if (setting.empty()) {
            return;
        }
        api_.write_setting(handle_, setting.c_str(), level ? 1 : 0);
        // Counted before the check, so a call that the library reports as failed still counts as a
        // round trip.
        count_round_trip();
        check();
    }

    bool get_sideband(int type) override {
        const std::string setting = tinyscript_sideband_setting(name_, type);
        if (setting.empty()) {
            // Without a setting there is nothing to ask the probe: target power reads as on and
            // the other lines read as off.
            return type == sideband::target_power;
        }
        std::int32_t value = 0;
        api_.read_setting(handle_, setting.c_str(), &value);
        count_round_trip();
        check();
        return value != 0;
    }

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override {
        // Repeated scans arrive split by the adaptor above: one scan per call.
        if (bits == 0 || quantity == 0 || position >= declared_ir_lengths().size()) {
            // The caller's out buffer is left untouched in these cases.
            return;
        }
        // Has to come before the test for plain scan types, which would refuse these types.
        if (zel_fast_transfer::handles(type)) {
            // A fast Korva block as its list of plain scans; a status without the ready bit
            // fails it once they have run.
            const zel_fast_transfer transfer(type, bits, quantity, in, out);
            // This comes back into scan_sequence for the scans that are not paired, now with plain
            // types.
            scan_list(position, transfer.scans());
            transfer.finish(position);
            return;
        }
        if (type != scan_kind::ir_scan && type != scan_kind::dr_scan) {
            throw exceptions::simulator_error(zel::format_text(unsupported_kind_format, type));
        }
        const bool ir = type == scan_kind::ir_scan;
        const scan_data::chain_padding padding = padding_of(position, ir, select);
        const std::string text = chain_text(in, bits, padding);
        // One of the two texts stays empty, which tells the library to leave that part out. The
        // text's length is that of the padded chain, not the caller's bit count.
        const std::string captured = run_scan(ir ? text : std::string(), ir ? std::string() : text);
        if (scan_logging()) {
            if (ir) {
                log_message(no_soc, no_core, server_log_level::jtag, tinyscript_scan_log_source,
                            tinyscript_ir_scan_log_format, static_cast<int>(position),
                            text.c_str());
            } else {
                log_message(no_soc, no_core, server_log_level::jtag, tinyscript_scan_log_source,
                            tinyscript_dr_scan_log_format, static_cast<int>(position), text.c_str(),
                            static_cast<int>(text.size()));
                log_message(no_soc, no_core, server_log_level::jtag, tinyscript_scan_log_source,
                            tinyscript_captured_log_format, captured.c_str());
            }
        }
        // The reply is parsed, and its length checked, just when the caller wants the captured
        // bits.
        if (out != nullptr) {
            store(captured, text.size(), bits, padding, out);
        }
    }

    // Sends the instruction and the data in one library call, so the pair costs one round trip.
    // The instruction's length is the one declared for this position.
    void ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                    const std::uint32_t* dr_in, std::uint32_t* dr_out) override {
        const std::vector<std::uint8_t>& lengths = declared_ir_lengths();
        if (dr_bits == 0 || position >= lengths.size()) {
            return;
        }
        const unsigned ir_bits = lengths[position];
        // The temporary bit string lives until the end of this full expression, so chain_text can
        // read its words; a pointer kept beyond the statement would dangle.
        const std::string ir_text =
            chain_text(scan_data::instruction_bits(ir_value, ir_bits).words.data(), ir_bits,
                       padding_of(position, true, true));
        const scan_data::chain_padding dr_padding = padding_of(position, false, true);
        const std::string dr_text = chain_text(dr_in, dr_bits, dr_padding);
        // The one text that comes back is treated as the DR capture, so it is measured against
        // dr_text.
        const std::string captured = run_scan(ir_text, dr_text);
        log_scans(position, ir_text, dr_text, captured);
        if (dr_out != nullptr) {
            store(captured, dr_text.size(), dr_bits, dr_padding, dr_out);
        }
    }

    // The library takes an IR and a DR scan in one call: an IR scan goes with the DR scan after
    // it, so a list costs one wait per DR scan (or lone IR scan).
    void scan_list(unsigned position, const std::vector<list_scan>& scans) override {
        if (position >= declared_ir_lengths().size()) {
            return;
        }
        for (std::size_t i = 0; i < scans.size(); ++i) {
            const list_scan& scan = scans[i];
            const list_scan* next = i + 1 < scans.size() ? &scans[i + 1] : nullptr;
            // An IR scan with an out buffer cannot be paired, because the combined call's reply is
            // read as the DR capture. The list IR, DR, DR, IR with out, DR becomes four calls: one
            // pair and three single scans.
            if (scan.type == scan_kind::ir_scan && scan.bits != 0 && scan.out == nullptr &&
                next != nullptr && next->type == scan_kind::dr_scan && next->bits != 0) {
                paired_scan(position, scan, *next);
                // Skips the DR scan that has just gone out with its IR scan; the loop then steps
                // past the IR scan itself.
                ++i;
            } else {
                scan_sequence(position, scan.type, scan.bits, 1, scan.in, scan.out, true);
            }
        }
    }

    void set_timeout_factor(unsigned factor) override { timeout_factor_ = factor; }
    unsigned timeout_factor() const override { return timeout_factor_; }
    void set_poll_bits(unsigned) override {}
    bool notifies_resets() const override { return false; }
    bool high_latency() const override { return true; }

private:
    // Does the same as ir_dr_scan, except that the IR bits and their count come from the list
    // entry and not from the declared length. The caller has checked the position and that neither
    // bit count is zero.
    void paired_scan(unsigned position, const list_scan& ir, const list_scan& dr) {
        const std::string ir_text = chain_text(ir.in, ir.bits, padding_of(position, true, true));
        const scan_data::chain_padding dr_padding = padding_of(position, false, true);
        const std::string dr_text = chain_text(dr.in, dr.bits, dr_padding);
        const std::string captured = run_scan(ir_text, dr_text);
        log_scans(position, ir_text, dr_text, captured);
        if (dr.out != nullptr) {
            store(captured, dr_text.size(), dr.bits, dr_padding, dr.out);
        }
    }

    void log_scans(unsigned position, const std::string& ir_text, const std::string& dr_text,
                   const std::string& captured) const {
        if (!scan_logging()) {
            return;
        }
        log_message(no_soc, no_core, server_log_level::jtag, tinyscript_scan_log_source,
                    tinyscript_ir_scan_log_format, static_cast<int>(position), ir_text.c_str());
        log_message(no_soc, no_core, server_log_level::jtag, tinyscript_scan_log_source,
                    tinyscript_dr_scan_log_format, static_cast<int>(position), dr_text.c_str(),
                    static_cast<int>(dr_text.size()));
        log_message(no_soc, no_core, server_log_level::jtag, tinyscript_scan_log_source,
                    tinyscript_captured_log_format, captured.c_str());
    }

    // Raises the library's last error, if the last call had one.
    void check() const {
        // The error belongs to the handle's latest call, so another library call in between could
        // hide it.
        if (api_.get_last_error(handle_) == 0) {
            return;
        }
        const char* text = api_.get_last_error_string(handle_);
        // A null text is replaced, since building a string from a null pointer is undefined.
        throw exceptions::simulator_error(text != nullptr ? text : no_error_text);
    }

    // Without select the padding is empty and the caller's bits are sent as the whole chain. With
    // it the position must be in range, which the scan methods check first.
    scan_data::chain_padding padding_of(unsigned position, bool ir, bool select) const {
        if (!select) {
            return scan_data::chain_padding{};
        }
        return scan_data::select_padding(declared_ir_lengths(), position, ir);
    }

    // The chain string as binary digits, the most significant (last shifted) first.
    static std::string chain_text(const std::uint32_t* in, unsigned bits,
                                  const scan_data::chain_padding& padding) {
        const scan_data::bit_string chain = scan_data::pad(in, bits, padding);
        // Starts with all zeros and sets just the ones. In a chain of 4 bits where only bit 1 is
        // set, index 4 - 1 - 1 = 2 becomes '1' and the text is "0010".
        std::string text(chain.size, '0');
        for (std::size_t i = 0; i < chain.size; ++i) {
            if (chain.bit(i)) {
                text[chain.size - 1 - i] = '1';
            }
        }
        return text;
    }

    // Every library call waits for the probe's answer: one round trip.
    std::string run_scan(const std::string& ir, const std::string& dr) {
        const char* result = api_.scan(handle_, ir.c_str(), dr.c_str());
        count_round_trip();
        check();
        // A null reply becomes an empty text, which store then refuses as too short.
        return result != nullptr ? std::string(result) : std::string();
    }

    // Reads the returned digits ('_' and ' ' are spacing) and cuts the addressed TAP's bits
    // out of them. A reply shorter than the scan is refused: its missing bits would be invented.
    static void store(const std::string& captured, std::size_t sent_bits, unsigned bits,
                      const scan_data::chain_padding& padding, std::uint32_t* out) {
        // Spacing is dropped first so that the length check counts digits alone.
        std::string digits;
        digits.reserve(captured.size());
        for (char c : captured) {
            if (c == '_' || c == ' ') {
                continue;
            }
            if (c != '0' && c != '1') {
                throw exceptions::simulator_error(
                    zel::format_text(not_binary_format, zel::escape(captured).c_str()));
            }
            digits.push_back(c);
        }
        // 12 digits for a scan of 16 bits are refused; a longer reply is accepted and passed on
        // with its full length.
        if (digits.size() < sent_bits) {
            throw exceptions::simulator_error(
                zel::format_text(short_result_format, digits.size(), sent_bits));
        }
        const zel::bitstream chain = zel::bitstream::from_binary_text(digits);
        // Holds at least one word, so that data() points at real storage whatever the word count
        // is.
        std::vector<std::uint32_t> words(std::max<std::uint32_t>(chain.word_count(), 1), 0);
        chain.copy_words(words.data());
        scan_data::cut(words.data(), chain.length(), bits, padding, out);
    }

    // Kept after connecting because the side-band settings are chosen by the device name.
    std::string name_;
    // Must be declared before handle_: members are initialised in declaration order, and handle_
    // comes from a call through api_.
    entry_points api_;
    int handle_;
    unsigned timeout_factor_ = initial_timeout_factor;
};

} // namespace

// The prefix is compared without regard to case, so "XQ1" and "xq1" both get the capitalised
// spellings. An empty result means that the line has no setting, and the callers test for it.
std::string tinyscript_sideband_setting(const std::string& device_name, int type) {
    const bool xq_probe = zel::istarts_with(device_name, xq_probe_prefix);
    switch (type) {
    case sideband::hard_reset:
        return xq_probe ? xq_hard_reset_setting : hard_reset_setting;
    case sideband::debug_interrupt:
        // Probes with the prefix have no setting for the debug interrupt, so the line counts as
        // not offered for them.
        return xq_probe ? std::string() : debug_interrupt_setting;
    case sideband::trst:
        return xq_probe ? xq_trst_setting : trst_setting;
    default:
        return std::string();
    }
}

std::vector<std::string> tinyscript_library_directories(const config::target_settings& settings) {
    std::vector<std::string> directories = settings.search_path();
    // A configured path replaces the default folder and the system search; neither is tried after
    // it.
    if (!directories.empty()) {
        return directories;
    }
    // A program in /opt/tool/bin leads to /opt/tool/bin/../../tinyxqscript/release/c before the
    // path is made absolute.
    std::string folder = file_ops::executable_directory();
    for (const char* component : default_library_components) {
        folder = file_ops::join_path(folder, component, '/');
    }
    return {file_ops::absolute_path(folder, '/'), std::string()};
}

std::shared_ptr<tap> make_tinyscript_tap(const config::target_settings& settings) {
    const std::string name = comms_argument_of_sim(settings.sim());
    // This local object may go out of scope: the entry points inside the TAP keep the library
    // loaded.
    const zel::dynamic::library library =
        zel::dynamic::load_from(tinyscript_library_file, tinyscript_library_directories(settings));
    std::shared_ptr<tap> raw = std::make_shared<tinyscript_tap>(name, library);
    // Built from the inside out, so a request passes the adaptors in the reverse of this order.
    // repeatable_scan_adaptor has to stay above the TAP, which runs one scan per call whatever the
    // quantity.
    auto counting = std::make_shared<counting_tap_adaptor>(std::move(raw));
    auto caching = std::make_shared<ir_caching_tap_adaptor>(std::move(counting));
    auto repeating = std::make_shared<repeatable_scan_adaptor>(std::move(caching));
    return std::make_shared<zel_slow_tap_adaptor>(std::move(repeating));
}
