// The Ulvix 2 awareness over the Ulvix-2-shaped program's debug information and the expression
// evaluator: the context generation the plug-in tells from the program's KRN_CTX_T, the kernel
// version its symbol names, and the saved registers of a context laid into the target's memory,
// each compared with the places and names gdb-multiarch gives the same program.

#include "debug/osaware/rtos_register_blocks.h"
#include "debug/osaware/ulvix_comms_impl.h"
#include "expr/context/tests/gdb_numbers.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::uint64_t> GdbNumbers(const std::string& elf,
                                      const std::vector<std::string>& expressions) {
    return expr_test::GdbNumbers(XQ_GDB, elf, expressions);
}

struct Build {
    int generation;
    bool bigEndian;
};
constexpr Build kBuilds[] = {{0, true}, {0, false}, {1, true}, {1, false}, {2, true}, {2, false}};

// The members that save the general block's registers, by block word.
std::map<std::size_t, std::string> GeneralMembers(int generation) {
    std::vector<std::string> names{"at", "v[0]", "v[1]"};
    for (const char* group : {"a[%d]", "t[%d]", "s[%d]"}) {
        for (int i = 0; i < (group[0] == 'a' ? 4 : 8); ++i) {
            std::string text = group;
            text.replace(text.find("%d"), 2, std::to_string(i));
            names.push_back(text);
        }
    }
    for (const char* name : {"t2[0]", "t2[1]", "k[0]", "k[1]", "gp", "sp", "fp", "ra"}) {
        names.push_back(name);
    }
    const std::string prefix = generation == 0 ? "" : "gp.";
    std::map<std::size_t, std::string> members;
    members[0] = prefix + "zero";
    for (std::size_t i = 0; i < names.size(); ++i) {
        members[i + 1] = prefix + names[i];
    }
    members[rtos_blocks::kPcWord] = prefix + "epc";
    members[rtos_blocks::kEpcWord] = prefix + "epc";
    members[rtos_blocks::kHiWord] = generation == 0 ? "hi[0]" : "gp.hi";
    members[rtos_blocks::kLoWord] = generation == 0 ? "lo[0]" : "gp.lo";
    if (generation != 0) {
        members[rtos_blocks::kStatusWord] = "gp.status";
    }
    return members;
}

class UlvixProgramTest : public ::testing::TestWithParam<Build> {
protected:
    UlvixProgramTest()
        : elf(std::string(XQ_ULVIX_FIXTURES) + "/ulvix_g" + std::to_string(GetParam().generation) +
              (GetParam().bigEndian ? "_o32_be.elf" : "_o32_le.elf")),
          on(elf, TargetAddress::kind_32, Core()) {}

    static ProcessorEntry Core() {
        ProcessorEntry entry;
        entry.threadWord = GetParam().bigEndian ? 1 : 0;
        return entry;
    }

    void Word(std::uint64_t at, std::uint64_t value) {
        std::uint8_t bytes[4];
        rtos_blocks::SetFrameWord(bytes, 0, static_cast<std::uint32_t>(value),
                                  GetParam().bigEndian);
        on.comms->PutBytes(at, {bytes, bytes + 4});
    }
    // Each word of the context holds 0xA0000000 plus its index.
    void DistinctWords(std::uint64_t at, std::size_t words) {
        for (std::size_t w = 0; w < words; ++w) {
            Word(at + w * 4, 0xA0000000u + w);
        }
    }
    // The value DistinctWords leaves in the member of the context type.
    std::vector<std::uint32_t> MemberWords(const std::vector<std::string>& members) {
        std::vector<std::string> texts;
        for (const std::string& member : members) {
            texts.push_back("&((KRN_CTX_T *)0)->" + member);
        }
        std::vector<std::uint32_t> words;
        for (const std::uint64_t offset : GdbNumbers(elf, texts)) {
            words.push_back(0xA0000000u + static_cast<std::uint32_t>(offset / 4));
        }
        return words;
    }
    STPID Task() {
        STPID id = on.thread.id();
        id.softwareThread = 1;
        return id;
    }

    std::string elf;
    expr_test::FixtureThread on;
};

constexpr std::uint64_t kContext = 0x7F000000;

TEST_P(UlvixProgramTest, TheGenerationVersionAndBlockSizeAreThoseOfTheProgram) {
    ASSERT_TRUE(on.loaded) << elf;
    Ulvix2CommsImpl plugin(on.thread);
    EXPECT_EQ(plugin.layout(), GetParam().generation);
    EXPECT_EQ(plugin.EndContextRecord(), GetParam().generation == 2 ? 4 : 3);
    EXPECT_EQ(static_cast<std::uint64_t>(plugin.blockSize()),
              GdbNumbers(elf, {"sizeof(struct KRN_task_tag)"})[0]);
    // The version the symbol's name carries, the one symbol gdb lists of that prefix.
    const std::string listed =
        test_support::gdb_batch_answers(XQ_GDB, elf, {"info variables ULVIX_VERSION_SYMBOL"})[0];
    EXPECT_NE(listed.find("ULVIX_VERSION_SYMBOL_2_5p3"), std::string::npos) << listed;
    const VersionRecord version = plugin.GetOSVersion();
    EXPECT_EQ(version.major, 2);
    EXPECT_EQ(version.minor, 5);
    EXPECT_EQ(version.revision, 3);
    EXPECT_EQ(version.build, 0);
    EXPECT_EQ(version.name, "p");
}

TEST_P(UlvixProgramTest, SavedRegistersAreTheMembersGdbPlacesInTheContext) {
    ASSERT_TRUE(on.loaded) << elf;
    const int generation = GetParam().generation;
    const std::uint64_t size = GdbNumbers(elf, {"sizeof(KRN_CTX_T)"})[0];
    DistinctWords(kContext, size / 4);
    Ulvix2CommsImpl plugin(on.thread);
    const TargetAddress context(kContext, TargetAddress::kind_32);

    const std::map<std::size_t, std::string> general = GeneralMembers(generation);
    std::vector<std::string> members;
    for (const auto& [word, member] : general) {
        members.push_back(member);
    }
    const std::vector<std::uint32_t> values = MemberWords(members);
    std::vector<std::uint32_t> block(38, 0x5A5A5A5A);
    ASSERT_TRUE(plugin.ReadThreadRegisters(on.thread, Task(), context, 0, 38 * 4, block.data()));
    std::vector<std::uint32_t> expected(38, 0x5A5A5A5A);
    std::size_t i = 0;
    for (const auto& [word, member] : general) {
        expected[word] = values[i++];
    }
    EXPECT_EQ(block, expected);

    // Floating point: the first generation's 32 registers, at their decimal indexes.
    std::vector<std::uint32_t> floating(37, 0x5A5A5A5A);
    ASSERT_TRUE(plugin.ReadThreadRegisters(on.thread, Task(), context, 1, 37 * 4, floating.data()));
    std::vector<std::uint32_t> floatingExpected(37, 0x5A5A5A5A);
    if (generation == 0) {
        std::vector<std::string> registers;
        for (int f = 0; f < 32; ++f) {
            registers.push_back("fpa.regs[" + std::to_string(f) + "]");
        }
        const std::vector<std::uint32_t> words = MemberWords(registers);
        std::copy(words.begin(), words.end(), floatingExpected.begin());
    }
    EXPECT_EQ(floating, floatingExpected);

    // DSP: the first generation's hi/lo pairs 1 to 3 and DSPControl, the second's "dsp" part.
    if (generation != 2) {
        const std::vector<std::string> dsp =
            generation == 0
                ? std::vector<std::string>{"hi[1]", "lo[1]", "hi[2]",     "lo[2]",
                                           "hi[3]", "lo[3]", "DSPControl"}
                : std::vector<std::string>{"dsp.hi[0]", "dsp.lo[0]", "dsp.hi[1]", "dsp.lo[1]",
                                           "dsp.hi[2]", "dsp.lo[2]", "dsp.dspc"};
        std::vector<std::uint32_t> words(7, 0);
        ASSERT_TRUE(plugin.ReadThreadRegisters(on.thread, Task(), context, 5, 28, words.data()));
        EXPECT_EQ(words, MemberWords(dsp));
    }

    // s0 written is where the task will load it from.
    block[16] = 0x0BADCAFE;
    block[rtos_blocks::kPcWord] = 0x80004000;
    ASSERT_TRUE(plugin.WriteThreadRegisters(on.thread, Task(), context, 0, 38 * 4, block.data()));
    std::vector<std::uint32_t> again(38, 0);
    ASSERT_TRUE(plugin.ReadThreadRegisters(on.thread, Task(), context, 0, 38 * 4, again.data()));
    EXPECT_EQ(again[16], 0x0BADCAFEu);
    EXPECT_EQ(again[rtos_blocks::kEpcWord], 0x80004000u);
}

TEST_P(UlvixProgramTest, TheThirdGenerationFindsItsDspContextByTagAlongTheChain) {
    ASSERT_TRUE(on.loaded) << elf;
    if (GetParam().generation != 2) {
        Ulvix2CommsImpl plugin(on.thread);
        EXPECT_EQ(plugin.ContextMemberName(Ulvix2CommsImpl::kLinkMember), "");
        return;
    }
    const std::vector<std::uint64_t> places =
        GdbNumbers(elf, {"&((KRN_CTX_T *)0)->gp.link", "&((struct linkctx *)0)->id",
                         "&((struct linkctx *)0)->next", "sizeof(KRN_CTX_T)"});
    Ulvix2CommsImpl plugin(on.thread);
    EXPECT_EQ(plugin.ContextMemberName(Ulvix2CommsImpl::kLinkMember), "gp.link");
    const TargetAddress context(kContext, TargetAddress::kind_32);
    constexpr std::uint64_t kFirst = kContext + 0x1000;
    constexpr std::uint64_t kSecond = kContext + 0x2000;
    DistinctWords(kContext, places[3] / 4);
    for (const bool tagged : {true, false}) {
        SCOPED_TRACE(tagged);
        Word(kContext + places[0], kFirst);
        Word(kFirst + places[1], 1);
        Word(kFirst + places[2], kSecond);
        Word(kSecond + places[1], tagged ? Ulvix2CommsImpl::kDspTag : 2);
        Word(kSecond + places[2], 0);
        std::vector<std::uint32_t> block(38, 0);
        ASSERT_TRUE(
            plugin.ReadThreadRegisters(on.thread, Task(), context, 0, 38 * 4, block.data()));
        std::vector<std::uint32_t> dsp(7, 0x77);
        EXPECT_EQ(plugin.ReadThreadRegisters(on.thread, Task(), context, 5, 28, dsp.data()),
                  tagged);
        // The program's context names no DSP member: the block comes back as it was.
        EXPECT_EQ(dsp, std::vector<std::uint32_t>(7, 0x77));
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, UlvixProgramTest, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& info) {
                             return "g" + std::to_string(info.param.generation) +
                                    (info.param.bigEndian ? "_be" : "_le");
                         });

} // namespace
