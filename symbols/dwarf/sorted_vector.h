#pragma once

// The reader's named sorted container: a vector kept in ascending order of its elements' keys,
// filled mostly in ascending order so that an insertion is usually an append.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace symbols {

// The key of an element: a number is its own key; a record's key is its first member `start`.
struct SortedVectorKey {
    template <class T>
    auto operator()(const T& value) const {
        if constexpr (std::is_arithmetic<T>::value)
            return value;
        else
            return value.start;
    }
};

template <class T, class KeyOf = SortedVectorKey>
class SortedVector {
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    SortedVector() = default;
    explicit SortedVector(std::string name, bool allow_duplicates = false)
        : allowDuplicates(allow_duplicates), name(std::move(name)) {}

    // The position of the element and whether it was inserted. With duplicates allowed a new
    // element goes before those of an equal key.
    std::pair<iterator, bool> Insert(const T& value) {
        const auto key = KeyOf()(value);
        if (items.empty() || KeyOf()(items.back()) < key) {
            items.push_back(value);
            return {items.end() - 1, true};
        }
        iterator at = lower_bound(key);
        if (!allowDuplicates && at != items.end() && !(key < KeyOf()(*at)))
            return {at, false};
        return {items.insert(at, value), true};
    }
    // Inserts the values as that many calls of `Insert` in their order would, with one sort and
    // one merge instead of a shift of the tail for each value that lands before the end.
    void InsertAll(std::vector<T> values) {
        const auto less = [](const T& a, const T& b) { return KeyOf()(a) < KeyOf()(b); };
        if (allowDuplicates) {
            // Each later value goes before the earlier ones of its key, all before the kept ones.
            std::reverse(values.begin(), values.end());
            std::stable_sort(values.begin(), values.end(), less);
        } else {
            // The first value of a key wins, and a kept element over all of them.
            std::stable_sort(values.begin(), values.end(), less);
            const auto same = [](const T& a, const T& b) {
                return !(KeyOf()(a) < KeyOf()(b)) && !(KeyOf()(b) < KeyOf()(a));
            };
            values.erase(std::unique(values.begin(), values.end(), same), values.end());
            values.erase(std::remove_if(values.begin(), values.end(),
                                        [&](const T& v) { return Find(KeyOf()(v)) != end(); }),
                         values.end());
        }
        if (values.empty())
            return;
        std::vector<T> merged;
        merged.reserve(items.size() + values.size());
        std::merge(values.begin(), values.end(), items.begin(), items.end(),
                   std::back_inserter(merged), less);
        items.swap(merged);
    }
    template <class K>
    iterator Find(const K& key) {
        iterator at = lower_bound(key);
        return at != items.end() && !(key < KeyOf()(*at)) ? at : items.end();
    }
    template <class K>
    iterator lower_bound(const K& key) {
        return std::lower_bound(items.begin(), items.end(), key,
                                [](const T& item, const K& k) { return KeyOf()(item) < k; });
    }
    iterator erase(iterator at) { return items.erase(at); }

    std::size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    void clear() { items.clear(); }
    iterator begin() { return items.begin(); }
    iterator end() { return items.end(); }
    const_iterator begin() const { return items.begin(); }
    const_iterator end() const { return items.end(); }
    T& operator[](std::size_t i) { return items[i]; }
    const T& operator[](std::size_t i) const { return items[i]; }

    std::vector<T> items;
    bool allowDuplicates = false;
    std::string name;
};

} // namespace symbols
