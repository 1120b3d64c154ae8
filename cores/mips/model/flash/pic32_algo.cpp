#include "cores/mips/model/flash/pic32_algo.h"

#include "cores/access/target_comms.h"
#include "cores/mips/model/flash/flash_texts.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/os/elapsed_timer.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace flash {

namespace {

[[noreturn]] void refuse(const char* text) {
    exceptions::raise_category_error(exceptions::code::bad_parameter, text);
}

[[noreturn]] void access_failed(std::uint32_t address) {
    exceptions::raise_category_error(exceptions::code::command_fatal,
                                     zel::format_text(text::target_access_failed, address));
}

} // namespace

pic32_algo::pic32_algo(std::string settings, target_comms* comms, int soc, int core,
                       const pic32_family_traits& family, const pic32_layout& layout, timing clock)
    : algorithm(std::move(settings), comms, soc, core), family_(family), layout_(layout),
      clock_(std::move(clock)) {}

std::uint32_t pic32_algo::read_register(std::uint32_t address) {
    std::uint8_t bytes[4] = {};
    memory::request r(0, zel::make_range32(address, 4), bytes, 0);
    if (!comms_->read(r, false)) {
        access_failed(address);
    }
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

void pic32_algo::write_register(std::uint32_t address, std::uint32_t value) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    const memory::request r(0, zel::make_range32(address, 4),
                            static_cast<const std::uint8_t*>(bytes), 0);
    if (!comms_->write(r, false, false)) {
        access_failed(address);
    }
}

void pic32_algo::set_address(std::uint32_t address) {
    write_register(registers_.nvmaddr, physical(address));
}

void pic32_algo::set_data(std::uint32_t word) {
    write_register(registers_.nvmdata, word);
}

void pic32_algo::unlock() {
    write_register(registers_.nvmkey, nvm::key0);
    write_register(registers_.nvmkey, nvm::key1);
    write_register(registers_.nvmkey, nvm::key2);
}

void pic32_algo::check_errors() {
    const std::uint32_t con = read_register(registers_.nvmcon);
    if ((con & nvm::lvderr) != 0) {
        exceptions::raise_category_error(exceptions::code::command_fatal, text::low_voltage_error);
    }
    if ((con & nvm::wrerr) != 0) {
        exceptions::raise_category_error(exceptions::code::command_fatal,
                                         text::write_or_erase_failed);
    }
}

void pic32_algo::wait_until_ready(std::uint64_t timeout_ms) {
    elapsed_timer timer;
    timer.start(timeout_ms, clock_.now_us());
    while (!timer.expired(clock_.now_us())) {
        if ((read_register(registers_.nvmcon) & nvm::wr) == 0) {
            check_errors();
            return;
        }
    }
    exceptions::raise_category_error(exceptions::code::command_fatal, text::timeout);
}

void pic32_algo::run(std::uint32_t operation) {
    const bool long_operation = operation == nvm::quad_word_program ||
                                operation == nvm::row_program || operation == nvm::page_erase;
    try {
        write_register(registers_.nvmconclr, nvm::wren);
        write_register(registers_.nvmcon, operation);
        clock_.pause_ms(nvm::setup_pause_ms);
        unlock();
        write_register(registers_.nvmconset, nvm::wr);
        wait_until_ready(layout_.ready_timeout_ms.value_or(long_operation ? long_timeout_ms
                                                                          : normal_timeout_ms));
    } catch (...) {
        clear_after_failure();
        throw;
    }
    write_register(registers_.nvmconclr, nvm::wren);
}

void pic32_algo::clear_after_failure() noexcept {
    try {
        write_register(registers_.nvmconclr, nvm::wren);
        write_register(registers_.nvmcon, nvm::no_operation);
        clock_.pause_ms(nvm::setup_pause_ms);
        unlock();
        write_register(registers_.nvmconset, nvm::wr);
        write_register(registers_.nvmconclr, nvm::wren);
    } catch (const std::exception& e) {
        // The first failure is the one the caller needs; this one is only recorded.
        log_message(soc_, core_, 1, "run", "Clearing the flash controller failed: %s\n", e.what());
    }
}

void pic32_algo::word_program(std::uint32_t count, std::uint32_t start, const std::uint32_t* data) {
    for (std::uint32_t k = 0; k < count; ++k) {
        check_errors();
        set_address(start + 4 * k);
        set_data(data[k]);
        run(nvm::word_program);
    }
}

// The staging buffer moves a whole row at a time: the fast path takes it in one streamed
// transfer where the single-word path would pay a round trip per word.
constexpr bool fast_transfer = true;

void pic32_algo::row_program(std::uint32_t rows, std::uint32_t start, const std::uint32_t* data) {
    if (rows == 0) {
        return;
    }
    const std::uint32_t bytes = row_bytes();
    const zel::address_range staging = zel::make_range32(nvm::staging_address, bytes);
    std::vector<std::uint8_t> saved(bytes);
    memory::request save(0, staging, saved.data(), 0);
    if (!comms_->read(save, fast_transfer)) {
        access_failed(nvm::staging_address);
    }
    const auto restore = [&] {
        const memory::request back(0, staging, static_cast<const std::uint8_t*>(saved.data()), 0);
        if (!comms_->write(back, false, fast_transfer)) {
            access_failed(nvm::staging_address);
        }
    };
    try {
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t address = start + r * bytes;
            log_message(soc_, core_, 5, "write_rows", text::writing_row, address);
            check_errors();
            const memory::request row(
                0, staging, reinterpret_cast<const std::uint8_t*>(data + r * row_size()), 0);
            if (!comms_->write(row, false, fast_transfer)) {
                access_failed(nvm::staging_address);
            }
            set_address(address);
            write_register(registers_.nvmsrcaddr, nvm::staging_physical);
            run(nvm::row_program);
        }
    } catch (...) {
        try {
            restore();
        } catch (const std::exception& e) {
            log_message(soc_, core_, 1, "write_rows", "Restoring the staging buffer failed: %s\n",
                        e.what());
        }
        throw;
    }
    restore();
}

bool pic32_algo::in_region(std::uint64_t start, std::uint64_t end) const {
    // The end is taken from the range's length, so that a range whose end lies in another
    // segment (or wraps) is never measured by its physical end alone.
    const flash_region r = region(layout_.program_flash);
    if (end < start) {
        return false;
    }
    const std::uint64_t first = physical(start);
    return first >= r.start && first + (end - start) <= r.end;
}

pic32_algo::checked_write pic32_algo::check_write(const memory::request& request) const {
    const std::uint64_t start = request.range.start & 0xFFFFFFFFu;
    const std::uint64_t end =
        request.range.end == 0 ? (std::uint64_t{1} << 32) : (request.range.end & 0xFFFFFFFFu);
    if (!in_region(start, end) || start < layout_.window_start || end > layout_.window_end) {
        refuse(text::write_invalid_range);
    }
    if (start % 4 != 0 || (end - start) % 4 != 0) {
        refuse(text::write_not_whole_words);
    }
    checked_write out{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), {}};
    out.words.resize((end - start) / 4);
    if (!out.words.empty()) {
        std::memcpy(out.words.data(), request.buffer, end - start);
    }
    return out;
}

void pic32_algo::erase(const zel::address_range& range) {
    const std::uint64_t start = range.start & 0xFFFFFFFFu;
    const std::uint64_t end = range.end & 0xFFFFFFFFu;
    const flash_region program = region(true);
    if (layout_.program_flash && physical(start) == program.start && end > start &&
        end - start == program.end - program.start) {
        check_errors();
        set_address(nvm::program_start);
        run(family_.program_flash_erase);
        return;
    }
    if (!in_region(start, end)) {
        refuse(text::erase_invalid_range);
    }
    const std::uint32_t step = page_bytes();
    if (start % step != 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text(text::start_not_aligned, step));
    }
    if (end % step != 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text(text::end_not_aligned, step));
    }
    for (std::uint64_t address = start; address < end; address += step) {
        log_message(soc_, core_, 5, "erase", text::erasing_sector,
                    static_cast<std::uint32_t>(address));
        check_errors();
        set_address(static_cast<std::uint32_t>(address));
        run(nvm::page_erase);
    }
}

} // namespace flash
