/*
 * Adapts the Korva IP processor to Pyrn cores by overriding single steps and leaving the rest to
 * the base class. Code reads, SWITCH detection and instruction length first test whether the
 * address lies in the Pyrn Vantle window; inside it, all three take their answer from the same
 * decoded SWITCH, and outside it the base class answers. Register setup and the description record
 * let the base class fill its part first and then overwrite what differs.
 */
#include "cores/korva/korva_sim/simpyrn.h"

#include "cores/framework/memory/translated_accessor.h"
#include "cores/framework/virtual_vrell_utilities.h"
#include "cores/korva/korva_sim/memory_types.h"
#include "cores/korva/korva_sim/vantle_translator.h"
#include "targets/register_context.h"

namespace korva_sim {

namespace {

using position = targets::korva_constants::position;

constexpr std::uint32_t family_code_pyrn2 = 2;
// These indexes address the record make_record() lays out, so they must agree with the capability
// and TXENABLE positions used there.
constexpr std::size_t pyrn_first_capability_word = 36;
constexpr std::size_t pyrn_txenable_word = 49;
constexpr std::uint32_t pyrn_capability = 9;
constexpr std::uint32_t privext_offset = 516;
constexpr std::uint32_t pyrn_switch_family = 0xAFu;

} // namespace

simpyrn::simpyrn(simulator::virtual_vrell_utilities& utilities, simulator::target_view& view)
    : simkorvaip(utilities, view) {}

void simpyrn::reset(bool soft) {
    simkorvaip::reset(soft);
    // Cleared after the base reset, so a status stored during that reset does not survive it.
    emulated_status_ = 0;
}

void simpyrn::register_memory(memory::registrar& registrar) {
    simkorvaip::register_memory(registrar);
    // Without a translator registrar the memories are still registered, only no window translation
    // is added.
    if (memory::translator_registrar* translators = utilities().translators()) {
        translators->add_translator(std::make_shared<pyrn_translator>());
    }
}

std::uint32_t simpyrn::read_code_word(std::uint32_t thread, std::uint32_t address) {
    return in_vantle_window(vantle_translator::window::pyrn, address)
               ? read_vantle_switch(thread, address).word
               : simkorvaip::read_code_word(thread, address);
}

bool simpyrn::is_switch(std::uint32_t thread, std::uint32_t address) {
    return in_vantle_window(vantle_translator::window::pyrn, address)
               ? read_vantle_switch(thread, address).recognised
               : simkorvaip::is_switch(thread, address);
}

std::uint32_t simpyrn::instruction_length(std::uint32_t thread) {
    // The lock is held from the PC read through the decoding that depends on it.
    auto guard = lock_state();
    const auto pc = static_cast<std::uint32_t>(read_register(thread, reg::pc).to_uint64());
    return in_vantle_window(vantle_translator::window::pyrn, pc)
               ? read_vantle_switch(thread, pc).length
               : simkorvaip::instruction_length(thread);
}

std::uint32_t simpyrn::map_ruv_trigger(std::uint32_t, std::uint32_t trigger, std::uint32_t signal,
                                       std::uint32_t instruction) {
    if (trigger != 4 || signal > 3) {
        return trigger;
    }
    // The top byte decides: with trigger 4 and signal 2, 0xAF000001 gives 0 and 0x0D000001 gives
    // 4. Trigger 4 with signal 5 has already returned unchanged above.
    return (instruction >> 24) == pyrn_switch_family ? 0 : 4;
}

void simpyrn2::fix_ruv_instruction(std::uint32_t thread, std::uint32_t& instruction,
                                   std::uint32_t context_address) {
    // The interrupted PC is the second word of the context. Outside the window the caller's
    // instruction stays as it was.
    const std::uint32_t interrupted = read_mapped_word(thread, context_address + 4, code_view);
    if (in_vantle_window(vantle_translator::window::pyrn, interrupted)) {
        // The low halfword goes first: 0x1234ABCD is decoded from 0xABCD, then 0x1234.
        instruction = decode_vantle_switch(static_cast<std::uint16_t>(instruction),
                                           static_cast<std::uint16_t>(instruction >> 16))
                          .word;
    }
}

void simpyrn::add_direct_register_access(std::uint32_t thread, memory::registrar& registrar) {
    simkorvaip::add_direct_register_access(thread, registrar);
    registers::table& t = table(thread);
    t.set_attributes(38, 6);
    t.set_attributes(39, 6);
    // Both ends are inclusive. Registers between the ranges keep what the base class set: 88 and
    // 120 are not listed here, yet are hidden when it strips 88 to 95 and 120 to 127 from a thread
    // without DSP registers.
    const std::pair<std::uint32_t, std::uint32_t> absent[] = {{5, 12},  {14, 29},  {52, 63},
                                                              {68, 79}, {89, 111}, {121, 143}};
    for (const auto& [first, last] : absent) {
        for (std::uint32_t i = first; i <= last; ++i) {
            t.set_attributes(i, 0);
        }
    }
}

std::uint32_t simpyrn2::read_privext(std::uint32_t thread) {
    const auto& v = constants().values;
    return read_word(thread,
                     v[position::T0UCTREG0] + thread * v[position::TnUCTRX_STRIDE] + privext_offset,
                     plain_memory);
}

// The address must be formed as in read_privext(), or a value written would not be the one read
// back.
void simpyrn2::write_privext(std::uint32_t thread, std::uint32_t value) {
    const auto& v = constants().values;
    write_word(thread,
               v[position::T0UCTREG0] + thread * v[position::TnUCTRX_STRIDE] + privext_offset,
               value, plain_memory);
}

std::shared_ptr<const simulator::core_description> simpyrn2::cpu_info() {
    auto record = make_record(family_code_pyrn2);
    // Must follow make_record(), which has filled this word and the TXENABLE word from the
    // register; both are replaced here, the second by the first word of thread 0's control area.
    record->words[pyrn_first_capability_word] = pyrn_capability;
    record->words[pyrn_txenable_word] =
        read_word(0, constants().values[position::T0UCTREG0], plain_memory);
    return record;
}

} // namespace korva_sim
