#pragma once

// A hash table of one flat array with linear probing, for the lookups the profiler makes per
// trace event (a hit by address, a function by start, a call node by its caller): no
// allocation per lookup or per insert once it has grown, no erase (the owners clear it and
// fill it again when they drop elements).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Mixes the bits of a 64-bit value so that neighbouring addresses spread over the table.
inline std::uint64_t ProfilerMixBits(std::uint64_t value) {
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDull;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53ull;
    value ^= value >> 33;
    return value;
}

// Key must have operator== and a member Hash() giving a well mixed 64-bit value.
template <class Key, class Value>
class ProfilerFlatTable {
public:
    Value* Find(const Key& key) {
        if (used_ == 0) {
            return nullptr;
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(key.Hash()) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (!slot.full) {
                return nullptr;
            }
            if (slot.key == key) {
                return &slot.value;
            }
        }
    }

    const Value* Find(const Key& key) const {
        return const_cast<ProfilerFlatTable*>(this)->Find(key);
    }

    // Replaces the value of a key already held.
    void Insert(const Key& key, const Value& value) {
        if (Value* held = Find(key)) {
            *held = value;
            return;
        }
        if (2 * (used_ + 1) > slots_.size()) {
            Grow();
        }
        Place(key, value);
    }

    void Clear() {
        if (used_ != 0) {
            for (Slot& slot : slots_) {
                slot.full = false;
            }
            used_ = 0;
        }
    }

    std::size_t Size() const { return used_; }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool full = false;
    };

    void Place(const Key& key, const Value& value) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = static_cast<std::size_t>(key.Hash()) & mask;
        while (slots_[i].full) {
            i = (i + 1) & mask;
        }
        slots_[i].key = key;
        slots_[i].value = value;
        slots_[i].full = true;
        ++used_;
    }

    void Grow() {
        std::vector<Slot> old(slots_.empty() ? 16 : 2 * slots_.size());
        old.swap(slots_);
        used_ = 0;
        for (const Slot& slot : old) {
            if (slot.full) {
                Place(slot.key, slot.value);
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// The key of a table by one 64-bit value (an address).
struct ProfilerAddressKey {
    std::uint64_t address = 0;
    bool operator==(const ProfilerAddressKey& other) const { return address == other.address; }
    std::uint64_t Hash() const { return ProfilerMixBits(address); }
};
