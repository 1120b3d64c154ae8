#include "cores/mips/model/flash/flash_algorithm_factory.h"

#include "cores/mips/model/flash/flash_texts.h"
#include "cores/mips/model/flash/pic32_mx_algo.h"
#include "cores/mips/model/flash/pic32_mz_algo.h"
#include "foundation/base/exceptions.h"

#include <limits>
#include <optional>
#include <regex>
#include <stdexcept>

namespace flash {

namespace {

constexpr const char* unknown = "unknown";

std::string setting(const std::string& text, const char* pattern) {
    std::smatch match;
    if (std::regex_search(text, match, std::regex(pattern))) {
        return match[1].str();
    }
    return unknown;
}

// Page size in words; a page must hold at least one word per row (eight rows a page).
std::uint32_t page_words(const std::string& page, std::uint32_t default_words) {
    if (page == unknown) {
        return default_words;
    }
    std::uint64_t bytes = 0;
    try {
        std::size_t used = 0;
        bytes = std::stoull(page, &used, 10);
    } catch (const std::logic_error&) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, text::invalid_page_size);
    }
    if (bytes > std::numeric_limits<std::uint32_t>::max() || bytes / 4 / 8 == 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, text::invalid_page_size);
    }
    return static_cast<std::uint32_t>(bytes / 4);
}

// The controller's ready time-out in milliseconds; none when not set.
std::optional<std::uint64_t> ready_timeout(const std::string& text) {
    if (text == unknown) {
        return std::nullopt;
    }
    std::uint64_t milliseconds = 0;
    try {
        std::size_t used = 0;
        milliseconds = std::stoull(text, &used, 10);
    } catch (const std::logic_error&) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         text::invalid_ready_timeout);
    }
    if (milliseconds == 0 || milliseconds > std::numeric_limits<std::uint32_t>::max()) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         text::invalid_ready_timeout);
    }
    return milliseconds;
}

// Boot flash when the base lies within boot_span of the boot flash, program flash within
// program_span of the program flash.
bool is_program_flash(std::uint32_t base, std::uint32_t boot_span, std::uint32_t program_span) {
    if (base - nvm::boot_start <= boot_span) {
        return false;
    }
    if (base - nvm::program_start <= program_span) {
        return true;
    }
    exceptions::raise_category_error(exceptions::code::bad_parameter, text::invalid_pic32_address);
}

} // namespace

std::shared_ptr<algorithm> create_flash_algorithm(const flash_device& device, target_comms& comms,
                                                  int soc, int core, timing clock) {
    const std::string type = setting(device.settings, "type:([a-zA-Z0-9_-]*)");
    const std::string page = setting(device.settings, "pagesize:([0-9]*)");
    if (type == "dummy") {
        return std::make_shared<dummy_algo>(device.settings, &comms, soc, core);
    }
    const std::uint32_t base = physical(device.base.value);
    pic32_layout layout;
    layout.window_start = device.base.value & 0xFFFFFFFFu;
    layout.window_end = layout.window_start + device.size;
    layout.ready_timeout_ms = ready_timeout(setting(device.settings, "readytimeout:([0-9]*)"));
    if (type == "pic32mz") {
        layout.page_size = page_words(page, 4096);
        layout.program_flash = is_program_flash(base, 0x74000, 0x200000);
        return std::make_shared<pic32_mz_algo>(device.settings, &comms, soc, core, layout,
                                               std::move(clock));
    }
    if (type == "pic32mx") {
        layout.page_size = page_words(page, 1024);
        layout.program_flash = is_program_flash(base, 0x3000, page == unknown ? 0x80000 : 0x200000);
        return std::make_shared<pic32_mx_algo>(device.settings, &comms, soc, core, layout,
                                               std::move(clock));
    }
    exceptions::raise_category_error(exceptions::code::bad_parameter, text::unknown_settings);
}

} // namespace flash
