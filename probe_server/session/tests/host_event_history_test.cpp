#include "probe_server/session/host_event_history.h"

#include "probe_server/session/tests/support/command_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// A host protocol whose current connection and connected hosts the test sets.
class hosts_protocol : public command_test::recording_host_protocol {
public:
    std::uint64_t current_connection() const override { return current; }
    std::vector<std::uint64_t> connections() const override { return connected; }

    std::uint64_t current = 0;
    std::vector<std::uint64_t> connected;
};

constexpr std::uint8_t none = 0;
constexpr std::uint8_t reset = 1;
constexpr std::uint8_t off = 2;

// A core's history as the core models keep it: set by events, cleared by the host's clear and
// by the host's reset.
struct core_history {
    std::uint8_t bits = 0;
};

enum class op { event, forget, inquire, clear, reset_core, arrive, leave };

struct step {
    op what;
    // The host the step is done on (arrive, leave: the host that comes or goes).
    std::uint64_t host;
    // event: the bits the core gains; inquire: the bits the host's inquiry must show.
    std::uint8_t bits;
};

struct history_case {
    const char* name;
    std::vector<std::uint64_t> connected;
    std::vector<step> steps;
};

// Runs the steps on a core (SoC 1, core 2) and checks each inquiry.
void run(const history_case& c) {
    hosts_protocol protocol;
    protocol.connected = c.connected;
    host_event_history history;
    core_history core;
    target_id id;
    id.soc = 1;
    id.core = 2;
    for (std::size_t n = 0; n < c.steps.size(); ++n) {
        const step& s = c.steps[n];
        SCOPED_TRACE("step " + std::to_string(n + 1));
        protocol.current = s.host;
        const host_event_history::serving serving(history, protocol);
        switch (s.what) {
        case op::event:
            core.bits |= s.bits;
            break;
        case op::forget:
            core.bits = 0;
            break;
        case op::inquire: {
            inquiry_result result;
            result.reset_occurred = (core.bits & reset) != 0;
            result.target_powered_off = (core.bits & off) != 0;
            // Another thread of the same core shares its history.
            id.thread = static_cast<std::uint16_t>(n % 3);
            history.reported(id, result);
            EXPECT_EQ((result.reset_occurred ? reset : none) |
                          (result.target_powered_off ? off : none),
                      s.bits)
                << "host " << s.host;
            break;
        }
        case op::clear:
            core.bits = 0;
            history.cleared(id);
            break;
        case op::reset_core:
            core.bits = 0;
            history.reset_by_host(id);
            break;
        case op::arrive:
            protocol.connected.push_back(s.host);
            break;
        case op::leave:
            protocol.connected.erase(
                std::find(protocol.connected.begin(), protocol.connected.end(), s.host));
            break;
        }
    }
}

TEST(HostEventHistoryTest, EachHostSeesTheHistoryUntilItClearsItItself) {
    const history_case cases[] = {
        {"one host sees the core's history alone, also when the core forgets it by itself",
         {1},
         {{op::event, 1, reset | off},
          {op::inquire, 1, reset | off},
          {op::forget, 1, 0},
          {op::inquire, 1, none},
          {op::event, 1, reset},
          {op::inquire, 1, reset},
          {op::clear, 1, 0},
          {op::inquire, 1, none}}},
        {"the first host's clear leaves the event with the second until it clears it",
         {1, 2},
         {{op::event, 1, reset},
          {op::inquire, 1, reset},
          {op::inquire, 2, reset},
          {op::clear, 1, 0},
          {op::inquire, 1, none},
          {op::inquire, 2, reset},
          {op::inquire, 2, reset},
          {op::clear, 2, 0},
          {op::inquire, 1, none},
          {op::inquire, 2, none}}},
        {"a host that had not asked yet when the other cleared still sees the event",
         {1, 2},
         {{op::event, 1, off},
          {op::inquire, 1, off},
          {op::clear, 1, 0},
          {op::inquire, 2, off},
          {op::event, 1, reset},
          {op::inquire, 1, reset},
          {op::inquire, 2, reset | off},
          {op::clear, 2, 0},
          {op::inquire, 2, none},
          {op::inquire, 1, reset}}},
        {"an event the core forgot by itself before anyone cleared is nobody's",
         {1, 2},
         {{op::event, 1, reset},
          {op::forget, 1, 0},
          {op::inquire, 1, none},
          {op::clear, 1, 0},
          {op::inquire, 2, none}}},
        {"a host's reset reaches the others, with what the core had reported",
         {1, 2, 3},
         {{op::event, 1, off},
          {op::inquire, 3, off},
          {op::clear, 3, 0},
          {op::reset_core, 1, 0},
          // Its own reset is no clear: it keeps what the other's clear left it.
          {op::inquire, 1, off},
          {op::inquire, 2, reset | off},
          {op::inquire, 3, reset},
          {op::clear, 2, 0},
          {op::inquire, 2, none},
          {op::inquire, 3, reset}}},
        {"a host that leaves takes its view along; one that comes sees the core's",
         {1, 2},
         {{op::event, 1, reset},
          {op::inquire, 1, reset},
          {op::clear, 1, 0},
          {op::leave, 2, 0},
          {op::arrive, 3, 0},
          {op::inquire, 3, none},
          {op::event, 1, reset},
          {op::inquire, 3, reset},
          {op::clear, 3, 0},
          {op::inquire, 1, reset},
          {op::inquire, 3, none}}},
        {"a protocol that names no connection leaves the core's answer alone",
         {1, 2},
         {{op::event, 0, reset},
          {op::inquire, 0, reset},
          {op::clear, 0, 0},
          {op::inquire, 1, none},
          {op::inquire, 2, none}}},
    };
    for (const history_case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

TEST(HostEventHistoryTest, OtherCoresKeepTheirOwnHistory) {
    hosts_protocol protocol;
    protocol.connected = {1, 2};
    host_event_history history;
    target_id first;
    target_id second;
    second.core = 1;
    target_id other_soc;
    other_soc.soc = 1;

    protocol.current = 1;
    {
        const host_event_history::serving serving(history, protocol);
        inquiry_result result;
        result.reset_occurred = true;
        history.reported(first, result);
        history.cleared(first);
    }
    protocol.current = 2;
    const host_event_history::serving serving(history, protocol);
    for (const target_id& id : {second, other_soc}) {
        inquiry_result result;
        history.reported(id, result);
        EXPECT_FALSE(result.reset_occurred) << id.soc << ":" << id.core;
    }
    inquiry_result result;
    history.reported(first, result);
    EXPECT_TRUE(result.reset_occurred);
    EXPECT_FALSE(result.target_powered_off);
}

} // namespace
