#include "scripting/operations/loading/replacing_file.h"

#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace {

using Scripting::ReplacingFile;

class ReplacingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/xq_replacing_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        for (const std::string& name : Names()) {
            std::remove((folder + "/" + name).c_str());
        }
        ::rmdir(folder.c_str());
    }

    std::set<std::string> Names() const {
        std::set<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    names.insert(name);
                }
            }
            ::closedir(dir);
        }
        return names;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    std::string folder;
};

TEST_F(ReplacingFileTest, AnUncommittedWriteLeavesTheOldFileAndNoTrace) {
    const std::string file = folder + "/saved.bin";
    Write(file, "old contents");
    {
        ReplacingFile replacement(file);
        EXPECT_EQ(replacement.temporaryPath().rfind(folder + "/", 0), 0u);
        Write(replacement.temporaryPath(), "half written");
        EXPECT_EQ(Names().size(), 2u);
    }
    EXPECT_EQ(Read(file), "old contents");
    EXPECT_EQ(Names(), std::set<std::string>{"saved.bin"});
}

TEST_F(ReplacingFileTest, ACommitReplacesTheFileAndKeepsItsMode) {
    const std::string file = folder + "/saved.bin";
    Write(file, "old contents");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    {
        ReplacingFile replacement(file);
        Write(replacement.temporaryPath(), "new");
        replacement.Commit();
    }
    EXPECT_EQ(Read(file), "new");
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(), std::set<std::string>{"saved.bin"});
}

TEST_F(ReplacingFileTest, ALinkStaysALinkToTheReplacedFile) {
    const std::string file = folder + "/real.bin";
    const std::string link = folder + "/link.bin";
    Write(file, "old");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    {
        ReplacingFile replacement(link);
        Write(replacement.temporaryPath(), "through the link");
        replacement.Commit();
    }
    struct stat status {};
    ASSERT_EQ(::lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(Read(file), "through the link");
}

TEST_F(ReplacingFileTest, AMissingFolderFailsWithTheFilesName) {
    const std::string file = folder + "/no/such/saved.bin";
    try {
        ReplacingFile replacement(file);
        FAIL() << "made " << replacement.temporaryPath();
    } catch (const Scripting::Error& error) {
        EXPECT_EQ(std::string(error.what()), "Failed to open binary file '" + file + "'.");
    }
    EXPECT_TRUE(Names().empty());
}

} // namespace
