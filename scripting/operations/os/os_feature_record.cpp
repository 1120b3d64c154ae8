/*
 * Converts a thread's OS-feature record between its packed twelve-word form and separate fields,
 * and changes single feature values in it. FromHandling and ToHandling use the same word positions
 * and must stay mirror images, or a record read and stored again would shift. ChangeFeature works
 * on the unpacked copy, so a caller stores the result through ToHandling for it to take effect.
 */
#include "scripting/operations/os/os_feature_record.h"

#include "scripting/operations/os/os_texts.h"
#include "scripting/values/script_error.h"

namespace Scripting {

namespace {

constexpr std::size_t kStateWord = 2;
constexpr std::size_t kStatusWord = 10;
constexpr std::size_t kModeWord = 11;

} // namespace

OsFeatureRecord OsFeatureRecord::FromHandling(const OverlayHandling& handling) {
    OsFeatureRecord record;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        // Slot 5 reads word 1 shifted right by 8, so 0x00010100 gives 1; the cast drops the higher
        // bytes.
        record.values[slot] =
            static_cast<std::uint8_t>(handling.words[slot / 4] >> (8 * (slot % 4)));
        record.states[slot] = handling.words[kStateWord + slot];
    }
    record.status = static_cast<std::int32_t>(handling.words[kStatusWord]);
    record.mode = static_cast<std::int32_t>(handling.words[kModeWord]);
    return record;
}

OverlayHandling OsFeatureRecord::ToHandling() const {
    OverlayHandling handling;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        // Four slots share a word, so the OR relies on the words starting at zero.
        handling.words[slot / 4] |= std::uint32_t(values[slot]) << (8 * (slot % 4));
        handling.words[kStateWord + slot] = states[slot];
    }
    handling.words[kStatusWord] = static_cast<std::uint32_t>(status);
    handling.words[kModeWord] = static_cast<std::uint32_t>(mode);
    return handling;
}

int OsFeatureRecord::SlotOf(std::uint32_t osType) {
    return OverlayHandling::SlotOfKind(osType);
}

std::int32_t OsFeatureRecord::ChangeFeature(int slot, std::uint8_t newValue, bool& changed) {
    changed = false;
    // SlotOf's -1 becomes a huge index here, so at() throws before the unchecked access to values
    // below.
    switch (states.at(static_cast<std::size_t>(slot))) {
    case kStateUnknown:
        return kAnswerUnknown;
    case kStateUnavailable:
        return kAnswerUnavailable;
    case kStateAvailable: {
        std::uint8_t& value = values[static_cast<std::size_t>(slot)];
        const std::int32_t previous = value;
        if (value != newValue) {
            value = newValue;
            changed = true;
        }
        return previous;
    }
    default:
        throw InvalidArgError(os_texts::kInvalidOsStatus);
    }
}

} // namespace Scripting
