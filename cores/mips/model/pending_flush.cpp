#include "cores/mips/model/pending_flush.h"

#include "cores/framework/memory/range_operations.h"
#include "foundation/numbers/basic_accessor.h"

#include <algorithm>

namespace mips_memory {

namespace {

// A record's range as first and last address, the forms that need no special end value.
struct span {
    std::uint64_t first;
    std::uint64_t last;
};

span span_of(const write_record& r) {
    return {zel::start_address(r.range).value, zel::last_address(r.range)};
}

// Whether a range that starts at `first` overlaps or touches one ending at `last`.
bool reaches(std::uint64_t last, std::uint64_t first, std::uint32_t kind) {
    return last == zel::top_address(kind) || first <= last + 1;
}

// The range [first, last] in the kind of `like`; a range that ends at the top of its space
// gets the end 0, and one that also starts at 0 is the whole space.
zel::address_range range_over(const zel::address_range& like, std::uint64_t first,
                              std::uint64_t last) {
    zel::address_range range;
    range.kind = like.kind;
    range.start = first;
    range.end = last == zel::top_address(like.kind) ? 0 : last + 1;
    range.flag = range.start == 0 && range.end == 0 ? 1 : 0;
    return range;
}

} // namespace

write_record record_of(const memory::request& r) {
    write_record record;
    record.thread = r.thread;
    record.range = r.range;
    record.type = static_cast<std::uint8_t>(r.type);
    record.asid = r.spare;
    return record;
}

void sort_and_merge(std::vector<write_record>& records) {
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [](const write_record& r) { return zel::is_empty(r.range); }),
                  records.end());
    if (records.empty()) {
        return;
    }
    std::sort(records.begin(), records.end(), [](const write_record& a, const write_record& b) {
        const span x = span_of(a);
        const span y = span_of(b);
        return x.first != y.first ? x.first < y.first : x.last > y.last;
    });
    std::size_t kept = 0;
    span current = span_of(records[0]);
    for (std::size_t i = 1; i < records.size(); ++i) {
        const span next = span_of(records[i]);
        if (reaches(current.last, next.first, records[kept].range.kind)) {
            current.last = std::max(current.last, next.last);
            continue;
        }
        records[kept].range = range_over(records[kept].range, current.first, current.last);
        records[++kept] = records[i];
        current = next;
    }
    records[kept].range = range_over(records[kept].range, current.first, current.last);
    records.resize(kept + 1);
}

void pending_flush_list::add(const write_record& record) {
    if (zel::is_empty(record.range)) {
        return;
    }
    span merged = span_of(record);
    const std::uint32_t kind = record.range.kind;
    // The first held record that the new one overlaps or touches: every record before it ends
    // more than one byte below the new start.
    const auto first =
        std::partition_point(entries_.begin(), entries_.end(), [&](const write_record& held) {
            return !reaches(span_of(held).last, merged.first, kind);
        });
    auto last = first;
    while (last != entries_.end() && reaches(merged.last, span_of(*last).first, kind)) {
        const span held = span_of(*last);
        merged.first = std::min(merged.first, held.first);
        merged.last = std::max(merged.last, held.last);
        ++last;
    }
    if (first == last) {
        entries_.insert(first, write_record(record));
        return;
    }
    write_record& kept = *first;
    kept.range = range_over(kept.range, merged.first, merged.last);
    entries_.erase(first + 1, last);
}

std::vector<write_record> pending_flush_list::take() {
    std::vector<write_record> out;
    out.swap(entries_);
    return out;
}

} // namespace mips_memory
