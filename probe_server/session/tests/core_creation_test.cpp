#include "probe_server/session/core_creation.h"

#include "cores/access/tests/support/null_target_comms.h"
#include "foundation/log/server_log.h"
#include "probe_server/server_exception.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace xq_testing;

std::string log_text() {
    std::vector<char> buffer(1 << 20);
    unsigned total = 0;
    const unsigned n = read_diagnostic_log("XQ Verbose Log", buffer.data(),
                                           static_cast<unsigned>(buffer.size()), 0, total);
    return std::string(buffer.data(), n);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// A core model made by a test factory: what it was made from and how it was called.
// The placeholder base gives the operations these tests do not use harmless answers; it is
// never asked anything that needs its TAP.
class made_core : public dummy_core {
public:
    made_core(core_model model, const core_model_request& request, std::uint32_t taps)
        : dummy_core(nullptr, 0, 0, nullptr, {}, nullptr, nullptr,
                     placeholder_kind::creation_failed, {}, 0),
          model(model), request(request), taps(taps), jtag_id(request.context->jtag_id) {
        // The context lives only while the row is created.
        this->request.context = nullptr;
    }

    std::uint32_t register_abi() override { return 0; }
    std::uint32_t read_core_config() override { return 0; }
    std::uint32_t thread_count() override { return 1; }
    bool monitor_target(std::uint32_t power_bit, bool idle) override {
        monitor_calls.push_back({power_bit, idle});
        return true;
    }
    void reset(std::uint32_t, reset_type, std::uint32_t) override {}
    void suspend(std::uint32_t, std::int32_t) override {}
    std::uint32_t resume(const std::vector<target_id>&, bool, bool) override { return 0; }
    core_state get_state(std::uint32_t, std::int32_t, bool) override { return {}; }
    std::uint32_t status_flags() override { return 0; }
    void reset_event_history() override {}
    void prepare_inquiry() override {}
    void on_connect_target(std::uint32_t option) override { connected.push_back(option); }
    std::uint32_t tap_count() override { return taps; }
    void other_core_reset(reset_type) override {}
    void prepare_other_core_reset(reset_type) override {}
    void trace_config_text(std::ostream&) override {}
    void create_team(std::uint32_t, const std::vector<target_id>&, std::int32_t) override {}
    void delete_team(std::uint32_t, std::int32_t, std::uint32_t) override {}

    core_model model;
    core_model_request request;
    std::uint32_t taps;
    std::uint32_t jtag_id;
    std::vector<std::pair<std::uint32_t, bool>> monitor_calls;
    std::vector<std::uint32_t> connected;
};

class made_comms : public access_testing::null_target_comms {
public:
    explicit made_comms(debug_access access, const transport_request& request)
        : access(access), request(request) {}
    debug_access access;
    transport_request request;
};

// The model TAP, keeping the modes of its resets.
class recording_tap : public model_tap {
public:
    using model_tap::model_tap;
    void tap_reset(int mode) override {
        resets.push_back(mode);
        model_tap::tap_reset(mode);
    }
    std::vector<int> resets;
};

std::shared_ptr<device> plain(unsigned ir_length, std::uint32_t idcode) {
    device_config config;
    config.ir_length = ir_length;
    config.idcode = idcode;
    return std::make_shared<device>(config);
}

const core_model all_models[] = {core_model::pyrn,   core_model::quv,    core_model::korva_2_0,
                                 core_model::zib,    core_model::mips32, core_model::mips64r6,
                                 core_model::mips_cm};
const debug_access all_accesses[] = {debug_access::ejtag_tap, debug_access::dbu_tap,
                                     debug_access::ejtag_apb, debug_access::dbu_apb};

class core_creation : public ::testing::Test {
protected:
    void SetUp() override {
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
        clear_core_factories();
        cores.clear();
        made_cores.clear();
        transports.clear();
        table = tdd::chain_table{};
        taps_of_next_core = 1;
        for (const core_model m : all_models) {
            set_core_model_factory(m, [this, m](const core_model_request& r) {
                auto made = std::make_shared<made_core>(m, r, taps_of_next_core);
                made_cores.push_back(made);
                return made;
            });
        }
        for (const debug_access a : all_accesses) {
            set_transport_factory(a, [this, a](const transport_request& r) {
                auto made = std::make_shared<made_comms>(a, r);
                transports.push_back(made);
                return made;
            });
        }
        chain = std::make_shared<chain_model>(std::vector<std::shared_ptr<device>>{
            plain(5, 0x00000A01), plain(5, 0x00000B01), plain(5, 0x00000C01), plain(5, 0x00000D01),
            plain(5, 0x00000E01), plain(5, 0x00000F01)});
        jtag = std::make_shared<recording_tap>(chain);
        // Row 0 takes three TAPs, so row 1 starts at TAP 3.
        table.rows.resize(2);
        table.rows[0].taps_per_soc = 3;
        table.rows[1].jtag_id = 0x00000D01;
    }
    void TearDown() override {
        clear_core_factories();
        server_log_detail::reset_for_tests();
    }

    tdd::soc& row() { return table.rows[1]; }

    std::shared_ptr<tdd::core_descriptor> add(std::uint32_t kind) {
        std::shared_ptr<tdd::core_descriptor> d;
        if (tdd::core_kinds::is_mips_form(kind)) {
            d = std::make_shared<tdd::mips_core>(kind);
        } else {
            d = std::make_shared<tdd::korva_core>(kind);
        }
        row().cores.push_back(d);
        row().core_count = static_cast<std::uint32_t>(row().cores.size());
        return d;
    }

    std::size_t create() {
        return create_proc_objs_from_table(1, jtag, row(), cores, nullptr, &table, nullptr, {});
    }

    made_core* made(std::size_t i) { return dynamic_cast<made_core*>(cores.at(i).get()); }
    dummy_core* placeholder(std::size_t i) { return dynamic_cast<dummy_core*>(cores.at(i).get()); }

    std::shared_ptr<chain_model> chain;
    std::shared_ptr<recording_tap> jtag;
    tdd::chain_table table;
    soc::core_list cores;
    std::vector<std::shared_ptr<made_core>> made_cores;
    std::vector<std::shared_ptr<made_comms>> transports;
    std::uint32_t taps_of_next_core = 1;
};

TEST_F(core_creation, each_kind_is_made_by_its_model_with_its_transport) {
    struct kind_case {
        std::uint32_t kind;
        std::uint32_t tap_type;
        core_model model;
        const char* log;
        std::optional<debug_access> access;
        bool is_64bit;
    };
    const kind_case cases[] = {
        {2, tdd::tap_types::zel, core_model::pyrn, "        Creating Pyrn 1.2 Processor Object \n",
         std::nullopt, false},
        {3, tdd::tap_types::zel, core_model::quv, "        Creating Quv-Jov Processor Object \n",
         std::nullopt, false},
        {4, tdd::tap_types::zel, core_model::korva_2_0,
         "        Creating Korva 2.1 Processor Object \n", std::nullopt, false},
        {5, tdd::tap_types::zel, core_model::zib, "        Creating Zib Processor Object \n",
         std::nullopt, false},
        {6, tdd::tap_types::mips_ejtag, core_model::mips32,
         "        Creating MIPS32 Processor Object \n", debug_access::ejtag_tap, false},
        {32, tdd::tap_types::mips_oci, core_model::mips32,
         "        Creating MIPS32 Processor Object \n", debug_access::dbu_tap, false},
        {32, tdd::tap_types::mips_oci_behind_mux, core_model::mips32,
         "        Creating MIPS32 Processor Object \n", debug_access::dbu_tap, false},
        {37, tdd::tap_types::mips_ejtag_behind_mux, core_model::mips64r6,
         "\t\t\tCreating MIPS64 Processor Object\n", debug_access::ejtag_tap, true},
        {48, tdd::tap_types::mips_oci_apb, core_model::mips_cm,
         "        Creating MIPS Coherency Manager Object \n", debug_access::dbu_apb, false},
        {48, tdd::tap_types::mips_mdh, core_model::mips_cm,
         "        Creating MIPS Coherency Manager Object \n", debug_access::ejtag_apb, false},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.kind);
        SetUp();
        row().tap_type = c.tap_type;
        row().pos_in_chain = 2;
        const auto descriptor = add(c.kind);

        ASSERT_EQ(1u, create());

        made_core* m = made(0);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(c.model, m->model);
        EXPECT_EQ(1u, m->request.soc_index);
        EXPECT_EQ(0u, m->request.core_index);
        EXPECT_EQ(3u, m->request.tap_number);
        EXPECT_EQ(descriptor, m->request.descriptor);
        EXPECT_EQ(0x00000D01u, m->jtag_id);
        EXPECT_EQ(1u, occurrences(log_text(), c.log));
        if (c.access) {
            ASSERT_EQ(1u, transports.size());
            EXPECT_EQ(*c.access, transports[0]->access);
            EXPECT_EQ(c.is_64bit, transports[0]->request.is_64bit);
            EXPECT_EQ(c.tap_type, transports[0]->request.tap_type);
            EXPECT_EQ(3u, transports[0]->request.tap_number);
            EXPECT_EQ(2u, transports[0]->request.apb_device_index);
            EXPECT_EQ(transports[0], m->request.transport);
        } else {
            EXPECT_TRUE(transports.empty());
            EXPECT_EQ(nullptr, m->request.transport);
        }
        // The MIPS cores reset the TAP state machines first; the manager connects once made.
        const bool mips_core = c.model == core_model::mips32 || c.model == core_model::mips64r6;
        EXPECT_EQ(mips_core ? std::vector<int>{reset_mode::state_machine} : std::vector<int>{},
                  jtag->resets);
        EXPECT_EQ(c.model == core_model::mips_cm ? std::vector<std::uint32_t>{0}
                                                 : std::vector<std::uint32_t>{},
                  m->connected);
    }
}

TEST_F(core_creation, ignored_cores_and_register_blocks_get_placeholders_and_start_monitoring) {
    row().tap_type = tdd::tap_types::zel;
    add(tdd::core_kinds::korva_pyrn);
    add(tdd::core_kinds::ignore);
    add(tdd::core_kinds::custom_register_block);

    ASSERT_EQ(3u, create());

    ASSERT_NE(nullptr, placeholder(1));
    EXPECT_EQ(nullptr, dynamic_cast<zel_register_block*>(cores[1].get()));
    EXPECT_EQ(placeholder_kind::listed_as_ignored, placeholder(1)->reason());
    EXPECT_EQ(1u, placeholder(1)->core_index());
    EXPECT_EQ(1u, placeholder(1)->soc_index());
    EXPECT_EQ(3u, placeholder(1)->tap_number());
    EXPECT_EQ(0x00000D01u, placeholder(1)->identity().jtag_id);
    ASSERT_NE(nullptr, dynamic_cast<zel_register_block*>(cores[2].get()));
    EXPECT_EQ(placeholder_kind::register_block, placeholder(2)->reason());
    EXPECT_EQ(2u, placeholder(2)->core_index());
    // Each placeholder starts the monitoring of the SoC's first core.
    EXPECT_EQ((std::vector<std::pair<std::uint32_t, bool>>{{0, false}, {0, false}}),
              made(0)->monitor_calls);
    const std::string log = log_text();
    EXPECT_EQ(1u, occurrences(log, "        Creating Dummy Processor Object \n"));
    EXPECT_EQ(1u, occurrences(log, "        ZEL Register block\n"));
}

TEST_F(core_creation, cores_that_cannot_be_made_are_replaced_by_placeholders) {
    struct replacement_case {
        std::uint32_t kind;
        std::uint32_t tap_type;
        const char* reason_log; // before "Creating Dummy Processor Object Instead."
    };
    const replacement_case cases[] = {
        {1, tdd::tap_types::zel, "        Korva 1.2 Processor Object is no longer supported\n"},
        {64, tdd::tap_types::zel, nullptr},
        {77, tdd::tap_types::zel, nullptr},
        // MIPS cores on a row without a transport.
        {32, tdd::tap_types::legacy_s, "create_target_comms for MIPS32 failed\n"},
        {6, tdd::tap_types::zel, "create_target_comms for MIPS32 failed\n"},
        {37, tdd::tap_types::generic_tap, "create_target_comms for MIPS64 failed\n"},
        {48, tdd::tap_types::mips_cm, "create_target_comms for MIPS CM failed\n"},
    };
    for (const replacement_case& c : cases) {
        SCOPED_TRACE(c.kind);
        SetUp();
        row().tap_type = c.tap_type;
        const auto descriptor = add(c.kind);

        ASSERT_EQ(1u, create());

        ASSERT_NE(nullptr, placeholder(0));
        EXPECT_EQ(placeholder_kind::creation_failed, placeholder(0)->reason());
        EXPECT_EQ(0u, placeholder(0)->core_index());
        EXPECT_EQ(tdd::core_kinds::ignore, descriptor->core_zel_id);
        EXPECT_TRUE(made_cores.empty());
        const std::string log = log_text();
        EXPECT_EQ(1u, occurrences(log, "        Creating Dummy Processor Object Instead. \n"));
        if (c.reason_log != nullptr) {
            EXPECT_EQ(1u, occurrences(log, c.reason_log));
        }
    }
}

TEST_F(core_creation, a_refusing_korva_model_becomes_a_placeholder_and_creation_goes_on) {
    struct refusal_case {
        std::uint32_t kind;
        core_model model;
        const char* log;
    };
    const refusal_case cases[] = {
        {2, core_model::pyrn, "        Failed to instantiate Pyrn 1.2 processor!!!\n"},
        {3, core_model::quv, "        Failed to instantiate Quv-Jov processor!!!\n"},
        {4, core_model::korva_2_0, "        Failed to instantiate Korva 2.1 processor!!!\n"},
        {5, core_model::zib, "        Failed to instantiate Zib processor!!!\n"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.kind);
        SetUp();
        set_core_model_factory(c.model, [](const core_model_request&) -> std::shared_ptr<core> {
            throw exceptions::command_error(1, "the core does not answer");
        });
        row().tap_type = tdd::tap_types::zel;
        add(c.kind);
        add(tdd::core_kinds::korva_pyrn == c.kind ? tdd::core_kinds::korva_zib
                                                  : tdd::core_kinds::korva_pyrn);

        ASSERT_EQ(2u, create());

        ASSERT_NE(nullptr, placeholder(0));
        EXPECT_EQ(placeholder_kind::creation_failed, placeholder(0)->reason());
        ASSERT_NE(nullptr, made(1));
        EXPECT_EQ(1u, made(1)->request.core_index);
        EXPECT_EQ(1u, occurrences(log_text(), c.log));
    }

    // Without a registered model the core is refused the same way.
    SetUp();
    set_core_model_factory(core_model::zib, nullptr);
    add(tdd::core_kinds::korva_zib);
    ASSERT_EQ(1u, create());
    ASSERT_NE(nullptr, placeholder(0));
    EXPECT_EQ(1u, occurrences(log_text(), "        Failed to instantiate Zib processor!!!\n"));
}

TEST_F(core_creation, quv_cores_count_their_index_whether_or_not_they_are_made) {
    bool refuse = true;
    set_core_model_factory(core_model::quv, [&](const core_model_request& r) {
        if (refuse) {
            refuse = false;
            throw exceptions::command_error(1, "no");
        }
        auto made = std::make_shared<made_core>(core_model::quv, r, 1);
        made_cores.push_back(made);
        return made;
    });
    row().tap_type = tdd::tap_types::zel;
    add(tdd::core_kinds::jov);
    add(tdd::core_kinds::hethra);
    add(tdd::core_kinds::jov);

    ASSERT_EQ(3u, create());

    ASSERT_NE(nullptr, placeholder(0));
    ASSERT_NE(nullptr, placeholder(1));
    ASSERT_NE(nullptr, made(2));
    EXPECT_EQ(2u, made(2)->request.core_index);
    EXPECT_EQ(1u, made(2)->request.quv_index);
}

TEST_F(core_creation, mips_cores_on_an_ejtag_chain_follow_the_taps_of_the_cores_before) {
    row().tap_type = tdd::tap_types::mips_ejtag;
    add(tdd::core_kinds::mips);
    add(tdd::core_kinds::mips);
    taps_of_next_core = 2;

    ASSERT_EQ(2u, create());

    EXPECT_EQ(3u, made(0)->request.tap_number);
    EXPECT_EQ(1u, made(0)->request.first_core_tap_count);
    EXPECT_EQ(5u, made(1)->request.tap_number);
    EXPECT_EQ(2u, made(1)->request.first_core_tap_count);
    ASSERT_EQ(2u, transports.size());
    EXPECT_EQ(5u, transports[1]->request.tap_number);
}

TEST_F(core_creation, a_debug_hub_gives_the_coherence_manager_the_first_apb_device) {
    struct hub_case {
        std::vector<std::uint32_t> kinds;
        std::vector<std::uint32_t> devices;
    };
    const hub_case cases[] = {
        {{32, 32, 48}, {4, 5, 3}},
        {{32, 32}, {3, 4}},
        {{48, 32}, {3, 4}},
    };
    for (const hub_case& c : cases) {
        SetUp();
        row().tap_type = tdd::tap_types::mips_mdh;
        row().pos_in_chain = 3;
        for (const std::uint32_t kind : c.kinds) {
            add(kind);
        }

        ASSERT_EQ(c.kinds.size(), create());

        std::vector<std::uint32_t> devices;
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
            devices.push_back(
                made(i)->request.transport
                    ? static_cast<made_comms&>(*made(i)->request.transport).request.apb_device_index
                    : 999);
            // Cores reached over the APB all sit at the hub's TAP.
            EXPECT_EQ(3u, made(i)->request.tap_number);
        }
        EXPECT_EQ(c.devices, devices);
    }
}

TEST_F(core_creation, a_mips32_core_without_a_gcr_config_takes_the_last_core_number) {
    row().tap_type = tdd::tap_types::mips_ejtag;
    const auto open = std::static_pointer_cast<tdd::mips_core>(add(tdd::core_kinds::mips));
    const auto given = std::static_pointer_cast<tdd::mips_core>(add(tdd::core_kinds::mips));
    given->gcr_config = 7;
    add(tdd::core_kinds::mips);

    create();

    EXPECT_EQ(2u, open->gcr_config);
    EXPECT_EQ(7u, given->gcr_config);
}

TEST_F(core_creation, korva_cores_without_thread_types_get_those_of_their_kind) {
    const std::pair<std::uint32_t, std::vector<std::uint32_t>> cases[] = {
        {1, {tdd::not_given, tdd::not_given, tdd::not_given, tdd::not_given}},
        {4, {tdd::not_given, tdd::not_given, tdd::not_given, tdd::not_given}},
        {5, {tdd::not_given, tdd::not_given, tdd::not_given, tdd::not_given}},
        {2, {9}},
        {3, {32}},
        {99, {}},
    };
    row().tap_type = tdd::tap_types::zel;
    std::vector<std::shared_ptr<tdd::korva_core>> descriptors;
    for (const auto& c : cases) {
        descriptors.push_back(std::static_pointer_cast<tdd::korva_core>(add(c.first)));
    }
    const auto listed = std::static_pointer_cast<tdd::korva_core>(add(2));
    listed->thread_type = {0, 12};

    create();

    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        EXPECT_EQ(cases[i].second, descriptors[i]->thread_type) << cases[i].first;
    }
    EXPECT_EQ((std::vector<std::uint32_t>{0, 12}), listed->thread_type);
}

TEST_F(core_creation, running_out_of_memory_ends_the_row_with_the_cores_made_so_far) {
    set_core_model_factory(core_model::zib, [](const core_model_request&) -> std::shared_ptr<core> {
        throw std::bad_alloc();
    });
    row().tap_type = tdd::tap_types::zel;
    add(tdd::core_kinds::korva_pyrn);
    add(tdd::core_kinds::korva_zib);
    add(tdd::core_kinds::korva_pyrn);

    EXPECT_EQ(1u, create());
    EXPECT_EQ(1u,
              occurrences(log_text(), "    *** Out of Memory creating Processor objects ***\n"));
}

TEST_F(core_creation, errors_making_mips_cores_reach_the_caller_and_earlier_cores_stay) {
    set_core_model_factory(core_model::mips32,
                           [](const core_model_request&) -> std::shared_ptr<core> {
                               throw exceptions::command_error(1, "EJTAG does not answer");
                           });
    row().tap_type = tdd::tap_types::mips_ejtag;
    add(tdd::core_kinds::ignore);
    add(tdd::core_kinds::mips);

    EXPECT_THROW(create(), exceptions::command_error);
    EXPECT_EQ(1u, cores.size());

    // An error outside the server's error model passes through a Korva model too.
    SetUp();
    set_core_model_factory(core_model::pyrn,
                           [](const core_model_request&) -> std::shared_ptr<core> {
                               throw std::logic_error("broken model");
                           });
    add(tdd::core_kinds::korva_pyrn);
    EXPECT_THROW(create(), std::logic_error);
}

TEST(debug_access_of, follows_the_rows_tap_type) {
    const std::pair<std::uint32_t, std::optional<debug_access>> cases[] = {
        {6, debug_access::ejtag_tap},
        {11, debug_access::ejtag_tap},
        {8, debug_access::dbu_tap},
        {14, debug_access::dbu_tap},
        {9, debug_access::ejtag_apb},
        {16, debug_access::dbu_apb},
        {0, std::nullopt},
        {1, std::nullopt},
        {7, std::nullopt},
        {12, std::nullopt},
        {13, std::nullopt},
        {15, std::nullopt},
    };
    for (const auto& [tap_type, access] : cases) {
        EXPECT_EQ(access, debug_access_of(tap_type)) << tap_type;
    }
}

} // namespace
