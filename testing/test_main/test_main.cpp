// The main of every unit-test program. A program holds the tests of several files (those of one
// library or topic); CTest runs each file's tests on their own by naming the file:
//
//   <program> --xq_test_file=<path of the file from the top of the tree>
//
// which selects the tests written in that file, as a program of its own would hold them.
// Without the option the program runs all its tests. --gtest_filter works as usual; given with
// the option, it selects among that file's tests only.
#include "testing/test_main/test_file_paths.h"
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

// The file that --xq_test_file selects (empty: none).
std::string selected_file;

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

// Whether a name matches one gtest pattern ('*' any run of characters, '?' any one).
bool matches_pattern(const char* pattern, const char* name) {
    for (;; ++pattern, ++name) {
        switch (*pattern) {
        case '\0':
            return *name == '\0';
        case '?':
            if (*name == '\0') {
                return false;
            }
            break;
        case '*':
            return matches_pattern(pattern + 1, name) ||
                   (*name != '\0' && matches_pattern(pattern, name + 1));
        default:
            if (*pattern != *name) {
                return false;
            }
        }
    }
}

// Whether a name matches any of a ':'-separated list of patterns.
bool matches_any(const std::string& patterns, const std::string& name) {
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = patterns.find(':', start);
        if (matches_pattern(patterns.substr(start, end - start).c_str(), name.c_str())) {
            return true;
        }
        if (end == std::string::npos) {
            return false;
        }
        start = end + 1;
    }
}

// Whether a test's full name passes a --gtest_filter: "POSITIVE[-NEGATIVE]", an empty positive
// part meaning every test.
bool passes_filter(const std::string& filter, const std::string& name) {
    const std::string::size_type dash = filter.find('-');
    const std::string positive = filter.substr(0, dash);
    if (!positive.empty() && !matches_any(positive, name)) {
        return false;
    }
    return dash == std::string::npos || !matches_any(filter.substr(dash + 1), name);
}

} // namespace

int main(int argc, char** argv) {
    // The selected file is known before the tests are registered: the values of parameterised
    // tests are made then, and may look up the file's paths (xq_test_file_path).
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], file_option, sizeof file_option - 1) == 0) {
            selected_file = argv[i] + sizeof file_option - 1;
        }
    }
    testing::InitGoogleTest(&argc, argv);

    const std::string file = selected_file;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], file_option, sizeof file_option - 1) != 0) {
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

    // A --gtest_filter given as well (a death test's child process gets one) selects among the
    // file's tests: the program runs the tests of the file that pass it.
    if (!file.empty()) {
        if (selected.empty()) {
            std::cerr << "no tests from " << file << " in this program\n";
            return 2;
        }
        const std::string given = GTEST_FLAG_GET(filter);
        std::string filter;
        for (const std::string& name : selected) {
            if (passes_filter(given, name)) {
                filter += (filter.empty() ? "" : ":") + name;
            }
        }
        if (filter.empty()) {
            std::cerr << "no tests from " << file << " pass the filter " << given << "\n";
            return 2;
        }
        GTEST_FLAG_SET(filter, filter);
    }
    return RUN_ALL_TESTS();
}

static const char* xq_test_path_found(const char* name) {
    for (const xq_test_path_entry* entry = xq_test_paths; entry->name != nullptr; ++entry) {
        if (std::strcmp(entry->name, name) == 0) {
            return entry->path;
        }
    }
    return nullptr;
}

bool xq_test_path_known(const char* name) {
    return xq_test_path_found(name) != nullptr;
}

const char* xq_test_path(const char* name) {
    if (const char* path = xq_test_path_found(name)) {
        return path;
    }
    std::cerr << "no path for " << name << " in this build tree\n";
    std::abort();
}

// The file of the test that runs, or of the first test of the test suite that runs (its set-up),
// as the compiler saw its path; empty outside every test.
static std::string xq_running_test_file() {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (const testing::TestInfo* info = unit.current_test_info()) {
        return info->file();
    }
    const testing::TestSuite* suite = unit.current_test_suite();
    if (suite != nullptr && suite->total_test_count() > 0) {
        return suite->GetTestInfo(0)->file();
    }
    return "";
}

const char* xq_test_file_path(const char* name) {
    const char* path = xq_test_path_found(name);
    if (path == nullptr) {
        return nullptr;
    }
    const std::string running = selected_file.empty() ? xq_running_test_file() : selected_file;
    if (running.empty()) {
        return path;
    }
    for (const xq_test_file_path_entry* entry = xq_test_file_paths; entry->file != nullptr;
         ++entry) {
        if (std::strcmp(entry->name, name) == 0 && same_file(running, entry->file)) {
            return path;
        }
    }
    return nullptr;
}
