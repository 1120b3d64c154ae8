/*
 * Feeds short in-memory documents to an InputScanner and checks the pieces it cuts them into,
 * where they start, which encoding decodes them and what the progress sink hears. A scanner has to
 * be opened on a stream and a sink first; then text and markup are read in turn, and atEnd is
 * asked before markup because markup must start with '<'. Scan and Pass run that loop for the
 * tests, the first collecting tokens, the second reporting progress on the way. Lines and columns
 * start at 1, and columns count input bytes.
 */
#include "xml/input_scanner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "foundation/log/logger.h"
#include "xml/dom_exception.h"

namespace {

using namespace xml;

// The text of a markup token leaves out the enclosing '<' and '>', yet its position is that of the
// '<': in "<a><b>" the second token is "b" at 1,4.
struct Token {
    char kind; // 'T' text, 'M' markup
    std::string text;
    int line;
    int column;
};

bool operator==(const Token& a, const Token& b) {
    return a.kind == b.kind && a.text == b.text && a.line == b.line && a.column == b.column;
}

std::ostream& operator<<(std::ostream& out, const Token& t) {
    return out << t.kind << "[" << t.text << "]@" << t.line << "," << t.column;
}

// Reads the input the way the parser does: text, then markup, until the end.
std::vector<Token> Scan(const std::string& input) {
    std::istringstream in(input);
    zel::null_progress progress;
    InputScanner scanner;
    scanner.open(in, progress);
    std::vector<Token> tokens;
    while (!scanner.atEnd()) {
        std::string text = scanner.readText();
        // Text is empty where markup follows directly, as at the start of "<a><b>" and between its
        // tags. Such gaps yield no token.
        if (!text.empty()) {
            tokens.push_back(
                {'T', text, scanner.tokenLocation().line, scanner.tokenLocation().column});
        }
        // The text may have run to the end of the input, and readMarkup would then throw
        // BadDocument.
        if (scanner.atEnd()) {
            break;
        }
        std::string markup = scanner.readMarkup();
        tokens.push_back(
            {'M', markup, scanner.tokenLocation().line, scanner.tokenLocation().column});
    }
    return tokens;
}

TEST(InputScanner, TokenBoundariesAndPositions) {
    struct Case {
        std::string input;
        std::vector<Token> tokens;
    };
    // The columns can be checked by counting. In the second row the CDATA section takes 9 + 3 + 3
    // bytes, so z stands at 16. A tab is one column and a line feed starts the next line, which
    // puts the '<' after "ab\n\tcd" at 2,4. A carriage return stays in the text.
    const Case cases[] = {
        // Comments, CDATA sections and internal subsets may hold ">".
        {"<!-- a > b -->", {{'M', "!-- a > b --", 1, 1}}},
        {"<![CDATA[x>y]]>z", {{'M', "![CDATA[x>y]]", 1, 1}, {'T', "z", 1, 16}}},
        {"<!DOCTYPE r [ <!ELEMENT r EMPTY> ]>", {{'M', "!DOCTYPE r [ <!ELEMENT r EMPTY> ]", 1, 1}}},
        {"<!DOCTYPE r SYSTEM 'r.dtd'><r/>",
         {{'M', "!DOCTYPE r SYSTEM 'r.dtd'", 1, 1}, {'M', "r/", 1, 28}}},
        // A processing instruction ends at its first ">".
        {"<?pi a>b?>", {{'M', "?pi a", 1, 1}, {'T', "b?>", 1, 8}}},
        // The comment markers may not overlap.
        {"<!-->x-->", {{'M', "!-->x--", 1, 1}}},
        {"<!---->", {{'M', "!----", 1, 1}}},
        {"<![CDATA[]]>", {{'M', "![CDATA[]]", 1, 1}}},
        {"<![CDATA[]]]>]]>", {{'M', "![CDATA[]]]", 1, 1}, {'T', "]]>", 1, 14}}},
        // Too short to be judged a comment yet, so the ">" ends it.
        {"<!->x", {{'M', "!-", 1, 1}, {'T', "x", 1, 5}}},
        {"<a><b>", {{'M', "a", 1, 1}, {'M', "b", 1, 4}}},
        {"<>", {{'M', "", 1, 1}}},
        {"ab\n\tcd<e\nf>g", {{'T', "ab\n\tcd", 1, 1}, {'M', "e\nf", 2, 4}, {'T', "g", 3, 3}}},
        {"x\r\n<a>", {{'T', "x\r\n", 1, 1}, {'M', "a", 2, 1}}},
        // The end of input ends an unterminated construct.
        {"<a", {{'M', "a", 1, 1}}},
        {"<!-- x > y", {{'M', "!-- x > y", 1, 1}}},
        {"<!DOCTYPE r [ <!ELEMENT r EMPTY>", {{'M', "!DOCTYPE r [ <!ELEMENT r EMPTY>", 1, 1}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scan(c.input), c.tokens) << c.input;
    }
}

TEST(InputScanner, MarkupMustStartWithLessThan) {
    // All three inputs are at their end when the refused call comes. The error gives the reading
    // position, not the start of the last token: in the third row x starts at 1,4 and the error is
    // at 1,5.
    const std::pair<std::string, Location> cases[] = {
        {"", {1, 1}},
        {"ab\n", {2, 1}},
        {"<a>x", {1, 5}},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.first);
        zel::null_progress progress;
        InputScanner scanner;
        scanner.open(in, progress);
        scanner.readText();
        if (!scanner.atEnd()) {
            scanner.readMarkup();
            scanner.readText();
        }
        try {
            scanner.readMarkup();
            ADD_FAILURE() << c.first;
        } catch (const exceptions::BadDocument& e) {
            EXPECT_EQ(std::string(e.what()), "BadDocument : Expected '<'");
            EXPECT_EQ(e.location(), c.second) << c.first;
        }
    }
}

TEST(InputScanner, MarkupKinds) {
    struct Case {
        std::string markup;
        bool (*test)(const std::string&);
        void (*strip)(std::string&);
        bool is_kind;
        std::string stripped;
    };
    // The opening and closing marks may not share characters: "!----" is "!--" plus "--", an empty
    // comment, while "!---" is one dash short. For the same reason a lone "?" is no processing
    // instruction. DOCTYPE is matched by case, and stripping it keeps the blank before the name.
    const Case cases[] = {
        {"!--x--", IsComment, StripComment, true, "x"},
        {"!----", IsComment, StripComment, true, ""},
        {"!---", IsComment, StripComment, false, ""},
        {"!-- x -", IsComment, StripComment, false, ""},
        {"![CDATA[a]]", IsCData, StripCData, true, "a"},
        {"![CDATA[]]", IsCData, StripCData, true, ""},
        {"![CDATA[]", IsCData, StripCData, false, ""},
        {"!DOCTYPE r", IsDoctype, StripDoctype, true, " r"},
        {"!DOCTYPE", IsDoctype, StripDoctype, true, ""},
        {"!DOCTYP", IsDoctype, StripDoctype, false, ""},
        {"!doctype r", IsDoctype, StripDoctype, false, ""},
        {"??", IsProcessingInstruction, StripProcessingInstruction, true, ""},
        {"?pi d?", IsProcessingInstruction, StripProcessingInstruction, true, "pi d"},
        {"?", IsProcessingInstruction, StripProcessingInstruction, false, ""},
        {"?pi a", IsProcessingInstruction, StripProcessingInstruction, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.test(c.markup), c.is_kind) << c.markup;
        // The strip functions are run only on markup of their own kind, so the last column means
        // nothing in the refused rows.
        if (c.is_kind) {
            std::string text = c.markup;
            c.strip(text);
            EXPECT_EQ(text, c.stripped) << c.markup;
        }
    }
}

TEST(InputScanner, ByteOrderMarksChooseTheEncoding) {
    const std::string valid = ". Valid encodings are ISO-8859-1, UTF-8.";
    // The explicit lengths keep the zero bytes, which would otherwise end the strings early. FF FE
    // begins both little-endian marks, so the last row gets its right name only if the two zeros
    // behind it are considered as well.
    const std::pair<std::string, std::string> refused[] = {
        {std::string("\xFF\xFE<\0a\0", 6), "UTF-16LE"},
        {std::string("\xFE\xFF\0<\0a", 6), "UTF-16BE"},
        {std::string("\0\0\xFE\xFF", 4), "UTF-32BE"},
        {std::string("\xFF\xFE\0\0", 4), "UTF-32LE"},
    };
    for (const auto& c : refused) {
        std::istringstream in(c.first);
        zel::null_progress progress;
        InputScanner scanner;
        try {
            scanner.open(in, progress);
            ADD_FAILURE() << c.second;
        } catch (const exceptions::BadDocument& e) {
            EXPECT_EQ(std::string(e.what()),
                      "BadDocument : Bad encoding '" + c.second + "' (BOM detected)" + valid);
            EXPECT_EQ(e.location(), (Location{1, 1}));
        }
    }

    // The UTF-8 mark stays in the input as text.
    EXPECT_EQ(Scan("\xEF\xBB\xBFx<a>"),
              (std::vector<Token>{{'T', "\xEF\xBB\xBFx", 1, 1}, {'M', "a", 1, 5}}));
    // A sequence cut off at the end of the input is lost.
    EXPECT_TRUE(Scan("\xEF\xBB").empty());
}

TEST(InputScanner, SelectedCodecDecodesWhatFollows) {
    std::istringstream in("\xE9xy<\xE9>\xC3\xA9");
    zel::null_progress progress;
    InputScanner scanner;
    scanner.open(in, progress);
    EXPECT_EQ(scanner.readText(), "\xEF\xBF\xBDxy"); // not UTF-8: repaired
    // Selected first: the operands of a comparison are evaluated in no fixed order.
    const codec* selected = &scanner.selectEncoding("iso-8859-1", "");
    EXPECT_EQ(selected, scanner.codecs().current());
    // The byte E9, repaired a moment ago, is now U+00E9 and comes out in its UTF-8 form.
    EXPECT_EQ(scanner.readMarkup(), "\xC3\xA9");
    // As UTF-8 these two input bytes would be one character. Under the selected codec they are
    // two, U+00C3 and U+00A9, and each takes two bytes in the result.
    EXPECT_EQ(scanner.readText(), "\xC3\x83\xC2\xA9");
    try {
        scanner.selectEncoding("latin1", "");
        ADD_FAILURE();
    } catch (const exceptions::BadDocument& e) {
        EXPECT_EQ(std::string(e.what()),
                  "BadDocument : Bad encoding 'latin1'. Valid encodings are ISO-8859-1, UTF-8.");
        // The error points at the start of the last token, the text behind the '>'. The reading
        // position is already 1,9.
        EXPECT_EQ(e.location(), (Location{1, 7}));
    }
    // A refused name leaves the earlier selection in force.
    EXPECT_EQ(scanner.codecs().current()->name(), "ISO-8859-1");
}

// Remembers every percentage it is given and asks to stop once it has seen enough.
class RecordingProgress : public zel::basic_null_progress<zel::progress> {
public:
    explicit RecordingProgress(std::size_t stop_after) : stop_after_(stop_after) {}
    void set_percentage(double percent) override { seen.push_back(percent); }
    // Turns false with the value that fills the quota. Tests that must run to the end pass 1000,
    // more than steps of a whole percent can produce.
    bool should_continue() const override { return seen.size() < stop_after_; }
    std::vector<double> seen;

private:
    std::size_t stop_after_;
};

std::size_t Pass(InputScanner& scanner) {
    std::size_t passes = 0;
    while (!scanner.atEnd()) {
        ++passes;
        scanner.updateProgress();
        scanner.readText();
        if (!scanner.atEnd()) {
            scanner.readMarkup();
        }
    }
    // The calls in the loop come before the reads, so only this one sees the end position. Without
    // it the 4000-byte input would be last measured at 3992 bytes, 99.8 percent.
    scanner.updateProgress();
    return passes;
}

TEST(InputScanner, ProgressMovesByWholePercentsAndMayStop) {
    std::string input;
    for (int i = 0; i < 500; ++i) {
        input += "text<e/>"; // 8 bytes a pass: 0.2 percent
    }
    {
        std::istringstream in(input);
        RecordingProgress progress(1000);
        InputScanner scanner;
        scanner.open(in, progress);
        EXPECT_EQ(Pass(scanner), 500u);
        ASSERT_FALSE(progress.seen.empty());
        EXPECT_EQ(progress.seen.back(), 100.0);
        double last = 0;
        for (double percent : progress.seen) {
            // Because last starts at 0, the first report must also be at 1 percent or more.
            EXPECT_GE(percent - last, 1.0);
            last = percent;
        }
    }
    {
        // The stream's position counts, not only what this scanner read.
        std::istringstream in("0123456789<e/>");
        in.seekg(10);
        RecordingProgress progress(1000);
        InputScanner scanner;
        scanner.open(in, progress);
        scanner.updateProgress();
        // The input has 14 bytes and seekg skipped 10, so about 71.4 percent is reported before a
        // token is read.
        EXPECT_EQ(progress.seen, (std::vector<double>{10 * 100.0 / 14}));
    }
    {
        std::istringstream in(input);
        RecordingProgress progress(3);
        InputScanner scanner;
        scanner.open(in, progress);
        try {
            Pass(scanner);
            ADD_FAILURE() << "not stopped";
        } catch (const exceptions::LoadAborted& e) {
            EXPECT_EQ(std::string(e.what()), "LoadAborted");
            EXPECT_EQ(e.location(), Location{});
        }
        // The value that ends the load is still recorded, and none follows it.
        EXPECT_EQ(progress.seen.size(), 3u);
    }
}

// A stream without positions has no size: the percentage stays 0 and the sink hears nothing.
TEST(InputScanner, UnmeasuredInputReportsNoProgress) {
    class Unseekable : public std::streambuf {
    public:
        // The read area points into text_, so the buffer object must stay in place. No seek
        // function is overridden, and the std::streambuf defaults report failure, which leaves the
        // scanner without a size.
        explicit Unseekable(std::string text) : text_(std::move(text)) {
            setg(&text_[0], &text_[0], &text_[0] + text_.size());
        }

    private:
        std::string text_;
    };
    Unseekable buffer("a<b>c<d/>");
    std::istream in(&buffer);
    RecordingProgress progress(1000);
    InputScanner scanner;
    scanner.open(in, progress);
    Pass(scanner);
    EXPECT_TRUE(progress.seen.empty());

    std::istringstream empty("");
    // The same scanner is opened again on another stream. Zero bytes give no percentage either;
    // Pass skips its loop here and makes just the final updateProgress call.
    scanner.open(empty, progress);
    Pass(scanner);
    EXPECT_TRUE(progress.seen.empty());
}

} // namespace
