/*
 * Tests file and unit names and packs a producer's version into one word, in small helpers that
 * share no state.
 */
#include "symbols/dwarf/dwarf_reader_statics.h"

#include <strings.h>

#include <regex>

namespace symbols {

const char* const kFileExtensionSeparator = "|";

bool IsCygdriveComponent(const std::string& component) {
    return strcasecmp(component.c_str(), "cygdrive") == 0;
}

bool IsAssemblerUnitName(const std::string& name) {
    return name.size() >= 2 && strcasecmp(name.c_str() + name.size() - 2, ".s") == 0;
}

std::uint32_t ProducerVersionWord(const std::string& producer) {
    static const std::regex version(R"(\b(\d+)\.(\d+)\.(\d+)\b)");
    std::smatch m;
    if (!std::regex_search(producer, m, version))
        return 0;
    std::uint32_t word = 0;
    // Nine digits at most keep stoul in range, and the mask keeps a part's low byte: 4.8.2 gives
    // 0x040802, while a part of 2019 gives 0xe3.
    for (int i = 1; i <= 3; ++i)
        word = word << 8 | (static_cast<std::uint32_t>(std::stoul(m[i].str().substr(0, 9))) & 0xff);
    return word;
}

} // namespace symbols
