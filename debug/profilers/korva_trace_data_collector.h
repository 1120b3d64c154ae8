#pragma once

// The collector of a Korva core's streamed trace: a background thread ("CollectorThread") copies
// every byte a data source delivers into the raw trace file while the owner lets it capture, and
// writes the header text beside the file (as its ".hdr" file) when it ends. The source is a
// functor chosen by the owner: probe channel 4, or the trace port's words in core memory.
//
// The byte count is 64-bit, so that a capture past 2 GiB keeps counting; a 32-bit answer
// saturates. Only bytes the file took are counted, and a failed write ends the capture: the
// collector then reports itself paused, with WriteFailed set. When the raw file cannot be opened
// the thread captures nothing and waits for the stop to write the header.

#include "debug/facade/vorn.h"
#include "debug/targets/trace_data_collector.h"
#include "foundation/base/background_thread.h"

#include <boost/function.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGenericThread;

// Appends the bytes that arrived to the vector; answers the vector's size.
using TraceDataSource = boost::function<std::int32_t(std::vector<std::uint8_t>&)>;

// What the owner's thread and the collector thread share.
struct KorvaCollectorState {
    TraceDataSource source;
    // Guards capturing, byteCount and writeFailed.
    boost::recursive_mutex lock;
    std::atomic<bool> stopRequested{false};
    bool capturing = false;
    std::string fileName;
    std::string header;
    std::uint64_t byteCount = 0;
    bool writeFailed = false;
};

class CKorvaTraceDataCollector : public CTraceDataCollector {
public:
    CKorvaTraceDataCollector(const std::string& fileName, const TraceDataSource& source);
    ~CKorvaTraceDataCollector() override;
    CKorvaTraceDataCollector(const CKorvaTraceDataCollector&) = delete;
    CKorvaTraceDataCollector& operator=(const CKorvaTraceDataCollector&) = delete;

    // Stops a thread started before, then starts a new one, paused; the raw file is truncated
    // and the header cleared. A collector can be started again after it was stopped.
    bool Start() override;
    // Ends the thread and waits for it; what ended it (the source's exception) is dropped.
    // Without a running thread it does nothing.
    void Stop() noexcept override;
    void Resume() override;
    void Pause() override;
    bool GetStatus(std::uint64_t& byteCount) override;
    void AppendHeader(const std::string& text) override;

    // A write to the raw file failed and ended the capture.
    bool WriteFailed();
    // Whether a thread was started and has not been stopped yet.
    bool HasThread() const { return thread_ != nullptr; }
    // The running thread's end, for an owner that waits with a deadline; null without one.
    zel::latch* Finished() { return thread_ ? &thread_->finished() : nullptr; }

private:
    KorvaCollectorState state_;
    std::unique_ptr<zel::background_thread> thread_;
};

// The body of the collector thread.
void KorvaCollectorThread(KorvaCollectorState& state);

namespace ChannelBasedAccess {

constexpr std::uint32_t kTraceChannel = 4;
constexpr std::uint32_t kChunkBytes = 1024;

// Puts channel bytes into the raw file's order: swapBytes exchanges the two bytes of every
// 16-bit unit, otherwise the two 16-bit halves of every 32-bit unit are exchanged; the bytes of
// an incomplete last unit stay as they are.
void RearrangeChannelBytes(std::uint8_t* data, std::size_t size, bool swapBytes);

// Reads at most one chunk of channel 4 of the thread, without waiting; an idle channel costs a
// pause of 10 ms. The reference's lock is held only while the thread is asked.
struct DataCollectorFunctor {
    DataCollectorFunctor(const LockedRef<CGenericThread>& thread, bool swapBytes);
    std::int32_t operator()(std::vector<std::uint8_t>& bytes);

    LockedRef<CGenericThread> thread;
    bool swapBytes;
};

} // namespace ChannelBasedAccess

namespace DirectPortBasedAccess {

// The trace port's words in core memory (little-endian): the status (bit 21 set while data
// waits, bits 16-20 the 16-bit units waiting beyond the first) and the data word (the first
// unit in bits 16-31, the second in bits 0-15).
constexpr std::uint32_t kStatusWord = 0x87FFFF30;
constexpr std::uint32_t kDataWord = 0x87FFFF34;

// Polls the status word; while data waits, takes the data word's first unit (bits 16-23, then
// 24-31) and, when more units wait or that unit is not zero, its second (bits 0-7, then 8-15).
// An idle port costs a pause of 10 ms.
struct DataCollectorFunctor {
    explicit DataCollectorFunctor(const LockedRef<CGenericThread>& thread);
    std::int32_t operator()(std::vector<std::uint8_t>& bytes);

    LockedRef<CGenericThread> thread;
    // The status word read last.
    std::uint32_t status = 0;
};

} // namespace DirectPortBasedAccess
