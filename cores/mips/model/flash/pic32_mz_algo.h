#pragma once

// PIC32MZ flash: quad words (with the error-correction rules of CFGCON.ECCCON), rows, boot and
// program flash write protection, and panel swap.

#include "cores/mips/model/flash/pic32_algo.h"

namespace flash {

class pic32_mz_algo : public pic32_algo {
public:
    static const pic32_family_traits family;
    static constexpr std::uint32_t nvmpwp = 0xBF800680;
    static constexpr std::uint32_t nvmbwp = 0xBF800690;
    static constexpr std::uint32_t cfgcon = 0xBF800000;
    // Command 1 on a boot flash device erases the lower boot alias only.
    static constexpr flash_region boot_erase_region{0x1FC00000, 0x1FC14000};
    static constexpr std::uint32_t pfswap = 0x80;
    static constexpr std::uint32_t bfswap = 0x40;

    pic32_mz_algo(std::string settings, target_comms* comms, int soc, int core,
                  const pic32_layout& layout, timing clock = timing::real());

    void command(std::uint32_t number, const zel::address_range& range) override;
    void write(const memory::request& request) override;

private:
    void quad_program(std::uint32_t quads, std::uint32_t start, const std::uint32_t* data);
    // Programs [position, end) from a row boundary on.
    void write_from_row(std::uint32_t position, std::uint32_t end, const std::uint32_t* data);
    void set_protection(const zel::address_range& range, bool set);
    void protect_boot(std::uint32_t start, std::uint32_t end, bool set, const char* invalid);
    void protect_program(std::uint32_t end);
    void unprotect_program(std::uint32_t end);
    // Unlocks, writes NVMPWP and checks that it took the value.
    void write_program_protection(std::uint32_t value, const char* mismatch);
    void swap_panels();
};

} // namespace flash
