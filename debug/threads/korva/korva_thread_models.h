#pragma once

// Registers the Korva thread classes with the thread factory.

namespace thread_models {
void RegisterKorvaModels();
} // namespace thread_models
