/*
 * Moves trace words from a core's register port into a channel, and takes and gives back a port
 * register by polling. One trace step runs collect and then deliver while the state is on: collect
 * fills buffer_ from index 0 and returns the word count, which tells deliver how much of the
 * buffer is current. write_params changes the state, and the owner's flag follows it through a
 * callback. The second class makes its looks at the port register between a LOCK2 request and its
 * release, sleeping between rounds. Timers fed from an access_clock bound the loops of both
 * classes.
 */
#include "cores/soc/simple_trace.h"

#include "cores/access/channel_manager.h"
#include "cores/access/korva_register_port.h"
#include "cores/framework/timeouts.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/os/elapsed_timer.h"

#include <optional>
#include <utility>

namespace simple_trace_text {
const char* const non_jtag_source = "Trying to configure simple trace with non JTAG source \n";
const char* const other_channel =
    "Trying to set channel to a value other than 4, not currently supported ! \n";
const char* const channel_insert_failed = "Failed to insert trace data into channel %d";
const char* const no_room = "No Room Left in Channel, Dropping Data!!\n";
const char* const claim_failed = "Failed to claim TXUXXRXRC port.\n";
const char* const release_failed = "Failed to release TXUXXRXRC port.\n";
const char* const initialise_failed = "Failed to initialise TXUXXRXRC port.\n";
} // namespace simple_trace_text

namespace {

// Bits 16 to 20 of the trace status: the half words waiting, less one.
constexpr unsigned waiting_shift = 16;
// Together with the shift this leaves a field of 0 to 31: a status of 0x00050000 gives 5.
constexpr std::uint32_t waiting_mask = 0x1F;
constexpr std::uint32_t trace_word_bytes = 4;

} // namespace

ttrace::~ttrace() = default;

trace_simple::trace_simple(int soc, int core, channels::channel_manager& channels,
                           korva_register_port& port, std::function<void(bool)> set_flag,
                           access_clock& clock)
    : soc_(soc), core_(core), channels_(&channels), port_(&port), set_flag_(std::move(set_flag)),
      clock_(&clock) {}

trace_simple::~trace_simple() = default;

void trace_simple::log(int level, const char* source, const char* text) const {
    log_message(soc_, core_, level, source, "%s", text);
}

bool trace_simple::write_params(bool enable, bool non_jtag_source, std::uint32_t channel) {
    if (non_jtag_source) {
        log(server_log_level::warning, "write_params", simple_trace_text::non_jtag_source);
        return false;
    }
    // The callback runs on a change of state, so enabling twice reports true once. state_ is set
    // first, so a callback that asks for the state sees the new value.
    if (enable && state_ == state_off) {
        state_ = state_on;
        if (set_flag_) {
            set_flag_(true);
        }
    } else if (!enable && state_ == state_on) {
        state_ = state_off;
        if (set_flag_) {
            set_flag_(false);
        }
    }
    // Looked at after the state has changed: a wrong channel does not undo the enable or disable,
    // and the result is still true.
    if (channel != channel_number) {
        log(server_log_level::warning, "write_params", simple_trace_text::other_channel);
    }
    return true;
}

bool trace_simple::read_params(bool& enabled, std::uint32_t& word, std::uint32_t& channel,
                               std::uint32_t, std::uint32_t& word_2, std::uint32_t& word_3) {
    enabled = state_ == state_on;
    channel = channel_number;
    word = 0;
    word_2 = 0;
    word_3 = 0;
    return true;
}

void trace_simple::read_state(std::uint32_t& state, std::uint32_t& word) {
    state = state_;
    word = 0;
}

void trace_simple::get_data() {
    if (state_ != state_on) {
        return;
    }
    // An exception from either half ends this step with a log line and leaves the state on, so the
    // next periodic call tries again.
    try {
        deliver(collect());
    } catch (const exceptions::base_exception& e) {
        log_message(soc_, core_, server_log_level::exception, "get_data", "%s\n", e.what());
    }
}

std::uint32_t trace_simple::collect() {
    elapsed_timer timer;
    start_timeout(timer, period_ms, clock_->now_us());
    std::uint32_t collected = 0;
    // The limit is tested between bursts and not inside one, so a burst that starts at 127 words
    // is read in full and can end at 143.
    while (!expired(timer, clock_->now_us()) && collected <= collect_limit) {
        const std::optional<std::uint32_t> status = port_->read_trace_status();
        if (!status) {
            break;
        }
        const std::uint32_t field = (*status >> waiting_shift) & waiting_mask;
        // No words waiting does not end the collection; the status is read again at once until the
        // period is over.
        if (field == 0) {
            continue;
        }
        // Rounds half words up to whole words: a field of 5 means 6 half words and so 3 words, and
        // the largest field, 31, gives 16.
        const std::uint32_t announced = (field + 1) / 2;
        if (!port_->set_control_bit(korva_port::trace_read_enable, true)) {
            break;
        }
        std::uint32_t read = 0;
        bool failed = false;
        // At most 16 words after at most 127: the buffer's 160 words always hold them.
        while (read < announced) {
            const std::optional<std::uint32_t> word = port_->read_trace_data();
            if (!word) {
                failed = true;
                break;
            }
            buffer_[collected + read] = *word;
            ++read;
        }
        // Runs after a failed read too, because the inner loop is left by break and not by return.
        // Returning there would leave read enable set.
        const bool cleared = port_->set_control_bit(korva_port::trace_read_enable, false);
        // Only words actually read are handed on: a failed read must not deliver stale words.
        collected += read;
        if (failed || !cleared) {
            break;
        }
    }
    return collected;
}

// Sends the words as bytes in the host's memory order. Bytes still left when a write fails or the
// time is up are dropped, because the next collect fills the buffer from its start again.
void trace_simple::deliver(std::uint32_t words) {
    elapsed_timer timer;
    start_timeout(timer, period_ms, clock_->now_us());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer_.data());
    std::uint32_t left = words * trace_word_bytes;
    std::uint32_t position = 0;
    while (left > 0) {
        const std::uint32_t space =
            channels_->channel_space(channel_number, 0, channels::internal_client);
        if (space > 0) {
            // With 64 bytes left and room for 40, this piece is 40 bytes and the other 24 wait for
            // the next look.
            const std::uint32_t n = space >= left ? left : space;
            if (channels_->write_channel(channel_number, 0, channels::internal_client,
                                         bytes + position, n) == 0) {
                log_message(soc_, core_, server_log_level::warning, "get_data",
                            simple_trace_text::channel_insert_failed, channel_number);
                return;
            }
            position += n;
            left -= n;
            if (left == 0) {
                return;
            }
        }
        // Tested after the write, so one attempt is made even when the period has already run out.
        if (expired(timer, clock_->now_us())) {
            log(server_log_level::error, "get_data", simple_trace_text::no_room);
            return;
        }
        if (space == 0) {
            clock_->sleep_us(room_wait_us);
        }
    }
}

txuxxrxrc_port::txuxxrxrc_port(korva_register_port& port, std::uint32_t selector,
                               access_clock& clock)
    : port_(&port), selector_(selector), clock_(&clock) {}

// The register is read and written under one hold of the lock, so no other LOCK2 user can take the
// port between the look and the write. The lock is given up before the sleep, which lets others in
// meanwhile.
bool txuxxrxrc_port::claim(std::uint32_t port, std::uint32_t value) {
    elapsed_timer timer;
    start_timeout(timer, claim_limit_ms, clock_->now_us());
    while (port_->request_LOCK2(port, lock_attempts)) {
        const std::optional<std::uint32_t> current = port_->read_txuxxrxrc(port);
        bool written = false;
        // A failed read counts like a taken port: nothing is written and the round is repeated
        // until the limit.
        if (current && *current == korva_port::txuxxrxrc_free) {
            written = port_->write_txuxxrxrc(port, value);
        }
        if (!port_->release_LOCK2(port)) {
            return false;
        }
        if (written) {
            return true;
        }
        if (expired(timer, clock_->now_us())) {
            log_message(port_->soc_index(), port_->core_index(), server_log_level::error, "claim",
                        "%s", simple_trace_text::claim_failed);
            return false;
        }
        clock_->sleep_us(retry_wait_us);
    }
    return false;
}

// Does not request LOCK2 itself. initialise calls it with the lock already held, so a request here
// would be nested.
bool txuxxrxrc_port::release(std::uint32_t port) {
    if (port_->write_txuxxrxrc(port, korva_port::txuxxrxrc_release)) {
        return true;
    }
    log_message(port_->soc_index(), port_->core_index(), server_log_level::error, "release", "%s",
                simple_trace_text::release_failed);
    return false;
}

bool txuxxrxrc_port::initialise() {
    elapsed_timer timer;
    start_timeout(timer, initialise_limit_ms, clock_->now_us());
    if (!port_->txuxxrxrc_supported()) {
        return false;
    }
    while (port_->request_LOCK2(0, lock_attempts)) {
        // Each failed round logs its own release error, so a run to the limit logs several of them
        // before the final initialise error.
        const bool released = release(0);
        if (!port_->release_LOCK2(0)) {
            return false;
        }
        if (released) {
            return true;
        }
        if (expired(timer, clock_->now_us())) {
            log_message(port_->soc_index(), port_->core_index(), server_log_level::error,
                        "initialise", "%s", simple_trace_text::initialise_failed);
            return false;
        }
        clock_->sleep_us(retry_wait_us);
    }
    return false;
}
