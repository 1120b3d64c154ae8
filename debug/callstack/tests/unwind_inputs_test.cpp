// Which of the unwinder's reads its inputs note: a read that the bytes of an earlier read answer
// (inside it, of the same kind, fully read, the blocks not emptied or full in between) is not
// noted again; every other read is.

#include "debug/callstack/unwind_inputs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The rows below change one field of this request at a time, so requestFlags is set outright: the
// row that sets it to 1 must differ from the first read.
MemoryAccessOptions Plain() {
    MemoryAccessOptions options;
    options.requestFlags = 0;
    return options;
}

TEST(UnwindInputs, AReadIsNotedUnlessAnEarlierOneAnswersIt) {
    const std::uint64_t base = 0x80005000;
    const std::vector<std::uint8_t> bytes(1024, 0x5a);
    MemoryAccessOptions oneShot = Plain();
    oneShot.requestFlags = 1;
    MemoryAccessOptions otherType = Plain();
    otherType.memoryType[1] = 1;
    MemoryAccessOptions masked = Plain();
    masked.masking = 1;
    // Each row is a second read, made after one of 1024 bytes at base with resets 3. The row at
    // base + 1022 wants 4 bytes where 2 are left, so it is noted although it starts inside.
    const struct {
        const char* name;
        std::uint64_t address;
        std::uint64_t size;
        MemoryAccessOptions request;
        std::uint64_t resets;
        bool failed;
        bool noted;
    } cases[] = {
        {"inside", base + 0x40, 4, Plain(), 3, false, false},
        {"the whole of it", base, 1024, Plain(), 3, false, false},
        {"its last word", base + 1020, 4, Plain(), 3, false, false},
        {"past its end", base + 1022, 4, Plain(), 3, false, true},
        {"below it", base - 4, 4, Plain(), 3, false, true},
        {"another access mode", base + 0x40, 4, oneShot, 3, false, true},
        {"another memory type", base + 0x40, 4, otherType, 3, false, true},
        {"another masking", base + 0x40, 4, masked, 3, false, true},
        {"after the blocks were emptied", base + 0x40, 4, Plain(), 4, false, true},
        {"with the blocks full", base + 0x40, 4, Plain(), UnwindInputs::kBlocksMayGo, false, true},
        {"failed itself", base + 0x40, 4, Plain(), 3, true, true},
    };
    for (const auto& c : cases) {
        UnwindInputs inputs;
        // A look back that the memory read does not satisfy goes on to this register, which must
        // not pass for an answer.
        inputs.NoteRegister(29, true, integer_variant(std::uint32_t{0x80005000}));
        const TargetAddress from(base, TargetAddress::kind_64);
        inputs.NoteMemory(from, bytes.size(), Plain(), MemoryAccessResults(from, 1024, 0),
                          bytes.data(), 3);
        ASSERT_EQ(inputs.size(), 2u);
        const TargetAddress at(c.address, TargetAddress::kind_64);
        // A failed read is noted even where the first one covers it, as NoteMemory looks back only
        // for reads that succeeded.
        inputs.NoteMemory(at, c.size, c.request, MemoryAccessResults(at, c.size, c.failed ? 4 : 0),
                          bytes.data(), c.resets);
        EXPECT_EQ(inputs.size(), c.noted ? 3u : 2u) << c.name;
    }
    // The earlier read failed in part: its bytes answer nothing.
    UnwindInputs inputs;
    const TargetAddress from(base, TargetAddress::kind_64);
    // The first 512 bytes were read and the rest failed. The read at base + 0x40 lies wholly in
    // the good half and is still noted, because an earlier read counts only when all of it
    // succeeded.
    MemoryAccessResults partly(from, 512, 0);
    partly.AddResult(TargetAddress(base + 512, TargetAddress::kind_64), 512, 4);
    inputs.NoteMemory(from, bytes.size(), Plain(), partly, bytes.data(), 3);
    const TargetAddress at(base + 0x40, TargetAddress::kind_64);
    inputs.NoteMemory(at, 4, Plain(), MemoryAccessResults(at, 4, 0), bytes.data(), 3);
    EXPECT_EQ(inputs.size(), 2u);
}

} // namespace
