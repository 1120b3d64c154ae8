#pragma once

// A raw Korva real-time trace file as a sequence of records, reached by byte position. Records
// are read on demand and not kept; reading them in file order never seeks. A file may start
// with bytes that form no whole records: the data begins at the first even offset below 2048
// where records read cleanly.

#include "debug/trace/korva_trace_entry.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

class CRealTraceDataCache;

// A position in a cache and the record read there, read when first asked for. Cursors compare
// by cache and position only; the end cursor's position is -1.
class TraceEntryCursor {
public:
    TraceEntryCursor(CRealTraceDataCache* cache, std::int64_t position)
        : cache_(cache), position_(position) {}

    TraceEntryCursor& Advance();
    // The record's byte position; the file size for the end cursor.
    std::int64_t Position() const;
    boost::shared_ptr<KorvaTraceEntry> Entry();

    friend bool operator!=(const TraceEntryCursor& a, const TraceEntryCursor& b) {
        return a.cache_ != b.cache_ || a.position_ != b.position_;
    }
    friend bool operator==(const TraceEntryCursor& a, const TraceEntryCursor& b) {
        return !(a != b);
    }

private:
    CRealTraceDataCache* cache_;
    std::int64_t position_;
    boost::shared_ptr<KorvaTraceEntry> entry_;
};

class CRealTraceDataCache {
public:
    // No position: the end cursor's.
    static constexpr std::int64_t kNoPosition = -1;

    CRealTraceDataCache() = default;
    CRealTraceDataCache(const CRealTraceDataCache&) = delete;
    CRealTraceDataCache& operator=(const CRealTraceDataCache&) = delete;
    virtual ~CRealTraceDataCache();

    virtual std::string FileName() const = 0;
    virtual void Close() = 0;
    virtual std::int64_t Count() = 0;
    virtual std::int64_t FileSize() const = 0;
    virtual TraceEntryCursor Begin() = 0;
    virtual TraceEntryCursor End() = 0;
    // Moves the position to the record after the one there (-1 past the last) and returns it.
    virtual std::int64_t Next(std::int64_t& position) = 0;
    // The record at the position; past the data, an empty tag record.
    virtual boost::shared_ptr<KorvaTraceEntry> ReadAt(std::int64_t position) = 0;
    // The words of the record at the position, which moves to the next record's: ReadAt and
    // Next in one, for a walk through the whole file that keeps no record.
    virtual void ReadWords(std::int64_t& position, KorvaRecordWords& words);
};

class CKorvaRealTraceDataCache : public CRealTraceDataCache {
public:
    // How many records from an offset must read cleanly for the data to start there.
    static constexpr unsigned kDataStartRecords = 100;
    // The last offset at which the data may start.
    static constexpr std::int64_t kLastDataStart = 0x7FF;
    // A walk through the file reads it in blocks of this size.
    static constexpr std::size_t kReadBytes = 65536;

    explicit CKorvaRealTraceDataCache(const std::string& fileName);

    bool IsOpen() const { return in_.is_open(); }
    std::int64_t DataStart() const { return dataStart_; }

    std::string FileName() const override { return fileName_; }
    void Close() override;
    std::int64_t Count() override;
    std::int64_t FileSize() const override { return fileSize_; }
    TraceEntryCursor Begin() override;
    TraceEntryCursor End() override;
    std::int64_t Next(std::int64_t& position) override;
    boost::shared_ptr<KorvaTraceEntry> ReadAt(std::int64_t position) override;
    // Decodes from a block of the file read at once, never from the stream's record reads.
    void ReadWords(std::int64_t& position, KorvaRecordWords& words) override;

private:
    void FindDataStart(unsigned limit);
    // The record at the position; LoadError when none is left there.
    boost::shared_ptr<KorvaTraceEntry> ReadRecord(std::int64_t position);
    // The position after the record read last; -1 when it ended the file.
    std::int64_t FollowingPosition() const;
    void RememberReadPosition(std::int64_t position);
    void ForgetReadPositions();
    // Reads the block of the file from the position on.
    void ReadBlock(std::int64_t position);

    std::string fileName_;
    std::int64_t count_ = -1;
    std::int64_t dataStart_ = 0;
    std::int64_t lastRead_ = kNoPosition;
    std::int64_t after_ = kNoPosition;
    std::ifstream in_;
    std::int64_t fileSize_ = 0;
    boost::shared_ptr<KorvaTraceHelpers::Allocator> pool_;
    // The block ReadWords decodes from: the bytes of the file from blockStart_ on.
    std::vector<unsigned char> block_;
    std::int64_t blockStart_ = 0;
};
