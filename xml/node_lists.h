#pragma once

// The two owning containers of a node with children: its child list, in document order, and its
// attribute map, ordered by name id. Destroying a container destroys every node in it.

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "xml/node.h"

namespace xml {

class NodeList {
public:
    NodeList() = default;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    // The node at index, or the null node when the index is not below the length.
    virtual Node& item(long index) = 0;
    virtual const Node& item(long index) const = 0;
    virtual long length() const = 0;
    virtual ~NodeList();
};

class NodeListImpl : public NodeList {
public:
    // owner becomes the parent of every node taken in.
    explicit NodeListImpl(Node& owner);
    ~NodeListImpl() override;

    Node& item(long index) override;
    const Node& item(long index) const override;
    long length() const override;
    // The entry before or after node; for a node that is not in the list, the last entry and
    // the null node.
    virtual Node& previousOf(const Node& node);
    virtual Node& nextOf(const Node& node);
    virtual const Node& previousOf(const Node& node) const;
    virtual const Node& nextOf(const Node& node) const;

    // The position of that very node, or the length when it is not in the list.
    long indexOf(const Node& node) const;
    // Takes the node in at position (0 to length) and makes the owner its parent. An empty
    // reference is refused with "Null pointer in 'insert()'" and nothing changes.
    Node& insertAt(std::unique_ptr<Node> node, long position);
    Node& append(std::unique_ptr<Node> node);
    // As insertAt, but a node that could not be placed stays with the caller in node.
    Node& tryInsertAt(std::unique_ptr<Node>& node, long position);
    // Takes the node out and hands it over, its parent now the null node; empty when the node
    // is not in the list.
    std::unique_ptr<Node> release(const Node& node);

    Node& owner() const { return owner_; }

private:
    Node& owner_;
    std::vector<std::unique_ptr<Node>> nodes_;
};

class NamedNodeMap {
public:
    NamedNodeMap() = default;
    NamedNodeMap(const NamedNodeMap&) = delete;
    NamedNodeMap& operator=(const NamedNodeMap&) = delete;

    virtual const Node& getNamedItem(const DOMString& name) const = 0;
    virtual const Node& getNamedItem(NodeNameId id) const = 0;
    virtual Node& getNamedItem(const DOMString& name) = 0;
    virtual Node& getNamedItem(NodeNameId id) = 0;
    virtual Node& setNamedItem(Node& node) = 0;
    virtual Node& removeNamedItem(const DOMString& name) = 0;
    virtual Node& removeNamedItem(NodeNameId id) = 0;
    virtual Node& item(long index) = 0;
    virtual const Node& item(long index) const = 0;
    virtual long length() const = 0;
    virtual ~NamedNodeMap();
    virtual bool hasNamedItem(const DOMString& name) const = 0;
    virtual bool hasNamedItem(NodeNameId id) const = 0;
};

class NamedNodeMapImpl : public NamedNodeMap {
public:
    // owner is the element (or document) whose attributes these are.
    explicit NamedNodeMapImpl(Node& owner);
    ~NamedNodeMapImpl() override;

    const Node& getNamedItem(const DOMString& name) const override;
    const Node& getNamedItem(NodeNameId id) const override;
    Node& getNamedItem(const DOMString& name) override;
    Node& getNamedItem(NodeNameId id) override;
    // The node must be an orphan of its document (InuseAttributeErr otherwise); returns the
    // attribute it replaced, now an orphan, or the null node.
    Node& setNamedItem(Node& node) override;
    // NotFoundErr when absent; the removed attribute becomes an orphan and is returned.
    Node& removeNamedItem(const DOMString& name) override;
    Node& removeNamedItem(NodeNameId id) override;
    Node& item(long index) override;
    const Node& item(long index) const override;
    long length() const override;
    bool hasNamedItem(const DOMString& name) const override;
    bool hasNamedItem(NodeNameId id) const override;

    // Stores the attribute under its id, its parent now the owner; an attribute it replaces
    // goes to the orphans of the owner's document and is returned, else the null node.
    Node& put(std::unique_ptr<Node> attribute);
    // Re-sorts the entries after their nodes took new ids.
    void rekey();

    Node& owner() const { return owner_; }

private:
    Node& owner_;
    std::map<NodeNameId, std::unique_ptr<Node>> attributes_;
};

// The child list of a node that can have children (its childNodes; the null list otherwise).
NodeListImpl& ChildList(Node& node);

} // namespace xml
