/*
 * Drives the JTAG pins and side-band signals of one probe through the chip's MPSSE. open_device
 * prepares the chip and then builds the device, whose constructor synchronises the command stream,
 * sets the clock, applies the board profile and resets the TAP. GPIO changes are made in two
 * steps: set_signal edits the stored value and direction words, and write_gpio sends them. state_
 * records where the TAP stands, so that execute can bring it to run_test_idle before a batch.
 */
#include "jtag/ftdi/ftdi_device.h"

#include "jtag/ftdi/deadline.h"
#include "jtag/ftdi/verbose_comms.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

namespace ftdi {

namespace {

const char* const synchronising = "synchronising mpsse interface";
const char* const no_opener = "The FTDI device record has no opener";
const char* const short_reply = "The chip returned fewer bytes than were read";

// Chip set-up before the MPSSE is used.
constexpr std::uint32_t usb_transfer_size = 65536;
constexpr std::uint32_t write_timeout_ms = 5000;
constexpr std::uint8_t latency_timer_ms = 2;
constexpr std::uint8_t bit_mode_reset = 0;
constexpr std::uint8_t bit_mode_mpsse = 2;
constexpr std::chrono::milliseconds mpsse_settle_time(50);

// With mask 0x0c00 and on false, 0x0f08 becomes 0x0308; the other bits stay as they are. The cast
// is needed because the operators promote to int.
void set_bits(std::uint16_t& word, std::uint16_t mask, bool on) {
    word = static_cast<std::uint16_t>(on ? word | mask : word & ~mask);
}

} // namespace

device::~device() = default;

ftdi_device::ftdi_device(std::shared_ptr<comms> channel, device_type type,
                         std::uint32_t frequency_hz, const std::string& name,
                         const std::string& layout)
    : comms_(std::move(channel)), type_(type), name_(name) {
    // Must come before other traffic: each call consumes input up to its own answer, so later
    // reads start at fresh replies.
    synchronise(mpsse::bad_command_1);
    synchronise(mpsse::bad_command_2);
    set_frequency(frequency_hz);
    byte_vector setup = {mpsse::loopback_off};
    // The FT2232C lacks these three commands; they exist on the high-speed chips.
    if (type_ == device_type::ft2232h || type_ == device_type::ft4232h) {
        setup.push_back(mpsse::divide_by_5_off);
        setup.push_back(mpsse::three_phase_off);
        setup.push_back(mpsse::adaptive_clock_off);
    }
    comms_->write(setup);
    profile_ = select_profile(layout, name_);
    // The stored words must take the profile's start values before write_gpio sends them, and the
    // TAP reset then runs with the pins in that state.
    gpio_value_ = profile_.init_value;
    gpio_direction_ = profile_.init_direction;
    write_gpio();
    reset_tap();
}

ftdi_device::~ftdi_device() = default;

void ftdi_device::synchronise(std::uint8_t bad_command) {
    comms_->write({bad_command});
    deadline limit(synchronising);
    byte_vector received;
    const byte_vector answer = {mpsse::bad_command_reply, bad_command};
    for (;;) {
        limit.check();
        // Pairs keep the reads few; after a lone 0xFA only one byte is asked for, so that an
        // odd number of stale bytes before the answer cannot leave a read waiting for a byte
        // that never comes.
        const bool half_answer = !received.empty() && received.back() == mpsse::bad_command_reply;
        const byte_vector bytes = comms_->read(half_answer ? 1 : 2);
        // Bytes accumulate across reads so that an answer split between two of them is still
        // found. With one stale byte, the first read gives that byte and 0xFA, the second asks for
        // one byte and completes the pair.
        received.insert(received.end(), bytes.begin(), bytes.end());
        if (std::search(received.begin(), received.end(), answer.begin(), answer.end()) !=
            received.end()) {
            return;
        }
    }
}

// Returns the frequency that the chosen divisor gives, which can differ from the requested one. It
// is stored after the write, so a failed write leaves the old value.
std::uint32_t ftdi_device::set_frequency(std::uint32_t hz) {
    const clock_setting setting = clock_divisor(type_, hz);
    comms_->write(clock_divisor_command(setting.divisor));
    frequency_ = setting.frequency;
    return frequency_;
}

std::uint32_t ftdi_device::frequency() const {
    return frequency_;
}

// Changes the stored words without touching the chip; write_gpio must follow. An indeterminate
// value releases the signal. Take mask 0x0100 with inverted enable mask 0x0c00 and a stored value
// of 0x0f08: false clears both masks and gives 0x0208, true gives 0x0308, and a release sets both
// masks and gives 0x0f08 again.
void ftdi_device::set_signal(int index, boost::logic::tribool value) {
    const signal_spec& spec = profile_.spec(index);
    // Recorded before the test for a connection, so signal() reports the requested value even on
    // boards without that signal.
    signals_[index] = value;
    if (!spec.connected()) {
        return;
    }
    const bool released = boost::logic::indeterminate(value);
    const bool level = released ? true : (static_cast<bool>(value) != spec.inverted);
    set_bits(gpio_value_, spec.mask, level);
    const bool enable = released ? spec.enable_inverted : !spec.enable_inverted;
    if (spec.enable_mask == spec.mask) {
        // The signal's own pins are outputs while it is driven and inputs while released.
        set_bits(gpio_direction_, spec.enable_mask, enable);
    } else {
        set_bits(gpio_value_, spec.enable_mask, enable);
    }
    // nTRST resets the TAP independently of TMS, so the tracked state no longer holds; the next
    // execute starts with a move from unknown.
    if (index == static_cast<int>(signal::ntrst)) {
        state_ = jtag_state::unknown;
    }
}

void ftdi_device::write_gpio() {
    comms_->write(gpio_command(gpio_direction_, gpio_value_));
}

void ftdi_device::read_gpio() {
    // send_immediate makes the chip return the two bytes at once and not after the latency timer.
    comms_->write({mpsse::read_low_gpio, mpsse::read_high_gpio, mpsse::send_immediate});
    const byte_vector pins = comms_->read(2);
    if (pins.size() < 2) {
        throw std::runtime_error(short_reply);
    }
    // The low byte arrives first: 0x34 then 0x12 gives 0x1234. The levels read replace the stored
    // value, so later set_signal and write_gpio calls build on them.
    gpio_value_ = static_cast<std::uint16_t>(pins[1] * 256 + pins[0]);
}

boost::logic::tribool ftdi_device::signal(int index) {
    profile_.spec(index);
    // emplace keeps an existing entry, so the false applies to a signal that has not been set yet,
    // and is then stored for it.
    return signals_.emplace(index, false).first->second;
}

void ftdi_device::reset_tap() {
    comms_->write(move_state(jtag_state::unknown, jtag_state::run_test_idle, 0, false).bytes);
    state_ = jtag_state::run_test_idle;
}

// The batch must be built to start and end in run_test_idle, as the state is taken for granted
// afterwards. Replies come back as one block in the order of batch.reads: for reads of 2 and 3
// bytes, 5 are fetched and decoded from offsets 0 and 2.
void ftdi_device::execute(command_batch& batch) {
    if (state_ != jtag_state::run_test_idle) {
        comms_->write(move_state(state_, jtag_state::run_test_idle, 0, false).bytes);
    }
    batch.commands.push_back(mpsse::send_immediate);
    comms_->write(batch.commands);
    std::size_t total = 0;
    for (const pending_read& read : batch.reads) {
        total += read.byte_count;
    }
    const byte_vector reply = comms_->read(total);
    // Guards the pointer arithmetic below, which would otherwise run past the end of the reply.
    if (reply.size() < total) {
        throw std::runtime_error(short_reply);
    }
    std::vector<zel::bitstream> results;
    results.reserve(batch.reads.size());
    std::size_t offset = 0;
    for (const pending_read& read : batch.reads) {
        results.push_back(
            decode_read(read.bit_count, read.tms_clocks, reply.data() + offset, read.byte_count));
        offset += read.byte_count;
    }
    // Results are stored after the whole reply has been decoded, so an exception from decode_read
    // leaves the batch without partial results.
    for (std::size_t i = 0; i < results.size(); ++i) {
        batch.reads[i].result = std::move(results[i]);
    }
    state_ = jtag_state::run_test_idle;
}

std::shared_ptr<device> open_device(const device_info& info, std::uint32_t frequency_hz,
                                    bool verbose, const std::string& layout) {
    if (!info.opener) {
        throw std::runtime_error(no_opener);
    }
    std::shared_ptr<comms> channel = info.opener();
    // Wrapped before the first call so that the set-up below goes through the verbose layer too.
    if (verbose) {
        channel = make_verbose(std::move(channel));
    }
    channel->reset_device();
    channel->purge();
    channel->set_usb_parameters(usb_transfer_size, usb_transfer_size);
    channel->set_chars(0, 0, 0, 0);
    channel->set_timeouts(0, write_timeout_ms);
    channel->set_latency_timer(latency_timer_ms);
    // The bit mode is reset before the MPSSE is selected, and the pause gives the engine time to
    // start before the constructor sends its first command.
    channel->set_bit_mode(0, bit_mode_reset);
    channel->set_bit_mode(0, bit_mode_mpsse);
    std::this_thread::sleep_for(mpsse_settle_time);
    return std::make_shared<ftdi_device>(std::move(channel), info.type, frequency_hz, info.name,
                                         layout);
}

} // namespace ftdi
