#include "xml/document.h"

#include <utility>

#include "xml/codecs.h"
#include "xml/node_markup.h"
#include "xml/validator.h"
#include "xml/writer.h"

namespace xml {

OrphanOwner::OrphanOwner(Document& document) : document_(document), orphans_(*this) {}
OrphanOwner::~OrphanOwner() = default;

NodeList& OrphanOwner::childNodes() {
    return orphans_;
}
const NodeList& OrphanOwner::childNodes() const {
    return orphans_;
}
Document& OrphanOwner::ownerDocument() {
    return document_;
}
const Document& OrphanOwner::ownerDocument() const {
    return document_;
}

std::shared_ptr<Document> DocumentImpl::Create(std::shared_ptr<NodeNameIdMap> names,
                                               std::shared_ptr<Validator> validator) {
    return std::make_shared<DocumentImpl>(std::move(names), std::move(validator));
}

DocumentImpl::DocumentImpl(std::shared_ptr<NodeNameIdMap> names,
                           std::shared_ptr<Validator> validator)
    : NodeWithChildren<Document>(Location{}), validator_(std::move(validator)),
      names_(std::move(names)), orphans_(*this), codecs_(std::make_unique<encodings>()) {}

DocumentImpl::~DocumentImpl() = default;

NodeNameId DocumentImpl::nodeNameId() const {
    return document_id;
}
DOMString DocumentImpl::nodeName() const {
    return "#document";
}
int DocumentImpl::nodeType() const {
    return DOCUMENT_NODE;
}
Node& DocumentImpl::parentNode() {
    return NullNode();
}
const Node& DocumentImpl::parentNode() const {
    return NullNode();
}
Node& DocumentImpl::previousSibling() {
    return NullNode();
}
const Node& DocumentImpl::previousSibling() const {
    return NullNode();
}
Node& DocumentImpl::nextSibling() {
    return NullNode();
}
const Node& DocumentImpl::nextSibling() const {
    return NullNode();
}
Document& DocumentImpl::ownerDocument() {
    return *this;
}
const Document& DocumentImpl::ownerDocument() const {
    return *this;
}

Node& DocumentImpl::documentElement() {
    NodeListImpl& children = childList();
    for (long i = 0; i < children.length(); ++i)
        if (children.item(i).nodeType() == ELEMENT_NODE)
            return children.item(i);
    return NullNode();
}

const Node& DocumentImpl::documentElement() const {
    return const_cast<DocumentImpl&>(*this).documentElement();
}

Node& DocumentImpl::createElement(NodeNameId id) {
    return adopt(std::make_unique<ElementImpl>(id, Location{}));
}

Node& DocumentImpl::createElement(const DOMString& name) {
    return createElement(names_->id(name));
}

Node& DocumentImpl::createTextNode(const DOMString& data) {
    return adopt(std::make_unique<Text>(data, Location{}));
}

Node& DocumentImpl::createComment(const DOMString& data) {
    return adopt(std::make_unique<Comment>(data, Location{}));
}

Node& DocumentImpl::createCDATASection(const DOMString& data) {
    if (data.find("]]>") != DOMString::npos)
        throw exceptions::InvalidCharacterErr("Invalid Character in CDATA section", Location{});
    return adopt(std::make_unique<CDATASection>(data, Location{}));
}

Node& DocumentImpl::createProcessingInstruction(const DOMString& target, const DOMString& data) {
    return adopt(std::make_unique<ProcessingInstruction>(target, data, Location{}));
}

Node& DocumentImpl::createAttribute(NodeNameId id) {
    return adopt(std::make_unique<Attr>(id, Location{}));
}

Node& DocumentImpl::createAttribute(const DOMString& name) {
    return createAttribute(names_->id(name));
}

void DocumentImpl::setParent(Node&) {
    throw exceptions::NotSupportedErr("can't append/remove a Document", Location{});
}

NodeNameIdMap& DocumentImpl::nameMap() const {
    return *names_;
}

void DocumentImpl::writeMarkup(OutputStream& out, NodeNameIdMap& names) {
    NodeListImpl& children = childList();
    for (long i = 0; i < children.length(); ++i)
        children.item(i).writeMarkup(out, names);
}

void DocumentImpl::write(std::ostream& out) {
    OutputStream stream(out, encoding());
    writeMarkup(stream, *names_);
    stream.finish();
}

Node& DocumentImpl::orphanOwner() {
    return orphans_;
}

} // namespace xml
