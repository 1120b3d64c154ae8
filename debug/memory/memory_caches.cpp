#include "debug/memory/memory_caches.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

bool operator<(const CacheKey& a, const CacheKey& b) {
    return std::tie(a.memoryType, a.accessMode, a.start) <
           std::tie(b.memoryType, b.accessMode, b.start);
}

bool operator==(const CacheKey& a, const CacheKey& b) {
    return std::tie(a.memoryType, a.accessMode, a.start) ==
           std::tie(b.memoryType, b.accessMode, b.start);
}

namespace {

// The first value past the top of the address's space.
std::uint64_t SpaceEnd(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_32 ? std::uint64_t{1} << 32 : 0;
}

// Whether [value, value + size) stays inside the address's space: for 32-bit addresses the end
// may be the top itself; a 64-bit range may not reach the top, whose end cannot be written.
bool FitsInSpace(const TargetAddress& address, std::uint64_t size) {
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

CacheKey KeyOf(const MemoryAccessDescriptor& context, std::uint32_t accessMode,
               const TargetAddress& start) {
    CacheKey key;
    key.memoryType = static_cast<std::int32_t>(context[0]);
    key.accessMode = static_cast<std::int32_t>(accessMode);
    key.start = start;
    return key;
}

bool SameStore(const CacheKey& a, const CacheKey& b) {
    return a.memoryType == b.memoryType && a.accessMode == b.accessMode &&
           a.start.space == b.start.space;
}

// Copies the bytes of the stretches that succeeded; a failed stretch leaves the caller's buffer
// as it was, so no byte reaches the caller that its results do not vouch for.
void CopySucceeded(const MemoryAccessResults& results, const TargetAddress& from,
                   std::uint64_t length, const std::uint8_t* source, std::uint8_t* out) {
    for (const MemoryAccessResult& r : results.Clip(from, length)) {
        if (r.Succeeded()) {
            std::memcpy(out + (r.address.value - from.value),
                        source + (r.address.value - from.value), r.length);
        }
    }
}

const CachedBlock& StoredBlock(const CachedBlock& block) {
    return block;
}

template <typename Entry>
const CachedBlock& StoredBlock(const Entry& entry) {
    return entry.block;
}

template <typename Store>
std::vector<Scripting::Any> ContentsOf(const Store& store) {
    std::vector<Scripting::Any> entries;
    for (const auto& kept : store) {
        const TargetAddress& start = kept.first.start;
        const std::uint64_t address = start.kind == TargetAddress::kind_unset ? 0 : start.value;
        entries.push_back(Scripting::Any(std::vector<Scripting::Any>{
            Scripting::Any(address), Scripting::Any(static_cast<int>(kept.first.memoryType)),
            Scripting::Any(StoredBlock(kept.second).bytes)}));
    }
    return entries;
}

// Keeps nothing: every read passes below.
template <class Interface, class Below>
class PassingCache : public Interface {
public:
    explicit PassingCache(Below& below) : below_(below) {}
    MemoryAccessResults Read(const MemoryAccessDescriptor& context, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t accessMode,
                             std::uint32_t passOn, std::uint32_t width) override {
        return below_.Read(context, address, size, buffer, accessMode, passOn, width);
    }
    void Reset(std::uint64_t) override {}
    std::vector<Scripting::Any> Contents() const override { return {}; }

protected:
    Below& below_;
};

using NullMemoryCache = PassingCache<MemoryCache, MemoryReader>;

class NullWriteableMemoryCache : public PassingCache<WriteableMemoryCache, MemoryReaderWriter> {
public:
    using PassingCache::PassingCache;
    MemoryAccessResults Write(const MemoryAccessDescriptor& context, const TargetAddress& address,
                              std::uint64_t size, const void* data, std::uint32_t accessMode,
                              std::uint32_t passOn, std::uint32_t width) override {
        return below_.Write(context, address, size, data, accessMode, passOn, width);
    }
};

// ---- Block caches. ----

class BlockMemoryCache : public virtual MemoryCache {
public:
    BlockMemoryCache(MemoryReader& below, Cacheability& cacheability, std::uint64_t blockSize,
                     std::uint64_t capacity)
        : below_(below), cacheability_(cacheability),
          blockSize_(IsPowerOfTwo(blockSize) ? blockSize : kDefaultCacheBlockSize),
          capacity_(capacity != 0 ? capacity : kDefaultCacheCapacity), slots_(1) {}

    MemoryAccessResults Read(const MemoryAccessDescriptor& context, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t accessMode,
                             std::uint32_t passOn, std::uint32_t width) override;
    void Reset(std::uint64_t newBlockSize) override;
    std::vector<Scripting::Any> Contents() const override { return ContentsOf(map_); }

protected:
    struct Entry {
        CachedBlock block;
        std::size_t slot = 0;
    };
    using Map = std::map<CacheKey, Entry>;

    std::uint64_t BlockSize() const { return blockSize_; }
    CachedBlock* Find(const CacheKey& key) {
        const auto found = map_.find(key);
        return found == map_.end() ? nullptr : &found->second.block;
    }
    // Replaces any entry under the key; the entry becomes the newest, and the oldest goes when
    // the store is full.
    void Store(const CacheKey& key, CachedBlock block);
    void Erase(const CacheKey& key);
    // Erases the blocks of the key's type and address kept under other access modes.
    void EraseOtherModes(const CacheKey& key) {
        for (std::int32_t mode : modes_) {
            if (mode != key.accessMode) {
                CacheKey other = key;
                other.accessMode = mode;
                Erase(other);
            }
        }
    }

    MemoryReader& below_;

private:
    // Entry 0 is the sentinel of the list of stored entries: its next is the oldest, its previous
    // the newest.
    struct Slot {
        Map::iterator position;
        std::size_t previous = 0;
        std::size_t next = 0;
    };
    void Unlink(std::size_t slot) {
        slots_[slots_[slot].previous].next = slots_[slot].next;
        slots_[slots_[slot].next].previous = slots_[slot].previous;
    }
    void LinkNewest(std::size_t slot) {
        const std::size_t newest = slots_[0].previous;
        slots_[slot].previous = newest;
        slots_[slot].next = 0;
        slots_[newest].next = slot;
        slots_[0].previous = slot;
    }

    Cacheability& cacheability_;
    std::uint64_t blockSize_;
    std::uint64_t capacity_;
    Map map_;
    std::vector<Slot> slots_;
    std::vector<std::size_t> free_;
    std::uint64_t count_ = 0;
    // The access modes blocks were stored under.
    std::set<std::int32_t> modes_;
};

void BlockMemoryCache::Store(const CacheKey& key, CachedBlock block) {
    modes_.insert(key.accessMode);
    auto found = map_.find(key);
    if (found != map_.end()) {
        found->second.block = std::move(block);
        Unlink(found->second.slot);
        LinkNewest(found->second.slot);
        return;
    }
    std::size_t slot = 0;
    if (count_ + 1 > capacity_ && slots_[0].next != 0) {
        // Full: the oldest entry's slot takes the new one.
        slot = slots_[0].next;
        map_.erase(slots_[slot].position);
        Unlink(slot);
    } else {
        ++count_;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
        } else {
            slot = slots_.size();
            slots_.emplace_back();
        }
    }
    Entry entry;
    entry.block = std::move(block);
    entry.slot = slot;
    slots_[slot].position = map_.emplace(key, std::move(entry)).first;
    LinkNewest(slot);
}

void BlockMemoryCache::Erase(const CacheKey& key) {
    const auto found = map_.find(key);
    if (found == map_.end()) {
        return;
    }
    const std::size_t slot = found->second.slot;
    free_.push_back(slot);
    Unlink(slot);
    map_.erase(found);
    --count_;
}

void BlockMemoryCache::Reset(std::uint64_t newBlockSize) {
    map_.clear();
    slots_.assign(1, Slot());
    free_.clear();
    count_ = 0;
    modes_.clear();
    // Blocks stay aligned only to a power of two.
    if (IsPowerOfTwo(newBlockSize)) {
        blockSize_ = newBlockSize;
    }
}

MemoryAccessResults BlockMemoryCache::Read(const MemoryAccessDescriptor& context,
                                           const TargetAddress& address, std::uint64_t size,
                                           void* buffer, std::uint32_t accessMode,
                                           std::uint32_t passOn, std::uint32_t width) {
    if (size == 0) {
        return MemoryAccessResults();
    }
    // Reads with side effects are never kept nor answered from what was kept; nor is a range
    // that runs past the top of its space.
    if (accessMode == kOneShotAccess || !FitsInSpace(address, size)) {
        return below_.Read(context, address, size, buffer, accessMode, passOn, width);
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t s = blockSize_;
    const std::uint64_t start = address.value;
    const std::uint64_t end = start + size;
    std::uint64_t cur = start;
    std::uint64_t remaining = size;

    // Head: the cached blocks that follow one another from the first byte on.
    MemoryAccessResults head;
    for (std::uint64_t block = cur & ~(s - 1); remaining != 0; block += s) {
        const CachedBlock* cached = Find(KeyOf(context, accessMode, At(address, block)));
        if (cached == nullptr) {
            break;
        }
        const std::uint64_t n = std::min(remaining, s - (cur - block));
        if (out != nullptr) {
            std::memcpy(out + (cur - start), cached->bytes.data() + (cur - block), n);
        }
        head.AppendAll(cached->results.Clip(At(address, cur), n));
        cur += n;
        remaining -= n;
    }

    // Tail: the cached blocks that precede one another from the last byte back.
    std::vector<MemoryAccessResults> tailPieces;
    std::uint64_t tailStart = end;
    for (std::uint64_t block = (end - 1) & ~(s - 1); remaining != 0 && block >= cur; block -= s) {
        const CachedBlock* cached = Find(KeyOf(context, accessMode, At(address, block)));
        if (cached == nullptr) {
            break;
        }
        const std::uint64_t n = std::min(tailStart - block, s);
        if (out != nullptr) {
            std::memcpy(out + (block - start), cached->bytes.data(), n);
        }
        tailPieces.push_back(cached->results.Clip(At(address, block), n));
        tailStart = block;
        remaining -= n;
        if (block == 0) {
            break;
        }
    }

    // Middle: read from below, widened to whole blocks where they may be kept.
    MemoryAccessResults middle;
    if (remaining != 0) {
        const std::uint64_t missingEnd = cur + remaining;
        std::uint64_t readStart = cur;
        std::uint64_t readEnd = missingEnd;
        const std::uint64_t firstBlock = cur & ~(s - 1);
        if (cacheability_.IsCacheable(context, At(address, firstBlock), s)) {
            readStart = firstBlock;
        }
        const std::uint64_t lastBlock = (missingEnd - 1) & ~(s - 1);
        if (FitsInSpace(At(address, lastBlock), s) &&
            cacheability_.IsCacheable(context, At(address, lastBlock), s)) {
            readEnd = lastBlock + s;
        }
        std::vector<std::uint8_t> bytes(readEnd - readStart, 0);
        const MemoryAccessResults read = below_.Read(context, At(address, readStart), bytes.size(),
                                                     bytes.data(), accessMode, passOn, width);
        if (read.NoHardFailure()) {
            for (std::uint64_t block = readStart & ~(s - 1); block < readEnd; block += s) {
                if (block >= readStart && readEnd - block >= s &&
                    cacheability_.IsCacheable(context, At(address, block), s)) {
                    const auto from =
                        bytes.begin() + static_cast<std::ptrdiff_t>(block - readStart);
                    CachedBlock kept;
                    kept.bytes.assign(from, from + static_cast<std::ptrdiff_t>(s));
                    kept.results = read.Clip(At(address, block), s);
                    Store(KeyOf(context, accessMode, At(address, block)), std::move(kept));
                }
                if (readEnd - block < s) {
                    break;
                }
            }
            if (out != nullptr) {
                std::memcpy(out + (cur - start), bytes.data() + (cur - readStart), remaining);
            }
        } else if (out != nullptr) {
            // Nothing is kept, but the stretches that were read are handed on: their results
            // say they succeeded.
            CopySucceeded(read, At(address, cur), remaining, bytes.data() + (cur - readStart),
                          out + (cur - start));
        }
        middle = read.Clip(At(address, cur), remaining);
    }

    MemoryAccessResults all = MemoryAccessResults::Concatenate(head, middle);
    for (auto piece = tailPieces.rbegin(); piece != tailPieces.rend(); ++piece) {
        all.AppendAll(*piece);
    }
    return all;
}

class BlockWriteableMemoryCache : public BlockMemoryCache, public WriteableMemoryCache {
public:
    BlockWriteableMemoryCache(MemoryReaderWriter& below, Cacheability& cacheability,
                              std::uint64_t blockSize, std::uint64_t capacity)
        : BlockMemoryCache(below, cacheability, blockSize, capacity), writer_(below) {}

protected:
    MemoryReaderWriter& writer_;
};

// Any write empties the cache, then passes on.
template <class Writeable>
class ResetOnWrite : public Writeable {
public:
    using Writeable::Writeable;

    MemoryAccessResults Write(const MemoryAccessDescriptor& context, const TargetAddress& address,
                              std::uint64_t size, const void* data, std::uint32_t accessMode,
                              std::uint32_t passOn, std::uint32_t width) override {
        this->Reset(0);
        return this->writer_.Write(context, address, size, data, accessMode, passOn, width);
    }
};

using ResetOnWriteMemoryCache = ResetOnWrite<BlockWriteableMemoryCache>;

class WriteThroughMemoryCache : public BlockWriteableMemoryCache {
public:
    WriteThroughMemoryCache(MemoryReaderWriter& below, WriteThroughCacheability& cacheability,
                            std::uint64_t blockSize, std::uint64_t capacity)
        : BlockWriteableMemoryCache(below, cacheability, blockSize, capacity),
          writeCacheability_(cacheability) {}

    MemoryAccessResults Write(const MemoryAccessDescriptor& context, const TargetAddress& address,
                              std::uint64_t size, const void* data, std::uint32_t accessMode,
                              std::uint32_t passOn, std::uint32_t width) override;

private:
    // Erases, under every access mode, the blocks that hold [from, from + n) of its space.
    void EraseRange(const MemoryAccessDescriptor& context, const TargetAddress& from,
                    std::uint64_t n);
    // Erases the blocks kept at the other views of [from, from + n): the written bytes changed
    // there too, and a block kept at another view would keep the old ones.
    void EraseOtherViews(const MemoryAccessDescriptor& context, const TargetAddress& from,
                         std::uint64_t n);

    WriteThroughCacheability& writeCacheability_;
};

void WriteThroughMemoryCache::EraseRange(const MemoryAccessDescriptor& context,
                                         const TargetAddress& from, std::uint64_t n) {
    // What runs past the top of the space is no block's.
    const std::uint64_t end = SpaceEnd(from);
    const std::uint64_t room = end != 0 ? (from.value < end ? end - from.value : 0)
                                        : std::numeric_limits<std::uint64_t>::max() - from.value;
    n = std::min(n, room);
    if (n == 0) {
        return;
    }
    const std::uint64_t s = BlockSize();
    const std::uint64_t last = (from.value + n - 1) & ~(s - 1);
    for (std::uint64_t block = from.value & ~(s - 1);; block += s) {
        const CacheKey key = KeyOf(context, 0, At(from, block));
        Erase(key);
        EraseOtherModes(key);
        if (block == last) {
            break;
        }
    }
}

void WriteThroughMemoryCache::EraseOtherViews(const MemoryAccessDescriptor& context,
                                              const TargetAddress& from, std::uint64_t n) {
    const TargetAddress lastByte = At(from, from.value + n - 1);
    const std::vector<TargetAddress> first = writeCacheability_.OtherViews(context, from);
    const std::vector<TargetAddress> last = writeCacheability_.OtherViews(context, lastByte);
    // Most often the range lies whole in one window of each view: each view of its first byte
    // has its last byte n - 1 further on.
    bool whole = first.size() == last.size();
    for (std::size_t i = 0; whole && i < first.size(); ++i) {
        whole = first[i].value <= last[i].value && last[i].value - first[i].value == n - 1;
    }
    if (whole) {
        for (const TargetAddress& view : first) {
            EraseRange(context, view, n);
        }
        return;
    }
    const std::uint64_t s = BlockSize();
    if (n <= s) {
        // A window edge inside a range no longer than a block: every byte's view lies in the
        // window of one end or the other, within n bytes of that end's view.
        for (const TargetAddress& view : first) {
            EraseRange(context, view, n);
        }
        for (const TargetAddress& view : last) {
            const std::uint64_t before = std::min(n - 1, view.value);
            EraseRange(context, At(view, view.value - before), before + 1);
        }
        return;
    }
    // Window edges inside the range: each block's piece on its own.
    for (std::uint64_t cur = from.value; cur - from.value < n;) {
        const std::uint64_t piece = std::min(n - (cur - from.value), s - (cur & (s - 1)));
        EraseOtherViews(context, At(from, cur), piece);
        cur += piece;
    }
}

MemoryAccessResults WriteThroughMemoryCache::Write(const MemoryAccessDescriptor& context,
                                                   const TargetAddress& address, std::uint64_t size,
                                                   const void* data, std::uint32_t accessMode,
                                                   std::uint32_t passOn, std::uint32_t width) {
    MemoryAccessResults written =
        writer_.Write(context, address, size, data, accessMode, passOn, width);
    if (size == 0) {
        return written;
    }
    if (!FitsInSpace(address, size)) {
        // Too odd a range to follow block by block: nothing kept may be trusted.
        Reset(0);
        return written;
    }
    // Whatever the write did at its own address, it may have changed the bytes at the others.
    EraseOtherViews(context, address, size);
    const auto* in = static_cast<const std::uint8_t*>(data);
    const std::uint64_t s = BlockSize();
    const bool keeps = writeCacheability_.IsWriteCacheable(context, address, size);
    const std::uint64_t start = address.value;
    const std::uint64_t end = start + size;
    for (std::uint64_t cur = start; cur < end;) {
        const std::uint64_t block = cur & ~(s - 1);
        const std::uint64_t n = std::min(end, block + s) - cur;
        const CacheKey key = KeyOf(context, accessMode, At(address, block));
        const MemoryAccessResults own = written.Clip(At(address, cur), n);
        // A write that answered nothing for the piece did not reach it.
        const bool succeeded = own.Succeeded();
        // Blocks of the same bytes kept under other access modes would keep the old bytes, so
        // they go whatever happens to this one.
        EraseOtherModes(key);
        if (!succeeded || !keeps) {
            Erase(key);
        } else if (CachedBlock* cached = Find(key)) {
            if (in != nullptr) {
                std::memcpy(cached->bytes.data() + (cur - block), in + (cur - start), n);
            }
        } else if (n == s && in != nullptr && accessMode != kOneShotAccess) {
            CachedBlock kept;
            kept.bytes.assign(in + (cur - start), in + (cur - start) + n);
            kept.results = own;
            Store(key, std::move(kept));
        }
        cur += n;
    }
    return written;
}

// ---- Blockless caches. ----

class BlocklessMemoryCache : public virtual MemoryCache {
public:
    BlocklessMemoryCache(MemoryReader& below, Cacheability* guard) : below_(below), guard_(guard) {}

    MemoryAccessResults Read(const MemoryAccessDescriptor& context, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t accessMode,
                             std::uint32_t passOn, std::uint32_t width) override;
    void Reset(std::uint64_t) override { clearPending_ = true; }
    std::vector<Scripting::Any> Contents() const override {
        // A reset takes effect at the next read; until then nothing counts as kept.
        return clearPending_ ? std::vector<Scripting::Any>() : ContentsOf(extents_);
    }

protected:
    MemoryReader& below_;

private:
    using Extents = std::map<CacheKey, CachedBlock>;
    // The extent of the key's type, mode and space that holds the byte at value; end() if none.
    Extents::iterator Holding(const CacheKey& key, std::uint64_t value);

    Cacheability* guard_;
    Extents extents_;
    bool clearPending_ = false;
};

BlocklessMemoryCache::Extents::iterator BlocklessMemoryCache::Holding(const CacheKey& key,
                                                                      std::uint64_t value) {
    CacheKey at = key;
    at.start.value = value;
    auto it = extents_.upper_bound(at);
    if (it == extents_.begin()) {
        return extents_.end();
    }
    --it;
    const CacheKey& found = it->first;
    if (!SameStore(found, key) || found.start.value > value ||
        value - found.start.value >= it->second.bytes.size()) {
        return extents_.end();
    }
    return it;
}

MemoryAccessResults BlocklessMemoryCache::Read(const MemoryAccessDescriptor& context,
                                               const TargetAddress& address, std::uint64_t size,
                                               void* buffer, std::uint32_t accessMode,
                                               std::uint32_t passOn, std::uint32_t width) {
    if (size == 0) {
        return MemoryAccessResults();
    }
    if (clearPending_) {
        extents_.clear();
        clearPending_ = false;
    }
    if (!FitsInSpace(address, size) ||
        (guard_ != nullptr && !guard_->IsCacheable(context, address, size))) {
        return below_.Read(context, address, size, buffer, accessMode, passOn, width);
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    const CacheKey key = KeyOf(context, accessMode, address);
    const std::uint64_t start = address.value;
    const std::uint64_t end = start + size;

    // Head: the extent holding the first byte; tail: another one holding the last byte.
    auto headExtent = Holding(key, start);
    std::uint64_t head = 0;
    if (headExtent != extents_.end()) {
        head =
            std::min(size, headExtent->first.start.value + headExtent->second.bytes.size() - start);
    }
    std::uint64_t tail = 0;
    auto tailExtent = extents_.end();
    if (head < size) {
        tailExtent = Holding(key, end - 1);
        if (tailExtent != extents_.end()) {
            tail = end - tailExtent->first.start.value;
        }
    }
    const std::uint64_t middleStart = start + head;
    const std::uint64_t middleEnd = end - tail;

    if (middleStart < middleEnd) {
        std::vector<std::uint8_t> bytes(middleEnd - middleStart, 0);
        const MemoryAccessResults read =
            below_.Read(context, At(address, middleStart), bytes.size(), bytes.data(), accessMode,
                        passOn, width);
        const MemoryAccessResults middle = read.Clip(At(address, middleStart), bytes.size());
        if (!middle.NoHardFailure()) {
            // Nothing is kept; what was kept and what was read answer for their own parts, and
            // only bytes that were read reach the caller.
            MemoryAccessResults all;
            if (head != 0) {
                const std::uint64_t offset = start - headExtent->first.start.value;
                if (out != nullptr) {
                    std::memcpy(out, headExtent->second.bytes.data() + offset, head);
                }
                all.AppendAll(headExtent->second.results.Clip(address, head));
            }
            if (out != nullptr) {
                CopySucceeded(middle, At(address, middleStart), bytes.size(), bytes.data(),
                              out + head);
            }
            all.AppendAll(middle);
            if (tail != 0) {
                if (out != nullptr) {
                    std::memcpy(out + (middleEnd - start), tailExtent->second.bytes.data(), tail);
                }
                all.AppendAll(tailExtent->second.results.Clip(At(address, middleEnd), tail));
            }
            return all;
        }
        // Kept: grown onto the extent that ends where the middle starts, or as a new extent.
        CacheKey middleKey = key;
        middleKey.start.value = middleStart;
        auto grown = middleStart == 0 ? extents_.end() : Holding(key, middleStart - 1);
        if (grown == extents_.end()) {
            CachedBlock fresh;
            fresh.bytes = std::move(bytes);
            fresh.results = middle;
            grown = extents_.insert_or_assign(middleKey, std::move(fresh)).first;
        } else {
            CachedBlock& extent = grown->second;
            extent.bytes.insert(extent.bytes.end(), bytes.begin(), bytes.end());
            extent.results.AppendAll(middle);
        }
        // Extents that lie within the middle go; the one reaching past its end joins this one.
        for (auto next = std::next(grown); next != extents_.end();) {
            const CacheKey& k = next->first;
            if (!SameStore(k, key) || k.start.value > middleEnd) {
                break;
            }
            const std::uint64_t nextEnd = k.start.value + next->second.bytes.size();
            if (nextEnd > middleEnd) {
                CachedBlock& extent = grown->second;
                const std::uint64_t skip = middleEnd - k.start.value;
                extent.bytes.insert(extent.bytes.end(),
                                    next->second.bytes.begin() + static_cast<std::ptrdiff_t>(skip),
                                    next->second.bytes.end());
                extent.results.AppendAll(
                    next->second.results.Clip(At(address, middleEnd), nextEnd - middleEnd));
            }
            next = extents_.erase(next);
        }
    }

    // Everything asked for now lies in the one extent that holds the first byte.
    const auto holder = Holding(key, start);
    if (holder == extents_.end()) {
        return below_.Read(context, address, size, buffer, accessMode, passOn, width);
    }
    const std::uint64_t offset = start - holder->first.start.value;
    if (out != nullptr) {
        std::memcpy(out, holder->second.bytes.data() + offset, size);
    }
    return holder->second.results.Clip(address, size);
}

class BlocklessWriteableMemoryCache : public BlocklessMemoryCache, public WriteableMemoryCache {
public:
    BlocklessWriteableMemoryCache(MemoryReaderWriter& below, Cacheability* guard)
        : BlocklessMemoryCache(below, guard), writer_(below) {}

protected:
    MemoryReaderWriter& writer_;
};

using ResetOnWriteBlocklessMemoryCache = ResetOnWrite<BlocklessWriteableMemoryCache>;

} // namespace

std::unique_ptr<MemoryCache> CreateNullMemoryCache(MemoryReader& below) {
    return std::make_unique<NullMemoryCache>(below);
}

std::unique_ptr<WriteableMemoryCache> CreateNullWriteableMemoryCache(MemoryReaderWriter& below) {
    return std::make_unique<NullWriteableMemoryCache>(below);
}

std::unique_ptr<MemoryCache> CreateBlockMemoryCache(MemoryReader& below, Cacheability& cacheability,
                                                    std::uint64_t blockSize, std::uint64_t capacity,
                                                    std::string) {
    return std::make_unique<BlockMemoryCache>(below, cacheability, blockSize, capacity);
}

std::unique_ptr<WriteableMemoryCache>
CreateResetOnWriteMemoryCache(MemoryReaderWriter& below, Cacheability& cacheability,
                              std::uint64_t blockSize, std::uint64_t capacity, std::string) {
    return std::make_unique<ResetOnWriteMemoryCache>(below, cacheability, blockSize, capacity);
}

std::unique_ptr<WriteableMemoryCache>
CreateWriteThroughMemoryCache(MemoryReaderWriter& below, WriteThroughCacheability& cacheability,
                              std::uint64_t blockSize, std::uint64_t capacity, std::string) {
    return std::make_unique<WriteThroughMemoryCache>(below, cacheability, blockSize, capacity);
}

std::unique_ptr<MemoryCache> CreateBlocklessMemoryCache(MemoryReader& below, std::string,
                                                        Cacheability* guard) {
    return std::make_unique<BlocklessMemoryCache>(below, guard);
}

std::unique_ptr<WriteableMemoryCache>
CreateResetOnWriteBlocklessMemoryCache(MemoryReaderWriter& below, std::string,
                                       Cacheability* guard) {
    return std::make_unique<ResetOnWriteBlocklessMemoryCache>(below, guard);
}
