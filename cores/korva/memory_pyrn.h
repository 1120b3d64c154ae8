#pragma once

// The memory model of the Pyrn core on JTAG hardware. A Pyrn core always runs Vantle code, so
// every ordinary and core-memory access goes through its Vantle code memory (of the Pyrn kind);
// it keeps no cache model and no per-thread Vantle state, and its core memories repeat every
// 512 KiB across the wrapped ranges. Main thread only.

#include "cores/framework/memory/map.h"
#include "cores/korva/memory_korva.h"
#include "cores/korva/vantle_code_memory.h"

#include <cstdint>

namespace korva {

class core_memory_map;

class memory_pyrn : public memory_korva {
public:
    memory_pyrn(const memory_description& description, mcm& mcm_port, korva_debug_port& port,
                target_comms_korva& comms, core_memory_map& core_memory, int log_soc, int log_core);

    bool pre_resume_flush(std::uint16_t) override { return true; }
    void set_force_flush(bool, bool) override {}
    void clear_flush_state() override {}
    bool has_model_extensions() override { return false; }
    bool discover_caches(std::uint16_t) override { return false; }
    // Identifies the core memories and maps them: the memories' regions once, the wrapped
    // ranges on every successful call. False while identification fails.
    bool stash_core_mem_size() override;
    void reset_after_offline() override {}
    bool enable_vantle_if_set(std::uint16_t) override { return false; }
    void reset_vantle_state() override {}
    void set_vantle_translations(bool) override {}
    void set_vantle_mask(std::uint32_t) override {}
    std::uint32_t vantle_mask() override { return 0; }
    bool read_instruction(std::uint32_t address, std::uint32_t& word, std::uint32_t& length,
                          std::uint16_t thread) override;

    void read_comms(memory::request& r) override;
    void write_comms(const memory::request& r) override;
    void read_mcm(memory::request& r, std::uint32_t unit) override;
    void write_mcm(const memory::request& r, std::uint32_t unit) override;

    memory::map& map() override { return map_; }

private:
    void read_wrapped(memory::request& r);
    void write_wrapped(const memory::request& r);
    void add_core_regions();

    memory::map map_;
    core_memory_map& core_memory_;
    bool core_regions_added_ = false;
    vantle_code_memory vantle_code_;
};

} // namespace korva
