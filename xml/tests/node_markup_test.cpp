#include "xml/node_markup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "xml/document.h"
#include "xml/validator.h"

namespace xml {
namespace {

std::shared_ptr<Document> NewDocument() {
    return DocumentImpl::Create(NodeNameIdMap::CreateAuto(), Validator::Create());
}

TEST(NodeMarkupTest, EachKindWritesItsForm) {
    struct Case {
        const char* what;
        // Builds the node to write in the document.
        std::function<Node&(Document&)> build;
        const char* markup;
    };
    std::vector<Case> cases = {
        {"element without children", [](Document& d) -> Node& { return d.createElement("e"); },
         "<e/>"},
        {"element with attributes only",
         [](Document& d) -> Node& {
             Node& e = d.createElement("e");
             e.setAttribute("a", "1");
             return e;
         },
         "<e a=\"1\"/>"},
        {"element with an empty text",
         [](Document& d) -> Node& {
             Node& e = d.createElement("e");
             e.appendChild(d.createTextNode(""));
             return e;
         },
         "<e></e>"},
        {"attributes in id order, values as stored",
         [](Document& d) -> Node& {
             d.nameMap().id("a");
             Node& e = d.createElement("e");
             e.setAttribute("b", "a&amp;b");
             e.setAttribute("a", "a<b");
             return e;
         },
         "<e a=\"a<b\" b=\"a&amp;b\"/>"},
        {"attribute holding a double quote",
         [](Document& d) -> Node& {
             Node& e = d.createElement("e");
             e.setAttribute("a", "say \"hi\"");
             return e;
         },
         "<e a='say \"hi\"'/>"},
        {"attribute holding a single quote",
         [](Document& d) -> Node& {
             Node& e = d.createElement("e");
             e.setAttribute("a", "it's");
             return e;
         },
         "<e a=\"it's\"/>"},
        {"text is escaped", [](Document& d) -> Node& { return d.createTextNode("a<b & 'c'"); },
         "a&lt;b &amp; &apos;c&apos;"},
        {"comment is not escaped",
         [](Document& d) -> Node& { return d.createComment(" a<b & c "); }, "<!-- a<b & c -->"},
        {"CDATA is not escaped", [](Document& d) -> Node& { return d.createCDATASection("a<b&c"); },
         "<![CDATA[a<b&c]]>"},
        {"processing instruction with empty data",
         [](Document& d) -> Node& { return d.createProcessingInstruction("t", ""); }, "<?t ?>"},
        {"processing instruction",
         [](Document& d) -> Node& { return d.createProcessingInstruction("t", "a b"); },
         "<?t a b?>"},
        {"nested elements and text",
         [](Document& d) -> Node& {
             Node& a = d.appendChild(d.createElement("a"));
             a.appendChild(d.createElement("b")).appendChild(d.createTextNode("x\ny"));
             a.appendChild(d.createComment("c"));
             return d;
         },
         "<a><b>x\ny</b><!--c--></a>"},
        {"empty document", [](Document& d) -> Node& { return d; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = NewDocument();
        EXPECT_EQ(c.build(*doc).toxml(), c.markup);
    }
}

TEST(NodeMarkupTest, DocumentTypeWritesItsRestAfterABlank) {
    auto doc = NewDocument();
    auto& list = static_cast<DocumentImpl&>(*doc).childList();
    list.append(std::make_unique<DocumentType>("r", "", Location{1, 1}));
    list.append(std::make_unique<DocumentType>("s", "SYSTEM \"s.dtd\"", Location{1, 1}));
    EXPECT_EQ(doc->toxml(), "<!DOCTYPE r ><!DOCTYPE s SYSTEM \"s.dtd\">");
}

TEST(NodeMarkupTest, AValueWithBothQuotesIsRefused) {
    auto doc = NewDocument();
    Node& e = doc->appendChild(doc->createElement("e"));
    e.setAttribute("a", "it's \"x\"");
    try {
        doc->toxml();
        FAIL();
    } catch (const exceptions::InvalidCharacterErr& error) {
        EXPECT_EQ(error.code(), INVALID_CHARACTER_ERR);
        EXPECT_NE(std::string(error.what()).find("'a'"), std::string::npos) << error.what();
    }
}

TEST(NodeMarkupTest, WritingRecordsWhereEachNodeStarts) {
    auto doc = NewDocument();
    Node& a = doc->appendChild(doc->createElement("a"));
    Node& b = a.appendChild(doc->createElement("b"));
    Node& text = a.appendChild(doc->createTextNode("t\nxy"));
    Node& c = a.appendChild(doc->createElement("c"));
    c.setAttribute("k", "v");
    Node& k = c.attributes().getNamedItem("k");
    Node& tail = c.appendChild(doc->createComment("z"));

    EXPECT_EQ(doc->toxml(), "<a><b/>t\nxy<c k=\"v\"><!--z--></c></a>");
    struct Expected {
        Node* node;
        Location location;
    };
    for (const Expected& e : std::vector<Expected>{{&a, {1, 1}},
                                                   {&b, {1, 4}},
                                                   {&text, {1, 8}},
                                                   {&c, {2, 3}},
                                                   {&k, {2, 5}},
                                                   {&tail, {2, 12}}}) {
        SCOPED_TRACE(e.node->nodeName());
        EXPECT_EQ(e.node->location(), e.location);
    }
    // toxml of one node counts from that node.
    c.toxml();
    EXPECT_EQ(c.location(), (Location{1, 1}));
    EXPECT_EQ(tail.location(), (Location{1, 10}));
}

TEST(NodeMarkupTest, AnUnknownIdFailsTheWrite) {
    auto doc = NewDocument();
    doc->appendChild(doc->createElement(42));
    EXPECT_THROW(doc->toxml(), exceptions::NodeIdNotRegistered);
}

} // namespace
} // namespace xml
