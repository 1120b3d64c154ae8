#include "disasm/disassembler.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(Disassembler, AnInstructionIsMadeOfZeroBytesOfItsSizeAndNoTarget) {
    const disasm::instruction made(TargetAddress(0x80001000u, TargetAddress::kind_32), 6,
                                   disasm::DISASM_NOT_INSTRUCTION, 2);
    EXPECT_EQ(made.address.value, 0x80001000u);
    EXPECT_EQ(made.bytes, std::vector<std::uint8_t>(6, 0));
    EXPECT_EQ(made.size, 6u);
    EXPECT_EQ(made.flags, 0x80000000u);
    EXPECT_EQ(made.delay_slot_size, 2u);
    EXPECT_TRUE(made.lines.empty());
    EXPECT_EQ(made.target, TargetAddress());
    EXPECT_EQ(made.target.kind, TargetAddress::kind_unset);

    const disasm::line line(" ");
    EXPECT_EQ(line.separator, " ");
    EXPECT_TRUE(line.mnemonic.empty());
    EXPECT_TRUE(line.operands.empty());
}

TEST(Disassembler, AFailureCarriesItsText) {
    try {
        throw disasm::disassembler_failure("ISA Mode is not supported by disassembler");
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "ISA Mode is not supported by disassembler");
    }
}

class nothing_engine : public disasm::disassembler {
public:
    disasm::instruction disassemble(disasm::model&, const TargetAddress&, std::uint32_t) override {
        return {};
    }
};

TEST(Disassembler, EnginesAreFoundByTheNameTheyWereRegisteredUnder) {
    const std::string name = "registry_test_engine";
    EXPECT_THROW(disasm::FindDisassembler(name), std::runtime_error);
    auto first = boost::make_shared<nothing_engine>();
    auto second = boost::make_shared<nothing_engine>();
    disasm::RegisterDisassembler(name, first);
    EXPECT_EQ(disasm::FindDisassembler(name), first);
    disasm::RegisterDisassembler(name, second);
    EXPECT_EQ(disasm::FindDisassembler(name), second);
    disasm::RegisterDisassembler(name, nullptr);
    try {
        disasm::FindDisassembler(name);
        FAIL() << "still registered";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "No disassembler is available for " + name);
    }
}

} // namespace
