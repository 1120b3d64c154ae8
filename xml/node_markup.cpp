#include "xml/node_markup.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "xml/codecs.h"
#include "xml/dom_exception.h"
#include "xml/text_functions.h"
#include "xml/writer.h"

namespace xml {

Location MarkStart(OutputStream& out) {
    out.flush();
    return out.position();
}

namespace {

// A value with a character that XML cannot carry would make a file that no reader accepts.
void RefuseUnwritable(const DOMString& value, const DOMString& what) {
    const UnwritableCharacter found = FindUnwritableCharacter(value);
    if (found.position == DOMString::npos) {
        return;
    }
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(found.code));
    throw exceptions::InvalidCharacterErr(
        what + " holds the character " + code + ", which XML cannot carry", Location{});
}

// A value written as it is must not hold the text that ends its markup.
void RefuseEnding(const DOMString& value, const DOMString& what, const char* ending,
                  bool ends_with_dash = false) {
    RefuseUnwritable(value, what);
    if (value.find(ending) != DOMString::npos ||
        (ends_with_dash && !value.empty() && value.back() == '-')) {
        throw exceptions::InvalidCharacterErr(what + " holds \"" + ending + "\"" +
                                                  (ends_with_dash ? " or ends in \"-\"" : "") +
                                                  ", which would end its markup",
                                              Location{});
    }
}

// Characters above what the output's encoding carries go as character references, which every
// reader maps back, instead of the encoding's replacement character.
void ReferenceUnencodable(DOMString& text, char32_t highest) {
    if (highest >= 0x10FFFF ||
        std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) {
        return;
    }
    DOMString out;
    for (const char32_t code : DecodeUtf8(text).code_points) {
        if (code > highest) {
            out += "&#" + std::to_string(static_cast<unsigned long>(code)) + ";";
        } else {
            AppendUtf8(out, code);
        }
    }
    text.swap(out);
}

// The value as it goes between markup: checked, escaped and referenced where the encoding
// needs it.
DOMString MarkupValue(OutputStream& out, const DOMString& value, const DOMString& what,
                      void (*escape)(DOMString&)) {
    RefuseUnwritable(value, what);
    DOMString escaped = value;
    escape(escaped);
    ReferenceUnencodable(escaped, out.highest());
    return escaped;
}

} // namespace

void WriteText(OutputStream& out, const DOMString& value) {
    out << MarkupValue(out, value, "text", EscapeText);
}

void WriteCData(OutputStream& out, const DOMString& value) {
    RefuseEnding(value, "CDATA section", "]]>");
    out << "<![CDATA[" << value << "]]>";
}

void WriteComment(OutputStream& out, const DOMString& value) {
    RefuseEnding(value, "comment", "--", true);
    out << "<!--" << value << "-->";
}

void WriteProcessingInstruction(OutputStream& out, const DOMString& target, const DOMString& data) {
    RefuseEnding(data, "processing instruction '" + target + "'", "?>");
    out << "<?" << target << ' ' << data << "?>";
}

void WriteDocumentType(OutputStream& out, const DOMString& name, const DOMString& rest) {
    out << "<!DOCTYPE " << name << ' ' << rest << '>';
}

void WriteAttribute(OutputStream& out, const DOMString& name, const DOMString& value) {
    const DOMString escaped =
        MarkupValue(out, value, "attribute '" + name + "'", EscapeAttributeValue);
    out << ' ' << name << "=\"" << escaped << '"';
}

void WriteStartTagOpen(OutputStream& out, const DOMString& name) {
    out << '<' << name;
}
void WriteStartTagClose(OutputStream& out) {
    out << '>';
}
void WriteEmptyTagClose(OutputStream& out) {
    out << "/>";
}
void WriteEndTag(OutputStream& out, const DOMString& name) {
    out << "</" << name << '>';
}

} // namespace xml
