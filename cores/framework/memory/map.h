#pragma once

// The memory map through which a core model reaches target memory. For each of 256 memory
// types (address spaces) it keeps an ordered list of non-overlapping descriptors; a request is
// checked against its type, cut where descriptors meet, and the fragments are handed to the
// descriptors' accessors, each accessor receiving all its fragments of one call together. A map is
// itself an accessor, so maps nest and adaptors wrap them.

#include "cores/framework/memory/accessor.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The digits of value in base (2 to 36; 0 gives one digit), left-padded with fill to width
// (at most 64). A base outside 2 to 36 gives the padding alone.
std::string format_unsigned_byte(std::uint8_t value, unsigned base, unsigned width, char fill);

namespace memory {

class map : public accessor, public registrar {
public:
    map();
    ~map() override;
    map(const map&) = delete;
    map& operator=(const map&) = delete;

    // Checks fail before any access of the call is made; a failing accessor ends the call, the
    // groups before it staying done.
    void read(request& r) override;
    void write(const request& r) override;
    // Every request is split before any is executed.
    void read_list(std::vector<request>& list) override;
    void write_list(const std::vector<request>& list) override;

    // Whether a request would pass the checks of a read; never throws them.
    bool is_mapped(std::uint8_t type, const zel::address_range& range) override;
    std::string describe_map() override;
    // The type's own values; aliases are not followed.
    std::uint32_t read_alignment(std::uint8_t type) override;
    std::uint32_t write_alignment(std::uint8_t type) override;
    void set_logger(zel::logger* logger) override;

    void alias(std::uint8_t target, std::uint8_t source) override;
    void reserve(std::uint8_t type, std::size_t count) override;
    // Alignments must be positive; 0 throws std::invalid_argument.
    void set_alignment(std::uint8_t type, std::uint32_t alignment) override;
    void set_alignment(std::uint8_t type, std::uint32_t read, std::uint32_t write) override;
    // Inserts a copy; earlier descriptors lose what it covers. A descriptor not aligned to the
    // larger of the type's alignments throws std::logic_error and changes nothing. An empty
    // range maps nothing and is ignored.
    void add_descriptor(std::uint8_t type, const descriptor& d) override;
    // Aliases back to identity and every descriptor dropped; alignments stay.
    void clear() override;

    // The descriptors of a type, sorted by start.
    const std::vector<descriptor>& descriptors(std::uint8_t type) const;
    // Index of the first descriptor of the type whose start is not below address.
    std::size_t first_at_or_above(std::uint8_t type, std::uint64_t address) const;
    // Index of the descriptor that would hold address: the one starting there, else the one
    // before; 0 when address lies below them all, and `none` when the type has no descriptor.
    std::size_t holding(std::uint8_t type, std::uint64_t address) const;
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

private:
    struct entry {
        std::uint32_t addressable = 1;
        std::uint32_t read_alignment = 4;
        std::uint32_t write_alignment = 4;
        std::vector<descriptor> descriptors;
    };
    struct fragment {
        request r;
        basic_accessor* target;
    };
    enum class direction { read, write };

    void split_request(const request& r, direction d, std::vector<fragment>& work) const;
    void execute(std::vector<fragment>& work, direction d);
    void log_group(const std::vector<fragment>& work, std::size_t first, std::size_t last,
                   direction d) const;

    std::array<entry, 256> entries_;
    std::array<std::uint8_t, 256> aliases_;
    zel::logger* logger_ = nullptr;
};

} // namespace memory
