#include "cores/access/mdh_apb_accessor.h"

#include "cores/access/tests/support/scripted_tap.h"
#include "cores/access/tests/support/stepping_clock.h"
#include "foundation/base/exceptions.h"
#include "jtag/tap/socket_tap.h"
#include "jtag/tests/support/chain_server_process.h"
#include "probe_server/probe/settings_record.h"
#include "probe_server/probe/tests/support/failure.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/debug_hub_model.h"
#include "testing/jtag_chain/model_tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

using access_testing::scripted_tap;
using access_testing::stepping_clock;
using apb_utils::mdh_apb_accessor;

namespace {

using session_test::failure;
using session_test::failure_of;

// The expected bits below were worked out apart from the code (Python integer arithmetic on
// the register layout): request = data << 7 | (offset & 0x7C) | read << 1 | start.
constexpr std::uint64_t valid_ok = 3;
constexpr std::uint64_t not_valid = 2; // OK, access still running

std::uint64_t data_response(std::uint32_t data) {
    return (static_cast<std::uint64_t>(data) << 7) | valid_ok;
}

std::uint64_t fault_response(std::uint32_t code) {
    return static_cast<std::uint64_t>(code) << 2; // OK clear
}

class mdh_apb_accessor_test : public ::testing::Test {
protected:
    mdh_apb_accessor_test() : settings(default_settings()) {
        // The hub sits between two other TAPs, so that the position is checked too.
        tap = std::make_shared<scripted_tap>(std::vector<std::uint8_t>{4, 5, 3});
        tap->clock = &clock;
    }

    std::unique_ptr<mdh_apb_accessor> make(std::uint32_t device = 3) {
        return std::make_unique<mdh_apb_accessor>(tap, 1, device, &settings, clock);
    }

    // The idle sleeps' pattern aside, every scan must address the hub.
    void expect_all_at_hub() const {
        for (const auto& scan : tap->scans) {
            EXPECT_EQ(scan.position, 1u);
            if (scan.ir) {
                EXPECT_EQ(scan.bits, 5u);
            }
        }
    }

    settings_record settings;
    stepping_clock clock;
    std::shared_ptr<scripted_tap> tap;
};

TEST_F(mdh_apb_accessor_test, read_word_selects_then_starts_and_collects) {
    auto apb = make();
    tap->responses = {valid_ok, data_response(0x12345678)};
    EXPECT_EQ(apb->read32(0x184), 0x12345678u);

    ASSERT_EQ(tap->scans.size(), 5u);
    // IR 5 and the select word (3 << 12) + 0x180, IR 6, the read request, the idle scan.
    EXPECT_TRUE(tap->scans[0].ir);
    EXPECT_EQ(tap->scans[0].in, 5u);
    EXPECT_FALSE(tap->scans[1].ir);
    EXPECT_EQ(tap->scans[1].bits, 32u);
    EXPECT_EQ(tap->scans[1].in, 0x3180u);
    EXPECT_TRUE(tap->scans[2].ir);
    EXPECT_EQ(tap->scans[2].in, 6u);
    EXPECT_EQ(tap->access_requests(), (std::vector<std::uint64_t>{0x7, 0x6}));
    expect_all_at_hub();
}

TEST_F(mdh_apb_accessor_test, write_word_puts_data_above_register_bits) {
    auto apb = make();
    apb->write32(0x1FC, 0xDEADBEEF);
    EXPECT_EQ(tap->access_requests(), (std::vector<std::uint64_t>{0x6F56DF77FD, 0x6F56DF77FC}));
}

TEST_F(mdh_apb_accessor_test, selection_is_cached_per_device_and_page_on_the_tap) {
    auto first = make(3);
    auto second = make(5);
    first->read32(0x004);
    first->read32(0x008); // same page: no select
    EXPECT_EQ(tap->ir_count(5), 1u);
    first->read32(0x084); // next page
    EXPECT_EQ(tap->ir_count(5), 2u);
    second->read32(0x084); // another device on the same hub
    EXPECT_EQ(tap->ir_count(5), 3u);
    first->read32(0x084); // the hub now holds device 5
    EXPECT_EQ(tap->ir_count(5), 4u);
    tap->tap_reset(reset_mode::trst); // the hub forgets its selection
    first->read32(0x084);
    EXPECT_EQ(tap->ir_count(5), 5u);
    EXPECT_EQ(tap->shared_selection(), 3);
}

TEST_F(mdh_apb_accessor_test, slow_responses_are_polled_with_a_growing_delay) {
    auto apb = make();
    // The starting scan reports an earlier access unfinished (only a warning), then the read
    // takes 25 idle scans to complete.
    tap->responses = {not_valid};
    for (int i = 0; i < 25; ++i) {
        tap->responses.push_back(not_valid);
    }
    tap->responses.push_back(data_response(0xCAFE));
    EXPECT_EQ(apb->read32(0x10), 0xCAFEu);

    EXPECT_EQ(apb->valid_failures(), 25u);
    EXPECT_EQ(apb->valid_delay(), 200u); // one step of 100 us after each tenth failure
    // The first poll goes out with the request, without a wait.
    std::vector<std::uint64_t> expected(9, 0);
    expected.insert(expected.end(), 10, 100);
    expected.insert(expected.end(), 6, 200);
    EXPECT_EQ(clock.sleeps, expected);
}

TEST_F(mdh_apb_accessor_test, valid_delay_stays_below_the_apb_timeout) {
    settings.probe.apb_timeout = 1;            // ms: the delay must stay below 1000 us
    settings.probe.mdh_valid_retry_step = 400; // us
    clock.frozen = true;
    tap->clock = nullptr;
    auto apb = make();
    tap->responses = {valid_ok};
    for (int i = 0; i < 40; ++i) {
        tap->responses.push_back(not_valid);
    }
    tap->responses.push_back(data_response(1));
    EXPECT_EQ(apb->read32(0x10), 1u);
    EXPECT_EQ(apb->valid_delay(), 800u);

    apb->reset_cache(0);
    EXPECT_EQ(apb->valid_delay(), 0u);
    EXPECT_EQ(apb->valid_failures(), 0u);
    EXPECT_EQ(apb->selected_page(), -1);
}

TEST_F(mdh_apb_accessor_test, timeout_aborts_once_then_fails) {
    auto apb = make();
    tap->default_response = not_valid; // the access never completes
    const failure f = failure_of([&] { apb->read32(0x20); });
    EXPECT_EQ(f.category, 2);
    EXPECT_EQ(f.code, 1);
    EXPECT_EQ(f.text, "[APB dev 3] Timeout waiting for valid =1");

    // One abort (IR 4 with the value 1), and the start scan was made twice.
    EXPECT_EQ(tap->ir_count(4), 1u);
    bool abort_value_seen = false;
    for (std::size_t i = 0; i + 1 < tap->scans.size(); ++i) {
        if (tap->scans[i].ir && tap->scans[i].in == 4) {
            EXPECT_EQ(tap->scans[i + 1].bits, 32u);
            EXPECT_EQ(tap->scans[i + 1].in, 1u);
            abort_value_seen = true;
        }
    }
    EXPECT_TRUE(abort_value_seen);
    const auto requests = tap->access_requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), 0x23u), 2);
    EXPECT_EQ(apb->valid_delay(), 0u);
    EXPECT_EQ(apb->valid_failures(), 0u);
}

TEST_F(mdh_apb_accessor_test, a_fault_is_retried_once_after_a_fresh_selection) {
    auto apb = make();
    // The poll that went out with the faulted request only collects a status.
    tap->responses = {fault_response(1), valid_ok, valid_ok, data_response(0x55)};
    EXPECT_EQ(apb->read32(0x30), 0x55u);
    EXPECT_EQ(tap->ir_count(5), 2u); // the retry selects the device again
    EXPECT_EQ(tap->access_requests(), (std::vector<std::uint64_t>{0x33, 0x32, 0x33, 0x32}));
}

TEST_F(mdh_apb_accessor_test, a_second_fault_fails_with_its_text) {
    struct fault_case {
        std::uint32_t code;
        const char* text;
    };
    const fault_case cases[] = {
        {0, "[APB dev 3] APB Fault 0 - no error"},
        {1, "[APB dev 3] APB Fault 1 - Device powered down or unavailable"},
        {2, "[APB dev 3] APB Fault 2 - APB cycle aborted due to bus reset or probe abort"},
        {3, "[APB dev 3] APB Fault 3 - reserved"},
        {15, "[APB dev 3] APB Fault 15 - reserved"},
    };
    for (const fault_case& c : cases) {
        auto apb = make();
        // First fault on the idle scan, second on the start scan of the retry.
        tap->responses = {valid_ok, fault_response(c.code), fault_response(c.code)};
        const failure f = failure_of([&] { apb->write32(0x30, 7); });
        EXPECT_EQ(f.category, 2);
        EXPECT_EQ(f.code, 1);
        EXPECT_EQ(f.text, c.text);
        tap->responses.clear();
    }
}

// Accesses of a list: one IR 6, a request each and the poll of the last, the captures telling
// which the hub made (its capture after them valid) and what the reads answered. An access the
// hub dropped, or that faulted, is made again alone; all of them where the first was not made.
TEST_F(mdh_apb_accessor_test, a_list_of_accesses_is_made_once_each) {
    using apb_utils::apb_list_access;
    // Read 0x10, write 0x5A to 0x14, read 0x18 (requests 0x13, 0x2D15, 0x1B; polls drop bit 0).
    const std::vector<apb_list_access> asked = {
        {0x10, true, 0}, {0x14, false, 0x5A}, {0x18, true, 0}};
    struct list_case {
        const char* what;
        std::vector<std::uint64_t> responses;
        std::vector<std::uint64_t> requests;
        std::vector<std::uint32_t> words;
    };
    const list_case cases[] = {
        {"every access made in the list",
         {valid_ok, data_response(0xA1), data_response(0x5A), data_response(0xA3)},
         {0x13, 0x2D15, 0x1B, 0x1A},
         {0xA1, 0x5A, 0xA3}},
        // The write's request finds the read still running and is dropped; the read's data comes
        // with the next capture, and the write goes again alone.
        {"a dropped request",
         {valid_ok, not_valid, data_response(0xA1), data_response(0xA3), valid_ok,
          data_response(0x5A)},
         {0x13, 0x2D15, 0x1B, 0x1A, 0x2D15, 0x2D14},
         {0xA1, 0x5A, 0xA3}},
        // The last access still runs at the list's poll: it is polled for.
        {"a slow last access",
         {valid_ok, data_response(0xA1), data_response(0x5A), not_valid, data_response(0xA3)},
         {0x13, 0x2D15, 0x1B, 0x1A, 0x1A},
         {0xA1, 0x5A, 0xA3}},
        // The first access faults: all three go again alone.
        {"a first access that faults",
         {valid_ok, fault_response(1), data_response(0x5A), data_response(0xEE), valid_ok,
          data_response(0xB1), valid_ok, data_response(0x5A), valid_ok, data_response(0xB3)},
         {0x13, 0x2D15, 0x1B, 0x1A, 0x13, 0x12, 0x2D15, 0x2D14, 0x1B, 0x1A},
         {0xB1, 0x5A, 0xB3}},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.what);
        tap->scans.clear();
        auto apb = make();
        apb->read32(0x00); // selects the page: the list needs no selection
        tap->scans.clear();
        tap->responses.assign(c.responses.begin(), c.responses.end());
        std::vector<apb_list_access> list = asked;
        apb->access_list(list);
        EXPECT_EQ(tap->access_requests(), c.requests);
        std::vector<std::uint32_t> words;
        for (const apb_list_access& a : list) {
            words.push_back(a.word);
        }
        EXPECT_EQ(words, c.words);
        EXPECT_TRUE(tap->responses.empty());
        EXPECT_EQ(tap->ir_count(5), 0u);
        expect_all_at_hub();
    }
    // Once slow answers have grown the valid delay, the accesses go one by one.
    auto apb = make();
    tap->responses = {valid_ok};
    for (int i = 0; i < 10; ++i) {
        tap->responses.push_back(not_valid);
    }
    tap->responses.push_back(data_response(1));
    apb->read32(0x10);
    ASSERT_GT(apb->valid_delay(), 0u);
    tap->scans.clear();
    std::vector<apb_list_access> list = asked;
    apb->access_list(list);
    EXPECT_EQ(tap->access_requests(),
              (std::vector<std::uint64_t>{0x13, 0x12, 0x2D15, 0x2D14, 0x1B, 0x1A}));
    EXPECT_EQ(tap->ir_count(6), 3u);
}

TEST_F(mdh_apb_accessor_test, block_read_pipelines_one_scan_per_word) {
    struct block_case {
        std::uint32_t count;
        std::vector<std::uint64_t> requests;
    };
    // The request at 0x40 is 0x43; the last word is collected by an idle scan (0x42).
    const block_case cases[] = {
        {1, {0x43, 0x42}},
        {3, {0x43, 0x43, 0x43, 0x42}},
    };
    for (const block_case& c : cases) {
        tap->scans.clear();
        auto apb = make();
        tap->responses = {valid_ok};
        for (std::uint32_t i = 0; i < c.count; ++i) {
            tap->responses.push_back(data_response(0xA0 + i));
        }
        std::vector<std::uint32_t> words(c.count, 0);
        apb->read_block(0x40, c.count, words.data());
        for (std::uint32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(words[i], 0xA0 + i);
        }
        EXPECT_EQ(tap->access_requests(), c.requests);
        // One select, then IR 6 with the first request.
        EXPECT_EQ(tap->instructions(), (std::vector<std::uint64_t>{5, 6}));
    }
}

TEST_F(mdh_apb_accessor_test, block_read_waits_for_valid_and_rescans_the_same_request) {
    auto apb = make();
    tap->responses = {valid_ok, data_response(1), not_valid, not_valid, data_response(2)};
    std::uint32_t words[2] = {0, 0};
    apb->read_block(0x40, 2, words);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 2u);
    EXPECT_EQ(tap->access_requests(), (std::vector<std::uint64_t>{0x43, 0x43, 0x42, 0x42, 0x42}));
    EXPECT_EQ(apb->valid_failures(), 2u);
}

TEST_F(mdh_apb_accessor_test, block_write_ends_with_an_idle_scan) {
    auto apb = make();
    const std::uint32_t words[3] = {0x11111111, 0x80000001, 0xFFFFFFFF};
    apb->write_block(0x40, 3, words);
    EXPECT_EQ(tap->access_requests(),
              (std::vector<std::uint64_t>{0x8888888C1, 0x40000000C1, 0x7FFFFFFFC1, 0x7FFFFFFFC0}));
}

TEST_F(mdh_apb_accessor_test, block_fault_before_the_block_rescans_once_then_fails) {
    auto apb = make();
    // The first response reports an access from before the block: rescanning is safe.
    tap->responses = {fault_response(2), valid_ok, data_response(9)};
    std::uint32_t word = 0;
    apb->read_block(0x40, 1, &word);
    EXPECT_EQ(word, 9u);
    EXPECT_EQ(tap->ir_count(5), 1u); // no new selection

    tap->responses = {fault_response(1), fault_response(1)};
    const failure f = failure_of([&] { apb->read_block(0x40, 1, &word); });
    EXPECT_EQ(f.code, 1);
    EXPECT_EQ(f.text, "[APB dev 3] APB Fault 1 - Device powered down or unavailable");
}

TEST_F(mdh_apb_accessor_test, block_fault_on_an_access_of_the_block_fails_the_block) {
    // Responses lag one access: a fault after the block's first report names a word of the
    // block that a rescan cannot redo, so the block must fail rather than report success.
    auto apb = make();
    std::uint32_t word = 0;
    tap->responses = {valid_ok, fault_response(2), data_response(9)};
    const failure read_failure = failure_of([&] { apb->read_block(0x40, 1, &word); });
    EXPECT_EQ(read_failure.text,
              "[APB dev 3] APB Fault 2 - APB cycle aborted due to bus reset or probe abort");

    const std::uint32_t words[3] = {1, 2, 3};
    tap->responses = {valid_ok, valid_ok, fault_response(1), valid_ok, valid_ok};
    const failure write_failure = failure_of([&] { apb->write_block(0x40, 3, words); });
    EXPECT_EQ(write_failure.text, "[APB dev 3] APB Fault 1 - Device powered down or unavailable");
}

TEST_F(mdh_apb_accessor_test, block_gives_up_after_a_millisecond_per_word) {
    auto apb = make();
    tap->default_response = not_valid;
    tap->scan_cost_us = 100;
    std::uint32_t words[2];
    const std::uint64_t started = clock.now_us();
    const failure f = failure_of([&] { apb->read_block(0x40, 2, words); });
    EXPECT_EQ(f.text, "[APB dev 3] Timeout waiting for valid =1");
    // Two selecting scans, then the whole two milliseconds of polling, and not much longer.
    EXPECT_GE(clock.now_us() - started, 2400u);
    EXPECT_LT(clock.now_us() - started, 2800u);
}

TEST_F(mdh_apb_accessor_test, block_on_a_slow_link_completes_while_every_scan_answers) {
    // Each scan takes longer than the block's whole limit, but every response is valid: the
    // limit bounds waiting for the device, not the time the link takes.
    auto apb = make();
    tap->scan_cost_us = 3000;
    tap->responses = {valid_ok, data_response(1), data_response(2), data_response(3)};
    std::uint32_t words[3] = {};
    apb->read_block(0x40, 3, words);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[2], 3u);
}

TEST_F(mdh_apb_accessor_test, empty_block_scans_nothing) {
    auto apb = make();
    apb->read_block(0x40, 0, nullptr);
    apb->write_block(0x40, 0, nullptr);
    EXPECT_TRUE(tap->scans.empty());
}

// A debug unit's 64-bit word w lies in three registers: a = w[0:29] << 2 | 1 (valid), b =
// w[30:61], c = w[62:63]. Offsets a = 0x10, b = 0x14, c = 0x18.
constexpr std::uint64_t dbu_word = 0xFEDCBA9876543210;
constexpr std::uint32_t reg_a = 0xD950C841;
constexpr std::uint32_t reg_b = 0xFB72EA61;
constexpr std::uint32_t reg_c = 0x3;

TEST_F(mdh_apb_accessor_test, dbu_block_read_assembles_words_from_the_pipeline) {
    auto apb = make();
    // Step 2 starts "read a"; each round's answers are a (previous round), c, b, then the
    // answer to "write a" that is not used. The first round finds a not valid yet.
    tap->responses = {valid_ok, data_response(0),     data_response(0),     data_response(0),
                      valid_ok, data_response(reg_a), data_response(reg_c), data_response(reg_b),
                      valid_ok};
    std::uint64_t out = 0;
    apb->dbu_read_block64(0x10, 0x14, 0x18, &out, 1);
    EXPECT_EQ(out, dbu_word);
    // read a; then per round read c, read b, write a with 1, read a.
    const std::vector<std::uint64_t> round = {0x1B, 0x17, 0x91, 0x13};
    std::vector<std::uint64_t> expected = {0x13};
    expected.insert(expected.end(), round.begin(), round.end());
    expected.insert(expected.end(), round.begin(), round.end());
    EXPECT_EQ(tap->access_requests(), expected);
}

// A host that was not scheduled while the block's time ran out (every clock reading here is
// 3 ms on) still looks once more: the word that became valid meanwhile is taken, not refused.
TEST_F(mdh_apb_accessor_test, dbu_block_read_looks_once_more_after_a_stalled_host) {
    auto apb = make();
    tap->responses = {valid_ok, data_response(0),     data_response(0),     data_response(0),
                      valid_ok, data_response(reg_a), data_response(reg_c), data_response(reg_b),
                      valid_ok};
    clock.tick_us = 3000;
    std::uint64_t out = 0;
    apb->dbu_read_block64(0x10, 0x14, 0x18, &out, 1);
    EXPECT_EQ(out, dbu_word);
}

TEST_F(mdh_apb_accessor_test, dbu_block_read_rescans_a_request_that_needed_retries) {
    auto apb = make();
    tap->responses = {valid_ok,
                      not_valid,
                      data_response(reg_a),
                      valid_ok, // the rescan
                      data_response(reg_c),
                      data_response(reg_b),
                      valid_ok};
    std::uint64_t out = 0;
    apb->dbu_read_block64(0x10, 0x14, 0x18, &out, 1);
    EXPECT_EQ(out, dbu_word);
    EXPECT_EQ(tap->access_requests(),
              (std::vector<std::uint64_t>{0x13, 0x1B, 0x1B, 0x1B, 0x17, 0x91, 0x13}));
}

TEST_F(mdh_apb_accessor_test, dbu_block_read_times_out_without_valid_data) {
    auto apb = make();
    tap->default_response = data_response(0); // a never shows its valid bit
    std::uint64_t out[2];
    const failure f = failure_of([&] { apb->dbu_read_block64(0x10, 0x14, 0x18, out, 2); });
    EXPECT_EQ(f.code, 1);
    EXPECT_EQ(f.text, "[APB dev 3] Timeout waiting for DXDATA.valid =1");
}

TEST_F(mdh_apb_accessor_test, dbu_block_write_waits_for_the_register_to_be_free) {
    auto apb = make();
    // read a, then write c answers the value of a: first busy (bit 0 clear), then free.
    tap->responses = {valid_ok, data_response(0), valid_ok, data_response(1)};
    apb->dbu_write_block64(0x10, 0x14, 0x18, &dbu_word, 1);
    EXPECT_EQ(tap->instructions(), (std::vector<std::uint64_t>{6}));
    // write c = 0x199 (data 3), write b = b << 7 | 0x15, write a = a << 7 | 0x11.
    EXPECT_EQ(tap->access_requests(),
              (std::vector<std::uint64_t>{0x13, 0x199, 0x13, 0x199, 0x7DB9753095, 0x6CA8642091}));
}

TEST_F(mdh_apb_accessor_test, dbu_block_write_times_out_when_never_free) {
    auto apb = make();
    tap->default_response = data_response(0);
    const failure f = failure_of([&] { apb->dbu_write_block64(0x10, 0x14, 0x18, &dbu_word, 1); });
    EXPECT_EQ(f.text, "[APB dev 3] Timeout waiting for DXDATA.valid =1");
}

TEST_F(mdh_apb_accessor_test, access_helper_faults_at_once) {
    auto apb = make();
    tap->responses = {fault_response(1)};
    std::uint32_t retries = 0;
    const failure f = failure_of([&] { apb->apb_access_helper(0x13, 1, retries); });
    EXPECT_EQ(f.text, "[APB dev 3] APB Fault 1 - Device powered down or unavailable");
    EXPECT_EQ(tap->access_requests().size(), 1u);
}

TEST_F(mdh_apb_accessor_test, power_comes_from_the_probe_then_the_hub) {
    auto apb = make(35); // bit 35 mod 32 = 3 of the power word
    tap->target_power = false;
    tap->power_word = 0xFFFFFFFF;
    EXPECT_FALSE(apb->is_powered());
    EXPECT_TRUE(tap->scans.empty());

    tap->target_power = true;
    tap->power_word = 1u << 3;
    EXPECT_TRUE(apb->is_powered());
    EXPECT_EQ(tap->instructions(), (std::vector<std::uint64_t>{7}));
    tap->power_word = ~(1u << 3);
    EXPECT_FALSE(apb->is_powered());
}

TEST_F(mdh_apb_accessor_test, resets_reach_the_tap_and_forget_the_selection) {
    struct reset_case {
        std::uint32_t kind;
        bool assert;
        std::vector<std::pair<int, bool>> sidebands;
        std::vector<int> resets;
    };
    const reset_case cases[] = {
        {0, false, {{sideband::hard_reset, false}}, {}},
        {0, true, {{sideband::hard_reset, true}}, {}},
        {1, true, {}, {}},
        {2, true, {}, {reset_mode::state_machine}},
        {3, true, {}, {reset_mode::trst}},
        {4, true, {}, {reset_mode::both}},
        {9, true, {}, {}},
    };
    for (const reset_case& c : cases) {
        auto apb = make();
        apb->read32(0x10);
        tap->sideband_writes.clear();
        tap->resets.clear();
        tap->scans.clear();
        apb->assert_reset(c.kind, c.assert);
        EXPECT_EQ(tap->sideband_writes, c.sidebands) << "kind " << c.kind;
        EXPECT_EQ(tap->resets, c.resets) << "kind " << c.kind;
        apb->read32(0x10);
        EXPECT_EQ(tap->ir_count(5), 1u) << "kind " << c.kind;
    }
}

TEST_F(mdh_apb_accessor_test, a_destroyed_accessor_no_longer_observes_resets) {
    auto kept = make(1);
    make(2).reset(); // registers and removes its observer
    kept->read32(0x10);
    tap->tap_reset(reset_mode::both); // must not reach the destroyed accessor
    EXPECT_EQ(kept->selected_page(), -1);
    EXPECT_EQ(tap->shared_selection(), -1);
}

// An APB slot of fixed register values, for the identification.
class register_slot : public apb_utils::apb_accessor {
public:
    explicit register_slot(std::map<std::uint32_t, std::uint32_t> values)
        : values_(std::move(values)) {}
    std::uint32_t read32(std::uint32_t offset) override {
        const auto it = values_.find(offset);
        return it == values_.end() ? 0 : it->second;
    }
    void write32(std::uint32_t, std::uint32_t) override {}
    void read_block(std::uint32_t, std::uint32_t, std::uint32_t*) override {}
    void write_block(std::uint32_t, std::uint32_t, const std::uint32_t*) override {}
    bool is_powered() override { return true; }
    void assert_reset(std::uint32_t, bool) override {}
    void sideband(std::uint8_t, std::uint8_t) override {}
    void reset_cache(int) override {}
    int trace_action(int, int) override { return 0; }
    int trace_command(int, std::uint32_t*) override { return 0; }
    integer_variant trace_info(unsigned) override { return {}; }
    void dbu_read_block64(std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t*,
                          std::uint32_t) override {}
    void dbu_write_block64(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint64_t*,
                           std::uint32_t) override {}
    std::uint32_t tap_count() override { return 1; }
    bool is_high_latency() override { return false; }

private:
    std::map<std::uint32_t, std::uint32_t> values_;
};

TEST(identify_apb_device, kinds_by_component_class) {
    struct slot_case {
        std::map<std::uint32_t, std::uint32_t> values;
        std::int32_t kind;
        std::uint32_t prid;
    };
    const slot_case cases[] = {
        {{{0xFF4, 0x10}}, -2, 0},                           // CoreSight ROM table
        {{{0xFF4, 0x90}}, -1, 0},                           // CoreSight debug component
        {{{0xFF4, 0xE0}, {0xFC8, 2}, {0xFE0, 0x1A}}, 2, 0}, // a DBU: no PRId
        // A MIPS core: PRId from 0xFE0 (bits 8-15), 0xFE8 bits 4-7, 0xFEC bits 4-7 to 0-3.
        {{{0xFF4, 0xE5}, {0xFC8, 4}, {0xFE0, 0x1A9}, {0xFE8, 0x3C}, {0xFEC, 0x7F}}, 4, 0xA937},
        {{{0xFF4, 0x50}, {0xFC8, 4}}, 0, 0}, // any other class
        {{}, 0, 0},
    };
    for (const slot_case& c : cases) {
        register_slot slot(c.values);
        const apb_utils::apb_device_identity identity = apb_utils::identify_apb_device(slot);
        EXPECT_EQ(identity.kind, c.kind);
        EXPECT_EQ(identity.prid, c.prid);
    }
}

} // namespace

// The same accessor against the chain model's debug hub, in process and through the socket TAP
// to the chain server. Slots: 0 a MIPS core with two EJTAG blocks, 1 a memory-mapped block, 2
// empty, 3 a memory-mapped block without power, 4 a debug unit.
namespace {

const char* const hub_description = "mdh,apb=core:prid=0x1a2b:threads=2,apb=mmio:0x90=7,"
                                    "apb=empty,apb=mmio:off,apb=dbu";

class debug_hub_chain : public ::testing::Test {
protected:
    static constexpr std::uint32_t hub_position = 1;

    debug_hub_chain()
        : chain(xq_testing::build_chain({xq_testing::parse_tap_description("irlen=4"),
                                         xq_testing::parse_tap_description(hub_description)})),
          jtag(std::make_shared<xq_testing::model_tap>(chain)),
          hub(*std::dynamic_pointer_cast<xq_testing::debug_hub_model>(
              chain->device_at(hub_position))),
          settings(default_settings()) {
        // The polls see time pass even where no sleep is made.
        clock.tick_us = 20;
    }

    std::unique_ptr<mdh_apb_accessor> slot(std::uint32_t device) {
        return std::make_unique<mdh_apb_accessor>(jtag, hub_position, device, &settings, clock);
    }

    std::shared_ptr<xq_testing::chain_model> chain;
    std::shared_ptr<xq_testing::model_tap> jtag;
    xq_testing::debug_hub_model& hub;
    settings_record settings;
    stepping_clock clock;
};

TEST_F(debug_hub_chain, identifies_the_devices_of_each_slot) {
    struct slot_case {
        std::uint32_t slot;
        std::int32_t kind;
        std::uint32_t prid;
        const char* failure;
    };
    const slot_case cases[] = {
        {0, 4, 0x1A2B, "no error"},
        {1, 5, 0, "no error"},
        {2, 0, 0, "[APB dev 2] APB Fault 1 - Device powered down or unavailable"},
        {3, 0, 0, "[APB dev 3] APB Fault 1 - Device powered down or unavailable"},
        {4, 2, 0, "no error"},
    };
    for (const slot_case& c : cases) {
        auto apb = slot(c.slot);
        apb_utils::apb_device_identity identity;
        const failure f = failure_of([&] { identity = apb_utils::identify_apb_device(*apb); });
        EXPECT_EQ(f.text, c.failure) << "slot " << c.slot;
        EXPECT_EQ(identity.kind, c.kind) << "slot " << c.slot;
        EXPECT_EQ(identity.prid, c.prid) << "slot " << c.slot;
    }
}

TEST_F(debug_hub_chain, reads_and_writes_the_ejtag_blocks_of_a_core) {
    auto core = slot(0);
    EXPECT_EQ(core->read32(0x004), xq_testing::default_apb_ejtag_idcode);
    EXPECT_EQ(core->read32(0x104), xq_testing::default_apb_ejtag_idcode);
    EXPECT_EQ(core->read32(0x008), xq_testing::default_apb_ejtag_impcode);
    core->write32(0x10C, 0x80001234); // ADDRESS of thread 1
    core->write32(0x010, 0x0BADC0DE); // DATA of thread 0
    EXPECT_EQ(core->read32(0x10C), 0x80001234u);
    EXPECT_EQ(core->read32(0x010), 0x0BADC0DEu);
    EXPECT_EQ(hub.word(0, 0x10C), 0x80001234u);
    EXPECT_EQ(hub.word(0, 0x00C), 0u);
}

TEST_F(debug_hub_chain, block_transfers_through_a_data_port) {
    auto block = slot(1);
    const std::vector<std::uint32_t> queued = {0x11, 0x22, 0x33, 0x44, 0x55};
    hub.queue_reads(1, 0x820, queued);
    std::vector<std::uint32_t> got(5, 0);
    block->read_block(0x820, 5, got.data());
    EXPECT_EQ(got, queued);

    const std::vector<std::uint32_t> sent = {0xDEADBEEF, 0, 0xFFFFFFFF, 0x12345678};
    block->write_block(0x824, 4, sent.data());
    EXPECT_EQ(hub.writes(1, 0x824), sent);
    std::uint32_t one = 0;
    block->read_block(0x90, 1, &one);
    EXPECT_EQ(one, 7u);
}

TEST_F(debug_hub_chain, a_fault_inside_a_block_write_fails_instead_of_losing_a_word) {
    auto block = slot(1);
    block->write32(0x90, 7); // the window is selected; the hub's last access was OK
    hub.add_fault({1, 0x824, xq_testing::apb_fault::unavailable, 1});
    const std::vector<std::uint32_t> sent = {1, 2, 3, 4};
    const failure f = failure_of([&] { block->write_block(0x824, 4, sent.data()); });
    EXPECT_EQ(f.code, 1);
    EXPECT_NE(hub.writes(1, 0x824), sent); // the hub did not get the whole block
}

TEST_F(debug_hub_chain, slow_device_is_polled_until_it_answers) {
    auto block = slot(1);
    hub.set_busy_scans(25, 1);
    EXPECT_EQ(block->read32(0x90), 7u);
    EXPECT_EQ(block->valid_delay(), 200u);
    EXPECT_EQ(block->valid_failures(), 25u);
}

TEST_F(debug_hub_chain, hung_device_is_aborted_then_reported) {
    auto block = slot(1);
    hub.set_busy_scans(xq_testing::debug_hub_model::never);
    const failure f = failure_of([&] { block->read32(0x90); });
    EXPECT_EQ(f.code, 1);
    EXPECT_EQ(f.text, "[APB dev 1] Timeout waiting for valid =1");
    EXPECT_EQ(hub.abort_requests(), 1u);

    hub.set_busy_scans(0);
    block->reset_cache(0);
    EXPECT_EQ(block->read32(0x90), 7u);
}

TEST_F(debug_hub_chain, faults_are_retried_once) {
    auto block = slot(1);
    hub.add_fault({1, 0x90, 1, 1});
    EXPECT_EQ(block->read32(0x90), 7u);

    hub.add_fault({1, 0x90, 2, 2});
    const failure f = failure_of([&] { block->read32(0x90); });
    EXPECT_EQ(f.text,
              "[APB dev 1] APB Fault 2 - APB cycle aborted due to bus reset or probe abort");
}

// A list of accesses on a hub whose accesses answer valid clear to their first captures: the
// requests it drops go again, and every write lands once, every read answers its register.
TEST_F(debug_hub_chain, a_list_on_a_slow_hub_makes_each_access_once) {
    using apb_utils::apb_list_access;
    for (const unsigned busy : {0u, 1u, 2u}) {
        SCOPED_TRACE(busy);
        auto device = slot(1);
        hub.set_word(1, 0x40, 0x1111);
        hub.set_word(1, 0x48, 0x3333);
        device->read32(0x40);
        hub.set_busy_scans(busy, 4);
        std::vector<apb_list_access> list = {
            {0x40, true, 0}, {0x44, false, 0x2222 + busy}, {0x48, true, 0}, {0x4C, false, busy}};
        device->access_list(list);
        EXPECT_EQ(list[0].word, 0x1111u);
        EXPECT_EQ(list[2].word, 0x3333u);
        EXPECT_EQ(hub.word(1, 0x44), 0x2222u + busy);
        EXPECT_EQ(hub.word(1, 0x4C), busy);
        EXPECT_EQ(hub.writes(1, 0x44).back(), 0x2222u + busy);
        hub.set_busy_scans(0);
    }
    EXPECT_EQ(hub.writes(1, 0x44), (std::vector<std::uint32_t>{0x2222, 0x2223, 0x2224}));
}

TEST_F(debug_hub_chain, power_of_each_slot) {
    EXPECT_TRUE(slot(0)->is_powered());
    EXPECT_FALSE(slot(3)->is_powered());
    chain->set_line(xq_testing::chain_line::target_power, false);
    EXPECT_FALSE(slot(0)->is_powered());
}

TEST_F(debug_hub_chain, debug_unit_word_goes_out_and_comes_back) {
    auto dbu = slot(4);
    dbu->write32(0x10, 1); // the exchange register is free, and its page selected
    dbu->dbu_write_block64(0x10, 0x14, 0x18, &dbu_word, 1);
    std::uint64_t back = 0;
    dbu->dbu_read_block64(0x10, 0x14, 0x18, &back, 1);
    EXPECT_EQ(back, dbu_word);
    EXPECT_EQ(hub.writes(4, 0x18), (std::vector<std::uint32_t>{reg_c}));
    EXPECT_EQ(hub.writes(4, 0x14), (std::vector<std::uint32_t>{reg_b}));
    EXPECT_EQ(hub.writes(4, 0x10), (std::vector<std::uint32_t>{1, reg_a, 1}));
}

TEST(debug_hub_server, accessor_over_the_socket_tap) {
    if (jtag_test::chain_server_program() == nullptr) {
        GTEST_FAIL() << "built without the chain server";
    }
    jtag_test::chain_server_process server({"--tap", "irlen=4", "--tap", hub_description});
    auto jtag = std::make_shared<socket_tap>(server.address());
    jtag->set_ir_lengths({4, 5});
    const settings_record settings = default_settings();
    mdh_apb_accessor core(jtag, 1, 0, &settings);
    const apb_utils::apb_device_identity identity = apb_utils::identify_apb_device(core);
    EXPECT_EQ(identity.kind, 4);
    EXPECT_EQ(identity.prid, 0x1A2Bu);
    EXPECT_EQ(core.read32(0x104), xq_testing::default_apb_ejtag_idcode);
    core.write32(0x110, 0xCAFEF00D);
    // On a selected page an access that completes at once waits once: the access register's
    // selection, the request and the poll that collects it go out together.
    const std::uint64_t waits = jtag->round_trips();
    EXPECT_EQ(core.read32(0x110), 0xCAFEF00Du);
    EXPECT_EQ(jtag->round_trips() - waits, 1u);
    mdh_apb_accessor block(jtag, 1, 1, &settings);
    const std::uint32_t sent[3] = {1, 2, 3};
    block.write_block(0x24, 3, sent);
    std::uint32_t got[3] = {};
    block.read_block(0x24, 3, got);
    EXPECT_EQ(got[2], 3u); // the register keeps the last word written
    EXPECT_TRUE(block.is_powered());
}

// A hub whose first accesses are slow: the polls that grow the valid delay, then accesses that
// wait the delay before their polls and so send them on their own; what they wrote reads back.
TEST(debug_hub_server, polls_wait_the_grown_delay_on_their_own) {
    if (jtag_test::chain_server_program() == nullptr) {
        GTEST_FAIL() << "built without the chain server";
    }
    jtag_test::chain_server_process server(
        {"--tap", "irlen=4", "--tap", "mdh,apb=mmio:0x10=0x1234,slow=12:2"});
    auto jtag = std::make_shared<socket_tap>(server.address());
    jtag->set_ir_lengths({4, 5});
    const settings_record settings = default_settings();
    mdh_apb_accessor device(jtag, 1, 0, &settings);
    // The selection, then the request with its first poll, then twelve polls alone: the
    // thirteenth poll finds the access complete.
    std::uint64_t waits = jtag->round_trips();
    EXPECT_EQ(device.read32(0x10), 0x1234u);
    EXPECT_EQ(jtag->round_trips() - waits, 1u + 1u + 12u);
    EXPECT_EQ(device.valid_failures(), 12u);
    EXPECT_EQ(device.valid_delay(), 100u);
    // Twelve slow polls more: the request alone and thirteen polls, each after the delay.
    waits = jtag->round_trips();
    device.write32(0x14, 0xFEEDu);
    EXPECT_EQ(jtag->round_trips() - waits, 1u + 13u);
    // The hub now answers at once; the delay stays, so the poll still goes alone.
    waits = jtag->round_trips();
    EXPECT_EQ(device.read32(0x14), 0xFEEDu);
    EXPECT_EQ(jtag->round_trips() - waits, 2u);
    device.reset_cache(0);
    waits = jtag->round_trips();
    EXPECT_EQ(device.read32(0x10), 0x1234u);
    EXPECT_EQ(jtag->round_trips() - waits, 2u); // the selection, then request and poll together
}

} // namespace
