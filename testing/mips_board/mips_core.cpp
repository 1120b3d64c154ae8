#include "testing/mips_board/mips_core.h"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace xq_testing {

namespace {

// The debug unit of a core has the comparators of its CPU profile.
debug_unit_config debug_config_of(const mips_core_config& config, const cpu_profile& profile) {
    debug_unit_config debug = config.debug;
    debug.instruction_triggers = profile.instruction_breakpoints;
    debug.data_triggers = config.data_triggers.value_or(profile.data_breakpoints);
    if (config.complex_triggers) {
        debug.complex_triggers = complex_trigger_profile{};
    }
    debug.nanomips = profile.nanomips;
    return debug;
}

constexpr const char* description_kind = "mips32";
// EJTAG 5.0, the highest version, comes with a Fast Debug Channel.
constexpr unsigned max_ejtag_version = 5;

// The boot ROM: a jump to the entry point, or a loop.
constexpr std::uint32_t lui_t9 = 0x3C190000u;
constexpr std::uint32_t ori_t9_t9 = 0x37390000u;
constexpr std::uint32_t jr_t9 = 0x03200008u;
constexpr std::uint32_t nop = 0x00000000u;
constexpr std::uint32_t branch_to_self = 0x1000FFFFu;
// A nanoMIPS core's boot ROM counts, for ever: ADDIU[32] $a0, $a0, 1 (000000 rt rs u16);
// ADDIU[32] $a1, $a1, 2; BC[32] back to the first (offset -12 from the instruction after it:
// s[24:1] in bits 24..1, the sign s[25] in bit 0). Hand-encoded from the nanoMIPS instruction
// formats (no nanoMIPS tool chain here): the tests take the core's executed PCs as the oracle.
constexpr std::uint32_t nanomips_counting_loop[] = {0x00840001u, 0x00A50002u, 0x29FFFFF5u};

// Offsets in the GIC window: the VPE-local break group, the local register that names the core
// the core-other window reaches, and that window's break group.
constexpr std::uint32_t gic_vl_brk_group = 0xB080u;
constexpr std::uint32_t gic_vl_other_addr = 0x8080u;
constexpr std::uint32_t gic_vo_brk_group = 0xF080u;

// A PIC32's flash lives in the CPU's RAM, where the CPU fetches from it; the NVM controller
// programs it there.
class unicorn_nvm_memory : public nvm_memory {
public:
    explicit unicorn_nvm_memory(unicorn_cpu& cpu) : cpu_(cpu) {}
    bool read(std::uint32_t physical, void* data, std::size_t size) override {
        return cpu_.read_physical(physical, data, size);
    }
    bool write(std::uint32_t physical, const void* data, std::size_t size) override {
        return cpu_.write_physical(physical, data, size);
    }

private:
    unicorn_cpu& cpu_;
};

void map_erased_flash(unicorn_cpu& cpu, std::uint32_t physical, std::uint32_t size) {
    cpu.map_ram(physical, size);
    const std::vector<std::uint8_t> ones(size, 0xFF);
    cpu.write_physical(physical, ones.data(), size);
}

std::unique_ptr<unicorn_cpu> make_cpu(const mips_core_config& config) {
    board_core::check_ram_size(config.ram_bytes);
    const cpu_profile& profile = find_cpu_profile(config.profile, config.byte_order);
    if (profile.pic32 && config.debug.ejtag_version >= 5) {
        throw std::invalid_argument("a PIC32 core has no room for the Fast Debug Channel's CDMM "
                                    "region in its boot flash");
    }
    auto cpu = std::make_unique<unicorn_cpu>(profile);
    if (config.memory.empty()) {
        cpu->map_ram(0, config.ram_bytes);
    } else {
        cpu->map_shared_ram(0, shared_ram::named(config.memory, config.ram_bytes));
    }
    if (profile.pic32) {
        const nvm_geometry flash = nvm_geometry::of(*profile.pic32);
        map_erased_flash(*cpu, flash.program_physical, flash.program_bytes);
        map_erased_flash(*cpu, flash.boot_physical, flash.boot_bytes);
    } else {
        cpu->map_ram(mips_core::boot_rom_physical, mips_core::boot_rom_size);
    }
    if (config.cache_arrays) {
        cpu->enable_cache_arrays();
    }
    return cpu;
}

std::optional<elf_image> load_program(const mips_core_config& config, unicorn_cpu& cpu) {
    const std::uint32_t rom = mips_core::boot_rom_physical;
    // A PIC32 starts from its boot flash, which holds what was programmed (or loaded) there.
    if (cpu.profile().pic32) {
        if (config.elf.empty()) {
            return std::nullopt;
        }
        elf_image image = elf_image::read_file(config.elf);
        image.load_into(cpu);
        return image;
    }
    if (cpu.nanomips()) {
        // The board's programs are MIPS32 code; a nanoMIPS core's code is written by its tests.
        if (!config.elf.empty()) {
            throw std::invalid_argument("a nanoMIPS core loads no program (elf=" + config.elf +
                                        "): its boot ROM counts in a loop");
        }
        std::uint32_t at = rom;
        for (std::uint32_t word : nanomips_counting_loop) {
            cpu.write_word(at, nanomips_stream_word(word, cpu.big_endian()));
            at += 4;
        }
        return std::nullopt;
    }
    if (config.elf.empty()) {
        cpu.write_word(rom, branch_to_self);
        cpu.write_word(rom + 4, nop);
        return std::nullopt;
    }
    elf_image image = elf_image::read_file(config.elf);
    const std::uint32_t entry = image.load_into(cpu);
    cpu.write_word(rom, lui_t9 | (entry >> 16));
    cpu.write_word(rom + 4, ori_t9_t9 | (entry & 0xFFFFu));
    cpu.write_word(rom + 8, jr_t9);
    cpu.write_word(rom + 12, nop);
    return image;
}

// The CPU's RAM as the trace block reaches it: 4 or 8 bytes in the core's byte order.
bool load_in_core_order(const unicorn_cpu& cpu, std::uint64_t physical, unsigned size,
                        std::uint64_t& value) {
    std::uint8_t bytes[8] = {};
    if (size > sizeof bytes || physical > 0xFFFFFFFFu ||
        !cpu.read_physical(static_cast<std::uint32_t>(physical), bytes, size)) {
        return false;
    }
    value = 0;
    for (unsigned i = 0; i < size; ++i) {
        const unsigned byte = cpu.big_endian() ? i : size - 1 - i;
        value = (value << 8) | bytes[byte];
    }
    return true;
}

bool store_in_core_order(unicorn_cpu& cpu, std::uint64_t physical, unsigned size,
                         std::uint64_t value) {
    std::uint8_t bytes[8] = {};
    if (size > sizeof bytes || physical > 0xFFFFFFFFu) {
        return false;
    }
    for (unsigned i = 0; i < size; ++i) {
        const unsigned byte = cpu.big_endian() ? size - 1 - i : i;
        bytes[byte] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return cpu.write_physical(static_cast<std::uint32_t>(physical), bytes, size);
}

} // namespace

bool is_mips32_description(const std::string& text) {
    return is_core_description(text, description_kind);
}

mips_core_config parse_mips32_description(const std::string& text) {
    mips_core_config config;
    parse_core_description(
        text, description_kind, max_ejtag_version, config,
        [&config](const std::string& key, const std::optional<std::string>& value) {
            if (!value) {
                if (key == "caches" || key == "nocaches") {
                    config.cache_arrays = key == "caches";
                } else if (key == "complex" || key == "nocomplex") {
                    config.complex_triggers = key == "complex";
                } else if (key == "iflowtrace") {
                    config.iflowtrace = true;
                } else if (key == "mmtrace") {
                    config.iflowtrace = true;
                    config.mapped_trace = true;
                } else {
                    return false;
                }
            } else if (key == "profile") {
                config.profile = *value;
            } else if (key == "cps") {
                config.cps_cores = static_cast<unsigned>(parse_description_number(
                    *value, 64, "CPS core count in the mips32 description"));
                if (*config.cps_cores < 2) {
                    throw std::invalid_argument("a coherent processing system has 2 to 64 cores");
                }
            } else if (key == "memory") {
                if (value->empty()) {
                    throw std::invalid_argument("a shared memory needs a name");
                }
                config.memory = *value;
            } else if (key == "data-triggers") {
                config.data_triggers = static_cast<unsigned>(
                    parse_description_number(*value, hardware_triggers::max_comparators,
                                             "data trigger count in the mips32 description"));
            } else {
                return false;
            }
            return true;
        });
    // Let the profile lookup name a bad profile now.
    find_cpu_profile(config.profile, config.byte_order);
    return config;
}

mips_core::mips_core(const mips_core_config& config)
    : config_(config), cpu_(make_cpu(config)), program_(load_program(config, *cpu_)),
      board_cpu_(*cpu_), unit_(board_cpu_, debug_config_of(config, cpu_->profile())) {
    board_cpu_.set_pc(debug_addresses::reset_vector);
    if (const std::optional<pic32_family> family = cpu_->profile().pic32) {
        nvm_memory_ = std::make_unique<unicorn_nvm_memory>(*cpu_);
        nvm_ = std::make_unique<nvm_controller>(*family, *nvm_memory_);
        nvm_controller* nvm = nvm_.get();
        const std::uint32_t window = nvm->registers().window_physical;
        // Word accesses reach the registers; narrower ones read their lanes and write nothing.
        cpu_->map_mmio(
            window, unicorn_cpu::page_size,
            [nvm, window](std::uint32_t offset, unsigned size) {
                const std::uint32_t value = nvm->read(window + (offset & ~3u));
                return size == 4 ? value : value >> (8 * (offset & 3u));
            },
            [nvm, window](std::uint32_t offset, unsigned size, std::uint32_t value) {
                if (size == 4) {
                    nvm->write(window + offset, value);
                }
            });
    }
    if (cpu_->nanomips()) {
        // Unicorn's I7200 reports trace logic (Config3.TL), the MT ASE (Config3.MT) and a
        // coherence manager (Config3.CMGCR): the board's core has a trace control block and a
        // coherence manager only where its description gives them (below), and runs one thread
        // context, beside which the debugger is not to look for others.
        constexpr std::uint32_t config3_tl_mt_cmgcr = (1u << 0) | (1u << 2) | (1u << 29);
        cpu_->publish_cp0(16, 3, cpu_->profile().config[3] & ~config3_tl_mt_cmgcr);
        // Config5 as the profile gives it: the subset profile's bit 21 is the board's own.
        cpu_->publish_cp0(16, 5, cpu_->profile().config[5]);
    }
    if (config_.debug.ejtag_version >= 5) {
        std::shared_ptr<fast_debug_channel> fdc = make_fdc();
        cpu_->map_mmio(
            cdmm_physical, unicorn_cpu::page_size,
            [fdc](std::uint32_t offset, unsigned size) { return fdc->read(offset, size); },
            [fdc](std::uint32_t offset, unsigned size, std::uint32_t value) {
                fdc->write(offset, size, value);
            });
        cpu_->publish_cp0(15, 2, cdmm_base);
        cpu_->publish_cp0(16, 3, cpu_->profile_cp0(16, 3).value_or(0) | config3_cdmm);
    }
    if (config_.cps_cores) {
        // GCR_CONFIG (0x0): PCORES, the cores less one; GCR_BASE (0x8): the block's address.
        const std::uint32_t pcores = *config_.cps_cores - 1;
        cpu_->map_mmio(
            gcr_physical, unicorn_cpu::page_size,
            [pcores](std::uint32_t offset, unsigned size) {
                const std::uint32_t word = (offset & ~3u) == 0   ? pcores
                                           : (offset & ~3u) == 8 ? gcr_physical
                                                                 : 0u;
                return size == 4 ? word : word >> (8 * (offset & 3u));
            },
            [](std::uint32_t, unsigned, std::uint32_t) {});
        auto gic_words = std::make_shared<std::map<std::uint32_t, std::uint32_t>>();
        const std::shared_ptr<shared_ram> system = cpu_->shared();
        const std::size_t slot = cpu_->shared_slot();
        // The slot of the core a break-group access reaches: this one's, or through the
        // core-other window the one VL_OTHER_ADDR names.
        auto group_slot = [gic_words, slot](std::uint32_t word) -> std::optional<std::size_t> {
            if (word == gic_vl_brk_group) {
                return slot;
            }
            if (word == gic_vo_brk_group) {
                return (*gic_words)[gic_vl_other_addr] >> 1;
            }
            return std::nullopt;
        };
        cpu_->map_mmio(
            gic_physical, gic_bytes,
            [gic_words, system, group_slot](std::uint32_t offset, unsigned size) {
                const std::uint32_t at = offset & ~3u;
                const auto found = gic_words->find(at);
                std::uint32_t word = found == gic_words->end() ? 0u : found->second;
                if (const std::optional<std::size_t> member = group_slot(at); member && system) {
                    word = system->break_group(*member);
                }
                return size == 4 ? word : word >> (8 * (offset & 3u));
            },
            [gic_words, system, group_slot](std::uint32_t offset, unsigned size,
                                            std::uint32_t value) {
                if (size != 4) {
                    return;
                }
                const std::uint32_t at = offset & ~3u;
                if (const std::optional<std::size_t> member = group_slot(at); member && system) {
                    system->set_break_group(*member, value);
                }
                (*gic_words)[at] = value;
            });
        // CMGCRBase holds physical address bits 35..15 in bits 31..11.
        cpu_->publish_cp0(15, 3, gcr_physical >> 4);
        constexpr std::uint32_t config3_cmgcr = 1u << 29;
        cpu_->publish_cp0(16, 3, cpu_->profile_cp0(16, 3).value_or(0) | config3_cmgcr);
    }
    if (config_.tap.tcb_config) {
        // A core with a trace control block has trace logic (Config3.TL).
        constexpr std::uint32_t config3_tl = 1u << 0;
        cpu_->publish_cp0(16, 3, cpu_->profile_cp0(16, 3).value_or(0) | config3_tl);
    }
    if (config_.iflowtrace) {
        // Config3.ITL: iFlowtrace logic.
        constexpr std::uint32_t config3_itl = 1u << 8;
        cpu_->publish_cp0(16, 3, cpu_->profile_cp0(16, 3).value_or(0) | config3_itl);
        iflowtrace_ = std::make_unique<iflowtrace_unit>();
        unit_.set_drseg_words(iflowtrace_->drseg_words());
    }
    if (config_.mapped_trace) {
        unicorn_cpu* cpu = cpu_.get();
        mapped_trace_ = std::make_unique<mapped_trace_block>(mapped_trace_block::memory_access{
            [cpu](std::uint64_t physical, unsigned size, std::uint64_t& value) {
                return load_in_core_order(*cpu, physical, size, value);
            },
            [cpu](std::uint64_t physical, unsigned size, std::uint64_t value) {
                return store_in_core_order(*cpu, physical, size, value);
            }});
        // Over whatever the program's image put there.
        mapped_trace_->reset();
        mapped_trace_block* block = mapped_trace_.get();
        iflowtrace_->block()->set_word_observer(
            [block](std::uint64_t word) { block->record(word); });
    }
    start(board_cpu_, unit_, config_.free_running);
    if (iflowtrace_) {
        attach_trace_block(iflowtrace_->block());
    }
    // Only a started core can be taken into debug mode by the others.
    if (cpu_->shared()) {
        cpu_->shared()->set_break_in(cpu_->shared_slot(), [this] { request_break_in(); });
    }
}

mips_core::~mips_core() {
    // No other core may take this one into debug mode once it stops.
    if (cpu_->shared()) {
        cpu_->shared()->set_break_in(cpu_->shared_slot(), nullptr);
    }
    stop();
}

std::shared_ptr<trace_control_block> mips_core::own_trace_block() {
    return iflowtrace_ ? iflowtrace_->block() : nullptr;
}

void mips_core::entered_debug_mode() {
    if (cpu_->shared()) {
        cpu_->shared()->entered_debug_mode(cpu_->shared_slot());
    }
}

std::shared_ptr<ejtag_tap> mips_core::make_tap(const mips_core_config& config) {
    auto core = std::make_shared<mips_core>(config);
    return std::make_shared<ejtag_tap>(core, config.tap);
}

std::optional<std::uint32_t> mips_core::symbol(const std::string& name) const {
    if (!program_) {
        return std::nullopt;
    }
    return program_->symbol(name);
}

void mips_core::set_hard_reset(bool asserted) {
    if (nvm_ && asserted) {
        pause held(*this);
        nvm_->reset();
    }
    board_core::set_hard_reset(asserted);
}

} // namespace xq_testing
