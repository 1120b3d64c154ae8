#pragma once

// Where the simulator's target handler finds the payload of a command, and puts that of its reply.

#include "probe_server/command_buffer.h"

#include <cstddef>

namespace simulator {

// The offset of the payload in a command and in its reply, after the header.
constexpr std::size_t payload = command_buffer::payload_offset;

} // namespace simulator
