#pragma once

// One MIPS32 core of the simulated board: the CPU (Unicorn), its memory, its EJTAG debug unit
// and the EJTAG TAP through which a probe reaches it. A chain description "mips32,..." makes
// one (syntax below); the TAP it puts on the chain owns the core.
//
// Memory: RAM from physical 0 (ram bytes), and a 64 KiB boot ROM at physical 0x1FC00000 (the
// reset vector 0xBFC00000) that jumps to the program's entry, or loops when no program is
// loaded. The program (an ELF file) is loaded at construction; an ELF the core cannot load is
// refused with an elf_error naming the reason.
//
// The nanoMIPS profile (I7200) loads no program: its boot ROM counts ($a0 by 1, $a1 by 2) in a
// three-instruction loop, and its Config3 leaves out what Unicorn's model reports but the board
// does not give it (trace logic without a trace control block, the MT ASE, a coherence manager
// without cps=).
//
// PIC32 profiles (PIC32MX, PIC32MZ; endian=little) have no boot ROM: their program flash at
// physical 0x1D000000 and boot flash at 0x1FC00000 (the reset vector) are erased (all ones) at
// start, filled by the ELF where its segments lie there, and programmed through the NVM
// controller (nvm_controller.h) whose registers are mapped at their physical addresses; the CPU
// fetches from the flash through kseg0 and kseg1. Plain stores to the flash change it as they
// would RAM (the part would ignore them); debuggers program it through the controller.
//
// Running: as every board core's (board_core.h), with the 32-bit debug unit profile
// (debug_unit.h) on Unicorn behind board_cpu (unicorn_board_cpu.h). An exception the program
// takes, or a fetch or access outside memory, parks the core (Unicorn does not deliver exceptions
// to the program): it stays where it is until the probe takes it into debug mode or resets it.
//
// Description syntax (a --tap of jtag_chain_server; keys in any order after "mips32"):
//   mips32[,profile=NAME][,endian=big|little][,ram=BYTES][,elf=PATH][,idcode=X][,impcode=X]
//         [,budget=STEPS][,ejtag=VERSION][,halted][,caches|,nocaches][,cps=N][,pracc-delay=N]
//         [,pracc-spike=K][,pracc-between=K][,racing-data][,data-triggers=N][,memory=NAME]
//         [,complex|,nocomplex][,iflowtrace][,mmtrace]
// profile: a CPU profile name (cpu_profiles.h; default 24Kf); endian: default big; ram: a
// multiple of 4 KiB from 64 KiB to 256 MiB (default 16 MiB); ejtag: the EJTAG version IMPCODE
// and Debug.EJTAGver give (0 2.0, 1 2.5, 2 2.6, 3 3.1, 4 4.x, 5 5.0; default 3); with 5 the core
// has a Fast Debug Channel (fast_debug_channel.h), its device at the start of a CDMM region at
// physical 0x1FC10000 (kseg1 0xBFC10000) that CDMMBase (CP0 15.2) and Config3.CDMM publish;
// halted: no free running; pracc-delay, pracc-spike, pracc-between: processor accesses reach the
// probe late (ejtag_tap.h); racing-data: a DATA write meets a store arriving between a
// capture and its update (ejtag_tap.h);
// data-triggers: the number of EJTAG data breakpoint comparators (0 to 15) in place of the
// profile's (a core without any has DCR.DataBrk clear and reads DBS as zero);
// complex (the default): the comparators have the complex break and trigger block of the board's
// profile (complex_trigger_profile in hardware_triggers.h: range-capable instruction comparators,
// pass counters, complex controls, priming conditions, TraceIBPC and TraceDBPC; DCR.CBT set);
// nocomplex: the comparators alone, DCR.CBT clear and those registers reading zero;
// iflowtrace: an iFlowtrace unit (iflowtrace_unit.h) in drseg, Config3.ITL set;
// mmtrace: that unit, and the memory-mapped trace block (mapped_trace_block.h) at physical 0
// over RAM recording what it records (a debugger treats a nanoMIPS core's trace so);
// memory: the cores that name the same memory share their RAM (shared_ram.h), as the cores of
// one coherent system (cps=N) do: they must give it one size, and each loads its program into
// it (the same program leaves it as it was); the boot ROM stays each core's own;
// caches (the default): the L1 cache arrays of a profile with caches
// (cache_arrays.h); nocaches: without them, so CACHE and the cache CP0 registers keep nothing
// and a debugger cannot lock code in the cache (a profile without caches, e.g. M14K, never has
// them).
//
// Threads: board_core.h's; tests use with_core() to look at the CPU and debug unit with the
// program stopped.

#include "testing/mips_board/board_core.h"
#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/debug_unit.h"
#include "testing/mips_board/ejtag_tap.h"
#include "testing/mips_board/elf_image.h"
#include "testing/mips_board/iflowtrace_unit.h"
#include "testing/mips_board/mapped_trace_block.h"
#include "testing/mips_board/nvm_controller.h"
#include "testing/mips_board/unicorn_board_cpu.h"
#include "testing/mips_board/unicorn_cpu.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace xq_testing {

struct mips_core_config : board_core_config {
    std::string profile = "24Kf";
    // The profile's L1 cache arrays ("caches", the default; "nocaches" turns them off).
    bool cache_arrays = true;
    // "cps=N" (2 to 64): the core reports a coherent processing system of N cores: Config3.CMGCR,
    // and CMGCRBase naming a GCR block at gcr_physical whose GCR_CONFIG gives N - 1 cores beyond
    // this one and GCR_BASE the block's own address; its other registers read 0 and nothing is
    // written. Such a core also has a GIC window of gic_bytes at gic_physical, where debuggers
    // put the break groups of teams: its words keep what is written (word stores; narrower ones
    // are dropped) and read 0 until then; it has no interrupt logic, and a break of one core does
    // not stop the others of its group, unless the core shares its memory (memory=NAME): the
    // cores of such a system keep their break groups (VL_BRK_GROUP at offset 0xB080, and through
    // the core-other window at 0xF080 that of the core VL_OTHER_ADDR at 0x8080 names as
    // 2 x core) in the shared block, which takes the group of a core that enters debug mode
    // into debug mode too.
    std::optional<unsigned> cps_cores;
    // "data-triggers=N": the core's data breakpoint comparators, in place of its profile's.
    std::optional<unsigned> data_triggers;
    // The complex break and trigger block ("complex", the default; "nocomplex" leaves it out).
    bool complex_triggers = true;
    // "memory=NAME": the RAM this core shares with the other cores that name it; empty: its own.
    std::string memory;
    // "iflowtrace": the core has an iFlowtrace unit (iflowtrace_unit.h; Config3.ITL set).
    bool iflowtrace = false;
    // "mmtrace": the unit records into the memory-mapped trace block as well.
    bool mapped_trace = false;
};

// Whether a description names a MIPS32 core ("mips32" first).
bool is_mips32_description(const std::string& text);
// Parses the description syntax above; throws std::invalid_argument naming what is wrong.
mips_core_config parse_mips32_description(const std::string& text);

class mips_core : public board_core {
public:
    static constexpr std::uint32_t boot_rom_physical = 0x1FC00000u;
    static constexpr std::uint32_t boot_rom_size = 0x10000u;
    static constexpr std::uint32_t gcr_physical = 0x1FBF8000u;
    static constexpr std::uint32_t gic_physical = 0x1BDC0000u;
    static constexpr std::uint32_t gic_bytes = 0x20000u;

    // Throws std::invalid_argument (profile, RAM size), elf_error (the program) or
    // std::runtime_error (Unicorn).
    explicit mips_core(const mips_core_config& config);
    ~mips_core() override;

    // A core and the TAP that owns it.
    static std::shared_ptr<ejtag_tap> make_tap(const mips_core_config& config);

    const mips_core_config& config() const noexcept { return config_; }
    // A PIC32's NVM controller (null for other profiles); use it inside with_core().
    nvm_controller* nvm() noexcept { return nvm_.get(); }
    // The loaded program's symbols (nullopt without a program or symbol).
    std::optional<std::uint32_t> symbol(const std::string& name) const;

    // Runs f(cpu, debug unit) with the program stopped; it runs on afterwards if it may.
    template <typename F>
    auto with_core(F&& f) {
        pause held(*this);
        return f(*cpu_, unit_);
    }

    // ejtag_target: the reset line resets a PIC32's NVM controller too.
    void set_hard_reset(bool asserted) override;
    // board_core: the other cores of its break group follow it into debug mode.
    void entered_debug_mode() override;
    // ejtag_target: the iFlowtrace unit's memory.
    std::shared_ptr<trace_control_block> own_trace_block() override;

private:
    mips_core_config config_;
    std::unique_ptr<unicorn_cpu> cpu_;
    std::optional<elf_image> program_;
    std::unique_ptr<nvm_memory> nvm_memory_;
    std::unique_ptr<nvm_controller> nvm_;
    unicorn_board_cpu board_cpu_;
    debug_unit unit_;
    std::unique_ptr<iflowtrace_unit> iflowtrace_;
    std::unique_ptr<mapped_trace_block> mapped_trace_;
};

} // namespace xq_testing
