#include "scripting/xml_document/xml_document_functions.h"

#include "scripting/xml_document/script_node.h"
#include "xml/parser.h"

namespace Scripting {

namespace {

CNode* Wrapped(const std::shared_ptr<xml::Document>& document) {
    return new CNode(KeepDocument(*document), *document);
}

} // namespace

CNode* parse(const std::string& path) {
    return Wrapped(xml::parse(path));
}

CNode* parseString(const std::string& text) {
    return Wrapped(xml::parseString(text));
}

CNode* createDocument(const std::string& namespaceUri, const std::string& qualifiedName,
                      CNode* doctype) {
    return Wrapped(xml::createDocument(namespaceUri, qualifiedName,
                                       doctype == nullptr ? nullptr : &doctype->node()));
}

} // namespace Scripting
