#include "debug/threads/call_stack_memory.h"

namespace {

// Settings that cannot be used as they are give way to both defaults together.
bool UsableSettings(std::uint64_t blockSize, std::uint64_t capacity) {
    return IsPowerOfTwo(blockSize) && capacity != 0;
}

} // namespace

CallStackMemoryCache::CallStackMemoryCache(MemoryReader& below, Cacheability& cacheability,
                                           std::uint64_t blockSize, std::uint64_t capacity)
    : blockSize_(UsableSettings(blockSize, capacity) ? blockSize : kDefaultBlockSize),
      capacity_(UsableSettings(blockSize, capacity) ? capacity : kDefaultCapacity),
      counted_(below, blockSize_),
      cache_(CreateBlockMemoryCache(counted_, cacheability, blockSize_, capacity_, "CallStack")) {}

void CallStackMemoryCache::Reset(std::uint32_t value) {
    cache_->Reset(value);
    ++resets_;
    counted_.blocks = 0;
    if (IsPowerOfTwo(value)) {
        blockSize_ = value;
    }
}
