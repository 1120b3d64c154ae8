#pragma once

// What the Korva core model asks of the target models it owns but does not define here: the
// memory model (every memory region and the memory-mapped registers), the cache model and the
// Ruv host services of programs on the threads. Each variant gets them from a model kit, so
// that a core can be built with the models of its kind or with stand-ins.
//
// Every operation answers false where the hardware access failed; the core model turns that
// into the host's error.

#include "cores/korva/register_memory.h"

#include <cstdint>
#include <functional>
#include <memory>

class target_comms_korva;
namespace channels {
class channel_manager;
} // namespace channels

namespace korva {

class context_korva;
class execution_korva;
class korva_debug_port;
class mcm;
struct description;

// One memory request of the host: count elements of size bytes (1, 2 or 4) at address, in the
// memory type the host names (0 ordinary memory; see the core's memory types).
struct memory_request {
    std::uint16_t thread = 0;
    std::uint32_t type = 0;
    std::uint32_t address = 0;
    std::uint32_t count = 0;
    std::uint32_t size = 4;
};

class memory_model : public register_memory {
public:
    // The run control that thread-enable writes and cache flushes go to, once it exists.
    virtual void set_execution(execution_korva* execution) { (void)execution; }
    // buffer holds count * size bytes in host order.
    virtual bool read(const memory_request& request, std::uint8_t* buffer) = 0;
    virtual bool write(const memory_request& request, const std::uint8_t* buffer) = 0;
    // off: the Vantle views translate nothing.
    virtual void set_vantle_translations(bool off) { (void)off; }
    virtual bool enable_vantle_if_set(std::uint16_t thread) {
        (void)thread;
        return false;
    }
    // Finds the sizes of the core memory units from first_unit on.
    virtual bool stash_core_mem_size(std::uint32_t first_unit, std::uint16_t thread) {
        (void)first_unit;
        (void)thread;
        return true;
    }
    virtual bool discover_caches(std::uint32_t which, std::uint16_t thread) {
        (void)which;
        (void)thread;
        return true;
    }
    virtual void clear_flush_state() {}
    virtual void reset_vantle_state() {}
    virtual void set_force_flush(std::uint32_t local, std::uint32_t global) {
        (void)local;
        (void)global;
    }
};

class cache_model {
public:
    virtual ~cache_model() = default;
    // Finds what the cache holds; false when its geometry cannot be read.
    virtual bool discover() = 0;
    virtual bool flush_thread_cache(std::uint16_t thread, bool global) = 0;
};

// The Ruv host services: the steps of run control that keep a program's pending host requests
// consistent, and the requests themselves.
class ruv_services {
public:
    virtual ~ruv_services() = default;
    // After the debugger halted the thread.
    virtual bool suspend_step(std::uint16_t thread) = 0;
    // Before the thread runs again.
    virtual bool prepare_resume(std::uint16_t thread) = 0;
    // Start-up found the thread; left_running when it was not halted.
    virtual void thread_set_up(std::uint16_t thread, bool left_running) = 0;
    virtual void service_async(std::uint16_t thread) = 0;
    // The thread stopped at a Ruv request: serve it and let the thread go on.
    virtual bool handle_switch(std::uint16_t thread) = 0;
    virtual bool switch_pending(std::uint16_t thread) const = 0;
    virtual void clear_switch_pending(std::uint16_t thread) = 0;
    virtual void clear_state() = 0;
};

// Ruv services of a core whose programs make no host requests.
class no_ruv_services : public ruv_services {
public:
    bool suspend_step(std::uint16_t) override { return true; }
    bool prepare_resume(std::uint16_t) override { return true; }
    void thread_set_up(std::uint16_t, bool) override {}
    void service_async(std::uint16_t) override {}
    bool handle_switch(std::uint16_t) override { return true; }
    bool switch_pending(std::uint16_t) const override { return false; }
    void clear_switch_pending(std::uint16_t) override {}
    void clear_state() override {}
};

// What the models are built from (everything is owned by the core and outlives the models).
struct model_parts {
    target_comms_korva* comms = nullptr;
    const description* core = nullptr;
    korva_debug_port* port = nullptr;
    mcm* mcm_port = nullptr;
    int log_soc = 0;
    int log_core = 0;
    // The core's variant (its core_variant() number) and host channels.
    int variant = 0;
    channels::channel_manager* channels = nullptr;
};

// How a core variant makes the models it does not define itself. An empty cache maker gives a
// core without a cache model.
struct model_kit {
    std::function<std::unique_ptr<memory_model>(const model_parts&)> make_memory;
    std::function<std::unique_ptr<cache_model>(const model_parts&, memory_model&)> make_cache;
    std::function<std::unique_ptr<ruv_services>(const model_parts&, memory_model&, context_korva&,
                                                execution_korva&)>
        make_ruv;
};

// The stand-in kit: memory through the target comms and the debug port, no cache model, no Ruv
// requests.
model_kit default_model_kit();
// The kit new cores get (the family's own models, korva_model_kit()); a test may replace it.
model_kit& current_model_kit();

} // namespace korva
