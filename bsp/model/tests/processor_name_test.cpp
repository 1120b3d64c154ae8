/*
 * Checks how a processor name is read and compared: as plain text, or as a regular expression when
 * it starts with a slash. Unusable names are refused on construction with a NameError.
 */
#include "bsp/model/processor_name.h"

#include "bsp/model/errors.h"
#include "foundation/tests/support/thrown_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(BspProcessorName, PlainNamesIgnoreCaseAndPatternsMatchWhole) {
    struct Case {
        std::string name;
        std::string candidate;
        bool matches;
    };
    // The last slash ends the pattern, so /a/b/ matches a/b, and /abc works without a closing
    // slash. In the plain name a.b the dot is just a dot.
    const Case cases[] = {
        {"/mips.*/i", "MIPS32", true}, {"/mips.*/i", "mips64", true}, {"/mips.*/i", "xmips", false},
        {"/mips.*/", "MIPS32", false}, {"/.*/i", "anything", true},   {"/.*/i", "", true},
        {"/a/b/", "a/b", true},        {"/abc", "abc", true},         {"Core0", "core0", true},
        {"Core0", "Core01", false},    {"/m[0-9]+/", "m42", true},    {"/m[0-9]+/", "m42x", false},
        {"a.b", "aXb", false},
    };
    for (const Case& c : cases) {
        const bsp::ProcessorName name(c.name);
        EXPECT_EQ(name.Matches(c.candidate), c.matches) << c.name << " " << c.candidate;
        EXPECT_EQ(name.IsPattern(), c.name[0] == '/') << c.name;
        EXPECT_EQ(name.text(), c.name);
    }
}

TEST(BspProcessorName, RefusedNames) {
    struct Case {
        std::string name;
        std::string message;
    };
    // The flag i is accepted once; ii is refused as a whole.
    const Case cases[] = {
        {"", "Processor names cannot be empty"},
        {"/abc/x", "Unrecognised regex option flag(s) : \"x\""},
        {"/abc/ii", "Unrecognised regex option flag(s) : \"ii\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test_support::message_of<bsp::NameError>([&] { bsp::ProcessorName n(c.name); }),
                  c.message);
    }
    const std::string prefix = "The processor name is not a valid regular expression :\n  ";
    // The open bracket is never closed, so the pattern does not compile.
    const std::string invalid =
        test_support::message_of<bsp::NameError>([] { bsp::ProcessorName n("/a(/"); });
    // A result of 0 means the message starts with the prefix.
    EXPECT_EQ(invalid.rfind(prefix, 0), 0u) << invalid;
    EXPECT_GT(invalid.size(), prefix.size()) << "the regular expression library's own text follows";
}

} // namespace
