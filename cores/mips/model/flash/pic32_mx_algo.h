#pragma once

// PIC32MX flash: rows through the staging buffer and single words; no protection or panel
// swap.

#include "cores/mips/model/flash/pic32_algo.h"

namespace flash {

class pic32_mx_algo : public pic32_algo {
public:
    static const pic32_family_traits family;

    pic32_mx_algo(std::string settings, target_comms* comms, int soc, int core,
                  const pic32_layout& layout, timing clock = timing::real());

    void command(std::uint32_t number, const zel::address_range& range) override;
    void write(const memory::request& request) override;
};

} // namespace flash
