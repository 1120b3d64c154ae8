// Members reached through base classes, over the C++ inheritance fixture in both byte orders: the
// values, addresses and sizes of "." and "->" accesses to members of single and multiple bases
// on a model thread holding the program's initialised data, against gdb-multiarch's answers to
// the same texts; members gdb refuses (declared along two paths, missing) and the address of a
// bit field give their messages; members of virtual bases in the memory of the running program
// (under qemu's user-mode emulation) against gdb's values there.

#include "expr/context/expression_context.h"
#include "expr/names/tests/inheritance_thread.h"
#include "expr/rpn/rpn_form.h"
#include "foundation/tests/support/program_output.h"
#include "library/message_catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace expr_test;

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

// The sequence of a member of a second base's base: one member location and access per base
// sub-object on the way, the first access the text's own ("->"), the member's own last; under "&"
// only the member's access reads nothing, under sizeof none does.
TEST(BaseMemberAccess, EachBaseOnTheWayIsAnAccessOfItsOwn) {
    FixtureThread& on = BaseMemberThread("be_dwarf4");
    ASSERT_TRUE(on.loaded);
    using namespace record_kind;
    struct Row {
        const char* text;
        std::vector<std::pair<std::int32_t, std::string>> sequence;
    };
    const Row rows[] = {
        {"deeperPointer->otherMember",
         {{kSymbol, "deeperPointer"},
          {kMemberLocation, "Derived"},
          {kPointerMember, "->"},
          {kMemberLocation, "Other"},
          {kMember, "."},
          {kMemberLocation, "otherMember"},
          {kMember, "."}}},
        {"&deeper.rootShort",
         {{kSymbol, "deeper"},
          {kMemberLocation, "Derived"},
          {kMember, "."},
          {kMemberLocation, "Base"},
          {kMember, "."},
          {kMemberLocation, "Root"},
          {kMember, "."},
          {kMemberLocation, "rootShort"},
          {kMemberNoRead, "."},
          {kAddressOf, "&"}}},
        {"sizeof(deeper.own)",
         {{kSymbol, "deeper"},
          {kMemberLocation, "Derived"},
          {kMemberNoRead, "."},
          {kMemberLocation, "own"},
          {kMemberNoRead, "."},
          {kSizeofExpression, "sizeof"}}},
        {"deeper.tail", {{kSymbol, "deeper"}, {kMemberLocation, "tail"}, {kMember, "."}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CExpressionContext context(&on.thread, ExpressionOptions());
        ASSERT_EQ(context.ParseOnly(row.text), "");
        std::vector<std::pair<std::int32_t, std::string>> sequence;
        for (std::uint32_t i = 0; i < context.count; ++i)
            sequence.emplace_back(context.RpnAt(i).kind, context.RpnAt(i).name);
        EXPECT_EQ(sequence, row.sequence);
    }
}

namespace {

// gdb's values of the texts in the running program, and the program's loaded memory there.
struct RunningProgram {
    std::map<std::size_t, std::uint64_t> values;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> memory;
};

RunningProgram RunToObjectsBuilt(const std::string& variant,
                                 const std::vector<std::string>& texts) {
    std::string list = "[";
    for (const std::string& text : texts)
        list += "'" + text + "',";
    list += "]";
    const std::string qemu = variant.rfind("be", 0) == 0 ? XQ_QEMU_MIPS : XQ_QEMU_MIPSEL;
    const test_support::program_result run = test_support::run_program(
        {XQ_GDB, "-batch", "-nx", "-ex", "python qemu = '" + qemu + "'", "-ex",
         "python program = '" + BaseMemberProgram(variant) + "'", "-ex", "python texts = " + list,
         "-x", XQ_VIRTUAL_BASE_GDB_SCRIPT});
    RunningProgram running;
    for (const std::string& line : test_support::output_lines(run.output)) {
        std::istringstream words(line);
        std::string tag, first, second;
        words >> tag >> first >> second;
        if (tag == "ROW" && second != "none") {
            running.values[std::stoul(first)] = std::stoull(second);
        } else if (tag == "MEMORY") {
            std::vector<std::uint8_t> bytes;
            for (std::size_t i = 0; i + 1 < second.size(); i += 2)
                bytes.push_back(
                    static_cast<std::uint8_t>(std::stoul(second.substr(i, 2), nullptr, 16)));
            running.memory.emplace_back(std::stoull(first), bytes);
        }
    }
    return running;
}

} // namespace

// Members of virtual bases, whose offsets the object's tables give at run time: on a thread
// holding the memory of the running program where it has built its objects, against gdb's values
// there.
TEST(BaseMemberAccess, VirtualBasesAsTheRunningProgramPlacesThem) {
    const std::vector<std::string> texts = {
        "diamond.vValue",  "&diamond.vValue",         "diamondPointer->vValue",
        "diamond.left",    "diamond.right",           "&diamond.right",
        "diamond.diamond", "&diamondPointer->vValue", "diamondPointer->right",
    };
    for (const char* variant : kBaseMemberVariants) {
        SCOPED_TRACE(variant);
        const RunningProgram running = RunToObjectsBuilt(variant, texts);
        ASSERT_EQ(running.values.size(), texts.size());
        ASSERT_FALSE(running.memory.empty());
        FixtureThread on(BaseMemberProgram(variant), TargetAddress::kind_32,
                         std::string(variant).rfind("be", 0) == 0 ? xq_test::BigEndianCore()
                                                                  : ProcessorEntry());
        ASSERT_TRUE(on.loaded);
        for (const auto& [address, bytes] : running.memory)
            on.comms->PutBytes(address, bytes);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(texts[i]);
            const ValueOrError outcome =
                EvaluateExpression(&on.thread, texts[i], ExpressionOptions());
            ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
            EXPECT_EQ(outcome.Get().ToLargeInt().to_uint64(), running.values.at(i));
        }
    }
}
