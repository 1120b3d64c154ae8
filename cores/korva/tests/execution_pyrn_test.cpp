#include "cores/korva/execution_pyrn.h"

#include "cores/korva/context_korva.h"
#include "cores/korva/korva_description.h"
#include "cores/korva/tests/support/korva_rig.h"
#include "testing/jtag_chain/korva_core_model.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>

namespace {

using korva_test::korva_rig;
using korva_test::rig_options;
using xq_testing::korva_port_model;
namespace ins = xq_testing::korva_instruction;
namespace state = korva::thread_state;

constexpr std::uint32_t base = 0x04800000u;
constexpr std::uint32_t fault0_at = base + 4 * 0x24;
constexpr std::uint32_t fault1_at = base + 4 * 0x25;
constexpr std::uint32_t soft_reset_at = base + 4 * 0x80;
constexpr std::uint32_t routing_at = base + 4 * 0x85;
constexpr std::uint32_t loop_at = 0x1000;

rig_options pyrn_options(unsigned threads) {
    rig_options o;
    o.threads = threads;
    o.thread_code = korva::thread_code::pyrn;
    return o;
}

class pyrn_test : public ::testing::Test {
protected:
    explicit pyrn_test(unsigned threads = 2) : rig(pyrn_options(threads)) {
        pyrn = std::make_unique<korva::execution_pyrn>(
            rig.hooks, *rig.context, *rig.port,
            static_cast<std::uint16_t>(rig.description.thread_count()), 0, 0);
        rig.context->set_execution(pyrn.get());
        rig.inspect([](korva_port_model& m) {
            m.set_word(loop_at, ins::increment_of(0, 1));
            m.set_word(loop_at + 4, ins::branch_of(-1));
            m.core().set_pc(0, loop_at);
            m.core().soft_reset_word = soft_reset_at;
            return 0;
        });
    }

    std::uint32_t core_word(std::uint32_t address) {
        return rig.inspect([address](korva_port_model& m) { return m.core().read(address); });
    }
    void set_core_word(std::uint32_t address, std::uint32_t value) {
        rig.inspect([=](korva_port_model& m) {
            m.core().write(address, value);
            return 0;
        });
    }
    unsigned soft_resets() {
        return rig.inspect([](korva_port_model& m) { return m.core().soft_resets; });
    }

    korva_rig rig;
    std::unique_ptr<korva::execution_pyrn> pyrn;
};

TEST_F(pyrn_test, the_lock_up_shows_as_a_memory_fault_in_fault_word_0) {
    struct row {
        std::uint32_t fault;
        bool locked_up;
    };
    const row rows[] = {{0x400, true}, {0x1400, true}, {0xC00, false}, {0x800, false}, {0, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.fault);
        set_core_word(fault0_at, r.fault);
        EXPECT_EQ(pyrn->bellydown_read(), r.locked_up);
    }
    EXPECT_EQ(soft_resets(), 0u);
}

TEST_F(pyrn_test, a_core_without_the_fault_is_left_alone) {
    set_core_word(fault0_at, 0xC00);
    set_core_word(base + 4, 0x1234);
    EXPECT_FALSE(pyrn->fix_bellydown());
    EXPECT_EQ(soft_resets(), 0u);
    EXPECT_EQ(core_word(base + 4), 0x1234u);
    EXPECT_NE(pyrn->state(0), state::restarted);
}

TEST_F(pyrn_test, recovery_soft_resets_the_core_and_restores_its_critical_registers) {
    std::map<std::uint32_t, std::uint32_t> critical;
    for (std::uint32_t n = 1; n < 8; ++n) {
        critical[base + 4 * n] = 0xC7000000u + n;
    }
    for (std::uint32_t n = 0; n < 6; ++n) {
        critical[base + 4 * (0x20 + n)] = 0x4B000000u + n;
        critical[base + 4 * (0x81 + n)] = 0x5C000000u + n;
    }
    critical[fault0_at] = 0x400;
    critical[fault1_at] = 0x77;
    for (const auto& [address, value] : critical) {
        set_core_word(address, value);
    }
    ASSERT_TRUE(pyrn->fix_bellydown());
    EXPECT_EQ(soft_resets(), 1u);
    EXPECT_EQ(pyrn->state(0), state::restarted);
    for (const auto& [address, value] : critical) {
        SCOPED_TRACE(address);
        EXPECT_EQ(core_word(address), value);
    }
    // The reset stopped the thread as at power-up, and the reload did not start it.
    EXPECT_FALSE(rig.inspect([](korva_port_model& m) { return m.core().thread(0).running; }));
}

TEST_F(pyrn_test, vector_triggers_are_routed_with_one_write) {
    EXPECT_TRUE(pyrn->set_vector_halt_triggers(0));
    EXPECT_EQ(core_word(routing_at), 3u);
    EXPECT_FALSE(pyrn->set_vector_halt_triggers(4));
}

TEST_F(pyrn_test, a_thread_seen_stopped_behind_a_running_state_enters_the_halted_mask) {
    ASSERT_TRUE(pyrn->run(0, 0));
    EXPECT_EQ(pyrn->halted_mask(1), 0u);
    // The core stops thread 0 without the debugger.
    set_core_word(base, 0);
    EXPECT_EQ(pyrn->halted_mask(1), 0x10u);
    EXPECT_EQ(pyrn->halted_mask(0), 0x11u);
    pyrn->clear_halt_mask(0x10);
    EXPECT_EQ(pyrn->halted_mask(7), 0x01u);
}

} // namespace
