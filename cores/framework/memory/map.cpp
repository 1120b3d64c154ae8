#include "cores/framework/memory/map.h"

#include "cores/framework/memory/range_operations.h"
#include "foundation/text/number_text.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"

#include <algorithm>
#include <stdexcept>

std::string format_unsigned_byte(std::uint8_t value, unsigned base, unsigned width, char fill) {
    char text[number_text_buffer_size];
    format_unsigned_to_buffer(value, text, static_cast<int>(std::min(base, 37u)),
                              static_cast<int>(std::min(width, 64u)), fill);
    return text;
}

namespace memory {

namespace {

const char* const not_aligned_text = "Memory descriptor is not aligned to it's own alignment_size!";
const char* const zero_alignment_text = "A memory type cannot be aligned to 0.";
const char* const read_prefix = "Read : ";
const char* const write_prefix = "Write: ";
const char* const continued_prefix = "...    ";
const char* const log_line_format = "%s:%s thr:%d '%s' ";
const char* const dump_prefix = "Mem 0x";
constexpr std::uint64_t logged_bytes = 16;

std::uint64_t start_of(const zel::address_range& range) {
    return zel::start_address(range).value;
}

std::uint64_t end_of(const zel::address_range& range) {
    return zel::end_address(range).value;
}

[[noreturn]] void not_mapped() {
    throw exceptions::memory_not_mapped(exceptions::memory_not_mapped_text);
}

void check_alignment(std::uint32_t alignment) {
    if (alignment == 0) {
        throw std::invalid_argument(zero_alignment_text);
    }
}

std::string hex_byte(std::uint8_t value) {
    std::string text = format_unsigned_byte(value, 16, 0, '0');
    if (text.size() < 2) {
        text.insert(0, 2 - text.size(), '0');
    }
    return text;
}

std::string type_text(unsigned type) {
    return dump_prefix + format_unsigned_byte(static_cast<std::uint8_t>(type), 16, 2, '0');
}

} // namespace

map::map() {
    for (std::size_t t = 0; t < aliases_.size(); ++t) {
        aliases_[t] = static_cast<std::uint8_t>(t);
    }
}

map::~map() = default;

void map::read(request& r) {
    std::vector<fragment> work;
    split_request(r, direction::read, work);
    execute(work, direction::read);
}

void map::write(const request& r) {
    std::vector<fragment> work;
    split_request(r, direction::write, work);
    execute(work, direction::write);
}

void map::read_list(std::vector<request>& list) {
    std::vector<fragment> work;
    for (const auto& r : list) {
        split_request(r, direction::read, work);
    }
    execute(work, direction::read);
}

void map::write_list(const std::vector<request>& list) {
    std::vector<fragment> work;
    for (const auto& r : list) {
        split_request(r, direction::write, work);
    }
    execute(work, direction::write);
}

bool map::is_mapped(std::uint8_t type, const zel::address_range& range) {
    std::vector<fragment> work;
    try {
        split_request(request(0, range, static_cast<std::uint8_t*>(nullptr), type), direction::read,
                      work);
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

std::string map::describe_map() {
    std::string text;
    for (std::size_t t = 0; t < entries_.size(); ++t) {
        const entry& e = entries_[t];
        if (e.descriptors.empty()) {
            continue;
        }
        std::string attributes;
        if (e.addressable != 1 || e.read_alignment != 4 || e.write_alignment != 4) {
            if (e.read_alignment == e.write_alignment) {
                attributes = "<addressable:" + std::to_string(e.addressable) +
                             ",align:" + std::to_string(e.read_alignment) + "> ";
            } else {
                attributes = "<addressable:" + std::to_string(e.addressable) +
                             ",ralign:" + std::to_string(e.read_alignment) +
                             "walign:" + std::to_string(e.write_alignment) + "> ";
            }
        }
        unsigned hidden = 0;
        const descriptor* previous = nullptr;
        for (const auto& d : e.descriptors) {
            if (!d.shown) {
                ++hidden;
                continue;
            }
            if (hidden > 0) {
                // Before the first shown descriptor the gap starts at 0 of no particular size,
                // so it prints with 16 digits.
                const zel::address_range gap =
                    previous != nullptr
                        ? zel::with_fields(end_of(previous->range), start_of(d.range),
                                           previous->range.kind, 0)
                        : zel::with_fields(0, start_of(d.range), TargetAddress::kind_unset, 0);
                text += type_text(t) + ":" + gap.text() + " " + std::to_string(hidden) +
                        (hidden == 1 ? " range" : " ranges") + " not shown for terseness\n";
            }
            text += type_text(t) + ":" + d.range.text() + " " + attributes + d.name + "\n";
            hidden = 0;
            previous = &d;
        }
    }
    return text;
}

std::uint32_t map::read_alignment(std::uint8_t type) {
    return entries_[type].read_alignment;
}

std::uint32_t map::write_alignment(std::uint8_t type) {
    return entries_[type].write_alignment;
}

void map::set_logger(zel::logger* logger) {
    logger_ = logger;
}

void map::alias(std::uint8_t target, std::uint8_t source) {
    aliases_[source] = target;
}

void map::reserve(std::uint8_t type, std::size_t count) {
    entries_[type].descriptors.reserve(count);
}

void map::set_alignment(std::uint8_t type, std::uint32_t alignment) {
    set_alignment(type, alignment, alignment);
}

void map::set_alignment(std::uint8_t type, std::uint32_t read, std::uint32_t write) {
    check_alignment(read);
    check_alignment(write);
    entries_[type].read_alignment = read;
    entries_[type].write_alignment = write;
}

void map::add_descriptor(std::uint8_t type, const descriptor& d) {
    entry& e = entries_[type];
    if (!zel::aligned(d.range, std::max(e.read_alignment, e.write_alignment))) {
        throw std::logic_error(not_aligned_text);
    }
    if (zel::is_empty(d.range)) {
        return;
    }
    std::vector<descriptor>& list = e.descriptors;
    const std::uint64_t d_start = start_of(d.range);
    const std::uint64_t d_end = end_of(d.range);
    const std::uint64_t d_last = zel::last_address(d.range);
    const bool d_open = zel::is_open_ended(d.range);

    // Just after the last descriptor that ends at or below the new start.
    std::size_t insert_at = 0;
    for (std::size_t k = list.size(); k > 0; --k) {
        const zel::address_range& r = list[k - 1].range;
        if (!zel::is_open_ended(r) && end_of(r) <= d_start) {
            insert_at = k;
            break;
        }
    }

    std::size_t i = insert_at;
    while (i < list.size() && (d_open || start_of(list[i].range) < d_end)) {
        descriptor& existing = list[i];
        const zel::address_range old = existing.range;
        const std::uint64_t e_start = start_of(old);
        const std::uint64_t e_last = zel::last_address(old);
        if (d_start <= e_last && e_last <= d_last) {
            if (zel::contains(d.range, e_start)) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            existing.range = zel::with_fields(e_start, d_start, old.kind, 0);
        } else if (zel::contains(d.range, e_start)) {
            existing.range = zel::with_fields(d_end, old.end, old.kind, 0);
        } else if (zel::contains(old, d_start)) {
            // The new descriptor lies strictly inside: both outer fragments are left.
            existing.range = zel::with_fields(e_start, d_start, old.kind, 0);
            descriptor upper = existing;
            upper.range = zel::with_fields(d_end, old.end, old.kind, 0);
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i + 1), upper);
            insert_at = i + 1;
            break;
        }
        const zel::address_range& now = list[i].range;
        insert_at = !zel::is_open_ended(now) && end_of(now) == d_start ? i + 1 : i;
        ++i;
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(insert_at), d);
}

void map::clear() {
    for (std::size_t t = 0; t < aliases_.size(); ++t) {
        aliases_[t] = static_cast<std::uint8_t>(t);
    }
    for (auto& e : entries_) {
        e.descriptors.clear();
    }
}

const std::vector<descriptor>& map::descriptors(std::uint8_t type) const {
    return entries_[type].descriptors;
}

std::size_t map::first_at_or_above(std::uint8_t type, std::uint64_t address) const {
    const auto& list = entries_[type].descriptors;
    const auto found = std::lower_bound(
        list.begin(), list.end(), address,
        [](const descriptor& d, std::uint64_t a) { return start_of(d.range) < a; });
    return static_cast<std::size_t>(found - list.begin());
}

std::size_t map::holding(std::uint8_t type, std::uint64_t address) const {
    const auto& list = entries_[type].descriptors;
    if (list.empty()) {
        return none;
    }
    const std::size_t k = first_at_or_above(type, address);
    if (k < list.size() && start_of(list[k].range) == address) {
        return k;
    }
    return k == 0 ? 0 : k - 1;
}

void map::split_request(const request& original, direction d, std::vector<fragment>& work) const {
    request r = original;
    const std::uint8_t t = aliases_[static_cast<std::uint8_t>(original.type)];
    r.type = t;
    const entry& e = entries_[t];
    if (e.descriptors.empty()) {
        not_mapped();
    }
    // Each direction is held to its own alignment: a type may accept narrower reads than
    // writes.
    const std::uint32_t alignment = d == direction::read ? e.read_alignment : e.write_alignment;
    if (!zel::aligned(r.range, alignment)) {
        throw exceptions::misaligned_access(r.range.text(), static_cast<int>(alignment));
    }
    if (zel::is_empty(r.range)) {
        return;
    }
    const std::vector<descriptor>& list = e.descriptors;
    const std::uint64_t end = end_of(r.range);
    const std::uint64_t last = zel::last_address(r.range);
    std::size_t k = holding(t, start_of(r.range));
    std::uint64_t p = start_of(r.range);
    std::uint64_t offset = 0;
    do {
        std::uint64_t piece_end = end;
        if (k + 1 < list.size()) {
            const std::uint64_t next = start_of(list[k + 1].range);
            if (next <= last) {
                piece_end = next;
            }
        }
        const zel::address_range range =
            zel::with_fields(p, piece_end, r.range.kind, p == 0 && piece_end == 0 ? 1 : 0);
        const descriptor& holder = list[k];
        if (!zel::contains(holder.range, range)) {
            not_mapped();
        }
        basic_accessor* target =
            d == direction::read ? holder.read_accessor.get() : holder.write_accessor.get();
        if (target != nullptr) {
            request sub = r;
            sub.range = range;
            sub.buffer = r.buffer != nullptr ? r.buffer + offset : nullptr;
            sub.descriptor = &holder;
            work.push_back({sub, target});
        }
        offset += zel::size(range);
        p = piece_end;
        ++k;
    } while (p != end);
}

void map::execute(std::vector<fragment>& work, direction d) {
    std::size_t i = 0;
    while (i < work.size()) {
        basic_accessor* target = work[i].target;
        const auto group_end =
            std::stable_partition(work.begin() + static_cast<std::ptrdiff_t>(i) + 1, work.end(),
                                  [target](const fragment& f) { return f.target == target; });
        const auto last = static_cast<std::size_t>(group_end - work.begin());
        if (d == direction::write && logger_ != nullptr) {
            log_group(work, i, last, d);
        }
        if (last - i == 1) {
            if (d == direction::read) {
                target->read(work[i].r);
            } else {
                target->write(work[i].r);
            }
        } else {
            std::vector<request> group;
            group.reserve(last - i);
            for (std::size_t k = i; k < last; ++k) {
                group.push_back(work[k].r);
            }
            if (d == direction::read) {
                target->read_list(group);
            } else {
                target->write_list(group);
            }
        }
        if (d == direction::read && logger_ != nullptr) {
            log_group(work, i, last, d);
        }
        i = last;
    }
}

void map::log_group(const std::vector<fragment>& work, std::size_t first, std::size_t last,
                    direction d) const {
    for (std::size_t k = first; k < last; ++k) {
        const request& r = work[k].r;
        std::string line = k != first             ? continued_prefix
                           : d == direction::read ? read_prefix
                                                  : write_prefix;
        line += zel::format_text(log_line_format, std::to_string(r.type).c_str(),
                                 r.range.text().c_str(), static_cast<int>(r.thread),
                                 r.descriptor->name.c_str());
        if (r.buffer != nullptr) {
            const std::uint64_t shown = std::min(logged_bytes, zel::size(r.range));
            for (std::uint64_t b = 0; b < shown; ++b) {
                line += " " + hex_byte(r.buffer[b]);
            }
        }
        logger_->info(line);
    }
}

} // namespace memory
