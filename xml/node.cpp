/*
 * Gives the tree's nodes their behaviour and moves them between places and documents without
 * losing ownership or mixing up name ids. The defaults refuse by throwing; leaf nodes, elements
 * and documents override what they support. A leaf or element stores just its parent, so finding
 * its document or name registry is a climb, which raises NullObject if no parent was set.
 * Inserting, replacing and removing children all go through one move routine that plans renames,
 * releases the node, places it and then applies the new ids. Writing recurses with one registry
 * handed down and overwrites each location with the output position.
 */
#include "xml/node.h"

#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "xml/document.h"
#include "xml/node_lists.h"
#include "xml/node_markup.h"
#include "xml/writer.h"

namespace xml {

namespace exceptions {

HierarchyRequestErr::HierarchyRequestErr(const std::string& message, const Location& location)
    : DOMException(message, location, HIERARCHY_REQUEST_ERR, "HierarchyRequestErr") {}
HierarchyRequestErr::~HierarchyRequestErr() = default;

} // namespace exceptions

Node::~Node() = default;
// Ends an upward walk. ExceptionalNode does not refuse this call, so a walk that reaches the null
// node gets a null pointer here instead of an exception.
Node* Node::treeParent() {
    return nullptr;
}
// By default a location is dropped silently; the classes that store one override this.
void Node::setLocation(const Location&) {}

namespace {

// Needs no members of its own: ExceptionalNode answers every pure virtual of Node, which is enough
// to make the class concrete. What it refuses surfaces as NullObject, so callers can tell it from
// InvalidAccessErr, the refusal of a real node of the wrong kind.
class Null : public ExceptionalNode<Element, exceptions::NullObject> {};

class NullNodeListImpl : public NodeListImpl {
public:
    // Asking for the owner here creates the null node first if it does not exist yet. Creating the
    // null node does not need the list, so either may be used first.
    NullNodeListImpl() : NodeListImpl(NullNode()) {}
};

} // namespace

Node& NullNode() {
    // Never destroyed: nodes of documents that outlive static destruction still point at it.
    static Null* const null = new Null();
    return *null;
}

// Like the null node, the list is created on first use and deliberately not destroyed.
NodeListImpl& NullNodeList() {
    static NullNodeListImpl* const list = new NullNodeListImpl();
    return *list;
}

// Identity decides, not content: there is a single null object, so comparing addresses is enough
// and calls nothing on the node that could throw.
bool IsNull(const Node& node) {
    return &node == &NullNode();
}

// ExceptionalNode: everything refused but the child queries and the sibling lookup.

template <class Base, class Exception>
void ExceptionalNode<Base, Exception>::refuse() {
    // Being declared noreturn, this lets the overrides below end without a return statement even
    // where they promise a reference.
    throw Exception("", Location{});
}

template <class B, class E>
NodeNameId ExceptionalNode<B, E>::nodeNameId() const {
    refuse();
}

template <class B, class E>
DOMString ExceptionalNode<B, E>::nodeName() const {
    refuse();
}
template <class B, class E>
DOMString ExceptionalNode<B, E>::nodeValue() const {
    refuse();
}
template <class B, class E>
void ExceptionalNode<B, E>::nodeValue(const DOMString&) {
    refuse();
}
template <class B, class E>
int ExceptionalNode<B, E>::nodeType() const {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::parentNode() {
    refuse();
}
template <class B, class E>
const Node& ExceptionalNode<B, E>::parentNode() const {
    refuse();
}
// The list is shared by all nodes that do not override this, so a node placed in it would appear
// as a child of each of them.
template <class B, class E>
NodeList& ExceptionalNode<B, E>::childNodes() {
    return NullNodeList();
}
template <class B, class E>
const NodeList& ExceptionalNode<B, E>::childNodes() const {
    return NullNodeList();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::firstChild() {
    return NullNode();
}
template <class B, class E>
const Node& ExceptionalNode<B, E>::firstChild() const {
    return NullNode();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::lastChild() {
    return NullNode();
}
template <class B, class E>
const Node& ExceptionalNode<B, E>::lastChild() const {
    return NullNode();
}
// The lookup goes through the virtual parentNode. A class that leaves parentNode refused, the null
// node among them, therefore throws its own exception here instead of returning a null node.
template <class B, class E>
Node& ExceptionalNode<B, E>::previousSibling() {
    return ChildList(this->parentNode()).previousOf(*this);
}
// The cast is needed because ChildList takes a mutable node; only a lookup follows.
template <class B, class E>
const Node& ExceptionalNode<B, E>::previousSibling() const {
    return ChildList(const_cast<Node&>(this->parentNode())).previousOf(*this);
}
template <class B, class E>
Node& ExceptionalNode<B, E>::nextSibling() {
    return ChildList(this->parentNode()).nextOf(*this);
}
template <class B, class E>
const Node& ExceptionalNode<B, E>::nextSibling() const {
    return ChildList(const_cast<Node&>(this->parentNode())).nextOf(*this);
}
template <class B, class E>
NamedNodeMap& ExceptionalNode<B, E>::attributes() {
    refuse();
}
template <class B, class E>
const NamedNodeMap& ExceptionalNode<B, E>::attributes() const {
    refuse();
}
template <class B, class E>
Document& ExceptionalNode<B, E>::ownerDocument() {
    refuse();
}
template <class B, class E>
const Document& ExceptionalNode<B, E>::ownerDocument() const {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::insertBefore(Node&, const Node&) {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::replaceChild(Node&, Node&) {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::removeChild(Node&) {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::appendChild(Node&) {
    refuse();
}
// Answers instead of refusing, in agreement with the empty list from childNodes, so a walk over a
// tree can ask any node without checking its kind first.
template <class B, class E>
bool ExceptionalNode<B, E>::hasChildNodes() const {
    return false;
}
template <class B, class E>
bool ExceptionalNode<B, E>::hasAttributes() const {
    refuse();
}
template <class B, class E>
DOMString ExceptionalNode<B, E>::tagName() const {
    refuse();
}
template <class B, class E>
DOMString ExceptionalNode<B, E>::getAttribute(const DOMString&) const {
    refuse();
}
template <class B, class E>
DOMString ExceptionalNode<B, E>::getAttribute(NodeNameId) const {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::setAttribute(const DOMString&, const DOMString&) {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::setAttribute(NodeNameId, const DOMString&) {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::removeAttribute(const DOMString&) {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::removeAttribute(NodeNameId) {
    refuse();
}
template <class B, class E>
bool ExceptionalNode<B, E>::hasAttribute(const DOMString&) const {
    refuse();
}
template <class B, class E>
bool ExceptionalNode<B, E>::hasAttribute(NodeNameId) const {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::documentElement() {
    refuse();
}
template <class B, class E>
const Node& ExceptionalNode<B, E>::documentElement() const {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::createElement(NodeNameId) {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::createElement(const DOMString&) {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::createTextNode(const DOMString&) {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::createComment(const DOMString&) {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::createCDATASection(const DOMString&) {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::createProcessingInstruction(const DOMString&, const DOMString&) {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::createAttribute(NodeNameId) {
    refuse();
}
template <class B, class E>
Node& ExceptionalNode<B, E>::createAttribute(const DOMString&) {
    refuse();
}
template <class B, class E>
DOMString ExceptionalNode<B, E>::data() const {
    refuse();
}
template <class B, class E>
void ExceptionalNode<B, E>::data(const DOMString&) {
    refuse();
}
template <class B, class E>
Location ExceptionalNode<B, E>::location() const {
    refuse();
}
// Const is cast away because MarkupOf takes a mutable node: writing is a mutating operation, since
// writeMarkup records locations.
template <class B, class E>
DOMString ExceptionalNode<B, E>::toxml() const {
    return MarkupOf(const_cast<ExceptionalNode&>(*this));
}
template <class B, class E>
DOMString ExceptionalNode<B, E>::encoding() const {
    refuse();
}
template <class B, class E>
void ExceptionalNode<B, E>::encoding(const DOMString&) {
    refuse();
}
template <class B, class E>
void ExceptionalNode<B, E>::setParent(Node&) {
    refuse();
}
template <class B, class E>
NodeNameIdMap& ExceptionalNode<B, E>::nameMap() const {
    refuse();
}
template <class B, class E>
void ExceptionalNode<B, E>::writeMarkup(OutputStream&, NodeNameIdMap&) {
    refuse();
}

// The member templates are defined in this source file, so other files can link only against the
// combinations instantiated here. A new pairing of base and exception needs its own line.
template class ExceptionalNode<Node, exceptions::InvalidAccessErr>;
template class ExceptionalNode<Element, exceptions::InvalidAccessErr>;
template class ExceptionalNode<Element, exceptions::NullObject>;
template class ExceptionalNode<Node, exceptions::NullObject>;
template class ExceptionalNode<Document, exceptions::InvalidAccessErr>;

// Value nodes.

ValueNode::ValueNode(const DOMString& value, const Location& location)
    : location_(location), parent_(&NullNode()), value_(value) {}

// Reads the same string as data, and both setters write it, so a change through one is visible
// through the other.
DOMString ValueNode::nodeValue() const {
    return value_;
}
void ValueNode::nodeValue(const DOMString& value) {
    value_ = value;
}
Node& ValueNode::parentNode() {
    return *parent_;
}
const Node& ValueNode::parentNode() const {
    return *parent_;
}
// A value node never reports a preceding sibling, even where it has one.
Node& ValueNode::previousSibling() {
    return NullNode();
}
const Node& ValueNode::previousSibling() const {
    return NullNode();
}
// No document pointer is kept; the question passes from parent to parent until a node answers. A
// node still holding its initial parent, the null node, gets NullObject. After a move the answer
// follows the new parent without any update in the subtree.
Document& ValueNode::ownerDocument() {
    return parent_->ownerDocument();
}
// Even in a const method parent_ points to a mutable Node, so the cast is what selects the const
// overload.
const Document& ValueNode::ownerDocument() const {
    return static_cast<const Node*>(parent_)->ownerDocument();
}
// The four child operations of a leaf do nothing and return the null node instead of throwing. The
// node passed in stays where it was, so a caller that must know whether it was taken has to check
// the result with IsNull.
Node& ValueNode::insertBefore(Node&, const Node&) {
    return NullNode();
}
Node& ValueNode::replaceChild(Node&, Node&) {
    return NullNode();
}
Node& ValueNode::removeChild(Node&) {
    return NullNode();
}
Node& ValueNode::appendChild(Node&) {
    return NullNode();
}
bool ValueNode::hasAttributes() const {
    return false;
}
// Goes through the virtual nodeName, so a text node gives "#text" and a processing instruction its
// target.
DOMString ValueNode::tagName() const {
    return nodeName();
}
DOMString ValueNode::data() const {
    return value_;
}
void ValueNode::data(const DOMString& value) {
    value_ = value;
}
Location ValueNode::location() const {
    return location_;
}
DOMString ValueNode::toxml() const {
    return MarkupOf(const_cast<ValueNode&>(*this));
}
// A plain back pointer without ownership: the container holds the node through a unique_ptr, and
// this must be updated whenever the node changes containers.
void ValueNode::setParent(Node& parent) {
    parent_ = &parent;
}
// Depends on the climb to the document, so it throws for a node that has no parent yet.
NodeNameIdMap& ValueNode::nameMap() const {
    return ownerDocument().nameMap();
}
// For a node without a parent this yields the null node, not a null pointer; the walk then takes
// one more step and ends there.
Node* ValueNode::treeParent() {
    return parent_;
}
void ValueNode::setLocation(const Location& location) {
    location_ = location;
}

// Has to run before the node's first write call. Called later, it would record a position inside
// the markup instead of its start.
void ValueNode::markStart(OutputStream& out) {
    setLocation(MarkStart(out));
}

NodeNameId Text::nodeNameId() const {
    return text_id;
}
DOMString Text::nodeName() const {
    return "#text";
}
int Text::nodeType() const {
    return TEXT_NODE;
}
// The registry parameter is unused here, as a text node's name is fixed and not part of its
// markup.
void Text::writeMarkup(OutputStream& out, NodeNameIdMap&) {
    markStart(out);
    WriteText(out, value());
}

NodeNameId CDATASection::nodeNameId() const {
    return cdata_section_id;
}
DOMString CDATASection::nodeName() const {
    return "#cdata-section";
}
int CDATASection::nodeType() const {
    return CDATA_SECTION_NODE;
}
void CDATASection::writeMarkup(OutputStream& out, NodeNameIdMap&) {
    markStart(out);
    WriteCData(out, value());
}

NodeNameId Comment::nodeNameId() const {
    return comment_id;
}
DOMString Comment::nodeName() const {
    return "#comment";
}
int Comment::nodeType() const {
    return COMMENT_NODE;
}
void Comment::writeMarkup(OutputStream& out, NodeNameIdMap&) {
    markStart(out);
    WriteComment(out, value());
}

ProcessingInstruction::ProcessingInstruction(const DOMString& target, const DOMString& data,
                                             const Location& location)
    : ValueNode(data, location), target_(target) {}
NodeNameId ProcessingInstruction::nodeNameId() const {
    return processing_instruction_id;
}
DOMString ProcessingInstruction::nodeName() const {
    return target_;
}
int ProcessingInstruction::nodeType() const {
    return PROCESSING_INSTRUCTION_NODE;
}
void ProcessingInstruction::writeMarkup(OutputStream& out, NodeNameIdMap&) {
    markStart(out);
    WriteProcessingInstruction(out, target_, value());
}

DocumentType::DocumentType(const DOMString& name, const DOMString& rest, const Location& location)
    : ValueNode("", location), name_(name), rest_(rest) {}
NodeNameId DocumentType::nodeNameId() const {
    return document_type_id;
}
DOMString DocumentType::nodeName() const {
    return name_;
}
int DocumentType::nodeType() const {
    return DOCUMENT_TYPE_NODE;
}
// The markup is built from the name and the rest as they were read. The inherited value takes no
// part, so setting nodeValue does not change what is written.
void DocumentType::writeMarkup(OutputStream& out, NodeNameIdMap&) {
    markStart(out);
    WriteDocumentType(out, name_, rest_);
}

// The value starts empty; setAttribute fills it in through nodeValue before the attribute is put
// into a map.
Attr::Attr(NodeNameId id, const Location& location) : ValueNode("", location), id_(id) {}
NodeNameId Attr::nodeNameId() const {
    return id_;
}
// An id has meaning only together with its registry. The registry comes from the owning document,
// so asking an attribute without a parent for its name throws.
DOMString Attr::nodeName() const {
    return nameMap().name(id_);
}
int Attr::nodeType() const {
    return ATTRIBUTE_NODE;
}
// Uses the registry handed down by the caller, which spares a climb to the document for every
// attribute.
void Attr::writeMarkup(OutputStream& out, NodeNameIdMap& names) {
    markStart(out);
    WriteAttribute(out, names.name(id_), value());
}

// Moving nodes between places and documents.

namespace {

// New ids for the element and attribute names of a subtree that moves into a document with
// another registry. Computed in full before anything moves, so that a name the receiving
// registry refuses leaves both documents as they were.
class Renaming {
public:
    Renaming(NodeNameIdMap& from, NodeNameIdMap& to) : from_(from), to_(to) {}

    // Collects the new ids for node and everything below it, changing no node. It recurses through
    // child elements, so its depth is that of the subtree. An exception from here reaches the
    // caller of Move before the node has been released.
    void plan(Node& node) {
        if (auto* attribute = dynamic_cast<Attr*>(&node)) {
            attributes_.emplace_back(attribute, convert(attribute->nodeNameId()));
            return;
        }
        // Text, comments and other leaves have no registered name, so they need no entry.
        auto* element = dynamic_cast<ElementImpl*>(&node);
        if (element == nullptr)
            return;
        elements_.emplace_back(element, convert(element->nodeNameId()));
        NamedNodeMapImpl& map = element->attributeMap();
        // Holds the converted ids of this one element; different elements may of course carry the
        // same attribute name.
        std::set<NodeNameId> seen;
        for (long i = 0; i < map.length(); ++i) {
            Node& attribute = map.item(i);
            NodeNameId id = convert(attribute.nodeNameId());
            // Two names that are aliases in the receiving registry would collapse into one
            // attribute and lose the other's value.
            if (!seen.insert(id).second)
                throw exceptions::InuseAttributeErr(from_.name(attribute.nodeNameId()), Location{});
            attributes_.emplace_back(static_cast<Attr*>(&attribute), id);
        }
        NodeListImpl& children = element->childList();
        for (long i = 0; i < children.length(); ++i)
            plan(children.item(i));
    }

    // Cannot fail: every id was found by plan.
    void apply() noexcept {
        // Attributes come first because rekey rebuilds the element's map for the ids that its
        // attributes have by then. Since the function is noexcept, an exception here would end the
        // program.
        for (auto& [attribute, id] : attributes_)
            attribute->renumber(id);
        for (auto& [element, id] : elements_) {
            element->renumber(id);
            element->attributeMap().rekey();
        }
    }

private:
    // Negative ids are the same in every registry and pass unchanged; others are translated by
    // name. If id 5 means "item" in the source and the target knows "item" as 12, then 5 becomes
    // 12, while -2 stays -2.
    NodeNameId convert(NodeNameId id) { return id < 0 ? id : to_.id(from_.name(id)); }

    NodeNameIdMap& from_;
    NodeNameIdMap& to_;
    std::vector<std::pair<Attr*, NodeNameId>> attributes_;
    std::vector<std::pair<ElementImpl*, NodeNameId>> elements_;
};

// Nodes in this list are owned by the document although they are not part of its visible tree,
// which keeps references to removed nodes valid.
NodeListImpl& OrphansOf(Document& document) {
    return ChildList(document.orphanOwner());
}

// Takes node out of its parent's list and places it into list at the reference's position (the
// end for none or a node not in the list). A node that was taken out but could not be placed is
// parked with its own document's orphans: scripts may still hold it, so it must not die before
// its document.
Node& Move(Node& node, NodeListImpl& list, const Node* reference, Document& target) {
    NodeListImpl& from = ChildList(node.parentNode());
    std::unique_ptr<Renaming> renaming;
    Document* source = nullptr;
    // The document is asked for only once the parent's list is known to hold the node. For a node
    // whose parent is still the null node, ownerDocument would throw.
    if (from.indexOf(node) < from.length()) {
        source = &node.ownerDocument();
        // Registries are compared, not documents: two documents that share one agree on all ids,
        // so their nodes can change places without renaming.
        if (&source->nameMap() != &target.nameMap()) {
            renaming = std::make_unique<Renaming>(source->nameMap(), target.nameMap());
            renaming->plan(node);
        }
    }
    // From here until the insertion succeeds, this pointer alone owns the node.
    std::unique_ptr<Node> owned = from.release(node);
    // Must be computed after the release, which shifts later siblings when the node comes from the
    // same list. Moving a before c in a, b, c leaves b, c, where c is at 1, giving b, a, c. The
    // index taken earlier, 2, would give b, c, a.
    long position = reference == nullptr ? list.length() : list.indexOf(*reference);
    try {
        list.tryInsertAt(owned, position);
    } catch (...) {
        // The pointer is passed to tryInsertAt by reference, so it still holds the node if the
        // insertion failed before taking it. The ids have not been changed yet and therefore still
        // suit the source document's registry.
        if (owned)
            OrphansOf(*source).append(std::move(owned));
        throw;
    }
    // Applied only after the node is in place, so a failed insertion has no renaming to undo.
    if (renaming)
        renaming->apply();
    return node;
}

// Walks from the future parent up to the root, starting with the parent itself, which also catches
// a node appended to itself. If a contains b, appending a to b visits b, then a, and throws. The
// cost grows with the depth of the parent, not with the size of the moved subtree.
void RefuseCycle(Node& parent, const Node& child) {
    for (Node* p = &parent; p != nullptr; p = p->treeParent())
        if (p == &child)
            throw exceptions::HierarchyRequestErr("", Location{});
}

} // namespace

// Nodes with children.

template <class Base>
NodeWithChildren<Base>::NodeWithChildren(const Location& location)
    : location_(location), attributes_(std::make_unique<NamedNodeMapImpl>(*this)),
      children_(std::make_unique<NodeListImpl>(*this)) {}

// Defined here because destroying the two unique_ptr members needs the complete list and map
// types, which the header only declares.
template <class Base>
NodeWithChildren<Base>::~NodeWithChildren() = default;

template <class Base>
DOMString NodeWithChildren<Base>::nodeValue() const {
    return "";
}
// Reading the value gives an empty string, but writing it throws, so an assignment is not lost
// unnoticed.
template <class Base>
void NodeWithChildren<Base>::nodeValue(const DOMString&) {
    throw exceptions::NoModificationAllowedErr("", Location{});
}
template <class Base>
NodeList& NodeWithChildren<Base>::childNodes() {
    return *children_;
}
template <class Base>
const NodeList& NodeWithChildren<Base>::childNodes() const {
    return *children_;
}
template <class Base>
Node& NodeWithChildren<Base>::firstChild() {
    return children_->item(0);
}
// A unique_ptr does not pass constness on to its target, so the cast is needed to reach the const
// overload of item.
template <class Base>
const Node& NodeWithChildren<Base>::firstChild() const {
    return static_cast<const NodeListImpl&>(*children_).item(0);
}
// With three children this asks for item 2, with none for item -1. It relies on item answering an
// index outside the list with the null node.
template <class Base>
Node& NodeWithChildren<Base>::lastChild() {
    return children_->item(children_->length() - 1);
}
template <class Base>
const Node& NodeWithChildren<Base>::lastChild() const {
    return static_cast<const NodeListImpl&>(*children_).item(children_->length() - 1);
}
template <class Base>
NamedNodeMap& NodeWithChildren<Base>::attributes() {
    return *attributes_;
}
template <class Base>
const NamedNodeMap& NodeWithChildren<Base>::attributes() const {
    return *attributes_;
}

// The cycle check comes before the move, so a refused move leaves both lists untouched. The
// receiving document is that of this node, and its registry decides the new ids.
template <class Base>
Node& NodeWithChildren<Base>::moveInto(NodeListImpl& list, Node& node, const Node* reference) {
    RefuseCycle(list.owner(), node);
    return Move(node, list, reference, this->ownerDocument());
}

// Passing the null node, or a node that is not a child here, as reference places the new child at
// the end.
template <class Base>
Node& NodeWithChildren<Base>::insertBefore(Node& newChild, const Node& refChild) {
    return moveInto(*children_, newChild, &refChild);
}
// The new child goes in first, while the old one still marks the position. If that insertion
// throws, the old child has not been removed. The result is the old child, now among the
// document's orphans.
template <class Base>
Node& NodeWithChildren<Base>::replaceChild(Node& newChild, Node& oldChild) {
    insertBefore(newChild, oldChild);
    return removeChild(oldChild);
}
// Removal is a move to the orphans' list, not a deletion, so the returned reference stays usable.
// No cycle check is needed, as the orphan owner stands outside the tree.
template <class Base>
Node& NodeWithChildren<Base>::removeChild(Node& oldChild) {
    Document& document = this->ownerDocument();
    return Move(oldChild, OrphansOf(document), nullptr, document);
}
template <class Base>
Node& NodeWithChildren<Base>::appendChild(Node& newChild) {
    return moveInto(*children_, newChild, nullptr);
}
template <class Base>
bool NodeWithChildren<Base>::hasChildNodes() const {
    return children_->length() != 0;
}
template <class Base>
bool NodeWithChildren<Base>::hasAttributes() const {
    return attributes_->length() != 0;
}
template <class Base>
DOMString NodeWithChildren<Base>::tagName() const {
    return this->nodeName();
}
// A missing attribute and one with an empty value both give an empty string; hasAttribute tells
// them apart. The null check is required because nodeValue on the null node throws.
template <class Base>
DOMString NodeWithChildren<Base>::getAttribute(const DOMString& name) const {
    const Node& attribute = static_cast<const NamedNodeMapImpl&>(*attributes_).getNamedItem(name);
    return IsNull(attribute) ? DOMString() : attribute.nodeValue();
}
template <class Base>
DOMString NodeWithChildren<Base>::getAttribute(NodeNameId id) const {
    const Node& attribute = static_cast<const NamedNodeMapImpl&>(*attributes_).getNamedItem(id);
    return IsNull(attribute) ? DOMString() : attribute.nodeValue();
}
// The attribute is created by the owning document, so its id belongs to the right registry. This
// makes the call throw on an element that has no parent yet.
template <class Base>
Node& NodeWithChildren<Base>::setAttribute(const DOMString& name, const DOMString& value) {
    Node& attribute = this->ownerDocument().createAttribute(name);
    attribute.nodeValue(value);
    return attributes_->setNamedItem(attribute);
}
template <class Base>
Node& NodeWithChildren<Base>::setAttribute(NodeNameId id, const DOMString& value) {
    Node& attribute = this->ownerDocument().createAttribute(id);
    attribute.nodeValue(value);
    return attributes_->setNamedItem(attribute);
}
template <class Base>
Node& NodeWithChildren<Base>::removeAttribute(const DOMString& name) {
    return attributes_->removeNamedItem(name);
}
template <class Base>
Node& NodeWithChildren<Base>::removeAttribute(NodeNameId id) {
    return attributes_->removeNamedItem(id);
}
template <class Base>
bool NodeWithChildren<Base>::hasAttribute(const DOMString& name) const {
    return attributes_->hasNamedItem(name);
}
template <class Base>
bool NodeWithChildren<Base>::hasAttribute(NodeNameId id) const {
    return attributes_->hasNamedItem(id);
}
template <class Base>
Location NodeWithChildren<Base>::location() const {
    return location_;
}
template <class Base>
DOMString NodeWithChildren<Base>::toxml() const {
    return MarkupOf(const_cast<NodeWithChildren&>(*this));
}
template <class Base>
void NodeWithChildren<Base>::setLocation(const Location& location) {
    location_ = location;
}

// These are the two bases supported; as above, the definitions in this file reach other files only
// through explicit instantiation.
template class NodeWithChildren<Element>;
template class NodeWithChildren<Document>;

// Elements.

ElementImpl::ElementImpl(NodeNameId id, const Location& location)
    : NodeWithChildren<Element>(location), id_(id), parent_(&NullNode()) {}

NodeNameId ElementImpl::nodeNameId() const {
    return id_;
}
// Climbs to the document on each call; code that handles many elements does better to fetch the
// registry once, as writeMarkup does with its parameter.
DOMString ElementImpl::nodeName() const {
    return nameMap().name(id_);
}
int ElementImpl::nodeType() const {
    return ELEMENT_NODE;
}
Node& ElementImpl::parentNode() {
    return *parent_;
}
const Node& ElementImpl::parentNode() const {
    return *parent_;
}
Node& ElementImpl::previousSibling() {
    return ChildList(*parent_).previousOf(*this);
}
const Node& ElementImpl::previousSibling() const {
    return static_cast<const NodeListImpl&>(ChildList(*parent_)).previousOf(*this);
}
Node& ElementImpl::nextSibling() {
    return ChildList(*parent_).nextOf(*this);
}
const Node& ElementImpl::nextSibling() const {
    return static_cast<const NodeListImpl&>(ChildList(*parent_)).nextOf(*this);
}
Document& ElementImpl::ownerDocument() {
    return parent_->ownerDocument();
}
const Document& ElementImpl::ownerDocument() const {
    return static_cast<const Node*>(parent_)->ownerDocument();
}
void ElementImpl::setParent(Node& parent) {
    parent_ = &parent;
}
NodeNameIdMap& ElementImpl::nameMap() const {
    return ownerDocument().nameMap();
}
Node* ElementImpl::treeParent() {
    return parent_;
}

// Writes the element and its subtree, one level of recursion per level of nesting. Every node
// written gets its location replaced, so afterwards location gives the place in the output, not
// the one in the parsed source.
void ElementImpl::writeMarkup(OutputStream& out, NodeNameIdMap& names) {
    setLocation(MarkStart(out));
    // Fetched once and used for both tags, so the end tag matches the start tag.
    DOMString name = names.name(id_);
    WriteStartTagOpen(out, name);
    NamedNodeMapImpl& map = attributeMap();
    for (long i = 0; i < map.length(); ++i)
        map.item(i).writeMarkup(out, names);
    NodeListImpl& children = childList();
    // Without children the start tag is closed as an empty tag and no end tag may follow, hence
    // the return. A single child, even a text node with an empty value, leads to the form with
    // separate start and end tags.
    if (children.length() == 0) {
        WriteEmptyTagClose(out);
        return;
    }
    WriteStartTagClose(out);
    for (long i = 0; i < children.length(); ++i)
        children.item(i).writeMarkup(out, names);
    WriteEndTag(out, name);
}

} // namespace xml
