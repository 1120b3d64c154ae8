// Where the XQtiny library is looked for: each directory that the comms try, in order, as strace
// sees the loader open the files; and the test for existing directories against Python's.

#include "simulators/comms/xqtiny_library.h"

#include "foundation/os/file_system.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/scratch_home.h"
#include "simulators/comms/tests/comms_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::scoped_environment;

const char* const child_variable = "XQ_XQTINY_SEARCH_CHILD";
const char* const child_test = "XqtinyLibrarySearchChild.DISABLED_Loads";

// Run by the test below in a process of its own: one attempt to load the library, with the
// "search-path" that the variable gives.
TEST(XqtinyLibrarySearchChild, DISABLED_Loads) {
    // The search path comes through the environment because the parent starts this binary afresh;
    // without the variable the test stops here with a failure.
    const char* search_path = std::getenv(child_variable);
    ASSERT_NE(search_path, nullptr);
    std::map<std::string, std::string> keys;
    // An empty value leaves the key out instead of setting it to nothing, so that the load falls
    // back to the default directories.
    if (*search_path != '\0') {
        keys["search-path"] = search_path;
    }
    auto settings = comms_test::settings_with(keys);
    // The folders that the tests create hold no library file, so the load has to try each place
    // and then throw. A library that did load would fail the child and, through its exit status,
    // the parent's test.
    EXPECT_THROW(simulator::load_xqtiny_library(*settings), zel::dynamic::error);
}

std::string self() {
    return fs::read_symlink("/proc/self/exe").string();
}

// The files named XQtinyscript.so that a child loading with that search path opens, in order.
std::vector<std::string> files_opened(const std::string& search_path) {
    test_support::scratch_directory scratch;
    const std::string trace = scratch.path() + "trace";
    scoped_environment child(child_variable, search_path.c_str());
    // The leak checker cannot run under strace.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // detect_leaks comes last, since the sanitizer lets a later option override an earlier one;
    // options already in the environment are kept in front of it.
    const std::string options =
        (sanitizer != nullptr && *sanitizer != '\0' ? std::string(sanitizer) + ":"
                                                    : std::string()) +
        "detect_leaks=0";
    scoped_environment no_leak_check("ASAN_OPTIONS", options.c_str());
    // Strace follows forks and records openat alone, the call by which the loader opens files. The
    // child needs the flag for disabled tests, as its one test would otherwise be skipped.
    const auto result = test_support::run_program(
        {"/usr/bin/strace", "-f", "-e", "trace=openat", "-o", trace, self(),
         "--gtest_also_run_disabled_tests", std::string("--gtest_filter=") + child_test});
    EXPECT_TRUE(result.succeeded()) << result.output;
    std::ifstream lines(trace);
    // Takes the first quoted argument when it is a path ending in the library's name:
    // openat(AT_FDCWD, "/nowhere/a/XQtinyscript.so", O_RDONLY) = -1 ENOENT gives
    // /nowhere/a/XQtinyscript.so. Failed opens count as well; a bare file name without a slash
    // does not match.
    const std::regex opened("openat\\([^\"]*\"([^\"]*/XQtinyscript\\.so)\"");
    std::vector<std::string> files;
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_search(line, match, opened)) {
            files.push_back(match[1]);
        }
    }
    return files;
}

void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A scratch home whose tool folders exist but hold no library, so an attempt there fails and the
// loader goes on to the next directory. The tests vary the configuration file or HOME and compare
// the paths opened.
class XqtinyLibrarySearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(home_tools_);
        fs::create_directories(tools_ / "c");
        fs::create_directories(xqtiny_tools_ / "c");
    }
    // Replaces the whole file, so that a case sees nothing of the configuration before it.
    void configure(const std::string& current) {
        write_file(fs::path(home_.path()) / ".com.zelkin" / "xq-tools_config", current);
    }
    // /opt/zelkin/XQ-tools/c when the machine has it.
    std::vector<std::string> installed() const {
        // The comms try this directory only where it exists, and the tests neither create nor
        // remove it, so the expected list follows the machine.
        const std::string directory = "/opt/zelkin/XQ-tools/c";
        return fs::is_directory(directory)
                   ? std::vector<std::string>{directory + "/XQtinyscript.so"}
                   : std::vector<std::string>{};
    }
    std::vector<std::string> in_order(std::vector<std::string> first,
                                      const std::vector<std::string>& rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    }

    // Declared first because the paths below are built from it when the fixture is constructed.
    test_support::scratch_home home_;
    const fs::path home_tools_ = fs::path(home_.path()) / ".local/bin/zelkin/XQ-tools/c";
    const fs::path tools_ = fs::path(home_.path()) / "tools";
    const fs::path xqtiny_tools_ = fs::path(home_.path()) / "xqtiny";
    // $HOME followed by the rest as it stands; HOME ends with a separator here.
    const std::string home_file_ = home_.path() + "/.local/bin/zelkin/XQ-tools/c/XQtinyscript.so";
};

TEST_F(XqtinyLibrarySearchTest, SearchPathReplacesTheDefaults) {
    // The configured location is a real directory and would show up as a further open if the
    // defaults were still used beside the search path.
    configure("[Current]\nlocation=" + tools_.string() + "\n");
    // Directories that do not exist are tried all the same.
    EXPECT_EQ(files_opened("/nowhere/a:" + tools_.string() + "/c:/nowhere/b"),
              (std::vector<std::string>{"/nowhere/a/XQtinyscript.so",
                                        tools_.string() + "/c/XQtinyscript.so",
                                        "/nowhere/b/XQtinyscript.so"}));
}

TEST_F(XqtinyLibrarySearchTest, DefaultsComeFromTheToolConfigurationThenFixedPlaces) {
    // Each case gives the paths expected before the fixed places. In the second, the trailing
    // slash of the XQtiny location must not double in the joined path; in the fourth, /nowhere/c
    // is dropped because it is not a directory.
    const struct {
        const char* what;
        std::string current;
        std::vector<std::string> first;
    } cases[] = {
        {"location only",
         "[Current]\nlocation=" + tools_.string() + "\n",
         {tools_.string() + "/c/XQtinyscript.so"}},
        {"the XQtiny location wins",
         "[Current]\nlocation=" + tools_.string() + "\nlocation_xqtiny=" + xqtiny_tools_.string() +
             "/\n",
         {xqtiny_tools_.string() + "/c/XQtinyscript.so"}},
        {"no location: the XQtiny location is ignored",
         "[Current]\nlocation_xqtiny=" + xqtiny_tools_.string() + "\n",
         {}},
        {"a location that does not exist", "[Current]\nlocation=/nowhere\n", {}},
        {"no section", "[Other]\nlocation=" + tools_.string() + "\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        configure(c.current);
        EXPECT_EQ(files_opened(""), in_order(in_order(c.first, installed()), {home_file_}));
    }
}

TEST_F(XqtinyLibrarySearchTest, HomeCountsOnlyWhenSet) {
    configure("");
    {
        scoped_environment empty("HOME", "");
        EXPECT_EQ(files_opened(""), installed());
    }
    // HOME is set again here, but its tool folder is gone, so it is the directory test that drops
    // the candidate.
    fs::remove_all(fs::path(home_.path()) / ".local");
    EXPECT_EQ(files_opened(""), installed());
}

// The directories as the comms test them, and as Python's os.path.isdir does.
TEST(XqtinyLibraryDirectoryTest, ExistingDirectoriesAsPythonSeesThem) {
    test_support::scratch_directory scratch;
    const std::string root = scratch.path();
    fs::create_directories(root + "d/e");
    write_file(root + "file", "x");
    // One link leads to a directory and one to nothing, since the answer depends on what a link
    // points to.
    fs::create_directory_symlink(root + "d", root + "link");
    fs::create_symlink(root + "missing", root + "dangling");
    const std::vector<std::string> paths = {
        root + "d",
        root + "d/",
        root + "d//",
        root + "d/e/..",
        root + "d/.",
        root + "file",
        root + "file/",
        root + "missing",
        root + "link",
        root + "link/",
        root + "dangling",
        "/",
        "//",
        "",
        ".",
        "..",
        "/proc/self",
        "/etc/hostname",
        "d:",
        "c:/",
    };
    // Python prints one digit per path and a newline, hence the size of paths.size() + 1 checked
    // below; a wrong count would shift or overrun the comparison by index.
    std::vector<std::string> arguments = {
        "/usr/bin/python3", "-c",
        "import os, sys\nprint(''.join('1' if os.path.isdir(p) else '0' for p in sys.argv[1:]))"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    const auto python = test_support::run_program(arguments);
    ASSERT_TRUE(python.succeeded());
    ASSERT_EQ(python.output.size(), paths.size() + 1) << python.output;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(file_ops::is_directory(paths[i]), python.output[i] == '1') << paths[i];
    }
    // Back-slashes separate too, where Python takes them for part of a name.
    EXPECT_TRUE(file_ops::is_directory(root + "d\\"));
    EXPECT_TRUE(file_ops::is_directory(root + "d/\\"));
    EXPECT_FALSE(file_ops::is_directory(root + "file\\"));
}

} // namespace
