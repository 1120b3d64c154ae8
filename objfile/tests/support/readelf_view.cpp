/*
 * Turns the text readelf prints into rows, one line at a time; headings, legends and blank lines
 * drop out because they do not fit the expected shape. Section and segment rows must match a
 * pattern over the whole line, while a symbol row is split into words.
 */
#include "objfile/tests/support/readelf_view.h"

#include <regex>
#include <sstream>

namespace objfile_testing {

namespace {

std::uint64_t FromHex(const std::string& text) {
    return std::stoull(text, nullptr, 16);
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

std::vector<ReadelfSection> ReadelfSections(const std::string& output) {
    // The flags column may be blank: its group can match nothing between the blanks around it, so
    // such a row still matches and gets empty flags.
    static const std::regex row(R"(^\s*\[\s*(\d+)\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+))"
                                R"(\s+([0-9a-f]+)\s+([0-9a-f]+)\s+(\S*)\s+(\d+)\s+(\d+)\s+(\d+)$)");
    std::vector<ReadelfSection> list;
    for (const std::string& line : LinesOf(output)) {
        std::smatch m;
        if (!std::regex_match(line, m, row) || std::stoull(m[1]) == 0)
            continue;
        list.push_back({std::stoull(m[1]), m[2], m[3], FromHex(m[4]), FromHex(m[5]), FromHex(m[6]),
                        FromHex(m[7]), m[8], std::stoull(m[9]), std::stoull(m[10]),
                        std::stoull(m[11])});
    }
    return list;
}

std::vector<ReadelfSegment> ReadelfSegments(const std::string& output) {
    // The flags are three characters with blanks kept, as in "R E", so they are taken by width and
    // not as a word.
    static const std::regex row(R"(^\s+(\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+))"
                                R"(\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s(.{3})\s0x([0-9a-f]+)$)");
    std::vector<ReadelfSegment> list;
    for (const std::string& line : LinesOf(output)) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            list.push_back({m[1], FromHex(m[2]), FromHex(m[3]), FromHex(m[4]), FromHex(m[5]),
                            FromHex(m[6]), m[7], FromHex(m[8])});
    }
    return list;
}

std::optional<std::uint64_t> ReadelfSymbolValue(const std::string& output,
                                                const std::string& name) {
    for (const std::string& line : LinesOf(output)) {
        std::istringstream words(line);
        std::string number, value, size, type, bind, visibility, index, symbol;
        // A row needs all eight words, so a symbol printed without a name is passed over. The name
        // must equal the printed word whole, version suffix included, and the first such row wins.
        if (words >> number >> value >> size >> type >> bind >> visibility >> index >> symbol &&
            symbol == name)
            return FromHex(value);
    }
    return std::nullopt;
}

} // namespace objfile_testing
