#include "symbols/dwarf/die_offset_cursor.h"

#include <algorithm>

namespace symbols {

std::uint32_t DIEOffsetCursor::IndexOf(std::uint32_t offset) {
    if (offset != kNoEntry && offset == lastOffset_)
        return lastIndex_;
    const std::uint32_t previous = lastOffset_;
    lastOffset_ = offset;
    const std::uint32_t next = lastIndex_ + 1;
    if (const CDWARFEntry* e = store_->At(next); e != nullptr && e->offset == offset) {
        lastIndex_ = next;
        return next;
    }
    const auto at = std::lower_bound(
        store_->begin(), store_->end(), offset,
        [](const CDWARFEntry& e, std::uint32_t wanted) { return e.offset < wanted; });
    if (at != store_->end() && at->offset == offset) {
        lastIndex_ = static_cast<std::uint32_t>(at - store_->begin());
        return lastIndex_;
    }
    Forget();
    if (reporter_ != nullptr)
        reporter_->Report(offset, previous);
    return kNoEntry;
}

bool ScopeOrder::operator()(CDWARFEntry* x, CDWARFEntry* y) const {
    if (x->value != y->value)
        return x->value < y->value;
    if (!endOnly) {
        if (store == nullptr)
            return false;
        const unsigned dx = store->Depth(*x, false);
        const unsigned dy = store->Depth(*y, false);
        if (dx != dy)
            return dx < dy;
    }
    return x->value2 < y->value2;
}

} // namespace symbols
