#include "cores/korva/korva_target_models.h"

#include "cores/korva/core_memory_map.h"
#include "cores/korva/korva_description.h"
#include "cores/korva/memory_2_0.h"
#include "cores/korva/memory_pyrn.h"
#include "cores/korva/ruv_service_handler.h"
#include "cores/korva/tcache_2_0.h"
#include "cores/korva/tcache_zib.h"

namespace korva {

namespace {

constexpr int models_pyrn_variant = 4;
constexpr int zib_variant = 6;

} // namespace

memory_description memory_description_of(const description& core) {
    memory_description d;
    d.icache_size = core.icache_size;
    d.dcache_size = core.dcache_size;
    d.cache_ways = core.cache_ways;
    d.line_size = core.cache_line_size;
    if (!core.code_memory_sizes.empty()) {
        d.code_sizes = core.code_memory_sizes;
    }
    if (!core.data_memory_sizes.empty()) {
        d.data_sizes = core.data_memory_sizes;
    }
    d.polled_debug_reads = core.port_diagnostics;
    return d;
}

korva_target_models::korva_target_models(const model_parts& parts)
    : description_(memory_description_of(*parts.core)) {
    core_memories_ = std::make_unique<core_memory_map>(*parts.mcm_port, description_, parts.log_soc,
                                                       parts.log_core);
    if (parts.variant == models_pyrn_variant) {
        memory_ =
            std::make_unique<memory_pyrn>(description_, *parts.mcm_port, *parts.port, *parts.comms,
                                          *core_memories_, parts.log_soc, parts.log_core);
        return;
    }
    if (parts.variant == zib_variant) {
        cache_ = std::make_unique<tcache_zib>(*parts.port, description_, *parts.mcm_port,
                                              *core_memories_, parts.core->thread_codes,
                                              parts.log_soc, parts.log_core);
    } else {
        cache_ = std::make_unique<tcache_2_0>(
            *parts.port, description_, *parts.mcm_port, *core_memories_,
            static_cast<std::uint8_t>(parts.core->thread_count()), parts.log_soc, parts.log_core);
    }
    memory_ = std::make_unique<memory_2_0>(description_, *parts.mcm_port, *parts.port, *parts.comms,
                                           *core_memories_, *cache_, parts.log_soc, parts.log_core);
}

// The memory model refers to the cache model and both to the core memory map.
korva_target_models::~korva_target_models() {
    memory_.reset();
    cache_.reset();
    core_memories_.reset();
}

void korva_target_models::set_execution(execution_korva* execution) {
    memory_->set_execution(execution);
    if (cache_) {
        cache_->set_execution(execution);
    }
}

bool korva_target_models::read_word(std::uint16_t thread, std::uint32_t address,
                                    std::uint32_t& out) {
    return memory_->read_word(thread, address, out);
}

bool korva_target_models::write_word(std::uint16_t thread, std::uint32_t address,
                                     std::uint32_t value) {
    return memory_->write_word(thread, address, value);
}

bool korva_target_models::read(const memory_request& request, std::uint8_t* buffer) {
    return memory_->read(request.thread, static_cast<std::uint8_t>(request.type), request.size,
                         request.count, request.address, buffer);
}

bool korva_target_models::write(const memory_request& request, const std::uint8_t* buffer) {
    return memory_->write(request.thread, static_cast<std::uint8_t>(request.type), request.size,
                          request.count, request.address, buffer);
}

void korva_target_models::set_vantle_translations(bool off) {
    memory_->set_vantle_translations(off);
}

bool korva_target_models::enable_vantle_if_set(std::uint16_t thread) {
    return memory_->enable_vantle_if_set(thread);
}

bool korva_target_models::stash_core_mem_size(std::uint32_t, std::uint16_t) {
    return memory_->stash_core_mem_size();
}

bool korva_target_models::discover_caches(std::uint32_t, std::uint16_t thread) {
    // A core without caches has nothing to find.
    return !cache_ || memory_->discover_caches(thread);
}

void korva_target_models::clear_flush_state() {
    memory_->clear_flush_state();
}

void korva_target_models::reset_vantle_state() {
    memory_->reset_vantle_state();
}

void korva_target_models::set_force_flush(std::uint32_t local, std::uint32_t global) {
    memory_->set_force_flush(local != 0, global != 0);
}

bool korva_target_models::read_instruction(std::uint16_t thread, std::uint32_t pc,
                                           std::uint32_t& word, std::uint32_t& size) {
    return memory_->read_instruction(pc, word, size, thread);
}

bool korva_target_models::pre_resume_flush(std::uint16_t thread) {
    return memory_->pre_resume_flush(thread);
}

bool korva_cache_view::discover() {
    // The answer tells whether the instruction cache is on, not whether the look succeeded.
    cache_.discover();
    return true;
}

bool korva_cache_view::flush_thread_cache(std::uint16_t thread, bool global) {
    cache_.flush_thread_cache(thread, !global);
    return true;
}

korva_ruv_services::korva_ruv_services(const model_parts& parts, ruv_memory& memory,
                                       context_korva& context, execution_korva& execution)
    : handler_(std::make_unique<ruv_service_handler>(*parts.core, memory, context, execution,
                                                     *parts.channels, parts.log_soc,
                                                     parts.log_core)) {}

korva_ruv_services::~korva_ruv_services() = default;

bool korva_ruv_services::suspend_step(std::uint16_t thread) {
    return handler_->suspend_step(thread);
}

bool korva_ruv_services::prepare_resume(std::uint16_t thread) {
    return handler_->prepare_resume(thread);
}

void korva_ruv_services::thread_set_up(std::uint16_t thread, bool left_running) {
    handler_->thread_ready(thread, left_running);
}

void korva_ruv_services::service_async(std::uint16_t thread) {
    handler_->service_async(thread);
}

bool korva_ruv_services::handle_switch(std::uint16_t thread) {
    return handler_->switch_handling(thread);
}

bool korva_ruv_services::switch_pending(std::uint16_t thread) const {
    return handler_->switch_pending(thread);
}

void korva_ruv_services::clear_switch_pending(std::uint16_t thread) {
    handler_->clear_switch_pending(thread);
}

void korva_ruv_services::clear_state() {
    handler_->clear();
}

model_kit korva_model_kit() {
    model_kit kit;
    kit.make_memory = [](const model_parts& parts) -> std::unique_ptr<memory_model> {
        return std::make_unique<korva_target_models>(parts);
    };
    kit.make_cache = [](const model_parts&, memory_model& memory) -> std::unique_ptr<cache_model> {
        auto* models = dynamic_cast<korva_target_models*>(&memory);
        if (models == nullptr || models->cache() == nullptr) {
            return nullptr;
        }
        return std::make_unique<korva_cache_view>(*models->cache());
    };
    kit.make_ruv = [](const model_parts& parts, memory_model& memory, context_korva& context,
                      execution_korva& execution) -> std::unique_ptr<ruv_services> {
        auto* models = dynamic_cast<korva_target_models*>(&memory);
        if (models == nullptr || parts.channels == nullptr) {
            return std::make_unique<no_ruv_services>();
        }
        return std::make_unique<korva_ruv_services>(parts, *models, context, execution);
    };
    return kit;
}

} // namespace korva
