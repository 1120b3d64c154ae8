#pragma once

// The reader's named sorted container: a vector kept in ascending order of its elements' keys,
// filled mostly in ascending order so that an insertion is usually an append.

#include <algorithm>
#include <cstddef>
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
