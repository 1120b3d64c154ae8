#pragma once

// The typed native lists: which vector each list word holds and which scalar word its elements
// have. Shared by the native support, the typed vector conversions and the binary form.

#include "scripting/values/any.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Scripting {
namespace detail {

// An integer value of 1, 2, 4 or 8 bytes from the low bits of v, signed or unsigned; any other
// width gives the 128-bit word.
Any integer_any(const LargeInt& v, std::uint32_t width, bool is_signed);

template <class T>
struct ListElement;

#define XQ_LIST_ELEMENT(Type, ListWord, ScalarWord)                                                \
    template <>                                                                                    \
    struct ListElement<Type> {                                                                     \
        static constexpr std::uint32_t list_word = ListWord;                                       \
        static constexpr std::uint32_t scalar_word = ScalarWord;                                   \
    }

XQ_LIST_ELEMENT(std::uint8_t, any_list_uint8, any_uint8);
XQ_LIST_ELEMENT(std::uint16_t, any_list_uint16, any_uint16);
XQ_LIST_ELEMENT(std::uint32_t, any_list_uint32, any_uint32);
XQ_LIST_ELEMENT(std::uint64_t, any_list_uint64, any_uint64);
XQ_LIST_ELEMENT(std::int8_t, any_list_int8, any_int8);
XQ_LIST_ELEMENT(std::int16_t, any_list_int16, any_int16);
XQ_LIST_ELEMENT(std::int32_t, any_list_int32, any_int32);
XQ_LIST_ELEMENT(std::int64_t, any_list_int64, any_int64);
XQ_LIST_ELEMENT(float, any_list_float, any_float);
XQ_LIST_ELEMENT(double, any_list_double, any_double);
XQ_LIST_ELEMENT(Complex, any_list_complex, any_complex);
XQ_LIST_ELEMENT(std::string, any_list_string, any_string);
XQ_LIST_ELEMENT(Any, any_list_any, any_empty);

#undef XQ_LIST_ELEMENT

template <class T>
struct Tag {
    using type = T;
};

// Calls f(Tag<T>{}) for the element type T of a native list word; returns false for any other
// word.
template <class F>
bool visit_list(std::uint32_t type, F&& f) {
    switch (type) {
    case any_list_uint8:
        f(Tag<std::uint8_t>{});
        return true;
    case any_list_uint16:
        f(Tag<std::uint16_t>{});
        return true;
    case any_list_uint32:
        f(Tag<std::uint32_t>{});
        return true;
    case any_list_uint64:
        f(Tag<std::uint64_t>{});
        return true;
    case any_list_int8:
        f(Tag<std::int8_t>{});
        return true;
    case any_list_int16:
        f(Tag<std::int16_t>{});
        return true;
    case any_list_int32:
        f(Tag<std::int32_t>{});
        return true;
    case any_list_int64:
        f(Tag<std::int64_t>{});
        return true;
    case any_list_float:
        f(Tag<float>{});
        return true;
    case any_list_double:
        f(Tag<double>{});
        return true;
    case any_list_complex:
        f(Tag<Complex>{});
        return true;
    case any_list_string:
        f(Tag<std::string>{});
        return true;
    case any_list_any:
        f(Tag<Any>{});
        return true;
    default:
        return false;
    }
}

// A value as a float: a finite double beyond the float range has none (converting it would be
// undefined) and is refused.
float float_of(const Any& element);

template <class T>
T narrow_double(const Any& element) {
    if constexpr (std::is_same<T, float>::value) {
        return float_of(element);
    } else {
        return element.to_double();
    }
}

// One element converted to T by the element rule: the payload when the element's word is T's
// scalar word, else the conversion of T's kind (integers keep their low bits, floats must fit the
// element).
template <class T>
T element_as(const Any& element) {
    if (element.type() == ListElement<T>::scalar_word) {
        return element.payload_as<T>();
    }
    if constexpr (std::is_same<T, Complex>::value) {
        return element.to_complex();
    } else if constexpr (std::is_same<T, std::string>::value) {
        return element.to_string();
    } else if constexpr (std::is_floating_point<T>::value) {
        return narrow_double<T>(element);
    } else if constexpr (std::is_signed<T>::value) {
        return static_cast<T>(element.ToInteger(sizeof(T) * 8));
    } else {
        return static_cast<T>(element.to_unsigned(sizeof(T) * 8));
    }
}

} // namespace detail
} // namespace Scripting
