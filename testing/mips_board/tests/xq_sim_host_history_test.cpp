// Two hosts on one XQ-sim, each with its own view of a core's reset history: a reset reaches
// both, either host's reset_event_history clears it for that host only, and a host that leaves
// takes what it had not cleared with it. The cores are the board's MIPS32 EJTAG core, a Korva
// core and a Quv system's Jov, each on a chain of this process served over the socket TAP, so
// the test pulls the board's own reset line and counts the model's resets; the hosts are plain
// sockets speaking the host protocol, beside the protocol client the session connects first.

#include "testing/mips_board/tests/xq_sim_board_session.h"

#include "probe_server/tests/support/loopback_host.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/jtag_chain/quv_system_model.h"
#include "testing/mips_board/mips_core.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using loopback_test::bytes;
using xq_testing::chain_line;
using xq_testing::chain_model;
using xq_testing::chain_protocol;
using xq_testing::chain_server;

constexpr std::uint16_t reset_command = 32;
constexpr std::uint16_t suspend_command = 33;
constexpr std::uint16_t inquiry_command = 35;
constexpr std::uint16_t reset_event_history_command = 71;
constexpr std::uint32_t hard_halt = 3;
// The inquiry reply's flags word.
constexpr std::size_t flags_offset = 40;
constexpr std::uint64_t reset_occurred = std::uint64_t{1} << 63;
constexpr std::uint64_t powered_off = std::uint64_t{1} << 62;

std::uint64_t big_endian(const bytes& data, std::size_t at, unsigned size) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
        value = value << 8 | (at + i < data.size() ? data[at + i] : 0);
    }
    return value;
}

// A host on a plain socket, connected under the session's host identifier (so XQ-sim admits it
// beside the others), sending requests for core 0 of SoC 0.
class host {
public:
    host(const std::string& port, const std::string& name)
        : name_(name),
          socket_(zel::sockets::port_number(static_cast<std::uint16_t>(std::stoul(port)))) {
        socket_.send(
            loopback_test::connect_request(xq_sim_board::host_identity, ::getpid(), name, 0));
        const bytes answer = socket_.receive(536);
        if (answer.size() != 536 || answer[10] != 0 || answer[11] != 0) {
            throw std::runtime_error(name + " was not admitted beside the other hosts");
        }
    }

    // The reply, after checking that it reports success.
    bytes command(std::uint16_t id, const bytes& payload = {}) {
        socket_.send(loopback_test::frame(static_cast<std::uint16_t>(16 + payload.size()), id,
                                          ++tag_, payload));
        bytes reply = socket_.receive(16);
        const std::size_t total = static_cast<std::size_t>(big_endian(reply, 0, 2));
        if (total > 16) {
            const bytes rest = socket_.receive(total - 16);
            reply.insert(reply.end(), rest.begin(), rest.end());
        }
        EXPECT_EQ(reply.size() > 11 ? reply[10] << 8 | reply[11] : -1, 0)
            << name_ << ": command " << id << " failed";
        return reply;
    }

    // The history bits of the inquiry's flags word.
    std::uint64_t history() {
        return big_endian(command(inquiry_command), flags_offset, 8) &
               (reset_occurred | powered_off);
    }
    void clear_history() { command(reset_event_history_command, bytes(8, 0xFF)); }
    void reset_core() { command(reset_command, {0, 0, 0, hard_halt}); }
    void suspend() { command(suspend_command); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    loopback_test::raw_host socket_;
    std::uint32_t tag_ = 0x41570000u;
};

// One kind of core on a chain of this process, served over the socket TAP, with XQ-sim serving
// the chain (its protocol client has autodetected it).
struct served_core {
    std::shared_ptr<xq_testing::device> device;
    // The model's count of the core's resets, where the model shows one (read under the chain's
    // lock where the model asks for it).
    std::function<std::optional<std::uint64_t>(chain_model&)> resets;
    // Settings the kind needs before the test (its reset line's pulse, say).
    std::function<void(Nail::IDevice&)> prepare;
};

struct kind_case {
    const char* name;
    std::function<served_core()> make;
};

void PrintTo(const kind_case& kind, std::ostream* out) {
    *out << kind.name;
}

served_core mips32_core() {
    const xq_testing::mips_core_config config = xq_testing::parse_mips32_description(
        "mips32,ejtag=5,endian=little,elf=" + xq_sim_board::program("fdc_echo", false));
    auto tap = xq_testing::mips_core::make_tap(config);
    auto core = std::dynamic_pointer_cast<xq_testing::mips_core>(tap->target());
    return {tap,
            [core](chain_model&) -> std::optional<std::uint64_t> {
                return core->with_core([](xq_testing::unicorn_cpu&, xq_testing::debug_unit& unit) {
                    return unit.resets();
                });
            },
            [](Nail::IDevice&) {}};
}

// The port's core takes its reset line at once: a pulse of the default 500 ms only makes every
// reset wait.
void short_reset_pulse(Nail::IDevice& device) {
    device.WriteSetting(xq_sim_board::core0, "reset duration", integer_variant(std::uint32_t{0}),
                        Nail::kSettingTypeUnsigned32, Nail::SettingScope::probe);
}

served_core korva_core() {
    // Thread 0 stopped at a counting loop.
    auto port =
        std::make_shared<xq_testing::korva_port_model>(xq_testing::parse_korva_port_description(
            "korva,pnp=4,corestatus=3,mem=0x0:0xA1000001,mem=0x4:0xA300FFFF"));
    // The model keeps its count of hard resets to itself.
    return {port, [](chain_model&) -> std::optional<std::uint64_t> { return std::nullopt; },
            short_reset_pulse};
}

served_core quv_core() {
    auto port = std::make_shared<xq_testing::korva_port_model>(
        xq_testing::parse_korva_port_description("korva,pnp=3,corestatus=3"));
    port->quv_system = std::make_shared<xq_testing::quv_system_model>(3);
    port->quv_system->set_pc(4);
    for (std::uint32_t n = 4; n < 8; ++n) {
        port->quv_system->set_code(n, {0xA1, 3, 1});
    }
    std::weak_ptr<xq_testing::korva_port_model> held = port;
    return {port,
            [held](chain_model& chain) -> std::optional<std::uint64_t> {
                const auto lock = chain.lock();
                return std::uint64_t{held.lock()->quv_system->resets()};
            },
            short_reset_pulse};
}

const kind_case kinds[] = {
    {"MIPS32", mips32_core},
    {"Korva", korva_core},
    {"Quv", quv_core},
};
// The kinds whose core model notices a reset of the board's own. A Quv system's Jov on this
// chain does not: its history never shows one, with one host or more.
const kind_case board_reset_kinds[] = {
    {"MIPS32", mips32_core},
    {"Korva", korva_core},
};

class XqSimHostHistoryTest : public ::testing::TestWithParam<kind_case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(xq_sim_board::available()) << "XQ-sim, the board or its programs are not "
                                                  "built here";
        core_ = GetParam().make();
        chain_ = std::make_shared<chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{core_.device});
        socket_tap_ = std::make_unique<chain_server>(chain_, chain_protocol::socket_tap);
        socket_tap_->start();
        session_ = std::make_unique<xq_sim_board::session>(
            socket_tap_->port(), std::string("host history ") + GetParam().name);
        core_.prepare(session_->device());
    }
    void TearDown() override {
        session_.reset();
        if (socket_tap_) {
            socket_tap_->stop();
        }
    }

    std::unique_ptr<host> connect(const std::string& name) {
        return std::make_unique<host>(session_->port(), name);
    }

    // The reset line pulled low and let go, as the target's own reset circuit does.
    void pulse_board_reset() {
        chain_->set_line(chain_line::hard_reset, false);
        chain_->set_line(chain_line::hard_reset, true);
    }

    std::optional<std::uint64_t> model_resets() { return core_.resets(*chain_); }

    // Asks until the host's inquiry shows a reset (XQ-sim notices the board's reset when it
    // next looks at the core, in its periodic look or at an inquiry).
    static bool sees_reset_soon(host& h) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((h.history() & reset_occurred) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Each host's view of the history, in order.
    static std::vector<std::uint64_t> views(const std::vector<host*>& hosts) {
        std::vector<std::uint64_t> seen;
        for (host* h : hosts) {
            seen.push_back(h->history());
        }
        return seen;
    }

    // The hosts start from a history that neither holds.
    void start_clean(const std::vector<host*>& hosts) {
        for (host* h : hosts) {
            h->clear_history();
        }
        ASSERT_EQ(views(hosts), std::vector<std::uint64_t>(hosts.size(), 0));
    }

    served_core core_;
    // The client's configuration folder, set before the core's threads start and kept until the
    // chain that holds them is gone.
    test_support::scratch_directory config_folder_;
    test_support::scoped_environment client_config_{"ZELKIN_USER_CONFIG",
                                                    config_folder_.path().c_str()};
    std::shared_ptr<chain_model> chain_;
    std::unique_ptr<chain_server> socket_tap_;
    std::unique_ptr<xq_sim_board::session> session_;
};

// The cases whose resets come from the board.
class XqSimBoardResetHistoryTest : public XqSimHostHistoryTest {};

// The board resets the core: both hosts see it, and each goes on seeing it until it clears it
// itself, whichever clears first.
TEST_P(XqSimBoardResetHistoryTest, ABoardResetReachesEveryHostUntilEachClearsIt) {
    const auto first = connect("first host");
    const auto second = connect("second host");
    first->suspend();
    start_clean({first.get(), second.get()});

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("reset " + std::to_string(round + 1));
        const std::optional<std::uint64_t> before = model_resets();
        pulse_board_reset();
        if (before) {
            EXPECT_EQ(model_resets(), *before + 1);
        }
        ASSERT_TRUE(sees_reset_soon(*first)) << "the first host never saw the board's reset";
        EXPECT_EQ(second->history() & reset_occurred, reset_occurred);

        first->clear_history();
        EXPECT_EQ(first->history(), 0u);
        EXPECT_EQ(second->history() & reset_occurred, reset_occurred)
            << "the first host's clear hid the reset from the second";
        EXPECT_EQ(second->history() & reset_occurred, reset_occurred)
            << "the second host saw the reset only once before clearing it";

        second->clear_history();
        EXPECT_EQ(views({first.get(), second.get()}), (std::vector<std::uint64_t>{0, 0}));
    }
}

// One host resets the core: the other host is told of the reset and keeps it until it clears
// it, while the resetting host's own view stays what the core reports.
TEST_P(XqSimHostHistoryTest, AHostsResetReachesTheOtherHost) {
    const auto first = connect("resetting host");
    const auto second = connect("other host");
    first->suspend();
    start_clean({first.get(), second.get()});

    const std::optional<std::uint64_t> before = model_resets();
    first->reset_core();
    if (before) {
        EXPECT_GT(model_resets(), *before) << "the core was not reset";
    }
    const std::uint64_t resetting_view = first->history();
    EXPECT_EQ(second->history() & reset_occurred, reset_occurred)
        << "the other host was not told of the reset";
    EXPECT_EQ(first->history(), resetting_view);

    second->clear_history();
    EXPECT_EQ(second->history(), 0u);
    first->clear_history();
    EXPECT_EQ(views({first.get(), second.get()}), (std::vector<std::uint64_t>{0, 0}));
}

// A host that leaves before clearing takes its view with it: a host that comes later sees what
// the core holds, no more, and the host that stayed is not disturbed.
TEST_P(XqSimBoardResetHistoryTest, AHostThatLeavesTakesItsViewWithIt) {
    const auto first = connect("staying host");
    auto leaving = connect("leaving host");
    first->suspend();
    start_clean({first.get(), leaving.get()});

    pulse_board_reset();
    ASSERT_TRUE(sees_reset_soon(*first)) << "the staying host never saw the board's reset";
    first->clear_history();
    EXPECT_EQ(leaving->history() & reset_occurred, reset_occurred);
    leaving.reset();

    const auto later = connect("later host");
    EXPECT_EQ(later->history(), 0u) << "the later host sees what the leaving host had not cleared";
    EXPECT_EQ(first->history(), 0u);

    // What the core holds the later host does see, as both others do.
    pulse_board_reset();
    ASSERT_TRUE(sees_reset_soon(*later)) << "the later host never saw the board's reset";
    EXPECT_EQ(first->history() & reset_occurred, reset_occurred);
    later->clear_history();
    EXPECT_EQ(first->history() & reset_occurred, reset_occurred);
    first->clear_history();
    EXPECT_EQ(views({first.get(), later.get()}), (std::vector<std::uint64_t>{0, 0}));
}

std::string kind_name(const ::testing::TestParamInfo<kind_case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(CoreKinds, XqSimHostHistoryTest, ::testing::ValuesIn(kinds), kind_name);
INSTANTIATE_TEST_SUITE_P(CoreKinds, XqSimBoardResetHistoryTest,
                         ::testing::ValuesIn(board_reset_kinds), kind_name);

} // namespace
