// What the device layer puts around its memory commands: the splitting of an access into
// chunks that each fit one message, the largest chunk of each kind of access, and the guard
// that keeps the probe's "Use Current ASID" setting off while an access names its own ASID.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "foundation/numbers/address_range.h"
#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"
#include "protocol/messages/target_selector.h"

namespace Nail {

// The bytes in a range; a 32-bit range whose end of 0 stands for 2^32 counts up to there.
uint64_t range_length(const zel::address_range& range);

// The `length` bytes from `start`, in the start's address kind; a 32-bit range that ends
// exactly at 2^32 gets the end 0. A range that would run past the top of its address space
// throws zel::invalid_range_error.
zel::address_range range_from_length(const TargetAddress& start, uint64_t length);

// One position in the splitting of a range: the chunk handed out and what follows it.
struct range_chunk_iterator {
    zel::address_range remaining;
    zel::address_range chunk;
    uint64_t largest_chunk = 0;

    // Hands out the next chunk: as much of the remaining range as the largest chunk allows.
    void advance();
};

// Equal when their chunks are equal.
bool operator==(const range_chunk_iterator& a, const range_chunk_iterator& b);
bool operator!=(const range_chunk_iterator& a, const range_chunk_iterator& b);

// The begin and end positions of the splitting of a range into consecutive chunks of at most
// `largest_chunk` bytes, in ascending address order; only the last chunk may be shorter. A
// range of no bytes gives no chunk. A largest chunk of 0 could never finish a range that holds
// bytes and is refused.
std::pair<range_chunk_iterator, range_chunk_iterator> split_range(const zel::address_range& range,
                                                                  uint64_t largest_chunk);

// True when another chunk follows the one `position` holds.
bool another_chunk_follows(const range_chunk_iterator& position, const range_chunk_iterator& end);

// The four kinds of memory access, by the fixed fields that share a message with their data.
enum class MemoryAccess {
    xq_read,   // 2 reply bytes before the data
    xq_write,  // 10 request payload bytes before the data
    tsl_read,  // the whole reply payload is data
    tsl_write, // 32 request payload bytes before the data
};

// The largest chunk of an access of elements of `element_size` bytes when the connection's
// largest payload in the access's direction is `max_payload`: the room left beside the fixed
// fields, cut down to whole elements. A connection whose payload leaves no room for one element
// is refused, since its transfer could never move a byte.
uint64_t LargestChunk(MemoryAccess access, uint32_t max_payload, uint32_t element_size);

// The two setting operations of a device that the ASID guard needs.
class SettingAccess {
public:
    virtual ~SettingAccess() = default;
    virtual integer_variant ReadSetting(const TargetSelector& target, const std::string& name) = 0;
    virtual void WriteSetting(const TargetSelector& target, const std::string& name,
                              const integer_variant& value, uint32_t value_size, bool per_core) = 0;
};

extern const char* const kUseCurrentAsidSetting;

// Holds "Use Current ASID" at 0 for the life of an access that names an ASID, and puts the
// setting back as it was afterwards, also when the access fails. Without an ASID it does
// nothing. A failure to read or clear the setting reaches the constructor's caller; a failure
// to restore it is dropped, since the access's own outcome is what the caller needs to see.
class AsidSettingGuard {
public:
    AsidSettingGuard(SettingAccess& device, const std::optional<uint32_t>& asid);
    ~AsidSettingGuard();

    AsidSettingGuard(const AsidSettingGuard&) = delete;
    AsidSettingGuard& operator=(const AsidSettingGuard&) = delete;

private:
    SettingAccess& device_;
    integer_variant wanted_;
    integer_variant saved_;
};

} // namespace Nail
