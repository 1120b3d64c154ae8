#pragma once

// Which overlay area and overlay the debugging information of a stretch of its section belongs
// to, and the source language of its unit: a map from a section offset to a placement, read as
// a step function (an offset takes the placement of the nearest key at or below it). Neighbours
// with the same overlay merge, so the map holds one entry per change of overlay.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace symbols {

// The area of a stretch outside every overlay area, and the overlay of code not overlaid.
constexpr std::uint64_t kNotInOverlayArea = 0x80000000u;
constexpr std::uint64_t kAnyOverlay = 0x80000000u;

// The language class of a unit.
enum LanguageClass : std::int32_t { lc_unknown = 0, lc_c = 1, lc_cpp = 2, lc_asm = 3 };

struct OverlayPlacement {
    // Handle indices of the overlay area and the overlay.
    std::uint64_t area = ~std::uint64_t(0);
    std::uint64_t overlay = ~std::uint64_t(0);
    std::int32_t language = lc_unknown;
};

inline bool operator==(const OverlayPlacement& a, const OverlayPlacement& b) {
    return a.area == b.area && a.overlay == b.overlay && a.language == b.language;
}
inline bool operator!=(const OverlayPlacement& a, const OverlayPlacement& b) {
    return !(a == b);
}

class OffsetStepMap {
public:
    struct Entry {
        std::uint32_t key;
        OverlayPlacement value;
    };
    using const_iterator = std::vector<Entry>::const_iterator;

    // From `key` on, the placement holds.
    void Set(std::uint32_t key, const OverlayPlacement& placement);
    // The entry with the greatest key not above `key`; the end when there is none.
    const_iterator Find(std::uint32_t key) const;
    bool IsInArea(std::uint32_t key) const;
    std::uint64_t OverlayOf(std::uint32_t key) const;
    std::uint64_t AreaOf(std::uint32_t key) const;
    std::int32_t LanguageOf(std::uint32_t key) const;

    const_iterator Begin() const { return entries.begin(); }
    const_iterator End() const { return entries.end(); }
    std::size_t Size() const { return entries.size(); }
    // The key of the last entry; all ones when the map is empty.
    std::uint32_t LastKey() const { return entries.empty() ? 0xFFFFFFFFu : entries.back().key; }

    std::vector<Entry> entries;
    bool allowDuplicates = false;
    std::string name;

private:
    // What the most recent `Set` recorded, so that a stretch continued is no change.
    OverlayPlacement last_value_;
    std::uint32_t last_key_ = 0xFFFFFFFFu;
};

// " area overlay language": both handle indices in at least 8 zero-filled hexadecimal digits,
// the language by its name ("unknown", "c", "cpp", "asm"; nothing for another value).
std::ostream& WritePlacement(std::ostream& out, const OverlayPlacement& placement);

} // namespace symbols
