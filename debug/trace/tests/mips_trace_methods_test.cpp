// The PDtrace and iFlowtrace methods and both TCB accessors over a register model of a core's
// trace hardware: EJTAG TAP registers (TCBDATA answering the TCB register TCBCONTROLB selects),
// the register table, the on-chip buffer and memory. Every written register is read back from
// the model, every buffer request is seen in the model's log, and the capture text is compared
// line by line.

#include "debug/trace/mips_trace_methods.h"

#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/trace_hardware_comms.h"
#include "debug/threads/mips/mips32_thread.h"
#include "targets/mips_config.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using trace_model = xq_test::trace_hardware_comms;

// Builds the model, a configuration and a thread in that order, since each needs the one before.
// The default words set bit 31 of Config0 to Config2, which says that a further configuration word
// follows, and Config3 bit 0, the trace logic bit. Tests change single bits of these words to get
// a big-endian, iFlowtrace or nanoMIPS core.
struct core_fixture {
    explicit core_fixture(std::uint32_t prid = 0x00019300, std::uint32_t config0 = 0x80000000u,
                          std::uint32_t config3 = 1u, std::int32_t core = 2)
        : comms(boost::make_shared<trace_model>()) {
        ProcessorEntry entry;
        entry.cpuInfo = boost::make_shared<targets::mips::config>(
            prid, 0, 0xFFFFFFFFu,
            std::vector<std::uint32_t>{config0, 0x80000002u, 0x80000000u, config3});
        // The entry holds the configuration through its base type. The cast shares that same
        // object, so what a test passes to a method is the configuration that the thread was given
        // too.
        config = boost::static_pointer_cast<targets::mips::config>(entry.cpuInfo);
        thread = std::make_unique<xq_test::model_thread>(
            comms,
            STPID::ForCore(STPIDCore(VrellSerialNum(VrellSerialNum::BusBlaster, "7"), 0, core)),
            entry);
    }
    // Each call makes a new accessor and hands its ownership to the PDTrace. The byte order comes
    // from the configuration, so a fixture with Config0 bit 15 set gets the swapping accessor
    // without further setup.
    std::unique_ptr<PDTrace> Ejtag() {
        return std::make_unique<PDTrace>(
            *thread, *config,
            std::make_unique<ejtagTCBregAccessor>(*thread, config->is_big_endian(), false));
    }
    std::unique_ptr<PDTrace> Mdh() {
        return std::make_unique<PDTrace>(*thread, *config,
                                         std::make_unique<mdhTCBregAccessor>(*thread));
    }

    // Members are destroyed in reverse order, so the thread goes before the configuration and the
    // model it was built on.
    boost::shared_ptr<trace_model> comms;
    boost::shared_ptr<targets::mips::config> config;
    std::unique_ptr<xq_test::model_thread> thread;
};

TEST(TcbAccessors, EjtagTcbRegisterReadSelectsThroughControlB) {
    core_fixture core;
    // The select field, bits 25-21, starts with all ones, so a stale bit left beside the new
    // number would show. Selecting 6 puts 6 << 21 = 0x00C00000 there, bit 31 is set with it, and
    // bit 4 outside the field is kept: 0x80C00010.
    core.comms->ejtag[17] = 0x03E00010u | (0x1Fu << 21);
    core.comms->tcbRegisters[6] = 0x1234;
    ejtagTCBregAccessor accessor(*core.thread, false, false);
    EXPECT_EQ(accessor.ReadTcbRegister(6), 0x1234u);
    EXPECT_EQ(core.comms->ejtag[17], 0x80C00010u);
    core.comms->ejtag[17] = 0;
    EXPECT_EQ(accessor.ReadTcbRegister(6), 0x1234u);
    EXPECT_EQ(core.comms->ejtag[17], 0x80C00000u);
    // This accessor has no write path to the TCB registers: the call returns 0, and the count
    // shows that the model did not even get an entry for register 5.
    EXPECT_EQ(accessor.WriteTcbRegister(5, 99), 0u);
    EXPECT_EQ(core.comms->tcbRegisters.count(5), 0u);
}

TEST(TcbAccessors, BigEndianCoresSwapEjtagRegisters) {
    core_fixture core;
    ejtagTCBregAccessor accessor(*core.thread, true, false);
    // The model holds the register as the probe delivers it, so the swap shows in both directions:
    // 0x11223344 reads as 0x44332211, and a written 0xA1B2C3D4 is stored as 0xD4C3B2A1.
    core.comms->ejtag[16] = 0x11223344u;
    EXPECT_EQ(accessor.ReadControl(16), 0x44332211u);
    accessor.WriteControl(19, 0xA1B2C3D4u);
    EXPECT_EQ(core.comms->ejtag[19], 0xD4C3B2A1u);
}

TEST(TcbAccessors, MdhRegistersByTheTable) {
    core_fixture core;
    mdhTCBregAccessor accessor(*core.thread);
    // Index 0 gets a value of its own because a control number without a table row, 18 here, ends
    // up there. Register 7688 is filled to show that ReadTcbRegister(6) still gives 0, although
    // WriteControl(6) reaches 7688 in the table below.
    core.comms->SetReg(0, 0xAAAA);
    core.comms->SetReg(7710, 0x1234);
    core.comms->SetReg(7688, 0x1000);
    EXPECT_EQ(accessor.ReadControl(18), 0xAAAAu);
    EXPECT_EQ(accessor.ReadTcbRegister(0), 0x1234u);
    EXPECT_EQ(accessor.ReadTcbRegister(6), 0u);
    const std::pair<std::uint32_t, std::uint32_t> table[] = {{16, 7699}, {17, 7700}, {19, 7708},
                                                             {21, 7709}, {22, 7711}, {0, 7710},
                                                             {5, 7689},  {6, 7688},  {30, 0}};
    for (const auto& [number, index] : table) {
        // Adding the control number makes the value differ per row, 0x5010 for 16 and 0x5011 for
        // 17, so a write that went to another row's index cannot pass. Number 30 stands for those
        // without a row and lands on index 0.
        accessor.WriteControl(number, 0x5000 + number);
        EXPECT_EQ(core.comms->Reg(index), 0x5000 + number) << number;
    }
}

TEST(TcbAccessors, FiltersAndCalibration) {
    core_fixture core;
    ejtagTCBregAccessor ejtag(*core.thread, false, false);
    mdhTCBregAccessor mdh(*core.thread);
    // The filter bits of the old word, 22-5, are cleared before the new ones go in. Both counts
    // are stored less one: 3 gives 2 at bit 14, and 10 gives 9 at bit 5, which is bits 5 and 8. A
    // count of zero sets neither field nor enable bit, as the next case shows.
    EXPECT_EQ(ejtag.EncodeFilters(0xFFFFFFFFu, 3, 10),
              0xFF80001Fu | (1u << 22) | (2u << 14) | (1u << 13) | (1u << 5) | (1u << 8));
    EXPECT_EQ(ejtag.EncodeFilters(0xFFFFFFFFu, 0, 0), 0xFF80001Fu);
    // This layout has room for the second count only: bits 13-5 are cleared, 10 becomes 9 << 5
    // with its enable at bit 13, and the 3 has no effect. With a second count of 0 the 3 alone
    // therefore leaves the field empty.
    EXPECT_EQ(mdh.EncodeFilters(0xFFFFFFFFu, 3, 10), 0xFFFFC01Fu | (1u << 13) | (9u << 5));
    EXPECT_EQ(mdh.EncodeFilters(0xFFFFFFFFu, 3, 0), 0xFFFFC01Fu);
    // The first argument goes to the field at bit 8, so 2 adds 0x200. Switching calibration off
    // changes bit 7 alone in this register, 0x8283 to 0x8203, while the register-table variant
    // below drops bits 4 and 0, 0x8053 to 0x8042.
    ejtag.Calibrate(2, true);
    EXPECT_EQ(core.comms->ejtag[17], 0x80008283u);
    ejtag.Calibrate(2, false);
    EXPECT_EQ(core.comms->ejtag[17], 0x80008203u);
    mdh.Calibrate(2, true);
    EXPECT_EQ(core.comms->Reg(7686), 0x80008053u);
    mdh.Calibrate(2, false);
    EXPECT_EQ(core.comms->Reg(7686), 0x80008042u);
    core.comms->log.clear();
    // The log is compared as a whole because the order counts: control A is written before control
    // B, with no further write between or after them.
    ejtag.InitCalibration(5);
    EXPECT_EQ(core.comms->Writes(),
              (std::vector<std::string>{"write 16 5e010", "write 17 80000002"}));
    ejtagTCBregAccessor system(*core.thread, false, true);
    // With the accessor's third argument true the same call ends in a different control B: the 5
    // now shows up at bit 8 as 0x500, with bits 15, 1 and 0 set beside bit 31.
    system.InitCalibration(5);
    EXPECT_EQ(core.comms->ejtag[17], 0x80008503u);
}

// Entry counts: from the write pointer or the whole buffer; no division by a zero entry size, no
// buffer past the 32-bit space, never more than the buffer holds.
TEST(TcbAccessors, EntryCounts) {
    core_fixture core;
    mdhTCBregAccessor mdh(*core.thread);
    ejtagTCBregAccessor ejtag(*core.thread, false, false);
    // One row describes the same buffer state to both accessors, which must agree on the count.
    // The buffer has 256 << sizeCode bytes and a trace word has 8, so code 4 gives 4096 bytes or
    // 512 words; at three words per entry that is 170, rounded down.
    struct row {
        std::uint32_t sizeCode;
        bool wrapped;
        std::uint32_t writePointer;
        std::uint32_t wordsPerEntry;
        std::int32_t entries;
    };
    // Two rows aim at the arithmetic. With 0x40000000 words per entry the entry size is 2^33
    // bytes, which is 0 in 32 bits and must not become a divisor. In the last row the pointer
    // 0x8000 lies past a 1024-byte buffer, so the count stops at 128.
    const row rows[] = {
        {4, false, 0x1000, 1, 512}, {4, false, 0x1000, 2, 256}, {4, true, 0x10, 1, 512},
        {4, true, 0x10, 3, 170},    {4, false, 0x10, 0, 0},     {4, true, 0x10, 0, 0},
        {15, true, 0, 1, 1 << 20},  {15, false, 0x100, 1, 32},  {15, true, 0, 0x40000000, 0},
        {2, false, 0x8000, 1, 128},
    };
    for (const row& r : rows) {
        const std::uint32_t config = r.sizeCode << 17;
        core.comms->SetReg(7687, config);
        core.comms->SetReg(7688, r.writePointer);
        core.comms->SetReg(7686, r.wrapped ? 0x4000u : 0u);
        core.comms->tcbRegisters[0] = config;
        core.comms->tcbRegisters[6] = r.writePointer;
        // Control B has to be set again for each row, since counting through the EJTAG accessor
        // selects TCB registers and so rewrites it. Bit 14 is the wrapped flag in both register
        // sets.
        core.comms->ejtag[17] = r.wrapped ? 0x4000u : 0u;
        EXPECT_EQ(mdh.GetNumEntries(r.wordsPerEntry), r.entries) << r.sizeCode << " " << r.wrapped;
        EXPECT_EQ(ejtag.GetNumEntries(r.wordsPerEntry), r.entries)
            << r.sizeCode << " " << r.wrapped;
    }
}

TEST(PdTrace, ConfigureProgramsTheControlsFromTheWords) {
    core_fixture core;
    std::unique_ptr<PDTrace> trace = core.Ejtag();
    TraceConfigWords words = InitialTraceConfigWords(7);
    // The registers start with stray bits set, so the checks below tell which fields are replaced
    // and which are kept. The first call leaves them alone: bit 15 of word 0 is the enable, and
    // without it ConfigureWords writes nothing.
    core.comms->ejtag[17] = 0x7C0003F8u | 0x3u;
    core.comms->ejtag[19] = 0xFFFFFFFFu;
    core.comms->ejtag[21] = 0xABCDEF00u | 0xFFu;
    core.comms->ejtag[22] = 0xFFFFFFFFu;
    trace->ConfigureWords(words, false);
    EXPECT_TRUE(core.comms->Writes().empty());
    EXPECT_FALSE(trace->enabled());

    words[0] |= 1u << 15;
    words[6] = 0x13;
    trace->ConfigureWords(words, false);
    EXPECT_TRUE(trace->enabled());
    const std::uint32_t a = core.comms->ejtag[16];
    // Word 6 at 0x13 puts 0x12 in the field from bit 5. The later call with word 6 at zero leaves
    // that field empty and sets bit 4 instead, with the other bits unchanged.
    EXPECT_EQ(a, 1u | (0x12u << 5) | (1u << 13) | (1u << 14) | (1u << 15) | (1u << 16) |
                     (1u << 18) | (1u << 22));
    // The result is 0xFC0087F8: the bits that were set from bit 3 up stay, bits 31, 15 and 10 are
    // added, and the two low bits set beforehand are gone.
    EXPECT_EQ(core.comms->ejtag[17], 0x7C0003F8u | (2u << 3) | 0x80008000u | (7u << 8));
    // The old bits 4-1, PC capture on, modes from word 5 (none), no filters, thread info.
    EXPECT_EQ(core.comms->ejtag[19], 0x1Eu | (1u << 23) | 1u);
    // Just the low byte is replaced, 0xFF by 0x01. Control E below likewise loses bits 21-14 and
    // 5-1 and keeps the rest.
    EXPECT_EQ(core.comms->ejtag[21], 0xABCDEF01u);
    EXPECT_EQ(core.comms->ejtag[22], 0xFFFFFFFFu & ~0x3FC03Eu);
    // Five registers changed and five writes were made, so each register was programmed exactly
    // once, without an intermediate state on the hardware.
    EXPECT_EQ(core.comms->Writes().size(), 5u);

    words[6] = 0;
    trace->ConfigureWords(words, false);
    EXPECT_EQ(core.comms->ejtag[16], 1u | (1u << 4) | (1u << 13) | (1u << 14) | (1u << 15) |
                                         (1u << 16) | (1u << 18) | (1u << 22));
}

TEST(PdTrace, StopPulsesControlAOnlyWhenEnabled) {
    core_fixture core;
    std::unique_ptr<PDTrace> trace = core.Ejtag();
    TraceConfigWords words = InitialTraceConfigWords(7);
    trace->ConfigureWords(words, false);
    core.comms->ejtag[16] = 0x11;
    core.comms->ejtag[17] = 0x4001;
    core.comms->log.clear();
    trace->Stop(false);
    // Stop clears bit 0 of control B and sets bit 31, keeping the wrapped flag at bit 14 that a
    // later entry count depends on. Control A stays untouched because the words left trace off.
    EXPECT_EQ(core.comms->Writes(), (std::vector<std::string>{"write 17 80004000"}));
    words[0] |= 1u << 15;
    trace->ConfigureWords(words, false);
    // ConfigureWords has just programmed both registers, so they are set back to known values and
    // the log is cleared to leave Stop's own writes.
    core.comms->ejtag[16] = 0x11;
    core.comms->ejtag[17] = 0;
    core.comms->log.clear();
    trace->Stop(false);
    // Control B is stopped first. Then bit 0 of control A goes off and on again, 0x11 to 0x10 to
    // 0x11, so control A ends with the value it had.
    EXPECT_EQ(core.comms->Writes(),
              (std::vector<std::string>{"write 17 80000000", "write 16 10", "write 16 11"}));
    core.comms->log.clear();
    core.comms->ejtag[17] = 0x4000;
    trace->Start(false);
    // Start drops the wrapped flag, bit 14, along with setting bits 15 and 0. Otherwise the new
    // trace would be counted as a full buffer from its first word.
    EXPECT_EQ(core.comms->Writes(), (std::vector<std::string>{"write 17 80008001"}));
}

// 1000 words go as 512 and 488, and each word comes back in host order.
TEST(PdTrace, ReadsInRequestsOfAtMost512Words) {
    for (const bool big : {false, true}) {
        core_fixture core(0x00019300, big ? 0x80008000u : 0x80000000u);
        core.comms->bigEndian = big;
        std::unique_ptr<PDTrace> trace = core.Ejtag();
        core.comms->tcbRegisters[0] = 5u << 17; // 8192 bytes
        // The wrapped flag makes the whole buffer count, 1024 words, so the request for 1000 is
        // not cut short by the write pointer.
        core.comms->ejtag[17] = 0x4000;
        std::vector<std::uint64_t> expected;
        for (std::uint64_t i = 0; i < 1024; ++i) {
            // The bytes of a word differ from each other, so a swapped half or byte shows up: word
            // 1 is 0x1102030405060708. The unsigned product may pass 64 bits for larger i and
            // wraps, which is well defined.
            const std::uint64_t word = 0x1000000000000000ull * (i % 15) + 0x0102030405060708ull * i;
            expected.push_back(word);
            const auto high = static_cast<std::uint32_t>(word >> 32);
            const auto low = static_cast<std::uint32_t>(word);
            // The probe delivers the high half first, each half in the core's byte order: a
            // big-endian core's word is its eight bytes in memory order.
            for (const std::uint32_t half : {high, low}) {
                const std::uint32_t raw = big ? __builtin_bswap32(half) : half;
                for (int b = 0; b < 4; ++b) {
                    // The bytes are pushed lowest first. For a big-endian core the half 0x11020304
                    // is swapped to 0x04030211 beforehand, so the buffer gets 11 02 03 04, its
                    // memory order.
                    core.comms->buffer.push_back(static_cast<std::uint8_t>(raw >> (8 * b)));
                }
            }
        }
        core.comms->log.clear();
        const std::vector<std::uint32_t> halves = trace->Read(1000, 1, false, 0);
        std::vector<std::string> requests;
        for (const std::string& entry : core.comms->log) {
            if (entry.rfind("read 32 ", 0) == 0) {
                requests.push_back(entry);
            }
        }
        // At 8 bytes a word, 512 words are 4096 bytes and the remaining 488 are 3904. Both
        // requests carry address 0, so the position in the buffer does not travel with the
        // request.
        EXPECT_EQ(requests, (std::vector<std::string>{"read 32 0 4096", "read 32 0 3904"}));
        ASSERT_EQ(halves.size(), 2000u);
        for (std::size_t i = 0; i < 1000; ++i) {
            // A little-endian core's halves come low first; a big-endian core's keep the
            // core's order, high first, each half now a host value.
            const std::uint64_t word =
                big ? (std::uint64_t{halves[2 * i]} << 32) | halves[2 * i + 1]
                    : (std::uint64_t{halves[2 * i + 1]} << 32) | halves[2 * i];
            ASSERT_EQ(word, expected[i]) << big << " " << i;
        }
        // No words for zero words per entry, and never more than the buffer holds.
        EXPECT_TRUE(trace->Read(1000, 0, false, 0).empty());
        // The model's read position is put back to the start, since the read above moved it on. At
        // two words per entry the buffer holds 512 entries, that is 1024 words or 2048 halves,
        // however many are asked for.
        core.comms->bufferAt = 0;
        EXPECT_EQ(trace->Read(0xFFFFFFFFu, 2, false, 0).size(), 2048u);
    }
}

TEST(PdTrace, CoreBlockOfTheCaptureText) {
    core_fixture core(0x0001A800);
    std::unique_ptr<PDTrace> trace = core.Ejtag();
    // The model's registers are unset, so the values print as zero. That includes PRID, although
    // the configuration was given 0x1A800: the line shows what the register reads, not what the
    // configuration knows.
    EXPECT_EQ(trace->GetCaptureFileHeader(false),
              "[section 1]\nVERSION=4.0\nCore=2\nTCBCONTROLA=0x00000000\n"
              "TCBCONTROLB=0x00000000\nTCBCONTROLC=0x00000000\nTCBCONTROLD=0x00000000\n"
              "TCBCONTROLE=0x00000000\nTCBCONFIG=0x00000000\nCONFIG=0x00000000\n"
              "CONFIG1=0x00000000\nCONFIG3=0x00000000\nCONFIG4=0x00000000\n"
              "CONFIG5=0x00000000\nCONFIG7=0x00000000\nPRID=0x00000000\nIFCTL=0x00000000\n"
              "IFCTL2=0x00000000\nTCBSYS=0x00000000\nguestIDBitWidth=0x00000000\n");
    EXPECT_EQ(trace->GetCapabilities().at("fdt_req_no_pc"), 1);

    core_fixture mdh(0x0001B000, 0x80000000u, 1u | (1u << 23));
    std::unique_ptr<PDTrace> enabled = mdh.Mdh();
    TraceConfigWords words = InitialTraceConfigWords(7);
    words[0] |= 1u << 15;
    enabled->ConfigureWords(words, false);
    mdh.comms->SetReg(1295, 0xC0FFEE);
    mdh.comms->SetReg(88, 0x80008483);
    mdh.comms->SetReg(87, 0x0001B012);
    mdh.comms->SetReg(1314, 7);
    mdh.comms->SetReg(7710, 0x31);
    mdh.comms->SetReg(210, 0x100);
    // The width of the guest id is found by writing and reading back. Four low bits hold a written
    // value, which gives the 4 in the last line. Bit 8 must be writable too, or the model could
    // not take the old value 0x100 back.
    mdh.comms->writableBits[210] = 0x10F;
    const std::string text = enabled->GetCaptureFileHeader(false);
    std::istringstream lines(text);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
        got.push_back(line);
    }
    // This block has one line more than the EJTAG one: GCR_CL_SDB_CONFIG comes in at index 3 and
    // moves the later lines down by one.
    ASSERT_EQ(got.size(), 21u) << text;
    EXPECT_EQ(got[1], "VERSION=5.0");
    EXPECT_EQ(got[2], "Core=2");
    EXPECT_EQ(got[3], "GCR_CL_SDB_CONFIG=0x00c0ffee");
    EXPECT_EQ(got[4].rfind("TCBCONTROLA=0x", 0), 0u);
    EXPECT_EQ(got[9], "TCBCONFIG=0x00000031");
    EXPECT_EQ(got[10], "CONFIG=0x80008483");
    EXPECT_EQ(got[16], "PRID=0x0001b012");
    EXPECT_EQ(got[17], "IFCTL=0x00000000");
    EXPECT_EQ(got[19], "TCBSYS=0x00000007");
    EXPECT_EQ(got[20], "guestIDBitWidth=0x00000004");
    // GuestCtl1 holds its value again.
    EXPECT_EQ(mdh.comms->Reg(210), 0x100u);
}

TEST(PdTrace, SystemBlocks) {
    core_fixture core;
    ejtagTCBregAccessor ejtag(*core.thread, false, false);
    core.comms->ejtag[17] = 0x00200000;
    core.comms->ejtag[21] = 0xD;
    core.comms->ejtag[22] = 0xE;
    core.comms->tcbRegisters[0] = 0xC0;
    // Control B prints as it was set, without bit 31, so it must be read before TCBCONFIG: reading
    // a TCB register selects it through control B and would change the value printed.
    EXPECT_EQ(ejtag.GetCaptureFileHeader(),
              "[section 1]\nVERSION=1.0\nCore=cm\nTCBCONTROLB=0x00200000\n"
              "TCBCONTROLD=0x0000000d\nTCBCONTROLE=0x0000000e\nTCBCONFIG=0x000000c0\n"
              "[section 2]\n[section 3]\n");
    mdhTCBregAccessor mdh(*core.thread);
    // The value is stored directly as a 64-bit variant because it needs 33 bits. The text shows
    // nine digits, so the upper part is not cut off.
    core.comms->registers[1308] = integer_variant(std::uint64_t{0x123456789});
    core.comms->SetReg(7686, 5);
    const std::string text = mdh.GetCaptureFileHeader();
    EXPECT_NE(text.find("\nGCR_DB_TCBCONTROLD=0x123456789\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nTFCONTROL=0x00000005\n"), std::string::npos) << text;
    // The line is 21 characters long with its line feed, so finding it at size - 21 proves that it
    // ends the text.
    EXPECT_EQ(text.rfind("TFCONTROL=0x00000005\n"), text.size() - 21);
    EXPECT_EQ(text.find("[section 2]"), std::string::npos);
}

TEST(IflowTrace, EntryCountsFromTheWritePointer) {
    core_fixture core(0x00019300, 0x80000000u, 1u << 8);
    IFlowTrace trace(*core.thread, *core.config);
    // The buffer size is probed by which pointer bits can be set: 0x3FF8 means a buffer of 0x4000
    // bytes, or 2048 entries of 8 bytes. The pointer's value 0x28 lies within these bits and is
    // there again afterwards.
    core.comms->writableBits[921] = 0x3FF8;
    core.comms->SetReg(921, 0x28);
    // Bit 31 of register 922 is the wrapped flag, so the whole buffer counts. Without it the
    // pointer decides: 0x100 bytes make 32 entries.
    core.comms->SetReg(922, 0x80000100u);
    EXPECT_EQ(trace.GetNumEntries(1), 2048);
    EXPECT_EQ(core.comms->Reg(921), 0x28u);
    core.comms->SetReg(922, 0x100);
    EXPECT_EQ(trace.GetNumEntries(1), 32);
    EXPECT_EQ(trace.GetNumEntries(0), 0);
}

TEST(IflowTrace, ConfigureAndCapabilities) {
    core_fixture core(0x00019300, 0x80000000u, 1u << 8);
    IFlowTrace trace(*core.thread, *core.config);
    TraceConfigWords words(10, 0);
    words[6] = 0x13;
    words[4] = 0x70004;
    // Both registers start with all bits set to show how they are written: 923 is replaced as a
    // whole and becomes 0x60940090, while 926 loses its low ten bits and keeps the others.
    core.comms->SetReg(923, 0xFFFFFFFF);
    core.comms->SetReg(926, 0xFFFFFFFF);
    trace.ConfigureWords(words);
    EXPECT_EQ(core.comms->Reg(923),
              (1u << 18) | (0x12u << 19) | (4u << 5) | (1u << 4) | (3u << 29));
    EXPECT_EQ(core.comms->Reg(926), 0xFFFFFFFFu & ~0x3FFu);
    core.comms->SetReg(923, 1u << 16);
    // Bit 16 alone holds a written value from here on, so a capability probed through another bit
    // of this register comes out as absent.
    core.comms->writableBits[923] = 1u << 16;
    const std::map<std::string, std::int32_t> capabilities = trace.GetCapabilities();
    EXPECT_EQ(capabilities.at("tcb_rev"), 3);
    EXPECT_EQ(capabilities.at("off_chip"), 0);
    EXPECT_EQ(capabilities.at("on_chip"), 1);
    EXPECT_EQ(capabilities.at("has_fdt"), 0);
    EXPECT_EQ(core.comms->Reg(923), 1u << 16);
}

// A probe whose read-back fails still leaves the probed register as it was.
TEST(IflowTrace, ProbesRestoreTheRegisterOnEveryWayOut) {
    core_fixture core(0x00019300, 0x80000000u, (1u << 8) | (1u << 23));
    core.comms->SetReg(923, 0x5);
    // The second read from now fails. The first one fetches the old value and the second is the
    // read-back, so the exception comes while the probe's value is in the register.
    core.comms->failRegisterRead = core.comms->registerReads + 2;
    EXPECT_THROW(mips_trace::CanSetBits(*core.thread, 923, 1u << 3, 1u << 3), std::runtime_error);
    EXPECT_EQ(core.comms->Reg(923), 0x5u);
    // BitToggles gets the old value as an argument and need not fetch it, so its first read is
    // already the read-back; hence 1 and not 2.
    core.comms->failRegisterRead = core.comms->registerReads + 1;
    EXPECT_THROW(mips_trace::BitToggles(*core.thread, 923, 0x5, 3), std::runtime_error);
    EXPECT_EQ(core.comms->Reg(923), 0x5u);
    core.comms->SetReg(210, 0x30);
    core.comms->failRegisterRead = core.comms->registerReads + 2;
    EXPECT_THROW(mips_trace::GuestIdBitWidth(*core.thread, *core.config), std::runtime_error);
    EXPECT_EQ(core.comms->Reg(210), 0x30u);
    core.comms->SetReg(921, 0x40);
    core.comms->failRegisterRead = core.comms->registerReads + 2;
    IFlowTrace trace(*core.thread, *core.config);
    EXPECT_THROW(trace.BufferEntries(1), std::runtime_error);
    EXPECT_EQ(core.comms->Reg(921), 0x40u);
}

// nanoMIPS cores read the memory-mapped buffer from the cursor, wrapping at the end.
TEST(IflowTrace, MemoryMappedReadWraps) {
    // Config0 AT 2, Config3 ISA 1 and bits 20-18 at 3: a nanoMIPS core.
    core_fixture core(0x00019300, 0x80000000u | (2u << 10), (1u << 8) | (1u << 14) | (3u << 18));
    ASSERT_TRUE(core.config->is_nanomips());
    IFlowTrace trace(*core.thread, *core.config);
    const std::uint32_t block = 0x1000;
    const std::uint32_t start = 0x2000;
    core.comms->SetReg(16388, block);
    auto put = [&](std::uint64_t address, std::uint32_t value) {
        core.comms->PutWord(address, value);
    };
    // Addresses below 512 MiB are reached through the uncached segment at 0xA0000000, so the
    // model's words are put there and not at their plain addresses.
    const std::uint64_t alias = 0xA0000000u;
    put(alias + block, start);
    // Wrapped, the write pointer 16 bytes before the end of a 64-byte buffer.
    put(alias + block + 4, start + 48 + 1);
    // The buffer has 2 << code bytes, 64 for code 5. That makes 8 words of 8 bytes, the bound for
    // the reads and counts below.
    put(alias + block + 8, 5);
    for (std::uint32_t i = 0; i < 16; ++i) {
        put(alias + start + 4 * i, 0x100 + i);
    }
    core.comms->ClearCalls();
    const std::vector<std::uint32_t> halves = trace.Read(4, 1, true, 0);
    // In a wrapped buffer the oldest word is at the write pointer, offset 48. Two words are read
    // up to the end and two from the start, each with its second memory half first: 0x10D, 0x10C
    // and so on. The cursor ends at 48 + 32 - 64 = 16.
    const std::vector<std::uint32_t> expected = {0x10D, 0x10C, 0x10F, 0x10E,
                                                 0x101, 0x100, 0x103, 0x102};
    EXPECT_EQ(halves, expected);
    EXPECT_EQ(trace.cursor(), start + 16);
    // Three words per entry: less than one entry before the end still reads, then wraps.
    IFlowTrace other(*core.thread, *core.config);
    // A new object is needed because the cursor of the first has moved on to offset 16. An entry
    // takes 24 bytes here and 16 are left before the end, yet these are read too and the read goes
    // on at the start.
    const std::vector<std::uint32_t> more = other.Read(4, 3, true, 0);
    EXPECT_EQ(more.size(), 8u);
    EXPECT_EQ(more[0], 0x10Du);
    EXPECT_EQ(more[4], 0x101u);
    // A size code whose buffer passes the 32-bit space gives no entries.
    put(alias + block + 8, 31);
    EXPECT_EQ(trace.BufferEntries(1), 0);
    EXPECT_TRUE(trace.Read(4, 1, true, 0).empty());
    put(alias + block + 8, 30);
    EXPECT_EQ(trace.BufferEntries(1), 1 << 28);
    EXPECT_EQ(trace.BufferEntries(0), 0);
    put(alias + block + 8, 5);
    // A write pointer below the start gives no entries.
    put(alias + block + 4, start - 8);
    EXPECT_EQ(trace.GetNumEntries(1), 0);
    put(alias + block + 4, start + 16);
    EXPECT_EQ(trace.GetNumEntries(1), 2);
    // A write pointer past the buffer's end counts no more than the buffer holds.
    put(alias + block + 4, start + 0x1000);
    EXPECT_EQ(trace.GetNumEntries(1), 8);
}

// A buffer across the end of the uncached window (512 MiB): the words below it are read through
// the window, those above at their own addresses, never through the window's continuation.
TEST(IflowTrace, MemoryMappedReadStopsEachRequestAtTheUncachedWindowsEnd) {
    core_fixture core(0x00019300, 0x80000000u | (2u << 10), (1u << 8) | (1u << 14) | (3u << 18));
    IFlowTrace trace(*core.thread, *core.config);
    const std::uint32_t block = 0x1000;
    const std::uint32_t start = 0x1FFFFFF0;
    core.comms->SetReg(16388, block);
    const std::uint64_t alias = 0xA0000000u;
    core.comms->PutWord(alias + block, start);
    // The pointer is at the start with the wrapped bit clear, so no entries are counted, yet four
    // words come back: Read is bounded by the size of the buffer and not by the count.
    core.comms->PutWord(alias + block + 4, start);
    // 64 bytes: two words below the line, six above.
    core.comms->PutWord(alias + block + 8, 5);
    for (std::uint32_t i = 0; i < 4; ++i) {
        core.comms->PutWord(alias + start + 4 * i, 0x100 + i);
        // What the window's continuation in kseg2 would give.
        core.comms->PutWord(0xC0000000u + 4 * i, 0xBAD);
        core.comms->PutWord(0x20000000u + 4 * i, 0x200 + i);
    }
    const std::vector<std::uint32_t> halves = trace.Read(4, 1, true, 0);
    const std::vector<std::uint32_t> expected = {0x101, 0x100, 0x103, 0x102,
                                                 0x201, 0x200, 0x203, 0x202};
    EXPECT_EQ(halves, expected);
}

} // namespace

namespace {

// A MIPS core with EJTAG and PDtrace logic behind a trace probe: the trace layer's maker makes
// its method, the capabilities read from its TCB reach the configuration and the support
// object, and the thread's trace operations program the TCB from the thread's words.
struct mips_core {
    explicit mips_core(std::uint32_t prid) : comms(boost::make_shared<trace_model>()) {
        // TCB revision 3, on-chip trace, buffer size code 4.
        comms->tcbRegisters[0] = 3u | 0x20u | (4u << 17);
        // The same facts in the register table, for the core reached that way: revision 4 in the
        // low bits of 7710, so the tests can tell which path was read.
        comms->SetReg(7710, 4u | 0x20u);
        comms->SetReg(7687, 1u << 5);
        ProcessorEntry entry;
        entry.processorType = 0x2000;
        entry.cpuInfo = boost::make_shared<targets::mips::config>(
            prid, 0, 0xFFFFFFFFu,
            std::vector<std::uint32_t>{0x80000000u, 0x80000002u, 0x80000000u, 1u});
        thread = std::make_unique<CThreadMIPS32>(
            STPID::ForCore(STPIDCore(VrellSerialNum(VrellSerialNum::BusBlaster, "9"), 0, 1)), comms,
            entry, nullptr, nullptr);
    }
    boost::shared_ptr<trace_model> comms;
    std::unique_ptr<CThreadMIPS32> thread;
};

TEST(MipsThreadTrace, TheTraceLayerMakesTheMethodsOfTheCore) {
    mips_core core(0x00019300);
    ASSERT_TRUE(core.thread->SelectTraceMethod());
    auto* pd = dynamic_cast<PDTrace*>(&core.thread->TraceMethod());
    ASSERT_NE(pd, nullptr);
    EXPECT_NE(dynamic_cast<ejtagTCBregAccessor*>(&pd->accessor()), nullptr);
    const targets::mips::config& config = core.thread->Configuration();
    EXPECT_TRUE(config.trace_known);
    EXPECT_EQ(config.tcb_rev, 3);
    EXPECT_TRUE(config.on_chip);
    EXPECT_FALSE(config.off_chip);
    // The caller owns the returned object, hence the unique_ptr.
    std::unique_ptr<ITcbRevSupport> support(core.thread->GetTcbRevSupport());
    EXPECT_TRUE(support->isRev3());
    EXPECT_FALSE(support->isRev2());

    // The thread's own words (trace off) leave the TCB alone; Start and Stop program it.
    core.comms->log.clear();
    core.thread->ConfigureTrace(std::string(), false);
    EXPECT_TRUE(core.comms->Writes().empty());
    core.comms->ejtag[17] = 0x4000;
    core.thread->StartTrace(false);
    EXPECT_EQ(core.comms->ejtag[17], 0x80008001u);
    core.thread->StopTrace(false);
    // The thread's words leave trace off, so stopping clears bit 0 of control B and does not pulse
    // control A.
    EXPECT_EQ(core.comms->ejtag[17], 0x80008000u);
    // The wrapped flag is clear and the write pointer was not set, which counts as nothing. With
    // the flag set next, size code 4 gives 4096 / 8 = 512 entries.
    EXPECT_EQ(core.thread->GetTraceEntryCount(1), 0);
    core.comms->ejtag[17] = 0x4000;
    EXPECT_EQ(core.thread->GetTraceEntryCount(1), 512);
    EXPECT_EQ(core.thread->GetTraceEntryCount(0), 0);

    // The processor id is all that differs from the first core, so it decides which accessor is
    // made, and with it that the revision comes from 7710.
    mips_core mdh(0x0001B000);
    ASSERT_TRUE(mdh.thread->SelectTraceMethod());
    auto* mdhTrace = dynamic_cast<PDTrace*>(&mdh.thread->TraceMethod());
    ASSERT_NE(mdhTrace, nullptr);
    EXPECT_NE(dynamic_cast<mdhTCBregAccessor*>(&mdhTrace->accessor()), nullptr);
    EXPECT_EQ(mdh.thread->Configuration().tcb_rev, 4);
    std::unique_ptr<ITcbRevSupport> mdhSupport(mdh.thread->GetTcbRevSupport());
    EXPECT_TRUE(mdhSupport->isRev4());
}

} // namespace
