#include "targets/abi.h"

#include <stdexcept>

namespace targets {
namespace abi {

namespace {

// Indexed by kind; parse compares in the order of this table, which puts "unknown" (kind 0)
// after "p64", as callers have always seen it.
const char* const names[] = {"unknown",   "sh_hitachi", "sh_renesas", "korva", "numeric",
                             "numeric64", "o32",        "o64",        "n32",   "n64",
                             "p32",       "p64",        "jov"};
constexpr type parse_order[] = {sh_hitachi, sh_renesas, korva, numeric, numeric64, o32, o64,
                                n32,        n64,        p32,   p64,     unknown,   jov};

} // namespace

std::string name(type kind) {
    return kind < sizeof names / sizeof names[0] ? names[kind] : names[unknown];
}

type parse(const std::string& text) {
    for (type kind : parse_order) {
        if (text == names[kind]) {
            return kind;
        }
    }
    throw std::runtime_error("Cannot convert " + text + " to a valid abi");
}

} // namespace abi

std::vector<abi::type> abis_for_architecture(std::uint32_t kind) {
    switch (kind) {
    case architecture::sh:
        return {abi::sh_hitachi, abi::sh_renesas};
    case architecture::korva:
        return {abi::korva};
    case architecture::jov:
        return {abi::jov};
    case architecture::mips32:
        return {abi::o32, abi::p32, abi::numeric};
    case architecture::mips64:
        return {abi::n64, abi::p64, abi::numeric64};
    case architecture::mips_cm:
        return {abi::numeric};
    default:
        return {abi::unknown};
    }
}

abi::type default_abi_for_architecture(std::uint32_t kind) {
    return abis_for_architecture(kind).front();
}

} // namespace targets
