#include "foundation/os/dynamic_library.h"

#include "foundation/os/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using zel::dynamic::library;

const std::string fixture = XQ_DYNLIB_FIXTURE;
const std::string unresolved_fixture = XQ_DYNLIB_UNRESOLVED_FIXTURE;

// Whether the host still has the file loaded, asked without loading it.
bool loaded(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    ::dlclose(handle);
    return true;
}

// A directory name that names nothing on this machine.
std::string missing_directory(const std::string& leaf) {
    return (fs::temp_directory_path() / ("xq-no-such-" + std::to_string(::getpid())) / leaf)
        .string();
}

template <typename Error, typename Action>
Error caught(Action action) {
    try {
        action();
    } catch (const Error& e) {
        return e;
    }
    throw std::logic_error("nothing was raised");
}

TEST(DynamicLibraryTest, LoadsALibraryAndCallsItsFunctions) {
    const library lib(fixture);
    EXPECT_EQ(lib.name(), fixture);
    EXPECT_EQ(lib.file_name(), fixture);
    const zel::dynamic::function<int(int, int)> add(lib, "xq_fixture_add");
    EXPECT_EQ(add(2, 40), 42);
    const zel::dynamic::function<const char*()> name(lib, "xq_fixture_name");
    EXPECT_STREQ(name(), "dynlib fixture");
    EXPECT_NE(lib.symbol("xq_fixture_add"), nullptr);
    EXPECT_EQ(lib.find_symbol("xq_fixture_add"), lib.symbol("xq_fixture_add"));
    EXPECT_EQ(lib.find_symbol("nosuch"), nullptr);
}

TEST(DynamicLibraryTest, AMissingLibraryNamesItselfAndTheHostsReason) {
    const auto e = caught<zel::dynamic::error>([] { library("libnone.so"); });
    EXPECT_THAT(e.what(), StartsWith("dynamic library 'libnone.so' failed : could not load ("));
    EXPECT_THAT(e.what(), HasSubstr("libnone.so: cannot open shared object file"));
    EXPECT_EQ(e.library(), "libnone.so");
    EXPECT_THAT(e.reason(), StartsWith("could not load ("));
    EXPECT_EQ(e.reason().back(), ')');
    EXPECT_EQ(std::string(e.what()), "dynamic library 'libnone.so' failed : " + e.reason());
}

TEST(DynamicLibraryTest, EverySymbolIsResolvedWhenLoading) {
    // Bound lazily, this library would load and fail only at its first call.
    void* lazy = ::dlopen(unresolved_fixture.c_str(), RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(lazy, nullptr) << ::dlerror();
    ::dlclose(lazy);

    const auto e = caught<zel::dynamic::error>([] { library{unresolved_fixture}; });
    EXPECT_EQ(e.library(), unresolved_fixture);
    EXPECT_THAT(e.reason(), HasSubstr("undefined symbol: xq_fixture_nowhere_defined"));
}

TEST(DynamicLibraryTest, AMissingSymbolRaisesSymbolNotFound) {
    const library lib(fixture);
    const auto e = caught<zel::dynamic::symbol_not_found>([&] { lib.symbol("nosuch"); });
    EXPECT_EQ(std::string(e.what()),
              "dynamic library '" + fixture + "' failed : 'nosuch' not found");
    EXPECT_EQ(e.symbol(), "nosuch");
    EXPECT_EQ(e.library(), fixture);
    EXPECT_EQ(e.reason(), "'nosuch' not found");
    EXPECT_THROW((zel::dynamic::function<void()>(lib, "nosuch")), zel::dynamic::symbol_not_found);
}

TEST(DynamicLibraryTest, TheProgramItselfWithoutAName) {
    for (const library& program : {library(), library("")}) {
        EXPECT_EQ(program.name(), "");
        EXPECT_EQ(program.file_name(), file_ops::executable_path());
        const zel::dynamic::function<pid_t()> own_pid(program, "getpid");
        EXPECT_EQ(own_pid(), ::getpid());
        EXPECT_EQ(program.find_symbol("xq_no_symbol_of_that_name"), nullptr);
        const auto e = caught<zel::dynamic::symbol_not_found>(
            [&] { program.symbol("xq_no_symbol_of_that_name"); });
        EXPECT_EQ(std::string(e.what()),
                  "dynamic library '' failed : 'xq_no_symbol_of_that_name' not found");
    }
}

TEST(DynamicLibraryTest, StaysLoadedWhileACopyLives) {
    ASSERT_FALSE(loaded(fixture));
    auto first = std::make_unique<library>(fixture);
    ASSERT_TRUE(loaded(fixture));
    library copy = *first;
    first.reset();
    EXPECT_TRUE(loaded(fixture));
    copy = library();
    EXPECT_FALSE(loaded(fixture));
}

TEST(DynamicLibraryTest, AFunctionKeepsItsLibraryLoaded) {
    auto add =
        std::make_unique<zel::dynamic::function<int(int, int)>>(library(fixture), "xq_fixture_add");
    EXPECT_TRUE(loaded(fixture));
    EXPECT_EQ((*add)(1, 2), 3);
    add.reset();
    EXPECT_FALSE(loaded(fixture));
}

TEST(DynamicLibraryTest, AFunctionServesAsTheReleaseActionOfTheLibrarysObject) {
    std::shared_ptr<void> object;
    zel::dynamic::function<int()> open_count(library(fixture), "xq_fixture_open_count");
    {
        const library lib(fixture);
        object =
            std::shared_ptr<void>(zel::dynamic::function<void*()>(lib, "xq_fixture_open")(),
                                  zel::dynamic::function<void(void*)>(lib, "xq_fixture_close"));
    }
    EXPECT_EQ(open_count(), 1);
    object.reset();
    EXPECT_EQ(open_count(), 0);
}

TEST(DynamicLibraryTest, CopiesMayBeHeldByManyThreads) {
    const library lib(fixture);
    std::vector<std::thread> threads;
    std::vector<int> sums(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([lib, t, &sums] {
            for (int i = 0; i < 200; ++i) {
                const library copy = lib;
                sums[t] = zel::dynamic::function<int(int, int)>(copy, "xq_fixture_add")(t, i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(sums[t], t + 199);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(LoadFirstTest, ReturnsTheFirstCandidateThatLoads) {
    const library lib = zel::dynamic::load_first("fixture", {"libnone.so", fixture, "libc.so.6"});
    EXPECT_EQ(lib.name(), fixture);
    EXPECT_EQ(zel::dynamic::function<int(int, int)>(lib, "xq_fixture_add")(3, 4), 7);
}

TEST(LoadFirstTest, ReportsEveryCandidatesReason) {
    const auto e = caught<zel::dynamic::error>([] {
        zel::dynamic::load_first("group", {"libnone.so", unresolved_fixture});
    });
    EXPECT_EQ(e.library(), "group");
    const auto newline = e.reason().find('\n');
    ASSERT_NE(newline, std::string::npos) << e.reason();
    EXPECT_THAT(e.reason().substr(0, newline), StartsWith("libnone.so : could not load ("));
    EXPECT_THAT(e.reason().substr(newline + 1),
                StartsWith(unresolved_fixture + " : could not load ("));
    EXPECT_EQ(e.reason().find('\n', newline + 1), std::string::npos);
}

TEST(LoadFirstTest, NoCandidatesIsAnError) {
    const auto e = caught<zel::dynamic::error>([] { zel::dynamic::load_first("group", {}); });
    EXPECT_EQ(std::string(e.what()),
              "dynamic library 'group' failed : No dynamic library names specified");
}

TEST(LoadFromTest, TriesTheFileInEachDirectoryInOrder) {
    const std::string directory = fs::path(fixture).parent_path().string();
    const std::string file = fs::path(fixture).filename().string();
    const library lib = zel::dynamic::load_from(file, {missing_directory("a"), directory});
    EXPECT_EQ(lib.name(), directory + "/" + file);
    EXPECT_EQ(zel::dynamic::function<int(int, int)>(lib, "xq_fixture_add")(5, 6), 11);
}

TEST(LoadFromTest, ReportsOneLinePerDirectory) {
    const std::string a = missing_directory("a");
    const std::string b = missing_directory("b");
    const auto e = caught<zel::dynamic::error>([&] { zel::dynamic::load_from("libx.so", {a, b}); });
    EXPECT_EQ(e.library(), "libx.so");
    const auto newline = e.reason().find('\n');
    ASSERT_NE(newline, std::string::npos) << e.reason();
    EXPECT_THAT(e.reason().substr(0, newline), StartsWith(a + "/libx.so : could not load ("));
    EXPECT_THAT(e.reason().substr(newline + 1), StartsWith(b + "/libx.so : could not load ("));
}

TEST(LoadFromTest, NeverUsesTheHostsSearchPath) {
    // libc loads by its bare name, but only the given directories are searched.
    const auto none = caught<zel::dynamic::error>([] { zel::dynamic::load_from("libc.so.6", {}); });
    EXPECT_EQ(none.reason(), "No dynamic library names specified");
    const std::string a = missing_directory("a");
    const auto e = caught<zel::dynamic::error>([&] { zel::dynamic::load_from("libc.so.6", {a}); });
    EXPECT_THAT(e.reason(), StartsWith(a + "/libc.so.6 : could not load ("));
}

TEST(LoadFromTest, AFileNameWithARootIsTriedAlone) {
    const library lib = zel::dynamic::load_from(fixture, {missing_directory("a"), "/usr/lib"});
    EXPECT_EQ(lib.name(), fixture);

    const auto e = caught<zel::dynamic::error>([] {
        zel::dynamic::load_from("/opt/xq-none/lib/libx.so", {"/a", "/b"});
    });
    EXPECT_EQ(e.library(), "/opt/xq-none/lib/libx.so");
    EXPECT_THAT(e.reason(), StartsWith("/opt/xq-none/lib/libx.so : could not load ("));
    EXPECT_EQ(e.reason().find('\n'), std::string::npos);
}

} // namespace
