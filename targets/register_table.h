#pragma once

// Register tables: for one core type under one register naming scheme (ABI), which registers
// exist and how each is reached. A run-time table owns its descriptors in an ordered map; a
// static table is a view over a constant array that outlives it.

#include "foundation/numbers/target_address.h"
#include "targets/abi.h"

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace registers {

// Plain record without constructors, so that constant arrays of it are initialised data.
struct descriptor {
    std::uint32_t idx;  // register index under the table's ABI
    std::uint32_t sz;   // value size in bytes: 1, 2, 4, 8 or 16
    std::uint32_t attr; // bit set of the attribute constants below
    // Register unit or bank; for registers moved through memory it goes with the memory
    // request. Families use values like -1 as codes, so compare it as unsigned.
    std::uint32_t unit;
    // Memory address for registers moved through memory, otherwise the register's number
    // within its unit.
    TargetAddress address;
    // Bit position of the value inside the memory word at the address.
    std::int32_t shift;
};

// Attribute bits, with the letter describe() shows for each.
namespace attribute {
constexpr std::uint32_t c = 8;        // 'c'; with 'm' the register moves through memory
constexpr std::uint32_t readable = 4; // 'r'; without it a read gives a filler value
constexpr std::uint32_t writable = 2; // 'w'; without it writes are ignored
constexpr std::uint32_t m = 1;        // 'm'
constexpr std::uint32_t memory_mapped = c | m;
} // namespace attribute

// "idx=0x%08x sz=%d attr=crwm unit=0x%08x address=<address>", then " shift=<n>" unless the
// shift is 0.
std::string describe(const descriptor& d);

class invalid_register_index : public std::runtime_error {
public:
    explicit invalid_register_index(std::uint32_t index);
    std::uint32_t index() const noexcept { return index_; }

private:
    std::uint32_t index_;
};

class simple_table {
public:
    virtual bool contains(std::uint32_t index) const = 0;
    // Valid as long as the table lives; throws invalid_register_index when absent.
    virtual const descriptor& lookup(std::uint32_t index) const = 0;
    // The preferred name under the table's ABI; throws invalid_register_index when the
    // register is absent, and the naming scheme's error when it has no name for it.
    virtual std::string name(std::uint32_t index) const = 0;
    // One line per descriptor: the name, a blank, describe() and a new-line.
    virtual std::string dump() const = 0;
    virtual ~simple_table();
};

// A table filled at run time; it owns copies of its descriptors, kept in index order.
class table : public simple_table {
public:
    explicit table(targets::abi::type abi);

    bool contains(std::uint32_t index) const override;
    const descriptor& lookup(std::uint32_t index) const override;
    std::string name(std::uint32_t index) const override;
    std::string dump() const override;

    // Inserts the descriptor or replaces the one with the same index.
    void set(const descriptor& d);
    // Inserts the descriptor unless its index is present; true when it was inserted.
    bool insert(const descriptor& d);
    // Replaces the attribute word of a present register and returns the new word; throws
    // invalid_register_index, changing nothing, when the register is absent.
    std::uint32_t set_attributes(std::uint32_t index, std::uint32_t attributes);

    targets::abi::type abi() const noexcept { return abi_; }
    std::size_t size() const noexcept { return descriptors_.size(); }

private:
    std::map<std::uint32_t, descriptor> descriptors_;
    targets::abi::type abi_;
};

// A view over a constant array of descriptors that it does not own. When every element's index
// equals its position the table is dense and answers by direct indexing; otherwise it is sparse,
// and the array must be sorted by ascending index (the constructor checks this).
class static_table : public simple_table {
public:
    // Throws std::invalid_argument for a sparse array that is not sorted by strictly ascending
    // index.
    static_table(const descriptor* first, const descriptor* last, targets::abi::type abi);

    bool contains(std::uint32_t index) const override;
    const descriptor& lookup(std::uint32_t index) const override;
    std::string name(std::uint32_t index) const override;
    std::string dump() const override;

    bool sparse() const noexcept { return sparse_; }
    targets::abi::type abi() const noexcept { return abi_; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(last_ - first_); }

private:
    const descriptor* find(std::uint32_t index) const noexcept;

    const descriptor* first_;
    const descriptor* last_;
    bool sparse_;
    targets::abi::type abi_;
};

// A run-time table of the descriptors in [first, last), inserted in order; of two descriptors
// with the same index the first is kept.
boost::shared_ptr<table> make_table(const descriptor* first, const descriptor* last,
                                    targets::abi::type abi);

template <std::size_t N>
boost::shared_ptr<table> make_table(const descriptor (&descriptors)[N], targets::abi::type abi) {
    return make_table(descriptors, descriptors + N, abi);
}

template <std::size_t N>
boost::shared_ptr<table> make_table(const std::array<descriptor, N>& descriptors,
                                    targets::abi::type abi) {
    return make_table(descriptors.data(), descriptors.data() + N, abi);
}

} // namespace registers
