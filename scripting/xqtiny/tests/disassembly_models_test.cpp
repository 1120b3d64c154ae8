#include "scripting/xqtiny/disassembly_models.h"

#include "disasm/isa_mode_text.h"
#include "scripting/xqtiny/placeholder_descriptions.h"
#include "scripting/xqtiny/tests/support/recording_memory_device.h"
#include "targets/abi.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Scripting::memory_model;
using Scripting::tiny_model;
using xqtiny_test::RecordingMemoryDevice;
using bytes = std::vector<std::uint8_t>;

const targets::empty_cpu_info no_core;

TEST(DisassemblyModelsTest, SuppliedBytesAreServedFromTheirStartOnly) {
    struct Case {
        const char* what;
        TargetAddress address;
        std::uint64_t count;
        bytes got;
    };
    const Case cases[] = {
        {"inside", TargetAddress(0x1002, 1), 4, {3, 4, 5, 6}},
        {"running past the end", TargetAddress(0x1006, 1), 4, {7, 8}},
        {"before the start", TargetAddress(0x0FFC, 1), 4, {}},
        {"at the end", TargetAddress(0x1008, 1), 4, {}},
        {"4 GiB on", TargetAddress(0x100001000ull, 2), 4, {}},
        {"4 GiB on, near the end", TargetAddress(0x100001006ull, 2), 4, {}},
        {"another address space", TargetAddress(0x1000, 1, 1), 4, {}},
    };
    memory_model memory(targets::abi::o32, disasm::IsaMips32, TargetAddress(0x1000, 1),
                        {1, 2, 3, 4, 5, 6, 7, 8}, no_core);
    for (const Case& c : cases) {
        bytes got(c.count, 0xEE);
        got.resize(memory.read_memory(c.address, c.count, 1, got.data(), 0));
        EXPECT_EQ(got, c.got) << c.what;
    }
    EXPECT_EQ(memory.big_endian(), 1);
    EXPECT_EQ(memory.read_error_text(), "Partial instruction found");
    EXPECT_EQ(memory.cpu_info(), &no_core);
    EXPECT_EQ(memory.abi(), 6u);
    EXPECT_EQ(memory.symbol_text("main", 1, 2), "main");
    EXPECT_EQ(memory.address_text(TargetAddress(0x1000, 1)), "0x00001000");
    try {
        memory.read_register(31);
        FAIL() << "a register was read";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No registers are available when disassembling in-memory");
    }
}

TEST(DisassemblyModelsTest, SixtyFourBitInstructionSetsHaveSixtyFourBitAddresses) {
    struct Case {
        std::uint32_t isa;
        std::uint32_t kind;
    };
    const Case cases[] = {
        {disasm::IsaMips64, 2},        {disasm::IsaMicroMips64, 2},
        {disasm::IsaMips64R6, 2},      {disasm::IsaNanoMips64 | disasm::AseNms, 2},
        {disasm::IsaMips32, 1},        {disasm::IsaMicroMips, 1},
        {disasm::IsaMips16e2, 1},      {disasm::IsaNanoMips, 1},
        {disasm::IsaMicroMips64R6, 1}, {disasm::IsaJov, 1},
    };
    for (const Case& c : cases) {
        memory_model memory(6, c.isa, TargetAddress(0, 1), {}, no_core);
        EXPECT_EQ(memory.address_size(), c.kind) << std::hex << c.isa;
        // The same mode whatever the address.
        EXPECT_EQ(memory.isa_mode(TargetAddress(0, 1)), c.isa);
        EXPECT_EQ(memory.isa_mode(TargetAddress(0x80000001u, 1)), c.isa);
    }
}

TEST(DisassemblyModelsTest, TheLiveModelReadsWholeUnitsAndDeliversMemoryOrder) {
    const bytes memory = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
    struct Case {
        std::uint64_t length;
        std::uint32_t unit;
        std::uint64_t delivered;
        const char* request; // what the probe is asked for; null: nothing
    };
    const Case cases[] = {
        // The probe moves 32-bit words: narrower units are read in the words that hold them.
        {10, 1, 10, "read 0 0x2000 4 3"},
        {10, 2, 10, "read 0 0x2000 4 3"},
        {10, 4, 8, "read 0 0x2000 4 2"},
        {10, 8, 8, "read 0 0x2000 4 2"},
        // A 12-byte Jov word is no transfer width: it moves as 32-bit words, whole units only.
        {12, 12, 12, "read 0 0x2000 4 3"},
        {10, 12, 0, nullptr},
        {10, 6, 6, "read 0 0x2000 4 2"},
        {10, 3, 9, "read 0 0x2000 4 3"},
    };
    for (const std::uint32_t order : {0u, 1u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("order " + std::to_string(order) + ", unit " + std::to_string(c.unit));
            RecordingMemoryDevice device;
            device.core_config.target = order;
            device.Fill(0x2000, memory);
            tiny_model live(6, disasm::IsaMips32, device, Nail::TargetSelector(0, 0), no_core, {},
                            7, true);
            EXPECT_EQ(live.big_endian(), static_cast<int>(order));
            bytes got(12, 0xEE);
            EXPECT_EQ(live.read_memory(TargetAddress(0x2000, 1), c.length, c.unit, got.data(), 0),
                      c.delivered);
            // The bytes in memory order in either byte order, whatever the width of the reads.
            bytes expected(memory.begin(), memory.begin() + c.delivered);
            expected.resize(12, 0xEE);
            EXPECT_EQ(got, expected);
            if (c.request == nullptr) {
                EXPECT_TRUE(device.requests.empty());
                continue;
            }
            ASSERT_EQ(device.requests.size(), 1u);
            EXPECT_EQ(device.requests[0].Text(), c.request);
            EXPECT_EQ(device.requests[0].asid, std::optional<std::uint32_t>(7));
            EXPECT_EQ(live.read_error_text(),
                      "Failed to read memory (Memory not configured in MMU)");
        }
    }
}

TEST(DisassemblyModelsTest, TheLiveModelReadsRegistersUnderItsAbi) {
    RecordingMemoryDevice device(VrellSerialNum::Simulator);
    device.Set(66, 0x80001234); // the pc under o32
    tiny_model live(6, disasm::IsaMips32, device, Nail::TargetSelector(0, 0), no_core, {},
                    std::nullopt, true);
    const variant pc = live.read_register(66);
    EXPECT_EQ(pc.to_uint64(), 0x80001234u);
    EXPECT_EQ(pc.width(), 4u);
}

} // namespace
