#pragma once

// The interface through which the probe server reads and writes target memory, and the request
// record that every transfer is made of.

#include "foundation/numbers/address_range.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <string>
#include <vector>

namespace memory {

struct descriptor;

// One transfer: the caller's buffer holds as many bytes as the range.
struct request {
    std::uint32_t thread = 0;
    zel::address_range range;
    std::uint32_t type = 0; // memory type (address space), an 8-bit value
    // The region a memory map routed this part through; none when the request is made.
    const memory::descriptor* descriptor = nullptr;
    std::uint32_t spare = 0;
    std::uint32_t width = 4; // bytes per transfer unit
    // Destination of a read, source of a write; not owned.
    std::uint8_t* buffer = nullptr;

    request() = default;
    request(std::uint32_t thread, const zel::address_range& range, std::uint8_t* buffer,
            std::uint8_t type, const memory::descriptor* descriptor = nullptr,
            std::uint32_t spare = 0)
        : thread(thread), range(range), type(type), descriptor(descriptor), spare(spare),
          buffer(buffer) {}
    // For writes: the buffer is only read.
    request(std::uint32_t thread, const zel::address_range& range, const std::uint8_t* buffer,
            std::uint8_t type, const memory::descriptor* descriptor = nullptr,
            std::uint32_t spare = 0)
        : request(thread, range, const_cast<std::uint8_t*>(buffer), type, descriptor, spare) {}
};

class string_accessor {
public:
    virtual ~string_accessor() = default;
    // The bytes of a NUL-terminated text in target memory, without the NUL, at most max_length.
    virtual std::string read_string(std::uint32_t thread, const TargetAddress& address,
                                    std::uint32_t max_length, std::uint8_t type) = 0;
};

// Failures of every operation are thrown.
class basic_accessor : public string_accessor {
public:
    // Reads in requests of at most 32 bytes until one holds a zero byte or max_length bytes are
    // read. A text that would run past the top of the address space throws
    // zel::invalid_range_error.
    std::string read_string(std::uint32_t thread, const TargetAddress& address,
                            std::uint32_t max_length, std::uint8_t type) override;
    virtual void read(request& r) = 0;
    virtual void write(const request& r) = 0;
    // One read or write per request, in order.
    virtual void read_list(std::vector<request>& list);
    virtual void write_list(const std::vector<request>& list);
};

} // namespace memory
