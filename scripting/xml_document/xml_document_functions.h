#pragma once

// The script functions that make documents: from a file, from a text, or empty.

#include <string>

namespace Scripting {

class CNode;

CNode* parse(const std::string& path);
CNode* parseString(const std::string& text);
// Only an empty namespace URI and a null document type are accepted (InvalidCharacterErr
// otherwise); a non-empty qualified name becomes the document element.
CNode* createDocument(const std::string& namespaceUri, const std::string& qualifiedName,
                      CNode* doctype);

} // namespace Scripting
