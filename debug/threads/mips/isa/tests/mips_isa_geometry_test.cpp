// Instruction sizes by ISA and the walk back to the previous instruction, over a decoder that
// answers from a table of instructions by address.

#include "debug/threads/mips/isa/mips_isa_geometry.h"

#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace mips_isa;
using namespace disasm;
namespace attrs = mips_isa::instruction_attributes;

namespace {

TEST(MipsIsaGeometry, sizes_by_isa_word) {
    struct Case {
        std::uint32_t mode;
        bool known;
        std::uint8_t minimum, maximum;
        std::vector<std::uint8_t> list;
    };
    const std::vector<Case> cases = {
        {IsaMips32, true, 4, 4, {4}},
        {IsaMips64, true, 4, 4, {4}},
        {IsaMips32R6, true, 4, 4, {4}},
        {IsaMips64R6 | AseMsa, true, 4, 4, {4}},
        {IsaMips32Legacy, true, 4, 4, {4}},
        {IsaMicroMips, true, 2, 4, {2, 4}},
        {IsaMicroMips64, true, 2, 4, {2, 4}},
        {IsaMicroMipsR6, true, 2, 4, {2, 4}},
        {IsaMicroMips64R6, true, 2, 4, {2, 4}},
        {IsaMips16, true, 2, 4, {2, 4}},
        {IsaMips16e2 | AseMacro, true, 2, 4, {2, 4}},
        {IsaNanoMips, true, 2, 6, {2, 4, 6}},
        {IsaNanoMips64, true, 2, 6, {2, 4, 6}},
        {IsaAuto, false, 4, 4, {4}},
        {IsaKorva1, false, 4, 4, {4}},
        {0x0B000000u, false, 4, 4, {4}},
    };
    for (const auto& c : cases) {
        const auto sizes = SizesOfIsa(c.mode);
        EXPECT_EQ(c.known, sizes.has_value()) << std::hex << c.mode;
        const InstructionSizes got = SizesOfIsaOr(c.mode, InstructionSizes{4, 4});
        EXPECT_EQ(c.minimum, got.minimum) << std::hex << c.mode;
        EXPECT_EQ(c.maximum, got.maximum) << std::hex << c.mode;
        EXPECT_EQ(c.list, InstructionSizeList(got)) << std::hex << c.mode;
        EXPECT_EQ(c.maximum, MaxInstructionSize(c.mode)) << std::hex << c.mode;
        EXPECT_EQ(2u * c.maximum, InstructionReadLength(MaxInstructionSize(c.mode)));
    }
    // A word the table does not know takes the thread's sizes when asked for an address.
    EXPECT_EQ(2, SizesOfIsaOr(IsaAuto, InstructionSizes{2, 6}).minimum);
}

TEST(MipsIsaGeometry, smallest_instruction_follows_program_ase_and_script_modes) {
    CoreIsa micro;
    micro.microMips = true;
    CoreIsa m16;
    m16.mips16 = true;
    CoreIsa nano;
    nano.nanoMips = true;
    const CoreIsa plain;
    struct Case {
        const char* name;
        CoreIsa core;
        std::uint32_t defaultIsa;
        std::uint32_t programAse;
        ScriptIsaModes script;
        std::uint8_t expected;
    };
    const std::vector<Case> cases = {
        {"MIPS32 default", plain, IsaMips32, 0, {}, 4},
        {"microMIPS default", micro, IsaMicroMips, 0, {}, 2},
        {"nanoMIPS default", nano, IsaNanoMips, 0, {}, 2},
        {"program microMIPS bit on a microMIPS core", micro, IsaMips32, 0x2, {}, 2},
        {"program microMIPS bit on a plain core", plain, IsaMips32, 0x2, {}, 4},
        {"program microMIPS bit on a MIPS16 core", m16, IsaMips32, 0x2, {}, 4},
        {"program MIPS16 bit on a MIPS16 core", m16, IsaMips32, 0x4, {}, 2},
        {"program nanoMIPS bit on a nanoMIPS core", nano, IsaMips32, 0x1, {}, 2},
        {"program nanoMIPS bit on a microMIPS core", micro, IsaMips32, 0x1, {}, 4},
        {"script described mode", plain, IsaMips32, 0, {IsaMips16, 0}, 2},
        {"script undescribed mode", plain, IsaMips32, 0, {0, IsaNanoMips}, 2},
        {"script standard modes", plain, IsaMips32, 0, {IsaMips64, IsaMips32R6}, 4},
        {"unknown default", plain, IsaAuto, 0, {}, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, MinInstructionSize(c.core, c.defaultIsa, c.programAse, c.script))
            << c.name;
    }
}

// Instructions by address; addresses not listed do not decode. Records every address asked.
struct GeometryCode {
    std::map<std::uint64_t, DecodedInstruction> at;
    std::vector<std::uint64_t> asked;

    InstructionDecoder decoder() {
        return [this](const TargetAddress& a) -> std::optional<DecodedInstruction> {
            asked.push_back(a.value);
            const auto found = at.find(a.value);
            if (found == at.end()) {
                return std::nullopt;
            }
            return found->second;
        };
    }
};

constexpr std::uint32_t kPlain = 0;
constexpr std::uint32_t kCompact = attrs::kControlTransfer | attrs::kTransferKindCompact;
constexpr std::uint32_t kCompactJump = attrs::kControlTransfer | attrs::kTransferKindCompactJump;
constexpr std::uint32_t kSlotted = attrs::kControlTransfer | attrs::kDelaySlot | 0x1;

SizesAtAddress GeometryFixed(std::uint8_t n) {
    return [n](const TargetAddress&) { return InstructionSizes{n, n}; };
}

SizesAtAddress GeometryVariable(std::uint8_t maximum) {
    return [maximum](const TargetAddress&) { return InstructionSizes{2, maximum}; };
}

struct PreviousCase {
    const char* name;
    std::uint64_t address;
    std::uint32_t kind;
    SizesAtAddress sizes;
    std::map<std::uint64_t, DecodedInstruction> code;
    bool found;
    std::uint64_t expected;
    bool transfer;
};

TEST(MipsIsaGeometry, previous_instruction_rules) {
    const auto k32 = TargetAddress::kind_32;
    const auto k64 = TargetAddress::kind_64;
    const std::vector<PreviousCase> cases = {
        // One size.
        {"fixed, no decode", 0x1000, k32, GeometryFixed(4), {}, true, 0xFFC, false},
        {"fixed, compact branch",
         0x1000,
         k32,
         GeometryFixed(4),
         {{0xFFC, {4, kCompact, 0}}},
         true,
         0xFFC,
         true},
        {"fixed, compact jump",
         0x1000,
         k32,
         GeometryFixed(4),
         {{0xFFC, {4, kCompactJump, 0}}},
         true,
         0xFFC,
         true},
        {"fixed, branch with a delay slot",
         0x1000,
         k32,
         GeometryFixed(4),
         {{0xFFC, {4, kSlotted | attrs::kTransferKindCompact, 4}}},
         true,
         0xFFC,
         false},
        {"fixed, transfer of another kind",
         0x1000,
         k32,
         GeometryFixed(4),
         {{0xFFC, {4, attrs::kControlTransfer | 0x1, 0}}},
         true,
         0xFFC,
         false},
        {"fixed, failed decode marked in the attributes",
         0x1000,
         k32,
         GeometryFixed(4),
         {{0xFFC, {4, kCompact | attrs::kFailed, 0}}},
         true,
         0xFFC,
         false},
        {"fixed, decode of 0 bytes",
         0x1000,
         k32,
         GeometryFixed(4),
         {{0xFFC, {0, kCompact, 0}}},
         true,
         0xFFC,
         false},
        {"fixed at 4", 4, k32, GeometryFixed(4), {}, true, 0, false},
        {"fixed at 0", 0, k32, GeometryFixed(4), {}, false, 0, false},
        {"fixed at 1", 1, k64, GeometryFixed(4), {}, false, 0, false},
        {"fixed at 2", 2, k32, GeometryFixed(4), {}, false, 0, false},
        {"sizes of 0 step back 2", 0x1000, k32, GeometryFixed(0), {}, true, 0xFFE, false},
        // Several sizes.
        {"variable, nothing decodes", 0x100, k32, GeometryVariable(4), {}, true, 0xFE, false},
        {"variable, 2-byte instruction",
         0x100,
         k32,
         GeometryVariable(4),
         {{0xFE, {2, kPlain, 0}}},
         true,
         0xFE,
         false},
        {"variable, 4 bytes beat 2",
         0x100,
         k32,
         GeometryVariable(4),
         {{0xFE, {2, kPlain, 0}}, {0xFC, {4, kPlain, 0}}},
         true,
         0xFC,
         false},
        {"variable, 6 bytes beat 4",
         0x100,
         k32,
         GeometryVariable(6),
         {{0xFC, {4, kPlain, 0}}, {0xFA, {6, kPlain, 0}}},
         true,
         0xFA,
         false},
        {"variable, sizes must match the distance",
         0x100,
         k32,
         GeometryVariable(4),
         {{0xFE, {4, kPlain, 0}}, {0xFC, {2, kPlain, 0}}},
         true,
         0xFE,
         false},
        {"variable, compact transfer",
         0x100,
         k32,
         GeometryVariable(4),
         {{0xFC, {4, kCompact, 0}}},
         true,
         0xFC,
         true},
        {"variable, 4-byte slot of a 4-byte branch",
         0x100,
         k32,
         GeometryVariable(6),
         {{0xF8, {4, kSlotted, 4}}, {0xFC, {4, kPlain, 0}}, {0xFA, {6, kCompact, 0}}},
         true,
         0xFC,
         false},
        {"variable, 2-byte slot of a 4-byte branch",
         0x100,
         k32,
         GeometryVariable(4),
         {{0xFA, {4, kSlotted, 2}}, {0xFE, {2, kPlain, 0}}, {0xFC, {4, kPlain, 0}}},
         true,
         0xFE,
         false},
        {"variable, 4-byte slot of a 2-byte branch",
         0x100,
         k32,
         GeometryVariable(4),
         {{0xFA, {2, kSlotted, 4}}, {0xFC, {4, kPlain, 0}}, {0xFE, {2, kPlain, 0}}},
         true,
         0xFC,
         false},
        {"variable, a slot that is itself a branch is not one",
         0x100,
         k32,
         GeometryVariable(4),
         {{0xF8, {4, kSlotted, 4}}, {0xFC, {4, kSlotted, 4}}},
         true,
         0xFC,
         false},
        {"variable at 2", 2, k32, GeometryVariable(4), {{0, {2, kPlain, 0}}}, true, 0, false},
        {"variable at 1", 1, k32, GeometryVariable(4), {}, false, 0, false},
        // Candidates below 0 count as failed decodes, whatever the decoder would say there.
        {"variable at 4, wrapped candidates",
         4,
         k32,
         GeometryVariable(6),
         {{0, {4, kPlain, 0}}, {0xFFFFFFFEu, {6, kCompact, 0}}, {0xFFFFFFFCu, {4, kSlotted, 4}}},
         true,
         0,
         false},
        {"variable at 6 on 64 bits, wrapped branch",
         6,
         k64,
         GeometryVariable(6),
         {{2, {4, kPlain, 0}}, {0, {6, kPlain, 0}}, {0xFFFFFFFFFFFFFFFEull, {4, kSlotted, 4}}},
         true,
         0,
         false},
        {"variable, decode of 0 bytes",
         0x100,
         k32,
         GeometryVariable(4),
         {{0xFE, {0, kCompact, 0}}},
         true,
         0xFE,
         false},
    };
    for (const auto& c : cases) {
        GeometryCode code;
        code.at = c.code;
        const auto result =
            PreviousInstructionAddress(TargetAddress(c.address, c.kind), c.sizes, code.decoder());
        ASSERT_EQ(c.found, result.has_value()) << c.name;
        if (result) {
            EXPECT_EQ(c.expected, result->address.value) << c.name;
            EXPECT_EQ(c.kind, result->address.kind) << c.name;
            EXPECT_EQ(c.transfer, result->transfer) << c.name;
        }
        for (const auto asked : code.asked) {
            EXPECT_LT(asked, c.address) << c.name << ": decoded at 0x" << std::hex << asked;
        }
    }
}

TEST(MipsIsaGeometry, address_space_and_flag_stay_with_the_previous_address) {
    GeometryCode code;
    const auto result = PreviousInstructionAddress(
        TargetAddress(0x8000, TargetAddress::kind_64, 3, 1), GeometryFixed(4), code.decoder());
    ASSERT_TRUE(result);
    EXPECT_EQ(0x7FFCu, result->address.value);
    EXPECT_EQ(3u, result->address.space);
    EXPECT_EQ(1u, result->address.flag);
}

TEST(MipsIsaGeometry, address_after_an_instruction) {
    struct Case {
        std::uint64_t address;
        std::uint32_t kind;
        std::uint8_t size, flag, second;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {0x1000, TargetAddress::kind_32, 4, 0, 2, 0x1004},
        {0x1000, TargetAddress::kind_32, 2, 1, 4, 0x1006},
        {0x1000, TargetAddress::kind_32, 4, 2, 4, 0x1004},
        {0xFFFFFFFE, TargetAddress::kind_32, 4, 0, 0, 0x2},
        {0xFFFFFFFE, TargetAddress::kind_64, 4, 0, 0, 0x100000002ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, AddressAfterInstruction(TargetAddress(c.address, c.kind), c.size,
                                                      c.flag, c.second)
                                  .value);
    }
}

TEST(MipsIsaGeometry, load_store_and_decoded_length_need_a_real_decode) {
    GeometryCode code;
    code.at = {{0x10, {4, attrs::kLoadStore, 0}},
               {0x14, {4, 0, 0}},
               {0x18, {0, attrs::kLoadStore, 0}},
               {0x1C, {2, attrs::kLoadStore | attrs::kFailed, 0}}};
    const auto d = code.decoder();
    const auto at = [](std::uint64_t v) { return TargetAddress(v, TargetAddress::kind_32); };
    EXPECT_TRUE(IsLoadStoreAt(d, at(0x10)));
    EXPECT_FALSE(IsLoadStoreAt(d, at(0x14)));
    EXPECT_FALSE(IsLoadStoreAt(d, at(0x18)));
    EXPECT_FALSE(IsLoadStoreAt(d, at(0x1C)));
    EXPECT_FALSE(IsLoadStoreAt(d, at(0x20)));
    EXPECT_FALSE(IsLoadStoreAt(InstructionDecoder(), at(0x10)));
    EXPECT_EQ(4, DecodedLengthAt(d, at(0x10)));
    EXPECT_EQ(0, DecodedLengthAt(d, at(0x18)));
    EXPECT_EQ(0, DecodedLengthAt(d, at(0x1C)));
}

TEST(MipsIsaGeometry, breakpoint_addresses_of_micromips_code_carry_the_isa_bit) {
    for (std::uint32_t mode : {IsaMicroMips, IsaMicroMips64, IsaMicroMipsR6, IsaMicroMips64R6}) {
        EXPECT_EQ(0x80001001u, AdjustBreakpointAddressBits(mode | AseDsp, 0x80001000u));
    }
    for (std::uint32_t mode : {IsaMips32, IsaMips16, IsaMips16e2, IsaNanoMips, IsaAuto}) {
        EXPECT_EQ(0x80001000u, AdjustBreakpointAddressBits(mode, 0x80001000u));
    }
}

TEST(MipsIsaGeometry, display_name_only_from_a_valid_configuration) {
    const targets::mips::config valid(0x19300, 0, 0, {0x80000400u, 0x80000000u});
    ASSERT_TRUE(valid.is_valid());
    ASSERT_NE("MIPS", valid.name());
    EXPECT_EQ(valid.name(), CoreDisplayName(&valid, "MIPS"));
    const targets::mips::config blank(0, 0, 0, {0xFFFFFFFFu, 0xFFFFFFFFu});
    EXPECT_EQ("MIPS", CoreDisplayName(&blank, "MIPS"));
    EXPECT_EQ("MIPS", CoreDisplayName(nullptr, "MIPS"));
}

} // namespace
