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
        got.resize(memory.ReadMemory(c.address, c.count, 1, got.data(), 0));
        EXPECT_EQ(got, c.got) << c.what;
    }
    EXPECT_EQ(memory.GetByteOrder(), 1);
    EXPECT_EQ(memory.GetReadErrorText(), "Partial instruction found");
    EXPECT_EQ(&memory.GetCpuInfo(), &no_core);
    EXPECT_EQ(memory.GetAbi(), 6);
    EXPECT_EQ(memory.FormatSymbol("main"), "main");
    EXPECT_EQ(memory.FormatAddress(TargetAddress(0x1000, 1)), "0x00001000");
    try {
        memory.ReadRegister(31);
        FAIL() << "a register was read";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No registers are available when disassembling in-memory");
    }
}

TEST(DisassemblyModelsTest, SixtyFourBitInstructionSetsHaveSixtyFourBitAddresses) {
    struct Case {
        std::uint32_t isa;
        int kind;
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
        EXPECT_EQ(memory.GetAddressSizeKind(), c.kind) << std::hex << c.isa;
        EXPECT_EQ(memory.GetIsaMode(), c.isa);
    }
}

TEST(DisassemblyModelsTest, TheLiveModelReadsWholeElementsInTheTargetsOrder) {
    struct Case {
        std::uint32_t order;
        bytes got;
    };
    const Case cases[] = {
        {0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {1, {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55}},
    };
    for (const Case& c : cases) {
        RecordingMemoryDevice device;
        device.core_config.target = c.order;
        device.Fill(0x2000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA});
        tiny_model live(6, disasm::IsaMips32, device, Nail::TargetSelector(0, 0), no_core, {}, 7,
                        true);
        EXPECT_EQ(live.GetByteOrder(), static_cast<int>(c.order));
        bytes got(10, 0xEE);
        EXPECT_EQ(live.ReadMemory(TargetAddress(0x2000, 1), 10, 4, got.data(), 0), 8u);
        got.resize(8);
        EXPECT_EQ(got, c.got) << c.order;
        ASSERT_EQ(device.requests.size(), 1u);
        EXPECT_EQ(device.requests[0].Text(), "read 0 0x2000 4 2");
        EXPECT_EQ(device.requests[0].asid, std::optional<std::uint32_t>(7));
        EXPECT_EQ(live.GetReadErrorText(), "Failed to read memory (Memory not configured in MMU)");
    }
}

TEST(DisassemblyModelsTest, TheLiveModelReadsRegistersUnderItsAbi) {
    RecordingMemoryDevice device(VrellSerialNum::Simulator);
    device.Set(66, 0x80001234); // the pc under o32
    tiny_model live(6, disasm::IsaMips32, device, Nail::TargetSelector(0, 0), no_core, {},
                    std::nullopt, true);
    const variant pc = live.ReadRegister(66);
    EXPECT_EQ(pc.to_uint64(), 0x80001234u);
    EXPECT_EQ(pc.width(), 4u);
}

} // namespace
