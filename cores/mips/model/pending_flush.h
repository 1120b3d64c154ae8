#pragma once

// The written ranges whose instruction-cache synchronisation a MIPS memory model puts off until
// the core resumes. Each area is to be made coherent once, so ranges that overlap or touch are
// merged: as they are recorded, and again over any list put together by hand.

#include "foundation/numbers/address_range.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace memory {
struct request;
} // namespace memory

namespace mips_memory {

// A write request as the pending code-write lists keep it: the buffer is not kept.
struct write_record {
    std::uint32_t thread = 0;
    zel::address_range range;
    std::uint8_t type = 0;
    std::uint32_t asid = 0;
};

// The record of a write request (its ASID travels in the request's spare word).
write_record record_of(const memory::request& r);

// Sorts by start and merges records whose ranges overlap or touch (of two with the same start
// the larger end is kept), in one pass after the sort. A record running to the top of its space
// absorbs every record after it; empty records are dropped. A merged record keeps the thread,
// type, ASID and address kind of the record that starts first.
void sort_and_merge(std::vector<write_record>& records);

// A pending list that never holds two records which overlap or touch: a download made of many
// small writes keeps one record per disjoint area instead of one per write.
class pending_flush_list {
public:
    void add(const write_record& record);
    void add(const memory::request& r) { add(record_of(r)); }

    // Sorted by start, disjoint and not touching.
    const std::vector<write_record>& entries() const noexcept { return entries_; }
    bool empty() const noexcept { return entries_.empty(); }
    std::size_t size() const noexcept { return entries_.size(); }
    // The records, leaving the list empty.
    std::vector<write_record> take();

private:
    std::vector<write_record> entries_;
};

} // namespace mips_memory
