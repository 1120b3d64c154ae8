/*
 * Answers repeated reads of target memory from what earlier reads brought and passes the gaps to
 * the reader below. One family keeps aligned blocks of one size and evicts by age when full; the
 * other keeps extents as they were read and joins those that touch. In both, a read takes what is
 * kept at its front and back, reads the middle, and keeps that unless it failed hard. Result
 * stretches are kept beside the bytes, so a cached answer repeats the refusals of the first read.
 * Writes go below too, and drop or update what is kept, or later reads would return old bytes.
 */
#include "debug/threads/memory_caches.h"

#include "debug/threads/thread_memory.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>

namespace {

// The first value past the top of the address's space.
std::uint64_t SpaceEnd(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_32 ? std::uint64_t{1} << 32 : 0;
}

// Whether [value, value + size) stays inside the address's space: for 32-bit addresses the end
// may be the top itself; a 64-bit range may not reach the top, whose end cannot be written.
bool FitsInSpace(const TargetAddress& address, std::uint64_t size) {
    // Both tests subtract the address from the limit instead of adding the size to it, which could
    // wrap. At 32-bit address 0xFFFFFFF0 a size of 0x10 fits and 0x11 does not; at 64-bit address
    // 0xFFFFFFFFFFFFFFF0 the largest size that fits is 0xF.
    const std::uint64_t end = SpaceEnd(address);
    if (end != 0) {
        return address.value < end && size <= end - address.value;
    }
    return size <= std::numeric_limits<std::uint64_t>::max() - address.value;
}

TargetAddress At(const TargetAddress& like, std::uint64_t value) {
    TargetAddress address = like;
    address.value = value;
    return address;
}

// Results as the caches build them: a stretch that starts where the last one ended with the same
// code lengthens it (keeping the first text), and empty stretches are dropped.
class ResultList {
public:
    // Only the last stretch is tested for a join, so callers must append in ascending address
    // order. Two successes at 0x100 and 0x120, each 0x20 long, become one of 0x40; a change of
    // code, space or flag keeps them apart.
    void Append(const MemoryAccessResult& result) {
        if (result.length == 0) {
            return;
        }
        if (!results_.empty()) {
            MemoryAccessResult& last = results_.back();
            if (last.code == result.code && last.address.space == result.address.space &&
                last.address.flag == result.address.flag &&
                last.address.value + last.length == result.address.value) {
                last.length += result.length;
                return;
            }
        }
        results_.push_back(result);
    }
    void AppendAll(const std::vector<MemoryAccessResult>& results) {
        for (const MemoryAccessResult& r : results) {
            Append(r);
        }
    }
    // The part of the results inside [start, start + length).
    void AppendClipped(const std::vector<MemoryAccessResult>& results, std::uint64_t start,
                       std::uint64_t length) {
        if (length == 0) {
            return;
        }
        // Ranges are compared by their last byte, not by their end, since the end of a range that
        // reaches the top of a 64-bit space would wrap to 0. Clipping a stretch of 0x40 bytes at
        // 0x100 to the 0x40 bytes from 0x120 gives first 0x120, end 0x13F and length 0x20.
        const std::uint64_t last = start + (length - 1);
        for (const MemoryAccessResult& r : results) {
            if (r.length == 0) {
                continue;
            }
            const std::uint64_t first = std::max(r.address.value, start);
            const std::uint64_t end = std::min(last, r.address.value + (r.length - 1));
            if (end >= first) {
                MemoryAccessResult piece = r;
                piece.address.value = first;
                piece.length = end + 1 - first;
                Append(piece);
            }
        }
    }
    std::vector<MemoryAccessResult>& Items() { return results_; }
    MemoryAccessResults Take() {
        MemoryAccessResults out;
        for (MemoryAccessResult& r : results_) {
            out.Append(std::move(r));
        }
        results_.clear();
        return out;
    }

private:
    std::vector<MemoryAccessResult> results_;
};

std::vector<MemoryAccessResult> Clipped(const std::vector<MemoryAccessResult>& results,
                                        std::uint64_t start, std::uint64_t length) {
    ResultList list;
    list.AppendClipped(results, start, length);
    return std::move(list.Items());
}

// Soft failures (the access was refused or the page is absent) leave the bytes worth keeping; any
// other failure does not, and neither does a read that answered nothing.
bool NoHardFailure(const std::vector<MemoryAccessResult>& results) {
    if (results.empty()) {
        return false;
    }
    MemoryAccessResults list;
    for (const MemoryAccessResult& r : results) {
        list.Append(r);
    }
    return list.NoHardFailure();
}

bool AllSucceeded(const std::vector<MemoryAccessResult>& results) {
    // An empty list counts as success here, so a caller that needs an answer must test for
    // emptiness itself, as the write-through cache does.
    return std::all_of(results.begin(), results.end(),
                       [](const MemoryAccessResult& r) { return r.Succeeded(); });
}

// Copies the bytes of the stretches that succeeded; a failed stretch leaves the buffer as it was.
void CopySucceeded(const std::vector<MemoryAccessResult>& results, std::uint64_t from,
                   const std::uint8_t* source, std::uint64_t length, std::uint8_t* out) {
    for (const MemoryAccessResult& r : Clipped(results, from, length)) {
        if (r.Succeeded()) {
            std::memcpy(out + (r.address.value - from), source + (r.address.value - from),
                        r.length);
        }
    }
}

// One entry per kept block or extent, in key order: its address (0 for an address of no size
// kind), memory type and bytes.
template <typename Store>
std::vector<Scripting::Any> ContentsOf(const Store& store) {
    std::vector<Scripting::Any> entries;
    for (const auto& kept : store) {
        const std::vector<MemoryAccessResult>& results = kept.second.results;
        const bool sized =
            !results.empty() && results.front().address.kind != TargetAddress::kind_unset;
        const std::uint64_t address = sized ? kept.first.value : 0;
        entries.push_back(Scripting::Any(std::vector<Scripting::Any>{
            Scripting::Any(address), Scripting::Any(static_cast<int>(kept.first.memoryType)),
            Scripting::Any(kept.second.bytes)}));
    }
    return entries;
}

} // namespace

bool operator<(const MemoryCacheKey& a, const MemoryCacheKey& b) {
    // The address is compared last, so entries of one memory type, access mode and space lie
    // together in ascending address order. The blockless cache relies on this to find the extent
    // before an address and to walk the ones after it.
    return std::tie(a.memoryType, a.accessMode, a.space, a.value) <
           std::tie(b.memoryType, b.accessMode, b.space, b.value);
}

bool operator==(const MemoryCacheKey& a, const MemoryCacheKey& b) {
    return std::tie(a.memoryType, a.accessMode, a.space, a.value) ==
           std::tie(b.memoryType, b.accessMode, b.space, b.value);
}

// ---- Block caches. ----

BlockMemoryCache::BlockMemoryCache(MemoryReader& below, Cacheability& cacheability,
                                   std::uint32_t blockSize, std::uint64_t capacity,
                                   std::string name)
    : below_(below), cacheability_(cacheability),
      blockSize_(IsPowerOfTwo(blockSize) ? blockSize : kDefaultBlockSize),
      capacity_(capacity != 0 ? capacity : kDefaultCapacity), name_(std::move(name)) {}

// Request flags are part of the key, so the same bytes read under two sets of flags are kept
// twice, and a write has to reach the other copies through EraseOtherModes. Mode flags and width
// are not part of it, so reads that differ just in those share a block.
MemoryCacheKey BlockMemoryCache::KeyOf(const MemoryAccessDescriptor& memoryType,
                                       std::uint32_t requestFlags,
                                       const TargetAddress& blockStart) const {
    MemoryCacheKey key;
    key.memoryType = static_cast<std::int32_t>(memoryType[0]);
    key.accessMode = static_cast<std::int32_t>(requestFlags);
    key.space = blockStart.space;
    key.value = blockStart.value;
    return key;
}

TargetAddress BlockMemoryCache::BlockStart(const TargetAddress& address) const {
    // blockSize_ is a power of two, so blockSize_ - 1 masks the offset within a block: with 0x100,
    // address 0x1234 gives 0x1200. The mask is widened to 64 bits before it is inverted; otherwise
    // the upper half of the address would be cleared.
    return At(address, address.value & ~std::uint64_t{blockSize_ - 1});
}

BlockMemoryCache::Block* BlockMemoryCache::Find(const MemoryCacheKey& key) {
    const auto found = blocks_.find(key);
    if (found == blocks_.end()) {
        return nullptr;
    }
    // ages_ runs from the next block to be evicted to the last one. splice moves the node without
    // invalidating iterators, so the age stored in the block stays right. Without renewal on a
    // hit, blocks leave in the order they were stored.
    if (renewOnHit_) {
        ages_.splice(ages_.end(), ages_, found->second.age);
    }
    return &found->second;
}

void BlockMemoryCache::Store(const MemoryCacheKey& key, std::vector<std::uint8_t> bytes,
                             std::vector<MemoryAccessResult> results) {
    // An old block under this key must go first, or its node would stay in ages_ beside the new
    // one and the two containers would no longer match one to one.
    Erase(key);
    // At least one block is kept, however small the capacity: with 0x400-byte blocks, 0x1000 bytes
    // make 4 and 0x100 bytes still make 1. As most is at least 1, the loop body runs only while a
    // block exists, so front() is valid.
    const std::uint64_t most = std::max<std::uint64_t>(capacity_ / blockSize_, 1);
    while (blocks_.size() >= most) {
        blocks_.erase(ages_.front());
        ages_.pop_front();
    }
    ages_.push_back(key);
    Block& block = blocks_[key];
    block.bytes = std::move(bytes);
    block.results = std::move(results);
    block.age = std::prev(ages_.end());
    modes_.insert(key.accessMode);
}

void BlockMemoryCache::Erase(const MemoryCacheKey& key) {
    const auto found = blocks_.find(key);
    if (found != blocks_.end()) {
        ages_.erase(found->second.age);
        blocks_.erase(found);
    }
}

void BlockMemoryCache::EraseOtherModes(const MemoryCacheKey& key) {
    for (std::int32_t mode : modes_) {
        if (mode != key.accessMode) {
            MemoryCacheKey other = key;
            other.accessMode = mode;
            Erase(other);
        }
    }
}

// Everything goes, since blocks kept at one size do not fit the address masks of another. A size
// that is not a power of two leaves the current one in place; the write methods pass 0 to drop
// just the contents.
void BlockMemoryCache::Reset(std::uint32_t newBlockSize) {
    blocks_.clear();
    ages_.clear();
    modes_.clear();
    if (IsPowerOfTwo(newBlockSize)) {
        blockSize_ = newBlockSize;
    }
}

std::vector<Scripting::Any> BlockMemoryCache::Contents() const {
    return ContentsOf(blocks_);
}

// Splits the range into cached blocks at the front, cached blocks at the back and one read for
// what lies between. With 0x100-byte blocks kept at 0x100 and 0x400, a read of 0x300 bytes at
// 0x180 takes 0x80 bytes from each and reads 0x200 to 0x400 below. A kept block that lies between
// two gaps is read again. When the cache answers, a null buffer is accepted and the results alone
// are returned.
MemoryAccessResults BlockMemoryCache::Read(const MemoryAccessDescriptor& memoryType,
                                           const TargetAddress& address, std::uint64_t size,
                                           void* buffer, std::uint32_t requestFlags,
                                           std::uint32_t modeFlags, std::uint32_t width) {
    if (size == 0) {
        return MemoryAccessResults();
    }
    // Reads with side effects are never kept nor answered from what was kept; nor is a range
    // that runs past the top of its space.
    if (requestFlags == kOneShotAccess || !FitsInSpace(address, size)) {
        return below_.Read(memoryType, address, size, buffer, requestFlags, modeFlags, width);
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t s = blockSize_;
    const std::uint64_t start = address.value;
    const std::uint64_t end = start + size;
    std::uint64_t cur = start;
    std::uint64_t remaining = size;

    // Head: the cached blocks that follow one another from the first byte on.
    ResultList head;
    for (std::uint64_t block = cur & ~(s - 1); remaining != 0; block += s) {
        const Block* cached = Find(KeyOf(memoryType, requestFlags, At(address, block)));
        if (cached == nullptr) {
            break;
        }
        const std::uint64_t n = std::min(remaining, s - (cur - block));
        if (out != nullptr) {
            std::memcpy(out + (cur - start), cached->bytes.data() + (cur - block), n);
        }
        head.AppendClipped(cached->results, cur, n);
        cur += n;
        remaining -= n;
    }

    // Tail: the cached blocks that precede one another from the last byte back.
    std::vector<std::vector<MemoryAccessResult>> tailPieces;
    std::uint64_t tailStart = end;
    // Blocks below cur are left out: the head has taken them already or, when cur lies inside a
    // block, has just found that block missing.
    for (std::uint64_t block = (end - 1) & ~(s - 1); remaining != 0 && block >= cur; block -= s) {
        const Block* cached = Find(KeyOf(memoryType, requestFlags, At(address, block)));
        if (cached == nullptr) {
            break;
        }
        const std::uint64_t n = std::min(tailStart - block, s);
        if (out != nullptr) {
            std::memcpy(out + (block - start), cached->bytes.data(), n);
        }
        tailPieces.push_back(Clipped(cached->results, block, n));
        tailStart = block;
        remaining -= n;
        if (block == 0) {
            break;
        }
    }

    // Middle: read from below, widened to whole blocks where they may be kept.
    ResultList middle;
    if (remaining != 0) {
        const std::uint64_t missingEnd = cur + remaining;
        std::uint64_t readStart = cur;
        std::uint64_t readEnd = missingEnd;
        // Widening asks about the two outer blocks separately. Missing bytes 0x210 to 0x390 with
        // 0x100-byte blocks become a read of 0x200 to 0x400; if an outer block may not be kept,
        // that side stays exact and no byte beyond the request is read there.
        const std::uint64_t firstBlock = cur & ~(s - 1);
        if (cacheability_.IsCacheable(memoryType, At(address, firstBlock), s)) {
            readStart = firstBlock;
        }
        const std::uint64_t lastBlock = (missingEnd - 1) & ~(s - 1);
        if (FitsInSpace(At(address, lastBlock), s) &&
            cacheability_.IsCacheable(memoryType, At(address, lastBlock), s)) {
            readEnd = lastBlock + s;
        }
        std::vector<std::uint8_t> bytes(readEnd - readStart, 0);
        const MemoryAccessResults read =
            below_.Read(memoryType, At(address, readStart), bytes.size(), bytes.data(),
                        requestFlags, modeFlags, width);
        const std::vector<MemoryAccessResult>& results = read.Results();
        // Every whole block the cacheability allows is kept when its own part of the read had no
        // hard failure, so one failing block does not cost the others their place.
        for (std::uint64_t block = (readStart + s - 1) & ~(s - 1);
             block < readEnd && readEnd - block >= s; block += s) {
            if (!cacheability_.IsCacheable(memoryType, At(address, block), s)) {
                continue;
            }
            std::vector<MemoryAccessResult> own = Clipped(results, block, s);
            if (!NoHardFailure(own)) {
                continue;
            }
            const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(block - readStart);
            // Storing may evict blocks that served the head or tail; their bytes and results have
            // already been copied out by now.
            Store(KeyOf(memoryType, requestFlags, At(address, block)),
                  std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(s)),
                  std::move(own));
        }
        if (out != nullptr) {
            // The results cover the widened read, so a hard failure outside the asked range also
            // leads to the selective copy. After soft failures the plain copy is used, and the
            // bytes of refused stretches, 0 unless the reader below wrote them, reach the caller
            // too.
            if (NoHardFailure(results)) {
                std::memcpy(out + (cur - start), bytes.data() + (cur - readStart), remaining);
            } else {
                // The stretches that were read are handed on even when others failed: their
                // results say they succeeded.
                CopySucceeded(results, cur, bytes.data() + (cur - readStart), remaining,
                              out + (cur - start));
            }
        }
        middle.AppendClipped(results, cur, remaining);
    }

    ResultList all;
    all.AppendAll(head.Items());
    all.AppendAll(middle.Items());
    // Tail pieces were gathered from the back, so they are walked in reverse: Append can join
    // stretches only when they arrive in ascending order.
    for (auto piece = tailPieces.rbegin(); piece != tailPieces.rend(); ++piece) {
        all.AppendAll(*piece);
    }
    return all.Take();
}

ResetOnWriteMemoryCache::ResetOnWriteMemoryCache(MemoryReaderWriter& below,
                                                 Cacheability& cacheability,
                                                 std::uint32_t blockSize, std::uint64_t capacity,
                                                 std::string name)
    : BlockMemoryCache(below, cacheability, blockSize, capacity, std::move(name)), writer_(below) {}

MemoryAccessResults ResetOnWriteMemoryCache::Write(const MemoryAccessDescriptor& memoryType,
                                                   const TargetAddress& address, std::uint64_t size,
                                                   const void* data, std::uint32_t requestFlags,
                                                   std::uint32_t modeFlags, std::uint32_t width) {
    // Done before the write, so nothing old stays behind whether the write succeeds or fails.
    Reset(0);
    return writer_.Write(memoryType, address, size, data, requestFlags, modeFlags, width);
}

WriteThroughMemoryCache::WriteThroughMemoryCache(MemoryReaderWriter& below,
                                                 WriteThroughCacheability& cacheability,
                                                 std::uint32_t blockSize, std::uint64_t capacity,
                                                 std::string name)
    : BlockMemoryCache(below, cacheability, blockSize, capacity, std::move(name)), writer_(below),
      writeCacheability_(cacheability) {}

MemoryAccessResults WriteThroughMemoryCache::Write(const MemoryAccessDescriptor& memoryType,
                                                   const TargetAddress& address, std::uint64_t size,
                                                   const void* data, std::uint32_t requestFlags,
                                                   std::uint32_t modeFlags, std::uint32_t width) {
    MemoryAccessResults written =
        writer_.Write(memoryType, address, size, data, requestFlags, modeFlags, width);
    if (size == 0) {
        return written;
    }
    if (!FitsInSpace(address, size)) {
        // Too odd a range to follow block by block: nothing kept may be trusted.
        Reset(0);
        return written;
    }
    const auto* in = static_cast<const std::uint8_t*>(data);
    const std::uint64_t s = blockSize();
    const bool writesThrough = writeCacheability_.IsWriteThrough(memoryType);
    const std::uint64_t start = address.value;
    const std::uint64_t end = start + size;
    for (std::uint64_t cur = start; cur < end;) {
        const std::uint64_t block = cur & ~(s - 1);
        const std::uint64_t n = std::min(end, block + s) - cur;
        const MemoryCacheKey key = KeyOf(memoryType, requestFlags, At(address, block));
        std::vector<MemoryAccessResult> own = Clipped(written.Results(), cur, n);
        const bool succeeded = !own.empty() && AllSucceeded(own);
        // Blocks of the same bytes kept under other request flags would keep the old bytes, so
        // they go whatever happens to this one.
        EraseOtherModes(key);
        // After a write that failed even in part, the kept bytes may no longer match the memory,
        // so the block goes and the next read fetches it. The same happens for memory types
        // without write-through and for null data.
        if (!succeeded || !writesThrough || in == nullptr) {
            Erase(key);
        } else if (Block* cached = Find(key)) {
            std::memcpy(cached->bytes.data() + (cur - block), in + (cur - start), n);
        } else if (n == s && requestFlags != kOneShotAccess) {
            // A block not yet kept is stored only when the write covers all of it. With 0x100-byte
            // blocks and nothing kept, writing 0x110 bytes at 0x200 stores block 0x200, while the
            // last 0x10 bytes, in block 0x300, are not kept. One-shot data is left out because
            // Read does not look it up.
            Store(key, std::vector<std::uint8_t>(in + (cur - start), in + (cur - start) + n),
                  std::move(own));
        }
        cur += n;
    }
    return written;
}

// ---- Blockless caches. ----

BlocklessMemoryCache::BlocklessMemoryCache(MemoryReader& below, std::string name,
                                           Cacheability* guard)
    : below_(below), name_(std::move(name)), guard_(guard) {}

// Only notes the reset; the extents themselves are cleared by the next read of at least one byte.
// The size argument has no use here, as extents have no fixed size.
void BlocklessMemoryCache::Reset(std::uint32_t) {
    clearPending_ = true;
}

std::vector<Scripting::Any> BlocklessMemoryCache::Contents() const {
    // A reset takes effect at the next read; until then nothing counts as kept.
    return clearPending_ ? std::vector<Scripting::Any>() : ContentsOf(extents_);
}

// Finds the extent that covers value, or end(). upper_bound gives the first extent starting after
// it, so the one before is the sole candidate, as extents of one memory type, mode and space do
// not overlap. With 0x40 bytes kept at 0x100, 0x130 is held at offset 0x30 and 0x140 is not.
BlocklessMemoryCache::Extents::iterator BlocklessMemoryCache::Holding(const MemoryCacheKey& key,
                                                                      std::uint64_t value) {
    MemoryCacheKey at = key;
    at.value = value;
    auto it = extents_.upper_bound(at);
    if (it == extents_.begin()) {
        return extents_.end();
    }
    --it;
    const MemoryCacheKey& found = it->first;
    if (found.memoryType != key.memoryType || found.accessMode != key.accessMode ||
        found.space != key.space || found.value > value ||
        value - found.value >= it->second.bytes.size()) {
        return extents_.end();
    }
    return it;
}

// Reads the gap between the extent holding the first byte and the one holding the last, merges
// everything into one extent and answers from that. After a kept read, extents of one memory type,
// mode and space neither overlap nor touch, which Holding depends on. Extents lying wholly inside
// the gap are read again.
MemoryAccessResults BlocklessMemoryCache::Read(const MemoryAccessDescriptor& memoryType,
                                               const TargetAddress& address, std::uint64_t size,
                                               void* buffer, std::uint32_t requestFlags,
                                               std::uint32_t modeFlags, std::uint32_t width) {
    if (size == 0) {
        return MemoryAccessResults();
    }
    if (clearPending_) {
        extents_.clear();
        clearPending_ = false;
    }
    // The guard judges the whole range at once: if it refuses, the read goes straight below and
    // neither uses nor adds an extent.
    if (!FitsInSpace(address, size) ||
        (guard_ != nullptr && !guard_->IsCacheable(memoryType, address, size))) {
        return below_.Read(memoryType, address, size, buffer, requestFlags, modeFlags, width);
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    MemoryCacheKey key;
    key.memoryType = static_cast<std::int32_t>(memoryType[0]);
    key.accessMode = static_cast<std::int32_t>(requestFlags);
    key.space = address.space;
    key.value = address.value;
    const std::uint64_t start = address.value;
    const std::uint64_t end = start + size;

    // Head: the extent holding the first byte; tail: another one holding the last byte.
    auto headExtent = Holding(key, start);
    std::uint64_t head = 0;
    if (headExtent != extents_.end()) {
        // With 0x40 bytes kept at 0x100 and another extent starting at 0x170 that reaches 0x180, a
        // read of 0x60 bytes at 0x120 gets head 0x20 and tail 0x10, which leaves 0x140 to 0x170 to
        // read.
        head = std::min(size, headExtent->first.value + headExtent->second.bytes.size() - start);
    }
    std::uint64_t tail = 0;
    auto tailExtent = extents_.end();
    if (head < size) {
        tailExtent = Holding(key, end - 1);
        if (tailExtent != extents_.end()) {
            tail = end - tailExtent->first.value;
        }
    }
    const std::uint64_t middleStart = start + head;
    const std::uint64_t middleEnd = end - tail;

    if (middleStart < middleEnd) {
        std::vector<std::uint8_t> bytes(middleEnd - middleStart, 0);
        MemoryAccessResults read = below_.Read(memoryType, At(address, middleStart), bytes.size(),
                                               bytes.data(), requestFlags, modeFlags, width);
        ResultList middle;
        middle.AppendClipped(read.Results(), middleStart, bytes.size());
        // One hard failure keeps the whole middle out, even its good stretches, so no extent holds
        // a hard failure. The head and tail extents stay as they were.
        if (!NoHardFailure(middle.Items())) {
            // Nothing is kept; what was kept and what was read answer for their own parts.
            ResultList all;
            if (head != 0) {
                const std::uint64_t offset = start - headExtent->first.value;
                if (out != nullptr) {
                    std::memcpy(out, headExtent->second.bytes.data() + offset, head);
                }
                all.AppendClipped(headExtent->second.results, start, head);
            }
            if (out != nullptr) {
                CopySucceeded(middle.Items(), middleStart, bytes.data(), bytes.size(), out + head);
            }
            all.AppendAll(middle.Items());
            if (tail != 0) {
                if (out != nullptr) {
                    std::memcpy(out + (middleEnd - start), tailExtent->second.bytes.data(), tail);
                }
                all.AppendClipped(tailExtent->second.results, middleEnd, tail);
            }
            return all.Take();
        }
        // Kept: grown onto the extent that ends where the middle starts, or as a new extent.
        MemoryCacheKey middleKey = key;
        middleKey.value = middleStart;
        auto grown = middleStart == 0 ? extents_.end() : Holding(key, middleStart - 1);
        if (grown == extents_.end()) {
            Extent fresh;
            fresh.bytes = std::move(bytes);
            fresh.results = std::move(middle.Items());
            grown = extents_.insert_or_assign(middleKey, std::move(fresh)).first;
        } else {
            Extent& extent = grown->second;
            // Bytes and results must grow together: Holding measures an extent by bytes.size(),
            // while answers are clipped from results, so both have to cover the same range.
            extent.bytes.insert(extent.bytes.end(), bytes.begin(), bytes.end());
            ResultList joined;
            joined.AppendAll(extent.results);
            joined.AppendAll(middle.Items());
            extent.results = std::move(joined.Items());
        }
        // Extents that lie within the middle go; the one reaching past its end joins this one.
        for (auto next = std::next(grown); next != extents_.end();) {
            const MemoryCacheKey& k = next->first;
            // Keys are sorted, so the first extent of another group, or one starting past
            // middleEnd, ends the walk. An extent starting right at middleEnd still joins, with
            // skip 0, so touching extents do not stay separate.
            if (k.memoryType != key.memoryType || k.accessMode != key.accessMode ||
                k.space != key.space || k.value > middleEnd) {
                break;
            }
            const std::uint64_t nextEnd = k.value + next->second.bytes.size();
            if (nextEnd > middleEnd) {
                Extent& extent = grown->second;
                const std::uint64_t skip = middleEnd - k.value;
                extent.bytes.insert(extent.bytes.end(),
                                    next->second.bytes.begin() + static_cast<std::ptrdiff_t>(skip),
                                    next->second.bytes.end());
                ResultList joined;
                joined.AppendAll(extent.results);
                joined.AppendClipped(next->second.results, middleEnd, nextEnd - middleEnd);
                extent.results = std::move(joined.Items());
            }
            next = extents_.erase(next);
        }
    }

    // Everything asked for now lies in the one extent that holds the first byte.
    const auto holder = Holding(key, start);
    if (holder == extents_.end()) {
        return below_.Read(memoryType, address, size, buffer, requestFlags, modeFlags, width);
    }
    const std::uint64_t offset = start - holder->first.value;
    if (out != nullptr) {
        std::memcpy(out, holder->second.bytes.data() + offset, size);
    }
    ResultList answer;
    answer.AppendClipped(holder->second.results, start, size);
    return answer.Take();
}

ResetOnWriteBlocklessMemoryCache::ResetOnWriteBlocklessMemoryCache(MemoryReaderWriter& below,
                                                                   std::string name,
                                                                   Cacheability* guard)
    : BlocklessMemoryCache(below, std::move(name), guard), writer_(below) {}

MemoryAccessResults ResetOnWriteBlocklessMemoryCache::Write(
    const MemoryAccessDescriptor& memoryType, const TargetAddress& address, std::uint64_t size,
    const void* data, std::uint32_t requestFlags, std::uint32_t modeFlags, std::uint32_t width) {
    // Marks the extents as stale before writing, so the next read fetches them anew even if the
    // write fails.
    Reset(0);
    return writer_.Write(memoryType, address, size, data, requestFlags, modeFlags, width);
}
