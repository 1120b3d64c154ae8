/*
 * Checks the two containers of the tree, the ordered child list and the attribute map sorted by
 * id, and above all who owns a node after a call. Attributes made by a document start out with its
 * orphan owner, move into a map when they are set there and go back when another one replaces
 * them. Positions and lookups that find nothing give the null node, while removing an absent
 * attribute throws.
 */
#include "xml/node_lists.h"

#include <gtest/gtest.h>

#include "xml/document.h"
#include "xml/validator.h"

namespace xml {
namespace {

std::shared_ptr<Document> NewDocument() {
    return DocumentImpl::Create(NodeNameIdMap::CreateAuto(), Validator::Create());
}

TEST(NodeListsTest, ChildListPositionsAndLookups) {
    auto doc = NewDocument();
    Node& p = doc->createElement("p");
    NodeListImpl& list = ChildList(p);
    Node& a = list.append(std::make_unique<Text>("a", Location{}));
    Node& c = list.append(std::make_unique<Text>("c", Location{}));
    // Position 1 was held by c, which moves to 2.
    Node& b = list.insertAt(std::make_unique<Text>("b", Location{}), 1);
    EXPECT_EQ(list.length(), 3);
    EXPECT_EQ(&list.item(0), &a);
    EXPECT_EQ(&list.item(1), &b);
    EXPECT_EQ(&list.item(2), &c);
    EXPECT_EQ(&b.parentNode(), &p);
    for (long index : {-1L, 3L, 100L})
        EXPECT_TRUE(IsNull(list.item(index))) << index;

    Node& stranger = doc->createTextNode("s");
    // Not found is reported as the length, here 3. The next two results fit that: the entry before
    // position 3 is c, and there is none after it.
    EXPECT_EQ(list.indexOf(stranger), 3);
    EXPECT_EQ(&list.previousOf(stranger), &c); // a node not in the list: the last entry
    EXPECT_TRUE(IsNull(list.nextOf(stranger)));
    EXPECT_TRUE(IsNull(list.previousOf(a)));
    EXPECT_TRUE(IsNull(list.nextOf(c)));

    EXPECT_EQ(list.release(stranger), nullptr);
    // The caller now owns the node, so b is valid only as long as taken holds it. For the stranger
    // above, the caller got a null pointer and the list stayed as it was.
    std::unique_ptr<Node> taken = list.release(b);
    ASSERT_EQ(taken.get(), &b);
    EXPECT_TRUE(IsNull(b.parentNode()));
    EXPECT_EQ(list.length(), 2);
    EXPECT_EQ(&list.item(1), &c);

    // A null pointer is refused before the list changes, so the length is still 2 afterwards.
    try {
        list.append(nullptr);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Null pointer in 'insert()'");
    }
    EXPECT_EQ(list.length(), 2);
}

TEST(NodeListsTest, TheNullListIsEmptyForever) {
    NodeListImpl& null = NullNodeList();
    EXPECT_EQ(null.length(), 0);
    EXPECT_TRUE(IsNull(null.item(0)));
    EXPECT_TRUE(IsNull(null.previousOf(NullNode())));
    EXPECT_TRUE(IsNull(null.nextOf(NullNode())));
}

TEST(NodeListsTest, AttributeMapsOrderByIdAndOwnTheirAttributes) {
    auto doc = NewDocument();
    doc->nameMap().id("a"); // a gets the smaller id
    doc->nameMap().id("b");
    Node& e = doc->createElement("e");
    NamedNodeMap& map = e.attributes();
    Node& b = doc->createAttribute("b");
    Node& a = doc->createAttribute("a");
    // The larger id is set first on purpose: the order of the map must come from the ids and not
    // from the order of the calls.
    EXPECT_TRUE(IsNull(map.setNamedItem(b)));
    EXPECT_TRUE(IsNull(map.setNamedItem(a)));
    EXPECT_EQ(map.length(), 2);
    EXPECT_EQ(&map.item(0), &a);
    EXPECT_EQ(&map.item(1), &b);
    EXPECT_TRUE(IsNull(map.item(2)));
    EXPECT_EQ(&map.getNamedItem("b"), &b);
    EXPECT_EQ(&map.getNamedItem(doc->nameMap().id("a")), &a);
    EXPECT_TRUE(IsNull(map.getNamedItem("c")));

    // A second attribute of the same name replaces the first, which becomes an orphan.
    Node& b2 = doc->createAttribute("b");
    EXPECT_EQ(&map.setNamedItem(b2), &b);
    EXPECT_EQ(map.length(), 2);
    EXPECT_EQ(&b.parentNode(), &doc->orphanOwner());

    // An attribute held by one element cannot be set on another until it is removed.
    Node& f = doc->createElement("f");
    try {
        f.attributes().setNamedItem(a);
        FAIL();
    } catch (const exceptions::InuseAttributeErr& e) {
        EXPECT_STREQ(e.what(), "InuseAttributeErr");
        EXPECT_EQ(e.code(), 10);
    }
    EXPECT_EQ(&map.removeNamedItem("a"), &a);
    EXPECT_TRUE(IsNull(f.attributes().setNamedItem(a)));
    EXPECT_EQ(&a.parentNode(), &f);

    try {
        map.removeNamedItem("a");
        FAIL();
    } catch (const exceptions::NotFoundErr& e) {
        EXPECT_STREQ(e.what(), "NotFoundErr");
        EXPECT_EQ(e.code(), 8);
    }
    // Only attributes go into a map.
    EXPECT_THROW(map.setNamedItem(doc->createElement("x")), DOMException);
    // Of the two attributes only b2 is left after the removal of a, and the refused element was
    // not added.
    EXPECT_EQ(map.length(), 1);
}

TEST(NodeListsTest, AnAttributeOfAnotherDocumentKeepsItsName) {
    auto from = NewDocument();
    from->nameMap().id("first");
    Node& attribute = from->createAttribute("k");
    attribute.nodeValue("v");
    auto to = NewDocument();
    Node& e = to->createElement("e");
    // An id has a meaning only in the registry of one document, so the attribute must take the id
    // that its name has in the target. Ownership moves too, which leaves the orphan owner of the
    // first document empty.
    e.attributes().setNamedItem(attribute);
    EXPECT_EQ(attribute.nodeName(), "k");
    EXPECT_EQ(attribute.nodeNameId(), to->nameMap().id("k"));
    EXPECT_EQ(e.getAttribute("k"), "v");
    EXPECT_EQ(from->orphanOwner().childNodes().length(), 0);
}

TEST(NodeListsTest, PutReportsTheAttributeItReplaced) {
    auto doc = NewDocument();
    auto& e = static_cast<ElementImpl&>(doc->createElement("e"));
    NodeNameId id = doc->nameMap().id("k");
    // The map takes ownership through the pointer and returns the attribute it displaced, or the
    // null node if the id was free.
    EXPECT_TRUE(IsNull(e.attributeMap().put(std::make_unique<Attr>(id, Location{1, 3}))));
    Node& old = e.attributeMap().getNamedItem(id);
    EXPECT_EQ(&e.attributeMap().put(std::make_unique<Attr>(id, Location{1, 9})), &old);
    // The orphan owner took over the replaced attribute, so old can still be used. Both attributes
    // share one id; the location shows which of them the map now holds.
    EXPECT_EQ(&old.parentNode(), &doc->orphanOwner());
    EXPECT_EQ(e.attributeMap().getNamedItem(id).location(), (Location{1, 9}));
}

} // namespace
} // namespace xml
