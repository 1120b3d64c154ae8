#pragma once

// The checks that a document runs while it is parsed: at a DOCTYPE, at each start tag at
// document level, after each start tag with its attributes, and at each end tag. Every
// operation returns normally or throws the exception that ends the parse.

#include <functional>
#include <memory>
#include <string>

#include "xml/types.h"

namespace xml {

class Element;
class NodeNameIdMap;

class Validator {
public:
    // Reads a DTD text for a DOCTYPE: (kind "SYSTEM" or a public identifier, path, location).
    using FileLoader =
        std::function<std::string(const std::string&, const std::string&, const Location&)>;

    virtual void doctype(const DOMString& name, const DOMString& rest, NodeNameIdMap& names,
                         const Location& location) = 0;
    virtual void rootElement(const DOMString& name, const Location& location) = 0;
    virtual void startElement(Element& element, NodeNameIdMap& names, const Location& location) = 0;
    virtual void endElement(Element& element, NodeNameIdMap& names, const Location& location) = 0;
    virtual ~Validator();

    // A validator that checks nothing.
    static std::shared_ptr<Validator> Create();
    // A validator that checks nothing until a DOCTYPE names or holds a DTD, and from then on
    // checks against it. An empty loader means the default one.
    static std::shared_ptr<Validator> CreateAuto(FileLoader loader = FileLoader());
};

} // namespace xml
