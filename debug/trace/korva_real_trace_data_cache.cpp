#include "debug/trace/korva_real_trace_data_cache.h"

#include "foundation/os/file_system.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <sstream>

namespace {

const char* const counters_not_aligned = "Counters Not Aligned\n";
const char* const no_record = "No record at this position\n";

// A record's anomalies that show a counter run read out of step: a tag value above the
// counters' range, or a control code out of place.
constexpr std::uint32_t misaligned_counter_flags =
    KorvaTraceEntry::kTagValueAbove4095 | KorvaTraceEntry::kUnexpectedControlCode;

} // namespace

TraceEntryCursor& TraceEntryCursor::Advance() {
    cache_->Next(position_);
    entry_.reset();
    return *this;
}

std::int64_t TraceEntryCursor::Position() const {
    return position_ == CRealTraceDataCache::kNoPosition ? cache_->FileSize() : position_;
}

boost::shared_ptr<KorvaTraceEntry> TraceEntryCursor::Entry() {
    if (!entry_) {
        entry_ = cache_->ReadAt(position_);
    }
    return entry_;
}

CRealTraceDataCache::~CRealTraceDataCache() = default;

void CRealTraceDataCache::ReadWords(std::int64_t& position, KorvaRecordWords& words) {
    words = KorvaRecordWords(*ReadAt(position));
    Next(position);
}

CKorvaRealTraceDataCache::CKorvaRealTraceDataCache(const std::string& fileName)
    : fileName_(fileName), in_(fileName, std::ios::binary | std::ios::in) {
    // A directory opens as a stream too, of a size the host makes up; it holds no records.
    if (in_.is_open() && file_ops::is_directory(fileName)) {
        in_.close();
    }
    const std::streampos start = in_.tellg();
    in_.seekg(0, std::ios::end);
    if (in_.good()) {
        fileSize_ = static_cast<std::int64_t>(in_.tellg());
    }
    in_.seekg(start);
    pool_ = boost::make_shared<KorvaTraceHelpers::Allocator>();
    FindDataStart(kDataStartRecords);
}

void CKorvaRealTraceDataCache::FindDataStart(unsigned limit) {
    while (dataStart_ < fileSize_) {
        unsigned walked = 0;
        unsigned tags = 0;
        try {
            // The walk reads the records itself: the end of the data, which ReadAt hides,
            // tells here whether the offset starts any record at all.
            for (std::int64_t position = dataStart_; position != kNoPosition && walked < limit;
                 position = FollowingPosition()) {
                const boost::shared_ptr<KorvaTraceEntry> entry = ReadRecord(position);
                const std::uint32_t flags = entry->Flags();
                if (flags != 0 && tags == walked && (flags & misaligned_counter_flags) != 0) {
                    throw KorvaTraceEntry::ParseError(counters_not_aligned);
                }
                if (entry->IsTagRecord()) {
                    ++tags;
                }
                ++walked;
            }
            return;
        } catch (const KorvaTraceEntry::ParseError&) {
            dataStart_ += 2;
            if (dataStart_ > kLastDataStart) {
                dataStart_ = fileSize_;
            }
        } catch (const KorvaTraceEntry::LoadError&) {
            if (walked == 0) {
                dataStart_ = fileSize_;
            }
            return;
        }
    }
}

void CKorvaRealTraceDataCache::Close() {
    if (in_.is_open()) {
        in_.close();
    }
    count_ = -1;
    fileSize_ = 0;
    dataStart_ = 0;
    ForgetReadPositions();
    block_.clear();
    blockStart_ = 0;
}

std::int64_t CKorvaRealTraceDataCache::Count() {
    if (count_ == -1) {
        std::int64_t counted = 0;
        const TraceEntryCursor end = End();
        for (TraceEntryCursor cursor = Begin(); cursor != end; cursor.Advance()) {
            ++counted;
        }
        count_ = counted;
    }
    return count_;
}

TraceEntryCursor CKorvaRealTraceDataCache::Begin() {
    return dataStart_ < fileSize_ ? TraceEntryCursor(this, dataStart_) : End();
}

TraceEntryCursor CKorvaRealTraceDataCache::End() {
    return TraceEntryCursor(this, kNoPosition);
}

std::int64_t CKorvaRealTraceDataCache::Next(std::int64_t& position) {
    if (position == kNoPosition) {
        return position;
    }
    if (!in_.is_open()) {
        position = kNoPosition;
        return position;
    }
    if (position != lastRead_ || after_ == kNoPosition) {
        ReadAt(position);
    }
    position = FollowingPosition();
    return position;
}

std::int64_t CKorvaRealTraceDataCache::FollowingPosition() const {
    // A record that ends the file has none after it.
    return after_ >= fileSize_ ? kNoPosition : after_;
}

boost::shared_ptr<KorvaTraceEntry> CKorvaRealTraceDataCache::ReadAt(std::int64_t position) {
    try {
        return ReadRecord(position);
    } catch (const KorvaTraceEntry::LoadError&) {
        // Built from tag word 0, which marks the record empty.
        std::istringstream nothing;
        return boost::make_shared<TRACETAG>(std::uint16_t{0}, nothing);
    }
}

void CKorvaRealTraceDataCache::ReadWords(std::int64_t& position, KorvaRecordWords& words) {
    const std::int64_t blockEnd = blockStart_ + static_cast<std::int64_t>(block_.size());
    // A record that lies wholly in the block needs no more: the block was read from the open
    // file, and Close empties it.
    // (Compared as the room left in the block: a position near the top of the range, such as
    // the no-position mark, must not overflow.)
    if (position < blockStart_ ||
        blockEnd - position < static_cast<std::int64_t>(kLongestKorvaTraceRecord)) {
        if (position < 0 || position >= fileSize_ || !in_.is_open()) {
            words = KorvaRecordWords();
            position = kNoPosition;
            return;
        }
        if (position < blockStart_ || blockEnd < fileSize_) {
            ReadBlock(position);
        }
    }
    const auto at = static_cast<std::size_t>(position - blockStart_);
    const std::size_t length =
        at < block_.size() ? DecodeKorvaRecordWords(block_.data() + at, block_.size() - at, words)
                           : 0;
    if (length == 0) {
        // The data ends inside the record: it reads as an empty tag record, the last one.
        words = KorvaRecordWords();
        position = kNoPosition;
        return;
    }
    position += static_cast<std::int64_t>(length);
    if (position >= fileSize_) {
        position = kNoPosition;
    }
}

void CKorvaRealTraceDataCache::ReadBlock(std::int64_t position) {
    // The stream moves: the record reads seek again.
    ForgetReadPositions();
    block_.resize(kReadBytes);
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(position), std::ios::beg);
    in_.read(reinterpret_cast<char*>(block_.data()), static_cast<std::streamsize>(kReadBytes));
    block_.resize(static_cast<std::size_t>(std::max<std::streamsize>(in_.gcount(), 0)));
    blockStart_ = position;
}

boost::shared_ptr<KorvaTraceEntry> CKorvaRealTraceDataCache::ReadRecord(std::int64_t position) {
    // Only a position inside the file names a record: a seek elsewhere would leave the stream
    // failed or reading nothing.
    if (position < 0 || position >= fileSize_ || !in_.is_open()) {
        ForgetReadPositions();
        throw KorvaTraceEntry::LoadError(no_record);
    }
    if (position != after_) {
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(position), std::ios::beg);
    }
    try {
        boost::shared_ptr<KorvaTraceEntry> entry = ReadKorvaTraceEntry(pool_, in_);
        RememberReadPosition(position);
        return entry;
    } catch (const KorvaTraceEntry::LoadError&) {
        ForgetReadPositions();
        throw;
    } catch (const KorvaTraceEntry::ParseError&) {
        RememberReadPosition(position);
        throw;
    }
}

void CKorvaRealTraceDataCache::RememberReadPosition(std::int64_t position) {
    lastRead_ = position;
    after_ = static_cast<std::int64_t>(in_.tellg());
}

void CKorvaRealTraceDataCache::ForgetReadPositions() {
    lastRead_ = kNoPosition;
    after_ = kNoPosition;
}
