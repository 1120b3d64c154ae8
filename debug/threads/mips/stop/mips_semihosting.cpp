/*
 * Lists the library functions to trap for semihosting, and recognises or builds the break
 * instruction that requests it. Both break functions first reduce the ISA-mode word to an
 * instruction family, then work with the instruction as a number, converting from or to memory
 * bytes in the target's byte order. The encodings stand in both functions, so a change to one has
 * to be made in the other as well: bytes built here are recognised when the same mode, release and
 * byte order are passed.
 */
#include "debug/threads/mips/stop/mips_semihosting.h"

namespace mips_stop {
namespace {

constexpr std::uint32_t kSemihostingIsaField = 0x0F000000;

enum class MipsBreakFamily { classic, micromips, mips16, nanomips };

// Only bits 24 to 27 of the mode word count: 0xD000001 is masked to 0xD000000 and gives nanomips.
// Values without a case, 0 included, are treated as classic.
MipsBreakFamily SemihostingBreakFamily(std::uint32_t isaMode) {
    switch (isaMode & kSemihostingIsaField) {
    case 0x3000000:
    case 0x4000000:
    case 0x8000000:
    case 0x9000000:
        return MipsBreakFamily::micromips;
    case 0x5000000:
    case 0xA000000:
        return MipsBreakFamily::mips16;
    case 0xD000000:
    case 0xE000000:
        return MipsBreakFamily::nanomips;
    default:
        return MipsBreakFamily::classic;
    }
}

// The bytes as one number in the target's byte order: the form a planted break is built in.
std::uint32_t SemihostingTargetValue(const std::uint8_t* bytes, std::size_t length,
                                     bool bigEndian) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // Walks from the most significant byte down. Little-endian bytes 7F 00 00 70 are taken
        // from index 3 to 0 and give 0x7000007F.
        const std::size_t at = bigEndian ? i : length - 1 - i;
        value = (value << 8) | bytes[at];
    }
    return value;
}

} // namespace

std::vector<MipsSemihostingSymbol> GetSemihostingBreakpointSymbols() {
    struct Row {
        const char* function;
        const char* file;
        std::uint32_t call;
    };
    // The row order is the order of the returned list and is independent of the call numbers:
    // fstat, call 17, comes first.
    static const Row rows[] = {
        {"fstat", "mdi-io/fstat.c", 17}, {"write", "mdi-io/write.c", 4},
        {"read", "mdi-io/read.c", 3},    {"open", "mdi-io/open.c", 1},
        {"close", "mdi-io/close.c", 2},  {"lseek", "mdi-io/lseek.c", 5},
        {"_exit", "mdi-io/_exit.c", 26},
    };
    std::vector<MipsSemihostingSymbol> symbols;
    for (const Row& row : rows) {
        MipsSemihostingSymbol symbol;
        symbol.function = row.function;
        symbol.sourceFile = row.file;
        symbol.callNumber = row.call;
        symbols.push_back(symbol);
    }
    return symbols;
}

bool IsSemihostingBreakInstruction(std::uint32_t isaMode, const std::uint8_t* bytes,
                                   std::size_t length, bool release6, bool bigEndian) {
    // The length is checked before any byte is read; it also keeps the value within 32 bits.
    if (bytes == nullptr || (length != 2 && length != 4)) {
        return false;
    }
    const std::uint32_t value = SemihostingTargetValue(bytes, length, bigEndian);
    switch (SemihostingBreakFamily(isaMode)) {
    case MipsBreakFamily::nanomips:
        if (length == 2) {
            return value == 0x1019;
        }
        // A 32-bit instruction here is two halfwords, the high one first in memory, each in target
        // byte order. Little-endian memory 18 00 01 00 therefore reads as 0x00010018, with the
        // halves swapped against the big-endian number. The 32-bit microMIPS form below differs
        // for the same reason.
        return value == (bigEndian ? 0x00180001u : 0x00010018u);
    case MipsBreakFamily::micromips:
        if (length == 2) {
            return value == (release6 ? 0x447Bu : 0x46C1u);
        }
        return value == (bigEndian ? 0x0001DB7Cu : 0xDB7C0001u);
    case MipsBreakFamily::mips16:
        return length == 2 && value == 0xE821;
    case MipsBreakFamily::classic:
        return length == 4 && value == (release6 ? 0x0000004Eu : 0x7000007Fu);
    }
    return false;
}

std::vector<std::uint8_t> SemihostingBreakBytes(std::uint32_t isaMode, bool release6,
                                                bool bigEndian) {
    std::uint32_t value = 0;
    // Two bytes suit the three compressed families; only the classic case raises this to 4.
    std::size_t length = 2;
    switch (SemihostingBreakFamily(isaMode)) {
    case MipsBreakFamily::nanomips:
        value = 0x1019;
        break;
    case MipsBreakFamily::micromips:
        value = release6 ? 0x447Bu : 0x46C1u;
        break;
    case MipsBreakFamily::mips16:
        value = 0xE821;
        break;
    case MipsBreakFamily::classic:
        value = release6 ? 0x0000004Eu : 0x7000007Fu;
        length = 4;
        break;
    }
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        // The shift picks the byte that belongs at address i: 0xE821 becomes 21 E8 in
        // little-endian order and E8 21 in big-endian order.
        const std::size_t shift = 8 * (bigEndian ? length - 1 - i : i);
        bytes[i] = static_cast<std::uint8_t>(value >> shift);
    }
    return bytes;
}

} // namespace mips_stop
