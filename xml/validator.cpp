/*
 * Provides the validator that accepts everything: Create returns a shared object whose four checks
 * do nothing, so a parse can call them unconditionally.
 */
#include "xml/validator.h"

namespace xml {

namespace {

class NullValidator : public Validator {
public:
    void doctype(const DOMString&, const DOMString&, NodeNameIdMap&, const Location&) override {}
    void rootElement(const DOMString&, const Location&) override {}
    void startElement(Element&, NodeNameIdMap&, const Location&) override {}
    void endElement(Element&, NodeNameIdMap&, const Location&) override {}
};

} // namespace

Validator::~Validator() = default;

std::shared_ptr<Validator> Validator::Create() {
    return std::make_shared<NullValidator>();
}

} // namespace xml
