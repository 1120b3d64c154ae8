#pragma once

// How a script gets its XQ object, and the free functions beside the class.

#include <string>

namespace Scripting {
class Handler;

// The name of the calling thread, for the script's own records; nothing reads it back.
void SetThreadName(const std::string& name);
} // namespace Scripting

// The process's one handler, built with the module environment on the first successful call.
// The integer is accepted and ignored. A failed creation keeps nothing and the next call tries
// again.
Scripting::Handler* CreateXQ();
Scripting::Handler* CreateXQ(int ignored);
