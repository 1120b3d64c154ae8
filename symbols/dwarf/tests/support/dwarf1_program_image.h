#pragma once

// Version 1 programs made in memory for the tests and the fuzz program: a MIPS ELF32 executable
// of given sections (".text", ".data", ".debug", ".line"...), each allocated section in a
// loadable segment of its own; and the sections of a linked program read back, so that a test
// can change the bytes of one of them and build the program again.

#include <cstdint>
#include <string>
#include <vector>

namespace dwarf_testing {

struct ImageSection {
    std::string name;
    std::uint32_t address = 0;
    // Loaded (with its address), executable, writable.
    bool alloc = false;
    bool exec = false;
    bool write = false;
    std::vector<std::uint8_t> bytes;
};

// The ELF32 image of the sections in the byte order; the entry point is the first executable
// section's address.
std::vector<std::uint8_t> Dwarf1ProgramImage(bool big_endian,
                                             const std::vector<ImageSection>& sections);

// The sections of an ELF32 file (those of type PROGBITS; empty for a file that is none) and its
// byte order.
std::vector<ImageSection> ReadElf32Sections(const std::vector<std::uint8_t>& file,
                                            bool& big_endian);
// The section of that name; null when there is none.
ImageSection* FindImageSection(std::vector<ImageSection>& sections, const std::string& name);

// A file's bytes; empty when it cannot be read.
std::vector<std::uint8_t> FileBytes(const std::string& path);

} // namespace dwarf_testing
