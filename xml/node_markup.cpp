#include "xml/node_markup.h"

#include "xml/dom_exception.h"
#include "xml/text_functions.h"
#include "xml/writer.h"

namespace xml {

Location MarkStart(OutputStream& out) {
    out.flush();
    return out.position();
}

void WriteText(OutputStream& out, const DOMString& value) {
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
    char quote = '"';
    if (value.find('"') != DOMString::npos) {
        if (value.find('\'') != DOMString::npos)
            throw exceptions::InvalidCharacterErr(
                "attribute '" + name + "' holds both quote characters", Location{});
        quote = '\'';
    }
    out << ' ' << name << '=' << quote << value << quote;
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
