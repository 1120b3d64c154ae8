#include "disasm/model.h"

#include "disasm/isa_mode_text.h"
#include "disasm/tests/support/memory_stand_in.h"

#include <gtest/gtest.h>

namespace {

TEST(Model, TheBaseFormatsAddressesBySizeAndNamesAnUnreadableInstruction) {
    disasm_test::memory_stand_in memory(0, {}, disasm::IsaMips32);
    disasm::model& base = memory;
    EXPECT_EQ(base.address_text(TargetAddress(0xBFC00000u, TargetAddress::kind_32)), "0xbfc00000");
    EXPECT_EQ(base.address_text(TargetAddress(0x9000000000001234ull, TargetAddress::kind_64)),
              "0x9000000000001234");
    EXPECT_EQ(base.read_error_text(), "Failed to read memory (Memory not configured in MMU)");
}

} // namespace
