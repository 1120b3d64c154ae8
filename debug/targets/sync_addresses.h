#pragma once

// Where instructions certainly begin. On instruction sets of several instruction lengths a
// listing that starts at an arbitrary address can decode across the start of a real
// instruction; the program files know such starting points, and this cache answers "where is
// the next one within a few bytes?" from one bitmap per 8 KiB page, filled on first use.

#include "foundation/numbers/target_address.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <utility>

class SyncAddresses {
public:
    virtual ~SyncAddresses();
    // The distance in address units from address to the first sync address among the count - 1
    // addresses that follow it; 0 when there is none or count is not 2 to 8192. The granularity
    // (the smallest instruction in address units) goes to the page filler unchanged.
    virtual std::uint32_t FindNextSync(const TargetAddress& address, std::uint32_t count,
                                       std::uint32_t granularity) = 0;
};

class SyncAddressImpl : public SyncAddresses {
public:
    static constexpr std::uint32_t kPageSize = 8192;
    static constexpr std::size_t kCapacity = 10;
    // Bit i is address page + i: word i / 32, bit i % 32.
    using Bitmap = std::array<std::uint32_t, kPageSize / 32>;

    SyncAddressImpl();
    ~SyncAddressImpl() override;

    std::uint32_t FindNextSync(const TargetAddress& address, std::uint32_t count,
                               std::uint32_t granularity) override;
    // Sets the bits of the page's sync addresses; false when they could not be had.
    virtual bool FillPage(Bitmap& bitmap, const TargetAddress& page, std::uint32_t granularity) = 0;
    virtual void Clear();

    std::size_t CachedPageCount() const { return pages_.size(); }
    bool IsCached(const TargetAddress& page) const;

private:
    using PageKey = std::pair<std::uint32_t, std::uint64_t>;
    struct Page {
        Bitmap bitmap;
        std::list<PageKey>::iterator recency;
    };

    // The page's bitmap, filled on first use; null when it cannot be filled.
    const Bitmap* GetPage(const TargetAddress& page, std::uint32_t granularity);
    // The index of the first set bit of the page from bit first on, among count bits; -1: none.
    std::int32_t ScanPage(const TargetAddress& page, std::uint32_t first, std::uint32_t count,
                          std::uint32_t granularity);

    std::map<PageKey, Page> pages_;
    // Most recently used first.
    std::list<PageKey> recency_;
};
