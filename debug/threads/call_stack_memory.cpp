#include "debug/threads/call_stack_memory.h"

#include "debug/threads/thread_memory.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsPowerOfTwo(std::uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Adds a result, extending the last one when it ends where this one starts with the same code.
void Append(MemoryAccessResults& results, const MemoryAccessResult& result) {
    if (result.length == 0) {
        return;
    }
    if (!results.Results().empty()) {
        const MemoryAccessResult& last = results.Results().back();
        if (last.code == result.code && last.text.empty() && result.text.empty() &&
            OffsetAddress(last.start, last.length) == result.start) {
            MemoryAccessResults joined;
            for (std::size_t i = 0; i + 1 < results.Results().size(); ++i) {
                joined.Add(results.Results()[i]);
            }
            MemoryAccessResult longer = last;
            longer.length += result.length;
            joined.Add(longer);
            results = std::move(joined);
            return;
        }
    }
    results.Add(result);
}

} // namespace

CallStackMemoryCache::CallStackMemoryCache(MemoryReader& below, Cacheability& cacheability,
                                           std::uint32_t blockSize, std::uint32_t capacity)
    : below_(below), cacheability_(cacheability), blockSize_(blockSize), capacity_(capacity) {
    if (!IsPowerOfTwo(blockSize_) || capacity_ == 0) {
        blockSize_ = kDefaultBlockSize;
        capacity_ = kDefaultCapacity;
    }
}

void CallStackMemoryCache::Reset(std::uint32_t) {
    blocks_.clear();
    ages_.clear();
}

const CallStackMemoryCache::Block*
CallStackMemoryCache::Fetch(const MemoryAccessDescriptor& memoryType,
                            const TargetAddress& blockStart, std::uint32_t requestFlags,
                            std::uint32_t modeFlags, std::uint32_t width,
                            MemoryAccessResults& failure) {
    const Key key{{memoryType[0], blockStart.space}, blockStart.value};
    auto found = blocks_.find(key);
    if (found != blocks_.end()) {
        ages_.splice(ages_.end(), ages_, found->second.age);
        return &found->second;
    }
    std::vector<std::uint8_t> bytes(blockSize_);
    MemoryAccessResults results = below_.Read(memoryType, blockStart, blockSize_, bytes.data(),
                                              requestFlags, modeFlags, width);
    if (results.Results().empty() || results.AnyFailed()) {
        failure = std::move(results);
        return nullptr;
    }
    const std::size_t most = std::max<std::size_t>(capacity_ / blockSize_, 1);
    while (blocks_.size() >= most) {
        blocks_.erase(ages_.front());
        ages_.pop_front();
    }
    ages_.push_back(key);
    Block& block = blocks_[key];
    block.bytes = std::move(bytes);
    block.age = std::prev(ages_.end());
    return &block;
}

MemoryAccessResults CallStackMemoryCache::Read(const MemoryAccessDescriptor& memoryType,
                                               const TargetAddress& address, std::uint64_t size,
                                               void* buffer, std::uint32_t requestFlags,
                                               std::uint32_t modeFlags, std::uint32_t width) {
    MemoryAccessResults results;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t done = 0;
    while (done < size) {
        const TargetAddress at = OffsetAddress(address, done);
        const std::uint64_t offsetInBlock = at.value & (blockSize_ - 1);
        const std::uint64_t piece =
            std::min<std::uint64_t>(blockSize_ - offsetInBlock, size - done);
        TargetAddress blockStart = at;
        blockStart.value -= offsetInBlock;
        const Block* block = nullptr;
        MemoryAccessResults failure;
        if (cacheability_.IsCacheable(memoryType, blockStart, blockSize_)) {
            block = Fetch(memoryType, blockStart, requestFlags, modeFlags, width, failure);
        }
        if (block != nullptr) {
            std::memcpy(out + done, block->bytes.data() + offsetInBlock, piece);
            Append(results, MakeMemoryResult(at, piece, memory_codes::kSuccessful));
        } else {
            // What cannot be kept is read as asked, so its results name the caller's range.
            const MemoryAccessResults direct =
                below_.Read(memoryType, at, piece, out + done, requestFlags, modeFlags, width);
            for (const MemoryAccessResult& r : direct.Results()) {
                Append(results, r);
            }
        }
        done += piece;
    }
    return results;
}
