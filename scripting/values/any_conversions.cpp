/*
 * Converts script values to native C++ types and carries numbers between Any and the numeric
 * variants. A conversion picks its path by kind(), has lang_ fetch the native payload, then
 * applies the numeric or text rules kept here; a kind without a rule ends in InvalidConversion
 * carrying the value's name. Floats headed for an integer share one range check in
 * truncate_to_width. integer_any and narrowest work in opposite directions: the first cuts a wide
 * number to a given width, the second finds the width from the number.
 */
#include "scripting/values/any.h"

#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/variant.h"
#include "scripting/values/lang_support.h"
#include "scripting/values/native_lists.h"
#include "scripting/values/script_error.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>

namespace Scripting {

namespace {

const char* const bool_prefix = "Conversion to bool : Can't convert from ";
const char* const integer_prefix = "Conversion to integer : can't convert from ";
const char* const unsigned_prefix = "Conversion to unsigned integer : can't convert from ";
const char* const float_prefix = "Conversion to float : can't convert from ";
const char* const complex_prefix = "Conversion to complex : can't convert from ";
const char* const blob_prefix = "Conversion to blob : can't convert from ";

// Being noreturn, this can end a switch in a function that returns a value without a return
// statement after it.
[[noreturn]] void unsuitable(const char* prefix, const Any& value) {
    throw InvalidConversion(prefix + type_text(value.type()), value.name());
}

[[noreturn]] void unparsable(const char* target, const std::string& text, const Any& value) {
    throw InvalidConversion(std::string("Conversion to ") + target + " : Failed to convert from '" +
                                text + "'",
                            value.name());
}

// A double read by stream extraction from the whole text: blanks may surround the number, but
// nothing else may follow it, so that "1 +" or "2x" is no number rather than its first digits.
bool extract_double(const std::string& text, double& result) {
    // Empty text and numbers beyond the double range set failbit here and are refused. The caller
    // must not use result after false, since the extraction may already have written to it.
    std::istringstream stream(text);
    stream >> result;
    if (stream.fail()) {
        return false;
    }
    // Only eof() decides: "2" has already reached the end, "2 " reaches it by skipping the blank,
    // and "2x" stops at the x and is refused.
    stream >> std::ws;
    return stream.eof();
}

constexpr double two_to_63 = 9223372036854775808.0;

// The pattern of a float truncated toward zero for an integer of `bits` bits: below 2^63 through
// the signed range, from 2^63 through the unsigned one. NaN and values outside
// [-2^(bits-1), 2^bits) have no such integer (converting them is undefined) and are refused;
// negative values keep their low bits, as negative integers do.
std::uint64_t truncate_to_width(double d, unsigned bits, const char* target, const Any& value) {
    // For 8 bits the accepted range is [-128, 256), wide enough for both the signed and the
    // unsigned reading. The check comes before truncation, so 255.9 gives 255 while -128.5 is
    // refused.
    const double low = -std::ldexp(1.0, static_cast<int>(bits) - 1);
    const double high = std::ldexp(1.0, static_cast<int>(bits));
    // The test is negated as a whole because comparisons with NaN are false; written as d < low ||
    // d >= high it would let NaN through to the cast.
    if (!(d >= low && d < high)) {
        std::ostringstream text;
        text << d;
        throw InvalidConversion(std::string("Conversion to ") + target + " : " + text.str() +
                                    " is outside the " + std::to_string(bits) + "-bit range",
                                value.name());
    }
    // A cast of 2^63 or more to int64_t is undefined, and so is a cast of -1.0 to uint64_t, hence
    // the two routes. By way of int64_t, -1.0 becomes the pattern with all 64 bits set.
    if (d < two_to_63) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
    }
    return static_cast<std::uint64_t>(d);
}

template <class Large>
bool parse_large(const std::string& text, Large& result) {
    // Only the parser's own error means "not an integer"; other exceptions pass through. result is
    // assigned after a successful parse, so a failed one leaves it as it was.
    try {
        result = Large::from_string(text);
        return true;
    } catch (const zel::large_int_error&) {
        return false;
    }
}

std::uint64_t truncate_to_64(double d, const char* target, const Any& value) {
    return truncate_to_width(d, 64, target, value);
}

// The integer conversions of a string: the 128-bit parser, else a double by stream extraction
// checked against an integer of `bits` bits.
template <class Large>
std::uint64_t string_to_integer(const std::string& text, unsigned bits, const char* target,
                                const Any& value) {
    if (text.empty()) {
        unparsable(target, text, value);
    }
    Large parsed;
    // The integer parser goes first to keep digits a double would lose: 9007199254740993 (2^53 +
    // 1) read as a double becomes 9007199254740992. This path returns the low 64 bits whatever
    // `bits` is; only the double path below checks the width.
    if (parse_large(text, parsed)) {
        return parsed.low_uint64();
    }
    double d = 0;
    if (!extract_double(text, d)) {
        unparsable(target, text, value);
    }
    return truncate_to_width(d, bits, target, value);
}

template <class Large>
double large_to_double(const Large& v) {
    return v.to_double();
}

} // namespace

bool Any::to_bool() const {
    switch (kind()) {
    case kind_empty:
        return false;
    case kind_bool:
        return lang_->to_native_bool(*this);
    case kind_integer:
        // The test covers the whole large integer: 2^64 is true although its low 64 bits are zero.
        return !lang_->to_native_signed(*this).is_zero();
    case kind_float:
        // NaN compares unequal to zero and so counts as true.
        return lang_->to_native_double(*this) != 0.0;
    case kind_complex: {
        const Complex c = lang_->to_native_complex(*this);
        return c.real() != 0.0 || c.imag() != 0.0;
    }
    case kind_object:
        return true;
    case kind_list:
        // Only the length counts: a list holding a single false is true.
        return size() >= 1;
    case kind_string: {
        const std::string text = lang_->to_native_string(*this);
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower == "true") {
            return true;
        }
        // Empty text is false here, whereas string_to_integer refuses it.
        if (lower.empty() || lower == "false") {
            return false;
        }
        LargeInt parsed;
        if (parse_large(text, parsed)) {
            return !parsed.is_zero();
        }
        double d = 0;
        if (!extract_double(text, d)) {
            unparsable("bool", text, *this);
        }
        return d != 0.0;
    }
    default:
        unsuitable(bool_prefix, *this);
    }
}

// Returns a 64-bit value even for a smaller `bits`, which only limits floats and text read as a
// float. With 8 bits a float 200 comes back as 200 and a float 300 throws; an integer 300 comes
// back as 300. Narrowing is left to the caller.
std::int64_t Any::ToInteger(unsigned bits) const {
    switch (kind()) {
    case kind_bool:
        return lang_->to_native_bool(*this) ? 1 : 0;
    case kind_integer:
        return static_cast<std::int64_t>(lang_->to_native_signed(*this).low_uint64());
    case kind_float:
        return static_cast<std::int64_t>(
            truncate_to_width(lang_->to_native_double(*this), bits, "integer", *this));
    case kind_string:
        return static_cast<std::int64_t>(
            string_to_integer<LargeInt>(lang_->to_native_string(*this), bits, "integer", *this));
    default:
        unsuitable(integer_prefix, *this);
    }
}

std::uint64_t Any::to_unsigned(unsigned bits) const {
    switch (kind()) {
    case kind_bool:
        return lang_->to_native_bool(*this) ? 1 : 0;
    case kind_integer:
        return lang_->to_native_unsigned(*this).low_uint64();
    case kind_float:
        return truncate_to_width(lang_->to_native_double(*this), bits, "unsigned integer", *this);
    case kind_string:
        return string_to_integer<LargeUnsigned>(lang_->to_native_string(*this), bits,
                                                "unsigned integer", *this);
    default:
        unsuitable(unsigned_prefix, *this);
    }
}

LargeInt Any::to_large_int() const {
    switch (kind()) {
    case kind_bool:
        return LargeInt(lang_->to_native_bool(*this) ? 1 : 0);
    case kind_integer:
        return lang_->to_native_signed(*this);
    case kind_float: {
        const double d = lang_->to_native_double(*this);
        // For -1.0 these bits are all set, so they have to be read back as int64_t below; taken as
        // unsigned they would give 2^64 - 1. The check stays at 64 bits, so a float of 1e20 throws
        // although the result type is wider.
        const std::uint64_t bits = truncate_to_64(d, "integer", *this);
        // Values from 2^63 keep their magnitude rather than turning negative.
        return d < two_to_63 ? LargeInt(static_cast<std::int64_t>(bits)) : LargeInt(bits);
    }
    case kind_string:
        // Unlike ToInteger there is no second try as a double, and a zel::large_int_error from the
        // parser reaches the caller unchanged.
        return LargeInt::from_string(lang_->to_native_string(*this));
    default:
        unsuitable(integer_prefix, *this);
    }
}

LargeUnsigned Any::to_large_unsigned() const {
    switch (kind()) {
    case kind_bool:
        return LargeUnsigned(lang_->to_native_bool(*this) ? 1u : 0u);
    case kind_integer:
        return lang_->to_native_unsigned(*this);
    case kind_float:
        return LargeUnsigned(
            truncate_to_64(lang_->to_native_double(*this), "unsigned integer", *this));
    case kind_string:
        return LargeUnsigned::from_string(lang_->to_native_string(*this));
    default:
        unsuitable(unsigned_prefix, *this);
    }
}

double Any::to_double() const {
    switch (kind()) {
    case kind_bool:
        return lang_->to_native_bool(*this) ? 1.0 : 0.0;
    case kind_integer:
        // The signedness in the type word picks the reading, because the same bits mean different
        // numbers: a byte 0xFF is -1 signed and 255 unsigned.
        return type_is_signed(type_) ? large_to_double(lang_->to_native_signed(*this))
                                     : large_to_double(lang_->to_native_unsigned(*this));
    case kind_float:
        return lang_->to_native_double(*this);
    case kind_string: {
        // A floating number, else an integer in one of the parser's bases ("0x10" is 16).
        const std::string text = lang_->to_native_string(*this);
        double d = 0;
        if (extract_double(text, d)) {
            return d;
        }
        LargeInt parsed;
        if (!parse_large(text, parsed)) {
            unparsable("double", text, *this);
        }
        return parsed.to_double();
    }
    default:
        unsuitable(float_prefix, *this);
    }
}

Complex Any::to_complex() const {
    switch (kind()) {
    case kind_bool:
    case kind_integer:
    case kind_float:
        return Complex(to_double(), 0.0);
    case kind_complex:
        return lang_->to_native_complex(*this);
    case kind_string: {
        const std::string text = lang_->to_native_string(*this);
        std::istringstream stream(text);
        Complex c;
        stream >> c;
        if (!stream.fail()) {
            stream >> std::ws;
            // As in extract_double, the number must use up the whole text; otherwise the text gets
            // its second chance as an integer below.
            if (stream.eof()) {
                return c;
            }
        }
        // A whole integer in one of the parser's bases is a real number too.
        LargeInt parsed;
        if (!parse_large(text, parsed)) {
            unparsable("complex", text, *this);
        }
        return Complex(parsed.to_double(), 0.0);
    }
    default:
        unsuitable(complex_prefix, *this);
    }
}

std::string Any::to_string() const {
    // Strings must be handled before to_text: its operator<< calls to_string for them, and the two
    // would otherwise call each other without end.
    if (kind() == kind_string) {
        return lang_->to_native_string(*this);
    }
    // Raw bytes where a text is wanted are taken as they are, as a text parameter takes them.
    if (kind() == kind_blob) {
        const Blob blob = to_blob();
        return std::string(blob.begin(), blob.end());
    }
    return to_text(*this);
}

Blob Any::to_blob() const {
    switch (kind()) {
    case kind_string: {
        const std::string text = lang_->to_native_string(*this);
        // The size is passed along, so zero bytes inside the text are kept. The bytes have to be
        // copied because text is gone once this returns.
        return Blob::copy_of(text.data(), text.size());
    }
    case kind_blob:
        return lang_->to_native_blob(*this);
    default:
        unsuitable(blob_prefix, *this);
    }
}

// Rebuilds a value of another language as a native one under the same name; write_item relies on
// this before it writes a type word. Integers go through the 64-bit conversions, so higher bits
// are dropped.
Any Any::to_native() const {
    if (language() == language_native) {
        return *this;
    }
    switch (kind()) {
    case kind_bool:
        return Any(to_bool(), name_);
    case kind_integer:
        return type_is_signed(type_) ? Any(static_cast<std::int64_t>(ToInteger()), name_)
                                     : Any(static_cast<std::uint64_t>(to_unsigned()), name_);
    case kind_float:
        return Any(to_double(), name_);
    case kind_complex:
        return Any(to_complex(), name_);
    case kind_list:
        return Any(ToVector(), name_);
    // A blob and a mapping keep their contents instead of becoming their printed text.
    case kind_blob:
        return Any(to_blob(), name_);
    case kind_mapping: {
        std::map<std::string, Any> map;
        for (const auto& item : items()) {
            // Keys become text, so distinct keys can meet: an integer 1 and a string "1" both turn
            // into "1". emplace then keeps the first and ignores the later one.
            map.emplace(item.first.to_string(), item.second);
        }
        return Any(map, name_);
    }
    default:
        // Besides strings this takes the kinds without a case above: an empty value becomes an
        // empty string, an object its type text in braces.
        return Any(to_string(), name_);
    }
}

namespace detail {

float float_of(const Any& element) {
    const double d = element.to_double();
    // Infinities and NaN exist as floats and pass. A finite value such as 1e39 is refused, since
    // casting a double beyond the float range is undefined.
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
        std::ostringstream text;
        text << d;
        throw InvalidConversion(
            "Conversion to float : " + text.str() + " is outside the float range", element.name());
    }
    return static_cast<float>(d);
}

// width is in bytes, and only the low bytes of v count up to width 8, so v need not be
// sign-extended: 0xFF at width 1 gives -1 when signed and 255 when unsigned. read_item depends on
// this, as it passes zero-extended words. Other widths yield a 128-bit value.
Any integer_any(const LargeInt& v, std::uint32_t width, bool is_signed) {
    const std::uint64_t low = v.low_uint64();
    switch (width) {
    case 1:
        return is_signed ? Any(static_cast<std::int8_t>(low)) : Any(static_cast<std::uint8_t>(low));
    case 2:
        return is_signed ? Any(static_cast<std::int16_t>(low))
                         : Any(static_cast<std::uint16_t>(low));
    case 4:
        return is_signed ? Any(static_cast<std::int32_t>(low))
                         : Any(static_cast<std::uint32_t>(low));
    case 8:
        return is_signed ? Any(static_cast<std::int64_t>(low))
                         : Any(static_cast<std::uint64_t>(low));
    default:
        return is_signed ? Any(v) : Any(LargeUnsigned::from_words(v.words()));
    }
}

} // namespace detail

using detail::integer_any;

Any AnyFromVariant(const variant& value) {
    if (!value.valid()) {
        return Any();
    }
    switch (value.kind()) {
    case variant::kind_floating:
    case variant::kind_raw_single:
    case variant::kind_raw_double:
        // A 4-byte number stays a float, so its width survives the trip.
        return value.width() == 4 ? Any(value.to_float()) : Any(value.to_double());
    case variant::kind_signed:
    case variant::kind_signed_128:
        return integer_any(value.to_large_signed(), value.width(), true);
    case variant::kind_unsigned:
    case variant::kind_unsigned_128:
        return integer_any(LargeInt::from_words(value.to_large_unsigned().words()), value.width(),
                           false);
    default:
        return Any();
    }
}

Any AnyFromIntegerVariant(const integer_variant& value) {
    if (!value.valid()) {
        return Any();
    }
    // The signed reading serves unsigned records too, because integer_any cuts the number back to
    // its width: a byte 0xFF comes out as 255 whether it arrives as 255 or as -1.
    return integer_any(value.to_large_signed(), value.width(),
                       value.kind() == integer_variant::kind_signed);
}

namespace {

// The record of the narrowest width whose extension (by the reading of Large) gives v.
template <class Large, class I8, class I16, class I32, class I64>
integer_variant narrowest(const Large& v) {
    // Each step cuts v to a width, extends it again and compares, smallest first, so the first
    // match is the narrowest. Signed 200 cut to 8 bits reads as -56 and fails, then fits 16 bits;
    // unsigned 200 already fits 8.
    const std::uint64_t low = v.low_uint64();
    if (v == Large(static_cast<I8>(low))) {
        return integer_variant(static_cast<I8>(low));
    }
    if (v == Large(static_cast<I16>(low))) {
        return integer_variant(static_cast<I16>(low));
    }
    if (v == Large(static_cast<I32>(low))) {
        return integer_variant(static_cast<I32>(low));
    }
    if (v == Large(static_cast<I64>(low))) {
        return integer_variant(static_cast<I64>(low));
    }
    return integer_variant(v);
}

} // namespace

// The type word decides only the signedness; the width follows from the number, so a 64-bit
// integer holding 5 becomes an 8-bit record. Values that are not integers go through the large
// conversions and may throw.
integer_variant AnyToIntegerVariant(const Any& value) {
    if (type_is_signed(value.type())) {
        return narrowest<LargeInt, std::int8_t, std::int16_t, std::int32_t, std::int64_t>(
            value.to_large_int());
    }
    return narrowest<LargeUnsigned, std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t>(
        value.to_large_unsigned());
}

} // namespace Scripting
