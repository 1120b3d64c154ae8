#include "debug/comms/quv_comms.h"

#include "debug/tests/support/model_comms.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/thrown_message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Layer = QuvCommsLayer<xq_test::model_comms>;

constexpr std::uint32_t kDspMemory = 5;
constexpr std::int32_t kProbeMemory = 9;
constexpr std::uint64_t kSourceBase = 0x1000;
constexpr std::uint64_t kTargetBase = 0x80000;
constexpr int kUnits = 4;

// The probe-side bytes before each transfer: a pattern around the region, nothing elsewhere.
std::uint8_t Pattern(std::uint64_t address) {
    return static_cast<std::uint8_t>(address * 7 + 3);
}

// A Python model of the layer's arithmetic, written from the same rules: it answers, per case,
// the forwarded transfers, the caller's bytes after a read or the probe-side region after a
// write, and the transferred count.
const char* const kModel = R"PY(
import struct, sys
SB, TB, UNITS = 0x1000, 0x80000, 4
def pattern(a): return (a * 7 + 3) & 0xff
def translate(e, x):
    idx, rem = divmod(x - SB, e['su'])
    return TB + idx * e['tu'], rem
def places(e, off, n):
    out, p, pos = [], off, off
    for _ in range(n):
        out.append(p); p += 1; pos += 1
        if pos == e['su']:
            pos = 0; p += e['tu'] - e['su']
    return out
def transform(e, buf, size, after_read):
    if e['shift'] == 0 and e['mask'] == 0xffffffff: return
    for at in range(0, size - size % 4, 4):
        (w,) = struct.unpack_from('=I', buf, at)
        if after_read: w = e['mask'] & ((w << e['shift']) & 0xffffffff)
        else: w = (e['mask'] & w) >> e['shift']
        struct.pack_into('=I', buf, at, w)
def swap(e, buf, size):
    if not e['swap']: return
    g = e['tu'] - e['su'] + 12
    for at in range(0, size - size % g, g):
        a, b, c = struct.unpack_from('=3I', buf, at)
        struct.pack_into('=3I', buf, at, c, b, a)
for case in sys.argv[1:]:
    su, tu, mask, shift, sw, op, off, n = (int(v, 0) for v in case.split(','))
    e = dict(su=su, tu=tu, mask=mask, shift=shift, swap=sw)
    te = TB + UNITS * tu
    lo, hi = TB - 16, te + 64
    mem = {a: pattern(a) for a in range(lo, hi)}
    a = SB + off
    start, r0 = translate(e, a)
    end, r = translate(e, a + n)
    pad = tu if r else 0
    if not (TB <= start < te) or min(end, te) < start:
        if op == 0: print('noforward', 'ff' * n, 0)
        else: print('refused')
        continue
    staging = bytearray(b'\xff' * (end - start + pad))
    size = min(len(staging), te - start)
    pl = places(e, r0, n)
    covered = sum(1 for p in pl if p < size)
    data = bytes((0xa0 + i) & 0xff for i in range(n))
    if op == 0:
        staging[:size] = bytes(mem.get(start + i, 0) for i in range(size))
        transform(e, staging, size, True); swap(e, staging, size)
        print('read %d %d' % (start, size), bytes(staging[p] for p in pl).hex(), covered)
    else:
        calls = []
        if size * su != n * tu:
            staging[:size] = bytes(mem.get(start + i, 0) for i in range(size))
            calls.append('read %d %d' % (start, size))
        swap(e, staging, size)
        for i, p in enumerate(pl): staging[p] = data[i]
        swap(e, staging, size); transform(e, staging, size, False)
        for i in range(size): mem[start + i] = staging[i]
        calls.append('write %d %d' % (start, size))
        print('/'.join(calls), bytes(mem.get(x, 0) for x in range(lo, hi)).hex(), covered)
)PY";

struct Case {
    std::int32_t sourceUnit;
    std::int32_t targetUnit;
    std::uint32_t mask;
    std::int32_t shift;
    bool swapWords;
    bool write;
    std::uint64_t offset;
    std::uint64_t size;

    std::string Arguments() const {
        std::ostringstream text;
        text << sourceUnit << ',' << targetUnit << ',' << mask << ',' << shift << ','
             << (swapWords ? 1 : 0) << ',' << (write ? 1 : 0) << ',' << offset << ',' << size;
        return text.str();
    }
};

QuvTranslation Entry(const Case& c) {
    QuvTranslation entry;
    entry.sourceBase = TargetAddress(kSourceBase, TargetAddress::kind_64);
    entry.sourceUnit = c.sourceUnit;
    entry.targetBase = TargetAddress(kTargetBase, TargetAddress::kind_64);
    entry.targetEnd = TargetAddress(kTargetBase + kUnits * static_cast<std::uint64_t>(c.targetUnit),
                                    TargetAddress::kind_64);
    entry.targetUnit = c.targetUnit;
    entry.targetMemoryType = kProbeMemory;
    entry.mask = c.mask;
    entry.shift = c.shift;
    entry.swapWords = c.swapWords ? 1 : 0;
    return entry;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// The forwarded transfers the comms saw, in the model's words.
std::string Forwarded(const xq_test::model_comms& comms) {
    std::string text;
    for (const std::string& call : comms.calls) {
        std::istringstream words(call);
        std::string name;
        std::uint32_t type = 0;
        std::uint64_t address = 0;
        std::uint64_t size = 0;
        words >> name >> type >> address >> size;
        EXPECT_EQ(type, static_cast<std::uint32_t>(kProbeMemory)) << call;
        text += (text.empty() ? "" : "/") +
                std::string(name == "ReadDataBuffer" ? "read " : "write ") +
                std::to_string(address) + " " + std::to_string(size);
    }
    return text.empty() ? "noforward" : text;
}

// Runs one case through the layer over the model comms, answering the model's line.
std::string RunCase(const Case& c) {
    Layer comms;
    comms.translations[static_cast<std::int32_t>(kDspMemory)] = Entry(c);
    const std::uint64_t low = kTargetBase - 16;
    const std::uint64_t high = kTargetBase + kUnits * static_cast<std::uint64_t>(c.targetUnit) + 64;
    for (std::uint64_t a = low; a < high; ++a) {
        comms.memory[a] = Pattern(a);
    }
    const TargetAddress address(kSourceBase + c.offset, TargetAddress::kind_64);
    std::vector<std::uint8_t> data(c.size);
    std::uint64_t transferred = 0;
    if (c.write) {
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(0xa0 + i);
        }
        try {
            EXPECT_TRUE(comms.WriteDataBuffer(STPID(), kDspMemory, address, c.size, data.data(), 4,
                                              transferred, 0));
        } catch (const std::runtime_error&) {
            EXPECT_TRUE(comms.calls.empty());
            return "refused";
        }
        return Forwarded(comms) + " " + Hex(comms.GetBytes(low, high - low)) + " " +
               std::to_string(transferred);
    }
    EXPECT_TRUE(
        comms.ReadDataBuffer(STPID(), kDspMemory, address, c.size, data.data(), 4, transferred, 0));
    return Forwarded(comms) + " " + Hex(data) + " " + std::to_string(transferred);
}

} // namespace

TEST(QuvComms, TranslatesTransfersAsTheModelDoes) {
    const std::uint32_t all = 0xffffffffu;
    const std::vector<Case> cases = {
        // 12-byte words in 16-byte slots: whole units, a part of a unit, across units.
        {12, 16, all, 0, false, false, 0, 24},
        {12, 16, all, 0, false, false, 5, 10},
        {12, 16, all, 0, false, true, 12, 4},
        {12, 16, all, 0, false, true, 0, 24},
        {12, 16, all, 0, false, true, 7, 20},
        // Word swaps, masks and shifts, both ways.
        {12, 16, all, 0, true, false, 0, 36},
        {12, 16, all, 0, true, true, 12, 12},
        {12, 16, 0x00ffffffu, 8, false, false, 0, 24},
        {12, 16, 0x00ffffffu, 8, true, true, 12, 24},
        {4, 4, 0x0000fff0u, 4, false, false, 4, 8},
        {4, 4, 0x0000fff0u, 4, false, true, 4, 6},
        {4, 4, all, 0, true, false, 0, 16},
        {1, 1, all, 0, false, false, 1, 3},
        {1, 1, all, 0, false, true, 2, 2},
        // At the end of the region: the last unit, running past it, and beyond it.
        {12, 16, all, 0, false, false, 36, 12},
        {12, 16, all, 0, false, false, 36, 16},
        {12, 16, all, 0, false, false, 30, 40},
        {12, 16, all, 0, false, true, 36, 16},
        {12, 16, all, 0, false, true, 40, 30},
        {4, 4, all, 0, false, true, 12, 8},
        {12, 16, all, 0, false, false, 48, 8},
        {12, 16, all, 0, false, true, 48, 4},
        {1, 1, all, 0, false, false, 4, 1},
    };
    std::vector<std::string> arguments;
    for (const Case& c : cases) {
        arguments.push_back(c.Arguments());
    }
    std::istringstream expected(test_support::run_python(kModel, arguments));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments());
        std::string line;
        ASSERT_TRUE(std::getline(expected, line));
        EXPECT_EQ(RunCase(c), line);
    }
}

TEST(QuvComms, ReadsWholeWordsOutOfTheirSlots) {
    // Reading two 12-byte words forwards one 32-byte read and drops the padding of each slot.
    Layer comms;
    comms.translations[static_cast<std::int32_t>(kDspMemory)] =
        Entry({12, 16, 0xffffffffu, 0, false, false, 0, 0});
    for (std::uint64_t i = 0; i < 32; ++i) {
        comms.memory[kTargetBase + i] = static_cast<std::uint8_t>(i);
    }
    std::vector<std::uint8_t> data(24);
    std::uint64_t transferred = 0;
    ASSERT_TRUE(comms.ReadDataBuffer(STPID(), kDspMemory,
                                     TargetAddress(kSourceBase, TargetAddress::kind_64), 24,
                                     data.data(), 4, transferred, 0));
    EXPECT_EQ(comms.calls, std::vector<std::string>{"ReadDataBuffer 9 524288 32 4"});
    const std::vector<std::uint8_t> expected{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                             16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
    EXPECT_EQ(data, expected);
    EXPECT_EQ(transferred, 24u);
}

TEST(QuvComms, PassesOtherMemoryTypesThrough) {
    Layer comms;
    comms.translations[static_cast<std::int32_t>(kDspMemory)] =
        Entry({12, 16, 0xffffffffu, 0, true, false, 0, 0});
    comms.PutBytes(0x2000, {1, 2, 3, 4, 5});
    std::vector<std::uint8_t> data(5);
    std::uint64_t transferred = 0;
    const TargetAddress address(0x2000, TargetAddress::kind_64);
    ASSERT_TRUE(comms.ReadDataBuffer(STPID(), 3, address, 5, data.data(), 1, transferred, 0));
    EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    ASSERT_TRUE(comms.WriteDataBuffer(STPID(), 3, address, 2, data.data() + 3, 1, transferred, 0));
    EXPECT_EQ(comms.GetBytes(0x2000, 5), (std::vector<std::uint8_t>{4, 5, 3, 4, 5}));
    EXPECT_EQ(comms.calls, (std::vector<std::string>{"ReadDataBuffer 3 8192 5 1",
                                                     "WriteDataBuffer 3 8192 2 1"}));
}

TEST(QuvComms, TreatsEntriesWithoutUsableUnitsAsNoTranslation) {
    struct Units {
        std::int32_t source;
        std::int32_t target;
    };
    for (const Units units :
         {Units{0, 16}, Units{12, 0}, Units{-4, 4}, Units{4, -4}, Units{16, 12}}) {
        SCOPED_TRACE(std::to_string(units.source) + " to " + std::to_string(units.target));
        Layer comms;
        Case c{units.source, units.target, 0xffffffffu, 0, false, false, 0, 0};
        comms.translations[static_cast<std::int32_t>(kDspMemory)] = Entry(c);
        comms.PutBytes(kSourceBase, {7, 8});
        std::vector<std::uint8_t> data(2);
        std::uint64_t transferred = 0;
        const TargetAddress address(kSourceBase, TargetAddress::kind_64);
        ASSERT_TRUE(
            comms.ReadDataBuffer(STPID(), kDspMemory, address, 2, data.data(), 1, transferred, 0));
        EXPECT_EQ(data, (std::vector<std::uint8_t>{7, 8}));
        ASSERT_TRUE(comms.WriteDataBuffer(STPID(), kDspMemory, address, 1, data.data() + 1, 1,
                                          transferred, 0));
        EXPECT_EQ(comms.GetBytes(kSourceBase, 2), (std::vector<std::uint8_t>{8, 8}));
        EXPECT_EQ(comms.calls, (std::vector<std::string>{"ReadDataBuffer 5 4096 2 1",
                                                         "WriteDataBuffer 5 4096 1 1"}));
    }
}

TEST(QuvComms, RefusesWritesOutsideTheRegion) {
    Layer comms;
    comms.translations[static_cast<std::int32_t>(kDspMemory)] =
        Entry({12, 16, 0xffffffffu, 0, false, false, 0, 0});
    const std::uint8_t data[4] = {1, 2, 3, 4};
    std::uint64_t transferred = 0;
    const std::string message = test_support::message_of<std::runtime_error>([&] {
        comms.WriteDataBuffer(STPID(), kDspMemory,
                              TargetAddress(kSourceBase + 48, TargetAddress::kind_64), 4, data, 4,
                              transferred, 0);
    });
    EXPECT_EQ(message, "QUVComms write with translation 5:0x0000000000001030 of 4 bytes has "
                       "resulted in a translated address of 9:0x0000000000080040 of 16 bytes "
                       "which is an invalid address");
    EXPECT_TRUE(comms.calls.empty());
}

TEST(QuvComms, KeepsUnreadBytesWhenTheForwardedTransferFails) {
    Layer comms;
    comms.translations[static_cast<std::int32_t>(kDspMemory)] =
        Entry({12, 16, 0xffffffffu, 0, false, false, 0, 0});
    comms.PutBytes(kTargetBase, std::vector<std::uint8_t>(16, 0x11));
    comms.Fail("ReadDataBuffer");
    std::vector<std::uint8_t> data(4, 0);
    std::uint64_t transferred = 0;
    const TargetAddress address(kSourceBase + 4, TargetAddress::kind_64);
    // A failed read hands back 0xFF where nothing was read, and the failure.
    EXPECT_FALSE(
        comms.ReadDataBuffer(STPID(), kDspMemory, address, 4, data.data(), 4, transferred, 0));
    EXPECT_EQ(data, std::vector<std::uint8_t>(4, 0xff));
    // A part-unit write whose read fails writes nothing rather than 0xFF over the rest.
    EXPECT_FALSE(
        comms.WriteDataBuffer(STPID(), kDspMemory, address, 4, data.data(), 4, transferred, 0));
    EXPECT_EQ(comms.CountOf("WriteDataBuffer"), 0);
    EXPECT_EQ(transferred, 0u);
    EXPECT_EQ(comms.GetBytes(kTargetBase, 16), std::vector<std::uint8_t>(16, 0x11));
}

TEST(QuvComms, TranslatesNarrowAddressesIn32Bits) {
    struct Case {
        const char* name;
        std::uint64_t address;
        std::uint64_t size;
        std::vector<std::string> calls;
    };
    // The region starts 24 bytes below the top of the 32-bit space and goes on across it.
    const Case cases[] = {
        {"at the start", 0xffffffe8u, 12, {"ReadDataBuffer 9 524288 16 4"}},
        {"ending at the top", 0xfffffff4u, 12, {"ReadDataBuffer 9 524304 16 4"}},
        {"across the top", 0xfffffff4u, 24, {"ReadDataBuffer 9 524304 32 4"}},
        {"past the top", 0x0000000cu, 12, {"ReadDataBuffer 9 524336 16 4"}},
        {"below the region", 0xffffffe0u, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layer comms;
        QuvTranslation entry = Entry({12, 16, 0xffffffffu, 0, false, false, 0, 0});
        entry.sourceBase = TargetAddress(0xffffffe8u, TargetAddress::kind_32);
        comms.translations[static_cast<std::int32_t>(kDspMemory)] = entry;
        std::vector<std::uint8_t> data(c.size, 0);
        std::uint64_t transferred = 0;
        EXPECT_TRUE(comms.ReadDataBuffer(STPID(), kDspMemory,
                                         TargetAddress(c.address, TargetAddress::kind_32), c.size,
                                         data.data(), 4, transferred, 0));
        EXPECT_EQ(comms.calls, c.calls);
        if (c.calls.empty()) {
            EXPECT_EQ(data, std::vector<std::uint8_t>(c.size, 0xff));
        } else {
            EXPECT_EQ(transferred, c.size);
        }
    }
}
