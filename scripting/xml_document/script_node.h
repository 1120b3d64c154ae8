#pragma once

// The script class Node: one node of a document, with the operations of the node interface
// under their own names. Each object holds a share of its document, so no script object is ever
// used after its document is gone. Where the model gives the null node, scripts get null.

#include <memory>
#include <string>

#include "scripting/xml_document/document_keeper.h"

namespace xml {
class Node;
}

namespace Scripting {

class CNamedNodeMap;
class CNodeList;

class CNode {
public:
    CNode(std::shared_ptr<DocumentKeeper> keeper, xml::Node& node);
    // A new script object for the node; null for the null node.
    static CNode* Wrap(xml::Node& node);

    xml::Node& node() const { return *node_; }

    int nodeNameId() const;
    std::string nodeName() const;
    std::string nodeValue() const;
    void nodeValue(const std::string& value);
    int nodeType() const;
    CNode* parentNode() const;
    CNodeList* childNodes() const;
    CNode* firstChild() const;
    CNode* lastChild() const;
    CNode* previousSibling() const;
    CNode* nextSibling() const;
    CNamedNodeMap* attributes() const;
    CNode* ownerDocument() const;
    // A null reference child means none: the new child goes to the end.
    CNode* insertBefore(CNode* newChild, CNode* refChild);
    CNode* replaceChild(CNode* newChild, CNode* oldChild);
    CNode* removeChild(CNode* oldChild);
    CNode* appendChild(CNode* newChild);
    bool hasChildNodes() const;
    bool hasAttributes() const;
    std::string tagName() const;
    std::string getAttribute(const std::string& name) const;
    std::string getAttribute(int id) const;
    void setAttribute(const std::string& name, const std::string& value);
    void setAttribute(int id, const std::string& value);
    void removeAttribute(const std::string& name);
    void removeAttribute(int id);
    bool hasAttribute(const std::string& name) const;
    bool hasAttribute(int id) const;
    CNode* documentElement() const;
    CNode* createElement(int id);
    CNode* createElement(const std::string& name);
    CNode* createTextNode(const std::string& data);
    CNode* createComment(const std::string& data);
    CNode* createCDATASection(const std::string& data);
    CNode* createProcessingInstruction(const std::string& target, const std::string& data);
    CNode* createAttribute(int id);
    CNode* createAttribute(const std::string& name);
    std::string data() const;
    void data(const std::string& value);
    std::string toxml() const;
    std::string encoding() const;
    void encoding(const std::string& name);
    int line() const;
    int column() const;
    // Nodes stay with their document until it goes; there is nothing to release early.
    void unlink();
    // "<DOM " kind " " name ">".
    std::string str() const;
    bool isSameNode(const CNode* other) const;
    // Documents only: writes the document into the file, replacing it.
    void save(const std::string& path);

private:
    // Readies a move of other's node next to this one: documents that exchange nodes are kept
    // alive together.
    xml::Node& Joined(CNode* other);

    std::shared_ptr<DocumentKeeper> keeper_;
    xml::Node* node_;
};

} // namespace Scripting
