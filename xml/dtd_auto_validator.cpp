// The validator that waits for a DOCTYPE and then checks against the DTD it names or holds.

#include <memory>
#include <utility>

#include "xml/dom_exception.h"
#include "xml/dtd_file_loader.h"
#include "xml/dtd_validator.h"
#include "xml/text_functions.h"
#include "xml/validator.h"

namespace xml {

namespace {

const char* const expected_bracket = "!DOCTYPE : Expected ']'";
const char* const unrecognised_directive = "Unrecognised DOCTYPE directive : ";

class AutoValidator : public Validator {
public:
    explicit AutoValidator(FileLoader loader)
        : inner_(Validator::Create()), loader_(std::move(loader)) {}

    void doctype(const DOMString& name, const DOMString& rest, NodeNameIdMap& names,
                 const Location& location) override {
        DOMString dtd;
        if (!rest.empty() && rest.front() == '[') {
            if (rest.size() < 2 || rest.back() != ']') {
                throw exceptions::BadDocument(expected_bracket, location);
            }
            dtd = rest.substr(1, rest.size() - 2);
        } else {
            DOMString words = rest;
            const DOMString keyword = NextWord(words);
            if (keyword == "SYSTEM") {
                DOMString path = ReadQuoted(words, location, "!DOCTYPE SYSTEM <path>");
                dtd = loader_("SYSTEM", path, location);
            } else if (keyword == "PUBLIC") {
                DOMString id = ReadQuoted(words, location, "!DOCTYPE PUBLIC <PublicID>");
                DOMString path = ReadQuoted(words, location, "!DOCTYPE PUBLIC PublicID <path>");
                dtd = loader_(id, path, location);
            } else {
                throw exceptions::BadDocument(unrecognised_directive + rest, location);
            }
        }
        inner_ = std::make_shared<DTDValidator>(name, dtd, names);
    }

    void rootElement(const DOMString& name, const Location& location) override {
        inner_->rootElement(name, location);
    }
    void startElement(Element& element, NodeNameIdMap& names, const Location& location) override {
        inner_->startElement(element, names, location);
    }
    void endElement(Element& element, NodeNameIdMap& names, const Location& location) override {
        inner_->endElement(element, names, location);
    }

private:
    std::shared_ptr<Validator> inner_;
    FileLoader loader_;
};

} // namespace

std::shared_ptr<Validator> Validator::CreateAuto(FileLoader loader) {
    return std::make_shared<AutoValidator>(loader ? std::move(loader) : DTDFileLoader());
}

} // namespace xml
