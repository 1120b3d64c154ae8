/*
 * Exercises INI text as a tree of sections: loading it, descending by path, editing, and saving it
 * again. The in-memory tests turn a string into a section with load_text and back with save_text,
 * so the exact text of a save can be compared and loaded a second time. The IniSectionFiles tests
 * go through real files in a scratch directory and list that directory afterwards, which would
 * show a temporary file left behind. Many tests set a descent through isection, which throws when
 * a section is missing, against one through iosection, which does not.
 */
#include "foundation/settings/ini_section.h"

#include "foundation/settings/command_line_section.h"
#include "foundation/settings/section_impl.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/text/strings.h"

#include "foundation/tests/support/thrown_message.h"
#include <boost/optional/optional_io.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using test_support::message_of;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zel::escape;
using zel::persistence::iosection;
using zel::persistence::isection;

// The stream is gone once this returns, while the tests go on to query and edit the section, so
// the section must not depend on the stream.
iosection load_text(const std::string& text) {
    std::istringstream in(text);
    return zel::persistence::load_ini(in, zel::default_import_opener, zel::default_import_resolver);
}

// Accepts a nested section too, which is then written as if it were the top level, without a
// header for itself.
std::string save_text(const isection& section) {
    std::ostringstream out;
    zel::persistence::save_ini(out, section);
    return out.str();
}

class IniSectionFiles : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The stream is a temporary, so the text is flushed and the file closed before the path is
    // returned. Binary mode keeps the line ends as given.
    std::string file(const std::string& name, const std::string& text) {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }
    // A directory iterator gives entries in no specified order, so they are sorted here to let the
    // tests compare against a fixed list.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    iosection load(const std::string& p) {
        return zel::persistence::load_ini_file(p, zel::default_import_opener,
                                               zel::default_import_resolver);
    }

    test_support::scratch_directory scratch_;
    // Built from scratch_, so it has to stay declared after it: members are initialised in
    // declaration order.
    const fs::path dir_ = fs::path(scratch_.path()).parent_path();
};

TEST(IniSectionTest, NestedHeadersBecomeNestedSections) {
    const iosection top = load_text("[Sim/Core]\nx=1\n[a/b/c]\ny=2\n[a//d]\nz=3\n");
    // Names are ordered without regard to case, which puts "a" before "Sim"; in byte order the
    // capital would come first.
    EXPECT_THAT(top.section_names(), ElementsAre("a", "Sim"));
    EXPECT_THAT((isection(top) / "Sim").section_names(), ElementsAre("Core"));
    EXPECT_EQ((isection(top) / "Sim/Core").get("x"), "1");
    // No [a/b] header, yet b is a child of a; [a//d] adds no empty name.
    EXPECT_THAT((isection(top) / "a").section_names(), ElementsAre("b"));
    EXPECT_EQ((isection(top) / "a/b/c").get("y"), "2");
    EXPECT_THAT((isection(top) / "a").value_names(), IsEmpty());
}

// A read descent must spell a name as it is listed, so "sim" is refused when the header says
// "Sim". A descent through the iosection matches without regard to case and reaches the existing
// section rather than starting a second one.
TEST(IniSectionTest, ReadDescentsCompareNamesExactlyAndTheDocumentDoesNot) {
    iosection top = load_text("[Sim/Core]\nx=1\n");
    EXPECT_EQ(message_of<zel::persistence::error>([&] { isection(top) / "sim"; }),
              "Section 'sim' not found");
    // Children are found whatever the case of their parent's name, as the document finds them.
    EXPECT_THAT((top / "sim").section_names(), ElementsAre("Core"));
    EXPECT_EQ((top / "sim/core").get("x"), "1");
    EXPECT_EQ((top / "Sim/Core").get("X"), "1");
    // A child that headers spell in two cases is listed, and reached, as the first spells it.
    const iosection two = load_text("[Core/x]\nk=1\n[core/y]\nk=2\n");
    EXPECT_THAT(two.section_names(), ElementsAre("Core"));
    EXPECT_EQ(message_of<zel::persistence::error>([&] { isection(two) / "core"; }),
              "Section 'core' not found");
    EXPECT_THAT((isection(two) / "Core").section_names(), ElementsAre("x", "y"));
    // The message names the part of the path that failed, not the whole path.
    EXPECT_EQ(message_of<zel::persistence::error>([&] { isection(two) / "Core" / "z"; }),
              "Section 'z' not found");
}

TEST(IniSectionTest, EachChildIsListedOnceAndReachedWhateverTheCaseOfItsHeaders) {
    // A sibling that sorts between a section and its children, and headers that spell the
    // parent in another case, must neither list a child twice nor hide it.
    const iosection siblings = load_text("[one]\n[one-x]\n[one/t]\nk=v\n");
    EXPECT_THAT(siblings.section_names(), ElementsAre("one", "one-x"));
    EXPECT_THAT((isection(siblings) / "one").section_names(), ElementsAre("t"));

    const iosection mixed = load_text("[Core]\nk=1\n[core/x]\nk=2\n[a/b]\nv=1\n[A/c]\nv=2\n");
    EXPECT_THAT((isection(mixed) / "Core").section_names(), ElementsAre("x"));
    // [a/b] and [A/c] share one parent, listed under the first spelling, so both children turn up
    // under "a".
    EXPECT_THAT((isection(mixed) / "a").section_names(), ElementsAre("b", "c"));
    // Nothing is lost on the way through a save.
    const iosection again = load_text(save_text(mixed));
    EXPECT_EQ((isection(again) / "Core/x").get("k"), "2");
    EXPECT_EQ((isection(again) / "a/c").get("v"), "2");
}

TEST(IniSectionTest, ChildrenAreListedInTheOrderOfTheirNamesBeforeAndAfterASave) {
    // A "/" sorts after " ", "-" and control characters, so the headers of a section's children
    // sort after those of a sibling whose name extends the section's; an empty header of the
    // section itself, which a save leaves out, sorts before both.
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"[one-x]\nk=1\n[one/t]\nk=2\n", {"one", "one-x"}},
        {"[one]\n[one-x]\nk=1\n[one/t]\nk=2\n", {"one", "one-x"}},
        {"[Sim 2]\nsim=a\n[Sim/raw]\nk=1\n[Sim]\n", {"Sim", "Sim 2"}},
        {"[one\x10]\nb=2\n[one/\x8d]\nb=2\n[one]\n", {"one", "one\x10"}},
        {"[B/x]\nk=1\n[a]\nk=2\n[b-]\nk=3\n", {"a", "B", "b-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(escape(c.text));
        const iosection loaded = load_text(c.text);
        EXPECT_EQ(loaded.section_names(), c.names);
        // The save drops empty headers such as [one], so an order that depended on them would
        // change in this second load.
        EXPECT_EQ(load_text(save_text(loaded)).section_names(), c.names);
    }
}

// In a loaded document add replaces instead of appending, and a key ignores case but keeps its
// first spelling. "Port=1" followed by "port" 2 and "PORT" 3 therefore ends as the single line
// "Port=3".
TEST(IniSectionTest, OneValuePerKeyWithNumbersAsText) {
    iosection top = load_text("Port=1\n");
    top.add("port", "2");
    top.add("PORT", "3");
    EXPECT_THAT(top.get_all("port"), ElementsAre("3"));
    EXPECT_THAT(top.value_names(), ElementsAre("Port"));
    top.set_uint32("n", 255);
    EXPECT_EQ(top.get("N"), "0xff");
    EXPECT_EQ(top.get_uint32("n"), 255u);
    EXPECT_THAT(top.get_all("missing"), IsEmpty());
    EXPECT_EQ(save_text(top), "n=0xff\nPort=3\n");
}

// A section object holds the values as they were when it was made. A write goes to the writer's
// own copy and to the document, so early keeps "old" and lacks "added", while a new descent from
// top sees the changes.
TEST(IniSectionTest, EachObjectReadsFromTheCopyItWasMadeWith) {
    iosection top = load_text("[s]\nk=old\n");
    iosection early = top / "s";
    iosection writer = top / "s";
    writer.set("k", "new");
    writer.set("added", "1");
    EXPECT_EQ(writer.get("k"), "new");
    EXPECT_EQ(early.get("k"), "old");
    EXPECT_FALSE(early.find("added"));
    EXPECT_EQ((top / "s").get("k"), "new");
    writer.erase("k");
    EXPECT_FALSE((top / "s").find("k"));
}

TEST(IniSectionTest, NewSectionsEnterTheDocumentWithTheirFirstValue) {
    iosection top = load_text("a=1\n");
    iosection created = top / "fresh/deeper";
    // The descent alone leaves no trace in the document; the section appears with the first set.
    EXPECT_EQ(save_text(top), "a=1\n");
    EXPECT_THAT(top.section_names(), IsEmpty());
    created.set("k", "v");
    // The list of sections follows the document as it stands now, although top was made before
    // "fresh" existed.
    EXPECT_THAT(top.section_names(), ElementsAre("fresh"));
    EXPECT_EQ(save_text(top), "a=1\n[fresh/deeper]\nk=v\n");
    // Erasing "fresh" takes [fresh/deeper] with it, even though "fresh" has no header of its own.
    top.erase_section("fresh");
    EXPECT_THAT(top.section_names(), IsEmpty());
    EXPECT_EQ(save_text(top), "a=1\n");
}

// The tree from make_section_impl can hold several values per key and tells "Key" from "KEY", but
// INI text does neither. Saving has to merge them, and the last value wins: port is added as 8000
// and then 8001, and 8001 is written.
TEST(IniSectionTest, SavingAnyTreeWritesTopLevelFirstAndLeavesEmptySectionsOut) {
    iosection tree = zel::persistence::make_section_impl();
    tree.set("name", "probe");
    (tree / "net").set("port", "8000");
    (tree / "net").add("port", "8001");
    (tree / "empty");
    (tree / "case").set("Key", "first");
    (tree / "case").set("KEY", "second");
    // Keys listed in byte order: "KEY" comes first and gives the spelling, "Key" the value.
    EXPECT_EQ(save_text(tree), "name=probe\n[case]\nKEY=first\n[net]\nport=8001\n");
    EXPECT_EQ(save_text(isection(tree) / "net"), "port=8001\n");
}

TEST(IniSectionTest, CommandLineValuesSaveWithTheLastOccurrence) {
    const isection args = zel::persistence::parse_command_line({"-port=1", "-port=2", "file"});
    // An argument without a dash is stored under the empty key, so "file" is written as "=file".
    EXPECT_EQ(save_text(args), "=file\nport=2\n");
}

TEST(IniSectionTest, BooleanTextsPassThroughUnchanged) {
    // The settings code reads the texts; the sections must keep them as written, and keep an
    // empty value apart from a missing one.
    const iosection file = load_text("a=yes\nb=\nc=Off\nd=Disabled\ne=2\nf\n");
    const struct {
        const char* key;
        boost::optional<std::string> text;
    } cases[] = {{"a", std::string("yes")},      {"b", std::string()},    {"c", std::string("Off")},
                 {"d", std::string("Disabled")}, {"e", std::string("2")}, {"f", boost::none}};
    for (const auto& c : cases) {
        EXPECT_EQ(file.find(c.key), c.text) << c.key;
    }
    const isection args = zel::persistence::parse_command_line({"-flag", "-other=enable"});
    iosection merged = load_text("flag=no\n");
    zel::persistence::copy_section(merged, args);
    // "-flag" carries an empty value. It must replace the "no" from the file and come back from a
    // save as empty, not as missing.
    EXPECT_EQ(merged.find("flag"), std::string());
    EXPECT_EQ(load_text(save_text(merged)).find("flag"), std::string());
    EXPECT_EQ(load_text(save_text(merged)).get("other"), "enable");
}

TEST_F(IniSectionFiles, SaveAndLoadRoundTripThroughAFile) {
    iosection tree = zel::persistence::make_section_impl();
    tree.set("multi", "line one\nline two\n");
    tree.set("escapes", "\ta\\b\r");
    (tree / "Sim/Core").set("x", "1");
    const std::string p = path("round.ini");
    zel::persistence::save_ini_file(p, tree);
    // A tab, a backslash and a carriage return are written as escapes. A line break inside a value
    // becomes \n followed by a backslash that continues the value on the next line; the break at
    // the very end needs no continuation.
    EXPECT_EQ(test_support::file_contents(p),
              "escapes=\\ta\\\\b\\r\nmulti=line one\\n\\\nline two\\n\n[Sim/Core]\nx=1\n");
    const iosection back = load(p);
    EXPECT_EQ(back.get("multi"), "line one\nline two\n");
    EXPECT_EQ(back.get("escapes"), "\ta\\b\r");
    EXPECT_EQ((isection(back) / "Sim/Core").get("x"), "1");
    EXPECT_THAT(entries(), ElementsAre("round.ini"));
}

TEST_F(IniSectionFiles, LoadAndSaveFailuresNameThePath) {
    const std::string missing = path("missing.ini");
    EXPECT_EQ(message_of<zel::persistence::error>([&] { load(missing); }),
              "Could not load file : " + missing);
    // A directory is refused with the same message as a missing file.
    EXPECT_EQ(message_of<zel::persistence::error>([&] { load(dir_.string()); }),
              "Could not load file : " + dir_.string());
    const std::string nowhere = path("no/such/dir/x.ini");
    EXPECT_EQ(message_of<zel::persistence::error>([&] {
                  zel::persistence::save_ini_file(nowhere, zel::persistence::make_section_impl());
              }),
              "Could not save file : " + nowhere);
}

TEST_F(IniSectionFiles, ARefusedValueLeavesTheOldFileAlone) {
    const std::string p = file("keep.ini", "old=1\n");
    const isection args = zel::persistence::parse_command_line({"-dir=C:\\tools\\"});
    // The refusal has to come before the target is replaced, so keep.ini still holds its old line.
    // The message shows the value escaped, with its backslashes doubled, and '' stands for the top
    // level.
    EXPECT_EQ(
        message_of<zel::persistence::error>([&] { zel::persistence::save_ini_file(p, args); }),
        "Cannot save the value of 'dir' in section '': the value 'C:\\\\tools\\\\' would "
        "not read back unchanged");
    EXPECT_EQ(test_support::file_contents(p), "old=1\n");
    EXPECT_THAT(entries(), ElementsAre("keep.ini"));
}

TEST_F(IniSectionFiles, ReplacingKeepsTheModeAndALinkAndRefusesAReadOnlyFile) {
    iosection tree = zel::persistence::make_section_impl();
    tree.set("k", "new");
    const std::string target = file("target.ini", "k=old\n");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    fs::create_symlink(target, path("link.ini"));
    // Saving through the link must update the file it points to. Putting a new file in place of
    // the link itself would leave target.ini with the old text.
    zel::persistence::save_ini_file(path("link.ini"), tree);
    EXPECT_TRUE(fs::is_symlink(path("link.ini")));
    EXPECT_EQ(test_support::file_contents(target), "k=new\n");
    struct stat status;
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The mask drops the file-type bits and leaves the permission bits, which must still be the
    // 0640 set above.
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    if (::geteuid() != 0) {
        // Root may write anything, so the refusal shows only for other users.
        const std::string locked = file("locked.ini", "k=old\n");
        ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
        EXPECT_EQ(message_of<zel::persistence::error>(
                      [&] { zel::persistence::save_ini_file(locked, tree); }),
                  "Could not save file : " + locked);
        EXPECT_EQ(test_support::file_contents(locked), "k=old\n");
    }
    EXPECT_THAT(entries(), ElementsAre("link.ini", "target.ini"));
}

TEST_F(IniSectionFiles, AWriteErrorIsReportedAndTheOldFileKept) {
    const std::string p = file("big.ini", "old=1\n");
    iosection tree = zel::persistence::make_section_impl();
    // 65536 bytes, well over the 4096-byte limit set below, so the write cannot complete.
    tree.set("big", std::string(64 * 1024, 'x'));
    // A file-size limit makes the write fail part-way, as a full disk would.
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the code can report.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowering just the soft limit leaves the hard limit alone, so the old value can be restored
    // without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The message is kept and checked later, so that the limit and the signal handler are restored
    // before the expectations run.
    const std::string message =
        message_of<zel::persistence::error>([&] { zel::persistence::save_ini_file(p, tree); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_EQ(message, "Could not write file : " + p + ": File too large");
    EXPECT_EQ(test_support::file_contents(p), "old=1\n");
    EXPECT_THAT(entries(), ElementsAre("big.ini"));
}

TEST(IniSectionTest, AFailingStreamIsReported) {
    std::ostringstream out;
    // A standard stream does not throw on failure unless asked to, so save_ini has to look at the
    // stream's state to notice this.
    out.setstate(std::ios::badbit);
    EXPECT_EQ(message_of<zel::persistence::error>([&] {
                  zel::persistence::save_ini(out, zel::persistence::parse_settings("a=1", ";"));
              }),
              "Could not write the settings to the stream");
}

} // namespace
