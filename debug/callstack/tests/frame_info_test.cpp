// The register table of a frame info: states, addresses of the info's kind, and the incomplete
// mark that an unverified register sets only while its call stack unwinds.

#include "debug/callstack/frame_info.h"

#include "debug/tests/support/frame_thread.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/toy_call_stack.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <vector>

using xq_test::toy_frame_info;
namespace toy = xq_test::toy;

namespace {

TEST(FrameInfo, EntriesByStateAndAbsentOnes) {
    toy_frame_info info(false);
    EXPECT_EQ(info.GetRegisterState(3), CFrameInfo::kAbsent);
    EXPECT_FALSE(info.HasRegister(3));
    EXPECT_FALSE(info.GetRegisterValue(3).valid());
    info.SetRegister(3, variant(std::uint32_t{7}), CFrameInfo::kUnverified);
    EXPECT_EQ(info.GetRegisterState(3), CFrameInfo::kUnverified);
    info.SetRegister(3, variant(std::uint32_t{8}), CFrameInfo::kKnown);
    EXPECT_EQ(info.GetRegisterState(3), CFrameInfo::kKnown);
    EXPECT_EQ(info.GetRegisterValue(3).to_uint64(), 8u);
    // An empty value or the absent state takes the entry away.
    info.SetRegister(3, variant(), CFrameInfo::kKnown);
    EXPECT_FALSE(info.HasRegister(3));
    info.SetRegister(4, variant(std::uint32_t{0}), CFrameInfo::kKnown);
    EXPECT_TRUE(info.HasRegister(4));
    info.SetRegister(4, variant(std::uint32_t{0}), CFrameInfo::kAbsent);
    EXPECT_FALSE(info.HasRegister(4));
    EXPECT_FALSE(info.HasRegister(CFrameInfo::kNoRegister));
}

TEST(FrameInfo, AddressesTakeTheWidthOfTheInfosKind) {
    const struct {
        std::uint32_t kind;
        std::uint32_t width;
        std::uint64_t stored;
    } cases[] = {{TargetAddress::kind_32, 4, 0x9abcdef0},
                 {TargetAddress::kind_64, 8, 0x123456789abcdef0}};
    for (const auto& c : cases) {
        toy_frame_info info(false, c.kind);
        info.SetPcAddress(TargetAddress(0x123456789abcdef0, TargetAddress::kind_64),
                          CFrameInfo::kKnown);
        EXPECT_EQ(info.GetRegisterValue(toy::kPc).width(), c.width);
        EXPECT_EQ(info.GetRegisterValue(toy::kPc).to_uint64(), c.stored);
        EXPECT_EQ(info.PCValue().value, c.stored);
        EXPECT_EQ(info.PCValue().kind, c.kind);
        info.SetRegisterAddress(toy::kCallSite, TargetAddress(0x40, 1), CFrameInfo::kKnown);
        EXPECT_EQ(info.CallSiteValue().value, 0x40u);
    }
    toy_frame_info unset(false, TargetAddress::kind_unset);
    unset.SetPcAddress(TargetAddress(0x40, 1), CFrameInfo::kKnown);
    EXPECT_FALSE(unset.HasRegister(toy::kPc));
}

// A toy stack whose unwinding uses an unverified register of each frame.
class using_stack : public xq_test::toy_call_stack {
public:
    using toy_call_stack::toy_call_stack;
    void Unwind(CStackFrame& frame) override {
        frame.GetFrameInfo()->UseRegisterValue(7);
        toy_call_stack::Unwind(frame);
    }
};

TEST(FrameInfo, AnUnverifiedRegisterUsedWhileUnwindingMarksTheFrameIncomplete) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    comms->pc = 0x1000;
    comms->registers[toy::kThreadSp] = std::uint64_t{0x8000};
    xq_test::frame_thread thread(comms, TargetAddress::kind_32);
    using_stack stack(thread);
    // Outside an unwind nothing is marked, owned or not.
    toy_frame_info loose(false);
    loose.SetRegister(7, variant(std::uint32_t{1}), CFrameInfo::kUnverified);
    EXPECT_EQ(loose.UseRegisterValue(7).to_uint64(), 1u);
    EXPECT_FALSE(loose.incomplete);
    loose.owner = &stack;
    loose.UseRegisterValue(7);
    EXPECT_FALSE(loose.incomplete);

    // Frame 1's register 7 as frame 0's unwinding left it: unverified marks frame 1's info as
    // its own unwinding uses it, known does not.
    for (const std::uint32_t state : {CFrameInfo::kUnverified, CFrameInfo::kKnown}) {
        stack.Clear();
        CStackFrame* innermost = stack.GetInnermostFrame(true);
        ASSERT_NE(innermost, nullptr);
        EXPECT_FALSE(stack.unwinding());
        CFrameInfo& caller = *innermost->GetUnwoundFrameInfo();
        caller.SetRegisterAddress(toy::kCallSite, TargetAddress(0x2000, 1), CFrameInfo::kKnown);
        caller.SetRegister(7, variant(std::uint32_t{2}), state);
        innermost->unwound = true;
        CStackFrame* outer = stack.UnwindNextFrame();
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->GetFrameInfo(), &caller);
        EXPECT_EQ(caller.incomplete, state == CFrameInfo::kUnverified) << state;
        EXPECT_FALSE(innermost->GetFrameInfo()->incomplete);
    }
}

} // namespace
