// Arbitrary bytes read as a DTD and, when it is accepted, a document checked against it. The
// bytes before the first zero byte are the DTD (its root element is "r"); those after it are the
// document. Every refusal must be a DOM exception, and an accepted DTD must declare its root and
// number each content model's groups in order.

#include "fuzz/fuzz_input.h"

#include "foundation/log/logger.h"
#include "xml/document.h"
#include "xml/dtd_validator.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string dtd = input.substr(0, zero);
    const std::string document = zero == std::string::npos ? std::string() : input.substr(zero + 1);

    std::shared_ptr<xml::NodeNameIdMap> names = xml::NodeNameIdMap::CreateAuto();
    std::shared_ptr<xml::DTDValidator> validator;
    try {
        validator = std::make_shared<xml::DTDValidator>("r", dtd, *names);
    } catch (const xml::DOMException&) {
        return 0;
    }
    fuzz::check(validator->nodes().count(names->id("r")) == 1, "an accepted DTD without its root");
    for (const auto& entry : validator->nodes()) {
        fuzz::check(entry.first == entry.second->id, "a node filed under another id");
        for (std::size_t i = 0; i < entry.second->groups.size(); ++i) {
            fuzz::check(entry.second->groups[i].index == i, "groups numbered out of order");
        }
    }
    std::shared_ptr<xml::Document> checked = xml::DocumentImpl::Create(names, validator);
    std::istringstream in(document);
    zel::null_progress progress;
    try {
        checked->load(in, progress);
    } catch (const xml::DOMException&) {
    }
    return 0;
}
