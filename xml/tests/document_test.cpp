/*
 * Checks the document tree through its public operations: creating, placing, moving and removing
 * nodes, attributes, and moves between documents with different name registries. The rule behind
 * most tests is that a document owns its nodes wherever they are: a node in no tree sits with the
 * orphan owner, and references to it stay usable until the document goes. Nodes are therefore
 * compared by address, to show that the same object moved and was not copied. Refused operations
 * are followed by checks that the tree is as it was, or that the node was parked with the orphans.
 */
#include "xml/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/node_name_registry.h"
#include "xml/validator.h"

namespace xml {
namespace {

// The default argument is evaluated at each call, so documents made without one do not share a
// registry and their ids start afresh.
std::shared_ptr<Document>
NewDocument(std::shared_ptr<NodeNameIdMap> names = NodeNameIdMap::CreateAuto()) {
    return DocumentImpl::Create(std::move(names), Validator::Create());
}

// The names of a list's nodes, in order.
std::vector<std::string> Names(const NodeList& list) {
    std::vector<std::string> names;
    for (long i = 0; i < list.length(); ++i)
        names.push_back(list.item(i).nodeName());
    return names;
}

using Names_ = std::vector<std::string>;

TEST(DocumentTest, AnswersForItselfAsTheDocumentNode) {
    auto doc = NewDocument();
    EXPECT_EQ(doc->nodeNameId(), document_id);
    EXPECT_EQ(doc->nodeName(), "#document");
    EXPECT_EQ(doc->tagName(), "#document");
    EXPECT_EQ(doc->nodeValue(), "");
    EXPECT_EQ(doc->nodeType(), DOCUMENT_NODE);
    // A missing node comes back as a reference to a null node, so absence is tested with IsNull()
    // and not by comparing pointers.
    EXPECT_TRUE(IsNull(doc->parentNode()));
    EXPECT_TRUE(IsNull(doc->previousSibling()));
    EXPECT_TRUE(IsNull(doc->nextSibling()));
    EXPECT_TRUE(IsNull(doc->lastChild()));
    EXPECT_TRUE(IsNull(doc->documentElement()));
    EXPECT_EQ(&doc->ownerDocument(), doc.get());
    EXPECT_EQ(doc->location(), (Location{0, 0}));

    // The try, FAIL and catch form is used where the message matters too; FAIL() ends the test if
    // nothing was thrown.
    try {
        doc->nodeValue("x");
        FAIL();
    } catch (const exceptions::NoModificationAllowedErr& e) {
        EXPECT_STREQ(e.what(), "NoModificationAllowedErr");
    }
    EXPECT_THROW(doc->data(), exceptions::InvalidAccessErr);
    try {
        // A document has no parent, so it refuses to be given one.
        doc->setParent(*doc);
        FAIL();
    } catch (const exceptions::NotSupportedErr& e) {
        EXPECT_STREQ(e.what(), "NotSupportedErr : can't append/remove a Document");
    }
}

TEST(DocumentTest, CreatedNodesStartAsOrphansAndLeaveThemWhenPlaced) {
    auto doc = NewDocument();
    Node& orphans = doc->orphanOwner();
    Node& e = doc->createElement("e");
    EXPECT_EQ(&e.parentNode(), &orphans);
    EXPECT_EQ(&e.ownerDocument(), doc.get());
    EXPECT_EQ(e.location(), (Location{0, 0}));
    // The count shows that creation alone already puts the node in the orphan owner's list.
    EXPECT_EQ(orphans.childNodes().length(), 1);

    // The orphan owner behaves as null for everything but its list and its document.
    EXPECT_TRUE(IsNull(orphans.firstChild()));
    EXPECT_FALSE(orphans.hasChildNodes());
    EXPECT_THROW(orphans.nodeName(), exceptions::NullObject);
    EXPECT_THROW(orphans.toxml(), exceptions::NullObject);
    EXPECT_THROW(orphans.nextSibling(), exceptions::NullObject);

    EXPECT_EQ(&doc->appendChild(e), &e);
    EXPECT_EQ(&e.parentNode(), doc.get());
    EXPECT_EQ(orphans.childNodes().length(), 0);

    // Removal detaches and does not destroy: the node goes back to the orphans, so the reference
    // stays usable and the node can be placed again below.
    EXPECT_EQ(&doc->removeChild(e), &e);
    EXPECT_EQ(&e.parentNode(), &orphans);
    EXPECT_EQ(orphans.childNodes().length(), 1);
    doc->appendChild(e);
    EXPECT_EQ(&doc->firstChild(), &e);
}

TEST(DocumentTest, CreateOperationsMakeEachKind) {
    auto doc = NewDocument();
    struct Case {
        Node* node;
        int type;
        NodeNameId id;
        const char* name;
        const char* value;
    };
    // The initialiser list is evaluated in order, so r is the first name the registry meets and
    // gets id 1, and at gets 2. The other kinds have fixed ids and use up none. A processing
    // instruction has a fixed id too, yet its name is its target. The last row creates an element
    // from id 1 and gets the name r back.
    std::vector<Case> cases = {
        {&doc->createElement("r"), ELEMENT_NODE, 1, "r", ""},
        {&doc->createTextNode("t"), TEXT_NODE, text_id, "#text", "t"},
        {&doc->createComment("c"), COMMENT_NODE, comment_id, "#comment", "c"},
        {&doc->createCDATASection("a]]b"), CDATA_SECTION_NODE, cdata_section_id, "#cdata-section",
         "a]]b"},
        {&doc->createProcessingInstruction("pi", "d"), PROCESSING_INSTRUCTION_NODE,
         processing_instruction_id, "pi", "d"},
        {&doc->createAttribute("at"), ATTRIBUTE_NODE, 2, "at", ""},
        {&doc->createElement(1), ELEMENT_NODE, 1, "r", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.node->nodeType(), c.type);
        EXPECT_EQ(c.node->nodeNameId(), c.id);
        EXPECT_EQ(c.node->nodeName(), c.name);
        EXPECT_EQ(c.node->nodeValue(), c.value);
        EXPECT_EQ(&c.node->parentNode(), &doc->orphanOwner());
    }
    // The sequence that ends a CDATA section cannot be part of its content. The row with a]]b
    // above shows that two brackets alone are accepted.
    try {
        doc->createCDATASection("a]]>b");
        FAIL();
    } catch (const exceptions::InvalidCharacterErr& e) {
        EXPECT_STREQ(e.what(), "InvalidCharacterErr : Invalid Character in CDATA section");
        EXPECT_EQ(e.code(), 5);
    }
    // All created nodes are still orphans, and the refused CDATA section has added none.
    EXPECT_EQ(doc->orphanOwner().childNodes().length(), static_cast<long>(cases.size()));
}

TEST(DocumentTest, DocumentElementIsTheFirstElementChild) {
    auto doc = NewDocument();
    // The comment in front shows that children of other kinds are passed over, and the later s
    // that the first element wins.
    doc->appendChild(doc->createComment("c"));
    Node& r = doc->appendChild(doc->createElement("r"));
    doc->appendChild(doc->createElement("s"));
    EXPECT_EQ(&doc->documentElement(), &r);
}

// The tree operations, each from the same start: p holds a, b, c.
TEST(DocumentTest, TreeOperationsMoveChildrenInPlace) {
    struct Case {
        const char* what;
        // Gets the parent p, its children a, b and c in order, and x, which starts as an orphan.
        std::function<Node&(Node& p, Node& a, Node& b, Node& c, Node& x)> operation;
        Names_ children;
        const char* returned;
        Names_ orphans; // what the orphan owner holds afterwards
    };
    // x is among the orphans at the start, so it remains there in the rows that do not place it. A
    // node that is taken out joins the end of that list, which is why removing b leaves x, b.
    // Replacing returns the node that was taken out, not the one put in.
    std::vector<Case> cases = {
        {"append a new node",
         [](Node& p, Node&, Node&, Node&, Node& x) -> Node& { return p.appendChild(x); },
         {"a", "b", "c", "x"},
         "x",
         {}},
        {"append an existing child moves it to the end",
         [](Node& p, Node& a, Node&, Node&, Node&) -> Node& { return p.appendChild(a); },
         {"b", "c", "a"},
         "a",
         {"x"}},
        {"insert before b",
         [](Node& p, Node&, Node& b, Node&, Node& x) -> Node& { return p.insertBefore(x, b); },
         {"a", "x", "b", "c"},
         "x",
         {}},
        {"insert a child before itself moves it to the end",
         [](Node& p, Node&, Node& b, Node&, Node&) -> Node& { return p.insertBefore(b, b); },
         {"a", "c", "b"},
         "b",
         {"x"}},
        {"insert before a node that is not a child appends",
         [](Node& p, Node&, Node&, Node&, Node& x) -> Node& {
             // The null node stands for having no reference child.
             return p.insertBefore(x, NullNode());
         },
         {"a", "b", "c", "x"},
         "x",
         {}},
        {"insert c before a",
         [](Node& p, Node& a, Node&, Node& c, Node&) -> Node& { return p.insertBefore(c, a); },
         {"c", "a", "b"},
         "c",
         {"x"}},
        {"remove b",
         [](Node& p, Node&, Node& b, Node&, Node&) -> Node& { return p.removeChild(b); },
         {"a", "c"},
         "b",
         {"x", "b"}},
        {"replace b",
         [](Node& p, Node&, Node& b, Node&, Node& x) -> Node& { return p.replaceChild(x, b); },
         {"a", "x", "c"},
         "b",
         {"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Operations change the tree, so every row builds its own document.
        auto doc = NewDocument();
        Node& p = doc->appendChild(doc->createElement("p"));
        Node& a = p.appendChild(doc->createElement("a"));
        Node& b = p.appendChild(doc->createElement("b"));
        Node& cc = p.appendChild(doc->createElement("c"));
        Node& x = doc->createElement("x");
        Node& returned = c.operation(p, a, b, cc, x);
        EXPECT_EQ(Names(p.childNodes()), c.children);
        EXPECT_EQ(returned.nodeName(), c.returned);
        EXPECT_EQ(Names(doc->orphanOwner().childNodes()), c.orphans);
        // The list and the parent links are kept separately, so both have to agree after a move.
        for (long i = 0; i < p.childNodes().length(); ++i)
            EXPECT_EQ(&p.childNodes().item(i).parentNode(), &p);
    }
}

TEST(DocumentTest, RemoveChildDetachesFromTheRealParent) {
    auto doc = NewDocument();
    Node& p = doc->appendChild(doc->createElement("p"));
    Node& q = doc->appendChild(doc->createElement("q"));
    Node& a = p.appendChild(doc->createTextNode("a"));
    // q is asked to remove a node that belongs to p. The node's own parent decides where it is
    // taken from, so p loses it and no error is raised.
    EXPECT_EQ(&q.removeChild(a), &a);
    EXPECT_FALSE(p.hasChildNodes());
    EXPECT_EQ(&a.parentNode(), &doc->orphanOwner());
    EXPECT_EQ(&a.ownerDocument(), doc.get());
}

TEST(DocumentTest, InsertingANodeIntoItsOwnSubtreeIsRefused) {
    auto doc = NewDocument();
    Node& p = doc->appendChild(doc->createElement("p"));
    Node& q = p.appendChild(doc->createElement("q"));
    Node& r = q.appendChild(doc->createElement("r"));
    // Covers p into itself, into its child and into its grandchild; each would make a loop cut off
    // from the document.
    for (Node* target : {&p, &q, &r}) {
        try {
            target->appendChild(p);
            FAIL();
        } catch (const DOMException& e) {
            EXPECT_EQ(e.code(), HIERARCHY_REQUEST_ERR);
            // Nodes made through the create operations have no place in a source text, so the
            // error reports position 0, 0.
            EXPECT_EQ(e.location(), (Location{0, 0}));
        }
        EXPECT_THROW(target->insertBefore(p, NullNode()), DOMException);
    }
    // The same rule holds for the document: it cannot become its own child.
    EXPECT_THROW(doc->appendChild(*doc), DOMException);
    // Nothing moved.
    EXPECT_EQ(&doc->firstChild(), &p);
    EXPECT_EQ(&r.parentNode(), &q);
    EXPECT_EQ(&q.parentNode(), &p);
}

TEST(DocumentTest, MovingANodeThatIsInNoChildListChangesNothing) {
    auto doc = NewDocument();
    Node& p = doc->appendChild(doc->createElement("p"));
    p.setAttribute("a", "1");
    Node& attribute = p.attributes().getNamedItem("a");
    Node& q = doc->appendChild(doc->createElement("q"));
    // The attribute has p as its parent but is held in p's attribute map and not in its child
    // list, so there is no list to take it out of. The refusal comes before any change, as the
    // checks below show.
    EXPECT_THROW(q.appendChild(attribute), std::invalid_argument);
    EXPECT_THROW(q.removeChild(attribute), std::invalid_argument);
    EXPECT_EQ(&attribute.parentNode(), &p);
    EXPECT_EQ(p.getAttribute("a"), "1");
    EXPECT_FALSE(q.hasChildNodes());

    auto other = NewDocument();
    // A document has no parent to be taken from, so it is refused in the same way.
    EXPECT_THROW(q.appendChild(*other), std::invalid_argument);
}

TEST(DocumentTest, AttributesOnTheDocumentAndOnElements) {
    auto doc = NewDocument();
    // The document accepts attributes just as an element does, so both go through the same steps.
    for (Node* node : {static_cast<Node*>(doc.get()), &doc->createElement("e")}) {
        EXPECT_EQ(node->getAttribute("k"), "");
        EXPECT_FALSE(node->hasAttribute("k"));
        EXPECT_TRUE(IsNull(node->setAttribute("k", "1")));
        Node& first = node->attributes().getNamedItem("k");
        Node& replaced = node->setAttribute("k", "2");
        // Setting a name again displaces the old attribute, which is returned as the same object
        // and parked with the orphans. The first setting displaced nothing and returned the null
        // node.
        EXPECT_EQ(&replaced, &first);
        EXPECT_EQ(&replaced.parentNode(), &doc->orphanOwner());
        EXPECT_EQ(node->getAttribute("k"), "2");
        EXPECT_TRUE(node->hasAttributes());
        node->removeAttribute("k");
        EXPECT_FALSE(node->hasAttribute("k"));
        // Reading an absent attribute gives the empty text, but removing one is an error.
        EXPECT_THROW(node->removeAttribute("k"), exceptions::NotFoundErr);
    }
}

TEST(DocumentTest, AFixedRegistryRefusesUnknownNames) {
    auto names = NodeNameIdMap::Create();
    names->registerName("known", 7);
    auto doc = NewDocument(names);
    EXPECT_EQ(doc->createElement("known").nodeNameId(), 7);
    EXPECT_THROW(doc->createElement("unknown"), exceptions::NodeIdNotRegistered);
    EXPECT_THROW(doc->createAttribute("unknown"), exceptions::NodeIdNotRegistered);
    // With a fixed registry even a read needs a known name; the empty answer for an absent
    // attribute applies to names the registry can resolve.
    EXPECT_THROW(doc->getAttribute("unknown"), exceptions::NodeIdNotRegistered);
}

// A node moved into a document with another registry keeps its name: the receiving registry
// gives it (and its attributes and descendants) that registry's ids.
TEST(DocumentTest, MovingBetweenDocumentsKeepsNames) {
    auto from = NewDocument();
    from->createElement("zero"); // makes the ids of the two registries differ
    Node& a = from->appendChild(from->createElement("a"));
    // This registry meets y before x and gives them ids 3 and 4. The receiving one meets x first,
    // as the name of its root, so the attributes must change places in the move.
    a.setAttribute("y", "1");
    a.setAttribute("x", "2");
    Node& b = a.appendChild(from->createElement("b"));

    auto to = NewDocument();
    Node& root = to->appendChild(to->createElement("x"));
    root.appendChild(a);
    EXPECT_EQ(a.nodeName(), "a");
    EXPECT_EQ(b.nodeName(), "b");
    // Compares with the id the receiving registry gives the name, so the check does not depend on
    // the order in which the moved names were registered.
    EXPECT_EQ(a.nodeNameId(), to->nameMap().id("a"));
    EXPECT_EQ(&a.ownerDocument(), to.get());
    EXPECT_EQ(a.getAttribute("x"), "2");
    EXPECT_EQ(a.getAttribute("y"), "1");
    // The attribute map is in the receiving registry's order: x was met first there.
    EXPECT_EQ(a.attributes().item(0).nodeName(), "x");
    EXPECT_FALSE(from->hasChildNodes());

    auto fixed = NodeNameIdMap::Create();
    // Knows x and a alone, so neither b nor the attribute y can be given an id.
    fixed->registerName("x", 1);
    fixed->registerName("a", 2);
    auto strict = NewDocument(fixed);
    Node& top = strict->appendChild(strict->createElement("x"));
    // b is unknown to the fixed registry: the move is refused and nothing changes.
    EXPECT_THROW(top.appendChild(a), exceptions::NodeIdNotRegistered);
    // The names are settled before the node is detached, so the whole subtree is still where it
    // was.
    EXPECT_EQ(&a.parentNode(), &root);
    EXPECT_EQ(&b.parentNode(), &a);
    EXPECT_FALSE(top.hasChildNodes());
}

// A text node that refuses one parent, to make a move fail after the node was taken out.
class PickyText : public Text {
public:
    PickyText(const Node& refused) : Text("picky", Location{}), refused_(refused) {}
    // Compares addresses, so exactly one parent is refused. The throw comes before
    // Text::setParent, so the refused call does not change the stored parent.
    void setParent(Node& parent) override {
        if (&parent == &refused_)
            throw exceptions::NotSupportedErr("refused", Location{});
        Text::setParent(parent);
    }

private:
    const Node& refused_;
};

TEST(DocumentTest, AMoveThatFailsAfterTakingTheNodeOutParksItWithTheOrphans) {
    auto doc = NewDocument();
    auto& impl = static_cast<DocumentImpl&>(*doc);
    Node& from = doc->appendChild(doc->createElement("from"));
    Node& to = doc->appendChild(doc->createElement("to"));
    // adopt() gives a node built outside the create operations to the document, and it can then be
    // placed like any other.
    Node& picky = from.appendChild(impl.adopt(std::make_unique<PickyText>(to)));
    // By the time setParent throws, the node has left the list of from and is not yet settled in
    // to, so without the orphan owner nobody would own it.
    EXPECT_THROW(to.appendChild(picky), exceptions::NotSupportedErr);
    // Still alive, owned by the document, reachable by whoever holds it.
    EXPECT_EQ(&picky.parentNode(), &doc->orphanOwner());
    EXPECT_EQ(picky.nodeValue(), "picky");
    EXPECT_FALSE(from.hasChildNodes());
    EXPECT_FALSE(to.hasChildNodes());
    // The failed move leaves the node fit for use: a parent that it accepts takes it as usual.
    from.appendChild(picky);
    EXPECT_EQ(&from.firstChild(), &picky);
}

TEST(DocumentTest, MovesThatWouldMergeTwoAttributesAreRefused) {
    auto from = NewDocument();
    Node& e = from->appendChild(from->createElement("e"));
    // In this document the two names have ids of their own, so both attributes can stand side by
    // side.
    e.setAttribute("color", "red");
    e.setAttribute("colour", "blue");
    auto fixed = NodeNameIdMap::Create();
    fixed->registerName("e", 1);
    fixed->registerName("color", 7);
    fixed->registerName("colour", 7); // an alias: both names are one attribute here
    auto to = NewDocument(fixed);
    // Both attributes would get id 7, and one would displace the other. The move is refused as a
    // whole, so the element keeps its parent and both values.
    EXPECT_THROW(to->appendChild(e), exceptions::InuseAttributeErr);
    EXPECT_EQ(&e.parentNode(), from.get());
    EXPECT_EQ(e.getAttribute("colour"), "blue");
    EXPECT_EQ(e.getAttribute("color"), "red");
}

TEST(DocumentTest, DestroyingTheDocumentDestroysEveryNode) {
    // Run under the leak checker: orphans, replaced attributes and moved nodes all go.
    auto doc = NewDocument();
    Node& r = doc->appendChild(doc->createElement("r"));
    r.setAttribute("a", "1");
    // The second value displaces the first attribute, which then waits with the orphans.
    r.setAttribute("a", "2");
    r.appendChild(doc->createTextNode("t"));
    doc->createComment("never placed");
    // The text node becomes an orphan as well, next to the comment that was created and not
    // placed.
    r.removeChild(r.firstChild());
    // Ends the life of every node made above, so r must not be used after this line.
    doc.reset();
    SUCCEED();
}

} // namespace
} // namespace xml
