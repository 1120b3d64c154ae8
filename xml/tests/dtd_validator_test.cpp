/*
 * Drives the DTD validator at two levels. Whole documents are loaded with a validator attached,
 * and the outcome is compared as text plus location; DTD texts are also handed straight to
 * DTDValidator, and the groups and attributes it read are inspected. Names become ids through a
 * NodeNameIdMap shared by the test and the validator, so ids are looked up in the same map after
 * the DTD has been read. One table is also run through xmllint, to tie acceptance to an
 * independent implementation.
 */
#include "xml/dtd_validator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/log/logger.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "xml/document.h"
#include "xml/dom_exception.h"
#include "xml/dtd_file_loader.h"
#include "xml/node_lists.h"
#include "xml/parser.h"
#include "xml/validator.h"

namespace {

using namespace xml;

// What a load gave: "accepted", or the exception's text and location.
struct Outcome {
    // Stays as it is when nothing is thrown, so a single string comparison tells success from each
    // kind of failure.
    std::string text = "accepted";
    // Keeps its default value on success, which is why accepted rows in the tables give {} as
    // their location.
    Location location;
    // Lets a test look at the tree after the load. It stays null in outcomes made by Read, which
    // loads no document.
    std::shared_ptr<Document> document;
};

// Runs a complete load with the validator attached from the start. Only DOMException is turned
// into an outcome; other exceptions escape and fail the calling test.
Outcome Load(const std::string& input, const std::shared_ptr<Validator>& validator,
             std::shared_ptr<NodeNameIdMap> names = NodeNameIdMap::CreateAuto()) {
    Outcome outcome;
    outcome.document = DocumentImpl::Create(std::move(names), validator);
    std::istringstream in(input);
    zel::null_progress progress;
    try {
        outcome.document->load(in, progress);
    } catch (const DOMException& e) {
        outcome.text = e.what();
        outcome.location = e.location();
    }
    return outcome;
}

// Serves DTD texts by path and records what it was asked for.
struct MapLoader {
    std::map<std::string, std::string> files;
    // One entry per call, in call order, as the kind and the path with a blank between them. Paths
    // that are not in files are recorded too.
    std::vector<std::string> requests;

    // The returned function holds a pointer to this object, so the MapLoader must outlive every
    // validator that was given it. A path not in files yields an empty string, the same answer
    // DTDFileLoader gives for a missing file.
    Validator::FileLoader loader() {
        return [this](const std::string& kind, const std::string& path, const Location&) {
            requests.push_back(kind + " " + path);
            auto found = files.find(path);
            return found == files.end() ? std::string() : found->second;
        };
    }
};

// Reads a DTD without any document. The constructor does all the reading, so the validator can be
// dropped at once and only its exception matters.
Outcome Read(const std::string& root, const std::string& dtd,
             std::shared_ptr<NodeNameIdMap> names = NodeNameIdMap::CreateAuto()) {
    Outcome outcome;
    try {
        DTDValidator validator(root, dtd, *names);
    } catch (const DOMException& e) {
        outcome.text = e.what();
        outcome.location = e.location();
    }
    return outcome;
}

// Matches the text form of the exceptions: class name, " : ", then the message.
std::string Bad(const std::string& message) {
    return "BadDocument : " + message;
}

// Where the first occurrence of the marker starts in the text.
Location LocationOf(const std::string& text, const std::string& marker) {
    // Counts lines and columns from 1. In "ab\ncd" the marker "d" is at index 4: the newline moves
    // the location to (2, 1) and "c" to (2, 2). A marker that does not occur gives npos, and the
    // size check in the loop then stops at the end of the text.
    std::size_t at = text.find(marker);
    Location location{1, 1};
    for (std::size_t i = 0; i < at && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++location.line;
            location.column = 1;
        } else {
            ++location.column;
        }
    }
    return location;
}

// Each row goes through xmllint and through this validator, and both must agree on whether the
// document is valid. The exact message and location are checked for this validator alone.
TEST(DTDValidator, ContentModelsAndAttributesAgreeWithXmllint) {
    // The parameter entities make r's content (a, b?, c*) and the values of kind (x|y). Together
    // the declarations cover a required, an implied, a fixed and two defaulted attributes, as well
    // as the repetition marks ?, * and +.
    const std::string first = "<!-- an example of every kind this reader takes -->\n"
                              "<!ENTITY % optional \"b?\">\n"
                              "<!ENTITY % choice \"x|y\">\n"
                              "<!ELEMENT r (a, %optional;, c*)>\n"
                              "<!ELEMENT a EMPTY>\n"
                              "<!ELEMENT b (#PCDATA)>\n"
                              "<!ELEMENT c (d)+>\n"
                              "<!ELEMENT d EMPTY>\n"
                              "<!ATTLIST a id CDATA #REQUIRED>\n"
                              "<!ATTLIST a kind (%choice;) \"x\">\n"
                              "<!ATTLIST d v CDATA #IMPLIED>\n"
                              "<!ATTLIST d f CDATA #FIXED '1'>\n"
                              "<!ATTLIST c n CDATA \"0\">\n";
    // Here a group of alternatives repeats in the middle: p and q may come in any order and
    // number, after an optional h and before at least one t. Error messages show such a group as
    // "p|q".
    const std::string second = "<!ELEMENT r (h?, (p|q)*, t+)>\n"
                               "<!ELEMENT h (#PCDATA)>\n"
                               "<!ELEMENT p EMPTY>\n"
                               "<!ELEMENT q EMPTY>\n"
                               "<!ELEMENT t EMPTY>\n"
                               "<!ATTLIST p s (on|off) #REQUIRED>\n"
                               "<!ATTLIST q s (on|off) #IMPLIED>\n"
                               "<!ATTLIST t s (on|off) #FIXED \"on\">\n";
    // Attribute errors and unknown tags are reported at the start tag, while errors in an
    // element's content are reported at its end tag, when its children are complete. That is why
    // rows about missing or misplaced children name "</r>" or "</c>".
    struct Case {
        std::string dtd;
        std::string body;
        std::string message; // empty: accepted
        std::string at;      // the tag whose check fails
    };
    const Case cases[] = {
        {first, "<r><a id='1'/></r>", "", ""},
        {first,
         "<r><a id='1' kind='y'/><b>text</b><c><d f='1'/><d v='z' f='1'/></c><c><d f='1'/></c></r>",
         "", ""},
        {first, "<r>\n  <a id='1'/>\n  <b><!-- note --><?pi data?>x</b>\n  <c><d f='1'/></c>\n</r>",
         "", ""},
        {first, "<r><a/></r>", "Required attribute \"id\" not found in tag <a>", "<a/>"},
        {first, "<r><a id='1' kind='z'/></r>",
         "Attribute value \"z\" is not in the list of allowed values for attribute \"kind\" in "
         "tag <a>",
         "<a "},
        {first, "<r><a id='1' zz='q' other='q'/></r>",
         "Attribute(s) found that do not belong in tag <a> : other, zz", "<a "},
        {first, "<r><a id='1'/><c><d f='2'/></c></r>",
         "Fixed attribute \"f\"'s value \"2\" is different to the required value \"1\"in tag <d>",
         "<d "},
        {first, "<r><a id='1'/><b/><b/></r>",
         "Too many elements of tag <b> allowed a maximum of one when a child of <r>", "</r>"},
        {first, "<r><b/></r>",
         "Not enough elements of tag <a> there must be exactly one when a child of <r>", "</r>"},
        {first, "<r></r>",
         "Not enough elements of tag <a> there must be exactly one when a child of <r>", "</r>"},
        {first, "<r><a id='1'/><c><d f='1'/></c><b/></r>",
         "Tag <b> is out of order for tag <r> expecting the order :\na\nb\nc", "</r>"},
        {first, "<r><a id='1'/><c></c></r>",
         "Not enough elements of tag <d> there must be at least one tag when a child of <c>",
         "</c>"},
        {first, "<r><a id='1'/>text</r>", "Character data not allowed in tag <r>", "</r>"},
        {first, "<r><a id='1'><d f='1'/></a></r>",
         "Tag <d> is not a valid child of <a>\nExpecting one of :\n(no valid elements)", "</a>"},
        {first, "<r><a id='1'/><e/></r>", "Tag <e> not found in the DTD", "<e/>"},
        {second, "<r><t s='on'/></r>", "", ""},
        {second, "<r><h>x</h><p s='off'/><q/><p s='on'/><t s='on'/><t s='on'/></r>", "", ""},
        {second, "<r><h/></r>",
         "Not enough elements of tag <t> there must be at least one tag when a child of <r>",
         "</r>"},
        {second, "<r><p s='on'/><h/><t s='on'/></r>",
         "Tag <h> is out of order for tag <r> expecting the order :\nh\np|q\nt", "</r>"},
        {second, "<r><p/><t s='on'/></r>", "Required attribute \"s\" not found in tag <p>", "<p/>"},
        {second, "<r><q s='maybe'/><t s='on'/></r>",
         "Attribute value \"maybe\" is not in the list of allowed values for attribute \"s\" in "
         "tag <q>",
         "<q "},
        {second, "<r><t s='off'/></r>",
         "Fixed attribute \"s\"'s value \"off\" is different to the required value \"on\"in tag "
         "<t>",
         "<t "},
        {second, "<r><t s='on'>x</t></r>", "Character data not allowed in tag <t>", "</t>"},
    };
    test_support::scratch_directory scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The unnamed streams here and below close at the end of their statements, so xmllint and
        // the loader read complete files.
        std::ofstream(scratch.path() + "case.dtd") << c.dtd;
        const std::string document = "<!DOCTYPE r SYSTEM \"case.dtd\">\n" + c.body;
        const std::string path = scratch.path() + "case.xml";
        std::ofstream(path) << document;
        // The word "sh" fills $0, so the two paths arrive as $1 and $2 and the shell does not
        // parse them as part of the command. Only the exit status is used. If xmllint cannot be
        // run, the status is a failure and the rows that expect acceptance fail.
        const bool xmllint_accepts =
            test_support::run_program({"/bin/sh", "-c",
                                       "xmllint --noout --dtdvalid \"$1\" \"$2\" 2>/dev/null", "sh",
                                       scratch.path() + "case.dtd", path})
                .succeeded();
        // The DOCTYPE names "case.dtd" without a directory, so the loader needs the scratch
        // directory to find it. A new validator for each row keeps one DTD from affecting the
        // next.
        Outcome outcome = Load(document, Validator::CreateAuto(DTDFileLoader({scratch.path()})));
        EXPECT_EQ(xmllint_accepts, c.message.empty());
        if (c.message.empty()) {
            EXPECT_EQ(outcome.text, "accepted");
        } else {
            EXPECT_EQ(outcome.text, Bad(c.message));
            EXPECT_EQ(outcome.location, LocationOf(document, c.at));
        }
    }
}

// Where these checks are stricter or looser than XML's validity, on purpose.
TEST(DTDValidator, ChecksOfTheirOwn) {
    struct Case {
        std::string document;
        std::string text;
        Location location;
    };
    const std::string dtd = "<!DOCTYPE r [<!ELEMENT r (q, q)*><!ELEMENT q (#PCDATA)>"
                            "<!ATTLIST q f CDATA #FIXED 'x'>]>\n";
    const Case cases[] = {
        // A fixed attribute must be written; it is not supplied.
        {dtd + "<r><q/></r>", Bad("Fixed attribute \"f\" not found in tag <q>"), {2, 4}},
        // Every start tag at document level is a root and must have the DOCTYPE's name.
        {dtd + "<r/><r/>", "accepted", {}},
        {dtd + "<r/><q f='x'/>", Bad("Invalid root node, expecting <r> but got <q>"), {2, 5}},
        // Items of a repeated sequence repeat each on its own.
        {dtd + "<r><q f='x'/><q f='x'/><q f='x'/></r>", "accepted", {}},
        // A CDATA section counts as a child, not as character data.
        {dtd + "<r><q f='x'><![CDATA[x]]></q></r>",
         Bad("Tag <#cdata-section> is not a valid child of <q>\nExpecting one of :\n#PCDATA"),
         {2, 26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        Outcome outcome = Load(c.document, Validator::CreateAuto());
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_EQ(outcome.location, c.location);
    }
}

TEST(DTDValidator, DeclaredDefaultsAreAddedToElementsThatLackThem) {
    // The document writes a and leaves out b, so one default must give way to the written value
    // and the other must be filled in.
    const std::string document = "<!DOCTYPE r [\n"
                                 "<!ELEMENT r (#PCDATA)>\n"
                                 "<!ATTLIST r a (x|y) 'y'>\n"
                                 "<!ATTLIST r b CDATA \"two   words\">\n"
                                 "]><r a='x'/>";
    Outcome outcome = Load(document, Validator::CreateAuto());
    // Ends the test on a failed load, before the root element is used.
    ASSERT_EQ(outcome.text, "accepted");
    const Node& root = outcome.document->documentElement();
    EXPECT_EQ(root.getAttribute("a"), "x");
    // Words of a default value are joined by single blanks.
    EXPECT_EQ(root.getAttribute("b"), "two words");
    // Two attributes in all: the default 'y' was not added beside the written a='x'.
    EXPECT_EQ(root.attributes().length(), 2);
}

// Checks the form in which a content model is stored: a list of groups in declared order, each
// with its text, its kind and the ids it admits.
TEST(DTDValidator, ContentModelsAreReadIntoGroups) {
    struct Case {
        std::string content;
        // Each group as "text:kind", in order.
        std::vector<std::string> groups;
    };
    // The rows show the kinds as numbers: 3 for an item without a mark, 2 for ?, 5 for *, 4 for +,
    // 1 for #PCDATA and 0 for #CDATA. A mark behind the whole list passes to its items, so (a, b)+
    // gives a:4 and b:4. The two character data items keep their own kind under such a mark: in
    // the last row only e becomes 2.
    const Case cases[] = {
        {"EMPTY", {}},
        {"(a)", {"a:3"}},
        {"( a , b? ,\n c* , d+ )", {"a:3", "b:2", "c:5", "d:4"}},
        {"(a|b)*", {"a|b:5"}},
        {"(a, b)+", {"a:4", "b:4"}},
        {"(a, (b|c)?, (d)*)", {"a:3", "b|c:2", "d:5"}},
        {"(#PCDATA)", {"#PCDATA:1"}},
        {"(#PCDATA, #CDATA, e)?", {"#PCDATA:1", "#CDATA:0", "e:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // A new map for each row, so ids from one content model cannot leak into the next. It is
        // declared before the validator, which is given a reference to it.
        auto names = NodeNameIdMap::CreateAuto();
        DTDValidator validator("r", "<!ELEMENT r " + c.content + ">", *names);
        // Nodes are keyed by name id, not by name. The id of r exists by now because reading the
        // declaration registered it, and at() throws if r was not stored.
        const dtd_node& node = *validator.nodes().at(names->id("r"));
        std::vector<std::string> groups;
        for (const dtd_group& group : node.groups) {
            groups.push_back(group.text + ":" + std::to_string(static_cast<int>(group.kind)));
        }
        EXPECT_EQ(groups, c.groups);
    }
    // Kind and text say nothing about which children match, so the admitted ids are checked
    // separately. Character data and CDATA sections have fixed ids, while a group of alternatives
    // admits the id of each of its names.
    auto names = NodeNameIdMap::CreateAuto();
    DTDValidator validator("r", "<!ELEMENT r (#PCDATA, #CDATA, (a|b))>", *names);
    const std::vector<dtd_group>& groups = validator.nodes().at(names->id("r"))->groups;
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].admits, std::set<NodeNameId>{text_id});
    EXPECT_EQ(groups[1].admits, std::set<NodeNameId>{cdata_section_id});
    EXPECT_EQ(groups[2].admits, (std::set<NodeNameId>{names->id("a"), names->id("b")}));
}

TEST(DTDValidator, AttributeDeclarationsAreRead) {
    auto names = NodeNameIdMap::CreateAuto();
    // In the declaration of c the words "(", "x", "|", "y" and ")" are joined to "( x | y )" and
    // split at the bar into " x " and " y ". The quoted default ' y ' keeps its blanks as well and
    // so equals the second entry. Words after a plain default value, as in d, are dropped, whereas
    // words after #REQUIRED or #IMPLIED are refused.
    DTDValidator validator("r",
                           "<!ELEMENT r EMPTY>"
                           "<!ATTLIST r a CDATA #REQUIRED>"
                           "<!ATTLIST r b (x|y|z) #IMPLIED>"
                           "<!ATTLIST r c ( x | y ) #FIXED ' y '>"
                           "<!ATTLIST r d CDATA 'v' ignored words>",
                           *names);
    const std::vector<dtd_attribute>& attributes = validator.nodes().at(names->id("r"))->attributes;
    ASSERT_EQ(attributes.size(), 4u);
    EXPECT_EQ(attributes[0].defaultness, Defaultness::required);
    EXPECT_EQ(attributes[1].type, AttributeType::enumeration);
    EXPECT_EQ(attributes[1].allowed, (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(attributes[1].defaultness, Defaultness::implied);
    // An enumeration's words are joined by single blanks and keep them around the bars.
    EXPECT_EQ(attributes[2].allowed, (std::vector<std::string>{" x ", " y "}));
    EXPECT_EQ(attributes[2].defaultness, Defaultness::fixed);
    EXPECT_EQ(attributes[2].default_value, " y ");
    EXPECT_EQ(attributes[3].defaultness, Defaultness::value);
    EXPECT_EQ(attributes[3].default_value, "v");
    // An attribute stores only its id; its name comes back through the map that was used for
    // reading.
    EXPECT_EQ(names->name(attributes[3].id), "d");
}

// Each row breaks one rule of the supported subset and expects the error at the start of the
// offending declaration, not at the exact character.
TEST(DTDValidator, DTDsOutsideTheSubsetAreRefusedWhereTheyGoWrong) {
    struct Case {
        std::string dtd;
        std::string message;
        Location location;
    };
    // Ends in a newline, so a declaration appended to it starts at (2, 1).
    const std::string r = "<!ELEMENT r EMPTY>\n";
    const Case cases[] = {
        {"<!ELEMENT r ANY>",
         "!ELEMENT : ANY child declaration not supported in this implementation",
         {1, 1}},
        {"\n  <!ELEMENT r a>", "!ELEMENT children list : Expected '('", {2, 3}},
        {"<!ELEMENT r (a>", "!ELEMENT children list : Expected ')'", {1, 1}},
        {"<!ELEMENT r ((a|b)>", "!ELEMENT Children option list : Expected ')'", {1, 1}},
        {r + "<!ELEMENT r (a)>", "DTD Node <r> defined twice", {2, 1}},
        {"<!ATTLIST r a CDATA #IMPLIED>",
         "DTD attribute list specified for undefined Node",
         {1, 1}},
        {r + "<!ATTLIST r a NMTOKEN #IMPLIED>", "Unsupported attribute type", {2, 1}},
        {r + "<!ATTLIST r a>", "Unsupported attribute type", {2, 1}},
        {r + "<!ATTLIST r a (x|y #IMPLIED>", "ATTLIST : Missing )", {2, 1}},
        {r + "<!ATTLIST r a CDATA>", "Expected DefaultDecl in ATTLIST", {2, 1}},
        {r + "<!ATTLIST r a CDATA #REQUIRED b CDATA #IMPLIED>",
         "Unexpected data after #REQUIRED in ATTLIST",
         {2, 1}},
        {r + "<!ATTLIST r a CDATA #IMPLIED x>",
         "Unexpected data after #IMPLIED in ATTLIST",
         {2, 1}},
        {r + "<!ATTLIST r a CDATA #FIXED>", "Expected default value in ATTLIST", {2, 1}},
        {r + "<!ATTLIST r a CDATA x>", "ATTLIST: default value not quoted", {2, 1}},
        {r + "<!ATTLIST r a CDATA \"x y>", "ATTLIST : Missing \"", {2, 1}},
        {r + "<!ATTLIST r a (x|y) 'z'>",
         "default value for DTD Attribute list not in valid enumerated list",
         {2, 1}},
        {r + "<!ATTLIST r a (x|y) #FIXED 'z'>",
         "default value for DTD Attribute list not in valid enumerated list",
         {2, 1}},
        {"<!ENTITY e 'x'>",
         "!ENTITY : Only parameter entities are supported in this implementatione",
         {1, 1}},
        {"<!ENTITY % e 'x'>\n<!ENTITY % e 'y'>",
         "!ENTITY : Parsed entity already declared : e",
         {2, 1}},
        {"<!ENTITY % e x>", "!ENTITY : Expecting quote", {1, 1}},
        {"<!NOTATION n SYSTEM 'n'>", "Unrecognised DTD data : !NOTATION n SYSTEM 'n'", {1, 1}},
        {"<!ELEMENT q EMPTY>\n", "root Node not found in DTD", {2, 1}},
        {"", "root Node not found in DTD", {1, 1}},
        {"<!-- <!ELEMENT r EMPTY> -->", "root Node not found in DTD", {1, 28}},
        // A reference inside its own expansion, and an expansion that doubles at every level,
        // are refused instead of running without end.
        {"<!ENTITY % e '(%e;)'>\n<!ELEMENT r %e;>",
         "Parameter entity refers to itself : e",
         {2, 1}},
        {"<!ENTITY % a '%b;'>\n<!ENTITY % b '%a;'>\n<!ELEMENT r (%a;)>",
         "Parameter entity refers to itself : b",
         {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dtd);
        Outcome outcome = Read("r", c.dtd);
        EXPECT_EQ(outcome.text, Bad(c.message));
        EXPECT_EQ(outcome.location, c.location);
    }

    // Level 0 is a single x and each further level names the one before it twice, so %e40; would
    // grow to 2^40 = 1099511627776 characters from a DTD of some forty short lines. No entity here
    // refers to itself, so the check for cycles cannot catch it and a limit on size has to.
    std::string doubling = "<!ENTITY % e0 'x'>\n";
    for (int level = 1; level <= 40; ++level) {
        doubling += "<!ENTITY % e" + std::to_string(level) + " '%e" + std::to_string(level - 1) +
                    ";%e" + std::to_string(level - 1) + ";'>\n";
    }
    doubling += "<!ELEMENT r (%e40;)>";
    // Only the text is compared; the place where the limit strikes is left open.
    EXPECT_EQ(Read("r", doubling).text, Bad("Parameter entity expansion too large"));
}

TEST(DTDValidator, TextBetweenDeclarationsAndCommentsIsSkipped) {
    auto names = NodeNameIdMap::CreateAuto();
    // The comment holds an ANY declaration, which would be refused if it were read. The %list;
    // between declarations has no effect, while the one inside the content model expands to two
    // items. With the undeclared reference, which stays as literal text, that makes three groups.
    DTDValidator validator("r",
                           "stray text <!-- <!ELEMENT q ANY> -->\n"
                           "<!ENTITY % list \"a, b\">\n"
                           "%list; <!ELEMENT r (%list;, %undeclared;)>",
                           *names);
    const std::vector<dtd_group>& groups = validator.nodes().at(names->id("r"))->groups;
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[2].text, "%undeclared;");
    EXPECT_FALSE(names->isRegistered("q"));
}

// A map from Create holds only the names registered by hand, unlike one from CreateAuto, which
// takes in names as the DTD mentions them. The rows put the unknown name in a content model, an
// attribute list and an element declaration.
TEST(DTDValidator, AFixedNameMapRefusesNamesItDoesNotKnow) {
    struct Case {
        std::string dtd;
        std::string unknown;
    };
    const Case cases[] = {
        {"<!ELEMENT r (z)>", "z"},
        {"<!ELEMENT r EMPTY><!ATTLIST r z CDATA #IMPLIED>", "z"},
        {"<!ELEMENT z EMPTY>", "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dtd);
        auto names = NodeNameIdMap::Create();
        // The root must be known beforehand, so that z is the only name that can be refused.
        names->registerName("r", 1);
        try {
            // The empty handler below is the expected way out. An exception of an unrelated type
            // would escape and fail the test.
            DTDValidator validator("r", c.dtd, *names);
            ADD_FAILURE() << "accepted";
        } catch (const exceptions::NodeIdNotRegistered&) {
        }
    }
    auto names = NodeNameIdMap::Create();
    names->registerName("r", 1);
    // Both names now share id 1, so the two element declarations meet in one node. This is not the
    // "defined twice" error, which comes from declaring the same name again.
    names->registerName("root", 1);
    // A second name of a declared id is an alias; its own content model is dropped.
    DTDValidator validator("r", "<!ELEMENT r EMPTY><!ELEMENT root (r)>", *names);
    // The names are kept in the order of their declarations. The groups stay empty as EMPTY left
    // them, so the (r) declared for root had no effect.
    const dtd_node& node = *validator.nodes().at(1);
    EXPECT_EQ(node.names, (std::vector<std::string>{"r", "root"}));
    EXPECT_TRUE(node.groups.empty());
}

TEST(AutoValidator, DoctypesNameOrHoldTheDTD) {
    struct Case {
        std::string document;
        std::string text;
        Location location;
        // What the loader was asked for, in order. An empty list also proves that it was not
        // called, as for an internal subset or a malformed DOCTYPE.
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"<r><x/></r>", "accepted", {}, {}},
        {"<!DOCTYPE r [<!ELEMENT r EMPTY>]>\n<r/>", "accepted", {}, {}},
        {"<!DOCTYPE r [<!ELEMENT r EMPTY>]>\n<r><r/></r>",
         Bad("Tag <r> is not a valid child of <r>\nExpecting one of :\n(no valid elements)"),
         {2, 8},
         {}},
        {"<!DOCTYPE r SYSTEM 'r.dtd'>\n<r/>", "accepted", {}, {"SYSTEM r.dtd"}},
        {"<!DOCTYPE r PUBLIC \"-//x//y\" 'r.dtd'>\n<r/>", "accepted", {}, {"-//x//y r.dtd"}},
        // An internal subset after an external identifier is not read.
        {"<!DOCTYPE r SYSTEM 'r.dtd' [<!ELEMENT r (q)>]>\n<r/>", "accepted", {}, {"SYSTEM r.dtd"}},
        {"<!DOCTYPE r SYSTEM 'missing.dtd'>\n<r/>",
         Bad("root Node not found in DTD"),
         {1, 1},
         {"SYSTEM missing.dtd"}},
        {"<!DOCTYPE r>", Bad("Unrecognised DOCTYPE directive : "), {1, 1}, {}},
        {"\n<!DOCTYPE r junk 'r.dtd'>",
         Bad("Unrecognised DOCTYPE directive : junk 'r.dtd'"),
         {2, 1},
         {}},
        {"<!DOCTYPE r [<!ELEMENT r EMPTY>] junk>", Bad("!DOCTYPE : Expected ']'"), {1, 1}, {}},
        {"<!DOCTYPE r SYSTEM r.dtd>", Bad("!DOCTYPE SYSTEM <path> : Expecting quote"), {1, 1}, {}},
        {"<!DOCTYPE r SYSTEM 'r.dtd>",
         Bad("!DOCTYPE SYSTEM <path> : Unmatched quotes, expecting '''"),
         {1, 1},
         {}},
        {"<!DOCTYPE r PUBLIC id 'r.dtd'>",
         Bad("!DOCTYPE PUBLIC <PublicID> : Expecting quote"),
         {1, 1},
         {}},
        {"<!DOCTYPE r PUBLIC 'id' \"r.dtd>",
         Bad("!DOCTYPE PUBLIC PublicID <path> : Unmatched quotes, expecting '\"'"),
         {1, 1},
         {}},
        // Errors in an internal subset are placed within the subset's text.
        {"\n\n<!DOCTYPE r [\n<!ELEMENT r ANY>]>",
         Bad("!ELEMENT : ANY child declaration not supported in this implementation"),
         {2, 1},
         {}},
        // A later DOCTYPE replaces the DTD of an earlier one.
        {"<!DOCTYPE r [<!ELEMENT r EMPTY>]><!DOCTYPE q [<!ELEMENT q EMPTY>]><q/>",
         "accepted",
         {},
         {}},
        {"<!DOCTYPE r [<!ELEMENT r EMPTY>]><!DOCTYPE q [<!ELEMENT q EMPTY>]>\n<r/>",
         Bad("Invalid root node, expecting <q> but got <r>"),
         {2, 1},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        // New for each row, so the requests belong to one load only. It is declared before the
        // outcome, whose document may still hold the validator and its loader, and is therefore
        // destroyed after it.
        MapLoader files;
        files.files["r.dtd"] = "<!ELEMENT r EMPTY>";
        Outcome outcome = Load(c.document, Validator::CreateAuto(files.loader()));
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_EQ(outcome.location, c.location);
        // Compared for failed loads too, which shows whether the error came before or after the
        // DTD was fetched.
        EXPECT_EQ(files.requests, c.requests);
    }
}

TEST(AutoValidator, TheNullValidatorChecksNothing) {
    // Breaks several rules at once: the DTD file does not exist, the root is q where the DOCTYPE
    // says r, and nothing is declared. It can pass only if the DOCTYPE is neither followed nor
    // enforced.
    const std::string document = "<!DOCTYPE r SYSTEM 'nowhere/missing.dtd'><q><x a='1'>t</x></q>";
    EXPECT_EQ(Load(document, Validator::Create()).text, "accepted");
    // Parsing a string without naming a validator is just as lenient.
    EXPECT_NO_THROW(parseString(document));
    // Without an argument CreateAuto uses the default loader, and the loader's exception travels
    // out through the load with its text unchanged.
    EXPECT_EQ(Load("<!DOCTYPE r PUBLIC 'id' 'x.dtd'><r/>", Validator::CreateAuto()).text,
              Bad("Default FileLoader does not support PUBLIC DOCTYPE's"));
}

} // namespace
