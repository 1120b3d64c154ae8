#pragma once

// What the PC-sampling profilers read from a MIPS core model: the sample layouts from the
// thread's Debug Control Register, the core's Config words and implementation register, the
// PC sample register itself, and, behind a DBU, the debug unit's PC-sampling registers.
//
// Nothing here halts a running thread to take a sample: the sample registers are TAP and debug
// unit registers the probe reads while the core runs. Building the layouts reads the DCR (and,
// on a core with the virtualisation ASE, probes GuestCtl1) through the core's usual register
// path, which halts the thread for them; a thread that was running is resumed afterwards. That
// happens once per sampling run.

#include "cores/mips/model/mips_dbu_tprofiler.h"
#include "cores/mips/model/tprofiler.h"

#include <cstdint>
#include <memory>
#include <vector>

class mips_core;

class mips_core_sample_source final : public ejtag_sample_source {
public:
    explicit mips_core_sample_source(mips_core& core) : core_(core) {}

    std::vector<pc_sampling::sample_layout> layouts(std::uint32_t thread) override;
    // The comms return each sample in whole 32-bit words of its own; they are packed here end
    // to end, as the decoder reads them. Samples that would not fit the buffer are not read.
    void read_samples(std::uint32_t thread, std::uint32_t width, std::uint32_t count,
                      std::uint8_t* buffer, std::size_t size) override;

private:
    std::vector<pc_sampling::sample_layout> read_layouts(std::uint32_t thread);

    mips_core& core_;
};

// Reads the DBU PC-sampling registers of the core's threads straight through its comms.
dbu_register_reader dbu_sample_reader(mips_core& core);

// The profiler a core model owns: the DBU kind for a core reached through a debug unit, the
// EJTAG kind otherwise. Both take their settings from the probe's record and write into the
// core's channels.
std::unique_ptr<tprofiler> make_mips_core_profiler(mips_core& core, bool through_dbu);
