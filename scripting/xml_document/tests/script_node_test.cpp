#include "scripting/xml_document/script_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scripting/xml_document/script_named_node_map.h"
#include "scripting/xml_document/script_node_list.h"
#include "scripting/xml_document/xml_document_functions.h"
#include "xml/node.h"

namespace Scripting {
namespace {

using Owned = std::unique_ptr<CNode>;

TEST(ScriptNodeTest, TextFormNamesTheKindAndTheName) {
    Owned doc(createDocument("", "root", nullptr));
    Owned root(doc->documentElement());
    root->setAttribute("id", "1");
    struct Case {
        CNode* node;
        const char* text;
    };
    std::unique_ptr<CNamedNodeMap> attributes(root->attributes());
    Owned attribute(attributes->getNamedItem("id"));
    Owned text(doc->createTextNode("t"));
    Owned cdata(doc->createCDATASection("c"));
    Owned comment(doc->createComment("c"));
    Owned pi(doc->createProcessingInstruction("target", "data"));
    for (const Case& c : std::vector<Case>{{doc.get(), "<DOM Document #document>"},
                                           {root.get(), "<DOM Element root>"},
                                           {attribute.get(), "<DOM Attr id>"},
                                           {text.get(), "<DOM Text #text>"},
                                           {cdata.get(), "<DOM CDATA #cdata-section>"},
                                           {comment.get(), "<DOM Comment #comment>"},
                                           {pi.get(), "<DOM ProcessingInstruction target>"}})
        EXPECT_EQ(c.node->str(), c.text);
}

TEST(ScriptNodeTest, TheNullNodeBecomesNull) {
    Owned doc(createDocument("", "", nullptr));
    EXPECT_EQ(doc->documentElement(), nullptr);
    EXPECT_EQ(doc->firstChild(), nullptr);
    EXPECT_EQ(doc->parentNode(), nullptr);
    std::unique_ptr<CNodeList> children(doc->childNodes());
    EXPECT_EQ(children->item(0), nullptr);
    EXPECT_THROW(children->__getitem__(0), std::out_of_range);
    std::unique_ptr<CNamedNodeMap> attributes(doc->attributes());
    EXPECT_EQ(attributes->getNamedItem("absent"), nullptr);
}

// Script objects keep their document alive; the leak checker sees that nothing stays behind.
TEST(ScriptNodeTest, ScriptObjectsOutliveTheirCreatorsReferences) {
    Owned element;
    std::unique_ptr<CNodeList> children;
    {
        Owned doc(parseString("<a><b>text</b></a>"));
        element.reset(doc->documentElement());
        children.reset(element->childNodes());
    }
    EXPECT_EQ(element->nodeName(), "a");
    ASSERT_EQ(children->length(), 1);
    Owned b(children->__getitem__(-1));
    EXPECT_EQ(b->toxml(), "<b>text</b>");
}

TEST(ScriptNodeTest, DocumentsThatExchangedNodesLiveTogether) {
    Owned moved;
    Owned receiver_root;
    {
        Owned from(parseString("<a><moved k='v'/></a>"));
        Owned to(createDocument("", "root", nullptr));
        Owned from_root(from->documentElement());
        moved.reset(from_root->firstChild());
        receiver_root.reset(to->documentElement());
        Owned appended(receiver_root->appendChild(moved.get()));
        EXPECT_TRUE(appended->isSameNode(moved.get()));
    }
    // Both documents are gone from the script's hands but for these two objects: the moved
    // node, now owned by the receiving document, is still whole.
    receiver_root.reset();
    EXPECT_EQ(moved->nodeName(), "moved");
    EXPECT_EQ(moved->getAttribute("k"), "v");
    Owned parent(moved->parentNode());
    EXPECT_EQ(parent->nodeName(), "root");
}

TEST(ScriptNodeTest, CreateDocumentRefusals) {
    Owned doc(createDocument("", "", nullptr));
    try {
        createDocument("urn:x", "r", doc.get());
        FAIL();
    } catch (const xml::DOMException& e) {
        EXPECT_STREQ(e.what(), "InvalidCharacterErr : namespaceUri must be an empty string");
    }
    EXPECT_THROW(createDocument("", "r", doc.get()), xml::exceptions::InvalidCharacterErr);
}

TEST(ScriptNodeTest, SaveIsForDocumentsOnly) {
    Owned doc(createDocument("", "r", nullptr));
    Owned root(doc->documentElement());
    EXPECT_THROW(root->save("/dev/null"), xml::exceptions::InvalidAccessErr);
    EXPECT_THROW(doc->save("/nonexistent/dir/file.xml"), std::runtime_error);
}

} // namespace
} // namespace Scripting
