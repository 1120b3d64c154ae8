/*
 * Builds a MIPS64 core from a textual description and puts it behind an EJTAG TAP.
 * parse_mips64_description() fills the configuration, and the mips64_core constructor makes the
 * CPU and its debug unit from it, adds the optional devices, loads the program and only then
 * starts the core. With mapped trace on, each word the trace unit's block reports to its observer
 * is also written to the buffer in the core's RAM.
 */
#include "testing/mips_board/mips64_core.h"

#include "testing/mips_board/elf64_image.h"

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace xq_testing {

namespace {

constexpr const char* description_kind = "mips64";
// EJTAG 5.0, the highest version, comes with a Fast Debug Channel.
constexpr unsigned max_ejtag_version = 5;

// Asked twice: make_cpu() turns the CDMM feature on by it and the constructor maps the channel by
// it, so the two stay in step.
bool comes_with_fdc(const mips64_core_config& config) {
    return config.debug.ejtag_version >= 5;
}

std::unique_ptr<mips64_board_cpu> make_cpu(const mips64_core_config& config) {
    // Runs before the CPU is built, so a size this check refuses never reaches the memory mapping.
    board_core::check_ram_size(config.ram_bytes);
    mips64::core_features features = config.features;
    // Overwrites whatever the configuration says about cdmm: the EJTAG version alone decides.
    features.cdmm = comes_with_fdc(config);
    return std::make_unique<mips64_board_cpu>(config.byte_order == cpu_byte_order::big,
                                              config.ram_bytes, features);
}

// The boot ROM's jump to a program's entry (a ckseg0/ckseg1 address: LUI sign-extends).
void load_program(const mips64_core_config& config, mips64_board_cpu& cpu) {
    // Without a program the boot ROM keeps its branch to itself, and the core spins there after
    // reset.
    if (config.elf.empty()) {
        return;
    }
    constexpr std::uint32_t lui_t9 = 0x3C190000u;
    constexpr std::uint32_t ori_t9_t9 = 0x37390000u;
    constexpr std::uint32_t jr_t9 = 0x03200009u; // jalr $0, $25
    constexpr std::uint32_t nop = 0;
    const std::uint64_t entry = elf64_image::read_file(config.elf).load_into(cpu.memory());
    // An entry of 0xFFFFFFFF80100400 gives 0x3C198010 and 0x37390400. LUI makes 0xFFFFFFFF80100000
    // and ORI, which zero-extends, adds the low half without a carry to correct. The entry's upper
    // 32 bits are not encoded, so they must be the sign extension of bit 31.
    const std::uint32_t words[] = {lui_t9 | static_cast<std::uint32_t>((entry >> 16) & 0xFFFFu),
                                   ori_t9_t9 | static_cast<std::uint32_t>(entry & 0xFFFFu), jr_t9,
                                   nop};
    // The four words replace the loop at the start of the ROM, so the reset vector now leads to
    // the program.
    std::uint64_t at = mips64_board_cpu::boot_rom_physical;
    for (std::uint32_t word : words) {
        cpu.memory().store(at, 4, word);
        at += 4;
    }
}

} // namespace

bool is_mips64_description(const std::string& text) {
    return is_core_description(text, description_kind);
}

mips64_core_config parse_mips64_description(const std::string& text) {
    mips64_core_config config;
    const std::pair<const char*, bool mips64::core_features::*> flags[] = {
        {"asid10", &mips64::core_features::asid10},
        {"mmid", &mips64::core_features::mmid},
        {"small-pages", &mips64::core_features::small_pages},
        {"cm", &mips64::core_features::coherence_manager},
        {"segctl", &mips64::core_features::segment_control},
        {"vz", &mips64::core_features::virtualization},
        {"mmtrace", &mips64::core_features::mapped_trace},
    };
    const std::pair<const char*, mips64::mmu_kind> mmu_kinds[] = {
        {"tlb", mips64::mmu_kind::tlb},
        {"bat", mips64::mmu_kind::bat},
        {"fixed", mips64::mmu_kind::fixed},
    };
    // Returns true for the keys it takes. "mmu" needs one of the three listed values, while a flag
    // such as "cm" must come without a value: "cm" with one is not taken.
    const auto own = [&](const std::string& key, const std::optional<std::string>& value) {
        if (value && key == "mmu") {
            for (const auto& [name, kind] : mmu_kinds) {
                if (*value == name) {
                    config.features.mmu = kind;
                    return true;
                }
            }
            return false;
        }
        for (const auto& [name, member] : flags) {
            if (!value && key == name) {
                config.features.*member = true;
                return true;
            }
        }
        return false;
    };
    parse_core_description(text, description_kind, max_ejtag_version, config, own);
    // Whatever IMPCODE was given, the core is 64-bit.
    config.tap.impcode |= impcode_mips64;
    return config;
}

mips64_core::mips64_core(const mips64_core_config& config)
    : config_(config), cpu_(make_cpu(config)), unit_(*cpu_, config.debug) {
    if (comes_with_fdc(config_)) {
        // Both handlers capture the shared pointer by value, so the channel lives as long as the
        // memory mapping holds them. Registers are 32 bits wide here: reads are zero-extended and
        // writes cut to the low half.
        std::shared_ptr<fast_debug_channel> fdc = make_fdc();
        cpu_->memory().map_mmio(
            cdmm_physical, fast_debug_channel::device_bytes,
            [fdc](std::uint64_t offset, unsigned size) {
                return std::uint64_t{fdc->read(static_cast<std::uint32_t>(offset), size)};
            },
            [fdc](std::uint64_t offset, unsigned size, std::uint64_t value) {
                fdc->write(static_cast<std::uint32_t>(offset), size,
                           static_cast<std::uint32_t>(value));
            });
        cpu_->core().cp0().set_cdmm_base(cdmm_base);
    }
    // Has to come before the program is loaded, because the reset() after loading needs the block
    // to exist.
    if (config_.features.mapped_trace) {
        add_mapped_trace();
    }
    load_program(config_, *cpu_);
    if (mapped_trace_) {
        // Over whatever the program's image put there (its file header, which nothing reads).
        mapped_trace_->reset();
    }
    // Memory and the trace words are complete by now, so a core that runs freely from here finds
    // its program in place.
    start(*cpu_, unit_, config_.free_running);
    if (iflowtrace_) {
        attach_trace_block(iflowtrace_->block());
    }
}

void mips64_core::add_mapped_trace() {
    // IFCTL and the rest of the unit's registers in drseg turn the trace on and off; what it
    // records goes to the buffer in RAM too.
    iflowtrace_ = std::make_unique<iflowtrace_unit>();
    unit_.set_drseg_words(iflowtrace_->drseg_words());
    // The two functions below keep this plain pointer, so the CPU's memory must outlive the trace
    // block.
    mips64::physical_memory* memory = &cpu_->memory();
    mapped_trace_ = std::make_unique<mapped_trace_block>(mapped_trace_block::memory_access{
        [memory](std::uint64_t physical, unsigned size, std::uint64_t& value) {
            return memory->load(physical, size, value);
        },
        [memory](std::uint64_t physical, unsigned size, std::uint64_t value) {
            return memory->store(physical, size, value);
        }});
    mapped_trace_block* block = mapped_trace_.get();
    // The observer also holds a plain pointer: mapped_trace_ must stay in place for as long as the
    // trace unit can deliver words.
    iflowtrace_->block()->set_word_observer([block](std::uint64_t word) { block->record(word); });
}

std::shared_ptr<trace_control_block> mips64_core::own_trace_block() {
    // Null when the description did not ask for mapped trace.
    return iflowtrace_ ? iflowtrace_->block() : nullptr;
}

mips64_core::~mips64_core() {
    // Members are destroyed only after this body, so the core is stopped while its CPU, debug unit
    // and trace block still exist.
    stop();
}

std::shared_ptr<ejtag_tap> mips64_core::make_tap(const mips64_core_config& config) {
    // The local pointer ends with this function, so afterwards the core lives only through what
    // the TAP holds.
    auto core = std::make_shared<mips64_core>(config);
    return std::make_shared<ejtag_tap>(core, config.tap);
}

} // namespace xq_testing
