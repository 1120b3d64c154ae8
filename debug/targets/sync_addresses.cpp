#include "debug/targets/sync_addresses.h"

#include <algorithm>

namespace {

constexpr std::uint64_t kPageMask = ~std::uint64_t(SyncAddressImpl::kPageSize - 1);

std::pair<std::uint32_t, std::uint64_t> KeyOf(const TargetAddress& page) {
    return {page.space, page.value};
}

} // namespace

SyncAddresses::~SyncAddresses() = default;

SyncAddressImpl::SyncAddressImpl() = default;
SyncAddressImpl::~SyncAddressImpl() = default;

void SyncAddressImpl::Clear() {
    pages_.clear();
    recency_.clear();
}

bool SyncAddressImpl::IsCached(const TargetAddress& page) const {
    return pages_.count(KeyOf(page)) != 0;
}

const SyncAddressImpl::Bitmap* SyncAddressImpl::GetPage(const TargetAddress& page,
                                                        std::uint32_t granularity) {
    const PageKey key = KeyOf(page);
    auto found = pages_.find(key);
    if (found != pages_.end()) {
        recency_.splice(recency_.begin(), recency_, found->second.recency);
        return &found->second.bitmap;
    }
    Bitmap bitmap{};
    // A page that could not be filled is not kept: a partial bitmap would hide instruction
    // starts for as long as the page stayed cached, so the next request tries again.
    if (!FillPage(bitmap, page, granularity)) {
        return nullptr;
    }
    if (pages_.size() >= kCapacity) {
        pages_.erase(recency_.back());
        recency_.pop_back();
    }
    recency_.push_front(key);
    Page& entry = pages_[key];
    entry.bitmap = bitmap;
    entry.recency = recency_.begin();
    return &entry.bitmap;
}

std::int32_t SyncAddressImpl::ScanPage(const TargetAddress& page, std::uint32_t first,
                                       std::uint32_t count, std::uint32_t granularity) {
    if (count == 0 || first + count > kPageSize) {
        return -1;
    }
    const Bitmap* bitmap = GetPage(page, granularity);
    if (bitmap == nullptr) {
        return -1;
    }
    for (std::uint32_t bit = first; bit < first + count; ++bit) {
        if (((*bitmap)[bit / 32] >> (bit % 32)) & 1u) {
            return static_cast<std::int32_t>(bit - first);
        }
    }
    return -1;
}

std::uint32_t SyncAddressImpl::FindNextSync(const TargetAddress& address, std::uint32_t count,
                                            std::uint32_t granularity) {
    if (count < 2 || count > kPageSize) {
        return 0;
    }
    TargetAddress start = address;
    start += 1;
    const std::uint32_t n = count - 1;
    TargetAddress page = start;
    page.value &= kPageMask;
    page.flag = 0;
    const std::uint32_t in = static_cast<std::uint32_t>(start.value - page.value);
    const std::uint32_t m = std::min(n, kPageSize - in);
    const std::int32_t first = ScanPage(page, in, m, granularity);
    if (first >= 0) {
        return static_cast<std::uint32_t>(first) + 1;
    }
    TargetAddress next = page;
    next += kPageSize;
    const std::int32_t second = ScanPage(next, 0, n - m, granularity);
    if (second >= 0) {
        return m + static_cast<std::uint32_t>(second) + 1;
    }
    return 0;
}
