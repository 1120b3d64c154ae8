#include "xml/codecs.h"

#include <cctype>
#include <utility>

#include "foundation/text/strings.h"
#include "xml/text_functions.h"

namespace xml {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// How many continuation bytes a lead byte announces; -1 for a stray continuation byte.
int continuation_count(unsigned char lead) {
    if (lead < 0x80) {
        return 0;
    }
    if (lead < 0xC0) {
        return -1;
    }
    if (lead < 0xE0) {
        return 1;
    }
    if (lead < 0xF0) {
        return 2;
    }
    if (lead < 0xF8) {
        return 3;
    }
    if (lead < 0xFC) {
        return 4;
    }
    return 5;
}

std::string repair_utf8(const std::string& bytes) {
    // Most text is plain ASCII, which the repair leaves as it is (NUL aside).
    bool plain = true;
    for (char byte : bytes) {
        if (byte <= 0) {
            plain = false;
            break;
        }
    }
    if (plain) {
        return bytes;
    }
    return Utf32ToUtf8(DecodeUtf8(bytes).code_points);
}

} // namespace

codec::~codec() = default;

std::string utf8::name() const {
    return "UTF-8";
}
std::string utf8::decode(const std::string& bytes) const {
    return repair_utf8(bytes);
}
std::string utf8::encode(const std::string& text) const {
    return repair_utf8(text);
}

std::string iso8859_1::name() const {
    return "ISO-8859-1";
}

std::string iso8859_1::decode(const std::string& bytes) const {
    std::string text;
    text.reserve(bytes.size());
    for (char byte : bytes) {
        AppendUtf8(text, static_cast<unsigned char>(byte));
    }
    return text;
}

std::string iso8859_1::encode(const std::string& text) const {
    std::u32string code_points = DecodeUtf8(text).code_points;
    std::string bytes;
    bytes.reserve(code_points.size());
    for (char32_t code_point : code_points) {
        bytes += static_cast<char>(code_point < 256 ? code_point : 0xBF);
    }
    return bytes;
}

encodings::encodings() {
    add(std::make_shared<utf8>());
    add(std::make_shared<iso8859_1>());
}

void encodings::add(std::shared_ptr<codec> c) {
    std::string key = NormaliseEncodingName(c->name());
    if (current_ != nullptr && codecs_.count(key) != 0 && codecs_[key].get() == current_) {
        current_ = c.get();
    }
    codecs_[key] = std::move(c);
}

std::shared_ptr<codec> encodings::find(const std::string& name) const {
    auto it = codecs_.find(NormaliseEncodingName(name));
    return it == codecs_.end() ? nullptr : it->second;
}

std::vector<std::string> encodings::names() const {
    std::vector<std::string> result;
    for (const auto& entry : codecs_) {
        result.push_back(entry.second->name());
    }
    return result;
}

const codec* encodings::select(const std::string& name) {
    std::shared_ptr<codec> found = find(name);
    if (found) {
        current_ = found.get();
    }
    return found.get();
}

std::string encodings::bad_encoding_message(const std::string& name,
                                            const std::string& note) const {
    std::string valid;
    for (const auto& codec_name : names()) {
        valid += valid.empty() ? codec_name : ", " + codec_name;
    }
    return zel::format_text("Bad encoding '%s'%s. Valid encodings are %s.", name.c_str(),
                            note.c_str(), valid.c_str());
}

std::string NormaliseEncodingName(const std::string& name) {
    std::string key;
    key.reserve(name.size());
    for (char c : name) {
        if (c != '-') {
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return key;
}

DecodedUtf8 DecodeUtf8(const std::string& bytes) {
    static constexpr char32_t offsets[] = {0, 0x3080, 0xE2080, 0x3C82080};
    static constexpr char32_t smallest_above[] = {0, 0x7F, 0x7FF, 0xFFFF};
    DecodedUtf8 result;
    result.code_points.reserve(bytes.size());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        int count = continuation_count(lead);
        if (count < 0) {
            result.code_points += replacement_character;
            ++i;
            continue;
        }
        if (i + static_cast<std::size_t>(count) >= size && count > 0) {
            result.tail = bytes.substr(i);
            break;
        }
        if (count > 3) {
            // The old five- and six-byte forms: swallow what continues them, one lead byte on.
            ++i;
            std::size_t limit = 4;
            if (count == 5 && i < size && is_continuation(static_cast<unsigned char>(bytes[i]))) {
                ++i;
            }
            while (limit > 0 && i < size && is_continuation(static_cast<unsigned char>(bytes[i]))) {
                ++i;
                --limit;
            }
            result.code_points += replacement_character;
            continue;
        }
        char32_t value = lead;
        bool valid = true;
        for (int k = 1; k <= count; ++k) {
            unsigned char next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if (!is_continuation(next)) {
                valid = false;
                break;
            }
            value = (value << 6) + next;
        }
        if (!valid) {
            result.code_points += replacement_character;
            ++i;
            continue;
        }
        value -= offsets[count];
        if (value <= smallest_above[count] || value > 0x10FFFF ||
            (value >= 0xD800 && value <= 0xDFFF)) {
            value = replacement_character;
        }
        result.code_points += value;
        i += static_cast<std::size_t>(count) + 1;
    }
    return result;
}

} // namespace xml
