#include "cores/soc/dbu_transports.h"

#include "cores/access/dbu/dbu_regs_apb_impl.h"
#include "cores/access/dbu/dbu_regs_tap_impl.h"
#include "cores/access/dbu/target_comms_dbu.h"
#include "cores/soc/tests/support/unscanned_tap.h"
#include "probe_server/probe/settings_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

class dbu_transports_test : public ::testing::Test {
protected:
    ~dbu_transports_test() override { clear_core_factories(); }

    transport_request request(std::uint32_t tap_type, std::uint32_t core,
                              std::uint32_t apb_device = 2) {
        transport_request r;
        r.soc_index = 0;
        r.core_index = core;
        r.jtag = jtag;
        r.tap_type = tap_type;
        r.tap_number = 3;
        r.is_64bit = true;
        r.settings = &settings;
        r.apb_device_index = apb_device;
        return r;
    }

    static target_comms_dbu* dbu_of(const std::shared_ptr<target_comms>& comms) {
        return dynamic_cast<target_comms_dbu*>(comms.get());
    }

    std::shared_ptr<unscanned_tap> jtag = std::make_shared<unscanned_tap>();
    settings_manager settings;
};

TEST_F(dbu_transports_test, dbu_kinds_get_dbu_comms_over_their_access) {
    const struct {
        std::uint32_t tap_type;
        bool apb;
    } cases[] = {
        {tdd::tap_types::mips_oci, false},
        {tdd::tap_types::mips_oci_behind_mux, false},
        {tdd::tap_types::mips_oci_apb, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tap_type);
        const std::shared_ptr<target_comms> comms = make_dbu_transport(request(c.tap_type, 1));
        target_comms_dbu* dbu = dbu_of(comms);
        ASSERT_NE(dbu, nullptr);
        EXPECT_EQ(dynamic_cast<dbu_regs_apb_impl*>(&dbu->regs()) != nullptr, c.apb);
        EXPECT_EQ(dynamic_cast<dbu_regs_tap_impl*>(&dbu->regs()) != nullptr, !c.apb);
        EXPECT_EQ(comms->soc_index(), 0);
        EXPECT_EQ(comms->core_index(), 1);
        EXPECT_EQ(comms->default_abi(), target_comms_dbu::abi_n64);
    }
    EXPECT_EQ(jtag->scans, 0);
}

// The cores of a cluster on one DBU TAP write the same selector registers: one register access
// (and its cache) serves them all, as long as one of them lives. Behind the hub each core is a
// device of its own.
TEST_F(dbu_transports_test, cores_on_one_tap_share_their_register_access) {
    auto first = make_dbu_transport(request(tdd::tap_types::mips_oci, 0));
    auto second = make_dbu_transport(request(tdd::tap_types::mips_oci, 1));
    ASSERT_NE(dbu_of(first), nullptr);
    ASSERT_NE(dbu_of(second), nullptr);
    EXPECT_EQ(&dbu_of(first)->regs(), &dbu_of(second)->regs());

    auto device_a = make_dbu_transport(request(tdd::tap_types::mips_oci_apb, 0, 2));
    auto device_b = make_dbu_transport(request(tdd::tap_types::mips_oci_apb, 1, 3));
    EXPECT_NE(&dbu_of(device_a)->regs(), &dbu_of(device_b)->regs());
    EXPECT_NE(&dbu_of(device_a)->regs(), &dbu_of(first)->regs());

    // Another TAP is another cluster.
    transport_request elsewhere = request(tdd::tap_types::mips_oci, 0);
    elsewhere.tap_number = 4;
    auto other = make_dbu_transport(elsewhere);
    EXPECT_NE(&dbu_of(other)->regs(), &dbu_of(first)->regs());

    // The access outlives the transport that made it while another one holds it.
    dbu_regs* shared = &dbu_of(first)->regs();
    first.reset();
    EXPECT_EQ(&dbu_of(second)->regs(), shared);
    EXPECT_EQ(jtag->scans, 0);
}

TEST_F(dbu_transports_test, other_requests_get_none) {
    for (std::uint32_t kind : {tdd::tap_types::mips_ejtag, tdd::tap_types::mips_ejtag_behind_mux,
                               tdd::tap_types::mips_mdh, tdd::tap_types::zel, 0u, 2u}) {
        EXPECT_EQ(make_dbu_transport(request(kind, 0)), nullptr) << kind;
    }
    transport_request no_tap = request(tdd::tap_types::mips_oci, 0);
    no_tap.jtag = nullptr;
    EXPECT_EQ(make_dbu_transport(no_tap), nullptr);
}

TEST_F(dbu_transports_test, registration_serves_both_dbu_access_kinds) {
    EXPECT_EQ(create_target_comms(request(tdd::tap_types::mips_oci, 0)), nullptr);
    register_dbu_transports();
    for (std::uint32_t kind : {tdd::tap_types::mips_oci, tdd::tap_types::mips_oci_behind_mux,
                               tdd::tap_types::mips_oci_apb}) {
        EXPECT_NE(dbu_of(create_target_comms(request(kind, 0))), nullptr) << kind;
    }
    EXPECT_EQ(create_target_comms(request(tdd::tap_types::mips_ejtag, 0)), nullptr);
}

} // namespace
