#include "symbols/korva_register_numbers.h"

namespace symbols {

namespace {

// An interleaved range: its even members go to one bank from `even`, its odd ones to another
// from `odd`, in order.
constexpr std::int32_t korva_split_bank(std::uint32_t offset, std::int32_t even, std::int32_t odd) {
    return static_cast<std::int32_t>(offset / 2) + (offset % 2 == 0 ? even : odd);
}

constexpr std::int32_t korva_generic_from_raw(std::uint32_t raw) {
    const auto n = static_cast<std::int32_t>(raw);
    if (raw <= 31)
        return korva_split_bank(raw, 80, 112);
    if (raw <= 47)
        return korva_split_bank(raw - 32, 48, 64);
    if (raw <= 63)
        return -1;
    if (raw <= 67) {
        constexpr std::int32_t moved[] = {3, 1, 2, 0};
        return moved[raw - 64];
    }
    if (raw <= 95)
        return n - 64;
    if (raw <= 127)
        return korva_split_bank(raw - 96, 96, 128);
    if (raw <= 135)
        return n - 56;
    if (raw <= 143)
        return n - 80;
    if (raw <= 159)
        return n;
    if (raw <= 191) {
        // Four groups of eight, each split into its own two banks of four.
        const std::uint32_t group = (raw - 160) / 8;
        return korva_split_bank((raw - 160) % 8, static_cast<std::int32_t>(216 + 8 * group),
                                static_cast<std::int32_t>(220 + 8 * group));
    }
    if (raw <= 199)
        return korva_split_bank(raw - 192, 275, 283);
    if (raw <= 201)
        return n - 160;
    if (raw <= 207)
        return -1;
    if (raw <= 213)
        return n - 176;
    if (raw <= 223)
        return -1;
    if (raw <= 239)
        return n + 67;
    if (raw <= 243)
        return n + 75;
    return -1;
}

// The raw numbers above the last one that has a generic number have none; the generic numbers
// stop below 319.
constexpr std::uint32_t korva_raw_count = 244;
constexpr std::uint32_t korva_generic_count = 319;

// The other direction, one entry per generic number: the raw number that gives it, and for
// generic 38 and 39 the raw 214 and 215 that continue the range of 32 to 37 (raw 214 and 215
// themselves have no generic number).
struct KorvaRawTable {
    constexpr KorvaRawTable() : raw() {
        for (std::uint32_t g = 0; g < korva_generic_count; ++g)
            raw[g] = -1;
        for (std::uint32_t r = 0; r < korva_raw_count; ++r) {
            const std::int32_t g = korva_generic_from_raw(r);
            if (g >= 0)
                raw[g] = static_cast<std::int32_t>(r);
        }
        raw[38] = 214;
        raw[39] = 215;
    }
    std::int32_t raw[korva_generic_count];
};

constexpr KorvaRawTable korva_raw_table;

} // namespace

std::int32_t KorvaGenericRegisterFromRaw(std::uint32_t raw) {
    return korva_generic_from_raw(raw);
}

std::int32_t KorvaRawRegisterFromGeneric(std::uint32_t generic) {
    return generic < korva_generic_count ? korva_raw_table.raw[generic] : -1;
}

} // namespace symbols
