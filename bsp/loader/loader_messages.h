/*
 * Keeps the wording of the loader's reports in one place, as constants that several sources can
 * include. The placeholders are filled in order, and boost::format throws by default when the
 * number of arguments doesn't match, so a changed text needs its callers changed too.
 */
#pragma once

// The texts of the board description loader's warnings and errors, as boost::format texts.

namespace bsp {
namespace messages {

// Whole-load failures.
constexpr const char* no_such_file = "%s : No such file or directory";
// The first two places adjoin, file name and then position, as in board.xml(1, 20) followed by the
// reason.
constexpr const char* xml_failure = "%s%s : %s";
constexpr const char* load_aborted = "Load Aborted";
constexpr const char* load_failed = "Load Failed : %d error(s), %d warning(s)";

// Objects left out.
constexpr const char* name_discarded = "%s\n  Invalid name '%s' : %s\n  Object has been discarded.";
constexpr const char* parameter_discarded =
    "%s\n  Invalid parameter for '%s' : %s\n  Object has been discarded.";

// Names repaired or kept.
constexpr const char* name_repaired = "%s\n  Invalid name '%s' : %s\n  Invalid characters have "
                                      "been replaced with underscores : '%s'";
constexpr const char* name_defaulted =
    "%s\n  Invalid name '%s' : %s\n  The name has been defaulted to '%s'";

// Values repaired or defaulted.
constexpr const char* no_base_specifier =
    "%s'%s' has no base specifier, assuming hexadecimal.\nThis assumption is deprecated and will "
    "change in future versions, please add 0x to the literal.";
// The leading place brings its own line break and indent, unlike the texts that begin with a place
// and a line break. unsigned_range fills the third place, giving: out of range for a 8-bit
// unsigned integer.
constexpr const char* value_truncated = "%s'%s' out of range for %s, value truncated to '%s'";
constexpr const char* unsigned_range = "a %d-bit unsigned integer";
constexpr const char* invalid_literal = "%s'%s' invalid literal, defaulting to 0";
constexpr const char* signed32_truncating =
    "%s\n  Could not convert '%s' to a 32 bit signed integer, truncating to %s";
constexpr const char* signed32_assuming_zero =
    "%s\n  Could not convert '%s' to a 32 bit signed integer, assuming 0";
constexpr const char* timings_unparsed = "%s\n  Could not parse memory timings : %s";

// Register start addresses that discard their register.
constexpr const char* address_not_number =
    "%s\n  Could not convert '%s' to a 64 bit unsigned integer";
constexpr const char* address_not_recognised =
    "%s\n  Could not recognise '%s' as a valid register or literal address";

} // namespace messages
} // namespace bsp
