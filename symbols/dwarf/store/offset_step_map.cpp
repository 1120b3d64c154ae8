#include "symbols/dwarf/store/offset_step_map.h"

#include <algorithm>
#include <iomanip>
#include <iterator>

#include "symbols/dwarf/records/debug_info_names.h"

namespace symbols {

void OffsetStepMap::Set(std::uint32_t key, const OverlayPlacement& placement) {
    if (placement == last_value_ && last_key_ < key)
        return;
    last_value_ = placement;
    last_key_ = key;
    std::vector<Entry>::iterator current;
    if (entries.empty() || entries.back().key < key) {
        entries.push_back({key, placement});
        current = entries.end() - 1;
    } else {
        current = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const Entry& e, std::uint32_t k) { return e.key < k; });
        if (!allowDuplicates && current->key == key)
            current->value = placement;
        else
            current = entries.insert(current, {key, placement});
    }
    // Neighbours with the same overlay are one stretch.
    if (current == entries.begin()) {
        if (entries.size() >= 2 && entries[1].value.overlay == entries[0].value.overlay)
            entries.erase(entries.begin() + 1);
        return;
    }
    const auto next = std::next(current);
    const auto previous = std::prev(current);
    const bool next_same = next != entries.end() && next->value.overlay == current->value.overlay;
    const bool previous_same = previous->value.overlay == current->value.overlay;
    if (previous_same)
        last_key_ = previous->key;
    if (next_same)
        entries.erase(next);
    if (previous_same) {
        // The erasure of `next` left the entries before it where they were.
        if (previous->value.language == lc_unknown)
            previous->value.language = current->value.language;
        entries.erase(current);
    }
}

OffsetStepMap::const_iterator OffsetStepMap::Find(std::uint32_t key) const {
    const auto above = std::upper_bound(entries.begin(), entries.end(), key,
                                        [](std::uint32_t k, const Entry& e) { return k < e.key; });
    return above == entries.begin() ? entries.end() : std::prev(above);
}

bool OffsetStepMap::IsInArea(std::uint32_t key) const {
    const auto found = Find(key);
    return found != entries.end() && found->value.area != kNotInOverlayArea;
}

std::uint64_t OffsetStepMap::OverlayOf(std::uint32_t key) const {
    const auto found = Find(key);
    return found == entries.end() ? kAnyOverlay : found->value.overlay;
}

std::uint64_t OffsetStepMap::AreaOf(std::uint32_t key) const {
    const auto found = Find(key);
    return found == entries.end() ? kNotInOverlayArea : found->value.area;
}

std::int32_t OffsetStepMap::LanguageOf(std::uint32_t key) const {
    const auto found = Find(key);
    return found == entries.end() ? std::int32_t(lc_unknown) : found->value.language;
}

std::ostream& WritePlacement(std::ostream& out, const OverlayPlacement& placement) {
    out << ' ' << std::hex << std::setfill('0') << std::right << std::setw(8) << placement.area
        << ' ' << std::setw(8) << placement.overlay << ' ';
    return PrintLanguageClass(out, placement.language);
}

} // namespace symbols
