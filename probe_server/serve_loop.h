#pragma once

// The main loop of XQ-sim. One command handler serves the configuration; the inner loop
// alternates the handler's idle work with waiting for host commands, dispatches each command
// that arrives, and decides from the connection state and the settings when serving ends:
//
//   - before any host has connected the server waits for ever;
//   - when the last host leaves, "single-connect" ends serving at once; otherwise a
//     "disconnect-latency" below 1 ms ends it at once, "infinite" never, and any other latency
//     ends it once that time has passed with no host connected (a host that reconnects keeps
//     it alive, and its leaving starts the countdown again);
//   - a command handler ends serving by throwing exceptions::shut_down, and restarts the inner
//     loop with the same handler by throwing cmd_handler::reset_xq;
//   - a simulator fault (exceptions::gpf) becomes an error of the current command and closes
//     the handler's targets; failures of the idle work and of the wait are logged, and serving
//     goes on.
//
// Everything runs on the main thread.

#include "foundation/log/logger.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class host_protocol;

namespace config {
class target_settings;
}

class cmd_handler {
public:
    // Thrown by a handler to have the serve loop start the inner loop again with it.
    struct reset_xq {};

    cmd_handler() = default;
    cmd_handler(const cmd_handler&) = delete;
    cmd_handler& operator=(const cmd_handler&) = delete;

    // Executes the command that the host protocol has just received and leaves its reply there.
    virtual void dispatch(host_protocol& protocol) = 0;
    // Background work between commands; may record an error in the host protocol.
    virtual void idle(host_protocol& protocol) = 0;
    // Ends the targets' use.
    virtual void close() = 0;
    virtual ~cmd_handler();
};

// Lets long simulator operations notice a request to stop serving.
class canceller {
public:
    virtual void check(std::uint64_t time) = 0;
    void check() { check(0); }
    virtual ~canceller();
};

class canceller_signaller : public canceller {
public:
    virtual void cancel() = 0;
};

// The server's own canceller: nothing to cancel.
class null_canceller : public canceller_signaller {
public:
    void check(std::uint64_t) override {}
    void cancel() override {}
};

// Makes the command handler that serves the host connections.
class cmd_handler_factory {
public:
    virtual std::unique_ptr<cmd_handler> create(const config::target_settings& settings,
                                                canceller_signaller& canceller, zel::logger& logger,
                                                host_protocol& protocol) = 0;
    // One line of text for each target the factory can find.
    virtual std::vector<std::string> discover(zel::logger& logger) = 0;
    virtual ~cmd_handler_factory();
};

// How long the server lives on after the last host has gone. Times are microseconds on the
// monotonic clock; a duration of all ones never expires.
class disconnect_deadline {
public:
    static constexpr std::uint64_t infinite = ~std::uint64_t{0};

    disconnect_deadline(std::uint64_t duration, std::uint64_t now)
        : start_(now), duration_(duration) {}
    // The time left; once it has run out it stays 0.
    std::uint64_t remaining(std::uint64_t now);

private:
    std::uint64_t start_;
    std::uint64_t duration_;
};

// Microseconds on the monotonic clock.
using serve_clock = std::function<std::uint64_t()>;

// Runs the inner loop until it throws. Returns when serving ends through exceptions::shut_down
// (after closing the handler); any other failure destroys the handler and propagates.
void serve_loop(cmd_handler_factory& factory, canceller_signaller& canceller,
                const config::target_settings& settings, host_protocol& protocol,
                zel::logger& logger, bool single_connect, const serve_clock& clock = serve_clock());

// Never returns normally: it ends by throwing exceptions::shut_down, cmd_handler::reset_xq or a
// failure of the command handler. The clock is the monotonic clock unless a test gives one.
[[noreturn]] void inner_loop(cmd_handler& handler, zel::logger& logger,
                             canceller_signaller& canceller,
                             const config::target_settings& settings, host_protocol& protocol,
                             bool single_connect, const serve_clock& clock = serve_clock());
