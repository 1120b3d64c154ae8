#include "foundation/settings/ini_document.h"
#include "foundation/settings/section.h"
#include "foundation/tests/support/scratch_directory.h"

#include <boost/function.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zel::LineNumberedSettings;
using zel::ProgramSettings;

ProgramSettings read_text(const std::string& text) {
    std::istringstream in(text);
    return ProgramSettings(in, ";#", zel::default_import_opener, zel::default_import_resolver);
}

std::string write_text(const ProgramSettings& document) {
    std::ostringstream out;
    document.write(out);
    return out.str();
}

class IniFiles : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& text) {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    test_support::scratch_directory scratch_;
    const fs::path dir_ = fs::path(scratch_.path()).parent_path();
};

TEST(IniDocumentTest, ReadsValuesHeadersAndIgnoresTheRest) {
    const ProgramSettings doc = read_text("a=1\n[s]\nb = two words \nB=3\n; c=4\n  d=5\ne\n"
                                          "# f=6\n  ;g=7\n\n=empty key\n[]\nh=top\n");
    EXPECT_EQ(doc.get("", "a", "-"), "1");
    EXPECT_EQ(doc.get("", "h", "-"), "top");
    EXPECT_EQ(doc.get("s", "b", "-"), "two words");
    EXPECT_EQ(doc.get("S", "B", "-"), "two words");
    EXPECT_EQ(doc.get("s", "d", "-"), "5");
    EXPECT_EQ(doc.get("s", ";g", "-"), "7");
    EXPECT_EQ(doc.get("s", "", "-"), "empty key");
    EXPECT_EQ(doc.get("s", "c", "-"), "-");
    EXPECT_EQ(doc.get("s", "f", "-"), "-");
    EXPECT_EQ(doc.get("missing", "a", "-"), "-");
    EXPECT_EQ(doc.values("s").size(), 4u);
    EXPECT_THAT(doc.section_names(), ElementsAre("s"));
}

TEST(IniDocumentTest, HeadersCountOnlyWhenTheyFillTheWholeLine) {
    const ProgramSettings doc =
        read_text("[s]\nx=1\n[t] \ny=2\n [u]\nz=3\n[S]\nx=ignored\nw=4\n[t]\r\nv=5\n");
    EXPECT_EQ(doc.values("s").size(), 5u);
    EXPECT_EQ(doc.get("s", "y", "-"), "2");
    EXPECT_EQ(doc.get("s", "w", "-"), "4");
    EXPECT_EQ(doc.get("s", "x", "-"), "1");
    EXPECT_THAT(doc.section_names(), ElementsAre("s"));
}

TEST(IniDocumentTest, ContinuationLinesAndEscapes) {
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"k=x\\\n  y\n", "x  y"},
        {"k=a\\tb\\\\c\n", "a\tb\\c"},
        {"k=\\n\\r\\v\\q\\\\n\n", "\n\r\vq\\n"},
        {"k=one\\n\\\ntwo\n", "one\ntwo"},
        {"k=x\\\\\\", "x\\"}, // the file ends in a continuation
        {"k=end\\", "end"},
        {"k=\\\n\\\n\\\nv\n", "v"},
        {"k\\\n=split key\n", "split key"},
        {"k=crlf\r\n", "crlf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_text(c.text).get("", "k", "<none>"), c.value) << c.text;
    }
    // A continued header is one logical line.
    EXPECT_EQ(read_text("[lo\\\nng]\nk=v\n").get("long", "k", "-"), "v");
}

TEST(IniDocumentTest, GetIntTakesTheBaseFromTheText) {
    ProgramSettings doc;
    const struct {
        const char* text;
        int value;
    } cases[] = {{"0x10", 16}, {"010", 8}, {" -5 ", -5},        {"42", 42}, {"5x", 99},
                 {"", 99},     {"x", 99},  {"99999999999", 99}, {"0", 0}};
    for (const auto& c : cases) {
        doc.set("s", "k", c.text);
        EXPECT_EQ(doc.get_int("s", "k", 99), c.value) << c.text;
    }
    EXPECT_EQ(doc.get_int("s", "missing", 7), 7);
    doc.set_int("s", "n", -12);
    EXPECT_EQ(doc.get("s", "n", ""), "-12");
}

TEST(IniDocumentTest, SetKeepsTheFirstSpellingAndEraseDropsEmptySections) {
    ProgramSettings doc;
    doc.set("Core", "Port", "1");
    doc.set("CORE", "port", "2");
    EXPECT_THAT(doc.section_names(), ElementsAre("Core"));
    EXPECT_EQ(doc.values("core").begin()->first, "Port");
    EXPECT_EQ(doc.get("core", "PORT", ""), "2");
    doc.set("Core", "other", "3");
    doc.erase("core", "PORT");
    EXPECT_THAT(doc.section_names(), ElementsAre("Core"));
    doc.erase("core", "OTHER");
    EXPECT_THAT(doc.section_names(), IsEmpty());
    doc.erase("never", "there");
}

TEST(IniDocumentTest, WritesTopLevelFirstThenSectionsInOrder) {
    ProgramSettings doc;
    doc.set("b", "y", "2");
    doc.set("A", "x", "1");
    doc.set("", "z", "0");
    doc.set("empty", "k", "v");
    doc.erase("empty", "k");
    EXPECT_EQ(write_text(doc), "z=0\n[A]\nx=1\n[b]\ny=2\n");
}

TEST(IniDocumentTest, MultiLineValuesAreWrittenAsContinuations) {
    ProgramSettings doc;
    doc.set("", "k", "one\ntwo");
    EXPECT_EQ(write_text(doc), "k=one\\n\\\ntwo\n");
    doc.set("", "k", "last\n");
    EXPECT_EQ(write_text(doc), "k=last\\n\n");
    doc.set("", "k", "\t\r\v a\\b");
    EXPECT_EQ(write_text(doc), "k=\\t\\r\\v a\\\\b\n");
}

TEST(IniDocumentTest, EveryValueTheWriterAcceptsReadsBackUnchanged) {
    const char* values[] = {
        "plain",
        "one\ntwo",
        "two\n\nblank lines\n",
        "\n",
        "a\\b",
        "a\\nb",
        "a=b;c#d",
        "[x]",
        "tab\tin",
        "\ttrailing tab\t",
        "\r\n",
        "x \n y",
        "back\\ slash",
        "#import x",
        "",
        "\xc3\xa9t\xc3\xa9",
    };
    ProgramSettings doc;
    int n = 0;
    for (const char* value : values) {
        doc.set("s", "k" + std::to_string(n++), value);
    }
    const ProgramSettings back = read_text(write_text(doc));
    n = 0;
    for (const char* value : values) {
        EXPECT_EQ(back.get("s", "k" + std::to_string(n++), "<none>"), value);
    }
}

TEST(IniDocumentTest, RefusesWhatWouldNotReadBackAndWritesNothing) {
    const struct {
        const char* section;
        const char* key;
        const char* value;
        const char* message;
    } cases[] = {
        {"", "k", "ends\\",
         "Cannot save the value of 'k' in section '': the value 'ends\\\\' would not read back "
         "unchanged"},
        {"s", "k", "\\\\",
         "Cannot save the value of 'k' in section 's': the value '\\\\\\\\' would not read back "
         "unchanged"},
        {"s", "k", "a\\\nb", nullptr},
        {"s", "k", " lead", nullptr},
        {"s", "k", "trail ", nullptr},
        {"s", "a=b", "v",
         "Cannot save the key 'a=b' in section 's': it would not read back unchanged"},
        {"s", ";k", "v", nullptr},
        {"s", "#k", "v", nullptr},
        {"s", "#import x", "v", nullptr},
        {"s", " k", "v", nullptr},
        {"s", "k\nl", "v", nullptr},
        {"s", "[k", "v]", nullptr},
        {"a\nb", "k", "v",
         "Cannot save the section name 'a\\nb': it would not read back unchanged"},
    };
    for (const auto& c : cases) {
        ProgramSettings doc;
        doc.set("", "fine", "1");
        doc.set(c.section, c.key, c.value);
        std::ostringstream out;
        try {
            doc.write(out);
            ADD_FAILURE() << "wrote " << c.key << "=" << c.value;
        } catch (const zel::persistence::error& e) {
            if (c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        EXPECT_EQ(out.str(), "");
    }
}

TEST_F(IniFiles, ImportsReadOtherFilesIntoTheSameDocument) {
    file("other.ini", "o=1\n[s]\nfrom_other=yes\nshared=other\n");
    file("third.ini", "t=3\n");
    const std::string main_text = "[s]\nshared=main\n#import \"" + path("other.ini") +
                                  "\"\nafter=still s\n   #import " + path("third.ini") +
                                  "\n#import " + path("missing.ini") + "\n";
    const ProgramSettings doc = read_text(main_text);
    EXPECT_EQ(doc.get("", "o", "-"), "1");
    EXPECT_EQ(doc.get("", "t", "-"), "3");
    EXPECT_EQ(doc.get("s", "from_other", "-"), "yes");
    EXPECT_EQ(doc.get("s", "shared", "-"), "main");
    EXPECT_EQ(doc.get("s", "after", "-"), "still s");
}

TEST_F(IniFiles, WildcardImportsTakeEveryMatchingFileWhateverItsCase) {
    file("conf/a.ini", "a=1\n");
    file("conf/B.INI", "b=2\n");
    file("conf/c.Ini", "c=3\n");
    file("conf/d.txt", "d=4\n");
    const ProgramSettings doc =
        read_text("#import " + path("conf/*.INI") + "\n#import " + path("nowhere/*.ini") + "\n");
    EXPECT_EQ(doc.values("").size(), 3u);
    EXPECT_EQ(doc.get("", "d", "-"), "-");
    std::vector<std::string> found = zel::default_import_resolver(path("conf/*.ini"));
    std::sort(found.begin(), found.end());
    EXPECT_THAT(found, ElementsAre(path("conf/B.INI"), path("conf/a.ini"), path("conf/c.Ini")));
    EXPECT_THAT(zel::default_import_resolver("plain.ini"), ElementsAre("plain.ini"));
}

TEST_F(IniFiles, WildcardWithoutDirectoryListsTheCurrentDirectoryByBareName) {
    file("x.ini", "x=1\n");
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    const std::vector<std::string> found = zel::default_import_resolver("*.ini");
    const ProgramSettings doc = read_text("#import x.ini\n");
    fs::current_path(previous);
    EXPECT_THAT(found, ElementsAre("x.ini"));
    EXPECT_EQ(doc.get("", "x", "-"), "1");
}

TEST_F(IniFiles, ImportCyclesEndWithAnError) {
    file("self.ini", "#import " + path("self.ini") + "\n");
    file("a.ini", "a=1\n#import " + path("b.ini") + "\n");
    file("b.ini", "b=1\n#import " + path("a.ini") + "\n");
    for (const char* name : {"self.ini", "a.ini"}) {
        try {
            read_text("#import " + path(name) + "\n");
            ADD_FAILURE() << name << " was read";
        } catch (const zel::persistence::error& e) {
            EXPECT_EQ(e.what(), "Settings file '" + path(name) + "' imports itself");
        }
    }
    // The same file twice side by side is no cycle.
    file("twice.ini", "#import " + path("b.ini.none") + "\n");
    EXPECT_NO_THROW(read_text("#import " + path("twice.ini") + "\n#import " + path("twice.ini")));
}

TEST_F(IniFiles, ImportsNestedTooDeeplyEndWithAnError) {
    // Names that differ for every level defeat a check by name alone.
    for (unsigned i = 0; i <= zel::max_import_depth; ++i) {
        file("deep" + std::to_string(i) + ".ini",
             "#import " + path("deep" + std::to_string(i + 1) + ".ini") + "\n");
    }
    const std::string last = path("deep" + std::to_string(zel::max_import_depth) + ".ini");
    try {
        read_text("#import " + path("deep0.ini") + "\n");
        FAIL() << "no limit";
    } catch (const zel::persistence::error& e) {
        EXPECT_EQ(e.what(), "Settings file '" + last + "' is imported more than 32 levels deep");
    }
}

TEST(IniDocumentTest, ImportsWithoutAnOpenerOrResolverRaise) {
    std::istringstream in("#import x\n");
    ProgramSettings doc;
    EXPECT_THROW(doc.read(in, ";#", zel::import_opener(), zel::default_import_resolver),
                 boost::bad_function_call);
    std::istringstream again("#import x\n");
    EXPECT_THROW(doc.read(again, ";#", zel::default_import_opener, zel::import_resolver()),
                 boost::bad_function_call);
}

TEST(IniDocumentTest, TheDefaultOpenerSkipsMissingFilesAndDirectories) {
    EXPECT_FALSE(zel::default_import_opener("/nonexistent/file.ini"));
    EXPECT_FALSE(zel::default_import_opener("/"));
}

TEST_F(IniFiles, LineNumberedSettingsKeepEveryValueWithItsLine) {
    file("inc.ini", "\nk=from include\n");
    std::istringstream in("k=1\n[S]\nk=2\nk=3\\\ncontinued\n[s]\nk=4\n#import " + path("inc.ini") +
                          "\nK=5\n");
    const LineNumberedSettings doc(in, ";#");
    const auto top = doc.values("");
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top.begin()->second, LineNumberedSettings::entry(1, "1"));
    EXPECT_EQ(std::next(top.begin())->second, LineNumberedSettings::entry(2, "from include"));
    const auto s = doc.values("s");
    std::vector<LineNumberedSettings::entry> entries;
    for (const auto& e : s) {
        entries.push_back(e.second);
    }
    EXPECT_THAT(entries, ElementsAre(LineNumberedSettings::entry(3, "2"),
                                     LineNumberedSettings::entry(5, "3continued"),
                                     LineNumberedSettings::entry(7, "4"),
                                     LineNumberedSettings::entry(9, "5")));
    EXPECT_THAT(doc.values("missing"), IsEmpty());
}

} // namespace
