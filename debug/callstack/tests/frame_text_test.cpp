// The texts of frames without a program: offsets in each radix, the argument registers through
// the installed value evaluator, and each frame form by where its function came from.

#include "debug/callstack/frame_text.h"

#include "debug/callstack/call_stack.h"
#include "debug/tests/support/frame_thread.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/toy_call_stack.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Octal gets a leading 0, except that zero stays a single "0"; decimal has no prefix. Radix 2 has
// no form of its own and comes out as hexadecimal, so 255 gives "0xff". The nine-digit case shows
// that offsets wider than 32 bits are not cut.
TEST(FrameText, OffsetsInEachRadix) {
    const struct {
        std::uint32_t radix;
        std::uint64_t offset;
        const char* text;
    } cases[] = {
        {8, 8, "010"},    {8, 0, "0"},      {10, 16, "16"},
        {16, 16, "0x10"}, {2, 255, "0xff"}, {16, 0x123456789, "0x123456789"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatOffsetText(c.radix, integer_variant(c.offset)), c.text) << c.radix;
    }
}

// Values by register name for the installed evaluator; a name it lacks cannot be evaluated.
class FrameTextWithValues : public ::testing::Test {
protected:
    FrameTextWithValues()
        : comms(boost::make_shared<xq_test::model_comms>()), thread(comms, TargetAddress::kind_32),
          stack(thread) {
        // The setter hands back the evaluator it replaces, which the destructor needs. The lambda
        // holds this fixture's pointer, so it must not stay installed after the fixture is gone.
        previous = SetFrameValueText([this](CGenericThread&, const std::string& expression,
                                            std::uint32_t radix,
                                            std::uint32_t) -> std::optional<std::string> {
            // Recorded before the lookup, so names that cannot be evaluated are logged too.
            asked.push_back(expression + "/" + std::to_string(radix));
            const auto found = values.find(expression);
            if (found == values.end()) {
                return std::nullopt;
            }
            return found->second;
        });
    }
    ~FrameTextWithValues() override { SetFrameValueText(previous); }

    boost::shared_ptr<xq_test::model_comms> comms;
    // The thread must be declared before the stack: the stack is constructed from it and is
    // destroyed first.
    xq_test::frame_thread thread;
    xq_test::toy_call_stack stack;
    FrameValueText previous;
    std::map<std::string, std::string> values = {{"r0", "1"}, {"r1", "2"}};
    std::vector<std::string> asked;
};

// With names the entries are joined as name=value without brackets; without names the bare values
// stand in brackets. An empty list therefore gives "" in one form and "[]" in the other.
TEST_F(FrameTextWithValues, ArgumentRegistersWithAndWithoutNames) {
    const struct {
        std::vector<std::string> names;
        bool withNames;
        const char* text;
    } cases[] = {
        {{"r0", "r1"}, true, "r0=1,r1=2"},
        {{"r0", "r1"}, false, "[1,2]"},
        {{"r0", "r2"}, true, "r0=1,r2=???"},
        {{"r2"}, false, "[???]"},
        {{}, true, ""},
        {{}, false, "[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatArgumentRegisters(thread, c.withNames, 10, c.names), c.text);
    }
    // The first case asked for r0 in radix 10, so the caller's radix reaches the evaluator
    // unchanged.
    EXPECT_EQ(asked.front(), "r0/10");
    // Without an evaluator nothing can be evaluated.
    SetFrameValueText(nullptr);
    EXPECT_EQ(FormatArgumentRegisters(thread, true, 16, {"r0"}), "r0=???");
}

TEST_F(FrameTextWithValues, EachFrameFormByWhereItsFunctionCameFrom) {
    // No program: the name of a function is its start address.
    const struct {
        std::uint32_t source;
        std::uint64_t pc;
        // Puts the pc and a colon in front of the function forms; a frame without a function is
        // already just its address, so its text does not change.
        bool withAddress;
        std::uint32_t offsetRadix;
        bool exception;
        const char* text;
    } cases[] = {
        {CStackFrame::kNoFunction, 0x1010, false, 16, false, "0x00001010"},
        {CStackFrame::kNoFunction, 0x1010, true, 16, false, "0x00001010"},
        {CStackFrame::kFromElfSymbolWithPrologue, 0x1010, false, 10, false, "0x00001000()? + 16"},
        {CStackFrame::kFromElfSymbolWithPrologue, 0x1010, true, 16, false,
         "0x00001010:  0x00001000()? + 0x10"},
        {CStackFrame::kFromElfSymbol, 0x1010, false, 16, false, "(0x00001000 + 0x10)"},
        {CStackFrame::kFromElfSymbol, 0x1000, false, 16, false, "(0x00001000)"},
        {CStackFrame::kFromElfSymbol, 0x1000, true, 8, false, "0x00001000:  (0x00001000)"},
        {CStackFrame::kFromDebugInformation, 0x1010, false, 8, false, "0x00001000() + 020"},
        {CStackFrame::kFromDebugInformation, 0x1010, false, 16, true,
         "0x00001000() + 0x10  <INTERRUPT>  "},
        {CStackFrame::kNoFunction, 0x1010, false, 16, true, "0x00001010  <INTERRUPT>  "},
    };
    for (const auto& c : cases) {
        // A new frame for each case, so no symbol or exception mark carries over. It starts as
        // kNoFunction, which is why those cases skip the block below.
        const std::shared_ptr<CStackFrame> frame =
            stack.CreateStandaloneFrame(TargetAddress(c.pc, TargetAddress::kind_32));
        if (c.source != CStackFrame::kNoFunction) {
            frame->symbolSource = c.source;
            // Serves as the printed name and as the base of the offset: 0x1010 - 0x1000 is 0x10,
            // shown as 16 in decimal and 020 in octal. At pc 0x1000 the kFromElfSymbol form drops
            // the offset.
            frame->functionStart = TargetAddress(0x1000, TargetAddress::kind_32);
            frame->functionSymbol = CGenericSymHandle(nullptr, 2);
            frame->functionSymbol.low = handles::LoSymHandle(1, 1);
        }
        // The interrupt mark follows the finished text, whether that names a function or is only
        // an address.
        frame->GetFrameInfo()->exceptionFrame = c.exception;
        FrameTextOptions options;
        options.withAddress = c.withAddress;
        options.offsetRadix = c.offsetRadix;
        EXPECT_EQ(stack.FormatFrame(*frame, options), c.text) << c.source << " " << c.pc;
    }
    // A frame without a function has no function offset text.
    const std::shared_ptr<CStackFrame> bare =
        stack.CreateStandaloneFrame(TargetAddress(0x1010, TargetAddress::kind_32));
    EXPECT_EQ(bare->symbolSource, CStackFrame::kNoFunction);
    EXPECT_EQ(stack.FormatFunctionOffset(*bare, 0), "");
}

} // namespace
