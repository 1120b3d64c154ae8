#include "scripting/operations/symbols/source_line_walk.h"

#include <algorithm>

namespace symbol_lines {

std::vector<LineCode> LinesWithCode(ProgramSymbolTables& tables, const handles::FileHandle& file,
                                    std::int64_t lineCount, std::uint32_t first,
                                    std::uint32_t last) {
    // One past the file's last line.
    const std::uint64_t end = static_cast<std::uint64_t>(lineCount) + 1;
    const std::uint64_t to = std::min<std::uint64_t>(last == 0 ? end : last, end);
    std::uint64_t from = std::max<std::uint64_t>(1, std::min<std::uint64_t>(first, end));
    std::vector<LineCode> lines;
    while (from <= to) {
        LineCode code;
        if (!tables.FirstLineWithCode(file, from, code) || code.line > to) {
            break;
        }
        from = code.line + 1;
        lines.push_back(std::move(code));
    }
    return lines;
}

} // namespace symbol_lines
