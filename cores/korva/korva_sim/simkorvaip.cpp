#include "cores/korva/korva_sim/simkorvaip.h"

#include "cores/framework/simulator_target_view.h"
#include "foundation/text/strings.h"

namespace korva_sim {

namespace {

constexpr char capability_format[] = "Thread %d is a %s capability thread";

constexpr std::uint32_t single_thread_bit = 0x800;
constexpr std::uint32_t family_code_ip = 1;

// The description record: 54 words, its length first.
constexpr std::size_t record_words = 54;
constexpr std::size_t family_word = 1;
constexpr std::size_t first_capability_word = 36;
constexpr std::size_t txenable_word = 49;
constexpr std::uint32_t no_thread = 0x99;

std::uint32_t capability(std::uint32_t txenable) {
    return (txenable >> 12) & 0xF;
}

} // namespace

simkorvaip::simkorvaip(simulator::virtual_vrell_utilities& utilities, simulator::target_view& view)
    : simkorva(utilities, view) {}

void simkorvaip::connect() {
    const auto& version = view().description().identity;
    thread_count_ = max_threads;
    for (std::uint32_t t = 0; t < max_threads; ++t) {
        const std::uint32_t txenable = read_register(t, reg::txenable).to_uint64();
        if (txenable == 0) {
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
    simkorva::connect();
}

void simkorvaip::add_direct_register_access(std::uint32_t thread, memory::registrar& registrar) {
    simkorva::add_direct_register_access(thread, registrar);
    registers::table& t = table(thread);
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

std::shared_ptr<simulator::core_description> simkorvaip::make_record(std::uint32_t family_code) {
    auto record = std::make_shared<simulator::core_description>();
    record->words.assign(record_words, 0);
    record->words[0] = record_words * 4;
    record->words[family_word] = family_code;
    for (std::uint32_t t = 0; t < max_threads; ++t) {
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
