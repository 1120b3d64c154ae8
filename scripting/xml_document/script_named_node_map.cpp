/*
 * Lets scripts read and change a map of attributes by forwarding to the xml model and wrapping
 * each resulting node in a new CNode, or null for the model's null node. The map is held by plain
 * pointer, so the keeper stored beside it is what keeps the document behind it alive.
 */
#include "scripting/xml_document/script_named_node_map.h"

#include "scripting/xml_document/script_node.h"
#include "scripting/xml_document/script_node_list.h"
#include "xml/node_lists.h"

namespace Scripting {

CNamedNodeMap::CNamedNodeMap(std::shared_ptr<DocumentKeeper> keeper, xml::NamedNodeMap& map)
    : keeper_(std::move(keeper)), map_(&map) {}

CNode* CNamedNodeMap::item(long index) const {
    return CNode::Wrap(map_->item(index));
}
long CNamedNodeMap::length() const {
    return map_->length();
}
long CNamedNodeMap::__len__() const {
    return map_->length();
}
CNode* CNamedNodeMap::__getitem__(long index) const {
    // Unlike item, which passes the index on as it is, this runs it through ScriptIndex with the
    // current length first.
    return CNode::Wrap(map_->item(ScriptIndex(index, map_->length())));
}
CNode* CNamedNodeMap::getNamedItem(const std::string& name) const {
    return CNode::Wrap(map_->getNamedItem(name));
}
CNode* CNamedNodeMap::getNamedItem(int id) const {
    return CNode::Wrap(map_->getNamedItem(id));
}

CNode* CNamedNodeMap::setNamedItem(CNode* node) {
    // Null has no document to join, so the model gets its null node and decides the answer.
    if (node == nullptr)
        return CNode::Wrap(map_->setNamedItem(xml::NullNode()));
    // An attribute of another document: from now on both live as long as either is held.
    xml::Node& attribute = node->node();
    // The cast is unchecked: it relies on the map being a NamedNodeMapImpl, the class that knows
    // its owner.
    xml::Node& owner = static_cast<xml::NamedNodeMapImpl&>(*map_).owner();
    KeepTogether(owner.ownerDocument(), attribute.ownerDocument());
    return CNode::Wrap(map_->setNamedItem(attribute));
}

CNode* CNamedNodeMap::removeNamedItem(const std::string& name) {
    return CNode::Wrap(map_->removeNamedItem(name));
}
CNode* CNamedNodeMap::removeNamedItem(int id) {
    return CNode::Wrap(map_->removeNamedItem(id));
}

} // namespace Scripting
