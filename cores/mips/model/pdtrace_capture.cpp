/*
 * Drives trace capture through the probe: commands come in through configure_trace, which picks
 * the DDR path or the small-buffer path by probe model. A start stops older work, configures the
 * probe and then issues the command; a stop records where the captured data lies, and later reads
 * rely on that record. The record is shared by all captures in the process, while the state, unit
 * size and pause flags belong to one object. Polling reports progress, and monitor_trace_data has
 * to be called repeatedly to notice a finished transfer, a lost clock, an overflow or a stream
 * that needs pausing.
 */
#include "cores/mips/model/pdtrace_capture.h"

#include "cores/access/target_comms.h"
#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/mips_core.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace pdtrace_text {
// Two of these texts, wrong_revision and overflow_format, are format strings that take one
// argument each; changing their conversions means changing the calls too.
const char* const streaming_refusal = "Not available in Continuous Streaming mode\n";
const char* const unknown_command = "Unknown trace command";
const char* const not_calibrated = "FPGA is not calibrated.";
const char* const busy = "Trace is busy.";
const char* const clock_not_calibrated = "FPGA is not calibrated for that specific trace clock.";
const char* const buffer_too_big = "Trying to set a buffer bigger than the DDR size";
const char* const wrong_revision = "Wrong PDTrace revision number %d";
const char* const not_through_sockets = "Connection should always be through sockets";
const char* const wrong_port = "Trace through sockets should always use 5511 port";
const char* const read_while_streaming = "Command not available in Continuous Streaming mode";
const char* const offset_too_big = "offset should be less than the captured trace data";
const char* const read_past_buffer = "offset + length exceeds allocated trace buffer size";
const char* const length_too_big = "length should be less than the trace buffer size";
const char* const count_needs_qb34 = "Command available only on Quillbox34XXX";
const char* const count_while_active = "Command not available while trace is active";
const char* const count_while_busy = "Command not available while trace is busy";
const char* const pll_unlocked = "Trace clock is not stable, PLL failed to remain locked\n";
const char* const overflow_format = "PDtrace Overflow (dma_status: %08x)\n";
const char* const safe_to_continue = "It's safe to continue\n";
} // namespace pdtrace_text

namespace {

// Probe trace actions.
namespace action {
constexpr std::uint32_t stop = 0;
constexpr std::uint32_t dma_status = 1;
constexpr std::uint32_t pause_stream = 4;
constexpr std::uint32_t port_width = 5;
constexpr std::uint32_t trace_format = 6;
constexpr std::uint32_t buffer_units = 7;
constexpr std::uint32_t captured_bytes = 8;
constexpr std::uint32_t trace_clock = 10;
constexpr std::uint32_t status_word = 12;
constexpr std::uint32_t fill_level = 14;
} // namespace action

// Probe trace status queries.
namespace query {
constexpr std::uint32_t running = 0;
constexpr std::uint32_t fpga_version = 1;
constexpr std::uint32_t wrapped = 2;
constexpr std::uint32_t transferred = 3;
constexpr std::uint32_t pll_locked = 4;
} // namespace query

// Probe trace commands beyond the three starts.
namespace command {
constexpr std::uint32_t send_data = 4;
constexpr std::uint32_t read_address = 6;
constexpr std::uint32_t count = 7;
} // namespace command

// What a read must stop first: a capture that still fills the buffer.
constexpr std::uint64_t running_must_stop = 2;

constexpr std::uint32_t small_buffer_bytes = 0x10000;
constexpr std::uint32_t socket_port = 5511;
constexpr std::uint32_t dbu_tf_config = 7687;
constexpr std::uint32_t unknown_trace_clock = 64;
constexpr std::uint32_t default_format = 4;
constexpr std::uint32_t default_port_width = 4;

// Fallback for a capture built without a description; being static, it can be handed out by
// reference for the life of the program.
const core_tap_description& default_description() {
    static const core_tap_description description;
    return description;
}

[[noreturn]] void refuse(std::uint8_t code, const std::string& text) {
    exceptions::raise_category_error(code, text);
}

// Bytes in one buffer unit for each probe model. An unlisted model gets 0, which makes
// buffer_size() 0 as well.
std::uint32_t units_of_model(std::uint8_t model) {
    switch (model) {
    case 56:
        return 0x10000;
    case 57:
        return 0x20000;
    case 58:
        return 0x400000;
    default:
        return 0;
    }
}

bool dbu_kind(std::uint32_t access_kind) {
    return access_kind == tdd::tap_types::mips_oci ||
           access_kind == tdd::tap_types::mips_oci_behind_mux ||
           access_kind == tdd::tap_types::mips_oci_apb;
}

} // namespace

// Members are initialised in the order the class declares them, so description_ must be declared
// before probe_model_, and that before buffer_units_ and unit_size_. The description method falls
// back to the default when the pointer is null. Starting sizes are 64 KiB for model 56, 2 MiB for
// 57 and 64 MiB for 58. The clock is a replaceable callable, so the busy wait need not depend on
// real time.
pdtrace_capture::pdtrace_capture(std::uint32_t soc, std::uint32_t core_number, mips_core& owner,
                                 std::shared_ptr<target_comms> comms,
                                 std::shared_ptr<const core_tap_description> description)
    : soc_(soc), core_number_(core_number), owner_(owner), comms_(std::move(comms)),
      description_(std::move(description)), probe_model_(this->description().probe_model),
      buffer_units_(units_of_model(probe_model_)), unit_size_(probe_model_ == 56 ? 1 : 16),
      clock_([] { return std::chrono::steady_clock::now(); }) {
    try {
        fpga_version_ =
            static_cast<std::uint32_t>(comms_->trace_status(query::fpga_version).value_or(0));
    } catch (const std::exception&) {
        // A probe without trace logic cannot tell its version.
        fpga_version_ = 0;
    }
}

// One record for the whole process, so a capture stopped through one core's object can be located
// and read through another's.
pdtrace_probe_state& pdtrace_capture::probe_state() {
    static pdtrace_probe_state state;
    return state;
}

const core_tap_description& pdtrace_capture::description() const {
    return description_ ? *description_ : default_description();
}

std::uint64_t pdtrace_capture::buffer_size() const noexcept {
    // Widened before multiplying, so the product is formed in 64 bits.
    return std::uint64_t{buffer_units_} * unit_size_;
}

std::uint64_t pdtrace_capture::status(std::uint32_t which) {
    return comms_->trace_status(which).value_or(0);
}

bool pdtrace_capture::capture_running() {
    return status(query::running) != 0;
}

bool pdtrace_capture::buffer_wrapped() {
    return status(query::wrapped) != 0;
}

bool pdtrace_capture::pdtrace_present() const {
    return (owner_.config(3) & 1u) != 0;
}

// The description's trace option goes above bit 7: option 0x03 with trace_option 0x12 gives
// 0x1203. The option is not masked, so it has to fit in 8 bits to stay clear of the other part.
std::uint32_t pdtrace_capture::command_word(std::uint32_t option) const {
    return option | (description().trace_option << 8);
}

// The meaning of the words depends on the command: for a start, w1 is the option, w2 the buffer
// units (or the socket flag on model 56) and w3 the port; for a read, w2 is the length and w4 the
// offset. The return value depends only on the probe kind, not on the command.
std::uint32_t pdtrace_capture::configure_trace(std::uint32_t cmd, std::uint32_t w1,
                                               std::uint32_t w2, std::uint32_t w3,
                                               std::uint64_t w4) {
    // A stop stays possible while streaming, since only commands 4 and 5 are turned away here.
    if (state_ == streaming && (cmd == 4 || cmd == 5)) {
        refuse(exceptions::code::not_available, pdtrace_text::streaming_refusal);
    }
    switch (cmd) {
    case 0:
        stop_capture();
        break;
    case 5:
        comms_->trace_action(action::status_word);
        break;
    case 4:
        if (ddr_probe()) {
            read_captured(w2, w4);
        } else if (probe_model_ == 56) {
            read_small_buffer(w2, w4);
        } else {
            refuse(exceptions::code::not_available, pdtrace_text::unknown_command);
        }
        break;
    case 1:
    case 2:
    case 3:
        if (ddr_probe()) {
            start_capture(cmd, w1, w2);
        } else if (probe_model_ == 56) {
            socket_capture(cmd, w1, w2, w3);
        } else {
            refuse(exceptions::code::not_available, pdtrace_text::unknown_command);
        }
        break;
    default:
        refuse(exceptions::code::not_available, pdtrace_text::unknown_command);
    }
    return ddr_probe() ? 128 : 64;
}

void pdtrace_capture::stop_capture() {
    // The probe is stopped before its counters are read, so that the size and position recorded
    // below belong to the ended capture.
    comms_->trace_action(action::stop);
    pdtrace_probe_state& probe = probe_state();
    if (state_ == single) {
        // A single capture starts at the beginning of the buffer and ends when it is full, so its
        // data needs no rotation.
        probe.start_offset = 0;
        probe.captured_size =
            buffer_wrapped()
                ? buffer_size()
                : static_cast<std::uint32_t>(comms_->trace_action(action::captured_bytes));
    } else if (state_ == circular) {
        if (buffer_wrapped()) {
            // The oldest data sits right after the last word written.
            probe.start_offset =
                static_cast<std::uint32_t>(comms_->trace_action(action::captured_bytes));
            probe.captured_size = buffer_size();
        } else {
            probe.start_offset = 0;
            probe.captured_size =
                static_cast<std::uint32_t>(comms_->trace_action(action::captured_bytes));
        }
    } else {
        // From any other state the shared record is left as it was, so stopping a stream or a
        // transfer does not disturb the location of an earlier capture.
        state_ = idle;
        return;
    }
    probe.last_reported_size = probe.captured_size;
    state_ = idle;
}

void pdtrace_capture::start_capture(std::uint32_t cmd, std::uint32_t option, std::uint32_t units) {
    const std::int32_t calibration = description().trace_calibration;
    // A value of -1 skips the test; otherwise the low 12 bits must be 31 or less, so 0x1F passes
    // and 0x20 is refused.
    if (calibration != -1 && (static_cast<std::uint32_t>(calibration) & 0xFFFu) > 31) {
        refuse(exceptions::code::command_fatal, pdtrace_text::not_calibrated);
    }
    if (state_ == single || state_ == circular || state_ == streaming) {
        // This core's own capture is stopped for the new one (as configuring would anyway);
        // the wait below is for a capture the probe still runs for someone else.
        stop_capture();
    }
    if (capture_running()) {
        // Polls without sleeping until the probe is free or busy_wait has passed; running stays
        // true only on a timeout.
        const auto deadline = clock_() + busy_wait;
        bool running = true;
        while (running && clock_() < deadline) {
            running = capture_running();
        }
        if (running) {
            refuse(exceptions::code::command_fatal, pdtrace_text::busy);
        }
    }
    std::uint32_t word = command_word(option);
    try {
        // Configuration must come before the start command, and the state changes only once the
        // probe has taken that command. The command number itself becomes the state, so the start
        // commands and the state constants have to keep the same values.
        configure(cmd, units);
        comms_->trace_command(cmd, &word);
        state_ = static_cast<std::int32_t>(cmd);
    } catch (const exceptions::base_exception&) {
        // A failure may come after the probe was partly set up or started, hence the stop. A
        // base_exception keeps its own category, while other standard exceptions are turned into
        // command_fatal.
        state_ = idle;
        comms_->trace_action(action::stop);
        throw;
    } catch (const std::exception& e) {
        state_ = idle;
        comms_->trace_action(action::stop);
        refuse(exceptions::code::command_fatal, e.what());
    }
}

void pdtrace_capture::configure(std::uint32_t cmd, std::uint32_t units) {
    // Start_capture has already ended the three capture states; this also ends a transfer being
    // sent or an overflow.
    if (state_ != idle) {
        stop_capture();
    }
    // Has to follow the stop above, which writes the size of the old capture into this same field.
    probe_state().last_reported_size = 0;
    const core_tap_description& tap = description();
    pause_allowed_ = tap.pause_allowed != 0;
    const bool pdtrace = pdtrace_present();
    if (pdtrace && tap.calibrated_trace_clock != tap.trace_clock) {
        refuse(exceptions::code::command_fatal, pdtrace_text::clock_not_calibrated);
    }
    if (cmd == streaming) {
        // Streaming uses a single unit whatever size was asked for.
        unit_size_ = 1;
        comms_->trace_action(action::buffer_units, 1);
    } else if (units != 0 && units != unit_size_) {
        const std::uint32_t limit = probe_model_ == 58 ? 16 : 128;
        if (units > limit) {
            refuse(exceptions::code::bad_parameter, pdtrace_text::buffer_too_big);
        }
        // With PDtrace on model 57 the request counts in steps of 32 units: 4 becomes 128, and 128
        // units of 0x20000 bytes make 16 MiB. The limit is checked against the number before
        // scaling.
        const std::uint32_t value = probe_model_ == 57 && pdtrace ? units * 32 : units;
        unit_size_ = value;
        comms_->trace_action(action::buffer_units, value);
    }
    // Without PDtrace there is no trace configuration to read from the core, so fixed clock, width
    // and format values are sent.
    if (!pdtrace) {
        comms_->trace_action(action::trace_clock, unknown_trace_clock);
        comms_->trace_action(action::port_width, default_port_width);
        comms_->trace_action(action::trace_format, default_format);
        return;
    }
    comms_->trace_action(action::trace_clock, owner_.config_record().trace_word_length);
    std::uint32_t format = 0;
    std::uint32_t width = 0;
    if (dbu_kind(owner_.access_kind())) {
        const comms::register_entry entry{dbu_tf_config, 4};
        std::uint32_t value = 0;
        comms::register_list list(&entry, 1, &value, 1);
        comms_->read_register_list(0, list);
        // Bits 25:24 select formats 5 to 8 and bits 7:6 the port width.
        format = ((value >> 24) & 3u) + 5;
        width = (value >> 6) & 3u;
    } else {
        const std::uint32_t tcbconfig = owner_.config_record().tcbconfig;
        // The low four bits are the PDtrace revision, and bits 10:9 the port width: 0x205 gives
        // revision 5, format 5 and width 1.
        const std::uint32_t revision = tcbconfig & 0xFu;
        if (revision < 5) {
            format = 4;
        } else if (revision == 5) {
            format = 5;
        } else {
            refuse(exceptions::code::command_fatal,
                   zel::format_text(pdtrace_text::wrong_revision, static_cast<int>(revision)));
        }
        width = (tcbconfig >> 9) & 3u;
    }
    comms_->trace_action(action::port_width, width);
    comms_->trace_action(action::trace_format, format);
}

void pdtrace_capture::socket_capture(std::uint32_t cmd, std::uint32_t option, std::uint32_t flag,
                                     std::uint32_t port) {
    if (flag != 0) {
        refuse(exceptions::code::bad_parameter, pdtrace_text::not_through_sockets);
    }
    // Port 0 means no preference. The argument is only checked; the port kept in trace_port_ comes
    // from the description.
    if (port != 0 && port != socket_port) {
        refuse(exceptions::code::bad_parameter, pdtrace_text::wrong_port);
    }
    const core_tap_description& tap = description();
    pause_allowed_ = tap.pause_allowed != 0;
    trace_port_ = tap.trace_port;
    std::uint32_t word = command_word(option);
    try {
        comms_->trace_command(cmd, &word);
        state_ = static_cast<std::int32_t>(cmd);
    } catch (const exceptions::base_exception&) {
        state_ = idle;
        throw;
    } catch (const std::exception& e) {
        state_ = idle;
        refuse(exceptions::code::not_available, e.what());
    }
}

void pdtrace_capture::read_captured(std::uint64_t length, std::uint64_t offset) {
    if (state_ == streaming) {
        refuse(exceptions::code::not_available, pdtrace_text::read_while_streaming);
    }
    const pdtrace_probe_state& probe = probe_state();
    const std::uint64_t size = buffer_size();
    // An offset equal to the captured size is accepted.
    if (offset > probe.captured_size) {
        refuse(exceptions::code::bad_parameter, pdtrace_text::offset_too_big);
    }
    if (length + offset > size) {
        refuse(exceptions::code::bad_parameter, pdtrace_text::read_past_buffer);
    }
    // Narrower than capture_running(), which takes any nonzero status as running; only this value
    // makes a read stop the probe first.
    if (status(query::running) == running_must_stop) {
        stop_capture();
    }
    // Offsets count from the oldest byte, so the start is added and the sum wrapped: in a
    // 0x200000-byte buffer starting at 0x1FFF80, offset 0x100 reads from 0x80.
    std::uint32_t address = static_cast<std::uint32_t>((offset + probe.start_offset) % size);
    comms_->trace_command(command::read_address, &address);
    std::uint64_t sent = 0;
    const bool captured = probe.captured_size != 0;
    if (length != 0) {
        // A request is cut to what was captured: 200 bytes at offset 900 of 1000 become 100. With
        // nothing recorded as captured, the requested length goes out unchanged, and length 0 asks
        // for the whole capture.
        sent = captured ? std::min(length, probe.captured_size - offset) : length;
    } else if (captured) {
        sent = std::min(size, probe.captured_size);
    }
    std::uint32_t word = static_cast<std::uint32_t>(sent);
    comms_->trace_command(command::send_data, &word);
    // The transfer goes on after this returns; monitor_trace_data puts the state back to idle once
    // the probe no longer runs.
    state_ = sending;
}

void pdtrace_capture::read_small_buffer(std::uint64_t length, std::uint64_t offset) {
    if (state_ != idle) {
        comms_->trace_action(action::stop);
    }
    if (length > small_buffer_bytes) {
        refuse(exceptions::code::bad_parameter, pdtrace_text::length_too_big);
    }
    // The limit here is the probe's own transfer counter, not the shared record that the DDR path
    // uses.
    const std::uint64_t captured = status(query::transferred);
    if (offset > captured) {
        refuse(exceptions::code::bad_parameter, pdtrace_text::offset_too_big);
    }
    // Offset first, then length; length 0 asks for the full 64 KiB.
    std::uint32_t words[2] = {static_cast<std::uint32_t>(offset),
                              length == 0 ? small_buffer_bytes
                                          : static_cast<std::uint32_t>(length)};
    comms_->trace_command(command::send_data, words);
}

void pdtrace_capture::poll_trace(trace_poll_result& result) {
    result.trace_status = static_cast<std::uint32_t>(state_);
    // Streaming and sending report bytes transferred to the host, while a buffer capture reports
    // how full the buffer is, capped at its size after a wrap. When idle, the size saved by the
    // last stop is given, so a poll after the capture still sees its result.
    if (state_ == streaming || state_ == sending) {
        result.data_count = status(query::transferred);
    } else if (state_ != idle) {
        result.data_count =
            buffer_wrapped()
                ? buffer_size()
                : static_cast<std::uint32_t>(comms_->trace_action(action::captured_bytes));
    } else {
        result.data_count = probe_state().last_reported_size;
    }
}

void pdtrace_capture::imtr_count(std::uint64_t imtr_num, imtr_count_result& result) {
    if (probe_model_ != 58) {
        refuse(exceptions::code::not_available, pdtrace_text::count_needs_qb34);
    }
    if (state_ == single || state_ == circular || state_ == streaming) {
        refuse(exceptions::code::not_available, pdtrace_text::count_while_active);
    }
    if (capture_running()) {
        refuse(exceptions::code::not_available, pdtrace_text::count_while_busy);
    }
    const pdtrace_probe_state& probe = probe_state();
    const std::uint64_t size = buffer_size();
    const auto start = static_cast<std::uint32_t>(probe.start_offset % size);
    // One array serves both commands and the answer. The first sets the read address to the oldest
    // data; the second takes the count split into low and high words plus the bytes to search, so
    // 0x100000002 goes out as 2 and 1. The result is then taken from record[0].
    std::uint32_t record[3] = {start, 0, 0};
    comms_->trace_command(command::read_address, record);
    record[0] = static_cast<std::uint32_t>(imtr_num);
    record[1] = static_cast<std::uint32_t>(imtr_num >> 32);
    record[2] = static_cast<std::uint32_t>(std::min(probe.captured_size, size));
    comms_->trace_command(command::count, record);
    result.imtr_rec = record[0];
    result.offset = start;
}

void pdtrace_capture::monitor_trace_data() {
    // Cores with neither Config3 bit set have no trace to watch, so the probe is not queried for
    // them.
    if ((owner_.config(3) & 0x101u) == 0) {
        return;
    }
    if (!capture_running()) {
        if (state_ == sending) {
            state_ = idle;
        }
        return;
    }
    const std::optional<std::uint64_t> locked = comms_->trace_status(query::pll_locked);
    // An empty answer means the probe does not report the lock and is not treated as a lost one.
    if (locked && *locked == 0) {
        stop_capture();
        log_message(static_cast<int>(soc_), static_cast<int>(core_number_), server_log_level::error,
                    "monitor_trace_data", "%s", pdtrace_text::pll_unlocked);
    }
    const auto dma = static_cast<std::uint32_t>(comms_->trace_action(action::dma_status));
    if (dma != 0) {
        // Saved first because stop_capture sets the state to idle, and the test below needs to
        // know which capture it was.
        const std::int32_t was = state_;
        stop_capture();
        if (was == single && buffer_wrapped()) {
            // A single capture that filled its buffer has simply ended.
            return;
        }
        log_message(static_cast<int>(soc_), static_cast<int>(core_number_), server_log_level::error,
                    "monitor_trace_data", pdtrace_text::overflow_format, dma);
        // Set after the stop, which would otherwise overwrite it with idle, so that the next poll
        // reports the overflow.
        state_ = overflow;
        return;
    }
    if (state_ == streaming && pause_allowed_) {
        // The pairs are pause and resume levels. Model 56 pauses above 75 and resumes below 10;
        // the gap keeps it from switching back and forth around one level. In the default case any
        // nonzero level pauses and only 0 resumes.
        switch (probe_model_) {
        case 56:
            check_fill_level(75, 10);
            break;
        case 58:
            check_fill_level(13, 2);
            break;
        default:
            check_fill_level(0, 1);
            break;
        }
    }
}

void pdtrace_capture::check_fill_level(std::uint16_t high, std::uint16_t low) {
    const auto level = static_cast<std::uint16_t>(comms_->trace_action(action::fill_level));
    execution_mips& execution = owner_.execution();
    // Each low limit passed in is at most one above its high limit, so a single call never both
    // pauses and resumes.
    if (level > high) {
        const std::uint32_t threads = std::min(owner_.thread_count(), mips_core::max_threads);
        for (std::uint32_t t = 0; t < threads; ++t) {
            // The stream is paused once, before the first halt, but the threads are examined on
            // every call, so one that started running in the meantime is halted too.
            if (!paused_) {
                comms_->trace_action(action::pause_stream, 0);
                paused_ = true;
            }
            if (execution.is_running(t) && execution.halt_thread(t, false)) {
                // Only threads halted here are marked, so a thread that was already stopped for
                // another reason is not resumed later.
                held_threads_ |= 1u << t;
            }
        }
    }
    if (paused_ && level < low) {
        log_message(static_cast<int>(soc_), static_cast<int>(core_number_), server_log_level::info,
                    "should_pause_trace", "%s", pdtrace_text::safe_to_continue);
        paused_ = false;
        owner_.status().set_state(core_life::online);
        // The stream is opened again before the threads resume, so it is ready when they produce
        // new trace data.
        comms_->trace_action(action::pause_stream, 1);
        for (std::uint32_t t = 0; t < mips_core::max_threads; ++t) {
            if ((held_threads_ & (1u << t)) != 0) {
                execution.resume_thread(t, 0, -1, 0);
            }
        }
        held_threads_ = 0;
    }
}
