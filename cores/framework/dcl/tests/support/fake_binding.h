#pragma once

// An in-memory world for command lists to run in: target memory in windows of valid ranges,
// registers r0 to r31 per thread, triggers, run and stop calls, and host and target channels
// 0 to 7 as byte queues. Every memory transfer is recorded. The clock is a counter that the
// test sets or lets advance by a step on every reading.

#include "cores/framework/dcl/context.h"
#include "cores/framework/dcl/exception.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace dcl_test {

// A failure of the fake target itself, as a binding's own failures are.
class fake_error : public std::runtime_error {
public:
    explicit fake_error(const std::string& message) : std::runtime_error(message) {}
};

struct memory_call {
    bool write;
    std::int32_t thread;
    std::uint32_t start;
    std::uint32_t end;
    std::uint8_t memory_type;

    bool operator==(const memory_call& o) const {
        return write == o.write && thread == o.thread && start == o.start && end == o.end &&
               memory_type == o.memory_type;
    }
};

class fake_channel : public dcl::channel {
public:
    static constexpr std::size_t capacity = 64;

    void write(const integer_variant& value, std::uint32_t width) override {
        if (bytes.size() + width > capacity) {
            throw fake_error("channel full");
        }
        const std::uint64_t low = value.low_bytes(width);
        for (std::uint32_t i = 0; i < width; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(low >> (8 * i)));
        }
    }
    integer_variant read(std::uint32_t width, bool is_signed) override {
        std::uint64_t value = 0;
        for (std::uint32_t i = 0; i < width && !bytes.empty(); ++i) {
            value |= std::uint64_t{bytes.front()} << (8 * i);
            bytes.pop_front();
        }
        return integer_variant::from_bytes(value, width, is_signed);
    }
    std::uint32_t space() override { return static_cast<std::uint32_t>(capacity - bytes.size()); }
    std::uint32_t data_available() override { return static_cast<std::uint32_t>(bytes.size()); }

    std::deque<std::uint8_t> bytes;
};

struct fake_world {
    struct window {
        std::uint8_t memory_type;
        std::uint32_t start;
        std::uint32_t end;
    };

    static constexpr std::int32_t channel_count = 8;
    static constexpr std::uint32_t register_count = 32;

    std::vector<window> windows{{0, 0x1000, 0x3000}, {2, 0x1000, 0x3000}};
    std::map<std::pair<std::uint8_t, std::uint32_t>, std::uint8_t> memory;
    std::vector<memory_call> memory_calls;
    std::map<std::pair<std::int32_t, std::uint32_t>, integer_variant> registers;
    std::vector<std::pair<std::int32_t, std::uint32_t>> register_writes;
    std::map<std::uint32_t, bool> triggers;
    std::vector<std::int32_t> runs;
    std::vector<std::int32_t> stops;
    std::map<std::int32_t, std::shared_ptr<fake_channel>> host_channels;
    std::map<std::int32_t, std::shared_ptr<fake_channel>> target_channels;
    std::uint64_t now_us = 1000;
    std::uint64_t clock_step = 0;

    bool valid(std::uint8_t type, std::uint32_t start, std::uint32_t end) const {
        if (end < start) {
            return false;
        }
        for (const window& w : windows) {
            if (w.memory_type == type && start >= w.start && end <= w.end) {
                return true;
            }
        }
        return false;
    }

    // Target memory as a little-endian number of width bytes.
    void poke(std::uint8_t type, std::uint32_t address, std::uint64_t value, std::uint32_t width) {
        for (std::uint32_t i = 0; i < width; ++i) {
            memory[{type, address + i}] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    }
    std::uint64_t peek(std::uint8_t type, std::uint32_t address, std::uint32_t width) const {
        std::uint64_t value = 0;
        for (std::uint32_t i = 0; i < width; ++i) {
            const auto found = memory.find({type, address + i});
            if (found != memory.end()) {
                value |= std::uint64_t{found->second} << (8 * i);
            }
        }
        return value;
    }

    std::shared_ptr<fake_channel> channel(bool host, std::int32_t number) {
        if (number < 0 || number >= channel_count) {
            throw dcl::exception_code<dcl::exception_codes::channel_out_of_range>(
                dcl::channel_out_of_range_text);
        }
        auto& slot = (host ? host_channels : target_channels)[number];
        if (!slot) {
            slot = std::make_shared<fake_channel>();
        }
        return slot;
    }

    std::uint64_t tick() {
        now_us += clock_step;
        return now_us;
    }
};

class fake_target : public dcl::target {
public:
    explicit fake_target(fake_world& world) : world_(world) {}

    bool is_valid_memory(std::uint8_t memory_type, std::uint32_t start,
                         std::uint32_t end) override {
        return world_.valid(memory_type, start, end);
    }
    void read_memory(std::int32_t thread, std::uint32_t start, std::uint32_t end, void* buffer,
                     std::uint8_t memory_type) override {
        world_.memory_calls.push_back({false, thread, start, end, memory_type});
        check(memory_type, start, end);
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        for (std::uint32_t a = start; a != end; ++a) {
            bytes[a - start] = static_cast<std::uint8_t>(world_.peek(memory_type, a, 1));
        }
    }
    void write_memory(std::int32_t thread, std::uint32_t start, std::uint32_t end,
                      const void* buffer, std::uint8_t memory_type) override {
        world_.memory_calls.push_back({true, thread, start, end, memory_type});
        check(memory_type, start, end);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        for (std::uint32_t a = start; a != end; ++a) {
            world_.memory[{memory_type, a}] = bytes[a - start];
        }
    }
    void run(std::int32_t thread) override { world_.runs.push_back(thread); }
    void stop(std::int32_t thread) override { world_.stops.push_back(thread); }
    bool is_valid_register(std::int32_t, std::uint32_t register_number) override {
        return register_number < fake_world::register_count;
    }
    std::string register_to_string(std::int32_t, std::uint32_t register_number) override {
        return "r" + std::to_string(register_number);
    }
    integer_variant read_register(std::int32_t thread, std::uint32_t register_number) override {
        const auto found = world_.registers.find({thread, register_number});
        return found == world_.registers.end() ? integer_variant(std::uint32_t{0}) : found->second;
    }
    void write_register(std::int32_t thread, std::uint32_t register_number,
                        const integer_variant& value) override {
        world_.registers[{thread, register_number}] = value;
        world_.register_writes.emplace_back(thread, register_number);
    }
    void write_trigger(std::uint32_t trigger, bool value) override {
        world_.triggers[trigger] = value;
    }
    bool read_trigger(std::uint32_t trigger) override {
        const auto found = world_.triggers.find(trigger);
        return found != world_.triggers.end() && found->second;
    }

private:
    void check(std::uint8_t memory_type, std::uint32_t start, std::uint32_t end) const {
        if (!world_.valid(memory_type, start, end)) {
            throw fake_error("access outside the fake memory");
        }
    }

    fake_world& world_;
};

class fake_channel_creator : public dcl::channel_creator {
public:
    explicit fake_channel_creator(fake_world& world) : world_(world) {}

    std::shared_ptr<dcl::channel> create_target_channel(std::int32_t number) override {
        return world_.channel(false, number);
    }
    std::shared_ptr<dcl::channel> create_host_channel(std::int32_t number) override {
        return world_.channel(true, number);
    }

private:
    fake_world& world_;
};

// "<code> <text>" of the command-list failure that action raises; "no failure" when it
// returns normally.
template <typename Action>
std::string failure_of(Action action) {
    try {
        action();
    } catch (const dcl::exception& e) {
        return std::to_string(e.code()) + " " + e.what();
    }
    return "no failure";
}

// A context for the thread over the world, with the world's clock.
inline std::shared_ptr<dcl::context> make_context(fake_world& world, dcl::attach_map& attachments,
                                                  std::int32_t thread = 0) {
    return std::make_shared<dcl::context>(std::make_unique<fake_target>(world),
                                          std::make_unique<fake_channel_creator>(world), thread,
                                          attachments, [&world] { return world.tick(); });
}

} // namespace dcl_test
