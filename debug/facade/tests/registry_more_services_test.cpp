#include "debug/facade/tests/view_operations_fixture.h"

#include "bsp/legacy_board_table.h"
#include "foundation/tests/support/scratch_home.h"
#include "library/package_locations.h"
#include "protocol/client/tests/support/recording_progress.h"

#include <fstream>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class registry_more_services_test : public fops_test::view_fixture {
protected:
    test_support::scratch_home home;
};

TEST_F(registry_more_services_test, package_choice_is_kept_per_probe_in_the_user_configuration) {
    const VrellSerialNum other(VrellSerialNum::ZaZez, "00043");
    // Nothing stored: the defaults.
    EXPECT_EQ(facade.GetZIZSettings(xq_test::kTestProbe).Size(), 0u);
    EXPECT_FALSE(facade.GetZIZSettings(xq_test::kTestProbe).Active());

    ZIZSettings chosen(4);
    chosen.Add("/p/old.ziz");
    chosen.Add("/p/new.ziz");
    chosen.SetActive(true);
    facade.SetZIZSettings(xq_test::kTestProbe, chosen);

    const ZIZSettings loaded = facade.GetZIZSettings(xq_test::kTestProbe);
    EXPECT_EQ(loaded.Entries(), (std::vector<std::string>{"/p/new.ziz", "/p/old.ziz"}));
    EXPECT_EQ(loaded.MaxSize(), 4u);
    EXPECT_TRUE(loaded.Active());
    // The library's own reader sees the same choice; another probe keeps none.
    EXPECT_EQ(CurrentZIZFile(xq_test::kTestProbe), "/p/new.ziz");
    EXPECT_EQ(facade.GetZIZSettings(other).Size(), 0u);
}

TEST_F(registry_more_services_test, device_scans_read_the_board_table_of_the_chosen_package) {
    const std::string board = home.path() + "board.xml";
    std::ofstream(board) << R"(<?xml version="1.0"?>
<ioconfig><Board N="b"><SoC N="s"><JtagID>0x1234</JtagID>
        <CoreInfo N="c"><setting N="core_zel_id">32</setting><setting N="prid">0x19300</setting></CoreInfo>
      </SoC></Board></ioconfig>
)";
    test_support::recording_progress progress;
    // No package chosen, or one chosen but not active: nothing to scan.
    EXPECT_TRUE(facade.ScanDevices(xq_test::kTestProbe, progress).empty());
    ZIZSettings chosen;
    chosen.Add(board);
    facade.SetZIZSettings(xq_test::kTestProbe, chosen);
    EXPECT_TRUE(facade.ScanDevices(xq_test::kTestProbe, progress).empty());

    chosen.SetActive(true);
    facade.SetZIZSettings(xq_test::kTestProbe, chosen);
    const std::vector<std::uint32_t> words = facade.ScanDevices(xq_test::kTestProbe, progress);
    ASSERT_FALSE(words.empty());
    const bsp::LegacyBoardTable table = bsp::ReadLegacyBoardTable(words);
    ASSERT_EQ(table.socs.size(), 1u);
    EXPECT_EQ(table.socs[0].soc.jtag_id, 0x1234u);

    // A chosen file that is gone: logged, and nothing found.
    chosen.Add(home.path() + "missing.xml");
    facade.SetZIZSettings(xq_test::kTestProbe, chosen);
    test_support::recording_progress missing;
    EXPECT_TRUE(facade.ScanDevices(xq_test::kTestProbe, missing).empty());
    EXPECT_FALSE(missing.lines.empty());
}

} // namespace
