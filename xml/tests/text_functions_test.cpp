/*
 * Checks the functions that take XML text apart and put it together: line ends, references,
 * escaping, tags, attributes, declaration words and parameter entities. Many of them change the
 * string they are given, either rewriting it or cutting a piece off its front, so the table loops
 * copy the input to a local first and some tests also check what is left over. Escaping is tested
 * together with the reading functions, because its real requirement is that the original value
 * comes back.
 */
#include "xml/text_functions.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/tests/support/thrown_message.h"
#include "xml/dom_exception.h"

namespace {

using namespace xml;
using test_support::message_of;

TEST(TextFunctions, CharacterDataIsNormalisedAndExpanded) {
    // "\r\r\n\n" is a lone "\r", a "\r\n" pair and a lone "\n", hence three line feeds. Replacing
    // "\r" without looking for the pair would give four.
    const std::pair<std::string, std::string> line_ends[] = {
        {"a\r\nb\rc\n", "a\nb\nc\n"},
        {"\r\r\n\n", "\n\n\n"},
        {"none", "none"},
    };
    for (const auto& c : line_ends) {
        std::string text = c.first;
        NormaliseLineEnds(text);
        EXPECT_EQ(text, c.second);
    }

    // What stays untouched matters as much as what changes, since an unknown reference must not
    // lose text. In "&#x0x41;" the digits may carry their own 0x prefix: the result is "A",
    // whereas stopping at the 0 would give a zero code. "&amp;#65;" ends as "&#65;" because the
    // scan moves on past the "&" it has written.
    const std::pair<std::string, std::string> references[] = {
        {"x &lt; y &amp;amp; z", "x < y &amp; z"}, // an expansion is not expanded again
        {"&gt;&apos;&quot;", ">'\""},
        {"&nbsp;&#0;&;&#;&#x;", "&nbsp;&#0;&;&#;&#x;"}, // unknown, zero and empty stay
        {"&#65;&#x41;&#9;", "AA\t"},
        {"&#x20AC;&#128512;", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"&#65junk;&#x0x41;", "AA"},      // digits as far as they go
        {"&#1114112;&#x110000;b", "b"},   // above U+10FFFF: nothing written
        {"a & b &lt; c", "a & b &lt; c"}, // the first ";" ends "& b &lt;"
        {"&lt;&amp no semicolon &gt", "<&amp no semicolon &gt"},
        {"&amp;#65;", "&#65;"},
    };
    for (const auto& c : references) {
        std::string text = c.first;
        ExpandEntities(text);
        EXPECT_EQ(text, c.second) << c.first;
    }
}

// Were "<" replaced before "&", the new "&lt;" would itself be escaped to "&amp;lt;" and no longer
// read back as "<".
TEST(TextFunctions, EscapingReplacesAmpersandsFirst) {
    std::string text = "a<b & \"c\" 'd' >";
    EscapeText(text);
    EXPECT_EQ(text, "a&lt;b &amp; &quot;c&quot; &apos;d&apos; &gt;");
    std::string expanded = text;
    ExpandEntities(expanded);
    EXPECT_EQ(expanded, "a<b & \"c\" 'd' >");
}

// Each escaped form reads back, through the reader's own steps for its kind, as what was
// escaped.
TEST(TextFunctions, EscapedTextAndAttributeValuesReadBackUnchanged) {
    struct Case {
        std::string value;
        std::string text;      // escaped as character data
        std::string attribute; // escaped as an attribute value
    };
    // A "\r" becomes a reference in both forms, since a literal one would be read as a line feed.
    // Tabs and line feeds need that only in attributes, where literal white space is read as
    // blanks. A value that already looks escaped, such as "a&lt;b", has its "&" escaped again, or
    // it would come back as "a<b".
    const Case cases[] = {
        {"a&lt;b", "a&amp;lt;b", "a&amp;lt;b"},
        {"x\r\ny\rz", "x&#13;\ny&#13;z", "x&#13;&#10;y&#13;z"},
        {"\t a\n", "\t a\n", "&#9; a&#10;"},
        {"<'\">&", "&lt;&apos;&quot;&gt;&amp;", "&lt;&apos;&quot;&gt;&amp;"},
        {"\x7f\xc2\x85\xe2\x80\xa8", "\x7f\xc2\x85\xe2\x80\xa8", "\x7f\xc2\x85\xe2\x80\xa8"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.value;
        EscapeText(text);
        EXPECT_EQ(text, c.text) << c.value;
        // Line ends go first: after expansion, "&#13;" would already be a "\r" and would then be
        // turned into "\n".
        NormaliseLineEnds(text);
        ExpandEntities(text);
        EXPECT_EQ(text, c.value);
        std::string attribute = c.value;
        EscapeAttributeValue(attribute);
        EXPECT_EQ(attribute, c.attribute) << c.value;
        // For attributes a single call does both steps, white space and references.
        NormaliseAttributeValue(attribute);
        EXPECT_EQ(attribute, c.value);
    }
}

TEST(TextFunctions, AttributeValuesReadAsXmlReadsThem) {
    // "c\r\nd" gives a single blank, not two. White space that comes from a reference has to
    // survive, so blanks may replace only what stood literally in the source.
    const std::pair<std::string, std::string> cases[] = {
        {"a\tb\nc\r\nd\re", "a b c d e"},              // literal white space: blanks
        {"&#9;&#10;&#13;&#x20;", "\t\n\r "},           // references to it: kept
        {"x&amp;y &lt;&gt;&quot;&apos;", "x&y <>\"'"}, // the five
        {"&unknown; &amp;lt;", "&unknown; &lt;"},
        {"\v", "\v"}, // no XML white space
    };
    for (const auto& c : cases) {
        std::string value = c.first;
        NormaliseAttributeValue(value);
        EXPECT_EQ(value, c.second) << c.first;
    }
}

// The position is a byte offset, not a count of characters: in the D7FF case three bytes and a
// blank come before the surrogate, so it is found at 4.
TEST(TextFunctions, CharactersXmlCannotCarryAreFound) {
    struct Case {
        std::string text;
        std::size_t position;
        char32_t code;
    };
    const std::size_t none = DOMString::npos;
    // The string with a zero byte is built with its length, 3, because construction from the bare
    // literal would stop after "a" and test nothing.
    const Case cases[] = {
        {"plain \t\n\r text \x7f", none, 0},
        {std::string("a\0b", 3), 1, 0},
        {"ab\x01", 2, 1},
        {"\x1f", 0, 0x1f},
        {"x\x0b", 1, 0x0b},
        {"\xed\x9f\xbf \xed\xa0\x80", 4, 0xD800}, // U+D7FF passes, a surrogate not
        {"\xed\xbf\xbf", 0, 0xDFFF},
        {"\xef\xbf\xbd\xef\xbf\xbe", 3, 0xFFFE}, // U+FFFD passes
        {"\xef\xbf\xbf", 0, 0xFFFF},
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", none, 0}, // U+10000 and U+10FFFF
        {"\xef\xbf", none, 0},                         // cut short: not a character at all
    };
    for (const Case& c : cases) {
        const UnwritableCharacter found = FindUnwritableCharacter(c.text);
        EXPECT_EQ(found.position, c.position) << c.text;
        // With nothing found there is no character to report, so the code is compared only for a
        // real position.
        if (c.position != none) {
            EXPECT_EQ(found.code, c.code) << c.text;
        }
    }
}

TEST(TextFunctions, StartTagsSplitIntoNameAttributesAndMark) {
    struct Case {
        std::string tag;
        std::string name;
        std::string attributes;
        bool self_closing;
    };
    // The tag comes without its angle brackets. White space around the name and before the closing
    // "/" goes, but white space inside the attributes stays as it was, blanks around "=" and line
    // feeds included, for ParseAttribute to deal with. A lone "/" has an empty name and still
    // counts as self-closing.
    const Case cases[] = {
        {"br/", "br", "", true},
        {"a x='1' /", "a", "x='1'", true},
        {" a\tx = \"1\"\n y='2' ", "a", "x = \"1\"\n y='2'", false},
        {"a", "a", "", false},
        {"", "", "", false},
        {"/", "", "", true},
    };
    for (const Case& c : cases) {
        SplitTagResult split = SplitTag(c.tag);
        EXPECT_EQ(split.name, c.name) << c.tag;
        EXPECT_EQ(split.attributes, c.attributes) << c.tag;
        EXPECT_EQ(split.self_closing, c.self_closing) << c.tag;
    }
}

TEST(TextFunctions, AttributePairsAreTakenOneByOne) {
    std::string attributes = "a  =  \"1\" b='2'";
    // The pair is cut off the front of the string, so repeated calls walk through the attributes:
    // after this one, b='2' is what remains to be read.
    AttributePair first = ParseAttribute(attributes);
    EXPECT_EQ(first.name, "a");
    EXPECT_EQ(first.value, "1");
    AttributePair second = ParseAttribute(attributes);
    EXPECT_EQ(second.name, "b");
    EXPECT_EQ(second.value, "2");
    // An empty name, not an exception, marks the end, and white space alone counts as the end too.
    EXPECT_EQ(ParseAttribute(attributes).name, "");

    struct Case {
        std::string attributes;
        std::string outcome; // name=value, or the message
    };
    // In a=x"y" the stray text before the first quote is passed over, while a=1 has no quote at
    // all and is refused. Only the kind of quote that opened a value closes it, so double quotes
    // may stand inside single ones. References stay unexpanded here: "&amp;" comes back as
    // written.
    const Case cases[] = {
        {"a=x\"y\"", "a=y"},
        {"a='say \"hi\"' ", "a=say \"hi\""},
        {"a=\"&amp;\"", "a=&amp;"},
        {"a\n=\n''", "a="},
        {"   ", "="},
        {"a=\"1", "SyntaxErr : Value for attribute 'a' not end-quoted"},
        {"a", "SyntaxErr : Value for attribute 'a' expected"},
        {"  a b", "SyntaxErr : Value for attribute 'a' expected"},
        {"junk text", "SyntaxErr : Value for attribute 'junk' expected"},
        {"  lone/x", "SyntaxErr : Value for attribute 'lone/x' expected"},
        {"a=1", "SyntaxErr : Value for attribute 'a' not quoted"},
    };
    for (const Case& c : cases) {
        std::string text = c.attributes;
        std::string outcome;
        try {
            // An end of input shows up as "=", the empty name and empty value joined.
            AttributePair pair = ParseAttribute(text);
            outcome = pair.name + "=" + pair.value;
        } catch (const common::malformed_attribute& e) {
            outcome = e.what();
            EXPECT_EQ(text, c.attributes) << "a refusal leaves the text";
        }
        EXPECT_EQ(outcome, c.outcome) << c.attributes;
    }
}

TEST(TextFunctions, DeclarationWordsAndQuotedStrings) {
    std::string text = "  !ELEMENT\t r  (a, b)";
    EXPECT_EQ(NextWord(text), "!ELEMENT");
    EXPECT_EQ(NextWord(text), "r");
    // The blanks after a word are taken along with it, so the next reader starts right at "(a,
    // b)". Words end at white space only, which is why the list then splits into "(a," and "b)".
    EXPECT_EQ(text, "(a, b)");
    EXPECT_EQ(NextWord(text), "(a,");
    EXPECT_EQ(NextWord(text), "b)");
    EXPECT_EQ(NextWord(text), "");

    const Location where{4, 2};
    text = "  'a \"b' rest";
    EXPECT_EQ(ReadQuoted(text, where, "ctx"), "a \"b");
    // Unlike NextWord, ReadQuoted leaves the white space that follows, here the blank before
    // "rest".
    EXPECT_EQ(text, " rest");

    // The context passed in goes into the message, and the place travels separately in the
    // exception. In the last row the closing quote is of the other kind, so it does not count.
    const std::pair<std::string, std::string> refusals[] = {
        {"path", "BadDocument : !DOCTYPE SYSTEM <path> : Expecting quote"},
        {"", "BadDocument : !DOCTYPE SYSTEM <path> : Expecting quote"},
        {"\"path", "BadDocument : !DOCTYPE SYSTEM <path> : Unmatched quotes, expecting '\"'"},
        {"'path\"", "BadDocument : !DOCTYPE SYSTEM <path> : Unmatched quotes, expecting '''"},
    };
    for (const auto& c : refusals) {
        std::string declaration = c.first;
        try {
            ReadQuoted(declaration, where, "!DOCTYPE SYSTEM <path>");
            // Reached only when nothing was thrown; without it a missing refusal would go
            // unnoticed.
            ADD_FAILURE() << c.first;
        } catch (const exceptions::BadDocument& e) {
            EXPECT_EQ(std::string(e.what()), c.second);
            EXPECT_EQ(e.location(), where);
        }
    }
}

TEST(TextFunctions, ParameterEntitiesExpandIncludingWhatTheyInsert) {
    const std::map<std::string, std::string> entities = {
        {"inner", "x|y"},
        {"outer", "(%inner;|z)"},
        {"pct", "%"},
        {"empty", ""},
    };
    // Here the inserted text is scanned again, unlike in ExpandEntities. "%outer;" becomes
    // "(%inner;|z)" and then "(x|y|z)". A name that is not in the map, or one without its ";",
    // stays as it is and does not stop the references after it.
    const std::pair<std::string, std::string> cases[] = {
        {"<!ELEMENT r %outer;>", "<!ELEMENT r (x|y|z)>"},
        {"%unknown; %inner;", "%unknown; x|y"},
        {"%inner", "%inner"},
        {"%pct;inner;", "x|y"}, // the scan resumes at the inserted "%"
        {"a%empty;b%empty;", "ab"},
        {"%inner;%inner;", "x|yx|y"},
    };
    for (const auto& c : cases) {
        std::string text = c.first;
        ExpandParameterEntities(text, entities);
        EXPECT_EQ(text, c.second) << c.first;
    }
}

// A reference met again inside its own expansion would expand forever, and nested references
// grow exponentially: both are refused instead.
TEST(TextFunctions, ParameterEntityExpansionIsBounded) {
    const Location where{2, 9};
    // Each level holds the one below twice, so e0 has 8 characters, e1 has 16 and e30 would have 8
    // * 2^30, over eight thousand million. No entity here refers to itself, so only a limit on
    // size can stop it.
    std::map<std::string, std::string> exponential;
    exponential["e0"] = "abcdefgh";
    for (int i = 1; i <= 30; ++i) {
        const std::string below = "%e" + std::to_string(i - 1) + ";";
        exponential["e" + std::to_string(i)] = below + below;
    }
    struct Case {
        std::map<std::string, std::string> entities;
        std::string text;
        std::string message;
    };
    // In the second case the cycle runs a, b, c and back to a. The message names the entity that
    // is met again while its own expansion is still open.
    const Case cases[] = {
        {{{"a", "x%a;"}}, "%a;", "BadDocument : Parameter entity refers to itself : a"},
        {{{"a", "%b;"}, {"b", "(%c;)"}, {"c", "%a;"}},
         "<%a;>",
         "BadDocument : Parameter entity refers to itself : a"},
        {exponential, "%e30;", "BadDocument : Parameter entity expansion too large"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        try {
            ExpandParameterEntities(text, c.entities, where);
            ADD_FAILURE() << c.text;
        } catch (const exceptions::BadDocument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.location(), where);
        }
    }
    // The same entity used twice side by side is no cycle, nor is one used in another's
    // expansion after that expansion has been passed.
    std::string text = "%a;%b;";
    // "%a;" gives "1" and is finished; "%b;" gives "%a;2" and then "12", so the whole is "112".
    // Refusing a name merely because it had been seen before would break this.
    ExpandParameterEntities(text, {{"a", "1"}, {"b", "%a;2"}});
    EXPECT_EQ(text, "112");
}

TEST(TextFunctions, EndTags) {
    // The position is that of the "/", so "  /a" gives 2. The slash must be the first thing that
    // is not white space: "a/" is no end tag, and then the position is 0.
    const std::tuple<std::string, bool, std::size_t, std::string> cases[] = {
        {"/ name junk", true, 0, "name"},
        {"  /a", true, 2, "a"},
        {"/", true, 0, ""},
        {"/  ", true, 0, ""},
        {"a/", false, 0, ""},
        {"   ", false, 0, ""},
    };
    for (const auto& c : cases) {
        EndTagCheck check = IsEndTag(std::get<0>(c));
        EXPECT_EQ(check.is_end_tag, std::get<1>(c)) << std::get<0>(c);
        EXPECT_EQ(check.position, std::get<2>(c)) << std::get<0>(c);
        // EndTagName shortens the string to the bare name and is tried only on real end tags.
        // Anything after the name, like "junk", is dropped.
        if (check.is_end_tag) {
            std::string tag = std::get<0>(c);
            EndTagName(tag);
            EXPECT_EQ(tag, std::get<3>(c));
        }
    }
}

TEST(TextFunctions, SmallHelpers) {
    // A vertical tab counts as space here, although NormaliseAttributeValue keeps it as an
    // ordinary character.
    EXPECT_FALSE(HasNonSpace(" \t\r\n\v"));
    EXPECT_FALSE(HasNonSpace(""));
    EXPECT_TRUE(HasNonSpace(" x "));

    std::string text = "head tail";
    // The character at the cut is dropped as well: cutting at 4 returns "head" and leaves "tail"
    // without the blank. With npos the whole string is returned and nothing stays behind.
    EXPECT_EQ(CutHead(text, 4), "head");
    EXPECT_EQ(text, "tail");
    EXPECT_EQ(CutHead(text, std::string::npos), "tail");
    EXPECT_EQ(text, "");

    EXPECT_EQ(FormatValidElements({}), "(no valid elements)");
    EXPECT_EQ(FormatValidElements({"a"}), "a");
    EXPECT_EQ(FormatValidElements({"a", "b?", "c*"}), "a\nb?\nc*");

    EXPECT_EQ(IntToString(-5), "-5");
    EXPECT_EQ(IntToString(0), "0");
    // The smallest value has no positive counterpart in 32 bits, so a conversion that first
    // negates its argument would overflow here.
    EXPECT_EQ(IntToString(INT32_MIN), "-2147483648");
    EXPECT_EQ(IntToString(INT32_MAX), "2147483647");

    // Surrogates are written like any other three-byte value; nothing above U+10FFFF.
    EXPECT_EQ(Utf32ToUtf8({0x7F, 0x80, 0x7FF, 0x800, 0xD800, 0xFFFF, 0x10000, 0x10FFFF, 0x110000}),
              "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF"
              "\xBF");
}

} // namespace
