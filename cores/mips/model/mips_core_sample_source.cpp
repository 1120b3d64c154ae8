/*
 * Feeds the PC-sampling profilers with what they need from a MIPS core, and picks the profiler
 * that fits the way the core is reached. On the EJTAG path, layouts brackets read_layouts with a
 * halt and a resume and turns the register words into sample layouts, then read_samples fetches
 * raw samples of a given bit width and packs them. On the debug unit path a small reader function
 * maps each register name to its number and reads it through the comms. Both paths keep a
 * reference to the core, which must outlive them.
 */
#include "cores/mips/model/mips_core_sample_source.h"

#include "cores/access/target_comms.h"
#include "cores/mips/model/ejtag_sample_layout.h"
#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/mips_core.h"
#include "jtag/chain/chain_table.h"

#include <algorithm>

namespace {

std::uint32_t read32(mips_core& core, std::uint32_t thread, std::uint32_t index) {
    return core.read_register(thread, 0, 0xFFFFFFFFu, index).to_uint32();
}

// One 64-bit register of the thread, straight through the comms.
std::uint64_t read_direct64(target_comms& comms, std::uint32_t thread, std::uint32_t index) {
    // The entry asks for 8 bytes, so the list gets two 32-bit words to hold the one value.
    const comms::register_entry entry{index, 8};
    std::uint32_t words[2] = {0, 0};
    comms::register_list list(&entry, 1, words, 2);
    comms.read_register_list(thread, list);
    return list.value(0).to_uint64();
}

std::uint32_t dbu_register_index(dbu_pcs_register which) {
    switch (which) {
    case dbu_pcs_register::control:
        return mips_reg::dbu_drseg_pcs_control;
    case dbu_pcs_register::extensions:
        return mips_reg::dbu_drseg_pcs_extensions;
    case dbu_pcs_register::context_id:
        return mips_reg::dbu_drseg_pcs_contextid;
    case dbu_pcs_register::pc:
        // The pc case leaves the switch for the return below, which also gives the function a
        // result for a value outside the enumeration.
        break;
    }
    return mips_reg::dbu_drseg_pcs_pc;
}

// The EJTAG profiler together with the source it samples, so that the core owns one object.
class core_ejtag_profiler final : public mips_tprofiler {
public:
    // The base is constructed before source_, so it binds to the object while the parameter still
    // owns it. Moving the pointer afterwards does not move the object, and the base's reference
    // stays good.
    core_ejtag_profiler(mips_core& core, std::unique_ptr<mips_core_sample_source> source)
        : mips_tprofiler(&core.probe_settings().probe, core.channel(), *source),
          source_(std::move(source)) {}

private:
    std::unique_ptr<mips_core_sample_source> source_;
};

} // namespace

std::vector<pc_sampling::sample_layout> mips_core_sample_source::layouts(std::uint32_t thread) {
    // The DCR (and GuestCtl1) are read in debug mode: a running thread is halted for them and
    // let run on afterwards, so a sampling run does not stop the program it samples.
    execution_mips& ex = core_.execution();
    const bool running = ex.is_running(thread);
    // A refused halt gives an empty list, and no resume follows because the thread was not stopped
    // here.
    if (running && !ex.halt_thread(thread, false)) {
        return {};
    }
    std::vector<pc_sampling::sample_layout> result;
    // A failed register read must not leave the program stopped, so the thread is resumed before
    // the exception goes on to the caller. A thread that was already halted on entry stays halted
    // on both ways out.
    try {
        result = read_layouts(thread);
    } catch (...) {
        if (running) {
            ex.resume_thread(thread, 0, -1, 0);
        }
        throw;
    }
    if (running) {
        ex.resume_thread(thread, 0, -1, 0);
    }
    return result;
}

std::vector<pc_sampling::sample_layout>
mips_core_sample_source::read_layouts(std::uint32_t thread) {
    pc_sampling::ejtag_sampling_state state;
    state.behind_debug_hub = core_.access_kind() == tdd::tap_types::mips_mdh;
    state.dcr = read32(core_, thread, mips_reg::ejtag_dcr);
    state.config0 = core_.config(0);
    state.config3 = core_.config(3);
    state.config4 = core_.config(4);
    state.config5 = core_.config(5);
    state.impcode = read32(core_, thread, mips_reg::ejtag_impcode);
    // Behind a debug hub both bit 5 and bit 9 of the DCR must be set; elsewhere bit 9 or bit 22 is
    // enough. A DCR of 0x200 therefore counts as on for a plain TAP and as off behind a hub.
    const bool sampling_on = state.behind_debug_hub
                                 ? ((state.dcr >> 5) & 1u) != 0 && ((state.dcr >> 9) & 1u) != 0
                                 : ((state.dcr >> 9) & 1u) != 0 || ((state.dcr >> 22) & 1u) != 0;
    // The GuestID probe writes GuestCtl1: only when the layouts will use what it finds.
    if (sampling_on && !state.behind_debug_hub) {
        pc_sampling::guestctl1_access guestctl1{
            [this, thread] { return std::uint64_t{read32(core_, thread, mips_reg::guestctl1)}; },
            [this, thread](std::uint64_t value) {
                core_.write_register(thread, 0, 0xFFFFFFFFu, mips_reg::guestctl1,
                                     integer_variant(static_cast<std::uint32_t>(value)));
            }};
        const bool vz = ((state.config3 >> 23) & 1u) != 0;
        // GuestCtl0 is read only when bit 23 of Config3 is set and bit 28 of the DCR is clear;
        // otherwise zero is passed on in its place.
        const std::uint64_t guestctl0 =
            vz && ((state.dcr >> 28) & 1u) == 0 ? read32(core_, thread, mips_reg::guestctl0) : 0;
        state.guest_id_width =
            pc_sampling::guest_id_width(state.dcr, state.config3, guestctl0, guestctl1);
    }
    return pc_sampling::ejtag_sample_layouts(state);
}

void mips_core_sample_source::read_samples(std::uint32_t thread, std::uint32_t width,
                                           std::uint32_t count, std::uint8_t* buffer,
                                           std::size_t size) {
    if (width == 0 || count == 0 || buffer == nullptr) {
        return;
    }
    // Only whole samples are counted: with a width of 33 and a 16-byte buffer, 128 / 33 gives 3,
    // so a request for 4 samples reads 3.
    const std::size_t fitting = std::min<std::size_t>(count, size * 8 / width);
    if (fitting == 0) {
        return;
    }
    // Words per sample, rounded up: a 33-bit sample takes two words, and sample 1 starts at
    // words[2].
    const std::size_t stride = (width + 31) / 32;
    std::vector<std::uint32_t> words(stride * fitting, 0);
    core_.comms()->read_var_len_reg(thread, mips_reg::ejtag_pcsample, width, words.data(),
                                    static_cast<std::uint32_t>(fitting));
    for (std::size_t k = 0; k < fitting; ++k) {
        for (std::size_t bit = 0; bit < width; ++bit) {
            // Bits are only ever set here, so the buffer must arrive zeroed. With a width of 33,
            // bit 0 of sample 1 goes to bit 33 of the buffer, which is bit 1 of byte 4.
            if (((words[k * stride + bit / 32] >> (bit % 32)) & 1u) != 0) {
                const std::size_t to = k * width + bit;
                buffer[to / 8] = static_cast<std::uint8_t>(buffer[to / 8] | (1u << (to % 8)));
            }
        }
    }
}

dbu_register_reader dbu_sample_reader(mips_core& core) {
    // The comms are looked up at each call and not kept, so the reader follows the core if its
    // comms change.
    return [&core](std::uint32_t thread, dbu_pcs_register which) {
        return read_direct64(*core.comms(), thread, dbu_register_index(which));
    };
}

std::unique_ptr<tprofiler> make_mips_core_profiler(mips_core& core, bool through_dbu) {
    if (through_dbu) {
        return std::make_unique<mips_dbu_tprofiler>(&core.probe_settings().probe, core.channel(),
                                                    dbu_sample_reader(core));
    }
    return std::make_unique<core_ejtag_profiler>(core,
                                                 std::make_unique<mips_core_sample_source>(core));
}
