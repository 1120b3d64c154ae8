/*
 * Builds small trees through the DOM calls, writes them with toxml and compares the result
 * character by character. Besides the form of each node kind, the tests cover escaping, the values
 * that make a write fail, and the locations that writing stores in the nodes. Most checks on
 * values and ids take place during the write and not when a node is created, so a tree can exist
 * that cannot be written.
 */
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
    // Values are plain characters and not markup, so an ampersand is escaped even if it already
    // looks like part of an entity. Tab, line feed and carriage return become references in
    // attributes, since a reader would turn them into blanks. In text only the carriage return
    // does, because readers reduce CR LF to LF. One child, even an empty text, is enough for
    // separate start and end tags.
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
        {"attributes in id order, values escaped",
         [](Document& d) -> Node& {
             d.nameMap().id("a");
             Node& e = d.createElement("e");
             e.setAttribute("b", "a&amp;b");
             e.setAttribute("a", "a<b>");
             return e;
         },
         "<e a=\"a&lt;b&gt;\" b=\"a&amp;amp;b\"/>"},
        {"attribute holding both quotes and white space",
         [](Document& d) -> Node& {
             Node& e = d.createElement("e");
             e.setAttribute("a", "it's \"hi\"\t\n\r");
             return e;
         },
         "<e a=\"it&apos;s &quot;hi&quot;&#9;&#10;&#13;\"/>"},
        {"text is escaped", [](Document& d) -> Node& { return d.createTextNode("a<b & 'c'"); },
         "a&lt;b &amp; &apos;c&apos;"},
        {"text keeps tabs and line feeds, not carriage returns",
         [](Document& d) -> Node& { return d.createTextNode("\ta\r\n"); }, "\ta&#13;\n"},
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
             // The call returns the node it added, so the text goes into b and not into a.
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
        // What build returns is only a reference, so doc has to live until the markup is written.
        EXPECT_EQ(c.build(*doc).toxml(), c.markup);
    }
}

TEST(NodeMarkupTest, DocumentTypeWritesItsRestAfterABlank) {
    auto doc = NewDocument();
    auto& list = static_cast<DocumentImpl&>(*doc).childList();
    list.append(std::make_unique<DocumentType>("r", "", Location{1, 1}));
    list.append(std::make_unique<DocumentType>("s", "SYSTEM \"s.dtd\"", Location{1, 1}));
    // The blank after the name is written even when the rest is empty, as the first entry shows.
    EXPECT_EQ(doc->toxml(), "<!DOCTYPE r ><!DOCTYPE s SYSTEM \"s.dtd\">");
}

// A value with a character that XML 1.0 cannot hold, not even as a character reference, or with
// the text that would end its markup early, would make a file that no reader takes: the write
// is refused, naming the node and what it holds.
TEST(NodeMarkupTest, ValuesXmlCannotCarryAreRefused) {
    enum Kind { attribute, text, comment, cdata, instruction };
    struct Case {
        Kind kind;
        // A std::string, so that the row with U+0000 can hold its zero byte.
        std::string value;
        const char* message;
    };
    // The message names the first character that cannot be written: of the bytes 7F 03 the first
    // is allowed, and U+0003 is reported. ED B0 80 decodes to U+DC00, half of a surrogate pair. A
    // comment may not end in a dash because the dash would join those of the closing mark.
    const Case cases[] = {
        {attribute, "a\x01", "attribute 'a' holds the character U+0001, which XML cannot carry"},
        {attribute, std::string("\0", 1),
         "attribute 'a' holds the character U+0000, which XML cannot carry"},
        {text, "x\x1b[0m", "text holds the character U+001B, which XML cannot carry"},
        {text, "\xef\xbf\xbf", "text holds the character U+FFFF, which XML cannot carry"},
        {attribute, "\xed\xb0\x80",
         "attribute 'a' holds the character U+DC00, which XML cannot carry"},
        {comment, "\x0c", "comment holds the character U+000C, which XML cannot carry"},
        {comment, "a--b", "comment holds \"--\" or ends in \"-\", which would end its markup"},
        {comment, "a-", "comment holds \"--\" or ends in \"-\", which would end its markup"},
        {cdata, "x]]>y", "CDATA section holds \"]]>\", which would end its markup"},
        {cdata, "\x02", "CDATA section holds the character U+0002, which XML cannot carry"},
        {instruction, "a?>b",
         "processing instruction 'pi' holds \"?>\", which would end its markup"},
        {instruction, "\x7f\x03",
         "processing instruction 'pi' holds the character U+0003, which XML cannot carry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto doc = NewDocument();
        Node& e = doc->appendChild(doc->createElement("e"));
        // These calls must accept the bad values. An exception here would be outside the try
        // block, and the test is about the one from toxml.
        switch (c.kind) {
        case attribute:
            e.setAttribute("a", c.value);
            break;
        case text:
            e.appendChild(doc->createTextNode(c.value));
            break;
        case comment:
            e.appendChild(doc->createComment(c.value));
            break;
        case cdata:
            // Creation refuses "]]>"; a value set later is checked when written.
            e.appendChild(doc->createCDATASection("")).nodeValue(c.value);
            break;
        case instruction:
            e.appendChild(doc->createProcessingInstruction("pi", c.value));
            break;
        }
        try {
            doc->toxml();
            ADD_FAILURE() << "written";
        } catch (const exceptions::InvalidCharacterErr& error) {
            EXPECT_EQ(error.code(), INVALID_CHARACTER_ERR);
            EXPECT_EQ(error.what(), std::string("InvalidCharacterErr : ") + c.message);
        }
    }
    // What comes near those endings is written.
    auto doc = NewDocument();
    // Single dashes are allowed, even at the start of a comment. A CDATA value may end in two
    // brackets: followed by the closing mark they give "]]]]>", where the first "]]>" is the
    // closing mark itself. The blank in "? >" keeps those two characters from ending the
    // instruction.
    Node& e = doc->appendChild(doc->createElement("e"));
    e.appendChild(doc->createComment("-a-b- x"));
    e.appendChild(doc->createComment(""));
    e.appendChild(doc->createCDATASection("]] >]]"));
    e.appendChild(doc->createProcessingInstruction("pi", "? > ? "));
    EXPECT_EQ(doc->toxml(), "<e><!---a-b- x--><!----><![CDATA[]] >]]]]><?pi ? > ? ?></e>");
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
    // A later write replaces the stored locations of the nodes it covers. The start tag of c is
    // nine characters long, so the comment moves from 2,12 to 1,10.
    EXPECT_EQ(c.location(), (Location{1, 1}));
    EXPECT_EQ(tail.location(), (Location{1, 10}));
}

TEST(NodeMarkupTest, AnUnknownIdFailsTheWrite) {
    auto doc = NewDocument();
    // Creating an element by id does not look the id up. The missing name is noticed only when the
    // tag has to be written.
    doc->appendChild(doc->createElement(42));
    EXPECT_THROW(doc->toxml(), exceptions::NodeIdNotRegistered);
}

} // namespace
} // namespace xml
