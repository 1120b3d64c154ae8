#pragma once

// The key by which a command handler names one addressed target: SoC, core, hardware thread and
// thread context. It keys the target table of a session, so its order decides the order in
// which targets are visited.

#include <cstdint>
#include <string>

struct target_selector {
    static constexpr std::uint16_t no_thread_context = 0xFFFF;

    std::uint32_t soc = 0;
    std::uint32_t core = 0;
    std::uint16_t thread = 0;
    std::uint16_t thread_context = no_thread_context;
};

// By soc, core, thread, then thread context, all unsigned; no thread context sorts last.
bool operator<(const target_selector& a, const target_selector& b);
bool operator==(const target_selector& a, const target_selector& b);
bool operator!=(const target_selector& a, const target_selector& b);

// "s<soc>c<core>t<thread>", followed by "tc<thread context>" when one is given (s0c1t2tc3).
std::string target_selector_text(const target_selector& selector);
