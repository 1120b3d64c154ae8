#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/threads/mips/mips64_thread.h"

#include "debug/tests/support/breakpoint_thread.h"
#include "debug/tests/support/model_comms.h"
#include "debug/threads/mips/tests/support/mips_entry.h"
#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <string>

namespace {

// Config0 with the M bit, MIPS32 or MIPS64; Config1 with the M bit.
constexpr std::uint32_t kCoverageConfig0Mips32 = 0x80000000u;
constexpr std::uint32_t kCoverageConfig0Mips64 = 0x80004000u;
constexpr std::uint32_t kCoverageConfig1 = 0x80000000u;

ProcessorEntry CoverageEntry(std::uint32_t config0) {
    return xq_test::mips_entry(0x2001, {config0, kCoverageConfig1});
}

STPID CoverageTestId() {
    return STPID::ForCore(STPIDCore(VrellSerialNum("ZA-zez 00044"), 0, 0));
}

// The covered bytes of [first, first + 8] as '0' and '1', one a byte.
std::string CoveredBytes(CGenericBreakpoint& breakpoint, CGenericThread& thread,
                         std::uint64_t first) {
    return xq_test::CoveredAddresses(breakpoint, thread,
                                     TargetAddress(first, TargetAddress::kind_64),
                                     TargetAddress(first + 8, TargetAddress::kind_64));
}

TEST(MipsBreakpointCoverage, ACodeBreakpointIsFoundInTheAddressesTheThreadGives) {
    const struct {
        const char* name;
        std::uint32_t config0;
        std::uint64_t breakpointAt;
        std::uint64_t rangeFrom;
        const char* covered;
    } cases[] = {
        // A 32-bit core: the thread's addresses are sign-extended; a breakpoint set at either
        // form of its address is found in either form of the range.
        {"32-bit core, set plain, asked extended", kCoverageConfig0Mips32, 0x80001050,
         0xFFFFFFFF8000104Cull, "000010000"},
        {"32-bit core, set extended, asked extended", kCoverageConfig0Mips32, 0xFFFFFFFF80001050ull,
         0xFFFFFFFF8000104Cull, "000010000"},
        // A range in the plain form, the form a caller gives a 32-bit address in, finds it too.
        {"32-bit core, set plain, asked plain", kCoverageConfig0Mips32, 0x80001050, 0x8000104C,
         "000010000"},
        {"32-bit core, set extended, asked plain", kCoverageConfig0Mips32, 0xFFFFFFFF80001050ull,
         0x8000104C, "000010000"},
        // Below the sign bit the two forms are one.
        {"32-bit core, set plain, asked plain, low", kCoverageConfig0Mips32, 0x00401050, 0x0040104C,
         "000010000"},
        // A 64-bit core's addresses are as given: the two forms are two addresses.
        {"64-bit core, set plain, asked plain", kCoverageConfig0Mips64, 0x80001050, 0x8000104C,
         "000010000"},
        {"64-bit core, set plain, asked extended", kCoverageConfig0Mips64, 0x80001050,
         0xFFFFFFFF8000104Cull, "000000000"},
        {"64-bit core, set extended, asked extended", kCoverageConfig0Mips64, 0xFFFFFFFF80001050ull,
         0xFFFFFFFF8000104Cull, "000010000"},
    };
    auto comms = boost::make_shared<xq_test::model_comms>();
    for (const auto& c : cases) {
        CThreadMIPS64 thread(CoverageTestId(), comms, CoverageEntry(c.config0), nullptr, nullptr);
        CBreakpointRequest request;
        request.address = TargetAddress(c.breakpointAt, TargetAddress::kind_64);
        // Configured, not planted: the coverage is the request's alone.
        CBreakpointSoft breakpoint(thread, request, BreakOpcode{}, false, false);
        ASSERT_TRUE(breakpoint.IsEnabled()) << c.name;
        EXPECT_EQ(CoveredBytes(breakpoint, thread, c.rangeFrom), c.covered) << c.name;
        // One address: found exactly where the bitmap marks it.
        const std::uint64_t marked = c.rangeFrom + 4;
        EXPECT_EQ(breakpoint.GetAffectedData(thread, TargetAddress(marked, TargetAddress::kind_64),
                                             TargetAddress(marked, TargetAddress::kind_64), true,
                                             nullptr),
                  std::string(c.covered)[4] == '1')
            << c.name;
    }
}

} // namespace
