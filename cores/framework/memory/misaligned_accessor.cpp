#include "cores/framework/memory/misaligned_accessor.h"

#include "cores/framework/memory/range_operations.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace memory {

namespace {

const char* const zero_read_alignment = "A read alignment of 0 cannot widen a write.";

zel::address_range flagged_range(std::uint64_t start, std::uint64_t end, std::uint32_t kind) {
    zel::address_range range;
    range.start = start;
    range.end = end;
    range.kind = kind;
    range.flag = start == 0 && end == 0 ? 1 : 0;
    return range;
}

// Reads range into buffer through inner, as a request of its own.
void read_part(accessor& inner, const request& r, const zel::address_range& range,
               std::uint8_t* buffer) {
    request sub(r.thread, range, buffer, type_of(r));
    inner.read(sub);
}

} // namespace

void misaligned_accessor::read(request& r) {
    const std::uint32_t alignment = inner().read_alignment(type_of(r));
    if (zel::aligned(r.range, alignment)) {
        inner().read(r);
        return;
    }
    const zel::address_range wide = zel::aligned_outward(r.range, alignment);
    std::vector<std::uint8_t> temporary(zel::size(wide), 0);
    request widened = r;
    widened.range = wide;
    widened.buffer = temporary.data();
    inner().read(widened);
    const std::uint64_t offset = zel::start_address(r.range).value - zel::start_address(wide).value;
    std::memcpy(r.buffer, temporary.data() + offset, zel::size(r.range));
}

void misaligned_accessor::write(const request& r) {
    const std::uint32_t w = inner().write_alignment(type_of(r));
    if (zel::aligned(r.range, w)) {
        inner().write(r);
        return;
    }
    const zel::address_range wide = zel::aligned_outward(r.range, w);
    const std::uint64_t wide_size = zel::size(wide);
    std::vector<std::uint8_t> temporary(wide_size, 0);
    const std::uint32_t ra = inner().read_alignment(type_of(r));
    if (ra == 0) {
        throw std::invalid_argument(zero_read_alignment);
    }
    const std::uint32_t kind = r.range.kind;
    const std::uint64_t start = zel::start_address(r.range).value;
    const std::uint64_t end = zel::end_address(r.range).value;
    const std::uint64_t wide_start = zel::start_address(wide).value;
    const bool start_off = start % w != 0;
    const bool end_off = end != 0 && end % w != 0;

    if (start_off && end_off && wide_size / ra <= 2) {
        read_part(inner(), r, wide, temporary.data());
    } else {
        // A read alignment coarser than the write alignment could reach past the widened
        // range; the head and tail are kept inside it.
        if (start_off) {
            const std::uint64_t head_end = TargetAddress(start, kind).AlignUp(ra).value;
            const std::uint64_t length =
                std::min(zel::size(flagged_range(wide_start, head_end, kind)), wide_size);
            read_part(inner(), r, zel::clipped_range(TargetAddress(wide_start, kind), length),
                      temporary.data());
        }
        if (end_off) {
            const std::uint64_t tail_start = std::max(end - end % ra, wide_start);
            const zel::address_range tail = flagged_range(tail_start, wide.end, kind);
            const std::uint64_t length = zel::size(tail);
            read_part(inner(), r, tail, temporary.data() + (wide_size - length));
        }
    }
    std::memcpy(temporary.data() + (start - wide_start), r.buffer, zel::size(r.range));
    request widened = r;
    widened.range = wide;
    widened.buffer = temporary.data();
    inner().write(widened);
}

bool misaligned_accessor::is_mapped(std::uint8_t type, const zel::address_range& range) {
    const std::uint32_t alignment = inner().read_alignment(type);
    if (zel::aligned(range, alignment)) {
        return inner().is_mapped(type, range);
    }
    return inner().is_mapped(type, zel::aligned_outward(range, alignment));
}

} // namespace memory
