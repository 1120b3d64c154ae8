// The main of every unit-test program. A program holds the tests of several files (those of one
// library or topic); CTest runs each file's tests on their own by naming the file:
//
//   <program> --xq_test_file=<path of the file from the top of the tree>
//
// which selects the tests written in that file, as a program of its own would hold them.
// Without the option the program runs all its tests; --gtest_filter works as usual, and
// overrides the option.
#include "testing/test_main/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char file_option[] = "--xq_test_file=";

// Whether the file a test was compiled from (as the compiler saw its path: absolute, or relative
// to the build folder) is the file named from the top of the tree.
bool same_file(const std::string& compiled, const std::string& named) {
    if (compiled == named) {
        return true;
    }
    return compiled.size() > named.size() &&
           compiled.compare(compiled.size() - named.size(), named.size(), named) == 0 &&
           compiled[compiled.size() - named.size() - 1] == '/';
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);

    std::string file;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], file_option, sizeof file_option - 1) == 0) {
            file = argv[i] + sizeof file_option - 1;
        } else {
            std::cerr << "unknown argument: " << argv[i] << "\n";
            return 2;
        }
    }

    // Every test's full name and the file it was written in. Two tests of one name (in two
    // files' anonymous namespaces) could not be told apart by a filter: refuse them.
    std::map<std::string, std::string> files_by_name;
    std::vector<std::string> selected;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    bool clash = false;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            const std::string name = std::string(info.test_suite_name()) + "." + info.name();
            auto [it, added] = files_by_name.emplace(name, info.file());
            if (!added) {
                std::cerr << "test " << name << " is defined twice, in " << it->second << " and "
                          << info.file() << "\n";
                clash = true;
            }
            if (!file.empty() && same_file(info.file(), file)) {
                selected.push_back(name);
            }
        }
    }
    if (clash) {
        return 2;
    }

    // An explicit --gtest_filter has the last word (a death test's child process gets one).
    if (!file.empty() && GTEST_FLAG_GET(filter) == "*") {
        if (selected.empty()) {
            std::cerr << "no tests from " << file << " in this program\n";
            return 2;
        }
        std::string filter;
        for (const std::string& name : selected) {
            filter += (filter.empty() ? "" : ":") + name;
        }
        GTEST_FLAG_SET(filter, filter);
    }
    return RUN_ALL_TESTS();
}

const char* xq_test_path(const char* name) {
    for (const xq_test_path_entry* entry = xq_test_paths; entry->name != nullptr; ++entry) {
        if (std::strcmp(entry->name, name) == 0) {
            return entry->path;
        }
    }
    std::cerr << "no path for " << name << " in this build tree\n";
    std::abort();
}
