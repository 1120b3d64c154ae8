#include "debug/facade/tests/view_operations_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fops_test::text_of;

class disassembly_view_test : public fops_test::view_fixture {
protected:
    CVORN::DisassemblyView& view = facade.disassemblyView;

    static DisassemblyRequest At(std::uint64_t address) {
        DisassemblyRequest request;
        request.address = TargetAddress(address, TargetAddress::kind_32);
        request.options = disassembly_options::kOpStrings | disassembly_options::kHexVals;
        return request;
    }
};

TEST_F(disassembly_view_test, unknown_targets_answer_false) {
    for (const STPIDCore& core : MissingCores()) {
        const STPID id = STPID::ForThread(core, 0);
        SCOPED_TRACE(text_of(id));
        DisassemblyResult result;
        EXPECT_FALSE(view.Disassemble(id, At(0x1000), result, 0));
        EXPECT_FALSE(view.DisassembleAddress(id, TargetAddress(0x1000, 1), result, true, false));
    }
    // A thread the registered core does not have: its target answers false too.
    DisassemblyResult result;
    EXPECT_FALSE(view.Disassemble(Thread(5), At(0x1000), result, 0));
    EXPECT_TRUE(comms->CallsOf("ReadDataBuffer").empty());
}

TEST_F(disassembly_view_test, the_target_decodes_from_the_thread_s_memory) {
    // The tests' thread model has no decoder: each word becomes the data word of itself, its
    // value in operand 1 when operand text is asked for.
    comms->PutBytes(0x1000, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0});
    DisassemblyResult synced;
    ASSERT_TRUE(view.Disassemble(Thread(0), At(0x1004), synced, 0));
    ASSERT_EQ(synced.lines.size(), 1u);
    EXPECT_EQ(synced.lines[0].mnemonic, "dc.x");
    DisassemblyResult plain;
    ASSERT_TRUE(view.DisassembleAddress(Thread(1), TargetAddress(0x1000, TargetAddress::kind_32),
                                        plain, false, false));
    ASSERT_EQ(plain.lines.size(), 1u);
    EXPECT_EQ(plain.lines[0].mnemonic, "dc.x");
    // The word as the little-endian thread reads it; the plain form asks for no text.
    ASSERT_EQ(synced.lines[0].operands.size(), 2u);
    ASSERT_EQ(plain.lines[0].operands.size(), 2u);
    EXPECT_EQ(synced.lines[0].operands[1].text, "0xf0debc9a");
    EXPECT_EQ(plain.lines[0].operands[1].text, "");
    EXPECT_FALSE(comms->CallsOf("ReadDataBuffer").empty());
}

} // namespace
