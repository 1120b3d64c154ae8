// Temporary named files over the real file system: each file is looked at through stat and read
// back with a separate stream, never through the object that wrote it.

#include "debug/threads/shader/temp_named_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets a parent directory of its own, and TearDown's rmdir removes it only when it is
// empty, so a test must delete what the object under test leaves behind.
class TempNamedFile : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset TMPDIR and an empty one both fall back to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/temp_named_test_XXXXXX";
        // mkdtemp overwrites the six X's in place, so the pattern holds the real name only after
        // this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << "cannot make the test's parent";
        parent_ = pattern;
        ::umask(022);
    }
    void TearDown() override { ::rmdir(parent_.c_str()); }

    // A file that cannot be opened also reads as the empty string, so a test that expects content
    // proves more than one that expects none.
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static bool Exists(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    }

    std::string parent_;
};

TEST_F(TempNamedFile, MakesTheFileWithMode0700InAFreshDirectory) {
    // A parent with a trailing slash must give the same names as one without: a single slash
    // before the directory's name.
    for (const std::string& parent : {parent_, parent_ + "/"}) {
        // The names are copied out because they are checked after the object has gone.
        std::string file, directory;
        {
            file_ops::basic_auto_temp_named<char> temp(parent, "a.c", "");
            file = temp.file_path();
            directory = temp.directory_path();
            // Seven more characters: the slash and the six that replace the X's.
            ASSERT_EQ(directory.size(), parent_.size() + 7) << directory;
            EXPECT_EQ(directory.substr(0, parent_.size() + 1), parent_ + "/");
            EXPECT_NE(directory, parent_ + "/XXXXXX");
            EXPECT_EQ(file, directory + "/a.c");
            struct stat st;
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            // The fixture's umask of 022 clears only the write bits of group and others, so an
            // owner-only mode of 0700 comes through whole.
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            ASSERT_EQ(::stat(directory.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        }
        EXPECT_FALSE(Exists(file));
        EXPECT_FALSE(Exists(directory));
    }
}

TEST_F(TempNamedFile, PrefixStartsTheDirectoryName) {
    file_ops::basic_auto_temp_named<char> temp(parent_, "s", "pre_");
    EXPECT_EQ(temp.directory_path().substr(0, parent_.size() + 5), parent_ + "/pre_");
    // One slash, the four characters of the prefix and six generated ones make 11.
    EXPECT_EQ(temp.directory_path().size(), parent_.size() + 11);
}

TEST_F(TempNamedFile, TwoFilesOfOneNameGetTwoDirectories) {
    file_ops::basic_auto_temp_named<char> first(parent_, "same", "");
    file_ops::basic_auto_temp_named<char> second(parent_, "same", "");
    EXPECT_NE(first.directory_path(), second.directory_path());
}

TEST_F(TempNamedFile, BuffersUntilFullOrFlushedAndThePlainFormKeepsTheFile) {
    std::string file, directory;
    const std::string small = "void main() {}\n";
    const std::string large(3000, 'x');
    {
        file_ops::basic_temp_named<char> temp(parent_, "keep.c", "");
        file = temp.file_path();
        directory = temp.directory_path();
        temp << small;
        // The 15 characters are still in the object's buffer, so the file is empty.
        EXPECT_EQ(Contents(file), "");
        temp << large;
        // Two full buffers have gone out; the last 967 characters wait.
        EXPECT_EQ(Contents(file), (small + large).substr(0, 2048));
        temp.flush();
        EXPECT_EQ(Contents(file), small + large);
        temp << "tail";
        temp.close();
        // A second close must do nothing, and the write after it must neither fail nor reach the
        // file.
        temp.close();
        EXPECT_EQ(Contents(file), small + large + "tail");
        temp << "after";
    }
    EXPECT_EQ(Contents(file), small + large + "tail");
    // The plain form deletes nothing, so the test removes the file first and then its directory,
    // which rmdir takes only when empty.
    EXPECT_EQ(::unlink(file.c_str()), 0);
    EXPECT_EQ(::rmdir(directory.c_str()), 0);
}

TEST_F(TempNamedFile, TheDestructorFlushesWhatWasWritten) {
    std::string file, directory;
    {
        file_ops::basic_temp_named<char> temp(parent_, "f", "");
        file = temp.file_path();
        directory = temp.directory_path();
        // Nine characters do not fill the buffer and nothing flushes it here, so only the
        // destructor can have written them.
        temp << "unflushed";
    }
    EXPECT_EQ(Contents(file), "unflushed");
    ::unlink(file.c_str());
    ::rmdir(directory.c_str());
}

TEST_F(TempNamedFile, CreationFailuresSayWhy) {
    try {
        file_ops::basic_auto_temp_named<char> temp(parent_ + "/missing", "a.c", "");
        // FAIL returns from the test, so the checks below run only after the expected exception.
        FAIL() << "no error for a missing parent";
    } catch (const file_ops::temp_creation_error& error) {
        EXPECT_STREQ(error.what(), "Unable to create temp dir : No such file or directory");
    }
    std::string leftover;
    try {
        // The parent exists, so the directory is made and it is opening the file under the absent
        // "sub" that fails.
        file_ops::basic_auto_temp_named<char> temp(parent_, "sub/a.c", "");
        FAIL() << "no error for a file in a missing directory";
    } catch (const file_ops::system_error& error) {
        EXPECT_STREQ(error.what(), "Unable to create temp file : No such file or directory");
    }
    // The directory made before the failure stays; the test's parent holds exactly it.
    std::ostringstream listing;
    for (const std::string& name : file_ops::list_directory(parent_)) {
        listing << name << ";";
        leftover = parent_ + "/" + name;
    }
    // One name of six characters and its semicolon make 7; a second entry would make 14.
    EXPECT_EQ(listing.str().size(), 7u) << listing.str();
    EXPECT_EQ(::rmdir(leftover.c_str()), 0);
}

} // namespace
