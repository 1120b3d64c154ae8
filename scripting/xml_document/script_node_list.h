#pragma once

// The script class NodeList: the children of a node, live (it follows later changes).

#include <memory>

#include "scripting/xml_document/document_keeper.h"

namespace xml {
class NodeList;
}

namespace Scripting {

class CNode;

class CNodeList {
public:
    CNodeList(std::shared_ptr<DocumentKeeper> keeper, xml::NodeList& list);

    // Null beyond the end.
    CNode* item(long index) const;
    long length() const;
    long __len__() const;
    // As item, but counting from the end for a negative index, and refusing an index out of
    // range (std::out_of_range), which ends a script's iteration.
    CNode* __getitem__(long index) const;

private:
    std::shared_ptr<DocumentKeeper> keeper_;
    xml::NodeList* list_;
};

// The index that __getitem__ of a container of length means, or std::out_of_range.
long ScriptIndex(long index, long length);

} // namespace Scripting
