// The "lock monitor in cache" setting of a MIPS32 core: turning it off removes the fast monitor
// that the debug engine keeps loaded, through the first thread that can do it; so does turning it
// on.

#include "cores/mips/model/mips32_core.h"

#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/tests/support/scripted_mt_comms.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using mips_model_testing::mt_core_fixture;
using mips_model_testing::scripted_mt_comms;

// The engine's answer to "fast monitor loaded", per thread.
class monitor_comms : public scripted_mt_comms {
public:
    std::array<bool, 4> loaded{};

    bool simple_action(std::uint32_t thread, std::uint32_t action) override {
        if (action == comms_action::fast_monitor_loaded) {
            actions.emplace_back(thread, action);
            return loaded[thread & 3u];
        }
        return scripted_mt_comms::simple_action(thread, action);
    }
    std::vector<std::uint32_t> removed_on() const {
        std::vector<std::uint32_t> threads;
        for (const auto& a : actions) {
            if (a.second == comms_action::remove_fast_monitor) {
                threads.push_back(a.first);
            }
        }
        return threads;
    }
};

enum class run { running, halted, frozen };

struct monitor_core : mt_core_fixture {
    std::shared_ptr<monitor_comms> engine;

    monitor_core() : mt_core_fixture(2, 2, {0, 1}, true, std::make_shared<monitor_comms>()) {
        engine = std::static_pointer_cast<monitor_comms>(comms);
    }
    // Sets the thread's state as the execution model knows it (halting one VPE of a real core
    // would freeze the other on its way).
    void put(std::uint32_t thread, run how) {
        switch (how) {
        case run::running:
            break;
        case run::halted:
            execution().set_thread_state(thread, mips_thread_state::stopped);
            comms->halted[thread] = true;
            break;
        case run::frozen:
            // Frozen: in debug mode as far as the model knows, running on the hardware with its
            // TCs offline, the marker in its scratch register.
            execution().mark_frozen(thread);
            comms->reg(mips_reg::ejtag_scratch, thread) = execution_mips::frozen_marker;
            break;
        }
    }
};

TEST(mips32_lock_monitor, turning_the_setting_off_removes_the_monitor_through_the_right_thread) {
    struct monitor_case {
        const char* name;
        std::array<bool, 2> loaded;
        std::array<run, 2> state;
        std::vector<std::uint32_t> removed_on;
        bool refrozen; // the thread used was frozen, and is frozen again afterwards
    };
    const monitor_case cases[] = {
        {"first halted thread", {true, true}, {run::halted, run::halted}, {0}, false},
        {"running thread skipped", {true, true}, {run::running, run::halted}, {1}, false},
        {"unloaded thread ends the scan", {false, true}, {run::running, run::halted}, {}, false},
        {"no halted thread", {true, true}, {run::running, run::running}, {}, false},
        {"halted before frozen", {true, true}, {run::frozen, run::halted}, {1}, false},
        {"frozen thread used last", {true, true}, {run::frozen, run::running}, {0}, true},
        {"unloaded ends the frozen scan", {true, false}, {run::running, run::frozen}, {}, false},
    };
    for (const monitor_case& c : cases) {
        monitor_core f;
        for (std::uint32_t t = 0; t < 2; ++t) {
            f.put(t, c.state[t]);
            f.engine->loaded[t] = c.loaded[t];
        }
        f.comms->actions.clear();
        f.core->on_lock_monitor_in_cache(0);
        EXPECT_EQ(f.engine->removed_on(), c.removed_on) << c.name;
        if (c.refrozen) {
            const std::uint32_t t = c.removed_on.front();
            EXPECT_TRUE(f.execution().frozen(t)) << c.name;
            // Halted for the removal (the frozen thread runs in the meantime), then refrozen.
            std::size_t halt_at = f.comms->actions.size();
            std::size_t remove_at = 0;
            for (std::size_t i = 0; i < f.comms->actions.size(); ++i) {
                const auto& a = f.comms->actions[i];
                if (a.first == t && a.second == comms_action::halt && halt_at > i) {
                    halt_at = i;
                }
                if (a.first == t && a.second == comms_action::remove_fast_monitor) {
                    remove_at = i;
                }
            }
            EXPECT_LT(halt_at, remove_at) << c.name;
        }
        for (std::uint32_t t = 0; t < 2; ++t) {
            if (c.state[t] == run::frozen) {
                EXPECT_TRUE(f.execution().frozen(t)) << c.name << " thread " << t;
            }
        }
    }
}

// A monitor loaded while locking was off lies in memory, where the monitor region would show it
// once the setting is on: it is removed the same way.
TEST(mips32_lock_monitor, turning_the_setting_on_removes_a_loaded_monitor_too) {
    monitor_core f;
    f.put(0, run::halted);
    f.engine->loaded = {true, true, false, false};
    f.comms->actions.clear();
    f.core->on_lock_monitor_in_cache(1);
    EXPECT_EQ(f.engine->removed_on(), std::vector<std::uint32_t>{0});
}

TEST(mips32_lock_monitor, disabled_core_refuses_the_change_without_touching_the_engine) {
    monitor_core f;
    f.put(0, run::halted);
    f.engine->loaded = {true, true, false, false};
    f.core->set_enabled(false);
    f.comms->actions.clear();
    EXPECT_EQ(
        mips_model_testing::error_of([&] { f.core->on_lock_monitor_in_cache(0); }),
        std::make_pair(9, std::string("Cannot remove monitor when core debugging is disabled")));
    EXPECT_TRUE(f.comms->actions.empty());
}

} // namespace
