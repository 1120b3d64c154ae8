#include "probe_server/command_failure.h"

#include "probe_server/server_exception.h"
#include "probe_server/tests/support/loopback_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace loopback_test;

std::exception_ptr failure_of(const std::function<void()>& raise) {
    try {
        raise();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// A host on the loopback address sends commands to the server's real host protocol; the
// command's failure is reported as a command handler reports it.
class CommandFailureTest : public testing::Test {
protected:
    void SetUp() override {
        protocol = make_host_protocol(server_log, listener, "all",
                                      std::vector<zel::sockets::network_interface>());
        host = std::make_unique<raw_host>(listener.local_port());
        EXPECT_FALSE(protocol->wait_for_command(0));
        host->send(connect_request("me@127.0.0.1", 1, "", 0));
        EXPECT_FALSE(protocol->wait_for_command(0));
        EXPECT_EQ(host->receive(536).size(), 536u);
    }

    // Receives one command from the host and fails it.
    void fail_next_command(std::uint16_t command, std::uint32_t tag,
                           const std::exception_ptr& failure) {
        host->send(frame(16, command, tag));
        for (int pass = 0; pass < 1000 && !protocol->wait_for_command(0); ++pass) {
        }
        exceptions::report_command_failure(failure, handler_log, *protocol,
                                           exceptions::simulator_failure_texts);
    }

    zel::sockets::tcp::listener listener{zel::sockets::ip_address_with_port(
        zel::ip_address::loopback(), zel::sockets::port_number(0))};
    recording_logger server_log;
    recording_logger handler_log;
    std::shared_ptr<host_protocol> protocol;
    std::unique_ptr<raw_host> host;
};

struct triple_case {
    const char* label;
    std::function<void()> raise;
    int category;
    int code;
    std::string text;
    const char* log_prefix;
};

const char* const own = "Simulator exception:";
const char* const other = "Unknown exception:";

// Every class of the error model, the raise operations and foreign failures, as the host sees
// them.
TEST_F(CommandFailureTest, EveryFailureReachesTheHostAsItsTriple) {
    using namespace exceptions;
    const triple_case cases[] = {
        {"simulator_error", [] { throw simulator_error("Failed to run"); }, 2, 1, "Failed to run",
         own},
        {"bad memory type", [] { throw simulator_bad_memory_type("no type"); }, 2, 1, "no type",
         own},
        {"bad target index", [] { throw simulator_bad_target_index("index"); }, 2, 1, "index", own},
        {"packet", [] { throw simulator_packet_error("packet"); }, 2, 1, "packet", own},
        {"command", [] { throw simulator_command_not_supported("cmd"); }, 2, 1, "cmd", own},
        {"ioctl", [] { throw simulator_ioctl_command_not_supported("io"); }, 2, 1, "io", own},
        {"in use", [] { throw simulator_in_use(7, "held"); }, 2, 1, "Simulator is in use", own},
        {"transport", [] { throw transport_error("pipe"); }, 2, 1, "pipe", own},
        {"handshake", [] { throw handshake_failed("no signal"); }, 2, 1, "no signal", own},
        {"process", [] { throw process_not_found("gone"); }, 2, 1, "gone", own},
        {"shut down", [] { throw shut_down(shut_down_request_text); }, 2, 1,
         "The XQ-sim has been requested to close", own},
        {"link lost", [] { throw connection_lost("Failed in call to RunState"); }, 3, 2,
         "Failed in call to RunState", own},
        {"mmu", [] { throw mmu_address_not_mapped("read 0x10"); }, 2, 13, "read 0x10", own},
        {"not mapped", [] { throw memory_not_mapped(memory_not_mapped_text); }, 2, 3,
         "Specified memory is not mapped", own},
        {"misaligned", [] { throw misaligned_access("0x1001", 4); }, 2, 3,
         "0x1001 is badly aligned for alignment_size of 4", own},
        {"context", [] { throw context_not_available("CP0"); }, 2, 3, "CP0", own},
        {"tc", [] { throw tc_error("The VPE has no TCs bound to it"); }, 2, 3,
         "The VPE has no TCs bound to it", own},
        {"not powered", [] { throw core_not_powered(core_not_powered_text); }, 2, 1,
         "Core not powered", own},
        {"autodetect", [] { throw autodetect_failed("Unrecognised TAP"); }, 2, 1,
         "Unrecognised TAP", own},
        {"profiler", [] { throw profiler_not_supported("none"); }, 2, 1, "none", own},
        {"not available", [] { throw command_not_available("disabled"); }, 2, 9, "disabled", own},
        {"raise 9", [] { raise_category_error(9, "Command not available in this comms type"); }, 2,
         9, "Command not available in this comms type", own},
        {"raise probe", [] { raise_probe_category_error(5, "scan"); }, 1, 5, "scan", own},
        {"raise internal",
         [] { raise_simulator_category_error(9, "Thread did not stop on request"); }, 2, 1,
         "Thread did not stop on request", own},
        {"runtime error", [] { throw std::runtime_error("boom"); }, 2, 1, "boom", other},
        {"not supported",
         [] {
             throw not_supported_error("read_registers not supported on this comms configuration");
         },
         2, 1, "read_registers not supported on this comms configuration", other},
        {"long text", [] { raise_category_error(3, std::string(600, 'L')); }, 2, 3,
         std::string(600, 'L'), own},
    };
    std::uint32_t tag = 0x100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        handler_log.lines.clear();
        fail_next_command(36, ++tag, failure_of(c.raise));
        EXPECT_EQ(hex(host->receive(528)),
                  expected_error_reply(36, tag, c.category, c.code, c.text));
        ASSERT_EQ(handler_log.lines.size(), 1u);
        EXPECT_EQ(handler_log.lines[0].level, 40);
        EXPECT_EQ(handler_log.lines[0].text, c.log_prefix + c.text);
        EXPECT_FALSE(protocol->has_error());
    }
}

TEST_F(CommandFailureTest, SimulatorFaultsAndForeignFailuresPassOnWithoutAReply) {
    const std::function<void()> raises[] = {
        [] { throw exceptions::gpf("Simulator stopped with no warning"); },
        [] { throw host_disconnected(); },
        [] { throw 42; },
    };
    for (const auto& raise : raises) {
        const std::exception_ptr failure = failure_of(raise);
        host->send(frame(16, 5, 9));
        for (int pass = 0; pass < 1000 && !protocol->wait_for_command(0); ++pass) {
        }
        try {
            exceptions::report_command_failure(failure, handler_log, *protocol,
                                               exceptions::simulator_failure_texts);
            ADD_FAILURE() << "passed over";
        } catch (...) {
            EXPECT_TRUE(std::current_exception() == failure);
        }
        EXPECT_TRUE(handler_log.lines.empty());
        EXPECT_FALSE(protocol->has_error());
        // The command is still open: its reply is the handler's to send.
        protocol->send_reply();
        EXPECT_EQ(hex(host->receive(16)), hex(frame(16, 5, 9)));
    }
}

TEST(CommandListFailureTest, ListingLineAndCommandFailure) {
    using step = exceptions::command_list_step;
    const struct {
        step situation;
        const char* phrase;
    } cases[] = {
        {step::attaching, "whilst attaching command list"},
        {step::running, "running command list"},
        {step::in_list, "in command list"},
        {step::detaching, "whilst detaching command list"},
        {step::millisecond_event, "in every millisecond event"},
    };
    for (const auto& c : cases) {
        std::ostringstream listing;
        const std::string expected = std::string("DCL Exception ") + c.phrase + ": \nbad opcode";
        try {
            exceptions::raise_command_list_failure(listing, c.situation,
                                                   std::runtime_error("bad opcode"));
            ADD_FAILURE() << "nothing raised";
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(e.category(), 2);
            EXPECT_EQ(e.code(), 3);
            EXPECT_EQ(e.what(), expected);
        }
        EXPECT_EQ(listing.str(), expected + "\n");
    }
}

} // namespace
