#pragma once

// A facade of its own connected to the probe that XQ-sim serves, with the scan's one target and
// its first thread connected, for the tests that reach a core of the simulated board through a
// real MIPS thread. The thread is disconnected when the session ends.

#include "testing/facade_peer/facade_board_session.h"
#include "testing/xq_sim/xq_sim_probe.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace xq_test {

class board_thread_session {
public:
    // Throws std::runtime_error when the scan does not find exactly one target or the thread
    // does not connect.
    explicit board_thread_session(const xq_sim_probe::served_probe& server) {
        facade.registry().SetLockDirectory(locks.path());
        facade.EnableAllMemory(server.identifier());
        facade_board::scan_answers ui;
        const std::vector<STPIDCore> targets =
            facade_board::connect_probe(facade, server.identifier(), server.options(), ui);
        if (targets.size() != 1) {
            throw std::runtime_error("the scan found " + std::to_string(targets.size()) +
                                     " targets: " + ui.text());
        }
        id = facade_board::first_thread(targets[0]);
        bool newlyConnected = false;
        if (!facade.threadView.ConnectThread(id, newlyConnected)) {
            throw std::runtime_error("the board's thread did not connect");
        }
    }
    ~board_thread_session() { facade.threadView.DisconnectThread(id); }
    board_thread_session(const board_thread_session&) = delete;
    board_thread_session& operator=(const board_thread_session&) = delete;

    test_support::scratch_directory locks;
    facade_board::mips_models models;
    CVORN facade;
    STPID id;
};

} // namespace xq_test
