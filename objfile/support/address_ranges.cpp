#include "objfile/support/address_ranges.h"

AddressRangeLookup::AddressRangeLookup()
    : boundaries_(std::make_unique<std::map<std::uint64_t, bool>>()) {}

AddressRangeLookup::~AddressRangeLookup() = default;

bool AddressRangeLookup::Contains(std::uint64_t address) const {
    const auto above = boundaries_->upper_bound(address);
    if (above != boundaries_->end())
        return !above->second;
    // Past the last key: inside only the range that runs to the top.
    return !boundaries_->empty() && boundaries_->rbegin()->second;
}

void AddressRangeLookup::AddRange(std::uint64_t start, std::uint64_t size) {
    if (size == 0)
        return;
    std::map<std::uint64_t, bool>& keys = *boundaries_;
    const std::uint64_t s = start & ~std::uint64_t(1);
    // The even end s + size (+1 for an odd size), unless it lies at or beyond 2 to the 64: with
    // s even, the count of addresses above s is odd, and the end reaches the top exactly when
    // the size is at least that count.
    const std::uint64_t room = ~std::uint64_t(0) - s;
    const bool to_top = size >= room;
    const std::uint64_t e = to_top ? 0 : s + size + (size & 1);

    // Decided on the map as it stands: whether s and e lie outside every range.
    bool need_start = false;
    bool need_end = false;
    const auto at_s = keys.find(s);
    if (at_s == keys.end())
        need_start = !Contains(s);
    if (!to_top) {
        const auto at_e = keys.find(e);
        if (at_e == keys.end())
            need_end = !Contains(e);
        else if (at_e->second)
            keys.erase(at_e); // the new range joins the one that starts at e
    }
    if (at_s != keys.end() && !at_s->second)
        keys.erase(at_s); // the new range joins the one that ends at s

    const auto first = keys.upper_bound(s);
    const auto last = to_top ? keys.end() : keys.lower_bound(e);
    keys.erase(first, last);

    if (need_start)
        keys[s] = true;
    if (need_end)
        keys[e] = false;
}
