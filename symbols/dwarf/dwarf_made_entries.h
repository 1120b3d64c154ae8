#pragma once

// The entries the DWARF reader makes while it reads, by a key (an owner's entry index or a run's
// first offset). A load makes a few entries for each of many keys, so the entries of all keys
// live in one store of large blocks, and each key holds only the links to its own: an entry
// never moves once made (a reference to it stays good until the store goes), a key's entries
// come in the order they were added, and the keys in ascending order. A reference to a key's
// run holds until a new key is added to the store.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "symbols/dwarf/dwarf_entry.h"

namespace symbols {

class CDWARFMadeEntries {
    static constexpr std::uint32_t kNone = ~std::uint32_t(0);
    static constexpr std::size_t kBlockShift = 8;
    static constexpr std::size_t kBlockSize = std::size_t(1) << kBlockShift;

public:
    class Run;
    // Walks one key's entries.
    template <bool Const>
    class Walk {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CDWARFEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const CDWARFEntry*, CDWARFEntry*>;
        using reference = std::conditional_t<Const, const CDWARFEntry&, CDWARFEntry&>;
        using Store = std::conditional_t<Const, const CDWARFMadeEntries, CDWARFMadeEntries>;

        Walk() = default;
        Walk(Store* store, std::uint32_t at) : store_(store), at_(at) {}
        operator Walk<true>() const { return Walk<true>(store_, at_); }
        reference operator*() const { return store_->entry(at_); }
        pointer operator->() const { return &store_->entry(at_); }
        Walk& operator++() {
            at_ = store_->next_[at_];
            return *this;
        }
        Walk operator++(int) {
            Walk before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Walk& a, const Walk& b) { return a.at_ == b.at_; }
        friend bool operator!=(const Walk& a, const Walk& b) { return a.at_ != b.at_; }

    private:
        Store* store_ = nullptr;
        std::uint32_t at_ = kNone;
    };

    // One key's entries, in the order they were added.
    class Run {
    public:
        using iterator = Walk<false>;
        using const_iterator = Walk<true>;

        explicit Run(CDWARFMadeEntries* store) : store_(store) {}
        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        CDWARFEntry& push_back(const CDWARFEntry& entry) {
            const std::uint32_t at = store_->append(entry);
            if (count_ == 0)
                first_ = at;
            else
                store_->next_[last_] = at;
            last_ = at;
            ++count_;
            return store_->entry(at);
        }
        CDWARFEntry& back() { return store_->entry(last_); }
        const CDWARFEntry& back() const { return store_->entry(last_); }
        iterator begin() { return iterator(store_, count_ == 0 ? kNone : first_); }
        iterator end() { return iterator(store_, kNone); }
        const_iterator begin() const {
            return const_iterator(store_, count_ == 0 ? kNone : first_);
        }
        const_iterator end() const { return const_iterator(store_, kNone); }
        // The entry at a position among the key's; null at or past the end.
        CDWARFEntry* At(std::size_t number) {
            if (number >= count_)
                return nullptr;
            return &*std::next(begin(), static_cast<std::ptrdiff_t>(number));
        }
        const CDWARFEntry* At(std::size_t number) const {
            if (number >= count_)
                return nullptr;
            return &*std::next(begin(), static_cast<std::ptrdiff_t>(number));
        }

    private:
        CDWARFMadeEntries* store_;
        std::uint32_t first_ = kNone;
        std::uint32_t last_ = kNone;
        std::uint32_t count_ = 0;
    };

    // A key and its entries, as a map's element reads.
    struct Keyed {
        std::uint32_t first;
        Run second;
    };
    using iterator = std::vector<Keyed>::iterator;
    using const_iterator = std::vector<Keyed>::const_iterator;

    CDWARFMadeEntries() = default;
    // The runs point back at their store.
    CDWARFMadeEntries(const CDWARFMadeEntries&) = delete;
    CDWARFMadeEntries& operator=(const CDWARFMadeEntries&) = delete;

    // The number of keys.
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    iterator begin() { return keys_.begin(); }
    iterator end() { return keys_.end(); }
    const_iterator begin() const { return keys_.begin(); }
    const_iterator end() const { return keys_.end(); }

    // The key's run, made empty when the key has none yet. Keys mostly come in ascending order,
    // and then a new one goes on at the end.
    Run& operator[](std::uint32_t key) {
        if (keys_.empty() || keys_.back().first < key) {
            keys_.push_back(Keyed{key, Run(this)});
            return keys_.back().second;
        }
        const iterator at = lower_bound(key);
        if (at != keys_.end() && at->first == key)
            return at->second;
        return keys_.insert(at, Keyed{key, Run(this)})->second;
    }
    iterator lower_bound(std::uint32_t key) {
        return std::lower_bound(
            keys_.begin(), keys_.end(), key,
            [](const Keyed& k, std::uint32_t wanted) { return k.first < wanted; });
    }
    const_iterator lower_bound(std::uint32_t key) const {
        return std::lower_bound(
            keys_.begin(), keys_.end(), key,
            [](const Keyed& k, std::uint32_t wanted) { return k.first < wanted; });
    }
    iterator upper_bound(std::uint32_t key) {
        return std::upper_bound(
            keys_.begin(), keys_.end(), key,
            [](std::uint32_t wanted, const Keyed& k) { return wanted < k.first; });
    }
    iterator find(std::uint32_t key) {
        const iterator at = lower_bound(key);
        return at != keys_.end() && at->first == key ? at : keys_.end();
    }
    const_iterator find(std::uint32_t key) const {
        const const_iterator at = lower_bound(key);
        return at != keys_.end() && at->first == key ? at : keys_.end();
    }
    std::size_t count(std::uint32_t key) const { return find(key) != keys_.end() ? 1 : 0; }
    const Run& at(std::uint32_t key) const {
        const const_iterator found = find(key);
        if (found == keys_.end())
            throw std::out_of_range("no made entries for the key");
        return found->second;
    }

private:
    CDWARFEntry& entry(std::uint32_t at) {
        return blocks_[at >> kBlockShift][at & (kBlockSize - 1)];
    }
    const CDWARFEntry& entry(std::uint32_t at) const {
        return blocks_[at >> kBlockShift][at & (kBlockSize - 1)];
    }
    std::uint32_t append(const CDWARFEntry& e) {
        const std::uint32_t at = static_cast<std::uint32_t>(next_.size());
        if ((at & (kBlockSize - 1)) == 0)
            blocks_.push_back(std::make_unique<CDWARFEntry[]>(kBlockSize));
        entry(at) = e;
        next_.push_back(kNone);
        return at;
    }

    std::vector<Keyed> keys_;
    // The entries in blocks that never move, and after each the next of its key's (all ones
    // after the last).
    std::vector<std::unique_ptr<CDWARFEntry[]>> blocks_;
    std::vector<std::uint32_t> next_;
};

} // namespace symbols
