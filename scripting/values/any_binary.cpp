#include "scripting/values/any.h"

#include "scripting/values/lang_support.h"
#include "scripting/values/native_lists.h"
#include "scripting/values/script_error.h"

#include <cstring>
#include <istream>
#include <ostream>

namespace Scripting {

namespace {

constexpr char marker = '1';
// Lists nest at most this deep in the binary form; deeper input is refused instead of
// exhausting the stack.
constexpr int max_depth = 64;
// Text is read in chunks of at most this size, so that a length the stream cannot supply never
// allocates more than the stream actually held.
constexpr std::size_t read_chunk = 64 * 1024;

void put_le(std::ostream& os, std::uint64_t v, std::size_t bytes) {
    char out[8];
    for (std::size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<char>(v >> (8 * i));
    }
    os.write(out, static_cast<std::streamsize>(bytes));
}

void put_bytes(std::ostream& os, const void* p, std::size_t bytes) {
    os.write(static_cast<const char*>(p), static_cast<std::streamsize>(bytes));
}

void write_item(std::ostream& os, const Any& value) {
    const Any native = value.to_native();
    os.put(marker);
    // A packed list is written as the list of values it reads as.
    put_le(os, native.type() == any_list_packed ? any_list_any : native.type(), 4);
    switch (native.kind()) {
    case kind_bool:
        os.put(native.to_bool() ? 1 : 0);
        break;
    case kind_integer: {
        const std::uint32_t size = type_size(native.type());
        const LargeUnsigned v = native.to_large_unsigned();
        if (size <= 8) {
            put_le(os, v.low_uint64(), size);
        } else {
            put_le(os, v.low_uint64(), 8);
            put_le(os, LargeUnsigned(v >> 64).low_uint64(), 8);
        }
        break;
    }
    case kind_float:
        if (native.type() == any_float) {
            put_bytes(os, &native.payload_as<float>(), 4);
        } else {
            const double d = native.to_double();
            put_bytes(os, &d, 8);
        }
        break;
    case kind_complex: {
        const Complex c = native.to_complex();
        const double parts[2] = {c.real(), c.imag()};
        put_bytes(os, parts, 16);
        break;
    }
    case kind_string: {
        const std::string text = native.to_string();
        put_le(os, text.size(), 4);
        put_bytes(os, text.data(), text.size());
        break;
    }
    case kind_list: {
        const std::uint32_t n = native.size();
        put_le(os, n, 4);
        for (std::uint32_t i = 0; i < n; ++i) {
            write_item(os, native.get_element(static_cast<std::int32_t>(i)));
        }
        break;
    }
    default:
        break;
    }
}

// Reads exactly n bytes; false when the stream ends first.
bool get_bytes(std::istream& is, void* out, std::size_t n) {
    is.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
    return static_cast<std::size_t>(is.gcount()) == n;
}

bool get_le(std::istream& is, std::size_t bytes, std::uint64_t& v) {
    unsigned char in[8];
    if (!get_bytes(is, in, bytes)) {
        return false;
    }
    v = 0;
    for (std::size_t i = bytes; i-- > 0;) {
        v = (v << 8) | in[i];
    }
    return true;
}

bool get_text(std::istream& is, std::size_t n, std::string& text) {
    text.clear();
    while (text.size() < n) {
        const std::size_t chunk = std::min(read_chunk, n - text.size());
        const std::size_t start = text.size();
        text.resize(start + chunk);
        if (!get_bytes(is, &text[start], chunk)) {
            return false;
        }
    }
    return true;
}

// The list of values turned into the typed list its word names; a list of values stays one.
Any typed_list(std::uint32_t type, const std::vector<Any>& elements) {
    const Any values(elements);
    Any result;
    if (!detail::visit_list(type, [&](auto tag) {
            using T = typename decltype(tag)::type;
            if constexpr (std::is_same<T, Any>::value) {
                result = values;
            } else {
                std::vector<T> typed;
                typed.reserve(elements.size());
                for (const Any& element : elements) {
                    typed.push_back(detail::element_as<T>(element));
                }
                result = Any(typed);
            }
        })) {
        return Any();
    }
    return result;
}

// False when the stream ends inside the item or the item nests too deeply; a complete item that
// is not well formed reads as the empty value.
bool read_item(std::istream& is, int depth, Any& result) {
    result = Any();
    char first = 0;
    std::uint64_t type = 0;
    if (!get_bytes(is, &first, 1) || !get_le(is, 4, type)) {
        return false;
    }
    if (first != marker) {
        return true;
    }
    const auto word = static_cast<std::uint32_t>(type);
    const std::uint32_t size = type_size(word);
    switch (type_kind(word)) {
    case kind_bool: {
        if (size != 1) {
            return true;
        }
        unsigned char b = 0;
        if (!get_bytes(is, &b, 1)) {
            return false;
        }
        result = Any(b != 0);
        return true;
    }
    case kind_integer: {
        if (size != 1 && size != 2 && size != 4 && size != 8 && size != 16) {
            return true;
        }
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        if (!get_le(is, std::min<std::uint32_t>(size, 8), low) ||
            (size == 16 && !get_le(is, 8, high))) {
            return false;
        }
        const LargeUnsigned v = (LargeUnsigned(high) << 64) + LargeUnsigned(low);
        result = detail::integer_any(LargeInt::from_words(v.words()), size, type_is_signed(word));
        return true;
    }
    case kind_float:
        if (size == 4) {
            float f = 0;
            if (!get_bytes(is, &f, 4)) {
                return false;
            }
            result = Any(f);
        } else if (size == 8) {
            double d = 0;
            if (!get_bytes(is, &d, 8)) {
                return false;
            }
            result = Any(d);
        }
        return true;
    case kind_complex: {
        double parts[2] = {0, 0};
        if (!get_bytes(is, parts, 16)) {
            return false;
        }
        result = Any(Complex(parts[0], parts[1]));
        return true;
    }
    case kind_string: {
        std::uint64_t n = 0;
        std::string text;
        if (!get_le(is, 4, n) || !get_text(is, static_cast<std::size_t>(n), text)) {
            return false;
        }
        result = Any(text);
        return true;
    }
    case kind_list: {
        std::uint64_t n = 0;
        if (depth >= max_depth || !get_le(is, 4, n)) {
            return false;
        }
        // The count is not trusted: elements are added as they arrive.
        std::vector<Any> elements;
        for (std::uint64_t i = 0; i < n; ++i) {
            Any element;
            if (!read_item(is, depth + 1, element)) {
                return false;
            }
            elements.push_back(std::move(element));
        }
        try {
            result = typed_list(word, elements);
        } catch (const Error&) {
            // Elements that the named list cannot hold: not a well-formed item.
            result = Any();
        }
        return true;
    }
    default:
        return true;
    }
}

} // namespace

void write_binary(std::ostream& os, const Any& value) {
    write_item(os, value);
}

Any read_binary(std::istream& is) {
    Any result;
    if (!read_item(is, 0, result)) {
        is.setstate(std::ios::failbit);
        return Any();
    }
    return result;
}

} // namespace Scripting
