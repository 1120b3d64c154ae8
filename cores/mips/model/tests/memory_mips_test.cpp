/*
 * Drives the MIPS memory model against a fake core and a fake target, then checks which transfers,
 * register accesses, TLB writes and cache operations came out. A test sets up registers,
 * configuration words and settings, makes an access through the model, and compares the returned
 * bytes with what the fake target recorded. The records pile up over the life of a fixture, so
 * tests build a new one for a new case or clear the record between steps. Derived fixtures add TLB
 * page pairs, instruction scratchpad state, a GCR base, or flash devices with a recording
 * algorithm. The last test replaces the fake target with a model of a PIC32 flash controller and
 * programs it through the real algorithm.
 */
#include "cores/mips/model/memory_mips.h"

#include "cores/mips/model/tests/support/fake_memory_target.h"
#include "cores/mips/model/tests/support/pic32_target.h"
#include "probe_server/server_exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

namespace {

using memory_testing::memory_fixture;
using memory_testing::region_at;
using memory_testing::word_at;
namespace reg = mips_memory::reg;

// Default asid of read_bytes and write_bytes, with every bit set. The MMU tests that care about an
// ASID pass a small value such as 5 to address_range_mapped instead.
constexpr std::uint32_t no_asid = 0xFFFFFFFFu;

// The model takes a count of 4-byte words, so bytes should be a multiple of 4: a request for 6
// would read one word. The buffer starts as 0xEE, which lets a test tell bytes that were read from
// bytes left alone. An exception from the model passes straight through to the caller's
// EXPECT_THROW.
std::vector<std::uint8_t> read_bytes(memory_fixture& f, std::uint8_t type, std::uint32_t address,
                                     std::uint32_t bytes, std::uint32_t asid = no_asid) {
    std::vector<std::uint8_t> out(bytes, 0xEE);
    mips_address a;
    a.address = address;
    EXPECT_TRUE(f.model->read(0, 0, 0, type, asid, 4, bytes / 4, a, out.data()));
    return out;
}

// Counterpart of read_bytes with the same word count rule: the four bytes {1, 2, 3, 4} make one
// word. A refused write throws out of this helper, while a plain false return is reported as a
// failed expectation here.
void write_bytes(memory_fixture& f, std::uint8_t type, std::uint32_t address,
                 const std::vector<std::uint8_t>& data, std::uint32_t asid = no_asid) {
    mips_address a;
    a.address = address;
    EXPECT_TRUE(f.model->write(0, 0, 0, type, asid, 4, static_cast<std::uint32_t>(data.size() / 4),
                               a, data.data()));
}

TEST(MemoryMipsMap, BaseTableRegionsByAddress) {
    memory_fixture f;
    struct row {
        std::uint8_t type;
        std::uint64_t address;
        const char* name;
    };
    // Rows sit on both sides of region borders. The monitor region covers 64 bytes, so 0x8000003C
    // is its last word and 0x80000040 already belongs to kseg0. The type matters as much as the
    // address: 0xFF300000 is kseg3 in type 0 but DRSEG in type 1. CP0 registers take 0x80 bytes
    // per select, so offset 0x3FC falls in select 7 (0x3FC / 0x80 = 7).
    const row rows[] = {
        {0, 0x00000000, "useg"},
        {0, 0x7FFFFFFC, "useg"},
        {0, 0x80000000, "kseg0 monitor region"},
        {0, 0x8000003C, "kseg0 monitor region"},
        {0, 0x80000040, "kseg0"},
        {0, 0xA0000000, "kseg1 monitor region"},
        {0, 0xA0000040, "kseg1"},
        {0, 0xC0000000, "kseg2"},
        {0, 0xE0000000, "kseg3"},
        {0, 0xFF200000, "DMSEG"},
        {0, 0xFF300000, "kseg3"},
        {0, 0xFFFFFFFC, "kseg3"},
        {1, 0xFF300000, "DRSEG"},
        {2, 0x40000, "CP1 Ctrl Regs"},
        {2, 0x80000, "CP2 Ctrl Regs"},
        {3, 0x000, "CP0 Regs Select0"},
        {3, 0x3FC, "CP0 Regs Select7"},
        {3, 0x40000, "CP1 Regs"},
        {3, 0x80000, "CP2 Regs"},
        {4, 0x00000000, "EVA User Mode Segment 5, 0 to 1.0GB"},
        {4, 0x40000000, "EVA User Mode Segment 4, 1.0GB to 2.0GB"},
        {4, 0x80000000, "EVA User Mode Segment 3, 2.0GB to 2.5GB"},
        {4, 0xA0000000, "EVA User Mode Segment 2, 2.5GB to 3.0GB"},
        {4, 0xC0000000, "EVA User Mode Segment 1, 3.0GB to 3.5GB"},
        {4, 0xE0000000, "EVA User Mode Segment 0, 3.5GB to 4.0GB"},
        {5, 0x00000000, "EVA Kernel Mode Segment 5, 0 to 1.0GB"},
        {5, 0x80000000, "kseg0 monitor region"},
        {5, 0xA0000000, "kseg1 monitor region"},
        {5, 0xFF200000, "DMSEG"},
        {8, 0x180, "CP0 Guest Regs Select3"},
        {9, 0x00000000, "Guest useg"},
        {9, 0x80000000, "Guest kseg0"},
        {9, 0xA0000000, "Guest kseg1"},
        {9, 0xC0000000, "Guest kseg2"},
        {9, 0xE0000000, "Guest kseg3"},
        {10, 0xE0000000, "Guest EVA Kernel Mode Segment 0, 3.5GB to 4.0GB"},
        {11, 0x10000000, "MPU"},
        {11, 0xFF200000, "MPU DMSEG"},
        {16, 0x1000, "ISPRAM"},
        {31, 0x40, "Trace Control Block Registers"},
        {31, 0x5C, ""},
        {32, 0x12345678, "Trace Data"},
    };
    // A mismatch does not stop the loop, so one run reports all wrong rows. The type is cast to
    // int because a uint8_t would be streamed as a character.
    for (const row& r : rows) {
        EXPECT_EQ(region_at(*f.model, r.type, r.address), r.name)
            << "type " << int(r.type) << " address " << std::hex << r.address;
    }
}

// Asks for 32 bytes where only 16 are left below 4 GB. The range must stop at the top of the space
// and not wrap round to address 0.
TEST(MemoryMipsRead, RangeEndingAtTopOfSpaceEndsAtZero) {
    memory_fixture f;
    // kseg3 is a TLB-mapped segment, so with the check on, the outcome would also depend on a TLB
    // entry.
    f.core->settings().mips.disable_mmu_checking = true;
    const auto bytes = read_bytes(f, 0, 0xFFFFFFF0u, 32);
    ASSERT_EQ(f.comms->reads.size(), 1u);
    EXPECT_EQ(f.comms->reads[0].start, 0xFFFFFFF0u);
    // The end is exclusive and held in 32 bits: 0xFFFFFFF0 + 16 is 0x100000000, which is stored as
    // 0. An end of 0 therefore means the top of the space, not an empty range.
    EXPECT_EQ(f.comms->reads[0].end, 0u);
    EXPECT_EQ(bytes[0], 0xF0);
    EXPECT_EQ(bytes[15], 0xFF);
    EXPECT_EQ(bytes[16], 0xEE); // past the top nothing is read
}

// A flash-type read needs no configured device. It goes to the target as a type 0 read, so the
// recorded type differs from the requested one.
TEST(MemoryMipsRead, FlashTypeReadsOrdinaryMemory) {
    memory_fixture f;
    const auto bytes = read_bytes(f, mips_memory::space::flash, 0x80001000u, 8);
    ASSERT_EQ(f.comms->reads.size(), 1u);
    EXPECT_EQ(f.comms->reads[0].type, 0u);
    // The fake memory returns bytes 00 01 02 03 from 0x80001000 on, and word_at joins them with
    // the lowest address as the low byte.
    EXPECT_EQ(word_at(bytes, 0), 0x03020100u);
}

// Reads of the flash type fall back to ordinary memory, but writes do not: with no device window
// at the address they are refused and never become plain memory writes.
TEST(MemoryMipsRead, FlashTypeWriteWithoutDeviceIsNotMapped) {
    memory_fixture f;
    EXPECT_THROW(write_bytes(f, mips_memory::space::flash, 0x80001000u, {1, 2, 3, 4}),
                 exceptions::memory_not_mapped);
}

// DMSEG is answered by the model itself. Reads give a fixed word, writes report success and are
// dropped, and neither kind reaches the target, which is why both records stay empty.
TEST(MemoryMipsRead, DmsegReadsDeadPatternAndIgnoresWrites) {
    memory_fixture f;
    const auto bytes = read_bytes(f, 0, 0xFF200010u, 12);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(word_at(bytes, i), 0xDEADDEADu);
    }
    write_bytes(f, 0, 0xFF200000u, {1, 2, 3, 4});
    EXPECT_TRUE(f.comms->reads.empty());
    EXPECT_TRUE(f.comms->writes.empty());
}

TEST(MemoryMipsRegisters, CoprocessorZeroSelectsMapToRegisterIndices) {
    struct row {
        std::uint8_t type;
        std::uint32_t address;
        std::uint32_t index;
    };
    // A CP0 offset is 0x80 * select + 4 * register, and its register index is 72 + 32 * select +
    // register. Offset 0xB0 is select 1, register 12, hence index 116. Guest CP0 uses the same
    // layout from index 431, and the floating point registers start at index 32, so FPR 5 is 37.
    const row rows[] = {
        {3, 0x80 + 4 * 12, 72 + 32 + 12},   // CP0 12 select 1
        {3, 0x00 + 4 * 15, 87},             // PRId
        {3, 0x180 + 4 * 3, 72 + 96 + 3},    // CP0 3 select 3
        {8, 0x180 + 4 * 12, 431 + 96 + 12}, // guest CP0 12 select 3
        {3, 0x40000 + 4 * 5, 37},           // FPR 5
    };
    for (const row& r : rows) {
        // A new fixture per row keeps read_indices down to the one access made below.
        memory_fixture f;
        // The stored value contains the index, so reading a wrong register gives a wrong value as
        // well as a wrong recorded index.
        f.state.registers[r.index] = 0x5A5A0000u + r.index;
        const auto bytes = read_bytes(f, r.type, r.address, 4);
        EXPECT_EQ(word_at(bytes, 0), 0x5A5A0000u + r.index) << r.index;
        ASSERT_EQ(f.comms->read_indices.size(), 1u);
        EXPECT_EQ(f.comms->read_indices[0], r.index);
    }
}

// A run of registers has to travel as one list request rather than one request per register, and a
// write has to reach the same consecutive indices.
TEST(MemoryMipsRegisters, RangeReadsEveryRegisterInOneList) {
    memory_fixture f;
    for (std::uint32_t i = 0; i < 4; ++i) {
        f.state.registers[72 + 8 + i] = 100 + i;
    }
    // Offset 32 is register 8 of select 0, index 72 + 8 = 80, and 16 bytes cover indices 80 to 83.
    const auto bytes = read_bytes(f, 3, 4 * 8, 16);
    EXPECT_EQ(f.comms->list_reads, 1);
    EXPECT_EQ(f.comms->read_indices, (std::vector<std::uint32_t>{80, 81, 82, 83}));
    EXPECT_EQ(word_at(bytes, 3), 103u);

    // Offset 48 is register 12, so the two little-endian words go to indices 84 and 85 with the
    // values 1 and 2.
    write_bytes(f, 3, 4 * 12, {1, 0, 0, 0, 2, 0, 0, 0});
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{{84, 1}, {85, 2}};
    EXPECT_EQ(f.comms->written, expected);
}

// On a multithreaded core the registers read must be those of the bound TC. CurTC is taken from
// bit 21 upward of tc_bind; when it differs from the bound TC, the access has to name the TC
// explicitly.
TEST(MemoryMipsRegisters, BoundTcOtherThanCurrentGoesThroughTcList) {
    memory_fixture f;
    f.core->mt = true;
    f.core->bound = 2;
    f.state.registers[reg::tc_bind] = 1u << 21; // CurTC 1
    read_bytes(f, 3, 4 * 12, 4);
    EXPECT_EQ(f.comms->tc_reads, (std::vector<std::uint32_t>{2}));

    // With the bound TC equal to CurTC, the ordinary register path already reaches the right TC,
    // so the TC list must stay unused.
    memory_fixture same;
    same.core->mt = true;
    same.core->bound = 1;
    same.state.registers[reg::tc_bind] = 1u << 21;
    read_bytes(same, 3, 4 * 12, 4);
    EXPECT_TRUE(same.comms->tc_reads.empty());
}

// The control register space has 32 word slots, of which 0, 25, 26, 28 and 31 hold a register. The
// remaining slots read as zero and ignore writes. Without the coprocessor 1 usable bit in Status,
// both directions are refused.
TEST(MemoryMipsRegisters, FpuControlWordsAndCoprocessorUsable) {
    memory_fixture f;
    EXPECT_THROW(read_bytes(f, 2, 0x40000, 4), exceptions::mmu_address_not_mapped);
    EXPECT_THROW(write_bytes(f, 2, 0x40000, {0, 0, 0, 0}), exceptions::mmu_address_not_mapped);

    // Bit 29 of Status is CU1. It is set only now, after the two refusals above were seen with it
    // clear.
    f.state.registers[reg::status] = 1u << 29;
    f.state.registers[reg::fir] = 0x11;
    f.state.registers[reg::fccr] = 0x22;
    f.state.registers[reg::fexr] = 0x33;
    f.state.registers[reg::fenr] = 0x44;
    f.state.registers[reg::fcsr] = 0x55;
    // 128 bytes are 32 words, the whole slot range in a single read, so empty slots between the
    // real registers are covered too.
    const auto bytes = read_bytes(f, 2, 0x40000, 128);
    for (std::uint32_t n = 0; n < 32; ++n) {
        std::uint32_t expected = 0;
        switch (n) {
        case 0:
            expected = 0x11;
            break;
        case 25:
            expected = 0x22;
            break;
        case 26:
            expected = 0x33;
            break;
        case 28:
            expected = 0x44;
            break;
        case 31:
            expected = 0x55;
            break;
        default:
            break;
        }
        EXPECT_EQ(word_at(bytes, n), expected) << n;
    }
    // Writes reach the control registers that the words fall on, and only those.
    write_bytes(f, 2, 0x4007C, {0x78, 0x56, 0x34, 0x12});
    // Offset 0x7C is slot 31 (0x7C / 4), the FCSR, and the bytes 78 56 34 12 form 0x12345678.
    EXPECT_EQ(f.comms->written,
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{reg::fcsr, 0x12345678u}}));
    // The record adds up over writes, so it is emptied before the next comparison of the complete
    // list.
    f.comms->written.clear();
    std::vector<std::uint8_t> slots_24_to_27(16, 0);
    slots_24_to_27[4] = 0xC1;  // slot 25: FCCR
    slots_24_to_27[8] = 0xE2;  // slot 26: FEXR
    slots_24_to_27[12] = 0xF3; // slot 27: no register
    // 0x60 / 4 is 24, so the four words fall on slots 24 to 27 and only the middle two have a
    // register to write.
    write_bytes(f, 2, 0x40060, slots_24_to_27);
    EXPECT_EQ(f.comms->written, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                                    {reg::fccr, 0xC1u}, {reg::fexr, 0xE2u}}));
    f.comms->written.clear();
    write_bytes(f, 2, 0x40000, {1, 0, 0, 0, 2, 0, 0, 0}); // FIR (read-only) and slot 1
    EXPECT_TRUE(f.comms->written.empty());
}

// The region map does have names for the CP2 areas, yet accesses to them are refused.
TEST(MemoryMipsRegisters, CoprocessorTwoIsNeverMapped) {
    memory_fixture f;
    // Bits 29 and 30 mark coprocessors 1 and 2 usable, so the refusals below cannot come from a
    // clear usable bit.
    f.state.registers[reg::status] = 3u << 29;
    EXPECT_THROW(read_bytes(f, 3, 0x80000, 4), exceptions::mmu_address_not_mapped);
    EXPECT_THROW(read_bytes(f, 2, 0x80000, 4), exceptions::mmu_address_not_mapped);
}

// While the monitor is loaded, its region holds monitor code, so the program's own words are kept
// aside in comms->monitor. Reads and writes of the region must go to that copy, not to target
// memory. Word n stands for byte offset 4 * n: address 0x80000008 is word 2.
TEST(MemoryMipsMonitor, LoadedMonitorServesSavedProgramWords) {
    memory_fixture f;
    f.comms->monitor_loaded = true;
    f.comms->monitor[2] = 0xCAFEF00Du;
    const auto bytes = read_bytes(f, 0, 0x80000008u, 4);
    EXPECT_EQ(word_at(bytes, 0), 0xCAFEF00Du);
    EXPECT_TRUE(f.comms->reads.empty());

    // The kseg1 alias reaches the same saved words: offset 0xC is word 3. Sending this write to
    // memory would overwrite the running monitor.
    write_bytes(f, 0, 0xA000000Cu, {0x78, 0x56, 0x34, 0x12});
    EXPECT_EQ(f.comms->monitor[3], 0x12345678u);
    EXPECT_TRUE(f.comms->writes.empty());

    // With the monitor locked in the cache, the same address is read from target memory again, and
    // the saved words are not consulted.
    f.core->settings().ejtag.lock_monitor_in_cache = true;
    read_bytes(f, 0, 0x80000008u, 4);
    EXPECT_EQ(f.comms->reads.size(), 1u);
}

// The saved words stand in for memory only where the monitor really lives. Once
// fast_monitor_address points elsewhere, the low 64 bytes of kseg0 and kseg1 are ordinary memory,
// even though a monitor is loaded.
TEST(MemoryMipsMonitor, MonitorElsewhereLeavesTheRegionToMemory) {
    memory_fixture f;
    f.comms->monitor_loaded = true;
    f.comms->monitor[2] = 0xCAFEF00Du;
    f.core->settings().mips.fast_monitor_address = 0x80010000u;
    read_bytes(f, 0, 0x80000008u, 4);
    EXPECT_EQ(f.comms->reads.size(), 1u);
    write_bytes(f, 0, 0xA0000008u, {1, 2, 3, 4});
    EXPECT_EQ(f.comms->writes.size(), 1u);
    // The write went to memory, so the saved word at the same offset must be unchanged.
    EXPECT_EQ(f.comms->monitor[2], 0xCAFEF00Du);
    // The kseg1 alias of the monitor's own address is its region again.
    f.core->settings().mips.fast_monitor_address = 0xA0000000u;
    EXPECT_EQ(word_at(read_bytes(f, 0, 0x80000008u, 4), 0), 0xCAFEF00Du);
}

// The 8 bytes straddle the end of the monitor region: the first word comes from saved word 15
// (0x3C / 4), the second is a target read starting at 0x80000040. The caller still sees one
// continuous buffer.
TEST(MemoryMipsMonitor, AccessCrossingIntoKseg0IsSplit) {
    memory_fixture f;
    f.comms->monitor_loaded = true;
    f.comms->monitor[15] = 0x01020304u;
    const auto bytes = read_bytes(f, 0, 0x8000003Cu, 8);
    EXPECT_EQ(word_at(bytes, 0), 0x01020304u);
    ASSERT_EQ(f.comms->reads.size(), 1u);
    EXPECT_EQ(f.comms->reads[0].start, 0x80000040u);
}

TEST(MemoryMipsFast, FastReadsChosenBySettingAndFallBack) {
    struct row {
        std::uint32_t mode;
        std::uint32_t bytes;
        bool monitor;
        std::vector<bool> fast_flags;
    };
    // Mode 0 keeps the 256-byte read slow. Mode 1 goes fast above 16 words, so 64 bytes stay slow
    // and 68 bytes (17 words) are fast. Mode 2 depends on the monitor: 256 bytes are fast only
    // when it is already loaded, while 4100 bytes are fast without it.
    const row rows[] = {
        {0, 256, false, {false}}, {1, 64, false, {false}}, // 16 words: not above the threshold
        {1, 68, false, {true}},   {2, 256, false, {false}},
        {2, 256, true, {true}},   {2, 4100, false, {true}},
    };
    for (const row& r : rows) {
        memory_fixture f;
        f.core->settings().ejtag.fast_reads = r.mode;
        f.comms->monitor_loaded = r.monitor;
        read_bytes(f, 0, 0xA0010000u, r.bytes);
        std::vector<bool> flags;
        for (const auto& t : f.comms->reads) {
            flags.push_back(t.fast);
        }
        EXPECT_EQ(flags, r.fast_flags) << r.mode << " " << r.bytes;
    }
    // When the target refuses the fast transfer, the model repeats the read the slow way. Both
    // attempts are recorded, and the data has to be complete at the end.
    memory_fixture refused;
    refused.core->settings().ejtag.fast_reads = 1;
    refused.comms->refuse_fast = true;
    const auto bytes = read_bytes(refused, 0, 0xA0010000u, 128);
    ASSERT_EQ(refused.comms->reads.size(), 2u);
    EXPECT_FALSE(refused.comms->reads[1].fast);
    // The last of the 128 bytes lies at 0xA001007F, so it reads as 0x7F.
    EXPECT_EQ(bytes[127], 0x7F);
}

TEST(MemoryMipsFast, FastWritesAboveSixtySevenBytes) {
    // Transfers here are whole words, so 64 and 68 bytes are the nearest sizes on the two sides of
    // the limit.
    for (std::uint32_t bytes : {64u, 68u}) {
        memory_fixture f;
        f.core->settings().ejtag.fast_writes = true;
        write_bytes(f, 0, 0xA0010000u, std::vector<std::uint8_t>(bytes, 1));
        ASSERT_EQ(f.comms->writes.size(), 1u);
        EXPECT_EQ(f.comms->writes[0].fast, bytes == 68u);
        // kseg1 is uncached, so the write is not marked as code, unlike the kseg0 write in the
        // next test.
        EXPECT_FALSE(f.comms->writes[0].code);
    }
}

// The fixture leaves the coherency mode alone. In this state a kseg0 write is marked as code for
// the target, which leaves nothing for the model to remember for a later flush.
TEST(MemoryMipsCoherency, ModeZeroWritesKseg0AsCode) {
    memory_fixture f;
    write_bytes(f, 0, 0x80001000u, {1, 2, 3, 4});
    ASSERT_EQ(f.comms->writes.size(), 1u);
    EXPECT_TRUE(f.comms->writes[0].code);
    EXPECT_TRUE(f.model->pending_code_writes().empty());
}

// Mode 1 postpones the instruction cache work: writes go out unmarked, their ranges are collected,
// and flush_pending_code_writes synchronizes them later. Neighbouring ranges are joined so that an
// area is synchronized once.
TEST(MemoryMipsCoherency, ModeOneFlushesMergedRangesOnce) {
    memory_fixture f;
    f.model->set_icache_coherency_mode(1);
    write_bytes(f, 0, 0x80002000u, std::vector<std::uint8_t>(8, 0));
    write_bytes(f, 0, 0x80001010u, std::vector<std::uint8_t>(16, 0));
    write_bytes(f, 0, 0x80001000u, std::vector<std::uint8_t>(16, 0));
    for (const auto& w : f.comms->writes) {
        EXPECT_FALSE(w.code);
    }
    // Writing alone must not synchronize anything; that happens only at the flush below.
    EXPECT_TRUE(f.comms->syncs.empty());
    // The third write touches the second: they are held as one area already.
    EXPECT_EQ(f.model->pending_code_writes().size(), 2u);

    f.model->flush_pending_code_writes();
    ASSERT_EQ(f.comms->syncs.size(), 2u);
    // The ranges 0x80001010-0x80001020 and 0x80001000-0x80001010 became one. It is synchronized
    // first although the write to 0x80002000 came earlier, so the order follows addresses and not
    // the time of writing.
    EXPECT_EQ(f.comms->syncs[0].start, 0x80001000u);
    EXPECT_EQ(f.comms->syncs[0].end, 0x80001020u);
    EXPECT_EQ(f.comms->syncs[1].start, 0x80002000u);
    EXPECT_EQ(f.comms->syncs[1].end, 0x80002008u);
    EXPECT_FALSE(f.comms->syncs[0].flag);
    EXPECT_TRUE(f.model->pending_code_writes().empty());

    // The first flush emptied the list, so a second one has nothing to send and the count stays at
    // 2.
    f.model->flush_pending_code_writes();
    EXPECT_EQ(f.comms->syncs.size(), 2u);
}

// In mode 2 the write is neither marked as code nor added to the pending list, so a later flush
// would have nothing to do for it.
TEST(MemoryMipsCoherency, OtherModesNeitherSyncNorRecord) {
    memory_fixture f;
    f.model->set_icache_coherency_mode(2);
    write_bytes(f, 0, 0x80001000u, {1, 2, 3, 4});
    EXPECT_FALSE(f.comms->writes[0].code);
    EXPECT_TRUE(f.model->pending_code_writes().empty());
}

// The first read goes out as type 32 and slow. After bit 8 of configs[3] and trace_fast are set,
// the same request goes out as type 33 and fast, so the type on the wire can differ from the type
// asked for.
TEST(MemoryMipsTrace, TraceDataReadTypeAndWriteRefused) {
    memory_fixture f;
    read_bytes(f, 32, 0x100, 8);
    f.core->configs[3] = 1u << 8;
    f.core->settings().mips.trace_fast = true;
    read_bytes(f, 32, 0x100, 8);
    ASSERT_EQ(f.comms->reads.size(), 2u);
    EXPECT_EQ(f.comms->reads[0].type, 32u);
    EXPECT_FALSE(f.comms->reads[0].fast);
    EXPECT_EQ(f.comms->reads[1].type, 33u);
    EXPECT_TRUE(f.comms->reads[1].fast);
    // EXPECT_THROW would check only the exception type; catching it by hand lets the code and text
    // be compared as well. FAIL ends the test if the write returns normally.
    try {
        write_bytes(f, 32, 0x100, {1, 2, 3, 4});
        FAIL();
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.code(), 3);
        EXPECT_STREQ(e.what(), "Cannot Write Trace Data Region.");
    }
}

// Takes two registers from three TCs in one go and looks them up afterwards. The fake answers
// 0x1000 * TC + register index, so TC 2 gives 0x2000 + 138 for tc_bind and 0x2000 + 95 for the
// other. TCs 0 to 2 were read, which is why asking for TC 3 answers false.
TEST(MemoryMipsSnapshot, TcSnapshotReadsTwoWordsPerTc) {
    memory_fixture f;
    memory_mips::tc_snapshot list;
    memory_mips::read_tc_snapshot(*f.comms, 0, list, 3, reg::tc_bind, 95);
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    ASSERT_TRUE(memory_mips::tc_snapshot_values(list, 2, first, second));
    EXPECT_EQ(first, 0x2000u + 138);
    EXPECT_EQ(second, 0x2000u + 95);
    EXPECT_FALSE(memory_mips::tc_snapshot_values(list, 3, first, second));
}

// ---- MMU checks ----

struct mmu_fixture : memory_fixture {
    // Maps the page pair at vpn2 (4 KB pages) to physical pages lo0/lo1 (EntryLo values).
    void map_pair(std::size_t index, std::uint32_t vpn2, std::uint32_t lo0, std::uint32_t lo1,
                  std::uint32_t mask = 0) {
        // lo0 describes the even page at vpn2, lo1 the odd page above it. The physical page number
        // starts at bit 6 of an EntryLo value, so (0x1000 << 6) | 7 maps to physical 0x01000000. A
        // mask of 0 means 4 KB pages.
        comms->tlb[index] = {vpn2, lo0, lo1, mask, 0, 0};
    }
};

// Bit 0 is G, bit 1 V and bit 2 D. By the same reading, 0x3 further down is a valid read-only page
// and 0x5 a page with D set but not valid.
constexpr std::uint32_t valid_dirty = 0x7; // G, V, D

// The same useg read is refused with no entry for it and allowed once entry 3 covers the address.
// The target still receives the virtual address: the TLB is used for the decision, not to rewrite
// the address.
TEST(MemoryMipsMmu, MappedReadNeedsTlbEntry) {
    mmu_fixture f;
    EXPECT_THROW(read_bytes(f, 0, 0x00400000u, 4), exceptions::mmu_address_not_mapped);
    f.map_pair(3, 0x00400000u, (0x1000u << 6) | valid_dirty, (0x1001u << 6) | valid_dirty);
    read_bytes(f, 0, 0x00400000u, 4);
    ASSERT_EQ(f.comms->reads.size(), 1u);
    EXPECT_EQ(f.comms->reads[0].start, 0x00400000u);
    EXPECT_FALSE(f.comms->reads[0].fast);
}

// allow_mapped_accesses takes precedence over disable_mmu_checking. The refusal comes from the
// setting alone, so the TLB is never probed.
TEST(MemoryMipsMmu, MappedAccessSettingOffRefusesWithoutProbe) {
    mmu_fixture f;
    f.core->settings().mips.allow_mapped_accesses = false;
    f.core->settings().mips.disable_mmu_checking = true;
    EXPECT_THROW(read_bytes(f, 0, 0x00400000u, 4), exceptions::mmu_address_not_mapped);
    EXPECT_TRUE(f.comms->probes.empty());
}

// Turning the check off removes the probe for root addresses only. A guest range, chosen by the
// sixth argument of address_range_mapped, is still looked up and fails here because no guest entry
// exists.
TEST(MemoryMipsMmu, DisabledCheckingSkipsRootProbeOnly) {
    mmu_fixture f;
    f.core->settings().mips.disable_mmu_checking = true;
    // Bits 7 to 9 of the guest Config hold the MMU type, and 1 is a TLB.
    f.state.registers[reg::guest_config] = 1u << 7;
    read_bytes(f, 0, 0x00400000u, 4);
    EXPECT_TRUE(f.comms->probes.empty());
    std::vector<mips_memory::tlb_entry> list;
    EXPECT_FALSE(f.model->address_range_mapped(0, 0x1000, 0x2000, 0, false, 1, list));
    EXPECT_FALSE(f.comms->probes.empty());
}

// With ERL set in Status (bit 2), kuseg is unmapped and uncached on MIPS. The range is accepted
// without a probe, and the caller receives a made-up entry describing that identity mapping.
TEST(MemoryMipsMmu, KusegWithErlCountsAsMapped) {
    mmu_fixture f;
    f.core->settings().mips.allow_kuseg_accesses = true;
    f.state.registers[reg::status] = 1u << 2;
    std::vector<mips_memory::tlb_entry> list;
    ASSERT_TRUE(f.model->address_range_mapped(0, 0x00012000, 0x00013000, 0, true, 0, list));
    EXPECT_TRUE(f.comms->probes.empty());
    ASSERT_EQ(list.size(), 1u);
    // Address 0x00012000 is physical page 0x12. The low bits 0x17 are G, V and D (0x7) plus
    // cacheability 2, uncached, in bits 3 to 5.
    EXPECT_EQ(list[0].entry_lo0.to_uint32(), (0x12u << 6) | 0x17u);
    EXPECT_EQ(list[0].page_mask.to_uint32(), 0x7FFFFFFFu);
}

// A 4 KB pair at 0x00400000 has its odd page at 0x00401000. The flags must be taken from the half
// that the address falls in: both halves are readable here, but only the even one may be written.
TEST(MemoryMipsMmu, ValidAndDirtyBitsOfTheAddressedPage) {
    mmu_fixture f;
    // Even page valid and writable, odd page valid read-only.
    f.map_pair(0, 0x00400000u, (0x100u << 6) | 0x7, (0x101u << 6) | 0x3);
    std::vector<mips_memory::tlb_entry> list;
    EXPECT_TRUE(f.model->address_range_mapped(0, 0x00400000, 0x00401000, 0, true, 0, list));
    list.clear();
    EXPECT_TRUE(f.model->address_range_mapped(0, 0x00401000, 0x00402000, 0, false, 0, list));
    list.clear();
    EXPECT_FALSE(f.model->address_range_mapped(0, 0x00401000, 0x00402000, 0, true, 0, list));
    // The even page now has G and D but not V. Without V even a read of four bytes counts as
    // unmapped.
    f.map_pair(0, 0x00400000u, (0x100u << 6) | 0x5, 0x3);
    EXPECT_FALSE(f.model->address_range_mapped(0, 0x00400000, 0x00400004, 0, false, 0, list));
}

TEST(MemoryMipsMmu, WalkChecksEveryPageOfEachPairFromThePairStart) {
    mmu_fixture f;
    f.map_pair(0, 0x00400000u, (0x100u << 6) | 0x7, (0x101u << 6) | 0x7);
    f.map_pair(1, 0x00402000u, (0x102u << 6) | 0x7, (0x103u << 6) | 0x7);
    std::vector<mips_memory::tlb_entry> list;
    // From the odd page of the first pair: the next probe is at the start of the second pair.
    EXPECT_TRUE(f.model->address_range_mapped(0, 0x00401800, 0x00404000, 5, false, 0, list));
    // A probe value joins the page address with the ASID: 0x00401800 is cut to 0x00401000 and ASID
    // 5 is added. Stepping one pair size from 0x00401000 would give 0x00403000 and miss the page
    // at 0x00402000, so the walk goes on from the pair start.
    EXPECT_EQ(f.comms->probes, (std::vector<std::uint32_t>{0x00401005u, 0x00402005u}));
    EXPECT_EQ(list.size(), 2u);

    // Both halves of a pair are checked where the range touches them, and only there.
    struct half_case {
        std::uint32_t lo0, lo1, start, end;
        bool write, mapped;
    };
    // The range end is exclusive: 0x00400800-0x00401000 touches the even page alone, while
    // 0x00400800-0x00401800 needs both halves. For a write, both touched halves need D as well as
    // V.
    const half_case cases[] = {
        {0x7, 0x0, 0x00400800u, 0x00401800u, false, false}, // into an invalid odd page
        {0x0, 0x7, 0x00400800u, 0x00401800u, false, false}, // from an invalid even page
        {0x7, 0x0, 0x00400800u, 0x00401000u, false, true},  // the even page alone
        {0x0, 0x7, 0x00401000u, 0x00401800u, false, true},  // the odd page alone
        {0x7, 0x3, 0x00400FFCu, 0x00401004u, true, false},  // a write into a read-only half
        {0x7, 0x3, 0x00400FFCu, 0x00401004u, false, true},
        // The second pair's even page, skipped by a walk that steps from the start address.
        {0x7, 0x7, 0x00401800u, 0x00403800u, false, false},
    };
    for (const half_case& c : cases) {
        mmu_fixture g;
        g.map_pair(0, 0x00400000u, (0x100u << 6) | c.lo0, (0x101u << 6) | c.lo1);
        // The even page of the second pair is invalid on purpose. Only the last case reaches
        // 0x00402000, so the other results do not depend on it.
        g.map_pair(1, 0x00402000u, 0x0, (0x103u << 6) | 0x7);
        std::vector<mips_memory::tlb_entry> found;
        EXPECT_EQ(g.model->address_range_mapped(0, c.start, c.end, 0, c.write, 0, found), c.mapped)
            << std::hex << c.start << "-" << c.end;
    }
}

// The entry matches and both halves are valid and writable, but no page size follows from a mask
// of 0x2000. The range must then be treated as unmapped.
TEST(MemoryMipsMmu, UndecodablePageMaskIsUnmapped) {
    mmu_fixture f;
    f.map_pair(0, 0x00400000u, 0x7, 0x7, 0x2000);
    std::vector<mips_memory::tlb_entry> list;
    EXPECT_FALSE(f.model->address_range_mapped(0, 0x00400000, 0x00400004, 0, false, 0, list));
}

TEST(MemoryMipsMmu, DecodePageMask) {
    struct row {
        std::uint32_t mask;
        bool small;
        std::uint32_t size;
    };
    // The sizes follow from filling in the low bits: with 4 KB pages, 0x6000 | 0x1FFF is 0x7FFF,
    // plus 1 and halved is 16384. With small pages the filler is 0x7FF, so 0x1800 gives 4096. Page
    // sizes grow by factors of four, so mask bits come in pairs; a lone bit such as 0x2000 or
    // 0x800 gives 0.
    const row rows[] = {
        {0x0, false, 4096},
        {0x6000, false, 16384},
        {0x1E000, false, 65536},
        {0x1FFE000, false, 0x1000000},
        {0x1FFFE000, false, 0x10000000},
        {0x2000, false, 0},
        {0x0, true, 1024},
        {0x1800, true, 4096},
        {0x1FFFF800, true, 0x10000000},
        {0x800, true, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(memory_mips32::decode_page_mask(r.mask, r.small), r.size) << std::hex << r.mask;
    }
}

// With MMU type 3 there is no TLB to ask, and the entry is computed from the address. That is
// refused until allow_fixedmap_accesses is set. kseg0 stays refused here even then, since only
// useg and the upper mapped segments are translated this way.
TEST(MemoryMipsMmu, FixedMappingTranslatesUsegAndKseg2) {
    mmu_fixture f;
    f.core->configs[0] = (3u << 7) | (3u << 28);
    std::vector<mips_memory::tlb_entry> list;
    EXPECT_FALSE(f.model->address_range_mapped(0, 0x1000, 0x2000, 0, false, 0, list));
    f.core->settings().mips.allow_fixedmap_accesses = true;
    ASSERT_TRUE(f.model->address_range_mapped(0, 0x1000, 0x2000, 0, false, 0, list));
    // useg moves up by 1 GB, so 0x1000 becomes physical 0x40001000, page 0x40001. The kseg2
    // address below keeps its value, page 0xC0001. Both entries carry G, V, D and cacheability 3.
    EXPECT_EQ(list[0].entry_lo0.to_uint32(), (0x40001u << 6) | 7u | (3u << 3));
    list.clear();
    ASSERT_TRUE(f.model->address_range_mapped(0, 0xC0001000, 0xC0002000, 0, false, 0, list));
    EXPECT_EQ(list[0].entry_lo0.to_uint32(), (0xC0001u << 6) | 7u | (3u << 3));
    EXPECT_FALSE(f.model->address_range_mapped(0, 0x80001000, 0x80002000, 0, false, 0, list));
}

TEST(MemoryMipsMmu, BatEntriesCheckValidWriteAndLimit) {
    mmu_fixture f;
    // MMU type 2 in Config selects block address translation. The entries are not EntryLo values:
    // bit 0 of lo0 is valid and bit 1 read-only, and the limit 0xF stands for a last address of
    // 0xFFFF.
    f.core->configs[0] = 2u << 7;
    f.core->configs[1] = 3u << 25;                // 4 entries
    f.comms->tlb[1] = {0x0000F, 0x1, 0, 0, 0, 0}; // valid, limit 0xFFFF
    std::vector<mips_memory::tlb_entry> list;
    EXPECT_TRUE(f.model->address_range_mapped(0, 0x1000, 0x2000, 0, true, 0, list));
    // 0x20000 lies beyond the limit 0xFFFF, so the range is refused although its start is covered.
    EXPECT_FALSE(f.model->address_range_mapped(0, 0x1000, 0x20000, 0, false, 0, list));
    f.comms->tlb[1].lo0 = 0x3; // read-only
    EXPECT_FALSE(f.model->address_range_mapped(0, 0x1000, 0x2000, 0, true, 0, list));
    EXPECT_TRUE(f.model->address_range_mapped(0, 0x1000, 0x2000, 0, false, 0, list));
    f.comms->tlb[1].lo0 = 0;
    EXPECT_FALSE(f.model->address_range_mapped(0, 0x1000, 0x2000, 0, false, 0, list));
}

// Two mappings cannot fit into a TLB with one entry. The size has to be checked before the first
// TLB write, or the target would be left with half of the mappings in place.
TEST(MemoryMipsMmu, SmallTlbRefusesMappingBeforeTouchingIt) {
    mmu_fixture f;
    // The field in Config1 holds the entry count less one, so 0 means one entry.
    f.core->configs[1] = 0; // one entry
    std::vector<mips_memory::tlb_entry> list(2);
    EXPECT_THROW(f.model->map_in_mmu(0, list, false, 0xC0000000u),
                 exceptions::mmu_address_not_mapped);
    EXPECT_TRUE(f.comms->tlb_writes.empty());
}

// On a core with segment control (Config3 bit 25), kseg2 and kseg3 cannot be assumed to be mapped
// kernel space. The search first has to find a segment whose access mode allows it, and reports
// failure when there is none.
TEST(MemoryMipsMmu, FindVaddrOnEvaCoreWithoutMappedKernelSegment) {
    mmu_fixture f;
    f.core->configs[3] = 1u << 25;
    std::uint32_t address = 0;
    EXPECT_FALSE(f.model->find_vaddr(0, address, 4096));
    // A failed search overwrites the caller's address with all ones, so the value passed in is not
    // kept.
    EXPECT_EQ(address, 0xFFFFFFFFu);
    // Segment 1 (upper half of SegCtl0) mapped kernel: AM = 1.
    f.state.registers[reg::seg_ctl0] = 0x10u << 16;
    EXPECT_TRUE(f.model->find_vaddr(0, address, 4096));
    EXPECT_EQ(address, 0xC0000000u);
}

// The address returned must not be in use by the TLB already, because a temporary mapping will be
// placed there. With 0xC0000000 taken, the next result lies 1 MB higher.
TEST(MemoryMipsMmu, FindVaddrSkipsMappedCandidates) {
    mmu_fixture f;
    f.map_pair(0, 0xC0000000u, 0x7, 0x7);
    std::uint32_t address = 0;
    EXPECT_TRUE(f.model->find_vaddr(0, address, 4096));
    EXPECT_EQ(address, 0xC0100000u);
}

// Physical addresses below 512 MB have a kseg1 alias and need no TLB work: 0x1FFFFFFC + 0xA0000000
// is 0xBFFFFFFC. From 0x20000000 up there is no alias, so the model borrows a TLB entry for the
// time of the access.
TEST(MemoryMipsPhysical, LowAddressesUseKseg1HighOnesATemporaryMapping) {
    mmu_fixture f;
    std::uint32_t value = 0;
    ASSERT_TRUE(f.model->read_phys32(0, 0x1FFFFFFCu, value));
    ASSERT_EQ(f.comms->reads.size(), 1u);
    EXPECT_EQ(f.comms->reads[0].start, 0xBFFFFFFCu);
    EXPECT_EQ(value, 0xFFFEFDFCu);
    EXPECT_TRUE(f.comms->tlb_writes.empty());

    // Entry 0 receives recognizable contents first, so the checks below can tell a real restore
    // from an entry that was merely cleared.
    f.comms->tlb[0] = {0x12340000u, 0x55, 0x66, 0, 0, 0};
    ASSERT_TRUE(f.model->read_phys32(0, 0x20000010u, value));
    ASSERT_EQ(f.comms->reads.size(), 2u);
    EXPECT_EQ(f.comms->reads[1].start, 0xC0000010u);
    // Entry 0 was written with the temporary mapping, then put back.
    EXPECT_EQ(f.comms->tlb_writes, (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(f.comms->tlb[0].hi, 0x12340000u);
    EXPECT_EQ(f.comms->tlb[0].lo0, 0x55u);
}

// On a segment control core the model makes virtual equal to physical for the access by writing
// the three SegCtl registers, then puts the old values back. The transfer itself therefore carries
// the physical address 0x40000000 unchanged.
TEST(MemoryMipsPhysical, EvaCoreProgramsIdentitySegmentsAndRestoresThem) {
    mmu_fixture f;
    f.core->configs[3] = 1u << 25;
    f.state.registers[reg::seg_ctl0] = 0x1111;
    f.state.registers[reg::seg_ctl1] = 0x2222;
    f.state.registers[reg::seg_ctl2] = 0x3333;
    ASSERT_TRUE(f.model->write_phys32(0, 0x40000000u, 0xABCD));
    ASSERT_EQ(f.comms->writes.size(), 1u);
    EXPECT_EQ(f.comms->writes[0].start, 0x40000000u);
    EXPECT_EQ(f.state.registers[reg::seg_ctl0], 0x1111u);
    EXPECT_EQ(f.state.registers[reg::seg_ctl2], 0x3333u);
    // CP0 register 5, selects 2 to 4, have indices 72 + 32 * select + 5: 141, 173 and 205. The
    // complete list fixes the order as well: three temporary values, then the three saved ones.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{
        {141, 0x0C0A0E0A}, {173, 0x080A0A0A}, {205, 0x000A040A},
        {141, 0x1111},     {173, 0x2222},     {205, 0x3333}};
    EXPECT_EQ(f.state.register_writes, expected);
}

// read_phys32 turns an exception on the way into a false return. Here the write of the second
// SegCtl register fails, after the first has been changed.
TEST(MemoryMipsPhysical, FailureAnswersFalse) {
    mmu_fixture f;
    f.core->configs[3] = 1u << 25;
    f.state.fail_register_write = reg::seg_ctl1;
    std::uint32_t value = 0;
    EXPECT_FALSE(f.model->read_phys32(0, 0x1000u, value));
}

// EVA user space is reachable only where the access mode of the segment permits user mapping.
// SegCtl2 starts with mode 0 and the read is refused; with mode 3 in its upper half the same read
// goes out.
TEST(MemoryMipsEva, UserSegmentNeedsUserMappedAccessMode) {
    mmu_fixture f;
    f.core->configs[3] = 1u << 25;
    // With the TLB check off, the refusal below can only come from the access mode.
    f.core->settings().mips.disable_mmu_checking = true;
    EXPECT_THROW(read_bytes(f, 4, 0x10000000u, 4), exceptions::mmu_address_not_mapped);
    f.state.registers[reg::seg_ctl2] = 0x30u << 16; // segment 5: AM 3
    read_bytes(f, 4, 0x10000000u, 4);
    EXPECT_EQ(f.comms->reads.size(), 1u);
}

// Config3 bit 25 is clear in this fixture, and then neither the kernel nor the user EVA space can
// be used, whatever the TLB holds.
TEST(MemoryMipsEva, NonEvaCoreRefusesEvaSpaces) {
    mmu_fixture f;
    EXPECT_THROW(read_bytes(f, 5, 0x10000000u, 4), exceptions::mmu_address_not_mapped);
    EXPECT_THROW(read_bytes(f, 4, 0x10000000u, 4), exceptions::mmu_address_not_mapped);
}

// The segment is unmapped (mode 0) and uncached (cacheability 2), so it behaves like kseg1: the
// write is not marked as code although the coherency mode would mark a cached one.
TEST(MemoryMipsEva, KernelSegmentUnmappedUncachedWritesAsKseg1) {
    mmu_fixture f;
    f.core->configs[3] = 1u << 25;
    f.state.registers[reg::seg_ctl1] = 0x0002; // segment 2: AM 0, C 2
    write_bytes(f, 5, 0xA0001000u, {1, 2, 3, 4});
    ASSERT_EQ(f.comms->writes.size(), 1u);
    EXPECT_FALSE(f.comms->writes[0].code);
}

// ---- Guest memory ----

TEST(MemoryMipsGuest, GuestKseg0ReadsGuestPhysicalThroughTemporaryMapping) {
    mmu_fixture f;
    // Root entry for guest physical 0x00010000 (pair 0x10000-0x11FFF).
    f.map_pair(5, 0x00010000u, (0x300u << 6) | 0x7, (0x301u << 6) | 0x7);
    // Guest kseg0 address 0x80010010 is guest physical 0x00010010. Root entry 5 turns that into
    // physical 0x00300010, which is then read through a temporary mapping of the page pair.
    const auto bytes = read_bytes(f, 9, 0x80010010u, 8);
    ASSERT_EQ(f.comms->reads.size(), 1u);
    // Mapped at the first free address of kseg2/kseg3, offset kept within the pair.
    EXPECT_EQ(f.comms->reads[0].start, 0xC0000010u);
    EXPECT_EQ(f.comms->reads[0].end, 0xC0000018u);
    // The mapped address ends in 0x10, so the bytes read are 10 11 12 13.
    EXPECT_EQ(word_at(bytes, 0), 0x13121110u);
    // TLB entry 0 was borrowed and put back.
    EXPECT_EQ(f.comms->tlb[0].lo0, 0u);
    EXPECT_EQ(f.comms->tlb_writes, (std::vector<std::uint32_t>{0, 0}));
}

// Without a root entry for the guest physical address there is nothing to map. The refusal must
// come before a TLB entry is borrowed, so no TLB write may be recorded.
TEST(MemoryMipsGuest, UnmappedGuestPhysicalRefused) {
    mmu_fixture f;
    EXPECT_THROW(read_bytes(f, 9, 0x80010010u, 8), exceptions::mmu_address_not_mapped);
    EXPECT_TRUE(f.comms->tlb_writes.empty());
}

// Two translations follow one another: guest virtual 0x00400010 becomes guest physical 0x00010010
// through the guest TLB, then physical 0x00300010 through the root TLB. The access itself uses a
// borrowed root entry at 0xC0000000.
TEST(MemoryMipsGuest, GuestUsegGoesThroughGuestAndRootTlbs) {
    mmu_fixture f;
    f.state.registers[reg::guest_config] = 1u << 7;
    // Guest virtual pair 0x00400000 -> guest physical 0x10000; root pair 0x10000 -> 0x300000.
    f.comms->guest_tlb[2] = {0x00400000u, (0x10u << 6) | 0x7, (0x11u << 6) | 0x7, 0, 0, 0};
    f.map_pair(7, 0x00010000u, (0x300u << 6) | 0x7, (0x301u << 6) | 0x7);
    // Mode 1 makes the write leave a pending range, which shows which address is recorded: the one
    // in the temporary mapping, not the guest address.
    f.model->set_icache_coherency_mode(1);
    write_bytes(f, 9, 0x00400010u, std::vector<std::uint8_t>(8, 0xAB));
    ASSERT_EQ(f.comms->writes.size(), 1u);
    EXPECT_EQ(f.comms->writes[0].start, 0xC0000010u);
    EXPECT_FALSE(f.comms->writes[0].code);
    ASSERT_EQ(f.model->pending_code_writes().size(), 1u);
    EXPECT_EQ(f.model->pending_code_writes()[0].range.start, 0xC0000010u);
    // The guest probe came first, then the root probe of the guest-physical range.
    ASSERT_GE(f.comms->probes.size(), 2u);
    EXPECT_EQ(f.comms->probes[0], 0x00400000u);
    EXPECT_EQ(f.comms->probes[1], 0x00010000u);
    EXPECT_EQ(f.comms->tlb[0].lo0, 0u); // the borrowed entry is back

    // The root pair stays valid, so clearing the guest entry alone has to be enough to refuse the
    // access.
    f.comms->guest_tlb[2].lo0 = 0;
    f.comms->guest_tlb[2].lo1 = 0;
    EXPECT_THROW(read_bytes(f, 9, 0x00400010u, 8), exceptions::mmu_address_not_mapped);
}

// ---- ISPRAM, GCR, BEV overlay ----

TEST(MemoryMipsIspram, CoreWithoutIspramNeverTouchesErrCtl) {
    memory_fixture f;
    // Bit 24 of Config is clear in the plain fixture. Detection must stop there, since reading
    // tags would need ErrCtl changes and cache operations that make no sense on such a core.
    f.model->detect_isprams(0);
    EXPECT_TRUE(f.state.register_writes.empty());
    EXPECT_TRUE(f.comms->cache_ops.empty());
    EXPECT_FALSE(f.model->ispram_detected());
}

struct ispram_fixture : memory_fixture {
    ispram_fixture() {
        // Config bit 24 announces the scratchpad, and the IL field of Config1 sets the distance
        // between the two tags. The four registers below get distinct values so that their
        // restoration after a probe can be checked one by one.
        core->configs[0] |= 1u << 24;
        core->configs[1] |= 4u << 19; // IL 4
        state.registers[reg::error_ctl] = 0x20000001u;
        state.registers[reg::itag_lo] = 0x1111;
        state.registers[reg::idata_lo] = 0x2222;
        state.registers[reg::idata_hi] = 0x3333;
    }
};

TEST(MemoryMipsIspram, DetectsFourKbFormatAndPaintsWindows) {
    ispram_fixture f;
    // 4 KB format, d = 2 << (4 - 2) = 8: tag 1 at 0x80000008.
    f.comms->tags[0x80000000u] = 0x00100080u; // base 0x100000, enabled
    f.comms->tags[0x80000008u] = 0x00004000u; // 16 KB
    f.model->detect_isprams(0);
    EXPECT_TRUE(f.model->ispram_detected());
    EXPECT_EQ(f.model->ispram_size(), 0x4000u);
    EXPECT_EQ(f.model->ispram_base(), 0x100000u);
    // The base is physical, so the windows start at 0x80100000 and 0xA0100000. With 0x4000 bytes
    // the last word is at offset 0x3FFC and offset 0x4000 is ordinary kseg0 again.
    EXPECT_EQ(region_at(*f.model, 0, 0x80100000u), "KSEG0 ISPRAM");
    EXPECT_EQ(region_at(*f.model, 0, 0xA0103FFCu), "KSEG1 ISPRAM");
    EXPECT_EQ(region_at(*f.model, 0, 0x80104000u), "kseg0");
    ASSERT_GE(f.comms->cache_ops.size(), 2u);
    EXPECT_EQ(f.comms->cache_ops[1].address, 0x80000008u);
    EXPECT_EQ(f.comms->cache_ops[1].line, 8u);
    // ErrCtl was given SPR without WST, and everything was put back in order.
    ASSERT_GE(f.state.register_writes.size(), 5u);
    // 0x20000001 becomes 0x10000001: bit 29 is cleared, bit 28 set, and bit 0 survives because the
    // other bits are kept.
    EXPECT_EQ(f.state.register_writes[0], std::make_pair(98u, 0x10000001u));
    const std::size_t n = f.state.register_writes.size();
    // The tag and the two data registers are put back first and ErrCtl last, so the cache access
    // mode ends only when the rest is restored.
    EXPECT_EQ(f.state.register_writes[n - 4], std::make_pair(100u, 0x1111u));
    EXPECT_EQ(f.state.register_writes[n - 3], std::make_pair(132u, 0x2222u));
    EXPECT_EQ(f.state.register_writes[n - 2], std::make_pair(133u, 0x3333u));
    EXPECT_EQ(f.state.register_writes[n - 1], std::make_pair(98u, 0x20000001u));
}

// A full rebuild loses the scratchpad windows, and rebuild_map_keep_ispram paints them again from
// the detected state. disable_isprams drops both the windows and that state.
TEST(MemoryMipsIspram, WindowsKeptByIspramRebuildAndDroppedWhenDisabled) {
    ispram_fixture f;
    f.comms->tags[0x80000000u] = 0x00100080u;
    f.comms->tags[0x80000008u] = 0x00001000u;
    f.model->detect_isprams(0);
    f.model->rebuild_map_keep_ispram();
    EXPECT_EQ(region_at(*f.model, 0, 0x80100000u), "KSEG0 ISPRAM");
    f.model->rebuild_map();
    EXPECT_EQ(region_at(*f.model, 0, 0x80100000u), "kseg0");
    f.model->detect_isprams(0);
    EXPECT_EQ(region_at(*f.model, 0, 0x80100000u), "KSEG0 ISPRAM");
    f.model->disable_isprams();
    EXPECT_FALSE(f.model->ispram_detected());
    EXPECT_EQ(region_at(*f.model, 0, 0x80100000u), "kseg0");
}

TEST(MemoryMipsIspram, OneKbFormatByProcessorId) {
    ispram_fixture f;
    f.core->prid_value = 0x00018700u;            // processor ID 135: 1 KB format
    // The processor ID is bits 8 to 15 of the PRId value: 0x87 is 135. In this format bit 7 again
    // marks the tag as enabled, and the remaining 0x400 is the base.
    f.comms->tags[0x80000000u] = 0x00000480u;    // base 0x400
    f.comms->tags[0x80000000u + 32] = 8u * 1024; // d = 2 << 4; size (8) << 4 = 128
    f.model->detect_isprams(0);
    EXPECT_EQ(f.model->ispram_size(), 128u);
    EXPECT_EQ(f.model->ispram_base(), 0x400u);
}

TEST(MemoryMipsIspram, BeyondFiveHundredTwelveMegabytesNotMapped) {
    ispram_fixture f;
    // Base 0x1FFFF000 plus 0x2000 bytes ends at 0x20001000, past the 512 MB that kseg0 and kseg1
    // can show. The scratchpad is then left undetected and not clipped.
    f.comms->tags[0x80000000u] = 0x1FFFF080u;
    f.comms->tags[0x80000008u] = 0x00002000u;
    f.model->detect_isprams(0);
    EXPECT_FALSE(f.model->ispram_detected());
    EXPECT_EQ(region_at(*f.model, 0, 0x9FFFF000u), "kseg0");
}

// With Config5 bit 30 set, the windows are painted for type 0 and the EVA kernel space keeps its
// own segment. The second fixture has the same tags but leaves that bit clear, and there type 5
// shows the window too.
TEST(MemoryMipsIspram, EvaWithConfig5KMapsSpaceZeroOnly) {
    ispram_fixture f;
    f.core->configs[3] = 1u << 25;
    f.core->configs[5] = 1u << 30;
    f.comms->tags[0x80000000u] = 0x00100080u;
    f.comms->tags[0x80000008u] = 0x00001000u;
    f.model->detect_isprams(0);
    EXPECT_EQ(region_at(*f.model, 0, 0x80100000u), "KSEG0 ISPRAM");
    EXPECT_EQ(region_at(*f.model, 5, 0x80100000u), "EVA Kernel Mode Segment 3, 2.0GB to 2.5GB");

    ispram_fixture classic;
    classic.core->configs[3] = 1u << 25;
    classic.comms->tags = f.comms->tags;
    classic.model->detect_isprams(0);
    EXPECT_EQ(region_at(*classic.model, 5, 0x80100000u), "KSEG0 ISPRAM");
}

// The scratchpad is read through the IDataLo and IDataHi pair. Which of them holds the word at the
// lower address depends on the byte order: IDataLo on little-endian, IDataHi on big-endian.
TEST(MemoryMipsIspram, ReadsHalvesOfDoublewordsByEndianness) {
    for (bool big : {false, true}) {
        ispram_fixture f;
        f.core->big_endian = big;
        f.comms->tags[0x80000000u] = 0x00000080u;
        f.comms->tags[0x80000008u] = 0x00001000u;
        f.model->detect_isprams(0);
        // Detection alone does not open the space; use_ispram has to be set as well.
        EXPECT_THROW(read_bytes(f, 16, 0x10, 8), exceptions::mmu_address_not_mapped);
        f.core->settings().mips.use_ispram = true;
        f.state.registers[reg::idata_lo] = 0xAAAAAAAAu;
        f.state.registers[reg::idata_hi] = 0xBBBBBBBBu;
        // Detection made cache operations of its own, so they are dropped before the ones of this
        // read are counted.
        f.comms->cache_ops.clear();
        const auto bytes = read_bytes(f, 16, 0x1010, 8);
        EXPECT_EQ(word_at(bytes, 0), big ? 0xBBBBBBBBu : 0xAAAAAAAAu);
        EXPECT_EQ(word_at(bytes, 1), big ? 0xAAAAAAAAu : 0xBBBBBBBBu);
        ASSERT_EQ(f.comms->cache_ops.size(), 2u);
        EXPECT_EQ(f.comms->cache_ops[0].address, 0x80000010u); // 0x1010 & (4 KB - 1)
        EXPECT_EQ(f.comms->cache_ops[0].operation, 4u);
    }
}

TEST(MemoryMipsIspram, WritesRefusedUnlessEnabled) {
    ispram_fixture f;
    f.comms->tags[0x80000000u] = 0x00000080u;
    f.comms->tags[0x80000008u] = 0x00001000u;
    f.model->detect_isprams(0);
    f.comms->cache_ops.clear();
    mips_address a;
    a.address = 0x20;
    const std::uint8_t word[4] = {1, 2, 3, 4};
    // Nothing may reach the cache before the setting is checked, which the empty record below
    // confirms.
    EXPECT_THROW(f.model->write(0, 0, 0, 16, no_asid, 4, 1, a, word),
                 exceptions::mmu_address_not_mapped);
    EXPECT_TRUE(f.comms->cache_ops.empty());
    f.core->settings().mips.use_ispram = true;
    write_bytes(f, 16, 0x20, {1, 2, 3, 4});
    // Writing one word takes two cache operations, and the second uses operation 12, where the
    // reads in the previous test use 4.
    ASSERT_EQ(f.comms->cache_ops.size(), 2u);
    EXPECT_EQ(f.comms->cache_ops[1].operation, 12u);
    EXPECT_EQ(f.state.registers[reg::idata_lo], 0x2222u); // restored after the store
}

struct gcr_fixture : memory_fixture {
    gcr_fixture() {
        // The register holds the physical base shifted right by 4, hence the shift here.
        state.registers[reg::cmgcr_base] = 0x1FBF8000u >> 4;
        comms->data_offset = 0; // memory bytes are the low bytes of their addresses
    }
};

TEST(MemoryMipsGcr, BaseMismatchAnswersMinusOne) {
    gcr_fixture f;
    // The GCR_BASE word read at 0x1FBF8008 is 0x0B0A0908: upper half differs from 0x1FBF.
    EXPECT_EQ(f.model->read_gcr(0, 0x2000, 0x20), -1);
    // One read only: after the base word fails to match, the requested register must not be read.
    // The address is the kseg1 alias of 0x1FBF8008.
    EXPECT_EQ(f.comms->reads.size(), 1u);
    EXPECT_EQ(f.comms->reads[0].start, 0xBFBF8008u);
}

// 0xFFF00000 plus 0x200000 passes 4 GB, so the overlay is cut off at the top. It is painted in
// both type 0 and type 5, and only rebuild_map_keep_bev_overlay keeps it.
TEST(MemoryMipsBev, OverlayPastTopEndsAtTopAndSurvivesRebuild) {
    memory_fixture f;
    f.model->set_bev_overlay(0xFFF00000, 0x200000, 0x1FC00000);
    f.model->update_bev_overlay(false);
    EXPECT_TRUE(f.model->bev_overlay_present());
    EXPECT_TRUE(f.core->settings().mips.using_bev_overlay);
    EXPECT_EQ(region_at(*f.model, 0, 0xFFFFFFFCu), "BEV Overlay");
    EXPECT_EQ(region_at(*f.model, 5, 0xFFF00000u), "BEV Overlay");
    EXPECT_EQ(region_at(*f.model, 0, 0xFFEFFFFCu), "kseg3");

    f.model->rebuild_map_keep_bev_overlay();
    EXPECT_EQ(region_at(*f.model, 0, 0xFFF00000u), "BEV Overlay");
    // Keeping the scratchpad windows does not keep the overlay. This rebuild forgets it completely
    // and also clears the setting that announces it.
    f.model->rebuild_map_keep_ispram();
    EXPECT_EQ(region_at(*f.model, 0, 0xFFF00000u), "kseg3");
    EXPECT_FALSE(f.core->settings().mips.using_bev_overlay);
    EXPECT_FALSE(f.model->bev_overlay_present());
    // The overlay was forgotten, not just unpainted, so even the rebuild that keeps it has nothing
    // to bring back.
    f.model->rebuild_map_keep_bev_overlay();
    EXPECT_EQ(region_at(*f.model, 0, 0xFFF00000u), "kseg3");
    std::int64_t base = 0, size = 0, physical = 0;
    f.model->get_bev_overlay(base, size, physical);
    // The values are 64-bit and signed, so -1 for no overlay cannot be mistaken for the 32-bit
    // address 0xFFFFFFFF.
    EXPECT_EQ(base, -1);
}

TEST(MemoryMipsBev, UnreadableGcrLeavesNoOverlay) {
    memory_fixture f;
    // With true the model takes the overlay from the GCRs instead of from set_bev_overlay. None
    // can be read here, so the map must stay as it was.
    f.model->update_bev_overlay(true);
    EXPECT_FALSE(f.model->bev_overlay_present());
    EXPECT_EQ(region_at(*f.model, 0, 0xBFC00000u), "kseg1");
}

// ---------------------------------------------------------------------------------------------
// Flash devices

// What the devices' algorithms were asked to do, tagged with the settings of the device that
// received each call.
struct flash_call {
    std::string device;
    std::uint32_t command; // writes: 0xFFFFFFFF
    // The end is exclusive. As in the transfers above, it is 0 for a range that reaches the top of
    // the 32-bit space.
    std::uint64_t start;
    std::uint64_t end;
    // A copy of the written bytes, because the request only points at the caller's buffer. Empty
    // for commands.
    std::vector<std::uint8_t> data;
};

// Stands in for a real flash algorithm: both overrides only append to the shared list, so the
// target is never touched and the base can be given a null pointer.
class recording_algorithm : public flash::algorithm {
public:
    recording_algorithm(const std::string& settings, std::vector<flash_call>& calls)
        : flash::algorithm(settings, nullptr, 0, 0), calls_(calls) {}
    void command(std::uint32_t number, const zel::address_range& range) override {
        calls_.push_back({settings(), number, range.start, range.end, {}});
    }
    void write(const memory::request& r) override {
        calls_.push_back({settings(), 0xFFFFFFFFu, r.range.start, r.range.end,
                          std::vector<std::uint8_t>(r.buffer, r.buffer + zel::size(r.range))});
    }

private:
    // Refers to flash_fixture::calls, so calls to several devices of one fixture appear in a
    // single list in the order they were made.
    std::vector<flash_call>& calls_;
};

// A model whose devices with settings "record ..." get a recording algorithm; other settings
// go to the real factory.
struct flash_fixture : memory_fixture {
    std::vector<flash_call> calls;

    flash_fixture() {
        // The factory captures this, so the fixture has to stay where it was built for as long as
        // its model is in use.
        model->set_flash_algorithm_factory(
            [this](const flash::flash_device& device, target_comms& comms, int soc, int core) {
                // rfind with position 0 can match only at the start, which makes this a prefix
                // test.
                if (device.settings.rfind("record", 0) == 0) {
                    return std::shared_ptr<flash::algorithm>(
                        std::make_shared<recording_algorithm>(device.settings, calls));
                }
                return flash::create_flash_algorithm(device, comms, soc, core);
            });
    }
    void configure(const std::string& name, std::uint64_t base, std::uint64_t size,
                   const std::string& settings) {
        model->flash_device_configure(flash::make_flash_device(name, settings, base, size));
    }
    // (name, base, size) of each listed entry.
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> list() {
        // An entry takes 80 bytes: 64 for the name, 8 for the base and 8 for the size. Entry i
        // starts at 80 * i.
        std::vector<std::uint8_t> entries;
        const std::uint32_t count = model->flash_device_list(entries);
        EXPECT_EQ(entries.size(), count * 80u);
        std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> out;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* e = entries.data() + 80 * i;
            std::uint64_t base = 0;
            std::uint64_t size = 0;
            std::memcpy(&base, e + 64, 8);
            std::memcpy(&size, e + 72, 8);
            // strnlen stops at 64, because a name that fills its field has no terminator and the
            // base bytes would otherwise be read as text.
            out.emplace_back(std::string(reinterpret_cast<const char*>(e),
                                         strnlen(reinterpret_cast<const char*>(e), 64)),
                             base, size);
        }
        return out;
    }
};

using listed = std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>;
const char* const not_found = "Flash device not found\n";

TEST(MemoryMipsFlash, DevicesAreListedInspectedAndRemovedByName) {
    flash_fixture f;
    const std::string long_name(64, 'n');
    f.configure("boot", 0x9FC00000, 0x3000, "record boot");
    f.configure("program", 0x9D000000, 0x80000, "type:dummy pagesize:4096");
    f.configure(long_name, 0xA0000000, 0x100, "record long");
    EXPECT_EQ(f.list(), (listed{{"boot", 0x9FC00000, 0x3000},
                                {"program", 0x9D000000, 0x80000},
                                {long_name, 0xA0000000, 0x100}}));
    // A name that fills its 64 bytes has no terminator: the base follows at once.
    std::vector<std::uint8_t> entries;
    f.model->flash_device_list(entries);
    // Entry 2 starts at byte 160. Its base 0xA0000000 is stored low byte first, so byte 64 of the
    // entry is 0x00 and byte 67 is 0xA0.
    EXPECT_EQ(entries[160 + 63], 'n');
    EXPECT_EQ(entries[160 + 64], 0x00);
    EXPECT_EQ(entries[160 + 67], 0xA0);

    std::string text;
    // The result is the length of the settings text: 24 characters.
    EXPECT_EQ(f.model->flash_device_settings("program", text), 24u);
    EXPECT_EQ(text, "type:dummy pagesize:4096");

    f.model->flash_device_remove("boot");
    EXPECT_EQ(f.list(), (listed{{"program", 0x9D000000, 0x80000}, {long_name, 0xA0000000, 0x100}}));
    // Removal leaves a marker region of type 64 in place of the window. It has a name in the map,
    // but commands and writes that hit it are refused just like unmapped memory.
    EXPECT_EQ(region_at(*f.model, 64, 0x9FC00000), "Removed Flash Accessor");
    flash_testing::expect_refusal([&] { f.model->flash_device_remove("boot"); }, 3, not_found);
    flash_testing::expect_refusal([&] { f.model->flash_device_settings("boot", text); }, 3,
                                  not_found);
    // The removed window neither programs nor takes commands.
    flash_testing::expect_refusal([&] { f.model->flash_device_command(0, 0, 0x9FC00000, 0x1000); },
                                  3, "Specified memory is not mapped");
    EXPECT_THROW(write_bytes(f, 64, 0x9FC00000, {1, 2, 3, 4}), exceptions::memory_not_mapped);
    EXPECT_TRUE(f.calls.empty());
}

TEST(MemoryMipsFlash, WritesAndCommandsReachTheDevicesAlgorithm) {
    flash_fixture f;
    f.configure("low", 0x9D000000, 0x1000, "record low");
    f.configure("high", 0x9D001000, 0x1000, "record high");
    write_bytes(f, 64, 0x9D000010, {1, 2, 3, 4, 5, 6, 7, 8});
    f.model->flash_device_command(0, 5, 0x9D000100, 0x200);
    // A command over two windows reaches each device with its own part.
    f.model->flash_device_command(0, 0, 0x9D000800, 0x1000);
    // One write, one command inside a window, and one command from 0x9D000800 to 0x9D001800 that
    // is cut at the window border 0x9D001000: four calls in all.
    ASSERT_EQ(f.calls.size(), 4u);
    EXPECT_EQ(f.calls[0].device, "record low");
    EXPECT_EQ(f.calls[0].command, 0xFFFFFFFFu);
    EXPECT_EQ(f.calls[0].start, 0x9D000010u);
    EXPECT_EQ(f.calls[0].end, 0x9D000018u);
    EXPECT_EQ(f.calls[0].data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(f.calls[1].command, 5u);
    EXPECT_EQ(f.calls[1].start, 0x9D000100u);
    EXPECT_EQ(f.calls[1].end, 0x9D000300u);
    EXPECT_EQ(f.calls[2].device, "record low");
    EXPECT_EQ(f.calls[2].start, 0x9D000800u);
    EXPECT_EQ(f.calls[2].end, 0x9D001000u);
    EXPECT_EQ(f.calls[3].device, "record high");
    EXPECT_EQ(f.calls[3].start, 0x9D001000u);
    EXPECT_EQ(f.calls[3].end, 0x9D001800u);
    // Plain reads of a window read memory as usual.
    read_bytes(f, 64, 0x9D000000, 4);
    EXPECT_EQ(f.calls.size(), 4u);
    EXPECT_EQ(f.comms->reads.back().start, 0x9D000000u);
}

TEST(MemoryMipsFlash, CommandRangesAtTheTopOfTheSpace) {
    struct row {
        const char* what;
        std::uint64_t start;
        std::uint64_t size;
        int code; // 0: accepted
        const char* text;
    };
    // 0xFFFFF000 + 0x1000 is exactly 4 GB and still allowed. In the wrapping row the 64-bit sum
    // comes out as 0xFFFFEFFF, which looks like a valid end, so the check must not rely on the
    // plain sum.
    const row rows[] = {
        {"ends exactly at the top", 0xFFFFF000, 0x1000, 0, nullptr},
        {"runs past the top", 0xFFFFF000, 0x2000, 3,
         "Flash command range passes the end of the address space"},
        {"starts past the top", 0x100000000, 0x10, 3,
         "Flash command range passes the end of the address space"},
        {"size wraps 64 bits", 0xFFFFF000, ~std::uint64_t{0}, 3,
         "Flash command range passes the end of the address space"},
        {"no device there", 0x9D000000, 0x10, 3, "Specified memory is not mapped"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        flash_fixture f;
        f.configure("top", 0xFFFFF000, 0x1000, "record top");
        // A neighbour directly below the top window, so a range handled wrongly at the border
        // would show up as a call to another device.
        f.configure("below", 0xFFFFE000, 0x1000, "record below");
        const auto call = [&] { f.model->flash_device_command(0, 1, r.start, r.size); };
        if (r.code == 0) {
            call();
            ASSERT_EQ(f.calls.size(), 1u);
            EXPECT_EQ(f.calls[0].start, 0xFFFFF000u);
            EXPECT_EQ(f.calls[0].end, 0u);
        } else {
            flash_testing::expect_refusal(call, r.code, r.text);
            EXPECT_TRUE(f.calls.empty());
        }
    }
}

TEST(MemoryMipsFlash, ReplacingKeepsThePlaceAndMovesTheWindow) {
    flash_fixture f;
    f.configure("a", 0x9D000000, 0x1000, "record first");
    f.configure("b", 0x9D100000, 0x1000, "record b");
    // A known name replaces that device: it stays first in the list, but its old window is marked
    // as removed and the new one takes over.
    f.configure("a", 0x9D010000, 0x2000, "record second");
    EXPECT_EQ(f.list(), (listed{{"a", 0x9D010000, 0x2000}, {"b", 0x9D100000, 0x1000}}));
    EXPECT_EQ(region_at(*f.model, 64, 0x9D000000), "Removed Flash Accessor");
    EXPECT_EQ(region_at(*f.model, 64, 0x9D011000), "Flash Memory Accessor");
    flash_testing::expect_refusal([&] { f.model->flash_device_command(0, 0, 0x9D000000, 4); }, 3,
                                  "Specified memory is not mapped");
    f.model->flash_device_command(0, 0, 0x9D011000, 4);
    ASSERT_EQ(f.calls.size(), 1u);
    EXPECT_EQ(f.calls[0].device, "record second");
}

TEST(MemoryMipsFlash, RefusedConfigurationLeavesTheOldDeviceWorking) {
    struct row {
        const char* what;
        std::uint64_t base;
        std::uint64_t size;
        const char* settings;
        const char* text;
    };
    // The bounds are checked on the full 64-bit values. Cut to 32 bits, the size 0x100000000 would
    // be 0 and the base 0x19D010000 would be the harmless-looking 0x9D010000. The other rows fail
    // on the settings or on the alignment of the window.
    const row rows[] = {
        {"size 0", 0x9D010000, 0, "record new", "Size Parameter to big\n"},
        {"past the top of the space", 0xFFFFF000, 0x2000, "record new", "Size Parameter to big\n"},
        {"size wraps 32 bits", 0x9D010000, 0x100000000, "record new", "Size Parameter to big\n"},
        {"base beyond 32 bits", 0x19D010000, 0x1000, "record new", "Size Parameter to big\n"},
        {"unknown settings", 0x9D010000, 0x1000, "type:nor",
         "Unknown or unsupported flash settings"},
        {"bad page size", 0x9D010000, 0x1000, "type:pic32mx pagesize:8", "Invalid flash page size"},
        {"window not word aligned", 0x9D010002, 0x1000, "record new",
         "Flash device window is badly aligned for alignment_size of 4"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        flash_fixture f;
        f.configure("a", 0x9D000000, 0x1000, "record old");
        // The same refusal is tried for a known name and for a new one. Neither may change
        // anything: the list, the settings and the working algorithm of the old device are checked
        // afterwards.
        flash_testing::expect_refusal([&] { f.configure("a", r.base, r.size, r.settings); }, 3,
                                      r.text);
        flash_testing::expect_refusal([&] { f.configure("new", r.base, r.size, r.settings); }, 3,
                                      r.text);
        EXPECT_EQ(f.list(), (listed{{"a", 0x9D000000, 0x1000}}));
        std::string text;
        f.model->flash_device_settings("a", text);
        EXPECT_EQ(text, "record old");
        write_bytes(f, 64, 0x9D000000, {1, 2, 3, 4});
        ASSERT_EQ(f.calls.size(), 1u);
        EXPECT_EQ(f.calls[0].device, "record old");
    }
}

// Flash windows belong to the configured devices, not to one build of the map, so all three kinds
// of rebuild have to paint them again. The commands at the end show that the windows still lead to
// the right devices.
TEST(MemoryMipsFlash, MapRebuildsKeepTheDevicesWindows) {
    flash_fixture f;
    f.configure("a", 0x9D000000, 0x1000, "record a");
    f.configure("b", 0x9FC00000, 0x1000, "record b");
    f.model->rebuild_map();
    f.model->rebuild_map_keep_bev_overlay();
    f.model->rebuild_map_keep_ispram();
    EXPECT_EQ(region_at(*f.model, 64, 0x9D000000), "Flash Memory Accessor");
    EXPECT_EQ(region_at(*f.model, 64, 0x9FC00FFC), "Flash Memory Accessor");
    f.model->flash_device_command(0, 2, 0x9D000000, 4);
    f.model->flash_device_command(0, 2, 0x9FC00000, 4);
    ASSERT_EQ(f.calls.size(), 2u);
    EXPECT_EQ(f.calls[0].device, "record a");
    EXPECT_EQ(f.calls[1].device, "record b");
}

TEST(MemoryMipsFlash, Pic32ProgramFlashThroughTheMap) {
    // The real algorithm on the NVM controller model: programmed words read back with plain
    // reads, and an erase command clears them.
    memory_testing::target_state state;
    // Shared between the model and the test, which later reads the controller's statistics from
    // it.
    auto target = std::make_shared<flash_testing::pic32_target>(xq_testing::pic32_family::mx);
    memory_mips32 model(std::make_unique<memory_testing::fake_core>(state), target);
    model.set_flash_algorithm_factory(
        [&](const flash::flash_device& device, target_comms& comms, int soc, int core) {
            // Unlike the default factory, this one hands over the target's own clock as a fifth
            // argument, so the algorithm and the controller model share one notion of time.
            return flash::create_flash_algorithm(device, comms, soc, core, target->clock());
        });
    model.flash_device_configure(
        flash::make_flash_device("program", "type:pic32mx", 0x9D000000, 0x80000));

    const auto data = flash_testing::counting_words(130, 0x66000000);
    mips_address at;
    at.address = 0x9D000000;
    ASSERT_TRUE(model.write(0, 0, 0, 64, no_asid, 4, 130, at, data.data()));
    std::vector<std::uint32_t> back(130);
    // Written as type 64 but read back as type 0, so the data comes from the flash array by the
    // ordinary memory path.
    ASSERT_TRUE(model.read(0, 0, 0, 0, no_asid, 4, 130, at, back.data()));
    EXPECT_EQ(back, data);
    // 130 words are one row of 128 words and two single words, so operation 3 completes once and
    // operation 1 twice.
    EXPECT_EQ(target->controller.statistics().completed[3], 1u);
    EXPECT_EQ(target->controller.statistics().completed[1], 2u);

    // Command 0 erases. The 0x1000 bytes cover the 520 bytes programmed above, and erased flash
    // reads as all ones.
    model.flash_device_command(0, 0, 0x9D000000, 0x1000);
    ASSERT_TRUE(model.read(0, 0, 0, 0, no_asid, 4, 130, at, back.data()));
    EXPECT_EQ(back, std::vector<std::uint32_t>(130, 0xFFFFFFFFu));
}

} // namespace
