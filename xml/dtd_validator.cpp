/*
 * Reads a DTD into a map from node name id to element declaration, then checks the elements of a
 * document against it. The constructor takes one markup at a time from an InputScanner, expands
 * parameter entities in it and hands it on by its keyword. Order counts inside the DTD: an entity
 * has to be declared before the declaration that uses it, and an element before its attribute
 * list. Later, startElement checks attributes and fills in defaults, while endElement checks the
 * finished list of children. Both find the declaration by id, so the name map has to give the same
 * ids as it gave the constructor.
 */
#include "xml/dtd_validator.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "xml/dom_exception.h"
#include "xml/input_scanner.h"
#include "xml/node.h"
#include "xml/node_lists.h"
#include "xml/text_functions.h"

namespace xml {

namespace {

const char* const any_not_supported =
    "!ELEMENT : ANY child declaration not supported in this implementation";
const char* const expected_open = "!ELEMENT children list : Expected '('";
const char* const expected_close = "!ELEMENT children list : Expected ')'";
const char* const option_expected_close = "!ELEMENT Children option list : Expected ')'";
const char* const undefined_node = "DTD attribute list specified for undefined Node";
const char* const attlist_missing_close = "ATTLIST : Missing )";
const char* const unsupported_type = "Unsupported attribute type";
const char* const expected_default_decl = "Expected DefaultDecl in ATTLIST";
const char* const data_after_required = "Unexpected data after #REQUIRED in ATTLIST";
const char* const data_after_implied = "Unexpected data after #IMPLIED in ATTLIST";
const char* const expected_default_value = "Expected default value in ATTLIST";
const char* const default_not_quoted = "ATTLIST: default value not quoted";
const char* const attlist_missing_quote = "ATTLIST : Missing ";
const char* const default_not_enumerated =
    "default value for DTD Attribute list not in valid enumerated list";
const char* const only_parameter_entities =
    "!ENTITY : Only parameter entities are supported in this implementation";
const char* const entity_declared_twice = "!ENTITY : Parsed entity already declared : ";
const char* const unrecognised_data = "Unrecognised DTD data : ";
const char* const root_not_found = "root Node not found in DTD";
const char* const unknown_defaultness = "unknown attribute defaultness";
const char* const unknown_type = "unknown attribute type";
const char* const index_not_found = "index not found in get_child_from_index";
const char* const marks = ",*+?";

// A character that is no repeat mark, such as the comma that marks also lists, means exactly one.
GroupKind kind_of_mark(char mark) {
    switch (mark) {
    case '?':
        return GroupKind::optional;
    case '+':
        return GroupKind::some;
    case '*':
        return GroupKind::any;
    default:
        return GroupKind::once;
    }
}

// The pieces of the text between the separators, empty ones included.
std::vector<DOMString> split(const DOMString& text, char separator) {
    // There is one piece more than there are separators: "a||b" gives "a", "" and "b", and an
    // empty text gives one empty piece.
    std::vector<DOMString> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        // With no separator left, end is npos and substr cuts the length to what remains. A
        // separator in last place leaves start equal to the size, which substr accepts and turns
        // into an empty piece.
        pieces.push_back(text.substr(start, end - start));
        if (end == DOMString::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

// The remaining words of a declaration, each taken off in turn.
class Words {
public:
    // The text is cut at whitespace, so a list or quoted value with blanks in it arrives in
    // several words, which take_through joins again.
    explicit Words(const DOMString& text) : words_(zel::tokenize(text, whitespace)) {}

    bool empty() const { return next_ == words_.size(); }
    // Gives an empty string when no word is left, so a caller that must tell a missing word apart
    // has to test empty() first.
    DOMString take() { return empty() ? DOMString() : words_[next_++]; }
    // The caller must know that a word is left, because the index is not checked here.
    const DOMString& peek() const { return words_[next_]; }
    // Only the word taken last may be put back.
    void put_back(const DOMString& word) { words_[--next_] = word; }

    // Joins the words from the next one on with single blanks up to and including the first
    // that holds the end character (searched from offset `from` of the joined text); false when
    // no word holds it. Whatever follows the end character in its word becomes the next word.
    bool take_through(char end, std::size_t from, DOMString& joined) {
        joined.clear();
        while (!empty()) {
            if (!joined.empty()) {
                joined += ' ';
            }
            // The search starts at the new word, as the earlier ones are known not to hold the end
            // character. For the first word `from` can push it further: 1 steps over an opening
            // quote, which is the same character as the closing one.
            std::size_t offset = joined.size();
            joined += words_[next_++];
            std::size_t found = joined.find(end, std::max(from, offset));
            if (found != DOMString::npos) {
                if (found + 1 < joined.size()) {
                    // The word `(a|b)"a"` read up to ")" gives `(a|b)`, and `"a"` takes its place
                    // as the next word.
                    words_[--next_] = joined.substr(found + 1);
                }
                joined.erase(found + 1);
                return true;
            }
        }
        return false;
    }

private:
    std::vector<DOMString> words_;
    std::size_t next_ = 0;
};

// Turns one item of a content list into a group. For "(b|c)+" the mark gives the kind some, the
// mark and the parentheses are cut off, and the ids of b and c go into admits, while text keeps
// "b|c" for error messages. An item without a mark takes default_kind.
dtd_group make_group(std::size_t index, DOMString item, GroupKind default_kind,
                     NodeNameIdMap& names, const Location& location) {
    dtd_group group;
    group.index = index;
    // The two reserved items set their own kind, so a mark behind the list does not change them:
    // "(#PCDATA)*" still gives pcdata.
    if (item == "#PCDATA") {
        group.kind = GroupKind::pcdata;
        group.admits.insert(text_id);
    } else if (item == "#CDATA") {
        group.kind = GroupKind::cdata;
        group.admits.insert(cdata_section_id);
    } else {
        group.kind = default_kind;
        std::size_t mark = item.find_first_of(marks);
        if (mark != DOMString::npos) {
            group.kind = kind_of_mark(item[mark]);
            // The mark has to go before the test for parentheses, which expects ")" as the last
            // character.
            item.erase(mark);
        }
        if (!item.empty() && item.front() == '(') {
            // A sequence nested in the list ends up here: "(a,(b,c))" has been split at its
            // commas, so the item is "(b", which has no closing parenthesis.
            if (item.size() < 2 || item.back() != ')') {
                throw exceptions::BadDocument(option_expected_close, location);
            }
            item = item.substr(1, item.size() - 2);
        }
        for (const DOMString& name : split(item, '|')) {
            group.admits.insert(names.id(name));
        }
    }
    group.text = item;
    return group;
}

std::vector<DOMString> group_texts(const dtd_node& node) {
    std::vector<DOMString> texts;
    for (const dtd_group& group : node.groups) {
        texts.push_back(group.text);
    }
    return texts;
}

const dtd_group& group_at(const dtd_node& node, std::size_t index, const Location& location) {
    // Turns an index outside the content model into BadDocument instead of a read past the end of
    // the vector.
    if (index >= node.groups.size()) {
        throw exceptions::BadDocument(index_not_found, location);
    }
    return node.groups[index];
}

// A group that the children passed over without matching it.
void check_unmatched(const dtd_group& group, const DOMString& tag, const Location& location) {
    // The kinds not tested here accept zero children, so passing over them is no error.
    if (group.kind == GroupKind::once) {
        throw exceptions::BadDocument("Not enough elements of tag <" + group.text +
                                          "> there must be exactly one when a child of <" + tag +
                                          ">",
                                      location);
    }
    if (group.kind == GroupKind::some) {
        throw exceptions::BadDocument("Not enough elements of tag <" + group.text +
                                          "> there must be at least one tag when a child of <" +
                                          tag + ">",
                                      location);
    }
}

} // namespace

DTDValidator::DTDValidator(const DOMString& root, const DOMString& dtd, NodeNameIdMap& names)
    : root_(root) {
    std::istringstream in(dtd);
    zel::null_progress progress;
    InputScanner scanner;
    scanner.open(in, progress);
    while (!scanner.atEnd()) {
        // The text between declarations is dropped; reading it brings the scanner to the next "<",
        // which readMarkup demands. Blanks after the last declaration use up the input, hence the
        // second test for the end.
        scanner.readText();
        if (scanner.atEnd()) {
            break;
        }
        DOMString token = scanner.readMarkup();
        // This is the position of the "<" that opens the declaration, and errors found in the
        // declaration are reported there.
        const Location location = scanner.tokenLocation();
        if (token.empty() || IsComment(token)) {
            continue;
        }
        // Expansion comes before the keyword is taken off and uses the entities stored so far, so
        // an entity has an effect on the declarations after its own.
        ExpandParameterEntities(token, entities_, location);
        DOMString keyword = NextWord(token);
        if (keyword == "!ELEMENT") {
            element_declaration(token, names, location);
        } else if (keyword == "!ATTLIST") {
            attribute_declaration(token, names, location);
        } else if (keyword == "!ENTITY") {
            entity_declaration(token, location);
        } else {
            // A processing instruction is refused here as well, since its first word begins with
            // "?".
            throw exceptions::BadDocument(unrecognised_data + keyword + " " + token, location);
        }
    }
    // Tested after the loop because the root element may be declared at any point of the DTD.
    if (nodes_.count(names.id(root_)) == 0) {
        throw exceptions::BadDocument(root_not_found, scanner.location());
    }
}

DTDValidator::~DTDValidator() = default;

// Builds the content model of one element. From "a (b,(c|d)+,e?)" come three groups: b exactly
// once, c or d at least once, and e at most once. The groups keep the order of the list, which
// endElement enforces.
void DTDValidator::element_declaration(DOMString& rest, NodeNameIdMap& names,
                                       const Location& location) {
    const DOMString name = NextWord(rest);
    auto node = std::make_shared<dtd_node>();
    node->id = names.id(name);
    node->names.push_back(name);
    zel::trim_right_whitespace(rest);
    if (rest == "ANY") {
        throw exceptions::BadDocument(any_not_supported, location);
    }
    // EMPTY leaves the node without groups, and endElement then refuses child elements and
    // non-blank text.
    if (rest != "EMPTY") {
        GroupKind default_kind = GroupKind::once;
        // A mark behind the whole list becomes the default for its items. "(a|b)*" loses its "*"
        // here and gives a single group of kind any that admits a and b. An item with a mark of
        // its own keeps that one.
        if (!rest.empty() && std::string(marks).find(rest.back()) != std::string::npos) {
            default_kind = kind_of_mark(rest.back());
            rest.pop_back();
        }
        if (rest.empty() || rest.front() != '(') {
            throw exceptions::BadDocument(expected_open, location);
        }
        if (rest.size() < 2 || rest.back() != ')') {
            throw exceptions::BadDocument(expected_close, location);
        }
        DOMString list = rest.substr(1, rest.size() - 2);
        DOMString packed;
        // Whitespace is taken out of the whole list first, so "( a , b )" splits into "a" and "b"
        // and the names need no trimming.
        for (char c : list) {
            if (std::string(whitespace).find(c) == std::string::npos) {
                packed += c;
            }
        }
        for (DOMString& item : split(packed, ',')) {
            // The size before the push becomes the index, so a group's index equals its place in
            // the vector. endElement depends on this when it compares and walks indexes.
            node->groups.push_back(
                make_group(node->groups.size(), std::move(item), default_kind, names, location));
        }
    }
    // Nodes are keyed by id, so another name with the same id joins the node that exists, whose
    // groups stay in force. The same name again is an error.
    auto existing = nodes_.find(node->id);
    if (existing == nodes_.end()) {
        nodes_.emplace(node->id, std::move(node));
        return;
    }
    std::vector<DOMString>& known = existing->second->names;
    if (std::find(known.begin(), known.end(), name) != known.end()) {
        throw exceptions::BadDocument("DTD Node <" + name + "> defined twice", location);
    }
    known.push_back(name);
}

// Reads one attribute in the order name, type, default, and adds it to an element that has been
// declared before.
void DTDValidator::attribute_declaration(DOMString& rest, NodeNameIdMap& names,
                                         const Location& location) {
    const DOMString element_name = NextWord(rest);
    auto node = nodes_.find(names.id(element_name));
    if (node == nodes_.end()) {
        throw exceptions::BadDocument(undefined_node, location);
    }
    Words words(rest);
    dtd_attribute attribute;
    attribute.id = names.id(words.take());
    DOMString type = words.take();
    if (type == "CDATA") {
        attribute.type = AttributeType::cdata;
    } else if (!type.empty() && type.front() == '(') {
        attribute.type = AttributeType::enumeration;
        // The list may be spread over several words or run straight into the default, so the word
        // goes back and the text is taken up to ")" instead.
        words.put_back(type);
        DOMString joined;
        if (!words.take_through(')', 0, joined)) {
            throw exceptions::BadDocument(attlist_missing_close, location);
        }
        // The joined text includes both parentheses: "(a|b)" has 5 characters, and the 3 from
        // offset 1 on are split into "a" and "b".
        attribute.allowed = split(joined.substr(1, joined.size() - 2), '|');
    } else {
        // A missing type arrives as an empty string and is refused here too.
        throw exceptions::BadDocument(unsupported_type, location);
    }
    if (words.empty()) {
        throw exceptions::BadDocument(expected_default_decl, location);
    }
    DOMString declaration = words.take();
    if (declaration == "#REQUIRED" || declaration == "#IMPLIED") {
        bool required = declaration == "#REQUIRED";
        if (!words.empty()) {
            throw exceptions::BadDocument(required ? data_after_required : data_after_implied,
                                          location);
        }
        attribute.defaultness = required ? Defaultness::required : Defaultness::implied;
    } else {
        attribute.defaultness = Defaultness::value;
        if (declaration == "#FIXED") {
            attribute.defaultness = Defaultness::fixed;
        } else {
            // Without a keyword the word taken is already the start of the default value, so it is
            // put back to be read as a quoted text.
            words.put_back(declaration);
        }
        if (words.empty()) {
            throw exceptions::BadDocument(expected_default_value, location);
        }
        DOMString first = words.peek();
        if (first.front() != '"' && first.front() != '\'') {
            throw exceptions::BadDocument(default_not_quoted, location);
        }
        const char quote = first.front();
        DOMString joined;
        // The value `'one two'` comes as the words `'one` and `two'`. Searching from offset 1
        // passes the opening quote, the second word supplies the closing one, and cutting both off
        // leaves `one two`. The closing quote must be the same character as the opening one.
        if (!words.take_through(quote, 1, joined)) {
            throw exceptions::BadDocument(attlist_missing_quote + std::string(1, quote), location);
        }
        attribute.default_value = joined.substr(1, joined.size() - 2);
        // Because of this test, a default that startElement adds also passes the enumeration check
        // there.
        if (attribute.type == AttributeType::enumeration &&
            std::find(attribute.allowed.begin(), attribute.allowed.end(),
                      attribute.default_value) == attribute.allowed.end()) {
            throw exceptions::BadDocument(default_not_enumerated, location);
        }
    }
    // The attribute is stored last, so a declaration that throws leaves the node as it was.
    node->second->attributes.push_back(std::move(attribute));
}

void DTDValidator::entity_declaration(DOMString& rest, const Location& location) {
    const DOMString percent = NextWord(rest);
    // The word found in place of "%" is added to the message; for a general entity that is its
    // name.
    if (percent != "%") {
        throw exceptions::BadDocument(only_parameter_entities + percent, location);
    }
    const DOMString name = NextWord(rest);
    DOMString value = ReadQuoted(rest, location, "!ENTITY");
    // emplace does not replace an existing entry, and its false result is what reveals the second
    // declaration.
    if (!entities_.emplace(name, std::move(value)).second) {
        throw exceptions::BadDocument(entity_declared_twice + name, location);
    }
}

// The root name and the declarations were given to the constructor, so the document's DOCTYPE
// changes nothing here.
void DTDValidator::doctype(const DOMString&, const DOMString&, NodeNameIdMap&, const Location&) {}

// Compares the names as text, not their ids, so the root must be spelled exactly as it was given
// to the constructor.
void DTDValidator::rootElement(const DOMString& name, const Location& location) {
    if (name != root_) {
        throw exceptions::BadDocument(
            "Invalid root node, expecting <" + root_ + "> but got <" + name + ">", location);
    }
}

const dtd_node& DTDValidator::node_of(const Element& element, NodeNameIdMap& names,
                                      const Location& location) const {
    auto found = nodes_.find(element.nodeNameId());
    if (found == nodes_.end()) {
        throw exceptions::BadDocument(
            "Tag <" + names.name(element.nodeNameId()) + "> not found in the DTD", location);
    }
    return *found->second;
}

void DTDValidator::startElement(Element& element, NodeNameIdMap& names, const Location& location) {
    const dtd_node& node = node_of(element, names, location);
    const DOMString tag = element.nodeName();
    // Collects the names of the attributes before defaults are added. Declared ones are struck off
    // in the loop below, and what remains at the end does not belong to the element.
    std::set<DOMString> present;
    const NamedNodeMap& attributes = element.attributes();
    for (long i = 0; i < attributes.length(); ++i) {
        present.insert(attributes.item(i).nodeName());
    }
    for (const dtd_attribute& declared : node.attributes) {
        const DOMString name = names.name(declared.id);
        bool has = element.hasAttribute(declared.id);
        if (declared.defaultness == Defaultness::required) {
            if (!has) {
                throw exceptions::BadDocument(
                    "Required attribute \"" + name + "\" not found in tag <" + tag + ">", location);
            }
        } else if (declared.defaultness == Defaultness::implied) {
        } else if (declared.defaultness == Defaultness::fixed) {
            if (!has) {
                throw exceptions::BadDocument(
                    "Fixed attribute \"" + name + "\" not found in tag <" + tag + ">", location);
            }
            DOMString value = element.getAttribute(declared.id);
            if (value != declared.default_value) {
                throw exceptions::BadDocument("Fixed attribute \"" + name + "\"'s value \"" +
                                                  value +
                                                  "\" is different to the required value \"" +
                                                  declared.default_value + "\"in tag <" + tag + ">",
                                              location);
            }
        } else if (declared.defaultness == Defaultness::value) {
            if (!has) {
                Node& added = element.ownerDocument().createAttribute(declared.id);
                added.nodeValue(declared.default_value);
                element.attributes().setNamedItem(added);
                // The default now counts as present, so it goes through the type check below like
                // a written value.
                has = true;
            }
        } else {
            throw exceptions::BadDocument(unknown_defaultness, location);
        }
        // An implied attribute that is absent has no value to check.
        if (!has) {
            continue;
        }
        if (declared.type == AttributeType::enumeration) {
            DOMString value = element.getAttribute(declared.id);
            if (std::find(declared.allowed.begin(), declared.allowed.end(), value) ==
                declared.allowed.end()) {
                throw exceptions::BadDocument("Attribute value \"" + value +
                                                  "\" is not in the list of allowed values for "
                                                  "attribute \"" +
                                                  name + "\" in tag <" + tag + ">",
                                              location);
            }
        } else if (declared.type != AttributeType::cdata) {
            throw exceptions::BadDocument(unknown_type, location);
        }
        present.erase(name);
    }
    if (!present.empty()) {
        DOMString list;
        for (const DOMString& name : present) {
            list += list.empty() ? name : ", " + name;
        }
        throw exceptions::BadDocument(
            "Attribute(s) found that do not belong in tag <" + tag + "> : " + list, location);
    }
}

void DTDValidator::endElement(Element& element, NodeNameIdMap& names, const Location& location) {
    const dtd_node& node = node_of(element, names, location);
    const DOMString tag = element.nodeName();
    // current is the group matched last and count the number of children it has taken. Groups
    // before current are settled, and count is zero only until the first match.
    std::size_t current = 0;
    std::size_t count = 0;
    const NodeList& children = element.childNodes();
    for (long i = 0; i < children.length(); ++i) {
        const Node& child = children.item(i);
        const int type = child.nodeType();
        if (type == TEXT_NODE) {
            if (!HasNonSpace(child.nodeValue())) {
                continue;
            }
            bool admitted = false;
            // Text is not tied to a place in the order: one group that admits text allows it
            // anywhere among the children.
            for (const dtd_group& group : node.groups) {
                admitted = admitted || group.admits.count(text_id) != 0;
            }
            if (!admitted) {
                throw exceptions::BadDocument("Character data not allowed in tag <" + tag + ">",
                                              location);
            }
            continue;
        }
        if (type == PROCESSING_INSTRUCTION_NODE || type == COMMENT_NODE) {
            continue;
        }
        // The number of groups stands for "no match", as it is one past the highest index. The
        // search below stops at the first group that admits the child.
        std::size_t matched = node.groups.size();
        for (const dtd_group& group : node.groups) {
            if (group.admits.count(child.nodeNameId()) != 0) {
                matched = group.index;
                break;
            }
        }
        if (matched == node.groups.size()) {
            throw exceptions::BadDocument(
                "Tag <" + child.nodeName() + "> is not a valid child of <" + names.name(node.id) +
                    ">\nExpecting one of :\n" + FormatValidElements(group_texts(node)),
                location);
        }
        const dtd_group& group = group_at(node, matched, location);
        // Another child for the current group. Testing count keeps the very first child out of
        // this branch, because current starts at 0 without a match.
        if (matched == current && count != 0) {
            if (group.kind == GroupKind::optional || group.kind == GroupKind::once) {
                throw exceptions::BadDocument("Too many elements of tag <" + group.text +
                                                  "> allowed a maximum of one when a child of <" +
                                                  tag + ">",
                                              location);
            }
            ++count;
            continue;
        }
        if (matched < current) {
            throw exceptions::BadDocument(
                "Tag <" + child.nodeName() + "> is out of order for tag <" + tag +
                    "> expecting the order :\n" + FormatValidElements(group_texts(node)),
                location);
        }
        // Groups skipped on the way to the new one must be allowed to stay empty. With "(a,b?,c+)"
        // and the children a, c, the walk covers index 1 alone, and b may be missing. Before the
        // first match the walk starts at current itself.
        for (std::size_t passed = current + (count != 0 ? 1 : 0); passed < matched; ++passed) {
            check_unmatched(group_at(node, passed, location), tag, location);
        }
        current = matched;
        count = 1;
    }
    // The groups after the last match get the same test. With "(a,b?,c+)" and a as the only child,
    // the walk goes from 1 to 2 and fails at c. An element without children has its groups checked
    // from 0 on.
    for (std::size_t passed = current + (count != 0 ? 1 : 0); passed < node.groups.size();
         ++passed) {
        check_unmatched(group_at(node, passed, location), tag, location);
    }
}

} // namespace xml
