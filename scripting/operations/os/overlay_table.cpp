/*
 * Answers index-based questions about overlay areas and builds the texts that describe them.
 * Lookups by area go through Find, which turns an index outside the list into a null pointer, and
 * the methods map that to kNone, false or a fault text. Locate goes the other way, from an address
 * through the container's area handle to indices.
 */
#include "scripting/operations/os/overlay_table.h"

#include "scripting/operations/os/os_texts.h"

#include <boost/format.hpp>

namespace Scripting {

OverlayTable OverlayTable::Of(ProgramFileContainer&) {
    return OverlayTable();
}

const OverlayTable::Area* OverlayTable::Find(std::int32_t area) const {
    if (area < 0 || area >= AreaCount()) {
        return nullptr;
    }
    return &areas_[static_cast<std::size_t>(area)];
}

std::int32_t OverlayTable::AreaCount() const {
    return static_cast<std::int32_t>(areas_.size());
}

std::int32_t OverlayTable::OverlayCount(std::int32_t area) const {
    const Area* found = Find(area);
    return found ? static_cast<std::int32_t>(found->overlays.size()) : kNone;
}

namespace {

// The current and resident indices can outlive a change to the public area list, so a stale one
// reads as kNone.
std::int32_t ListedIndex(const OverlayTable::Area& area, std::int32_t index) {
    return index >= 0 && index < static_cast<std::int32_t>(area.overlays.size())
               ? index
               : OverlayTable::kNone;
}

} // namespace

std::int32_t OverlayTable::CurrentOverlay(std::int32_t area) const {
    const Area* found = Find(area);
    return found ? ListedIndex(*found, found->current) : kNone;
}

std::int32_t OverlayTable::ActiveOverlay(std::int32_t area) const {
    const Area* found = Find(area);
    if (!found || found->overlays.empty()) {
        return kNone;
    }
    return ListedIndex(*found, found->resident);
}

bool OverlayTable::SetCurrentOverlay(std::int32_t area, std::int32_t overlay) {
    if (!Find(area)) {
        return false;
    }
    // Find gives only const access, so the area is indexed again for writing, now that its index
    // is known to be valid.
    Area& changed = areas_[static_cast<std::size_t>(area)];
    // In an area without overlays only kNone passes. Choosing the overlay that is already current
    // also answers true.
    if (overlay < kNone || overlay >= static_cast<std::int32_t>(changed.overlays.size())) {
        return false;
    }
    changed.current = overlay;
    return true;
}

std::string OverlayTable::AreaText(std::int32_t area) const {
    // A negative index gets this text even when the table has areas.
    if (areas_.empty() || area < 0) {
        return os_texts::kNoOverlayAreas;
    }
    const Area* found = Find(area);
    if (!found) {
        // With two areas, index 2 reads as out of range [0-1].
        return (boost::format(os_texts::kAreaOutOfRange) % area % (AreaCount() - 1)).str();
    }
    return (boost::format(os_texts::kAreaText) % found->start % found->size).str();
}

std::string OverlayTable::OverlayText(std::int32_t area, std::int32_t overlay) const {
    const Area* found = Find(area);
    const std::int32_t count = found ? static_cast<std::int32_t>(found->overlays.size()) : 0;
    // An unknown area counts as empty. Returning here keeps count - 1 below from going negative.
    if (count == 0 || overlay < 0) {
        return (boost::format(os_texts::kNoOverlaysForArea) % area).str();
    }
    if (overlay >= count) {
        return (boost::format(os_texts::kOverlayOutOfRange) % overlay % (count - 1) % area).str();
    }
    const Overlay& shown = found->overlays[static_cast<std::size_t>(overlay)];
    return (boost::format(os_texts::kOverlayText) % shown.size).str() + shown.name;
}

} // namespace Scripting

namespace Scripting {

std::pair<std::int32_t, std::int32_t> OverlayTable::Locate(ProgramFileContainer& container,
                                                           const TargetAddress& address) const {
    const handles::OverlayAreaHandle handle = container.OverlayAreaOf(address);
    // These two handles name no single area; without this check the null handle would match an
    // area still holding its default handle.
    if (handle == handles::NullOverlayAreaHandle() || handle == handles::AnyOverlayAreaHandle()) {
        return {kNone, kNone};
    }
    for (std::size_t a = 0; a < areas_.size(); ++a) {
        if (areas_[a].handle == handle) {
            return {static_cast<std::int32_t>(a), CurrentOverlay(static_cast<std::int32_t>(a))};
        }
    }
    return {kNone, kNone};
}

} // namespace Scripting
