/*
 * Rewrites and cuts up UTF-8 byte strings, for the most part in the caller's own string. SplitTag
 * parts a start tag into name and attribute text, and ParseAttribute then takes pairs off that
 * text until an empty name comes back. The values it returns are raw, and NormaliseAttributeValue
 * turns such text into its final form. Declaration text is consumed from the front in the same way
 * by NextWord and ReadQuoted, while ExpandParameterEntities splices replacements into it. CutHead
 * and AppendUtf8 are the shared building blocks, and no mutable state is kept between calls.
 */
#include "xml/text_functions.h"

#include <cstdlib>
#include <utility>

#include "foundation/text/strings.h"
#include "xml/dom_exception.h"

namespace xml {

// A namespace-scope const would have internal linkage by default; the extern declaration in the
// included header is what makes this one visible to other sources.
const char* const whitespace = " \t\n\r\v";

namespace {

// Parameter-entity expansion rescans what it inserts, so a DTD can make it run forever or grow
// exponentially. These bound one expansion; real DTDs stay far below them.
constexpr std::size_t max_expanded_size = 1 << 20;
// Needed beside the size bound, because entities with short or empty replacements can be expanded
// many times without the text growing.
constexpr std::size_t max_expansions = 10000;

const char* const entity_refers_to_itself = "Parameter entity refers to itself : ";
const char* const entity_expansion_too_large = "Parameter entity expansion too large";

// The replacement of the reference name between "&" and ";", or false when there is none.
bool entity_replacement(const std::string& name, std::string& replacement) {
    static const std::pair<const char*, const char*> named[] = {
        {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""},
    };
    // Names match exactly and case counts, so "LT" is not found here and, lacking a "#", is
    // refused below.
    for (const auto& entry : named) {
        if (name == entry.first) {
            replacement = entry.second;
            return true;
        }
    }
    if (name.empty() || name[0] != '#') {
        return false;
    }
    // For "#x41" the digits start after the "x" and base 16 gives 65, "A". Only a lower-case "x"
    // selects hexadecimal. The base is passed explicitly so that a leading zero does not mean
    // octal: "#010" is 10.
    const char* digits = name.c_str() + 1;
    int base = 10;
    if (*digits == 'x') {
        ++digits;
        base = 16;
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(digits, &end, base);
    // No digits, or the value zero, is not a reference, so the caller leaves the text as written.
    if (end == digits || value == 0) {
        return false;
    }
    // A number above 0x10FFFF still counts as a reference but has an empty replacement, so it
    // disappears from the text. The test comes before the cast because a 64-bit value could wrap
    // to a valid code point in char32_t.
    replacement.clear();
    if (value <= 0x10FFFF) {
        AppendUtf8(replacement, static_cast<char32_t>(value));
    }
    return true;
}

// One pass, so that no inserted reference is escaped again.
void escape_markup(DOMString& text, bool attribute) {
    // Each "&" is escaped, even one that already starts a reference: "&lt;" becomes "&amp;lt;".
    // The input must therefore be unescaped text, and escaping twice changes it.
    DOMString out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        default:
            out += c;
        }
    }
    text.swap(out);
}

// The last argument completes the sentence, as in "Value for attribute 'id' not quoted".
std::string attribute_message(const std::string& name, const char* what) {
    return "Value for attribute '" + name + "' " + what;
}

} // namespace

void NormaliseLineEnds(DOMString& text) {
    if (text.find('\r') == DOMString::npos) {
        return;
    }
    // The pairs must go first. Replacing single carriage returns first would turn "\r\n" into two
    // line feeds.
    zel::replace_all(text, "\r\n", "\n");
    zel::replace_all(text, "\r", "\n");
}

void ExpandEntities(DOMString& text) {
    std::size_t position = 0;
    std::string replacement;
    for (;;) {
        std::size_t amp = text.find('&', position);
        if (amp == DOMString::npos) {
            return;
        }
        std::size_t semicolon = text.find(';', amp + 1);
        if (semicolon == DOMString::npos) {
            return;
        }
        if (entity_replacement(text.substr(amp + 1, semicolon - amp - 1), replacement)) {
            text.replace(amp, semicolon - amp + 1, replacement);
            // Continuing behind the inserted text keeps it from being read as a new reference:
            // "&amp;lt;" becomes "&lt;" and stays that way.
            position = amp + replacement.size();
        } else {
            position = semicolon + 1;
        }
    }
}

void EscapeText(DOMString& text) {
    escape_markup(text, false);
}

void EscapeAttributeValue(DOMString& text) {
    escape_markup(text, true);
}

void NormaliseAttributeValue(DOMString& text) {
    // Folding line ends first means the loop below has no carriage return to look for.
    NormaliseLineEnds(text);
    for (char& c : text) {
        if (c == '\t' || c == '\n') {
            c = ' ';
        }
    }
    // Must come last: a tab produced by "&#9;" would otherwise be turned into a blank by the loop
    // above.
    ExpandEntities(text);
}

UnwritableCharacter FindUnwritableCharacter(const DOMString& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character without this cast.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            return {i, byte};
        }
        // Only these two lead bytes can start a surrogate, U+FFFE or U+FFFF. Continuation bytes
        // never equal them, so stepping byte by byte through a longer character does no harm.
        if ((byte != 0xED && byte != 0xEF) || i + 2 >= text.size()) {
            continue;
        }
        // The three-byte forms: 0xED 0xA0-0xBF is a surrogate, 0xEF 0xBF 0xBE-0xBF U+FFFE/FFFF.
        const auto second = static_cast<unsigned char>(text[i + 1]);
        const auto third = static_cast<unsigned char>(text[i + 2]);
        // The bytes ED A0 80 give 0xD000 | 0x800 | 0 = 0xD800, the first surrogate.
        const char32_t code =
            static_cast<char32_t>((byte & 0x0Fu) << 12 | (second & 0x3Fu) << 6 | (third & 0x3Fu));
        if ((second & 0xC0u) == 0x80 && (third & 0xC0u) == 0x80 &&
            ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)) {
            // The position is a byte offset, not a count of characters.
            return {i, code};
        }
    }
    return {DOMString::npos, 0};
}

SplitTagResult SplitTag(const DOMString& tag) {
    SplitTagResult result;
    DOMString text = tag;
    zel::trim_left_whitespace(text);
    zel::trim_right_whitespace(text);
    // The slash has to be removed before the split, or it would end up in the name of "br/" or in
    // the attribute text. For "a b='1' /" the name is "a" and the attributes are "b='1'".
    if (!text.empty() && text.back() == '/') {
        result.self_closing = true;
        text.pop_back();
    }
    result.name = CutHead(text, text.find_first_of(whitespace));
    zel::trim_left_whitespace(text);
    zel::trim_right_whitespace(text);
    result.attributes = std::move(text);
    return result;
}

// Text is erased only after a whole pair has been read, so a throw leaves the attribute text as it
// was. From "a = '1' b='2'" the first call returns a and 1 and leaves " b='2'", whose leading
// blank the next call skips.
AttributePair ParseAttribute(DOMString& attributes) {
    std::size_t start = attributes.find_first_not_of(whitespace);
    if (start == DOMString::npos) {
        return AttributePair{};
    }
    // This is the whitespace set plus "="; a change to the set has to be made here too.
    std::size_t after_name = attributes.find_first_of(" \t\n\r\v=", start);
    if (after_name == DOMString::npos) {
        throw common::malformed_attribute(attribute_message(attributes.substr(start), "expected"));
    }
    AttributePair pair;
    pair.name = attributes.substr(start, after_name - start);
    std::size_t equals = after_name;
    if (attributes[after_name] != '=') {
        equals = attributes.find_first_not_of(whitespace, after_name);
        if (equals == DOMString::npos || attributes[equals] != '=') {
            throw common::malformed_attribute(attribute_message(pair.name, "expected"));
        }
    }
    std::size_t open = attributes.find_first_of("'\"", equals + 1);
    if (open == DOMString::npos) {
        throw common::malformed_attribute(attribute_message(pair.name, "not quoted"));
    }
    // Only the same kind of quote closes the value, so the other kind may appear inside it.
    std::size_t close = attributes.find(attributes[open], open + 1);
    if (close == DOMString::npos) {
        throw common::malformed_attribute(attribute_message(pair.name, "not end-quoted"));
    }
    pair.value = attributes.substr(open + 1, close - open - 1);
    attributes.erase(0, close + 1);
    return pair;
}

DOMString NextWord(DOMString& text) {
    zel::trim_left_whitespace(text);
    DOMString word = CutHead(text, text.find_first_of(whitespace));
    // Trimming again leaves the rest starting at its next word, or empty when there is none.
    zel::trim_left_whitespace(text);
    return word;
}

DOMString ReadQuoted(DOMString& text, const Location& location, const DOMString& context) {
    zel::trim_left_whitespace(text);
    if (text.empty() || (text[0] != '\'' && text[0] != '"')) {
        throw exceptions::BadDocument(context + " : Expecting quote", location);
    }
    char quote = text[0];
    std::size_t close = text.find(quote, 1);
    if (close == DOMString::npos) {
        throw exceptions::BadDocument(
            context + " : Unmatched quotes, expecting '" + std::string(1, quote) + "'", location);
    }
    // The opening quote is at 0, so the value has close - 1 bytes, none for an empty pair of
    // quotes. Whitespace after the closing quote stays in the text.
    DOMString value = text.substr(1, close - 1);
    text.erase(0, close + 1);
    return value;
}

// With a = "x%b;y" and b = "1", "%a;" becomes "x%b;y" and a ends at 5. The scan restarts at 0,
// finds "%b;" at 1 and makes "x1y", which moves the end of a to 3. A throw can leave the text
// partly expanded.
void ExpandParameterEntities(DOMString& text, const std::map<DOMString, DOMString>& entities,
                             const Location& location) {
    // The expansions that the scan is inside of: each entity's name and the end of its
    // replacement in the text. Scanning only moves forward, so they nest like a stack.
    std::vector<std::pair<const DOMString*, std::size_t>> open;
    std::size_t expansions = 0;
    std::size_t position = 0;
    for (;;) {
        std::size_t percent = text.find('%', position);
        if (percent == DOMString::npos) {
            return;
        }
        std::size_t semicolon = text.find(';', percent + 1);
        if (semicolon == DOMString::npos) {
            return;
        }
        auto entity = entities.find(text.substr(percent + 1, semicolon - percent - 1));
        if (entity == entities.end()) {
            // Moves past the percent sign alone, so a stray one does not hide a reference behind
            // it: in "5% %a;" the name " %a" is unknown, and "%a;" is found next.
            position = percent + 1;
            continue;
        }
        // An end equal to the percent position is already behind the scan. That is why "%a;%a;" is
        // legal: the first expansion is closed before the second is checked.
        while (!open.empty() && open.back().second <= percent) {
            open.pop_back();
        }
        for (const auto& outer : open) {
            if (*outer.first == entity->first) {
                throw exceptions::BadDocument(entity_refers_to_itself + entity->first, location);
            }
        }
        const DOMString& replacement = entity->second;
        std::size_t reference_size = semicolon - percent + 1;
        // Checked before the replacement, so the text never grows past the bound. Subtracting
        // first cannot underflow, as the reference is part of the text.
        if (++expansions > max_expansions ||
            text.size() - reference_size + replacement.size() > max_expanded_size) {
            throw exceptions::BadDocument(entity_expansion_too_large, location);
        }
        text.replace(percent, reference_size, replacement);
        for (auto& outer : open) {
            outer.second = outer.second - reference_size + replacement.size();
        }
        // The pointer refers to a key of the caller's map, which must not change during the call.
        open.emplace_back(&entity->first, percent + replacement.size());
        // Returns to the start of the inserted text so that references inside it are expanded too.
        position = percent;
    }
}

EndTagCheck IsEndTag(const DOMString& tag) {
    std::size_t first = tag.find_first_not_of(whitespace);
    if (first == DOMString::npos) {
        return EndTagCheck{};
    }
    return EndTagCheck{tag[first] == '/', first};
}

// Expects text that IsEndTag accepted: the first non-blank character is dropped without a look at
// what it is. In "/ name junk" the name runs from 2 to 6.
void EndTagName(DOMString& tag) {
    std::size_t slash = tag.find_first_not_of(whitespace);
    std::size_t start =
        slash == DOMString::npos ? DOMString::npos : tag.find_first_not_of(whitespace, slash + 1);
    if (start == DOMString::npos) {
        tag.clear();
        return;
    }
    std::size_t end = tag.find_first_of(whitespace, start);
    tag = tag.substr(start, end == DOMString::npos ? DOMString::npos : end - start);
}

bool HasNonSpace(const DOMString& text) {
    return text.find_first_not_of(whitespace) != DOMString::npos;
}

// The position must not lie beyond the end of the text, or substr throws. Cutting "a b" at 1
// returns "a" and leaves "b"; the blank is lost.
DOMString CutHead(DOMString& text, std::size_t position) {
    DOMString head;
    if (position == DOMString::npos) {
        head.swap(text);
        return head;
    }
    head = text.substr(0, position);
    text.erase(0, position + 1);
    return head;
}

DOMString FormatValidElements(const std::vector<DOMString>& names) {
    if (names.empty()) {
        return "(no valid elements)";
    }
    DOMString text = names.front();
    for (std::size_t i = 1; i < names.size(); ++i) {
        text += '\n';
        text += names[i];
    }
    return text;
}

// The lead byte holds the top bits and each following byte six more: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& text, char32_t code_point) {
    if (code_point < 0x80) {
        text += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        text += static_cast<char>(0xC0 | (code_point >> 6));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point <= 0xFFFF) {
        text += static_cast<char>(0xE0 | (code_point >> 12));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point <= 0x10FFFF) {
        text += static_cast<char>(0xF0 | (code_point >> 18));
        text += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::string Utf32ToUtf8(const std::u32string& code_points) {
    std::string text;
    // One byte per code point is only the least size needed; the string grows for anything beyond
    // ASCII.
    text.reserve(code_points.size());
    for (char32_t code_point : code_points) {
        AppendUtf8(text, code_point);
    }
    return text;
}

} // namespace xml

std::string IntToString(std::int32_t value) {
    return std::to_string(value);
}
