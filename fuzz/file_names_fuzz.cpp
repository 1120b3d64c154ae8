// File-name lists as the members' line tables give them, merged into the union of a
// multiplexer's source files with its abbreviated names, then every file looked up again by its
// name, in another letter case, and by its abbreviation. The input's parts are cut at zero
// bytes; an empty part starts the next member. The seeds dwarf_* are the source-file names of
// the ELF fixtures' line tables (file_names_seeds.py writes them).

#include "fuzz/fuzz_input.h"

#include <strings.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/abbreviated_file_table.h"
#include "symbols/extended_file_table.h"
#include "symbols/tests/support/listed_files.h"

namespace {

using FileH = handles::FileHandle;

struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

bool EndsInComponents(const std::string& name, const std::string& tail) {
    return name.size() > tail.size() &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
           name[name.size() - tail.size() - 1] == '/';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::vector<symbols_testing::ListedFile>> members(1);
    for (const std::string& part : fuzz::split_at_zero(data, size)) {
        if (part.empty()) {
            if (members.size() == 4)
                break;
            members.emplace_back();
        } else if (members.back().size() < 64) {
            // The first letter's case says whether the line table has a row of the file.
            members.back().push_back(
                {part, std::isupper(static_cast<unsigned char>(part[0])) != 0});
        }
    }
    symbols_testing::ListedProgram program;
    std::vector<std::uint32_t> owners;
    std::map<std::string, bool, NoCase> expected;
    for (std::size_t m = 0; m < members.size(); ++m) {
        owners.push_back(program.Load("/work/m" + std::to_string(m) + ".so", members[m]));
        for (const symbols_testing::ListedFile& f : members[m])
            expected[f.name] = expected[f.name] || f.has_source;
    }
    symbols::CExtendedFileTable& files = program.Union();
    symbols::CFileTable& abbreviated = *files.AbbreviatedTable();
    fuzz::check(files.Elements() == static_cast<std::int32_t>(expected.size()),
                "the union does not hold each distinct name once");
    {
        CObjFileMuxContext context(program.Objects(), "walk");
        for (std::uint32_t owner : owners) {
            symbols::CFileTable& member = *program.MemberTable(owner);
            for (TableRange<FileH> r = member.begin(); r != member.end();
                 r.current = member.iterate(r.next)) {
                const FileH external = files.ExternalFileHandle(r.current);
                fuzz::check(!files.IsABadHandle(external), "a member's file has no union file");
                fuzz::check(strcasecmp(files[external], member[r.current]) == 0,
                            "a member's file maps to a file of another name");
            }
        }
    }
    std::set<std::string> shown;
    for (TableRange<FileH> r = files.begin(); r != files.end(); r.current = files.iterate(r.next)) {
        const std::string name = files[r.current];
        fuzz::check(files.Index(name.c_str()) == r.current, "a file is not found by its name");
        fuzz::check(files.HasSource(r.current) == expected.at(name),
                    "a file's source differs from its members' copies");
        FileH first, last;
        const FileH position = files.Lookup(name.c_str(), first, last, false);
        fuzz::check(position != handles::NoMatchFileHandle() &&
                        files.GetFileTableIndexOf(position) == r.current,
                    "the sorted list does not find a file by its name");
        fuzz::check(!(last < position) && first < last, "a lookup's range misses its file");
        fuzz::check(abbreviated.Index(name.c_str()) == r.current,
                    "the abbreviated table does not find a file by its whole name");
        const std::string abbreviation = abbreviated[r.current];
        // Only "/" cuts the abbreviations, while a lookup turns backslashes into slashes: a name
        // with backslashes is found by its whole name only.
        if (abbreviation.empty() || name.find('\\') != std::string::npos)
            continue;
        const FileH found = abbreviated.Index(abbreviation.c_str());
        fuzz::check(!files.IsABadHandle(found), "a file is not found by its abbreviation");
        const std::string found_name = files[found];
        fuzz::check(strcasecmp(found_name.c_str(), abbreviation.c_str()) == 0 ||
                        EndsInComponents(found_name, abbreviation),
                    "an abbreviation finds a file it does not abbreviate");
    }
    return 0;
}
