#include "xml/node_markup.h"

#include "xml/dom_exception.h"
#include "xml/text_functions.h"
#include "xml/writer.h"

#include <cstdio>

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

} // namespace

void WriteText(OutputStream& out, const DOMString& value) {
    RefuseUnwritable(value, "text");
    DOMString escaped = value;
    EscapeText(escaped);
    out << escaped;
}

void WriteCData(OutputStream& out, const DOMString& value) {
    out << "<![CDATA[" << value << "]]>";
}

void WriteComment(OutputStream& out, const DOMString& value) {
    out << "<!--" << value << "-->";
}

void WriteProcessingInstruction(OutputStream& out, const DOMString& target, const DOMString& data) {
    out << "<?" << target << ' ' << data << "?>";
}

void WriteDocumentType(OutputStream& out, const DOMString& name, const DOMString& rest) {
    out << "<!DOCTYPE " << name << ' ' << rest << '>';
}

void WriteAttribute(OutputStream& out, const DOMString& name, const DOMString& value) {
    RefuseUnwritable(value, "attribute '" + name + "'");
    DOMString escaped = value;
    EscapeAttributeValue(escaped);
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
