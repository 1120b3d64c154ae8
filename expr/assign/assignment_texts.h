/*
 * Holds the message literals as inline constexpr arrays, so every source that includes them shares
 * one definition. Some are plain text, others printf-style formats whose arguments must match the
 * placeholders in order and type. The assignment tests spell out several finished messages, so a
 * change of wording here needs one there.
 */
#pragma once

// The texts of the assignment layer and of the value writes, each in this one place.

namespace assignment_text {
inline constexpr char kInvalidDestination[] = "Invalid destination for assignment";
inline constexpr char kConversionFailed[] = "Failed to convert value to required type";
inline constexpr char kRegisterFlushFailed[] = "Failed to write registers to target";
inline constexpr char kLastWrite[] = "Last write: '%s'";
inline constexpr char kLongDoubleSize[] =
    "Cannot assign to long double type as sizeof(long double) != sizeof(double) on this target";
inline constexpr char kRegistersElsewhere[] = "registers are dealt with in WriteValueToRegister";
inline constexpr char kReadOnlySymbol[] = "Symbol marked as read only";
inline constexpr char kNotReadable[] =
    "Read modify write operation required but symbol marked as non-readable";
inline constexpr char kInvalidIntegralSize[] = "Symbol has invalid integral size: %d";
inline constexpr char kReadFailed[] = "Failed to read from %d:%s :\n%s";
// The number comes first, then the address text, then the memory layer's own text on a new line.
inline constexpr char kWriteFailed[] = "Failed to write to %d:%s :\n%s";
} // namespace assignment_text
