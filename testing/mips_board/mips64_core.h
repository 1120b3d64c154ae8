#pragma once

// One MIPS64 release 6 core of the simulated board: the interpreted CPU (mips64_board_cpu.h),
// its memory, its EJTAG debug unit with the 64-bit profile (debug_unit.h) and the EJTAG TAP with
// the 64-bit registers (ejtag_tap.h). A chain description "mips64,..." makes one, so a 64-bit core
// sits on the simulated chain beside "mips32" ones; the TAP it puts on the chain owns the core.
//
// Memory: RAM from physical 0 (ram bytes) and the boot ROM at physical 0x1FC00000 (the reset
// vector 0xFFFFFFFFBFC00000), which jumps to the program's entry, or loops when no program is
// loaded. The program, a 64-bit ELF file in ckseg0/ckseg1 (elf64_image.h), is loaded at
// construction; one the core cannot load is refused with an elf_error naming the reason.
//
// Running: as every board core's (board_core.h). Exceptions are taken by the program's own
// handlers; an SDBBP enters debug mode.
//
// Description syntax (a --tap of jtag_chain_server; keys in any order after "mips64"):
//   mips64[,endian=big|little][,ram=BYTES][,elf=PATH][,idcode=X][,impcode=X][,budget=STEPS]
//         [,ejtag=VERSION][,halted][,asid10][,mmid][,small-pages][,cm][,segctl][,vz]
//         [,mmu=tlb|bat|fixed][,pracc-delay=N][,pracc-spike=K][,mmtrace]
// endian: default big; ram: a multiple of 4 KiB from 64 KiB to 256 MiB (default 16 MiB); ejtag:
// the EJTAG version IMPCODE and Debug.EJTAGver give (0 to 5; default 3; 5 comes with the Fast
// Debug Channel of board_core.h, its CDMM region right after the boot ROM, CDMMBase and
// Config3.CDMM); impcode: bit 0 (64-bit) is always set; halted: no free running;
// pracc-delay, pracc-spike: processor accesses reach the probe late (ejtag_tap.h);
// asid10, mmid, small-pages: the optional MMU features of mips64r6_cp0.h (Config4.AE, Config5.MI
// with MemoryMapID, Config3.SP with PageGrain.ESP); cm: a coherence manager (Config3.CMGCR,
// CMGCRBase, the GCR, CPC and GIC blocks of coherence_blocks.h); segctl: Segment Control
// (Config3.SC, SegCtl0-2); vz: virtualization (Config3.VZ, GuestCtl0/1, the guest's CP0 and
// TLB, GuestIDs in the root TLB); mmu: the MMU Config0.MT reports (default tlb; bat and fixed
// as mips64r6_cp0.h describes them); mmtrace: the identification of a release-6 variant
// with a memory-mapped trace block (core_features::mapped_trace), the block at physical 0 over RAM
// (mapped_trace_block.h) recording each step of the program while the iFlowtrace unit's IFCTL
// (iflowtrace_unit.h, in drseg) has On and En.
//
// Threads: board_core.h's; tests use with_core() to look at the CPU and debug unit with the
// program stopped.

#include "testing/mips_board/board_core.h"
#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/debug_unit.h"
#include "testing/mips_board/ejtag_tap.h"
#include "testing/mips_board/iflowtrace_unit.h"
#include "testing/mips_board/mapped_trace_block.h"
#include "testing/mips_board/mips64_board_cpu.h"

#include <cstdint>
#include <memory>
#include <string>

namespace xq_testing {

struct mips64_core_config : board_core_config {
    mips64_core_config() { tap.impcode = default_ejtag64_impcode; }
    mips64::core_features features;
};

// Whether a description names a MIPS64 core ("mips64" first).
bool is_mips64_description(const std::string& text);
// Parses the description syntax above; throws std::invalid_argument naming what is wrong.
mips64_core_config parse_mips64_description(const std::string& text);

class mips64_core : public board_core {
public:
    // Throws std::invalid_argument (RAM size) or elf_error (the program).
    explicit mips64_core(const mips64_core_config& config);
    ~mips64_core() override;

    // A core and the TAP that owns it.
    static std::shared_ptr<ejtag_tap> make_tap(const mips64_core_config& config);

    const mips64_core_config& config() const noexcept { return config_; }

    // ejtag_target: the iFlowtrace unit's memory of a core with the memory-mapped block.
    std::shared_ptr<trace_control_block> own_trace_block() override;

    // Runs f(cpu, debug unit) with the program stopped; it runs on afterwards if it may.
    template <typename F>
    auto with_core(F&& f) {
        pause held(*this);
        return f(*cpu_, unit_);
    }

private:
    void add_mapped_trace();

    mips64_core_config config_;
    std::unique_ptr<mips64_board_cpu> cpu_;
    debug_unit unit_;
    std::unique_ptr<iflowtrace_unit> iflowtrace_;
    std::unique_ptr<mapped_trace_block> mapped_trace_;
};

} // namespace xq_testing
