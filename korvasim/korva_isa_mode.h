#pragma once

// The ISA-mode word of Korva code (0x100 korva1 or 0x200 korva2, bit 0 Vantle, bit 1 DSP, bit 2
// FPU) and the core revision word the disassembler and the codec are set up with.

#include <cstdint>

constexpr std::uint32_t kKorvaIsaKorva1 = 0x100;
constexpr std::uint32_t kKorvaIsaKorva2 = 0x200;
constexpr std::uint32_t kKorvaIsaVantle = 0x1;
constexpr std::uint32_t kKorvaIsaDsp = 0x2;
constexpr std::uint32_t kKorvaIsaFpu = 0x4;

// The ISA-mode base bits of a Korva processor type: korva1 for the older cores, else korva2.
std::uint32_t KorvaIsaBase(std::uint32_t processorType);

// The revision word of a mode: major revision in byte 3, minor in byte 2 (korva1 1.2, korva2
// 2.1), bit 0 the mode's Vantle bit.
std::uint32_t KorvaVersionWord(std::uint32_t isaMode);
