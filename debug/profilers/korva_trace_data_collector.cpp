/*
 * Runs a background thread that pulls bytes from a data source and appends them to the raw trace
 * file while the owner lets it capture. The owner's calls and the thread meet in one shared state:
 * the lock guards the capturing flag, the byte count and the write failure, and an atomic flag
 * asks the thread to end. The usual order is Start, which leaves the capture paused, then Resume
 * and Pause as needed, then Stop, which joins the thread. The two functors at the end are
 * ready-made sources, one reading a probe channel, the other a pair of words in core memory.
 */
#include "debug/profilers/korva_trace_data_collector.h"

#include "debug/interfaces/memory_access_results.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/thread_memory.h"
#include "debug/trace/korva_trace_register_snapshot.h"
#include "debug/trace/real_time_trace_configuration.h"
#include "foundation/numbers/target_address.h"
#include "foundation/os/timer.h"

#include <boost/thread/lock_guard.hpp>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <thread>
#include <utility>

namespace {

using CollectorGuard = boost::lock_guard<boost::recursive_mutex>;

constexpr std::chrono::milliseconds kIdleSourcePause{10};
constexpr std::chrono::milliseconds kUnopenedPause{1};
constexpr std::uint32_t kPortWordBytes = 4;

// The lock is released before the source is asked, so bytes of a read already under way when Pause
// returns are still written and counted.
bool IsCapturing(KorvaCollectorState& state) {
    CollectorGuard guard(state.lock);
    return state.capturing;
}

// One little-endian word of core memory, read through the thread; false when the read failed.
bool ReadPortWord(const LockedRef<CGenericThread>& thread, std::uint32_t address,
                  std::uint32_t& value) {
    std::uint8_t bytes[kPortWordBytes] = {};
    MemoryAccessOptions request;
    // The port's words change with every read: no host cache may answer.
    request.uncached = true;
    const auto held = thread.Acquire();
    if (!held->ReadMemoryChecked(TargetAddress(address, TargetAddress::kind_32), kPortWordBytes,
                                 bytes, request)
             .AllSucceeded()) {
        return false;
    }
    // Assembled by shifts, so the result does not depend on the host's byte order: bytes 78 56 34
    // 12 (hex) give 0x12345678.
    value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return true;
}

// Saturates at 2147483647, so that a very large vector does not turn into a negative size.
std::int32_t SizeOf(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(bytes.size(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace

CKorvaTraceDataCollector::CKorvaTraceDataCollector(const std::string& fileName,
                                                   const TraceDataSource& source) {
    state_.source = source;
    state_.fileName = fileName;
}

CKorvaTraceDataCollector::~CKorvaTraceDataCollector() {
    Stop();
}

// Answers true even if the raw file cannot be opened, because the opening happens later, on the
// new thread.
bool CKorvaTraceDataCollector::Start() {
    // The old thread works on the same state, so it is joined before the fields below are reset.
    Stop();
    {
        // The new thread idles until Resume. The byte count is left as it was, since Resume is
        // what sets it to zero.
        CollectorGuard guard(state_.lock);
        state_.capturing = false;
        state_.writeFailed = false;
    }
    state_.header.clear();
    // Stop left the flag set for the thread it ended; the new thread runs until the next Stop.
    state_.stopRequested = false;
    auto thread = std::make_unique<zel::background_thread>();
    // The thread gets the address of the member, which stays valid because the collector cannot be
    // copied and its destructor joins the thread.
    KorvaCollectorState* state = &state_;
    thread->start([state] { KorvaCollectorThread(*state); });
    thread_ = std::move(thread);
    return true;
}

void CKorvaTraceDataCollector::Stop() noexcept {
    if (!thread_) {
        return;
    }
    // The flag has to be up before the join, or the join would wait for a loop that has no reason
    // to end. The thread writes the header after its loop, so that work is over too once the join
    // returns.
    state_.stopRequested = true;
    try {
        Pause();
    } catch (...) {
        // The flag alone ends the loop.
    }
    try {
        thread_->join_and_get();
    } catch (...) {
        // Whatever ended the thread (the source's exception of any type) is no concern of the
        // owner that stops it.
    }
    // On the collector thread itself the object is kept, as it still belongs to the running
    // thread. HasThread then stays true until a Stop from another thread releases it.
    if (!thread_->on_worker()) {
        thread_.reset();
    }
}

// Counting starts again from 0 although the file is not truncated: after 4096 bytes, a Pause and a
// Resume, the count is 0 while new bytes go behind the first 4096. A failed write is remembered,
// so the collector stays paused here until Start clears the failure.
void CKorvaTraceDataCollector::Resume() {
    CollectorGuard guard(state_.lock);
    state_.byteCount = 0;
    state_.capturing = !state_.writeFailed;
}

void CKorvaTraceDataCollector::Pause() {
    CollectorGuard guard(state_.lock);
    state_.capturing = false;
}

// Count and flag are taken under one lock, so they belong to the same moment.
bool CKorvaTraceDataCollector::GetStatus(std::uint64_t& byteCount) {
    CollectorGuard guard(state_.lock);
    byteCount = state_.byteCount;
    return state_.capturing;
}

// Start clears the header and the thread writes it when it ends, so text has to be added after
// Start and before Stop to reach the file.
void CKorvaTraceDataCollector::AppendHeader(const std::string& text) {
    state_.header += text;
}

bool CKorvaTraceDataCollector::WriteFailed() {
    CollectorGuard guard(state_.lock);
    return state_.writeFailed;
}

void KorvaCollectorThread(KorvaCollectorState& state) {
    // Linux takes at most 15 characters plus the terminator for a thread name, and this one has
    // exactly 15; a longer name would be refused.
    pthread_setname_np(pthread_self(), "CollectorThread");
    MakeOutputDirectory(state.fileName);
    std::ofstream file(state.fileName, std::ios::binary | std::ios::trunc);
    if (file.is_open()) {
        while (!state.stopRequested) {
            if (!IsCapturing(state)) {
                // A paused thread gives up its time slice and looks again, so Resume needs no
                // wake-up signal.
                std::this_thread::yield();
                continue;
            }
            std::vector<std::uint8_t> bytes;
            // Nothing arrived: back to the stop check. The source itself pauses when it is idle;
            // one that did not would make this loop spin.
            if (state.source(bytes) == 0 || bytes.empty()) {
                continue;
            }
            // Written through at once, so that a failure shows on these bytes.
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            file.flush();
            // Taken only after the file work, so that Pause and GetStatus do not wait for the
            // disk.
            CollectorGuard guard(state.lock);
            if (!file) {
                state.writeFailed = true;
                state.capturing = false;
                break;
            }
            state.byteCount += bytes.size();
        }
    } else {
        // Nothing can be captured, but the header is the owner's to give until it stops the
        // collection: it is read only once the stop was asked for, as after a capture.
        while (!state.stopRequested) {
            zel::SleepMilliseconds(kUnopenedPause);
        }
    }
    if (!state.header.empty()) {
        WriteHeaderFile(state.fileName, state.header);
    }
}

namespace ChannelBasedAccess {

// With swapBytes, bytes 1 2 3 4 become 2 1 4 3; without it they become 3 4 1 2. The loop bounds
// add to i instead of subtracting from size, so sizes of 0 to 3 cannot wrap around.
void RearrangeChannelBytes(std::uint8_t* data, std::size_t size, bool swapBytes) {
    if (swapBytes) {
        for (std::size_t i = 0; i + 2 <= size; i += 2) {
            std::swap(data[i], data[i + 1]);
        }
        return;
    }
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::swap(data[i], data[i + 2]);
        std::swap(data[i + 1], data[i + 3]);
    }
}

DataCollectorFunctor::DataCollectorFunctor(const LockedRef<CGenericThread>& thread, bool swapBytes)
    : thread(thread), swapBytes(swapBytes) {}

std::int32_t DataCollectorFunctor::operator()(std::vector<std::uint8_t>& bytes) {
    bool ready = false;
    {
        const auto held = thread.Acquire();
        const CommsPtr& comms = held->comms();
        const STPID id = held->id();
        if (comms->ChannelDataReady(id, kTraceChannel, ready) && ready) {
            // The chunk is read straight into the tail of the vector, zeroed, and cut to what
            // arrived.
            const std::size_t before = bytes.size();
            bytes.resize(before + kChunkBytes, 0);
            std::uint8_t* chunk = bytes.data() + before;
            std::uint32_t count = 0;
            const bool read =
                comms->ReadChannel(id, kTraceChannel, kChunkBytes, count, chunk, false, 5000);
            // A failed read counts as 0 bytes, which takes the vector back to its earlier length;
            // the cap keeps a larger count from reaching past the chunk.
            const std::size_t size = read ? std::min<std::size_t>(count, kChunkBytes) : 0;
            RearrangeChannelBytes(chunk, size, swapBytes);
            bytes.resize(before + size);
        } else {
            // A failed query is handled like an idle channel, whatever it left in the flag.
            ready = false;
        }
    }
    // Sleeps after the block above has released the thread, so others can use it during the pause.
    if (!ready) {
        zel::SleepMilliseconds(kIdleSourcePause);
    }
    return SizeOf(bytes);
}

} // namespace ChannelBasedAccess

namespace DirectPortBasedAccess {

DataCollectorFunctor::DataCollectorFunctor(const LockedRef<CGenericThread>& thread)
    : thread(thread) {}

std::int32_t DataCollectorFunctor::operator()(std::vector<std::uint8_t>& bytes) {
    status = 0;
    // A status of 0x00200000 means data waits with no unit beyond the first; 0x00210000 means one
    // more waits. A failed read leaves the status 0 and counts as idle.
    const bool available = ReadPortWord(thread, kStatusWord, status) && (status >> 21 & 1u) != 0;
    if (!available) {
        zel::SleepMilliseconds(kIdleSourcePause);
        return SizeOf(bytes);
    }
    std::uint32_t word = 0;
    if (ReadPortWord(thread, kDataWord, word)) {
        // Each unit goes out low byte first, the upper unit before the lower: the word 0x12345678
        // gives 34 12 78 56.
        bytes.push_back(static_cast<std::uint8_t>(word >> 16));
        bytes.push_back(static_cast<std::uint8_t>(word >> 24));
        // With no further units reported, the word 0x00005678 adds just its zero unit, two bytes,
        // while 0x12345678 still adds all four.
        if ((status >> 16 & 0x1Fu) != 0 || (word >> 16) != 0) {
            bytes.push_back(static_cast<std::uint8_t>(word));
            bytes.push_back(static_cast<std::uint8_t>(word >> 8));
        }
    }
    return SizeOf(bytes);
}

} // namespace DirectPortBasedAccess
