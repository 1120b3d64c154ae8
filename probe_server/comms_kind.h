#pragma once

// The comms kind of a "sim" setting: the way a configuration reaches its target. A value of the
// form kind:argument names its kind (2 to 20 characters of a-z, 0-9 and "_"); any other value
// is the argument of the kind "exec", the simulator that the server starts itself.

#include <array>
#include <cstddef>
#include <string>

// Every comms kind, the simulator kinds first.
extern const std::array<const char*, 14> comms_kinds;
// The kinds that a simulator session serves; the others reach hardware through a TAP.
constexpr std::size_t simulator_comms_kind_count = 9;

std::string comms_kind_of_sim(const std::string& sim);
std::string comms_argument_of_sim(const std::string& sim);

// Exact comparison: letter case matters.
bool is_simulator_comms_kind(const std::string& kind);
