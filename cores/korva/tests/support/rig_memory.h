#pragma once

// The base memory model's accessors bound to regions as a core's memory model binds them, for
// the tests of the memory model and of what sits on it: plain memory through the comms (memory
// types 0, 1 and 2), an invalid low region, the threads' TXENABLE words, one core code memory
// (unit 16 at 0x80000000, types 0 and 1), the special debug window, and core units 4 to 7 as
// memory types 4 to 7.

#include "cores/framework/memory/map.h"
#include "cores/korva/memory_description.h"
#include "cores/korva/memory_korva.h"
#include "cores/korva/tests/support/korva_rig.h"

#include <cstdint>

namespace korva_test {

// Rig options for the memory tests: plain memory moves on the slow path (the rig's TAPs move no
// fast blocks).
rig_options memory_rig_options(front_end via, unsigned threads = 1);
// 16 KiB instruction and data caches of 32-byte lines and 4 ways.
korva::memory_description cache_geometry();

class rig_memory : public korva::memory_korva {
public:
    using memory_korva::memory_korva;

    // Binds the regions (after construction: they refer to this object).
    void build();

    bool pre_resume_flush(std::uint16_t) override { return true; }
    void set_force_flush(bool, bool) override {}
    void clear_flush_state() override {}
    bool has_model_extensions() override { return false; }
    bool discover_caches(std::uint16_t) override { return false; }
    bool stash_core_mem_size() override { return true; }
    void reset_after_offline() override {}
    bool enable_vantle_if_set(std::uint16_t) override { return false; }
    void reset_vantle_state() override {}
    void set_vantle_translations(bool) override {}
    void set_vantle_mask(std::uint32_t mask) override { mask_ = mask; }
    std::uint32_t vantle_mask() override { return mask_; }
    memory::map& map() override { return map_; }

private:
    memory::map map_;
    std::uint32_t mask_ = 0x02000000u;
};

} // namespace korva_test
