#include "testing/mips_board/mips_core.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace xq_testing {

namespace {

constexpr const char* description_kind = "mips32";
// EJTAG 5.0, the highest version, comes with a Fast Debug Channel.
constexpr unsigned max_ejtag_version = 5;

// The boot ROM: a jump to the entry point, or a loop.
constexpr std::uint32_t lui_t9 = 0x3C190000u;
constexpr std::uint32_t ori_t9_t9 = 0x37390000u;
constexpr std::uint32_t jr_t9 = 0x03200008u;
constexpr std::uint32_t nop = 0x00000000u;
constexpr std::uint32_t branch_to_self = 0x1000FFFFu;

std::unique_ptr<unicorn_cpu> make_cpu(const mips_core_config& config) {
    board_core::check_ram_size(config.ram_bytes);
    auto cpu = std::make_unique<unicorn_cpu>(find_cpu_profile(config.profile, config.byte_order));
    cpu->map_ram(0, config.ram_bytes);
    cpu->map_ram(mips_core::boot_rom_physical, mips_core::boot_rom_size);
    if (config.cache_arrays) {
        cpu->enable_cache_arrays();
    }
    return cpu;
}

std::optional<elf_image> load_program(const mips_core_config& config, unicorn_cpu& cpu) {
    const std::uint32_t rom = mips_core::boot_rom_physical;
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
                if (key != "caches" && key != "nocaches") {
                    return false;
                }
                config.cache_arrays = key == "caches";
            } else if (key == "profile") {
                config.profile = *value;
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
      board_cpu_(*cpu_), unit_(board_cpu_, config.debug) {
    board_cpu_.set_pc(debug_addresses::reset_vector);
    if (config_.debug.ejtag_version >= 5) {
        fdc_ = std::make_shared<fast_debug_channel>();
        std::shared_ptr<fast_debug_channel> fdc = fdc_;
        cpu_->map_mmio(
            cdmm_physical, unicorn_cpu::page_size,
            [fdc](std::uint32_t offset, unsigned size) { return fdc->read(offset, size); },
            [fdc](std::uint32_t offset, unsigned size, std::uint32_t value) {
                fdc->write(offset, size, value);
            });
        // CDMMBase: physical address bits 35..15 in 31..11, EN (bit 10), the region's 64-byte
        // blocks less one in 8..0; no CDMM information block, so the FDC is at offset 0.
        const std::uint32_t blocks = fast_debug_channel::device_bytes / 64;
        cpu_->publish_cp0(15, 2, (cdmm_physical >> 4) | (1u << 10) | (blocks - 1));
        constexpr std::uint32_t config3_cdmm = 1u << 3;
        cpu_->publish_cp0(16, 3, cpu_->profile().config[3] | config3_cdmm);
    }
    start(board_cpu_, unit_, config_.free_running);
}

mips_core::~mips_core() {
    stop();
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

std::uint64_t mips_core::fdc_capture() {
    return fdc_ ? fdc_->capture() : 0;
}

void mips_core::fdc_update(std::uint64_t shifted_in) {
    if (fdc_) {
        fdc_->update(shifted_in);
    }
}

} // namespace xq_testing
