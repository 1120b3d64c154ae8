#pragma once

// Registers the MIPS32 and MIPS64 thread classes with the thread factory.

namespace thread_models {
void RegisterMipsModels();
} // namespace thread_models
