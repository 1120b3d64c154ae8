#pragma once

// The texts that the ELF reader writes about the records it reads: the file header over several
// lines, program headers, section headers, symbols and the MIPS ABI flags on one line each, and
// the names of the format's enumerated values. Each printer writes to a stream and returns it;
// its Show form binds the same arguments into a value that prints when it is streamed.
//
// The header printers find the byte order themselves; the other record printers take swap,
// true when the record's multi-byte fields are in the other byte order than the host's. Names
// are read only inside the string table given with its size: a name that runs past the table's
// end is cut there, and an offset outside the table gives an empty name.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <utility>

#include "objfile/elf/elf_definitions.h"

namespace ELFDefinitions {

class ELFPrintable {
public:
    using Writer = std::function<void(std::ostream&)>;

    explicit ELFPrintable(Writer writer) : writer_(std::move(writer)) {}
    void operator()(std::ostream& out) const { writer_(out); }

private:
    Writer writer_;
};

std::ostream& operator<<(std::ostream& out, const ELFPrintable& printable);

// Records. A record is copied into its printable value; a names table is not, and has to
// outlive the value.
std::ostream& Print(std::ostream& out, const Elf_EHdr_common& header);
std::ostream& Print(std::ostream& out, const Elf32_EHdr& header);
std::ostream& Print(std::ostream& out, const Elf64_EHdr& header);
std::ostream& Print(std::ostream& out, const Elf32_PHdr& segment, bool swap);
std::ostream& Print(std::ostream& out, const Elf64_PHdr& segment, bool swap);
// names is the section-name table or null, whose offsets are then shown in place of the names;
// dsp names the processor-specific flags for DSP memories. The 64-bit form ignores dsp.
std::ostream& Print(std::ostream& out, const Elf32_SHdr& section, const char* names,
                    std::size_t names_size, bool swap, bool dsp);
std::ostream& Print(std::ostream& out, const Elf64_SHdr& section, const char* names,
                    std::size_t names_size, bool swap, bool dsp);
// names is the symbol string table; the name is shown with C escapes.
std::ostream& Print(std::ostream& out, const Elf32_Sym& symbol, const char* names,
                    std::size_t names_size, bool swap);
std::ostream& Print(std::ostream& out, const Elf64_Sym& symbol, const char* names,
                    std::size_t names_size, bool swap);
std::ostream& Print(std::ostream& out, const Elf_ABIFlags_v0& flags, bool swap);

ELFPrintable Show(const Elf_EHdr_common& header);
ELFPrintable Show(const Elf32_EHdr& header);
ELFPrintable Show(const Elf64_EHdr& header);
ELFPrintable Show(const Elf32_PHdr& segment, bool swap);
ELFPrintable Show(const Elf64_PHdr& segment, bool swap);
ELFPrintable Show(const Elf32_SHdr& section, const char* names, std::size_t names_size, bool swap,
                  bool dsp);
ELFPrintable Show(const Elf64_SHdr& section, const char* names, std::size_t names_size, bool swap,
                  bool dsp);
ELFPrintable Show(const Elf32_Sym& symbol, const char* names, std::size_t names_size, bool swap);
ELFPrintable Show(const Elf64_Sym& symbol, const char* names, std::size_t names_size, bool swap);
ELFPrintable Show(const Elf_ABIFlags_v0& flags, bool swap);

// Enumerated values. Each leaves the stream's format as it found it.
std::ostream& PrintELFClass(std::ostream& out, unsigned value);
std::ostream& PrintDataEncoding(std::ostream& out, unsigned value);
std::ostream& PrintVersion(std::ostream& out, std::uint32_t value);
std::ostream& PrintFileType(std::ostream& out, std::uint16_t value);
std::ostream& PrintMachine(std::ostream& out, std::uint16_t value);
std::ostream& PrintSegmentType(std::ostream& out, std::uint32_t value);
std::ostream& PrintSegmentFlags(std::ostream& out, std::uint32_t value);
// Fixed width for the named indexes, so that symbol lines align.
std::ostream& PrintSectionIndex(std::ostream& out, std::uint32_t value);
std::ostream& PrintSectionType(std::ostream& out, std::uint32_t value);
std::ostream& PrintSectionFlags(std::ostream& out, std::uint32_t value, bool dsp);
std::ostream& PrintSymbolBinding(std::ostream& out, unsigned value);
std::ostream& PrintSymbolType(std::ostream& out, unsigned value);

ELFPrintable ShowELFClass(unsigned value);
ELFPrintable ShowDataEncoding(unsigned value);
ELFPrintable ShowVersion(std::uint32_t value);
ELFPrintable ShowFileType(std::uint16_t value);
ELFPrintable ShowMachine(std::uint16_t value);
ELFPrintable ShowSegmentType(std::uint32_t value);
ELFPrintable ShowSegmentFlags(std::uint32_t value);
ELFPrintable ShowSectionIndex(std::uint32_t value);
ELFPrintable ShowSectionType(std::uint32_t value);
ELFPrintable ShowSectionFlags(std::uint32_t value, bool dsp);
ELFPrintable ShowSymbolBinding(unsigned value);
ELFPrintable ShowSymbolType(unsigned value);

} // namespace ELFDefinitions
