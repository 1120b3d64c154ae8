#pragma once

// The interfaces that memory maps and their adaptors implement on top of the basic accessor,
// the mapped-region descriptor, and the non-owning holder through which a descriptor refers to
// an accessor that lives elsewhere.

#include "foundation/log/logger.h"
#include "foundation/numbers/address_range.h"
#include "foundation/numbers/basic_accessor.h"

#include <cstdint>
#include <memory>
#include <string>

namespace memory {

// An accessor that can also say what it maps and how requests must be aligned.
class accessor : public basic_accessor {
public:
    // Whether a request of this type over this range would be accepted.
    virtual bool is_mapped(std::uint8_t type, const zel::address_range& range) = 0;
    virtual std::string describe_map() = 0;
    virtual std::uint32_t read_alignment(std::uint8_t type) = 0;
    virtual std::uint32_t write_alignment(std::uint8_t type) = 0;
    // Traffic logging on (non-null) or off; the logger is not owned.
    virtual void set_logger(zel::logger* logger) = 0;
};

// One mapped region: reads go to the read accessor, writes to the write accessor; a direction
// without an accessor is skipped silently.
struct descriptor {
    zel::address_range range;
    std::shared_ptr<basic_accessor> read_accessor;
    std::shared_ptr<basic_accessor> write_accessor;
    std::string name;
    // Listed by a map's text dump.
    bool shown = true;

    descriptor(const zel::address_range& range, std::shared_ptr<basic_accessor> accessor,
               const std::string& name, bool shown)
        : range(range), read_accessor(accessor), write_accessor(accessor), name(name),
          shown(shown) {}
    // A null write accessor writes through the read accessor.
    descriptor(const zel::address_range& range, std::shared_ptr<basic_accessor> read,
               std::shared_ptr<basic_accessor> write, const std::string& name, bool shown)
        : range(range), read_accessor(read), write_accessor(write ? write : read), name(name),
          shown(shown) {}
};

// The building side of a memory map.
class registrar {
public:
    virtual ~registrar() = default;
    virtual void add_descriptor(std::uint8_t type, const descriptor& d) = 0;
    virtual void reserve(std::uint8_t type, std::size_t count) = 0;
    virtual void set_alignment(std::uint8_t type, std::uint32_t alignment) = 0;
    virtual void set_alignment(std::uint8_t type, std::uint32_t read, std::uint32_t write) = 0;
    // Requests of type source are served as requests of type target from then on.
    virtual void alias(std::uint8_t target, std::uint8_t source) = 0;
    virtual void clear() = 0;
};

// A shared pointer that never deletes the accessor: the owner keeps it alive for as long as the
// pointer is used.
template <typename Accessor>
std::shared_ptr<Accessor> unowned_accessor(Accessor* accessor) {
    return std::shared_ptr<Accessor>(accessor, [](Accessor*) {});
}

} // namespace memory
