#include "foundation/numbers/address_range.h"

#include "foundation/numbers/basic_accessor.h"

#include <limits>
#include <ostream>

namespace zel {

namespace {

const char* const range_invalid = "Address range invalid : ";

constexpr std::uint64_t low_half = 0xFFFFFFFFu;

bool is_32bit(std::uint32_t kind) {
    return kind == TargetAddress::kind_32;
}

// The value as the range's kind sees it.
std::uint64_t effective(std::uint64_t value, std::uint32_t kind) {
    return is_32bit(kind) ? value & low_half : value;
}

// The last address of the kind's address space.
std::uint64_t top_of(std::uint32_t kind) {
    return is_32bit(kind) ? low_half : std::numeric_limits<std::uint64_t>::max();
}

[[noreturn]] void reject(const address_range& range) {
    throw invalid_range_error(range_invalid + range.text());
}

} // namespace

address_range::address_range(const TargetAddress& from, const TargetAddress& to)
    : start(effective(from.value, from.kind)), end(effective(to.value, from.kind)), kind(from.kind),
      flag(from.flag) {
    if (end < start && end != 0) {
        reject(*this);
    }
}

address_range::address_range(const TargetAddress& from, std::uint64_t length)
    : start(effective(from.value, from.kind)), kind(from.kind), flag(from.flag) {
    end = effective(start + length, kind);
    if (length != 0 && length - 1 > top_of(kind) - start) {
        reject(*this);
    }
}

std::string address_range::text() const {
    const std::uint64_t s = effective(start, kind);
    std::uint64_t e = effective(end, kind);
    char closing = ')';
    if (e == 0 && (s != 0 || flag != 0)) {
        e = top_of(kind);
        closing = ']';
    }
    return "[" + TargetAddress(s, kind).ToString() + ", " + TargetAddress(e, kind).ToString() +
           closing;
}

std::ostream& operator<<(std::ostream& stream, const address_range& range) {
    return stream << range.text();
}

bool operator==(const address_range& a, const address_range& b) {
    return effective(a.start, a.kind) == effective(b.start, b.kind) &&
           effective(a.end, a.kind) == effective(b.end, b.kind) && a.flag == b.flag;
}

bool operator!=(const address_range& a, const address_range& b) {
    return !(a == b);
}

address_range make_range32(std::uint32_t address, std::uint32_t length) {
    return address_range(TargetAddress(address, TargetAddress::kind_32), length);
}

void write_word32(memory::basic_accessor& accessor, std::uint32_t context,
                  const TargetAddress& address, std::uint8_t memory_type, std::uint32_t value) {
    const memory::request request(context, address_range(address, 4),
                                  reinterpret_cast<const std::uint8_t*>(&value), memory_type);
    accessor.write(request);
}

} // namespace zel
