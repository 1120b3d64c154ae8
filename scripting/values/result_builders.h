#pragma once

// The builders of the structured results that script methods return: tuples whose element kinds
// follow from the C++ types of the values handed in, and lists converted element by element.
// Each element kind is fixed by its type alone, so a value of any other type (a 64-bit signed
// number, a 16-bit one, ...) does not compile rather than silently taking another kind.

#include "foundation/numbers/integer_variant.h"
#include "scripting/values/any.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Scripting {

namespace result_elements {

template <class T>
Any ElementAny(const T& value) = delete;

inline Any ElementAny(std::int32_t value) {
    return Any::FromInt32(value);
}
inline Any ElementAny(std::uint32_t value) {
    return Any::FromUInt32(value);
}
inline Any ElementAny(std::uint64_t value) {
    return Any::FromUInt64(value);
}
inline Any ElementAny(std::uint8_t value) {
    return Any::FromUInt8(value);
}
inline Any ElementAny(bool value) {
    return Any::FromBool(value);
}
inline Any ElementAny(const std::string& value) {
    return Any::FromString(value);
}
inline Any ElementAny(const char* value) {
    return Any::FromCString(value);
}
template <std::size_t N>
Any ElementAny(const char (&value)[N]) {
    return Any::FromCString(value);
}
inline Any ElementAny(const std::vector<std::string>& value) {
    return Any::FromStringVector(value);
}
inline Any ElementAny(const std::vector<Any>& value) {
    return Any::MakeList(value);
}
inline Any ElementAny(const std::vector<std::uint32_t>& value) {
    return Any::FromUInt32Vector(value);
}
inline Any ElementAny(const std::map<std::string, Any>& value) {
    return Any::FromStringMap(value);
}
inline Any ElementAny(const std::map<std::string, std::string>& value) {
    return Any::FromStringStringMap(value);
}
// The same value sharing its payload; a tuple's elements are nameless whatever they were called.
inline Any ElementAny(const Any& value) {
    Any element(value);
    element.set_name(std::string());
    return element;
}
// A register or address value as an integer of its own width and signedness.
inline Any ElementAny(const integer_variant& value) {
    return AnyFromIntegerVariant(value);
}

} // namespace result_elements

// The tuple of the values in the order given, each element of the kind its type names.
template <class... Elements>
Any MakeTuple(const Elements&... elements) {
    return Any::FromTuple(
        std::array<Any, sizeof...(Elements)>{{result_elements::ElementAny(elements)...}});
}

// One Any per element, in order, by the converter; an empty input gives an empty vector.
template <class Element, class Converter>
std::vector<Any> TransformToAnyVector(const std::vector<Element>& values, Converter convert) {
    std::vector<Any> converted;
    converted.reserve(values.size());
    for (const Element& value : values) {
        converted.push_back(convert(value));
    }
    return converted;
}

// The converters the lists of results use.
inline Any UInt32Element(std::uint32_t value) {
    return Any::FromUInt32(value);
}
inline Any IntPairElement(const std::pair<std::int32_t, std::int32_t>& value) {
    return MakeTuple(value.first, value.second);
}

} // namespace Scripting
