#include "probe_server/serve_loop.h"

#include "foundation/log/server_log.h"
#include "foundation/settings/command_line_section.h"
#include "probe_server/host_protocol.h"
#include "probe_server/server_exception.h"
#include "probe_server/target_settings.h"
#include "probe_server/tcp_host_connection.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Thrown when the scripted host side has nothing more to say; it ends a test run.
struct script_end {};

// One step of the host side: what the next wait_for_command does. A step may change the
// connection state and returns whether a command arrived (or throws).
using step = std::function<bool()>;

// A host protocol whose waits follow a script. Each wait that times out advances the clock by
// the time waited, so that deadlines run out without real time passing.
class scripted_protocol : public host_protocol {
public:
    std::deque<step> script;
    bool connected = false;
    std::uint64_t clock = 1000000;
    std::vector<std::uint64_t> waits;
    std::vector<std::string> errors;
    bool error_pending = false;
    zel::null_progress live;
    std::uint8_t buffer[16] = {};

    bool wait_for_command(std::uint64_t timeout) override {
        waits.push_back(timeout);
        if (script.empty()) {
            throw script_end();
        }
        const step next = script.front();
        script.pop_front();
        const bool command = next();
        if (!command) {
            clock += timeout;
        }
        return command;
    }
    std::uint8_t* command_data() override { return buffer; }
    std::uint8_t* reply_data() override { return buffer; }
    std::uint32_t buffer_size() const override { return sizeof buffer; }
    void send_reply() override {}
    void send_reply_now() override {}
    void set_error(std::uint32_t category, std::uint32_t code,
                   const std::string& message) override {
        errors.push_back(std::to_string(category) + "," + std::to_string(code) + "," + message);
    }
    bool has_error() const override { return error_pending; }
    void flush_error() override {}
    void clear_error() override {}
    std::string peer_name() const override { return "user@host"; }
    bool is_connected() const override { return connected; }
    zel::logger& live_logger() override { return live; }
    void send_async(const std::uint8_t*) override {}
};

// Steps of the script.
step nothing() {
    return [] { return false; };
}
step command() {
    return [] { return true; };
}
step connect(scripted_protocol& p) {
    return [&p] {
        p.connected = true;
        return false;
    };
}
step last_host_leaves(scripted_protocol& p) {
    return [&p]() -> bool {
        p.connected = false;
        throw host_disconnected();
    };
}
template <typename E>
step fails_with(const char* text) {
    return [text]() -> bool { throw E(text); };
}

// Records what the serve loop does with its handler.
struct handler_log {
    int created = 0;
    int destroyed = 0;
    int dispatched = 0;
    int idled = 0;
    int closed = 0;
};

// A handler whose dispatch and idle run the next scripted action, if any.
class scripted_handler : public cmd_handler {
public:
    explicit scripted_handler(handler_log& log) : log_(log) { ++log_.created; }
    ~scripted_handler() override { ++log_.destroyed; }

    std::deque<std::function<void()>> on_dispatch;
    std::deque<std::function<void()>> on_idle;

    void dispatch(host_protocol&) override {
        ++log_.dispatched;
        run_next(on_dispatch);
    }
    void idle(host_protocol&) override {
        ++log_.idled;
        run_next(on_idle);
    }
    void close() override { ++log_.closed; }

private:
    static void run_next(std::deque<std::function<void()>>& actions) {
        if (!actions.empty()) {
            const auto action = actions.front();
            actions.pop_front();
            action();
        }
    }
    handler_log& log_;
};

class scripted_factory : public cmd_handler_factory {
public:
    explicit scripted_factory(handler_log& log) : log_(log) {}
    std::function<void(scripted_handler&)> prepare = [](scripted_handler&) {};
    // Texts of the failures of the next creations, in order.
    std::deque<std::string> failures;

    std::unique_ptr<cmd_handler> create(const config::target_settings&, canceller_signaller&,
                                        zel::logger&, host_protocol&) override {
        if (!failures.empty()) {
            const std::string text = failures.front();
            failures.pop_front();
            throw std::runtime_error(text);
        }
        auto handler = std::make_unique<scripted_handler>(log_);
        prepare(*handler);
        return handler;
    }
    std::vector<std::string> discover(zel::logger&) override { return {}; }

private:
    handler_log& log_;
};

// Keeps every message at or above information level.
class recording_logger : public zel::logger {
public:
    std::vector<std::string> lines;

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        lines.push_back(std::to_string(level) + ":" + text);
    }
};

class counting_canceller : public canceller_signaller {
public:
    int checks = 0;
    int cancels = 0;
    void check(std::uint64_t) override { ++checks; }
    void cancel() override { ++cancels; }
};

class ServeLoopTest : public testing::Test {
protected:
    void SetUp() override { server_log_detail::reset_for_tests(); }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    // Settings as the command line would give them, e.g. "-disconnect-latency=5s".
    void configure(std::vector<std::string> arguments) {
        settings = std::make_unique<config::target_settings_impl>("", "false", "false");
        settings->apply(zel::persistence::parse_command_line(arguments));
    }

    // Runs the serve loop; false when the script ran out before serving ended.
    bool serve(bool single_connect = false) {
        if (!settings) {
            configure({});
        }
        try {
            serve_loop(factory, canceller, *settings, protocol, logger, single_connect,
                       [this] { return protocol.clock; });
            return true;
        } catch (const script_end&) {
            return false;
        }
    }

    bool logged(const std::string& line) const {
        for (const auto& l : logger.lines) {
            if (l == line) {
                return true;
            }
        }
        return false;
    }

    static std::string error_log() {
        char text[4096];
        unsigned total = 0;
        const unsigned n = read_diagnostic_log("XQ Error Log", text, sizeof text, 0, total);
        return std::string(text, n);
    }

    std::unique_ptr<config::target_settings_impl> settings;
    scripted_protocol protocol;
    handler_log handlers;
    scripted_factory factory{handlers};
    recording_logger logger;
    counting_canceller canceller;
};

TEST_F(ServeLoopTest, BeforeAnyHostConnectsTheServerWaitsWhateverTheLatency) {
    configure({"-disconnect-latency=0s"});
    for (int i = 0; i < 5000; ++i) {
        protocol.script.push_back(nothing());
    }
    EXPECT_FALSE(serve()) << "serving ended with no host ever connected";
    EXPECT_EQ(handlers.created, 1);
    EXPECT_EQ(handlers.destroyed, 1) << "a failure leaving the loop destroys the handler";
    EXPECT_EQ(handlers.closed, 0);
}

TEST_F(ServeLoopTest, LosingTheLastHostWithTheDefaultLatencyEndsServingAtOnce) {
    protocol.script = {connect(protocol), command(), last_host_leaves(protocol)};
    EXPECT_TRUE(serve());
    EXPECT_TRUE(logged("20:disconnect_server user@host"));
    EXPECT_TRUE(logged("20:disconnect - closing cmd handler thread"));
    EXPECT_EQ(handlers.dispatched, 1);
    EXPECT_EQ(handlers.closed, 1);
    EXPECT_EQ(handlers.destroyed, 1);
}

TEST_F(ServeLoopTest, SingleConnectEndsServingWhateverTheLatency) {
    configure({"-disconnect-latency=infinite"});
    protocol.script = {connect(protocol), last_host_leaves(protocol)};
    EXPECT_TRUE(serve(true));
    EXPECT_TRUE(logged("20:-*-*-*closing XQ-sim - due to -single-connect command line "
                       "options*-*-*-"));
    EXPECT_TRUE(logged("20:The XQ-sim has been requested to close"));
    EXPECT_EQ(canceller.cancels, 1);
    EXPECT_EQ(handlers.closed, 1);
}

TEST_F(ServeLoopTest, AnInfiniteLatencyKeepsServingWithoutHosts) {
    configure({"-disconnect-latency=infinite"});
    protocol.script = {connect(protocol), last_host_leaves(protocol)};
    for (int i = 0; i < 100; ++i) {
        protocol.script.push_back(nothing());
    }
    EXPECT_FALSE(serve());
    EXPECT_TRUE(logged("20: - will cmd handler thread will remain active indefinitely"));
}

TEST_F(ServeLoopTest, CountdownRestartsWhenAHostReturnsAndLeavesAgain) {
    configure({"-disconnect-latency=5s", "-poll-interval=100ms"});
    protocol.script = {connect(protocol), last_host_leaves(protocol)};
    // Two seconds without a host, then a host for a second, then it leaves again.
    for (int i = 0; i < 20; ++i) {
        protocol.script.push_back(nothing());
    }
    protocol.script.push_back(connect(protocol));
    for (int i = 0; i < 10; ++i) {
        protocol.script.push_back(nothing());
    }
    std::uint64_t left_at = 0;
    protocol.script.push_back([this, &left_at]() -> bool {
        left_at = protocol.clock;
        protocol.connected = false;
        throw host_disconnected();
    });
    for (int i = 0; i < 100; ++i) {
        protocol.script.push_back(nothing());
    }
    EXPECT_TRUE(serve());
    EXPECT_TRUE(logged("20: - countdown 5 seconds remaining"));
    EXPECT_TRUE(logged("20:disconnect timeout - closing cmd handler thread"));
    // Ends on the first pass that finds the five seconds gone after the second departure.
    EXPECT_EQ(protocol.clock - left_at, 5000000u);
}

TEST_F(ServeLoopTest, ALatencyBelowOneSecondCountsDownFromZeroSeconds) {
    configure({"-disconnect-latency=1500us"});
    protocol.script = {connect(protocol), last_host_leaves(protocol), nothing(), nothing(),
                       nothing()};
    EXPECT_TRUE(serve());
    EXPECT_TRUE(logged("20: - countdown 0 seconds remaining"));
    EXPECT_EQ(protocol.script.size(), 1u) << "stops on the second pass, 2 ms after the loss";
}

TEST_F(ServeLoopTest, ResetXqClosesTheHandlerAndServesOnWithANewOne) {
    factory.prepare = [this](scripted_handler& h) {
        if (handlers.created == 1) {
            h.on_dispatch.push_back([] { throw cmd_handler::reset_xq(); });
        }
    };
    protocol.script = {connect(protocol), command(), command(), last_host_leaves(protocol)};
    EXPECT_TRUE(serve());
    EXPECT_TRUE(logged("20:RESET xq called, restarting thread"));
    EXPECT_EQ(handlers.created, 2) << "the session is rebuilt from the factory";
    EXPECT_EQ(handlers.closed, 2) << "the old handler on the reset, the new one at the end";
    EXPECT_EQ(handlers.dispatched, 2);
}

TEST_F(ServeLoopTest, AHandlerThatCannotBeMadeAnswersEveryCommandWithWhyUntilTheSessionIsRebuilt) {
    factory.failures = {"Unable to create comms for : scan:x"};
    protocol.buffer[3] = 36; // read_memory
    protocol.script = {connect(protocol), command(), command(), last_host_leaves(protocol)};
    EXPECT_TRUE(serve());
    EXPECT_EQ(protocol.errors,
              (std::vector<std::string>{"2,1,Unable to create comms for : scan:x",
                                        "2,1,Unable to create comms for : scan:x"}));
    EXPECT_EQ(handlers.created, 0);
    EXPECT_NE(error_log().find("Unable to create the command handler: Unable to create comms for "
                               ": scan:x"),
              std::string::npos)
        << error_log();
}

TEST_F(ServeLoopTest, AnXqResetMakesAFailedSessionAgain) {
    factory.failures = {"not yet"};
    protocol.buffer[3] = 2; // xq_reset
    protocol.script = {connect(protocol), command(), command(), last_host_leaves(protocol)};
    EXPECT_TRUE(serve());
    EXPECT_TRUE(protocol.errors.empty()) << "the reset is answered, not refused";
    EXPECT_EQ(handlers.created, 1);
    EXPECT_EQ(handlers.dispatched, 1) << "the made handler serves the next command";
}

TEST_F(ServeLoopTest, AHandlerEndsServingWithShutDown) {
    factory.prepare = [](scripted_handler& h) {
        h.on_dispatch.push_back([] { throw exceptions::shut_down("asked to stop"); });
    };
    protocol.script = {connect(protocol), command()};
    EXPECT_TRUE(serve());
    EXPECT_TRUE(logged("20:asked to stop"));
    EXPECT_EQ(handlers.closed, 1);
    EXPECT_EQ(handlers.destroyed, 1);
}

TEST_F(ServeLoopTest, SimulatorFaultBecomesACommandErrorAndClosesTheTargets) {
    factory.prepare = [](scripted_handler& h) {
        h.on_dispatch.push_back([] { throw exceptions::gpf("Simulator stopped with no warning"); });
    };
    protocol.script = {connect(protocol), command(), command()};
    EXPECT_FALSE(serve());
    EXPECT_TRUE(logged(
        "40:Simulator GPF : Simulator stopped with no warning : Reporting Target Powered Off"));
    ASSERT_EQ(protocol.errors.size(), 1u);
    EXPECT_EQ(protocol.errors[0], "255,4,Simulator stopped with no warning");
    EXPECT_EQ(handlers.closed, 1);
    EXPECT_EQ(handlers.dispatched, 2) << "serving goes on";
}

TEST_F(ServeLoopTest, OtherDispatchFailuresEndServingAndDestroyTheHandler) {
    factory.prepare = [](scripted_handler& h) {
        h.on_dispatch.push_back([] { throw std::logic_error("broken handler"); });
    };
    protocol.script = {connect(protocol), command()};
    EXPECT_THROW(serve(), std::logic_error);
    EXPECT_EQ(handlers.closed, 0);
    EXPECT_EQ(handlers.destroyed, 1);
}

TEST_F(ServeLoopTest, IdleFailuresAreLoggedAndServingGoesOn) {
    factory.prepare = [](scripted_handler& h) {
        h.on_idle.push_back([] { throw exceptions::simulator_error("link down"); });
        h.on_idle.push_back([] { throw std::runtime_error("plain failure"); });
    };
    protocol.script = {nothing(), nothing(), command()};
    EXPECT_FALSE(serve());
    EXPECT_EQ(handlers.dispatched, 1);
    const std::string errors = error_log();
    EXPECT_NE(errors.find("Exception occurred in idle loop: link down"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Exception occurred in idle loop: plain failure"), std::string::npos);
}

TEST_F(ServeLoopTest, IdleFailuresThatAreNoStandardExceptionsLeave) {
    factory.prepare = [](scripted_handler& h) { h.on_idle.push_back([] { throw 7; }); };
    protocol.script = {nothing()};
    EXPECT_THROW(serve(), int);
    EXPECT_EQ(handlers.destroyed, 1);
}

TEST_F(ServeLoopTest, NoIdleWorkWhileAnErrorIsPending) {
    protocol.error_pending = true;
    protocol.script = {nothing(), command(), nothing()};
    EXPECT_FALSE(serve());
    EXPECT_EQ(handlers.idled, 0);
    protocol.error_pending = false;
    protocol.script = {nothing()};
    EXPECT_FALSE(serve());
    EXPECT_EQ(handlers.idled, 2);
}

TEST_F(ServeLoopTest, PollIntervalSetsTheWaitAndInfiniteSwitchesIdleOff) {
    configure({"-poll-interval=250ms"});
    protocol.script = {nothing()};
    EXPECT_FALSE(serve());
    EXPECT_EQ(protocol.waits.front(), 250000u);
    EXPECT_EQ(handlers.idled, 2);

    configure({"-poll-interval=infinite"});
    protocol.waits.clear();
    protocol.script = {nothing(), nothing()};
    EXPECT_FALSE(serve());
    EXPECT_EQ(protocol.waits.front(), 1000u);
    EXPECT_EQ(handlers.idled, 2) << "no idle work with an infinite poll interval";
}

TEST_F(ServeLoopTest, AFailingWaitIsLoggedOnceAndServingGoesOn) {
    protocol.script = {connect(protocol)};
    for (int i = 0; i < 3; ++i) {
        protocol.script.push_back(
            fails_with<std::runtime_error>("Can't wait on a descriptor greater than 1024"));
    }
    protocol.script.push_back(command());
    protocol.script.push_back(last_host_leaves(protocol));
    EXPECT_TRUE(serve());
    EXPECT_EQ(handlers.dispatched, 1) << "the next command is still served";
    const std::string errors = error_log();
    const std::string line = "Failure whilst waiting for a host command: Can't wait on a "
                             "descriptor greater than 1024";
    const auto first = errors.find(line);
    ASSERT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find(line, first + 1), std::string::npos) << "logged once, not per pass";
}

TEST_F(ServeLoopTest, EveryPassChecksTheCanceller) {
    protocol.script = {nothing(), nothing(), nothing()};
    EXPECT_FALSE(serve());
    EXPECT_EQ(canceller.checks, 4);
}

TEST(DisconnectDeadlineTest, RemainingTimeRunsOutAndStaysOut) {
    disconnect_deadline d(5000, 100);
    EXPECT_EQ(d.remaining(100), 5000u);
    EXPECT_EQ(d.remaining(3100), 2000u);
    EXPECT_EQ(d.remaining(5100), 0u);
    EXPECT_EQ(d.remaining(100), 0u) << "once expired it stays expired";

    disconnect_deadline never(disconnect_deadline::infinite, 100);
    EXPECT_EQ(never.remaining(~std::uint64_t{0} - 1), disconnect_deadline::infinite);
    disconnect_deadline at_once(0, 100);
    EXPECT_EQ(at_once.remaining(100), 0u);
}

} // namespace
