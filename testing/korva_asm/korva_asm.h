#pragma once

// A test assembler for Korva core instruction words: a table of instruction forms (fixed bits,
// fields, operand kinds and suffix rules) written from the instruction set's description, with
// no part of the disassembler in it. It reads the normalised text of one instruction (mnemonic,
// one blank, operands; see the disassembler tests) and gives its word, and it makes words of each
// form with random fields, so that the two can check each other.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace korva_asm {

// The core revisions a form exists on.
enum Revision : unsigned {
    kRevision0 = 1,
    kRevision10 = 2,
    kRevision11 = 4,
    kRevision12 = 8,
    kRevision21 = 16,
};
constexpr unsigned kEveryRevision = 31;
constexpr unsigned kFromRevision11 = kRevision11 | kRevision12 | kRevision21;
constexpr unsigned kFromRevision12 = kRevision12 | kRevision21;

// The revision bit of a revision word (major in bits 31..24, minor in 23..16).
unsigned RevisionOf(std::uint32_t revisionWord);

// The forms of the table, by their place in the order the assembler tries them.
std::size_t FormCount();
const char* FormName(std::size_t form);
unsigned FormRevisions(std::size_t form);
// Whether some words of the form print as words of another form, which their texts assemble to.
bool FormIsAlias(std::size_t form);
// Whether the form belongs to the DSP extension: its text starts with the DSP prefix (see the
// disassembler tests), and it is read only with the DSP option.
bool FormIsDsp(std::size_t form);
// Whether the form's registers are floating-point registers, named only with the FPU or DSP option.
bool FormNamesFx(std::size_t form);

// The word of a normalised instruction text on a core revision, at an address (for relative
// targets); none when no form of that revision reads the text.
std::optional<std::uint32_t> Assemble(const std::string& text, unsigned revision,
                                      std::uint32_t address);

// A word of the form with random values in its fields.
std::uint32_t Generate(std::size_t form, std::mt19937& random);

} // namespace korva_asm
