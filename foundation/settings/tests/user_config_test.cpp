/*
 * Runs the topic configuration functions against real files below a home directory of the test's
 * own, steering them through HOME, ZELKIN_USER_HOME and ZELKIN_USER_CONFIG. The fixture derives a
 * topic and, separately, the file name it should map to, so tests can plant or inspect the file
 * without asking the code under test. Reading is expected to fall back to an empty section, saving
 * to report what failed, and updating to keep what other processes wrote. The last of these is
 * checked with forked children.
 */
#include "foundation/settings/user_config.h"

#include "foundation/settings/ini_section.h"
#include "foundation/settings/section_impl.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"

#include "foundation/tests/support/thrown_message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace persistence = zel::persistence;
using ::testing::IsEmpty;

// Gives each test its own home directory and puts the environment back afterwards.
class UserConfigTest : public ::testing::Test {
protected:
    // The expected file name is spelled out here rather than taken from config_file_path: for a
    // home directory called Ab1 the topic is "Topic Ab1" and the file topic_ab1_config.
    void SetUp() override {
        // A unique topic: nothing in /etc/zelkin can answer for it.
        topic_ = "Topic " + home_.filename().string();
        file_name_ = "topic_" + home_.filename().string() + "_config";
        for (char& c : file_name_) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }

    // Creates the parent directories first, since opening a stream does not. The temporary stream
    // is closed at the end of its statement, so the text is in the file before the caller reads
    // it.
    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    // The order of these members matters: home_ is computed from scratch_, and home_variable_ from
    // home_. Destruction runs the other way, so the variables go before the directory they point
    // to.
    test_support::scratch_directory scratch_;
    const fs::path home_ = fs::path(scratch_.path()).parent_path();
    test_support::scoped_environment home_variable_{"HOME", home_.c_str()};
    test_support::scoped_environment user_home_variable_{"ZELKIN_USER_HOME", nullptr};
    test_support::scoped_environment user_config_variable_{"ZELKIN_USER_CONFIG", nullptr};
    std::string topic_;
    std::string file_name_;
};

TEST_F(UserConfigTest, TopicsMapToLowerCaseFileNames) {
    // Only capitals and blanks change; the hyphen stays. An absolute topic takes the place of the
    // directory when the two are joined, so /d is gone from the last path.
    const struct {
        const char* topic;
        const char* path;
    } cases[] = {
        {"ZIZ", "/d/ziz_config"},
        {"XQ-tools", "/d/xq-tools_config"},
        {"My Topic", "/d/my_topic_config"},
        {"/abs", "/abs_config"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(persistence::config_file_path("/d", c.topic), c.path);
    }
}

TEST_F(UserConfigTest, DirectoriesComeFromTheEnvironment) {
    EXPECT_EQ(persistence::home_directory(), home_.string());
    EXPECT_EQ(persistence::user_home_directory(), (home_ / "zelkin").string());
    EXPECT_EQ(persistence::user_home_path("lib"), (home_ / "zelkin/lib").string());
    EXPECT_EQ(persistence::user_config_root(), (home_ / ".com.zelkin").string());
    ::setenv("ZELKIN_USER_CONFIG", "", 1);
    ::setenv("ZELKIN_USER_HOME", "", 1);
    // Variables set to the empty text give the same defaults as variables that are not set.
    EXPECT_EQ(persistence::user_config_root(), (home_ / ".com.zelkin").string());
    EXPECT_EQ(persistence::user_home_directory(), (home_ / "zelkin").string());
    ::setenv("ZELKIN_USER_CONFIG", "/cfg", 1);
    ::setenv("ZELKIN_USER_HOME", "/tools", 1);
    ::unsetenv("HOME");
    // With both directories configured HOME is not consulted, so these calls succeed without it
    // while home_directory itself throws.
    EXPECT_EQ(persistence::user_config_root(), "/cfg");
    EXPECT_EQ(persistence::user_home_path("lib"), "/tools/lib");
    EXPECT_EQ(test_support::message_of<std::runtime_error>([] { persistence::home_directory(); }),
              "HOME environment variable is not set");
}

TEST_F(UserConfigTest, ConfiguredDirectoryIsReadFirst) {
    const fs::path configured = home_ / "cfg";
    // Both places hold the topic with different values, so the value read tells which file was
    // used.
    write(configured / file_name_, "[s]\nk=configured\n");
    write(home_ / ".com.zelkin" / file_name_, "[s]\nk=default\n");
    ::setenv("ZELKIN_USER_CONFIG", configured.c_str(), 1);
    EXPECT_EQ((persistence::config_section(topic_) / "s").get("k"), "configured");
    EXPECT_EQ((persistence::user_config_section(topic_) / "s").get("k"), "configured");
    ::setenv("ZELKIN_USER_CONFIG", "", 1);
    // An emptied variable brings back the default directory, and with it the other file.
    EXPECT_EQ((persistence::config_section(topic_) / "s").get("k"), "default");
}

TEST_F(UserConfigTest, MissingFilesGiveAnEmptySectionInMemory) {
    // Each section is a copy, because the elements of a braced list are const and set needs one it
    // can change.
    for (auto section :
         {persistence::config_section(topic_), persistence::user_config_section(topic_),
          persistence::system_config_section(topic_)}) {
        EXPECT_THAT(section.section_names(), IsEmpty());
        EXPECT_THAT(section.value_names(), IsEmpty());
        section.set("k", "v");
        EXPECT_EQ(section.get("k"), "v");
    }
    // Neither the reads nor the edits in memory may create the directory; that is left to saving.
    EXPECT_FALSE(fs::exists(home_ / ".com.zelkin"));
    ::unsetenv("HOME");
    // Without HOME the user's directory cannot even be named; that failure too must end in an
    // empty section, not in an exception.
    EXPECT_THAT(persistence::config_section(topic_).value_names(), IsEmpty());
}

TEST_F(UserConfigTest, AFileThatFailsToReadCountsAsMissing) {
    const fs::path file = home_ / ".com.zelkin" / file_name_;
    // The file imports itself, and the load is expected to fail as a whole: even k, which stands
    // before the import line, must not show up.
    write(file, "k=v\n#import " + file.string() + "\n");
    EXPECT_THAT(persistence::user_config_section(topic_).value_names(), IsEmpty());
    EXPECT_THAT(persistence::config_section(topic_).value_names(), IsEmpty());
}

TEST_F(UserConfigTest, SavingCreatesAPrivateDirectoryAndReadsBack) {
    // This mask takes away only write permission for others, so a directory made with 0777 would
    // end up as 0775 and fail the check below. The mask belongs to the whole process and is put
    // back right after the save.
    const mode_t previous_mask = ::umask(002);
    auto settings = persistence::make_section_impl();
    (settings / "paths").set("xqtiny", "/opt/xq/lib");
    persistence::save_user_config(topic_, settings);
    ::umask(previous_mask);
    struct stat status;
    // A fatal check, because status holds nothing usable when stat fails.
    ASSERT_EQ(::stat((home_ / ".com.zelkin").c_str(), &status), 0);
    // The mask 07777 drops the file type bits and keeps the permission bits.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_regular_file(home_ / ".com.zelkin" / file_name_));
    EXPECT_EQ((persistence::config_section(topic_) / "paths").get("xqtiny"), "/opt/xq/lib");
    // Saving again replaces the file in the existing directory.
    (settings / "paths").set("xqtiny", "/new");
    persistence::save_user_config(topic_, settings);
    EXPECT_EQ((persistence::config_section(topic_) / "paths").get("xqtiny"), "/new");
}

TEST_F(UserConfigTest, SavingReportsWhatStandsInTheWay) {
    auto settings = persistence::make_section_impl();
    settings.set("k", "v");
    ::setenv("ZELKIN_USER_CONFIG", (home_ / "cfg").c_str(), 1);
    ::unsetenv("HOME");
    // The configured directory needs no HOME.
    persistence::save_user_config(topic_, settings);
    EXPECT_TRUE(fs::is_regular_file(home_ / "cfg" / file_name_));

    ::unsetenv("ZELKIN_USER_CONFIG");
    // With neither variable left there is no directory to save in, and the error from
    // home_directory comes through unchanged.
    EXPECT_EQ(test_support::message_of<std::runtime_error>(
                  [&] { persistence::save_user_config(topic_, settings); }),
              "HOME environment variable is not set");

    // A plain file stands where the directory should be, so creating it fails and the check
    // afterwards finds no directory. The reading side meets the same file below but reports that
    // it could not open it.
    const fs::path blocked = home_ / "blocked";
    write(blocked, "a file, not a directory");
    ::setenv("ZELKIN_USER_CONFIG", blocked.c_str(), 1);
    EXPECT_EQ(test_support::message_of<std::runtime_error>(
                  [&] { persistence::save_user_config(topic_, settings); }),
              "Could not create directory " + blocked.string());
    EXPECT_EQ(
        test_support::message_of<std::runtime_error>([] { persistence::user_config_directory(); }),
        "Could not open directory " + blocked.string());

    ::setenv("ZELKIN_USER_CONFIG", (home_ / "cfg").c_str(), 1);
    const std::string target = (home_ / "cfg" / file_name_).string();
    // The first save in this test left a file here. It has to go before a directory of that name
    // can be made; the entry inside keeps that directory from being empty.
    fs::remove(target);
    fs::create_directories(fs::path(target) / "in the way");
    try {
        persistence::save_user_config(topic_, settings);
        ADD_FAILURE() << "saved over a directory";
    } catch (const persistence::error& e) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the rest of the message is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Could not replace file : " + target, 0), 0u)
            << e.what();
    }
}

TEST_F(UserConfigTest, UpdatesBuildOnTheFileAsItIsNow) {
    // What another process saved after this one last read is kept.
    auto settings = persistence::make_section_impl();
    settings.set("theirs", "1");
    persistence::save_user_config(topic_, settings);
    // The callback is handed what the file holds, not an empty section, and its edit is added to
    // that.
    persistence::update_user_config(topic_, [](persistence::iosection& now) {
        EXPECT_EQ(now.get("theirs"), "1");
        (now / "probe").set("mine", "2");
    });
    const persistence::iosection read = persistence::user_config_section(topic_);
    EXPECT_EQ(read.get("theirs"), "1");
    EXPECT_EQ((read / "probe").get("mine"), "2");
    struct stat status;
    // The lock file stays behind after the update. Its mode must give group and others no access.
    ASSERT_EQ(::stat((home_ / ".com.zelkin" / (file_name_ + ".lock")).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0u);
    // A change that throws leaves the file as it was.
    EXPECT_THROW(persistence::update_user_config(topic_,
                                                 [](persistence::iosection& now) {
                                                     // The edit reaches only the section in memory; the
                                                     // exception leaves before anything is written, so
                                                     // the file keeps 1.
                                                     now.set("theirs", "changed");
                                                     throw std::runtime_error("refused");
                                                 }),
                 std::runtime_error);
    EXPECT_EQ(persistence::user_config_section(topic_).get("theirs"), "1");
}

TEST_F(UserConfigTest, ConcurrentProcessesLoseNoUpdate) {
    // Each child adds its own keys one update at a time; every key of every child is there at
    // the end. A read, edit and save without the lock loses some of them.
    constexpr int children = 6;
    // That makes 6 * 25 = 150 updates of one file. No two write the same key, so a lost update
    // shows as a missing key.
    constexpr int updates = 25;
    std::vector<pid_t> started;
    for (int child = 0; child < children; ++child) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must not leave this block: an exception or a return would carry it on into the
        // parent's part of the test. It therefore turns every exception into exit status 1 and
        // ends with _exit, which runs no destructors, so the fixture's clean-up is left to the
        // parent.
        if (pid == 0) {
            int status = 0;
            try {
                for (int update = 0; update < updates; ++update) {
                    persistence::update_user_config(topic_, [&](persistence::iosection& now) {
                        (now / ("child " + std::to_string(child)))
                            .set("key " + std::to_string(update), "x");
                    });
                }
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        started.push_back(pid);
    }
    // All children are waited for before the file is read, so the counts below are final. A child
    // that caught an exception fails here by its status.
    for (const pid_t pid : started) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const persistence::iosection read = persistence::user_config_section(topic_);
    for (int child = 0; child < children; ++child) {
        // Each child has its own section, with key 0 to key 24 when nothing was lost.
        EXPECT_EQ((read / ("child " + std::to_string(child))).value_names().size(),
                  static_cast<std::size_t>(updates))
            << child;
    }
}

TEST_F(UserConfigTest, TheSystemDirectoryIsFixed) {
    // The path cannot be redirected, so the expected result depends on whether the machine has the
    // directory.
    if (fs::is_directory("/etc/zelkin")) {
        EXPECT_EQ(persistence::system_config_directory(), "/etc/zelkin");
    } else {
        EXPECT_EQ(test_support::message_of<std::runtime_error>(
                      [] { persistence::system_config_directory(); }),
                  "Could not open directory /etc/zelkin");
    }
}

} // namespace
