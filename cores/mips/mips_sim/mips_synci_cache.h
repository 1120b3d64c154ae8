#pragma once

// Keeps a simulated MIPS core's instruction fetch coherent with what the host writes: each
// write to target memory outside the uncached kseg1 window asks the simulator to synchronise
// its caches over the written range.

#include "cores/framework/memory/cache_policy.h"

namespace simulator {
class target_view;
} // namespace simulator

class mips_synci_cache : public cache::no_flushing {
public:
    // The view outlives the policy.
    explicit mips_synci_cache(simulator::target_view& view) : view_(view) {}

    // A failure of the synchronisation is written to standard error; the write stands.
    void note_write(const memory::request& written) override;

private:
    simulator::target_view& view_;
};
