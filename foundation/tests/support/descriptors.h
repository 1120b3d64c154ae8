#pragma once

// What a test can ask about descriptors: of this process, and of a program started now.

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

bool is_open(int descriptor);
// Open and marked close-on-exec.
bool is_close_on_exec(int descriptor);
// How many of the descriptors 0 to 4095 are open.
int open_descriptor_count();

// The connected TCP sockets of this process (IPv4) whose local port, or with `remote` whose
// peer's port, is the given one: for each, whether TCP_NODELAY is set on it. How a test reads
// the options of a socket that the code under test keeps to itself.
std::vector<bool> tcp_no_delay_by_port(std::uint16_t port, bool remote);

// What a program started now finds open: the listing of its /proc/self/fd with the targets.
std::string descriptors_in_child();
// Whether a program started now finds the descriptor open.
bool open_in_child(int descriptor);

} // namespace test_support
