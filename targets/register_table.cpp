#include "targets/register_table.h"

#include "targets/register_naming.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdio>

namespace registers {

namespace {

std::string dump_line(const simple_table& t, const descriptor& d) {
    return t.name(d.idx) + ' ' + describe(d) + '\n';
}

} // namespace

std::string describe(const descriptor& d) {
    const char letters[] = {(d.attr & attribute::c) != 0 ? 'c' : '-',
                            (d.attr & attribute::readable) != 0 ? 'r' : '-',
                            (d.attr & attribute::writable) != 0 ? 'w' : '-',
                            (d.attr & attribute::m) != 0 ? 'm' : '-', '\0'};
    char text[80];
    std::snprintf(text, sizeof text, "idx=0x%08x sz=%d attr=%s unit=0x%08x address=", d.idx,
                  static_cast<int>(d.sz), letters, d.unit);
    std::string result = text + d.address.ToString();
    if (d.shift != 0) {
        result += " shift=" + std::to_string(d.shift);
    }
    return result;
}

invalid_register_index::invalid_register_index(std::uint32_t index)
    : std::runtime_error(std::to_string(index) + " is not a valid register index in this table"),
      index_(index) {}

simple_table::~simple_table() = default;

table::table(targets::abi::type abi) : abi_(abi) {}

bool table::contains(std::uint32_t index) const {
    return descriptors_.find(index) != descriptors_.end();
}

const descriptor& table::lookup(std::uint32_t index) const {
    const auto found = descriptors_.find(index);
    if (found == descriptors_.end()) {
        throw invalid_register_index(index);
    }
    return found->second;
}

std::string table::name(std::uint32_t index) const {
    if (!contains(index)) {
        throw invalid_register_index(index);
    }
    return targets::register_name(abi_, index);
}

std::string table::dump() const {
    std::string result;
    for (const auto& entry : descriptors_) {
        result += dump_line(*this, entry.second);
    }
    return result;
}

void table::set(const descriptor& d) {
    descriptors_[d.idx] = d;
}

bool table::insert(const descriptor& d) {
    return descriptors_.emplace(d.idx, d).second;
}

std::uint32_t table::set_attributes(std::uint32_t index, std::uint32_t attributes) {
    const auto found = descriptors_.find(index);
    if (found == descriptors_.end()) {
        throw invalid_register_index(index);
    }
    found->second.attr = attributes;
    return attributes;
}

static_table::static_table(const descriptor* first, const descriptor* last, targets::abi::type abi)
    : first_(first), last_(last), sparse_(false), abi_(abi) {
    std::uint32_t position = 0;
    for (const descriptor* d = first_; d != last_; ++d, ++position) {
        if (d->idx != position) {
            sparse_ = true;
            break;
        }
    }
    // Binary search over an unsorted array would silently miss registers.
    if (sparse_ && std::adjacent_find(first_, last_, [](const descriptor& a, const descriptor& b) {
                       return a.idx >= b.idx;
                   }) != last_) {
        throw std::invalid_argument(
            "Register descriptors of a sparse table must be sorted by ascending index");
    }
}

const descriptor* static_table::find(std::uint32_t index) const noexcept {
    if (!sparse_) {
        return index < size() ? first_ + index : nullptr;
    }
    const descriptor* found = std::lower_bound(
        first_, last_, index, [](const descriptor& d, std::uint32_t i) { return d.idx < i; });
    return found != last_ && found->idx == index ? found : nullptr;
}

bool static_table::contains(std::uint32_t index) const {
    return find(index) != nullptr;
}

const descriptor& static_table::lookup(std::uint32_t index) const {
    const descriptor* found = find(index);
    if (found == nullptr) {
        throw invalid_register_index(index);
    }
    return *found;
}

std::string static_table::name(std::uint32_t index) const {
    if (!contains(index)) {
        throw invalid_register_index(index);
    }
    return targets::register_name(abi_, index);
}

std::string static_table::dump() const {
    std::string result;
    for (const descriptor* d = first_; d != last_; ++d) {
        result += dump_line(*this, *d);
    }
    return result;
}

boost::shared_ptr<table> make_table(const descriptor* first, const descriptor* last,
                                    targets::abi::type abi) {
    auto result = boost::make_shared<table>(abi);
    for (const descriptor* d = first; d != last; ++d) {
        result->insert(*d);
    }
    return result;
}

} // namespace registers
