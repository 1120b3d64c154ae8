#include "probe_server/stop_signals.h"

#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"

#include <cstring>

const char* const stop_signal_format = "Signal %d (%s) received, closing XQ-sim";

namespace {

volatile sig_atomic_t arrived = 0;

void note_signal(int number) {
    arrived = number;
}

void catch_signal(int number, struct sigaction& before) {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking call returns early and the caller looks again.
    action.sa_flags = 0;
    ::sigaction(number, &action, &before);
}

} // namespace

stop_signal_canceller::stop_signal_canceller() {
    arrived = 0;
    catch_signal(SIGTERM, term_before_);
    catch_signal(SIGINT, interrupt_before_);
}

stop_signal_canceller::~stop_signal_canceller() {
    ::sigaction(SIGTERM, &term_before_, nullptr);
    ::sigaction(SIGINT, &interrupt_before_, nullptr);
}

void stop_signal_canceller::check(std::uint64_t) {
    const int number = arrived;
    if (number != 0) {
        throw exceptions::shut_down(
            zel::format_text(stop_signal_format, number, ::strsignal(number)));
    }
}

int stop_signal_canceller::received() {
    return arrived;
}
