#include "foundation/os/file_system.h"

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;
using test_support::scoped_environment;
using ::testing::UnorderedElementsAreArray;

const char* const print_path_variable = "XQ_TEST_PRINT_EXECUTABLE_PATH";
const char* const path_marker = "executable-path:";

strings sorted(strings list) {
    std::sort(list.begin(), list.end());
    return list;
}

class scoped_cwd {
public:
    explicit scoped_cwd(const fs::path& directory) : old_(fs::current_path()) {
        fs::current_path(directory);
    }
    ~scoped_cwd() { fs::current_path(old_); }
    scoped_cwd(const scoped_cwd&) = delete;
    scoped_cwd& operator=(const scoped_cwd&) = delete;

private:
    fs::path old_;
};

strings split_at_nul(const std::string& text) {
    strings parts;
    std::string::size_type start = 0;
    for (auto end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

class FileSystemTest : public ::testing::Test {
protected:
    // Tests may take permissions away from the directory; it must still be removable.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    }

    std::string path(const std::string& relative) const { return (root_ / relative).string(); }

    void make_file(const std::string& relative,
                   fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write) {
        std::ofstream(path(relative)) << "x";
        fs::permissions(path(relative), permissions);
    }

    test_support::scratch_directory scratch_;
    // Without the final separator, as the listings spell it.
    const fs::path root_ = fs::path(scratch_.path()).parent_path();
};

// ---------------------------------------------------------------------------------------------

TEST_F(FileSystemTest, ExistenceTestsDropOnlyRemovableTrailingSeparators) {
    make_file("f");
    make_file("c:");
    fs::create_directory(path("d"));
    struct test_case {
        std::string path;
        bool exists;
        bool directory;
    };
    const test_case cases[] = {
        {path("f"), true, false},
        {path("f/"), true, false},
        {path("d"), true, true},
        {path("d/"), true, true},
        {path("d\\"), true, true}, // both separators strip
        {path("d//"), true, true},
        {path("missing"), false, false},
        {path("missing/"), false, false},
        {"/", true, true},
        // 'c:/' keeps its separator, so the file 'c:' is looked at as a directory and fails.
        {path("c:/"), false, false},
        {path("c:"), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_ops::exists(c.path), c.exists) << c.path;
        EXPECT_EQ(file_ops::is_directory(c.path), c.directory) << c.path;
    }
}

TEST_F(FileSystemTest, ExecutableMeansAnExecuteBitOnSomethingThatIsNoDirectory) {
    make_file("run", fs::perms::owner_all);
    make_file("group-run", fs::perms::owner_read | fs::perms::group_exec);
    make_file("plain");
    fs::create_directory(path("dir"));
    const std::pair<std::string, bool> cases[] = {
        {path("run"), true},  {path("group-run"), true}, {path("plain"), false},
        {path("dir"), false}, {path("missing"), false},  {path("run/"), false},
        {"/bin/sh", true},
    };
    for (const auto& [p, expected] : cases) {
        EXPECT_EQ(file_ops::is_executable(p), expected) << p;
    }
}

TEST_F(FileSystemTest, MakeDirectoriesCreatesEveryMissingParent) {
    EXPECT_TRUE(file_ops::make_directories(path("a/b/c/"), 0700));
    EXPECT_TRUE(fs::is_directory(path("a/b/c")));
    EXPECT_EQ(fs::status(path("a/b")).permissions() & fs::perms::all, fs::perms::owner_all);

    EXPECT_TRUE(file_ops::make_directories(path("a/b/d"), 0755));
    EXPECT_TRUE(fs::is_directory(path("a/b/d")));

    EXPECT_TRUE(file_ops::make_directories(path("x/."), 0755));
    EXPECT_TRUE(fs::is_directory(path("x")));
}

TEST_F(FileSystemTest, MakeDirectoriesWorksOnRelativePaths) {
    scoped_cwd cwd(root_);
    EXPECT_TRUE(file_ops::make_directories("r/s/t", 0755));
    EXPECT_TRUE(fs::is_directory(path("r/s/t")));
}

TEST_F(FileSystemTest, MakeDirectoriesFailsWithTheHostsReason) {
    fs::create_directory(path("there"));
    errno = 0;
    EXPECT_FALSE(file_ops::make_directories(path("there"), 0755));
    EXPECT_EQ(errno, EEXIST);

    make_file("file");
    errno = 0;
    EXPECT_FALSE(file_ops::make_directories(path("file/sub/leaf"), 0755));
    EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(FileSystemTest, MakeAndRemoveOneDirectory) {
    EXPECT_TRUE(file_ops::make_directory(path("one"), 0750));
    EXPECT_EQ(fs::status(path("one")).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_FALSE(file_ops::make_directory(path("missing/one"), 0750));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(file_ops::remove_directory(path("one")));
    EXPECT_FALSE(file_ops::remove_directory(path("one")));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileSystemTest, RemoveDirectoriesStopsAtTheFirstParentThatStillHoldsEntries) {
    fs::create_directories(path("a/b/c"));
    make_file("a/b/other");
    EXPECT_FALSE(file_ops::remove_directories(path("a/b/c")));
    EXPECT_FALSE(fs::exists(path("a/b/c")));
    EXPECT_TRUE(fs::exists(path("a/b/other")));

    // Empty parents go, up to the test's own directory which holds a file.
    make_file("keep");
    fs::create_directories(path("x/y/z"));
    EXPECT_FALSE(file_ops::remove_directories(path("x/y/z/")));
    EXPECT_FALSE(fs::exists(path("x")));
    EXPECT_TRUE(fs::exists(path("keep")));
}

TEST_F(FileSystemTest, RemoveDirectoriesOfARelativePathSucceedsWhenAllAreGone) {
    fs::create_directories(path("a/b/c"));
    scoped_cwd cwd(root_);
    EXPECT_TRUE(file_ops::remove_directories("a/b/c"));
    EXPECT_FALSE(fs::exists(path("a")));
}

// ---------------------------------------------------------------------------------------------

TEST_F(FileSystemTest, ListsEntryNamesWithoutDots) {
    make_file("one");
    make_file(".hidden");
    fs::create_directory(path("sub"));
    EXPECT_THAT(file_ops::list_directory(root_.string()),
                UnorderedElementsAreArray({"one", ".hidden", "sub"}));
    EXPECT_THAT(file_ops::list_directory(root_.string() + "/"),
                UnorderedElementsAreArray({"one", ".hidden", "sub"}));
    EXPECT_THAT(file_ops::list_directory(path("sub")), ::testing::IsEmpty());
}

TEST_F(FileSystemTest, ListingOfWhatCannotBeListedIsEmpty) {
    make_file("file");
    EXPECT_TRUE(file_ops::list_directory(path("missing")).empty());
    EXPECT_TRUE(file_ops::list_directory(path("file")).empty());
    EXPECT_TRUE(file_ops::list_directory(path("missing"), "*").empty());
    EXPECT_TRUE(file_ops::list_paths(path("missing")).empty());
    if (::geteuid() != 0) {
        fs::create_directory(path("closed"));
        make_file("closed/inside");
        fs::permissions(path("closed"), fs::perms::none);
        EXPECT_TRUE(file_ops::list_directory(path("closed")).empty());
    }
}

TEST_F(FileSystemTest, AnEmptyDirectoryTextListsTheCurrentDirectory) {
    make_file("here");
    scoped_cwd cwd(root_);
    EXPECT_EQ(file_ops::list_directory(""), strings{"here"});
    EXPECT_EQ(file_ops::list_directory("", "HERE"), strings{"here"});
    EXPECT_EQ(file_ops::list_paths(""), strings{"here"});
}

TEST_F(FileSystemTest, WildcardIgnoresCaseAndMatchesWholeNames) {
    for (const char* name : {"user.ini", "System.INI", "user.ini.bak", "notes.txt", "q?.txt"}) {
        make_file(name);
    }
    const std::pair<const char*, strings> cases[] = {
        {"*.INI", {"user.ini", "System.INI"}},
        {"user*", {"user.ini", "user.ini.bak"}},
        {"USER.INI", {"user.ini"}},
        {"*.ini*", {"user.ini", "System.INI", "user.ini.bak"}},
        {"?.txt", {}},
        {"q?.txt", {"q?.txt"}},
        {"notes", {}},
        {"", {}},
    };
    for (const auto& [pattern, expected] : cases) {
        EXPECT_EQ(sorted(file_ops::list_directory(root_.string(), pattern)), sorted(expected))
            << pattern;
    }
}

// The same names and patterns through Python's fnmatch, told to ignore ASCII letter case and
// to take "?" and "[" literally, as the listing does.
TEST_F(FileSystemTest, WildcardListingAgreesWithPythonFnmatch) {
    const strings names{
        "user.ini",
        "System.INI",
        "notes.txt",
        "README",
        ".hidden.ini",
        "a+b(c).ini",
        "$x^y.Ini",
        "q?.txt",
        "br[ack]et.txt",
        "\xc3\x89t\xc3\xa9.ini",
        "no_ext",
        "double..dots",
        "line\nbreak.ini",
        "ab",
        "aab",
        "a.b.c",
        "back\\slash.ini",
        "x{2}.ini",
        "pipe|name",
        "star*name",
    };
    for (const auto& name : names) {
        make_file(name);
    }
    fs::create_directory(path("Sub.ini.d"));

    const strings patterns{
        "*",        "*.INI",     "*.ini",
        "user.ini", "USER.INI",  "a*",
        "*a*b*",    "*.*",       "*.",
        "q?.txt",   "q*",        "br[ack]et.txt",
        "*[*",      "$x^y.ini",  "a+b(c).ini",
        "",         "**",        "*\n*",
        "*.ini.d",  "\xc3\xa9*", "\xc3\x89t\xc3\xa9.INI",
        "*\\*",     "X{2}.ini",  "*|*",
        "star*",    "*.?",       "readme",
        "back\\*",  "a.b.c*",    ".*",
        "*..*",
    };
    // One interpreter answers for every pattern: for each, the count of matching names and then
    // the names, every item ended by a zero byte.
    const std::string script = R"(
import fnmatch, os, re, sys
directory = os.fsencode(sys.argv[1])
names = os.listdir(directory)
for argument in sys.argv[2:]:
    pattern = os.fsencode(argument).replace(b'[', b'[[]').replace(b'?', b'[?]')
    expression = fnmatch.translate(pattern.decode('latin-1')).encode('latin-1')
    matcher = re.compile(expression, re.IGNORECASE)
    found = [name for name in names if matcher.fullmatch(name)]
    sys.stdout.buffer.write(str(len(found)).encode() + b'\0')
    for name in found:
        sys.stdout.buffer.write(name + b'\0')
)";
    strings arguments{root_.string()};
    arguments.insert(arguments.end(), patterns.begin(), patterns.end());
    const strings answers = split_at_nul(test_support::run_python(script, arguments));
    std::size_t next = 0;
    for (const auto& pattern : patterns) {
        ASSERT_LT(next, answers.size()) << pattern;
        const std::size_t count = std::stoul(answers[next++]);
        ASSERT_LE(next + count, answers.size()) << pattern;
        const strings python(answers.begin() + static_cast<std::ptrdiff_t>(next),
                             answers.begin() + static_cast<std::ptrdiff_t>(next + count));
        next += count;
        EXPECT_EQ(sorted(file_ops::list_directory(root_.string(), pattern)), sorted(python))
            << "pattern '" << pattern << "'";
    }
    EXPECT_EQ(next, answers.size());
}

TEST_F(FileSystemTest, ListPathsPlacesEachNameInTheDirectory) {
    make_file("a.ini");
    make_file("c:x");
    make_file("b.txt");
    const std::string dir = root_.string();
    EXPECT_THAT(file_ops::list_paths(dir),
                UnorderedElementsAreArray({dir + "/a.ini", dir + "/c:x", dir + "/b.txt"}));
    EXPECT_THAT(file_ops::list_paths(dir + "/", "*.INI"),
                UnorderedElementsAreArray({dir + "/a.ini"}));
}

TEST(PrefixPathsTest, JoinsWithTheRequestedSeparatorInOrder) {
    EXPECT_EQ(file_ops::prefix_paths("d", {"b", "a", "c:x", "com1:"}, '\\'),
              (strings{"d\\b", "d\\a", "d\\c:x", "d\\com1:"}));
    EXPECT_EQ(file_ops::prefix_paths("d/", {"b"}, '\\'), strings{"d/b"});
    EXPECT_EQ(file_ops::prefix_paths("", {"b"}, '/'), strings{"b"});
    EXPECT_EQ(file_ops::prefix_paths("c:", {"b"}, '/'), strings{"c:b"});
    EXPECT_TRUE(file_ops::prefix_paths("d", {}, '/').empty());
}

// ---------------------------------------------------------------------------------------------

TEST(ExecutablePathTest, NamesTheRunningProgram) {
    const std::string program = file_ops::executable_path();
    EXPECT_EQ(fs::path(program), fs::canonical("/proc/self/exe"));
    EXPECT_EQ(fs::path(program).filename(), "foundation_os_tests");
    EXPECT_EQ(file_ops::executable_directory(), fs::path(program).parent_path().string());
    EXPECT_EQ(file_ops::module_path(nullptr), program);
    int object = 0;
    EXPECT_EQ(file_ops::module_path(&object), "");
}

// Runs only inside the copy that the next test starts.
TEST(ExecutablePathChildTest, PrintsTheExecutablePath) {
    if (std::getenv(print_path_variable) == nullptr) {
        GTEST_SKIP() << "only run by FileSystemTest.WholeExecutablePathHoweverLong";
    }
    std::cout << path_marker << file_ops::executable_path() << '\n' << std::flush;
}

TEST_F(FileSystemTest, WholeExecutablePathHoweverLong) {
    fs::path deep = root_;
    while (deep.string().size() < 2600) {
        deep /= std::string(120, 'd');
    }
    fs::create_directories(deep);
    const fs::path copy = deep / "program";
    fs::copy_file(file_ops::executable_path(), copy);
    fs::permissions(copy, fs::perms::owner_all);

    strings environment;
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    environment.push_back(std::string(print_path_variable) + "=1");

    const test_support::program_result child = test_support::run_program(
        {copy.string(), "--gtest_filter=ExecutablePathChildTest.*"}, &environment);
    ASSERT_TRUE(child.succeeded()) << child.output;
    const auto at = child.output.find(path_marker);
    ASSERT_NE(at, std::string::npos) << child.output;
    const auto start = at + std::string(path_marker).size();
    EXPECT_EQ(child.output.substr(start, child.output.find('\n', start) - start), copy.string());
}

TEST(HomePathTest, ComesFromHomepath) {
    {
        scoped_environment home("HOMEPATH", "/users/someone");
        EXPECT_EQ(file_ops::home_path(), "/users/someone");
        EXPECT_EQ(file_ops::real_filesystem().home_directory(), "/users/someone");
    }
    scoped_environment home("HOMEPATH", nullptr);
    EXPECT_EQ(file_ops::home_path(), "");
}

TEST(SeparatorTest, IsTheSlash) {
    EXPECT_EQ(file_ops::separator(), "/");
}

TEST(TempDirectoryTest, TakesTheFirstVariableThatIsSet) {
    struct temp_case {
        const char* tmpdir;
        const char* temp;
        const char* tmp;
        const char* expected;
    };
    const temp_case cases[] = {
        {"/t/tmpdir", "/t/temp", "/t/tmp", "/t/tmpdir"},
        {"/t/tmpdir", "/t/temp", nullptr, "/t/tmpdir"},
        {nullptr, "/t/temp", "/t/tmp", "/t/temp"},
        {nullptr, nullptr, "/t/tmp", "/t/tmp"},
        {nullptr, nullptr, nullptr, "/tmp"},
        // An empty value names no directory and is passed over.
        {"", "/t/temp", nullptr, "/t/temp"},
        {"", "", "", "/tmp"},
    };
    for (const auto& c : cases) {
        scoped_environment tmpdir("TMPDIR", c.tmpdir);
        scoped_environment temp("TEMP", c.temp);
        scoped_environment tmp("TMP", c.tmp);
        EXPECT_EQ(file_ops::temp_directory(), c.expected)
            << (c.tmpdir ? c.tmpdir : "-") << " " << (c.temp ? c.temp : "-") << " "
            << (c.tmp ? c.tmp : "-");
    }
}

// ---------------------------------------------------------------------------------------------

TEST_F(FileSystemTest, SameFileFollowsLinks) {
    make_file("file");
    make_file("other");
    fs::create_symlink(path("file"), path("link"));
    fs::create_hard_link(path("file"), path("hard"));
    fs::create_directory(path("dir"));
    EXPECT_TRUE(file_ops::same_file(path("file"), path("link")));
    EXPECT_TRUE(file_ops::same_file(path("link"), path("file")));
    EXPECT_TRUE(file_ops::same_file(path("hard"), path("file")));
    EXPECT_TRUE(file_ops::same_file(path("dir"), path("dir/.")));
    EXPECT_FALSE(file_ops::same_file(path("file"), path("other")));
    EXPECT_FALSE(file_ops::same_file(path("file"), path("dir")));
}

TEST_F(FileSystemTest, SameFileNamesThePathThatCannotBeRead) {
    make_file("file");
    const std::string missing = path("missing");
    const std::string also_missing = path("also-missing");
    const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
        {{missing, path("file")}, missing},
        {{path("file"), missing}, missing},
        // The second path is looked at first.
        {{also_missing, missing}, missing},
    };
    for (const auto& [paths, named] : cases) {
        try {
            file_ops::same_file(paths.first, paths.second);
            ADD_FAILURE() << "no error for " << paths.first << ", " << paths.second;
        } catch (const file_ops::system_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot get file information for " + named + ": No such file or directory");
        }
    }
    EXPECT_THROW(file_ops::same_file(path("file/x"), path("file")), std::runtime_error);
}

// ---------------------------------------------------------------------------------------------

// A file system that lives at a fixed place, as a subclass that overrides a part of the host's.
class placed_filesystem : public file_ops::real_filesystem {
public:
    placed_filesystem(std::string directory, std::string drive)
        : directory_(std::move(directory)), drive_(std::move(drive)) {}
    std::string current_directory() override { return directory_; }
    std::string current_drive() override { return drive_; }

private:
    std::string directory_;
    std::string drive_;
};

TEST(AbsolutePathTest, CompletesRelativeAndRootedPaths) {
    struct absolute_case {
        const char* directory;
        const char* drive;
        const char* path;
        char separator;
        const char* expected;
    };
    const absolute_case cases[] = {
        {"/home/u", "", "x/../y", '/', "/home/u/y"},
        {"/home/u", "", "/etc", '/', "/etc"},
        {"/home/u", "", "/etc/./x/", '/', "/etc/x"},
        {"/home/u", "", "", '/', "/home/u"},
        {"/home/u", "", "../../..", '/', "/.."},
        {"/home/u", "", "a\\b", '\\', "\\home\\u\\a\\b"},
        {"/home/u", "c:", "/etc", '/', "c:/etc"},
        {"c:\\work", "c:", "x", '\\', "c:\\work\\x"},
        {"/home/u", "", "d:/x/..", '/', "d:/"},
        {"/home/u", "", "//srv/share/x", '/', "//srv/share/x"},
        {"/home/u", "", "com1:", '/', "com1:"},
    };
    for (const auto& c : cases) {
        placed_filesystem placed(c.directory, c.drive);
        EXPECT_EQ(file_ops::absolute_path(placed, c.path, c.separator), c.expected)
            << c.directory << " " << c.path;
    }
}

TEST_F(FileSystemTest, AbsolutePathUsesTheProcessCurrentDirectory) {
    scoped_cwd cwd(root_);
    const std::string here = fs::current_path().string();
    EXPECT_EQ(file_ops::absolute_path("x/./y"), here + "/x/y");
    EXPECT_EQ(file_ops::absolute_path("/usr//lib/"), "/usr/lib");
}

TEST_F(FileSystemTest, RealFileSystemForwardsToTheHost) {
    make_file("a.ini");
    fs::create_directory(path("sub"));
    file_ops::real_filesystem host;
    file_ops::filesystem& files = host;
    EXPECT_EQ(files.program_directory(), file_ops::executable_directory());
    EXPECT_EQ(files.current_drive(), "");
    EXPECT_TRUE(files.exists(path("a.ini")));
    EXPECT_FALSE(files.exists(path("b.ini")));
    EXPECT_TRUE(files.is_directory(path("sub/")));
    EXPECT_FALSE(files.is_directory(path("a.ini")));
    EXPECT_THAT(files.list(root_.string()), UnorderedElementsAreArray({"a.ini", "sub"}));
    EXPECT_EQ(files.list(root_.string(), "*.INI"), strings{"a.ini"});
    EXPECT_THAT(files.list_paths(root_.string()),
                UnorderedElementsAreArray({path("a.ini"), path("sub")}));
    EXPECT_EQ(files.list_paths(root_.string(), "S*"), strings{path("sub")});

    const fs::path before = fs::current_path();
    EXPECT_FALSE(files.chdir(path("missing")));
    EXPECT_EQ(fs::current_path(), before);
    ASSERT_TRUE(files.chdir(path("sub")));
    const std::string now = files.current_directory();
    fs::current_path(before);
    EXPECT_EQ(now, fs::canonical(path("sub")).string());
}

TEST_F(FileSystemTest, CurrentDirectoryFailsWhenTheHostCannotTellIt) {
    fs::create_directory(path("gone"));
    scoped_cwd cwd(path("gone"));
    fs::remove(path("gone"));
    file_ops::real_filesystem host;
    EXPECT_THROW(host.current_directory(), file_ops::system_error);
}

// ---------------------------------------------------------------------------------------------

TEST(ReadTextTest, ReadsUpToTheCount) {
    std::istringstream in("0123456789");
    EXPECT_EQ(file_ops::read_text(in, 0), "");
    EXPECT_EQ(file_ops::read_text(in, 4), "0123");
    EXPECT_EQ(file_ops::read_text(in, 100), "456789");
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(file_ops::read_text(in, 4), "");
}

TEST(ReadTextTest, ReadsMoreThanOneChunk) {
    const std::string text(200 * 1024 + 7, 'q');
    std::istringstream in(text);
    EXPECT_EQ(file_ops::read_text(in, text.size() + 1000), text);
    std::istringstream again(text);
    EXPECT_EQ(file_ops::read_text(again, 150 * 1024), text.substr(0, 150 * 1024));
}

TEST(PeekTextTest, LeavesPositionAndStateAsTheyWere) {
    std::istringstream in("0123456789abcdef");
    in.seekg(10);
    EXPECT_EQ(file_ops::peek_text(in, 4), "abcd");
    EXPECT_EQ(in.tellg(), 10);

    in.seekg(14);
    EXPECT_EQ(file_ops::peek_text(in, 4), "ef");
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.tellg(), 14);
    EXPECT_EQ(file_ops::read_text(in, 4), "ef");

    EXPECT_EQ(file_ops::peek_text(in, 4), "");
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(file_ops::peek_text(in, 0), "");
}

TEST(PeekTextTest, PutsTheStateBackWhenReadingRaises) {
    std::istringstream in("0123");
    in.exceptions(std::ios_base::eofbit);
    in.seekg(1);
    EXPECT_ANY_THROW(file_ops::peek_text(in, 10));
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.tellg(), 1);
    EXPECT_EQ(file_ops::read_text(in, 2), "12");
}

TEST_F(FileSystemTest, PeekTextWorksOnAFile) {
    std::ofstream(path("data"), std::ios::binary) << "header:body";
    std::ifstream in(path("data"), std::ios::binary);
    EXPECT_EQ(file_ops::peek_text(in, 7), "header:");
    EXPECT_EQ(file_ops::read_text(in, 100), "header:body");
}

TEST(PeekTextTest, HandsPeekedBytesBackOnAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const std::string text = "hello, world";
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    __gnu_cxx::stdio_filebuf<char> buffer(fds[0], std::ios::in);
    std::istream in(&buffer);
    EXPECT_EQ(file_ops::peek_text(in, 5), "hello");
    EXPECT_TRUE(in.good());
    EXPECT_EQ(file_ops::read_text(in, 100), text);
}

} // namespace
