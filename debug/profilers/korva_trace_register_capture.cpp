/*
 * Copies the trace registers of four hardware threads and the performance counters into a
 * snapshot, and writes a snapshot back. One list, built by Sources, ties every snapshot word to
 * its register or counter address; capture and restore both walk it, so they cover the same words
 * in the same order. The overloads that take a port wrap it in an access object and pass on to
 * those working on the access interface.
 */
#include "debug/profilers/korva_trace_register_capture.h"

#include "debug/profilers/korva_register_port.h"
#include "debug/trace/korva_trace_register_snapshot.h"

#include <vector>

namespace {

using Snapshot = KorvaTraceRegisterSnapshot;
namespace regs = korva_trace_registers;
namespace counters = korva_trace_counters;

// One register of the snapshot: a trace register of a hardware thread, or a counter word.
struct Source {
    Snapshot::Word word;
    std::uint32_t thread;
    std::uint32_t traceRegister;
    // 0 marks a trace register, found by thread and number; any other value is the address of a
    // counter, and those two fields are then ignored.
    std::uint32_t counterAddress;
};

// The order of the list is also the order of the writes on restore: GTEXEC, then TTEXEC before
// TTCTRL for each thread, then the counters. Capture and restore need the same channelCounters
// value to cover the same words.
std::vector<Source> Sources(bool channelCounters) {
    std::vector<Source> sources = {{Snapshot::GTEXEC, 0, regs::kGTEXEC, 0}};
    for (std::uint32_t t = 0; t < 4; ++t) {
        // The snapshot keeps two words per thread, TTCTRL and then TTEXEC: thread 3 has them at
        // TTCTRL_T0 + 6 and + 7. A change to the order of the Word values has to be matched here.
        const unsigned base = Snapshot::TTCTRL_T0 + 2 * t;
        sources.push_back({static_cast<Snapshot::Word>(base + 1), t, regs::kTTEXEC, 0});
        sources.push_back({static_cast<Snapshot::Word>(base), t, regs::kTTCTRL, 0});
    }
    sources.push_back({Snapshot::PERF_CNT_0, 0, 0, counters::kCount0});
    sources.push_back({Snapshot::PERF_CNT_1, 0, 0, counters::kCount1});
    if (channelCounters) {
        sources.push_back({Snapshot::PERF_CHANNEL_0, 0, 0, counters::kChannel0});
        sources.push_back({Snapshot::PERF_CHANNEL_1, 0, 0, counters::kChannel1});
        sources.push_back({Snapshot::PERF_ICORE_0, 0, 0, counters::kICore0});
        sources.push_back({Snapshot::PERF_ICORE_1, 0, 0, counters::kICore1});
    }
    return sources;
}

} // namespace

namespace korva_trace_counters {

// Both ends belong to the range: 0x1302 has the channel counters, 0x1303 does not.
bool HasChannelCounters(std::uint32_t coreIdentifier) {
    return coreIdentifier >= 0x1300 && coreIdentifier <= 0x1302;
}

} // namespace korva_trace_counters

bool KorvaPortTraceRegisterAccess::ReadTraceRegister(std::uint32_t thread, std::uint32_t number,
                                                     std::uint32_t& out) {
    return regs::Read(*port_, thread, number, out);
}

bool KorvaPortTraceRegisterAccess::WriteTraceRegister(std::uint32_t thread, std::uint32_t number,
                                                      std::uint32_t value) {
    return regs::Write(*port_, thread, number, value);
}

// Counters are plain words of core memory, so they bypass the request and data ports that the
// trace registers go through.
bool KorvaPortTraceRegisterAccess::ReadCounter(std::uint32_t address, std::uint32_t& value) {
    return port_->ReadWord(address, value);
}

bool KorvaPortTraceRegisterAccess::WriteCounter(std::uint32_t address, std::uint32_t value) {
    return port_->WriteWord(address, value);
}

void CaptureRegisterSnapshot(CKorvaRegPort& port, Snapshot& snapshot, bool channelCounters) {
    KorvaPortTraceRegisterAccess access(port);
    CaptureRegisterSnapshot(access, snapshot, channelCounters);
}

bool RestoreRegisterSnapshot(CKorvaRegPort& port, const Snapshot& snapshot, bool channelCounters) {
    KorvaPortTraceRegisterAccess access(port);
    return RestoreRegisterSnapshot(access, snapshot, channelCounters);
}

void CaptureRegisterSnapshot(KorvaTraceRegisterAccess& access, Snapshot& snapshot,
                             bool channelCounters) {
    for (const Source& source : Sources(channelCounters)) {
        std::uint32_t value = 0;
        if (source.counterAddress == 0) {
            // The result is not checked: through the port a failed read gives 0, and that 0 is
            // stored.
            access.ReadTraceRegister(source.thread, source.traceRegister, value);
            snapshot.words[source.word] = value;
        } else if (access.ReadCounter(source.counterAddress, value)) {
            snapshot.words[source.word] = value;
        }
    }
}

bool RestoreRegisterSnapshot(KorvaTraceRegisterAccess& access, const Snapshot& snapshot,
                             bool channelCounters) {
    bool all = true;
    for (const Source& source : Sources(channelCounters)) {
        const std::uint32_t value = snapshot.words[source.word];
        // The write is made before the results are combined, so one failure does not keep the
        // remaining registers from being written; the answer is true only if all writes succeeded.
        const bool written =
            source.counterAddress == 0
                ? access.WriteTraceRegister(source.thread, source.traceRegister, value)
                : access.WriteCounter(source.counterAddress, value);
        all = all && written;
    }
    return all;
}
