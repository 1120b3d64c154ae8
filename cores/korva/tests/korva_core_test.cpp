#include "cores/korva/korva_core.h"

#include "cores/korva/context_korva.h"
#include "cores/korva/korva_core_variants.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "cores/korva/tests/support/rig_memory.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_manager.h"
#include "testing/jtag_chain/korva_core_model.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using korva_test::front_end;
using korva_test::korva_rig;
using xq_testing::korva_port_model;
namespace ins = xq_testing::korva_instruction;
namespace unit = xq_testing::korva_unit;

constexpr std::uint32_t loop_at = 0x1000;
constexpr std::uint32_t breaks_at = 0x2000;
constexpr std::uint32_t local_memory = 0x08000100;

enum class variant { korva_2_1, zib, pyrn };

const char* name_of(variant v) {
    switch (v) {
    case variant::korva_2_1:
        return "korva_2_1";
    case variant::zib:
        return "zib";
    default:
        return "pyrn";
    }
}

std::unique_ptr<korva::korva_core> make_core(korva_rig& rig, variant v,
                                             settings_manager* settings = nullptr) {
    tdd::korva_core& descriptor = static_cast<tdd::korva_core&>(*rig.table.rows[0].cores[0]);
    korva::korva_core_setup setup;
    setup.jtag = rig.jtag;
    setup.table = &rig.table;
    setup.descriptor = &descriptor;
    setup.clock = &rig.clock;
    setup.settings = settings;
    setup.expected_id = xq_testing::default_korva_idcode;
    switch (v) {
    case variant::korva_2_1:
        return std::make_unique<korva::korva_2_0_core>(setup);
    case variant::zib:
        descriptor.core_zel_id = tdd::core_kinds::korva_zib;
        return std::make_unique<korva::zib_core>(setup);
    default:
        descriptor.core_zel_id = tdd::core_kinds::korva_pyrn;
        // As the core factory describes a Pyrn's one thread.
        descriptor.thread_type.assign(1, korva::thread_code::pyrn);
        rig.inspect([](xq_testing::korva_port_model& m) {
            m.core().pyrn_layout = true;
            return 0;
        });
        return std::make_unique<korva::pyrn_core>(setup);
    }
}

// The category and code of the error the call raises; 0 and 0 when it raises none.
std::pair<int, int> error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const exceptions::base_exception& e) {
        return {static_cast<int>(e.category()), static_cast<int>(e.code())};
    }
    return {0, 0};
}

// One core on the chain, made by the variant, with a program in memory: thread 0 counts for
// ever, thread 1 (where there is one) counts twice and stops at a breakpoint.
class core_test : public ::testing::TestWithParam<variant> {
protected:
    core_test() : rig(korva_test::memory_rig_options(front_end::socket, 2)) {
        rig.inspect([](korva_port_model& m) {
            m.set_word(loop_at, ins::increment_of(0, 1));
            m.set_word(loop_at + 4, ins::branch_of(-1));
            m.set_word(breaks_at, ins::increment_of(1, 5));
            m.set_word(breaks_at + 4, ins::increment_of(1, 5));
            m.set_word(breaks_at + 8, ins::breakpoint);
            m.core().set_pc(0, loop_at);
            m.core().set_pc(1, breaks_at);
            return 0;
        });
        core = make_core(rig, GetParam());
    }

    std::uint32_t model_pc(unsigned t) {
        return rig.inspect([t](korva_port_model& m) { return m.core().pc(t); });
    }
    std::uint32_t model_register(unsigned t, std::uint32_t u, std::uint32_t index) {
        return rig.inspect(
            [&](korva_port_model& m) { return m.core().thread(t).registers[u][index]; });
    }
    // Every register word of the thread, unit by unit.
    std::vector<std::uint32_t> model_registers(unsigned t) {
        return rig.inspect([t](korva_port_model& m) {
            const auto& r = m.core().thread(t).registers;
            return std::vector<std::uint32_t>(&r[0][0], &r[0][0] + sizeof r / sizeof r[0][0]);
        });
    }
    bool model_running(unsigned t) {
        return rig.inspect([t](korva_port_model& m) { return m.core().thread(t).running; });
    }

    // (register number, size) pairs and room for their values.
    std::vector<std::uint32_t> read_registers(std::uint32_t thread,
                                              const std::vector<std::uint32_t>& numbers) {
        std::vector<std::uint8_t> entries;
        for (std::uint32_t n : numbers) {
            const std::uint32_t pair[2] = {n, 4};
            entries.insert(entries.end(), reinterpret_cast<const std::uint8_t*>(pair),
                           reinterpret_cast<const std::uint8_t*>(pair) + 8);
        }
        std::vector<std::uint32_t> values(numbers.size(), 0xFFFFFFFFu);
        register_list_out list;
        list.entries = {entries.data(), entries.size()};
        list.values = {reinterpret_cast<std::uint8_t*>(values.data()), values.size() * 4};
        core->read_register_list(thread, 0, 0, list);
        return values;
    }

    void write_register(std::uint32_t thread, std::uint32_t number, std::uint32_t value) {
        const std::uint32_t pair[2] = {number, 4};
        register_list_in list;
        list.entries = {reinterpret_cast<const std::uint8_t*>(pair), 8};
        list.values = {reinterpret_cast<const std::uint8_t*>(&value), 4};
        core->write_register_list(thread, 0, 0, list);
    }

    korva_rig rig;
    std::unique_ptr<korva::korva_core> core;
};

TEST_P(core_test, is_set_up_when_ready_and_counts_its_threads) {
    EXPECT_TRUE(core->is_set_up());
    EXPECT_EQ(core->register_abi(), 3u);
    const std::uint32_t threads = GetParam() == variant::pyrn ? 1u : 2u;
    EXPECT_EQ(core->thread_count(), threads);
    EXPECT_EQ(core->core_variant(), GetParam() == variant::korva_2_1 ? 5
                                    : GetParam() == variant::zib     ? 6
                                                                     : 4);
}

TEST_P(core_test, start_up_halts_the_threads_and_reports_their_pcs) {
    ASSERT_TRUE(core->enable_debug_support(true, false));
    for (std::uint16_t t = 0; t < core->thread_count(); ++t) {
        EXPECT_FALSE(model_running(t)) << t;
        const core_state s = core->get_state(t, -1, true);
        EXPECT_NE(s.state, core_state_code::running) << t;
        EXPECT_EQ(s.pc, model_pc(t)) << t;
    }
}

TEST_P(core_test, registers_read_and_written_match_the_model) {
    ASSERT_TRUE(core->enable_debug_support(true, false));
    write_register(0, korva::register_number::d0 + 3, 0x12345678u);
    EXPECT_EQ(model_register(0, unit::d0, 3), 0x12345678u);
    rig.inspect([](korva_port_model& m) {
        m.core().thread(0).registers[unit::a0][2] = 0xCAFE0000u;
        return 0;
    });
    const std::vector<std::uint32_t> values =
        read_registers(0, {korva::register_number::pc_alias, korva::register_number::a0 + 2,
                           korva::register_number::d0 + 3});
    EXPECT_EQ(values[0], model_pc(0));
    EXPECT_EQ(values[1], 0xCAFE0000u);
    EXPECT_EQ(values[2], 0x12345678u);
}

TEST_P(core_test, an_empty_context_read_or_write_comes_without_data_and_changes_no_register) {
    ASSERT_TRUE(core->enable_debug_support(true, false));
    const std::vector<std::uint32_t> before = model_registers(0);
    // The host's frame ends at the context's size field: no data, so no buffer either.
    for (const bool read : {true, false}) {
        EXPECT_NO_THROW(core->access_context(0, 0, 0, 0, 0, reply_area{}, read)) << read;
    }
    EXPECT_EQ(model_registers(0), before);
}

TEST_P(core_test, a_register_that_cannot_be_reached_fails_the_list) {
    ASSERT_TRUE(core->enable_debug_support(true, false));
    // A unit register the context has no address for: the list fails instead of answering 0.
    const std::uint32_t unreachable = 0x7F000000u;
    EXPECT_EQ(error_of([&] { read_registers(0, {unreachable}); }), std::make_pair(2, 1));
    EXPECT_EQ(error_of([&] { write_register(0, unreachable, 1); }), std::make_pair(2, 1));
}

// A list with an entry at fault anywhere in it is refused before any of it is written: the
// register named before the fault keeps its word in the core.
TEST_P(core_test, a_refused_register_list_writes_none_of_its_registers) {
    ASSERT_TRUE(core->enable_debug_support(true, false));
    struct fault_case {
        const char* what;
        std::uint32_t last_number;
        std::uint32_t last_size;
        std::size_t value_words;
        std::pair<int, int> error;
    };
    const std::uint32_t written = korva::register_number::d0 + 3;
    const std::uint32_t next = korva::register_number::d0 + 4;
    const fault_case cases[] = {
        {"a register without a path", 0x7F000000u, 4, 2, {2, 1}},
        {"a number of no unit", 5000, 4, 2, {2, 1}},
        {"a size of 3 bytes", next, 3, 2, {2, 3}},
        {"values short of the last entry", next, 4, 1, {2, 3}},
    };
    const std::vector<std::uint32_t> before = model_registers(0);
    const std::uint32_t word_before = model_register(0, unit::d0, 3);
    ASSERT_NE(word_before, 0x5A5A0075u);
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t entries[4] = {written, 4, c.last_number, c.last_size};
        const std::uint32_t values[2] = {0x5A5A0075u, 0x99u};
        register_list_in list;
        list.entries = {reinterpret_cast<const std::uint8_t*>(entries), sizeof entries};
        list.values = {reinterpret_cast<const std::uint8_t*>(values), c.value_words * 4};
        EXPECT_EQ(error_of([&] { core->write_register_list(0, 0, 0, list); }), c.error);
        EXPECT_EQ(model_register(0, unit::d0, 3), word_before);
        EXPECT_EQ(model_registers(0), before);
    }
    // The register itself is writable.
    write_register(0, written, 0x5A5A0075u);
    EXPECT_EQ(model_register(0, unit::d0, 3), 0x5A5A0075u);
}

// A resume that names a thread the core does not have anywhere in its list is refused before
// any thread runs: the stopped thread stays at its PC.
TEST_P(core_test, a_resume_naming_a_missing_thread_leaves_the_threads_stopped) {
    ASSERT_TRUE(core->enable_debug_support(true, false));
    ASSERT_FALSE(model_running(0));
    const std::uint32_t pc = model_pc(0);
    target_id missing;
    missing.thread = 3;
    for (const bool step : {false, true}) {
        SCOPED_TRACE(step ? "step" : "run");
        EXPECT_EQ(error_of([&] {
                      core->resume({target_id{}, missing}, step, false);
                  }),
                  std::make_pair(2, 3));
        EXPECT_FALSE(model_running(0));
        EXPECT_EQ(model_pc(0), pc);
    }
}

TEST_P(core_test, memory_reads_and_writes_reach_the_models_words) {
    ASSERT_TRUE(core->enable_debug_support(true, false));
    rig.inspect([](korva_port_model& m) {
        for (std::uint32_t i = 0; i < 8; ++i) {
            m.set_word(local_memory + 4 * i, 0x1000u + i);
        }
        return 0;
    });
    std::uint32_t words[8] = {};
    ASSERT_TRUE(core->read_memory(0, 0, 0, 0, 0, 8, 4, local_memory,
                                  {reinterpret_cast<std::uint8_t*>(words), sizeof words}));
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(words[i], 0x1000u + i) << i;
    }
    const std::uint32_t out[2] = {0xAAAA5555u, 0x0F0F0F0Fu};
    ASSERT_TRUE(core->write_memory(0, 0, 0, 0, 0, 2, 4, local_memory + 8,
                                   {reinterpret_cast<const std::uint8_t*>(out), sizeof out}));
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.word(local_memory + 8); }),
              0xAAAA5555u);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.word(local_memory + 12); }),
              0x0F0F0F0Fu);
}

TEST_P(core_test, memory_with_a_64_bit_address_is_refused) {
    std::uint32_t word = 0;
    EXPECT_EQ(error_of([&] {
                  core->read_memory(0, 0, 0, 0, 0, 1, 4, 0x100000000ull,
                                    {reinterpret_cast<std::uint8_t*>(&word), 4});
              }),
              std::make_pair(2, 3));
    EXPECT_EQ(error_of([&] {
                  core->write_memory(0, 0, 0, 0, 0, 1, 4, 0x100000000ull,
                                     {reinterpret_cast<const std::uint8_t*>(&word), 4});
              }),
              std::make_pair(2, 3));
}

TEST_P(core_test, resume_runs_the_counter_and_suspend_stops_it) {
    ASSERT_TRUE(core->enable_debug_support(true, false));
    const std::uint32_t before = model_register(0, unit::d0, 0);
    core->resume({thread_selector{0, 0, 0, -1}}, false, false);
    EXPECT_TRUE(model_running(0));
    // Every scan ticks the model: a few inquiries let the counter grow.
    for (int i = 0; i < 20; ++i) {
        core->get_state(0, -1, true);
    }
    core->suspend(0, 0);
    EXPECT_FALSE(model_running(0));
    EXPECT_GT(model_register(0, unit::d0, 0), before);
    const core_state s = core->get_state(0, -1, true);
    EXPECT_EQ(s.pc, model_pc(0));
}

TEST_P(core_test, a_step_moves_the_pc_by_one_instruction) {
    ASSERT_TRUE(core->enable_debug_support(true, false));
    const std::uint32_t pc = model_pc(0);
    core->resume({thread_selector{0, 0, 0, -1}}, true, false);
    EXPECT_FALSE(model_running(0));
    EXPECT_NE(model_pc(0), pc);
    EXPECT_EQ(core->get_state(0, -1, true).pc, model_pc(0));
}

TEST_P(core_test, threads_beyond_the_counted_ones_are_refused) {
    ASSERT_TRUE(core->enable_debug_support(true, false));
    for (std::uint32_t t : {core->thread_count(), 4u, 0xFFFFu}) {
        EXPECT_FALSE(core->is_valid_thread(t)) << t;
        EXPECT_EQ(error_of([&] { core->suspend(t, 0); }).first, 2) << t;
        EXPECT_EQ(error_of([&] { read_registers(t, {korva::register_number::pc_alias}); }).first, 2)
            << t;
    }
}

TEST_P(core_test, unsupported_operations_raise_code_9) {
    tlb_entry_words entry;
    EXPECT_EQ(error_of([&] { core->tlb_access(0, true, 0, false, entry); }), std::make_pair(2, 9));
    EXPECT_EQ(error_of([&] { core->cache_op(0, 0, 0, 0, 0, 0); }), std::make_pair(2, 9));
}

INSTANTIATE_TEST_SUITE_P(variants, core_test,
                         ::testing::Values(variant::korva_2_1, variant::zib, variant::pyrn),
                         [](const auto& info) { return std::string(name_of(info.param)); });

TEST(breakpoint_test, a_thread_stopped_at_a_breakpoint_reports_its_pc) {
    korva_rig rig(korva_test::memory_rig_options(front_end::socket, 2));
    rig.inspect([](korva_port_model& m) {
        m.set_word(breaks_at, ins::increment_of(1, 5));
        m.set_word(breaks_at + 4, ins::increment_of(1, 5));
        m.set_word(breaks_at + 8, ins::breakpoint);
        m.core().set_pc(1, breaks_at);
        return 0;
    });
    auto core = make_core(rig, variant::korva_2_1);
    ASSERT_TRUE(core->enable_debug_support(true, false));
    core->resume({thread_selector{0, 0, 1, -1}}, false, false);
    for (int i = 0;
         i < 50 && rig.inspect([](korva_port_model& m) { return m.core().thread(1).running; });
         ++i) {
        // The monitor's look at the threads is what finds the stop.
        core->monitor_target(1, true);
    }
    const core_state s = core->get_state(1, -1, true);
    EXPECT_EQ(s.pc, breaks_at + 8);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().thread(1).registers[1][1]; }),
              10u);
}

// A thread that stops on a SWITCH word the Ruv services do not know (a software breakpoint's
// break word) stays stopped there, and the inquiry reports it as a software break once the
// monitor has looked again. The SoC handler flags no Korva core in its status scan: the
// monitor's own looks must find the stop, on a core whose start-up routed the halt triggers to
// the debug port and on one nobody started up (the port then flags no stop at all).
class switch_stop_test : public ::testing::TestWithParam<bool> {};

TEST_P(switch_stop_test, a_thread_stopped_on_an_unknown_switch_word_is_reported_stopped) {
    constexpr std::uint32_t break_word = 0xAFFF0000u;
    korva_rig rig(korva_test::memory_rig_options(front_end::socket, 2));
    rig.inspect([](korva_port_model& m) {
        m.set_word(breaks_at, ins::increment_of(1, 5));
        m.set_word(breaks_at + 4, ins::increment_of(1, 5));
        m.set_word(breaks_at + 8, break_word);
        m.core().set_pc(1, breaks_at);
        return 0;
    });
    auto core = make_core(rig, variant::korva_2_1);
    if (GetParam()) {
        ASSERT_TRUE(core->enable_debug_support(true, false));
    }
    const auto triggers_routed = [&] {
        return rig.inspect([](korva_port_model& m) {
            const auto& triggers = m.core().thread(1).triggers;
            return triggers[0] == 1 && triggers[1] == 1 && triggers[3] == 1;
        });
    };
    ASSERT_EQ(triggers_routed(), GetParam());
    // The monitor has been looking at the core for a while when the thread is set going.
    for (int i = 0; i < 3; ++i) {
        core->monitor_target(0, true);
    }
    core->resume({thread_selector{0, 0, 1, -1}}, false, false);
    const auto model_running = [&] {
        return rig.inspect([](korva_port_model& m) { return m.core().thread(1).running; });
    };
    int looks = 0;
    for (; looks < 50 &&
           (model_running() || core->get_state(1, -1, true).state == core_state_code::running);
         ++looks) {
        core->monitor_target(0, true);
    }
    EXPECT_LT(looks, 50);
    EXPECT_FALSE(model_running());
    const core_state s = core->get_state(1, -1, true);
    EXPECT_EQ(s.state, core_state_code::sw_break);
    EXPECT_EQ(s.pc, breaks_at + 8);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().pc(1); }), breaks_at + 8);
    EXPECT_EQ(rig.inspect([](korva_port_model& m) { return m.core().thread(1).registers[1][1]; }),
              10u);
    // The monitor's later looks leave the stop as it is reported.
    for (int i = 0; i < 3; ++i) {
        core->monitor_target(0, true);
    }
    EXPECT_EQ(core->get_state(1, -1, true).state, core_state_code::sw_break);
    EXPECT_FALSE(model_running());
}

INSTANTIATE_TEST_SUITE_P(start_up, switch_stop_test, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "started_up" : "never_started");
});

// A core whose JTAG privilege another master keeps: the start-up asks for it until its time is
// up, then fails with its error and halts no thread; once the privilege comes it starts up.
TEST(privilege_test, start_up_gives_up_when_the_jtag_privilege_never_comes) {
    korva_rig rig(korva_test::memory_rig_options(front_end::in_process, 1));
    rig.inspect([](korva_port_model& m) {
        m.set_word(loop_at, ins::increment_of(0, 1));
        m.set_word(loop_at + 4, ins::branch_of(-1));
        m.core().set_pc(0, loop_at);
        // TXENABLE's run bit: thread 0 counts.
        m.core().write(xq_testing::korva_core_address::thread_base, 1);
        m.core().withhold_privilege = true;
        return 0;
    });
    auto core = make_core(rig, variant::korva_2_1);
    server_log_detail::reset_for_tests();
    const std::uint64_t start = rig.clock.now();
    EXPECT_FALSE(core->enable_debug_support(true, false));
    const std::uint64_t taken_ms = (rig.clock.now() - start) / 1000;
    // Three seconds of asking, and not much more.
    EXPECT_GE(taken_ms, 3000u);
    EXPECT_LE(taken_ms, 3500u);
    const auto running = [&rig] {
        return rig.inspect([](korva_port_model& m) { return m.core().thread(0).running; });
    };
    EXPECT_TRUE(running());
    std::string errors(1 << 16, '\0');
    unsigned whole = 0;
    errors.resize(read_diagnostic_log("XQ Error Log", errors.data(),
                                      static_cast<unsigned>(errors.size()), 0, whole));
    EXPECT_NE(errors.find("Error, Failed to get JTAG port privilege."), std::string::npos);

    rig.inspect([](korva_port_model& m) {
        m.core().withhold_privilege = false;
        return 0;
    });
    EXPECT_TRUE(core->enable_debug_support(true, false));
    EXPECT_FALSE(running());
}

// The cache sizes and geometry the Korva 2.1 and Zib variants compute from their configuration.
TEST(cache_geometry_test, codes_and_cacheless_cores) {
    struct size_case {
        std::uint32_t code;
        bool small;
        std::uint32_t bytes;
    };
    const size_case sizes[] = {
        {0, false, 4096}, {5, false, 131072}, {6, false, 0}, {7, false, 0},
        {0, true, 64},    {5, true, 2048},    {6, true, 0},  {7, true, 0},
    };
    for (const size_case& c : sizes) {
        EXPECT_EQ(korva::cache_size_of(c.code, c.small), c.bytes) << c.code << " " << c.small;
    }
    struct geometry_case {
        std::uint32_t line, ways, words, mask, shift, per_page;
    };
    const geometry_case geometries[] = {
        {64, 4, 16, 63, 6, 256}, {64, 2, 16, 63, 6, 256}, {0, 0, 0, 0, 0, 0}, // no caches
        {64, 0, 0, 0, 0, 0},                                                  // no ways
        {2, 2, 0, 0, 0, 0},  // a line below one word
        {48, 2, 0, 0, 0, 0}, // not a power of two
    };
    for (const geometry_case& c : geometries) {
        korva::core_values v;
        v.cache_line_size = c.line;
        v.cache_ways = c.ways;
        korva::compute_cache_geometry(v);
        EXPECT_EQ(v.words_per_line, c.words) << c.line;
        EXPECT_EQ(v.line_mask, c.mask) << c.line;
        EXPECT_EQ(v.line_shift, c.shift) << c.line;
        EXPECT_EQ(v.lines_per_page, c.per_page) << c.line;
    }
}

// Korva 2.1 and Zib read their configuration over the chain: an ID word with low bits 2 means
// no caches at all.
TEST(configuration_test, a_core_whose_id_says_no_caches_gets_none) {
    for (variant v : {variant::korva_2_1, variant::zib}) {
        korva_rig rig(korva_test::memory_rig_options(front_end::socket, 1));
        rig.inspect([](korva_port_model& m) {
            m.core().write(0x04831000u, 0x00000002u);
            m.core().write(0x04831020u, 0x0007E000u);
            return 0;
        });
        auto core = make_core(rig, v);
        EXPECT_EQ(core->values().cache_line_size, 0u) << name_of(v);
        EXPECT_EQ(core->values().icache_size, 0u) << name_of(v);
        EXPECT_EQ(core->values().words_per_line, 0u) << name_of(v);
    }
}

// What each variant reads of its configuration words over the chain, side by side.
TEST(configuration_test, each_variant_reads_its_configuration_its_own_way) {
    constexpr std::uint32_t config0 = 3u << 8;
    constexpr std::uint32_t core_id = 1u | 1u << 3 | 2u << 6;
    constexpr std::uint32_t config2 =
        2u | 3u << 2 | 4u << 5 | 1u << 8 | 5u << 11 | 1u << 27 | 1u << 29 | 1u << 31;
    struct values_case {
        variant v;
        std::uint32_t p, q, r, s, t, u, v_value, w, mode, icache, dcache, ways, line;
        std::uint32_t threads;
    };
    const values_case cases[] = {
        {variant::korva_2_1, 4, 2, 16, 32, 3, 0, 0, 0, 1, 8192, 4096, 2, 64, 2},
        {variant::zib, 4, 8, 16, 2, 5, 2, 2, 1, 1, 8192, 4096, 2, 64, 2},
        {variant::pyrn, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    };
    for (const values_case& c : cases) {
        korva_rig rig(korva_test::memory_rig_options(front_end::socket, 2));
        rig.inspect([](korva_port_model& m) {
            m.core().write(0x04830000u, config0);
            m.core().write(0x04831000u, core_id);
            m.core().write(0x04831020u, config2);
            return 0;
        });
        auto core = make_core(rig, c.v);
        const korva::core_values& got = core->values();
        const std::uint32_t seen[] = {got.p,
                                      got.q,
                                      got.r,
                                      got.s,
                                      got.t,
                                      got.u,
                                      got.v,
                                      got.w,
                                      got.core_memory_mode,
                                      got.icache_size,
                                      got.dcache_size,
                                      got.cache_ways,
                                      got.cache_line_size,
                                      core->thread_count()};
        const std::uint32_t expected[] = {c.p,      c.q,       c.r,    c.s,      c.t,
                                          c.u,      c.v_value, c.w,    c.mode,   c.icache,
                                          c.dcache, c.ways,    c.line, c.threads};
        for (std::size_t i = 0; i < sizeof seen / sizeof seen[0]; ++i) {
            EXPECT_EQ(seen[i], expected[i]) << name_of(c.v) << " value " << i;
        }
    }
}

// The server's log, for what start-up and monitoring report only there.
std::string info_log() {
    std::string text(1 << 20, '\0');
    unsigned whole = 0;
    text.resize(read_diagnostic_log("XQ Info Log", text.data(), static_cast<unsigned>(text.size()),
                                    0, whole));
    return text;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// The threads a Korva 2.1 core counts from the description's capability list over four
// threads on the chain: an entry of 0x99 ends the count, unknown entries take the thread's
// own capability, and never more than four threads are counted.
TEST(thread_count_test, the_capability_list_decides_where_the_count_ends) {
    constexpr std::uint32_t none = korva::thread_code::none;
    constexpr std::uint32_t gp = korva::thread_code::general;
    struct count_case {
        std::vector<std::uint32_t> codes;
        std::uint32_t threads;
    };
    const count_case cases[] = {
        {{gp, gp, gp, gp}, 4},
        {{gp, none, gp, gp}, 1},
        {{gp, gp, none, none}, 2},
        {{gp, gp, gp, gp, gp, gp}, 4},
    };
    for (const count_case& c : cases) {
        korva_rig rig(korva_test::memory_rig_options(front_end::socket, 4));
        static_cast<tdd::korva_core&>(*rig.table.rows[0].cores[0]).thread_type = c.codes;
        auto core = make_core(rig, variant::korva_2_1);
        ASSERT_TRUE(core->enable_debug_support(true, false));
        EXPECT_EQ(core->thread_count(), c.threads) << c.codes.size();
        EXPECT_EQ(core->thread_caps() & 0xFFFFu, c.threads);
        for (std::uint32_t t = 0; t < 4; ++t) {
            EXPECT_EQ(core->is_valid_thread(t), t < c.threads) << t;
        }
    }
}

// A reset master pulls the reset line; a reset slave resets itself through the soft-reset
// register when the chain has the newer JTAG interface, and only says so without one.
TEST(reset_test, masters_and_slaves_reset_by_their_own_means) {
    struct reset_case {
        std::uint32_t master;
        std::uint32_t status_instruction;
        const char* logged;
    };
    const reset_case cases[] = {
        {1, 5, "    Issuing Reset\n"},
        {0, 5, "Soft Reset Issued !!\n"},
    };
    for (const reset_case& c : cases) {
        korva_rig rig(korva_test::memory_rig_options(front_end::socket, 1));
        rig.table.rows[0].j_zel_status = c.status_instruction;
        static_cast<tdd::korva_core&>(*rig.table.rows[0].cores[0]).reset_master = c.master;
        auto core = make_core(rig, variant::korva_2_1);
        const std::size_t before = occurrences(info_log(), c.logged);
        core->reset(0, reset_type::hard_halt, 0);
        EXPECT_EQ(occurrences(info_log(), c.logged), before + 1) << c.logged;
        EXPECT_EQ(core->status().get_status(), korva::system_status::ready);
        EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.core().thread(0).running; }));
    }
}

// A hard reset waits the core's own 500 ms after the release on top of "post reset delay" while
// the probe settings ask it to settle, and only the delay without; the rig's clock counts the
// waits.
TEST(reset_test, the_wait_after_a_hard_reset_settles_only_when_asked) {
    for (variant v : {variant::korva_2_1, variant::pyrn}) {
        SCOPED_TRACE(name_of(v));
        std::uint64_t taken_ms[2] = {};
        for (bool settle : {false, true}) {
            korva_rig rig(korva_test::memory_rig_options(front_end::in_process, 1));
            static_cast<tdd::korva_core&>(*rig.table.rows[0].cores[0]).reset_master = 1;
            settings_manager settings;
            settings.probe_values().probe.settle_after_reset = settle;
            settings.write_setting(setting_scope::probe, 0, 0, "post reset delay", 30);
            auto core = make_core(rig, v, &settings);
            const std::uint64_t start = rig.clock.now();
            core->reset_target(false);
            taken_ms[settle] = (rig.clock.now() - start) / 1000;
        }
        // The pulse and the delay either way (the clock moves on a little at each look).
        EXPECT_GE(taken_ms[false], 250u + 30u);
        EXPECT_EQ((taken_ms[true] - taken_ms[false] + 50) / 100, 5u)
            << taken_ms[true] << " ms against " << taken_ms[false] << " ms";
    }
}

// The monitor reports a status once, not on every look; a power loss makes it ask for the SoC
// to be looked at again and the inquiry report the loss.
TEST(monitor_test, reports_each_status_once_and_follows_power) {
    korva_rig rig(korva_test::memory_rig_options(front_end::in_process, 1));
    auto core = make_core(rig, variant::korva_2_1);
    const std::size_t before = occurrences(info_log(), "Core is Ready \n");
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(core->monitor_target(0, true)) << i;
        rig.clock.sleep_us(2000000);
    }
    EXPECT_EQ(occurrences(info_log(), "Core is Ready \n"), before + 1);
    EXPECT_EQ(core->last_status(), korva::system_status::ready);

    rig.set_power(false);
    rig.clock.sleep_us(2000000);
    EXPECT_FALSE(core->monitor_target(1, true));
    EXPECT_EQ(core->get_state(0, -1, true).state, core_state_code::powered_off);
    EXPECT_NE(core->status_flags() & korva::core_event::powered_off, 0u);
    rig.set_power(true);
    rig.clock.sleep_us(2000000);
    core->monitor_target(1, true);
    EXPECT_NE(core->get_state(0, -1, true).state, core_state_code::powered_off);
}

} // namespace
