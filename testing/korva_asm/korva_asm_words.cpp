// The test assembler for the script tests: reads instruction texts, one a line, and prints the
// word of each in hexadecimal ("none" for a text no form reads), as assembled on the core
// revision at consecutive addresses from the start address.
//   korva_asm_words <revision word> <start address>   (both hexadecimal)

#include "testing/korva_asm/korva_asm.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: korva_asm_words <revision word> <start address>\n");
        return 2;
    }
    const unsigned revision =
        korva_asm::RevisionOf(static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 16)));
    std::uint32_t address = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 16));
    std::string text;
    while (std::getline(std::cin, text)) {
        const auto word = korva_asm::Assemble(text, revision, address);
        if (word)
            std::printf("0x%08x\n", *word);
        else
            std::printf("none\n");
        address += 4;
    }
    return 0;
}
