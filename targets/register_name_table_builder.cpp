#include "targets/register_name_table_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace targets {

void register_name_table_builder::add(std::string name, std::uint32_t index) {
    names_.push_back(std::move(name));
    entries_.push_back({names_.back().c_str(), index});
}

void register_name_table_builder::add_rows(const register_name_entry* first, std::size_t count) {
    entries_.insert(entries_.end(), first, first + count);
}

void register_name_table_builder::add_family(const std::string& prefix, std::uint32_t first,
                                             std::uint32_t last, std::uint32_t base,
                                             std::uint32_t step, const std::string& suffix) {
    for (std::uint32_t n = first; n <= last; ++n) {
        add(prefix + std::to_string(n) + suffix, base + step * n);
    }
}

void register_name_table_builder::add_family(const std::string& prefix,
                                             std::initializer_list<std::uint32_t> numbers,
                                             std::uint32_t base) {
    for (std::uint32_t n : numbers) {
        add(prefix + std::to_string(n), base + n);
    }
}

void register_name_table_builder::finish() {
    const auto by_name = [](const register_name_entry& a, const register_name_entry& b) {
        return std::strcmp(a.name, b.name) < 0;
    };
    std::sort(entries_.begin(), entries_.end(), by_name);
    const auto same_name = [](const register_name_entry& a, const register_name_entry& b) {
        return std::strcmp(a.name, b.name) == 0;
    };
    const auto duplicate = std::adjacent_find(entries_.begin(), entries_.end(), same_name);
    if (duplicate != entries_.end()) {
        throw std::logic_error(std::string("Register name given twice: ") + duplicate->name);
    }
}

} // namespace targets
