#pragma once

// Moving many registers of a simulated core at once between a host buffer and the core: ordinary
// registers one by one through the core's register interface, memory-mapped ones in
// address-sorted blocks through its memory accessor.
//
// The buffer holds the values back to back in list order. The list operations use the padded
// layout: 1- and 2-byte values take a 4-byte slot holding the value zero-extended to 32 bits,
// and wider values are 32-bit words in host order, least significant word first. The context
// operations use the packed layout: every value takes exactly its size, wider values most
// significant word first.
//
// The whole request is checked before anything moves: every index must be in the table, every
// size must be 1, 2, 4, 8 or 16, and the buffer must be exactly as long as the registers need.
// A request that fails these checks transfers nothing, so a host that disagrees with the server
// about the register set never changes the target.

#include "foundation/numbers/basic_accessor.h"
#include "foundation/numbers/integer_variant.h"
#include "targets/register_table.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace registers {

// The register interface of a simulated core, by thread number and register index.
class register_accessor {
public:
    virtual integer_variant read_register(std::uint32_t thread, std::uint32_t index) = 0;
    virtual void write_register(std::uint32_t thread, std::uint32_t index,
                                const integer_variant& value) = 0;

protected:
    // Implementations are never owned through this interface.
    ~register_accessor() = default;
};

// A named list of register indexes: the registers of one register category of a core, in the
// order they are moved.
struct context {
    template <typename Iterator>
    context(Iterator first, Iterator last, std::string name)
        : indexes(first, last), name(std::move(name)) {}

    std::vector<std::uint32_t> indexes;
    std::string name;
};

// A buffer whose length does not match the registers, or a register size without a layout.
class invalid_context : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Pairs of register index and size in bytes, in transfer order.
using register_list = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The swap flag says that the target's byte order differs from the host's: values are then
// byte-reversed over their size on their way to and from the core. Registers without the
// readable attribute read as 0x30 bytes; registers without the writable attribute ignore
// writes (their slot is still consumed).

void read_list(std::uint32_t thread, const simple_table& table, const register_list& registers,
               register_accessor& processor, memory::basic_accessor& memory, void* buffer,
               std::size_t length, bool swap);
void write_list(std::uint32_t thread, const simple_table& table, const register_list& registers,
                register_accessor& processor, memory::basic_accessor& memory, const void* buffer,
                std::size_t length, bool swap);

// Each index is paired with the size of its descriptor.
void read_context(std::uint32_t thread, const simple_table& table,
                  const std::vector<std::uint32_t>& indexes, register_accessor& processor,
                  memory::basic_accessor& memory, void* buffer, std::size_t length, bool swap);
void write_context(std::uint32_t thread, const simple_table& table,
                   const std::vector<std::uint32_t>& indexes, register_accessor& processor,
                   memory::basic_accessor& memory, const void* buffer, std::size_t length,
                   bool swap);

} // namespace registers
