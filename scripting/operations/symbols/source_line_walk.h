#pragma once

// The walk over the lines of a source file that have code, between a first and a last line.

#include "debug/threads/program_symbol_tables.h"

#include <cstdint>
#include <vector>

namespace symbol_lines {

// The lines with code from first to last of a file with lineCount lines. A last line of 0 means
// the end of the file. Lines are counted in 64 bits, so the highest 32-bit line ends the walk.
std::vector<LineCode> LinesWithCode(ProgramSymbolTables& tables, const handles::FileHandle& file,
                                    std::int64_t lineCount, std::uint32_t first,
                                    std::uint32_t last);

} // namespace symbol_lines
