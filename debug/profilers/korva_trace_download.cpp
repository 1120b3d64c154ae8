/*
 * Copies a range of the probe's trace buffer into the raw file, then has the header saved and, if
 * a processed file is named, the text dump made. DownloadTraceData leads: it ends any earlier
 * transfer, fills the raw file and goes on only if that succeeded. The raw file comes over UDP
 * when the user setting asks for it, with the channel as the fallback; both paths write through
 * the same file writer, which is emptied between them. The probe is reached through an interface,
 * and messages on the progress report what happens.
 */
#include "debug/profilers/korva_trace_download.h"

#include "debug/comms/comms.h"
#include "debug/threads/generic_thread.h"
#include "debug/trace/real_time_trace_configuration.h"
#include "foundation/log/logger.h"
#include "foundation/settings/user_config.h"
#include "foundation/text/strings.h"
#include "protocol/client/device_services.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const char* const downloading_text = "Downloading Trace Data...";
const char* const open_failed_format =
    "XQTrace: Failed to open file '%s' for writing dump data: %s";
const char* const testing_udp_text = "Testing UDP transfer with partial download...";
const char* const attempting_udp_text = "Attempting to download data using UDP...";
const char* const partial_done_text = "Partial download succeeded - downloading remainder...";
const char* const udp_failed_text = "UDP transfer failed, falling back to channels...";
const char* const udp_stop_failed_text = "Failed to stop UDP transfer.";
const char* const creating_dump_text = "Creating processed debug file...";
const char* const cache_failed_format = "failed to open file \"%s\"";

const char* const profiler_section = "Profiler";
const char* const fast_transfer_key = "FastTransfer";

// A writer whose position 0 is another writer's position base: the second UDP request's
// offsets count from its own start, which lies behind the first request's bytes.
class OffsetWriter : public XQTrace::Writer {
public:
    // Seeks at once, so that a transfer that writes before its first Seek also lands behind the
    // first request's bytes. The inner writer is held by reference and must outlive this one.
    OffsetWriter(XQTrace::Writer& inner, std::uint64_t base) : inner_(inner), base_(base) {
        inner_.Seek(base_);
    }
    void Seek(std::uint64_t position) override { inner_.Seek(base_ + position); }
    void Write(const void* bytes, std::size_t count) override { inner_.Write(bytes, count); }

private:
    XQTrace::Writer& inner_;
    std::uint64_t base_;
};

// The multiplexer's weights are 32-bit: both halved until the larger fits, their ratio kept.
void FitWeights(std::uint64_t& first, std::uint64_t& second) {
    // For a length of 0xFFFFFFFF the parts are 0x100000 and 0xFFEFFFFF; one halving makes them
    // 0x80000 and 0x7FF7FFFF, which both fit.
    const std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    while (first > most || second > most) {
        first >>= 1;
        second >>= 1;
    }
}

bool UdpTransfer(TraceDownloadProbe& probe, XQTrace::Writer& writer, std::uint32_t start,
                 std::uint32_t length, zel::progress& download) {
    namespace kd = korva_trace_download;
    // A length of 0x280000 is split into 0x100000 and 0x180000. Up to and including 0x100000 the
    // rest is 0 and a single request does it all.
    const std::uint32_t first = length <= kd::kFirstUdpRequest ? length : kd::kFirstUdpRequest;
    const std::uint32_t rest = length - first;
    std::uint64_t firstWeight = first;
    std::uint64_t restWeight = rest;
    FitWeights(firstWeight, restWeight);
    zel::progress_multiplexer parts(download);
    // Each part weighs as much as its bytes, so the progress moves evenly: with 0x280000 bytes the
    // first request fills 40 percent.
    zel::progress& partP = *parts.AddClient(static_cast<std::int32_t>(firstWeight));
    zel::progress& partQ = *parts.AddClient(static_cast<std::int32_t>(restWeight));
    download.info(rest != 0 ? testing_udp_text : attempting_udp_text);
    if (!probe.CollectTracePackets(kd::kUdpFirstPort, kd::kUdpEndPort, start, first, partP,
                                   writer)) {
        return false;
    }
    if (rest == 0) {
        return true;
    }
    download.info(partial_done_text);
    // Source and target move on by the same amount: the request starts first bytes later in the
    // buffer, and its offset 0 is position first in the file.
    OffsetWriter behind(writer, first);
    return probe.CollectTracePackets(kd::kUdpFirstPort, kd::kUdpEndPort, start + first, rest, partQ,
                                     behind);
}

bool ChannelTransfer(TraceDownloadProbe& probe, XQTrace::Writer& writer, std::uint32_t start,
                     std::uint32_t length, zel::progress& download) {
    namespace kd = korva_trace_download;
    // The order matters: bytes left from earlier use are drained before the dump is asked for,
    // otherwise they would end up in the file and in the received count. The first step that fails
    // skips the ones after it.
    return probe.DrainChannel(kd::kChannel, kd::kDrainLimit) &&
           probe.DumpTraceData(kd::kChannel, start, length) &&
           ReadChannelToWriter(probe, writer, length, download);
}

// The raw file written: over UDP when the user chose it, else (or when UDP fails) over the
// channel.
bool WriteRawFile(TraceDownloadProbe& probe, const std::string& rawFile, std::uint32_t start,
                  std::uint32_t length, zel::progress& download) {
    FileTraceWriter writer(rawFile);
    if (!writer) {
        // Saved before anything else is called, since formatting the message could change errno.
        const int error = errno;
        download.info(zel::format_text(open_failed_format, rawFile.c_str(), std::strerror(error)));
        return false;
    }
    if (korva_trace_download::FastTransferSelected()) {
        if (UdpTransfer(probe, writer, start, length, download)) {
            writer.Close();
            return true;
        }
        download.info(udp_failed_text);
        // The probe may still be sending after a failed UDP transfer, so it is told to stop before
        // the channel dump begins; if that fails, the channel is not tried.
        if (!StopTraceDump(probe)) {
            download.info(udp_stop_failed_text);
            return false;
        }
        // UDP data may already lie at various offsets, so the channel path starts with an empty
        // file.
        writer.Restart();
        if (!writer) {
            return false;
        }
    }
    const bool done = ChannelTransfer(probe, writer, start, length, download);
    writer.Close();
    return done;
}

} // namespace

FileTraceWriter::FileTraceWriter(const std::string& fileName)
    : fileName_(fileName), out_(fileName, std::ios::binary | std::ios::trunc) {}

void FileTraceWriter::Seek(std::uint64_t position) {
    out_.seekp(static_cast<std::streamoff>(position));
}

void FileTraceWriter::Write(const void* bytes, std::size_t count) {
    out_.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
}

void FileTraceWriter::Restart() {
    // The error state is cleared after the close because closing can itself set it, for instance
    // when buffered bytes cannot be written.
    out_.close();
    out_.clear();
    out_.open(fileName_, std::ios::binary | std::ios::trunc);
}

void FileTraceWriter::Close() {
    // Closing a stream without an open file would set its fail bit, so a repeated Close does
    // nothing.
    if (out_.is_open()) {
        out_.close();
    }
}

TraceDownloadProbe::~TraceDownloadProbe() = default;

CommsTraceDownloadProbe::CommsTraceDownloadProbe(CGenericComms& comms, const STPID& thread)
    : comms_(comms), thread_(thread) {}

// The thread's comms must exist and outlive this object, which keeps a reference to it; the
// thread's id is copied.
CommsTraceDownloadProbe::CommsTraceDownloadProbe(CGenericThread& thread)
    : CommsTraceDownloadProbe(*thread.comms(), thread.id()) {}

bool CommsTraceDownloadProbe::DumpTraceData(std::uint32_t channel, std::uint32_t start,
                                            std::uint32_t length) {
    // Dumps and UDP transfers are addressed to the probe alone, while the channel calls below pass
    // the whole thread id.
    return comms_.DumpXQTraceData(thread_.corePart.probe, channel, start, length);
}

bool CommsTraceDownloadProbe::CollectTracePackets(std::uint16_t firstPort, std::uint16_t endPort,
                                                  std::uint32_t start, std::uint32_t length,
                                                  zel::progress& progress,
                                                  XQTrace::Writer& writer) {
    return comms_.CollectXQTracePackets(thread_.corePart.probe, firstPort, endPort, start, length,
                                        progress, writer);
}

bool CommsTraceDownloadProbe::DrainChannel(std::uint32_t channel, std::uint64_t limit) {
    return comms_.DrainChannel(thread_, channel, limit);
}

bool CommsTraceDownloadProbe::ReadChannel(std::uint32_t channel, std::uint32_t size,
                                          std::uint32_t& count, void* buffer, bool wait,
                                          std::uint32_t timeoutMs) {
    return comms_.ReadChannel(thread_, channel, size, count, buffer, wait, timeoutMs);
}

bool korva_trace_download::FastTransferSelected() {
    // An unreadable setting means the channel path, so a settings problem does not stop a
    // download.
    try {
        return zel::persistence::user_config_section(profiler_section)
                   .get_uint32(fast_transfer_key, 0) != 0;
    } catch (const zel::persistence::error&) {
        return false;
    }
}

bool StopTraceDump(TraceDownloadProbe& probe) {
    return probe.DumpTraceData(0, 0, 0);
}

bool ReadChannelToWriter(TraceDownloadProbe& probe, XQTrace::Writer& writer, std::uint32_t length,
                         zel::progress& progress) {
    namespace kd = korva_trace_download;
    std::uint64_t received = 0;
    std::vector<std::uint8_t> block(kd::kChannelBlock);
    for (;;) {
        std::uint32_t count = 0;
        // The checks follow the read, so a complete transfer ends with one read more: 0x50000
        // bytes may come as 0x40000 and 0x10000, and the third read finds the channel empty or has
        // its block dropped. A length of 0 leaves here as well, before the division below.
        if (!probe.ReadChannel(kd::kChannel, kd::kChannelBlock, count, block.data(), false,
                               kd::kChannelTimeoutMs) ||
            !progress.should_continue() || count == 0 || received >= length) {
            break;
        }
        received += count;
        writer.Write(block.data(), count);
        // Computed in floating point, since received times 100 is divided by a length that is
        // usually larger than one block's share.
        progress.set_percentage(static_cast<double>(received) * 100.0 /
                                static_cast<double>(length));
    }
    // For a length of 0x12345 exactly 0x12340 bytes must have come; fewer or more count as
    // failure, and so does a transfer cancelled early. A length below 16 expects none.
    return received == (length & ~std::uint32_t{15});
}

void DownloadTraceData(TraceDownloadProbe& probe, CRealTimeTraceConfiguration& configuration,
                       std::uint32_t start, std::uint32_t length, zel::progress& progress,
                       const std::function<bool(const std::string&)>& saveHeader) {
    const std::string rawFile = configuration.FileName();
    const std::string processedFile = configuration.processedFileName;
    zel::progress_multiplexer parts(progress);
    // Without a processed file the dump weighs 0 and the download takes the whole progress;
    // otherwise each has half.
    zel::progress& download = *parts.AddClient(1);
    zel::progress& dump = *parts.AddClient(processedFile.empty() ? 0 : 1);
    download.info(downloading_text);

    // The stop comes first, so that a dump still running does not mix its bytes with this one. If
    // either step fails, neither header nor text dump is made.
    if (!StopTraceDump(probe) || !WriteRawFile(probe, rawFile, start, length, download)) {
        return;
    }
    // The answer is not used: the text dump goes ahead whether or not the header was saved.
    saveHeader(rawFile);
    if (processedFile.empty()) {
        return;
    }
    // The text dump is made from the raw file just written, so that file has to be opened as the
    // configuration's cache before Dump.
    if (!configuration.OpenCache(rawFile)) {
        progress.info(zel::format_text(cache_failed_format, rawFile.c_str()));
        return;
    }
    dump.info(creating_dump_text);
    configuration.Dump(processedFile, std::string(), dump);
}
