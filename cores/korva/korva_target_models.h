#pragma once

// The target models of the Korva family's own kinds, as the core model takes them through its
// model kit: the core memory map, the cache model (Korva 2.1 and Zib cores) and the memory model
// of the core's variant, behind one memory_model that also serves the Ruv host services; a view
// of the cache model for the core; and the Ruv service handler as the core's Ruv services.
// Main thread only.

#include "cores/korva/korva_core_services.h"
#include "cores/korva/memory_description.h"
#include "cores/korva/ruv_memory.h"

#include <cstdint>
#include <memory>

namespace korva {

class core_memory_map;
class memory_korva;
class ruv_service_handler;
class tcache_korva;

// What the memory and cache models read of the core's description.
memory_description memory_description_of(const description& core);

class korva_target_models : public memory_model, public ruv_memory {
public:
    // The variant numbers of the core model: 4 Pyrn, 5 Korva 2.1, 6 Zib.
    explicit korva_target_models(const model_parts& parts);
    ~korva_target_models() override;
    korva_target_models(const korva_target_models&) = delete;
    korva_target_models& operator=(const korva_target_models&) = delete;

    void set_execution(execution_korva* execution) override;
    bool read_word(std::uint16_t thread, std::uint32_t address, std::uint32_t& out) override;
    bool write_word(std::uint16_t thread, std::uint32_t address, std::uint32_t value) override;
    bool read(const memory_request& request, std::uint8_t* buffer) override;
    bool write(const memory_request& request, const std::uint8_t* buffer) override;
    void set_vantle_translations(bool off) override;
    bool enable_vantle_if_set(std::uint16_t thread) override;
    bool stash_core_mem_size(std::uint32_t first_unit, std::uint16_t thread) override;
    bool discover_caches(std::uint32_t which, std::uint16_t thread) override;
    void clear_flush_state() override;
    void reset_vantle_state() override;
    void set_force_flush(std::uint32_t local, std::uint32_t global) override;

    bool read_instruction(std::uint16_t thread, std::uint32_t pc, std::uint32_t& word,
                          std::uint32_t& size) override;
    bool pre_resume_flush(std::uint16_t thread) override;

    memory_korva& memory() { return *memory_; }
    // Null for a core without a cache model.
    tcache_korva* cache() { return cache_.get(); }
    core_memory_map& core_memories() { return *core_memories_; }

private:
    memory_description description_;
    std::unique_ptr<core_memory_map> core_memories_;
    std::unique_ptr<tcache_korva> cache_;
    std::unique_ptr<memory_korva> memory_;
};

// The core's view of the cache model a korva_target_models owns.
class korva_cache_view : public cache_model {
public:
    explicit korva_cache_view(tcache_korva& cache) : cache_(cache) {}
    bool discover() override;
    bool flush_thread_cache(std::uint16_t thread, bool global) override;

private:
    tcache_korva& cache_;
};

// The Ruv service handler as the core's Ruv services.
class korva_ruv_services : public ruv_services {
public:
    korva_ruv_services(const model_parts& parts, ruv_memory& memory, context_korva& context,
                       execution_korva& execution);
    ~korva_ruv_services() override;

    bool suspend_step(std::uint16_t thread) override;
    bool prepare_resume(std::uint16_t thread) override;
    void thread_set_up(std::uint16_t thread, bool left_running) override;
    void service_async(std::uint16_t thread) override;
    bool handle_switch(std::uint16_t thread) override;
    bool switch_pending(std::uint16_t thread) const override;
    void clear_switch_pending(std::uint16_t thread) override;
    void clear_state() override;

    ruv_service_handler& handler() { return *handler_; }

private:
    std::unique_ptr<ruv_service_handler> handler_;
};

// The kit of the family's own models: every core gets the memory model of its variant, Korva
// 2.1 and Zib cores their cache model, and every core the Ruv service handler.
model_kit korva_model_kit();

} // namespace korva
