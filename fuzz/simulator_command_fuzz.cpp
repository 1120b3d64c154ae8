// The simulator session's handler fed the requests of the simulator effect table with random
// arguments, over the simulated link with the stand-in processor. Every frame ends in exactly one
// reply, and a reply is either an error or a success whose effect the link's model shows: a
// hash of the model (its memory windows and its threads' program counters) before and after
// each request says what changed.
//   - memory writes that succeed leave the written bytes in the model, and change nothing else;
//   - read-modify-writes that succeed change the bytes of their elements only;
//   - reads, queries and the commands that do nothing on a simulator target change nothing,
//     whatever they answer; so does every request that fails.
//
// Input: frames, each: a shape byte, a thread byte, then the shape's fields, the payload bytes
// of the random shape last (fewer when the input ends first).
//   shape % 5 == 0  write_memory: address (2 bytes, an offset from 8 bytes below the window),
//                   element size (1 byte: 1, 2, 4 or 8), count (1 byte, up to 15), the data
//   shape % 5 == 1  read_memory: address, element size and count as for the write
//   shape % 5 == 2  read_mod_write: address, element size, operation byte (bits 0-1 the
//                   operation, bit 2 atomic), repeat (1 byte, up to 3), value (4), mask (4)
//   shape % 5 == 3  a query or a command that does nothing here (1 byte picks it), then a
//                   payload length byte (up to 63) and the payload
//   shape % 5 == 4  any command number (1 byte), flags (1 byte), payload length and payload

#include "fuzz/fuzz_input.h"

#include "simulators/target/tests/sim_handler_fixture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using sim_handler_test::bytes;
using sim_handler_test::window_end;
using sim_handler_test::window_start;

// Header flag bit 0: the thread is left as it is, so that a read does not halt it.
constexpr std::uint16_t leave_running = 1;
constexpr std::uint16_t write_memory = 37;
constexpr std::uint16_t read_memory = 36;
constexpr std::uint16_t read_mod_write = 40;
// Queries and the commands that do nothing on a simulator target, as the effect table has them.
constexpr std::uint16_t unchanging[] = {0,  3,  4,  5,  6,  8,  9,  11, 12, 14, 15, 35, 38,
                                        39, 42, 43, 45, 47, 48, 49, 50, 52, 53, 56, 57, 58,
                                        59, 60, 61, 71, 80, 81, 82, 90, 91, 92, 93, 94, 95};

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "simulator_command_fuzz: %s\n", what.c_str());
    std::abort();
}

// The model as the hash sees it: the window's bytes, the control word's, the threads' PCs.
bytes model_of(sim_handler_test::session& s) {
    bytes model = s.link->bytes(0, 0, window_start - 16, window_end - window_start + 32);
    const bytes control =
        s.link->bytes(0, 0, sim_handler_test::control_address,
                      sim_handler_test::control_end - sim_handler_test::control_address);
    model.insert(model.end(), control.begin(), control.end());
    for (std::uint32_t t = 0; t < s.plan.threads; ++t) {
        sim_handler_test::append_le(model, s.link->thread(0, t).pc, 8);
    }
    return model;
}

std::uint64_t hash_of(const bytes& model) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const std::uint8_t byte : model) {
        hash = (hash ^ byte) * 1099511628211ull;
    }
    return hash;
}

std::uint16_t u16(fuzz::byte_reader& input) {
    return static_cast<std::uint16_t>(input.byte() << 8 | input.byte());
}

std::uint32_t u32(fuzz::byte_reader& input) {
    return static_cast<std::uint32_t>(u16(input)) << 16 | u16(input);
}

bytes take(fuzz::byte_reader& input, std::size_t count) {
    bytes out;
    for (std::size_t i = 0; i < count && !input.empty(); ++i) {
        out.push_back(input.byte());
    }
    return out;
}

bool succeeded(const bytes& reply) {
    return reply[10] == 0 && reply[11] == 0;
}

// Where a memory request lands: from 8 bytes below the window to a little past its end.
struct memory_request {
    std::uint64_t address;
    std::uint32_t element_size;
    std::uint32_t count;
};

memory_request memory_fields(fuzz::byte_reader& input) {
    const std::uint32_t sizes[] = {1, 2, 4, 8};
    memory_request r;
    r.address = window_start - 8 + u16(input) % (window_end - window_start + 24);
    r.element_size = sizes[input.byte() % 4];
    r.count = input.byte() % 16;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    sim_handler_test::session s;
    s.handler();
    while (!input.empty()) {
        const std::uint8_t shape = input.byte() % 5;
        const std::uint16_t thread = input.byte() % 3;
        std::uint16_t number = 0;
        std::uint16_t flags = leave_running;
        bytes payload;
        memory_request memory{};
        bytes written;
        switch (shape) {
        case 0:
            number = write_memory;
            memory = memory_fields(input);
            written = take(input, std::size_t{memory.element_size} * memory.count);
            written.resize(std::size_t{memory.element_size} * memory.count, 0);
            payload = sim_handler_test::memory_payload(0, memory.element_size, memory.count,
                                                       memory.address, written);
            break;
        case 1:
            number = read_memory;
            memory = memory_fields(input);
            payload = sim_handler_test::memory_payload(0, memory.element_size, memory.count,
                                                       memory.address);
            break;
        case 2: {
            number = read_mod_write;
            memory = memory_fields(input);
            const std::uint8_t operation = input.byte();
            memory.count = 1 + input.byte() % 4;
            const std::uint32_t value = u32(input);
            const std::uint32_t mask = u32(input);
            payload.assign(4, 0);
            sim_handler_test::append_be(payload, memory.count - 1, 4);
            sim_handler_test::append_be(payload, 0, 8);
            sim_handler_test::append_be(payload, ((operation & 3u) << 1) | ((operation >> 2) & 1u),
                                        4);
            sim_handler_test::append_be(payload, memory.element_size, 4);
            sim_handler_test::append_be(payload, memory.address, 8);
            sim_handler_test::append_be(payload, value, 8);
            sim_handler_test::append_be(payload, mask, 8);
            break;
        }
        case 3:
            number = unchanging[input.byte() % std::size(unchanging)];
            payload = take(input, input.byte() % 64);
            break;
        default:
            number = input.byte();
            flags = input.byte();
            payload = take(input, input.byte() % 64);
            break;
        }
        const bytes before = model_of(s);
        const std::string fault =
            s.dispatch_fault(sim_handler_test::frame(number, payload, thread, flags), number);
        if (!fault.empty()) {
            broken(fault);
        }
        const bytes& reply = s.protocol.sent[0];
        if (shape == 4) {
            continue;
        }
        const bytes after = model_of(s);
        const bool ok = succeeded(reply);
        if (shape == 0 && ok) {
            if (s.link->bytes(0, 0, memory.address, written.size()) != written) {
                broken("a write answered success without its bytes in the model");
            }
            // Nothing else changed: the model before with the written bytes put in.
            bytes expected = before;
            const std::uint64_t first = window_start - 16;
            for (std::size_t i = 0; i < written.size(); ++i) {
                const std::uint64_t at = memory.address + i;
                if (at >= first && at < first + (window_end - window_start + 32)) {
                    expected[at - first] = written[i];
                }
            }
            if (hash_of(expected) != hash_of(after)) {
                broken("a write changed more than its bytes");
            }
            continue;
        }
        if (shape == 2 && ok) {
            const std::uint64_t first = window_start - 16;
            const std::uint64_t end =
                memory.address + std::uint64_t{memory.element_size} * memory.count;
            for (std::size_t i = 0; i < before.size() && i < window_end - window_start + 32; ++i) {
                const std::uint64_t at = first + i;
                if ((at < memory.address || at >= end) && before[i] != after[i]) {
                    broken("a read-modify-write changed a byte outside its elements");
                }
            }
            continue;
        }
        if (hash_of(before) != hash_of(after)) {
            broken((ok ? "a read or query changed the model: command "
                       : "a refused request changed the model: command ") +
                   std::to_string(number));
        }
        if (shape == 1 && ok &&
            sim_handler_test::payload_of(reply) !=
                s.link->bytes(0, 0, memory.address,
                              std::size_t{memory.element_size} * memory.count)) {
            broken("a read answered other bytes than the model holds");
        }
    }
    return 0;
}
