#pragma once

// The read-modify-write command on any memory accessor: changes a run of equally sized
// elements in one step (set masked bits, add or exclusive-or a value), optionally returning the
// old values, reading the result back, or putting the old contents back afterwards.

#include "foundation/numbers/basic_accessor.h"
#include "foundation/numbers/target_address.h"

#include <cstddef>
#include <cstdint>

namespace memory {

struct rmw_options {
    // After the write (and the read-back), write the previous contents back.
    bool restore = false;
    // After the write, read the elements again and append them to the output.
    bool read_back = false;
    // Append the elements as read before the modification to the output.
    bool return_old = false;
    // 0 set the masked bits to the value, 1 add the value, 2 exclusive-or with the value.
    std::uint8_t operation = 0;
};

// The output area a read-modify-write appends to.
constexpr std::size_t rmw_output_size = 0xc000;

// Appends bytes to a caller's area; writing past its end throws std::range_error.
class void_output_iterator {
public:
    void_output_iterator(std::uint8_t* start, std::uint8_t* end)
        : start_(start), position_(start), end_(end) {}

    // Nothing is written unless all size bytes fit.
    void write(const void* data, std::size_t size);
    std::size_t written() const { return static_cast<std::size_t>(position_ - start_); }

private:
    std::uint8_t* start_;
    std::uint8_t* position_;
    std::uint8_t* end_;
};

// Performs the command over repeat + 1 elements of element_size bytes (1, 2, 4 or 8, in host
// byte order) from address; value and mask are cut to the element size. A run past the top of
// the address space is cut there. Returns the number of bytes appended to output, an area of
// rmw_output_size bytes. A bad element size or operation is refused before any access, as a
// target command error (category 2, code 3).
std::uint32_t read_mod_write(basic_accessor& accessor, std::uint32_t thread, std::uint32_t repeat,
                             std::uint8_t type, const rmw_options& options,
                             std::uint32_t element_size, const TargetAddress& address,
                             std::uint64_t value, std::uint64_t mask, std::uint8_t* output);

} // namespace memory
