#pragma once

// The trace methods of MIPS cores with trace hardware: PDtrace through a trace control block
// accessor, and iFlowtrace through the core's iFlowtrace registers or, on nanoMIPS cores, a
// memory-mapped block. Both program the hardware from the words the core holds, read the on-chip
// buffer as 64-bit words in host order (as pairs of 32-bit values, low half first), and write
// the core's block of the capture file.

#include "debug/threads/iflowtrace_access.h"
#include "debug/trace/tcb_register_accessor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGenericThread;

namespace targets {
namespace mips {
class config;
}
} // namespace targets

namespace mips_trace {

// Register-table indices the methods use.
enum : std::uint32_t {
    kPrid = 87,
    kConfig0 = 88,
    kConfig1 = 120,
    kConfig3 = 184,
    kConfig4 = 216,
    kConfig5 = 248,
    kConfig7 = 312,
    kGuestCtl1 = 210,
    kIfctl = 923,
    kIfctl2 = 926,
    kIflowReadPointer = 921,
    kIflowWritePointer = 922,
    kTcbSys = 1314,
    kGcrClSdbConfig = 1295,
    kIflowBlock = 16388,
};

// The most 64-bit words one buffer request moves.
constexpr std::uint32_t kWordsPerRequest = 512;

// Register access by index through the thread's comms, low 32 bits.
std::uint32_t ReadIndexed(CGenericThread& thread, std::uint32_t index);
void WriteIndexed(CGenericThread& thread, std::uint32_t index, std::uint32_t value);

// Whether the chosen bits of the register can be given the value's; the register holds its
// first value again afterwards, also when an access fails.
bool CanSetBits(CGenericThread& thread, std::uint32_t index, std::uint32_t value,
                std::uint32_t bits);
// Whether the bit of the register follows a write of the old value with it inverted; the old
// value is written back on every way out.
bool BitToggles(CGenericThread& thread, std::uint32_t index, std::uint32_t old, unsigned bit);
// The guest id bits GuestCtl1 implements; 0 without virtualisation. GuestCtl1 is restored on
// every way out.
std::int32_t GuestIdBitWidth(CGenericThread& thread, const targets::mips::config& core);

// 64-bit trace words as read into host order: on a big-endian core each 32-bit half is
// byte-swapped, otherwise the halves change places.
void PutWordsInHostOrder(std::vector<std::uint32_t>& halves, bool bigEndian);

} // namespace mips_trace

class PDTrace : public IMIPSTrace {
public:
    // core: the core's configuration; the accessor reaches its TCB.
    PDTrace(CGenericThread& thread, const targets::mips::config& core,
            std::unique_ptr<TCBregAccessor> accessor);

    void Start(bool system) override;
    void Stop(bool system) override;
    // Programs the TCB from the words the core holds; the text is not used.
    std::string Configure(const std::string& text, bool system) override;
    std::vector<std::uint32_t> Read(std::uint32_t count, std::uint32_t wordsPerEntry,
                                    bool setPointer, std::uint32_t startEntry) override;
    std::map<std::string, std::int32_t> GetCapabilities() override;
    std::int32_t GetNumEntries(std::uint32_t wordsPerEntry) override;
    std::string GetCaptureFileHeader(bool system) override;
    std::uint32_t GetTraceTypes() override;
    void InitCalibration(std::uint32_t n) override;
    void Calibrate(std::uint32_t n, bool flag) override;
    std::int32_t ProbeWidth() override;
    bool IsSystemBlock() override;

    // Configures from the given words.
    void ConfigureWords(const TraceConfigWords& words, bool system);
    bool enabled() const { return enabled_; }
    TCBregAccessor& accessor() { return *accessor_; }

private:
    std::uint32_t CoreIdentifier() const;

    CGenericThread& thread_;
    const targets::mips::config& core_;
    std::unique_ptr<TCBregAccessor> accessor_;
    bool enabled_ = false;
};

class IFlowTrace : public IMIPSTrace {
public:
    IFlowTrace(CGenericThread& thread, const targets::mips::config& core);

    void Start(bool system) override;
    void Stop(bool system) override;
    std::string Configure(const std::string& text, bool system) override;
    // count is a number of 64-bit words.
    std::vector<std::uint32_t> Read(std::uint32_t count, std::uint32_t wordsPerEntry,
                                    bool setPointer, std::uint32_t startEntry) override;
    std::map<std::string, std::int32_t> GetCapabilities() override;
    std::int32_t GetNumEntries(std::uint32_t wordsPerEntry) override;
    std::string GetCaptureFileHeader(bool system) override;
    std::uint32_t GetTraceTypes() override;
    std::int32_t ProbeWidth() override { return 3; }

    void ConfigureWords(const TraceConfigWords& words);
    std::int32_t BufferEntries(std::uint32_t wordsPerEntry);
    std::uint32_t cursor() const { return cursor_; }

private:
    bool MemoryMapped() const;
    std::uint32_t BlockAddress();
    std::uint32_t ReadBlock(std::uint32_t offset);
    void WriteBlock(std::uint32_t offset, std::uint32_t value);
    std::vector<std::uint32_t> ReadMapped(std::uint32_t count, std::uint32_t wordsPerEntry,
                                          bool setPointer);

    CGenericThread& thread_;
    const targets::mips::config& core_;
    std::uint32_t cursor_ = 0;
};

namespace mips_trace {

// The words the thread's core holds: its target context's, else a MIPS thread's own, else
// zeros.
TraceConfigWords CoreWords(CGenericThread& thread);

} // namespace mips_trace
