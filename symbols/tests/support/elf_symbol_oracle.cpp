/*
 * Runs readelf or the MIPS nm on a file through the shell and parses the printed text into records
 * that a test can compare with its own reading of the symbols. Both parsers split a line with
 * Words and pick out symbol rows by the number and form of the words, so headings and blank lines
 * drop out.
 */
#include "symbols/tests/support/elf_symbol_oracle.h"

#include <fstream>
#include <sstream>

#include "foundation/tests/support/program_output.h"

namespace symbols_testing {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The rows of one symbol table as readelf lists them, by symbol index.
std::vector<ReadelfSymbol> Readelf(const std::string& path, const std::string& section) {
    std::vector<ReadelfSymbol> out;
    bool in = false;
    for (const std::string& line :
         test_support::output_lines(test_support::shell_output("readelf -s -W " + path))) {
        // Each table's heading switches `in` on or off, so rows of other tables are passed over.
        // The quotes are part of the match, so a longer section name that contains the wanted one
        // does not count.
        if (line.rfind("Symbol table '", 0) == 0) {
            in = line.find("'" + section + "'") != std::string::npos;
            continue;
        }
        std::vector<std::string> w = Words(line);
        // A nameless symbol still has seven words, from "5:" to the section index. The column
        // heading "Num:" also ends in a colon and needs its own test.
        if (!in || w.size() < 7 || w[0].back() != ':' || w[0] == "Num:")
            continue;
        ReadelfSymbol s;
        s.value = std::stoull(w[1], nullptr, 16);
        // Base 0 accepts both decimal and 0x-prefixed sizes, since readelf changes to hexadecimal
        // for large ones.
        s.size = std::stoull(w[2], nullptr, 0);
        s.type = w[3];
        s.bind = w[4];
        // Word 5 is the visibility and word 6 normally the section index. A mark pushes the index
        // back: "[MIPS PLT]" splits into words 6 and 7, so k ends at 8.
        std::size_t k = 6;
        // Processor marks of st_other, such as "[MICROMIPS]" or "[MIPS PLT]".
        if (k < w.size() && w[k][0] == '[') {
            s.compressed = w[k] == "[MICROMIPS]" || w[k] == "[MIPS16]";
            while (k < w.size() && w[k].back() != ']')
                ++k;
            ++k;
        }
        s.ndx = k < w.size() ? w[k] : "";
        s.name = k + 1 < w.size() ? w[k + 1] : "";
        // A version readelf appends to a dynamic symbol's name: "puts@GLIBC_2.0 (3)".
        const std::size_t at = s.name.find('@');
        if (at != std::string::npos && k + 2 < w.size() && w[k + 2][0] == '(')
            s.name.resize(at);
        out.push_back(s);
    }
    return out;
}

std::vector<std::pair<std::uint64_t, std::string>> Nm(const std::string& path, bool dynamic) {
    // MIPS nm prints the addresses of a 32-bit file sign-extended to 64 bits.
    char ident[5] = {};
    std::ifstream(path, std::ios::binary).read(ident, sizeof ident);
    // Byte 4 of an ELF file is its class, 1 for 32 bits: ffffffff80001000 is then cut to 80001000.
    // If the file can't be read the byte stays 0 and nothing is cut.
    const std::uint64_t width = ident[4] == 1 ? 0xffffffffu : ~std::uint64_t{0};
    std::vector<std::pair<std::uint64_t, std::string>> out;
    for (const std::string& line : test_support::output_lines(test_support::shell_output(
             "mips-linux-gnu-nm --defined-only " + std::string(dynamic ? "-D " : "") + path +
             " 2>/dev/null"))) {
        const std::vector<std::string> w = Words(line);
        // An undefined symbol has no address and so only two words. For a common symbol the number
        // is a size, not an address.
        if (w.size() == 3 && w[1] != "C" && w[1] != "U")
            out.emplace_back(std::stoull(w[0], nullptr, 16) & width, w[2]);
    }
    return out;
}

} // namespace symbols_testing
