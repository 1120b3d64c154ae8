#pragma once

// Element and attribute names are numbers handed out by a registry that every document holds.
// A fixed registry knows only the names its creator registered, so an unknown name is an error;
// an automatic one gives every new name the next free id.

#include <memory>

#include "xml/types.h"

namespace xml {

// The ids of the node kinds whose name is fixed. Every registry knows the first six; a document
// type node names itself, so its id is never registered.
constexpr NodeNameId invalid_id = -1;
constexpr NodeNameId comment_id = -2;
constexpr NodeNameId text_id = -3;
constexpr NodeNameId document_id = -4;
constexpr NodeNameId processing_instruction_id = -5;
constexpr NodeNameId cdata_section_id = -6;
constexpr NodeNameId document_type_id = -7;

class NodeNameIdMap {
public:
    NodeNameIdMap() = default;
    NodeNameIdMap(const NodeNameIdMap&) = delete;
    NodeNameIdMap& operator=(const NodeNameIdMap&) = delete;
    virtual ~NodeNameIdMap();

    // The shortest name registered for the id (the first registered among equally short ones);
    // NodeIdNotRegistered when the id has none.
    virtual DOMString name(NodeNameId id) const = 0;
    // Whether the name is known; never registers anything.
    virtual bool isRegistered(const DOMString& name) const = 0;
    // The name's id. A fixed registry refuses an unknown name with NodeIdNotRegistered; an
    // automatic one registers it under the next free id.
    virtual NodeNameId id(const DOMString& name) = 0;
    // Adds an alias or a new name (fixed registry; NodeIdAlreadyRegistered when the name is
    // known). An automatic registry refuses with NotSupportedErr.
    virtual void registerName(const DOMString& name, NodeNameId id) = 0;

    static std::shared_ptr<NodeNameIdMap> Create();
    static std::shared_ptr<NodeNameIdMap> CreateAuto();
};

} // namespace xml
