#pragma once

// The download of a trace that a probe captured into its own buffer: a byte range of the buffer
// copied into the raw trace file of a configuration, over the probe's UDP trace transfer (fast,
// but it may fail) or over probe channel 4, then the register header beside the raw file and,
// when the configuration names one, the text dump of the raw file.

#include "debug/comms/xq_trace_writer.h"
#include "debug/targets/stpid.h"
#include "foundation/base/bool_testable.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace zel {
class progress;
}

class CGenericComms;
class CGenericThread;
class CRealTimeTraceConfiguration;

// The raw file of a download, opened for binary writing and truncated when made.
class FileTraceWriter : public XQTrace::Writer, public zel::bool_testable<FileTraceWriter> {
public:
    explicit FileTraceWriter(const std::string& fileName);

    bool boolean_test() const { return out_.good(); }
    void Seek(std::uint64_t position) override;
    void Write(const void* bytes, std::size_t count) override;
    // Empties the file and writes from its start again: what a failed transfer left in it must
    // not stay in front of, or between, the bytes of the next one.
    void Restart();
    void Close();

private:
    std::string fileName_;
    std::ofstream out_;
};

// What a download asks of the probe that holds the trace.
class TraceDownloadProbe {
public:
    virtual ~TraceDownloadProbe();
    // Sends length bytes of the buffer from start into the channel; a length of 0 ends a dump
    // or UDP transfer still in progress.
    virtual bool DumpTraceData(std::uint32_t channel, std::uint32_t start,
                               std::uint32_t length) = 0;
    // The UDP transfer of length bytes from start into the writer, its offsets counted from the
    // writer's position 0; true when the whole length arrived.
    virtual bool CollectTracePackets(std::uint16_t firstPort, std::uint16_t endPort,
                                     std::uint32_t start, std::uint32_t length,
                                     zel::progress& progress, XQTrace::Writer& writer) = 0;
    // Reads and drops what the channel holds, at most limit bytes.
    virtual bool DrainChannel(std::uint32_t channel, std::uint64_t limit) = 0;
    virtual bool ReadChannel(std::uint32_t channel, std::uint32_t size, std::uint32_t& count,
                             void* buffer, bool wait, std::uint32_t timeoutMs) = 0;
};

// The probe of a thread, reached through its comms.
class CommsTraceDownloadProbe : public TraceDownloadProbe {
public:
    CommsTraceDownloadProbe(CGenericComms& comms, const STPID& thread);
    explicit CommsTraceDownloadProbe(CGenericThread& thread);

    bool DumpTraceData(std::uint32_t channel, std::uint32_t start, std::uint32_t length) override;
    bool CollectTracePackets(std::uint16_t firstPort, std::uint16_t endPort, std::uint32_t start,
                             std::uint32_t length, zel::progress& progress,
                             XQTrace::Writer& writer) override;
    bool DrainChannel(std::uint32_t channel, std::uint64_t limit) override;
    bool ReadChannel(std::uint32_t channel, std::uint32_t size, std::uint32_t& count, void* buffer,
                     bool wait, std::uint32_t timeoutMs) override;

private:
    CGenericComms& comms_;
    STPID thread_;
};

namespace korva_trace_download {
// The channel the probe's dumps arrive on, and the bounds of the channel path.
constexpr std::uint32_t kChannel = 4;
constexpr std::uint64_t kDrainLimit = 0x300000;
constexpr std::uint32_t kChannelBlock = 0x40000;
constexpr std::uint32_t kChannelTimeoutMs = 5000;
// The first UDP request moves at most this much, so that a failing UDP path shows before most
// of the data was asked for.
constexpr std::uint32_t kFirstUdpRequest = 0x100000;
// The port range the UDP transfer listens on, passed on unchanged.
constexpr std::uint16_t kUdpFirstPort = 1001;
constexpr std::uint16_t kUdpEndPort = 2000;

// The per-user setting that selects the UDP transfer first: section "Profiler", key
// "FastTransfer", anything but 0 (missing, or a section that cannot be read, counts as 0).
bool FastTransferSelected();
} // namespace korva_trace_download

// Ends a dump or UDP transfer the probe may still be running.
bool StopTraceDump(TraceDownloadProbe& probe);

// Appends what channel 4 brings to the writer, a block at a time, until the channel is empty,
// the progress says stop, or length bytes came (a block after that is dropped). True when
// exactly length rounded down to 16 bytes came.
bool ReadChannelToWriter(TraceDownloadProbe& probe, XQTrace::Writer& writer, std::uint32_t length,
                         zel::progress& progress);

// Copies length bytes from start of the probe's buffer into the configuration's raw file, then
// has saveHeader write the header beside it (given the raw file's name) and dumps the raw file
// to the configuration's processed file when one is named. Nothing is thrown: the messages on
// the progress and the files written tell how it went.
void DownloadTraceData(TraceDownloadProbe& probe, CRealTimeTraceConfiguration& configuration,
                       std::uint32_t start, std::uint32_t length, zel::progress& progress,
                       const std::function<bool(const std::string&)>& saveHeader);
