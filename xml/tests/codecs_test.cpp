/*
 * Checks the UTF-8 and Latin-1 codecs and the registry that finds them by name. Valid input is
 * compared with independent implementations, Python for UTF-8 and iconv for Latin-1, so these
 * tests need both programs on the machine. Damaged input is compared with tables written out by
 * hand, because the replacement rules are this library's own. The last tests cover how encoding
 * names are matched and what happens when a codec is registered twice.
 */
#include "xml/codecs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scratch_directory.h"
#include "library/tests/support/python_oracle.h"
#include "xml/text_functions.h"

namespace {

using namespace xml;
using library_test::HexBytes;

// Takes int so that values above 0x7F can be listed without a narrowing error where char is
// signed. Bytes are appended one at a time, so a zero byte is kept and does not end the string.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

std::string Iconv(const std::string& from, const std::string& to, const std::string& bytes) {
    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "input";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before iconv opens it. Going through a file also keeps arbitrary bytes off the command
    // line.
    std::ofstream(path, std::ios::binary) << bytes;
    return test_support::shell_output("iconv -f " + from + " -t " + to + " " + path);
}

// Valid UTF-8 (NUL aside, which the decoder refuses on purpose): the code points agree with
// Python's strict decoder and our writing of them with Python's encoder.
TEST(Codecs, ValidUtf8AgreesWithPython) {
    // The edges of the encoded lengths: 0x7F and 0x80 lie on either side of one and two bytes,
    // 0x7FF and 0x800 of two and three, 0xFFFF and 0x10000 of three and four. 0xD7FF and 0xE000
    // enclose the surrogates.
    std::vector<std::u32string> texts = {
        {0x1, 0x7F, 0x80, 0x7FF, 0x800},
        {0xD7FF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF},
        {0x10000, 0x10FFFF, 0x41, 0xE9, 0x20AC, 0x1F600},
    };
    // A fixed seed, so a failure can be repeated on the same build.
    std::mt19937 random(36);
    std::uniform_int_distribution<std::uint32_t> plane(0, 16);
    for (int i = 0; i < 200; ++i) {
        std::u32string text;
        for (int k = 0; k < 8; ++k) {
            // Each length class equally often.
            const std::uint32_t limits[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
            std::uint32_t limit = limits[random() % 4];
            std::uint32_t code_point =
                std::uniform_int_distribution<std::uint32_t>(1, limit)(random);
            // Surrogates cannot be encoded in UTF-8 and Python's strict decoder would raise, so
            // they are shifted below the range: 0xD800 becomes 0xD000 and 0xDFFF becomes 0xD7FF.
            if (code_point >= 0xD800 && code_point <= 0xDFFF) {
                code_point -= 0x800;
            }
            text += static_cast<char32_t>(code_point);
        }
        texts.push_back(text);
    }
    std::vector<std::string> arguments;
    for (const auto& text : texts) {
        std::string code_points;
        for (char32_t c : text) {
            code_points += (code_points.empty() ? "" : ",") + std::to_string(c);
        }
        // One argument carries both directions, as hex bytes, a colon and decimal code points:
        // U+00E9 alone is c3a9:233.
        arguments.push_back(HexBytes(Utf32ToUtf8(text)) + ":" + code_points);
    }
    const std::string answers = test_support::run_python(
        "import sys\n"
        "for a in sys.argv[1:]:\n"
        "    h, c = a.split(':')\n"
        "    decoded = ','.join(str(ord(x)) for x in bytes.fromhex(h).decode('utf-8', 'strict'))\n"
        "    encoded = ''.join(chr(int(x)) for x in c.split(',')).encode('utf-8').hex()\n"
        "    print(decoded + ' ' + encoded)\n",
        arguments);
    std::istringstream lines(answers);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string decoded, encoded;
        // Python prints two words for each argument. If it stops early, for instance because
        // strict decoding raised, the read fails and the test ends here instead of comparing empty
        // strings.
        ASSERT_TRUE(lines >> decoded >> encoded);
        const std::string bytes = Utf32ToUtf8(texts[i]);
        EXPECT_EQ(HexBytes(bytes), encoded) << arguments[i];
        DecodedUtf8 ours = DecodeUtf8(bytes);
        EXPECT_EQ(ours.code_points, texts[i]) << arguments[i];
        EXPECT_EQ(arguments[i].substr(arguments[i].find(':') + 1), decoded);
        EXPECT_TRUE(ours.tail.empty());
        EXPECT_EQ(utf8().decode(bytes), bytes);
    }
}

TEST(Codecs, InvalidUtf8BecomesReplacementCharacters) {
    constexpr char32_t bad = 0xFFFD;
    struct Case {
        std::string bytes;
        std::u32string code_points;
        // The bytes of a sequence that the end of the input cut short. They are handed back and
        // not replaced, so a caller reading in pieces can put them before the next piece.
        std::string tail;
    };
    // A sequence of full length whose continuation bytes are well formed but whose value is
    // forbidden gives one replacement for the whole. With a bad continuation byte, the lead alone
    // is replaced and decoding resumes at the next byte: in E2 82 41 42, E2 gives one replacement,
    // 82 is then a stray byte and gives another, and 41 42 come through.
    const Case cases[] = {
        {Bytes({0xC3, 0xA9}), {0xE9}, ""},
        {Bytes({0xC0, 0x80}), {bad}, ""},             // overlong NUL
        {Bytes({0xE0, 0x80, 0x80}), {bad}, ""},       // overlong three-byte form
        {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), {bad}, ""}, // overlong four-byte form
        {Bytes({0xED, 0xA0, 0x80}), {bad}, ""},       // surrogate
        {Bytes({0xF4, 0x90, 0x80, 0x80}), {bad}, ""}, // above U+10FFFF
        {Bytes({0x41, 0xC3}), {0x41}, Bytes({0xC3})}, // cut off at the end
        {Bytes({0xE2, 0x82}), {}, Bytes({0xE2, 0x82})},
        {Bytes({0xC3, 0x41}), {bad, 0x41}, ""}, // bad continuation: lead only
        {Bytes({0xE2, 0x82, 0x41, 0x42}), {bad, bad, 0x41, 0x42}, ""},
        {Bytes({0x00}), {bad}, ""},
        {Bytes({0x80, 0xBF, 0x41}), {bad, bad, 0x41}, ""},              // stray continuation bytes
        {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80, 0x41}), {bad, 0x41}, ""}, // old five-byte form
        {Bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80, 0x41}), {bad, 0x41}, ""}, // six-byte form
        {Bytes({0xF8, 0x41, 0x42, 0x43, 0x44, 0x45}), {bad, 0x41, 0x42, 0x43, 0x44, 0x45}, ""},
        {Bytes({0xFC, 0x80, 0x80}), {}, Bytes({0xFC, 0x80, 0x80})},
    };
    for (const Case& c : cases) {
        DecodedUtf8 decoded = DecodeUtf8(c.bytes);
        EXPECT_EQ(decoded.code_points, c.code_points) << HexBytes(c.bytes);
        EXPECT_EQ(decoded.tail, c.tail) << HexBytes(c.bytes);
        // The codec drops the tail and writes the rest again as UTF-8.
        EXPECT_EQ(utf8().decode(c.bytes), Utf32ToUtf8(c.code_points)) << HexBytes(c.bytes);
        EXPECT_EQ(utf8().encode(c.bytes), Utf32ToUtf8(c.code_points)) << HexBytes(c.bytes);
    }
}

TEST(Codecs, Latin1AgreesWithIconv) {
    // NUL aside: the UTF-8 decoder takes it for damage, so it is encoded as 0xBF.
    std::string all_bytes;
    for (int b = 1; b < 256; ++b) {
        all_bytes += static_cast<char>(b);
    }
    const std::string as_utf8 = iso8859_1().decode(all_bytes);
    EXPECT_EQ(as_utf8, Iconv("ISO-8859-1", "UTF-8", all_bytes));
    // Both directions are compared with iconv, and the next line closes the round trip.
    EXPECT_EQ(iso8859_1().encode(as_utf8), Iconv("UTF-8", "ISO-8859-1", as_utf8));
    EXPECT_EQ(iso8859_1().encode(as_utf8), all_bytes);

    // What does not fit, and what is not UTF-8 at all, becomes 0xBF.
    EXPECT_EQ(iso8859_1().encode(Utf32ToUtf8({0x41, 0x20AC, 0x1F600, 0xE9})),
              Bytes({0x41, 0xBF, 0xBF, 0xE9}));
    // The stray 0x80 first decodes to U+FFFD, which is above 0xFF and therefore ends as 0xBF like
    // any other character that does not fit.
    EXPECT_EQ(iso8859_1().encode(Bytes({0x41, 0x80, 0x42})), Bytes({0x41, 0xBF, 0x42}));
    EXPECT_EQ(iso8859_1().encode(Bytes({0x00})), Bytes({0xBF}));
    // A sequence cut off at the end is dropped.
    EXPECT_EQ(iso8859_1().encode(Bytes({0x41, 0xFF, 0x42})), "A");
    // Decoding Latin-1 keeps a zero byte, unlike encoding, which has to read its input as UTF-8
    // first.
    EXPECT_EQ(iso8859_1().decode(Bytes({0x00})), Bytes({0x00}));
    EXPECT_EQ(iso8859_1().decode(Bytes({0xE9})), Bytes({0xC3, 0xA9}));
}

TEST(Codecs, NamesMatchAfterLowerCasingAndDroppingHyphens) {
    encodings registry;
    // A new registry knows its codecs but has none selected.
    EXPECT_EQ(registry.current(), nullptr);
    EXPECT_EQ(registry.names(), (std::vector<std::string>{"ISO-8859-1", "UTF-8"}));
    struct Case {
        std::string name;
        std::string codec; // empty when none matches
    };
    // Lower-casing and dropping hyphens turns u-t-f--8 into utf8, which matches. Underscores stay,
    // so UTF_8 matches nothing, and there are no aliases such as latin1.
    const Case cases[] = {
        {"UTF-8", "UTF-8"},
        {"utf8", "UTF-8"},
        {"Utf-8", "UTF-8"},
        {"UTF8", "UTF-8"},
        {"u-t-f--8", "UTF-8"},
        {"ISO-8859-1", "ISO-8859-1"},
        {"iso88591", "ISO-8859-1"},
        {"ISO8859-1", "ISO-8859-1"},
        {"latin1", ""},
        {"UTF_8", ""},
        {"ISO_8859-1", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        auto found = registry.find(c.name);
        EXPECT_EQ(found ? found->name() : std::string(), c.codec) << c.name;
        const codec* selected = registry.select(c.name);
        // select() must give the very codec that find() gives, and null when the name is unknown.
        EXPECT_EQ(selected, found.get()) << c.name;
        if (selected != nullptr) {
            EXPECT_EQ(registry.current(), selected);
        }
    }
    EXPECT_EQ(NormaliseEncodingName("ISO-8859-1"), "iso88591");
    EXPECT_EQ(registry.bad_encoding_message("UTF-16LE", " (BOM detected)"),
              "Bad encoding 'UTF-16LE' (BOM detected). Valid encodings are ISO-8859-1, UTF-8.");
    EXPECT_EQ(registry.bad_encoding_message("latin1", ""),
              "Bad encoding 'latin1'. Valid encodings are ISO-8859-1, UTF-8.");
}

// A codec registered under a name already present replaces the earlier one, also as the current.
TEST(Codecs, RegisteringTheSameNameReplaces) {
    // Its name differs in spelling from UTF-8 but normalises to the same utf8, which is what makes
    // it a replacement. The brackets show which codec did the decoding.
    struct Upper : utf8 {
        std::string name() const override { return "utf-8"; }
        std::string decode(const std::string& bytes) const override { return "[" + bytes + "]"; }
    };
    encodings registry;
    // UTF-8 is selected before the replacement is added, so current() has to follow to the new
    // codec and not stay with the displaced one.
    registry.select("UTF-8");
    registry.add(std::make_shared<Upper>());
    EXPECT_EQ(registry.names(), (std::vector<std::string>{"ISO-8859-1", "utf-8"}));
    EXPECT_EQ(registry.current()->decode("x"), "[x]");
}

} // namespace
