#include "probe_server/probe/settings_core.h"

#include "probe_server/probe/tests/support/recording_observer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using session_test::recording_core;

TEST(SettingsCoreTest, RegistersItsKindsAndLeavesItsValuesBehind) {
    settings_manager manager;
    auto core = std::make_unique<recording_core>(manager, 1, 2, core_kinds::mips_core);
    const auto& entry = manager.core_entries().at({1, 2});
    EXPECT_EQ(entry.owner, core.get());
    EXPECT_EQ(entry.kinds, 28u);
    EXPECT_EQ(core->soc_number(), 1u);
    EXPECT_EQ(core->core_number(), 2u);
    EXPECT_EQ(&core->manager(), &manager);

    manager.write_setting(2, 1, 2, "trace plls", 0);
    EXPECT_EQ(core->own_settings().mips.trace_plls, 0u);
    EXPECT_EQ(&core->own_settings(), &entry.record.core);

    core.reset();
    EXPECT_EQ(entry.owner, nullptr);
    EXPECT_EQ(entry.kinds, 0u);
    EXPECT_EQ(entry.record.core.mips.trace_plls, 0u);

    // The same core made again finds the value written for it.
    recording_core again(manager, 1, 2, core_kinds::mips_core);
    EXPECT_EQ(again.own_settings().mips.trace_plls, 0u);
    EXPECT_EQ(manager.read_setting(2, 1, 2, "trace plls"), 0u);
    EXPECT_EQ(manager.core_entries().size(), 1u);
}

TEST(SettingsCoreTest, ANewCoreStartsFromTheProbeValues) {
    settings_manager manager;
    manager.write_setting(0, 0, 0, "fast reads", 1);
    manager.write_setting(0, 0, 0, "reset duration", 40);
    recording_core core(manager, 0, 0, core_kinds::mips_core);
    EXPECT_EQ(core.own_settings().ejtag.fast_reads, 1u);
    // Probe-level fields come from the manager's probe values as they are now.
    EXPECT_EQ(core.core_settings().probe.reset_duration, 40u);
    manager.write_setting(0, 0, 0, "reset duration", 41);
    EXPECT_EQ(core.core_settings().probe.reset_duration, 41u);
    EXPECT_EQ(&core.core_settings(), &manager.probe_values());
}

TEST(SettingsCoreTest, AnEntryMadeBeforeTheCoreKeepsItsValues) {
    settings_manager manager;
    manager.core_entry(0, 3).korva.debug_route = 2;
    recording_core core(manager, 0, 3, core_kinds::korva_core);
    EXPECT_EQ(core.own_settings().korva.debug_route, 2u);
    EXPECT_EQ(manager.core_entries().at({0, 3}).kinds, 2u);
}

TEST(SettingsCoreTest, TheKindsOfTheCoreModels) {
    EXPECT_EQ(core_kinds::mips_core, 28u);
    EXPECT_EQ(core_kinds::coherence_manager, 4u);
    EXPECT_EQ(core_kinds::korva_core, 2u);
    EXPECT_EQ(core_kinds::quv_core, 0u);
}

TEST(SettingsCoreTest, AnOlderCoreGoingDoesNotUnregisterItsSuccessor) {
    settings_manager manager;
    auto older = std::make_unique<recording_core>(manager, 0, 0, core_kinds::korva_core);
    recording_core newer(manager, 0, 0, core_kinds::mips_core);
    older.reset();
    const auto& entry = manager.core_entries().at({0, 0});
    EXPECT_EQ(entry.owner, &newer);
    EXPECT_EQ(entry.kinds, 28u);
}

TEST(SettingsCoreTest, ACoreLeftOverByItsManagerGoesQuietly) {
    auto manager = std::make_unique<settings_manager>();
    auto core = std::make_unique<recording_core>(*manager, 0, 0, core_kinds::korva_core);
    manager.reset();
    core.reset(); // the sanitizer build reports any reach into the freed manager
}

} // namespace
