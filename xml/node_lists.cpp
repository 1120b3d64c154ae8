#include "xml/node_lists.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "xml/document.h"

namespace xml {

NodeList::~NodeList() = default;
NamedNodeMap::~NamedNodeMap() = default;

NodeListImpl& ChildList(Node& node) {
    return static_cast<NodeListImpl&>(node.childNodes());
}

// Child lists.

NodeListImpl::NodeListImpl(Node& owner) : owner_(owner) {}

NodeListImpl::~NodeListImpl() {
    // Front to back, as the nodes were placed.
    for (auto& node : nodes_)
        node.reset();
}

Node& NodeListImpl::item(long index) {
    if (index < 0 || index >= length())
        return NullNode();
    return *nodes_[static_cast<std::size_t>(index)];
}

const Node& NodeListImpl::item(long index) const {
    return const_cast<NodeListImpl&>(*this).item(index);
}

long NodeListImpl::length() const {
    return static_cast<long>(nodes_.size());
}

long NodeListImpl::indexOf(const Node& node) const {
    auto found =
        std::find_if(nodes_.begin(), nodes_.end(),
                     [&](const std::unique_ptr<Node>& entry) { return entry.get() == &node; });
    return static_cast<long>(found - nodes_.begin());
}

Node& NodeListImpl::previousOf(const Node& node) {
    return item(indexOf(node) - 1);
}
Node& NodeListImpl::nextOf(const Node& node) {
    long index = indexOf(node);
    return index == length() ? NullNode() : item(index + 1);
}
const Node& NodeListImpl::previousOf(const Node& node) const {
    return const_cast<NodeListImpl&>(*this).previousOf(node);
}
const Node& NodeListImpl::nextOf(const Node& node) const {
    return const_cast<NodeListImpl&>(*this).nextOf(node);
}

Node& NodeListImpl::tryInsertAt(std::unique_ptr<Node>& node, long position) {
    if (!node)
        throw std::invalid_argument("Null pointer in 'insert()'");
    position = std::clamp(position, 0L, length());
    // Make room first, so that nothing can fail once the node has its new parent; the capacity
    // grows geometrically, so that appending stays linear over a long list.
    if (nodes_.size() == nodes_.capacity())
        nodes_.reserve(std::max<std::size_t>(8, nodes_.capacity() * 2));
    node->setParent(owner_);
    Node& placed = *node;
    nodes_.insert(nodes_.begin() + position, std::move(node));
    return placed;
}

Node& NodeListImpl::insertAt(std::unique_ptr<Node> node, long position) {
    return tryInsertAt(node, position);
}

Node& NodeListImpl::append(std::unique_ptr<Node> node) {
    return tryInsertAt(node, length());
}

std::unique_ptr<Node> NodeListImpl::release(const Node& node) {
    long index = indexOf(node);
    if (index == length())
        return nullptr;
    // The parent first: should the node refuse, it is still where it was.
    nodes_[static_cast<std::size_t>(index)]->setParent(NullNode());
    std::unique_ptr<Node> taken = std::move(nodes_[static_cast<std::size_t>(index)]);
    nodes_.erase(nodes_.begin() + index);
    return taken;
}

// Attribute maps.

namespace {

NodeListImpl& OwnerDocumentOrphans(Node& owner) {
    return ChildList(owner.ownerDocument().orphanOwner());
}

} // namespace

NamedNodeMapImpl::NamedNodeMapImpl(Node& owner) : owner_(owner) {}
NamedNodeMapImpl::~NamedNodeMapImpl() = default;

const Node& NamedNodeMapImpl::getNamedItem(const DOMString& name) const {
    return getNamedItem(owner_.nameMap().id(name));
}
const Node& NamedNodeMapImpl::getNamedItem(NodeNameId id) const {
    auto found = attributes_.find(id);
    return found == attributes_.end() ? NullNode() : *found->second;
}
Node& NamedNodeMapImpl::getNamedItem(const DOMString& name) {
    return getNamedItem(owner_.nameMap().id(name));
}
Node& NamedNodeMapImpl::getNamedItem(NodeNameId id) {
    auto found = attributes_.find(id);
    return found == attributes_.end() ? NullNode() : *found->second;
}

Node& NamedNodeMapImpl::put(std::unique_ptr<Node> attribute) {
    attribute->setParent(owner_);
    NodeNameId id = attribute->nodeNameId();
    auto found = attributes_.find(id);
    if (found == attributes_.end()) {
        attributes_.emplace(id, std::move(attribute));
        return NullNode();
    }
    std::unique_ptr<Node> old = std::move(found->second);
    found->second = std::move(attribute);
    old->setParent(NullNode());
    return OwnerDocumentOrphans(owner_).append(std::move(old));
}

Node& NamedNodeMapImpl::setNamedItem(Node& node) {
    Document& document = node.ownerDocument();
    if (&node.parentNode() != &document.orphanOwner())
        throw exceptions::InuseAttributeErr("", Location{});
    // Only attributes belong in a map: anything else would be written inside a start tag.
    auto* attribute = dynamic_cast<Attr*>(&node);
    if (attribute == nullptr)
        throw exceptions::HierarchyRequestErr("", Location{});
    // An attribute of another document takes the receiving registry's id for its name.
    NodeNameIdMap& names = owner_.nameMap();
    NodeNameId id = node.nodeNameId();
    if (&document.nameMap() != &names)
        id = names.id(document.nameMap().name(id));
    std::unique_ptr<Node> owned = ChildList(document.orphanOwner()).release(node);
    attribute->renumber(id);
    return put(std::move(owned));
}

Node& NamedNodeMapImpl::removeNamedItem(const DOMString& name) {
    return removeNamedItem(owner_.nameMap().id(name));
}

Node& NamedNodeMapImpl::removeNamedItem(NodeNameId id) {
    auto found = attributes_.find(id);
    if (found == attributes_.end())
        throw exceptions::NotFoundErr("", Location{});
    NodeListImpl& orphans = OwnerDocumentOrphans(owner_);
    std::unique_ptr<Node> taken = std::move(found->second);
    attributes_.erase(found);
    taken->setParent(NullNode());
    return orphans.append(std::move(taken));
}

Node& NamedNodeMapImpl::item(long index) {
    if (index < 0 || index >= length())
        return NullNode();
    auto entry = attributes_.begin();
    std::advance(entry, index);
    return *entry->second;
}

const Node& NamedNodeMapImpl::item(long index) const {
    return const_cast<NamedNodeMapImpl&>(*this).item(index);
}

long NamedNodeMapImpl::length() const {
    return static_cast<long>(attributes_.size());
}

bool NamedNodeMapImpl::hasNamedItem(const DOMString& name) const {
    return !IsNull(getNamedItem(name));
}
bool NamedNodeMapImpl::hasNamedItem(NodeNameId id) const {
    return !IsNull(getNamedItem(id));
}

void NamedNodeMapImpl::rekey() {
    std::map<NodeNameId, std::unique_ptr<Node>> rekeyed;
    for (auto& entry : attributes_) {
        NodeNameId id = entry.second->nodeNameId();
        rekeyed.emplace(id, std::move(entry.second));
    }
    attributes_.swap(rekeyed);
}

} // namespace xml
