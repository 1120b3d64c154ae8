#include "testing/mips_board/mips_core.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace xq_testing {

namespace {

constexpr const char* description_kind = "mips32";

// The boot ROM: a jump to the entry point, or a loop.
constexpr std::uint32_t lui_t9 = 0x3C190000u;
constexpr std::uint32_t ori_t9_t9 = 0x37390000u;
constexpr std::uint32_t jr_t9 = 0x03200008u;
constexpr std::uint32_t nop = 0x00000000u;
constexpr std::uint32_t branch_to_self = 0x1000FFFFu;

std::unique_ptr<unicorn_cpu> make_cpu(const mips_core_config& config) {
    if (config.ram_bytes < mips_core::min_ram_bytes ||
        config.ram_bytes > mips_core::max_ram_bytes ||
        config.ram_bytes % unicorn_cpu::page_size != 0) {
        throw std::invalid_argument("RAM of " + std::to_string(config.ram_bytes) +
                                    " bytes: a multiple of 4 KiB from 64 KiB to 256 MiB is needed");
    }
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
    return split_description(text, ',').front() == description_kind;
}

mips_core_config parse_mips32_description(const std::string& text) {
    const std::vector<std::string> items = split_description(text, ',');
    if (items.front() != description_kind) {
        throw std::invalid_argument("a mips32 description starts with \"mips32\", found \"" + text +
                                    "\"");
    }
    mips_core_config config;
    std::optional<std::uint32_t> ejtag_version;
    for (std::size_t i = 1; i < items.size(); ++i) {
        const std::string& item = items[i];
        if (item == "halted") {
            config.free_running = false;
            continue;
        }
        if (item == "caches" || item == "nocaches") {
            config.cache_arrays = item == "caches";
            continue;
        }
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos) {
            throw std::invalid_argument("expected key=value in mips32 description, found \"" +
                                        item + "\"");
        }
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        if (key == "profile") {
            config.profile = value;
        } else if (key == "endian") {
            if (value == "big") {
                config.byte_order = cpu_byte_order::big;
            } else if (value == "little") {
                config.byte_order = cpu_byte_order::little;
            } else {
                throw std::invalid_argument("endian must be big or little, found \"" + value +
                                            "\"");
            }
        } else if (key == "ram") {
            config.ram_bytes = static_cast<std::uint32_t>(parse_description_number(
                value, mips_core::max_ram_bytes, "RAM size in the mips32 description"));
        } else if (key == "elf") {
            if (value.empty()) {
                throw std::invalid_argument("elf= needs a file name");
            }
            config.elf = value;
        } else if (key == "idcode") {
            config.tap.idcode = static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, "IDCODE in the mips32 description"));
        } else if (key == "impcode") {
            config.tap.impcode = static_cast<std::uint32_t>(
                parse_description_number(value, 0xFFFFFFFFu, "IMPCODE in the mips32 description"));
        } else if (key == "ejtag") {
            ejtag_version = static_cast<std::uint32_t>(
                parse_description_number(value, 5, "EJTAG version in the mips32 description"));
        } else if (key == "budget") {
            config.debug.step_budget = static_cast<std::size_t>(
                parse_description_number(value, 1u << 24, "step budget in the mips32 description"));
            if (config.debug.step_budget == 0) {
                throw std::invalid_argument("the step budget must be at least 1");
            }
        } else {
            throw std::invalid_argument("unknown key \"" + key + "\" in mips32 description");
        }
    }
    if (ejtag_version) {
        config.tap.impcode = (config.tap.impcode & ~(7u << 29)) | (*ejtag_version << 29);
    }
    // The core's debug unit reports the EJTAG version the TAP's IMPCODE claims.
    config.debug.ejtag_version = config.tap.impcode >> 29;
    // Let the profile lookup name a bad profile now.
    find_cpu_profile(config.profile, config.byte_order);
    return config;
}

mips_core::mips_core(const mips_core_config& config)
    : config_(config), cpu_(make_cpu(config)), program_(load_program(config, *cpu_)),
      unit_(*cpu_, config.debug) {
    cpu_->set_pc(debug_addresses::reset_vector);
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
    if (config_.free_running) {
        thread_ = std::thread([this] { run_loop(); });
    }
}

mips_core::~mips_core() {
    {
        std::lock_guard<std::mutex> held(mutex_);
        quit_ = true;
        cpu_->request_stop();
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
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

std::optional<run_outcome> mips_core::parked_reason() const {
    std::lock_guard<std::mutex> held(mutex_);
    return parked_;
}

mips_core::pause::pause(mips_core& core) : core_(core), lock_(core.mutex_) {
    ++core_.pauses_;
    while (core_.in_run_) {
        core_.cpu_->request_stop();
        core_.changed_.wait(lock_);
    }
}

mips_core::pause::~pause() {
    --core_.pauses_;
    // Debug mode and resets take the core out of a parked state.
    if (core_.unit_.in_debug_mode() || core_.unit_.in_reset()) {
        core_.parked_.reset();
    }
    // Only the program's thread waits for a pause to end, and only to run: waking it for
    // nothing would cost two thread switches per probe write while the core is in debug mode.
    const bool wake = core_.may_run();
    lock_.unlock();
    if (wake) {
        core_.changed_.notify_all();
    }
}

bool mips_core::may_run() const {
    return pauses_ == 0 && !parked_ && unit_.runnable();
}

void mips_core::run_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || may_run(); });
        if (quit_) {
            return;
        }
        in_run_ = true;
        lock.unlock();
        const run_outcome outcome = cpu_->run();
        lock.lock();
        in_run_ = false;
        switch (outcome.reason) {
        case stop_reason::sdbbp:
            unit_.enter_debug_from_sdbbp(outcome.pc);
            break;
        case stop_reason::exception:
        case stop_reason::fault:
            parked_ = outcome;
            break;
        case stop_reason::requested:
        case stop_reason::budget:
            break;
        }
        changed_.notify_all();
    }
}

void mips_core::poll() {
    std::lock_guard<std::mutex> held(mutex_);
    // Debug code runs only while the program does not.
    if (!in_run_) {
        unit_.poll();
    }
}

std::uint32_t mips_core::control() {
    std::lock_guard<std::mutex> held(mutex_);
    return unit_.control();
}

void mips_core::write_control(std::uint32_t value) {
    pause held(*this);
    unit_.write_control(value);
}

std::uint32_t mips_core::address() {
    std::lock_guard<std::mutex> held(mutex_);
    return unit_.address();
}

std::uint32_t mips_core::data() {
    std::lock_guard<std::mutex> held(mutex_);
    return unit_.data();
}

void mips_core::write_data(std::uint32_t value) {
    std::lock_guard<std::mutex> held(mutex_);
    unit_.write_data(value);
}

std::uint64_t mips_core::fastdata_capture() {
    std::lock_guard<std::mutex> held(mutex_);
    return unit_.fastdata_capture();
}

void mips_core::fastdata_update(std::uint64_t token, bool spracc_in, std::uint32_t data_in) {
    pause held(*this);
    unit_.fastdata_update(token, spracc_in, data_in);
}

void mips_core::set_boot_indication(bool ejtag_boot) {
    std::lock_guard<std::mutex> held(mutex_);
    unit_.set_boot_indication(ejtag_boot);
}

void mips_core::tap_reset() {
    std::lock_guard<std::mutex> held(mutex_);
    unit_.tap_reset();
}

void mips_core::set_hard_reset(bool asserted) {
    pause held(*this);
    if (!asserted) {
        parked_.reset();
    }
    unit_.set_hard_reset(asserted);
}

std::uint64_t mips_core::fdc_capture() {
    return fdc_ ? fdc_->capture() : 0;
}

void mips_core::fdc_update(std::uint64_t shifted_in) {
    if (fdc_) {
        fdc_->update(shifted_in);
    }
}

void mips_core::set_debug_interrupt(bool raised) {
    pause held(*this);
    unit_.set_debug_interrupt(raised);
}

} // namespace xq_testing
