/*
 * Runs trace captures through a register window and, in the device modes, a driver node whose
 * buffer is mapped for reading; it also supplies the system's implementation of those nodes.
 * trace_command starts captures, trace_action sets or reads single controls, and trace_info
 * reports progress and the buffer's address. They share the capture state and the DMA and running
 * flags: a start claims DMA and a stop releases it, except that state 4 keeps it until the
 * driver's answer ends the read-out. Clock mode, extra control and oversampling factor are merely
 * stored by their actions, so they must be set before the command that configures the source.
 */
#include "jtag/tap/trace_unit.h"

#include "foundation/log/server_log.h"
#include "foundation/os/timer.h"
#include "foundation/text/strings.h"
#include "jtag/tap/tap_common.h"
#include "probe_server/server_exception.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const char* const open_source = "mips_trace";
const char* const trace_clock_source = "trace_clock_stable";
const char* const oversampling_source = "set_oversampling";

const char* const unaligned_read_text = "reg_helper: read reg addr not aligned";
const char* const unaligned_write_text = "reg_helper: write reg addr not aligned";
const char* const outside_window_format = "Register offset 0x%x outside the engine window";

const char* const open_qb31_text = "TAP failed to open /dev/qb31et";
const char* const map_qb31_text = "TAP failed to mmap /dev/qb31et";
const char* const open_qb34_text = "TAP failed to open /dev/qb34buf";
const char* const map_qb34_text = "TAP failed to mmap /dev/qb34buf";
const char* const bad_mode_format = "Unknown trace device mode %u";
const char* const request_failed_format = "Trace driver request 0x%lx failed";

const char* const invalid_action_text = "Invalid trace action";
const char* const invalid_word_length_text = "Invalid trace word length";
const char* const invalid_command_text = "Invalid trace command\n";
const char* const missing_word_format = "Trace command %d needs a parameter word";
const char* const invalid_info_text = "Invalid trace info\n";
const char* const no_trace_support_text = "No trace support\n";

const char* const store_top_set_text = "Timeout waiting for ddr_store_top bit to set";
const char* const store_top_clear_text = "Timeout waiting for ddr_store_top bit to clear";
const char* const out_of_reset_text = "Timeout waiting for ddr_out_of_reset bit to go high";
const char* const start_pointer_text = "Timeout while setting ddr_start_ptr";
const char* const source_type_text = "Not supported imon_or_trace type\n";
const char* const drp_clkfb_text = "Timeout waiting for drp_ready bit in trace_status (clkfb)";
const char* const drp_clk0_text = "Timeout waiting for drp_ready bit in trace_status (clk0)";
const char* const drp_clk1_text = "Timeout waiting for drp_ready bit in trace_status (clk1)";
const char* const clock_not_stable_text = "Trace Clock not stable!\n";
const char* const oversample_too_fast_text =
    "Trace clock should be less than 30MHz in oversample mode";
const char* const oversample_zero_text =
    "Trace clock cannot be zero (autodetect) in oversample mode";
const char* const delay_too_high_text = "Sampling delay in oversampling mode is too high";
const char* const polling_clock_text = "Polling Trace Clock\n";

// The driver configuration word of the modes that have one.
constexpr std::uint32_t qb34_configuration = 0x10;
constexpr std::uint32_t qb31_large_configuration = 0x80;

// Trace enable with both capture lanes on.
constexpr std::uint32_t trace_on = 12;

// Capture words of the capture control register, by mode and state.
constexpr std::uint32_t qb31_state1_capture = 0xb90000;
constexpr std::uint32_t qb31_other_capture = 0x790000;
constexpr std::uint32_t qb31_channels = 0xff0000;
constexpr std::uint32_t qb31_state3_channels = 0x7f0000;
constexpr std::uint32_t ddr_state1_capture = 0x20b80000;
constexpr std::uint32_t ddr_state2_capture = 0x20780000;
constexpr std::uint32_t ddr_state4_capture = 0x28b80000;
constexpr std::uint32_t ddr_other_capture = 0x780000;

// Oversampling: capture enable plus polling, the factor from bit 5.
constexpr std::uint32_t oversampling_base = 17;
constexpr unsigned oversampling_shift = 5;
constexpr std::uint32_t oversample_limit_mhz = 30;
// In clock mode 2 a trace clock below this rate is oversampled, and one at or above it is
// calibrated by the bands.
constexpr std::uint32_t oversample_clock_limit_mhz = 20;
constexpr std::uint32_t oversample_delay_budget = 62;

// One band of the trace clock calibration; high 0 means no upper bound.
struct clock_band {
    // The lower limit belongs to the band and the upper one does not, so neighbouring bands share
    // a number without overlapping.
    std::uint32_t low;
    std::uint32_t high;
    // Goes into the trace capture register together with a port address and the write bit, so it
    // must leave those bits clear.
    std::uint32_t setting;
    const char* message;
};

// The QB31 device (and the slow control word).
const clock_band slow_bands[] = {
    {60, 0, 0x11450000, "Trace clock locked at >= 60MHz\n"},
    {30, 60, 0x128a0000, "Trace clock locked between 30MHz - 60MHz\n"},
    {15, 30, 0x15140000, "Trace clock locked between 15MHz - 30MHz\n"},
    {10, 15, 0x179e0000, "Trace clock locked between 10MHz - 15MHz\n"},
};

// Runs from the fastest band to the slowest, the order in which calibrate_clock tries them when
// the clock is unknown. Nothing covers a clock below 10 MHz.
const clock_band fast_bands[] = {
    {200, 0, 0x10c30000, "Trace clock locked at >= 200MHz\n"},
    {120, 200, 0x11450000, "Trace clock locked between 120MHz - 200MHz\n"},
    {67, 120, 0x12490000, "Trace clock locked between 67MHz - 120MHz\n"},
    {35, 67, 0x14510000, "Trace clock locked between 35MHz - 66MHz\n"},
    {18, 35, 0x18610000, "Trace clock locked between 18MHz - 35MHz\n"},
    {10, 18, 0x1fff0000, "Trace clock locked between 10MHz - 18MHz\n"},
};

// With the slow bands, 30 falls in 30 to 60 and not in 15 to 30, and 60 falls in the open band at
// the top.
bool in_band(const clock_band& band, std::uint32_t mhz) {
    return mhz >= band.low && (band.high == 0 || mhz < band.high);
}

// Word length codes of trace action 10.
struct word_length_code {
    int bits;
    std::uint32_t code;
};
const word_length_code word_lengths[] = {{64, 0}, {128, 4}, {256, 8}, {512, 12}};

constexpr unsigned slot_count = 32;
constexpr std::uint32_t slot_pulse = 0xffff;

// The system's nodes.

class mapped_window : public qb34::register_window {
public:
    // Takes over a live mapping of this many bytes and unmaps it on destruction.
    mapped_window(void* base, std::size_t bytes) : base_(base), bytes_(bytes) {}
    ~mapped_window() override { ::munmap(base_, bytes_); }

    std::size_t size() const override { return bytes_; }

    std::uint32_t read(std::uint32_t offset) override {
        check(offset);
        // An aligned register is read through a volatile access of 32 bits, so the compiler can
        // neither drop nor merge the repeated reads of a polling loop.
        if (offset % 4 == 0) {
            return *reinterpret_cast<volatile std::uint32_t*>(address(offset));
        }
        std::uint32_t value = 0;
        // A misaligned 32-bit pointer must not be dereferenced, so these offsets are copied by
        // bytes; no single 32-bit access is promised for them.
        std::memcpy(&value, address(offset), sizeof value);
        return value;
    }

    void write(std::uint32_t offset, std::uint32_t value) override {
        check(offset);
        if (offset % 4 == 0) {
            *reinterpret_cast<volatile std::uint32_t*>(address(offset)) = value;
            return;
        }
        std::memcpy(address(offset), &value, sizeof value);
    }

private:
    void check(std::uint32_t offset) const {
        // Tests against the size minus 4, since offset + 4 could wrap around; the first test keeps
        // the subtraction from wrapping. In a window of 4096 bytes the last valid offset is 4092.
        if (bytes_ < 4 || offset > bytes_ - 4) {
            fail(zel::format_text(outside_window_format, offset));
        }
    }
    unsigned char* address(std::uint32_t offset) const {
        return static_cast<unsigned char*>(base_) + offset;
    }

    void* base_;
    std::size_t bytes_;
};

class system_file : public qb34::device_file {
public:
    // Takes ownership of the descriptor and closes it on destruction.
    explicit system_file(int descriptor) : descriptor_(descriptor) {}
    ~system_file() override {
        for (const auto& mapping : mappings_) {
            ::munmap(mapping.first, mapping.second);
        }
        ::close(descriptor_);
    }

    std::unique_ptr<qb34::register_window> map_registers(std::size_t bytes) override {
        void* base = map(bytes, true);
        if (base == nullptr) {
            return nullptr;
        }
        // The window unmaps itself, so this mapping is not entered in mappings_; otherwise it
        // would be unmapped twice.
        return std::make_unique<mapped_window>(base, bytes);
    }

    void* map_buffer(std::size_t bytes, bool writable) override {
        void* base = map(bytes, writable);
        if (base != nullptr) {
            // The file object keeps these mappings and releases them when it is destroyed, so a
            // pointer from map_buffer must not outlive it.
            mappings_.emplace_back(base, bytes);
        }
        return base;
    }

    // The driver takes the data from its own buffer, and fills its own buffer; no user buffer
    // goes with the call. Where the compiler sees a caller's size (a scan engine's transfer), it
    // would take the null buffer for a mistake.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnonnull"
    long send_buffer(std::size_t bytes) override {
        return static_cast<long>(::write(descriptor_, nullptr, bytes));
    }

    long fill_buffer(std::size_t bytes) override {
        return static_cast<long>(::read(descriptor_, nullptr, bytes));
    }
#pragma GCC diagnostic pop

    int control(unsigned long request, void* argument) override {
        return ::ioctl(descriptor_, request, argument);
    }

private:
    void* map(std::size_t bytes, bool writable) {
        // mmap refuses a length of zero, so this case is answered without a call.
        if (bytes == 0) {
            return nullptr;
        }
        const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
        // The mapping is shared, so that writes reach the device's memory and not a private copy
        // of the page.
        void* base = ::mmap(nullptr, bytes, protection, MAP_SHARED, descriptor_, 0);
        // MAP_FAILED is not a null pointer; translating it lets the callers test for null.
        return base == MAP_FAILED ? nullptr : base;
    }

    int descriptor_;
    std::vector<std::pair<void*, std::size_t>> mappings_;
};

class system_nodes : public qb34::device_nodes {
public:
    explicit system_nodes(qb34::node_paths paths) : paths_(std::move(paths)) {}

    std::unique_ptr<qb34::device_file> open(qb34::node which) override {
        // The starting values are those of the register node; the other cases replace what
        // differs.
        const std::string* path = &paths_.registers;
        int flags = O_RDWR;
        switch (which) {
        case qb34::node::registers:
            break;
        case qb34::node::dma:
            path = &paths_.dma;
            break;
        case qb34::node::qb31_trace:
            path = &paths_.qb31_trace;
            // A node opened for reading alone cannot give a shared writable mapping, so its buffer
            // has to be mapped with writable false, as trace_unit does.
            flags = O_RDONLY;
            break;
        case qb34::node::qb34_trace:
            path = &paths_.qb34_trace;
            flags = O_RDONLY;
            break;
        }
        // The descriptor is closed on exec, so programs started from this process do not inherit
        // the device.
        const int descriptor = ::open(path->c_str(), flags | O_CLOEXEC);
        if (descriptor < 0) {
            return nullptr;
        }
        return std::make_unique<system_file>(descriptor);
    }

    long page_size() override { return ::sysconf(_SC_PAGESIZE); }

private:
    qb34::node_paths paths_;
};

} // namespace

namespace qb34 {

register_window::~register_window() = default;
device_file::~device_file() = default;
device_nodes::~device_nodes() = default;

std::unique_ptr<device_nodes> system_device_nodes(const node_paths& paths) {
    return std::make_unique<system_nodes>(paths);
}

// Replaces just the masked bits of a register by reading it, changing it and writing it back. With
// old 0xff, value 2, mask 0x0c and shift 2 the result is 0xf3 | 0x08 = 0xfb. The read and the
// write are separate accesses, so a change made to the register between them would be overwritten.
void reg_helper(register_window& window, std::uint32_t offset, std::uint32_t value,
                std::uint32_t mask, unsigned shift) {
    const bool aligned = offset % 4 == 0;
    // A misaligned offset is reported on standard output, but the access still goes ahead.
    if (!aligned) {
        std::puts(unaligned_read_text);
    }
    const std::uint32_t old = window.read(offset);
    // Shifting a 32-bit value by 32 or more is undefined; such a shift counts as 0 here and so
    // clears the masked bits.
    const std::uint32_t shifted = shift < 32 ? value << shift : 0;
    if (!aligned) {
        std::puts(unaligned_write_text);
    }
    window.write(offset, (old & ~mask) | (shifted & mask));
}

} // namespace qb34

// trace_unit

trace_unit::trace_unit(qb34::register_window& window) : window_(window) {}

// Opens and maps the trace device that belongs to the mode. A failure to do so, or an unknown
// mode, ends in an exception, so a finished object of this kind has both a device and a buffer.
trace_unit::trace_unit(qb34::register_window& window, qb34::device_nodes& nodes, std::uint8_t mode)
    : window_(window), mode_(mode) {
    qb34::node which = qb34::node::qb31_trace;
    std::size_t bytes = 0;
    const char* open_text = open_qb31_text;
    const char* map_text = map_qb31_text;
    switch (mode) {
    case qb31_small:
        bytes = qb31_small_bytes;
        break;
    case qb31_large:
        bytes = qb31_large_bytes;
        break;
    case qb34_ddr:
        which = qb34::node::qb34_trace;
        bytes = qb34_ddr_bytes;
        open_text = open_qb34_text;
        map_text = map_qb34_text;
        break;
    default:
        fail(zel::format_text(bad_mode_format, static_cast<unsigned>(mode)));
    }
    device_ = nodes.open(which);
    if (!device_) {
        log_message(no_soc, no_core, server_log_level::exception, open_source, "%s\n", open_text);
        fail(open_text);
    }
    // The pointer is good for as long as device_ lives, because the device file owns the mapping.
    buffer_ = device_->map_buffer(bytes, false);
    if (buffer_ == nullptr) {
        device_.reset();
        log_message(no_soc, no_core, server_log_level::exception, open_source, "%s\n", map_text);
        fail(map_text);
    }
    // The small QB31 mode has no configuration word and skips this step.
    if (mode == qb34_ddr || mode == qb31_large) {
        std::uint32_t configuration =
            mode == qb34_ddr ? qb34_configuration : qb31_large_configuration;
        request(qb34::trace_request::configure, &configuration);
        // Pulses the register and leaves it at 0, which is also the code for 64-bit words in
        // word_lengths.
        window_.write(qb34::reg::word_length, 1);
        window_.write(qb34::reg::word_length, 0);
    }
}

trace_unit::~trace_unit() = default;

// Every driver request that can fail the caller goes through here. Without a device it fails
// before the driver is reached, and a negative result becomes an exception.
int trace_unit::request(unsigned long number, void* argument) {
    if (!has_device()) {
        fail(no_trace_support_text);
    }
    const int result = device_->control(number, argument);
    if (result < 0) {
        fail(zel::format_text(request_failed_format, number));
    }
    return result;
}

// Polls without sleeping until the masked bits equal the value, and returns false on timeout so
// that the caller decides whether this is an error. The value must lie within the mask, or it can
// never match.
bool trace_unit::wait_for(std::uint32_t offset, std::uint32_t bits, std::uint32_t value) {
    zel::timer elapsed;
    // The timer is compared in microseconds; widening before the multiplication keeps the product
    // from overflowing 32 bits.
    const std::uint64_t limit = std::uint64_t{wait_milliseconds} * 1000;
    for (;;) {
        // The register is read before the time is checked, so a bit that is already right succeeds
        // even when the limit has passed.
        if ((window_.read(offset) & bits) == value) {
            return true;
        }
        if (elapsed.elapsed() >= limit) {
            return false;
        }
    }
}

// Actions that set something return the value they were given, and those that read return the
// reading.
int trace_unit::trace_action(int action, int value) {
    using namespace qb34;
    const auto word = static_cast<std::uint32_t>(value);
    switch (action) {
    case 0:
        stop(true);
        return value;
    case 1:
        return static_cast<int>(window_.read(reg::trace_status) & trace_bits::trace_status_summary);
    case 2:
        return static_cast<int>(window_.read(reg::channel_config));
    case 3:
        // The field holds the count minus one in 7 bits: 8 gives 7 << 16 = 0x70000, while 0 wraps
        // round to the full field of 0x7f.
        window_.write(reg::channel_config, ((word - 1) & 0x7f) << 16);
        return value;
    case 4:
        // Has an effect just while a source with trace enable is configured. Writing 0 leaves the
        // flag set, so a later non-zero value can switch the trace on again.
        if (trace_enabled_) {
            window_.write(reg::trace_enable, value != 0 ? trace_on : 0);
        }
        return value;
    case 5:
        if (ddr_mode()) {
            // Stored as 8 bits and written to the register by the next set_oversampling.
            oversampling_ = static_cast<std::uint8_t>(word);
        }
        return value;
    case 6:
        if (ddr_mode()) {
            // Turns a count into that many low ones: 4 gives 0xf, and 16 or more gives 0xffff. The
            // count is taken modulo 32, so 32 gives 0. The upper half of the register holds the
            // sampling delay and is preserved.
            const std::uint32_t mask = ((std::uint32_t{1} << (word & 0x1f)) - 1) & 0xffff;
            reg_helper(window_, reg::sampling, mask, 0xffff, 0);
        }
        return value;
    case 7: {
        std::uint32_t configuration = word;
        request(trace_request::configure, &configuration);
        return value;
    }
    case 8:
        if (mode_ == qb31_small) {
            std::uint64_t count = 0;
            request(trace_request::capture_count, &count);
            // The count is narrowed to an int here; trace_info item 3 returns all 64 bits.
            return static_cast<int>(count);
        }
        if (mode_ == qb34_ddr) {
            // Undoes the scaling of command 6: a pointer of 200 reads as 100 in this mode, where
            // the pointer runs in steps of 2, and as 50 below, where it runs in steps of 4.
            return static_cast<int>((window_.read(reg::ddr_control) & 0x07fffffe) >> 1);
        }
        return static_cast<int>((window_.read(reg::ddr_control) & 0x07fffffc) >> 2);
    case 9:
        if (ddr_mode()) {
            const auto target = static_cast<std::uint8_t>(word % slot_count);
            // The position can only be stepped forward, one slot per pulse, and wraps after 31:
            // from 30 to 2 takes four pulses. slot_position_ is this object's own count, so a
            // pulse sent elsewhere would put it out of step with the hardware.
            while (slot_position_ != target) {
                window_.write(reg::slot_shift, slot_pulse);
                window_.write(reg::slot_shift, 0);
                slot_position_ = static_cast<std::uint8_t>((slot_position_ + 1) % slot_count);
            }
        }
        return value;
    case 10:
        if (ddr_mode()) {
            for (const auto& length : word_lengths) {
                // Just the listed lengths are accepted, so 128 writes code 4 and 100 fails.
                if (length.bits == value) {
                    window_.write(reg::word_length, length.code);
                    return value;
                }
            }
            fail(invalid_word_length_text);
        }
        return value;
    case 11:
        // A value of 1 makes the next calibration use the slow bands in the modes other than the
        // small QB31 one.
        extra_control_ = word;
        return value;
    case 12:
        request(trace_request::action_12, nullptr);
        return value;
    case 13:
        // 0 selects oversampling, 2 selects it for slow clocks, and other values select
        // calibration. The small QB31 mode calibrates whatever is stored here.
        clock_mode_ = word;
        return value;
    case 14: {
        std::uint32_t result = 0;
        request(trace_request::action_14, &result);
        return static_cast<int>(result);
    }
    default:
        fail(invalid_action_text);
    }
}

int trace_unit::trace_command(int command, std::uint32_t* word) {
    if (command < 1 || command > 7) {
        fail(invalid_command_text);
    }
    // Command 5 does nothing and needs no word, so it has to leave before the null check.
    if (command == 5) {
        return 0;
    }
    if (word == nullptr) {
        fail(zel::format_text(missing_word_format, command));
    }
    switch (command) {
    case 1:
    case 2:
    case 3:
        // The low 4 bits are the source type and the bits from 8 up the clock in MHz: 0x6402 means
        // source type 2 at 0x64 = 100 MHz. A clock of 0 means unknown.
        source_type_ = *word & 0xf;
        clock_mhz_ = *word >> 8;
        ddr_start_pointer_ = 0;
        // The command number doubles as the capture state.
        start(static_cast<std::uint32_t>(command), true);
        break;
    case 4:
        if (mode_ == qb31_small) {
            request(qb34::trace_request::parameters, word);
        } else {
            // The driver gets its parameters before the read-out starts, here as two words with
            // the second 0. The start leaves clock and source as they were configured.
            std::uint32_t parameters[2] = {*word, 0};
            request(qb34::trace_request::parameters, parameters);
            start(4, false);
        }
        break;
    case 6:
        // Stored for the next start of state 4. A word of 0x100 becomes 0x200 in the DDR mode of
        // the QB34 and 0x400 otherwise, before the mask is applied. A stop, or one of commands 1
        // to 3, sets it back to 0.
        ddr_start_pointer_ =
            (*word * (mode_ == qb34_ddr ? 2u : 4u)) & qb34::trace_bits::ddr_pointer;
        break;
    case 7: {
        // Works on a copy, so the caller's word changes only once the result has arrived.
        std::uint32_t quick = *word;
        request(qb34::trace_request::quick_request, &quick);
        start(4, false);
        stop(false);
        std::uint32_t result = 0;
        request(qb34::trace_request::quick_result, &result);
        *word = result;
        // While the state is 4, stop leaves DMA claimed. Clearing the state first makes the second
        // stop release it.
        capture_state_ = 0;
        stop(true);
        break;
    }
    default:
        break;
    }
    return 0;
}

integer_variant trace_unit::trace_info(unsigned item) {
    switch (item) {
    case 0:
        if (capture_state_ == 4 && has_device()) {
            std::uint32_t complete = 0;
            request(qb34::trace_request::capture_complete, &complete);
            // An answer of zero ends the read-out: DMA is released and 0 is returned. This call is
            // what frees DMA after state 4, so a caller has to keep asking until it gets 0.
            if (complete == 0) {
                capture_state_ = 0;
                dma_available_ = true;
                capture_running_ = false;
                return integer_variant(std::uint8_t{0});
            }
            // The capture of state 4 runs until the driver says it is complete, whatever the
            // mode.
            return integer_variant(std::uint8_t{1});
        }
        return integer_variant(static_cast<std::uint8_t>(capture_running_ ? 1 : 0));
    case 1:
        return integer_variant(
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(buffer_)));
    case 2:
        return integer_variant(static_cast<std::uint8_t>(
            (window_.read(qb34::reg::trace_status) & qb34::trace_bits::trace_status_flag) != 0));
    case 3: {
        if (!has_device()) {
            fail(no_trace_support_text);
        }
        std::uint64_t count = 0;
        request(qb34::trace_request::capture_count, &count);
        return integer_variant(count);
    }
    case 4: {
        // Mirrors the test in calibrate_clock: a clock that is oversampled has no calibrated clock
        // to look at.
        const bool sampled_clock = clock_mode_ == 2 && clock_mhz_ < oversample_clock_limit_mhz;
        // The status register counts for source type 2 with a clock that is not sampled; otherwise
        // the clock is reported as valid without a read. In clock mode 2, 15 MHz gives 1 at once
        // and 25 MHz is looked up.
        if (source_type_ == 2 && clock_mode_ != 0 && !sampled_clock) {
            return integer_variant(
                static_cast<std::uint8_t>((window_.read(qb34::reg::trace_clock_status) &
                                           qb34::trace_bits::clock_valid) != 0));
        }
        return integer_variant(std::uint8_t{1});
    }
    default:
        fail(invalid_info_text);
    }
}

void trace_unit::start(std::uint32_t state, bool configure) {
    try {
        // While DMA is still claimed by an earlier capture no new one is started, but the source
        // is configured all the same if asked for.
        if (dma_available_) {
            start_capture(state);
        }
        if (configure) {
            configure_source();
        }
    } catch (...) {
        // Whatever failed, the capture must not keep the scan engine off DMA.
        stop(false);
        // stop does not touch these fields in state 4, so they are reset by hand before the error
        // goes on.
        capture_state_ = 0;
        dma_available_ = true;
        capture_running_ = false;
        throw;
    }
}

void trace_unit::start_capture(std::uint32_t state) {
    using namespace qb34;
    // Claimed before the first step that can fail; if one does, start gives it back.
    dma_available_ = false;
    // A capture the unit starts itself runs until it is stopped, on either device; a read-out
    // (state 4) runs until the driver reports it complete (trace_info).
    capture_running_ = mode_ == qb31_small || (state >= 1 && state <= 3);
    capture_state_ = state;
    request(trace_request::start, nullptr);
    if (ddr_mode()) {
        // A read-out needs the store-top bit set and a capture needs it clear. The hardware takes
        // the change with a delay, so the code waits until the register shows it.
        if (state == 4) {
            reg_helper(window_, reg::ddr_control, 1, trace_bits::ddr_store_top, 29);
            if (!wait_for(reg::ddr_control, trace_bits::ddr_store_top, trace_bits::ddr_store_top)) {
                fail(store_top_set_text);
            }
        } else {
            reg_helper(window_, reg::ddr_control, 0, trace_bits::ddr_store_top, 29);
            if (!wait_for(reg::ddr_control, trace_bits::ddr_store_top, 0)) {
                fail(store_top_clear_text);
            }
        }
    }
    // Raises the start bit and lowers it again, so the hardware sees a pulse.
    reg_helper(window_, reg::data_path_control, 1, trace_bits::capture_start, 3);
    reg_helper(window_, reg::data_path_control, 0, trace_bits::capture_start, 3);
    reg_helper(window_, reg::capture_control, 1, trace_bits::capture_reset, 28);
    // Clears the whole register and not just the reset bit, so that nothing of the previous
    // capture word is left over.
    window_.write(reg::capture_control, 0);
    // The pointer and the capture words below are written after the memory has reported that it is
    // out of reset.
    if (ddr_mode() &&
        !wait_for(reg::ddr_control, trace_bits::ddr_out_of_reset, trace_bits::ddr_out_of_reset)) {
        fail(out_of_reset_text);
    }
    if (mode_ == qb31_small) {
        std::uint32_t driver_state = state;
        request(trace_request::capture_state, &driver_state);
        // The channels are set first, because the capture word written last is what sets the
        // capture going.
        window_.write(reg::channel_config, state == 3 ? qb31_state3_channels : qb31_channels);
        window_.write(reg::capture_control, state == 1 ? qb31_state1_capture : qb31_other_capture);
        return;
    }
    switch (state) {
    case 1:
        window_.write(reg::capture_control, ddr_state1_capture);
        break;
    case 2:
        window_.write(reg::capture_control, ddr_state2_capture);
        break;
    case 4: {
        const std::uint32_t pointer = ddr_start_pointer_ & trace_bits::ddr_pointer;
        // The pointer is put in the register first, then the load bit is raised and lowered while
        // the pointer stays unchanged.
        window_.write(reg::ddr_control, pointer | trace_bits::ddr_store_top);
        window_.write(reg::ddr_control, pointer | trace_bits::ddr_store_top | trace_bits::ddr_load);
        window_.write(reg::ddr_control, pointer | trace_bits::ddr_store_top);
        // The read-out must not begin before the register shows the new pointer, or it could start
        // from an old position.
        if (!wait_for(reg::ddr_control, trace_bits::ddr_pointer, pointer)) {
            fail(start_pointer_text);
        }
        window_.write(reg::capture_control, ddr_state4_capture);
        break;
    }
    // Of the states that trace_command passes in, just state 3 comes here.
    default: {
        std::uint32_t parameters[2] = {0, 0};
        request(trace_request::parameters, parameters);
        window_.write(reg::capture_control, ddr_other_capture);
        break;
    }
    }
}

// Type 0 calibrates the clock and then enables the trace, type 1 only calibrates, and type 2 only
// enables. Other types fail after the capture has been started, and start then undoes it.
void trace_unit::configure_source() {
    switch (source_type_) {
    case 0:
        // Calibration comes first, so the trace is not enabled when the clock cannot be locked.
        calibrate_clock();
        window_.write(qb34::reg::trace_enable, trace_on);
        trace_enabled_ = true;
        break;
    case 1:
        calibrate_clock();
        break;
    case 2:
        window_.write(qb34::reg::trace_enable, trace_on);
        trace_enabled_ = true;
        break;
    default:
        fail(source_type_text);
    }
}

void trace_unit::stop(bool wait) {
    using namespace qb34;
    // Clears the two bits that trace_on sets (12 is 0xc) and keeps the rest of the register.
    reg_helper(window_, reg::trace_enable, 0, 0xc, 0);
    reg_helper(window_, reg::trace_capture, 0, trace_bits::capture_enable, 0);
    // Without waiting, the run bit stays as it is and a busy unit is not waited for.
    if (wait) {
        reg_helper(window_, reg::capture_control, 0, trace_bits::capture_run, 0);
        // A unit that stays busy is stopped all the same; the next start resets it.
        wait_for(reg::trace_status, trace_bits::trace_busy, 0);
    }
    trace_enabled_ = false;
    ddr_start_pointer_ = 0;
    if (has_device()) {
        // Stopping must not fail half-way: a refused stop request leaves nothing to undo.
        device_->control(trace_request::stop, nullptr);
    }
    // A read-out in state 4 keeps its flags until trace_info sees the driver's answer. Callers
    // that want them released at once set the state to 0 first or reset the flags themselves.
    if (capture_state_ != 4) {
        capture_state_ = 0;
        dma_available_ = true;
        capture_running_ = false;
    }
}

void trace_unit::calibrate_clock() {
    // The small QB31 mode never oversamples and goes straight to the slow bands.
    if (mode_ != qb31_small &&
        (clock_mode_ == 0 || (clock_mode_ == 2 && clock_mhz_ < oversample_clock_limit_mhz))) {
        set_oversampling();
        return;
    }
    const bool slow = mode_ == qb31_small || extra_control_ == 1;
    const clock_band* begin = slow ? std::begin(slow_bands) : std::begin(fast_bands);
    const clock_band* end = slow ? std::end(slow_bands) : std::end(fast_bands);
    for (const clock_band* band = begin; band != end; ++band) {
        // A clock of 0 tries the bands one after the other. A known clock tries just its own: 45
        // MHz uses the fast band from 35 to 67, or the slow one from 30 to 60, while 5 MHz fits
        // none and fails without a trial.
        if (clock_mhz_ != 0 && !in_band(*band, clock_mhz_)) {
            continue;
        }
        if (try_band(band->setting)) {
            log_message(no_soc, no_core, server_log_level::info, trace_clock_source, "%s",
                        band->message);
            return;
        }
    }
    log_message(no_soc, no_core, server_log_level::error, trace_clock_source, "%s",
                clock_not_stable_text);
    fail(clock_not_stable_text);
}

// Returns false when the clock does not lock, so that the next band can be tried; a port that
// never becomes ready is an error and throws.
bool trace_unit::try_band(std::uint32_t setting) {
    using namespace qb34;
    const std::pair<std::uint32_t, const char*> ports[] = {
        {drp_address::clkfb, drp_clkfb_text},
        {drp_address::clk0, drp_clk0_text},
        {drp_address::clk1, drp_clk1_text},
    };
    for (const auto& port : ports) {
        // The same setting goes to each of the three ports, and the next write has to wait until
        // the port reports ready.
        window_.write(reg::trace_capture, setting | (port.first << trace_bits::drp_address_shift) |
                                              trace_bits::drp_write);
        if (!wait_for(reg::trace_clock_status, trace_bits::drp_ready, trace_bits::drp_ready)) {
            fail(port.second);
        }
    }
    // The new setting is followed by a clock reset, which must be released again before capture is
    // enabled and the lock is awaited.
    window_.write(reg::trace_capture, trace_bits::clock_reset);
    window_.write(reg::trace_capture, 0);
    window_.write(reg::trace_capture, trace_bits::capture_enable);
    return wait_for(reg::trace_clock_status, trace_bits::clock_locked, trace_bits::clock_locked);
}

void trace_unit::set_oversampling() {
    if (clock_mhz_ > oversample_limit_mhz) {
        fail(oversample_too_fast_text);
    }
    // This test has to stand before the division by the clock below.
    if (clock_mhz_ == 0) {
        fail(oversample_zero_text);
    }
    // At 15 MHz the budget gives 62 / 15 = 4, so delays up to 3 pass; at 30 MHz it gives 2, and
    // the limit is 1.
    if (static_cast<int>(sampling_delay_) >
        static_cast<int>(oversample_delay_budget / clock_mhz_) - 1) {
        fail(delay_too_high_text);
    }
    log_message(no_soc, no_core, server_log_level::info, oversampling_source, "%s",
                polling_clock_text);
    // The delay goes into the upper half of the register; the mask set by action 6 in the lower
    // half is kept.
    qb34::reg_helper(window_, qb34::reg::sampling, sampling_delay_, 0xffff0000, 16);
    // A factor of 2 gives (2 << 5) + 17 = 81. The base leaves the bits from 5 up free, so the
    // addition never carries into the factor.
    window_.write(qb34::reg::trace_capture,
                  (static_cast<std::uint32_t>(oversampling_) << oversampling_shift) +
                      oversampling_base);
}
