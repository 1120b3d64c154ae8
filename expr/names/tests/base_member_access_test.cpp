// Members reached through base classes, over the C++ inheritance fixture in both byte orders: the
// values, addresses and sizes of "." and "->" accesses to members of single and multiple bases
// on a model thread holding the program's initialised data, against gdb-multiarch's answers to
// the same texts; members gdb refuses (declared along two paths, missing) and the address of a
// bit field give their messages.

#include "debug/tests/support/model_thread.h"
#include "expr/context/expression_context.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"
#include "library/message_catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kBaseMemberVariants[] = {"be_dwarf4", "el_dwarf2"};

std::string BaseMemberProgram(const std::string& variant) {
    return std::string(XQ_EXPR_CPP_FIXTURES) + variant + ".elf";
}

std::string BaseMemberAnswer(const std::string& answer) {
    const std::size_t at = answer.find(" = ");
    return at == std::string::npos ? std::string() : answer.substr(at + 3);
}

std::uint64_t BaseMemberNumber(const std::string& answer) {
    // An address answer reads "(type *) 0x... <symbol+n>".
    const std::size_t hex = answer.find("0x");
    return std::strtoull(answer.c_str() + (hex == std::string::npos ? 0 : hex), nullptr, 0);
}

// The variant's thread, its memory the initialised globals as gdb reads them from the program
// file, surrounded by a fill pattern so that a read from a wrong address is not zero.
expr_test::FixtureThread& BaseMemberThread(const std::string& variant) {
    static std::map<std::string, std::unique_ptr<expr_test::FixtureThread>> threads;
    std::unique_ptr<expr_test::FixtureThread>& on = threads[variant];
    if (on != nullptr)
        return *on;
    const std::string program = BaseMemberProgram(variant);
    on = std::make_unique<expr_test::FixtureThread>(
        program, TargetAddress::kind_32,
        variant.rfind("be", 0) == 0 ? xq_test::BigEndianCore() : ProcessorEntry());
    const char* globals[] = {"deeper", "deeperPointer", "derived", "both", "vectors"};
    std::vector<std::string> commands;
    for (const char* name : globals) {
        commands.push_back(std::string("print/x &") + name);
        commands.push_back(std::string("print sizeof(") + name + ")");
    }
    const std::vector<std::string> placed =
        test_support::gdb_batch_answers(XQ_GDB, program, commands);
    std::vector<std::string> reads;
    for (std::size_t i = 0; i + 1 < placed.size(); i += 2) {
        const std::uint64_t address = BaseMemberNumber(BaseMemberAnswer(placed[i]));
        on->comms->PutBytes(address - 64, std::vector<std::uint8_t>(256, 0xa5));
        reads.push_back("print/x *(unsigned char (*)[" + BaseMemberAnswer(placed[i + 1]) + "])" +
                        std::to_string(address));
    }
    const std::vector<std::string> bytes = test_support::gdb_batch_answers(XQ_GDB, program, reads);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string words = BaseMemberAnswer(bytes[i]);
        for (char& c : words)
            if (c == '{' || c == '}' || c == ',')
                c = ' ';
        std::istringstream in(words);
        std::vector<std::uint8_t> image;
        for (std::string word; in >> word;)
            image.push_back(static_cast<std::uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
        on->comms->PutBytes(BaseMemberNumber(BaseMemberAnswer(placed[2 * i])), image);
    }
    return *on;
}

// Each text of the table evaluated on each variant's thread beside gdb's answer to the command
// made of prefix and text.
template <class Check>
void BaseMemberRows(const std::vector<std::string>& texts, const std::string& prefix,
                    const Check& check) {
    for (const char* variant : kBaseMemberVariants) {
        SCOPED_TRACE(variant);
        expr_test::FixtureThread& on = BaseMemberThread(variant);
        ASSERT_TRUE(on.loaded);
        std::vector<std::string> commands;
        for (const std::string& text : texts)
            commands.push_back(prefix + text);
        const std::vector<std::string> answers =
            test_support::gdb_batch_answers(XQ_GDB, BaseMemberProgram(variant), commands);
        ASSERT_EQ(answers.size(), commands.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i] + "  gdb: " + answers[i]);
            check(i, EvaluateExpression(&on.thread, texts[i], ExpressionOptions()), answers[i]);
        }
    }
}

} // namespace

// Members of the class itself, of its base, of the base's base and of a second base (at an
// offset within the object), through "." and "->", as values, addresses and sizes.
TEST(BaseMemberAccess, MembersOfBasesMatchGdb) {
    const std::vector<std::string> texts = {
        "deeper.tail",
        "deeper.own",
        "deeper.baseMember",
        "deeper.rootValue",
        "deeper.rootShort",
        "deeper.otherMember",
        "&deeper.baseMember",
        "&deeper.rootShort",
        "&deeper.otherMember",
        "&deeper.own",
        "deeperPointer->otherMember",
        "deeperPointer->rootShort",
        "&deeperPointer->otherMember",
        "&deeperPointer->rootValue",
        "(*deeperPointer).otherMember",
        "derived.otherMember",
        "&derived.otherMember",
        "derived.rootShort + 1",
        "both.a",
        "both.b",
        "&both.b",
        "both.both",
        "sizeof(deeper.otherMember)",
        "sizeof(deeper.rootShort)",
    };
    BaseMemberRows(
        texts, "print/x ", [](std::size_t, const ValueOrError& outcome, const std::string& answer) {
            const std::string expected = BaseMemberAnswer(answer);
            ASSERT_FALSE(expected.empty());
            ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
            EXPECT_EQ(outcome.Get().ToLargeInt().to_uint64(), BaseMemberNumber(expected));
        });
}

// A member read from memory keeps the address it came from, which is gdb's address of it.
TEST(BaseMemberAccess, AMemberReadKeepsItsAddress) {
    BaseMemberRows(
        {"deeper.baseMember", "deeper.otherMember", "deeperPointer->rootShort", "both.b"},
        "print &", [](std::size_t, const ValueOrError& outcome, const std::string& answer) {
            ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
            ASSERT_TRUE(outcome.Get().HasAddress());
            EXPECT_EQ(outcome.Get().Address(), BaseMemberNumber(BaseMemberAnswer(answer)));
        });
}

// What gdb refuses: a member declared in two bases, one declared once in a base reached along
// two paths, and a member no class on the way has; and the address of a bit field, which gdb
// gives as its storage unit's.
TEST(BaseMemberAccess, AmbiguousAndMissingMembersAreRefused) {
    const std::vector<std::pair<std::string, msg::Number>> rows = {
        {"deeper.shared", msg::kAmbiguousMember},
        {"deeperPointer->shared", msg::kAmbiguousMember},
        {"both.twice", msg::kAmbiguousMember},
        {"deeper.nothing", msg::kInvalidMember},
        {"deeperPointer->nothing", msg::kInvalidMember},
        {"&deeper.flags", msg::kBitfieldAddress},
    };
    std::vector<std::string> texts;
    for (const auto& row : rows)
        texts.push_back(row.first);
    BaseMemberRows(texts, "print ",
                   [&](std::size_t i, const ValueOrError& outcome, const std::string& answer) {
                       EXPECT_EQ(answer.empty(), rows[i].second != msg::kBitfieldAddress);
                       ASSERT_FALSE(outcome.HasValue());
                       EXPECT_EQ(outcome.ErrorText(), Messages[rows[i].second].str());
                   });
}
