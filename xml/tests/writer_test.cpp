/*
 * Checks how documents become bytes: the stream's counting and encoding, the choice between
 * references and replacements, and failures on saving. The largest test builds random trees from
 * seeds, saves them and has xmllint, minidom and our own parser read the files. For that
 * comparison, TreeGenerator must avoid trees that XML cannot give back unchanged, and Dump and the
 * Python script must write the same lines for the same tree.
 */
#include "xml/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "xml/document.h"
#include "xml/parser.h"
#include "xml/text_functions.h"
#include "xml/validator.h"

namespace xml {
namespace {

using test_support::file_contents;
using test_support::run_program;
using test_support::scratch_directory;

std::shared_ptr<Document> NewDocument() {
    return DocumentImpl::Create(NodeNameIdMap::CreateAuto(), Validator::Create());
}

std::string Written(Document& document) {
    std::ostringstream out;
    document.write(out);
    return out.str();
}

TEST(WriterTest, CountsLinesAndColumnsOfWhatPassesThrough) {
    std::ostringstream target;
    OutputStream out(target, "UTF-8");
    EXPECT_EQ(out.position(), (Location{1, 1}));
    struct Step {
        const char* text;
        Location after;
    };
    for (const Step& step : std::vector<Step>{
             {"abc", {1, 4}}, {"d\ne", {2, 2}}, {"\n\n", {4, 1}}, {"\xc3\xa9", {4, 3}}}) {
        SCOPED_TRACE(step.text);
        out << step.text;
        // Text may still be waiting in the stream's buffer, so it is sent on before the position
        // is read.
        out.flush();
        EXPECT_EQ(out.position(), step.after);
    }
    out.finish();
    EXPECT_EQ(target.str(), "abcd\ne\n\n\xc3\xa9");
}

// A text longer than the stream's buffer, placed so that the buffer ends in the middle of a
// character: every character still arrives whole, in either encoding.
TEST(WriterTest, NoCharacterIsCutAtAChunkBoundary) {
    struct Case {
        const char* character; // UTF-8
        const char* latin1;    // what ISO-8859-1 output holds for it
    };
    for (const Case& c : std::vector<Case>{{"\xc3\xa9", "\xe9"},            // é
                                           {"\xe2\x82\xac", "\xbf"},        // €
                                           {"\xf0\x9f\x98\x80", "\xbf"}}) { // a 4-byte one
        // Characters here have two to four bytes. Shifting the text by 0 to 3 bytes lets a chunk
        // boundary fall at each possible place inside a character, whatever the size of the
        // buffer.
        for (std::size_t lead = 0; lead < 4; ++lead) {
            SCOPED_TRACE(std::string(c.character) + " after " + std::to_string(lead));
            std::string text(lead, 'a');
            std::string latin1 = text;
            for (int i = 0; i < 700; ++i) {
                text += c.character;
                latin1 += c.latin1;
            }
            for (const char* encoding : {"UTF-8", "ISO-8859-1"}) {
                std::ostringstream target;
                {
                    // There is no call to finish here: the end of the block destroys the stream,
                    // which has to pass on the rest before the target is read.
                    OutputStream out(target, encoding);
                    out << text;
                }
                EXPECT_EQ(target.str(), encoding[0] == 'U' ? text : latin1) << encoding;
            }
        }
    }
}

// Text and attribute values keep the characters that the encoding lacks as references; the
// markup around them has no such form and gets the encoding's replacement.
TEST(WriterTest, WriteUsesTheDocumentsEncodingAndToxmlAlwaysUtf8) {
    auto doc = NewDocument();
    Node& root = doc->appendChild(doc->createElement("r"));
    // The euro sign, U+20AC, is not in ISO-8859-1 and becomes &#8364; below. The other character
    // is U+00FF, the last one that encoding has, and stays a single byte, \xff.
    root.setAttribute("a", "\xe2\x82\xac\xc3\xbf");
    root.appendChild(doc->createTextNode("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
    root.appendChild(doc->createComment("\xe2\x82\xac"));
    const std::string utf8 = "<r a=\"\xe2\x82\xac\xc3\xbf\">\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"
                             "<!--\xe2\x82\xac--></r>";
    EXPECT_EQ(Written(*doc), utf8);
    // Setting the encoding also brings in a declaration, with the name in upper case. In the
    // comment the euro sign turns into \xbf, because a reference inside a comment would be read as
    // plain text.
    doc->encoding("iso-8859-1");
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    EXPECT_EQ(Written(*doc),
              declaration + "<r a=\"&#8364;\xff\">\xe9&#8364;&#128512;<!--\xbf--></r>");
    // toxml takes over the declaration but not the encoding: its string stays UTF-8 and holds the
    // characters themselves, with no references for them.
    EXPECT_EQ(doc->toxml(), declaration + utf8);
}

TEST(WriterTest, SaveReportsFilesItCannotWrite) {
    auto doc = NewDocument();
    doc->appendChild(doc->createElement("r"))
        .appendChild(doc->createTextNode(std::string(5000, 'x')));
    scratch_directory dir;
    const std::string path = dir.path() + "out.xml";
    Save(*doc, path);
    EXPECT_EQ(file_contents(path), "<r>" + std::string(5000, 'x') + "</r>");
    // These fail at different moments. The first path lies in a directory that does not exist, so
    // the file cannot be opened; /dev/full opens normally and refuses the data for lack of space,
    // so an error has to be noticed after writing as well.
    for (const std::string& bad : {dir.path() + "missing/out.xml", std::string("/dev/full")}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Save(*doc, bad), std::runtime_error);
    }
}

// Documents within the subset that both we and XML processors accept, built through the node
// operations from a seeded generator.
class TreeGenerator {
public:
    // The same seed gives the same tree, so a failing seed can be run again. This holds per
    // standard library, since the C++ standard does not fix what its distributions return.
    TreeGenerator(unsigned seed, bool latin1) : random_(seed), latin1_(latin1) {}

    // XML allows exactly one element at the top level and no text there, so only comments and an
    // instruction are put around the root.
    void fill(Document& doc) {
        if (chance(2))
            doc.appendChild(doc.createComment(pick(comment_)));
        if (chance(2))
            doc.appendChild(doc.createProcessingInstruction("pi", pick(word_)));
        element(doc, doc, 0);
        if (chance(2))
            doc.appendChild(doc.createComment(pick(comment_)));
    }

private:
    bool chance(int one_in) { return std::uniform_int_distribution<int>(1, one_in)(random_) == 1; }

    std::string pick(const std::vector<std::string>& pool, int most = 12) {
        std::string text;
        int count = std::uniform_int_distribution<int>(1, most)(random_);
        for (int i = 0; i < count; ++i) {
            const std::string& piece =
                pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random_)];
            // A first byte from 0xE0 up starts a three- or four-byte character, U+0800 or higher.
            // The two-byte piece in the pools starts with 0xC3 and passes. A two-byte character
            // above U+00FF, if added to a pool, would slip through this test.
            if (latin1_ && static_cast<unsigned char>(piece[0]) >= 0xE0)
                continue; // not representable in ISO-8859-1
            text += piece;
        }
        // All pieces may have been skipped. An empty text node would leave no trace in the file
        // and be missing when read back, so "x" takes its place.
        return text.empty() ? "x" : text;
    }

    // From least to most characters drawn from all that XML 1.0 carries (tab, line feed, carriage
    // return, U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF), the markup characters and the
    // ends of each range more often than the rest.
    std::string characters(int least, int most) {
        // Surrogates, U+FFFE, U+FFFF and the other control characters are left out, as no XML 1.0
        // document can hold them, not even as references.
        static const std::vector<std::pair<char32_t, char32_t>> ranges = {
            {0x9, 0xA},      {0xD, 0xD},       {0x20, 0x7F},       {0x80, 0xFF},
            {0x100, 0xD7FF}, {0xE000, 0xFFFD}, {0x10000, 0x10FFFF}};
        static const char32_t special[] = {'&',  '<',    '>',    '"',    '\'',    '\t',
                                           '\n', '\r',   ' ',    ']',    0x7F,    0x85,
                                           0xA0, 0xD7FF, 0xE000, 0xFFFD, 0x10000, 0x10FFFF};
        std::string text;
        int count = std::uniform_int_distribution<int>(least, most)(random_);
        for (int i = 0; i < count; ++i) {
            char32_t code;
            if (chance(3)) {
                code = special[std::uniform_int_distribution<std::size_t>(0, std::size(special) -
                                                                                 1)(random_)];
            } else {
                // The range is drawn first and the code within it second, so the two codes of the
                // first range come up as often as the million of the last.
                const auto& range = ranges[std::uniform_int_distribution<std::size_t>(
                    0, ranges.size() - 1)(random_)];
                code = static_cast<char32_t>(std::uniform_int_distribution<std::uint32_t>(
                    range.first, range.second)(random_));
            }
            // There is no filter for ISO-8859-1 as in pick: these strings go into text and
            // attribute values alone, where a character the encoding lacks is written as a
            // reference.
            AppendUtf8(text, code);
        }
        return text;
    }

    void element(Document& doc, Node& parent, int depth) {
        static const std::vector<std::string> names = {"r", "s", "t", "u"};
        static const std::vector<std::string> attributes = {"a", "b", "c", "d"};
        Node& e = parent.appendChild(doc.createElement(names[depth % names.size()]));
        for (const std::string& name : attributes) {
            if (chance(3))
                e.setAttribute(name, characters(0, 12));
        }
        // Elements at depth 4 get no children, which ends the recursion: the tree has at most five
        // levels, named r, s, t, u and r again.
        int children = depth >= 4 ? 0 : std::uniform_int_distribution<int>(0, 4)(random_);
        // Two text nodes side by side would be read back as one, and the dumps would differ. When
        // kind 2 comes up directly after a text, it falls through to the last branch and makes an
        // instruction instead.
        bool after_text = false;
        for (int i = 0; i < children; ++i) {
            int kind = std::uniform_int_distribution<int>(0, 5)(random_);
            if (kind <= 1) {
                element(doc, e, depth + 1);
                after_text = false;
            } else if (kind == 2 && !after_text) {
                e.appendChild(doc.createTextNode(chance(2) ? pick(text_) : characters(1, 16)));
                after_text = true;
                // Skips the reset at the end of the loop, which would wipe out the flag just set.
                continue;
            } else if (kind == 3) {
                e.appendChild(doc.createComment(pick(comment_)));
            } else if (kind == 4) {
                // The pools for comments and sections hold no "\r": references do not work in
                // either, so a literal one would be read back as "\n".
                e.appendChild(doc.createCDATASection(pick(cdata_)));
            } else {
                // The leading "p" keeps the target from ever being "xml", which is reserved. The
                // data consists of letters, since white space at its start would be taken as part
                // of the separator and lost.
                e.appendChild(doc.createProcessingInstruction("p" + pick(word_, 3), pick(word_)));
            }
            after_text = false;
        }
    }

    std::mt19937 random_;
    bool latin1_;
    // "]]>" is in here because XML forbids it in plain character data, so its ">" has to be
    // escaped.
    const std::vector<std::string> text_ = {"a",
                                            "b",
                                            " ",
                                            "<",
                                            ">",
                                            "&",
                                            "'",
                                            "\"",
                                            "\n",
                                            "\xc3\xa9",
                                            "\xe2\x82\xac",
                                            "\xf0\x9f\x98\x80",
                                            "]]>"};
    // No "-", because "--" may not occur inside a comment, nor may a comment end in "-".
    const std::vector<std::string> comment_ = {"a", " ", "<", ">", "&", "'", "\xc3\xa9"};
    // No ">", which could close the section after "]]".
    const std::vector<std::string> cdata_ = {"a", "<", "&", "]", "\n", "\xc3\xa9"};
    const std::vector<std::string> word_ = {"a", "b", "c"};
};

// One line per node, indented by depth, the same form as the Python dumper's below.
std::string Escaped(const std::string& text) {
    std::string out;
    // A raw line feed would break the rule of one line per node. Doubling the backslash keeps a
    // real line feed apart from a backslash followed by "n" in the text.
    for (char c : text)
        out += c == '\\'   ? std::string("\\\\")
               : c == '\n' ? std::string("\\n")
               : c == '\r' ? std::string("\\r")
                           : std::string(1, c);
    return out;
}

// Writes the children of the node, not the node itself, so a call on the document starts with the
// top-level nodes at depth 0.
void Dump(const Node& node, int depth, std::string& out) {
    const NodeList& children = node.childNodes();
    for (long i = 0; i < children.length(); ++i) {
        const Node& c = children.item(i);
        std::string indent(static_cast<std::size_t>(depth), ' ');
        switch (c.nodeType()) {
        case ELEMENT_NODE: {
            out += indent + "E " + c.nodeName() + "\n";
            std::vector<std::string> attributes;
            for (long j = 0; j < c.attributes().length(); ++j) {
                const Node& a = c.attributes().item(j);
                attributes.push_back(indent + "@" + a.nodeName() + "=" + Escaped(a.nodeValue()));
            }
            // Whole lines are sorted, as the script does, so the order in which attributes were
            // set or stored does not matter.
            std::sort(attributes.begin(), attributes.end());
            for (const std::string& a : attributes)
                out += a + "\n";
            Dump(c, depth + 1, out);
            break;
        }
        case TEXT_NODE:
            out += indent + "T " + Escaped(c.nodeValue()) + "\n";
            break;
        case CDATA_SECTION_NODE:
            out += indent + "D " + Escaped(c.nodeValue()) + "\n";
            break;
        case COMMENT_NODE:
            out += indent + "C " + Escaped(c.nodeValue()) + "\n";
            break;
        case PROCESSING_INSTRUCTION_NODE:
            // The declaration is a node here; XML processors keep it apart.
            if (depth > 0 || c.nodeName() != "xml")
                out += indent + "P " + c.nodeName() + " " + Escaped(c.nodeValue()) + "\n";
            break;
        default:
            break;
        }
    }
}

// The script doubles backslashes before it replaces line feeds; the other way round, the backslash
// of each new \n would be doubled too. It writes UTF-8 bytes directly, so neither the locale nor
// the encoding of the file changes the output.
const char* const minidom_dumper = R"(
import sys
from xml.dom import minidom
def esc(s):
    return s.replace('\\', '\\\\').replace('\n', '\\n').replace('\r', '\\r')
def dump(node, depth, out):
    for c in node.childNodes:
        ind = ' ' * depth
        if c.nodeType == c.ELEMENT_NODE:
            out.append(ind + 'E ' + c.tagName)
            out.extend(sorted(ind + '@' + k + '=' + esc(v) for k, v in c.attributes.items()))
            dump(c, depth + 1, out)
        elif c.nodeType == c.TEXT_NODE:
            out.append(ind + 'T ' + esc(c.data))
        elif c.nodeType == c.CDATA_SECTION_NODE:
            out.append(ind + 'D ' + esc(c.data))
        elif c.nodeType == c.COMMENT_NODE:
            out.append(ind + 'C ' + esc(c.data))
        elif c.nodeType == c.PROCESSING_INSTRUCTION_NODE:
            out.append(ind + 'P ' + c.target + ' ' + esc(c.data))
out = []
dump(minidom.parse(sys.argv[1]), 0, out)
sys.stdout.buffer.write(''.join(l + '\n' for l in out).encode('utf-8'))
)";

TEST(WriterTest, SavedDocumentsPassXmllintAndReadBackAsTheSameTree) {
    scratch_directory dir;
    const std::string dumper = dir.path() + "dump.py";
    // The unnamed stream is destroyed at the end of the statement, so the script is complete on
    // disk before Python opens it.
    std::ofstream(dumper) << minidom_dumper;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        // The seeds take turns: 3 gives ISO-8859-1, 1 gives a declared UTF-8, and 2 leaves the
        // encoding unset, so files without a declaration are covered too.
        bool latin1 = seed % 3 == 0;
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto doc = NewDocument();
        if (latin1)
            doc->encoding("ISO-8859-1");
        else if (seed % 3 == 1)
            doc->encoding("UTF-8");
        TreeGenerator(seed, latin1).fill(*doc);
        std::string expected;
        // Taken from the tree in memory, so it does not depend on the writer, and both readers are
        // held to it.
        Dump(*doc, 0, expected);

        const std::string path = dir.path() + "doc" + std::to_string(seed) + ".xml";
        Save(*doc, path);
        auto lint = run_program({"/usr/bin/xmllint", "--noout", path});
        EXPECT_TRUE(lint.succeeded()) << file_contents(path);
        auto minidom = run_program({"/usr/bin/python3", dumper, path});
        // Without a successful run there is no dump worth comparing, so the test stops here, while
        // a complaint from xmllint lets it go on.
        ASSERT_TRUE(minidom.succeeded()) << file_contents(path);
        EXPECT_EQ(minidom.output, expected) << file_contents(path);

        // Our own parser reads back the same tree.
        std::ifstream in(path, std::ios::binary);
        // Loaded into a new document, so nothing of the generated tree can stand in for what the
        // parser failed to read.
        auto again = NewDocument();
        zel::null_progress progress;
        again->load(in, progress);
        std::string reread;
        Dump(*again, 0, reread);
        EXPECT_EQ(reread, expected);
    }
}

} // namespace
} // namespace xml
