#pragma once

// The ways to a new document: empty (with an optional root element), from a file and from a
// text. Each document gets an automatic name registry and a validator that checks nothing. The
// reading itself is DocumentImpl::load.

#include <memory>
#include <string>

#include "xml/document.h"

namespace xml {

// Documents nest no deeper than this: loading, writing, validating and destroying a tree all
// recurse once per level, so a deeper input is refused instead of exhausting the stack.
constexpr int max_element_depth = 256;

// A namespace URI other than the empty one and any document type are refused with
// InvalidCharacterErr; a non-empty qualified name becomes the root element.
std::shared_ptr<Document> createDocument(const DOMString& namespaceUri,
                                         const DOMString& qualifiedName, const Node* doctype);

// The document read from the file at path; BadDocument "Could not load file" when it does not
// open.
std::shared_ptr<Document> parse(const std::string& path);

std::shared_ptr<Document> parseString(const std::string& text);

} // namespace xml
