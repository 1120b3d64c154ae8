#include "debug/threads/iflowtrace_access.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <map>
#include <sstream>

namespace {

// Registers held as address values, as a MIPS thread answers them.
class AddressRegisters : public RegisterAddressAccess {
public:
    bool ReadRegisterAsAddress(std::uint32_t number, TargetAddress& address) override {
        auto found = registers.find(number);
        if (found == registers.end()) {
            return false;
        }
        address = found->second;
        return true;
    }
    bool WriteRegisterAsAddress(std::uint32_t number, const TargetAddress& address) override {
        registers[number] = address;
        return true;
    }
    std::map<std::uint32_t, TargetAddress> registers;
};

ProcessorEntry MipsCore(std::uint32_t config0, std::uint32_t config3, std::uint32_t threadWord) {
    ProcessorEntry entry;
    entry.cpuInfo = boost::make_shared<targets::mips::config>(
        0x0001a800u, 0u, 0u,
        std::vector<std::uint32_t>{config0, 0x80000000u, 0x80000000u, config3});
    entry.threadWord = threadWord;
    return entry;
}

} // namespace

TEST(IFlowTraceAccess, WritesHeaderLines) {
    struct Case {
        const char* name;
        std::uint64_t value;
        const char* line;
    };
    const Case cases[] = {
        {"TCBCONTROLA", 0x1234, "TCBCONTROLA=0x00001234\n"},
        {"TCBCONFIG", 0xdeadbeef, "TCBCONFIG=0xdeadbeef\n"},
        {"X", 0, "X=0x00000000\n"},
        {"X", 5, "X=0x00000005\n"},
        // Wider values take the digits they need.
        {"TFCONFIG", 0x123456789, "TFCONFIG=0x123456789\n"},
        {"GCR_CONFIG", 0xFEDCBA9876543210, "GCR_CONFIG=0xfedcba9876543210\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream stream;
        WriteHeaderLine(stream, c.name, c.value);
        EXPECT_EQ(stream.str(), c.line);
    }
}

TEST(IFlowTraceAccess, ConvertsRegisterPairsByByteOrder) {
    auto comms = boost::make_shared<xq_test::model_comms>();
    using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    xq_test::model_thread little(comms, xq_test::model_thread::DefaultId(), MipsCore(0, 0, 0));
    Pairs pairs{{923, 5}, {0x11223344, 0xaabbccdd}};
    ConvertRegisterPairs(pairs, little);
    EXPECT_EQ(pairs, (Pairs{{5, 923}, {0xaabbccdd, 0x11223344}}));

    xq_test::model_thread big(comms, xq_test::model_thread::DefaultId(), MipsCore(0, 0, 1));
    pairs = {{0x11223344, 0xaabbccdd}};
    ConvertRegisterPairs(pairs, big);
    EXPECT_EQ(pairs, (Pairs{{0x44332211, 0xddccbbaa}}));
}

TEST(IFlowTraceAccess, RecognisesTheTraceRevisionFromTheConfiguration) {
    struct Case {
        std::uint32_t config0;
        std::uint32_t config3;
        bool expected;
    };
    const std::uint32_t release = 2u << 10;
    const std::uint32_t isa = 1u << 14;
    const Case cases[] = {
        {release, isa | (3u << 18), true},
        {release, isa | (7u << 18), true},
        {release | 0x80000000u, 0x80000000u | isa | (4u << 18), true},
        {release, isa | (2u << 18), false},
        {1u << 10, isa | (3u << 18), false},
        {release, (3u << 14) | (3u << 18), false},
        {release, (2u << 14) | (3u << 18), false},
        {release, 3u << 18, false},
    };
    auto comms = boost::make_shared<xq_test::model_comms>();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.config0) + " " + std::to_string(c.config3));
        xq_test::model_thread thread(comms, xq_test::model_thread::DefaultId(),
                                     MipsCore(c.config0, c.config3, 0));
        EXPECT_EQ(HasTraceRevisionFeature(thread), c.expected);
    }
    // A core without a MIPS configuration has no such feature.
    xq_test::model_thread plain(comms);
    EXPECT_FALSE(HasTraceRevisionFeature(plain));
}

TEST(IFlowTraceAccess, MovesTraceRegistersAsAddressValues) {
    AddressRegisters registers;
    registers.registers[7] = TargetAddress(0x1234567887654321u, TargetAddress::kind_64);
    EXPECT_EQ(ReadTraceRegister(registers, 7), 0x87654321u);
    EXPECT_EQ(ReadTraceRegister(registers, 8), 0u);
    WriteTraceRegister(registers, 8, 0xfeedf00du);
    EXPECT_EQ(registers.registers[8].value, 0xfeedf00du);
    EXPECT_EQ(ReadTraceRegister(registers, 8), 0xfeedf00du);
}
