#pragma once

// The raw Korva real-time trace files a script has open, and its iterators over them: records
// cross to the script undecoded, in batches of fixed 34-byte packets in one blob each. Handles
// of files and of iterators count from 1 on their own and are never given twice.

#include "debug/trace/korva_real_trace_data_cache.h"
#include "scripting/values/any.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Scripting {

class RawTraceFileTable {
public:
    // The bytes of one packet: the control word, then eight 32-bit words, in host byte order.
    static constexpr std::size_t kPacketBytes = 34;
    // The packets a batch makes room for before it reads any record.
    static constexpr std::size_t kReservedPackets = 4096;

    // Writes the record's packet into the 34 bytes: a tag record's eight tag values, else the
    // PC, tag, data low and data high words the record has (0 for those it has not).
    static void Pack(const KorvaTraceEntry& entry, unsigned char* packet);

    // Error "Couldn't open '<path>'", or "'<path> does not contain any trace entries".
    std::int32_t Open(const std::string& path);
    // Drops the file and every iterator over it.
    void Close(std::int32_t file);
    // The number of records: unsigned 32-bit when it fits, else unsigned 64-bit.
    Any SampleCount(std::int32_t file);
    // An iterator at the file's first record that hands out batchSize packets at a time.
    std::int32_t Begin(std::int32_t file, std::int32_t batchSize);
    // The next batch as a blob; the empty value at the end. A malformed record ends a batch
    // early, or raises Error when it is the batch's first.
    Any Next(std::int32_t iterator);
    // Error "Invalid handle for raw trace data file" for a handle no open file has.
    CKorvaRealTraceDataCache& FileOf(std::int32_t file);

private:
    struct Iterator {
        std::int32_t file;
        TraceEntryCursor position;
        std::int32_t batchSize;
    };

    std::int32_t nextFile_ = 1;
    std::map<std::int32_t, std::shared_ptr<CKorvaRealTraceDataCache>> files_;
    std::int32_t nextIterator_ = 1;
    std::map<std::int32_t, Iterator> iterators_;
};

} // namespace Scripting
