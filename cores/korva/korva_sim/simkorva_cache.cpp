#include "cores/korva/korva_sim/simkorva.h"

#include "cores/framework/memory/accessor.h"
#include "cores/framework/memory/invalidate_all.h"
#include "cores/framework/memory/map.h"
#include "cores/framework/simulator_target_view.h"
#include "cores/framework/virtual_vrell_utilities.h"
#include "cores/korva/korva_sim/core_memory_discovery.h"
#include "cores/korva/korva_sim/korva_cache_model.h"
#include "cores/korva/korva_sim/memory_types.h"
#include "cores/korva/korva_sim/simkorva2.h"
#include "foundation/base/exceptions.h"

#include <memory>

// The caches of Korva simulator processors: the model of the variant's caches, the policy that
// keeps them coherent with memory the host wrote, and the views of the locked cache lines.

namespace korva_sim {

namespace {

using position = targets::korva_constants::position;

const char* const cache_flush_policy = "invalidate-all-using-flush";
const char* const data_locked_name = "core locked 1 lines";
const char* const instruction_locked_name = "core locked 0 lines";
const char* const lines_unreachable_text =
    "The simulator link offers no instruction cache RAMs to refresh lines in: cache policy "
    "invalidate-all-using-flush is used instead";

// Whether the view moves every cache RAM the line policy reads and writes: the instruction
// cache's tag, LRU and line RAMs.
bool reaches_line_rams(simulator::target_view& view) {
    const cache_state cache = cache_state::instruction_cache();
    for (const std::uint8_t type : {cache.tag_ram_type, cache.lru_ram_type, cache.line_ram_type}) {
        if (!view.has_memory_type(type)) {
            return false;
        }
    }
    return true;
}

} // namespace

// What the cache model reaches of the processor: the core's memories through the target's view.
class simkorva::cache_access : public cache_target {
public:
    explicit cache_access(simkorva& core) : core_(core) {}

    // The control registers are plain memory; the cache RAMs go through the MCM port.
    std::uint32_t read_word(std::uint32_t thread, std::uint32_t address,
                            std::uint8_t type) override {
        if (type == plain_memory) {
            return core_.read_word(thread, address, type);
        }
        std::uint32_t value = 0;
        read_bytes(thread, address, type, reinterpret_cast<std::uint8_t*>(&value), sizeof value);
        return value;
    }
    void write_word(std::uint32_t thread, std::uint32_t address, std::uint32_t value,
                    std::uint8_t type) override {
        if (type == plain_memory) {
            core_.write_word(thread, address, value, type);
            return;
        }
        write_bytes(thread, address, type, reinterpret_cast<const std::uint8_t*>(&value),
                    sizeof value);
    }
    void read_bytes(std::uint32_t thread, std::uint32_t address, std::uint8_t type,
                    std::uint8_t* out, std::size_t length) override {
        memory::request r(thread, zel::make_range32(address, static_cast<std::uint32_t>(length)),
                          out, type);
        r.width = 4;
        (type == plain_memory ? core_.view() : core_.mcm_words()).read(r);
    }
    void write_bytes(std::uint32_t thread, std::uint32_t address, std::uint8_t type,
                     const std::uint8_t* in, std::size_t length) override {
        const memory::request r(
            thread, zel::make_range32(address, static_cast<std::uint32_t>(length)), in, type);
        (type == plain_memory ? core_.view() : core_.mcm_words()).write(r);
    }
    std::uint32_t thread_count() override { return core_.thread_count(); }
    bool all_stopped() override { return core_.all_stopped(); }
    std::uint32_t mmu_config() override {
        std::uint32_t word = 0;
        return core_.mmu_config(0, word) ? word : 0;
    }
    // The extent of a cache RAM as the core memory discovery measures it; none without an MCM
    // port.
    std::optional<std::uint32_t> memory_units(std::uint8_t type) override {
        if (core_.mcm_port() == nullptr) {
            return std::nullopt;
        }
        bool is_rom = false;
        try {
            return find_core_memory_end(core_.utilities(), core_.mcm_words(), type, is_rom);
        } catch (const exceptions::base_exception& e) {
            core_.utilities().error(e.what());
            return std::nullopt;
        }
    }
    void log(int level, const std::string& text) override {
        core_.utilities().log(level, std::string(), text);
    }

private:
    simkorva& core_;
};

korva_cache_model* simkorva::cache_model() {
    if (cache_model_ || cache_kind_ == cache_kind::none) {
        return cache_model_.get();
    }
    cache_access_ = std::make_unique<cache_access>(*this);
    const std::uint32_t mmu_register = constants().values[position::SYSC_CACHE_MMU_CONFIG];
    switch (cache_kind_) {
    case cache_kind::korva_ip:
        cache_model_ = std::make_unique<korvaip_cache_model>(*cache_access_, mmu_register);
        break;
    case cache_kind::korva2:
        cache_model_ = std::make_unique<korva2_cache_model>(*cache_access_, mmu_register);
        break;
    case cache_kind::zib:
        cache_model_ = std::make_unique<zib_cache_model>(*cache_access_, mmu_register);
        break;
    case cache_kind::pyrn:
        cache_model_ = std::make_unique<pyrn_cache_model>(*cache_access_, mmu_register);
        break;
    case cache_kind::none:
        break;
    }
    // Korva 2 and Zib cores take the policy the target settings name, and flush their caches
    // whole when the link cannot move the cache RAMs the line policy needs (a code patch would
    // otherwise either fail the resume or run stale code); Pyrn caches are always bypassed;
    // Korva IP caches refresh their lines.
    const auto* korva2 = dynamic_cast<const simkorva2*>(this);
    bool flush = korva2 != nullptr && korva2->cache_policy() == cache_flush_policy;
    if (korva2 != nullptr && !flush && !reaches_line_rams(view())) {
        utilities().info(lines_unreachable_text);
        flush = true;
    }
    if (cache_kind_ == cache_kind::pyrn) {
        cache_policy_ = std::make_unique<cache::no_flushing>();
    } else if (flush) {
        cache_policy_ = std::make_unique<cache::invalidate_all_using_flush>(*cache_model_);
    } else {
        cache_policy_ = std::make_unique<cache::invalidate_all_using_lines>(*cache_model_);
    }
    return cache_model_.get();
}

void simkorva::connect() {
    processor_base::connect();
    auto guard = lock_state();
    if (korva_cache_model* model = cache_model()) {
        model->refresh();
    }
}

void simkorva::prepare_run(std::uint32_t thread) {
    auto guard = lock_state();
    if (cache_model() == nullptr) {
        return;
    }
    cache_policy_->flush_thread(thread);
    for (std::uint32_t t = 0; t < thread_count(); ++t) {
        cache_policy_->apply_pending(t);
    }
}

void simkorva::note_memory_write(const memory::request& written) {
    auto guard = lock_state();
    // The code may have changed under the cached word.
    code_word_thread_ = -1;
    if (written.type == plain_memory && cache_model() != nullptr) {
        cache_policy_->note_write(written);
    }
}

void simkorva::register_cache_memory(memory::registrar& registrar) {
    korva_cache_model* model = cache_model();
    if (model == nullptr) {
        return;
    }
    const auto view = std::make_shared<locked_line_accessor>(*model);
    for (const bool data : {true, false}) {
        const cache_state& cache = model->state(data);
        registrar.add_descriptor(
            plain_memory,
            memory::descriptor(
                zel::make_range32(cache.locked_start, cache.locked_end - cache.locked_start), view,
                data ? data_locked_name : instruction_locked_name, true));
    }
    for (const bool data : {true, false}) {
        const cache_state& cache = model->state(data);
        const std::string number = std::to_string(cache.kind);
        register_mcm_region(registrar, cache.tag_ram_type, number + " tag ram", 4, 0);
        register_mcm_region(registrar, cache.line_ram_type, number + " line ram", 8, 0);
        register_mcm_region(registrar, cache.lru_ram_type, number + " lru ram", 4, 0);
    }
}

} // namespace korva_sim
