/*
 * Pins down the operand helpers of the nanoMIPS disassembler by exact values: register names and
 * remapping, number and address texts, register lists, placeholder filling and the unpacking of
 * scattered instruction fields. Many helpers take their settings from a NanoMipsDecodeContext;
 * tests that depend on address size, mode, marker byte or register naming set those fields first.
 * Failures are compared by message text, so rewording a message breaks a test.
 */
#include "disasm/nanomips/nanomips_operands.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace disasm {
namespace {

NanoMipsDecodeContext OperandContextAt(std::uint64_t address, std::uint32_t kind,
                                       std::uint32_t isa_mode = 0) {
    NanoMipsDecodeContext context;
    context.address = TargetAddress(address, kind);
    context.isa_mode = isa_mode;
    return context;
}

// A call that returns normally yields a text that matches no expected message, so a missing range
// check shows up as a text mismatch. Exceptions other than std::runtime_error pass through and
// fail the test.
template <typename F>
std::string OperandErrorText(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

TEST(NanoMipsOperands, RegisterNamesAndTheirRangeChecks) {
    const NanoMipsDecodeContext c;
    EXPECT_EQ(NanoMipsGprName(c, 0), "zero");
    EXPECT_EQ(NanoMipsGprName(c, 2), "t4");
    EXPECT_EQ(NanoMipsGprName(c, 12), "t0");
    EXPECT_EQ(NanoMipsGprName(c, 31), "ra");
    EXPECT_EQ(NanoMipsFprName(c, 31), "f31");
    EXPECT_EQ(NanoMipsAcName(c, 3), "ac3");
    EXPECT_EQ(OperandErrorText([&] { NanoMipsGprName(c, 32); }), "Invalid GPR register index 32");
    // 2^32 + 1 would pass as register 1 if the index were cut to 32 bits before the check.
    EXPECT_EQ(OperandErrorText([&] { NanoMipsGprName(c, 0x100000001ull); }),
              "Invalid GPR register index 4294967297");
    EXPECT_EQ(OperandErrorText([&] { NanoMipsFprName(c, 40); }), "Invalid FPR register index 40");
    EXPECT_EQ(OperandErrorText([&] { NanoMipsAcName(c, 4); }), "Invalid AC register index 4");
}

TEST(NanoMipsOperands, MappingListsWidenCompressedFields) {
    const NanoMipsDecodeContext c;
    EXPECT_EQ(NanoMipsGprName(c, NanoMipsRemapRegister(c, 3, NanoMipsGpr4Zero, 16)), "zero");
    // The same code 3 gives register 0 through the list above and register 11 through this one.
    EXPECT_EQ(NanoMipsRemapRegister(c, 3, NanoMipsGpr4, 16), 11u);
    EXPECT_EQ(NanoMipsRemapRegister(c, 0, NanoMipsGpr3, 8), 16u);
    EXPECT_EQ(NanoMipsRemapRegister(c, 0, NanoMipsGpr3SrcStore, 8), 0u);
    EXPECT_EQ(NanoMipsRemapRegister(c, 3, NanoMipsSecondPairList, 4), 8u);
    EXPECT_EQ(OperandErrorText([&] { NanoMipsRemapRegister(c, 16, NanoMipsGpr4, 16); }),
              "Invalid register mapping index 16, size of list = 16");
}

TEST(NanoMipsOperands, NumberTexts) {
    const NanoMipsDecodeContext c;
    EXPECT_EQ(NanoMipsImmediateText(c, -4), "-4");
    EXPECT_EQ(NanoMipsImmediateText(c, 4), "0x4");
    EXPECT_EQ(NanoMipsImmediateText(c, 0), "0x0");
    EXPECT_EQ(NanoMipsValueText("0x%x", 0xfffffffffffffffeull), "0xfffffffffffffffe");
    EXPECT_EQ(NanoMipsValueText("CP%d", 2), "CP2");
    EXPECT_EQ(NanoMipsDecimalText(-9223372036854775807 - 1), "-9223372036854775808");
}

TEST(NanoMipsOperands, AddressesFollowTheAddressSizeAndMode) {
    // The three numbers are added: 0xfffffffe + 0 + 4 wraps to 2 with 32-bit addresses and keeps
    // its carry with 64-bit ones.
    EXPECT_EQ(NanoMipsAddressText(OperandContextAt(0xfffffffe, TargetAddress::kind_32), 0, 4),
              "0x00000002");
    EXPECT_EQ(NanoMipsAddressText(OperandContextAt(0xfffffffe, TargetAddress::kind_64), 0, 4),
              "0x0000000100000002");
    EXPECT_EQ(NanoMipsAddressText(OperandContextAt(0x1000, TargetAddress::kind_32), -8, 2),
              "0x00000ffa");
    NanoMipsDecodeContext marked = OperandContextAt(0x1000, TargetAddress::kind_32);
    marked.mark_addresses = true;
    // The literal is split because a hex escape takes all hex digits that follow it and would
    // swallow the 0 of "0x".
    EXPECT_EQ(NanoMipsAddressText(marked, 0, 6), "\xA2"
                                                 "0x00001006");

    const std::uint64_t v = 0xfffffffffffff000ull;
    // Mode 0xD000000 cuts even a 64-bit address to 32 bits. The mode has to match exactly:
    // 0xD000001 leaves the value whole.
    EXPECT_EQ(NanoMipsAddressValue(OperandContextAt(0, TargetAddress::kind_64, 0xD000000), v),
              0xfffff000u);
    EXPECT_EQ(NanoMipsAddressValue(OperandContextAt(0, TargetAddress::kind_64, 0xD000001), v), v);
    EXPECT_EQ(NanoMipsAddressValue(OperandContextAt(0, TargetAddress::kind_64, 0xE000000), v), v);
    EXPECT_EQ(NanoMipsAddressValue(OperandContextAt(0, TargetAddress::kind_32, 0), v), 0xfffff000u);
    EXPECT_EQ(NanoMipsAddressValue(OperandContextAt(0, TargetAddress::kind_64, 0), v), v);
}

TEST(NanoMipsOperands, SaveRestoreListsAndCp0Operands) {
    const NanoMipsDecodeContext c;
    // Register numbers run from 30 to 31 and then on to 16, not 0, hence s0 after ra.
    EXPECT_EQ(NanoMipsSaveRestoreList(c, 30, 3, 0), ",fp,ra,s0");
    // With 1 as the last argument gp takes the place of the last register, here ra; a count of 0
    // lists nothing even then.
    EXPECT_EQ(NanoMipsSaveRestoreList(c, 30, 2, 1), ",fp,gp");
    EXPECT_EQ(NanoMipsSaveRestoreList(c, 30, 0, 1), "");
    EXPECT_EQ(NanoMipsSaveRestoreList(c, 4, 2, 0), ",a0,a1");

    EXPECT_EQ(NanoMipsCp0RegisterText(c, 12, 0), "$12, 0");
    NanoMipsDecodeContext named;
    named.cp0_register_name = [](std::int32_t flag, std::uint32_t reg, std::uint32_t sel) {
        // An empty name makes the text fall back to numbers, as the case with select 1 shows.
        return flag == 0 && reg == 12 && sel == 0 ? std::string("Status") : std::string();
    };
    EXPECT_EQ(NanoMipsCp0RegisterText(named, 12, 0), "Status");
    EXPECT_EQ(NanoMipsCp0RegisterText(named, 12, 1), "$12, 1");
}

TEST(NanoMipsOperands, FormatFillsPlaceholdersInOrderWithoutErrors) {
    const std::string a = "a0", b = "a1", c = "0x4";
    EXPECT_EQ(NanoMipsFormat("ADDIU %s, %s, %s", a, b, c), "ADDIU a0, a1, 0x4");
    EXPECT_EQ(NanoMipsFormat("JRC %s", a, b), "JRC a0");
    EXPECT_EQ(NanoMipsFormat("MOVE %s, %s", a), "MOVE a0, ");
    EXPECT_EQ(NanoMipsFormat("%s %% %s", a, b), "a0 % a1");
}

TEST(NanoMipsOperands, FieldShapes) {
    // Bits 6..1 in place, bit 0 the sign: 0x7f is -2, 0x7e is 126.
    EXPECT_EQ(NanoMipsSignInBit0Offset(0x7f, 6), -2);
    EXPECT_EQ(NanoMipsSignInBit0Offset(0x7e, 6), 126);
    // The sign bit weighs one place more than the top field bit: 2^7 for a top bit of 6, 2^25 for
    // 24.
    EXPECT_EQ(NanoMipsSignInBit0Offset(0x1, 24), -(std::int64_t{1} << 25));
    // LUI: bit 0 the sign, bits 11..2 to 30..21, bits 20..12 in place.
    EXPECT_EQ(NanoMipsUpperImmediate(0x1ff000), 0x1ff000);
    EXPECT_EQ(NanoMipsUpperImmediate(0xffc), 0x7fe00000);
    EXPECT_EQ(NanoMipsUpperImmediate(0x1), -(std::int64_t{1} << 31));
    EXPECT_EQ(NanoMipsSignedField(0x1f0000, 21, 16), 31);
    EXPECT_EQ(NanoMipsSignedField(0x3f0000, 21, 16), -1);
    EXPECT_EQ(NanoMipsSignExtend(NanoMipsTwoPartField(0x17, 4, 0, 3), 3), 0xffffffffffffffffull);
    // Bit 15 adds -256 to the value of bits 7..0: 255 - 256 = -1.
    EXPECT_EQ(NanoMipsS9Offset(0x80ff), -1);
    EXPECT_EQ(NanoMipsS9Offset(0x00ff), 255);
    EXPECT_EQ(NanoMipsS9Offset(0x80fc, 2), -4);
    // The middle halfword is the low half and the last one the high half: 0x8000ffff, read as
    // signed 32 bits.
    EXPECT_EQ(NanoMipsImmediate48(0x0000'ffff'8000ull), -2147418113);
    EXPECT_EQ(NanoMipsImmediate48(0x0000'1234'0001ull), 0x11234);
    EXPECT_EQ(NanoMipsUpperImmediate48(0x0000'1234'0001ull), 0x0001123400000000ull);
    EXPECT_EQ(NanoMipsRegister48(0x60a0'0000'0000ull), 5u);
    EXPECT_EQ(NanoMips127MeansMinusOne(127), -1);
    EXPECT_EQ(NanoMipsZeroMeansEight(0), 8u);
    EXPECT_EQ(NanoMipsByteHalfMask(13), 0xffffu);
    EXPECT_EQ(NanoMipsReturnRegister(0), 30u);
}

} // namespace
} // namespace disasm
