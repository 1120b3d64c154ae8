/*
 * Tests the routing disassembler against an in-memory model that serves placed bytes and records
 * its reads. A request goes from the mode word to the first decoder that accepts it; the router
 * then reads one whole word or one 16-bit unit at a time, and turns the decoder's answer into a
 * status, an opcode text, an instruction text and a next address. The real MIPS32 decoder covers
 * word modes, while a small fake decoder makes the router's own rules visible: status mapping,
 * delay slot measuring, clearing of target bit 0. Later tests cover gaps in the decoder list, both
 * byte orders, and naming schemes kept per disassembler, also across threads.
 */
#include "disasm/mips_disassembler.h"

#include "disasm/mips32_decoder.h"
#include "disasm/tests/support/carbon_model_stand_in.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace disasm {
namespace {

using disasm_test::carbon_model_stand_in;
using Status = CarbonDisassemblerIF::Status;
using FlowKind = CarbonDisassemblerIF::FlowKind;
using TargetKind = CarbonDisassemblerIF::TargetKind;

// Non-zero, so the tables below can use a failAt of 0 to mean that no address is made to fail. It
// is also a multiple of 4, which keeps Base + 4 * i word-aligned.
constexpr std::uint64_t Base = 0x80001000;

// The format must take exactly one unsigned value. The longest text made here is "long ffffffff",
// 13 characters and the terminator, so 16 bytes hold it; snprintf would cut a longer one short
// rather than overrun the buffer.
std::string Hex(const char* format, std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST(MipsDisassembler, ModesNoDecoderServesLeaveADashAndTheWordAsRead) {
    // The same bytes, 12 34 56 78, under modes the MIPS32 decoder refuses and no compressed
    // decoder takes (microMIPS with MT or MSA among them).
    const std::uint32_t modes[] = {0x1000100, 0x1000080, 0x6000002, 0x6000001, 0x3000004, 0x3000010,
                                   0x8000001, 0x9000002, 0xB000000, 0xD000000, 0x100000};
    for (std::uint32_t mode : modes) {
        // The model and the call get the same byte order each time. The expected opcode is the
        // same in both passes, which shows that this path shows memory order and ignores the flag.
        for (bool bigEndian : {true, false}) {
            carbon_model_stand_in model(mode, bigEndian);
            model.Place(Base, {0x12, 0x34, 0x56, 0x78});
            MipsDisassembler disassembler;
            // The strings start non-empty to show that the disassembler appends to what the caller
            // passed and does not replace it.
            std::string opcode = "o:", text = "t:";
            std::uint64_t next = 0;
            EXPECT_EQ(disassembler.Disassemble(model, mode, bigEndian, Base, next, opcode, text),
                      CarbonDisassemblerIF::UNSUPPORTED_MODE)
                << std::hex << mode;
            // The bytes taken as a little-endian number, whatever the byte order.
            EXPECT_EQ(opcode, "o:78563412");
            EXPECT_EQ(text, "t:-");
            // Even with no decoder the address moves on by a whole word, so a caller stepping
            // through memory makes progress.
            EXPECT_EQ(next, Base + 4);
            FlowKind kind;
            std::uint64_t fallThrough = 0;
            EXPECT_EQ(disassembler.GetFlowInfo(model, mode, bigEndian, Base, kind, fallThrough),
                      CarbonDisassemblerIF::UNSUPPORTED_MODE);
            std::string bare;
            // Here the opcode comes as a number with its count of hex digits, 8 for a 32-bit word.
            // The result is 1 for failure and 0 for success, not a Status.
            EXPECT_EQ(disassembler.DisassembleOpcode(model, mode, 0x12345678, 8, Base, bare), 1);
            EXPECT_EQ(bare, "Unknown Opcode");
        }
    }
}

TEST(MipsDisassembler, UnreadableAndUndecodableWordsMoveFourBytesOn) {
    // One read or decode failure. The bytes are written in big-endian order, failAt is an address
    // the model refuses (0 for none), and opcode is the expected opcode text, empty when the read
    // itself failed.
    struct ReadCase {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint64_t failAt;
        std::uint32_t mode;
        Status status;
        const char* opcode;
    };
    // The third row fixes the order of the checks: mode 0x1000100 has no decoder, yet the expected
    // status is ILLEGAL_ADDRESS, so a failed read wins over an unsupported mode. In the rows that
    // can be read, the opcode text is the word's value with a 0x prefix, unlike the bare
    // memory-order digits shown for a mode without a decoder.
    const ReadCase cases[] = {
        {"nothing there", {}, 0, 0x1000000, CarbonDisassemblerIF::ILLEGAL_ADDRESS, ""},
        {"half a word",
         {0x00, 0x00, 0x00, 0x00},
         Base + 2,
         0x1000000,
         CarbonDisassemblerIF::ILLEGAL_ADDRESS,
         ""},
        {"unsupported mode, unreadable",
         {},
         0,
         0x1000100,
         CarbonDisassemblerIF::ILLEGAL_ADDRESS,
         ""},
        // daddiu outside MIPS64, a MIPS-3D word without it, sigrie before release 6, a
        // reserved encoding.
        {"MIPS64 word",
         {0x64, 0x62, 0x00, 0x04},
         0,
         0x1000000,
         CarbonDisassemblerIF::NO_INSTRUCTION,
         "0x64620004"},
        {"MIPS-3D word",
         {0x46, 0xC0, 0x08, 0x98},
         0,
         0x2000000,
         CarbonDisassemblerIF::NO_INSTRUCTION,
         "0x46c00898"},
        {"sigrie",
         {0x04, 0x17, 0x00, 0x05},
         0,
         0x1000000,
         CarbonDisassemblerIF::NO_INSTRUCTION,
         "0x04170005"},
        {"jr in release 6",
         {0x00, 0x80, 0x00, 0x08},
         0,
         0x6000000,
         CarbonDisassemblerIF::NO_INSTRUCTION,
         "0x00800008"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool bigEndian : {true, false}) {
            carbon_model_stand_in model(c.mode, bigEndian);
            std::vector<std::uint8_t> bytes = c.bytes;
            // Reverses each group of four so that the word keeps its value in little-endian
            // memory: 64 62 00 04 becomes 04 00 62 64, still 0x64620004. Writing the bound as i +
            // 4 <= size() avoids the unsigned wrap that size() - 4 would have on the rows with no
            // bytes.
            if (!bigEndian)
                for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
                    std::swap(bytes[i], bytes[i + 3]), std::swap(bytes[i + 1], bytes[i + 2]);
            model.Place(Base, bytes);
            if (c.failAt != 0)
                model.FailAt(c.failAt);
            MipsDisassembler disassembler;
            std::string opcode, text = "x";
            std::uint64_t next = 0;
            EXPECT_EQ(disassembler.Disassemble(model, c.mode, bigEndian, Base, next, opcode, text),
                      c.status);
            EXPECT_EQ(opcode, c.opcode);
            EXPECT_EQ(text, "x-");
            // ASSERT rather than EXPECT, because the next check indexes reads[0]; on a wrong count
            // the test ends here. The check must also stay ahead of the GetBranchTarget and
            // GetFlowInfo calls below, which go to the same model and could add reads of their
            // own.
            EXPECT_EQ(next, Base + 4);
            // One read of the whole word.
            ASSERT_EQ(model.reads.size(), 1u);
            EXPECT_EQ(model.reads[0], std::make_pair(Base, 4u));
            // Leaves out the row with the unsupported mode, so the two other entry points are
            // tried only where a decoder exists and the read is what fails.
            if (c.status == CarbonDisassemblerIF::ILLEGAL_ADDRESS && c.mode == 0x1000000) {
                FlowKind kind;
                std::uint64_t target = 0;
                TargetKind targetKind;
                EXPECT_EQ(disassembler.GetBranchTarget(model, c.mode, bigEndian, Base, target,
                                                       targetKind),
                          CarbonDisassemblerIF::ILLEGAL_ADDRESS);
                std::uint64_t fallThrough = 0;
                EXPECT_EQ(
                    disassembler.GetFlowInfo(model, c.mode, bigEndian, Base, kind, fallThrough),
                    CarbonDisassemblerIF::ILLEGAL_ADDRESS);
            }
        }
    }
}

TEST(MipsDisassembler, DescriptionsOfTheModes) {
    struct DescriptionCase {
        std::uint32_t mode;
        Status status;
        const char* text;
    };
    // Read together, the rows give the low bits: 0x1 is MIPS 3D, 0x2 SMART, 0x4 MT, 0x8 DSP and
    // 0x10 MSA. So 0x2000009 prints 3D and DSP, while 0x60 adds nothing. The markers come in a
    // fixed order that is not bit order, with MT before SMART and DSP last. The comparison is
    // exact, so the trailing space and the doubled space after MIPS64 are part of the expected
    // text.
    const DescriptionCase cases[] = {
        {0x6000010, CarbonDisassemblerIF::OK, "ISA : MIPS32 r6 <ASE:MIPS MSA> "},
        {0x2000009, CarbonDisassemblerIF::OK, "ISA : MIPS64  <ASE:MIPS 3D> <ASE:MIPS DSP> "},
        {0x100001F, CarbonDisassemblerIF::OK,
         "ISA : MIPS32 r2 <ASE:MIPS 3D> <ASE:MIPS MT> <ASE:MIPS SMART> <ASE:MIPS MSA> "
         "<ASE:MIPS DSP> "},
        {0x1000060, CarbonDisassemblerIF::OK, "ISA : MIPS32 r2 "},
        {0x7000000, CarbonDisassemblerIF::OK, "ISA : MIPS64 r6 "},
        {0x0000004, CarbonDisassemblerIF::OK, "ISA : MIPS32 <ASE:MIPS MT> "},
        {0x0000000, CarbonDisassemblerIF::OK, "ISA : MIPS32 "},
        // A word the decoder refuses still has its description.
        {0x1000100, CarbonDisassemblerIF::OK, "ISA : MIPS32 r2 "},
        {0x3000000, CarbonDisassemblerIF::OK, "ISA : MICROMIPS32 "},
        {0x4000008, CarbonDisassemblerIF::OK, "ISA : MICROMIPS64 <ASE:MIPS DSP> "},
        {0x8000000, CarbonDisassemblerIF::OK, "ISA : MICROMIPS32R6 "},
        {0x9000008, CarbonDisassemblerIF::OK, "ISA : MICROMIPS64R6 <ASE:MIPS DSP> "},
        // The microMIPS banner names the set whatever other extension bits the word has.
        {0x3000004, CarbonDisassemblerIF::OK, "ISA : MICROMIPS32 "},
        // The MIPS16e decoder prints no extension markers.
        {0x5000008, CarbonDisassemblerIF::OK, "ISA : MIPS16e "},
        {0xA000040, CarbonDisassemblerIF::OK, "ISA : MIPS16e2 "},
        {0xD000000, CarbonDisassemblerIF::UNSUPPORTED_MODE, ""},
    };
    MipsDisassembler disassembler;
    for (const DescriptionCase& c : cases) {
        // The leading bar shows that the description is appended, and that the refused mode
        // 0xD000000 leaves the caller's text as it was.
        std::string text = "|";
        EXPECT_EQ(disassembler.GetIsaDescription(c.mode, text), c.status) << std::hex << c.mode;
        EXPECT_EQ(text, std::string("|") + c.text) << std::hex << c.mode;
    }
    // The MIPS32 decoder's 13 representative words, the microMIPS decoder's 6 and the MIPS16e
    // decoder's yes.
    EXPECT_EQ(disassembler.GetNumSupportedModes(), 20);
}

TEST(MipsDisassembler, TheMips32DecoderServesItsModesOnly) {
    // With a top byte of 0, 1 or 2 the low seven bits are accepted, as in 0x100007F, and the next
    // bit up is refused, as in 0x1000080. With 6 or 7 the accepted rows set only 0x4, 0x8 and 0x10
    // (0x600001C is all three), and the rows that set 0x1, 0x2, 0x20 or 0x40 are refused. Stray
    // bits higher up, as in 0x1800000 or 0x21000000, also make a mode unsupported.
    const std::pair<std::uint32_t, bool> cases[] = {
        {0x0000000, true},  {0x000007F, true},  {0x1000000, true},  {0x100007F, true},
        {0x2000040, true},  {0x1000080, false}, {0x1000100, false}, {0x1800000, false},
        {0x6000000, true},  {0x600001C, true},  {0x7000014, true},  {0x6000001, false},
        {0x6000002, false}, {0x6000020, false}, {0x7000040, false}, {0x3000000, false},
        {0x4000008, false}, {0x5000000, false}, {0x8000000, false}, {0xA000000, false},
        {0xD000000, false}, {0x100000, false},  {0x10000, false},   {0x21000000, false},
    };
    Mips32IsaDisassembler decoder;
    for (const auto& c : cases)
        EXPECT_EQ(decoder.IsSupported(c.first), c.second) << std::hex << c.first;
    // This count is a term in the totals checked elsewhere: 13 + 6 + 1 = 20 for the default
    // decoders and 13 + 2 = 15 with the fake one. A change here has to be carried into both.
    EXPECT_EQ(decoder.GetNumSupportedModes(), 13);
    EXPECT_EQ(decoder.GetUnitSize(), 0u);
    EXPECT_EQ(decoder.GetDecoderId(), 0x1F0007u);
    // Even a zero first unit counts as long: this decoder has no 16-bit instructions, and its
    // 16-bit entry points below all answer with an error status.
    EXPECT_TRUE(decoder.IsLongInstruction(0));
    carbon_model_stand_in model;
    // The value 5 is a marker. The 16-bit calls must leave it alone, and next also serves as the
    // fall-through argument of GetFlowInfo16, so one check at the end covers both calls.
    std::uint64_t next = 5, target = 5;
    std::string opcode, text;
    FlowKind kind = CarbonDisassemblerIF::BREAK;
    TargetKind targetKind = CarbonDisassemblerIF::TARGET_KNOWN;
    EXPECT_EQ(decoder.Disassemble16(0x1000000, 0, Base, next, opcode, text, model),
              CarbonDisassemblerIF::UNSUPPORTED_MODE);
    EXPECT_EQ(decoder.GetFlowInfo16(0x1000000, 0, kind, Base, next), CarbonDisassemblerIF::ERROR);
    EXPECT_EQ(decoder.GetBranchTarget16(0x1000000, 0, Base, model, target, targetKind),
              CarbonDisassemblerIF::ERROR);
    EXPECT_EQ(next, 5u);
    EXPECT_EQ(target, 5u);
}

TEST(MipsDisassembler, NamingSchemesAreTheDisassemblersOwn) {
    // The decoder refuses schemes it has not; the disassembler passes them on and answers OK.
    Mips32IsaDisassembler decoder;
    // The pairs bound the accepted range: a first argument of 0 or 5 is refused, and so is a
    // second of 5, while (4, 1) passes.
    EXPECT_EQ(decoder.SetRegisterNames(0, 1), CarbonDisassemblerIF::ERROR);
    EXPECT_EQ(decoder.SetRegisterNames(5, 1), CarbonDisassemblerIF::ERROR);
    EXPECT_EQ(decoder.SetRegisterNames(2, 5), CarbonDisassemblerIF::ERROR);
    EXPECT_EQ(decoder.SetRegisterNames(4, 1), CarbonDisassemblerIF::OK);
    MipsDisassembler disassembler;
    for (std::uint32_t gpr : {0u, 1u, 2u, 3u, 4u, 5u, 99u})
        for (std::uint32_t fpr : {0u, 1u, 4u, 5u})
            EXPECT_EQ(disassembler.SetRegisterNames(gpr, fpr), CarbonDisassemblerIF::OK);
}

// A decoder of 16-bit units for the router's own logic, until the compressed decoders exist:
// a unit with bit 15 set starts a 32-bit instruction; 0x7FFF and 0xFFFFFFFF are no
// instruction; unit 0x4000 and word 0xC0000000 are branches whose delay slot follows; the
// target of anything is 0x80009001 (the other instruction set).
class unit_decoder : public MipsIsaDisassemblerIF {
public:
    unit_decoder() : MipsIsaDisassemblerIF(2, 0x80318) {}
    // Returning false with the text untouched is how a decoder declines a mode, so the router can
    // ask the next one without leftovers in the caller's string.
    bool GetIsaDescription(const std::uint32_t& mode, std::string& text) override {
        if (mode != 0x3000000)
            return false;
        text += "units ";
        return true;
    }
    bool IsSupported(std::uint32_t mode) override { return mode == 0x3000000; }
    // Only 0x3000000 is really served; the 2 is simply a number that can be recognised in the
    // router's total.
    int GetNumSupportedModes() override { return 2; }
    bool IsLongInstruction(std::uint16_t first) override { return (first & 0x8000) != 0; }
    Status Disassemble32(std::uint32_t, std::uint32_t word, std::uint64_t address,
                         std::uint64_t& next, std::string&, std::string& text,
                         CarbonDisassemblerModelIF&) override {
        // A refusal leaves next and text unset, so the dash and the step of 4 that the tests
        // expect can only come from the router.
        if (word == 0xFFFFFFFF)
            return CarbonDisassemblerIF::ERROR;
        text += Hex("long %08x", word);
        next = address + 4;
        return CarbonDisassemblerIF::OK;
    }
    Status Disassemble16(std::uint32_t, std::uint16_t unit, std::uint64_t address,
                         std::uint64_t& next, std::string&, std::string& text,
                         CarbonDisassemblerModelIF&) override {
        // Refuses with a different status from the 32-bit entry point. Both are expected to reach
        // the caller as NO_INSTRUCTION, which shows that the router does not pass on the decoder's
        // own code.
        if (unit == 0x7FFF)
            return CarbonDisassemblerIF::UNSUPPORTED_MODE;
        text += Hex("short %04x", unit);
        next = address + 2;
        return CarbonDisassemblerIF::OK;
    }
    Status GetFlowInfo32(std::uint32_t, std::uint32_t word, FlowKind& kind, std::uint64_t address,
                         std::uint64_t& fallThrough) override {
        if (word == 0xFFFFFFFF)
            return CarbonDisassemblerIF::ERROR;
        kind = word == 0xC0000000 ? CarbonDisassemblerIF::BRANCH_WITH_SLOT
                                  : CarbonDisassemblerIF::NOT_FLOW;
        // The fall-through reported here is the address of the delay slot, not the one after it;
        // the router adds the slot's length. For a non-branch it stays unwritten, and the slot
        // test relies on that when it expects its preset 7 back.
        if (kind != CarbonDisassemblerIF::NOT_FLOW)
            fallThrough = address + 4;
        return CarbonDisassemblerIF::OK;
    }
    Status GetFlowInfo16(std::uint32_t, std::uint16_t unit, FlowKind& kind, std::uint64_t address,
                         std::uint64_t& fallThrough) override {
        if (unit == 0x7FFF)
            return CarbonDisassemblerIF::UNSUPPORTED_MODE;
        kind = unit == 0x4000 ? CarbonDisassemblerIF::BRANCH_WITH_SLOT
                              : CarbonDisassemblerIF::NOT_FLOW;
        if (kind != CarbonDisassemblerIF::NOT_FLOW)
            fallThrough = address + 2;
        return CarbonDisassemblerIF::OK;
    }
    Status SetRegisterNames(std::uint32_t gpr, std::uint32_t) override {
        // Records the first argument and then answers ERROR, so a test can show both that the call
        // arrived and that the disassembler still returns OK.
        schemes.push_back(gpr);
        return CarbonDisassemblerIF::ERROR;
    }
    Status GetBranchTarget32(std::uint32_t, std::uint32_t word, std::uint64_t,
                             CarbonDisassemblerModelIF&, std::uint64_t& target,
                             TargetKind& kind) override {
        // The target and kind are written before the word is judged, so they change even when the
        // answer is ERROR. That is why the target test expects 0x80009000 for its readable
        // non-branches too: 0x80009001 with bit 0 cleared.
        target = 0x80009001;
        kind = CarbonDisassemblerIF::TARGET_ISA_SWITCH;
        return word == 0xC0000000 ? CarbonDisassemblerIF::OK : CarbonDisassemblerIF::ERROR;
    }
    Status GetBranchTarget16(std::uint32_t, std::uint16_t unit, std::uint64_t,
                             CarbonDisassemblerModelIF&, std::uint64_t& target,
                             TargetKind& kind) override {
        target = 0x80009001;
        kind = CarbonDisassemblerIF::TARGET_ISA_SWITCH;
        return unit == 0x4000 ? CarbonDisassemblerIF::OK : CarbonDisassemblerIF::ERROR;
    }
    std::vector<std::uint32_t> schemes;
};

// A disassembler with the real MIPS32 decoder first, the fake second and an empty third place that
// ends the list.
struct RoutedDisassembler {
    RoutedDisassembler() {
        auto units = std::make_unique<unit_decoder>();
        // The pointer has to be taken before the move below, which leaves units null. The
        // disassembler owns the decoder, so this pointer is valid only as long as that object
        // lives.
        decoder = units.get();
        disassembler = std::make_unique<MipsDisassembler>(std::make_unique<Mips32IsaDisassembler>(),
                                                          std::move(units), nullptr);
    }
    unit_decoder* decoder;
    std::unique_ptr<MipsDisassembler> disassembler;
};

TEST(MipsDisassembler, SixteenBitUnitsAreReadOneAtATime) {
    // One fetch by units. Next is an offset from Base, and reads lists the expected address and
    // size of each read in order, including a read that fails.
    struct UnitCase {
        const char* what;
        std::vector<std::uint16_t> units;
        std::uint64_t failAt;
        Status status;
        const char* opcode;
        const char* text;
        unsigned next;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;
    };
    // The first unit alone decides the length. For 0x1234 the following 0x9999 is never read; for
    // 0x8765 bit 15 is set, so a second read follows at Base + 2. If that second read fails, the
    // opcode text keeps "8765" and next is still 4, as the length was already known; if the first
    // fails, the opcode is empty and next is 2.
    const UnitCase cases[] = {
        {"short",
         {0x1234, 0x9999},
         0,
         CarbonDisassemblerIF::OK,
         "1234",
         "short 1234",
         2,
         {{Base, 2}}},
        {"long",
         {0x8765, 0x0042},
         0,
         CarbonDisassemblerIF::OK,
         "8765 0042",
         "long 87650042",
         4,
         {{Base, 2}, {Base + 2, 2}}},
        {"short refused",
         {0x7FFF},
         0,
         CarbonDisassemblerIF::NO_INSTRUCTION,
         "7fff",
         "-",
         2,
         {{Base, 2}}},
        {"long refused",
         {0xFFFF, 0xFFFF},
         0,
         CarbonDisassemblerIF::NO_INSTRUCTION,
         "ffff ffff",
         "-",
         4,
         {{Base, 2}, {Base + 2, 2}}},
        {"first unit unreadable",
         {0x1234},
         Base + 1,
         CarbonDisassemblerIF::ILLEGAL_ADDRESS,
         "",
         "-",
         2,
         {{Base, 2}}},
        {"second unit unreadable",
         {0x8765},
         0,
         CarbonDisassemblerIF::ILLEGAL_ADDRESS,
         "8765",
         "-",
         4,
         {{Base, 2}, {Base + 2, 2}}},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool bigEndian : {true, false}) {
            RoutedDisassembler routed;
            carbon_model_stand_in model(0x3000000, bigEndian);
            // Units are given as values and the model is built with the byte order under test, so
            // the same expectations hold for both orders without swapping bytes here.
            model.PlaceUnits(Base, c.units);
            if (c.failAt != 0)
                model.FailAt(c.failAt);
            std::string opcode, text;
            std::uint64_t next = 0;
            EXPECT_EQ(routed.disassembler->Disassemble(model, 0x3000000, bigEndian, Base, next,
                                                       opcode, text),
                      c.status);
            EXPECT_EQ(opcode, c.opcode);
            EXPECT_EQ(text, c.text);
            EXPECT_EQ(next, Base + c.next);
            EXPECT_EQ(model.reads, c.reads);
        }
    }
}

TEST(MipsDisassembler, DelaySlotsAreMeasuredByDecodingThem) {
    // One branch with its slot. The fallThrough is an offset from Base, and 0 means that the
    // caller's value must be left unchanged.
    struct SlotCase {
        const char* what;
        std::vector<std::uint16_t> units;
        Status status;
        FlowKind kind;
        unsigned fallThrough;
    };
    // The fall-through is the branch's length plus the slot's: 2 + 2 = 4, 2 + 4 = 6, 4 + 4 = 8.
    // Once the slot decodes, BRANCH_WITH_SLOT becomes BRANCH; if it does not, the kind stays and
    // the status is still OK. A half-present long slot counts 4, since its first unit 0x8001
    // already gave the length, so the result is 2 + 4 = 6.
    const SlotCase cases[] = {
        {"short branch, short slot",
         {0x4000, 0x1234},
         CarbonDisassemblerIF::OK,
         CarbonDisassemblerIF::BRANCH,
         4},
        {"short branch, long slot",
         {0x4000, 0x8001, 0x0002},
         CarbonDisassemblerIF::OK,
         CarbonDisassemblerIF::BRANCH,
         6},
        {"long branch, long slot",
         {0xC000, 0x0000, 0x8001, 0x0002},
         CarbonDisassemblerIF::OK,
         CarbonDisassemblerIF::BRANCH,
         8},
        // The slot's own failure: its address plus what a failed read moves on by.
        {"slot undecodable",
         {0x4000, 0x7FFF},
         CarbonDisassemblerIF::OK,
         CarbonDisassemblerIF::BRANCH_WITH_SLOT,
         4},
        {"slot unreadable",
         {0x4000},
         CarbonDisassemblerIF::OK,
         CarbonDisassemblerIF::BRANCH_WITH_SLOT,
         4},
        {"long slot half there",
         {0x4000, 0x8001},
         CarbonDisassemblerIF::OK,
         CarbonDisassemblerIF::BRANCH_WITH_SLOT,
         6},
        {"not a branch", {0x1234}, CarbonDisassemblerIF::OK, CarbonDisassemblerIF::NOT_FLOW, 0},
        // The decoder's refusals become NO_INSTRUCTION.
        {"short refused",
         {0x7FFF},
         CarbonDisassemblerIF::NO_INSTRUCTION,
         CarbonDisassemblerIF::NOT_FLOW,
         0},
        {"long refused",
         {0xFFFF, 0xFFFF},
         CarbonDisassemblerIF::NO_INSTRUCTION,
         CarbonDisassemblerIF::NOT_FLOW,
         0},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.what);
        RoutedDisassembler routed;
        carbon_model_stand_in model(0x3000000);
        model.PlaceUnits(Base, c.units);
        // RETURN and 7 are values the fake decoder never gives, so an output that was not written
        // shows up in the checks.
        FlowKind kind = CarbonDisassemblerIF::RETURN;
        std::uint64_t fallThrough = 7;
        EXPECT_EQ(routed.disassembler->GetFlowInfo(model, 0x3000000, true, Base, kind, fallThrough),
                  c.status);
        // After a refusal the outputs are not compared, so the kind and fallThrough in the refused
        // rows are only placeholders.
        if (c.status != CarbonDisassemblerIF::OK)
            continue;
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(fallThrough, c.fallThrough == 0 ? 7 : Base + c.fallThrough);
    }
}

TEST(MipsDisassembler, TargetsLoseBitZeroAndUnitDecodersFailAsNoInstruction) {
    RoutedDisassembler routed;
    carbon_model_stand_in model(0x3000000);
    // Offsets in this layout: the short branch is at 0 with its slot at 2, a plain unit at 4, the
    // long branch at 6 with its slot at 10, and a plain long instruction at 12. The data ends at
    // 16, so the last case reads past it.
    model.PlaceUnits(Base, {0x4000, 0x1234, 0x1111, 0xC000, 0x0000, 0x1234, 0x8000, 0x0001});
    struct TargetCase {
        std::uint64_t address;
        Status status;
        std::uint64_t target;
    };
    const TargetCase cases[] = {
        {Base, CarbonDisassemblerIF::OK, 0x80009000},
        {Base + 6, CarbonDisassemblerIF::OK, 0x80009000},
        // Not a branch: the target stays what the caller had, less bit 0; the decoder's
        // ERROR becomes NO_INSTRUCTION.
        {Base + 4, CarbonDisassemblerIF::NO_INSTRUCTION, 0x80009000},
        {Base + 12, CarbonDisassemblerIF::NO_INSTRUCTION, 0x80009000},
        {Base + 16, CarbonDisassemblerIF::ILLEGAL_ADDRESS, 0x12344},
    };
    for (const TargetCase& c : cases) {
        // Odd on purpose: the unreadable case expects 0x12344, which shows that bit 0 is cleared
        // from the caller's own value even when nothing was decoded.
        std::uint64_t target = 0x12345;
        TargetKind kind = CarbonDisassemblerIF::TARGET_UNKNOWN;
        EXPECT_EQ(
            routed.disassembler->GetBranchTarget(model, 0x3000000, true, c.address, target, kind),
            c.status)
            << c.address - Base;
        EXPECT_EQ(target, c.target) << c.address - Base;
        if (c.status == CarbonDisassemblerIF::OK)
            EXPECT_EQ(kind, CarbonDisassemblerIF::TARGET_ISA_SWITCH);
    }
}

TEST(MipsDisassembler, OpcodesGivenAsNumbersNeedTheirRightSize) {
    struct OpcodeCase {
        std::uint32_t mode;
        std::uint32_t opcode;
        int digits;
        int result;
        const char* text;
    };
    // Four digits must go with a short unit and eight with a long one. 0x8765 has bit 15 set, so
    // four digits are too few; 0x12340042 starts with the short unit 0x1234, so eight are too
    // many; six fit neither. The size is judged before decoding, and only a right-sized opcode
    // that the decoder refuses gives "Unknown Opcode". Mode 0x5000000 has no decoder in this
    // set-up, so it gets that text as well.
    const OpcodeCase cases[] = {
        {0x3000000, 0x1234, 4, 0, "short 1234"},
        {0x3000000, 0x8765, 4, 1, "Unknown size of the opcode"},
        {0x3000000, 0x87650042, 8, 0, "long 87650042"},
        {0x3000000, 0x12340042, 8, 1, "Unknown size of the opcode"},
        {0x3000000, 0x1234, 6, 1, "Unknown size of the opcode"},
        {0x3000000, 0x7FFF, 4, 1, "Unknown Opcode"},
        {0x3000000, 0xFFFFFFFF, 8, 1, "Unknown Opcode"},
        // The MIPS32 decoder looks at no digit count: a word outside its mode is unknown.
        {0x1000000, 0x64620004, 4, 1, "Unknown Opcode"},
        {0x5000000, 0x1234, 4, 1, "Unknown Opcode"},
    };
    for (const OpcodeCase& c : cases) {
        RoutedDisassembler routed;
        carbon_model_stand_in model(c.mode);
        std::string text;
        EXPECT_EQ(
            routed.disassembler->DisassembleOpcode(model, c.mode, c.opcode, c.digits, Base, text),
            c.result)
            << std::hex << c.opcode;
        EXPECT_EQ(text, c.text) << std::hex << c.opcode;
        // The opcode is already in the argument, so the model must not be asked for memory.
        EXPECT_TRUE(model.reads.empty());
    }
}

TEST(MipsDisassembler, EveryDecoderUpToTheFirstEmptyPlaceCounts) {
    RoutedDisassembler routed;
    // 13 from the MIPS32 decoder and 2 from the fake one; the empty third place adds nothing.
    EXPECT_EQ(routed.disassembler->GetNumSupportedModes(), 15);
    std::string text;
    EXPECT_EQ(routed.disassembler->GetIsaDescription(0x3000000, text), CarbonDisassemblerIF::OK);
    EXPECT_EQ(text, "units ");
    EXPECT_EQ(routed.disassembler->SetRegisterNames(3, 1), CarbonDisassemblerIF::OK);
    EXPECT_EQ(routed.decoder->schemes, std::vector<std::uint32_t>{3});

    // An empty first place hides the decoders after it from every search but the naming.
    auto units = std::make_unique<unit_decoder>();
    // Taken before the move, as the test later looks into a decoder that gapped owns.
    unit_decoder* hidden = units.get();
    MipsDisassembler gapped(nullptr, std::move(units), nullptr);
    EXPECT_EQ(gapped.GetNumSupportedModes(), 0);
    text.clear();
    EXPECT_EQ(gapped.GetIsaDescription(0x3000000, text), CarbonDisassemblerIF::UNSUPPORTED_MODE);
    EXPECT_EQ(text, "");
    carbon_model_stand_in model(0x3000000);
    // Two units make a full word. A mode without a decoder is still read as four bytes, and with
    // fewer of them present the status would be ILLEGAL_ADDRESS instead of UNSUPPORTED_MODE.
    model.PlaceUnits(Base, {0x1234, 0x5678});
    std::string opcode;
    std::uint64_t next = 0;
    EXPECT_EQ(gapped.Disassemble(model, 0x3000000, true, Base, next, opcode, text),
              CarbonDisassemblerIF::UNSUPPORTED_MODE);
    // Naming passes over the empty place where the searches stop, so the hidden decoder still
    // receives the scheme.
    EXPECT_EQ(gapped.SetRegisterNames(4, 1), CarbonDisassemblerIF::OK);
    EXPECT_EQ(hidden->schemes, std::vector<std::uint32_t>{4});
}

TEST(MipsDisassembler, EitherByteOrderGivesTheSameTexts) {
    // addu, sll of nothing (word 0), a branch, a MIPS64 word and daddiu's refusal in MIPS32.
    const std::vector<std::uint32_t> words = {0x012A4021, 0x00000000, 0x1085000F, 0x64620004};
    // One mode with its expected statuses, matched by index to the words above, so the two lists
    // must stay the same length. The last word, 0x64620004, is refused under mode 0 and decodes
    // under the two MIPS64 modes.
    struct ModeCase {
        std::uint32_t mode;
        std::vector<Status> statuses;
    };
    const ModeCase cases[] = {
        {0x0000000,
         {CarbonDisassemblerIF::OK, CarbonDisassemblerIF::OK, CarbonDisassemblerIF::OK,
          CarbonDisassemblerIF::NO_INSTRUCTION}},
        {0x2000000,
         {CarbonDisassemblerIF::OK, CarbonDisassemblerIF::OK, CarbonDisassemblerIF::OK,
          CarbonDisassemblerIF::OK}},
        {0x7000010,
         {CarbonDisassemblerIF::OK, CarbonDisassemblerIF::OK, CarbonDisassemblerIF::OK,
          CarbonDisassemblerIF::OK}},
    };
    for (const ModeCase& c : cases) {
        std::vector<std::string> seen[2];
        for (bool bigEndian : {true, false}) {
            carbon_model_stand_in model(c.mode, bigEndian);
            model.PlaceWords(Base, words);
            MipsDisassembler disassembler;
            for (std::size_t i = 0; i < words.size(); ++i) {
                std::string opcode, text;
                std::uint64_t next = 0;
                const std::uint64_t address = Base + 4 * i;
                EXPECT_EQ(
                    disassembler.Disassemble(model, c.mode, bigEndian, address, next, opcode, text),
                    c.statuses[i])
                    << std::hex << c.mode << " " << words[i];
                EXPECT_EQ(opcode, Hex("0x%.8x", words[i]));
                EXPECT_EQ(next, address + 4);
                // The bool is the index: 0 collects the little-endian texts and 1 the big-endian
                // ones. Refused words are stored too, so their output has to match as well.
                seen[bigEndian].push_back(opcode + " " + text);
            }
        }
        EXPECT_EQ(seen[0], seen[1]) << std::hex << c.mode;
    }
}

// The text of addu $8,$9,$10 and of mfc0 $8,$12,0 under a disassembler's naming schemes.
std::vector<std::string> NamedTexts(MipsDisassembler& disassembler, carbon_model_stand_in& model) {
    std::vector<std::string> texts;
    // Expects the two words that the caller placed at Base and Base + 4, decoded big-endian under
    // mode 0x1000000.
    for (std::uint64_t address : {Base, Base + 4}) {
        std::string opcode, text;
        std::uint64_t next = 0;
        EXPECT_EQ(disassembler.Disassemble(model, 0x1000000, true, address, next, opcode, text),
                  CarbonDisassemblerIF::OK);
        // Stored even if the check above failed, because EXPECT does not leave the function. The
        // result therefore has two entries in every case, and the thread body below indexes both.
        texts.push_back(text);
    }
    return texts;
}

TEST(MipsDisassembler, ThreadsDecodingUnderOtherSchemesEachPrintTheirOwnNames) {
    struct SchemeCase {
        std::uint32_t scheme;
        std::vector<std::string> texts;
    };
    const SchemeCase o32 = {2, {"addu t0,t1,t2", "mfc0 t0,Status"}};
    const SchemeCase n64 = {4, {"addu a4,a5,a6", "mfc0 a4,Status"}};
    // Scheme 1 also prints the coprocessor register by number, so "$12" is expected although the
    // model has a name for it.
    const SchemeCase numeric = {1, {"addu $8,$9,$10", "mfc0 $8,$12"}};
    auto prepared = [](carbon_model_stand_in& model) {
        // 0x012A4021 holds registers 9, 10 and 8 in its source, source and destination fields.
        // 0x40086000 holds 8 and 12 with select 0, which is the {12, 0} key that the model's name
        // is stored under.
        model.PlaceWords(Base, {0x012A4021, 0x40086000});
        model.cp0Names[{12, 0}] = "Status";
    };
    // One after the other: each disassembler keeps the schemes it was given.
    {
        carbon_model_stand_in model;
        prepared(model);
        MipsDisassembler first, second;
        first.SetRegisterNames(o32.scheme, 1);
        second.SetRegisterNames(n64.scheme, 1);
        EXPECT_EQ(NamedTexts(first, model), o32.texts);
        EXPECT_EQ(NamedTexts(second, model), n64.texts);
        // Repeats the first disassembler after the second has decoded. If the scheme lived in
        // state shared between objects, the names a4, a5 and a6 would appear here.
        EXPECT_EQ(NamedTexts(first, model), o32.texts);
        // Created after the other schemes were set, yet it prints the same names as scheme 2,
        // which is therefore the default and is not changed by other objects.
        MipsDisassembler fresh;
        EXPECT_EQ(NamedTexts(fresh, model), o32.texts);
    }
    // At once: three threads with three schemes, each decoding many times over.
    const SchemeCase* cases[] = {&o32, &n64, &numeric};
    // Sized before any thread starts, so the outer vector never reallocates, and each thread
    // appends only to its own element. That is why no lock is needed.
    std::vector<std::vector<std::string>> differing(3);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while threads run. Everything
    // else is captured by reference and must outlive the threads, which the joins below ensure.
    // Model and disassembler are local to each thread, so interference could come only from state
    // shared behind them.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            carbon_model_stand_in model;
            prepared(model);
            MipsDisassembler disassembler;
            for (int round = 0; round < 2000; ++round) {
                // Callers set the schemes before each request.
                disassembler.SetRegisterNames(cases[t]->scheme, 1);
                const std::vector<std::string> texts = NamedTexts(disassembler, model);
                if (texts != cases[t]->texts)
                    differing[t].push_back(texts[0] + "|" + texts[1]);
            }
        });
    // Joining must come before differing is read, both to see the threads' writes and because
    // destroying a std::thread that is still joinable terminates the program.
    for (std::thread& thread : threads)
        thread.join();
    // Comparing with an empty list, rather than checking a flag, makes a failure print the wrong
    // texts themselves.
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(differing[t], std::vector<std::string>{}) << cases[t]->scheme;
}

} // namespace
} // namespace disasm
