#include "scripting/handler/trace/raw_trace_file_table.h"

#include "scripting/values/script_error.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Scripting {

namespace {

const char* const invalid_file = "Invalid handle for raw trace data file";
const char* const invalid_iterator = "Invalid iterator - bad handle";
const char* const invalid_raw_file = "Invalid raw trace file ";

void Store16(unsigned char* at, std::uint16_t value) {
    std::memcpy(at, &value, sizeof value);
}

void Store32(unsigned char* at, std::uint32_t value) {
    std::memcpy(at, &value, sizeof value);
}

} // namespace

void RawTraceFileTable::Pack(const KorvaTraceEntry& entry, unsigned char* packet) {
    std::memset(packet, 0, kPacketBytes);
    Store16(packet, entry.Word());
    if (entry.IsTagRecord()) {
        for (unsigned i = 0; i < 8; ++i) {
            Store32(packet + 2 + 4 * i, entry.TagValue(i));
        }
        return;
    }
    Store32(packet + 2, entry.HasPCWord() ? entry.PCWord() : 0);
    Store32(packet + 6, entry.HasTagWord() ? entry.TagWord() : 0);
    Store32(packet + 10, entry.HasDataLow() ? entry.DataLow() : 0);
    Store32(packet + 14, entry.HasDataHigh() ? entry.DataHigh() : 0);
}

CKorvaRealTraceDataCache& RawTraceFileTable::FileOf(std::int32_t file) {
    const auto found = files_.find(file);
    if (found == files_.end()) {
        throw Error(invalid_file);
    }
    return *found->second;
}

std::int32_t RawTraceFileTable::Open(const std::string& path) {
    auto cache = std::make_shared<CKorvaRealTraceDataCache>(path);
    if (!cache->IsOpen()) {
        throw Error("Couldn't open '" + path + "'");
    }
    if (cache->Begin() == cache->End()) {
        throw Error("'" + path + " does not contain any trace entries");
    }
    const std::int32_t handle = nextFile_++;
    files_.emplace(handle, std::move(cache));
    return handle;
}

void RawTraceFileTable::Close(std::int32_t file) {
    FileOf(file);
    for (auto it = iterators_.begin(); it != iterators_.end();) {
        it = it->second.file == file ? iterators_.erase(it) : std::next(it);
    }
    files_.erase(file);
}

Any RawTraceFileTable::SampleCount(std::int32_t file) {
    CKorvaRealTraceDataCache& cache = FileOf(file);
    std::uint64_t count = 0;
    try {
        count = static_cast<std::uint64_t>(cache.Count());
    } catch (const KorvaTraceEntry::TraceError& failure) {
        throw Error(invalid_raw_file + std::string(failure.what()));
    }
    if (count <= 0xFFFFFFFFu) {
        return Any::FromUInt32(static_cast<std::uint32_t>(count));
    }
    return Any::FromUInt64(count);
}

std::int32_t RawTraceFileTable::Begin(std::int32_t file, std::int32_t batchSize) {
    CKorvaRealTraceDataCache& cache = FileOf(file);
    const std::int32_t handle = nextIterator_++;
    iterators_.emplace(handle, Iterator{file, cache.Begin(), batchSize < 1 ? 1 : batchSize});
    return handle;
}

Any RawTraceFileTable::Next(std::int32_t iterator) {
    const auto found = iterators_.find(iterator);
    if (found == iterators_.end()) {
        throw Error(invalid_iterator);
    }
    Iterator& at = found->second;
    CKorvaRealTraceDataCache& cache = FileOf(at.file);
    const TraceEntryCursor end = cache.End();
    if (at.position == end) {
        return Any();
    }
    std::vector<unsigned char> packets;
    // Room for the whole batch, up to a bound: a batch size near the top of the range would ask
    // for tens of gigabytes up front however few records the file has left.
    packets.reserve(
        std::min<std::size_t>(static_cast<std::size_t>(at.batchSize), kReservedPackets) *
        kPacketBytes);
    std::size_t collected = 0;
    try {
        while (collected < static_cast<std::size_t>(at.batchSize) && at.position != end) {
            const boost::shared_ptr<KorvaTraceEntry> entry = at.position.Entry();
            packets.resize(packets.size() + kPacketBytes);
            Pack(*entry, packets.data() + collected * kPacketBytes);
            ++collected;
            at.position.Advance();
        }
    } catch (const KorvaTraceEntry::TraceError& failure) {
        if (collected == 0) {
            throw Error(invalid_raw_file + std::string(failure.what()));
        }
        packets.resize(collected * kPacketBytes);
    }
    return Any(Blob::copy_of(packets.data(), packets.size()));
}

} // namespace Scripting
