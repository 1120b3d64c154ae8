#include "probe_server/configuration_file.h"

#include "foundation/log/server_log.h"
#include "foundation/tests/support/program_output.h"
#include "probe_server/target_settings.h"
#include "probe_server/tests/support/settings_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using settings_test::command_line;
using test_support::output_lines;
using test_support::scratch_directory;

std::set<std::string> simulator_names(const config::server_settings& settings) {
    const auto& impl = dynamic_cast<const config::server_settings_impl&>(settings);
    std::set<std::string> names;
    for (const auto& simulator : impl.simulators()) {
        names.insert(simulator->name());
    }
    return names;
}

std::string info_log() {
    char buffer[65536];
    unsigned total = 0;
    const unsigned n = read_diagnostic_log("XQ Info Log", buffer, sizeof buffer, 0, total);
    return std::string(buffer, n);
}

TEST(configuration_file_test, a_file_configures_one_simulator_per_section) {
    scratch_directory dir;
    const std::string path = settings_test::write_file(dir, "xq.ini",
                                                       "; shipped settings\n"
                                                       "poll-interval=20ms\n"
                                                       "[Simulator two]\n"
                                                       "sim=sockettap:localhost:2\n"
                                                       "[Simulator one]\n"
                                                       "# the first\n"
                                                       "sim=sockettap:localhost:1\n");
    const auto settings = config::load_configuration(command_line({}), path);
    EXPECT_EQ(simulator_names(*settings),
              (std::set<std::string>{"Simulator one", "Simulator two"}));
    const config::target_settings& served = settings->target();
    EXPECT_EQ(served.name(), "Simulator one");
    EXPECT_EQ(served.sim(), "sockettap:localhost:1");
    EXPECT_EQ(served.poll_interval().count(), 20000u);
    EXPECT_EQ(served.config_path(), path);
    EXPECT_EQ(served.config_dir(), settings_test::path_in(dir));

    const auto other = config::load_configuration(command_line({"-name=Simulator two"}), path);
    EXPECT_EQ(other->target().sim(), "sockettap:localhost:2");
    EXPECT_EQ(other->target().poll_interval().count(), 20000u);
}

TEST(configuration_file_test, loading_a_file_is_logged_and_a_missing_file_is_not) {
    scratch_directory dir;
    const std::string path = settings_test::write_file(dir, "xq.ini", "[Simulator one]\n");
    server_log_detail::reset_for_tests();
    config::load_configuration(command_line({}), path);
    EXPECT_NE(info_log().find("Loading " + path + "\n"), std::string::npos) << info_log();

    server_log_detail::reset_for_tests();
    for (const std::string& missing :
         {settings_test::path_in(dir, "missing.ini"), std::string(), settings_test::path_in(dir)}) {
        const auto settings = config::load_configuration(command_line({"-name=test"}), missing);
        EXPECT_EQ(settings->target().name(), "test");
        EXPECT_EQ(settings->target().config_path(), "");
        EXPECT_THROW(config::load_configuration(command_line({}), missing)->target(),
                     std::runtime_error);
    }
    EXPECT_EQ(info_log().find("Loading"), std::string::npos) << info_log();
}

TEST(configuration_file_test, an_import_takes_in_a_second_file_relative_to_the_working_directory) {
    scratch_directory dir;
    settings_test::write_file(dir, "user.ini",
                              "[Simulator mine]\nsim=exec-mine\nkorva-tick-rate=5\n");
    const std::string path = settings_test::write_file(dir, "cfg/xq.ini",
                                                       "#import user.ini\n"
                                                       "[Simulator shipped]\nsim=exec-shipped\n");
    {
        settings_test::scoped_working_directory here(settings_test::path_in(dir));
        const auto settings = config::load_configuration(command_line({}), path);
        EXPECT_EQ(simulator_names(*settings),
                  (std::set<std::string>{"Simulator mine", "Simulator shipped"}));
        EXPECT_EQ(settings->target().name(), "Simulator mine");
        EXPECT_EQ(settings->target().korva_tick_rate(), 5u);
    }
    {
        // Elsewhere the relative name names nothing, and the import changes nothing.
        settings_test::scoped_working_directory elsewhere(settings_test::path_in(dir, "cfg"));
        const auto settings = config::load_configuration(command_line({}), path);
        EXPECT_EQ(simulator_names(*settings), (std::set<std::string>{"Simulator shipped"}));
    }
}

TEST(configuration_file_test, a_pattern_import_takes_in_every_matching_file) {
    scratch_directory dir;
    // One simulator section per file, named after the file.
    const std::vector<std::string> files = {"a.ini",   "b.ini",  "c.txt",     "d.ini.bak",
                                            "e.INI",   ".h.ini", "sub/f.ini", "dir.ini/g",
                                            "x y.ini", "ini",    "z.ini"};
    for (const auto& file : files) {
        settings_test::write_file(dir, "conf.d/" + file,
                                  "[Simulator " + file + "]\nsim=" + file + "\n");
    }
    const std::string pattern = settings_test::path_in(dir, "conf.d/*.ini");
    const std::string path =
        settings_test::write_file(dir, "xq.ini", "#import \"" + pattern + "\"\n");
    const auto settings = config::load_configuration(command_line({}), path);

    std::set<std::string> imported;
    for (const auto& name : simulator_names(*settings)) {
        imported.insert(
            settings_test::path_in(dir, "conf.d/" + name.substr(std::string("Simulator ").size())));
    }
    const auto python_set = [](const std::string& script, const std::string& argument) {
        std::set<std::string> paths;
        for (const auto& line : output_lines(settings_test::run_python(script, {argument}))) {
            paths.insert(line);
        }
        return paths;
    };
    // Every regular file that the shell's pattern rules match is imported ...
    const std::set<std::string> globbed = python_set("import glob, os, sys\n"
                                                     "for p in glob.glob(sys.argv[1]):\n"
                                                     "    if os.path.isfile(p): print(p)\n",
                                                     pattern);
    EXPECT_EQ(globbed.size(), 4u);
    for (const auto& p : globbed) {
        EXPECT_EQ(imported.count(p), 1u) << p;
    }
    // ... and, since file names match without regard to case, exactly the regular files whose
    // names match the pattern in lower case.
    const std::set<std::string> matched = python_set(
        "import fnmatch, os, sys\n"
        "d, pat = os.path.split(sys.argv[1])\n"
        "for n in os.listdir(d):\n"
        "    p = os.path.join(d, n)\n"
        "    if os.path.isfile(p) and fnmatch.fnmatchcase(n.lower(), pat.lower()): print(p)\n",
        pattern);
    EXPECT_EQ(imported, matched);
}

TEST(configuration_file_test, files_of_one_pattern_import_are_read_in_byte_order) {
    scratch_directory dir;
    // Each file sets the same key; the first file read keeps its value.
    for (const char* name : {"m.ini", "b.ini", "x.ini", "a.ini", "k.ini"}) {
        settings_test::write_file(dir, std::string("conf.d/") + name,
                                  std::string("sim=") + name + "\n");
    }
    const std::string path = settings_test::write_file(
        dir, "xq.ini",
        "#import " + settings_test::path_in(dir, "conf.d/*.ini") + "\n[Simulator one]\n");
    EXPECT_EQ(config::load_configuration(command_line({}), path)->target().sim(), "a.ini");
}

TEST(configuration_file_test, an_import_cycle_fails_loading) {
    scratch_directory dir;
    const std::string first = settings_test::path_in(dir, "first.ini");
    const std::string second =
        settings_test::write_file(dir, "second.ini", "#import " + first + "\n");
    settings_test::write_file(dir, "first.ini", "#import " + second + "\n[Simulator one]\n");
    EXPECT_THROW(config::load_configuration(command_line({}), first), zel::persistence::error);
}

TEST(configuration_file_test, nested_sections_reach_only_the_raw_section_of_their_simulator) {
    scratch_directory dir;
    const std::string path = settings_test::write_file(dir, "xq.ini",
                                                       "[Simulator one]\n"
                                                       "sim=1\n"
                                                       "[Simulator one/cores]\n"
                                                       "poll-interval=9ms\n"
                                                       "count=2\n");
    const auto settings = config::load_configuration(command_line({}), path);
    EXPECT_EQ(simulator_names(*settings), (std::set<std::string>{"Simulator one"}));
    const config::target_settings& served = settings->target();
    EXPECT_EQ(served.poll_interval().count(), 1000u);
    EXPECT_EQ((served.section() / "cores").get("count"), "2");
    EXPECT_EQ((served.section() / "cores").get("poll-interval"), "9ms");
}

TEST(configuration_file_test, the_simulator_served_first_does_not_hang_on_an_empty_header) {
    // "Sim" holds only nested sections; "Sim 2" sorts between its headers. The file with an
    // empty [Sim] header and the one without configure the same simulators, served alike.
    for (const char* header : {"", "[Sim]\n"}) {
        SCOPED_TRACE(header);
        scratch_directory dir;
        const std::string path = settings_test::write_file(
            dir, "xq.ini", std::string(header) + "[Sim 2]\nsim=2\n[Sim/cores]\ncount=2\n");
        const auto settings = config::load_configuration(command_line({}), path);
        EXPECT_EQ(simulator_names(*settings), (std::set<std::string>{"Sim", "Sim 2"}));
        EXPECT_EQ(settings->target().name(), "Sim");
        EXPECT_EQ((settings->target().section() / "cores").get("count"), "2");
    }
}

TEST(configuration_file_test, a_bad_value_in_the_file_names_the_option_and_the_value) {
    scratch_directory dir;
    const std::string path =
        settings_test::write_file(dir, "xq.ini", "[Simulator one]\ndisconnect-latency=soon\n");
    try {
        config::load_configuration(command_line({}), path);
        ADD_FAILURE() << "loaded";
    } catch (const config::error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "disconnect-latency configuration error : Cannot convert 'soon' scalar not "
                  "recognised\n With value 'soon'");
    }
}

TEST(configuration_file_test, the_help_text_is_a_comment_block_that_ends_with_one_empty_line) {
    const std::string text = config::help_text();
    std::ostringstream printed;
    config::print_help(printed);
    EXPECT_EQ(printed.str(), text);

    const std::vector<std::string> lines = output_lines(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "# xq_sim configuration");
    for (const auto& line : lines) {
        EXPECT_TRUE(line.empty() || line[0] == '#') << line;
    }
    const std::string ending = "# Default  : write-through-breakpoint-op-codes=true\n\n";
    ASSERT_GE(text.size(), ending.size());
    EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
    EXPECT_NE(
        text.find("# DO NOT EDIT THIS FILE, EDIT/CREATE user.ini IN THIS DIRECTORY\n#\n\n#\n#\n"
                  "# allow-remotes=string\n"),
        std::string::npos);
    EXPECT_NE(text.find("\"[Simulator ???]\""), std::string::npos);
    EXPECT_NE(text.find("-disconnect-latency=infinite"), std::string::npos);

    // Read as a configuration file it sets nothing.
    std::istringstream in(text);
    const zel::persistence::isection section = config::read_configuration(in);
    EXPECT_TRUE(section.value_names().empty());
    EXPECT_TRUE(section.section_names().empty());
}

TEST(configuration_file_test, the_help_text_documents_each_setting_in_order_with_its_default) {
    const struct {
        const char* name;
        const char* type;
        const char* shown;
    } entries[] = {
        {"allow-remotes", "string", "/$(USER)@.*/"},
        {"soc-layout", "string", "auto"},
        {"config-file", "path", ""},
        {"cwd", "directory", ""},
        {"env", "env-list", ""},
        {"ejtag-queued-scans", "boolean", "true"},
        {"core-settings", "setting list", ""},
        {"filter-cores", "regex", ""},
        {"ziz", "path", ""},
        {"imperas-home", "directory", ""},
        {"imperas-platform", "string", ""},
        {"ftdi-layout", "string", "auto"},
        {"jtag-clock", "integer", "0"},
        {"korva-async-triggers", "boolean", "true"},
        {"korva-map-mcm-memory", "boolean", "true"},
        {"korva-tick-rate", "integer", "100"},
        {"korva-unwind-ruv", "boolean", "true"},
        {"korva-wait-for-mcm-idle", "boolean", "true"},
        {"korva2-cache-policy", "\"invalidate-all-using-flush\"|\"invalidate-all-using-lines\"",
         "invalidate-all-using-lines"},
        {"poll-interval", "time-spec", "10"},
        {"search-path", "search path", ""},
        {"settle-after-reset", "boolean", "true"},
        {"sim", "string", ""},
        {"sim-additional-argv", "string", ""},
        {"use-mdi-park-to-simulate-multi-threading", "boolean", "false"},
        {"use-mdi-to-simulate-sdbbp", "boolean", "false"},
        {"use-read-write-registers", "boolean", "true"},
        {"write-through-breakpoint-op-codes", "boolean", "true"},
    };
    const std::vector<std::string> lines = output_lines(config::help_text());
    // Entries begin after the header's last line.
    auto at = std::find(lines.begin(), lines.end(),
                        "# DO NOT EDIT THIS FILE, EDIT/CREATE user.ini IN THIS DIRECTORY");
    ASSERT_NE(at, lines.end());
    at += 5;
    bool first = true;
    for (const auto& entry : entries) {
        ASSERT_NE(at, lines.end());
        EXPECT_EQ(*at, std::string("# ") + entry.name + "=" + entry.type);
        const auto last = std::find(at, lines.end(),
                                    std::string("# Default  : ") + entry.name + "=" + entry.shown);
        ASSERT_NE(last, lines.end()) << entry.name;
        // Help lines in between, one at least.
        EXPECT_GT(last - at, 1) << entry.name;
        for (auto line = at + 1; line != last; ++line) {
            EXPECT_EQ(line->rfind("#", 0), 0u) << *line;
            EXPECT_NE(line->rfind("# Default", 0), 0u) << *line;
        }
        at = last + 1;
        if (!first) {
            ASSERT_NE(at, lines.end());
            EXPECT_EQ(*at, "") << "after " << entry.name;
            ++at;
        }
        first = false;
    }
    EXPECT_EQ(at, lines.end());
}

TEST(configuration_file_test, every_documented_default_is_a_value_its_option_takes) {
    const std::string prefix = "# Default  : ";
    config::target_settings_impl settings("", "false", "false");
    std::vector<std::string> arguments;
    for (const auto& line : output_lines(config::help_text())) {
        if (line.rfind(prefix, 0) == 0) {
            arguments.push_back("-" + line.substr(prefix.size()));
        }
    }
    ASSERT_EQ(arguments.size(), 28u);
    EXPECT_NO_THROW(settings.apply(command_line(arguments)));
    EXPECT_EQ(settings.poll_interval().count(), 10000000u);
}

} // namespace
