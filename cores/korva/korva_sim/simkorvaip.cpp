/*
 * Reads each thread's TXENABLE at connect to settle how many threads there are and which of them
 * are DSP threads. Those results then steer the rest: register setup strips what a thread lacks,
 * and the description record reports the capability codes. Memory registration watches the MMU
 * configuration register, whose callback refreshes the cache model, and adds the MCM memories the
 * configuration and settings permit. Until connect has run, the object counts one thread and no
 * capabilities.
 */
#include "cores/korva/korva_sim/simkorvaip.h"

#include "cores/framework/memory/accessor.h"
#include "cores/framework/simulator_target_view.h"
#include "cores/korva/korva_sim/core_memory_discovery.h"
#include "cores/korva/korva_sim/korva_cache_model.h"
#include "cores/korva/korva_sim/memory_types.h"
#include "cores/korva/korva_sim/observed_word.h"
#include "foundation/text/strings.h"
#include "probe_server/target_settings.h"

namespace korva_sim {

namespace {

using position = targets::korva_constants::position;

constexpr char capability_format[] = "Thread %d is a %s capability thread";
constexpr char mmu_interceptor_name[] = "MMU interceptor for mmu mode detection";
constexpr char dsp_ram_name[] = "DSP Ram";
constexpr std::uint8_t first_dsp_ram = 4;
constexpr std::uint8_t last_dsp_ram = 7;
// Bits 29-30 of the MMU configuration word in this state: the core memories are not MCM units.
constexpr std::uint32_t unmapped_core_memories = 2;

constexpr std::uint32_t single_thread_bit = 0x800;
constexpr std::uint32_t family_code_ip = 1;

// The description record: 54 words, its length first.
constexpr std::size_t record_words = 54;
constexpr std::size_t family_word = 1;
constexpr std::size_t first_capability_word = 36;
constexpr std::size_t txenable_word = 49;
constexpr std::uint32_t no_thread = 0x99;

// Takes bits 12 to 15: 0x9800 gives 9, and the single-thread bit 0x800 just below does not disturb
// the result. Code 0 is the one connect treats as DSP.
std::uint32_t capability(std::uint32_t txenable) {
    return (txenable >> 12) & 0xF;
}

} // namespace

simkorvaip::simkorvaip(simulator::virtual_vrell_utilities& utilities, simulator::target_view& view)
    : simkorva(utilities, view) {}

void simkorvaip::connect() {
    const auto& version = view().description().identity;
    // Starts from the maximum, so a loop that meets no zero TXENABLE and no single-thread bit
    // leaves every thread counted.
    thread_count_ = max_threads;
    for (std::uint32_t t = 0; t < max_threads; ++t) {
        const std::uint32_t txenable = read_register(t, reg::txenable).to_uint64();
        if (txenable == 0) {
            // The index of the first disabled thread is the count: if threads 0 and 1 are enabled
            // and 2 reads 0, the count is 2. A zero on thread 0 still counts one thread.
            thread_count_ = t == 0 ? 1 : t;
            break;
        }
        const bool dsp = capability(txenable) == 0;
        dsp_thread_[t] = dsp_registers_[t] = dsp;
        utilities().info(
            zel::format_text(capability_format, static_cast<int>(t), dsp ? "DSP" : "GP"));
        if ((txenable & single_thread_bit) != 0) {
            thread_count_ = 1;
            break;
        }
        fpu_[t] = version[0] >= 2 && version[2] > 3;
    }
    // The base class connects and refreshes the cache model only after the thread count and
    // capability flags are in place.
    simkorva::connect();
}

void simkorvaip::add_direct_register_access(std::uint32_t thread, memory::registrar& registrar) {
    simkorva::add_direct_register_access(thread, registrar);
    registers::table& t = table(thread);
    // Clears the attributes of an inclusive range; the registers stay in the table. Numbers the
    // table does not hold are skipped, so a range may span gaps. It runs after the base class's
    // setup, which therefore cannot overwrite the zeros.
    auto hide = [&t](std::uint32_t first, std::uint32_t last) {
        for (std::uint32_t i = first; i <= last; ++i) {
            if (t.contains(i)) {
                t.set_attributes(i, 0);
            }
        }
    };
    if (!dsp_registers(thread)) {
        hide(52, 55);
        hide(68, 71);
        hide(88, 95);
        hide(120, 127);
    }
    if (!dsp_thread(thread)) {
        hide(5, 10);
        hide(14, 15);
    }
    if (!fpu_thread(thread)) {
        hide(reg::fx_first, reg::fx_last);
    }
}

void simkorvaip::register_memory(memory::registrar& registrar) {
    simkorva::register_memory(registrar);
    const std::uint32_t mmu_register = constants().values[position::SYSC_CACHE_MMU_CONFIG];
    // The watch is added before the early return below, so mode changes are noticed even when the
    // core memories are not registered. The callback captures this, so the processor must outlive
    // any use of the descriptor.
    registrar.add_descriptor(
        plain_memory, memory::descriptor(
                          zel::make_range32(mmu_register, 4),
                          std::make_shared<observed_word>(view(), [this] { refresh_cache_mode(); }),
                          mmu_interceptor_name, true));
    std::uint32_t word = 0;
    // The word is sampled once, at registration. 0x40000000 gives (word >> 29) & 3 = 2 and ends
    // here, while 0x60000000 gives 3 and goes on. When the configuration cannot be read,
    // registration also goes on.
    if (mmu_config(0, word) && ((word >> 29) & 3) == unmapped_core_memories) {
        return;
    }
    // The setting governs the core memories alone; the DSP RAM is registered either way.
    if (utilities().target_settings().korva_map_mcm_memory()) {
        register_core_memories(registrar);
    }
    register_dsp_ram(registrar);
}

void simkorvaip::refresh_cache_mode() {
    // The lock covers cache_model() too, because that call may build the model on first use.
    auto guard = lock_state();
    if (korva_cache_model* model = cache_model()) {
        model->refresh();
    }
}

void simkorvaip::register_core_memories(memory::registrar& registrar) {
    if (mcm_port() == nullptr) {
        return;
    }
    register_core_memory_units(
        core_memory_port{utilities(), *mcm_port(), view(), mcm_registers(), wait_for_mcm_idle()},
        registrar);
}

void simkorvaip::register_dsp_ram(memory::registrar& registrar) {
    for (std::uint8_t type = first_dsp_ram; type <= last_dsp_ram; ++type) {
        register_mcm_region(registrar, type, dsp_ram_name, 4, 0);
    }
}

std::shared_ptr<simulator::core_description> simkorvaip::make_record(std::uint32_t family_code) {
    auto record = std::make_shared<simulator::core_description>();
    record->words.assign(record_words, 0);
    // The length is in bytes and counts this word itself: 54 words make 216.
    record->words[0] = record_words * 4;
    record->words[family_word] = family_code;
    for (std::uint32_t t = 0; t < max_threads; ++t) {
        // 0x99 cannot be mistaken for a capability, which has four bits and so ends at 15. The
        // virtual thread_count() decides which threads exist: where it returns 1, only the first
        // of these words holds a capability and the others hold 0x99.
        record->words[first_capability_word + t] =
            t < thread_count() ? capability(static_cast<std::uint32_t>(
                                     read_register(t, reg::txenable).to_uint64()))
                               : no_thread;
    }
    record->words[txenable_word] =
        static_cast<std::uint32_t>(read_register(0, reg::txenable).to_uint64());
    return record;
}

std::shared_ptr<const simulator::core_description> simkorvaip::cpu_info() {
    return make_record(family_code_ip);
}

} // namespace korva_sim
