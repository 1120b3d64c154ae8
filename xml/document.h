#pragma once

// The document node: it creates every node of its tree and owns them all, directly, through its
// descendants, or through its orphan owner, which holds the nodes that have no other parent.

#include <iosfwd>
#include <memory>

#include "xml/node.h"
#include "xml/node_lists.h"

namespace xml {

class DocumentImpl;
class Validator;
class encodings;

// Holds the document's nodes that are not placed in the tree; behaves as null for everything
// but its list of orphans and its document.
class OrphanOwner : public ExceptionalNode<Node, exceptions::NullObject> {
public:
    explicit OrphanOwner(Document& document);
    ~OrphanOwner() override;

    NodeList& childNodes() override;
    const NodeList& childNodes() const override;
    Document& ownerDocument() override;
    const Document& ownerDocument() const override;

    NodeListImpl& orphans() { return orphans_; }

private:
    Document& document_;
    NodeListImpl orphans_;
};

class DocumentImpl : public NodeWithChildren<Document> {
public:
    // A new empty document over the shared name map and validator.
    static std::shared_ptr<Document> Create(std::shared_ptr<NodeNameIdMap> names,
                                            std::shared_ptr<Validator> validator);
    DocumentImpl(std::shared_ptr<NodeNameIdMap> names, std::shared_ptr<Validator> validator);
    ~DocumentImpl() override;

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
    // The encoding named by the first XML declaration ("UTF-8" without one) and its change;
    // both are defined with the parser.
    DOMString encoding() const override;
    void encoding(const DOMString& name) override;
    void setParent(Node& parent) override;
    NodeNameIdMap& nameMap() const override;
    void writeMarkup(OutputStream& out, NodeNameIdMap& names) override;
    // Defined with the parser.
    void load(std::istream& in, zel::progress& progress) override;
    void write(std::ostream& out) override;
    Node& orphanOwner() override;

    Validator& validator() const { return *validator_; }
    const std::shared_ptr<NodeNameIdMap>& sharedNameMap() const { return names_; }
    const encodings& codecs() const { return *codecs_; }

    // Takes a node made outside the create operations (the parser's, with their locations) as
    // an orphan, and hands it back.
    template <class NodeClass>
    NodeClass& adopt(std::unique_ptr<NodeClass> node) {
        NodeClass& placed = *node;
        orphans_.orphans().append(std::move(node));
        return placed;
    }

private:
    std::shared_ptr<Validator> validator_;
    std::shared_ptr<NodeNameIdMap> names_;
    OrphanOwner orphans_;
    std::unique_ptr<encodings> codecs_;
};

} // namespace xml
