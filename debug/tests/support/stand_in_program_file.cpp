#include "debug/tests/support/stand_in_program_file.h"

namespace xq_test {

bool stand_in_program_file::FindFunctionRange(const TargetAddress& address, TargetAddress& start,
                                              TargetAddress& end) {
    for (const Function& function : functions) {
        if (!(address < function.start) && address < function.end) {
            start = function.start;
            end = function.end;
            return true;
        }
    }
    return false;
}

ProgramFileContext::SourceRecord
stand_in_program_file::SourceAtAddress(const TargetAddress& address, int) {
    const auto found = lines.find(address.value);
    SourceRecord record;
    if (found != lines.end()) {
        record.file = found->second.file;
        record.line = found->second.line;
    }
    return record;
}

SourcePosition stand_in_program_file::Line(std::uint64_t file, std::uint32_t line) const {
    SourcePosition position;
    position.file = handles::FileHandle(1, file);
    position.line = line;
    return position;
}

void stand_in_program_file::AddFunction(std::uint64_t start, std::uint64_t end) {
    functions.push_back(
        {TargetAddress(start, TargetAddress::kind_32), TargetAddress(end, TargetAddress::kind_32)});
}

void stand_in_program_file::AddLine(std::uint64_t address, std::uint64_t file, std::uint32_t line) {
    lines[address] = Line(file, line);
}

} // namespace xq_test
