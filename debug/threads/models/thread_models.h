#pragma once

// Registers the ARM7, gdbserver, custom register block, i386 and Jov models with the thread
// factory.

namespace thread_models {
void RegisterSmallModels();
} // namespace thread_models
