/*
 * Turns the text of an XML document into a node tree and keeps the document's XML declaration in
 * step with its encoding. parse() and parseString() make an empty document, open a stream and call
 * load() with it, which runs a Loader. The Loader alternates between text and markup from its
 * scanner, appends nodes under the innermost open element and reports the doctype and the elements
 * to the validator as they pass. Names become ids through the document's registry, so the registry
 * decides which names are accepted. Nothing is rolled back on an error: nodes read before it stay
 * in the document.
 */
#include "xml/parser.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "xml/codecs.h"
#include "xml/dom_exception.h"
#include "xml/input_scanner.h"
#include "xml/text_functions.h"
#include "xml/validator.h"

namespace xml {

namespace {

// Shared by the search for the declaration, the check while loading and the creation of a new
// declaration, so all three agree on what counts as one.
const char* const declaration_target = "xml";

const char* const could_not_load = "Could not load file";
const char* const doctype_not_allowed = "DOCTYPE not allowed here";
const char* const bad_version_format =
    "Bad xml version number: '%s'. This parser only supports version 1.0.";
const char* const nested_too_deeply = "Elements nested too deeply";

// The value of the first pseudo-attribute with that name in a declaration's data; malformed
// pairs before it throw common::malformed_attribute.
bool pseudo_attribute(const DOMString& data, const char* name, DOMString& value) {
    // ParseAttribute takes the pair it returns off the front of its argument, so the search works
    // on a copy and the caller's data stays whole. An empty name means no pair is left; value is
    // then untouched.
    DOMString rest = data;
    for (;;) {
        AttributePair pair = ParseAttribute(rest);
        if (pair.name.empty()) {
            return false;
        }
        if (pair.name == name) {
            value = std::move(pair.value);
            return true;
        }
    }
}

// The first XML declaration among the document's children, or null.
ProcessingInstruction* declaration(const NodeListImpl& children) {
    for (long i = 0; i < children.length(); ++i) {
        // The const_cast is needed to call item() on a const list; the list itself is not changed.
        // dynamic_cast gives null for a child of another kind, which the loop skips.
        auto* instruction =
            dynamic_cast<ProcessingInstruction*>(&const_cast<NodeListImpl&>(children).item(i));
        if (instruction != nullptr && instruction->target() == declaration_target) {
            return instruction;
        }
    }
    return nullptr;
}

// The id of an element name or, given its tag, of an attribute name from the document's
// registry; a fixed registry's refusal becomes the parser's message.
NodeNameId lookup(NodeNameIdMap& names, const DOMString& name, const DOMString* tag,
                  const Location& location) {
    // An automatic registry registers an unseen name here, so the catch serves fixed registries. A
    // null tag marks an element name; otherwise the message also says in which tag the attribute
    // stood.
    try {
        return names.id(name);
    } catch (const exceptions::NodeIdNotRegistered&) {
        throw exceptions::BadDocument(tag == nullptr ? "Unknown tag '" + name + "'"
                                                     : "Unknown attribute '" + name + "' in tag <" +
                                                           *tag + ">",
                                      location);
    }
}

// Reads one document's text into it: the state of one load.
class Loader {
public:
    Loader(DocumentImpl& document, std::istream& in, zel::progress& progress)
        : document_(document), names_(document.nameMap()), validator_(document.validator()),
          current_(&document) {
        scanner_.open(in, progress);
    }

    // Text and markup take turns until the input ends. Input that ends after text leaves no markup
    // to fetch, hence the second atEnd() test inside the loop. Any element still open afterwards
    // is an error, and the message names the innermost one.
    void run() {
        while (!scanner_.atEnd()) {
            scanner_.updateProgress();
            text(scanner_.readText());
            if (scanner_.atEnd()) {
                break;
            }
            markup(scanner_.readMarkup());
        }
        if (!at_document_level()) {
            throw exceptions::BadDocument(
                "Expected end tag </" + current_->nodeName() + ">, found EOF", scanner_.location());
        }
    }

private:
    bool at_document_level() const { return current_ == &document_; }

    // Hands the node to the child list of the open element, or of the document when none is open.
    // The list takes ownership, so a caller that needs the node afterwards must keep a reference
    // to it first, as start_tag does.
    void append(std::unique_ptr<Node> node) { ChildList(*current_).append(std::move(node)); }

    void text(std::string value) {
        if (value.empty()) {
            return;
        }
        // Line ends are normalised on the raw text, before entities are expanded, so a character
        // that comes out of an expansion is not normalised in its turn.
        NormaliseLineEnds(value);
        ExpandEntities(value);
        append(std::make_unique<Text>(value, scanner_.tokenLocation()));
    }

    void markup(std::string token) {
        // Taken once, before the token is changed, so the nodes and the errors that come from one
        // piece of markup carry the same position.
        const Location location = scanner_.tokenLocation();
        if (IsComment(token)) {
            StripComment(token);
            append(std::make_unique<Comment>(token, location));
        } else if (IsCData(token)) {
            // CDATA content is stored after stripping alone; the entity step that text() applies
            // is not made here, so an ampersand inside the section is not expanded by this class.
            StripCData(token);
            append(std::make_unique<CDATASection>(token, location));
        } else if (IsDoctype(token)) {
            doctype(token, location);
        } else if (IsProcessingInstruction(token)) {
            processing_instruction(token, location);
        } else if (IsEndTag(token).is_end_tag) {
            end_tag(token, location);
        } else if (!token.empty()) {
            start_tag(token, location);
        }
    }

    void doctype(std::string& token, const Location& location) {
        if (!at_document_level()) {
            throw exceptions::BadDocument(doctype_not_allowed, location);
        }
        StripDoctype(token);
        zel::trim_left_whitespace(token);
        zel::trim_right_whitespace(token);
        // The name runs to the first whitespace and the remainder stays in token as the node's
        // data. A doctype of a single word has no whitespace, so CutHead gets npos as the
        // position.
        DOMString name = CutHead(token, token.find_first_of(whitespace));
        append(std::make_unique<DocumentType>(name, token, location));
        validator_.doctype(name, token, names_, location);
    }

    void processing_instruction(std::string& token, const Location& location) {
        StripProcessingInstruction(token);
        DOMString target = CutHead(token, token.find_first_of(whitespace));
        zel::trim_left_whitespace(token);
        zel::trim_right_whitespace(token);
        if (target == declaration_target) {
            DOMString value;
            if (pseudo_attribute(token, "version", value) && value != "1.0") {
                throw exceptions::BadDocument(zel::format_text(bad_version_format, value.c_str()),
                                              location);
            }
            // The scanner gets the declared encoding while the declaration is being handled,
            // before run() asks it for the next text. A declaration without an encoding leaves the
            // scanner's choice as it was.
            if (pseudo_attribute(token, "encoding", value)) {
                scanner_.selectEncoding(value, std::string());
            }
        }
        append(std::make_unique<ProcessingInstruction>(target, token, location));
    }

    void end_tag(std::string& token, const Location& location) {
        EndTagName(token);
        // Tags are matched by id and not by spelling. If a fixed registry has both color and
        // colour under id 7, either one closes an element opened with the other.
        NodeNameId id = lookup(names_, token, nullptr, location);
        // The document is never closed by an end tag, even one that names "#document".
        if (at_document_level() || id != current_->nodeNameId()) {
            throw exceptions::BadDocument("Expecting end tag </" + current_->nodeName() +
                                              "> found </" + token + ">",
                                          location);
        }
        // The cast relies on current_ being either the document, excluded above, or an element set
        // by start_tag. The validator is told before current_ moves up to the parent.
        auto& element = static_cast<ElementImpl&>(*current_);
        validator_.endElement(element, names_, location);
        current_ = &element.parentNode();
        --depth_;
    }

    void start_tag(const std::string& token, const Location& location) {
        SplitTagResult tag = SplitTag(token);
        // depth_ counts the elements already open. With 256 open, one more is refused even when it
        // closes itself; with 255 open it is still accepted.
        if (depth_ >= max_element_depth) {
            throw exceptions::BadDocument(nested_too_deeply, location);
        }
        if (at_document_level()) {
            validator_.rootElement(tag.name, location);
        }
        NodeNameId id = lookup(names_, tag.name, nullptr, location);
        auto created = std::make_unique<ElementImpl>(id, location);
        // The reference is taken before ownership passes to the child list. The element is in the
        // tree before its attributes are read, so it stays there if one of them is refused.
        ElementImpl& element = *created;
        append(std::move(created));
        for (;;) {
            AttributePair pair;
            try {
                pair = ParseAttribute(tag.attributes);
            } catch (const common::malformed_attribute& malformed) {
                throw exceptions::BadDocument(
                    std::string(malformed.what()) + " in tag <" + tag.name + ">", location);
            }
            if (pair.name.empty()) {
                break;
            }
            NodeNameId attribute_id = lookup(names_, pair.name, &tag.name, location);
            auto attribute = std::make_unique<Attr>(attribute_id, location);
            NormaliseAttributeValue(pair.value);
            attribute->nodeValue(pair.value);
            // put() returns the attribute it displaced, so a non-null result means the id was
            // already there. The test is by id: two aliases of one attribute in the same tag also
            // count as given twice.
            if (!IsNull(element.attributeMap().put(std::move(attribute)))) {
                throw exceptions::BadDocument("Attribute '" + pair.name +
                                                  "' specified twice in tag <" + tag.name + ">",
                                              location);
            }
        }
        validator_.startElement(element, names_, location);
        // A self-closing element leaves current_ and depth_ alone, so the next node becomes its
        // sibling and not its child.
        if (!tag.self_closing) {
            current_ = &element;
            ++depth_;
        }
    }

    DocumentImpl& document_;
    NodeNameIdMap& names_;
    Validator& validator_;
    InputScanner scanner_;
    // The document or the innermost open element; new nodes are appended to it.
    Node* current_;
    // The number of open elements. It changes together with current_ and is zero while current_ is
    // the document.
    int depth_ = 0;
};

} // namespace

void DocumentImpl::load(std::istream& in, zel::progress& progress) {
    // This is where a file that parse() could not open is noticed, since opening an ifstream sets
    // the fail state and does not throw by default.
    if (in.fail()) {
        throw exceptions::BadDocument(could_not_load, Location{});
    }
    Loader(*this, in, progress).run();
}

DOMString DocumentImpl::encoding() const {
    // The answer is the codec's own name and not the declared spelling: a declared utf8 gives
    // UTF-8. No declaration, no encoding in it and a name no codec matches all fall back to UTF-8.
    const ProcessingInstruction* found = declaration(childList());
    DOMString value;
    if (found == nullptr || !pseudo_attribute(found->data(), "encoding", value)) {
        return "UTF-8";
    }
    std::shared_ptr<codec> selected = codecs().find(value);
    return selected ? selected->name() : "UTF-8";
}

void DocumentImpl::encoding(const DOMString& name) {
    // The codec is looked up first, so an unknown name is refused before the declaration is
    // touched.
    std::shared_ptr<codec> selected = codecs().find(name);
    if (!selected) {
        throw exceptions::NotSupportedErr(codecs().bad_encoding_message(name, std::string()),
                                          Location{});
    }
    const DOMString encoding_pair = "encoding=\"" + selected->name() + "\"";
    ProcessingInstruction* found = declaration(childList());
    if (found == nullptr) {
        Node& created =
            createProcessingInstruction(declaration_target, "version=\"1.0\" " + encoding_pair);
        // The declaration has to come first in a document. When the document has no children,
        // firstChild() is the null node and the insertion becomes an append.
        insertBefore(created, firstChild());
        return;
    }
    // Rebuilds the data from every pair but the old encoding and puts the new one last. Setting
    // iso88591 on version="1.0" encoding="utf8" gives version="1.0" encoding="ISO-8859-1".
    DOMString rest = found->data();
    DOMString data;
    for (;;) {
        AttributePair pair = ParseAttribute(rest);
        if (pair.name.empty()) {
            break;
        }
        if (pair.name != "encoding") {
            data += pair.name + "=\"" + pair.value + "\" ";
        }
    }
    found->data(data + encoding_pair);
}

std::shared_ptr<Document> createDocument(const DOMString& namespaceUri,
                                         const DOMString& qualifiedName, const Node* doctype) {
    if (!namespaceUri.empty()) {
        throw exceptions::InvalidCharacterErr("namespaceUri must be an empty string", Location{});
    }
    if (doctype != nullptr) {
        throw exceptions::InvalidCharacterErr("doctype must be None", Location{});
    }
    std::shared_ptr<Document> document =
        DocumentImpl::Create(NodeNameIdMap::CreateAuto(), Validator::Create());
    if (!qualifiedName.empty()) {
        // createElement leaves the new element with the document's orphans; appendChild then moves
        // it under the document as its root.
        document->appendChild(document->createElement(qualifiedName));
    }
    return document;
}

std::shared_ptr<Document> parse(const std::string& path) {
    std::shared_ptr<Document> document = createDocument(DOMString(), DOMString(), nullptr);
    // Binary mode keeps the stream from translating line ends, so the scanner sees the bytes as
    // they are in the file.
    std::ifstream in(path, std::ios_base::binary);
    zel::null_progress progress;
    document->load(in, progress);
    return document;
}

std::shared_ptr<Document> parseString(const std::string& text) {
    std::shared_ptr<Document> document = createDocument(DOMString(), DOMString(), nullptr);
    std::istringstream in(text);
    zel::null_progress progress;
    document->load(in, progress);
    return document;
}

} // namespace xml
