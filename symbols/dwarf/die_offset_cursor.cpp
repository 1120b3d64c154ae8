#include "symbols/dwarf/die_offset_cursor.h"

#include <algorithm>

namespace symbols {

void DIEOffsetCursor::sync() {
    const std::size_t size = store_->size();
    if (offsets_.size() > size)
        offsets_.clear();
    if (offsets_.size() == size)
        return;
    // No exact reserve: the store grows an entry at a time while the main pass asks, and an
    // exact reserve would copy every offset again at each new entry.
    for (auto e = store_->begin() + static_cast<std::ptrdiff_t>(offsets_.size());
         e != store_->end(); ++e)
        offsets_.push_back(e->offset);
}

std::uint32_t DIEOffsetCursor::IndexOf(std::uint32_t offset) {
    if (offset != kNoEntry && offset == lastOffset_)
        return lastIndex_;
    const std::uint32_t previous = lastOffset_;
    lastOffset_ = offset;
    sync();
    const std::uint32_t next = lastIndex_ + 1;
    if (next < offsets_.size() && offsets_[next] == offset) {
        lastIndex_ = next;
        return next;
    }
    // Most offsets asked for lie in the unit being read, at the end of the copy: the search
    // doubles its way back from the end over a unit's worth of entries before it halves the
    // rest, so that an offset far back costs a dozen probes more than halving alone.
    auto low = offsets_.begin();
    auto high = offsets_.end();
    for (std::size_t back = 1; back <= kNearEnd && back < offsets_.size(); back *= 2) {
        const auto probe = offsets_.end() - static_cast<std::ptrdiff_t>(back);
        if (*probe <= offset) {
            low = probe;
            break;
        }
        high = probe;
    }
    const auto at = std::lower_bound(low, high, offset);
    if (at != offsets_.end() && *at == offset) {
        lastIndex_ = static_cast<std::uint32_t>(at - offsets_.begin());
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
