#include "cores/soc/ejtag_transports.h"

#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/ejtag/ejtag_mips64.h"
#include "cores/access/ejtag/target_comms_ejtag.h"
#include "cores/soc/tests/support/unscanned_tap.h"
#include "probe_server/probe/settings_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

class ejtag_transports_test : public ::testing::Test {
protected:
    ejtag_transports_test() {
        tdd::soc row;
        row.pos_in_chain = 3;
        row.tap_type = tdd::tap_types::mips_ejtag;
        row.core_count = 2;
        for (int i = 0; i < 2; ++i) {
            auto core = std::make_shared<tdd::mips_core>();
            core->prid = 0x00019300;
            row.cores.push_back(core);
        }
        table.rows.push_back(row);
        jtag->set_ir_lengths({5, 5, 5, 5, 5});
    }
    ~ejtag_transports_test() override { clear_core_factories(); }

    transport_request request(std::uint32_t tap_type) {
        table.rows[0].tap_type = tap_type;
        transport_request r;
        r.soc_index = 0;
        r.core_index = 1;
        r.jtag = jtag;
        r.tap_type = tap_type;
        r.tap_number = 4;
        r.table = &table;
        r.settings = &settings;
        r.apb_device_index = 2;
        return r;
    }

    std::shared_ptr<unscanned_tap> jtag = std::make_shared<unscanned_tap>();
    tdd::chain_table table;
    settings_manager settings;
};

ejtag_mips* engine_of(const std::shared_ptr<target_comms>& comms) {
    auto* ejtag_comms = dynamic_cast<target_comms_ejtag*>(comms.get());
    return ejtag_comms == nullptr ? nullptr : dynamic_cast<ejtag_mips*>(&ejtag_comms->engine());
}

TEST_F(ejtag_transports_test, ejtag_kinds_get_a_32_bit_engine_over_their_access) {
    const struct {
        std::uint32_t tap_type;
        bool apb;
    } cases[] = {
        {tdd::tap_types::mips_ejtag, false},
        {tdd::tap_types::mips_ejtag_behind_mux, false},
        {tdd::tap_types::mips_mdh, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tap_type);
        const std::shared_ptr<target_comms> comms = make_ejtag_transport(request(c.tap_type));
        ejtag_mips* engine = engine_of(comms);
        ASSERT_NE(engine, nullptr);
        EXPECT_FALSE(engine->is_64bit());
        EXPECT_EQ(engine->is_apb_attached(), c.apb);
        EXPECT_EQ(engine->soc(), 0u);
        EXPECT_EQ(engine->core(), 1u);
        EXPECT_EQ(engine->prid(), 0x00019300u) << "the core's own descriptor";
        // The core's settings record of the manager, read on every use.
        EXPECT_EQ(&engine->settings(), &settings.core_entry(0, 1));
        EXPECT_EQ(comms->soc_index(), 0);
        EXPECT_EQ(comms->core_index(), 1);
    }
    EXPECT_EQ(jtag->scans, 0);
}

TEST_F(ejtag_transports_test, a_64_bit_ejtag_tap_gets_the_64_bit_engine) {
    for (std::uint32_t kind : {tdd::tap_types::mips_ejtag, tdd::tap_types::mips_ejtag_behind_mux}) {
        SCOPED_TRACE(kind);
        transport_request wide = request(kind);
        wide.is_64bit = true;
        const std::shared_ptr<target_comms> comms = make_ejtag_transport(wide);
        ejtag_mips* engine = engine_of(comms);
        ASSERT_NE(engine, nullptr);
        EXPECT_NE(dynamic_cast<ejtag_mips64*>(engine), nullptr);
        EXPECT_TRUE(engine->is_64bit());
        EXPECT_FALSE(engine->is_apb_attached());
        EXPECT_EQ(engine->core(), 1u);
        EXPECT_EQ(&engine->settings(), &settings.core_entry(0, 1));
        // The byte order is the core's to tell, on the first halt.
        EXPECT_FALSE(engine->is_big_endian());
    }
    EXPECT_EQ(jtag->scans, 0);
}

TEST_F(ejtag_transports_test, other_requests_get_none) {
    for (std::uint32_t kind : {tdd::tap_types::mips_oci, tdd::tap_types::mips_oci_behind_mux,
                               tdd::tap_types::mips_oci_apb, tdd::tap_types::zel, 0u, 2u}) {
        EXPECT_EQ(make_ejtag_transport(request(kind)), nullptr) << kind;
    }
    // A 64-bit core behind a debug hub's APB bus: the 64-bit engine works through a TAP only.
    transport_request wide_apb = request(tdd::tap_types::mips_mdh);
    wide_apb.is_64bit = true;
    EXPECT_EQ(make_ejtag_transport(wide_apb), nullptr);
    transport_request no_tap = request(tdd::tap_types::mips_ejtag);
    no_tap.jtag = nullptr;
    EXPECT_EQ(make_ejtag_transport(no_tap), nullptr);
}

TEST_F(ejtag_transports_test, without_settings_manager_the_engine_keeps_defaults) {
    transport_request r = request(tdd::tap_types::mips_ejtag);
    r.settings = nullptr;
    const std::shared_ptr<target_comms> comms = make_ejtag_transport(r);
    ejtag_mips* engine = engine_of(comms);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->settings().mips.pracc_timeout, default_settings().core.mips.pracc_timeout);
}

TEST_F(ejtag_transports_test, registration_serves_both_ejtag_access_kinds) {
    EXPECT_EQ(create_target_comms(request(tdd::tap_types::mips_ejtag)), nullptr);
    register_ejtag_transports();
    EXPECT_NE(engine_of(create_target_comms(request(tdd::tap_types::mips_ejtag))), nullptr);
    EXPECT_NE(engine_of(create_target_comms(request(tdd::tap_types::mips_ejtag_behind_mux))),
              nullptr);
    EXPECT_NE(engine_of(create_target_comms(request(tdd::tap_types::mips_mdh))), nullptr);
    EXPECT_EQ(create_target_comms(request(tdd::tap_types::mips_oci)), nullptr);
}

} // namespace
