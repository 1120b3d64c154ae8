#include "scripting/values/element_list.h"

#include "foundation/text/strings.h"
#include "scripting/values/lang_support.h"
#include "scripting/values/native_lists.h"
#include "scripting/values/script_error.h"

#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace Scripting {

const char* const element_type_argument = "ElementType";

namespace {
const char* const raw_data_text = "Raw data must be bytes, a byte buffer or a list of byte values, "
                                  "not a string";
} // namespace

namespace {

constexpr int valid_codes[] = {0, 1, 2, 4, 8, -1, -2, -4, -8, 32, 64};

[[noreturn]] void invalid_element_type(int code) {
    std::string codes;
    for (int valid : valid_codes) {
        if (!codes.empty()) {
            codes += ", ";
        }
        codes += std::to_string(valid);
    }
    throw InvalidArgError(
        zel::format_text("Element Type %d is invalid. Element Type must be one of [%s]", code,
                         codes.c_str()),
        element_type_argument);
}

// Element i of a value whose size has been read once: a list's element straight from its support
// (the index is known to be in range), a scalar's only element itself.
Any element_at(const Any& value, std::uint32_t i) {
    const auto index = static_cast<std::int32_t>(i);
    return value.kind() == kind_list ? value.lang()->get_element(value, index)
                                     : value.get_element(index);
}

// The typed vector conversion, for every element type but strings and values.
template <class T>
std::vector<T> to_vector(const Any& value) {
    if (value.type() == any_empty) {
        return {};
    }
    // Signed and unsigned lists of one width share their bits.
    if ((value.type() & ~type_bits::signed_flag) ==
        (detail::ListElement<T>::list_word & ~type_bits::signed_flag)) {
        std::vector<T> result;
        detail::visit_list(value.type(), [&](auto tag) {
            using Stored = typename decltype(tag)::type;
            if constexpr (sizeof(Stored) == sizeof(T) &&
                          std::is_trivially_copyable<Stored>::value) {
                const auto& stored = value.payload_as<std::vector<Stored>>();
                result.resize(stored.size());
                if (!stored.empty()) {
                    std::memcpy(result.data(), stored.data(), stored.size() * sizeof(T));
                }
            }
        });
        return result;
    }
    if constexpr (sizeof(T) == 1) {
        if (value.kind() == kind_blob) {
            const Blob blob = value.to_blob();
            return std::vector<T>(reinterpret_cast<const T*>(blob.begin()),
                                  reinterpret_cast<const T*>(blob.end()));
        }
        if (value.kind() == kind_string) {
            const std::string text = value.to_string();
            return std::vector<T>(reinterpret_cast<const T*>(text.data()),
                                  reinterpret_cast<const T*>(text.data() + text.size()));
        }
    } else {
        if (value.kind() == kind_string) {
            throw InvalidConversion(
                zel::format_text("Can't convert string to list of elements of size %d",
                                 static_cast<int>(sizeof(T))),
                value.name());
        }
    }
    if constexpr (std::is_same<T, std::uint8_t>::value) {
        // A script's list of byte values, read whole where its language can.
        const auto* whole = dynamic_cast<const ByteListReader*>(value.lang());
        std::vector<std::uint8_t> bytes;
        if (value.kind() == kind_list && whole != nullptr && whole->read_byte_list(value, bytes)) {
            return bytes;
        }
    }
    // The language's lock is taken once for the whole list rather than once per element.
    const ThreadGuard held = value.thread_guard();
    const std::uint32_t n = value.size();
    std::vector<T> result;
    result.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // An element that does not convert is refused under the list's own name.
        Any element = element_at(value, i);
        element.set_name(value.name());
        result.push_back(detail::element_as<T>(element));
    }
    return result;
}

template <class T>
Any list_from(const void* bytes, std::uint32_t count) {
    std::vector<T> elements(count);
    if (count != 0) {
        std::memcpy(elements.data(), bytes, std::size_t{count} * sizeof(T));
    }
    return Any(elements);
}

template <class T>
std::string bytes_of(const std::vector<T>& elements) {
    return std::string(reinterpret_cast<const char*>(elements.data()), elements.size() * sizeof(T));
}

} // namespace

Any Any::FromInt32Array3(const std::int32_t (&values)[3], const std::string& name) {
    return Any(std::vector<std::int32_t>(std::begin(values), std::end(values)), name);
}

std::pair<std::string, std::string> Any::ToStringPair(const Any& value) {
    const std::vector<Any> elements = value.ToVector();
    if (elements.size() != 2) {
        throw InvalidConversion(
            zel::format_text("Conversion to pair : Invalid length (expecting 2 got %d)",
                             static_cast<int>(elements.size())),
            value.name());
    }
    return {ToString(elements[0]), ToString(elements[1])};
}

std::vector<std::uint8_t> Any::ToUInt8Vector() const {
    return to_vector<std::uint8_t>(*this);
}
std::vector<std::uint16_t> Any::ToUInt16Vector() const {
    return to_vector<std::uint16_t>(*this);
}
std::vector<std::uint32_t> Any::ToUInt32Vector() const {
    return to_vector<std::uint32_t>(*this);
}
std::vector<std::uint64_t> Any::ToUInt64Vector() const {
    return to_vector<std::uint64_t>(*this);
}
std::vector<std::int8_t> Any::ToInt8Vector() const {
    return to_vector<std::int8_t>(*this);
}
std::vector<std::int16_t> Any::ToInt16Vector() const {
    return to_vector<std::int16_t>(*this);
}
std::vector<std::int32_t> Any::ToInt32Vector() const {
    return to_vector<std::int32_t>(*this);
}
std::vector<std::int64_t> Any::ToInt64Vector() const {
    return to_vector<std::int64_t>(*this);
}
std::vector<float> Any::ToFloatVector() const {
    return to_vector<float>(*this);
}
std::vector<double> Any::ToDoubleVector() const {
    return to_vector<double>(*this);
}
std::vector<Complex> Any::ToComplexVector() const {
    return to_vector<Complex>(*this);
}

std::vector<std::string> Any::ToStringVector() const {
    if (type_ == any_list_string) {
        return payload_as<std::vector<std::string>>();
    }
    // A single text is one element, not a sequence of characters.
    if (kind() == kind_string) {
        return {to_string()};
    }
    const ThreadGuard held = thread_guard();
    const std::uint32_t n = size();
    std::vector<std::string> result;
    result.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        result.push_back(element_at(*this, i).to_string());
    }
    return result;
}

std::vector<Any> Any::ToVector() const {
    if (type_ == any_list_any) {
        return payload_as<std::vector<Any>>();
    }
    if (kind() == kind_string) {
        return {*this};
    }
    const ThreadGuard held = thread_guard();
    const std::uint32_t n = size();
    std::vector<Any> result;
    result.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        result.push_back(element_at(*this, i));
    }
    return result;
}

void CheckElementType(int code) {
    for (int valid : valid_codes) {
        if (valid == code) {
            return;
        }
    }
    invalid_element_type(code);
}

std::uint32_t ElementTypeSize(int code) {
    switch (code) {
    case 0:
    case 1:
    case -1:
        return 1;
    case 2:
    case -2:
        return 2;
    case 4:
    case -4:
    case 32:
        return 4;
    case 8:
    case -8:
    case 64:
        return 8;
    default:
        invalid_element_type(code);
    }
}

Any ListFromMemoryBlock(const void* bytes, std::uint32_t count, int code) {
    switch (code) {
    case 0:
        return Any(Blob::copy_of(bytes, count));
    case 1:
        return list_from<std::uint8_t>(bytes, count);
    case 2:
        return list_from<std::uint16_t>(bytes, count);
    case 4:
        return list_from<std::uint32_t>(bytes, count);
    case 8:
        return list_from<std::uint64_t>(bytes, count);
    case -1:
        return list_from<std::int8_t>(bytes, count);
    case -2:
        return list_from<std::int16_t>(bytes, count);
    case -4:
        return list_from<std::int32_t>(bytes, count);
    case -8:
        return list_from<std::int64_t>(bytes, count);
    case 32:
        return list_from<float>(bytes, count);
    case 64:
        return list_from<double>(bytes, count);
    default:
        invalid_element_type(code);
    }
}

void CheckNotText(const Any& data) {
    if (data.kind() == kind_string) {
        throw InvalidArgError(raw_data_text, data.name());
    }
}

std::vector<std::uint8_t> RawBytesFromAny(const Any& data) {
    CheckNotText(data);
    return data.ToUInt8Vector();
}

std::string MemoryBlockFromList(const Any& value, int code) {
    switch (code) {
    case 0:
    case 1:
        return bytes_of(RawBytesFromAny(value));
    case 2:
        return bytes_of(value.ToUInt16Vector());
    case 4:
        return bytes_of(value.ToUInt32Vector());
    case 8:
        return bytes_of(value.ToUInt64Vector());
    case -1:
        return bytes_of(value.ToInt8Vector());
    case -2:
        return bytes_of(value.ToInt16Vector());
    case -4:
        return bytes_of(value.ToInt32Vector());
    case -8:
        return bytes_of(value.ToInt64Vector());
    case 32:
        return bytes_of(value.ToFloatVector());
    case 64:
        return bytes_of(value.ToDoubleVector());
    default:
        invalid_element_type(code);
    }
}

} // namespace Scripting
