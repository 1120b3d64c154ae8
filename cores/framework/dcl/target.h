#pragma once

// What the command-list engine needs of the world it runs in: a target (memory, registers, run
// control, triggers), channels carrying data between target and host, and a maker of channels
// by number. Each host of the engine (hardware cores, simulator processors) supplies its own
// implementations; the engine never reaches a target in any other way.

#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <memory>
#include <string>

namespace dcl {

class target {
public:
    virtual ~target() = default;

    // Whether the range [start, end) of the memory type can be accessed.
    virtual bool is_valid_memory(std::uint8_t memory_type, std::uint32_t start,
                                 std::uint32_t end) = 0;
    // Moves the range [start, end) between target memory and buffer, which holds exactly
    // end - start bytes in target memory order.
    virtual void read_memory(std::int32_t thread, std::uint32_t start, std::uint32_t end,
                             void* buffer, std::uint8_t memory_type) = 0;
    virtual void write_memory(std::int32_t thread, std::uint32_t start, std::uint32_t end,
                              const void* buffer, std::uint8_t memory_type) = 0;
    virtual void run(std::int32_t thread) = 0;
    virtual void stop(std::int32_t thread) = 0;
    virtual bool is_valid_register(std::int32_t thread, std::uint32_t register_number) = 0;
    virtual std::string register_to_string(std::int32_t thread, std::uint32_t register_number) = 0;
    virtual integer_variant read_register(std::int32_t thread, std::uint32_t register_number) = 0;
    virtual void write_register(std::int32_t thread, std::uint32_t register_number,
                                const integer_variant& value) = 0;
    virtual void write_trigger(std::uint32_t trigger, bool value) = 0;
    virtual bool read_trigger(std::uint32_t trigger) = 0;
};

// One direction of one data channel.
class channel {
public:
    virtual ~channel() = default;

    // Sends the value's low width bytes.
    virtual void write(const integer_variant& value, std::uint32_t width) = 0;
    // Takes width bytes, zero- or sign-extended.
    virtual integer_variant read(std::uint32_t width, bool is_signed) = 0;
    // Bytes that can be written now.
    virtual std::uint32_t space() = 0;
    // Bytes waiting to be read.
    virtual std::uint32_t data_available() = 0;
};

class channel_creator {
public:
    virtual ~channel_creator() = default;

    virtual std::shared_ptr<channel> create_target_channel(std::int32_t number) = 0;
    virtual std::shared_ptr<channel> create_host_channel(std::int32_t number) = 0;
};

} // namespace dcl
