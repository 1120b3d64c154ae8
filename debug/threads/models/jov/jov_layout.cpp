/*
 * Answers from constant tables where a Jov register is stored and which ids a VU unit's copies
 * have. LayoutOf gives a context index and offset, and ContextIdOfIndex turns that index into the
 * context id a thread fetches by. Unit copies start at id 210, above the last row, so they live in
 * no context.
 */
#include "debug/threads/models/jov/jov_layout.h"

namespace jov {
namespace {

constexpr std::int32_t kGeneral = 0;
constexpr std::int32_t kHardBreak = 2;
constexpr std::int32_t kStatic = 10;
constexpr std::int32_t kCallStack = 11;

// One row of the layout: ids first..last in a context, offsets from start by step.
struct Row {
    std::uint32_t first;
    std::uint32_t last;
    std::int32_t context;
    std::uint32_t start;
    std::uint32_t step;
};

// Rows ascend without overlap, and ids in the gaps, such as 88 to 91, have no context. Registers
// 32 to 35 step by one byte and so share the word at offset 128.
const Row kRows[] = {
    {0, 31, kGeneral, 0, 4},       {32, 35, kGeneral, 128, 1},    {36, 83, kGeneral, 132, 4},
    {84, 87, kGeneral, 372, 4},    {92, 103, kGeneral, 324, 4},   {104, 146, kGeneral, 388, 4},
    {147, 150, kStatic, 0, 4},     {151, 152, kStatic, 24, 4},    {153, 154, kStatic, 16, 4},
    {155, 158, kStatic, 32, 4},    {159, 159, kHardBreak, 0, 4},  {165, 167, kCallStack, 0, 2},
    {168, 174, kCallStack, 12, 8}, {175, 182, kCallStack, 8, 8},  {183, 192, kStatic, 48, 4},
    {193, 195, kHardBreak, 4, 4},  {197, 204, kCallStack, 68, 4},
};

const std::uint32_t kBank0Bases[kMaxVuUnits] = {210, 347, 484, 621, 758, 895, 1032, 1169};
const std::uint32_t kBank1Bases[kMaxVuUnits] = {1308, 1442, 1576, 1710, 1844, 1978, 2112, 2246};

} // namespace

LayoutEntry LayoutOf(std::uint32_t id) {
    for (const Row& row : kRows) {
        if (id >= row.first && id <= row.last) {
            // The program counter, id 141, falls in the row from 104: 388 + 37 * 4 = 536.
            return {row.context, row.start + (id - row.first) * row.step};
        }
    }
    return {};
}

std::uint32_t ContextIdOfIndex(std::int32_t index) {
    switch (index) {
    case 0:
        return 2;
    case 1:
        return 4;
    case 2:
        return 8;
    case 3:
        return 16;
    case 4:
        return 256;
    case 5:
        return 512;
    case 6:
        return 262;
    case 8:
        return 2048;
    case 9:
        return 1024;
    case 10:
        return 4096;
    case 11:
        return 8192;
    case 12:
        return 16384;
    default:
        return 0;
    }
}

std::uint32_t UnitBase(std::uint32_t unit, std::uint32_t bank) {
    // The unit is not range-checked here and must be below 8.
    return bank == 0 ? kBank0Bases[unit] : kBank1Bases[unit];
}

IdRange MapUnitRegisterRange(std::int32_t first, std::int32_t last, std::int32_t unit,
                             std::int32_t bank) {
    if (unit == -1) {
        return {first, last};
    }
    const std::int32_t top = static_cast<std::int32_t>(kLocalRegisterLast);
    if (unit < 0 || unit >= static_cast<std::int32_t>(kMaxVuUnits) || first < 0 || last < 0 ||
        first > top || last > top) {
        return {-1, -1};
    }
    const auto map = [unit, bank](std::int32_t local) {
        // Unit copies leave out local ids 135 to 137, and bank 1 also 132 to 134. Local 138 of
        // unit 1 becomes 347 + 135 = 482 in bank 0 and 1442 + 132 = 1574 in bank 1. Mapping a
        // left-out id would land on an id another register holds.
        std::int32_t id = local > 137 ? local - 3 : local;
        if (bank == 1 && local > 134) {
            id -= 3;
        }
        return id + static_cast<std::int32_t>(
                        UnitBase(static_cast<std::uint32_t>(unit), bank == 1 ? 1u : 0u));
    };
    return {map(first), map(last)};
}

} // namespace jov
