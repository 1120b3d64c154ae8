#pragma once

// Real MIPS code for the tests: C or assembler built by the Debian cross tools, its .text bytes,
// and the listing mips-linux-gnu-objdump prints of it (the oracle the decodes are held against).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mips_stop_test {

struct objdump_line {
    std::uint32_t address = 0;
    std::string mnemonic;
    std::string operands;
    // The address objdump prints as the transfer's target.
    std::optional<std::uint32_t> target;
};

struct mips_listing {
    std::uint32_t base = 0;
    std::vector<std::uint8_t> text;
    std::vector<objdump_line> lines;
};

// Builds source (".c" or ".s" by sourceName's suffix) with mips-linux-gnu-gcc and the flags into
// a static program without a library, entered at "start" for assembler and at "f" for C, and
// lists its .text.
mips_listing BuildMipsListing(const std::string& sourceName, const std::string& source,
                              const std::vector<std::string>& flags);

// Assembles a short assembler source with the named GNU assembler and flags; the .text bytes.
std::vector<std::uint8_t> AssembleMipsText(const std::string& assembler,
                                           const std::vector<std::string>& flags,
                                           const std::string& source);

} // namespace mips_stop_test
