#include "expr/target/target_read_cache.h"

#include "debug/threads/generic_thread.h"

#include <cstring>

namespace {

// The cache that this host thread's innermost open scope holds.
thread_local TargetReadCache* openCache = nullptr;

// An address as the cache keeps it: a 32-bit thread's addresses by their low word, however the
// evaluation extended them.
std::uint64_t KeptAddress(const CGenericThread& thread, std::uint64_t address) {
    return thread.addressKind() == TargetAddress::kind_32 ? address & 0xffffffffu : address;
}

} // namespace

TargetReadCache::Scope::Scope(CGenericThread* thread) : previous_(openCache) {
    if (thread == nullptr || Of(thread) != nullptr) {
        return;
    }
    own_.reset(new TargetReadCache(*thread));
    openCache = own_.get();
}

TargetReadCache::Scope::~Scope() {
    if (own_) {
        openCache = previous_;
    }
}

TargetReadCache* TargetReadCache::Of(const CGenericThread* thread) {
    return openCache != nullptr && &openCache->thread_ == thread ? openCache : nullptr;
}

TargetReadCache::TargetReadCache(CGenericThread& thread)
    : thread_(thread), changes_(thread.MemoryChangeCount()) {}

void TargetReadCache::DropWhenChanged() {
    const std::uint64_t now = thread_.MemoryChangeCount();
    if (now != changes_) {
        blocks_.clear();
        keptBytes_ = 0;
        fixedAddresses_.clear();
        changes_ = now;
    }
}

bool TargetReadCache::Find(std::uint64_t address, std::uint32_t space, std::uint32_t flags,
                           std::uint64_t size, void* bytes) {
    DropWhenChanged();
    address = KeptAddress(thread_, address);
    for (const Block& block : blocks_) {
        if (block.space != space || block.flags != flags || address < block.address) {
            continue;
        }
        const std::uint64_t offset = address - block.address;
        if (offset <= block.bytes.size() && size <= block.bytes.size() - offset) {
            std::memcpy(bytes, block.bytes.data() + offset, static_cast<std::size_t>(size));
            return true;
        }
    }
    return false;
}

void TargetReadCache::Keep(std::uint64_t address, std::uint32_t space, std::uint32_t flags,
                           const void* bytes, std::uint64_t size) {
    DropWhenChanged();
    if (size == 0 || blocks_.size() >= kMaxBlocks || size > kMaxBytes - keptBytes_) {
        return;
    }
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    blocks_.push_back(Block{KeptAddress(thread_, address), space, flags,
                            std::vector<std::uint8_t>(first, first + size)});
    keptBytes_ += static_cast<std::size_t>(size);
}

bool TargetReadCache::Read(std::uint64_t address, std::uint32_t space, std::uint32_t flags,
                           std::uint64_t size, void* bytes) {
    if (Find(address, space, flags, size, bytes)) {
        return true;
    }
    MemoryAccessOptions request;
    request.memoryType[0] = space;
    request.requestFlags = flags;
    const TargetAddress where(address, thread_.addressKind(), space);
    if (!thread_.ReadLiveStack(where, size, bytes, request) &&
        !thread_.ReadMemoryChecked(where, size, bytes, request).AllSucceeded()) {
        return false;
    }
    Keep(address, space, flags, bytes, size);
    return true;
}

bool TargetReadCache::FindFixedAddress(const void* tables, std::uint64_t generation,
                                       const CGenericSymHandle& symbol, variant& address) {
    DropWhenChanged();
    for (const FixedAddress& kept : fixedAddresses_) {
        if (kept.tables == tables && kept.generation == generation &&
            kept.symbol.kind == symbol.kind && kept.symbol.context == symbol.context &&
            kept.symbol.high == symbol.high && kept.symbol.low == symbol.low) {
            address = kept.address;
            ++fixedAddressesFound_;
            return true;
        }
    }
    return false;
}

void TargetReadCache::KeepFixedAddress(const void* tables, std::uint64_t generation,
                                       const CGenericSymHandle& symbol, const variant& address) {
    DropWhenChanged();
    if (fixedAddresses_.size() < kMaxBlocks) {
        fixedAddresses_.push_back(FixedAddress{tables, generation, symbol, address});
    }
}
