#include "symbols/dwarf/tests/support/fixture_programs.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace dwarf_testing {

std::string CommandOutput(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) != 0;)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> names;
    std::stringstream in(list);
    for (std::string name; std::getline(in, name, ',');)
        if (!name.empty())
            names.push_back(name);
    return names;
}

std::vector<std::string> LineAndSymbolFixturePrograms(const std::string& line_names,
                                                      const std::string& line_dir,
                                                      const std::string& symbol_dir) {
    std::vector<std::string> paths;
    for (const std::string& name : SplitNames(line_names))
        paths.push_back(line_dir + "/" + name + ".elf");
    for (const char* name : {"o32_be", "o32_le", "n64_be", "n64_le"}) {
        const std::string path = symbol_dir + "/symbol_fixture_" + name + ".elf";
        if (std::filesystem::exists(path))
            paths.push_back(path);
    }
    return paths;
}

} // namespace dwarf_testing
