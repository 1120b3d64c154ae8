#include "cores/framework/soc.h"

#include "cores/framework/dummy_core.h"
#include "foundation/base/exceptions.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_manager.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_testing::chain_line;

// A core that writes the calls it gets into a log shared with its neighbours.
class logging_core : public dummy_core {
public:
    logging_core(std::shared_ptr<tap> jtag, std::uint32_t index,
                 std::shared_ptr<std::vector<std::string>> log)
        : dummy_core(std::move(jtag), 0, index, nullptr, {}, nullptr, nullptr,
                     placeholder_kind::creation_failed, {}, 0),
          log_(std::move(log)), index_(index) {}

    void reset(std::uint32_t, reset_type, std::uint32_t) override { note("reset"); }
    void reset_event_history() override { note("reset_event_history"); }
    void other_core_reset(reset_type) override { note("other_core_reset"); }
    void prepare_other_core_reset(reset_type) override { note("prepare_other_core_reset"); }
    std::uint32_t resume(const std::vector<target_id>& targets, bool step,
                         bool prepare_only) override {
        note("resume " + std::to_string(targets.size()) + (step ? " step" : "") +
             (prepare_only ? " team" : ""));
        return 0;
    }
    core_state get_state(std::uint32_t, std::int32_t, bool) override {
        core_state s;
        s.state = state;
        return s;
    }
    void flash_device_configure(std::uint32_t thread, const std::string& name,
                                std::uint64_t address, std::uint64_t size,
                                const std::string& options) override {
        note("flash_device_configure " + std::to_string(thread) + " " + name + " " +
             std::to_string(address) + " " + std::to_string(size) + " " + options);
    }
    std::uint32_t flash_device_list(std::uint32_t thread, reply_area buffer) override {
        note("flash_device_list " + std::to_string(thread) + " " + std::to_string(buffer.capacity));
        return 2;
    }
    std::uint16_t flash_device_settings(std::uint32_t thread, const std::string& name,
                                        reply_area) override {
        note("flash_device_settings " + std::to_string(thread) + " " + name);
        return 5;
    }
    void flash_device_remove(std::uint32_t thread, const std::string& name) override {
        note("flash_device_remove " + std::to_string(thread) + " " + name);
    }
    void flash_device_command(std::uint32_t thread, const std::string&, std::uint32_t command,
                              std::uint64_t address, std::uint64_t size) override {
        note("flash_device_command " + std::to_string(thread) + " " + std::to_string(command) +
             " " + std::to_string(address) + " " + std::to_string(size));
    }

    std::uint8_t state = core_state_code::running;

private:
    void note(const std::string& what) { log_->push_back(std::to_string(index_) + " " + what); }

    std::shared_ptr<std::vector<std::string>> log_;
    std::uint32_t index_;
};

std::pair<int, std::string> failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const exceptions::base_exception& e) {
        return {e.code(), e.what()};
    }
    return {0, "no error"};
}

target_id t(std::uint32_t core, std::uint16_t thread = 0) {
    target_id id;
    id.core = core;
    id.thread = thread;
    return id;
}

class soc_test : public ::testing::Test {
protected:
    soc_test() {
        xq_testing::device_config device;
        device.ir_length = 4;
        device.idcode = 0x1000A001u;
        chain = xq_testing::chain_model::from_configs({device});
        jtag = std::make_shared<xq_testing::model_tap>(chain);
        tdd::soc row;
        row.jtag_id = 0x1000A001u;
        row.cores = {std::make_shared<tdd::mips_core>(tdd::core_kinds::mips),
                     std::make_shared<tdd::korva_core>(tdd::core_kinds::ignore),
                     std::make_shared<tdd::korva_core>(tdd::core_kinds::custom_register_block)};
        row.core_count = 3;
        table.rows.push_back(row);
        creation.soc_number = 0;
        creation.jtag = jtag;
        creation.table = &table;
        creation.settings = &settings;
        chain->set_line(chain_line::target_power, true);
    }

    std::shared_ptr<soc> loaded() {
        auto s = make_placeholder_soc(creation);
        s->load_table();
        return s;
    }

    std::shared_ptr<xq_testing::chain_model> chain;
    std::shared_ptr<xq_testing::model_tap> jtag;
    tdd::chain_table table;
    settings_manager settings;
    soc_creation creation;
};

TEST_F(soc_test, the_registered_factory_makes_the_soc_handlers) {
    std::vector<std::uint32_t> asked;
    set_soc_factory([&asked](const soc_creation& c) {
        asked.push_back(c.soc_number);
        return make_placeholder_soc(c);
    });
    creation.soc_number = 4;
    EXPECT_EQ(make_soc_handler(creation)->soc_index(), 4u);
    EXPECT_EQ(asked, std::vector<std::uint32_t>{4});
    set_soc_factory(nullptr);
    EXPECT_EQ(make_soc_handler(creation)->soc_index(), 4u);
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(soc_test, a_table_row_gives_one_placeholder_per_descriptor) {
    auto s = loaded();
    ASSERT_EQ(s->cores().size(), 3u);
    const auto* first = dynamic_cast<dummy_core*>(s->cores()[0].get());
    const auto* second = dynamic_cast<dummy_core*>(s->cores()[1].get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->reason(), placeholder_kind::creation_failed);
    EXPECT_EQ(second->reason(), placeholder_kind::listed_as_ignored);
    const auto* third = dynamic_cast<dummy_core*>(s->cores()[2].get());
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->reason(), placeholder_kind::register_block);
    EXPECT_EQ(s->taps_spanned(), 3u);

    std::uint32_t words[2] = {0, 0};
    s->read_soc_config(words);
    EXPECT_EQ(words[0], 0x1000A001u);
    EXPECT_EQ(words[1], 3u);

    s->release_cores();
    EXPECT_TRUE(s->cores().empty());
    EXPECT_EQ(s->taps_spanned(), 1u);
}

TEST_F(soc_test, autodetection_leaves_one_placeholder_and_counts_it) {
    auto s = make_placeholder_soc(creation);
    std::int32_t next_core = 5;
    std::int32_t hub_cores = 0;
    s->autodetect_tap(4, next_core, hub_cores);
    EXPECT_EQ(next_core, 6);
    EXPECT_EQ(hub_cores, 0);
    ASSERT_EQ(s->cores().size(), 1u);
    EXPECT_EQ(dynamic_cast<dummy_core*>(s->cores()[0].get())->reason(), placeholder_kind::no_taps);

    hub_cores = 2;
    s->autodetect_tap(4, next_core, hub_cores);
    EXPECT_EQ(next_core, 6);
    EXPECT_EQ(hub_cores, 3);

    s->create_dummy_core(0, placeholder_kind::creation_failed, 0);
    ASSERT_EQ(s->cores().size(), 1u);
    EXPECT_EQ(dynamic_cast<dummy_core*>(s->cores()[0].get())->reason(),
              placeholder_kind::creation_failed);

    s->set_mux_position(3);
    EXPECT_EQ(s->mux_position(), 3u);
}

TEST_F(soc_test, what_a_placeholder_cannot_do_is_refused) {
    auto s = loaded();
    std::uint32_t id = 0;
    const std::vector<std::pair<std::function<void()>, std::pair<int, std::string>>> cases = {
        {[&] { s->enable_core(3, 1); }, {3, "Invalid Core Number"}},
        {[&] { s->write_memory(0, 0, 0, 0, 0, 0, 4, 1, 0, {}); }, {1, "Write Memory Failed"}},
        {[&] { s->read_channel(0, 0, 1, 4, {}); }, {1, "No Channel on Dummy Cores"}},
        {[&] { s->read_context(0, 0, 0, 0, 1, 4, {}); },
         {3, "read_context : Invalid register context"}},
        {[&] { s->write_context(0, 0, 0, 0, 1, 4, {}); },
         {3, "write_context : Invalid register context"}},
        {[&] { s->dcl_setup_command_list(0, 0, 2, {}, {}, id); }, {9, "command not supported"}},
        {[&] { s->dcl_remove_event(0, 0, 2, 1); }, {9, "command not supported"}},
        {[&] { s->get_tc_status(0, 0); }, {9, "command not supported"}},
    };
    for (const auto& [action, expected] : cases) {
        EXPECT_EQ(failure_of(action), expected);
    }
    EXPECT_EQ(s->read_memory(0, 0, 0, 0, 0, 0, 4, 1, 0, {}), 0u);
    EXPECT_EQ(s->dcl_flush_all(0, 0, 7), 7u);
    EXPECT_EQ(s->channel_state(9, 0), 0);
}

TEST_F(soc_test, inquiry_reports_the_placeholder_state) {
    auto s = loaded();
    inquiry_result result;
    s->inquiry(0, 0, -1, result);
    EXPECT_EQ(result.status, core_state_code::running_no_debug);
    chain->set_line(chain_line::target_power, false);
    s->inquiry(2, 0, -1, result);
    EXPECT_EQ(result.status, core_state_code::powered_off);
}

TEST_F(soc_test, reset_warns_the_other_cores_around_the_reset) {
    auto s = make_placeholder_soc(creation);
    auto log = std::make_shared<std::vector<std::string>>();
    for (std::uint32_t i = 0; i < 3; ++i) {
        s->cores().push_back(std::make_shared<logging_core>(jtag, i, log));
    }
    s->reset(1, 0, reset_type::hard_halt);
    EXPECT_EQ(*log, (std::vector<std::string>{
                        "0 prepare_other_core_reset", "2 prepare_other_core_reset", "1 reset",
                        "1 reset_event_history", "0 other_core_reset", "2 other_core_reset"}));
}

TEST_F(soc_test, resume_hands_each_core_its_run) {
    auto s = make_placeholder_soc(creation);
    auto log = std::make_shared<std::vector<std::string>>();
    for (std::uint32_t i = 0; i < 2; ++i) {
        s->cores().push_back(std::make_shared<logging_core>(jtag, i, log));
    }
    s->resume({t(1, 0), t(1, 1), t(0), t(1, 2)}, 0);
    EXPECT_EQ(*log,
              (std::vector<std::string>{"1 resume 2 team", "0 resume 1 team", "1 resume 1 team"}));
    log->clear();
    s->resume({t(0)}, 3);
    EXPECT_EQ(*log, std::vector<std::string>{"0 resume 1 step"});

    std::static_pointer_cast<logging_core>(s->cores()[1])->state = core_state_code::core_offline;
    EXPECT_EQ(failure_of([&] { s->resume({t(1)}, 0); }),
              std::make_pair(9, std::string("Core offline")));
}

TEST_F(soc_test, flash_device_requests_reach_the_core) {
    auto s = make_placeholder_soc(creation);
    auto log = std::make_shared<std::vector<std::string>>();
    for (std::uint32_t i = 0; i < 2; ++i) {
        s->cores().push_back(std::make_shared<logging_core>(jtag, i, log));
    }
    std::uint8_t bytes[160] = {};
    s->flash_device_configure(1, 2, "boot", 0x9FC00000u, 0x3000, "type:pic32mx");
    EXPECT_EQ(s->flash_device_list(1, 0, reply_area{bytes, sizeof bytes}), 2u);
    EXPECT_EQ(s->flash_device_settings(1, 0, "boot", reply_area{bytes, sizeof bytes}), 5u);
    s->flash_device_command(1, 3, 4, 0x9FC00000u, 0x1000);
    s->flash_device_remove(1, 0, "boot");
    EXPECT_EQ(*log,
              (std::vector<std::string>{
                  "1 flash_device_configure 2 boot 2680160256 12288 type:pic32mx",
                  "1 flash_device_list 0 160", "1 flash_device_settings 0 boot",
                  "1 flash_device_command 3 4 2680160256 4096", "1 flash_device_remove 0 boot"}));

    std::static_pointer_cast<logging_core>(s->cores()[1])->state = core_state_code::core_offline;
    EXPECT_EQ(failure_of([&] { s->flash_device_remove(1, 0, "boot"); }),
              std::make_pair(9, std::string("Core offline")));
    EXPECT_EQ(failure_of([&] { s->flash_device_remove(2, 0, "boot"); }),
              std::make_pair(3, std::string("Invalid Core Number")));
}

TEST_F(soc_test, teams_of_fewer_than_two_and_unknown_teams_change_nothing) {
    auto s = loaded();
    s->create_team({t(0)}, 1);
    s->delete_team(1);
    s->create_team({t(0), t(1)}, 2);
    s->delete_team(2);
    s->delete_team(2);
    EXPECT_EQ(failure_of([&] {
                  s->create_team({t(0), t(7)}, 3);
              }),
              std::make_pair(3, std::string("Invalid Core Number")));
}

} // namespace
