#include "scripting/xqtiny/xqtiny_impl.h"

#include "scripting/xqtiny/tests/support/register_model_device.h"
#include "scripting/xqtiny/tests/support/script_error_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using xqtiny_test::ErrorOf;

constexpr std::uint32_t prid = 0x00019300;
constexpr std::uint32_t config0_r2 = 0x80008482;
constexpr std::uint32_t config0_r6 = 0x80008882;

const char* const simulator = "Simulator sim";
const char* const hardware = "ZA-zez 00042";

struct ScanCall {
    std::uint32_t irLength;
    std::vector<std::uint8_t> ir;
    std::uint32_t drLength;
    std::vector<std::uint8_t> dr;
};
struct CacheOperationCall {
    std::uint64_t address;
    std::uint32_t lineSize, operation, count, flags;
};

// Records scans and cache operations; a scan shifts out the complement of what went in.
class ScanModelDevice : public xqtiny_test::RegisterModelDevice {
public:
    using RegisterModelDevice::RegisterModelDevice;

    std::vector<ScanCall> scans;
    std::vector<CacheOperationCall> operations;

    Nail::JtagScanResult JtagScan(uint32_t irLength, const std::vector<uint8_t>& ir,
                                  uint32_t drLength, const std::vector<uint8_t>& dr) override {
        scans.push_back({irLength, ir, drLength, dr});
        Nail::JtagScanResult result{ir, dr};
        for (std::uint8_t& byte : result.ir) {
            byte = static_cast<std::uint8_t>(~byte);
        }
        for (std::uint8_t& byte : result.dr) {
            byte = static_cast<std::uint8_t>(~byte);
        }
        return result;
    }
    void CacheOperation(const Nail::TargetSelector&, uint64_t address, uint32_t lineSize,
                        uint32_t operation, uint32_t count, uint32_t flags) override {
        operations.push_back({address, lineSize, operation, count, flags});
    }
};

struct ScanCore {
    explicit ScanCore(const char* identifier, std::uint32_t config0 = config0_r2)
        : t(identifier,
            xqtiny_test::BoardOf(
                {{xqtiny_test::MipsCore(prid, 0, {config0, 0x80000000u, 0x80000000u, 0})}}),
            xqtiny_test::ModelsOf<ScanModelDevice>()) {}
    ScanModelDevice& probe() { return t.probeAs<ScanModelDevice>(); }

    xqtiny_test::TinyOnModel t;
    const Scripting::TargetSelection core{0, 0, 0, 0};
};

constexpr std::int32_t data_register = 0;
constexpr std::int32_t instruction_register = 1;

TEST(JtagScanBytesTest, EachRegisterIsScannedAloneForTheLengthGiven) {
    struct Case {
        std::int32_t jtagRegister;
        std::vector<std::uint8_t> data;
        std::uint32_t length;
        std::uint32_t shifted;
    };
    const Case cases[] = {
        {data_register, {0x12, 0x34, 0x56, 0x78}, 0, 32},
        {data_register, {0x12, 0x34, 0x56, 0x78}, 10, 10},
        {instruction_register, {0x01}, 5, 5},
        {instruction_register, {0x01, 0xFF, 0x00}, 0, 24},
    };
    for (const Case& c : cases) {
        ScanCore m(simulator);
        const std::vector<std::uint8_t> out = m.t.tiny.ScanBytes(c.jtagRegister, c.data, c.length);
        ASSERT_EQ(m.probe().scans.size(), 1u);
        const ScanCall& call = m.probe().scans[0];
        const bool ir = c.jtagRegister == instruction_register;
        EXPECT_EQ(call.irLength, ir ? c.shifted : 0u);
        EXPECT_EQ(call.drLength, ir ? 0u : c.shifted);
        EXPECT_EQ(ir ? call.ir : call.dr, c.data);
        EXPECT_TRUE((ir ? call.dr : call.ir).empty());
        ASSERT_EQ(out.size(), c.data.size());
        EXPECT_EQ(out[0], static_cast<std::uint8_t>(~c.data[0]));
    }
}

TEST(JtagScanBytesTest, TooLittleDataIsRefusedBeforeAnyScan) {
    struct Case {
        std::size_t bytes;
        std::uint32_t length;
        std::string message;
    };
    const Case cases[] = {
        {2, 17,
         "InputData length (2 bytes) is not large enough for the ScanLength (17 bits). in "
         "parameter 'ScanLength'"},
        {0, 1,
         "InputData length (0 bytes) is not large enough for the ScanLength (1 bits). in parameter "
         "'ScanLength'"},
        // A length whose byte count would wrap round in 32 bits.
        {1, 0xFFFFFFF9u,
         "InputData length (1 bytes) is not large enough for the ScanLength (4294967289 bits). in "
         "parameter 'ScanLength'"},
        {0, 0xFFFFFFFFu,
         "InputData length (0 bytes) is not large enough for the ScanLength (4294967295 bits). in "
         "parameter 'ScanLength'"},
    };
    for (const Case& c : cases) {
        ScanCore m(simulator);
        for (std::int32_t jtagRegister : {data_register, instruction_register}) {
            EXPECT_EQ(ErrorOf([&] {
                          m.t.tiny.ScanBytes(jtagRegister, std::vector<std::uint8_t>(c.bytes),
                                             c.length);
                      }),
                      c.message);
        }
        EXPECT_TRUE(m.probe().scans.empty());
    }
    // No data and no length: nothing to shift, nothing sent.
    ScanCore m(simulator);
    EXPECT_TRUE(m.t.tiny.ScanBytes(data_register, {}, 0).empty());
    EXPECT_TRUE(m.probe().scans.empty());
}

TEST(JtagScanBitsTest, BitTextsAreAlignedAsTheProbeKindShiftsThem) {
    struct Case {
        const char* identifier;
        std::string ir;
        std::string dr;
        std::vector<std::uint8_t> irBytes;
        std::vector<std::uint8_t> drBytes;
        // The complement the model shifts out, cut back to the scan's length.
        std::string out;
    };
    // 36 bits: four bits short of whole bytes.
    const std::string long_scan = "1100" + std::string(31, '0') + "1";
    const std::string long_out = "0011" + std::string(31, '1') + "0";
    const Case cases[] = {
        // Over 32 bits through a hardware probe: padded on the right, the first bits kept.
        {hardware, "", long_scan, {}, {0xC0, 0x00, 0x00, 0x00, 0x10}, long_out},
        // Any other probe: padded on the left, the last bits kept.
        {simulator, "", long_scan, {}, {0x0C, 0x00, 0x00, 0x00, 0x01}, long_out},
        // 32 bits or fewer go right-aligned through every probe; from 9 bits on, a hardware
        // probe's output is read from its first bits.
        {hardware, "00001", "1 0000 0001", {0x01}, {0x01, 0x01}, "111111101"},
        {simulator, "00001", "1 0000 0001", {0x01}, {0x01, 0x01}, "011111110"},
        // No data-register bits: the instruction register's output.
        {hardware, "00001", "", {0x01}, {}, "11110"},
        {simulator, "\t0\r\n0001\v", "", {0x01}, {}, "11110"},
    };
    for (const Case& c : cases) {
        ScanCore m(c.identifier);
        EXPECT_EQ(m.t.tiny.ScanBits(c.ir, c.dr), c.out) << c.identifier << " " << c.dr;
        ASSERT_EQ(m.probe().scans.size(), 1u);
        const ScanCall& call = m.probe().scans[0];
        EXPECT_EQ(call.ir, c.irBytes) << c.identifier << " " << c.dr;
        EXPECT_EQ(call.dr, c.drBytes) << c.identifier << " " << c.dr;
    }
}

TEST(CacheOperationRunTest, HardwareProbesSplitLongRunsIntoShortOnes) {
    struct Case {
        const char* identifier;
        std::uint32_t config0;
        std::uint32_t count;
        std::uint32_t flags;
        // The longest run in bytes; 0: one request for the whole run.
        std::uint32_t limit;
    };
    const Case cases[] = {
        // R6 cores take runs within 255 bytes, other cores within 32767 bytes.
        {hardware, config0_r6, 64, 0, 255},
        {hardware, config0_r6, 1, 0, 0},
        {hardware, config0_r2, 2048, 0, 32767},
        {hardware, config0_r2, 64, 0, 0},
        // Flags 1 asks for short runs on any core.
        {hardware, config0_r2, 16, 1, 255},
        {simulator, config0_r6, 64, 0, 0},
        {simulator, config0_r2, 64, 1, 0},
    };
    const std::uint64_t start = 0x80001000u;
    const std::uint32_t lineSize = 32;
    for (const Case& c : cases) {
        ScanCore m(c.identifier, c.config0);
        m.t.tiny.RunCacheOperation(m.core, TargetAddress(start, TargetAddress::kind_32), lineSize,
                                   0x15, c.count, c.flags);
        const std::vector<CacheOperationCall>& sent = m.probe().operations;
        const std::string what = std::string(c.identifier) + " " + std::to_string(c.count);
        if (c.limit == 0) {
            ASSERT_EQ(sent.size(), 1u) << what;
            EXPECT_EQ(sent[0].address, start);
            EXPECT_EQ(sent[0].count, c.count);
        } else {
            EXPECT_GT(sent.size(), 1u) << what;
        }
        // Every line once, in order, no run longer than the limit.
        std::uint32_t nextLine = 0;
        for (const CacheOperationCall& run : sent) {
            EXPECT_EQ((run.address - start) / lineSize, nextLine) << what;
            if (c.limit != 0) {
                EXPECT_LE(run.count * lineSize, c.limit) << what;
            }
            EXPECT_EQ(run.lineSize, lineSize);
            EXPECT_EQ(run.operation, 0x15u);
            EXPECT_EQ(run.flags, c.flags);
            nextLine += run.count;
        }
        EXPECT_EQ(nextLine, c.count) << what;
    }
}

} // namespace
