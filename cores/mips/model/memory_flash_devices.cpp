// The flash devices of the MIPS32 memory model: each device is one region of memory type 64
// whose writes program the flash through the device's algorithm and whose reads carry flash
// commands.

#include "cores/mips/model/flash/algorithm.h"
#include "cores/mips/model/flash/flash_algorithm_factory.h"
#include "cores/mips/model/flash/flash_texts.h"
#include "cores/mips/model/memory_mips.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"

#include <algorithm>
#include <cstring>

namespace flash_text = flash::text;
namespace space = mips_memory::space;

namespace {

constexpr std::uint64_t space_top = std::uint64_t{1} << 32;
constexpr std::size_t entry_name_bytes = 64;
constexpr std::size_t entry_bytes = 80;

[[noreturn]] void not_found() {
    exceptions::raise_category_error(exceptions::code::bad_parameter, flash_text::device_not_found);
}

// [start, end) of a device window on the 32-bit map; an end at the top of the space is 0.
zel::address_range device_window(const flash::flash_device& device) {
    zel::address_range range;
    range.start = device.base.value;
    const std::uint64_t end = device.base.value + device.size;
    range.end = end == space_top ? 0 : end;
    range.kind = TargetAddress::kind_32;
    return range;
}

std::uint32_t low_word(std::uint64_t value) {
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::vector<flash::flash_device>::iterator
memory_mips32::find_flash_device(const std::string& name) {
    return std::find_if(flash_devices_.begin(), flash_devices_.end(),
                        [&](const flash::flash_device& d) { return d.name == name; });
}

flash::flash_device& memory_mips32::flash_device_named(const std::string& name) {
    const auto found = find_flash_device(name);
    if (found == flash_devices_.end()) {
        not_found();
    }
    return *found;
}

void memory_mips32::add_flash_region(const flash::flash_device& device) {
    mips_memory::add_bound_region(
        map_, space::flash, device_window(device), flash_text::device_region,
        [this, device](memory::request& r) { flash_command_handler(r, device); },
        [this, device](const memory::request& r) { flash_write(r, device); });
}

void memory_mips32::cover_removed_flash(const flash::flash_device& device) {
    const auto refuse = [] {
        throw exceptions::memory_not_mapped(exceptions::memory_not_mapped_text);
    };
    mips_memory::add_bound_region(
        map_, space::flash, device_window(device), flash_text::removed_region,
        [refuse](memory::request&) { refuse(); }, [refuse](const memory::request&) { refuse(); });
}

void memory_mips32::flash_device_configure(const flash::flash_device& requested) {
    const int soc = core().soc_number();
    const int core_number = core().core_number();
    log_message(soc, core_number, 4, "flash_device_configure", flash_text::adding_device,
                requested.name.c_str(), low_word(requested.base.value));
    const auto existing = find_flash_device(requested.name);
    if (existing != flash_devices_.end()) {
        log_message(soc, core_number, 3, "flash_device_configure", flash_text::device_exists);
    }
    // Everything that can fail is done before the map or the list changes, so a refused
    // configuration leaves the device it would replace working.
    const std::uint64_t base = requested.base.value;
    if (requested.size == 0 || base >= space_top || requested.size > space_top - base) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, flash_text::size_too_big);
    }
    const std::uint32_t alignment =
        std::max(map_.read_alignment(space::flash), map_.write_alignment(space::flash));
    if (base % alignment != 0 || (base + requested.size) % alignment != 0) {
        throw exceptions::memory_misaligned_access(
            zel::format_text(exceptions::memory_misaligned_access_format, "Flash device window",
                             static_cast<int>(alignment)));
    }
    flash::flash_device device = requested;
    device.algo = flash_factory_ ? flash_factory_(device, comms(), soc, core_number)
                                 : flash::create_flash_algorithm(device, comms(), soc, core_number);

    if (existing != flash_devices_.end()) {
        cover_removed_flash(*existing);
    }
    add_flash_region(device);
    if (existing != flash_devices_.end()) {
        *existing = device;
    } else {
        flash_devices_.push_back(device);
    }
}

std::uint32_t memory_mips32::flash_device_list(std::vector<std::uint8_t>& entries) {
    entries.assign(flash_devices_.size() * entry_bytes, 0);
    std::uint8_t* entry = entries.data();
    for (const flash::flash_device& device : flash_devices_) {
        std::memcpy(entry, device.name.data(), std::min(device.name.size(), entry_name_bytes));
        const std::uint64_t base = device.base.value;
        std::memcpy(entry + entry_name_bytes, &base, 8);
        std::memcpy(entry + entry_name_bytes + 8, &device.size, 8);
        entry += entry_bytes;
    }
    return static_cast<std::uint32_t>(flash_devices_.size());
}

std::uint32_t memory_mips32::flash_device_settings(const std::string& name, std::string& text) {
    text = flash_device_named(name).settings;
    return static_cast<std::uint32_t>(text.size());
}

void memory_mips32::flash_device_remove(const std::string& name) {
    const auto found = find_flash_device(name);
    if (found == flash_devices_.end()) {
        not_found();
    }
    log_message(core().soc_number(), core().core_number(), 4, "flash_device_remove",
                flash_text::removing_device, name.c_str());
    cover_removed_flash(*found);
    flash_devices_.erase(found);
}

void memory_mips32::flash_device_command(std::uint32_t thread, std::uint32_t command,
                                         std::uint64_t start, std::uint64_t size) {
    // A range past the top of the space is refused: cut to the top, an erase would reach the
    // windows of other devices above this one.
    if (start > space_top || size > space_top - start) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         flash_text::command_past_end);
    }
    zel::address_range range;
    range.start = start;
    range.end = start + size == space_top ? 0 : start + size;
    range.kind = TargetAddress::kind_32;
    memory::request r(thread, range, static_cast<std::uint8_t*>(nullptr), space::flash, nullptr,
                      command);
    map_.read(r);
}

void memory_mips32::flash_command_handler(memory::request& r, const flash::flash_device& device) {
    flash_device_named(device.name);
    log_message(core().soc_number(), core().core_number(), 4, "flash_command_handler",
                flash_text::performing_command, device.name.c_str(), r.spare,
                low_word(r.range.start), low_word(r.range.end));
    device.algo->command(r.spare, r.range);
}

void memory_mips32::flash_write(const memory::request& r, const flash::flash_device& device) {
    flash_device_named(device.name);
    const int soc = core().soc_number();
    const int core_number = core().core_number();
    log_message(soc, core_number, 4, "flash_write", flash_text::writing_range, device.name.c_str(),
                low_word(r.range.start), low_word(r.range.end));
    device.algo->write(r);
    log_message(soc, core_number, 4, "flash_write", flash_text::done, device.name.c_str());
}
