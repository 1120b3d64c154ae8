#pragma once

// The memory model of the Korva 2.0 and Zib cores on JTAG hardware. For every address and
// memory type it decides how an access reaches the core: through the target comms with the
// debug port set to the requesting thread (with the route bit cleared where the port asks for
// it), through the MCM port of a core memory unit, through the Vantle code memory on threads
// that run Vantle code, or not at all; it tells the cache model of the debugger's writes and
// keeps each thread's Vantle state. Main thread only.

#include "cores/framework/memory/map.h"
#include "cores/korva/memory_korva.h"
#include "cores/korva/vantle_code_memory.h"

#include <cstdint>

namespace korva {

class core_memory_map;
class tcache_korva;

class memory_2_0 : public memory_korva {
public:
    // Maps the core memories at once when they can be identified.
    memory_2_0(const memory_description& description, mcm& mcm_port, korva_debug_port& port,
               target_comms_korva& comms, core_memory_map& core_memory, tcache_korva& cache,
               int log_soc, int log_core);

    bool read(std::uint16_t thread, std::uint8_t mode, std::uint32_t element_size,
              std::uint32_t count, std::uint32_t address, void* buffer) override;
    bool write(std::uint16_t thread, std::uint8_t mode, std::uint32_t element_size,
               std::uint32_t count, std::uint32_t address, const void* buffer) override;
    bool write_word(std::uint16_t thread, std::uint32_t address, std::uint32_t value) override;
    bool read_instruction(std::uint32_t address, std::uint32_t& word, std::uint32_t& length,
                          std::uint16_t thread) override;

    bool pre_resume_flush(std::uint16_t thread) override;
    void set_force_flush(bool a, bool b) override;
    void clear_flush_state() override;
    bool has_model_extensions() override { return true; }
    bool discover_caches(std::uint16_t thread) override;
    bool stash_core_mem_size() override;
    void reset_after_offline() override;
    bool enable_vantle_if_set(std::uint16_t thread) override;
    void reset_vantle_state() override;
    void set_vantle_translations(bool on) override { vantle_translations_ = on; }
    void set_vantle_mask(std::uint32_t mask) override { vantle_code_.set_vantle_mask(mask); }
    std::uint32_t vantle_mask() override { return vantle_code_.vantle_mask(); }

    void read_comms(memory::request& r) override;
    void write_comms(const memory::request& r) override;
    void read_core_unit(memory::request& r, std::uint32_t unit) override;
    void write_core_unit(const memory::request& r, std::uint32_t unit) override;
    void read_mcm(memory::request& r, std::uint32_t unit) override;
    void write_mcm(const memory::request& r, std::uint32_t unit) override;
    void read_thread_selected(memory::request& r) override;
    void write_thread_selected(const memory::request& r) override;
    void write_thread_enable(const memory::request& r) override;

    memory::map& map() override { return map_; }

    bool vantle_enabled(std::uint16_t thread) const {
        return thread < 4 && vantle_enabled_[thread];
    }

private:
    enum class wrapped_view { plain, data, code };

    bool route_guard(std::uint32_t thread, bool when_running) const;
    bool vantle_path(std::uint32_t thread) const;
    void guarded_read(memory::request& r);
    void guarded_comms_read(memory::request& r);
    void guarded_comms_write(const memory::request& r);
    void system_read(memory::request& r);
    void system_write(const memory::request& r);
    void ct29_write(const memory::request& r, std::uint16_t thread);
    void flat_read(memory::request& r, std::uint32_t unit);
    void flat_write(const memory::request& r, std::uint32_t unit);
    void wrapped_read(memory::request& r, wrapped_view view);
    void wrapped_write(const memory::request& r, wrapped_view view);
    void code_view_read(memory::request& r);
    void code_view_write(const memory::request& r);
    void core_code_read(memory::request& r, std::uint32_t unit);
    void core_code_write(const memory::request& r, std::uint32_t unit);
    void locked_lines(memory::request& r, bool read);
    void add_fixed_regions();

    memory::map map_;
    core_memory_map& core_memory_;
    tcache_korva& cache_;
    bool vantle_enabled_[4] = {};
    bool vantle_translations_ = false;
    bool first_access_done_ = false;
    vantle_code_memory vantle_code_;
};

} // namespace korva
