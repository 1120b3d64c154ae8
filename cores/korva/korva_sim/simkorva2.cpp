#include "cores/korva/korva_sim/simkorva2.h"

#include "cores/korva/korva_sim/memory_types.h"
#include "cores/korva/korva_sim/observed_word.h"

#include "cores/framework/virtual_vrell_utilities.h"
#include "foundation/text/strings.h"
#include "probe_server/setting_accessors.h"
#include "probe_server/target_settings.h"
#include "targets/register_context.h"

#include "cores/framework/memory/accessor.h"
#include "cores/framework/simulator_target_view.h"

#include <boost/make_shared.hpp>

namespace korva_sim {

namespace {

using position = targets::korva_constants::position;

constexpr char vantle_state_format[] = "Vantle enabled state is : %s";
constexpr char unknown_policy_format[] =
    "Unrecognised cache policy: %s, supported_policies are:\n  invalidate-all-using-flush, "
    "invalidate-all-using-lines";
constexpr char flush_policy[] = "invalidate-all-using-flush";
constexpr char lines_policy[] = "invalidate-all-using-lines";
constexpr char fpu_context_name[] = "FPU";

constexpr std::uint32_t vantle_bit = 1u << 7;
constexpr std::uint32_t family_code_korva2 = 4;
constexpr std::uint32_t family_code_korva2_second_kind = 5;

constexpr std::size_t core_id_word = 50;
constexpr std::size_t core_config2_word = 51;
constexpr std::size_t mmu_word = 52;

constexpr char vantle_translations_setting[] = "Vantle Translations";
constexpr std::uint32_t fast_context_bit = 1u << 15;
constexpr std::uint32_t switch_family = 0xAFu;
constexpr std::uint32_t core_window_size = 0x100000u;
constexpr std::uint32_t core_window_wrap = 0x800000u;
constexpr std::uint32_t core_window_copies = 3;
constexpr std::uint32_t core_window_units = 8;

// The two core memory windows: name, first MCM unit, start address.
struct core_window {
    const char* name;
    std::uint8_t first_unit;
    std::uint32_t start;
};
constexpr core_window core_windows[] = {{"Code", 0x10, 0x80000000u}, {"Data", 0x18, 0x82000000u}};
constexpr char privext_interceptor_format[] = "CT29 interceptor for vantle enabled detection (%d)";

} // namespace

simkorva2::simkorva2(simulator::virtual_vrell_utilities& utilities, simulator::target_view& view)
    : simkorvaip(utilities, view) {}

void simkorva2::connect() {
    mmu_word_ = read_word(0, constants().values[position::SYSC_CACHE_MMU_CONFIG], plain_memory);
    const std::string policy = utilities().target_settings().korva2_cache_policy();
    if (policy == flush_policy) {
        cache_policy_ = flush_policy;
    } else {
        if (policy != lines_policy) {
            utilities().warning(zel::format_text(unknown_policy_format, policy.c_str()));
        }
        cache_policy_ = lines_policy;
    }
    simkorvaip::connect();
    for (std::uint32_t t = 0; t < thread_count(); ++t) {
        detect_vantle(t);
    }
}

void simkorva2::detect_vantle(std::uint32_t thread) {
    const bool enabled = (read_privext(thread) & vantle_bit) != 0;
    if (thread < vantle_.size() && enabled != vantle_[thread]) {
        utilities().info(zel::format_text(vantle_state_format, enabled ? "on" : "off"));
        vantle_[thread] = enabled;
        // The same address now holds other code.
        invalidate_code_word();
    }
}

void simkorva2::write_privext(std::uint32_t thread, std::uint32_t value) {
    simkorvaip::write_privext(thread, value);
    detect_vantle(thread);
}

void simkorva2::register_memory(memory::registrar& registrar) {
    simkorvaip::register_memory(registrar);
    // A host write of TXPRIVEXT may switch the thread to or from Vantle code.
    for (std::uint32_t t = 0; t < thread_count(); ++t) {
        const auto address =
            static_cast<std::uint32_t>(table(t).lookup(reg::txprivext).address.value);
        registrar.add_descriptor(
            plain_memory,
            memory::descriptor(
                zel::make_range32(address, 4),
                std::make_shared<observed_word>(view(), [this, t] { detect_vantle(t); }),
                zel::format_text(privext_interceptor_format, static_cast<int>(t)), true));
    }
    if (memory::translator_registrar* translators = utilities().translators()) {
        translators->add_translator(
            std::make_shared<vantle_translator>(vantle_translator::window::one_meg, vantle_state_));
        translators->add_translator(std::make_shared<vantle_translator>(
            vantle_translator::window::eight_meg, vantle_state_));
    }
}

bool simkorva2::runs_vantle_at(std::uint32_t thread, std::uint32_t address) {
    return vantle_enabled(thread) &&
           (in_vantle_window(vantle_translator::window::one_meg, address) ||
            in_vantle_window(vantle_translator::window::eight_meg, address));
}

std::uint32_t simkorva2::read_code_word(std::uint32_t thread, std::uint32_t address) {
    if (!runs_vantle_at(thread, address)) {
        return simkorvaip::read_code_word(thread, address);
    }
    return read_vantle_switch(thread, address).word;
}

bool simkorva2::is_switch(std::uint32_t thread, std::uint32_t address) {
    if (!runs_vantle_at(thread, address)) {
        return simkorvaip::is_switch(thread, address);
    }
    return read_vantle_switch(thread, address).recognised;
}

std::uint32_t simkorva2::instruction_length(std::uint32_t thread) {
    auto guard = lock_state();
    const auto pc = static_cast<std::uint32_t>(read_register(thread, reg::pc).to_uint64());
    if (!runs_vantle_at(thread, pc)) {
        return simkorvaip::instruction_length(thread);
    }
    return read_vantle_switch(thread, pc).length;
}

bool simkorva2::fast_ruv_context(std::uint32_t thread) {
    return (read_register(thread, reg::txdivtime).to_uint64() & fast_context_bit) != 0;
}

void simkorva2::fix_ruv_instruction(std::uint32_t thread, std::uint32_t& instruction,
                                    std::uint32_t context_address) {
    if (fast_ruv_context(thread)) {
        return;
    }
    const std::uint32_t interrupted = read_mapped_word(thread, context_address + 4, data_view);
    if (runs_vantle_at(thread, interrupted)) {
        instruction = decode_vantle_switch(static_cast<std::uint16_t>(instruction),
                                           static_cast<std::uint16_t>(instruction >> 16))
                          .word;
    }
}

std::uint32_t simkorva2::map_ruv_trigger(std::uint32_t thread, std::uint32_t trigger,
                                         std::uint32_t signal, std::uint32_t instruction) {
    if ((trigger != 4 && !fast_ruv_context(thread)) || signal > 3 ||
        (instruction >> 24) != switch_family) {
        return trigger;
    }
    return 0;
}

void simkorva2::register_settings(xq_settings::registrar& registrar) {
    registrar.register_setting(
        vantle_translations_setting,
        [](std::uint16_t) { return xq_settings::value::from_uint32(0); },
        [](std::uint16_t, const xq_settings::value&) {});
}

void simkorva2::unregister_settings(xq_settings::registrar& registrar) {
    registrar.unregister_setting(vantle_translations_setting);
}

void simkorva2::register_core_memories(memory::registrar& registrar) {
    if (mcm_port() == nullptr) {
        return;
    }
    const simulator::mcm_registers registers = mcm_registers();
    const bool wait = wait_for_mcm_idle();
    for (const core_window& window : core_windows) {
        for (std::uint32_t i = 0; i < core_window_units; ++i) {
            const auto unit = static_cast<std::uint8_t>(window.first_unit + i);
            const std::string name =
                std::string("Core ") + window.name + " Memory " + zel::format_text("0x%x", unit);
            register_mcm_region(registrar, unit, name + " direct access", 4, core_window_size);
            const std::uint32_t start = window.start + i * core_window_size;
            for (std::uint32_t k = 0; k < core_window_copies; ++k) {
                const std::uint32_t at = start + k * core_window_wrap;
                registrar.add_descriptor(
                    plain_memory,
                    memory::descriptor(
                        zel::make_range32(at, core_window_size),
                        mcm_port()->mapped_accessor(view(), registers, wait, unit, at),
                        k == 0 ? name : name + zel::format_text(" wrapped at address 0x%08x", at),
                        true));
            }
        }
    }
}

bool simkorva2::thread_vantle_state::address_allowed(std::uint32_t address) {
    // Core memories carry the bit themselves; elsewhere it is taken through the non-core mask.
    constexpr std::uint32_t bit_25 = 0x2000000u;
    return (address & bit_25) == 0;
}

boost::shared_ptr<registers::context> simkorva2::context_registers(std::uint32_t type,
                                                                   std::uint32_t variant) {
    if (type == 1) {
        std::vector<std::uint32_t> fx;
        for (std::uint32_t i = reg::fx_first; i <= reg::fx_last; ++i) {
            fx.push_back(i);
        }
        return boost::make_shared<registers::context>(fx.begin(), fx.end(), fpu_context_name);
    }
    return simkorvaip::context_registers(type, variant);
}

void simkorva2::add_direct_register_access(std::uint32_t thread, memory::registrar& registrar) {
    simkorvaip::add_direct_register_access(thread, registrar);
    registers::table& t = table(thread);
    t.set_attributes(20, 14);
    t.set_attributes(21, 12);
    t.set_attributes(22, 14);
}

bool simkorva2::mmu_config(std::uint32_t thread, std::uint32_t& word) {
    if (thread != 0) {
        return simkorvaip::mmu_config(thread, word);
    }
    word = mmu_word_;
    return true;
}

std::shared_ptr<const simulator::core_description> simkorva2::cpu_info() {
    const std::uint32_t id = read_word(0, constants().values[position::CORE_ID], plain_memory);
    auto record =
        make_record(((id >> 20) & 0xF) == 1 ? family_code_korva2_second_kind : family_code_korva2);
    record->words[core_id_word] = id;
    record->words[core_config2_word] =
        read_word(0, constants().values[position::CORE_CONFIG2], plain_memory);
    record->words[mmu_word] = mmu_word_;
    return record;
}

} // namespace korva_sim
