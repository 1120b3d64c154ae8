/*
 * Drives the Korva register port against a modelled chain holding one device, so that register
 * writes, lock requests and failures can be checked both by the port's answers and by the model's
 * state. Calls pass from the port through the comms object and a TAP adaptor to the model TAP.
 * Failures come back as false or an empty optional.
 */
#include "cores/access/korva_register_port.h"

#include "cores/access/target_comms_korva.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/tap_adaptor.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/jtag_chain/model_tap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

using xq_testing::korva_port_model;

class korva_register_port_test : public ::testing::Test {
protected:
    // Builds from the model outwards, since each layer takes the one below. The table row must be
    // filled in before the comms object receives its address, and the table is declared ahead of
    // comms so that it outlives it.
    korva_register_port_test() {
        model = std::make_shared<korva_port_model>();
        chain = std::make_shared<xq_testing::chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{model});
        raw = std::make_shared<xq_testing::model_tap>(chain);
        tdd::soc row;
        row.ir_length = 4;
        auto core = std::make_shared<tdd::korva_core>(tdd::core_kinds::korva_pyrn);
        core->j_zel = 2;
        row.cores = {core};
        table.rows = {row};
        comms = std::make_unique<target_comms_korva>(
            0, 0, nullptr, std::make_shared<zel_slow_tap_adaptor>(raw), &table);
        port = std::make_unique<korva_register_port>(*comms);
    }

    std::shared_ptr<korva_port_model> model;
    std::shared_ptr<xq_testing::chain_model> chain;
    std::shared_ptr<xq_testing::model_tap> raw;
    tdd::chain_table table;
    std::unique_ptr<target_comms_korva> comms;
    std::unique_ptr<korva_register_port> port;
};

TEST_F(korva_register_port_test, the_control_bit_changes_alone_with_the_write_strobe) {
    ASSERT_TRUE(port->write(korva_port::control, 0x1234));
    EXPECT_TRUE(port->set_control_bit(0x80, true));
    // 0x1234 with 0x80 set is 0x12B4, and the strobe 0x8000 makes it 0x92B4. Clearing 0x80 gives
    // 0x9234: the strobe is there again and the other bits are unchanged.
    EXPECT_EQ(model->control(), 0x92B4u);
    EXPECT_TRUE(port->set_control_bit(0x80, false));
    EXPECT_EQ(model->control(), 0x9234u);
    EXPECT_EQ(port->read(korva_port::control), std::optional<std::uint32_t>(0x9234u));
}

TEST_F(korva_register_port_test, lock2_is_granted_to_one_port_at_a_time) {
    EXPECT_TRUE(port->request_LOCK2(2, 4));
    EXPECT_EQ(model->lock_holder(), 2u);
    // Port 5 is refused while port 2 holds the lock, and succeeds below once port 2 has released
    // it.
    EXPECT_FALSE(port->request_LOCK2(5, 3));
    EXPECT_TRUE(port->release_LOCK2(2));
    EXPECT_FALSE(model->lock_holder().has_value());
    EXPECT_TRUE(port->request_LOCK2(5, 1));
}

TEST_F(korva_register_port_test, ports_outside_the_eight_are_refused_without_a_scan) {
    // Port numbers run from 0 to 7. An unchanged scan count proves that 8 and 9 are rejected
    // before anything reaches the chain.
    const std::uint64_t scans = raw->scans();
    EXPECT_FALSE(port->request_LOCK2(8, 4));
    EXPECT_FALSE(port->release_LOCK2(8));
    EXPECT_FALSE(port->read_txuxxrxrc(8).has_value());
    EXPECT_FALSE(port->write_txuxxrxrc(9, 0));
    EXPECT_EQ(raw->scans(), scans);
}

TEST_F(korva_register_port_test, a_failing_transfer_answers_no_value) {
    // The plain model TAP has no polled transfers: every access fails, and nothing is raised.
    target_comms_korva plain(0, 0, nullptr, raw, &table);
    // Built on the raw TAP without the adaptor the fixture adds, which is what makes each transfer
    // fail.
    korva_register_port failing(plain);
    EXPECT_FALSE(failing.read(korva_port::trace_status).has_value());
    EXPECT_FALSE(failing.write(korva_port::control, 1));
    EXPECT_FALSE(failing.txuxxrxrc_supported());
    EXPECT_FALSE(failing.request_LOCK2(0, 4));
    EXPECT_FALSE(failing.set_control_bit(0x80, true));
}

} // namespace
