// Structures described by name over the C++ inheritance fixture in both byte orders, on a model
// thread holding the program's initialised globals: the block the members cover against
// gdb-multiarch's offsets and sizes, member values read against gdb's, the members that cannot
// be read or written reported (their values left as they were), the block read skipped above its
// bound, and writes read back from the target's memory bytes and through the evaluator.

#include "expr/structs/expression_struct.h"

#include "expr/context/expression_context.h"
#include "expr/names/tests/inheritance_thread.h"
#include "library/message_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace expr_test;

// gdb's answers to the commands over the variant's program.
std::vector<std::string> StructGdb(const std::string& variant,
                                   const std::vector<std::string>& commands) {
    std::vector<std::string> answers =
        test_support::gdb_batch_answers(XQ_GDB, BaseMemberProgram(variant), commands);
    for (std::string& answer : answers)
        answer = BaseMemberAnswer(answer);
    return answers;
}

TargetAddress StructAddress(const std::string& variant, const std::string& global) {
    return TargetAddress(BaseMemberNumber(StructGdb(variant, {"print/x &" + global}).at(0)),
                         TargetAddress::kind_32);
}

std::vector<std::string> FailedMembers(const std::vector<ExpressionStruct::MemberFailure>& failed) {
    std::vector<std::string> names;
    for (const ExpressionStruct::MemberFailure& failure : failed)
        names.push_back(failure.member + ": " + failure.reason);
    return names;
}

} // namespace

// The block runs from the lowest member's offset to the end of the highest, as gdb places the
// members (members of bases included); a type whose size does not evaluate gives none.
TEST(ExpressionStruct, TheBlockCoversTheMembersAsGdbPlacesThem) {
    for (const char* order : kBaseMemberVariants) {
        SCOPED_TRACE(order);
        FixtureThread& on = BaseMemberThread(order);
        ASSERT_TRUE(on.loaded);
        const std::vector<std::vector<std::string>> memberSets = {
            {"rootShort", "otherMember", "own"},
            {"otherMember"},
            {"baseMember", "tail", "scale"},
            {"own", "nothing"},
        };
        for (const std::vector<std::string>& names : memberSets) {
            ExpressionStruct s;
            s.typeName = "struct Deeper";
            std::vector<std::string> commands;
            for (const std::string& name : names) {
                s.members[name] = variant(0);
                commands.push_back("print/x &((Deeper*)0)->" + name);
                commands.push_back("print sizeof(((Deeper*)0)->" + name + ")");
            }
            const std::vector<std::string> gdb = StructGdb(order, commands);
            std::uint64_t start = ~std::uint64_t(0);
            std::uint64_t end = 0;
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (gdb[2 * i].empty())
                    continue; // gdb has no such member either
                const std::uint64_t offset = BaseMemberNumber(gdb[2 * i]);
                start = std::min(start, offset);
                end = std::max<std::uint64_t>(end, offset + std::stoull(gdb[2 * i + 1]));
            }
            s.ComputeBlock(on.thread);
            EXPECT_EQ(s.blockStart, start) << names.front();
            EXPECT_EQ(s.blockLength, end - start) << names.front();
        }

        ExpressionStruct unknown;
        unknown.typeName = "NoSuchType";
        unknown.members["own"] = variant(0);
        unknown.blockStart = 4;
        unknown.blockLength = 4;
        unknown.ComputeBlock(on.thread);
        EXPECT_EQ(unknown.blockStart, 0u);
        EXPECT_EQ(unknown.blockLength, 0u);
    }
}

// Every member is read, those of bases included, with gdb's values; a member that does not
// evaluate keeps what it held and is reported.
TEST(ExpressionStruct, ReadFillsEveryMemberAndReportsTheOnesThatFail) {
    const std::vector<std::string> names = {"rootValue", "rootShort", "baseMember", "otherMember",
                                            "own",       "tail",      "flags"};
    for (const char* order : kBaseMemberVariants) {
        SCOPED_TRACE(order);
        FixtureThread& on = BaseMemberThread(order);
        ASSERT_TRUE(on.loaded);
        std::vector<std::string> commands;
        for (const std::string& name : names)
            commands.push_back("print/x deeper." + name);
        const std::vector<std::string> gdb = StructGdb(order, commands);
        ExpressionStruct s;
        s.typeName = "struct Deeper";
        for (const std::string& name : names)
            s.members[name] = variant(0);
        s.members["nothing"] = variant(99);
        s.ComputeBlock(on.thread);
        ASSERT_NE(s.blockLength, 0u);
        const std::vector<ExpressionStruct::MemberFailure> failed =
            s.Read(on.thread, StructAddress(order, "deeper"));
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(s.members[names[i]].to_uint64() & 0xffffffffu, BaseMemberNumber(gdb[i]))
                << names[i];
        // A bit field reads as gdb prints it; a missing member is reported.
        EXPECT_EQ(FailedMembers(failed),
                  (std::vector<std::string>{"nothing: " + Messages[msg::kInvalidMember].str()}));
        EXPECT_EQ(s.members["nothing"].to_int64(), 99);
    }
}

// The block is read ahead of the members when it is within the bound, and not above it nor when
// it is empty (a type whose size does not evaluate); the members are read either way.
TEST(ExpressionStruct, NoBlockReadAboveTheBound) {
    FixtureThread& on = BaseMemberThread("be_dwarf4");
    ASSERT_TRUE(on.loaded);
    const TargetAddress address = StructAddress("be_dwarf4", "deeper");
    // The reads of more than one member's bytes during the structure's read.
    const auto blockReads = [&](ExpressionStruct& s) {
        on.comms->ClearCalls();
        const std::vector<ExpressionStruct::MemberFailure> failed = s.Read(on.thread, address);
        int large = 0;
        for (const std::string& call : on.comms->CallsOf("ReadDataBuffer")) {
            std::istringstream words(call);
            std::string name;
            std::uint64_t space = 0, at = 0, size = 0;
            words >> name >> space >> at >> size;
            if (size > 8)
                ++large;
        }
        return std::make_pair(large, failed.size());
    };
    for (const std::uint64_t length : {std::uint64_t(48), ExpressionStruct::kMaxBlockRead + 1}) {
        ExpressionStruct s;
        s.typeName = "struct Deeper";
        s.members["own"] = variant(0);
        s.blockStart = 0;
        s.blockLength = length;
        const auto [large, failures] = blockReads(s);
        EXPECT_EQ(large > 0, length <= ExpressionStruct::kMaxBlockRead) << length;
        EXPECT_EQ(failures, 0u);
        EXPECT_EQ(s.members["own"].to_uint64(), 0x77777777u);
    }
    ExpressionStruct unknown;
    unknown.typeName = "struct NoSuchType";
    unknown.members["own"] = variant(5);
    unknown.ComputeBlock(on.thread);
    ASSERT_EQ(unknown.blockLength, 0u);
    const auto [large, failures] = blockReads(unknown);
    EXPECT_EQ(large, 0);
    EXPECT_EQ(failures, 1u) << "the member of no known type is reported";
    EXPECT_EQ(unknown.members["own"].to_int64(), 5);
}

// Every member is written by its type, those of bases included, and read back from the target's
// memory bytes at gdb's addresses and through the evaluator; members without an address (a bit
// field), missing members, members of another kind and failed writes are reported, and the others
// are written all the same.
TEST(ExpressionStruct, WriteStoresEveryMemberAndReportsTheOnesThatFail) {
    for (const char* order : kBaseMemberVariants) {
        SCOPED_TRACE(order);
        FixtureThread& on = BaseMemberThread(order);
        ASSERT_TRUE(on.loaded);
        const bool big = std::string(order).rfind("be", 0) == 0;
        const std::vector<std::string> names = {"baseMember", "otherMember", "rootShort", "tail",
                                                "ratio",      "scale",       "own"};
        std::vector<std::string> commands;
        for (const std::string& name : names) {
            commands.push_back("print/x &deeper." + name);
            commands.push_back("print sizeof(deeper." + name + ")");
        }
        const std::vector<std::string> gdb = StructGdb(order, commands);
        const TargetAddress address = StructAddress(order, "deeper");
        // The program's data comes back for the other tests when this one ends.
        struct Restore {
            FixtureThread& on;
            std::map<std::uint64_t, std::uint8_t> memory;
            ~Restore() { on.comms->memory = memory; }
        } restore{on, on.comms->memory};
        // own lies where the target has no memory.
        const std::uint64_t own = BaseMemberNumber(gdb[12]);
        on.comms->unmapped.push_back({own, own + 4});

        ExpressionStruct s;
        s.typeName = "struct Deeper";
        s.members = {{"baseMember", variant(std::int32_t(0x0badf00d))},
                     {"otherMember", variant(std::int32_t(-5))},
                     {"rootShort", variant(std::int32_t(0x7ffe))},
                     {"tail", variant(std::int32_t('Q'))},
                     {"ratio", variant(0.75)},
                     {"scale", variant(-1024.5)},
                     {"own", variant(std::int32_t(1))},
                     {"flags", variant(std::int32_t(3))},
                     {"nothing", variant(std::int32_t(1))},
                     {"pad", variant(std::int32_t(1))}};
        const std::vector<ExpressionStruct::MemberFailure> failed = s.Write(on.thread, address);
        on.comms->unmapped.clear();
        EXPECT_EQ(FailedMembers(failed),
                  (std::vector<std::string>{"flags: " + Messages[msg::kBitfieldAddress].str(),
                                            "nothing: " + Messages[msg::kInvalidMember].str(),
                                            "own: " + Messages[msg::kInvalidMemoryAccess].str(),
                                            "pad: " + Messages[msg::kInvalidAccessSize].str()}));

        // The bytes in the target, in its byte order.
        const auto bytesOf = [&](const void* value, std::size_t size) {
            std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(value),
                                            static_cast<const std::uint8_t*>(value) + size);
            if (big)
                std::reverse(bytes.begin(), bytes.end());
            return bytes;
        };
        const std::int32_t baseMember = 0x0badf00d, otherMember = -5;
        const std::int16_t rootShort = 0x7ffe;
        const char tail = 'Q';
        const float ratio = 0.75f;
        const double scale = -1024.5;
        const std::vector<std::vector<std::uint8_t>> expected = {
            bytesOf(&baseMember, 4), bytesOf(&otherMember, 4), bytesOf(&rootShort, 2),
            bytesOf(&tail, 1),       bytesOf(&ratio, 4),       bytesOf(&scale, 8)};
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(std::stoull(gdb[2 * i + 1]), expected[i].size()) << names[i];
            EXPECT_EQ(on.comms->GetBytes(BaseMemberNumber(gdb[2 * i]), expected[i].size()),
                      expected[i])
                << names[i];
        }
        const std::pair<const char*, std::int64_t> readBack[] = {
            {"deeper.baseMember", 0x0badf00d},
            {"deeper.otherMember", -5},
            {"deeperPointer->rootShort", 0x7ffe},
            {"deeper.tail", 'Q'},
            {"deeper.own", 0x77777777}};
        for (const auto& [text, value] : readBack) {
            const ValueOrError outcome = EvaluateExpression(&on.thread, text, ExpressionOptions());
            ASSERT_TRUE(outcome.HasValue()) << text << ": " << outcome.ErrorText();
            EXPECT_EQ(outcome.Get().ToLargeInt().to_int64(), value) << text;
        }
    }
}
