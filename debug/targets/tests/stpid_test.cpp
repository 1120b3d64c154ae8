#include "debug/targets/stpid.h"

#include "foundation/tests/support/python_peer.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

namespace {

const VrellSerialNum kProbe("ZA-zez 00042");

STPIDCore Core(std::int32_t soc, std::int32_t core, const VrellSerialNum& probe = kProbe) {
    return STPIDCore(probe, soc, core);
}

STPID Thread(std::int32_t soc, std::int32_t core, std::uint16_t kind, std::uint8_t tc = 0,
             std::uint16_t software = 0, const VrellSerialNum& probe = kProbe) {
    STPID id;
    id.Assign(Core(soc, core, probe), software, tc, kind);
    return id;
}

// What parsing a text gave: the value printed back and its stored fields, or the error.
struct Outcome {
    std::string printed;
    std::string fields;
    std::string error;
};

std::string Fields(const STPID& id) {
    std::ostringstream out;
    out << id.corePart.probe.ToString() << "|" << id.corePart.soc << "|" << id.corePart.core << "|"
        << id.kind << "|" << unsigned(id.tc) << "|" << id.softwareThread;
    return out.str();
}

std::string ErrorText(const Scripting::Error& e) {
    return e.ScriptClassName() + ": " + e.message() +
           (e.argument_name().empty() ? "" : " [" + e.argument_name() + "]");
}

Outcome Parse(IdentifierPattern form, const std::string& text) {
    Outcome outcome;
    try {
        switch (form) {
        case IdentifierPattern::core: {
            STPIDCore core = ParseCoreName(text);
            outcome.printed = FormatCoreName(core);
            outcome.fields = Fields(STPID::ForCore(core));
            break;
        }
        case IdentifierPattern::thread: {
            STPID id = ParseThreadName(text);
            outcome.printed = id.ToString();
            outcome.fields = Fields(id);
            break;
        }
        case IdentifierPattern::breakpoint: {
            BreakpointIdentifier b = ParseBreakID(text);
            outcome.printed = FormatBreakpointName(b);
            outcome.fields = Fields(b.id) + "|b" + std::to_string(b.number);
            break;
        }
        }
    } catch (const Scripting::Error& e) {
        outcome.error = ErrorText(e);
    }
    return outcome;
}

struct TextCase {
    IdentifierPattern form;
    std::string text;
    // Stored fields "probe|soc|core|kind|tc|sw[|bN]" on success; empty when an error is expected.
    std::string fields;
    // The error "Class: message [argument]"; empty on success.
    std::string error;
};

const std::string kBadThread = "TargetInvalid: Badly formatted thread identifier : ";
const std::string kBadCore = "TargetInvalid: Badly formatted core identifier : ";
const std::string kBadBreakpoint = "InvalidArgError: Badly formatted breakpoint identifier: ";
const std::string kUnknownProbe = "TargetInvalid: Unrecognised probe identifier : ";

// A text that parses prints back as itself; a text that fails names itself in the error.
const std::vector<TextCase>& TextCases() {
    using P = IdentifierPattern;
    static const std::vector<TextCase> cases = {
        // Long thread names.
        {P::thread, "ZA-zez 00042 s0c1t0", "ZA-zez 00042|0|1|2|0|0", ""},
        {P::thread, "ZA-zez 00042 s0c1t0tc2sw5", "ZA-zez 00042|0|1|2|3|6", ""},
        {P::thread, "ZA-zez 00042 s0c1t3tc0", "ZA-zez 00042|0|1|5|1|0", ""},
        {P::thread, "ZA-zez 00042 s0c1t3sw0", "ZA-zez 00042|0|1|5|0|1", ""},
        {P::thread, "ZA-zez 00042 s7c2t65533tc254sw65534", "ZA-zez 00042|7|2|65535|255|65535", ""},
        {P::thread, "ZA-zez 00042 s2147483647c2147483647t1",
         "ZA-zez 00042|2147483647|2147483647|3|0|0", ""},
        // Probe texts with blanks, and with what looks like a core name inside them: the probe
        // text runs to the last " s<n>c<n>" that lets the rest match.
        {P::thread, "gdbserver my board s1c2 s0c1t3", "gdbserver my board s1c2|0|1|5|0|0", ""},
        {P::thread, "ZA-zez lab host s3c4t5sw6", "ZA-zez lab host|3|4|7|0|7", ""},
        // Malformed thread names.
        {P::thread, "ZA-zez 00042 s0c1t0sw5tc2", "", kBadThread},
        {P::thread, "ZA-zez 00042 s0c1", "", kBadThread},
        {P::thread, "ZA-zez 00042s0c1t0", "", kBadThread},
        {P::thread, "s0c1t0", "", kBadThread},
        {P::thread, "ZA-zez 00042 s0c1t-3", "", kBadThread},
        {P::thread, "ZA-zez 00042 s0c1t0tc-1", "", kBadThread},
        {P::thread, "ZA-zez 00042 s0c1t0sw-1", "", kBadThread},
        {P::thread, "ZA-zez 00042 s0c1t--1", "", kBadThread},
        {P::thread, "ZA-zez 00042 s0c1t-", "", kBadThread},
        {P::thread, "ZA-zez 00042 s0c1t0 ", "", kBadThread},
        {P::thread, "ZA-zez 00042 s0c1t0b1", "", kBadThread},
        // Numbers whose stored form does not fit their field are refused, never wrapped onto
        // another thread or the core.
        {P::thread, "ZA-zez 00042 s0c1t65534", "", kBadThread},
        {P::thread, "ZA-zez 00042 s0c1t65535", "", kBadThread},
        {P::thread, "ZA-zez 00042 s0c1t0tc255", "", kBadThread},
        {P::thread, "ZA-zez 00042 s0c1t0sw65535", "", kBadThread},
        {P::thread, "ZA-zez 00042 s2147483648c1t0", "", kBadThread},
        {P::thread, "ZA-zez 00042 s-2147483649c1t0", "", kBadThread},
        {P::thread, "ZA-zez 00042 s0c99999999999999999999999t0", "", kBadThread},
        {P::thread, "ZA-zez 00042 s0c1t4294967298", "", kBadThread},
        // The probe part must name a known probe type; the error quotes the whole text.
        {P::thread, "nonsense s0c1t0", "", kUnknownProbe},
        {P::thread, " s0c1t0", "", kUnknownProbe},
        // Core names.
        {P::core, "ZA-zez 00042 s0c1", "ZA-zez 00042|0|1|0|0|0", ""},
        {P::core, "ZA-zez 00042 s12c34", "ZA-zez 00042|12|34|0|0|0", ""},
        {P::core, "ZA-zez 00042 s0c1t0", "", kBadCore},
        {P::core, "ZA-zez 00042 s0c", "", kBadCore},
        {P::core, "ZA-zez 00042 s0c2147483648", "", kBadCore},
        {P::core, "ZA-zez 00042 s0c-2147483648", "ZA-zez 00042|0|-2147483648|0|0|0", ""},
        {P::core, "ZA-zez 00042 s-1c-1", "ZA-zez 00042|-1|-1|0|0|0", ""},
        {P::core, "ZA-zez 00042 s0c+1", "", kBadCore},
        {P::core, "nonsense s0c1", "", kUnknownProbe},
        // Breakpoint names.
        {P::breakpoint, "ZA-zez 00042 s0c1t0b7", "ZA-zez 00042|0|1|2|0|0|b7", ""},
        {P::breakpoint, "ZA-zez 00042 s0c1t2tc1sw3b2147483647",
         "ZA-zez 00042|0|1|4|2|4|b2147483647", ""},
        {P::breakpoint, "ZA-zez 00042 s0c1t0b2147483648", "", kBadBreakpoint},
        {P::breakpoint, "ZA-zez 00042 s0c1t0b4294967295", "", kBadBreakpoint},
        {P::breakpoint, "ZA-zez 00042 s0c1t0tc255b1", "", kBadBreakpoint},
        {P::breakpoint, "ZA-zez 00042 s0c1t65534b1", "", kBadBreakpoint},
        {P::breakpoint, "ZA-zez 00042 s0c1t0b", "", kBadBreakpoint},
        {P::breakpoint, "ZA-zez 00042 s0c1t-2b-2147483648", "ZA-zez 00042|0|1|0|0|0|b-2147483648",
         ""},
        {P::breakpoint, "ZA-zez 00042 s0c1t0b-2147483649", "", kBadBreakpoint},
        {P::breakpoint, "ZA-zez 00042 s0c1t0", "", kBadBreakpoint},
        {P::breakpoint, "nonsense s0c1t0b1", "", kUnknownProbe},
    };
    return cases;
}

TEST(IdentifierText, ParsesAndPrintsEveryForm) {
    for (const auto& c : TextCases()) {
        SCOPED_TRACE(c.text);
        Outcome outcome = Parse(c.form, c.text);
        if (c.error.empty()) {
            EXPECT_EQ(outcome.error, "");
            EXPECT_EQ(outcome.fields, c.fields);
            EXPECT_EQ(outcome.printed, c.text);
        } else {
            std::string expected = c.error + c.text;
            if (c.error == kBadBreakpoint) {
                expected += " [BreakID]";
            }
            EXPECT_EQ(outcome.error, expected);
        }
    }
}

TEST(IdentifierText, EmptyTextsAndEmptyValuesGoBothWays) {
    EXPECT_EQ(ParseThreadName(""), STPID());
    EXPECT_TRUE(ParseCoreName("").IsEmpty());
    EXPECT_TRUE(ParseBreakID("").IsEmpty());
    EXPECT_EQ(STPID().ToString(), "");
    EXPECT_EQ(FormatCoreName(STPIDCore()), "");
    EXPECT_EQ(FormatBreakpointName(BreakpointIdentifier()), "");
    EXPECT_EQ(FormatThreadName(STPID()), "");

    // An identifier without a core part has no short name whatever its kind.
    STPID threadWithoutCore = STPID::ForThread(STPIDCore(), 4);
    EXPECT_EQ(FormatThreadName(threadWithoutCore), "");
}

TEST(IdentifierText, ShortNamesAndStreamedForms) {
    STPID thread = Thread(0, 1, 2, 3, 6);
    EXPECT_EQ(FormatThreadName(thread), "s0c1t0tc2sw5");
    EXPECT_EQ(FormatThreadName(Thread(0, 1, 2)), "s0c1t0");

    BreakpointIdentifier breakpoint(thread, 9);
    EXPECT_EQ(FormatBreakpointName(breakpoint), "ZA-zez 00042 s0c1t0tc2sw5b9");
    std::ostringstream streamed;
    streamed << Core(3, 4) << "," << thread << "," << breakpoint;
    EXPECT_EQ(streamed.str(),
              "ZA-zez 00042 s3c4,ZA-zez 00042 s0c1t0tc2sw5,ZA-zez 00042 s0c1t0tc2sw5b9");
}

TEST(IdentifierText, EveryPrintedIdentifierReadsBackAsItself) {
    // One identifier of each level the registry hands out: threads of a core, the core itself
    // and as a whole, a SoC without a core and a probe without a SoC.
    struct Level {
        const char* name;
        STPID id;
        const char* printed;
    };
    const VrellSerialNum other("gdbserver my board s1c2");
    const Level levels[] = {
        {"hardware thread", Thread(0, 1, 2), "ZA-zez 00042 s0c1t0"},
        {"thread context and OS thread", Thread(2, 3, 4, 3, 6), "ZA-zez 00042 s2c3t2tc2sw5"},
        {"largest thread", Thread(7, 2, 0xffff, 0xff, 0xffff),
         "ZA-zez 00042 s7c2t65533tc254sw65534"},
        {"core", STPID::ForCore(Core(0, 1)), "ZA-zez 00042 s0c1t-2"},
        {"core as a whole", STPID::ForCoreContext(Core(0, 1)), "ZA-zez 00042 s0c1t-1"},
        {"core with an OS thread", Thread(0, 1, 0, 0, 1), "ZA-zez 00042 s0c1t-2sw0"},
        {"SoC", STPID::ForCore(Core(3, -1)), "ZA-zez 00042 s3c-1t-2"},
        {"probe", STPID::ForCore(Core(-1, -1)), "ZA-zez 00042 s-1c-1t-2"},
        {"probe text with a core name", STPID::ForCoreContext(Core(-1, -1, other)),
         "gdbserver my board s1c2 s-1c-1t-1"},
        {"extreme core numbers", STPID::ForCore(Core(-2147483647 - 1, 2147483647)),
         "ZA-zez 00042 s-2147483648c2147483647t-2"},
    };
    for (const Level& level : levels) {
        SCOPED_TRACE(level.name);
        EXPECT_EQ(level.id.ToString(), level.printed);
        EXPECT_EQ(ParseThreadName(level.id.ToString()), level.id);
        EXPECT_TRUE(STPID::SameCore(
            STPID::ForCore(ParseCoreName(FormatCoreName(level.id.corePart))), level.id));
        for (std::int32_t number : {0, 7, -1, 2147483647}) {
            const BreakpointIdentifier breakpoint(level.id, number);
            const BreakpointIdentifier back = ParseBreakID(FormatBreakpointName(breakpoint));
            EXPECT_EQ(back.id, level.id);
            EXPECT_EQ(back.number, number);
        }
    }
}

TEST(IdentifierValues, ConstructorsThreadsAndShownNumbers) {
    STPID thread = STPID::ForThread(Core(1, 2), 3);
    EXPECT_EQ(thread.kind, 5);
    EXPECT_FALSE(thread.NamesThread());

    STPID os = Thread(1, 2, 5, 0, 9);
    EXPECT_TRUE(os.NamesThread());
    EXPECT_EQ(os.CoreId(), thread);
    EXPECT_TRUE(Thread(1, 2, 5, 4).NamesThread());

    STPID cleared = os;
    cleared.ClearCore();
    EXPECT_TRUE(cleared.corePart.IsEmpty());
    EXPECT_EQ(cleared.softwareThread, 9);

    EXPECT_EQ(ThreadIndexFromId(3), 2);
    EXPECT_EQ(ThreadIndexFromId(0x103), 2);
    EXPECT_EQ(ThreadIdFromIndex(2), 3u);
}

TEST(IdentifierValues, OrderIsProbeSocCoreThreadContextKind) {
    const VrellSerialNum other("ZA-zez 00043");
    // Each entry sorts after the one before it.
    const std::vector<STPID> ascending = {
        Thread(-1, 5, 9, 9, 9), Thread(0, 0, 9, 9, 9),        Thread(0, 1, 0, 0, 0),
        Thread(0, 1, 2, 0, 0),  Thread(0, 1, 0, 1, 0),        Thread(0, 1, 0, 0, 1),
        Thread(1, 0, 0, 0, 0),  Thread(0, 0, 0, 0, 0, other),
    };
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            SCOPED_TRACE(std::to_string(i) + " against " + std::to_string(j));
            EXPECT_EQ(ascending[i] < ascending[j], i < j);
            EXPECT_EQ(ascending[i] == ascending[j], i == j);
        }
    }
    EXPECT_TRUE(STPID::SameCore(Thread(0, 1, 2), Thread(0, 1, 7, 3, 3)));
    EXPECT_FALSE(STPID::SameCore(Thread(0, 1, 2), Thread(0, 1, 2, 0, 0, other)));
}

// Runs the same patterns in Python's re module over the texts; one line per text and pattern:
// "-" for no match, else "+" and the groups joined by "|", "~" for a group that took no part.
const char* const kReOracle = R"py(
import re, sys
patterns = [re.compile(p) for p in sys.argv[1:4]]
for text in sys.argv[4:]:
    for p in patterns:
        m = p.match(text)
        if m is None:
            print("-")
        else:
            print("+" + "|".join("~" if g is None else g for g in m.groups()))
)py";

std::string Describe(const boost::optional<IdentifierGroups>& groups) {
    if (!groups) {
        return "-";
    }
    std::string line = "+";
    for (std::size_t i = 0; i < groups->size(); ++i) {
        line += (i ? "|" : "") + ((*groups)[i] ? *(*groups)[i] : std::string("~"));
    }
    return line;
}

// Texts near the identifier forms: pieces of the forms glued at random.
std::vector<std::string> RandomTexts(std::size_t count) {
    const std::vector<std::string> pieces = {" ",  "s",   "c",   "t",   "tc", "sw",     "b",
                                             "0",  "1",   "42",  "007", "x",  "ZA-zez", " s0c1",
                                             "t2", "tc3", "sw4", "b5",  "-",  "v",      "s1c2t3"};
    std::mt19937 random(20261218);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        const std::size_t n = random() % 12;
        for (std::size_t k = 0; k < n; ++k) {
            text += pieces[random() % pieces.size()];
        }
        texts.push_back(text);
    }
    return texts;
}

TEST(IdentifierPatterns, AgreeWithPythonRe) {
    const std::vector<IdentifierPattern> forms = {
        IdentifierPattern::core, IdentifierPattern::thread, IdentifierPattern::breakpoint};
    std::vector<std::string> texts;
    for (const auto& c : TextCases()) {
        texts.push_back(c.text);
    }
    const std::vector<std::string> random = RandomTexts(400);
    texts.insert(texts.end(), random.begin(), random.end());

    std::vector<std::string> arguments;
    for (auto form : forms) {
        arguments.push_back(IdentifierPatternText(form));
    }
    arguments.insert(arguments.end(), texts.begin(), texts.end());
    xq_test::python_peer oracle(kReOracle, arguments);

    std::size_t matched = 0;
    for (const auto& text : texts) {
        for (auto form : forms) {
            SCOPED_TRACE("'" + text + "' against " + IdentifierPatternText(form));
            const std::string ours = Describe(MatchIdentifierPattern(form, text));
            matched += ours != "-";
            EXPECT_EQ(ours, oracle.read_line());
        }
    }
    oracle.finish();
    EXPECT_EQ(oracle.status(), 0);
    // The random texts reach the matching paths too, not only the refusals.
    EXPECT_GT(matched, 60u);
}

struct LegacyCase {
    std::string text;
    bool breakpoint;
    std::string expected; // the identifier printed back, or the error
};

TEST(LegacyIdentifiers, ReadNumbersWithinTheirFields) {
    LegacyTargetNumbering numbering;
    STPID thread = Thread(0, 1, 2, 3, 6);
    const std::string text = FormatTargetIdentifier(numbering, thread);
    const std::int32_t n = numbering.NumberOf(thread.corePart);
    const std::string t = "T" + std::to_string(n);
    EXPECT_EQ(text, t + ":P6:P3:T2");
    EXPECT_EQ(numbering.NumberOf(Core(0, 2)), n + 1);
    EXPECT_EQ(numbering.NumberOf(thread.corePart), n);
    EXPECT_EQ(FormatBreakpointIdentifier(numbering, BreakpointIdentifier(thread, -4)),
              t + ":P6:P3:T2:B-4");

    const std::string badTarget = "TargetInvalid: Invalid target identifier : ";
    const std::string badBreakpoint = "TargetInvalid: Invalid breakpoint identifier : ";
    const std::vector<LegacyCase> cases = {
        {t + ":P6:P3:T2", false, "ZA-zez 00042 s0c1t0tc2sw5"},
        {"  " + t + ":P0:P0:T65535 and more", false, "ZA-zez 00042 s0c1t65533"},
        {t + ":P65535:P255:T0", false, "ZA-zez 00042 s0c1t-2tc254sw65534"},
        {t + ":P0:P0:T2:B-7", true, "ZA-zez 00042 s0c1t0b-7"},
        {t + ":P0", false, badTarget + t + ":P0"},
        {t + ":P65536:P0:T2", false, badTarget + t + ":P65536:P0:T2"},
        {t + ":P-1:P0:T2", false, badTarget + t + ":P-1:P0:T2"},
        {t + ":P0:P256:T2", false, badTarget + t + ":P0:P256:T2"},
        {t + ":P0:P0:T99999999999", false, badTarget + t + ":P0:P0:T99999999999"},
        {"T99999999999:P0:P0:T2", false, badTarget + "T99999999999:P0:P0:T2"},
        {t + ":P0:P0:T2", true, badBreakpoint + t + ":P0:P0:T2"},
        {t + ":P0:P0:T2:B2147483648", true, badBreakpoint + t + ":P0:P0:T2:B2147483648"},
        {"T999:P0:P0:T2", false, "TargetInvalid: Invalid legacy target identifier : 999"},
        {"T-3:P0:P0:T2:B1", true, "TargetInvalid: Invalid legacy target identifier : -3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string result;
        try {
            result = c.breakpoint
                         ? FormatBreakpointName(ParseBreakpointIdentifier(numbering, c.text))
                         : ParseTargetIdentifier(numbering, c.text).ToString();
        } catch (const Scripting::Error& e) {
            result = ErrorText(e);
        }
        EXPECT_EQ(result, c.expected);
    }

    LegacyTargetNumbering fresh;
    try {
        ParseTargetIdentifier(fresh, "T1:P0:P0:T2");
        ADD_FAILURE() << "an unnumbered core was accepted";
    } catch (const Scripting::TargetInvalid& e) {
        EXPECT_EQ(e.message(), "Invalid legacy target identifier : 1");
    }
}

} // namespace
