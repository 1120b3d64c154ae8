#include "bsp/model/text_helpers.h"

#include <boost/lexical_cast.hpp>
#include <sstream>

namespace bsp {

std::int32_t LexicalCastInt(const std::string& text) {
    std::istringstream in(text);
    in.unsetf(std::ios::basefield);
    std::int32_t value = 0;
    if (!(in >> value)) {
        throw boost::bad_lexical_cast(typeid(std::string), typeid(std::int32_t));
    }
    in >> std::ws;
    if (!in.eof()) {
        throw boost::bad_lexical_cast(typeid(std::string), typeid(std::int32_t));
    }
    return value;
}

std::vector<std::string> SplitText(const std::string& text, const std::string& separators) {
    std::vector<std::string> fields;
    if (text.empty()) {
        return fields;
    }
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type stop = text.find_first_of(separators, start);
        if (stop == std::string::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
}

integer_variant MakeIntegerVariant(std::uint64_t value, AccessWidth width) {
    switch (width) {
    case kWidth8:
        return integer_variant(static_cast<std::uint8_t>(value));
    case kWidth16:
        return integer_variant(static_cast<std::uint16_t>(value));
    case kWidth32:
        return integer_variant(static_cast<std::uint32_t>(value));
    default:
        return integer_variant(value);
    }
}

std::string LocationText(const xml::Location& location) {
    return xml::to_string(location);
}

} // namespace bsp
