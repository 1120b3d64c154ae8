#include "symbols/dwarf/tests/support/dwarf_fixture_sections.h"

#include <utility>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

namespace dwarf_testing {

FixtureDebugSections LoadFixtureDebugSections(const std::string& path, const std::string& objcopy) {
    FixtureDebugSections f;
    const std::string elf = test_support::file_contents(path);
    if (elf.size() > 6) {
        f.wide = elf[4] == 2;
        f.big_endian = elf[5] == 2;
    }
    test_support::scratch_directory scratch;
    const std::pair<const char*, std::vector<std::uint8_t>*> sections[] = {
        {"info", &f.info},         {"abbrev", &f.abbrev},     {"str", &f.str},
        {"line_str", &f.line_str}, {"addr", &f.addr},         {"str_offsets", &f.str_offsets},
        {"ranges", &f.ranges},     {"rnglists", &f.rnglists}, {"loc", &f.loc},
        {"loclists", &f.loclists}};
    // One section at a time: a program without one of them still gives the others.
    for (const auto& [name, into] : sections) {
        test_support::shell_output(objcopy + " --dump-section .debug_" + name + "=" +
                                   scratch.path() + name + " " + path + " " + scratch.path() +
                                   "rest 2>/dev/null || true");
        const std::string bytes = test_support::file_contents(scratch.path() + name);
        into->assign(bytes.begin(), bytes.end());
    }
    return f;
}

symbols::DIESections FixtureDebugSections::Sections() const {
    const auto bytes = [](const char* name, const std::vector<std::uint8_t>& data) {
        return symbols::DIESectionBytes{name, data.data(), std::uint32_t(data.size())};
    };
    symbols::DIESections s;
    s.info = bytes(".debug_info", info);
    s.abbrev = bytes(".debug_abbrev", abbrev);
    s.str = bytes(".debug_str", str);
    s.line_str = bytes(".debug_line_str", line_str);
    s.addr = bytes(".debug_addr", addr);
    s.str_offsets = bytes(".debug_str_offsets", str_offsets);
    s.big_endian = big_endian;
    s.wide = wide;
    int version = 0;
    if (info.size() > 6)
        version = big_endian ? info[4] << 8 | info[5] : info[5] << 8 | info[4];
    if (version == 5) {
        s.ranges = bytes(".debug_rnglists", rnglists);
        s.loclists = bytes(".debug_loclists", loclists);
    } else {
        s.ranges = bytes(".debug_ranges", ranges);
        s.loclists = bytes(".debug_loc", loc);
    }
    return s;
}

} // namespace dwarf_testing
