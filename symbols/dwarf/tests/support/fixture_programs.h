#pragma once

// The fixture programs with DWARF line tables that the DWARF tests read: the line fixtures
// (named in a comma-separated list) and those of the four symbol fixtures that were built.

#include <string>
#include <vector>

namespace dwarf_testing {

// What a shell command writes on its standard output; empty when it cannot be run.
std::string CommandOutput(const std::string& command);

// The names of a comma-separated list, empty ones left out.
std::vector<std::string> SplitNames(const std::string& list);

// "<line_dir>/<name>.elf" for each name of the list, then the symbol fixtures of symbol_dir.
std::vector<std::string> LineAndSymbolFixturePrograms(const std::string& line_names,
                                                      const std::string& line_dir,
                                                      const std::string& symbol_dir);

} // namespace dwarf_testing
