/*
 * Exercises trace_output_file against a real directory tree, with a scratch home, a plain file in
 * place of the driver attribute, and a directory outside the home. The tests build files, links
 * and modes, call one operation, and then look at both the error and what is left on disk. Many
 * cases place a link or a ".." in a name and check that the outside directory stays as it was.
 * Expected failures are compared by code and text through failure_of.
 */
#include "probe_server/probe/trace_output_file.h"

#include "foundation/base/exceptions.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "probe_server/probe/tests/support/failure.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using test_support::file_contents;
using test_support::scratch_directory;

using session_test::failure;

// Narrows the shared helper to command_error, so an exception of another type, such as
// filesystem_error, is not mistaken for a refusal and fails the test.
template <typename Action>
failure failure_of(Action action) {
    return session_test::failure_of<exceptions::command_error>(action);
}

const char* const outside_text = "Path leads outside the trace directory";

// Gives the permission bits without the file type. A missing path gives 0, and for a link the mode
// is that of the link itself, because lstat does not follow it.
mode_t mode_of(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        return 0;
    }
    return st.st_mode & 07777;
}

// A link to a directory does not count, so a true result means that a real directory was made.
bool is_directory(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A dangling link counts as existing here, since lstat looks at the link and not at its target.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The temporary stream is closed at the end of its statement, before the mode is set. Setting the
// mode with chmod makes it exact, where the mode of a newly created file depends on the umask.
void write_file(const std::string& path, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// The trace home and the driver attribute inside a scratch directory, with a directory beside
// the home that names must never reach.
class TraceOutputFileTest : public ::testing::Test {
protected:
    // The members are initialised in the order of their declaration: scratch must exist before the
    // paths built on it, and places() reads home and attribute, so file has to come last. The
    // directories are made afterwards, parent before child.
    TraceOutputFileTest()
        : home(scratch.path() + "home/quillbox/"), outside(scratch.path() + "outside/"),
          attribute(scratch.path() + "qb34_trace_file"), file(places()) {
        ::mkdir((scratch.path() + "home").c_str(), 0755);
        ::mkdir(home.c_str(), 0700);
        ::mkdir(outside.c_str(), 0700);
        // The attribute has to exist beforehand, because set_trace_file opens it without creating
        // it.
        write_file(attribute, "");
    }

    // Starts from the defaults and replaces the two places these tests use. DriverFailures takes a
    // copy and changes it further.
    probe_locations places() const {
        probe_locations l = probe_locations::defaults();
        l.trace_home = home;
        l.trace_attribute = attribute;
        return l;
    }

    // Declared first and so destroyed last, after the members that hold paths into it.
    scratch_directory scratch;
    std::string home;
    std::string outside;
    std::string attribute;
    trace_output_file file;
};

TEST_F(TraceOutputFileTest, RelativeTracePaths) {
    // Two dots count as climbing when they form a whole component, so "..x/y.raw" and
    // "a/..b/c.raw" are accepted. The exception is "x../y.raw", which is refused because the text
    // "../" occurs in it.
    const struct {
        const char* name;
        bool relative;
    } cases[] = {
        {"run1/trace.raw", true}, {"trace.raw", true},       {"", true},      {"..x/y.raw", true},
        {"a/..b/c.raw", true},    {"/abs/trace.raw", false}, {"/", false},    {"../x.raw", false},
        {"a/../../x.raw", false}, {"x../y.raw", false},      {"a/..", false}, {"..", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trace_output_file::is_relative_trace_path(c.name), c.relative) << c.name;
    }
    EXPECT_EQ(file.absolute_name("run1/t.raw"), home + "run1/t.raw");
    const failure f = failure_of([&] { file.absolute_name("/etc/t.raw"); });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.text, "Path either starts with '/' or contains '../'");
}

TEST_F(TraceOutputFileTest, TheHomeComesFromTheEnvironment) {
    test_support::scoped_environment h("XQ_SIM_TRACE_HOME", (scratch.path() + "traces").c_str());
    test_support::scoped_environment a("XQ_SIM_TRACE_ATTRIBUTE", attribute.c_str());
    const trace_output_file from_environment;
    // The variable has no final slash; the constructor adds it.
    EXPECT_EQ(from_environment.home(), scratch.path() + "traces/");
    EXPECT_EQ(from_environment.attribute(), attribute);
}

TEST_F(TraceOutputFileTest, TheConfigurationFileGoesBesideTheRawFile) {
    EXPECT_EQ(file.tcf_name_for(home + "run1/trace.raw"), home + "run1/trace.tcf");
    EXPECT_TRUE(is_directory(home + "run1"));
    EXPECT_EQ(file.tcf_name_for(home + "a/b/c/t.raw"), home + "a/b/c/t.tcf");
    EXPECT_TRUE(is_directory(home + "a/b/c"));
    EXPECT_EQ(file.tcf_name_for(home + "t.raw"), home + "t.tcf");
    // Just the last ".raw" is replaced, so "x.raw.raw" keeps its first one.
    EXPECT_EQ(file.tcf_name_for(home + "x.raw.raw"), home + "x.raw.tcf");
    // An existing directory is fine.
    EXPECT_EQ(file.tcf_name_for(home + "run1/second.raw"), home + "run1/second.tcf");
}

TEST_F(TraceOutputFileTest, OnlyRawFilesHaveAConfigurationFile) {
    // The names cover the extension in the middle, in capitals, replaced by another, without its
    // dot, and absent.
    for (const char* name : {"run1/t.raw.bak", "t.RAW", "t.tcf", "raw", "run2/t"}) {
        const failure f = failure_of([&] { file.tcf_name_for(home + name); });
        EXPECT_EQ(f.code, 3) << name;
        EXPECT_EQ(f.text, "File extension should be .raw") << name;
    }
    // The extension is checked before any directory is made, so a refused name leaves nothing
    // behind.
    EXPECT_FALSE(exists(home + "run1"));
    EXPECT_FALSE(exists(home + "run2"));
}

TEST_F(TraceOutputFileTest, ADirectoryThatCannotBeMadeIsRefused) {
    // A regular file stands where a directory would be needed, so "plain/sub" cannot be created.
    write_file(home + "plain", "x");
    const failure f = failure_of([&] { file.tcf_name_for(home + "plain/sub/t.raw"); });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.text, "Couldn't create directory");
}

TEST_F(TraceOutputFileTest, NamesNeverLeadOutOfTheHome) {
    ASSERT_EQ(::symlink(outside.c_str(), (home + "link").c_str()), 0);
    failure f = failure_of([&] { file.tcf_name_for(home + "link/sub/t.raw"); });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.text, outside_text);
    // The refusal has to come before the directories are made; otherwise "sub" would appear
    // through the link.
    EXPECT_FALSE(exists(outside + "sub"));

    // The ".." is resolved first: home/quillbox/../escape is home/escape, beside the trace home
    // and not below it.
    f = failure_of([&] { file.tcf_name_for(home + "../escape/t.raw"); });
    EXPECT_EQ(f.text, outside_text);
    EXPECT_FALSE(exists(scratch.path() + "home/escape"));

    // A link where the configuration file would be written.
    ASSERT_EQ(::mkdir((home + "run").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((outside + "victim").c_str(), (home + "run/t.tcf").c_str()), 0);
    // The raw name itself is inside the home here; it is the derived t.tcf that leads out, so both
    // names need the check.
    f = failure_of([&] { file.tcf_name_for(home + "run/t.raw"); });
    EXPECT_EQ(f.text, outside_text);

    // A dangling link in the middle leads out as well.
    ASSERT_EQ(::symlink((outside + "later").c_str(), (home + "dangling").c_str()), 0);
    f = failure_of([&] { file.tcf_name_for(home + "dangling/t.raw"); });
    EXPECT_EQ(f.text, outside_text);
    EXPECT_FALSE(exists(outside + "later"));
}

TEST_F(TraceOutputFileTest, TheTreeIsOpenedForReadingOnly) {
    // Creates a/b/c. The modes are then narrowed to 0700 so that the change to 0755 can be seen.
    ASSERT_EQ(file.tcf_name_for(home + "a/b/c/t.raw"), home + "a/b/c/t.tcf");
    ::chmod((home + "a").c_str(), 0700);
    ::chmod((home + "a/b").c_str(), 0700);
    ::chmod((home + "a/b/c").c_str(), 0700);
    write_file(home + "a/b/old.raw", "data", 0600);
    write_file(home + "a/b/c/t.tcf", "config", 0600);
    write_file(outside + "secret", "s", 0600);
    ASSERT_EQ(::symlink((outside + "secret").c_str(), (home + "a/b/link").c_str()), 0);
    write_file(home + "beside", "b", 0600);

    // The file t.raw was never created: the call works on the tree below "a", the first component
    // under the home, and does not need the named file.
    file.open_trace_tree(home + "a/b/c/t.raw", home);

    EXPECT_EQ(mode_of(home + "a"), 0755u);
    EXPECT_EQ(mode_of(home + "a/b"), 0755u);
    EXPECT_EQ(mode_of(home + "a/b/c"), 0755u);
    EXPECT_EQ(mode_of(home + "a/b/old.raw"), 0644u);
    EXPECT_EQ(mode_of(home + "a/b/c/t.tcf"), 0644u);
    // Links, what they point at, the home and its other entries are left alone.
    EXPECT_EQ(mode_of(outside + "secret"), 0600u);
    EXPECT_EQ(mode_of(home), 0700u);
    EXPECT_EQ(mode_of(home + "beside"), 0600u);
}

TEST_F(TraceOutputFileTest, TheTopIsFoundWithOrWithoutAFinalSlash) {
    ASSERT_EQ(::mkdir((home + "run1").c_str(), 0700), 0);
    const std::string without_slash = home.substr(0, home.size() - 1);
    file.open_trace_tree(without_slash + "/run1/trace.raw", without_slash);
    EXPECT_EQ(mode_of(home + "run1"), 0755u);
    ::chmod((home + "run1").c_str(), 0700);
    // Were "." taken as the top, the home itself would be opened; the last check would then find
    // 0755 instead of 0700.
    file.open_trace_tree(home + "./run1/trace.raw", home);
    EXPECT_EQ(mode_of(home + "run1"), 0755u);
    EXPECT_EQ(mode_of(home), 0700u);
}

TEST_F(TraceOutputFileTest, OpeningATreeOutsideTheExcludedDirectoryFails) {
    // The name does not begin with the excluded directory, which has an error text of its own,
    // unlike the names below that begin with it and lead out.
    failure f = failure_of([&] { file.open_trace_tree(outside + "x/t.raw", home); });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.text, "exclude_dir is not part of the path");

    ASSERT_EQ(::symlink(outside.c_str(), (home + "link").c_str()), 0);
    f = failure_of([&] { file.open_trace_tree(home + "link/t.raw", home); });
    EXPECT_EQ(f.text, outside_text);
    EXPECT_EQ(mode_of(outside), 0700u);

    f = failure_of([&] { file.open_trace_tree(home + "../outside/t.raw", home); });
    EXPECT_EQ(f.text, outside_text);
    EXPECT_EQ(mode_of(outside), 0700u);
}

TEST_F(TraceOutputFileTest, ANameWithoutDirectoryFailsUntilItsFileExists) {
    // Without a directory in between, the file is itself the top, and a missing top raises the
    // file system's error instead of a command_error.
    EXPECT_THROW(file.open_trace_tree(home + "t.raw", home), std::filesystem::filesystem_error);
    write_file(home + "t.raw", "", 0600);
    file.open_trace_tree(home + "t.raw", home);
    EXPECT_EQ(mode_of(home + "t.raw"), 0644u);
}

TEST_F(TraceOutputFileTest, TheDriverIsToldTheNameWithItsNul) {
    file.set_trace_file("run1/trace.raw");
    EXPECT_EQ(file_contents(attribute), home + "run1/trace.raw" + std::string(1, '\0'));
    // An empty name is sent as a lone NUL, without the home in front. The earlier name is gone
    // because the attribute is truncated on opening.
    file.set_trace_file("");
    EXPECT_EQ(file_contents(attribute), std::string(1, '\0'));
}

TEST_F(TraceOutputFileTest, DriverFailures) {
    probe_locations l = places();
    // The parent directory is missing, so opening fails before anything is written.
    l.trace_attribute = scratch.path() + "no/such/attribute";
    failure f = failure_of([&] { trace_output_file(l).set_trace_file("t.raw"); });
    EXPECT_EQ(f.code, 1);
    EXPECT_EQ(f.text, "Check write permissions to SysFS file!");

    // On Linux /dev/full can be opened but refuses writes for lack of space, which separates the
    // write error from the open error.
    l.trace_attribute = "/dev/full";
    f = failure_of([&] { trace_output_file(l).set_trace_file("t.raw"); });
    EXPECT_EQ(f.code, 1);
    EXPECT_EQ(f.text, "Failed to write filename in SysFS file");

    // Names are checked before the attribute is opened, so after both refusals it is still as
    // empty as the constructor left it.
    f = failure_of([&] { file.set_trace_file("../t.raw"); });
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.text, "Path either starts with '/' or contains '../'");
    ASSERT_EQ(::symlink(outside.c_str(), (home + "link").c_str()), 0);
    f = failure_of([&] { file.set_trace_file("link/t.raw"); });
    EXPECT_EQ(f.text, outside_text);
    EXPECT_EQ(file_contents(attribute), "");
}

TEST_F(TraceOutputFileTest, EnsureDirectory) {
    EXPECT_TRUE(trace_output_file::ensure_directory(""));
    EXPECT_TRUE(trace_output_file::ensure_directory(home));
    EXPECT_TRUE(trace_output_file::ensure_directory(home + "x/y/z"));
    EXPECT_TRUE(is_directory(home + "x/y/z"));
    write_file(home + "plain", "");
    // A path that runs through a regular file is reported by the result and not by an exception.
    EXPECT_FALSE(trace_output_file::ensure_directory(home + "plain/sub"));
}

TEST_F(TraceOutputFileTest, RemoveDirectoryTreeDoesNotFollowLinks) {
    EXPECT_TRUE(trace_output_file::remove_directory_tree(""));
    ASSERT_TRUE(trace_output_file::ensure_directory(home + "old/run/deep"));
    write_file(home + "old/run/deep/t.raw", "data");
    write_file(outside + "keep", "k");
    ASSERT_EQ(::symlink(outside.c_str(), (home + "old/run/link").c_str()), 0);
    EXPECT_TRUE(trace_output_file::remove_directory_tree(home + "old"));
    EXPECT_FALSE(exists(home + "old"));
    // The link was removed with the tree, but the directory it pointed at kept its contents.
    EXPECT_EQ(file_contents(outside + "keep"), "k");
    // The result says whether the path is gone, so one that never existed counts as removed.
    EXPECT_TRUE(trace_output_file::remove_directory_tree(home + "never-made"));
}

} // namespace
