#pragma once

// The three members of the Korva family on JTAG chains: Korva 2.1, Zib and Pyrn 1.2 cores. Each
// finds its configuration over the chain, fills the core description with it and builds the
// target models of its kind; the core factory makes them by the descriptor's core kind.

#include "cores/korva/korva_core.h"

#include <memory>

struct core_model_request;
class core;

namespace korva {

// The cache sizes of the configuration codes (bytes; 0 for a code without a size).
std::uint32_t cache_size_of(std::uint32_t code, bool small_table);
// Fills the geometry from the line size and ways; a core without caches gets none.
void compute_cache_geometry(core_values& values);

// Korva 2.1 and Zib cores share how they read their configuration.
class korva_2_family_core : public korva_core {
public:
    void create_target_models() override;

protected:
    using korva_core::korva_core;
    // Fills the values that differ between the two from the configuration words.
    virtual void fill_variant_values() = 0;
    void fill_cache_values();
};

class korva_2_0_core : public korva_2_family_core {
public:
    explicit korva_2_0_core(const korva_core_setup& setup);
    int core_variant() override { return 5; }

protected:
    void fill_variant_values() override;
};

class zib_core : public korva_2_family_core {
public:
    explicit zib_core(const korva_core_setup& setup);
    int core_variant() override { return 6; }
    void thread_setup_hook(std::uint16_t thread) override;

protected:
    void fill_variant_values() override;
};

class pyrn_core : public korva_core {
public:
    explicit pyrn_core(const korva_core_setup& setup);
    int core_variant() override { return 4; }
    void create_target_models() override;
    bool cache_korva_thread_details(std::uint32_t expected_id, std::uint32_t revision) override;
    void reset_state() override;
    bool set_up_HWSTATKORVA(std::uint16_t thread) override;
    bool dynamic_coremem_check(std::uint16_t thread) override;
    bool enable_debug_support(bool halt_threads, bool keep_port) override;
    std::uint8_t reset_target(bool soft) override;
};

// The core factory's makers (the request's descriptor must be of the Korva form).
std::shared_ptr<core> make_korva_2_0_core(const core_model_request& request);
std::shared_ptr<core> make_zib_core(const core_model_request& request);
std::shared_ptr<core> make_pyrn_core(const core_model_request& request);
// Registers the three with the core factory.
void register_korva_core_models();

} // namespace korva
