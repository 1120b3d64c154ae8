#include "cores/soc/simple_trace.h"

#include "cores/access/channel_manager.h"
#include "cores/access/korva_register_port.h"
#include "cores/access/target_comms_korva.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/tap_adaptor.h"
#include "probe_server/tests/support/diagnostic_log.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/jtag_chain/model_tap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_testing::korva_port_model;

// A clock that moves only by its readings and sleeps, and runs a hook on each sleep.
class test_clock : public access_clock {
public:
    std::uint64_t now_us() override {
        now += tick_us;
        return now;
    }
    void sleep_us(std::uint64_t microseconds) override {
        sleeps.push_back(microseconds);
        now += microseconds;
        if (on_sleep) {
            on_sleep();
        }
    }

    std::uint64_t now = 5000000;
    std::uint64_t tick_us = 50;
    std::vector<std::uint64_t> sleeps;
    std::function<void()> on_sleep;
};

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// A Korva core on the chain model behind the software TAPs' polled transfers, its register
// port, and a channel manager whose profiler channel holds channel_bytes.
class korva_fixture : public ::testing::Test {
protected:
    explicit korva_fixture(std::uint32_t channel_bytes = channels::profiler_capacity,
                           bool txuxxrxrc = true) {
        server_log_detail::reset_for_tests();
        xq_testing::korva_port_config config;
        config.txuxxrxrc_supported = txuxxrxrc;
        port_model = std::make_shared<korva_port_model>(config);
        chain = std::make_shared<xq_testing::chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{port_model});
        jtag =
            std::make_shared<zel_slow_tap_adaptor>(std::make_shared<xq_testing::model_tap>(chain));
        tdd::soc row;
        row.ir_length = 4;
        row.tap_type = tdd::tap_types::zel;
        auto core = std::make_shared<tdd::korva_core>(tdd::core_kinds::korva_pyrn);
        core->j_zel = 2;
        core->j_zel_f = 3;
        core->j_zel_m = 4;
        row.cores = {core};
        table.rows = {row};
        comms = std::make_unique<target_comms_korva>(0, 0, nullptr, jtag, &table);
        comms->simple_action_value(0, comms_action::zelslow_poll_bits, 7);
        port = std::make_unique<korva_register_port>(*comms);
        manager = std::make_unique<channels::channel_manager>(0, 0, channel_bytes, clock);
        trace = std::make_unique<trace_simple>(
            0, 0, *manager, *port, [this](bool on) { flags.push_back(on); }, clock);
    }
    ~korva_fixture() override { server_log_detail::reset_for_tests(); }

    // Every word written to a register-port register, in order.
    std::vector<std::uint32_t> writes_to(std::uint32_t index) const {
        std::vector<std::uint32_t> values;
        for (const auto& a : port_model->accesses()) {
            if (!a.read && a.address == korva_port::address_of(index)) {
                values.push_back(a.data);
            }
        }
        return values;
    }
    std::size_t reads_of(std::uint32_t index) const {
        std::size_t count = 0;
        for (const auto& a : port_model->accesses()) {
            count += a.read && a.address == korva_port::address_of(index) ? 1 : 0;
        }
        return count;
    }
    // What the host reads from the profiler channel.
    std::vector<std::uint8_t> drain(std::uint32_t most) {
        std::vector<std::uint8_t> bytes(most);
        const std::uint32_t n = manager->read_channel(
            channels::profiler_channel, 0, channels::external_client, bytes.data(), most);
        bytes.resize(n);
        return bytes;
    }
    static std::vector<std::uint8_t> bytes_of(const std::vector<std::uint32_t>& words) {
        std::vector<std::uint8_t> bytes(words.size() * 4);
        std::memcpy(bytes.data(), words.data(), bytes.size());
        return bytes;
    }
    static std::string verbose_log() { return log_test::diagnostic_log("XQ Verbose Log"); }

    test_clock clock;
    std::shared_ptr<korva_port_model> port_model;
    std::shared_ptr<xq_testing::chain_model> chain;
    std::shared_ptr<zel_slow_tap_adaptor> jtag;
    tdd::chain_table table;
    std::unique_ptr<target_comms_korva> comms;
    std::unique_ptr<korva_register_port> port;
    std::unique_ptr<channels::channel_manager> manager;
    std::unique_ptr<trace_simple> trace;
    std::vector<bool> flags;
};

using simple_trace_test = korva_fixture;

TEST_F(simple_trace_test, parameters_switch_the_trace_and_keep_channel_4) {
    struct row {
        const char* what;
        bool enable;
        bool non_jtag;
        std::uint32_t channel;
        bool result;
        std::uint32_t state;
        std::vector<bool> flags;
        const char* logged;
    };
    const row rows[] = {
        {"non-JTAG source", true, true, 4, false, 0, {}, simple_trace_text::non_jtag_source},
        {"enable", true, false, 4, true, 2, {true}, nullptr},
        {"enable again", true, false, 4, true, 2, {true}, nullptr},
        {"channel 5", true, false, 5, true, 2, {true}, simple_trace_text::other_channel},
        {"non-JTAG while on", false, true, 4, false, 2, {true}, simple_trace_text::non_jtag_source},
        {"disable", false, false, 4, true, 0, {true, false}, nullptr},
    };
    for (const row& r : rows) {
        server_log_detail::reset_for_tests();
        EXPECT_EQ(trace->write_params(r.enable, r.non_jtag, r.channel), r.result) << r.what;
        std::uint32_t state = 9;
        std::uint32_t word = 9;
        trace->read_state(state, word);
        EXPECT_EQ(state, r.state) << r.what;
        EXPECT_EQ(word, 0u) << r.what;
        EXPECT_EQ(flags, r.flags) << r.what;
        bool enabled = false;
        std::uint32_t channel = 0;
        std::uint32_t w1 = 9, w2 = 9, w3 = 9;
        EXPECT_TRUE(trace->read_params(enabled, w1, channel, 0, w2, w3));
        EXPECT_EQ(enabled, r.state == 2) << r.what;
        EXPECT_EQ(channel, 4u) << r.what;
        EXPECT_EQ(w1 + w2 + w3, 0u) << r.what;
        if (r.logged != nullptr) {
            EXPECT_EQ(occurrences(verbose_log(), r.logged), 1u) << r.what;
        }
    }
    EXPECT_EQ(trace->pending(), 0u);
}

TEST_F(simple_trace_test, collection_does_nothing_while_off) {
    port_model->queue_trace({1, 2, 3});
    trace->get_data();
    EXPECT_TRUE(port_model->accesses().empty());
    EXPECT_EQ(manager->channel_data_available(4, 0, channels::external_client), 0u);
}

TEST_F(simple_trace_test, announced_words_reach_channel_4_in_order) {
    trace->write_params(true, false, 4);
    port_model->queue_trace({0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555});
    trace->get_data();
    EXPECT_EQ(drain(64), bytes_of({0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555}));
    EXPECT_EQ(reads_of(korva_port::trace_data), 5u);
    EXPECT_EQ(port_model->disabled_trace_reads(), 0u);
    // Bit 7 of the control register is set around the data reads and cleared again, each write
    // with the write strobe.
    EXPECT_EQ(writes_to(korva_port::control), (std::vector<std::uint32_t>{0x8080, 0x8000}));
    EXPECT_EQ(port_model->control() & 0x80u, 0u);
}

TEST_F(simple_trace_test, an_empty_status_reads_no_data_words) {
    trace->write_params(true, false, 4);
    trace->get_data();
    EXPECT_GT(reads_of(korva_port::trace_status), 0u);
    EXPECT_EQ(reads_of(korva_port::trace_data), 0u);
    EXPECT_TRUE(writes_to(korva_port::control).empty());
    EXPECT_EQ(manager->channel_data_available(4, 0, channels::external_client), 0u);
}

TEST_F(simple_trace_test, one_step_reads_no_more_once_past_127_words) {
    trace->write_params(true, false, 4);
    std::vector<std::uint32_t> words(200);
    for (std::uint32_t i = 0; i < words.size(); ++i) {
        words[i] = 0xC0DE0000u + i;
    }
    port_model->queue_trace(words);
    trace->get_data();
    // Sixteen at a time: eight reads give 128 words, and reading stops.
    EXPECT_EQ(reads_of(korva_port::trace_data), 128u);
    EXPECT_EQ(drain(1024),
              bytes_of(std::vector<std::uint32_t>(words.begin(), words.begin() + 128)));
}

class small_channel_test : public korva_fixture {
protected:
    small_channel_test() : korva_fixture(100) {}
};

TEST_F(small_channel_test, what_does_not_fit_waits_for_room) {
    trace->write_params(true, false, 4);
    std::vector<std::uint32_t> words(40);
    for (std::uint32_t i = 0; i < words.size(); ++i) {
        words[i] = 0x01010101u * (i + 1);
    }
    port_model->queue_trace(words);
    std::vector<std::uint8_t> first;
    clock.on_sleep = [&] {
        if (first.empty()) {
            first = drain(100);
        }
    };
    trace->get_data();
    const std::vector<std::uint8_t> all = bytes_of(words);
    EXPECT_EQ(first, std::vector<std::uint8_t>(all.begin(), all.begin() + 100));
    EXPECT_EQ(drain(100), std::vector<std::uint8_t>(all.begin() + 100, all.end()));
    EXPECT_EQ(occurrences(verbose_log(), simple_trace_text::no_room), 0u);
}

TEST_F(small_channel_test, what_finds_no_room_within_10_ms_is_dropped) {
    trace->write_params(true, false, 4);
    port_model->queue_trace(std::vector<std::uint32_t>(40, 0xABABABAB));
    trace->get_data();
    EXPECT_EQ(drain(200).size(), 100u);
    EXPECT_EQ(occurrences(verbose_log(), simple_trace_text::no_room), 1u);
    EXPECT_FALSE(clock.sleeps.empty());
}

using txuxxrxrc_port_test = korva_fixture;

TEST_F(txuxxrxrc_port_test, a_free_port_is_claimed_under_lock2_and_released) {
    txuxxrxrc_port helper(*port, 0, clock);
    EXPECT_TRUE(helper.claim(3, 0x00000042));
    EXPECT_EQ(port_model->txuxxrxrc(3), 0x42u);
    EXPECT_EQ(port_model->txuxxrxrc(2), 0x800331FFu);
    EXPECT_FALSE(port_model->lock_holder().has_value());
    EXPECT_EQ(writes_to(korva_port::lock2 + 3), (std::vector<std::uint32_t>{1, 0}));

    EXPECT_TRUE(helper.release(3));
    EXPECT_EQ(port_model->txuxxrxrc(3), 0x331FFu);
}

TEST_F(txuxxrxrc_port_test, a_port_that_never_frees_is_given_up_after_400_ms) {
    port_model->set_txuxxrxrc(1, 0x00000042);
    clock.tick_us = 1000;
    txuxxrxrc_port helper(*port, 0, clock);
    const std::uint64_t start = clock.now;
    EXPECT_FALSE(helper.claim(1, 0x77));
    EXPECT_GE(clock.now - start, 399000u);
    EXPECT_LT(clock.now - start, 402000u);
    EXPECT_EQ(port_model->txuxxrxrc(1), 0x42u);
    EXPECT_FALSE(port_model->lock_holder().has_value());
    EXPECT_EQ(occurrences(verbose_log(), simple_trace_text::claim_failed), 1u);
    EXPECT_EQ(clock.sleeps.front(), 10u);
}

TEST_F(txuxxrxrc_port_test, lock2_held_elsewhere_ends_the_claim_at_once) {
    port_model->set_lock_holder(6);
    txuxxrxrc_port helper(*port, 0, clock);
    EXPECT_FALSE(helper.claim(1, 0x77));
    EXPECT_EQ(reads_of(korva_port::txuxxrxrc + 1), 0u);
    EXPECT_EQ(port_model->txuxxrxrc(1), 0x800331FFu);
    EXPECT_EQ(port_model->lock_holder(), 6u);
    // Four attempts at the lock.
    EXPECT_EQ(writes_to(korva_port::lock2 + 1).size(), 4u);
}

TEST_F(txuxxrxrc_port_test, initialise_gives_port_0_back) {
    port_model->set_txuxxrxrc(0, 0x1234);
    txuxxrxrc_port helper(*port, 0, clock);
    EXPECT_TRUE(helper.initialise());
    EXPECT_EQ(port_model->txuxxrxrc(0), 0x331FFu);
    EXPECT_FALSE(port_model->lock_holder().has_value());
}

class no_txuxxrxrc_test : public korva_fixture {
protected:
    no_txuxxrxrc_test() : korva_fixture(channels::profiler_capacity, false) {}
};

TEST_F(no_txuxxrxrc_test, initialise_fails_on_a_core_without_the_ports) {
    port_model->set_txuxxrxrc(0, 0x1234);
    txuxxrxrc_port helper(*port, 0, clock);
    EXPECT_FALSE(helper.initialise());
    EXPECT_EQ(port_model->txuxxrxrc(0), 0x1234u);
    EXPECT_TRUE(writes_to(korva_port::lock2).empty());
}

} // namespace
