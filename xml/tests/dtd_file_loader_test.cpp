/*
 * Checks how a DTDFileLoader turns a path into DTD text: it tries its directories in order, then
 * the working directory, and gives an empty string when nothing is found. The tests build real
 * files in scratch directories and move the whole process into one of them, so they depend on the
 * old working directory being restored afterwards.
 */
#include "xml/dtd_file_loader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "foundation/tests/support/scratch_directory.h"
#include "library/current_directory.h"
#include "xml/dom_exception.h"

namespace {

using namespace xml;

// Runs the test in another working directory and returns to the old one after it.
class WorkingDirectory {
public:
    // The old directory is read in the initializer list, before chdir changes it.
    explicit WorkingDirectory(const std::string& path) : previous_(CurrentDirectory()) {
        EXPECT_EQ(::chdir(path.c_str()), 0);
    }
    // Locals die in reverse order, so a guard declared after the scratch directories leaves them
    // before their own destructors run.
    ~WorkingDirectory() { EXPECT_EQ(::chdir(previous_.c_str()), 0); }

private:
    std::string previous_;
};

void WriteFile(const std::string& path, const std::string& text) {
    // The unnamed stream is closed at the end of the statement, so the text is on disk when the
    // function returns.
    std::ofstream(path, std::ios::binary) << text;
}

TEST(DTDFileLoader, FindsThePathInTheDirectoriesThenInTheWorkingDirectory) {
    test_support::scratch_directory first;
    test_support::scratch_directory second;
    test_support::scratch_directory working;
    WriteFile(first.path() + "both.dtd", "first");
    WriteFile(second.path() + "both.dtd", "second");
    // The length is given because a plain literal would end at the zero byte: 4 + 1 + 6 = 11
    // characters. The loader must return them all.
    WriteFile(second.path() + "only.dtd", std::string("only\0second", 11));
    WriteFile(working.path() + "here.dtd", "working");
    WriteFile(working.path() + "both.dtd", "working");
    ::mkdir((working.path() + "folder.dtd").c_str(), 0700);
    WorkingDirectory inside(working.path());

    struct Case {
        std::string path;
        std::string text;
    };
    const Case cases[] = {
        {"both.dtd", "first"},
        {"only.dtd", std::string("only\0second", 11)},
        {"here.dtd", "working"},
        {working.path() + "here.dtd", "working"},
        {"missing.dtd", ""},
        // A directory is no DTD file.
        {"folder.dtd", ""},
    };
    // The first directory does not exist, so the search has to go on past it. Then "both.dtd"
    // comes from first, although second and the working directory hold one too.
    const Validator::FileLoader loader =
        DTDFileLoader({first.path() + "nowhere", first.path(), second.path()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(loader("SYSTEM", c.path, Location{}), c.text);
    }
    // With no directories given, only the working directory is left to search.
    EXPECT_EQ(DTDFileLoader()("SYSTEM", "both.dtd", Location{}), "working");
}

TEST(DTDFileLoader, APathFoundNowhereIsNotLookedForFromTheRoot) {
    test_support::scratch_directory elsewhere;
    test_support::scratch_directory working;
    WriteFile(elsewhere.path() + "root.dtd", "<!ELEMENT r EMPTY>");
    // The same path without its leading "/": it names nothing from the working directory.
    const std::string relative = elsewhere.path().substr(1) + "root.dtd";
    WorkingDirectory inside(working.path());
    EXPECT_EQ(DTDFileLoader()("SYSTEM", relative, Location{}), "");
}

TEST(DTDFileLoader, PublicIdentifiersAreRefused) {
    try {
        // The first argument is the word SYSTEM or, as here, a public identifier. The location
        // passed in comes back in the exception.
        DTDFileLoader()("-//x//DTD y//EN", "y.dtd", Location{3, 4});
        ADD_FAILURE() << "accepted";
    } catch (const exceptions::BadDocument& e) {
        EXPECT_STREQ(e.what(),
                     "BadDocument : Default FileLoader does not support PUBLIC DOCTYPE's");
        EXPECT_EQ(e.location(), (Location{3, 4}));
    }
}

} // namespace
