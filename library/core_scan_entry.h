#pragma once

// One core as a probe's core scan reads it: the core's kind, variant, version field and flag
// word, the words of its four hardware threads and, for a Korva core, the four words that
// identify and configure it. The processor type of a core and its Korva description are derived
// from such an entry without asking the target again.

#include <array>
#include <cstdint>

struct CoreScanEntry {
    // The thread word of a thread that the core does not have.
    static constexpr std::uint32_t missing_thread = 153;

    std::uint8_t kind = 0;
    std::uint8_t variant = 0;
    std::uint16_t version = 0;
    std::uint32_t flags = 0;
    std::array<std::uint32_t, 4> threads{
        {missing_thread, missing_thread, missing_thread, missing_thread}};
    std::uint32_t id_word = 0;
    std::uint32_t revision_word = 0;
    std::uint32_t config_word = 0;
    std::uint32_t config2_word = 0;
};
