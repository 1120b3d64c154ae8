#pragma once

// The overlay areas of a target's program files as scripts index them: areas by their place in
// the area list, overlays by their place in their area's list. Index faults answer -1 or a text
// that says what was wrong, never an exception.

#include "debug/threads/program_file_context.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Scripting {

class OverlayTable {
public:
    static constexpr std::int32_t kNone = -1;

    struct Overlay {
        handles::OverlayHandle handle = handles::NullOverlayHandle();
        std::uint64_t size = 0;
        // The overlay's own name, else the name of a symbol placed in it; may be empty.
        std::string name;
    };
    struct Area {
        handles::OverlayAreaHandle handle = handles::NullOverlayAreaHandle();
        std::uint64_t start = 0;
        std::uint64_t size = 0;
        std::vector<Overlay> overlays;
        // Indices into overlays: the one symbol lookups assume, and the one the container
        // recorded as loaded on the target; kNone for none.
        std::int32_t current = kNone;
        std::int32_t resident = kNone;
    };

    // The areas the container's program files describe. The container does not list overlay
    // areas yet, so a program reads as one without overlays.
    static OverlayTable Of(ProgramFileContainer& container);

    std::vector<Area>& areas() { return areas_; }
    const std::vector<Area>& areas() const { return areas_; }

    std::int32_t AreaCount() const;
    std::int32_t OverlayCount(std::int32_t area) const;
    std::int32_t CurrentOverlay(std::int32_t area) const;
    std::int32_t ActiveOverlay(std::int32_t area) const;
    // Makes overlay of the area current (kNone: no overlay). An area outside the list, or an
    // overlay outside kNone to the area's last, changes nothing; answers whether it changed.
    bool SetCurrentOverlay(std::int32_t area, std::int32_t overlay);
    std::string AreaText(std::int32_t area) const;
    std::string OverlayText(std::int32_t area, std::int32_t overlay) const;
    // [area, overlay] of the area the container places the address in and that area's current
    // overlay; kNone for an area or overlay the table does not list.
    std::pair<std::int32_t, std::int32_t> Locate(ProgramFileContainer& container,
                                                 const TargetAddress& address) const;

private:
    const Area* Find(std::int32_t area) const;

    std::vector<Area> areas_;
};

} // namespace Scripting
