// The Korva front end on QLV1 threads over a comms with memory behind it: where the code window
// comes from (the request's bytes or the thread's memory, told apart by a pair prefix that only
// one of them holds before the instruction), Vantle code turned into instruction words by the
// thread's codec, the flow target, the prefix bias and the line of a word it cannot decode.

#include "debug/threads/korva/dis_korva.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/korva/korva_qlv1_thread.h"
#include "debug/threads/korva/tests/support/vantle_memory_model.h"
#include "library/korva_config.h"
#include "testing/korva_codec_stand_in/korva_codec_stand_in.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using korva_vantle_test::Bytes;

constexpr std::uint32_t kPrefix = 0xA000001E;
constexpr std::uint32_t kNop = 0xA0FFFFFE;
constexpr std::uint32_t kAdd = 0x00000000;
constexpr std::uint32_t kBranch = 0xA0000000; // BA #+0
constexpr std::uint64_t kCode = 0x40000;
constexpr std::uint64_t kVantle = 0x80000;
constexpr std::uint64_t kVantleEnd = 0x80100;
constexpr std::uint32_t kNoDspCore = 0x01019000;
constexpr std::uint32_t kText = disassembly_options::kOpStrings;

// A QLV1 core of any processor type, with Vantle code in [kVantle, kVantleEnd) when asked.
class TestKorva : public CThreadQLV1 {
public:
    TestKorva(const boost::shared_ptr<xq_test::model_comms>& comms, std::uint32_t type, bool vantle)
        : CThreadQLV1(STPID::ForThread(xq_test::model_thread::DefaultId().corePart, 0), comms,
                      Entry(type), nullptr, nullptr),
          vantle_(vantle) {}

    bool HasVantle() override { return vantle_; }
    bool IsVantleCodeAddress(const TargetAddress& address) override {
        return vantle_ && address.value >= kVantle && address.value < kVantleEnd;
    }

private:
    static ProcessorEntry Entry(std::uint32_t type) {
        ProcessorEntry processor;
        processor.processorType = type;
        processor.cpuInfo = boost::make_shared<targets::korva::config>(kNoDspCore, 0, 0, 0, 4);
        return processor;
    }
    bool vantle_;
};

// The front end with its buffer offsets in reach.
class OpenDisKorva : public Dis_Korva {
public:
    using Dis_Korva::BufferOffset;
    using Dis_Korva::Dis_Korva;
};

struct Listed {
    DisassemblyResult result;
    std::string text;
};

class DisKorvaTest : public ::testing::Test {
protected:
    std::unique_ptr<TestKorva> Make(std::uint32_t type = CThreadQLV1::kProcessorType,
                                    bool vantle = true) {
        return std::make_unique<TestKorva>(comms, type, vantle);
    }

    // The instruction at address from a buffer of the words, the instruction being word `at`.
    Listed List(Dis_Korva& dis, std::uint64_t address, const std::vector<std::uint32_t>& words,
                std::size_t at, std::uint32_t options = kText, std::uint32_t extraOffset = 0) {
        bytes = Bytes(words);
        DisassemblyRequest request;
        request.address = TargetAddress(address - 4 * at - extraOffset, TargetAddress::kind_32);
        bytes.insert(bytes.begin(), extraOffset, 0xEE);
        request.buffer = bytes.data();
        request.length = std::uint32_t(bytes.size());
        request.offset = std::uint32_t(4 * at + extraOffset);
        request.options = options;
        Listed listed;
        EXPECT_TRUE(dis.Disassemble(request, listed.result));
        const DisassembledLine& line = listed.result.lines.at(0);
        listed.text = line.mnemonic;
        for (const OperandText& operand : line.operands)
            listed.text += "|" + operand.text;
        return listed;
    }

    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    std::vector<std::uint8_t> bytes;
};

TEST_F(DisKorvaTest, WindowFromTheBufferOrWhollyFromMemory) {
    auto thread = Make();
    OpenDisKorva dis(*thread);
    // Memory holds a prefix before the instruction and no instruction at it; the buffers hold
    // the instruction and, where they reach, no prefix.
    comms->PutBytes(kCode - 16, Bytes({kNop, kNop, kNop, kPrefix, 0x90000000, kNop, kNop, kNop}));
    const std::vector<std::uint32_t> around = {kNop, kNop, kNop, kNop, kAdd, kNop, kNop, kNop};
    const std::string add = "        ADD|D0Re0,D0Re0,D0Re0";
    struct Case {
        std::vector<std::uint32_t> words;
        std::size_t at;
        std::uint32_t extraOffset;
        bool fromMemory;
    };
    const Case cases[] = {
        {around, 4, 0, false},
        // Three words after the instruction are missing: all but word 4 from memory.
        {{kNop, kNop, kNop, kNop, kAdd, kNop, kNop}, 4, 0, true},
        {{kAdd, kNop}, 0, 0, true},
        {{kNop, kNop, kAdd, kNop, kNop, kNop}, 2, 0, true},
        // A window that starts one to three bytes before the buffer lies outside it.
        {{kNop, kNop, kNop, kAdd, kNop, kNop, kNop}, 3, 13, true},
        {{kNop, kNop, kNop, kAdd, kNop, kNop, kNop}, 3, 14, true},
        {{kNop, kNop, kNop, kAdd, kNop, kNop, kNop}, 3, 15, true},
        {around, 4, 3, false},
    };
    for (const Case& c : cases) {
        // With the extra bytes in front, the words begin later in the buffer.
        const std::uint32_t extra = c.extraOffset >= 13 ? c.extraOffset - 12 : c.extraOffset;
        Listed listed = List(dis, kCode, c.words, c.at, kText, extra);
        const std::string what = std::to_string(c.words.size()) + "@" + std::to_string(c.at) + "+" +
                                 std::to_string(c.extraOffset);
        EXPECT_EQ(listed.text, add) << what;
        EXPECT_EQ(listed.result.flag, c.fromMemory ? 0xFC : 0) << what;
        EXPECT_EQ(listed.result.flowFlags, c.fromMemory ? 0x2000000u : 0u) << what;
        EXPECT_EQ(listed.result.size, 4) << what;
        EXPECT_EQ(listed.result.isaMode, 0x101u) << what;
    }
}

TEST_F(DisKorvaTest, BufferOffsetsInSixtyFourBits) {
    auto thread = Make();
    OpenDisKorva dis(*thread);
    List(dis, kCode, {kNop, kNop, kNop, kAdd, kNop, kNop, kNop}, 3, kText, 1);
    // The buffer starts at kCode - 13 and holds 29 bytes.
    const struct {
        std::uint32_t address;
        std::int64_t offset;
    } cases[] = {{kCode - 13, 0},  {kCode - 14, -1}, {kCode - 16, -1}, {kCode, 13},
                 {kCode + 12, 25}, {kCode + 13, -1}, {0, -1},          {0xFFFFFFFF, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(dis.BufferOffset(c.address), c.offset) << std::hex << c.address;
}

TEST_F(DisKorvaTest, PairedInstructionsAndFlowTargets) {
    auto thread = Make();
    Dis_Korva dis(*thread);
    // The prefix at the address: 8 bytes, no bias.
    Listed listed = List(dis, kCode, {kNop, kNop, kNop, kNop, kPrefix, kAdd, kNop, kNop}, 4);
    EXPECT_EQ(listed.result.size, 8);
    EXPECT_EQ(listed.result.flag, 0);
    EXPECT_EQ(listed.result.flowFlags, 0x1000000u);
    // A branch: its evaluated target in operand 0 only with the tracing option. The evaluation
    // of this branch to itself does not complete, so the branch (no live link register names
    // the next instruction) is unresolved, with the target 0 of a failed evaluation.
    const std::vector<std::uint32_t> branch = {kNop, kNop, kNop, kNop, kBranch, kNop, kNop, kNop};
    listed = List(dis, kCode, branch, 4, kText | disassembly_options::kTracing);
    EXPECT_EQ(listed.result.flowFlags, 0x20000u | 0x8000 | 0x1);
    EXPECT_EQ(listed.result.lines.at(0).operands.at(0).address1,
              TargetAddress(0, TargetAddress::kind_32));
    EXPECT_EQ(listed.text, "        BA|#+0      ; bytes -> 0x40000");
    listed = List(dis, kCode, branch, 4, kText);
    EXPECT_EQ(listed.result.lines.at(0).operands.at(0).address1,
              TargetAddress(0, TargetAddress::kind_32));
    // Address marks for the symbols.
    listed = List(dis, kCode, branch, 4, kText | disassembly_options::kSymbolics);
    EXPECT_EQ(listed.text, "        BA|\xA2"
                           "0x00040000");
}

TEST_F(DisKorvaTest, FlowBitsAndTargetsOfAProgramFromItsRegisters) {
    // The words of the chain core's flow program at their offsets from kProgram, each with the
    // registers the thread holds when it stands there: the traced disassembly gives where the
    // word takes the thread and its call, return and branch bits: the idioms by their words, the
    // branches, the jump and the CALLR by their class, a move to the PC by the live D1RtP (a call
    // when it names the next word, else a branch). The thread is a QLV1 core, whose instruction
    // set has these words too.
    constexpr std::uint64_t kProgram = 0x10000000;
    constexpr std::uint32_t kZ = 8, kTxEnable = 0xC002;
    constexpr std::uint32_t kFlow = 0x20000, kBranchBit = 0x1, kCallBit = 0x2, kReturnBit = 0x4;
    struct Case {
        const char* name;
        std::uint32_t offset;
        std::uint32_t word;
        std::uint32_t status;
        std::uint32_t d1RtP;
        std::uint32_t flags;
        std::uint32_t target;
    } cases[] = {
        {"CMP: no flow control", 0x00, 0x70004400, 0, 0x40, 0, 0},
        {"BEQ taken on Z", 0x04, 0xA0000062, kZ, 0x40, kFlow | kBranchBit, 0x10},
        {"BEQ not taken", 0x24, 0xA0000062, 0, 0x14, kFlow | kBranchBit, 0x28},
        {"the call idiom", 0x10, 0xA3200AA0, kZ, 0x40, kFlow | kCallBit, 0x40},
        {"the return idiom", 0x44, 0xA32008A0, kZ, 0x14, kFlow | kReturnBit, 0x14},
        {"JUMP through A0.3", 0x14, 0xAC180003, kZ, 0x14, kFlow | kBranchBit, 0x20},
        {"MOV PC,A0.3", 0x08, 0xA3180CA0, kZ, 0x14, kFlow | kBranchBit, 0x20},
        {"MOV PC,A0.3 with D1RtP at its next word", 0x08, 0xA3180CA0, kZ, 0x0C, kFlow | kCallBit,
         0x20},
        {"CALLR", 0x30, 0xAB000094, 0, 0x34, kFlow | kCallBit, 0x40},
        {"CALLR with D1RtP elsewhere", 0x30, 0xAB000094, 0, 0x14, kFlow | kCallBit, 0x40},
    };
    for (const Case& c : cases) {
        comms->registerBlocks[2].assign(392, 0);
        comms->registerBlocks[2048].assign(152, 0);
        comms->registerBlocks[512].assign(128, 0);
        comms->registerBlocks[1024].assign(160, 0);
        std::vector<std::uint8_t>& general = comms->registerBlocks[2];
        std::vector<std::uint8_t>& control = comms->registerBlocks[2048];
        const auto put = [](std::vector<std::uint8_t>& block, std::uint32_t offset,
                            std::uint32_t value) { std::memcpy(block.data() + offset, &value, 4); };
        // D0Ar6 and D0Ar4 (D0.1, D0.2), D1RtP (D1.4), A0.3, the PC; TXENABLE and TXSTATUS.
        put(general, 4 * 1, 5);
        put(general, 4 * 2, 5);
        put(general, 128 + 4 * 4, std::uint32_t(kProgram) + c.d1RtP);
        put(general, 256 + 4 * 3, std::uint32_t(kProgram) + 0x20);
        put(general, 384, std::uint32_t(kProgram) + c.offset);
        put(control, 0, kTxEnable);
        put(control, 4 * 2, c.status);
        auto thread = Make(CThreadQLV1::kProcessorType, false);
        Dis_Korva dis(*thread);
        const std::uint64_t address = kProgram + c.offset;
        const Listed listed = List(dis, address, {kNop, kNop, kNop, kNop, c.word, kNop, kNop, kNop},
                                   4, kText | disassembly_options::kTracing);
        EXPECT_EQ(listed.result.flowFlags, c.flags) << c.name;
        if ((c.flags & kFlow) != 0) {
            EXPECT_EQ(listed.result.lines.at(0).operands.at(0).address1,
                      TargetAddress(kProgram + c.target, TargetAddress::kind_32))
                << c.name;
        }
    }
}

TEST_F(DisKorvaTest, WordsItCannotDecodeAndIsaModes) {
    auto thread = Make();
    Dis_Korva dis(*thread);
    EXPECT_EQ(dis.GetSupportedIsaModes(), 0x300u);
    Listed listed = List(dis, kCode, {kNop, kNop, kNop, kPrefix, 0x90000000, kNop, kNop, kNop}, 4,
                         kText | disassembly_options::kTracing);
    EXPECT_EQ(listed.text, "DWORD|0x90000000");
    EXPECT_EQ(listed.result.flowFlags, 0x80008000u);
    EXPECT_EQ(listed.result.size, 4);
    // Neither bias nor target for it.
    EXPECT_EQ(listed.result.flag, 0);
    EXPECT_EQ(listed.result.lines.at(0).operands.at(0).address1, TargetAddress());

    const struct {
        std::uint32_t type;
        bool vantle;
        std::uint32_t mode;
    } modes[] = {{0x1223, false, 0x200},
                 {0x1222, false, 0x100},
                 {0x1223, true, 0x201},
                 {0x1000, true, 0x101},
                 {0x1300, false, 0x200}};
    for (const auto& m : modes) {
        auto other = Make(m.type, m.vantle);
        Dis_Korva front(*other);
        EXPECT_EQ(front.ThreadIsaMode(), m.mode) << std::hex << m.type;
        EXPECT_EQ(front.GetSupportedIsaModes(), 0x300u);
    }
    // The thread hands out this front end.
    EXPECT_NE(dynamic_cast<Dis_Korva*>(&thread->GetDisassembler()), nullptr);
}

TEST_F(DisKorvaTest, RegisterReaderAsksTheThreadItFollows) {
    // The general, control, accumulator and DSP blocks of the context; TXSTATUS is word 2 of the
    // control block.
    comms->registerBlocks[2] = std::vector<std::uint8_t>(392);
    comms->registerBlocks[2048] = std::vector<std::uint8_t>(152);
    comms->registerBlocks[512] = std::vector<std::uint8_t>(128);
    comms->registerBlocks[1024] = std::vector<std::uint8_t>(160);
    const std::uint32_t status = 0x55556666;
    std::memcpy(comms->registerBlocks[2048].data() + 8, &status, 4);
    auto thread = Make();
    CGenericThread* held = thread.get();
    const RegReaderCallback reader(&held);
    const integer_variant value = reader(47);
    ASSERT_TRUE(value.valid());
    EXPECT_EQ(value.low_bytes(4), status);
    // A register the core lacks reads as nothing, and so does every one without a thread.
    EXPECT_FALSE(thread->HasRegister(14));
    EXPECT_FALSE(reader(14).valid());
    held = nullptr;
    EXPECT_FALSE(reader(47).valid());
}

TEST_F(DisKorvaTest, VantleCodeListsAsItsInstructionWords) {
    using namespace korva_codec_stand_in;
    auto thread = Make();
    thread->SetCodec(std::make_shared<TableCodec>());
    Dis_Korva dis(*thread);
    // The move in Vantle code, with the memory window's units, lists as the move in core code.
    const std::vector<std::uint32_t> vantle = {0xFFFF1FFE, 0xFFFF1FFE, 0xFFFF1FFE, 0xFFFF1FFE,
                                               0xFFFF1002, 0xFFFF1FFE, 0xFFFF1FFE, 0xFFFF1FFE};
    comms->PutBytes(kVantle + 0x40, Bytes(vantle));
    const Listed core = List(dis, kCode, {kNop, kNop, kNop, kNop, kMoveWord, kNop, kNop, kNop}, 4);
    ASSERT_NE(core.text.find("|"), std::string::npos) << core.text;
    EXPECT_EQ(List(dis, kVantle + 0x50, vantle, 4).text, core.text);
    // From a short buffer the window comes from memory and is translated as well.
    EXPECT_EQ(List(dis, kVantle + 0x50, {0xFFFF1002}, 0).text, core.text);
}

} // namespace
