#include "debug/registry/probe_record.h"

#include "debug/registry/global_target.h"
#include "debug/tests/support/test_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using xq_test::DescribeProbe;
using xq_test::test_registry;

const VrellSerialNum kProbe("ZA-zez 00042");
const integer_variant kOne = std::uint32_t{1};
const integer_variant kTwo = std::uint32_t{2};

class ProbeRecordTest : public ::testing::Test {
protected:
    Probe& ConnectWith(const ConfigItemMap& items) {
        ProbeDescription description = DescribeProbe(kProbe, {1});
        description.configItems = items;
        for (const auto& item : items) {
            t.comms->settings[item.first] = item.second;
        }
        return t.Connect(description);
    }

    test_registry t;
};

TEST_F(ProbeRecordTest, ConfigItemsAreFoundWithoutRegardToCase) {
    Probe& probe = ConnectWith({{"Timeout Scale", kTwo}});
    EXPECT_EQ(probe.GetConfigItem("timeout SCALE"), kTwo);
    try {
        probe.GetConfigItem("Flux");
        FAIL() << "found";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Probe has no config item 'Flux'");
    }
    EXPECT_EQ(probe.SettingsId(), STPID::ForThread(STPIDCore(kProbe, 0, 0), 0));
}

TEST(ProbeRecordSettingsTest, SetConfigItemWritesOnlyAChangeAndReportsWhatHappened) {
    struct Case {
        std::string name;
        integer_variant value;
        // Set up the comms before the call.
        void (*prepare)(xq_test::settings_comms&);
        int level;
        std::string log;
        int writes;
        integer_variant stored;
    };
    const Case cases[] = {
        {"Flux", kOne, nullptr, zel::log_level::debug, "Probe has no config item 'Flux'", 0, {}},
        {"mode", kOne, nullptr, zel::log_level::debug, "Probe config 'mode' is already 0x00000001",
         0, kOne},
        {"Mode", kTwo, nullptr, zel::log_level::debug,
         "Changing probe config 'Mode' from 0x00000001 to 0x00000002", 1, kTwo},
        {"mode", kTwo, [](xq_test::settings_comms& c) { c.stuck.insert("mode"); },
         zel::log_level::warning,
         "Probe config 'mode' did not change to 0x00000002, instead it became 0x00000001", 1, kOne},
        {"mode", kTwo, [](xq_test::settings_comms& c) { c.Fail("ReadSetting"); },
         zel::log_level::warning, "Failed to change probe config 'mode' : ReadSetting failed", 0,
         kOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        test_registry fresh;
        ProbeDescription description = DescribeProbe(kProbe, {1});
        description.configItems["mode"] = kOne;
        fresh.comms->settings["mode"] = kOne;
        Probe& probe = fresh.Connect(description);
        if (c.prepare != nullptr) {
            c.prepare(*fresh.comms);
        }
        fresh.comms->ClearCalls();
        EXPECT_FALSE(probe.SetConfigItem(c.name, c.value).valid());
        EXPECT_TRUE(fresh.logger.Has(c.level, c.log));
        EXPECT_EQ(fresh.comms->CountOf("WriteSetting"), c.writes);
        if (c.stored.valid()) {
            EXPECT_EQ(probe.GetConfigItem("mode"), c.stored);
        }
    }
}

TEST_F(ProbeRecordTest, RefreshLogsEveryItemThatIsNewOrChanged) {
    Probe& probe = ConnectWith({{"mode", kOne}, {"Timeout Scale", kOne}});
    t.comms->settings["Timeout Scale"] = kTwo;
    t.comms->settings["Fresh"] = kOne;
    t.logger.lines.clear();
    probe.RefreshConfigItems();
    EXPECT_EQ(t.logger.At(zel::log_level::info),
              (std::vector<std::string>{"Probe config 'Fresh' has changed to 0x00000001",
                                        "Probe config 'Timeout Scale' has changed to 0x00000002"}));
    EXPECT_EQ(probe.ConfigItems().size(), 3u);

    // A failed read keeps what was read so far and logs the error.
    t.comms->Fail("ReadSettingList");
    probe.RefreshConfigItems();
    EXPECT_TRUE(probe.ConfigItems().empty());
    EXPECT_TRUE(t.logger.Has(zel::log_level::error,
                             "Failed reading probe options: ReadSettingList failed"));
}

TEST_F(ProbeRecordTest, TheJtagClockIsWrittenInTheProbesOwnUnits) {
    // Probes of this type keep a code: 0 is 20 MHz, each code halves it.
    Probe& probe = ConnectWith({{"JTAG Clock", std::uint32_t{0}}});
    EXPECT_EQ(probe.GetJTAGClock(), 20000u);
    EXPECT_EQ(probe.SetJTAGClock(5000), 5000u);
    EXPECT_EQ(t.comms->settings.at("JTAG Clock").to_uint32(), 2u);
    EXPECT_EQ(probe.SetJTAGClock(4000), 2500u);
    EXPECT_EQ(probe.GetConfigItem("jtag clock").to_uint32(), 3u);
}

} // namespace
