/*
 * Turns trace operations such as starting, stopping, configuring and counting entries into bit
 * changes in a few 32-bit control registers. Both accessors share the field arithmetic, but the
 * same setting can sit at other bit positions in each, so a mask must not be carried from one to
 * the other. Most changes read a register, alter it and write it back without a lock, so callers
 * on the same registers need to take turns. Failures surface differently: a four-byte transfer of
 * the wrong length throws, while a register table read that returns no values counts as 0.
 */
#include "debug/trace/tcb_register_accessor.h"

#include "debug/comms/comms.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/iflowtrace_access.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// EJTAG TAP registers are memory type 31, four bytes at number x 4.
constexpr std::uint32_t kEjtagRegisters = 31;

// The width must stay below 32, since shifting a 32-bit one by 32 is undefined. Bits(0xA0000, 17,
// 4) gives 5.
std::uint32_t Bits(std::uint32_t value, unsigned low, unsigned width) {
    return (value >> low) & ((1u << width) - 1u);
}

void ExpectFour(std::uint64_t moved) {
    // Zero moved bytes count as a failure too, so neither a read nor a write can pass for done
    // when nothing was transferred.
    if (moved != 4) {
        char text[80];
        std::snprintf(text, sizeof text, "Expected comms to return %d bytes but got %d", 4,
                      static_cast<int>(moved));
        throw std::runtime_error(text);
    }
}

// Trace types from a configuration word: on-chip and off-chip, and the smaller and the larger
// of two three-bit fields.
std::uint32_t TraceTypes(std::uint32_t config, unsigned firstLow, unsigned secondLow) {
    const std::uint32_t x = Bits(config, firstLow, 3);
    const std::uint32_t y = Bits(config, secondLow, 3);
    // Ordering the two fields makes the result independent of which one holds the larger value: 5
    // and 2 give the same word as 2 and 5, with 2 at bit 16 and 5 at bit 19, 0x2A0000 before the
    // two low bits.
    const std::uint32_t low = x < y ? x : y;
    const std::uint32_t high = x < y ? y : x;
    // The two flags change places on the way: bit 5 of the configuration lands in bit 0 and bit 4
    // in bit 1.
    return Bits(config, 5, 1) | (Bits(config, 4, 1) << 1) | (low << 16) | (high << 19);
}

bool CanConnect(CGenericThread& thread) {
    // This connection lasts for the test alone, so a caller that goes on to read registers makes
    // one of its own.
    const ThreadConnection connection(thread, false);
    return connection.IsConnected();
}

} // namespace

namespace tcb {

std::uint64_t BufferBytes(std::uint32_t sizeCode) {
    // Code 0 gives 256 bytes and code 15, the highest a four-bit field can hold, gives 8388608.
    // Code 23 is the last with a result; 24 gives 0.
    const std::uint32_t shift = sizeCode + 8;
    return shift > 31 ? 0 : std::uint64_t{1} << shift;
}

std::int32_t EntriesIn(std::uint64_t bytes, std::uint32_t wordsPerEntry) {
    if (wordsPerEntry == 0) {
        return 0;
    }
    // The divisor is formed in 64 bits, because 0x20000000 words times 8 would wrap to 0 in 32
    // bits. A partial entry at the end is dropped: 100 bytes at 2 words per entry make 6 entries.
    return static_cast<std::int32_t>(bytes / (std::uint64_t{wordsPerEntry} * 8));
}

std::uint32_t ReadFourBytes(CGenericThread& thread, std::uint32_t memoryType, std::uint64_t address,
                            bool bigEndian) {
    std::uint32_t value = 0;
    std::uint64_t moved = 0;
    thread.comms()->ReadDataBuffer(thread.id(), memoryType,
                                   TargetAddress(address, thread.addressKind()), 4, &value, 4,
                                   moved, 0);
    ExpectFour(moved);
    // On a little-endian host the bytes 12 34 56 78 load as 0x78563412, and the swap makes them
    // 0x12345678. The length is checked first, so a partly filled value is not returned.
    return bigEndian ? __builtin_bswap32(value) : value;
}

void WriteFourBytes(CGenericThread& thread, std::uint32_t memoryType, std::uint64_t address,
                    bool bigEndian, std::uint32_t value) {
    const std::uint32_t raw = bigEndian ? __builtin_bswap32(value) : value;
    std::uint64_t moved = 0;
    thread.comms()->WriteDataBuffer(thread.id(), memoryType,
                                    TargetAddress(address, thread.addressKind()), 4, &raw, 4, moved,
                                    0);
    // The check comes after the transfer, so an exception here does not mean that the target is
    // unchanged.
    ExpectFour(moved);
}

std::uint32_t ControlD(std::uint32_t old, std::uint32_t word1) {
    // The upper 24 bits of the old value survive and the low byte is built anew, with bit 0 set
    // and bits 4 and 6 clear. For word1 0x11, bit 4 goes to bit 1 and bit 0 to bit 2, so an old
    // 0xABCD12FF becomes 0xABCD1207.
    return (old & 0xFFFFFF00u) | 1u | (Bits(word1, 4, 1) << 1) | (Bits(word1, 0, 1) << 2) |
           (Bits(word1, 1, 1) << 3) | (Bits(word1, 2, 1) << 5) | (Bits(word1, 3, 1) << 7);
}

} // namespace tcb

// ---- EJTAG ----

ejtagTCBregAccessor::ejtagTCBregAccessor(CGenericThread& thread, bool bigEndian, bool systemThread)
    : thread_(thread), bigEndian_(bigEndian), systemThread_(systemThread) {}

std::uint32_t ejtagTCBregAccessor::ReadControl(std::uint32_t number) {
    // The address is a byte offset, so control register 17 is read at 68.
    return tcb::ReadFourBytes(thread_, kEjtagRegisters, std::uint64_t{number} * 4, bigEndian_);
}

bool ejtagTCBregAccessor::WriteControl(std::uint32_t number, std::uint32_t value) {
    tcb::WriteFourBytes(thread_, kEjtagRegisters, std::uint64_t{number} * 4, bigEndian_, value);
    // A failed transfer leaves through the exception from WriteFourBytes, so false is not a result
    // here.
    return true;
}

std::uint32_t ejtagTCBregAccessor::ReadTcbRegister(std::uint32_t number) {
    const std::uint32_t b = ReadControl(tcb::kControlB);
    // The number goes into bits 21 to 25 while the other fields are written back as read. The
    // selection has to precede the read of the data register, and it stays in TCBCONTROLB
    // afterwards. Number 6 puts 0xC00000 in the field.
    WriteControl(tcb::kControlB, (b & ~(0x1Fu << 21)) | ((number & 0x1Fu) << 21) | 0x80000000u);
    return ReadControl(tcb::kData);
}

std::uint32_t ejtagTCBregAccessor::WriteTcbRegister(std::uint32_t, std::uint32_t) {
    return 0;
}

std::int32_t ejtagTCBregAccessor::GetNumEntries(std::uint32_t wordsPerEntry) {
    if (wordsPerEntry == 0) {
        return 0;
    }
    // Both of these reads rewrite the selection in TCBCONTROLB, but they write bit 14 back as they
    // found it, so the wrap test below still holds. With size code 2 the buffer has 1024 bytes: a
    // write pointer of 256 at 2 words per entry gives 16 entries, and a wrapped buffer gives 64.
    const std::uint32_t config = ReadTcbRegister(tcb::kConfig);
    const std::uint32_t writePointer = ReadTcbRegister(tcb::kWritePointer);
    const std::uint32_t b = ReadControl(tcb::kControlB);
    const std::uint64_t buffer = tcb::BufferBytes(Bits(config, 17, 4));
    // A wrapped buffer is full; otherwise the write pointer, never past the buffer, tells.
    const std::uint64_t used =
        (b & 0x4000u) != 0 ? buffer : (writePointer < buffer ? writePointer : buffer);
    return tcb::EntriesIn(used, wordsPerEntry);
}

std::uint32_t ejtagTCBregAccessor::GetTraceTypes() {
    return TraceTypes(ReadTcbRegister(tcb::kConfig), 11, 14);
}

void ejtagTCBregAccessor::StartSystem() {
    const std::uint32_t b = ReadControl(tcb::kControlB);
    // Bit 14 is the wrap mark that GetNumEntries tests. Clearing it at the start keeps a wrap from
    // an earlier run from making the new buffer count as full.
    WriteControl(tcb::kControlB, (b & ~0x4000u) | 0x80008001u);
}

void ejtagTCBregAccessor::StopSystem() {
    const std::uint32_t b = ReadControl(tcb::kControlB);
    // Bit 14 is left alone, so that entries can still be counted correctly after the stop.
    WriteControl(tcb::kControlB, (b & ~1u) | 0x80000000u);
}

void ejtagTCBregAccessor::ConfigureSystem(const TraceConfigWords&, std::uint32_t clockRatio,
                                          std::uint32_t direction, std::uint32_t offChip) {
    const std::uint32_t b = ReadControl(tcb::kControlB);
    // The mask clears bits 1, 8 to 10, 12 and 13 before the new fields go in, as an or alone could
    // not turn old bits off. Ratio 5 with direction 1 and off-chip 1 adds 0x1502.
    WriteControl(tcb::kControlB, (b & 0xFFFFC8FDu) | ((direction & 1u) << 12) | 0x80000000u |
                                     ((clockRatio & 7u) << 8) | ((offChip & 1u) << 1));
}

std::string ejtagTCBregAccessor::GetCaptureFileHeader() {
    std::ostringstream text;
    text << "[section 1]\nVERSION=1.0\nCore=cm\n";
    // TCBCONTROLB is recorded first because reading TCBCONFIG further down changes its selection
    // field.
    WriteHeaderLine(text, "TCBCONTROLB", ReadControl(tcb::kControlB));
    WriteHeaderLine(text, "TCBCONTROLD", ReadControl(tcb::kControlD));
    WriteHeaderLine(text, "TCBCONTROLE", ReadControl(tcb::kControlE));
    WriteHeaderLine(text, "TCBCONFIG", ReadTcbRegister(tcb::kConfig));
    text << "[section 2]\n[section 3]\n";
    return text.str();
}

std::map<std::string, std::int32_t> ejtagTCBregAccessor::GetCapabilities() {
    // An empty map tells the caller that the thread could not be reached, as opposed to a block
    // that lacks a feature.
    if (!CanConnect(thread_)) {
        return {};
    }
    // The connection is held in a named object so that it lasts until the reads below are done.
    const ThreadConnection connection(thread_, false);
    const std::uint32_t config = ReadTcbRegister(tcb::kConfig);
    const std::uint32_t a = ReadControl(tcb::kControlA);
    const std::uint32_t e = ReadControl(tcb::kControlE);
    // The on_chip, off_chip and msa_ldst values are masked but not shifted, so they are 0 or 0x20,
    // 0x10 and 0x800000. Compare them with zero, not with one.
    return {{"tcb_rev", static_cast<std::int32_t>(config & 0xF)},
            {"tcb_triggers", static_cast<std::int32_t>(Bits(config, 21, 4))},
            {"on_chip", static_cast<std::int32_t>(config & 0x20)},
            {"off_chip", static_cast<std::int32_t>(config & 0x10)},
            {"onchip_size", static_cast<std::int32_t>(tcb::BufferBytes(Bits(config, 17, 4)))},
            {"tracemodes", static_cast<std::int32_t>(Bits(a, 24, 2))},
            {"has_fdt", 1},
            {"msa_ldst", static_cast<std::int32_t>(e & 0x800000)}};
}

void ejtagTCBregAccessor::SetReadPointer(std::uint32_t startEntry, std::uint32_t wordsPerEntry) {
    const std::uint32_t b = ReadControl(tcb::kControlB);
    WriteControl(tcb::kControlB, b | 0x80010000u);
    // The TCB's read pointer is left where the hardware has it; the value goes nowhere.
    const std::uint64_t pointer = std::uint64_t{startEntry} * wordsPerEntry * 8;
    WriteTcbRegister(tcb::kReadPointer, static_cast<std::uint32_t>(pointer));
}

std::int32_t ejtagTCBregAccessor::ProbeWidth() {
    // The result is the raw two-bit code, 0 to 3, not a number of pins.
    return static_cast<std::int32_t>(Bits(ReadTcbRegister(tcb::kConfig), 9, 2));
}

void ejtagTCBregAccessor::Calibrate(std::uint32_t n, bool flag) {
    // The whole register is replaced, so fields set by ConfigureSystem do not survive. The count
    // starts at bit 8 and is added, which equals an or while n is below 128. For n = 3 without the
    // flag the value is 0x80008303; the flag adds bit 7.
    WriteControl(tcb::kControlB, (n & 0xFFFFFFu) * 256u + (flag ? 0x80008083u : 0x80008003u));
}

void ejtagTCBregAccessor::InitCalibration(std::uint32_t n) {
    // The coherence manager's thread gets the same word as Calibrate(n, false). Other threads get
    // two fixed words, in which n plays no part.
    if (systemThread_) {
        WriteControl(tcb::kControlB, (n & 0xFFFFFFu) * 256u + 0x80008003u);
        return;
    }
    WriteControl(tcb::kControlA, 0x5E010u);
    WriteControl(tcb::kControlB, 0x80000002u);
}

std::uint32_t ejtagTCBregAccessor::EncodeFilters(std::uint32_t value, std::uint32_t cpuWord,
                                                 std::uint32_t tcWord) {
    // Bits 5 to 22 are cleared, so filters already in the prepared value are replaced by those
    // encoded here, and a word of 0 leaves its filter off.
    std::uint32_t c = value & 0xFF80001Fu;
    if (cpuWord != 0) {
        // The word is the number plus one, so 3 stands for CPU 2 and sets 0x408000: the enabling
        // bit 22 and 2 at bit 14.
        c |= (1u << 22) | (((cpuWord - 1) & 0xFFu) << 14);
    }
    if (tcWord != 0) {
        // The two parts meet without a gap and form one eight-bit number at bit 5. Word 10 is TC
        // 9, giving 0x20 and 0x100, and with the enabling bit 13 the sum is 0x2120.
        c |= (1u << 13) | (((tcWord - 1) & 7u) << 5) | ((((tcWord - 1) >> 3) & 0x1Fu) << 8);
    }
    return c;
}

// ---- MDH ----

mdhTCBregAccessor::mdhTCBregAccessor(CGenericThread& thread)
    : thread_(thread), registers_{{tcb::kControlA, 7699},          {tcb::kControlB, 7700},
                                  {tcb::kControlC, 7708},          {tcb::kControlD, 7709},
                                  {tcb::kControlE, 7711},          {tcb::kData, 0},
                                  {tcb::kConfig, kDrsegTcbConfig}, {tcb::kReadPointer, 7689},
                                  {tcb::kWritePointer, 7688}} {}

std::uint32_t mdhTCBregAccessor::Index(std::uint32_t number) const {
    const auto found = registers_.find(number);
    return found == registers_.end() ? 0 : found->second;
}

std::uint32_t mdhTCBregAccessor::Read(std::uint32_t index) {
    const std::vector<integer_variant> values =
        thread_.comms()->ReadRegisters(thread_.id(), {index});
    // An empty answer reads as 0, which a caller cannot tell from a register that holds 0. Wider
    // values keep their low 32 bits.
    return values.empty() ? 0 : static_cast<std::uint32_t>(values[0].to_uint64());
}

void mdhTCBregAccessor::Write(std::uint32_t index, std::uint32_t value) {
    thread_.comms()->WriteRegisters(thread_.id(), {index}, {integer_variant(value)});
}

std::uint32_t mdhTCBregAccessor::ReadControl(std::uint32_t number) {
    return Read(Index(number));
}

bool mdhTCBregAccessor::WriteControl(std::uint32_t number, std::uint32_t value) {
    Write(Index(number), value);
    return true;
}

std::uint32_t mdhTCBregAccessor::ReadTcbRegister(std::uint32_t number) {
    // Numbers other than the configuration's give 0 without any traffic; the pointers are reached
    // through ReadControl instead.
    return number == tcb::kConfig ? Read(kDrsegTcbConfig) : 0;
}

std::uint32_t mdhTCBregAccessor::WriteTcbRegister(std::uint32_t, std::uint32_t) {
    return 0;
}

std::int32_t mdhTCBregAccessor::GetNumEntries(std::uint32_t wordsPerEntry) {
    if (wordsPerEntry == 0) {
        return 0;
    }
    // One request fetches the three registers, and the values are taken in the order asked for. A
    // shorter answer gives no entries, since the size, the pointer and the wrap bit are all
    // needed.
    const std::vector<integer_variant> values =
        thread_.comms()->ReadRegisters(thread_.id(), {kTfConfig, kTraceWritePointer, kTfControl});
    if (values.size() < 3) {
        return 0;
    }
    const auto config = static_cast<std::uint32_t>(values[0].to_uint64());
    const auto writePointer = static_cast<std::uint32_t>(values[1].to_uint64());
    const auto control = static_cast<std::uint32_t>(values[2].to_uint64());
    const std::uint64_t buffer = tcb::BufferBytes(Bits(config, 17, 4));
    const std::uint64_t used =
        (control & 0x4000u) != 0 ? buffer : (writePointer < buffer ? writePointer : buffer);
    return tcb::EntriesIn(used, wordsPerEntry);
}

std::uint32_t mdhTCBregAccessor::GetTraceTypes() {
    // The fields lie at bits 8 and 12 here, and bit 2 marks the result as coming from this
    // accessor, since the EJTAG one leaves it clear.
    return TraceTypes(Read(kTfConfig), 8, 12) | 4u;
}

void mdhTCBregAccessor::StartSystem() {
    // Unlike the EJTAG start, this one writes the wrap bit 14 back as it was read.
    Write(kTfControl, Read(kTfControl) | 0x80008001u);
}

void mdhTCBregAccessor::StopSystem() {
    Write(kTfControl, (Read(kTfControl) & ~1u) | 0x80000000u);
}

void mdhTCBregAccessor::ConfigureSystem(const TraceConfigWords& words, std::uint32_t clockRatio,
                                        std::uint32_t direction, std::uint32_t offChip) {
    const std::uint32_t control = Read(kTfControl);
    // Bits 1 and 5 to 9 are cleared first. Ratio 5, direction 1 and off-chip 1 add 0x1A2, and bits
    // 15 and 31 are set as well.
    Write(kTfControl, (control & 0xFFFFFC1Du) | ((direction & 1u) << 8) | 0x80008000u |
                          ((clockRatio & 7u) << 5) | ((offChip & 1u) << 1));
    // With fewer than two words the second counts as 0, and ControlD then still rewrites the low
    // byte, to 0x01.
    const std::uint32_t word1 = words.size() > 1 ? words[1] : 0;
    Write(kGcrDbTcbControlD, tcb::ControlD(Read(kGcrDbTcbControlD), word1));
}

std::string mdhTCBregAccessor::GetCaptureFileHeader() {
    std::ostringstream text;
    text << "[section 1]\nVERSION=5.0\nCore=cm\n";
    WriteHeaderLine(text, "TCBCONTROLB", Read(Index(tcb::kControlB)));
    WriteHeaderLine(text, "TCBCONTROLD", Read(Index(tcb::kControlD)));
    WriteHeaderLine(text, "TCBCONTROLE", Read(Index(tcb::kControlE)));
    WriteHeaderLine(text, "TCBCONFIG", Read(kDrsegTcbConfig));
    static const std::pair<std::uint32_t, const char*> kSystem[] = {
        {1308, "GCR_DB_TCBCONTROLD"}, {1310, "GCR_DB_TCBCONTROLE"}, {1312, "GCR_DB_TCBPERFCNTR"},
        {1338, "GCR_DB_PC_CTL"},      {1344, "GCR_DB_PC_EVENT"},    {1356, "GCR_DB_PC_QUAL0"},
        {1358, "GCR_DB_PC_QUAL1"},    {1124, "GCR_SDB_CONFIG"},     {1080, "GCR_CONFIG"},
        {kTfConfig, "TFCONFIG"},      {kTfControl, "TFCONTROL"}};
    std::vector<std::uint32_t> indices;
    // The indices keep the table's order, which is what lets values[i] be printed under the name
    // in kSystem[i].
    for (const auto& [index, name] : kSystem) {
        indices.push_back(index);
    }
    const std::vector<integer_variant> values =
        thread_.comms()->ReadRegisters(thread_.id(), indices);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // Values that did not arrive are written as 0, so the header has the same lines however
        // short the answer is.
        WriteHeaderLine(text, kSystem[i].second, i < values.size() ? values[i].to_uint64() : 0);
    }
    return text.str();
}

std::map<std::string, std::int32_t> mdhTCBregAccessor::GetCapabilities() {
    if (!CanConnect(thread_)) {
        return {};
    }
    const ThreadConnection connection(thread_, false);
    const std::uint32_t config = Read(kDrsegTcbConfig);
    const std::uint32_t funnel = Read(kTfConfig);
    const std::uint32_t a = ReadControl(tcb::kControlA);
    const std::uint32_t e = ReadControl(tcb::kControlE);
    // The chip flags come from the funnel's word and are 0 or 1 here. The buffer size hangs on bit
    // 21 of that word alone: 16777216 when set and 256 when clear.
    return {{"tcb_rev", static_cast<std::int32_t>(config & 0xF)},
            {"tcb_triggers", static_cast<std::int32_t>(Bits(config, 21, 4))},
            {"on_chip", static_cast<std::int32_t>(Bits(funnel, 5, 1))},
            {"off_chip", static_cast<std::int32_t>(Bits(funnel, 4, 1))},
            {"onchip_size", (funnel & (1u << 21)) != 0 ? 1 << 24 : 1 << 8},
            {"tracemodes", static_cast<std::int32_t>(Bits(a, 24, 2))},
            {"has_fdt", 1},
            {"msa_ldst", static_cast<std::int32_t>(e & 0x800000)}};
}

void mdhTCBregAccessor::SetReadPointer(std::uint32_t startEntry, std::uint32_t wordsPerEntry) {
    const std::uint32_t control = Read(kTfControl);
    std::uint64_t pointer = std::uint64_t{startEntry} * wordsPerEntry * 8;
    // After a wrap the oldest data lies at the write pointer, so the offset counts from there.
    // Entry 4 at 2 words is byte 64, and with a write pointer of 0x300 the read starts at 0x340.
    if ((control & 0x4000u) != 0) {
        pointer += Read(kTraceWritePointer);
    }
    Write(kTraceReadPointer, static_cast<std::uint32_t>(pointer));
    Write(kTfControl, Read(kTfControl) | 0x80010000u);
}

void mdhTCBregAccessor::BeginRead() {
    // Sets bits 17 and 18 together; EndRead is the counterpart.
    Write(kTfControl, Read(kTfControl) | 0x80060000u);
}

void mdhTCBregAccessor::EndRead() {
    // Both bits are cleared and bit 17 is set again, so the net change from BeginRead is that bit
    // 18 drops.
    Write(kTfControl, (Read(kTfControl) & ~0x60000u) | 0x80020000u);
}

std::int32_t mdhTCBregAccessor::ProbeWidth() {
    return static_cast<std::int32_t>(Bits(Read(kTfConfig), 6, 2));
}

void mdhTCBregAccessor::Calibrate(std::uint32_t n, bool flag) {
    // The count starts at bit 5 here. Without the flag bit 0, the one StartSystem sets, stays
    // clear: n = 3 gives 0x80008062. With it bits 0 and 4 are set too.
    Write(kTfControl, n * 32u + (flag ? 0x80008013u : 0x80008002u));
}

void mdhTCBregAccessor::InitCalibration(std::uint32_t n) {
    Write(kTfControl, n * 32u + 0x80008003u);
}

std::uint32_t mdhTCBregAccessor::EncodeFilters(std::uint32_t value, std::uint32_t,
                                               std::uint32_t tcWord) {
    // Bits 5 to 13 are cleared for the TC filter. The CPU word is not used, and bits 14 to 22 pass
    // through from the prepared value, where the EJTAG encoding clears them.
    std::uint32_t c = value & ~0x3FE0u;
    if (tcWord != 0) {
        c |= (1u << 13) | (((tcWord - 1) & 0xFFu) << 5);
    }
    return c;
}
