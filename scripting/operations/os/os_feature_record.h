#pragma once

// A thread's OS-feature record as scripts change it: one value byte and one state word per
// feature slot, the OS status and the overlay-handling mode. The thread keeps the record as the
// twelve words of its overlay handling; this type reads and writes that form.

#include "debug/threads/program_file_context.h"

#include <array>
#include <cstdint>

namespace Scripting {

struct OsFeatureRecord {
    static constexpr std::size_t kSlots = 8;
    // States of a slot; only an available slot's value byte means anything (0 or 1).
    static constexpr std::uint32_t kStateUnknown = 0;
    static constexpr std::uint32_t kStateUnavailable = 1;
    static constexpr std::uint32_t kStateAvailable = 2;
    // Answers of a feature change that changed nothing because the slot's state forbids it.
    static constexpr std::int32_t kAnswerUnknown = -1;
    static constexpr std::int32_t kAnswerUnavailable = -2;

    std::array<std::uint8_t, kSlots> values{};
    std::array<std::uint32_t, kSlots> states{};
    std::int32_t status = 0;
    std::int32_t mode = 0;

    // Words 0 and 1 hold the value bytes (slot 0 in the low byte of word 0), words 2 to 9 the
    // states, word 10 the status and word 11 the mode.
    static OsFeatureRecord FromHandling(const OverlayHandling& handling);
    OverlayHandling ToHandling() const;

    // The slot of an OS type (2 to 9); -1 for any other type.
    static int SlotOf(std::uint32_t osType);

    // Sets the slot's value to newValue when the slot is available and holds another value
    // (changed tells whether it did), and answers the value it held, or kAnswerUnknown or
    // kAnswerUnavailable. An invalid state raises InvalidArgError "Invalid OS status".
    std::int32_t ChangeFeature(int slot, std::uint8_t newValue, bool& changed);
};

} // namespace Scripting
