#pragma once

// The node interface through which every reader and writer of a document sees it, and the node
// classes behind it. Absence is never a null pointer: an operation with no node to return gives
// the one null node (IsNull), and nodes without children answer with the one empty list.

#include <iosfwd>
#include <memory>

#include "foundation/log/logger.h"

#include "xml/dom_exception.h"
#include "xml/node_name_registry.h"
#include "xml/types.h"

namespace xml {

class Document;
class NamedNodeMap;
class NamedNodeMapImpl;
class NodeList;
class NodeListImpl;
class OutputStream;

// The node kinds; the numbers are the DOM's and are what scripts compare against.
enum NodeType : int {
    ELEMENT_NODE = 1,
    ATTRIBUTE_NODE = 2,
    TEXT_NODE = 3,
    CDATA_SECTION_NODE = 4,
    PROCESSING_INSTRUCTION_NODE = 7,
    COMMENT_NODE = 8,
    DOCUMENT_NODE = 9,
    DOCUMENT_TYPE_NODE = 10,
};

namespace exceptions {

// A node inserted into itself or into its own subtree would cut that subtree loose from its
// document, so such a move is refused with the DOM's code 3.
class HierarchyRequestErr : public DOMException {
public:
    HierarchyRequestErr(const std::string& message, const Location& location);
    HierarchyRequestErr(const HierarchyRequestErr&) = default;
    HierarchyRequestErr& operator=(const HierarchyRequestErr&) = default;
    ~HierarchyRequestErr() override;
};

} // namespace exceptions

class Node {
public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    virtual NodeNameId nodeNameId() const = 0;
    virtual DOMString nodeName() const = 0;
    virtual DOMString nodeValue() const = 0;
    virtual void nodeValue(const DOMString& value) = 0;
    virtual int nodeType() const = 0;
    virtual Node& parentNode() = 0;
    virtual const Node& parentNode() const = 0;
    virtual NodeList& childNodes() = 0;
    virtual const NodeList& childNodes() const = 0;
    virtual Node& firstChild() = 0;
    virtual const Node& firstChild() const = 0;
    virtual Node& lastChild() = 0;
    virtual const Node& lastChild() const = 0;
    virtual Node& previousSibling() = 0;
    virtual const Node& previousSibling() const = 0;
    virtual Node& nextSibling() = 0;
    virtual const Node& nextSibling() const = 0;
    virtual NamedNodeMap& attributes() = 0;
    virtual const NamedNodeMap& attributes() const = 0;
    virtual Document& ownerDocument() = 0;
    virtual const Document& ownerDocument() const = 0;
    virtual Node& insertBefore(Node& newChild, const Node& refChild) = 0;
    virtual Node& replaceChild(Node& newChild, Node& oldChild) = 0;
    virtual Node& removeChild(Node& oldChild) = 0;
    virtual Node& appendChild(Node& newChild) = 0;
    virtual bool hasChildNodes() const = 0;
    virtual bool hasAttributes() const = 0;
    virtual DOMString tagName() const = 0;
    virtual DOMString getAttribute(const DOMString& name) const = 0;
    virtual DOMString getAttribute(NodeNameId id) const = 0;
    virtual Node& setAttribute(const DOMString& name, const DOMString& value) = 0;
    virtual Node& setAttribute(NodeNameId id, const DOMString& value) = 0;
    virtual Node& removeAttribute(const DOMString& name) = 0;
    virtual Node& removeAttribute(NodeNameId id) = 0;
    virtual bool hasAttribute(const DOMString& name) const = 0;
    virtual bool hasAttribute(NodeNameId id) const = 0;
    virtual Node& documentElement() = 0;
    virtual const Node& documentElement() const = 0;
    virtual Node& createElement(NodeNameId id) = 0;
    virtual Node& createElement(const DOMString& name) = 0;
    virtual Node& createTextNode(const DOMString& data) = 0;
    virtual Node& createComment(const DOMString& data) = 0;
    virtual Node& createCDATASection(const DOMString& data) = 0;
    virtual Node& createProcessingInstruction(const DOMString& target, const DOMString& data) = 0;
    virtual Node& createAttribute(NodeNameId id) = 0;
    virtual Node& createAttribute(const DOMString& name) = 0;
    virtual DOMString data() const = 0;
    virtual void data(const DOMString& value) = 0;
    virtual Location location() const = 0;
    virtual DOMString toxml() const = 0;
    virtual DOMString encoding() const = 0;
    virtual void encoding(const DOMString& name) = 0;
    virtual ~Node();
    // Called by the containers only, when they take the node in or give it up.
    virtual void setParent(Node& parent) = 0;
    virtual NodeNameIdMap& nameMap() const = 0;
    // Writes the node's markup and records where it starts as the node's location.
    virtual void writeMarkup(OutputStream& out, NodeNameIdMap& names) = 0;

    // The parent within a tree: null for the null node, a document and the orphan owner, so
    // that a walk upwards stops where a tree ends without raising anything.
    virtual Node* treeParent();
    // Records where the node's markup starts; the parser and the writer set it.
    virtual void setLocation(const Location& location);
};

// The one null node and the one empty node list, alive for the whole program.
Node& NullNode();
NodeListImpl& NullNodeList();
bool IsNull(const Node& node);

// A node class that refuses by default, with Exception (empty text, location 0, 0), every
// operation its kind does not support.
template <class Base, class Exception>
class ExceptionalNode : public Base {
public:
    NodeNameId nodeNameId() const override;
    DOMString nodeName() const override;
    DOMString nodeValue() const override;
    void nodeValue(const DOMString& value) override;
    int nodeType() const override;
    Node& parentNode() override;
    const Node& parentNode() const override;
    NodeList& childNodes() override;
    const NodeList& childNodes() const override;
    Node& firstChild() override;
    const Node& firstChild() const override;
    Node& lastChild() override;
    const Node& lastChild() const override;
    Node& previousSibling() override;
    const Node& previousSibling() const override;
    Node& nextSibling() override;
    const Node& nextSibling() const override;
    NamedNodeMap& attributes() override;
    const NamedNodeMap& attributes() const override;
    Document& ownerDocument() override;
    const Document& ownerDocument() const override;
    Node& insertBefore(Node& newChild, const Node& refChild) override;
    Node& replaceChild(Node& newChild, Node& oldChild) override;
    Node& removeChild(Node& oldChild) override;
    Node& appendChild(Node& newChild) override;
    bool hasChildNodes() const override;
    bool hasAttributes() const override;
    DOMString tagName() const override;
    DOMString getAttribute(const DOMString& name) const override;
    DOMString getAttribute(NodeNameId id) const override;
    Node& setAttribute(const DOMString& name, const DOMString& value) override;
    Node& setAttribute(NodeNameId id, const DOMString& value) override;
    Node& removeAttribute(const DOMString& name) override;
    Node& removeAttribute(NodeNameId id) override;
    bool hasAttribute(const DOMString& name) const override;
    bool hasAttribute(NodeNameId id) const override;
    Node& documentElement() override;
    const Node& documentElement() const override;
    Node& createElement(NodeNameId id) override;
    Node& createElement(const DOMString& name) override;
    Node& createTextNode(const DOMString& data) override;
    Node& createComment(const DOMString& data) override;
    Node& createCDATASection(const DOMString& data) override;
    Node& createProcessingInstruction(const DOMString& target, const DOMString& data) override;
    Node& createAttribute(NodeNameId id) override;
    Node& createAttribute(const DOMString& name) override;
    DOMString data() const override;
    void data(const DOMString& value) override;
    Location location() const override;
    DOMString toxml() const override;
    DOMString encoding() const override;
    void encoding(const DOMString& name) override;
    void setParent(Node& parent) override;
    NodeNameIdMap& nameMap() const override;
    void writeMarkup(OutputStream& out, NodeNameIdMap& names) override;

protected:
    [[noreturn]] static void refuse();
};

// Interface classes for elements and documents.
class Element : public Node {};

class Document : public Node, public std::enable_shared_from_this<Document> {
public:
    // Reads the whole stream and appends what it finds; progress may stop it (LoadAborted).
    virtual void load(std::istream& in, zel::progress& progress) = 0;
    // Writes the document onto out in the document's encoding.
    virtual void write(std::ostream& out) = 0;
    // The hidden holder of every node of this document that has no other parent.
    virtual Node& orphanOwner() = 0;
};

// A node that holds one text value.
class ValueNode : public ExceptionalNode<Node, exceptions::InvalidAccessErr> {
public:
    ValueNode(const DOMString& value, const Location& location);

    DOMString nodeValue() const override;
    void nodeValue(const DOMString& value) override;
    Node& parentNode() override;
    const Node& parentNode() const override;
    Node& previousSibling() override;
    const Node& previousSibling() const override;
    Document& ownerDocument() override;
    const Document& ownerDocument() const override;
    Node& insertBefore(Node& newChild, const Node& refChild) override;
    Node& replaceChild(Node& newChild, Node& oldChild) override;
    Node& removeChild(Node& oldChild) override;
    Node& appendChild(Node& newChild) override;
    bool hasAttributes() const override;
    DOMString tagName() const override;
    DOMString data() const override;
    void data(const DOMString& value) override;
    Location location() const override;
    DOMString toxml() const override;
    void setParent(Node& parent) override;
    NodeNameIdMap& nameMap() const override;
    Node* treeParent() override;
    void setLocation(const Location& location) override;

protected:
    const DOMString& value() const { return value_; }
    // Flushes the stream and records where this node's markup starts.
    void markStart(OutputStream& out);

private:
    Location location_;
    Node* parent_;
    DOMString value_;
};

class Text : public ValueNode {
public:
    using ValueNode::ValueNode;
    NodeNameId nodeNameId() const override;
    DOMString nodeName() const override;
    int nodeType() const override;
    void writeMarkup(OutputStream& out, NodeNameIdMap& names) override;
};

class CDATASection : public ValueNode {
public:
    using ValueNode::ValueNode;
    NodeNameId nodeNameId() const override;
    DOMString nodeName() const override;
    int nodeType() const override;
    void writeMarkup(OutputStream& out, NodeNameIdMap& names) override;
};

class Comment : public ValueNode {
public:
    using ValueNode::ValueNode;
    NodeNameId nodeNameId() const override;
    DOMString nodeName() const override;
    int nodeType() const override;
    void writeMarkup(OutputStream& out, NodeNameIdMap& names) override;
};

// The value is the instruction's data.
class ProcessingInstruction : public ValueNode {
public:
    ProcessingInstruction(const DOMString& target, const DOMString& data, const Location& location);
    NodeNameId nodeNameId() const override;
    DOMString nodeName() const override;
    int nodeType() const override;
    void writeMarkup(OutputStream& out, NodeNameIdMap& names) override;
    const DOMString& target() const { return target_; }

private:
    DOMString target_;
};

// The value string of a parsed DOCTYPE is empty; rest is what followed the name, as read.
class DocumentType : public ValueNode {
public:
    DocumentType(const DOMString& name, const DOMString& rest, const Location& location);
    NodeNameId nodeNameId() const override;
    DOMString nodeName() const override;
    int nodeType() const override;
    void writeMarkup(OutputStream& out, NodeNameIdMap& names) override;
    const DOMString& name() const { return name_; }
    const DOMString& rest() const { return rest_; }

private:
    DOMString name_;
    DOMString rest_;
};

class Attr : public ValueNode {
public:
    Attr(NodeNameId id, const Location& location);
    NodeNameId nodeNameId() const override;
    DOMString nodeName() const override;
    int nodeType() const override;
    void writeMarkup(OutputStream& out, NodeNameIdMap& names) override;
    // A node moved into a document with another registry takes that registry's id for its name.
    void renumber(NodeNameId id) { id_ = id; }

private:
    NodeNameId id_;
};

// A node with attributes and children: elements and the document.
template <class Base>
class NodeWithChildren : public ExceptionalNode<Base, exceptions::InvalidAccessErr> {
public:
    explicit NodeWithChildren(const Location& location);
    ~NodeWithChildren() override;

    DOMString nodeValue() const override;
    void nodeValue(const DOMString& value) override;
    NodeList& childNodes() override;
    const NodeList& childNodes() const override;
    Node& firstChild() override;
    const Node& firstChild() const override;
    Node& lastChild() override;
    const Node& lastChild() const override;
    NamedNodeMap& attributes() override;
    const NamedNodeMap& attributes() const override;
    Node& insertBefore(Node& newChild, const Node& refChild) override;
    Node& replaceChild(Node& newChild, Node& oldChild) override;
    Node& removeChild(Node& oldChild) override;
    Node& appendChild(Node& newChild) override;
    bool hasChildNodes() const override;
    bool hasAttributes() const override;
    DOMString tagName() const override;
    DOMString getAttribute(const DOMString& name) const override;
    DOMString getAttribute(NodeNameId id) const override;
    Node& setAttribute(const DOMString& name, const DOMString& value) override;
    Node& setAttribute(NodeNameId id, const DOMString& value) override;
    Node& removeAttribute(const DOMString& name) override;
    Node& removeAttribute(NodeNameId id) override;
    bool hasAttribute(const DOMString& name) const override;
    bool hasAttribute(NodeNameId id) const override;
    Location location() const override;
    DOMString toxml() const override;
    void setLocation(const Location& location) override;

    NodeListImpl& childList() { return *children_; }
    const NodeListImpl& childList() const { return *children_; }
    NamedNodeMapImpl& attributeMap() { return *attributes_; }
    const NamedNodeMapImpl& attributeMap() const { return *attributes_; }

private:
    // Moves node to position of list (the end when position is negative), refusing a move
    // into the node's own subtree and renaming it for the receiving document's registry.
    Node& moveInto(NodeListImpl& list, Node& node, const Node* reference);

    Location location_;
    std::unique_ptr<NamedNodeMapImpl> attributes_;
    std::unique_ptr<NodeListImpl> children_;
};

class ElementImpl : public NodeWithChildren<Element> {
public:
    ElementImpl(NodeNameId id, const Location& location);

    NodeNameId nodeNameId() const override;
    DOMString nodeName() const override;
    int nodeType() const override;
    Node& parentNode() override;
    const Node& parentNode() const override;
    Node& previousSibling() override;
    const Node& previousSibling() const override;
    Node& nextSibling() override;
    const Node& nextSibling() const override;
    Document& ownerDocument() override;
    const Document& ownerDocument() const override;
    void setParent(Node& parent) override;
    NodeNameIdMap& nameMap() const override;
    void writeMarkup(OutputStream& out, NodeNameIdMap& names) override;
    Node* treeParent() override;
    void renumber(NodeNameId id) { id_ = id; }

private:
    NodeNameId id_;
    Node* parent_;
};

} // namespace xml
