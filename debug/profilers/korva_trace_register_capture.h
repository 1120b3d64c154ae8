#pragma once

// The trace registers in force on a Korva core, taken into a register snapshot (and written
// back from one) through the core's register port: the TT registers of its hardware threads
// through the port's requests, the performance counter words as plain core words.

#include <cstdint>

class CKorvaRegPort;
class KorvaTraceRegisterSnapshot;

namespace korva_trace_counters {
constexpr std::uint32_t kCount0 = 0x0480FFE0;
constexpr std::uint32_t kCount1 = 0x0480FFE8;
constexpr std::uint32_t kChannel0 = 0x04830150;
constexpr std::uint32_t kChannel1 = 0x04830158;
constexpr std::uint32_t kICore0 = 0x0480FFD0;
constexpr std::uint32_t kICore1 = 0x0480FFD8;
// The Korva 2 cores (identifiers 0x1300 to 0x1302) have the channel and inner-core counters.
bool HasChannelCounters(std::uint32_t coreIdentifier);
} // namespace korva_trace_counters

// The way a capture reaches the trace registers of the core's hardware threads and its counter
// words.
class KorvaTraceRegisterAccess {
public:
    virtual ~KorvaTraceRegisterAccess() = default;
    // out is 0 when the read fails.
    virtual bool ReadTraceRegister(std::uint32_t thread, std::uint32_t number,
                                   std::uint32_t& out) = 0;
    virtual bool WriteTraceRegister(std::uint32_t thread, std::uint32_t number,
                                    std::uint32_t value) = 0;
    virtual bool ReadCounter(std::uint32_t address, std::uint32_t& value) = 0;
    virtual bool WriteCounter(std::uint32_t address, std::uint32_t value) = 0;
};

// Every register and word through the register port.
class KorvaPortTraceRegisterAccess : public KorvaTraceRegisterAccess {
public:
    explicit KorvaPortTraceRegisterAccess(CKorvaRegPort& port) : port_(&port) {}
    bool ReadTraceRegister(std::uint32_t thread, std::uint32_t number, std::uint32_t& out) override;
    bool WriteTraceRegister(std::uint32_t thread, std::uint32_t number,
                            std::uint32_t value) override;
    bool ReadCounter(std::uint32_t address, std::uint32_t& value) override;
    bool WriteCounter(std::uint32_t address, std::uint32_t value) override;

private:
    CKorvaRegPort* port_;
};

// GTEXEC of thread 0; TTEXEC and TTCTRL of threads 0 to 3, each of its own thread; PERF_CNT_0
// and PERF_CNT_1; with channel counters also PERF_CHANNEL_0, PERF_CHANNEL_1, PERF_ICORE_0 and
// PERF_ICORE_1, in that order. A register whose read fails reads 0, a counter word whose read
// fails keeps its value; VERSION_NO is left alone.
void CaptureRegisterSnapshot(CKorvaRegPort& port, KorvaTraceRegisterSnapshot& snapshot,
                             bool channelCounters);
// Writes the same registers and words back in the same order; whether every write succeeded
// (a failed one does not stop the others).
bool RestoreRegisterSnapshot(CKorvaRegPort& port, const KorvaTraceRegisterSnapshot& snapshot,
                             bool channelCounters);
// The same through any access.
void CaptureRegisterSnapshot(KorvaTraceRegisterAccess& access, KorvaTraceRegisterSnapshot& snapshot,
                             bool channelCounters);
bool RestoreRegisterSnapshot(KorvaTraceRegisterAccess& access,
                             const KorvaTraceRegisterSnapshot& snapshot, bool channelCounters);
