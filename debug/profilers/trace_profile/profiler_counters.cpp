#include "debug/profilers/trace_profile/profiler_counters.h"

#include <algorithm>
#include <stdexcept>

std::uint64_t ExclusiveCounterTotal(const CounterAccumulatorMap& inclusive,
                                    const CounterTotalMap& callees, CounterId c) {
    const std::uint64_t own = inclusive.CounterTotal(c);
    const std::uint64_t spent = callees.CounterTotal(c);
    return own >= spent ? own - spent : ~std::uint64_t{0};
}

std::uint64_t AverageExclusiveCounterTotal(const CounterAccumulatorMap& inclusive,
                                           const CounterTotalMap& callees, CounterId c) {
    const std::uint64_t exclusive = ExclusiveCounterTotal(inclusive, callees, c);
    const std::uint64_t calls = inclusive.CounterTotal(0);
    return calls != 0 ? exclusive / calls : exclusive;
}

// ---- Counter values of one event. ----

std::uint64_t& CounterValues::operator[](CounterId id) {
    iterator at = std::lower_bound(begin(), end(), id, [](const value_type& value, CounterId key) {
        return value.first < key;
    });
    if (at != end() && at->first == id)
        return at->second;
    if (size_ == kCapacity)
        throw std::length_error("more counters in one trace event than it holds");
    std::copy_backward(at, end(), end() + 1);
    *at = value_type{id, 0};
    ++size_;
    Note(id);
    return at->second;
}

std::uint64_t& CounterValues::at(CounterId id) {
    const iterator found = find(id);
    if (found == end())
        throw std::out_of_range("no such counter in the trace event");
    return found->second;
}

const std::uint64_t& CounterValues::at(CounterId id) const {
    return const_cast<CounterValues*>(this)->at(id);
}

CounterValues::iterator CounterValues::find(CounterId id) {
    for (iterator value = begin(); value != end(); ++value)
        if (value->first == id)
            return value;
    return end();
}

CounterValues::const_iterator CounterValues::find(CounterId id) const {
    return const_cast<CounterValues*>(this)->find(id);
}

void CounterValues::Append(CounterId id, std::uint64_t value) {
    if (size_ != 0 && values_[size_ - 1].first >= id) {
        (*this)[id] = value;
        return;
    }
    if (size_ == kCapacity)
        throw std::length_error("more counters in one trace event than it holds");
    values_[size_++] = value_type{id, value};
    Note(id);
}

void CounterValues::AssignBlock(CounterId first, const std::uint64_t* values, std::size_t n) {
    if (n > kCapacity)
        throw std::length_error("more counters in one trace event than it holds");
    std::uint32_t small = 0;
    bool large = false;
    if (first + n <= kSmallIds) {
        small = static_cast<std::uint32_t>(((1u << n) - 1u) << first);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const CounterId id = first + static_cast<CounterId>(i);
            if (id < kSmallIds)
                small |= 1u << id;
            else
                large = true;
        }
    }
    small_ = small;
    large_ = large;
    for (std::size_t i = 0; i < n; ++i)
        values_[i] = value_type{first + static_cast<CounterId>(i), values[i]};
    size_ = n;
}

bool CounterValues::operator==(const CounterValues& other) const {
    return size_ == other.size_ && std::equal(begin(), end(), other.begin());
}

void CounterValues::Assign(std::initializer_list<value_type> values) {
    // As a map made from the list: the first of equal ids stays.
    for (const value_type& value : values)
        if (count(value.first) == 0)
            (*this)[value.first] = value.second;
}
