#pragma once

// A Korva debug port model of the test's own process, served over the socket TAP, with XQ-sim
// debugging it through the client: the fixture that the effect tables of the port's kinds of
// core share, and their suite.

#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/xq_sim/effect_table.h"
#include "testing/xq_sim/tests/korva_session_support.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace korva_session_support {

class served_port_session : public korva_chain_session {
public:
    explicit served_port_session(std::shared_ptr<xq_testing::korva_port_model> port)
        : port_(std::move(port)), model_chain_(std::make_shared<xq_testing::chain_model>(
                                      std::vector<std::shared_ptr<xq_testing::device>>{port_})),
          served_(std::make_unique<xq_testing::chain_server>(
              model_chain_, xq_testing::chain_protocol::socket_tap)) {
        served_->start();
        serve(std::to_string(served_->port()));
    }
    ~served_port_session() override {
        stop();
        served_->stop();
    }

protected:
    // The chain's lock, which the served port's model is read and changed under.
    std::unique_lock<std::recursive_mutex> lock_chain() { return model_chain_->lock(); }

    std::shared_ptr<xq_testing::korva_port_model> port_;

private:
    std::shared_ptr<xq_testing::chain_model> model_chain_;
    std::unique_ptr<xq_testing::chain_server> served_;
};

// The suite of an effect table whose target is a chain session (Target derives from
// korva_chain_session, as served_port_session does): the target starts once for the suite, and
// the probe does not poll it.
template <class Target>
class chain_table_suite : public effect_table::table_suite<Target> {
public:
    static void SetUpTestSuite() {
        if (xq_sim_file() != nullptr) {
            chain_table_suite::start().stop_polling();
        } else {
            chain_table_suite::unavailable("XQ-sim is not built here");
        }
    }
};

} // namespace korva_session_support
