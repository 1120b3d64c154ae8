/*
 * Checks that the cache hands back one parsed document per path until the file's time stamp
 * changes, that a failed load leaves nothing behind, and that built-in descriptions come through
 * the same Load call. Load returns a pair of the document and its time stamp, so an equal first
 * member means the cached document was served again. The last test passes the file system to the
 * package lookup functions, which search the fixture's directories through it.
 */
#include "bsp/packages/cached_bsp_file_system.h"

#include "bsp/loader/builtin_register_files.h"
#include "bsp/model/errors.h"
#include "bsp/packages/tests/package_fixture.h"
#include "bsp/packages/ziz_files.h"
#include "foundation/tests/support/program_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using bsp_test::package_fixture;
using test_support::recording_progress;

// ASSERT_TRUE returns from this helper alone: after a failed touch the failure is recorded, but
// the calling test runs on.
void touch(const std::string& date, const std::string& file) {
    ASSERT_TRUE(test_support::run_program({"/usr/bin/touch", "-d", date, file}).succeeded());
}

// A file is parsed once and served from the cache until its time stamp changes.
TEST(CachedBspFileSystem, ServesADocumentUntilItsFileChanges) {
    package_fixture p;
    p.write("d1/core.xml", R"(<Processor N="first"/>)");
    const std::string path = p.path("d1/core.xml");
    // A fixed number of seconds since the epoch, so that the stamp can be compared with an exact
    // value below.
    touch("@1904627289", path);
    bsp::CachedBspFileSystem fs;
    recording_progress progress;
    const auto first = fs.Load(path, progress);
    ASSERT_TRUE(first.first);
    EXPECT_EQ(first.second, bsp::FileTime(path));
    EXPECT_EQ(first.second, 1904627289); // the time touch set, later than the status change
    EXPECT_FALSE(fs.HasChanged(path));
    EXPECT_EQ(fs.Load(path, progress).first, first.first);

    p.write("d1/core.xml", R"(<Processor N="second"/>)");
    // The stamp is set explicitly again, so the change does not depend on how quickly the two
    // writes follow each other.
    touch("2031-01-01", path);
    EXPECT_TRUE(fs.HasChanged(path));
    const auto second = fs.Load(path, progress);
    EXPECT_NE(second.first, first.first);
    EXPECT_EQ(second.first->front()->GetName(), "second");
    EXPECT_EQ(second.second, bsp::FileTime(path));
    EXPECT_FALSE(fs.HasChanged(path));
    // The first document lives on for those that hold it.
    EXPECT_EQ(first.first->front()->GetName(), "first");
}

TEST(CachedBspFileSystem, LoadErrorsPassThroughAndLeaveNoEntry) {
    package_fixture p;
    bsp::CachedBspFileSystem fs;
    recording_progress progress;
    EXPECT_THROW(fs.Load(p.path("d1/none.xml"), progress), bsp::LoadError);
    p.write("d1/bad.xml", "<Unknown/>");
    EXPECT_THROW(fs.Load(p.path("d1/bad.xml"), progress), bsp::LoadError);
    // Mended, the file loads: nothing broken was kept.
    p.write("d1/bad.xml", R"(<Processor N="fixed"/>)");
    // No touch here: both writes may carry the same time stamp, so a kept entry could pass for
    // current.
    EXPECT_EQ(fs.Load(p.path("d1/bad.xml"), progress).first->front()->GetName(), "fixed");
}

// Built-in descriptions come from memory, once, with time stamp 0.
TEST(CachedBspFileSystem, ServesBuiltInDescriptionsOnce) {
    const std::string name = bsp::LookupInternalCore(0x00019300).second;
    ASSERT_TRUE(bsp::IsInternalName(name));
    bsp::CachedBspFileSystem fs;
    recording_progress progress;
    const auto first = fs.Load(name, progress);
    ASSERT_TRUE(first.first);
    EXPECT_EQ(first.second, 0);
    EXPECT_EQ(fs.Load(name, progress).first, first.first);
    // The prefix alone is not enough: an unknown built-in name throws.
    EXPECT_THROW(fs.Load(std::string(bsp::internal_name_prefix) + "none", progress),
                 std::runtime_error);
}

// The file operations are the host's.
TEST(CachedBspFileSystem, ListsAndResolvesPackageFiles) {
    package_fixture p;
    // Empty files will do, since only names and places are compared. a.soc exists in both
    // directories.
    for (const char* file : {"d1/b.soc", "d1/a.soc", "d2/a.soc", "d2/c.soc", "d2/x.xml"}) {
        p.write(file, "");
    }
    bsp::CachedBspFileSystem fs;
    std::vector<std::string> listed;
    for (const std::string& file : bsp::ListZizFiles("*.soc", p.directories(), fs)) {
        listed.push_back(p.relative(file));
    }
    // The earlier directory wins for a repeated name, so d2/a.soc is left out; x.xml does not
    // match the pattern.
    EXPECT_EQ(listed, (std::vector<std::string>{"d1/a.soc", "d1/b.soc", "d2/c.soc"}));
    EXPECT_EQ(p.relative(bsp::ResolveZizFile("c.soc", p.directories(), fs)), "d2/c.soc");
    // A name found nowhere comes back unchanged rather than as an error.
    EXPECT_EQ(bsp::ResolveZizFile("none.soc", p.directories(), fs), "none.soc");
    // The linking file's own directory is searched first, hence d2/a.soc although d1 precedes d2;
    // b.soc is not there and falls back to the directory list.
    EXPECT_EQ(p.relative(bsp::ResolveLinkedFile(p.path("d2/x.xml"), "a.soc", p.directories(), fs)),
              "d2/a.soc");
    EXPECT_EQ(p.relative(bsp::ResolveLinkedFile(p.path("d2/x.xml"), "b.soc", p.directories(), fs)),
              "d1/b.soc");
}

} // namespace
