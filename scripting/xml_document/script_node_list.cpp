#include "scripting/xml_document/script_node_list.h"

#include <stdexcept>

#include "scripting/xml_document/script_node.h"
#include "xml/node_lists.h"

namespace Scripting {

long ScriptIndex(long index, long length) {
    long position = index < 0 ? index + length : index;
    if (position < 0 || position >= length)
        throw std::out_of_range("index out of range");
    return position;
}

CNodeList::CNodeList(std::shared_ptr<DocumentKeeper> keeper, xml::NodeList& list)
    : keeper_(std::move(keeper)), list_(&list) {}

CNode* CNodeList::item(long index) const {
    return CNode::Wrap(list_->item(index));
}
long CNodeList::length() const {
    return list_->length();
}
long CNodeList::__len__() const {
    return list_->length();
}
CNode* CNodeList::__getitem__(long index) const {
    return CNode::Wrap(list_->item(ScriptIndex(index, list_->length())));
}

} // namespace Scripting
