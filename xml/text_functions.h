#pragma once

// The small text functions that the parser, the DTD reader and the writer share. All work on
// UTF-8 byte strings; whitespace is blank, tab, line feed, carriage return and vertical tab.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "xml/types.h"

namespace xml {

// The whitespace set of the scanner and of every function here.
extern const char* const whitespace;

// Every "\r\n", then every remaining "\r", becomes "\n".
void NormaliseLineEnds(DOMString& text);

// Expands the five entity references and numeric character references; anything else stays as
// written. An expansion's result is never scanned again.
void ExpandEntities(DOMString& text);

// Escapes text for output as character data: the five markup characters become their entity
// references, and a carriage return its character reference, as a reader folds a literal one
// into a line feed.
void EscapeText(DOMString& text);

// Escapes an attribute value for output between double quotes: as EscapeText, and tab and line
// feed also become character references, since a reader turns literal ones into blanks.
void EscapeAttributeValue(DOMString& text);

// Reads an attribute value as XML does: line ends normalised, every literal tab and line feed a
// blank, then references expanded (a character reference to a tab or line feed stays one).
void NormaliseAttributeValue(DOMString& text);

// Where the first character lies that XML 1.0 cannot carry at all, not even as a reference (a
// C0 control other than tab, line feed and carriage return, a surrogate, U+FFFE or U+FFFF),
// with its code point; npos when there is none.
struct UnwritableCharacter {
    std::size_t position;
    char32_t code;
};
UnwritableCharacter FindUnwritableCharacter(const DOMString& text);

struct SplitTagResult {
    DOMString name;
    DOMString attributes;
    bool self_closing = false;
};

// Splits the text of a start tag (between "<" and ">") into its name, its attribute text and
// whether it ends with "/".
SplitTagResult SplitTag(const DOMString& tag);

struct AttributePair {
    DOMString name;
    DOMString value;
};

// Takes the first name="value" pair off the attribute text; an empty name when none is left.
// A malformed pair throws common::malformed_attribute.
AttributePair ParseAttribute(DOMString& attributes);

// Takes the first whitespace-separated word off a declaration text.
DOMString NextWord(DOMString& text);

// Takes a quoted string off the start of a declaration text; BadDocument at the location, its
// message starting with the context, when there is no quote or it does not close.
DOMString ReadQuoted(DOMString& text, const Location& location, const DOMString& context);

// Expands "%name;" references to the given entities, including references that the inserted
// text makes. A reference met again inside its own expansion, and an expansion that grows past
// a fixed bound, throw BadDocument at the location.
void ExpandParameterEntities(DOMString& text, const std::map<DOMString, DOMString>& entities,
                             const Location& location = Location{});

struct EndTagCheck {
    bool is_end_tag = false;
    // The first non-whitespace character of the tag text; 0 when there is none.
    std::size_t position = 0;
};

// Whether the tag text's first non-whitespace character is "/".
EndTagCheck IsEndTag(const DOMString& tag);

// Turns end-tag text ("/ name junk") into the name alone.
void EndTagName(DOMString& tag);

// Whether the text has a character outside the whitespace set.
bool HasNonSpace(const DOMString& text);

// Returns the text before the position and removes it with the character at the position; with
// npos the whole text is the head and the text becomes empty.
DOMString CutHead(DOMString& text, std::size_t position);

// The names of a list joined by line feeds; "(no valid elements)" for an empty list.
DOMString FormatValidElements(const std::vector<DOMString>& names);

// Appends the code point as UTF-8 (surrogates too); nothing above 0x10FFFF.
void AppendUtf8(std::string& text, char32_t code_point);

std::string Utf32ToUtf8(const std::u32string& code_points);

} // namespace xml

// The decimal text of a signed 32-bit value, the lowest one included.
std::string IntToString(std::int32_t value);
