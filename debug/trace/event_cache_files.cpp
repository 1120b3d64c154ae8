#include "debug/trace/event_cache_files.h"

#include "debug/trace/korva_trace_words.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <istream>
#include <iterator>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <unistd.h>

namespace {

using RealTimeTraceEventHelpers::kTraceThreads;

constexpr std::uint32_t kCacheNoValue = std::numeric_limits<std::uint32_t>::max();

// One number of an index file: white space, an optional "-" and decimal digits, up to the next
// white space. Anything else, a value past 64 bits or the end of the stream fails.
bool ReadCacheNumber(std::istream& in, bool& negative, std::uint64_t& magnitude) {
    std::string token;
    if (!(in >> token)) {
        return false;
    }
    negative = token[0] == '-';
    const std::size_t first = negative ? 1 : 0;
    if (token.size() == first || token.size() - first > 20) {
        return false;
    }
    magnitude = 0;
    for (std::size_t i = first; i < token.size(); ++i) {
        const char c = token[i];
        if (c < '0' || c > '9') {
            return false;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return false;
        }
        magnitude = magnitude * 10 + digit;
    }
    return true;
}

template <typename T>
bool ReadCacheUnsigned(std::istream& in, std::uint64_t highest, T& value) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ReadCacheNumber(in, negative, magnitude) || (negative && magnitude != 0) ||
        magnitude > highest) {
        return false;
    }
    value = static_cast<T>(magnitude);
    return true;
}

template <typename T>
bool ReadCacheSigned(std::istream& in, std::int64_t lowest, std::int64_t highest, T& value) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ReadCacheNumber(in, negative, magnitude)) {
        return false;
    }
    constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
    std::int64_t v = 0;
    if (!negative) {
        if (magnitude > kLargest) {
            return false;
        }
        v = static_cast<std::int64_t>(magnitude);
    } else {
        if (magnitude > kLargest + 1) {
            return false;
        }
        v = magnitude == kLargest + 1 ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude);
    }
    if (v < lowest || v > highest) {
        return false;
    }
    value = static_cast<T>(v);
    return true;
}

// The bytes of the stream not read yet: a bound for every count and length read from it.
std::uint64_t CacheRest(std::istream& in, std::int64_t fileSize) {
    const std::streamoff at = in.tellg();
    return at < 0 || at > fileSize ? 0 : static_cast<std::uint64_t>(fileSize - at);
}

// A count of items of at least a byte each: within the 32-bit index and the stream's rest.
bool ReadCacheCount(std::istream& in, std::int64_t fileSize, std::uint32_t& count) {
    return ReadCacheUnsigned(
        in, std::min<std::uint64_t>(kCacheNoValue - 1, CacheRest(in, fileSize)), count);
}

std::int64_t CacheStreamSize(std::istream& in) {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    return size < 0 ? 0 : static_cast<std::int64_t>(size);
}

std::string CacheListPath(const std::string& directory, const char* name, unsigned traceThread) {
    return directory.empty() ? std::string() : directory + "/" + name + std::to_string(traceThread);
}

} // namespace

namespace RealTimeTraceEventHelpers {

ThreadTraceData::ThreadTraceData(unsigned traceThread, const std::string& directory,
                                 std::uint32_t timeStamp)
    : traceThread_(traceThread),
      packets_(timeStamp, CacheListPath(directory, "event_packets", traceThread)),
      contexts_(timeStamp, CacheListPath(directory, "context_switches", traceThread)),
      extra_(timeStamp, CacheListPath(directory, "extra_data", traceThread)) {}

const ThreadRange& ThreadTraceData::AddThread(std::uint32_t handle, std::uint32_t packet,
                                              const std::string& name) {
    ThreadEntry entry;
    entry.handle = handle;
    entry.name = name;
    entry.kind = name.empty() ? 0 : 3;
    entries_.push_back(entry);
    ThreadRange range;
    range.handle = handle;
    range.firstPacket = packet;
    range.entryIndex = static_cast<std::uint32_t>(entries_.size() - 1);
    InsertRange(range);
    return *ranges_.find(range);
}

bool ThreadTraceData::InsertRange(const ThreadRange& range) {
    if (range.entryIndex >= entries_.size() || entries_[range.entryIndex].handle != range.handle ||
        !ranges_.insert(range).second) {
        return false;
    }
    entries_[range.entryIndex].ranges.push_back(range.firstPacket);
    return true;
}

const ThreadRange& ThreadTraceData::FindOrCreateThread(std::uint32_t handle, std::uint32_t packet,
                                                       const std::string& name, bool& created) {
    std::uint32_t named = kOpenRange;
    ThreadRange key;
    key.handle = handle;
    for (auto it = ranges_.lower_bound(key); it != ranges_.end() && it->handle == handle; ++it) {
        const bool sameName = entries_[it->entryIndex].name == name;
        if (sameName) {
            named = it->entryIndex;
        }
        if (it->Contains(packet) && (sameName || name.empty())) {
            created = false;
            return *it;
        }
    }
    if (named == kOpenRange) {
        created = true;
        return AddThread(handle, packet, name);
    }
    created = false;
    ThreadRange range;
    range.handle = handle;
    range.firstPacket = packet;
    range.entryIndex = named;
    InsertRange(range);
    return *ranges_.find(range);
}

const ThreadRange* ThreadTraceData::FindThreadRange(std::uint32_t handle,
                                                    std::uint32_t packet) const {
    ThreadRange key;
    key.handle = handle;
    for (auto it = ranges_.lower_bound(key); it != ranges_.end() && it->handle == handle; ++it) {
        if (it->Contains(packet)) {
            return &*it;
        }
    }
    return nullptr;
}

void ThreadTraceData::SetThreadName(std::uint32_t index, const std::string& name,
                                    std::uint32_t kind) {
    if (index < entries_.size()) {
        entries_[index].name = name;
        entries_[index].kind = kind;
    }
}

bool ThreadTraceData::Flush() {
    // An empty list still gets its file: the index names all three.
    const bool packets = packets_.Sync() && packets_.Elements().EnsureOpen();
    const bool contexts = contexts_.Sync() && contexts_.Elements().EnsureOpen();
    const bool extra = extra_.Sync() && extra_.Elements().EnsureOpen();
    return packets && contexts && extra;
}

void ThreadTraceData::Reset() {
    packets_.Reset();
    contexts_.Reset();
    extra_.Reset();
    osKind_ = 0xFFFFFFFFu;
    lowestLevel_ = 0;
    // The lists are empty: no packet in interrupt mode.
    lowestInterruptLevel_ = std::numeric_limits<int>::max();
    interruptLevelPackets_ = 0;
    entries_.clear();
    ranges_.clear();
}

int ThreadTraceData::LowestInterruptLevel() {
    const std::uint32_t count = PacketCount();
    if (interruptLevelPackets_ == count) {
        return lowestInterruptLevel_;
    }
    int lowest = std::numeric_limits<int>::max();
    // The packets are read in chunks: one read of the list per chunk. The tag flags of a packet
    // that is no marker follow from its header and tag alone, and are kept by header.
    std::vector<EventPacket> chunk(4096);
    std::vector<std::uint16_t> untaggedFlags(0x10000);
    for (std::uint32_t p = 0; p < count;) {
        std::size_t n = packets_.Read(p, chunk.data(), chunk.size());
        if (n == 0) {
            chunk[0] = packets_.At(p);
            n = 1;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const EventPacket& packet = chunk[i];
            std::uint8_t flags = 0;
            if (packet.Header().HasTag()) {
                flags = packet.tag;
            } else if (IsMarkerWord(packet.header)) {
                flags = packet.TagFlags();
            } else {
                std::uint16_t& known = untaggedFlags[packet.header];
                if (known == 0) {
                    known = static_cast<std::uint16_t>(0x100u | packet.TagFlags());
                }
                flags = static_cast<std::uint8_t>(known);
            }
            if (CountsInInterruptMode(flags)) {
                lowest = std::min(lowest, packet.Level());
            }
        }
        p += static_cast<std::uint32_t>(n);
    }
    lowestInterruptLevel_ = lowest;
    interruptLevelPackets_ = count;
    return lowest;
}

void ThreadTraceData::Save(std::ostream& out) const {
    out << osKind_ << '\n' << lowestLevel_ << '\n' << entries_.size() << '\n';
    for (const ThreadEntry& entry : entries_) {
        out << entry.handle << ' ' << entry.name.size() << ' ' << entry.kind << '\n'
            << entry.name << '\n';
    }
    out << ranges_.size() << '\n';
    for (const ThreadRange& range : ranges_) {
        out << range.firstPacket << ' ' << range.deletedAt << ' ' << range.sampleAtDeletion << ' '
            << range.endPacket << ' ' << range.entryIndex << '\n';
    }
}

bool ThreadTraceData::Load(std::istream& in, std::int64_t fileSize) {
    Reset();
    if (!contexts_.Validate() || !packets_.Validate() || !extra_.Validate() ||
        !LoadTable(in, fileSize)) {
        Reset();
        return false;
    }
    return true;
}

bool ThreadTraceData::LoadTable(std::istream& in, std::int64_t fileSize) {
    std::uint32_t entries = 0;
    if (!ReadCacheUnsigned(in, kCacheNoValue, osKind_) ||
        !ReadCacheSigned(in, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                         lowestLevel_) ||
        !ReadCacheCount(in, fileSize, entries)) {
        return false;
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
        ThreadEntry entry;
        std::uint64_t length = 0;
        char separator = 0;
        if (!ReadCacheUnsigned(in, kCacheNoValue, entry.handle) ||
            !ReadCacheUnsigned(in, CacheRest(in, fileSize), length) ||
            !ReadCacheUnsigned(in, kCacheNoValue, entry.kind) || !in.get(separator) ||
            length > CacheRest(in, fileSize)) {
            return false;
        }
        entry.name.resize(static_cast<std::size_t>(length));
        if (!in.read(&entry.name[0], static_cast<std::streamsize>(length))) {
            return false;
        }
        entries_.push_back(std::move(entry));
    }
    std::uint32_t ranges = 0;
    if (!ReadCacheCount(in, fileSize, ranges)) {
        return false;
    }
    for (std::uint32_t i = 0; i < ranges; ++i) {
        ThreadRange range;
        if (!ReadCacheUnsigned(in, kCacheNoValue, range.firstPacket) ||
            !ReadCacheUnsigned(in, kCacheNoValue, range.deletedAt) ||
            !ReadCacheUnsigned(in, kCacheNoValue, range.sampleAtDeletion) ||
            !ReadCacheUnsigned(in, kCacheNoValue, range.endPacket) ||
            !ReadCacheUnsigned(in, entries_.empty() ? 0 : entries_.size() - 1, range.entryIndex) ||
            entries_.empty()) {
            return false;
        }
        range.handle = entries_[range.entryIndex].handle;
        // A key stored twice names one range.
        InsertRange(range);
    }
    return true;
}

bool EventPacket::ExtraWord(EventHistory& history, unsigned i, std::uint32_t& word) const {
    if ((flags & kDataHighValid) != 0 || dataHigh == kOpenRange) {
        return false;
    }
    ThreadTraceData* thread = history.ThreadDataFor(Thread());
    const std::uint64_t held = thread == nullptr ? 0 : thread->ExtraWords().Size();
    // A first word past the list (a damaged cache) has none after it either.
    if (dataHigh > held || i >= held - dataHigh || i >= OSEventWordCountOf(dataLow)) {
        return false;
    }
    word = thread->ExtraWords().At(dataHigh + i);
    return true;
}

} // namespace RealTimeTraceEventHelpers

EventHistory::ThreadData& EventHistory::ThreadDataIfExists(unsigned traceThread) {
    const auto found = threads_.find(traceThread);
    if (found != threads_.end()) {
        return *found->second;
    }
    if (!noThread_) {
        noThread_ = boost::make_shared<ThreadData>(traceThread, std::string(), 0);
    }
    return *noThread_;
}

EventHistory::ThreadData& EventHistory::ThreadDataByOrdinal(std::int64_t n, bool shouldThrow) {
    if (n >= 0 && n < static_cast<std::int64_t>(threads_.size())) {
        return *std::next(threads_.begin(), static_cast<std::ptrdiff_t>(n))->second;
    }
    if (shouldThrow) {
        throw std::out_of_range("thread index is not valid");
    }
    if (!noOrdinal_) {
        noOrdinal_ = boost::make_shared<ThreadData>(static_cast<unsigned>(-1), std::string(), 0);
    }
    return *noOrdinal_;
}

EventHistory::EventHistory() : counters_(std::make_unique<CKorvaPerformanceCounterCache>()) {}

void EventHistory::SetCache(std::string directory, std::int64_t timeStamp) {
    Reset();
    directory_ = std::move(directory);
    timeStamp_ = timeStamp;
    counters_ = std::make_unique<CKorvaPerformanceCounterCache>(
        static_cast<std::uint32_t>(timeStamp_),
        directory_.empty() ? std::string() : CachePath("perf_counters"));
}

std::string EventHistory::CachePath(const std::string& name) const {
    return directory_ + "/" + name;
}

EventHistory::ThreadData* EventHistory::ThreadDataFor(unsigned traceThread) {
    if (traceThread >= kTraceThreads) {
        return nullptr;
    }
    boost::shared_ptr<ThreadData>& data = threads_[traceThread];
    if (!data) {
        data = boost::make_shared<ThreadData>(traceThread, directory_,
                                              static_cast<std::uint32_t>(timeStamp_));
        data->SampleCache().Attach(*this, *data);
    }
    return data.get();
}

void EventHistory::ResetScanPositions() {
    for (auto& thread : threads_) {
        thread.second->SampleCache().ResetScanPosition();
    }
}

void EventHistory::Reset() {
    threads_.clear();
    symbols_.clear();
    counters_->Reset();
    maximumTime_ = 0;
    packetCount_ = 0;
}

std::vector<std::string> EventHistory::CacheFileNames() {
    std::vector<std::string> names;
    for (unsigned t = 0; t < kTraceThreads; ++t) {
        for (const char* list : {"event_packets", "context_switches", "extra_data"}) {
            names.push_back(list + std::to_string(t));
        }
    }
    for (const char* counters : {"_bases", "_deltas", "_baseixs"}) {
        names.push_back(std::string("perf_counters") + counters);
    }
    for (const char* index : {"file_info.txt", "sym_info.txt", "processing_settings.txt"}) {
        names.push_back(index);
    }
    return names;
}

bool EventHistory::RemoveCacheFiles() {
    // The threads' lists go first: a list never used makes its file when it goes.
    Reset();
    if (directory_.empty()) {
        return true;
    }
    bool removed = true;
    for (const std::string& name : CacheFileNames()) {
        if (::unlink(CachePath(name).c_str()) != 0 && errno != ENOENT) {
            removed = false;
        }
    }
    return removed;
}

bool EventHistory::Flush() {
    bool flushed = true;
    for (auto& thread : threads_) {
        flushed = thread.second->Flush() && flushed;
    }
    return flushed;
}

bool EventHistory::LoadIndex(std::int64_t timeStamp) {
    Reset();
    if (directory_.empty()) {
        return false;
    }
    std::ifstream in(CachePath("file_info.txt"), std::ios::binary);
    if (!in) {
        return false;
    }
    const std::int64_t size = CacheStreamSize(in);
    std::uint32_t format = 0;
    std::int64_t stamp = 0;
    if (!ReadCacheUnsigned(in, 0xFFFFFFFFu, format) || format != kFileInfoFormat ||
        !ReadCacheSigned(in, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max(), stamp) ||
        stamp != timeStamp || !LoadThreads(in, size, timeStamp) || !counters_->Validate() ||
        !LoadSymbols()) {
        Reset();
        return false;
    }
    return true;
}

bool EventHistory::LoadThreads(std::istream& in, std::int64_t fileSize, std::int64_t timeStamp) {
    std::uint32_t threads = 0;
    if (!ReadCacheUnsigned(in, std::numeric_limits<std::uint64_t>::max(), maximumTime_) ||
        !ReadCacheUnsigned(in, 0xFFFFFFFFu, packetCount_) ||
        !ReadCacheUnsigned(in, kTraceThreads, threads)) {
        return false;
    }
    timeStamp_ = timeStamp;
    // Thread blocks up to the closing -1; every read must succeed, so the walk ends within
    // the file.
    for (;;) {
        int thread = 0;
        if (!ReadCacheSigned(in, -1, kTraceThreads - 1, thread)) {
            return false;
        }
        if (thread == -1) {
            break;
        }
        if (threads_.count(static_cast<unsigned>(thread)) != 0 ||
            !ThreadDataFor(static_cast<unsigned>(thread))->Load(in, fileSize)) {
            return false;
        }
    }
    return threads_.size() == threads;
}

bool EventHistory::LoadSymbols() {
    symbols_.clear();
    if (directory_.empty()) {
        return true;
    }
    std::ifstream in(CachePath("sym_info.txt"), std::ios::binary);
    std::uint64_t mark = 0;
    if (!in) {
        return true;
    }
    const std::int64_t size = CacheStreamSize(in);
    if (!ReadCacheUnsigned(in, std::numeric_limits<std::uint64_t>::max(), mark) ||
        mark != kSymbolFileMark) {
        return true;
    }
    std::uint32_t threads = 0;
    if (!ReadCacheUnsigned(in, kTraceThreads, threads)) {
        return false;
    }
    for (std::uint32_t i = 0; i < threads; ++i) {
        unsigned thread = 0;
        std::uint32_t symbols = 0;
        if (!ReadCacheUnsigned(in, kTraceThreads - 1, thread) ||
            !ReadCacheCount(in, size, symbols)) {
            symbols_.clear();
            return false;
        }
        std::map<std::uint32_t, std::string>& map = symbols_[thread];
        for (std::uint32_t s = 0; s < symbols; ++s) {
            std::uint32_t address = 0;
            std::string text;
            if (!ReadCacheUnsigned(in, 0xFFFFFFFFu, address) ||
                !std::getline(in >> std::ws, text)) {
                symbols_.clear();
                return false;
            }
            map[address] = std::move(text);
        }
    }
    return true;
}

bool EventHistory::SaveIndex(std::int64_t timeStamp) {
    if (directory_.empty()) {
        return true;
    }
    bool saved = true;
    {
        std::ofstream out(CachePath("file_info.txt"), std::ios::binary | std::ios::trunc);
        if (out) {
            out << kFileInfoFormat << '\n'
                << timeStamp << '\n'
                << maximumTime_ << '\n'
                << packetCount_ << '\n'
                << threads_.size() << '\n';
            for (const auto& thread : threads_) {
                out << thread.first << '\n';
                thread.second->Save(out);
            }
            out << -1 << '\n';
            out.flush();
        }
        saved = saved && out.good();
    }
    std::ofstream out(CachePath("sym_info.txt"), std::ios::binary | std::ios::trunc);
    if (out) {
        out << kSymbolFileMark << '\n' << symbols_.size() << '\n';
        for (const auto& thread : symbols_) {
            out << thread.first << '\n' << thread.second.size() << '\n';
            for (const auto& symbol : thread.second) {
                out << symbol.first << '\n' << symbol.second << '\n';
            }
        }
        out.flush();
    }
    return saved && out.good();
}

bool EventHistory::SaveProcessingSettings(
    const RealTimeTraceEventHelpers::ProcessingSettings& settings) {
    if (directory_.empty()) {
        return true;
    }
    std::ofstream out(CachePath("processing_settings.txt"), std::ios::binary | std::ios::trunc);
    out << kSettingsFormat << '\n'
        << (settings.first ? 1 : 0) << '\n'
        << (settings.second ? 1 : 0) << '\n'
        << settings.metric << '\n'
        << settings.osKinds.size() << '\n';
    for (const auto& thread : settings.osKinds) {
        out << thread.first << ' ' << thread.second << '\n';
    }
    out.flush();
    return out.good();
}

bool EventHistory::SettingsCallForRebuild(bool firstSetting) const {
    if (directory_.empty()) {
        return false;
    }
    std::ifstream in(CachePath("processing_settings.txt"), std::ios::binary);
    std::uint32_t format = 0;
    if (!in || !ReadCacheUnsigned(in, 0xFFFFFFFFu, format)) {
        return false;
    }
    // Formats 0 and 1 keep the first setting in the format number's low bit.
    std::uint32_t stored = format & 1u;
    if (format > 1 && !ReadCacheUnsigned(in, 1, stored)) {
        return false;
    }
    return (stored != 0) != firstSetting;
}

bool EventHistory::Reuse(std::int64_t timeStamp, bool firstSetting) {
    return LoadIndex(timeStamp) && !SettingsCallForRebuild(firstSetting);
}
