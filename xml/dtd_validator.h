#pragma once

// Checks a document against a DTD in the subset this system reads: element declarations whose
// content is EMPTY or a sequence of items (each a name, a choice of names, #PCDATA or #CDATA,
// with an optional "?", "*" or "+"), one CDATA or enumerated attribute per ATTLIST, and
// parameter entities. Only the validator module, its tests and its fuzz program see this class;
// documents hold it behind xml::Validator.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "xml/node_name_registry.h"
#include "xml/types.h"
#include "xml/validator.h"

namespace xml {

// How often the children that one item of a content model admits may appear.
enum class GroupKind : int {
    cdata = 0,    // "#CDATA": any number
    pcdata = 1,   // "#PCDATA": any number
    optional = 2, // "?": at most one
    once = 3,     // no mark: exactly one
    some = 4,     // "+": at least one
    any = 5,      // "*": any number
};

struct dtd_group {
    std::size_t index = 0;
    // The item as written, without its parentheses and its mark.
    DOMString text;
    std::set<NodeNameId> admits;
    GroupKind kind = GroupKind::once;
};

enum class AttributeType : int { cdata = 0, enumeration = 1 };
enum class Defaultness : int { required = 0, implied = 1, fixed = 2, value = 3 };

struct dtd_attribute {
    NodeNameId id = invalid_id;
    AttributeType type = AttributeType::cdata;
    Defaultness defaultness = Defaultness::implied;
    std::vector<DOMString> allowed;
    // The default text (for an enumeration, one of the allowed values).
    DOMString default_value;
};

struct dtd_node {
    NodeNameId id = invalid_id;
    std::vector<DOMString> names;
    std::vector<dtd_group> groups;
    std::vector<dtd_attribute> attributes;
};

class DTDValidator : public Validator {
public:
    // Reads the DTD text; BadDocument (or NodeIdNotRegistered from a fixed name map) with a
    // position inside the text when it does not fit the subset, and "root Node not found in DTD"
    // when it does not declare the root.
    DTDValidator(const DOMString& root, const DOMString& dtd, NodeNameIdMap& names);
    ~DTDValidator() override;

    void doctype(const DOMString& name, const DOMString& rest, NodeNameIdMap& names,
                 const Location& location) override;
    void rootElement(const DOMString& name, const Location& location) override;
    // Checks the element's attributes and adds the declared defaults that it lacks.
    void startElement(Element& element, NodeNameIdMap& names, const Location& location) override;
    // Checks the element's children against its content model.
    void endElement(Element& element, NodeNameIdMap& names, const Location& location) override;

    const std::map<NodeNameId, std::shared_ptr<dtd_node>>& nodes() const { return nodes_; }
    const std::map<DOMString, DOMString>& entities() const { return entities_; }

private:
    void element_declaration(DOMString& rest, NodeNameIdMap& names, const Location& location);
    void attribute_declaration(DOMString& rest, NodeNameIdMap& names, const Location& location);
    void entity_declaration(DOMString& rest, const Location& location);
    const dtd_node& node_of(const Element& element, NodeNameIdMap& names,
                            const Location& location) const;

    DOMString root_;
    std::map<NodeNameId, std::shared_ptr<dtd_node>> nodes_;
    std::map<DOMString, DOMString> entities_;
};

} // namespace xml
