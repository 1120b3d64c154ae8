#pragma once

// The DW_TAG, DW_AT and DW_FORM codes by name as pyelftools knows them (unit_oracle.py), with
// llvm-dwarfdump's longer names of the template parameter tags beside pyelftools' own. The
// including test defines XQ_UNIT_PYTHON, XQ_UNIT_SCRIPTS and XQ_UNIT_FIXTURE_NAMES.

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "testing/test_main/test_file_paths.h"

namespace dwarf_testing {

struct DwarfConstants {
    std::map<std::string, std::uint64_t> tags, attributes, forms;
};

inline const DwarfConstants& PyelftoolsConstants() {
    static const DwarfConstants constants = [] {
        DwarfConstants c;
        const std::string out = test_support::shell_output(
            std::string(xq_test_path("XQ_UNIT_PYTHON")) + " " + xq_test_path("XQ_UNIT_SCRIPTS") +
            "/unit_oracle.py constants");
        for (const std::string& line : test_support::output_lines(out)) {
            std::istringstream fields(line);
            std::string kind, name;
            std::uint64_t code = 0;
            if (!(fields >> kind >> name >> code))
                continue;
            (kind == "TAG" ? c.tags : kind == "AT" ? c.attributes : c.forms)[name] = code;
        }
        for (const char* kind : {"type", "value"}) {
            const std::string short_name = std::string("DW_TAG_template_") + kind + "_param";
            if (c.tags.count(short_name))
                c.tags[short_name + "eter"] = c.tags[short_name];
        }
        return c;
    }();
    return constants;
}

// The fixture programs' names, as the including test is given them in XQ_UNIT_FIXTURE_NAMES.
inline std::vector<std::string> UnitFixtureNames() {
    std::vector<std::string> names;
    std::stringstream list(XQ_UNIT_FIXTURE_NAMES);
    std::string name;
    while (std::getline(list, name, ','))
        names.push_back(name);
    return names;
}

} // namespace dwarf_testing
