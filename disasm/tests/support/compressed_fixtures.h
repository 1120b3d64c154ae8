#pragma once

// The compiled microMIPS and MIPS16e fixtures (testing/disasm_fixtures) as objdump -d lists them:
// each instruction's halfwords as one value (the first halfword in bits 31..16 of a 32-bit
// instruction), objdump's canonical mnemonic and text, and the fixture's ISA text.

#include "cores/mips/code/tests/gnu_tools.h"

#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace disasm_test {

struct compressed_instruction {
    std::uint32_t bits;
    bool is16;
    std::string mnemonic;
    std::string text;
    std::string fixture;
    std::string isa;
};

// One manifest row: the object, its byte order ("be" or "le"), ISA text, objdump machine and
// objdump -M options ("-" for none).
struct compressed_fixture {
    std::string name, path, order, isa, machine, options;
};

// The manifest's fixtures whose ISA text starts with the prefix ("micromips" or "mips16").
inline std::vector<compressed_fixture> CompressedFixtures(const std::string& prefix) {
    std::ifstream manifest(XQ_COMPRESSED_FIXTURES_MANIFEST);
    if (!manifest) {
        throw std::runtime_error("no manifest " + std::string(XQ_COMPRESSED_FIXTURES_MANIFEST));
    }
    std::vector<compressed_fixture> out;
    compressed_fixture f;
    while (manifest >> f.name >> f.path >> f.order >> f.isa >> f.machine >> f.options) {
        if (f.isa.rfind(prefix, 0) == 0) {
            out.push_back(f);
        }
    }
    return out;
}

// Every instruction of the fixtures whose ISA text starts with the prefix ("micromips" or
// "mips16"), in listing order.
inline std::vector<compressed_instruction> CompressedFixtureListing(const std::string& prefix) {
    static const std::regex row(R"(^ *[0-9a-f]+:\t((?:[0-9a-f]{4} )+)\s*\t([^\t]+)(?:\t(.*))?$)");
    std::vector<compressed_instruction> out;
    for (const compressed_fixture& fixture : CompressedFixtures(prefix)) {
        const std::string& name = fixture.name;
        const std::string& path = fixture.path;
        const std::string& options = fixture.options;
        std::vector<std::string> command{"/usr/bin/mips-linux-gnu-objdump", "-d", "-M",
                                         "no-aliases" + (options == "-" ? "" : "," + options),
                                         path};
        std::istringstream lines(mips_code_test::run_tool(command));
        std::string line;
        std::smatch m;
        while (std::getline(lines, line)) {
            if (!std::regex_match(line, m, row)) {
                continue;
            }
            std::istringstream groups(m[1].str());
            std::string group;
            std::uint32_t bits = 0;
            int count = 0;
            while (groups >> group) {
                bits = bits << 16 | static_cast<std::uint32_t>(std::stoul(group, nullptr, 16));
                ++count;
            }
            const std::string text = m[2].str() + (m[3].matched ? "\t" + m[3].str() : "");
            out.push_back({bits, count == 1, m[2].str(), text, name, fixture.isa});
        }
    }
    return out;
}

} // namespace disasm_test
