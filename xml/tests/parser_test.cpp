#include "xml/parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/log/logger.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "xml/codecs.h"
#include "xml/dom_exception.h"
#include "xml/node_lists.h"
#include "xml/tests/support/generated_documents.h"
#include "xml/tests/support/tree_dump.h"
#include "xml/validator.h"

namespace {

using namespace xml;

std::string WriteFile(const test_support::scratch_directory& scratch, const std::string& name,
                      const std::string& bytes) {
    const std::string path = scratch.path() + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

bool XmllintAccepts(const std::string& path) {
    return test_support::run_program(
               {"/bin/sh", "-c", "xmllint --noout \"$1\" 2>/dev/null", "sh", path})
        .succeeded();
}

// The kinds of a node's children, one letter each.
std::string Kinds(const Node& node) {
    std::string kinds;
    const NodeList& children = node.childNodes();
    for (long i = 0; i < children.length(); ++i) {
        switch (children.item(i).nodeType()) {
        case ELEMENT_NODE:
            kinds += 'E';
            break;
        case TEXT_NODE:
            kinds += 'T';
            break;
        case CDATA_SECTION_NODE:
            kinds += 'D';
            break;
        case COMMENT_NODE:
            kinds += 'C';
            break;
        case PROCESSING_INSTRUCTION_NODE:
            kinds += 'P';
            break;
        case DOCUMENT_TYPE_NODE:
            kinds += 'Y';
            break;
        default:
            kinds += '?';
        }
    }
    return kinds;
}

TEST(Parser, GeneratedDocumentsReadAsMinidomReadsThem) {
    test_support::scratch_directory scratch;
    xml_test::DocumentGenerator generator(2036);
    std::vector<std::string> paths;
    for (int i = 0; i < 300; ++i) {
        paths.push_back(
            WriteFile(scratch, "doc" + std::to_string(i) + ".xml", generator.next().bytes));
    }
    const std::vector<std::string> expected = xml_test::MinidomDumps(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_EQ(expected[i].rfind("error", 0), std::string::npos)
            << "the generator wrote a document that minidom refuses: " << paths[i] << "\n"
            << expected[i];
        std::shared_ptr<Document> document = parse(paths[i]);
        EXPECT_EQ(xml_test::DumpTree(*document), expected[i])
            << test_support::file_contents(paths[i]);
    }
}

TEST(Parser, RefusalsCarryTheirMessageAndLocation) {
    struct Case {
        std::string input;
        std::string text;
        Location location;
        // Whether a conforming parser refuses it too.
        bool refused_by_xmllint;
    };
    const Case cases[] = {
        {"<a>", "BadDocument : Expected end tag </a>, found EOF", {1, 4}, true},
        {"<a>\n<b>x", "BadDocument : Expected end tag </b>, found EOF", {2, 5}, true},
        {"</a>", "BadDocument : Expecting end tag </#document> found </a>", {1, 1}, true},
        // Nothing closes the document itself.
        {"</#document>",
         "BadDocument : Expecting end tag </#document> found </#document>",
         {1, 1},
         true},
        {"<a>\n  <b>\n</a>", "BadDocument : Expecting end tag </b> found </a>", {3, 1}, true},
        {"<a><!DOCTYPE a></a>", "BadDocument : DOCTYPE not allowed here", {1, 4}, true},
        {"<?xml version=\"1.1\"?><a/>",
         "BadDocument : Bad xml version number: '1.1'. This parser only supports version 1.0.",
         {1, 1},
         false},
        {"<a/>\n<?xml version='1.0' encoding='latin1'?>",
         "BadDocument : Bad encoding 'latin1'. Valid encodings are ISO-8859-1, UTF-8.",
         {2, 1},
         true},
        {"<a x='1' x=\"2\"/>",
         "BadDocument : Attribute 'x' specified twice in tag <a>",
         {1, 1},
         true},
        {"<a>\n <b x/></a>",
         "BadDocument : SyntaxErr : Value for attribute 'x' expected in tag <b>",
         {2, 2},
         true},
        {"<a x=1/>",
         "BadDocument : SyntaxErr : Value for attribute 'x' not quoted in tag <a>",
         {1, 1},
         true},
        {"<a x=\"1/>",
         "BadDocument : SyntaxErr : Value for attribute 'x' not end-quoted in tag <a>",
         {1, 1},
         true},
        // A processing instruction ends at its first ">"; what is left is no instruction.
        {"<r><?pi a>b?></r>",
         "BadDocument : SyntaxErr : Value for attribute 'a' expected in tag <?pi>",
         {1, 4},
         false},
        // The declaration's own pairs keep their syntax error, without a position.
        {"<?xml version?><a/>", "SyntaxErr : Value for attribute 'version' expected", {0, 0}, true},
        {std::string("\xFF\xFE<\0a\0/\0>\0", 10),
         "BadDocument : Bad encoding 'UTF-16LE' (BOM detected). Valid encodings are ISO-8859-1, "
         "UTF-8.",
         {1, 1},
         false},
    };
    test_support::scratch_directory scratch;
    for (const Case& c : cases) {
        try {
            parseString(c.input);
            ADD_FAILURE() << c.input << " was accepted";
        } catch (const DOMException& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
            EXPECT_EQ(e.location(), c.location) << c.input;
        }
        if (c.refused_by_xmllint) {
            EXPECT_FALSE(XmllintAccepts(WriteFile(scratch, "refused.xml", c.input))) << c.input;
        }
    }
    try {
        parse(scratch.path() + "missing.xml");
        ADD_FAILURE() << "a missing file was read";
    } catch (const exceptions::BadDocument& e) {
        EXPECT_EQ(std::string(e.what()), "BadDocument : Could not load file");
        EXPECT_EQ(e.location(), Location{});
    }
}

// What a conforming parser refuses and this one accepts on purpose.
TEST(Parser, TolerancesAreAccepted) {
    struct Case {
        std::string input;
        std::string kinds;
    };
    const Case cases[] = {
        {"", ""},
        {" \n ", "T"},
        {"<a/><b/>", "EE"},
        {"text<a/>more", "TET"},
        {"<a/><!DOCTYPE a><?xml version='1.0'?><?xml version=\"1.0\"?>", "EYPP"},
        {"\xEF\xBB\xBF<a/>", "TE"},
        {"<>", ""},
        {"<!-- a > b --><![CDATA[ <x> ]]>", "CD"},
    };
    test_support::scratch_directory scratch;
    for (const Case& c : cases) {
        std::shared_ptr<Document> document = parseString(c.input);
        EXPECT_EQ(Kinds(*document), c.kinds) << c.input;
    }
    // The byte-order mark is kept as text.
    EXPECT_EQ(parseString("\xEF\xBB\xBF<a/>")->firstChild().nodeValue(), "\xEF\xBB\xBF");
    for (const char* refused : {"<a/><b/>", "text<a/>"}) {
        EXPECT_FALSE(XmllintAccepts(WriteFile(scratch, "tolerated.xml", refused))) << refused;
    }
}

TEST(Parser, NodesKeepWhatTheInputSays) {
    std::shared_ptr<Document> document =
        parseString("<?xml version='1.0' encoding='utf-8'?>\r\n"
                    "<r a='x&amp;y' b=\"it's\">a&amp;b\r\nc&unknown;&#65;<!----><!-->-->"
                    "<![CDATA[&amp;]]><?pi  data  here ?><e/><f></f></r>");
    ASSERT_EQ(Kinds(*document), "PTE");
    const Node& declaration = document->firstChild();
    EXPECT_EQ(declaration.nodeName(), "xml");
    EXPECT_EQ(declaration.data(), "version='1.0' encoding='utf-8'");
    EXPECT_EQ(document->childNodes().item(1).nodeValue(), "\n");
    const Node& root = document->lastChild();
    EXPECT_EQ(root.getAttribute("a"), "x&y");
    EXPECT_EQ(root.getAttribute("b"), "it's");
    ASSERT_EQ(Kinds(root), "TCCDPEE");
    const NodeList& children = root.childNodes();
    EXPECT_EQ(children.item(0).nodeValue(), "a&b\nc&unknown;A");
    EXPECT_EQ(children.item(1).nodeValue(), "");
    EXPECT_EQ(children.item(2).nodeValue(), ">");
    EXPECT_EQ(children.item(3).nodeValue(), "&amp;");
    EXPECT_EQ(children.item(4).nodeName(), "pi");
    EXPECT_EQ(children.item(4).data(), "data  here");
    EXPECT_FALSE(children.item(5).hasChildNodes());
    EXPECT_FALSE(children.item(6).hasChildNodes());

    std::shared_ptr<Document> doctype = parseString("<!DOCTYPE r [ <!ELEMENT r EMPTY> ]><r/>");
    const auto& type = dynamic_cast<const DocumentType&>(doctype->firstChild());
    EXPECT_EQ(type.name(), "r");
    EXPECT_EQ(type.rest(), "[ <!ELEMENT r EMPTY> ]");
}

TEST(Parser, NodesRememberWhereTheyBegan) {
    std::shared_ptr<Document> document = parseString("<a>\n  <b x='1'\n y='2'>t</b>\n</a>");
    const Node& a = document->firstChild();
    const Node& b = a.childNodes().item(1);
    EXPECT_EQ(document->location(), Location{});
    EXPECT_EQ(a.location(), (Location{1, 1}));
    EXPECT_EQ(a.firstChild().location(), (Location{1, 4}));
    EXPECT_EQ(b.location(), (Location{2, 3}));
    EXPECT_EQ(b.attributes().getNamedItem("y").location(), (Location{2, 3}));
    EXPECT_EQ(b.firstChild().location(), (Location{3, 8}));
    EXPECT_EQ(a.lastChild().location(), (Location{3, 13}));
}

TEST(Parser, Latin1DocumentsAreDecodedAfterTheirDeclaration) {
    std::shared_ptr<Document> document =
        parseString("\xE9xy<?xml version='1.0' encoding='ISO-8859-1'?><a v='\xE9'>\xE9\xFF</a>");
    // Before the declaration the input is read as UTF-8 and repaired.
    EXPECT_EQ(document->firstChild().nodeValue(), "\xEF\xBF\xBDxy");
    const Node& root = document->lastChild();
    EXPECT_EQ(root.getAttribute("v"), "\xC3\xA9");
    EXPECT_EQ(root.firstChild().nodeValue(), "\xC3\xA9\xC3\xBF");
    EXPECT_EQ(document->encoding(), "ISO-8859-1");
}

TEST(Parser, TheDeclarationNamesTheEncoding) {
    struct Case {
        std::string input;
        std::string before;
        std::string set;
        std::string declaration; // the data afterwards
    };
    const Case cases[] = {
        {"<a/>", "UTF-8", "iso-8859-1", "version=\"1.0\" encoding=\"ISO-8859-1\""},
        {"<?xml version='1.0' encoding='iso88591' standalone='no'?><a/>", "ISO-8859-1", "utf8",
         "version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\""},
        {"<?xml version='1.0' encoding='ebcdic'?>", "", "", ""},
        {"<a/><?xml encoding='UTF8'?>", "UTF-8", "UTF-8", "encoding=\"UTF-8\""},
    };
    for (const Case& c : cases) {
        std::shared_ptr<Document> document;
        try {
            document = parseString(c.input);
        } catch (const exceptions::BadDocument&) {
            EXPECT_TRUE(c.before.empty()) << c.input;
            continue;
        }
        EXPECT_EQ(document->encoding(), c.before) << c.input;
        document->encoding(c.set);
        EXPECT_EQ(document->encoding(),
                  NormaliseEncodingName(c.set) == "utf8" ? "UTF-8" : "ISO-8859-1");
        const NodeList& children = document->childNodes();
        for (long i = 0; i < children.length(); ++i) {
            if (children.item(i).nodeType() == PROCESSING_INSTRUCTION_NODE) {
                EXPECT_EQ(children.item(i).data(), c.declaration) << c.input;
                break;
            }
        }
    }
    std::shared_ptr<Document> document = parseString("<a/>");
    EXPECT_EQ(Kinds(*document), "E");
    document->encoding("iso-8859-1");
    EXPECT_EQ(Kinds(*document), "PE");
    try {
        document->encoding("ascii");
        ADD_FAILURE();
    } catch (const exceptions::NotSupportedErr& e) {
        EXPECT_EQ(std::string(e.what()),
                  "NotSupportedErr : Bad encoding 'ascii'. Valid encodings are ISO-8859-1, UTF-8.");
    }
}

// Loading, writing and destroying recurse per level: a deeper input is refused, not a crash.
TEST(Parser, NestingIsBounded) {
    auto nested = [](int depth, bool closed) {
        std::string text;
        for (int i = 0; i < depth; ++i) {
            text += "<e>";
        }
        text += "<leaf/>";
        for (int i = 0; closed && i < depth; ++i) {
            text += "</e>";
        }
        return text;
    };
    EXPECT_NO_THROW(parseString(nested(max_element_depth - 1, true)));
    try {
        parseString(nested(max_element_depth, true));
        ADD_FAILURE() << "accepted";
    } catch (const exceptions::BadDocument& e) {
        EXPECT_EQ(std::string(e.what()), "BadDocument : Elements nested too deeply");
        EXPECT_EQ(e.location(), (Location{1, 3 * max_element_depth + 1}));
    }
    EXPECT_THROW(parseString(nested(100000, false)), exceptions::BadDocument);
}

TEST(Parser, FixedRegistriesRefuseUnknownNames) {
    auto names = NodeNameIdMap::Create();
    names->registerName("board", 1);
    names->registerName("name", 2);
    const std::pair<std::string, std::string> cases[] = {
        {"<board name='x'><board/></board>", ""},
        {"<board><bad/></board>", "BadDocument : Unknown tag 'bad'"},
        {"<board></bad>", "BadDocument : Unknown tag 'bad'"},
        {"<board size='1'/>", "BadDocument : Unknown attribute 'size' in tag <board>"},
    };
    for (const auto& c : cases) {
        std::shared_ptr<Document> document = DocumentImpl::Create(names, Validator::Create());
        std::istringstream in(c.first);
        zel::null_progress progress;
        try {
            document->load(in, progress);
            EXPECT_EQ(c.second, "") << c.first;
        } catch (const exceptions::BadDocument& e) {
            EXPECT_EQ(std::string(e.what()), c.second);
            EXPECT_EQ(e.location(),
                      (Location{1, 8 - (c.second.find("size") != std::string::npos ? 7 : 0)}));
        }
    }
    EXPECT_FALSE(names->isRegistered("bad"));
}

// Records the calls the parser makes, to show where each check runs.
class RecordingValidator : public Validator {
public:
    void doctype(const DOMString& name, const DOMString& rest, NodeNameIdMap&,
                 const Location& location) override {
        calls.push_back("doctype " + name + "|" + rest + to_string(location));
    }
    void rootElement(const DOMString& name, const Location& location) override {
        calls.push_back("root " + name + to_string(location));
    }
    void startElement(Element& element, NodeNameIdMap&, const Location& location) override {
        calls.push_back("start " + element.nodeName() + " " +
                        std::to_string(element.attributes().length()) + to_string(location));
    }
    void endElement(Element& element, NodeNameIdMap&, const Location& location) override {
        calls.push_back("end " + element.nodeName() + to_string(location));
    }
    std::vector<std::string> calls;
};

TEST(Parser, TheValidatorIsAskedAtEachStep) {
    auto validator = std::make_shared<RecordingValidator>();
    std::shared_ptr<Document> document =
        DocumentImpl::Create(NodeNameIdMap::CreateAuto(), validator);
    std::istringstream in("<!DOCTYPE r SYSTEM 'missing.dtd'><r x='1'><e/><f></f></r><s/>");
    zel::null_progress progress;
    document->load(in, progress);
    EXPECT_EQ(validator->calls,
              (std::vector<std::string>{"doctype r|SYSTEM 'missing.dtd'(1, 1)", "root r(1, 34)",
                                        "start r 1(1, 34)", "start e 0(1, 43)", "start f 0(1, 47)",
                                        "end f(1, 50)", "end r(1, 54)", "root s(1, 58)",
                                        "start s 0(1, 58)"}));
}

TEST(Parser, ProgressMayStopTheLoad) {
    class Stop : public zel::basic_null_progress<zel::progress> {
        bool should_continue() const override { return false; }
    };
    std::string input = "<a>";
    for (int i = 0; i < 100; ++i) {
        input += "<b/>";
    }
    std::shared_ptr<Document> document = createDocument("", "", nullptr);
    std::istringstream in(input + "</a>");
    Stop stop;
    EXPECT_THROW(document->load(in, stop), exceptions::LoadAborted);
}

TEST(Parser, CreatingDocuments) {
    std::shared_ptr<Document> empty = createDocument("", "", nullptr);
    EXPECT_FALSE(empty->hasChildNodes());
    std::shared_ptr<Document> rooted = createDocument("", "root", nullptr);
    EXPECT_EQ(rooted->documentElement().nodeName(), "root");
    EXPECT_EQ(rooted->nameMap().id("root"), 1);

    std::shared_ptr<Document> other = parseString("<x/>");
    const std::pair<std::function<void()>, std::string> refusals[] = {
        {[] { createDocument("urn:x", "a", nullptr); },
         "InvalidCharacterErr : namespaceUri must be an empty string"},
        {[&] { createDocument("", "a", &other->firstChild()); },
         "InvalidCharacterErr : doctype must be None"},
    };
    for (const auto& c : refusals) {
        try {
            c.first();
            ADD_FAILURE() << c.second;
        } catch (const exceptions::InvalidCharacterErr& e) {
            EXPECT_EQ(std::string(e.what()), c.second);
        }
    }
}

} // namespace
