/*
 * Checks the common Node interface on the null node, on value nodes such as text, and on elements.
 * The kinds share one set of methods, and a call that does not suit the node ends in one of three
 * ways: an exception, the null node or an empty answer. The tests pin down which one applies,
 * since callers depend on the difference. RefusedWith judges the exceptions, and tables of named
 * operations supply the calls.
 */
#include "xml/node.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "xml/document.h"
#include "xml/validator.h"

namespace xml {
namespace {

// Keep the returned pointer for the whole test: the nodes are handed out as plain references, and
// those without a parent belong to the document's orphan owner.
std::shared_ptr<Document> NewDocument() {
    return DocumentImpl::Create(NodeNameIdMap::CreateAuto(), Validator::Create());
}

// Whether operation throws exactly Exception with an empty message and location 0, 0.
template <class Exception>
::testing::AssertionResult RefusedWith(const std::function<void()>& operation, const char* name) {
    try {
        operation();
    } catch (const Exception& e) {
        // The text equals the bare class name only when no message was added. A class derived from
        // Exception is caught here too, but its different name makes the check fail. Going through
        // std::string compares the characters and not two addresses.
        if (std::string(e.what()) != name || !(e.location() == Location{0, 0}))
            return ::testing::AssertionFailure() << "refused with " << e.what();
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        // Tells a wrong kind of exception from a call that went through, which is reported below.
        return ::testing::AssertionFailure() << "other exception: " << e.what();
    }
    return ::testing::AssertionFailure() << "not refused";
}

using Operation = std::pair<const char*, std::function<void(Node&)>>;

TEST(NodeTest, TheNullNodeRefusesAllButTheChildQueries) {
    Node& null = NullNode();
    EXPECT_TRUE(IsNull(null));
    EXPECT_EQ(null.childNodes().length(), 0);
    // Compared by address: the null node hands out the one shared empty list.
    EXPECT_EQ(&null.childNodes(), &NullNodeList());
    EXPECT_TRUE(IsNull(null.firstChild()));
    EXPECT_TRUE(IsNull(null.lastChild()));
    EXPECT_FALSE(null.hasChildNodes());
    std::vector<Operation> refused = {
        {"nodeName", [](Node& n) { n.nodeName(); }},
        {"nodeType", [](Node& n) { n.nodeType(); }},
        {"nodeValue", [](Node& n) { n.nodeValue(); }},
        {"parentNode", [](Node& n) { n.parentNode(); }},
        {"previousSibling", [](Node& n) { n.previousSibling(); }},
        {"nextSibling", [](Node& n) { n.nextSibling(); }},
        {"attributes", [](Node& n) { n.attributes(); }},
        {"ownerDocument", [](Node& n) { n.ownerDocument(); }},
        {"appendChild", [](Node& n) { n.appendChild(n); }},
        {"hasAttributes", [](Node& n) { n.hasAttributes(); }},
        {"getAttribute", [](Node& n) { n.getAttribute("a"); }},
        {"location", [](Node& n) { n.location(); }},
        {"toxml", [](Node& n) { n.toxml(); }},
        {"createElement", [](Node& n) { n.createElement("e"); }},
    };
    for (auto& [name, op] : refused) {
        SCOPED_TRACE(name);
        // In C++17 a lambda cannot capture a structured binding, so the operation gets an ordinary
        // reference first.
        auto& operation = op;
        EXPECT_TRUE(RefusedWith<exceptions::NullObject>([&] { operation(null); }, "NullObject"));
    }
}

TEST(NodeTest, ValueNodesAndElementsRefuseWhatTheirKindLacks) {
    auto doc = NewDocument();
    Node& element = doc->appendChild(doc->createElement("e"));
    Node& text = element.appendChild(doc->createTextNode("t"));
    // Asking a text for its attributes throws, whereas hasAttributes, tested further down, simply
    // answers false.
    std::vector<Operation> value_refused = {
        {"attributes", [](Node& n) { n.attributes(); }},
        {"getAttribute", [](Node& n) { n.getAttribute("a"); }},
        {"setAttribute", [](Node& n) { n.setAttribute("a", "1"); }},
        {"documentElement", [](Node& n) { n.documentElement(); }},
        {"createElement", [](Node& n) { n.createElement("x"); }},
        {"encoding", [](Node& n) { n.encoding(); }},
    };
    for (auto& [name, op] : value_refused) {
        SCOPED_TRACE(name);
        auto& operation = op;
        EXPECT_TRUE(RefusedWith<exceptions::InvalidAccessErr>([&] { operation(text); },
                                                              "InvalidAccessErr"));
    }
    std::vector<Operation> element_refused = {
        {"data", [](Node& n) { n.data(); }},
        {"createTextNode", [](Node& n) { n.createTextNode("x"); }},
        {"encoding", [](Node& n) { n.encoding("UTF-8"); }},
    };
    for (auto& [name, op] : element_refused) {
        SCOPED_TRACE(name);
        auto& operation = op;
        EXPECT_TRUE(RefusedWith<exceptions::InvalidAccessErr>([&] { operation(element); },
                                                              "InvalidAccessErr"));
    }
    // Setting a value on an element has an exception type of its own. Reading the value is allowed
    // and gives an empty string.
    EXPECT_TRUE(RefusedWith<exceptions::NoModificationAllowedErr>([&] { element.nodeValue("v"); },
                                                                  "NoModificationAllowedErr"));
    EXPECT_EQ(element.nodeValue(), "");
}

TEST(NodeTest, ValueNodesHoldTheirValue) {
    auto doc = NewDocument();
    Node& text = doc->createTextNode("t");
    EXPECT_EQ(text.data(), "t");
    // Both data and nodeValue work on one stored string, so a write through either shows in the
    // other.
    text.data("u");
    EXPECT_EQ(text.nodeValue(), "u");
    text.nodeValue("v");
    EXPECT_EQ(text.data(), "v");
    EXPECT_EQ(text.tagName(), "#text");
    EXPECT_FALSE(text.hasAttributes());
    EXPECT_FALSE(text.hasChildNodes());
    EXPECT_EQ(&text.childNodes(), &NullNodeList());
    EXPECT_TRUE(IsNull(text.firstChild()));

    // For a processing instruction tagName is the target, while a text gives its reserved name.
    Node& pi = doc->createProcessingInstruction("target", "data");
    EXPECT_EQ(pi.tagName(), "target");
    EXPECT_EQ(pi.data(), "data");

    // Built without a document or registry, because the type carries its own name and its id is a
    // constant. The rest is kept apart from the node value, which stays empty.
    DocumentType doctype("r", "SYSTEM \"r.dtd\"", Location{1, 1});
    EXPECT_EQ(doctype.nodeName(), "r");
    EXPECT_EQ(doctype.nodeNameId(), document_type_id);
    EXPECT_EQ(doctype.nodeType(), DOCUMENT_TYPE_NODE);
    EXPECT_EQ(doctype.nodeValue(), "");
    EXPECT_EQ(doctype.rest(), "SYSTEM \"r.dtd\"");
}

TEST(NodeTest, TreeOperationsOnValueNodesChangeNothing) {
    auto doc = NewDocument();
    Node& text = doc->appendChild(doc->createTextNode("t"));
    Node& other = doc->createElement("o");
    // Unlike the attribute calls above, these do not throw but answer with the null node. The node
    // passed in must not get lost on the way: it stays with the orphan owner, and text stays under
    // the document.
    EXPECT_TRUE(IsNull(text.appendChild(other)));
    EXPECT_TRUE(IsNull(text.insertBefore(other, NullNode())));
    EXPECT_TRUE(IsNull(text.replaceChild(other, text)));
    EXPECT_TRUE(IsNull(text.removeChild(text)));
    EXPECT_EQ(&other.parentNode(), &doc->orphanOwner());
    EXPECT_EQ(&text.parentNode(), doc.get());
}

TEST(NodeTest, SiblingsFollowTheParentsChildList) {
    auto doc = NewDocument();
    Node& p = doc->appendChild(doc->createElement("p"));
    Node& t1 = p.appendChild(doc->createTextNode("1"));
    Node& t2 = p.appendChild(doc->createTextNode("2"));
    Node& e = p.appendChild(doc->createElement("e"));
    Node& f = p.appendChild(doc->createElement("f"));
    EXPECT_EQ(&t1.nextSibling(), &t2);
    // A value node never reports a preceding sibling.
    EXPECT_TRUE(IsNull(t2.previousSibling()));
    // An element does report the sibling before it, even when that is a text.
    EXPECT_EQ(&e.previousSibling(), &t2);
    EXPECT_EQ(&e.nextSibling(), &f);
    EXPECT_TRUE(IsNull(f.nextSibling()));
    EXPECT_EQ(&p.firstChild(), &t1);
    EXPECT_EQ(&p.lastChild(), &f);
    Node& empty = doc->createElement("empty");
    EXPECT_TRUE(IsNull(empty.firstChild()));
    EXPECT_TRUE(IsNull(empty.lastChild()));
    // An attribute is in no child list: its next sibling is null.
    p.setAttribute("a", "1");
    EXPECT_TRUE(IsNull(p.attributes().item(0).nextSibling()));
}

TEST(NodeTest, AttributeOperationsOfElements) {
    auto doc = NewDocument();
    Node& e = doc->createElement("e");
    // An absent attribute is no error and reads as an empty string.
    EXPECT_EQ(e.getAttribute("absent"), "");
    // An automatic registry learns a name that was only asked for.
    EXPECT_TRUE(doc->nameMap().isRegistered("absent"));
    e.setAttribute("k", "v");
    NodeNameId k = doc->nameMap().id("k");
    // The attribute was set by name and is read by id; both forms lead to the same entry.
    EXPECT_EQ(e.getAttribute(k), "v");
    EXPECT_TRUE(e.hasAttribute(k));
    Node& attribute = e.attributes().getNamedItem(k);
    EXPECT_EQ(attribute.nodeName(), "k");
    EXPECT_EQ(attribute.nodeType(), ATTRIBUTE_NODE);
    EXPECT_EQ(&attribute.parentNode(), &e);
    EXPECT_EQ(&attribute.ownerDocument(), doc.get());
    // Removal does not destroy the attribute. The orphan owner takes it over, so the earlier
    // reference still names a living node.
    Node& removed = e.removeAttribute(k);
    EXPECT_EQ(&removed, &attribute);
    EXPECT_EQ(&removed.parentNode(), &doc->orphanOwner());
    EXPECT_FALSE(e.hasAttributes());
}

} // namespace
} // namespace xml
