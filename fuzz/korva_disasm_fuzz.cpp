// The Korva disassembler on any eight-word code window: core revision, paired-word option, DSP
// and FPU options and address from the input's first bytes. Every line ends inside its columns
// (the floating-point layer's inside the buffer), with its terminator and nothing written past
// it, and the access list keeps its terminator. The same window goes through the library
// object (korvadisasm::Disasm) in the ISA mode of the same bits: one line, 4 or 8 bytes as the
// paired flag says, the "DWORD" line of the instruction word for a word it cannot decode, and a
// line whose parts come from its text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "korvasim/disasm/korva_dis_context.h"
#include "korvasim/korva_disasm.h"

#include <cstdio>
#include <string>

namespace {

// The window through the library object: revision korva1 or korva2 by bit 0 of the selection,
// the other bits as above; bit 6 also asks for address marks and flow targets.
void ThroughTheObject(unsigned select, std::uint32_t address, const std::uint32_t window[8]) {
    static korvadisasm::Disasm disasm;
    const std::uint32_t mode = ((select & 1) != 0 ? 0x200u : 0x100u) | ((select >> 3) & 1) |
                               ((select & 0x10) != 0 ? 2u : 0u) | ((select & 0x20) != 0 ? 4u : 0u);
    const std::uint32_t options = (select & 0x40) != 0 ? 0x40004u : 0u;
    const korvadisasm::DisassemblyRecord record =
        disasm.Disassemble(window, TargetAddress(address, TargetAddress::kind_32), mode, options,
                           korvadisasm::RegisterReader());
    if (record.lines.size() != 1 || record.lines[0].columns.size() > 1)
        std::abort();
    const korvadisasm::DisassemblyLine& line = record.lines[0];
    if ((record.flags & korvadisasm::kRecordNotDisassembled) != 0) {
        char word[16];
        std::snprintf(word, sizeof word, "0x%08x", window[4]);
        if (record.length != 4 || line.text != "DWORD" || line.columns.empty() ||
            line.columns[0].compare(0, 10, word) != 0)
            std::abort();
        return;
    }
    const bool paired = (record.flags & korvadisasm::kRecordPaired) != 0;
    // Without flow targets (option 4) every record names the instruction after it; with them a
    // flow-control instruction names where the simulator's step took it.
    if (record.length != (paired ? 8 : 4) ||
        ((options & 4) == 0 &&
         record.target.value != static_cast<std::uint32_t>(address + record.length)))
        std::abort();
    // The line's text is blanks and a head of the text; its column a later part of the text.
    const std::size_t blanks = line.text.find_first_not_of(' ');
    if (blanks != std::string::npos && blanks <= 18 &&
        record.text.find(line.text.substr(blanks)) == std::string::npos)
        std::abort();
    if (!line.columns.empty() && record.text.find(line.columns[0]) == std::string::npos)
        std::abort();
}

std::uint32_t Word(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

} // namespace

// Input: a selection byte (bits 2..0 the revision, bit 3 paired words, bit 4 DSP, bit 5 FPU,
// bit 6 a symbol lookup), the address (4 bytes, little-endian), then the window's words; a
// window that the input does not fill holds 0xFFFFFFFF.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::uint32_t kRevisions[8] = {0,          0x00010000, 0x01000000, 0x01010000,
                                                0x01020000, 0x02010000, 0x03000000, 0x01FF0000};
    if (size < 5)
        return 0;
    const unsigned select = data[0];
    korvadisasm::KORVADISCONTEXT dis{};
    korvadisasm::KorvaDisInit(kRevisions[select & 7] | ((select >> 3) & 1), &dis);
    korvadisasm::KorvaDisResetTiming(&dis);
    if ((select & 0x10) != 0)
        korvadisasm::KorvaDisAddDsp(&dis);
    if ((select & 0x20) != 0)
        korvadisasm::KorvaDisAddFpu(&dis);
    dis.address = Word(data + 1);
    if ((select & 0x40) != 0)
        dis.symbolLookup = [](std::uintptr_t, std::uint32_t address) -> const char* {
            return (address & 4) != 0 ? "a_symbol_of_some_length_to_show_the_line_ends" : nullptr;
        };
    for (std::size_t i = 0; i < 8; ++i)
        dis.window[i] = 5 + 4 * i + 4 <= size ? Word(data + 5 + 4 * i) : 0xFFFFFFFFu;
    dis.inst = dis.window[4];
    char line[korvadisasm::kLineSize];
    std::memset(line, 0, sizeof line);
    korvadisasm::KorvaDisInst(line, &dis);
    // The floating-point layer's register lists may run past the blank columns; its lines still
    // end inside the buffer, and nothing is written after their end.
    const std::size_t length = strnlen(line, sizeof line);
    const std::size_t longest =
        (select & 0x20) != 0 ? korvadisasm::kLineSize - 1 : korvadisasm::kBlankColumns;
    if (length < korvadisasm::kBaseEndColumn || length > longest)
        std::abort();
    for (std::size_t i = length < korvadisasm::kTerminatorColumn ? korvadisasm::kTerminatorColumn
                                                                 : length;
         i < sizeof line; ++i) {
        if (line[i] != '\0')
            std::abort();
    }
    if (dis.accesses[korvadisasm::kAccessSlots - 1] != 0)
        std::abort();
    ThroughTheObject(select, Word(data + 1), dis.window);
    return 0;
}
