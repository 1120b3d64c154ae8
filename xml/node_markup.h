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

void WriteText(OutputStream& out, const DOMString& value);
void WriteCData(OutputStream& out, const DOMString& value);
void WriteComment(OutputStream& out, const DOMString& value);
void WriteProcessingInstruction(OutputStream& out, const DOMString& target, const DOMString& data);
void WriteDocumentType(OutputStream& out, const DOMString& name, const DOMString& rest);
// The value is written as stored, in double quotes; in single quotes when it holds a double
// quote and no single one. One that holds both cannot be written and is refused with
// InvalidCharacterErr.
void WriteAttribute(OutputStream& out, const DOMString& name, const DOMString& value);
void WriteStartTagOpen(OutputStream& out, const DOMString& name);
void WriteStartTagClose(OutputStream& out);
void WriteEmptyTagClose(OutputStream& out);
void WriteEndTag(OutputStream& out, const DOMString& name);

} // namespace xml
