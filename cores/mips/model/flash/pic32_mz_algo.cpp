#include "cores/mips/model/flash/pic32_mz_algo.h"

#include "cores/mips/model/flash/flash_texts.h"
#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <array>

namespace flash {

namespace {

constexpr std::uint32_t quad_bytes = 16;
constexpr std::uint32_t ecccon_mask = 0x30;
constexpr std::uint32_t protection_unlocked = 0x80000000u;
constexpr std::uint32_t program_protection_mask = 0x00FFC000u;
// Boot pages below this address are the lower boot alias, whose bits sit 8 higher.
constexpr std::uint32_t upper_boot_alias = 0x1FC20000;

} // namespace

const pic32_family_traits pic32_mz_algo::family = {
    {0xBF800600, 0xBF800604, 0xBF800608, 0xBF80060C, 0xBF800610, 0xBF800620, 0xBF800624, 0xBF800628,
     0xBF80062C, 0xBF800630, 0xBF800670},
    {0x1FC00000, 0x1FC74000},
    {0x1D000000, 0x1D200000},
    0x4007,
};

pic32_mz_algo::pic32_mz_algo(std::string settings, target_comms* comms, int soc, int core,
                             const pic32_layout& layout, timing clock)
    : pic32_algo(std::move(settings), comms, soc, core, family, layout, std::move(clock)) {}

void pic32_mz_algo::command(std::uint32_t number, const zel::address_range& range) {
    switch (number) {
    case 0:
        erase(range);
        return;
    case 1: {
        const flash_region whole = program_flash() ? family.program : boot_erase_region;
        erase(zel::make_range32(whole.start, whole.end - whole.start));
        return;
    }
    case 2:
        run(nvm::no_operation);
        return;
    case 3:
        set_protection(range, true);
        return;
    case 4:
        set_protection(range, false);
        return;
    case 5:
        swap_panels();
        return;
    default:
        return;
    }
}

void pic32_mz_algo::quad_program(std::uint32_t quads, std::uint32_t start,
                                 const std::uint32_t* data) {
    for (std::uint32_t q = 0; q < quads; ++q) {
        check_errors();
        set_address(start + quad_bytes * q);
        for (std::uint32_t i = 0; i < 4; ++i) {
            write_register(registers_.nvmdata + 0x10 * i, data[4 * q + i]);
        }
        run(nvm::quad_word_program);
    }
}

void pic32_mz_algo::write(const memory::request& request) {
    const checked_write w = check_write(request);
    std::uint32_t position = w.start;
    const std::uint32_t* data = w.words.data();
    // Up to the first row boundary: words up to a quad boundary, then whole quads. A row that
    // is not a whole number of quads is finished with words, so every pass makes progress.
    while (position < w.end && position % row_bytes() != 0) {
        const std::uint64_t left = w.end - position;
        const std::uint64_t to_row = row_bytes() - position % row_bytes();
        std::uint32_t count = 0;
        if (position % quad_bytes != 0 || left < quad_bytes) {
            count = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(quad_bytes - position % quad_bytes, left) / 4);
            word_program(count, position, data);
        } else if (const auto quads =
                       static_cast<std::uint32_t>(std::min(to_row, left) / quad_bytes);
                   quads != 0) {
            count = 4 * quads;
            quad_program(quads, position, data);
        } else {
            count = static_cast<std::uint32_t>(std::min(to_row, left) / 4);
            word_program(count, position, data);
        }
        position += 4 * count;
        data += count;
    }
    if (position < w.end) {
        write_from_row(position, w.end, data);
    }
}

void pic32_mz_algo::write_from_row(std::uint32_t position, std::uint32_t end,
                                   const std::uint32_t* data) {
    const std::uint32_t words = (end - position) / 4;
    if ((read_register(cfgcon) & ecccon_mask) != 0 && program_flash()) {
        const std::uint32_t rows = words / row_size();
        row_program(rows, position, data);
        const std::uint32_t left = words % row_size();
        position += rows * row_bytes();
        data += rows * row_size();
        quad_program(left / 4, position, data);
        word_program(left % 4, position + quad_bytes * (left / 4), data + 4 * (left / 4));
        return;
    }
    if (position % quad_bytes != 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         text::write_not_quad_aligned);
    }
    const std::uint32_t quads = words / 4;
    quad_program(quads, position, data);
    const std::uint32_t left = words % 4;
    if (left == 0) {
        return;
    }
    // The last words share their quad with words already in flash, which are programmed
    // again with their own values.
    const std::uint32_t address = position + quad_bytes * quads;
    std::array<std::uint32_t, 4> quad{};
    for (std::uint32_t i = 0; i < 4; ++i) {
        quad[i] = i < left ? data[4 * quads + i] : read_register(address + 4 * i);
    }
    quad_program(1, address, quad.data());
}

void pic32_mz_algo::set_protection(const zel::address_range& range, bool set) {
    const std::uint64_t start = range.start & 0xFFFFFFFFu;
    const std::uint64_t end = range.end & 0xFFFFFFFFu;
    const char* invalid =
        set ? text::set_protection_invalid_range : text::clear_protection_invalid_range;
    if (!in_region(start, end)) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, invalid);
    }
    const std::uint32_t physical_end = physical(start) + static_cast<std::uint32_t>(end - start);
    if (!program_flash()) {
        protect_boot(physical(start), physical_end, set, invalid);
    } else if (set) {
        protect_program(physical_end);
    } else {
        unprotect_program(physical_end);
    }
}

void pic32_mz_algo::protect_boot(std::uint32_t start, std::uint32_t end, bool set,
                                 const char* invalid) {
    const std::uint32_t step = page_bytes();
    const unsigned shift = page_size() == 1024 ? 12 : page_size() == 4096 ? 14 : 10;
    // Each page's bit, found before anything is written: a page whose bit would lie outside
    // the register is refused rather than silently left unprotected.
    std::vector<std::uint32_t> bits;
    for (std::uint64_t a = start - start % step; a < end; a += step) {
        const std::uint32_t index =
            ((static_cast<std::uint32_t>(a) & 0x1FFFFu) >> shift) + (a < upper_boot_alias ? 8 : 0);
        if (index >= 32) {
            exceptions::raise_category_error(exceptions::code::bad_parameter, invalid);
        }
        bits.push_back(1u << index);
    }
    std::uint32_t value = read_register(nvmbwp);
    for (const std::uint32_t bit : bits) {
        if (value == 0) {
            exceptions::raise_category_error(exceptions::code::command_fatal,
                                             text::boot_protection_locked);
        }
        unlock();
        value = set ? (value | bit) : (value & ~bit);
        write_register(nvmbwp, value);
    }
    const std::uint32_t actual = read_register(nvmbwp);
    if (actual != value) {
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text(text::boot_protection_failed, value, actual));
    }
}

void pic32_mz_algo::write_program_protection(std::uint32_t value, const char* mismatch) {
    unlock();
    write_register(nvmpwp, value);
    const std::uint32_t actual = read_register(nvmpwp);
    if (actual != value) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text(mismatch, value, actual));
    }
}

void pic32_mz_algo::protect_program(std::uint32_t end) {
    if ((read_register(nvmpwp) & protection_unlocked) == 0) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         text::program_protection_locked);
    }
    write_program_protection(protection_unlocked | (end & program_protection_mask),
                             text::program_protection_failed);
}

void pic32_mz_algo::unprotect_program(std::uint32_t end) {
    const std::uint32_t current = read_register(nvmpwp);
    if ((current & protection_unlocked) == 0) {
        if ((current & 0x00FFFFFFu) == 0) {
            return; // nothing is protected
        }
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         text::program_protection_locked);
    }
    const std::uint64_t above = std::uint64_t{end} + page_bytes();
    const std::uint32_t boundary = above <= family.program.end
                                       ? static_cast<std::uint32_t>(above) & program_protection_mask
                                       : 0;
    write_program_protection(protection_unlocked | boundary, text::program_unprotection_failed);
}

void pic32_mz_algo::swap_panels() {
    write_register(registers_.nvmconclr, nvm::wren);
    unlock();
    write_register(registers_.nvmconinv, program_flash() ? pfswap : bfswap);
}

} // namespace flash
