// The simulator target handler behind the session's command handler, fed command frames over
// the simulated link with the stand-in processor. Every frame must end in exactly one reply of
// 16 to 65535 bytes whose command number is the frame's; nothing but a restart request may
// leave the dispatcher, and the link's memory outside its windows is never written.
//
// Input: one byte of settings, then frames, each: command number (2 bytes, taken modulo 128),
// thread word (2), flag word (2), payload length (2), then that many payload bytes (fewer when
// the input ends first).
//   bits 0-1  "sync-write-size": never, 4, always, 1
//   bit 2     the processor has 12 threads instead of 2

#include "fuzz/fuzz_input.h"

#include "simulators/target/tests/sim_handler_fixture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const sync_sizes[] = {"never", "4", "always", "1"};

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "sim_handler_fuzz: %s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const std::uint8_t settings = input.byte();
    sim_handler_test::processor_plan plan;
    plan.threads = (settings & 4) != 0 ? 12 : 2;
    sim_handler_test::session s(plan, sync_sizes[settings & 3]);
    s.handler();
    while (!input.empty()) {
        const std::uint16_t number =
            static_cast<std::uint16_t>(input.byte() << 8 | input.byte()) % 128;
        const std::uint16_t thread = static_cast<std::uint16_t>(input.byte() << 8 | input.byte());
        const std::uint16_t flags = static_cast<std::uint16_t>(input.byte() << 8 | input.byte());
        std::size_t length = static_cast<std::size_t>(input.byte() << 8 | input.byte());
        if (length > 0xFFFF - 16) {
            length = 0xFFFF - 16;
        }
        sim_handler_test::bytes payload;
        for (std::size_t i = 0; i < length && !input.empty(); ++i) {
            payload.push_back(input.byte());
        }
        const std::string fault =
            s.dispatch_fault(sim_handler_test::frame(number, payload, thread, flags), number);
        if (!fault.empty()) {
            broken(fault);
        }
    }
    for (const auto& outside :
         {sim_handler_test::window_start - 16, sim_handler_test::window_end}) {
        for (const std::uint8_t byte : s.link->bytes(0, 0, outside, 16)) {
            if (byte != 0) {
                broken("memory outside the windows was written");
            }
        }
    }
    return 0;
}
