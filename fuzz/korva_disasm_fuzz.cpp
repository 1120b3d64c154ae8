// The Korva disassembler on any eight-word code window: core revision, paired-word option, DSP
// and FPU options and address from the input's first bytes. Every line ends inside its columns
// (the floating-point layer's inside the buffer), with its terminator and nothing written past
// it, and the access list keeps its terminator.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "korvasim/disasm/korva_dis_context.h"

namespace {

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
    return 0;
}
