#include "library/package_locations.h"

#include "foundation/os/file_system.h"
#include "foundation/settings/user_config.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scoped_environment.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::scoped_environment;
using test_support::scratch_directory;
using Paths = std::vector<std::string>;

void MakeDirectory(const std::string& path) {
    ASSERT_TRUE(file_ops::make_directories(path, 0755)) << path;
}

void MakeFile(const std::string& path) {
    const std::string directory = path.substr(0, path.rfind('/'));
    if (!file_ops::is_directory(directory)) {
        MakeDirectory(directory);
    }
    std::ofstream(path) << "x";
}

// Writes an INI file with Python's configparser, as another program would: one section per
// {section, {key, value}...} row.
void WriteIni(const std::string& path, const std::vector<std::pair<std::string, Paths>>& sections) {
    std::vector<std::string> args = {path};
    for (const auto& [name, items] : sections) {
        args.push_back("[" + name);
        args.insert(args.end(), items.begin(), items.end());
    }
    test_support::run_python(R"(
import configparser, os, sys
parser = configparser.RawConfigParser()
parser.optionxform = str
section = None
for arg in sys.argv[2:]:
    if arg.startswith('['):
        section = arg[1:]
        parser.add_section(section)
    else:
        key, value = arg.split('=', 1)
        parser.set(section, key, value)
os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)
with open(sys.argv[1], 'w') as out:
    parser.write(out)
)",
                             args);
}

// Every "section|key=value" of an INI file as Python's configparser reads it: sections in file
// order, keys sorted, numbers ("max_size", "active") as Python reads them in any base.
// configparser refuses a file with a repeated section or key.
std::string ReadIni(const std::string& path) {
    return test_support::run_python(R"(
import configparser, sys
parser = configparser.RawConfigParser(strict=True)
parser.optionxform = str
with open(sys.argv[1]) as source:
    parser.read_file(source)
for section in parser.sections():
    for key, value in sorted(parser.items(section)):
        if key in ('max_size', 'active'):
            value = int(value, 0)
        print('%s|%s=%s' % (section, key, value))
)",
                                    {path});
}

// A home of its own for every test: no user or configuration directory from the environment,
// and the package's user-local base inside the home.
class PackageLocationsTest : public ::testing::Test {
protected:
    std::string Home(const std::string& relative = "") const { return home_.path() + relative; }
    std::string UserLocal() const { return Home(".local/opt/zelkin"); }
    std::string ZizFile() const { return Home(".com.zelkin/ziz_config"); }
    std::string NailFile() const { return Home(".com.zelkin/nail_config"); }

    scratch_directory home_;
    scoped_environment home_variable_{"HOME", home_.path().c_str()};
    scoped_environment home_path_{"HOMEPATH", home_.path().c_str()};
    scoped_environment user_home_{"ZELKIN_USER_HOME", nullptr};
    scoped_environment user_config_{"ZELKIN_USER_CONFIG", nullptr};
    file_ops::real_filesystem fs_;
};

TEST_F(PackageLocationsTest, BaseDirectoryPrefersAUserLocalPackage) {
    const struct {
        const char* what;
        Paths directories;
        Paths files;
        bool user_local;
    } cases[] = {
        {"nothing installed", {}, {}, false},
        {"hardware definitions", {"HardwareDefinition"}, {}, true},
        {"simulators only", {"Hardware Support/Simulators"}, {}, true},
        {"support without simulators", {"Hardware Support"}, {}, false},
        {"files, not directories",
         {"Hardware Support"},
         {"HardwareDefinition", "Hardware Support/Simulators"},
         false},
    };
    for (const auto& c : cases) {
        scratch_directory home;
        const scoped_environment home_path("HOMEPATH", home.path().c_str());
        for (const std::string& directory : c.directories) {
            MakeDirectory(home.path() + ".local/opt/zelkin/" + directory);
        }
        for (const std::string& file : c.files) {
            MakeFile(home.path() + ".local/opt/zelkin/" + file);
        }
        EXPECT_EQ(ZizBaseDirectory(fs_, PlatformKind::Linux),
                  c.user_local ? home.path() + ".local/opt/zelkin" : "/opt/zelkin")
            << c.what;
    }
}

TEST_F(PackageLocationsTest, WithoutAHomePathTheUserLocalBaseIsRelative) {
    const scoped_environment no_home_path("HOMEPATH", nullptr);
    const std::string kept = fs_.current_directory();
    scratch_directory elsewhere;
    MakeDirectory(Home(".local/opt/zelkin/HardwareDefinition"));
    ASSERT_TRUE(fs_.chdir(Home()));
    EXPECT_EQ(ZizBaseDirectory(fs_, PlatformKind::Linux), ".local/opt/zelkin");
    EXPECT_EQ(ZizHardwareDefinitionDirectory(zel::persistence::config_section("ZIZ"), "Path", fs_,
                                             PlatformKind::Linux),
              ".local/opt/zelkin/HardwareDefinition");
    ASSERT_TRUE(fs_.chdir(elsewhere.path()));
    EXPECT_EQ(ZizBaseDirectory(fs_, PlatformKind::Linux), "/opt/zelkin");
    ASSERT_TRUE(fs_.chdir(kept));
}

TEST_F(PackageLocationsTest, SearchListsKeepTheExistingDirectoriesInOrder) {
    const struct {
        const char* what;
        Paths directories;
        std::vector<std::pair<std::string, Paths>> ziz;
        Paths hardware_definitions;
        Paths simulators;
    } cases[] = {
        {"nothing anywhere", {}, {}, {}, {}},
        {"the user's own directories",
         {"zelkin/hwdefs", "zelkin/simulators"},
         {},
         {"zelkin/hwdefs"},
         {"zelkin/simulators"}},
        {"a user-local package with simulators only: its hardware definitions drop out",
         {"zelkin/hwdefs", ".local/opt/zelkin/Hardware Support/Simulators"},
         {},
         {"zelkin/hwdefs"},
         {".local/opt/zelkin/Hardware Support/Simulators"}},
        {"a complete user-local package",
         {".local/opt/zelkin/HardwareDefinition", ".local/opt/zelkin/Hardware Support/Simulators",
          "zelkin/simulators"},
         {},
         {".local/opt/zelkin/HardwareDefinition"},
         {"zelkin/simulators", ".local/opt/zelkin/Hardware Support/Simulators"}},
        {"configured directories replace the package's",
         {"defs", "ziz/Hardware Support/Simulators", ".local/opt/zelkin/HardwareDefinition"},
         {{"CoreDefs", {"Path=@defs"}}, {"Root", {"Path=@ziz"}}},
         {"defs"},
         {"ziz/Hardware Support/Simulators"}},
        {"configured directories that do not exist",
         {".local/opt/zelkin/HardwareDefinition", ".local/opt/zelkin/Hardware Support/Simulators"},
         {{"CoreDefs", {"Path=@missing"}}, {"Root", {"Path=@missing"}}},
         {},
         {}},
        {"empty configured values",
         {".local/opt/zelkin/HardwareDefinition"},
         {{"CoreDefs", {"Path="}}, {"Root", {"Other=@ziz"}}},
         {},
         {}},
    };
    for (const auto& c : cases) {
        scratch_directory home;
        const scoped_environment home_variable("HOME", home.path().c_str());
        const scoped_environment home_path("HOMEPATH", home.path().c_str());
        for (const std::string& directory : c.directories) {
            MakeDirectory(home.path() + directory);
        }
        if (!c.ziz.empty()) {
            auto sections = c.ziz;
            for (auto& section : sections) {
                for (std::string& item : section.second) {
                    const auto at = item.find('@');
                    if (at != std::string::npos) {
                        item.replace(at, 1, home.path());
                    }
                }
            }
            WriteIni(home.path() + ".com.zelkin/ziz_config", sections);
        }
        Paths hardware_definitions;
        for (const std::string& d : c.hardware_definitions) {
            hardware_definitions.push_back(home.path() + d);
        }
        Paths simulators;
        for (const std::string& d : c.simulators) {
            simulators.push_back(home.path() + d);
        }
        EXPECT_EQ(HardwareDefinitionDirectories(), hardware_definitions) << c.what;
        EXPECT_EQ(SimulatorDirectories(), simulators) << c.what;
    }
}

TEST_F(PackageLocationsTest, ConfiguredRootGetsTheSimulatorsBelowIt) {
    WriteIni(ZizFile(), {{"Root", {"Path=/data/ziz"}}, {"CoreDefs", {"Path=/data/defs"}}});
    const auto ziz = zel::persistence::config_section("ZIZ");
    EXPECT_EQ(ZizSimulatorDirectory(ziz, "Path", fs_, PlatformKind::Linux),
              "/data/ziz/Hardware Support/Simulators");
    EXPECT_EQ(ZizHardwareDefinitionDirectory(ziz, "Path", fs_, PlatformKind::Linux), "/data/defs");
    // Another key name falls back to the package's directories.
    EXPECT_EQ(ZizSimulatorDirectory(ziz, "Other", fs_, PlatformKind::Linux),
              "/opt/zelkin/Hardware Support/Simulators");
    EXPECT_EQ(ZizHardwareDefinitionDirectory(ziz, "Other", fs_, PlatformKind::Linux),
              "/opt/zelkin/HardwareDefinition");
}

TEST_F(PackageLocationsTest, UserDirectoryComesFromItsVariableOrTheHome) {
    scratch_directory own;
    MakeDirectory(own.path() + "hwdefs");
    MakeDirectory(Home("zelkin/hwdefs"));
    {
        const scoped_environment user_home("ZELKIN_USER_HOME", own.path().c_str());
        EXPECT_EQ(HardwareDefinitionDirectories(), Paths{own.path() + "hwdefs"});
    }
    {
        const scoped_environment user_home("ZELKIN_USER_HOME", "");
        EXPECT_EQ(HardwareDefinitionDirectories(), Paths{Home("zelkin/hwdefs")});
    }
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
        const scoped_environment no_home("HOME", home);
        for (auto list : {HardwareDefinitionDirectories, SimulatorDirectories}) {
            EXPECT_EQ(test_support::message_of<std::runtime_error>(list),
                      "HOME environment variable is not set");
        }
    }
}

TEST_F(PackageLocationsTest, FindsNamesInTheFirstDirectoryThatHoldsThem) {
    const std::string a = Home("a"), b = Home("b"), beside = Home("r");
    MakeFile(a + "/x.soc");
    MakeFile(b + "/x.soc");
    MakeFile(b + "/y.soc");
    MakeFile(b + "/sub/z.core_id");
    MakeFile(beside + "/y.soc");
    MakeFile(Home("target.soc"));
    ASSERT_EQ(::symlink("nowhere.soc", (a + "/dangling.soc").c_str()), 0);
    MakeFile(b + "/dangling.soc");
    ASSERT_EQ(::symlink((b + "/y.soc").c_str(), (a + "/linked.soc").c_str()), 0);
    const Paths list = {a, b};
    const struct {
        std::string referencing;
        std::string name;
        std::string found;
    } cases[] = {
        {"", "x.soc", a + "/x.soc"},
        {"", "y.soc", b + "/y.soc"},
        {"", "sub/z.core_id", b + "/sub/z.core_id"},
        {"", "missing.soc", "missing.soc"},
        {"", "", ""},
        {"", "/absolute/x.soc", "/absolute/x.soc"},
        {"", "\\absolute\\x.soc", "\\absolute\\x.soc"},
        {"", "c:x.soc", "c:x.soc"},
        {"", "dangling.soc", b + "/dangling.soc"},
        {"", "linked.soc", a + "/linked.soc"},
        {beside + "/board.xml", "y.soc", beside + "/y.soc"},
        {beside + "/board.xml", "x.soc", a + "/x.soc"},
        {beside + "\\board.xml", "y.soc", beside + "/y.soc"},
        {Home("nowhere/board.xml"), "x.soc", a + "/x.soc"},
    };
    for (const auto& c : cases) {
        const std::string found = c.referencing.empty()
                                      ? FindInDirectories(c.name, list, fs_)
                                      : FindBesideOrInDirectories(c.referencing, c.name, list, fs_);
        EXPECT_EQ(found, c.found) << c.referencing << " " << c.name;
    }
    // A referencing file without a directory part looks in the current directory first.
    const std::string kept = fs_.current_directory();
    ASSERT_TRUE(fs_.chdir(Home()));
    EXPECT_EQ(FindBesideOrInDirectories("board.xml", "target.soc", list, fs_), "target.soc");
    EXPECT_EQ(FindInDirectories("target.soc", {}, fs_), "target.soc");
    ASSERT_TRUE(fs_.chdir(kept));
}

TEST_F(PackageLocationsTest, ListsMatchingFilesSortedPerDirectoryFirstNameWins) {
    const std::string a = Home("a"), b = Home("b");
    for (const char* name : {"c.soc", "a.soc", "B.soc", "notes.txt", "x.soc.bak"}) {
        MakeFile(a + "/" + name);
    }
    for (const char* name : {"b.soc", "a.soc", "d.SOC", "e.core_id"}) {
        MakeFile(b + "/" + name);
    }
    EXPECT_EQ(ListFilesInDirectories("*.soc", {a, Home("missing"), b}, fs_),
              (Paths{a + "/B.soc", a + "/a.soc", a + "/c.soc", b + "/b.soc", b + "/d.SOC"}));
    EXPECT_EQ(ListFilesInDirectories("*.core_id", {a, b}, fs_), Paths{b + "/e.core_id"});
    EXPECT_EQ(ListFilesInDirectories("*.ini", {a, b}, fs_), Paths{});
    EXPECT_EQ(ListFilesInDirectories("*.soc", {}, fs_), Paths{});
}

TEST(UniqueByFileName, KeepsTheFirstOfEachExactFileName) {
    const struct {
        Paths paths;
        Paths kept;
    } cases[] = {
        {{}, {}},
        {{"/x/a.soc", "/y/a.soc", "/y/A.soc"}, {"/x/a.soc", "/y/A.soc"}},
        {{"d:\\q\\b.soc", "/r/b.soc", "b.soc", "c:b.soc"}, {"d:\\q\\b.soc"}},
        {{"c:a", "/a", "a/b", "b"}, {"c:a", "a/b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UniqueByFileName(c.paths), c.kept);
    }
}

// The stored choice is checked in the INI file with Python's configparser.
class ZizSettingsStore : public PackageLocationsTest {
protected:
    const VrellSerialNum probe_{VrellSerialNum::ZaZez, "00042"};
    const std::string section_ = "XQ Settings/" + probe_.ToString();
};

TEST_F(ZizSettingsStore, StoresOldestFirstAndLoadsMostRecentFirst) {
    ZIZSettings chosen(5);
    chosen.Add("/p/y.ziz");
    chosen.Add("/p/x.ziz");
    chosen.SetActive(true);
    StoreZIZSettings(probe_, chosen);
    EXPECT_EQ(ReadIni(NailFile()), section_ + "|@0=/p/y.ziz\n" + section_ + "|@1=/p/x.ziz\n" +
                                       section_ + "|active=1\n" + section_ + "|max_size=5\n");
    const ZIZSettings loaded = LoadZIZSettings(probe_);
    EXPECT_EQ(loaded.Entries(), (Paths{"/p/x.ziz", "/p/y.ziz"}));
    EXPECT_EQ(loaded.MaxSize(), 5u);
    EXPECT_TRUE(loaded.Active());
    EXPECT_EQ(CurrentZIZFile(probe_), "/p/x.ziz");
}

TEST_F(ZizSettingsStore, LoadsWhatAnotherProgramWrote) {
    Paths twelve;
    for (int k = 0; k < 12; ++k) {
        twelve.push_back("@" + std::to_string(k) + "=/f" + std::to_string(k));
    }
    twelve.push_back("max_size=10");
    twelve.push_back("active=7");
    const VrellSerialNum empty(VrellSerialNum::ZaZez, "00043");
    const VrellSerialNum zero_bound(VrellSerialNum::ZaZez, "00044");
    const VrellSerialNum inactive(VrellSerialNum::ZaZez, "00045");
    WriteIni(NailFile(),
             {{section_, twelve},
              {"XQ Settings/" + empty.ToString(), {"max_size=3", "active=1"}},
              {"XQ Settings/" + zero_bound.ToString(), {"max_size=0", "active=1", "@0=/z"}},
              {"XQ Settings/" + inactive.ToString(), {"active=0", "@0=/i"}}});

    const ZIZSettings loaded = LoadZIZSettings(probe_);
    EXPECT_EQ(loaded.Entries(),
              (Paths{"/f11", "/f10", "/f9", "/f8", "/f7", "/f6", "/f5", "/f4", "/f3", "/f2"}));
    EXPECT_TRUE(loaded.Active());

    for (const VrellSerialNum& defaults :
         {empty, zero_bound, VrellSerialNum(VrellSerialNum::ZaZez, "00046"), VrellSerialNum()}) {
        const ZIZSettings none = LoadZIZSettings(defaults);
        EXPECT_EQ(none.MaxSize(), 10u) << defaults;
        EXPECT_FALSE(none.Active()) << defaults;
        EXPECT_EQ(none.Size(), 0u) << defaults;
        EXPECT_EQ(CurrentZIZFile(defaults), "") << defaults;
    }
    EXPECT_EQ(LoadZIZSettings(inactive).Entries(), Paths{"/i"});
    EXPECT_EQ(CurrentZIZFile(inactive), "");
}

TEST_F(ZizSettingsStore, StoringReplacesOnlyTheProbesSection) {
    const VrellSerialNum other(VrellSerialNum::ZaZez, "00099");
    WriteIni(NailFile(), {{"User Options", {"MaxRetries=4"}},
                          {section_, {"@0=/old0", "@1=/old1", "@2=/old2", "stale=yes"}},
                          {section_ + "/below", {"deep=1"}},
                          {"XQ Settings/" + other.ToString(), {"@0=/theirs"}}});
    ZIZSettings chosen;
    chosen.Add("/new");
    StoreZIZSettings(probe_, chosen);
    EXPECT_EQ(ReadIni(NailFile()), "User Options|MaxRetries=4\n" + section_ + "|@0=/new\n" +
                                       section_ + "|active=0\n" + section_ + "|max_size=10\n" +
                                       "XQ Settings/" + other.ToString() + "|@0=/theirs\n");
}

TEST_F(ZizSettingsStore, InvalidProbeStoresNothing) {
    ZIZSettings chosen;
    chosen.Add("/new");
    StoreZIZSettings(VrellSerialNum(), chosen);
    EXPECT_FALSE(file_ops::exists(NailFile()));
}

TEST_F(ZizSettingsStore, AnUnwritableConfigurationIsReportedAndStoresNothing) {
    ZIZSettings chosen;
    chosen.Add("/new");
    const std::string blocker = Home("blocker");
    MakeFile(blocker);
    {
        const scoped_environment config("ZELKIN_USER_CONFIG", blocker.c_str());
        EXPECT_EQ(
            test_support::message_of<std::runtime_error>([&] { StoreZIZSettings(probe_, chosen); }),
            "Could not create directory " + blocker);
    }
    // A directory where the file should be.
    MakeDirectory(NailFile());
    const std::string failure = test_support::message_of<zel::persistence::error>(
        [&] { StoreZIZSettings(probe_, chosen); });
    EXPECT_EQ(failure.rfind("Could not ", 0), 0u) << failure;
    EXPECT_NE(failure.find(NailFile()), std::string::npos) << failure;
    EXPECT_EQ(LoadZIZSettings(probe_).Size(), 0u);
}

TEST_F(ZizSettingsStore, CreatesTheConfigurationDirectory) {
    ZIZSettings chosen;
    chosen.Add("/new");
    chosen.SetActive(true);
    StoreZIZSettings(probe_, chosen);
    struct stat st {};
    ASSERT_EQ(::stat(Home(".com.zelkin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Nobody but the user may read the settings.
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(CurrentZIZFile(probe_), "/new");
}

} // namespace
