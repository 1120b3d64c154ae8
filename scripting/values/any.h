#pragma once

// The one value type that crosses the boundary between a script language and the library. A value
// either holds a native payload or a handle to an object of the script language; the type word
// says which, and the language support the value points to reads it.

#include "foundation/numbers/large_int.h"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class variant;
class integer_variant;

namespace Scripting {

class LangSupport;
class Any;

using LargeInt = zel::large_int<128u, true>;
using LargeUnsigned = zel::large_int<128u, false>;
using Complex = std::complex<double>;

// Layout of a type word:
//   bits 0-7   byte size of the scalar or of one list element (mapping: 0 text values, 1 values)
//   bits 8-11  kind of the scalar or of a list's elements; bit 14 list or mapping; bit 15 signed
//   bits 16-19 kind; bits 20-23 language of the payload; bits 24-31 zero
namespace type_bits {
constexpr std::uint32_t size_mask = 0xFFu;
constexpr std::uint32_t element_kind_mask = 0xF00u;
constexpr unsigned element_kind_shift = 8;
constexpr std::uint32_t container_flag = 0x4000u;
constexpr std::uint32_t signed_flag = 0x8000u;
constexpr std::uint32_t element_byte_mask = 0xFF00u;
constexpr unsigned kind_shift = 16;
constexpr std::uint32_t kind_mask = 0xF0000u;
constexpr unsigned language_shift = 20;
constexpr std::uint32_t language_mask = 0xF00000u;
} // namespace type_bits

// Kinds (bits 16-19 of the type word).
enum AnyKind : std::uint32_t {
    kind_empty = 0,
    kind_bool = 1,
    kind_integer = 2,
    kind_float = 3,
    kind_complex = 4,
    kind_string = 5,
    kind_list = 6,
    kind_object = 7,
    kind_blob = 8,
    kind_mapping = 9,
};

// The kind shifted into place: the identifiers the language-support templates take.
constexpr int kind_id(AnyKind kind) {
    return static_cast<int>(kind << type_bits::kind_shift);
}

// Languages of a payload (bits 20-23 of the type word); 9 to 15 print as "Script ".
enum AnyLanguage : std::uint32_t {
    language_native = 0,
    language_java = 1,
    language_octave = 2,
    language_perl = 3,
    language_python = 4,
    language_ruby = 5,
    language_tcl = 6,
    language_javascript = 7,
    language_com = 8,
};

// The type words of native values.
enum WhichAny : std::uint32_t {
    any_empty = 0,
    any_bool = 0x10101,
    any_uint8 = 0x20201,
    any_uint16 = 0x20202,
    any_uint32 = 0x20204,
    any_uint64 = 0x20208,
    any_uint128 = 0x20210,
    any_int8 = 0x28201,
    any_int16 = 0x28202,
    any_int32 = 0x28204,
    any_int64 = 0x28208,
    any_int128 = 0x28210,
    any_float = 0x38304,
    any_double = 0x38308,
    any_complex = 0x48410,
    any_string = 0x50500,
    any_list_uint8 = 0x64201,
    any_list_uint16 = 0x64202,
    any_list_uint32 = 0x64204,
    any_list_uint64 = 0x64208,
    any_list_int8 = 0x6c201,
    any_list_int16 = 0x6c202,
    any_list_int32 = 0x6c204,
    any_list_int64 = 0x6c208,
    any_list_float = 0x6c304,
    any_list_double = 0x6c308,
    any_list_complex = 0x6c410,
    any_list_string = 0x64500,
    any_list_any = 0x64700,
    // A list of values held packed (scripting/values/packed_list.h), read as a list of values.
    any_list_packed = 0x64701,
    any_blob = 0x80000,
    any_map_string = 0x94500,
    any_map_any = 0x94501,
};

constexpr AnyKind type_kind(std::uint32_t type) {
    return static_cast<AnyKind>((type & type_bits::kind_mask) >> type_bits::kind_shift);
}
constexpr std::uint32_t type_language(std::uint32_t type) {
    return (type & type_bits::language_mask) >> type_bits::language_shift;
}
constexpr std::uint32_t type_size(std::uint32_t type) {
    return type & type_bits::size_mask;
}
constexpr bool type_is_signed(std::uint32_t type) {
    return (type & type_bits::signed_flag) != 0;
}
// A type word with the language of a script put in bits 20-23.
constexpr std::uint32_t type_in_language(std::uint32_t type, AnyLanguage language) {
    return (type & ~type_bits::language_mask) |
           (std::uint32_t{language} << type_bits::language_shift);
}

namespace detail {
// Frees a blob's buffer allocated with new[].
struct array_deleter {
    void operator()(const char* p) const { delete[] p; }
};
} // namespace detail

// A binary buffer and its length. The buffer is shared: a blob read from a script keeps the
// script's object alive through the deleter of the shared pointer.
struct Blob {
    std::shared_ptr<const char> data;
    std::size_t size = 0;

    Blob() = default;
    Blob(std::shared_ptr<const char> buffer, std::size_t length)
        : data(std::move(buffer)), size(length) {}
    // A new buffer holding a copy of the bytes.
    static Blob copy_of(const void* bytes, std::size_t length);
    const char* begin() const { return data.get(); }
    const char* end() const { return data.get() + size; }
};

// The guard a language support hands out around callbacks (holding or giving up its interpreter
// lock for its lifetime); empty when the language needs none.
using ThreadGuard = std::shared_ptr<void>;

class Any {
public:
    using Items = std::vector<std::pair<Any, Any>>;

    // The empty value.
    Any() noexcept;

    explicit Any(bool value, const std::string& name = std::string());
    explicit Any(signed char value, const std::string& name = std::string());
    explicit Any(short value, const std::string& name = std::string());
    explicit Any(int value, const std::string& name = std::string());
    explicit Any(long value, const std::string& name = std::string());
    explicit Any(long long value, const std::string& name = std::string());
    explicit Any(unsigned char value, const std::string& name = std::string());
    explicit Any(unsigned short value, const std::string& name = std::string());
    explicit Any(unsigned int value, const std::string& name = std::string());
    explicit Any(unsigned long value, const std::string& name = std::string());
    explicit Any(unsigned long long value, const std::string& name = std::string());
    explicit Any(const LargeInt& value, const std::string& name = std::string());
    explicit Any(const LargeUnsigned& value, const std::string& name = std::string());
    explicit Any(float value, const std::string& name = std::string());
    explicit Any(double value, const std::string& name = std::string());
    explicit Any(const Complex& value, const std::string& name = std::string());
    explicit Any(const std::string& value, const std::string& name = std::string());
    explicit Any(const char* value, const std::string& name = std::string());
    explicit Any(const std::vector<std::uint8_t>& value, const std::string& name = std::string());
    explicit Any(const std::vector<std::uint16_t>& value, const std::string& name = std::string());
    explicit Any(const std::vector<std::uint32_t>& value, const std::string& name = std::string());
    explicit Any(const std::vector<std::uint64_t>& value, const std::string& name = std::string());
    explicit Any(const std::vector<std::int8_t>& value, const std::string& name = std::string());
    explicit Any(const std::vector<std::int16_t>& value, const std::string& name = std::string());
    explicit Any(const std::vector<std::int32_t>& value, const std::string& name = std::string());
    explicit Any(const std::vector<std::int64_t>& value, const std::string& name = std::string());
    explicit Any(const std::vector<float>& value, const std::string& name = std::string());
    explicit Any(const std::vector<double>& value, const std::string& name = std::string());
    explicit Any(const std::vector<Complex>& value, const std::string& name = std::string());
    explicit Any(const std::vector<std::string>& value, const std::string& name = std::string());
    explicit Any(const std::vector<Any>& value, const std::string& name = std::string());
    explicit Any(const std::map<std::string, std::string>& value,
                 const std::string& name = std::string());
    explicit Any(const std::map<std::string, Any>& value, const std::string& name = std::string());
    // A native blob (type word 0x80000) sharing the buffer.
    explicit Any(const Blob& value, const std::string& name = std::string());

    // A value whose payload a language support owns and interprets (a script object, list,
    // mapping, ...): type carries the language in bits 20-23. A null support stands for the
    // native one.
    Any(const LangSupport* lang, std::uint32_t type, std::shared_ptr<void> payload,
        const std::string& name = std::string());

    Any(const Any& other);
    Any(Any&& other) noexcept;
    // Takes the other's language support, type word and payload; keeps its own name.
    Any& operator=(Any other) noexcept;
    ~Any();

    void swap_contents(Any& other) noexcept;

    // Fields.
    const LangSupport* lang() const noexcept { return lang_; }
    std::uint32_t type() const noexcept { return type_; }
    WhichAny which() const noexcept { return static_cast<WhichAny>(type_); }
    AnyKind kind() const noexcept { return type_kind(type_); }
    std::uint32_t language() const noexcept { return type_language(type_); }
    bool empty() const noexcept { return type_ == any_empty; }
    const std::shared_ptr<void>& payload() const noexcept { return payload_; }
    // The payload as the type the type word says it is; the caller has checked the word.
    template <class T>
    T& payload_as() const noexcept {
        return *static_cast<T*>(payload_.get());
    }
    const std::string& name() const noexcept { return name_; }
    void set_name(const std::string& name) { name_ = name; }

    // Conversions; failures raise InvalidConversion naming the value. A text is a number only as
    // a whole. The integer conversions are for an integer of `bits` bits (at most 64): a float, or
    // a text read as one, outside [-2^(bits-1), 2^bits) is refused; integers keep their low bits.
    bool to_bool() const;
    std::int64_t ToInteger(unsigned bits = 64) const;
    std::uint64_t to_unsigned(unsigned bits = 64) const;
    LargeInt to_large_int() const;
    LargeUnsigned to_large_unsigned() const;
    double to_double() const;
    Complex to_complex() const;
    std::string to_string() const;
    Blob to_blob() const;
    Any to_native() const;

    // Element and member access.
    std::uint32_t size() const;
    Any get_element(std::int32_t index) const;
    void set_element(std::int32_t index, const Any& value) const;
    Items items() const;
    bool has_method(const std::string& name, const std::string& signature) const;
    Any call_object(const Any& arguments) const;
    Any call_method(const std::string& method, const Any& arguments) const;
    Any get_attribute(const std::string& attribute) const;
    void set_attribute(const std::string& attribute, const Any& value) const;
    ThreadGuard thread_guard() const;
    ThreadGuard thread_release() const;

    // Typed vectors: a list of that element type is copied as it is (signed and unsigned lists
    // of one width bit for bit), the empty value gives an empty vector, a byte vector also takes
    // a blob's or a string's bytes, and anything else is converted element by element (a scalar
    // gives one element). Integer elements keep their low bits.
    std::vector<std::uint8_t> ToUInt8Vector() const;
    std::vector<std::uint16_t> ToUInt16Vector() const;
    std::vector<std::uint32_t> ToUInt32Vector() const;
    std::vector<std::uint64_t> ToUInt64Vector() const;
    std::vector<std::int8_t> ToInt8Vector() const;
    std::vector<std::int16_t> ToInt16Vector() const;
    std::vector<std::int32_t> ToInt32Vector() const;
    std::vector<std::int64_t> ToInt64Vector() const;
    std::vector<float> ToFloatVector() const;
    std::vector<double> ToDoubleVector() const;
    std::vector<Complex> ToComplexVector() const;
    // Each element's to_string.
    std::vector<std::string> ToStringVector() const;
    // Each element as get_element gives it (the empty value gives none); a text, like any other
    // scalar, is its only element.
    std::vector<Any> ToVector() const;

    // Results with an empty or given name.
    static Any FromBool(bool value, const std::string& name = std::string());
    static Any FromInt32(std::int32_t value, const std::string& name = std::string());
    static Any FromUInt8(std::uint8_t value, const std::string& name = std::string());
    static Any FromUInt16(std::uint16_t value, const std::string& name = std::string());
    static Any FromUInt32(std::uint32_t value, const std::string& name = std::string());
    static Any FromUInt64(std::uint64_t value, const std::string& name = std::string());
    static Any FromUInt128(const LargeUnsigned& value, const std::string& name = std::string());
    static Any FromInt8(std::int8_t value, const std::string& name = std::string());
    static Any FromInt16(std::int16_t value, const std::string& name = std::string());
    static Any FromInt64(std::int64_t value, const std::string& name = std::string());
    static Any FromInt128(const LargeInt& value, const std::string& name = std::string());
    static Any FromFloat(float value, const std::string& name = std::string());
    static Any FromDouble(double value, const std::string& name = std::string());
    static Any FromComplex(const Complex& value, const std::string& name = std::string());
    static Any FromString(const std::string& value, const std::string& name = std::string());
    static Any FromCString(const char* value, const std::string& name = std::string());
    static Any FromInt8Vector(const std::vector<std::int8_t>& value,
                              const std::string& name = std::string());
    static Any FromInt16Vector(const std::vector<std::int16_t>& value,
                               const std::string& name = std::string());
    static Any FromInt32Vector(const std::vector<std::int32_t>& value,
                               const std::string& name = std::string());
    static Any FromInt64Vector(const std::vector<std::int64_t>& value,
                               const std::string& name = std::string());
    static Any FromFloatVector(const std::vector<float>& value,
                               const std::string& name = std::string());
    static Any FromDoubleVector(const std::vector<double>& value,
                                const std::string& name = std::string());
    // A list of values holding a copy of the one value.
    static Any FromSingle(const Any& value, const std::string& name = std::string());
    // A list of values holding a copy of the vector (type word 0x64700).
    static Any MakeList(const std::vector<Any>& values, const std::string& name = std::string());
    // A tuple: a list of values whose positions have fixed meanings, made of exactly the N
    // elements given, nameless like every structured result.
    template <std::size_t N>
    static Any FromTuple(std::array<Any, N> elements) {
        static_assert(N >= 2, "a tuple has at least two elements");
        // The elements move into the list's own vector rather than being copied twice.
        return SharedList(std::make_shared<std::vector<Any>>(
            std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end())));
    }
    // Typed lists and mappings, each holding its own copy of the container.
    static Any FromUInt32Vector(const std::vector<std::uint32_t>& values,
                                const std::string& name = std::string());
    static Any FromStringVector(const std::vector<std::string>& texts,
                                const std::string& name = std::string());
    static Any FromStringMap(const std::map<std::string, Any>& mapping,
                             const std::string& name = std::string());
    static Any FromStringStringMap(const std::map<std::string, std::string>& mapping,
                                   const std::string& name = std::string());
    // Lists that share the vector they are given rather than copying it.
    static Any SharedList(std::shared_ptr<std::vector<Any>> values,
                          const std::string& name = std::string());
    static Any SharedList(std::shared_ptr<std::vector<std::string>> texts,
                          const std::string& name = std::string());

    // Conversions that read the payload directly when the type word is the native word of the
    // wanted type, and take the general conversion otherwise.
    static bool ToBool(const Any& value);
    static std::uint32_t ToUInt32(const Any& value);
    static std::uint64_t ToUInt64(const Any& value);
    static double ToDouble(const Any& value);
    static std::string ToString(const Any& value);

    // A native list of the three signed 32-bit values (type word 0x6C204).
    static Any FromInt32Array3(const std::int32_t (&values)[3],
                               const std::string& name = std::string());
    // The two elements' texts, first then second; any other element count raises
    // InvalidConversion naming the value.
    static std::pair<std::string, std::string> ToStringPair(const Any& value);

private:
    template <class T>
    void make(std::uint32_t type, const T& value);

    const LangSupport* lang_;
    std::uint32_t type_;
    std::shared_ptr<void> payload_;
    std::string name_;
};

// Same type word and payload, or equal after conversion (see the value layer's rules); any
// failure during the comparison means "not equal".
bool operator==(const Any& a, const Any& b);
inline bool operator!=(const Any& a, const Any& b) {
    return !(a == b);
}

// "Native integer (4 bytes)", "Python list or array type unsigned integer (2 bytes)", ...
std::string type_text(std::uint32_t type);
std::ostream& operator<<(std::ostream& os, WhichAny type);

// Value text: nothing for empty, "true"/"false", decimal integers, doubles in the default
// format, "(re,im)", a string's text, "(a, b, c)" for lists, "{<type text>}" otherwise.
std::ostream& operator<<(std::ostream& os, const Any& value);
// The value text as a string; raises boost::bad_lexical_cast if formatting fails.
std::string to_text(const Any& value);

// Binary stream form: '1', the native type word (4 bytes little-endian), then the payload.
void write_binary(std::ostream& os, const Any& value);
// Reads one value; a malformed or truncated item gives the empty value, never a partial one.
Any read_binary(std::istream& is);

// Numeric records of the register layer.
Any AnyFromVariant(const variant& value);
Any AnyFromIntegerVariant(const integer_variant& value);
integer_variant AnyToIntegerVariant(const Any& value);

} // namespace Scripting
