/*
 * The node object that scripts hold: it forwards calls to an xml::Node and wraps the nodes that
 * come back. Null is translated both ways, by NodeOf for arguments and by Wrap for results. The
 * node is held by plain pointer, so each object also holds a keeper for its document. Calls that
 * take in a node go through Joined, which ties the two documents together before the model moves
 * anything. One class serves all node types; whether a call suits the type is left to the model.
 */
#include "scripting/xml_document/script_node.h"

#include "scripting/xml_document/script_named_node_map.h"
#include "scripting/xml_document/script_node_list.h"
#include "xml/node.h"
#include "xml/writer.h"

namespace Scripting {

namespace {

// Where the script passes null, the model sees its null node.
xml::Node& NodeOf(const CNode* node) {
    return node == nullptr ? xml::NullNode() : node->node();
}

// The words for the text form in str. A type without a case gives "Unknown" and is no error.
const char* KindWord(int type) {
    switch (type) {
    case xml::ELEMENT_NODE:
        return "Element";
    case xml::ATTRIBUTE_NODE:
        return "Attr";
    case xml::TEXT_NODE:
        return "Text";
    case xml::CDATA_SECTION_NODE:
        return "CDATA";
    case xml::PROCESSING_INSTRUCTION_NODE:
        return "ProcessingInstruction";
    case xml::COMMENT_NODE:
        return "Comment";
    case xml::DOCUMENT_NODE:
        return "Document";
    case xml::DOCUMENT_TYPE_NODE:
        return "DocumentType";
    default:
        return "Unknown";
    }
}

} // namespace

// The keeper must belong to the node's document, as Wrap ensures; otherwise the pointer could
// outlive its node.
CNode::CNode(std::shared_ptr<DocumentKeeper> keeper, xml::Node& node)
    : keeper_(std::move(keeper)), node_(&node) {}

// Makes a new object on each call, so two objects for one node have different addresses;
// isSameNode tells whether they mean the same node.
CNode* CNode::Wrap(xml::Node& node) {
    if (xml::IsNull(node))
        return nullptr;
    // The keeper is looked up from the node's present document, so a node that has just moved gets
    // the keeper of its new owner.
    return new CNode(KeepDocument(node.ownerDocument()), node);
}

// For nodes that may change documents. When a node of document B goes into document A, both are
// joined first, so older script objects of either keep both alive. Nodes of the same document need
// no joining, and KeepTogether returns at once.
xml::Node& CNode::Joined(CNode* other) {
    xml::Node& node = NodeOf(other);
    if (other != nullptr)
        KeepTogether(node_->ownerDocument(), node.ownerDocument());
    return node;
}

int CNode::nodeNameId() const {
    return node_->nodeNameId();
}
std::string CNode::nodeName() const {
    return node_->nodeName();
}
std::string CNode::nodeValue() const {
    return node_->nodeValue();
}
void CNode::nodeValue(const std::string& value) {
    node_->nodeValue(value);
}
int CNode::nodeType() const {
    return node_->nodeType();
}
CNode* CNode::parentNode() const {
    return Wrap(node_->parentNode());
}
CNodeList* CNode::childNodes() const {
    // The list shares this object's keeper. If documents are joined later, that keeper points on
    // to the joint one, so the list stays covered.
    return new CNodeList(keeper_, node_->childNodes());
}
CNode* CNode::firstChild() const {
    return Wrap(node_->firstChild());
}
CNode* CNode::lastChild() const {
    return Wrap(node_->lastChild());
}
CNode* CNode::previousSibling() const {
    return Wrap(node_->previousSibling());
}
CNode* CNode::nextSibling() const {
    return Wrap(node_->nextSibling());
}
CNamedNodeMap* CNode::attributes() const {
    return new CNamedNodeMap(keeper_, node_->attributes());
}
CNode* CNode::ownerDocument() const {
    return Wrap(node_->ownerDocument());
}

CNode* CNode::insertBefore(CNode* newChild, CNode* refChild) {
    // Only the new child is joined. The reference child just marks the position and stays where it
    // is.
    return Wrap(node_->insertBefore(Joined(newChild), NodeOf(refChild)));
}
CNode* CNode::replaceChild(CNode* newChild, CNode* oldChild) {
    // A separate statement fixes the order: the new child is joined before the old one, while two
    // calls inside one argument list could run either way.
    xml::Node& added = Joined(newChild);
    return Wrap(node_->replaceChild(added, Joined(oldChild)));
}
CNode* CNode::removeChild(CNode* oldChild) {
    return Wrap(node_->removeChild(Joined(oldChild)));
}
CNode* CNode::appendChild(CNode* newChild) {
    return Wrap(node_->appendChild(Joined(newChild)));
}

bool CNode::hasChildNodes() const {
    return node_->hasChildNodes();
}
bool CNode::hasAttributes() const {
    return node_->hasAttributes();
}
std::string CNode::tagName() const {
    return node_->tagName();
}
std::string CNode::getAttribute(const std::string& name) const {
    return node_->getAttribute(name);
}
std::string CNode::getAttribute(int id) const {
    return node_->getAttribute(id);
}
void CNode::setAttribute(const std::string& name, const std::string& value) {
    node_->setAttribute(name, value);
}
void CNode::setAttribute(int id, const std::string& value) {
    node_->setAttribute(id, value);
}
void CNode::removeAttribute(const std::string& name) {
    node_->removeAttribute(name);
}
void CNode::removeAttribute(int id) {
    node_->removeAttribute(id);
}
bool CNode::hasAttribute(const std::string& name) const {
    return node_->hasAttribute(name);
}
bool CNode::hasAttribute(int id) const {
    return node_->hasAttribute(id);
}
CNode* CNode::documentElement() const {
    return Wrap(node_->documentElement());
}
CNode* CNode::createElement(int id) {
    // This and the other create calls leave it to the model to make the node; Wrap then finds the
    // keeper through the new node's own document.
    return Wrap(node_->createElement(id));
}
CNode* CNode::createElement(const std::string& name) {
    return Wrap(node_->createElement(name));
}
CNode* CNode::createTextNode(const std::string& data) {
    return Wrap(node_->createTextNode(data));
}
CNode* CNode::createComment(const std::string& data) {
    return Wrap(node_->createComment(data));
}
CNode* CNode::createCDATASection(const std::string& data) {
    return Wrap(node_->createCDATASection(data));
}
CNode* CNode::createProcessingInstruction(const std::string& target, const std::string& data) {
    return Wrap(node_->createProcessingInstruction(target, data));
}
CNode* CNode::createAttribute(int id) {
    return Wrap(node_->createAttribute(id));
}
CNode* CNode::createAttribute(const std::string& name) {
    return Wrap(node_->createAttribute(name));
}
std::string CNode::data() const {
    return node_->data();
}
void CNode::data(const std::string& value) {
    node_->data(value);
}
std::string CNode::toxml() const {
    return node_->toxml();
}
std::string CNode::encoding() const {
    return node_->encoding();
}
void CNode::encoding(const std::string& name) {
    node_->encoding(name);
}
int CNode::line() const {
    return node_->location().line;
}
int CNode::column() const {
    return node_->location().column;
}
// Nothing to release by hand: nodes belong to their document, which lives as long as a keeper
// holds it.
void CNode::unlink() {}

std::string CNode::str() const {
    // The orphan owner answers neither; it still has a text form.
    try {
        int type = node_->nodeType();
        // An element called "item" gives "<DOM Element item>".
        return std::string("<DOM ") + KindWord(type) + " " + node_->nodeName() + ">";
    } catch (const xml::DOMException&) {
        // The same form as above with an unknown kind and an empty name, hence the space before
        // the bracket.
        return "<DOM Unknown >";
    }
}

bool CNode::isSameNode(const CNode* other) const {
    // Compares the model nodes, not the script objects around them. Null is never the same node.
    return other != nullptr && other->node_ == node_;
}

void CNode::save(const std::string& path) {
    // Only a whole document can be saved. For any other node the cast gives null and the call
    // throws before the path is used.
    auto* document = dynamic_cast<xml::Document*>(node_);
    if (document == nullptr)
        throw xml::exceptions::InvalidAccessErr("", xml::Location{});
    xml::Save(*document, path);
}

} // namespace Scripting
