#pragma once

// Register naming schemes (ABIs): which meaning a register index has, and which schemes suit
// a core's architecture.

#include <cstdint>
#include <string>
#include <vector>

namespace targets {
namespace abi {

using type = std::uint32_t;

constexpr type unknown = 0;
constexpr type sh_hitachi = 1;
constexpr type sh_renesas = 2;
constexpr type korva = 3;
constexpr type numeric = 4;
constexpr type numeric64 = 5;
constexpr type o32 = 6;
constexpr type o64 = 7;
constexpr type n32 = 8;
constexpr type n64 = 9;
constexpr type p32 = 10;
constexpr type p64 = 11;
constexpr type jov = 12;

// True for the MIPS kinds, "numeric" to "p64".
constexpr bool is_mips(type kind) {
    return kind >= numeric && kind <= p64;
}
// True for the MIPS kinds whose registers are 64 bits wide.
constexpr bool is_mips64(type kind) {
    return kind == numeric64 || kind == o64 || kind == n64 || kind == p64;
}

// The kind's name; "unknown" for any value outside 1 to 12.
std::string name(type kind);
// The kind of a name, compared whole and case-sensitively; throws std::runtime_error
// "Cannot convert <text> to a valid abi" for any other text.
type parse(const std::string& text);

} // namespace abi

// Architecture kinds reported by core descriptions.
namespace architecture {
constexpr std::uint32_t sh = 1;
constexpr std::uint32_t korva = 3;
constexpr std::uint32_t jov = 4;
constexpr std::uint32_t mips32 = 5;
constexpr std::uint32_t mips64 = 9;
constexpr std::uint32_t mips_cm = 10;
constexpr std::uint32_t register_block = 255;
} // namespace architecture

// The ABIs that suit an architecture, preferred first; {unknown} for kinds without one.
std::vector<abi::type> abis_for_architecture(std::uint32_t architecture);
abi::type default_abi_for_architecture(std::uint32_t architecture);

} // namespace targets
