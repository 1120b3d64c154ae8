#pragma once

// What the PIC32MX and PIC32MZ flash algorithms share: NVM controller register access, the
// unlock sequence, running one NVM operation with its error clearing, word and row programming
// through a RAM staging buffer, page and whole-array erase, and the range checks of a family's
// flash regions. The families supply their register addresses, regions and write strategy.

#include "cores/mips/model/flash/algorithm.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace flash {

// Register addresses of a family's NVM controller (kseg1).
struct nvm_registers {
    std::uint32_t nvmcon;
    std::uint32_t nvmconclr;
    std::uint32_t nvmconset;
    std::uint32_t nvmconinv;
    std::uint32_t nvmkey;
    std::uint32_t nvmaddr;
    std::uint32_t nvmaddrclr;
    std::uint32_t nvmaddrset;
    std::uint32_t nvmaddrinv;
    std::uint32_t nvmdata;
    std::uint32_t nvmsrcaddr;
};

// A physical address range [start, end).
struct flash_region {
    std::uint32_t start;
    std::uint32_t end;
};

namespace nvm {
constexpr std::uint32_t wr = 0x8000;
constexpr std::uint32_t wren = 0x4000;
constexpr std::uint32_t wrerr = 0x2000;
constexpr std::uint32_t lvderr = 0x1000;
// NVMOP values, written together with WREN.
constexpr std::uint32_t no_operation = 0x4000;
constexpr std::uint32_t word_program = 0x4001;
constexpr std::uint32_t quad_word_program = 0x4002;
constexpr std::uint32_t row_program = 0x4003;
constexpr std::uint32_t page_erase = 0x4004;
constexpr std::uint32_t key0 = 0;
constexpr std::uint32_t key1 = 0xAA996655;
constexpr std::uint32_t key2 = 0x556699AA;
// Rows are staged in target RAM here (kseg1), one row at a time.
constexpr std::uint32_t staging_address = 0xA0001000;
constexpr std::uint32_t staging_physical = 0x00001000;
constexpr std::uint32_t boot_start = 0x1FC00000;
constexpr std::uint32_t program_start = 0x1D000000;
// Pause between setting up an operation and starting it.
constexpr std::uint64_t setup_pause_ms = 10;
} // namespace nvm

inline std::uint32_t physical(std::uint64_t address) {
    return static_cast<std::uint32_t>(address) & 0x1FFFFFFFu;
}

// What sets one family apart from the other.
struct pic32_family_traits {
    nvm_registers registers;
    flash_region boot;
    flash_region program;
    // NVMOP that erases the whole program flash.
    std::uint32_t program_flash_erase;
};

// How an algorithm is placed: its device kind, geometry and device window, and how long it
// waits for the controller.
struct pic32_layout {
    bool program_flash = true;
    std::uint32_t page_size = 1024; // words, the erase block
    // The device's window [window_start, window_end) in the addresses its requests carry.
    std::uint64_t window_start = 0;
    std::uint64_t window_end = 0;
    // How long, in milliseconds, any operation may keep the controller busy; without it each
    // operation waits its kind's time (pic32_algo::normal_timeout_ms or long_timeout_ms).
    std::optional<std::uint64_t> ready_timeout_ms;
};

class pic32_algo : public algorithm {
public:
    static constexpr std::uint64_t normal_timeout_ms = 100;
    static constexpr std::uint64_t long_timeout_ms = 50;

    bool program_flash() const noexcept { return layout_.program_flash; }
    std::uint32_t page_size() const noexcept { return layout_.page_size; }
    std::uint32_t row_size() const noexcept { return layout_.page_size / 8; }

    // NVMADDR := the address's physical part.
    void set_address(std::uint32_t address);
    void set_data(std::uint32_t word);
    void erase(const zel::address_range& range);

protected:
    pic32_algo(std::string settings, target_comms* comms, int soc, int core,
               const pic32_family_traits& family, const pic32_layout& layout, timing clock);

    // The family's flash region of the device kind (program or boot flash).
    flash_region region(bool program) const noexcept {
        return program ? family_.program : family_.boot;
    }

    std::uint32_t read_register(std::uint32_t address);
    void write_register(std::uint32_t address, std::uint32_t value);
    void unlock();
    void check_errors();
    void wait_until_ready(std::uint64_t timeout_ms);
    void run(std::uint32_t operation);

    void word_program(std::uint32_t count, std::uint32_t start, const std::uint32_t* data);
    void row_program(std::uint32_t rows, std::uint32_t start, const std::uint32_t* data);

    // [start, end) lies wholly inside the family's region of the device kind.
    bool in_region(std::uint64_t start, std::uint64_t end) const;
    // A write request checked as a whole before any word is programmed: whole words, inside the
    // family's region and the device window. Answers the data as words.
    struct checked_write {
        std::uint32_t start;
        std::uint32_t end;
        std::vector<std::uint32_t> words;
    };
    checked_write check_write(const memory::request& request) const;

    std::uint32_t page_bytes() const noexcept { return layout_.page_size * 4; }
    std::uint32_t row_bytes() const noexcept { return row_size() * 4; }

    const pic32_family_traits family_;
    const nvm_registers& registers_ = family_.registers;
    const pic32_layout layout_;
    timing clock_;

private:
    // Runs the no-operation that clears the controller's error bits after a failure.
    void clear_after_failure() noexcept;
};

} // namespace flash
