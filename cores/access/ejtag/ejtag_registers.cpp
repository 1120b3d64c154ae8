#include "cores/access/ejtag/ejtag_engine.h"

#include <cstddef>

namespace {

// Registers wider than 4 bytes, by engine width. Every index not listed is 4 bytes.
struct size_range {
    std::uint32_t first;
    std::uint32_t last;
    std::uint8_t bytes;
    bool in_32bit;
    bool in_64bit;
};

constexpr size_range wide_registers[] = {
    // MSA vectors and the 128-bit debug registers.
    {367, 398, 16, true, true},
    {707, 707, 16, false, true},
    {1056, 1056, 16, true, true},
    {1060, 1060, 16, true, true},
    {7718, 7718, 16, true, true},
    // 32-bit engine: 64-bit registers.
    {121, 121, 8, true, false},
    {335, 366, 8, true, false},
    {705, 705, 8, true, false},
    {707, 707, 8, true, false},
    {920, 920, 8, true, false},
    {1061, 1074, 8, true, false},
    {1459, 1459, 8, true, false},
    {7714, 7717, 8, true, false},
    {7719, 7745, 8, true, false},
    {0x8000, 0x9FFF, 8, true, false},
    // 64-bit engine: register-wide values.
    {0, 31, 8, false, true},
    {64, 66, 8, false, true},
    {74, 77, 8, false, true},
    {80, 80, 8, false, true},
    {82, 82, 8, false, true},
    {84, 86, 8, false, true},
    {89, 90, 8, false, true},
    {92, 94, 8, false, true},
    {96, 107, 8, false, true},
    {110, 111, 8, false, true},
    {113, 115, 8, false, true},
    {117, 118, 8, false, true},
    {121, 122, 8, false, true},
    {124, 143, 8, false, true},
    {145, 147, 8, false, true},
    {149, 151, 8, false, true},
    {153, 154, 8, false, true},
    {156, 179, 8, false, true},
    {181, 183, 8, false, true},
    {185, 186, 8, false, true},
    {188, 214, 8, false, true},
    {217, 218, 8, false, true},
    {220, 244, 8, false, true},
    {246, 247, 8, false, true},
    {249, 250, 8, false, true},
    {252, 269, 8, false, true},
    {271, 282, 8, false, true},
    {284, 314, 8, false, true},
    {316, 333, 8, false, true},
    {335, 366, 8, false, true},
    {431, 686, 8, false, true},
    {705, 705, 8, false, true},
    {719, 719, 8, false, true},
    {722, 918, 8, false, true},
    {920, 920, 8, false, true},
    {1048, 1049, 8, false, true},
    {1061, 1074, 8, false, true},
    {1080, 4549, 8, false, true},
    {4555, 4565, 8, false, true},
    {4573, 4582, 8, false, true},
    {4584, 4584, 8, false, true},
    {4588, 4588, 8, false, true},
    {4590, 4590, 8, false, true},
    {4592, 4613, 8, false, true},
    {4678, 7621, 8, false, true},
    {7623, 7653, 8, false, true},
    {7656, 7698, 8, false, true},
    {7701, 7701, 8, false, true},
    {7704, 7704, 8, false, true},
    {7706, 7706, 8, false, true},
    {7714, 7717, 8, false, true},
    {7719, 7745, 8, false, true},
    {0x8000, 0xAA01, 8, false, true},
};

} // namespace

std::uint32_t ejtag_register_size(std::uint32_t index, bool engine_64bit) {
    // The 16-byte ranges come first, so the first match is the answer.
    for (const size_range& r : wide_registers) {
        if (index >= r.first && index <= r.last && (engine_64bit ? r.in_64bit : r.in_32bit)) {
            return r.bytes;
        }
    }
    return 4;
}
