#include "cores/framework/memory/read_mod_write.h"

#include "cores/framework/memory/range_operations.h"
#include "foundation/base/exceptions.h"
#include "probe_server/accessor_requests.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace memory {

namespace {

const char* const output_overflow_text = "void_output_iterator out of range!";
const char* const element_size_text = "read_mod_write: element_size not supported";
const char* const operation_text = "Unsupported operation";

constexpr std::uint8_t operation_set = 0;
constexpr std::uint8_t operation_add = 1;
constexpr std::uint8_t operation_xor = 2;

// The most bytes of a run the server holds at once.
constexpr std::uint64_t run_stretch_limit = std::uint64_t{16} << 20;

template <typename Element>
void modify(std::uint8_t* elements, std::uint64_t count, std::uint8_t operation,
            std::uint64_t value, std::uint64_t mask) {
    const auto v = static_cast<Element>(value);
    const auto m = static_cast<Element>(mask);
    for (std::uint64_t k = 0; k < count; ++k) {
        Element x;
        std::memcpy(&x, elements + k * sizeof(Element), sizeof(Element));
        Element changed = v;
        if (operation == operation_add) {
            changed = static_cast<Element>(x + v);
        } else if (operation == operation_xor) {
            changed = static_cast<Element>(x ^ v);
        }
        x = static_cast<Element>((changed & m) | (x & static_cast<Element>(~m)));
        std::memcpy(elements + k * sizeof(Element), &x, sizeof(Element));
    }
}

void modify(std::uint8_t* elements, std::uint64_t count, std::uint32_t element_size,
            std::uint8_t operation, std::uint64_t value, std::uint64_t mask) {
    switch (element_size) {
    case 1:
        modify<std::uint8_t>(elements, count, operation, value, mask);
        break;
    case 2:
        modify<std::uint16_t>(elements, count, operation, value, mask);
        break;
    case 4:
        modify<std::uint32_t>(elements, count, operation, value, mask);
        break;
    default:
        modify<std::uint64_t>(elements, count, operation, value, mask);
        break;
    }
}

// One element of the given size holding the low bytes of value, in host byte order.
void store(std::uint8_t* at, std::uint32_t element_size, std::uint64_t value) {
    switch (element_size) {
    case 1: {
        const auto e = static_cast<std::uint8_t>(value);
        std::memcpy(at, &e, sizeof e);
        break;
    }
    case 2: {
        const auto e = static_cast<std::uint16_t>(value);
        std::memcpy(at, &e, sizeof e);
        break;
    }
    case 4: {
        const auto e = static_cast<std::uint32_t>(value);
        std::memcpy(at, &e, sizeof e);
        break;
    }
    default:
        std::memcpy(at, &value, sizeof value);
        break;
    }
}

void append(void_output_iterator& out, const std::vector<std::uint8_t>& elements,
            std::uint32_t element_size) {
    for (std::size_t at = 0; at < elements.size(); at += element_size) {
        out.write(elements.data() + at, element_size);
    }
}

} // namespace

void void_output_iterator::write(const void* data, std::size_t size) {
    if (position_ < start_ || position_ > end_ ||
        static_cast<std::size_t>(end_ - position_) < size) {
        throw std::range_error(output_overflow_text);
    }
    std::memcpy(position_, data, size);
    position_ += size;
}

std::uint32_t read_mod_write(basic_accessor& accessor, std::uint32_t thread, std::uint32_t repeat,
                             std::uint8_t type, const rmw_options& options,
                             std::uint32_t element_size, const TargetAddress& address,
                             std::uint64_t value, std::uint64_t mask, std::uint8_t* output) {
    if (element_size != 1 && element_size != 2 && element_size != 4 && element_size != 8) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, element_size_text);
    }
    if (options.operation > operation_xor) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, operation_text);
    }
    const std::uint64_t all_ones =
        element_size == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * element_size)) - 1;
    const std::uint64_t v = value & all_ones;
    const std::uint64_t m = mask & all_ones;
    const std::uint64_t count = std::uint64_t{repeat} + 1;
    const std::uint64_t length = count * element_size;
    void_output_iterator out(output, output + rmw_output_size);
    const bool first_read = options.operation != operation_set || m != all_ones ||
                            options.restore || options.return_old;

    std::vector<std::uint8_t> old_elements;
    std::vector<std::uint8_t> working;
    // Every step over the next `elements` bytes of the run, accessing `part` of memory (the run
    // cut at the top of the address space; none where it lies past the top).
    const auto steps = [&](std::uint64_t elements, const zel::address_range* part) {
        if (first_read) {
            old_elements.assign(elements, 0);
            if (part != nullptr) {
                read_request(accessor, thread, *part, old_elements.data(), type);
            }
            if (options.return_old) {
                append(out, old_elements, element_size);
            }
            if (options.restore) {
                working = old_elements;
            } else {
                working.swap(old_elements);
            }
            modify(working.data(), elements / element_size, element_size, options.operation, v, m);
        } else {
            working.resize(elements);
            for (std::uint64_t k = 0; k < elements / element_size; ++k) {
                store(working.data() + k * element_size, element_size, v);
            }
        }
        if (part != nullptr) {
            write_request(accessor, thread, *part, working.data(), type);
        }
        if (options.read_back) {
            if (part != nullptr) {
                read_request(accessor, thread, *part, working.data(), type);
            }
            append(out, working, element_size);
        }
        if (options.restore && part != nullptr) {
            write_request(accessor, thread, *part, old_elements.data(), type);
        }
    };

    if (length <= run_stretch_limit) {
        const zel::address_range range = zel::clipped_range(address, length);
        steps(length, &range);
        return static_cast<std::uint32_t>(out.written());
    }
    // A run is one request each way, but never one that makes the server hold more than the
    // limit at once (the host's count reaches 2^32 elements): a longer run goes a stretch at a
    // time, each through every step before the next.
    const std::uint64_t stretch = run_stretch_limit - run_stretch_limit % element_size;
    const std::uint64_t start =
        address.kind == TargetAddress::kind_32 ? address.value & 0xFFFFFFFFu : address.value;
    // The bytes from the start to the top of the address space (2^64 from address 0 is more than
    // any run).
    const std::uint64_t room = address.kind == TargetAddress::kind_32
                                   ? (std::uint64_t{1} << 32) - start
                               : start == 0 ? ~std::uint64_t{0}
                                            : 0 - start;
    for (std::uint64_t done = 0; done < length; done += stretch) {
        const std::uint64_t elements = std::min(stretch, length - done);
        if (done >= room) {
            steps(elements, nullptr);
            continue;
        }
        TargetAddress from = address;
        from.value = start + done;
        const zel::address_range part = zel::clipped_range(from, std::min(elements, room - done));
        steps(elements, &part);
    }
    return static_cast<std::uint32_t>(out.written());
}

} // namespace memory
