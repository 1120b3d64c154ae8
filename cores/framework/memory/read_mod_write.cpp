#include "cores/framework/memory/read_mod_write.h"

#include "cores/framework/memory/range_operations.h"
#include "foundation/base/exceptions.h"
#include "probe_server/accessor_requests.h"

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
    const zel::address_range range = zel::clipped_range(address, length);
    void_output_iterator out(output, output + rmw_output_size);

    std::vector<std::uint8_t> old_elements;
    std::vector<std::uint8_t> working;
    const bool first_read = options.operation != operation_set || m != all_ones ||
                            options.restore || options.return_old;
    if (first_read) {
        old_elements.assign(length, 0);
        read_request(accessor, thread, range, old_elements.data(), type);
        if (options.return_old) {
            append(out, old_elements, element_size);
        }
        if (options.restore) {
            working = old_elements;
        } else {
            working.swap(old_elements);
        }
        modify(working.data(), count, element_size, options.operation, v, m);
    } else {
        working.resize(length);
        for (std::uint64_t k = 0; k < count; ++k) {
            store(working.data() + k * element_size, element_size, v);
        }
    }
    write_request(accessor, thread, range, working.data(), type);
    if (options.read_back) {
        read_request(accessor, thread, range, working.data(), type);
        append(out, working, element_size);
    }
    if (options.restore) {
        write_request(accessor, thread, range, old_elements.data(), type);
    }
    return static_cast<std::uint32_t>(out.written());
}

} // namespace memory
