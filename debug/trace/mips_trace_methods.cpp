/*
 * Operates the two MIPS trace methods on a connected core: it turns configuration words into
 * control register values, starts and stops capture, and reads back the captured words and a text
 * header. PDTrace reaches its control registers through an accessor, while IFlowTrace uses indexed
 * registers and, on nanoMIPS cores, a memory-mapped block. Configuring an enabled core leaves the
 * capture bit clear, so Start has to come afterwards. Several queries find out what the hardware
 * supports by writing a register, reading it back and restoring it, so they touch the target
 * although they look like plain reads.
 */
#include "debug/trace/mips_trace_methods.h"

#include "debug/comms/comms.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/threads/target_thread_context.h"
#include "targets/mips_config.h"

#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

// The on-chip buffer is memory type 32, read from address 0; the memory-mapped block type 0.
constexpr std::uint32_t kTraceBuffer = 32;
constexpr std::uint32_t kPlainMemory = 0;

// The result is 0 or 1, ready to be shifted into a register field. The bit number must be below
// 32.
std::uint32_t BitOf(std::uint32_t word, unsigned bit) {
    return (word >> bit) & 1u;
}

// A word the configuration does not have reads as 0, so a short list behaves as if its remaining
// settings were off.
std::uint32_t WordAt(const TraceConfigWords& words, std::size_t index) {
    return index < words.size() ? words[index] : 0;
}

// Reads count 64-bit words of the buffer at address, in requests of at most 512 words.
void ReadBuffer(CGenericThread& thread, std::uint32_t memoryType, std::uint64_t address,
                std::uint32_t* into, std::uint64_t words) {
    // One buffer word is 8 bytes on the target and two elements of into, so into must have room
    // for words * 2. A read of 1200 words goes out as 512, 512 and 176.
    while (words > 0) {
        const std::uint64_t part = words < mips_trace::kWordsPerRequest
                                       ? words
                                       : std::uint64_t{mips_trace::kWordsPerRequest};
        std::uint64_t moved = 0;
        thread.comms()->ReadDataBuffer(thread.id(), memoryType,
                                       TargetAddress(address, thread.addressKind()), part * 8, into,
                                       4, moved, 0);
        into += part * 2;
        words -= part;
        // The trace buffer is read at address 0 each time; the position comes from the read
        // pointer that callers set up beforehand. Other memory has to be stepped through by
        // address.
        if (memoryType != kTraceBuffer) {
            address += part * 8;
        }
    }
}

// Writes the register back to its first value when it leaves scope.
class register_restore {
public:
    // Only remembers the value, so it must be created before the register is changed. Copies are
    // forbidden because each would write the register back.
    register_restore(CGenericThread& thread, std::uint32_t index, std::uint32_t value)
        : thread_(thread), index_(index), value_(value) {}
    register_restore(const register_restore&) = delete;
    register_restore& operator=(const register_restore&) = delete;
    ~register_restore() {
        if (!armed_) {
            return;
        }
        // A destructor that throws ends the program, and this one may run while another exception
        // is unwinding.
        try {
            mips_trace::WriteIndexed(thread_, index_, value_);
        } catch (const std::exception&) {
            // The failure that brought us here is the one the caller sees.
        }
    }
    // Writes back now, letting a failure of that write pass out.
    void Restore() {
        // Disarmed before the write, so that a write that throws is not tried again by the
        // destructor.
        armed_ = false;
        mips_trace::WriteIndexed(thread_, index_, value_);
    }

private:
    CGenericThread& thread_;
    std::uint32_t index_;
    std::uint32_t value_;
    bool armed_ = true;
};

void WriteLine(std::ostream& text, const char* name, std::uint64_t value) {
    WriteHeaderLine(text, name, value);
}

// A core register for the capture text; one the thread cannot read is written as 0.
std::uint32_t CoreRegister(CGenericThread& thread, std::uint32_t index) {
    const std::vector<integer_variant> values = thread.comms()->ReadRegisters(thread.id(), {index});
    return values.empty() || !values[0].valid() ? 0
                                                : static_cast<std::uint32_t>(values[0].to_uint64());
}

} // namespace

namespace mips_trace {

// An empty answer reads as 0, and a value wider than 32 bits loses its upper part.
std::uint32_t ReadIndexed(CGenericThread& thread, std::uint32_t index) {
    const std::vector<integer_variant> values = thread.comms()->ReadRegisters(thread.id(), {index});
    return values.empty() ? 0 : static_cast<std::uint32_t>(values[0].to_uint64());
}

void WriteIndexed(CGenericThread& thread, std::uint32_t index, std::uint32_t value) {
    thread.comms()->WriteRegisters(thread.id(), {index}, {integer_variant(value)});
}

// Tells whether the chosen bits can hold the given value by trying it. With bit 3 asked for and a
// register reading 0x5, it writes 0xD and answers true only if bit 3 reads back set.
bool CanSetBits(CGenericThread& thread, std::uint32_t index, std::uint32_t value,
                std::uint32_t bits) {
    const std::uint32_t first = ReadIndexed(thread, index);
    // Bits that already hold the value prove the point without a write to the target.
    if ((first & bits) == (value & bits)) {
        return true;
    }
    register_restore restore(thread, index, first);
    WriteIndexed(thread, index, (first & ~bits) | (value & bits));
    const std::uint32_t back = ReadIndexed(thread, index);
    // Restored explicitly before the answer, so that a failed write-back reaches the caller
    // instead of being swallowed by the destructor.
    restore.Restore();
    return (back & bits) == (value & bits);
}

// old must be the register's present value, because it is what gets written back at the end.
// Unlike CanSetBits this writes in every case, since it asks whether the bit can change at all.
bool BitToggles(CGenericThread& thread, std::uint32_t index, std::uint32_t old, unsigned bit) {
    register_restore restore(thread, index, old);
    WriteIndexed(thread, index, old ^ (1u << bit));
    const std::uint32_t back = ReadIndexed(thread, index);
    restore.Restore();
    return BitOf(back, bit) != BitOf(old, bit);
}

std::int32_t GuestIdBitWidth(CGenericThread& thread, const targets::mips::config& core) {
    // Without bit 23 of Config3 there is no guest support, and the guest register is not touched.
    if (BitOf(core.config_register(3), 23) == 0) {
        return 0;
    }
    const std::uint32_t saved = ReadIndexed(thread, kGuestCtl1);
    register_restore restore(thread, kGuestCtl1, saved);
    // Writes ones to the whole 8-bit ID field; the bits the core does not implement do not stick.
    // A read back of 0x07 in the field means a width of 3.
    WriteIndexed(thread, kGuestCtl1, saved | 0xFFu);
    const std::uint32_t back = ReadIndexed(thread, kGuestCtl1);
    restore.Restore();
    return __builtin_popcount(back & 0xFFu);
}

// Leaves the upper half of every 64-bit word at the even index. From a little-endian core
// {0x55667788, 0x11223344} becomes {0x11223344, 0x55667788}; from a big-endian one the halves are
// already in that order and only their bytes are turned. An odd last element is left alone.
void PutWordsInHostOrder(std::vector<std::uint32_t>& halves, bool bigEndian) {
    for (std::size_t i = 0; i + 1 < halves.size(); i += 2) {
        if (bigEndian) {
            halves[i] = __builtin_bswap32(halves[i]);
            halves[i + 1] = __builtin_bswap32(halves[i + 1]);
        } else {
            std::swap(halves[i], halves[i + 1]);
        }
    }
}

// Returns a copy, so later changes to the configuration do not reach the caller. A thread with
// neither a target context nor MIPS defaults gets all zeros, which PDTrace takes as trace not
// enabled.
TraceConfigWords CoreWords(CGenericThread& thread) {
    if (const TargetThreadContext* context = thread.targetContext()) {
        return context->traceConfiguration;
    }
    // A core without a target keeps its words itself.
    if (const auto* mips = dynamic_cast<const CThreadMIPS*>(&thread)) {
        return mips->DefaultTraceConfiguration();
    }
    return TraceConfigWords(kTraceConfigWordCount, 0);
}

} // namespace mips_trace

// ---- PDtrace ----

PDTrace::PDTrace(CGenericThread& thread, const targets::mips::config& core,
                 std::unique_ptr<TCBregAccessor> accessor)
    : thread_(thread), core_(core), accessor_(std::move(accessor)) {}

// Takes bits 23-8 of PRId, the company and processor fields, and drops the revision: 0x0001A820
// gives 0x01A8.
std::uint32_t PDTrace::CoreIdentifier() const {
    return (core_.prid() >> 8) & 0xFFFFu;
}

void PDTrace::Start(bool system) {
    const ThreadConnection connection(thread_, false);
    if (!connection.IsConnected()) {
        return;
    }
    if (system) {
        accessor_->StartSystem();
        return;
    }
    // Clears bit 14 and sets bits 31, 15 and 0, keeping the rest of the configuration: 0x4100
    // becomes 0x80008101. Bit 0 is the one that Stop clears, and bit 31 goes along with every
    // write of this register here.
    const std::uint32_t b = accessor_->ReadControl(tcb::kControlB);
    accessor_->WriteControl(tcb::kControlB, (b & ~0x4000u) | 0x80008001u);
}

void PDTrace::Stop(bool system) {
    const ThreadConnection connection(thread_, false);
    if (!connection.IsConnected()) {
        return;
    }
    if (system) {
        accessor_->StopSystem();
        return;
    }
    const std::uint32_t b = accessor_->ReadControl(tcb::kControlB);
    accessor_->WriteControl(tcb::kControlB, (b & ~1u) | 0x80000000u);
    // Once capture is off, bit 0 of control A is dropped and raised again in two separate writes,
    // so it ends as ConfigureWords left it. This is done only when the last configuration enabled
    // the trace.
    if (enabled_) {
        const std::uint32_t a = accessor_->ReadControl(tcb::kControlA);
        accessor_->WriteControl(tcb::kControlA, a & ~1u);
        accessor_->WriteControl(tcb::kControlA, accessor_->ReadControl(tcb::kControlA) | 1u);
    }
}

// The text argument is ignored; the settings come from the words the core holds now. The returned
// message is always empty.
std::string PDTrace::Configure(const std::string&, bool system) {
    ConfigureWords(mips_trace::CoreWords(thread_), system);
    return std::string();
}

// Stores enabled_ even on the system path, because Stop and GetCaptureFileHeader depend on it
// later. A configuration that is not enabled writes no control register of the core.
void PDTrace::ConfigureWords(const TraceConfigWords& w, bool system) {
    const ThreadConnection connection(thread_, false);
    if (!connection.IsConnected()) {
        return;
    }
    const std::uint32_t w0 = WordAt(w, 0);
    const std::uint32_t w1 = WordAt(w, 1);
    const std::uint32_t w4 = WordAt(w, 4);
    const std::uint32_t w5 = WordAt(w, 5);
    const std::uint32_t w6 = WordAt(w, 6);
    enabled_ = BitOf(w0, 15) != 0;
    // Three bits of word 4: 0x00050002 gives a ratio of 5.
    const std::uint32_t ratio = (w4 >> 16) & 7u;
    if (system) {
        accessor_->ConfigureSystem(w, ratio, BitOf(w0, 1), BitOf(w0, 20));
        return;
    }
    if (!enabled_) {
        return;
    }
    accessor_->ReadControl(tcb::kControlA);
    const std::uint32_t oldB = accessor_->ReadControl(tcb::kControlB);
    const std::uint32_t oldC = accessor_->ReadControl(tcb::kControlC);
    const std::uint32_t oldD = accessor_->ReadControl(tcb::kControlD);
    const std::uint32_t oldE = accessor_->ReadControl(tcb::kControlE);

    // Control A is built from the words alone; unlike in B, C, D and E, nothing of its old value
    // goes in.
    std::uint32_t a =
        BitOf(w0, 15) | (BitOf(w0, 7) << 1) | (BitOf(w0, 8) << 2) | (BitOf(w0, 9) << 3);
    // Word 6 is the wanted value plus one, which leaves 0 free to mean no particular value; that
    // case sets bit 4 instead. A word of 3 puts 2 into bits 12-5, giving 0x40.
    if (w6 == 0) {
        a |= 1u << 4;
    } else {
        a |= ((w6 - 1) & 0xFFu) << 5;
    }
    // Word 4 is split between two places: its low three bits go to bits 22-20 and the next two to
    // bits 31-30. 0x1A therefore contributes 0xC0200000.
    a |= (BitOf(w0, 5) << 13) | (BitOf(w0, 2) << 14) | (BitOf(w0, 3) << 15) | (BitOf(w0, 4) << 16) |
         (BitOf(w0, 6) << 17) | (BitOf(w0, 0) << 18) | (BitOf(w0, 12) << 19) | ((w4 & 7u) << 20) |
         (BitOf(w0, 26) << 27) | (BitOf(w0, 27) << 28) | (((w4 >> 3) & 3u) << 30);
    accessor_->WriteControl(tcb::kControlA, a);

    const auto coreNumber = static_cast<std::uint32_t>(thread_.id().corePart.core);
    // Set when any of bits 7, 8 and 9 of word 0 is, the same three that went into bits 1-3 of
    // control A.
    const std::uint32_t anyMiss = (w0 & 0x380u) != 0 ? 1u : 0u;
    // Bit 0 is not among the bits kept or set, so this write leaves capture off until Start.
    const std::uint32_t b = (oldB & 0x7C0003F8u) | (coreNumber << 3) | 0x80008000u |
                            (BitOf(w0, 20) << 1) | (BitOf(w0, 11) << 2) | (ratio << 8) |
                            (anyMiss << 11) | (BitOf(w0, 1) << 12) | (BitOf(w0, 19) << 17);
    accessor_->WriteControl(tcb::kControlB, b);

    // Keeps bits 4-1 of the old value. Bit 13 of word 0 goes in inverted, so a clear setting sets
    // bit 23.
    const std::uint32_t prepared =
        (oldC & 0x1Eu) | ((BitOf(w0, 13) ^ 1u) << 23) | (((w5 >> 1) & 0xFu) << 24);
    // The accessor adds the filters to the prepared value first, and bit 0 is joined on
    // afterwards.
    const std::uint32_t c =
        accessor_->EncodeFilters(prepared, WordAt(w, 8), WordAt(w, 7)) | BitOf(w0, 10);
    accessor_->WriteControl(tcb::kControlC, c);

    accessor_->WriteControl(tcb::kControlD, tcb::ControlD(oldD, w1));

    // The mask clears bits 5-1, which are filled again from word 0, and bits 21-14, which stay
    // zero when no guest is chosen.
    std::uint32_t e = oldE & ~0x3FC03Eu;
    e |= (BitOf(w0, 21) << 1) | (BitOf(w0, 22) << 2) | (BitOf(w0, 23) << 3) | (BitOf(w0, 24) << 4) |
         (BitOf(w0, 25) << 5) | (BitOf(w0, 28) << 24);
    // A specific guest sets every bit but 22; for all guests bit 22 stays as it was.
    if (WordAt(w, 9) != 0) {
        e = ~(1u << 22);
    }
    accessor_->WriteControl(tcb::kControlE, e);
}

// Takes count in entries and returns two 32-bit halves per 64-bit word. Asking for 10 entries of 2
// words when 4 entries are there reads 8 words and returns 16 halves. Without setPointer,
// startEntry is ignored and reading goes on from where the pointer stands.
std::vector<std::uint32_t> PDTrace::Read(std::uint32_t count, std::uint32_t wordsPerEntry,
                                         bool setPointer, std::uint32_t startEntry) {
    if (count == 0 || wordsPerEntry == 0) {
        return {};
    }
    const ThreadConnection connection(thread_, false);
    if (!connection.IsConnected()) {
        return {};
    }
    // Never more words than the buffer holds.
    const std::int32_t entries = accessor_->GetNumEntries(wordsPerEntry);
    const std::uint64_t bounded = entries <= 0 ? 0 : static_cast<std::uint64_t>(entries);
    const std::uint64_t wanted = std::uint64_t{count} < bounded ? std::uint64_t{count} : bounded;
    const std::uint64_t words = wanted * wordsPerEntry;
    // Nothing to read ends here, before BeginRead, so the accessor is not put into reading for
    // nothing.
    if (words == 0) {
        return {};
    }
    // The pointer is set and the data fetched between BeginRead and EndRead; keep that order.
    accessor_->BeginRead();
    if (setPointer) {
        accessor_->SetReadPointer(startEntry, wordsPerEntry);
    }
    std::vector<std::uint32_t> halves(words * 2, 0);
    ReadBuffer(thread_, kTraceBuffer, 0, halves.data(), words);
    accessor_->EndRead();
    mips_trace::PutWordsInHostOrder(halves, core_.is_big_endian());
    return halves;
}

std::map<std::string, std::int32_t> PDTrace::GetCapabilities() {
    const ThreadConnection connection(thread_, false);
    if (!connection.IsConnected()) {
        return {};
    }
    std::map<std::string, std::int32_t> capabilities = accessor_->GetCapabilities();
    capabilities["fdt_req_no_pc"] = CoreIdentifier() == 0x01A8 ? 1 : 0;
    return capabilities;
}

std::int32_t PDTrace::GetNumEntries(std::uint32_t wordsPerEntry) {
    const ThreadConnection connection(thread_, false);
    if (!connection.IsConnected()) {
        return 0;
    }
    return accessor_->GetNumEntries(wordsPerEntry);
}

// Reading a header is not passive: for an enabled core the guest ID width is probed by briefly
// changing a register.
std::string PDTrace::GetCaptureFileHeader(bool system) {
    const ThreadConnection connection(thread_, false);
    if (!connection.IsConnected()) {
        return std::string();
    }
    if (system) {
        return accessor_->GetCaptureFileHeader();
    }
    const bool mdh = CoreIdentifier() == 0x01B0;
    // For a core whose trace is not enabled no register is read. The lines are still written, with
    // 0, so the set of names does not depend on the state.
    const bool on = enabled_;
    std::ostringstream text;
    text << "[section 1]\n" << (mdh ? "VERSION=5.0\n" : "VERSION=4.0\n");
    text << "Core=" << thread_.id().corePart.core << "\n";
    if (mdh) {
        WriteLine(text, "GCR_CL_SDB_CONFIG",
                  on ? CoreRegister(thread_, mips_trace::kGcrClSdbConfig) : 0);
    }
    static const std::pair<const char*, std::uint32_t> kControls[] = {
        {"TCBCONTROLA", tcb::kControlA},
        {"TCBCONTROLB", tcb::kControlB},
        {"TCBCONTROLC", tcb::kControlC},
        {"TCBCONTROLD", tcb::kControlD},
        {"TCBCONTROLE", tcb::kControlE}};
    for (const auto& [name, number] : kControls) {
        WriteLine(text, name, on ? accessor_->ReadControl(number) : 0);
    }
    WriteLine(text, "TCBCONFIG", on ? accessor_->ReadTcbRegister(tcb::kConfig) : 0);
    static const std::pair<const char*, std::uint32_t> kCore[] = {
        {"CONFIG", mips_trace::kConfig0},  {"CONFIG1", mips_trace::kConfig1},
        {"CONFIG3", mips_trace::kConfig3}, {"CONFIG4", mips_trace::kConfig4},
        {"CONFIG5", mips_trace::kConfig5}, {"CONFIG7", mips_trace::kConfig7},
        {"PRID", mips_trace::kPrid}};
    for (const auto& [name, index] : kCore) {
        WriteLine(text, name, on ? CoreRegister(thread_, index) : 0);
    }
    // These two registers belong to iFlowtrace, so they are written as 0; the iFlowtrace header
    // does the same for the TCB names.
    WriteLine(text, "IFCTL", 0);
    WriteLine(text, "IFCTL2", 0);
    WriteLine(text, "TCBSYS", on ? CoreRegister(thread_, mips_trace::kTcbSys) : 0);
    WriteLine(text, "guestIDBitWidth",
              on ? static_cast<std::uint32_t>(mips_trace::GuestIdBitWidth(thread_, core_)) : 0);
    return text.str();
}

// This method and the four after it pass straight to the accessor without opening a connection
// here.
std::uint32_t PDTrace::GetTraceTypes() {
    return accessor_->GetTraceTypes();
}

void PDTrace::InitCalibration(std::uint32_t n) {
    accessor_->InitCalibration(n);
}

void PDTrace::Calibrate(std::uint32_t n, bool flag) {
    accessor_->Calibrate(n, flag);
}

std::int32_t PDTrace::ProbeWidth() {
    return accessor_->ProbeWidth();
}

bool PDTrace::IsSystemBlock() {
    return accessor_->IsSystemBlock();
}

// ---- iFlowtrace ----

IFlowTrace::IFlowTrace(CGenericThread& thread, const targets::mips::config& core)
    : thread_(thread), core_(core) {}

// Decides between two ways to reach the buffer. When mapped, the block holds the buffer's start at
// offset 0, the write pointer at 4 and a size code at 8; otherwise the pointers are registers and
// the data is read as trace memory.
bool IFlowTrace::MemoryMapped() const {
    return core_.is_nanomips();
}

// An address below 512 MiB is moved into the uncached kseg1 window, so 0x1F000000 becomes
// 0xBF000000; a higher one is used as it is. The register is read again on each call.
std::uint32_t IFlowTrace::BlockAddress() {
    const std::uint32_t address = mips_trace::ReadIndexed(thread_, mips_trace::kIflowBlock);
    return address <= 0x1FFFFFFFu ? (address | 0xA0000000u) : address;
}

std::uint32_t IFlowTrace::ReadBlock(std::uint32_t offset) {
    return tcb::ReadFourBytes(thread_, kPlainMemory, std::uint64_t{BlockAddress()} + offset,
                              core_.is_big_endian());
}

void IFlowTrace::WriteBlock(std::uint32_t offset, std::uint32_t value) {
    tcb::WriteFourBytes(thread_, kPlainMemory, std::uint64_t{BlockAddress()} + offset,
                        core_.is_big_endian(), value);
}

// Puts the write pointer back to the beginning before enabling, so a new trace does not continue
// behind the old one. Bit 0 of IFCTL is set in either case, and bit 1 follows bit 14 of word 0.
void IFlowTrace::Start(bool) {
    const ThreadConnection connection(thread_, false);
    if (MemoryMapped()) {
        WriteBlock(4, ReadBlock(0));
    } else {
        mips_trace::WriteIndexed(thread_, mips_trace::kIflowWritePointer, 0);
    }
    const TraceConfigWords words = mips_trace::CoreWords(thread_);
    const std::uint32_t ifctl = mips_trace::ReadIndexed(thread_, mips_trace::kIfctl);
    mips_trace::WriteIndexed(thread_, mips_trace::kIfctl,
                             BitOf(WordAt(words, 0), 14) != 0 ? (ifctl | 3u)
                                                              : ((ifctl & ~2u) | 1u));
}

void IFlowTrace::Stop(bool) {
    const ThreadConnection connection(thread_, false);
    // Clears the two bits Start works with and keeps the rest, so the configuration survives a
    // stop.
    mips_trace::WriteIndexed(thread_, mips_trace::kIfctl,
                             mips_trace::ReadIndexed(thread_, mips_trace::kIfctl) & ~3u);
}

std::string IFlowTrace::Configure(const std::string&, bool) {
    ConfigureWords(mips_trace::CoreWords(thread_));
    return std::string();
}

void IFlowTrace::ConfigureWords(const TraceConfigWords& w) {
    const ThreadConnection connection(thread_, false);
    const std::uint32_t w0 = WordAt(w, 0);
    const std::uint32_t w4 = WordAt(w, 4);
    const std::uint32_t w5 = WordAt(w, 5);
    const std::uint32_t w6 = WordAt(w, 6);
    // IFCTL is built from zero, with nothing of its old value kept. Bits 1-0 are not set anywhere
    // below, so configuring also turns a running trace off.
    std::uint32_t i = 0;
    if (BitOf(w0, 13) != 0) {
        i |= (1u << 9) | (BitOf(w0, 9) << 10) | (BitOf(w0, 16) << 11) | (BitOf(w0, 17) << 12) |
             (BitOf(w5, 0) << 13) | (BitOf(w0, 18) << 14);
        // This setting needs bit 13 as well, so it is set here even when bit 0 of word 5 is clear.
        if (BitOf(w5, 1) != 0) {
            i |= (1u << 13) | (1u << 15);
        }
        const std::uint32_t ifctl2 = mips_trace::ReadIndexed(thread_, mips_trace::kIfctl2);
        mips_trace::WriteIndexed(thread_, mips_trace::kIfctl2,
                                 (ifctl2 & ~0xC00u) | ((WordAt(w, 2) & 3u) << 10));
    }
    // Read again, because the block above may just have changed bits 11-10. The mask covers only
    // bits 9-0, so a value of 2 stored there as 0x800 survives unless a guest is chosen, which
    // replaces the whole register.
    std::uint32_t ifctl2 = mips_trace::ReadIndexed(thread_, mips_trace::kIfctl2);
    ifctl2 = (ifctl2 & ~0x3FFu) | (BitOf(w0, 26) << 9);
    // A specific guest sets every bit but 0; for all guests bits 8-0 stay clear.
    if (WordAt(w, 9) != 0) {
        ifctl2 = 0xFFFFFFFEu;
    }
    mips_trace::WriteIndexed(thread_, mips_trace::kIfctl2, ifctl2);
    const std::uint32_t ratio = (w4 >> 16) & 7u;
    i |= BitOf(w0, 0) << 2;
    // Word 6 is again a value plus one, and 0 leaves the match off. A word of 3 sets bit 18 and
    // puts 2 into bits 26-19, giving 0x140000.
    if (w6 != 0) {
        i |= (1u << 18) | (((w6 - 1) & 0xFFu) << 19);
    }
    // The ratio does not fit in one field: its low bit goes to bit 4 and the upper two to bits
    // 30-29. A ratio of 5 becomes 0x40000010.
    i |= ((w4 & 0xFu) << 5) | ((ratio & 1u) << 4) | (((ratio >> 1) & 3u) << 29) |
         (BitOf(w0, 20) << 3);
    mips_trace::WriteIndexed(thread_, mips_trace::kIfctl, i);
}

// The capacity of the buffer, whatever has been captured so far. An entry size of 0 gives 0.
std::int32_t IFlowTrace::BufferEntries(std::uint32_t wordsPerEntry) {
    if (wordsPerEntry == 0) {
        return 0;
    }
    if (MemoryMapped()) {
        // A code of 11 means 4096 bytes, which is 512 words of 8 bytes.
        const std::uint32_t code = ReadBlock(8);
        // 2^(code + 1) bytes; a buffer past the 32-bit space holds nothing usable.
        const std::uint64_t bytes = code + 1 > 31 ? 0 : std::uint64_t{1} << (code + 1);
        return tcb::EntriesIn(bytes, wordsPerEntry);
    }
    const std::uint32_t saved = mips_trace::ReadIndexed(thread_, mips_trace::kIflowReadPointer);
    // The read pointer goes back to where it was on every way out.
    register_restore restore(thread_, mips_trace::kIflowReadPointer, saved);
    // The register keeps only the address bits the buffer has, so it reads back the highest
    // position. If that is 0xFF8, the last 8-byte word starts at 4088, and the one added below
    // counts that word too, making 512.
    mips_trace::WriteIndexed(thread_, mips_trace::kIflowReadPointer, 0x7FFFFFFFu);
    const std::uint32_t maximum = mips_trace::ReadIndexed(thread_, mips_trace::kIflowReadPointer);
    restore.Restore();
    return tcb::EntriesIn(maximum, wordsPerEntry) + 1;
}

std::int32_t IFlowTrace::GetNumEntries(std::uint32_t wordsPerEntry) {
    if (wordsPerEntry == 0) {
        return 0;
    }
    const ThreadConnection connection(thread_, false);
    // Stopped first so that the write pointer holds still while it is read. The trace does not
    // resume by itself, and Start resets the pointer, so read the data before starting again.
    Stop(true);
    std::uint32_t d = 0;
    bool wrapped = false;
    if (MemoryMapped()) {
        const std::uint32_t start = ReadBlock(0);
        const std::uint32_t writePointer = ReadBlock(4);
        // A write pointer before the start of the buffer cannot be turned into a length, so it
        // counts as empty.
        if (writePointer < start) {
            return 0;
        }
        d = writePointer - start;
        // Bit 0 of the pointer marks a buffer that has wrapped. With a start of 0x1000, a pointer
        // of 0x1101 leaves 0x101, and the whole buffer counts as filled. The register form uses
        // bit 31 for the same purpose.
        wrapped = BitOf(d, 0) != 0;
    } else {
        d = mips_trace::ReadIndexed(thread_, mips_trace::kIflowWritePointer);
        wrapped = BitOf(d, 31) != 0;
    }
    if (wrapped) {
        return BufferEntries(wordsPerEntry);
    }
    const std::int32_t entries = tcb::EntriesIn(d, wordsPerEntry);
    if (MemoryMapped()) {
        // Never more than the buffer holds.
        const std::int32_t most = BufferEntries(wordsPerEntry);
        return entries < most ? entries : most;
    }
    return entries;
}

// Here count is in 64-bit words, not in entries as in PDTrace. The entry size matters only to the
// mapped read, which uses it to cut its requests.
std::vector<std::uint32_t> IFlowTrace::Read(std::uint32_t count, std::uint32_t wordsPerEntry,
                                            bool setPointer, std::uint32_t) {
    if (count == 0) {
        return {};
    }
    const ThreadConnection connection(thread_, false);
    if (!connection.IsConnected()) {
        return {};
    }
    std::vector<std::uint32_t> halves;
    if (MemoryMapped()) {
        halves = ReadMapped(count, wordsPerEntry, setPointer);
    } else {
        if (setPointer) {
            // After a wrap the oldest data lies at the write pointer, so reading starts there
            // without the flag: 0x80000120 gives 0x120. Before a wrap the oldest data is at 0.
            const std::uint32_t p =
                mips_trace::ReadIndexed(thread_, mips_trace::kIflowWritePointer);
            mips_trace::WriteIndexed(thread_, mips_trace::kIflowReadPointer,
                                     BitOf(p, 31) != 0 ? (p & 0x7FFFFFFFu) : 0u);
        }
        halves.assign(std::uint64_t{count} * 2, 0);
        ReadBuffer(thread_, kTraceBuffer, 0, halves.data(), count);
    }
    mips_trace::PutWordsInHostOrder(halves, core_.is_big_endian());
    return halves;
}

std::vector<std::uint32_t> IFlowTrace::ReadMapped(std::uint32_t count, std::uint32_t wordsPerEntry,
                                                  bool setPointer) {
    const std::uint32_t start = ReadBlock(0);
    if (setPointer) {
        const std::uint32_t writePointer = ReadBlock(4);
        // cursor_ lives on between calls, so a read without setPointer carries on where the last
        // one ended. With setPointer it goes to the oldest word: the write pointer after a wrap,
        // otherwise the start.
        cursor_ = BitOf(writePointer, 0) != 0 ? (writePointer & ~1u) : start;
    }
    // Computed in 64 bits, since a buffer that ends at the top of the 32-bit space would otherwise
    // wrap to a small number.
    const std::uint64_t end = std::uint64_t{start} + std::uint64_t(BufferEntries(1)) * 8;
    const std::uint64_t entryBytes = std::uint64_t{wordsPerEntry == 0 ? 1 : wordsPerEntry} * 8;
    std::vector<std::uint32_t> halves;
    std::uint64_t wanted = count;
    // A buffer of no whole word, or a cursor outside it, has nothing to read.
    if (end <= start || cursor_ < start || cursor_ >= end) {
        return halves;
    }
    while (wanted > 0) {
        // n counts words and covers whole entries where possible. With 40 bytes left and entries
        // of 16, it is 4 words; the next pass finds 8 bytes, less than an entry, and reads them as
        // 1 word before wrapping.
        const std::uint64_t room = end - cursor_;
        std::uint64_t n = (room / entryBytes) * (entryBytes / 8);
        if (n == 0) {
            // Less than one entry before the end: read up to the end, then wrap.
            n = room / 8;
        }
        if (n > mips_trace::kWordsPerRequest) {
            n = mips_trace::kWordsPerRequest;
        }
        if (n > wanted) {
            n = wanted;
        }
        // Less than one word is left before the end. The retry from the start is sure to get
        // further, because the check above let through only buffers with at least one whole word.
        if (n == 0) {
            cursor_ = start;
            continue;
        }
        // Memory below 512 MiB is read through the uncached window, memory above it at its own
        // address: a request stops at that line, so that no part of it is read through the
        // window's continuation in kseg2 (a word across the line goes as one request).
        constexpr std::uint64_t kWindowEnd = 0x20000000;
        // From 0x1FFFFFF0 a request for 4 words is cut to 2, and the next pass starts exactly at
        // 0x20000000.
        if (cursor_ < kWindowEnd && cursor_ + n * 8 > kWindowEnd && (kWindowEnd - cursor_) >= 8) {
            n = (kWindowEnd - cursor_) / 8;
        }
        // Growing may move the data, so the target pointer is formed anew from this offset on each
        // pass.
        const std::size_t at = halves.size();
        halves.resize(at + n * 2, 0);
        // Only this copy is moved into the window; cursor_ keeps the plain address, which is what
        // start and end are compared with.
        std::uint32_t address = cursor_;
        if (address <= 0x1FFFFFFFu) {
            address |= 0xA0000000u;
        }
        std::uint64_t moved = 0;
        thread_.comms()->ReadDataBuffer(thread_.id(), kPlainMemory,
                                        TargetAddress(address, thread_.addressKind()), n * 8,
                                        halves.data() + at, 4, moved, 0);
        wanted -= n;
        cursor_ += static_cast<std::uint32_t>(n * 8);
        // Wraps here too, so a later call finds the cursor inside the buffer.
        if (cursor_ >= end) {
            cursor_ = start;
        }
    }
    return halves;
}

// Each feature is tried on the hardware, and CanSetBits puts the register back every time, so the
// probes do not disturb one another.
std::map<std::string, std::int32_t> IFlowTrace::GetCapabilities() {
    const ThreadConnection connection(thread_, false);
    if (!connection.IsConnected()) {
        return {};
    }
    using mips_trace::CanSetBits;
    const bool offChip = CanSetBits(thread_, mips_trace::kIfctl, 1u << 3, 1u << 3);
    // Bit 3 selects off-chip tracing. If it cannot be set there is only the on-chip buffer; if it
    // can, on-chip is present only when the bit can be cleared again.
    const bool onChip = offChip ? CanSetBits(thread_, mips_trace::kIfctl, 0, 1u << 3) : true;
    const bool utm = CanSetBits(thread_, mips_trace::kIfctl2, 1u << 9, 1u << 9);
    const bool fdt = CanSetBits(thread_, mips_trace::kIfctl, 1u << 13, 1u << 13);
    // The revision is bits 17-16 plus 2, so a field of 1 reports 3.
    const std::uint32_t ifctl = mips_trace::ReadIndexed(thread_, mips_trace::kIfctl);
    return {{"off_chip", offChip ? 1 : 0},
            {"on_chip", onChip ? 1 : 0},
            {"iFlow_UTM_En", utm ? 1 : 0},
            {"tracemodes", 0},
            {"has_fdt", fdt ? 1 : 0},
            {"fdt_req_no_pc", 1},
            {"tcb_rev", static_cast<std::int32_t>(((ifctl >> 16) & 3u) + 2)}};
}

std::uint32_t IFlowTrace::GetTraceTypes() {
    const ThreadConnection connection(thread_, false);
    const std::uint32_t ifctl = mips_trace::ReadIndexed(thread_, mips_trace::kIfctl);
    std::uint32_t types = 0;
    // A bit that toggles means both destinations, 3. One that is stuck tells which is there: 2
    // when set, for off-chip, and 1 when clear, for on-chip.
    if (mips_trace::BitToggles(thread_, mips_trace::kIfctl, ifctl, 3)) {
        types = 3;
    } else {
        types = BitOf(ifctl, 3) != 0 ? 2 : 1;
    }
    // These are the upper ratio bits that ConfigureWords fills. If both can be set, bits 21-19 are
    // reported, otherwise bit 19 alone.
    const bool ratios = mips_trace::CanSetBits(thread_, mips_trace::kIfctl, 3u << 29, 3u << 29);
    return types | (ratios ? 0x380000u : 0x80000u);
}

std::string IFlowTrace::GetCaptureFileHeader(bool) {
    const ThreadConnection connection(thread_, false);
    std::ostringstream text;
    text << "[section 1]\nVERSION=4.0\nCore=" << thread_.id().corePart.core << "\n";
    // iFlowtrace has no such registers; the names are kept with 0 so that both methods' headers
    // carry them.
    for (const char* name :
         {"TCBCONTROLA", "TCBCONTROLB", "TCBCONTROLC", "TCBCONTROLD", "TCBCONTROLE", "TCBCONFIG"}) {
        WriteLine(text, name, 0);
    }
    static const std::pair<const char*, std::uint32_t> kCore[] = {
        {"CONFIG", mips_trace::kConfig0},  {"CONFIG1", mips_trace::kConfig1},
        {"CONFIG3", mips_trace::kConfig3}, {"CONFIG4", mips_trace::kConfig4},
        {"CONFIG5", mips_trace::kConfig5}, {"CONFIG7", mips_trace::kConfig7},
        {"PRID", mips_trace::kPrid},       {"IFCTL", mips_trace::kIfctl},
        {"IFCTL2", mips_trace::kIfctl2},   {"TCBSYS", mips_trace::kTcbSys}};
    // Read whether or not the trace has been configured, unlike the header of PDTrace, which shows
    // 0 until it is enabled.
    for (const auto& [name, index] : kCore) {
        WriteLine(text, name, mips_trace::ReadIndexed(thread_, index));
    }
    WriteLine(text, "guestIDBitWidth",
              static_cast<std::uint32_t>(mips_trace::GuestIdBitWidth(thread_, core_)));
    text << "[section 2]\n[section 3]\n";
    return text.str();
}
