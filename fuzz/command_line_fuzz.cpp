// Program arguments, and settings given as one text: the bytes cut at zero bytes are the
// arguments; the bytes as they are, the text with ';' and line feeds between its settings.

#include "fuzz/fuzz_input.h"

#include "foundation/settings/command_line_section.h"
#include "foundation/settings/section.h"
#include "foundation/settings/section_impl.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using zel::persistence::isection;

// Reads every value below the section; returns how many there are.
std::size_t read_all(const isection& section, unsigned depth) {
    std::size_t count = 0;
    for (const auto& key : section.value_names()) {
        const auto values = section.get_all(key);
        if (values.empty() || section.get(key) != values.front()) {
            fuzz::fail("the getters disagree on key '" + key + "'");
        }
        section.find_uint32(key);
        count += values.size();
    }
    for (const auto& name : section.section_names()) {
        fuzz::check(depth < 2, "settings text made a section below a section");
        count += read_all(isection(section.impl()->subsection(name, false)), depth + 1);
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> arguments = fuzz::split_at_zero(data, size);
    const isection line = zel::persistence::parse_command_line(arguments);
    // One value for every argument, whatever its form.
    if (read_all(line, 0) != arguments.size()) {
        fuzz::fail("arguments were lost or made up");
    }
    fuzz::check(line.section_names().empty(), "the command line has sub-sections");
    try {
        isection below = line;
        below /= "section";
        fuzz::fail("the command line has a sub-section");
    } catch (const zel::persistence::section_not_found&) {
    }

    try {
        const std::string text(reinterpret_cast<const char*>(data), size);
        read_all(zel::persistence::parse_settings(text, std::string(";\n", 2)), 0);
    } catch (const zel::persistence::error&) {
        // A setting with an empty section name ("/x=1").
    }
    return 0;
}
