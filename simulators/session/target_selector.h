#pragma once

// The key under which a simulator session names one addressed target: SoC, core, hardware
// thread and thread context, read from the 16-byte header of a host command (big-endian words:
// 10 SoC, 12 core, 14 thread word with the thread in bits 0 to 6 and, when bit 7 is set, the
// thread context in bits 8 to 15).

#include <cstdint>
#include <string>

class command_view;

namespace simulator {

struct target_selector {
    static constexpr std::uint16_t no_thread_context = 0xFFFF;

    std::uint32_t soc = 0;
    std::uint32_t core = 0;
    std::uint16_t thread = 0;
    std::uint16_t thread_context = no_thread_context;
};

bool operator==(const target_selector& a, const target_selector& b);
bool operator!=(const target_selector& a, const target_selector& b);
// By soc, core, thread, then thread context, all unsigned: no thread context sorts last.
bool operator<(const target_selector& a, const target_selector& b);

// The selector of the command's header.
target_selector read_target_selector(const command_view& command);
// "s<soc>c<core>t<thread>", then "tc<thread context>" when one is given (s0c1t2tc3).
std::string target_selector_text(const target_selector& selector);

} // namespace simulator
