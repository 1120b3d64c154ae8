/*
 * Checks the message table and the formatting built on it. Entries are compared as identities,
 * separately from their texts, and formatted results are compared with literal strings. A last
 * test sends the non-empty texts to a Python script, which chooses arguments and returns its own
 * result; the C++ side then feeds equal arguments to the same text and compares. The number of
 * non-empty texts is pinned in two places, so adding or removing one means changing both.
 */
#include "library/message_catalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scratch_directory.h"
#include "library/tests/support/python_oracle.h"

namespace {

using library_test::HexBytes;

// Copied while this file's static data is initialised, as other areas' tables do.
const MessageId kCopiedAtLoad = Messages[msg::kUnsupportedCastModifier];
// C++ does not settle the order of dynamic initialisation across translation units, so a table
// filled by ordinary run-time initialisation could still be empty at this point. Copying both an
// entry and its text catches that.
const std::string kTextAtLoad = Messages[msg::kUnsupportedCastModifier].str();

TEST(MessageCatalogue, EntriesAreIdentifiedByNumberNotText) {
    // The copy taken during loading must still equal the table's entry, so an identity may not
    // change once it has been handed out.
    EXPECT_EQ(kCopiedAtLoad, Messages[24]);
    EXPECT_EQ(kTextAtLoad, "Unsupported modifier to type casts");

    std::set<const char*> texts;
    std::size_t listed = 0;
    for (std::size_t n = 0; n < kMessageCount; ++n) {
        // Asserted, not expected, because the comparisons below build strings from this pointer.
        ASSERT_NE(Messages[n].text(), nullptr) << n;
        // An entry with an empty text is still a message of its own, distinct from having no
        // message.
        EXPECT_NE(Messages[n], NoMessage()) << n;
        EXPECT_EQ(Messages[n].str(), Messages[n].text()) << n;
        listed += Messages[n].str().empty() ? 0 : 1;
        // Starting at n + 1 compares each pair of entries once and no entry with itself.
        for (std::size_t other = n + 1; other < kMessageCount; ++other) {
            ASSERT_NE(Messages[n], Messages[other]) << n << " " << other;
        }
    }
    EXPECT_EQ(listed, 317u);

    // Entries that share a text stay different messages.
    const std::pair<std::size_t, std::size_t> shared[] = {
        {msg::kUnknown, msg::kStateUnknown},
        {msg::kStatusInProgress, msg::kStatusInProgressOther},
        {msg::kProcessorMips, msg::kProcessorMipsOther},
        {msg::kStateSuspended, msg::kStatusSuspended},
        {msg::kStateError, msg::kStatusError},
    };
    for (const auto& pair : shared) {
        EXPECT_EQ(Messages[pair.first].str(), Messages[pair.second].str());
        EXPECT_NE(Messages[pair.first], Messages[pair.second]);
    }
    EXPECT_EQ(Messages[msg::kStatusInProgress].str(), "IN PROGRESS");

    EXPECT_EQ(NoMessage(), MessageId());
    EXPECT_EQ(NoMessage(), NoMessage());
    // The absence of a message has an empty text, not a null one, so it can be printed without a
    // check.
    EXPECT_STREQ(NoMessage().text(), "");

    EXPECT_STREQ(AddressTextPrefix, "##0x");
    // Four characters and the terminator. The size also shows that the prefix is an array whose
    // length is known at compile time; a pointer would not measure 5.
    EXPECT_EQ(sizeof AddressTextPrefix, 5u);
}

// The second argument may be a std::string or a C string, and a null C string writes nothing
// instead of failing. Boost.Format by default throws when arguments are too few or too many, so
// the cases below also depend on MessageFormat turning those exceptions off.
TEST(MessageCatalogue, FormatsWithoutEverThrowing) {
    const std::string unknown_symbol = Messages[msg::kUnknownSymbol].str();
    EXPECT_EQ(FormatMessage2(Messages[msg::kErrorEvaluating], "x + 1", unknown_symbol),
              "Error evaluating 'x + 1'\n" + unknown_symbol);
    EXPECT_EQ(FormatMessage2(Messages[msg::kErrorEvaluating], "x + 1", unknown_symbol.c_str()),
              "Error evaluating 'x + 1'\n" + unknown_symbol);
    EXPECT_EQ(FormatMessage2(Messages[msg::kErrorEvaluating], "x", nullptr),
              "Error evaluating 'x'\n");
    EXPECT_EQ(FormatMessage3(Messages[msg::kRequestStepRunUntil], "main", "via", "0x10"),
              "STEP RUN UNTIL 'main' via 0x10");

    // The format is filled while the table is being built and turned into text only in the loop,
    // where a count mismatch would otherwise throw.
    struct Case {
        std::size_t number;
        std::string expected;
        boost::format format;
    };
    // Widths, precision and base come from the text. In hex an int of -5 appears as its 32-bit
    // pattern FFFFFFFB, octal 0666 appears as 1b6, and the 40-bit 0xdeadbeef00 keeps its upper
    // digits. In the rate text 1.5 becomes 1.50 and 1234.4 is rounded to 1234. A std::string
    // passes through a hex directive unchanged, and the unfilled directive after it leaves just
    // its literal 0x.
    const Case cases[] = {
        // A surplus argument is dropped.
        {msg::kUnsuitableAssignmentType, "Value has unsuitable type for assignment: int",
         MessageFormat(Messages[msg::kUnsuitableAssignmentType]) % "int" % "surplus"},
        // A directive without an argument writes nothing.
        {msg::kOutOfRangeUnsignedLongLong, "0xFF (): Value out of range for an unsigned long long",
         MessageFormat(Messages[msg::kOutOfRangeUnsignedLongLong]) % 255},
        {msg::kTargetPoweredOff, "The target system is powered off",
         MessageFormat(Messages[msg::kTargetPoweredOff])},
        {msg::kNoCodeForFileLine, "Cannot find a code address for given file/line",
         MessageFormat(Messages[msg::kNoCodeForFileLine]) % 1 % 2},
        // The conversion letter sets the stream's form; it does not convert the argument.
        {msg::kOutOfRangeInt, "abc (0x): Value out of range for an int",
         MessageFormat(Messages[msg::kOutOfRangeInt]) % std::string("abc")},
        {msg::kOutOfRangeInt, "-5 (0xFFFFFFFB): Value out of range for an int",
         MessageFormat(Messages[msg::kOutOfRangeInt]) % -5 % -5},
        {msg::kDownloadError,
         "Error: Program File binary download error:\nboom\nError:   @ 0x0000abcd source "
         "instr(s): 0x00000012",
         MessageFormat(Messages[msg::kDownloadError]) % "boom" % 0xabcd % 0x12},
        {msg::kUnknownExceptionHex, "Unknown exception type 0x00ab",
         MessageFormat(Messages[msg::kUnknownExceptionHex]) % 0xab},
        {msg::kWriteMemoryBytesFailed, "Error writing 4 bytes memory at 0xDEADBEEF00",
         MessageFormat(Messages[msg::kWriteMemoryBytesFailed]) % 4 % 0xdeadbeef00ULL},
        {msg::kTransferRate, "Transferred in 1.50 seconds at 1234Kb/sec",
         MessageFormat(Messages[msg::kTransferRate]) % 1.5 % 1234.4},
        {msg::kFileOpen, "Request to open file 'a.txt' access 1b6 (id =3)",
         MessageFormat(Messages[msg::kFileOpen]) % "a.txt" % 0666 % 3},
        {msg::kPacketTooLarge,
         "The individual packet transfer size of 9000 bytes is greater than the maximum value "
         "permited (4096 bytes) for a read operation. The request will be discared.",
         MessageFormat(Messages[msg::kPacketTooLarge]) % 9000u % 4096u % "read"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.format.str(), c.expected) << c.number;
    }
}

TEST(MessageCatalogue, MalformedDirectiveStaysAsText) {
    boost::format format = MessageFormat(Messages[msg::kThreadExited]);
    // parse() replaces the catalogue text but keeps the object's exception settings, which is what
    // is under test. The %% becomes one percent sign, while the lone % at the end, which
    // Boost.Format would reject by default, is kept as it stands.
    format.parse("%d%% done, then %");
    EXPECT_EQ((format % 50).str(), "50% done, then %");
}

// Every catalogue text filled the way printf fills it: Python's %-formatting applies the same
// directives. Python reads each text, picks one argument per directive of the kind its letter
// asks for (s: a word, f: 2.5, others: 42), and hands back the kinds and its result.
TEST(MessageCatalogue, EveryTextFormatsAsPrintfDoes) {
    // The raw string lets the backslashes reach Python as written. In the pattern %% is matched
    // first and has no letter group, so it uses up no argument. A text without directives returns
    // '-' as its kinds, which keeps the output at three fields. Latin-1 maps each byte to one
    // character and back, so no byte value is lost.
    const char* const script = R"PY(
import re, sys
for line in open(sys.argv[1]).read().splitlines():
    number, hexed = line.split(' ')
    text = bytes.fromhex(hexed).decode('latin-1')
    kinds = ''
    for m in re.finditer(r'%(%|[-0-9.]*l?([a-zA-Z]))', text):
        if m.group(2) is not None:
            kinds += {'s': 's', 'f': 'f'}.get(m.group(2), 'i')
    args = tuple({'s': 'word', 'f': 2.5, 'i': 42}[k] for k in kinds)
    print(number, kinds or '-', (text % args).encode('latin-1').hex())
)PY";
    test_support::scratch_directory scratch;
    const std::string texts = scratch.path() + "texts";
    {
        // The inner scope closes the stream, so the list is complete on disk before Python opens
        // it.
        std::ofstream out(texts);
        for (std::size_t n = 0; n < kMessageCount; ++n) {
            if (!Messages[n].str().empty()) {
                // Hex keeps an entry on one line even when its text contains a newline, as the
                // evaluation error does.
                out << n << " " << HexBytes(Messages[n].str()) << "\n";
            }
        }
    }
    std::istringstream lines(test_support::run_python(script, {texts}));
    std::size_t checked = 0;
    for (std::string line; std::getline(lines, line); ++checked) {
        std::istringstream fields(line);
        std::size_t number = 0;
        std::string kinds, expected;
        fields >> number >> kinds >> expected;
        // The number comes back from the script and is about to index the table.
        ASSERT_LT(number, kMessageCount);
        boost::format format = MessageFormat(Messages[number]);
        // The '-' of a text without directives matches no branch, so no argument is passed. Each %
        // stores its argument in the format object itself, which is why the returned reference can
        // be dropped.
        for (char kind : kinds) {
            if (kind == 's') {
                format % "word";
            } else if (kind == 'f') {
                format % 2.5;
            } else if (kind == 'i') {
                format % 42;
            }
        }
        EXPECT_EQ(HexBytes(format.str()), expected) << number << ": " << Messages[number].text();
    }
    // Without this count, a script that printed nothing would pass, because the loop would never
    // run.
    EXPECT_EQ(checked, 317u);
}

} // namespace
