#pragma once

// Run control of the served board's thread for the facade's board tests: the requests stored on
// the thread and carried out at its release, the wait for their outcome, and code breakpoints.
// Apart from the session so that only the tests that run the core see the run requests' header.

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/threads/run_requests.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace facade_board {

// Over the file's own served board (facade_board_session.h), so the file's own too.
namespace {

class served_board_runs : public served_board {
public:
    bool ConnectThread(const STPID& id) {
        bool newlyConnected = false;
        return facade.threadView.ConnectThread(id, newlyConnected);
    }
    // Connects the served probe's one target and stops its first thread, which is left
    // connected; false (the reason in the test's failures) when the probe gives no single target.
    bool ConnectAndStop(STPID& id) {
        const std::vector<STPIDCore> targets = facade_board::connect_probe(
            facade, xq_sim_probe::served_probe::identifier(), server->options(), log);
        if (targets.size() != 1u) {
            ADD_FAILURE() << targets.size() << " targets\n" << log.text();
            return false;
        }
        id = facade_board::first_thread(targets.at(0));
        if (!ConnectThread(id) || !Request(id, run_requests::kStop)) {
            ADD_FAILURE() << "the thread did not connect or take the stop request";
            return false;
        }
        facade.threadView.DisconnectThread(id);
        return ConnectThread(id);
    }
    // Stores a run-control request on the thread through its target; carried out at the next
    // release.
    bool Request(const STPID& id, std::int32_t kind) {
        auto target = facade.targetView.LockTarget(id.corePart).Acquire();
        return run_requests::SetStopState(*target, id, kind, TargetAddress(), "", false);
    }
    // The request and status texts of the thread's current request.
    std::string RequestState(const STPID& id) {
        auto target = facade.targetView.LockTarget(id.corePart).Acquire();
        std::string request;
        std::string status;
        run_requests::GetStopStateText(*target, id, request, status);
        return request + " / " + status;
    }
    // Connects and releases the thread until its request reads as wanted (the release of each
    // connection lets a step over a breakpoint go on running); false when it never does within
    // the time a slow machine needs.
    bool WaitForStatus(const STPID& id, const std::string& status) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            bool newlyConnected = false;
            facade.threadView.ConnectThread(id, newlyConnected);
            const std::string now = RequestState(id);
            facade.threadView.DisconnectThread(id);
            if (now.size() >= status.size() &&
                now.compare(now.size() - status.size(), status.size(), status) == 0) {
                return true;
            }
        }
        return false;
    }
    // A code breakpoint at the address (of the address-size kind), as a user sets one; empty
    // (the reason in message) when none was made.
    BreakpointIdentifier BreakAt(const STPID& id, std::uint64_t address, std::string& message,
                                 std::uint32_t kind = TargetAddress::kind_32) {
        CBreakpointRequest request(breakpoint_types::kCode);
        request.address = TargetAddress(address, kind);
        return facade.threadView.CreateBreakpoint(id, request, message);
    }
};

} // namespace
} // namespace facade_board
