#include "cores/soc/register_blocks.h"

#include "foundation/base/exceptions.h"
#include "probe_server/probe/settings_manager.h"
#include "probe_server/probe/tests/support/failure.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/debug_hub_model.h"
#include "testing/jtag_chain/model_tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using session_test::failure;
using session_test::failure_of;

using xq_testing::apb_device_config;
using xq_testing::apb_device_kind;
using xq_testing::chain_line;
using xq_testing::debug_hub_model;

constexpr std::uint32_t block_slot = 1;

// The model TAP, counting the reset observers that come and go.
class observed_tap : public xq_testing::model_tap {
public:
    using model_tap::model_tap;
    int add_reset_observer(const reset_observer& observer) override {
        const int id = model_tap::add_reset_observer(observer);
        added.push_back(id);
        return id;
    }
    void remove_reset_observer(int id) override {
        removed.push_back(id);
        model_tap::remove_reset_observer(id);
    }
    std::vector<int> added;
    std::vector<int> removed;
};

// A MIPS Debug Hub with two memory-mapped devices; the block is the second.
class register_blocks_test : public ::testing::Test {
protected:
    register_blocks_test() {
        xq_testing::debug_hub_config config;
        config.devices = {apb_device_config{}, apb_device_config{}};
        hub = std::make_shared<debug_hub_model>(config);
        chain = std::make_shared<xq_testing::chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{hub});
        jtag = std::make_shared<observed_tap>(chain);
        chain->set_line(chain_line::target_power, true);
    }

    std::shared_ptr<mips_register_block> block() {
        return make_mips_register_block(block_slot, jtag, 0, 2, nullptr, {}, nullptr, &settings,
                                        placeholder_kind::apb_register_block, {}, 0);
    }

    settings_manager settings;
    std::shared_ptr<debug_hub_model> hub;
    std::shared_ptr<xq_testing::chain_model> chain;
    std::shared_ptr<observed_tap> jtag;
};

TEST_F(register_blocks_test, words_of_type_0_are_read_from_the_device) {
    const std::uint32_t values[8] = {0x11223344, 0xA5A5F00D, 1,          0x80000000,
                                     0,          0xFFFFFFFF, 0x0BADCAFE, 0x76543210};
    for (std::uint32_t i = 0; i < 8; ++i) {
        hub->set_word(block_slot, 0x180 + 4 * i, values[i]);
    }
    hub->set_word(0, 0x180, 0xDEAD0000);
    auto b = block();
    std::uint8_t bytes[40];
    std::fill(std::begin(bytes), std::end(bytes), 0xEE);
    EXPECT_TRUE(b->read_memory(0, 0, 0, 0, 0, 8, 4, 0x180, {bytes, sizeof bytes}));
    // Host order, the first three words as Python's struct.pack('<3I', ...) gives them.
    const std::uint8_t first[12] = {0x44, 0x33, 0x22, 0x11, 0x0d, 0xf0,
                                    0xa5, 0xa5, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 12),
              std::vector<std::uint8_t>(first, first + 12));
    EXPECT_EQ(bytes[28], 0x10);
    EXPECT_EQ(bytes[31], 0x76);
    // Nothing past the eight words is written.
    EXPECT_EQ(bytes[32], 0xEE);
    for (const auto& a : hub->accesses()) {
        EXPECT_EQ(a.slot, block_slot);
        EXPECT_TRUE(a.read);
    }
    EXPECT_EQ(hub->accesses().size(), 8u);
}

TEST_F(register_blocks_test, words_of_type_0_are_written_to_the_device) {
    auto b = block();
    const std::uint8_t bytes[12] = {0x44, 0x33, 0x22, 0x11, 0x0d, 0xf0,
                                    0xa5, 0xa5, 0x01, 0x00, 0x00, 0x00};
    EXPECT_TRUE(b->write_memory(0, 0, 0, 0, 0, 3, 4, 0x24, {bytes, sizeof bytes}));
    EXPECT_EQ(hub->word(block_slot, 0x24), 0x11223344u);
    EXPECT_EQ(hub->word(block_slot, 0x28), 0xA5A5F00Du);
    EXPECT_EQ(hub->word(block_slot, 0x2C), 1u);
    EXPECT_EQ(hub->word(0, 0x24), 0u);
}

TEST_F(register_blocks_test, other_types_sizes_and_short_buffers_are_refused_untouched) {
    auto b = block();
    std::uint8_t bytes[32] = {};
    const std::string words_only =
        " Only 32 bit word accesses on memory type 0 (default) supported.";
    struct row {
        const char* what;
        std::function<void()> call;
        const std::string& text;
    };
    const std::string too_small = "Buffer too small for the requested words";
    const row rows[] = {
        {"read size 2",
         [&] {
             b->read_memory(0, 0, 0, 0, 0, 8, 2, 0, {bytes, 32});
         },
         words_only},
        {"read type 1",
         [&] {
             b->read_memory(0, 0, 0, 1, 0, 8, 4, 0, {bytes, 32});
         },
         words_only},
        {"write size 8",
         [&] {
             b->write_memory(0, 0, 0, 0, 0, 1, 8, 0, {bytes, 32});
         },
         words_only},
        {"write type 4",
         [&] {
             b->write_memory(0, 0, 0, 4, 0, 1, 4, 0, {bytes, 32});
         },
         words_only},
        {"read past the buffer",
         [&] {
             b->read_memory(0, 0, 0, 0, 0, 9, 4, 0, {bytes, 32});
         },
         too_small},
        {"write past the data",
         [&] {
             b->write_memory(0, 0, 0, 0, 0, 9, 4, 0, {bytes, 32});
         },
         too_small},
        {"count beyond 32 bits of bytes",
         [&] {
             b->read_memory(0, 0, 0, 0, 0, 0x40000001, 4, 0, {bytes, 32});
         },
         too_small},
    };
    for (const row& r : rows) {
        const failure f = failure_of(r.call);
        EXPECT_EQ(f.category, 2) << r.what;
        EXPECT_EQ(f.code, 3) << r.what;
        EXPECT_EQ(f.text, r.text) << r.what;
    }
    EXPECT_TRUE(hub->accesses().empty());
}

TEST_F(register_blocks_test, blocks_report_available_while_powered_and_have_no_channels) {
    auto mips = block();
    auto zel = make_zel_register_block(jtag, 0, 1, nullptr, {}, nullptr, &settings,
                                       placeholder_kind::register_block, {}, 0);
    for (dummy_core* b :
         {static_cast<dummy_core*>(mips.get()), static_cast<dummy_core*>(zel.get())}) {
        chain->set_line(chain_line::target_power, true);
        EXPECT_EQ(b->get_state(0, 0, false).state, core_state_code::running);
        chain->set_line(chain_line::target_power, false);
        EXPECT_EQ(b->get_state(0, 0, true).state, core_state_code::powered_off);
        const failure f = failure_of([b] { b->channel(); });
        EXPECT_EQ(f.code, 1);
        EXPECT_EQ(f.text, "No Channel on Dummy Cores");
    }
    EXPECT_EQ(zel->reason(), placeholder_kind::register_block);
    EXPECT_EQ(mips->reason(), placeholder_kind::apb_register_block);
    EXPECT_EQ(mips->core_index(), 2u);
    // A Korva register block serves no memory yet: it answers as a placeholder.
    std::uint8_t bytes[8] = {};
    EXPECT_FALSE(zel->read_memory(0, 0, 0, 0, 0, 2, 4, 0, {bytes, 8}));
}

TEST_F(register_blocks_test, destroying_the_block_releases_its_accessor) {
    auto b = block();
    ASSERT_EQ(jtag->added.size(), 1u);
    EXPECT_TRUE(jtag->removed.empty());
    b.reset();
    EXPECT_EQ(jtag->removed, jtag->added);
}

} // namespace
