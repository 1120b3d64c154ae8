#include "debug/threads/call_stack_memory.h"

namespace {

// Settings that cannot be used as they are give way to both defaults together.
bool UsableSettings(std::uint32_t blockSize, std::uint32_t capacity) {
    return BlockMemoryCache::IsPowerOfTwo(blockSize) && capacity != 0;
}

} // namespace

CallStackMemoryCache::CallStackMemoryCache(MemoryReader& below, Cacheability& cacheability,
                                           std::uint32_t blockSize, std::uint32_t capacity)
    : BlockMemoryCache(
          below, cacheability, UsableSettings(blockSize, capacity) ? blockSize : kDefaultBlockSize,
          UsableSettings(blockSize, capacity) ? capacity : kDefaultCapacity, "CallStack") {
    SetRenewOnHit(true);
}

void CallStackMemoryCache::Reset(std::uint32_t value) {
    BlockMemoryCache::Reset(value);
}
