#pragma once

// The markup that each node kind writes. Nothing is added but what each form needs: no line
// breaks, no indentation, no declaration.

#include "xml/types.h"

namespace xml {

class OutputStream;
class Node;

// Flushes the stream, so that its counters have seen everything, and gives where the next
// markup starts: the location a node records for itself.
Location MarkStart(OutputStream& out);

// Text and attribute values are escaped (EscapeText, EscapeAttributeValue), and their
// characters that the output's encoding cannot carry written as character references, so that
// a reader gets back exactly the stored value. Comments, CDATA sections and processing
// instructions are written as they are. A value holding a character that XML cannot carry even
// as a reference, or the text that would end its markup early ("--" or a final "-" in a
// comment, "]]>" in a CDATA section, "?>" in a processing instruction), is refused with
// InvalidCharacterErr before anything of its node is written.
void WriteText(OutputStream& out, const DOMString& value);
void WriteCData(OutputStream& out, const DOMString& value);
void WriteComment(OutputStream& out, const DOMString& value);
void WriteProcessingInstruction(OutputStream& out, const DOMString& target, const DOMString& data);
void WriteDocumentType(OutputStream& out, const DOMString& name, const DOMString& rest);
void WriteAttribute(OutputStream& out, const DOMString& name, const DOMString& value);
void WriteStartTagOpen(OutputStream& out, const DOMString& name);
void WriteStartTagClose(OutputStream& out);
void WriteEmptyTagClose(OutputStream& out);
void WriteEndTag(OutputStream& out, const DOMString& name);

} // namespace xml
