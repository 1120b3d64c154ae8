#pragma once

// The target bytes one operation reads, kept for the rest of it: a listing of an aggregate reads
// the aggregate's bytes once, and the evaluations of its members, elements and pointer targets
// take their words from them instead of asking the target for each. Kept bytes hold only while
// the thread's memory is unchanged (CGenericThread::MemoryChangeCount: any write through a thread
// that sees the same memory, any run or step, any change of run state drops them all), and only
// while the scope that opened the cache lasts, so that nothing read in one script call answers
// the next, which another host connection may have changed the target before.

#include "foundation/numbers/variant.h"
#include "objfile/symbol_handles.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CGenericThread;

class TargetReadCache {
public:
    // The most bytes one cache keeps, and the most blocks; past them further reads go to the
    // target each time.
    static constexpr std::size_t kMaxBytes = 64 * 1024;
    static constexpr std::size_t kMaxBlocks = 256;
    // The largest object a listing reads whole. A larger one (a structure holding a buffer, of
    // which a listing shows sixteen elements at most) would cost more bytes than the reads of
    // its listed parts: its parts read their own.
    static constexpr std::uint64_t kMaxBlockRead = 512;

    // Opens the cache of the thread for the reads made on this host thread until the scope ends.
    // A scope opened while another of the same thread is open shares that one's cache; one of
    // another thread stands in for the outer scope until it ends.
    class Scope {
    public:
        explicit Scope(CGenericThread* thread);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        TargetReadCache* previous_;
        std::unique_ptr<TargetReadCache> own_;
    };

    // The open cache of the thread on this host thread, or null.
    static TargetReadCache* Of(const CGenericThread* thread);

    // Copies size bytes at the address of the space (target order) from a kept block holding all
    // of them, read with the same request flags; false when none does or the memory changed.
    bool Find(std::uint64_t address, std::uint32_t space, std::uint32_t flags, std::uint64_t size,
              void* bytes);
    // Keeps bytes read at the address; nothing when the limits are reached.
    void Keep(std::uint64_t address, std::uint32_t space, std::uint32_t flags, const void* bytes,
              std::uint64_t size);
    // The bytes of the range from the cache or, failing that, read in one checked read of the
    // thread (the flags as its request flags, no breakpoint masking) and kept; false when the
    // read did not give every byte.
    bool Read(std::uint64_t address, std::uint32_t space, std::uint32_t flags, std::uint64_t size,
              void* bytes);

    std::size_t BlockCount() const { return blocks_.size(); }

    // The fixed address a variable's location gave in this operation (as the tables gave it):
    // found through the tables (their owner and generation) and the symbol; false when none is
    // kept or the memory changed.
    bool FindFixedAddress(const void* tables, std::uint64_t generation,
                          const CGenericSymHandle& symbol, variant& address);
    void KeepFixedAddress(const void* tables, std::uint64_t generation,
                          const CGenericSymHandle& symbol, const variant& address);
    // How many fixed addresses are kept, and how many times a kept one answered.
    std::size_t FixedAddressesKept() const { return fixedAddresses_.size(); }
    std::size_t FixedAddressesFound() const { return fixedAddressesFound_; }

private:
    explicit TargetReadCache(CGenericThread& thread);
    // Forgets every block when the thread's memory changed since they were kept.
    void DropWhenChanged();

    struct Block {
        std::uint64_t address = 0;
        std::uint32_t space = 0;
        std::uint32_t flags = 0;
        std::vector<std::uint8_t> bytes;
    };
    CGenericThread& thread_;
    std::uint64_t changes_;
    std::vector<Block> blocks_;
    std::size_t keptBytes_ = 0;
    struct FixedAddress {
        const void* tables = nullptr;
        std::uint64_t generation = 0;
        CGenericSymHandle symbol;
        variant address;
    };
    std::vector<FixedAddress> fixedAddresses_;
    std::size_t fixedAddressesFound_ = 0;
};
