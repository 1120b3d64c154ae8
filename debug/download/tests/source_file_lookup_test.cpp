/*
 * Runs readelf on compiled fixtures and takes the file list it prints as the expected truth for
 * source file lookup. The parsed line table feeds a file table and a directory table written for
 * the test, and the lookup under test asks its questions of these two. The tests then compare the
 * handles and records it returns with entries found directly in the parsed list. The tables refer
 * to the parsed list instead of copying it, so it must outlive them, and a later change to it
 * shows through in part of their answers.
 */
#include "debug/download/source_file_lookup.h"

#include "elf_fixtures.h"
#include "foundation/tests/support/program_output.h"
#include "library/path_value.h"
#include "symbols/default_hi_symbol_table.h"
#include "symbols/file_table.h"
#include "symbols/file_table_mux.h"
#include "symbols/tests/support/listed_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The file list of a program's line table, as readelf shows it.
struct LineTableFile {
    // Empty for a file named from the compile directory.
    std::string directory;
    std::string name;
};

// The position of a file in this list becomes the index of its handle in the tables below, so the
// order of readelf's rows has to be kept. It is not the number readelf prints: DWARF 4 numbers
// files from 1, yet its first file is at position 0 here.
struct LineTable {
    int version = 0;
    std::string compile_directory;
    std::vector<LineTableFile> files;
};

// Blank text gives an empty string. So does a lone "\r", which only the search from the end skips:
// first is 0, last is npos, and last - first + 1 wraps round to a length of 0.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Splits at tabs, keeping empty fields so that columns stay in place. There is at least one field
// even for an empty line, so callers may use back().
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(Trimmed(line.substr(start, tab - start)));
    fields.push_back(Trimmed(line.substr(start)));
    return fields;
}

// A name field: the text itself, or what follows the string's offset.
std::string NameOf(const std::string& field) {
    // For example "(indirect string, offset: 0x1f): main.c" gives "main.c", the 3 skipping the
    // separator itself. Both conditions are needed: a plain name that happens to contain the
    // separator is left whole.
    const auto offset = field.find("): ");
    return field.rfind("(indirect", 0) == 0 && offset != std::string::npos
               ? field.substr(offset + 3)
               : field;
}

// readelf's view of the fixture's (one) unit: its compile directory, its directory table and
// its file names. DWARF 5 lists the compile directory as directory 0, DWARF 4 implies it.
LineTable ReadLineTable(const char* path) {
    const test_support::program_result result =
        test_support::run_program({XQ_READELF, "--debug-dump=info,line", path});
    // An ASSERT cannot be used in a function that returns a value, so a failed run is recorded and
    // parsing goes on with whatever output there is.
    EXPECT_TRUE(result.succeeded()) << path;
    LineTable table;
    std::vector<std::string> directories;
    // Tells which table a row starting with a digit belongs to. Such rows look alike in both
    // tables, and outside them they are ignored.
    enum { other, directory_rows, file_rows } section = other;
    for (const std::string& line : test_support::output_lines(result.output)) {
        const std::string text = Trimmed(line);
        if (text.find("DW_AT_comp_dir") != std::string::npos && table.compile_directory.empty()) {
            // Taking the text after the last ": " works both for a plain value and for one printed
            // behind its string offset. Only the first compile directory is kept.
            table.compile_directory = Trimmed(text.substr(text.rfind(": ") + 2));
        } else if (text.rfind("DWARF Version:", 0) == 0 && table.version == 0 && section == other &&
                   !table.compile_directory.empty()) {
            // The version has to be known before the directory table begins, because it decides
            // whether entry 0 is listed or implied. stoi skips the blanks after the colon.
            table.version = std::stoi(text.substr(std::strlen("DWARF Version:")));
        } else if (text.rfind("The Directory Table", 0) == 0) {
            section = directory_rows;
            // Keeps list positions equal to readelf's directory numbers. Version 5 prints a row 0,
            // so the list starts empty; earlier versions start at row 1, so an empty string takes
            // slot 0 first.
            directories.assign(table.version >= 5 ? 0 : 1, std::string());
        } else if (text.rfind("The File Name Table", 0) == 0) {
            section = file_rows;
        } else if (text.empty() || text.rfind("Line Number Statements", 0) == 0) {
            // The first blank line or statement heading after the file rows ends the parse, since
            // what follows is not part of the file list.
            if (section == file_rows)
                break;
            // A blank line before the first row must not close the directory table. With version 4
            // the list then holds just the implied entry, size 1, and the section stays open.
            if (text.empty() && section == directory_rows && directories.size() > 1)
                section = other;
        } else if (section == directory_rows && std::isdigit(static_cast<unsigned char>(text[0]))) {
            const std::vector<std::string> fields = Fields(text);
            directories.push_back(NameOf(fields.back()));
        } else if (section == file_rows && std::isdigit(static_cast<unsigned char>(text[0]))) {
            const std::vector<std::string> fields = Fields(text);
            // Field 1 is the directory number, while the name is the last field because the
            // columns between them differ by version. Number 0 means the compile directory and is
            // stored as an empty string. A number without a directory row makes at() throw instead
            // of reading past the list.
            const std::size_t index = std::stoul(fields.at(1));
            table.files.push_back(
                {index == 0 ? std::string() : directories.at(index), NameOf(fields.back())});
        }
    }
    return table;
}

// A misspelt fixture name throws and so fails the test, instead of letting it run on nothing.
const xq_testing::elf_fixture& Fixture(const char* name) {
    for (const xq_testing::elf_fixture& f : xq_testing::elf_fixtures) {
        if (std::strcmp(f.name, name) == 0)
            return f;
    }
    throw std::runtime_error(std::string("no fixture ") + name);
}

// Appends the parts from left to right, so the outermost directory has to come first.
std::string Normalised(const std::vector<std::string>& parts) {
    path_util::Path path;
    for (const std::string& part : parts) {
        path_util::Path next = path_util::SplitPath(part);
        path_util::AppendPath(path, next);
    }
    return path_util::JoinPath(path, '/');
}

std::string Leaf(const std::string& path) {
    const path_util::Path split = path_util::SplitPath(path);
    return split.components.empty() ? std::string() : split.components.back();
}

bool SameLetters(const std::string& a, const std::string& b) {
    // The sizes are compared first because equal reads as many characters from b as a has. The
    // casts matter since tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The file table rejects handles of any other owner, which lets a test build a foreign handle
// simply as owner + 1.
constexpr std::uint32_t owner = 7;
const char* const extensions = "c;h";

// A file table and the symbol table's directories over the line table of a fixture. A name
// lookup finds the entry of exactly that name, else offers the entries of the same leaf (in
// any letter case) as candidates: the table's sorted positions order the entries by their leaf,
// entries of one leaf in table order. The abbreviated name of a file is its path below the
// compile directory.
class LineTableFiles : public symbols::CFileTable {
public:
    // Giving *this to abbreviated_ during construction works because that object only stores the
    // reference and reads nothing through it yet.
    explicit LineTableFiles(const LineTable& table)
        : symbols::CFileTable(nullptr), table_(table), abbreviated_(*this) {
        for (std::size_t i = 0; i < table_.files.size(); ++i) {
            // The names are worked out once, here. Emptying the compile directory later does not
            // reach full_ or short_, while FullPath and Abbreviated read the line table afresh on
            // each call. The pointers handed out by operator[] and RawFilename point into these
            // vectors, which therefore stay unchanged after construction.
            full_.push_back(FullPath(i));
            short_.push_back(Abbreviated(i));
            raw_.push_back(table_.files[i].name);
            sorted_.push_back(i);
        }
        // Files named b.c, a.h, b.c give the positions 1, 0, 2. The sort has to be stable: equal
        // leaves keep their table order, and the lookup's choice of the first matching candidate
        // rests on that.
        std::stable_sort(sorted_.begin(), sorted_.end(), [this](std::size_t x, std::size_t y) {
            return Lower(Leaf(full_[x])) < Lower(Leaf(full_[y]));
        });
    }

    std::string FullPath(std::size_t i) const {
        const LineTableFile& f = table_.files.at(i);
        return Normalised({table_.compile_directory, f.directory, f.name});
    }
    std::string Abbreviated(std::size_t i) const {
        const LineTableFile& f = table_.files.at(i);
        return Normalised({f.directory, f.name});
    }

    std::int32_t Elements() override { return static_cast<std::int32_t>(table_.files.size()); }
    H first_symbol() override { return table_.files.empty() ? H() : H(owner, 0); }
    // Returns the handle it was given and moves the argument on. With two files, the calls return
    // index 0 and then index 1, and the second leaves the default handle in the argument to end
    // the walk.
    H iterate(H& file) override {
        const H previous = file;
        file = !IsABadHandle(file) && file.Index() + 1 < table_.files.size()
                   ? H(owner, file.Index() + 1)
                   : H();
        return previous;
    }
    bool IsABadHandle(const H& file) override {
        return file.Owner() != owner || file.Index() >= table_.files.size();
    }
    // Asks the disk on every call, using the path as the line table gives it now. The handle is
    // checked first, so FullPath is not reached with an index that would make it throw.
    bool HasSource(const H& file) override {
        struct stat status {};
        return !IsABadHandle(file) && ::stat(FullPath(file.Index()).c_str(), &status) == 0;
    }
    const char* operator[](const H& file) override {
        return IsABadHandle(file) ? nullptr : full_[file.Index()].c_str();
    }
    const char* RawFilename(const H& file) override {
        return IsABadHandle(file) ? nullptr : raw_[file.Index()].c_str();
    }
    std::string Extensions() override { return extensions; }
    H Index(const char* name) override { return Exact(name, full_); }
    // The handles produced here hold sorted positions, not file indexes, and must go through
    // GetFileTableIndexOf before they name a file. The range is half-open: with leaves b.c, a.h,
    // b.c sorted as 1, 0, 2, a search for "x/B.C" matches positions 1 and 2 and sets first to 1
    // and last to 3. An empty or null name leaves both at the default handle.
    H Lookup(const char* name, H& first, H& last, bool range_only) override {
        first = H();
        last = H();
        const std::string text = name != nullptr ? name : "";
        for (std::size_t p = 0; p < sorted_.size(); ++p) {
            if (text.empty() || !SameLetters(Leaf(full_[sorted_[p]]), Leaf(text)))
                continue;
            if (first == H())
                first = H(owner, p);
            // Moves on with each match. Equal leaves are neighbours after the sort, so the range
            // holds no file of another name.
            last = H(owner, p + 1);
        }
        // The range is filled in either way; only the search for the exact full path is skipped.
        // That search respects letter case, unlike the range above.
        if (!range_only) {
            for (std::size_t p = 0; p < sorted_.size(); ++p)
                if (full_[sorted_[p]] == text)
                    return H(owner, p);
        }
        return handles::NoMatchFileHandle();
    }
    // Turns a sorted position into the handle of the file there. The end of a range may lie one
    // past the last position, for which this gives the default handle.
    H GetFileTableIndexOf(const H& position) override {
        return position.Owner() == owner && position.Index() < sorted_.size()
                   ? H(owner, sorted_[position.Index()])
                   : H();
    }
    // Does not stop at the end of the table, so a walk has to compare with the end of its range.
    H Next(const H& position) override { return H(position.Owner(), position.Index() + 1); }
    symbols::CFileTable* AbbreviatedTable() override { return &abbreviated_; }

private:
    // The names below the compile directory, by the same handles.
    class AbbreviatedNames : public symbols::CFileTable {
    public:
        explicit AbbreviatedNames(LineTableFiles& files)
            : symbols::CFileTable(nullptr), files_(files) {}
        std::int32_t Elements() override { return files_.Elements(); }
        // A bad handle gives an empty string here, where the enclosing table gives a null pointer.
        const char* operator[](const H& file) override {
            return files_.IsABadHandle(file) ? "" : files_.short_[file.Index()].c_str();
        }
        // Yields an index into the same file list as the enclosing table, so a handle found by
        // short name can be used with either of them.
        H Index(const char* name) override { return files_.Exact(name, files_.short_); }
        symbols::CFileTable* AbbreviatedTable() override { return this; }

    private:
        LineTableFiles& files_;
    };

    static std::string Lower(std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    // If a name is listed twice, the lower index wins. A null name matches nothing.
    H Exact(const char* name, const std::vector<std::string>& names) const {
        for (std::size_t i = 0; name != nullptr && i < names.size(); ++i)
            if (names[i] == name)
                return H(owner, i);
        return H();
    }

    const LineTable& table_;
    std::vector<std::string> full_;
    std::vector<std::string> short_;
    std::vector<std::string> raw_;
    std::vector<std::size_t> sorted_;
    AbbreviatedNames abbreviated_;
};

class LineTableDirectories : public symbols::CDefaultHiSymbolTable {
public:
    explicit LineTableDirectories(const LineTable& table)
        : symbols::CDefaultHiSymbolTable(nullptr), table_(table) {}

    using symbols::CDefaultHiSymbolTable::CompileDirectory;
    using symbols::CDefaultHiSymbolTable::IncludeDirectories;
    // Checks the index alone and not the owner. The multiplexer test relies on this: it passes
    // handles of the union's owner, whose indexes follow the same file order. The using
    // declarations above keep any other overloads of these names visible, which the overrides
    // would otherwise hide.
    const char* CompileDirectory(const FileH& file) override {
        return file.Index() < table_.files.size() ? table_.compile_directory.c_str() : "";
    }
    int IncludeDirectories(const FileH& file, std::vector<const char*>& out) override {
        // A file named straight from the compile directory has no include directory to report, so
        // nothing is added and the count is 0.
        if (file.Index() >= table_.files.size() || table_.files[file.Index()].directory.empty())
            return 0;
        out.push_back(table_.files[file.Index()].directory.c_str());
        return 1;
    }

private:
    const LineTable& table_;
};

// One fixture's tables, for a thread with or without a source of its own.
struct Program {
    // Runs readelf again for each object, so a test may alter its line table without affecting
    // another test.
    explicit Program(const char* fixture, std::string own_source_path = std::string())
        : table(ReadLineTable(Fixture(fixture).path)), files(table), directories(table),
          lookup(files, directories, std::move(own_source_path), resolved) {}

    // The first entry whose path below the compile directory is the given one.
    std::optional<std::size_t> Entry(const std::string& abbreviated) const {
        for (std::size_t i = 0; i < table.files.size(); ++i) {
            if (files.Abbreviated(i) == abbreviated)
                return i;
        }
        return std::nullopt;
    }
    std::string Source(const std::string& below) const {
        return Normalised({table.compile_directory, below});
    }

    // Members are initialised in the order declared here, and this order is required: files and
    // directories keep references to table, and lookup is built from both of them and resolved.
    LineTable table;
    LineTableFiles files;
    LineTableDirectories directories;
    std::string resolved;
    SourceFileLookup lookup;
};

// Each name has to end in its DWARF version digit, which the first test below compares with the
// version readelf reports.
const char* const fixtures[] = {"source_files_dwarf4", "source_files_dwarf5"};

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The fixtures name their files in every way the lookup must handle.
TEST(SourceFileLookup, FixturesNameTheirFilesAsBuilt) {
    for (const char* fixture : fixtures) {
        const Program p(fixture);
        // Takes the expected version from the last character of the name: '4' - '0' is 4.
        EXPECT_EQ(p.table.version, fixture[std::strlen(fixture) - 1] - '0') << fixture;
        EXPECT_FALSE(p.table.compile_directory.empty()) << fixture;
        for (const char* below : {"source_files/lookup.c", "source_files/include/common.h",
                                  "source_files/parts/common.h"})
            EXPECT_TRUE(p.Entry(below)) << fixture << ": " << below;
        // Found through an absolute include directory.
        EXPECT_TRUE(p.Entry(p.Source("source_files/config/Board_Config.h"))) << fixture;
    }
}

// Paths as a user gives them, and the file each means.
struct PathCase {
    // Below the compile directory when absolute is set.
    std::string path;
    bool absolute;
    // The path below the compile directory of the file meant, empty for none; absolute
    // when it is marked so.
    std::string meant;
    // A file reached through an absolute include directory keeps an absolute path even in its
    // abbreviated form, so the meant path must be extended by the compile directory before the
    // entry is searched for.
    bool meant_absolute;
};
// "parts/common.h" shows how candidates are sifted: both common.h files share the leaf, the one
// under include fails on the directory, and the one under parts matches. "other/common.h" has the
// same two candidates but fits neither, so a shared leaf is not enough.
const PathCase path_cases[] = {
    // Relative names go to the abbreviated table.
    {"source_files/lookup.c", false, "source_files/lookup.c", false},
    {"lookup.c", false, "source_files/lookup.c", false},
    {"source_files/./lookup.c", false, "source_files/lookup.c", false},
    // Of several candidates the first in table order whose path matches.
    {"common.h", false, "source_files/include/common.h", false},
    {"include/common.h", false, "source_files/include/common.h", false},
    {"parts/common.h", false, "source_files/parts/common.h", false},
    {"PARTS/Common.H", false, "source_files/parts/common.h", false},
    {"board_config.h", false, "source_files/config/Board_Config.h", true},
    {"other/common.h", false, "", false},
    {"missing.c", false, "", false},
    {"", false, "", false},
    // Absolute names go to the full table, and candidates by their compiled paths.
    {"source_files/parts/common.h", true, "source_files/parts/common.h", false},
    {"source_files/include/../parts/common.h", true, "source_files/parts/common.h", false},
    {"source_files/lookup.c", true, "source_files/lookup.c", false},
    {"source_files/config/board_config.h", true, "source_files/config/Board_Config.h", true},
};

// Each path case looked up: the file of the meant entry's position under the owner id, or none.
void ExpectPathsFound(const Program& p, SourceFileLookup& lookup, std::uint32_t file_owner,
                      const char* fixture) {
    for (const PathCase& c : path_cases) {
        // As given, not normalised.
        const std::string path = c.absolute ? p.table.compile_directory + "/" + c.path : c.path;
        const handles::FileHandle found = lookup.FindSourceFile(path);
        if (c.meant.empty()) {
            EXPECT_EQ(found, handles::NullFileHandle()) << fixture << ": " << path;
            continue;
        }
        const std::optional<std::size_t> meant =
            p.Entry(c.meant_absolute ? p.Source(c.meant) : c.meant);
        // Guards the dereference below. A failure leaves only this function, and the calling test
        // carries on.
        ASSERT_TRUE(meant) << c.meant;
        // The owner depends on the table behind the lookup: the constant above for the test's own
        // table, the union's owner for the multiplexer.
        EXPECT_EQ(found, handles::FileHandle(file_owner, *meant)) << fixture << ": " << path;
    }
}

TEST(SourceFileLookup, FindsTheFileAPathNames) {
    for (const char* fixture : fixtures) {
        Program p(fixture);
        ExpectPathsFound(p, p.lookup, owner, fixture);
        // Letter case differs only in the candidates' paths.
        const std::string shouting = Upper(p.Source("source_files/parts/common.h"));
        EXPECT_EQ(p.lookup.FindSourceFile(shouting),
                  handles::FileHandle(owner, *p.Entry("source_files/parts/common.h")))
            << fixture;
        // Absolute paths that the program does not know.
        for (const char* unknown : {"/elsewhere/source_files/parts/common.h", "/elsewhere/lookup.c",
                                    "/unknown/nothing.c"})
            EXPECT_EQ(p.lookup.FindSourceFile(unknown), handles::NullFileHandle())
                << fixture << ": " << unknown;
    }
}

// The lookup's file-table questions answered by the multiplexer's table over the union of its
// members' files.
TEST(SourceFileLookup, TheMultiplexersFileTableAnswersTheLookup) {
    // The versions before 5, whose line tables name each file once.
    for (const char* fixture :
         {"source_files_dwarf2", "source_files_dwarf3", "source_files_dwarf4"}) {
        Program p(fixture);
        std::vector<symbols_testing::ListedFile> listed;
        for (std::size_t i = 0; i < p.table.files.size(); ++i)
            listed.emplace_back(p.files.Abbreviated(i), true, p.table.files[i].name);
        symbols_testing::ListedProgram program;
        program.Load("/work/lookup.o", listed);
        program.Union();
        std::string resolved;
        // File questions go to the multiplexer, directory questions to the fixture's own tables.
        // The two agree only because the union numbers the files as the fixture does.
        SourceFileLookup lookup(program.Mux(), p.directories, std::string(), resolved);
        // The union lists the member's distinct files in the member's order.
        ExpectPathsFound(p, lookup, program.Objects().ExtendedFileOwner(), fixture);
        const SourceFileEntryList all = lookup.AllSourceFiles();
        const std::vector<SourceFileEntry> entries(all.begin(), all.end());
        // Must hold before the loop, which uses one index for both lists.
        ASSERT_EQ(entries.size(), p.table.files.size()) << fixture;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].RelativeName(), p.table.files[i].name) << fixture;
            EXPECT_EQ(entries[i].Directory(), p.table.compile_directory) << fixture;
            EXPECT_TRUE(entries[i].HasSource()) << fixture;
        }
        // The union shows this file by its leaf, while the test's own file table shows the path
        // below the compile directory.
        EXPECT_EQ(entries[0].DisplayName(), "lookup.c") << fixture;
    }
}

// Without a compile directory and include directories a file is matched by its raw name.
TEST(SourceFileLookup, FileOfNoDirectoryIsMatchedByItsRawName) {
    for (const char* fixture : fixtures) {
        Program p(fixture);
        // The directory table returns this string by reference to the line table, so the existing
        // lookup sees an empty compile directory from here on. Entry still works because
        // abbreviated paths never include it.
        p.table.compile_directory.clear();
        const std::optional<std::size_t> meant = p.Entry("source_files/lookup.c");
        ASSERT_TRUE(meant);
        // This path ends in the whole of "source_files/lookup.c". The one checked next shares only
        // the leaf and must find nothing.
        EXPECT_EQ(p.lookup.FindSourceFile("/anywhere/source_files/lookup.c"),
                  handles::FileHandle(owner, *meant))
            << fixture;
        EXPECT_EQ(p.lookup.FindSourceFile("/anywhere/other/lookup.c"), handles::NullFileHandle())
            << fixture;
    }
}

TEST(SourceFileLookup, RecordsCarryTheFileTablesAnswers) {
    for (const char* fixture : fixtures) {
        Program p(fixture);
        const SourceFileEntryList all = p.lookup.AllSourceFiles();
        EXPECT_EQ(all.Text(), extensions);
        const std::vector<SourceFileEntry> entries(all.begin(), all.end());
        ASSERT_EQ(entries.size(), p.table.files.size()) << fixture;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const SourceFileEntry& record = entries[i];
            EXPECT_EQ(record.Directory(), p.table.compile_directory);
            EXPECT_EQ(record.RelativeName(), p.table.files[i].name);
            // The fixture's sources are in the source tree, where they were compiled.
            EXPECT_TRUE(record.HasSource()) << p.files.FullPath(i);
            EXPECT_EQ(record.DisplayName(), p.files.Abbreviated(i));
            EXPECT_EQ(record.File(), handles::FileHandle(owner, i));
            // Compares addresses within the list itself, not within the copied vector. It also
            // shows that no earlier entry has the same handle, as Find returns the first.
            EXPECT_EQ(all.Find(record.File()), &*std::next(all.begin(), i));
            EXPECT_FALSE(record.IsEmpty());
        }
        // Without a source of its own, the thread leaves this string untouched even though records
        // were made for all files.
        EXPECT_TRUE(p.resolved.empty());

        // Three ways to be invalid: an index one past the end, a good index under a foreign owner,
        // and the null handle. Each yields an empty answer instead of an error.
        const handles::FileHandle past(owner, p.table.files.size());
        for (const handles::FileHandle& bad :
             {past, handles::FileHandle(owner + 1, 0), handles::NullFileHandle()}) {
            EXPECT_FALSE(p.lookup.IsValidFile(bad));
            EXPECT_FALSE(p.lookup.RawName(bad));
            EXPECT_TRUE(p.lookup.SourceFileRecord(bad).IsEmpty());
            EXPECT_TRUE(p.lookup.SourceFileRecordIfValid(bad).IsEmpty());
        }
        EXPECT_EQ(p.lookup.RawName(handles::FileHandle(owner, 0)).value_or(""),
                  p.table.files[0].name);
    }
}

// A thread with a source of its own: its records name that source, and a path that names it
// finds the file of the last record made.
TEST(SourceFileLookup, ThreadWithItsOwnSourceFindsTheFileItLastRecorded) {
    const std::string shader = "/shaders/blur/kernel.cl";
    for (const char* fixture : fixtures) {
        Program p(fixture, shader);
        // Has to come before the loop: until a record has been made, there is no file that the
        // thread's own source could stand for.
        EXPECT_EQ(p.lookup.FindSourceFile("kernel.cl"), handles::NullFileHandle()) << fixture;
        for (std::size_t i = 0; i < p.table.files.size(); ++i) {
            const handles::FileHandle file(owner, i);
            // Making the record is what stores the file's compiled path in resolved, and the
            // searches below depend on it. Each pass replaces the path of the pass before.
            const SourceFileEntry record = p.lookup.SourceFileRecord(file);
            EXPECT_EQ(record.Directory(), "/shaders/blur");
            EXPECT_EQ(record.RelativeName(), "kernel.cl");
            EXPECT_EQ(record.DisplayName(), p.files.Abbreviated(i));
            EXPECT_EQ(record.File(), file);
            EXPECT_EQ(p.resolved, p.files.FullPath(i)) << fixture;
            // The leaf, the full path, and a partial path in other letter case: all three agree
            // with the trailing components of the thread's source.
            for (const std::string& own :
                 {std::string("kernel.cl"), shader, std::string("BLUR/Kernel.CL")}) {
                const handles::FileHandle found = p.lookup.FindSourceFile(own);
                ASSERT_TRUE(p.lookup.IsValidFile(found)) << fixture << ": " << own << " " << i;
                // Compares paths and not handles, because a line table may list one file twice and
                // the search may return the other entry.
                EXPECT_EQ(p.files.FullPath(found.Index()), p.files.FullPath(i)) << fixture;
            }
            // Other names are looked up as they are.
            EXPECT_EQ(p.lookup.FindSourceFile("parts/common.h"),
                      handles::FileHandle(owner, *p.Entry("source_files/parts/common.h")));
            EXPECT_EQ(p.lookup.FindSourceFile("other.cl"), handles::NullFileHandle());
        }
    }
    // The same program seen by a thread without a source of its own.
    Program plain(fixtures[1]);
    // The record itself is not needed; the call is made to show that it leaves resolved empty.
    plain.lookup.SourceFileRecord(handles::FileHandle(owner, 0));
    EXPECT_TRUE(plain.resolved.empty());
    EXPECT_EQ(plain.lookup.FindSourceFile(shader), handles::NullFileHandle());
}

TEST(SourceFileLookup, PathsMatchByTheirTrailingComponents) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    // Components are compared from the end, ignoring letter case, until the shorter path runs out:
    // "lib/main.c" agrees on "main.c" and then fails on "lib" against "src". Only a relative path
    // may be the shorter one. "/a/b.c" is rooted, so it does not match "/x/a/b.c" although the
    // tails agree. An empty path matches nothing, not even another empty one.
    const Case cases[] = {
        {"src/main.c", "/home/u/proj/src/main.c", true},
        {"/home/u/proj/src/main.c", "src/main.c", true},
        {"/home/u/proj/src/main.c", "/home/u/proj/src/main.c", true},
        {"/HOME/U/Proj/src/MAIN.c", "/home/u/proj/src/main.c", true},
        {"main.c", "/home/u/proj/src/main.c", true},
        {"lib/main.c", "/home/u/proj/src/main.c", false},
        {"/home/u/proj/src/main.c", "/other/src/main.c", false},
        {"/a/b.c", "/x/a/b.c", false},
        {"src\\main.c", "/home/u/proj/src/main.c", true},
        {"/home/u/proj/src/../src/main.c", "/home/u/proj/src/main.c", true},
        {"main.c", "main.h", false},
        {"", "main.c", false},
        {"main.c", "", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SourceFileLookup::PathsMatch(c.a, c.b), c.match) << c.a << " / " << c.b;
}

} // namespace
