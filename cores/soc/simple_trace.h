#pragma once

// Trace of Korva cores without trace probe hardware, and the claim of a core's TXUXXRXRC port.
//
// trace_simple collects trace words through the JTAG debug port itself: each collection step
// reads the core's trace status register and, while it announces words, drains them from the
// trace data register, then hands the bytes to the host through the profiler channel (4) of the
// core's channel manager. The Korva core calls get_data periodically while the trace is on.
//
// txuxxrxrc_port claims and releases a TXUXXRXRC port of the core's register port under the
// port's LOCK2 lock, for the Korva register and memory models.
//
// Time limits are counted on an access_clock, so that tests run the loops without waiting.
// Nothing here raises: failures are logged and reported by the results.

#include "cores/access/access_clock.h"

#include <array>
#include <cstdint>
#include <functional>

class korva_register_port;
namespace channels {
class channel_manager;
} // namespace channels

namespace simple_trace_text {
extern const char* const non_jtag_source;
extern const char* const other_channel;
extern const char* const channel_insert_failed;
extern const char* const no_room;
extern const char* const claim_failed;
extern const char* const release_failed;
extern const char* const initialise_failed;
} // namespace simple_trace_text

// The trace interface of Korva cores.
class ttrace {
public:
    virtual ~ttrace();
    // One collection step.
    virtual void get_data() = 0;
    virtual bool write_params(bool enable, bool non_jtag_source, std::uint32_t channel) = 0;
    virtual bool read_params(bool& enabled, std::uint32_t& word, std::uint32_t& channel,
                             std::uint32_t unused, std::uint32_t& word_2,
                             std::uint32_t& word_3) = 0;
    virtual void read_state(std::uint32_t& state, std::uint32_t& word) = 0;
    virtual void reset() = 0;
    virtual std::uint32_t pending() = 0;
};

class trace_simple : public ttrace {
public:
    static constexpr std::uint32_t state_off = 0;
    // On, with the JTAG port as the source.
    static constexpr std::uint32_t state_on = 2;
    static constexpr std::uint32_t channel_number = 4;
    static constexpr std::size_t buffer_words = 160;
    // Reading stops once more than this many words are collected.
    static constexpr std::uint32_t collect_limit = 127;
    // The time for reading, and then for handing the bytes to the channel.
    static constexpr std::uint64_t period_ms = 10;
    // The wait between two looks at a full channel.
    static constexpr std::uint64_t room_wait_us = 10;

    // set_flag sets and clears the owning core's simple-trace flag. The channel manager, the
    // register port and the clock must outlive the trace.
    trace_simple(int soc, int core, channels::channel_manager& channels, korva_register_port& port,
                 std::function<void(bool)> set_flag, access_clock& clock = access_clock::system());
    ~trace_simple() override;

    void get_data() override;
    // Enable or disable; a non-JTAG source is refused (false, nothing changed); any channel but
    // 4 is logged and left at 4.
    bool write_params(bool enable, bool non_jtag_source, std::uint32_t channel) override;
    bool read_params(bool& enabled, std::uint32_t& word, std::uint32_t& channel,
                     std::uint32_t unused, std::uint32_t& word_2, std::uint32_t& word_3) override;
    void read_state(std::uint32_t& state, std::uint32_t& word) override;
    void reset() override {}
    std::uint32_t pending() override { return 0; }

    std::uint32_t state() const noexcept { return state_; }

private:
    // Reads trace words into the buffer; returns how many.
    std::uint32_t collect();
    void deliver(std::uint32_t words);
    void log(int level, const char* source, const char* text) const;

    std::uint32_t state_ = state_off;
    int soc_;
    int core_;
    channels::channel_manager* channels_;
    korva_register_port* port_;
    std::function<void(bool)> set_flag_;
    access_clock* clock_;
    std::array<std::uint32_t, buffer_words> buffer_{};
};

class txuxxrxrc_port {
public:
    static constexpr std::uint64_t claim_limit_ms = 400;
    static constexpr std::uint64_t initialise_limit_ms = 1400;
    static constexpr std::uint64_t retry_wait_us = 10;
    // The attempts of each LOCK2 request.
    static constexpr std::uint32_t lock_attempts = 4;

    // The register port and the clock must outlive the helper.
    explicit txuxxrxrc_port(korva_register_port& port, std::uint32_t selector = 0,
                            access_clock& clock = access_clock::system());

    // Writes value into the port's TXUXXRXRC register once it reads free, each look under
    // LOCK2; false when LOCK2 cannot be had, its release fails or the port stays taken for the
    // claim limit.
    bool claim(std::uint32_t port, std::uint32_t value);
    // Gives the port back; false when the write fails.
    bool release(std::uint32_t port);
    // Gives port 0 back under LOCK2; false on a core without the ports or after the limit.
    bool initialise();

    std::uint32_t selector() const noexcept { return selector_; }

private:
    korva_register_port* port_;
    std::uint32_t selector_;
    access_clock* clock_;
};
