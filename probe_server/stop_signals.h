#pragma once

// SIGTERM and SIGINT end serving in order. The signal handler only notes the signal; the serve
// loop, which wakes at least once a second, asks the canceller at each pass and ends serving as
// it does for a host's request to close, so that the command handler closes its targets and the
// simulator processes that XQ-sim started are ended and reaped before the program exits.

#include "probe_server/serve_loop.h"

#include <signal.h>

class stop_signal_canceller : public canceller_signaller {
public:
    // Catches SIGTERM and SIGINT until destroyed, when the earlier handling comes back. Only one
    // such canceller lives at a time.
    stop_signal_canceller();
    ~stop_signal_canceller() override;
    stop_signal_canceller(const stop_signal_canceller&) = delete;
    stop_signal_canceller& operator=(const stop_signal_canceller&) = delete;

    // Throws exceptions::shut_down naming the signal once one has arrived.
    void check(std::uint64_t time) override;
    // Serving ends through the caller's own shut-down; nothing further to stop.
    void cancel() override {}

    // The signal that arrived, 0 while none has.
    static int received();

private:
    struct sigaction term_before_ {};
    struct sigaction interrupt_before_ {};
};

// The line logged when serving ends on a signal.
extern const char* const stop_signal_format;
