// The source-file information lists and the source tracking of listings.

#include "scripting/operations/symbols/source_file_info.h"

#include "scripting/operations/symbols/handle_text.h"
#include "scripting/values/result_builders.h"

#include <string>

namespace Scripting {
namespace source_info {

namespace {

// The line of an address, with the start and end of the code of its line.
constexpr int kSourceLineExactly = 2;
// Whether a line has code, searched from the line itself.
constexpr int kSourceLineHasCode = 0;
// The most lines a listing shows before a line, when the line before it has no code.
constexpr std::uint32_t kMostLinesShown = 32;

bool SourceLineKnown(const ShownLine& line) {
    return line.file != handles::NullFileHandle() && line.line != 0;
}

} // namespace

Any SourceFileInfo(const SourceFileEntry& entry, bool source, std::uint32_t first,
                   std::uint32_t second) {
    const std::string path = entry.FullPath();
    return MakeTuple(path.empty() ? std::string() : symbol_texts::HandleDigits(entry.File()), path,
                     std::string(), first, second, entry.DisplayName(),
                     entry.HasSource() && source);
}

Any EmptySourceFileInfo() {
    const std::int32_t none = 0;
    return MakeTuple(std::string(), std::string(), std::string(), none, none, std::string(), false);
}

Any SourceRangeInfo(const TargetAddress& address, std::uint32_t offset, ProgramFileContext& context,
                    ProgramSymbolTables* tables, ShownLine& previous) {
    TargetAddress at = address;
    at += offset;
    TargetAddress start;
    TargetAddress end;
    const ShownLine current = context.SourceRangeAtAddress(at, start, end, kSourceLineExactly);
    if (!SourceLineKnown(current)) {
        return Any();
    }
    if (previous.file == handles::NullFileHandle()) {
        previous = ShownLine{current.file, 0};
    } else if (previous.file == current.file) {
        if (current.line < 2) {
            previous = current;
        } else {
            // The lines between are shown only when the line before has no code of its own.
            ProgramFileContext::SourceCoordinates before{current.file, current.line - 1};
            TargetAddress placed(0, at.kind);
            const bool hasCode = context.AddressOfLine(before, placed, kSourceLineHasCode);
            previous = ShownLine{current.file, hasCode ? current.line - 1 : 0};
        }
    }
    Any result;
    SourceFileEntry record;
    if (at == start && at.kind == start.kind && tables != nullptr &&
        tables->FileRecord(current.file, record)) {
        if (previous.line >= current.line) {
            previous.line = current.line - 1;
        }
        const std::uint32_t first = current.line - previous.line - 1 <= kMostLinesShown
                                        ? previous.line + 1
                                        : current.line - kMostLinesShown;
        result = SourceFileInfo(record, true, first, current.line);
    }
    previous = current;
    return result;
}

} // namespace source_info
} // namespace Scripting
