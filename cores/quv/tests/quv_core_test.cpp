#include "cores/quv/quv_core.h"

#include "cores/access/target_comms_korva.h"

#include "cores/quv/tests/support/quv_rig.h"
#include "foundation/base/exceptions.h"
#include "targets/register_descriptor_tables.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/jtag_chain/quv_system_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using quv_test::make_core;
using quv_test::quv_rig;
using xq_testing::korva_port_model;
using xq_testing::quv_system_model;
namespace word = xq_testing::quv_word;

constexpr std::uint32_t data_memory = 0x00010000u;

// The category code of the error the call raises; 0 when it raises none.
int error_code_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const exceptions::base_exception& e) {
        return static_cast<int>(e.code());
    }
    return 0;
}

// The first register of the Jov table with the descriptor kind (and offset, when given).
std::uint32_t register_of_kind(std::int32_t kind, std::int64_t offset = -1) {
    for (const registers::descriptor& d : jov_register_descriptors) {
        if (static_cast<std::int32_t>(d.unit) == kind &&
            (offset < 0 || d.address.value == static_cast<std::uint64_t>(offset))) {
            return d.idx;
        }
    }
    ADD_FAILURE() << "no Jov register of kind " << kind;
    return 0;
}

std::vector<std::uint32_t> read_registers(quv::quv_core& core,
                                          const std::vector<std::uint32_t>& numbers) {
    std::vector<std::uint32_t> entries;
    for (std::uint32_t n : numbers) {
        entries.push_back(n);
        entries.push_back(4);
    }
    std::vector<std::uint32_t> values(numbers.size(), 0xFFFFFFFFu);
    register_list_out list;
    list.entries = {reinterpret_cast<const std::uint8_t*>(entries.data()), entries.size() * 4};
    list.values = {reinterpret_cast<std::uint8_t*>(values.data()), values.size() * 4};
    core.read_register_list(0, 0, 0, list);
    return values;
}

void write_register(quv::quv_core& core, std::uint32_t number, std::uint32_t value) {
    const std::uint32_t entry[2] = {number, 4};
    register_list_in list;
    list.entries = {reinterpret_cast<const std::uint8_t*>(entry), 8};
    list.values = {reinterpret_cast<const std::uint8_t*>(&value), 4};
    core.write_register_list(0, 0, 0, list);
}

std::vector<std::uint32_t> read_words(quv::quv_core& core, std::uint32_t type,
                                      std::uint32_t address, std::uint32_t count) {
    std::vector<std::uint32_t> words(count, 0);
    EXPECT_TRUE(core.read_memory(0, 0, 0, type, 0, count, 4, address,
                                 {reinterpret_cast<std::uint8_t*>(words.data()), count * 4u}));
    return words;
}

void write_words(quv::quv_core& core, std::uint32_t type, std::uint32_t address,
                 const std::vector<std::uint32_t>& words) {
    EXPECT_TRUE(
        core.write_memory(0, 0, 0, type, 0, static_cast<std::uint32_t>(words.size()), 4, address,
                          {reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4}));
}

TEST(quv_core_identity, version_and_register_block_follow_the_sys_core_id) {
    struct row {
        std::uint32_t generation;
        int version;
    } const rows[] = {{1, 220}, {2, 230}, {3, 310}, {4, 320}, {5, 330}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.generation);
        quv_rig rig(r.generation);
        auto core = make_core(rig);
        EXPECT_TRUE(core->is_configured());
        EXPECT_EQ(core->quv_version(), r.version);
        EXPECT_EQ(core->sys_core_id(), 0x0F010000u | r.generation);
        // The description keeps the identification words for the host's chain table; cores
        // known by type read no revision word.
        EXPECT_EQ(rig.descriptor().core_id_reg, 0x0F010000u | r.generation);
        EXPECT_EQ(rig.descriptor().core_config2, 0u);
        EXPECT_EQ(core->register_block().block_base, 0x04801000u);
        // The layout words of the block replace the defaults.
        EXPECT_EQ(core->register_block().code_len, 1680u);
        EXPECT_EQ(core->register_block().mmr_start, 0x1F000u);
        EXPECT_EQ(core->status().get_status(), 4);
        // Enabling debug support opened the register windows.
        rig.inspect([](quv_system_model& s, korva_port_model&) {
            EXPECT_EQ(
                s.read(xq_testing::quv_address::block + xq_testing::quv_register::debug_enable),
                1u);
            return 0;
        });
    }
}

TEST(quv_core_identity, words_the_description_holds_are_used_without_reading_the_core) {
    const struct {
        std::uint32_t id;
        std::uint32_t revision;
        int version;
    } rows[] = {
        // A kept id word names the version, whatever the core would answer.
        {0x0F010002u, 0xFFFFFFFFu, 230},
        // A later core type with a kept revision word: 100 * 4 + 10 * 4 + 110.
        {0x0F010006u, 0x00040400u, 550},
        // Words of 0 or -1 have not been read: the core's own id word counts.
        {0u, 0u, 310},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 310},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.version);
        quv_rig rig(3);
        rig.descriptor().core_id_reg = r.id;
        rig.descriptor().core_config2 = r.revision;
        auto core = make_core(rig);
        EXPECT_TRUE(core->is_configured());
        EXPECT_EQ(core->quv_version(), r.version);
    }
}

TEST(quv_core_identity, version_of_unknown_types_comes_from_the_core_revision) {
    EXPECT_EQ(quv::quv_version_of(0x12340001u, 0), 220);
    EXPECT_EQ(quv::quv_version_of(0x0F010009u, 0x00020300u), 340);
    EXPECT_EQ(quv::quv_version_of(0x0F010000u, 0), 420);
    EXPECT_EQ(quv::jov_block_base(0x0F010004u, 2), 0x04804000u);
    EXPECT_EQ(quv::jov_block_base(0x0F010004u, 6), 0x0480DEADu);
    EXPECT_EQ(quv::jov_block_base(0x0F010003u, 2), 0x04801000u);
}

class quv_core_test : public ::testing::Test {
protected:
    quv_core_test() {
        rig.inspect([](quv_system_model& s, korva_port_model&) {
            s.set_pc(4);
            // Code words 4 to 7 count in DP3, code word 8 is a breakpoint.
            for (std::uint32_t n = 4; n < 8; ++n) {
                s.set_code(n, {word::increment, 3, 1});
            }
            s.set_code(8, {word::breakpoint[0], word::breakpoint[1], word::breakpoint[2]});
            return 0;
        });
        core = make_core(rig);
    }

    template <typename F>
    auto model(F f) {
        return rig.inspect([&](quv_system_model& s, korva_port_model&) { return f(s); });
    }

    core_state inquiry() { return core->get_state(0, 0, true); }

    quv_rig rig;
    std::unique_ptr<quv::quv_core> core;
};

TEST_F(quv_core_test, halt_step_and_run_follow_the_jov) {
    // Out of reset.
    EXPECT_EQ(inquiry().state, core_state_code::expected_reset);
    EXPECT_EQ(inquiry().pc, 4u);

    core->resume({target_id{}}, true, false);
    EXPECT_EQ(model([](quv_system_model& s) { return s.pc(); }), 5u);
    const core_state stepped = inquiry();
    EXPECT_EQ(stepped.state, core_state_code::single_stepped);
    EXPECT_EQ(stepped.detail_1, 0x83u);
    EXPECT_EQ(model([](quv_system_model& s) { return s.bank_a[3]; }), 1u << 4);

    // Running, the Jov counts to the breakpoint word and stops past it; the inquiry moves the
    // PC back onto the breakpoint, once.
    core->resume({target_id{}}, false, false);
    EXPECT_EQ(model([](quv_system_model& s) { return s.run_writes(); }), 1u);
    core_state state;
    for (int i = 0; i < 100; ++i) {
        state = inquiry();
        if (state.state != core_state_code::running) {
            break;
        }
    }
    EXPECT_EQ(state.state, core_state_code::sw_break);
    EXPECT_EQ(state.pc, 8u);
    EXPECT_EQ(model([](quv_system_model& s) { return s.pc(); }), 8u);
    EXPECT_EQ(inquiry().pc, 8u);
    EXPECT_EQ(model([](quv_system_model& s) { return s.bank_a[3]; }), 4u << 4);

    // A halt of a running Jov, which runs on through empty code words.
    model([](quv_system_model& s) {
        s.set_pc(100);
        return 0;
    });
    core->resume({target_id{}}, false, false);
    EXPECT_EQ(inquiry().state, core_state_code::running);
    core->suspend(0, 0);
    EXPECT_FALSE(model([](quv_system_model& s) { return s.running(); }));
    EXPECT_EQ(inquiry().state, core_state_code::stopped);
}

// A resume that names a thread the Jov does not have anywhere in its list is refused before the
// Jov runs: it stays stopped at its PC with its registers as they were.
TEST_F(quv_core_test, a_resume_naming_a_missing_thread_leaves_the_jov_stopped) {
    const auto jov_now = [&] {
        return model([](quv_system_model& s) {
            return std::vector<std::uint32_t>{s.running() ? 1u : 0u, s.pc(), s.bank_a[3],
                                              s.run_writes(), s.single_steps()};
        });
    };
    const std::vector<std::uint32_t> before = jov_now();
    ASSERT_EQ(before, (std::vector<std::uint32_t>{0, 4, 0, 0, 0}));
    target_id missing;
    missing.thread = 1;
    for (const bool step : {false, true}) {
        SCOPED_TRACE(step ? "step" : "run");
        EXPECT_EQ(error_code_of([&] { core->resume({target_id{}, missing}, step, false); }), 3);
        EXPECT_EQ(jov_now(), before);
    }
}

TEST_F(quv_core_test, a_reset_resets_the_single_jov) {
    core->resume({target_id{}}, false, false);
    core->reset(0, reset_type{}, 0);
    EXPECT_EQ(model([](quv_system_model& s) { return s.resets(); }), 1u);
    EXPECT_FALSE(model([](quv_system_model& s) { return s.running(); }));
    const core_state state = inquiry();
    EXPECT_EQ(state.state, core_state_code::expected_reset);
    EXPECT_EQ(state.pc, 0u);
    EXPECT_EQ(core->status().get_status(), 4);
}

TEST_F(quv_core_test, a_step_count_writes_single_step_that_often) {
    quv::treg_base block;
    target_comms_korva comms(0, 0, nullptr, rig.jtag, &rig.table);
    quv::texecution_quv execution(block, comms, 0, 0);
    ASSERT_TRUE(execution.resume(3));
    EXPECT_EQ(model([](quv_system_model& s) { return s.single_steps(); }), 3u);
    EXPECT_EQ(model([](quv_system_model& s) { return s.pc(); }), 7u);
    std::uint32_t pc = 0;
    ASSERT_TRUE(execution.read_pc(pc));
    EXPECT_EQ(pc, 7u);
}

TEST_F(quv_core_test, registers_of_each_kind_reach_their_words) {
    const std::uint32_t indexed_a = register_of_kind(32);
    const std::uint32_t indexed_c = register_of_kind(16);
    // SYS_IRQ_CTRL: a plain word of the block.
    const std::uint32_t direct = register_of_kind(-1, 0x010);
    const std::uint32_t indirect = register_of_kind(-4);
    const registers::descriptor& da = jov_register_descriptors[indexed_a];
    const registers::descriptor& dc = jov_register_descriptors[indexed_c];
    const registers::descriptor& dd = jov_register_descriptors[direct];
    const registers::descriptor& di = jov_register_descriptors[indirect];
    const auto offset = [](const registers::descriptor& d) {
        return static_cast<std::uint32_t>(d.address.value);
    };

    write_register(*core, indexed_a, 0x123);
    write_register(*core, indexed_c, 0x456);
    write_register(*core, direct, 0x89);
    write_register(*core, indirect, 0xAB);
    model([&](quv_system_model& s) {
        EXPECT_EQ(s.bank_a[offset(da)], 0x123u << da.shift);
        EXPECT_EQ(s.bank_c[offset(dc)], 0x456u << dc.shift);
        EXPECT_EQ(s.block_word(offset(dd)), 0x89u << dd.shift);
        EXPECT_EQ(s.indirect(offset(di) & 0xFFF0FFFFu, offset(di) >> 16 & 0xFu), 0xABu << di.shift);
        return 0;
    });
    EXPECT_EQ(read_registers(*core, {indexed_a, indexed_c, direct, indirect}),
              (std::vector<std::uint32_t>{0x123, 0x456, 0x89, 0xAB}));
}

// A list with an entry at fault anywhere in it is refused before any of it is written: the
// registers named before the fault keep their words in the Jov.
TEST_F(quv_core_test, a_refused_register_list_writes_none_of_its_registers) {
    const std::uint32_t indexed_a = register_of_kind(32);
    const std::uint32_t direct = register_of_kind(-1, 0x010);
    const registers::descriptor& da = jov_register_descriptors[indexed_a];
    const registers::descriptor& dd = jov_register_descriptors[direct];
    const auto words_now = [&] {
        return model([&](quv_system_model& s) {
            return std::vector<std::uint32_t>{
                s.bank_a[static_cast<std::uint32_t>(da.address.value)],
                s.block_word(static_cast<std::uint32_t>(dd.address.value))};
        });
    };
    struct fault_case {
        const char* what;
        std::uint32_t last_number;
        std::uint32_t last_size;
        std::size_t value_words;
        int code;
    };
    const auto unknown = static_cast<std::uint32_t>(jov_register_descriptor_count);
    const fault_case cases[] = {
        {"a number past the table", unknown, 4, 3, 1},
        {"a size of 3 bytes", direct, 3, 3, 3},
        {"values short of the last entry", direct, 4, 2, 3},
    };
    const std::vector<std::uint32_t> before = words_now();
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t entries[6] = {indexed_a, 4, direct, 4, c.last_number, c.last_size};
        const std::uint32_t values[3] = {0x5A5, 0x77, 0x99};
        register_list_in list;
        list.entries = {reinterpret_cast<const std::uint8_t*>(entries), sizeof entries};
        list.values = {reinterpret_cast<const std::uint8_t*>(values), c.value_words * 4};
        EXPECT_EQ(error_code_of([&] { core->write_register_list(0, 0, 0, list); }), c.code);
        EXPECT_EQ(words_now(), before);
    }
    // The same list without the fault writes both.
    write_register(*core, indexed_a, 0x5A5);
    write_register(*core, direct, 0x77);
    EXPECT_EQ(words_now(), (std::vector<std::uint32_t>{0x5A5u << da.shift, 0x77u << dd.shift}));
}

TEST_F(quv_core_test, direct_and_indirect_registers_fail_when_their_transfers_fail) {
    const std::uint32_t direct = register_of_kind(-1);
    const std::uint32_t indirect = register_of_kind(-4);
    rig.stop_server();
    EXPECT_EQ(error_code_of([&] { read_registers(*core, {direct}); }), 1);
    EXPECT_EQ(error_code_of([&] { read_registers(*core, {indirect}); }), 1);
    EXPECT_EQ(error_code_of([&] { write_register(*core, direct, 1); }), 1);
    EXPECT_EQ(error_code_of([&] { write_register(*core, indirect, 1); }), 1);
}

// A register the block has no path to (the call stack's, a fixed value's, a number past the
// table) is refused for reading as for writing, before any transfer.
TEST_F(quv_core_test, registers_without_a_path_are_refused_both_ways) {
    const std::uint32_t numbers[] = {register_of_kind(-2), register_of_kind(-3),
                                     static_cast<std::uint32_t>(jov_register_descriptor_count)};
    for (const std::uint32_t number : numbers) {
        SCOPED_TRACE(number);
        EXPECT_EQ(error_code_of([&] { read_registers(*core, {number}); }), 1);
        EXPECT_EQ(error_code_of([&] { write_register(*core, number, 1); }), 1);
    }
    // The refusals left the link as it was: a reachable register still reads.
    const std::uint32_t direct = register_of_kind(-1, 0x010);
    write_register(*core, direct, 0x33);
    EXPECT_EQ(read_registers(*core, {direct}), (std::vector<std::uint32_t>{0x33}));
}

TEST_F(quv_core_test, code_words_reach_the_host_in_host_order) {
    write_words(*core, 0, 12 * 2, {0x11, 0x22, 0x33});
    EXPECT_EQ(model([](quv_system_model& s) { return s.code(2); }),
              (quv_system_model::code_word{0x33, 0x22, 0x11}));
    // A read across words: the last host word of word 1, word 2 whole, the first of word 3.
    model([](quv_system_model& s) {
        s.set_code(1, {0xA0, 0xA1, 0xA2});
        s.set_code(3, {0xC0, 0xC1, 0xC2});
        return 0;
    });
    EXPECT_EQ(read_words(*core, 0, 12 * 1 + 8, 5),
              (std::vector<std::uint32_t>{0xA0, 0x11, 0x22, 0x33, 0xC2}));
    // Past the code region the words read as missing.
    model([](quv_system_model& s) {
        s.set_code(1679, {0xF0, 0xF1, 0xF2});
        return 0;
    });
    EXPECT_EQ(
        read_words(*core, 0, 20152, 4),
        (std::vector<std::uint32_t>{0xF1, 0xF0, quv::missing_code_word, quv::missing_code_word}));
    // A partial write keeps the word's other host words.
    write_words(*core, 0, 12 * 3 + 4, {0x77});
    EXPECT_EQ(model([](quv_system_model& s) { return s.code(3); }),
              (quv_system_model::code_word{0xC0, 0x77, 0xC2}));
}

TEST_F(quv_core_test, data_and_system_memory_are_bus_words) {
    write_words(*core, 8, data_memory, {1, 2, 3});
    EXPECT_EQ(
        rig.inspect([](quv_system_model&, korva_port_model& p) { return p.word(data_memory + 8); }),
        3u);
    EXPECT_EQ(read_words(*core, 12, data_memory, 3), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(read_words(*core, 9, data_memory + 4, 2), (std::vector<std::uint32_t>{2, 3}));
}

// Requests of no bytes succeed and move nothing; requests of part of a word are refused, leaving
// memory and the reply as they were; elements that make whole words are moved.
TEST_F(quv_core_test, memory_requests_move_whole_words_or_are_refused) {
    struct row {
        std::uint32_t count;
        std::uint32_t size;
        int error;
    } const rows[] = {{0, 4, 0}, {0, 1, 0}, {3, 1, 3}, {7, 1, 3}, {1, 2, 3}, {4, 1, 0}, {2, 2, 0}};
    const auto memory_word = [this] {
        return rig.inspect(
            [](quv_system_model&, korva_port_model& p) { return p.word(data_memory); });
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.count) + " of " + std::to_string(r.size));
        write_words(*core, 8, data_memory, {0x11111111u});
        const std::uint32_t written = 0x5A5A5A5Au;
        EXPECT_EQ(error_code_of([&] {
                      core->write_memory(0, 0, 0, 8, 0, r.count, r.size, data_memory,
                                         {reinterpret_cast<const std::uint8_t*>(&written),
                                          std::size_t{r.count} * r.size});
                  }),
                  r.error);
        const bool moved = r.error == 0 && r.count != 0;
        EXPECT_EQ(memory_word(), moved ? written : 0x11111111u);
        std::uint32_t read = 0xDEADBEEFu;
        EXPECT_EQ(error_code_of([&] {
                      core->read_memory(0, 0, 0, 8, 0, r.count, r.size, data_memory,
                                        {reinterpret_cast<std::uint8_t*>(&read), 4});
                  }),
                  r.error);
        EXPECT_EQ(read, moved ? written : 0xDEADBEEFu);
    }
}

TEST_F(quv_core_test, contexts_read_the_banks_and_the_configuration) {
    model([](quv_system_model& s) {
        s.bank_a[0] = 0x50;
        s.bank_a[32] = 0x12u << 26;
        s.bank_a[35] = 0x34u << 26;
        s.bank_c[32] = 6;
        return 0;
    });
    std::vector<std::uint32_t> general(140, 0);
    ASSERT_TRUE(core->access_context(0, 0, 0, 0, 560,
                                     {reinterpret_cast<std::uint8_t*>(general.data()), 560}, true));
    EXPECT_EQ(general[0], 5u);
    EXPECT_EQ(general[32], 0x12000034u);
    EXPECT_EQ(general[134], 6u);

    std::vector<std::uint32_t> config(22, 0);
    ASSERT_TRUE(core->access_context(0, 0, 0, 10, 88,
                                     {reinterpret_cast<std::uint8_t*>(config.data()), 88}, true));
    EXPECT_EQ(config[0], 0x0F010003u);
    EXPECT_EQ(config[3], 1680u);
    EXPECT_EQ(config[12], 96u);

    // Breakpoints of a 310: four words when 16 bytes are asked for.
    const std::uint32_t set[4] = {0x80000005u, 2, 3, 4};
    std::uint32_t buffer[4];
    std::memcpy(buffer, set, 16);
    ASSERT_TRUE(
        core->access_context(0, 0, 0, 2, 16, {reinterpret_cast<std::uint8_t*>(buffer), 16}, false));
    EXPECT_EQ(model([](quv_system_model& s) { return s.breakpoints[3]; }), 4u);
    // The call stack of a 310 is 100 bytes.
    std::uint32_t stack[25];
    EXPECT_FALSE(
        core->access_context(0, 0, 0, 11, 68, {reinterpret_cast<std::uint8_t*>(stack), 100}, true));
    EXPECT_TRUE(core->access_context(0, 0, 0, 11, 100,
                                     {reinterpret_cast<std::uint8_t*>(stack), 100}, true));
    // A context of no bytes comes without a buffer: a write of it is refused and changes no
    // register, a read of it delivers nothing.
    EXPECT_FALSE(core->access_context(0, 0, 0, 0, 0, {nullptr, 0}, false));
    EXPECT_EQ(model([](quv_system_model& s) { return s.bank_a[0]; }), 0x50u);
    EXPECT_TRUE(core->access_context(0, 0, 0, 2, 0, {nullptr, 0}, true));
}

TEST(quv_core_startup, a_core_not_ready_at_start_is_configured_once_ready) {
    // Found by a poll the port's attention asks for, and by the monitor's timer alone.
    for (const std::uint32_t attention : {1u, 0u}) {
        SCOPED_TRACE(attention);
        // Clocks gated off: out of reset, not clocked.
        quv_rig rig(3, 2);
        auto core = make_core(rig);
        EXPECT_FALSE(core->is_configured());
        EXPECT_EQ(core->get_state(0, 0, true).state, core_state_code::core_offline);
        EXPECT_EQ(error_code_of([&] { read_registers(*core, {register_of_kind(16)}); }), 9);
        // The first poll finds it still off line.
        core->monitor_target(attention, true);
        rig.clock.sleep_us(20'000'000);
        core->monitor_target(attention, true);
        EXPECT_FALSE(core->is_configured());

        rig.inspect([](quv_system_model&, korva_port_model& p) {
            p.set_core_status(0, 3);
            return 0;
        });
        for (int i = 0; i < 5 && !core->is_configured(); ++i) {
            rig.clock.sleep_us(20'000'000);
            core->monitor_target(attention, true);
        }
        EXPECT_TRUE(core->is_configured());
        EXPECT_EQ(core->quv_version(), 310);
        EXPECT_EQ(error_code_of([&] { read_registers(*core, {register_of_kind(16)}); }), 0);
        EXPECT_EQ(core->get_state(0, 0, true).state, core_state_code::expected_reset);
    }
}

} // namespace

namespace {

// A core on a system of the generation, with the Jov stopped at code word 4.
struct generation_fixture {
    explicit generation_fixture(std::uint32_t generation) : rig(generation) {
        rig.inspect([](quv_system_model& s, korva_port_model&) {
            s.set_pc(4);
            return 0;
        });
        core = make_core(rig);
    }
    quv_rig rig;
    std::unique_ptr<quv::quv_core> core;
};

TEST(quv_core_generations, a_quv_220_reaches_code_through_its_block_and_has_one_breakpoint) {
    generation_fixture f(1);
    f.rig.inspect([](quv_system_model& s, korva_port_model&) {
        s.set_code(3, {0xC0, 0xC1, 0xC2});
        // An OMUL real part with bit 4 set reads as 20, and its imaginary partner, whose real
        // raw word has bit 5 set, as its raw word >> 20.
        s.bank_b[9] = 0x30;
        s.bank_b[8] = 0x5u << 20;
        s.breakpoints[0] = 0x11;
        s.breakpoints[1] = 0x22;
        return 0;
    });
    EXPECT_EQ(read_words(*f.core, 0, 36, 3), (std::vector<std::uint32_t>{0xC2, 0xC1, 0xC0}));
    write_words(*f.core, 0, 48, {1, 2, 3});
    EXPECT_EQ(f.rig.inspect([](quv_system_model& s, korva_port_model&) { return s.code(4); }),
              (quv_system_model::code_word{3, 2, 1}));

    std::uint32_t breakpoints[4] = {7, 7, 7, 7};
    ASSERT_TRUE(f.core->access_context(0, 0, 0, 2, 16,
                                       {reinterpret_cast<std::uint8_t*>(breakpoints), 16}, true));
    // One word is read; the rest of the reply is no breakpoint.
    EXPECT_EQ(breakpoints[0], 0x11u);
    EXPECT_EQ(breakpoints[1], 0u);

    std::vector<std::uint32_t> general(140, 0);
    ASSERT_TRUE(f.core->access_context(
        0, 0, 0, 0, 560, {reinterpret_cast<std::uint8_t*>(general.data()), 560}, true));
    EXPECT_EQ(general[41], 20u);
    EXPECT_EQ(general[49], 5u);
    // The call stack of a 220 is 68 bytes.
    std::uint32_t stack[25];
    EXPECT_TRUE(f.core->access_context(0, 0, 0, 11, 68,
                                       {reinterpret_cast<std::uint8_t*>(stack), 100}, true));
}

TEST(quv_core_generations, jtag_memory_exists_from_the_quv_320_on) {
    struct row {
        std::uint32_t generation;
        bool reads;
    } const rows[] = {{3, false}, {4, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.generation);
        generation_fixture f(r.generation);
        f.rig.inspect([](quv_system_model&, korva_port_model& p) {
            p.set_word(data_memory, 0x5A5A5A5Au);
            return 0;
        });
        std::uint32_t word = 0;
        EXPECT_EQ(f.core->read_memory(0, 0, 0, 16, 0, 1, 4, data_memory,
                                      {reinterpret_cast<std::uint8_t*>(&word), 4}),
                  r.reads);
        EXPECT_EQ(word, r.reads ? 0x5A5A5A5Au : 0u);
    }
}

TEST(quv_core_generations, the_first_mapped_registers_answer_one_word_late) {
    generation_fixture f(3);
    const std::uint32_t first = 4 * 0x1F000u;
    f.rig.inspect([&](quv_system_model&, korva_port_model& p) {
        for (std::uint32_t i = 0; i < 20; ++i) {
            p.set_word(first + 4 * i, 0x100 + i);
        }
        return 0;
    });
    // Word by word from one word beyond the address, near the start of the region; in one
    // transfer beyond its first 16 words.
    EXPECT_EQ(read_words(*f.core, 11, first, 2), (std::vector<std::uint32_t>{0x101, 0x102}));
    EXPECT_EQ(read_words(*f.core, 11, first + 64, 2), (std::vector<std::uint32_t>{0x110, 0x111}));
}

} // namespace

namespace {

TEST(quv_core_inquiry, three_failed_inquiries_report_the_core_offline) {
    generation_fixture f(3);
    f.rig.stop_server();
    const std::uint8_t after[] = {1, 1, 5};
    for (const std::uint8_t status : after) {
        EXPECT_EQ(error_code_of([&] { f.core->get_state(0, 0, true); }), 8);
        EXPECT_EQ(f.core->status().get_status(), status);
        // The tracker keeps the status it was given until it looks at the target again.
        f.core->status().set_status(4);
    }
}

} // namespace
