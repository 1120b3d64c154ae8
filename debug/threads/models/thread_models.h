#pragma once

// Registers the ARM7, gdbserver, custom register block and i386 models with the thread factory.

namespace thread_models {
void RegisterSmallModels();
} // namespace thread_models
