#include "debug/facade/tests/view_operations_fixture.h"

#include "foundation/tests/support/scoped_environment.h"
#include "library/package_locations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class registry_more_services_test : public fops_test::view_fixture {
protected:
    test_support::scratch_directory home;
    test_support::scoped_environment homeVariable{"HOME", home.path().c_str()};
    test_support::scoped_environment homePath{"HOMEPATH", home.path().c_str()};
    test_support::scoped_environment userHome{"ZELKIN_USER_HOME", nullptr};
    test_support::scoped_environment userConfig{"ZELKIN_USER_CONFIG", nullptr};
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

} // namespace
