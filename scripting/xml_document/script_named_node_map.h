#pragma once

// The script class NamedNodeMap: the attributes of an element, in the order of their name ids.

#include <memory>
#include <string>

#include "scripting/xml_document/document_keeper.h"

namespace xml {
class NamedNodeMap;
}

namespace Scripting {

class CNode;

class CNamedNodeMap {
public:
    CNamedNodeMap(std::shared_ptr<DocumentKeeper> keeper, xml::NamedNodeMap& map);

    CNode* item(long index) const;
    long length() const;
    long __len__() const;
    CNode* __getitem__(long index) const;
    CNode* getNamedItem(const std::string& name) const;
    CNode* getNamedItem(int id) const;
    // The attribute it replaced, or null.
    CNode* setNamedItem(CNode* node);
    CNode* removeNamedItem(const std::string& name);
    CNode* removeNamedItem(int id);

private:
    std::shared_ptr<DocumentKeeper> keeper_;
    xml::NamedNodeMap* map_;
};

} // namespace Scripting
