#pragma once

// What a test can ask about descriptors: of this process, and of a program started now.

#include <string>

namespace test_support {

bool is_open(int descriptor);
// Open and marked close-on-exec.
bool is_close_on_exec(int descriptor);
// How many of the descriptors 0 to 4095 are open.
int open_descriptor_count();

// What a program started now finds open: the listing of its /proc/self/fd with the targets.
std::string descriptors_in_child();
// Whether a program started now finds the descriptor open.
bool open_in_child(int descriptor);

} // namespace test_support
