#include "jtag/tap/tap_adaptor.h"

#include "foundation/log/server_log.h"
#include "foundation/tests/support/thrown_message.h"
#include "probe_server/server_exception.h"
#include "probe_server/tests/support/diagnostic_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using test_support::message_of;

struct scan_call {
    unsigned position;
    int type;
    unsigned bits;
    unsigned quantity;
    const std::uint32_t* in;
    std::uint32_t* out;
    bool select;
    std::uint32_t first_in;
};

struct ir_dr_call {
    unsigned position;
    std::uint32_t ir_value;
    unsigned dr_bits;
};

// The inner TAP of the adaptors: records what reaches it, answers scans through a settable
// responder and reports values no default has, so that forwarding shows.
class recording_tap : public dumb_tap {
public:
    using responder = std::function<void(const scan_call&)>;

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override {
        const scan_call call{position, type, bits,   quantity,
                             in,       out,  select, in != nullptr ? in[0] : 0};
        scans.push_back(call);
        if (fail_scans) {
            throw std::runtime_error("scan failed");
        }
        // Like a probe that answers only what is read back.
        if (out != nullptr) {
            count_round_trip();
        }
        if (respond) {
            respond(call);
        }
    }
    void ir_dr_scan(unsigned position, std::uint32_t ir_value, unsigned dr_bits,
                    const std::uint32_t*, std::uint32_t*) override {
        combined.push_back({position, ir_value, dr_bits});
        if (fail_scans) {
            throw std::runtime_error("scan failed");
        }
    }
    void tap_reset(int mode) override {
        ++resets;
        notify_reset_observers(mode);
    }
    void set_sideband(int, bool) override { count_round_trip(); }
    std::uint32_t set_jtag_clock(std::uint32_t hz) override { return hz / 2; }
    unsigned timeout_factor() const override { return timeout; }
    double temperature() override { return 41.5; }
    unsigned max_block_words() const override { return 77; }
    int adapter_kind() const override { return 4; }
    bool high_latency() const override { return true; }
    bool keeps_own_clock() const override { return true; }
    bool fpga_accelerated() const override { return true; }
    bool native_repeats() const override { return native; }
    bool dmxseg_read32(unsigned, std::uint32_t, std::uint32_t*, unsigned) override { return true; }
    void multi_ir_scan(const scan_items&, unsigned, unsigned) override { ++multi_scans; }
    void reconnect() override { ++reconnects; }
    void start_statistics() override { ++statistics_calls; }
    void end_statistics() override { ++statistics_calls; }
    void set_poll_bits(unsigned) override { ++poll_bit_calls; }

    std::vector<scan_call> scans;
    std::vector<ir_dr_call> combined;
    responder respond;
    bool fail_scans = false;
    bool native = false;
    unsigned timeout = 50;
    int resets = 0;
    int multi_scans = 0;
    int reconnects = 0;
    int statistics_calls = 0;
    int poll_bit_calls = 0;
};

class adaptor_test : public ::testing::Test {
protected:
    void SetUp() override { server_log_detail::reset_for_tests(); }
    void TearDown() override { server_log_detail::reset_for_tests(); }

    std::shared_ptr<recording_tap> raw = std::make_shared<recording_tap>();
};

// tap_adaptor

TEST_F(adaptor_test, forwards_to_the_inner_tap) {
    tap_adaptor adaptor(raw);
    adaptor.set_ir_lengths({4, 5});
    EXPECT_EQ(raw->ir_lengths(), (std::vector<std::uint8_t>{4, 5}));
    EXPECT_EQ(adaptor.ir_lengths(), (std::vector<std::uint8_t>{4, 5}));
    EXPECT_EQ(adaptor.set_jtag_clock(1000), 500u);
    EXPECT_EQ(adaptor.temperature(), 41.5);
    EXPECT_EQ(adaptor.max_block_words(), 77u);
    EXPECT_EQ(adaptor.adapter_kind(), 4);
    EXPECT_TRUE(adaptor.high_latency());
    EXPECT_TRUE(adaptor.keeps_own_clock());
    EXPECT_TRUE(adaptor.fpga_accelerated());
    EXPECT_FALSE(adaptor.native_repeats());
    raw->native = true;
    EXPECT_TRUE(adaptor.native_repeats());
    adaptor.set_scan_logging(true);
    EXPECT_TRUE(raw->scan_logging());
    adaptor.start_statistics();
    adaptor.end_statistics();
    EXPECT_EQ(raw->statistics_calls, 2);
    adaptor.set_poll_bits(3);
    EXPECT_EQ(raw->poll_bit_calls, 1);

    std::uint32_t out = 0;
    const std::uint32_t in = 9;
    adaptor.scan_sequence(1, scan_kind::dr_scan, 8, 2, &in, &out, true);
    ASSERT_EQ(raw->scans.size(), 1u);
    EXPECT_EQ(raw->scans[0].in, &in);
    EXPECT_EQ(raw->scans[0].out, &out);
    EXPECT_EQ(raw->scans[0].quantity, 2u);
}

TEST_F(adaptor_test, keeps_the_base_refusals) {
    tap_adaptor adaptor(raw);
    std::uint32_t word = 0;
    EXPECT_EQ(message_of<std::runtime_error>([&] { adaptor.dmxseg_read32(0, 0, &word, 1); }),
              "FPGA DMXSEG read not supported.");
    EXPECT_EQ(message_of<std::runtime_error>([&] { adaptor.dmxseg_write32(0, 0, &word, 1); }),
              "FPGA DMXSEG write not supported.");
    adaptor.multi_ir_scan({{1, 5}}, 0, 0);
    adaptor.reconnect();
    EXPECT_EQ(raw->multi_scans, 0);
    EXPECT_EQ(raw->reconnects, 0);
}

TEST_F(adaptor_test, observers_and_selection_land_on_the_bottom_tap) {
    auto stack =
        std::make_shared<ir_caching_tap_adaptor>(std::make_shared<counting_tap_adaptor>(raw));
    int seen = -1;
    EXPECT_EQ(stack->add_reset_observer([&](int mode) { seen = mode; }), 0);
    stack->shared_selection() = 2;
    EXPECT_EQ(raw->shared_selection(), 2);
    stack->tap_reset(reset_mode::both);
    EXPECT_EQ(seen, reset_mode::both);
    stack->remove_reset_observer(0);
    seen = -1;
    raw->tap_reset(reset_mode::trst);
    EXPECT_EQ(seen, -1);
}

TEST_F(adaptor_test, refuses_a_null_inner_tap) {
    EXPECT_THROW(tap_adaptor(nullptr), std::invalid_argument);
}

// counting_tap_adaptor

TEST_F(adaptor_test, counting_by_kind) {
    counting_tap_adaptor counting(raw);
    raw->set_ir_lengths({4, 5, 3});
    const std::uint32_t value = 1;
    counting.scan_sequence(1, scan_kind::ir_scan, 5, 1, &value, nullptr, true);   // ir 12
    counting.scan_sequence(1, scan_kind::dr_scan, 32, 4, nullptr, nullptr, true); // dr 34, missed
    counting.scan_sequence(1, scan_kind::ir_scan, 5, 1, &value, nullptr, false);  // ir 5
    counting.scan_sequence(1, 5, 8, 1, nullptr, nullptr, true);                   // nothing
    counting.scan_sequence(7, scan_kind::dr_scan, 10, 1, nullptr, nullptr, true); // dr 10, missed
    counting.ir_dr_scan(2, 1, 20, nullptr, nullptr);                              // ir 12, dr 22
    counting.scan_sequence(0, scan_kind::dr_scan, 3, 1, nullptr, nullptr, false); // dr 3
    counting.scan_sequence(0, scan_kind::mips_fast_w, 32, 6, nullptr, nullptr, true);
    counting.scan_sequence(0, scan_kind::zel_slow_r, 32, 3, nullptr, nullptr, true);
    counting.scan_sequence(0, scan_kind::dmxseg_r, 32, 2, nullptr, nullptr, true);

    const counting_tap_adaptor::counts& c = counting.statistics();
    EXPECT_EQ(c.scans, 6u);
    EXPECT_EQ(c.ir_bits, 12u + 5u + 12u);
    EXPECT_EQ(c.dr_bits, 34u + 10u + 22u + 3u);
    EXPECT_EQ(c.words_written, 6u);
    EXPECT_EQ(c.words_read, 5u);
    EXPECT_EQ(c.missed_optimisations, 2u);
    // Everything reached the inner TAP unchanged.
    EXPECT_EQ(raw->scans.size(), 9u);
    EXPECT_EQ(raw->combined.size(), 1u);
}

TEST_F(adaptor_test, counting_logs_per_command) {
    set_log_level(server_log_level::debug);
    counting_tap_adaptor counting(raw);
    raw->set_ir_lengths({5});
    counting.start_statistics();
    counting.end_statistics();
    EXPECT_EQ(log_test::diagnostic_log("XQ Verbose Log").find("scans:"), std::string::npos);

    const std::uint32_t value = 1;
    counting.scan_sequence(0, scan_kind::ir_scan, 5, 1, &value, nullptr, true);
    counting.scan_sequence(0, scan_kind::dr_scan, 32, 1, nullptr, nullptr, true);
    counting.scan_sequence(0, scan_kind::zel_fast_w, 32, 3, nullptr, nullptr, true);
    counting.end_statistics();
    EXPECT_NE(log_test::diagnostic_log("XQ Verbose Log")
                  .find("scans:2 ir:5 dr:32 fastr:0 fastw:3 (missed opts:1)\n"),
              std::string::npos)
        << log_test::diagnostic_log("XQ Verbose Log");
    EXPECT_EQ(raw->statistics_calls, 0);

    counting.start_statistics();
    EXPECT_EQ(counting.statistics().scans, 0u);
    EXPECT_EQ(counting.statistics().words_written, 0u);
    // The flag went with the counters: no missed optimisation for a lone DR scan.
    counting.scan_sequence(0, scan_kind::dr_scan, 32, 1, nullptr, nullptr, true);
    EXPECT_EQ(counting.statistics().missed_optimisations, 0u);
}

// Each command's round trips are those of the TAP below, side-band changes included; the log
// line gives them with the sum over all commands, which leaves out the waits between commands.
TEST_F(adaptor_test, counting_round_trips_per_command) {
    set_log_level(server_log_level::debug);
    auto counting = std::make_shared<counting_tap_adaptor>(raw);
    const auto stack = std::make_shared<ir_caching_tap_adaptor>(counting);
    stack->set_ir_lengths({5});
    std::uint32_t word = 0;
    const auto command = [&](const std::function<void()>& run) {
        stack->start_statistics();
        run();
        const std::uint64_t round_trips = counting->statistics().round_trips;
        stack->end_statistics();
        return round_trips;
    };
    const std::function<void()> read_back = [&] {
        stack->scan_sequence(0, scan_kind::dr_scan, 32, 1, nullptr, &word, true);
    };
    const struct {
        const char* operation;
        std::function<void()> run;
        std::uint64_t round_trips;
        const char* logged;
    } cases[] = {
        {"read-back and line",
         [&] {
             read_back();
             stack->scan_sequence(0, scan_kind::dr_scan, 32, 1, &word, nullptr, true);
             stack->set_sideband(sideband::trst, true);
         },
         2, "round trips:2 total:2\n"},
        {"line only", [&] { stack->set_sideband(sideband::trst, false); }, 1,
         "round trips:1 total:3\n"},
        {"nothing read",
         [&] { stack->scan_sequence(0, scan_kind::dr_scan, 32, 1, &word, nullptr, true); }, 0,
         nullptr},
        {"two read-backs",
         [&] {
             read_back();
             read_back();
         },
         2, "round trips:2 total:5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        const std::string before = log_test::diagnostic_log("XQ Verbose Log");
        EXPECT_EQ(command(c.run), c.round_trips);
        // A wait between commands (an idle poll, say) counts for none of them.
        read_back();
        const std::string after = log_test::diagnostic_log("XQ Verbose Log");
        const std::string added = after.substr(std::min(before.size(), after.size()));
        if (c.logged != nullptr) {
            EXPECT_NE(added.find(c.logged), std::string::npos) << added;
        } else {
            EXPECT_EQ(added.find("round trips:"), std::string::npos) << added;
        }
    }
    EXPECT_EQ(counting->command_round_trips(), 5u);
    // Every adaptor reports the count of the TAP at the bottom.
    EXPECT_EQ(stack->round_trips(), raw->round_trips());
    EXPECT_EQ(raw->round_trips(), 9u);
}

// ir_caching_tap_adaptor

class ir_cache_test : public adaptor_test {
protected:
    void SetUp() override {
        adaptor_test::SetUp();
        cache.set_ir_lengths({4, 5, 3});
    }

    void ir_scan(unsigned position, std::uint32_t value, std::uint32_t* out = nullptr) {
        cache.scan_sequence(position, scan_kind::ir_scan, cache.ir_lengths()[position], 1, &value,
                            out, true);
    }

    ir_caching_tap_adaptor cache{raw};
};

TEST_F(ir_cache_test, repeated_ir_scan_is_left_out) {
    EXPECT_EQ(cache.cache(), (std::vector<std::uint32_t>{0, 0, 0}));
    ir_scan(1, 0x7);
    std::uint32_t out[2] = {0xAAAAAAAA, 0xBBBBBBBB};
    ir_scan(1, 0x7, out);
    EXPECT_EQ(raw->scans.size(), 1u);
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 0xBBBBBBBBu);
    EXPECT_EQ(cache.cache(), (std::vector<std::uint32_t>{0xFFFFFFFF, 0x7, 0xFFFFFFFF}));

    // Another TAP selected: this one is in BYPASS now.
    ir_scan(2, 0x3);
    ir_scan(1, 0x7);
    EXPECT_EQ(raw->scans.size(), 3u);
}

TEST_F(ir_cache_test, reset_clock_and_redeclaration_forget) {
    const std::vector<std::function<void()>> forgetters = {
        [&] { cache.tap_reset(reset_mode::trst); },
        [&] { cache.set_jtag_clock(1000); },
        [&] {
            cache.set_ir_lengths({4, 5, 3});
        },
    };
    for (std::size_t i = 0; i < forgetters.size(); ++i) {
        SCOPED_TRACE(i);
        raw->scans.clear();
        const std::uint32_t value = 0x2 + static_cast<std::uint32_t>(i);
        ir_scan(0, value);
        forgetters[i]();
        ir_scan(0, value);
        EXPECT_EQ(raw->scans.size(), 2u);
    }
    EXPECT_EQ(raw->resets, 1);
}

TEST_F(ir_cache_test, only_select_ir_scans_inside_the_chain_are_cached) {
    const std::uint32_t value = 0x2;
    cache.scan_sequence(0, scan_kind::ir_scan, 4, 1, &value, nullptr, false);
    cache.scan_sequence(0, scan_kind::ir_scan, 4, 1, &value, nullptr, false);
    cache.scan_sequence(3, scan_kind::ir_scan, 4, 1, &value, nullptr, true);
    cache.scan_sequence(3, scan_kind::ir_scan, 4, 1, &value, nullptr, true);
    cache.scan_sequence(0, scan_kind::dr_scan, 4, 1, &value, nullptr, true);
    EXPECT_EQ(raw->scans.size(), 5u);
    EXPECT_EQ(cache.cache(), (std::vector<std::uint32_t>{0, 0, 0}));
}

// A raw IR scan of the whole chain (a host's own scan) changes what every TAP holds: the next
// selecting scan of a value cached before it reaches the TAP again. A raw DR scan changes no IR.
TEST_F(ir_cache_test, a_raw_ir_scan_forgets_what_the_taps_hold) {
    ir_scan(1, 0x7);
    const std::uint32_t idcode = 0x1;
    cache.scan_sequence(0, scan_kind::dr_scan, 32, 1, &idcode, nullptr, false);
    ir_scan(1, 0x7);
    EXPECT_EQ(raw->scans.size(), 2u);
    cache.scan_sequence(0, scan_kind::ir_scan, 12, 1, &idcode, nullptr, false);
    EXPECT_EQ(cache.cache(), (std::vector<std::uint32_t>{0, 0, 0}));
    ir_scan(1, 0x7);
    EXPECT_EQ(raw->scans.size(), 4u);
}

TEST_F(ir_cache_test, an_unknown_entry_never_matches) {
    // IR value 0 (or no in array) equals the "unknown" entry: it must still be scanned.
    ir_scan(0, 0);
    ir_scan(0, 0);
    cache.scan_sequence(1, scan_kind::ir_scan, 5, 1, nullptr, nullptr, true);
    EXPECT_EQ(raw->scans.size(), 3u);
}

TEST_F(ir_cache_test, ir_dr_scan_uses_the_cache) {
    std::uint32_t dr_out = 0;
    cache.ir_dr_scan(2, 0x5, 32, nullptr, &dr_out);
    ASSERT_EQ(raw->combined.size(), 1u);
    EXPECT_EQ(cache.cache(), (std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0x5}));

    cache.ir_dr_scan(2, 0x5, 12, nullptr, &dr_out);
    EXPECT_EQ(raw->combined.size(), 1u);
    ASSERT_EQ(raw->scans.size(), 1u);
    EXPECT_EQ(raw->scans[0].type, scan_kind::dr_scan);
    EXPECT_EQ(raw->scans[0].bits, 12u);
    EXPECT_EQ(raw->scans[0].out, &dr_out);
    EXPECT_TRUE(raw->scans[0].select);

    // Nothing for an empty DR or a position outside the chain.
    cache.ir_dr_scan(2, 0x6, 0, nullptr, nullptr);
    cache.ir_dr_scan(3, 0x6, 8, nullptr, nullptr);
    EXPECT_EQ(raw->combined.size(), 1u);
    EXPECT_EQ(raw->scans.size(), 1u);
}

TEST_F(ir_cache_test, a_failed_scan_leaves_nothing_cached) {
    ir_scan(1, 0x7);
    raw->fail_scans = true;
    EXPECT_THROW(ir_scan(1, 0x9), std::runtime_error);
    EXPECT_THROW(cache.ir_dr_scan(0, 0x3, 8, nullptr, nullptr), std::runtime_error);
    raw->fail_scans = false;
    EXPECT_EQ(cache.cache(), (std::vector<std::uint32_t>{0, 0, 0}));
    raw->scans.clear();
    ir_scan(1, 0x9);
    EXPECT_EQ(raw->scans.size(), 1u);
}

// repeatable_scan_adaptor

TEST_F(adaptor_test, repeated_scans_are_split) {
    repeatable_scan_adaptor repeat(raw);
    std::uint32_t in[6] = {1, 2, 3, 4, 5, 6};
    std::uint32_t out[6] = {};
    repeat.scan_sequence(2, scan_kind::dr_scan, 40, 3, in, out, true);
    ASSERT_EQ(raw->scans.size(), 3u);
    for (unsigned k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(raw->scans[k].position, 2u);
        EXPECT_EQ(raw->scans[k].type, scan_kind::dr_scan);
        EXPECT_EQ(raw->scans[k].bits, 40u);
        EXPECT_EQ(raw->scans[k].quantity, 1u);
        EXPECT_EQ(raw->scans[k].in, in + 2 * k);
        EXPECT_EQ(raw->scans[k].out, out + 2 * k);
        EXPECT_TRUE(raw->scans[k].select);
    }

    raw->scans.clear();
    repeat.scan_sequence(0, scan_kind::ir_scan, 5, 2, nullptr, nullptr, false);
    ASSERT_EQ(raw->scans.size(), 2u);
    EXPECT_EQ(raw->scans[1].in, nullptr);
    EXPECT_EQ(raw->scans[1].out, nullptr);

    raw->scans.clear();
    repeat.scan_sequence(0, scan_kind::dr_scan, 5, 0, in, out, true);
    EXPECT_TRUE(raw->scans.empty());
}

TEST_F(adaptor_test, repeated_dr_scans_pass_whole_to_a_tap_that_repeats_natively) {
    raw->native = true;
    repeatable_scan_adaptor repeat(raw);
    std::uint32_t in[6] = {1, 2, 3, 4, 5, 6};
    std::uint32_t out[6] = {};
    repeat.scan_sequence(2, scan_kind::dr_scan, 40, 3, in, out, true);
    ASSERT_EQ(raw->scans.size(), 1u);
    EXPECT_EQ(raw->scans[0].position, 2u);
    EXPECT_EQ(raw->scans[0].bits, 40u);
    EXPECT_EQ(raw->scans[0].quantity, 3u);
    EXPECT_EQ(raw->scans[0].in, in);
    EXPECT_EQ(raw->scans[0].out, out);
    EXPECT_TRUE(raw->scans[0].select);

    // IR scans are still split (the IR cache below keeps one value per scan), and so are the
    // kinds the inner TAP does not repeat.
    const struct {
        int type;
        std::size_t calls;
    } split[] = {{scan_kind::ir_scan, 2}, {scan_kind::bypass_dr_scan, 2}};
    for (const auto& c : split) {
        SCOPED_TRACE(c.type);
        raw->scans.clear();
        repeat.scan_sequence(0, c.type, 5, 2, in, out, true);
        ASSERT_EQ(raw->scans.size(), c.calls);
        EXPECT_EQ(raw->scans[1].quantity, 1u);
        EXPECT_EQ(raw->scans[1].in, in + 1);
    }
}

TEST_F(adaptor_test, block_transfers_pass_whole) {
    // A read has one address word as input; splitting it would read past that word.
    repeatable_scan_adaptor repeat(raw);
    const std::uint32_t address = 0x1000;
    std::uint32_t out[4] = {};
    repeat.scan_sequence(0, scan_kind::mips_fast_r, 32, 4, &address, out, true);
    ASSERT_EQ(raw->scans.size(), 1u);
    EXPECT_EQ(raw->scans[0].quantity, 4u);
    EXPECT_EQ(raw->scans[0].in, &address);
}

// zel_slow_tap_adaptor

// A Korva debug port behind one TAP: 6-bit scans of 0 poll its status, other 6-bit scans
// select a register, 32-bit scans write or read the selected register.
class debug_port {
public:
    struct access {
        std::uint32_t selector;
        std::uint32_t value;
    };

    void attach(recording_tap& tap) {
        tap.respond = [this](const scan_call& call) { scan(call); };
    }

    void scan(const scan_call& call) {
        EXPECT_EQ(call.type, scan_kind::dr_scan);
        EXPECT_TRUE(call.select);
        EXPECT_EQ(call.quantity, 1u);
        if (call.bits == 6) {
            if (call.first_in == 0) {
                ++polls;
                if (busy_polls > 0) {
                    --busy_polls;
                    *call.out = 0;
                } else {
                    *call.out = status;
                }
            } else {
                selector = call.first_in;
            }
            return;
        }
        ASSERT_EQ(call.bits, 32u);
        if (selector == 48 || selector == 49) {
            *call.out = memory[address];
            address += 4;
            accesses.push_back({selector, *call.out});
        } else {
            if (selector == 34) {
                address = call.first_in & ~3u;
            }
            accesses.push_back({selector, call.first_in});
        }
    }

    std::uint32_t status = 0x3F;
    unsigned busy_polls = 0;
    unsigned polls = 0;
    std::uint32_t selector = 0;
    std::uint32_t address = 0;
    std::map<std::uint32_t, std::uint32_t> memory;
    std::vector<access> accesses;
};

class zel_slow_test : public adaptor_test {
protected:
    void SetUp() override {
        adaptor_test::SetUp();
        port.attach(*raw);
        raw->set_ir_lengths({5, 5});
        port.memory = {{0x100, 0xA0}, {0x104, 0xA1}, {0x108, 0xA2}, {0x10C, 0xA3}};
    }

    std::vector<std::uint32_t> selectors() const {
        std::vector<std::uint32_t> result;
        for (const auto& a : port.accesses) {
            result.push_back(a.selector);
        }
        return result;
    }

    debug_port port;
    zel_slow_tap_adaptor slow{raw, 1};
};

TEST_F(zel_slow_test, polled_read_of_one_word) {
    const std::uint32_t address = 0x102;
    std::uint32_t out = 0;
    slow.scan_sequence(1, scan_kind::zel_slow_r, 32, 1, &address, &out, true);
    ASSERT_EQ(port.accesses.size(), 2u);
    EXPECT_EQ(port.accesses[0].selector, 34u);
    EXPECT_EQ(port.accesses[0].value, 0x101u);
    EXPECT_EQ(port.accesses[1].selector, 48u);
    EXPECT_EQ(out, 0xA0u);
    // Register write: one poll; register read: two.
    EXPECT_EQ(port.polls, 3u);
    for (const scan_call& call : raw->scans) {
        EXPECT_EQ(call.position, 1u);
    }
}

TEST_F(zel_slow_test, polled_read_of_four_words) {
    const std::uint32_t address = 0x100;
    std::uint32_t out[4] = {};
    slow.scan_sequence(0, scan_kind::zel_slow_r, 32, 4, &address, out, true);
    EXPECT_EQ(selectors(), (std::vector<std::uint32_t>{34, 49, 49, 49, 48}));
    EXPECT_EQ(port.accesses[0].value, 0x103u);
    EXPECT_EQ(out[0], 0xA0u);
    EXPECT_EQ(out[1], 0xA1u);
    EXPECT_EQ(out[2], 0xA2u);
    EXPECT_EQ(out[3], 0xA3u);
}

TEST_F(zel_slow_test, polled_writes) {
    std::uint32_t address = 0x201;
    const std::uint32_t data[3] = {7, 8, 9};
    slow.scan_sequence(0, scan_kind::zel_slow_w, 32, 1, data, &address, true);
    EXPECT_EQ(selectors(), (std::vector<std::uint32_t>{34, 33}));
    EXPECT_EQ(port.accesses[0].value, 0x200u);
    EXPECT_EQ(port.accesses[1].value, 7u);

    port.accesses.clear();
    slow.scan_sequence(0, scan_kind::zel_slow_w, 32, 3, data, &address, true);
    EXPECT_EQ(selectors(), (std::vector<std::uint32_t>{34, 33, 33, 33}));
    EXPECT_EQ(port.accesses[0].value, 0x202u);
    EXPECT_EQ(port.accesses[3].value, 9u);
}

TEST_F(zel_slow_test, polls_until_every_mask_bit_is_set) {
    slow.set_poll_bits(0x103); // the low 8 bits count
    EXPECT_EQ(slow.poll_mask(), 0x03u);
    EXPECT_EQ(raw->poll_bit_calls, 0);
    port.busy_polls = 4;
    port.status = 0x03;
    const std::uint32_t address = 0x100;
    std::uint32_t out = 0;
    slow.scan_sequence(0, scan_kind::zel_slow_r, 32, 1, &address, &out, true);
    EXPECT_EQ(port.polls, 4u + 3u);
    EXPECT_EQ(out, 0xA0u);
}

TEST_F(zel_slow_test, a_port_that_never_gets_ready_fails_after_the_time_out) {
    raw->timeout = 3;
    EXPECT_EQ(slow.poll_limit(), 300u);
    port.status = 0x3E; // the mask bit never comes
    const std::uint32_t address = 0x100;
    std::uint32_t out = 0;
    try {
        slow.scan_sequence(0, scan_kind::zel_slow_r, 32, 1, &address, &out, true);
        FAIL() << "no failure";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.category(), 1u);
        EXPECT_EQ(e.code(), 5u);
        EXPECT_NE(std::string(e.what()).find("after 300 polls"), std::string::npos) << e.what();
    }
    EXPECT_EQ(port.polls, 300u);
    EXPECT_TRUE(port.accesses.empty());
}

TEST_F(zel_slow_test, other_kinds_pass_unchanged) {
    raw->respond = nullptr;
    const std::uint32_t value = 3;
    slow.scan_sequence(1, scan_kind::zel_fast_r, 32, 2, &value, nullptr, false);
    ASSERT_EQ(raw->scans.size(), 1u);
    EXPECT_EQ(raw->scans[0].type, scan_kind::zel_fast_r);
    EXPECT_EQ(raw->scans[0].quantity, 2u);
    EXPECT_FALSE(raw->scans[0].select);
    slow.scan_sequence(1, scan_kind::zel_slow_r, 32, 0, &value, nullptr, true);
    EXPECT_EQ(raw->scans.size(), 1u);
}

// retryable_tap

TEST_F(adaptor_test, retryable_tap_reports_the_failure_until_rebuilt) {
    int builds = 0;
    retryable_tap retry("no probe found", [&]() -> std::shared_ptr<tap> {
        if (++builds == 1) {
            throw std::runtime_error("still no probe");
        }
        return raw;
    });
    EXPECT_FALSE(retry.notifies_resets());
    EXPECT_FALSE(retry.keeps_own_clock());
    try {
        retry.scan_sequence(0, scan_kind::dr_scan, 8, 1, nullptr, nullptr, true);
        FAIL() << "no failure";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.category(), 1u);
        EXPECT_EQ(e.code(), 5u);
        EXPECT_STREQ(e.what(), "no probe found");
    }
    // Clock and logging keep working on the placeholder.
    EXPECT_EQ(retry.set_jtag_clock(1000), 1000u);
    retry.set_scan_logging(true);
    EXPECT_TRUE(retry.scan_logging());

    EXPECT_EQ(message_of<std::runtime_error>([&] { retry.reconnect(); }), "still no probe");
    EXPECT_EQ(message_of<std::runtime_error>([&] { retry.tap_reset(0); }), "still no probe");
    EXPECT_NE(log_test::diagnostic_log("XQ Error Log").find("still no probe"), std::string::npos);

    retry.reconnect();
    EXPECT_EQ(retry.inner(), raw);
    retry.scan_sequence(0, scan_kind::dr_scan, 8, 1, nullptr, nullptr, true);
    EXPECT_EQ(raw->scans.size(), 1u);
}

TEST_F(adaptor_test, retryable_tap_without_a_builder) {
    retryable_tap retry("first", retryable_tap::builder());
    EXPECT_EQ(message_of<std::runtime_error>([&] { retry.reconnect(); }),
              "call to empty boost::function");
    EXPECT_EQ(message_of<std::runtime_error>([&] { retry.set_sideband(0, true); }),
              "call to empty boost::function");
}

TEST_F(adaptor_test, failed_tap_reports_its_text_everywhere_hardware_is_needed) {
    const std::shared_ptr<tap> failed = make_failed_tap("gone");
    std::uint32_t word = 0;
    const std::vector<std::function<void()>> uses = {
        [&] { failed->set_ir_lengths({5}); },
        [&] { failed->scan_sequence(0, 4, 8, 1, nullptr, nullptr, true); },
        [&] { failed->ir_dr_scan(0, 1, 8, nullptr, nullptr); },
        [&] { failed->tap_reset(0); },
        [&] { failed->set_sideband(0, true); },
        [&] { failed->get_sideband(4); },
        [&] { failed->set_poll_bits(1); },
        [&] { failed->trace_action(0, 0); },
        [&] { failed->trace_command(0, &word); },
        [&] { failed->trace_info(0); },
        [&] { failed->set_jtag_edge(0, 0); },
    };
    for (std::size_t i = 0; i < uses.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(message_of<exceptions::probe_error>(uses[i]), "gone");
    }
    EXPECT_FALSE(failed->notifies_resets());
    failed->start_statistics();
    failed->end_statistics();
    EXPECT_EQ(failed->jtag_clock(), 0u);
}

} // namespace
