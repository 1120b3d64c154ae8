#include "protocol/messages/memory_transfer.h"

#include <algorithm>

#include "foundation/text/strings.h"
#include "protocol/errors/error.h"

namespace Nail {

namespace {
constexpr uint64_t kLow32 = 0xFFFFFFFFu;

bool is_32bit(const zel::address_range& range) {
    return range.kind == TargetAddress::kind_32;
}

uint64_t start_of(const zel::address_range& range) {
    return is_32bit(range) ? range.start & kLow32 : range.start;
}

uint64_t end_of(const zel::address_range& range) {
    return is_32bit(range) ? range.end & kLow32 : range.end;
}

// A range as it is, without the validity check of the range constructors: the ranges built
// here come from valid ones.
zel::address_range raw_range(uint64_t start, uint64_t end, uint32_t kind) {
    zel::address_range range;
    range.start = start;
    range.end = end;
    range.kind = kind;
    range.flag = 0;
    return range;
}

const TargetSelector kSettingTarget(0, 0, 0, -1);
} // namespace

const char* const kUseCurrentAsidSetting = "Use Current ASID";

uint64_t range_length(const zel::address_range& range) {
    const uint64_t start = start_of(range);
    const uint64_t end = end_of(range);
    uint64_t length = end - start;
    if (is_32bit(range) && end < start) {
        length += uint64_t(1) << 32;
    }
    return length;
}

zel::address_range range_from_length(const TargetAddress& start, uint64_t length) {
    return zel::address_range(start, length);
}

void range_chunk_iterator::advance() {
    const uint64_t n = std::min(range_length(remaining), largest_chunk);
    chunk = range_from_length(TargetAddress(start_of(remaining), remaining.kind), n);
    chunk.flag = 0;
    remaining = raw_range(chunk.end, remaining.end, remaining.kind);
}

bool operator==(const range_chunk_iterator& a, const range_chunk_iterator& b) {
    return a.chunk == b.chunk;
}

bool operator!=(const range_chunk_iterator& a, const range_chunk_iterator& b) {
    return !(a == b);
}

std::pair<range_chunk_iterator, range_chunk_iterator> split_range(const zel::address_range& range,
                                                                  uint64_t largest_chunk) {
    const uint64_t start = start_of(range);
    const uint64_t end = end_of(range);
    if (largest_chunk == 0 && range_length(range) != 0) {
        Error::ThrowGeneric("A memory transfer cannot be split into chunks of 0 bytes");
    }
    range_chunk_iterator begin_position;
    begin_position.remaining = raw_range(start, end, range.kind);
    begin_position.chunk = raw_range(start, start, range.kind);
    begin_position.largest_chunk = largest_chunk;
    range_chunk_iterator end_position;
    end_position.remaining = raw_range(end, end, range.kind);
    end_position.chunk = raw_range(end, end, range.kind);
    end_position.largest_chunk = largest_chunk;
    begin_position.advance();
    end_position.advance();
    return {begin_position, end_position};
}

bool another_chunk_follows(const range_chunk_iterator& position, const range_chunk_iterator& end) {
    range_chunk_iterator next = position;
    next.advance();
    return next != end;
}

uint64_t LargestChunk(MemoryAccess access, uint32_t max_payload, uint32_t element_size) {
    uint32_t fixed = 0;
    switch (access) {
    case MemoryAccess::xq_read:
        fixed = 2;
        break;
    case MemoryAccess::xq_write:
        fixed = 10;
        break;
    case MemoryAccess::tsl_read:
        fixed = 0;
        break;
    case MemoryAccess::tsl_write:
        fixed = 32;
        break;
    }
    if (element_size == 0) {
        Error::Raise(0x30002, "A memory access needs an element size of at least 1 byte");
    }
    const uint64_t room = max_payload > fixed ? max_payload - fixed : 0;
    // Whole elements only: for the usual power-of-two sizes this is the room with the bits below
    // the element size cleared, and for any other size it still never splits an element.
    const uint64_t chunk = room - room % element_size;
    if (chunk == 0) {
        Error::ThrowGeneric(zel::format_text(
            "A payload of %u bytes leaves no room for a memory element of %u bytes", max_payload,
            element_size));
    }
    return chunk;
}

AsidSettingGuard::AsidSettingGuard(SettingAccess& device, const std::optional<uint32_t>& asid)
    : device_(device), wanted_(uint32_t{0}), saved_(uint32_t{0}) {
    if (!asid) {
        return;
    }
    saved_ = device_.ReadSetting(kSettingTarget, kUseCurrentAsidSetting);
    if (saved_ != wanted_) {
        device_.WriteSetting(kSettingTarget, kUseCurrentAsidSetting, wanted_, 4, false);
    }
}

AsidSettingGuard::~AsidSettingGuard() {
    if (saved_ == wanted_) {
        return;
    }
    try {
        device_.WriteSetting(kSettingTarget, kUseCurrentAsidSetting, saved_, 4, false);
    } catch (...) {
        // The access has ended, successfully or with its own error; a failed restore must not
        // replace that outcome or escape a destructor.
    }
}

} // namespace Nail
