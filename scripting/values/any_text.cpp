/*
 * Prints values and type words as text, for streams, error messages and Any::to_string. to_text
 * runs operator<< on a stream of its own; operator<< prints contents where it has a form for the
 * kind and otherwise falls back to type_text in braces. Lists recurse through operator<< for their
 * elements.
 */
#include "scripting/values/any.h"

#include "scripting/values/lang_support.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <ostream>
#include <sstream>

namespace Scripting {

namespace {

// The table is indexed by language number, so its order must follow those numbers; numbers past
// its end give "Script ". The trailing blank matters, as type_text appends the kind directly.
const char* language_word(std::uint32_t language) {
    static const char* const words[] = {"Native ", "Java ", "Octave ",     "Perl ", "Python ",
                                        "Ruby ",   "Tcl ",  "JavaScript ", "COM "};
    return language < sizeof(words) / sizeof(words[0]) ? words[language] : "Script ";
}

// word brings the opening parenthesis: "integer (" with a size of 4 gives "integer (4 bytes)".
std::string sized(const char* word, std::uint32_t type) {
    return word + std::to_string(type_size(type)) + " bytes)";
}

std::string element_text(std::uint32_t type) {
    // The bits 0x60 are cleared before matching, so 0xE2 is treated as 0x82. Bit 0x80 separates
    // integer (0x82) from unsigned integer (0x02).
    const std::uint32_t element =
        ((type & type_bits::element_byte_mask) >> type_bits::element_kind_shift) & ~0x60u;
    switch (element) {
    case 0x01:
        return "bool";
    case 0x02:
        return sized("unsigned integer (", type);
    case 0x82:
        return sized("integer (", type);
    case 0x83:
        return sized("float (", type);
    case 0x84:
        return "complex (16 bytes)";
    case 0x05:
        return "std::string";
    case 0x07:
        return "object";
    default:
        return "unknown";
    }
}

} // namespace

std::string type_text(std::uint32_t type) {
    std::string text = language_word(type_language(type));
    switch (type_kind(type)) {
    case kind_empty:
        return text + "empty";
    case kind_bool:
        return text + "bool";
    case kind_integer:
        return text + sized(type_is_signed(type) ? "integer (" : "unsigned integer (", type);
    case kind_float:
        return text + sized("float (", type);
    case kind_complex:
        return text + "complex (16 bytes)";
    case kind_string:
        return text + "std::string";
    case kind_list:
        return text + "list or array type " + element_text(type);
    case kind_object:
        return text + "object";
    default:
        return text + "unknown object";
    }
}

std::ostream& operator<<(std::ostream& os, WhichAny type) {
    return os << type_text(type);
}

std::ostream& operator<<(std::ostream& os, const Any& value) {
    switch (value.kind()) {
    case kind_empty:
        // An empty value prints nothing, so a list of 1, empty and true reads "(1, , true)".
        break;
    case kind_bool:
        os << (value.to_bool() ? "true" : "false");
        break;
    case kind_integer:
        os << (type_is_signed(value.type()) ? value.to_large_int().to_string()
                                            : value.to_large_unsigned().to_string());
        break;
    case kind_float:
        // Digits follow the stream's precision; through to_text that is the default of six, so
        // 0.1234567 prints as 0.123457.
        os << value.to_double();
        break;
    case kind_complex:
        os << value.to_complex();
        break;
    case kind_string:
        os << value.to_string();
        break;
    case kind_list: {
        os << "(";
        const std::uint32_t n = value.size();
        for (std::uint32_t i = 0; i < n; ++i) {
            if (i != 0) {
                os << ", ";
            }
            os << value.get_element(static_cast<std::int32_t>(i));
        }
        os << ")";
        break;
    }
    default:
        os << "{" << type_text(value.type()) << "}";
        break;
    }
    return os;
}

std::string to_text(const Any& value) {
    std::ostringstream stream;
    // With exceptions on, a failed write throws instead of leaving cut-off text to be returned as
    // if complete.
    stream.exceptions(std::ios::failbit | std::ios::badbit);
    try {
        stream << value;
    } catch (const std::ios_base::failure&) {
        throw boost::bad_lexical_cast();
    }
    return stream.str();
}

} // namespace Scripting
