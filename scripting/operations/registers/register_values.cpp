// The register values, ABI and instruction-set lists, raw-disassembly windows and encoding
// values of the register operations.

#include "scripting/operations/registers/register_values.h"

#include "disasm/isa_mode_text.h"
#include "foundation/numbers/variant.h"
#include "scripting/values/any.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Scripting {
namespace register_values {

namespace {

// UnsupportedAbiText fills the placeholders in order: family, refused argument, names, numbers. By
// default boost::format throws when the number of arguments differs, so the text and that call
// must change together.
constexpr const char* kUnsupportedAbi =
    "Target family %d does not support ABI %s.  ABI must be string : %s or an integer : %s";
// One raw-disassembly read covers at most this many bytes.
constexpr std::uint64_t kMaximumWindow = 0xffff;

// The bytes 12 34 (hex) give 0x1234 in big-endian order and 0x3412 in little-endian order.
std::uint16_t Load16(const std::uint8_t* bytes, bool bigEndian) {
    return bigEndian ? static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1])
                     : static_cast<std::uint16_t>(bytes[1] << 8 | bytes[0]);
}

// Builds the number from its most significant byte down, so little-endian input is walked from its
// last byte. The bytes 01 02 03 give 0x010203 big-endian and 0x030201 little-endian. A count above
// 8 would shift the leading bytes out of the result.
std::uint64_t LoadBytes(const std::uint8_t* bytes, std::uint32_t count, bool bigEndian) {
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t index = bigEndian ? i : count - 1 - i;
        value = value << 8 | bytes[index];
    }
    return value;
}

template <typename T>
std::string Joined(const std::vector<T>& items) {
    std::string text;
    for (const T& item : items) {
        if (!text.empty()) {
            text += ", ";
        }
        text += item;
    }
    return text;
}

} // namespace

// Only raw singles and raw doubles heed floatsAsFloats: they come out as a number or as their
// unchanged bits in an unsigned integer of the same width.
Any MakeRegisterValue(const variant& value, bool floatsAsFloats) {
    if (value.is_raw_single()) {
        return floatsAsFloats ? Any(value.to_float()) : Any::FromUInt32(value.raw_single_bits());
    }
    if (value.is_raw_double()) {
        return floatsAsFloats ? Any(value.to_double()) : Any::FromUInt64(value.raw_double_bits());
    }
    return AnyFromVariant(value);
}

std::vector<targets::abi::type> AbiListOfFamily(std::uint32_t family) {
    // Family 5 holds the 32-bit MIPS cores and 9 the 64-bit ones.
    return targets::abis_for_architecture(family);
}

std::string UnsupportedAbiText(std::uint32_t family, const std::string& argument,
                               const std::vector<targets::abi::type>& allowed) {
    std::vector<std::string> names;
    std::vector<std::string> numbers;
    for (const targets::abi::type kind : allowed) {
        names.push_back(targets::abi::name(kind));
        numbers.push_back(std::to_string(kind));
    }
    return (boost::format(kUnsupportedAbi) % family % argument % Joined(names) % Joined(numbers))
        .str();
}

// Filters on the mode words before naming them, and keeps the order of those that remain.
std::vector<std::string> OfferedIsaNames(const std::vector<std::uint32_t>& modes) {
    std::vector<std::uint32_t> offered;
    for (const std::uint32_t mode : modes) {
        // The nanoMIPS modes belong to the family but are not offered to scripts.
        if (mode != disasm::IsaNanoMips && mode != disasm::IsaNanoMips64) {
            offered.push_back(mode);
        }
    }
    return IsaModeNames(offered);
}

std::vector<std::string> IsaModeNames(const std::vector<std::uint32_t>& modes) {
    std::vector<std::string> names;
    names.reserve(modes.size());
    for (const std::uint32_t mode : modes) {
        std::string name = disasm::IsaModeName(mode);
        if (!name.empty()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

// Example: address 0x1000, 32 bits, granule 4, one granule before, none after, count 2 and no
// bound give before 4, start 0xffc and length 16: one granule of context, two for the count and
// one extra.
RawWindow ComputeRawWindow(std::uint64_t address, std::uint32_t addressBits, std::uint32_t granule,
                           std::uint32_t contextBefore, std::uint32_t contextAfter,
                           std::uint32_t count, std::uint64_t boundBase, std::uint64_t boundSize) {
    RawWindow window;
    // A granule of 0 would divide by zero below. The default window is returned instead, and the
    // raw disassembly answers a window of length 0 with an empty list.
    if (granule == 0) {
        return window;
    }
    const std::uint64_t wanted = std::uint64_t{contextBefore} * granule;
    // Never below address 0, whatever the width of the address.
    window.before = std::min(wanted, address);
    window.start = address - window.before;
    // The bytes from the start to the end of the bound (one past its last byte), where neither a
    // bound reaching the top of the space nor a size of all ones may wrap round to low memory.
    const bool wholeSpace = boundSize == ~std::uint64_t{0};
    const bool boundToTop = wholeSpace || boundSize > ~std::uint64_t{0} - boundBase;
    std::uint64_t available = 0;
    if (addressBits < 64) {
        // One past the last address, 2^32 for 32 bits, which still fits in 64 bits. Shifting by 64
        // would be undefined, so full-width addresses take the other branches.
        const std::uint64_t spaceEnd = std::uint64_t{1} << addressBits;
        const std::uint64_t end = boundToTop ? spaceEnd : std::min(boundBase + boundSize, spaceEnd);
        available = end > window.start ? end - window.start : 0;
    } else if (boundToTop) {
        // 2^64 - start, which exceeds the largest window only when the start is 0.
        available = window.start == 0 ? kMaximumWindow : ~window.start + 1;
    } else {
        const std::uint64_t end = boundBase + boundSize;
        available = end > window.start ? end - window.start : 0;
    }
    // Nothing to read: a fresh window is returned so that the before and start already computed do
    // not reach the caller.
    if (available == 0) {
        return RawWindow();
    }
    available = std::min(available, kMaximumWindow);
    // A partial granule at the end counts as a whole one: 10 available bytes with a granule of 4
    // make 3 granules.
    std::uint64_t granules = available / granule + (available % granule != 0 ? 1 : 0);
    // The leading term is 64 bits wide, so the sum cannot wrap even for the largest count.
    const std::uint64_t most = std::uint64_t{window.before / granule} + count + contextAfter + 1;
    granules = std::min(granules, most);
    window.length = granules * granule;
    return window;
}

Any EncodingValue(const std::uint8_t* bytes, std::uint32_t size, bool isData, bool bigEndian,
                  bool halfwordSwap) {
    // Data goes out as a string of exactly size bytes; passing the size keeps zero bytes inside
    // it.
    if (isData) {
        return Any(std::string(reinterpret_cast<const char*>(bytes), size));
    }
    // The swap applies only to little-endian code, and only the 4-byte and 6-byte cases below use
    // it.
    const bool swapHalves = !bigEndian && halfwordSwap;
    switch (size) {
    case 1:
        return Any::FromUInt8(bytes[0]);
    case 2:
        return Any::FromUInt16(Load16(bytes, bigEndian));
    case 3:
        return Any::FromUInt32(static_cast<std::uint32_t>(LoadBytes(bytes, 3, bigEndian)));
    case 4: {
        if (swapHalves) {
            // The first halfword in memory becomes the upper half. The bytes 01 f0 02 f8 give
            // 0xf001f802, where a plain little-endian load would give 0xf802f001.
            const std::uint32_t value =
                std::uint32_t{Load16(bytes, false)} << 16 | Load16(bytes + 2, false);
            return Any::FromUInt32(value);
        }
        return Any::FromUInt32(static_cast<std::uint32_t>(LoadBytes(bytes, 4, bigEndian)));
    }
    case 6: {
        if (swapHalves) {
            // Reversing the three halfwords and then loading little-endian puts the first halfword
            // in memory into the top 16 of the 48 bits, while the bytes within each halfword keep
            // their little-endian order.
            const std::uint8_t exchanged[6] = {bytes[4], bytes[5], bytes[2],
                                               bytes[3], bytes[0], bytes[1]};
            return Any::FromUInt64(LoadBytes(exchanged, 6, false));
        }
        return Any::FromUInt64(LoadBytes(bytes, 6, bigEndian));
    }
    case 8:
        return Any::FromUInt64(LoadBytes(bytes, 8, bigEndian));
    case 12: {
        // Twelve bytes do not fit an integer value, so they become a list of three words with the
        // last four bytes in memory first. Each word is copied in the host's byte order; bigEndian
        // plays no part here.
        std::vector<std::uint32_t> words(3);
        for (std::size_t i = 0; i < 3; ++i) {
            std::memcpy(&words[2 - i], bytes + 4 * i, 4);
        }
        return Any(words);
    }
    default:
        // Code of another size, such as 5 or 16 bytes, has no encoding form and yields a default
        // value.
        return Any();
    }
}

} // namespace register_values
} // namespace Scripting
