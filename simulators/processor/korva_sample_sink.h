#pragma once

// Delivers the samples of the Korva simulator profilers to sample channel 4 of the profiled
// target. Installed once for the session; idempotent.

namespace simulator {

void install_korva_sample_sink();

} // namespace simulator
