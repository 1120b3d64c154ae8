/*
 * Translates what a core scan reports into processor type codes, and type codes into family
 * numbers. Scan entries are resolved by kind and variant, partly through tables, while a bare core
 * kind has its own numbering and its own function. Families come from the code with its low byte
 * cleared, and the ABI variant changes the answer for two of those groups. Unknown input yields
 * NoProcessorType or family 0.
 */
#include "library/processor_type_codes.h"

#include <algorithm>
#include <iterator>

namespace {

struct VariantCode {
    std::uint8_t variant;
    std::uint16_t code;
};

// Variants of core kind 1, searched in this order.
constexpr VariantCode kind1_codes[] = {
    {0x01, 0x100}, {0x02, 0x20d}, {0x08, 0x20e}, {0x0e, 0x20f}, {0x0a, 0x212}, {0x0f, 0x213},
    {0x18, 0x216}, {0x10, 0x214}, {0x03, 0x303}, {0x04, 0x306}, {0x05, 0x402}, {0x06, 0x403},
    {0x07, 0x401}, {0x0d, 0x404}, {0x0b, 0x305}, {0x12, 0x308}, {0x23, 0x314}, {0x09, 0x307},
    {0x13, 0x309}, {0x11, 0x215}, {0x14, 0x405}, {0x15, 0x406}, {0x16, 0x407}, {0x17, 0x408},
    {0x19, 0x409}, {0x1a, 0x40a}, {0x1b, 0x311}, {0x1c, 0x2a0}, {0x1d, 0x218}, {0x1e, 0x313},
    {0x1f, 0x480}, {0x20, 0x481}, {0x26, 0x485}, {0x21, 0x482}, {0x22, 0x483}, {0x24, 0x486},
    {0x27, 0x487}, {0x25, 0x488},
};

// Variants of core kind 3 (Korva and its relatives).
constexpr VariantCode kind3_codes[] = {
    {1, 0x1000}, {2, 0x1100}, {3, 0x1299}, {4, 0x1298}, {5, 0x1300}, {6, 0x1301},
};

constexpr std::uint32_t zov = 0x1300;
constexpr std::uint32_t zib = 0x1301;
constexpr std::uint32_t kuz = 0x1302;
constexpr std::uint32_t jov = 0x1800;
// Serves both as a type code and as the group value that ProcessorFamilyForAbi compares with a
// masked code.
constexpr std::uint32_t mips = 0x2000;
constexpr std::uint32_t mips_other = 0x2001;
constexpr std::uint32_t mips_cm = 0x2002;
constexpr std::uint32_t korva_other = 0x1299;
constexpr std::uint32_t pyrn_other = 0x1298;
constexpr std::uint32_t custom_register_block_group = 0x4000;

constexpr std::uint32_t korva_family = 3;
constexpr std::uint32_t mips_family = 5;
constexpr std::uint32_t mips64_abi_family = 9;
constexpr std::uint32_t register_block_abi_family = 255;

// The version field of the one core generation that keeps its kind-3 type.
constexpr std::uint16_t kept_korva_version = 0x0201;
constexpr std::uint8_t mips_cm_variant = 0x30;

template <std::size_t N>
std::uint32_t look_up(const VariantCode (&table)[N], std::uint8_t variant) {
    // A linear search, because the rows are not sorted by variant.
    const auto found =
        std::find_if(std::begin(table), std::end(table),
                     [variant](const VariantCode& row) { return row.variant == variant; });
    return found != std::end(table) ? found->code : NoProcessorType;
}

std::uint32_t korva_type(const CoreScanEntry& entry, std::uint32_t thread_count) {
    std::uint32_t code = look_up(kind3_codes, entry.variant);
    // A thread count of 1 selects 0x1302 for variant 6; other counts, 0 included, keep 0x1301.
    if (code == zib && thread_count == 1) {
        code = kuz;
    }
    // Later cores report a kind-3 variant of an older core; their version field tells them.
    if (ProcessorFamilyOf(code) == korva_family && entry.flags != 0 &&
        entry.version != kept_korva_version && (entry.version & 0xff) == 2 && code != zov &&
        code != zib && code != kuz) {
        code = zov;
    }
    return code;
}

} // namespace

std::uint32_t ProcessorFamilyOf(std::uint32_t code) {
    // Clearing the low byte leaves the group: 0x1299 becomes 0x1200 and so falls in family 3. A
    // new group needs a case here, or its codes report family 0.
    switch (code & ~std::uint32_t{0xff}) {
    case 0x0100:
    case 0x0200:
    case 0x0300:
    case 0x0400:
        return 1;
    case 0x0800:
        return 2;
    case 0x1000:
    case 0x1100:
    case 0x1200:
    case 0x1300:
        return korva_family;
    case 0x1800:
        return 4;
    case 0x2000:
        return mips_family;
    case 0xf000:
        return 6;
    case 0xfe00:
        return 7;
    case 0xfd00:
        return 8;
    case custom_register_block_group:
        // This 9 is separate from mips64_abi_family, which has the same number in the ABI
        // numbering.
        return 9;
    default:
        return 0;
    }
}

std::uint32_t ProcessorFamilyForAbi(std::uint32_t code) {
    const std::uint32_t group = code & ~std::uint32_t{0xff};
    // Must be handled before the fallback, whose answer of 9 would read as the 64-bit MIPS family
    // in this numbering.
    if (group == custom_register_block_group) {
        return register_block_abi_family;
    }
    if (group == mips) {
        // Only the exact code 0x2000 gets family 5; 0x2001 and 0x2002 get 9.
        return code == mips ? mips_family : mips64_abi_family;
    }
    return ProcessorFamilyOf(code);
}

// The thread count matters only for kind 3, and kind 9 disregards the variant.
std::uint32_t ProcessorTypeOfCoreEntry(const CoreScanEntry& entry, std::uint32_t thread_count) {
    switch (entry.kind) {
    case 1:
        return look_up(kind1_codes, entry.variant);
    case 3:
        return korva_type(entry, thread_count);
    case 4:
        return entry.variant == 1 ? jov : NoProcessorType;
    case 5:
        // Variants other than 0x30 fall back to the general MIPS type, so this kind never gives
        // NoProcessorType.
        return entry.variant == mips_cm_variant ? mips_cm : mips;
    case 9:
        return mips_other;
    default:
        return NoProcessorType;
    }
}

// These kinds are numbered differently from the kind in a CoreScanEntry: 3 means 0x1800 here, but
// selects the kind-3 table there. The two must not be passed to each other's function.
std::uint32_t ProcessorTypeOfCoreKind(std::uint32_t kind, std::uint32_t thread_count) {
    switch (kind) {
    case 1:
        return korva_other;
    case 2:
        return pyrn_other;
    case 3:
        return jov;
    case 4:
        return zov;
    case 5:
        // The same split by thread count as in korva_type, so both routes agree on a
        // single-threaded core.
        return thread_count == 1 ? kuz : zib;
    case 6:
    case 32:
        return mips;
    case 48:
        return mips_cm;
    default:
        return NoProcessorType;
    }
}
