#include "probe_server/install_path.h"

#include "foundation/settings/section_impl.h"
#include "foundation/settings/user_config.h"
#include "probe_server/tests/support/settings_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using test_support::scoped_environment;
using test_support::scratch_directory;

// A user configuration directory of its own for each test.
class install_path_test : public ::testing::Test {
protected:
    install_path_test()
        : config_(std::string("ZELKIN_USER_CONFIG"),
                  settings_test::path_in(dir_, "config").c_str()),
          home_(std::string("HOME"), settings_test::path_in(dir_).c_str()) {}

    // Saves the "ZIZ" settings as the foundation writes them.
    void save_ziz(const std::string& root_path, const std::string& top_path) {
        zel::persistence::iosection ziz = zel::persistence::make_section_impl();
        if (!root_path.empty()) {
            (ziz / "Root").set("Path", root_path);
        }
        if (!top_path.empty()) {
            ziz.set("Path", top_path);
        }
        zel::persistence::save_user_config("ZIZ", ziz);
    }

    scratch_directory dir_;
    scoped_environment config_;
    scoped_environment home_;
};

TEST_F(install_path_test, the_root_sub_section_comes_first_with_forward_slashes) {
    save_ziz("C:\\Tools\\ZIZ\\/", "/ignored");
    EXPECT_EQ(install_path("Path"), "C:/Tools/ZIZ");
}

TEST_F(install_path_test, without_a_root_sub_section_the_key_of_the_section_itself_is_used) {
    save_ziz("", "/opt/ziz///");
    EXPECT_EQ(install_path("Path"), "/opt/ziz");
}

TEST_F(install_path_test, a_root_without_the_key_falls_back_to_the_section) {
    zel::persistence::iosection ziz = zel::persistence::make_section_impl();
    (ziz / "Root").set("Other", "x");
    ziz.set("Path", "/opt/top");
    zel::persistence::save_user_config("ZIZ", ziz);
    EXPECT_EQ(install_path("Path"), "/opt/top");
}

TEST_F(install_path_test, no_settings_give_the_empty_text) {
    EXPECT_EQ(install_path("Path"), "");
    save_ziz("/opt/ziz", "");
    EXPECT_EQ(install_path("Missing"), "");
}

TEST(simulators_directory_test, is_below_the_hardware_support_directory) {
    EXPECT_EQ(simulators_directory("/opt/ziz"), "/opt/ziz/Hardware Support/Simulators");
    EXPECT_EQ(simulators_directory("/opt/ziz/"), "/opt/ziz/Hardware Support/Simulators");
}

// The entries of the environment, sorted, for comparison.
std::vector<std::string> entries_of(const ipc::environment& environment) {
    std::vector<std::string> entries = environment.entries();
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(simulator_environment_test, without_a_configuration_file_the_environment_is_unchanged) {
    scoped_environment ini_dir("INI_DIR", nullptr);
    const config::target_settings_impl settings("", "false", "false");
    EXPECT_EQ(entries_of(simulator_environment(settings)), entries_of(ipc::environment()));
    const config::target_settings_impl bare("xq.ini", "false", "false");
    EXPECT_EQ(entries_of(simulator_environment(bare)), entries_of(ipc::environment()));
}

TEST(simulator_environment_test, names_the_configuration_directory_and_the_one_two_levels_up) {
    scoped_environment marker("XQ_SETTINGS_TEST_MARKER", "kept");
    scoped_environment old_ini_dir("INI_DIR", "/old");
    const config::target_settings_impl settings("/opt/t/ziz/board/cfg/x.ini", "false", "false");
    const ipc::environment environment = simulator_environment(settings);
    EXPECT_EQ(environment.get("INI_DIR"), "/opt/t/ziz/board/cfg");
    EXPECT_EQ(environment.get("ZEL_ZIZ"), "/opt/t/ziz");
    EXPECT_EQ(environment.get("XQ_SETTINGS_TEST_MARKER"), "kept");

    const config::target_settings_impl shallow("/cfg/x.ini", "false", "false");
    EXPECT_EQ(simulator_environment(shallow).get("ZEL_ZIZ"), "/");
}

} // namespace
