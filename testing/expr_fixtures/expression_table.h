#pragma once

// The rows of the expression table (testing/expr_fixtures/expression_table.txt, whose head
// describes the kinds) and the lines of the fixture's marker comments, for the C++ tests and the
// fuzz seeds.

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace expr_table {

struct row {
    // gdb, open, part, error, as or line.
    std::string kind;
    // The expression (the marker for a line row).
    std::string text;
    // part: the value; error: the message; as: gdb's text; open (and line, when given): the
    // fixtures where the row still differs from gdb.
    std::string second;
    // part: the type.
    std::string third;
};

inline std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Every row of the file, in order; throws std::runtime_error for a row of an unknown kind or with
// too few columns.
inline std::vector<row> read_rows(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot read the expression table " + path);
    const std::vector<std::pair<std::string, std::size_t>> columns = {
        {"gdb", 2}, {"open", 3}, {"part", 4}, {"error", 3}, {"as", 3}, {"line", 2}};
    std::vector<row> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> fields = split_tabs(line);
        std::size_t wanted = 0;
        for (const auto& kind : columns)
            if (kind.first == fields[0])
                wanted = kind.second;
        // A line row may name, third, the fixtures where it is still open (as an open row does).
        if (fields[0] == "line" && fields.size() == 3)
            wanted = 3;
        if (wanted == 0 || fields.size() != wanted)
            throw std::runtime_error("a malformed expression table row: " + line);
        row made;
        made.kind = fields[0];
        made.text = fields[1];
        if (fields.size() > 2)
            made.second = fields[2];
        if (fields.size() > 3)
            made.third = fields[3];
        rows.push_back(made);
    }
    return rows;
}

// The number of the source line that carries the comment "line:MARKER"; throws when none does.
inline int marker_line(const std::string& source, const std::string& marker) {
    std::ifstream file(source);
    std::string line;
    const std::string wanted = "line:" + marker + " ";
    for (int number = 1; std::getline(file, line); ++number)
        if (line.find(wanted) != std::string::npos)
            return number;
    throw std::runtime_error("no line of " + source + " is marked " + marker);
}

} // namespace expr_table
