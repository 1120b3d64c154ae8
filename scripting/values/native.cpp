#include "scripting/values/lang_support.h"
#include "scripting/values/native_lists.h"
#include "scripting/values/packed_list.h"
#include "scripting/values/script_error.h"

#include <map>
#include <stdexcept>

namespace Scripting {

const Native& Native::instance() noexcept {
    static const Native native;
    return native;
}

bool Native::to_native_bool(const Any& value) const {
    return !to_native_signed(value).is_zero();
}

LargeInt Native::to_native_signed(const Any& value) const {
    switch (value.type()) {
    case any_bool:
    case any_uint8:
        return LargeInt(value.payload_as<std::uint8_t>());
    case any_uint16:
        return LargeInt(value.payload_as<std::uint16_t>());
    case any_uint32:
        return LargeInt(value.payload_as<std::uint32_t>());
    case any_uint64:
        return LargeInt(value.payload_as<std::uint64_t>());
    case any_int8:
        return LargeInt(value.payload_as<std::int8_t>());
    case any_int16:
        return LargeInt(value.payload_as<std::int16_t>());
    case any_int32:
        return LargeInt(value.payload_as<std::int32_t>());
    case any_int64:
        return LargeInt(value.payload_as<std::int64_t>());
    case any_uint128:
        return LargeInt::from_words(value.payload_as<LargeUnsigned>().words());
    case any_int128:
        return value.payload_as<LargeInt>();
    default:
        throw InvalidConversion("cast<integer>(): can't convert unknown integer type",
                                value.name());
    }
}

LargeUnsigned Native::to_native_unsigned(const Any& value) const {
    return LargeUnsigned::from_words(to_native_signed(value).words());
}

double Native::to_native_double(const Any& value) const {
    switch (value.type()) {
    case any_double:
        return value.payload_as<double>();
    case any_float:
        return value.payload_as<float>();
    default:
        throw InvalidConversion("cast<double>(): can't convert unknown float type", value.name());
    }
}

std::string Native::to_native_string(const Any& value) const {
    if (value.type() != any_string) {
        throw InvalidConversion("cast<string>(): can't convert unknown string type", value.name());
    }
    return value.payload_as<std::string>();
}

Complex Native::to_native_complex(const Any& value) const {
    if (value.type() != any_complex) {
        throw InvalidConversion("cast<complex>(): can't convert unknown complex type",
                                value.name());
    }
    return value.payload_as<Complex>();
}

Blob Native::to_native_blob(const Any& value) const {
    if (value.type() != any_blob) {
        throw InvalidConversion("cast<blob>(): can't convert unknown blob type", value.name());
    }
    return value.payload_as<Blob>();
}

Any::Items Native::items(const Any& value) const {
    Any::Items result;
    if (value.type() == any_map_string) {
        const auto& map = value.payload_as<std::map<std::string, std::string>>();
        result.reserve(map.size());
        for (const auto& entry : map) {
            result.emplace_back(Any(entry.first), Any(entry.second));
        }
    } else if (value.type() == any_map_any) {
        const auto& map = value.payload_as<std::map<std::string, Any>>();
        result.reserve(map.size());
        for (const auto& entry : map) {
            result.emplace_back(Any(entry.first), entry.second);
        }
    } else {
        throw InvalidConversion("items(): can't call items on an unsupported mapping type",
                                value.name());
    }
    return result;
}

std::uint32_t Native::size(const Any& value) const {
    if (value.type() == any_list_packed) {
        return static_cast<std::uint32_t>(value.payload_as<PackedList>().size());
    }
    std::uint32_t count = 1;
    detail::visit_list(value.type(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        count = static_cast<std::uint32_t>(value.payload_as<std::vector<T>>().size());
    });
    return count;
}

Any Native::get_element(const Any& value, std::int32_t index) const {
    if (value.type() == any_list_packed) {
        const auto& packed = value.payload_as<PackedList>();
        const auto at = static_cast<std::uint32_t>(index);
        if (at >= packed.size()) {
            throw std::out_of_range("packed list element out of range");
        }
        return packed.element(at);
    }
    Any element;
    const bool known = detail::visit_list(value.type(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T& stored = value.payload_as<std::vector<T>>().at(static_cast<std::uint32_t>(index));
        if constexpr (std::is_same<T, Any>::value) {
            element = stored;
            element.set_name(stored.name());
        } else {
            element = Any(stored);
        }
    });
    if (!known) {
        throw InvalidArgError("get():Object contains unknown type of list", value.name());
    }
    return element;
}

void Native::set_element(const Any& value, std::int32_t index, const Any& element) const {
    const bool known = detail::visit_list(value.type(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        T& stored = value.payload_as<std::vector<T>>().at(static_cast<std::uint32_t>(index));
        if constexpr (std::is_same<T, Any>::value) {
            stored = element;
        } else {
            stored = detail::element_as<T>(element);
        }
    });
    if (!known) {
        throw InvalidArgError("set_element():Object contains unknown type of list", value.name());
    }
}

} // namespace Scripting
