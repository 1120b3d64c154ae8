#pragma once

// What readelf lists of an ELF file's section and program headers, for the tests that compare
// the section table with it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace objfile_testing {

// One row of `readelf -S -W` (the null section left out).
struct ReadelfSection {
    std::uint64_t index;
    std::string name, type;
    std::uint64_t addr, offset, size, entsize;
    std::string flags;
    std::uint64_t link, info, align;
};

// One row of `readelf -l -W`.
struct ReadelfSegment {
    std::string type;
    std::uint64_t offset, vaddr, paddr, filesz, memsz;
    std::string flags;
    std::uint64_t align;
};

// The rows of readelf's output text.
std::vector<ReadelfSection> ReadelfSections(const std::string& output);
std::vector<ReadelfSegment> ReadelfSegments(const std::string& output);
// The value of the symbol of that name in `readelf -s -W` output; none when it is not listed.
std::optional<std::uint64_t> ReadelfSymbolValue(const std::string& output, const std::string& name);

} // namespace objfile_testing
