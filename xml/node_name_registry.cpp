#include "xml/node_name_registry.h"

#include <map>
#include <utility>

#include "xml/dom_exception.h"
#include "xml/text_functions.h"

namespace xml {

namespace {

const char* const not_registered_suffix = " tag/id not registered in node map";

// Holds both directions; what to do with an unknown name and whether names may be added is up
// to the subclass.
class NodeNameIdMapImpl : public NodeNameIdMap {
public:
    NodeNameIdMapImpl() {
        add("#invalid", invalid_id);
        add("#comment", comment_id);
        add("#text", text_id);
        add("#document", document_id);
        add("#processing-instruction", processing_instruction_id);
        add("#cdata-section", cdata_section_id);
    }

    DOMString name(NodeNameId id) const override {
        auto range = ids_.equal_range(id);
        if (range.first == range.second) {
            throw exceptions::NodeIdNotRegistered(IntToString(id) + not_registered_suffix,
                                                  Location{});
        }
        const DOMString* best = &range.first->second;
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.size() < best->size()) {
                best = &it->second;
            }
        }
        return *best;
    }

    bool isRegistered(const DOMString& name) const override {
        return names_.find(name) != names_.end();
    }

protected:
    const NodeNameId* find(const DOMString& name) const {
        auto it = names_.find(name);
        return it == names_.end() ? nullptr : &it->second;
    }

    // False, changing nothing, when the name is already known.
    bool add(const DOMString& name, NodeNameId id) {
        if (!names_.emplace(name, id).second) {
            return false;
        }
        // A multimap keeps entries of equal keys in the order they were inserted.
        ids_.emplace(id, name);
        return true;
    }

private:
    std::map<DOMString, NodeNameId> names_;
    std::multimap<NodeNameId, DOMString> ids_;
};

class NormalNodeNameIdMap : public NodeNameIdMapImpl {
public:
    NodeNameId id(const DOMString& name) override {
        const NodeNameId* known = find(name);
        if (known == nullptr) {
            throw exceptions::NodeIdNotRegistered(name + not_registered_suffix, Location{});
        }
        return *known;
    }

    void registerName(const DOMString& name, NodeNameId id) override {
        if (!add(name, id)) {
            throw exceptions::NodeIdAlreadyRegistered(name, Location{});
        }
    }
};

class AutoNodeNameIdMap : public NodeNameIdMapImpl {
public:
    NodeNameId id(const DOMString& name) override {
        const NodeNameId* known = find(name);
        if (known != nullptr) {
            return *known;
        }
        NodeNameId fresh = next_id_++;
        add(name, fresh);
        return fresh;
    }

    void registerName(const DOMString&, NodeNameId) override {
        throw exceptions::NotSupportedErr(std::string(), Location{});
    }

private:
    NodeNameId next_id_ = 1;
};

} // namespace

NodeNameIdMap::~NodeNameIdMap() = default;

std::shared_ptr<NodeNameIdMap> NodeNameIdMap::Create() {
    return std::make_shared<NormalNodeNameIdMap>();
}

std::shared_ptr<NodeNameIdMap> NodeNameIdMap::CreateAuto() {
    return std::make_shared<AutoNodeNameIdMap>();
}

} // namespace xml
