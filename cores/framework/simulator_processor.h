#pragma once

// What the core framework asks of a simulated processor: the command-list binding runs lists on
// its threads, and the thread state report turns its answers into the records the host reads.
// The simulator connections implement it, one object per simulated target; test stand-ins do
// too. Failures are thrown as the server's errors and pass through the callers unchanged.

#include "foundation/numbers/integer_variant.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <memory>

struct thread_status_record;

namespace memory {
class accessor;
} // namespace memory

namespace registers {
class simple_table;
} // namespace registers

namespace simulator {

// One data channel of a simulated target, as the channel store hands it out.
class channel {
public:
    virtual ~channel() = default;

    // Sends the low width bytes of data (host order).
    virtual void write(std::uint64_t data, std::uint32_t width) = 0;
    // Takes width bytes into the low bytes of data (host order); the rest of data is untouched.
    virtual void read(std::uint64_t& data, std::uint32_t width) = 0;
    // Bytes that can be written now.
    virtual std::uint32_t free_space() = 0;
    // Bytes waiting to be read.
    virtual std::uint32_t data_available() = 0;
};

// The channels of one simulated target by number, in both directions.
class channel_store {
public:
    virtual ~channel_store() = default;

    virtual std::shared_ptr<channel> target_channel(std::uint32_t number) = 0;
    virtual std::shared_ptr<channel> host_channel(std::uint32_t number) = 0;
};

// Why a stopped thread stopped, as stop_reason answers it; the processor may use other codes.
namespace stop_kind {
constexpr std::uint32_t none = 0;
constexpr std::uint32_t breakpoint_1 = 1;
constexpr std::uint32_t breakpoint_2 = 2;
constexpr std::uint32_t breakpoint_3 = 3;
constexpr std::uint32_t by_probe = 4;
constexpr std::uint32_t second_halt = 5;
constexpr std::uint32_t debug_break = 6;
constexpr std::uint32_t single_step = 7;
constexpr std::uint32_t other = 8;
} // namespace stop_kind

// What handle_break answers.
namespace break_result {
constexpr std::uint32_t runs_on = 0;
constexpr std::uint32_t evaluate_again = 1;
constexpr std::uint32_t pc_moved = 2;
} // namespace break_result

class processor : private boost::noncopyable {
public:
    virtual ~processor() = default;

    virtual integer_variant read_register(std::uint32_t thread, std::uint32_t register_index) = 0;
    virtual void write_register(std::uint32_t thread, std::uint32_t register_index,
                                const integer_variant& value) = 0;
    // The registers the thread has, with their names; lives as long as the processor.
    virtual const registers::simple_table& register_table(std::uint32_t thread) = 0;

    // Starts the thread (single_step false) or steps it once.
    virtual void resume(std::uint32_t thread, bool single_step) = 0;
    virtual void halt(std::uint32_t thread) = 0;

    // The processor's memory, for every thread and memory type.
    virtual memory::accessor& memory() = 0;

    // True while the processor cannot be asked about its threads at all.
    virtual bool held() = 0;
    virtual bool is_stopped(std::uint32_t thread) = 0;
    // Takes note of the events recorded for the thread since it last ran.
    virtual void acknowledge_event(std::uint32_t thread, thread_status_record& entry) = 0;
    // Register values of a big-endian processor arrive in target byte order.
    virtual bool is_big_endian() = 0;
    virtual std::uint32_t pc_register_index() = 0;
    // A stop_kind value for the stopped thread at that program counter; option is 0.
    virtual std::uint32_t stop_reason(std::uint32_t thread, const integer_variant& pc,
                                      std::uint32_t option) = 0;
    // Deals with a breakpoint-like stop: a break_result value.
    virtual std::uint32_t handle_break(std::uint32_t thread, std::uint32_t kind,
                                       const integer_variant& pc) = 0;
    // The processor's own code for the stop, reported to the host.
    virtual std::uint16_t halt_code(std::uint32_t thread, std::uint32_t kind,
                                    const integer_variant& pc) = 0;

protected:
    processor() = default;
};

} // namespace simulator
