#pragma once

// The memory types the Korva simulator processors read and write through: plain memory and the
// data and code views of a core's memories.

#include <cstdint>

constexpr std::uint8_t plain_memory = 0;
constexpr std::uint8_t data_view = 1;
constexpr std::uint8_t code_view = 2;
