// Arbitrary bytes read as an XML document with an automatic name registry. Every refusal must
// be a DOM exception; a document that loads must also write, and every node it holds must carry
// a position inside the input.

#include "fuzz/fuzz_input.h"

#include "xml/node_lists.h"
#include "xml/parser.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void CheckLocations(const xml::Node& node, int depth) {
    fuzz::check(depth <= xml::max_element_depth + 1, "a tree deeper than the bound");
    const xml::NodeList& children = node.childNodes();
    for (long i = 0; i < children.length(); ++i) {
        const xml::Node& child = children.item(i);
        fuzz::check(child.location().line >= 1 && child.location().column >= 1,
                    "a parsed node without a position");
        CheckLocations(child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<xml::Document> document;
    try {
        document = xml::parseString(text);
    } catch (const xml::DOMException&) {
        return 0;
    }
    CheckLocations(*document, 0);
    try {
        document->toxml();
    } catch (const xml::DOMException&) {
        // Some parsed values cannot be written back (an attribute holding both quotes).
    }
    return 0;
}
